// Cipher exports: the encrypted-frame writer, SM4 under the master key and the SM2 key slots.
#include "DecoderGpsDataApp.h"
#include "core/DeHub.h"

namespace {
// Every export casts the opaque handle to the application object and works on its single cryption
// member, so all calls made with one handle share the same master key and SM2 key slots.
CGenDecCryption* Cryption(void* object) { return &static_cast<CDecoderGpsDataApp*>(object)->cryption; }
} // namespace

// The encrypted command for the record is written straight into the RINEX writer's output buffer
// and its count. A null handle returns 0 and writes nothing.
KVL_EXPORT int GenCrypTionCmd(void* object, int32_t type, void* record, const void*, const void*)
{
    if (!object)
        return 0;
    CGenKvlRinex& out = static_cast<CDecoderGpsDataApp*>(object)->rinex;
    return Cryption(object)->GenCrypTionCmd(type, record, reinterpret_cast<uint8_t*>(out.outputBuffer),
                                            out.outputCount);
}

// Returns 0 in every case, so a caller cannot tell a sealed record from a call skipped for a null
// handle or record.
KVL_EXPORT int GenMKCRC(void* object, MasterKeyRecord* record)
{
    if (object && record)
        Cryption(object)->SealMasterKeyRecord(*record);
    return 0;
}

// The key must be set before SM4_Encrypt or SM4_Decrypt are used. Until then the object enciphers
// under the all-zero default key.
KVL_EXPORT int SM4_SetMK(void* object, const uint8_t* key)
{
    if (object && key)
        Cryption(object)->SetMasterKey(key);
    return 0;
}

// The pointers are checked but the length is not. Whole 16-byte blocks are enciphered and a
// shorter tail is copied unchanged.
KVL_EXPORT int SM4_Encrypt(void* object, const uint8_t* input, int32_t length, uint8_t* output)
{
    if (object && input && output)
        Cryption(object)->Encrypt(input, length, output);
    return 0;
}

KVL_EXPORT int SM4_Decrypt(void* object, const uint8_t* input, int32_t length, uint8_t* output)
{
    if (object && input && output)
        Cryption(object)->Decrypt(input, length, output);
    return 0;
}

// The three slot exports return 1 for a null handle, and otherwise whatever the cryption object
// reports.
KVL_EXPORT int SM2_ResetPairkey(void* object, uint8_t* keyPair, int32_t slot)
{
    return object ? Cryption(object)->ResetPairkey(keyPair, slot) : 1;
}

KVL_EXPORT int SM2_SetPublickey(void* object, const uint8_t* key, int32_t slot)
{
    return object ? Cryption(object)->SetPublickey(key, slot) : 1;
}

KVL_EXPORT int SM2_SetPrivatekey(void* object, const uint8_t* key, int32_t slot)
{
    return object ? Cryption(object)->SetPrivatekey(key, slot) : 1;
}

// With a null handle, the output length is cleared when a pointer is given. The encipher export
// then returns 2; the decipher export returns 7 in the same case.
KVL_EXPORT int SM2_Encipher_Data(void* object, int32_t mode, const uint8_t* message, uint32_t length,
                                 uint8_t* output, uint32_t capacity, uint32_t* outputLength)
{
    if (!object) {
        if (outputLength)
            *outputLength = 0;
        return 2;
    }
    return Cryption(object)->EncipherData(mode, message, length, output, capacity, outputLength);
}

KVL_EXPORT int SM2_Decipher_Data(void* object, int32_t mode, const uint8_t* cipher, uint32_t length,
                                 uint8_t* output, uint32_t capacity, uint32_t* outputLength)
{
    if (!object) {
        if (outputLength)
            *outputLength = 0;
        return 7;
    }
    return Cryption(object)->DecipherData(mode, cipher, length, output, capacity, outputLength);
}
