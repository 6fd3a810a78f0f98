// The geodetic conversions, the map projections and the own chain against PROJ, on points worldwide.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CoordTestSupport.h"
#include "core/DeHub.h"

using namespace coordtest;

namespace {
// Geodetic points in degrees and metres: every quarter of the globe, the meridians of X = 0, the poles
// and their surroundings, heights from below the ellipsoid to 10 km.
const std::vector<V3> kWorld = {
    {16.37, 48.2, 180},      {151.21, -33.87, 50},   {0, 0, 0},            {180, 0, 0},
    {90, 0, 0},              {-90, 45, 1000},        {90, -60, -50},       {30, 89.9999999, 10},
    {-120, -89.99999, 3000}, {0, 90, 0},             {45, -90, 100},       {139.7, 35.6, 8000},
    {-21.9, 64.1, 30},       {-68.3, -54.8, 10000},  {-99.1, 19.4, 2240},  {25, 71, -30},
    {-179.9, 0.5, 5},        {-45, 89.9, 200},
};

// Formats the two semi-axes as PROJ ellipsoid parameters, a with four decimals and b with six, so
// Ellipsoid(6378137.0, 6356752.314245179) gives "+a=6378137.0000 +b=6356752.314245". PROJ
// therefore sees b cut to the micrometre.
std::string Ellipsoid(double a, double b)
{
    char text[96];
    std::snprintf(text, sizeof text, "+a=%.4f +b=%.6f", a, b);
    return text;
}

// Semi-major axis a and semi-minor axis b, in metres.
struct Ellipse {
    double a, b;
};
constexpr Ellipse kWgs84{6378137.0, 6356752.314245179};
constexpr Ellipse kBessel{6377397.155, 6356078.963};
} // namespace

TEST(Geodesy, GeodeticToCartesianAgreesWithProj)
{
    REQUIRE_PROJ();
    Core core;
    for (const Ellipse& e : {kWgs84, kBessel}) {
        // The two ellipsoids differ in a, so a alone picks the case. WGS-84 goes through the
        // export that takes no ellipsoid; Bessel goes through the one that is given a and b.
        const bool wgs = e.a == kWgs84.a;
        const std::vector<V3> ref = Proj::Run("+proj=cart " + Ellipsoid(e.a, e.b), kWorld);
        ASSERT_EQ(ref.size(), kWorld.size());
        for (size_t i = 0; i < kWorld.size(); ++i) {
            // The world table holds longitude in a and latitude in b, in degrees. The exports take
            // radians with latitude first.
            const double lat = kWorld[i].b * kDeg, lon = kWorld[i].a * kDeg, h = kWorld[i].c;
            V3 p{};
            if (wgs)
                EXPECT_EQ(BLHTOXYZ(core.object, &lat, &lon, &h, &p.a, &p.b, &p.c), 1);
            else
                EXPECT_EQ(BLHtoXYZ(core.object, &lat, &lon, &h, e.a, e.b, &p.a, &p.b, &p.c), 1);
            // The tolerance is 0.1 mm of straight-line distance between the two Cartesian
            // positions.
            EXPECT_LT(Distance(p, ref[i]), 1e-4) << "point " << i << (wgs ? " WGS-84" : " Bessel");
        }
    }
}

TEST(Geodesy, CartesianToGeodeticAgreesWithProj)
{
    REQUIRE_PROJ();
    Core core;
    // The Cartesian form of the world table, and points exactly on X = 0 and on the polar axis.
    std::vector<V3> points = Proj::Run("+proj=cart +ellps=WGS84", kWorld);
    // Stops before the axis points are appended to a list that lacks the world table.
    ASSERT_FALSE(points.empty());
    // (Points far below the surface are left out: PROJ's closed form loses millimetres there.)
    const std::vector<V3> onAxis = {{0, 6378137, 0},      {0, -5000000, 3950000}, {0, 1000, 6356000},
                                    {0, 0, 6356852.3142}, {0, 0, -6360000},       {0, 6378000, -1e-3},
                                    {-6378137, 0, 0},     {-6378137, -1e-6, 2000}};
    // The added points lie on the plane X = 0, two on the polar axis and two at X = -a on the 180°
    // meridian. The one with Y = -1e-6 lies just west of that meridian, so its longitude sits just
    // above -π.
    points.insert(points.end(), onAxis.begin(), onAxis.end());

    for (const Ellipse& e : {kWgs84, kBessel}) {
        const bool wgs = e.a == kWgs84.a;
        const std::vector<V3> ref = Proj::Run("+proj=cart " + Ellipsoid(e.a, e.b), points, true);
        ASSERT_EQ(ref.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            double lat = 0, lon = 0, h = 0;
            if (wgs)
                EXPECT_EQ(XYZTOBLH(core.object, &points[i].a, &points[i].b, &points[i].c, &lat, &lon, &h), 1);
            else
                EXPECT_EQ(XYZtoBLH(core.object, &points[i].a, &points[i].b, &points[i].c, e.a, e.b, &lat, &lon, &h),
                          1);
            // On the polar axis the longitude is undefined, so the export's own value stands in
            // for PROJ's. The horizontal check then depends on latitude alone.
            const bool axis = points[i].a == 0 && points[i].b == 0; // no longitude to compare
            const double refLon = axis ? lon : ref[i].a * kDeg;
            EXPECT_LT(HorizontalMetres(lat, lon, ref[i].b * kDeg, refLon), 1e-4) << "point " << i;
            EXPECT_NEAR(h, ref[i].c, 1e-4) << "point " << i;
            // Longitudes must lie in (-π, π]. The point at X = -a, Y = 0 tests the closed end and
            // its neighbour with negative Y tests the open end.
            EXPECT_LE(lon, kPi);
            EXPECT_GT(lon, -kPi);
        }
    }
}

TEST(Geodesy, CentreOfTheEarthHasNoGeodeticPosition)
{
    Core core;
    const double zero = 0;
    double lat = 1, lon = 1, h = 1;
    // The origin has no direction, so the conversion reports failure with 0 and resets latitude
    // and height to 0.
    EXPECT_EQ(XYZtoBLH(core.object, &zero, &zero, &zero, kWgs84.a, kWgs84.b, &lat, &lon, &h), 0);
    EXPECT_EQ(lat, 0);
    EXPECT_EQ(h, 0);
}

namespace {
struct ProjectionCase {
    const char* name;
    int type; // RTCM 1025 type: 1 transverse Mercator, 2 with reversed easting, 3 Lambert one parallel
    // lat0 is the latitude of origin, lon0 the central meridian and k0 the scale, as the PROJ
    // strings below show. fe and fn are the false easting and northing in metres.
    double lat0, lon0, k0, fe, fn;
    double latFrom, latTo, lonFrom, lonTo; // degrees
};

// A set that leaves the coordinates on the ellipsoid (no shift, no rotation) and projects them.
RtcmTransform ProjectionSet(const ProjectionCase& c, double addA, double addB)
{
    // systemId and usedMessages are left as given. The source and target ellipsoids get the same
    // offsets addA and addB, so no datum change happens before projecting.
    RtcmTransform set{};
    set.helmert.systemId = 3;
    set.helmert.usedMessages = 0x04;
    set.helmert.addAs = set.helmert.addAt = addA;
    set.helmert.addBs = set.helmert.addBt = addB;
    // For type 3, lat0 serves as both the origin and the single standard parallel. The PROJ string
    // below repeats it as lat_1 and lat_0.
    set.projection = {3, static_cast<uint8_t>(c.type), c.lat0, c.lon0, c.k0, c.fe, c.fn};
    return set;
}

std::vector<V3> Grid(const ProjectionCase& c)
{
    // A 5 x 5 grid with corners included. For "TM central Europe" the longitudes are 6, 7.5, 9,
    // 10.5 and 12 and the latitudes are 44 to 52 in steps of 2. Heights rise by 100 m per row,
    // from 0 to 400 m.
    std::vector<V3> points;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j)
            points.push_back({c.lonFrom + (c.lonTo - c.lonFrom) * j / 4, c.latFrom + (c.latTo - c.latFrom) * i / 4,
                              100.0 * i});
    return points;
}
} // namespace

TEST(Projection, GaussKruegerAndLambertAgreeWithProj)
{
    REQUIRE_PROJ();
    // Zones around the globe, points up to 3 degrees from the central meridian.
    const ProjectionCase kCases[] = {
        {"TM central Europe", 1, 0, 9, 0.9996, 500000, 0, 44, 52, 6, 12},
        {"TM southern hemisphere", 1, 0, 147, 0.9996, 500000, 10000000, -40, -30, 144, 150},
        {"TM origin at 30 N, west", 1, 30, -120, 1.0, 200000, -3000000, 28, 42, -123, -117},
        {"TM arctic", 1, 0, 25, 1.0, 0, 0, 66, 78, 22, 28},
        {"TM equator, date line", 1, 0, 180, 0.9999, 500000, 0, -5, 5, 177.5, 179.9},
        {"TM reversed easting", 2, 0, 9, 0.9996, 500000, 0, 44, 52, 6, 12},
        {"Lambert north", 3, 46.8, 2.337229167, 0.99987742, 600000, 2200000, 42, 51, -4, 8},
        {"Lambert south", 3, -35, 145, 1.0, 1000000, 4000000, -44, -26, 135, 155},
    };
    Core core;
    // These offsets make a = 6370000 + 8137 = 6378137 and b = 6356752.314245. That b already has
    // six decimals, so PROJ and the set describe the same ellipsoid.
    const double addA = 8137.0, addB = 6752.314245; // WGS-84
    const std::string ellipsoid = Ellipsoid(6370000 + addA, 6350000 + addB);
    for (const ProjectionCase& c : kCases) {
        char op[256];
        // Types 1 and 2 share the tmerc operation; type 2 differs only in the sign of the easting,
        // which is handled below.
        if (c.type == 3)
            std::snprintf(op, sizeof op, "+proj=lcc +lat_1=%.9f +lat_0=%.9f +lon_0=%.9f +k_0=%.9f +x_0=%.3f +y_0=%.3f ",
                          c.lat0, c.lat0, c.lon0, c.k0, c.fe, c.fn);
        else
            std::snprintf(op, sizeof op, "+proj=tmerc +lat_0=%.9f +lon_0=%.9f +k_0=%.9f +x_0=%.3f +y_0=%.3f ", c.lat0,
                          c.lon0, c.k0, c.fe, c.fn);
        const std::vector<V3> points = Grid(c);
        const std::vector<V3> ref = Proj::Run(op + ellipsoid, points);
        ASSERT_EQ(ref.size(), points.size()) << c.name;
        const RtcmTransform set = ProjectionSet(c, addA, addB);
        double worst = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            TransformResult* r = nullptr;
            // Transform takes radians with latitude first and returns 0 on success. The result is
            // read through r.
            ASSERT_EQ(Transform(core.object, &set, points[i].b * kDeg, points[i].a * kDeg, points[i].c, &r), 0);
            // Type 2 hands out the easting with its sign reversed, false easting included.
            const double easting = c.type == 2 ? -ref[i].a : ref[i].a;
            // Slots 19 to 21 hold easting, northing and height. Slots 13 and 14 must repeat the
            // first two exactly.
            const V3 got{r->value[19], r->value[20], r->value[21]};
            EXPECT_EQ(r->value[13], got.a);
            EXPECT_EQ(r->value[14], got.b);
            // worst keeps the largest horizontal miss over the 25 grid points and is judged once
            // per zone against 1 mm.
            worst = std::max(worst, std::hypot(got.a - easting, got.b - ref[i].b));
            // With identical source and target ellipsoids, the height must come through unchanged.
            EXPECT_NEAR(got.c, points[i].c, 1e-4);
        }
        EXPECT_LT(worst, 1e-3) << c.name;
    }
}

TEST(Projection, OwnChainAgreesWithProj)
{
    REQUIRE_PROJ();
    // WGS-84 into a local datum on the Krassowsky ellipsoid, Gauss-Krueger zone of 117 degrees east.
    HelmertGaussKruegerParams p{15.8, -154.4, -82.3, 0.5, -1.2, 3.1, 2.5, -2148000, 4426000, 4045000,
                                6378245.0, 298.3, 0, 117, 1.0, 500000, 0, 0};
    const std::string helmert = "+proj=molobadekas +x=15.8 +y=-154.4 +z=-82.3 +rx=0.5 +ry=-1.2 +rz=3.1 +s=2.5 "
                                "+px=-2148000 +py=4426000 +pz=4045000 +convention=coordinate_frame";
    const std::string local = "+a=6378245 +rf=298.3";
    const std::vector<V3> points = {{116.4, 39.9, 50}, {114.2, 38.0, 80}, {119.9, 42.5, 1200}, {117.0, 30.0, 10}};
    // The reference for the Cartesian result: WGS-84 geodetic to Cartesian, then the
    // Molodensky-Badekas step in coordinate-frame convention.
    const std::vector<V3> xyz = Proj::Run("+proj=pipeline +step +proj=cart +ellps=WGS84 +step " + helmert, points);
    // The same chain continued to geodetic on the local ellipsoid and then transverse Mercator on
    // it, giving the reference plane coordinates.
    const std::vector<V3> plane =
        Proj::Run("+proj=pipeline +step +proj=cart +ellps=WGS84 +step " + helmert + " +step +inv +proj=cart " + local +
                      " +step +proj=tmerc +lat_0=0 +lon_0=117 +k_0=1 +x_0=500000 +y_0=0 " + local,
                  points);
    ASSERT_EQ(plane.size(), points.size());
    ASSERT_EQ(xyz.size(), points.size());
    Core core;
    for (size_t i = 0; i < points.size(); ++i) {
        TransformResult* r = nullptr;
        ASSERT_EQ(TransformKavel(core.object, &p, points[i].b * kDeg, points[i].a * kDeg, points[i].c, &r), 0);
        EXPECT_LT(Distance({r->value[7], r->value[8], r->value[9]}, xyz[i]), 1e-3) << i;
        EXPECT_LT(Distance({r->value[19], r->value[20], r->value[21]}, plane[i]), 1e-3) << i;
        // Slots 5 and 6 carry the target semi-major axis and the semi-minor axis a(1 - 1/f)
        // derived from the inverse flattening.
        EXPECT_DOUBLE_EQ(r->value[5], 6378245.0);
        EXPECT_NEAR(r->value[6], 6378245.0 * (1 - 1 / 298.3), 1e-6);

        // The same point given in Cartesian form.
        double x = 0, y = 0, z = 0;
        const double lat = points[i].b * kDeg, lon = points[i].a * kDeg;
        BLHTOXYZ(core.object, &lat, &lon, &points[i].c, &x, &y, &z);
        const V3 e{r->value[19], r->value[20], r->value[21]};
        // The call is given the Cartesian x, y and z in place of latitude, longitude and height.
        // It must reach the same plane coordinates within a micrometre.
        ASSERT_EQ(TransformKavel(core.object, &p, x, y, z, &r), 0);
        EXPECT_LT(Distance({r->value[19], r->value[20], r->value[21]}, e), 1e-6);
    }
}

TEST(Projection, OwnChainHeightAndFailure)
{
    Core core;
    // All Helmert values are zero, and the ellipsoid is WGS-84 with central meridian 9°.
    HelmertGaussKruegerParams p{};
    p.a = 6378137;
    p.invF = 298.257223563;
    p.lambda0 = 9;
    p.k0 = 1;
    p.FE = 500000;
    TransformResult* r = nullptr;
    // At 9° east the point lies on the central meridian, so its easting equals the false easting.
    const double lat = 47 * kDeg, lon = 9 * kDeg, h = 300;
    ASSERT_EQ(TransformKavel(core.object, &p, lat, lon, h, &r), 0);
    double x = 0, y = 0, z = 0;
    BLHTOXYZ(core.object, &lat, &lon, &h, &x, &y, &z);
    EXPECT_EQ(r->value[7], x); // no Helmert parameters: the WGS-84 position itself
    EXPECT_NEAR(r->value[19], 500000, 1e-9); // on the central meridian
    const double northing = r->value[20];
    EXPECT_NEAR(r->value[21], 300, 1e-6);

    // With projection height h every radius grows by (a + h) / a. A northing of 5,000,000 m would
    // grow by about 784 m at h = 1000.
    p.h = 1000; // a projection height enlarges every radius
    ASSERT_EQ(TransformKavel(core.object, &p, lat, lon, h, &r), 0);
    EXPECT_NEAR(r->value[20], northing * (6378137.0 + 1000) / 6378137.0, 1e-6);

    // An inverse flattening of 0 gives no ellipsoid. The call returns a nonzero code, 30 here, and
    // zeroes the plane slots. The Cartesian slot still holds the WGS-84 x.
    p.invF = 0;
    ASSERT_EQ(TransformKavel(core.object, &p, lat, lon, h, &r), 30);
    EXPECT_EQ(r->value[7], x);
    EXPECT_EQ(r->value[19], 0);
    EXPECT_EQ(r->value[20], 0);
    EXPECT_EQ(r->value[21], 0);
}
