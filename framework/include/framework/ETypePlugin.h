// What every frame-decoder plug-in does at the start of DecoderData, whatever its format.
#pragma once

#include <cstdint>

#include "core/DecodeRecords.h"
#include "framework/DeGnssComm.h"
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

} // namespace etype
