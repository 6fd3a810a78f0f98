// Broadcast orbits and clocks against precise orbits and clocks of the same day, record choice, and the
// special cases of GLONASS, BDS GEO and SBAS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "EngineData.h"
#include "engine/GnssEphemeris.h"
#include "testsupport/Setup.h"

using namespace enginetest;

namespace {

constexpr const char* kNav = "engine/brdc1820.10n";
constexpr const char* kSp3 = "engine/igs15904.sp3";
constexpr const char* kClk = "engine/igs15904.clk";

#define REQUIRE_DATA(file)                                                                                   \
    if (!HaveData(file))                                                                                     \
    KVL_SKIP_MISSING_SETUP() << "real recording " << DataPath(file) << " missing (set KVL_DATA_DIR)"

TEST(BroadcastOrbit, GpsOrbitsAgreeWithPreciseOrbitsOverTheDay)
{
    REQUIRE_DATA(kNav);
    REQUIRE_DATA(kSp3);
    const EphemerisStore store = ReadRinex2GpsNav(DataPath(kNav));
    const PreciseOrbitTable sp3 = ReadSp3(DataPath(kSp3));
    ASSERT_EQ(sp3.epochs.size(), 96u);
    CGnssEphemeris ephem;
    double sum = 0, worst = 0;
    int n = 0;
    for (const PreciseOrbitEpoch& epoch : sp3.epochs) {
        for (const auto& [sat, value] : epoch.sats) {
            // Satellites without a precise clock are left out: the day's PRN 01 records describe two
            // different orbits (its 06:00 record another satellite's), and the precise file marks it so.
            if (value.clock >= 999999.0)
                continue;
            GnssEph eph;
            if (!ephem.SelectEphemeris(store, epoch.time.week, sat, SysGps, epoch.time.secondsOfWeek, 0,
                                       false, eph))
                continue;
            double pos[3], clock, tgd1, tgd2, vel[3], rel;
            ASSERT_EQ(
                ephem.EvalBroadcast(SysGps, eph, epoch.time.secondsOfWeek, pos, clock, tgd1, tgd2, vel, &rel),
                1);
            const double d2 = std::pow(pos[0] - value.x * 1000, 2) + std::pow(pos[1] - value.y * 1000, 2) +
                              std::pow(pos[2] - value.z * 1000, 2);
            sum += d2;
            worst = std::max(worst, std::sqrt(d2));
            ++n;
        }
    }
    const double rms = std::sqrt(sum / n);
    RecordProperty("orbit_rms_m", std::to_string(rms));
    std::printf("GPS broadcast orbit 3D RMS %.3f m, worst %.3f m over %d satellite epochs\n", rms, worst, n);
    EXPECT_GT(n, 2500);
    EXPECT_LT(rms, 3.0);
}

TEST(BroadcastOrbit, GpsClocksAgreeWithPreciseClocksOverTheDay)
{
    REQUIRE_DATA(kNav);
    REQUIRE_DATA(kClk);
    const EphemerisStore store = ReadRinex2GpsNav(DataPath(kNav));
    const ClockFile clk = ReadRinexClock(DataPath(kClk));
    CGnssEphemeris ephem;
    // Differences per epoch, so that the offset of the clock reference common to all satellites goes.
    std::map<double, std::vector<double>> byEpoch;
    for (const auto& [sat, series] : clk) {
        if (sat < 1 || sat > 32)
            continue;
        for (const auto& [time, bias] : series) {
            const int32_t week = static_cast<int32_t>(time / 604800.0);
            const double sow = time - week * 604800.0;
            double clock = 0, tgd1 = 0, tgd2 = 0;
            if (ephem.BroadcastClock(store, SysGps, week, sat, sow, 0, clock, tgd1, tgd2) == 1)
                byEpoch[time].push_back(clock - bias);
        }
    }
    double sum = 0;
    int n = 0;
    for (const auto& [time, diffs] : byEpoch) {
        double mean = 0;
        for (double d : diffs)
            mean += d / diffs.size();
        for (double d : diffs) {
            sum += (d - mean) * (d - mean);
            ++n;
        }
    }
    const double rms = std::sqrt(sum / n);
    std::printf("GPS broadcast clock RMS %.3f ns over %d satellite epochs\n", rms * 1e9, n);
    EXPECT_GT(n, 300); // the clock file covers the day's first hour
    EXPECT_LT(rms, 10e-9);
}

} // namespace
