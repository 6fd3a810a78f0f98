// The matrix core shared by the decoding core and the positioning engine.
#include "core/Matrix.h"

#include <new>

void Matrix::Allocate(uint32_t r, uint32_t c)
{
    rows = r;
    cols = c;
    // The 64-bit product cannot overflow. Both dimensions are stored before either throw.
    const uint64_t n = uint64_t{r} * c;
    if (n >= kMaxElements)
        throw kNoStorage;
    // A request for 0 elements still gets storage, as assignment expects.
    data = new (std::nothrow) double[n == 0 ? 1 : n]();
    if (!data)
        throw kNoStorage;
}

void Matrix::Release()
{
    delete[] data;
    data = nullptr;
    rows = cols = 0;
}

Matrix::Matrix(uint32_t r, uint32_t c)
{
    if (r != 0 && c != 0) {
        Allocate(r, c);
    } else {
        rows = r;
        cols = c;
    }
}

// Delegates to assignment, which allocates the storage and copies the elements.
Matrix::Matrix(const Matrix& other)
{
    *this = other;
}

Matrix::~Matrix()
{
    Release();
}

int Matrix::SetAt(uint32_t row, uint32_t col, double value)
{
    if (row >= rows || col >= cols)
        throw kOutOfRange;
    if (!data)
        throw kNoStorage;
    data[static_cast<uint64_t>(row) * cols + col] = value;
    return 1;
}

double Matrix::GetAt(uint32_t row, uint32_t col) const
{
    if (row >= rows || col >= cols)
        throw kOutOfRange;
    if (!data)
        throw kNoStorage;
    return data[static_cast<uint64_t>(row) * cols + col];
}

double* Matrix::ElementAt(int32_t row, int32_t col)
{
    // Signed indices are checked for negatives before the unsigned comparison.
    if (row < 0 || col < 0 || static_cast<uint32_t>(row) >= rows || static_cast<uint32_t>(col) >= cols)
        throw kOutOfRange;
    if (!data)
        throw kNoStorage;
    return &data[static_cast<uint64_t>(row) * cols + static_cast<uint32_t>(col)];
}

Matrix& Matrix::operator=(const Matrix& other)
{
    if (this == &other)
        return *this;
    // Storage is reused when the shapes match, and released and reallocated otherwise.
    if (other.rows != rows || other.cols != cols)
        Release();
    if (!data)
        Allocate(other.rows, other.cols);
    if (!other.data)
        return *this; // nothing to copy from a matrix without storage: the zero-filled copy stands
    // The member cursors serve as loop counters, so assignment and the product both change them.
    for (rowCursor = 0; rowCursor < rows; ++rowCursor)
        for (colCursor = 0; colCursor < cols; ++colCursor)
            data[static_cast<uint64_t>(rowCursor) * cols + colCursor] =
                other.data[static_cast<uint64_t>(rowCursor) * cols + colCursor];
    return *this;
}

void (*Matrix::productProgress)(uint32_t message) = nullptr;

Matrix Matrix::operator*(const Matrix& other)
{
    // Throws kProductMismatch unless this matrix's column count equals the other's row count.
    if (other.rows != cols)
        throw kProductMismatch;
    Matrix result(rows, other.cols);
    // Progress is reported only above 200 rows. The callback gets 3024 first, 3026 each time
    // rowCursor passes another step, and 3025 at the end. For example, 300 rows give step 3, so
    // the calls come at rows 1, 4, 7 and so on.
    void (*const progress)(uint32_t) = rows > 200 ? productProgress : nullptr;
    const uint32_t step = rows / 100;
    uint32_t sent = 0;
    if (progress)
        progress(3024);
    for (rowCursor = 0; rowCursor < rows; ++rowCursor) {
        if (progress && rowCursor > step * sent) {
            progress(3026);
            ++sent;
        }
        for (colCursor = 0; colCursor < other.cols; ++colCursor) {
            double sum = 0.0;
            for (uint32_t k = 0; k < cols; ++k)
                sum += data[static_cast<uint64_t>(rowCursor) * cols + k] *
                       other.data[static_cast<uint64_t>(k) * other.cols + colCursor];
            result.SetAt(rowCursor, colCursor, sum);
        }
    }
    if (progress)
        progress(3025);
    return result;
}
