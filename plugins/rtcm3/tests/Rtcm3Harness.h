// Loads the RTCM 3 plug-in library and drives it as the decoding core does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/DecodeRecords.h"
#include "framework/DeGnssComm.h"
#include "framework/PluginInterface.h"
#include "platform/DynamicLibrary.h"

namespace rtcmtest {

class Plugin {
public:
    Plugin()
    {
        module_ = platform::LoadLibraryPath(RTCM3_PLUGIN);
        if (!module_)
            return;
        auto judge = platform::BindSymbol<JudgementTypeFn>(module_, "JudgementType");
        std::memset(&desc, 0, sizeof desc);
        if (judge)
            judge(&desc);
        decoderecords::InitOptions(settings);
        decoderecords::InitStatus(status);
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

    int Decode(std::vector<uint8_t> frame)
    {
        block = DecodeResultBlock{};
        block.slot[DecodeResultBlock::SlotEph] = &eph;
        block.slot[DecodeResultBlock::SlotStatus] = &status;
        block.slot[DecodeResultBlock::SlotOptions] = &settings.options;
        status.resultCode = 0;
        status.messageCode = -1;
        return desc.DecoderData(frame.data(), static_cast<int32_t>(frame.size()), 0, nullptr, nullptr,
                                nullptr, &block, settings.leap.dates, desc.instance);
    }
    int Check(const std::vector<uint8_t>& frame, char* name = nullptr, int32_t* code = nullptr)
    {
        return desc.Check(desc.instance, 0, frame.data(), static_cast<int32_t>(frame.size()), name, code);
    }
    RtcmMsgRecord& Msg() { return *static_cast<RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]); }

    PluginDescriptor desc{};
    OptionsWithLeapTable settings{};
    DecodeStatus status{};
    GnssEph eph{};
    DecodeResultBlock block{};

private:
    void* module_ = nullptr;
};

// A folder that holds only the RTCM 3 plug-in, for a core that is to find no other.
class RtcmOnlyFolder {
public:
    RtcmOnlyFolder()
    {
        char tmpl[] = "/tmp/kvl-rtcm3-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        const std::string link = dir_ + "/X32PE08DeRtcmThreeR.so";
        if (symlink(RTCM3_PLUGIN, link.c_str()) != 0)
            dir_.clear();
    }
    ~RtcmOnlyFolder()
    {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    // The base path a core takes its folder from.
    std::string BasePath() const { return dir_.empty() ? std::string() : dir_ + "/core"; }

private:
    std::string dir_;
};

} // namespace rtcmtest
