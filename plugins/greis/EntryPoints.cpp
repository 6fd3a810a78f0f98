// The five entry points through which a host drives the GREIS decoder.

#include "DeGnss.h"

KVL_PLUGIN_EXPORT int32_t GetLen(void*, int32_t, const uint8_t* header)
{
    return DeGnss::BodyLength(header);
}

KVL_PLUGIN_EXPORT int32_t Check(void*, int32_t, const uint8_t* frame, int32_t length, char* subName,
                                int32_t* subId)
{
    if (subName)
        subName[0] = 0;
    if (subId)
        *subId = 0;
    return DeGnss::CheckFrame(frame, length);
}

// The pattern index names the message; the leap-second table dates GLONASS ephemerides.
KVL_PLUGIN_EXPORT int32_t DecoderData(uint8_t* frame, int32_t length, int32_t patternIndex,
                                      uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
                                      DecodeResultBlock* block, const double* leapTable, void* instance)
{
    auto* d = static_cast<DeGnss*>(instance);
    return etype::GuardedDecode(block, [&] {
        return d ? d->Decode(frame, length, patternIndex, rawBuffer, rawCapacity, rawCount, block, leapTable)
                 : 0;
    });
}

KVL_ETYPE_FREE_AND_JUDGE(DeGnss)
