// Fuzz target of the EF decoder: arbitrary bytes are checked and decoded as a frame of either sync pattern,
// and cut into frames with a good checksum (message id, sync pattern, layout, count byte and scrambling
// chosen by the input, bodies from it) that go through DecoderData, so the decoders see every content and
// every length, plain and restored; password, reset and odd lengths come in between.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "PluginFuzzHost.h"
#include "ef/EfFrame.h"
#include "ef/EfScrambler.h"

namespace {
constexpr char kPassword[] = "fuzz";
constexpr uint16_t kIds[] = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008,
                             1900, 1901, 1902, 1907, 1908, 1909, 1991, 1999};

struct Host : PluginFuzzHost {
    Host()
    {
        settings.options.optionBits = OptLossOfLock | OptClockJumpRepair;
        Password(kPassword, sizeof kPassword - 1);
    }
    void Password(const char* key, int32_t n)
    {
        std::vector<uint8_t> bytes(key, key + n);
        bytes.push_back(0);
        Call(bytes.data(), -1, n);
    }
};

std::vector<uint8_t> Seal(std::vector<uint8_t> f, int pattern, bool scramble, const char* password)
{
    if (scramble) {
        f[ef::OffFlags] = ef::kScrambledFlag;
        ef::Scrambler s;
        s.SetPassword(reinterpret_cast<const uint8_t*>(password),
                      static_cast<int32_t>(std::strlen(password)));
        s.ScrambleFrame(f);
    }
    ef::SetLe(f, ef::OffLength, f.size(), 2);
    ef::SetLe(f, ef::OffChecksum, ef::FrameChecksum(f.data(), f.size()), 2);
    std::memcpy(f.data(), pattern == 1 ? "@KTNJ" : "@KBEF", 5);
    return f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Host host;
    if (size < 1 || !host.desc.instance)
        return 0;
    // The input as it stands, as a frame of either pattern.
    for (int pattern = 0; pattern < 2; ++pattern) {
        host.desc.Check(host.desc.instance, pattern, data, static_cast<int32_t>(size), nullptr, nullptr);
        std::vector<uint8_t> whole(data, data + size);
        if (host.Call(whole.data(), static_cast<int32_t>(whole.size()), pattern) > 1)
            std::abort();
    }
    if (size >= ef::kHeadSize)
        host.desc.GetLen(host.desc.instance, 0, data);

    kvlfuzz::FuzzInput in(data, size);
    uint8_t raw[700];
    while (in.Remaining() > 0) {
        const uint8_t kind = in.BackByte();
        const uint8_t shape = in.BackByte();
        size_t length = in.BackByte() | (size_t{in.BackByte()} << 8);
        length %= 700;
        const uint8_t* body = in.Front(length);
        switch (shape & 7) {
        case 0: host.Call(nullptr, 0, 0); break; // reset
        case 1: host.Call(const_cast<uint8_t*>(body), -2, 0); break;
        default: break;
        }
        std::vector<uint8_t> f(ef::kHeadSize, 0);
        f.insert(f.end(), body, body + length);
        ef::SetLe(f, ef::OffId, kIds[kind & 15], 2);
        ef::SetLe(f, ef::OffTimeOfWeek, 0x12345678u + length, 4);
        ef::SetLe(f, ef::OffWeek, 2300 + (shape >> 4), 2);
        f[ef::OffLayout] = static_cast<uint8_t>(shape >> 6);
        f[ef::OffVersion] = static_cast<uint8_t>(length ? body[0] % 8 : 0);
        const int pattern = (kind >> 4) & 1;
        const bool scramble = (kind >> 5) & 1;
        f = Seal(std::move(f), pattern, scramble, (kind >> 6) == 3 ? "other" : kPassword);
        if (host.desc.Check(host.desc.instance, pattern, f.data(), static_cast<int32_t>(f.size()), nullptr,
                            nullptr) != 1)
            std::abort(); // the builder and the check disagree
        int32_t capacity = sizeof raw, count = static_cast<int32_t>(length % 400);
        const int r = host.Call(f.data(), static_cast<int32_t>(f.size()), pattern,
                                (kind >> 7) ? &capacity : nullptr, raw, &count);
        if (r != 0 && r != 1)
            std::abort();
        if ((shape & 7) == 2 && length > 0)
            host.Password(reinterpret_cast<const char*>(body), static_cast<int32_t>(length % 300));
        if ((shape & 7) == 3)
            host.Password(kPassword, sizeof kPassword - 1);
    }
    return 0;
}
