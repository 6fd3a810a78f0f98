// The engine library driven as a host drives it, epoch by epoch from RINEX files, against the positions of
// an independent solver (rnx2rtkp -p 0) on the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "EngineData.h"
#include "EngineHost.h"
#include "SppReference.h"

using namespace enginetest;

namespace {
constexpr double kStation[3] = {-3976219.5082, 3382372.5671, 3652512.9849}; // APPROX POSITION XYZ
}

TEST(SolverHost, StationFileAgreesWithTheIndependentSolver)
{
    const std::string obsPath = DataPath("engine/07590920.05o"), navPath = DataPath("engine/07590920.05n");
    const std::string shippedPath = DataPath("engine/07590920.spp.pos");
    if (!HaveData("engine/07590920.05o") || !HaveData("engine/07590920.05n") ||
        !HaveData("engine/07590920.spp.pos"))
        GTEST_FAIL() << "test data folder missing: " << DataPath("engine");
    EngineHost host;
    ASSERT_TRUE(host.Loaded()) << "cannot load " << KVL_ENGINE_LIBRARY;

    const auto obs = ReadRinex2Obs(obsPath);
    const EphemerisStore eph = ReadRinex2GpsNav(navPath);
    FixOptions options = DefaultOptions(0x01, 15.0);
    ASSERT_TRUE(ReadRinex2Iono(navPath, options.gpsIono));
    options.ionoFlags = 1;
    const auto fixes = host.SolveAll(obs, eph, options, {0, 0, 0});

    size_t solved = 0;
    double sumSq = 0;
    for (const EpochFix& f : fixes) {
        if (f.result != 1)
            continue;
        ++solved;
        const double d[3] = {f.solution.pos[0] - kStation[0], f.solution.pos[1] - kStation[1],
                             f.solution.pos[2] - kStation[2]};
        sumSq += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    const double rmsAll = solved ? std::sqrt(sumSq / solved) : 1e9;

    // The shipped solution was made without atmospheric models (the solver's defaults): every epoch it
    // solves is solved here, and its heights lie some 14 m above the station's.
    const Positions shipped = ReadPositions(shippedPath);
    ASSERT_GE(shipped.size(), 110u);
    const Agreement vsShipped = Compare(fixes, shipped, 1e9, 1e9, kStation);
    EXPECT_EQ(vsShipped.missing, 0u);

    const Positions reference = RunIndependentSolver(obsPath, {navPath}, 1, 15.0);
    ASSERT_GE(reference.size(), 110u) << "rnx2rtkp did not run";
    const Agreement vsRun = Compare(fixes, reference, 5.0, 10.0, kStation);
    EXPECT_EQ(vsRun.missing, 0u);
    EXPECT_LE(vsRun.worstH, 5.0);
    EXPECT_LE(vsRun.worstV, 10.0);
    EXPECT_LE(vsRun.uncertain, 2u);
    ASSERT_GT(vsRun.compared, 100u);
    const double rms = std::sqrt(vsRun.sumSq / vsRun.compared);
    EXPECT_LE(rms, 5.0);
    std::printf("07590920: %zu of %zu epochs solved. Against rnx2rtkp with broadcast ionosphere and "
                "Saastamoinen: %zu epochs within its own certainty, largest difference %.2f m horizontal, "
                "%.2f m vertical, 3D RMS from the station position %.2f m; %zu epochs where its own standard "
                "deviation exceeds three times a bound: %.2f m, %.2f m. Against the shipped solution without "
                "models (%zu epochs): "
                "%.2f m, %.2f m. 3D RMS of all our epochs from the station position %.2f m\n",
                solved, fixes.size(), vsRun.compared, vsRun.worstH, vsRun.worstV, rms, vsRun.uncertain,
                vsRun.uncertainH, vsRun.uncertainV, vsShipped.compared, vsShipped.worstH, vsShipped.worstV,
                rmsAll);
}
