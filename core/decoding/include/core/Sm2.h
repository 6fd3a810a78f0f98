// Small multi-precision arithmetic and the SM2 curve of GB/T 32918.5 (recommended 256-bit curve).
#pragma once

#include <cstdint>

struct BigNum {
    int32_t length;     // magnitude bytes in use, 0 for zero
    uint8_t mag[132];   // least significant byte first
    uint8_t sign;       // 0 non-negative, 255 negative
};

// Working form: 16-bit limbs in 32-bit words, least significant first.
struct BigNumLimbs {
    int32_t count;
    uint32_t limb[68];
};

// Affine point; y = 0 stands for the point at infinity.
struct SM2Point {
    BigNum x, y;
};

struct SM2Curve {
    BigNum Gx, Gy, a, b, p, n;
    SM2Curve();
};

class sm2i {
public:
    static void BigNumClear(BigNum& x);
    static void BigNumNormalize(BigNum& x);
    static void BigNumFromInt(BigNum& x, int32_t v);
    static void BigNumFromHex(BigNum& x, const char* text);
    static int BigNumIsZero(const BigNum& x);
    static int BigNumCompareMagnitude(const BigNum& x, const BigNum& y);
    static void BigNumCopy(BigNum& x, const BigNum& y);
    static void BigNumAdd(BigNum& x, const BigNum& y);
    static void BigNumSub(BigNum& x, const BigNum& y);
    static void BigNumMul(BigNum& z, const BigNum& x, const BigNum& y);
    static void BigNumDivMod(const BigNum& x, const BigNum& d, BigNum& q, BigNum& r);
    static void BigNumModInverse(const BigNum& x, const BigNum& m, BigNum& z);
    // 32 bytes, least significant first: the form of keys and ciphertext fields.
    static void BigNumFromBytes32(BigNum& x, const uint8_t* bytes);
    static void BigNumToBytes32(const BigNum& x, uint8_t* bytes);

    static int SM2OnCurve(const SM2Curve& c, const SM2Point& P);
    static void SM2PointAdd(const SM2Curve& c, SM2Point& P, const SM2Point& Q);
    static void SM2PointDouble(const SM2Curve& c, SM2Point& P);
    static int SM2MulBase(const SM2Curve& c, const BigNum& k, SM2Point& R);
    static int SM2MulPoint(const SM2Curve& c, const BigNum& k, const SM2Point& P, SM2Point& R);
    // [k]G; when that fails its curve check, k is divided by 128 and the product made once more.
    static int SM2MulBaseRetry(const SM2Curve& c, BigNum& k, SM2Point& R);
    static int SM2GenerateKeyPair(const SM2Curve& c, BigNum& d, SM2Point& P);
    static int SM2SignCore(const SM2Curve& c, const BigNum& k, const BigNum& d, const BigNum& x1,
                           const BigNum& e, BigNum& r, BigNum& s);
    static int SM2VerifyCore(const SM2Curve& c, const BigNum& r, const BigNum& e, const BigNum& x1);
    static int SM2RecoverPoint(const SM2Curve& c, const BigNum& r, const BigNum& s, const SM2Point& P,
                               SM2Point& R);
    // 31 bytes from the operating system's random source; 0 when none could be had.
    static int SM2Random(BigNum& x);
};
