// UBX frames built as u-blox receivers send them, for the plug-in's tests and the reading library's.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace ubxtest {

// A UBX frame with its checksum.
inline std::vector<uint8_t> Frame(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> f = {
        0xB5, 0x62, cls, id, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    f.reserve(f.size() + payload.size() + 2);
    for (uint8_t b : payload)
        f.push_back(b);
    uint8_t a = 0, b = 0;
    for (size_t i = 2; i < f.size(); ++i) {
        a = static_cast<uint8_t>(a + f[i]);
        b = static_cast<uint8_t>(b + a);
    }
    f.push_back(a);
    f.push_back(b);
    return f;
}

// Little-endian payload writer.
class Payload {
public:
    explicit Payload(size_t size) : bytes(size, 0) {}
    template <typename T> Payload& Put(size_t offset, T value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// The UBX frames of a byte stream without those of one message; other bytes are kept as they are.
inline std::vector<uint8_t> WithoutMessage(const std::vector<uint8_t>& in, uint8_t cls, uint8_t id)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < in.size();) {
        const size_t size = i + 6 <= in.size() ? (in[i + 4] | in[i + 5] << 8) + 8u : 0;
        if (in[i] == 0xB5 && i + 1 < in.size() && in[i + 1] == 0x62 && size && i + size <= in.size()) {
            uint8_t a = 0, b = 0;
            for (size_t k = i + 2; k + 2 < i + size; ++k)
                b = static_cast<uint8_t>(b + (a = static_cast<uint8_t>(a + in[k])));
            if (a == in[i + size - 2] && b == in[i + size - 1]) {
                if (in[i + 2] != cls || in[i + 3] != id)
                    out.insert(out.end(), in.begin() + static_cast<long>(i),
                               in.begin() + static_cast<long>(i + size));
                i += size;
                continue;
            }
        }
        out.push_back(in[i++]);
    }
    return out;
}

// The words of one navigation page, fields set by bit position over words of bitsPerWord bits (most
// significant first), each word right-aligned in 32 bits as RXM-SFRBX carries it.
class PageWords {
public:
    PageWords(size_t words, int bitsPerWord) : w(words, 0), bits_(bitsPerWord) {}
    PageWords& Put(int pos, int len, uint64_t value)
    {
        for (int i = 0; i < len; ++i)
            if ((value >> (len - 1 - i)) & 1)
                w[static_cast<size_t>((pos + i) / bits_)] |= 1u << (bits_ - 1 - (pos + i) % bits_);
        return *this;
    }
    uint32_t Bit(int pos) const
    {
        return (w[static_cast<size_t>(pos / bits_)] >> (bits_ - 1 - pos % bits_)) & 1u;
    }
    // CRC-24Q (polynomial 0x1864CFB, register from 0) of the bit ranges {first bit, count} in turn, written
    // at bit `at`: the check of CNAV, I/NAV, F/NAV, E6 and B-CNAV pages.
    PageWords& PutCrc24q(std::initializer_list<std::pair<int, int>> ranges, int at)
    {
        uint32_t crc = 0;
        for (const auto& [from, count] : ranges)
            for (int k = from; k < from + count; ++k) {
                const bool top = ((crc >> 23) ^ Bit(k)) & 1u;
                crc = (crc << 1) & 0xFFFFFF;
                if (top)
                    crc ^= 0x864CFB;
            }
        return Put(at, 24, crc);
    }
    std::vector<uint32_t> w;

private:
    int bits_;
};

// An I/NAV page of eight words as sent: the even half (from bit 0) and the odd half (from bit 128), each
// behind its even/odd and page-type bits, the CRC-24Q over the even half's first 114 bits and the odd half's
// first 82 right behind them. `data` places bit k of the 128-bit word (word type first) in the halves. An
// alert page has its page-type bits set (and a layout of its own, which nothing here reads).
class INavPage {
public:
    explicit INavPage(bool alert = false)
    {
        p.Put(128, 1, 1);
        if (alert)
            p.Put(1, 1, 1).Put(129, 1, 1);
    }
    INavPage& Put(int k, int len, uint64_t v)
    {
        for (int i = 0; i < len; ++i) {
            const int bit = k + i;
            p.Put(bit < 112 ? 2 + bit : 130 + bit - 112, 1, (v >> (len - 1 - i)) & 1);
        }
        return *this;
    }
    const PageWords& Sealed()
    {
        p.PutCrc24q({{0, 114}, {128, 82}}, 128 + 82);
        return p;
    }

private:
    PageWords p{8, 32};
};

// A field of a page: first bit, length, value.
struct Field {
    int pos;
    int len;
    uint64_t value;
};

// Pages of the signals that carry other messages than LNAV, I/NAV, D1/D2 and the GLONASS strings, each in
// its own layout with its own CRC-24Q, packed from the first word's top bit on as RXM-SFRBX carries the
// CNAV messages of a real recording's L2C pages.
inline PageWords WithFields(size_t words, std::initializer_list<Field> fields)
{
    PageWords p(words, 32);
    for (const Field& f : fields)
        p.Put(f.pos, f.len, f.value);
    return p;
}

// GPS and QZSS CNAV (L2C, L5): 300 bits in ten words: preamble 0x8B, PRN, message type, the TOW count of
// the next message's start (6 s), alert flag, 238 bits of data, the CRC over the 276 before it.
inline PageWords CnavMessage(uint8_t prn, uint32_t type, uint32_t tow, std::initializer_list<Field> data = {})
{
    PageWords p = WithFields(10, data);
    p.Put(0, 8, 0x8B).Put(8, 6, prn).Put(14, 6, type).Put(20, 17, (tow / 6 + 1) % 100800);
    return p.PutCrc24q({{0, 276}}, 276);
}

// Galileo F/NAV (E5a-I): 244 bits in eight words: page type, 208 bits of data, the CRC over the 214 before
// it, six tail bits.
inline PageWords FnavPage(uint32_t type, std::initializer_list<Field> data)
{
    PageWords p = WithFields(8, data);
    p.Put(0, 6, type);
    return p.PutCrc24q({{0, 214}}, 214);
}

// Galileo E6-B C/NAV page: 492 bits in sixteen words: 14 reserved bits, the HAS page (24-bit header: status,
// reserved, message type, message id, message size, page id; 424 bits of message), the CRC over the 462
// before it, six tail bits.
inline PageWords E6bPage(uint32_t messageId, uint32_t pageId, std::initializer_list<Field> body = {})
{
    PageWords p = WithFields(16, body);
    p.Put(14, 2, 1).Put(18, 2, 1).Put(20, 5, messageId).Put(25, 5, 1).Put(30, 8, pageId);
    return p.PutCrc24q({{0, 462}}, 462);
}

// BDS B-CNAV2 (B2a): 288 bits in nine words: preamble 0xE24DE8, PRN, message type, seconds of week (3 s),
// 210 bits of data, the CRC over the 240 from PRN on.
inline PageWords Bcnav2Frame(uint8_t prn, uint32_t type, uint32_t sow, std::initializer_list<Field> data = {})
{
    PageWords p = WithFields(9, data);
    p.Put(0, 24, 0xE24DE8).Put(24, 6, prn).Put(30, 6, type).Put(36, 18, sow / 3);
    return p.PutCrc24q({{24, 240}}, 264);
}

// sigId: the signal the page came on (0: each system's first, L1 C/A, E1, B1I D1, L1 OF).
inline std::vector<uint8_t> SfrbxFrame(uint8_t gnss, uint8_t sv, uint8_t chn, const PageWords& page,
                                       uint8_t sigId = 0)
{
    Payload p(8 + 4 * page.w.size());
    p.Put<uint8_t>(0, gnss).Put<uint8_t>(1, sv).Put<uint8_t>(2, sigId);
    p.Put<uint8_t>(4, static_cast<uint8_t>(page.w.size()));
    p.Put<uint8_t>(5, chn).Put<uint8_t>(6, 2);
    for (size_t i = 0; i < page.w.size(); ++i)
        p.Put<uint32_t>(8 + 4 * i, page.w[i]);
    return Frame(0x02, 0x13, p.bytes);
}

// RXM-SFRBX frames as another signal of their satellite sends the same pages: the signal byte set, the
// checksum made anew.
inline std::vector<std::vector<uint8_t>> OnSignal(std::vector<std::vector<uint8_t>> frames, uint8_t sigId)
{
    for (auto& f : frames) {
        std::vector<uint8_t> payload(f.begin() + 6, f.end() - 2);
        payload[2] = sigId;
        f = Frame(0x02, 0x13, payload);
    }
    return frames;
}

// An ephemeris' pages: the fields that date it (week, transmission time, toc = toe) and its issue of data;
// the orbit and clock fields stay 0 and the parity bits too (the decoder does not check them).
struct PageSet {
    int32_t week; // GPS week of the transmission
    uint32_t tow; // its GPS time of week, s (a multiple of 6)
    uint32_t toe; // s of week, a multiple of 240 (a whole count in each system's unit)
    uint32_t iod = 45;
};

// GPS (or QZSS, gnss 5) LNAV subframes 1 to 3: ten 30-bit words from the TLM word on.
inline std::vector<std::vector<uint8_t>> GpsSubframes(uint8_t sv, uint8_t chn, const PageSet& s,
                                                      uint8_t gnss = 0)
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t sf = 1; sf <= 3; ++sf) {
        PageWords p(10, 30);
        p.Put(0, 8, 0x8B);
        p.Put(30, 17, (s.tow + 6 * sf) / 6).Put(49, 3, sf); // HOW: TOW count of the next subframe, its id
        if (sf == 1)
            p.Put(60, 10, static_cast<uint32_t>(s.week) % 1024).Put(210, 8, s.iod).Put(218, 16, s.toe / 16);
        else if (sf == 2)
            p.Put(60, 8, s.iod).Put(270, 16, s.toe / 16);
        else
            p.Put(270, 8, s.iod);
        frames.push_back(SfrbxFrame(gnss, sv, chn, p));
    }
    return frames;
}

// RXM-EPH, the receiver's own ephemeris: the hand-over word and the data bits of words 3 to 10 of the
// subframes.
inline std::vector<uint8_t> ReceiverEphemeris(uint8_t sv, const std::vector<std::vector<uint8_t>>& subframes)
{
    auto word = [&](size_t sf, size_t w) {
        uint32_t v;
        std::memcpy(&v, subframes[sf].data() + 6 + 8 + 4 * w, 4);
        return (v >> 6) & 0xFFFFFF;
    };
    Payload p(104);
    p.Put<uint32_t>(0, sv).Put<uint32_t>(4, word(0, 1));
    for (size_t sf = 0; sf < 3; ++sf)
        for (size_t w = 2; w < 10; ++w)
            p.Put<uint32_t>(8 + 32 * sf + 4 * (w - 2), word(sf, w));
    return Frame(0x02, 0x31, p.bytes);
}

// Galileo I/NAV word types 1 to 5, each an even and an odd page half of four words; week and time of week
// in word type 5. alert: the same words sent with the page-type bits of alert pages, the CRC holding.
inline std::vector<std::vector<uint8_t>> GalileoWords(uint8_t sv, uint8_t chn, const PageSet& s,
                                                      uint8_t sigId = 1, bool alert = false)
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t type = 1; type <= 5; ++type) {
        INavPage p(alert);
        p.Put(0, 6, type);
        if (type <= 4)
            p.Put(6, 10, s.iod);
        if (type == 1)
            p.Put(16, 14, s.toe / 60);
        if (type == 4)
            p.Put(54, 14, s.toe / 60);
        if (type == 5) {
            p.Put(73, 12, static_cast<uint32_t>(s.week - 1024));
            p.Put(85, 20, s.tow);
        }
        frames.push_back(SfrbxFrame(2, sv, chn, p.Sealed(), sigId));
    }
    return frames;
}

// BDS D1 subframes 1 to 3 (a satellite outside the GEO set): ten 30-bit words; week and seconds of week in
// BDS time.
inline std::vector<std::vector<uint8_t>> BdsSubframes(uint8_t sv, uint8_t chn, const PageSet& s)
{
    constexpr uint32_t kBdsBehindGps = 14;
    constexpr int32_t kBdsWeekZero = 1356;
    std::vector<std::vector<uint8_t>> frames;
    const uint32_t toe = s.toe / 8;
    for (uint32_t sf = 1; sf <= 3; ++sf) {
        PageWords p(10, 30);
        const uint32_t sow = s.tow - kBdsBehindGps + 6 * (sf - 1);
        p.Put(0, 11, 0x712).Put(15, 3, sf).Put(18, 8, sow >> 12).Put(30, 12, sow & 0xFFF);
        if (sf == 1)
            p.Put(60, 13, static_cast<uint32_t>(s.week - kBdsWeekZero))
                .Put(73, 9, toe >> 8)
                .Put(90, 8, toe & 0xFF);
        else if (sf == 2)
            p.Put(290, 2, toe >> 15);
        else
            p.Put(42, 10, (toe >> 5) & 0x3FF).Put(60, 5, toe & 0x1F);
        frames.push_back(SfrbxFrame(3, sv, chn, p));
    }
    return frames;
}

} // namespace ubxtest
