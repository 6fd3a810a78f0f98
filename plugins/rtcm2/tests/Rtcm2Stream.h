// Builds RTCM 2 byte streams for the tests: frames of 24-bit data words, each sent with its parity
// (found by trying the 64 parity values against the decoder's check, which the real recordings pin
// down) and five bytes of six bits a word.
#pragma once

#include <cstdint>
#include <vector>

#include "DeGnss.h"

namespace rtcm2test {

class Stream {
public:
    // One 24-bit data word; good = false sends it with a wrong parity.
    void Word(uint32_t data, bool intact = true)
    {
        const uint32_t last = prev_ & 3;
        uint32_t sent = 0;
        for (uint32_t parity = 0; parity < 64; ++parity) {
            const uint32_t d = (last & 1) ? (~data & 0xFFFFFF) : (data & 0xFFFFFF);
            const uint32_t reg = (last << 30) | (d << 6) | parity;
            bool good = false;
            DeGnss::CheckParity(reg, &good);
            if (good) {
                sent = (d << 6) | parity;
                break;
            }
        }
        if (!intact)
            sent ^= 1;
        prev_ = sent;
        for (int shift = 24; shift >= 0; shift -= 6) {
            const uint32_t six = (sent >> shift) & 0x3F;
            uint32_t reversed = 0;
            for (int i = 0; i < 6; ++i)
                if (six & (1u << i))
                    reversed |= 1u << (5 - i);
            bytes.push_back(static_cast<uint8_t>(0x40 | reversed));
        }
    }

    // A frame; n overrides the word count in the header (-1: the data words given).
    void Frame(int type, int station, int zCount, int sequence, const std::vector<uint32_t>& data,
               int n = -1, int health = 0)
    {
        Word((0x66u << 16) | (static_cast<uint32_t>(type) << 10) | static_cast<uint32_t>(station));
        const uint32_t count = n < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(n);
        Word((static_cast<uint32_t>(zCount) << 11) | (static_cast<uint32_t>(sequence & 7) << 8) | (count << 3) |
             static_cast<uint32_t>(health));
        for (uint32_t d : data)
            Word(d);
    }

    std::vector<uint8_t> bytes;

private:
    uint32_t prev_ = 0;
};

// Packs fields (value, width) most significant bit first into 24-bit words, the last one zero-filled.
inline std::vector<uint32_t> Pack(const std::vector<std::pair<int64_t, int>>& fields)
{
    std::vector<uint32_t> words;
    uint32_t cur = 0;
    int used = 0;
    for (const auto& [value, width] : fields)
        for (int i = width - 1; i >= 0; --i) {
            cur = (cur << 1) | static_cast<uint32_t>((static_cast<uint64_t>(value) >> i) & 1);
            if (++used == 24) {
                words.push_back(cur);
                cur = 0;
                used = 0;
            }
        }
    if (used > 0)
        words.push_back(cur << (24 - used));
    return words;
}

} // namespace rtcm2test
