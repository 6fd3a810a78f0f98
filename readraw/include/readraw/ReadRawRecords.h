// The records and values that the reading library X64PH15ReadRawData40RSH exchanges with the converter
// program. Kept apart from the exports: three of the export names are also exports of the decoding core.
#pragma once

#include <cstddef>
#include <cstdint>

namespace readraw {
// GetDLLVer(kDataLayout) echoes this value: the layout of the records below.
constexpr int32_t kDataLayout = 20181113;
// The code by which the converter program identifies itself to NewFunPointer; other codes are refused.
constexpr int32_t kCallerCode = 0x4B564C52;
// Progress reports: code kProgressCode with 0..100, kProgressNeedsPassword or kProgressWrongPassword.
constexpr uint32_t kProgressCode = 3027;
constexpr int32_t kProgressNeedsPassword = -1;
constexpr int32_t kProgressWrongPassword = -2;
// Asked under kWriteAsk before a file's RINEX set replaces files that exist: code kReplaceQuestion with the
// number of those files; the callback answers 1 to replace them, anything else keeps them.
constexpr uint32_t kReplaceQuestion = 3029;

// Results. Operations return 1 on success (PrintRinex: the number of files written) or one of these.
enum Result : int32_t {
    kResultOk = 1,
    kResultNoInstance = -1,       // zero or unknown instance handle
    kResultUnreadable = -2,       // input missing, not a regular file, or not readable
    kResultEmptyFile = -3,        // input holds no byte
    kResultUnknownFormat = -4,    // no known raw format in the input
    kResultNoData = -5,           // a known format, but nothing to write (no epoch, no ephemeris)
    kResultOutputFolder = -6,     // output folder missing or not writable
    kResultWriteFailed = -7,      // writing an output file failed; nothing of it is left behind
    kResultNoWriters = -8,        // the decoding core offers no RINEX writers
    kResultBadArgument = -9,      // a null text, an unknown option code or value, an unknown version
    kResultNothingRead = -10,     // PrintRinex without data from a successful ReadData
    kResultOverwritesInput = -11, // an output file would take the place of the raw file read
    kResultNeedsPassword = -12,   // the file holds scrambled frames and no password was given
    kResultWrongPassword = -13,   // the password given does not restore the file's scrambled frames
    kResultOtherRawFile = -14,    // an output file of that name was written from another raw file
    kResultTemporaryStore = -15,  // the epochs read could not be kept in a temporary file
    kResultOutputsExist = -16,    // the write mode kept output files that exist; nothing was written
    // an output file of that name cannot be read to tell which raw file it was written from
    kResultOutputUnreadable = -17,
    kResultSetupFailed = -18,     // the decoding core, a plug-in or a data file beside them could not be
                                  // read or loaded (GetLastMessage says which)
    kResultOutOfMemory = -19,     // memory could not be had (GetLastMessage says for what); nothing was
                                  // written
    kResultRawChanged = -20,      // the raw file changed (replaced, truncated, grown, written) while it was
                                  // read; nothing was written
    // the header changes kept beside the raw file are there but cannot be read (GetLastMessage says why);
    // nothing was written
    kResultSidecarUnreadable = -21,
    kResultNotSupported = -100,   // the operations this library binds for the program but does not offer
};

// Format ids of DataFormatInfo::formatId: the decoding core's type ids for raw formats (4 u-blox,
// 13 RTCM 3, ...), and this one for RINEX observation files.
constexpr uint8_t kFormatRinexObs = 200;
constexpr uint8_t kFormatRtcm3 = 13;
constexpr uint8_t kFormatUbx = 4;

// SetWorkInfo codes.
enum WorkInfo : int32_t {
    kWorkAutoDetect = 1,  // a: 1 search the first MiB for a format, 0 only the first 64 KiB
    kWorkSplitHours = 2,  // a: on/off, b: hours per observation file (1..24), files start at whole hours
    kWorkResample = 3,    // a: on/off, b: seconds between the epochs kept
    kWorkElevation = 4,   // a: on/off, b: elevation mask in degrees (satellites of known elevation)
    kWorkArp = 5,         // a: 1 antenna heights to the reference point, 0 to the L1 phase centre
    kWorkBandMask = 6,    // b: bands kept, bit 0..15 L1 L2 L5 G1 G2 G3 B1I B2I B3I E1 E8 E7 E6 E5 B1C B2A
    kWorkLossOfLock = 12, // a: 1 loss-of-lock indicators also from the lock times
    kWorkNewRun = 13,     // a: 1 a conversion run starts: drops what earlier files left
    kWorkWriteMode = 14,  // a: kWriteAll, kWriteNever or kWriteAsk, for output files that exist
    // a: 1 a week record of the local time dates the data as data without a week are: today's week, or the
    // latest week before in which none of their epochs lies after the moment of conversion; 0 by the week it
    // holds
    kWorkLocalTimeWeek = 15,
};
// Write modes: existing output files replaced, kept (the raw file is then not converted), or the progress
// callback asked (kReplaceQuestion).
enum WriteMode : int32_t { kWriteAll = 0, kWriteNever = 1, kWriteAsk = 2 };
} // namespace readraw

// 20 pointer slots that ReadData fills. Slot 0: the RawFileHeaderRecord of the file read; slot 1: its
// DataFormatInfo; slot 2: its RtcmWeekInfo. The others stay null.
struct ReadResultBlock {
    void* slot[20];
};
static_assert(sizeof(ReadResultBlock) == 20 * sizeof(void*));

// Antenna part of the header record; GetAntHight receives its address.
struct AntennaRecord {
    char type[122];
    uint8_t method; // 0 phase centre, 1 slant, 2 vertical, 3 measuring plate, 4 instrument base, 5 ARP
    uint8_t pad1[5];
    double h; // vertical distance from the slant measuring point down to the ARP (m)
    double r; // horizontal radius of the slant measuring point (m)
    double reserved1;
    double l1North, l1East, l1Up; // L1 phase centre above the ARP (m)
    double l2North, l2East, l2Up;
    uint8_t reserved2[2392];
    uint8_t offeredMethods; // bit j: method j can be used with this antenna
    uint8_t pad2[7];
};
static_assert(offsetof(AntennaRecord, method) == 122 && offsetof(AntennaRecord, h) == 128 &&
              offsetof(AntennaRecord, r) == 136 && offsetof(AntennaRecord, l1Up) == 168 &&
              offsetof(AntennaRecord, l2Up) == 192 && offsetof(AntennaRecord, offeredMethods) == 2592 &&
              sizeof(AntennaRecord) == 2600);

// The header of one raw file, as ReadData reads it and WriteHeadInfo stores changes to it.
struct RawFileHeaderRecord {
    float formatVersion;
    char versionText[42];
    char receiverNumber[66];
    AntennaRecord antenna;
    char stationName[260];
    char path[260]; // the file read; the key by which a record is matched to its file
    char fileName[260];
    uint8_t reserved1[108];
    double antennaHeight;  // mark to ARP (m)
    double measuredHeight; // as measured with antenna.method (m)
    double position[3];    // approximate position, ECEF (m); 0 when unknown
    uint8_t reserved2[8];
    uint8_t libraryOwned[176]; // the library's own bookkeeping; callers copy it unread
};
static_assert(offsetof(RawFileHeaderRecord, versionText) == 4 &&
              offsetof(RawFileHeaderRecord, receiverNumber) == 46 &&
              offsetof(RawFileHeaderRecord, antenna) == 112 &&
              offsetof(RawFileHeaderRecord, antenna) + offsetof(AntennaRecord, method) == 234 &&
              offsetof(RawFileHeaderRecord, antenna) + offsetof(AntennaRecord, h) == 240 &&
              offsetof(RawFileHeaderRecord, antenna) + offsetof(AntennaRecord, r) == 248 &&
              offsetof(RawFileHeaderRecord, antenna) + offsetof(AntennaRecord, l1Up) == 280 &&
              offsetof(RawFileHeaderRecord, antenna) + offsetof(AntennaRecord, l2Up) == 304 &&
              offsetof(RawFileHeaderRecord, antenna) + offsetof(AntennaRecord, offeredMethods) == 2704 &&
              offsetof(RawFileHeaderRecord, stationName) == 2712 &&
              offsetof(RawFileHeaderRecord, path) == 2972 &&
              offsetof(RawFileHeaderRecord, fileName) == 3232 &&
              offsetof(RawFileHeaderRecord, antennaHeight) == 3600 &&
              offsetof(RawFileHeaderRecord, measuredHeight) == 3608 &&
              offsetof(RawFileHeaderRecord, libraryOwned) == 3648 && sizeof(RawFileHeaderRecord) == 3824);

// Where the GPS week of an RTCM 3 file comes from.
struct RtcmWeekInfo {
    int32_t mode;       // 0 the week below applies; 1 the week of message 1013 or of the ephemerides
    int32_t localDate;  // 1: the week below was taken from the computer's date
    int32_t minusOne;   // -1 together with mode 1
    int32_t week;       // GPS week
    int32_t carried[4]; // kept as given
    int32_t source;     // -1: the week comes from message 1013 or the ephemerides
    int32_t carried2;
};
static_assert(offsetof(RtcmWeekInfo, week) == 12 && offsetof(RtcmWeekInfo, source) == 32 &&
              sizeof(RtcmWeekInfo) == 40);

// What GetDataVer found in a file.
struct DataFormatInfo {
    char formatName[50]; // "UBLOX", "RINEX OBS", ...
    char subName[17];
    uint8_t formatId; // the core's type id, or readraw::kFormatRinexObs
    int32_t typeId;
    int32_t reserved;
    char versionText[40]; // the decoder's version text
    int64_t fileSize;
};
static_assert(offsetof(DataFormatInfo, formatId) == 67 && offsetof(DataFormatInfo, fileSize) == 120 &&
              sizeof(DataFormatInfo) == 128);

// Progress callback: (user value given to SetCallBack, instance handle, code, value).
using ProgressFn = int32_t (*)(void* a, void* b, uint32_t code, int32_t value);

// Function types of the operations, for a host that binds them by name.
namespace readraw::fn {
using NewFunPointer = int32_t (*)(void**, int32_t, const char*);
using FreeFunPointer = int32_t (*)(void*);
using GetDLLVer = int32_t (*)(int32_t);
using SetWorkInfo = int32_t (*)(void*, int32_t, int32_t, int32_t);
using SetCallBack = int32_t (*)(void*, ProgressFn, void*);
using GetDataVer = int32_t (*)(void*, const char*, DataFormatInfo**, RtcmWeekInfo**, int32_t);
using ReadData = int32_t (*)(void*, const char*, int32_t, ReadResultBlock*);
using ClearData = int32_t (*)(void*, int32_t);
using SetPrintRinexMode = int32_t (*)(void*, const char*, int32_t, int32_t, int32_t, int32_t);
using PrintRinex = int32_t (*)(void*, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                               const char*);
using GetAntHight = double (*)(void*, double, const AntennaRecord*);
using WriteHeadInfo = int32_t (*)(void*, const char*, const RawFileHeaderRecord*);
using WriteHeadInfoRTCM = int32_t (*)(void*, const char*, const RtcmWeekInfo*);
using GetDLLVerS = int32_t (*)(void*, char*);
using SetCallBackOther = int32_t (*)(void*, void*, void*);
using GetDataPtr = int32_t (*)(void*, int32_t, void**);
using GetRinexPathName = int32_t (*)(void*, char*, int32_t);
using PathOnly = int32_t (*)(void*, const char*);
using PathAndMode = int32_t (*)(void*, const char*, int32_t);
using AddGnssEph = int32_t (*)(void*, const void*);
using SetPassword = int32_t (*)(void*, const char*);
using GetLastMessage = int32_t (*)(void*, char*, int32_t);
} // namespace readraw::fn
