// make_sample: writes the project's own short u-blox recording (see UbxSample.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UbxSample.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT.ubx [SECONDS]\n"
                     "Writes a simulated u-blox recording (GPS and Galileo, 1 Hz, 300 s by default).\n",
                     argv[0]);
        return 2;
    }
    samples::UbxSampleOptions options;
    if (argc == 3) {
        char* end = nullptr;
        const long seconds = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != 0 || seconds < 1 || seconds > 86400) {
            std::fprintf(stderr, "SECONDS must be a whole number from 1 to 86400\n");
            return 2;
        }
        options.epochs = static_cast<int>(seconds);
    }
    const std::vector<uint8_t> data = samples::MakeUbxSample(options);
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %d epochs\n", argv[1], data.size(), options.epochs);
    return 0;
}
