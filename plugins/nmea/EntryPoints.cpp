// The F-type entry points of the NMEA decoder.
#include <new>

#include "DeNmea0183.h"
#include "framework/FTypePlugin.h"

KVL_PLUGIN_EXPORT int32_t GetFunPointer(void** instance)
{
    if (!instance)
        return 0;
    *instance = etype::NewOrNone<CDeNmea0183>(); // no memory for the decoder: the host goes without it
    return *instance ? 1 : 0;
}

KVL_FTYPE_COMMON_ENTRY_POINTS(CDeNmea0183, kNmeaInterface, "Nmea0183", "03.03.181113.", " ", 48)

// The record DeNema0183 hands out is a whole NmeaResultFull: hosts may read all of it.
KVL_PLUGIN_EXPORT int32_t GetResultLayout(void*, int32_t* recordSize)
{
    if (recordSize)
        *recordSize = static_cast<int32_t>(sizeof(NmeaResultFull));
    return kNmeaResultFullLayout;
}

KVL_PLUGIN_EXPORT int32_t DeNema0183(void* instance, char* sentence, NmeaResult** result, RtcmMsgRecord* target,
                                     int32_t gsvMode)
{
    auto* d = static_cast<CDeNmea0183*>(instance);
    return etype::Guarded(nullptr, kNmeaNoMemory,
                          [&] { return d ? d->DeNema0183(sentence, result, target, gsvMode) : 0; });
}
