// Fuzz target of the SBF decoder: arbitrary bytes are checked as a block, and cut into blocks with a valid
// CRC (number and body from the input, length field from the input too, so that it may disagree with the
// bytes handed over) that go through DecoderData, so that every block decoder sees every body.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "DeGnss.h"
#include "PluginFuzzHost.h"
#include "framework/DecodeRecords.h"

namespace {

// The numbers with a decoder, and two that end a call.
constexpr uint16_t kNumbers[] = {4000, 4001, 4002, 4004, 4006, 4007, 4012, 4013, 4014,
                                 4027, 4081, 4095, 5891, 5893, 5902, 5922, 5949};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PluginFuzzHost host;
    if (size < 1)
        return 0;
    host.desc.Check(host.desc.instance, 0, data, static_cast<int32_t>(size), nullptr, nullptr);
    host.settings.options.optionBits = data[0] & 0x07;
    std::vector<uint8_t> reset;
    host.Decode(reset, 0, nullptr, nullptr, nullptr);

    uint8_t raw[2048];
    size_t i = 1;
    while (i + 4 <= size) {
        // Number selector, body length (two bytes, mod 2048), the length field's offset from it, then the
        // body.
        const uint16_t number = data[i] < 0xF0 ? kNumbers[data[i] % std::size(kNumbers)] : data[i] * 29u;
        size_t len = (data[i + 1] | (data[i + 2] << 8)) % 2048;
        const int lengthSkew = static_cast<int8_t>(data[i + 3]) / 32; // mostly 0
        i += 4;
        len = std::min(len, size - i);
        std::vector<uint8_t> f(8, 0);
        f.insert(f.end(), data + i, data + i + len);
        i += len;
        const auto field = static_cast<uint16_t>(f.size() + lengthSkew);
        f[0] = '$';
        f[1] = '@';
        f[4] = static_cast<uint8_t>(number);
        f[5] = static_cast<uint8_t>(number >> 8);
        f[6] = static_cast<uint8_t>(field);
        f[7] = static_cast<uint8_t>(field >> 8);
        const uint16_t crc = DeGnss::Crc16(f.data() + 4, f.size() - 4);
        f[2] = static_cast<uint8_t>(crc);
        f[3] = static_cast<uint8_t>(crc >> 8);
        // Every block with a valid CRC passes, unless its length field is shorter than the header.
        const int checked = host.desc.Check(host.desc.instance, 0, f.data(), static_cast<int32_t>(f.size()),
                                            nullptr, nullptr);
        if (checked != (field >= DeGnss::kHeaderLength ? 1 : 0))
            __builtin_trap();
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(len % 300);
        host.Decode(f, 0, (len & 1) ? &capacity : nullptr, raw, &count);
    }
    return 0;
}
