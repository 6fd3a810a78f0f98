#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/DeGnssComm.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kBdsPi = 3.1415926535898;

double P2(int n)
{
    return std::ldexp(1.0, n);
}

// ---------------------------------------------------------------------------------------------------------
// Bit builders: fields are written most significant bit first at bit positions counted from the start.

struct Seg {
    int pos;
    int len;
};

class BitArray {
public:
    explicit BitArray(int bits = 0) : bits_(static_cast<size_t>(bits), 0) {}

    // Writes the low bits of value over the segments, its most significant bits into the first segment.
    void Put(std::initializer_list<Seg> segs, int64_t value)
    {
        int total = 0;
        for (const Seg& s : segs)
            total += s.len;
        int done = 0;
        for (const Seg& s : segs)
            for (int i = 0; i < s.len; ++i, ++done)
                bits_.at(static_cast<size_t>(s.pos + i)) =
                    (static_cast<uint64_t>(value) >> (total - 1 - done)) & 1;
    }
    void Put(int pos, int len, int64_t value) { Put({{pos, len}}, value); }

    uint32_t Word(int pos, int len) const
    {
        uint32_t v = 0;
        for (int i = 0; i < len; ++i)
            v = v << 1 | bits_.at(static_cast<size_t>(pos + i));
        return v;
    }

private:
    std::vector<uint8_t> bits_;
};

void StoreLe(uint8_t* slot, int index, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        slot[4 * index + i] = static_cast<uint8_t>(value >> (8 * i));
}

// LNAV subframes 1-3, words 3-10, 24 data bits each.
struct GpsBuilder {
    BitArray bits{24 * 24};
    // Data bit n (1 = first) of word w of subframe s.
    static int At(int s, int w, int n) { return (s - 1) * 192 + (w - 3) * 24 + n - 1; }
    void Load(CDeGnssComm& comm) const
    {
        for (int i = 0; i < 24; ++i) {
            const uint32_t w = bits.Word(24 * i, 24);
            comm.gpsNavWords[i][0] = static_cast<uint8_t>(w >> 16);
            comm.gpsNavWords[i][1] = static_cast<uint8_t>(w >> 8);
            comm.gpsNavWords[i][2] = static_cast<uint8_t>(w);
        }
    }
};

// BDS pages of ten 30-bit words. Info bit n of word w sits at position 30 (w - 1) + n - 1; the parity bits
// and the two bits above each word are filled with ones, which the decoder must ignore.
struct BdsBuilder {
    std::array<BitArray, 10> pages;
    BdsBuilder()
    {
        for (BitArray& p : pages) {
            p = BitArray(300);
            p.Put(26, 4, 0xF);
            for (int w = 1; w < 10; ++w)
                p.Put(30 * w + 22, 8, 0xFF);
        }
    }
    static int At(int w, int n) { return 30 * (w - 1) + n - 1; }
    void Load(CDeGnssComm& comm) const
    {
        for (int s = 0; s < 10; ++s)
            for (int w = 0; w < 10; ++w)
                StoreLe(comm.navPages[s], w, 0xC0000000u | pages[static_cast<size_t>(s)].Word(30 * w, 30));
    }
};

// GLONASS strings in the receiver packing: string bit k (85 = first) at position 85 - k of the first words.
struct GloBuilder {
    std::array<BitArray, 5> strings;
    GloBuilder()
    {
        for (int i = 0; i < 5; ++i) {
            strings[static_cast<size_t>(i)] = BitArray(96);
            Put(i + 1, 84, 81, i + 1);
        }
    }
    void Put(int str, int hi, int lo, int64_t value)
    {
        strings[static_cast<size_t>(str - 1)].Put(85 - hi, hi - lo + 1, value);
    }
    void PutSignMag(int str, int hi, int lo, int64_t value)
    {
        Put(str, hi, hi, value < 0 ? 1 : 0);
        Put(str, hi - 1, lo, value < 0 ? -value : value);
    }
    void Load(CDeGnssComm& comm) const
    {
        for (int s = 0; s < 5; ++s)
            for (int w = 0; w < 4; ++w)
                StoreLe(comm.navPages[s], w,
                        w < 3 ? strings[static_cast<size_t>(s)].Word(32 * w, 32) : 0xFFFFFFFFu);
    }
};

// Galileo I/NAV 128-bit words in the receiver packing: even page (even/odd bit 0, page type, data bits 0-111)
// in slot words 0-3, odd page (even/odd bit 1, page type, data bits 112-127, then other content) from word 4.
struct GalBuilder {
    std::array<BitArray, 5> words;
    GalBuilder()
    {
        for (int i = 0; i < 5; ++i) {
            words[static_cast<size_t>(i)] = BitArray(128);
            words[static_cast<size_t>(i)].Put(0, 6, i + 1);
        }
    }
    void Put(int type, int pos, int len, int64_t value)
    {
        words[static_cast<size_t>(type - 1)].Put(pos, len, value);
    }
    void Load(CDeGnssComm& comm) const
    {
        for (int t = 0; t < 5; ++t) {
            const BitArray& w = words[static_cast<size_t>(t)];
            BitArray page(320);
            for (int i = 0; i < 112; ++i)
                page.Put(2 + i, 1, w.Word(i, 1));
            page.Put(114, 14, 0x3FFF); // tail and padding
            page.Put(128, 1, 1);
            for (int i = 0; i < 16; ++i)
                page.Put(130 + i, 1, w.Word(112 + i, 1));
            for (int i = 146; i < 256; ++i) // reserved, CRC and the rest of the odd page
                page.Put(i, 1, 1);
            for (int k = 0; k < 10; ++k)
                StoreLe(comm.navPages[t], k, page.Word(32 * k, 32));
        }
    }
};

struct Decoder {
    std::unique_ptr<CDeGnssComm> comm = std::make_unique<CDeGnssComm>();
    GnssEph eph{};
    explicit Decoder(int32_t sat = 0)
    {
        comm->ResetEph(eph);
        eph.sat = sat;
    }
};

void ExpectCalendar(const GnssTime& t, int y, int mo, int d, int h, int mi, double s = 0)
{
    EXPECT_EQ(t.year, y);
    EXPECT_EQ(t.month, mo);
    EXPECT_EQ(t.day, d);
    EXPECT_EQ(t.hour, h);
    EXPECT_EQ(t.minute, mi);
    EXPECT_NEAR(t.second, s, 1e-9);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// GPS LNAV

TEST(NavWordsGps, WeekFromReferenceAndHealthBits)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct {
        int wn;
        int32_t reference;
        int healthBits;
        int32_t week;
        int health;
    } const cases[] = {
        {52, 2100, 0, 2100, 0},
        {51, 2100, 0b000001, 3123, 0b000001}, // never below the reference
        {52, 0, 0b100000, 52, 0b100000},
        {1023, 2100, 0b111111, 3071, 0b111111},
        {0, -5, 0, 0, 0},
        // No week at or above the reference fits in int32: the largest that fits, no overflow.
        {52, kMax, 0, kMax - 1023 + 52, 0},
    };
    for (const auto& c : cases) {
        GpsBuilder b;
        b.bits.Put(GpsBuilder::At(1, 3, 1), 10, c.wn);
        b.bits.Put(GpsBuilder::At(1, 3, 17), 6, c.healthBits);
        Decoder d(5);
        b.Load(*d.comm);
        d.comm->DeGpsEph(&d.eph, c.reference, -1);
        EXPECT_EQ(d.eph.toc.week, c.week) << c.wn << " " << c.reference;
        EXPECT_EQ(d.eph.weekD, c.week) << c.wn << " " << c.reference;
        EXPECT_EQ(d.eph.health, c.health) << c.healthBits;
    }
}

TEST(NavWordsGps, ClockTimeAndSplitFields)
{
    GpsBuilder b;
    b.bits.Put(GpsBuilder::At(1, 3, 1), 10, 232); // week 2280 with reference
    b.bits.Put({{GpsBuilder::At(1, 3, 23), 2}, {GpsBuilder::At(1, 8, 1), 8}}, 0x2A5);       // IODC
    b.bits.Put(GpsBuilder::At(1, 8, 9), 16, 13500);                                         // t_oc 216000 s
    b.bits.Put(GpsBuilder::At(1, 10, 1), 22, -3);                                           // af0
    b.bits.Put(GpsBuilder::At(2, 10, 1), 16, 13499);                                        // t_oe
    b.bits.Put({{GpsBuilder::At(2, 4, 17), 8}, {GpsBuilder::At(2, 5, 1), 24}}, -123456789); // M0
    b.bits.Put({{GpsBuilder::At(2, 6, 17), 8}, {GpsBuilder::At(2, 7, 1), 24}}, 0xA1B2C3D4); // e
    b.bits.Put(GpsBuilder::At(3, 10, 9), 14, -8191);                                        // IDOT
    Decoder d(5);
    b.Load(*d.comm);
    d.comm->DeGpsEph(&d.eph, 2280, -1);
    EXPECT_EQ(d.eph.IODC, 0x2A5);
    EXPECT_EQ(d.eph.tocSow, 216000.0);
    EXPECT_EQ(d.eph.toe, 215984.0);
    EXPECT_EQ(d.eph.ttm, 215984.0); // no hand-over word: toe stands for it
    EXPECT_EQ(d.eph.af0, -3 * P2(-31));
    EXPECT_EQ(d.eph.M0, -123456789 * kPi * P2(-31));
    EXPECT_EQ(d.eph.e, 0xA1B2C3D4 * P2(-33));
    EXPECT_EQ(d.eph.IDOT, -8191 * kPi * P2(-43));
    EXPECT_EQ(d.eph.accuracy, 2.0); // URA index 0, in metres
    EXPECT_EQ(d.eph.toc.week, 2280);
    EXPECT_EQ(d.eph.toc.secondsOfWeek, 216000.0);
    ExpectCalendar(d.eph.toc, 2023, 9, 19, 12, 0);
    EXPECT_EQ(TimeSystemOf(d.eph.toc), TimeSysGps);

    // The transmission time is the time of week the hand-over word gives (6 s counts), counted from the
    // record's week: toe lies within half a week of the subframe's sending, so those sent after 518384 s
    // of week 2280 take week 2281 (the week's start for the subframe sent in its last 6 s).
    for (const auto& [count, seconds] :
         {std::pair{35998, 215988.0}, std::pair{0, 0.0}, std::pair{100799, -6.0}}) {
        d.comm->DeGpsEph(&d.eph, 2280, count << 7);
        EXPECT_EQ(d.eph.ttm, seconds) << count;
    }
}

// The codes on L2, the L2 P data flag and the fit interval as the navigation file writes them: hours for
// GPS (4 under flag 0, by the IODC under flag 1), QZSS's flag as it stands.
TEST(NavWordsGps, L2CodesL2PFlagAndFitInterval)
{
    struct {
        int32_t sat;
        int codes, l2p, fitFlag, iodc;
        int fit;
    } const cases[] = {
        {5, 1, 0, 0, 250, 4},       {5, 2, 1, 1, 240, 6},     {5, 3, 0, 1, 250, 8},    {5, 0, 1, 1, 496, 8},
        {5, 1, 0, 1, 500, 14},      {5, 1, 0, 1, 1022, 14},   {5, 1, 0, 1, 505, 26},   {5, 1, 0, 1, 511, 50},
        {5, 1, 0, 1, 754, 50},      {5, 1, 0, 1, 760, 74},    {5, 1, 0, 1, 765, 98},   {5, 1, 0, 1, 1009, 98},
        {5, 1, 0, 1, 1015, 122},    {5, 1, 0, 1, 100, 6},     {1283, 2, 1, 1, 500, 1}, {1283, 2, 1, 0, 500, 0},
    };
    for (const auto& c : cases) {
        GpsBuilder b;
        b.bits.Put(GpsBuilder::At(1, 3, 11), 2, c.codes);
        b.bits.Put(GpsBuilder::At(1, 4, 1), 1, c.l2p);
        b.bits.Put({{GpsBuilder::At(1, 3, 23), 2}, {GpsBuilder::At(1, 8, 1), 8}}, c.iodc);
        b.bits.Put(GpsBuilder::At(2, 10, 17), 1, c.fitFlag);
        Decoder d(c.sat);
        b.Load(*d.comm);
        d.comm->DeGpsEph(&d.eph, 2280, -1);
        EXPECT_EQ(d.eph.reserved[kEphL2Codes], c.codes) << c.sat << " " << c.iodc;
        EXPECT_EQ(d.eph.reserved[kEphL2PFlag], c.l2p) << c.sat << " " << c.iodc;
        EXPECT_EQ(d.eph.reserved[kEphFitInterval], c.fit) << c.sat << " " << c.iodc << " " << c.fitFlag;
    }
}

// ---------------------------------------------------------------------------------------------------------
// BDS

TEST(NavWordsBds, D1WeekUraAndCalendarInBdsTime)
{
    struct {
        int bdsWeek;
        int32_t reference;
        int ura;
        int32_t week;
        double accuracy;
    } const cases[] = {
        {0, 1356, 0, 1356, 2.0},       {0, 2000, 15, 2380, 8192.0}, {924, 2280, 2, 2280, 4.0},
        {924, 2281, 14, 3304, 4096.0}, {924, 0, 11, 2280, 512.0},
    };
    for (const auto& c : cases) {
        BdsBuilder b;
        b.pages[0].Put(BdsBuilder::At(3, 1), 13, c.bdsWeek);
        b.pages[0].Put(BdsBuilder::At(2, 19), 4, c.ura);
        b.pages[0].Put({{BdsBuilder::At(3, 14), 9}, {BdsBuilder::At(4, 1), 8}}, 212400 / 8); // t_oc
        Decoder d(262); // C06, outside the GEO set
        b.Load(*d.comm);
        EXPECT_EQ(d.comm->DeBdsEph(&d.eph, c.reference), 1);
        EXPECT_EQ(d.eph.toc.week, c.week) << c.bdsWeek << " " << c.reference;
        EXPECT_EQ(d.eph.weekD, c.week);
        EXPECT_EQ(d.eph.accuracy, c.accuracy) << c.ura;
        EXPECT_EQ(d.eph.tocSow, 212400.0);
        EXPECT_EQ(d.eph.ttm, 212400.0);
        EXPECT_EQ(TimeSystemOf(d.eph.toc), TimeSysGps);
        if (c.week == 2280) // BDS seconds shown as they are: no 14 s shift
            ExpectCalendar(d.eph.toc, 2023, 9, 19, 11, 0);
    }
}

// No recording here carries GEO pages, so every D2 field is checked here, placed by word and info bit.
TEST(NavWordsBds, D2PagesOfGeoSatellite)
{
    BdsBuilder b;
    auto put = [&b](int page, std::initializer_list<std::tuple<int, int, int>> parts, int64_t value) {
        std::vector<Seg> segs;
        for (const auto& [w, n, len] : parts)
            segs.push_back({BdsBuilder::At(w, n), len});
        BitArray& p = b.pages[static_cast<size_t>(page - 1)];
        int total = 0;
        for (const Seg& s : segs)
            total += s.len;
        int done = 0;
        for (const Seg& s : segs) {
            p.Put(s.pos, s.len, static_cast<int64_t>(static_cast<uint64_t>(value) >> (total - done - s.len)));
            done += s.len;
        }
    };
    // Fields spread over two pages: high part on the first, low part on the second.
    auto put2 = [&put](int page1, std::initializer_list<std::tuple<int, int, int>> high, int page2,
                       std::initializer_list<std::tuple<int, int, int>> low, int lowBits, int64_t value) {
        put(page1, high, value >> lowBits);
        put(page2, low, value & ((int64_t{1} << lowBits) - 1));
    };
    for (int p = 1; p <= 10; ++p)
        put(p, {{2, 13, 4}}, p);                                                    // page number
    put(1, {{2, 17, 1}}, 1);                                                        // SatH1
    put(1, {{2, 18, 5}}, 17);                                                       // AODC
    put(1, {{3, 1, 4}}, 13);                                                        // URAI
    put(1, {{3, 5, 13}}, 924);                                                      // week
    put(1, {{3, 18, 5}, {4, 1, 12}}, 26550);                                        // t_oc = 212400 s
    put(1, {{4, 13, 10}}, -123);                                                    // TGD1
    put(1, {{5, 1, 10}}, 211);                                                      // TGD2
    put(3, {{4, 11, 12}, {5, 1, 12}}, -4567891);                                    // a0
    put2(3, {{5, 13, 4}}, 4, {{2, 17, 6}, {3, 1, 12}}, 18, -1234567);               // a1
    put(4, {{3, 13, 10}, {4, 1, 1}}, -1001);                                        // a2
    put(4, {{4, 2, 5}}, 23);                                                        // AODE
    put(4, {{4, 7, 16}}, -20001);                                                   // delta n
    put2(4, {{5, 1, 14}}, 5, {{2, 17, 4}}, 4, -100001);                             // Cuc
    put(5, {{2, 21, 2}, {3, 1, 22}, {4, 1, 8}}, -1987654321);                       // M0
    put(5, {{4, 9, 14}, {5, 1, 4}}, 100003);                                        // Cus
    put2(5, {{5, 5, 10}}, 6, {{2, 17, 6}, {3, 1, 16}}, 22, 0x8123ABCD);             // e
    put(6, {{3, 17, 6}, {4, 1, 22}, {5, 1, 4}}, 0xA1B2C3D4);                        // sqrt A
    put2(6, {{5, 5, 10}}, 7, {{2, 17, 6}, {3, 1, 2}}, 8, -99999);                   // Cic
    put(7, {{3, 3, 18}}, 77777);                                                    // Cis
    put(7, {{3, 21, 2}, {4, 1, 15}}, 26549);                                        // t_oe
    put2(7, {{4, 16, 7}, {5, 1, 14}}, 8, {{2, 17, 6}, {3, 1, 5}}, 11, -1234567890); // i0
    put(8, {{3, 6, 17}, {4, 1, 1}}, -131071);                                       // Crc
    put(8, {{4, 2, 18}}, 65537);                                                    // Crs
    put2(8, {{4, 20, 3}, {5, 1, 16}}, 9, {{2, 17, 5}}, 5, -7654321);                // OMEGA dot
    put(9, {{2, 22, 1}, {3, 1, 22}, {4, 1, 9}}, 1876543210);                        // OMEGA0
    put2(9, {{4, 10, 13}, {5, 1, 14}}, 10, {{2, 17, 5}}, 5, -2012345678);           // omega
    put(10, {{2, 22, 1}, {3, 1, 13}}, -5555);                                       // IDOT

    Decoder d(257); // C01, in the GEO set
    b.Load(*d.comm);
    d.comm->DeBdsEph(&d.eph, 2280);
    EXPECT_EQ(d.eph.health, 1);
    EXPECT_EQ(d.eph.IODC, 17);
    EXPECT_EQ(d.eph.accuracy, 2048.0); // URA index 13
    EXPECT_EQ(d.eph.toc.week, 2280);
    EXPECT_EQ(d.eph.tocSow, 212400.0);
    EXPECT_DOUBLE_EQ(d.eph.TGD, -12.3e-9);
    EXPECT_DOUBLE_EQ(d.eph.TGD2, 21.1e-9);
    EXPECT_EQ(d.eph.af0, -4567891 * P2(-33));
    EXPECT_EQ(d.eph.af1, -1234567 * P2(-50));
    EXPECT_EQ(d.eph.af2, -1001 * P2(-66));
    EXPECT_EQ(d.eph.IODE, 23);
    EXPECT_EQ(d.eph.deltaN, -20001 * kBdsPi * P2(-43));
    EXPECT_EQ(d.eph.Cuc, -100001 * P2(-31));
    EXPECT_EQ(d.eph.M0, -1987654321 * kBdsPi * P2(-31));
    EXPECT_EQ(d.eph.Cus, 100003 * P2(-31));
    EXPECT_EQ(d.eph.e, 0x8123ABCD * P2(-33));
    EXPECT_EQ(d.eph.sqrtA, 0xA1B2C3D4 * P2(-19));
    EXPECT_EQ(d.eph.Cic, -99999 * P2(-31));
    EXPECT_EQ(d.eph.Cis, 77777 * P2(-31));
    EXPECT_EQ(d.eph.toe, 212392.0);
    EXPECT_EQ(d.eph.i0, -1234567890 * kBdsPi * P2(-31));
    EXPECT_EQ(d.eph.Crc, -131071 * P2(-6));
    EXPECT_EQ(d.eph.Crs, 65537 * P2(-6));
    EXPECT_EQ(d.eph.OMEGAdot, -7654321 * kBdsPi * P2(-43));
    EXPECT_EQ(d.eph.OMEGA0, 1876543210 * kBdsPi * P2(-31));
    EXPECT_EQ(d.eph.omega, -2012345678 * kBdsPi * P2(-31));
    EXPECT_EQ(d.eph.IDOT, -5555 * kBdsPi * P2(-43));
    ExpectCalendar(d.eph.toc, 2023, 9, 19, 11, 0);
}

// ---------------------------------------------------------------------------------------------------------
// GLONASS

TEST(NavWordsGlonass, FrameTimeCountsFromUtcMidnight)
{
    struct {
        int h, m, half;
        double tk;
    } const cases[] = {
        {0, 0, 0, -10800}, {2, 59, 1, -30}, {3, 0, 0, 0}, {14, 44, 1, 42270}, {23, 59, 1, 75570},
    };
    for (const auto& c : cases) {
        GloBuilder b;
        b.Put(1, 76, 72, c.h);
        b.Put(1, 71, 66, c.m);
        b.Put(1, 65, 65, c.half);
        Decoder d(53);
        b.Load(*d.comm);
        d.comm->DeGloEph(&d.eph);
        EXPECT_EQ(d.eph.af2, c.tk) << c.h << ":" << c.m;
    }
}

TEST(NavWordsGlonass, SignMagnitudeFieldsAndUnits)
{
    GloBuilder b;
    b.PutSignMag(1, 64, 41, -8388607); // x dot
    b.PutSignMag(1, 40, 36, -1);       // x dot dot
    b.PutSignMag(1, 35, 9, -67108863); // x
    b.Put(2, 80, 78, 5);               // B_n
    b.Put(2, 76, 70, 59);              // t_b 14:45
    b.PutSignMag(2, 64, 41, 1234567);
    b.PutSignMag(2, 40, 36, 15);
    b.PutSignMag(2, 35, 9, 1);
    b.Put(3, 79, 69, 0x400); // gamma: sign set, magnitude 0
    b.PutSignMag(3, 64, 41, -1);
    b.PutSignMag(3, 40, 36, 0);
    b.PutSignMag(3, 35, 9, -2);
    b.PutSignMag(4, 80, 59, -123456); // tau_n
    b.PutSignMag(4, 58, 54, -15);     // delta tau_n, not used
    b.Put(4, 53, 49, 31);             // E_n
    b.Put(4, 26, 16, 995);            // N_T
    b.Put(5, 36, 32, 7);              // N4: the interval 2020-2023
    Decoder d(53);
    b.Load(*d.comm);
    d.comm->DeGloEph(&d.eph);
    EXPECT_EQ(d.eph.af0, -8388607 * P2(-20) * 1000);
    EXPECT_EQ(d.eph.M0, -1 * P2(-30) * 1000);
    EXPECT_EQ(d.eph.af1, -67108863 * P2(-11) * 1000);
    EXPECT_EQ(d.eph.health, 5);
    EXPECT_EQ(d.eph.e, 1234567 * P2(-20) * 1000);
    EXPECT_EQ(d.eph.sqrtA, 15 * P2(-30) * 1000);
    EXPECT_EQ(d.eph.deltaN, 1 * P2(-11) * 1000);
    EXPECT_EQ(d.eph.weekD, 0.0);
    EXPECT_EQ(d.eph.i0, -1 * P2(-20) * 1000);
    EXPECT_EQ(d.eph.IDOT, 0.0);
    EXPECT_EQ(d.eph.OMEGAdot, -2 * P2(-11) * 1000);
    EXPECT_EQ(d.eph.tocSow, -123456 * P2(-30));
    EXPECT_EQ(d.eph.omega, 31);
    // N_T 995 is day 264 of the third year (2022) of the 2020 interval; 14:45 Moscow time is 11:45 UTC.
    ExpectCalendar(d.eph.toc, 2022, 9, 21, 11, 45);
    EXPECT_EQ(TimeSystemOf(d.eph.toc), TimeSysGps);
}

TEST(NavWordsGlonass, DayNumberToUtcDate)
{
    struct {
        int n4, nt, tb;
        int y, mo, d, h, mi;
    } const cases[] = {
        {7, 1, 48, 2020, 1, 1, 9, 0},
        {7, 367, 48, 2021, 1, 1, 9, 0},
        {7, 1, 0, 2019, 12, 31, 21, 0},
        {7, 60, 95, 2020, 2, 29, 20, 45},
        {7, 1461, 48, 2023, 12, 31, 9, 0},
        {7, 1097, 48, 2023, 1, 1, 9, 0},
        // N_T outside 1-1461 is not valid; the day runs on into the neighbouring years without harm.
        {7, 0, 48, 2019, 12, 31, 9, 0},
        {7, 2047, 48, 2024, 8, 8, 9, 0},
    };
    for (const auto& c : cases) {
        Decoder d(38);
        d.comm->GloDayToYmd(&d.eph, c.n4, c.nt, c.tb);
        ExpectCalendar(d.eph.toc, c.y, c.mo, c.d, c.h, c.mi);
        GnssTime check = d.eph.toc;
        d.comm->ymdsWSBySys(&check);
        EXPECT_EQ(check.week, d.eph.toc.week) << c.nt;
        EXPECT_EQ(check.secondsOfWeek, d.eph.toc.secondsOfWeek) << c.nt;
    }
    // 2020-01-01 09:00 is Wednesday of GPS week 2086.
    Decoder d(38);
    d.comm->GloDayToYmd(&d.eph, 7, 1, 48);
    EXPECT_EQ(d.eph.toc.week, 2086);
    EXPECT_EQ(d.eph.toc.secondsOfWeek, 3 * 86400.0 + 9 * 3600.0);
}

// ---------------------------------------------------------------------------------------------------------
// Galileo

TEST(NavWordsGalileo, WeekFromReference)
{
    struct {
        int gst;
        int32_t reference;
        int32_t week;
    } const cases[] = {
        {1100, 2124, 2124}, {1100, 2125, 6220}, {1256, 0, 2280}, {4095, 2280, 5119}, {0, 9000, 9216}};
    for (const auto& c : cases) {
        GalBuilder b;
        b.Put(5, 73, 12, c.gst);
        Decoder d(1025);
        b.Load(*d.comm);
        d.comm->DeGalEph(&d.eph, c.reference);
        EXPECT_EQ(d.eph.toc.week, c.week) << c.gst << " " << c.reference;
        EXPECT_EQ(d.eph.weekD, c.week);
    }
}

TEST(NavWordsGalileo, WordTypesOneToFive)
{
    GalBuilder b;
    b.Put(1, 6, 10, 777);          // IODnav
    b.Put(1, 16, 14, 3540);        // t_oe 212400 s
    b.Put(1, 30, 32, -1987654321); // M0
    b.Put(1, 62, 32, 0x0123ABCD);  // e
    b.Put(1, 94, 32, 0xAA0A6BCD);  // sqrt A, low 14 bits on the odd page
    b.Put(2, 16, 32, 1876543210);  // OMEGA0
    b.Put(2, 48, 32, -1234567890); // i0
    b.Put(2, 80, 32, -2012345678); // omega
    b.Put(2, 112, 14, -5555);      // IDOT, wholly on the odd page
    b.Put(3, 16, 24, -7654321);    // OMEGA dot
    b.Put(3, 40, 16, -20001);      // delta n
    b.Put(3, 56, 16, -30001);      // Cuc
    b.Put(3, 72, 16, 30003);       // Cus
    b.Put(3, 88, 16, -777);        // Crc
    b.Put(3, 104, 16, 32767);      // Crs
    b.Put(3, 120, 8, 107);         // SISA
    b.Put(4, 22, 16, -99);         // Cic
    b.Put(4, 38, 16, 99);          // Cis
    b.Put(4, 54, 14, 3540);        // t_oc
    b.Put(4, 68, 31, -987654321);  // af0
    b.Put(4, 99, 21, -654321);     // af1
    b.Put(4, 120, 6, -31);         // af2
    b.Put(5, 47, 10, -300);        // BGD E1/E5a
    b.Put(5, 57, 10, 299);         // BGD E1/E5b
    b.Put(5, 67, 2, 3);            // E5b signal health
    b.Put(5, 69, 2, 2);            // E1-B signal health
    b.Put(5, 71, 1, 1);            // E5b data validity
    b.Put(5, 72, 1, 0);            // E1-B data validity
    b.Put(5, 73, 12, 1256);        // GST week
    b.Put(5, 85, 20, 215081);      // time of week
    Decoder d(1029);
    b.Load(*d.comm);
    d.comm->DeGalEph(&d.eph, 2280);
    EXPECT_EQ(d.eph.IODE, 777);
    EXPECT_EQ(d.eph.toe, 212400.0);
    EXPECT_EQ(d.eph.M0, -1987654321 * kPi * P2(-31));
    EXPECT_EQ(d.eph.e, 0x0123ABCD * P2(-33));
    EXPECT_EQ(d.eph.sqrtA, 0xAA0A6BCD * P2(-19));
    EXPECT_EQ(d.eph.OMEGA0, 1876543210 * kPi * P2(-31));
    EXPECT_EQ(d.eph.i0, -1234567890 * kPi * P2(-31));
    EXPECT_EQ(d.eph.omega, -2012345678 * kPi * P2(-31));
    EXPECT_EQ(d.eph.IDOT, -5555 * kPi * P2(-43));
    EXPECT_EQ(d.eph.OMEGAdot, -7654321 * kPi * P2(-43));
    EXPECT_EQ(d.eph.deltaN, -20001 * kPi * P2(-43));
    EXPECT_EQ(d.eph.Cuc, -30001 * P2(-29));
    EXPECT_EQ(d.eph.Cus, 30003 * P2(-29));
    EXPECT_EQ(d.eph.Crc, -777 * P2(-5));
    EXPECT_EQ(d.eph.Crs, 32767 * P2(-5));
    EXPECT_DOUBLE_EQ(d.eph.accuracy, 3.12); // SISA index 107, in metres
    EXPECT_EQ(d.eph.Cic, -99 * P2(-29));
    EXPECT_EQ(d.eph.Cis, 99 * P2(-29));
    EXPECT_EQ(d.eph.tocSow, 212400.0);
    EXPECT_EQ(d.eph.af0, -987654321 * P2(-34));
    EXPECT_EQ(d.eph.af1, -654321 * P2(-46));
    EXPECT_EQ(d.eph.af2, -31 * P2(-59));
    EXPECT_EQ(d.eph.TGD, -300 * P2(-32));
    EXPECT_EQ(d.eph.TGD2, 299 * P2(-32));
    EXPECT_EQ(d.eph.health, (2 << 1) | (1 << 6) | (3 << 7)); // E1-B in bits 0-2, E5b in bits 6-8
    EXPECT_EQ(d.eph.ttm, 215081.0);
    EXPECT_EQ(d.eph.toc.week, 2280);
    ExpectCalendar(d.eph.toc, 2023, 9, 19, 11, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Dating across a week's end

// The week field goes with the words' own time of transmission (LNAV hand-over word of subframe 1, BDS
// SOW, Galileo word type 5); toe and toc each take the week that puts them within half a week of it. The
// transmission time (GPS: the hand-over word's, the next subframe's start; Galileo: word type 5's; BDS: toc
// stands for it) is counted from toe's week. Week 2300 began on Sunday 2024-02-04.
TEST(NavWordsDating, ToeAndTocAcrossTheWeekEnd)
{
    enum Sys { Gps, Bds, Gal };
    struct Case {
        const char* what;
        Sys sys;
        double sent; // s of week in the system's time; GPS: < 0 for no hand-over word
        double toe, toc;
        int32_t toeWeek, tocWeek;
        int tocDay; // of February 2024, the calendar following toc's week
        double ttm;
    } const cases[] = {
        {"GPS toe/toc 0 sent before midnight", Gps, 597600, 0, 0, 2301, 2301, 11, -7194},
        {"GPS subframe 1 in the last 6 s of the week (TOW count 0)", Gps, 604794, 0, 0, 2301, 2301, 11, 0},
        {"GPS toc before midnight, toe after it", Gps, 604000, 0, 604784, 2301, 2300, 10, -798}, // count 100667
        {"GPS toe late in the week before, sent just after midnight", Gps, 0, 604784, 604784, 2299, 2299, 3,
         604806},
        {"GPS mid-week", Gps, 300000, 302400, 302400, 2300, 2300, 7, 300006},
        {"GPS without a hand-over word keeps the week field", Gps, -1, 0, 0, 2300, 2300, 4, 0},
        {"BDS toe/toc 0 sent before midnight", Bds, 604000, 0, 0, 2301, 2301, 11, 0},
        {"BDS toe late in the week before", Bds, 100, 604000, 604000, 2299, 2299, 3, 604000},
        {"Galileo toe/toc 0 sent before midnight", Gal, 604200, 0, 0, 2301, 2301, 11, -600},
        {"Galileo toe late in the week before", Gal, 60, 604200, 604200, 2299, 2299, 3, 604860},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoder d;
        switch (c.sys) {
        case Gps: {
            GpsBuilder b;
            b.bits.Put(GpsBuilder::At(1, 3, 1), 10, 2300 % 1024);
            b.bits.Put(GpsBuilder::At(1, 8, 9), 16, static_cast<int64_t>(c.toc / 16));
            b.bits.Put(GpsBuilder::At(2, 10, 1), 16, static_cast<int64_t>(c.toe / 16));
            b.Load(*d.comm);
            d.eph.sat = 5;
            // The TOW count is the start of the next subframe in 6 s units.
            const auto count = static_cast<int32_t>(c.sent + 6) / 6 % 100800;
            d.comm->DeGpsEph(&d.eph, 2300, c.sent < 0 ? -1 : count << 7);
            break;
        }
        case Bds: {
            BdsBuilder b;
            b.pages[0].Put({{BdsBuilder::At(1, 19), 8}, {BdsBuilder::At(2, 1), 12}},
                           static_cast<int64_t>(c.sent));
            b.pages[0].Put(BdsBuilder::At(3, 1), 13, 2300 - 1356);
            b.pages[0].Put({{BdsBuilder::At(3, 14), 9}, {BdsBuilder::At(4, 1), 8}},
                           static_cast<int64_t>(c.toc / 8));
            const auto toe = static_cast<int64_t>(c.toe / 8);
            b.pages[1].Put(BdsBuilder::At(10, 21), 2, toe >> 15);
            b.pages[2].Put({{BdsBuilder::At(2, 13), 10}, {BdsBuilder::At(3, 1), 5}}, toe & 0x7FFF);
            b.Load(*d.comm);
            d.eph.sat = 262; // C06, D1
            EXPECT_EQ(d.comm->DeBdsEph(&d.eph, 2300), 1);
            break;
        }
        case Gal: {
            GalBuilder b;
            b.Put(1, 16, 14, static_cast<int64_t>(c.toe / 60));
            b.Put(4, 54, 14, static_cast<int64_t>(c.toc / 60));
            b.Put(5, 73, 12, 2300 - 1024);
            b.Put(5, 85, 20, static_cast<int64_t>(c.sent));
            b.Load(*d.comm);
            d.eph.sat = 1025;
            d.comm->DeGalEph(&d.eph, 2300);
            break;
        }
        }
        EXPECT_EQ(d.eph.toe, c.toe);
        EXPECT_EQ(d.eph.weekD, c.toeWeek);
        EXPECT_EQ(d.eph.toc.week, c.tocWeek);
        EXPECT_EQ(d.eph.toc.secondsOfWeek, c.toc);
        EXPECT_EQ(d.eph.toc.month, 2);
        EXPECT_EQ(d.eph.toc.day, c.tocDay);
        EXPECT_EQ(d.eph.ttm, c.ttm);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Real data: RXM-SFRBX words of a ZED-F9P recording against a RINEX navigation file of another decoder.

namespace {
const std::string kUbxPath = KVL_DATA_DIR "/ubx/20230919-114418.ubx";
const std::string kNavPath = KVL_DATA_DIR "/ubx/20230919-114418.ref.nav";
const std::string kObsPath = KVL_DATA_DIR "/ubx/20230919-114418.ref.obs";

struct UbxFrame {
    uint8_t cls = 0;
    uint8_t id = 0;
    std::vector<uint8_t> payload;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Frames with a good checksum; anything else (NMEA among them) is skipped byte by byte.
std::vector<UbxFrame> ParseUbx(const std::vector<uint8_t>& d)
{
    std::vector<UbxFrame> frames;
    size_t i = 0;
    while (i + 8 <= d.size()) {
        if (d[i] != 0xB5 || d[i + 1] != 0x62) {
            ++i;
            continue;
        }
        const size_t len = d[i + 4] | static_cast<size_t>(d[i + 5]) << 8;
        if (i + 8 + len > d.size())
            break;
        uint8_t a = 0, b = 0;
        for (size_t k = i + 2; k < i + 6 + len; ++k) {
            a = static_cast<uint8_t>(a + d[k]);
            b = static_cast<uint8_t>(b + a);
        }
        if (a != d[i + 6 + len] || b != d[i + 7 + len]) {
            ++i;
            continue;
        }
        frames.push_back(
            {d[i + 2], d[i + 3], std::vector<uint8_t>(d.begin() + i + 6, d.begin() + i + 6 + len)});
        i += 8 + len;
    }
    return frames;
}

uint32_t U32(const std::vector<uint8_t>& p, size_t o)
{
    return p[o] | static_cast<uint32_t>(p[o + 1]) << 8 | static_cast<uint32_t>(p[o + 2]) << 16 |
           static_cast<uint32_t>(p[o + 3]) << 24;
}

double F64(const std::vector<uint8_t>& p, size_t o)
{
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = v << 8 | p[o + static_cast<size_t>(k)];
    double r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

struct RefValue {
    double v = 0;
    double ulp = 0; // one unit in the last printed digit
};

struct RefRecord {
    char sys = 0;
    int prn = 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    std::vector<RefValue> values;
};

RefValue ParseRinexNumber(std::string t)
{
    RefValue r;
    std::replace(t.begin(), t.end(), 'D', 'E');
    r.v = std::strtod(t.c_str(), nullptr);
    const size_t dot = t.find('.');
    const size_t ex = t.find('E');
    if (dot != std::string::npos && ex != std::string::npos && ex > dot)
        r.ulp = std::pow(10.0, std::atoi(t.c_str() + ex + 1) - static_cast<int>(ex - dot - 1));
    return r;
}

// Records of a RINEX 3 navigation file: the epoch line with three values, then four values per line.
std::vector<RefRecord> ParseRinexNav(const std::string& path)
{
    std::ifstream in(path);
    std::vector<RefRecord> records;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = line.find("END OF HEADER") == std::string::npos;
            continue;
        }
        // Fields of 19 characters; a blank one inside the line keeps its place as 0.
        auto take = [&line](size_t col, RefRecord& r) {
            for (; col < line.size(); col += 19) {
                const std::string field = line.substr(col, 19);
                r.values.push_back(
                    field.find_first_not_of(' ') == std::string::npos ? RefValue{} : ParseRinexNumber(field));
            }
        };
        if (!line.empty() && line[0] != ' ') {
            RefRecord r;
            r.sys = line[0];
            r.prn = std::atoi(line.substr(1, 2).c_str());
            std::sscanf(line.c_str() + 3, "%d %d %d %d %d %lf", &r.y, &r.mo, &r.d, &r.h, &r.mi, &r.s);
            take(23, r);
            records.push_back(r);
        } else if (!records.empty()) {
            take(4, records.back());
        }
    }
    return records;
}

struct Decoded {
    char sys;
    int prn;
    GnssEph eph;
};

struct RealData {
    bool ok = false;
    std::string error;
    int32_t week = 0;
    std::vector<Decoded> eph; // first decoded set of each satellite and data set
    std::vector<RefRecord> ref;
    std::vector<UbxFrame> frames;
};

// Assembles complete sets from the SFRBX words as a receiver decoder would and decodes each data set once.
const RealData& LoadRealData()
{
    static RealData data = [] {
        RealData r;
        std::vector<uint8_t> bytes;
        if (!ReadFile(kUbxPath, bytes)) {
            r.error = "missing " + kUbxPath;
            return r;
        }
        if (!std::ifstream(kNavPath)) {
            r.error = "missing " + kNavPath;
            return r;
        }
        r.frames = ParseUbx(bytes);
        r.ref = ParseRinexNav(kNavPath);
        for (const UbxFrame& f : r.frames)
            if (f.cls == 0x02 && f.id == 0x15 && f.payload.size() >= 16) {
                r.week = f.payload[8] | f.payload[9] << 8;
                break;
            }

        CDeGnssComm comm;
        std::map<std::tuple<int, int, int>, std::array<std::vector<uint32_t>, 6>> store; // by gnss, sv, sigId
        std::map<std::tuple<int, int, int>, std::vector<std::vector<uint32_t>>> sequence;
        std::set<std::tuple<char, int, double, double>> seen;
        auto emit = [&](char sys, int prn, const GnssEph& eph, double key) {
            if (seen.insert({sys, prn, key, eph.toc.secondsOfWeek + 604800.0 * eph.toc.week}).second)
                r.eph.push_back({sys, prn, eph});
        };
        for (const UbxFrame& f : r.frames) {
            if (f.cls != 0x02 || f.id != 0x13 || f.payload.size() < 8)
                continue;
            const int gnss = f.payload[0], sv = f.payload[1], sigId = f.payload[2], n = f.payload[4];
            if (f.payload.size() < 8 + 4 * static_cast<size_t>(n))
                continue;
            std::vector<uint32_t> w(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k)
                w[static_cast<size_t>(k)] = U32(f.payload, 8 + 4 * static_cast<size_t>(k));
            const auto key = std::make_tuple(gnss, sv, sigId);
            GnssEph eph{};
            comm.ResetEph(eph);
            if ((gnss == 0 || gnss == 5) && sigId == 0 && n == 10 && (w[0] >> 22 & 0xFF) == 0x8B) {
                // LNAV: keep the last subframe of each id, decode when 1-3 share one data set.
                const int id = w[1] >> 8 & 7;
                if (id < 1 || id > 3)
                    continue;
                auto& sf = store[key];
                sf[static_cast<size_t>(id)] = w;
                if (sf[1].empty() || sf[2].empty() || sf[3].empty())
                    continue;
                const uint32_t iodc = sf[1][7] >> 22 & 0xFF, iode2 = sf[2][2] >> 22 & 0xFF;
                const uint32_t iode3 = sf[3][9] >> 22 & 0xFF;
                if (iodc != iode2 || iode2 != iode3)
                    continue;
                for (int s = 0; s < 3; ++s)
                    for (int k = 2; k < 10; ++k) {
                        const uint32_t data =
                            sf[static_cast<size_t>(s + 1)][static_cast<size_t>(k)] >> 6 & 0xFFFFFF;
                        comm.gpsNavWords[s * 8 + k - 2][0] = static_cast<uint8_t>(data >> 16);
                        comm.gpsNavWords[s * 8 + k - 2][1] = static_cast<uint8_t>(data >> 8);
                        comm.gpsNavWords[s * 8 + k - 2][2] = static_cast<uint8_t>(data);
                    }
                eph.sat = gnss == 0 ? sv : sv + 1280;
                comm.DeGpsEph(&eph, r.week, static_cast<int32_t>(sf[1][1] >> 6 & 0xFFFFFF));
                emit(gnss == 0 ? 'G' : 'J', sv, eph, eph.IODE);
            } else if (gnss == 3 && n == 10) {
                // D1 (no GEO in this recording): subframes 1, 2, 3 in a row, 6 s apart.
                const int id = w[0] >> 12 & 7;
                auto& seq = sequence[key];
                if (id == 1)
                    seq.clear();
                if (id != static_cast<int>(seq.size()) + 1) {
                    seq.clear();
                    continue;
                }
                seq.push_back(w);
                if (seq.size() < 3)
                    continue;
                for (int s = 0; s < 3; ++s)
                    for (int k = 0; k < 10; ++k)
                        StoreLe(comm.navPages[s], k, seq[static_cast<size_t>(s)][static_cast<size_t>(k)]);
                seq.clear();
                eph.sat = 256 + sv;
                comm.DeBdsEph(&eph, r.week);
                emit('C', sv, eph, eph.toe);
            } else if (gnss == 6 && n == 4) {
                // Strings 1 to 5 of one frame arrive in a row.
                const int str = w[0] >> 27 & 15;
                auto& seq = sequence[key];
                if (str == 1)
                    seq.clear();
                if (str != static_cast<int>(seq.size()) + 1) {
                    seq.clear();
                    continue;
                }
                seq.push_back(w);
                if (seq.size() < 5)
                    continue;
                for (int s = 0; s < 5; ++s)
                    for (int k = 0; k < 10; ++k)
                        StoreLe(comm.navPages[s], k,
                                k < 4 ? seq[static_cast<size_t>(s)][static_cast<size_t>(k)] : 0);
                seq.clear();
                eph.sat = 37 + sv;
                comm.DeGloEph(&eph);
                emit('R', sv, eph, 0);
            } else if (gnss == 2 && n == 8 && (w[0] >> 31) == 0 && (w[4] >> 31) == 1 &&
                       (w[0] >> 30 & 1) == 0) {
                // I/NAV word types 1-5 arrive spread over the subframe (1, 3, 5 ... 2, 4): keep the last of
                // each type per satellite, decode when 1-4 carry one IODnav.
                const int type = w[0] >> 24 & 63;
                if (type < 1 || type > 5)
                    continue;
                auto& wt = store[std::make_tuple(gnss, sv, 0)];
                wt[static_cast<size_t>(type)] = w;
                bool complete = true;
                for (int t = 1; t <= 5; ++t)
                    complete = complete && !wt[static_cast<size_t>(t)].empty();
                if (!complete)
                    continue;
                auto iod = [&wt](int t) { return wt[static_cast<size_t>(t)][0] >> 14 & 0x3FF; };
                if (iod(1) != iod(2) || iod(1) != iod(3) || iod(1) != iod(4))
                    continue;
                for (int t = 0; t < 5; ++t)
                    for (int k = 0; k < 10; ++k)
                        StoreLe(comm.navPages[t], k,
                                k < 8 ? wt[static_cast<size_t>(t + 1)][static_cast<size_t>(k)] : 0);
                eph.sat = 1024 + sv;
                comm.DeGalEph(&eph, r.week);
                emit('E', sv, eph, eph.IODE);
            }
        }
        r.ok = true;
        return r;
    }();
    return data;
}

struct FieldStats {
    int count = 0;
    double maxAbs = 0;
    double maxUlp = 0; // largest difference in units of the last printed digit
};

// RINEX prints 12 significant digits: equal within half a unit of the last digit, or a relative 1e-12.
void ExpectRinexEqual(double ours, const RefValue& ref, double scale, const std::string& what, FieldStats& st)
{
    const double expected = ref.v * scale;
    const double ulp = ref.ulp * std::fabs(scale);
    const double diff = std::fabs(ours - expected);
    EXPECT_LE(diff, std::max(0.5 * ulp, 1e-12 * std::fabs(expected)) + 1e-15 * std::fabs(expected))
        << what << ": ours " << ours << " reference " << expected;
    ++st.count;
    st.maxAbs = std::max(st.maxAbs, diff);
    if (ulp > 0)
        st.maxUlp = std::max(st.maxUlp, diff / ulp);
}

} // namespace

TEST(NavWordsRealData, GpsQzssBdsGlonassMatchReference)
{
    const RealData& data = LoadRealData();
    if (!data.ok)
        GTEST_FAIL() << data.error;
    ASSERT_EQ(data.week, 2280);

    std::map<char, int> matched, unmatchedRef, unmatchedOurs;
    std::map<char, FieldStats> stats;
    std::set<const Decoded*> used;
    for (const RefRecord& ref : data.ref) {
        if (ref.sys != 'G' && ref.sys != 'J' && ref.sys != 'C' && ref.sys != 'R')
            continue;
        const Decoded* hit = nullptr;
        for (const Decoded& d : data.eph) {
            const GnssTime& t = d.eph.toc;
            if (d.sys == ref.sys && d.prn == ref.prn && t.year == ref.y && t.month == ref.mo &&
                t.day == ref.d && t.hour == ref.h && t.minute == ref.mi &&
                std::fabs(t.second - ref.s) < 1e-6) {
                hit = &d;
                break;
            }
        }
        if (hit == nullptr) {
            ++unmatchedRef[ref.sys];
            ADD_FAILURE() << "no decoded ephemeris for " << ref.sys << ref.prn;
            continue;
        }
        used.insert(hit);
        ++matched[ref.sys];
        const GnssEph& e = hit->eph;
        const std::string id = std::string(1, ref.sys) + std::to_string(ref.prn) + " ";
        FieldStats& st = stats[ref.sys];
        const auto& v = ref.values;
        if (ref.sys == 'R') {
            ASSERT_GE(v.size(), 15u) << id;
            ExpectRinexEqual(-e.tocSow, v[0], 1, id + "-tau_n", st);
            ExpectRinexEqual(e.weekD, v[1], 1, id + "gamma_n", st);
            // The reference gives t_k as seconds of the UTC week, ours counts from UTC midnight.
            EXPECT_EQ(std::fmod(e.af2 + 86400.0, 86400.0), std::fmod(v[2].v, 86400.0)) << id << "t_k";
            const double* fields[] = {&e.af1,   &e.af0,  &e.M0,       nullptr, &e.deltaN, &e.e,
                                      &e.sqrtA, nullptr, &e.OMEGAdot, &e.i0,   &e.IDOT,   nullptr};
            for (int k = 0; k < 12; ++k)
                if (fields[k] != nullptr)
                    ExpectRinexEqual(*fields[k], v[static_cast<size_t>(3 + k)], 1000.0,
                                     id + "pos/vel/acc " + std::to_string(k), st);
            EXPECT_EQ(e.health, static_cast<int>(v[6].v)) << id << "health";
            EXPECT_EQ(e.omega, v[14].v) << id << "age";
            continue;
        }
        ASSERT_GE(v.size(), 29u) << id;
        const double* orbit[] = {&e.af0, &e.af1, &e.af2, &e.IODE,  &e.Crs,      &e.deltaN, &e.M0,
                                 &e.Cuc, &e.e,   &e.Cus, &e.sqrtA, &e.toe,      &e.Cic,    &e.OMEGA0,
                                 &e.Cis, &e.i0,  &e.Crc, &e.omega, &e.OMEGAdot, &e.IDOT};
        for (size_t k = 0; k < std::size(orbit); ++k)
            ExpectRinexEqual(*orbit[k], v[k], 1, id + "field " + std::to_string(k), st);
        ExpectRinexEqual(e.TGD, v[25], 1, id + "TGD", st);
        if (ref.sys == 'C') {
            EXPECT_EQ(e.weekD - 1356, v[21].v) << id << "BDS week";
            EXPECT_EQ(e.health, static_cast<int>(v[24].v)) << id << "SatH1";
            ExpectRinexEqual(e.TGD2, v[26], 1, id + "TGD2", st);
            EXPECT_EQ(e.IODC, v[28].v) << id << "AODC";
            EXPECT_EQ(e.accuracy, v[23].v) << id << "URA";
        } else {
            EXPECT_EQ(e.toc.week, v[21].v) << id << "week";
            EXPECT_EQ(e.health, v[24].v) << id << "health";
            EXPECT_EQ(e.IODC, v[26].v) << id << "IODC";
            EXPECT_EQ(e.reserved[kEphL2Codes], v[20].v) << id << "codes on L2";
            EXPECT_EQ(e.reserved[kEphL2PFlag], v[22].v) << id << "L2 P data flag";
            if (ref.sys == 'G')
                EXPECT_EQ(e.reserved[kEphFitInterval], v[28].v) << id << "fit interval";
        }
        // Not compared: ttm (ours is the reference time, the reference's the transmission time), the GPS
        // accuracy (left 0 here) and QZSS's fit interval flag (the reference writes 1 where the pages give
        // 0, two hours).
    }
    for (const Decoded& d : data.eph)
        if (d.sys != 'E' && used.count(&d) == 0)
            ++unmatchedOurs[d.sys];

    for (char s : std::string("GJCR")) {
        std::printf(
            "[ reference ] %c: matched %d, reference only %d, ours only %d; %d values, max |diff| %.3g, "
            "max %.3g of the last printed digit\n",
            s, matched[s], unmatchedRef[s], unmatchedOurs[s], stats[s].count, stats[s].maxAbs,
            stats[s].maxUlp);
    }
    EXPECT_EQ(matched['G'], 9);
    EXPECT_EQ(matched['J'], 4);
    EXPECT_EQ(matched['C'], 8);
    EXPECT_EQ(matched['R'], 9);
}

namespace {
constexpr double kC = 299792458.0;
constexpr double kOmegaEarth = 7.2921151467e-5;
constexpr double kMuGps = 3.986005e14;
constexpr double kMuGalileo = 3.986004418e14;

struct Xyz {
    double x = 0, y = 0, z = 0;
};

// Broadcast-orbit position (ECEF at time t) and clock offset with the relativistic term, t in seconds of
// the ephemeris week.
void SatPositionAndClock(const GnssEph& e, double t, double mu, Xyz& pos, double& clock)
{
    auto wrap = [](double dt) { return dt > 302400 ? dt - 604800 : dt < -302400 ? dt + 604800 : dt; };
    const double a = e.sqrtA * e.sqrtA;
    const double tk = wrap(t - e.toe);
    const double m = e.M0 + (std::sqrt(mu / (a * a * a)) + e.deltaN) * tk;
    double ea = m;
    for (int i = 0; i < 30; ++i)
        ea = m + e.e * std::sin(ea);
    const double phi = std::atan2(std::sqrt(1 - e.e * e.e) * std::sin(ea), std::cos(ea) - e.e) + e.omega;
    const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
    const double u = phi + e.Cus * s2 + e.Cuc * c2;
    const double r = a * (1 - e.e * std::cos(ea)) + e.Crs * s2 + e.Crc * c2;
    const double inc = e.i0 + e.IDOT * tk + e.Cis * s2 + e.Cic * c2;
    const double node = e.OMEGA0 + (e.OMEGAdot - kOmegaEarth) * tk - kOmegaEarth * e.toe;
    const double xp = r * std::cos(u), yp = r * std::sin(u);
    pos = {xp * std::cos(node) - yp * std::cos(inc) * std::sin(node),
           xp * std::sin(node) + yp * std::cos(inc) * std::cos(node), yp * std::sin(inc)};
    const double dt = wrap(t - e.tocSow);
    clock =
        e.af0 + e.af1 * dt + e.af2 * dt * dt - 2 * std::sqrt(mu) / (kC * kC) * e.e * e.sqrtA * std::sin(ea);
}

// Pseudorange minus geometric range plus satellite clock: the receiver clock plus the atmosphere.
double RangeResidual(const GnssEph& e, double mu, double groupDelay, double tRx, double pr, const Xyz& rcv)
{
    Xyz pos;
    double clock = 0;
    double tau = pr / kC;
    double rho = 0;
    for (int i = 0; i < 3; ++i) {
        SatPositionAndClock(e, tRx - tau - clock, mu, pos, clock);
        const double th = kOmegaEarth * tau; // the Earth turns while the signal travels
        const double x = pos.x * std::cos(th) + pos.y * std::sin(th);
        const double y = -pos.x * std::sin(th) + pos.y * std::cos(th);
        rho = std::sqrt((x - rcv.x) * (x - rcv.x) + (y - rcv.y) * (y - rcv.y) +
                        (pos.z - rcv.z) * (pos.z - rcv.z));
        tau = rho / kC;
    }
    return pr - rho + kC * (clock - groupDelay);
}
} // namespace

// The reference decoder wrote no Galileo record for this recording, so the Galileo ephemerides are checked
// against the recording's own pseudoranges instead: with the receiver clock taken from the GPS satellites,
// every Galileo satellite must be left with no more than the atmosphere and the inter-system bias. A field
// in the wrong place or with the wrong scale moves a satellite by kilometres.
TEST(NavWordsRealData, GalileoOrbitsAgreeWithPseudoranges)
{
    const RealData& data = LoadRealData();
    if (!data.ok)
        GTEST_FAIL() << data.error;
    std::ifstream obs(kObsPath);
    if (!obs)
        GTEST_FAIL() << "missing " << kObsPath;
    Xyz rcv;
    for (std::string line; std::getline(obs, line);)
        if (line.find("APPROX POSITION XYZ") != std::string::npos) {
            std::sscanf(line.c_str(), "%lf %lf %lf", &rcv.x, &rcv.y, &rcv.z);
            break;
        }
    ASSERT_GT(std::sqrt(rcv.x * rcv.x + rcv.y * rcv.y + rcv.z * rcv.z), 6.3e6);

    const UbxFrame* last = nullptr; // the last RXM-RAWX epoch, when every set has been decoded
    for (const UbxFrame& f : data.frames)
        if (f.cls == 0x02 && f.id == 0x15 && f.payload.size() >= 16)
            last = &f;
    ASSERT_NE(last, nullptr);
    const std::vector<uint8_t>& p = last->payload;
    const double tRx = F64(p, 0);
    auto find = [&data](char sys, int prn) -> const GnssEph* {
        for (const Decoded& d : data.eph)
            if (d.sys == sys && d.prn == prn)
                return &d.eph;
        return nullptr;
    };
    std::vector<double> gps;
    std::map<int, double> galileo;
    for (size_t k = 0; k < p[11] && 16 + 32 * (k + 1) <= p.size(); ++k) {
        const size_t o = 16 + 32 * k;
        const int gnss = p[o + 20], sv = p[o + 21], sigId = p[o + 22];
        const double pr = F64(p, o);
        if (sigId != 0 || (p[o + 30] & 1) == 0)
            continue;
        if (gnss == 0 || gnss == 5) {
            if (const GnssEph* e = find(gnss == 0 ? 'G' : 'J', sv))
                gps.push_back(RangeResidual(*e, kMuGps, e->TGD, tRx, pr, rcv));
        } else if (gnss == 2) {
            // E1 with the I/NAV clock, which refers to the E1/E5b combination.
            if (const GnssEph* e = find('E', sv))
                galileo[sv] = RangeResidual(*e, kMuGalileo, e->TGD2, tRx, pr, rcv);
        }
    }
    ASSERT_GE(gps.size(), 8u);
    std::sort(gps.begin(), gps.end());
    const double clock = gps[gps.size() / 2];
    for (double g : gps)
        std::printf("[ residual  ] GPS/QZSS %.1f m\n", g - clock);
    ASSERT_GE(galileo.size(), 5u) << "Galileo sets decoded with a pseudorange";
    for (const auto& [sv, res] : galileo) {
        std::printf("[ residual  ] E%02d %.1f m\n", sv, res - clock);
        EXPECT_LT(std::fabs(res - clock), 20.0) << "E" << sv;
    }
}

TEST(NavAccuracy, IndexesInMetres)
{
    struct Case {
        double (*convert)(int);
        int index;
        double metres;
    } cases[] = {
        {gnss::GpsUraMetres, 0, 2.0},     {gnss::GpsUraMetres, 1, 2.8},   {gnss::GpsUraMetres, 5, 11.3},
        {gnss::GpsUraMetres, 7, 32.0},    {gnss::GpsUraMetres, 14, 4096}, {gnss::GpsUraMetres, 15, 8192},
        {gnss::GalSisaMetres, 49, 0.49},  {gnss::GalSisaMetres, 50, 0.5}, {gnss::GalSisaMetres, 75, 1.0},
        {gnss::GalSisaMetres, 107, 3.12}, {gnss::GalSisaMetres, 255, -1}, {gnss::BdsUraMetres, 0, 2.0},
        {gnss::BdsUraMetres, 5, 11.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.convert(c.index), c.metres, 1e-12) << c.index;
}
