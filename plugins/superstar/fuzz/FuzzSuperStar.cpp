// Fuzz target of the SuperStar II decoder: arbitrary bytes are checked as a frame, and cut into frames
// with a valid checksum (id and data from the input; the length byte from the input too, so that it may
// disagree with the bytes handed over) that go through DecoderData.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "DeGnss.h"
#include "PluginFuzzHost.h"

namespace {
using Host = PluginFuzzHost;

constexpr uint8_t kIds[] = {21, 22, 23, 20};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    if (size < 2)
        return 0;
    host.desc.Check(host.desc.instance, 0, data, static_cast<int32_t>(size), nullptr, nullptr);
    host.settings.options.optionBits = data[0] & 0x07;
    host.settings.options.defaultWeek = (data[1] & 1) ? 1479 + data[1] : 0;
    std::vector<uint8_t> reset;
    host.Decode(reset, 0, nullptr, nullptr, nullptr);

    uint8_t raw[1024];
    size_t i = 2;
    while (i + 3 <= size) {
        const uint8_t id = kIds[data[i] % std::size(kIds)];
        size_t len = std::min<size_t>(data[i + 1], size - i - 3);
        const int skew = static_cast<int8_t>(data[i + 2]) / 32; // mostly 0
        i += 3;
        std::vector<uint8_t> f = {0x01, id, static_cast<uint8_t>(255 - id), static_cast<uint8_t>(len + skew)};
        f.insert(f.end(), data + i, data + i + len);
        i += len;
        uint32_t sum = 0;
        for (uint8_t b : f)
            sum += b;
        f.push_back(static_cast<uint8_t>(sum));
        f.push_back(static_cast<uint8_t>(sum >> 8));
        if (host.desc.Check(host.desc.instance, 0, f.data(), static_cast<int32_t>(f.size()), nullptr,
                            nullptr) != 1)
            __builtin_trap();
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(len % 300);
        host.Decode(f, 0, (len & 1) ? &capacity : nullptr, raw, &count);
    }
    return 0;
}
