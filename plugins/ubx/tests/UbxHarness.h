// Loads a UBX plug-in library and drives it as the decoding core does; builds UBX frames.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DecodeRecords.h"
#include "framework/DeGnssComm.h"
#include "framework/PluginInterface.h"
#include "platform/DynamicLibrary.h"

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

class Plugin {
public:
    explicit Plugin(const std::string& path)
    {
        module_ = platform::LoadLibraryPath(path);
        if (!module_)
            return;
        auto judge = platform::BindSymbol<JudgementTypeFn>(module_, "JudgementType");
        std::memset(&desc, 0, sizeof desc);
        if (judge)
            judge(&desc);
        decoderecords::InitOptions(settings);
        decoderecords::InitStatus(status);
        std::memset(&eph, 0, sizeof eph);
        if (desc.DecoderData)
            Decode({}); // the reset the host sends after detection
    }
    ~Plugin()
    {
        if (desc.FreeFun)
            desc.FreeFun(desc.instance);
        platform::FreeLibraryHandle(module_);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool Loaded() const { return module_ && desc.instance; }

    int Decode(std::vector<uint8_t> frame, int32_t* rawCapacity = nullptr, uint8_t* raw = nullptr,
               int32_t* rawCount = nullptr)
    {
        block = DecodeResultBlock{};
        block.slot[DecodeResultBlock::SlotEph] = &eph;
        block.slot[DecodeResultBlock::SlotStatus] = &status;
        block.slot[DecodeResultBlock::SlotOptions] = &settings.options;
        status.resultCode = 0;
        return desc.DecoderData(frame.data(), static_cast<int32_t>(frame.size()), 0, raw, rawCapacity,
                                rawCount, &block, settings.leap.dates, desc.instance);
    }
    ObsEpoch& Epoch() { return *static_cast<ObsEpoch*>(block.slot[0]); }
    GnssNav& Nav() { return *static_cast<GnssNav*>(block.slot[2]); }

    PluginDescriptor desc{};
    OptionsWithLeapTable settings{};
    DecodeStatus status{};
    GnssEph eph{};
    DecodeResultBlock block{};

private:
    void* module_ = nullptr;
};

} // namespace ubxtest
