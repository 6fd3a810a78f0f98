// Fuzz target of the Trimble decoder: arbitrary bytes are checked as a frame, and cut into well-formed
// frames (packet type from a list of the decoded ones, data from the input, checksum computed) that go
// through DecoderData, so that pages, records and counts see every length and content.
#include <cstdint>
#include <cstring>
#include <vector>

#include "PluginFuzzHost.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PluginFuzzHost host(1800);
    if (size < 1)
        return 0;
    char name[16];
    int32_t sub = 0;
    host.desc.Check(host.desc.instance, 0, data, static_cast<int32_t>(size), name, &sub);
    host.settings.options.optionBits = data[0] & 0x07;
    std::vector<uint8_t> reset;
    host.Decode(reset, 0, nullptr, nullptr, nullptr);

    static const uint8_t types[] = {0x07, 0x40, 0x41, 0x4B, 0x55, 0x57, 0x64,
                                    0x93, 0x94, 0x98, 0x99, 0xAD, 0xF1};
    uint8_t raw[1024];
    size_t i = 1;
    while (i + 2 <= size) {
        // type selector, data length, then the data itself.
        const uint8_t type = types[data[i] % sizeof types];
        size_t len = data[i + 1];
        i += 2;
        len = std::min(len, size - i);
        std::vector<uint8_t> f = {0x02, 0x28, type, static_cast<uint8_t>(len)};
        f.insert(f.end(), data + i, data + i + len);
        i += len;
        uint8_t sum = 0;
        for (size_t k = 1; k < f.size(); ++k)
            sum = static_cast<uint8_t>(sum + f[k]);
        f.push_back(sum);
        f.push_back(0x03);
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(len % 300);
        host.Decode(f, 0, (len & 1) ? &capacity : nullptr, raw, &count);
    }
    return 0;
}
