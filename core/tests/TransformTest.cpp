// RTCM 3 transformation sets applied through the core's Transform: the Helmert stage against PROJ,
// the grids against their own residuals, the statuses, and the real set of a broadcaster.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "CoordTestSupport.h"
#include "core/DeHub.h"
#include "rtcm/BitReader.h"
#include "rtcm/Crc24q.h"
#include "rtcm/Transform.h"

using namespace coordtest;

namespace {
constexpr double kToArcSeconds = 180 / kPi * 3600;

// Source on GRS80, target on Bessel, MGI-like shifts: the kind of set a broadcaster sends.
RtcmTransform BaseSet(double rotationScale = 1.0)
{
    RtcmTransform set{};
    RtcmHelmertSet& h = set.helmert;
    h.systemId = 9;
    h.dx = -577.326;
    h.dy = -90.129;
    h.dz = -463.919;
    h.r1 = 5.137 * rotationScale;
    h.r2 = 1.474 * rotationScale;
    h.r3 = 5.297 * rotationScale;
    h.ds = -2.4232;
    h.addAs = 8137.0;
    h.addBs = 6752.314;
    h.addAt = 7397.155;
    h.addBt = 6078.963;
    h.heightIndicator = 1;
    return set;
}

std::string Cart(double add1, double add2)
{
    char text[96];
    std::snprintf(text, sizeof text, "+proj=cart +a=%.3f +b=%.3f", 6370000 + add1, 6350000 + add2);
    return text;
}

std::string HelmertOperation(const RtcmHelmertSet& h)
{
    char text[512];
    std::snprintf(text, sizeof text, "+x=%.3f +y=%.3f +z=%.3f +rx=%.5f +ry=%.5f +rz=%.5f +s=%.5f ", h.dx, h.dy, h.dz,
                  h.r1, h.r2, h.r3, h.ds);
    std::string op = text;
    if (h.messageNumber == 1022) {
        std::snprintf(text, sizeof text, "+proj=molobadekas +px=%.3f +py=%.3f +pz=%.3f ", h.xp, h.yp, h.zp);
        op = text + op;
    } else {
        op = "+proj=helmert " + op + (h.computation == 1 ? "+exact " : "");
    }
    return op + "+convention=coordinate_frame";
}

// Through the core; the status, and the record.
int Apply(Core& core, const RtcmTransform& set, double c1, double c2, double c3, const double*& r)
{
    TransformResult* result = nullptr;
    const int status = Transform(core.object, &set, c1, c2, c3, &result);
    r = result ? result->value : nullptr;
    return status;
}

const std::vector<V3> kPoints = {{16.37, 48.2, 180},  {151.21, -33.87, 50}, {-99.1, 19.4, 2240},
                                 {-21.9, 64.1, 30},   {90, 0.1, 0},         {-68.3, -54.8, 4000},
                                 {139.7, 35.6, 10},   {0.5, 89.5, 100}};
} // namespace

TEST(RtcmTransformApply, HelmertAgreesWithProj)
{
    REQUIRE_PROJ();
    struct Case {
        const char* name;
        int number;
        int computation;
        double rotationScale; // large rotations tell the rotation conventions apart
    } kCases[] = {
        {"small-angle formula", 1021, 0, 1},         {"small-angle, large rotations", 1021, 0, 200},
        {"indicator 3 as 0", 1021, 3, 200},          {"exact rotation", 1021, 1, 200},
        {"Molodenski-Badekas", 1022, 0, 200},
    };
    Core core;
    for (const Case& c : kCases) {
        RtcmTransform set = BaseSet(c.rotationScale);
        set.helmert.messageNumber = static_cast<uint32_t>(c.number);
        set.helmert.computation = static_cast<uint8_t>(c.computation);
        if (c.number == 1022) {
            set.helmert.xp = 4100000.123;
            set.helmert.yp = 1200000.456;
            set.helmert.zp = 4700000.789;
        }
        if (c.computation == 3) // PROJ knows the small-angle formula as the plain Helmert
            set.helmert.computation = 0;
        const std::string pipeline = "+proj=pipeline +step " + Cart(8137.0, 6752.314) + " +step " +
                                     HelmertOperation(set.helmert);
        set.helmert.computation = static_cast<uint8_t>(c.computation);
        const std::vector<V3> xyz = Proj::Run(pipeline, kPoints);
        const std::vector<V3> blh = Proj::Run(pipeline + " +step +inv " + Cart(7397.155, 6078.963), kPoints);
        ASSERT_EQ(xyz.size(), kPoints.size()) << c.name;
        ASSERT_EQ(blh.size(), kPoints.size()) << c.name;
        for (size_t i = 0; i < kPoints.size(); ++i) {
            const double* r = nullptr;
            ASSERT_EQ(Apply(core, set, kPoints[i].b * kDeg, kPoints[i].a * kDeg, kPoints[i].c, r), 0) << c.name;
            EXPECT_LT(Distance({r[7], r[8], r[9]}, xyz[i]), 1e-3) << c.name << " point " << i;
            EXPECT_NEAR(r[29], blh[i].c, 1e-3) << c.name << " point " << i;
            // Nothing else in the set: the final result is the Helmert one.
            EXPECT_EQ(r[19], r[7]);
            EXPECT_EQ(r[21], r[9]);
            EXPECT_DOUBLE_EQ(r[0], 6378137.0);
            EXPECT_DOUBLE_EQ(r[6], 6356078.963);
            // Cartesian input gives the same.
            const double sx = r[2], sy = r[3], sz = r[4], tx = r[7];
            ASSERT_EQ(Apply(core, set, sx, sy, sz, r), 0);
            EXPECT_NEAR(r[7], tx, 1e-6);
        }
    }
}

TEST(RtcmTransformApply, Statuses)
{
    const double lat = 48.2 * kDeg, lon = 16.37 * kDeg;
    struct Case {
        const char* name;
        uint16_t used;
        uint8_t computation;
        uint8_t projectionType; // of a 1025 of the set's system
        uint8_t gridSystem;     // of both grids
        int status;
    } kCases[] = {
        {"indicator 2", 0, 2, 0, 9, 1},
        {"1026 beside a valid 1025", 0x0C, 0, 1, 9, 1},
        {"1027", 0x10, 0, 0, 9, 1},
        {"1023 of another system", 0x01, 0, 0, 8, 3},
        {"1024 of another system", 0x02, 0, 0, 8, 4},
        {"1025 of another system", 0x04, 0, 0, 9, 5},
        {"indicator 5", 0, 5, 0, 9, 16},
        {"projection type 4", 0x04, 0, 4, 9, 17},
        {"projection type 9", 0x04, 0, 9, 9, 18},
        {"Lambert on the equator", 0x04, 0, 3, 9, 19},
        {"1024 without a projection: plane (0, 0) far from its grid", 0x02, 0, 0, 9, 10},
    };
    Core core;
    for (const Case& c : kCases) {
        RtcmTransform set = BaseSet();
        set.helmert.usedMessages = c.used;
        set.helmert.computation = c.computation;
        if (c.projectionType)
            set.projection = {9, c.projectionType, 0, 15, 1, 0, 0};
        set.grid1023.systemId = set.grid1024.systemId = c.gridSystem;
        set.grid1024.origin1 = 5300000;
        set.grid1024.spacing1 = set.grid1024.spacing2 = 1000;
        const double* r = nullptr;
        EXPECT_EQ(Apply(core, set, lat, lon, 200, r), c.status) << c.name;
        if (c.status <= 5) { // refused before any computation
            for (int i = 0; i < 30; ++i)
                ASSERT_EQ(r[i], 0) << c.name << " index " << i;
        }
        if (c.status == 19) { // no plane coordinates, the XY of the Helmert stage not passed off as them
            EXPECT_EQ(r[19], 0);
            EXPECT_EQ(r[20], 0);
            EXPECT_NE(r[7], 0);
        }
    }
    RtcmTransform set = BaseSet();
    set.helmert.addAt = set.helmert.addBt = 0;
    const double* r = nullptr;
    EXPECT_EQ(Apply(core, set, lat, lon, 200, r), 2); // no target ellipsoid
    EXPECT_EQ(r[0], 0);
}

TEST(RtcmTransformApply, InputKindAndValidityArea)
{
    Core core;
    RtcmTransform set = BaseSet();
    const double* r = nullptr;
    // Geodetic up to and including the bounds; anything beyond them is X, Y, Z.
    ASSERT_EQ(Apply(core, set, kPi / 2, 1.0, 100, r), 0);
    EXPECT_NEAR(r[4], 6356752.314 + 100, 1e-6);
    ASSERT_EQ(Apply(core, set, 4000000, 300000, 4900000, r), 0);
    EXPECT_EQ(r[2], 4000000);
    EXPECT_EQ(r[4], 4900000);

    // The validity area: centre 48 N 16 E, 1800" either way; outside only when both the source and
    // the target position are.
    set.helmert.originLat = 48 * 3600;
    set.helmert.originLon = 16 * 3600;
    set.helmert.extentLat = set.helmert.extentLon = 1800;
    EXPECT_EQ(Apply(core, set, 48.2 * kDeg, 16.2 * kDeg, 100, r), 0);
    EXPECT_EQ(Apply(core, set, 49 * kDeg, 16.2 * kDeg, 100, r), 8);
    EXPECT_EQ(Apply(core, set, 48.2 * kDeg, 15 * kDeg, 100, r), 8);
    // Status 8 keeps the source and Helmert stages and the target height; the later stages stay 0.
    EXPECT_NE(r[0], 0);
    EXPECT_NE(r[9], 0);
    EXPECT_EQ(r[21], r[9]);
    EXPECT_NE(r[29], 0);
    for (int i = 10; i <= 18; ++i)
        EXPECT_EQ(r[i], 0) << i;
}

namespace {
// A 1023 grid of 5" x 7" around 48.0007 N 16.0004 E whose residuals follow f at each node; the set has
// no shift, so the target position is the source one.
RtcmTransform GridSet(double (*f)(double, double), uint8_t horizontal, uint8_t vertical)
{
    RtcmTransform set{};
    set.helmert.systemId = 9;
    set.helmert.usedMessages = 0x01;
    set.helmert.heightIndicator = 1;
    set.helmert.addAs = set.helmert.addAt = 7397.155;
    set.helmert.addBs = set.helmert.addBt = 6078.963;
    RtcmResidualGrid& g = set.grid1023;
    g.systemId = 9;
    g.horizontalShift = g.verticalShift = 1;
    g.origin1 = 172802.5;
    g.origin2 = 57601.5;
    g.spacing1 = 5;
    g.spacing2 = 7;
    g.mean1 = 0.01;
    g.mean2 = 0.008;
    g.meanHeight = 0.82;
    g.horizontalInterpolation = horizontal;
    g.verticalInterpolation = vertical;
    const double step[4] = {-1.5, -0.5, 0.5, 1.5};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const double v = f(-step[r] * 5, step[c] * 7); // rows from the north, columns from the west
            g.residual1[4 * r + c] = v;
            g.residual2[4 * r + c] = -v;
            g.residualHeight[4 * r + c] = 100 * v;
        }
    }
    return set;
}

double Linear(double n, double e)
{
    return 0.001 + 0.0002 * n - 0.0003 * e;
}

double Quadratic(double n, double e)
{
    return 0.002 + 0.0001 * n * n - 0.00005 * n * e + 0.00003 * e * e - 0.0002 * e;
}

// The residual stage of a point: latitude and longitude shifts in arc-seconds, and the height change.
struct Shift {
    double lat, lon, height;
};

Shift Measure(Core& core, const RtcmTransform& set, double latSeconds, double lonSeconds, double h, int& status)
{
    const double lat = latSeconds / kToArcSeconds, lon = lonSeconds / kToArcSeconds;
    const double* r = nullptr;
    status = Apply(core, set, lat, lon, h, r);
    if (status != 0)
        return {0, 0, 0};
    double outLat = 0, outLon = 0, outH = 0;
    XYZtoBLH(core.object, &r[10], &r[11], &r[12], r[5], r[6], &outLat, &outLon, &outH);
    EXPECT_EQ(r[19], r[10]);
    EXPECT_NEAR(r[29], -(outH - h), 1e-6); // the vertical correction taken off the height
    return {(outLat - lat) * kToArcSeconds, (outLon - lon) * kToArcSeconds, outH - h};
}
} // namespace

TEST(RtcmTransformApply, GridInterpolationReproducesItsSurface)
{
    // Bilinear and spline reproduce a plane, bi-quadratic a quadratic surface, everywhere in the grid.
    struct Case {
        const char* name;
        double (*f)(double, double);
        uint8_t horizontal, vertical;
    } kCases[] = {
        {"bilinear", Linear, 0, 0},
        {"bi-quadratic", Quadratic, 1, 1},
        {"bi-quadratic (method 2), spline of a plane", Linear, 2, 2},
    };
    // Off the thousandths, so that the cut does not depend on the last bit of the position.
    const double kAt[][2] = {{0.0004, 0.0004},   {7.4996, -10.4996}, {-7.4996, 10.4996}, {3.2004, 8.9004},
                             {-6.1004, -2.2004}, {2.5004, 3.5004},   {-0.4004, 9.7004}};
    Core core;
    for (const Case& c : kCases) {
        const RtcmTransform set = GridSet(c.f, c.horizontal, c.vertical);
        for (const auto& at : kAt) {
            int status = -1;
            const Shift s = Measure(core, set, 172802.5 + at[0], 57601.5 + at[1], 250, status);
            ASSERT_EQ(status, 0) << c.name;
            // Positions are cut to thousandths of a second before interpolating.
            const double v = c.f(std::floor(at[0] * 1000) / 1000, std::floor(at[1] * 1000) / 1000);
            EXPECT_NEAR(s.lat, v + 0.01, 1e-7) << c.name << " at " << at[0] << "," << at[1];
            EXPECT_NEAR(s.lon, -v + 0.008, 1e-7) << c.name;
            EXPECT_NEAR(s.height, -(100 * v + 0.82), 1e-5) << c.name;
        }
    }
    // Between nodes the spline bends: a natural spline through 0, 0, 1, 0 is 0.575 halfway between the
    // middle nodes (worked by hand from its second derivatives 2.4 and -3.6 there).
    const auto bump = [](double, double e) { return e == 3.5 ? 1.0 : 0.0; };
    int status = -1;
    const Shift s = Measure(core, GridSet(bump, 0, 2), 172802.5004, 57601.5004, 250, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(s.height, -(57.5 + 0.82), 1e-6);

    // 1.6 spacings north of the origin is outside the grid.
    Measure(core, GridSet(Linear, 0, 0), 172802.5 + 8, 57601.5, 250, status);
    EXPECT_EQ(status, 9);
}

TEST(RtcmTransformApply, PlaneGridAfterProjection)
{
    // Plane residuals of 1024 taken off the projected coordinates: a constant field shifts by itself.
    RtcmTransform set{};
    set.helmert.systemId = 4;
    set.helmert.usedMessages = 0x06;
    set.helmert.heightIndicator = 2;
    set.helmert.addAs = set.helmert.addAt = 8137.0;
    set.helmert.addBs = set.helmert.addBt = 6752.314245;
    set.projection = {4, 1, 0, 9, 0.9996, 500000, 0};
    Core core;
    const double lat = 47.5 * kDeg, lon = 9.3 * kDeg;
    const double* r = nullptr;
    RtcmResidualGrid& g = set.grid1024;
    g.systemId = 4;
    ASSERT_EQ(Apply(core, set, lat, lon, 400, r), 10); // the grid is not around the point yet
    set.helmert.usedMessages = 0x04;
    ASSERT_EQ(Apply(core, set, lat, lon, 400, r), 0);
    const double e = r[19], n = r[20];
    set.helmert.usedMessages = 0x06;
    g.horizontalShift = g.verticalShift = 1;
    g.origin1 = std::round(n / 10) * 10;
    g.origin2 = std::round(e / 10) * 10;
    g.spacing1 = g.spacing2 = 1000;
    g.mean1 = 0.5;
    g.mean2 = -0.25;
    g.meanHeight = 0.1;
    for (int i = 0; i < 16; ++i) {
        g.residual1[i] = 0.02;
        g.residual2[i] = 0.03;
        g.residualHeight[i] = 0.04;
    }
    ASSERT_EQ(Apply(core, set, lat, lon, 400, r), 0);
    EXPECT_NEAR(r[16], e - 0.03 + 0.25, 1e-9);
    EXPECT_NEAR(r[17], n - 0.02 - 0.5, 1e-9);
    EXPECT_NEAR(r[18], 400 - 0.04 - 0.1, 1e-9); // height indicator 2: from the source height
    EXPECT_EQ(r[13], r[16]);
    EXPECT_EQ(r[19], r[16]);
    EXPECT_EQ(r[21], r[18]);
}

namespace {
// The frames of a recording whose CRC holds, as (message number, body).
std::vector<std::vector<uint8_t>> RtcmBodies(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::vector<uint8_t>> bodies;
    size_t i = 0;
    while (i + 6 <= d.size()) {
        const size_t length = ((d[i + 1] & 3u) << 8) | d[i + 2];
        if (d[i] != 0xD3 || i + 6 + length > d.size()) {
            ++i;
            continue;
        }
        const uint32_t crc = (uint32_t{d[i + 3 + length]} << 16) | (d[i + 4 + length] << 8) | d[i + 5 + length];
        if (rtcm::Crc24q(&d[i], 3 + length) != crc) {
            ++i;
            continue;
        }
        bodies.emplace_back(d.begin() + static_cast<long>(i) + 3, d.begin() + static_cast<long>(i + 3 + length));
        i += 6 + length;
    }
    return bodies;
}

// The numbers of one line of the independent decode (a JSON object per message), by key.
std::map<std::string, double> ChkFields(const std::string& line)
{
    std::map<std::string, double> out;
    for (size_t q = line.find('"'); q != std::string::npos; q = line.find('"', q + 1)) {
        const size_t end = line.find('"', q + 1);
        if (end == std::string::npos)
            break;
        const std::string key = line.substr(q + 1, end - q - 1);
        if (end + 1 < line.size() && line[end + 1] == ':') {
            char* stop = nullptr;
            const double v = std::strtod(line.c_str() + end + 2, &stop);
            if (stop != line.c_str() + end + 2)
                out[key] = v;
        }
        q = end;
    }
    return out;
}
} // namespace

TEST(RtcmTransformApply, RealSetOfABroadcaster)
{
    const std::string log = std::string(KVL_DATA_DIR) + "/rtcm3/rtcm3_102x135.log";
    std::ifstream chk(log + ".chk");
    if (!chk)
        FAIL() << "the real recording " << log << " and its .chk are missing (KVL_DATA_DIR)";
    std::map<int, std::map<std::string, double>> ref;
    for (std::string line; std::getline(chk, line);) {
        auto f = ChkFields(line);
        ref.emplace(static_cast<int>(f["type"]), f);
    }

    RtcmTransform set{};
    std::map<int32_t, bool> shortMessage;
    for (const auto& body : RtcmBodies(log)) {
        rtcm::BitReader bits(body.data(), body.size());
        const auto number = static_cast<int32_t>(bits.U(12));
        if (rtcm::DecodeTransform(bits, set, number))
            shortMessage[number] = bits.IsShort();
    }
    ASSERT_EQ(shortMessage.size(), 3u);
    EXPECT_FALSE(shortMessage[1021]);
    EXPECT_FALSE(shortMessage[1023]);
    // The 1025 is 4 bits shorter than its fields: the reference takes the end of its false northing
    // from the CRC, the plug-in hands the message out as not decoded. Its other fields are compared.
    EXPECT_TRUE(shortMessage[1025]);

    // The fields against the independent decode (it gives angles in degrees).
    const RtcmHelmertSet& h = set.helmert;
    auto& r1021 = ref[1021];
    EXPECT_STREQ(h.source, "5001");
    EXPECT_STREQ(h.target, "4001");
    EXPECT_EQ(h.systemId, r1021["sys_id"]);
    EXPECT_EQ(h.plate, r1021["plate_number"]);
    EXPECT_NEAR(h.originLat / 3600, r1021["lat_origin"], 1e-6);
    EXPECT_NEAR(h.originLon / 3600, r1021["lon_origin"], 1e-6);
    EXPECT_EQ(h.extentLat, 0);
    EXPECT_EQ(h.extentLon, 0);
    const double kNumbers[][2] = {{h.dx, r1021["dX"]},         {h.dy, r1021["dY"]},
                                  {h.dz, r1021["dZ"]},         {h.r1 / 3600, r1021["rX"]},
                                  {h.r2 / 3600, r1021["rY"]},  {h.r3 / 3600, r1021["rZ"]},
                                  {h.ds, r1021["dS"]},         {h.addAs, r1021["add_as"]},
                                  {h.addBs, r1021["add_bs"]},  {h.addAt, r1021["add_at"]},
                                  {h.addBt, r1021["add_bt"]}};
    for (const auto& n : kNumbers)
        EXPECT_NEAR(n[0], n[1], 1e-6);
    // The broadcaster flags its 1023 grid (and not its 1025) and asks for the exact rotation.
    EXPECT_EQ(h.usedMessages, 0x01);
    EXPECT_EQ(h.computation, 1);

    const RtcmResidualGrid& g = set.grid1023;
    auto& r1023 = ref[1023];
    EXPECT_EQ(g.systemId, r1023["sys_id"]);
    EXPECT_EQ(g.horizontalShift, r1023["shift_h"]);
    EXPECT_EQ(g.verticalShift, r1023["shift_v"]);
    EXPECT_NEAR(g.origin1 / 3600, r1023["lat_origin"], 1e-6);
    EXPECT_NEAR(g.origin2 / 3600, r1023["lon_origin"], 1e-6);
    EXPECT_NEAR(g.spacing1 / 3600, r1023["lat_extension"], 1e-6);
    EXPECT_NEAR(g.spacing2 / 3600, r1023["lon_extension"], 1e-6);
    EXPECT_NEAR(g.mean1, r1023["lat_mean"], 1e-9);
    EXPECT_NEAR(g.mean2, r1023["lon_mean"], 1e-9);
    EXPECT_NEAR(g.meanHeight, r1023["hgt_mean"], 1e-9);
    EXPECT_EQ(g.mjd, r1023["mjd"]);
    for (int i = 0; i < 16; ++i) {
        char key[3][16];
        std::snprintf(key[0], sizeof key[0], "lat_%02d", i + 1);
        std::snprintf(key[1], sizeof key[1], "lon_%02d", i + 1);
        std::snprintf(key[2], sizeof key[2], "hgt_%02d", i + 1);
        EXPECT_NEAR(g.residual1[i], r1023[key[0]], 1e-9) << key[0];
        EXPECT_NEAR(g.residual2[i], r1023[key[1]], 1e-9) << key[1];
        EXPECT_NEAR(g.residualHeight[i], r1023[key[2]], 1e-9) << key[2];
    }

    const RtcmProjection& p = set.projection;
    auto& r1025 = ref[1025];
    EXPECT_EQ(p.systemId, r1025["sys_id"]);
    EXPECT_EQ(p.type, 1); // "TM"
    EXPECT_NEAR(p.originLat, r1025["lat_origin"], 1e-9);
    EXPECT_NEAR(p.originLon, r1025["lon_origin"], 1e-8);
    EXPECT_NEAR(p.scale, 0.993 + r1025["add_sno"] * 1e-6, 1e-12);
    EXPECT_NEAR(p.falseEasting, r1025["false_easting"], 1e-9);

    REQUIRE_PROJ();
    Core core;
    const std::string helmert = "+proj=pipeline +step " + Cart(h.addAs, h.addBs) + " +step " + HelmertOperation(h);
    const std::string target = Cart(h.addAt, h.addBt);
    // Points whose target position falls in the grid: the set moves them by a few arc-seconds, so each
    // source point is found from where the Helmert stage alone puts it.
    const double kIn[][2] = {{0.3, -0.7}, {-6.2, 9.9}, {7.1, 4.4}, {-2.5, -10.1}, {5.0, 3.5}};
    RtcmTransform helmertOnly = set;
    helmertOnly.helmert.usedMessages = 0;
    for (const auto& at : kIn) {
        const double wantLat = (g.origin1 + at[0]) / kToArcSeconds, wantLon = (g.origin2 + at[1]) / kToArcSeconds;
        double lat = wantLat, lon = wantLon;
        const double* r = nullptr;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(Apply(core, helmertOnly, lat, lon, 200, r), 0);
            double tLat = 0, tLon = 0, tH = 0;
            XYZtoBLH(core.object, &r[7], &r[8], &r[9], r[5], r[6], &tLat, &tLon, &tH);
            lat += wantLat - tLat;
            lon += wantLon - tLon;
        }
        const std::vector<V3> in = {{lon / kDeg, lat / kDeg, 200}};
        const std::vector<V3> xyz = Proj::Run(helmert, in);
        const std::vector<V3> blh = Proj::Run(helmert + " +step +inv " + target, in);
        ASSERT_EQ(xyz.size(), 1u);
        ASSERT_EQ(blh.size(), 1u);

        ASSERT_EQ(Apply(core, set, lat, lon, 200, r), 0);
        EXPECT_LT(Distance({r[7], r[8], r[9]}, xyz[0]), 1e-3);

        // The grid stage by hand: bilinear between the four nodes around PROJ's target position.
        const double pLat = blh[0].b * 3600 - g.origin1, pLon = blh[0].a * 3600 - g.origin2;
        const double row = (1.5 * g.spacing1 - pLat) / g.spacing1; // 0 at the northern row
        const double col = (pLon + 1.5 * g.spacing2) / g.spacing2; // 0 at the western column
        const int r0 = std::min(static_cast<int>(row), 2), c0 = std::min(static_cast<int>(col), 2);
        const double fr = row - r0, fc = col - c0;
        const auto bilinear = [&](const double* v) {
            const double north = v[4 * r0 + c0] * (1 - fc) + v[4 * r0 + c0 + 1] * fc;
            const double south = v[4 * (r0 + 1) + c0] * (1 - fc) + v[4 * (r0 + 1) + c0 + 1] * fc;
            return north * (1 - fr) + south * fr;
        };
        const double dH = bilinear(g.residualHeight) + g.meanHeight;
        const std::vector<V3> corrected = {{blh[0].a + (bilinear(g.residual2) + g.mean2) / 3600,
                                            blh[0].b + (bilinear(g.residual1) + g.mean1) / 3600, blh[0].c - dH}};
        const std::vector<V3> expected = Proj::Run(target, corrected);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_NEAR(r[29], dH, 1e-5);
        EXPECT_LT(Distance({r[10], r[11], r[12]}, expected[0]), 1e-3) << at[0] << "," << at[1];
        EXPECT_EQ(r[19], r[10]);

        // The broadcaster's 1025 parameters, applied as well, against PROJ's transverse Mercator.
        RtcmTransform projected = set;
        projected.helmert.usedMessages |= 0x04;
        ASSERT_EQ(Apply(core, projected, lat, lon, 200, r), 0);
        char tmerc[256];
        std::snprintf(tmerc, sizeof tmerc, "+proj=tmerc +lat_0=%.12f +lon_0=%.12f +k_0=%.12f +x_0=%.3f +y_0=%.3f ",
                      p.originLat, p.originLon, p.scale, p.falseEasting, p.falseNorthing);
        const std::vector<V3> plane = Proj::Run(std::string(tmerc) + "+a=6377397.155 +b=6356078.963", corrected);
        ASSERT_EQ(plane.size(), 1u);
        EXPECT_LT(Distance({r[19], r[20], r[21]}, plane[0]), 1e-3);
    }
}
