// File names of the RINEX output and the station id they are made from.
#include <gtest/gtest.h>

#include "Naming.h"

using namespace readraw;

namespace {
FileNaming Base(int version, int layout)
{
    FileNaming n;
    n.station = "ABCD";
    n.version = version;
    n.layout = layout;
    n.start.year = 2024;
    n.start.month = 6;
    n.start.day = 2;
    n.start.hour = 10;
    n.start.minute = 7;
    n.spanSeconds = 300;
    n.interval = 1;
    return n;
}

struct NameCase {
    int version, layout;
    double span, interval;
    bool hourly;
    char system;
    bool nav;
    const char* expected;
};
} // namespace

TEST(RinexNames, FollowTheConventionsOfEachVersionAndLayout)
{
    const NameCase cases[] = {
        // RINEX 3 long names: period from the span, frequency from the interval, system and type.
        {22, 0, 300, 1, false, 'M', false, "ABCD00XXX_R_20241541007_15M_01S_MO.rnx"},
        {22, 0, 660, 30, false, 'G', false, "ABCD00XXX_R_20241541007_15M_30S_GO.rnx"},
        {21, 0, 2400, 0.1, false, 'M', false, "ABCD00XXX_R_20241541007_40M_10Z_MO.rnx"},
        {20, 0, 3.5 * 3600, 120, false, 'M', false, "ABCD00XXX_R_20241541007_04H_02M_MO.rnx"},
        {22, 0, 86400, 0, false, 'M', false, "ABCD00XXX_R_20241541007_01D_00U_MO.rnx"},
        // Long spans and intervals: days up to 99, then years; what no unit holds is unspecified.
        {22, 0, 49 * 86400.0 + 1, 4257262.001, false, 'M', false, "ABCD00XXX_R_20241541007_50D_49D_MO.rnx"},
        {22, 0, 99 * 86400.0, 99.4 * 86400, false, 'M', false, "ABCD00XXX_R_20241541007_99D_99D_MO.rnx"},
        {22, 0, 99 * 86400.0 + 1, 99.5 * 86400, false, 'M', false, "ABCD00XXX_R_20241541007_01Y_00U_MO.rnx"},
        {22, 0, 400 * 86400.0, 7200, false, 'M', false, "ABCD00XXX_R_20241541007_02Y_02H_MO.rnx"},
        {22, 0, 100 * 365 * 86400.0, 1e12, false, 'M', false, "ABCD00XXX_R_20241541007_00U_00U_MO.rnx"},
        {22, 0, 300, 1, false, 'E', true, "ABCD00XXX_R_20241541007_15M_EN.rnx"},
        {22, 1, 300, 1, false, 'M', true, "ABCD00XXX_R_20241541007_15M_MN.rnx"},
        // RINEX 2 short names: station in lower case, day of year, session, year, type letter.
        {12, 0, 300, 1, false, 'M', false, "abcd1540.24O"},
        {10, 0, 300, 1, true, 'M', false, "abcd154k.24O"},
        {12, 0, 300, 1, false, 'G', true, "abcd1540.24N"},
        {12, 0, 300, 1, false, 'R', true, "abcd1540.24G"},
        {13, 0, 300, 1, false, 'E', true, "abcd1540.24L"},
        // RINEX 3 layouts with short names: the BDS letter differs, layout 5 has one mixed file.
        {22, 2, 300, 1, false, 'C', true, "abcd1540.24C"},
        {22, 3, 300, 1, false, 'C', true, "abcd1540.24F"},
        {22, 4, 300, 1, false, 'C', true, "abcd1540.24R"},
        {22, 5, 300, 1, false, 'M', true, "abcd1540.24P"},
        {22, 2, 300, 1, false, 'M', false, "abcd1540.24O"},
    };
    for (const NameCase& c : cases) {
        FileNaming n = Base(c.version, c.layout);
        n.spanSeconds = c.span;
        n.interval = c.interval;
        n.hourly = c.hourly;
        EXPECT_EQ(c.nav ? NavFileName(n, c.system) : ObsFileName(n, c.system), c.expected)
            << "version " << c.version << " layout " << c.layout;
    }
}

TEST(RinexNames, DayOfYearCountsTheLeapDay)
{
    FileNaming n = Base(12, 0);
    n.start.month = 3;
    n.start.day = 1;
    EXPECT_EQ(ObsFileName(n, 'M'), "abcd0610.24O");
    n.start.year = 2023;
    EXPECT_EQ(ObsFileName(n, 'M'), "abcd0600.23O");
}

TEST(RinexNames, OneMixedNavigationFileOnlyWhereTheLayoutAsksForIt)
{
    EXPECT_FALSE(MixedNavigation(Base(22, 0)));
    EXPECT_TRUE(MixedNavigation(Base(22, 1)));
    EXPECT_TRUE(MixedNavigation(Base(22, 5)));
    EXPECT_FALSE(MixedNavigation(Base(12, 1))); // RINEX 2 navigation files hold one system each
}

TEST(StationIds, AreFourLettersOrDigitsThatCannotLeaveTheFolder)
{
    EXPECT_EQ(StationId("WTZR 14201M010", "/x/a.ubx"), "WTZR");
    EXPECT_EQ(StationId("../../etc/passwd", "/x/a.ubx"), "ETCP");
    EXPECT_EQ(StationId("a/b", "/x/a.ubx"), "AB00");
    EXPECT_EQ(StationId("M\xC3\xBCller", "/x/a.ubx"), "MLLE");
    // Without a usable station name: the raw file's name up to its first dot.
    EXPECT_EQ(StationId("", "/data/ubx_20080526.ubx"), "UBX2");
    EXPECT_EQ(StationId(" -- ", "/data/ab.c.ubx"), "AB00");
    EXPECT_EQ(StationId("", "/data/.hidden"), "0000");
    EXPECT_EQ(StationId("", ""), "0000");
}
