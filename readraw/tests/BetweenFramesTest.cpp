// Bytes that are no frame between the frames of one epoch: a receiver's NMEA sentences and replies on the
// port of its raw data, a logger's zero-filled gaps, noise. A recording with such bytes between any two of
// its frames converts to the epochs and values of the recording without them, converted alone, whatever
// their kind and length. The continuous build runs a sample in shards; scripts/between-frames-matrix.sh runs
// every case (KVL_BETWEEN_FRAMES=all, KVL_BETWEEN_FRAMES_FILTER for the cases whose name holds a text,
// KVL_BETWEEN_FRAMES_PART for a share of them) and prints the cases that fail and the counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "FormatMatrix.h"
#include "TestTools.h"

namespace {

using formatmatrix::Bytes;

constexpr size_t kShards = 32;

// Every format whose epochs span several frames, in one recording or two (RTCM 3 MSM and legacy).
struct Host {
    const char* format;
    const char* path;
};
const Host kHosts[] = {
    {"RTCM 3", "rtcm3/20221213-010900.rtcm"},     {"RTCM 3", "rtcm3/testglo.rtcm3"},
    {"GREIS", "javad/javad_20110115.jps"},        {"u-blox", "ubx/ubx_20080526.ubx"},
    {"u-blox", "ubx/20230919-114418.ubx"},        {"SBF", "sbf/log_0000.sbf"},
    {"NovAtel", "novatel/oemv_200911218.gps"},    {"RT17", "rt17/rt17e_20140706.rt17"},
    {"Crescent", "hemisphere/cres_20080526.bin"}, {"SuperStar II", "ss2/ss2_20080517.log"},
};

// The lengths: from one byte to 256 KiB, with each length where a buffer, a skipped run or a stretch once
// ended and the lengths beside it.
const size_t kLadder[] = {1,    2,    3,    17,   255,   1000,  2047,  2048,  2049,  3000,   4095,  4096,
                          4097, 8191, 8192, 8193, 10706, 16384, 65535, 65536, 65537, 262143, 262144};
// The sample the continuous build runs.
const size_t kSampleLadder[] = {1, 2049, 4097, 8193, 10706, 65537, 262144};
#ifdef __SANITIZE_ADDRESS__
// Under the sanitizers a case costs some ten times as much: their sample keeps the first place and the
// lengths just past the core's two limits (the plain build runs the whole sample).
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
const size_t kSanitizedLadder[] = {2049, 10706};

// A receiver's NMEA sentences, whole, from a real log (its comment lines left out).
const Bytes& Sentences()
{
    static const Bytes sentences = [] {
        const Bytes log = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/nmea/ublox-zed-f9p-nmea.log");
        Bytes out;
        for (size_t i = 0; i < log.size();) {
            size_t end = i;
            while (end < log.size() && log[end] != '\n')
                ++end;
            end = std::min(end + 1, log.size());
            if (log[i] == '$')
                out.insert(out.end(), log.begin() + static_cast<long>(i),
                           log.begin() + static_cast<long>(end));
            i = end;
        }
        return out;
    }();
    return sentences;
}

// `count` whole sentences of the log in a row, from its start (again from its start past its end).
Bytes SentencesByCount(size_t count)
{
    const Bytes& all = Sentences();
    Bytes out;
    for (size_t i = 0; count > 0; --count) {
        const size_t end = std::find(all.begin() + static_cast<long>(i), all.end(), '\n') - all.begin() + 1;
        out.insert(out.end(), all.begin() + static_cast<long>(i), all.begin() + static_cast<long>(end));
        i = end >= all.size() ? 0 : end;
    }
    return out;
}

// `length` bytes of a kind: whole sentences up to that length (one at least), a receiver's ASCII replies to
// its commands, zeros, random bytes.
Bytes Filler(const std::string& kind, size_t length)
{
    Bytes out;
    if (kind == "nmea") {
        for (size_t n = 1;; ++n) {
            Bytes more = SentencesByCount(n);
            if (more.size() > length && !out.empty())
                break;
            out = std::move(more);
            if (out.size() >= length)
                break;
        }
    } else if (kind == "reply") {
        static const char reply[] = "\r\nlog com1 range ontime 1\r\n<OK\r\n[COM1]$PVER,2.4,OK*1E\r\n";
        while (out.size() < length)
            out.push_back(static_cast<uint8_t>(reply[out.size() % (sizeof reply - 1)]));
    } else if (kind == "zeros") {
        out.assign(length, 0);
    } else {
        std::mt19937 random(static_cast<uint32_t>(length));
        out.resize(length);
        for (uint8_t& b : out)
            b = static_cast<uint8_t>(random());
    }
    return out;
}
const char* const kKinds[] = {"nmea", "reply", "zeros", "random"};

// The type of the frame at `i`, by which the shapes of a port pick one type.
uint32_t FrameType(const std::string& format, const Bytes& d, size_t i)
{
    auto le = [&](size_t at) { return static_cast<uint32_t>(d[at] | d[at + 1] << 8); };
    if (format == "RTCM 3")
        return static_cast<uint32_t>(d[i + 3] << 4 | d[i + 4] >> 4);
    if (format == "u-blox")
        return static_cast<uint32_t>(d[i + 2] << 8 | d[i + 3]);
    if (format == "GREIS")
        return static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
    if (format == "SBF")
        return le(i + 4) & 0x1FFF;
    if (format == "NovAtel")
        return d[i + 2] == 0x12 ? le(i + 4) : d[i + 2] == 0x13 ? le(i + 4) : d[i + 3];
    if (format == "RT17")
        return d[i + 2];
    if (format == "Crescent")
        return le(i + 4);
    return d[i + 1]; // SuperStar II
}

class Cases {
public:
    explicit Cases(formatmatrix::Matrix& matrix) : matrix_(matrix) {}

    // The bytes of one kind and length between two frames: after each frame from the recording's first of
    // observations on (`places` of them), compared with the recording alone up to well past them.
    void Between(bool whole, const std::function<void(const std::string&, const formatmatrix::Case&)>& run)
    {
        for (const Host& h : kHosts) {
            const std::vector<size_t> starts = matrix_.FrameStarts(h.format, h.path);
            const size_t first = FirstObservations(starts);
            const size_t places = whole ? 48 : kSanitized ? 1 : 3;
            const size_t size = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + h.path).size();
            for (size_t p = 1; p <= places && first + p < starts.size(); ++p) {
                // The sample's places: the first boundaries of an epoch and one deep inside it.
                const size_t k = first + (whole ? p : p == 3 ? 8 : p);
                if (k >= starts.size())
                    continue;
                const size_t to = k + 200 < starts.size() ? starts[k + 200] : size;
                for (const char* kind : kKinds)
                    for (const size_t length :
                         whole       ? std::vector<size_t>(std::begin(kLadder), std::end(kLadder))
                         : kSanitized ? std::vector<size_t>(std::begin(kSanitizedLadder), std::end(kSanitizedLadder))
                                      : std::vector<size_t>(std::begin(kSampleLadder), std::end(kSampleLadder))) {
                        formatmatrix::Case c{"between",
                                             std::string(h.path) + " " + kind + " " + std::to_string(length) +
                                                 " B after frame " + std::to_string(k),
                                             {{Filler(kind, length), false, ""}}};
                        c.host = h.path;
                        c.at = starts[k];
                        c.to = to;
                        run(c.name, c);
                    }
            }
        }
    }

    // The shapes of a receiver's port: `count` sentences before every frame of one type of a recording
    // (of every type among its first frames of observations).
    void Port(bool whole, const std::function<void(const std::string&, const Bytes&, const Bytes&)>& run)
    {
        const std::vector<size_t> counts =
            whole ? std::vector<size_t>{1, 2, 5, 10, 23, 25, 30, 46, 50, 75, 100} : std::vector<size_t>{50};
        for (const Host& h : kHosts) {
            const Bytes d = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + h.path);
            const std::vector<size_t> starts = matrix_.FrameStarts(h.format, h.path);
            const size_t first = FirstObservations(starts);
            std::vector<uint32_t> types;
            for (size_t k = first; k < starts.size() && k < first + 60; ++k)
                if (std::find(types.begin(), types.end(), FrameType(h.format, d, starts[k])) == types.end())
                    types.push_back(FrameType(h.format, d, starts[k]));
            if (!whole)
                types.resize(std::min<size_t>(types.size(), 1));
            for (const uint32_t type : types)
                for (const size_t count : counts)
                    run(std::string(h.path) + " " + std::to_string(count) +
                            " sentences before every frame of type " + std::to_string(type),
                        BeforeEvery(h, type, SentencesByCount(count)), d);
        }
    }

    // The recording with `stretch` before every frame of one type.
    Bytes BeforeEvery(const Host& h, uint32_t type, const Bytes& stretch)
    {
        const Bytes d = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + h.path);
        Bytes file;
        size_t from = 0;
        for (const size_t s : matrix_.FrameStarts(h.format, h.path))
            if (FrameType(h.format, d, s) == type) {
                file.insert(file.end(), d.begin() + static_cast<long>(from),
                            d.begin() + static_cast<long>(s));
                file.insert(file.end(), stretch.begin(), stretch.end());
                from = s;
            }
        file.insert(file.end(), d.begin() + static_cast<long>(from), d.end());
        return file;
    }

private:
    // Where the places begin: a tenth into the recording's frames (40 at most), past the frames that tell
    // its format, time and week.
    static size_t FirstObservations(const std::vector<size_t>& starts)
    {
        return std::min<size_t>(starts.size() / 10, 40);
    }

    formatmatrix::Matrix& matrix_;
};

class BetweenFrames : public testing::TestWithParam<size_t> {};

TEST_P(BetweenFrames, NonFrameBytesLeaveTheEpochWhole)
{
    const char* all = std::getenv("KVL_BETWEEN_FRAMES");
    const char* filter = std::getenv("KVL_BETWEEN_FRAMES_FILTER");
    const auto [part, parts] = formatmatrix::Share("KVL_BETWEEN_FRAMES_PART");
    const bool whole = all && std::string(all) == "all";
    const size_t shard = GetParam();
    if (whole && shard != 0)
        GTEST_SKIP() << "the whole matrix runs in the first shard";
    formatmatrix::Matrix matrix(KVL_DATA_DIR, 0);
    std::string missing;
    ASSERT_TRUE(matrix.Complete(missing)) << "missing recording (KVL_DATA_DIR): " << missing;
    testtools::TempDir folder;
    size_t passed = 0, failed = 0, index = 0;
    auto take = [&](const std::string& name) {
        const size_t i = index++;
        if (!whole)
            return i % kShards == shard;
        if (filter && name.find(filter) == std::string::npos)
            return false;
        return i % parts == part;
    };
    auto report = [&](const std::string& name, const formatmatrix::Outcome& o) {
        EXPECT_TRUE(o.Passed()) << name << ": " << o.Text();
        (o.Passed() ? passed : failed)++;
        if (whole && !o.Passed()) {
            std::printf("FAIL %s: %s\n", name.c_str(), o.Text().c_str());
            std::fflush(stdout);
        }
    };
    Cases cases(matrix);
    cases.Between(whole, [&](const std::string& name, const formatmatrix::Case& c) {
        if (take(name))
            report(name, matrix.Run(c, folder.path()));
    });
    cases.Port(whole, [&](const std::string& name, const Bytes& file, const Bytes& recording) {
        if (take(name))
            report(name, matrix.Against(file, recording, folder.path()));
    });
    std::printf("between frames: %zu of %zu cases as the recording alone gives\n", passed, passed + failed);
}

INSTANTIATE_TEST_SUITE_P(Shards, BetweenFrames, testing::Range(size_t{0}, kShards));

// The pages of one ephemeris are sent over half a minute: with a receiver's sentences before every page
// they lie further apart than a segment of a long file reaches back, yet the file gives every ephemeris.
TEST(PortShapes, SentencesBeforeEveryPageOfAFileReadInSegments)
{
    formatmatrix::Matrix matrix(KVL_DATA_DIR, 0);
    Cases cases(matrix);
    const Host h{"u-blox", "ubx/20230919-114418.ubx"};
    const Bytes file = cases.BeforeEvery(h, 0x0213, SentencesByCount(100)); // RXM-SFRBX
    ASSERT_GT(file.size(), size_t{4} << 20) << "the size from which a file is read in segments";
    testtools::TempDir folder;
    const formatmatrix::Outcome o =
        matrix.Against(file, testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + h.path), folder.path());
    EXPECT_GT(o.ephExpected, 30u);
    EXPECT_TRUE(o.Passed()) << o.Text();
}

} // namespace
