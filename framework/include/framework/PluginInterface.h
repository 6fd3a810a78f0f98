// The interface between the decoding core and its decoder plug-ins: the descriptor an E-type plug-in
// fills, the five E-type entry points and the F-type entry points of the stream decoders.
#pragma once

#include <cstddef>
#include <cstdint>

struct DecodeResultBlock;
struct DecodeStatus;
struct RtcmMsgRecord;

using GetLenFn = int32_t (*)(void* instance, int32_t patternIndex, const uint8_t* header);
using CheckFn = int32_t (*)(void* instance, int32_t patternIndex, const uint8_t* frame, int32_t length,
                            char* subName, int32_t* subId);
using FreeFunFn = int32_t (*)(void* instance);
using DecoderDataFn = int32_t (*)(uint8_t* frame, int32_t length, int32_t patternIndex, uint8_t* rawBuffer,
                                  int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                  const double* leapTable, void* instance);

struct PluginDescriptor {
    static constexpr int kMaxPatterns = 50;
    static constexpr int kPatternSize = 10;

    char version[40];                     // "%s%06d": version and stamp, then the build date yymmdd
    char sync[kMaxPatterns][kPatternSize]; // sync patterns (bytes)
    uint8_t syncLen[kMaxPatterns];         // the first 0 ends the list
    uint8_t headerLen[kMaxPatterns];       // bytes needed before GetLen can be asked
    int8_t lenAdd[kMaxPatterns];           // added to GetLen's result for the whole frame
    uint8_t keepBytes;                     // tail kept when no pattern is found
    char name[50];
    int32_t typeId;
    char messages[250];
    uint32_t reserved;
    GetLenFn GetLen;
    CheckFn Check;
    FreeFunFn FreeFun;
    DecoderDataFn DecoderData;
    void* module;   // filled by the host
    void* instance; // the decoder object JudgementType created
};
static_assert(offsetof(PluginDescriptor, sync) == 40 && offsetof(PluginDescriptor, syncLen) == 540 &&
              offsetof(PluginDescriptor, headerLen) == 590 && offsetof(PluginDescriptor, lenAdd) == 640 &&
              offsetof(PluginDescriptor, keepBytes) == 690 && offsetof(PluginDescriptor, name) == 691 &&
              offsetof(PluginDescriptor, typeId) == 744 && offsetof(PluginDescriptor, messages) == 748 &&
              offsetof(PluginDescriptor, reserved) == 1000 && offsetof(PluginDescriptor, GetLen) == 1008 &&
              offsetof(PluginDescriptor, module) == 1040 && sizeof(PluginDescriptor) == 1056);

using JudgementTypeFn = int32_t (*)(PluginDescriptor* descriptor);

// The head of the NMEA plug-in's result block; the plug-in's own fields follow.
struct NmeaResult {
    int32_t flags; // bit per sentence type of the last sentence
};
constexpr int32_t kNmeaFlagDuzoTpi = 0x8000;

// F-type entry points.
using NmeaGetFunPointerFn = int32_t (*)(void** instanceOut);
using Rtcm2GetFunPointerFn = int32_t (*)(void** instanceOut, DecodeStatus* status);
using FreeFunPointerFn = int32_t (*)(void* instance);
using FTypeGetDLLVerFn = int32_t (*)(void* instance, int32_t flag);
using FTypeGetDLLDescriptionFn = int32_t (*)(void* instance, char* text);
using DeNema0183Fn = int32_t (*)(void* instance, char* sentence, NmeaResult** result, RtcmMsgRecord* msg,
                                 int32_t optionFlag);
// What DeNema0183 answers when it could not have the memory it needed (the sentence is left undecoded).
constexpr int32_t kNmeaNoMemory = -2;
using DeRTCM23DataFn = int32_t (*)(void* instance, int32_t byte, DecodeResultBlock* block);
// Optional export "GetResultLayout" of the NMEA plug-in: the layout number of the record DeNema0183 hands
// out, and its size in bytes. A host reads past the flags word only of a plug-in that declares a layout
// it knows, at that layout's size (NmeaRecord.h); of any other it has the flags word alone.
using NmeaGetResultLayoutFn = int32_t (*)(void* instance, int32_t* recordSize);

// Interface numbers the F-type plug-ins answer with.
constexpr int32_t kNmeaInterface = 150108;
constexpr int32_t kRtcm2Interface = 161103;
