// KvltoRinex on the real recordings: the observation file it writes must hold the epochs, satellites and
// values of the reference an independent decoder made of the same recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "ReadGpsData.h"
#include "TestTools.h"
#include "readraw/ReadRawRecords.h"
#include "testsupport/Rinex.h"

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

std::vector<std::string> WithSuffix(const TempDir& dir, const std::string& suffix)
{
    std::vector<std::string> out;
    for (const std::string& n : dir.Names())
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(n);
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

    const auto obsFiles = WithSuffix(dir, "O.rnx");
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

    // The u-blox decoder the core finds (the older message set) takes ephemerides from RXM-EPH only;
    // these recordings carry theirs in RXM-SFRB and RXM-SFRBX subframes, so no navigation file is written
    // (rather than an empty one). The sample's test checks navigation output against known ephemerides.
    EXPECT_TRUE(WithSuffix(dir, "N.rnx").empty());
}

INSTANTIATE_TEST_SUITE_P(Ubx, RealRecording,
                         ::testing::Values("ubx_20080526.ubx", "20230919-114418.ubx",
                                           "ublox-zed-f9p_hpg1.11.log", "ublox-neo-m8t.log",
                                           "pygpsdata-RXMRAWX.log"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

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
std::string LinkWithWeek(const TempDir& dir, const std::string& name, int32_t week)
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
    EXPECT_EQ(format->formatId, readraw::kFormatRtcm3);
    EXPECT_EQ(stored->week, week);
    return link;
}
} // namespace

struct RtcmCase {
    const char* file;
    int32_t week;
    const char* leftOut; // systems not compared
    size_t extraEpochs;  // partial epochs at the ends of a stream cut mid-epoch, which we keep
};

void PrintTo(const RtcmCase& c, std::ostream* os)
{
    *os << c.file;
}

class RtcmRecording : public ::testing::TestWithParam<RtcmCase> {};

TEST_P(RtcmRecording, EpochsAndSatellitesEqualTheReference)
{
    const RtcmCase& c = GetParam();
    TempDir dir;
    const std::string link = LinkWithWeek(dir, c.file, c.week);
    const auto run = testtools::Run(kProgram, {link}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto obsFiles = WithSuffix(dir, "O.rnx");
    ASSERT_EQ(obsFiles.size(), 1u);
    const std::string file = c.file;
    const auto ours = testsupport::ReadRinexObs(dir / obsFiles[0]).epochs;
    const auto reference = testsupport::ReadRinexObs(std::string(KVL_DATA_DIR) + "/rtcm3/" +
                                                     file.substr(0, file.rfind('.')) + ".ref.obs")
                               .epochs;
    std::map<int64_t, const testsupport::RinexObsEpoch*> byTime;
    for (const auto& e : ours)
        byTime[Key(e.week, e.secondsOfWeek)] = &e;
    ASSERT_EQ(byTime.size(), ours.size());
    EXPECT_EQ(ours.size(), reference.size() + c.extraEpochs);
    auto sats = [&](const testsupport::RinexObsEpoch& e) {
        std::set<std::string> out;
        for (const auto& [sat, obs] : e.sats)
            if (!std::strchr(c.leftOut, sat[0]))
                out.insert(sat);
        return out;
    };
    for (const auto& r : reference) {
        auto it = byTime.find(Key(r.week, r.secondsOfWeek));
        ASSERT_NE(it, byTime.end()) << "no epoch at " << r.week << " " << r.secondsOfWeek;
        EXPECT_EQ(sats(*it->second), sats(r)) << r.week << " " << r.secondsOfWeek;
    }
}

// NavIC is left to the RTCM decoder's own tests; GPS and SBAS of the second recording come in message
// 1002, which the core's epoch assembly does not merge (it takes 1004 and 1012 of the legacy messages).
INSTANTIATE_TEST_SUITE_P(Rtcm3, RtcmRecording,
                         ::testing::Values(RtcmCase{"20221213-010900.rtcm", 2240, "I", 0},
                                           RtcmCase{"20190529hiroshima.rtcm", 2055, "GS", 2}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// The receiver stamps its BDS messages in GPS time and the recording crosses the end of a week: every
// system lands in the GPS epochs, and the week moves on at midnight. (The reference shifts BDS by 14 s
// and loses the other systems; the expected epochs here are the GPS message times.)
TEST(RtcmRecordingTimes, EarlyBdsTimeStampsAndTheWeekEndKeepOneEpochPerSecond)
{
    TempDir dir;
    const std::string link = LinkWithWeek(dir, "GMSD7_20121014.rtcm3", 1709);
    const auto run = testtools::Run(kProgram, {link}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto obsFiles = WithSuffix(dir, "O.rnx");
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
