// The start of a recording as a dimension: recordings that cross the GPS week's end, cut to start at every
// frame from two minutes before it to two minutes after. Each cut's ephemerides (satellite, time of clock,
// week and toe, orbit and clock values) and epochs are those of the whole recording, each ephemeris written
// once, and the whole's epochs from the cut's first whole one on and its records of the cut's ephemeris
// frames are the cut's. A real recording that starts 16 s before the week's end (2012-10-13, GPS and GLONASS
// ephemerides, week fields of each record's own toe), and recordings with GPS, Galileo and BDS ephemerides
// whose times and week fields are moved across a week's end (checksums recomputed; their GLONASS ephemerides
// left out): one of 2019-01-20 moved to start 64 s before the week's end of 2019-01-26; one of 2022-12-13
// moved to start 30 s before and 18 s after that of 2022-12-17, with each system's week field, independently,
// the week each record was sent in, the week of its own time of clock, or one week more or less than either
// (as receivers fill them; ctest runs one system's off at a time, the whole sweep every combination), and
// with a GLONASS day of week of 0; and the same moved to 50 s before the end of 2018-07-14 with Galileo and
// BDS fields one week more than the week sent; and streams of a receiver that gives a GPS record the week it
// collected it in, with and without 1013, cut before the week's end. ctest runs a sample of the cuts;
// KVL_WEEK_END_SWEEP=all every one, KVL_WEEK_END_SWEEP_PART=k/n the k-th of n shares
// (scripts/week-end-sweep.sh), KVL_WEEK_END_SWEEP_ONLY=text the recordings whose name holds it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RawData.h"
#include "Rtcm3Frames.h"
#include "TestTools.h"
#include "WeekEnd.h"
#include "testsupport/Setup.h"

using namespace readraw;
using testtools::TempDir;

namespace {
using namespace rtcmframes;

// The first frame of each epoch's first observation message within `seconds` of the week's end, by GPS time.
std::vector<size_t> CutsNearWeekEnd(const std::vector<Frame>& frames, double seconds, double boundary = 0)
{
    std::vector<size_t> cuts;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int n = frames[i].number;
        if (n != 1077)
            continue;
        double t = static_cast<double>(Get(frames[i].bytes, 24, 30)) / 1000 - boundary;
        if (t > kWeek / 2)
            t -= kWeek;
        if (std::fabs(t) <= seconds)
            cuts.push_back(i);
    }
    return cuts;
}

struct Sweep {
    std::string name;
    Bytes bytes;
    bool sample = true;       // in ctest's sample
    bool everyFrame = true;   // the whole sweep cuts at every frame, else at every epoch's first
    int32_t week = 2240;      // the GPS week it lies in
    double boundary = 0;      // GPS second of week the cuts are taken around: the week's end, or a midnight
    double range = 120;       // ... from this many seconds before it to as many after
    int32_t boundaryWeek = 0; // the week that boundary lies in (its start is the week's end)
    // A receiver whose cuts in the week's last five seconds the README says are dated a week after the whole
    // (see InTheLastSeconds): its Galileo fields a week ahead, or its GPS fields a week below the week sent.
    bool lateAtTheEnd = false;
};

// Each system's week field as receivers fill it, the others' the week sent: the week of the record's toc,
// and one week more or less than either.
std::vector<std::pair<std::string, WeekFields>> OneSystemOff()
{
    std::vector<std::pair<std::string, WeekFields>> out;
    const std::pair<const char*, WeekField> kinds[] = {{"toc", {true, 0}},
                                                       {"toc + 1", {true, 1}},
                                                       {"toc - 1", {true, -1}},
                                                       {"sent + 1", {false, 1}},
                                                       {"sent - 1", {false, -1}}};
    for (const auto& [kind, field] : kinds) {
        WeekFields f;
        f.gps = field;
        out.emplace_back(std::string("GPS ") + kind, f);
        f = {};
        f.galileo = field;
        out.emplace_back(std::string("Galileo ") + kind, f);
        f = {};
        f.bds = field;
        out.emplace_back(std::string("BDS ") + kind, f);
    }
    return out;
}

// Every system's week field of any of the six kinds, each independently.
std::vector<std::pair<std::string, WeekFields>> AllKinds()
{
    std::vector<std::pair<std::string, WeekFields>> out;
    const std::pair<const char*, WeekField> kinds[] = {{"sent", {false, 0}},    {"sent+1", {false, 1}},
                                                       {"sent-1", {false, -1}}, {"toc", {true, 0}},
                                                       {"toc+1", {true, 1}},    {"toc-1", {true, -1}}};
    for (const auto& g : kinds)
        for (const auto& e : kinds)
            for (const auto& c : kinds)
                out.emplace_back(std::string("GPS ") + g.first + ", Galileo " + e.first + ", BDS " + c.first,
                                 WeekFields{g.second, e.second, c.second});
    return out;
}

std::vector<Sweep> Recordings(bool all)
{
    const std::string dir = KVL_DATA_DIR;
    const Bytes rover = testtools::ReadBytes(dir + "/rtcm3/20190120_1956_rover.023");
    const Bytes msm = testtools::ReadBytes(dir + "/rtcm3/20221213-010900.rtcm");
    // 2019-01-20 21:01:20.6 moved to 2019-01-26 23:59:xx, 64 s before the week's end.
    const double rover64 = kWeek - 75680.6 - 64;
    // 2022-12-13 01:09:22 moved to start 30 s before the week's end and 18 s after it (a daily file cut at
    // UTC midnight); its ephemerides by 4 days 22 hours: GPS ones of toc 0 s of the new week, BDS ones of
    // 23:00 and Galileo ones of 22:50 before it.
    const double msmEph = 4 * 86400 + 22 * 3600;
    const WeekFields sent{}, ofToc{{true, 0}, {true, 0}, {true, 0}};
    std::vector<Sweep> out = {
        {"rtcm3/GMSD7_20121014.rtcm3", testtools::ReadBytes(dir + "/rtcm3/GMSD7_20121014.rtcm3")},
        {"rtcm3/20190120_1956_rover.023 moved",
         Moved(rover, 2037, rover64, std::round(rover64 / 3600) * 3600, sent)},
    };
    out[0].week = 1709;
    out[0].boundaryWeek = 1710;
    out[1].week = 2037;
    out[1].boundaryWeek = 2038;
    const std::pair<const char*, double> starts[] = {{"30 s before", -30}, {"18 s after", 18}};
    for (const auto& [start, at] : starts) {
        const std::string name = std::string("rtcm3/20221213-010900.rtcm ") + start;
        const double shift = kWeek + at - 176962;
        // A GPS week field a week off both the week sent and its toc's dates the observations a week off:
        // nothing in the recording tells it wrong (Galileo and BDS fields are the ones receivers fill a week
        // ahead). Those are held to their cuts alone.
        const auto add = [&](const std::string& what, const WeekFields& fields, bool sample, bool everyFrame,
                             int gloDay = -1) {
            out.push_back({what, Moved(msm, 2240, shift, msmEph, fields, gloDay), sample, everyFrame});
            out.back().boundaryWeek = fields.gps.off == 0 ? 2241 : 0;
            out.back().lateAtTheEnd = fields.galileo.off > 0 || (!fields.gps.ofToc && fields.gps.off < 0);
        };
        add(name, sent, true, true);
        add(name + ", weeks of toc", ofToc, true, true);
        // A GLONASS day of week sent as 0.
        add(name + ", GLONASS day 0", sent, true, true, 0);
        for (const auto& [kind, fields] : OneSystemOff())
            add(name + ", " + kind, fields, false, true);
        if (all)
            for (const auto& [kind, fields] : AllKinds())
                add(name + ", " + kind, fields, false, false);
    }
    // A stream from 10 minutes before the week's end to 20 minutes after, of a receiver that fills the GPS
    // week field with its toc's week and the Galileo and BDS ones a week more: the recording moved 30 times,
    // a minute on each time (the same records sent every minute, GPS ones for toc 0 of the next week), cut
    // from 5 minutes before the week's end to 5 minutes after.
    {
        Bytes stream;
        const WeekFields issued{{true, 0}, {true, 1}, {true, 1}};
        for (int minute = 0; minute < 30; ++minute) {
            const Bytes part = Moved(msm, 2240, kWeek - 600 + 60 * minute - 176962, msmEph, issued);
            stream.insert(stream.end(), part.begin(), part.end());
        }
        out.push_back({"rtcm3/20221213-010900.rtcm 30 times a minute on, 10 min before the week's end",
                       stream, false, false});
        out.back().range = 300;
        out.back().boundaryWeek = 2241;
        out.back().lateAtTheEnd = true;
    }
    // Midnights within the week: the GLONASS day's (21:00 UTC), across which the GLONASS messages' day
    // field steps while the others' times of week go on, and UTC's, 30 s before each.
    for (const auto& [midnight, at] : std::vector<std::pair<const char*, double>>{
             {"GLONASS midnight", 3 * 86400 + 21 * 3600 + 18}, {"UTC midnight", 4 * 86400 + 18}}) {
        const double shift = at - 30 - 176962;
        const double shiftEph = std::floor(shift / 7200) * 7200;
        for (const auto& [kind, fields] :
             std::vector<std::pair<const char*, WeekFields>>{{"", sent}, {", weeks of toc", ofToc}}) {
            out.push_back({std::string("rtcm3/20221213-010900.rtcm 30 s before ") + midnight + kind,
                           Moved(msm, 2240, shift, shiftEph, fields)});
            out.back().boundary = at;
            out.back().boundaryWeek = 2240;
        }
        out.push_back({std::string("rtcm3/20221213-010900.rtcm 30 s before ") + midnight + ", GLONASS day 0",
                       Moved(msm, 2240, shift, shiftEph, sent, 0)});
        out.back().boundary = at;
        out.back().boundaryWeek = 2240;
    }
    // A receiver's GPS fields of the week it collected each record in, re-sent unchanged after the week's
    // end, its Galileo and BDS ones of their toc's week, with a 1013 every 10 s, without one, and with those
    // 1013s moved to the end: 4 minutes from 111 s before the end of 2018-07-14 (the whole sweep every
    // frame), and in the whole sweep 30 minutes from 591 s before it (every epoch's first frame), cut before
    // the week's end, so that their observations carry their week across it.
    const std::pair<const char*, Place1013> places[] = {{"1013 every 10 s", Place1013::Among},
                                                        {"no 1013", Place1013::None},
                                                        {"1013 at the end", Place1013::AtEnd}};
    for (const auto& [place, where] : places)
        for (const int copies : {4, 30}) {
            if (copies == 30 && !all)
                continue;
            const double first = copies == 4 ? -111 : -591;
            out.push_back({std::string("rtcm3/20221213-010900.rtcm ") + std::to_string(copies) +
                               " times a minute on, GPS weeks collected, " + place,
                           With1013(CollectedWeekStream(msm, first, copies), 2009, 10, 18, where),
                           copies == 4, copies == 4});
            out.back().week = 2009;
            out.back().boundaryWeek = 2010;
            out.back().boundary = -61;
            out.back().range = copies == 4 ? 59 : 239;
        }
    // Galileo and BDS fields one week more than the week sent, GPS ones of their toc, 50 s before the end of
    // 2018-07-14.
    const double weeks = (2009 - 2240) * kWeek;
    out.push_back({"rtcm3/20221213-010900.rtcm 50 s before 2018-07-15, Galileo and BDS sent + 1",
                   Moved(msm, 2240, weeks + kWeek - 50 - 176962, weeks + msmEph,
                         WeekFields{{true, 0}, {false, 1}, {false, 1}})});
    out.back().week = 2009;
    out.back().boundaryWeek = 2010;
    out.back().lateAtTheEnd = true;
    return out;
}

// The dating messages the swept recordings are cut around.
bool SweptDating(int n)
{
    return n == 1013 || n == 1019 || n == 1020 || n == 1042 || n == 1046;
}

// GPS time of week of an observation message stamped in GPS time; negative for others.
double GpsTime(const Frame& f)
{
    const int n = f.number;
    return n == 1077 || n == 1097 || n == 1117 ? static_cast<double>(Get(f.bytes, 24, 30)) / 1000 : -1;
}

// Whether a cut without 1013 starts in the week's last five seconds, after the GPS records sent before the
// week's end: the GPS fields it holds, all sent after the end, fit both the week they were sent in and, a
// week later, the week a receiver collected them in; its Galileo and BDS fields, which some receivers fill a
// week ahead, tell which, and the README says such a cut of those receivers may be dated a week late (and
// one of a receiver whose GPS fields are a week below the week sent a week after its whole, which those
// fields sent before the end date a week early).
bool InTheLastSeconds(const std::vector<Frame>& frames, size_t cut)
{
    // The epoch the cut starts in: that of the last message stamped in GPS time up to its first frame.
    double t = -1;
    for (size_t i = 0; i <= cut && i < frames.size(); ++i)
        if (GpsTime(frames[i]) >= 0)
            t = GpsTime(frames[i]);
    if (t < kWeek - 5)
        return false;
    for (size_t i = cut; i < frames.size(); ++i) {
        if (frames[i].number == 1013 || (frames[i].number == 1019 && t >= kWeek / 2))
            return false;
        if (GpsTime(frames[i]) >= 0)
            t = GpsTime(frames[i]);
    }
    return true;
}

// A conversion's epochs and records a week earlier.
weekend::Converted WeekEarlier(weekend::Converted c)
{
    weekend::Epochs epochs;
    for (const auto& [week, ms] : c.epochs)
        epochs.emplace(week - 1, ms);
    weekend::Ephemerides ephemerides;
    for (auto e : c.ephemerides) {
        --std::get<1>(e);
        --std::get<3>(e);
        ephemerides.insert(e);
    }
    c.epochs = std::move(epochs);
    c.ephemerides = std::move(ephemerides);
    return c;
}

// Whether every epoch and record of a cut is one of the whole's.
bool Within(const weekend::Converted& cut, const weekend::Converted& whole)
{
    return std::includes(whole.epochs.begin(), whole.epochs.end(), cut.epochs.begin(), cut.epochs.end()) &&
           std::includes(whole.ephemerides.begin(), whole.ephemerides.end(), cut.ephemerides.begin(),
                         cut.ephemerides.end());
}

// The cuts of a recording (the first frames of the tails converted), by frame.
std::vector<size_t> CutsOf(const Sweep& s, const std::vector<Frame>& frames, bool all)
{
    // Every frame from the first epoch two minutes (or the recording's range) before the week's end (or the
    // midnight the recording is cut around) to the last as long after (of every kind of week fields at
    // once and of the 30-minute stream, every epoch's first); in ctest the frames of every 20th
    // epoch and the frame after it (every 60th under the sanitizers), of those with one system's week
    // field off every 60th; and of a receiver the README names, every frame of the window in which it says
    // a cut is dated a week late, so that ctest holds those cuts to that rule.
    const std::vector<size_t> epochs = CutsNearWeekEnd(frames, s.range, s.boundary);
    const size_t every = (weekend::kSanitized ? 60 : 20) * (s.sample ? 1 : 3);
    std::vector<size_t> cuts;
    for (size_t k = 0; k < epochs.size(); ++k) {
        const size_t end = k + 1 < epochs.size() ? epochs[k + 1] : epochs[k] + 1;
        for (size_t i = epochs[k]; i < end; ++i)
            if ((all && (s.everyFrame || i == epochs[k])) || (k % every == 0 && i <= epochs[k] + 1) ||
                (k % every == every / 2 && i + 1 == end) ||
                (!all && s.sample && s.lateAtTheEnd && InTheLastSeconds(frames, i)))
                cuts.push_back(i);
    }
    return cuts;
}

// ctest runs the sweep as kEntries entries of a few seconds each: the n-th takes the n-th of as many runs of
// consecutive cuts over all recordings, so that each recording is converted whole by one entry or two.
constexpr int kEntries = 8;

// The cuts of entry n among `total`: [first, end) in the numbering of all recordings' cuts in turn.
std::pair<size_t, size_t> EntryCuts(int n, size_t total)
{
    return {total * static_cast<size_t>(n) / kEntries, total * static_cast<size_t>(n + 1) / kEntries};
}
} // namespace

class WeekEnd : public testing::TestWithParam<int> {};

TEST_P(WeekEnd, EveryCutGivesTheRecordsOfTheWhole)
{
    const weekend::Share share;
    TempDir dir;
    size_t cases = 0, whole = 0, late = 0;
    // Per recording: the cuts a week late in the window the README names, those elsewhere, and the cuts
    // converted in that window (the most it allows).
    struct Late {
        size_t allowed = 0, other = 0, window = 0;
    };
    std::map<std::string, Late> lateBy;
    // Under the sanitizers the kinds of week fields one system's off at a time are left to the plain build.
    std::vector<Sweep> sweeps = Recordings(share.all);
    std::erase_if(sweeps, [&](const Sweep& s) {
        return !share.Runs(s.name) || (weekend::kSanitized && !s.sample && !share.all);
    });
    std::vector<size_t> firstCut; // of each recording, in the numbering of all
    size_t total = 0;
    for (const Sweep& s : sweeps) {
        ASSERT_FALSE(s.bytes.empty()) << s.name;
        const std::vector<size_t> cuts = CutsOf(s, FramesOf(s.bytes), share.all);
        ASSERT_FALSE(cuts.empty()) << s.name;
        firstCut.push_back(total);
        total += cuts.size();
    }
    const auto [from, end] = EntryCuts(GetParam(), total);
    for (size_t r = 0; r < sweeps.size(); ++r) {
        const Sweep& s = sweeps[r];
        const std::vector<Frame> frames = FramesOf(s.bytes);
        const std::vector<size_t> cuts = CutsOf(s, frames, share.all);
        if (firstCut[r] + cuts.size() <= from || firstCut[r] >= end)
            continue;
        const weekend::Converted full = weekend::Convert(s.bytes, dir);
        ASSERT_FALSE(full.ephemerides.empty()) << s.name;
        EXPECT_EQ(full.records, full.ephemerides.size()) << s.name;
        // Data dated by 10-bit weeks alone (GPS ephemerides, GLONASS days without their four-year interval)
        // say no era from 1024 weeks on: the whole and its cuts then lie 1024 weeks late.
        if (weekend::TodaysWeek() >= s.week + 1024) {
            std::printf("%s: today lies 1024 weeks past it: no case\n", s.name.c_str());
            continue;
        }
        // The whole lies where it was moved: its epochs within half an hour of the boundary, its records
        // within a day.
        if (s.boundaryWeek > 0) {
            const double at = s.boundaryWeek * kWeek + s.boundary;
            for (const auto& [w, ms] : full.epochs)
                EXPECT_LT(std::fabs(w * kWeek + ms / 1000.0 - at), 1800.0)
                    << s.name << ": epoch " << w << ":" << ms;
            for (const auto& e : full.ephemerides)
                EXPECT_LT(std::fabs(std::get<1>(e) * kWeek + std::get<2>(e) / 1000.0 - at), 86400.0)
                    << s.name << ": satellite " << std::get<0>(e);
        }
        // The recording's first epoch, by the first message stamped in GPS time.
        double first = -1;
        for (const Frame& f : frames)
            if ((first = GpsTime(f)) >= 0)
                break;
        std::map<size_t, weekend::Keys> sentFrom; // by the first ephemeris frame of a cut
        for (size_t c = 0; c < cuts.size(); ++c) {
            if (firstCut[r] + c < from || firstCut[r] + c >= end || !share.Mine(c))
                continue;
            const std::vector<Frame> tail(frames.begin() + static_cast<long>(cuts[c]), frames.end());
            // Without a message that carries a week it takes today's.
            if (std::none_of(tail.begin(), tail.end(), [](const Frame& f) { return SweptDating(f.number); }))
                continue;
            ++cases;
            weekend::Held held;
            const auto epoch =
                std::find_if(tail.begin(), tail.end(), [](const Frame& f) { return f.number == 1077; });
            held.after =
                epoch == tail.end() ? 1e9 : Mod(GpsTime(*epoch) - first + kWeek / 2, kWeek) - kWeek / 2;
            size_t firstEph = cuts[c];
            while (firstEph < frames.size() && !SweptDating(frames[firstEph].number))
                ++firstEph;
            if (sentFrom.count(firstEph) == 0) {
                std::vector<Frame> alone;
                std::copy_if(tail.begin(), tail.end(), std::back_inserter(alone),
                             [](const Frame& f) { return SweptDating(f.number); });
                sentFrom[firstEph] = weekend::RecordsAlone(Join(alone), dir);
            }
            held.records = sentFrom[firstEph];
            weekend::Converted got = weekend::Convert(Join(tail), dir);
            const std::string what = s.name + " from frame " + std::to_string(cuts[c]);
            // A cut dated a week after its whole, whole: the README allows it for those receivers in the
            // week's last seconds alone (counted apart), and for no other cut.
            const bool weekLate = !Within(got, full) && Within(WeekEarlier(got), full);
            const bool inWindow = s.lateAtTheEnd && InTheLastSeconds(frames, cuts[c]);
            lateBy[s.name].window += inWindow ? 1 : 0;
            if (weekLate && !inWindow) {
                ++lateBy[s.name].other;
                ADD_FAILURE() << what
                              << ": dated a week after the whole, outside the receivers and the window the "
                                 "README names";
                continue;
            }
            if (weekLate) {
                got = WeekEarlier(got);
                ++lateBy[s.name].allowed;
            }
            if (weekend::CutIsWhole(got, full, what, &held))
                ++(weekLate ? late : whole);
        }
    }
    std::printf("week end: %zu of %zu cuts give the records of the whole, %zu more those of the whole a week "
                "later (a receiver's as the README says)\n",
                whole, cases, late);
    // Per recording (a receiver's kind of week fields): the cuts a week late the README allows, those it
    // does not, and the cuts in its window (scripts/week-end-sweep.sh sums them over its shares, and fails
    // on any of the second). Each cut in the window is whole or whole a week on; none outside it is late.
    for (const auto& [name, n] : lateBy) {
        std::printf("week end late\t%s\t%zu\t%zu\t%zu\n", name.c_str(), n.allowed, n.other, n.window);
        EXPECT_LE(n.allowed, n.window) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, WeekEnd, testing::Range(0, kEntries));

namespace {
// A label of GPS time (or BDS time in BDS weeks counted from GPS week 1356, which starts on the same
// calendar second): "YYYY MM DD HH MM SS", as RINEX writes an epoch or a time of clock.
std::string Label(double seconds)
{
    const auto t = static_cast<std::time_t>(315964800 + std::llround(seconds));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char s[80];
    std::snprintf(s, sizeof s, "%04d %02d %02d %02d %02d %02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return s;
}

// Epochs and (satellite, time of clock) of GPS, Galileo and BDS records, as labels.
struct Dated {
    std::set<std::string> epochs, records;
};

Dated Ours(const weekend::Converted& c)
{
    Dated d;
    for (const auto& [week, ms] : c.epochs)
        d.epochs.insert(Label(week * kWeek + static_cast<double>(ms) / 1000));
    for (const auto& e : c.ephemerides) {
        const int32_t sat = std::get<0>(e);
        char name[8];
        if (sat >= 1 && sat <= 32)
            std::snprintf(name, sizeof name, "G%02d", sat);
        else if (sat >= 257 && sat <= 320)
            std::snprintf(name, sizeof name, "C%02d", sat - 256);
        else if (sat >= 1025 && sat <= 1060)
            std::snprintf(name, sizeof name, "E%02d", sat - 1024);
        else
            continue;
        d.records.insert(std::string(name) + " " +
                         Label(std::get<1>(e) * kWeek + static_cast<double>(std::get<2>(e)) / 1000));
    }
    return d;
}

// What one set holds and the other does not, either way; empty where they are equal.
std::string Differences(const std::set<std::string>& ours, const std::set<std::string>& theirs)
{
    std::string out;
    for (const auto& [from, other, side] :
         {std::tuple{&ours, &theirs, "\n  ours alone: "}, std::tuple{&theirs, &ours, "\n  theirs alone: "}})
        for (const std::string& item : *from)
            if (!other->count(item))
                out += side + item;
    return out;
}

// The independent decoder's epochs and records of a stream, its clock and the stream's date given as those
// of 2018-07-14 23:48 GPS; nothing where it cannot be run.
std::optional<Dated> Theirs(const Bytes& bytes, const TempDir& dir)
{
    const std::string in = dir / "stream.rtcm3", obs = dir / "stream.obs", nav = dir / "stream.nav";
    std::remove(obs.c_str());
    std::remove(nav.c_str());
    EXPECT_TRUE(testtools::WriteBytes(in, bytes));
    // Given -o alone it writes the navigation file beside the observation file. A run that did not finish
    // (the tool or the shell could not start on a loaded machine) is run again; its status is told.
    const std::string log = dir / "convbin.log";
    const std::string command =
        "env -u LD_PRELOAD -u FAKETIME faketime '2018-07-14 23:48:00' convbin -r rtcm3 "
        "-v 3.04 -f 6 -tr '2018/07/14 23:48:00' -o '" +
        obs + "' '" + in + "' >'" + log + "' 2>&1";
    int status = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        status = std::system(command.c_str());
        if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            break;
        std::printf("convbin: status %d (exit %d, signal %d): %s\n", status,
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1, WIFSIGNALED(status) ? WTERMSIG(status) : 0,
                    testtools::ReadText(log).substr(0, 400).c_str());
    }
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    Dated d;
    std::ifstream o(obs), n(nav);
    // An epoch of NavIC satellites alone (a cut that starts at their MSM, which this system does not read)
    // is none of ours.
    for (std::string line; std::getline(o, line);) {
        if (line.size() < 35 || line[0] != '>')
            continue;
        const std::string epoch = line.substr(2, 17) + line.substr(19, 2);
        bool read = false;
        for (int n = std::atoi(line.substr(32, 3).c_str()), k = 0; k < n && std::getline(o, line); ++k)
            read = read || (!line.empty() && line[0] != 'I');
        if (read)
            d.epochs.insert(epoch);
    }
    for (std::string line; std::getline(n, line);)
        if (line.size() > 23 && (line[0] == 'G' || line[0] == 'C' || line[0] == 'E') && line[3] == ' ')
            d.records.insert(line.substr(0, 23));
    return d;
}

// A receiver's GPS week fields of the week it collected each record in, re-sent unchanged after the week's
// end, beside Galileo and BDS fields of their toc's week, with a 1013 every 10 s, without one and with them
// at its end: the whole and its cuts, every epoch and every record dated as the independent decoder dates
// it given the date, each record once. Two streams: 4 minutes from 111 s before the end, all records moving
// to the new week's at once, cut at the epochs 60 s and 7 s before the end and 7 s after it (the whole sweep
// every frame of the minute either side); and 23 minutes from 23:49:43 (GPS records every minute from
// 23:50:09, most moving on at 00:01:09, three keeping their collected-week record up to 00:08:09 with the
// others' new-week records between them, as a real receiver sent them; Galileo and BDS records of the hour
// after from the end, BDS ones in its first 14 s still of the old week's last hour), cut at every frame of
// the epochs 00:00:09-10, 00:05:09-10 and 00:08:09-10 of the new week (the GPS batch, the MSMs after it) and
// at the epochs 23:59:59 and 00:00:00 (before the BDS, GPS and Galileo fields sent across the end), the whole
// sweep every frame from 23:59:00 to 00:12:00. ctest runs the cuts in kOracleEntries entries, each every
// kOracleEntries-th cut of each stream.
struct OracleStream {
    std::string name;
    std::vector<Frame> frames;
    std::vector<size_t> cuts;
};

std::vector<OracleStream> OracleStreams(bool all)
{
    const Bytes msm = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/rtcm3/20221213-010900.rtcm");
    const auto at = [](const Frame& f) { return Mod(GpsTime(f) + kWeek / 2, kWeek) - kWeek / 2; };
    std::vector<OracleStream> out;
    const std::pair<const char*, Place1013> places[] = {{"1013 every 10 s", Place1013::Among},
                                                        {"no 1013", Place1013::None},
                                                        {"1013 at the end", Place1013::AtEnd}};
    const Bytes moving = CollectedWeekStream(msm, -111, 4);
    const Bytes keeping = CollectedWeekStream(msm, -591 - kGpsBatch, 23, {15, 25, 10}, 489);
    for (const auto& [place, where] : places) {
        for (const bool kept : {false, true}) {
            OracleStream s{std::string(kept ? "3 satellites kept, " : "") + place,
                           FramesOf(With1013(kept ? keeping : moving, 2009, 10, 18, where)),
                           {0}};
            const std::vector<size_t> epochs = CutsNearWeekEnd(s.frames, kept ? 750 : 60);
            for (size_t k = 0; k < epochs.size(); ++k) {
                const double t = at(s.frames[epochs[k]]);
                bool every = false, first = false;
                if (kept) {
                    const bool near =
                        std::fabs(t - 9.5) < 1 || std::fabs(t - 309.5) < 1 || std::fabs(t - 489.5) < 1;
                    every = near || (all && t >= -60.5 && t < 720.5);
                    // Cuts that start after the Galileo batch of the week's last seconds and before the BDS
                    // fields sent in the new week's first seconds: the epochs 23:59:59 and 00:00:00.
                    first = std::fabs(t + 0.5) < 1;
                } else {
                    every = all && std::fabs(t) <= 60.5;
                    first = std::fabs(std::fabs(t) - 7) < 0.5 || std::fabs(t + 60) < 0.5;
                }
                // The frames of the epoch: from its observation message to the next's.
                const size_t from = epochs[k], end = k + 1 < epochs.size() ? epochs[k + 1] : from + 1;
                for (size_t c = from; c < end; ++c)
                    if (every || (first && c == from))
                        s.cuts.push_back(c);
            }
            out.push_back(std::move(s));
        }
    }
    return out;
}

constexpr int kOracleEntries = 6;
} // namespace

class WeekEndOracle : public testing::TestWithParam<int> {};

TEST_P(WeekEndOracle, CollectedGpsWeeksAreDatedAsTheIndependentDecoderDatesThem)
{
    if (std::system("command -v convbin >/dev/null 2>&1 && command -v faketime >/dev/null 2>&1") != 0)
        KVL_SKIP_MISSING_SETUP() << "convbin or faketime is not installed (Debian packages rtklib, faketime)";
    const weekend::Share share;
    TempDir dir;
    size_t cases = 0, same = 0;
    // Under the sanitizers ctest's sample takes every third of its cuts.
    const size_t thin = weekend::kSanitized && !share.all ? 3 : 1;
    for (const OracleStream& s : OracleStreams(share.all)) {
        if (!share.Runs(s.name))
            continue;
        for (size_t n = 0; n < s.cuts.size(); ++n) {
            if (static_cast<int>(n % kOracleEntries) != GetParam() || !share.Mine(n / kOracleEntries) ||
                n / kOracleEntries % thin != 0)
                continue;
            const size_t c = s.cuts[n];
            const std::string what =
                s.name + " from frame " + std::to_string(c) + " (" + std::to_string(s.frames[c].number) + ")";
            const Bytes tail = Join(s.frames, c);
            const std::optional<Dated> theirs = Theirs(tail, dir);
            ASSERT_TRUE(theirs) << what << ": convbin failed";
            ASSERT_FALSE(theirs->records.empty()) << what;
            const weekend::Converted ours = weekend::Convert(tail, dir);
            const Dated got = Ours(ours);
            ++cases;
            const std::string epochs = Differences(got.epochs, theirs->epochs);
            const std::string records = Differences(got.records, theirs->records);
            // Each record (satellite, time of clock in its week, orbit and clock values) at one week.
            std::set<std::tuple<int32_t, int64_t, int64_t, int64_t>> once;
            for (const auto& e : ours.ephemerides)
                once.emplace(std::get<0>(e), std::get<2>(e), std::get<5>(e), std::get<6>(e));
            EXPECT_EQ(once.size(), ours.records) << what << ": a record written twice";
            EXPECT_EQ(epochs, "") << what << ": epochs";
            EXPECT_EQ(records, "") << what << ": records";
            same += once.size() == ours.records && epochs.empty() && records.empty() ? 1 : 0;
        }
    }
    std::printf("week end oracle: %zu of %zu cuts dated as the independent decoder dates them\n", same,
                cases);
}

INSTANTIATE_TEST_SUITE_P(Entries, WeekEndOracle, testing::Range(0, kOracleEntries));
