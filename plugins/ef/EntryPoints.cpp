// The five entry points through which a host drives the EF decoder.
#include <cstdio>

#include "DeGnss.h"

KVL_PLUGIN_EXPORT int32_t GetLen(void*, int32_t, const uint8_t* header)
{
    return DeGnss::FrameLength(header);
}

KVL_PLUGIN_EXPORT int32_t Check(void*, int32_t pattern, const uint8_t* frame, int32_t length, char* subName,
                                int32_t* subId)
{
    // Named before the sum is tested, so a host sees which sync a refused frame had.
    if (subName)
        std::snprintf(subName, 5, "%s", pattern == 1 ? "KTNJ" : "KBEF");
    if (subId)
        *subId = pattern == 1 ? 1 : 0;
    return DeGnss::CheckFrame(frame, length);
}

KVL_PLUGIN_EXPORT int32_t DecoderData(uint8_t* frame, int32_t length, int32_t pattern, uint8_t* rawBuffer,
                                      int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                      const double* leapTable, void* instance)
{
    auto* d = static_cast<DeGnss*>(instance);
    return etype::GuardedDecode(block, [&] {
        return d ? d->Decode(block, frame, length, pattern, rawBuffer, rawCapacity, rawCount, leapTable) : 0;
    });
}

KVL_ETYPE_FREE_AND_JUDGE(DeGnss)
