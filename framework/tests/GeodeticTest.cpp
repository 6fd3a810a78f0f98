/*
 * Tests the WGS-84 conversions: BLHTOXYZ from latitude, longitude and height to Earth-centred XYZ,
 * XYZtoBLHCalc back again, and EnuToXyz moving a point by local offsets. The helpers chain these
 * calls, so a place converted to XYZ and back must return within fixed tolerances. Points the
 * inverse declines must come back as all zeros. The local frame must stay orthonormal,
 * right-handed and continuous, even at bases the inverse declines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "framework/DeGnssComm.h"
#include "framework/Geodetic.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = geodetic::kWgs84A;
constexpr double kE = geodetic::kWgs84E;
constexpr double kB = 6356752.314245179; // WGS-84 semi-minor axis

geodetic::Xyz ToXyz(double lat, double lon, double h)
{
    // One converter, made on the first call and kept for the rest of the run, serves every ToXyz
    // call. A return of 1 marks success.
    static const auto comm = std::make_unique<CDeGnssComm>();
    geodetic::Xyz p{};
    EXPECT_EQ(comm->BLHTOXYZ(lat, lon, h, &p.x, &p.y, &p.z, kA, kE), 1);
    return p;
}

// Straight-line distance, used to confirm each 100 m offset really has length 100.
double Distance(const geodetic::Xyz& a, const geodetic::Xyz& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Uses the same ellipsoid as ToXyz, so a round trip should reproduce the input.
geodetic::Blh ToBlh(const geodetic::Xyz& p)
{
    return XYZtoBLHCalc(p.x, p.y, p.z, kA, kE);
}
} // namespace

TEST(GeodeticBlhToXyz, KnownPoints)
{
    struct {
        double lat, lon, h;
        double x, y, z;
    } const cases[] = {
        {0, 0, 0, kA, 0, 0},
        {0, 90 * kDeg, 100, 0, kA + 100, 0},
        {0, 180 * kDeg, 0, -kA, 0, 0},
        {90 * kDeg, 0, 0, 0, 0, kB},
        {-90 * kDeg, 0, 50, 0, 0, -kB - 50},
        // 45 degrees: N = a / sqrt(1 - e^2 / 2), Z = N (1 - e^2) sin 45
        {45 * kDeg, 0, 0, 4517590.878848932, 0, 4487348.408865919},
    };
    // At a pole N = a / sqrt(1 - e^2), so Z = N(1 - e^2) = a sqrt(1 - e^2), which is kB. Height
    // adds straight along the axis, giving -kB - 50 at the south pole.
    for (const auto& c : cases) {
        const geodetic::Xyz p = ToXyz(c.lat, c.lon, c.h);
        EXPECT_NEAR(p.x, c.x, 1e-6) << c.lat << " " << c.lon;
        EXPECT_NEAR(p.y, c.y, 1e-6) << c.lat << " " << c.lon;
        EXPECT_NEAR(p.z, c.z, 1e-6) << c.lat << " " << c.lon;
    }
}

TEST(GeodeticBlhToXyz, NullOutputsAreSkipped)
{
    CDeGnssComm comm;
    double z = 0;
    // Null x and y pointers are skipped without failing the call, and z is still written.
    EXPECT_EQ(comm.BLHTOXYZ(90 * kDeg, 0, 0, nullptr, nullptr, &z, kA, kE), 1);
    EXPECT_NEAR(z, kB, 1e-6);
}

TEST(GeodeticXyzToBlh, DeclinedPointsGiveZeros)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double x, y, z;
    } const cases[] = {
        {0, 1000, 6378137}, // X = 0 is never converted
        {0, 0, 0},
        {0, -kA, 0},
        {nan, 0, 0},
        {1, nan, 0},
        {inf, inf, 0},
        {kA, 0, nan},
    };
    // EXPECT_EQ rather than a tolerance: a declined point must give exactly 0 for all three
    // outputs.
    for (const auto& c : cases) {
        const geodetic::Blh r = XYZtoBLHCalc(c.x, c.y, c.z, kA, kE);
        EXPECT_EQ(r.lat, 0.0) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(r.lon, 0.0) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(r.h, 0.0) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(GeodeticXyzToBlh, LongitudeFollowsTheQuadrant)
{
    const geodetic::Blh origin = XYZtoBLHCalc(kA, 0, 0, kA, kE);
    EXPECT_NEAR(origin.lat, 0, 1e-15);
    EXPECT_EQ(origin.lon, 0);
    EXPECT_NEAR(origin.h, 0, 1e-5);

    // Just below the negative X axis the longitude lies just above -pi, just above it lies just
    // below pi, and exactly on the axis it is pi, matching atan2's cut.
    const geodetic::Blh below = XYZtoBLHCalc(-kA, -1, 0, kA, kE);
    EXPECT_GT(below.lon, -kPi);
    EXPECT_LT(below.lon, -kPi + 1e-6);
    const geodetic::Blh above = XYZtoBLHCalc(-kA, 1, 0, kA, kE);
    EXPECT_LT(above.lon, kPi);
    EXPECT_GT(above.lon, kPi - 1e-6);
    EXPECT_DOUBLE_EQ(XYZtoBLHCalc(-kA, 0, 0, kA, kE).lon, kPi);

    // d = a / sqrt 2 puts each point on the equator at 45 degrees between axes. Each quadrant's
    // longitude must match atan2(y, x) to within 1e-15.
    const double d = kA / std::sqrt(2.0);
    const double signs[][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (const auto& s : signs)
        EXPECT_NEAR(XYZtoBLHCalc(s[0] * d, s[1] * d, 0, kA, kE).lon, std::atan2(s[1], s[0]), 1e-15);
}

TEST(GeodeticXyzToBlh, RoundTripsRealPlaces)
{
    struct {
        const char* name;
        double latDeg, lonDeg, h;
    } const places[] = {
        {"Greenwich", 51.4779, -0.0015, 45.0},
        {"Sydney", -33.8568, 151.2153, 5.0},
        {"Honolulu", 21.3069, -157.8583, 10.0},
        {"Quito", -0.1807, -78.4678, 2850.0},
        {"Dead Sea shore", 31.5, 35.5, -430.0},
        {"Everest summit", 27.9881, 86.9250, 8848.86},
        {"McMurdo", -77.8419, 166.6863, 24.0},
        {"Alert", 82.5018, -62.3481, 30.0},
        {"Near the south pole", -89.99, 139.27, 2835.0},
        {"Near the north pole", 89.9999, -10.0, 0.0},
        {"Airliner", 47.0, 8.0, 11000.0},
        {"GNSS orbit", 55.0, 10.0, 20200e3},
    };
    // A latitude tolerance of 1e-9 rad is about 6 mm on the ground, and heights must hold to 0.1
    // mm. The places cover both hemispheres, a point below the ellipsoid, points near both poles
    // and one at orbit height.
    for (const auto& p : places) {
        const geodetic::Blh r = ToBlh(ToXyz(p.latDeg * kDeg, p.lonDeg * kDeg, p.h));
        EXPECT_NEAR(r.lat, p.latDeg * kDeg, 1e-9) << p.name;
        EXPECT_NEAR(r.lon, p.lonDeg * kDeg, 1e-12) << p.name;
        EXPECT_NEAR(r.h, p.h, 1e-4) << p.name;
    }
}

TEST(GeodeticEnuToXyz, ZeroOffsetReturnsTheBase)
{
    const geodetic::Xyz base = ToXyz(51.4779 * kDeg, -0.0015 * kDeg, 45.0);
    // With zero offsets, the result must equal the base to within double rounding.
    const geodetic::Xyz r = EnuToXyz(base.x, base.y, base.z, 0, 0, 0);
    EXPECT_DOUBLE_EQ(r.x, base.x);
    EXPECT_DOUBLE_EQ(r.y, base.y);
    EXPECT_DOUBLE_EQ(r.z, base.z);
}

TEST(GeodeticEnuToXyz, OffsetsFollowTheLocalFrame)
{
    const double places[][3] = {
        {51.4779, -0.0015, 45.0},
        {-33.8568, 151.2153, 5.0},
        {21.3069, -157.8583, 10.0},
        {-77.8419, 166.6863, 24.0},
    };
    for (const auto& pl : places) {
        const double lat = pl[0] * kDeg;
        const double lon = pl[1] * kDeg;
        const geodetic::Xyz base = ToXyz(lat, lon, pl[2]);
        // The offsets are passed as north, east, up, in that order, as the variable names here
        // show.
        const geodetic::Xyz n = EnuToXyz(base.x, base.y, base.z, 100, 0, 0);
        const geodetic::Xyz e = EnuToXyz(base.x, base.y, base.z, 0, 100, 0);
        const geodetic::Xyz u = EnuToXyz(base.x, base.y, base.z, 0, 0, 100);

        // Up runs along the ellipsoid normal: same latitude and longitude, 100 m higher.
        const geodetic::Blh ub = ToBlh(u);
        EXPECT_NEAR(Distance(u, base), 100, 1e-9) << pl[0];
        EXPECT_NEAR(ub.h - pl[2], 100, 1e-4) << pl[0];
        EXPECT_NEAR(ub.lat, lat, 1e-9) << pl[0];
        EXPECT_NEAR(ub.lon, lon, 1e-12) << pl[0];

        // North and east move latitude and longitude the right way.
        const geodetic::Blh nb = ToBlh(n);
        const geodetic::Blh eb = ToBlh(e);
        EXPECT_NEAR(Distance(n, base), 100, 1e-9) << pl[0];
        EXPECT_NEAR(Distance(e, base), 100, 1e-9) << pl[0];
        EXPECT_GT(nb.lat - lat, 1e-5) << pl[0];
        EXPECT_NEAR(nb.lon, lon, 1e-12) << pl[0];
        EXPECT_GT(eb.lon - lon, 1e-5) << pl[0];

        // Right-handed orthonormal frame: east x north = up.
        const double ev[3] = {e.x - base.x, e.y - base.y, e.z - base.z};
        const double nv[3] = {n.x - base.x, n.y - base.y, n.z - base.z};
        const double uv[3] = {u.x - base.x, u.y - base.y, u.z - base.z};
        // East and north must be perpendicular, with a dot product near 0. Their cross product,
        // 100 x 100 in size, divided by 100 must give the 100 m up vector.
        EXPECT_NEAR(ev[0] * nv[0] + ev[1] * nv[1] + ev[2] * nv[2], 0, 1e-6) << pl[0];
        EXPECT_NEAR((ev[1] * nv[2] - ev[2] * nv[1]) / 100, uv[0], 1e-6) << pl[0];
        EXPECT_NEAR((ev[2] * nv[0] - ev[0] * nv[2]) / 100, uv[1], 1e-6) << pl[0];
        EXPECT_NEAR((ev[0] * nv[1] - ev[1] * nv[0]) / 100, uv[2], 1e-6) << pl[0];
    }
}

// XYZtoBLHCalc declines a base with X = 0; the local frame there must still be right, i.e. continuous
// with the frame just beside it.
TEST(GeodeticEnuToXyz, BaseOnTheZeroMeridianPlane)
{
    // A point at longitude 90 degrees has X near 0. Its Y and Z, with X set to exactly 0, give
    // bases on the plane at both +90 and -90, and the poles sit 10 m beyond the semi-minor axis.
    const geodetic::Xyz onPlane = ToXyz(30 * kDeg, 90 * kDeg, 200);
    const double bases[][3] = {
        {0, onPlane.y, onPlane.z},  // longitude +90
        {0, -onPlane.y, onPlane.z}, // longitude -90
        {0, 0, kB + 10},            // north pole
        {0, 0, -kB - 10},           // south pole
    };
    const double offsets[][3] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {12.5, -40, 3}};
    for (const auto& b : bases) {
        for (const auto& o : offsets) {
            const geodetic::Xyz at = EnuToXyz(b[0], b[1], b[2], o[0], o[1], o[2]);
            // The same offsets from a base moved 1 mm off the plane must give the same
            // displacement within 1e-6 m, so the frame has no jump at X = 0.
            const geodetic::Xyz beside = EnuToXyz(1e-3, b[1], b[2], o[0], o[1], o[2]);
            EXPECT_NEAR(at.x - b[0], beside.x - 1e-3, 1e-6) << b[1] << " " << b[2];
            EXPECT_NEAR(at.y, beside.y, 1e-6) << b[1] << " " << b[2];
            EXPECT_NEAR(at.z, beside.z, 1e-6) << b[1] << " " << b[2];
        }
    }
}
