// The matrix core: checked access, assignment and product, and the integer codes of its failures.
#include <gtest/gtest.h>

#include <functional>

#include "core/Matrix.h"

namespace {
// Runs f and returns the int it throws, or 0 when it returns normally. A failure code of 0 could
// not be told apart from success, and exceptions of other types pass through.
int Thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

// Fills row by row with consecutive values from first. Filled(3, 3, 10) puts 10 + 2 * 3 + 2 = 18
// at (2, 2).
Matrix Filled(uint32_t rows, uint32_t cols, double first)
{
    Matrix m(rows, cols);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c)
            m.SetAt(r, c, first + r * cols + c);
    return m;
}
} // namespace

TEST(Matrix, ConstructionAndCheckedAccess)
{
    Matrix m(2, 3);
    EXPECT_EQ(m.GetRows(), 2u);
    EXPECT_EQ(m.GetCols(), 3u);
    EXPECT_EQ(m.GetAt(1, 2), 0.0); // zero-filled
    EXPECT_EQ(m.SetAt(1, 2, 7.5), 1);
    EXPECT_EQ(*m.ElementAt(1, 2), 7.5);

    Matrix empty(0, 3);
    // Each case names a failing call and the int code it must throw.
    const struct {
        const char* what;
        std::function<void()> call;
        int code;
    } kCases[] = {
        {"row past the end", [&] { m.SetAt(2, 0, 1); }, Matrix::kOutOfRange},
        {"negative row (unsigned)", [&] { m.SetAt(static_cast<uint32_t>(-1), 0, 1); }, Matrix::kOutOfRange},
        {"column past the end", [&] { m.GetAt(0, 3); }, Matrix::kOutOfRange},
        {"read far outside", [&] { m.GetAt(1000000, 0); }, Matrix::kOutOfRange},
        {"negative address", [&] { m.ElementAt(-1, 0); }, Matrix::kOutOfRange},
        {"address past the end", [&] { m.ElementAt(0, 3); }, Matrix::kOutOfRange},
        {"0 x 3: the row check first", [&] { empty.ElementAt(0, 0); }, Matrix::kOutOfRange},
        {"2^29 elements", [] { Matrix huge(1u << 15, 1u << 14); }, Matrix::kNoStorage},
        {"2 x 3 times 2 x 3", [&] { Matrix other(2, 3); m * other; }, Matrix::kProductMismatch},
    };
    // The reason prints with any case whose code differs.
    for (const auto& c : kCases)
        EXPECT_EQ(Thrown(c.call), c.code) << c.what;
    EXPECT_EQ(m.GetAt(1, 2), 7.5); // failed checks change nothing
}

TEST(Matrix, Product)
{
    Matrix a = Filled(2, 3, 1); // [1 2 3; 4 5 6]
    Matrix b = Filled(3, 1, 1); // [1; 2; 3]
    const Matrix p = a * b;
    ASSERT_EQ(p.GetRows(), 2u);
    ASSERT_EQ(p.GetCols(), 1u);
    EXPECT_EQ(p.GetAt(0, 0), 14.0);
    EXPECT_EQ(p.GetAt(1, 0), 32.0);

    // A 0 x 3 matrix times a 3 x 2 matrix is a valid product with dimensions 0 x 2. Any access to
    // it is out of range.
    Matrix none(0, 3);
    Matrix c = Filled(3, 2, 0);
    const Matrix q = none * c;
    EXPECT_EQ(q.GetRows(), 0u);
    EXPECT_EQ(q.GetCols(), 2u);
    EXPECT_EQ(Thrown([&] { q.GetAt(0, 0); }), Matrix::kOutOfRange);
}

TEST(Matrix, Assignment)
{
    const Matrix source = Filled(3, 3, 10);
    Matrix same(3, 3);
    // The address of the first element, taken before assignment, shows whether the storage
    // survives.
    const double* storage = same.ElementAt(0, 0);
    same = source;
    EXPECT_EQ(same.ElementAt(0, 0), storage); // same dimensions: the storage is reused
    EXPECT_EQ(same.GetAt(2, 2), 18.0);

    Matrix smaller = Filled(2, 2, 0);
    // Assigning a larger matrix resizes the target to the source's dimensions.
    smaller = source;
    EXPECT_EQ(smaller.GetRows(), 3u);
    EXPECT_EQ(smaller.GetCols(), 3u);
    EXPECT_EQ(smaller.GetAt(2, 1), 17.0);

    // The copy constructor is checked separately from assignment.
    Matrix copy(source);
    copy.SetAt(0, 0, -1);
    EXPECT_EQ(source.GetAt(0, 0), 10.0); // a deep copy
}
