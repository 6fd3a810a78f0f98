// The RTCM 3 decoder: frame check, message dispatch, observations, station, ephemeris, network and
// correction messages. Every message but the ephemerides (result 2, into the host's ephemeris record)
// lands in the record of other messages with result code 10; the host builds epochs from its
// observation part.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "framework/ETypePlugin.h"
#include "rtcm/BitReader.h"
#include "rtcm/MsmSignalMap.h"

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

    // Code and carrier wavelength (m) of a signal id of the proprietary observations, for system codes 1, 2,
    // 3, 4, 13 and 14 (GLONASS with its frequency number k). 0, with code 0 and the GPS L1 wavelength, for a
    // pair the map does not name.
    static int SignalWavelength(int system, int signalId, int32_t* code, double* wavelength, int8_t k)
    {
        constexpr double kGpsL1Wavelength = 0.19029367279836487;
        *code = 0;
        *wavelength = kGpsL1Wavelength;
        int32_t c = 0;
        double kHz = 0;
        const bool mapped = system == SysGps || system == SysGalileo || system == SysBds ||
                            system == SysSbas || system == SysQzss ||
                            (system == SysGlonass && signalId <= 9); // FDMA only
        if (!mapped || !rtcm::LookupMsmSignal(system, signalId, &c, &kHz))
            return 0;
        if (kHz == rtcm::kGlonassChannelMarker)
            kHz = c < 10 ? 1602000.0 + 562.5 * k : 1246000.0 + 437.5 * k;
        *code = c;
        *wavelength = gnss::kSpeedOfLight / (kHz * 1000.0);
        return 1;
    }

    // What sub-type 3 of 4095 gives that the navigation record has no place for: the attitude values
    // (degrees).
    struct Attitude {
        double second = 0, third = 0, fourth = 0;
        double elevation = 0;
    } attitude;
    // MSM messages refused because their epoch time lies beyond the week (GLONASS: the day).
    int32_t refusedEpochTimes = 0;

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
    void ReadKepler(GnssEph& e, int toeBits, double toeUnit);
    int DecodeGpsEph(int32_t number);
    bool DateByDayOfInterval(GnssEph& e, int32_t dayOfInterval, int32_t interval, int32_t tb,
                             int32_t near = 0);
    bool FarFromOthers(const GnssTime& toc) const;
    void VoteGloDate(int32_t sat, const GnssTime& toc);
    int DecodeGloEph(int32_t number);
    int DecodeBdsEph(int32_t number);
    int DecodeGalEph(int32_t number);
    GnssEph& EphTarget();
    // The week as read plus the offset of its system, raised by whole rollovers to the default week.
    double RolledWeek(int64_t week, int32_t rollover) const;
    double GpsWeekNearReception(double week) const;
    // The host's week (defaultWeek + 1) is the recording's own, read ahead from its data.
    bool WeekOfData() const { return options_ && (options_->optionBits & OptWeekOfData) != 0; }
    // Dates toe and toc of a GPS, BDS or Galileo record whose weekD holds its week field as a GPS week, and
    // fills the time head; behindGps: seconds the system's time is behind GPS time.
    void DateEph(GnssEph& e, double behindGps);
    // The reception time: an observation's GPS seconds of week, and an ephemeris's week field.
    void NoteReceptionSeconds(double gpsSeconds);
    void NoteWeekField(int32_t week, double tocSow, double behindGps, bool gps, bool loose = false);
    // Whether a time of clock lies within half a week of the reception time on the system's clock.
    bool OnTheSideSent(double tocSow, double behindGps) const;
    // The GPS week of the reception time when a system's week field is the week it was sent in.
    int32_t SentWeek(int32_t week, double behindGps) const;

    // Network RTK and state-space corrections (DeGnssNetwork.cpp).
    int DecodeAuxStation(int32_t number);
    int DecodeNetworkCorr(int32_t number);
    int DecodeNetworkResiduals(int32_t number);
    int DecodeSsr(int32_t number);

    // Proprietary messages (DeGnssProprietary.cpp) and the 4095 sub-types (DeGnssMb2.cpp).
    int Decode3001(int32_t number);
    int Decode3002(int32_t number);
    int DecodeNothing(int32_t number);
    int Decode4056(int32_t number);
    int Decode4067(int32_t number);
    int Decode4095(int32_t number);
    int Decode4095Type3(int maskMode);
    int Decode4095Type4();
    int Decode4095Type5();
    int Decode4095Type6();
    int Decode4095Type7(int maskMode);
    int Decode4095Type14();
    int Decode4095Sbas();
    int Decode4095Bds();
    // True when n more bits are in the body; otherwise the reader is left short and the message undecoded.
    bool Fits(size_t n);
    // The header time of sub-types 3 and 7 after their time value and sub-second flag.
    void Mb2Time(GnssTime& t, uint8_t timeMode, uint32_t timeValue, bool subSecond);
    // A text of the proprietary descriptors: an 8-bit count of which the low 5 bits count the characters.
    int32_t ReadShortText(char (&text)[32]);
    void DecodeGloBiasFields(RtcmGloBiases& b);
    // GLONASS ephemeris fields from the slot to tau-n (the body of 1020 and of sub-type 5); returns tb.
    int32_t DecodeGloEphFields(GnssEph& e);
    // Dates tb from the reception time or the last GPS ephemeris; false when neither is known.
    bool DateGloEph(GnssEph& e, int32_t tb);
    void KeepOwnDay(GnssEph& e, int32_t dayOfInterval, int32_t tb);

    void DecodeMsm(int32_t number);
    // An MSM epoch-time field (ms) made a time of the week (GLONASS: of the day, with its day of week);
    // false when it is none.
    static bool EpochTimeInPeriod(uint64_t& ms, bool glonass, int32_t& gloDay);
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
    // Week and UTC seconds of week of the last GLONASS record dated by its own four-year interval, once two
    // satellites' records agree on it; before that, each satellite's own date (one satellite's stale interval
    // dates none of the others').
    std::optional<std::pair<int32_t, double>> gloOwnDate_;
    std::vector<std::pair<int32_t, std::pair<int32_t, double>>> gloVotes_;
    // Reception time in GPS time: the latest observation message's seconds of week, in the week the
    // ephemerides' week fields gave and the observation times have carried on across each week's end.
    struct Reception {
        bool secondsKnown = false;
        bool weekKnown = false;
        int32_t week = 0;
        double seconds = 0;
        bool leapt = false;   // the time leapt ahead since the last week field: another recording may follow
        bool byGps = false;   // the week came from a GPS field, in the observations' own time scale
        bool carried = false; // the observations carried the week across a week's end
        bool loose = false;   // a GPS field at a week's start gave the week: it may be the week before
        bool besideToc = false; // a Galileo or BDS field of a toc on the same side of the week's end gave it
    } reception_;
    // The ephemerides that follow a station's observations are that station's (the messages carry no
    // station): each station's dating state above is kept apart, that of the station whose observation came
    // last in use, so that another station's week or date never dates a record of this one.
    struct StationDating {
        int32_t lastGpsEphWeek = 0;
        double lastGpsEphToc = 0;
        bool gpsEphSeen = false;
        std::optional<std::pair<int32_t, double>> gloOwnDate;
        std::vector<std::pair<int32_t, std::pair<int32_t, double>>> gloVotes;
        Reception reception;
    };
    int32_t datingStation_ = -1; // none yet: what came before the first observation is its station's
    std::map<int32_t, StationDating> otherStations_;
    void ObservationOfStation(int32_t station);
    GnssEph scratchEph_{};               // for a host that gives no ephemeris storage
    std::vector<double> msmFrequencies_; // kHz, parallel to the MSM signal codes
    int32_t form1104_ = 0;               // 1: a 1104 is an MSM4 (another MSM came first)
    // MB2 state: the time-mode byte of the last sub-type 3 or 7 (1: more of the epoch follows), the time
    // those gave last, and per satellite of the last status block its band densities and status fields.
    uint8_t mb2TimeMode_ = 0;
    int32_t mb2Week_ = 0;
    double mb2Seconds_ = 0;
    struct Mb2Sat {
        double cnr[3] = {}; // L1, L2, L5
        int32_t status1 = 0, status2 = 0;
    };
    std::map<int32_t, Mb2Sat> mb2Sats_;
    int32_t lastDecoded_ = 0;
    int32_t lastReported_ = 0; // vendor message last named by CheckFrame
    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    DecodeStatus scratchStatus_{};
};
