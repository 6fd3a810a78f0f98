/*
 * Checks the RINEX 3 observation reader against every reference recording and a synthetic text.
 * The first test reads each file named in kObsFiles and compares its header and epoch figures with
 * the table. The next two tests check single fields of chosen recordings. SyntheticObs builds a
 * file with H, and the last two tests parse it: once as written, and once per case with one
 * substring replaced, where a std::runtime_error naming the 1-based text line and the reason is
 * expected. Those line numbers depend on the exact layout of SyntheticObs, so any line added to or
 * removed from it shifts them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>

#include "TestData.h"
#include "testsupport/Rinex.h"

using namespace testsupport;
using tstest::Counts;
using tstest::DataFile;
using tstest::Format;
using tstest::H;

namespace {

// Per reference file, the figures of the data folder's MANIFEST.json: epochs, satellite lines, distinct
// satellites per system, observation types per system, first and last epoch.
struct ObsFacts {
    const char* stem;
    std::size_t epochs;
    std::size_t satLines;
    // Distinct satellites per system in Counts form, such as "G9 S2". The system letters come
    // sorted because Counts walks a std::map<char, ...>.
    const char* sats;
    // Number of observation types declared per system, in the same Counts form.
    const char* types;
    // First epoch time as Format prints it, rounded to the millisecond.
    const char* first;
    const char* last;
};

// Each stem is relative to the data folder; the test appends ".ref.obs" to it.
const ObsFacts kObsFiles[] = {
    {"ubx/ubx_20080526", 237, 2607, "G9 S2", "G4 S4", "2008-05-26 05:59:29.999", "2008-05-26 06:03:25.999"},
    {"ubx/20230919-114418", 36, 1404, "C8 E7 G9 J4 R9 S2", "C8 E8 G8 J8 R8 S4", "2023-09-19 11:44:40.992",
     "2023-09-19 11:45:15.992"},
    {"ubx/ublox-zed-f9p_hpg1.11", 654, 10658, "C7 E4 G9 R5", "C4 E8 G8 R8", "2019-04-12 01:19:21.998",
     "2019-04-12 01:30:14.999"},
    {"ubx/ublox-neo-m8t", 39, 507, "G10 S3", "G4 S4", "2018-10-25 20:56:03.992", "2018-10-25 20:56:41.992"},
    {"ubx/pygpsdata-RXMRAWX", 14, 314, "C6 E5 G4 R8", "C4 E4 G4 R4", "2024-08-13 14:09:53.000",
     "2024-08-13 14:10:06.000"},
    {"rtcm3/GMSD7_20121014", 257, 2068, "C9", "C10", "2012-10-13 23:59:58.000", "2012-10-14 00:04:14.000"},
    {"rtcm3/testglo", 186, 3146, "G9 R6 S2", "G6 R6 S3", "2009-12-18 23:07:00.000",
     "2009-12-18 23:10:05.000"},
    {"rtcm3/20221213-010900", 60, 3529, "C21 E9 G11 I6 J3 R9", "C12 E20 G16 I4 J12 R12",
     "2022-12-13 01:09:22.000", "2022-12-13 01:10:21.000"},
    {"rtcm3/20190529hiroshima", 41, 1230, "C11 E2 G12 J2 S3", "C4 E4 G3 J4 S3", "2019-05-29 03:38:15.991",
     "2019-05-29 03:38:55.991"},
    {"rtcm3/20190120_1956_rover", 638, 15197, "C3 E4 G9 R8", "C4 E4 G8 R8", "2019-01-20 21:01:20.600",
     "2019-01-20 21:03:28.000"},
    {"rtcm3/rtcm3.2", 24, 532, "E3 G9 R8 S3", "E8 G20 R16 S8", "2016-04-06 20:38:17.000",
     "2016-04-06 20:38:40.000"},
    {"rtcm3/ublox-zed-f9r", 30, 1122, "C10 E10 G9 R9", "C12 E16 G16 R12", "2025-04-11 23:14:26.000",
     "2025-04-11 23:14:55.000"},
    {"rtcm3/pygpsdata-NTRIP-USCL00CHL0", 1, 39, "C11 E7 G11 R8 S2", "C12 E20 G24 R16 S8",
     "2024-03-13 16:35:45.000", "2024-03-13 16:35:45.000"},
    {"rtcm2/testglo", 186, 2767, "G9 R6", "G4 R4", "2009-12-18 23:12:25.000", "2009-12-18 23:15:30.000"},
    {"rtcm2/rtcm2.bend", 28, 224, "G8", "G4", "2020-01-14 11:49:36.000", "2020-01-14 11:50:03.000"},
    {"novatel/oem3_20090410", 6, 60, "G10", "G8", "2009-04-10 15:23:12.000", "2009-04-10 15:23:17.000"},
    {"novatel/oemv_200911218", 46, 736, "G9 R5 S2", "G8 R8 S4", "2009-12-18 23:07:00.000",
     "2009-12-18 23:07:45.000"},
    {"sbf/log_0000", 12, 492, "C9 E9 G12 R9 S2", "C8 E8 G12 R8 S4", "2025-04-01 11:02:21.000",
     "2025-04-01 11:02:32.000"},
    {"sbf/pygpsdata_x5_measurements", 1, 37, "C7 E9 G9 R9 S3", "C12 E12 G12 R8 S4", "2025-05-23 13:58:41.000",
     "2025-05-23 13:58:41.000"},
    {"javad/javad_20110115", 130, 2600, "G12 J1 R5 S2", "G15 J19 R15 S4", "2011-01-15 02:26:43.000",
     "2011-01-15 02:28:52.000"},
    {"javad/greis-def", 11, 163, "E3 G8 S4", "E8 G20 S8", "2018-03-30 20:02:00.000",
     "2018-03-30 20:02:10.000"},
    {"hemisphere/cres_20080526", 312, 3399, "G9 S2", "G4 S4", "2008-05-26 06:01:34.000",
     "2008-05-26 06:06:45.000"},
    {"ss2/ss2_20080517", 694, 7251, "G11", "G3", "2008-05-16 23:34:26.000", "2008-05-16 23:45:59.000"},
    {"ss2/superstar2", 7, 35, "G5", "G3", "2009-07-04 05:51:10.000", "2009-07-04 05:51:16.000"},
    {"rt17/rt17c_20140706", 132, 1176, "G11", "G7", "2014-07-06 08:37:45.000", "2014-07-06 09:10:30.000"},
    {"rt17/rt17ce_20140706", 128, 1039, "G11", "G7", "2014-07-06 09:11:45.000", "2014-07-06 09:43:30.000"},
    {"rt17/rt17e_20140706", 88, 626, "G10", "G7", "2014-07-06 09:44:30.000", "2014-07-06 10:06:15.000"},
};

TEST(RinexObs, EveryReferenceFileAgreesWithTheManifest)
{
    for (const auto& facts : kObsFiles) {
        // Names the file in any failure, since one test covers every entry.
        SCOPED_TRACE(facts.stem);
        const RinexObsFile file = ReadRinexObs(DataFile(std::string(facts.stem) + ".ref.obs"));
        EXPECT_DOUBLE_EQ(file.version, 3.04);
        EXPECT_EQ(file.system, 'M');
        EXPECT_EQ(file.firstObsTimeSystem, "GPS");
        // An ASSERT inside the loop returns from the whole test, so later files go unchecked. It
        // also keeps epochs.front() and back() below from touching an empty vector.
        ASSERT_EQ(file.epochs.size(), facts.epochs);
        EXPECT_TRUE(file.events.empty());

        // Copied into a char-keyed map so that Counts yields system-sorted text comparable to
        // facts.types.
        std::map<char, std::size_t> typeCounts;
        for (const auto& [system, types] : file.obsTypes)
            typeCounts[system] = types.size();
        EXPECT_EQ(Counts(typeCounts), facts.types);

        std::size_t satLines = 0;
        // satLines counts every appearance of a satellite, while the set keeps each satellite once
        // across all epochs.
        std::set<std::string> sats;
        for (std::size_t i = 0; i < file.epochs.size(); ++i) {
            const auto& epoch = file.epochs[i];
            EXPECT_EQ(epoch.flag, 0);
            satLines += epoch.sats.size();
            for (const auto& [sat, obs] : epoch.sats)
                sats.insert(sat);
            if (i > 0) {
                const auto& before = file.epochs[i - 1];
                // Elapsed seconds between neighbours: the week difference scaled by
                // kSecondsPerWeek plus the seconds-of-week difference. This makes the check hold
                // across a week rollover, and it must be strictly positive, so a repeated epoch
                // fails.
                EXPECT_GT((epoch.week - before.week) * kSecondsPerWeek + epoch.secondsOfWeek -
                              before.secondsOfWeek,
                          0.0)
                    << "epoch " << i << " does not follow its predecessor";
            }
        }
        EXPECT_EQ(satLines, facts.satLines);
        std::map<char, int> perSystem;
        // The first character of a satellite name is its system letter.
        for (const auto& sat : sats)
            ++perSystem[sat[0]];
        EXPECT_EQ(Counts(perSystem), facts.sats);

        // The manifest rounds to the millisecond, as the files' 7 decimals allow.
        ASSERT_TRUE(file.firstObs.has_value());
        // The TIME OF FIRST OBS header and the first epoch line must both give the table's first
        // time.
        EXPECT_EQ(Format(*file.firstObs), facts.first);
        EXPECT_EQ(Format(file.epochs.front().time), facts.first);
        EXPECT_EQ(Format(file.epochs.back().time), facts.last);
    }
}

TEST(RinexObs, UbxRawMeasurementsInDetail)
{
    const RinexObsFile file = ReadRinexObs(DataFile("ubx/pygpsdata-RXMRAWX.ref.obs"));
    const std::vector<std::string> l1 = {"C1C", "L1C", "D1C", "S1C"};
    // BeiDou uses its own 2I codes, while the other three systems share the L1 list.
    EXPECT_EQ(file.obsTypes, (std::map<char, std::vector<std::string>>{
                                 {'G', l1}, {'R', l1}, {'E', l1}, {'C', {"C2I", "L2I", "D2I", "S2I"}}}));
    const std::map<std::string, int> channels = {{"R01", 1},  {"R02", -4}, {"R03", 5},  {"R11", 0},
                                                 {"R12", -1}, {"R17", 4},  {"R18", -3}, {"R19", 3}};
    EXPECT_EQ(file.glonassChannels, channels);
    // This file has no INTERVAL header line, so the optional stays empty.
    EXPECT_FALSE(file.interval.has_value());

    std::vector<std::size_t> sats;
    for (const auto& epoch : file.epochs)
        sats.push_back(epoch.sats.size());
    // Satellites per epoch for all 14 epochs: 9×23 + 3×22 + 20 + 21 = 314, the figure in
    // kObsFiles.
    EXPECT_EQ(sats, (std::vector<std::size_t>{23, 23, 23, 23, 23, 23, 23, 23, 23, 22, 22, 22, 20, 21}));

    // 2024-08-13 is a Tuesday of GPS week 2327; epochs are one second apart.
    for (std::size_t i = 0; i < file.epochs.size(); ++i) {
        EXPECT_EQ(file.epochs[i].week, 2327);
        // Tuesday is day 2 counting from Sunday, so 14:09:53 on it is 2×86400 + 50993 s. Each
        // later epoch adds i seconds.
        EXPECT_DOUBLE_EQ(file.epochs[i].secondsOfWeek, 2 * 86400 + 14 * 3600 + 9 * 60 + 53.0 + i);
    }

    // > 2024 08 13 14 09 53.0000000  0 23
    // G11  21431659.961   112624126.0921        366.011          43.000
    // R17  21889633.295                3      -4390.418          25.000
    // R11  22018183.361                       -1140.972          28.000
    const auto& first = file.epochs.front();
    EXPECT_EQ(first.flag, 0);
    EXPECT_FALSE(first.clockOffset.has_value());
    const auto& g11 = first.sats.at("G11");
    ASSERT_EQ(g11.size(), 4u);
    EXPECT_DOUBLE_EQ(*g11.at("C1C").value, 21431659.961);
    // The field "112624126.0921" is a 14-column value followed by the LLI digit 1. Its SSI column
    // is blank.
    EXPECT_DOUBLE_EQ(*g11.at("L1C").value, 112624126.092);
    EXPECT_EQ(g11.at("L1C").lli, 1);
    // A blank LLI or SSI column reads as -1.
    EXPECT_EQ(g11.at("L1C").ssi, -1);
    EXPECT_EQ(g11.at("C1C").ssi, -1);
    EXPECT_DOUBLE_EQ(*g11.at("D1C").value, 366.011);
    EXPECT_DOUBLE_EQ(*g11.at("S1C").value, 43.0);

    // A phase with no value but an LLI digit is kept without a value; a wholly blank one is not.
    const auto& r17 = first.sats.at("R17").at("L1C");
    EXPECT_FALSE(r17.value.has_value());
    EXPECT_EQ(r17.lli, 3);
    EXPECT_EQ(r17.ssi, -1);
    // R11's L1C field is wholly blank and is not stored, which leaves three of the four types.
    EXPECT_EQ(first.sats.at("R11").count("L1C"), 0u);
    EXPECT_EQ(first.sats.at("R11").size(), 3u);
}

TEST(RinexObs, HeaderContinuationLinesOfRealFiles)
{
    const RinexObsFile msm = ReadRinexObs(DataFile("rtcm3/20221213-010900.ref.obs"));
    // Twenty Galileo types cannot fit on one SYS / # / OBS TYPES line, so this list spans a
    // continuation line.
    EXPECT_EQ(msm.obsTypes.at('E'), (std::vector<std::string>{"C1C", "L1C", "D1C", "S1C", "C7Q", "L7Q", "D7Q",
                                                              "S7Q", "C5Q", "L5Q", "D5Q", "S5Q", "C6B", "L6B",
                                                              "D6B", "S6B", "C8Q", "L8Q", "D8Q", "S8Q"}));
    EXPECT_EQ(msm.obsTypes.at('I'), (std::vector<std::string>{"C5A", "L5A", "D5A", "S5A"}));

    // 24 GLONASS slots over three lines; R12 and R25 are absent.
    const RinexObsFile glo = ReadRinexObs(DataFile("rtcm3/rtcm3.2.ref.obs"));
    // All 24 slots must be gathered across the header's three GLONASS lines.
    EXPECT_EQ(glo.glonassChannels.size(), 24u);
    EXPECT_EQ(glo.glonassChannels.at("R08"), 6);
    EXPECT_EQ(glo.glonassChannels.at("R09"), -6);
    EXPECT_EQ(glo.glonassChannels.at("R17"), 4);
    EXPECT_EQ(glo.glonassChannels.at("R26"), -5);
    EXPECT_EQ(glo.glonassChannels.count("R12"), 0u);
}

// A file of what the real references lack: 15 GPS types over two lines, 9 GLONASS slots, blank fields,
// LLI and signal-strength digits, a clock offset, a power-failure epoch and events with special records,
// one of which redefines the Galileo types for the epochs after it.
std::string SyntheticObs()
{
    std::string text =
        H("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE") +
        H("G   15 C1C L1C D1C S1C C2W L2W D2W S2W C5Q L5Q D5Q S5Q C1W", "SYS / # / OBS TYPES") +
        H("       L1W S1W", "SYS / # / OBS TYPES") + H("R    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES") +
        H("E    2 C1C L1C", "SYS / # / OBS TYPES") +
        H("  9 R01  1 R02 -4 R03  5 R04  6 R05  1 R06 -4 R07  5 R08  6", "GLONASS SLOT / FRQ #") +
        H("    R09 -2", "GLONASS SLOT / FRQ #") +
        H("  2021     1     2     3     4    5.5000000     GPS", "TIME OF FIRST OBS") +
        H("     1.000", "INTERVAL") + H("", "END OF HEADER");
    text +=
        "> 2021 01 02 03 04 05.5000000  0  2       0.000123456789\n"
        "G 5  20000000.123 7 105000000.45616                        45.250                                2"
        "                                   20000005.000                        -123.456"
        "                                                          40.000 5\n"
        "R01  21000000.000\n";
    // An event line with a blank time, flag 4 and two records. The records are header lines, and
    // the second replaces the E types with C1C, L1C and S1C.
    text += ">" + std::string(30, ' ') + "4  2\n" + H("redefined types follow", "COMMENT") +
            H("E    3 C1C L1C S1C", "SYS / # / OBS TYPES");
    // A flag-1 epoch still counts as an epoch. Its E11 line is read with the redefined three
    // types, so 39.000 with SSI 9 lands on S1C.
    text += "> 2021 01 02 03 04 06.0000000  1  1\n"
            "E11  23000000.000   120000000.000          39.000 9\n";
    // A flag-6 epoch is stored as an event with its satellite line kept as raw text, not as an
    // epoch.
    text += "> 2021 01 02 03 04 07.0000000  6  1\n"
            "G05  20000001.0001\n";
    text += "> 2021 01 02 03 04 08.0000000  3  2\n" + H("NEW SITE", "MARKER NAME") + H("moved", "COMMENT");
    // 2021-01-03 is a Sunday, so midnight starts GPS week 2139 at 0 s.
    text += "> 2021 01 03 00 00 00.0000000  0  1\n"
            "E11  23000001.000\n";
    return text;
}

TEST(RinexObs, SyntheticFileWithEveryKindOfField)
{
    const RinexObsFile file = ParseRinexObs(SyntheticObs());
    ASSERT_EQ(file.obsTypes.at('G').size(), 15u);
    EXPECT_EQ(file.obsTypes.at('G')[12], "C1W");
    EXPECT_EQ(file.obsTypes.at('G')[14], "S1W");
    EXPECT_EQ(file.glonassChannels.size(), 9u);
    EXPECT_EQ(file.glonassChannels.at("R09"), -2);
    // The INTERVAL header value of 1.000 is kept.
    EXPECT_EQ(file.interval, 1.0);
    // The flag-4 event changed the Galileo types.
    EXPECT_EQ(file.obsTypes.at('E'), (std::vector<std::string>{"C1C", "L1C", "S1C"}));

    // Three epochs: flags 0, 1 and 0. The flag-4, flag-6 and flag-3 lines become events instead.
    ASSERT_EQ(file.epochs.size(), 3u);
    const auto& e0 = file.epochs[0];
    EXPECT_EQ(e0.week, 2138);
    // 2021-01-02 is a Saturday, day 6 of GPS week 2138.
    EXPECT_DOUBLE_EQ(e0.secondsOfWeek, 6 * 86400 + 3 * 3600 + 4 * 60 + 5.5);
    ASSERT_TRUE(e0.clockOffset.has_value());
    EXPECT_DOUBLE_EQ(*e0.clockOffset, 0.000123456789);

    // Satellite "G 5" is G05; per code {value or NaN when absent, LLI, SSI}.
    const auto& g05 = e0.sats.at("G05");
    struct Expected {
        const char* code;
        double value;
        int lli;
        int ssi;
    };
    // A double cannot be empty, so NaN in this table stands for an expected absent value. The loop
    // compares it through has_value against isnan.
    const double none = std::nan("");
    const Expected expected[] = {{"C1C", 20000000.123, -1, 7}, {"L1C", 105000000.456, 1, 6},
                                 {"S1C", 45.25, -1, -1},       {"L2W", none, 2, -1},
                                 {"C5Q", 20000005.0, -1, -1},  {"D5Q", -123.456, -1, -1},
                                 {"S1W", 40.0, -1, 5}};
    // Only seven of the fifteen GPS types carry a value or a digit, so the size check proves that
    // blank fields are dropped.
    EXPECT_EQ(g05.size(), std::size(expected));
    for (const auto& x : expected) {
        SCOPED_TRACE(x.code);
        ASSERT_EQ(g05.count(x.code), 1u);
        const auto& obs = g05.at(x.code);
        EXPECT_EQ(obs.value.has_value(), !std::isnan(x.value));
        if (obs.value) {
            EXPECT_DOUBLE_EQ(*obs.value, x.value);
        }
        EXPECT_EQ(obs.lli, x.lli);
        EXPECT_EQ(obs.ssi, x.ssi);
    }
    // A line cut after its last value.
    ASSERT_EQ(e0.sats.at("R01").size(), 1u);
    EXPECT_DOUBLE_EQ(*e0.sats.at("R01").at("C1C").value, 21000000.0);

    const auto& e1 = file.epochs[1];
    EXPECT_EQ(e1.flag, 1);
    EXPECT_DOUBLE_EQ(*e1.sats.at("E11").at("S1C").value, 39.0);
    EXPECT_EQ(e1.sats.at("E11").at("S1C").ssi, 9);

    // Sunday midnight starts the next week.
    EXPECT_EQ(file.epochs[2].week, 2139);
    EXPECT_DOUBLE_EQ(file.epochs[2].secondsOfWeek, 0.0);

    ASSERT_EQ(file.events.size(), 3u);
    EXPECT_EQ(file.events[0].flag, 4);
    // The flag-4 line's time columns were blank.
    EXPECT_FALSE(file.events[0].time.has_value());
    EXPECT_EQ(file.events[0].records.size(), 2u);
    // epochsBefore counts the epochs parsed before the event: one ahead of the flag-4 line, and
    // two ahead of the flag-3 line.
    EXPECT_EQ(file.events[0].epochsBefore, 1u);
    EXPECT_EQ(file.events[1].flag, 6);
    EXPECT_EQ(file.events[1].records, (std::vector<std::string>{"G05  20000001.0001"}));
    EXPECT_EQ(file.events[2].flag, 3);
    EXPECT_EQ(Format(*file.events[2].time), "2021-01-02 03:04:08.000");
    EXPECT_EQ(file.events[2].epochsBefore, 2u);
}

// Broken variants of the synthetic file: each must fail with the line and the reason.
TEST(RinexObs, MalformedInputFailsWithLineAndReason)
{
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"END OF HEADER", "COMMENT      ", "<text>:25: no END OF HEADER"},
        {"G   15", "G   17", "<text>:4: fewer observation types for G than announced"},
        {"E    2 C1C L1C", "E    3 C1C L1C", "<text>:10: fewer observation types for E than announced"},
        {"R01  21000000.000", "J01  21000000.000", "<text>:13: no observation types for satellite 'J01'"},
        {"E11  23000001.000", "E11  23000001.000                                        1.000",
         "<text>:25: more fields for E11 than observation types"},
        {"105000000.45616", "105000000.456x6", "<text>:12: bad LLI 'x'"},
        {"  20000005.000", "  2000000S.000", "<text>:12: not a number in columns"},
        {"> 2021 01 03 00 00 00.0000000  0  1", "> 2021 01 03 00 00 00.0000000  0  2",
         "<text>:25: file ends inside an epoch"},
        {"> 2021 01 02 03 04 06.0000000  1  1", "  2021 01 02 03 04 06.0000000  1  1",
         "<text>:17: expected an epoch line"},
        {"> 2021 01 02 03 04 06.0000000", "> 2021 02 30 03 04 06.0000000", "<text>:17: bad epoch time"},
        {"OBSERVATION DATA", "N: GNSS NAV DATA", "<text>:1: not a RINEX 3 observation file"},
    };
    const std::string good = SyntheticObs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        std::string text = good;
        // The ASSERT confirms the substring still exists, so layout changes to SyntheticObs cannot
        // make a case silently pass.
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(c.from).size(), c.to);
        try {
            // Only std::runtime_error is caught. Any other exception escapes and fails the test
            // through gtest.
            ParseRinexObs(text);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // A substring match allows any further text around the location and reason.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    try {
        // A missing path must fail with a runtime_error that mentions "cannot open".
        ReadRinexObs(DataFile("no/such.obs"));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos) << e.what();
    }
}

} // namespace
