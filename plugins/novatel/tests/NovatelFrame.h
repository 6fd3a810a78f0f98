// NovAtel frames for tests: a little-endian body writer and the long-header (or Unicore) frame around a
// body, with its CRC-32.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace novateltest {

inline uint32_t Crc32(const std::vector<uint8_t>& f)
{
    uint32_t crc = 0;
    for (uint8_t b : f) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Little-endian body writer.
struct Body {
    std::vector<uint8_t> bytes;
    explicit Body(size_t n = 0) : bytes(n, 0) {}
    template <typename T> Body& Put(size_t at, T v)
    {
        if (bytes.size() < at + sizeof v)
            bytes.resize(at + sizeof v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
        return *this;
    }
};

// A long-header (AA 44 12) or Unicore (AA 44 B5) frame with its CRC-32; body offsets as the handlers
// count them (from the body start, which is frame byte 28 in the long form). The long header carries the
// receiver's time status (180: fine steering; 20: time unknown), GPS week and milliseconds.
inline std::vector<uint8_t> Frame(uint16_t id, const Body& body, int16_t week = 1563, int32_t ms = 345600000,
                                  bool unicore = false, uint8_t timeStatus = 180)
{
    const size_t header = unicore ? 24 : 28;
    std::vector<uint8_t> f(header, 0);
    f[0] = 0xAA, f[1] = 0x44, f[2] = unicore ? 0xB5 : 0x12;
    if (!unicore)
        f[3] = 0x1C;
    f[4] = static_cast<uint8_t>(id), f[5] = static_cast<uint8_t>(id >> 8);
    const auto len = static_cast<uint16_t>(body.bytes.size());
    const size_t lenAt = unicore ? 6 : 8;
    f[lenAt] = static_cast<uint8_t>(len), f[lenAt + 1] = static_cast<uint8_t>(len >> 8);
    if (!unicore) {
        f[13] = timeStatus;
        std::memcpy(f.data() + 14, &week, 2);
        std::memcpy(f.data() + 16, &ms, 4);
    }
    f.insert(f.end(), body.bytes.begin(), body.bytes.end());
    const uint32_t crc = Crc32(f);
    for (int i = 0; i < 4; ++i)
        f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return f;
}

} // namespace novateltest
