// Dense matrix of doubles, row-major, for the coordinate transformations; the positioning engine compiles
// the same class and adds its own operations. Failures throw an int code:
//   -1 no storage, -2 index out of range, -5 product of mismatched dimensions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Binary archive of the positioning engine's matrix serialisation.
struct MatrixArchive {
    bool loading = false;
    std::vector<uint8_t> bytes;
    size_t readPos = 0;
};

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

    // Operations the positioning engine adds (engine/src/MatrixOps.cpp); a row or column of -1 means all.
    static constexpr int kNotSquare = -3;
    static constexpr int kSizeMismatch = -4;
    static constexpr int kSubRange = -6;
    static constexpr int kJoinMode = -7;
    static constexpr int kSingular = -8;
    static Matrix* CreateObject();
    // Frees the storage; rows and columns become 0.
    void Release();
    int Resize(uint32_t r, uint32_t c);
    double* GetRow(int32_t row);
    double MaxElement(int32_t& outRow, int32_t& outCol, int32_t row, int32_t col);
    double MinElement(int32_t& outRow, int32_t& outCol, int32_t row, int32_t col);
    double Mean(int32_t row, int32_t col);
    int SetColumn(uint32_t col, double value);
    double ColumnNorm(uint32_t n);
    Matrix Fill(double value);
    Matrix operator-(const Matrix& other);
    Matrix Scale(double value);
    Matrix Transpose();
    Matrix SubMatrix(int32_t r0, int32_t c0, int32_t r1, int32_t c1);
    Matrix Join(const Matrix& other, int mode);
    Matrix Inverse();
    Matrix RemoveRows(uint32_t first, int32_t count);
    Matrix RemoveColumns(uint32_t first, int32_t count);
    void Serialize(MatrixArchive& archive);
    // Progress of long products: called with 3024 before the first row, 3026 along the rows and 3025 after
    // the last; the engine points it at the host's main window. Null: no progress.
    static void (*productProgress)(uint32_t message);

protected:
    void Allocate(uint32_t r, uint32_t c);

    double* data = nullptr;
    uint32_t rows = 0;
    uint32_t cols = 0;
    // Loop cursors of assignment and product; they carry nothing between calls.
    uint32_t rowCursor = 0;
    uint32_t colCursor = 0;
};
