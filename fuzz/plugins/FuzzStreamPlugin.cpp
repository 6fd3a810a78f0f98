// A stream decoder for the fuzz targets: NMEA, or RTCM 2 with FUZZ_RTCM2=1. Unlike the tests' fakes it
// reports results now and then, so that the core's paths behind a decoded sentence or message run too.
// NMEA: a sentence starting "$GP" or "$GN" counts as decoded; one holding "TPI" sets the flag the core
// reports as standard format. RTCM 2: a 0x66 byte after at least four other data bytes ends a message.
#include <cstdint>
#include <cstring>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

#define FUZZ_EXPORT extern "C" __attribute__((visibility("default")))

#if !defined(FUZZ_RTCM2)
#error "FUZZ_RTCM2 selects the flavour"
#endif

namespace {
struct Stream {
    NmeaResult result{};
    int32_t pending = 0;
    long seen = 0;
};
} // namespace

#if FUZZ_RTCM2
FUZZ_EXPORT int32_t GetFunPointer(void** instanceOut, DecodeStatus*)
#else
FUZZ_EXPORT int32_t GetFunPointer(void** instanceOut)
#endif
{
    *instanceOut = new Stream;
    return 1;
}

FUZZ_EXPORT int32_t FreeFunPointer(void* instance)
{
    delete static_cast<Stream*>(instance);
    return 1;
}

FUZZ_EXPORT int32_t GetDLLVer(void*, int32_t flag)
{
    return flag != 0 ? (FUZZ_RTCM2 ? kRtcm2Interface : kNmeaInterface) : 201010;
}

FUZZ_EXPORT int32_t GetDLLDescription(void*, char* text)
{
    std::strcpy(text, FUZZ_RTCM2 ? "FuzzRtcm2     01.02.03.201010 1 3" : "FuzzNmea      01.02.03.201010 ");
    return 1;
}

#if FUZZ_RTCM2
FUZZ_EXPORT int32_t DeRTCM23Data(void* instance, int32_t byte, DecodeResultBlock* block)
{
    auto* s = static_cast<Stream*>(instance);
    ++s->seen;
    if (byte != 0x66 || s->pending < 4) {
        ++s->pending;
        return 0;
    }
    s->pending = 0;
    if (block) {
        if (auto* status = static_cast<DecodeStatus*>(block->slot[DecodeResultBlock::SlotStatus]))
            status->messageCode = 3;
        if (auto* msg = static_cast<RtcmMsgRecord*>(block->slot[DecodeResultBlock::SlotMsg]))
            msg->kind = 4;
    }
    return 1;
}
#else
FUZZ_EXPORT int32_t DeNema0183(void* instance, char* sentence, NmeaResult** result, RtcmMsgRecord* msg,
                               int32_t optionFlag)
{
    auto* s = static_cast<Stream*>(instance);
    // The whole text is read, so that a sentence the core did not end is seen by the sanitizers.
    const size_t n = std::strlen(sentence);
    s->seen += static_cast<long>(n) + optionFlag;
    if (n < 3 || sentence[0] != '$' || sentence[1] != 'G' || (sentence[2] != 'P' && sentence[2] != 'N'))
        return 0;
    s->result.flags = std::strstr(sentence, "TPI") ? kNmeaFlagDuzoTpi : 1;
    if (result)
        *result = &s->result;
    if (msg)
        msg->kind = 1;
    return 1;
}
#endif
