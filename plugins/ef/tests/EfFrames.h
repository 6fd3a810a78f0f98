// A builder of EF frames for the plug-in's tests, written from the frame layout, and a host that drives
// the plug-in library with the sync pattern of each frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ef/EfFrame.h"
#include "ef/EfScrambler.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"
#include "testsupport/PluginHost.h"

namespace eftest {

struct Head {
    uint16_t id = 0;
    uint32_t towMs = 0;
    uint16_t week = 0;
    uint8_t layout = 3;
    uint8_t count = 0;
    int pattern = 0;      // 1: "@KTNJ"
    std::string password; // scrambles the body when not empty
};

// The whole frame: head, body, (scrambled) body sum, length, checksum and sync word.
inline std::vector<uint8_t> Frame(const Head& h, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> f(ef::kHeadSize + body.size(), 0);
    std::copy(body.begin(), body.end(), f.begin() + ef::kHeadSize);
    ef::SetLe(f, ef::OffId, h.id, 2);
    ef::SetLe(f, ef::OffTimeOfWeek, h.towMs, 4);
    ef::SetLe(f, ef::OffWeek, h.week, 2);
    f[ef::OffLayout] = h.layout;
    f[ef::OffVersion] = h.count;
    if (!h.password.empty()) {
        f[ef::OffFlags] = ef::kScrambledFlag;
        ef::Scrambler s;
        s.SetPassword(reinterpret_cast<const uint8_t*>(h.password.data()),
                      static_cast<int32_t>(h.password.size()));
        s.ScrambleFrame(f);
    }
    ef::SetLe(f, ef::OffLength, f.size(), 2);
    ef::SetLe(f, ef::OffChecksum, ef::FrameChecksum(f.data(), f.size()), 2);
    std::memcpy(f.data(), h.pattern == 1 ? "@KTNJ" : "@KBEF", 5);
    return f;
}

inline std::vector<uint8_t> Frame(uint16_t id, const std::vector<uint8_t>& body)
{
    Head h;
    h.id = id;
    return Frame(h, body);
}

// Little-endian body writer.
struct Body {
    std::vector<uint8_t> b;
    Body& U8(uint64_t v) { return Put(v, 1); }
    Body& U16(uint64_t v) { return Put(v, 2); }
    Body& U32(uint64_t v) { return Put(v, 4); }
    Body& F32(float v)
    {
        ef::PutF32(b, v);
        return *this;
    }
    Body& F64(double v)
    {
        ef::PutF64(b, v);
        return *this;
    }
    Body& Text(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Body& Zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Body& Put(uint64_t v, int n)
    {
        ef::PutLe(b, v, n);
        return *this;
    }
    // Sets a field at an offset of the frame (the body starts at 20).
    Body& At(size_t frameOffset, uint64_t v, int n)
    {
        ef::SetLe(b, frameOffset - ef::kHeadSize, v, n);
        return *this;
    }
};

// Drives the plug-in through its entry points as the core does: the reset first, then one call per frame
// with the frame's sync pattern.
class Host {
public:
    explicit Host(JudgementTypeFn judge)
    {
        judge(&desc);
        decoderecords::InitOptions(settings);
        decoderecords::InitStatus(status);
        if (desc.DecoderData)
            Call(nullptr, 0, 0);
    }
    ~Host()
    {
        if (desc.FreeFun)
            desc.FreeFun(desc.instance);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool Loaded() const { return desc.instance != nullptr; }

    int Decode(std::vector<uint8_t> frame)
    {
        const int pattern = frame.size() >= 5 && std::memcmp(frame.data(), "@KTNJ", 5) == 0 ? 1 : 0;
        last = frame;
        return Call(last.data(), static_cast<int32_t>(last.size()), pattern);
    }
    int Password(const std::string& key, int32_t count = -1)
    {
        std::vector<uint8_t> bytes(key.begin(), key.end());
        bytes.push_back(0);
        return Call(bytes.data(), -1, count < 0 ? static_cast<int32_t>(key.size()) : count);
    }
    int Call(uint8_t* frame, int32_t length, int32_t pattern)
    {
        block = DecodeResultBlock{};
        block.slot[DecodeResultBlock::SlotEph] = &eph;
        block.slot[DecodeResultBlock::SlotStatus] = &status;
        block.slot[DecodeResultBlock::SlotOptions] = &settings.options;
        status.resultCode = -7;
        status.decoderFlag = 9;
        return desc.DecoderData(frame, length, pattern, nullptr, nullptr, nullptr, &block,
                                settings.leap.dates, desc.instance);
    }
    ObsEpoch& Epoch() { return *static_cast<ObsEpoch*>(block.slot[DecodeResultBlock::SlotEpoch]); }
    GnssNav& Nav() { return *static_cast<GnssNav*>(block.slot[DecodeResultBlock::SlotNav]); }
    ExtRecord& Ext() { return *static_cast<ExtRecord*>(block.slot[DecodeResultBlock::SlotExt]); }
    // The observation of a satellite, signal and kind; NaN when absent.
    double Obs(int32_t sat, int32_t code, int32_t kind)
    {
        return testsupport::ObsOf(Epoch(), sat, code, kind);
    }

    PluginDescriptor desc{};
    OptionsWithLeapTable settings{};
    DecodeStatus status{};
    GnssEph eph{};
    DecodeResultBlock block{};
    std::vector<uint8_t> last;
};

} // namespace eftest
