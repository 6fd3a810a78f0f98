// The satellite and correction steps of one epoch on the real broadcast and precise orbits of a day.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineData.h"
#include "engine/GnssEpoch.h"
#include "testsupport/Setup.h"

using namespace enginetest;

namespace {

constexpr const char* kNav = "engine/brdc1820.10n";
constexpr const char* kSp3 = "engine/igs15904.sp3";
// Earth-centred coordinates in metres, passed as the receiver position to every call below.
constexpr double kRcv[3] = {918129.0, -4346071.0, 4561977.0}; // a station in North America
// Speed of light in m/s, used to turn clock values in seconds into metres.
constexpr double kC = 299792458.0;

class EpochSteps : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveData(kNav) || !HaveData(kSp3))
            KVL_SKIP_MISSING_SETUP() << "real recordings " << DataPath(kNav) << ", " << DataPath(kSp3)
                         << " missing (set KVL_DATA_DIR)";
        store = ReadRinex2GpsNav(DataPath(kNav));
        precise.tables.push_back(ReadSp3(DataPath(kSp3)));
        epoch.time.week = 1590;
        // 345600 + 5 * 3600 + 600 = 364200 s, so the week seconds and the hour, minute and day
        // fields all describe 05:10 of the same day.
        epoch.time.secondsOfWeek = 345600 + 5 * 3600 + 600;
        epoch.time.hour = 5;
        epoch.time.minute = 10;
        epoch.time.dayOfYear = 182;
        for (int32_t sat : {2, 4, 5, 7, 10, 13, 33, 1802, 1831, 1832}) {
            epoch.sats[sat].sat = sat;
            epoch.sats[sat].flags = 0;
        }
        // Satellite 5 is excluded before any call; the first test expects it to keep that flag and
        // get no position.
        epoch.sats[5].flags = SatExcluded;
    }
    EphemerisStore store;
    PreciseOrbitSet precise;
    GnssEpoch40 epoch;
    CGnssEpoch engine;
};

TEST_F(EpochSteps, BroadcastAndPreciseOrbitsOfTheSatellites)
{
    // A copy, so the broadcast-only run (nullptr orbit set) and the precise run start from the
    // same epoch state.
    GnssEpoch40 broadcast = epoch;
    engine.ComputeSatellites(nullptr, kRcv[0], kRcv[1], kRcv[2], broadcast, store, 0, 1, false, false);
    engine.ComputeSatellites(&precise, kRcv[0], kRcv[1], kRcv[2], epoch, store, 0, 1, false, false);
    for (int32_t sat : {2, 4, 7, 10, 13}) {
        const SatGeom& b = broadcast.geometry.at(sat);
        const SatGeom& p = epoch.geometry.at(sat);
        // In these expectations source 1 marks a broadcast result and 0 a precise one; the precise
        // result carries a zero group delay.
        EXPECT_EQ(b.source, 1);
        EXPECT_EQ(p.source, 0);
        EXPECT_EQ(p.groupDelay[0], 0.0);
        // Broadcast and precise orbits must agree within 6 m in position, and their clocks within
        // 5 m once scaled by kC.
        EXPECT_LT(std::hypot(b.pos[0] - p.pos[0], b.pos[1] - p.pos[1], b.pos[2] - p.pos[2]), 6.0) << sat;
        EXPECT_LT(std::fabs(b.clockOffset - p.clockOffset) * kC, 5.0) << sat;
        EXPECT_NEAR(b.elevation, p.elevation, 1e-5);
        EXPECT_EQ(epoch.sats.at(sat).flags, 0);
    }
    EXPECT_EQ(epoch.sats.at(5).flags, SatExcluded);
    EXPECT_EQ(epoch.geometry.at(5).pos[0], 0.0);
    for (int32_t sat : {33, 1831, 1832})
        EXPECT_EQ(epoch.sats.at(sat).flags, SatNoOrbit) << sat;
    const SatGeom& geo = epoch.geometry.at(1802);
    EXPECT_EQ(geo.source, 1);
    // The longitude of satellite 1802's position must be 140.03 degrees, and its clock stays zero.
    EXPECT_NEAR(std::atan2(geo.pos[1], geo.pos[0]) * 180 / M_PI, 140.03, 1e-9);
    EXPECT_EQ(geo.clockOffset, 0.0);
}

TEST_F(EpochSteps, PreciseClockCheckedAgainstTheBroadcastClock)
{
    struct Case {
        double offsetMetres;
        int32_t source;
    } const kCases[] = {{150.0, 1}, {50.0, 0}};
    for (const Case& c : kCases) {
        PreciseOrbitSet shifted = precise;
        for (PreciseOrbitEpoch& e : shifted.tables[0].epochs)
            e.sats.at(7).clock += c.offsetMetres / kC * 1e6;
        GnssEpoch40 run = epoch;
        engine.ComputeSatellites(&shifted, kRcv[0], kRcv[1], kRcv[2], run, store, 0, 1, false, false);
        EXPECT_EQ(run.geometry.at(7).source, c.source) << c.offsetMetres;
        SatGeom one;
        // The single-satellite call must return 1 and make the same source choice as the
        // whole-epoch call.
        ASSERT_EQ(engine.ComputeOneSatellite(one, kRcv[0], kRcv[1], kRcv[2], 1590, epoch.time.secondsOfWeek,
                                             7, &shifted, store, 0),
                  1);
        EXPECT_EQ(one.source, c.source);
    }
}

TEST_F(EpochSteps, CorrectionsWithGridAndBroadcastModel)
{
    engine.ComputeSatellites(nullptr, kRcv[0], kRcv[1], kRcv[2], epoch, store, 0, 1, false, false);
    FixOptions options{};
    options.ionoFlags = 0x101; // only the low byte counts: GPS parameters valid
    const double klob[8] = {1.1e-8, 0, -6e-8, 0, 90000, 0, -2e5, 0};
    std::copy(klob, klob + 8, options.gpsIono);
    IonoGridSet grids;
    IonoGridRecord rec;
    rec.startWeek = rec.endWeek = 1590;
    rec.startMs = 0;
    rec.endMs = 604799000;
    // 90 to -90 in steps of -2.5 and -180 to 180 in steps of 5 each give 73 nodes, matching rows
    // and cols.
    rec.firstLat = 90, rec.lastLat = -90, rec.latStep = -2.5;
    rec.firstLon = -180, rec.lastLon = 180, rec.lonStep = 5;
    rec.shellHeight = 450000, rec.earthRadius = 6371000;
    rec.rows = 73, rec.cols = 73;
    for (int32_t ms : {0, 400000000}) { // two maps, as a time far from one map needs a second
        rec.maps[{1590, ms}].Allocate(73, 73);
        for (auto& row : rec.maps[{1590, ms}].values)
            std::fill(row.begin(), row.end(), 200.0); // 20 TECU everywhere
    }
    grids.records.push_back(rec);
    // The satellite step must run first, since the corrections use the elevations it stores in the
    // geometry.
    engine.ApplyCorrections(options, kRcv[0], kRcv[1], kRcv[2], epoch, &grids);
    int withGrid = 0;
    for (const auto& [sat, g] : epoch.geometry) {
        // Satellites with a negative flag are skipped.
        if (epoch.sats.at(sat).flags < 0)
            continue;
        if (g.elevation <= 0) {
            EXPECT_EQ(g.models.count(1), 0u) << sat;
            continue;
        }
        // Obliquity on a shell of radius 6371000 + 450000 = 6821000 m; at the zenith f = 1 and
        // model 1 is -20 * 40.3e16 / 1575.42e6² ≈ -3.247 m.
        const double f = 1.0 / std::sqrt(1.0 - std::pow(std::cos(g.elevation) * 6371000 / 6821000, 2));
        EXPECT_NEAR(g.models.at(1), -20.0 * f * 40.3e16 / (1575.42e6 * 1575.42e6), 1e-9) << sat;
        EXPECT_LT(g.models.at(2), 0.0);
        EXPECT_GT(g.models.at(5), 2.0);
        ++withGrid;
    }
    // At least three satellites above the horizon must get the grid term.
    EXPECT_GE(withGrid, 3);
}

TEST(EpochGeometry, AzimuthAndElevation)
{
    CGnssEpoch engine;
    double az = 1, el = 1;
    // With the receiver and the point both on the z axis, the call returns 0 and sets both
    // outputs, which start at 1, to 0.
    EXPECT_EQ(engine.AzimuthElevation(0, 0, 6378137, 0, 0, 7e6, az, el), 0);
    EXPECT_EQ(az, 0);
    EXPECT_EQ(el, 0);
    // From the equator at longitude 0: straight up, due north and due east.
    ASSERT_EQ(engine.AzimuthElevation(6378137, 0, 0, 26e6, 0, 0, az, el), 1);
    EXPECT_NEAR(el, M_PI / 2, 1e-9);
    // The point lies 1e6 m north along z at the same x, so it is on the horizon with azimuth 0.
    engine.AzimuthElevation(6378137, 0, 0, 6378137, 0, 1e6, az, el);
    EXPECT_NEAR(az, 0, 1e-9);
    EXPECT_NEAR(el, 0, 1e-9);
    engine.AzimuthElevation(6378137, 0, 0, 6378137, -1e6, 0, az, el);
    EXPECT_NEAR(az, 3 * M_PI / 2, 1e-9) << "west, counted clockwise from north";
}

} // namespace
