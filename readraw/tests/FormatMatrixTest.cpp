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
#include "TestTools.h"

TEST(FormatChanges, GiveTheUnionOfTheirParts)
{
    const char* all = std::getenv("KVL_FORMAT_MATRIX");
    const char* seed = std::getenv("KVL_FORMAT_MATRIX_SEED");
    const bool whole = all && std::string(all) == "all";
    formatmatrix::Matrix matrix(KVL_DATA_DIR, seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 0);
    std::string missing;
    ASSERT_TRUE(matrix.Complete(missing)) << "missing recording (KVL_DATA_DIR): " << missing;
    testtools::TempDir folder;
    size_t passed = 0, failed = 0;
    if (whole)
        std::printf("%-8s %-48s %5s %5s %5s %5s %5s %5s %4s %4s\n", "kind", "case", "union", "file", "lost",
                    "added", "moved", "diff", "eph-", "eph+");
    size_t known = 0;
    for (const formatmatrix::Case& c : matrix.Cases(!whole)) {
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
