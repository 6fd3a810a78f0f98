// Loads the RTCM 3 plug-in library and drives it as the decoding core does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"
#include "platform/DynamicLibrary.h"
#include "testsupport/PluginHost.h"

namespace rtcmtest {

class Plugin : public testsupport::PluginHost {
public:
    Plugin() : PluginHost(RTCM3_PLUGIN) {}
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
