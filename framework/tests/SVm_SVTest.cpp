/*
 * Checks the number and name conversions and the band tables of SVm_SV. SVConvertTOm_SV splits a
 * satellite number into an m_SV system code, PRN and short text, and m_SVConvertTOSV rebuilds the
 * number from system and PRN. SetWaveLengths fills waveLength per band, and RinexObsCode maps a
 * system, code and version to a two-character string. The cases cover range edges, a round trip
 * over every named range and null arguments, and one converter object is reused across all cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/SVm_SV.h"

namespace {
// Speed of light in m/s: ExpectWaves divides it by the band frequency in Hz, so 1575.42 MHz gives
// about 0.1903 m.
constexpr double kC = 299792458.0;

// One row serves both directions: the name test feeds number and expects system, prn and text,
// while the reverse test feeds system and prn, expects number and leaves text empty.
struct NameCase {
    int32_t number;
    int16_t system;
    int16_t prn;
    const char* text;
};

// Frequencies in MHz per band; 0 means the slot holds 1.0.
struct WaveCase {
    int32_t sat;
    // Second argument of SetWaveLengths. In these cases it moves only the first two bands of
    // numbers 38 to 101, by 0.5625 and 0.4375 MHz per step, so k = -7 gives 1602 - 3.9375 =
    // 1598.0625 MHz.
    int32_t k;
    double mhz[SVm_SV::kBands];
};

// Expected bands for every number outside the R, C and E ranges in these cases, unnamed numbers
// and 0 included; k stays 0.
constexpr WaveCase Defaults(int32_t sat)
{
    return {sat, 0, {1575.42, 1227.60, 0, 1575.42, 1176.45, 1278.75, 1191.795, 0, 0, 0, 0, 0}};
}

void ExpectWaves(const SVm_SV& sv, const WaveCase& c)
{
    for (int b = 0; b < SVm_SV::kBands; ++b) {
        const double expected = c.mhz[b] == 0 ? 1.0 : kC / (c.mhz[b] * 1e6);
        EXPECT_DOUBLE_EQ(sv.waveLength[b], expected) << "sat " << c.sat << " k " << c.k << " band " << b;
    }
}
} // namespace

TEST(SVm_SVConvert, NamesNumbersAtRangeEdges)
{
    // Each range is probed at its first and last number and just outside it. PRN is the offset
    // into the range, so 38 gives R01 and 1793 gives PRN 1, though S text shows PRN + 19, so 255
    // reads S274. Unnamed numbers get system 0, XXX and the number cut to 16 bits: 819200 is 12 ×
    // 65536 + 32768, so PRN is -32768.
    const NameCase cases[] = {
        {0, 0, 0, "XXX"},
        {-5, 0, -5, "XXX"},
        {1, 1, 1, "G01"},
        {32, 1, 32, "G32"},
        {33, 0, 33, "XXX"},
        {37, 0, 37, "XXX"},
        {38, 2, 1, "R01"},
        {101, 2, 64, "R64"},
        {102, 0, 102, "XXX"},
        {256, 0, 256, "XXX"},
        {257, 4, 1, "C01"},
        {320, 4, 64, "C64"},
        {321, 0, 321, "XXX"},
        {1024, 0, 1024, "XXX"},
        {1025, 3, 1, "E01"},
        {1088, 3, 64, "E64"},
        {1089, 0, 1089, "XXX"},
        {1280, 0, 1280, "XXX"},
        {1281, 14, 1, "J01"},
        {1290, 14, 10, "J10"},
        {1291, 0, 1291, "XXX"},
        {1536, 0, 1536, "XXX"},
        {1537, 15, 1, "L01"},
        {1556, 15, 20, "L20"},
        {1557, 0, 1557, "XXX"},
        {1792, 0, 1792, "XXX"},
        {1793, 13, 1, "S20"},
        {2047, 13, 255, "S274"},
        {2048, 0, 2048, "XXX"},
        {2049, 12, 1, "I01"},
        {2062, 12, 14, "I14"},
        {2063, 0, 2063, "XXX"},
        {819200, 0, -32768, "XXX"}, // low 16 bits of the number
        {819201, 20000, 1, "X01"},
        {819200 + 70000, 20000, 4464, "X4464"},     // PRN kept to 16 bits
        {819200 + 40000, 20000, -25536, "X-25536"}, // longest name: fills all 8 bytes
    };
    SVm_SV conv;
    for (const NameCase& c : cases) {
        // guard follows m_SV inside one struct, so a text write running past the end of m_SV lands
        // in it and changes it from 0x7f.
        struct {
            m_SV sv;
            char guard[4];
        } out;
        std::memset(&out, 0x7f, sizeof out); // stale content must not show through
        const int32_t number = c.number;
        EXPECT_EQ(conv.SVConvertTOm_SV(&number, &out.sv), 0);
        EXPECT_EQ(out.sv.system, c.system) << c.number;
        EXPECT_EQ(out.sv.PRN, c.prn) << c.number;
        // ASSERT ends the test here, because building a std::string from unterminated text would
        // read past the buffer.
        ASSERT_NE(std::memchr(out.sv.text, '\0', sizeof out.sv.text), nullptr) << c.number;
        EXPECT_EQ(std::string(out.sv.text), c.text) << c.number;
        for (char g : out.guard)
            EXPECT_EQ(g, 0x7f) << c.number;
    }
}

TEST(SVm_SVConvert, NumbersFromSystemAndPrn)
{
    // The expected numbers add a fixed offset to PRN for each system: 1 adds 0, 2 adds 37, 4 adds
    // 256, 3 adds 1024, 14 adds 1280, 15 adds 1536, 13 adds 1792, 12 adds 2048 and 20000 adds
    // 819200. Systems 5, 0 and -1 give 0, and PRN is not range-checked, so -32768 with system 2
    // gives -32731.
    const NameCase cases[] = {
        {5, 1, 5, ""},           {38, 2, 1, ""},    {1025, 3, 1, ""},  {257, 4, 1, ""},
        {2049, 12, 1, ""},       {1793, 13, 1, ""}, {1281, 14, 1, ""}, {1537, 15, 1, ""},
        {819201, 20000, 1, ""},  {0, 5, 1, ""},     {0, 0, 3, ""},     {0, -1, 3, ""},
        {-1, 1, -1, ""}, // PRN is signed
        {-32768 + 37, 2, -32768, ""},
    };
    SVm_SV conv;
    for (const NameCase& c : cases) {
        m_SV sv{};
        sv.system = c.system;
        sv.PRN = c.prn;
        // Starts away from every expected value so that an unwritten result fails.
        int32_t number = 12345;
        EXPECT_EQ(conv.m_SVConvertTOSV(&sv, &number), 0);
        EXPECT_EQ(number, c.number) << "system " << c.system << " PRN " << c.prn;
    }
}

TEST(SVm_SVConvert, RoundTripsEveryNumberOfTheNamedSystems)
{
    const int32_t ranges[][2] = {{1, 32},     {38, 101},     {257, 320},   {1025, 1088},
                                 {1281, 1290}, {1537, 1556}, {1793, 2047}, {2049, 2062}};
    SVm_SV conv;
    for (const auto& r : ranges) {
        for (int32_t n = r[0]; n <= r[1]; ++n) {
            m_SV sv{};
            int32_t back = -1;
            conv.SVConvertTOm_SV(&n, &sv);
            conv.m_SVConvertTOSV(&sv, &back);
            // System 0 marks an unnamed number, so every number in these ranges must come back
            // with a named system.
            ASSERT_NE(sv.system, 0) << n;
            ASSERT_EQ(back, n) << sv.text;
        }
    }
}

TEST(SVm_SVConvert, NullPointersAreIgnored)
{
    SVm_SV conv;
    m_SV sv{};
    sv.system = 1;
    sv.PRN = 7;
    const int32_t number = 5;
    // A null input or output returns 0 and leaves sv as it was. In the other direction a null m_SV
    // still writes 0 to the number, as out shows.
    EXPECT_EQ(conv.SVConvertTOm_SV(nullptr, &sv), 0);
    EXPECT_EQ(conv.SVConvertTOm_SV(&number, nullptr), 0);
    EXPECT_EQ(sv.system, 1);
    EXPECT_EQ(sv.PRN, 7);

    int32_t out = 99;
    EXPECT_EQ(conv.m_SVConvertTOSV(&sv, nullptr), 0);
    EXPECT_EQ(conv.m_SVConvertTOSV(nullptr, &out), 0);
    EXPECT_EQ(out, 0);
}

TEST(SVm_SVWaveLengths, BandsPerSystem)
{
    // One object through the whole table: every slot is checked, so nothing of the previous
    // satellite may survive a fill.
    const WaveCase cases[] = {
        {38, 0, {1602.0, 1246.0, 1202.025, 1600.995, 1176.45, 1248.06, 1191.795, 0, 0, 0, 0, 0}},
        Defaults(1),
        {101, -7, {1598.0625, 1242.9375, 1202.025, 1600.995, 1176.45, 1248.06, 1191.795, 0, 0, 0, 0, 0}},
        {257, 0, {1561.098, 1207.14, 1268.52, 1575.42, 1176.45, 1278.75, 1191.795, 0, 0, 0, 0, 0}},
        Defaults(32),
        {60, 6, {1605.375, 1248.625, 1202.025, 1600.995, 1176.45, 1248.06, 1191.795, 0, 0, 0, 0, 0}},
        {1025, 0, {1575.42, 1207.14, 1191.795, 1575.42, 1176.45, 1278.75, 1191.795, 0, 0, 0, 0, 0}},
        {320, 3, {1561.098, 1207.14, 1268.52, 1575.42, 1176.45, 1278.75, 1191.795, 0, 0, 0, 0, 0}},
        Defaults(1793),
        {1088, 0, {1575.42, 1207.14, 1191.795, 1575.42, 1176.45, 1278.75, 1191.795, 0, 0, 0, 0, 0}},
        Defaults(37),
        Defaults(102),
        Defaults(321),
        Defaults(1089),
        Defaults(1285),
        Defaults(1540),
        Defaults(2050),
        Defaults(819205),
        Defaults(0),
    };
    // Every slot starts at -1, which no case expects, so a slot the first fill leaves unwritten
    // fails.
    SVm_SV sv;
    for (double& w : sv.waveLength)
        w = -1.0;
    for (const WaveCase& c : cases) {
        // The object is refilled in table order, so Defaults(1) right after sat 38 catches R
        // frequencies that were not replaced.
        sv.SetWaveLengths(c.sat, c.k);
        ExpectWaves(sv, c);
    }
}

TEST(SVm_SVObsCode, TablesPerSystemAndVersion)
{
    // Cases expect "00" where no entry exists: GLONASS code 2, GPS code 9, SysL and a negative
    // code. BDS code 0 depends on the version, giving 2I at 22 and 1I at 20.
    SVm_SV sv;
    struct Case {
        int16_t system;
        int32_t code;
        int32_t version;
        const char* text;
    } cases[] = {
        {SysGps, 0, 22, "1C"},     {SysQzss, 18, 22, "2L"},  {SysSbas, 44, 22, "5A"},  {SysIrnss, 44, 22, "5A"},
        {SysGlonass, 10, 22, "2C"}, {SysGlonass, 2, 22, "00"}, {SysGalileo, 11, 22, "7Q"}, {SysGalileo, 54, 22, "6Z"},
        {SysBds, 0, 22, "2I"},     {SysBds, 0, 20, "1I"},    {SysBds, 2, 0x10014, "1X"}, {SysBds, 33, 21, "1A"},
        {SysGps, 9, 22, "00"},     {SysL, 0, 22, "00"},      {SysGps, -1, 22, "00"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(sv.RinexObsCode(c.system, c.code, c.version), c.text) << c.system << " " << c.code;
}
