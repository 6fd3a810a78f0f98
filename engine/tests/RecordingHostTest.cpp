// Real receiver recordings converted by KvltoRinex (our own observation and navigation files), solved by
// the engine library epoch by epoch as a host does, against rnx2rtkp -p 0 on the same files: GPS alone
// and every system that has ephemerides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "EngineData.h"
#include "EngineHost.h"
#include "SppReference.h"
#include "TestTools.h"
#include "testsupport/TestNames.h"

using namespace enginetest;
using testtools::TempDir;

namespace {

constexpr double kMaskDeg = 15.0;

struct Converted {
    std::string obs;
    std::vector<std::string> nav;
};

Converted Convert(const TempDir& dir, const std::string& relative)
{
    const std::string source = DataPath(relative);
    const std::string name = relative.substr(relative.rfind('/') + 1);
    Converted c;
    if (symlink(source.c_str(), (dir / name).c_str()) != 0)
        return c;
    testtools::Run(KVL_PROGRAM, {dir / name}, dir.path());
    for (const std::string& n : dir.Names()) {
        if (n.size() > 5 && n.compare(n.size() - 5, 5, "O.rnx") == 0)
            c.obs = dir / n;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, "N.rnx") == 0)
            c.nav.push_back(dir / n);
    }
    return c;
}

struct Masks {
    int32_t engine = 0; // FixOptions system mask
    int rtk = 0;        // rnx2rtkp navsys
};

// The systems with ephemerides among the navigation files, in both solvers' bits.
Masks SystemsWithEphemerides(const testsupport::RinexNavFile& nav)
{
    static const struct {
        char letter;
        int32_t engine;
        int rtk;
    } kBits[] = {{'G', 0x01, 1}, {'R', 0x02, 4}, {'C', 0x04, 32}, {'E', 0x08, 8}, {'J', 0x10, 16}};
    Masks m;
    for (const auto& b : kBits)
        if (nav.Count(b.letter) > 0) {
            m.engine |= b.engine;
            m.rtk |= b.rtk;
        }
    return m;
}

struct Case {
    const char* recording;
    size_t minEpochs; // epochs rnx2rtkp solves with GPS alone, at least
    // Largest differences allowed (m): GPS alone horizontal and vertical, all systems likewise.
    double gpsH = 5, gpsV = 10, allH = 5, allV = 10;
};

class Recording : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(Recording, AgreesWithTheIndependentSolver)
{
    const Case c = GetParam();
    if (!HaveData(c.recording))
        GTEST_FAIL() << "missing recording " << DataPath(c.recording);
    EngineHost host;
    ASSERT_TRUE(host.Loaded());
    TempDir dir;
    const Converted conv = Convert(dir, c.recording);
    ASSERT_FALSE(conv.obs.empty());
    ASSERT_FALSE(conv.nav.empty());

    const auto obs = testsupport::ReadRinexObs(conv.obs);
    testsupport::RinexNavFile nav;
    EphemerisStore eph;
    for (const std::string& path : conv.nav) {
        const auto one = testsupport::ReadRinexNav(path);
        const EphemerisStore part = ToEphemerisStore(one);
        eph.records.insert(eph.records.end(), part.records.begin(), part.records.end());
        for (const auto& [sat, records] : one.records)
            nav.records[sat].insert(nav.records[sat].end(), records.begin(), records.end());
        nav.ionosphere.insert(one.ionosphere.begin(), one.ionosphere.end());
    }

    std::vector<Masks> runs = {Masks{0x01, 1}};
    if (const Masks all = SystemsWithEphemerides(nav); all.engine != 0x01)
        runs.push_back(all);
    for (const Masks systems : runs) {
        SCOPED_TRACE("systems " + std::to_string(systems.engine));
        FixOptions options = DefaultOptions(systems.engine, kMaskDeg);
        // Receivers whose clocks run milliseconds off (the u-blox ones 7.9 ms) are solved once more on
        // the store moved to the nominal epoch time, as a host does with the alignment on.
        options.timeAlignment = 1;
        options.epochsPerSecond = obs.interval && *obs.interval > 0 && *obs.interval < 1
                                      ? static_cast<int32_t>(std::lround(1 / *obs.interval))
                                      : 1;
        if (nav.ionosphere.count("GPSA") && nav.ionosphere.count("GPSB")) {
            for (size_t k = 0; k < 4 && k < nav.ionosphere["GPSA"].size(); ++k)
                options.gpsIono[k] = nav.ionosphere["GPSA"][k];
            for (size_t k = 0; k < 4 && k < nav.ionosphere["GPSB"].size(); ++k)
                options.gpsIono[4 + k] = nav.ionosphere["GPSB"][k];
            options.ionoFlags = 1;
        }
        EngineHost engine; // a new engine per stream
        const auto fixes = engine.SolveAll(obs, eph, options, {0, 0, 0});
        const Positions reference = RunIndependentSolver(conv.obs, conv.nav, systems.rtk, kMaskDeg);
        if (systems.engine == 0x01) {
            EXPECT_GE(reference.size(), c.minEpochs);
        }
        // Our own solution's mean serves as the station position.
        double mean[3] = {};
        size_t solved = 0;
        for (const EpochFix& f : fixes)
            if (f.result == 1) {
                for (int i = 0; i < 3; ++i)
                    mean[i] += f.solution.pos[i];
                ++solved;
            }
        for (double& m : mean)
            m /= solved ? solved : 1;
        const Agreement a = Compare(fixes, reference, 5.0, 10.0, mean);
        EXPECT_EQ(a.missing, 0u);
        const bool gpsAlone = systems.engine == 0x01;
        EXPECT_LE(a.worstH, gpsAlone ? c.gpsH : c.allH);
        EXPECT_LE(a.worstV, gpsAlone ? c.gpsV : c.allV);
        std::printf(
            "%s, systems 0x%02x: %zu of %zu epochs solved; rnx2rtkp solves %zu, %zu compared: largest "
            "difference %.2f m horizontal, %.2f m vertical; %zu where its own deviation exceeds three "
            "times a bound (%.2f m, %.2f m)\n",
            c.recording, systems.engine, solved, fixes.size(), reference.size(), a.compared, a.worstH,
            a.worstV, a.uncertain, a.uncertainH, a.uncertainV);
    }
}

// In the IGS stream the GLONASS and Galileo satellites take the engine's fixed day-time shell ionosphere
// (the broadcast model is a GPS value in the engine), the independent solver the broadcast model scaled
// to their carriers: up to 8.15 m vertically (rtcm3.2.log).
INSTANTIATE_TEST_SUITE_P(
    KvltoRinex, Recording,
    ::testing::Values(Case{"ubx/20230919-114418.ubx", 30}, Case{"rtcm3/20221213-010900.rtcm", 50},
                      Case{"rtcm3/20190120_1956_rover.023", 500}, Case{"rtcm3/ublox-zed-f9r.log", 25},
                      Case{"rtcm3/rtcm3.2.log", 20}, Case{"rtcm3/testglo.rtcm3", 150},
                      Case{"sbf/log_0000.sbf", 10}, Case{"javad/javad_20110115.jps", 100},
                      Case{"hemisphere/cres_20080526.bin", 250}, Case{"novatel/oemv_200911218.gps", 40},
                      Case{"rt17/rt17c_20140706.rt17", 100}),
    [](const ::testing::TestParamInfo<Case>& info) { return testsupport::TestName(info.param.recording); });
