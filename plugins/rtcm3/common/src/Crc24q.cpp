/*
 * Computes the 24-bit CRC byte by byte from a 256-entry table built at compile time; the register
 * starts at 0 and is returned as is.
 */
#include "rtcm/Crc24q.h"

#include <array>

namespace rtcm {
namespace {
constexpr uint32_t kPoly = 0x1864CFB;

constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 16;
        for (int b = 0; b < 8; ++b) {
            r <<= 1;
            if (r & 0x1000000)
                r ^= kPoly;
        }
        t[i] = r & 0xFFFFFF;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();
} // namespace

uint32_t Crc24q(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    // The register's top byte is combined with each data byte to pick the table entry.
    for (size_t i = 0; i < size; ++i)
        crc = ((crc << 8) & 0xFFFFFF) ^ kTable[((crc >> 16) ^ data[i]) & 0xFF];
    return crc;
}

} // namespace rtcm
