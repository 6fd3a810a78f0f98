// What every stream-decoder (F-type) plug-in exports besides its own GetFunPointer and decode function:
// the free, the interface-number handshake and the description line.
#pragma once

#include <cstdio>

#include "framework/DeGnssComm.h"
#include "framework/ETypePlugin.h"

// FreeFunPointer, GetDLLVer and GetDLLDescription around the decoder class T. The description is
// "%-14s%s%d" of the format name, the version text and the build date, then the message list; size is
// the longest line that gives, with its NUL.
#define KVL_FTYPE_COMMON_ENTRY_POINTS(T, interfaceNumber, formatName, versionText, messageList, size)       \
    KVL_PLUGIN_EXPORT int32_t FreeFunPointer(void* instance)                                                \
    {                                                                                                       \
        delete static_cast<T*>(instance);                                                                   \
        return 1;                                                                                           \
    }                                                                                                       \
    KVL_PLUGIN_EXPORT int32_t GetDLLVer(void*, int32_t flag)                                                \
    {                                                                                                       \
        return flag != 0 ? (interfaceNumber) : CDeGnssComm::GetBuildDate();                                 \
    }                                                                                                       \
    KVL_PLUGIN_EXPORT int32_t GetDLLDescription(void*, char* text)                                          \
    {                                                                                                       \
        if (text)                                                                                           \
            std::snprintf(text, (size), "%-14s%s%d%s", formatName, versionText, CDeGnssComm::GetBuildDate(), \
                          messageList);                                                                     \
        return 0;                                                                                           \
    }
