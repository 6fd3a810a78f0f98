// The five entry points through which a host drives the NovAtel decoder.

#include "DeGnss.h"

// The instance is ignored here, so the body length depends only on the frame form (pattern) and
// the header bytes.
KVL_PLUGIN_EXPORT int32_t GetLen(void*, int32_t pattern, const uint8_t* header)
{
    return DeGnss::BodyLength(pattern, header);
}

KVL_PLUGIN_EXPORT int32_t Check(void* instance, int32_t pattern, const uint8_t* frame, int32_t length,
                                char* subName, int32_t* subId)
{
    auto* d = static_cast<DeGnss*>(instance);
    // With no decoder instance, the frame is refused with 0, and the sub-format code is cleared to
    // 0 when the caller supplied one.
    if (!d) {
        if (subId)
            *subId = 0;
        return 0;
    }
    return d->CheckFrame(pattern, frame, length, subName, subId);
}

KVL_PLUGIN_EXPORT int32_t DecoderData(uint8_t* frame, int32_t length, int32_t pattern, uint8_t* rawBuffer,
                                      int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                      const double* leapTable, void* instance)
{
    auto* d = static_cast<DeGnss*>(instance);
    // The decode runs inside etype::GuardedDecode with the result block, and a null instance
    // decodes nothing and returns 0.
    return etype::GuardedDecode(block, [&] {
        return d ? d->Decode(frame, length, pattern, rawBuffer, rawCapacity, rawCount, block, leapTable) : 0;
    });
}

KVL_ETYPE_FREE_AND_JUDGE(DeGnss)
