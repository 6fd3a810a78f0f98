// The Trimble decoder: GSOF, RAWDATA (RT17, RT27 and positions), RETSVDATA, CMR and carried RTCM 3
// messages, and a few receiver packets, all in the STX/status/type/length/data/checksum/ETX frame.
#pragma once

#include <cstdint>

#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

namespace trimble {

constexpr uint32_t kNavLband = 0x100000; // GnssNav flag of the L-band status block
constexpr uint32_t kNavCovariance = 0x4000;
constexpr int32_t kResultReceiver = 5;
constexpr int32_t kResultCmr = 13;
constexpr int32_t kResultPageWaiting = 101;
constexpr int32_t kResultReceiverRecord = 200;
constexpr double kPi = 3.141592653589793;
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84E = 0.0818191908426215;

// Big-endian fields over the bounded byte reader: a field past the end reads 0 and marks it short.
class BeReader {
public:
    BeReader(const uint8_t* data, size_t size) : r_(data, size) {}

    size_t size() const { return r_.size(); }
    bool Has(size_t offset, size_t count) const { return r_.Has(offset, count); }
    bool isShort() const { return r_.isShort(); }
    const uint8_t* Ptr(size_t offset, size_t count) { return r_.Ptr(offset, count); }

    // n bytes (1 to 8) as an unsigned or two's-complement number.
    uint64_t U(size_t o, int n)
    {
        const uint8_t* p = r_.Ptr(o, static_cast<size_t>(n));
        uint64_t v = 0;
        for (int i = 0; p && i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    int64_t S(size_t o, int n)
    {
        uint64_t v = U(o, n);
        if (n < 8 && ((v >> (8 * n - 1)) & 1))
            v |= ~uint64_t{0} << (8 * n);
        return static_cast<int64_t>(v);
    }
    uint8_t U8(size_t o) { return static_cast<uint8_t>(U(o, 1)); }
    int8_t I8(size_t o) { return static_cast<int8_t>(U(o, 1)); }
    uint16_t U16(size_t o) { return static_cast<uint16_t>(U(o, 2)); }
    int16_t I16(size_t o) { return static_cast<int16_t>(U(o, 2)); }
    uint32_t U32(size_t o) { return static_cast<uint32_t>(U(o, 4)); }
    int32_t I32(size_t o) { return static_cast<int32_t>(U(o, 4)); }
    float F32(size_t o);
    double F64(size_t o);
    // n bytes as they are into dest; zeros when they are not all there.
    void Bytes(size_t o, size_t n, void* dest);
    // A fixed-width text into dest (n characters and a terminating zero).
    void Text(size_t o, size_t n, char* dest);

private:
    ByteReader r_;
};

// Packet 0xF1 (block slot 17).
struct PacketF1Record {
    int32_t kind;
    int32_t sub1[3];
    uint64_t sub1Values[4];
    int32_t sub2[4];
    uint64_t sub2Value;
};

// Packet 0x4B (reached through ExtRecord kind 1).
struct ReceiverRecord {
    int32_t firstValue;
    int32_t secondValue;
    char firstText[16];
    char secondText[17];
    int32_t dates[6]; // yyyymmdd, or the day count as it came when not above 0
    char lastText[16];
};

// Blocks of GSOF and of packets 0x41 and 0xAD that the framework's navigation record has no place for.
struct ReceiverStatus {
    double values[5];
    int32_t count;
    uint8_t byte;
};
struct LbandStatus {
    char name[5];
    float frequency;
    int32_t bitRate;
    float cno;
    uint8_t bytes[5];
    float floats[2];
    uint8_t byte;
    float last;
};
// GSOF type 11: the position covariance (a kind byte, eight floats and an integer).
struct Covariance {
    int8_t kind;
    float values[8];
    int32_t count;
};
// The GSOF base-station record (types 35 and 41); its id, name and position also go to GnssNav::base.
struct BaseStation {
    char name[9];
    int32_t kind;
    double x, y, z;
    int32_t fields[2];
    uint16_t id;
};

// The combined solution being gathered.
struct SolutionState {
    GnssTime time;
    int32_t resetPending;
    int32_t positionPresent;
    int32_t observationsPresent;
    int32_t basePresent;
};

} // namespace trimble

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kPageBufferSize = 16384;
    static constexpr int32_t kPageLimit = 8191;

    // Sub-formats that Check reports.
    enum SubFormat : int32_t { SubNone = 0, SubCmr = 1, SubRt17 = 2, SubRt27 = 3 };

    DeGnss();
    ~DeGnss() override = default;

    static int FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    int CheckFrame(const uint8_t* frame, int32_t length, char* subName, int32_t* subId) const;
    int Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
               DecodeResultBlock* block);

    int32_t lastSubFormat = SubNone;
    trimble::PacketF1Record packetF1{};
    int32_t pageTotal = 0;
    int32_t pageCurrent = 0;
    int32_t pagePrevious = 0;
    uint8_t pageBuffer[kPageBufferSize] = {};
    int32_t pageCount = 0;
    int32_t assembledLength = 0;
    trimble::SolutionState solState{};
    trimble::ReceiverRecord receiverRecord{};
    int32_t lastReplyNumber = -1;
    trimble::ReceiverStatus receiverStatus{};
    trimble::LbandStatus lband{};
    trimble::BaseStation baseStation{};
    trimble::Covariance covariance{};
    // RT17 clock-jump state (m).
    double previousClock = 0;
    // The time of week in lastWeek of the last RT17 record, or of the receiving of the GPS ephemeris that
    // came after it (received set); -1 when only the week is known.
    double lastWeekSeconds = -1;
    bool lastWeekReceived = false;
    // Time of week of the last RT17 record (s), -1 before the first.
    double lastRt17Seconds = -1;
    // Whether the ephemeris that gave lastWeek came among records: those records go on in its week.
    bool lastWeekAmongRecords = false;
    // The step between the last two RT17 records of different times (s), 0 before there were two.
    double lastRt17Step = 0;
    double clockCorrection = 0;

private:
    // Packet decoders: `d` reads the packet's data field. Each returns DecoderData's result.
    int Receiver07(trimble::BeReader& d);
    int Gsof(trimble::BeReader& d);
    int Status41(trimble::BeReader& d);
    int Receiver4B(trimble::BeReader& d);
    int RetSvData(trimble::BeReader& d);
    int RawData(trimble::BeReader& d);
    int Antenna64(trimble::BeReader& d);
    int Cmr93(trimble::BeReader& d);
    int CmrPlus94(trimble::BeReader& d);
    int Cmr98(trimble::BeReader& d);
    int Rtcm99(trimble::BeReader& d);
    void CmrObservations(trimble::BeReader& d);
    void CmrReferencePosition(trimble::BeReader& d);
    void CmrReferenceDescription(trimble::BeReader& d);
    int Lband(trimble::BeReader& d);
    int PacketF1(trimble::BeReader& d);

    // GSOF records: `b` reads one record body.
    void GsofRecord(int type, trimble::BeReader& b);
    void GsofTime(trimble::BeReader& b, bool full);
    void GsofSatellites(trimble::BeReader& b, int type);
    void GsofBase35(trimble::BeReader& b);
    void GsofBase41(trimble::BeReader& b);
    void BasePosition(trimble::BeReader& b, size_t at, bool full);

    // RAWDATA records over the assembled message.
    bool Rt17(trimble::BeReader& m);
    bool Rt27(trimble::BeReader& m, bool& secondEpoch);
    void PositionRecord7(trimble::BeReader& m);
    void EventMark(trimble::BeReader& m);
    void PositionLlh(trimble::BeReader& m);

    // RETSVDATA ephemerides.
    int KeplerEph(trimble::BeReader& d, int subType);
    int GalileoEph(trimble::BeReader& d);
    int GlonassEph(trimble::BeReader& d);
    int SbasEph(trimble::BeReader& d);

    // Combined solution steps.
    bool SolutionResetTest(double secondsOfWeek);
    void SolutionReset();
    void SolutionCompletion();
    void SolutionRt27();
    void SolutionGsof34();
    void SolutionPosition();
    void SolutionBase(bool full);

    void PostProcess(bool secondEpoch);
    void ResetPaging();
    bool Option(uint32_t bit) const { return options_ && (options_->optionBits & bit); }

    DecodeResultBlock* block_ = nullptr;
    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    const uint8_t* frame_ = nullptr;
    int32_t length_ = 0;
};
