// The Crescent plug-in driven as the core drives it, with "$BIN" frames built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "testsupport/PluginHost.h"

namespace {

// A "$BIN" block whose fields are put at their frame offsets; Frame() adds the sum and CR LF.
class Block {
public:
    // The data starts zero-filled, so fields a test does not Put read as 0.
    Block(uint16_t id, size_t dataLength) : id_(id), data_(dataLength, 0) {}
    // frameOffset counts from the frame start, 8-byte header included, so offset 8 is data byte 0;
    // the value is copied in host byte order and must lie inside the data.
    template <typename T> Block& Put(size_t frameOffset, T value)
    {
        std::memcpy(data_.data() + frameOffset - 8, &value, sizeof value);
        return *this;
    }
    // "$BIN", then id and data length as little-endian 16-bit values, the data, a wrapping 16-bit
    // sum of the data bytes only, and CR LF: 12 bytes more than the data.
    std::vector<uint8_t> Frame() const
    {
        std::vector<uint8_t> f = {'$', 'B', 'I', 'N', static_cast<uint8_t>(id_), static_cast<uint8_t>(id_ >> 8),
                                  static_cast<uint8_t>(data_.size()), static_cast<uint8_t>(data_.size() >> 8)};
        uint16_t sum = 0;
        for (uint8_t b : data_) {
            f.push_back(b);
            sum = static_cast<uint16_t>(sum + b);
        }
        f.insert(f.end(), {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), '\r', '\n'});
        return f;
    }

private:
    uint16_t id_;
    std::vector<uint8_t> data_;
};

class Crescent : public ::testing::Test {
protected:
    testsupport::PluginHost p{CRESCENT_PLUGIN};
    void SetUp() override { ASSERT_TRUE(p.Loaded()); }
    int Decode(const Block& b) { return p.Decode(b.Frame()); }
    // Reads one value of the epoch the last decode produced; the tests expect NaN for a value not
    // set.
    double Obs(int32_t sat, int32_t code, int32_t kind)
    {
        return testsupport::ObsOf(p.Epoch(), sat, code, kind);
    }
};

// Block 96: one GPS L1 record per entry, at the given time.
Block GpsL1(double seconds, std::initializer_list<uint8_t> prns)
{
    // 300 data bytes end at frame offset 308, exactly twelve 24-byte records from 20. Each record
    // gets level 60, lock byte 100 (10 s), slip count 2, Doppler word -9489181, the range and the
    // phase.
    Block b(96, 300);
    b.Put<int16_t>(10, 1481).Put(12, seconds);
    size_t i = 0;
    for (uint8_t prn : prns) {
        const size_t r = 20 + 24 * i++;
        b.Put(r, prn).Put<uint8_t>(r + 1, 60).Put<uint8_t>(r + 2, 100).Put<uint8_t>(r + 3, 2);
        b.Put<int32_t>(r + 4, -9489181).Put(r + 8, 20788290.364).Put(r + 16, 5886698.25);
    }
    return b;
}

// Block 76: GPS L1 (and L2 for the first twelve channels) from packed records.
Block GpsDual(double seconds, std::initializer_list<uint8_t> prns)
{
    // 460 data bytes reach frame offset 468, room for the fifteenth P-code entry at 464. The U32
    // at R + 4 carries the L1 status bit 0, sign bit 24, Doppler 1000 and phase high bits 5, and
    // it overwrites the byte put there just before.
    Block b(76, 460);
    b.Put<int16_t>(16, 1481).Put(8, seconds);
    size_t i = 0;
    for (uint8_t prn : prns) {
        const uint32_t status = prn | (81202u << 13); // code range high part 81202 x 256 m
        b.Put<uint32_t>(348 + 4 * i, status);
        const size_t R = 168 + 12 * i, Q = 24 + 12 * i;
        b.Put<uint8_t>(R, 200).Put<uint8_t>(R + 2, 55).Put<uint8_t>(R + 3, 7).Put<uint8_t>(R + 4, 1);
        b.Put<uint32_t>(R + 4, 1u | (1u << 24) | (1000u << 1) | (5u << 25)).Put<uint16_t>(R + 8, 128);
        b.Put<uint16_t>(R + 10, 512);
        b.Put<uint8_t>(Q, 100).Put<uint8_t>(Q + 2, 30).Put<uint8_t>(Q + 3, 9).Put<uint8_t>(Q + 4, 1);
        b.Put<uint16_t>(Q + 8, 64);
        ++i;
    }
    return b;
}

// Block 66: GLONASS L1 and L2 records of the given slots.
Block Glonass(double seconds, std::initializer_list<std::pair<uint8_t, bool>> slots)
{
    // The status words at 312 carry the slot and a range high part. With level set, word 1 of the
    // L1 record gets 300 and of the L2 record 200; otherwise both stay 0.
    Block b(66, 352);
    b.Put<int16_t>(16, 1481).Put(8, seconds);
    size_t i = 0;
    for (auto [slot, level] : slots) {
        b.Put<uint32_t>(312 + 4 * i, slot | (80000u << 13));
        if (level)
            b.Put<uint32_t>(24 + 12 * i, 300).Put<uint32_t>(168 + 12 * i, 200);
        ++i;
    }
    return b;
}
} // namespace

TEST_F(Crescent, CheckTakesTheSumOfTheDataAndTheLineEnd)
{
    auto withEnd = [](std::vector<uint8_t> f, uint8_t a, uint8_t b) {
        f[f.size() - 2] = a;
        f[f.size() - 1] = b;
        return f;
    };
    Block odd(1, 3);
    odd.Put<uint8_t>(8, 0xFF).Put<uint8_t>(9, 0xFF).Put<uint8_t>(10, 0x01);
    std::vector<uint8_t> wrapped = Block(1, 258).Frame();
    // 258 × 255 is 65790, kept as 254 in 16 bits; begin + 8 to end - 4 is exactly the data.
    std::fill(wrapped.begin() + 8, wrapped.end() - 4, uint8_t{0xFF}); // 258 x 255 wraps past 65536
    const uint16_t sum = static_cast<uint16_t>(258 * 255);
    wrapped[wrapped.size() - 4] = static_cast<uint8_t>(sum);
    wrapped[wrapped.size() - 3] = static_cast<uint8_t>(sum >> 8);
    std::vector<uint8_t> badSum = odd.Frame();
    badSum[badSum.size() - 4] ^= 1;
    // The last case has 11 bytes, one under the 12 of a frame with no data.
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        int expected;
    } kCases[] = {
        {"no data, sum 0", Block(1, 0).Frame(), 1},
        {"odd data length", odd.Frame(), 1},
        {"sum wraps", wrapped, 1},
        {"LF CR", withEnd(odd.Frame(), '\n', '\r'), 0},
        {"CR CR", withEnd(odd.Frame(), '\r', '\r'), 0},
        {"wrong sum", badSum, 0},
        {"shorter than a frame", {'$', 'B', 'I', 'N', 1, 0, 0, 0, 0, '\r', '\n'}, 0},
    };
    for (const auto& c : kCases) {
        // Preset to nonzero values so the checks show that Check clears the name and the code for
        // every case, valid or not.
        char name[8] = "x";
        int32_t code = 5;
        EXPECT_EQ(p.Check(c.frame, name, &code), c.expected) << c.what;
        EXPECT_EQ(name[0], 0);
        EXPECT_EQ(code, 0);
    }
}

TEST_F(Crescent, DescriptorAndUnhandledBlocks)
{
    EXPECT_STREQ(p.desc.name, "Hemisphere");
    EXPECT_EQ(p.desc.typeId, 2);
    EXPECT_EQ(std::string(p.desc.sync[0], 4), "$BIN");
    EXPECT_EQ(p.desc.syncLen[1], 0);
    EXPECT_EQ(p.desc.headerLen[0], 8);
    EXPECT_EQ(p.desc.lenAdd[0], 12);
    EXPECT_EQ(p.desc.keepBytes, 3);
    EXPECT_EQ(std::strncmp(p.desc.version, "03.03.181113.", 13), 0);
    // The bytes 0x2C, 0x01 are the length 300 little-endian, which GetLen returns.
    const uint8_t header[8] = {'$', 'B', 'I', 'N', 96, 0, 0x2C, 0x01};
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, header), 300);

    // Ids without a decoder are still taken (return 1) but report ResultNotHandled with the id as
    // messageCode; 0xFFFF reads as -1 through int16_t.
    for (uint16_t id : {0, 75, 93, 102, 0xFFFF}) {
        EXPECT_EQ(Decode(Block(id, 40)), 1) << id;
        EXPECT_EQ(p.status.resultCode, ResultNotHandled) << id;
        EXPECT_EQ(p.status.messageCode, static_cast<int16_t>(id));
    }
    // A block shorter than its layout is left undecoded.
    EXPECT_EQ(Decode(Block(96, 100)), 1);
    EXPECT_EQ(p.status.resultCode, ResultNotHandled);

    // 77 is a marker: a call with no frame returns 0 and must leave the status as it was.
    p.status.resultCode = 77;
    EXPECT_EQ(p.desc.DecoderData(nullptr, 0, 0, nullptr, nullptr, nullptr, &p.block, nullptr, p.desc.instance), 0);
    EXPECT_EQ(p.status.resultCode, 77);
}

TEST_F(Crescent, FullRawBufferIsEmptiedAndTheFrameStillDecoded)
{
    // With count 40 of 64 only 24 bytes are left, too few for the 312-byte L1 frame, so the buffer
    // is emptied instead and the frame is still decoded.
    uint8_t raw[64];
    int32_t capacity = sizeof raw, count = 40;
    EXPECT_EQ(p.Decode(GpsL1(100, {5}).Frame(), &capacity, raw, &count), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    // The 26-byte DOP frame then fits and is copied whole; its entry 12 at offset 18 gives pdop
    // 2.0.
    const auto dop = Block(2, 14).Put<int16_t>(18, 12).Put<int16_t>(20, 16).Frame();
    EXPECT_EQ(p.Decode(dop, &capacity, raw, &count), 1);
    EXPECT_EQ(count, static_cast<int32_t>(dop.size()));
    EXPECT_EQ(std::memcmp(raw, dop.data(), dop.size()), 0);
    EXPECT_FLOAT_EQ(p.Nav().pdop, 2.0f);
    EXPECT_FLOAT_EQ(p.Nav().gdop, -1.0f);
}

// Block 94: the GPS ionosphere set of the navigation record, which hosts carry to the navigation header.
TEST_F(Crescent, IonosphereBlockFillsTheGpsSet)
{
    // Eight doubles from offset 8: four from 1e-8 to 4e-8, then four from 5e5 to 8e5, so entry 7
    // is 8e5.
    Block iono(94, 72);
    for (int i = 0; i < 8; ++i)
        iono.Put<double>(8 + 8 * static_cast<size_t>(i), (i + 1) * (i < 4 ? 1e-8 : 1e5));
    EXPECT_EQ(Decode(iono), 1);
    EXPECT_EQ(p.status.resultCode, ResultOther);
    EXPECT_TRUE(p.Nav().flags & gnss::NavIonoUtc);
    EXPECT_EQ(p.Nav().iono.source, 1 << gnss::IonoGps);
    EXPECT_DOUBLE_EQ(p.Nav().iono.set[gnss::IonoGps][0], 1e-8);
    EXPECT_DOUBLE_EQ(p.Nav().iono.set[gnss::IonoGps][7], 8e5);
}

TEST_F(Crescent, PositionBlockGivesEcefAndStatus)
{
    // Modes 0 to 5 give 0, 10, 11, 20, 21 and 50; modes 6, 7 and -1 give 0. Every frame has the
    // same position, so the checks after the loop see the last one.
    const struct {
        int16_t mode;
        int32_t status;
    } kCases[] = {{0, 0}, {1, 10}, {2, 11}, {3, 20}, {4, 21}, {5, 50}, {6, 0}, {7, 0}, {-1, 0}};
    for (const auto& c : kCases) {
        Block b(1, 52);
        b.Put<uint8_t>(8, 3).Put<uint8_t>(9, 9).Put<uint16_t>(10, 1481).Put(12, 108094.0);
        b.Put(20, 35.0).Put(28, 139.5).Put(36, 50.0f).Put(40, 1.5f).Put<int16_t>(56, c.mode);
        ASSERT_EQ(Decode(b), 1);
        EXPECT_EQ(p.status.resultCode, ResultOther);
        EXPECT_EQ(p.Nav().flags, gnss::NavPosition);
        EXPECT_EQ(p.Nav().pos.status, c.status) << c.mode;
    }
    EXPECT_NEAR(p.Nav().pos.x, -3977278.9163, 1e-3);
    EXPECT_NEAR(p.Nav().pos.y, 3396917.1031, 1e-3);
    EXPECT_NEAR(p.Nav().pos.z, 3637895.5882, 1e-3);
    EXPECT_EQ(p.Nav().pos.numSv, 9);
    EXPECT_EQ(p.Nav().time.week, 1481);
    EXPECT_DOUBLE_EQ(p.Nav().pos.velN, 1.5);
}

TEST_F(Crescent, GpsL1BlockValuesAndSbasNumbers)
{
    // The second record has no signal level: no C/N0 (rather than minus infinity), its other values kept.
    ASSERT_EQ(Decode(GpsL1(108094.0, {12, 133}).Put<uint8_t>(20 + 24 + 1, 0)), 1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    EXPECT_EQ(p.Epoch().time.week, 1481);
    // SBAS PRN 133 gets its SBAS satellite number (S33).
    ASSERT_EQ(p.Epoch().sats.count(1806), 1u);
    EXPECT_TRUE(std::isnan(Obs(1806, 0, gnss::KindCnr)));
    EXPECT_DOUBLE_EQ(Obs(1806, 0, gnss::KindRange), 20788290.364);
    EXPECT_NEAR(Obs(12, 0, gnss::KindDoppler), 760.8948, 1e-4);
    // 60 × 0.8192 × 1000 = 49152 before the logarithm.
    EXPECT_NEAR(Obs(12, 0, gnss::KindCnr), 10 * std::log10(60 * 819.2), 1e-9);
    EXPECT_DOUBLE_EQ(Obs(12, 0, gnss::KindRange), 20788290.364);
    EXPECT_NEAR(Obs(12, 0, gnss::KindPhase), 5886698.25 / 0.190293672798365 + 145722285.0, 1e-6);
    EXPECT_FLOAT_EQ(Obs(12, 0, gnss::KindLockTime), 10.0f);
    EXPECT_EQ(Obs(12, 0, gnss::KindSlipCount), 2);
    // The signal-key bookkeeping ran.
    EXPECT_EQ(p.Epoch().signalKeys.count(1000), 1u);
}

TEST_F(Crescent, GpsOnlyBlocksReleaseEveryEpoch)
{
    ASSERT_EQ(Decode(GpsDual(100, {3, 133})), 1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    // The first epoch after a reset is handed out without the bookkeeping of the tail.
    EXPECT_TRUE(p.Epoch().signalKeys.empty());
    EXPECT_EQ(p.Epoch().sats.count(1806), 1u);
    ASSERT_EQ(Decode(GpsDual(101, {3})), 1);
    EXPECT_FALSE(p.Epoch().signalKeys.empty());

    // 81202 × 256 = 20787712 m; the low parts 128 and 64 add 0.5 m on L1 and 0.25 m on L2.
    const double h = 81202 * 256.0;
    EXPECT_DOUBLE_EQ(Obs(3, 0, gnss::KindRange), h + 0.5);
    EXPECT_NEAR(Obs(3, 0, gnss::KindDoppler), 1000 / 512.0, 1e-12);
    // Whole 8192-cycle blocks from the range, plus high bits 5 × 64 and fraction 512 / 1024.
    EXPECT_DOUBLE_EQ(Obs(3, 0, gnss::KindPhase),
                     std::floor((h + 0.5) / 0.190293672798365 / 8192) * 8192 + 5 * 64 + 0.5);
    EXPECT_FLOAT_EQ(Obs(3, 0, gnss::KindLockTime), 5.5f);
    EXPECT_NEAR(Obs(3, 11, gnss::KindCnr), 10 * std::log10(100 * 116.4), 1e-9);
    EXPECT_DOUBLE_EQ(Obs(3, 11, gnss::KindRange), h + 0.25);
    EXPECT_EQ(Obs(3, 11, gnss::KindSlipCount), 9); // the L2 record's own counter
    // No L1 P entry: no signal 1.
    EXPECT_TRUE(std::isnan(Obs(3, 1, gnss::KindRange)));
}

TEST_F(Crescent, GpsWaitsForTheGlonassEpochOfItsTime)
{
    // Index 4 is slot 5, which becomes satellite 42 (slot + 37).
    p.settings.options.gloFreqNo[4] = -3;
    ASSERT_EQ(Decode(Glonass(200, {{5, true}, {6, false}, {40, true}})), 1); // first GLONASS block: alone
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    // Slot 6 has no signal level on either band, slot 40 no satellite number.
    ASSERT_EQ(p.Epoch().sats.size(), 1u);
    EXPECT_EQ(p.Epoch().sats.at(42).freqNo, -3);
    // 300 × 102.4 = 30720 on L1 and 200 × 116.4 = 23280 on L2.
    EXPECT_NEAR(Obs(42, 0, gnss::KindCnr), 10 * std::log10(300 * 102.4), 1e-9);
    EXPECT_NEAR(Obs(42, 10, gnss::KindCnr), 10 * std::log10(200 * 116.4), 1e-9);

    // Once both systems have appeared, GLONASS at 201 waits with no output, GPS at 202 also
    // returns 0, and GLONASS at 202 releases one epoch holding GPS satellite 3 and GLONASS 42.
    ASSERT_EQ(Decode(GpsDual(200, {3})), 1); // GPS alone for the first time
    ASSERT_EQ(Decode(Glonass(201, {{5, true}})), 0);
    EXPECT_EQ(p.status.resultCode, ResultNothing);
    EXPECT_EQ(Decode(GpsDual(202, {3})), 0); // another second than the saved GLONASS epoch
    ASSERT_EQ(Decode(Glonass(202, {{5, true}})), 1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    EXPECT_EQ(p.Epoch().sats.size(), 2u);
    EXPECT_EQ(p.Epoch().sats.count(3), 1u);
}

TEST_F(Crescent, BdsBlocksJoinTheirSignalsUntilB3)
{
    auto bds = [](uint32_t t, double seconds) {
        Block b(36, 336);
        // Level 250 goes to word 1 of channel 0, and PRN 11 with a range high part goes to the
        // first status word, which gives satellite 267.
        b.Put<int16_t>(16, 1481).Put(8, seconds).Put<uint32_t>(20, t << 28).Put<uint32_t>(24, 250);
        b.Put<uint32_t>(264, 11u | (80000u << 13));
        return b;
    };
    // B1 and B2 are held (return 0), and only B3 returns the joined epoch. Every band gives 250 ×
    // 102.4, since BDS uses the first factor throughout.
    ASSERT_EQ(Decode(bds(0, 300)), 0);
    ASSERT_EQ(Decode(bds(1, 300)), 0);
    ASSERT_EQ(Decode(bds(2, 300)), 1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    ASSERT_EQ(p.Epoch().sats.size(), 1u);
    for (int code : {0, 10, 20})
        EXPECT_NEAR(Obs(267, code, gnss::KindCnr), 10 * std::log10(250 * 102.4), 1e-9) << code;
}

// Block 65: a GLONASS ephemeris, frequency byte 8 + 1, X position +100 km (2^-11 km units), with the given
// t_b (15-minute units of the Moscow day).
Block GlonassEph(uint8_t slot, uint32_t tb)
{
    // Bits are set most significant first, as the decoder reads them; 100 << 11 in the 27-bit
    // field at 50 becomes af1 = 100000 after the decoder's × 2^-11 × 1000.
    uint8_t strings[50] = {};
    auto set = [&](int pos, int n, uint32_t v) {
        for (int i = 0; i < n; ++i)
            if ((v >> (n - 1 - i)) & 1)
                strings[(pos + i) / 8] |= static_cast<uint8_t>(0x80 >> ((pos + i) % 8));
    };
    set(50, 27, 100u << 11);
    set(89, 7, tb);
    // 68 data bytes end at frame offset 76, the end of the fifth string's third word (16 + 48 + 8
    // + 4); frequency byte 9 gives OMEGA0 = 9 - 8 = 1.
    Block glo(65, 68);
    glo.Put<uint8_t>(8, slot).Put<uint8_t>(9, 9);
    // Ten bytes of each string in three words, most significant byte first.
    for (size_t s = 0; s < 5; ++s)
        for (size_t w = 0; w < 3; ++w) {
            uint32_t word = 0;
            for (size_t b = 0; b < 4; ++b)
                word = (word << 8) | (4 * w + b < 10 ? strings[10 * s + 4 * w + b] : 0);
            glo.Put<uint32_t>(16 + 12 * s + 4 * w, word);
        }
    return glo;
}

TEST_F(Crescent, EphemerisBlocks)
{
    Block bds(35, 112);
    // The times are in 8 s units, so 3600 gives 28800 for toc and toe, and week 700 becomes 2056
    // (+1356). The word at 116 gives IODE 3 (bits 0-4), IODC 9 (bits 9-13) and health 1 (bit 14).
    bds.Put<int16_t>(8, 6).Put<uint32_t>(20, 3600).Put<uint32_t>(36, 3600).Put<uint32_t>(40, 2700000000u);
    bds.Put<int32_t>(104, 700).Put<uint32_t>(116, 3u | (9u << 9) | (1u << 14));
    ASSERT_EQ(Decode(bds), 1);
    EXPECT_EQ(p.status.resultCode, ResultEph);
    EXPECT_EQ(p.eph.sat, 262);
    EXPECT_EQ(p.eph.toc.week, 2056);
    EXPECT_DOUBLE_EQ(p.eph.toe, 28800);
    EXPECT_DOUBLE_EQ(p.eph.IODE, 3);
    EXPECT_DOUBLE_EQ(p.eph.IODC, 9);
    EXPECT_EQ(p.eph.health, 1);

    // GLONASS: tb = 40 (10:00 Moscow time).
    ASSERT_EQ(Decode(GpsL1(2 * 86400 + 5000, {5})), 1); // the day comes from the last time
    ASSERT_EQ(Decode(GlonassEph(7, 40)), 1);
    EXPECT_EQ(p.status.resultCode, ResultEph);
    EXPECT_EQ(p.eph.sat, 44);
    EXPECT_DOUBLE_EQ(p.eph.OMEGA0, 1);
    EXPECT_DOUBLE_EQ(p.eph.af1, 100000.0);
    EXPECT_DOUBLE_EQ(p.eph.toc.secondsOfWeek, 2 * 86400 + 40 * 900 - 10800);
    EXPECT_EQ(p.eph.toe, 14); // leap seconds in 2008

    // Numbers outside a system's range would file the record under another system's satellite.
    const struct {
        uint16_t id;
        size_t offset;
        int16_t number;
    } kOutOfRange[] = {{35, 8, 0}, {35, 8, 65}, {35, 8, -200}, {65, 8, 0}, {65, 8, 25}, {65, 8, 255},
                       {95, 8, 0}, {95, 8, 33}, {95, 8, -1}};
    for (const auto& c : kOutOfRange) {
        Block b(c.id, 128);
        if (c.id == 35)
            b.Put(c.offset, c.number);
        else
            b.Put(c.offset, static_cast<uint8_t>(c.number));
        // The marker -7 shows that a rejected block returns before ResetEph touches the ephemeris.
        p.eph.sat = -7;
        EXPECT_EQ(Decode(b), 1);
        EXPECT_EQ(p.status.resultCode, ResultNotHandled) << c.id << " " << c.number;
        EXPECT_EQ(p.eph.sat, -7);
    }
}

// t_b is Moscow time (UTC + 3 h) of a day the block does not give: the day is the one nearest the last epoch;
// the epoch's UTC day is a day off when the two lie on either side of UTC or Moscow midnight.
TEST_F(Crescent, GlonassEphemerisOnTheMoscowDayNearestTheEpoch)
{
    constexpr double kDay = 86400, kLeap = 14; // GPS - UTC in 2008
    // In the first case the epoch is day 2, 02:40 Moscow, so t_b 11 (02:45) lies five minutes
    // ahead and is day 1, 23:45 UTC. In the last case the epoch is 03:10 Moscow, and 02:45 falls
    // on the Saturday of week 1480.
    const struct {
        double epochUtc; // seconds of week 1481
        uint32_t tb;
        int32_t week;
        double tocUtc;
    } kCases[] = {
        {kDay + 23 * 3600 + 40 * 60, 11, 1481, kDay + 23 * 3600 + 45 * 60},        // 02:45 Moscow, next day
        {2 * kDay + 5 * 60, 11, 1481, kDay + 23 * 3600 + 45 * 60},                 // just after UTC midnight
        {2 * kDay + 21 * 3600 + 10 * 60, 1, 1481, 2 * kDay + 21 * 3600 + 15 * 60}, // 00:15 Moscow
        {2 * kDay + 21 * 3600 + 10 * 60, 95, 1481, 2 * kDay + 20 * 3600 + 45 * 60}, // 23:45 Moscow, before
        {2 * kDay + 20 * 3600 + 55 * 60, 1, 1481, 2 * kDay + 21 * 3600 + 15 * 60}, // 00:15 Moscow, ahead
        {6 * kDay + 23 * 3600 + 40 * 60, 11, 1481, 6 * kDay + 23 * 3600 + 45 * 60}, // Saturday night
        {10 * 60, 11, 1480, 6 * kDay + 23 * 3600 + 45 * 60},                        // in the week before
    };
    for (const auto& c : kCases) {
        // The L1 block takes GPS time, UTC plus the 14 leap seconds.
        ASSERT_EQ(Decode(GpsL1(c.epochUtc + kLeap, {5})), 1);
        ASSERT_EQ(Decode(GlonassEph(7, c.tb)), 1);
        ASSERT_EQ(p.status.resultCode, ResultEph);
        EXPECT_EQ(p.eph.toc.week, c.week) << c.epochUtc << " " << c.tb;
        EXPECT_DOUBLE_EQ(p.eph.toc.secondsOfWeek, c.tocUtc) << c.epochUtc << " " << c.tb;
    }
}

TEST_F(Crescent, CombinedSolutionOfOneSecondAndReceiverRecords)
{
    // With this option the position, DOP, observation and status blocks of one second build one
    // solution; the observation block sets no flags, and only the status block completes it.
    p.settings.options.optionBits = OptCombinedSolution;
    const double t = 108094.0;
    Block pos(1, 52);
    pos.Put<uint16_t>(10, 1481).Put(12, t).Put(20, 35.0).Put(28, 139.5).Put<int16_t>(56, 5);
    Block status(99, 304);
    // PRN 12 is at byte 21, C/N0 45 at 22, elevation 60 at 28, and at 29 an azimuth byte of 100,
    // which the solution shows as 200.
    status.Put<uint16_t>(10, 1481).Put(12, t).Put<uint8_t>(21, 12).Put<uint8_t>(22, 45).Put<uint8_t>(28, 60);
    status.Put<uint8_t>(29, 100);
    const struct {
        Block block;
        uint32_t flags;
    } kSteps[] = {{pos, gnss::NavPosition},
                  {Block(2, 14).Put<int16_t>(18, 9).Put<int16_t>(20, 12), gnss::NavDop},
                  {GpsL1(t, {12}), 0},
                  {status, gnss::NavSatStatus | gnss::NavSolutionComplete}};
    for (const auto& s : kSteps) {
        ASSERT_EQ(Decode(s.block), 1);
        EXPECT_EQ(p.Nav().flags, s.flags);
    }
    const PosSolution& sol = p.Nav().sol;
    EXPECT_EQ(sol.status, 50);
    // DOP entry 9 at offset 18 gives pdop 1.5, as 12 gave 2.0 earlier.
    EXPECT_NEAR(sol.pdop, 1.5, 1e-6);
    ASSERT_EQ(sol.sats.count(12), 1u);
    EXPECT_DOUBLE_EQ(sol.sats.at(12).elevation, 60);
    EXPECT_DOUBLE_EQ(sol.sats.at(12).azimuth, 200);
    EXPECT_EQ(sol.sats.at(12).used, 2);
    EXPECT_EQ(p.Nav().satInfo.at(12).cnoInt, 45);

    // Receiver and antenna records, height first (100) and name first (101).
    Block heightFirst(100, 21), nameFirst(101, 21);
    // Block 100 has the height at 8 (1520 gives 1.52) and the name at 10; block 101 has the name
    // at 8 and the height at 24 (870 gives 0.87). The method byte is at 28 in both.
    heightFirst.Put<uint16_t>(8, 1520);
    for (int i = 0; i < 6; ++i) {
        heightFirst.Put<char>(10 + i, "ANT100"[i]);
        nameFirst.Put<char>(8 + i, "ANT101"[i]);
    }
    heightFirst.Put<uint8_t>(28, 3);
    nameFirst.Put<int16_t>(24, 870).Put<uint8_t>(28, 1);
    const struct {
        Block block;
        const char* name;
        double height;
        int32_t method;
    } kRecords[] = {{heightFirst, "ANT100", 1.52, 3}, {nameFirst, "ANT101", 0.87, 1}};
    for (const auto& c : kRecords) {
        ASSERT_EQ(Decode(c.block), 1);
        EXPECT_EQ(p.status.resultCode, ResultOther);
        EXPECT_EQ(p.Nav().flags, gnss::NavReceiverAntenna);
        EXPECT_STREQ(p.Nav().antenna.antennaName, c.name);
        EXPECT_DOUBLE_EQ(p.Nav().antenna.antennaHeight, c.height);
        EXPECT_EQ(p.Nav().antenna.heightMethod, c.method);
    }
}
