// Troposphere and ionosphere models against closed-form values of their definitions.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/GnssEphemeris.h"
#include "engine/GnssObsError.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kC = 299792458.0;

struct Station {
    double xyz[3];
};

Station At(double latDeg, double lonDeg, double h)
{
    Station s;
    BLHtoXYZWgs84(latDeg * kDeg, lonDeg * kDeg, h, s.xyz);
    return s;
}

TEST(Troposphere, SaastamoinenZenithAtSeaLevel)
{
    // At 45 degrees f = 1 and the zenith hydrostatic delay is 0.002277 x 1013.25 m; both Niell mappings
    // are 1 at the zenith, and the wet factor at 291.2 K is (0.2789 / 291.2 + 0.05).
    CGnssObsError m;
    const Station s = At(45, 10, 0);
    double delay = 0, wet = 0;
    ASSERT_EQ(m.SaastamoinenNiell(s.xyz[0], s.xyz[1], s.xyz[2], 100, M_PI / 2, delay, wet), 1);
    const double w = 0.2789 / 291.2 + 0.05;
    EXPECT_NEAR(wet, w, 1e-6);
    EXPECT_NEAR(delay, 0.002277 * 1013.25 + 8.5 * w, 1e-6);
}

TEST(Troposphere, NiellMappingRowsByLatitude)
{
    CGnssObsError m;
    double mh10, mw10, mhS40, mwS40, mh15, mw15, mh70, mw70, mh60, mw60, mh75, mw75;
    // Day 28 puts the seasonal term at its full amplitude.
    m.NiellMapping(28, 10, 0, 5 * kDeg, mh10, mw10);
    m.NiellMapping(28, 15, 0, 5 * kDeg, mh15, mw15);
    m.NiellMapping(28, -40, 0, 5 * kDeg, mhS40, mwS40);
    m.NiellMapping(28, 60, 0, 5 * kDeg, mh60, mw60);
    m.NiellMapping(28, 70, 0, 5 * kDeg, mh70, mw70);
    m.NiellMapping(28, 75, 0, 5 * kDeg, mh75, mw75);
    EXPECT_DOUBLE_EQ(mh10, mh15);
    EXPECT_DOUBLE_EQ(mhS40, mh15) << "negative latitudes take the 15-degree row";
    EXPECT_DOUBLE_EQ(mw10, mw15);
    EXPECT_GT(mh70, std::min(mh60, mh75));
    EXPECT_LT(mh70, std::max(mh60, mh75));
    // Magnitudes of the published curves at 5 degrees: about 10.1 hydrostatic and 10.6 wet.
    EXPECT_NEAR(mh15, 10.1, 0.2);
    EXPECT_NEAR(mw15, 10.6, 0.3);
    double mh, mw;
    m.NiellMapping(200, 45, 0, M_PI / 2, mh, mw);
    EXPECT_NEAR(mh, 1.0, 1e-12);
    EXPECT_NEAR(mw, 1.0, 1e-12);
}

TEST(Troposphere, HopfieldStandardAtmosphere)
{
    CGnssObsError m;
    const Station sea = At(30, 0, 0);
    double zenith = 0, low = 0;
    m.Hopfield(sea.xyz[0], sea.xyz[1], sea.xyz[2], M_PI / 2, zenith);
    m.Hopfield(sea.xyz[0], sea.xyz[1], sea.xyz[2], 10 * kDeg, low);
    // Dry part at the zenith: 1.552e-5 P / T (148.72 T - 488.3552) / sin(sqrt(E^2 + 0.001904)).
    const double t = 291.15, dry = 1.552e-5 * 1013.25 / t * (148.72 * t - 488.3552) /
                                   std::sin(std::sqrt(M_PI * M_PI / 4 + 0.001904));
    EXPECT_GT(zenith, dry);
    EXPECT_NEAR(zenith, 2.45, 0.1);
    EXPECT_NEAR(low / zenith, 5.6, 0.3);
    const Station high = At(30, 0, 12000);
    m.Hopfield(high.xyz[0], high.xyz[1], high.xyz[2], M_PI / 2, zenith);
    EXPECT_EQ(zenith, 0.0);
}

TEST(Ionosphere, KlobucharNightAndPeriodFloor)
{
    CGnssObsError m;
    const Station s = At(40, -100, 0);
    const double alpha[4] = {1.2e-8, 0, 0, 0}, beta[4] = {50000, 0, 0, 0};
    const double lonTerm = 43200.0 * (-100.0 / 180.0);
    double v = 0;
    m.Klobuchar(alpha, beta, 7200.0 - lonTerm, s.xyz[0], s.xyz[1], s.xyz[2], 0, M_PI / 2, v); // 2 h local
    const double f = 1.0 + 16.0 * std::pow(0.53 - 0.5, 3);
    EXPECT_NEAR(v, -kC * 5e-9 * f, 1e-9);
    // At 14 h local time the cosine term peaks: 5 ns + AMP; with PER floored at 72000 s the value
    // an hour later is 5 ns + AMP (1 - x^2/2 + x^4/24) with x = 2 pi 3600 / 72000.
    for (double after : {0.0, 3600.0}) {
        // Looking north from the zenith keeps the pierce point on the receiver's meridian.
        const double tow = 50400.0 - lonTerm + after;
        m.Klobuchar(alpha, beta, tow, s.xyz[0], s.xyz[1], s.xyz[2], 0, M_PI / 2, v);
        const double x = 2 * M_PI * after / 72000.0;
        EXPECT_NEAR(v, -kC * f * (5e-9 + 1.2e-8 * (1 - x * x / 2 + x * x * x * x / 24)), 1e-6) << after;
    }
}

// Values printed by the unit tests of an independent open GNSS library (RTKLIB 2.4.3, atmosphere
// tests): the broadcast ionosphere delay (m) and the Niell mapping functions, each to 1e-8. That library
// gives the delay positive; ours is the correction, negative.
struct Geo {
    double lat, lon, h;
};
constexpr Geo kPos1{35, 140, 100}, kPos2{-80, -170, 1000}, kPos3{10, 30, 0};
constexpr double kAzEl1[2] = {60, 75}, kAzEl2[2] = {190, 3}, kAzEl3[2] = {350, 60}, kAzEl4[2] = {0, 90};

TEST(Ionosphere, KlobucharMatchesIndependentLibrary)
{
    // 16 January 2007 is a Tuesday: 01:00, 13:00 and 22:00 GPS time as seconds of week.
    constexpr double kT1 = 2 * 86400 + 3600, kT2 = 2 * 86400 + 13 * 3600, kT3 = 2 * 86400 + 22 * 3600;
    const double alpha[4] = {0.2e-7, -0.8e-8, -0.5e-7, 0.1e-6}, beta[4] = {0.2e6, 0.2e6, -0.1e6, -0.1e7};
    struct Case {
        double tow;
        Geo pos;
        const double* azel;
        double delay;
    } const kCases[] = {
        {kT1, kPos1, kAzEl1, 6.73590532099438}, {kT1, kPos2, kAzEl1, 3.56895382197387},
        {kT1, kPos3, kAzEl1, 3.80716435655161}, {kT2, kPos1, kAzEl1, 5.21796954585452},
        {kT3, kPos1, kAzEl1, 5.90190539264777}, {kT1, kPos1, kAzEl2, 21.6345415123632},
        {kT1, kPos1, kAzEl3, 7.33844278822561}, {kT1, kPos1, kAzEl4, 6.58339711400694},
    };
    CGnssObsError m;
    for (const Case& c : kCases) {
        const Station s = At(c.pos.lat, c.pos.lon, c.pos.h);
        double v = 0;
        ASSERT_EQ(m.Klobuchar(alpha, beta, c.tow, s.xyz[0], s.xyz[1], s.xyz[2], c.azel[0] * kDeg,
                              c.azel[1] * kDeg, v),
                  1);
        EXPECT_NEAR(-v, c.delay, 1e-8) << c.pos.lat << " " << c.azel[0] << " " << c.tow;
    }
}

TEST(Troposphere, NiellMappingMatchesIndependentLibrary)
{
    // Northern stations only: that library moves southern seasons by half a year, which ours does not.
    // Its day of year carries the time of day (16.25 at 06:00, 365.99999 at the year's last second);
    // ours is whole days, which moves the hydrostatic value by up to 2e-8, and by 3.4e-5 at 3 degrees
    // where the mapping is steep. The wet function has no seasonal term and agrees to 1e-8 everywhere.
    struct Case {
        int doy;
        Geo pos;
        const double* azel;
        double mh, mw, mhTolerance;
    } const kCases[] = {
        {16, kPos1, kAzEl1, 1.035184526466435, 1.035233787448654, 2e-8},
        {16, kPos1, kAzEl2, 14.643271711748200, 16.455045694559484, 4e-5},
        {16, kPos1, kAzEl3, 1.154226397147367, 1.154481126139610, 2e-8},
        {16, kPos1, kAzEl4, 1.0, 1.0, 1e-12},
        {366, kPos1, kAzEl1, 1.035184415128022, 1.035233787448654, 2e-8},
        {16, kPos3, kAzEl1, 1.035181919429758, 1.035233200318210, 2e-8},
    };
    CGnssObsError m;
    for (const Case& c : kCases) {
        double mh = 0, mw = 0;
        ASSERT_EQ(m.NiellMapping(c.doy, c.pos.lat, c.pos.h, c.azel[1] * kDeg, mh, mw), 1);
        EXPECT_NEAR(mh, c.mh, c.mhTolerance) << c.doy << " " << c.azel[1];
        EXPECT_NEAR(mw, c.mw, 1e-8) << c.doy << " " << c.azel[1];
    }
}

TEST(Ionosphere, ThinShellDayAndNight)
{
    CGnssObsError m;
    const Station s = At(0, 0, 0);
    GnssEpoch40 epoch;
    struct Case {
        int hour;
        double tec;
    } const kCases[] = {
        {14, 4e17}, {20, 1e17}, {23, 1e17}, {8, 1e17}, {11, 1e17 + 3e17 * std::cos(-0.25 * M_PI)}};
    for (const Case& c : kCases) {
        epoch.time.hour = c.hour;
        epoch.time.minute = 0;
        double v = 0;
        m.ThinShellIono(epoch, M_PI / 2, 1575.42e6, s.xyz[0], s.xyz[1], s.xyz[2], v);
        EXPECT_NEAR(v, -40.3 * c.tec / (1575.42e6 * 1575.42e6), 1e-9) << c.hour;
    }
}

TEST(SatelliteModels, ElevationRangeAndModelChoice)
{
    CGnssObsError m;
    const Station s = At(35, 135, 50);
    GnssEpoch40 epoch;
    epoch.time.dayOfYear = -1;
    epoch.time.month = 7;
    epoch.time.day = 1;
    const double sat[3] = {15e6, 10e6, 20e6}, vel[3] = {1000, -2000, 500};
    const double params[8] = {1e-8, 0, 0, 0, 90000, 0, 0, 0};
    std::map<int32_t, double> models;
    double rel = 1;
    EXPECT_EQ(m.SatelliteModels(epoch, s.xyz[0], s.xyz[1], s.xyz[2], sat, vel, 1, params, 0, 0.0, 1575.42e6,
                                models, rel),
              0);
    EXPECT_TRUE(models.empty());
    EXPECT_EQ(rel, 0);
    ASSERT_EQ(m.SatelliteModels(epoch, s.xyz[0], s.xyz[1], s.xyz[2], sat, vel, 1, params, 0, M_PI / 2,
                                1575.42e6, models, rel),
              1);
    EXPECT_EQ(models.size(), 4u);
    EXPECT_LT(models.at(2), 0);
    EXPECT_NEAR(rel, 2 * (15e9 - 20e9 + 10e9) / kC, 1e-9);
    m.SatelliteModels(epoch, s.xyz[0], s.xyz[1], s.xyz[2], sat, vel, 2, params, 0, 0.5, 1575.42e6, models,
                      rel);
    EXPECT_EQ(models.at(2), 0.0);
    m.SatelliteModels(epoch, s.xyz[0], s.xyz[1], s.xyz[2], sat, vel, 0, params, 0, 0.5, 1575.42e6, models,
                      rel);
    EXPECT_EQ(models.count(2), 0u);
}

} // namespace
