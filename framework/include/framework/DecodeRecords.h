// Records exchanged between a host, the decoding core and every decoder plug-in. Plug-ins of both
// generations read them, so their widths and order are fixed and checked below.
#pragma once

#include <cstddef>
#include <cstdint>

// The 20 pointer slots one decoding call fills.
struct DecodeResultBlock {
    enum Slot {
        SlotEpoch = 0,
        SlotEph = 1,
        SlotNav = 2,
        SlotMsg = 3,
        SlotStatus = 4,
        SlotOptions = 5,
        SlotNmea = 6,
        SlotEpoch40 = 7,
        SlotAux = 8,
        SlotEpoch2 = 9,
        SlotCryption = 18,
        SlotExt = 19,
        SlotCount = 20,
    };
    void* slot[SlotCount];
};
static_assert(sizeof(DecodeResultBlock) == 20 * sizeof(void*));

// Result codes of DecodeStatus::resultCode.
enum DecodeResultCode : int32_t {
    ResultNothing = 0,
    ResultEpoch = 1,
    ResultEph = 2,
    ResultOther = 3,
    ResultNmea = 4,
    ResultStandard = 10,
    ResultRtcm2Fed = 14,
    ResultCryption = 16,
    ResultNotHandled = 100,
    ResultNoFormat = -1,
};

// Error kinds of DecodeStatus::errorKind.
enum DecodeErrorKind : int32_t {
    ErrorNone = 0,
    ErrorFrame = 1,
    ErrorNoSync = 3,
    ErrorInFront = 4,
    ErrorNmeaTooLong = 5,
    // The decoder could not have the memory it needed: the frame is left undecoded, and what the stream
    // decodes from then on cannot be trusted whole.
    ErrorNoMemory = 6,
};

struct DecodeStatus {
    int32_t typeId;
    int8_t subType;
    int32_t resultCode;
    int32_t messageCode;
    int32_t decoderFlag;
    int32_t errorKind;
    char statusText[50];
    char errorBytes[50];
    int32_t errorByteCount;
    int32_t errorBufferSize;
    int32_t unmatchedBytes;
};
static_assert(offsetof(DecodeStatus, subType) == 4 && offsetof(DecodeStatus, resultCode) == 8 &&
              offsetof(DecodeStatus, messageCode) == 12 && offsetof(DecodeStatus, decoderFlag) == 16 &&
              offsetof(DecodeStatus, errorKind) == 20 && offsetof(DecodeStatus, statusText) == 24 &&
              offsetof(DecodeStatus, errorBytes) == 74 && offsetof(DecodeStatus, errorByteCount) == 124 &&
              offsetof(DecodeStatus, errorBufferSize) == 128 && offsetof(DecodeStatus, unmatchedBytes) == 132 &&
              sizeof(DecodeStatus) == 136);

// Bits of DecodeOptions::optionBits.
enum DecodeOptionBit : uint32_t {
    OptCombinedSolution = 0x1,
    OptClockJumpRepair = 0x2,
    OptLossOfLock = 0x4,
    OptErrorCapture = 0x8,
    OptKeepFormat = 0x10,
    OptNmeaGsvMode = 0x20,
    // defaultWeek + 1 is the week the recording's own data give (not today's, nor one given or borrowed):
    // 10-bit GPS weeks lie in its 1024-week period, whatever the clock says.
    OptWeekOfData = 0x40,
    // Observation messages are read for their header alone (station, time, satellites and signals), their
    // cells passed over: a reading for the dates and the ephemerides, which no observation value reaches.
    OptObservationTimesOnly = 0x80,
};

struct DecodeOptions {
    int32_t field1;
    int32_t defaultWeek;
    int32_t field3[2];
    uint32_t optionBits;
    int8_t gloFreqNo[24]; // k of GLONASS slots 1..24 (satellites 38..61)
    int32_t field6;
};
static_assert(offsetof(DecodeOptions, defaultWeek) == 4 && offsetof(DecodeOptions, optionBits) == 16 &&
              offsetof(DecodeOptions, gloFreqNo) == 20 && offsetof(DecodeOptions, field6) == 44 &&
              sizeof(DecodeOptions) == 48);

// Julian dates at which GPS minus UTC grew, ascending, closed by 9999999, then zeros.
struct LeapSecondTable {
    static constexpr int kSize = 100;
    static constexpr double kEnd = 9999999.0;
    double dates[kSize];
};

// The options record with the leap-second table directly behind it: second-generation plug-ins read
// the table at the end of the options they are given.
struct OptionsWithLeapTable {
    DecodeOptions options;
    LeapSecondTable leap;
};
static_assert(offsetof(OptionsWithLeapTable, leap) == sizeof(DecodeOptions));

namespace decoderecords {
constexpr int kDefaultLeapDates = 17;
extern const double kDefaultLeapTable[kDefaultLeapDates];
extern const int8_t kDefaultGloFreqNo[24];
// Fresh options: option bits 0, the default frequency numbers, the default leap table.
void InitOptions(OptionsWithLeapTable& o);
void InitStatus(DecodeStatus& s);
// The leap table that directly follows an options record.
inline const double* LeapTableAfter(const DecodeOptions* options)
{
    return reinterpret_cast<const OptionsWithLeapTable*>(options)->leap.dates;
}
} // namespace decoderecords
