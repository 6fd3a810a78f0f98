// KvltoRinex on the real recordings: the observation file it writes must hold the epochs, satellites and
// values of the reference an independent decoder made of the same recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ReadGpsData.h"
#include "TestTools.h"
#include "UbxFrames.h"
#include "readraw/ReadRawRecords.h"
#include "testsupport/Rinex.h"
#include "testsupport/TestNames.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;

int64_t Key(int week, double secondsOfWeek)
{
    return std::llround((week * 604800.0 + secondsOfWeek) * 1000.0);
}

uint16_t U2(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

double R8(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// The reference leaves out carrier phases whose RXM-RAWX standard-deviation index is above 5 (a quality
// threshold of its own; the receiver still marks them valid). They are found in the recording by its own
// reading of the frame layout and left out of our side too, so that everything else compares one to one.
std::map<int64_t, std::set<std::pair<std::string, std::string>>> NoisyPhases(const std::vector<uint8_t>& d)
{
    static const std::map<std::pair<int, int>, std::string> codes = {
        {{0, 0}, "1C"}, {{0, 3}, "2L"}, {{2, 0}, "1C"}, {{2, 1}, "1B"}, {{2, 5}, "7I"},
        {{2, 6}, "7Q"}, {{3, 0}, "2I"}, {{3, 1}, "2I"}, {{3, 2}, "7I"}, {{3, 3}, "7I"},
        {{5, 0}, "1C"}, {{5, 5}, "2L"}, {{6, 0}, "1C"}, {{6, 2}, "2C"}, {{1, 0}, "1C"}};
    static const char letters[] = "GSECXJR";
    std::map<int64_t, std::set<std::pair<std::string, std::string>>> out;
    for (size_t i = 0; i + 8 <= d.size();) {
        if (d[i] != 0xB5 || d[i + 1] != 0x62) {
            ++i;
            continue;
        }
        const size_t n = U2(&d[i + 4]) + 8u;
        if (i + n > d.size())
            break;
        uint8_t a = 0, b = 0;
        for (size_t k = i + 2; k < i + n - 2; ++k)
            a = static_cast<uint8_t>(a + d[k]), b = static_cast<uint8_t>(b + a);
        if (a != d[i + n - 2] || b != d[i + n - 1]) {
            ++i;
            continue;
        }
        const uint8_t* p = &d[i + 6];
        if (d[i + 2] == 0x02 && d[i + 3] == 0x15 && n >= 24) {
            auto& set = out[Key(U2(p + 8), R8(p))];
            for (size_t m = 0; m < p[11] && 16 + 32 * (m + 1) <= n - 8; ++m) {
                const uint8_t* s = p + 16 + 32 * m;
                auto code = codes.find({s[20], s[22]});
                if ((s[28] & 0x0F) <= 5 || code == codes.end() || s[20] > 6)
                    continue;
                char name[8];
                std::snprintf(name, sizeof name, "%c%02d", letters[s[20]], s[20] == 1 ? s[21] - 100 : s[21]);
                set.insert({name, "L" + code->second});
            }
        }
        i += n;
    }
    return out;
}

} // namespace

class RealRecording : public ::testing::TestWithParam<const char*> {};

TEST_P(RealRecording, ObservationsEqualTheReference)
{
    const std::string source = std::string(KVL_DATA_DIR) + "/ubx/" + GetParam();
    const std::string stem = source.substr(0, source.rfind('.'));
    const auto raw = testtools::ReadBytes(source);
    ASSERT_FALSE(raw.empty()) << "missing recording " << source;
    // The program writes beside its input: a link in a folder of our own keeps the data folder untouched.
    TempDir dir;
    ASSERT_EQ(symlink(source.c_str(), (dir / GetParam()).c_str()), 0);
    const auto run = testtools::Run(kProgram, {dir / GetParam()}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto obsFiles = dir.NamesEndingWith("O.rnx");
    ASSERT_EQ(obsFiles.size(), 1u);
    const auto ours = testsupport::ReadRinexObs(dir / obsFiles[0]);
    const auto reference = testsupport::ReadRinexObs(stem + ".ref.obs");
    ASSERT_FALSE(reference.epochs.empty());
    EXPECT_EQ(ours.version, 3.04);

    auto decoded = testsupport::AsDecoded(ours.epochs);
    const auto noisy = NoisyPhases(raw);
    for (auto& e : decoded) {
        auto it = noisy.find(Key(e.week, e.secondsOfWeek));
        if (it != noisy.end())
            for (const auto& [sat, obs] : it->second)
                if (e.sats.count(sat))
                    e.sats[sat].erase(obs);
    }
    // The reference of the oldest recording starts 5 s after its first raw epoch, whose observations are
    // as good as the following ones: those epochs are compared with nothing.
    const double first = reference.epochs.front().week * 604800.0 + reference.epochs.front().secondsOfWeek;
    const size_t before = decoded.size();
    std::erase_if(decoded,
                  [&](const auto& e) { return e.week * 604800.0 + e.secondsOfWeek < first - 0.001; });
    EXPECT_LE(before - decoded.size(), 5u);

    testsupport::CompareOptions options;
    options.snrStep = 0.25;
    const auto report = testsupport::CompareObs(decoded, reference.epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 1000u);

    // Ephemerides come from RXM-EPH (the decoder the core finds) and from RXM-SFRBX pages (the current
    // u-blox build beside the reading library). The oldest recording carries its subframes in RXM-SFRB,
    // which neither reads, and the logs carry no navigation data: no navigation file for them (rather
    // than an empty one). UbxPagesRecording compares the navigation records with the reference.
    if (std::string(GetParam()) == "20230919-114418.ubx")
        EXPECT_FALSE(dir.NamesEndingWith("N.rnx").empty());
    else
        EXPECT_TRUE(dir.NamesEndingWith("N.rnx").empty());
}

INSTANTIATE_TEST_SUITE_P(Ubx, RealRecording,
                         ::testing::Values("ubx_20080526.ubx", "20230919-114418.ubx",
                                           "ublox-zed-f9p_hpg1.11.log", "ublox-neo-m8t.log",
                                           "pygpsdata-RXMRAWX.log"),
                         [](const auto& info) { return testsupport::TestName(info.param); });

// ---- RTCM 3: epochs assembled from the messages of each system, on the week the user gave ----

namespace {
std::set<char> Systems(const testsupport::RinexObsEpoch& e)
{
    std::set<char> out;
    for (const auto& [sat, obs] : e.sats)
        out.insert(sat[0]);
    return out;
}

// Links the recording into dir and hands its week to the reading library as the week dialog does.
std::string LinkWithWeek(const TempDir& dir, const std::string& name, int32_t week,
                         uint8_t detected = readraw::kFormatRtcm3)
{
    const std::string source = std::string(KVL_DATA_DIR) + "/rtcm3/" + name;
    const std::string link = dir / name;
    EXPECT_EQ(symlink(source.c_str(), link.c_str()), 0);
    kvlapp::CReadGpsData reader(kProgram, [](const std::string& text) { ADD_FAILURE() << text; });
    RtcmWeekInfo info{};
    info.mode = 0;
    info.week = week;
    EXPECT_EQ(reader.WriteHeadInfoRTCM(link.c_str(), &info), 1);
    DataFormatInfo* format = nullptr;
    RtcmWeekInfo* stored = nullptr;
    EXPECT_EQ(reader.GetDataVer(link.c_str(), &format, &stored, 1), 1);
    EXPECT_EQ(format->formatId, detected);
    if (detected == readraw::kFormatRtcm3) { // only RTCM 3 files are listed with their week
        EXPECT_EQ(stored->week, week);
    }
    return link;
}
} // namespace

struct RtcmCase {
    const char* file;
    const char* systems; // compared on both sides
    bool legacyPhases;   // the reference shifts the phases of 1002/1004/1012 by whole 1500-cycle steps
    double shift;        // s added to the reference's times
    size_t edgeEpochs;   // ours before the reference's first or after its last epoch
    size_t extraSats;    // satellites the reference lost and we keep
    size_t minValues;
    const char* navSystems;                   // navigation records compared: G 1019, R 1020, E 1046, C 1042
    size_t navRecords;                        // reference records that must be found in ours
    uint8_t detected = readraw::kFormatRtcm3; // the format found first in the stream
};

void PrintTo(const RtcmCase& c, std::ostream* os)
{
    *os << c.file;
}

class RtcmRecording : public ::testing::TestWithParam<RtcmCase> {};

// Runs the program on the recording with the week of the reference's first epoch.
std::vector<std::string> ConvertRtcm(const TempDir& dir, const std::string& file, int32_t week,
                                     uint8_t detected = readraw::kFormatRtcm3)
{
    const std::string link = LinkWithWeek(dir, file, week, detected);
    const auto run = testtools::Run(kProgram, {link}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return dir.Names();
}

std::string RtcmStem(const std::string& file)
{
    return std::string(KVL_DATA_DIR) + "/rtcm3/" + file.substr(0, file.rfind('.'));
}

// Both sides print three decimals: one unit of the last digit apart is the same value (the reference
// rounds exact halves, such as MSM7 C/N0 in 1/16 dB-Hz, upwards; ours to even).
constexpr double kPrinted = 0.0011;

TEST_P(RtcmRecording, ObservationValuesEqualTheReference)
{
    const RtcmCase& c = GetParam();
    auto reference = testsupport::ReadRinexObs(RtcmStem(c.file) + ".ref.obs").epochs;
    ASSERT_FALSE(reference.empty());
    TempDir dir;
    ConvertRtcm(dir, c.file, reference.front().week, c.detected);
    const auto obsFiles = dir.NamesEndingWith("O.rnx");
    ASSERT_EQ(obsFiles.size(), 1u);
    auto ours = testsupport::AsDecoded(testsupport::ReadRinexObs(dir / obsFiles[0]).epochs);
    std::map<int64_t, int> times;
    for (const auto& e : ours)
        ASSERT_EQ(++times[Key(e.week, e.secondsOfWeek)], 1) << "two epochs at " << e.secondsOfWeek;

    for (auto& e : reference)
        e.secondsOfWeek += c.shift;
    auto keep = [&](auto& epochs) {
        for (auto& e : epochs)
            std::erase_if(e.sats, [&](const auto& s) { return !std::strchr(c.systems, s.first[0]); });
        std::erase_if(epochs, [](const auto& e) { return e.sats.empty(); });
    };
    keep(reference);
    keep(ours);
    const double first = reference.front().week * 604800.0 + reference.front().secondsOfWeek;
    const double last = reference.back().week * 604800.0 + reference.back().secondsOfWeek;
    const size_t before = ours.size();
    std::erase_if(ours, [&](const auto& e) {
        const double t = e.week * 604800.0 + e.secondsOfWeek;
        return t < first - 0.001 || t > last + 0.001;
    });
    EXPECT_EQ(before - ours.size(), c.edgeEpochs);

    testsupport::CompareOptions options;
    options.phaseWholeCycles = c.legacyPhases;
    options.codeTolerance = options.phaseTolerance = kPrinted;
    options.dopplerTolerance = options.snrTolerance = kPrinted;
    const auto report = testsupport::CompareObs(ours, reference, options);
    EXPECT_EQ(report.extraSats, c.extraSats) << report.Text();
    EXPECT_EQ(report.Findings() - report.extraSats, 0u) << report.Text();
    EXPECT_GE(report.comparedValues, c.minValues) << report.Text();
    std::printf("%s: %zu epochs, %zu values compared, %zu satellites only ours\n", c.file,
                report.matchedEpochs, report.comparedValues, report.extraSats);
}

namespace {
// RINEX prints twelve significant digits.
bool NavEqual(double ours, double ref)
{
    if (std::isnan(ours) || std::isnan(ref))
        return std::isnan(ours) == std::isnan(ref);
    return std::fabs(ours - ref) <= std::max(1e-11 * std::fabs(ref), 1e-18);
}

bool SameToc(const testsupport::RinexNavRecord& a, const testsupport::RinexNavRecord& b)
{
    return a.toc.year == b.toc.year && a.toc.month == b.toc.month && a.toc.day == b.toc.day &&
           a.toc.hour == b.toc.hour && a.toc.minute == b.toc.minute &&
           std::fabs(a.toc.second - b.toc.second) < 0.5;
}

// Galileo records from 1046 (I/NAV) carry data-source bit 0; those from 1045 (F/NAV) bit 1.
bool INav(const testsupport::RinexNavRecord& r)
{
    return r.fields.size() > 20 && (static_cast<int>(r.fields[20]) & 1);
}

// Fields after the clock line that RTCM does not carry or the decoders leave at zero, by system and
// index among the record's numbers:
//   G/E/C 27 transmission time: RTCM has none, the reference takes the time it received the message;
//   E 20 data sources: the reference adds the E5b and clock-origin bits to bit 0; bit 0 picks the match.
bool Skipped(char system, size_t index)
{
    if (index == 27)
        return system != 'R';
    return system == 'E' && index == 20;
}

// The records of every navigation file the program wrote into dir, by satellite.
std::map<std::string, std::vector<testsupport::RinexNavRecord>> NavRecordsIn(const TempDir& dir)
{
    std::map<std::string, std::vector<testsupport::RinexNavRecord>> ours;
    for (const std::string& name : dir.NamesEndingWith("N.rnx")) {
        const auto file = testsupport::ReadRinexNav(dir / name);
        EXPECT_EQ(file.version, 3.04);
        for (const auto& [sat, records] : file.records)
            ours[sat].insert(ours[sat].end(), records.begin(), records.end());
    }
    return ours;
}

// Compares the fields of one record of ours with the reference's and returns how many were compared.
size_t CompareNavFields(const testsupport::RinexNavRecord& ours, const testsupport::RinexNavRecord& ref,
                        char system, const std::string& what, bool (*skipped)(char system, size_t index))
{
    EXPECT_GE(ours.fields.size(), std::min<size_t>(ref.fields.size(), 27)) << what;
    size_t fields = 0;
    for (size_t i = 0; i < ref.fields.size() && i < ours.fields.size(); ++i) {
        if (skipped(system, i))
            continue;
        ++fields;
        EXPECT_TRUE(NavEqual(ours.fields[i], ref.fields[i]))
            << what << " field " << i << ": " << ours.fields[i] << " vs " << ref.fields[i];
    }
    return fields;
}

struct NavMatch {
    size_t found = 0, fields = 0;
};

// Finds each reference record of the systems named (those `kept` keeps) among ours by its toc, the last
// such of ours that `kept` keeps too, and compares their fields; a record not found is a failure.
NavMatch MatchReference(const testsupport::RinexNavFile& reference,
                        std::map<std::string, std::vector<testsupport::RinexNavRecord>>& ours,
                        const char* systems, const std::string& what,
                        bool (*skipped)(char system, size_t index),
                        bool (*kept)(const std::string& sat, const testsupport::RinexNavRecord&) = nullptr)
{
    NavMatch m;
    for (const auto& [sat, records] : reference.records) {
        if (!std::strchr(systems, sat[0]))
            continue;
        for (const auto& r : records) {
            if (kept && !kept(sat, r))
                continue;
            const testsupport::RinexNavRecord* match = nullptr;
            for (const auto& o : ours[sat])
                if (SameToc(o, r) && (!kept || kept(sat, o)))
                    match = &o;
            if (!match) {
                ADD_FAILURE() << what << ": no record of ours for " << sat << " " << r.toc.hour << ":"
                              << r.toc.minute;
                continue;
            }
            ++m.found;
            m.fields += CompareNavFields(*match, r, sat[0], what + " " + sat, skipped);
        }
    }
    return m;
}

// Not decoded: 1041 NavIC, 1044 QZSS, 1045 Galileo F/NAV, draft BDS type 63; GLONASS slots above 24 have no
// satellite number in the core's numbering.
bool RtcmDecoded(const std::string& sat, const testsupport::RinexNavRecord& r)
{
    return (sat[0] != 'E' || INav(r)) && (sat[0] != 'R' || std::stoi(sat.substr(1)) <= 24);
}
} // namespace

TEST_P(RtcmRecording, NavigationRecordsEqualTheReference)
{
    const RtcmCase& c = GetParam();
    const auto obs = testsupport::ReadRinexObs(RtcmStem(c.file) + ".ref.obs").epochs;
    const auto reference = testsupport::ReadRinexNav(RtcmStem(c.file) + ".ref.nav");
    ASSERT_FALSE(obs.empty());
    TempDir dir;
    ConvertRtcm(dir, c.file, obs.front().week, c.detected);
    auto ours = NavRecordsIn(dir);
    const auto [found, fields] = MatchReference(reference, ours, c.navSystems, c.file, Skipped, RtcmDecoded);
    EXPECT_EQ(found, c.navRecords);
    std::printf("%s: %zu reference records found in ours, %zu fields compared\n", c.file, found, fields);
}

INSTANTIATE_TEST_SUITE_P(
    Rtcm3, RtcmRecording,
    ::testing::Values(
        // NavIC MSM 1137 is not decoded.
        RtcmCase{"20221213-010900.rtcm", "GREJC", false, 0, 0, 0, 40000, "GREC", 50},
        // The reference starts one epoch later (its MSM epochs too) and drops the last one, cut short.
        RtcmCase{"20190529hiroshima.rtcm", "GSEJC", true, 0, 2, 0, 4000, "G", 20},
        RtcmCase{"testglo.rtcm3", "GRS", true, 0, 0, 0, 17000, "GR", 21},
        RtcmCase{"20190120_1956_rover.023", "GREC", false, 0, 0, 0, 80000, "GREC", 38},
        // The recording starts after the GPS message of its first epoch; the reference keeps only SBAS
        // there, and loses the 3 Galileo and 8 GLONASS satellites whose messages are whole.
        RtcmCase{"rtcm3.2.log", "GRES", false, 0, 0, 11, 7000, "GRE", 64},
        // The recording ends with 1001/1002 of the next second, which the reference never writes out.
        RtcmCase{"pygpsdata-NTRIP-USCL00CHL0.log", "GRESC", true, 0, 1, 0, 390, "GREC", 4},
        // The reference takes the early BDS time stamps (GPS time) for BDS time: its BDS epochs lie 14 s
        // late and it loses the other systems. Ours hold every system at the GPS times.
        RtcmCase{"GMSD7_20121014.rtcm3", "C", false, -14, 0, 0, 19000, "GR", 31},
        // RTCM 3 mixed with UBX navigation messages and NMEA: the stream is found to be UBX, which carries
        // no observations here, and the RTCM 3 part is converted. A false preamble inside UBX bytes makes
        // the reference skip the sound GPS and GLONASS messages of 23:14:32 (9 + 9 satellites).
        RtcmCase{"ublox-zed-f9r.log", "GREC", false, 0, 0, 18, 13000, "GREC", 65, readraw::kFormatUbx}),
    [](const auto& info) { return testsupport::TestName(info.param.file); });

// ---- u-blox: ephemerides from the RXM-SFRBX navigation pages ----

namespace {
// Fields the page decoders leave out or fill their own way, by system and index among the record's
// numbers:
//   G/J/C 27 transmission time: the reference takes the time it received the last page;
//   J 28 fit interval flag: the reference writes 1 where the pages give 0 (two hours).
bool UbxSkipped(char system, size_t index)
{
    return (system != 'R' && index == 27) || (system == 'J' && index == 28);
}
} // namespace

namespace {
int DayKey(int year, int month, int day)
{
    return year * 10000 + month * 100 + day;
}

// What every conversion's navigation records hold to: none dated after the day of conversion, no satellite
// with the same clock terms at two tocs (Kepler systems: their clock moves with its drift), and the
// transmission time of a GPS, QZSS or Galileo record within a day of its toe, both counted from the week the
// record gives.
void ExpectSoundRecords(const std::map<std::string, std::vector<testsupport::RinexNavRecord>>& ours,
                        const std::string& what)
{
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    gmtime_r(&now, &today);
    const int todayKey = DayKey(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
    for (const auto& [sat, records] : ours) {
        std::map<std::vector<double>, const testsupport::RinexNavRecord*> clocks;
        for (const auto& r : records) {
            EXPECT_LE(DayKey(r.toc.year, r.toc.month, r.toc.day), todayKey)
                << what << " " << sat << " dated " << r.toc.year << "-" << r.toc.month << "-" << r.toc.day;
            if (std::strchr("RS", sat[0]) || r.fields.size() < 28)
                continue;
            const auto [at, fresh] = clocks.emplace(std::vector<double>(r.fields.begin(), r.fields.begin() + 3), &r);
            EXPECT_TRUE(fresh || SameToc(*at->second, r))
                << what << " " << sat << ": the clock terms of " << at->second->toc.year << "-"
                << at->second->toc.month << "-" << at->second->toc.day << " again at " << r.toc.year << "-"
                << r.toc.month << "-" << r.toc.day;
            if (std::strchr("GJE", sat[0])) {
                EXPECT_LE(std::fabs(r.fields[27] - r.fields[11]), 86400.0)
                    << what << " " << sat << ": sent at " << r.fields[27] << " s, toe " << r.fields[11] << " s";
            }
        }
    }
}

// The recording whole, or as a stream of navigation pages alone (without its RXM-RAWX measurements), which
// has no epoch to give the week of its pages.
void ComparePagesRecording(bool measurements)
{
    const std::string stem = std::string(KVL_DATA_DIR) + "/ubx/20230919-114418";
    const auto reference = testsupport::ReadRinexNav(stem + ".ref.nav");
    ASSERT_GT(reference.Count(), 0u) << "missing reference " << stem << ".ref.nav";
    TempDir dir;
    const std::string file = dir / "20230919-114418.ubx";
    if (measurements)
        ASSERT_EQ(symlink((stem + ".ubx").c_str(), file.c_str()), 0);
    else
        ASSERT_TRUE(testtools::WriteBytes(
            file, ubxtest::WithoutMessage(testtools::ReadBytes(stem + ".ubx"), 0x02, 0x15)));
    const auto run = testtools::Run(kProgram, {file}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto ours = NavRecordsIn(dir);
    ExpectSoundRecords(ours, "20230919-114418.ubx");

    // SBAS navigation messages do not come from pages.
    const auto [found, fields] = MatchReference(reference, ours, "GJCR", "20230919-114418.ubx", UbxSkipped);
    EXPECT_EQ(found, reference.Count() - reference.Count('S'));
    EXPECT_GT(fields, 500u);
    std::printf("20230919-114418.ubx%s: %zu reference records found in ours, %zu fields compared\n",
                measurements ? "" : " without RXM-RAWX", found, fields);
}
} // namespace

TEST(UbxPagesRecording, NavigationRecordsEqualTheReference)
{
    ComparePagesRecording(true);
}

TEST(UbxPagesRecording, WithoutMeasurementsTheNavigationRecordsStillEqualTheReference)
{
    ComparePagesRecording(false);
}

namespace {
// The F/NAV pages (types 1 to 4) that carry a Galileo record's ephemeris and clock, at the scales of the
// message, and the almanac page (5) behind them; week and time of week those of the page's start. Record fields: af0, af1, af2, IODnav, Crs,
// delta n, M0, Cuc, e, Cus, sqrt(A), toe, Cic, OMEGA0, Cis, i0, Crc, omega, OMEGA dot, IDOT.
ubxtest::PageWords FnavOf(uint32_t type, uint8_t sv, const testsupport::RinexNavRecord* record, uint32_t week,
                          uint32_t tow)
{
    constexpr double kPi = 3.141592653589793;
    const std::vector<double> f = record ? record->fields : std::vector<double>(20, 0.0);
    int tocWeek = 0;
    double toc = 0;
    if (record)
        testsupport::CalendarToWeek(record->toc, tocWeek, toc);
    auto q = [](double v, int exponent) { return static_cast<uint64_t>(std::llround(std::ldexp(v, -exponent))); };
    auto sc = [&](double v, int exponent) { return q(v / kPi, exponent); }; // radians to semicircles
    const uint64_t iod = static_cast<uint64_t>(f[3]), wn = week - 1024;
    switch (type) {
    case 1:
        return ubxtest::FnavPage(1, {{6, 6, sv}, {12, 10, iod}, {22, 14, q(toc, 0) / 60}, {36, 31, q(f[0], -34)},
                                     {67, 21, q(f[1], -46)}, {88, 6, q(f[2], -59)}, {155, 12, wn}, {167, 20, tow}});
    case 2:
        return ubxtest::FnavPage(2, {{6, 10, iod}, {16, 32, sc(f[6], -31)}, {48, 24, sc(f[18], -43)},
                                     {72, 32, q(f[8], -33)}, {104, 32, q(f[10], -19)}, {136, 32, sc(f[13], -31)},
                                     {168, 14, sc(f[19], -43)}, {182, 12, wn}, {194, 20, tow}});
    case 3:
        return ubxtest::FnavPage(3, {{6, 10, iod}, {16, 32, sc(f[15], -31)}, {48, 32, sc(f[17], -31)},
                                     {80, 16, sc(f[5], -43)}, {96, 16, q(f[7], -29)}, {112, 16, q(f[9], -29)},
                                     {128, 16, q(f[16], -5)}, {144, 16, q(f[4], -5)}, {160, 14, q(f[11], 0) / 60},
                                     {174, 12, wn}, {186, 20, tow}});
    case 4:
        return ubxtest::FnavPage(4, {{6, 10, iod}, {16, 16, q(f[12], -29)}, {32, 16, q(f[14], -29)}, {189, 20, tow}});
    default: // the almanac pages: their issue and week of almanac
        return ubxtest::FnavPage(type, {{6, 4, 5}, {10, 2, wn % 4}});
    }
}

// The recording with the pages of the signals a receiver tracking more bands sends besides, each in its own
// layout, after the measurements of the second it completes: for each Galileo satellite measured an E5a
// F/NAV page every 10 s (its ephemeris and clock as the I/NAV pages give them) and an E6-B page every second,
// for each GPS and QZSS satellite an L5 CNAV message every 6 s, for each BDS satellite a B2a B-CNAV2 frame
// every 3 s. Its own L2C pages stay where the receiver put them.
std::vector<uint8_t> WithPagesOfMoreSignals(const std::vector<uint8_t>& d,
                                            std::map<std::string, std::vector<testsupport::RinexNavRecord>>& galileo)
{
    using ubxtest::SfrbxFrame;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < d.size();) {
        const size_t n = i + 6 <= d.size() && d[i] == 0xB5 && d[i + 1] == 0x62 ? U2(&d[i + 4]) + 8u : 1;
        const size_t take = std::min(n, d.size() - i);
        out.insert(out.end(), d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + take));
        const uint8_t* p = &d[i + 6];
        if (n > 1 && i + n <= d.size() && d[i + 2] == 0x02 && d[i + 3] == 0x15) {
            const auto t = static_cast<uint32_t>(std::llround(R8(p)));
            const uint32_t week = U2(p + 8);
            std::set<std::pair<uint8_t, uint8_t>> sats;
            for (size_t m = 0; m < p[11] && 16 + 32 * (m + 1) <= n - 8; ++m)
                sats.insert({p[16 + 32 * m + 20], p[16 + 32 * m + 21]});
            auto add = [&out](const std::vector<uint8_t>& frame) { out.insert(out.end(), frame.begin(), frame.end()); };
            for (const auto& [gnss, sv] : sats) {
                const auto chn = static_cast<uint8_t>(100 + sv % 50);
                char name[8];
                std::snprintf(name, sizeof name, "E%02d", sv);
                if (gnss == 2 && t % 10 == 0) {
                    const auto& records = galileo[name];
                    // A subframe's five pages start every 50 s of the week with type 1.
                    add(SfrbxFrame(2, sv, chn,
                                   FnavOf((t - 10) % 50 / 10 + 1, sv, records.empty() ? nullptr : &records.back(),
                                          week, t - 10),
                                   3));
                }
                if (gnss == 2)
                    add(SfrbxFrame(2, sv, chn, ubxtest::E6bPage(t / 10 % 32, t % 10 + 1), 8));
                if ((gnss == 0 || gnss == 5) && t % 6 == 0) {
                    static const uint32_t kTypes[] = {10, 11, 30, 33};
                    add(SfrbxFrame(gnss, sv, chn,
                                   ubxtest::CnavMessage(sv, kTypes[t / 6 % 4], t - 6, {{38, 13, week % 8192}}),
                                   gnss == 0 ? 6 : 8));
                }
                if (gnss == 3 && t % 3 == 0) {
                    static const uint32_t kTypes[] = {10, 11, 30, 34};
                    add(SfrbxFrame(3, sv, chn, ubxtest::Bcnav2Frame(sv, kTypes[t / 3 % 4], t - 14 - 3), 7));
                }
            }
        }
        i += take;
    }
    return out;
}
} // namespace

// A log as a receiver that tracks more bands writes it: the pages of the other signals leave every record
// as the pages of the records' own signals give it, Galileo's those of I/NAV alone.
TEST(UbxPagesRecording, PagesOfOtherSignalsLeaveTheRecordsOfTheirOwn)
{
    const std::string source = std::string(KVL_DATA_DIR) + "/ubx/20230919-114418.ubx";
    const auto raw = testtools::ReadBytes(source);
    ASSERT_FALSE(raw.empty()) << "missing recording " << source;
    TempDir plain, more;
    ASSERT_EQ(symlink(source.c_str(), (plain / "20230919-114418.ubx").c_str()), 0);
    const auto run = testtools::Run(kProgram, {plain / "20230919-114418.ubx"}, plain.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto own = NavRecordsIn(plain);
    ASSERT_FALSE(own["E24"].empty());

    const auto built = WithPagesOfMoreSignals(raw, own);
    ASSERT_GT(built.size(), raw.size() + 30000);
    ASSERT_TRUE(testtools::WriteBytes(more / "20230919-114418.ubx", built));
    const auto again = testtools::Run(kProgram, {more / "20230919-114418.ubx"}, more.path());
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const auto ours = NavRecordsIn(more);
    ExpectSoundRecords(ours, "with pages of more signals");

    size_t records = 0;
    for (const auto& [sat, list] : own) {
        const auto it = ours.find(sat);
        ASSERT_TRUE(it != ours.end()) << sat;
        ASSERT_EQ(it->second.size(), list.size()) << sat;
        for (size_t k = 0; k < list.size(); ++k, ++records) {
            EXPECT_TRUE(SameToc(it->second[k], list[k])) << sat;
            CompareNavFields(it->second[k], list[k], sat[0], sat, [](char, size_t) { return false; });
        }
    }
    EXPECT_EQ(ours.size(), own.size());
    EXPECT_GE(own.size(), 35u);
    std::printf("with pages of more signals: %zu records, as without them\n", records);
}

// ---- Receiver formats whose ephemerides come as navigation words or decoded values ----

namespace {
// Fields the records do not give as the reference writes them, by system and index among the record's
// numbers:
//   G 28 fit interval of a GREIS record: the reference writes the message's flag (0), not its 4 hours;
//   G 27 transmission time of a SuperStar II record: its message leaves out the hand-over word.
bool ReceiverSkipped(char, size_t)
{
    return false;
}
bool GreisSkipped(char system, size_t index)
{
    return system == 'G' && index == 28;
}
bool SuperStarSkipped(char system, size_t index)
{
    return system == 'G' && index == 27;
}

struct ReceiverNavCase {
    const char* file;    // under the data folder
    const char* systems; // whose reference records are compared
    size_t records;      // of those systems in the reference, all found in ours
    bool (*skipped)(char, size_t);
    // The clock the conversion runs under (UTC), where the recording's dates depend on it; null: the real one.
    const char* now = nullptr;
};
void PrintTo(const ReceiverNavCase& c, std::ostream* os)
{
    *os << c.file;
}
} // namespace

class ReceiverNavigation : public ::testing::TestWithParam<ReceiverNavCase> {};

TEST_P(ReceiverNavigation, RecordsEqualTheReference)
{
    const ReceiverNavCase& c = GetParam();
    const std::string relative = c.file;
    const std::string source = std::string(KVL_DATA_DIR) + "/" + relative;
    const auto reference = testsupport::ReadRinexNav(source.substr(0, source.rfind('.')) + ".ref.nav");
    TempDir dir;
    const std::string link = dir / relative.substr(relative.rfind('/') + 1);
    ASSERT_EQ(symlink(source.c_str(), link.c_str()), 0);
    std::vector<std::string> args = {kProgram, link};
    std::vector<std::pair<std::string, std::string>> env;
    if (c.now) {
        ASSERT_EQ(system("faketime -h >/dev/null 2>&1"), 0) << "faketime is needed (scripts/setup.sh installs it)";
        args.insert(args.begin(), {"-u", "LD_PRELOAD", "-u", "FAKETIME", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                                   "faketime", c.now});
#ifdef __SANITIZE_ADDRESS__
        // faketime's library is preloaded before the sanitizers' run-time, which then must not insist on
        // coming first.
        const char* options = std::getenv("ASAN_OPTIONS");
        env.emplace_back("ASAN_OPTIONS",
                         std::string(options ? options : "") + (options ? ":" : "") + "verify_asan_link_order=0");
#endif
    }
    const auto run = c.now ? testtools::Run("/usr/bin/env", args, dir.path(), "", -1, env)
                           : testtools::Run(kProgram, {link}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto ours = NavRecordsIn(dir);
    ExpectSoundRecords(ours, relative);
    const auto [found, fields] = MatchReference(reference, ours, c.systems, relative, c.skipped);
    EXPECT_EQ(found, c.records);
    std::printf("%s: %zu reference records found in ours, %zu fields compared\n", c.file, found, fields);
}

// Not read: Crescent SBAS ephemerides, GREIS Galileo, SBAS and QZSS ephemerides. The SuperStar II recording
// gives a 10-bit week, read as the latest such week up to the day of conversion: from June 2028 it comes out
// 1024 weeks late, so its conversion runs on a day pinned before then.
INSTANTIATE_TEST_SUITE_P(
    Receivers, ReceiverNavigation,
    ::testing::Values(ReceiverNavCase{"novatel/oemv_200911218.gps", "GR", 14, ReceiverSkipped},
                      ReceiverNavCase{"javad/javad_20110115.jps", "GR", 39, GreisSkipped},
                      ReceiverNavCase{"hemisphere/cres_20080526.bin", "G", 9, ReceiverSkipped},
                      ReceiverNavCase{"rt17/rt17c_20140706.rt17", "G", 12, ReceiverSkipped},
                      ReceiverNavCase{"rt17/rt17ce_20140706.rt17", "G", 12, ReceiverSkipped},
                      ReceiverNavCase{"rt17/rt17e_20140706.rt17", "G", 18, ReceiverSkipped},
                      ReceiverNavCase{"ss2/ss2_20080517.log", "G", 11, SuperStarSkipped, "2026-12-16 12:00:00"}),
    [](const auto& info) { return testsupport::TestName(info.param.file); });

namespace {
// The header line of a RINEX observation file that carries label; empty when it has none.
std::string ObsHeaderLine(const std::string& path, const std::string& label)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("END OF HEADER") == 60)
            break;
        if (line.size() > 60 && line.compare(60, label.size(), label) == 0)
            return line;
    }
    return {};
}

// Columns [from, from + width) of a header line, blanks at both ends cut.
std::string HeaderField(const std::string& line, size_t from, size_t width)
{
    if (line.size() <= from)
        return {};
    std::string f = line.substr(from, std::min(width, line.size() - from));
    const size_t first = f.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : f.substr(first, f.find_last_not_of(' ') - first + 1);
}

struct StationCase {
    const char* file;
    bool position; // position and antenna height compared
    bool receiver; // the recording carries 1033; without it ours names the format as receiver type
};

void PrintTo(const StationCase& c, std::ostream* os)
{
    *os << c.file;
}
} // namespace

class RtcmStationHeader : public ::testing::TestWithParam<StationCase> {
protected:
    // The parameter's recording converted into dir in the week of the reference's first epoch: the path of
    // its observation file, empty (with the failure said) where there is none.
    std::string Converted(const TempDir& dir, const std::string& refPath) const
    {
        const auto reference = testsupport::ReadRinexObs(refPath).epochs;
        if (reference.empty()) {
            ADD_FAILURE() << refPath << " holds no epoch";
            return {};
        }
        ConvertRtcm(dir, GetParam().file, reference.front().week);
        const auto obsFiles = dir.NamesEndingWith("O.rnx");
        if (obsFiles.size() != 1u) {
            ADD_FAILURE() << obsFiles.size() << " observation files";
            return {};
        }
        return dir / obsFiles[0];
    }
};

// The header takes the station's reference point, antenna height and descriptors from the recording's
// own station messages, as the reference does.
TEST_P(RtcmStationHeader, EqualsTheReference)
{
    const StationCase& c = GetParam();
    const std::string refPath = RtcmStem(c.file) + ".ref.obs";
    TempDir dir;
    const std::string ours = Converted(dir, refPath);
    ASSERT_FALSE(ours.empty());

    if (c.position) {
        for (const char* label : {"APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N"}) {
            std::istringstream a(ObsHeaderLine(ours, label)), b(ObsHeaderLine(refPath, label));
            for (int i = 0; i < 3; ++i) {
                double x = NAN, y = NAN;
                a >> x;
                b >> y;
                EXPECT_NEAR(x, y, 1e-4) << label << " value " << i;
            }
        }
    }
    // Number, type and version of the receiver; number and type of the antenna.
    const std::pair<const char*, int> fields[] = {{"ANT # / TYPE", 0},
                                                  {"ANT # / TYPE", 20},
                                                  {"REC # / TYPE / VERS", 0},
                                                  {"REC # / TYPE / VERS", 20},
                                                  {"REC # / TYPE / VERS", 40}};
    for (const auto& [label, from] : fields) {
        if (!c.receiver && std::string(label) != "ANT # / TYPE")
            continue;
        EXPECT_EQ(HeaderField(ObsHeaderLine(ours, label), from, 20),
                  HeaderField(ObsHeaderLine(refPath, label), from, 20))
            << label << " at column " << from;
    }
}

// "GLONASS SLOT / FRQ #" lists the slots of the satellites the file holds with the frequency numbers the
// recording gives, each as the reference has it (the reference also lists satellites of its ephemerides,
// and slots above 24, which the data model does not number); every line 80 columns, its label at 61.
TEST_P(RtcmStationHeader, GlonassSlotsAndFrequencyNumbersAreTheReferences)
{
    const StationCase& c = GetParam();
    const std::string refPath = RtcmStem(c.file) + ".ref.obs";
    TempDir dir;
    const std::string ours = Converted(dir, refPath);
    ASSERT_FALSE(ours.empty());
    const std::string label = "GLONASS SLOT / FRQ #";
    // Slot to frequency number, and the count the record gives.
    const auto slots = [&](const std::string& path, bool checkColumns) {
        std::map<std::string, int> out;
        std::ifstream in(path);
        int count = -1;
        for (std::string line; std::getline(in, line) && line.find("END OF HEADER") != 60;) {
            if (line.size() <= 60 || line.compare(60, label.size(), label) != 0)
                continue;
            if (checkColumns) {
                EXPECT_EQ(line.size(), 80u) << line;
            }
            if (count < 0)
                count = std::stoi(line.substr(0, 3));
            for (size_t at = 4; at + 6 <= 60 && line[at] == 'R'; at += 7)
                out[line.substr(at, 3)] = std::stoi(line.substr(at + 4, 2));
        }
        if (count >= 0) {
            EXPECT_EQ(count, static_cast<int>(out.size())) << path;
        }
        return std::make_pair(count, out);
    };
    const auto [count, listed] = slots(ours, true);
    const auto theirs = slots(refPath, false).second;
    std::set<std::string> held;
    for (const auto& e : testsupport::ReadRinexObs(ours).epochs)
        for (const auto& [sat, obs] : e.sats)
            if (sat[0] == 'R')
                held.insert(sat);
    if (held.empty()) {
        EXPECT_EQ(count, -1) << "no GLONASS types: no record";
        return;
    }
    for (const auto& [slot, channel] : listed) {
        EXPECT_TRUE(held.count(slot)) << slot << " is listed and not in the file";
        ASSERT_TRUE(theirs.count(slot)) << slot;
        EXPECT_EQ(channel, theirs.at(slot)) << slot;
    }
    for (const std::string& sat : held) {
        EXPECT_TRUE(listed.count(sat)) << sat << " is in the file and not listed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rtcm3, RtcmStationHeader,
    ::testing::Values(StationCase{"testglo.rtcm3", true, false},
                      StationCase{"20190529hiroshima.rtcm", true, false},
                      StationCase{"20221213-010900.rtcm", true, true},
                      StationCase{"20190120_1956_rover.023", true, false},
                      StationCase{"pygpsdata-NTRIP-USCL00CHL0.log", true, true},
                      // No 1005/1006: the reference finds a position of its own, ours stays 0.
                      StationCase{"rtcm3.2.log", false, true},
                      // No 1005/1006 either, and the reference writes 0 too.
                      StationCase{"GMSD7_20121014.rtcm3", true, true}),
    [](const auto& info) { return testsupport::TestName(info.param.file); });

// The 1006 antenna height fills the header record; a height the user stored beside the recording wins.
TEST(RtcmStationHeaderEdits, StoredAntennaHeightWinsOverTheRecording)
{
    const std::string file = "pygpsdata-NTRIP-USCL00CHL0.log";
    const auto reference = testsupport::ReadRinexObs(RtcmStem(file) + ".ref.obs").epochs;
    ASSERT_FALSE(reference.empty());
    TempDir dir;
    const std::string link = LinkWithWeek(dir, file, reference.front().week);
    kvlapp::CReadGpsData reader(kProgram, [](const std::string& text) { ADD_FAILURE() << text; });
    ASSERT_EQ(reader.ReadData(link.c_str(), 0), 1);
    RawFileHeaderRecord edited = *reader.Header();
    EXPECT_NEAR(edited.antennaHeight, 0.0343, 5e-5);
    EXPECT_EQ(edited.antenna.method, 5); // the recording gives mark to ARP
    EXPECT_NEAR(edited.position[0], 1762489.6191, 5e-5);
    edited.antennaHeight = edited.measuredHeight = 1.25;
    ASSERT_EQ(reader.WriteHeadInfo(link.c_str(), &edited), 1);

    const auto run = testtools::Run(kProgram, {link}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto obsFiles = dir.NamesEndingWith("O.rnx");
    ASSERT_EQ(obsFiles.size(), 1u);
    std::istringstream delta(ObsHeaderLine(dir / obsFiles[0], "ANTENNA: DELTA H/E/N"));
    double h = 0;
    delta >> h;
    EXPECT_NEAR(h, 1.25, 5e-5);
}

// A header change or week kept beside the recording that the dialogs would refuse fails the conversion,
// naming the key, and nothing is written; a sidecar of values they take converts.
TEST(RtcmStationHeaderEdits, ValuesTheDialogRefusesFailTheConversion)
{
    const std::string file = "pygpsdata-NTRIP-USCL00CHL0.log";
    const auto reference = testsupport::ReadRinexObs(RtcmStem(file) + ".ref.obs").epochs;
    ASSERT_FALSE(reference.empty());
    const auto week = [](int32_t mode, int32_t number) {
        RtcmWeekInfo w{};
        w.mode = mode;
        w.week = number;
        return testtools::WeekRecordLine(w);
    };
    const std::string typed = week(0, reference.front().week);
    const std::pair<std::string, const char*> cases[] = {
        {"AntennaHeight=1e308", "AntennaHeight"},
        {"AntennaHeight=nan", "AntennaHeight"},
        {"MeasuredHeight=-123456789012.5", "MeasuredHeight"},
        {"StationName=\x1b[31mX", "StationName"},
        {"AntennaMethod=9", "AntennaMethod"},
        {"AntennaMethod=-1", "AntennaMethod"},
        {"AntennaMethod=nan", "AntennaMethod"},
        {"AntennaMethod=abc", "AntennaMethod"},
        {"AntennaMethod=2.5", "AntennaMethod"},
        {week(0, 0), "Record"},
        {week(0, -5), "Record"},
        {week(2, reference.front().week), "Record"},
        {typed.substr(0, typed.size() - 2), "Record"},
        {typed.substr(0, typed.size() - 1) + "G", "Record"},
        {"AntennaHeight=999999999.9999", nullptr},
    };
    for (const auto& [line, key] : cases) {
        SCOPED_TRACE(line);
        TempDir dir;
        const std::string link = LinkWithWeek(dir, file, reference.front().week);
        const std::string sidecar = link + ".kvlhdr";
        // Each section and key once (one given twice is refused for that): a week record takes the place of
        // the one kept there, an AntennaMethod that of the method given here.
        const bool record = line.rfind("[RtcmWeek]", 0) == 0, method = line.rfind("AntennaMethod", 0) == 0;
        ASSERT_TRUE(testtools::WriteText(sidecar, (record ? "" : testtools::ReadText(sidecar)) +
                                                      "[Header]\n" + (method ? "" : "AntennaMethod=5\n") +
                                                      line + "\n"));
        const auto before = dir.Names();
        const auto run = testtools::Run(kProgram, {link}, dir.path());
        if (!key) {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const auto obsFiles = dir.NamesEndingWith("O.rnx");
            ASSERT_EQ(obsFiles.size(), 1u);
            const std::string delta = ObsHeaderLine(dir / obsFiles[0], "ANTENNA: DELTA H/E/N");
            EXPECT_EQ(delta.substr(0, 14), "999999999.9999");
            EXPECT_EQ(delta.size(), 80u);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(file + ": the header changes kept beside the file cannot be read; nothing was "
                                      "written: "),
                  std::string::npos)
            << run.err;
        const std::string text = testtools::ReadText(sidecar);
        const auto at = std::count(text.begin(), text.end(), '\n'); // the line given, the file's last
        EXPECT_NE(run.err.find("holds a value the header dialog refuses: line " + std::to_string(at) + ": " +
                               key + " takes"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(dir.Names(), before);
    }
}

// The receiver stamps its BDS messages in GPS time and the recording crosses the end of a week: every
// system lands in the GPS epochs, and the week moves on at midnight. (The reference shifts BDS by 14 s
// and loses the other systems; the expected epochs here are the GPS message times.)
TEST(RtcmRecordingTimes, EarlyBdsTimeStampsAndTheWeekEndKeepOneEpochPerSecond)
{
    TempDir dir;
    const std::string link = LinkWithWeek(dir, "GMSD7_20121014.rtcm3", 1709);
    const auto run = testtools::Run(kProgram, {link}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto obsFiles = dir.NamesEndingWith("O.rnx");
    ASSERT_EQ(obsFiles.size(), 1u);
    const auto epochs = testsupport::ReadRinexObs(dir / obsFiles[0]).epochs;
    ASSERT_EQ(epochs.size(), 257u);
    EXPECT_EQ(Key(epochs.front().week, epochs.front().secondsOfWeek), Key(1709, 604784));
    EXPECT_EQ(Key(epochs.back().week, epochs.back().secondsOfWeek), Key(1710, 240));
    for (size_t i = 0; i < epochs.size(); ++i) {
        if (i > 0) {
            EXPECT_EQ(Key(epochs[i].week, epochs[i].secondsOfWeek) -
                          Key(epochs[i - 1].week, epochs[i - 1].secondsOfWeek),
                      1000);
        }
        EXPECT_EQ(Systems(epochs[i]), (std::set<char>{'C', 'G', 'J', 'R'})) << "epoch " << i;
    }
}
