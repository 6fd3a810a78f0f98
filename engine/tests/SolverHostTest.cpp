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
// Truth for the RMS below and the station given to Compare for its squared distances.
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
    // GPS only (engine mask 0x01), 15 degree mask, broadcast ionosphere from the navigation file.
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
    // 1e9 when nothing is solved, so the printed RMS shows the failure instead of dividing by
    // zero.
    const double rmsAll = solved ? std::sqrt(sumSq / solved) : 1e9;

    // The shipped solution and a fresh run of the independent solver use the same models (broadcast
    // ionosphere, Saastamoinen troposphere, 15 deg mask): both must agree within the same bounds.
    const Positions shipped = ReadPositions(shippedPath);
    ASSERT_GE(shipped.size(), 110u);
    // navsys 1 is GPS alone in rnx2rtkp's bits, matching the engine mask.
    const Positions reference = RunIndependentSolver(obsPath, {navPath}, 1, 15.0);
    ASSERT_GE(reference.size(), 110u) << "rnx2rtkp did not run";
    std::printf("07590920: %zu of %zu epochs solved, 3D RMS of all from the station position %.2f m\n",
                solved, fixes.size(), rmsAll);
    for (const auto& [what, positions] :
         {std::pair{"shipped solution", &shipped}, std::pair{"rnx2rtkp run", &reference}}) {
        // The 5 m and 10 m bounds only sort out reference epochs whose own deviations exceed three
        // times them (15 m, 30 m); the limits checked come after.
        const Agreement a = Compare(fixes, *positions, 5.0, 10.0, kStation);
        EXPECT_EQ(a.missing, 0u) << what;
        EXPECT_LE(a.worstH, 5.0) << what;
        EXPECT_LE(a.worstV, 10.0) << what;
        EXPECT_LE(a.uncertain, 2u) << what;
        // Also keeps the RMS division below away from zero.
        ASSERT_GT(a.compared, 100u) << what;
        const double rms = std::sqrt(a.sumSq / a.compared);
        EXPECT_LE(rms, 5.0) << what;
        std::printf(
            "Against the %s: %zu epochs within its own certainty, largest difference %.2f m "
            "horizontal, %.2f m vertical, 3D RMS from the station position %.2f m; %zu epochs where its "
            "own standard deviation exceeds three times a bound: %.2f m, %.2f m\n",
            what, a.compared, a.worstH, a.worstV, rms, a.uncertain, a.uncertainH, a.uncertainV);
    }
}
