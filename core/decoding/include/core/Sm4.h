// SM4 block cipher (GB/T 32907) under one master key, and the CRC-32 of the encrypted frames.
#pragma once

#include <cstdint>

#include "core/CryptionRecords.h"
#include "core/Sm2.h"

class CKavelGnssEncrytion : public sm2i {
public:
    CKavelGnssEncrytion();
    virtual ~CKavelGnssEncrytion() = default;

    void SetMasterKey(const uint8_t* key);
    // Whole 16-byte blocks are enciphered; a tail below 16 bytes is copied as it is.
    void Encrypt(const uint8_t* input, int32_t length, uint8_t* output) const;
    void Decrypt(const uint8_t* input, int32_t length, uint8_t* output) const;
    // Reflected 0xEDB88320, initial 0xFFFFFFFF, no final inversion ("123456789" gives 0x340BC6D9).
    uint32_t Crc32(const uint8_t* bytes, int32_t length) const;
    void SealMasterKeyRecord(MasterKeyRecord& record) const;
    bool MasterKeyRecordValid(const MasterKeyRecord& record) const;

protected:
    // Zero until SetMasterKey: a fresh object starts from a defined key.
    uint8_t masterKey[16] = {};
    uint32_t crcTable[256];
    uint32_t CK[32];
    uint8_t Sbox[256];
    uint32_t FK[4];

private:
    void Crypt(const uint8_t* input, int32_t length, uint8_t* output, bool decrypt) const;
    void Block(const uint8_t* in, uint8_t* out, const uint32_t* roundKeys, bool decrypt) const;
    uint32_t Tau(uint32_t a) const;
};
