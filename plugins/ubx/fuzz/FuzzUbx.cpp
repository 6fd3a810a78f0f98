// Fuzz target of the UBX decoder: arbitrary bytes are checked as a frame, and cut into well-formed
// frames (class, id and payload from the input, checksum computed) that go through DecoderData, so the
// message decoders see every payload length and content.
#include <cstdint>
#include <cstring>
#include <vector>

#include "PluginFuzzHost.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PluginFuzzHost host(2100);
    if (size < 1)
        return 0;
    host.desc.Check(host.desc.instance, 0, data, static_cast<int32_t>(size), nullptr, nullptr);
    host.settings.options.optionBits = data[0] & 0x3F;
    std::vector<uint8_t> reset;
    host.Decode(reset, 0, nullptr, nullptr, nullptr);

    uint8_t raw[1024];
    size_t i = 1;
    while (i + 3 <= size) {
        // class selector, id, payload length (mod 512), then the payload itself.
        static const uint8_t classes[] = {0x01, 0x02, 0x0A, 0x0D, 0x05};
        const uint8_t cls = classes[data[i] % sizeof classes];
        const uint8_t id = data[i + 1];
        size_t len = data[i + 2] | ((data[i] & 0x80) ? 256 : 0);
        i += 3;
        len = std::min(len, size - i);
        std::vector<uint8_t> f = {
            0xB5, 0x62, cls, id, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
        f.insert(f.end(), data + i, data + i + len);
        i += len;
        uint8_t a = 0, b = 0;
        for (size_t k = 2; k < f.size(); ++k) {
            a = static_cast<uint8_t>(a + f[k]);
            b = static_cast<uint8_t>(b + a);
        }
        f.push_back(a);
        f.push_back(b);
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(len % 300);
        host.Decode(f, 0, (len & 1) ? &capacity : nullptr, raw, &count);
    }
    return 0;
}
