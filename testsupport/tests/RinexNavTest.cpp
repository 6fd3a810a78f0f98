/*
 * Tests the RINEX navigation reader in four ways. Each reference file is checked against counts
 * from the data manifest, and one file against numbers copied from its text. A synthetic version
 * 3.05 text is checked field by field. Edited copies of that synthetic text are checked against
 * the error message each edit must raise. Record times are compared through Format output, and
 * per-system counts through Counts text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "TestData.h"
#include "testsupport/Rinex.h"

using namespace testsupport;
using tstest::Counts;
using tstest::DataFile;
using tstest::Format;
using tstest::H;

namespace {

// Per reference file, from the data folder's MANIFEST.json: records, records per system, satellites.
struct NavFacts {
    // Path under the data folder without the '.ref.nav' ending.
    const char* stem;
    // Total records, which Count() must return.
    std::size_t records;
    // Per-system record counts compared with Counts output, for example 'G15 R6' for 15 records of
    // G satellites and 6 of R.
    const char* perSystem;
    // Distinct satellites, the size of file.records; it is below the total when a satellite has
    // more than one record, such as 22 records from 11 satellites.
    std::size_t sats;
};

const NavFacts kNavFiles[] = {
    {"ubx/ubx_20080526", 22, "G18 S4", 11},
    {"ubx/20230919-114418", 31, "C8 G9 J4 R9 S1", 31},
    {"rtcm3/GMSD7_20121014", 31, "G15 R16", 31},
    {"rtcm3/testglo", 21, "G15 R6", 21},
    {"rtcm3/20221213-010900", 65, "C21 E18 G11 I3 J3 R9", 56},
    {"rtcm3/20190529hiroshima", 20, "G20", 20},
    {"rtcm3/20190120_1956_rover", 38, "C8 E5 G13 R12", 33},
    {"rtcm3/rtcm3.2", 88, "C13 E18 G32 J1 R24", 79},
    {"rtcm3/ublox-zed-f9r", 80, "C19 E30 G19 R12", 65},
    {"rtcm3/pygpsdata-NTRIP-USCL00CHL0", 5, "C1 E2 G1 R1", 5},
    {"novatel/oem3_20090410", 23, "G23", 23},
    {"novatel/oemv_200911218", 14, "G9 R5", 14},
    {"sbf/log_0000", 46, "E16 G18 R10 S2", 46},
    {"sbf/all_blocks_0000", 32, "E12 G10 R10", 32},
    {"javad/javad_20110115", 46, "E2 G32 J1 R7 S4", 44},
    {"hemisphere/cres_20080526", 13, "G9 S4", 11},
    {"ss2/ss2_20080517", 11, "G11", 11},
    {"rt17/rt17c_20140706", 12, "G12", 11},
    {"rt17/rt17ce_20140706", 12, "G12", 11},
    {"rt17/rt17e_20140706", 18, "G18", 10},
};

// Numbers per record: 3 on the epoch line, 4 per broadcast-orbit line, 2 on the last line of the Kepler
// systems (the reference writes a spare zero after the Galileo transmission time).
std::size_t FieldsOf(char system)
{
    // R and S records have 3 + 4 * 3 = 15 numbers; the others have 3 + 4 * 6 + 2 = 29.
    return system == 'R' || system == 'S' ? 15 : 29;
}

TEST(RinexNav, EveryReferenceFileAgreesWithTheManifest)
{
    for (const auto& facts : kNavFiles) {
        SCOPED_TRACE(facts.stem);
        const RinexNavFile file = ReadRinexNav(DataFile(std::string(facts.stem) + ".ref.nav"));
        // Every listed reference file must be version 3.04.
        EXPECT_DOUBLE_EQ(file.version, 3.04);
        EXPECT_EQ(file.Count(), facts.records);
        EXPECT_EQ(file.records.size(), facts.sats);
        std::map<char, std::size_t> perSystem;
        for (const auto& [sat, records] : file.records) {
            // Assigned once per satellite, but always with the same count for the letter.
            perSystem[sat[0]] = file.Count(sat[0]);
            for (const auto& record : records) {
                EXPECT_EQ(record.sat, sat);
                // Each record must have exactly its system's field count and no NaN, which is what
                // a blank field becomes, as the synthetic test shows.
                EXPECT_EQ(record.fields.size(), FieldsOf(sat[0])) << sat << " " << Format(record.toc);
                for (double v : record.fields)
                    EXPECT_FALSE(std::isnan(v)) << sat << " " << Format(record.toc);
            }
        }
        EXPECT_EQ(Counts(perSystem), facts.perSystem);
    }
}

TEST(RinexNav, RecordsMatchTheFileText)
{
    const RinexNavFile file = ReadRinexNav(DataFile("ubx/20230919-114418.ref.nav"));
    // This file has no LEAP SECONDS record, so nullopt is expected.
    EXPECT_FALSE(file.leapSeconds.has_value());
    EXPECT_EQ(file.ionosphere.at("QZSA"),
              (std::vector<double>{.3353e-07, .7451e-07, -.6557e-06, -.2027e-05}));
    EXPECT_EQ(file.ionosphere.at("QZSB"), (std::vector<double>{.1188e+06, -.8192e+05, .1311e+06, .8520e+06}));

    // G26 2023 09 19 12 00 00  .227734912187D-03 -.193267624127D-11  .000000000000D+00
    //       .200000000000D+02  .103281250000D+03  .499627954367D-08  .593350818849D+00
    //       .548176467419D-05  .820335245226D-02  .699050724506D-05  .515375786781D+04
    //       ...
    //       .215106000000D+06  .400000000000D+01
    ASSERT_EQ(file.records.at("G26").size(), 1u);
    // Indices count from the epoch line: 0-2 are its three numbers, and then each orbit line adds
    // four. Index 6 is therefore the last number of the first orbit line, 10 the last of the
    // second, and 27 and 28 the last line's pair.
    const auto& g26 = file.records.at("G26")[0];
    EXPECT_EQ(Format(g26.toc), "2023-09-19 12:00:00.000");
    struct Field {
        std::size_t index;
        double value;
    };
    for (const auto& [index, value] :
         {Field{0, .227734912187e-03}, Field{1, -.193267624127e-11}, Field{2, 0.0}, Field{3, 20.0},
          Field{6, .593350818849}, Field{10, .515375786781e+04}, Field{27, .215106e+06}, Field{28, 4.0}})
        EXPECT_DOUBLE_EQ(g26.fields.at(index), value) << "field " << index;

    // S28 2023  9 19 11 45  4: SBAS epochs are written with blank-padded numbers.
    const auto& s28 = file.records.at("S28")[0];
    // Blank-padded month and seconds, such as ' 9' and ' 4', must read as 9 and 4.
    EXPECT_EQ(Format(s28.toc), "2023-09-19 11:45:04.000");
    EXPECT_DOUBLE_EQ(s28.fields[2], .21508e+06);
    EXPECT_DOUBLE_EQ(s28.fields[11], .152392e+02);

    // R16 ... the third orbit line: .230829291992D+05 -.208473205566D-01 -.186264514923D-08 .0D+00
    const auto& r16 = file.records.at("R16")[0];
    // Index 3 opens the first orbit line; 11 and 12 open the third, since 3 + 4 * 2 = 11.
    EXPECT_DOUBLE_EQ(r16.fields[3], -.861792382812e+04);
    EXPECT_DOUBLE_EQ(r16.fields[11], .230829291992e+05);
    EXPECT_DOUBLE_EQ(r16.fields[12], -.208473205566e-01);

    const RinexNavFile javad = ReadRinexNav(DataFile("javad/javad_20110115.ref.nav"));
    EXPECT_EQ(javad.leapSeconds, 15);
    EXPECT_EQ(javad.ionosphere.at("GPSA").size(), 4u);
    const RinexNavFile sbf = ReadRinexNav(DataFile("sbf/log_0000.ref.nav"));
    // An ionosphere record may hold three numbers instead of four.
    EXPECT_EQ(sbf.ionosphere.at("GAL"), (std::vector<double>{.1435e+03, .2422, .1660e-01}));
}

// Version 3.05 (four GLONASS orbit lines), E exponents, a blank field inside a record and two records of
// one satellite.
std::string SyntheticNav()
{
    return H("     3.05           N: GNSS NAV DATA    M: Mixed", "RINEX VERSION / TYPE") +
           H("GPSA   1.1176E-08  1.4901E-08 -5.9605E-08 -5.9605E-08", "IONOSPHERIC CORR") +
           H("    18", "LEAP SECONDS") + H("", "END OF HEADER") +
           "G01 2021 01 02 04 00 00 1.000000000000E-04-2.000000000000E-12 0.000000000000E+00\n"
           "     1.000000000000E+00 2.000000000000E+00 3.000000000000E+00 4.000000000000E+00\n"
           "     5.000000000000E+00 6.000000000000E+00 7.000000000000E+00 8.000000000000E+00\n"
           "     9.000000000000E+00 1.000000000000E+01 1.100000000000E+01 1.200000000000E+01\n"
           "     1.300000000000E+01 1.400000000000E+01 1.500000000000E+01 1.600000000000E+01\n"
           "     1.700000000000E+01                    1.900000000000E+01 2.000000000000E+01\n"
           "     2.100000000000E+01 2.200000000000E+01 2.300000000000E+01 2.400000000000E+01\n"
           "     2.500000000000E+01\n"
           "R05 2021 01 02 04 15 00 1.000000000000E-05 0.000000000000E+00 1.000000000000E+04\n"
           "     1.000000000000E+00 2.000000000000E+00 3.000000000000E+00 4.000000000000E+00\n"
           "     5.000000000000E+00 6.000000000000E+00 7.000000000000E+00 1.000000000000E+00\n"
           "     9.000000000000E+00 1.000000000000E+01 1.100000000000E+01 1.200000000000E+01\n"
           "     1.300000000000E+01 1.400000000000E+01 1.500000000000E+01 1.600000000000E+01\n"
           "G01 2021 01 02 06 00 00 1.000000000000E-04-2.000000000000E-12 0.000000000000E+00\n"
           "     1.000000000000E+00 2.000000000000E+00 3.000000000000E+00 4.000000000000E+00\n"
           "     5.000000000000E+00 6.000000000000E+00 7.000000000000E+00 8.000000000000E+00\n"
           "     9.000000000000E+00 1.000000000000E+01 1.100000000000E+01 1.200000000000E+01\n"
           "     1.300000000000E+01 1.400000000000E+01 1.500000000000E+01 1.600000000000E+01\n"
           "     1.700000000000E+01 1.800000000000E+01 1.900000000000E+01 2.000000000000E+01\n"
           "     2.100000000000E+01 2.200000000000E+01 2.300000000000E+01 2.400000000000E+01\n"
           "     2.500000000000E+01 2.600000000000E+01\n";
}

TEST(RinexNav, SyntheticVersion305)
{
    const RinexNavFile file = ParseRinexNav(SyntheticNav());
    EXPECT_DOUBLE_EQ(file.version, 3.05);
    EXPECT_EQ(file.leapSeconds, 18);
    EXPECT_EQ(file.ionosphere.at("GPSA"),
              (std::vector<double>{1.1176e-08, 1.4901e-08, -5.9605e-08, -5.9605e-08}));
    // Three records in all, two of them for G01.
    EXPECT_EQ(file.Count(), 3u);
    EXPECT_EQ(file.Count('G'), 2u);

    const auto& g01 = file.records.at("G01");
    ASSERT_EQ(g01.size(), 2u);
    EXPECT_EQ(Format(g01[0].toc), "2021-01-02 04:00:00.000");
    EXPECT_EQ(Format(g01[1].toc), "2021-01-02 06:00:00.000");
    ASSERT_EQ(g01[0].fields.size(), 28u);
    ASSERT_EQ(g01[1].fields.size(), 29u);
    EXPECT_DOUBLE_EQ(g01[0].fields[1], -2e-12);
    // Orbit numbers k = 1..26 stand at index k + 2, but for the blank 18th.
    for (std::size_t k = 1; k <= 25; ++k) {
        // The blank 18th number is kept as NaN, so later numbers keep their places.
        if (k == 18)
            EXPECT_TRUE(std::isnan(g01[0].fields[k + 2]));
        else
            EXPECT_EQ(g01[0].fields[k + 2], static_cast<double>(k)) << k;
    }

    const auto& r05 = file.records.at("R05").at(0);
    // 3 epoch numbers plus four orbit lines of 4 give 19, with the last being 16.
    ASSERT_EQ(r05.fields.size(), 19u);
    EXPECT_EQ(r05.fields.back(), 16.0);
}

TEST(RinexNav, MalformedInputFailsWithLineAndReason)
{
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        // Under 3.05 GLONASS takes four orbit lines: a 3.04 record runs into the next one.
        {"3.05           N", "3.04           N", "<text>:17: broadcast-orbit line outside a record"},
        {"R05 2021", "X05 2021", "<text>:13: navigation record of unknown system 'X'"},
        {"     2.500000000000E+01 2.600000000000E+01\n", "",
         "<text>:24: record of G01 ends after 6 of 7 broadcast-orbit lines"},
        {"1.100000000000E+01 1.200000000000E+01", "1.100000000000E+01 1.2000000000Q0E+01",
         "<text>:8: not a number in columns 62-80"},
        {"END OF HEADER", "COMMENT      ", "no END OF HEADER"},
        {"N: GNSS NAV DATA", "OBSERVATION DATA", "<text>:1: not a RINEX 3 navigation file"},
    };
    const std::string good = SyntheticNav();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        std::string text = good;
        // The assert makes sure the edit actually applies, so a case cannot pass on the unchanged
        // text.
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(c.from).size(), c.to);
        try {
            ParseRinexNav(text);
            // Reached only when parsing did not throw.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Any exception other than std::runtime_error escapes the catch and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

} // namespace
