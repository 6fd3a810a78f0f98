// The five entry points through which a host drives the SuperStar II decoder.
#include <new>

#include "DeGnss.h"

KVL_PLUGIN_EXPORT int32_t GetLen(void*, int32_t, const uint8_t* header)
{
    return header ? header[3] : 0;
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

KVL_ETYPE_COMMON_ENTRY_POINTS(DeGnss)
