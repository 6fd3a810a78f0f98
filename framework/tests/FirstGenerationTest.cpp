/*
 * Checks SVm_SV conversions at and just past the edge of each satellite-number range: the system,
 * PRN and name a number gets, and the base code and wavelengths SetWaveLengths fills for it. It
 * also round-trips a point through BLHTOXYZ and XYZtoBLHCalc on an ellipsoid far smaller than
 * Earth's.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/DeGnssComm.h"
#include "framework/Geodetic.h"
#include "framework/SVm_SV.h"

namespace {
constexpr double kC = 299792458.0;
constexpr double kL1 = kC / 1575.42e6;
constexpr double kGloL1 = kC / 1602e6; // k = 0
constexpr double kB1I = kC / 1561.098e6;
} // namespace

TEST(FirstGeneration, OlderRangesInNames)
{
    struct {
        int32_t number;
        int16_t system;
        int16_t prn;
        const char* text;
    } const cases[] = {
        {37, 2, 0, "R00"},       {38, 2, 1, "R01"},   {61, 2, 24, "R24"},     {62, 0, 62, "XXX"},
        {101, 0, 101, "XXX"},    {1060, 3, 36, "E36"}, {1061, 0, 1061, "XXX"}, {2055, 12, 7, "I07"},
        {2056, 0, 2056, "XXX"},  {1793, 13, 1, "S20"},
    };
    SVm_SV conv;
    // Numbers just past a range (62, 1061, 2056) fall back to system 0, the number itself as PRN,
    // and the text "XXX". 1793 gets system 13 and PRN 1, yet the name S20.
    for (const auto& c : cases) {
        m_SV sv{};
        conv.SVConvertTOm_SV(&c.number, &sv);
        EXPECT_EQ(sv.system, c.system) << c.number;
        EXPECT_EQ(sv.PRN, c.prn) << c.number;
        EXPECT_EQ(std::string(sv.text), c.text) << c.number;
    }
}

TEST(FirstGeneration, WaveLengthsReportTheSystemBase)
{
    // band0 and band2 tell the filled system apart.
    struct {
        int32_t sat;
        int32_t base;
        double band0, band2;
    } const cases[] = {
        {1, 1000, kL1, 1.0},
        {37, 1000, kL1, 1.0}, // named R00 but no GLONASS channel
        {38, 2000, kGloL1, kC / 1202.025e6},
        {61, 2000, kGloL1, kC / 1202.025e6},
        {62, 1000, kL1, 1.0},
        {257, 4000, kB1I, kC / 1268.52e6},
        {1025, 5000, kL1, kC / 1191.795e6},
        {1060, 5000, kL1, kC / 1191.795e6},
        {1061, 1000, kL1, 1.0},
        {1281, 6000, kL1, 1.0},
        {1537, 1000, kL1, 1.0}, // system L has no base of its own here
        {1793, 3000, kL1, 1.0},
        {2047, 3000, kL1, 1.0},
        {2049, 8000, kL1, 1.0},
        {2055, 8000, kL1, 1.0},
        {2056, 1000, kL1, 1.0},
        {819201, 1000, kL1, 1.0},
        {0, 1000, kL1, 1.0},
    };
    // Numbers with no matching range, and 37, fall back to base 1000, with the L1 wavelength in
    // band 0 and 1.0 in band 2.
    SVm_SV sv;
    for (const auto& c : cases) {
        int32_t base = -1;
        sv.SetWaveLengths(c.sat, 0, &base);
        EXPECT_EQ(base, c.base) << c.sat;
        EXPECT_DOUBLE_EQ(sv.waveLength[0], c.band0) << c.sat;
        EXPECT_DOUBLE_EQ(sv.waveLength[2], c.band2) << c.sat;
    }

    // A channel number shifts the first band: 1602 MHz + 562.5 kHz x (-7) = 1598.0625 MHz. A null
    // base pointer is accepted.
    sv.SetWaveLengths(38, -7, nullptr);
    EXPECT_DOUBLE_EQ(sv.waveLength[0], kC / 1598.0625e6);
}

// The iteration starts from the given semi-major axis; it must still converge on a body far from Earth.
TEST(FirstGeneration, GeodeticOnAnotherEllipsoid)
{
    // A semi-major axis of 1737400 m with eccentricity 0.1 puts the iteration's starting value far
    // from any Earth-sized ellipsoid.
    const double a = 1737400.0;
    const double e = 0.1;
    const double lat = 0.7;
    const double lon = -2.5;
    const double h = 1234.5;
    CDeGnssComm comm;
    double x = 0, y = 0, z = 0;
    comm.BLHTOXYZ(lat, lon, h, &x, &y, &z, a, e);
    const geodetic::Blh r = XYZtoBLHCalc(x, y, z, a, e);
    EXPECT_NEAR(r.lat, lat, 1e-9);
    EXPECT_NEAR(r.lon, lon, 1e-12);
    EXPECT_NEAR(r.h, h, 1e-4);
}
