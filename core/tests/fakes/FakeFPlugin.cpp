// A stream decoder plug-in (NMEA, or RTCM 2 with FAKE_RTCM2=1) for the core's loading tests. FAKE_INTERFACE
// is the number it answers to the handshake, so one build is kept and another dropped.
#include <cstdint>
#include <cstdio>

#include "FakeEvents.h"
#include "core/DecodeRecords.h"
#include "framework/PluginInterface.h"

#if !defined(FAKE_RTCM2) || !defined(FAKE_INTERFACE) || !defined(FAKE_BUILD)
#error "a fake stream decoder needs FAKE_RTCM2, FAKE_INTERFACE and FAKE_BUILD"
#endif

namespace {
struct FakeStream {
    int32_t decoded = 0;
};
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
    ++static_cast<FakeStream*>(instance)->decoded;
    return 0;
}
#else
FAKE_EXPORT int32_t DeNema0183(void* instance, char*, NmeaResult**, RtcmMsgRecord*, int32_t)
{
    Report("DeNema0183", 0);
    ++static_cast<FakeStream*>(instance)->decoded;
    return 0;
}
#endif
