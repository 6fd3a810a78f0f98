// What every frame-decoder plug-in does at the start of DecoderData, whatever its format.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

#define KVL_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace etype {

enum class Begin {
    Decode,     // go on decoding the frame
    ReturnZero, // a password (negative length) or a reset (length 0): return 0
};

// Points the block at the decoder's records, clears the per-call fields, handles the password and
// reset calls and appends the frame to the raw-copy buffer when it fits (else empties the copy).
Begin BeginDecode(CDeGnssComm& d, DecodeResultBlock* block, const uint8_t* frame, int32_t length,
                  uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount);

// Appends bytes to the raw-copy buffer while they fit; false (and the count emptied) when they do not.
bool AppendRaw(uint8_t* rawBuffer, const int32_t* rawCapacity, int32_t* rawCount, const uint8_t* bytes,
               int32_t length);

inline DecodeStatus* StatusOf(DecodeResultBlock* block)
{
    return static_cast<DecodeStatus*>(block->slot[DecodeResultBlock::SlotStatus]);
}
inline DecodeOptions* OptionsOf(DecodeResultBlock* block)
{
    return static_cast<DecodeOptions*>(block->slot[DecodeResultBlock::SlotOptions]);
}
inline GnssEph* EphOf(DecodeResultBlock* block)
{
    return static_cast<GnssEph*>(block->slot[DecodeResultBlock::SlotEph]);
}

// Runs a decoder's work behind an entry point: an exception never crosses into the host. The only ones the
// decoders meet are the standard library's when memory cannot be had (std::bad_alloc, std::length_error of
// a size no allocation takes): the frame is left undecoded, and the status record says why (ErrorNoMemory).
template <typename Fn> int32_t Guarded(DecodeStatus* status, int32_t fallback, Fn&& work) noexcept
{
    try {
        return work();
    } catch (...) {
        if (status) {
            status->resultCode = ResultNothing;
            status->errorKind = ErrorNoMemory;
        }
        return fallback;
    }
}

// A decoder's DecoderData behind its entry point: a frame it could not have the memory for is left
// undecoded (0), and the block's status says why.
template <typename Fn> int32_t GuardedDecode(DecodeResultBlock* block, Fn&& work) noexcept
{
    return Guarded(block ? StatusOf(block) : nullptr, 0, std::forward<Fn>(work));
}

// A new decoder, or none (nullptr) where its memory, or its members', cannot be had.
template <typename T, typename... Args> T* NewOrNone(Args&&... args) noexcept
{
    try {
        return new T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}

} // namespace etype

// FreeFun and JudgementType of a frame-decoder plug-in around its decoder class T, which provides
// `static FillDescriptor(PluginDescriptor*, T*)`. The plug-in defines GetLen, Check and DecoderData
// itself, before this.
#define KVL_ETYPE_FREE_AND_JUDGE(T)                                                                          \
    KVL_PLUGIN_EXPORT int32_t FreeFun(void* instance)                                                        \
    {                                                                                                        \
        delete static_cast<T*>(instance);                                                                    \
        return 1;                                                                                            \
    }                                                                                                        \
    KVL_PLUGIN_EXPORT int32_t JudgementType(PluginDescriptor* d)                                             \
    {                                                                                                        \
        if (!d)                                                                                              \
            return 0;                                                                                        \
        T* instance = etype::NewOrNone<T>(); /* a decoder that cannot have its memory is none */             \
        d->GetLen = &GetLen;                                                                                 \
        d->Check = &Check;                                                                                   \
        d->FreeFun = &FreeFun;                                                                               \
        d->DecoderData = &DecoderData;                                                                       \
        d->module = nullptr;                                                                                 \
        d->instance = instance;                                                                              \
        T::FillDescriptor(d, instance);                                                                      \
        return instance ? 1 : 0; /* no decoder object: the host must not take the plug-in */                 \
    }

// The entry points of a decoder class T whose `Decode(frame, length, rawBuffer, rawCapacity, rawCount,
// block)` needs neither the pattern index nor the leap-second table. The plug-in defines GetLen and Check
// itself, before this.
#define KVL_ETYPE_COMMON_ENTRY_POINTS(T)                                                                     \
    KVL_PLUGIN_EXPORT int32_t DecoderData(uint8_t* frame, int32_t length, int32_t, uint8_t* rawBuffer,       \
                                          int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block, \
                                          const double*, void* instance)                                     \
    {                                                                                                        \
        auto* d = static_cast<T*>(instance);                                                                 \
        return etype::GuardedDecode(block, [&] {                                                             \
            return d ? d->Decode(frame, length, rawBuffer, rawCapacity, rawCount, block) : 0;                \
        });                                                                                                  \
    }                                                                                                        \
    KVL_ETYPE_FREE_AND_JUDGE(T)
