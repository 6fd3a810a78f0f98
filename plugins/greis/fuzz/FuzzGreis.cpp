// Fuzz target of the GREIS decoder: arbitrary bytes are checked as a frame and read as a length header,
// and cut into messages with a correct checksum and line end (message index, body length and body from
// the input) that go through DecoderData, so every message decoder sees every body length and content
// (the frame check passes those whose length fits the message).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "DeGnss.h"
#include "PluginFuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PluginFuzzHost host;
    if (size < 5 || !host.Ready())
        return 0;
    host.Check(std::vector<uint8_t>(data, data + size));
    host.desc.GetLen(host.desc.instance, 0, data);
    host.settings.options.optionBits = data[0] & 0x3F;
    std::vector<uint8_t> reset;
    host.Decode(reset);

    uint8_t raw[1024];
    size_t i = 1;
    while (i + 3 <= size) {
        // message index (one beyond the table too), body length (mod 512), then the body itself.
        const int32_t index = data[i] % 44;
        size_t len = (data[i + 1] | (data[i + 2] << 8)) % 512;
        i += 3;
        len = std::min(len, size - i);
        const char* id = index < 43 ? host.desc.sync[index] : "zz";
        char head[6];
        std::snprintf(head, sizeof head, "%c%c%03X", id[0], id[1], static_cast<unsigned>(len + 1));
        std::vector<uint8_t> f(head, head + 5);
        f.insert(f.end(), data + i, data + i + len);
        i += len;
        uint8_t cs = 0;
        for (uint8_t b : f)
            cs = static_cast<uint8_t>(((cs << 2) | (cs >> 6)) ^ b);
        f.push_back(static_cast<uint8_t>((cs << 2) | (cs >> 6)));
        f.push_back('\n');
        // A message of a fixed layout with another length, or values cut short, is no message to the check;
        // its decoder still sees it.
        const int whole = DeGnss::BodyFits(f.data(), static_cast<int32_t>(len + 1)) ? 1 : 0;
        if (host.Check(f) != whole ||
            host.desc.GetLen(host.desc.instance, index, f.data()) != static_cast<int32_t>(len + 1))
            __builtin_trap(); // the builder and the plug-in disagree
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(len % 300);
        host.Decode(f, index, (len & 1) ? &capacity : nullptr, raw, &count);
    }
    return 0;
}
