// Throughput of the RINEX observation writer: a large set of multi-system epochs written as RINEX 3.04
// (and 2.11) through the core's exports; bytes processed are the bytes of RINEX text produced.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/DeHub.h"

namespace {

using KeyMap = std::map<int32_t, std::set<int32_t>>;

// Satellites are numbered firstSat to firstSat + count - 1. The signal key of each code is keyBase
// + code.
struct System {
    int32_t firstSat, count, keyBase;
    std::vector<int16_t> codes;
};

// GPS L1/L2/L5, GLONASS G1/G2, Galileo E1/E5b/E5a, BDS B1I/B2I/B3I: a modern receiver's full sky.
const System kSystems[] = {
    {1, 12, 1000, {0, 18, 41}},
    {38, 9, 2000, {0, 10}},
    {1025, 10, 5000, {0, 11, 41}},
    {257, 14, 4000, {0, 10, 20}},
};

struct EpochSet {
    std::vector<GnssEpoch40> epochs;
    KeyMap keys;
};

// A fixed seed and a linear congruential step make every run produce the same epochs. noise takes
// the top 24 bits of the seed over 2^24, giving a value in [0, 1).
EpochSet MakeEpochs(int count)
{
    EpochSet set;
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1 << 24);
    };
    for (int i = 0; i < count; ++i) {
        GnssEpoch40 e;
        // The seconds of week advance by one per epoch from 215080.
        const double sow = 215080.0 + i;
        e.time = GnssTime{
            2023, 9, 19 + i / 86400, (11 + i / 3600) % 24, (44 + i / 60) % 60, double(i % 60), 0, 2280, sow};
        // The clock offset ranges from 0 to about 29,979 m (1e-4 times 299,792,458).
        e.clockOffset = 1e-4 * 299792458.0 * noise();
        for (const System& s : kSystems)
            for (int n = 0; n < s.count; ++n) {
                SatEntry& sat = e.sats[s.firstSat + n];
                sat.sat = s.firstSat + n;
                for (int16_t code : s.codes) {
                    // Each code gets four values, kinds 0 to 3. Every (key, kind) pair goes into
                    // keys, so the header lists each type the epochs carry. Per epoch that is 36 +
                    // 18 + 30 + 42 = 126 signals, or 504 values.
                    const double range = 2.0e7 + 5.0e6 * noise();
                    sat.values.push_back({code, 0, range});
                    sat.values.push_back({code, 1, range / 0.19 + noise()});
                    sat.values.push_back({code, 2, -4000.0 + 8000.0 * noise()});
                    sat.values.push_back({code, 3, 30.0 + 20.0 * noise()});
                    for (int16_t kind = 0; kind < 4; ++kind)
                        set.keys[s.keyBase + code].insert(kind);
                }
            }
        set.epochs.push_back(std::move(e));
    }
    return set;
}

class Writer {
public:
    Writer()
    {
        char pattern[] = "/tmp/kvl-bench-XXXXXX";
        dir_ = mkdtemp(pattern) ? pattern : "/tmp";
        const std::string base = dir_ + "/core";
        // Only the object and the output count are requested; the other outputs are passed as
        // null.
        GetGpsDataPointer(&object, base.c_str(), nullptr, nullptr, nullptr, &count);
    }
    ~Writer()
    {
        FreeDataPointer(object);
        std::filesystem::remove_all(dir_);
    }
    void* object = nullptr;
    int32_t* count = nullptr;

private:
    std::string dir_;
};

void WriteEpochs(benchmark::State& state, int32_t version)
{
    // Static, so the 2000 epochs are built once for both benchmarks and stay outside the timed
    // loop.
    static const EpochSet set = MakeEpochs(2000);
    Writer writer;
    // The low byte selects the version (22 for 3.04, 12 for 2.11). Bits 16 to 19 select C, L, D
    // and S.
    const int32_t code = version | (0xF << 16);
    // RINEX 2 records carry the types of the last header.
    const GnssTime none{};
    // The header is written once, before timing starts, so the loop measures epoch records only.
    GenObsHeader(writer.object, code, &set.keys, "", "", "", "", "", "", "", "", 0, 0, 0, 0, 0, 0, 0, none,
                 none, nullptr, 1, nullptr, 0);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const GnssEpoch40& e : set.epochs) {
            // 0xFE turns on bits 1 to 7, all seven systems. Bit 0 stays clear, so the clock is
            // written and no correction kinds are added.
            GenObs(writer.object, code, &set.keys, &e, 0xFE);
            benchmark::DoNotOptimize(GetOutputPointer(writer.object));
            // The count gives this epoch's length in bytes. The sum over every iteration becomes
            // the bytes-processed figure.
            bytes += *writer.count;
        }
    }
    state.SetBytesProcessed(bytes);
    // With kIsRate, epochs times iterations is reported as epochs per second.
    state.counters["epochs"] = benchmark::Counter(double(set.epochs.size()) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_Rinex304(benchmark::State& state)
{
    WriteEpochs(state, 22);
}
void BM_Rinex211(benchmark::State& state)
{
    WriteEpochs(state, 12);
}

} // namespace

BENCHMARK(BM_Rinex304)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rinex211)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
