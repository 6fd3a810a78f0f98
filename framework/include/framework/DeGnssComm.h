// The decoder data model: the records every decoder fills and the host reads, and the base class
// of every decoder object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "framework/GnssTime.h"
#include "framework/RtcmRecord.h"
#include "framework/SVm_SV.h"

namespace gnss {
constexpr double kNoValue = 999999.0;  // a double or float that holds no value
constexpr int8_t kFreqNotGiven = -100; // 0x9C: GLONASS frequency number not given
constexpr double kSpeedOfLight = 299792458.0;

// Observation kinds.
enum ObsKind : int32_t {
    KindRange = 0,
    KindPhase = 1,
    KindDoppler = 2,
    KindCnr = 3,
    KindLockTime = 4,
    KindSlipCount = 5,
    KindLossOfLock = 6,
    KindRangeCorr = 50, // clock-jump correction added to the pseudorange (m)
    KindPhaseCorr = 51, // clock-jump correction added to the phase (cycles)
    KindEpochCount = 300,
};

// GnssNav flag bits.
enum NavFlag : uint32_t {
    NavPosition = 0x1,
    NavIonoUtc = 0x2,
    NavTime = 0x4,
    NavSatStatus = 0x10,
    NavDop = 0x40,
    NavTimeMark = 0x80,
    NavBasePosition = 0x100,
    NavReceiverVersion = 0x200,
    NavSolutionComplete = 0x400,
    NavReceiverAntenna = 0x800,
    NavText = 0x1000,
    NavReceiverStatus = 0x2000,
    NavCovariance = 0x4000,
    NavRelativePosition = 0x10000,
};

// Base added to a signal code to form the signal key of its system.
int32_t SignalKeyBase(int16_t systemCode);

// Accuracy indexes of the broadcast messages in metres: GPS/QZSS URA, Galileo SISA, BDS URA.
double GpsUraMetres(int index);
double GalSisaMetres(int index);
double BdsUraMetres(int index);
// Sets of IonoRecord.
enum IonoSet { IonoGps = 0, IonoBds = 1, IonoQzss = 2, kIonoSets = 3 };
} // namespace gnss

// One satellite's observations: signal code -> observation kind -> value.
struct SatObs {
    int32_t sat = 0;
    int8_t freqNo = gnss::kFreqNotGiven;
    int32_t flags = 0;
    std::map<int32_t, std::map<int32_t, double>> obs;

    SatObs() = default;
    SatObs(const SatObs& other) = default;
    SatObs& operator=(const SatObs& other);
};

// Per-satellite geometry, filled by the decoders and the engine.
struct SatGeom {
    int32_t source = 0;
    double pos[3] = {};
    double vel[3] = {};
    double azimuth = 0;   // radians
    double elevation = 0; // radians
    double residual = 0;
    double clockOffset = 0;
    double relativistic = 0;
    double groupDelay[2] = {};
    std::map<int32_t, double> models;
};

struct ObsEpoch {
    GnssTime time;
    int32_t antennaMethod;
    char stationName[44];
    double antennaHeight;
    int32_t antennaInfo;
    double clockOffset; // receiver clock offset as a range (m)
    double clockExtra[3];
    uint8_t reserved1[8];
    double clockValue2;
    std::map<int32_t, double> extra;
    double tailValues[2];
    std::map<int32_t, SatObs> sats;
    std::map<int32_t, std::set<int32_t>> signalKeys;
    std::map<int32_t, SatGeom> geometry;
};

struct UsedSat {
    int32_t sat;
    int32_t flag;
};

struct PositionRecord {
    double x, y, z;
    float sigma[3];
    float acc3d, accH, accV;
    int32_t fixType;
    int32_t posType;
    float geoidSep;
    float geoidExtra;
    char refStation[12]; // first byte cleared on reset
    float diffAge;       // 99.0 when none
    float solAge;
    int32_t solCount; // copied into PosSolution::count
    int32_t numSv;
    int32_t satCounts[2];
    double velN, velE, velD;
    float velSigma[3];
    int32_t status;
    std::vector<UsedSat> usedSats;
};

struct SatInfo {
    int32_t marker;
    int32_t sat;
    int32_t cnoInt;
    double elevation; // degrees
    double azimuth;   // degrees
    double cno;
    uint8_t other[88];
    uint32_t svFlags;
};

struct TimeMarkRecord {
    int64_t head;
    uint8_t channel;
    uint8_t spare;
    int32_t count;
    double secondsOfWeek;
    int32_t week;
    int64_t tail;
};

struct BaseRecord {
    char id[16];
    double x, y, z;
    uint8_t other[8];
};
static_assert(sizeof(BaseRecord) == 48);

struct ReceiverInfo {
    char other1[224];
    char softwareVersion[32];
    char hardwareVersion[32];
    char other2[192];
};

struct SatSolution {
    double elevation = 0; // degrees
    double azimuth = 0;   // degrees
    double cnoBand[12] = {};
    int32_t used = 0;
    int32_t other[3] = {};
};

struct PosSolution {
    double x, y, z;
    double geoidSep;
    double sigma[3];
    double diffAge;
    double velN, velE, velD;
    double velSigma[3];
    int32_t status;
    double pdop, hdop, vdop, tdop;
    int32_t count;
    int32_t numSv;
    int32_t spare[2];
    std::map<int32_t, SatSolution> sats;
    char baseIdText[16];
    int32_t baseKind;
    double baseX, baseY, baseZ;
    int32_t baseFields[2];
    double acc3d, accH, accV;
    double accExtra[2];
};

struct ReceiverAntennaRecord {
    uint8_t head[48];
    int32_t heightMethod;
    uint8_t other1[28];
    char antennaName[60];
    uint8_t other2[4];
    double antennaHeight;
    int32_t antennaCode;
    uint8_t other3[4];
};
static_assert(sizeof(ReceiverAntennaRecord) == 160);

// Position covariance block (flag 0x4000): a byte, eight floats and an integer, as its decoders fill it.
struct PosCovariance {
    int8_t kind;
    float values[8];
    int32_t count;
};
static_assert(sizeof(PosCovariance) == 40);

// Broadcast ionosphere parameters (Klobuchar alpha0-alpha3, beta0-beta3), one set per system. A decoder
// that fills a set sets its bit in `source` and the flag NavIonoUtc of that call.
struct IonoRecord {
    int32_t source; // bit 1 << gnss::IonoSet per set filled
    double set[gnss::kIonoSets][8];
};
static_assert(sizeof(IonoRecord) == 200);

struct GnssNav {
    uint32_t flags;
    GnssTime time;
    PositionRecord pos;
    IonoRecord iono;
    std::map<int32_t, double> map1;
    std::map<int32_t, SatInfo> satInfo;
    std::map<int32_t, double> map2;
    float gdop, pdop, hdop, vdop, tdop, dop6;
    char text[60];
    TimeMarkRecord mark;
    uint8_t other2[16];
    BaseRecord base;
    ReceiverInfo receiver;
    PosSolution sol;
    ReceiverAntennaRecord antenna;
    int64_t afterAntenna;
    uint8_t other3[48];
    PosCovariance covariance;
    uint8_t other3b[55];
    int8_t relPosKind; // the byte of the relative-position block
    double relPos[6];  // north, east, down and their accuracies (m)
    uint8_t other4[80];
    std::map<int32_t, double> map3;
};

// One broadcast ephemeris of any system (GLONASS reuses the doubles as its own fields).
struct GnssEph {
    GnssTime toc;
    int32_t sat;
    int16_t bdsSkip;
    int32_t health;
    double toe, tocSow, weekD;
    double af2, af1, af0;
    double M0, deltaN, e, sqrtA, OMEGA0, OMEGAdot, i0, IDOT, omega;
    double Cuc, Cus, Crc, Crs, Cic, Cis;
    double IODC, IODE, ttm, TGD, TGD2, accuracy;
    int32_t galSource;
    int32_t galFlag;
    // GLONASS: reserved[kEphOwnInterval] is 1 where the message gave its four-year interval, so that the
    // record's date is its own and not one taken from the reception time or the host's week.
    uint8_t reserved[8];
};
static_assert(offsetof(GnssEph, toe) == 64 && sizeof(GnssEph) == 296);
constexpr int kEphOwnInterval = 0;
// RTCM 3 GLONASS: reserved[kEphOwnInterval] is 2 where the message gave its four-year interval but the
// decoder dated the record otherwise (its own date lay far from the recording's); the days from the date
// given to its own date are then kept, a signed 24-bit number, in reserved[kEphOwnDays..kEphOwnDays + 2]
// (bytes GPS and QZSS records use for their L2 and fit fields).
constexpr int kEphOwnIntervalSetAside = 2;
// RTCM 3 GLONASS: reserved[kEphOwnInterval] is 3 where the message gave its day in the four-year interval but
// no interval of its own, and the decoder dated the record by the reception time; the days from that date to
// its own day in the interval nearest it are kept as above, so that the host can place the day in the
// interval other records agree on.
constexpr int kEphOwnDaySetAside = 3;
constexpr int kEphOwnDays = 2;
inline void SetGloOwnDays(GnssEph& e, int32_t days, uint8_t kind = kEphOwnIntervalSetAside)
{
    const auto u = static_cast<uint32_t>(days);
    e.reserved[kEphOwnInterval] = kind;
    for (int i = 0; i < 3; ++i)
        e.reserved[kEphOwnDays + i] = static_cast<uint8_t>(u >> (8 * i));
}
inline int32_t GloOwnDays(const GnssEph& e)
{
    uint32_t u = 0;
    for (int i = 0; i < 3; ++i)
        u |= static_cast<uint32_t>(e.reserved[kEphOwnDays + i]) << (8 * i);
    return static_cast<int32_t>(u << 8) >> 8;
}
// RTCM 3: reserved[kEphWeekByField] is 1 where the decoder dated the record after an observation but before
// any record told it the observations' week, taking the record's field as the week it was sent in; the host,
// which reads the stream ahead, dates such a record again by the observations' time.
constexpr int kEphWeekByField = 1;
// RTCM 3 GPS: reserved[kEphWeekField] is the record's week field less the week the decoder dated its toe in
// (a signed byte), so that the host, which reads the stream ahead, weighs the field itself.
constexpr int kEphWeekField = 6;
// GPS and QZSS: the codes on L2 (0-3), the L2 P data flag and the fit interval as the navigation file writes
// it (GPS: hours; QZSS: the message's flag, 0 for two hours). All three stay 0 where the message lacks them.
constexpr int kEphL2Codes = 2;
constexpr int kEphL2PFlag = 3;
constexpr int kEphFitInterval = 4;

namespace gnss {
// Keeps a GPS or QZSS message's codes on L2, L2 P data flag and fit interval flag in the record; a GPS
// record's interval in hours follows from the flag and the record's IODC.
void KeepL2AndFit(GnssEph& eph, unsigned codesOnL2, unsigned l2pFlag, unsigned fitFlag, bool qzss);
} // namespace gnss
// GREIS GLONASS: reserved[kEphDateByHost] is 1 where the decoder held no receiver date for the record: its
// day number lies in the four-year interval of 1996, and the host moves it by whole intervals to the date of
// the next epoch it stores (of the last one, at the end of the input).
constexpr int kEphDateByHost = 5;

// Block slot 19.
struct ExtRecord {
    int32_t kind;
    void* record;
};

// Block slot 8: its first word is cleared at construction; the rest belongs to the decoders.
struct AuxRecord {
    int16_t kind;
    uint8_t data[62];
};
static_assert(sizeof(AuxRecord) == 64);

// Base of every decoder object and of the decoding core's own objects.
class CDeGnssComm : public SVm_SV {
public:
    static constexpr int kGpsNavWords = 24;
    static constexpr int kNavPages = 10;
    static constexpr int kGloSlots = 24;

    CDeGnssComm();
    ~CDeGnssComm() override;
    CDeGnssComm(const CDeGnssComm&) = delete;
    CDeGnssComm& operator=(const CDeGnssComm&) = delete;

    // Resets.
    void ResetEpoch(ObsEpoch& e);
    void ResetEpochs();
    void ResetSatObs(SatObs& s);
    void ResetPosRecord(PositionRecord& p);
    void ResetSolRecord(PosSolution& s);
    void ResetRecvInfo(ReceiverInfo& r);
    void ResetEph(GnssEph& eph);
    void ClearStation();
    void ClearRecord48(BaseRecord& b);

    // Epoch bookkeeping.
    SatObs& FindOrAddSat(int32_t sat);
    int UpdateSignalKeys();
    void RepairClockJump(const int8_t gloFreqNo[kGloSlots]);
    // Loss-of-lock indicators of the current epoch from the lock-time history (SBAS left out), set beside
    // those the receiver gave. An epoch that goes back in time, or leaps ahead further than the history
    // follows a gap, begins another recording: the history starts afresh there, as at its first epoch alone.
    int SetLossOfLock();
    // The lock-time history forgotten: the next epoch is a recording's first.
    void RestartLockHistory();
    // The eight values of an ionosphere set that this call fills, marked in nav as the call's set.
    double* IonoToFill(gnss::IonoSet set);

    // GNSS time (use no member data).
    static void WSymdsBySys(GnssTime* t);
    static int ymdsWSBySys(GnssTime* t);
    static int WSymds(GnssTime* t);
    static int ymdsWS(GnssTime* t);
    static int32_t GetLeapSec(double secondsOfWeek, const double* leapTable, int32_t week);
    static int GetBuildDate();

    // Navigation-word decoders: from the scratch words into an ephemeris the caller has reset and whose
    // sat it has set; the reference week is a GPS week near the data. The LNAV scratch has no hand-over
    // word: the caller gives that of subframe 1 (its 24 data bits; -1 when the format has none), which
    // dates toe and toc across a week's end.
    void DeGpsEph(GnssEph* eph, int32_t referenceWeek, int32_t subframe1How);
    int DeBdsEph(GnssEph* eph, int32_t referenceWeek);
    void DeGloEph(GnssEph* eph);
    void GloDayToYmd(GnssEph* eph, int32_t n4, int32_t nt, int32_t tb);
    void DeGalEph(GnssEph* eph, int32_t referenceWeek);

    // Geodetic to ECEF.
    int BLHTOXYZ(double lat, double lon, double h, double* x, double* y, double* z, double a, double e);

    // Navigation-word scratch: GPS LNAV words 3..10 of subframes 1..3 (24 data bits each, big-endian)
    // and page slots of ten little-endian 32-bit words for BDS, GLONASS and Galileo.
    uint8_t gpsNavWords[kGpsNavWords][3];
    uint8_t navPages[kNavPages][40];
    int32_t lastWeek;
    uint8_t field8a[8];
    m_SV svScratch;
#ifndef GNSS_FIRST_GENERATION
    std::map<int32_t, int32_t> bdsGeoSet;
#endif
    ObsEpoch epoch;
    ObsEpoch epoch2;
    GnssNav nav;
    RtcmMsgRecord msg;
    AuxRecord aux64;
    uint8_t field8b[8];
    SatObs satTemplate;
    std::map<int32_t, double> valueMap;
    ExtRecord ext;
    std::map<int32_t, double> SignalOptionMap;
    std::map<int32_t, SatObs> LockTimeHistory;
    // The time of day of the epoch the lock-time history last took (-1: none), and the shortest step
    // between two of its epochs since it began (0: none yet).
    double LockHistoryTime = -1;
    double LockHistoryStep = 0;
    uint32_t crcTable[256];
};
