// The engine's matrix operations: extremes and means, inverse, joins, sub-matrices, removal, product
// progress and serialisation; columns outside the matrix refused.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/Matrix.h"
#include "engine/MatrixProgress.h"
#include "platform/Messages.h"

namespace {

// Values fill the matrix row by row: the k-th value goes to row k / c, column k % c, so Make(2, 2,
// {1, 3, 3, 0}) gives the rows (1, 3) and (3, 0). Every call here passes exactly r * c values.
Matrix Make(uint32_t r, uint32_t c, std::initializer_list<double> values)
{
    Matrix m(r, c);
    uint32_t k = 0;
    for (double v : values) {
        m.SetAt(k / c, k % c, v);
        ++k;
    }
    return m;
}

// Returns the int that the matrix code throws as its error code, or 0 when the call returns
// normally. Exceptions of any other type are not caught here.
int Thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

TEST(MatrixOps, ExtremesAndMeans)
{
    Matrix m = Make(2, 2, {1, 3, 3, 0});
    int32_t r = -9, c = -9;
    // With -1 for both the row and the column, the whole matrix is searched. The value 3 sits at
    // both (0, 1) and (1, 0), and the expected answer is (0, 1), the first one in row order.
    EXPECT_EQ(m.MaxElement(r, c, -1, -1), 3);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(m.MinElement(r, c, -1, -1), 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 1);
    // A column index with row -1 limits the search to that column. Column 0 holds 1 and 3, so the
    // maximum is found in row 1.
    EXPECT_EQ(m.MaxElement(r, c, -1, 0), 3);
    EXPECT_EQ(r, 1);
    // A row index with column -1 limits the search to that row. Row 0 holds 1 and 3, so the
    // minimum is found in column 0.
    EXPECT_EQ(m.MinElement(r, c, 0, -1), 1);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(m.MaxElement(r, c, 1, 1), 0);
    // The mean of row 1 is (3 + 0) / 2 = 1.5. The mean of all four values is 7 / 4 = 1.75. The
    // mean of column 1 is again (3 + 0) / 2.
    EXPECT_DOUBLE_EQ(m.Mean(1, 7), 1.5) << "a row's mean ignores the column";
    EXPECT_DOUBLE_EQ(m.Mean(-1, -1), 1.75);
    EXPECT_DOUBLE_EQ(m.Mean(-1, 1), 1.5);
    // An index past the end, in either direction, throws -2. So does any search on an empty
    // matrix.
    for (auto f : std::vector<std::function<void()>>{
             [&] { m.MaxElement(r, c, -1, 2); }, [&] { m.MinElement(r, c, 0, 5); }, [&] { m.Mean(-1, 2); },
             [&] { m.MaxElement(r, c, 2, -1); },
             [&] {
                 Matrix e;
                 e.MaxElement(r, c, -1, -1);
             }})
        EXPECT_EQ(Thrown(f), -2);
    // SetColumn reports 0 for column 2 of a two-column matrix. It reports 1 after filling column 1
    // with 9.
    EXPECT_EQ(m.SetColumn(2, 9.0), 0);
    EXPECT_EQ(m.SetColumn(1, 9.0), 1);
    EXPECT_EQ(m.GetAt(1, 1), 9.0);
    // UINT32_MAX takes every row: sqrt(9 + 16 + 144) = 13. An argument of 2 takes the first two
    // rows: sqrt(9 + 16) = 5. An argument of 4 exceeds the three rows and throws -2.
    EXPECT_DOUBLE_EQ(Make(3, 1, {3, 4, 12}).ColumnNorm(UINT32_MAX), 13.0);
    EXPECT_DOUBLE_EQ(Make(3, 1, {3, 4, 12}).ColumnNorm(2), 5.0);
    EXPECT_EQ(Thrown([] { Make(3, 1, {3, 4, 12}).ColumnNorm(4); }), -2);
}

TEST(MatrixOps, InverseByFullPivoting)
{
    // Both diagonal elements are zero, so the first pivot must come from off the diagonal. The
    // expected inverse is (0, 1; 0.5, 0).
    Matrix inv = Make(2, 2, {0, 2, 1, 0}).Inverse();
    EXPECT_EQ(inv.GetAt(0, 0), 0.0);
    EXPECT_EQ(inv.GetAt(0, 1), 1.0);
    EXPECT_EQ(inv.GetAt(1, 0), 0.5);
    EXPECT_EQ(inv.GetAt(1, 1), 0.0);
    // The rows of (1, 2; 2, 4) are proportional, so the matrix is singular and the call throws -8.
    // A non-square matrix throws -3.
    EXPECT_EQ(Thrown([] { Make(2, 2, {1, 2, 2, 4}).Inverse(); }), -8);
    EXPECT_EQ(Thrown([] { Matrix(2, 3).Inverse(); }), -3);
    Matrix a = Make(3, 3, {4, -2, 1, 3, 6, -4, 2, 1, 8});
    Matrix id = a * a.Inverse();
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j)
            EXPECT_NEAR(id.GetAt(i, j), i == j ? 1.0 : 0.0, 1e-12);
}

TEST(MatrixOps, JoinSubMatrixAndRemoval)
{
    Matrix a = Make(2, 2, {1, 2, 3, 4}), b = Make(3, 1, {5, 6, 7});
    struct Case {
        int mode;
        uint32_t rows, cols;
        uint32_t zeroRow, zeroCol;
    } const kCases[] = {{0, 5, 3, 4, 0}, {1, 3, 3, 2, 0}, {2, 5, 2, 4, 1}};
    for (const Case& c : kCases) {
        Matrix j = a.Join(b, c.mode);
        EXPECT_EQ(j.GetRows(), c.rows) << c.mode;
        EXPECT_EQ(j.GetCols(), c.cols) << c.mode;
        EXPECT_EQ(j.GetAt(c.zeroRow, c.zeroCol), 0.0) << c.mode;
        EXPECT_EQ(j.GetAt(1, 1), 4.0);
    }
    EXPECT_EQ(a.Join(b, 2).GetAt(4, 0), 7.0);
    // Any mode other than 0, 1 and 2 throws -7. Joining two empty matrices throws -2.
    EXPECT_EQ(Thrown([&] { a.Join(b, 3); }), -7);
    EXPECT_EQ(Thrown([&] { Matrix().Join(Matrix(), 0); }), -2);

    // The 2x2 block taken from row 1, column 1 of the matrix 1..9 has 5 at its top left and 9 at
    // its bottom right.
    Matrix s = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}).SubMatrix(1, 1, 2, 2);
    EXPECT_EQ(s.GetAt(0, 0), 5.0);
    EXPECT_EQ(s.GetAt(1, 1), 9.0);
    EXPECT_EQ(Thrown([&] { a.SubMatrix(0, 0, 2, 0); }), -6);
    EXPECT_EQ(Thrown([&] { a.SubMatrix(1, 0, 0, 0); }), -6);

    Matrix m = Make(3, 2, {1, 2, 3, 4, 5, 6});
    // The arguments are a first index and a count. RemoveRows(1, 1) drops the row (3, 4), so 5
    // moves up to row 1. A count of 3 removes every row.
    Matrix r = m.RemoveRows(1, 1);
    EXPECT_EQ(r.GetRows(), 2u);
    EXPECT_EQ(r.GetAt(1, 0), 5.0);
    EXPECT_EQ(m.RemoveRows(0, 3).GetRows(), 0u);
    Matrix c = m.RemoveColumns(0, 1);
    EXPECT_EQ(c.GetCols(), 1u);
    EXPECT_EQ(c.GetAt(2, 0), 6.0);
    // A range that runs past the end, a negative count, or a start beyond the last column each
    // throw -2, even when the count is 0.
    EXPECT_EQ(Thrown([&] { m.RemoveRows(2, 2); }), -2);
    EXPECT_EQ(Thrown([&] { m.RemoveRows(0, -1); }), -2);
    EXPECT_EQ(Thrown([&] { m.RemoveColumns(3, 0); }), -2);
    // Subtracting matrices of different sizes (3x2 minus 2x2) throws -4.
    EXPECT_EQ(Thrown([&] { m - a; }), -4);
    // m - 2m is -m, so element (2, 1) is -6.
    Matrix d = m - m.Scale(2.0);
    EXPECT_EQ(d.GetAt(2, 1), -6.0);
    EXPECT_EQ(m.Transpose().GetAt(1, 2), 6.0);
    EXPECT_EQ(Thrown([] { Matrix(2, 2).Resize(0, 3); }), -2);
    EXPECT_EQ(Thrown([] { Matrix(2, 2).GetRow(2); }), -2);
}

TEST(MatrixOps, ProductProgressToTheMainWindow)
{
    std::vector<std::pair<uint32_t, int32_t>> seen; // message, row count of the product so far
    const platform::WindowHandle window =
        platform::RegisterWindow("host", [&](uint32_t msg, uintptr_t w, intptr_t l) {
            if (msg == 3024) {
                EXPECT_STREQ(reinterpret_cast<const char*>(w), "Cal Matrix ");
                EXPECT_EQ(l, 100);
            }
            seen.push_back({msg, 0});
            return intptr_t{0};
        });
    // productProgress is a static hook, so from here on it applies to every product in the
    // process. Nothing is sent unless a main window is set.
    Matrix::productProgress = EngineMatrixProgress;
    platform::SetMainWindow(window);
    Matrix b = Make(1, 1, {2});
    // This product of 201 rows reports its progress. The product of 200 rows below sends nothing,
    // so progress appears only above 200 rows.
    Matrix(201, 1) * b;
    ASSERT_EQ(seen.size(), 102u); // 3024, 3026 before rows 1, 3, ..., 199, 3025
    EXPECT_EQ(seen.front().first, 3024u);
    EXPECT_EQ(seen[1].first, 3026u);
    EXPECT_EQ(seen.back().first, 3025u);
    seen.clear();
    Matrix(200, 1) * b;
    EXPECT_TRUE(seen.empty());
    // Once the window is unregistered, a larger product still runs without sending anything or
    // throwing.
    platform::UnregisterWindow(window);
    Matrix(300, 1) * b; // no main window: nothing sent, nothing fails
    EXPECT_TRUE(seen.empty());
}

TEST(MatrixOps, SerialisationRoundTrip)
{
    MatrixArchive archive;
    Matrix empty;
    // An empty matrix writes 8 bytes. The bad archive below likewise begins with two int32 counts.
    empty.Serialize(archive);
    EXPECT_EQ(archive.bytes.size(), 8u);
    Matrix m = Make(2, 3, {1, 2, 3, 4, 5, 6});
    m.Serialize(archive);
    // Reading starts again from the first byte, in the order the matrices were written. The first
    // read replaces the 1x1 matrix with the empty one; the second read restores the 2x3 matrix.
    archive.loading = true;
    Matrix back = Make(1, 1, {9});
    back.Serialize(archive);
    EXPECT_EQ(back.GetRows(), 0u);
    back.Serialize(archive);
    ASSERT_EQ(back.GetRows(), 2u);
    EXPECT_EQ(back.GetAt(1, 2), 6.0);
    // A count larger than what the archive holds is refused before any allocation.
    MatrixArchive bad;
    bad.loading = true;
    const int32_t counts[2] = {100000, 100000};
    bad.bytes.assign(reinterpret_cast<const uint8_t*>(counts), reinterpret_cast<const uint8_t*>(counts) + 8);
    EXPECT_EQ(Thrown([&] {
                  Matrix x;
                  x.Serialize(bad);
              }),
              -1);
    // CreateObject returns a new empty matrix, which the unique_ptr owns and deletes.
    std::unique_ptr<Matrix> created(Matrix::CreateObject());
    EXPECT_EQ(created->GetRows(), 0u);
}

} // namespace
