/*
 * Builds and reads pieces of EF frames: little-endian stores that append to or patch a byte
 * vector, the byte sums behind the checksum, the head reader and the ephemeris block. One
 * member-pointer table drives the ephemeris block, so the writer and the reader walk the same
 * fields in the same order. A shorter length just stops both of them early.
 */
#include "ef/EfFrame.h"

#include <cstring>

namespace ef {

// Reads each head field at its fixed offset. The five sync bytes are neither read nor checked
// here.
FrameHead ReadFrameHead(ByteReader& r)
{
    FrameHead h;
    h.checksum = r.U16(OffChecksum);
    h.length = r.U16(OffLength);
    h.id = r.U16(OffId);
    h.timeOfWeekMs = r.U32(OffTimeOfWeek);
    h.week = r.U16(OffWeek);
    h.flags = r.U8(OffFlags);
    h.layout = r.U8(OffLayout);
    h.version = r.U8(OffVersion);
    return h;
}

uint16_t Sum16(const uint8_t* bytes, size_t n)
{
    // Adds up in 32 bits and keeps the low 16, so the sum wraps modulo 65536.
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += bytes[i];
    return static_cast<uint16_t>(s);
}

uint16_t FrameChecksum(const uint8_t* frame, size_t length)
{
    // Starts at offset 7, so the checksum field at offsets 5 and 6 is never part of its own sum. A
    // 10-byte frame sums bytes 7, 8 and 9.
    return length > OffLength ? Sum16(frame + OffLength, length - OffLength) : 0;
}

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void SetLe(std::vector<uint8_t>& out, size_t offset, uint64_t value, int bytes)
{
    // Grows the vector with zero bytes when the field reaches past its end, so a value can be
    // stored beyond the current size.
    if (out.size() < offset + static_cast<size_t>(bytes))
        out.resize(offset + static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; ++i)
        out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void PutF32(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutLe(out, bits, 4);
}

void PutF64(std::vector<uint8_t>& out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutLe(out, bits, 8);
}

void PutText(std::vector<uint8_t>& out, const char* text, size_t fieldSize, size_t n)
{
    // Copies characters up to the first zero, at most min(fieldSize, n) of them, then pads to n
    // with zeros. "AB" with n of 4 gives A, B, 0, 0, and a null text gives n zeros.
    const size_t length = text ? strnlen(text, fieldSize < n ? fieldSize : n) : 0;
    out.insert(out.end(), text, text + length);
    out.insert(out.end(), n - length, 0);
}

// ---- ephemeris block ----
namespace {
// The doubles of the record from toe on, in the record's order.
constexpr double GnssEph::*kEphDoubles[] = {
    &GnssEph::toe,    &GnssEph::tocSow,   &GnssEph::weekD,  &GnssEph::af2,  &GnssEph::af1,
    &GnssEph::af0,    &GnssEph::M0,       &GnssEph::deltaN, &GnssEph::e,    &GnssEph::sqrtA,
    &GnssEph::OMEGA0, &GnssEph::OMEGAdot, &GnssEph::i0,     &GnssEph::IDOT, &GnssEph::omega,
    &GnssEph::Cuc,    &GnssEph::Cus,      &GnssEph::Crc,    &GnssEph::Crs,  &GnssEph::Cic,
    &GnssEph::Cis,    &GnssEph::IODC,     &GnssEph::IODE,   &GnssEph::ttm,  &GnssEph::TGD,
    &GnssEph::TGD2,   &GnssEph::accuracy,
};
// 27 doubles of 8 bytes make 216. The two 4-byte Galileo words and the reserved bytes bring the
// block to the 232 that the static_assert pins.
constexpr size_t kDoublesSize = sizeof kEphDoubles / sizeof kEphDoubles[0] * 8;
constexpr size_t kFullBlock = kDoublesSize + 4 + 4 + sizeof(GnssEph::reserved);
static_assert(kFullBlock == 232);
} // namespace

size_t EphBlockSize(int16_t system)
{
    if (system == SysGlonass)
        return 120;
    if (system == SysSbas)
        return 112;
    return kFullBlock;
}

void PutEphBlock(std::vector<uint8_t>& out, const GnssEph& eph, size_t n)
{
    std::vector<uint8_t> block;
    block.reserve(kFullBlock);
    // The full block is always built and then cut to n, so an n above 232 appends only 232 bytes.
    for (auto field : kEphDoubles)
        PutF64(block, eph.*field);
    PutLe(block, static_cast<uint32_t>(eph.galSource), 4);
    PutLe(block, static_cast<uint32_t>(eph.galFlag), 4);
    block.insert(block.end(), std::begin(eph.reserved), std::end(eph.reserved));
    if (n > block.size())
        n = block.size();
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
}

void ReadEphBlock(ByteReader& r, size_t offset, size_t n, GnssEph& eph)
{
    // A field is read only when it fits whole inside n. The first field that does not fit ends the
    // read and leaves it and every later field of eph as they were. The reserved bytes are the one
    // exception, taken a byte at a time up to n.
    if (n > kFullBlock)
        n = kFullBlock;
    size_t at = 0;
    for (auto field : kEphDoubles) {
        if (at + 8 > n)
            return;
        eph.*field = r.F64(offset + at);
        at += 8;
    }
    if (at + 4 > n)
        return;
    eph.galSource = r.I32(offset + at);
    at += 4;
    if (at + 4 > n)
        return;
    eph.galFlag = r.I32(offset + at);
    at += 4;
    for (uint8_t& b : eph.reserved)
        if (at < n)
            b = r.U8(offset + at++);
}

} // namespace ef
