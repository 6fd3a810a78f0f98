// Records of the encrypted "@KCEF" frames handed to a host (block slot 18) and of the cipher exports.
#pragma once

#include <cstddef>
#include <cstdint>

struct CryptionResult {
    static constexpr int kAreaSize = 16384;
    uint32_t messageType; // 1001, 1004, 1005, 1007; 0 otherwise
    int32_t status;       // 1 set up, 0 payload verified, 3 payload too long or checksum wrong
    uint8_t* data;        // points to area
    uint8_t area[kAreaSize];
};

// Message 1001: the writer's input and, after a 1001 frame, the result area.
struct CryptionMessage {
    uint32_t identifier;
    uint32_t length; // payload bytes n
    uint8_t payload[CryptionResult::kAreaSize - 8];
};

// Message 1004: the writer's input and, after a 1004 frame, the result area.
struct CryptionKeyMessage {
    uint8_t sourceFlag; // writer: 0 sends public key 1, other values the key bytes below
    uint8_t key[64];    // x then y, 32 bytes each, least significant byte first
    int8_t idLength;    // 0 to 32
    uint8_t id[32];
    uint32_t dataLength;
    uint8_t data[CryptionResult::kAreaSize - 104];
};
static_assert(offsetof(CryptionKeyMessage, dataLength) == 100 && sizeof(CryptionKeyMessage) == 16384);
static_assert(sizeof(CryptionMessage) == 16384);

// Key material sealed with its CRC-32 (bytes 32-35, little-endian) by GenMKCRC.
struct MasterKeyRecord {
    uint8_t bytes[36];
};
