// Least squares and the gross-error checks on small systems built from a known geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/GnssSingleLS.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct System {
    Matrix a, l, sats;
};

// Unit rows to n satellites spread over the sky, a clock column, and misclosures of a receiver offset by
// (3, -2, 1) m with clock 5 m plus a small deterministic noise; errors[i] is added to row i.
System MakeSystem(int n, const std::vector<double>& errors = {})
{
    System s{Matrix(n, 4), Matrix(n, 1), Matrix(n, 1)};
    const double offset[4] = {3, -2, 1, 5};
    for (int i = 0; i < n; ++i) {
        const double az = 2 * kPi * i / n, el = (15 + 70.0 * ((i * 7) % n) / n) * kPi / 180;
        const double row[4] = {-std::cos(el) * std::sin(az), -std::cos(el) * std::cos(az), -std::sin(el), 1};
        double value = 0.3 * std::sin(1.7 * i + 0.4);
        for (int c = 0; c < 4; ++c) {
            s.a.SetAt(i, c, row[c]);
            value += row[c] * offset[c];
        }
        if (i < static_cast<int>(errors.size()))
            value += errors[i];
        s.l.SetAt(i, 0, value);
        s.sats.SetAt(i, 0, 1 + i);
    }
    return s;
}

double PositionSigma(const Matrix& q)
{
    return std::sqrt(q.GetAt(0, 0) + q.GetAt(1, 1) + q.GetAt(2, 2));
}

std::vector<int32_t> Rejected(const GnssEpoch40& store)
{
    std::vector<int32_t> out;
    for (const auto& [sat, e] : store.sats)
        if (e.flags == SatRejected)
            out.push_back(sat);
    return out;
}

} // namespace

TEST(LeastSquare, SolvesOverdeterminedExactAndRefusesTheRest)
{
    CLeastSquare ls;
    System s = MakeSystem(9);
    Matrix x, q;
    double sigma0 = -1;
    ASSERT_EQ(ls.Solve(s.a, s.l, &x, &q, &sigma0), 1);
    const double truth[4] = {3, -2, 1, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(x.GetAt(i, 0), truth[i], 0.5);
    EXPECT_GT(sigma0, 0.05);
    EXPECT_LT(sigma0, 0.5);
    EXPECT_EQ(q.GetRows(), 4u);

    // Exactly determined: the exact solution, sigma0 0 and an all-zero cofactor matrix.
    System e = MakeSystem(4);
    ASSERT_EQ(ls.Solve(e.a, e.l, &x, &q, &sigma0), 1);
    EXPECT_EQ(sigma0, 0);
    EXPECT_EQ(PositionSigma(q), 0);
    Matrix back = e.a * x;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(back.GetAt(i, 0), e.l.GetAt(i, 0), 1e-9);

    // Too few rows, a misclosure vector of another length, and linearly dependent columns.
    System few = MakeSystem(3);
    EXPECT_EQ(ls.Solve(few.a, few.l, &x, nullptr, nullptr), 0);
    EXPECT_EQ(ls.Solve(s.a, e.l, &x, nullptr, nullptr), 0);
    Matrix dependent = s.a;
    for (int i = 0; i < 9; ++i)
        dependent.SetAt(i, 2, 1.0); // the same as the clock column
    EXPECT_EQ(ls.Solve(dependent, s.l, &x, &q, &sigma0), 0);
}

TEST(CoarseChecker, PlantedGrossErrorsAreFoundAndLeftOut)
{
    struct Case {
        const char* what;
        int rows;
        std::vector<double> errors;
        CCoarseChecker::Mode mode;
        std::vector<int32_t> rejected;
    } cases[] = {
        {"50 m on one of 8, single", 8, {0, 0, 0, 50}, CCoarseChecker::Single, {4}},
        {"50 m on one of 8, full", 8, {0, 0, 0, 0, 0, 0, 50}, CCoarseChecker::Full, {7}},
        {"50 m on two of 10, full", 10, {0, 50, 0, 0, 0, 0, 0, 0, -50}, CCoarseChecker::Full, {2, 9}},
        {"no error", 8, {}, CCoarseChecker::Single, {}},
        // Leaving out any row of 5 leaves the exactly determined 4: nothing can be judged.
        {"50 m on one of 5", 5, {50}, CCoarseChecker::Full, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System s = MakeSystem(c.rows, c.errors);
        CLeastSquare ls;
        Matrix q;
        double sigma0 = 0;
        ASSERT_EQ(ls.Solve(s.a, s.l, nullptr, &q, &sigma0), 1);
        const double v = PositionSigma(q);
        GnssEpoch40 store;
        CCoarseChecker checker;
        // The solver's use: single mode with both limits at v, full mode with a threshold of 1 m and v.
        const int marked = c.mode == CCoarseChecker::Single
                               ? checker.Check(store, s.sats, s.a, s.l, c.mode, v, v)
                               : checker.Check(store, s.sats, s.a, s.l, c.mode, 1.0, v);
        EXPECT_EQ(marked, c.rejected.empty() ? 0 : 1);
        EXPECT_EQ(Rejected(store), c.rejected);
    }
}

TEST(CoarseChecker, LargestMisclosureBeyond100Metres)
{
    struct Case {
        std::vector<double> l;
        int32_t rejected; // 0: none
    } cases[] = {
        {{120, -130, 5, 5}, 2},
        {{99, -100, 50}, 0},
        {{150, -150}, 1}, // a tie keeps the earlier row
        {{}, 0},
    };
    for (const Case& c : cases) {
        const uint32_t n = static_cast<uint32_t>(c.l.size());
        Matrix l, sats;
        if (n > 0) {
            l.Resize(n, 1);
            sats.Resize(n, 1);
        }
        for (uint32_t i = 0; i < n; ++i) {
            l.SetAt(i, 0, c.l[i]);
            sats.SetAt(i, 0, 1 + i);
        }
        GnssEpoch40 store;
        CCoarseChecker checker;
        EXPECT_EQ(checker.RejectLargestMisclosure(store, sats, 0.0, l), c.rejected ? 1 : 0);
        EXPECT_EQ(Rejected(store), c.rejected ? std::vector<int32_t>{c.rejected} : std::vector<int32_t>{});
    }
}
