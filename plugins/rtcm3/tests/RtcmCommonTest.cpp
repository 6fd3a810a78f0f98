// The shared RTCM code: bit reader, CRC-24Q and MSM signal map.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "RtcmEncoder.h"
#include "rtcm/BitReader.h"
#include "rtcm/Crc24q.h"
#include "rtcm/MsmSignalMap.h"

using rtcm::BitReader;

TEST(BitReader, ReadsFieldsMostSignificantBitFirst)
{
    // Bits are read from the top of each byte: 0x3E followed by the high nibble of 0xD0 gives
    // 0x3ED = 1005, and the low nibble 0 is left as a 4-bit field.
    const uint8_t body[] = {0x3E, 0xD0};
    BitReader r(body, sizeof body);
    EXPECT_EQ(r.U(12), 1005u);
    EXPECT_EQ(r.BitsLeft(), 4u);
    EXPECT_EQ(r.U(4), 0u);
    EXPECT_FALSE(r.IsShort());

    // The first 20 bits hold only their top bit, so read as signed they give -2^19 = -524288. The
    // next 20 bits begin at the low nibble of 0x08, whose top bit makes 2^19. The 40 bits use all
    // five bytes.
    const uint8_t neg[] = {0x80, 0x00, 0x08, 0x00, 0x00};
    BitReader s(neg, sizeof neg);
    EXPECT_EQ(s.S(20), -524288);
    EXPECT_EQ(s.U(20), 524288u);
    EXPECT_EQ(s.U(0), 0u); // reads nothing
    EXPECT_EQ(s.BitsLeft(), 0u);
}

TEST(BitReader, WideFieldsAndMixedWidthsRoundTrip)
{
    // The fixed seed makes the 400 fields repeat from run to run.
    std::mt19937_64 rng(7);
    std::vector<std::pair<int, uint64_t>> fields;
    rtcmtest::BitWriter w;
    for (int i = 0; i < 400; ++i) {
        const int n = 1 + static_cast<int>(rng() % 64);
        // Widths run from 1 to 64. A 64-bit field takes the raw draw because shifting 1 by 64
        // would be undefined.
        const uint64_t v = n == 64 ? rng() : rng() & ((uint64_t{1} << n) - 1);
        fields.push_back({n, v});
        w.U(n, v);
    }
    const auto bytes = w.Bytes();
    BitReader r(bytes.data(), bytes.size());
    for (const auto& [n, v] : fields) {
        // ASSERT stops at the first mismatch, and the streamed n names the width that failed.
        ASSERT_EQ(r.U(n), v) << n;
    }
    EXPECT_FALSE(r.IsShort());

    // The first 64 bits have only their top and bottom bits set. The second 64 bits are all ones,
    // so reading them as signed at full width must give -1.
    const uint8_t all[] = {0x80, 0, 0, 0, 0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BitReader m(all, sizeof all);
    EXPECT_EQ(m.U(64), 0x8000000000000001ull);
    EXPECT_EQ(m.S(64), -1);
}

TEST(BitReader, NeverReadsPastTheBody)
{
    // The byte after the body is readable memory; the reader must not take it.
    const uint8_t bytes[] = {0xFF, 0xFF, 0xAB};
    // The size 2 limits the reader to 16 bits, so the third byte stays out of reach.
    BitReader r(bytes, 2);
    EXPECT_EQ(r.U(12), 0xFFFu);
    EXPECT_EQ(r.U(8), 0u); // 4 bits left: the field does not fit
    EXPECT_TRUE(r.IsShort());
    // Once a read has failed, every later read gives 0, and BitsLeft reports 0 even though 4 bits
    // were unread.
    EXPECT_EQ(r.U(2), 0u); // and the message stays short
    EXPECT_EQ(r.S(1), 0);
    EXPECT_EQ(r.BitsLeft(), 0u);

    BitReader wide(bytes, 2);
    EXPECT_EQ(wide.U(38), 0u);
    EXPECT_TRUE(wide.IsShort());

    // A null pointer counts as short on its first read, whatever size is claimed.
    BitReader none(nullptr, 100);
    EXPECT_EQ(none.U(1), 0u);
    EXPECT_TRUE(none.IsShort());

    BitReader bad(bytes, 3);
    EXPECT_EQ(bad.U(65), 0u);
    EXPECT_TRUE(bad.IsShort());
}

TEST(Crc24q, MatchesTheCheckValueAndABitwiseRegister)
{
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(rtcm::Crc24q(check, sizeof check), 0xCDE703u);
    std::mt19937 rng(3);
    std::vector<uint8_t> data(1029);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    // The lengths 0, 1, 6 and 1029 compare the library routine with the encoder's bit-at-a-time
    // register, including empty input.
    for (size_t n : {size_t{0}, size_t{1}, size_t{6}, data.size()})
        EXPECT_EQ(rtcm::Crc24q(data.data(), n), rtcmtest::Crc24qBitwise(data.data(), n)) << n;
}

TEST(MsmSignalMap, MapsSignalIdsToCodesAndCarriers)
{
    struct Case {
        int system, id;
        int32_t code;
        double kHz;
    };
    const Case cases[] = {
        {1, 1, 20000, 1575420},  {1, 2, 0, 1575420},    {1, 4, 2, 1575420},     {1, 10, 12, 1227600},
        {1, 15, 17, 1227600},    {1, 17, 19, 1227600},  {1, 24, 42, 1176450},   {1, 31, 6, 1575420},
        {2, 2, 0, 1.0},          {2, 9, 11, 1.0},       {2, 23, 21, 1202025},   {2, 4, 20000, 1575420},
        {3, 5, 3, 1575420},      {3, 10, 52, 1278750},  {3, 15, 11, 1207140},   {3, 19, 21, 1191795},
        {3, 23, 41, 1176450},    {4, 2, 0, 1561098},    {4, 8, 20, 1268520},    {4, 14, 10, 1207140},
        {4, 22, 20000, 1575420}, {13, 2, 0, 1575420},   {13, 24, 42, 1176450},  {13, 3, 20000, 1575420},
        {14, 6, 8, 1575420},     {14, 10, 51, 1278750}, {14, 16, 18, 1227600},  {14, 32, 7, 1575420},
        {12, 5, 43, 1176450},    {20, 30, 43, 1176450}, {7, 2, 20000, 1575420},
    };
    for (const Case& c : cases) {
        // The -1 presets make a call that left the outputs untouched fail the comparisons below.
        int32_t code = -1;
        double kHz = -1;
        EXPECT_EQ(rtcm::MsmSignalToCode(c.system, c.id, &code, &kHz), 1);
        EXPECT_EQ(code, c.code) << c.system << "/" << c.id;
        EXPECT_EQ(kHz, c.kHz) << c.system << "/" << c.id;
    }
    // The form without a preset leaves the caller's values for a pair it does not know.
    int32_t code = 77;
    double kHz = 5;
    // MsmSignalToCode gave code 20000 for pair 1/1 above, yet this lookup returns false for it.
    EXPECT_FALSE(rtcm::LookupMsmSignal(1, 1, &code, &kHz));
    EXPECT_EQ(code, 77);
    EXPECT_EQ(kHz, 5);
}
