// Record choice, the datum shift of GLONASS records, the BDS GEO set, SBAS table and light-time modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/GnssEphemeris.h"

namespace {

GnssEph Record(int32_t sat, int32_t week, double sow, int32_t health = 0)
{
    GnssEph e{};
    e.sat = sat;
    e.toc.week = week;
    e.toc.secondsOfWeek = sow;
    e.toe = sow;
    e.tocSow = sow;
    e.health = health;
    e.sqrtA = 5153.7;
    return e;
}

TEST(EphemerisChoice, SlotLookUp)
{
    EphemerisStore store;
    for (int i = 0; i < 70; ++i)
        store.records.push_back(Record(0, 1590, 0));
    store.records[5] = Record(5, 1590, 1000);
    store.records[258 - 198 + 64] = Record(0, 0, 0); // out of the store: 124 >= 70
    store.records[33] = Record(37, 1590, 1000);      // GLONASS slot of 37 is 33
    store.records[61 - 0] = Record(1, 1590, 0);
    store.records[59 - 0] = Record(257, 1590, 1000); // BDS 257: slot 59 holds it
    CGnssEphemeris ephem;
    GnssEph out;
    struct Case {
        int32_t sat;
        int16_t system;
        double t;
        int expected;
    } const kCases[] = {
        {5, SysGps, 1500, 1},      {5, SysGps, 1000 + 7240, 0}, {37, SysGlonass, 1900, 1},
        {37, SysGlonass, 1960, 0}, {257, SysBds, 1000, 1},      {258, SysBds, 1000, 0},
        {70, SysGps, 0, 0},        {6, SysGps, 0, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ephem.SelectEphemeris(store, 1590, c.sat, c.system, c.t, 1, false, out), c.expected)
            << c.sat;
    // A BDS satellite whose slot holds another satellite is found 64 slots further on.
    store.records.resize(200);
    store.records[260 - 198] = Record(5, 1590, 0);
    store.records[260 - 198 + 64] = Record(260, 1590, 1000);
    ASSERT_EQ(ephem.SelectEphemeris(store, 1590, 260, SysBds, 1000, 1, false, out), 1);
    EXPECT_EQ(out.sat, 260);
    store.records[5].health = 1;
    EXPECT_EQ(ephem.SelectEphemeris(store, 1590, 5, SysGps, 1000, 1, false, out), 0);
    EXPECT_EQ(ephem.SelectEphemeris(store, 1590, 5, SysGps, 1000, 1, true, out), 1);
}

TEST(EphemerisChoice, SearchStopsEarlyByTheSystemsLimit)
{
    struct Case {
        int32_t sat;
        int16_t system;
        double chosenAge;
    } const kCases[] = {{3, SysGps, 1000}, {260, SysBds, 1000}, {40, SysGlonass, 500}};
    CGnssEphemeris ephem;
    for (const Case& c : kCases) {
        EphemerisStore store;
        store.records = {Record(c.sat, 1590, 10000 - 1000), Record(c.sat, 1590, 10000 - 500)};
        GnssEph out;
        ASSERT_EQ(ephem.SelectEphemeris(store, 1590, c.sat, c.system, 10000, 0, false, out), 1);
        EXPECT_EQ(10000 - out.toc.secondsOfWeek, c.chosenAge) << c.sat;
    }
    // A record with toe 0 dated at the end of the previous week is aged across the week's end.
    EphemerisStore store;
    store.records = {Record(7, 1589, 604000)};
    store.records[0].toe = 0;
    GnssEph out;
    EXPECT_EQ(ephem.SelectEphemeris(store, 1590, 7, SysGps, 100, 0, false, out), 1);
    store.records[0].toe = 1;
    EXPECT_EQ(ephem.SelectEphemeris(store, 1590, 7, SysGps, 100, 0, false, out), 1)
        << "900 s by the plain rule";
    EXPECT_EQ(ephem.SelectEphemeris(store, 1590, 7, SysGps, 302000, 0, false, out), 0);
}

TEST(GlonassOrbit, DatumShiftByTheRecordsDate)
{
    GnssEph e{};
    e.af1 = 20000e3; // X
    e.deltaN = 10000e3;
    e.OMEGAdot = 5000e3;
    struct Case {
        int year, month;
        double dx, dy, dz;
    } const kCases[] = {
        {2007, 9, -1.9e-6 * 10000e3, 1.9e-6 * 20000e3 + 2.5, 0},
        {2007, 10, -0.36, 0.08, 0.18},
        {2013, 12, -0.36, 0.08, 0.18},
        {2014, 1, 0, 0, 0},
    };
    CGnssEphemeris ephem;
    for (const Case& c : kCases) {
        e.toc.year = c.year;
        e.toc.month = c.month;
        double pos[3], clock;
        ephem.GlonassState(e, 0.0, pos, nullptr, clock);
        EXPECT_NEAR(pos[0] - 20000e3, c.dx, 1e-6) << c.year << "-" << c.month;
        EXPECT_NEAR(pos[1] - 10000e3, c.dy, 1e-6);
        EXPECT_NEAR(pos[2] - 5000e3, c.dz, 1e-6);
    }
}

TEST(GlonassOrbit, IntegrationFollowsACircularOrbit)
{
    // A circular equatorial orbit in the inertial frame seen from the rotating frame (J2 and the
    // accelerations aside, which hold the radius): after a quarter of an hour the radius is kept.
    GnssEph e{};
    e.toc.year = 2020;
    const double r = 25510e3, v = std::sqrt(398600.4418e9 / r) - 7.292115e-5 * r;
    e.af1 = r;
    e.e = v; // VY
    double pos[3], vel[3], clock;
    CGnssEphemeris ephem;
    ephem.GlonassState(e, 900.0, pos, vel, clock);
    EXPECT_NEAR(std::hypot(pos[0], pos[1]), r, 2000.0);
    EXPECT_NEAR(pos[2], 0.0, 1e-6);
}

TEST(BdsOrbit, GeoSetCoversBothGenerations)
{
    for (int32_t sat : {257, 261, 315, 319})
        EXPECT_TRUE(IsBdsGeoSatellite(sat)) << sat;
    for (int32_t sat : {262, 272, 273, 274, 314, 320})
        EXPECT_FALSE(IsBdsGeoSatellite(sat)) << sat;
}

TEST(SbasOrbit, FixedGeoPositions)
{
    CGnssEphemeris ephem;
    double pos[3], vel[3] = {1, 1, 1}, clock = 1;
    ASSERT_EQ(ephem.SbasGeoPosition(10, pos, vel, clock), 1);
    EXPECT_NEAR(std::atan2(pos[1], pos[0]) * 180 / M_PI, 140.03, 1e-9);
    EXPECT_NEAR(std::hypot(pos[0], pos[1]), 6378137.0 + 35792554.0, 1e-3);
    EXPECT_EQ(vel[0], 0);
    EXPECT_EQ(clock, 0);
    EXPECT_EQ(ephem.SbasGeoPosition(11, pos, vel, clock), 0);
    EXPECT_EQ(ephem.SbasGeoPosition(40, pos, vel, clock), 0);
    EXPECT_EQ(ephem.SbasGeoPosition(0, pos, vel, clock), 0);
}

TEST(BroadcastOrbit, LightTimeModes)
{
    // A near-circular GPS orbit; mode 2 leaves out the earth's rotation, mode 3 stops after one rotation.
    GnssEph e = Record(9, 1590, 345600);
    e.e = 0.01;
    e.i0 = 0.96;
    EphemerisStore store{{e}};
    CGnssEphemeris ephem;
    const double rcv[3] = {-2700000, -4300000, 3850000};
    double p[4][3], v[3], clock, rel, g1, g2;
    for (int mode = 1; mode <= 3; ++mode)
        ASSERT_EQ(ephem.KeplerSatellite(store, 1590, 9, 345600, rcv[0], rcv[1], rcv[2], 0, mode, false,
                                        p[mode], v, clock, rel, g1, g2),
                  1);
    const double rotated = std::hypot(p[1][0] - p[2][0], p[1][1] - p[2][1]);
    // The earth turns 7.3e-5 rad/s x about 80 ms under a satellite 26600 km from its axis.
    EXPECT_GT(rotated, 100.0);
    EXPECT_LT(rotated, 200.0);
    EXPECT_NEAR(p[1][2], p[2][2], 0.01);
    EXPECT_LT(std::hypot(p[1][0] - p[3][0], p[1][1] - p[3][1]), 0.01);
}

} // namespace
