// The record of other messages (block slot 3) and its RTCM 3 groups. Host and plug-ins share this one
// definition: the standard-format decoders fill it, the core's epoch assembly reads its observation part.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

// One satellite of a legacy observation message (1001-1004, 1009-1012). Phases in cycles, ranges in
// metres, C/N0 in dB-Hz (-1 when absent), lock times in seconds; a value the message lacks or marks
// invalid is 0. The sat is the message's id (GPS PRN, GLONASS slot), ids from 40 on as PRN 120 on.
struct RtcmLegacySat {
    int32_t sat;
    int32_t l1Code;
    int32_t l2Code;
    int8_t fcn;
    double l1Phase, l2Phase;
    double l1Range, l2Range;
    double l1Cnr, l2Cnr;
    double l1Lock, l2Lock;
};

struct RtcmMsmObs {
    int16_t signal; // internal signal code
    int16_t kind;   // observation kind
    double value;
};

struct RtcmMsmSat {
    int32_t id;    // satellite id within the system, 1-64 as in the mask
    int8_t freqNo; // -100 when not known
    std::vector<RtcmMsmObs> obs;
};

// What the epoch assembly reads: the number of the last message and the observations of 1004, 1012
// and the MSM.
struct RtcmObsPart {
    int32_t messageNumber;
    int32_t towMs;   // legacy epoch time (ms): GPS time of week, GLONASS time of day
    int32_t numSats; // legacy satellite count
    std::vector<RtcmLegacySat> legacy;
    double msmEpochTime; // s: time of week, for GLONASS time of day
    int32_t gloDayOfWeek;
    std::map<int32_t, RtcmMsmSat> msmSats; // by satellite id
};

// The header fields of a legacy observation message that the epoch assembly does not need.
struct RtcmLegacyHeader {
    int32_t stationId;
    int32_t weekWraps; // GPS epoch times that fell back by more than a day
    int32_t syncFlag;
    int32_t smoothing;
    int32_t smoothingInterval;
};

// Messages 1005 and 1006: the antenna reference point.
struct RtcmStationArp {
    enum Indicator : uint8_t {
        Gps = 0x01,
        Glonass = 0x02,
        Galileo = 0x04,
        ReservedBit = 0x08, // the reserved bit between X and Y
        ReferenceStation = 0x10,
        SingleOscillator = 0x20,
        QuarterCycleShift = 6, // bits 6-7: the quarter-cycle indicator
    };
    int32_t stationId;
    int32_t itrfYear;
    uint8_t indicators;
    double x, y, z;       // ECEF, m
    double antennaHeight; // m; 0 for 1005
};

// Messages 1007 and 1008.
struct RtcmAntennaDesc {
    int32_t stationId;
    int32_t descriptorLength; // characters kept in descriptor
    char descriptor[32];      // NUL after the last character
    int32_t setupId;
    int32_t serialLength;
    char serial[32];
};

// One entry of message 1013.
struct RtcmMessageRate {
    int32_t number;
    uint8_t synchronous;
    double interval; // s
};

// Message 1013.
struct RtcmSystemParams {
    int32_t stationId;
    int32_t mjd;
    int32_t secondsOfDay; // UTC
    int32_t entryCount;
    int32_t leapSeconds;
    std::vector<RtcmMessageRate> entries;
};

// Message 1032.
struct RtcmPhysicalStation {
    int32_t stationId; // the non-physical (network) station
    int32_t physicalId;
    int32_t itrfYear;
    double x, y, z; // ECEF, m
};

// Message 1033. Each length counts the characters kept in its text.
struct RtcmReceiverDesc {
    int32_t stationId;
    int32_t antennaLength;
    char antenna[32];
    int32_t setupId;
    int32_t antennaSerialLength;
    char antennaSerial[32];
    int32_t receiverLength;
    char receiver[32];
    int32_t firmwareLength;
    char firmware[32];
    int32_t receiverSerialLength;
    char receiverSerial[32];
};

// Message 1230: GLONASS code-phase biases.
struct RtcmGloBiases {
    int32_t stationId;
    int32_t indicator;
    int32_t mask;                // bit 3 L1 C/A, 2 L1 P, 1 L2 C/A, 0 L2 P
    double l1ca, l1p, l2ca, l2p; // m; 0 unless the mask announces them
};

// Messages 1021 and 1022: Helmert or Molodenski-Badekas parameters.
struct RtcmHelmertSet {
    uint8_t sourceLength, targetLength;
    char source[32], target[32];
    uint8_t systemId;
    uint16_t usedMessages; // bit 0 1023, bit 1 1024, bit 2 1025, bit 3 1026, bit 4 1027
    uint8_t plate;
    uint8_t computation;
    uint8_t heightIndicator;
    double originLat, originLon, extentLat, extentLon; // arc-seconds
    double dx, dy, dz;                                 // m
    double r1, r2, r3;                                 // arc-seconds
    double ds;                                         // ppm
    double addAs, addBs, addAt, addBt;                 // m
    uint8_t horizontalQuality, verticalQuality;
    double xp, yp, zp; // m, rotation point of 1022; 0 after a 1021
    uint32_t messageNumber;
};

// Messages 1023 (ellipsoidal: arc-seconds) and 1024 (plane: metres) share this layout.
struct RtcmResidualGrid {
    uint8_t systemId;
    uint8_t horizontalShift, verticalShift;
    double origin1, origin2;
    double spacing1, spacing2;
    double mean1, mean2, meanHeight;
    double residual1[16], residual2[16], residualHeight[16];
    uint8_t horizontalInterpolation, verticalInterpolation;
    uint8_t horizontalQuality, verticalQuality;
    uint16_t mjd;
};

// Message 1025.
struct RtcmProjection {
    uint8_t systemId;
    uint8_t type;
    double originLat, originLon; // degrees
    double scale;
    double falseEasting, falseNorthing; // m
};

// Message 1026: Lambert conformal conic with two standard parallels.
struct RtcmProjectionLcc2 {
    uint8_t systemId;
    uint8_t type;
    double falseOriginLat, falseOriginLon, parallel1, parallel2; // degrees
    double falseEasting, falseNorthing;                          // m
};

// Message 1027: oblique Mercator.
struct RtcmProjectionOm {
    uint8_t systemId;
    uint8_t type;
    uint8_t rectification;
    double centreLat, centreLon, azimuth, skewAngle; // degrees
    double scale;
    double centreEasting, centreNorthing; // m
};

// The coordinate-transformation set; a host's Transform reads it through a pointer to its first field.
// Each message replaces only its own block, so a set builds up over several messages.
struct RtcmTransform {
    RtcmHelmertSet helmert;
    RtcmResidualGrid grid1023;
    RtcmResidualGrid grid1024;
    RtcmProjection projection;
    RtcmProjectionLcc2 lcc2;
    RtcmProjectionOm om;
};

// Message 1029.
struct RtcmText {
    int32_t stationId;
    int32_t mjd;
    int32_t secondsOfDay;
    int32_t characters;
    int32_t codeUnits;
    char text[256]; // the UTF-8 code units as received, NUL after the last one
};

// Message 4094: only its sub-identifier.
struct Rtcm4094Group {
    int32_t subId;
};

// Header and masks of the last MSM message. Its epoch time, GLONASS day and satellites live in the
// observation part, where the epoch assembly reads them.
struct RtcmMsmSet {
    static constexpr int kMaxSats = 64;
    static constexpr int kMaxSignals = 32;
    static constexpr int kMaxCells = 64;

    int32_t system; // framework system code
    uint32_t stationId;
    uint8_t multipleMessage; // 1: more messages of the same epoch follow
    uint8_t iods;
    uint8_t clockSteering;
    uint8_t externalClock;
    uint8_t smoothing;
    uint8_t smoothingInterval;
    uint8_t satMask[kMaxSats];       // byte i: satellite id i+1
    uint8_t signalMask[kMaxSignals]; // byte i: signal id i+1
    uint8_t cellMask[kMaxCells];     // satellite-major; 0 beyond the cells read
    uint8_t spare[2];
    int32_t satCount;
    int32_t signalCount;
    int32_t cellCount;
    std::vector<int32_t> signalCodes; // internal code of each signal of the mask, in mask order
};

// Message 1014.
struct RtcmAuxStation {
    int32_t networkId;
    uint8_t subnetworkId;
    uint8_t auxCount;
    int32_t masterId;
    int32_t auxId;
    double dLat, dLon; // degrees
    double dHeight;    // m
};

struct RtcmNetworkCorrSat {
    uint8_t sat;
    uint8_t ambiguityStatus;
    uint8_t nonSyncCount;
    double iono;     // m; 0 for 1016
    double geometry; // m; 0 for 1015
    uint8_t iode;    // 1016 and 1017 only
};

// Messages 1015 to 1017.
struct RtcmNetworkCorr {
    int32_t networkId;
    uint8_t subnetworkId;
    double epochTime; // s of week
    uint8_t multipleMessage;
    int32_t masterId;
    int32_t auxId;
    int32_t satCount;
    std::vector<RtcmNetworkCorrSat> sats;
};

struct RtcmNetworkResidualSat {
    int32_t sat;
    double soc; // mm
    double sod; // ppm
    double soh; // ppm
    double slc; // mm
    double sld; // ppm
};

// Messages 1030 (GPS) and 1031 (GLONASS).
struct RtcmNetworkResiduals {
    int32_t epochTime; // s: GPS time of week, GLONASS time of day
    int32_t stationId;
    uint8_t refStations;
    int32_t satCount;
    std::vector<RtcmNetworkResidualSat> sats;
};

struct SsrOrbit {
    uint8_t sat;
    int32_t iode;
    double radial, along, cross;    // m
    double dRadial, dAlong, dCross; // m/s
};

struct SsrClock {
    uint8_t sat;
    double c0, c1, c2; // m, m/s, m/s2
};

struct SsrSignalBias {
    uint8_t signal; // signal and tracking-mode indicator
    double bias;    // m
};

struct SsrCodeBias {
    uint8_t sat;
    uint8_t count;  // biases announced
    uint8_t signal; // the first bias
    double bias;
    std::vector<SsrSignalBias> biases; // all biases of the satellite, in message order
};

struct SsrCombined {
    uint8_t sat;
    int32_t iode;
    double radial, along, cross;
    double dRadial, dAlong, dCross;
    double c0, c1, c2;
};

struct SsrUra {
    uint8_t sat;
    uint8_t ura; // raw 6 bits
};

struct SsrHrClock {
    uint8_t sat;
    double clock; // m
};

// The last SSR message of any kind: every SSR message empties all maps first.
struct RtcmSsrSet {
    int32_t epochTime; // s
    uint8_t updateInterval;
    uint8_t multipleMessage;
    uint8_t referenceDatum; // 0 where the message has none
    uint8_t iodSsr;
    int32_t providerId;
    int32_t solutionId;
    int32_t satCount;
    std::map<int32_t, SsrOrbit> orbits;
    std::map<int32_t, SsrClock> clocks;
    std::map<int32_t, SsrCodeBias> codeBiases;
    std::map<int32_t, SsrCombined> combined;
    std::map<int32_t, SsrUra> ura;
    std::map<int32_t, SsrHrClock> hrClocks;
};

// ---- Proprietary messages 4067 and 4056: per-satellite value lists, stored as they come.

struct Rtcm4067Entry {
    uint8_t reserved;
    int32_t sat; // internal number: GPS, or BDS when the entry's system bit says so
    uint8_t first;
    uint8_t second;
    double correction; // m
    double spare[2];
};

struct Rtcm4067Group {
    int32_t mode;
    int32_t stationId;
    int32_t valueA, valueB, valueC;
    int32_t longValues; // 1: each correction is the 12-bit value
    int32_t valueD, valueE;
    std::vector<Rtcm4067Entry> entries;
};

struct Rtcm4056Entry {
    int32_t sat; // internal number
    double first, second, third;
    int32_t flag1, flag2;
    double fourth;
};

struct Rtcm4056Group {
    double time; // as sent
    uint8_t flag;
    std::vector<Rtcm4056Entry> entries;
};

// ---- RTCM 2 (10402.3): the block of the last message of each type; the header fields hold the last frame.

// Types 1, 9 and 59.
struct Rtcm2Correction {
    int32_t scale; // scale bit
    int32_t sat;
    uint8_t udre;
    uint8_t iod;
    double prc; // m
    double rrc; // m/s
};

// Type 31.
struct Rtcm2GlonassCorrection {
    int32_t scale;
    int32_t sat;
    uint8_t udre;
    uint8_t ephemerisChange;
    uint8_t tb;
    double prc;
    double rrc;
};

// Type 41.
struct Rtcm2GnssCorrection {
    int32_t value8;
    int32_t value4;
    double prc;
    double rrc;
    int32_t sat; // internal satellite number
};

struct Rtcm2Iono {
    uint8_t sat;
    uint8_t system; // system bit: 1 GLONASS
    double delay;   // m
    double rate;    // m/min
};

// The multiple-message, P-code and GLONASS bits and the satellite id (0 sent as 32) of types 18 to 21.
struct Rtcm2SatHead {
    int32_t multiple;
    int32_t pCode;
    int32_t glonass;
    int32_t sat;
};

struct Rtcm2Phase {
    Rtcm2SatHead head;
    double phaseError; // cycles
    int32_t lossCount; // cumulative loss of continuity
    double phase;      // cycles
};

struct Rtcm2Range {
    Rtcm2SatHead head;
    double rangeError;     // m
    double multipathError; // m
    double range;          // m
};

struct Rtcm2PhaseCorr {
    Rtcm2SatHead head;
    double phaseError;
    int32_t lossCount;
    int32_t iod;
    double correction; // cycles
};

struct Rtcm2RangeCorr {
    Rtcm2SatHead head;
    int32_t scale;
    double rangeError;
    double multipathError;
    int32_t iod;
    double prc; // m
    double rrc; // m/s
};

struct Rtcm2Block {
    static constexpr int kMaxSats = 24;
    static constexpr int kMaxIono = 20; // 31 data words carry at most 20 satellites

    int32_t messageType;
    int32_t stationId;
    int32_t previousSequence; // -1: none
    int32_t wordCount;        // N, shortened at a failed word
    int32_t health;
    int32_t zCount; // modified Z-count, 0.6 s units
    std::vector<Rtcm2Correction> corrections;
    double station[3]; // types 3 and 32: ECEF, m
    int32_t ionoCount;
    Rtcm2Iono iono[kMaxIono];
    int32_t phaseCount, phaseFrequency;
    double phaseTime; // s after the Z-count
    Rtcm2Phase phases[kMaxSats];
    int32_t rangeCount, rangeFrequency;
    double rangeTime;
    int32_t rangeSmoothing;
    Rtcm2Range ranges[kMaxSats];
    int32_t phaseCorrCount, phaseCorrFrequency;
    double phaseCorrTime;
    Rtcm2PhaseCorr phaseCorrs[kMaxSats];
    int32_t rangeCorrCount;
    double rangeCorrTime;
    int32_t rangeCorrFrequency, rangeCorrSmoothing;
    Rtcm2RangeCorr rangeCorrs[kMaxSats];
    double extended[4]; // type 22
    std::vector<Rtcm2GlonassCorrection> glonassCorrections;
    int32_t head41[5]; // system code, a 4-bit value, two 2-bit values, the range-rate flag
    std::vector<Rtcm2GnssCorrection> corrections41;
    int32_t head59[5]; // identifier, sub-type, a 4-bit value, a 1-bit value, 0
    std::vector<Rtcm2Correction> corrections59;
};

// ---- CMR (carried in Trimble packets): what the last CMR messages held; each message overwrites its part.

struct CmrSatellite {
    uint8_t prn;
    uint8_t pCode;
    uint8_t l1PhaseValid;
    uint8_t l2Present;
    double l1Range; // m
    double l1Phase; // cycles
    uint8_t l1Snr;
    uint8_t l2Snr;
    uint8_t l1Slip;
    uint8_t l2Slip;
    uint8_t l2Flags[5];
    double l2RangeDiff; // m
    double l2Phase;     // cycles
};

struct CmrBlock {
    static constexpr int kMaxSats = 31;
    uint8_t version;
    uint8_t stationId;
    uint8_t messageType;
    uint8_t description;
    char shortName[9];
    char cogo[17];
    char longName[51];
    uint8_t refFlags[3];
    double refEpochTime; // s
    uint8_t refClockFlags;
    double x, dx, y, dy, z, dz; // m
    uint8_t refFinal;
    uint8_t satCount;
    double obsEpochTime; // s
    uint8_t clockValid;
    double clockOffset;
    CmrSatellite sats[kMaxSats];
};

// Record of other messages (block slot 3); the standard-format decoders fill its groups.
struct RtcmMsgRecord {
    int32_t kind; // 1 RTCM 3 message, 2 CMR, 4 RTCM 2 message
    RtcmObsPart rtcm3;
    RtcmLegacyHeader legacyHead;
    RtcmStationArp arp;
    RtcmAntennaDesc antenna;
    RtcmSystemParams systemParams;
    RtcmPhysicalStation physicalStation;
    RtcmReceiverDesc receiverDesc;
    RtcmGloBiases gloBiases;
    RtcmTransform transform;
    RtcmText text;
    Rtcm4094Group group4094;
    RtcmMsmSet msm;
    RtcmAuxStation auxStation;
    RtcmNetworkCorr networkCorr;
    RtcmNetworkResiduals networkResiduals;
    RtcmSsrSet ssr;
    Rtcm4067Group group4067;
    Rtcm4056Group group4056;
    Rtcm2Block rtcm2;
    CmrBlock cmr;
};
