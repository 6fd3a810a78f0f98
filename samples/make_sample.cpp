// make_sample: writes one of the project's own recordings of a simulated sky (see UbxSample.h and
// RtcmSample.h), in the format its file name's extension names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RtcmSample.h"
#include "UbxSample.h"

namespace {
bool EndsWith(const std::string& s, const std::string& end)
{
    // The size test comes first, so the subtraction cannot wrap on a name shorter than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

int Usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s OUTPUT.ubx|OUTPUT.rtcm3 [SECONDS]\n"
                 "Writes a simulated recording of a static receiver, one epoch a second, 300 s by default\n"
                 "(at most 86400):\n"
                 "  .ubx           u-blox frames: GPS and Galileo measurements, GPS ephemerides\n"
                 "  .rtcm3, .rtcm  RTCM 3: MSM7 of GPS, GLONASS, Galileo and BDS, station messages,\n"
                 "                 ephemerides (the date of the first epoch is 2024-06-02 10:00:00 GPS)\n",
                 program);
    // Status 2 marks a usage error, apart from status 1 for a failure to write the file.
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
        return Usage(argv[0]);
    const std::string path = argv[1];
    const bool rtcm = EndsWith(path, ".rtcm3") || EndsWith(path, ".rtcm");
    if (!rtcm && !EndsWith(path, ".ubx"))
        return Usage(argv[0]);
    int epochs = 300;
    if (argc == 3) {
        char* end = nullptr;
        const long seconds = std::strtol(argv[2], &end, 10);
        // An end pointer left at the start means no digits were read, and a nonzero end character
        // means trailing text, so "60s" is rejected; the range check also rejects "0" and "-5".
        if (end == argv[2] || *end != 0 || seconds < 1 || seconds > 86400) {
            std::fprintf(stderr, "SECONDS must be a whole number from 1 to 86400\n");
            return 2;
        }
        epochs = static_cast<int>(seconds);
    }
    std::vector<uint8_t> data;
    if (rtcm) {
        samples::RtcmSampleOptions options;
        // For RTCM the epoch count sits inside the site settings; every other option keeps its
        // default.
        options.site.epochs = epochs;
        data = samples::MakeRtcmSample(options);
    } else {
        samples::UbxSampleOptions options;
        options.epochs = epochs;
        data = samples::MakeUbxSample(options);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return 1;
    }
    // A short write is only noted here, so the file is still closed before anything is reported.
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(path.c_str());
        // A partly written recording is deleted rather than left on disk looking complete.
        std::remove(path.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, %d epochs\n", path.c_str(), data.size(), epochs);
    return 0;
}
