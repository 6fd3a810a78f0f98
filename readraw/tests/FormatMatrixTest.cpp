// Files whose data change format part-way, built at test time from real recordings of eight formats:
// each converts to the union of its parts' epochs and ephemerides, each part converted alone, whatever
// stands between the parts and wherever they are cut. The continuous build runs a fixed subset;
// scripts/format-matrix.sh runs every case (KVL_FORMAT_MATRIX=all, KVL_FORMAT_MATRIX_SEED for random cuts,
// KVL_FORMAT_MATRIX_FILTER for the cases whose kind and name hold a text, KVL_FORMAT_MATRIX_PART for a share
// of them) and prints a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "FormatMatrix.h"
#include "RawData.h"
#include "TestTools.h"

// The continuous build's subset runs in shards, every kShards-th case from the shard's own, so that each
// test stays short under the sanitizers; the whole matrix runs in the first.
constexpr size_t kShards = 16;

class FormatChanges : public testing::TestWithParam<size_t> {};

TEST_P(FormatChanges, GiveTheUnionOfTheirParts)
{
    const char* all = std::getenv("KVL_FORMAT_MATRIX");
    const char* seed = std::getenv("KVL_FORMAT_MATRIX_SEED");
    const char* filter = std::getenv("KVL_FORMAT_MATRIX_FILTER");
    // One of several processes that share the whole matrix.
    const auto [part, parts] = formatmatrix::Share("KVL_FORMAT_MATRIX_PART");
    const bool whole = all && std::string(all) == "all";
    const size_t shard = GetParam();
    if (whole && shard != 0)
        GTEST_SKIP() << "the whole matrix runs in the first shard";
    formatmatrix::Matrix matrix(KVL_DATA_DIR, seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 0);
    std::string missing;
    ASSERT_TRUE(matrix.Complete(missing)) << "missing recording (KVL_DATA_DIR): " << missing;
    testtools::TempDir folder;
    size_t passed = 0, failed = 0;
    if (whole)
        std::printf("%-8s %-48s %5s %5s %5s %5s %5s %5s %4s %4s %4s\n", "kind", "case", "union", "file",
                    "lost", "added", "moved", "diff", "eph", "eph-", "eph+");
    size_t known = 0, index = 0;
    for (const formatmatrix::Case& c : matrix.Cases(!whole)) {
        if (!whole && index++ % kShards != shard)
            continue;
        if (whole && filter && (c.kind + " " + c.name).find(filter) == std::string::npos)
            continue;
        if (whole && parts > 1 && index++ % parts != part)
            continue;
        // The faults still known are listed in the table, not run in the continuous build.
        if (formatmatrix::Known(c) && !whole) {
            ++known;
            continue;
        }
        const formatmatrix::Outcome o = matrix.Run(c, folder.path());
        if (formatmatrix::Known(c))
            ++known;
        else
            EXPECT_TRUE(o.Passed()) << c.kind << " " << c.name << ": " << o.Text();
        (o.Passed() ? passed : failed)++;
        if (whole) {
            std::printf("%-8s %-48s %s%s\n", c.kind.c_str(), c.name.c_str(), o.Text().c_str(),
                        formatmatrix::Known(c) ? (o.Passed() ? " (listed as known)" : " (known)") : "");
            std::fflush(stdout);
        }
    }
    std::printf("format matrix: %zu of %zu cases as their parts give, %zu known to fail\n", passed,
                passed + failed, known);
}

INSTANTIATE_TEST_SUITE_P(Shards, FormatChanges, testing::Range(size_t{0}, kShards));

// Files made of pieces of the recordings, converted as a user converts them.
class FormatRuns : public testing::Test {
protected:
    void SetUp() override
    {
        std::string missing;
        ASSERT_TRUE(matrix.Complete(missing)) << "missing recording (KVL_DATA_DIR): " << missing;
    }
    int32_t Convert(const formatmatrix::Bytes& bytes, readraw::RawDataSet& data)
    {
        const std::string path = folder.path() + "/file.raw";
        testtools::WriteBytes(path, bytes);
        return readraw::DecodeFile(path, readraw::DecodeSettings{}, data, nullptr);
    }

    formatmatrix::Matrix matrix{KVL_DATA_DIR, 0};
    testtools::TempDir folder;
};

// A format counts in another's stream once a run of its frames has passed their checks: one or two frames
// (a chance match, a stray frame) make no part and add no epoch; three in a row do, with all their epochs.
TEST_F(FormatRuns, ARunOfThreeFramesMakesAPartAndFewerNone)
{
    auto epochs = [&](const formatmatrix::Bytes& bytes) {
        readraw::RawDataSet data;
        return Convert(bytes, data) == readraw::kResultOk ? data.epochs.Size() : size_t{0};
    };
    // Hosts whose format the core reads and whose format a plug-in of the second generation reads.
    for (const auto& [host, guest] : std::vector<std::pair<std::string, std::string>>{
             {"NovAtel", "u-blox"}, {"RT17", "RTCM 3"}, {"RTCM 3", "u-blox"}, {"u-blox", "SBF"}}) {
        const auto [head, tail] = matrix.Halves(host);
        ASSERT_FALSE(head.empty() || tail.empty()) << host;
        formatmatrix::Bytes whole = head;
        whole.insert(whole.end(), tail.begin(), tail.end());
        const size_t alone = epochs(whole);
        ASSERT_GT(alone, 0u) << host;
        for (const size_t frames : {1, 2, 3}) {
            const formatmatrix::Bytes run = matrix.ObservationFrames(guest, frames);
            ASSERT_FALSE(run.empty()) << guest;
            const size_t guestAlone = frames < 3 ? 0 : epochs(run);
            formatmatrix::Bytes file = head;
            file.insert(file.end(), run.begin(), run.end());
            file.insert(file.end(), tail.begin(), tail.end());
            EXPECT_EQ(epochs(file), alone + guestAlone) << frames << " frames of " << guest << " in " << host;
        }
    }
}

// A short part without a week takes the week of the data before it, even where the next recording's first
// epoch is decoded in the same piece of the file as the part's epoch: the part lies where its frames lie,
// not where the piece ends. Three RT17 frames (one epoch, no ephemeris) between two u-blox recordings,
// the later one of another year.
TEST_F(FormatRuns, AShortPartWithoutAWeekTakesTheWeekOfTheDataBeforeIt)
{
    auto weeks = [&](const formatmatrix::Bytes& bytes) {
        readraw::RawDataSet data;
        EXPECT_EQ(Convert(bytes, data), readraw::kResultOk);
        std::map<double, int32_t> out; // second of week -> week
        readraw::EpochStore::Reader r(data.epochs);
        readraw::StoredEpoch e;
        while (r.Next(e))
            out[e.time.secondsOfWeek] = e.time.week;
        return out;
    };
    const formatmatrix::Bytes part = matrix.ObservationFrames("RT17", 3);
    const auto alone = weeks(part);
    ASSERT_EQ(alone.size(), 1u);
    const double seconds = alone.begin()->first;
    const std::string data = KVL_DATA_DIR;
    formatmatrix::Bytes file = testtools::ReadBytes(data + "/ubx/20230919-114418.ubx");
    const auto before = weeks(file);
    ASSERT_FALSE(before.empty());
    // The week that puts the part's time nearest to the last epoch before it.
    int32_t week = before.rbegin()->second;
    const double apart = seconds - before.rbegin()->first;
    week += apart > 302400 ? -1 : apart < -302400 ? 1 : 0;
    file.insert(file.end(), part.begin(), part.end());
    const formatmatrix::Bytes later = testtools::ReadBytes(data + "/ubx/ublox-neo-m8t.log");
    file.insert(file.end(), later.begin(), later.end());
    const auto all = weeks(file);
    ASSERT_TRUE(all.count(seconds));
    EXPECT_EQ(all.at(seconds), week);
}

// A short part is found by what it is, wherever in a u-blox log it lies: five SuperStar II frames (one
// epoch) between two frames of logs without navigation pages, after frames where the check of the stretch
// the decoder skipped once stepped over them.
TEST_F(FormatRuns, AShortPartBetweenAnyTwoFramesOfAULogIsFound)
{
    auto epochs = [&](const formatmatrix::Bytes& bytes) {
        readraw::RawDataSet data;
        EXPECT_EQ(Convert(bytes, data), readraw::kResultOk);
        std::map<std::pair<int32_t, double>, size_t> out; // week, second of week -> satellites
        readraw::EpochStore::Reader r(data.epochs);
        readraw::StoredEpoch e;
        while (r.Next(e))
            out[{e.time.week, e.time.secondsOfWeek}] = e.sats.size();
        return out;
    };
    const formatmatrix::Bytes part = matrix.FrameRun("SuperStar II", "ss2/ss2_20080517.log", 1000, 5);
    const auto alone = epochs(part);
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(alone.begin()->second, 10u);
    const double seconds = alone.begin()->first.second;
    const std::string data = KVL_DATA_DIR;
    for (const auto& [log, frames] : std::vector<std::pair<std::string, std::vector<size_t>>>{
             {"ubx/ublox-neo-m8t.log", {20, 60, 100, 150, 200}},
             {"ubx/ublox-zed-f9p_hpg1.11.log", {200, 500, 600}}}) {
        const formatmatrix::Bytes host = testtools::ReadBytes(data + "/" + log);
        const std::vector<size_t> starts = matrix.FrameStarts("u-blox", log);
        const size_t hostEpochs = epochs(host).size();
        for (const size_t k : frames) {
            SCOPED_TRACE(log + " after frame " + std::to_string(k));
            ASSERT_LT(k, starts.size());
            formatmatrix::Bytes file(host.begin(), host.begin() + static_cast<long>(starts[k]));
            file.insert(file.end(), part.begin(), part.end());
            file.insert(file.end(), host.begin() + static_cast<long>(starts[k]), host.end());
            const auto all = epochs(file);
            EXPECT_EQ(all.size(), hostEpochs + 1);
            const auto found = std::find_if(all.begin(), all.end(), [&](const auto& e) {
                return e.first.second == seconds && e.second == 10;
            });
            EXPECT_NE(found, all.end());
        }
    }
}

// Navigation data alone after a u-blox log reach the set whatever frame the log ends with: three RTCM 3
// GPS ephemerides after the first frames of two logs, cut where a chance sync in the log's last frames
// made the search of the stretch wait for bytes beyond its end.
TEST_F(FormatRuns, EphemeridesAfterAULogAreFoundWhereverItEnds)
{
    auto ephemerides = [&](const formatmatrix::Bytes& bytes) {
        readraw::RawDataSet data;
        EXPECT_EQ(Convert(bytes, data), readraw::kResultOk);
        std::set<std::tuple<int32_t, int32_t, double>> out; // satellite, week and second of the clock
        for (const GnssEph& e : data.ephemerides)
            out.insert({e.sat, e.toc.week, e.toc.secondsOfWeek});
        return out;
    };
    const formatmatrix::Bytes part = matrix.FramesOfKind(
        "RTCM 3", "rtcm3/GMSD7_20121014.rtcm3", 3,
        [](const formatmatrix::Bytes& d, size_t i) { return (d[i + 3] << 4 | d[i + 4] >> 4) == 1019; });
    ASSERT_EQ(part.size(), 201u);
    const auto alone = ephemerides(part);
    ASSERT_EQ(alone.size(), 3u);
    const std::string data = KVL_DATA_DIR;
    for (const auto& [log, frames] : std::vector<std::pair<std::string, std::vector<size_t>>>{
             {"ubx/20230919-114418.ubx", {20, 21, 28, 84, 276, 636, 924}},
             {"ubx/ubx_20080526.ubx", {7, 35, 51, 54, 357}}}) {
        const formatmatrix::Bytes host = testtools::ReadBytes(data + "/" + log);
        const std::vector<size_t> starts = matrix.FrameStarts("u-blox", log);
        for (const size_t k : frames) {
            SCOPED_TRACE(log + " cut after frame " + std::to_string(k));
            ASSERT_LT(k, starts.size());
            formatmatrix::Bytes file(host.begin(), host.begin() + static_cast<long>(starts[k]));
            file.insert(file.end(), part.begin(), part.end());
            const auto all = ephemerides(file);
            for (const auto& e : alone)
                EXPECT_TRUE(all.count(e)) << "satellite " << std::get<0>(e);
        }
    }
}

// Parts of other formats between two frames of a recording, at places where one was lost: right behind a
// recording's first frame (in the piece the decoder first reads the format in), deep in a stream of a
// second-generation plug-in (whose skipped runs join the file's first and last bytes in one long stretch),
// in a GREIS stream behind a frame that ends in a line end; three SBF frames the core decodes in one call
// (only the first hands out a result), a chance sync behind them; and behind the first frames of an RTCM 3
// stream without a week of its own, whose epoch under way the core left for the part, dated by the part
// after it. Each gives the union of its parts.
TEST_F(FormatRuns, PartsBetweenAnyTwoFramesGiveTheUnionOfTheirParts)
{
    const std::string rtcm = "rtcm3/20221213-010900.rtcm";
    const formatmatrix::Bytes ephemerides = matrix.FramesOfKind(
        "RTCM 3", "rtcm3/GMSD7_20121014.rtcm3", 3,
        [](const formatmatrix::Bytes& d, size_t i) { return (d[i + 3] << 4 | d[i + 4] >> 4) == 1020; });
    struct Place {
        const char* host;
        const char* path;
        size_t after;
        formatmatrix::Bytes guest;
        std::string source;
        bool tail = false; // the part ends the file there
    } places[] = {
        {"SBF", "sbf/log_0000.sbf", 1, matrix.FrameRun("RTCM 3", rtcm, 0, 4), rtcm},
        {"Crescent", "hemisphere/cres_20080526.bin", 5, ephemerides, "rtcm3/GMSD7_20121014.rtcm3"},
        {"NovAtel", "novatel/oemv_200911218.gps", 175, matrix.FrameRun("SBF", "sbf/log_0000.sbf", 3, 4),
         "sbf/log_0000.sbf"},
        {"GREIS", "javad/greis-def.log", 137,
         matrix.FrameRun("Crescent", "hemisphere/cres_20080526.bin", 1, 3), "hemisphere/cres_20080526.bin"},
        {"RTCM 3", rtcm.c_str(), 16,
         matrix.FramesOfKind(
             "u-blox", "ubx/20230919-114418.ubx", 0,
             [](const formatmatrix::Bytes& d, size_t i) { return d[i + 2] == 2 && d[i + 3] == 0x13; }),
         "ubx/20230919-114418.ubx", true},
        {"RT17", "rt17/rt17e_20140706.rt17", 50, matrix.FrameRun("SBF", "sbf/log_0000.sbf", 693, 3),
         "sbf/log_0000.sbf"},
        {"RTCM 3", rtcm.c_str(), 8, matrix.FrameRun("u-blox", "ubx/20230919-114418.ubx", 6, 3),
         "ubx/20230919-114418.ubx", true},
    };
    for (const Place& p : places) {
        const std::vector<size_t> starts = matrix.FrameStarts(p.host, p.path);
        ASSERT_LT(p.after, starts.size()) << p.path;
        ASSERT_FALSE(p.guest.empty()) << p.source;
        formatmatrix::Case c{"place",
                             std::string(p.host) + " + " + p.source + " after frame " +
                                 std::to_string(p.after),
                             {{p.guest, true, p.source}}};
        c.host = p.path;
        c.at = starts[p.after];
        c.to = p.tail ? c.at : testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + p.path).size();
        const formatmatrix::Outcome o = matrix.Run(c, folder.path());
        EXPECT_TRUE(o.Passed()) << c.name << ": " << o.Text();
    }
}

#ifdef __SANITIZE_ADDRESS__
// Under the sanitizers a conversion costs some ten times as much: the logs with a moved date join in the
// plain build only.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// GREIS logs joined: the end of one (whole, or its last epoch cut off before its solution time), then another
// whole, from its first receiver time, from the solution or epoch time that closes its first epoch (a log
// that opens with it, before any receiver time or satellite list), from the message behind that, or from the
// receiver time behind its first date (that date cut off: a date the first log sends after its last epoch is
// not the second's, and one the second sends after its last epoch is its own); every
// pair of the shared logs, each with its first date message (the receiver date, the GPS time of the log
// without one) where the receiver sent it, before its first epoch, after its second, after its eighth and as
// its last message (such a log joins the others as they are). Each file gives the union of its parts' epochs
// and values: no epoch at the second log's first time made of the first log's values. KVL_GREIS_JOINS=all
// starts the second log at each message of its first two epochs and of the one that carries its date, and
// prints the cases that fail.
TEST_F(FormatRuns, GreisLogsJoinedGiveTheUnionOfTheirParts)
{
    const char* mode = std::getenv("KVL_GREIS_JOINS");
    const bool all = mode && std::string(mode) == "all";
    // With the whole sweep, only the joins whose name holds this text.
    const char* filter = std::getenv("KVL_GREIS_JOINS_FILTER");
    struct Log {
        std::string name;
        std::vector<formatmatrix::Bytes> messages; // each with the line end behind it
        std::vector<std::string> ids;
    };
    auto id = [](const Log& l, size_t i) { return l.ids[i]; };
    std::vector<Log> logs;
    for (const char* path : {"javad/javad_20110115.jps", "javad/greis-def.log", "javad/greis-raw-2m.log"}) {
        const formatmatrix::Bytes bytes = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + path);
        std::vector<size_t> starts = matrix.FrameStarts("GREIS", path);
        ASSERT_FALSE(starts.empty()) << path;
        starts.push_back(bytes.size());
        Log original{path, {}, {}};
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            original.messages.emplace_back(bytes.begin() + static_cast<long>(starts[k]),
                                           bytes.begin() + static_cast<long>(starts[k + 1]));
            original.ids.emplace_back(bytes.begin() + static_cast<long>(starts[k]),
                                      bytes.begin() + static_cast<long>(starts[k] + 2));
        }
        // Its first date message moved behind the n-th receiver time's epoch (0: before the first).
        const auto date = std::find_if(original.ids.begin(), original.ids.end(),
                                       [](const std::string& m) { return m == "RD" || m == "GT"; });
        ASSERT_NE(date, original.ids.end()) << path;
        logs.push_back(original);
        for (const size_t after : {size_t{0}, size_t{2}, size_t{8}, SIZE_MAX}) {
            Log moved = original;
            const size_t from = static_cast<size_t>(date - original.ids.begin());
            const formatmatrix::Bytes message = moved.messages[from];
            moved.messages.erase(moved.messages.begin() + static_cast<long>(from));
            moved.ids.erase(moved.ids.begin() + static_cast<long>(from));
            size_t to = moved.ids.size(), epochs = 0;
            for (size_t k = 0; k < moved.ids.size() && after != SIZE_MAX; ++k)
                if (moved.ids[k] == "~~" && epochs++ == after) {
                    to = k;
                    break;
                }
            moved.messages.insert(moved.messages.begin() + static_cast<long>(to), message);
            moved.ids.insert(moved.ids.begin() + static_cast<long>(to), id(original, from));
            moved.name +=
                after == SIZE_MAX ? " (date last)" : " (date after epoch " + std::to_string(after) + ")";
            logs.push_back(std::move(moved));
        }
    }
    auto bytes = [](const Log& l, size_t from, size_t to) {
        formatmatrix::Bytes out;
        for (size_t k = from; k < to; ++k)
            out.insert(out.end(), l.messages[k].begin(), l.messages[k].end());
        return out;
    };
    // Where the first log ends: after its last message, or before the solution or epoch time of its last
    // epoch (the rest cut off).
    auto ends = [&](const Log& l) {
        size_t last = l.ids.size();
        while (last > 0 && l.ids[last - 1] != "ST" && l.ids[last - 1] != "::")
            --last;
        return std::vector<size_t>{l.ids.size(), last - 1};
    };
    // The receiver time behind a log's first date: started there, its first date is cut off, and its next
    // date, or one it sends after its last epoch, dates it.
    auto behindDate = [](const Log& l) {
        const auto date = std::find_if(l.ids.begin(), l.ids.end(),
                                       [](const std::string& m) { return m == "RD" || m == "GT"; });
        return static_cast<size_t>(std::find(date, l.ids.end(), "~~") - l.ids.begin());
    };
    // Where the second log starts: at its first message, at its first receiver time, at the time that closes
    // its first epoch and behind it, behind its first date; with `every`, at each message of its first two
    // epochs and of the one that carries its date.
    auto starts = [&](const Log& l, bool every) {
        const size_t first = static_cast<size_t>(std::find(l.ids.begin(), l.ids.end(), "~~") - l.ids.begin());
        size_t close = first;
        while (close < l.ids.size() && l.ids[close] != "ST" && l.ids[close] != "::")
            ++close;
        std::vector<size_t> out = {0, first, close, close + 1, behindDate(l)};
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        if (every) {
            // Each message of its first two epochs and of the one that carries its date.
            std::vector<size_t> epoch(l.ids.size());
            size_t dated = SIZE_MAX;
            for (size_t k = 0, n = 0; k < l.ids.size(); ++k) {
                n += l.ids[k] == "~~" ? 1 : 0;
                epoch[k] = n;
                if (dated == SIZE_MAX && (l.ids[k] == "RD" || l.ids[k] == "GT"))
                    dated = n;
            }
            out.clear();
            for (size_t k = 0; k < l.ids.size(); ++k)
                if (epoch[k] <= 2 || epoch[k] == dated)
                    out.push_back(k);
        }
        return out;
    };
    // A log appended whose first epoch comes before its date (its only receiver date cut off or sent later):
    // the cases of the whole sweep not mended yet are of this kind, marked where printed; those ctest runs
    // are checked.
    auto undatedFirst = [](const Log& l, size_t start) {
        bool received = false;
        for (size_t k = start; k < l.ids.size(); ++k) {
            if (l.ids[k] == "RD" || l.ids[k] == "GT")
                return false;
            received = received || l.ids[k] == "~~";
            if (received && (l.ids[k] == "ST" || l.ids[k] == "::"))
                return true;
        }
        return received;
    };
    // The 2011 log's 10-bit GPS weeks say no era from 1024 weeks on: on such a day its joins are passed over
    // (the run with the clock pinned keeps them).
    const int64_t thisWeek = (static_cast<int64_t>(std::time(nullptr)) - 315964800) / 604800;
    auto eraless = [&](const Log& l) {
        return thisWeek >= 1618 + 1024 && l.name.find("javad_20110115") != std::string::npos;
    };
    size_t cases = 0, failed = 0, knownCases = 0, passedOver = 0;
    for (const Log& x : logs)
        for (const Log& y : logs) {
            if (eraless(x) || eraless(y)) {
                ++passedOver;
                continue;
            }
            // A log with its date moved joins the other logs as they are (in ctest both whole).
            const size_t xMoved = x.name.find(" ("), yMoved = y.name.find(" (");
            const bool moved = xMoved != std::string::npos || yMoved != std::string::npos;
            const bool both = xMoved != std::string::npos && yMoved != std::string::npos;
            if (moved && (both || x.name.substr(0, xMoved) == y.name.substr(0, yMoved)))
                continue;
            if (!all && moved && kSanitized)
                continue;
            const bool few = !all && moved;
            for (const size_t end : ends(x))
                for (const size_t start : starts(y, all)) {
                    if (start >= y.ids.size() ||
                        (few && (end != x.ids.size() || (start != 0 && start != behindDate(y)))))
                        continue;
                    formatmatrix::Case c{
                        "joins",
                        x.name + " to message " + std::to_string(end) + " + " + y.name + " from message " +
                            std::to_string(start) + " " + id(y, start),
                        {{bytes(x, 0, end), true, x.name}, {bytes(y, start, y.ids.size()), true, y.name}}};
                    if (all && filter && c.name.find(filter) == std::string::npos)
                        continue;
                    const formatmatrix::Outcome o = matrix.Run(c, folder.path());
                    ++cases;
                    failed += o.Passed() ? 0 : 1;
                    const bool known = undatedFirst(y, start);
                    known ? ++knownCases : 0;
                    if (all && !o.Passed())
                        std::printf("%s: %s%s\n", c.name.c_str(), o.Text().c_str(), known ? " (known)" : "");
                    else
                        EXPECT_TRUE(o.Passed()) << c.name << ": " << o.Text();
                }
        }
    std::printf("GREIS joins: %zu of %zu give the union of their parts (%zu whose appended log's first epoch "
                "comes before its date)\n",
                cases - failed, cases, knownCases);
    if (passedOver > 0)
        std::printf("GREIS joins: %zu pairs of logs with the 2011 log passed over: today lies 1024 weeks past "
                    "it\n",
                    passedOver);
}
