// Built-in decoder (type 99) and writer of encrypted "@KCEF" frames, with the SM2 key slots.
#pragma once

#include <cstdint>

#include "core/CryptionRecords.h"
#include "core/Sm4.h"
#include "framework/PluginInterface.h"

class CGenDecCryption : public CKavelGnssEncrytion {
public:
    static constexpr int32_t kTypeId = 99;
    static constexpr int kHeaderLen = 20;
    // A frame of the decoding core is at most this long; the writer keeps to it as well.
    static constexpr int kMaxFrame = 8192;
    static constexpr int kCipherOverhead = 84;

    CGenDecCryption();

    // Describes the built-in decoder like an E-type plug-in, with this object as its instance.
    static int FillDescriptor(PluginDescriptor* d, CGenDecCryption* decoder);

    static int32_t GetLen(void* instance, int32_t patternIndex, const uint8_t* header);
    static int32_t Check(void* instance, int32_t patternIndex, const uint8_t* frame, int32_t length,
                         char* subName, int32_t* subId);
    static int32_t FreeFun(void* instance);
    static int32_t DecoderData(uint8_t* frame, int32_t length, int32_t patternIndex, uint8_t* rawBuffer,
                               int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                               const double* leapTable, void* instance);

    // One frame into output (room for 16,384 bytes); count gets its length, 0 when nothing was written.
    // Returns 0, or 1 when the record would not fit a frame of the decoding core.
    int GenCrypTionCmd(int32_t type, void* record, uint8_t* output, uint32_t& count);

    int ResetPairkey(uint8_t* keyPair, int32_t slot);
    int SetPublickey(const uint8_t* key, int32_t slot);
    int SetPrivatekey(const uint8_t* key, int32_t slot);
    int EncipherData(int32_t mode, const uint8_t* message, uint32_t n, uint8_t* output, uint32_t capacity,
                     uint32_t* outputLength);
    int DecipherData(int32_t mode, const uint8_t* cipher, uint32_t cipherLength, uint8_t* output,
                     uint32_t capacity, uint32_t* outputLength);

    int32_t bodyLength = 0;
    int32_t encryptionFlag = 0;
    uint8_t frameCounter = 0;
    BigNum privateKey1{}, privateKey2{};
    SM2Point publicKey1{}, publicKey2{};
    int32_t readCursor = 0;
    uint16_t scratch = 0;
    CryptionResult result{};

private:
    void DecodeMessage(uint8_t* frame, int32_t frameLength, uint16_t id);
};
