// Files whose data change format part-way, built at test time from real recordings of eight formats:
// each converts to the union of its parts' epochs and ephemerides, each part converted alone, whatever
// stands between the parts and wherever they are cut. The continuous build runs a fixed subset;
// scripts/format-matrix.sh runs every case (KVL_FORMAT_MATRIX=all, KVL_FORMAT_MATRIX_SEED for random cuts,
// KVL_FORMAT_MATRIX_FILTER for the cases whose kind and name hold a text) and prints a table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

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
