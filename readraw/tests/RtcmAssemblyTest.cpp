// RTCM 3 streams as receivers and casters send them, decoded by the reading library: the epoch each
// message belongs to, its week and day, and streams that mix formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "RawData.h"
#include "RtcmEncoder.h"
#include "TestTools.h"
#include "UbxSample.h"
#include "testsupport/Rinex.h"
#include "testsupport/TestNames.h"

using namespace readraw;
using testtools::TempDir;

namespace {
constexpr int32_t kWeek = 2300;
constexpr int32_t kLeap = 18;

struct Sat {
    int number; // internal satellite number
    int id;     // id within its system
    double range;
};
const Sat kGps{5, 5, 21000000.0}, kGlo{40, 3, 20000000.0}, kBds{263, 7, 23000000.0};

// One MSM7 message with one signal per satellite.
std::vector<uint8_t> Msm7(int number, uint64_t epochMs, int multiple, const Sat& s, int gloDay = 0)
{
    rtcmtest::Msm m;
    m.number = number;
    m.epochMs = epochMs;
    m.gloDay = gloDay;
    m.multiple = multiple;
    m.sats.push_back({s.id, s.range, 0});
    m.signals = {2};
    rtcmtest::MsmCell c;
    c.range = s.range;
    c.phase = rtcmtest::Cycles(s.range, c.kHz);
    c.cnr = 45;
    m.cells.push_back(c);
    return rtcmtest::Frame(rtcmtest::MsmBody(m));
}

// GLONASS time of day and day of week for a GPS time of week.
uint64_t GloMs(double gpsTow)
{
    return static_cast<uint64_t>(std::llround(std::fmod(gpsTow + 10800 - kLeap, 86400.0) * 1000));
}
int GloDay(double gpsTow)
{
    return static_cast<int>(std::fmod(gpsTow + 10800 - kLeap, 604800.0) / 86400);
}

// Legacy 1004 / 1012 with one satellite (L1 only fields that matter here), of the station the MSM
// messages are.
std::vector<uint8_t> Legacy(int number, uint64_t epochMs, int sync, const Sat& s)
{
    const bool glo = number == 1012;
    rtcmtest::BitWriter w;
    w.U(12, static_cast<uint64_t>(number)).U(12, 0).U(glo ? 27 : 30, epochMs).U(1, static_cast<uint64_t>(sync));
    w.U(5, 1).U(1, 0).U(3, 0);
    const double lightMs = glo ? 599584.916 : 299792.458;
    const auto whole = static_cast<uint64_t>(s.range / lightMs);
    const double rest = s.range - static_cast<double>(whole) * lightMs;
    w.U(6, static_cast<uint64_t>(s.id)).U(1, 0);
    if (glo)
        w.U(5, 7);
    w.U(glo ? 25 : 24, static_cast<uint64_t>(std::llround(rest / 0.02))).S(20, 0).U(7, 10);
    w.U(glo ? 7 : 8, whole).U(8, 180);
    w.U(2, 0).S(14, 0).S(20, 0).U(7, 10).U(8, 160);
    return rtcmtest::Frame(w.Bytes());
}

struct Epoch {
    int32_t week;
    double sow;
    std::set<int> sats;
    bool operator==(const Epoch& o) const
    {
        return week == o.week && std::fabs(sow - o.sow) < 1e-6 && sats == o.sats;
    }
};

void PrintTo(const Epoch& e, std::ostream* os)
{
    *os << e.week << ":" << e.sow << " {";
    for (int s : e.sats)
        *os << " " << s;
    *os << " }";
}

class RtcmStreams : public ::testing::Test {
protected:
    // Decodes the bytes as a recording with the week given, as the week dialog hands it over; week 0: none
    // given, the stream's own (message 1013 or the ephemerides).
    std::vector<Epoch> Decode(const std::vector<uint8_t>& bytes, RawDataSet* keep = nullptr,
                              int32_t week = kWeek)
    {
        const std::string path = dir / "stream.rtcm3";
        EXPECT_TRUE(testtools::WriteBytes(path, bytes));
        DecodeSettings s;
        RtcmWeekInfo w{};
        w.mode = week > 0 ? 0 : 1;
        w.minusOne = week > 0 ? 0 : -1;
        w.week = week;
        s.rtcmWeek = w;
        RawDataSet data;
        EXPECT_EQ(DecodeFile(path, s, data, nullptr), kResultOk);
        std::vector<Epoch> out;
        EpochStore::Reader r(data.epochs);
        StoredEpoch e;
        while (r.Next(e)) {
            Epoch x{e.time.week, e.time.secondsOfWeek, {}};
            for (const StoredSat& sat : e.sats)
                x.sats.insert(sat.sat);
            out.push_back(x);
        }
        if (keep)
            *keep = std::move(data);
        return out;
    }

    TempDir dir;
};

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& frame)
{
    to.insert(to.end(), frame.begin(), frame.end());
}
} // namespace

namespace {
// One MSM7 message of one satellite with two signals (ids as in the signal mask), with Dopplers.
std::vector<uint8_t> Msm7Signals(int number, uint64_t epochMs, int gloDay, const Sat& s, int id1, int id2)
{
    const bool glo = number < 1090;
    rtcmtest::Msm m;
    m.number = number;
    m.epochMs = epochMs;
    m.gloDay = gloDay;
    m.sats.push_back({s.id, s.range, 0, 7}); // GLONASS channel 0
    m.signals = {id1, id2};
    for (int j = 0; j < 2; ++j) {
        rtcmtest::MsmCell c;
        c.signal = j;
        c.kHz = glo ? (j == 0 ? 1602000 : 1246000) : (j == 0 ? 1575420 : 1227600);
        c.range = s.range + j;
        c.phase = rtcmtest::Cycles(c.range, c.kHz);
        c.doppler = 1234.5;
        c.cnr = 44;
        m.cells.push_back(c);
    }
    return rtcmtest::Frame(rtcmtest::MsmBody(m));
}

// The values of the only epoch decoded: (satellite, signal code, kind) -> value.
std::map<std::tuple<int, int, int>, double> ValuesOf(const RawDataSet& data)
{
    std::map<std::tuple<int, int, int>, double> out;
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    EXPECT_TRUE(r.Next(e));
    for (const StoredSat& s : e.sats)
        for (uint32_t i = 0; i < s.valueCount; ++i)
            out[{s.sat, e.Values(s)[i].code, e.Values(s)[i].kind}] = e.Values(s)[i].value;
    EXPECT_FALSE(r.Next(e));
    return out;
}
} // namespace

// Receivers and casters send MSM and legacy messages for one satellite in one epoch, each closing it:
// the epoch holds the signals of both, and of a signal both give, the later message's values.
TEST_F(RtcmStreams, MsmAndLegacyMessagesOfOneSatelliteMerge)
{
    const double tow = 345600 + 20;
    const auto ms = static_cast<uint64_t>(tow * 1000);
    const auto gps1077 = Msm7Signals(1077, ms, 0, kGps, 2, 15);                  // C1C, C2L
    const auto gps1004 = Legacy(1004, ms, 0, kGps);                              // C1C, C2W
    const auto glo1087 = Msm7Signals(1087, GloMs(tow), GloDay(tow), kGlo, 2, 9); // C1C, C2P
    const auto glo1012 = Legacy(1012, GloMs(tow), 0, kGlo);                      // C1C, C2C
    struct Case {
        const char* name;
        const std::vector<uint8_t>*first, *second;
    } cases[] = {
        {"1077 then 1004", &gps1077, &gps1004},
        {"1004 then 1077", &gps1004, &gps1077},
        {"1087 then 1012", &glo1087, &glo1012},
        {"1012 then 1087", &glo1012, &glo1087},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another GPS satellite opens the epoch in every stream: GLONASS legacy messages carry no day.
        const std::vector<uint8_t> start = Msm7(1077, ms, 1, Sat{9, 9, 22000000.0});
        std::vector<uint8_t> first = start, second = start, bytes = start;
        Append(first, *c.first);
        Append(second, *c.second);
        Append(bytes, *c.first);
        Append(bytes, *c.second);
        RawDataSet a, b, both;
        ASSERT_EQ(Decode(first, &a).size(), 1u);
        ASSERT_EQ(Decode(second, &b).size(), 1u);
        ASSERT_EQ(Decode(bytes, &both).size(), 1u);
        auto expected = ValuesOf(a);
        const auto later = ValuesOf(b);
        for (const auto& [key, value] : later)
            expected[key] = value;
        EXPECT_GT(expected.size(), later.size());
        EXPECT_EQ(ValuesOf(both), expected);
    }
}

// Streams that send the GLONASS message of an epoch before the GPS one: each lands in its own epoch,
// whether the last message of an epoch says so or no message ever does.
TEST_F(RtcmStreams, GlonassBeforeGpsStaysInItsEpoch)
{
    for (const bool legacy : {false, true})
        for (const bool flags : {true, false}) {
            std::vector<uint8_t> bytes;
            std::vector<Epoch> expected;
            for (int i = 0; i < 5; ++i) {
                const double tow = 345600 + 10 + i;
                const uint64_t ms = static_cast<uint64_t>(tow * 1000);
                if (legacy) {
                    Append(bytes, Legacy(1012, GloMs(tow), 1, kGlo));
                    Append(bytes, Legacy(1004, ms, flags ? 0 : 1, kGps));
                } else {
                    Append(bytes, Msm7(1087, GloMs(tow), 1, kGlo, GloDay(tow)));
                    Append(bytes, Msm7(1077, ms, flags ? 0 : 1, kGps));
                }
                expected.push_back({kWeek, tow, {kGps.number, kGlo.number}});
            }
            EXPECT_EQ(Decode(bytes), expected) << (legacy ? "1012/1004" : "1087/1077") << " flags " << flags;
        }
}

// A stream dated with a week whose leap seconds are not the ones its receiver used (a part without a week,
// dated by the data beside it), or stamping BDS in GPS time, and sending that system's message of an
// epoch first, before the GPS one: the epoch stays one, at the GPS message's time.
TEST_F(RtcmStreams, AnEpochOpenedByGlonassOrBdsTakesTheGpsTime)
{
    constexpr int32_t kWeekOf15LeapSeconds = 1563; // the receiver's GLONASS times hold 18
    struct Case {
        const char* what;
        int32_t week;
        Sat first;
        std::vector<uint8_t> (*message)(double tow);
    } cases[] = {
        {"GLONASS, three leap seconds fewer", kWeekOf15LeapSeconds, kGlo,
         [](double tow) { return Msm7(1087, GloMs(tow), 1, kGlo, GloDay(tow)); }},
        {"BDS in GPS time", kWeek, kBds,
         [](double tow) { return Msm7(1127, static_cast<uint64_t>(tow * 1000), 1, kBds); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::vector<Epoch> expected;
        for (int i = 0; i < 4; ++i) {
            const double tow = 345600 + 10 + i;
            Append(bytes, c.message(tow));
            Append(bytes, Msm7(1077, static_cast<uint64_t>(tow * 1000), 0, kGps));
            expected.push_back({c.week, tow, {kGps.number, c.first.number}});
        }
        EXPECT_EQ(Decode(bytes, nullptr, c.week), expected) << c.what;
    }
}

// The MSM GLONASS day of week is sent wrong or unknown by some receivers: the time of day decides, on
// the day of the other systems.
TEST_F(RtcmStreams, GlonassDayFollowsTheOtherSystems)
{
    for (const int wrongBy : {1, 6, 7 - GloDay(345600 + 100)}) {
        std::vector<uint8_t> bytes;
        std::vector<Epoch> expected;
        for (int i = 0; i < 3; ++i) {
            const double tow = 345600 + 100 + i;
            Append(bytes, Msm7(1077, static_cast<uint64_t>(tow * 1000), 1, kGps));
            Append(bytes, Msm7(1087, GloMs(tow), 0, kGlo, (GloDay(tow) + wrongBy) % 8));
            expected.push_back({kWeek, tow, {kGps.number, kGlo.number}});
        }
        EXPECT_EQ(Decode(bytes), expected) << "day off by " << wrongBy;
    }
}

// BDS time runs 14 s behind GPS time: across the week's end, BDS messages still stamped in the old
// week belong to the new one's first seconds (here they open each epoch). One receiver sends those 14 s
// as (GPS time - 14 s) modulo 2^30 ms, values just below 2^30 ms.
TEST_F(RtcmStreams, BdsAcrossTheWeeksEnd)
{
    for (const bool wrapped : {false, true}) {
        std::vector<uint8_t> bytes;
        std::vector<Epoch> expected;
        for (int i = -3; i < 17; ++i) {
            const double gps = std::fmod(604800.0 + i, 604800.0);
            const int64_t bdsMs = (i - 14) * int64_t{1000};
            const int64_t period = wrapped ? int64_t{1} << 30 : int64_t{604800000};
            Append(bytes, Msm7(1127, static_cast<uint64_t>(bdsMs < 0 ? bdsMs + period : bdsMs), 1, kBds));
            Append(bytes, Msm7(1077, static_cast<uint64_t>(gps * 1000), 0, kGps));
            expected.push_back({i < 0 ? kWeek : kWeek + 1, gps, {kGps.number, kBds.number}});
        }
        EXPECT_EQ(Decode(bytes), expected) << (wrapped ? "modulo 2^30 ms" : "modulo a week");
    }
}

namespace {
// Message 1013: MJD and UTC seconds of day, no message entries.
std::vector<uint8_t> SystemParameters(int mjd, int secondsOfDay, int leap)
{
    rtcmtest::BitWriter w;
    w.U(12, 1013).U(12, 1).U(16, static_cast<uint64_t>(mjd)).U(17, static_cast<uint64_t>(secondsOfDay));
    w.U(5, 0).U(8, static_cast<uint64_t>(leap));
    return rtcmtest::Frame(w.Bytes());
}

// A GPS ephemeris of satellite 1 with a 10-bit week field, toc and toe in seconds.
std::vector<uint8_t> Ephemeris(int week, double toc, double toe)
{
    return rtcmtest::Frame(
        rtcmtest::Gps1019(1, week % 1024, static_cast<int>(toc / 16), 0, 0, static_cast<int>(toe / 16)));
}
} // namespace

// Without a week given, the stream dates itself: message 1013 when it comes, else the GPS ephemerides,
// whose week field goes with the time they were sent: the observations' week puts their time of week
// within half a week of the ephemeris's (week, toe), and the ephemerides are dated the same way.
// Week 2009 ended at Saturday 2018-07-14 24:00; week 2094 began on Sunday 2020-02-23.
TEST_F(RtcmStreams, WeekFromTheStreamItself)
{
    struct Item {
        double tow = -1; // an epoch of GPS and BDS at this GPS time of week
        std::vector<uint8_t> frame;
    };
    struct Case {
        const char* what;
        std::vector<Item> stream;
        int32_t firstWeek;                           // of the first epoch; the later ones follow their times
        std::vector<std::pair<int32_t, double>> eph; // toc of the navigation records, in order
    };
    const std::vector<uint8_t> toe0 = Ephemeris(2009, 0, 0); // sent before the week's end: toe of 2010
    const Case cases[] = {
        {"1019 after the first epoch, toe 0 of the next week",
         {{604260, {}}, {-1, toe0}, {604500, {}}, {604799, {}}, {0, {}}, {30, {}}},
         2009,
         {{2010, 0}}},
        {"1019 before the first epoch",
         {{-1, toe0}, {604260, {}}, {604500, {}}, {604799, {}}, {0, {}}, {30, {}}},
         2009,
         {{2010, 0}}},
        // A station message between them leaves the ephemeris waiting for the observation.
        {"1019 and 1013 before the first epoch",
         {{-1, toe0}, {-1, SystemParameters(58313, 85860 - kLeap, kLeap)}, {604260, {}}, {604500, {}}},
         2009,
         {{2010, 0}}},
        // A GPS field of the week before the first observation's with toc 0 is the week the record was
        // collected in: its toe and toc lie within half a week of the time it arrives.
        {"the week collected first, then the week sent",
         {{65, {}}, {-1, Ephemeris(2009, 0, 0)}, {95, {}}, {-1, Ephemeris(2010, 7200, 7200)}, {125, {}}},
         2010,
         {{2010, 0}, {2010, 7200}}},
        {"1013 and no ephemeris",
         {{262800, {}}, {-1, SystemParameters(58905, 3582, kLeap)}, {262801, {}}},
         2094,
         {}},
        {"1013 before an ephemeris of another week",
         {{262800, {}},
          {-1, Ephemeris(2093, 302400, 302400)},
          {262801, {}},
          {-1, SystemParameters(58905, 3582, kLeap)},
          {262802, {}}},
         2094,
         {{2093, 302400}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        std::vector<Epoch> expected;
        double last = -1;
        int32_t week = c.firstWeek;
        for (const Item& item : c.stream) {
            if (item.tow < 0) {
                Append(bytes, item.frame);
                continue;
            }
            if (last >= 0 && item.tow < last)
                ++week;
            last = item.tow;
            Append(bytes, Msm7(1127, static_cast<uint64_t>(std::fmod(item.tow + 604800 - 14, 604800) * 1000),
                               1, kBds));
            Append(bytes, Msm7(1077, static_cast<uint64_t>(item.tow * 1000), 0, kGps));
            expected.push_back({week, item.tow, {kGps.number, kBds.number}});
        }
        RawDataSet data;
        EXPECT_EQ(Decode(bytes, &data, 0), expected);
        std::vector<std::pair<int32_t, double>> eph;
        for (const GnssEph& e : data.ephemerides)
            eph.emplace_back(e.toc.week, e.toc.secondsOfWeek);
        EXPECT_EQ(eph, c.eph);
    }
}

// A stream may send far more ephemerides before its first observation than are held in memory (a caster's
// backlog): every one is dated by that observation, the last as the first. Sent in week 2009, their toe
// lies at the start of week 2010, where the first observation puts them; on their own they stay in 2009.
TEST_F(RtcmStreams, EveryEphemerisBeforeTheFirstObservationIsDatedByIt)
{
    constexpr int kSats = 30, kTimes = 20; // 600 ephemerides
    std::vector<uint8_t> bytes;
    for (int k = 0; k < kTimes; ++k)
        for (int sat = 1; sat <= kSats; ++sat)
            Append(bytes, rtcmtest::Frame(rtcmtest::Gps1019(sat, 2009 % 1024, k, 0, 0, k)));
    std::vector<Epoch> expected;
    for (const double tow : {604260.0, 604290.0}) {
        Append(bytes, Msm7(1077, static_cast<uint64_t>(tow * 1000), 0, kGps));
        expected.push_back({2009, tow, {kGps.number}});
    }
    RawDataSet data;
    EXPECT_EQ(Decode(bytes, &data, 0), expected);
    std::map<int32_t, size_t> weeks;
    for (const GnssEph& e : data.ephemerides)
        ++weeks[e.toc.week];
    EXPECT_EQ(weeks, (std::map<int32_t, size_t>{{2010, kSats * kTimes}}));
}

// A recording appended to one of a later time starts a new recording, dated by its own 1013, whichever
// system's message opens it: here a GLONASS or a BDS message alone, before any GPS one. The later recording
// is of week 2094 (Wednesday 04:00 GPS time), the earlier of week 2093 (Wednesday 01:00).
TEST_F(RtcmStreams, AnEarlierRecordingOpenedByAnySystemIsDatedByItsOwnData)
{
    struct Case {
        const char* what;
        Sat other;
        std::function<std::vector<uint8_t>(double tow, int multiple)> message;
    } cases[] = {
        {"GLONASS first", kGlo,
         [](double tow, int multiple) { return Msm7(1087, GloMs(tow), multiple, kGlo, GloDay(tow)); }},
        {"BDS first", kBds,
         [](double tow, int multiple) {
             return Msm7(1127, static_cast<uint64_t>(std::fmod(tow + 604800 - 14, 604800) * 1000), multiple, kBds);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        std::vector<Epoch> later, earlier;
        auto recording = [&](int mjd, double tow, std::vector<Epoch>& expected, int32_t week) {
            Append(bytes, c.message(tow, 0)); // the other system's epoch alone opens it
            Append(bytes, SystemParameters(mjd, static_cast<int>(std::fmod(tow, 86400)) - kLeap, kLeap));
            expected.push_back({week, tow, {c.other.number}});
            for (int i = 1; i <= 2; ++i) {
                Append(bytes, Msm7(1077, static_cast<uint64_t>((tow + i) * 1000), 1, kGps));
                Append(bytes, c.message(tow + i, 0));
                expected.push_back({week, tow + i, {kGps.number, c.other.number}});
            }
        };
        recording(58905, 3 * 86400 + 4 * 3600, later, 2094);
        recording(58898, 3 * 86400 + 1 * 3600, earlier, 2093);
        earlier.insert(earlier.end(), later.begin(), later.end());
        EXPECT_EQ(Decode(bytes, nullptr, 0), earlier);
    }
}

// The receiver's time of week reaches RINEX as it is: 49.991 s is not 49.9909999 s.
TEST_F(RtcmStreams, EpochTimesKeepTheirDigits)
{
    std::vector<uint8_t> bytes;
    for (const uint64_t ms : {345649991ull, 345658591ull, 604799999ull})
        Append(bytes, Msm7(1077, ms, 0, kGps));
    RawDataSet data;
    const auto epochs = Decode(bytes, &data);
    ASSERT_EQ(epochs.size(), 3u);
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    std::vector<std::string> printed;
    while (r.Next(e)) {
        char text[32];
        std::snprintf(text, sizeof text, "%11.7f", e.time.second);
        printed.push_back(text);
    }
    EXPECT_EQ(printed, (std::vector<std::string>{" 49.9910000", " 58.5910000", " 59.9990000"}));
}

// A u-blox receiver's port: UBX navigation messages first (no measurements), RTCM 3 observations after.
TEST_F(RtcmStreams, MixedStreamConvertsThePartWithObservations)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 20; ++i)
        Append(bytes, samples::UbxFrame(0x01, 0x01, std::vector<uint8_t>(20, static_cast<uint8_t>(i))));
    std::vector<Epoch> expected;
    for (int i = 0; i < 4; ++i) {
        const double tow = 345600 + i;
        Append(bytes, Msm7(1077, static_cast<uint64_t>(tow * 1000), 0, kGps));
        Append(bytes, samples::UbxFrame(0x01, 0x01, std::vector<uint8_t>(20, 0)));
        expected.push_back({kWeek, tow, {kGps.number}});
    }
    RawDataSet data;
    EXPECT_EQ(Decode(bytes, &data), expected);
    EXPECT_EQ(data.format.formatId, kFormatRtcm3);
}

// A stream of GLONASS ephemerides alone converts to navigation records dated by the week the host knows
// and the messages' own calendar day.
TEST_F(RtcmStreams, GlonassEphemeridesAloneAreDated)
{
    std::vector<uint8_t> bytes;
    rtcmtest::Glo g;
    g.tb = 40;            // 10:00 Moscow
    g.dayOfInterval = 39; // 2024-02-08 in the interval from 2024, the one nearest the week given
    for (const int slot : {3, 4}) {
        g.slot = slot;
        Append(bytes, rtcmtest::Frame(rtcmtest::Glo1020(g)));
    }
    RawDataSet data;
    EXPECT_TRUE(Decode(bytes, &data).empty());
    ASSERT_EQ(data.ephemerides.size(), 2u);
    for (const GnssEph& e : data.ephemerides) {
        EXPECT_EQ(e.toc.year, 2024);
        EXPECT_EQ(e.toc.month, 2);
        EXPECT_EQ(e.toc.day, 8);
        EXPECT_EQ(e.toc.hour, 7);
    }
}

// Every RTCM 3 recording dates itself without a week given (1013, its ephemerides) in the week of the
// independent decoder's first epoch, which was given the true date, whatever the date today: a 10-bit GPS
// week is placed by the GLONASS (its four-year interval), Galileo or BDS records. Those that carry nothing
// but 10-bit weeks are read in the latest such week up to today. The first epochs differ by seconds where
// the reference drops epochs (GMSD7: BDS only).
TEST(RtcmRecordings, DateThemselvesWithoutAWeekGiven)
{
    const std::set<std::string> tenBitOnly = {"rtcm3/GMSD7_20121014.rtcm3", "rtcm3/20190529hiroshima.rtcm"};
    auto weekOfToday = [] { return static_cast<int32_t>((std::time(nullptr) - 315964800) / 604800); };
    // The latest week up to today that shares its 10-bit number with the given one.
    auto latestLike = [](int32_t week, int32_t today) {
        while (week + 1024 <= today)
            week += 1024;
        return week;
    };
    for (const std::string name : testsupport::kUbxAndRtcm3Recordings) {
        if (name.rfind("rtcm3/", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        const std::string path = std::string(KVL_DATA_DIR) + "/" + name;
        const auto reference = testsupport::ReadRinexObs(path.substr(0, path.rfind('.')) + ".ref.obs");
        ASSERT_FALSE(reference.epochs.empty());
        DecodeSettings s;
        RtcmWeekInfo w{};
        w.mode = 1;
        w.minusOne = -1;
        s.rtcmWeek = w;
        RawDataSet data;
        const int32_t before = weekOfToday();
        ASSERT_EQ(DecodeFile(path, s, data, nullptr), kResultOk);
        const int32_t after = weekOfToday();
        EpochStore::Reader r(data.epochs);
        StoredEpoch first;
        ASSERT_TRUE(r.Next(first));
        const auto& ref = reference.epochs.front();
        if (tenBitOnly.count(name) != 0)
            EXPECT_TRUE(first.time.week == latestLike(ref.week, before) ||
                        first.time.week == latestLike(ref.week, after))
                << first.time.week;
        else
            EXPECT_EQ(first.time.week, ref.week);
        EXPECT_NEAR(first.time.secondsOfWeek, ref.secondsOfWeek, 20);
    }
}

// A recording read from anywhere inside it (the rest of a stream another format's part has split) dates
// itself by its own records: GLONASS ephemerides before its first observation, dated by a guess of their
// four-year interval, do not move the 10-bit GPS week into another 1024-week period.
TEST(RtcmRecordings, DateThemselvesFromAnyPlaceInside)
{
    constexpr int32_t kRecordingWeek = 2240; // 13 December 2022
    constexpr int32_t kLowerBound = 2448 - 1023; // as a decoder in December 2026 resolves 10-bit weeks
    const std::string path = std::string(KVL_DATA_DIR) + "/rtcm3/20221213-010900.rtcm";
    const auto size = static_cast<int64_t>(testtools::ReadBytes(path).size());
    ASSERT_GT(size, 0);
    // Up to four fifths of it: the last ephemerides come before the end.
    for (int k = 0; k < 32; ++k) {
        const int64_t from = size * k / 40;
        EXPECT_EQ(RecordingWeek(path, kLowerBound, from), kRecordingWeek) << "from byte " << from;
    }
}

// A GLONASS ephemeris places the 10-bit GPS week in its 1024-week period only where its message gives the
// four-year interval: one without it, sent before anything else, is dated by a guess near the lowest week
// the decoder was given, which says nothing of the recording's period. Both recordings send 10-bit week 252
// on a Wednesday, GLONASS day N_T of it at 12:00 Moscow time.
TEST_F(RtcmStreams, OnlyAGlonassEphemerisWithItsIntervalPlacesTheWeek)
{
    constexpr int32_t kLowerBound = 1425;
    for (const auto& [week, withInterval] : {std::pair{2300, false}, std::pair{1276, true}}) {
        SCOPED_TRACE(testing::Message() << "week " << week << (withInterval ? ", N4 given" : ", no N4"));
        // Days since the GPS epoch; four-year intervals start on 1 January 1996 (day 5839), 2000, ...
        const int day = week * 7 + 3 - 5839;
        rtcmtest::Glo g;
        g.tb = 48;
        g.dayOfInterval = day % 1461 + 1;
        g.interval = withInterval ? day / 1461 + 1 : 0;
        std::vector<uint8_t> bytes;
        Append(bytes, rtcmtest::Frame(rtcmtest::Glo1020(g)));
        const double wednesday = 3 * 86400.0;
        Append(bytes, Ephemeris(week, wednesday + 8 * 3600, wednesday + 8 * 3600));
        for (int i = 0; i < 4; ++i)
            Append(bytes, Msm7(1077, static_cast<uint64_t>((wednesday + 9 * 3600 + 30 * i) * 1000), 0, kGps));
        const std::string path = dir / "stream.rtcm3";
        ASSERT_TRUE(testtools::WriteBytes(path, bytes));
        EXPECT_EQ(RecordingWeek(path, kLowerBound, 0), week);
    }
}

// A recording without a date of its own after another one, whose epochs open with their GLONASS message: the
// GLONASS time of day, placed next to the other recording's times, lies whole days off the GPS message that
// follows it, which places the epoch. The later recording lies three days ahead or a day behind.
TEST_F(RtcmStreams, AnUndatedRecordingOpenedByGlonassKeepsItsEpochsWhole)
{
    const double earlier = 2 * 86400 + 4 * 3600;
    for (const double apart : {3 * 86400.0 + 1234, -86400.0 + 1234}) {
        std::vector<uint8_t> bytes;
        std::vector<Epoch> expected;
        // The earlier recording dates itself by its 1013 (week 2094, Tuesday 04:00).
        Append(bytes, SystemParameters(58904, static_cast<int>(std::fmod(earlier, 86400)) - kLeap, kLeap));
        for (int i = 0; i < 3; ++i) {
            const double tow = earlier + i;
            Append(bytes, Msm7(1077, static_cast<uint64_t>(tow * 1000), 1, kGps));
            Append(bytes, Msm7(1087, GloMs(tow), 0, kGlo, GloDay(tow)));
            expected.push_back({2094, tow, {kGps.number, kGlo.number}});
        }
        for (int i = 0; i < 3; ++i) {
            const double tow = earlier + apart + i;
            Append(bytes, Msm7(1087, GloMs(tow), 1, kGlo, GloDay(tow)));
            Append(bytes, Msm7(1077, static_cast<uint64_t>(tow * 1000), 0, kGps));
            expected.push_back({2094, tow, {kGps.number, kGlo.number}});
        }
        if (apart < 0)
            std::rotate(expected.begin(), expected.begin() + 3, expected.end());
        auto epochs = Decode(bytes, nullptr, 0);
        std::sort(epochs.begin(), epochs.end(), [](const Epoch& a, const Epoch& b) { return a.sow < b.sow; });
        EXPECT_EQ(epochs, expected) << "apart " << apart;
    }
}

// A recording cut at any message of an epoch: its first epoch holds what the cut kept of it, and every
// observation lies at its own epoch. This receiver closes each epoch with a NavIC message, which nothing
// assembles, so a BDS message that opens a cut says that more of its epoch follows and the next message
// stamped in GPS time is the next epoch's, a second away.
TEST(RtcmRecordings, ACutAtAnyMessageKeepsEachObservationAtItsEpoch)
{
    const std::vector<uint8_t> whole =
        testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/rtcm3/20221213-010900.rtcm");
    ASSERT_FALSE(whole.empty());
    // (week, ms of week, satellite, signal code, kind) -> value
    using Values = std::map<std::tuple<int32_t, int64_t, int, int, int>, double>;
    TempDir dir;
    const auto valuesOf = [&dir](const std::vector<uint8_t>& bytes) {
        const std::string path = dir / "cut.rtcm3";
        EXPECT_TRUE(testtools::WriteBytes(path, bytes));
        RawDataSet data;
        EXPECT_EQ(DecodeFile(path, DecodeSettings{}, data, nullptr), kResultOk);
        Values out;
        EpochStore::Reader r(data.epochs);
        StoredEpoch e;
        while (r.Next(e))
            for (const StoredSat& s : e.sats)
                for (uint32_t i = 0; i < s.valueCount; ++i)
                    out[{e.time.week, std::llround(e.time.secondsOfWeek * 1000), s.sat, e.Values(s)[i].code,
                         e.Values(s)[i].kind}] = e.Values(s)[i].value;
        return out;
    };
    const Values all = valuesOf(whole);
    ASSERT_FALSE(all.empty());
    // Every frame of its first two epochs.
    int frame = 0;
    for (size_t at = 0; at + 6 <= whole.size() && frame < 20;) {
        const size_t length = ((whole[at + 1] & 3u) << 8) | whole[at + 2];
        if (whole[at] != 0xD3 || at + 6 + length > whole.size()) {
            ++at;
            continue;
        }
        const std::vector<uint8_t> cut(whole.begin() + static_cast<long>(at), whole.end());
        size_t foreign = 0;
        for (const auto& [key, value] : valuesOf(cut)) {
            const auto it = all.find(key);
            foreign += it == all.end() || it->second != value ? 1 : 0;
        }
        EXPECT_EQ(foreign, 0u) << "cut at frame " << frame;
        ++frame;
        at += 6 + length;
    }
}
