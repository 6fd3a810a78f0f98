// A long recording decoded in parallel segments gives what it gives when decoded in one go, and a recording
// whose data come twice gives what it gives once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "FileDecoder.h"
#include "RawData.h"
#include "RtcmSample.h"
#include "TestTools.h"
#include "UbxFrames.h"
#include "UbxSample.h"
#include "testsupport/Setup.h"

using namespace readraw;
using testtools::TempDir;

namespace {
// Everything the writers read of an epoch, in a form that compares exactly.
using Value = std::tuple<int, int, int, double>; // satellite, code, kind, value
struct Flat {
    std::vector<std::tuple<int32_t, double, double>> times; // week, seconds, clock
    std::vector<Value> values;
    std::vector<std::tuple<int, double>> elevations;
};

Flat Flatten(const EpochStore& store)
{
    Flat f;
    EpochStore::Reader r(store);
    StoredEpoch e;
    while (r.Next(e)) {
        f.times.emplace_back(e.time.week, e.time.secondsOfWeek, e.clockOffset);
        for (const StoredSat& s : e.sats) {
            f.elevations.emplace_back(s.sat, s.elevation);
            for (uint32_t i = 0; i < s.valueCount; ++i) {
                const ObsValue& v = e.Values(s)[i];
                f.values.emplace_back(s.sat, v.code, v.kind, v.value);
            }
        }
    }
    return f;
}

std::set<std::tuple<int32_t, int32_t, double, double>> EphSet(const RawDataSet& d)
{
    std::set<std::tuple<int32_t, int32_t, double, double>> out;
    for (const GnssEph& e : d.ephemerides)
        out.emplace(e.sat, e.toc.week, e.toc.secondsOfWeek, e.sqrtA);
    return out;
}

void ExpectSameInSegments(const std::string& path, bool epochs = true)
{
    DecodeSettings whole;
    whole.segmentsFrom = 0;
    DecodeSettings split;
    split.segmentsFrom = 1; // every file, however short, into as many segments as there are threads
    RawDataSet a, b;
    ASSERT_EQ(DecodeFile(path, whole, a, nullptr), kResultOk) << path;
    ASSERT_EQ(DecodeFile(path, split, b, nullptr), kResultOk) << path;
    // Navigation data alone is read in one go.
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_EQ(b.segments > 1, epochs) << path;
    }
    const Flat fa = Flatten(a.epochs), fb = Flatten(b.epochs);
    EXPECT_EQ(fa.times.empty(), !epochs) << path;
    EXPECT_EQ(fa.times, fb.times) << path;
    EXPECT_EQ(fa.values, fb.values) << path;
    EXPECT_EQ(fa.elevations, fb.elevations) << path;
    EXPECT_EQ(EphSet(a), EphSet(b)) << path;
    EXPECT_EQ(a.ephemerides.size(), b.ephemerides.size()) << path;
    EXPECT_EQ(a.havePosition, b.havePosition) << path;
    EXPECT_EQ(std::vector<double>(a.position, a.position + 3), std::vector<double>(b.position, b.position + 3));
    EXPECT_EQ(a.receiverVersion, b.receiverVersion) << path;
    EXPECT_EQ(a.receiverHardware, b.receiverHardware) << path;
}
} // namespace

TEST(Segments, GiveWhatOneGoGives)
{
    TempDir dir;
    samples::UbxSampleOptions o;
    o.epochs = 1200; // about 1.4 MB: seams land inside epochs, pages and satellite status alike
    const std::string sample = dir / "long.ubx";
    ASSERT_TRUE(testtools::WriteBytes(sample, samples::MakeUbxSample(o)));
    ExpectSameInSegments(sample);

    // RTCM 3 gives times of week only: a segment that starts after the week's end learns its week at the
    // seam. Four systems, epochs assembled from several messages each, across Saturday/Sunday midnight.
    samples::RtcmSampleOptions r;
    r.site.startTow = 604800 - 600;
    r.site.epochs = 1200;
    const std::string rtcm = dir / "long.rtcm3";
    ASSERT_TRUE(testtools::WriteBytes(rtcm, samples::MakeRtcmSample(r)));
    ExpectSameInSegments(rtcm);

    // Navigation data alone: no segment but the first has an epoch to date its ephemerides by.
    std::vector<uint8_t> navigation;
    for (uint32_t t = 0; t < 640; ++t) { // 2.3 MB: most segments start well inside it
        const uint32_t tow = 6000 + 240 * t;
        const auto time = ubxtest::Frame(
            0x01, 0x20, ubxtest::Payload(16).Put<uint32_t>(0, tow * 1000).Put<int16_t>(8, 2280).bytes);
        navigation.insert(navigation.end(), time.begin(), time.end());
        for (uint8_t sv = 1; sv <= 32; ++sv) {
            const auto eph =
                ubxtest::ReceiverEphemeris(sv, ubxtest::GpsSubframes(sv, sv, {2280, tow, tow + 480, t}));
            navigation.insert(navigation.end(), eph.begin(), eph.end());
        }
    }
    const std::string pages = dir / "navigation.ubx";
    ASSERT_TRUE(testtools::WriteBytes(pages, navigation));
    ExpectSameInSegments(pages, false);

    const std::string data = std::string(KVL_DATA_DIR) + "/";
    if (!std::filesystem::exists(data + "ubx"))
        KVL_SKIP_MISSING_SETUP() << "real recordings not found in " << data;
    for (const char* name : {"ubx/20230919-114418.ubx", "ubx/ublox-zed-f9p_hpg1.11.log", "ubx/ubx_20080526.ubx",
                             "rtcm3/20190120_1956_rover.023", "rtcm3/GMSD7_20121014.rtcm3",
                             "rtcm3/20221213-010900.rtcm"})
        ExpectSameInSegments(data + name);
}

// Threads the system refuses (a busy machine: the n-th thread, every one from the n-th on) leave their
// segments to the thread that reads the file: the same segments give the same data. The threads are
// refused in a child of this test, under a tracer that fails the calls that make them.
TEST(Segments, ThreadsRefusedLeaveTheSegmentsToTheReader)
{
    if (const char* recording = std::getenv("KVL_SEGMENTS_CHILD")) {
        ExpectSameInSegments(recording);
        return;
    }
    ASSERT_EQ(system("strace -V >/dev/null 2>&1"), 0) << "strace is needed (scripts/setup.sh installs it)";
    TempDir dir;
    samples::RtcmSampleOptions r;
    r.site.epochs = 300;
    const std::string rtcm = dir / "site.rtcm3";
    ASSERT_TRUE(testtools::WriteBytes(rtcm, samples::MakeRtcmSample(r)));
    // A sanitized program's leak check cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    for (const char* refused : {"1+", "4+", "2"}) {
        SCOPED_TRACE(std::string("threads refused: ") + refused);
        const std::string trace = dir / "trace";
        const auto run = testtools::Run(
            "/usr/bin/strace",
            {"-f", "-qq", "-o", trace, "-e", "trace=clone,clone3", "-e",
             std::string("inject=clone,clone3:error=EAGAIN:when=") + refused, self,
             "--gtest_filter=Segments.ThreadsRefusedLeaveTheSegmentsToTheReader"},
            dir.path(), "", -1,
            {{"KVL_SEGMENTS_CHILD", rtcm},
             {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"}});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(testtools::ReadText(trace).find("(INJECTED)"), std::string::npos);
    }
}

// The same data twice (a log appended to itself) and overlapping pieces of a log (the first two thirds, then
// the last two) give each epoch once, holding what the log gives once, with no flag the log does not give
// (the decoder flags a loss of lock where the copy's data go back in time); in one go and in segments alike.
TEST(RepeatedData, GivesEachEpochOnce)
{
    const std::string data = std::string(KVL_DATA_DIR) + "/";
    if (!std::filesystem::exists(data + "ubx"))
        GTEST_FAIL() << "real recordings not found in " << data;
    TempDir dir;
    const std::string sample = dir / "sample.ubx";
    ASSERT_TRUE(testtools::WriteBytes(sample, samples::MakeUbxSample({})));
    // The formats the core decodes (the library's own test covers those of the second generation).
    for (const std::string& path : {data + "ubx/20230919-114418.ubx", data + "rtcm3/20190120_1956_rover.023",
                                    data + "rtcm3/testglo.rtcm3", data + "sbf/log_0000.sbf", sample}) {
        const std::string name = std::filesystem::path(path).filename().string();
        SCOPED_TRACE(name);
        const std::vector<uint8_t> once = testtools::ReadBytes(path);
        ASSERT_FALSE(once.empty());
        const auto third = static_cast<long>(once.size() / 3);
        std::vector<uint8_t> twice = once, pieces(once.begin(), once.end() - third);
        twice.insert(twice.end(), once.begin(), once.end());
        pieces.insert(pieces.end(), once.begin() + third, once.end());

        DecodeSettings whole;
        whole.segmentsFrom = 0;
        whole.lossOfLock = true;
        RawDataSet reference;
        ASSERT_EQ(DecodeFile(path, whole, reference, nullptr), kResultOk);
        const Flat expected = Flatten(reference.epochs);
        ASSERT_FALSE(expected.times.empty());
        for (const auto& [what, bytes] : {std::pair{"twice", &twice}, {"pieces", &pieces}}) {
            const std::string copy = dir / (what + std::string("-") + name);
            ASSERT_TRUE(testtools::WriteBytes(copy, *bytes));
            for (const int64_t segmentsFrom : {0, 1}) {
                SCOPED_TRACE(std::string(what) + (segmentsFrom ? " in segments" : " in one go"));
                DecodeSettings s = whole;
                s.segmentsFrom = segmentsFrom;
                RawDataSet out;
                ASSERT_EQ(DecodeFile(copy, s, out, nullptr), kResultOk);
                const Flat f = Flatten(out.epochs);
                EXPECT_EQ(f.times.size(), expected.times.size());
                EXPECT_EQ(f.times, expected.times);
                EXPECT_EQ(f.values, expected.values);
                EXPECT_EQ(f.elevations, expected.elevations);
                EXPECT_EQ(EphSet(out), EphSet(reference));
            }
        }
    }
}

namespace {
// Each epoch's values by its time.
using EpochValues = std::map<std::pair<int32_t, double>, std::vector<Value>>;

// Adds a store's epochs, which it gives in time order.
void AddEpochs(const EpochStore& store, EpochValues& out)
{
    EpochStore::Reader r(store);
    StoredEpoch e;
    double last = -1;
    while (r.Next(e)) {
        EXPECT_GT(e.Seconds(), last);
        last = e.Seconds();
        std::vector<Value>& values = out[{e.time.week, e.time.secondsOfWeek}];
        values.clear(); // a part given twice gives its epochs once
        for (const StoredSat& s : e.sats)
            for (uint32_t i = 0; i < s.valueCount; ++i)
                values.emplace_back(s.sat, e.Values(s)[i].code, e.Values(s)[i].kind, e.Values(s)[i].value);
    }
}
} // namespace

// Recordings of different receivers and years written one after another into one file (a logger whose
// receiver or output changed) give exactly the epochs each gives alone, each part dated by its own data,
// in time order: in either order, with a part in the middle beyond the first and last MiB, and a stray
// frame of another format inside a log (one frame that passes another format's check makes no part).
TEST(FormatChanges, EachPartGivesTheEpochsItGivesAlone)
{
    const std::string data = std::string(KVL_DATA_DIR) + "/";
    if (!std::filesystem::exists(data + "ubx"))
        GTEST_FAIL() << "real recordings not found in " << data;
    const std::string ubx2008 = data + "ubx/ubx_20080526.ubx", rtcm2012 = data + "rtcm3/GMSD7_20121014.rtcm3",
                      ubx2023 = data + "ubx/20230919-114418.ubx",
                      rtcm2022 = data + "rtcm3/20221213-010900.rtcm",
                      ubx2019 = data + "ubx/ublox-zed-f9p_hpg1.11.log", sbf = data + "sbf/log_0000.sbf";
    // One whole RTCM 3 observation message (MSM7 of GPS, an epoch of its own), put between two u-blox
    // frames in the middle of a log.
    const std::vector<uint8_t> rtcm = testtools::ReadBytes(rtcm2012);
    std::vector<uint8_t> record;
    for (size_t at = 0; at + 6 <= rtcm.size() && record.empty();) {
        const size_t length = static_cast<size_t>((rtcm[at + 1] & 3) << 8 | rtcm[at + 2]) + 6;
        if (rtcm[at] == 0xD3 && at + length <= rtcm.size() && (rtcm[at + 3] << 4 | rtcm[at + 4] >> 4) == 1077)
            record.assign(rtcm.begin() + static_cast<long>(at),
                          rtcm.begin() + static_cast<long>(at + length));
        at += rtcm[at] == 0xD3 ? length : 1;
    }
    ASSERT_FALSE(record.empty());
    std::vector<uint8_t> stray = testtools::ReadBytes(ubx2008);
    const uint8_t sync[] = {0xB5, 0x62};
    const auto middle =
        std::search(stray.begin() + static_cast<long>(stray.size() / 2), stray.end(), sync, sync + 2);
    ASSERT_NE(middle, stray.end());
    stray.insert(middle, record.begin(), record.end());
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        std::vector<uint8_t> extra; // bytes of a file made otherwise than from the parts
    } cases[] = {
        {"u-blox of 2008, RTCM 3 of 2012", {ubx2008, rtcm2012}, {}},
        {"RTCM 3 of 2012, u-blox of 2008", {rtcm2012, ubx2008}, {}},
        {"u-blox of 2023, RTCM 3 of 2022", {ubx2023, rtcm2022}, {}},
        {"SBF between two MiB of u-blox", {ubx2019, sbf, ubx2019}, {}},
        {"a stray RTCM 3 message in a u-blox log", {ubx2008}, stray},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EpochValues expected;
        std::vector<uint8_t> joined = c.extra;
        for (const std::string& part : c.parts) {
            RawDataSet alone;
            ASSERT_EQ(DecodeFile(part, DecodeSettings{}, alone, nullptr), kResultOk) << part;
            AddEpochs(alone.epochs, expected);
            if (c.extra.empty()) {
                const std::vector<uint8_t> bytes = testtools::ReadBytes(part);
                joined.insert(joined.end(), bytes.begin(), bytes.end());
            }
        }
        const std::string path = dir / "joined.raw";
        ASSERT_TRUE(testtools::WriteBytes(path, joined));
        for (const int64_t segmentsFrom : {int64_t{0}, int64_t{1}}) {
            SCOPED_TRACE(segmentsFrom ? "in segments" : "in one go");
            DecodeSettings s;
            s.segmentsFrom = segmentsFrom;
            RawDataSet out;
            ASSERT_EQ(DecodeFile(path, s, out, nullptr), kResultOk);
            EpochValues got;
            AddEpochs(out.epochs, got);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
        }
    }
}

// A stretch of more than a segment's lead-in (a receiver's NMEA sentences, a logger's zeros) between two
// frames of one epoch near a seam: the next segment may start inside it and see only the epoch's later
// frames. The file gives the epochs and values of the recording without the stretch, read alone; so does a
// stretch around a seam, and just before and after one.
TEST(Segments, AStretchInsideAnEpochAtASeamLeavesTheEpochWhole)
{
    const unsigned workers = std::min(8u, std::thread::hardware_concurrency());
    if (workers < 2)
        GTEST_SKIP() << "one thread: no segments";
    const std::string data = std::string(KVL_DATA_DIR) + "/";
    const std::string path = data + "rtcm3/20221213-010900.rtcm";
    const std::vector<uint8_t> recording = testtools::ReadBytes(path);
    ASSERT_FALSE(recording.empty()) << "real recordings not found in " << data;
    DecodeSettings whole;
    whole.segmentsFrom = 0;
    RawDataSet alone;
    ASSERT_EQ(DecodeFile(path, whole, alone, nullptr), kResultOk);
    const Flat expected = Flatten(alone.epochs);

    // The places inside an epoch: after an MSM message whose multiple-message bit says more of its epoch
    // follow.
    std::vector<size_t> inside;
    for (size_t at = 0; at + 6 <= recording.size();) {
        const size_t length = static_cast<size_t>((recording[at + 1] & 3) << 8 | recording[at + 2]) + 6;
        if (recording[at] != 0xD3 || at + length > recording.size()) {
            ++at;
            continue;
        }
        const int type = recording[at + 3] << 4 | recording[at + 4] >> 4;
        if (type >= 1071 && type <= 1137 && (recording[at + 9] >> 1 & 1))
            inside.push_back(at + length);
        at += length;
    }
    ASSERT_GT(inside.size(), 100u);

    // Past the 256 KiB a segment starts early; long enough that two segments have a seam past it.
    constexpr size_t kLength = 400000;
    const std::vector<uint8_t> log = testtools::ReadBytes(data + "nmea/ublox-zed-f9p-nmea.log");
    std::vector<uint8_t> sentences;
    for (size_t i = 0; sentences.size() < kLength;) {
        const size_t end = std::find(log.begin() + static_cast<long>(i), log.end(), '\n') - log.begin() + 1;
        if (log[i] == '$')
            sentences.insert(sentences.end(), log.begin() + static_cast<long>(i),
                             log.begin() + static_cast<long>(end));
        i = end >= log.size() ? 0 : end;
    }
    sentences.resize(kLength);
    const std::vector<uint8_t> zeros(kLength, 0);
    // The seams as the segments of a file this long fall (whole feeding pieces), and the place inside an
    // epoch last before an offset or first from it on.
    const int64_t size = static_cast<int64_t>(recording.size() + kLength);
    const int64_t piece = static_cast<int64_t>(kFeedPiece);
    auto before = [&](int64_t offset) {
        auto it =
            std::upper_bound(inside.begin(), inside.end(), static_cast<size_t>(std::max<int64_t>(offset, 0)));
        return it == inside.begin() ? inside.front() : *(it - 1);
    };
    auto from = [&](int64_t offset) {
        auto it = std::lower_bound(inside.begin(), inside.end(), static_cast<size_t>(offset));
        return it == inside.end() ? inside.back() : *it;
    };
    // Of every kind where the next segment starts inside the stretch; zeros around a seam, and just before
    // and after it. Under the sanitizers, whose decodings cost some ten times as much, zeros where the last
    // segment starts inside them.
#ifdef __SANITIZE_ADDRESS__
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
    std::set<std::pair<size_t, bool>> places;
    for (unsigned k = kSanitized ? workers - 1 : 1; k < workers; ++k) {
        const int64_t seam = size * k / workers / piece * piece;
        if (const int64_t leadIn = seam - 256 * 1024; leadIn > 0) {
            places.emplace(before(leadIn), false);
            if (!kSanitized)
                places.emplace(before(leadIn), true);
        }
        if (!kSanitized && k == workers / 2) {
            places.emplace(before(seam - static_cast<int64_t>(kLength) / 2), false);
            places.emplace(before(seam - static_cast<int64_t>(kLength)), false);
            places.emplace(from(seam), false);
        }
    }
    TempDir dir;
    const std::string file = dir / "stretch.rtcm";
    for (const auto& [at, nmea] : places) {
        const std::vector<uint8_t>& stretch = nmea ? sentences : zeros;
        const char* kind = nmea ? "sentences" : "zeros";
        SCOPED_TRACE(std::string(kind) + " after byte " + std::to_string(at));
        std::vector<uint8_t> bytes(recording.begin(), recording.begin() + static_cast<long>(at));
        bytes.insert(bytes.end(), stretch.begin(), stretch.end());
        bytes.insert(bytes.end(), recording.begin() + static_cast<long>(at), recording.end());
        ASSERT_TRUE(testtools::WriteBytes(file, bytes));
        DecodeSettings split;
        split.segmentsFrom = 1;
        RawDataSet out;
        ASSERT_EQ(DecodeFile(file, split, out, nullptr), kResultOk);
        const Flat f = Flatten(out.epochs);
        EXPECT_EQ(f.times, expected.times);
        EXPECT_EQ(f.values, expected.values);
    }
}
