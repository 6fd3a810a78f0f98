// Decoders of the coordinate-transformation messages 1021 to 1027 and the text message 1029. They are
// shared by every plug-in that meets these messages, so they work on a bit reader that the caller has
// positioned after the 12-bit message number. Each clears only the block of its own message.
#pragma once

#include <cstdint>

#include "framework/RtcmRecord.h"
#include "rtcm/BitReader.h"

namespace rtcm {

// 1021 (Helmert) and 1022 (Molodenski-Badekas, with the rotation point).
void DecodeHelmert(BitReader& bits, RtcmTransform& t, int32_t number);
void DecodeGrid1023(BitReader& bits, RtcmTransform& t);
void DecodeGrid1024(BitReader& bits, RtcmTransform& t);
void DecodeProjection1025(BitReader& bits, RtcmTransform& t);
void DecodeProjection1026(BitReader& bits, RtcmTransform& t);
void DecodeProjection1027(BitReader& bits, RtcmTransform& t);
// Dispatch of 1021 to 1027; false for any other number.
bool DecodeTransform(BitReader& bits, RtcmTransform& t, int32_t number);
void DecodeText(BitReader& bits, RtcmText& text);

} // namespace rtcm
