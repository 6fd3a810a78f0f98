/*
 * Reversibly mixes frame bodies under a password, a block of two big-endian 32-bit halves at a
 * time. SetPassword must run first: it derives the round keys that both block functions read.
 * ScrambleFrame writes a 16-bit body sum with PutLe, then scrambles each whole block after the
 * head. RestoreFrame undoes those blocks and checks the sum against the frame's last two bytes,
 * low byte first.
 */
#include "ef/EfScrambler.h"

#include <cstring>

#include "ef/EfFrame.h"

namespace ef {
namespace {
// Where each 4-bit group of a round's value goes: group i (0 = most significant) moves to kSpread[i].
constexpr int kSpread[8] = {5, 2, 7, 0, 3, 6, 1, 4};

// The inverse swaps source and target, so it undoes the forward move. Forward, 0xA0000000 becomes
// 0x00000A00, because group 0 goes to group 5.
uint32_t Rearrange(uint32_t v, bool inverse)
{
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i) {
        const int from = inverse ? kSpread[i] : i;
        const int to = inverse ? i : kSpread[i];
        const uint32_t nibble = (v >> (28 - 4 * from)) & 0xF;
        out |= nibble << (28 - 4 * to);
    }
    return out;
}

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void StoreBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
} // namespace

int Scrambler::SetPassword(const uint8_t* bytes, int32_t length)
{
    if (!bytes || length < 0)
        length = 0;
    if (length > kMaxPassword)
        length = kMaxPassword;
    if (length > 0)
        std::memcpy(password_, bytes, static_cast<size_t>(length));
    length_ = length;
    // MakeRoundKeys takes remainders by the length, so it is skipped for an empty password.
    if (length_ != 0)
        MakeRoundKeys(password_, length_);
    return 0;
}

int Scrambler::MakeRoundKeys(const uint8_t* password, int32_t n)
{
    for (int r = 0; r < kRounds; ++r)
        for (int k = 0; k < 4; ++k)
            roundKeys_[r][k] = password[((k - r) % n + n) % n];
    return 1;
}

int Scrambler::ScrambleBlock(const uint8_t* in, uint8_t* out) const
{
    uint32_t h0 = Be32(in), h1 = Be32(in + 4);
    for (int r = 0; r < kRounds; ++r) {
        const uint32_t t = Be32(roundKeys_[r]) ^ h1 ^ h0;
        h0 = h1;
        h1 = Rearrange(t, false);
    }
    StoreBe32(out, h0);
    StoreBe32(out + 4, h1);
    return 0;
}

int Scrambler::UnscrambleBlock(const uint8_t* in, uint8_t* out) const
{
    uint32_t h0 = Be32(in), h1 = Be32(in + 4);
    for (int r = kRounds - 1; r >= 0; --r) {
        const uint32_t oldH1 = h0;
        const uint32_t t = Rearrange(h1, true);
        // h0 holds the previous h1, so undoing the rearrangement and both XORs gives back the
        // previous h0.
        h0 = t ^ Be32(roundKeys_[r]) ^ oldH1;
        h1 = oldH1;
    }
    StoreBe32(out, h0);
    StoreBe32(out + 4, h1);
    return 0;
}

int Scrambler::ScrambleFrame(std::vector<uint8_t>& frame) const
{
    const size_t bodyEnd = frame.size();
    const uint16_t sum = bodyEnd > kHeadSize ? Sum16(frame.data() + kHeadSize, bodyEnd - kHeadSize) : 0;
    PutLe(frame, sum, 2);
    for (size_t p = kHeadSize; p + kBlock <= frame.size(); p += kBlock)
        ScrambleBlock(frame.data() + p, frame.data() + p);
    return 1;
}

bool Scrambler::RestoreFrame(uint8_t* frame, size_t length) const
{
    if (!frame || length < kHeadSize + 2)
        return false;
    for (size_t p = kHeadSize; p + kBlock <= length; p += kBlock)
        UnscrambleBlock(frame + p, frame + p);
    const uint16_t stored = static_cast<uint16_t>(frame[length - 2] | (frame[length - 1] << 8));
    return Sum16(frame + kHeadSize, length - 2 - kHeadSize) == stored;
}

} // namespace ef
