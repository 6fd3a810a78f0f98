// The RTCM 3 decoder: frame check, message dispatch, observations, station, ephemeris, network and
// correction messages. Every message but the ephemerides (result 2, into the host's ephemeris record)
// lands in the record of other messages with result code 10; the host builds epochs from its
// observation part.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/ETypePlugin.h"
#include "rtcm/BitReader.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kTypeId = 13;
    static constexpr int32_t kFrameOverhead = 6; // preamble, length and CRC
    static constexpr int32_t kResultFromDecoder = -1;

    DeGnss();
    ~DeGnss() override = default;

    static void FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    // The 10-bit body length of a frame from its first three bytes.
    static int32_t FrameLength(const uint8_t* header);
    // CRC check; with a name buffer it also names the vendor of the message decoded last.
    int CheckFrame(const uint8_t* frame, int32_t length, char* subName, int32_t* subId);
    static bool CrcMatches(const uint8_t* frame, int32_t length);
    int Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
               DecodeResultBlock* block);

    // Extended lock-time indicator of MSM6 and MSM7 (10 bits) in milliseconds.
    static int32_t MsmLockTime(int32_t indicator);
    // Lock-time indicator of the legacy observations (7 bits) in seconds.
    static double LegacyLockTime(int32_t indicator);

    using Handler = int (DeGnss::*)(int32_t number);
    struct Route {
        int32_t first, last;
        Handler decode; // null: no decoder for these messages in this build yet
        int32_t result; // result code after the message, or kResultFromDecoder
    };
    // The dispatch row of a message number; null for numbers the table does not name.
    static const Route* FindRoute(int32_t number);

private:
    void Reset();
    void StartBody(const uint8_t* frame, int32_t length);

    int DecodeMsmMessage(int32_t number);
    int Decode1104(int32_t number);
    int DecodeText(int32_t number);
    int Decode4094(int32_t number);

    // Legacy observations and station messages (DeGnssLegacy.cpp).
    int DecodeLegacyGps(int32_t number);
    int DecodeLegacyGlonass(int32_t number);
    int DecodeStationArp(int32_t number);
    int DecodeAntennaDesc(int32_t number);
    int DecodeSystemParameters(int32_t number);
    int DecodePhysicalStation(int32_t number);
    int DecodeReceiverDesc(int32_t number);
    int DecodeGloBiases(int32_t number);
    int DecodeTransformMessage(int32_t number);
    // A descriptor: an 8-bit count and that many characters, of which the text keeps the first 31.
    int32_t ReadDescriptor(char (&text)[32]);

    // Ephemerides (DeGnssEph.cpp).
    int DecodeGpsEph(int32_t number);
    bool DateByDayOfInterval(GnssEph& e, int32_t dayOfInterval, int32_t interval, int32_t tb);
    int DecodeGloEph(int32_t number);
    int DecodeBdsEph(int32_t number);
    int DecodeGalEph(int32_t number);
    GnssEph& EphTarget();
    // The week as read plus the offset of its system, raised by whole rollovers to the default week.
    double RolledWeek(int64_t week, int32_t rollover) const;
    // Dates toe and toc of a GPS, BDS or Galileo record whose weekD holds its week field as a GPS week, and
    // fills the time head; behindGps: seconds the system's time is behind GPS time.
    void DateEph(GnssEph& e, double behindGps);
    // The reception time: an observation's GPS seconds of week, and an ephemeris's week field.
    void NoteReceptionSeconds(double gpsSeconds);
    void NoteWeekField(int32_t week, double behindGps);

    // Network RTK and state-space corrections (DeGnssNetwork.cpp).
    int DecodeAuxStation(int32_t number);
    int DecodeNetworkCorr(int32_t number);
    int DecodeNetworkResiduals(int32_t number);
    int DecodeSsr(int32_t number);

    void DecodeMsm(int32_t number);
    void DecodeMsmCells(int type);
    int8_t MsmFrequencyNumber(int type, int32_t satId, uint32_t extInfo) const;

    static const Route kRoutes[];

    rtcm::BitReader bits_;
    const uint8_t* body_ = nullptr;
    size_t bodySize_ = 0;
    int32_t prevLegacyEpochMs_ = 0; // epoch time of the last GPS legacy header
    int32_t lastGpsEphWeek_ = 0;    // week and time of clock of the last GPS ephemeris: they date
    double lastGpsEphToc_ = 0;      // the GLONASS ephemerides, which carry no day
    bool gpsEphSeen_ = false;
    // Reception time in GPS time: the latest observation message's seconds of week, in the week the
    // ephemerides' week fields gave and the observation times have carried on across each week's end.
    struct Reception {
        bool secondsKnown = false;
        bool weekKnown = false;
        int32_t week = 0;
        double seconds = 0;
    } reception_;
    GnssEph scratchEph_{};               // for a host that gives no ephemeris storage
    std::vector<double> msmFrequencies_; // kHz, parallel to the MSM signal codes
    int32_t form1104_ = 0;               // 1: a 1104 is an MSM4 (another MSM came first)
    int32_t lastDecoded_ = 0;
    int32_t lastReported_ = 0; // vendor message last named by CheckFrame
    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    DecodeStatus scratchStatus_{};
};
