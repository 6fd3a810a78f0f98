// Data without a date of their own converted under clocks pinned through them: they take the latest week in
// which none of their epochs lies after the moment of conversion. The test pins its own clock at every
// conversion (libfaketime, reading the time anew at each call); run without it, the test runs itself again
// under it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "HeldDecoders.h"
#include "RawData.h"
#include "Rtcm3Frames.h"
#include "TestTools.h"
#include "testsupport/Setup.h"

using namespace readraw;
using namespace rtcmframes;
using testtools::TempDir;

namespace {
constexpr int64_t kGpsEpochUnix = 315964800; // 1980-01-06 00:00:00 UTC
constexpr int64_t kLeap = 18;                // GPS - UTC in 2026
constexpr int32_t kWeekOfClocks = 2449;      // 2026-12-13 (Sunday) to 2026-12-19

// Epochs by week and millisecond of week.
using Epochs = std::set<std::pair<int32_t, int64_t>>;

Bytes Data(const std::string& name)
{
    const Bytes bytes = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// The real RTCM 3 recording of 2022-12-13 (GPS week 2240, first epoch Tuesday 01:09:22) without the messages
// that date it (MSM alone, or its GLONASS MSM alone: times of GLONASS day and time of day only), moved to
// start at `secondOfWeek`.
Bytes MsmOnlyAt(double secondOfWeek, bool glonassOnly = false)
{
    constexpr double kFirst = 2 * 86400 + 3600 + 9 * 60 + 22;
    std::vector<Frame> msm;
    for (const Frame& f : FramesOf(Data("rtcm3/20221213-010900.rtcm")))
        if (glonassOnly ? f.number == 1087 : f.number >= 1071 && f.number <= 1137)
            msm.push_back(f);
    return Moved(Join(msm), 2240, secondOfWeek - kFirst, 0, {});
}

Epochs Convert(const Bytes& bytes, const TempDir& dir)
{
    const std::string path = dir / "file.raw";
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    RawDataSet data;
    testtools::HoldDecoders();
    EXPECT_EQ(DecodeFile(path, DecodeSettings{}, data, nullptr), kResultOk);
    Epochs epochs;
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    while (r.Next(e))
        epochs.emplace(e.time.week, std::llround(e.time.secondsOfWeek * 1000));
    return epochs;
}

// The clock pinned at GPS second `gps` (UTC 18 s behind), frozen there.
void PinClock(int64_t gps)
{
    const time_t utc = gps + kGpsEpochUnix - kLeap;
    std::tm t{};
    gmtime_r(&utc, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    ASSERT_TRUE(testtools::PinClock(text)) << "the clock did not take " << text;
}

// The epochs dated after GPS second `clock`.
size_t AfterClock(const Epochs& epochs, int64_t clock)
{
    size_t n = 0;
    for (const auto& [week, ms] : epochs)
        n += week * kWeek + static_cast<double>(ms) / 1000 > static_cast<double>(clock) ? 1 : 0;
    return n;
}

// "YYYY-MM-DD" of GPS week `week`'s day holding `secondOfWeek`.
std::string DateOf(int32_t week, double secondOfWeek)
{
    const auto utc = static_cast<time_t>(week * kWeek + secondOfWeek) + kGpsEpochUnix - kLeap;
    std::tm t{};
    gmtime_r(&utc, &t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}
// Each epoch's millisecond of week: the times the data give, whatever week they are dated in.
std::set<int64_t> MillisecondsOf(const Bytes& bytes, const TempDir& dir)
{
    std::set<int64_t> ms;
    for (const auto& [week, m] : Convert(bytes, dir))
        ms.insert(m);
    EXPECT_FALSE(ms.empty());
    return ms;
}

constexpr double kTuesday = 2 * 86400.0;

// The 2022-12-13 recording moved to Tuesday 2026-12-15 01:09:22 without its 1013: dated by its ephemerides'
// week fields alone (the week sent).
Bytes DatedOnTuesday()
{
    std::vector<Frame> own;
    for (const Frame& f : FramesOf(Data("rtcm3/20221213-010900.rtcm")))
        if (f.number != 1013)
            own.push_back(f);
    const double weeks = (kWeekOfClocks - 2240) * kWeek;
    return Moved(Join(own), 2240, weeks, weeks, {});
}

// Each test in a process whose clock it pins (not under the sanitizers, whose run-time must come before
// faketime's preloaded library).
class WeeklessClock : public testing::Test {
protected:
    void SetUp() override
    {
#ifdef __SANITIZE_ADDRESS__
        // By design, not for want of setup: the sanitizers' run-time must be the first library a process
        // loads, so faketime's cannot be preloaded before it and the sanitizer build never pins the clock.
        // These cases are the plain build's; a run that requires the whole setup requires nothing here.
        GTEST_SKIP() << "the sanitizers' run-time must come before faketime's preloaded library";
#endif
        // Elsewhere the clock is pinned through faketime, which the setup installs: without it the case
        // is skipped, or fails where the run requires the setup.
        if (!testtools::ClockPinnable() && !testtools::FaketimeInstalled())
            KVL_SKIP_MISSING_SETUP() << "faketime is not installed (Debian package faketime)";
        ranElsewhere_ = testtools::RanUnderPinnableClock();
    }
    bool ranElsewhere_ = false;
};
} // namespace

// Recordings without a week (RTCM 3 MSM alone or its GLONASS MSM alone, RTCM 2, SuperStar II without an
// ephemeris), alone and as the parts of one file, converted under a clock pinned every few seconds from a
// second before the first epoch to a second after the last. Each part lies in the latest week in which none
// of its epochs lies after the clock: the week before the clock's until the clock has passed its last epoch,
// then the clock's. The first case is a minute's recording from Tuesday 08:42:17 GPS time; converted on that
// Tuesday at 08:42:18 UTC, it lies on the Tuesday before, 2026-12-08.
TEST_F(WeeklessClock, NoEpochLiesAfterTheMomentOfConversion)
{
    if (ranElsewhere_)
        return;
    TempDir dir;
    constexpr double kSaturday = 6 * 86400.0;
    const Bytes rtcm2 = Data("rtcm2/testglo.rtcm2"), ss2 = Data("ss2/superstar2.log");
    // RTCM 2 carries the time within the hour only: hour 0 of the week, Sunday 00:12:25 to 00:15:30. The
    // SuperStar II log: Saturday 05:51:10 to 05:51:16.
    const Bytes msmAfterRtcm2 = MsmOnlyAt(15 * 60 + 40),
                msmAfterSs2 = MsmOnlyAt(kSaturday + 5 * 3600 + 51 * 60 + 30);
    const struct Case {
        const char* name;
        std::vector<Bytes> parts;
        int64_t step; // s between clocks
    } cases[] = {
        {"RTCM 3 MSM alone", {MsmOnlyAt(kTuesday + 8 * 3600 + 42 * 60 + 17)}, 10},
        {"RTCM 3 GLONASS MSM alone", {MsmOnlyAt(kTuesday + 8 * 3600 + 42 * 60 + 17, true)}, 10},
        {"RTCM 2", {rtcm2}, 10},
        {"SuperStar II", {ss2}, 2},
        {"RTCM 2, then RTCM 3 MSM", {rtcm2, msmAfterRtcm2}, 10},
        {"RTCM 3 MSM, then RTCM 2", {msmAfterRtcm2, rtcm2}, 10},
        {"SuperStar II, then RTCM 3 MSM", {ss2, msmAfterSs2}, 10},
    };
    PinClock(static_cast<int64_t>(kWeekOfClocks * kWeek) + 3600);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each part's milliseconds of week (its own times: the week is what is dated) and its last second.
        std::vector<std::set<int64_t>> parts;
        double first = kWeek, last = 0;
        for (const Bytes& p : c.parts) {
            const std::set<int64_t> ms = MillisecondsOf(p, dir);
            ASSERT_FALSE(ms.empty());
            first = std::min(first, static_cast<double>(*ms.begin()) / 1000);
            last = std::max(last, static_cast<double>(*ms.rbegin()) / 1000);
            parts.push_back(ms);
        }
        Bytes file;
        for (const Bytes& p : c.parts)
            file.insert(file.end(), p.begin(), p.end());
        const auto base = static_cast<int64_t>(kWeekOfClocks * kWeek);
        std::vector<int64_t> clocks;
        for (auto t = static_cast<int64_t>(std::floor(first)) - 1; t < static_cast<int64_t>(last) + 1;
             t += c.step)
            clocks.push_back(base + t);
        clocks.push_back(base + static_cast<int64_t>(last) + 1);
        for (const int64_t clock : clocks) {
            PinClock(clock);
            SCOPED_TRACE("clock at " + std::to_string(clock - base) + " s of week " +
                         std::to_string(kWeekOfClocks));
            Epochs expected;
            std::string dates;
            for (const std::set<int64_t>& ms : parts) {
                // The latest week whose placing of the part's last epoch is not after the clock.
                const double lastOfPart = static_cast<double>(*ms.rbegin()) / 1000;
                const auto week =
                    static_cast<int32_t>(std::floor((static_cast<double>(clock) - lastOfPart) / kWeek));
                for (const int64_t m : ms)
                    expected.emplace(week, m);
                dates += " " + DateOf(week, static_cast<double>(*ms.begin()) / 1000);
            }
            SCOPED_TRACE("expected from" + dates);
            const Epochs got = Convert(file, dir);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(AfterClock(got, clock), 0u);
        }
    }
    // The issue's own moment: a Tuesday at 08:42:18 UTC, 08:42:36 GPS time.
    PinClock(static_cast<int64_t>(kWeekOfClocks * kWeek + kTuesday) + 8 * 3600 + 42 * 60 + 36);
    const Epochs tuesday = Convert(MsmOnlyAt(kTuesday + 8 * 3600 + 42 * 60 + 17), dir);
    ASSERT_FALSE(tuesday.empty());
    EXPECT_EQ(DateOf(tuesday.begin()->first, static_cast<double>(tuesday.begin()->second) / 1000),
              "2026-12-08");
}

// A recording without a date of its own appended to a dated one goes on next to it, in the week before where
// that would date it after the moment of conversion, not after the end of the day. The 2022-12-13 recording
// moved to Tuesday 2026-12-15 01:09:22 (its ephemerides' week fields the week sent; without 1013), then the
// same recording without its dating messages from that Tuesday's 12:00:00 on: converted that Tuesday at 11:00
// UTC, the appended one lies on 2026-12-08; at 12:03 UTC, after its last epoch, on 2026-12-15.
TEST_F(WeeklessClock, AnUndatedRecordingAppendedToADatedOneIsNeverAfterTheMomentOfConversion)
{
    if (ranElsewhere_)
        return;
    TempDir dir;
    const Bytes dated = DatedOnTuesday();
    const Bytes undated = MsmOnlyAt(kTuesday + 12 * 3600);
    PinClock(static_cast<int64_t>(kWeekOfClocks * kWeek + kTuesday) + 23 * 3600);
    const Epochs first = Convert(dated, dir);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(DateOf(first.begin()->first, static_cast<double>(first.begin()->second) / 1000), "2026-12-15");
    const std::set<int64_t> appended = MillisecondsOf(undated, dir);
    ASSERT_FALSE(appended.empty());
    for (const auto& [utc, date] :
         {std::pair{11 * 3600, "2026-12-08"}, std::pair{12 * 3600 + 180, "2026-12-15"}}) {
        const int64_t clock = static_cast<int64_t>(kWeekOfClocks * kWeek + kTuesday) + utc + kLeap;
        PinClock(clock);
        SCOPED_TRACE("converted at " + std::to_string(utc / 3600) + ":" + std::to_string(utc / 60 % 60) +
                     " UTC");
        const int32_t week = date == std::string("2026-12-08") ? kWeekOfClocks - 1 : kWeekOfClocks;
        Epochs expected = first;
        for (const int64_t ms : appended)
            expected.emplace(week, ms);
        const Epochs both = Convert(AsOneReceiver({dated, undated}), dir);
        EXPECT_EQ(both, expected);
        EXPECT_EQ(DateOf(week, static_cast<double>(*appended.begin()) / 1000), date);
        EXPECT_EQ(AfterClock(both, clock), 0u);
    }
}

// Two recordings without a date of their own, the second appended from four hours after the first's start
// (Tuesday 08:00:00 and 12:00:00 GPS time), converted that Tuesday at 12:00:30 UTC, when the second is under
// way: the first, whose epochs all lie before the moment, stays on that Tuesday, 2026-12-15, whatever week
// the second one takes.
TEST_F(WeeklessClock, ARecordingAppendedUnderWayMovesNoneBeforeIt)
{
    if (ranElsewhere_)
        return;
    TempDir dir;
    const Bytes first = MsmOnlyAt(kTuesday + 8 * 3600), second = MsmOnlyAt(kTuesday + 12 * 3600);
    PinClock(static_cast<int64_t>(kWeekOfClocks * kWeek + kTuesday) + 23 * 3600);
    const std::set<int64_t> own = MillisecondsOf(first, dir);
    ASSERT_FALSE(own.empty());
    PinClock(static_cast<int64_t>(kWeekOfClocks * kWeek + kTuesday) + 12 * 3600 + 30 + kLeap);
    std::set<int64_t> onTuesday;
    for (const auto& [week, ms] : Convert(AsOneReceiver({first, second}), dir))
        if (own.count(ms) != 0 && DateOf(week, static_cast<double>(ms) / 1000) == "2026-12-15")
            onTuesday.insert(ms);
    EXPECT_EQ(onTuesday, own);
}

// A recording without a date of its own appended (from Tuesday 12:00:00 GPS time) after a dated one (the
// 2022-12-13 recording moved to Tuesday 2026-12-15 01:09:22, without 1013) or after another without a date
// (from Tuesday 08:00:00), converted under a clock pinned every 10 s from a second before its first epoch to
// a second after its last: its last epoch decides, so it lies on the Tuesday before, 2026-12-08, until the
// clock has passed its last epoch; the recording before stays where it is alone. So does one with an outage
// of two minutes inside it (its epochs from 12:03:00 on too), which its time leaping ahead does not split,
// and one of GLONASS MSM alone (times of the GLONASS day), with and without the outage.
TEST_F(WeeklessClock, AnAppendedRecordingUnderWayTakesTheWeekOfItsLastEpoch)
{
    if (ranElsewhere_)
        return;
    TempDir dir;
    const Bytes dated = DatedOnTuesday(), undated = MsmOnlyAt(kTuesday + 8 * 3600);
    const Bytes whole = MsmOnlyAt(kTuesday + 12 * 3600), resumed = MsmOnlyAt(kTuesday + 12 * 3600 + 180);
    Bytes withOutage = whole;
    withOutage.insert(withOutage.end(), resumed.begin(), resumed.end());
    const Bytes glonass = MsmOnlyAt(kTuesday + 12 * 3600, true);
    Bytes glonassOutage = glonass;
    const Bytes glonassResumed = MsmOnlyAt(kTuesday + 12 * 3600 + 180, true);
    glonassOutage.insert(glonassOutage.end(), glonassResumed.begin(), glonassResumed.end());
    const auto base = static_cast<int64_t>(kWeekOfClocks * kWeek);
    const struct Case {
        const char* name;
        Bytes before, appended;
    } cases[] = {
        {"after a dated recording", dated, whole},
        {"after a recording without a date", undated, whole},
        {"with an outage, after a dated recording", dated, withOutage},
        {"with an outage, after a recording without a date", undated, withOutage},
        {"GLONASS alone, after a dated recording", dated, glonass},
        {"GLONASS alone, after a recording without a date", undated, glonass},
        {"GLONASS alone with an outage, after a dated recording", dated, glonassOutage},
        {"GLONASS alone with an outage, after a recording without a date", undated, glonassOutage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each alone, converted that Tuesday at 23:00 UTC, after both.
        PinClock(base + static_cast<int64_t>(kTuesday) + 23 * 3600);
        const Epochs before = Convert(c.before, dir);
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(DateOf(before.begin()->first, static_cast<double>(before.begin()->second) / 1000),
                  "2026-12-15");
        const std::set<int64_t> ms = MillisecondsOf(c.appended, dir);
        ASSERT_FALSE(ms.empty());
        const double first = static_cast<double>(*ms.begin()) / 1000,
                     last = static_cast<double>(*ms.rbegin()) / 1000;
        std::vector<int64_t> clocks;
        for (auto t = static_cast<int64_t>(std::floor(first)) - 1; t < static_cast<int64_t>(last) + 1;
             t += 10)
            clocks.push_back(base + t);
        clocks.push_back(base + static_cast<int64_t>(last) + 1);
        for (const int64_t clock : clocks) {
            PinClock(clock);
            // The latest week whose placing of the appended recording's last epoch is not after the clock.
            const auto week = static_cast<int32_t>(std::floor((static_cast<double>(clock) - last) / kWeek));
            SCOPED_TRACE("clock at " + std::to_string(clock - base) + " s of week " +
                         std::to_string(kWeekOfClocks) + ", expected from " + DateOf(week, first));
            Epochs expected = before;
            for (const int64_t m : ms)
                expected.emplace(week, m);
            const Epochs got = Convert(AsOneReceiver({c.before, c.appended}), dir);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(AfterClock(got, clock), 0u);
        }
    }
}

// A recording without a date of its own (Tuesday 08:00:00 GPS time) with a recording dated by its own data
// after the moment of conversion appended (the 2022-12-13 recording moved to Tuesday 2026-12-15 01:09:22):
// the appended one's epochs after the moment are its own date's and move nothing before them, the first
// lies where it does alone. Converted on a Tuesday at 12:00 UTC (2026-12-08, and GPS week 2's, 1980-01-22,
// the appended one's epochs more weeks after the moment than the clock's week counts), the first lies on
// that Tuesday; on the Sunday of GPS week 2 at 01:00 UTC, the Tuesday before, 1980-01-15; on the Sunday of
// week 1 and at 1970-01-01 (a board without a clock), no week before it being dated, on its Tuesday,
// 1980-01-15, the one week it may lie in. So does the recording without a date appended behind the dated one.
TEST_F(WeeklessClock, ARecordingDatedAfterTheMomentAppendedMovesNoneBeforeIt)
{
    if (ranElsewhere_)
        return;
    TempDir dir;
    const Bytes undated = MsmOnlyAt(kTuesday + 8 * 3600), dated = DatedOnTuesday();
    const struct {
        int32_t week;
        double utc; // seconds of week, UTC
        const char* date;
    } clocks[] = {{kWeekOfClocks - 1, kTuesday + 12 * 3600, "2026-12-08"},
                  {2, kTuesday + 12 * 3600, "1980-01-22"},
                  {2, 3600, "1980-01-15"},
                  {1, 3600, "1980-01-15"},
                  {0, -static_cast<double>(kGpsEpochUnix) - kLeap + 3600, "1980-01-15"}};
    for (const auto& c : clocks) {
        SCOPED_TRACE("converted in GPS week " + std::to_string(c.week) + " at " + std::to_string(c.utc) +
                     " s UTC");
        PinClock(static_cast<int64_t>(c.week * kWeek + c.utc) + kLeap);
        const Epochs first = Convert(undated, dir), second = Convert(dated, dir);
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(DateOf(first.begin()->first, static_cast<double>(first.begin()->second) / 1000), c.date);
        ASSERT_FALSE(second.empty());
        ASSERT_EQ(DateOf(second.begin()->first, static_cast<double>(second.begin()->second) / 1000),
                  "2026-12-15");
        Epochs expected = first;
        expected.insert(second.begin(), second.end());
        for (const bool behind : {false, true}) {
            const Epochs both = Convert(AsOneReceiver(behind ? std::vector{dated, undated}
                                                             : std::vector{undated, dated}),
                                        dir);
            EXPECT_EQ(both.size(), expected.size()) << (behind ? "behind" : "in front");
            EXPECT_TRUE(both == expected) << (behind ? "behind" : "in front") << ": the undated recording's first "
                                          << "epoch in week " << (both.empty() ? 0 : both.begin()->first);
        }
    }
}

namespace {
// Epochs, and records by satellite, week and second of toc, with how many records were written.
struct EpochsAndRecords {
    Epochs epochs;
    std::set<std::tuple<int32_t, int32_t, int64_t>> records;
    size_t written = 0;
};

EpochsAndRecords ConvertAll(const Bytes& bytes, const TempDir& dir)
{
    const std::string path = dir / "dated.rtcm3";
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    RawDataSet data;
    testtools::HoldDecoders();
    EXPECT_EQ(DecodeFile(path, DecodeSettings{}, data, nullptr), kResultOk);
    EpochsAndRecords out;
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    while (r.Next(e))
        out.epochs.emplace(e.time.week, std::llround(e.time.secondsOfWeek * 1000));
    for (const GnssEph& eph : data.ephemerides)
        out.records.emplace(eph.sat, eph.toc.week, std::llround(eph.toc.secondsOfWeek));
    out.written = data.ephemerides.size();
    return out;
}
} // namespace

// A recording that carries its own date converts the same whatever the clock says, one set before the data
// among them (a machine whose clock was never set): the 2022-12-13 recording moved to Tuesday 2018-07-10
// (GPS week 2009), with a 1013 every 10 s, and without one (dated by its ephemerides' week fields), converted
// under a clock in 2026, in 2017, in 2000 and at 1970-01-01: every epoch and record at its date, each record
// once. So does a block of another recording's ephemerides behind it, 17 days later (GPS week 2012, GPS,
// Galileo and BDS records: its 10-bit GPS weeks lie where its whole Galileo and BDS weeks put them, as alone).
TEST_F(WeeklessClock, ARecordingWithItsOwnDateIsDatedAlikeUnderAClockBeforeIt)
{
    if (ranElsewhere_)
        return;
    TempDir dir;
    constexpr int32_t kWeek2018 = 2009;
    const double weeks = (kWeek2018 - 2240) * kWeek;
    const Bytes moved = Moved(Data("rtcm3/20221213-010900.rtcm"), 2240, weeks, weeks, {});
    const double later = weeks + 17 * kDay;
    std::vector<Frame> records;
    for (const Frame& f : FramesOf(Moved(Data("rtcm3/20221213-010900.rtcm"), 2240, later, later, {})))
        if (Dating(f.number))
            records.push_back(f);
    Bytes withBlock = moved;
    const Bytes block = Join(records);
    withBlock.insert(withBlock.end(), block.begin(), block.end());
    const struct {
        const char* name;
        Bytes bytes;
        int32_t blockWeek; // of the block behind it, 0: none
    } recordings[] = {{"with 1013", With1013(moved, kWeek2018, 10, 18, Place1013::Among), 0},
                      {"by its week fields", moved, 0},
                      {"by its week fields, a block of ephemerides 17 days later behind", withBlock, 2012}};
    // GPS seconds of 2026-12-13 00:00, 2017-06-01 00:00, 2000-01-01 00:00 and 1970-01-01 00:00 UTC.
    const int64_t kClocks[] = {static_cast<int64_t>(kWeekOfClocks * kWeek) + kLeap, 1180310418, 630720018,
                               kLeap - kGpsEpochUnix};
    for (const auto& r : recordings) {
        SCOPED_TRACE(r.name);
        PinClock(kClocks[0]);
        const EpochsAndRecords expected = ConvertAll(r.bytes, dir);
        ASSERT_FALSE(expected.epochs.empty());
        ASSERT_FALSE(expected.records.empty());
        EXPECT_EQ(expected.epochs.begin()->first, kWeek2018);
        size_t ofBlock = 0;
        for (const auto& [sat, week, toc] : expected.records) {
            const bool inBlock = r.blockWeek > 0 && std::abs(week - r.blockWeek) <= 1;
            ofBlock += inBlock ? 1 : 0;
            EXPECT_TRUE(inBlock || std::abs(week - kWeek2018) <= 1) << "satellite " << sat << " week " << week;
        }
        EXPECT_EQ(ofBlock > 0, r.blockWeek > 0);
        for (const int64_t clock : kClocks) {
            PinClock(clock);
            SCOPED_TRACE("clock at GPS second " + std::to_string(clock));
            const EpochsAndRecords got = ConvertAll(r.bytes, dir);
            EXPECT_EQ(got.epochs, expected.epochs);
            EXPECT_EQ(got.records, expected.records);
            EXPECT_EQ(got.written, got.records.size()) << "a record written twice";
        }
    }
}
