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

KVL_PLUGIN_EXPORT int32_t FreeFun(void* instance)
{
    delete static_cast<DeGnss*>(instance);
    return 1;
}

KVL_PLUGIN_EXPORT int32_t DecoderData(uint8_t* frame, int32_t length, int32_t, uint8_t* rawBuffer,
                                      int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                      const double*, void* instance)
{
    auto* d = static_cast<DeGnss*>(instance);
    return d ? d->Decode(frame, length, rawBuffer, rawCapacity, rawCount, block) : 0;
}

KVL_PLUGIN_EXPORT int32_t JudgementType(PluginDescriptor* d)
{
    if (!d)
        return 0;
    DeGnss* instance = new (std::nothrow) DeGnss();
    d->GetLen = &GetLen;
    d->Check = &Check;
    d->FreeFun = &FreeFun;
    d->DecoderData = &DecoderData;
    d->module = nullptr;
    DeGnss::FillDescriptor(d, instance);
    return 1;
}
