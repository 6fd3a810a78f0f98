// A core object made for the observation-writer tests, reached only through the core's exports, and
// small builders of signal-key maps and epochs.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/DeHub.h"

namespace obstest {

using KeyMap = std::map<int32_t, std::set<int32_t>>;

// Version codes with all four observation types on.
constexpr int32_t kAllTypes = 0xF << 16;
// GenObs' system argument with every system on and no corrections.
constexpr int32_t kAllSystems = 0xFE;

inline std::string NewTempDir()
{
    char pattern[] = "/tmp/kvl-obs-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A core object whose base folder is an empty temporary folder: no plug-ins, no data files.
class Core {
public:
    // withPlugins: the core's own folder, where it finds the built plug-ins; else an empty temporary
    // folder, with a "leap.sec" of that text when one is given.
    explicit Core(bool withPlugins = false, const std::string& leapFile = "")
    {
        if (!withPlugins)
            dir_ = NewTempDir();
        if (!leapFile.empty())
            std::ofstream(dir_ + "/leap.sec") << leapFile;
        const std::string base = dir_ + "/core";
        EXPECT_EQ(GetGpsDataPointer(&object, withPlugins ? nullptr : base.c_str(), nullptr, nullptr, &buffer,
                                    &count),
                  1);
        const GnssTime clock{2024, 3, 5, 7, 8, 9.75, 0, 0, 0};
        SetOutputClock(object, &clock);
    }
    ~Core()
    {
        FreeDataPointer(object);
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    std::string Text() const { return std::string(GetOutputPointer(object), static_cast<size_t>(*count)); }
    int Build() const { return GetDLLVer(object, 0); }

    void* object = nullptr;
    char* buffer = nullptr;
    int32_t* count = nullptr;

private:
    std::string dir_;
};

// Header arguments with plain defaults; a test changes what it is about.
struct HeaderArgs {
    int32_t code = 22 | kAllTypes;
    KeyMap keys;
    std::string markerName = "MARK";
    std::string markerNumber = "NUM";
    std::string runBy = "RUNNER";
    std::string receiverNumber = "RN";
    std::string receiverType = "RT";
    std::string receiverVersion = "RV";
    std::string antennaNumber = "AN";
    std::string antennaType = "AT";
    double position[3] = {0, 0, 0};
    double delta[3] = {0, 0, 0};
    double interval = 0;
    GnssTime first{};
    GnssTime last{};
    std::vector<std::string> comments;
    bool nullComments = true;
    int32_t timeSystem = 1;
    const GnssTime* fileDate = nullptr;
    int32_t arp = 0;
};

inline std::string Header(Core& core, const HeaderArgs& a)
{
    std::vector<const char*> comments;
    for (const auto& c : a.comments)
        comments.push_back(c.c_str());
    comments.push_back(nullptr);
    EXPECT_EQ(GenObsHeader(core.object, a.code, &a.keys, a.markerName.c_str(), a.markerNumber.c_str(),
                           a.runBy.c_str(), a.receiverNumber.c_str(), a.receiverType.c_str(),
                           a.receiverVersion.c_str(), a.antennaNumber.c_str(), a.antennaType.c_str(),
                           a.position[0], a.position[1], a.position[2], a.delta[0], a.delta[1], a.delta[2],
                           a.interval, a.first, a.last,
                           a.nullComments && a.comments.empty() ? nullptr : comments.data(), a.timeSystem,
                           a.fileDate, a.arp),
              1);
    return core.Text();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The header lines that carry a label.
inline std::vector<std::string> LinesLabelled(const std::string& text, const std::string& label)
{
    std::vector<std::string> out;
    for (const auto& line : Lines(text))
        if (line.size() >= 60 && line.compare(60, label.size(), label) == 0)
            out.push_back(line);
    return out;
}

inline GnssTime Time(int y, int mo, int d, int h, int mi, double s, int week = 0, double sow = 0)
{
    return GnssTime{y, mo, d, h, mi, s, 0, week, sow};
}

// Epoch builder: Sat(n).Add(code, kind, value)...
class EpochBuilder {
public:
    explicit EpochBuilder(GnssTime t = Time(2023, 9, 19, 11, 44, 40.992, 2280, 215080.992), double clock = 0)
    {
        epoch.time = t;
        epoch.clockOffset = clock;
    }
    EpochBuilder& Sat(int32_t number)
    {
        current_ = &epoch.sats[number];
        current_->sat = number;
        return *this;
    }
    EpochBuilder& Add(int16_t code, int16_t kind, double value)
    {
        current_->values.push_back({code, kind, value});
        return *this;
    }
    GnssEpoch40 epoch;

private:
    SatEntry* current_ = nullptr;
};

inline std::string Records(Core& core, int32_t code, const KeyMap& keys, const GnssEpoch40& epoch,
                           int32_t systems = kAllSystems)
{
    EXPECT_EQ(GenObs(core.object, code, &keys, &epoch, systems), 1);
    return core.Text();
}

struct Decoded {
    std::vector<GnssEpoch40> epochs;
    KeyMap keys; // every signal of the recording: the header's map
};

// Feeds the recording to a core object that finds the u-blox plug-in beside itself.
inline Decoded DecodeThroughCore(const std::vector<uint8_t>& data)
{
    void* core = nullptr;
    DecodeStatus* status = nullptr;
    EXPECT_EQ(GetGpsDataPointer(&core, nullptr, &status, nullptr, nullptr, nullptr), 1);
    Decoded out;
    DecodeResultBlock block{};
    for (size_t fed = 0; fed < data.size();) {
        const size_t n = std::min<size_t>(4096, data.size() - fed);
        AppendData(core, data.data() + fed, static_cast<int32_t>(n));
        fed += n;
        while (DeGnssData(core, nullptr, nullptr, &block) != 0)
            if (status->resultCode == ResultEpoch) {
                const auto* e = static_cast<const GnssEpoch40*>(block.slot[DecodeResultBlock::SlotEpoch40]);
                out.epochs.push_back(*e);
                for (const auto& [key, kinds] : e->signalKeys)
                    out.keys[key].insert(kinds.begin(), kinds.end());
            }
    }
    FreeDataPointer(core);
    return out;
}

// Our file of one version: header and every epoch, as a host writes it.
inline std::string WriteRinex(const Decoded& d, int32_t version)
{
    Core core;
    const int32_t code = version | kAllTypes;
    HeaderArgs a;
    a.code = code;
    a.keys = d.keys;
    a.first = d.epochs.front().time;
    a.last = d.epochs.back().time;
    std::string text = Header(core, a);
    for (const GnssEpoch40& e : d.epochs)
        text += Records(core, code, d.keys, e);
    return text;
}

} // namespace obstest
