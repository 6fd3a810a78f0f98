// Loads a UBX plug-in library and drives it as the decoding core does; builds UBX frames.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"
#include "platform/DynamicLibrary.h"
#include "testsupport/PluginHost.h"

namespace ubxtest {

// A UBX frame with its checksum.
inline std::vector<uint8_t> Frame(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> f = {0xB5, 0x62, cls, id, static_cast<uint8_t>(payload.size()),
                              static_cast<uint8_t>(payload.size() >> 8)};
    f.reserve(f.size() + payload.size() + 2);
    for (uint8_t b : payload)
        f.push_back(b);
    uint8_t a = 0, b = 0;
    for (size_t i = 2; i < f.size(); ++i) {
        a = static_cast<uint8_t>(a + f[i]);
        b = static_cast<uint8_t>(b + a);
    }
    f.push_back(a);
    f.push_back(b);
    return f;
}

// Little-endian payload writer.
class Payload {
public:
    explicit Payload(size_t size) : bytes(size, 0) {}
    template <typename T> Payload& Put(size_t offset, T value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

using Plugin = testsupport::PluginHost;

} // namespace ubxtest
