/*
 * Solves linear observation systems by least squares and uses repeated solutions to screen
 * pseudoranges. CLeastSquare::Solve returns the parameters, their cofactor matrix scaled by the
 * a-posteriori variance, and sigma0. CCoarseChecker::Check removes one row, then two, then three,
 * re-solves each reduced system through SolveWithout, and marks the satellites of the chosen rows
 * as rejected in the epoch store. RejectLargestMisclosure marks the row whose misclosure lies
 * farthest from a reference value. Matrix errors arrive as thrown ints and become a 0 return.
 */
#include <algorithm>
#include <cmath>

#include "engine/GnssSingleLS.h"

int CLeastSquare::Solve(const Matrix& a, const Matrix& l, Matrix* x, Matrix* q, double* sigma0)
{
    try {
        Matrix A = a, L = l;
        const uint32_t n = A.GetRows(), u = A.GetCols();
        // Needs at least as many observations as unknowns, and the same number of rows in l as in
        // a.
        if (L.GetRows() != n || n == 0 || u == 0 || n < u)
            return 0;
        // An exactly determined system has no residuals, so q is zeroed and sigma0 is 0.
        if (n == u) {
            Matrix X = A.Inverse() * L;
            if (x)
                *x = X;
            if (q) {
                q->Resize(n, n);
                q->Fill(0.0);
            }
            if (sigma0)
                *sigma0 = 0;
            return 1;
        }
        Matrix At = A.Transpose();
        // A singular normal matrix throws from Inverse, and the catch below turns that into 0.
        Matrix Ni = (At * A).Inverse();
        Matrix X = Ni * At * L;
        if (q || sigma0) {
            Matrix V = A * X - L;
            const double vv = (V.Transpose() * V).GetAt(0, 0);
            // sigma0 = sqrt(vTv / (n - u)). For example, n = 8, u = 5 and vv = 12 give s = 2 and q
            // = 4 * Ni.
            const double s = std::sqrt(vv / (n - u));
            if (q)
                *q = Ni.Scale(s * s);
            if (sigma0)
                *sigma0 = s;
        }
        if (x)
            *x = X;
        return 1;
    } catch (int) {
        return 0;
    }
}

namespace {

void MarkRejected(GnssEpoch40& store, const Matrix& satList, uint32_t row)
{
    // Row r of a and l matches row r of satList, whose column 0 holds the satellite number.
    const auto sat = static_cast<int32_t>(satList.GetAt(row, 0));
    store.sats[sat].flags = SatRejected;
}

// Position precision of a system with some rows left out; false when it cannot be solved.
struct Trial {
    bool solved = false;
    double v = 0;
    double sigma0 = 0;
};

Trial SolveWithout(const Matrix& a, const Matrix& l, std::initializer_list<uint32_t> rows)
{
    Matrix A = a, L = l;
    // Highest first, so that the lower indexes stay valid.
    std::vector<uint32_t> sorted(rows);
    std::sort(sorted.rbegin(), sorted.rend());
    for (uint32_t r : sorted) {
        A = A.RemoveRows(r, 1);
        L = L.RemoveRows(r, 1);
    }
    Trial t;
    // A remainder of exactly 4 rows is reported unsolved, and Check then stops and returns 0.
    if (A.GetRows() == 4)
        return t;
    CLeastSquare ls;
    Matrix q;
    if (!ls.Solve(A, L, nullptr, &q, &t.sigma0))
        return t;
    // v is the square root of the trace of the position block of q. For example, diagonal 1, 4 and
    // 4 give v = 3.
    t.v = std::sqrt(q.GetAt(0, 0) + q.GetAt(1, 1) + q.GetAt(2, 2));
    t.solved = true;
    return t;
}

} // namespace

int CCoarseChecker::Check(GnssEpoch40& store, const Matrix& satList, const Matrix& a, const Matrix& l,
                          Mode mode, double limitA, double limitB)
{
    try {
        const int32_t m = static_cast<int32_t>(a.GetRows());
        // Starting at the larger limit means a trial counts only when it improves on both limits'
        // upper bound.
        double best = std::max(limitA, limitB);
        int32_t index = -1;
        if (m > 4) {
            // Rows are tried from last to first, and strict < keeps the higher row on ties.
            for (int32_t r = m - 1; r >= 0; --r) {
                const Trial t = SolveWithout(a, l, {static_cast<uint32_t>(r)});
                if (!t.solved)
                    return 0;
                // An exactly determined remainder has sigma0 0 and says nothing about the row.
                if (t.v < best && t.sigma0 > 0 && t.v / t.sigma0 < 20) {
                    best = t.v;
                    index = r;
                }
            }
            // Full mode accepts a result below limitA; any mode accepts one below limitB / 3.
            if (index >= 0 && ((mode == Full && best < limitA) || best < limitB / 3)) {
                MarkRejected(store, satList, index);
                return 1;
            }
        }
        // Single mode only ever tries single-row removals.
        if (mode == Single)
            return 0;

        if (m > 5) {
            best = std::max(limitA, limitB);
            int32_t p1 = -1, p2 = -1;
            for (int32_t r1 = m - 1; r1 >= 0; --r1)
                for (int32_t r2 = r1 - 1; r2 >= 0; --r2) {
                    const Trial t = SolveWithout(a, l, {uint32_t(r1), uint32_t(r2)});
                    if (!t.solved)
                        return 0;
                    if (t.v < best) {
                        best = t.v;
                        p1 = r1;
                        p2 = r2;
                    }
                    // Once a pair falls below limitA / 3, the remaining partners of r1 are
                    // skipped, but the outer loop goes on.
                    if (limitA / 3 > t.v)
                        break;
                }
            // Unlike the single-row case, this test does not depend on mode.
            if (p1 >= 0 && (best < limitA || best < limitB / 3)) {
                MarkRejected(store, satList, p1);
                MarkRejected(store, satList, p2);
                return 1;
            }
        }

        // Triples are not ranked: the first triple that meets either limit is rejected at once.
        if (m > 6) {
            for (int32_t r1 = m - 1; r1 >= 0; --r1)
                for (int32_t r2 = r1 - 1; r2 >= 0; --r2)
                    for (int32_t r3 = r2 - 1; r3 >= 0; --r3) {
                        const Trial t = SolveWithout(a, l, {uint32_t(r1), uint32_t(r2), uint32_t(r3)});
                        if (!t.solved)
                            return 0;
                        if (t.v < limitA || t.v < limitB / 3) {
                            MarkRejected(store, satList, r1);
                            MarkRejected(store, satList, r2);
                            MarkRejected(store, satList, r3);
                            return 1;
                        }
                    }
        }
        return 0;
    } catch (int) {
        return 0;
    }
}

int CCoarseChecker::RejectLargestMisclosure(GnssEpoch40& store, const Matrix& satList, double reference,
                                            const Matrix& l)
{
    const uint32_t n = l.GetRows();
    if (n == 0)
        return 0;
    // Only deviations above 100 count. For example, reference 2e7 and misclosure 20000150 give
    // 150, which can be rejected.
    double largest = 100.0;
    int32_t index = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const double d = std::fabs(l.GetAt(i, 0) - reference);
        if (d > largest) {
            largest = d;
            index = static_cast<int32_t>(i);
        }
    }
    // The chosen row must also exist in satList before it is marked.
    if (index < 0 || static_cast<uint32_t>(index) >= satList.GetRows())
        return 0;
    MarkRejected(store, satList, index);
    return 1;
}
