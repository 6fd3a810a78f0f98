// The ciphers of the encrypted frames against the standards' vectors and against independent tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/Keccak.h"
#include "core/Sm2.h"
#include "core/Sm4.h"
#include "testsupport/Setup.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Reads two hex digits per byte from the left; an odd trailing digit is ignored, and an empty text
// gives an empty vector.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const uint8_t* p, size_t n)
{
    // Each byte becomes two lowercase digits, high nibble first, so leading zeros are kept and the
    // result always has 2n characters.
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

Bytes RandomBytes(std::mt19937& rng, size_t n)
{
    // The tests seed each generator with a constant, so a failing case gives the same bytes on
    // every run.
    Bytes b(n);
    for (auto& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// Runs a command built only from our own file names and hex texts; returns its standard output.
bool RunTool(const std::string& command, std::string& out)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buf[4096];
    size_t n;
    out.clear();
    // Reads the tool's whole output before closing, so a tool writing more than one buffer is not
    // blocked on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    // pclose yields the command's exit status, so a tool that ran but failed returns false even
    // when it printed something.
    return pclose(pipe) == 0;
}

bool HaveOpenssl()
{
    std::string out;
    return RunTool("openssl version 2>/dev/null", out);
}

bool HavePycryptodome()
{
    std::string out;
    return RunTool("/usr/bin/python3 -c 'import Cryptodome.Hash.keccak' 2>/dev/null", out);
}

// A file for the tools' input or output, named by the process (two runs of the suite on one machine never
// share one) and removed when the test is done with it.
struct Scratch {
    std::string path;
    // The process id keeps concurrent suites apart; TempDir ends with a separator, so the name is
    // simply appended.
    explicit Scratch(const char* name) : path(testing::TempDir() + "cipher_" + std::to_string(getpid()) + "_" + name) {}
    ~Scratch() { std::remove(path.c_str()); }
    // Copying is deleted so that exactly one owner removes the file.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

void WriteFile(const std::string& path, const Bytes& b)
{
    // The stream is a temporary, closed and flushed at the end of this statement, before any tool
    // reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator takes every byte, whitespace included; a missing file gives an empty
    // vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class Cipher : public CKavelGnssEncrytion {};
} // namespace

TEST(Crc32, TableCrcWithoutFinalInversionAndMasterKeyRecord)
{
    Cipher c;
    // With no final inversion the check value is the bitwise complement of the common CRC-32 check
    // 0xCBF43926.
    EXPECT_EQ(c.Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x340BC6D9u);
    // Empty input leaves the register at its starting value 0xFFFFFFFF.
    EXPECT_EQ(c.Crc32(nullptr, 0), 0xFFFFFFFFu);

    MasterKeyRecord r{};
    for (int i = 0; i < 32; ++i)
        r.bytes[i] = static_cast<uint8_t>(i * 13);
    c.SealMasterKeyRecord(r);
    EXPECT_TRUE(c.MasterKeyRecordValid(r));
    // One flipped bit in the first, a middle and the last of the 32 bytes must each break the
    // sealed check.
    for (int i : {0, 17, 31}) {
        MasterKeyRecord spoilt = r;
        spoilt.bytes[i] ^= 1;
        EXPECT_FALSE(c.MasterKeyRecordValid(spoilt)) << i;
    }
}

TEST(Sm4, StandardVectorAndWholeBlocksOnly)
{
    Cipher c;
    const Bytes key = FromHex("0123456789abcdeffedcba9876543210");
    c.SetMasterKey(key.data());
    uint8_t out[16];
    // The standard's example enciphers the key as its own plaintext.
    c.Encrypt(key.data(), 16, out);
    EXPECT_EQ(ToHex(out, 16), "681edf34d206965e86b3e94f536e4246");
    c.Decrypt(out, 16, out);
    EXPECT_EQ(ToHex(out, 16), ToHex(key.data(), 16));

    std::mt19937 rng(7);
    const Bytes plain = RandomBytes(rng, 40);
    Bytes buf(40);
    // 15 bytes fill no block, so the whole input is copied through unenciphered.
    c.Encrypt(plain.data(), 15, buf.data());
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 15, buf.begin()));
    // In place: two blocks enciphered, the last 8 bytes copied unchanged, and back again.
    buf = plain;
    // 40 bytes are two full blocks plus an 8-byte tail.
    c.Encrypt(buf.data(), 40, buf.data());
    EXPECT_NE(Bytes(buf.begin(), buf.begin() + 16), Bytes(plain.begin(), plain.begin() + 16));
    EXPECT_NE(Bytes(buf.begin() + 16, buf.begin() + 32), Bytes(plain.begin() + 16, plain.begin() + 32));
    EXPECT_EQ(Bytes(buf.begin() + 32, buf.end()), Bytes(plain.begin() + 32, plain.end()));
    c.Decrypt(buf.data(), 40, buf.data());
    EXPECT_EQ(buf, plain);
}

TEST(Sm4, FreshObjectStartsFromTheZeroKey)
{
    Cipher fresh, zero;
    const uint8_t key[16] = {};
    zero.SetMasterKey(key);
    // Only the first three bytes are set; the rest of each block is zero.
    uint8_t a[16] = {1, 2, 3}, b[16] = {1, 2, 3};
    fresh.Encrypt(a, 16, a);
    zero.Encrypt(b, 16, b);
    EXPECT_EQ(ToHex(a, 16), ToHex(b, 16));
}

TEST(Sm4, EqualsOpensslOnRandomBlocks)
{
    if (!HaveOpenssl())
        KVL_SKIP_MISSING_SETUP() << "the openssl command is missing (scripts/setup.sh installs it)";
    std::mt19937 rng(2024);
    for (int round = 0; round < 8; ++round) {
        const Bytes key = RandomBytes(rng, 16);
        // Lengths are whole blocks from 16 to 128 bytes, because openssl with -nopad refuses a
        // partial block.
        const Bytes plain = RandomBytes(rng, 16 * (1 + round));
        const Scratch in("sm4.in"), out("sm4.out");
        WriteFile(in.path, plain);
        std::string text;
        // ECB without padding enciphers each block independently, so the outputs must match byte
        // for byte.
        ASSERT_TRUE(RunTool("openssl enc -sm4-ecb -nopad -K " + ToHex(key.data(), 16) + " -in '" + in.path +
                                "' -out '" + out.path + "' 2>&1",
                        text))
            << text;
        Cipher c;
        c.SetMasterKey(key.data());
        Bytes mine(plain.size());
        c.Encrypt(plain.data(), static_cast<int32_t>(plain.size()), mine.data());
        EXPECT_EQ(ToHex(mine.data(), mine.size()), ToHex(ReadFile(out.path).data(), plain.size())) << round;
    }
}

TEST(Keccak, OriginalPaddingVectors)
{
    struct Case {
        uint32_t outputLength;
        std::string message;
        const char* digest;
    } const kCases[] = {
        {32, "", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
        {32, "abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
        {64, "",
         "0eab42de4c3ceb9235fc91acffe746b29c29a8c366b7c60e4e67c466f36a4304c00fa9caf9d87976ba469bcbe06713b4"
         "35f091ef2769fb160cdab33d3670680e"},
        {16, "abc", "ed992674a628509bb2dce176b7c03672"},
    };
    for (const Case& c : kCases) {
        KeccakState s;
        // Init returns 1 for every length used here: 16, 32 and 64 bytes.
        ASSERT_EQ(s.KeccakInit(c.outputLength), 1);
        uint8_t out[80];
        s.KeccakHash(reinterpret_cast<const uint8_t*>(c.message.data()), static_cast<uint32_t>(c.message.size()),
                     out);
        // These digests use the original Keccak padding, not that of SHA-3; the empty 32-byte
        // digest is the well-known Keccak-256 of nothing.
        EXPECT_EQ(ToHex(out, c.outputLength), c.digest) << c.outputLength << " " << c.message;
    }
    KeccakState s;
    // 81 is refused with 0, and outputLength stays at 32.
    EXPECT_EQ(s.KeccakInit(81), 0);
    EXPECT_EQ(s.outputLength, 32u);
}

TEST(Keccak, SplitUpdatesAndKdfCounters)
{
    std::mt19937 rng(5);
    const Bytes msg = RandomBytes(rng, 300);
    uint8_t whole[32], split[32];
    KeccakState a, b;
    // Neither state is initialised, so both hash with the 32-byte length, whose rate is 200 - 2 ×
    // 32 = 136 bytes.
    a.KeccakHash(msg.data(), 300, whole);
    // 136 bytes end exactly at the rate: permuted in the update, the padding fills a block of its own.
    b.KeccakUpdate(msg.data(), 136);
    EXPECT_EQ(b.position, 0u);
    // One byte, then the remaining 163, makes 136 + 1 + 163 = 300, the length of the whole
    // message.
    b.KeccakUpdate(msg.data() + 136, 1);
    b.KeccakUpdate(msg.data() + 137, 163);
    b.KeccakFinal(split);
    EXPECT_EQ(ToHex(whole, 32), ToHex(split, 32));

    const Bytes z = RandomBytes(rng, 64);
    uint8_t kdf[100];
    // Output block i is Keccak-512 of z followed by a 4-byte little-endian counter starting at 1;
    // 100 bytes take all 64 of block 1 and the first 36 of block 2.
    KeccakKdf(z.data(), 64, kdf, 100);
    for (uint8_t counter : {1, 2}) {
        Bytes input = z;
        input.insert(input.end(), {counter, 0, 0, 0});
        KeccakState k;
        k.KeccakInit(64);
        uint8_t block[64];
        k.KeccakHash(input.data(), static_cast<uint32_t>(input.size()), block);
        const size_t take = counter == 1 ? 64 : 36;
        EXPECT_EQ(ToHex(kdf + 64 * (counter - 1), take), ToHex(block, take)) << int(counter);
    }
}

TEST(Keccak, EqualsPycryptodomeOnRandomInputs)
{
    if (!HavePycryptodome())
        KVL_SKIP_MISSING_SETUP() << "python3-pycryptodome is missing (scripts/setup.sh installs it)";
    std::mt19937 rng(99);
    // A single script prints all 24 digests, so python starts only once.
    std::string script = "from Cryptodome.Hash import keccak\n";
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        // Lengths from 0 to 399 bytes cross several 136- and 72-byte rate blocks.
        const Bytes m = RandomBytes(rng, static_cast<size_t>(rng() % 400));
        for (int bits : {256, 512}) {
            script += "print(keccak.new(digest_bits=" + std::to_string(bits) + ", data=bytes.fromhex('" +
                      ToHex(m.data(), m.size()) + "')).hexdigest())\n";
            KeccakState s;
            s.KeccakInit(bits / 8);
            uint8_t out[64];
            s.KeccakHash(m.data(), static_cast<uint32_t>(m.size()), out);
            expected += ToHex(out, bits / 8) + "\n";
        }
    }
    const Scratch file("keccak.py");
    std::ofstream(file.path) << script;
    std::string out;
    ASSERT_TRUE(RunTool("/usr/bin/python3 '" + file.path + "'", out));
    // Lines come out in the order appended, each digest followed by a newline, so the whole texts
    // compare.
    EXPECT_EQ(out, expected);
}

namespace {
BigNum Hex(const char* text)
{
    BigNum x;
    sm2i::BigNumFromHex(x, text);
    return x;
}
std::string Str(const BigNum& x)
{
    // mag holds bytes least significant first, so the loop prints from the top byte down.
    std::string s = x.sign ? "-" : "";
    for (int i = x.length - 1; i >= 0; --i)
        s += ToHex(&x.mag[i], 1);
    // A zero-length number prints as "0" rather than an empty text.
    return x.length ? s : "0";
}
BigNum Random(std::mt19937& rng, int bytes)
{
    BigNum x;
    sm2i::BigNumClear(x);
    for (int i = 0; i < bytes; ++i)
        x.mag[i] = static_cast<uint8_t>(rng());
    x.length = bytes;
    // Normalising drops zero top bytes, so the length may end up shorter than requested.
    sm2i::BigNumNormalize(x);
    return x;
}
} // namespace

TEST(BigNum, SignedRemainderLimitsAndHexSigns)
{
    struct Case {
        int32_t x, d;
        const char* q;
        const char* r;
    } const kCases[] = {{-7, 3, "-03", "02"}, {-6, 3, "-02", "0"}, {5, 0, "0", "0"}, {7, 3, "02", "01"},
                        {100000, 7, "37cd", "05"}};
    for (const Case& c : kCases) {
        BigNum x, d, q, r;
        sm2i::BigNumFromInt(x, c.x);
        sm2i::BigNumFromInt(d, c.d);
        sm2i::BigNumDivMod(x, d, q, r);
        EXPECT_EQ(Str(r), c.r) << c.x << "/" << c.d;
        EXPECT_EQ(Str(q), c.q) << c.x << "/" << c.d;
    }
    std::mt19937 rng(1);
    BigNum a = Random(rng, 65), z;
    // Forcing the top byte nonzero keeps a at 65 bytes after normalising; squaring it is expected
    // to give zero.
    a.mag[64] |= 1;
    sm2i::BigNumMul(z, a, a);
    EXPECT_TRUE(sm2i::BigNumIsZero(z));
    // Three minus signs and one plus are read before the digits, and the result is negative with
    // one magnitude byte.
    const BigNum minus = Hex("--+-FF");
    EXPECT_EQ(minus.length, 1);
    EXPECT_EQ(Str(minus), "-ff");
}

TEST(BigNum, DivisionAndInverseHoldOnRandomNumbers)
{
    std::mt19937 rng(3);
    const BigNum n = SM2Curve().n;
    for (int i = 0; i < 300; ++i) {
        const BigNum x = Random(rng, 1 + static_cast<int>(rng() % 64));
        const BigNum d = Random(rng, 1 + static_cast<int>(rng() % 40));
        // A divisor drawn as all zero bytes normalises to zero and is skipped.
        if (sm2i::BigNumIsZero(d))
            continue;
        BigNum q, r, back;
        sm2i::BigNumDivMod(x, d, q, r);
        // Together with the next check this proves x = q × d + r with |r| < |d|.
        ASSERT_LT(sm2i::BigNumCompareMagnitude(r, d), 0);
        sm2i::BigNumMul(back, q, d);
        sm2i::BigNumAdd(back, r);
        ASSERT_EQ(Str(back), Str(x)) << Str(x) << " / " << Str(d);

        BigNum inv, prod, q2, one;
        const BigNum k = Random(rng, 32);
        sm2i::BigNumModInverse(k, n, inv);
        sm2i::BigNumMul(prod, k, inv);
        sm2i::BigNumDivMod(prod, n, q2, one);
        // Zero has no inverse, so only a nonzero k must give k × inv ≡ 1 mod n.
        if (!sm2i::BigNumIsZero(k)) {
            ASSERT_EQ(Str(one), "01") << Str(k);
        }
    }
}

TEST(Sm2Curve, BasePointMultiplesAndNegation)
{
    const SM2Curve c;
    SM2Point G{c.Gx, c.Gy};
    EXPECT_EQ(sm2i::SM2OnCurve(c, G), 1);
    SM2Point bent = G;
    BigNum one;
    sm2i::BigNumFromInt(one, 1);
    // Adding 1 to y moves the point off the curve.
    sm2i::BigNumAdd(bent.y, one);
    EXPECT_EQ(sm2i::SM2OnCurve(c, bent), 0);

    SM2Point R, D = G;
    EXPECT_EQ(sm2i::SM2MulBase(c, one, R), 1);
    EXPECT_EQ(Str(R.x) + Str(R.y), Str(G.x) + Str(G.y));
    BigNum two;
    sm2i::BigNumFromInt(two, 2);
    sm2i::SM2MulBase(c, two, R);
    sm2i::SM2PointDouble(c, D);
    // [2]G from the scalar path must equal G doubled directly.
    EXPECT_EQ(Str(R.x) + Str(R.y), Str(D.x) + Str(D.y));

    BigNum nMinus1 = c.n, negY = c.p;
    sm2i::BigNumSub(nMinus1, one);
    sm2i::BigNumSub(negY, c.Gy);
    ASSERT_EQ(sm2i::SM2MulBase(c, nMinus1, R), 1);
    EXPECT_EQ(Str(R.x), Str(G.x));
    // [n - 1]G is -G, which has the same x and y = p - Gy.
    EXPECT_EQ(Str(R.y), Str(negY));
    // [n - 1]G + G is the point at infinity, not a tangent through two different points.
    sm2i::SM2PointAdd(c, R, G);
    // The point at infinity is recognised by its zero y.
    EXPECT_TRUE(sm2i::BigNumIsZero(R.y));
    // A scalar of n gives infinity, which MulBase reports with 0.
    EXPECT_EQ(sm2i::SM2MulBase(c, c.n, R), 0);
}

TEST(Sm2Curve, PublicKeysEqualOpenssl)
{
    if (!HaveOpenssl())
        KVL_SKIP_MISSING_SETUP() << "the openssl command is missing (scripts/setup.sh installs it)";
    const SM2Curve c;
    std::mt19937 rng(11);
    for (int i = 0; i < 6; ++i) {
        BigNum d = Random(rng, 32);
        d.mag[31] &= 0x7F; // below n
        uint8_t dle[32];
        // BigNumToBytes32 writes least significant first, so the DER below reverses it into
        // big-endian.
        sm2i::BigNumToBytes32(d, dle);
        // An SM2 private key in DER: version 1, the key big-endian, the curve's identifier.
        Bytes der = {0x30, 0x31, 0x02, 0x01, 0x01, 0x04, 0x20};
        for (int k = 31; k >= 0; --k)
            der.push_back(dle[k]);
        der.insert(der.end(), {0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x82, 0x2d});
        const Scratch in("sm2.der"), out("sm2.pub");
        WriteFile(in.path, der);
        std::string text;
        ASSERT_TRUE(RunTool("openssl ec -inform DER -in '" + in.path + "' -pubout -outform DER -out '" + out.path +
                                "' 2>&1",
                            text))
            << text;
        const Bytes pub = ReadFile(out.path);
        // The public key's encoding ends with the uncompressed point, so its last 64 bytes are X
        // then Y.
        ASSERT_GE(pub.size(), 64u);
        SM2Point P;
        ASSERT_EQ(sm2i::SM2MulBase(c, d, P), 1);
        uint8_t x[32], y[32];
        sm2i::BigNumToBytes32(P.x, x);
        sm2i::BigNumToBytes32(P.y, y);
        std::string mine;
        // Each coordinate is reversed to big-endian to match the DER bytes.
        for (int k = 31; k >= 0; --k)
            mine += ToHex(&x[k], 1);
        for (int k = 31; k >= 0; --k)
            mine += ToHex(&y[k], 1);
        EXPECT_EQ(mine, ToHex(pub.data() + pub.size() - 64, 64)) << i;
    }
}
