// Fuzz target of the NovAtel decoder: arbitrary bytes are checked in every frame form, and cut into frames
// with a valid CRC (form, id and body from the input; the length field from the input too, so that it may
// disagree with the bytes handed over) that go through DecoderData, so that every handler sees every body.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "DeGnss.h"
#include "PluginFuzzHost.h"

namespace {
using Host = PluginFuzzHost;

// The ids with a handler.
constexpr uint16_t kIds[] = {6,    7,    8,    37,   41,   42,   43,   47,   48,   71,   72,
                             73,   100,  101,  140,  174,  175,  181,  231,  241,  243,  270,
                             306,  412,  615,  616,  631,  723,  792,  911,  963,  971,  1043,
                             1047, 1122, 1174, 1194, 1335, 1347, 1583, 1590, 1657, 1695, 1696};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    if (size < 1)
        return 0;
    char name[16];
    int32_t code = 0;
    for (int pattern = 0; pattern < 4; ++pattern)
        host.desc.Check(host.desc.instance, pattern, data, static_cast<int32_t>(size),
                        (data[0] & 1) ? name : nullptr, &code);
    host.settings.options.optionBits = data[0] & 0x07;
    std::vector<uint8_t> reset;
    host.Decode(reset, 0, nullptr, nullptr, nullptr);

    uint8_t raw[2048];
    size_t i = 1;
    while (i + 4 <= size) {
        // Selector of form and id, body length (mod 2048), the length field's skew, then the body.
        const int pattern = data[i] >> 6;
        const uint16_t id = (data[i] & 0x3F) < 60 ? kIds[(data[i] & 0x3F) % std::size(kIds)] : data[i] * 37u;
        size_t len = (data[i + 1] | (data[i + 2] << 8)) % 2048;
        const int skew = static_cast<int8_t>(data[i + 3]) / 32; // mostly 0
        i += 4;
        len = std::min(len, size - i);
        std::vector<uint8_t> f;
        if (pattern == DeGnss::PatRtca) {
            f.assign({0x99, 0, 0, 0, 0, 0});
            f.insert(f.end(), data + i, data + i + std::min<size_t>(len, 240));
            f[5] = static_cast<uint8_t>(f.size() + 3 + skew);
            const uint32_t crc = DeGnss::Crc24(f.data(), f.size());
            for (int b = 0; b < 3; ++b)
                f.push_back(static_cast<uint8_t>(crc >> (8 * b)));
        } else {
            const size_t header = pattern == DeGnss::PatNovatelX  ? 8
                                  : pattern == DeGnss::PatUnicore ? 24
                                                                  : 28;
            f.assign(header, 0);
            f.insert(f.end(), data + i, data + i + len);
            f[0] = 0xAA, f[1] = 0x44;
            f[2] = pattern == DeGnss::PatNovatelX ? 0x16 : pattern == DeGnss::PatUnicore ? 0xB5 : 0x12;
            if (pattern == DeGnss::PatNovatel)
                f[3] = 0x1C;
            f[4] = static_cast<uint8_t>(id), f[5] = static_cast<uint8_t>(id >> 8);
            const auto field = static_cast<uint16_t>(len + skew);
            const size_t at = pattern == DeGnss::PatNovatel ? 8 : 6;
            f[at] = static_cast<uint8_t>(field), f[at + 1] = static_cast<uint8_t>(field >> 8);
            const uint32_t crc = DeGnss::Crc32(f.data(), f.size());
            for (int b = 0; b < 4; ++b)
                f.push_back(static_cast<uint8_t>(crc >> (8 * b)));
        }
        i += len;
        if (host.desc.Check(host.desc.instance, pattern, f.data(), static_cast<int32_t>(f.size()), nullptr,
                            nullptr) != 1)
            __builtin_trap();
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(len % 300);
        host.Decode(f, pattern, (len & 1) ? &capacity : nullptr, raw, &count);
    }
    return 0;
}
