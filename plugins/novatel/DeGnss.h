// The NovAtel OEM decoder with its relatives: OEM binary logs (long header), the Unicore form (short
// header), RTCA records, the AA 44 16 form it only recognises, and the ComNav tell-tales.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kTypeId = 1;

    // Frame forms by the host's pattern index.
    enum Pattern : int32_t { PatNovatel = 0, PatRtca = 1, PatNovatelX = 2, PatUnicore = 3 };
    // Who sent the stream, as far as the logs tell.
    enum Variant : int32_t {
        VarNovatel = 0,
        VarComNavSeen = 1,
        VarUnicoreSeen = 2,
        VarUnicoreFrame = 3,
        VarComNav = 100,
        VarUnicore = 101,
        VarUnicoreChecked = 102,
    };
    static constexpr size_t kHeader = 28;    // long header; every handler reads its body from here
    static constexpr int kGeoSlots = 6;      // BDS GEO satellites 1..5 and sub-frames 1..5
    static constexpr size_t kPageBytes = 28; // 224 information bits of a D2 sub-frame page

    using Page = std::array<uint8_t, kPageBytes>;

    // Decoded D2 integrity and correction data (sub-frames 2 to 4).
    struct GeoCorrection {
        uint8_t f = 0;
        uint8_t flag = 0;
        std::vector<int32_t> satLists[4];
        std::vector<uint8_t> u;
        std::vector<uint8_t> v;
        std::vector<double> h;
        std::vector<double> d;
        std::vector<double> e;
        std::vector<double> g;
        std::vector<uint8_t> w;
    };
    // Decoded D2 ionospheric grid (sub-frame 5).
    struct GeoGridEntry {
        double values[3] = {};
        uint8_t code = 255;
    };
    struct GeoGridPoint {
        uint8_t givei = 14;
        double delay = 63.875;
    };
    struct GeoGrid {
        std::vector<int32_t> sats;
        std::vector<GeoGridEntry> entries;
        std::vector<GeoGridPoint> points;
    };
    // What slot 8 points at after a log 1695.
    struct GeoResult {
        int16_t kind = 0;
        int32_t subframe = 0;
        GnssTime time{};
        int32_t sat = 0;
        void* record = nullptr;
    };

    struct Almanac {
        int32_t sat = 0;
        double week = 0, toa = 0, e = 0, omegaDot = 0, omega0 = 0, omega = 0, m0 = 0, af0 = 0, af1 = 0;
        double sqrtA = 0, inclination = 0;
        int32_t health = 0;
    };
    struct SatPosition {
        double x = 0, y = 0, z = 0, clock = 0, iono = 0, tropo = 0;
    };
    struct Heading {
        int32_t posType = 0;
        float length = 0, heading = 0, pitch = 0;
        int32_t used = 0;
        int32_t status = 0;
    };
    struct EventMark {
        char text[60] = {};
        double value = 0;
        int16_t kind = 0;
        int32_t count = 0;
        uint32_t week = 0;
        double seconds = 0;
        double offset = 0;
    };
    struct ReceiverStatus {
        double values[5] = {};
        int32_t code = 0;
        uint8_t flag = 0;
    };
    // Per-band values of message 911 by satellite: four arrays of twelve bands and the group flags.
    struct BandStatus {
        double first[12] = {}, second[12] = {}, third[12] = {}, fourth[12] = {};
        uint8_t groups = 0;
    };

    DeGnss();
    ~DeGnss() override = default;

    static void FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    static uint32_t Crc32(const uint8_t* data, size_t size);
    static uint32_t Crc24(const uint8_t* data, size_t size);
    // Body length of a frame from its first header bytes (what GetLen returns).
    static int32_t BodyLength(int32_t pattern, const uint8_t* header);
    int CheckFrame(int32_t pattern, const uint8_t* frame, int32_t length, char* name, int32_t* code);
    int Decode(uint8_t* frame, int32_t length, int32_t pattern, uint8_t* rawBuffer, int32_t* rawCapacity,
               int32_t* rawCount, DecodeResultBlock* block, const double* leapTable);

    // Internal satellite number of a PRN or slot of a system (range and compressed range logs).
    static int32_t SatNumber(int32_t prn, int32_t system, int32_t variant);
    // Fix status of a position type and solution status.
    static int32_t FixStatus(uint32_t posType, uint32_t solStatus);
    struct Signal {
        int32_t code;
        double wavelength;
    };
    // Signal code and wavelength of a tracking-status system and signal type; notes the tell-tales.
    Signal SignalCode(int32_t system, int32_t type, int32_t k);

    int32_t variant = VarNovatel;
    int32_t lastRecord = 0; // id of the last frame recognised only (RTCA, AA 44 16)
    int32_t geoMarker[kGeoSlots];
    GeoCorrection geoCorrection;
    GeoGrid geoGrid;
    std::vector<Page> pages[kGeoSlots][kGeoSlots];
    GeoResult geoResult;
    std::array<uint8_t, 200> comNavEph{};

    // Combined solution.
    GnssTime solTime{};
    int32_t solComplete = 1;
    int32_t partBase = 0, partObs = 0, partPos = 0, partDop = 0, partUsed = 0, partStatus = 0, partVis = 0;
    int32_t statusCountDown = 0;
    int32_t usedSeen = 0;

    std::map<int32_t, Almanac> almanac;
    std::map<int32_t, SatPosition> satPositions;
    std::map<int32_t, BandStatus> bandStatus;
    Heading heading;
    EventMark eventMark;
    ReceiverStatus receiverStatus;

private:
    // A handler returns its DecoderData value.
    using Handler = int (DeGnss::*)(ByteReader& r, int32_t id);
    struct Route {
        int32_t id;
        Handler handler;
        int32_t result;
        uint32_t flags;
    };
    static const Route kRoutes[];

    void DecodeRtca(ByteReader& r, int32_t length);
    void PostProcess();

    // Observations.
    int DecodeRange(ByteReader& r, int32_t id);
    int DecodeRangeCmp(ByteReader& r, int32_t id);
    void EpochHead(ByteReader& r);
    // Counts of records that fit into the frame from a first offset.
    static uint32_t FittingRecords(const ByteReader& r, uint32_t count, size_t first, size_t size);
    void EndOfRangeLog();

    // Ephemerides, almanac, ionosphere.
    int DecodeGpsEph(ByteReader& r, int32_t id);
    int DecodeUnicoreBdsEph(ByteReader& r, int32_t id);
    int DecodeGpsRawEph(ByteReader& r, int32_t id);
    int DecodeBdsRawEph(ByteReader& r, int32_t id);
    int DecodeBdsEph(ByteReader& r, int32_t id);
    int DecodeGalEph(ByteReader& r, int32_t id);
    int DecodeGloEph(ByteReader& r, int32_t id);
    int DecodeGloRawEph(ByteReader& r, int32_t id);
    int DecodeComNavEph(ByteReader& r, int32_t id);
    int DecodeComNavBlocks(ByteReader& r, int32_t id);
    int DecodeAlmanac(ByteReader& r, int32_t id);
    int DecodeIono(ByteReader& r, int32_t id);
    int32_t ComNavWeek(int32_t week) const;
    // The shared part of messages 7 and 1047; returns the week of the log.
    int32_t DecodeKeplerLog(ByteReader& r, GnssEph& e);
    void FinishKeplerLog(GnssEph& e, int32_t week);
    void StartEph(GnssEph& e);
    bool StartGloEph(ByteReader& r, GnssEph& e);
    void ReDetect(int32_t newVariant);

    // Position, status and receiver logs.
    void NavTime(ByteReader& r);
    std::pair<uint32_t, uint32_t> PositionHead(ByteReader& r);
    int DecodeLatLon(ByteReader& r, int32_t id);
    int DecodeXyz(ByteReader& r, int32_t id);
    int DecodeDop(ByteReader& r, int32_t id);
    int DecodeRefStation(ByteReader& r, int32_t id);
    int DecodeMarkTime(ByteReader& r, int32_t id);
    int DecodeTime(ByteReader& r, int32_t id);
    int DecodeAntenna(ByteReader& r, int32_t id);
    int DecodeVersion(ByteReader& r, int32_t id);
    int DecodeVisibility(ByteReader& r, int32_t id);
    int DecodeVisibilityBySystem(ByteReader& r, int32_t id);
    int DecodeSatPositions(ByteReader& r, int32_t id);
    int DecodeComNavStatus(ByteReader& r, int32_t id);
    int DecodeReceiverStatus(ByteReader& r, int32_t id);
    int DecodeHeading(ByteReader& r, int32_t id);
    int DecodeUsedSats(ByteReader& r, int32_t id);
    int Ignore(ByteReader& r, int32_t id);
    void AddVisibility(int32_t id, int32_t sat, ByteReader& r, size_t at);

    // Combined solution parts.
    void ResetSolution();
    bool SolutionStale(double secondsOfWeek, bool checkVis);
    bool CountDownAllows() const;
    void Complete();
    void SolutionFromEpoch();
    void SolutionFromPosition();
    void SolutionFromDop();
    void SolutionFromBase();
    void SolutionFromVisibility();
    void SolutionFromStatus();
    void DropEmptySolutionSats();

    // BDS GEO sub-frames.
    int DecodeGeoSubframe(ByteReader& r, int32_t id);
    void DecodeGeoCorrection(int sat);
    void DecodeGeoGrid(int sat);
    void ClearPages();

    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    const double* leap_ = nullptr;
    uint32_t optionBits_ = 0;
    DecodeResultBlock* block_ = nullptr;
};
