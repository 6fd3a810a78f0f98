// Built-in decoder (type 99) and writer of encrypted "@KCEF" frames.
#pragma once

#include <cstdint>

#include "core/CryptionRecords.h"
#include "framework/PluginInterface.h"

class CGenDecCryption {
public:
    static constexpr int32_t kTypeId = 99;
    static constexpr int kHeaderLen = 20;

    CGenDecCryption();
    virtual ~CGenDecCryption() = default;

    // Describes the built-in decoder like an E-type plug-in, with this object as its instance.
    static int FillDescriptor(PluginDescriptor* d, CGenDecCryption* decoder);
    // CRC-32 of the frames: reflected 0xEDB88320, initial 0xFFFFFFFF, no final inversion.
    static uint32_t Crc32(const uint8_t* data, uint32_t count);

    static int32_t GetLen(void* instance, int32_t patternIndex, const uint8_t* header);
    static int32_t Check(void* instance, int32_t patternIndex, const uint8_t* frame, int32_t length,
                         char* subName, int32_t* subId);
    static int32_t FreeFun(void* instance);
    static int32_t DecoderData(uint8_t* frame, int32_t length, int32_t patternIndex, uint8_t* rawBuffer,
                               int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block,
                               const double* leapTable, void* instance);

    int32_t bodyLength = 0;
    int32_t encryptionFlag = 0;
    uint8_t frameCounter = 0;
    CryptionResult result{};
};
