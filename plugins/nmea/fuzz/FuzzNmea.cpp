// libFuzzer target of the NMEA plug-in: the input's lines as sentences through DeNema0183, as the core
// hands them over (at most 250 bytes, the line end removed, cut at the '*'), with the checks a host
// relies on after each.
//
// Input: byte 0 bit 0 is the GSV mode; the rest are lines separated by '\n'.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeNmea0183.h"

extern "C" int32_t GetFunPointer(void** instance);
extern "C" int32_t FreeFunPointer(void* instance);
extern "C" int32_t DeNema0183(void* instance, char* sentence, NmeaResult** result, RtcmMsgRecord* target,
                              int32_t gsvMode);

namespace {
constexpr size_t kMaxSentence = 250;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

template <size_t N> void Ended(const char (&text)[N], const char* what)
{
    if (!std::memchr(text, 0, N))
        Fail(what);
}

void Check(const NmeaResultFull& r, const RtcmMsgRecord& target)
{
    Ended(r.gga.station, "GGA station");
    Ended(r.pst.station, "PST station");
    Ended(r.bsi.station, "BSI station");
    Ended(target.text.text, "1029 text");
    Ended(target.transform.helmert.source, "1021 source");
    Ended(target.transform.helmert.target, "1021 target");
    if (r.gsv.sats.size() > 256)
        Fail("satellites in view");
    if (r.gsa.prns.size() > 12 || r.gsa.count < 0 || r.gsa.count > 12)
        Fail("GSA list");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int32_t gsvMode = data[0] & 1;
    void* instance = nullptr;
    if (GetFunPointer(&instance) != 1 || !instance)
        Fail("GetFunPointer");
    RtcmMsgRecord target{};
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, std::min(end - at, kMaxSentence));
        at = end + 1;
        line = line.substr(0, line.find('*'));
        line = line.substr(0, line.find('\0'));
        if (line.empty() || line[0] != '$')
            continue;
        NmeaResult* result = nullptr;
        const int r = DeNema0183(instance, line.data(), &result, &target, gsvMode);
        if (r != 0 && r != 1)
            Fail("result");
        if (!result)
            Fail("result pointer");
        Check(*static_cast<NmeaResultFull*>(result), target);
    }
    FreeFunPointer(instance);
    return 0;
}
