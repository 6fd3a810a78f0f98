// The CRC-24Q of RTCM 3 frames (polynomial 0x1864CFB, register starting at 0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtcm {

uint32_t Crc24q(const uint8_t* data, size_t size);

} // namespace rtcm
