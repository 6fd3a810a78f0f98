// Fuzz target of the Crescent decoder: arbitrary bytes are checked as a frame, and cut into "$BIN" frames
// with a correct sum and line end (block id, length and data from the input) that go through DecoderData,
// so the block decoders see every data length and content.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "PluginFuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PluginFuzzHost host;
    if (size < 1 || !host.Ready())
        return 0;
    host.Check(std::vector<uint8_t>(data, data + size));
    host.settings.options.optionBits = data[0] & 0x3F;
    for (int8_t& k : host.settings.options.gloFreqNo)
        k = static_cast<int8_t>(data[0]);
    std::vector<uint8_t> reset;
    host.Decode(reset);

    static const uint16_t ids[] = {1, 2, 35, 36, 65, 66, 76, 94, 95, 96, 99, 100, 101, 0, 75, 102};
    uint8_t raw[1024];
    size_t i = 1;
    while (i + 3 <= size) {
        // block selector, data length (two bytes, mod 1024), then the data itself.
        const uint16_t id = ids[data[i] % (sizeof ids / sizeof ids[0])];
        size_t len = (data[i + 1] | (data[i + 2] << 8)) % 1024;
        i += 3;
        len = std::min(len, size - i);
        std::vector<uint8_t> f = {'$', 'B', 'I', 'N', static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                                  static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
        f.insert(f.end(), data + i, data + i + len);
        i += len;
        uint16_t sum = 0;
        for (size_t k = 8; k < f.size(); ++k)
            sum = static_cast<uint16_t>(sum + f[k]);
        f.insert(f.end(), {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), '\r', '\n'});
        if (host.Check(f) != 1)
            __builtin_trap(); // the builder and the check disagree
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(len % 300);
        host.Decode(f, 0, (len & 1) ? &capacity : nullptr, raw, &count);
    }
    return 0;
}
