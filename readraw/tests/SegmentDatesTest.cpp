// A file of several recordings read in parallel segments gives exactly what the same bytes give read in one
// go, wherever the seams fall: each recording dated by its own data (recordings of one station a day or a
// week apart in either order, another station's in front, between or behind, one without a date among dated
// ones), and so does one recording with a block of ephemerides of another date inside or behind it, or one
// across the week's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "HeldDecoders.h"
#include "RawData.h"
#include "Rtcm3Frames.h"
#include "RtcmSample.h"
#include "TestTools.h"
#include "UbxSample.h"
#include "testsupport/Setup.h"

using namespace readraw;
using namespace rtcmframes;
using testtools::TempDir;

namespace {
using Epochs = std::map<std::pair<int32_t, int64_t>, uint64_t>;  // week, ms of week: the epoch's digest
using Records = std::set<std::tuple<int32_t, int32_t, int64_t>>; // satellite, week, s of toc

struct Converted {
    Epochs epochs;
    Records records;
    size_t written = 0; // records, each once
    int segments = 0;
};

// In one go, or in `segments` segments however short the file.
Converted Convert(const Bytes& bytes, const TempDir& dir, unsigned segments = 0)
{
    const std::string path = dir / "file.rtcm3";
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    DecodeSettings settings;
    settings.segmentsFrom = segments > 0 ? 1 : 0;
    settings.segmentCount = segments;
    RawDataSet data;
    testtools::HoldDecoders();
    Converted c;
    EXPECT_EQ(DecodeFile(path, settings, data, nullptr), kResultOk);
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    while (r.Next(e))
        c.epochs[{e.time.week, std::llround(e.time.secondsOfWeek * 1000)}] = e.Digest();
    for (const GnssEph& eph : data.ephemerides)
        c.records.emplace(eph.sat, eph.toc.week, std::llround(eph.toc.secondsOfWeek));
    c.written = data.ephemerides.size();
    c.segments = data.segments;
    return c;
}

// The 2022-12-13 recording (GPS week 2240, a minute from Tuesday 01:09:22) made `minutes` long and moved
// `days` days and `later` minutes, its GPS, Galileo and BDS week fields those of their records' toc and a
// 1013 every second; without them (`dated` false), a recording that carries no date.
Bytes Copy(int days, int minutes, bool dated = true, int later = 0)
{
    static const Bytes recording =
        testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/rtcm3/20221213-010900.rtcm");
    const WeekFields fields{{true, 0}, {true, 0}, {true, 0}};
    Bytes copy;
    for (int m = 0; m < minutes; ++m) {
        const Bytes b = Moved(recording, 2240, days * kDay + 60 * (m + later), days * kDay, fields);
        copy.insert(copy.end(), b.begin(), b.end());
    }
    if (!dated) {
        Bytes out;
        for (const Frame& f : FramesOf(copy))
            if (!Dating(f.number))
                out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        return out;
    }
    const int week = 2240 + static_cast<int>(std::floor((176962 + days * kDay + 60 * later) / kWeek));
    return With1013(copy, week, 1, 18, Place1013::Among);
}

// The simulated station 100 (its own sky and ephemerides, GPS week 2317), `days` days on from 10:00 on the
// week's Sunday (2024-06-02).
Bytes Station100(int days, int epochs)
{
    samples::RtcmSampleOptions o;
    o.site.startTow += days * kDay;
    o.site.epochs = epochs;
    return samples::MakeRtcmSample(o);
}

// The simulated u-blox receiver's log of `epochs` epochs in GPS week `week`, `minutes` after 10:00 on Sunday.
Bytes Ublox(int32_t week, int minutes, int epochs)
{
    samples::UbxSampleOptions o;
    o.week = week;
    o.startTow += 60 * minutes;
    o.epochs = epochs;
    return samples::MakeUbxSample(o);
}

// The ephemerides of one system (all: every system's) of a real caster stream of 2016-04-06, a block of
// another date than the recordings it is put into.
enum class Block { Gps, Glonass, Galileo, Bds, All };
Bytes EphemerisBlock(Block system)
{
    static const std::vector<Frame> stream =
        FramesOf(testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/rtcm3/rtcm3.2.log"));
    const auto of = [&](int n) {
        switch (system) {
        case Block::Gps: return n == 1019;
        case Block::Glonass: return n == 1020;
        case Block::Galileo: return n == 1045 || n == 1046;
        case Block::Bds: return n == 1042 || n == 63;
        case Block::All: return Dating(n) && n != 1013;
        }
        return false;
    };
    Bytes out;
    for (const Frame& f : stream)
        if (of(f.number))
            out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    return out;
}

// A recording cut in two at the frame where `fraction` of its bytes lie before, the block between.
std::vector<Bytes> BlockInside(const Bytes& recording, const Bytes& block, double fraction)
{
    const std::vector<Frame> frames = FramesOf(recording);
    size_t bytes = 0, cut = 0;
    while (cut < frames.size() &&
           static_cast<double>(bytes) < fraction * static_cast<double>(recording.size()))
        bytes += frames[cut++].bytes.size();
    return {Join(frames, 0, cut), block, Join(frames, cut)};
}

Bytes Concatenated(const std::vector<Bytes>& pieces)
{
    Bytes out;
    for (const Bytes& p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string Weeks(const Epochs& epochs)
{
    std::map<int32_t, int> count;
    for (const auto& [t, digest] : epochs)
        ++count[t.first];
    std::string out;
    for (const auto& [week, n] : count)
        out += " " + std::to_string(n) + "@" + std::to_string(week);
    return out;
}
} // namespace

namespace {
// How a file is read: in the segments asked for (one recording; u-blox logs in time order, which date every
// epoch), in one go (RTCM 3 recordings a seam cannot carry the date across; logs whose time goes back), or
// either (another station's recording beside the one read, which the segments pass over where they can).
enum class Reading { Segments, OneGo, Either };

// A file of parts: the parts, whether they are RTCM 3 parts of one station (each with that station's id), the
// parts whose epochs the file gives as each gives alone (the others' are another station's, or undated), and
// how it is read.
struct Row {
    const char* name;
    std::function<std::vector<Bytes>()> parts;
    bool oneReceiver = true;
    std::vector<size_t> alone;
    Reading reading = Reading::OneGo;
};

// A recording of six minutes, dated by its 1013s, with a block of ephemerides of another date inside it
// or behind it (fraction 1).
std::vector<Bytes> ChainWithBlock(Block system, double fraction)
{
    return BlockInside(Copy(0, 6), EphemerisBlock(system), fraction);
}

// Eight minutes of a receiver's stream across the end of GPS week 2009, with or without 1013s.
std::vector<Bytes> AcrossWeeksEnd(bool dated)
{
    static const Bytes msm = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/rtcm3/20221213-010900.rtcm");
    const Bytes stream = CollectedWeekStream(msm, -300, 8);
    return {dated ? With1013(stream, 2009, 10, 18, Place1013::Among) : stream};
}

// Parts `step` days and ten minutes apart (a part at the same time of week as the one before, within minutes
// of its last epoch, is not told from it), oldest first or newest first.
std::vector<Bytes> Apart(int count, int step, bool newestFirst = false)
{
    std::vector<Bytes> parts;
    for (int k = 0; k < count; ++k)
        parts.push_back(Copy(step * k, 2, true, 10 * k));
    if (newestFirst)
        std::reverse(parts.begin(), parts.end());
    return parts;
}

// Another station's recording of fewer epochs than station 100's (the station of most epochs is the one
// read), more than a megabyte of it after its first date.
Bytes Other()
{
    return Copy(-30, 8);
}

const Row kRows[] = {
    {"two parts a week apart, oldest first", [] { return Apart(2, 7); }, true, {0, 1}},
    {"six parts a week apart, oldest first", [] { return Apart(6, 7); }, true, {0, 1, 2, 3, 4, 5}},
    {"six parts a week apart, newest first", [] { return Apart(6, 7, true); }, true, {0, 1, 2, 3, 4, 5}},
    {"twelve parts a week apart, oldest first",
     [] { return Apart(12, 7); },
     true,
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {"four parts a day apart, oldest first", [] { return Apart(4, 1); }, true, {0, 1, 2, 3}},
    {"four parts a day apart, newest first", [] { return Apart(4, 1, true); }, true, {0, 1, 2, 3}},
    {"another station in front",
     [] {
         return std::vector<Bytes>{Other(), Station100(0, 600)};
     },
     false,
     {1},
     Reading::Either},
    {"another station between",
     [] {
         return std::vector<Bytes>{Station100(0, 600), Other(), Station100(1, 600)};
     },
     false,
     {0, 2}},
    {"another station behind",
     [] {
         return std::vector<Bytes>{Station100(0, 600), Station100(1, 600), Other()};
     },
     false,
     {0, 1}},
    {"u-blox logs a week apart, oldest first",
     [] {
         return std::vector<Bytes>{Ublox(2317, 0, 200), Ublox(2318, 10, 200), Ublox(2319, 20, 200)};
     },
     false,
     {0, 1, 2},
     Reading::Segments},
    {"u-blox logs a week apart, newest first",
     [] {
         return std::vector<Bytes>{Ublox(2319, 20, 200), Ublox(2318, 10, 200), Ublox(2317, 0, 200)};
     },
     false,
     {0, 1, 2}},
    {"one recording", [] { return std::vector<Bytes>{Copy(0, 6)}; }, false, {0}, Reading::Segments},
    {"GPS records of another date a quarter into a recording",
     [] { return ChainWithBlock(Block::Gps, 0.25); },
     false,
     {},
     Reading::Segments},
    {"GPS records of another date three quarters into a recording",
     [] { return ChainWithBlock(Block::Gps, 0.75); },
     false,
     {},
     Reading::Segments},
    {"GPS records of another date behind a recording",
     [] { return ChainWithBlock(Block::Gps, 1); },
     false,
     {},
     Reading::Segments},
    {"GLONASS records of another date a quarter into a recording",
     [] { return ChainWithBlock(Block::Glonass, 0.25); },
     false,
     {},
     Reading::Segments},
    {"GLONASS records of another date three quarters into a recording",
     [] { return ChainWithBlock(Block::Glonass, 0.75); },
     false,
     {},
     Reading::Segments},
    {"GLONASS records of another date behind a recording",
     [] { return ChainWithBlock(Block::Glonass, 1); },
     false,
     {},
     Reading::Segments},
    {"Galileo records of another date a quarter into a recording",
     [] { return ChainWithBlock(Block::Galileo, 0.25); },
     false,
     {},
     Reading::Segments},
    {"Galileo records of another date three quarters into a recording",
     [] { return ChainWithBlock(Block::Galileo, 0.75); },
     false,
     {},
     Reading::Segments},
    {"Galileo records of another date behind a recording",
     [] { return ChainWithBlock(Block::Galileo, 1); },
     false,
     {},
     Reading::Segments},
    {"BDS records of another date a quarter into a recording",
     [] { return ChainWithBlock(Block::Bds, 0.25); },
     false,
     {},
     Reading::Segments},
    {"BDS records of another date three quarters into a recording",
     [] { return ChainWithBlock(Block::Bds, 0.75); },
     false,
     {},
     Reading::Segments},
    {"BDS records of another date behind a recording",
     [] { return ChainWithBlock(Block::Bds, 1); },
     false,
     {},
     Reading::Segments},
    {"every system's records of another date a quarter into a recording",
     [] { return ChainWithBlock(Block::All, 0.25); },
     false,
     {},
     Reading::Segments},
    {"every system's records of another date three quarters into a recording",
     [] { return ChainWithBlock(Block::All, 0.75); },
     false,
     {},
     Reading::Segments},
    {"every system's records of another date behind a recording",
     [] { return ChainWithBlock(Block::All, 1); },
     false,
     {},
     Reading::Segments},
    {"a recording across the week's end, with 1013",
     [] { return AcrossWeeksEnd(true); },
     false,
     {0},
     Reading::Segments},
    {"a recording across the week's end, without 1013",
     [] { return AcrossWeeksEnd(false); },
     false,
     {0},
     Reading::Segments},
    {"a part without a date between dated ones",
     [] {
         return std::vector<Bytes>{Copy(0, 2), Copy(3, 2, false, 10), Copy(14, 2, true, 20)};
     },
     true,
     {0, 2}},
};

class SegmentDates : public ::testing::TestWithParam<size_t> {};
} // namespace

TEST_P(SegmentDates, EachRecordingIsDatedAsInOneGoWhereverTheSeamsFall)
{
    if (!std::filesystem::exists(std::string(KVL_DATA_DIR) + "/rtcm3/20221213-010900.rtcm"))
        KVL_SKIP_MISSING_SETUP() << "real recordings not found in " << KVL_DATA_DIR;
    TempDir dir;
    const Row& row = kRows[GetParam()];
    const std::vector<Bytes> parts = row.parts();
    const Bytes file = row.oneReceiver ? AsOneReceiver(parts) : Concatenated(parts);
    const Converted whole = Convert(file, dir);
    ASSERT_FALSE(whole.epochs.empty()) << row.name;
    EXPECT_EQ(whole.written, whole.records.size()) << row.name << ": a record written twice";
    // Each part dated by its own data: its epochs as it gives them alone, its records too.
    Epochs alone;
    Records records;
    for (const size_t k : row.alone) {
        const Converted part = Convert(parts[k], dir);
        alone.insert(part.epochs.begin(), part.epochs.end());
        records.insert(part.records.begin(), part.records.end());
    }
    Epochs kept;
    for (const auto& [t, digest] : whole.epochs)
        if (alone.count(t))
            kept.emplace(t, digest);
    EXPECT_TRUE(kept == alone) << row.name << ": in one go" << Weeks(whole.epochs) << ", alone"
                               << Weeks(alone);
    if (row.alone.size() == parts.size()) {
        EXPECT_TRUE(whole.epochs == alone) << row.name;
        EXPECT_TRUE(whole.records == records) << row.name << Difference(whole.records, records);
    }
    // The same bytes in segments: seams inside parts, at their joins, inside epochs.
    for (const unsigned segments : {3u, 8u, 29u}) {
        const std::string what = std::string(row.name) + ", " + std::to_string(segments) + " segments";
        const Converted split = Convert(file, dir, segments);
        EXPECT_TRUE(split.epochs == whole.epochs)
            << what << ": in segments" << Weeks(split.epochs) << ", in one go" << Weeks(whole.epochs);
        EXPECT_TRUE(split.records == whole.records) << what << Difference(split.records, whole.records);
        EXPECT_EQ(split.written, split.records.size()) << what << ": a record written twice";
        // Segments much shorter than their lead-in may start where it cannot place the first epoch (a system
        // off GPS time whose offset a partial epoch would teach wrong): those read in one go instead.
        if (row.reading == Reading::OneGo || (row.reading == Reading::Segments && segments <= 8))
            EXPECT_EQ(split.segments, row.reading == Reading::Segments ? static_cast<int>(segments) : 1)
                << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SegmentDates, ::testing::Range(size_t{0}, std::size(kRows)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* c = kRows[info.param].name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
