// The F-type entry points of the RTCM 2 decoder: the core creates one instance, hands it the host's
// status record for the decoder's texts, and feeds it the stream one byte at a time.
#include <new>

#include "DeGnss.h"
#include "framework/FTypePlugin.h"

KVL_PLUGIN_EXPORT int32_t GetFunPointer(void** instance, DecodeStatus* status)
{
    if (!instance)
        return 0;
    *instance = etype::NewOrNone<DeGnss>(status); // no memory for the decoder: the host goes without it
    return *instance ? 1 : 0;
}

KVL_FTYPE_COMMON_ENTRY_POINTS(DeGnss, kRtcm2Interface, "RTCM 2.X", "03.03.181113.", " 1 3 9 18 19 31 59", 64)

KVL_PLUGIN_EXPORT int32_t DeRTCM23Data(void* instance, int32_t byte, DecodeResultBlock* block)
{
    auto* d = static_cast<DeGnss*>(instance);
    return etype::GuardedDecode(block, [&] { return d ? d->DeRTCM23Data(byte, block) : 0; });
}
