// A stream decoder plug-in (NMEA, or RTCM 2 with FAKE_RTCM2=1) for the core's tests. FAKE_INTERFACE
// is the number it answers to the handshake, so one build is kept and another dropped.
// NMEA: every sentence is reported as the event "Sentence <text>" with the option flag as value; sentences
// of the talkers "$GP" and "$DUZO" are decoded (1), others not (0); "$DUZO,TPI" sets the flags bit 0x8000.
// With FAKE_LAYOUT and FAKE_RECORD_SIZE the NMEA flavour exports GetResultLayout, answering them (its
// record is the flags word all the same).
// RTCM 2: the data bytes "fghijklmno" in a row complete a message (1); a byte inside an unfinished
// message answers 2, any other 0.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FakeEvents.h"
#include "framework/DecodeRecords.h"
#include "framework/NmeaRecord.h"
#include "framework/PluginInterface.h"

#if !defined(FAKE_RTCM2) || !defined(FAKE_INTERFACE) || !defined(FAKE_BUILD)
#error "a fake stream decoder needs FAKE_RTCM2, FAKE_INTERFACE and FAKE_BUILD"
#endif

namespace {
struct FakeStream {
    int32_t decoded = 0;
    int32_t progress = 0; // RTCM 2: bytes of the message seen so far
    NmeaResult result{};
};

[[maybe_unused]] constexpr char kRtcm2Message[] = "fghijklmno";
[[maybe_unused]] constexpr int32_t kRtcm2MessageLength = sizeof kRtcm2Message - 1;
} // namespace

#if FAKE_RTCM2
FAKE_EXPORT int32_t GetFunPointer(void** instanceOut, DecodeStatus* status)
{
    Report("GetFunPointer.status", AsValue(status));
#else
FAKE_EXPORT int32_t GetFunPointer(void** instanceOut)
{
#endif
    auto* stream = new FakeStream;
    *instanceOut = stream;
    Report("GetFunPointer", AsValue(stream));
    return 1;
}

FAKE_EXPORT int32_t FreeFunPointer(void* instance)
{
    Report("FreeFunPointer", AsValue(instance));
    delete static_cast<FakeStream*>(instance);
    return 1;
}

FAKE_EXPORT int32_t GetDLLVer(void*, int32_t flag)
{
    Report("GetDLLVer", flag);
    return flag != 0 ? FAKE_INTERFACE : FAKE_BUILD;
}

FAKE_EXPORT int32_t GetDLLDescription(void*, char* text)
{
#if FAKE_RTCM2
    std::sprintf(text, "%-14s%s%d 1 3 9 18 19 31 59", "FakeRtcm2", "03.03.181113.", FAKE_BUILD);
#else
    std::sprintf(text, "%-14s%s%d ", "FakeNmea", "03.03.181113.", FAKE_BUILD);
#endif
    return 1;
}

#if FAKE_RTCM2
FAKE_EXPORT int32_t DeRTCM23Data(void* instance, int32_t byte, DecodeResultBlock*)
{
    Report("DeRTCM23Data", byte);
    auto* stream = static_cast<FakeStream*>(instance);
    ++stream->decoded;
    if (byte == kRtcm2Message[stream->progress])
        ++stream->progress;
    else
        stream->progress = byte == kRtcm2Message[0] ? 1 : 0;
    if (stream->progress == kRtcm2MessageLength) {
        stream->progress = 0;
        Report("Rtcm2Message", 0);
        return 1;
    }
    return stream->progress > 0 ? 2 : 0;
}
#else
#if defined(FAKE_LAYOUT)
FAKE_EXPORT int32_t GetResultLayout(void*, int32_t* recordSize)
{
    *recordSize = FAKE_RECORD_SIZE;
    return FAKE_LAYOUT;
}
#endif

FAKE_EXPORT int32_t DeNema0183(void* instance, char* sentence, NmeaResult** result, RtcmMsgRecord*,
                               int32_t optionFlag)
{
    Report("DeNema0183", 0);
    auto* stream = static_cast<FakeStream*>(instance);
    ++stream->decoded;
    const char* text = sentence != nullptr ? sentence : "";
    Report((std::string("Sentence ") + text).c_str(), optionFlag);
    stream->result.flags = std::strncmp(text, "$DUZO,TPI", 9) == 0 ? kNmeaFlagDuzoTpi : 0x1;
    if (result != nullptr)
        *result = &stream->result;
    return std::strncmp(text, "$GP", 3) == 0 || std::strncmp(text, "$DUZO", 5) == 0 ? 1 : 0;
}
#endif
