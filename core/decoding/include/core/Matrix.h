// Dense matrix of doubles, row-major, for the coordinate transformations; the positioning engine compiles
// the same class and adds its own operations. Failures throw an int code:
//   -1 no storage, -2 index out of range, -5 product of mismatched dimensions.
#pragma once

#include <cstdint>

class Matrix {
public:
    static constexpr int kNoStorage = -1;
    static constexpr int kOutOfRange = -2;
    static constexpr int kProductMismatch = -5;
    // Requests of this many elements or more count as failed allocations.
    static constexpr uint64_t kMaxElements = uint64_t{1} << 29;

    Matrix() = default;
    Matrix(uint32_t rows, uint32_t cols);
    Matrix(const Matrix& other);
    virtual ~Matrix();

    // Checked store: row and col compared as unsigned numbers, so a negative index is out of range.
    int SetAt(uint32_t row, uint32_t col, double value);
    // Checked read: an index outside the matrix throws -2 and a matrix without storage -1, so a read
    // never reaches memory outside the matrix.
    double GetAt(uint32_t row, uint32_t col) const;
    // Checked address of an element (signed indexes: below 0 throws -2).
    double* ElementAt(int32_t row, int32_t col);

    uint32_t GetRows() const { return rows; }
    uint32_t GetCols() const { return cols; }

    Matrix& operator=(const Matrix& other);
    Matrix operator*(const Matrix& other);

protected:
    void Allocate(uint32_t r, uint32_t c);
    void Release();

    double* data = nullptr;
    uint32_t rows = 0;
    uint32_t cols = 0;
    // Loop cursors of assignment and product; they carry nothing between calls.
    uint32_t rowCursor = 0;
    uint32_t colCursor = 0;
};
