// The host side of a fuzz target whose frame-decoder plug-in is compiled in: the plug-in's own
// JudgementType, the options, status and ephemeris records a core would hand it, and DecoderData called
// as the core calls it.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

extern "C" int32_t JudgementType(PluginDescriptor* d);

struct PluginFuzzHost {
    PluginDescriptor desc{};
    OptionsWithLeapTable settings{};
    DecodeStatus status{};
    GnssEph eph{};

    // defaultWeek: the week given for the file, for decoders that date records by it (0: none).
    explicit PluginFuzzHost(int32_t defaultWeek = 0)
    {
        JudgementType(&desc);
        decoderecords::InitOptions(settings);
        if (defaultWeek)
            settings.options.defaultWeek = defaultWeek;
    }
    bool Ready() const { return desc.instance && desc.DecoderData && desc.Check; }
    int Check(const std::vector<uint8_t>& frame, int32_t pattern = 0)
    {
        return desc.Check(desc.instance, pattern, frame.data(), static_cast<int32_t>(frame.size()), nullptr,
                          nullptr);
    }
    // Length 0 is the reset a core sends after detecting the format.
    int Decode(std::vector<uint8_t>& frame, int32_t pattern = 0, int32_t* capacity = nullptr,
               uint8_t* raw = nullptr, int32_t* count = nullptr)
    {
        return Call(frame.empty() ? nullptr : frame.data(), static_cast<int32_t>(frame.size()), pattern,
                    capacity, raw, count);
    }
    // Any length, for the calls that carry no frame (negative lengths).
    int Call(uint8_t* frame, int32_t length, int32_t pattern = 0, int32_t* capacity = nullptr,
             uint8_t* raw = nullptr, int32_t* count = nullptr)
    {
        DecodeResultBlock block{};
        block.slot[DecodeResultBlock::SlotEph] = &eph;
        block.slot[DecodeResultBlock::SlotStatus] = &status;
        block.slot[DecodeResultBlock::SlotOptions] = &settings.options;
        return desc.DecoderData(frame, length, pattern, raw, capacity, count, &block, settings.leap.dates,
                                desc.instance);
    }
};
