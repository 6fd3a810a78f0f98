// The two forward projections on their own: properties that hold whatever the reference says.
// Their values against PROJ are compared through the core's Transform and TransformKavel.
#include <gtest/gtest.h>

#include <cmath>

#include "Projection.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
constexpr double kA = 6378137.0;
constexpr double kInvF = 298.257223563;
} // namespace

TEST(GaussKrueger, CentralMeridianAndProjectionHeight)
{
    CProjectGS gs;
    gs.SetParameters(kA, kInvF, 0, 9 * kDeg, 0, 500000, 0.9996, 0, 0);
    EXPECT_NEAR(gs.b, 6356752.314245, 1e-6);
    // The quarter meridian of WGS-84.
    EXPECT_NEAR(gs.MeridianArc(kPi / 2), 10001965.7293, 1e-4);

    gs.SetParameters(kA, kInvF, 10 * kDeg, 9 * kDeg, -1000, 500000, 0.9996, 0, 0);
    double n = 0, e = 0;
    EXPECT_EQ(gs.Forward(47 * kDeg, 9 * kDeg, &n, &e), 1);
    EXPECT_DOUBLE_EQ(e, 500000);
    const double plain = 0.9996 * (gs.MeridianArc(47 * kDeg) - gs.MeridianArc(10 * kDeg));
    EXPECT_NEAR(n, plain - 1000, 1e-9);

    // A projection height scales every radius, so the meridian distance too.
    gs.SetParameters(kA, kInvF, 10 * kDeg, 9 * kDeg, -1000, 500000, 0.9996, 2000, 0);
    gs.Forward(47 * kDeg, 9 * kDeg, &n, &e);
    EXPECT_NEAR(n, plain * (kA + 2000) / kA - 1000, 1e-6);
}

TEST(Lambert, ParameterChecks)
{
    const struct {
        double a, invF, phi0, lambda0, k0;
        int flags;
    } kCases[] = {
        {kA, kInvF, 30 * kDeg, 10 * kDeg, 1.0, 0},
        {kA, kInvF, 30 * kDeg, 10 * kDeg, 0.2, CProject::kBadScale},
        {kA, kInvF, 0, 10 * kDeg, 1.0, CProject::kBadOrigin},
        {kA, kInvF, kPi / 2, 10 * kDeg, 1.0, CProject::kBadOrigin},
        {kA, kInvF, 30 * kDeg, 7.0, 1.0, CProject::kBadMeridian},
        {0, kInvF, 30 * kDeg, 10 * kDeg, 1.0, CProject::kBadAxis},
        {kA, 200, 30 * kDeg, 10 * kDeg, 1.0, CProject::kBadFlattening},
        {-1, 400, 0, -4, 5, 0x1F0},
    };
    for (const auto& c : kCases) {
        CProject p;
        const double before = p.rho0;
        EXPECT_EQ(p.SetLambert1(c.a, 1 / c.invF, c.phi0, c.lambda0, 0, 0, c.k0), c.flags) << c.phi0 << " " << c.k0;
        if (c.flags) {
            EXPECT_EQ(p.rho0, before); // nothing stored
        }
    }
}

TEST(Lambert, PolesAndRanges)
{
    CProject p;
    ASSERT_EQ(p.SetLambert1(kA, 1 / kInvF, 30 * kDeg, 4 * kPi / 3, 100, 200, 1.0), 0);
    EXPECT_NEAR(p.lambda0, -2 * kPi / 3, 1e-15); // a meridian above pi is taken 2 pi lower
    double e = -1, n = -1;
    EXPECT_EQ(p.Lambert1Forward(kPi / 2, 1.0, &e, &n), 0); // the apex of the cone
    EXPECT_DOUBLE_EQ(e, 100);
    EXPECT_DOUBLE_EQ(n, p.rho0 + 200);
    e = n = -1;
    const struct {
        double lat, lon;
        int result;
    } kRefused[] = {{-kPi / 2, 0, 1}, {2.0, 0, 1}, {0.5, -4, 2}, {2.0, 7, 3}};
    for (const auto& c : kRefused) {
        EXPECT_EQ(p.Lambert1Forward(c.lat, c.lon, &e, &n), c.result) << c.lat << " " << c.lon;
        EXPECT_EQ(e, -1); // outputs untouched
    }
}
