// The five entry points through which a host drives the RTCM 3 decoder.
#include <new>

#include "DeGnss.h"

KVL_PLUGIN_EXPORT int32_t GetLen(void*, int32_t, const uint8_t* header)
{
    return DeGnss::FrameLength(header);
}

KVL_PLUGIN_EXPORT int32_t Check(void* instance, int32_t, const uint8_t* frame, int32_t length, char* subName,
                                int32_t* subId)
{
    if (auto* d = static_cast<DeGnss*>(instance))
        return d->CheckFrame(frame, length, subName, subId);
    if (subId)
        *subId = 0;
    return DeGnss::CrcMatches(frame, length) ? 1 : 0;
}

KVL_ETYPE_COMMON_ENTRY_POINTS(DeGnss)
