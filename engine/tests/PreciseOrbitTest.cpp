// Precise-orbit tables: SP3 values reproduced at the table epochs, interpolation against a ten-point
// Lagrange polynomial written here from its formula, the window at the table's ends, and missing values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineData.h"
#include "engine/GnssEphemeris.h"
#include "testsupport/Setup.h"

using namespace enginetest;

namespace {

// The path is resolved under the data directory. Without the file, the first test is skipped.
constexpr const char* kSp3 = "engine/igs15904.sp3";

// Each y[i] is weighted by the basis polynomial that is 1 at x[i] and 0 at the other nine nodes.
// The result is exact for any polynomial up to degree 9.
double Lagrange(const double x[10], const double y[10], double at)
{
    double sum = 0;
    for (int i = 0; i < 10; ++i) {
        double l = 1;
        for (int j = 0; j < 10; ++j)
            if (j != i)
                l *= (at - x[j]) / (x[i] - x[j]);
        sum += l * y[i];
    }
    return sum;
}

TEST(PreciseOrbit, Sp3ValuesAtTheEpochsAndLagrangeBetween)
{
    if (!HaveData(kSp3))
        KVL_SKIP_MISSING_SETUP() << "real recording " << DataPath(kSp3) << " missing (set KVL_DATA_DIR)";
    const PreciseOrbitTable table = ReadSp3(DataPath(kSp3));
    ASSERT_EQ(table.epochCount, 96);
    CGnssEphemeris ephem;
    const int32_t week = table.start.week;
    const double t0 = table.start.secondsOfWeek, d = table.interval;
    double worstNode = 0, worstBetween = 0;
    int between = 0;
    for (int32_t sat : {2, 7, 13, 28}) {
        for (int e = 0; e < 96; ++e) {
            const PreciseOrbitValue& v = table.epochs[e].sats.at(sat);
            double pos[3], clock;
            ASSERT_EQ(ephem.PreparePrecise(table, sat, week, t0 + e * d), 1) << sat << " " << e;
            ephem.EvalPrecise(week, t0 + e * d, pos, clock, nullptr);
            // The SP3 values are in km and microseconds, so they are scaled to metres and seconds.
            // Clock errors are compared in metres, times c.
            worstNode =
                std::max({worstNode, std::fabs(pos[0] - v.x * 1000), std::fabs(pos[1] - v.y * 1000),
                          std::fabs(pos[2] - v.z * 1000), std::fabs(clock - v.clock * 1e-6) * 299792458.0});
            for (double frac : {0.13, 0.5, 0.91}) {
                const double h = e + frac;
                // Times past the last epoch, index 95, are not compared.
                if (h > 95.0)
                    continue;
                const double t = t0 + h * d;
                double vel[3];
                ASSERT_EQ(ephem.PreparePrecise(table, sat, week, t), 1);
                ephem.EvalPrecise(week, t, pos, clock, vel);
                // The window is ten epochs starting four before e, clamped so that it stays within
                // 0..95. For example, e = 2 starts it at 0 and e = 93 starts it at 86.
                const int first = std::clamp(e - 4, 0, 86);
                double x[10], y[4][10];
                for (int i = 0; i < 10; ++i) {
                    const PreciseOrbitValue& w = table.epochs[first + i].sats.at(sat);
                    x[i] = first + i;
                    y[0][i] = w.x * 1000, y[1][i] = w.y * 1000, y[2][i] = w.z * 1000,
                    y[3][i] = w.clock * 1e-6;
                }
                for (int c = 0; c < 3; ++c)
                    worstBetween = std::max(worstBetween, std::fabs(pos[c] - Lagrange(x, y[c], h)));
                worstBetween = std::max(worstBetween, std::fabs(clock - Lagrange(x, y[3], h)) * 299792458.0);
                // The velocity is the derivative of the same polynomial.
                const double eps = 1e-3;
                // The central difference is taken in epoch units. Dividing by d turns it into a
                // rate per second.
                const double slope =
                    (Lagrange(x, y[0], h + eps) - Lagrange(x, y[0], h - eps)) / (2 * eps * d);
                EXPECT_NEAR(vel[0], slope, 1e-3);
                ++between;
            }
        }
    }
    std::printf("precise tables: worst %.2e m at the epochs, %.2e m against Lagrange over %d points\n",
                worstNode, worstBetween, between);
    EXPECT_LT(worstNode, 1e-5); // the file prints millimetres
    EXPECT_LT(worstBetween, 0.01);
}

PreciseOrbitTable LinearTable(int declared, int held)
{
    PreciseOrbitTable t;
    t.start.week = 1000;
    t.start.secondsOfWeek = 0;
    t.epochCount = declared;
    t.interval = 900;
    for (int i = 0; i < held; ++i) {
        PreciseOrbitEpoch e{};
        // Satellite 5 gets f(i) = i for all four values, so any correct interpolation returns the
        // epoch position itself.
        e.sats[5] = {double(i), double(i), double(i), double(i)};
        t.epochs.push_back(e);
    }
    return t;
}

TEST(PreciseOrbit, WindowAtTheEndsAndMissingValues)
{
    CGnssEphemeris ephem;
    PreciseOrbitTable t = LinearTable(96, 96);
    struct Case {
        double h;
        int expected;
    } const kCases[] = {{-0.05, 1}, {-0.2, 0}, {96.05, 1}, {96.1, 0}, {50.3, 1}};
    for (const Case& c : kCases)
        EXPECT_EQ(ephem.PreparePrecise(t, 5, 1000, c.h * 900), c.expected) << c.h;
    EXPECT_EQ(ephem.PreparePrecise(t, 6, 1000, 900.0 * 50), 0) << "satellite not in the table";
    // The linear values f(i) = i: the value is the position in the table, the rate 1 / D.
    ASSERT_EQ(ephem.PreparePrecise(t, 5, 1000, 900.0 * 50.25), 1);
    double pos[3], vel[3], clock;
    ephem.EvalPrecise(1000, 900.0 * 50.25, pos, clock, vel);
    EXPECT_NEAR(pos[0], 50.25 * 1000, 1e-9);
    EXPECT_NEAR(clock, 50.25e-6, 1e-15);
    EXPECT_NEAR(vel[0], 1000.0 / 900, 1e-9);
    ASSERT_EQ(ephem.PreparePrecise(t, 5, 1000, -0.05 * 900), 1);
    ephem.EvalPrecise(1000, -0.05 * 900, pos, clock, vel);
    EXPECT_NEAR(pos[0], -0.05 * 1000, 1e-9) << "p runs outside 0..1 at the ends";

    // A clock of 999999 at epoch 47 falls within the ten-point window for epoch 50, so preparation
    // fails. A position of 1e6 fails the same way.
    t.epochs[47].sats[5].clock = 999999.0;
    EXPECT_EQ(ephem.PreparePrecise(t, 5, 1000, 900.0 * 50), 0);
    t.epochs[47].sats[5] = {1e6, 0, 0, 0};
    EXPECT_EQ(ephem.PreparePrecise(t, 5, 1000, 900.0 * 50), 0);
    // Nine epochs are one fewer than the ten points of the polynomial.
    EXPECT_EQ(ephem.PreparePrecise(LinearTable(9, 9), 5, 1000, 900.0 * 4), 0)
        << "nine epochs are never enough";
    // A table that declares more epochs than it holds is read no further than it holds.
    EXPECT_EQ(ephem.PreparePrecise(LinearTable(96, 40), 5, 1000, 900.0 * 50), 0);
}

TEST(PreciseOrbit, EmissionTimeNeedsATable)
{
    CGnssEphemeris ephem;
    double pos[3], vel[3], clock;
    // With no table, the call returns 0.
    EXPECT_EQ(ephem.PreciseSatellite(nullptr, 1000, 5, 0, 1, 1, 1, 1, pos, vel, clock), 0);
}

} // namespace
