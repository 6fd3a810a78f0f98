// The RINEX observation header of every version, through the core's exports, against texts written out
// by hand column by column.
#include <cmath>
#include <cstdio>

#include "ObsHarness.h"

using namespace obstest;

namespace {

// Builds the expected "PGM / RUN BY / DATE" line. "KvlRinex" plus the build number left-justified
// to 12 columns fills the first 20-column field, and run-by and date take 20 columns each, so the
// label starts at column 61. For build 7 the first field is "KvlRinex7" followed by 11 blanks. A
// run-by longer than 20 is not cut here, so callers pass text already cut to 20.
std::string Pgm(int build, const char* runBy, const char* date)
{
    char line[128];
    std::snprintf(line, sizeof line, "KvlRinex%-12d%-20s%-20sPGM / RUN BY / DATE", build, runBy, date);
    return line;
}

// Every header line: at most 80 columns, its label from column 61 on.
void ExpectWellFormed(const std::string& text)
{
    // An ASSERT inside a helper returns only from the helper, so an empty text stops these checks
    // while the calling test carries on.
    ASSERT_FALSE(text.empty());
    // The text must end in a newline; Lines then yields no empty trailing entry, so every entry
    // checked below is a real header line.
    EXPECT_EQ(text.back(), '\n');
    for (const auto& line : Lines(text)) {
        EXPECT_LE(line.size(), 80u) << line;
        // More than 60 columns means each line has at least one label character after its 60 data
        // columns; lines may end right after the label instead of padding to 80.
        EXPECT_GT(line.size(), 60u) << line;
    }
}

} // namespace

TEST(ObsHeader, Rinex304Golden)
{
    // The default Core has its output clock fixed at 2024-03-05 07:08:09.75, which gives the date
    // field "20240305 070809 UTC" with the fraction of a second cut.
    Core core;
    // Keys 20001 and 20003 set the GLONASS C1C and C2C biases that close the expected text as
    // -1.500 and 2.250; the two unset ones are not written.
    SetRinexSet(core.object, 20001, -1.5, 0);
    SetRinexSet(core.object, 20003, 2.25, 0);
    HeaderArgs a;
    a.code = 22 | kAllTypes;
    // Kinds 0 to 3 of a key come out as the C, L, D and S types. Systems are written in the order
    // G, R, E, C, J, S, I, not in key order: 3000 lands on the S line after J.
    a.keys = {{1000, {0, 1, 2, 3}}, {1018, {0, 1, 3}},    {2000, {0, 1}}, {2010, {0}}, {3000, {0, 1}},
              {4000, {0, 2}},       {5000, {0, 1, 2, 3}}, {5011, {1}},    {6000, {3}}, {8040, {0}}};
    a.markerName = "KVL MARKER";
    a.markerNumber = "12345M001";
    a.runBy = "tester";
    a.receiverNumber = "3011234";
    a.receiverType = "KVL-R1";
    a.receiverVersion = "1.20";
    a.antennaNumber = "A77";
    a.antennaType = "KVLANT1        NONE";
    a.position[0] = -3947762.1234;
    a.position[1] = 3364399.5678;
    a.position[2] = 3699428.0001;
    a.delta[0] = 1.5;
    a.interval = 1;
    a.first = Time(2023, 9, 19, 11, 44, 40.992, 2280, 215080.992);
    a.last = Time(2023, 9, 19, 11, 45, 15.992, 2280, 215115.992);
    a.comments = {"written by the header test"};
    // arp 1 selects the "mark to ARP" comment; the 2.11 case below keeps 0 and gets "PHASE
    // CENTER".
    a.arp = 1;
    const std::string text = Header(core, a);
    // The phase-shift lines include "R L2C" although the R type list has no L2C, so those lines
    // follow the key map rather than the listed types. LEAP SECONDS reads 18 for the first epoch's
    // date.
    const std::string expected =
        "     3.04           OBSERVATION DATA    Mixed(MIXED)        RINEX VERSION / TYPE\n" +
        Pgm(core.Build(), "tester", "20240305 070809 UTC") + "\n" +
        "KVL MARKER                                                  MARKER NAME\n"
        "12345M001                                                   MARKER NUMBER\n"
        "                                                            OBSERVER / AGENCY  \n"
        "3011234             KVL-R1              1.20                REC # / TYPE / VERS\n"
        "A77                 KVLANT1        NONE                     ANT # / TYPE\n"
        " -3947762.1234  3364399.5678  3699428.0001                  APPROX POSITION XYZ \n"
        "        1.5000        0.0000        0.0000                  ANTENNA: DELTA H/E/N\n"
        "     1.000                                                  INTERVAL            \n"
        "  2023    09    19    11    44   40.9920000     GPS         TIME OF FIRST OBS   \n"
        "  2023    09    19    11    45   15.9920000     GPS         TIME OF LAST OBS    \n"
        "    18                                                      LEAP SECONDS        \n"
        "written by the header test                                  COMMENT\n"
        "*** Above antenna height is from mark to ARP.               COMMENT\n"
        "G    7 C1C L1C D1C S1C C2L L2L S2L                          SYS / # / OBS TYPES \n"
        "R    3 C1C L1C C2C                                          SYS / # / OBS TYPES \n"
        "E    5 C1C L1C D1C S1C L7Q                                  SYS / # / OBS TYPES \n"
        "C    2 C2I D2I                                              SYS / # / OBS TYPES \n"
        "J    1 S1C                                                  SYS / # / OBS TYPES \n"
        "S    2 C1C L1C                                              SYS / # / OBS TYPES \n"
        "I    1 C5I                                                  SYS / # / OBS TYPES \n"
        "G L2L  0.00000                                              SYS / PHASE SHIFT\n"
        "R L2C  0.00000                                              SYS / PHASE SHIFT\n"
        "E L1C  0.00000                                              SYS / PHASE SHIFT\n"
        "E L7Q  0.00000                                              SYS / PHASE SHIFT\n"
        "  0                                                         GLONASS SLOT / FRQ #\n"
        " C1C   -1.500 C2C    2.250                                  GLONASS COD/PHS/BIS\n"
        "                                                            END OF HEADER       \n";
    EXPECT_EQ(text, expected);
    ExpectWellFormed(text);
    // Equal pointers show that output this short is written into the buffer handed out by
    // GetGpsDataPointer; LongTextsAreCutAndLongHeadersKept checks the opposite case.
    EXPECT_EQ(GetOutputPointer(core.object), core.buffer); // a header this size stays in the factory's buffer
}

TEST(ObsHeader, Rinex211Golden)
{
    Core core;
    HeaderArgs a;
    // Version code 12 writes RINEX 2.11.
    a.code = 12 | kAllTypes;
    // GPS L2 (1010) is C2 in 2.11; Galileo counts in 2.11, BDS does not.
    a.keys = {{1000, {0, 1, 2, 3}}, {1001, {0}}, {1010, {0, 1, 2, 3}}, {1040, {0, 1}}, {2000, {0, 1, 2, 3}},
              {2001, {0}},          {4000, {0}}, {5000, {0, 1}},       {5011, {0, 1}}};
    a.markerName = "KVL MARKER";
    // Only Z is set, so X and Y are written as 0.0000.
    a.position[2] = 6356752.3142;
    a.first = Time(2008, 5, 26, 5, 59, 29.999, 1481, 107969.999);
    a.timeSystem = 5; // no name: three blanks
    // The default interval 0 and last-epoch year 0 leave out INTERVAL and TIME OF LAST OBS. The 13
    // types are the union over systems: GLONASS and Galileo C1/L1 merge with GPS's, and BDS key
    // 4000 adds nothing.
    const std::string text = Header(core, a);
    // Nine 6-column type fields follow the 6-column count on the first line; the four left over go
    // on a continuation line that starts with six blanks.
    const std::string expected =
        "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n" +
        Pgm(core.Build(), "RUNNER", "05-Mar-24 07:08") + "\n" +
        "KVL MARKER                                                  MARKER NAME\n"
        "NUM                                                         MARKER NUMBER\n"
        "                                                            OBSERVER / AGENCY  \n"
        "RN                  RT                  RV                  REC # / TYPE / VERS\n"
        "AN                  AT                                      ANT # / TYPE\n"
        "        0.0000        0.0000  6356752.3142                  APPROX POSITION XYZ \n"
        "        0.0000        0.0000        0.0000                  ANTENNA: DELTA H/E/N\n"
        "  2008    05    26    05    59   29.9990000                 TIME OF FIRST OBS   \n"
        "    14                                                      LEAP SECONDS        \n"
        "*** Above antenna height is from mark to PHASE CENTER.      COMMENT\n"
        "     1     1     0                                          WAVELENGTH FACT L1/2\n"
        "    13    C1    P1    L1    D1    S1    C2    L2    D2    S2# / TYPES OF OBSERV \n"
        "          C5    L5    C7    L7                              # / TYPES OF OBSERV \n"
        "                                                            END OF HEADER       \n";
    EXPECT_EQ(text, expected);
    ExpectWellFormed(text);
}

// The first line and the date text of each version code; the date from the set clock.
TEST(ObsHeader, VersionLineAndDatePerCode)
{
    struct Case {
        int32_t code;
        const char* firstLine;
        const char* date;
    };
    // Codes 10 and 11 both write 2.10. The 2.x codes use the "DD-Mon-YY HH:MM" date and the 3.x
    // codes use "YYYYMMDD HHMMSS UTC", both taken from the same fixed clock.
    const Case cases[] = {
        {10, "     2.10           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE",
         "05-Mar-24 07:08"},
        {11, "     2.10           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE",
         "05-Mar-24 07:08"},
        {12, "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE",
         "05-Mar-24 07:08"},
        {13, "     2.12           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE",
         "05-Mar-24 07:08"},
        {20, "     3.02           OBSERVATION DATA    Mixed(MIXED)        RINEX VERSION / TYPE",
         "20240305 070809 UTC"},
        {21, "     3.03           OBSERVATION DATA    Mixed(MIXED)        RINEX VERSION / TYPE",
         "20240305 070809 UTC"},
        {22, "     3.04           OBSERVATION DATA    Mixed(MIXED)        RINEX VERSION / TYPE",
         "20240305 070809 UTC"},
    };
    Core core;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        HeaderArgs a;
        a.code = c.code;
        // With no switch bits set, one GPS key still yields a full header of at least three lines.
        a.keys = {{1000, {0, 1}}};
        const auto lines = Lines(Header(core, a));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.firstLine);
        EXPECT_EQ(lines[1], Pgm(core.Build(), "RUNNER", c.date));
        EXPECT_EQ(lines.back(),
                  "                                                            END OF HEADER       ");
        ExpectWellFormed(core.Text());
    }
}

TEST(ObsHeader, UnknownCodeWritesNothing)
{
    Core core;
    HeaderArgs a;
    // None of these is a version code the writer knows. GenObsHeader still returns 1, as Header
    // expects, but the count comes back 0.
    for (int32_t code : {0, 14, 19, 23, 1008}) {
        a.code = code;
        EXPECT_EQ(Header(core, a), "") << code;
    }
}

TEST(ObsHeader, FileDateAndClock)
{
    Core core;
    HeaderArgs a;
    // A file date with week 0 is ignored; one with a week is used, its seconds cut to whole ones.
    GnssTime noWeek = Time(2001, 2, 3, 4, 5, 6.9);
    a.fileDate = &noWeek;
    // A week of 0 means the date is taken from the fixed output clock instead.
    EXPECT_EQ(Lines(Header(core, a))[1], Pgm(core.Build(), "RUNNER", "20240305 070809 UTC"));
    GnssTime dated = Time(2001, 2, 3, 4, 5, 6.9, 1095, 0);
    a.fileDate = &dated;
    // With a week set, 6.9 s is written as 06, cut rather than rounded.
    EXPECT_EQ(Lines(Header(core, a))[1], Pgm(core.Build(), "RUNNER", "20010203 040506 UTC"));
    a.code = 12;
    // The same file date is written in the RINEX 2 form when the version code changes to 12.
    EXPECT_EQ(Lines(Header(core, a))[1], Pgm(core.Build(), "RUNNER", "03-Feb-01 04:05"));
    GnssTime badMonth = Time(2001, 13, 3, 4, 5, 6, 1095, 0); // no month name to take
    a.fileDate = &badMonth;
    EXPECT_EQ(Lines(Header(core, a))[1], Pgm(core.Build(), "RUNNER", "03-??\?-01 04:05"));

    // Back on the system clock: a date of today, in the RINEX 3 form.
    SetOutputClock(core.object, nullptr);
    a.fileDate = nullptr;
    a.code = 22;
    // SetOutputClock with nullptr makes the writer read the system clock again.
    const std::string pgm = Lines(Header(core, a))[1];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char year[16];
    std::snprintf(year, sizeof year, "%04d", utc.tm_year + 1900);
    // Columns 41 to 44 hold the year in the 3.x date form; it is compared with the current UTC
    // year read right after the header was written.
    EXPECT_EQ(pgm.substr(40, 4), year);
    // Index 55 is the blank before "UTC", 56 to 58 hold the letters, and 59 is the padding, which
    // confirms the 3.x form.
    EXPECT_EQ(pgm.substr(55, 5), " UTC ");
}

TEST(ObsHeader, OptionalLines)
{
    struct Case {
        const char* name;
        double interval;
        GnssTime first, last;
        int32_t timeSystem;
        bool interval_, firstLine, lastLine, leapLine;
        const char* systemText;
    };
    const GnssTime t2023 = Time(2023, 9, 19, 11, 44, 40.992, 2280, 215080.992);
    // The leap line follows the first epoch: "first year 0" drops it while "last year 0" keeps it.
    // Any nonzero interval gives a record. Time-system codes 1 to 4 and 12 have names; 13 and 99
    // are written as three blanks.
    const Case cases[] = {
        {"everything", 30, t2023, t2023, 1, true, true, true, true, "GPS"},
        {"interval 0", 0, t2023, t2023, 2, false, true, true, true, "GLO"},
        {"first year 0", 1, GnssTime{}, t2023, 3, true, false, true, false, "GAL"},
        {"last year 0", 1, t2023, GnssTime{}, 4, true, true, false, true, "BDT"},
        {"QZSS time", 1, t2023, t2023, 12, true, true, true, true, "QZS"},
        {"unnamed system", 1, t2023, t2023, 13, true, true, true, true, "   "},
        {"system out of range", 1, t2023, t2023, 99, true, true, true, true, "   "},
    };
    // One core is reused for every case; each HeaderArgs starts from the defaults.
    Core core;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderArgs a;
        a.interval = c.interval;
        a.first = c.first;
        a.last = c.last;
        a.timeSystem = c.timeSystem;
        const std::string text = Header(core, a);
        EXPECT_EQ(LinesLabelled(text, "INTERVAL").size(), c.interval_ ? 1u : 0u);
        EXPECT_EQ(LinesLabelled(text, "LEAP SECONDS").size(), c.leapLine ? 1u : 0u);
        const auto first = LinesLabelled(text, "TIME OF FIRST OBS");
        const auto last = LinesLabelled(text, "TIME OF LAST OBS");
        ASSERT_EQ(first.size(), c.firstLine ? 1u : 0u);
        ASSERT_EQ(last.size(), c.lastLine ? 1u : 0u);
        // Pointers let a line that is expected absent, an empty vector, be skipped instead of
        // indexed.
        for (const auto* line : {first.empty() ? nullptr : &first[0], last.empty() ? nullptr : &last[0]}) {
            if (line) {
                // Columns 44 to 60 must be five blanks, the three-letter system name and nine
                // blanks, so the name sits in columns 49 to 51.
                EXPECT_EQ(line->substr(43, 17), std::string("     ") + c.systemText + "         ");
            }
        }
        ExpectWellFormed(text);
    }
}

// A leap-second table that gives 0 (a "leap.sec" whose first value is 0) leaves the line out.
TEST(ObsHeader, NoLeapSecondsLine)
{
    // The second argument writes this text as leap.sec into the temporary folder before the core
    // is created.
    Core core(false, "leap seconds\nheader\n0\n");
    HeaderArgs a;
    a.first = Time(2023, 9, 19, 11, 44, 40.992, 2280, 215080.992);
    const std::string text = Header(core, a);
    // The first-epoch line is present, so the missing leap line is due to the table and not to a
    // year of 0.
    EXPECT_EQ(LinesLabelled(text, "TIME OF FIRST OBS").size(), 1u);
    EXPECT_TRUE(LinesLabelled(text, "LEAP SECONDS").empty());
}

TEST(ObsHeader, Comments)
{
    Core core;
    HeaderArgs a;
    // A null array and an array whose first entry is null: only the antenna-height comment.
    a.nullComments = true;
    // nullComments with an empty list passes nullptr as the comment array.
    EXPECT_EQ(LinesLabelled(Header(core, a), "COMMENT").size(), 1u);
    a.nullComments = false;
    // This passes an array that holds only the terminating nullptr.
    EXPECT_EQ(LinesLabelled(Header(core, a), "COMMENT").size(), 1u);
    a.comments = {"one", "two"};
    // arp 0 selects the phase-centre antenna comment, which follows any caller comments.
    a.arp = 0;
    const auto comments = LinesLabelled(Header(core, a), "COMMENT");
    ASSERT_EQ(comments.size(), 3u);
    // Caller comments come first, in the given order, padded to 60 columns.
    EXPECT_EQ(comments[0], "one                                                         COMMENT");
    EXPECT_EQ(comments[1], "two                                                         COMMENT");
    EXPECT_EQ(comments[2], "*** Above antenna height is from mark to PHASE CENTER.      COMMENT");
}

// Texts longer than their fields are cut to the field, and a line end inside a text cannot break the
// header; hundreds of comments make a header longer than the factory's buffer, which comes out whole.
TEST(ObsHeader, LongTextsAreCutAndLongHeadersKept)
{
    Core core;
    HeaderArgs a;
    // 300 columns is wider than any field in the header.
    const std::string long300(300, 'x');
    a.markerName = long300;
    // The newline inside this text comes out as a blank in lines[3].
    a.markerNumber = "line\nbreak";
    a.runBy = long300;
    a.receiverNumber = a.receiverType = a.receiverVersion = long300;
    a.antennaNumber = a.antennaType = long300;
    // 400 comments, each cut to 60 columns plus an 80-column line, push the header well past 16384
    // bytes.
    a.comments.assign(400, long300);
    const std::string text = Header(core, a);
    ASSERT_GT(text.size(), 16384u);
    // The long header is returned from storage other than the factory's buffer, yet Text still
    // reads all of it through *count.
    EXPECT_NE(GetOutputPointer(core.object), core.buffer);
    ExpectWellFormed(text);
    const auto lines = Lines(text);
    // Run-by is cut to its 20-column field.
    EXPECT_EQ(lines[1], Pgm(core.Build(), std::string(20, 'x').c_str(), "20240305 070809 UTC"));
    EXPECT_EQ(lines[2], std::string(60, 'x') + "MARKER NAME");
    EXPECT_EQ(lines[3], "line break                                                  MARKER NUMBER");
    // All three receiver fields are cut to 20 columns each.
    EXPECT_EQ(lines[5], std::string(60, 'x') + "REC # / TYPE / VERS");
    // Antenna number and type are cut to 20 columns each; the third 20-column field of this line
    // stays blank.
    EXPECT_EQ(lines[6], std::string(40, 'x') + std::string(20, ' ') + "ANT # / TYPE");
    // The 400 caller comments plus the antenna-height comment make 401.
    EXPECT_EQ(LinesLabelled(text, "COMMENT").size(), 401u);
    EXPECT_EQ(lines.back(),
              "                                                            END OF HEADER       ");

    // The next, short output is back in the factory's buffer.
    a = HeaderArgs{};
    Header(core, a);
    // After a long output, the next short one lands back in the buffer, so the switch away from it
    // applies to one call only.
    EXPECT_LE(*core.count, 16384);
    EXPECT_EQ(GetOutputPointer(core.object), core.buffer);
}

// "SYS / # / OBS TYPES": line breaks after 13 types, the switches, and the version filter.
TEST(ObsHeader, Rinex3TypeLines)
{
    const std::string label = "SYS / # / OBS TYPES";
    Core core;
    HeaderArgs a;

    // 13 types: one full line.
    a.code = 22 | (1 << 16);
    // Bit 16 alone switches on pseudoranges only, so each key with kind 0 adds one C type. GPS
    // codes 0 to 8 and 10 to 13 give the 13 names below; code 9 has none.
    a.keys.clear();
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})
        a.keys[1000 + code] = {0};
    auto lines = LinesLabelled(Header(core, a), label);
    ASSERT_EQ(lines.size(), 1u);
    // "G", the 3-column count and 13 four-column types fill 58 columns, and two blanks bring the
    // line to column 60.
    EXPECT_EQ(lines[0], "G   13 C1C C1P C1W C1Y C1M C1S C1L C1X C1Z C2C C2P C2W C2Y  SYS / # / OBS TYPES ");

    // 14 types: six blanks, one type, 50 blanks.
    a.keys[1014] = {0};
    // The 14th type, C2M, moves to a continuation line of six blanks, " C2M" and blanks up to the
    // label.
    lines = LinesLabelled(Header(core, a), label);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "       C2M                                                  SYS / # / OBS TYPES ");

    // 26 types: two full lines, no third.
    a.code = 22 | (3 << 16);
    a.keys.clear();
    for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})
        a.keys[1000 + code] = {0, 1};
    lines = LinesLabelled(Header(core, a), label);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "       L1L C1X L1X C1Z L1Z C2C L2C C2P L2P C2W L2W C2Y L2Y  SYS / # / OBS TYPES ");

    // More than 99 types of one system: the count keeps its three columns.
    a.code = 22 | kAllTypes;
    a.keys.clear();
    // 60 codes times 4 kinds, with 27 codes named, give 108 types: eight full lines of 13 (104)
    // and a ninth line with 4.
    for (int code = 0; code < 60; ++code)
        a.keys[1000 + code] = {0, 1, 2, 3}; // 27 of the codes have a RINEX 3 name
    const std::string all = Header(core, a);
    lines = LinesLabelled(all, label);
    ASSERT_EQ(lines.size(), 9u);
    // The count keeps its three columns, so "108" follows "G" and two blanks directly.
    EXPECT_EQ(lines[0].substr(0, 10), "G  108 C1C");
    EXPECT_EQ(lines[8], "       C6X L6X D6X S6X                                      SYS / # / OBS TYPES ");
    ExpectWellFormed(all);

    // Every switch off means C, L and D; a signal strength needs its switch.
    a.code = 22;
    // With no switch bits set, C, L and D are written but not S, even though the key lists kind 3.
    a.keys = {{1000, {0, 1, 2, 3}}};
    lines = LinesLabelled(Header(core, a), label);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 18), "G    3 C1C L1C D1C");
    // Bit 19 alone writes only S, so setting one switch replaces the no-switch default.
    a.code = 22 | (1 << 19);
    EXPECT_EQ(LinesLabelled(Header(core, a), label)[0].substr(0, 10), "G    1 S1C");

    // No type for any key: no type line, but the phase-shift lines stay.
    a.code = 22 | (1 << 19);
    // Key 1010 with kinds 0 and 1 under the S switch only yields no type. The phase-shift line
    // still appears, so it comes from the key map.
    a.keys = {{1010, {0, 1}}};
    const std::string text = Header(core, a);
    EXPECT_TRUE(LinesLabelled(text, label).empty());
    EXPECT_EQ(LinesLabelled(text, "SYS / PHASE SHIFT").size(), 1u);

    // A signal without a RINEX 3 name (GPS code 9, GLONASS code 2) is left out, phase shift included.
    a.code = 22 | kAllTypes;
    // Keys 1009 and 2002 have no RINEX 3 name and drop out; 2001 gives R C1P.
    a.keys = {{1000, {0}}, {1009, {0, 1, 2, 3}}, {2002, {0}}, {2001, {0}}};
    lines = LinesLabelled(Header(core, a), label);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 10), "G    1 C1C");
    EXPECT_EQ(lines[1].substr(0, 10), "R    1 C1P");
}

TEST(ObsHeader, Rinex3VersionFilterAndBdsBand)
{
    const std::string label = "SYS / # / OBS TYPES";
    struct Case {
        int32_t code;
        std::vector<std::string> lines; // first 40 columns of each type line
    };
    const KeyMap keys = {{1040, {0}}, {2030, {0}}, {2050, {0}}, {4000, {0}}, {4013, {0}},
                         {4030, {0}}, {4040, {0}}, {6050, {0}}, {8040, {0}}};
    // Code 20 (3.02) writes BDS key 4000 as C1I, while 21 and 22 write C2I. GLONASS 2030 and 2050
    // appear only under 22, as C4A and C6A. Key 8040 (I) appears from 21 on, and BDS 4013, 4030
    // and 4040 appear only under 22.
    const Case cases[] = {
        {20, {"G    1 C5I", "C    1 C1I", "J    1 C6S"}},
        {21, {"G    1 C5I", "C    1 C2I", "J    1 C6S", "I    1 C5I"}},
        {22, {"G    1 C5I", "R    2 C4A C6A", "C    4 C2I C7D C1D C5D", "J    1 C6S", "I    1 C5I"}},
    };
    Core core;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        HeaderArgs a;
        // Only the pseudorange switch is on, so each key gives at most one type.
        a.code = c.code | (1 << 16);
        a.keys = keys;
        const auto lines = LinesLabelled(Header(core, a), label);
        std::vector<std::string> heads;
        for (const auto& line : lines)
            heads.push_back(line.substr(0, line.find_last_not_of(' ', 59) + 1));
        EXPECT_EQ(heads, c.lines);
    }
}

TEST(ObsHeader, GlonassBiasLine)
{
    struct Case {
        std::vector<std::pair<int, double>> settings;
        const char* line;
    };
    // Empty settings still write the record with blank data. Settings made in any order come out
    // as C1C, C1P, C2C, C2P (keys 20001 to 20004). An explicit 0 is written as 0.000, so zero
    // counts as given. Each entry takes 13 columns: a blank, the type, a blank and F8.3.
    const Case cases[] = {
        {{}, "                                                            GLONASS COD/PHS/BIS"},
        {{{20003, 1.5}}, " C2C    1.500                                               GLONASS COD/PHS/BIS"},
        {{{20004, -0.25}, {20001, 12.125}, {20002, 0}, {20003, 3}},
         " C1C   12.125 C1P    0.000 C2C    3.000 C2P   -0.250        GLONASS COD/PHS/BIS"},
    };
    for (const Case& c : cases) {
        // A new core per case keeps one case's biases out of the next.
        Core core;
        for (const auto& [key, value] : c.settings)
            SetRinexSet(core.object, key, value, 0);
        HeaderArgs a;
        const auto lines = LinesLabelled(Header(core, a), "GLONASS COD/PHS/BIS");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
}

// Lines of a record: exactly 80 columns, its label from column 61 on.
void ExpectFullLines(const std::vector<std::string>& lines, const std::string& label)
{
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), 80u) << line;
        // The label must be padded with blanks to 20 columns so the line ends at exactly column
        // 80.
        EXPECT_EQ(line.substr(60), label + std::string(20 - label.size(), ' ')) << line;
    }
}

// "GLONASS SLOT / FRQ #" from RINEX 3.02 on, in files that list GLONASS types: the slots whose frequency
// number is given, eight to a line; a number no satellite transmits on is none given.
TEST(ObsHeader, GlonassSlotLines)
{
    const std::string label = "GLONASS SLOT / FRQ #";
    struct Case {
        const char* name;
        int32_t code;
        KeyMap keys;
        std::vector<std::pair<int, double>> channels; // slot, frequency number
        std::vector<std::string> lines;
    };
    // Key 2000 gives R type lines, so the slot record is due; the "no GLONASS types" case uses a
    // GPS key only.
    const KeyMap glonass = {{1000, {0}}, {2000, {0, 1}}};
    std::vector<std::pair<int, double>> nine, sixteen;
    for (int slot = 1; slot <= 16; ++slot)
        (slot <= 9 ? nine : sixteen).emplace_back(slot, slot % 14 - 7);
    // sixteen then holds slots 1 to 16 in order.
    sixteen.insert(sixteen.begin(), nine.begin(), nine.end());
    // Slots are written sorted, whatever order they were set in. After a 3-column count come up to
    // eight 7-column " Rnn ff" entries; a continuation starts with four blanks. -7 and 6 are
    // written, 0 is kept, and 7, -8, 2.5 and NaN are dropped. "none given" still writes a count of
    // 0.
    const Case cases[] = {
        {"none given", 22, glonass, {}, {"  0"}},
        {"slots in order, negative and positive", 21, glonass, {{24, 2}, {5, 1}, {1, -7}, {13, 6}},
         {"  4 R01 -7 R05  1 R13  6 R24  2"}},
        {"nine: a continuation line", 20, glonass, nine,
         {"  9 R01 -6 R02 -5 R03 -4 R04 -3 R05 -2 R06 -1 R07  0 R08  1", "    R09  2"}},
        {"sixteen: two full lines", 22, glonass, sixteen,
         {" 16 R01 -6 R02 -5 R03 -4 R04 -3 R05 -2 R06 -1 R07  0 R08  1",
          "    R09  2 R10  3 R11  4 R12  5 R13  6 R14 -7 R15 -6 R16 -5"}},
        {"numbers no satellite transmits on", 22, glonass, {{2, 7}, {3, -8}, {4, 2.5}, {6, NAN}, {7, 0}},
         {"  1 R07  0"}},
        {"no GLONASS types: no record", 22, {{1000, {0}}}, {{1, 1}}, {}},
        {"RINEX 2: no record", 12, glonass, {{1, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Core core;
        for (const auto& [slot, channel] : c.channels)
            SetRinexSet(core.object, 20100 + slot, channel, 0);
        // No case expects R00 or R25, so these out-of-range slots are ignored. Setting them after
        // each case's channels also shows they leave the count unchanged.
        SetRinexSet(core.object, 20100, 1, 0); // no slot 0
        SetRinexSet(core.object, 20125, 1, 0); // nor 25
        HeaderArgs a;
        a.code = c.code;
        a.keys = c.keys;
        const std::string text = Header(core, a);
        const auto lines = LinesLabelled(text, label);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, c.lines[i].size()), c.lines[i]);
        ExpectFullLines(lines, label);
        if (!lines.empty()) { // after the type lists, before the biases
            // rfind finds the last type line, so the slot record must follow all of them.
            EXPECT_LT(text.rfind("SYS / # / OBS TYPES"), text.find(label));
            EXPECT_LT(text.find(label), text.find("GLONASS COD/PHS/BIS"));
        }
    }
}

// Numbers wider than their fields never move a label: an optional record is left out, a required one keeps
// its columns (a triple that cannot be written is the triple of nothing known, a correction left blank).
TEST(ObsHeader, NumbersWiderThanTheirFieldsKeepTheColumns)
{
    // Each value is either too wide for F14.4 or not finite. 1e10 needs 16 columns with four
    // decimals, and -1e8 needs 15 ("-100000000.0000").
    const double kHuge[] = {1e308, -123456789012.5, NAN, -INFINITY, 1e10, -1e8};
    for (double huge : kHuge) {
        SCOPED_TRACE(huge);
        for (int field = 0; field < 3; ++field) {
            Core core;
            HeaderArgs a;
            a.position[0] = 4173737.2226;
            // The same field of both triples is spoiled. The check below expects the whole triple
            // as zeros, including the valid 4173737.2226 or 1.25 in another field.
            a.position[field] = huge;
            a.delta[0] = 1.25;
            a.delta[field] = huge;
            const std::string text = Header(core, a);
            ExpectWellFormed(text);
            for (const char* label : {"APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N"}) {
                const auto lines = LinesLabelled(text, label);
                ASSERT_EQ(lines.size(), 1u);
                ExpectFullLines(lines, label);
                // Each of the three F14.4 fields reads 0.0000, so the label stays at column 61.
                EXPECT_EQ(lines[0].substr(0, 42), "        0.0000        0.0000        0.0000");
            }
        }
    }
    // The widest numbers F14.4 holds are written.
    Core core;
    HeaderArgs a;
    // 999999999.9999 and -99999999.9999 both fill exactly 14 columns.
    a.position[0] = 999999999.9999;
    a.delta[0] = -99999999.9999;
    std::string text = Header(core, a);
    EXPECT_EQ(LinesLabelled(text, "APPROX POSITION XYZ")[0].substr(0, 14), "999999999.9999");
    EXPECT_EQ(LinesLabelled(text, "ANTENNA: DELTA H/E/N")[0].substr(0, 14), "-99999999.9999");

    // INTERVAL: F10.3 holds up to 999999.999 s; two epochs 49 days apart leave the record out.
    struct IntervalCase {
        double interval;
        const char* field; // nullptr: no record
    };
    // 4257262.001 s, about 49.3 days, needs 11 columns in F10.3, one too many. NaN and infinity
    // are also left out.
    for (const IntervalCase& c : {IntervalCase{999999.999, "999999.999"}, IntervalCase{4257262.001, nullptr},
                                  IntervalCase{1e7, nullptr}, IntervalCase{NAN, nullptr},
                                  IntervalCase{INFINITY, nullptr}}) {
        SCOPED_TRACE(c.interval);
        // The same core and arguments are reused, still holding the widest position and delta
        // values.
        a.interval = c.interval;
        text = Header(core, a);
        ExpectWellFormed(text);
        const auto lines = LinesLabelled(text, "INTERVAL");
        ASSERT_EQ(lines.size(), c.field ? 1u : 0u);
        if (c.field) {
            ExpectFullLines(lines, "INTERVAL");
            EXPECT_EQ(lines[0].substr(0, 10), c.field);
        }
    }

    // A bias F8.3 cannot hold is one not given.
    Core settings;
    // 123456.5 as F8.3 needs 10 columns and NaN is not a number, so both drop out and only C2C is
    // left, just as with key 20003 alone.
    SetRinexSet(settings.object, 20001, 123456.5, 0);
    SetRinexSet(settings.object, 20002, NAN, 0);
    SetRinexSet(settings.object, 20003, 2.25, 0);
    text = Header(settings, HeaderArgs{});
    ExpectWellFormed(text);
    EXPECT_EQ(LinesLabelled(text, "GLONASS COD/PHS/BIS"),
              (std::vector<std::string>{" C2C    2.250                                               GLONASS COD/PHS/BIS"}));
}

// "# / TYPES OF OBSERV": line breaks after nine types, the version rules of GPS L2, and the switches.
TEST(ObsHeader, Rinex2TypeList)
{
    const std::string label = "# / TYPES OF OBSERV";
    struct Case {
        const char* name;
        int32_t code;
        KeyMap keys;
        std::vector<std::string> lines;
    };
    const std::string blank6(6, ' ');
    // Types are merged across systems by their 2.x name and written nine per line. Version code 10
    // names GPS L2 pseudorange P2, and 13 names it C2. Code 13 counts neither Galileo nor BDS, yet
    // still writes a count line of 0. Code 11 gives BDS C1, C7 and C6 and drops GPS 1041, which 12
    // writes as C5. With the pseudorange switch off, P1 and P2 go too. GLONASS 2001 gives P1 with
    // its L1 and D1, while QZSS 6000 gives nothing.
    const Case cases[] = {
        {"18 types: two full lines",
         12 | kAllTypes,
         {{1000, {0, 1, 2, 3}},
          {1001, {0}},
          {1010, {0, 1, 2, 3}},
          {2011, {0}},
          {1020, {0, 1, 2, 3}},
          {5010, {0, 1, 2, 3}}},
         {"    18    C1    P1    L1    D1    S1    C2    P2    L2    D2# / TYPES OF OBSERV ",
          "          S2    C5    L5    D5    S5    C7    L7    D7    S7# / TYPES OF OBSERV "}},
        {"10 types: a second line of one",
         12 | kAllTypes,
         {{1000, {0, 1, 2, 3}}, {1001, {0}}, {1010, {0, 1, 2, 3}}, {2011, {0}}},
         {"    10    C1    P1    L1    D1    S1    C2    P2    L2    D2# / TYPES OF OBSERV ",
          "          S2                                                # / TYPES OF OBSERV "}},
        {"GPS L2 pseudorange is P2 in version code 10",
         10,
         {{1010, {0, 1}}},
         {"     2    P2    L2                                          # / TYPES OF OBSERV "}},
        {"and C2 in version code 13",
         13,
         {{1019, {0, 1}}},
         {"     2    C2    L2                                          # / TYPES OF OBSERV "}},
        {"Galileo and BDS count only where RINEX 2 has them (code 13: neither)",
         13,
         {{4000, {0}}, {5000, {0}}, {5011, {0}}},
         {"     0                                                      # / TYPES OF OBSERV "}},
        {"BDS in code 11",
         11,
         {{4000, {0}}, {4011, {0}}, {4020, {0}}},
         {"     3    C1    C7    C6                                    # / TYPES OF OBSERV "}},
        {"GPS L5 is gone in code 11, kept in code 12",
         11,
         {{1041, {0}}},
         {"     0                                                      # / TYPES OF OBSERV "}},
        {"GPS L5 in code 12",
         12,
         {{1041, {0}}},
         {"     1    C5                                                # / TYPES OF OBSERV "}},
        {"pseudorange switch off",
         12 | (0xE << 16),
         {{1000, {0, 1, 2, 3}}, {1001, {0}}, {2011, {0}}},
         {"     3    L1    D1    S1                                    # / TYPES OF OBSERV "}},
        {"GLONASS P1 with its band's other types; QZSS counts nowhere",
         12,
         {{2001, {0, 1, 2}}, {6000, {0, 1}}},
         {"     3    P1    L1    D1                                    # / TYPES OF OBSERV "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new core per case keeps output and settings separate.
        Core core;
        HeaderArgs a;
        a.code = c.code;
        a.keys = c.keys;
        const std::string text = Header(core, a);
        // Whole lines are compared, including the blank padding up to the 80-column label.
        EXPECT_EQ(LinesLabelled(text, label), c.lines);
        ExpectWellFormed(text);
    }
}
