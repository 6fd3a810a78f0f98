// The output generator of a core object: the buffer and byte count every output operation writes.
#pragma once

#include <cstdint>

class CGenKvlRinex {
public:
    static constexpr int kOutputSize = 16384;

    CGenKvlRinex() = default;
    virtual ~CGenKvlRinex() = default;

    char outputBuffer[kOutputSize] = {};
    int32_t outputCount = 0;
};
