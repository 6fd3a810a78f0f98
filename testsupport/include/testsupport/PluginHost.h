// Loads a frame-decoder plug-in library and drives it as the decoding core does, for plug-in tests.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"
#include "platform/DynamicLibrary.h"

namespace testsupport {

// One value of a decoded epoch: satellite, signal code and kind; NAN when the epoch has none.
inline double ObsOf(const ObsEpoch& e, int32_t sat, int32_t code, int32_t kind)
{
    const auto s = e.sats.find(sat);
    if (s == e.sats.end())
        return NAN;
    const auto c = s->second.obs.find(code);
    if (c == s->second.obs.end())
        return NAN;
    const auto k = c->second.find(kind);
    return k == c->second.end() ? NAN : k->second;
}

class PluginHost {
public:
    explicit PluginHost(const std::string& path)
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
    ~PluginHost()
    {
        if (desc.FreeFun)
            desc.FreeFun(desc.instance);
        platform::FreeLibraryHandle(module_);
    }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    bool Loaded() const { return module_ && desc.instance; }

    // One frame; the block points at the host's ephemeris, status and options as the core's does.
    int Decode(std::vector<uint8_t> frame, int32_t* rawCapacity = nullptr, uint8_t* raw = nullptr,
               int32_t* rawCount = nullptr)
    {
        block = DecodeResultBlock{};
        block.slot[DecodeResultBlock::SlotEph] = &eph;
        block.slot[DecodeResultBlock::SlotStatus] = &status;
        block.slot[DecodeResultBlock::SlotOptions] = &settings.options;
        status.resultCode = 0;
        status.messageCode = -1;
        return desc.DecoderData(frame.data(), static_cast<int32_t>(frame.size()), 0, raw, rawCapacity, rawCount,
                                &block, settings.leap.dates, desc.instance);
    }
    int Check(const std::vector<uint8_t>& frame, char* name = nullptr, int32_t* code = nullptr)
    {
        return desc.Check(desc.instance, 0, frame.data(), static_cast<int32_t>(frame.size()), name, code);
    }
    ObsEpoch& Epoch() { return *static_cast<ObsEpoch*>(block.slot[DecodeResultBlock::SlotEpoch]); }
    GnssNav& Nav() { return *static_cast<GnssNav*>(block.slot[DecodeResultBlock::SlotNav]); }
    RtcmMsgRecord& Msg() { return *static_cast<RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]); }

    PluginDescriptor desc{};
    OptionsWithLeapTable settings{};
    DecodeStatus status{};
    GnssEph eph{};
    DecodeResultBlock block{};

private:
    void* module_ = nullptr;
};

} // namespace testsupport
