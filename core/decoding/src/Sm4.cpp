// SM4 in ECB mode over whole blocks, and the table CRC-32 of the encrypted frames.
#include "core/Sm4.h"

#include <cstring>

namespace {
// Rotates left by n. n must lie in 1 to 31, because at 0 the right shift would be by the full 32
// bits.
constexpr uint8_t kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48};

uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
// Reads four bytes as a big-endian word, so bytes 01 02 03 04 give 0x01020304.
uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
// Writes v big-endian, high byte first, the inverse of Be32.
void PutBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
} // namespace

// Fills the per-object tables once: the CRC lookup table, the 32 key-schedule constants, a copy of
// the S-box and the four FK words.
CKavelGnssEncrytion::CKavelGnssEncrytion()
{
    // Entry i is byte i run through eight shift-and-xor steps with the reflected polynomial, so
    // that Crc32 can handle a whole byte with one lookup.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[i] = c;
    }
    // CK[i] packs the bytes (4i+j)*7 mod 256 for j from 0 to 3, high byte first. CK[0] is
    // 0x00070e15 and CK[1] is 0x1c232a31.
    for (uint32_t i = 0; i < 32; ++i) {
        CK[i] = 0;
        for (uint32_t j = 0; j < 4; ++j)
            CK[i] = (CK[i] << 8) | (((4 * i + j) * 7) & 0xFF);
    }
    std::memcpy(Sbox, kSbox, sizeof Sbox);
    const uint32_t fk[4] = {0xa3b1bac6u, 0x56aa3350u, 0x677d9197u, 0xb27022dcu};
    std::memcpy(FK, fk, sizeof FK);
}

// Copies sizeof masterKey bytes, so key must point at that many. Crypt reads the first 16 of them
// as four big-endian words.
void CKavelGnssEncrytion::SetMasterKey(const uint8_t* key) { std::memcpy(masterKey, key, sizeof masterKey); }

// Passes each of the four bytes of a through the S-box on its own and keeps their positions.
uint32_t CKavelGnssEncrytion::Tau(uint32_t a) const
{
    return (static_cast<uint32_t>(Sbox[a >> 24]) << 24) | (static_cast<uint32_t>(Sbox[(a >> 16) & 0xFF]) << 16) |
           (static_cast<uint32_t>(Sbox[(a >> 8) & 0xFF]) << 8) | Sbox[a & 0xFF];
}

// Transforms one 16-byte block. Each of the 32 rounds replaces the oldest word with x0 xor
// L(Tau(x1^x2^x3^rk)), and the four words are written out in reverse order. Decryption runs the
// same rounds with the round keys taken from last to first.
void CKavelGnssEncrytion::Block(const uint8_t* in, uint8_t* out, const uint32_t* rk, bool decrypt) const
{
    uint32_t x[4] = {Be32(in), Be32(in + 4), Be32(in + 8), Be32(in + 12)};
    for (int i = 0; i < 32; ++i) {
        const uint32_t b = Tau(x[1] ^ x[2] ^ x[3] ^ rk[decrypt ? 31 - i : i]);
        const uint32_t t = x[0] ^ b ^ Rotl(b, 2) ^ Rotl(b, 10) ^ Rotl(b, 18) ^ Rotl(b, 24);
        x[0] = x[1];
        x[1] = x[2];
        x[2] = x[3];
        x[3] = t;
    }
    for (int i = 0; i < 4; ++i)
        PutBe32(out + 4 * i, x[3 - i]);
}

void CKavelGnssEncrytion::Crypt(const uint8_t* input, int32_t length, uint8_t* output, bool decrypt) const
{
    if (length <= 0)
        return;
    // Copying first lets output be the same buffer as input, and it leaves any tail shorter than
    // 16 bytes as plain copied bytes. With length 20, bytes 0 to 15 are transformed and bytes 16
    // to 19 are copied unchanged.
    std::memmove(output, input, static_cast<size_t>(length));
    uint32_t k[4], rk[32];
    // Round keys are derived again on every call from masterKey, so SetMasterKey must have run
    // before the first Encrypt or Decrypt.
    for (int i = 0; i < 4; ++i)
        k[i] = Be32(masterKey + 4 * i) ^ FK[i];
    // The key schedule works like the block rounds, but it uses rotations 13 and 23 and uses CK[i]
    // where the block rounds use a round key.
    for (int i = 0; i < 32; ++i) {
        const uint32_t b = Tau(k[1] ^ k[2] ^ k[3] ^ CK[i]);
        rk[i] = k[0] ^ b ^ Rotl(b, 13) ^ Rotl(b, 23);
        k[0] = k[1];
        k[1] = k[2];
        k[2] = k[3];
        k[3] = rk[i];
    }
    for (int32_t off = 0; off + 16 <= length; off += 16)
        Block(output + off, output + off, rk, decrypt);
    // Clears the derived round keys on the stack before returning.
    std::memset(rk, 0, sizeof rk);
}

void CKavelGnssEncrytion::Encrypt(const uint8_t* input, int32_t length, uint8_t* output) const
{
    Crypt(input, length, output, false);
}

void CKavelGnssEncrytion::Decrypt(const uint8_t* input, int32_t length, uint8_t* output) const
{
    Crypt(input, length, output, true);
}

// Starts from all ones and folds each byte in through crcTable, low bit first, then returns the
// register as it stands. A length of 0 or less gives 0xFFFFFFFF.
uint32_t CKavelGnssEncrytion::Crc32(const uint8_t* bytes, int32_t length) const
{
    uint32_t crc = 0xFFFFFFFFu;
    for (int32_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ crcTable[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

// Stores the CRC of bytes 0 to 31 little-endian in bytes 32 to 35, so a CRC of 0x11223344 is
// written as 44 33 22 11.
void CKavelGnssEncrytion::SealMasterKeyRecord(MasterKeyRecord& record) const
{
    const uint32_t crc = Crc32(record.bytes, 32);
    for (int i = 0; i < 4; ++i)
        record.bytes[32 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Recomputes the CRC of bytes 0 to 31 and accepts the record only when all four stored bytes match
// the layout that SealMasterKeyRecord writes.
bool CKavelGnssEncrytion::MasterKeyRecordValid(const MasterKeyRecord& record) const
{
    const uint32_t crc = Crc32(record.bytes, 32);
    for (int i = 0; i < 4; ++i)
        if (record.bytes[32 + i] != static_cast<uint8_t>(crc >> (8 * i)))
            return false;
    return true;
}
