// The dates of recordings and parts of files built from the real recordings at test time: each dated by its
// own data first, and only one without a date of its own by the dated data nearest to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "HeldDecoders.h"
#include "RawData.h"
#include "Rtcm3Frames.h"
#include "TestTools.h"
#include "rtcm/Crc24q.h"
#include "testsupport/Rinex.h"
#include "testsupport/Setup.h"

using namespace readraw;
using testtools::TempDir;

namespace {
using Bytes = std::vector<uint8_t>;
// Epochs by week and millisecond of week, each with its satellites.
using Epochs = std::map<std::pair<int32_t, int64_t>, std::set<int32_t>>;

Bytes Recording(const std::string& name)
{
    const Bytes bytes = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Each RTCM 3 frame of a recording: f(offset, size, message number).
template <typename F> void EachFrame(const Bytes& in, F f)
{
    for (size_t i = 0; i + 6 <= in.size();) {
        const size_t length = ((in[i + 1] & 3u) << 8) | in[i + 2];
        if (in[i] != 0xD3 || i + 6 + length > in.size() || length < 2) {
            ++i;
            continue;
        }
        f(i, 6 + length, (in[i + 3] << 4) | (in[i + 4] >> 4));
        i += 6 + length;
    }
}

// The RTCM 3 recording (its first `frames` frames) without its messages that date it (1013, ephemerides): a
// recording without a week.
Bytes Undated(const std::string& name, size_t frames = SIZE_MAX)
{
    const Bytes in = Recording(name);
    Bytes out;
    size_t count = 0;
    EachFrame(in, [&](size_t at, size_t size, int number) {
        if (count++ < frames && !rtcmframes::Dating(number))
            out.insert(out.end(), in.begin() + static_cast<long>(at),
                       in.begin() + static_cast<long>(at + size));
    });
    return out;
}

// The RTCM 3 recording from its first message of this number on.
Bytes From(const std::string& name, int number)
{
    const Bytes in = Recording(name);
    size_t from = in.size();
    EachFrame(in, [&](size_t at, size_t, int n) {
        if (n == number)
            from = std::min(from, at);
    });
    return Bytes(in.begin() + static_cast<long>(from), in.end());
}

// The frames of an RTCM 3 recording for which keep(index, message number) holds.
template <typename F> Bytes Frames(const Bytes& in, F keep)
{
    Bytes out;
    size_t index = 0;
    EachFrame(in, [&](size_t at, size_t size, int number) {
        if (keep(index++, number))
            out.insert(out.end(), in.begin() + static_cast<long>(at),
                       in.begin() + static_cast<long>(at + size));
    });
    return out;
}

// Each RT17 packet of a recording: f(offset, size).
template <typename F> void EachRt17Packet(const Bytes& in, F f)
{
    for (size_t i = 0; i + 6 <= in.size();) {
        const size_t size = 6 + in[i + 3];
        if (in[i] != 0x02 || i + size > in.size() || in[i + size - 1] != 0x03) {
            ++i;
            continue;
        }
        f(i, size);
        i += size;
    }
}

// The RT17 recording as it would be a week earlier: the week fields of its GPS ephemerides (RETSVDATA, the
// only fields of the recording that carry a week) one less, the packets' checksums recomputed.
Bytes WeekEarlier(const std::string& name)
{
    Bytes out = Recording(name);
    EachRt17Packet(out, [&](size_t at, size_t size) {
        if (out[at + 2] != 0x55 || out[at + 4] != 1)
            return;
        const int week = ((out[at + 6] << 8) | out[at + 7]) - 1;
        out[at + 6] = static_cast<uint8_t>(week >> 8);
        out[at + 7] = static_cast<uint8_t>(week);
        uint8_t sum = 0;
        for (size_t k = at + 1; k < at + size - 2; ++k)
            sum = static_cast<uint8_t>(sum + out[k]);
        out[at + size - 2] = sum;
    });
    return out;
}

// The RT17 recording without its packets from the first-th to before the last-th.
Bytes Rt17Without(const std::string& name, size_t first, size_t last)
{
    const Bytes in = Recording(name);
    Bytes out;
    size_t count = 0;
    EachRt17Packet(in, [&](size_t at, size_t size) {
        if (count < first || count >= last)
            out.insert(out.end(), in.begin() + static_cast<long>(at),
                       in.begin() + static_cast<long>(at + size));
        ++count;
    });
    return out;
}

Bytes Joined(const std::vector<Bytes>& pieces)
{
    return rtcmframes::AsOneReceiver(pieces);
}

struct Converted {
    Epochs epochs;
    std::set<std::tuple<int32_t, int32_t, int64_t>> ephemerides; // satellite, week and ms of toc
    size_t Pairs() const
    {
        size_t n = 0;
        for (const auto& [time, sats] : epochs)
            n += sats.size();
        return n;
    }
};

Converted Convert(const Bytes& bytes, const TempDir& dir)
{
    const std::string path = dir / "file.raw";
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    RawDataSet data;
    Converted c;
    testtools::HoldDecoders();
    EXPECT_EQ(DecodeFile(path, DecodeSettings{}, data, nullptr), kResultOk);
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    while (r.Next(e))
        for (const StoredSat& s : e.sats)
            c.epochs[{e.time.week, std::llround(e.time.secondsOfWeek * 1000)}].insert(s.sat);
    for (const GnssEph& e : data.ephemerides)
        c.ephemerides.emplace(e.sat, e.toc.week, std::llround(e.toc.secondsOfWeek * 1000));
    return c;
}

// The epochs of `part` that `whole` lacks or holds with other satellites.
size_t Missing(const Epochs& part, const Epochs& whole)
{
    size_t n = 0;
    for (const auto& [time, sats] : part) {
        const auto it = whole.find(time);
        n += it == whole.end() || it->second != sats ? 1 : 0;
    }
    return n;
}

int32_t WeekOf(const Epochs& e)
{
    return e.empty() ? 0 : e.begin()->first.first;
}

// Two recordings one after the other convert as each does alone: the same epochs and ephemerides, dated
// as alone.
void ExpectOwnDates(const Bytes& first, const Bytes& second, const TempDir& dir)
{
    const Converted a = Convert(first, dir), b = Convert(second, dir);
    const Converted both = Convert(Joined({first, second}), dir);
    EXPECT_EQ(Missing(a.epochs, both.epochs), 0u);
    EXPECT_EQ(Missing(b.epochs, both.epochs), 0u);
    EXPECT_EQ(both.Pairs(), a.Pairs() + b.Pairs());
    std::set<std::tuple<int32_t, int32_t, int64_t>> alone = a.ephemerides;
    alone.insert(b.ephemerides.begin(), b.ephemerides.end());
    EXPECT_EQ(both.ephemerides, alone);
}
} // namespace

// A recording appended to one of another day whose time of week lies ahead of it is a new recording, told
// by its own ephemerides (and GLONASS days): each keeps the date it has alone, not the first one's week.
// 2022-12-13 then 2019-05-29 (Wednesday after Tuesday); 2016-04-06 then 2009-12-18 (Friday after Wednesday);
// 2009-12-18 23:10:05 then 2025-04-11 23:14:26 (4 min 21 s on, on Friday, its ephemerides after eight
// epochs).
TEST(RecordingDates, ARecordingOfAnotherDayAheadInTheWeekKeepsItsOwnDate)
{
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"rtcm3/20221213-010900.rtcm", "rtcm3/20190529hiroshima.rtcm"},
        {"rtcm3/rtcm3.2.log", "rtcm3/testglo.rtcm3"},
        {"rtcm3/testglo.rtcm3", "rtcm3/ublox-zed-f9r.log"},
    };
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::string(first) + " + " + second);
        ExpectOwnDates(Recording(first), Recording(second), dir);
    }
}

// A recording's week is told by its own records, read ahead: the ephemerides an appended recording sends
// before its first observation are that one's. rtcm3.2.log (week 1891, 24 s long) followed by testglo.rtcm3
// (week 1562, its GPS ephemerides first) is of week 1891 whatever lowest week resolves the 10-bit week fields
// (that of a decoder in December 2026, in 2030, in 2037): the day of conversion does not date it.
TEST(RecordingDates, TheEphemeridesOfAnAppendedRecordingDoNotDateTheOneBefore)
{
    TempDir dir;
    const std::string path = dir / "both.rtcm3";
    ASSERT_TRUE(testtools::WriteBytes(
        path, Joined({Recording("rtcm3/rtcm3.2.log"), Recording("rtcm3/testglo.rtcm3")})));
    for (const int32_t lowerBound : {2448 - 1023, 2619 - 1023, 2995 - 1023})
        EXPECT_EQ(RecordingWeek(path, lowerBound), 1891) << "10-bit weeks from week " << lowerBound << " on";
}

// A recording that starts with ephemerides, appended to one of another day, is dated by them and dates them
// by its own first observation, not by the last one of the recording before: 2009-12-18 then, from its
// first 1020, 2022-12-13 (GLONASS ephemerides without their four-year interval, whose day comes from the
// time they were sent); then, from its first 1019, 2025-04-11 (all its ephemerides come before its first
// observation, 4 min 30 s after the other's last, on Friday too).
TEST(RecordingDates, EphemeridesBeforeAnAppendedRecordingsFirstObservationAreItsOwn)
{
    TempDir dir;
    const std::pair<const char*, int> cases[] = {{"rtcm3/20221213-010900.rtcm", 1020},
                                                 {"rtcm3/ublox-zed-f9r.log", 1019}};
    for (const auto& [name, number] : cases) {
        SCOPED_TRACE(std::string(name) + " from its first " + std::to_string(number));
        ExpectOwnDates(Recording("rtcm3/testglo.rtcm3"), From(name, number), dir);
    }
}

// The navigation pages of a u-blox recording appended to another are dated by its own measurements' week, not
// the first recording's: 2024-08-13 then 2023-09-19 (its pages come before its first measurements), and the
// other way round.
TEST(RecordingDates, UbloxPagesOfAnAppendedRecordingKeepTheirOwnDates)
{
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"ubx/pygpsdata-RXMRAWX.log", "ubx/20230919-114418.ubx"},
        {"ubx/20230919-114418.ubx", "ubx/pygpsdata-RXMRAWX.log"},
    };
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::string(first) + " + " + second);
        const Converted a = Convert(Recording(first), dir), b = Convert(Recording(second), dir);
        const Converted both = Convert(Joined({Recording(first), Recording(second)}), dir);
        ASSERT_FALSE(a.ephemerides.empty() && b.ephemerides.empty());
        EXPECT_EQ(Missing(a.epochs, both.epochs) + Missing(b.epochs, both.epochs), 0u);
        std::set<std::tuple<int32_t, int32_t, int64_t>> alone = a.ephemerides;
        alone.insert(b.ephemerides.begin(), b.ephemerides.end());
        EXPECT_EQ(both.ephemerides, alone);
    }
}

// A recording without a week of its own (its dating messages taken out), after a u-blox log of 2008, takes
// that log's week; the RTCM 3 recording of 2016 that follows it, dated by its own data, keeps its own date,
// its observations with its ephemerides.
TEST(RecordingDates, ADatedRecordingAfterOneWithoutAWeekKeepsItsOwnDate)
{
    TempDir dir;
    const Bytes ubx = Recording("ubx/ubx_20080526.ubx"), undated = Undated("rtcm3/testglo.rtcm3"),
                dated = Recording("rtcm3/rtcm3.2.log");
    const Converted log = Convert(ubx, dir), alone = Convert(dated, dir);
    const Converted all = Convert(Joined({ubx, undated, dated}), dir);
    EXPECT_EQ(Missing(alone.epochs, all.epochs), 0u);
    for (const auto& e : alone.ephemerides)
        EXPECT_EQ(all.ephemerides.count(e), 1u) << "sat " << std::get<0>(e) << " week " << std::get<1>(e);
    const Converted weekless = Convert(undated, dir);
    EXPECT_EQ(all.Pairs(), log.Pairs() + weekless.Pairs() + alone.Pairs());
    // The recording without a week lies within a week of the log's.
    size_t near = 0;
    for (const auto& [time, sats] : all.epochs)
        near += std::abs(time.first - WeekOf(log.epochs)) <= 1 && log.epochs.count(time) == 0 ? 1 : 0;
    EXPECT_EQ(near, weekless.epochs.size());
}

// A part without a week of its own takes the week of the dated data nearest to it in the file: the RTCM 3
// recording of 2009-12-18 23:07 (its dating messages taken out) lies right before the receiver log of the
// same minutes, and after a u-blox log of 2008 and 100,000 bytes of nothing. It lands on its own date.
TEST(RecordingDates, APartWithoutAWeekTakesTheWeekOfTheDataNearestToIt)
{
    TempDir dir;
    const Bytes ubx = Recording("ubx/ubx_20080526.ubx"), undated = Undated("rtcm3/testglo.rtcm3"),
                novatel = Recording("novatel/oemv_200911218.gps");
    const Converted own = Convert(Recording("rtcm3/testglo.rtcm3"), dir);
    const Converted all = Convert(Joined({ubx, Bytes(100000, 0), undated, novatel}), dir);
    ASSERT_EQ(WeekOf(own.epochs), 1562);
    size_t found = 0;
    for (const auto& [time, sats] : own.epochs)
        found += all.epochs.count(time);
    EXPECT_EQ(found, own.epochs.size());
}

// An RT17 recording appended to one of the week before (a copy of a recording of the same day dated a week
// earlier; the first one's last epoch lies 75 s, and 60 s, before the second's first) is dated by its own
// ephemerides from its first epoch: the two epochs before its first ephemeris are not of the week before.
TEST(RecordingDates, AnRt17RecordingAfterOneOfTheWeekBeforeKeepsItsOwnDate)
{
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"rt17/rt17c_20140706.rt17", "rt17/rt17ce_20140706.rt17"},
        {"rt17/rt17ce_20140706.rt17", "rt17/rt17e_20140706.rt17"},
    };
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::string(first) + " a week earlier + " + second);
        const Bytes before = WeekEarlier(first);
        ASSERT_EQ(WeekOf(Convert(before, dir).epochs) + 1, WeekOf(Convert(Recording(second), dir).epochs));
        ExpectOwnDates(before, Recording(second), dir);
    }
    // An outage of one recording is no other recording: its epochs after five minutes without any keep their
    // week, dated by the ephemeris after them and, where none comes (its last two taken out with the rest
    // of its tail), by those before.
    const Converted whole = Convert(Recording("rt17/rt17c_20140706.rt17"), dir);
    for (const auto& [first, last] : {std::pair<size_t, size_t>{100, 140}, {100, 271}}) {
        const Converted cut = Convert(Rt17Without("rt17/rt17c_20140706.rt17", first, last), dir);
        ASSERT_FALSE(cut.epochs.empty());
        EXPECT_EQ(Missing(cut.epochs, whole.epochs), 0u) << "packets " << first << " to " << last << " cut";
    }
}

// A recording without a week of its own appended to one of another leap-second era takes that one's week, and
// with it other leap seconds than its receiver's: its GLONASS and BDS messages of each epoch stay in the
// epoch of its GPS-time messages (their offset is the stream's own, not the one learnt in the recording
// before). 2022-12-13 (leap seconds 18, BDS on its own time scale, an epoch that begins with its GLONASS
// message) after 2009-12-18 (15) and after 2012-10-14 (16, BDS stamped in GPS time): its epochs on the same
// seconds of week as alone, with the same satellites.
TEST(RecordingDates, AWeeklessRecordingOfAnotherLeapSecondEraKeepsItsEpochsWhole)
{
    TempDir dir;
    const Bytes part = Undated("rtcm3/20221213-010900.rtcm", 400);
    const Converted alone = Convert(part, dir);
    ASSERT_FALSE(alone.epochs.empty());
    // Epochs by millisecond of week: alone the recording lies in this week.
    Epochs expected;
    for (const auto& [time, sats] : alone.epochs)
        expected[{0, time.second}] = sats;
    for (const char* before : {"rtcm3/testglo.rtcm3", "rtcm3/GMSD7_20121014.rtcm3"}) {
        SCOPED_TRACE(before);
        const Converted first = Convert(Recording(before), dir);
        const Converted both = Convert(Joined({Recording(before), part}), dir);
        EXPECT_EQ(Missing(first.epochs, both.epochs), 0u);
        Epochs appended;
        for (const auto& [time, sats] : both.epochs)
            if (first.epochs.count(time) == 0)
                appended[{0, time.second}] = sats;
        EXPECT_EQ(Missing(expected, appended), 0u);
        EXPECT_EQ(appended.size(), expected.size());
    }
}

// Data that carry no week are dated in the week of the moment of conversion, but never after that moment: a
// SuperStar II log of a Saturday and an RTCM 3 recording of a Friday (its dating messages taken out),
// converted on a Sunday, lie in the week before; so does the 2022-12-13 recording (without its dating
// messages) moved to start on a Tuesday at 19:35:51, converted on a Tuesday at 18:30, and moved to start a
// minute after the moment of conversion; moved to start a minute before it, it lies in the current week.
// GLONASS ephemerides alone whose messages give their day in a four-year interval but not the interval (those
// of 14 October 2012) lie on the latest such day not after the day of conversion: converted on 13 December
// 2026, on 14 October 2024, not 2028. The clock is pinned to that Sunday, and to a minute before and after
// that Tuesday's 19:35:51, in tests of their own.
TEST(RecordingDates, DataWithoutAWeekAreNeverDatedAfterTheMomentOfConversion)
{
    TempDir dir;
    constexpr double kWeek = 604800;
    const auto now = static_cast<double>(std::time(nullptr) - 315964800 + 18); // GPS seconds
    for (const Bytes& bytes : {Recording("ss2/superstar2.log"), Undated("rtcm3/testglo.rtcm3")}) {
        const Converted c = Convert(bytes, dir);
        ASSERT_FALSE(c.epochs.empty());
        const auto& [week, ms] = c.epochs.begin()->first;
        const double at = week * kWeek + static_cast<double>(ms) / 1000;
        EXPECT_LE(at, now);
        EXPECT_GT(at, now - kWeek);
    }
    // The recording's first epoch: Tuesday 01:09:22 of GPS week 2240. Each first epoch's second of week goes
    // on the latest such second up to now.
    constexpr double kFirst = 2 * 86400 + 3600 + 9 * 60 + 22;
    const double nowOfWeek = std::fmod(now, kWeek);
    for (const auto& [name, secondOfWeek] :
         {std::pair{"Tuesday 19:35:51", 2 * 86400.0 + 19 * 3600 + 35 * 60 + 51},
          std::pair{"a minute after now", std::fmod(nowOfWeek + 60, kWeek)},
          std::pair{"a minute before now", std::fmod(nowOfWeek - 60 + kWeek, kWeek)}}) {
        SCOPED_TRACE(name);
        const Converted c = Convert(
            rtcmframes::Moved(Undated("rtcm3/20221213-010900.rtcm"), 2240, secondOfWeek - kFirst, 0, {}),
            dir);
        ASSERT_FALSE(c.epochs.empty());
        const double expected = now - std::fmod(nowOfWeek - secondOfWeek + kWeek, kWeek);
        const auto& [week, ms] = c.epochs.begin()->first;
        EXPECT_EQ(week, static_cast<int32_t>(std::floor(expected / kWeek)));
        EXPECT_EQ(ms, std::llround(secondOfWeek * 1000));
    }
    const int64_t endOfToday = (std::time(nullptr) / 86400 + 1) * 86400 - 315964800 + 18;
    const Bytes in = Recording("rtcm3/GMSD7_20121014.rtcm3");
    Bytes glonass;
    EachFrame(in, [&](size_t at, size_t size, int number) {
        if (number == 1020)
            glonass.insert(glonass.end(), in.begin() + static_cast<long>(at),
                           in.begin() + static_cast<long>(at + size));
    });
    const Converted c = Convert(glonass, dir);
    ASSERT_FALSE(c.ephemerides.empty());
    for (const auto& [sat, week, ms] : c.ephemerides) {
        const double at = week * 604800.0 + ms / 1000.0;
        EXPECT_LE(at, static_cast<double>(endOfToday)) << "satellite " << sat;
        EXPECT_GT(at, static_cast<double>(endOfToday) - 1461 * 86400.0) << "satellite " << sat;
    }
}

// A part of ephemerides alone (those of 2019-01-20, GPS, Galileo and BDS) among recordings of another year
// (2025-04-11, cut in two): between them, after one and before one without a week of its own, each of its
// ephemerides is dated as alone (its Galileo and BDS weeks are whole, and place its 10-bit GPS weeks), never
// after today, and the recordings' own ephemerides keep their dates.
TEST(RecordingDates, APartOfEphemeridesAloneKeepsItsOwnDates)
{
    TempDir dir;
    const Bytes part = Frames(Recording("rtcm3/20190120_1956_rover.023"),
                              [](size_t, int n) { return n == 1019 || n == 1042 || n == 1046; });
    const Bytes day = Recording("rtcm3/ublox-zed-f9r.log");
    size_t frames = 0;
    EachFrame(day, [&](size_t, size_t, int) { ++frames; });
    const Bytes early = Frames(day, [&](size_t i, int) { return i < frames / 2; });
    const Bytes late = Frames(day, [&](size_t i, int) { return i >= frames / 2; });
    const Bytes weekless = Frames(day, [](size_t, int n) { return !rtcmframes::Dating(n); });
    const Converted alone = Convert(part, dir), whole = Convert(day, dir), first = Convert(early, dir);
    ASSERT_FALSE(alone.ephemerides.empty());
    const int64_t endOfToday = (std::time(nullptr) / 86400 + 1) * 86400 - 315964800 + 18;
    const auto with = [&](std::set<std::tuple<int32_t, int32_t, int64_t>> e) {
        e.insert(alone.ephemerides.begin(), alone.ephemerides.end());
        return e;
    };
    const std::tuple<const char*, std::vector<Bytes>, std::set<std::tuple<int32_t, int32_t, int64_t>>>
        cases[] = {
            {"between", {early, part, late}, with(whole.ephemerides)},
            {"after", {early, part}, with(first.ephemerides)},
            {"before one without a week", {part, weekless}, alone.ephemerides},
        };
    for (const auto& [name, pieces, expected] : cases) {
        SCOPED_TRACE(name);
        const Converted all = Convert(Joined(pieces), dir);
        EXPECT_EQ(all.ephemerides, expected);
        for (const auto& [sat, week, ms] : all.ephemerides)
            EXPECT_LE(week * 604800.0 + ms / 1000.0, static_cast<double>(endOfToday)) << "satellite " << sat;
    }
}

// Records a recording sends after its last observation date it: its ephemerides and 1013 moved behind its
// last observation date it as they do where they came (not the day of conversion). And a 1013 an appended
// recording sends before its first observation dates that recording, not the one before: 2024-03-13 (its
// ephemerides taken out, its 1013 first) after 2009-12-18.
TEST(RecordingDates, RecordsOutsideTheObservationsDateTheirOwnRecording)
{
    TempDir dir;
    for (const char* name : {"rtcm3/testglo.rtcm3", "rtcm3/pygpsdata-NTRIP-USCL00CHL0.log"}) {
        SCOPED_TRACE(name);
        const Bytes in = Recording(name);
        const Converted alone = Convert(in, dir);
        const Converted moved =
            Convert(Joined({Frames(in, [](size_t, int n) { return !rtcmframes::Dating(n); }),
                            Frames(in, [](size_t, int n) { return rtcmframes::Dating(n); })}),
                    dir);
        ASSERT_FALSE(alone.epochs.empty());
        EXPECT_EQ(moved.epochs, alone.epochs);
    }
    const Bytes in = Recording("rtcm3/pygpsdata-NTRIP-USCL00CHL0.log");
    const Bytes second = Joined({Frames(in, [](size_t, int n) { return n == 1013; }),
                                 Frames(in, [](size_t, int n) { return !rtcmframes::Dating(n); })});
    ASSERT_GT(WeekOf(Convert(second, dir).epochs), 2300);
    ExpectOwnDates(Recording("rtcm3/testglo.rtcm3"), second, dir);
}

namespace {
// A GREIS message's checksum: its bytes before the checksum, each rotated in.
uint8_t GreisChecksum(const uint8_t* message, size_t size)
{
    auto rotate = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 6)); };
    uint8_t cs = 0;
    for (size_t k = 0; k + 1 < size; ++k)
        cs = static_cast<uint8_t>(rotate(cs) ^ message[k]);
    return rotate(cs);
}

// Each GREIS message of a log (text ones among them): f(offset, size with its header and checksum, id).
template <typename F> void EachGreisMessage(const Bytes& in, F f)
{
    for (size_t i = 0; i + 5 <= in.size();) {
        const std::string length(in.begin() + static_cast<long>(i + 2),
                                 in.begin() + static_cast<long>(i + 5));
        const std::string id(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + 2));
        const bool hex = std::all_of(length.begin(), length.end(), [](char c) { return std::isxdigit(c); });
        const bool named =
            std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(c) || c == ':' || c == '~'; });
        const size_t body = hex && named ? std::stoul(length, nullptr, 16) : 0;
        if (body == 0 || i + 5 + body > in.size()) {
            ++i;
            continue;
        }
        f(i, 5 + body, id);
        i += 5 + body;
    }
}

// The GREIS log with the receiver, solution and epoch times of its epochs from the `epoch`-th receiver
// time on moved on by `seconds` (an outage of the receiver), the checksums recomputed; `from` is that
// receiver time (ms of day) before.
Bytes GreisPaused(const std::string& name, size_t epoch, uint32_t seconds, uint32_t& from)
{
    Bytes out = Recording(name);
    size_t epochs = 0;
    EachGreisMessage(out, [&](size_t at, size_t size, const std::string& id) {
        epochs += id == "~~" ? 1 : 0;
        if (epochs < epoch || (id != "~~" && id != "ST" && id != "::"))
            return;
        uint32_t ms = 0;
        std::memcpy(&ms, &out[at + 5], 4);
        if (id == "~~" && epochs == epoch)
            from = ms;
        ms = (ms + seconds * 1000) % 86400000;
        std::memcpy(&out[at + 5], &ms, 4);
        out[at + size - 1] = GreisChecksum(&out[at], size);
    });
    return out;
}
} // namespace

// A GREIS log read from inside its first epochs (its first date cut off), whose only date left comes right
// behind its last receiver time with that epoch cut off: its epochs with a list are dated by that date, read
// ahead from wherever the reading of the file stands (inside the list's epoch or behind it, as the pieces
// fall). Cut at every 37th byte from behind the first date to the next list.
TEST(RecordingDates, AGreisLogWhoseOnlyDateEndsItIsDatedByItWhereverItStarts)
{
    TempDir dir;
    const Bytes log = Recording("javad/greis-def.log");
    const auto find = [&](const char* id, size_t from) {
        const auto it = std::search(log.begin() + static_cast<long>(from), log.end(), id, id + 2);
        return static_cast<size_t>(it - log.begin());
    };
    const size_t firstDate = find("RD", 0), lastDate = find("RD", firstDate + 1);
    const size_t list = find("SI", firstDate + 2), nextList = find("SI", list + 2);
    ASSERT_LT(nextList, lastDate);
    // The last epoch cut off behind its date and list.
    const size_t end = find("SI", lastDate) + 2;
    // 2018-03-30 20:02:02 to 20:02:09: the epochs after the list.
    std::set<std::pair<int32_t, int64_t>> expected;
    for (int64_t k = 2; k <= 9; ++k)
        expected.emplace(1994, (5 * 86400 + 72120 + k) * 1000);
    for (size_t from = list + 2; from < nextList; from += 37) {
        SCOPED_TRACE("from byte " + std::to_string(from));
        const Converted c =
            Convert(Bytes(log.begin() + static_cast<long>(from), log.begin() + static_cast<long>(end)), dir);
        std::set<std::pair<int32_t, int64_t>> got;
        for (const auto& [time, sats] : c.epochs)
            got.insert(time);
        EXPECT_EQ(got, expected);
    }
}

// A GREIS log whose epochs pause for more than ten minutes (an outage) goes on on its own date, with its
// own satellite list and its GLONASS ephemerides: it converts to the epochs of the log without the pause,
// those after it moved on. The logs send their receiver date once or twice: after the pause the next one
// comes later (the 2011 log after its 6th epoch, the 2018 one after its 4th) or never (the 2011 log after
// its 90th); 15 minutes and 3 hours, none past midnight.
TEST(RecordingDates, AGreisLogWhoseEpochsPauseKeepsItsDateAndItsEpochs)
{
    TempDir dir;
    const std::pair<const char*, size_t> cases[] = {
        {"javad/javad_20110115.jps", 6}, {"javad/javad_20110115.jps", 90}, {"javad/greis-def.log", 4}};
    for (const auto& [name, epoch] : cases) {
        const Converted whole = Convert(Recording(name), dir);
        ASSERT_FALSE(whole.epochs.empty()) << name;
        for (const uint32_t seconds : {900u, 10800u}) {
            SCOPED_TRACE(std::string(name) + " paused for " + std::to_string(seconds) + " s before epoch " +
                         std::to_string(epoch));
            uint32_t from = 0;
            const Converted paused = Convert(GreisPaused(name, epoch, seconds, from), dir);
            Epochs moved;
            for (const auto& [time, sats] : whole.epochs)
                moved[{time.first, time.second + (time.second % 86400000 >= from ? seconds * 1000 : 0)}] =
                    sats;
            EXPECT_EQ(paused.epochs.size(), moved.size());
            EXPECT_EQ(Missing(moved, paused.epochs), 0u) << "epochs lost, moved or with other satellites";
            EXPECT_EQ(paused.ephemerides, whole.ephemerides);
        }
    }
}

namespace {
// The GPS and GLONASS ephemerides of an independent decoder's navigation file: satellite as numbered here,
// week and ms of week of the record's time (GLONASS records are stamped in UTC, as here).
std::set<std::tuple<int32_t, int32_t, int64_t>> ReferenceEphemerides(const std::string& path)
{
    std::set<std::tuple<int32_t, int32_t, int64_t>> out;
    for (const auto& [sat, records] : testsupport::ReadRinexNav(path).records) {
        if (sat[0] != 'G' && sat[0] != 'R')
            continue;
        const int32_t number = std::stoi(sat.substr(1)) + (sat[0] == 'R' ? 37 : 0);
        for (const testsupport::RinexNavRecord& r : records) {
            std::tm t{};
            t.tm_year = r.toc.year - 1900;
            t.tm_mon = r.toc.month - 1;
            t.tm_mday = r.toc.day;
            const int64_t days = static_cast<int64_t>(timegm(&t)) / 86400 - 3657; // from 1980-01-06
            const double seconds =
                days % 7 * 86400.0 + r.toc.hour * 3600.0 + r.toc.minute * 60.0 + r.toc.second;
            out.emplace(number, static_cast<int32_t>(days / 7), std::llround(seconds * 1000));
        }
    }
    return out;
}
} // namespace

// A GREIS log that sends its receiver date once, wherever the receiver sent it (right behind its first
// receiver time, before its first epoch, in its middle, behind its last epoch): its GLONASS and GPS
// ephemerides are dated by it, as its observations are, and are those of the log with all its dates; every
// record the independent decoder reads from the same bytes, where it dates them (and reads records then), is
// among them.
TEST(RecordingDates, AGreisLogDatesItsGlonassEphemeridesByItsOneDateWhereverItCame)
{
    const std::string convbin = "/usr/bin/convbin";
    if (access(convbin.c_str(), X_OK) != 0)
        KVL_SKIP_MISSING_SETUP()
            << "convbin is not installed (Debian package rtklib): the logs are not compared";
    TempDir dir;
    const Bytes log = Recording("javad/javad_20110115.jps");
    // Each receiver date with the line end behind it, and the first receiver time.
    std::vector<std::pair<size_t, size_t>> dates;
    size_t firstTime = log.size();
    EachGreisMessage(log, [&](size_t at, size_t size, const std::string& id) {
        size_t end = at + size;
        while (end < log.size() && (log[end] == '\r' || log[end] == '\n'))
            ++end;
        if (id == "RD")
            dates.emplace_back(at, end);
        if (id == "~~")
            firstTime = std::min(firstTime, at);
    });
    ASSERT_EQ(dates.size(), 2u);
    ASSERT_LT(firstTime, dates[0].first);
    const auto without = [&](size_t from, size_t to, std::optional<size_t> keep) {
        Bytes out(log.begin() + static_cast<long>(from), log.begin() + static_cast<long>(to));
        for (size_t k = dates.size(); k-- > 0;)
            if (keep != k && dates[k].first >= from && dates[k].second <= to)
                out.erase(out.begin() + static_cast<long>(dates[k].first - from),
                          out.begin() + static_cast<long>(dates[k].second - from));
        return out;
    };
    const Bytes date(log.begin() + static_cast<long>(dates[0].first),
                     log.begin() + static_cast<long>(dates[0].second));
    const std::pair<const char*, Bytes> cases[] = {
        {"behind its first receiver time", without(0, log.size(), 0)},
        {"before its first epoch",
         Joined({without(0, firstTime, {}), date, without(firstTime, log.size(), {})})},
        {"in its middle", without(0, log.size(), 1)},
        {"behind its last epoch", Joined({without(0, log.size(), {}), date})},
    };
    const auto glonass = [](const auto& records) {
        return std::count_if(records.begin(), records.end(),
                             [](const auto& r) { return std::get<0>(r) >= 38; });
    };
    const auto reference = [&](const Bytes& bytes) {
        const std::string path = dir / "reference.jps";
        EXPECT_TRUE(testtools::WriteBytes(path, bytes));
        std::remove((dir / "reference.obs").c_str());
        std::remove((dir / "reference.nav").c_str());
        const testtools::RunResult r = testtools::Run(
            convbin,
            {"-r", "javad", "-v", "3.04", "-o", dir / "reference.obs", "-n", dir / "reference.nav", path},
            dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Its records count where it dated the log (it writes its epochs then): without a date before them
        // it takes a GPS record's week from elsewhere, and reads no GLONASS record. None then: an empty set
        // would be among any.
        if (testtools::ReadText(dir / "reference.obs").find("\n> ") == std::string::npos)
            return std::optional<decltype(ReferenceEphemerides(""))>{};
        auto records = ReferenceEphemerides(dir / "reference.nav");
        EXPECT_GT(glonass(records), 0) << "the independent decoder dated the log's epochs but read no record";
        return std::optional{std::move(records)};
    };
    // The log's 10-bit GPS weeks say no era from 1024 weeks on, before its date: on such a day its GLONASS
    // records alone are compared.
    const bool eraless = (std::time(nullptr) - 315964800) / 604800 >= 1618 + 1024;
    const auto compared = [&](std::set<std::tuple<int32_t, int32_t, int64_t>> records) {
        std::erase_if(records, [&](const auto& r) { return eraless && std::get<0>(r) < 38; });
        return records;
    };
    const Converted whole = Convert(log, dir);
    const auto theirs = reference(log);
    ASSERT_TRUE(theirs && glonass(*theirs) > 0);
    const auto ours = compared(whole.ephemerides), read = compared(*theirs);
    EXPECT_TRUE(std::includes(ours.begin(), ours.end(), read.begin(), read.end()));
    // It dates the log with its date behind the first receiver time and in its middle; before the first
    // receiver time and behind the last epoch it gives no epoch, and those cases are held to the whole.
    size_t dated = 0;
    for (const auto& [where, bytes] : cases) {
        SCOPED_TRACE(std::string("the date ") + where);
        const Converted one = Convert(bytes, dir);
        EXPECT_EQ(one.epochs, whole.epochs);
        EXPECT_EQ(glonass(one.ephemerides), glonass(whole.ephemerides));
        EXPECT_EQ(compared(one.ephemerides), compared(whole.ephemerides));
        if (const auto theirs = reference(bytes)) {
            ++dated;
            const auto read = compared(*theirs), ours = compared(one.ephemerides);
            EXPECT_TRUE(std::includes(ours.begin(), ours.end(), read.begin(), read.end()));
        }
    }
    EXPECT_GE(dated, 2u);
}
