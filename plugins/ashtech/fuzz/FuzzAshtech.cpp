// Fuzz target of the Ashtech decoder: arbitrary bytes are checked as a frame and decoded as they are, and
// cut into MPC and PBN records with a valid checksum and line end (record kind, length and body from the
// input) that go through DecoderData, so the decoders see every content and every length.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PluginFuzzHost.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

namespace {

std::vector<uint8_t> Seal(std::vector<uint8_t> f, bool mpc)
{
    if (mpc) {
        uint8_t x = 0;
        for (size_t k = 11; k < f.size(); ++k)
            x ^= f[k];
        f.push_back(x);
    } else {
        uint16_t sum = 0;
        for (size_t k = 11; k + 1 < f.size(); k += 2)
            sum = static_cast<uint16_t>(sum + ((f[k] << 8) | f[k + 1]));
        f.push_back(static_cast<uint8_t>(sum >> 8));
        f.push_back(static_cast<uint8_t>(sum));
    }
    f.push_back('\r');
    f.push_back('\n');
    return f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PluginFuzzHost host;
    if (size < 1 || !host.desc.instance)
        return 0;
    host.desc.Check(host.desc.instance, 0, data, static_cast<int32_t>(size), nullptr, nullptr);
    std::vector<uint8_t> whole(data, data + size);
    host.Decode(whole, 0, nullptr, nullptr, nullptr);
    host.settings.options.field1 = data[0] * 9;
    std::vector<uint8_t> reset;
    host.Decode(reset, 0, nullptr, nullptr, nullptr);

    uint8_t raw[512];
    size_t i = 1;
    while (i + 2 <= size) {
        // kind byte (bit 0: MPC or PBN; bit 1: full length or the length byte's), length byte, then the body.
        const bool mpc = data[i] & 1;
        const size_t full = mpc ? 94 : 54;
        size_t len = (data[i] & 2) ? full : std::min<size_t>(data[i + 1], full);
        i += 2;
        len = std::min(len, size - i);
        std::vector<uint8_t> f = {'$', 'P', 'A', 'S', 'H', 'R', ','};
        const char* name = mpc ? "MPC," : "PBN,";
        f.insert(f.end(), name, name + 4);
        f.insert(f.end(), data + i, data + i + len);
        i += len;
        f = Seal(std::move(f), mpc);
        const bool whole = len == full;
        if (host.desc.Check(host.desc.instance, 0, f.data(), static_cast<int32_t>(f.size()), nullptr,
                            nullptr) != (whole ? 1 : 0))
            std::abort(); // the builder and the check disagree
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(len % 300);
        const int r = host.Decode(f, 0, (len & 1) ? &capacity : nullptr, raw, &count);
        if (r != 0 && r != 1)
            std::abort();
    }
    return 0;
}
