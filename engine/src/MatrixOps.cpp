// The matrix operations of the positioning engine, on the shared matrix core.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "core/Matrix.h"
#include "engine/MatrixProgress.h"
#include "platform/Messages.h"

// Posts a matrix progress message to the main window and does nothing without one; only message
// 3024 carries the text pointer and the value 100.
void EngineMatrixProgress(uint32_t message)
{
    const platform::WindowHandle main = platform::MainWindow();
    if (main == 0)
        return;
    static const char kText[] = "Cal Matrix ";
    if (message == 3024)
        platform::SendWindowMessage(main, message, reinterpret_cast<uintptr_t>(kText), 100);
    else
        platform::SendWindowMessage(main, message, 0, 0);
}

Matrix* Matrix::CreateObject()
{
    return new Matrix();
}

int Matrix::Resize(uint32_t r, uint32_t c)
{
    // A zero dimension throws; otherwise the old contents are released before the new allocation.
    if (r == 0 || c == 0)
        throw kOutOfRange;
    Release();
    Allocate(r, c);
    return 1;
}

double* Matrix::GetRow(int32_t row)
{
    if (row < 0 || static_cast<uint32_t>(row) >= rows)
        throw kOutOfRange;
    if (!data)
        throw kNoStorage;
    return data + static_cast<uint64_t>(row) * cols;
}

namespace {

// Walks the chosen elements; an element replaces the current one only when `better` holds strictly, so the
// first of equal extremes wins and NaN never replaces. Rows and columns outside the matrix throw -2.
double Extreme(Matrix& m, int32_t& outRow, int32_t& outCol, int32_t row, int32_t col,
               const std::function<bool(double, double)>& better)
{
    const int32_t rows = static_cast<int32_t>(m.GetRows()), cols = static_cast<int32_t>(m.GetCols());
    if ((row != -1 && (row < 0 || row >= rows)) || (col != -1 && (col < 0 || col >= cols)))
        throw Matrix::kOutOfRange;
    // A single element requested by both row and column is returned as is, without comparison.
    if (row != -1 && col != -1) {
        outRow = row;
        outCol = col;
        return m.GetRow(row)[col];
    }
    // -1 selects the whole range. For example, row 2 and col -1 scan every column of row 2 only.
    const int32_t r0 = row == -1 ? 0 : row, r1 = row == -1 ? rows : row + 1;
    const int32_t c0 = col == -1 ? 0 : col, c1 = col == -1 ? cols : col + 1;
    double best = m.GetRow(r0)[c0];
    outRow = r0;
    outCol = c0;
    for (int32_t i = r0; i < r1; ++i) {
        const double* line = m.GetRow(i);
        for (int32_t j = c0; j < c1; ++j)
            if (better(line[j], best)) {
                best = line[j];
                outRow = i;
                outCol = j;
            }
    }
    return best;
}

} // namespace

double Matrix::MaxElement(int32_t& outRow, int32_t& outCol, int32_t row, int32_t col)
{
    return Extreme(*this, outRow, outCol, row, col, [](double a, double b) { return a > b; });
}

double Matrix::MinElement(int32_t& outRow, int32_t& outCol, int32_t row, int32_t col)
{
    return Extreme(*this, outRow, outCol, row, col, [](double a, double b) { return a < b; });
}

double Matrix::Mean(int32_t row, int32_t col)
{
    double sum = 0;
    // Both -1 gives the mean of all elements; a matrix with no elements divides 0 by 0.
    if (row == -1 && col == -1) {
        for (uint64_t i = 0; i < uint64_t{rows} * cols; ++i)
            sum += data[i];
        return sum / (static_cast<double>(rows) * cols);
    }
    // Row -1 with a column averages that column; any given row averages that row and ignores col.
    if (row == -1) {
        if (col < 0 || static_cast<uint32_t>(col) >= cols)
            throw kOutOfRange;
        for (uint32_t i = 0; i < rows; ++i)
            sum += GetAt(i, col);
        return sum / rows;
    }
    if (row < 0 || static_cast<uint32_t>(row) >= rows)
        throw kOutOfRange;
    for (uint32_t j = 0; j < cols; ++j)
        sum += GetAt(row, j);
    return sum / cols;
}

int Matrix::SetColumn(uint32_t col, double value)
{
    // An out-of-range column returns 0 instead of throwing.
    if (col >= cols)
        return 0;
    for (uint32_t i = 0; i < rows; ++i)
        data[static_cast<uint64_t>(i) * cols + col] = value;
    return 1;
}

double Matrix::ColumnNorm(uint32_t n)
{
    // UINT32_MAX means all rows; only column 0 is summed, as the Euclidean norm of its first n
    // entries.
    if (n == UINT32_MAX)
        n = rows;
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double v = GetAt(i, 0);
        sum += v * v;
    }
    return std::sqrt(sum);
}

// Changes this matrix in place and returns a matrix built from it, which allows chained calls.
Matrix Matrix::Fill(double value)
{
    for (uint64_t i = 0; data && i < uint64_t{rows} * cols; ++i)
        data[i] = value;
    return *this;
}

Matrix Matrix::operator-(const Matrix& other)
{
    // Operands must have equal shapes, or kSizeMismatch is thrown.
    if (rows != other.rows || cols != other.cols)
        throw kSizeMismatch;
    Matrix result(rows, cols);
    for (uint64_t i = 0; i < uint64_t{rows} * cols; ++i)
        result.data[i] = data[i] - other.data[i];
    return result;
}

Matrix Matrix::Scale(double value)
{
    Matrix result(rows, cols);
    for (uint64_t i = 0; i < uint64_t{rows} * cols; ++i)
        result.data[i] = data[i] * value;
    return result;
}

Matrix Matrix::Transpose()
{
    Matrix result(cols, rows);
    // The member cursors rowCursor and colCursor serve as loop variables, so every Transpose call
    // changes them.
    for (rowCursor = 0; rowCursor < rows; ++rowCursor)
        for (colCursor = 0; colCursor < cols; ++colCursor)
            result.data[static_cast<uint64_t>(colCursor) * rows + rowCursor] =
                data[static_cast<uint64_t>(rowCursor) * cols + colCursor];
    return result;
}

Matrix Matrix::SubMatrix(int32_t r0, int32_t c0, int32_t r1, int32_t c1)
{
    // Bounds are inclusive. For example, SubMatrix(0, 0, 2, 0) gives a 3x1 matrix.
    if (!(r0 >= 0 && r0 <= r1 && static_cast<uint32_t>(r1) < rows && c0 >= 0 && c0 <= c1 &&
          static_cast<uint32_t>(c1) < cols))
        throw kSubRange;
    Matrix result(r1 - r0 + 1, c1 - c0 + 1);
    for (int32_t i = r0; i <= r1; ++i)
        for (int32_t j = c0; j <= c1; ++j)
            result.SetAt(i - r0, j - c0, GetAt(i, j));
    return result;
}

Matrix Matrix::Join(const Matrix& other, int mode)
{
    if (mode < 0 || mode > 2)
        throw kJoinMode;
    const uint64_t ra = rows, ca = cols, rb = other.rows, cb = other.cols;
    // Mode 0 places other diagonally below and right of this matrix, mode 1 places it to the
    // right, and mode 2 places it below.
    const uint64_t r = mode == 1 ? std::max(ra, rb) : ra + rb;
    const uint64_t c = mode == 2 ? std::max(ca, cb) : ca + cb;
    // Checks the combined size in 64 bits before it is narrowed for Resize.
    if (r > UINT32_MAX || c > UINT32_MAX)
        throw kNoStorage;
    Matrix result;
    result.Resize(static_cast<uint32_t>(r), static_cast<uint32_t>(c));
    const uint32_t rowB = mode == 1 ? 0 : rows, colB = mode == 2 ? 0 : cols;
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < cols; ++j)
            result.SetAt(i, j, GetAt(i, j));
    for (uint32_t i = 0; i < other.rows; ++i)
        for (uint32_t j = 0; j < other.cols; ++j)
            result.SetAt(rowB + i, colB + j, other.GetAt(i, j));
    return result;
}

// Gauss-Jordan inversion in place with full pivoting, recording each step's pivot row and column.
Matrix Matrix::Inverse()
{
    if (rows != cols)
        throw kNotSquare;
    Matrix r = *this;
    const uint32_t n = rows;
    std::unique_ptr<uint32_t[]> pivotRow(new uint32_t[n]), pivotCol(new uint32_t[n]);
    auto at = [&](uint32_t i, uint32_t j) -> double& { return r.data[static_cast<uint64_t>(i) * n + j]; };
    auto swapRows = [&](uint32_t a, uint32_t b) {
        for (uint32_t j = 0; j < n; ++j)
            std::swap(at(a, j), at(b, j));
    };
    auto swapCols = [&](uint32_t a, uint32_t b) {
        for (uint32_t i = 0; i < n; ++i)
            std::swap(at(i, a), at(i, b));
    };
    for (uint32_t k = 0; k < n; ++k) {
        double largest = 0;
        pivotRow[k] = pivotCol[k] = k;
        for (uint32_t i = k; i < n; ++i)
            for (uint32_t j = k; j < n; ++j)
                if (std::fabs(at(i, j)) > largest) {
                    largest = std::fabs(at(i, j));
                    pivotRow[k] = i;
                    pivotCol[k] = j;
                }
        // A pivot too small to change 1.0 when added to it counts as singular, so the test depends
        // on the matrix's scale.
        if (largest + 1.0 == 1.0)
            throw kSingular;
        if (pivotRow[k] != k)
            swapRows(k, pivotRow[k]);
        if (pivotCol[k] != k)
            swapCols(k, pivotCol[k]);
        // Standard in-place step: invert the pivot, scale its row, eliminate the other entries,
        // then scale the pivot column.
        at(k, k) = 1.0 / at(k, k);
        for (uint32_t j = 0; j < n; ++j)
            if (j != k)
                at(k, j) *= at(k, k);
        for (uint32_t i = 0; i < n; ++i)
            if (i != k)
                for (uint32_t j = 0; j < n; ++j)
                    if (j != k)
                        at(i, j) -= at(k, j) * at(i, k);
        for (uint32_t i = 0; i < n; ++i)
            if (i != k)
                at(i, k) = -(at(k, k) * at(i, k));
    }
    // Undoes the pivoting in reverse order: column pivots swap rows of the inverse, and row pivots
    // swap its columns.
    for (uint32_t k = n; k-- > 0;) {
        if (pivotCol[k] != k)
            swapRows(k, pivotCol[k]);
        if (pivotRow[k] != k)
            swapCols(k, pivotRow[k]);
    }
    return r;
}

Matrix Matrix::RemoveRows(uint32_t first, int32_t count)
{
    // first + count may not pass rows, and count 0 returns a copy.
    if (first > rows || count < 0 || uint64_t{first} + static_cast<uint64_t>(count) > rows)
        throw kOutOfRange;
    Matrix result(rows - count, cols);
    for (uint32_t i = 0, out = 0; i < rows; ++i) {
        if (i >= first && i < first + static_cast<uint32_t>(count))
            continue;
        for (uint32_t j = 0; j < cols; ++j)
            result.SetAt(out, j, GetAt(i, j));
        ++out;
    }
    return result;
}

Matrix Matrix::RemoveColumns(uint32_t first, int32_t count)
{
    if (first > cols)
        throw kOutOfRange;
    // Columns are removed as rows of the transpose, then transposed back.
    return Transpose().RemoveRows(first, count).Transpose();
}

void Matrix::Serialize(MatrixArchive& archive)
{
    // Saving writes two int32 counts and then the raw doubles, in native byte order.
    if (!archive.loading) {
        auto put = [&](const void* p, size_t n) {
            const auto* b = static_cast<const uint8_t*>(p);
            archive.bytes.insert(archive.bytes.end(), b, b + n);
        };
        const int32_t counts[2] = {static_cast<int32_t>(rows), static_cast<int32_t>(cols)};
        put(counts, sizeof(counts));
        if (data)
            put(data, static_cast<size_t>(uint64_t{rows} * cols * sizeof(double)));
        return;
    }
    // Counts from the archive are checked against what it still holds before anything is read.
    auto take = [&](void* p, uint64_t n) {
        // The test is written as a subtraction from what remains, so a large n cannot wrap the
        // read position.
        if (n > archive.bytes.size() - archive.readPos)
            throw kNoStorage;
        std::memcpy(p, archive.bytes.data() + archive.readPos, static_cast<size_t>(n));
        archive.readPos += static_cast<size_t>(n);
    };
    int32_t counts[2];
    take(counts, sizeof(counts));
    // The old contents are released before the counts are checked, so a failed load leaves the
    // matrix empty.
    Release();
    if (counts[0] < 0 || counts[1] < 0)
        throw kNoStorage;
    if (counts[0] == 0 && counts[1] == 0)
        return;
    const uint64_t n = uint64_t(uint32_t(counts[0])) * uint32_t(counts[1]);
    // The size is checked against the archive before allocating, so a corrupt count fails without
    // a large allocation.
    if (n * sizeof(double) > archive.bytes.size() - archive.readPos)
        throw kNoStorage;
    Allocate(static_cast<uint32_t>(counts[0]), static_cast<uint32_t>(counts[1]));
    take(data, n * sizeof(double));
}
