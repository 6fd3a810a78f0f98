// The five entry points through which a host drives the SBF decoder.
#include <cstring>
#include <new>

#include "DeGnss.h"

// A length field below the header's 8 bytes cannot be a block: the host is given the header alone to
// check (which Check refuses), so that it goes on looking for blocks behind it.
KVL_PLUGIN_EXPORT int32_t GetLen(void*, int32_t, const uint8_t* header)
{
    if (!header)
        return 0;
    ByteReader r(header, DeGnss::kHeaderLength); // the host reads the whole header first
    const int32_t length = r.U16(6);
    return length < DeGnss::kHeaderLength ? DeGnss::kHeaderLength : length;
}

KVL_PLUGIN_EXPORT int32_t Check(void*, int32_t, const uint8_t* frame, int32_t length, char* subName,
                                int32_t* subId)
{
    if (subName)
        std::memcpy(subName, "SBF", 4);
    if (subId)
        *subId = 0;
    return DeGnss::CheckFrame(frame, length);
}

KVL_PLUGIN_EXPORT int32_t FreeFun(void* instance)
{
    delete static_cast<DeGnss*>(instance);
    return 1;
}

// The leap-second table of the eighth argument dates the GLONASS ephemerides.
KVL_PLUGIN_EXPORT int32_t DecoderData(uint8_t* frame, int32_t length, int32_t, uint8_t* rawBuffer,
                                      int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                      const double* leapTable, void* instance)
{
    auto* d = static_cast<DeGnss*>(instance);
    return d ? d->Decode(frame, length, rawBuffer, rawCapacity, rawCount, block, leapTable) : 0;
}

// A decoder that cannot be made is reported as a failure, with nothing in the descriptor for the host
// to register.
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
