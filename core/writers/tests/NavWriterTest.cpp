// RINEX navigation output through the core's exports: headers, records of every system in both
// generations of the format, the number form and the records that are not written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ObsHarness.h"
#include "core/DeHub.h"

namespace {

// Fixture for the tests below. c_ must stay declared before the three copies, since members are
// initialised in declaration order. The core object keeps state between calls, such as the leap
// seconds taken from an observation header.
class NavCore : public ::testing::Test {
protected:
    obstest::Core c_; // a core in an empty temporary folder
    void* core_ = c_.object;
    char* buffer_ = c_.buffer;
    int32_t* count_ = c_.count;

    // Takes the bytes of the latest output only, as counted by *count_.
    std::string Out() const { return std::string(buffer_, static_cast<size_t>(*count_)); }
    // By default there are no ionosphere lines and no comments, run-by is "tester", and the date
    // is null, which puts the current UTC time in the header.
    std::string Header(int32_t code, int32_t system, const double* alpha = nullptr,
                       const double* beta = nullptr, const char* const* comments = nullptr,
                       const char* runBy = "tester", const GnssTime* date = nullptr)
    {
        EXPECT_EQ(GenEphHeader(core_, code, system, alpha, beta, comments, runBy, date), 1);
        return Out();
    }
    // GenEph's result names the satellite's system even when nothing is written: 1 G, 2 R, 3 E, 4
    // C, 12 I, 13 S, 14 J, 15 for L, and 0 for numbers of no system. That is why each call states
    // its expected result.
    std::string Record(int32_t code, const GnssEph& eph, int expectedResult)
    {
        EXPECT_EQ(GenEph(core_, code, &eph), expectedResult);
        return Out();
    }
    // Builds the expected program line: the core's version in 12 columns after "KvlRinex", then
    // run-by and date in 20 columns each. The date is passed as the chosen generation writes it.
    std::string PgmLine(const char* date) const
    {
        char line[128];
        std::snprintf(line, sizeof line, "KvlRinex%-12d%-20s%-20sPGM / RUN BY / DATE\n", GetDLLVer(core_, 0),
                      "tester", date);
        return line;
    }

};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every line, including the padded label, must end by column 80.
void ExpectWithin80(const std::string& text)
{
    for (const std::string& line : Lines(text))
        EXPECT_LE(line.size(), 80u) << line;
}

// Only the calendar fields and the week are set; secondsOfWeek and the rest stay zero. Week 2028
// covers 2018-11-18 to 2018-11-24.
GnssTime Time(int year, int month, int day, int hour, int minute, double second, int week = 2028)
{
    GnssTime t{};
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.week = week;
    return t;
}

// Every field gets its own value, so that a field in the wrong place shows.
GnssEph Kepler(int32_t sat)
{
    GnssEph e{};
    e.toc = Time(2018, 11, 19, 10, 20, 0);
    e.sat = sat;
    e.health = 3;
    e.toe = 122400;
    // Written unchanged for GPS and Galileo, and as 2028 − 1356 = 672 for BDS.
    e.weekD = 2028;
    e.af2 = 0;
    e.af1 = 2.5e-12;
    e.af0 = -1.5e-4;
    e.M0 = 1.25;
    e.deltaN = 4.5e-9;
    e.e = 0.0125;
    e.sqrtA = 5153.5;
    e.OMEGA0 = -2.75;
    e.OMEGAdot = -8e-9;
    e.i0 = 0.96875;
    e.IDOT = 2e-10;
    e.omega = 0.5;
    e.Cuc = -6.5e-7;
    e.Cus = 7.5e-6;
    e.Crc = 250.25;
    e.Crs = -12.5;
    e.Cic = 1.5e-8;
    e.Cis = -3.5e-8;
    e.IODC = 301;
    e.IODE = 45;
    // The transmission time opens the last line of each Kepler record.
    e.ttm = 115200;
    e.TGD = -1e-8;
    e.TGD2 = 3.5e-9;
    // Accuracy, health, TGD and IODC together make up the seventh line: 2, 3, -1e-8 and 301.
    e.accuracy = 2;
    return e;
}

// GLONASS state vector in metres; the record shows it in kilometres.
GnssEph Glonass(int32_t sat)
{
    GnssEph e{};
    e.toc = Time(2018, 11, 19, 10, 15, 0);
    e.sat = sat;
    // B_n 1 is printed as 1 in RINEX 2 and as 0 in RINEX 3.
    e.health = 1;
    e.toe = 18;         // leap seconds
    e.tocSow = 1.25e-5; // tau_n
    e.weekD = 1e-12;    // gamma_n
    e.af2 = 36000;      // t_k
    e.af1 = 12345678.5; // X
    e.af0 = -1234.5;    // X rate
    e.M0 = 1e-6;        // X acceleration
    e.deltaN = -2e7;    // Y
    e.e = 2500.25;
    e.sqrtA = -2e-6;
    e.OMEGA0 = -4;    // frequency number
    e.OMEGAdot = 5e6; // Z
    e.i0 = 3000;
    e.IDOT = 0;
    e.omega = 2; // age
    return e;
}

// Zero in the 19-column form, used for af2 after the value under test. kZeroD is the RINEX 2 form
// with D.
constexpr const char* kZeroE = "  0.00000000000E+00";
constexpr const char* kZeroD = "  0.00000000000D+00";

} // namespace

TEST_F(NavCore, Rinex3MixedHeaderWithIonosphereCommentAndFileDate)
{
    const double alpha[4] = {1.234e-8, 0, -5.96e-8, 1.192e-7};
    const double beta[4] = {90112, 16384, -65536, -524288};
    const char* comments[] = {"first comment", nullptr};
    const GnssTime date = Time(2018, 11, 19, 10, 20, 30.7);
    // System 0 gives the mixed header. Second 30.7 is written as 30, so it is cut, not rounded.
    // Ionospheric values take 12 columns with three decimals after GPSA or GPSB.
    const std::string text = Header(22, 0, alpha, beta, comments, "tester", &date);
    // A new object has no leap-second value yet: no LEAP SECONDS line.
    EXPECT_EQ(text, "     3.04           NAVIGATION DATA     M: Mixed            RINEX VERSION / TYPE\n" +
                        PgmLine("20181119 102030 UTC") +
                        "GPSA    1.234E-08   0.000E+00  -5.960E-08   1.192E-07       IONOSPHERIC CORR \n"
                        "GPSB    9.011E+04   1.638E+04  -6.554E+04  -5.243E+05       IONOSPHERIC CORR \n"
                        "first comment                                               COMMENT             \n"
                        "                                                            END OF HEADER       \n");
    ExpectWithin80(text);
}

TEST_F(NavCore, Rinex2GpsHeaderUsesDAndTheDayMonthYearDate)
{
    const double alpha[4] = {1.234e-8, 0, -5.96e-8, 1.192e-7};
    const double beta[4] = {90112, 16384, -65536, -524288};
    const GnssTime date = Time(2018, 11, 19, 10, 20, 30);
    // Code 12 with system 1 gives a GPS-only 2.11 header. It uses D exponents, dates without
    // seconds, and ION ALPHA and ION BETA lines that open with five blanks.
    EXPECT_EQ(Header(12, 1, alpha, beta, nullptr, "tester", &date),
              "     2.11           N: GPS NAV DATA     G: GPS              RINEX VERSION / TYPE\n" +
                  PgmLine("19-Nov-18 10:20") +
                  "     1.234D-08   0.000D+00  -5.960D-08   1.192D-07          ION ALPHA \n"
                  "     9.011D+04   1.638D+04  -6.554D+04  -5.243D+05          ION BETA \n"
                  "                                                            END OF HEADER       \n");
}

TEST_F(NavCore, HeaderVersionAndTypeLines)
{
    struct Case {
        int32_t code;
        int32_t system;
        const char* line; // the first line, or null for no header
    };
    // Systems 1 to 4 are GPS, GLONASS, Galileo and BDS, and 7, like 0, gives the mixed header.
    // Codes 0, 14, 23, 1008 and 22 + 256 are refused.
    const Case cases[] = {
        {10, 1, "     2.10           N: GPS NAV DATA     G: GPS              RINEX VERSION / TYPE"},
        {11, 2, "     2.10           GLONASS NAV DATA    R: GLONASS          RINEX VERSION / TYPE"},
        {12, 3, "     2.11           E:NAVIGATION DATA   E: Galileo          RINEX VERSION / TYPE"},
        {13, 4, "     2.12           C:BDS NAV DATA      C: BDS              RINEX VERSION / TYPE"},
        {20, 1, "     3.02           N: GPS NAV DATA     G: GPS              RINEX VERSION / TYPE"},
        // RINEX 3 has the one navigation type N in column 21; the system goes in column 41.
        {21, 2, "     3.03           N: GLONASS NAV DATA R: GLONASS          RINEX VERSION / TYPE"},
        {22, 3, "     3.04           N: Galileo NAV DATA E: Galileo          RINEX VERSION / TYPE"},
        {22, 4, "     3.04           N: BDS NAV DATA     C: BDS              RINEX VERSION / TYPE"},
        {22, 7, "     3.04           NAVIGATION DATA     M: Mixed            RINEX VERSION / TYPE"},
        {14, 1, nullptr},
        {23, 1, nullptr},
        {0, 1, nullptr},
        {1008, 1, nullptr},
        {22 + 256, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The buffer is filled first, so a refusal has to reset the count to 0.
        Header(22, 0); // something in the buffer beforehand
        ASSERT_GT(*count_, 0);
        const int result =
            GenEphHeader(core_, c.code, c.system, nullptr, nullptr, nullptr, "tester", nullptr);
        if (!c.line) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(*count_, 0);
            continue;
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(Lines(Out()).at(0), c.line);
    }
}

TEST_F(NavCore, HeaderDateIsTheCurrentUtcTimeWithoutAFileDate)
{
    const GnssTime weekZero = Time(2018, 11, 19, 10, 20, 30, 0);
    // A null date and a date in week 0 both fall back to the clock. Both generations must fall
    // inside one before-and-after window.
    for (const GnssTime* date : {static_cast<const GnssTime*>(nullptr), &weekZero}) {
        const std::time_t before = std::time(nullptr);
        const std::string line3 = Lines(Header(22, 0, nullptr, nullptr, nullptr, "tester", date)).at(1);
        const std::string line2 = Lines(Header(12, 0, nullptr, nullptr, nullptr, "tester", date)).at(1);
        const std::time_t after = std::time(nullptr);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line3, m, std::regex(R"(.{40}(\d{8} \d{6}) UTC PGM / RUN BY / DATE)")))
            << line3;
        std::tm parsed{};
        ASSERT_NE(strptime(m[1].str().c_str(), "%Y%m%d %H%M%S", &parsed), nullptr);
        const std::time_t written = timegm(&parsed);
        EXPECT_GE(written, before);
        EXPECT_LE(written, after);
        EXPECT_TRUE(std::regex_match(
            line2, std::regex(R"(.{40}\d\d-[A-Z][a-z]{2}-\d\d \d\d:\d\d     PGM / RUN BY / DATE)")))
            << line2;
    }
}

TEST_F(NavCore, HeaderTextsStayInTheirColumns)
{
    // A long comment goes on over several lines; a long run-by text is cut to its field.
    const std::string longComment(130, 'c');
    // The empty comment still gives a line of blanks, and 130 characters split into 60 + 60 + 10.
    const char* comments[] = {"", longComment.c_str(), nullptr};
    const GnssTime date = Time(2018, 11, 19, 10, 20, 30);
    const std::string runBy(30, 'r');
    // The seven lines are version, program, four comment lines and end of header.
    const auto lines = Lines(Header(22, 1, nullptr, nullptr, comments, runBy.c_str(), &date));
    ASSERT_EQ(lines.size(), 7u);
    // Run-by is cut to 20 columns, and the date follows in its own field.
    EXPECT_EQ(lines[1].substr(20, 40), std::string(20, 'r') + "20181119 102030 UTC ");
    const std::string label = "COMMENT             ";
    EXPECT_EQ(lines[2], std::string(60, ' ') + label);
    EXPECT_EQ(lines[3], std::string(60, 'c') + label);
    EXPECT_EQ(lines[4], std::string(60, 'c') + label);
    EXPECT_EQ(lines[5], std::string(10, 'c') + std::string(50, ' ') + label);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_TRUE(line.size() > 60 && std::isupper(static_cast<unsigned char>(line[60]))) << line;
    }

    // A line break in a text is a blank: it cannot begin a line of its own.
    const char* broken[] = {"one\ntwo", nullptr};
    // The four lines are version, program, one comment and end of header.
    const auto again = Lines(Header(22, 1, nullptr, nullptr, broken, "run\nby", &date));
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[1].substr(20, 20), "run by              ");
    EXPECT_EQ(again[2], "one two" + std::string(53, ' ') + label);
}

TEST_F(NavCore, HeaderThatWouldOverflowTheBufferIsNotWritten)
{
    const std::string comment(60, 'x');
    std::vector<const char*> comments(300, comment.c_str());
    comments.push_back(nullptr);
    Header(22, 0);
    // 300 full comment lines do not fit, so 0 is returned and the buffer is emptied instead of
    // holding a partial header.
    EXPECT_EQ(GenEphHeader(core_, 22, 0, nullptr, nullptr, comments.data(), "tester", nullptr), 0);
    EXPECT_EQ(*count_, 0);
    // The null entry ends the list after 150 comments: 2 + 150 + 1 = 153 lines.
    comments[150] = nullptr; // 150 lines fit
    EXPECT_EQ(GenEphHeader(core_, 22, 0, nullptr, nullptr, comments.data(), "tester", nullptr), 1);
    EXPECT_EQ(Lines(Out()).size(), 153u);
}

// Expected records are laid out one token per field.
// clang-format off
TEST_F(NavCore, GpsRecordInBothGenerations)
{
    const GnssEph eph = Kepler(5);
    // RINEX 3 record: system letter and number, four-digit year and whole seconds, then af0, af1
    // and af2. Seven orbit lines of four numbers follow, starting with IODE 45 and ending with
    // transmission time 115200 at the head of the last line.
    const std::string rinex3 = Record(22, eph, 1);
    EXPECT_EQ(rinex3,
        "G05 2018 11 19 10 20 00" " -1.50000000000E-04" "  2.50000000000E-12" "  0.00000000000E+00\n"
        "    " "  4.50000000000E+01" " -1.25000000000E+01" "  4.50000000000E-09" "  1.25000000000E+00\n"
        "    " " -6.50000000000E-07" "  1.25000000000E-02" "  7.50000000000E-06" "  5.15350000000E+03\n"
        "    " "  1.22400000000E+05" "  1.50000000000E-08" " -2.75000000000E+00" " -3.50000000000E-08\n"
        "    " "  9.68750000000E-01" "  2.50250000000E+02" "  5.00000000000E-01" " -8.00000000000E-09\n"
        "    " "  2.00000000000E-10" "  0.00000000000E+00" "  2.02800000000E+03" "  0.00000000000E+00\n"
        "    " "  2.00000000000E+00" "  3.00000000000E+00" " -1.00000000000E-08" "  3.01000000000E+02\n"
        "    " "  1.15200000000E+05" "  0.00000000000E+00" "  0.00000000000E+00" "  0.00000000000E+00\n");
    // The epoch line is 23 + 3×19 = 80 columns and each orbit line is 4 + 4×19 = 80.
    for (const std::string& line : Lines(rinex3))
        EXPECT_EQ(line.size(), 80u) << line;

    // RINEX 2: two-digit year, D, three blanks before the numbers and one blank at the end.
    const std::string rinex2 = Record(12, eph, 1);
    // A two-column PRN and seconds as "0.0" make a 22-column epoch, so 22 + 3×19 + 1 = 80 and 3 +
    // 4×19 + 1 = 80.
    EXPECT_EQ(rinex2,
        " 5 18 11 19 10 20  0.0" " -1.50000000000D-04" "  2.50000000000D-12" "  0.00000000000D+00 \n"
        "   " "  4.50000000000D+01" " -1.25000000000D+01" "  4.50000000000D-09" "  1.25000000000D+00 \n"
        "   " " -6.50000000000D-07" "  1.25000000000D-02" "  7.50000000000D-06" "  5.15350000000D+03 \n"
        "   " "  1.22400000000D+05" "  1.50000000000D-08" " -2.75000000000D+00" " -3.50000000000D-08 \n"
        "   " "  9.68750000000D-01" "  2.50250000000D+02" "  5.00000000000D-01" " -8.00000000000D-09 \n"
        "   " "  2.00000000000D-10" "  0.00000000000D+00" "  2.02800000000D+03" "  0.00000000000D+00 \n"
        "   " "  2.00000000000D+00" "  3.00000000000D+00" " -1.00000000000D-08" "  3.01000000000D+02 \n"
        "   " "  1.15200000000D+05" "  0.00000000000D+00" "  0.00000000000D+00" "  0.00000000000D+00 \n");
    for (const std::string& line : Lines(rinex2))
        EXPECT_EQ(line.size(), 80u) << line;
}

TEST_F(NavCore, GlonassRecordInBothGenerations)
{
    // Clock bias with its sign reversed; positions, rates and accelerations in kilometres; the frame time
    // in seconds of the UTC week in RINEX 3 (Monday 10:00), of the day in RINEX 2.
    const GnssEph eph = Glonass(44);
    // The toc is Monday 10:15 and t_k 36000 s is 10:00, so the frame time is 86400 + 36000 =
    // 122400. X 12345678.5 m is written as 12345.6785 km, and B_n 1 gives health 0.
    EXPECT_EQ(Record(22, eph, 2),
        "R07 2018 11 19 10 15 00" " -1.25000000000E-05" "  1.00000000000E-12" "  1.22400000000E+05\n"
        "    " "  1.23456785000E+04" " -1.23450000000E+00" "  1.00000000000E-09" "  0.00000000000E+00\n"
        "    " " -2.00000000000E+04" "  2.50025000000E+00" " -2.00000000000E-09" " -4.00000000000E+00\n"
        "    " "  5.00000000000E+03" "  3.00000000000E+00" "  0.00000000000E+00" "  2.00000000000E+00\n");
    // RINEX 2 writes t_k 36000 unchanged and health as B_n itself.
    EXPECT_EQ(Record(11, eph, 2),
        " 7 18 11 19 10 15  0.0" " -1.25000000000D-05" "  1.00000000000D-12" "  3.60000000000D+04 \n"
        "   " "  1.23456785000D+04" " -1.23450000000D+00" "  1.00000000000D-09" "  1.00000000000D+00 \n"
        "   " " -2.00000000000D+04" "  2.50025000000D+00" " -2.00000000000D-09" " -4.00000000000D+00 \n"
        "   " "  5.00000000000D+03" "  3.00000000000D+00" "  0.00000000000D+00" "  2.00000000000D+00 \n");
}

// The record holds the three bits of B_n: RINEX 2 prints them, RINEX 3 only the bit that means unhealthy
// (or a receiver's flag above them).
TEST_F(NavCore, GlonassHealthIsBnInRinex2AndItsTopBitInRinex3)
{
    const struct {
        int32_t bn;
        const char *rinex3, *rinex2;
    } cases[] = {
        {0, "  0.00000000000E+00", "  0.00000000000D+00"}, {1, "  0.00000000000E+00", "  1.00000000000D+00"},
        {3, "  0.00000000000E+00", "  3.00000000000D+00"}, {4, "  1.00000000000E+00", "  4.00000000000D+00"},
        {7, "  1.00000000000E+00", "  7.00000000000D+00"}, {8, "  1.00000000000E+00", "  8.00000000000D+00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bn);
        GnssEph eph = Glonass(40);
        eph.health = c.bn;
        // The last field of the first orbit line starts at column 4 + 3×19 = 61 in RINEX 3. In
        // RINEX 2 it starts at 60, and the width 19 leaves out the trailing blank. B_n 4 and 7 set
        // the top bit, and 8 lies above the three bits.
        EXPECT_EQ(Lines(Record(22, eph, 2)).at(1).substr(61), c.rinex3);
        EXPECT_EQ(Lines(Record(21, eph, 2)).at(1).substr(61), c.rinex3);
        EXPECT_EQ(Lines(Record(12, eph, 2)).at(1).substr(60, 19), c.rinex2);
    }
}

TEST_F(NavCore, GlonassFrameTimeAroundMidnight)
{
    struct Case {
        GnssTime toc;
        double tk;
        const char* rinex3;
    };
    // The expected values trace as follows: 6×86400 + 86370 = 604770, 3×86400 = 259200, and 259200
    // + 86100 = 345300.
    const Case cases[] = {
        {Time(2018, 11, 18, 0, 15, 0), 86370, "  6.04770000000E+05"},  // Saturday 23:59:30, the week before
        {Time(2018, 11, 24, 23, 45, 0), 30, "  3.00000000000E+01"},    // Sunday 00:00:30, the week after
        {Time(2018, 11, 21, 0, 15, 0), 0, "  2.59200000000E+05"},      // Wednesday 00:00
        {Time(2018, 11, 21, 23, 45, 0), 86100, "  3.45300000000E+05"}, // Wednesday 23:55
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rinex3);
        GnssEph eph = Glonass(40);
        eph.toc = c.toc;
        eph.af2 = c.tk;
        // The frame time is the last field of the epoch line, at 23 + 2×19 = 61.
        EXPECT_EQ(Lines(Record(22, eph, 2)).at(0).substr(61), c.rinex3);
    }
}

TEST_F(NavCore, SbasRecordUsesTheStateVectorLayout)
{
    // aGf0, aGf1 and the transmission time where GLONASS keeps its clock terms (aGf0 not negated), URA
    // where GLONASS keeps the frequency number, IODN where it keeps the age. Broadcast PRN 120 is S20.
    GnssEph eph = Glonass(1793);
    eph.toc = Time(2018, 11, 19, 10, 20, 16);
    // SBAS gives result 13 and keeps the seconds (16) of its toc. t_k 36000 is written unchanged
    // as the transmission time, and health 1 is written as given.
    EXPECT_EQ(Record(22, eph, 13),
        "S20 2018 11 19 10 20 16" "  1.25000000000E-05" "  1.00000000000E-12" "  3.60000000000E+04\n"
        "    " "  1.23456785000E+04" " -1.23450000000E+00" "  1.00000000000E-09" "  1.00000000000E+00\n"
        "    " " -2.00000000000E+04" "  2.50025000000E+00" " -2.00000000000E-09" " -4.00000000000E+00\n"
        "    " "  5.00000000000E+03" "  3.00000000000E+00" "  0.00000000000E+00" "  2.00000000000E+00\n");
}

TEST_F(NavCore, GalileoAndBdsRecordsDifferFromGpsInTheirLastLines)
{
    GnssEph gal = Kepler(1024 + 11);
    gal.galFlag = 1; // source bit 0 (I/NAV E1-B) and the clock flag bits 8 and 9
    // Result 3 for Galileo. Its data sources value is 1 + 256 + 512 = 769, and the seventh line
    // ends with TGD2 3.5e-9 where GPS has IODC.
    auto lines = Lines(Record(22, gal, 3));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].substr(0, 23), "E11 2018 11 19 10 20 00");
    EXPECT_EQ(lines[5] + "\n" + lines[6] + "\n" + lines[7] + "\n",
        "    " "  2.00000000000E-10" "  7.69000000000E+02" "  2.02800000000E+03" "  0.00000000000E+00\n"
        "    " "  2.00000000000E+00" "  3.00000000000E+00" " -1.00000000000E-08" "  3.50000000000E-09\n"
        "    " "  1.15200000000E+05" "  0.00000000000E+00" "  0.00000000000E+00" "  0.00000000000E+00\n");

    // RINEX 2 Galileo: no letter, and the whole year in the four-digit field (not 0018).
    lines = Lines(Record(12, gal, 3));
    ASSERT_EQ(lines.size(), 8u);
    // Unlike GPS, the seconds are "00" rather than "0.0".
    EXPECT_EQ(lines[0] + "\n",
        "11 2018 11 19 10 20 00" " -1.50000000000D-04" "  2.50000000000D-12" "  0.00000000000D+00 \n");
    EXPECT_EQ(lines[1].size(), 80u);

    // BDS: the week counted from BDS week 0 (GPS week 1356), TGD1 and TGD2, AODC after the transmission time.
    const GnssEph bds = Kepler(256 + 7);
    lines = Lines(Record(22, bds, 4));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].substr(0, 23), "C07 2018 11 19 10 20 00");
    // The week is 2028 − 1356 = 672. The seventh line ends with TGD2, and the last line carries
    // AODC 301, taken from IODC.
    EXPECT_EQ(lines[5] + "\n" + lines[6] + "\n" + lines[7] + "\n",
        "    " "  2.00000000000E-10" "  0.00000000000E+00" "  6.72000000000E+02" "  0.00000000000E+00\n"
        "    " "  2.00000000000E+00" "  3.00000000000E+00" " -1.00000000000E-08" "  3.50000000000E-09\n"
        "    " "  1.15200000000E+05" "  3.01000000000E+02" "  0.00000000000E+00" "  0.00000000000E+00\n");
    lines = Lines(Record(12, bds, 4));
    ASSERT_EQ(lines.size(), 8u);
    // The RINEX 2 BDS epoch looks like GPS: no letter, a two-digit year and seconds as "0.0".
    EXPECT_EQ(lines[0].substr(0, 22), " 7 18 11 19 10 20  0.0");
    EXPECT_EQ(lines[5] + "\n",
        "   " "  2.00000000000D-10" "  0.00000000000D+00" "  6.72000000000D+02" "  0.00000000000D+00 \n");
}
// clang-format on

TEST_F(NavCore, GalileoDataSourcesWord)
{
    struct Case {
        int32_t source;
        int32_t flag;
        const char* text;
    };
    // The source selects one bit and each unit of flag adds 768. Source 1 with flag 2 gives 2 +
    // 1536 = 1538, and source 33 gives 2, the same as bit 1.
    const Case cases[] = {
        {0, 0, "  1.00000000000E+00"},
        {0, 1, "  7.69000000000E+02"},
        {9, 0, "  5.12000000000E+02"},
        {33, 0, "  2.00000000000E+00"},
        {1, 2, "  1.53800000000E+03"},
        {-1, 0, "  2.14748364800E+09"}, // the bit index is taken as unsigned: 31
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        GnssEph gal = Kepler(1024 + 2);
        gal.galSource = c.source;
        gal.galFlag = c.flag;
        // Second field of the sixth line, starting at column 4 + 19 = 23.
        EXPECT_EQ(Lines(Record(22, gal, 3)).at(5).substr(23, 19), c.text);
    }
}

TEST_F(NavCore, RecordsThatAreWrittenOrNot)
{
    struct Case {
        int32_t sat;
        int16_t bdsSkip;
        int32_t code;
        int result;
        const char* start; // first characters, or "" for nothing written
        size_t lines;
    };
    // 1281 gives J01, 2050 gives I02, 1793 gives S20, 44 gives R07 and 263 gives C07. The result
    // follows the system even where no text is written. bdsSkip keeps BDS out in both generations,
    // and code 1008 gives one line that starts "@KBEF".
    const Case cases[] = {
        {1281, 0, 22, 14, "J01 2018", 8},
        {2050, 0, 21, 12, "I02 2018", 8},
        {1793, 0, 20, 13, "S20 2018", 4},
        {44, 0, 13, 2, " 7 18", 4},
        {263, 0, 12, 4, " 7 18", 8},
        {5, 0, 14, 1, "G05 2018", 8}, // another code below 20: the RINEX 3 layout, with D
        {1281, 0, 12, 14, "", 0},     // no RINEX 2 record for QZSS, SBAS or IRNSS
        {1793, 0, 10, 13, "", 0},
        {2050, 0, 13, 12, "", 0},
        {263, 1, 12, 0, "", 0}, // BDS marked to be left out
        {263, 1, 22, 4, "", 0},
        {0, 0, 22, 0, "", 0}, // numbers of no system
        {33, 0, 12, 0, "", 0},
        {1537, 0, 22, 15, "", 0}, // system L has no record
        {5, 0, 1008, 1, "@KBEF", 1}, // the EF frame (EfFrameTest reads it)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sat << " code " << c.code);
        // Numbers 38 to 61 are GLONASS, so they need the state-vector fields.
        GnssEph eph = c.sat >= 38 && c.sat <= 61 ? Glonass(c.sat) : Kepler(c.sat);
        eph.bdsSkip = c.bdsSkip;
        // The buffer is filled first, so writing nothing has to reset the count to 0.
        Record(22, Kepler(5), 1); // something in the buffer beforehand
        const std::string text = Record(c.code, eph, c.result);
        EXPECT_EQ(text.substr(0, std::string(c.start).size()), c.start);
        EXPECT_EQ(Lines(text).size(), c.lines);
        if (c.lines > 0) {
            // Codes below 20 use D exponents and so write no E at all.
            EXPECT_EQ(text.find('E') == std::string::npos, c.code < 20) << text;
        }
    }
}

TEST_F(NavCore, NoEphemerisWritesNothing)
{
    Record(22, Kepler(5), 1);
    // A null ephemeris returns 0 and empties the buffer.
    EXPECT_EQ(GenEph(core_, 22, nullptr), 0);
    EXPECT_EQ(*count_, 0);
}

TEST_F(NavCore, NumberForm)
{
    struct Case {
        double value;
        const char* wide;   // 19 columns, E
        const char* narrow; // 12 columns, E
    };
    // The wide form keeps 11 decimals in 19 columns and the narrow form 3 decimals in 12. For
    // example, 1.2345678901234e-5 rounds to 1.23456789012 and 1.235, and 9.99999999999999e99
    // rounds up into the next exponent.
    const Case cases[] = {
        {1.234, "  1.23400000000E+00", "   1.234E+00"},
        {-1.234, " -1.23400000000E+00", "  -1.234E+00"},
        {0.0, "  0.00000000000E+00", "   0.000E+00"},
        {-0.000123, " -1.23000000000E-04", "  -1.230E-04"},
        {1.2345678901234e-5, "  1.23456789012E-05", "   1.235E-05"},
        {1e-99, "  1.00000000000E-99", "   1.000E-99"},
        // Three-digit exponents keep every digit; a negative wide number gives up a mantissa digit so
        // that a blank still stands before it.
        {1e100, " 1.00000000000E+100", "  1.000E+100"},
        {9.99999999999999e99, " 1.00000000000E+100", "  1.000E+100"},
        {-2.5e100, " -2.5000000000E+100", " -2.500E+100"},
        {-1.5e-120, " -1.5000000000E-120", " -1.500E-120"},
        {4.9406564584124654e-324, " 4.94065645841E-324", "  4.941E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "                NaN", "         NaN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wide);
        GnssEph eph = Kepler(5);
        eph.af0 = c.value;
        EXPECT_EQ(Lines(Record(22, eph, 1)).at(0).substr(23),
                  std::string(c.wide) + "  2.50000000000E-12" + kZeroE);
        std::string d = c.wide;
        std::replace(d.begin(), d.end(), 'E', 'D');
        // The RINEX 2 form differs only by D and one trailing blank at the end of the line.
        EXPECT_EQ(Lines(Record(12, eph, 1)).at(0).substr(22), d + "  2.50000000000D-12" + kZeroD + " ");
        const double alpha[4] = {c.value, 0, 0, 0};
        // The first alpha value sits in columns 6 to 17, after GPSA and a blank.
        EXPECT_EQ(Lines(Header(22, 0, alpha)).at(2).substr(5, 12), c.narrow);
    }
}

TEST_F(NavCore, LeapSecondsComeFromTheObservationHeader)
{
    // Returns the LEAP SECONDS line of a fresh mixed header, or "" if there is none.
    auto leapLine = [&]() -> std::string {
        for (const std::string& line : Lines(Header(22, 0)))
            if (line.find("LEAP SECONDS") != std::string::npos)
                return line;
        return "";
    };
    EXPECT_EQ(leapLine(), ""); // none known yet

    const std::map<int32_t, std::set<int32_t>> keys;
    GnssTime first = Time(2018, 11, 19, 10, 20, 0);
    first.secondsOfWeek = 123600;
    // After an observation header with first epoch 2018-11-19 10:20 (second 123600 of the week),
    // later navigation headers from the same object carry 18 in six columns.
    ASSERT_EQ(GenObsHeader(core_, 22, &keys, "", "", "", "", "", "", "", "", 0, 0, 0, 0, 0, 0, 1, first,
                           GnssTime{}, nullptr, 1, nullptr, 0),
              1);
    EXPECT_EQ(leapLine(), "    18" + std::string(54, ' ') + "LEAP SECONDS        ");
}
