// RINEX observation records of every version through the core's exports: texts written out by hand,
// the flag characters, the satellites each version keeps, and epochs of any size.
#include <cmath>
#include <limits>

#include "ObsHarness.h"
#include "testsupport/Rinex.h"

using namespace obstest;

namespace {

constexpr double kC = 299792458.0;
constexpr int32_t kGpsGlonass = (1 << 5) | (1 << 1);

// RINEX 2 records follow the type list of the last header, so every RINEX 2 test writes one first.
std::string Records2(Core& core, int32_t code, const KeyMap& keys, const GnssEpoch40& epoch,
                     int32_t systems = kAllSystems)
{
    HeaderArgs a;
    a.code = code;
    a.keys = keys;
    Header(core, a);
    return Records(core, code, keys, epoch, systems);
}

} // namespace

TEST(ObsRecord, Rinex3Golden)
{
    Core core;
    const KeyMap keys = {{1000, {0, 1, 2, 3}}, {1018, {0, 1}}, {2000, {0, 1, 2, 3}}};
    EpochBuilder b;
    b.Sat(3)
        .Add(0, 0, 21000000.123)
        .Add(0, 1, 110354000.456)
        .Add(0, 2, -1234.567)
        .Add(0, 3, 45.25)
        .Add(0, 6, 1)
        .Add(18, 0, 21000005.5)
        .Add(18, 1, 86000000.25);
    b.Sat(17).Add(0, 0, 22000000.5).Add(0, 1, 115000000.125).Add(0, 2, 321.5).Add(0, 3, 38.0);
    b.Sat(40)
        .Add(0, 0, 19500000.25)
        .Add(0, 1, 104000000.75)
        .Add(0, 2, 2000.0)
        .Add(0, 3, 51.0)
        .Add(10, 0, 1.0);
    b.Sat(1030).Add(0, 0, 23000000.0); // Galileo, switched off
    const std::string text = Records(core, 21 | kAllTypes, keys, b.epoch, kGpsGlonass);
    const std::string expected =
        "> 2023  9 19 11 44 40.9920000  0  3      \n"
        "G03  21000000.123   110354000.45618     -1234.567          45.250    21000005.500"
        "    86000000.250  \n"
        "G17  22000000.500   115000000.125 6       321.500          38.000                "
        "                  \n"
        "R03  19500000.250   104000000.750 9      2000.000          51.000  \n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(GetOutputPointer(core.object), core.buffer);
}

TEST(ObsRecord, Rinex2Golden)
{
    Core core;
    const KeyMap keys = {
        {1000, {0, 1, 2, 3}}, {1001, {0}}, {2000, {0, 1, 2, 3}}, {2010, {0, 1}}, {3000, {0, 1}}};
    EpochBuilder b(Time(2023, 9, 19, 11, 44, 40.992, 2280, 215080.992), 0.123456789 * kC);
    b.Sat(5)
        .Add(0, 0, 20123456.789)
        .Add(0, 1, 105678901.234)
        .Add(0, 2, -2500.125)
        .Add(0, 3, 47.9)
        .Add(1, 0, 20123457.5);
    b.Sat(47)
        .Add(0, 0, 21000000.0)
        .Add(0, 1, 112000000.5)
        .Add(0, 2, 100)
        .Add(0, 3, 45)
        .Add(0, 6, 1)
        .Add(10, 0, 21000001.25)
        .Add(10, 1, 87000000.75);
    b.Sat(1793).Add(0, 0, 38000000.5).Add(0, 1, 199000000.25);
    const std::string text = Records2(core, 12 | kAllTypes, keys, b.epoch);
    const std::string blank16(16, ' ');
    const std::string expected =
        " 23  9 19 11 44 40.9920000  0  3G05R10S20                            0.123456789\n"
        "  20123456.789    20123457.500   105678901.234 7     -2500.125          47.900  \n" +
        blank16 + blank16 + "\n" +
        "  21000000.000                   112000000.50017       100.000          45.000  \n"
        "  21000001.250    87000000.750  \n"
        "  38000000.500                   199000000.250                                  \n" +
        blank16 + blank16 + "\n";
    EXPECT_EQ(text, expected);
}

// Thirteen satellites: twelve and the clock on the first line, the thirteenth on a continuation line.
TEST(ObsRecord, Rinex2ThirteenSatellites)
{
    Core core;
    EpochBuilder b(Time(2008, 5, 26, 5, 59, 29.999), -0.0005 * kC);
    for (int sat = 1; sat <= 13; ++sat)
        b.Sat(sat).Add(0, 0, 20000000.0 + sat);
    const auto lines = Lines(Records2(core, 13, {{1000, {0}}}, b.epoch));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "  8  5 26  5 59 29.9990000  0 13G01G02G03G04G05G06G07G08G09G10G11G12-0.000500000");
    EXPECT_EQ(lines[1], std::string(32, ' ') + "G13" + std::string(33, ' '));
    EXPECT_EQ(lines[14], "  20000013.000  ");
}

// RINEX 2 has no limit on the satellites of an epoch: 100 satellites in nine lines, and all records.
TEST(ObsRecord, Rinex2HundredSatellites)
{
    Core core;
    EpochBuilder b(Time(2020, 1, 2, 3, 4, 5), 1e-3 * kC);
    std::string names;
    int n = 0;
    for (int sat : {1, 38, 1793}) // GPS, GLONASS, SBAS
        for (int i = 0; i < (sat == 1793 ? 52 : sat == 1 ? 32 : 16); ++i, ++n)
            b.Sat(sat + i).Add(0, 0, 20000000.0 + n);
    ASSERT_EQ(n, 100);
    const std::string text = Records2(core, 12, {{1000, {0}}}, b.epoch);
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 9u + 100u);
    EXPECT_EQ(lines[0].substr(26, 6), "  0100");
    EXPECT_EQ(lines[0].substr(68), " 0.001000000");
    EXPECT_EQ(lines[0].size(), 80u);
    for (int i = 1; i < 9; ++i) {
        EXPECT_EQ(lines[i].substr(0, 32), std::string(32, ' '));
        EXPECT_EQ(lines[i].size(), 68u);
    }
    EXPECT_EQ(lines[8], std::string(32, ' ') + "S68S69S70S71" + std::string(24, ' '));
    for (int i = 0; i < 100; ++i) {
        char field[17];
        std::snprintf(field, sizeof field, "%14.3f  ", 20000000.0 + i);
        EXPECT_EQ(lines[9 + i], field);
    }
}

// An epoch too long for the factory's buffer comes out whole from GetOutputPointer; the next short one
// is back in the factory's buffer. The independent reader takes every satellite and value.
TEST(ObsRecord, Rinex3EpochLongerThanTheBuffer)
{
    Core core;
    KeyMap keys;
    for (int code : {0, 1, 2, 5, 6, 7, 8, 10, 11, 17, 18, 19, 40, 41, 42})
        keys[1000 + code] = {0, 1, 2, 3};
    for (int code : {0, 1, 10, 11, 20, 21})
        keys[2000 + code] = {0, 1, 2, 3};
    for (int code : {0, 1, 2, 10, 11, 12, 40, 41, 42})
        keys[3000 + code] = {0, 1, 2, 3};
    HeaderArgs a;
    a.keys = keys;
    const std::string header = Header(core, a);

    EpochBuilder b;
    int n = 0;
    for (int sat : {1, 38, 1793})
        for (int i = 0; i < (sat == 1793 ? 36 : sat == 1 ? 32 : 24); ++i, ++n)
            for (const auto& [key, kinds] : keys)
                if ((key / 1000 == 1 && sat == 1) || (key / 1000 == 2 && sat == 38) ||
                    (key / 1000 == 3 && sat == 1793))
                    for (int kind : kinds)
                        b.Sat(sat + i).Add(static_cast<int16_t>(key % 1000), static_cast<int16_t>(kind),
                                           1000.0 * (n + 1) + key % 1000 + kind / 10.0);
    const std::string text = Records(core, 22 | kAllTypes, keys, b.epoch);
    ASSERT_GT(text.size(), 16384u);
    EXPECT_EQ(static_cast<size_t>(*core.count), text.size());
    EXPECT_NE(GetOutputPointer(core.object), core.buffer);
    EXPECT_EQ(text.substr(0, 35), "> 2023  9 19 11 44 40.9920000  0 92");

    const auto file = testsupport::ParseRinexObs(header + text);
    ASSERT_EQ(file.epochs.size(), 1u);
    const auto& sats = file.epochs[0].sats;
    ASSERT_EQ(sats.size(), 92u);
    EXPECT_EQ(sats.at("G32").size(), 60u);
    EXPECT_DOUBLE_EQ(*sats.at("G32").at("C5X").value, 32000.0 + 42);
    EXPECT_DOUBLE_EQ(*sats.at("R24").at("L3Q").value, 56000.0 + 21 + 0.1);
    EXPECT_DOUBLE_EQ(*sats.at("S55").at("S5X").value, 92000.0 + 42 + 0.3);

    EpochBuilder small;
    small.Sat(1).Add(0, 0, 2e7);
    const std::string shortText = Records(core, 22 | kAllTypes, keys, small.epoch);
    EXPECT_EQ(GetOutputPointer(core.object), core.buffer);
    EXPECT_EQ(shortText.substr(0, 35), "> 2023  9 19 11 44 40.9920000  0  1");
}

// The two flag characters of a carrier phase: loss of lock and signal strength. RINEX 2 cuts C/N0 / 6;
// RINEX 3 rounds it, halves up.
TEST(ObsRecord, PhaseFlags)
{
    struct Case {
        double cnr, lli;
        const char* rinex2;
        const char* rinex3;
    };
    const Case cases[] = {
        {47.9, 0, " 7", " 8"},
        {5.9, 0, " 1", " 1"},
        {60, 0, " 9", " 9"},
        {66, 0, " 9", " 9"},
        {3.0, 0, " 1", " 1"},
        {51, 0, " 8", " 9"},
        {39, 0, " 6", " 7"},
        {45, 1, "17", "18"},
        {0, 0, "  ", "  "},
        {0.5, 0, "  ", " 1"},
        {-5, 0, " 1", " 1"},
        {0, 4, "4 ", "4 "},
        {0, 12, "  ", "  "},
        {0, -1, "  ", "  "},
        {std::numeric_limits<double>::quiet_NaN(), 0, "  ", "  "},
    };
    Core core;
    const KeyMap keys = {{1000, {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cnr);
        SCOPED_TRACE(c.lli);
        EpochBuilder b;
        b.Sat(1).Add(0, 1, 1234.5).Add(0, 3, c.cnr).Add(0, 6, c.lli);
        EXPECT_EQ(Lines(Records2(core, 12, keys, b.epoch))[1], std::string("      1234.500") + c.rinex2);
        EXPECT_EQ(Lines(Records(core, 22, keys, b.epoch))[1], std::string("G01      1234.500") + c.rinex3);
    }
}

// Field values: carrier phases beyond nine integer digits lose whole 1e9 cycles; what RINEX cannot hold
// stays blank; RINEX 3 leaves a pseudorange that is not positive out but writes a negative Doppler.
TEST(ObsRecord, FieldValues)
{
    struct Case {
        const char* name;
        int16_t kind;
        double value;
        const char* rinex2;
        const char* rinex3;
    };
    const char* blank = "                ";
    const Case cases[] = {
        {"phase above 1e9", 1, 1.5e9 + 0.25, " 500000000.250  ", " 500000000.250  "},
        {"phase below -1e9", 1, -1.5e9, "-500000000.000  ", "-500000000.000  "},
        {"phase of exactly 1e9", 1, 1e9, "         0.000  ", "         0.000  "},
        {"negative pseudorange", 0, -5.0, "        -5.000  ", blank},
        {"pseudorange too long for F14.3", 0, 1e12, blank, blank},
        {"negative Doppler", 2, -3.25, "        -3.250  ", "        -3.250  "},
        {"Doppler not a number", 2, std::numeric_limits<double>::quiet_NaN(), blank, blank},
        {"zero", 0, 0.0, blank, blank},
    };
    Core core;
    const KeyMap keys = {{1000, {0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpochBuilder b;
        b.Sat(1).Add(0, c.kind, c.value);
        const int field = c.kind; // C, L, D in this order in both versions
        EXPECT_EQ(Lines(Records2(core, 12, keys, b.epoch))[1].substr(16 * field, 16), c.rinex2);
        EXPECT_EQ(Lines(Records(core, 22, keys, b.epoch))[1].substr(3 + 16 * field, 16), c.rinex3);
    }
}

// Corrections switch: correction kinds added to pseudorange and phase, and no clock on the epoch line.
TEST(ObsRecord, Corrections)
{
    Core core;
    const KeyMap keys = {{1000, {0, 1}}};
    EpochBuilder b(Time(2023, 9, 19, 11, 44, 40.992), 1e-3 * kC);
    b.Sat(1)
        .Add(0, 0, 20000000.0)
        .Add(0, 1, 100000000.0)
        .Add(0, 50, 1.0)
        .Add(0, 51, 10.0)
        .Add(0, 52, 0.25)
        .Add(0, 53, 0.5)
        .Add(0, 54, 0.125)
        .Add(0, 55, 0.0625);
    b.Sat(2).Add(0, 50, 3.0).Add(0, 1, 5.0); // a correction without a pseudorange

    auto lines = Lines(Records(core, 22, keys, b.epoch, kAllSystems | 1));
    EXPECT_EQ(lines[0], "> 2023  9 19 11 44 40.9920000  0  2      ");
    EXPECT_EQ(lines[1], "G01  20000001.375   100000010.562  ");
    EXPECT_EQ(lines[2], "G02                         5.000  ");
    lines = Lines(Records(core, 22, keys, b.epoch, kAllSystems));
    EXPECT_EQ(lines[0], "> 2023  9 19 11 44 40.9920000  0  2       0.001000000000");
    EXPECT_EQ(lines[1], "G01  20000000.000   100000000.000  ");

    lines = Lines(Records2(core, 12, keys, b.epoch, kAllSystems | 1));
    EXPECT_EQ(lines[0].size(), 68u);
    EXPECT_EQ(lines[1], "  20000001.375   100000010.562  ");
    EXPECT_EQ(lines[2], "                         5.000  ");
    lines = Lines(Records2(core, 12, keys, b.epoch, kAllSystems));
    EXPECT_EQ(lines[0].substr(68), " 0.001000000");
}

// Which satellites an epoch lists, by version code and system switches.
TEST(ObsRecord, SatellitesPerVersion)
{
    // G01, R01, S20, E01, C01, J01, I01, L01, X01; number 33 (no system) and X100, whose name does not
    // fit RINEX's three columns, are never listed.
    EpochBuilder b;
    for (int sat : {1, 38, 1793, 1025, 257, 1281, 2049, 1537, 819201, 33, 819300})
        b.Sat(sat).Add(0, 0, 2e7);
    struct Case {
        int32_t code;
        int32_t systems;
        const char* sats;
    };
    const Case cases[] = {
        {10, kAllSystems, "G01R01L01S20X01"},
        {11, kAllSystems, "G01R01C01E01J01L01S20X01"},
        {12, kAllSystems, "G01R01E01L01S20X01"},
        {13, kAllSystems, "G01R01L01S20X01"},
        {20, kAllSystems, "G01R01C01E01J01L01S20X01"},
        {21, kAllSystems, "G01R01C01E01J01L01S20I01X01"},
        {22, kAllSystems, "G01R01C01E01J01L01S20I01X01"},
        {22, 0, "L01X01"},
        {13, 0, "L01X01"},
        {22, 1 << 7, "L01I01X01"},
        {20, 1 << 7, "L01X01"},
        {21, (1 << 4) | (1 << 6), "C01J01L01X01"},
    };
    Core core;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.systems);
        const KeyMap keys = {{1000, {0}}};
        const std::string text = c.code < 20 ? Records2(core, c.code, keys, b.epoch, c.systems)
                                             : Records(core, c.code, keys, b.epoch, c.systems);
        const std::string expected = c.sats;
        std::string sats;
        if (c.code < 20) {
            sats = Lines(text)[0].substr(32, expected.size());
            EXPECT_EQ(std::stoi(Lines(text)[0].substr(29, 3)), static_cast<int>(expected.size() / 3));
        } else {
            for (const auto& line : Lines(text))
                if (line[0] != '>')
                    sats += line.substr(0, 3);
            EXPECT_EQ(std::stoi(Lines(text)[0].substr(32, 3)), static_cast<int>(expected.size() / 3));
        }
        EXPECT_EQ(sats, expected);
    }
}

// RINEX 3 lines follow the filtered map: every field of the system's keys, blank where a satellite has no
// value; keys without a RINEX 3 name are left out; a satellite outside the system rows gets its name only.
// GLONASS G1a/G2a (2030..2052) and QZSS L6 (6050..6052) are written where the version keeps them.
TEST(ObsRecord, Rinex3LineFollowsTheMap)
{
    Core core;
    const KeyMap keys = {{1000, {0, 3}}, {1009, {0}}, {1018, {0, 1, 2, 3}}, {2030, {0}},
                         {4000, {0}},    {4030, {0}}, {6051, {0}}};
    EpochBuilder b;
    b.Sat(9).Add(0, 0, 2e7).Add(9, 0, 5.0);
    b.Sat(37).Add(0, 0, 1.0); // R00: GLONASS by name, in no row of numbers
    b.Sat(38).Add(30, 0, 1.9e7);
    b.Sat(260).Add(0, 0, 3e7).Add(30, 0, 4e7);
    b.Sat(1281).Add(51, 0, 3.8e7);
    struct Case {
        int32_t code;
        std::vector<std::string> lines;
    };
    const std::string blank(16, ' ');
    const Case cases[] = {
        {22 | (1 << 16),
         {"G09  20000000.000  " + blank, "R00", "R01  19000000.000  ", "C04  30000000.000    40000000.000  ",
          "J01  38000000.000  "}},
        {21 | (1 << 16),
         {"G09  20000000.000  " + blank, "R00", "R01", "C04  30000000.000  ", "J01  38000000.000  "}},
        {22 | kAllTypes,
         {"G09  20000000.000  " + blank + blank + blank + blank + blank, "R00", "R01  19000000.000  ",
          "C04  30000000.000    40000000.000  ", "J01  38000000.000  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto lines = Lines(Records(core, c.code, keys, b.epoch));
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines);
    }
}

// RINEX 2 fields fold the signals into the 26 types as the header announced them.
TEST(ObsRecord, Rinex2Folding)
{
    Core core;
    EpochBuilder b;
    b.Sat(1).Add(10, 0, 21000000.0).Add(10, 1, 1.0e8); // GPS L2 on signal 10 only
    b.Sat(1030).Add(1, 0, 23000000.0).Add(40, 0, 24000000.0);
    // GPS 1010 in version code 10 is P2 and filled; in 12 it is listed as C2, which GPS fills only from
    // signal 19, and then P2 does not take signal 10 either.
    auto lines = Lines(Records2(core, 10, {{1010, {0, 1}}}, b.epoch, 1 << 5));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "  21000000.000   100000000.000  ");
    lines = Lines(Records2(core, 12, {{1010, {0, 1}}, {2011, {0}}}, b.epoch, 1 << 5));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string(32, ' ') + " 100000000.000  ");

    // Galileo in version code 11: C1 from any signal of band 1, C5 listed from key 5040 but not filled
    // for Galileo.
    lines = Lines(Records2(core, 11, {{5001, {0}}, {5040, {0}}}, b.epoch, 1 << 2));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "  23000000.000                  ");

    // Six types: five on the first line of a record, one on the second.
    EpochBuilder six;
    six.Sat(1).Add(0, 0, 1.0).Add(0, 1, 2.0).Add(0, 2, 3.0).Add(0, 3, 4.0).Add(1, 0, 5.0).Add(19, 0, 6.0);
    lines =
        Lines(Records2(core, 12 | kAllTypes, {{1000, {0, 1, 2, 3}}, {1001, {0}}, {1019, {0}}}, six.epoch));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "         1.000           5.000           2.000 1         3.000           4.000  ");
    EXPECT_EQ(lines[2], "         6.000  ");

    // With the pseudorange switch off, no pseudorange is listed or written.
    lines =
        Lines(Records2(core, 12 | (0xE << 16), {{1000, {0, 1, 2, 3}}, {1001, {0}}, {1019, {0}}}, six.epoch));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "         2.000 1         3.000           4.000  ");
}

// GenObs answers 1 to every code; codes that are not RINEX leave the last output as it was.
TEST(ObsRecord, CodesWithoutRinexLeaveTheOutput)
{
    Core core;
    EpochBuilder b;
    b.Sat(1).Add(0, 0, 2e7);
    const KeyMap keys = {{1000, {0}}};
    const std::string before = Records(core, 22, keys, b.epoch);
    for (int32_t code : {14, 23, 19, 0, 1008 | (1 << 16)}) {
        EXPECT_EQ(GenObs(core.object, code, &keys, &b.epoch, kAllSystems), 1) << code;
        EXPECT_EQ(core.Text(), before) << code;
    }
    // A null epoch writes nothing either.
    EXPECT_EQ(GenObs(core.object, 22, &keys, nullptr, kAllSystems), 1);
    EXPECT_EQ(core.Text(), before);
}
