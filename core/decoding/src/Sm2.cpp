// Multi-precision numbers on 16-bit limbs and affine arithmetic on the SM2 recommended curve.
#include "core/Sm2.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {
// A magnitude holds at most 128 bytes, which is 64 limbs of 16 bits.
constexpr int kMaxBytes = 128;
constexpr int kMaxLimbs = kMaxBytes / 2;
constexpr uint32_t kBase = 0x10000;

// Dropping zero high limbs makes count the significant length, so zero has count 0; CompareLimbs
// depends on this.
void Trim(BigNumLimbs& a)
{
    while (a.count > 0 && a.limb[a.count - 1] == 0)
        --a.count;
}

// mag is little-endian: byte i goes into limb i/2, in the low half for even i, so bytes {0x34,
// 0x12, 0x01} give limbs {0x1234, 0x0001}. The sign is ignored, and the length is clamped to
// 0..128.
void ToLimbs(const BigNum& x, BigNumLimbs& a)
{
    std::memset(&a, 0, sizeof a);
    const int len = x.length < 0 ? 0 : (x.length > kMaxBytes ? kMaxBytes : x.length);
    a.count = (len + 1) / 2;
    for (int i = 0; i < len; ++i)
        a.limb[i / 2] |= static_cast<uint32_t>(x.mag[i]) << (8 * (i % 2));
    Trim(a);
}

// A zero result always gets sign 0, so there is no negative zero.
void FromLimbs(const BigNumLimbs& a, uint8_t sign, BigNum& x)
{
    sm2i::BigNumClear(x);
    const int count = a.count > kMaxLimbs ? kMaxLimbs : a.count;
    for (int i = 0; i < count; ++i) {
        x.mag[2 * i] = static_cast<uint8_t>(a.limb[i]);
        x.mag[2 * i + 1] = static_cast<uint8_t>(a.limb[i] >> 8);
    }
    x.length = 2 * count;
    sm2i::BigNumNormalize(x);
    x.sign = x.length == 0 ? 0 : sign;
}

// Inputs must be trimmed: only then does a larger count mean a larger value, with equal counts
// compared from the top limb down.
int CompareLimbs(const BigNumLimbs& a, const BigNumLimbs& b)
{
    if (a.count != b.count)
        return a.count > b.count ? 1 : -1;
    for (int i = a.count - 1; i >= 0; --i)
        if (a.limb[i] != b.limb[i])
            return a.limb[i] > b.limb[i] ? 1 : -1;
    return 0;
}

// r = a + b; a carry beyond 128 bytes is dropped.
void AddLimbs(const BigNumLimbs& a, const BigNumLimbs& b, BigNumLimbs& r)
{
    // The sum is built in a temporary, so r may be the same object as a or b.
    BigNumLimbs out{};
    const int n = a.count > b.count ? a.count : b.count;
    uint32_t carry = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t t = (i < a.count ? a.limb[i] : 0) + (i < b.count ? b.limb[i] : 0) + carry;
        out.limb[i] = t & 0xFFFF;
        carry = t >> 16;
    }
    out.count = n;
    if (carry && n < kMaxLimbs)
        out.limb[out.count++] = carry;
    r = out;
    Trim(r);
}

// r = a - b for a >= b.
void SubLimbs(const BigNumLimbs& a, const BigNumLimbs& b, BigNumLimbs& r)
{
    // A temporary again, so r may alias either input, as BigNumDivMod does with rl. Limbs of b
    // above a.count are not read.
    BigNumLimbs out{};
    int32_t borrow = 0;
    for (int i = 0; i < a.count; ++i) {
        int32_t t = static_cast<int32_t>(a.limb[i]) - (i < b.count ? static_cast<int32_t>(b.limb[i]) : 0) - borrow;
        // borrow is 1 when the limb went negative, and adding the base back keeps each limb in
        // 0..0xFFFF.
        borrow = t < 0;
        out.limb[i] = static_cast<uint32_t>(t + (borrow ? static_cast<int32_t>(kBase) : 0));
    }
    out.count = a.count;
    r = out;
    Trim(r);
}

// Long division of magnitudes (Knuth's algorithm D on 16-bit limbs); v is not zero.
void DivLimbs(const BigNumLimbs& u0, const BigNumLimbs& v0, BigNumLimbs& q, BigNumLimbs& r)
{
    std::memset(&q, 0, sizeof q);
    std::memset(&r, 0, sizeof r);
    // A smaller dividend gives quotient 0 and remainder u0.
    if (CompareLimbs(u0, v0) < 0) {
        r = u0;
        return;
    }
    const int n = v0.count;
    const int m = u0.count - n;
    // A one-limb divisor is divided directly: rem stays below the divisor, so (rem << 16) | limb
    // fits in 32 bits.
    if (n == 1) {
        uint32_t rem = 0;
        for (int i = u0.count - 1; i >= 0; --i) {
            const uint32_t cur = (rem << 16) | u0.limb[i];
            q.limb[i] = cur / v0.limb[0];
            rem = cur % v0.limb[0];
        }
        q.count = u0.count;
        Trim(q);
        r.limb[0] = rem;
        r.count = 1;
        Trim(r);
        return;
    }
    // The shift sets bit 15 of the divisor's top limb, which keeps each quotient estimate at most
    // 2 above the true digit.
    int shift = 0;
    while (((v0.limb[n - 1] << shift) & 0x8000) == 0)
        ++shift;
    uint32_t u[kMaxLimbs + 4] = {};
    uint32_t v[kMaxLimbs + 4] = {};
    for (int i = n - 1; i >= 0; --i)
        v[i] = ((v0.limb[i] << shift) | (i > 0 ? v0.limb[i - 1] >> (16 - shift) : 0)) & 0xFFFF;
    // The dividend gets an extra top limb to hold the bits shifted out of its highest limb.
    u[u0.count] = u0.limb[u0.count - 1] >> (16 - shift);
    for (int i = u0.count - 1; i >= 0; --i)
        u[i] = ((u0.limb[i] << shift) | (i > 0 ? u0.limb[i - 1] >> (16 - shift) : 0)) & 0xFFFF;
    for (int j = m; j >= 0; --j) {
        // qhat is estimated from the top two dividend limbs divided by the top divisor limb.
        const uint64_t num = (static_cast<uint64_t>(u[j + n]) << 16) | u[j + n - 1];
        uint64_t qhat = num / v[n - 1];
        uint64_t rhat = num % v[n - 1];
        // The estimate is lowered while it reaches the base or the next divisor limb shows it is
        // too big; the loop stops once rhat reaches the base.
        while (qhat >= kBase || qhat * v[n - 2] > ((rhat << 16) | u[j + n - 2])) {
            --qhat;
            rhat += v[n - 1];
            if (rhat >= kBase)
                break;
        }
        // u[j..j+n] −= qhat·v, carrying the borrow limb by limb.
        int64_t borrow = 0;
        for (int i = 0; i < n; ++i) {
            const uint64_t p = qhat * v[i];
            const int64_t t = static_cast<int64_t>(u[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFF);
            u[i + j] = static_cast<uint32_t>(t & 0xFFFF);
            borrow = static_cast<int64_t>(p >> 16) - (t >> 16);
        }
        const int64_t t = static_cast<int64_t>(u[j + n]) - borrow;
        u[j + n] = static_cast<uint32_t>(t & 0xFFFF);
        // A negative result means qhat was one too large, so it is lowered and v is added back.
        if (t < 0) {
            --qhat;
            uint32_t carry = 0;
            for (int i = 0; i < n; ++i) {
                const uint32_t s = u[i + j] + v[i] + carry;
                u[i + j] = s & 0xFFFF;
                carry = s >> 16;
            }
            u[j + n] = (u[j + n] + carry) & 0xFFFF;
        }
        q.limb[j] = static_cast<uint32_t>(qhat);
    }
    q.count = m + 1;
    Trim(q);
    // The remainder is the low n limbs shifted back right by shift.
    for (int i = 0; i < n; ++i)
        r.limb[i] = ((u[i] >> shift) | (u[i + 1] << (16 - shift))) & 0xFFFF;
    r.count = n;
    Trim(r);
}

// Floor division keeps the remainder in 0..m − 1 even for negative x; m = 0 makes x equal to 0.
void Mod(BigNum& x, const BigNum& m)
{
    BigNum q, r;
    sm2i::BigNumDivMod(x, m, q, r);
    x = r;
}

// BigNumMul reads both factors before writing z, so z may be x or y, as in MulMod(num, num,
// three).
void MulMod(BigNum& z, const BigNum& x, const BigNum& y, const BigNum& m)
{
    sm2i::BigNumMul(z, x, y);
    Mod(z, m);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the magnitude and whether a sign is set are compared, so sign values 1 and 255 count as
// equal.
bool Equal(const BigNum& a, const BigNum& b)
{
    return sm2i::BigNumCompareMagnitude(a, b) == 0 && (a.sign != 0) == (b.sign != 0);
}
} // namespace

// The curve's prime p, coefficients a and b, group order n and base point (Gx, Gy) are loaded from
// hexadecimal text.
SM2Curve::SM2Curve()
{
    sm2i::BigNumFromHex(p, "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF");
    sm2i::BigNumFromHex(a, "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC");
    sm2i::BigNumFromHex(b, "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93");
    sm2i::BigNumFromHex(n, "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
    sm2i::BigNumFromHex(Gx, "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7");
    sm2i::BigNumFromHex(Gy, "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");
}

void sm2i::BigNumClear(BigNum& x) { std::memset(&x, 0, sizeof x); }

// Clamps length to 0..sizeof mag, zeroes every byte above it and drops high zero bytes, so bytes
// past length are always 0.
void sm2i::BigNumNormalize(BigNum& x)
{
    if (x.length < 0)
        x.length = 0;
    if (x.length > static_cast<int32_t>(sizeof x.mag))
        x.length = sizeof x.mag;
    std::memset(x.mag + x.length, 0, sizeof x.mag - x.length);
    while (x.length > 0 && x.mag[x.length - 1] == 0)
        --x.length;
}

void sm2i::BigNumFromInt(BigNum& x, int32_t v)
{
    BigNumClear(x);
    // Negating in unsigned arithmetic lets INT32_MIN give the magnitude 0x80000000.
    uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        x.mag[i] = static_cast<uint8_t>(m >> (8 * i));
    x.length = 4;
    BigNumNormalize(x);
    x.sign = (v < 0) ? 255 : 0;
}

void sm2i::BigNumFromHex(BigNum& x, const char* text)
{
    BigNumClear(x);
    uint8_t sign = 0;
    // Each leading '-' flips the sign, so "--5" is positive.
    while (*text == '+' || *text == '-')
        if (*text++ == '-')
            sign = sign ? 0 : 255;
    int digits = 0;
    while (HexDigit(text[digits]) >= 0)
        ++digits;
    // Parsing stops at the first non-hex character; beyond 256 digits, only the last 256 (the
    // least significant) are kept.
    if (digits > 2 * kMaxBytes) {
        text += digits - 2 * kMaxBytes;
        digits = 2 * kMaxBytes;
    }
    // For "1A3" the digits sit at nibble positions 2, 1 and 0, giving mag {0xA3, 0x01} and length
    // 2.
    for (int i = 0; i < digits; ++i) {
        const int pos = digits - 1 - i; // nibble index from the least significant end
        x.mag[pos / 2] |= static_cast<uint8_t>(HexDigit(text[i]) << (4 * (pos % 2)));
    }
    x.length = (digits + 1) / 2;
    BigNumNormalize(x);
    x.sign = x.length ? sign : 0;
}

int sm2i::BigNumIsZero(const BigNum& x)
{
    for (int i = 0; i < x.length && i < static_cast<int>(sizeof x.mag); ++i)
        if (x.mag[i])
            return 0;
    return 1;
}

int sm2i::BigNumCompareMagnitude(const BigNum& x, const BigNum& y)
{
    BigNumLimbs a, b;
    ToLimbs(x, a);
    ToLimbs(y, b);
    return CompareLimbs(a, b);
}

void sm2i::BigNumCopy(BigNum& x, const BigNum& y) { x = y; }

// Sign-magnitude addition: equal signs add magnitudes; otherwise the smaller magnitude is taken
// from the larger, and the larger one's sign is kept. x = −5, y = 3 gives magnitude 2 with x's
// sign: −2.
void sm2i::BigNumAdd(BigNum& x, const BigNum& y)
{
    BigNumLimbs a, b, r;
    ToLimbs(x, a);
    ToLimbs(y, b);
    const uint8_t sx = x.sign ? 255 : 0, sy = y.sign ? 255 : 0;
    if (sx == sy) {
        AddLimbs(a, b, r);
        FromLimbs(r, sx, x);
    } else if (CompareLimbs(a, b) >= 0) {
        SubLimbs(a, b, r);
        FromLimbs(r, sx, x);
    } else {
        SubLimbs(b, a, r);
        FromLimbs(r, sy, x);
    }
}

void sm2i::BigNumSub(BigNum& x, const BigNum& y)
{
    BigNum negated = y;
    // A zero y becomes a negative zero here, which FromLimbs in the addition turns back to sign 0.
    negated.sign = y.sign ? 0 : 255;
    BigNumAdd(x, negated);
}

void sm2i::BigNumMul(BigNum& z, const BigNum& x, const BigNum& y)
{
    BigNumLimbs a, b, r{};
    ToLimbs(x, a);
    ToLimbs(y, b);
    const uint8_t sign = (x.sign != 0) != (y.sign != 0) ? 255 : 0;
    // A zero factor, or byte lengths summing past 128, leaves z as 0, so the product never needs
    // cutting.
    if (a.count == 0 || b.count == 0 || x.length + y.length > kMaxBytes) {
        BigNumClear(z);
        return;
    }
    for (int i = 0; i < a.count; ++i) {
        uint32_t carry = 0;
        for (int j = 0; j < b.count; ++j) {
            // t is at most (2¹⁶ − 1)² + 2·(2¹⁶ − 1) = 2³² − 1, which fits in 32 bits.
            const uint32_t t = a.limb[i] * b.limb[j] + r.limb[i + j] + carry;
            r.limb[i + j] = t & 0xFFFF;
            carry = t >> 16;
        }
        r.limb[i + b.count] = carry;
    }
    r.count = a.count + b.count;
    Trim(r);
    FromLimbs(r, sign, z);
}

void sm2i::BigNumDivMod(const BigNum& x, const BigNum& d, BigNum& q, BigNum& r)
{
    BigNumLimbs a, b, ql, rl;
    ToLimbs(x, a);
    ToLimbs(d, b);
    // A zero divisor gives a zero quotient and a zero remainder.
    if (b.count == 0) {
        BigNumClear(q);
        BigNumClear(r);
        return;
    }
    DivLimbs(a, b, ql, rl);
    // For x = −7 and d = 3, the magnitudes give q = 2 and r = 1; r then becomes 3 − 1 = 2, and q
    // becomes 3, negated to −3: −3·3 + 2 = −7.
    const bool negative = x.sign != 0 && a.count != 0;
    if (negative && rl.count != 0) {
        // Floor division: the remainder stays in 0 to d - 1.
        SubLimbs(b, rl, rl);
        BigNumLimbs one{};
        one.count = 1;
        one.limb[0] = 1;
        AddLimbs(ql, one, ql);
    }
    const uint8_t qSign = negative != (d.sign != 0) ? 255 : 0;
    FromLimbs(ql, qSign, q);
    FromLimbs(rl, 0, r);
}

// Extended Euclid that tracks only x's coefficient t. For x = 3 and m = 7 the remainders run 7, 3,
// 1, 0 and t ends at −2, which reduces to 5; 3·5 = 15 ≡ 1 mod 7.
void sm2i::BigNumModInverse(const BigNum& x, const BigNum& m, BigNum& z)
{
    BigNum r0 = m, r1 = x, t0, t1, q, rem, prod;
    r0.sign = 0;
    Mod(r1, r0);
    BigNumFromInt(t0, 0);
    BigNumFromInt(t1, 1);
    while (!BigNumIsZero(r1)) {
        BigNumDivMod(r0, r1, q, rem);
        r0 = r1;
        r1 = rem;
        BigNumMul(prod, q, t1);
        BigNum next = t0;
        BigNumSub(next, prod);
        t0 = t1;
        t1 = next;
    }
    BigNum one;
    BigNumFromInt(one, 1);
    // Without gcd 1 there is no inverse, and z is 0.
    if (!Equal(r0, one)) {
        BigNumClear(z);
        return;
    }
    BigNum mod = m;
    mod.sign = 0;
    // t0 may be negative; Mod brings it into 0..m − 1.
    Mod(t0, mod);
    z = t0;
}

// Reads 32 little-endian bytes.
void sm2i::BigNumFromBytes32(BigNum& x, const uint8_t* bytes)
{
    BigNumClear(x);
    std::memcpy(x.mag, bytes, 32);
    x.length = 32;
    BigNumNormalize(x);
}

void sm2i::BigNumToBytes32(const BigNum& x, uint8_t* bytes)
{
    std::memset(bytes, 0, 32);
    // Bytes above 32 are not written, and shorter values are zero-padded.
    std::memcpy(bytes, x.mag, x.length < 32 ? (x.length > 0 ? x.length : 0) : 32);
}

int sm2i::SM2OnCurve(const SM2Curve& c, const SM2Point& P)
{
    // Coordinates must be reduced: another representative of the same residue is not the same point.
    if (P.x.sign || P.y.sign || BigNumCompareMagnitude(P.x, c.p) >= 0 || BigNumCompareMagnitude(P.y, c.p) >= 0)
        return 0;
    BigNum lhs, rhs, t;
    // Tests whether y² ≡ x³ + a·x + b (mod p).
    MulMod(lhs, P.y, P.y, c.p);
    MulMod(t, P.x, P.x, c.p);
    MulMod(rhs, t, P.x, c.p);
    MulMod(t, c.a, P.x, c.p);
    BigNumAdd(rhs, t);
    BigNumAdd(rhs, c.b);
    Mod(rhs, c.p);
    return Equal(lhs, rhs) ? 1 : 0;
}

void sm2i::SM2PointAdd(const SM2Curve& c, SM2Point& P, const SM2Point& Q)
{
    // A point with y = 0 stands for the point at infinity: adding it leaves P unchanged, and a P
    // at infinity becomes Q.
    if (BigNumIsZero(Q.y))
        return;
    if (BigNumIsZero(P.y)) {
        P = Q;
        return;
    }
    BigNum slope, num, den, inv;
    // With equal x, differing y means Q is −P, and the sum is cleared to (0, 0); equal points take
    // the tangent slope (3x² + a)/(2y).
    if (BigNumCompareMagnitude(P.x, Q.x) == 0) {
        if (BigNumCompareMagnitude(P.y, Q.y) != 0) {
            // P + (-P): the point at infinity.
            BigNumClear(P.x);
            BigNumClear(P.y);
            return;
        }
        MulMod(num, P.x, P.x, c.p);
        BigNum three;
        BigNumFromInt(three, 3);
        MulMod(num, num, three, c.p);
        BigNumAdd(num, c.a);
        den = P.y;
        BigNumAdd(den, P.y);
    } else {
        // Distinct x take the chord slope (y₂ − y₁)/(x₂ − x₁).
        num = Q.y;
        BigNumSub(num, P.y);
        den = Q.x;
        BigNumSub(den, P.x);
    }
    // The subtractions can leave negative values, so they are reduced before the inverse is taken.
    Mod(num, c.p);
    Mod(den, c.p);
    BigNumModInverse(den, c.p, inv);
    MulMod(slope, num, inv, c.p);
    BigNum x3, y3;
    // x₃ = λ² − x₁ − x₂ and y₃ = λ(x₁ − x₃) − y₁; both use P's old coordinates, so P is
    // overwritten only at the end.
    MulMod(x3, slope, slope, c.p);
    BigNumSub(x3, P.x);
    BigNumSub(x3, Q.x);
    Mod(x3, c.p);
    BigNum dx = P.x;
    BigNumSub(dx, x3);
    MulMod(y3, slope, dx, c.p);
    BigNumSub(y3, P.y);
    Mod(y3, c.p);
    P.x = x3;
    P.y = y3;
}

void sm2i::SM2PointDouble(const SM2Curve& c, SM2Point& P)
{
    // The copy keeps P from being passed as both the sum and the addend.
    const SM2Point copy = P;
    SM2PointAdd(c, P, copy);
}

int sm2i::SM2MulPoint(const SM2Curve& c, const BigNum& k, const SM2Point& P, SM2Point& R)
{
    // base is copied so that R may be the same object as P.
    const SM2Point base = P;
    BigNumClear(R.x);
    BigNumClear(R.y);
    int top = -1;
    const int bits = (k.length > kMaxBytes ? kMaxBytes : k.length) * 8;
    for (int i = 0; i < bits; ++i)
        if ((k.mag[i / 8] >> (i % 8)) & 1)
            top = i;
    // A zero or negative k returns 0 with R at (0, 0).
    if (top < 0 || k.sign)
        return 0;
    R = base;
    // Left-to-right double-and-add from the highest set bit: k = 5 (binary 101) gives P, then 2P,
    // then 4P + P = 5P. The result is then checked to lie on the curve.
    for (int i = top - 1; i >= 0; --i) {
        SM2PointDouble(c, R);
        if ((k.mag[i / 8] >> (i % 8)) & 1)
            SM2PointAdd(c, R, base);
    }
    return SM2OnCurve(c, R);
}

int sm2i::SM2MulBase(const SM2Curve& c, const BigNum& k, SM2Point& R)
{
    SM2Point G;
    G.x = c.Gx;
    G.y = c.Gy;
    return SM2MulPoint(c, k, G, R);
}

int sm2i::SM2MulBaseRetry(const SM2Curve& c, BigNum& k, SM2Point& R)
{
    // On failure, k is replaced by its floor quotient by 128 and one more multiplication is tried;
    // the caller's k keeps the new value.
    if (SM2MulBase(c, k, R))
        return 1;
    BigNum q, r, divisor;
    BigNumFromInt(divisor, 128);
    BigNumDivMod(k, divisor, q, r);
    k = q;
    return SM2MulBase(c, k, R);
}

int sm2i::SM2Random(BigNum& x)
{
    BigNumClear(x);
    size_t got = 0;
    // Short reads and EINTR just loop; any other error clears x and returns 0. Using 31 bytes
    // keeps the value below 2²⁴⁸.
    while (got < 31) {
        const ssize_t n = getrandom(x.mag + got, 31 - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            BigNumClear(x);
            return 0;
        }
        got += static_cast<size_t>(n);
    }
    x.length = 31;
    return 1;
}

int sm2i::SM2GenerateKeyPair(const SM2Curve& c, BigNum& d, SM2Point& P)
{
    // The outputs are cleared before any step can fail.
    BigNumClear(d);
    BigNumClear(P.x);
    BigNumClear(P.y);
    if (!SM2Random(d))
        return 0;
    if (!SM2MulBaseRetry(c, d, P))
        return 0;
    BigNumNormalize(P.x);
    BigNumNormalize(P.y);
    // Returns 1 only when the key and both coordinates fit in 32 bytes.
    return d.length <= 32 && P.x.length <= 32 && P.y.length <= 32 ? 1 : 0;
}

int sm2i::SM2SignCore(const SM2Curve& c, const BigNum& k, const BigNum& d, const BigNum& x1, const BigNum& e,
                      BigNum& r, BigNum& s)
{
    // r = (e + x₁) mod n, and then s = (1 + d)⁻¹·(k − r·d) mod n; a zero s returns 0.
    r = e;
    BigNumAdd(r, x1);
    Mod(r, c.n);
    BigNum onePlusD, inv, rd, t;
    BigNumFromInt(onePlusD, 1);
    BigNumAdd(onePlusD, d);
    BigNumModInverse(onePlusD, c.n, inv);
    MulMod(rd, r, d, c.n);
    t = k;
    BigNumSub(t, rd);
    Mod(t, c.n);
    MulMod(s, inv, t, c.n);
    return BigNumIsZero(s) ? 0 : 1;
}

int sm2i::SM2VerifyCore(const SM2Curve& c, const BigNum& r, const BigNum& e, const BigNum& x1)
{
    // Accepts when r equals (e + x₁) mod n.
    BigNum t = e;
    BigNumAdd(t, x1);
    Mod(t, c.n);
    return Equal(r, t) ? 1 : 0;
}

int sm2i::SM2RecoverPoint(const SM2Curve& c, const BigNum& r, const BigNum& s, const SM2Point& P, SM2Point& R)
{
    // R = s·G + t·P with t = (r + s) mod n, and the result is returned after the on-curve check.
    BigNum t = r;
    BigNumAdd(t, s);
    Mod(t, c.n);
    SM2Point sG, tP;
    SM2MulBase(c, s, sG);
    SM2MulPoint(c, t, P, tP);
    SM2PointAdd(c, sG, tP);
    R = sG;
    return SM2OnCurve(c, R);
}
