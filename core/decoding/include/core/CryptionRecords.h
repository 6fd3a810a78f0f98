// Records of the encrypted "@KCEF" frames handed to a host (block slot 18).
#pragma once

#include <cstdint>

struct CryptionResult {
    static constexpr int kAreaSize = 16384;
    uint32_t messageType; // 1001, 1004, 1005, 1007; 0 otherwise
    int32_t status;       // 1 set up, 0 payload verified, 3 payload too long or checksum wrong
    uint8_t* data;        // points to area
    uint8_t area[kAreaSize];
};
