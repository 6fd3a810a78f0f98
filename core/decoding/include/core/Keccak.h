// Keccak sponge with the original pad10*1 padding (first pad byte 0x01, not the SHA-3 0x06).
#pragma once

#include <cstdint>

struct KeccakState {
    uint8_t state[200];
    uint32_t outputLength; // bytes, at most 80
    uint32_t position;     // next state byte that input is XORed into
    uint32_t rate;         // 200 - 2 * outputLength

    KeccakState() { KeccakInit(); }
    void KeccakInit();
    int KeccakInit(uint32_t outputBytes);
    int KeccakUpdate(const uint8_t* bytes, uint32_t length);
    int KeccakFinal(uint8_t* output);
    int KeccakHash(const uint8_t* bytes, uint32_t length, uint8_t* output);
};

// The first k bytes of Keccak-512(Z || 1) || Keccak-512(Z || 2) || ..., counters 32-bit little-endian.
void KeccakKdf(const uint8_t* z, uint32_t zLength, uint8_t* output, uint32_t k);
