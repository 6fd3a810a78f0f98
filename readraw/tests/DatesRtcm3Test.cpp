// RTCM 3 recordings rebuilt from the real ones the way other receivers encode them: week fields a week off
// GPS time, a 1013 as a recording's last frame, 10-bit weeks of another year between recordings without a
// week, a GLONASS day of week sent as 0. Each record is dated by its own recording, never after today.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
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
#include "RtcmSample.h"
#include "TestTools.h"
#include "testsupport/Setup.h"

using namespace readraw;
using namespace rtcmframes;
using testtools::TempDir;

namespace {
// Epochs by week and ms of week with their satellites; ephemerides by satellite, week and s of toc.
struct Dated {
    std::map<std::pair<int32_t, int64_t>, std::set<int32_t>> epochs;
    std::set<std::tuple<int32_t, int32_t, int64_t>> ephemerides;
    size_t records = 0;
    std::map<std::pair<int32_t, int64_t>, uint64_t> values; // each epoch's digest
    int32_t merged = 0; // stretches merged with the times they repeat
};

Dated Convert(const Bytes& bytes, const TempDir& dir, const DecodeSettings& settings = {})
{
    const std::string path = dir / "file.rtcm3";
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    RawDataSet data;
    Dated d;
    testtools::HoldDecoders();
    EXPECT_EQ(DecodeFile(path, settings, data, nullptr), kResultOk);
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    while (r.Next(e)) {
        const std::pair<int32_t, int64_t> t{e.time.week, std::llround(e.time.secondsOfWeek * 1000)};
        for (const StoredSat& s : e.sats)
            d.epochs[t].insert(s.sat);
        d.values[t] = e.Digest();
    }
    for (const GnssEph& e : data.ephemerides)
        d.ephemerides.emplace(e.sat, e.toc.week, std::llround(e.toc.secondsOfWeek));
    d.records = data.ephemerides.size();
    d.merged = data.mergedParts;
    return d;
}

// The satellite (as the records number it) and time of clock a record frame gives, from its own bits: GPS
// seconds within the week, and for GLONASS within the day (its tb, Moscow time). Leap seconds and BDS time
// leave it within 30 s of the record's toc. None for a frame of no record read.
struct FrameRecord {
    int32_t sat = 0;
    double toc = 0, period = kWeek;
};

std::optional<FrameRecord> RecordOf(const Frame& f)
{
    const auto id = static_cast<int32_t>(Get(f.bytes, 12, 6));
    switch (f.number) {
    case 1019: return FrameRecord{id == 0 ? 32 : id, static_cast<double>(Get(f.bytes, 56, 16)) * 16, kWeek};
    case 1020: return FrameRecord{id + 37, static_cast<double>(Get(f.bytes, 41, 7)) * 900 - 3 * 3600, kDay};
    case 1042: return FrameRecord{id + 256, static_cast<double>(Get(f.bytes, 54, 17)) * 8, kWeek};
    case 1046: return FrameRecord{id + 1024, static_cast<double>(Get(f.bytes, 62, 14)) * 60, kWeek};
    default: return std::nullopt;
    }
}

// A conversion's epochs and records `weeks` weeks earlier.
Dated WeeksEarlier(const Dated& d, int32_t weeks)
{
    Dated out;
    out.records = d.records;
    for (const auto& [t, sats] : d.epochs)
        out.epochs[{t.first - weeks, t.second}] = sats;
    for (const auto& [sat, week, s] : d.ephemerides)
        out.ephemerides.emplace(sat, week - weeks, s);
    return out;
}

// A cut (frames [from, end) of a recording, converted) against the whole: every record and epoch of the cut
// is one of the whole's, each record written once; the record of every record frame in the cut is there, at
// the whole's date (the whole's record of that satellite and time of clock); and so is every epoch of the
// whole after the cut's first (which may lack the messages before the cut). No record is let off: where the
// whole dates a record by what lies before the cut, the cut dates it by what it holds the same way (a
// recording's week, a GLONASS date two satellites agree on, an interval that yields to them). The one
// record a cut truly cannot date as its whole does is one satellite's GPS field off the others' sent before
// the cut's first observation, which keeps its own field there (and its week among the observations of the
// whole): the tests cut before such a record only behind an observation.
void ExpectOfTheWhole(const Dated& cut, const Dated& whole, const std::vector<Frame>& frames, size_t from,
                      const std::string& at)
{
    for (const auto& [sat, week, s] : cut.ephemerides)
        EXPECT_EQ(whole.ephemerides.count({sat, week, s}), 1u)
            << at << ": satellite " << sat << " week " << week << " toc " << s;
    EXPECT_EQ(cut.records, cut.ephemerides.size()) << at << ": a record written twice";
    for (size_t i = from; i < frames.size(); ++i) {
        const std::optional<FrameRecord> r = RecordOf(frames[i]);
        if (!r)
            continue;
        std::vector<std::tuple<int32_t, int32_t, int64_t>> of;
        for (const auto& e : whole.ephemerides)
            if (std::get<0>(e) == r->sat &&
                std::fabs(Mod(static_cast<double>(std::get<2>(e)) - r->toc + r->period / 2, r->period) -
                          r->period / 2) <= 30)
                of.push_back(e);
        EXPECT_LE(of.size(), 1u) << at << ": frame " << i << " matches several records of the whole";
        for (const auto& [sat, week, s] : of)
            EXPECT_EQ(cut.ephemerides.count({sat, week, s}), 1u)
                << at << ": satellite " << sat << " week " << week << " toc " << s << " of frame " << i
                << " missing";
    }
    for (const auto& [t, sats] : cut.epochs)
        EXPECT_EQ(whole.epochs.count(t), 1u) << at << ": epoch " << t.first << ":" << t.second;
    if (!cut.epochs.empty()) {
        for (auto t = whole.epochs.upper_bound(cut.epochs.begin()->first); t != whole.epochs.end(); ++t) {
            EXPECT_EQ(cut.epochs.count(t->first), 1u)
                << at << ": epoch " << t->first.first << ":" << t->first.second << " missing";
        }
    }
}

std::vector<Frame> Recording(const std::string& name)
{
    const std::vector<Frame> frames = FramesOf(testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + name));
    EXPECT_FALSE(frames.empty()) << name;
    return frames;
}

std::vector<Frame> Undated(const std::vector<Frame>& in)
{
    std::vector<Frame> out;
    std::copy_if(in.begin(), in.end(), std::back_inserter(out),
                 [](const Frame& f) { return !Dating(f.number); });
    return out;
}

// One receiver's recordings one after another: a file of one station.
Bytes Joined(const std::vector<Bytes>& pieces)
{
    return AsOneReceiver(pieces);
}

double EndOfToday()
{
    return static_cast<double>((std::time(nullptr) / 86400 + 1) * 86400 - 315964800 + 18);
}

// GPS seconds of the moment: no epoch is dated after it (a record may be, for the hours ahead).
double Now()
{
    return static_cast<double>(std::time(nullptr) - 315964800 + 18);
}

// Recordings one after the other convert as each does alone, each epoch of one of them alone with its values,
// no epoch after the moment of conversion, no record after today.
void ExpectAsAlone(const std::vector<Bytes>& pieces, const TempDir& dir)
{
    Dated alone;
    // The values of each epoch that one part alone gives.
    std::map<std::pair<int32_t, int64_t>, std::optional<uint64_t>> values;
    for (const Bytes& p : pieces) {
        const Dated d = Convert(p, dir);
        for (const auto& [t, sats] : d.epochs) {
            alone.epochs[t].insert(sats.begin(), sats.end());
            const auto [it, first] = values.emplace(t, d.values.at(t));
            if (!first)
                it->second.reset();
        }
        alone.ephemerides.insert(d.ephemerides.begin(), d.ephemerides.end());
    }
    const Dated all = Convert(Joined(pieces), dir);
    EXPECT_TRUE(all.epochs == alone.epochs) << "first epoch " << all.epochs.begin()->first.first;
    for (const auto& [t, digest] : values)
        if (const auto it = all.values.find(t); digest && it != all.values.end()) {
            EXPECT_EQ(it->second, *digest) << "values of epoch " << t.first << ":" << t.second / 1000.0;
        }
    EXPECT_TRUE(all.ephemerides == alone.ephemerides) << Difference(all.ephemerides, alone.ephemerides);
    EXPECT_EQ(all.records, all.ephemerides.size());
    EXPECT_EQ(all.merged, 0) << "stretches merged with the times they repeat";
    for (const auto& [sat, week, s] : all.ephemerides)
        EXPECT_LE(week * kWeek + static_cast<double>(s), EndOfToday()) << "satellite " << sat;
    for (const auto& [t, sats] : all.epochs)
        EXPECT_LE(t.first * kWeek + static_cast<double>(t.second) / 1000, Now());
}

// The NTRIP log of 2024-03-13 16:35:27 UTC (MJD 60382) with its observation times moved by `shift` seconds
// and its 1013 and GPS 10-bit week fields set to those of the day moved to.
Bytes Restamped(std::vector<Frame> frames, double shift, int mjd, int secondsOfDay, int gpsWeek10)
{
    for (Frame& f : frames) {
        const int n = f.number;
        const bool gloLegacy = n >= 1009 && n <= 1012, gloMsm = n >= 1081 && n <= 1087;
        if ((n >= 1001 && n <= 1004) || (n >= 1071 && n <= 1137 && !gloMsm)) {
            Set(f.bytes, 24, 30,
                static_cast<uint64_t>(
                    std::llround(Mod(Get(f.bytes, 24, 30) / 1000.0 + shift, kWeek) * 1000)));
        } else if (gloLegacy) {
            Set(f.bytes, 24, 27,
                static_cast<uint64_t>(std::llround(Mod(Get(f.bytes, 24, 27) / 1000.0 + shift, kDay) * 1000)));
        } else if (gloMsm) {
            const double t = Mod(Get(f.bytes, 24, 3) * kDay + Get(f.bytes, 27, 27) / 1000.0 + shift, kWeek);
            Set(f.bytes, 24, 3, static_cast<uint64_t>(t / kDay));
            Set(f.bytes, 27, 27, static_cast<uint64_t>(std::llround(Mod(t, kDay) * 1000)));
        } else if (n == 1013) {
            Set(f.bytes, 24, 16, static_cast<uint64_t>(mjd));
            Set(f.bytes, 40, 17, static_cast<uint64_t>(secondsOfDay));
        } else if (n == 1019) {
            Set(f.bytes, 18, 10, static_cast<uint64_t>(gpsWeek10));
        }
        Checksum(f.bytes);
    }
    return Join(frames);
}
} // namespace

// A receiver whose Galileo and BDS week fields are one week more than the week each record was sent in (and
// GPS ones that of their own toc), moved across the end of GPS week 2009 (2018-07-14): the 2022-12-13
// recording (GPS, Galileo and BDS ephemerides, their GLONASS ones left out) starting 50 s before it, without
// a 1013 and with one every 10 s. The observations are stamped in GPS time: its GPS fields, or its 1013, date
// them. Whole, every record lies within a day of the first epoch (2018-07-14 23:59:10); every cut starting at
// an epoch gives records and epochs of the whole, each record once.
TEST(RtcmDates, GpsFieldsDateTheObservationsWhereOthersAreAWeekAhead)
{
    TempDir dir;
    const Bytes msm = Join(Recording("rtcm3/20221213-010900.rtcm"));
    WeekFields fields;
    fields.gps = {true, 0};
    fields.galileo = {false, 1};
    fields.bds = {false, 1};
    const double weeks = (2009 - 2240) * kWeek;
    const Bytes moved = Moved(msm, 2240, weeks + kWeek - 50 - 176962, weeks + 4 * kDay + 22 * 3600, fields);
    for (const Place1013 place : {Place1013::None, Place1013::Among}) {
        const std::string what = place == Place1013::None ? "no 1013" : "1013 every 10 s";
        const std::vector<Frame> frames = FramesOf(With1013(moved, 2009, 10, 18, place));
        const Dated whole = Convert(Join(frames), dir);
        ASSERT_FALSE(whole.epochs.empty()) << what;
        EXPECT_EQ(whole.epochs.begin()->first, (std::pair<int32_t, int64_t>{2009, 604750000})) << what;
        ASSERT_GT(whole.ephemerides.size(), 30u) << what;
        EXPECT_EQ(whole.records, whole.ephemerides.size()) << what;
        for (const auto& [sat, week, s] : whole.ephemerides)
            EXPECT_LT(std::fabs((week - 2009) * kWeek + static_cast<double>(s) - 604750), kDay)
                << what << ": satellite " << sat;
        size_t cuts = 0, lateCuts = 0;
        for (size_t c = 0; c < frames.size(); ++c) {
            if (frames[c].number != 1077)
                continue;
            const std::vector<Frame> tail(frames.begin() + static_cast<long>(c), frames.end());
            if (std::none_of(tail.begin(), tail.end(), [](const Frame& f) { return Dating(f.number); }))
                break;
            ++cuts;
            const Dated cut = Convert(Join(tail), dir);
            // A cut from the last five seconds before the week's end without a 1013 holds the bytes of a
            // receiver whose GPS fields are the weeks their records were collected in and whose Galileo and
            // BDS fields are exact, a week later, with too few observations before the end to tell them
            // apart: its fields are read as GPS, Galileo and BDS define them, and the whole cut lies a week
            // after the whole's. Every other cut gives the whole's records and epochs.
            const int32_t late = cut.epochs.empty() || whole.epochs.count(cut.epochs.begin()->first) ? 0 : 1;
            const std::string at = what + " from frame " + std::to_string(c);
            ExpectOfTheWhole(WeeksEarlier(cut, late), whole, frames, c, at);
            if (late) {
                EXPECT_EQ(place, Place1013::None) << at << ": dated a week late beside its 1013";
                EXPECT_GE(Get(frames[c].bytes, 24, 30), 604795000u) << at;
            }
            lateCuts += static_cast<size_t>(late);
        }
        EXPECT_GT(cuts, 50u) << what;
        EXPECT_LT(lateCuts, 10u) << what;
    }
}

// A receiver whose Galileo or BDS week fields are one week more than the week of each record's toc (as the
// 2016-04-06 recording's Galileo fields are), its GPS ones the week each record was sent in or that of its
// toc: the 2022-12-13 recording moved to start 30 s before the end of GPS week 2240 (2022-12-17), without a
// 1013. Its GPS records of toc 23:59:44 come in the week's last seconds, before the Galileo and BDS ones;
// those of toc 0 of the new week after them, their field telling the week only up to one (the week sent, or
// the week before). A cut whose first message is such a GPS record, before its first observation, is dated
// as the whole is, by the one week its GPS fields all allow: every record and epoch of the cut is one of the
// whole's.
TEST(RtcmDates, GpsFieldsOutweighFieldsAWeekAheadWhereverTheCutStarts)
{
    TempDir dir;
    const Bytes msm = Join(Recording("rtcm3/20221213-010900.rtcm"));
    for (const auto& [what, gps, galileo] : std::vector<std::tuple<std::string, WeekField, bool>>{
             {"GPS sent, Galileo toc + 1", {false, 0}, true},
             {"GPS sent, BDS toc + 1", {false, 0}, false},
             {"GPS toc, Galileo toc + 1", {true, 0}, true},
             {"GPS toc, BDS toc + 1", {true, 0}, false}}) {
        WeekFields fields;
        fields.gps = gps;
        (galileo ? fields.galileo : fields.bds) = {true, 1};
        const std::vector<Frame> frames =
            FramesOf(Moved(msm, 2240, kWeek - 30 - 176962, 4 * kDay + 22 * 3600, fields));
        const Dated whole = Convert(Join(frames), dir);
        ASSERT_FALSE(whole.epochs.empty()) << what;
        EXPECT_EQ(whole.epochs.begin()->first, (std::pair<int32_t, int64_t>{2240, 604770000})) << what;
        size_t cuts = 0;
        for (size_t c = 1; c < frames.size(); ++c) {
            if (frames[c].number != 1019 || frames[c - 1].number == 1019)
                continue;
            ++cuts;
            const std::string at = what + " from frame " + std::to_string(c);
            const Dated cut = Convert(Join(frames, c), dir);
            ASSERT_FALSE(cut.epochs.empty()) << at;
            ExpectOfTheWhole(cut, whole, frames, c, at);
        }
        EXPECT_GE(cuts, 2u) << what;
    }
}

// A receiver that gives a GPS record the week it collected it in, re-sent unchanged after the week's end
// (G02 and G13 of toc 23:59:44 with the old week, as the others of toc 0 of the new one), without 1013: the
// 4-minute stream from 111 s before the end of GPS week 2009 (2018-07-14), cut at every epoch of its last
// 15 s before the end. Each cut's records and epochs are the whole's: the records re-sent after the end fit
// the way the receiver fills its fields, not the week they were sent in.
TEST(RtcmDates, RecordsReSentAfterTheWeeksEndWithTheWeekCollectedFitThatWay)
{
    TempDir dir;
    const Bytes msm = Join(Recording("rtcm3/20221213-010900.rtcm"));
    const std::vector<Frame> frames = FramesOf(CollectedWeekStream(msm, -111, 4));
    const Dated whole = Convert(Join(frames), dir);
    ASSERT_FALSE(whole.epochs.empty());
    EXPECT_EQ(whole.epochs.begin()->first.first, 2009);
    size_t cuts = 0;
    for (size_t c = 0; c < frames.size(); ++c) {
        if (frames[c].number != 1077 || Get(frames[c].bytes, 24, 30) < 604785000u)
            continue;
        ++cuts;
        const std::string at = "from frame " + std::to_string(c);
        const Dated cut = Convert(Join(frames, c), dir);
        ASSERT_FALSE(cut.epochs.empty()) << at;
        ExpectOfTheWhole(cut, whole, frames, c, at);
    }
    EXPECT_EQ(cuts, 15u);
}

// A 1013 belongs to the recording whose times it fits. Five frames of a recording of 2018-01-10 17:52:50
// whose last is its 1013, then another recording of 2018-07-18 16:35:27 (its 1013 its 8th frame, a GPS
// ephemeris of that day); and two epochs of legacy observations of 2018-01-06 10:00 with their 1013 as the
// file's last frame, after one epoch of 2018-01-10 dated by its own 1013: each dated as alone.
TEST(RtcmDates, A1013DatesTheRecordingWhoseTimesItFits)
{
    TempDir dir;
    const std::vector<Frame> ntrip = Recording("rtcm3/pygpsdata-NTRIP-USCL00CHL0.log");
    ASSERT_GE(ntrip.size(), 20u);
    ASSERT_EQ(ntrip[10].number, 1013);
    // 2018-01-10 (MJD 58128) 17:52:50 UTC: 1 h 17 min 23 s later in the week than the log.
    const Bytes first = Restamped({ntrip[0], ntrip[1], ntrip[2], ntrip[3], ntrip[10]}, 4643, 58128, 64370, 0);
    // 2018-07-18 (MJD 58317, GPS week 2010) at the log's own time of week.
    std::vector<Frame> frames = ntrip;
    frames.erase(frames.begin() + 10);
    frames.insert(frames.begin() + 7, ntrip[10]);
    const Bytes second = Restamped(frames, 0, 58317, 59727, 2010 % 1024);
    ASSERT_EQ(Convert(second, dir).epochs.begin()->first.first, 2010);
    SCOPED_TRACE("a 1013 last, then a recording of another day");
    ExpectAsAlone({first, second}, dir);
    // ... and with five other recordings behind them.
    std::vector<Bytes> more = {first, second};
    for (const char* name : {"rtcm3/testglo.rtcm3", "rtcm3/rtcm3.2.log", "rtcm3/20190529hiroshima.rtcm",
                             "rtcm3/GMSD7_20121014.rtcm3", "rtcm3/ublox-zed-f9r.log"})
        more.push_back(Join(Recording(name)));
    ExpectAsAlone(more, dir);
    // 2018-01-06 (MJD 58124, a Saturday) 10:00:00 and 10:00:01 UTC: later in the week than 2018-01-10.
    const Bytes one = Restamped({ntrip[1], ntrip[10]}, 4643, 58128, 64370, 0);
    const Bytes two = Joined({Restamped({ntrip[1], ntrip[9]}, 235473, 58124, 36000, 0),
                              Restamped({ntrip[1], ntrip[9], ntrip[10]}, 235474, 58124, 36001, 0)});
    ASSERT_EQ(Convert(two, dir).epochs.begin()->first.first, 1982);
    SCOPED_TRACE("an appended recording's 1013 as the file's last frame");
    ExpectAsAlone({one, two}, dir);
}

// GPS ephemerides of 2018-08-03 (10-bit week 988, their toc on a Friday), and the same in the week 600
// weeks before today's (its 10-bit week lies nearer today 1024 weeks on, after today), between or before
// recordings without a week of their own (2022-12-13, a Tuesday, and 2016-04-06, a Wednesday, their dating
// messages taken out; they take this week's date): each dated as alone, in the 1024 weeks up to today.
TEST(RtcmDates, A10BitWeekAmongUndatedRecordingsIsPlacedByItsOwnRecording)
{
    TempDir dir;
    const auto thisWeek = static_cast<uint32_t>(EndOfToday() / kWeek);
    for (const uint32_t tenBits : {988u, (thisWeek - 600) % 1024}) {
        SCOPED_TRACE("10-bit week " + std::to_string(tenBits));
        std::vector<Frame> ephemerides;
        for (Frame f : Recording("rtcm3/20221213-010900.rtcm")) {
            if (f.number != 1019 || ephemerides.size() == 4)
                continue;
            Set(f.bytes, 18, 10, tenBits);
            for (const size_t at : {56u, 288u}) // toc and toe three days on
                Set(f.bytes, at, 16, Get(f.bytes, at, 16) + 259200 / 16);
            Checksum(f.bytes);
            ephemerides.push_back(f);
        }
        const Bytes tuesday = Join(Undated(Recording("rtcm3/20221213-010900.rtcm")), 0, 200);
        const Bytes wednesday = Join(Undated(Recording("rtcm3/rtcm3.2.log")), 0, 100);
        for (size_t k = 1; k <= ephemerides.size(); ++k) {
            const Bytes part = Join(ephemerides, 0, k);
            SCOPED_TRACE(std::to_string(k) + " ephemerides");
            ExpectAsAlone({tuesday, part, wednesday}, dir);
            ExpectAsAlone({part, tuesday}, dir);
        }
    }
}

// A recording without a date of its own appended to another (one station: 2022-12-13, a Tuesday from 01:09,
// then 2016-04-06, a Wednesday from 20:38, both without their dating messages) takes the week of the one
// before, and the week before that where it would lie after the moment of conversion: each as alone, whatever
// the day and hour.
TEST(RtcmDates, AnUndatedRecordingAppendedIsNeverDatedAfterToday)
{
    TempDir dir;
    const Bytes tuesday = Join(Undated(Recording("rtcm3/20221213-010900.rtcm")), 0, 200);
    const Bytes wednesday = Join(Undated(Recording("rtcm3/rtcm3.2.log")), 0, 100);
    ExpectAsAlone({tuesday, wednesday}, dir);
}

// Copies of one recording a week apart, each from the time of week the one before began or 30 s after it (its
// time going back by less than an appended recording is told by: 60 s or 30 s), the 2022-12-13 recording of
// GPS week 2240 and the four weeks after it: each copy whose own data date it (its ephemerides' week fields,
// or a 1013 every 10 s) converts as it does alone, nothing merged; copies without a date of their own are
// merged with the times they repeat, each of those but the first counted as merged.
TEST(RtcmDates, CopiesAWeekApartAtTheSameTimeOfWeekKeepTheirOwnDates)
{
    TempDir dir;
    constexpr int kCopies = 5;
    const Bytes whole = Join(Recording("rtcm3/20221213-010900.rtcm"));
    const struct {
        const char* name;
        double later; // s each copy starts after the one before in the week
        bool ephemerides, with1013;
    } cases[] = {{"by their ephemerides", 0, true, false},
                 {"by their ephemerides, each 30 s later", 30, true, false},
                 {"by a 1013 every 10 s", 0, false, true},
                 {"without a date of their own", 0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> copies;
        for (int k = 0; k < kCopies; ++k) {
            const Bytes moved = Moved(whole, 2240, k * (kWeek + c.later), k * kWeek, {});
            const Bytes observations = Join(Undated(FramesOf(moved)));
            copies.push_back(c.ephemerides ? moved
                             : c.with1013  ? With1013(observations, 2240 + k, 10, 18, Place1013::Among)
                                           : observations);
        }
        if (c.ephemerides || c.with1013) {
            ExpectAsAlone(copies, dir);
            continue;
        }
        const Dated first = Convert(copies.front(), dir), all = Convert(Joined(copies), dir);
        ASSERT_FALSE(first.epochs.empty());
        EXPECT_EQ(all.epochs.size(), first.epochs.size());
        EXPECT_EQ(all.merged, kCopies - 1);
    }
}

// A receiver that sends the GLONASS MSM day of week as 0 and its BDS messages right after the GLONASS one
// (the 2022-12-13 recording, a Tuesday, without its dating messages, its messages of each epoch so ordered):
// a cut that starts with an epoch's GLONASS message keeps that epoch whole, on the day of the others.
TEST(RtcmDates, AGlonassDayOfWeekOf0KeepsTheEpochWhole)
{
    TempDir dir;
    std::vector<Frame> frames, epoch;
    const auto rank = [](int n) { return n == 1077 ? 0 : n == 1087 ? 1 : n == 1127 ? 2 : 3; };
    const auto close = [&] {
        std::stable_sort(epoch.begin(), epoch.end(),
                         [&](const Frame& a, const Frame& b) { return rank(a.number) < rank(b.number); });
        frames.insert(frames.end(), epoch.begin(), epoch.end());
        epoch.clear();
    };
    for (Frame f : Undated(Recording("rtcm3/20221213-010900.rtcm"))) {
        if (f.number == 1087) {
            Set(f.bytes, 24, 3, 0);
            Checksum(f.bytes);
        }
        if (f.number == 1077)
            close();
        (f.number >= 1071 && f.number <= 1137 ? epoch : frames).push_back(f);
    }
    close();
    const Dated whole = Convert(Join(frames), dir);
    ASSERT_FALSE(whole.epochs.empty());
    size_t cuts = 0;
    for (size_t c = 0; c < 40; ++c) {
        if (frames[c].number != 1087)
            continue;
        ++cuts;
        const Dated cut = Convert(Join(frames, c), dir);
        ASSERT_FALSE(cut.epochs.empty());
        for (const auto& [t, sats] : cut.epochs) {
            const auto it = whole.epochs.find(t);
            EXPECT_TRUE(it != whole.epochs.end() &&
                        std::includes(it->second.begin(), it->second.end(), sats.begin(), sats.end()))
                << "from frame " << c << ": epoch " << t.first << ":" << t.second / 1000.0;
            EXPECT_LE(t.first * kWeek + static_cast<double>(t.second) / 1000, Now());
        }
    }
    EXPECT_GE(cuts, 3u);
}

// The message that dates a recording (a 1013 at its time, or its first GPS ephemeris), the only one it
// has (the 2022-12-13 recording without its other dating messages), before its first epoch, among and after
// its first epochs and as its last frame: the recording is dated as with it first, alone, appended to a
// recording of 2009 and followed by one of 2016 (each dated by its own data), each as alone.
TEST(RtcmDates, TheMessageThatDatesARecordingDatesItWhereverItStands)
{
    TempDir dir;
    const std::vector<Frame> whole = Recording("rtcm3/20221213-010900.rtcm");
    const std::vector<Frame> undated = Undated(whole);
    Frame gps = *std::find_if(whole.begin(), whole.end(), [](const Frame& f) { return f.number == 1019; });
    // A 1013 of the NTRIP log stamped with the time the recording sends it at: MJD 59926, UTC seconds of day.
    const std::vector<Frame> ntrip = Recording("rtcm3/pygpsdata-NTRIP-USCL00CHL0.log");
    const auto system = [&](double gpsSecondsOfWeek) {
        Frame f = ntrip[10];
        Set(f.bytes, 24, 16, 59926);
        Set(f.bytes, 40, 17, static_cast<uint64_t>(Mod(gpsSecondsOfWeek - 18, kDay)));
        Checksum(f.bytes);
        return f;
    };
    // The frame before which the message stands: the first, that of the 2nd, 4th and 30th epoch, the end.
    std::vector<size_t> places = {0};
    for (size_t i = 0, epochs = 0; i < undated.size(); ++i)
        if (undated[i].number == 1077 && (++epochs == 2 || epochs == 4 || epochs == 30))
            places.push_back(i);
    places.push_back(undated.size());
    ASSERT_EQ(places.size(), 5u);
    const Bytes before = Join(Recording("rtcm3/testglo.rtcm3")), after = Join(Recording("rtcm3/rtcm3.2.log"));
    for (const bool is1013 : {true, false}) {
        std::vector<Bytes> placed;
        for (const size_t at : places) {
            double t = 176962;
            for (size_t i = 0; i < at; ++i)
                if (undated[i].number == 1077)
                    t = static_cast<double>(Get(undated[i].bytes, 24, 30)) / 1000;
            std::vector<Frame> frames = undated;
            frames.insert(frames.begin() + static_cast<long>(at), is1013 ? system(t) : gps);
            placed.push_back(Join(frames));
        }
        const Dated first = Convert(placed.front(), dir);
        ASSERT_EQ(first.epochs.begin()->first.first, 2240);
        for (size_t k = 0; k < placed.size(); ++k) {
            SCOPED_TRACE(std::string(is1013 ? "1013" : "GPS ephemeris") + " before frame " +
                         std::to_string(places[k]));
            EXPECT_EQ(Convert(placed[k], dir).epochs, first.epochs);
            ExpectAsAlone({before, placed[k]}, dir);
            ExpectAsAlone({placed[k], after}, dir);
        }
    }
}

// A weekless recording that is one GLONASS MSM7 frame, more of its epoch announced (the NTRIP log's), then
// another weekless recording of the same station whose first epoch has every system's message but GPS (the
// 2022-12-13 recording, a Tuesday from 01:09:22, without its dating messages: GPS joins from its next
// second), the GLONASS frame seconds, minutes, hours or days before or after it in the week (the same time of
// day a day off too): each epoch with the satellites and values it has alone.
class GlonassFrameJoins : public testing::TestWithParam<double> {};

TEST_P(GlonassFrameJoins, EachRecordingKeepsItsOwnEpochs)
{
    TempDir dir;
    const std::vector<Frame> ntrip = Recording("rtcm3/pygpsdata-NTRIP-USCL00CHL0.log");
    ASSERT_EQ(ntrip[21].number, 1087);
    const std::vector<Frame> frames = Undated(Recording("rtcm3/20221213-010900.rtcm"));
    ASSERT_EQ(frames[0].number, 1087);
    ASSERT_EQ(frames[9].number, 1077);
    const Bytes tuesday = Join(frames, 0, 19);
    // GLONASS time: UTC (18 leap seconds) three hours ahead, on Moscow's day of week.
    Frame glonass = ntrip[21];
    const double moscow = Mod(176962 + GetParam() - 18 + 3 * 3600, kWeek);
    Set(glonass.bytes, 24, 3, static_cast<uint64_t>(moscow / kDay));
    Set(glonass.bytes, 27, 27, static_cast<uint64_t>(std::llround(Mod(moscow, kDay) * 1000)));
    Checksum(glonass.bytes);
    const Bytes one = Join({glonass});
    ASSERT_EQ(Convert(one, dir).epochs.size(), 1u);
    ASSERT_EQ(Convert(tuesday, dir).epochs.size(), 2u);
    ExpectAsAlone({one, tuesday}, dir);
}

// s from the Tuesday recording's first epoch to the GLONASS frame; 3 days - 10 h 8 s: Friday to Tuesday
// 09:35:43 and 19:35:51 apart.
INSTANTIATE_TEST_SUITE_P(Distances, GlonassFrameJoins,
                         testing::Values(-5.0, -61.0, -2400.0, -7 * 3600.0, -kDay, -kDay - 3, -1.5 * kDay,
                                         -3 * kDay - 13 * 3600, 5.0, 90.0, 1800.0, 5 * 3600.0,
                                         11 * 3600.0 + 5, kDay, kDay + 7, 2 * kDay - 3 * 3600,
                                         3 * kDay - 36008, 3 * kDay + 13 * 3600, 4 * kDay + 3600));

namespace {
// The recording of 2019-01-20 (a Sunday from 21:01:20 GPS; GLONASS records with their four-year interval, N4
// 6) with `keep` deciding which of its dating frames stay, and the four-year interval of GLONASS slot `slot`
// (0: none) set to `interval`.
std::vector<Frame> Rover(bool (*keep)(int number), int slot = 0, int interval = 0)
{
    std::vector<Frame> out;
    for (Frame f : Recording("rtcm3/20190120_1956_rover.023")) {
        if (Dating(f.number) && !keep(f.number))
            continue;
        if (f.number == 1020 && static_cast<int>(Get(f.bytes, 12, 6)) == slot) {
            Set(f.bytes, 325, 5, static_cast<uint64_t>(interval));
            Checksum(f.bytes);
        }
        out.push_back(f);
    }
    return out;
}

bool Everything(int)
{
    return true;
}

bool GlonassRecords(int number)
{
    return number == 1020;
}

// The first `batches` batches of the 2019-01-20 recording's ephemerides and the observations between them
// (`observations`: kept), the GPS, Galileo and BDS records kept or not, their GLONASS records filled up to 24
// satellites (R14's copied to the slots 1 to 4 and 7 to 9 after it, R22's to 10 and 15 to 20: R12 first, R22
// 12th, R21 last), one satellite's four-year interval set to `interval` and R06's to 0 (not given) in every
// batch.
std::vector<Frame> RoverBatches(size_t batches, bool others, bool observations, int slot, int interval)
{
    std::vector<Frame> out;
    size_t seen = 0;
    bool inBatch = false;
    for (Frame f : Rover(Everything)) {
        // A batch ends at the next epoch's GPS message.
        const bool dating = Dating(f.number);
        if (dating && !inBatch && ++seen > batches)
            break;
        inBatch = (inBatch || dating) && f.number != 1077;
        if ((!dating && !observations) || (dating && !others && f.number != 1020))
            continue;
        if (f.number == 1020 && slot != 0) {
            const int s = static_cast<int>(Get(f.bytes, 12, 6));
            if (s == slot || s == 6) {
                Set(f.bytes, 325, 5, static_cast<uint64_t>(s == slot ? interval : 0));
                Checksum(f.bytes);
            }
        }
        out.push_back(f);
        const int s = f.number == 1020 ? static_cast<int>(Get(f.bytes, 12, 6)) : 0;
        for (const int copy : s == 14   ? std::vector<int>{1, 2, 3, 4, 7, 8, 9}
                              : s == 22 ? std::vector<int>{10, 15, 16, 17, 18, 19, 20}
                                        : std::vector<int>{}) {
            Frame c = f;
            Set(c.bytes, 12, 6, static_cast<uint64_t>(copy));
            Set(c.bytes, 325, 5, 6);
            Checksum(c.bytes);
            out.push_back(c);
        }
    }
    return out;
}
} // namespace

// GLONASS records whose message gives its four-year interval (N4) and day in it (N_T) carry a whole date:
// a recording without 1013 whose only dating messages are such records (the 2019-01-20 recording without its
// GPS, Galileo and BDS records) dates its epochs by them, as by a GPS record's week, whether the records
// come after its first epochs or before them, or only before them (its first batch, and the epochs up to
// the next).
TEST(RtcmDates, GlonassRecordsOfAWholeDateDateTheEpochs)
{
    TempDir dir;
    const Dated whole = Convert(Join(Rover(Everything)), dir);
    ASSERT_FALSE(whole.epochs.empty());
    ASSERT_EQ(whole.epochs.begin()->first.first, 2037);
    const std::vector<Frame> glonass = Rover(GlonassRecords);
    const auto firstRecord =
        std::find_if(glonass.begin(), glonass.end(), [](const Frame& f) { return f.number == 1020; });
    ASSERT_NE(firstRecord, glonass.end());
    const size_t first = static_cast<size_t>(firstRecord - glonass.begin());
    for (const size_t from : {size_t{0}, first}) {
        SCOPED_TRACE("from frame " + std::to_string(from));
        const Dated cut = Convert(Join(glonass, from), dir);
        ASSERT_FALSE(cut.epochs.empty());
        for (const auto& [t, sats] : cut.epochs)
            EXPECT_EQ(whole.epochs.count(t), 1u) << "epoch " << t.first << ":" << t.second / 1000.0;
        for (const auto& [sat, week, s] : cut.ephemerides)
            EXPECT_EQ(whole.ephemerides.count({sat, week, s}), 1u) << "satellite " << sat;
    }
    const std::vector<Frame> firstBatch = RoverBatches(1, false, true, 0, 0);
    const Dated firstWhole = Convert(Join(RoverBatches(1, true, true, 0, 0)), dir);
    const auto batch =
        std::find_if(firstBatch.begin(), firstBatch.end(), [](const Frame& f) { return f.number == 1020; });
    const Dated cut = Convert(Join(firstBatch, static_cast<size_t>(batch - firstBatch.begin())), dir);
    ASSERT_FALSE(cut.epochs.empty());
    ExpectOfTheWhole(cut, firstWhole, firstBatch, static_cast<size_t>(batch - firstBatch.begin()),
                     "the first batch before the epochs");
}

// One satellite's GLONASS records with a wrong four-year interval (R14's N4 2 in the 2019-01-20 recording,
// which puts them in 2003) are dated by the date the recording's other data give: beside the GPS, Galileo
// and BDS records, and beside the other GLONASS records alone.
TEST(RtcmDates, AGlonassRecordOfAnotherFourYearIntervalTakesTheRecordingsDate)
{
    TempDir dir;
    const Dated whole = Convert(Join(Rover(Everything)), dir);
    std::set<std::tuple<int32_t, int32_t, int64_t>> r14;
    for (const auto& e : whole.ephemerides)
        if (std::get<0>(e) == 37 + 14)
            r14.insert(e);
    ASSERT_FALSE(r14.empty());
    const std::pair<const char*, bool (*)(int)> kinds[] = {{"beside the other records", Everything},
                                                           {"GLONASS records alone", GlonassRecords}};
    for (const auto& [what, keep] : kinds) {
        SCOPED_TRACE(what);
        const Dated broken = Convert(Join(Rover(keep, 14, 2)), dir);
        std::set<std::tuple<int32_t, int32_t, int64_t>> got;
        for (const auto& e : broken.ephemerides)
            if (std::get<0>(e) == 37 + 14)
                got.insert(e);
        EXPECT_EQ(got, r14);
        EXPECT_EQ(broken.epochs.begin()->first.first, 2037);
    }
}

// The receiver that keeps three satellites' records of the week it collected them in (toc 0, the week
// before's field) until 00:08:09 GPS of the new week, its other satellites' records of toc 2 h with the new
// week's field between them, without 1013 (2018-07-15, GPS week 2010): cut at a kept satellite's record of
// the last batch (the first and second kept ones, the second alone with the new-week records after it and the
// epoch that follows), every epoch and record lies in the new week, each record once.
TEST(RtcmDates, ANewWeekFieldAfterACollectedWeekOneTellsTheWeek)
{
    TempDir dir;
    const Bytes msm = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/rtcm3/20221213-010900.rtcm");
    const std::vector<Frame> frames =
        FramesOf(CollectedWeekStream(msm, -591 - kGpsBatch, 20, {15, 25, 10}, 489));
    // The kept satellites' records of the batch at 00:08:09 (GPS time of the message before it 489 s).
    std::vector<size_t> kept;
    double sent = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].number == 1077)
            sent =
                Mod(static_cast<double>(Get(frames[i].bytes, 24, 30)) / 1000 + kWeek / 2, kWeek) - kWeek / 2;
        if (frames[i].number == 1019 && sent >= 480 && sent < 490 && Get(frames[i].bytes, 56, 16) == 0)
            kept.push_back(i);
    }
    ASSERT_EQ(kept.size(), 3u);
    const auto nextEpochEnd = [&](size_t from) {
        size_t i = from;
        while (i < frames.size() && frames[i].number != 1077)
            ++i;
        for (++i; i < frames.size() && frames[i].number != 1077;)
            ++i;
        return i;
    };
    const std::pair<size_t, size_t> cuts[] = {
        {kept[0], frames.size()}, {kept[1], frames.size()}, {kept[1], nextEpochEnd(kept[1])}};
    for (const auto& [from, to] : cuts) {
        SCOPED_TRACE("frames " + std::to_string(from) + " to " + std::to_string(to));
        const Dated cut = Convert(Join(frames, from, to), dir);
        ASSERT_FALSE(cut.epochs.empty());
        for (const auto& [t, sats] : cut.epochs)
            EXPECT_EQ(t.first, 2010) << "epoch " << t.second / 1000.0;
        ASSERT_FALSE(cut.ephemerides.empty());
        for (const auto& [sat, week, s] : cut.ephemerides)
            if (sat <= 32) {
                EXPECT_TRUE(week == 2010 && s <= 7200) << "G" << sat << " " << week << ":" << s;
            }
        EXPECT_EQ(cut.records, cut.ephemerides.size());
    }
}

// One satellite's four-year interval never outvotes the others', wherever it comes in its batch of 24 (R12
// first, R22 in the middle or R21 last), with N4 2 (2003, another day of the week), 9 (2031) or 13 (2047, the
// same day of the week), and R06 with none, in every batch of the 2019-01-20 recording, with and without its
// other ephemerides and its observations (one entry for each shape and N4), cut at every frame up to its
// second batch's last record: every record once at its date and every epoch at its time as in the recording
// whole and untouched.
class OneSatellitesInterval : public testing::TestWithParam<std::tuple<int, bool, bool, int>> {};

TEST_P(OneSatellitesInterval, NeverOutvotesTheOthers)
{
    TempDir dir;
    const Dated whole = Convert(Join(RoverBatches(3, true, true, 0, 0)), dir);
    ASSERT_FALSE(whole.epochs.empty());
    ASSERT_EQ(whole.epochs.begin()->first.first, 2037);
    const auto [slot, others, observations, interval] = GetParam();
    const std::vector<Frame> frames = RoverBatches(3, others, observations, slot, interval);
    // Every frame up to the second batch's last record (a third follows).
    const size_t second = RoverBatches(2, others, false, 0, 0).size();
    for (size_t from = 0, records = 0; from < frames.size() && records < second; ++from) {
        records += Dating(frames[from].number) ? 1 : 0;
        const std::string at = std::string(others ? "all records" : "GLONASS records") +
                               (observations ? " and observations" : "") + ", R" + std::to_string(slot) +
                               " N4 " + std::to_string(interval) + ", from frame " + std::to_string(from);
        const Dated cut = Convert(Join(frames, from), dir);
        EXPECT_FALSE(cut.ephemerides.empty()) << at;
        ExpectOfTheWhole(cut, whole, frames, from, at);
        if (observations) {
            EXPECT_FALSE(cut.epochs.empty()) << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, OneSatellitesInterval,
                         testing::Combine(testing::Values(12, 22, 21), testing::Bool(), testing::Bool(),
                                          testing::Values(2, 9, 13)));

namespace {
// The GLONASS records of the first `batches` batches of the 2019-01-20 recording as a receiver 28 weeks
// before (Sunday 2018-07-08 at the same times of week) sent them: their days 196 days back.
std::vector<Frame> RoverGlonassEarlier(size_t batches)
{
    std::vector<Frame> out = RoverBatches(batches, false, false, 0, 0);
    for (Frame& f : out) {
        Set(f.bytes, 268, 11, Get(f.bytes, 268, 11) - 196);
        Checksum(f.bytes);
    }
    return out;
}
} // namespace

// A recording of GLONASS records alone of 2018-07-08 and one of GLONASS records and observations of
// 2019-01-20 (the same times of week, 28 weeks apart), of one station, one after the other in both orders:
// each converts as it does alone.
TEST(RtcmDates, RecordingsDatedByGlonassRecordsJoinedAreEachDatedAsAlone)
{
    TempDir dir;
    const Bytes earlier = Join(RoverGlonassEarlier(3));
    const Bytes later = Join(RoverBatches(3, false, true, 0, 0));
    {
        SCOPED_TRACE("the earlier first");
        ExpectAsAlone({earlier, later}, dir);
    }
    {
        SCOPED_TRACE("the later first");
        ExpectAsAlone({later, earlier}, dir);
    }
}

// Tests that pin the clock run themselves again under faketime (the first run returns); not in the sanitizer
// build, whose run-time must be loaded before faketime's (by design: the plain build runs them).
#ifdef __SANITIZE_ADDRESS__
#define RUN_UNDER_PINNABLE_CLOCK()                                                                           \
    GTEST_SKIP() << "the sanitizers' run-time must come before faketime's preloaded library"
#else
#define RUN_UNDER_PINNABLE_CLOCK()                                                                           \
    do {                                                                                                     \
        if (!testtools::ClockPinnable() && !testtools::FaketimeInstalled())                                  \
            KVL_SKIP_MISSING_SETUP() << "faketime is not installed (Debian package faketime)";               \
        if (testtools::RanUnderPinnableClock())                                                              \
            return;                                                                                          \
    } while (false)
#endif

// One GLONASS record alone among the observations (R12's first of the 2019-01-20 recording, its four-year
// interval 9 or 13, which put it in 2031 or 2047): nothing agrees with it, and a date after today is none.
// Neither the record nor an epoch lies after the moment of conversion. The clock is pinned before either
// date (the day before the first, and two years before it), so that the case holds whenever it runs.
TEST(RtcmDates, AOneSatellitesRecordAloneIsNeverDatedAfterToday)
{
    RUN_UNDER_PINNABLE_CLOCK();
    TempDir dir;
    for (const int interval : {9, 13}) {
        std::vector<Frame> frames;
        bool kept = false;
        for (const Frame& f : RoverBatches(1, false, true, 12, interval))
            if (f.number != 1020 || !std::exchange(kept, true))
                frames.push_back(f);
        for (const char* clock : {"2028-12-01 12:00:00", "2031-01-19 12:00:00"}) {
            SCOPED_TRACE("N4 " + std::to_string(interval) + ", converted " + clock);
            ASSERT_TRUE(testtools::PinClock(clock));
            const Dated got = Convert(Join(frames), dir);
            ASSERT_EQ(got.ephemerides.size(), 1u);
            ASSERT_FALSE(got.epochs.empty());
            for (const auto& [sat, week, s] : got.ephemerides)
                EXPECT_LE(week * kWeek + static_cast<double>(s), EndOfToday()) << "satellite " << sat;
            for (const auto& [t, sats] : got.epochs)
                EXPECT_LE(t.first * kWeek + static_cast<double>(t.second) / 1000, Now());
        }
    }
}

// One satellite's GPS week field off the others' (CRC recomputed) never dates the recording against them: in
// two real recordings (2022-12-13, its batch of GPS records beside Galileo and BDS ones; 2019-01-20, 156 GPS
// records in batches), the first, middle or last GPS record given a week 3 or 1 before, or 1 or 2 after,
// the one the recording's other records give (one entry for each recording and place). Whole and cut at
// every frame of the 30 before it (where an observation comes before it): every epoch and record as in the
// untouched recording, each record once. The odd record is dated by its toe in the week the others agree on.
class OneSatellitesWeek : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(OneSatellitesWeek, NeverOutvotesTheOthers)
{
    TempDir dir;
    const auto [name, place] = GetParam();
    const std::vector<Frame> frames = Recording(name);
    const Dated whole = Convert(Join(frames), dir);
    ASSERT_FALSE(whole.epochs.empty());
    std::vector<size_t> gps;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].number == 1019)
            gps.push_back(i);
    ASSERT_GE(gps.size(), 3u);
    const size_t at = place == 0 ? gps.front() : place == 1 ? gps[gps.size() / 2] : gps.back();
    // The MSM of the systems observations are kept of (NavIC's, 1131 to 1137, are passed by).
    const auto observation = [](int n) { return n >= 1071 && n <= 1127; };
    for (const int off : {-3, -1, 1, 2}) {
        std::vector<Frame> f = frames;
        const auto field = static_cast<int64_t>(Get(f[at].bytes, 18, 10));
        Set(f[at].bytes, 18, 10, static_cast<uint64_t>((field + off + 1024) % 1024));
        Checksum(f[at].bytes);
        // The whole, and the cuts with an observation before the odd record.
        std::vector<size_t> starts = {0};
        for (size_t from = at >= 30 ? at - 30 : 1; from <= at; ++from)
            if (std::any_of(f.begin() + static_cast<std::ptrdiff_t>(from),
                            f.begin() + static_cast<std::ptrdiff_t>(at),
                            [&](const Frame& x) { return observation(x.number); }))
                starts.push_back(from);
        for (const size_t from : starts) {
            const std::string what =
                "week field " + std::to_string(off) + ", from frame " + std::to_string(from);
            const Dated got = Convert(Join(f, from), dir);
            ASSERT_FALSE(got.epochs.empty()) << what;
            ExpectOfTheWhole(got, whole, f, from, what);
            if (from == 0) {
                EXPECT_EQ(got.ephemerides, whole.ephemerides) << what;
                EXPECT_EQ(got.epochs.size(), whole.epochs.size()) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, OneSatellitesWeek,
                         testing::Combine(testing::Values(std::string("rtcm3/20221213-010900.rtcm"),
                                                          std::string("rtcm3/20190120_1956_rover.023")),
                                          testing::Values(0, 1, 2)));

// A recording whose first observation lies in a week's first two hours, its GPS records of toc 0 sent before
// it or after its first epoch (the 2022-12-13 recording moved to Sunday 00:30 of GPS week 2241, its GPS
// records of toc 0 of the first batch alone, week fields of the week sent): the fields fit the week sent and
// the week after (collected the week before), and the first one's dates it, 2241. The records of one or two
// satellites (first, first two, middle, last, last two of nine) of toc 2 h with a field that fits neither (a
// week before, two after) are outvoted however late their toc and wherever they come: the epochs stay where
// they are without them.
TEST(RtcmDates, OneSatellitesFieldInAWeeksFirstHoursDatesNothing)
{
    TempDir dir;
    const Bytes moved = Moved(Join(Recording("rtcm3/20221213-010900.rtcm")), 2240, kWeek + 1800 - 176962,
                              4 * kDay + 22 * 3600, {});
    // The records of toc 0 of the first batch of GPS records, then every frame that dates nothing.
    std::vector<Frame> records;
    bool batch = false; // from the first such record to the next observation
    for (const Frame& f : FramesOf(moved)) {
        if (batch && f.number >= 1071 && f.number <= 1137)
            break;
        batch = batch || (f.number == 1019 && Get(f.bytes, 56, 16) == 0);
        if (batch && f.number == 1019 && Get(f.bytes, 56, 16) == 0)
            records.push_back(f);
    }
    ASSERT_GE(records.size(), 3u);
    const std::vector<Frame> observations = Undated(FramesOf(moved));
    // The first frame of the second epoch: its first observation frame's kind come again.
    const auto observation = [](const Frame& f) { return f.number >= 1071 && f.number <= 1137; };
    const auto one = std::find_if(observations.begin(), observations.end(), observation);
    ASSERT_NE(one, observations.end());
    const auto first =
        std::find_if(one + 1, observations.end(), [&](const Frame& f) { return f.number == one->number; });
    ASSERT_NE(first, observations.end());
    for (const bool before : {true, false}) {
        const auto place = [&](const std::vector<Frame>& gps) {
            std::vector<Frame> f(observations.begin(), before ? observations.begin() : first + 1);
            f.insert(f.end(), gps.begin(), gps.end());
            f.insert(f.end(), before ? observations.begin() : first + 1, observations.end());
            return f;
        };
        const char* where = before ? "before the first observation" : "after the first epoch";
        const Dated whole = Convert(Join(place(records)), dir);
        ASSERT_FALSE(whole.epochs.empty()) << where;
        ASSERT_EQ(whole.epochs.begin()->first, (std::pair<int32_t, int64_t>{2241, 1800000})) << where;
        const size_t n = records.size();
        for (const auto& [from, to] : std::vector<std::pair<size_t, size_t>>{
                 {0, 1}, {0, 2}, {n / 2, n / 2 + 1}, {n - 1, n}, {n - 2, n}})
            for (const int off : {-1, 2}) {
                std::vector<Frame> gps = records;
                for (size_t at = from; at < to; ++at) {
                    Frame& odd = gps[at];
                    Set(odd.bytes, 18, 10, static_cast<uint64_t>((2241 + off) % 1024));
                    for (const size_t pos : {56u, 288u}) // toc and toe 2 h on
                        Set(odd.bytes, pos, 16, Get(odd.bytes, pos, 16) + 7200 / 16);
                    Checksum(odd.bytes);
                }
                const Dated got = Convert(Join(place(gps)), dir);
                EXPECT_TRUE(got.epochs == whole.epochs)
                    << where << ", records " << from << " to " << to << " of " << n << ", week field " << off
                    << ": first epoch week " << (got.epochs.empty() ? 0 : got.epochs.begin()->first.first);
            }
    }
}

// BDS and Galileo week fields date a recording that sends no GPS record and no 1013, and one satellite's
// field off the others' dates none of it: the real recording of 2022-12-13 (no 1013) without its GPS and
// GLONASS records, with Galileo and BDS records, BDS alone and Galileo alone; and each with the first, a
// middle or the last record of the kept system's week field 2 before or 1 after the others'. Every epoch
// and record as in the recording whole and untouched (before, such a recording took the week of the clock).
TEST(RtcmDates, BdsAndGalileoFieldsDateARecordingWithoutGpsOnes)
{
    TempDir dir;
    const std::vector<Frame> all = Recording("rtcm3/20221213-010900.rtcm");
    const Dated whole = Convert(Join(all), dir);
    ASSERT_FALSE(whole.epochs.empty());
    ASSERT_EQ(whole.epochs.begin()->first.first, 2240);
    const auto galileo = [](int n) { return n == 1045 || n == 1046; };
    const struct {
        const char* name;
        bool bds, galileo;
    } kinds[] = {{"BDS and Galileo", true, true}, {"BDS alone", true, false}, {"Galileo alone", false, true}};
    for (const auto& kind : kinds) {
        std::vector<Frame> frames;
        std::set<int32_t> kept; // the satellites of the records kept, by their numbers here
        for (const Frame& f : all)
            if (f.number != 1019 && f.number != 1020 && (f.number != 1042 || kind.bds) &&
                (!galileo(f.number) || kind.galileo))
                frames.push_back(f);
        std::set<std::tuple<int32_t, int32_t, int64_t>> expected;
        for (const auto& r : whole.ephemerides)
            if ((kind.bds && std::get<0>(r) >= 257 && std::get<0>(r) <= 320) ||
                (kind.galileo && std::get<0>(r) >= 1025 && std::get<0>(r) <= 1280))
                expected.insert(r);
        ASSERT_FALSE(expected.empty()) << kind.name;
        std::vector<size_t> records;
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].number == (kind.bds ? 1042 : 1046))
                records.push_back(i);
        ASSERT_GE(records.size(), 3u) << kind.name;
        // The untouched stream, then one record's field off (BDS: 13 bits from 1356; Galileo: 12 from 1024).
        const int bits = kind.bds ? 13 : 12;
        for (const size_t at : {records.size(), size_t{0}, records.size() / 2, records.size() - 1})
            for (const int off : {-2, 1}) {
                if (at == records.size() && off != 1)
                    continue;
                std::vector<Frame> f = frames;
                std::string what = kind.name;
                if (at < records.size()) {
                    Frame& odd = f[records[at]];
                    Set(odd.bytes, 18, bits, Get(odd.bytes, 18, bits) + static_cast<uint64_t>(off));
                    Checksum(odd.bytes);
                    what += ", record " + std::to_string(at) + " week field " + std::to_string(off);
                }
                const Dated got = Convert(Join(f), dir);
                EXPECT_EQ(got.epochs.size(), whole.epochs.size()) << what;
                ExpectOfTheWhole(got, whole, f, 0, what);
                EXPECT_EQ(got.ephemerides, expected) << what;
            }
    }
}

namespace {
// Satellites `from` to `to` (in the order their first records of message `number` come) with every such
// record changed by `change`.
std::vector<Frame> OddSatellites(std::vector<Frame> frames, int number, size_t from, size_t to,
                                 const std::function<void(Bytes&)>& change, std::set<uint64_t>* odd = nullptr)
{
    std::vector<uint64_t> sats;
    for (Frame& f : frames) {
        if (f.number != number)
            continue;
        const uint64_t sat = Get(f.bytes, 12, 6);
        auto it = std::find(sats.begin(), sats.end(), sat);
        if (it == sats.end())
            it = sats.insert(sats.end(), sat);
        const auto k = static_cast<size_t>(it - sats.begin());
        if (k >= from && k < to) {
            if (odd)
                odd->insert(sat);
            change(f.bytes);
            Checksum(f.bytes);
        }
    }
    return frames;
}

size_t SatellitesOf(const std::vector<Frame>& frames, int number)
{
    std::set<uint64_t> sats;
    for (const Frame& f : frames)
        if (f.number == number)
            sats.insert(Get(f.bytes, 12, 6));
    return sats.size();
}

// A field of `bits` bits at `pos` moved by `add`, modulo its range.
std::function<void(Bytes&)> Added(size_t pos, int bits, int64_t add)
{
    return [=](Bytes& b) {
        const uint64_t mask = (uint64_t{1} << bits) - 1;
        Set(b, pos, bits, static_cast<uint64_t>(static_cast<int64_t>(Get(b, pos, bits)) + add) & mask);
    };
}

// The 2022-12-13 recording (no 1013) with only the dating messages `kept` (and a 1013 every 10 s: with1013).
std::vector<Frame> Keeping(const std::set<int>& kept, bool with1013 = false)
{
    std::vector<Frame> out;
    for (const Frame& f : Recording("rtcm3/20221213-010900.rtcm"))
        if (!Dating(f.number) || kept.count(f.number))
            out.push_back(f);
    return with1013 ? FramesOf(With1013(Join(out), 2240, 10, 18, Place1013::Among)) : out;
}

// The GLONASS records of the 2019-01-20 recording's first three batches (24 satellites) as a receiver
// `days` days later (20 by default) sent them: another recording's ephemerides alone.
std::vector<Frame> GlonassBlockLater(int days = 20)
{
    std::vector<Frame> out = RoverBatches(3, false, false, 0, 0);
    for (Frame& f : out) {
        Added(268, 11, days)(f.bytes);
        Checksum(f.bytes);
    }
    return out;
}

// GLONASS records of which the first satellite's give no four-year interval (no additional data) and a
// middle one's a stale one (N4 2, 2000 to 2003), as receivers send them.
std::vector<Frame> OddIntervals(std::vector<Frame> frames)
{
    const size_t n = SatellitesOf(frames, 1020);
    frames = OddSatellites(frames, 1020, 0, 1, [](Bytes& b) { Set(b, 281, 1, 0); });
    return OddSatellites(frames, 1020, n / 2, n / 2 + 1, [](Bytes& b) { Set(b, 325, 5, 2); });
}

// A recording that starts with its GLONASS records, before its first observation: the 2019-01-20 recording's
// first batch of them (24 satellites) and the epochs up to the next.
std::vector<Frame> GlonassAhead()
{
    const std::vector<Frame> batch = RoverBatches(1, false, true, 0, 0);
    return {std::find_if(batch.begin(), batch.end(), [](const Frame& f) { return f.number == 1020; }),
            batch.end()};
}
} // namespace

// The GPS week fields of n satellites (3 to 5) sent with the observations all give the recording's week,
// 2240, the satellites that move later first (their earlier fields open the ways); then k of them send a
// field of the week after (the others send nothing more). A satellite speaks by its latest field: the week
// moves to 2241 once the movers are two or more and no fewer than the satellites whose latest fields still
// give 2240 (a tie moves it), and stays where they are fewer. The 2022-12-13 recording without 1013, its GPS
// records of toc 02:00 alone (sent 25 s and 55 s after its start).
TEST(RtcmDates, TheGpsWeekMovesWhereAsManySatellitesLatestFieldsMoveIt)
{
    TempDir dir;
    const std::vector<Frame> frames = Keeping({1019});
    // The satellites of the batch at 25 s, in the order they are sent.
    std::vector<uint64_t> order;
    for (const Frame& f : frames)
        if (f.number == 1019 && Get(f.bytes, 288, 16) * 16 == 180000 &&
            std::find(order.begin(), order.end(), Get(f.bytes, 12, 6)) == order.end())
            order.push_back(Get(f.bytes, 12, 6));
    ASSERT_GE(order.size(), 5u);
    const struct Case {
        size_t n, k;
        bool moves;
    } cases[] = {{3, 1, false}, {3, 2, true},  {4, 1, false}, {4, 2, true},
                 {4, 3, true},  {5, 1, false}, {5, 2, false}, {5, 3, true}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.k) + " of " + std::to_string(c.n) + " satellites move";
        std::vector<Frame> out;
        std::set<uint64_t> sent;
        for (Frame f : frames) {
            if (f.number == 1019) {
                const uint64_t sat = Get(f.bytes, 12, 6);
                const auto at = static_cast<size_t>(std::find(order.begin(), order.end(), sat) - order.begin());
                const bool again = !sent.insert(sat).second;
                if (at >= (again ? c.k : c.n))
                    continue;
                if (again) {
                    Added(18, 10, 1)(f.bytes);
                    Checksum(f.bytes);
                }
            }
            out.push_back(f);
        }
        const Dated got = Convert(Join(out), dir);
        ASSERT_FALSE(got.epochs.empty()) << what;
        EXPECT_EQ(got.epochs.begin()->first.first, c.moves ? 2241 : 2240) << what;
    }
}

// The date of a recording is what most of its satellites' fields agree on, wherever the odd ones stand: each
// kind of dating field (GPS, GLONASS four-year interval and day, BDS, Galileo; a 1013 beside odd GPS fields;
// GLONASS records all sent before the first observation; BDS fields beside GPS ones, whose 1024-week period
// they tell) with the first satellite's, the first two's, a middle one's, the last one's, the last two's or a
// third of the satellites' fields off (weeks, a whole 1024-week period, another interval, days). Every epoch
// and record as in the recording untouched, each record once, none after today.
TEST(RtcmDates, MostSatellitesFieldsDateTheRecordingWhereverTheOddOnesStand)
{
    TempDir dir;
    const std::vector<Frame> glonass = RoverBatches(3, false, true, 0, 0);
    const std::vector<Frame> rover = Rover(Everything);
    // A change, and whether the odd records keep their own day in the agreed four-year interval (a day field
    // off by days: the record stays on its day, written once, and moves nothing else).
    struct Change {
        const char* name;
        std::function<void(Bytes&)> how;
        bool ownDay = false;
    };
    const struct Kind {
        const char* name;
        std::vector<Frame> frames;
        int number;
        std::vector<Change> changes;
    } kinds[] = {
        {"GPS",
         Keeping({1019}),
         1019,
         {{"week -1", Added(18, 10, -1)}, {"week +1", Added(18, 10, 1)}, {"week +3", Added(18, 10, 3)}}},
        {"GPS of the 2019 rover",
         rover,
         1019,
         {{"week -1", Added(18, 10, -1)}, {"week +2", Added(18, 10, 2)}}},
        {"GPS beside a 1013",
         Keeping({1019}, true),
         1019,
         {{"week +1", Added(18, 10, 1)}, {"week -2", Added(18, 10, -2)}}},
        {"GLONASS",
         glonass,
         1020,
         {{"N4 1", Added(325, 5, -5)},
          {"N4 5", Added(325, 5, -1)},
          {"N4 7", Added(325, 5, 1)},
          {"NT +3 days", Added(268, 11, 3), true}}},
        {"GLONASS sent before the first observation",
         GlonassAhead(),
         1020,
         {{"N4 5", Added(325, 5, -1)}, {"NT +3 days", Added(268, 11, 3), true}}},
        {"BDS",
         Keeping({1042}),
         1042,
         {{"week -1", Added(18, 13, -1)},
          {"week +2", Added(18, 13, 2)},
          {"week +1024", Added(18, 13, 1024)}}},
        {"Galileo",
         Keeping({1045, 1046}),
         1046,
         {{"week -1", Added(18, 12, -1)},
          {"week +2", Added(18, 12, 2)},
          {"week +1024", Added(18, 12, 1024)}}},
        {"BDS beside GPS", Keeping({1019, 1042}), 1042, {{"week +1024", Added(18, 13, 1024)}}},
    };
    for (const Kind& kind : kinds) {
        const Dated whole = Convert(Join(kind.frames), dir);
        ASSERT_FALSE(whole.epochs.empty()) << kind.name;
        ASSERT_FALSE(whole.ephemerides.empty()) << kind.name;
        const size_t n = SatellitesOf(kind.frames, kind.number);
        ASSERT_GE(n, 6u) << kind.name;
        const struct {
            const char* name;
            size_t from, to;
        } places[] = {{"first", 0, 1},
                      {"first two", 0, 2},
                      {"middle", n / 2, n / 2 + 1},
                      {"last", n - 1, n},
                      {"last two", n - 2, n},
                      {"a third", 0, n / 3}};
        for (const Change& change : kind.changes)
            for (const auto& place : places) {
                const std::string what = std::string(kind.name) + ", " + change.name + ", " + place.name;
                std::set<uint64_t> odd;
                const Dated got = Convert(
                    Join(OddSatellites(kind.frames, kind.number, place.from, place.to, change.how, &odd)),
                    dir);
                EXPECT_TRUE(got.epochs == whole.epochs)
                    << what << ": first epoch in week "
                    << (got.epochs.empty() ? 0 : got.epochs.begin()->first.first);
                auto expected = whole.ephemerides, records = got.ephemerides;
                // The odd satellites' records that keep their own day: as many as untouched, the others' as
                // they are.
                const auto oddOnes = [&](std::set<std::tuple<int32_t, int32_t, int64_t>>& in) {
                    size_t n = 0;
                    for (auto it = in.begin(); it != in.end();)
                        if (change.ownDay && odd.count(static_cast<uint64_t>(std::get<0>(*it) - 37))) {
                            it = in.erase(it);
                            ++n;
                        } else {
                            ++it;
                        }
                    return n;
                };
                EXPECT_EQ(oddOnes(records), oddOnes(expected)) << what;
                EXPECT_TRUE(records == expected) << what << Difference(records, expected);
                EXPECT_EQ(got.records, got.ephemerides.size()) << what << ": a record written twice";
            }
    }
}

namespace {
// An observation message: legacy GPS or GLONASS, or MSM of any system.
bool Observation(int n)
{
    return (n >= 1001 && n <= 1004) || (n >= 1009 && n <= 1012) ||
           (n >= 1071 && n <= 1137 && n % 10 >= 1 && n % 10 <= 7);
}

// The block's frames put in among the host's: in front, right before the host's first observation (where
// other frames come before it), after it, between (before the host's observation nearest its middle), behind,
// and interleaved (a share of them after each of the host's first three runs of records of message `number`,
// all after the one where it has one).
std::vector<std::pair<const char*, std::vector<Frame>>> Placings(const std::vector<Frame>& host,
                                                                 const std::vector<Frame>& block, int number)
{
    size_t middle = host.size() / 2, first = 0, runs = 0;
    while (middle < host.size() && Dating(host[middle].number))
        ++middle;
    while (first < host.size() && !Observation(host[first].number))
        ++first;
    for (size_t i = 0; i < host.size(); ++i)
        runs += host[i].number == number && (i + 1 == host.size() || host[i + 1].number != number) ? 1 : 0;
    runs = std::min<size_t>(runs, 3);
    const auto after = [&](std::optional<size_t> at, bool interleaved) {
        std::vector<Frame> out;
        if (!at && !interleaved)
            out = block;
        size_t run = 0, b = 0;
        for (size_t i = 0; i < host.size(); ++i) {
            out.push_back(host[i]);
            const bool runEnds =
                host[i].number == number && (i + 1 == host.size() || host[i + 1].number != number);
            if (interleaved && runEnds && run < runs)
                for (++run; b < block.size() && b < run * block.size() / runs; ++b)
                    out.push_back(block[b]);
            if (!interleaved && at == i)
                out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    };
    std::vector<std::pair<const char*, std::vector<Frame>>> out = {{"in front", after(std::nullopt, false)}};
    if (first > 0)
        out.emplace_back("before the first observation", after(first - 1, false));
    out.insert(out.end(), {{"after the first observation", after(first, false)},
                           {"between", after(middle - 1, false)},
                           {"behind", after(host.size() - 1, false)}});
    if (runs > 0)
        out.emplace_back("interleaved", after(std::nullopt, true));
    return out;
}

// The records of message `number` of `frames` as a receiver `weeks` weeks and `days` days later sent them
// (by default 17 days: two weeks on, their toc and toe three days on): another recording's ephemerides
// alone. The week field and the toc and toe (bit, width, scale) of GPS, BDS and Galileo I/NAV records.
std::vector<Frame> BlockLater(const std::vector<Frame>& frames, int number, int weeks = 2, int days = 3)
{
    const struct {
        int number, weekBits;
        size_t toc, toe;
        int tBits, scale;
    } kinds[] = {{1019, 10, 56, 288, 16, 16}, {1042, 13, 54, 299, 17, 8}, {1046, 12, 62, 294, 14, 60}};
    const auto* k =
        std::find_if(std::begin(kinds), std::end(kinds), [&](const auto& c) { return c.number == number; });
    std::vector<Frame> out;
    for (Frame f : frames) {
        if (f.number != number)
            continue;
        Added(18, k->weekBits, weeks)(f.bytes);
        for (const size_t at : {k->toc, k->toe})
            Added(at, k->tBits, static_cast<int64_t>(days * kDay) / k->scale)(f.bytes);
        Checksum(f.bytes);
        out.push_back(f);
    }
    return out;
}

// The dating frames of a recording but its 1013s, of the messages `numbers` (all: none given): another
// recording's ephemerides alone.
std::vector<Frame> RecordsOf(const std::vector<Frame>& frames, const std::set<int>& numbers = {})
{
    std::vector<Frame> out;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(out), [&](const Frame& f) {
        return Dating(f.number) && f.number != 1013 && (numbers.empty() || numbers.count(f.number));
    });
    return out;
}

// The GLONASS records that give their day (N_T) among `frames`: one without it (the 2016 stream's R26) has
// no date of its own, and takes the day of the observations sent around it.
std::vector<Frame> WithGlonassDays(std::vector<Frame> frames)
{
    std::erase_if(frames, [](const Frame& f) { return f.number == 1020 && Get(f.bytes, 268, 11) == 0; });
    return frames;
}

// The simulated station's first `epochs` seconds (from 10:00 GPS on Sunday 2024-06-02, week 2317): its first
// batch of ephemerides (GPS, GLONASS without their four-year interval, N_T 154, Galileo, BDS) comes before
// its first observation, the next a minute on.
std::vector<Frame> Simulated(int epochs)
{
    samples::RtcmSampleOptions o;
    o.site.epochs = epochs;
    return FramesOf(samples::MakeRtcmSample(o));
}

// Epochs by time of week alone: those of a recording without a date of its own, whose week the data beside
// it give.
std::map<int64_t, std::set<int32_t>>
OfAnyWeek(const std::map<std::pair<int32_t, int64_t>, std::set<int32_t>>& in)
{
    std::map<int64_t, std::set<int32_t>> out;
    for (const auto& [t, sats] : in)
        out[t.second].insert(sats.begin(), sats.end());
    return out;
}
} // namespace

// A block of records that agree among themselves on another date (another recording's ephemerides: GLONASS
// ones 20 or 17 days later, 24 satellites; GPS, BDS or Galileo ones 17 days later, GPS ones 14 days later
// beside a recording of GLONASS records) is dated by its own agreement wherever it lies: in front of a
// recording, right before its first observation, after it, between its observations, behind it, interleaved
// with its records, and alone; it dates none of the recording's epochs, nor does a recording dated by one
// satellite's records alone take its date. The recording's own records: its GLONASS ones, those of every
// system, or its GLONASS ones all sent before its first observation (the block among the observations is then
// the only date there). Each converts as its parts do alone, the block's records those of their own
// recording, untouched, as many days on.
// Then blocks of other years beside hosts of other years, each record at the date its own bits give (as the
// block alone gives it), once: the real stream of 2016-04-06 (GPS, GLONASS with their four-year interval, N4
// 6, Galileo, whose weeks place the GPS ones' 1024-week period; also with one GLONASS record without its
// interval and one of a stale one, which keep their day N_T in the interval the block agrees on; its GLONASS
// records alone) and the simulated station's first batch of 2024-06-02 (GPS, GLONASS without their interval,
// Galileo, BDS: the GLONASS ones on their day N_T in the interval the others' weeks give; its Galileo or BDS
// records alone), beside the simulated station (2024, its first batch before its first observation), the
// recordings of 2022-12-13 and of 2019-01-20 (N4 6) and one without a date of its own (the 2022 one without
// its dating messages on a Friday, which takes its week beside the block); and the simulated station's first
// 400 frames, whose first batch comes before its first observation, in front of or behind each host: its
// records are dated by its own observations, once.
TEST(RtcmDates, ABlockOfAnotherDateIsDatedByItsOwnAgreementWhereverItLies)
{
    TempDir dir;
    const std::vector<Frame> glonass = RoverBatches(3, false, false, 0, 0);
    struct Kind {
        std::string name;
        std::vector<Frame> host, block;
        int number;
        std::vector<Frame> untouched; // the recording the block's records are of, `days` days before
        int days = 0;
        bool undatedHost = false;    // the host's epochs take their week beside the block
        bool blockRecording = false; // the block is a recording with observations: in front and behind only
        bool whole = false;          // the block comes whole, never interleaved
    };
    std::vector<Kind> kinds = {
        {"a host of GLONASS records", RoverBatches(3, false, true, 0, 0), GlonassBlockLater(), 1020, glonass,
         20},
        {"a host with every record", RoverBatches(3, true, true, 0, 0), GlonassBlockLater(), 1020, glonass,
         20},
        {"a host of GLONASS records, a block with a record without its four-year interval and one of a stale "
         "interval",
         RoverBatches(3, false, true, 0, 0), OddIntervals(GlonassBlockLater()), 1020, glonass, 20},
        {"a host with every record, a block with a record without its four-year interval and one of a stale "
         "interval",
         RoverBatches(3, true, true, 0, 0), OddIntervals(GlonassBlockLater()), 1020, glonass, 20},
        {"a host of GLONASS records sent before its first observation", GlonassAhead(), GlonassBlockLater(17),
         1020, glonass, 17},
        {"a host of GLONASS records, a block of GPS records", RoverBatches(3, false, true, 0, 0),
         BlockLater(Keeping({1019}), 1019, 2, 0), 1020, Keeping({1019}), 14},
        {"GPS", Keeping({1019}), BlockLater(Keeping({1019}), 1019), 1019, Keeping({1019}), 17},
        {"BDS", Keeping({1042}), BlockLater(Keeping({1042}), 1042), 1042, Keeping({1042}), 17},
        {"Galileo", Keeping({1045, 1046}), BlockLater(Keeping({1046}), 1046), 1046, Keeping({1046}), 17}};
    const std::vector<Frame> stream16 = WithGlonassDays(Recording("rtcm3/rtcm3.2.log")),
                             simulated = Simulated(90);
    const std::vector<Frame> batch24 = RecordsOf(Simulated(1));
    const struct {
        const char* name;
        std::vector<Frame> frames;
        bool of2024, recording, whole;
    } blocks[] = {
        // Whole: the 2016 stream's GPS records come first, and a share of them alone has only 10-bit weeks,
        // which a block lies in the 1024-week period of the host's date with.
        {"GPS, GLONASS and Galileo records of 2016", RecordsOf(stream16), false, false, true},
        {"GPS, GLONASS and Galileo records of 2016, one GLONASS record without its four-year interval and "
         "one "
         "of a stale interval",
         OddIntervals(RecordsOf(stream16)), false, false, true},
        {"GLONASS records of 2016", RecordsOf(stream16, {1020}), false, false, false},
        {"GPS, GLONASS, Galileo and BDS records of 2024", batch24, true, false, false},
        {"Galileo records of 2024", RecordsOf(batch24, {1046}), true, false, false},
        {"BDS records of 2024", RecordsOf(batch24, {1042}), true, false, false},
        {"the first 400 frames of a recording of 2024",
         {simulated.begin(), simulated.begin() + 400},
         true,
         true,
         true}};
    const std::vector<Frame> tuesday = Recording("rtcm3/20221213-010900.rtcm");
    const struct {
        const char* name;
        std::vector<Frame> frames;
        bool of2024, undated;
    } hosts[] = {{"a host of 2024", simulated, true, false},
                 {"a host of 2022", tuesday, false, false},
                 {"a host of 2019", RoverBatches(3, true, true, 0, 0), false, false},
                 {"a host without a date",
                  FramesOf(Moved(Join(Undated(tuesday)), 2240, 500000 - 176962, 0, {})), false, true}};
    for (const auto& block : blocks)
        for (const auto& host : hosts)
            if (!block.of2024 || !host.of2024)
                kinds.push_back({std::string(block.name) + ", " + host.name,
                                 host.frames,
                                 block.frames,
                                 1020,
                                 {},
                                 0,
                                 host.undated,
                                 block.recording,
                                 block.whole});
    for (const auto& kind : kinds) {
        const Dated blockAlone = Convert(Join(kind.block), dir);
        ASSERT_FALSE(blockAlone.ephemerides.empty()) << kind.name;
        if (!kind.untouched.empty()) {
            // The block's records lie `days` days after their own recording's, whatever interval an odd
            // GLONASS one gives.
            std::set<std::tuple<int32_t, int32_t, int64_t>> later;
            for (const auto& [sat, week, s] : Convert(Join(kind.untouched), dir).ephemerides) {
                const auto t =
                    static_cast<int64_t>(week * kWeek) + s + static_cast<int64_t>(kind.days * kDay);
                later.emplace(sat, static_cast<int32_t>(t / static_cast<int64_t>(kWeek)),
                              t % static_cast<int64_t>(kWeek));
            }
            EXPECT_TRUE(blockAlone.ephemerides == later)
                << kind.name << Difference(blockAlone.ephemerides, later);
        }
        const Dated alone = Convert(Join(kind.host), dir);
        ASSERT_FALSE(alone.epochs.empty()) << kind.name;
        auto both = alone.ephemerides;
        both.insert(blockAlone.ephemerides.begin(), blockAlone.ephemerides.end());
        ASSERT_EQ(both.size(), alone.ephemerides.size() + blockAlone.ephemerides.size()) << kind.name;
        auto epochs = alone.epochs;
        epochs.insert(blockAlone.epochs.begin(), blockAlone.epochs.end());
        ASSERT_EQ(epochs.size(), alone.epochs.size() + blockAlone.epochs.size()) << kind.name;
        for (const auto& [where, frames] : Placings(kind.host, kind.block, kind.number)) {
            const std::string place = where;
            if ((kind.blockRecording && place != "in front" && place != "behind") ||
                (kind.whole && place == "interleaved"))
                continue;
            const std::string what = kind.name + ", the block " + where;
            const Dated got = Convert(AsOneReceiver({Join(frames)}), dir);
            if (kind.undatedHost) {
                // The block's own epochs as alone; the host's at their times of week.
                auto hosts = got.epochs;
                for (const auto& [t, sats] : blockAlone.epochs)
                    EXPECT_EQ(hosts.erase(t), 1u) << what << ": epoch " << t.first << ":" << t.second;
                EXPECT_TRUE(OfAnyWeek(hosts) == OfAnyWeek(alone.epochs)) << what;
            } else {
                EXPECT_TRUE(got.epochs == epochs)
                    << what << ": " << got.epochs.size() << " epochs, the first in week "
                    << (got.epochs.empty() ? 0 : got.epochs.begin()->first.first) << ", not "
                    << epochs.begin()->first.first;
            }
            EXPECT_TRUE(got.ephemerides == both) << what << Difference(got.ephemerides, both);
            EXPECT_EQ(got.records, got.ephemerides.size()) << what << ": a record written twice";
        }
    }
    // A recording whose one GLONASS record dates it, the GLONASS block behind.
    std::vector<Frame> oneSatellite;
    bool kept = false;
    for (const Frame& f : RoverBatches(1, false, true, 0, 0))
        if (f.number != 1020 || !std::exchange(kept, true))
            oneSatellite.push_back(f);
    SCOPED_TRACE("a recording dated by one satellite's record, the block behind");
    ExpectAsAlone({Join(oneSatellite), Join(GlonassBlockLater())}, dir);
}

// The rules together: each kind of dating field with the odd ones nowhere, first, the first two, in the
// middle, last or a third of the satellites; beside no block, or a block of another recording's records of
// that kind 17 to 20 days before (in front, after the first observation, between, behind, interleaved);
// under a clock before the data, an hour into them and after them. Each row converts as the untouched
// recording and the block do alone under the same clock: every epoch and record, each record once. A block
// of 10-bit GPS weeks, which tell no 1024-week period, lies in the host's where the host has a full date
// (1013), as the block alone does under a clock in that period.
TEST(RtcmDates, OddFieldsBlocksAndClocksTogetherConvertAsTheUntouchedPartsAlone)
{
    RUN_UNDER_PINNABLE_CLOCK();
    TempDir dir;
    const struct {
        const char* name;
        std::vector<Frame> host, block;
        int number;
        std::function<void(Bytes&)> odd;
        bool blockInHostsPeriod = false;
    } kinds[] = {
        {"GPS week +1", Keeping({1019}), BlockLater(Keeping({1019}), 1019, -3, 4), 1019, Added(18, 10, 1)},
        {"GPS beside a 1013, week -2", Keeping({1019}, true), BlockLater(Keeping({1019}), 1019, -3, 4), 1019,
         Added(18, 10, -2), true},
        {"GLONASS N4 5", RoverBatches(3, false, true, 0, 0), GlonassBlockLater(-20), 1020, Added(325, 5, -1)},
        {"GLONASS NT +20", RoverBatches(3, false, true, 0, 0), GlonassBlockLater(-20), 1020,
         Added(268, 11, 20)},
        {"BDS week +2", Keeping({1042}), BlockLater(Keeping({1042}), 1042, -3, 4), 1042, Added(18, 13, 2)},
        {"Galileo week -1", Keeping({1045, 1046}), BlockLater(Keeping({1046}), 1046, -3, 4), 1046,
         Added(18, 12, -1)}};
    const std::string after = "2026-12-16 12:00:00";
    for (const auto& kind : kinds) {
        ASSERT_TRUE(testtools::PinClock(after));
        const Dated untouched = Convert(Join(kind.host), dir), blockAfter = Convert(Join(kind.block), dir);
        ASSERT_FALSE(untouched.epochs.empty()) << kind.name;
        // An hour after the recording's first epoch, in UTC.
        const auto [week, ms] = untouched.epochs.begin()->first;
        const auto inside =
            static_cast<std::time_t>(week * kWeek + static_cast<double>(ms) / 1000 + 3600 + 315964800 - 18);
        std::tm tm{};
        gmtime_r(&inside, &tm);
        char moment[80];
        std::strftime(moment, sizeof moment, "%Y-%m-%d %H:%M:%S", &tm);
        const size_t n = SatellitesOf(kind.host, kind.number);
        const struct {
            const char* name;
            size_t from, to;
        } places[] = {{"none", 0, 0},      {"first", 0, 1},
                      {"first two", 0, 2}, {"middle", n / 2, n / 2 + 1},
                      {"last", n - 1, n},  {"a third", 0, n / 3}};
        for (const std::string& clock : {std::string("2017-06-01 12:00:00"), std::string(moment), after}) {
            ASSERT_TRUE(testtools::PinClock(clock));
            const Dated host = Convert(Join(kind.host), dir);
            const Dated block = kind.blockInHostsPeriod ? blockAfter : Convert(Join(kind.block), dir);
            ASSERT_FALSE(block.ephemerides.empty()) << kind.name;
            auto both = host.ephemerides;
            both.insert(block.ephemerides.begin(), block.ephemerides.end());
            ASSERT_EQ(both.size(), host.ephemerides.size() + block.ephemerides.size()) << kind.name;
            for (const auto& place : places) {
                const std::vector<Frame> odd =
                    OddSatellites(kind.host, kind.number, place.from, place.to, kind.odd);
                auto rows = Placings(odd, kind.block, kind.number);
                rows.insert(rows.begin(), {"nowhere", odd});
                for (const auto& [where, frames] : rows) {
                    const std::string what = std::string(kind.name) + ", odd " + place.name + ", block " +
                                             where + ", clock " + clock;
                    const auto& expected = frames.size() == odd.size() ? host.ephemerides : both;
                    const Dated got = Convert(Join(frames), dir);
                    EXPECT_TRUE(got.epochs == host.epochs) << what;
                    EXPECT_TRUE(got.ephemerides == expected) << what << Difference(got.ephemerides, expected);
                    EXPECT_EQ(got.records, got.ephemerides.size()) << what << ": a record written twice";
                }
            }
        }
    }
}
