/*
 * Helpers that a decoder plug-in calls on entry. BeginDecode points the result block's slots at
 * the decoder's records and clears the nav flags and status. It then appends the frame to the
 * caller's raw buffer through AppendRaw, but a zero length resets the station and both epochs
 * instead.
 */
#include "framework/ETypePlugin.h"

#include <cstring>

namespace etype {

bool AppendRaw(uint8_t* rawBuffer, const int32_t* rawCapacity, int32_t* rawCount, const uint8_t* bytes,
               int32_t length)
{
    if (!rawCapacity || !rawCount || !rawBuffer || length < 0)
        return false;
    // The sum is taken in 64 bits so a large length cannot wrap. On overflow the count drops to 0,
    // which discards what the buffer held.
    if (*rawCount < 0 || static_cast<int64_t>(*rawCount) + length > *rawCapacity) {
        *rawCount = 0;
        return false;
    }
    std::memcpy(rawBuffer + *rawCount, bytes, static_cast<size_t>(length));
    *rawCount += length;
    return true;
}

Begin BeginDecode(CDeGnssComm& d, DecodeResultBlock* block, const uint8_t* frame, int32_t length,
                  uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount)
{
    if (!block)
        return Begin::ReturnZero;
    block->slot[DecodeResultBlock::SlotEpoch] = &d.epoch;
    block->slot[DecodeResultBlock::SlotNav] = &d.nav;
    block->slot[DecodeResultBlock::SlotMsg] = &d.msg;
    block->slot[DecodeResultBlock::SlotAux] = &d.aux64;
    block->slot[DecodeResultBlock::SlotExt] = &d.ext;
    for (int i = 9; i <= 18; ++i)
        block->slot[i] = nullptr;
    d.nav.flags = 0;
    d.nav.time.week = 0;
    d.nav.time.secondsOfWeek = 0;
    if (DecodeStatus* status = StatusOf(block))
        status->decoderFlag = 0;
    if (length < 0)
        return Begin::ReturnZero;
    if (length == 0) {
        d.ClearStation();
        d.ResetEpochs();
        return Begin::ReturnZero;
    }
    if (rawCapacity)
        AppendRaw(rawBuffer, rawCapacity, rawCount, frame, length);
    return Begin::Decode;
}

} // namespace etype
