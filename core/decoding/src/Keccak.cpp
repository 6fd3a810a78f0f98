// Keccak-f[1600] sponge and the key derivation built on Keccak-512.
#include "core/Keccak.h"

#include <cstring>

namespace {
// One constant per round, 24 rounds. Each is XORed into lane 0 at the end of its round.
constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808Aull, 0x8000000080008000ull,
    0x000000000000808Bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008Aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000Aull,
    0x000000008000808Bull, 0x800000000000008Bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800Aull, 0x800000008000000Aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull};
// Rotation offsets and lane order of the combined rho and pi steps.
constexpr int kRho[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14, 27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
constexpr int kPi[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};

// n must lie in 1..63. Every kRho entry and theta's shift of 1 do.
uint64_t Rotl(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

void Permute(uint8_t* bytes)
{
    // 200 state bytes are loaded as 25 lanes, least significant byte first.
    uint64_t a[25];
    for (int i = 0; i < 25; ++i) {
        a[i] = 0;
        for (int b = 7; b >= 0; --b)
            a[i] = (a[i] << 8) | bytes[8 * i + b];
    }
    for (uint64_t rc : kRoundConstants) {
        uint64_t c[5];
        // Theta: each column's parity, mixed from the neighbouring columns into every lane.
        for (int x = 0; x < 5; ++x)
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            const uint64_t d = c[(x + 4) % 5] ^ Rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5)
                a[y + x] ^= d;
        }
        // Rho and pi in one chain. Starting from lane 1, each lane moves to the next kPi position,
        // rotated by its kRho offset.
        uint64_t t = a[1];
        for (int i = 0; i < 24; ++i) {
            const uint64_t next = a[kPi[i]];
            a[kPi[i]] = Rotl(t, kRho[i]);
            t = next;
        }
        // Chi works on a copy of each row so every lane uses the pre-step values.
        for (int y = 0; y < 25; y += 5) {
            uint64_t row[5];
            for (int x = 0; x < 5; ++x)
                row[x] = a[y + x];
            for (int x = 0; x < 5; ++x)
                a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        a[0] ^= rc;
    }
    for (int i = 0; i < 25; ++i)
        for (int b = 0; b < 8; ++b)
            bytes[8 * i + b] = static_cast<uint8_t>(a[i] >> (8 * b));
}
} // namespace

void KeccakState::KeccakInit() { KeccakInit(32); }

// Rates are 200 − 2·outputBytes: 32 gives 136, 64 gives 72, 16 gives 168. Requests above 80 bytes
// return 0.
int KeccakState::KeccakInit(uint32_t outputBytes)
{
    if (outputBytes > 80)
        return 0;
    std::memset(state, 0, sizeof state);
    outputLength = outputBytes;
    rate = 200 - 2 * outputBytes;
    position = 0;
    return 1;
}

int KeccakState::KeccakUpdate(const uint8_t* bytes, uint32_t length)
{
    if (outputLength > 80)
        return 0;
    // A block is permuted as soon as it fills, so position always stays below rate and the padding
    // indexes stay in range.
    while (length >= rate - position) {
        const uint32_t take = rate - position;
        for (uint32_t i = 0; i < take; ++i)
            state[position + i] ^= bytes[i];
        Permute(state);
        position = 0;
        bytes += take;
        length -= take;
    }
    for (uint32_t i = 0; i < length; ++i)
        state[position + i] ^= bytes[i];
    position += length;
    return 1;
}

int KeccakState::KeccakFinal(uint8_t* output)
{
    if (outputLength > 80)
        return 0;
    // Keccak padding. When position is rate − 1, both bits land in one byte as 0x81.
    state[position] ^= 0x01;
    state[rate - 1] ^= 0x80;
    Permute(state);
    std::memcpy(output, state, outputLength);
    // Re-initialising lets the same state start a new hash.
    KeccakInit(outputLength);
    return 1;
}

int KeccakState::KeccakHash(const uint8_t* bytes, uint32_t length, uint8_t* output)
{
    return KeccakUpdate(bytes, length) && KeccakFinal(output);
}

// Each 64-byte block is Keccak-512 of z followed by a 4-byte counter, least significant byte
// first, starting at 1. z is absorbed once and the saved state is copied per block. For example, k
// = 100 takes 64 bytes from counter 1 and 36 from counter 2. k = 0 writes nothing.
void KeccakKdf(const uint8_t* z, uint32_t zLength, uint8_t* output, uint32_t k)
{
    KeccakState saved;
    saved.KeccakInit(64);
    saved.KeccakUpdate(z, zLength);
    uint8_t block[64];
    for (uint32_t counter = 1, done = 0; done < k; ++counter) {
        KeccakState s = saved;
        const uint8_t c[4] = {static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8),
                              static_cast<uint8_t>(counter >> 16), static_cast<uint8_t>(counter >> 24)};
        s.KeccakUpdate(c, 4);
        s.KeccakFinal(block);
        const uint32_t take = k - done < 64 ? k - done : 64;
        std::memcpy(output + done, block, take);
        done += take;
    }
}
