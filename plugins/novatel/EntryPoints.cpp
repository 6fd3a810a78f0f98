// The five entry points through which a host drives the NovAtel decoder.
#include <new>

#include "DeGnss.h"

KVL_PLUGIN_EXPORT int32_t GetLen(void*, int32_t pattern, const uint8_t* header)
{
    return DeGnss::BodyLength(pattern, header);
}

KVL_PLUGIN_EXPORT int32_t Check(void* instance, int32_t pattern, const uint8_t* frame, int32_t length,
                                char* subName, int32_t* subId)
{
    auto* d = static_cast<DeGnss*>(instance);
    if (!d) {
        if (subId)
            *subId = 0;
        return 0;
    }
    return d->CheckFrame(pattern, frame, length, subName, subId);
}

KVL_PLUGIN_EXPORT int32_t FreeFun(void* instance)
{
    delete static_cast<DeGnss*>(instance);
    return 1;
}

KVL_PLUGIN_EXPORT int32_t DecoderData(uint8_t* frame, int32_t length, int32_t pattern, uint8_t* rawBuffer,
                                      int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                      const double* leapTable, void* instance)
{
    auto* d = static_cast<DeGnss*>(instance);
    return d ? d->Decode(frame, length, pattern, rawBuffer, rawCapacity, rawCount, block, leapTable) : 0;
}

// A decoder that cannot be made is reported as a failure, with nothing for the host to register.
KVL_PLUGIN_EXPORT int32_t JudgementType(PluginDescriptor* d)
{
    if (!d)
        return 0;
    auto* instance = new (std::nothrow) DeGnss();
    if (!instance) {
        d->instance = nullptr;
        return 0;
    }
    d->GetLen = &GetLen;
    d->Check = &Check;
    d->FreeFun = &FreeFun;
    d->DecoderData = &DecoderData;
    d->module = nullptr;
    DeGnss::FillDescriptor(d, instance);
    return 1;
}
