// The SBF block decoders: measurement epochs, ephemerides, positions, satellite and receiver blocks, and
// the combined solution they build together.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SbfFrame.h"
#include "testsupport/PluginHost.h"

using sbftest::Block;
using sbftest::Type1;
using sbftest::Type2;

namespace {
// kL1 and kL2 are metres per carrier cycle. The expectations below divide a range by them to add
// its cycles to the phase. kWeek is the week every test block is stamped with.
constexpr double kPi = 3.141592653589793;
constexpr double kL1 = 0.19029367279836487;
constexpr double kL2 = 0.24421021342456825;
constexpr uint16_t kWeek = 2360;

// Each test gets its own host with the SBF plugin loaded. Obs uses at(), so a missing satellite or
// code throws and fails the test instead of reading a default.
struct Sbf : ::testing::Test {
    testsupport::PluginHost host{SBF_PLUGIN};
    int Decode(const Block& b) { return host.Decode(b.Bytes()); }
    const std::map<int32_t, double>& Obs(int32_t sat, int32_t code)
    {
        return host.Epoch().sats.at(sat).obs.at(code);
    }
};
} // namespace

TEST_F(Sbf, MeasurementEpochGivesEverySignal)
{
    Type1 gps;
    gps.svid = 5;
    gps.codeHigh = 5;
    gps.codeLow = 123456789;
    gps.doppler = -12345678;
    gps.carrierHigh = -3;
    gps.carrierLow = 40000;
    gps.cn0 = 160;
    gps.lock = 40000; // beyond the range of a signed field
    Type2 l2c;
    l2c.type = 3;
    l2c.codeHigh = -1;
    l2c.codeLow = 1000;
    l2c.carrierHigh = 2;
    l2c.carrierLow = 500;
    l2c.dopplerHigh = -2;
    l2c.dopplerLow = 300;
    l2c.lock = 251;
    l2c.cn0 = 100;
    Type2 l2p; // phase and Doppler marked missing
    l2p.type = 2;
    l2p.carrierHigh = -128;
    l2p.dopplerHigh = -16;
    l2p.lock = 20;
    l2p.cn0 = 100;
    Type2 l5; // low parts 0 are values like any other
    l5.type = 4;
    l5.carrierHigh = 1;
    l5.dopplerHigh = 3;
    l5.cn0 = 100;
    gps.further = {l2c, l2p, l5};
    Type1 glonass; // no code: no phase either; frequency number -7
    glonass.type = 8;
    glonass.svid = 45;
    glonass.info = 1 << 3;
    glonass.cn0 = 80;
    Type1 l1c; // a signal without a row keeps the unmapped code and gets no phase
    l1c.type = 5;
    l1c.svid = 9;
    l1c.codeLow = 20000000;

    ASSERT_EQ(Decode(sbftest::MeasEpoch(123456000, kWeek, {gps, glonass, l1c})), 1);
    EXPECT_EQ(host.status.resultCode, 1);
    EXPECT_EQ(host.status.messageCode, 4027);
    const ObsEpoch& e = host.Epoch();
    EXPECT_EQ(e.time.week, kWeek);
    EXPECT_DOUBLE_EQ(e.time.secondsOfWeek, 123456.0);
    // The time is 123456 s into the week. That is 1 day and 34 hours minus 24, so hour 10.
    EXPECT_EQ(e.time.hour, 10);

    // The pseudorange is codeHigh units of 2^32 mm plus codeLow in mm. Here 5 × 4294967.296 plus
    // 123456.789 metres.
    const double range = 5 * 4294967.296 + 123456.789;
    const auto& l1 = Obs(5, 0);
    EXPECT_NEAR(l1.at(0), range, 1e-6);
    // The phase is the 1/1000-cycle offset (-3 × 65536 + 40000) added to the range in L1 cycles.
    // The Doppler is -12345678 × 0.0001 Hz.
    EXPECT_NEAR(l1.at(1), (-3 * 65536.0 + 40000) * 0.001 + range / kL1, 1e-6);
    EXPECT_NEAR(l1.at(2), -1234.5678, 1e-9);
    // A C/N0 of 160 gives 160 × 0.25 + 10 = 50 dB-Hz. The lock value 40000 stays positive, so the
    // field is read unsigned.
    EXPECT_DOUBLE_EQ(l1.at(3), 50.0);
    EXPECT_DOUBLE_EQ(l1.at(4), 40000);

    // A further signal's code is an offset in mm, (codeHigh × 65536 + codeLow) × 0.001 = -64.536
    // m, added to the L1 range.
    const double range2 = (-65536.0 + 1000) * 0.001 + range;
    const auto& l2 = Obs(5, 10);
    EXPECT_NEAR(l2.at(0), range2, 1e-6);
    EXPECT_NEAR(l2.at(1), (2 * 65536.0 + 500) * 0.001 + range2 / kL2, 1e-6);
    // The L2 Doppler is its own offset in 0.0001 Hz plus the L1 Doppler scaled by kL1/kL2. A C/N0
    // of 100 gives 35.
    EXPECT_NEAR(l2.at(2), (-2 * 65536.0 + 300) * 0.0001 - 1234.5678 * kL1 / kL2, 1e-9);
    EXPECT_DOUBLE_EQ(l2.at(3), 35.0);
    EXPECT_DOUBLE_EQ(l2.at(4), 10000);

    // A carrierHigh of -128 and a dopplerHigh of -16 mark phase and Doppler as missing, so keys 1
    // and 2 are absent. The zero code offset leaves the code equal to the L1 range.
    const auto& p2 = Obs(5, 11);
    EXPECT_NEAR(p2.at(0), range, 1e-6);
    EXPECT_EQ(p2.count(1), 0u);
    EXPECT_EQ(p2.count(2), 0u);
    EXPECT_DOUBLE_EQ(p2.at(3), 25.0); // P(Y) strengths carry no 10 dB-Hz offset
    EXPECT_DOUBLE_EQ(p2.at(4), 20);

    constexpr double kL5 = 0.25482804879085386;
    const auto& g5 = Obs(5, 41);
    // Zero low parts still count. carrierHigh 1 adds 65536 × 0.001 = 65.536 cycles, and
    // dopplerHigh 3 adds 3 × 6.5536 Hz.
    EXPECT_NEAR(g5.at(1), 65.536 + range / kL5, 1e-6);
    EXPECT_NEAR(g5.at(2), 3 * 6.5536 - 1234.5678 * kL1 / kL5, 1e-9);

    // The value 1 in the info byte's bits from 3 up reads as -7, the same offset of 8 that the
    // GLONASS ephemeris test writes as 8 - 7.
    EXPECT_EQ(e.sats.at(45).freqNo, -7);
    EXPECT_DOUBLE_EQ(Obs(45, 0).at(0), 0);
    EXPECT_DOUBLE_EQ(Obs(45, 0).at(1), 0);
    // A range of 20000000 mm gives 20000 m. The unmapped signal lands under key 20000 with phase
    // 0.
    EXPECT_DOUBLE_EQ(Obs(9, 20000).at(0), 20000.0);
    EXPECT_DOUBLE_EQ(Obs(9, 20000).at(1), 0);
    EXPECT_EQ(e.signalKeys.count(1010), 1u);
}

TEST_F(Sbf, SvidsAndSignalTypesGiveSatellitesAndCodes)
{
    struct Case {
        uint8_t svid;
        uint8_t type;
        int32_t sat;
        int32_t code;
    } const kCases[] = {
        {62, 0, 62, 0},      {120, 24, 1793, 0},  {198, 24, 1814, 0},  {71, 17, 1025, 0},
        {106, 20, 1060, 41}, {107, 15, 1537, 44}, {141, 28, 257, 0},   {177, 30, 293, 20},
        {181, 6, 1281, 0},   {187, 7, 1287, 18},  {191, 15, 2049, 44}, {215, 25, 1831, 40},
        {90, 21, 1044, 11},  {91, 22, 1045, 21},  {92, 19, 1046, 50},  {150, 29, 266, 10},
        {60, 12, 60, 21},    {61, 31, 61, 20000},
    };
    // Every case becomes one satellite in a single epoch. On failure, the svid is printed to name
    // the case.
    std::vector<Type1> sats;
    for (const Case& c : kCases) {
        Type1 t;
        t.svid = c.svid;
        t.type = c.type;
        sats.push_back(t);
    }
    ASSERT_EQ(Decode(sbftest::MeasEpoch(1000, kWeek, sats)), 1);
    for (const Case& c : kCases) {
        ASSERT_EQ(host.Epoch().sats.count(c.sat), 1u) << int(c.svid);
        EXPECT_EQ(host.Epoch().sats.at(c.sat).obs.count(c.code), 1u) << int(c.svid);
    }
}

TEST_F(Sbf, MeasurementCountsBeyondTheBlockLeaveItUndecoded)
{
    Type1 a, b;
    b.svid = 2;
    b.further.resize(1);
    const auto good = sbftest::MeasEpoch(1000, kWeek, {a, b});
    auto moreSatellites = good;
    // Raising the satellite count at byte 14 to 3, when only two sub-blocks are present, must make
    // the decoder refuse the block.
    moreSatellites.Put<uint8_t>(14, 3);
    auto moreSignals = good;
    moreSignals.Put<uint8_t>(40 + 19, 2);
    // The length field counts, not the bytes behind it.
    auto shortLength = good;
    // The length field is set to 60, fewer bytes than the body holds.
    shortLength.Put<uint16_t>(6, 60);
    EXPECT_EQ(Decode(good), 1);
    EXPECT_EQ(host.status.resultCode, 1);
    for (const Block* bad : {&moreSatellites, &moreSignals, &shortLength}) {
        EXPECT_EQ(Decode(*bad), 1);
        // Decode still reports the frame as handled (1), but result code 100 marks it as not
        // decoded.
        EXPECT_EQ(host.status.resultCode, 100);
    }
    // An empty epoch is handed out.
    EXPECT_EQ(Decode(sbftest::MeasEpoch(2000, kWeek, {})), 1);
    EXPECT_EQ(host.status.resultCode, 1);
    EXPECT_TRUE(host.Epoch().sats.empty());
}

TEST_F(Sbf, GpsEphemerisIsDatedByItsReceptionTime)
{
    // Reception is at 604000 s, 800 s before the week's end. A toc of 0 and a toe of 1800 are
    // therefore dated in kWeek + 1, and ttm becomes 604000 - 604800 = -800.
    Block b(5891, 140);
    // Sent 800 s before the week's end; toc and toe at the start of the next week. The clock's reference
    // time heads the record.
    b.Time(604000000, kWeek)
        .Put<uint8_t>(14, 7)
        .Put<uint8_t>(20, 1)
        .Put<uint16_t>(22, 77)
        .Put<uint8_t>(24, 77);
    b.Put<float>(28, -1e-8f).Put<uint32_t>(32, 0).Put<float>(40, 1e-12f).Put<float>(44, 1e-4f);
    b.Put<float>(48, 10.5f).Put<float>(52, 1.5e-9f).Put<double>(56, 0.25).Put<double>(68, 0.01);
    b.Put<double>(80, 5153.6).Put<uint32_t>(88, 1800).Put<double>(96, -0.5).Put<double>(108, 0.3);
    b.Put<double>(120, 0.7).Put<float>(128, -2.5e-9f).Put<float>(132, 1e-10f);
    ASSERT_EQ(Decode(b), 1);
    EXPECT_EQ(host.status.resultCode, 2);
    const GnssEph& e = host.eph;
    EXPECT_EQ(e.sat, 7);
    EXPECT_EQ(e.health, 1);
    EXPECT_EQ(e.IODC, 77);
    EXPECT_EQ(e.IODE, 77);
    EXPECT_FLOAT_EQ(e.TGD, -1e-8f);
    EXPECT_EQ(e.toc.week, kWeek + 1);
    EXPECT_EQ(e.weekD, kWeek + 1);
    EXPECT_EQ(e.toc.secondsOfWeek, 0);
    EXPECT_EQ(e.toe, 1800);
    EXPECT_EQ(e.toc.hour, 0);
    EXPECT_EQ(e.ttm, -800); // counted from the record's week, toe's
    EXPECT_FLOAT_EQ(e.af0, 1e-4f);
    // Angles and their rates are stored in semicircles and are multiplied by π. Float fields go
    // through float precision first, as the static_casts show.
    EXPECT_DOUBLE_EQ(e.M0, 0.25 * kPi);
    EXPECT_DOUBLE_EQ(e.deltaN, static_cast<double>(1.5e-9f) * kPi);
    EXPECT_DOUBLE_EQ(e.OMEGA0, -0.5 * kPi);
    EXPECT_DOUBLE_EQ(e.omega, 0.7 * kPi);
    EXPECT_DOUBLE_EQ(e.sqrtA, 5153.6);
    EXPECT_DOUBLE_EQ(e.IDOT, static_cast<double>(1e-10f) * kPi);
}

TEST_F(Sbf, BdsGalileoAndQzssEphemeridesTakeTheirSatellitesAndTimes)
{
    // BDS: received 10 s into the GPS week, which is still the last seconds of the previous BDS week.
    Block bds(4081, 140);
    // BDS time runs 14 s behind GPS time. So 10 s into GPS week kWeek is 604796 s of BDS week
    // kWeek - 1, and toc 604500 is dated in that week. SVID 141 gives satellite 257.
    bds.Time(10000, kWeek).Put<uint8_t>(14, 141).Put<uint8_t>(19, 0).Put<uint8_t>(20, 3).Put<uint8_t>(21, 4);
    bds.Put<float>(24, 2e-9f).Put<float>(28, -3e-9f).Put<uint32_t>(32, 604500).Put<uint32_t>(88, 604500);
    ASSERT_EQ(Decode(bds), 1);
    EXPECT_EQ(host.eph.sat, 257);
    EXPECT_EQ(host.eph.IODC, 3);
    EXPECT_EQ(host.eph.IODE, 4);
    EXPECT_FLOAT_EQ(host.eph.TGD2, -3e-9f);
    EXPECT_EQ(host.eph.toc.week, kWeek - 1);
    EXPECT_EQ(host.eph.toc.secondsOfWeek, 604500);

    Block gal(4002, 148);
    // SVID 71 gives satellite 1025. af1 is the float at 112 and af0 is the double at 116.
    gal.Time(300000000, kWeek).Put<uint8_t>(14, 71).Put<double>(16, 5440.6).Put<uint32_t>(100, 301200);
    gal.Put<uint32_t>(104, 301200).Put<float>(112, 2e-12f).Put<double>(116, 5.1e-4).Put<uint16_t>(124, kWeek);
    gal.Put<uint16_t>(128, 99);
    ASSERT_EQ(Decode(gal), 1);
    EXPECT_EQ(host.status.resultCode, 2);
    EXPECT_EQ(host.eph.sat, 1025);
    EXPECT_DOUBLE_EQ(host.eph.sqrtA, 5440.6);
    EXPECT_EQ(host.eph.toc.week, kWeek);
    EXPECT_EQ(host.eph.toc.secondsOfWeek, 301200);
    EXPECT_FLOAT_EQ(host.eph.af1, 2e-12f);
    EXPECT_DOUBLE_EQ(host.eph.af0, 5.1e-4);
    EXPECT_EQ(host.eph.IODE, 99);

    Block qzss(4095, 140);
    // QZSS SVID 181 gives satellite 1281. The word at 22 becomes IODC, as in the GPS block.
    qzss.Time(1000, kWeek).Put<uint8_t>(14, 181).Put<uint16_t>(22, 12);
    ASSERT_EQ(Decode(qzss), 1);
    EXPECT_EQ(host.eph.sat, 1281);
    EXPECT_EQ(host.eph.IODC, 12);
}

// The Galileo block's source byte picks the SISA of the message's signal pair (E1/E5b for I/NAV, E1/E5a for
// F/NAV) and RINEX's data-source bit; the health bits of each signal count where the block says they were
// received, in RINEX's places; the BGDs are the block's.
TEST_F(Sbf, GalileoEphemerisKeepsSisaHealthAndGroupDelaysOfItsMessage)
{
    struct Case {
        const char* what;
        uint8_t source;
        uint16_t health; // the block's Health_OSSOL
        int32_t rinexHealth;
        double sisa; // m
        int32_t sourceBit;
    } kCases[] = {
        {"I/NAV, E1-B and E5b healthy", 2, 0x0011, 0, 3.12, 0},
        {"I/NAV, E1-B and E5b in test", 2, 0x0055, 0x104, 3.12, 0},
        {"I/NAV, E1-B invalid, E5b out of service and invalid", 2, 0x00B9, 0xC1, 3.12, 0},
        {"status bits of signals not received", 2, 0x0EEE, 0, 3.12, 0},
        {"F/NAV, E5a out of service and invalid", 16, 0x0B00, 0x18, 2.0, 1},
    };
    // Every case shares the same SISA bytes and BGDs. Only the source byte and the health word
    // change, so the expectations isolate their effect.
    for (const Case& c : kCases) {
        Block gal(4002, 149);
        gal.Time(300000000, kWeek)
            .Put<uint8_t>(14, 72)
            .Put<uint8_t>(15, c.source)
            .Put<uint16_t>(130, c.health);
        gal.Put<uint8_t>(133, 100).Put<uint8_t>(134, 107).Put<uint8_t>(135, 255);
        gal.Put<float>(136, 3.26e-9f).Put<float>(140, 4.19e-9f).Put<float>(144, -2e10f);
        ASSERT_EQ(Decode(gal), 1) << c.what;
        EXPECT_EQ(host.eph.sat, 1026) << c.what;
        EXPECT_EQ(host.eph.health, c.rinexHealth) << c.what;
        EXPECT_NEAR(host.eph.accuracy, c.sisa, 1e-12) << c.what;
        EXPECT_EQ(host.eph.galSource, c.sourceBit) << c.what;
        EXPECT_FLOAT_EQ(host.eph.TGD, 3.26e-9f) << c.what;
        EXPECT_FLOAT_EQ(host.eph.TGD2, 4.19e-9f) << c.what;
    }
}

TEST_F(Sbf, GlonassEphemerisIsCountedInUtc)
{
    // Positions in km become metres (1000.5 → 1000500) and velocities in km/s become m/s. The
    // acceleration 1e-6 km/s² becomes 1e-3 m/s² in M0.
    Block b(4004, 96, 1);
    b.Time(1000, kWeek).Put<uint8_t>(14, 45).Put<uint8_t>(15, 8 - 7);
    b.Put<double>(16, 1000.5).Put<double>(24, -2000.25).Put<double>(32, 3000.125);
    b.Put<float>(40, 1.5f).Put<float>(44, -2.5f).Put<float>(48, 3.5f).Put<float>(52, 1e-6f);
    b.Put<float>(64, 1e-12f).Put<float>(68, -2e-5f).Put<float>(72, 3e-9f).Put<uint32_t>(76, 173718);
    b.Put<uint8_t>(90, 1);
    ASSERT_EQ(Decode(b), 1);
    const GnssEph& e = host.eph;
    EXPECT_EQ(e.sat, 45);
    EXPECT_EQ(e.OMEGA0, -7);
    EXPECT_DOUBLE_EQ(e.af1, 1000500);
    EXPECT_DOUBLE_EQ(e.deltaN, -2000250);
    EXPECT_DOUBLE_EQ(e.OMEGAdot, 3000125);
    EXPECT_DOUBLE_EQ(e.af0, 1500);
    EXPECT_DOUBLE_EQ(e.e, -2500);
    EXPECT_DOUBLE_EQ(e.i0, 3500);
    EXPECT_NEAR(e.M0, 1e-3, 1e-9);
    EXPECT_FLOAT_EQ(e.tocSow, -2e-5f);
    // toe holds the leap seconds. The GPS toc 173718 s minus 18 gives 173700 s UTC, which is 2
    // days and 300 s, so hour 0.
    EXPECT_EQ(e.toe, 18); // GPS minus UTC in 2025
    EXPECT_EQ(e.toc.week, kWeek);
    EXPECT_EQ(e.toc.secondsOfWeek, 173700);
    EXPECT_EQ(e.toc.hour, 0);
    EXPECT_EQ(e.health, 1);
    // Reception at 1 s GPS is -17 s UTC. Counted into the previous UTC day, that is 86400 - 17.
    EXPECT_DOUBLE_EQ(e.af2, 86400 - 18 + 1); // received 1 s into the GPS week
}

TEST_F(Sbf, PositionModesGiveTheSolutionStatus)
{
    struct Case {
        uint8_t mode;
        int32_t status;
    } const kCases[] = {{0, 0},    {1, 11}, {2, 21}, {4, 40},  {5, 50}, {6, 22},
                        {7, 74},   {8, 73}, {9, 0},  {10, 31}, {11, 0}, {0x41, 11} /* a 2-D standalone fix */,
                        {0x84, 40} /* as base station */};
    for (const Case& c : kCases) {
        Block b(4006, 96, 2);
        b.Time(5000, kWeek)
            .Put<uint8_t>(14, c.mode)
            .Put<double>(16, 1e6)
            .Put<double>(24, 2e6)
            .Put<double>(32, 3e6);
        b.Put<uint8_t>(74, 9)
            .Put<uint16_t>(76, 1234)
            .Put<uint16_t>(78, 150)
            .Put<uint16_t>(90, 300)
            .Put<uint16_t>(92, 400);
        ASSERT_EQ(Decode(b), 1);
        const PositionRecord& p = host.Nav().pos;
        EXPECT_EQ(host.status.resultCode, 3);
        EXPECT_EQ(host.Nav().flags & 1u, 1u);
        EXPECT_EQ(p.fixType, c.mode);
        EXPECT_EQ(p.status, c.status) << int(c.mode);
        if (c.status == 0) {
            // A status-0 fix sits at the WGS84 semi-major axis with no satellites, because
            // decoding stops before byte 74.
            EXPECT_EQ(p.x, 6378137.0);
            EXPECT_EQ(p.y, 0);
            EXPECT_EQ(p.numSv, 0);
            continue;
        }
        EXPECT_EQ(p.x, 1e6);
        EXPECT_EQ(p.z, 3e6);
        EXPECT_EQ(p.numSv, 9);
        EXPECT_STREQ(p.refStation, "1234");
        EXPECT_FLOAT_EQ(p.diffAge, 1.5f);
        // Horizontal 300 and vertical 400 hundredths give 3 and 4 m, which combine to 5.
        EXPECT_FLOAT_EQ(p.acc3d, 5.0f);
    }
    Block geodetic(4007, 96, 2);
    geodetic.Time(5000, kWeek)
        .Put<uint8_t>(14, 1)
        .Put<double>(16, 0.0)
        .Put<double>(24, kPi / 2)
        .Put<double>(32, 100.0);
    ASSERT_EQ(Decode(geodetic), 1);
    EXPECT_NEAR(host.Nav().pos.x, 0, 1e-6);
    EXPECT_NEAR(host.Nav().pos.y, 6378237.0, 1e-6);
}

TEST_F(Sbf, ChannelStatusWalksEveryStateSubBlock)
{
    // The first satellite has 2 states and the second has 1: 20 + 28 + 20 = 68 bytes.
    Block b(4013, 20 + (12 + 2 * 8) + (12 + 8));
    b.Time(5000, kWeek).Put<uint8_t>(14, 2).Put<uint8_t>(15, 12).Put<uint8_t>(16, 8);
    b.Put<uint8_t>(20, 5)
        .Put<uint16_t>(24, 0x4000 | 275)
        .Put<uint16_t>(26, 2)
        .Put<int8_t>(28, 33)
        .Put<uint8_t>(29, 2);
    // The first satellite's states start at 32, so its words at +2 and +4 sit at 34 and 36.
    b.Put<uint16_t>(34, 3).Put<uint16_t>(36, 2); // first state of satellite 5
    // The second satellite starts at 48 with SVID 120, which gives satellite 1793. Its state count
    // is at 57 and its state's word at +4 is at 64.
    b.Put<uint8_t>(48, 120).Put<int8_t>(56, 12).Put<uint8_t>(57, 1).Put<uint16_t>(64, 1);
    ASSERT_EQ(Decode(b), 1);
    EXPECT_EQ(host.Nav().flags, 0x10u);
    const auto& info = host.Nav().satInfo;
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info.at(5).marker, 4013);
    EXPECT_EQ(info.at(5).azimuth, 275);
    EXPECT_EQ(info.at(5).elevation, 33);
    EXPECT_EQ(info.at(5).cnoInt, 2);
    EXPECT_EQ(info.at(5).svFlags, 3u | (2u << 16));
    EXPECT_EQ(info.at(1793).elevation, 12);
    EXPECT_EQ(info.at(1793).svFlags, 1u << 16);
    // A satellite whose states run past the block.
    b.Put<uint8_t>(57, 3);
    EXPECT_EQ(Decode(b), 1);
    EXPECT_EQ(host.status.resultCode, 100);
}

TEST_F(Sbf, ReceiverBaseAndIonosphereBlocks)
{
    Block vis(4012, 16 + 2 * 8);
    // Two 8-byte sub-blocks follow byte 16. SVID 71 gives Galileo satellite 1025.
    vis.Time(5000, kWeek).Put<uint8_t>(14, 2).Put<uint8_t>(15, 8);
    vis.Put<uint8_t>(16, 71).Put<uint16_t>(18, 18000).Put<int16_t>(20, 4550);
    vis.Put<uint8_t>(24, 3).Put<uint16_t>(26, 100).Put<int16_t>(28, -250);
    ASSERT_EQ(Decode(vis), 1);
    EXPECT_DOUBLE_EQ(host.Nav().satInfo.at(1025).azimuth, 180.0);
    EXPECT_DOUBLE_EQ(host.Nav().satInfo.at(1025).elevation, 45.5);
    EXPECT_DOUBLE_EQ(host.Nav().satInfo.at(3).elevation, -2.5);

    Block setup(5902, 420, 4);
    setup.Time(5000, kWeek).Text(156, "3021234").Text(176, "mosaic-X5").Text(196, "4.14.4");
    ASSERT_EQ(Decode(setup), 1);
    EXPECT_EQ(host.Nav().flags, 0x200u);
    EXPECT_STREQ(host.Nav().receiver.softwareVersion, "4.14.4");
    EXPECT_STREQ(host.Nav().receiver.hardwareVersion, "mosaic-X5");

    Block base(5949, 52);
    base.Time(5000, kWeek).Put<uint16_t>(14, 42).Put<uint8_t>(16, 1).Put<uint8_t>(17, 2);
    base.Put<double>(20, 4e6).Put<double>(28, 5e5).Put<double>(36, 4.9e6);
    ASSERT_EQ(Decode(base), 1);
    EXPECT_EQ(host.Nav().flags, 0x100u);
    EXPECT_STREQ(host.Nav().base.id, "42");
    EXPECT_EQ(host.Nav().base.y, 5e5);
    // Besides filling the base record, the base block's position also reaches the combined
    // solution's base coordinates.
    EXPECT_EQ(host.Nav().sol.baseX, 4e6);

    Block iono(5893, 48);
    iono.Time(5000, kWeek).Put<float>(16, 1e-8f).Put<float>(44, -65536.0f);
    ASSERT_EQ(Decode(iono), 1);
    EXPECT_EQ(host.Nav().flags, 0x2u);
    EXPECT_EQ(host.status.resultCode, 3);
    EXPECT_EQ(host.Nav().iono.source, 1 << gnss::IonoGps);
    // The expected value is the float 1e-8f widened to double, because the coefficients are read
    // as 4-byte floats.
    EXPECT_DOUBLE_EQ(host.Nav().iono.set[gnss::IonoGps][0], 1e-8f);
    EXPECT_DOUBLE_EQ(host.Nav().iono.set[gnss::IonoGps][7], -65536.0);

    Block status(4014, 36, 1);
    status.Time(5000, kWeek).Put<uint8_t>(31, 140);
    ASSERT_EQ(Decode(status), 1);
    EXPECT_EQ(host.Nav().flags, 0x2000u);
}

// The combined solution completes when an epoch, a position, DOPs, satellite visibility and channel
// status of one time have arrived. A block of another time starts it afresh, unless a base station was
// seen since the last complete one.
TEST_F(Sbf, CombinedSolutionCompletesOnceEveryPartArrived)
{
    Type1 sat;
    sat.svid = 5;
    sat.codeLow = 20000000;
    sat.cn0 = 160;
    // Mode 4 gives status 40. The DOP block's 180 gives a PDOP of 1.8, and the visibility block's
    // 3000 gives an elevation of 30.
    auto pos = [](uint32_t ms) {
        return Block(4006, 96, 2)
            .Time(ms, kWeek)
            .Put<uint8_t>(14, 4)
            .Put<double>(16, 1e6)
            .Put<uint8_t>(74, 7);
    };
    auto dop = [](uint32_t ms) { return Block(4001, 32).Time(ms, kWeek).Put<int16_t>(16, 180); };
    auto vis = [](uint32_t ms) {
        return Block(4012, 24)
            .Time(ms, kWeek)
            .Put<uint8_t>(14, 1)
            .Put<uint8_t>(15, 8)
            .Put<uint8_t>(16, 5)
            .Put<int16_t>(20, 3000);
    };
    auto chan = [](uint32_t ms) {
        return Block(4013, 40)
            .Time(ms, kWeek)
            .Put<uint8_t>(14, 1)
            .Put<uint8_t>(15, 12)
            .Put<uint8_t>(16, 8)
            .Put<uint8_t>(20, 5)
            .Put<uint8_t>(29, 1)
            .Put<uint16_t>(36, 2);
    };
    const Block base = Block(5949, 52).Time(500, kWeek).Put<double>(20, 4e6);

    struct Case {
        const char* what;
        std::vector<Block> blocks;
        bool complete;
        double elevation; // visibility only reaches satellites an epoch brought before it
    } const kCases[] = {
        {"all of one time",
         {sbftest::MeasEpoch(1000, kWeek, {sat}), pos(1000), dop(1000), vis(1000), chan(1000)},
         true,
         30},
        {"a part of another time starts afresh",
         {pos(1000), dop(1000), vis(1000), sbftest::MeasEpoch(2000, kWeek, {sat}), chan(2000)},
         false,
         0},
        {"after a base station the parts are kept",
         {pos(1000), dop(1000), vis(1000), base, sbftest::MeasEpoch(2000, kWeek, {sat}), chan(2000)},
         true,
         0},
    };
    for (const Case& c : kCases) {
        // Each case uses a fresh host, so parts from one case cannot complete another.
        testsupport::PluginHost fresh(SBF_PLUGIN);
        for (const Block& b : c.blocks)
            ASSERT_EQ(fresh.Decode(b.Bytes()), 1) << c.what;
        // Bit 0x400 of the flags marks a completed combined solution.
        EXPECT_EQ((fresh.Nav().flags & 0x400u) != 0, c.complete) << c.what;
        if (!c.complete)
            continue;
        const PosSolution& s = fresh.Nav().sol;
        EXPECT_EQ(s.x, 1e6) << c.what;
        EXPECT_EQ(s.status, 40) << c.what;
        EXPECT_FLOAT_EQ(s.pdop, 1.8f) << c.what;
        ASSERT_EQ(s.sats.count(5), 1u) << c.what;
        EXPECT_DOUBLE_EQ(s.sats.at(5).elevation, c.elevation) << c.what;
        // The epoch's C/N0 of 160 gives the 50 dB-Hz expected in the first band.
        EXPECT_EQ(s.sats.at(5).cnoBand[0], 50) << c.what;
        EXPECT_EQ(s.sats.at(5).used, 2) << c.what;
    }
}
