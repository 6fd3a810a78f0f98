// The record of other messages (block slot 3) and its RTCM 3 groups. Host and plug-ins share this one
// definition: the standard-format decoders fill it, the core's epoch assembly reads its observation part.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

// One legacy (1004/1012) satellite of an RTCM 3 observation message.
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

// Record of other messages (block slot 3); the standard-format decoders fill its groups.
struct RtcmMsgRecord {
    int32_t kind; // 1 RTCM 3 message, 2 CMR
    RtcmObsPart rtcm3;
    RtcmLegacyHeader legacyHead;
    RtcmText text;
    Rtcm4094Group group4094;
    RtcmMsmSet msm;
};
