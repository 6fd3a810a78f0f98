// The five entry points through which a host drives the Trimble decoder.
#include <new>

#include "DeGnss.h"

KVL_PLUGIN_EXPORT int32_t GetLen(void*, int32_t, const uint8_t* header)
{
    return header ? header[3] : 0;
}

KVL_PLUGIN_EXPORT int32_t Check(void* instance, int32_t, const uint8_t* frame, int32_t length, char* subName,
                                int32_t* subId)
{
    const auto* d = static_cast<const DeGnss*>(instance);
    return d ? d->CheckFrame(frame, length, subName, subId) : 0;
}

KVL_ETYPE_COMMON_ENTRY_POINTS(DeGnss)
