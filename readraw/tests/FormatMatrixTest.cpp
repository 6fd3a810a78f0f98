// Files whose data change format part-way, built at test time from real recordings of eight formats:
// each converts to the union of its parts' epochs and ephemerides, each part converted alone, whatever
// stands between the parts and wherever they are cut. The continuous build runs a fixed subset;
// scripts/format-matrix.sh runs every case (KVL_FORMAT_MATRIX=all, KVL_FORMAT_MATRIX_SEED for random cuts)
// and prints a table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FormatMatrix.h"
#include "RawData.h"
#include "TestTools.h"

// The continuous build's subset runs in shards, every kShards-th case from the shard's own, so that each
// test stays short under the sanitizers; the whole matrix runs in the first.
constexpr size_t kShards = 4;

class FormatChanges : public testing::TestWithParam<size_t> {};

TEST_P(FormatChanges, GiveTheUnionOfTheirParts)
{
    const char* all = std::getenv("KVL_FORMAT_MATRIX");
    const char* seed = std::getenv("KVL_FORMAT_MATRIX_SEED");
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
        std::printf("%-8s %-48s %5s %5s %5s %5s %5s %5s %4s %4s\n", "kind", "case", "union", "file", "lost",
                    "added", "moved", "diff", "eph-", "eph+");
    size_t known = 0, index = 0;
    for (const formatmatrix::Case& c : matrix.Cases(!whole)) {
        if (!whole && index++ % kShards != shard)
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

// A format counts in another's stream once a run of its frames has passed their checks: one or two frames
// (a chance match, a stray frame) make no part and add no epoch; three in a row do, with all their epochs.
TEST(FormatRuns, ARunOfThreeFramesMakesAPartAndFewerNone)
{
    formatmatrix::Matrix matrix(KVL_DATA_DIR, 0);
    std::string missing;
    ASSERT_TRUE(matrix.Complete(missing)) << "missing recording (KVL_DATA_DIR): " << missing;
    testtools::TempDir folder;
    const std::string path = folder.path() + "/file.raw";
    auto epochs = [&](const formatmatrix::Bytes& bytes) {
        testtools::WriteBytes(path, bytes);
        readraw::RawDataSet data;
        const int32_t r = readraw::DecodeFile(path, readraw::DecodeSettings{}, data, nullptr);
        return r == readraw::kResultOk ? data.epochs.Size() : size_t{0};
    };
    // Hosts whose format the core reads and whose format a plug-in of the second generation reads. A run
    // that makes a part is still missed in some (known: a short part is lost between the frames the core
    // skips before it looks for another format).
    struct Pair {
        std::string host, guest;
        bool runKnownToFail;
    };
    for (const auto& [host, guest, runKnownToFail] : std::vector<Pair>{{"NovAtel", "u-blox", false},
                                                                      {"RT17", "RTCM 3", false},
                                                                      {"RTCM 3", "u-blox", true},
                                                                      {"u-blox", "SBF", true}}) {
        const auto [head, tail] = matrix.Halves(host);
        ASSERT_FALSE(head.empty() || tail.empty()) << host;
        formatmatrix::Bytes whole = head;
        whole.insert(whole.end(), tail.begin(), tail.end());
        const size_t alone = epochs(whole);
        ASSERT_GT(alone, 0u) << host;
        for (const size_t frames : {1, 2, 3}) {
            if (frames == 3 && runKnownToFail)
                continue;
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
