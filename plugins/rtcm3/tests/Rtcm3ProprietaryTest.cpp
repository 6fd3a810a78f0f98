// The proprietary messages 3001-3003, 4056, 4067 and the 4095 sub-types, from encoder-built frames of
// known physical values, each also cut short.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "DeGnss.h"
#include "Rtcm3Harness.h"
#include "RtcmEncoder.h"
#include "testsupport/PluginHost.h"

using rtcmtest::BitWriter;
using rtcmtest::Frame;
using rtcmtest::Plugin;

namespace {
// Wavelengths in metres of GPS L1 and L2 and BDS B1, each the speed of light over its frequency.
constexpr double kC = 299792458.0;
constexpr double kPi = 3.141592653589793;
constexpr double kL1 = kC / 1575.42e6, kL2 = kC / 1227.60e6, kB1 = kC / 1561.098e6;

// Each test builds its own plugin, so state such as the open epoch or the week of the last
// ephemeris starts fresh. Obs reads one value of the current epoch: kind 0 is the range, 1 the
// phase in cycles, 2 the Doppler and 3 the CNR, as the 3001 checks show.
class Proprietary : public ::testing::Test {
protected:
    Plugin p;
    void SetUp() override { ASSERT_TRUE(p.Loaded()); }
    // The plugin's instance is taken to be a DeGnss, which exposes the attitude that sub-type 3
    // fills.
    DeGnss& Decoder() { return *static_cast<DeGnss*>(p.desc.instance); }
    int Decode(const BitWriter& w) { return p.Decode(Frame(w.Bytes())); }
    double Obs(int32_t sat, int32_t code, int32_t kind)
    {
        return testsupport::ObsOf(p.Epoch(), sat, code, kind);
    }
};

// Every 4095 message begins with its 12-bit number, a 4-bit sub-type and a 3-bit mask mode.
BitWriter Header4095(int subType, int maskMode = 0)
{
    BitWriter w;
    w.U(12, 4095).U(4, static_cast<uint64_t>(subType)).U(3, static_cast<uint64_t>(maskMode));
    return w;
}

// A 3001 satellite in raw field values.
struct Sat3001 {
    int sat;
    uint64_t fraction;  // 0.02 m
    int64_t phaseRange; // 0.5 mm
    // Whole light-milliseconds; each adds 299792.458 m to the range.
    uint64_t ms;
    uint64_t cnr; // 0.25 dB-Hz
    // Units of 0.0001 Hz: -12345678 reads as -1234.5678.
    int64_t doppler;
};

BitWriter Msg3001(uint64_t week, uint64_t seconds, const std::vector<Sat3001>& sats, int count = -1)
{
    BitWriter w;
    w.U(12, 3001).U(12, 77).U(10, week).U(30, seconds);
    // A count of 0 or more replaces the real number of satellites, so a message can announce more
    // than it carries.
    w.U(5, static_cast<uint64_t>(count < 0 ? static_cast<int>(sats.size()) : count)).U(4, 0);
    // Each satellite takes 114 bits: an 8-bit id, a zero bit, the 24-bit fraction, a 20-bit
    // phase-range, 8-bit milliseconds, 8-bit CNR, a 38-bit Doppler and seven zero bits.
    for (const Sat3001& s : sats)
        w.U(8, static_cast<uint64_t>(s.sat)).U(1, 0).U(24, s.fraction).S(20, s.phaseRange).U(8, s.ms).U(8, s.cnr)
            .S(38, s.doppler).U(7, 0);
    return w;
}

// The GPS ephemeris of 1019 in raw field values from the satellite id through the health.
void GpsEphFields(BitWriter& w, int prn, uint64_t week)
{
    // The fields follow the 1019 order. toc 450 at 16 s steps is 7200 s. M0 2^30 at 2^-31
    // semicircles is 0.5π. sqrtA 2702062500 scales by 2^-19.
    w.U(6, static_cast<uint64_t>(prn)).U(10, week).U(4, 2).U(2, 1).S(14, -300).U(8, 77).U(16, 450).S(8, 0);
    w.S(16, -20).S(22, 12345).U(10, 77).S(16, 100).S(16, 2000).S(32, 1 << 30).S(16, 5).U(32, 1u << 25);
    w.S(16, -5).U(32, 2702062500u).U(16, 450).S(16, 3).S(32, -(1 << 29)).S(16, -3).S(32, 1 << 28);
    w.S(16, -100).S(32, 1 << 27).S(24, -1000).S(8, -4).U(6, 0);
}
} // namespace

// 3001: week rolled to the default week, seconds as sent, every satellite field; messages of the same time
// add to the epoch, one of another time starts the next; a completed epoch gets its signal keys.
TEST_F(Proprietary, Message3001)
{
    p.settings.options.defaultWeek = 2000;
    const std::vector<Sat3001> sats = {{5, 1000000, -2000, 70, 180, -12345678}, {161, 500, 0, 75, 100, 5}};
    ASSERT_EQ(Decode(Msg3001(0, 345600, sats)), 1);
    EXPECT_EQ(p.status.resultCode, 1);
    const ObsEpoch& e = p.Epoch();
    // 2048 is the week 0 modulo 1024 that lies nearest the default week 2000.
    EXPECT_EQ(e.time.week, 2048);
    EXPECT_EQ(e.time.secondsOfWeek, 345600);
    EXPECT_EQ(e.time.year, 2019);
    EXPECT_EQ(e.time.month, 4);
    EXPECT_EQ(e.time.day, 11);
    // The range is whole light-ms plus the fraction in 0.02 m: 70 × 299792.458 + 1000000 × 0.02 =
    // 21005472.06 m. The phase adds the phase-range in 0.5 mm (-2000 → -1.0 m) and divides by the
    // wavelength. Satellite 161 uses the BDS B1 wavelength.
    const double r5 = 70 * 299792.458 + 1000000 * 0.02, r161 = 75 * 299792.458 + 500 * 0.02;
    EXPECT_NEAR(Obs(5, 0, 0), r5, 1e-6);
    EXPECT_NEAR(Obs(5, 0, 1), (r5 - 1.0) / kL1, 1e-6);
    EXPECT_EQ(Obs(5, 0, 3), 45.0);
    EXPECT_NEAR(Obs(5, 0, 2), -1234.5678, 1e-9);
    EXPECT_NEAR(Obs(161, 0, 1), r161 / kB1, 1e-6);
    EXPECT_EQ(e.signalKeys.at(1000), (std::set<int32_t>{0, 1, 2, 3}));

    // At the same seconds the satellite joins the open epoch, making three. One second later a new
    // epoch starts with that satellite alone.
    ASSERT_EQ(Decode(Msg3001(0, 345600, {{7, 1, 0, 70, 0, 0}})), 1);
    EXPECT_EQ(p.Epoch().sats.size(), 3u);
    ASSERT_EQ(Decode(Msg3001(0, 345601, {{7, 1, 0, 70, 0, 0}})), 1);
    EXPECT_EQ(p.Epoch().sats.size(), 1u);
    // No satellites: still an epoch, with its time; without a default week the week stays as sent.
    p.settings.options.defaultWeek = 0;
    ASSERT_EQ(Decode(Msg3001(0, 1000, {})), 1);
    EXPECT_EQ(p.status.resultCode, 1);
    EXPECT_EQ(p.Epoch().time.week, 0);
    EXPECT_EQ(p.Epoch().time.secondsOfWeek, 1000);
    // A count beyond the message: nothing of it is taken.
    ASSERT_EQ(Decode(Msg3001(0, 2000, sats, 3)), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 3001);
    EXPECT_EQ(p.Epoch().time.secondsOfWeek, 1000);
}

TEST_F(Proprietary, Position3002AndEmpty3003)
{
    BitWriter w;
    // Positions are ECEF in 0.1 mm (-38693017697 → -3869301.7697 m). Accuracy is 20 bits in mm
    // (1234 → 1.234). The three 38-bit velocity sigmas are in 0.0001 (30000 → 3.0).
    w.U(12, 3002).U(16, 0).S(38, -38693017697).S(38, 34365760521).S(38, 37173735329).U(20, 1234);
    w.S(38, 1).S(38, -2).S(38, 30000);
    ASSERT_EQ(Decode(w), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    const GnssNav& n = p.Nav();
    EXPECT_EQ(n.flags & 1u, 1u);
    EXPECT_EQ(n.pos.status, 11);
    EXPECT_NEAR(n.pos.x, -3869301.7697, 1e-9);
    EXPECT_NEAR(n.pos.y, 3436576.0521, 1e-9);
    EXPECT_NEAR(n.pos.z, 3717373.5329, 1e-9);
    EXPECT_FLOAT_EQ(n.pos.acc3d, 1.234f);
    EXPECT_FLOAT_EQ(n.pos.velSigma[0], 0.0001f);
    EXPECT_FLOAT_EQ(n.pos.velSigma[1], -0.0002f);
    EXPECT_FLOAT_EQ(n.pos.velSigma[2], 3.0f);
    BitWriter empty;
    empty.U(12, 3003).U(4, 0);
    ASSERT_EQ(Decode(empty), 1);
    EXPECT_EQ(p.status.resultCode, 10);
}

TEST_F(Proprietary, ValueLists4056And4067)
{
    BitWriter a;
    // The header is a 20-bit time, a flag, six zero bits and a 7-bit count. Each entry has 6- and
    // 8-bit numbers, three 20-bit values in 0.0001 (12345 → 1.2345), two flag bits and a fourth
    // value. In the first entry that value is -524288, the 20-bit minimum, read as -52.4288.
    a.U(12, 4056).U(20, 654321).U(1, 1).U(6, 0).U(7, 2);
    a.U(6, 5).U(8, 3).S(20, 12345).S(20, -1).S(20, 0).U(1, 1).U(1, 0).S(20, -524288);
    a.U(6, 9).U(8, 1).S(20, 0).S(20, 0).S(20, 7).U(1, 0).U(1, 1).S(20, 10000);
    ASSERT_EQ(Decode(a), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    const Rtcm4056Group& g = p.Msg().group4056;
    EXPECT_EQ(g.time, 654321.0);
    EXPECT_EQ(g.flag, 1);
    ASSERT_EQ(g.entries.size(), 2u);
    EXPECT_EQ(g.entries[0].sat, 261);
    EXPECT_NEAR(g.entries[0].first, 1.2345, 1e-12);
    EXPECT_NEAR(g.entries[0].second, -0.0001, 1e-12);
    EXPECT_EQ(g.entries[0].flag1, 1);
    EXPECT_NEAR(g.entries[0].fourth, -52.4288, 1e-12);
    EXPECT_EQ(g.entries[1].sat, 46);
    EXPECT_NEAR(g.entries[1].third, 0.0007, 1e-12);
    EXPECT_EQ(g.entries[1].flag2, 1);

    for (int longValues : {0, 1}) {
        SCOPED_TRACE(longValues);
        BitWriter b;
        // The header is a 3-bit mode, a 12-bit station, 13-, 3- and 3-bit values, a 5-bit count,
        // the long-values bit, a 2-bit and a 1-bit value, then five zero bits.
        b.U(12, 4067).U(3, 2).U(12, 3000).U(13, 8000).U(3, 5).U(3, 6).U(5, 2).U(1, longValues).U(2, 3).U(1, 1).U(5, 0);
        // The entry's leading bit adds 256 to its 6-bit number, so 12 becomes 268, while 0 with 31
        // stays 31.
        b.U(1, 1).U(6, 12).U(4, 9).U(8, 200).S(14, -100);
        if (longValues)
            b.S(12, 50);
        b.U(1, 0).U(6, 31).U(4, 1).U(8, 2).S(14, 8191);
        if (longValues)
            b.S(12, -2048);
        ASSERT_EQ(Decode(b), 1);
        const Rtcm4067Group& h = p.Msg().group4067;
        EXPECT_EQ(h.mode, 2);
        EXPECT_EQ(h.stationId, 3000);
        EXPECT_EQ(h.valueA, 8000);
        EXPECT_EQ(h.valueB, 5);
        EXPECT_EQ(h.valueC, 6);
        EXPECT_EQ(h.longValues, longValues);
        EXPECT_EQ(h.valueD, 3);
        EXPECT_EQ(h.valueE, 1);
        ASSERT_EQ(h.entries.size(), 2u);
        EXPECT_EQ(h.entries[0].sat, 268);
        EXPECT_EQ(h.entries[0].first, 9);
        EXPECT_EQ(h.entries[0].second, 200);
        // Without long values the 14-bit field is the correction in 0.02 steps (-100 → -2.0, 8191
        // → 163.82). With them the 12-bit field alone sets it at the same step (50 → 1.0, -2048 →
        // -40.96).
        EXPECT_NEAR(h.entries[0].correction, longValues ? 1.0 : -2.0, 1e-12);
        EXPECT_EQ(h.entries[1].sat, 31);
        EXPECT_NEAR(h.entries[1].correction, longValues ? -40.96 : 163.82, 1e-9);
    }
}

// Sub-type 4: items that copy standard messages are stored as those; others are not handled.
TEST_F(Proprietary, SubType4CopiesStationMessages)
{
    auto text = [](BitWriter& w, const std::string& s, int extra = 0) {
        w.U(8, s.size() | static_cast<size_t>(extra));
        for (char c : s)
            w.U(8, static_cast<uint8_t>(c));
    };
    BitWriter a = Header4095(4);
    // Item 1 is stored as 1008 with the descriptor, the 8-bit setup id 3 and an empty serial.
    a.U(12, 321).U(9, 1);
    text(a, "ANT TYPE", 0xE0); // the high bits of the count are no part of it
    a.U(8, 3);
    text(a, "");
    ASSERT_EQ(Decode(a), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    EXPECT_EQ(p.status.messageCode, 0);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 1008);
    EXPECT_STREQ(p.Msg().antenna.descriptor, "ANT TYPE");
    EXPECT_EQ(p.Msg().antenna.descriptorLength, 8);
    EXPECT_EQ(p.Msg().antenna.stationId, 321);
    EXPECT_EQ(p.Msg().antenna.setupId, 3);
    EXPECT_STREQ(p.Msg().antenna.serial, "");

    BitWriter b = Header4095(4);
    // Item 2 becomes 1033 with three strings and no antenna. Its receiver and firmware strings
    // also reach the navigation record with flag 0x200.
    b.U(12, 322).U(9, 2);
    text(b, "RX-9");
    text(b, "4.2.1");
    text(b, "SN77");
    ASSERT_EQ(Decode(b), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 1033);
    const RtcmReceiverDesc& r = p.Msg().receiverDesc;
    EXPECT_EQ(r.stationId, 322);
    EXPECT_STREQ(r.receiver, "RX-9");
    EXPECT_STREQ(r.firmware, "4.2.1");
    EXPECT_STREQ(r.receiverSerial, "SN77");
    EXPECT_STREQ(r.antenna, "");
    EXPECT_EQ(p.Nav().flags & 0x200u, 0x200u);
    EXPECT_STREQ(p.Nav().receiver.hardwareVersion, "RX-9");
    EXPECT_STREQ(p.Nav().receiver.softwareVersion, "4.2.1");

    BitWriter c = Header4095(4);
    // Item 3 becomes 1029 with a 16-bit MJD and 17-bit seconds. The 7-bit character count is 2 but
    // the 8-bit byte count is 3, since é takes two UTF-8 bytes.
    c.U(12, 323).U(9, 3).U(16, 60000).U(17, 86399).U(7, 2).U(8, 3).U(8, 'h').U(8, 0xC3).U(8, 0xA9);
    ASSERT_EQ(Decode(c), 1);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 1029);
    EXPECT_EQ(p.Msg().text.stationId, 323);
    EXPECT_EQ(p.Msg().text.mjd, 60000);
    EXPECT_EQ(p.Msg().text.secondsOfDay, 86399);
    EXPECT_EQ(p.Msg().text.characters, 2);
    EXPECT_STREQ(p.Msg().text.text, "h\xC3\xA9");

    BitWriter d = Header4095(4);
    // Item 8 becomes 1230. An indicator bit and three zero bits precede the 4-bit mask 0x9. Two
    // 16-bit biases follow at 0.02 m and land in l1ca (50 → 1.0) and l2p (-25 → -0.5).
    d.U(12, 324).U(9, 8).U(1, 1).U(3, 0).U(4, 0x9).S(16, 50).S(16, -25);
    ASSERT_EQ(Decode(d), 1);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 1230);
    EXPECT_EQ(p.Msg().gloBiases.stationId, 324);
    EXPECT_EQ(p.Msg().gloBiases.indicator, 1);
    EXPECT_DOUBLE_EQ(p.Msg().gloBiases.l1ca, 1.0);
    EXPECT_DOUBLE_EQ(p.Msg().gloBiases.l2p, -0.5);

    BitWriter e = Header4095(4);
    e.U(12, 1).U(9, 5).U(8, 0);
    ASSERT_EQ(Decode(e), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 1029);
}

TEST_F(Proprietary, SubTypes6And14AndUnknown)
{
    // Each case gives the item, its 3-bit value and the expected return, result and message code;
    // 1536 is 6 × 256.
    struct Case {
        int item;
        uint64_t value;
        int returns, result, code;
    } const cases[] = {{9, 5, 1, 100, 1536 + 5}, {11, 0, 0, 10, 1536}, {7, 0, 1, 100, 1536 + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        BitWriter w = Header4095(6);
        // After the station and item come the 3-bit value and 45 zero bits.
        w.U(12, 0).U(9, static_cast<uint64_t>(c.item)).U(3, c.value).U(6 + 5 + 8 + 4 + 1 + 9 + 12, 0);
        EXPECT_EQ(Decode(w), c.returns);
        EXPECT_EQ(p.status.resultCode, c.result);
        EXPECT_EQ(p.status.messageCode, c.code);
    }
    // The receiver time counts from the week of the last GPS ephemeris.
    p.settings.options.defaultWeek = 2000;
    BitWriter eph = Header4095(5);
    // A GPS ephemeris of week 976, rolled to 2000, sets the week that the sub-type 14 time counts
    // from.
    eph.U(12, 0).U(9, 1).U(12, 0);
    GpsEphFields(eph, 3, 2000 % 1024);
    ASSERT_EQ(Decode(eph), 1);
    BitWriter t = Header4095(14);
    // Item 0x1A5 is expected as mark channel 0xA5. The 6-bit 1 and the 30-bit 500000 together give
    // 1.5 s of week.
    t.U(12, 0).U(9, 0x1A5).U(3, 1).U(5, 0).U(6, 0).U(6, 1).U(30, 500000);
    ASSERT_EQ(Decode(t), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_EQ(p.Nav().flags & 0x80u, 0x80u);
    EXPECT_EQ(p.Nav().time.week, 2000);
    EXPECT_DOUBLE_EQ(p.Nav().time.secondsOfWeek, 1.5);
    EXPECT_EQ(p.Nav().mark.channel, 0xA5);
    EXPECT_DOUBLE_EQ(p.Nav().mark.secondsOfWeek, 1.5);
    EXPECT_EQ(p.Nav().mark.week, 2000);

    // An unhandled sub-type 8 reports 100 under 8 × 256 = 2048.
    ASSERT_EQ(Decode(Header4095(8).U(8, 0)), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 2048);
}

// Sub-type 5: GPS, GLONASS, SBAS and BDS ephemerides and the three ionosphere sets.
TEST_F(Proprietary, SubType5NavigationData)
{
    p.settings.options.defaultWeek = 2000;
    BitWriter gps = Header4095(5);
    gps.U(12, 0).U(9, 1).U(12, 0);
    // PRN 0 becomes satellite 32, and the week 976 becomes 2000 with the default week.
    GpsEphFields(gps, 0, 2000 % 1024);
    ASSERT_EQ(Decode(gps), 1);
    EXPECT_EQ(p.status.resultCode, 2);
    EXPECT_EQ(p.status.messageCode, 1280);
    EXPECT_EQ(p.eph.sat, 32);
    EXPECT_EQ(p.eph.weekD, 2000);
    EXPECT_EQ(p.eph.tocSow, 450 * 16.0);
    EXPECT_DOUBLE_EQ(p.eph.M0, 0.5 * kPi);
    EXPECT_DOUBLE_EQ(p.eph.sqrtA, 2702062500.0 / 524288.0);
    EXPECT_EQ(p.eph.toc.week, 2000);

    BitWriter glo = Header4095(5);
    glo.U(12, 0).U(9, 2).U(12, 0);
    // The encoder's 1020 frame is copied bit by bit after its number, so item 2 is checked against
    // that layout.
    const auto body = rtcmtest::Glo1020(rtcmtest::Glo{});
    for (size_t b = 12; b < body.size() * 8; ++b) // the 1020 body after its 12-bit number
        glo.U(1, (body[b / 8] >> (7 - b % 8)) & 1);
    ASSERT_EQ(Decode(glo), 1);
    EXPECT_EQ(p.status.resultCode, 2);
    EXPECT_EQ(p.eph.sat, 40);
    EXPECT_EQ(p.eph.OMEGA0, -5.0);
    EXPECT_EQ(p.eph.toc.week, 2000);
    // Adding the 3 h (10800 s) by which GLONASS time leads and reducing by a day lands on 40 × 900
    // = 36000 s.
    EXPECT_DOUBLE_EQ(std::fmod(p.eph.toc.secondsOfWeek + 10800, 86400), 40 * 900.0);

    BitWriter sbas = Header4095(5);
    // After the 8-bit ids, the 13-bit 5000 in 16 s steps is toc 80000. The raw values land in
    // reused fields. 100 → af1 8.0 (×0.08). 10 → OMEGAdot 4.0 (×0.4). 1 → af0 0.000625. 2 → i0
    // 0.008 (×0.004). 4 → IDOT 0.0005 (×0.000125). -2048 → tocSow -2^-20 (×2^-31). 127 → weekD
    // ×2^-40.
    sbas.U(12, 0).U(9, 3).U(8, 3).U(8, 99).U(13, 5000).U(4, 2).S(30, 100).S(30, -100).S(25, 10);
    sbas.S(17, 1).S(17, -1).S(18, 2).S(10, 4).S(10, -4).S(10, 8).S(12, -2048).S(8, 127);
    ASSERT_EQ(Decode(sbas), 1);
    EXPECT_EQ(p.status.resultCode, 2);
    EXPECT_EQ(p.eph.sat, 1795);
    EXPECT_EQ(p.eph.toc.week, 2000);
    EXPECT_EQ(p.eph.toc.secondsOfWeek, 80000);
    EXPECT_DOUBLE_EQ(p.eph.af1, 8.0);
    EXPECT_DOUBLE_EQ(p.eph.deltaN, -8.0);
    EXPECT_DOUBLE_EQ(p.eph.OMEGAdot, 4.0);
    EXPECT_DOUBLE_EQ(p.eph.af0, 0.000625);
    EXPECT_DOUBLE_EQ(p.eph.i0, 0.008);
    EXPECT_DOUBLE_EQ(p.eph.IDOT, 0.0005);
    EXPECT_DOUBLE_EQ(p.eph.tocSow, -std::ldexp(1.0, -20));
    EXPECT_DOUBLE_EQ(p.eph.weekD, 127 * std::ldexp(1.0, -40));
    EXPECT_EQ(p.eph.omega, 99);
    EXPECT_DOUBLE_EQ(p.eph.OMEGA0, 4.0); // URA index 2, in metres

    BitWriter bds = Header4095(5);
    // Item 6 is a BDS ephemeris. The 13-bit week 644 plus the 1356-week BDS offset is 2000. toc
    // 10800 in 8 s steps is 86400. TGD -5 in 0.1 ns is -5e-10. af0 1000 scales by 2^-33 and Crc 64
    // by 2^-6 to 1.0. M0 and omega at ±2^30 give ±0.5π.
    bds.U(12, 0).U(9, 6).U(12, 0).U(6, 11).U(1, 1).U(5, 17).U(4, 0).U(13, 644).U(17, 10800).S(10, -5).U(10, 0);
    bds.S(11, 0).S(24, 1000).S(22, -10).U(5, 9).S(16, 0).S(18, 0).S(32, 1 << 30).U(32, 0).S(18, 0).S(18, 64);
    bds.S(18, 0).U(32, 2702062500u).U(17, 10800).S(32, 0).S(18, 0).S(24, 0).S(18, 0).S(14, 0).S(32, 0).S(32, -(1 << 30));
    ASSERT_EQ(Decode(bds), 1);
    EXPECT_EQ(p.status.resultCode, 2);
    EXPECT_EQ(p.eph.sat, 267);
    EXPECT_EQ(p.eph.health, 1);
    EXPECT_EQ(p.eph.IODC, 17);
    EXPECT_EQ(p.eph.IODE, 9);
    EXPECT_EQ(p.eph.weekD, 2000);
    EXPECT_EQ(p.eph.tocSow, 86400);
    EXPECT_DOUBLE_EQ(p.eph.TGD, -5e-10);
    EXPECT_DOUBLE_EQ(p.eph.af0, 1000 * std::ldexp(1.0, -33));
    EXPECT_DOUBLE_EQ(p.eph.Crc, 1.0);
    EXPECT_DOUBLE_EQ(p.eph.M0, 0.5 * kPi);
    EXPECT_DOUBLE_EQ(p.eph.omega, -0.5 * kPi);

    const int kinds[] = {21, 26, 25};
    for (int set = 0; set < 3; ++set) {
        BitWriter iono = Header4095(5);
        iono.U(12, 0).U(9, static_cast<uint64_t>(kinds[set]));
        for (int i = 0; i < 8; ++i)
            iono.S(8, i - 4);
        ASSERT_EQ(Decode(iono), 1);
        EXPECT_EQ(p.status.resultCode, 3);
        EXPECT_EQ(p.Nav().flags, 2u);
        // The presence bits and the sets are those of GPS, BDS and QZSS in the navigation record.
        EXPECT_EQ(p.Nav().iono.source, 1 << set);
        EXPECT_DOUBLE_EQ(p.Nav().iono.set[set][0], -4 * std::ldexp(1.0, -30));
        EXPECT_DOUBLE_EQ(p.Nav().iono.set[set][3], -std::ldexp(1.0, -24));
        EXPECT_DOUBLE_EQ(p.Nav().iono.set[set][7], 3 * 65536.0);
    }
    BitWriter other = Header4095(5);
    // Item 9 is not handled and is reported under the sub-type times 256 plus the item.
    other.U(12, 0).U(9, 9).U(8, 0);
    ASSERT_EQ(Decode(other), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 1280 + 9);
}

TEST(ProprietarySignals, WavelengthMap)
{
    struct Case {
        int system, id;
        int8_t k;
        int known;
        int32_t code;
        double wavelength;
    } const cases[] = {
        {1, 2, 0, 1, 0, kL1},   {1, 31, 0, 1, 6, kL1},     {1, 16, 0, 1, 18, kL2},
        {2, 2, -7, 1, 0, kC / 1598062500.0}, {2, 9, 6, 1, 11, kC / (1246e6 + 437500 * 6)},
        {3, 12, 0, 1, 54, kC / 1278.75e6},   {4, 14, 0, 1, 10, kC / 1207.14e6}, {14, 6, 0, 1, 8, kL1},
        {13, 23, 0, 1, 41, kC / 1176.45e6},  {2, 22, 0, 0, 0, kL1},  {1, 1, 0, 0, 0, kL1},
        {12, 2, 0, 0, 0, kL1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.system) + "/" + std::to_string(c.id));
        int32_t code = -1;
        double w = -1;
        // A known system and id return 1 with their code and wavelength. GLONASS uses the channel
        // k: (1602 + 0.5625k) MHz on G1 and (1246 + 0.4375k) MHz on G2. Unknown pairs return 0 yet
        // still write code 0 and the L1 wavelength.
        EXPECT_EQ(DeGnss::SignalWavelength(c.system, c.id, &code, &w, c.k), c.known);
        EXPECT_EQ(code, c.code);
        EXPECT_NEAR(w, c.wavelength, 1e-15);
    }
}

namespace {
// One cell of a sub-type 7 system block in physical values, and its satellite's rough values.
struct Cell7 {
    size_t sat, signal;
    double range, phase, doppler, cnr; // m, cycles, Hz, dB-Hz
    double wavelength;
};
struct Block7 {
    int index;
    bool ext;
    std::vector<int> positions; // satellite mask positions
    std::vector<int> signals;   // signal ids
    std::vector<double> rough;  // m, per satellite: whole and 1/1024 light-ms
    std::vector<double> rate;   // m/s, whole
    std::vector<Cell7> cells;   // satellite-major
};

void Put7(BitWriter& w, const Block7& b)
{
    w.U(5, 0).U(1, 1).U(1, 1).U(2, 0).U(2, 2).U(2, 0).U(1, b.ext).U(2, 0);
    uint64_t satMask = 0;
    // Mask position p sets bit 63 - p, so position 0 is the top bit; signal id 1 is likewise the
    // top of the 32-bit mask.
    for (int p : b.positions)
        satMask |= uint64_t{1} << (63 - p);
    w.U(64, satMask);
    uint32_t sigMask = 0;
    for (int id : b.signals)
        sigMask |= uint32_t{1} << (32 - id);
    w.U(32, sigMask);
    // The cell mask runs satellite by satellite over the signals, so the cells must be listed in
    // that same order.
    for (size_t s = 0; s < b.positions.size(); ++s)
        for (size_t j = 0; j < b.signals.size(); ++j) {
            bool set = false;
            for (const Cell7& c : b.cells)
                set |= c.sat == s && c.signal == j;
            w.U(1, set);
        }
    for (double r : b.rough) {
        // The rough range is in 1/1024 light-ms: 70.5 light-ms is 72192 units, written as 70 and
        // 512.
        const int64_t units = std::llround(r / 299792.458 * 1024);
        w.U(8, static_cast<uint64_t>(units >> 10)).U(10, static_cast<uint64_t>(units & 1023));
    }
    for (size_t s = 0; s < b.positions.size(); ++s)
        w.U(8, 50).U(7, 30); // azimuth 100, elevation 30 degrees
    for (double r : b.rate)
        w.S(14, std::llround(r)).U(3, 0);
    for (const Cell7& c : b.cells) {
        const double rough = b.rough[c.sat];
        // The fine range is measured from the rough range's 655.36 m grid line, in 0.02 m steps,
        // or 0.000625 m when extended.
        const double fine = c.range - std::floor(rough / 655.36) * 655.36;
        w.U(b.ext ? 20 : 15, static_cast<uint64_t>(std::llround(b.ext ? fine / 0.02 / 0.03125 : fine / 0.02)));
    }
    for (const Cell7& c : b.cells) {
        const double wl = 4096 * c.wavelength;
        // The phase is taken from the rough range floored to 4096-cycle steps. It is split into 12
        // bits of whole cycles and a fraction in 1/256 cycle, 12 bits extended or 4 plain.
        const double x = (c.phase * c.wavelength - std::floor(b.rough[c.sat] / wl) * wl) / c.wavelength;
        const double whole = std::floor(x);
        w.U(b.ext ? 12 : 4, static_cast<uint64_t>(std::llround((x - whole) * 256))).U(12, static_cast<uint64_t>(whole));
    }
    for (const Cell7& c : b.cells)
        w.U(b.ext ? 10 : 8, static_cast<uint64_t>(std::llround(b.ext ? c.cnr * 4 : c.cnr)));
    for (size_t i = 0; i < b.cells.size(); ++i)
        w.U(b.ext ? 10 : 6, 0).U(8, 0);
    for (const Cell7& c : b.cells)
        w.S(15, std::llround((-c.doppler * c.wavelength - std::llround(b.rate[c.sat])) / 0.0001));
    for (size_t i = 0; i < b.cells.size(); ++i)
        w.S(b.ext ? 16 : 11, -1).U(b.ext ? 25 : 22, 1);
    if (b.ext)
        w.U(64, ~uint64_t{0}).U(64, ~uint64_t{0});
}

BitWriter Msg7(const std::vector<Block7>& blocks, int timeMode = 0)
{
    BitWriter w = Header4095(7);
    uint64_t present = 0;
    // Block index i sets bit 7 - i, so block 0 is 0x80.
    for (const Block7& b : blocks)
        present |= uint64_t{1} << (7 - b.index);
    // In time mode 0 the 12-bit 1800 s, 5-bit hour 10 and 3-bit day 2 give (10 + 48) × 3600 +
    // 1800.
    w.U(12, 0).U(1, static_cast<uint64_t>(timeMode)).U(8, 0).U(8, present).U(3, 0).U(12, 1800).U(1, 0);
    if (timeMode == 0)
        w.U(5, 10).U(3, 2);
    else
        w.U(8, 0);
    w.U(8, 0);
    for (const Block7& b : blocks)
        Put7(w, b);
    return w;
}
} // namespace

// Sub-type 7: satellites numbered by system, every cell's values from the rough and fine fields, in the
// extended and the plain widths; SBAS mask position 0 is PRN 120.
TEST_F(Proprietary, SubType7Observations)
{
    p.settings.options.defaultWeek = 2000;
    BitWriter eph = Header4095(5);
    eph.U(12, 0).U(9, 1).U(12, 0);
    GpsEphFields(eph, 3, 2000 % 1024);
    ASSERT_EQ(Decode(eph), 1);

    const double r1 = 70.5 * 299792.458, r2 = 75.25 * 299792.458;
    // Positions 4 and 9 are satellites 5 and 10, and signal ids 2 and 15 are codes 0 and 17. The
    // Dopplers put -doppler × λ near the whole rates: 1234.5 × λL1 ≈ 234.9 against 235.
    Block7 gps{0, true, {4, 9}, {2, 15}, {r1, r2}, {235, -500}, {}};
    gps.cells = {{0, 0, r1 + 1.5, (r1 + 2.0) / kL1, -1234.5, 45.25, kL1},
                 {0, 1, r1 + 3.25, (r1 - 2.0) / kL2, -1234.5 * kL1 / kL2, 38.5, kL2},
                 {1, 0, r2 - 100.0, (r2 - 99.0) / kL1, 2627.6, 30.0, kL1}};
    // The plain widths carry a phase fraction of at most 15/256 cycle.
    const double w1 = 4096 * kL1, base1 = std::floor(r1 / w1) * w1;
    // The phase sits 0.03 cycle above a whole cycle, so its fraction, 0.03 × 256 ≈ 8, fits in the
    // 4 plain bits.
    const double phase1 = (base1 + (std::floor((r1 - base1) / kL1) + 0.03) * kL1) / kL1;
    Block7 sbas{1, false, {0}, {2}, {r1}, {10}, {{0, 0, r1 + 0.4, phase1, -52.25, 41, kL1}}};
    ASSERT_EQ(Decode(Msg7({gps, sbas})), 1);
    EXPECT_EQ(p.status.resultCode, 1);
    EXPECT_EQ(p.status.messageCode, 7 * 256);
    const ObsEpoch& e = p.Epoch();
    EXPECT_EQ(e.time.week, 2000);
    EXPECT_EQ(e.time.secondsOfWeek, (10 + 48) * 3600.0 + 1800);
    ASSERT_EQ(e.sats.size(), 3u);
    struct Want {
        int32_t sat, code;
        const Cell7& cell;
    } const wants[] = {{5, 0, gps.cells[0]}, {5, 17, gps.cells[1]}, {10, 0, gps.cells[2]}, {1793, 0, sbas.cells[0]}};
    for (const Want& w : wants) {
        SCOPED_TRACE(std::to_string(w.sat) + "/" + std::to_string(w.code));
        const bool ext = w.sat != 1793;
        // Each tolerance is half a step. For range that is 0.0003125 m extended or 0.01 m plain.
        // For phase it is half of 1/256 cycle, and for Doppler 0.0001 m/s over λ.
        EXPECT_NEAR(Obs(w.sat, w.code, 0), w.cell.range, ext ? 0.0004 : 0.011);
        EXPECT_NEAR(Obs(w.sat, w.code, 1), w.cell.phase, 0.5 / 256 + 1e-6);
        EXPECT_NEAR(Obs(w.sat, w.code, 2), w.cell.doppler, 0.0001 / w.cell.wavelength);
        EXPECT_EQ(Obs(w.sat, w.code, 3), w.cell.cnr);
    }
    EXPECT_DOUBLE_EQ(e.geometry.at(10).azimuth, 100 * kPi / 180);
    EXPECT_DOUBLE_EQ(e.geometry.at(10).elevation, 30 * kPi / 180);
    EXPECT_EQ(e.signalKeys.at(1017), (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(e.signalKeys.count(3000), 1u);

    // Time mode 1: more of the epoch follows; the next message adds to it and completes it.
    ASSERT_EQ(Decode(Msg7({sbas}, 1)), 0);
    Block7 more = gps;
    more.positions = {20, 21};
    ASSERT_EQ(Decode(Msg7({more})), 1);
    EXPECT_EQ(p.Epoch().sats.size(), 3u);
    ASSERT_EQ(Decode(Msg7({more})), 1);
    EXPECT_EQ(p.Epoch().sats.size(), 2u);
}

// Masks that announce more cells than the message holds leave it undecoded; no signals means no cells.
TEST_F(Proprietary, SubType7CellsBoundedByTheMessage)
{
    BitWriter w = Header4095(7);
    // An extended GPS block announces all 64 satellites and 32 signals, far more cells than 6400
    // one bits can hold.
    w.U(12, 0).U(1, 0).U(8, 0).U(8, 0x80).U(3, 0).U(12, 0).U(1, 0).U(8, 0).U(8, 0);
    w.U(5, 0).U(1, 1).U(1, 1).U(2, 0).U(2, 2).U(2, 0).U(1, 1).U(2, 0);
    w.U(64, ~uint64_t{0}).U(32, 0xFFFFFFFF);
    for (int i = 0; i < 100; ++i)
        w.U(64, ~uint64_t{0});
    ASSERT_EQ(Decode(w), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 4095);

    BitWriter none = Header4095(7);
    none.U(12, 0).U(1, 0).U(8, 0).U(8, 0x80).U(3, 0).U(12, 0).U(1, 0).U(8, 0).U(8, 0);
    none.U(5, 0).U(1, 1).U(1, 1).U(2, 0).U(2, 2).U(2, 0).U(1, 0).U(2, 0);
    // With signal mask 0 there is no cell mask, only two rough ranges, azimuth and elevation pairs
    // and rates.
    none.U(64, uint64_t{3} << 62).U(32, 0).U(8, 70).U(10, 0).U(8, 70).U(10, 0).U(15, 0).U(15, 0).U(17, 0).U(17, 0);
    ASSERT_EQ(Decode(none), 1);
    EXPECT_EQ(p.status.resultCode, 1);
    EXPECT_EQ(p.Epoch().sats.size(), 2u);
    EXPECT_TRUE(p.Epoch().sats.at(1).obs.empty());
}

namespace {
BitWriter Msg3(int timeMode)
{
    BitWriter w = Header4095(3);
    // A 6-bit 12 is the satellite count and a 6-bit 20 the solution count. In mode 0, hour 1 and
    // day 1 with 30 s give 25 × 3600 + 30.
    w.U(1, static_cast<uint64_t>(timeMode)).U(19, 0).U(6, 12).U(6, 0).U(6, 20).U(2, 0).U(12, 30).U(1, 0);
    if (timeMode == 0)
        w.U(5, 1).U(3, 1);
    else
        w.U(8, 0);
    // Position: RTK fixed, DOPs, ECEF, the correction age, the station.
    w.U(8, 24).U(4, 1).U(4, 4).U(18, 0).U(10, 25).U(10, 15).S(38, -38693017697).S(38, 34365760521)
        .S(38, 37173735329).U(10, 3).U(12, 1234);
    // In type 2, 2500 is a 2.5 m accuracy, and 64, 32 and 96 give sigmas of 1.25, 0.625 and 1.875.
    w.U(8, 8).U(4, 2).U(20, 2500).U(7, 64).U(7, 32).U(7, 96).U(24, 0);
    // Type 3 holds 25-bit velocities in 0.0001 m/s: 1000 → 0.1 north, -2000 → -0.2 east.
    w.U(8, 10).U(4, 3).S(25, 1000).S(25, -2000).S(25, 3);
    // The 10-bit 12 is read as TDOP 1.2.
    w.U(8, 11).U(4, 4).U(1, 0).U(1, 0).S(30, 0).U(22, 0).U(10, 12);
    w.U(8, 1).U(4, 5);
    // Type 6 holds 16-bit angles in 0.01 degree: 18000 → 180, 3000 → 30, -4000 → -40.
    w.U(8, 9).U(4, 6).U(16, 18000).U(16, 3000).S(16, -4000).U(28, 0);
    // Type 7 holds 35-bit base coordinates in 0.1 mm: -10000001234 → -1000000.1234 m.
    w.U(8, 15).U(4, 7).U(7, 0).U(2, 1).U(1, 0).S(35, -10000001234).S(35, 2000005000).S(35, 15000002500).U(1, 0);
    // Satellite status of GPS 5 and 10 with signals 2 and 15, and of one block of unknown type.
    w.U(8, 30).U(4, 14).U(3, 0).U(64, (uint64_t{1} << 59) | (uint64_t{1} << 54)).U(32, (1u << 30) | (1u << 17));
    // Cell mask 1101 gives satellite 5 both signals and satellite 10 only the first, three cells
    // in all.
    w.U(64, uint64_t{0xD} << 60).U(9, 0);
    // The 8-bit azimuth is in 2-degree steps, so 60 → 120.
    w.U(7, 45).U(8, 60).U(4, 2).U(5, 1);
    w.U(7, 10).U(8, 170).U(4, 0).U(5, 0);
    // Each cell has a 6-bit CNR and 10 further bits; satellite 5's cells give cnoBand 40 and 33.
    w.U(6, 40).U(10, 0).U(6, 33).U(10, 0).U(6, 50).U(10, 0);
    w.U(8, 2).U(4, 9).U(16, 0xFFFF);
    return w;
}
} // namespace

// Sub-type 3: every block into the navigation record, and the combined solution built from them.
TEST_F(Proprietary, SubType3PositionAndStatus)
{
    p.settings.options.optionBits = OptCombinedSolution;
    ASSERT_EQ(Decode(Msg3(0)), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_EQ(p.status.messageCode, 768);
    const GnssNav& n = p.Nav();
    EXPECT_EQ(n.flags, 0x141u | 0x20000u | 0x10000u | 0x10u | 0x400u);
    EXPECT_EQ(n.time.secondsOfWeek, 25 * 3600.0 + 30);
    EXPECT_EQ(n.pos.status, 40);
    EXPECT_FLOAT_EQ(n.pdop, 2.5f);
    EXPECT_FLOAT_EQ(n.hdop, 1.5f);
    EXPECT_FLOAT_EQ(n.vdop, 2.0f);
    EXPECT_FLOAT_EQ(n.tdop, 1.2f);
    EXPECT_NEAR(n.pos.x, -3869301.7697, 1e-9);
    EXPECT_STREQ(n.pos.refStation, "1234");
    EXPECT_FLOAT_EQ(n.pos.acc3d, 2.5f);
    EXPECT_FLOAT_EQ(n.pos.sigma[0], 1.25f);
    EXPECT_FLOAT_EQ(n.pos.sigma[1], 0.625f);
    EXPECT_FLOAT_EQ(n.pos.sigma[2], 1.875f);
    EXPECT_DOUBLE_EQ(n.pos.velN, 0.1);
    EXPECT_DOUBLE_EQ(n.pos.velE, -0.2);
    EXPECT_DOUBLE_EQ(Decoder().attitude.fourth, 180.0);
    EXPECT_DOUBLE_EQ(Decoder().attitude.third, 30.0);
    EXPECT_DOUBLE_EQ(Decoder().attitude.second, -40.0);
    const double s2 = std::sin(-40 * kPi / 180), s3 = std::sin(30 * kPi / 180);
    // The elevation comes from the two tilts: 90 - asin(sqrt(sin²(-40°) + sin²(30°))).
    EXPECT_NEAR(Decoder().attitude.elevation, 90 - std::asin(std::sqrt(s2 * s2 + s3 * s3)) * 180 / kPi, 1e-9);
    EXPECT_NEAR(n.base.x, -1000000.1234, 1e-9);
    EXPECT_NEAR(n.base.z, 1500000.25, 1e-9);
    ASSERT_EQ(n.satInfo.size(), 2u);
    EXPECT_EQ(n.satInfo.at(5).elevation, 45);
    EXPECT_EQ(n.satInfo.at(5).azimuth, 120);
    EXPECT_EQ(n.satInfo.at(5).cno, 40);
    EXPECT_EQ(n.satInfo.at(5).svFlags, 0u);
    EXPECT_EQ(n.satInfo.at(10).svFlags, 1u);

    const PosSolution& s = n.sol;
    EXPECT_EQ(s.numSv, 12);
    EXPECT_EQ(s.count, 20);
    // The baseline is rover minus base in each axis.
    EXPECT_NEAR(s.baseX, -3869301.7697 + 1000000.1234, 1e-6);
    EXPECT_NEAR(n.relPos[2], 3717373.5329 - 1500000.25, 1e-6);
    EXPECT_DOUBLE_EQ(s.pdop, 2.5);
    ASSERT_EQ(s.sats.size(), 1u); // satellite 10 has no solution flags
    EXPECT_EQ(s.sats.at(5).used, 2 + 4 + 8);
    EXPECT_EQ(s.sats.at(5).cnoBand[0], 40);
    EXPECT_EQ(s.sats.at(5).cnoBand[1], 33);
    // Time mode 1 hands nothing out yet.
    EXPECT_EQ(Decode(Msg3(1)), 0);
}

// Each message cut before its fields end is left undecoded, and nothing past its body is read.
TEST_F(Proprietary, TruncatedMessagesStayUndecoded)
{
    p.settings.options.defaultWeek = 2000;
    BitWriter gps = Header4095(5);
    gps.U(12, 0).U(9, 1).U(12, 0);
    GpsEphFields(gps, 5, 976);
    BitWriter pos;
    pos.U(12, 3002).U(16, 0).S(38, 1).S(38, 1).S(38, 1).U(20, 1).S(38, 1).S(38, 1).S(38, 1);
    const double r = 70.5 * 299792.458;
    const Block7 b{0, true, {4}, {2}, {r}, {0}, {{0, 0, r, r / kL1, 0, 40, kL1}}};
    BitWriter sub4 = Header4095(4);
    // The 20-character string is sent, but none of the strings that item 2 needs after it.
    sub4.U(12, 1).U(9, 2).U(8, 20);
    for (int i = 0; i < 20; ++i)
        sub4.U(8, 'x');
    const std::pair<const char*, BitWriter> messages[] = {
        {"3001", Msg3001(976, 1000, {{5, 1, 1, 70, 1, 1}, {6, 1, 1, 70, 1, 1}})},
        {"3002", pos},
        {"4056", BitWriter().U(12, 4056).U(20, 1).U(1, 0).U(6, 0).U(7, 1).U(96, 0)},
        {"4067", BitWriter().U(12, 4067).U(3, 0).U(12, 0).U(13, 0).U(3, 0).U(3, 0).U(5, 1).U(1, 1).U(9, 0).U(44, 0)},
        {"4095/3", Msg3(0)},
        {"4095/4", sub4},
        {"4095/5", gps},
        {"4095/6", Header4095(6).U(12, 0).U(9, 9).U(3, 5).U(45, 0)},
        {"4095/7", Msg7({b})},
        {"4095/14", Header4095(14).U(12, 0).U(9, 0).U(3, 1).U(5, 0).U(6, 0).U(6, 1).U(30, 0)},
    };
    for (const auto& [what, w] : messages) {
        SCOPED_TRACE(what);
        auto body = w.Bytes();
        ASSERT_GT(body.size(), 6u);
        // Dropping four bytes ends each body inside its fields. The number in the first 12 bits,
        // 4095 for each sub-type, is the code the decoder must report.
        body.resize(body.size() - 4);
        const int number = (body[0] << 4) | (body[1] >> 4);
        EXPECT_EQ(p.Decode(Frame(body)), 1);
        EXPECT_EQ(p.status.resultCode, 100);
        EXPECT_EQ(p.status.messageCode, number);
    }
}

// A satellite-status block without signals has satellites but no cells, whatever its cell mask says.
TEST_F(Proprietary, SubType3StatusWithoutSignals)
{
    BitWriter w = Header4095(3);
    w.U(1, 0).U(19, 0).U(6, 0).U(6, 0).U(6, 0).U(2, 0).U(12, 0).U(1, 0).U(8, 0);
    // The signal mask is 0, so the all-ones 64-bit cell mask gives no cells.
    w.U(8, 20).U(4, 14).U(3, 1).U(64, uint64_t{1} << 63).U(32, 0).U(64, ~uint64_t{0}).U(9, 0);
    w.U(7, 20).U(8, 10).U(4, 3).U(5, 3);
    ASSERT_EQ(Decode(w), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    ASSERT_EQ(p.Nav().satInfo.size(), 1u);
    EXPECT_EQ(p.Nav().satInfo.at(1793).elevation, 20); // SBAS mask position 0: PRN 120
    EXPECT_EQ(p.Nav().satInfo.at(1793).cno, 0);
}
