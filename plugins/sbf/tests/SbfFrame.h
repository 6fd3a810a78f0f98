// Builds SBF blocks for the decoder tests: fields put at their block offsets, then the header with the
// block's length and CRC.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sbftest {

inline uint16_t Crc16(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

class Block {
public:
    // A block of the given length (header included), every body byte 0.
    Block(int number, size_t length, int revision = 0) : bytes_(length, 0)
    {
        Put<uint16_t>(4, static_cast<uint16_t>(number | (revision << 13)));
        Put<uint16_t>(6, static_cast<uint16_t>(length));
    }

    template <typename T> Block& Put(size_t offset, T value)
    {
        if (bytes_.size() < offset + sizeof value)
            bytes_.resize(offset + sizeof value, 0);
        std::memcpy(bytes_.data() + offset, &value, sizeof value); // the tests run on little-endian hosts
        return *this;
    }
    Block& Text(size_t offset, const std::string& text)
    {
        for (size_t i = 0; i < text.size(); ++i)
            Put<uint8_t>(offset + i, static_cast<uint8_t>(text[i]));
        return *this;
    }
    // Time of week in ms at 8 and the week at 12, as every time-tagged block has them.
    Block& Time(uint32_t towMs, uint16_t week) { return Put<uint32_t>(8, towMs).Put<uint16_t>(12, week); }

    // The finished block: sync, CRC over bytes 4 to the end.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> b = bytes_;
        b[0] = '$';
        b[1] = '@';
        const uint16_t crc = Crc16(b.data() + 4, b.size() - 4);
        b[2] = static_cast<uint8_t>(crc);
        b[3] = static_cast<uint8_t>(crc >> 8);
        return b;
    }

private:
    std::vector<uint8_t> bytes_;
};

// One first-level measurement of block 4027 and its further signals, in the receiver's raw units.
struct Type2 {
    uint8_t type = 0;
    uint8_t lock = 0;
    uint8_t cn0 = 0;
    int8_t codeHigh = 0;    // 3 bits
    int8_t dopplerHigh = 0; // 5 bits
    int8_t carrierHigh = 0;
    uint16_t codeLow = 0;
    uint16_t carrierLow = 0;
    uint16_t dopplerLow = 0;
};
struct Type1 {
    uint8_t type = 0;
    uint8_t svid = 1;
    uint8_t codeHigh = 0;
    uint32_t codeLow = 0;
    int32_t doppler = 0;
    uint16_t carrierLow = 0;
    int8_t carrierHigh = 0;
    uint8_t cn0 = 0;
    uint16_t lock = 0;
    uint8_t info = 8 << 3; // frequency number 0
    std::vector<Type2> further;
};

inline Block MeasEpoch(uint32_t towMs, uint16_t week, const std::vector<Type1>& sats)
{
    size_t length = 20;
    for (const Type1& s : sats)
        length += 20 + 12 * s.further.size();
    Block b(4027, length, 1);
    b.Time(towMs, week)
        .Put<uint8_t>(14, static_cast<uint8_t>(sats.size()))
        .Put<uint8_t>(15, 20)
        .Put<uint8_t>(16, 12);
    size_t o = 20;
    for (const Type1& s : sats) {
        b.Put<uint8_t>(o + 1, s.type).Put<uint8_t>(o + 2, s.svid).Put<uint8_t>(o + 3, s.codeHigh);
        b.Put<uint32_t>(o + 4, s.codeLow).Put<int32_t>(o + 8, s.doppler).Put<uint16_t>(o + 12, s.carrierLow);
        b.Put<int8_t>(o + 14, s.carrierHigh).Put<uint8_t>(o + 15, s.cn0).Put<uint16_t>(o + 16, s.lock);
        b.Put<uint8_t>(o + 18, s.info).Put<uint8_t>(o + 19, static_cast<uint8_t>(s.further.size()));
        o += 20;
        for (const Type2& t : s.further) {
            const auto offsets = static_cast<uint8_t>((t.codeHigh & 0x07) | ((t.dopplerHigh & 0x1F) << 3));
            b.Put<uint8_t>(o, t.type).Put<uint8_t>(o + 1, t.lock).Put<uint8_t>(o + 2, t.cn0);
            b.Put<uint8_t>(o + 3, offsets).Put<int8_t>(o + 4, t.carrierHigh).Put<uint16_t>(o + 6, t.codeLow);
            b.Put<uint16_t>(o + 8, t.carrierLow).Put<uint16_t>(o + 10, t.dopplerLow);
            o += 12;
        }
    }
    return b;
}

} // namespace sbftest
