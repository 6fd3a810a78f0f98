// The five entry points through which a host drives the SBF decoder.
#include <cstring>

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

// The leap-second table of the eighth argument dates the GLONASS ephemerides.
KVL_PLUGIN_EXPORT int32_t DecoderData(uint8_t* frame, int32_t length, int32_t, uint8_t* rawBuffer,
                                      int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                                      const double* leapTable, void* instance)
{
    auto* d = static_cast<DeGnss*>(instance);
    return etype::GuardedDecode(block, [&] {
        return d ? d->Decode(frame, length, rawBuffer, rawCapacity, rawCount, block, leapTable) : 0;
    });
}

KVL_ETYPE_FREE_AND_JUDGE(DeGnss)
