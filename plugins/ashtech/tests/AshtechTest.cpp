// The Ashtech plug-in driven as the core drives it, with MPC and PBN frames built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AshtechFrames.h"
#include "testsupport/PluginHost.h"

using ashtest::Mpc;
using ashtest::MpcFrame;
using ashtest::Pbn;
using ashtest::PbnFrame;

namespace {
// Speed of light in m/s; Record turns its ranges in meters into the seconds the frame carries, so
// the decoder's ranges can be checked in meters.
constexpr double kC = 299792458.0;
constexpr double kPi = 3.141592653589793;

// Each test gets a freshly loaded plug-in, and SetUp stops the test if loading failed.
class Ashtech : public ::testing::Test {
protected:
    testsupport::PluginHost p{ASHTECH_PLUGIN};
    void SetUp() override { ASSERT_TRUE(p.Loaded()); }
    // One value of the last epoch, picked by satellite, signal code and kind; the tests use kind 0
    // for range, 1 for phase, 2 for Doppler and 3 for SNR.
    double Obs(int32_t sat, int32_t code, int32_t kind)
    {
        return testsupport::ObsOf(p.Epoch(), sat, code, kind);
    }
    // A PBN frame with only its time set, enough to give the decoder the time that later MPC tags
    // count from.
    int DecodePbn(uint32_t towMs) { return p.Decode(PbnFrame(Pbn{towMs})); }
};

// The values differ by satellite and by block, so a swapped block or satellite shows. The range is
// sent as (21000000 + sat·1000 + b) / c seconds, so the expected range is 21000000 + sat·1000 + b
// meters. The Doppler −12345678 in 0.0001 Hz is −1234.5678 Hz.
Mpc Record(uint8_t sat, uint8_t left, uint16_t tag = 0)
{
    Mpc m;
    m.sat = sat;
    m.left = left;
    m.tag = tag;
    m.elevation = 45;
    m.azimuth = 60;
    m.channel = 9;
    for (int b = 0; b < 3; ++b) {
        m.block[b].snr = static_cast<uint8_t>(40 + b);
        m.block[b].phase = 110000000.25 + sat * 1000 + b;
        m.block[b].rangeSeconds = (21000000.0 + sat * 1000 + b) / kC;
        m.block[b].doppler = -12345678 + b;
    }
    return m;
}
} // namespace

TEST_F(Ashtech, DescriptorNamesTheFormat)
{
    EXPECT_STREQ(p.desc.name, "ashTech");
    EXPECT_EQ(p.desc.typeId, 11);
    EXPECT_STREQ(p.desc.messages, "MPC PBN");
    EXPECT_EQ(std::string(p.desc.sync[0], 7), "$PASHR,");
    EXPECT_EQ(p.desc.syncLen[0], 7);
    EXPECT_EQ(p.desc.syncLen[1], 0);
    EXPECT_EQ(p.desc.headerLen[0], 13);
    EXPECT_EQ(p.desc.lenAdd[0], 0);
    EXPECT_EQ(p.desc.keepBytes, 6);
    // The version is this 13-character prefix followed by six more characters, 19 in all.
    EXPECT_EQ(std::strncmp(p.desc.version, "03.03.181113.", 13), 0);
    EXPECT_EQ(std::strlen(p.desc.version), 19u);
}

TEST_F(Ashtech, LengthAndCheck)
{
    const auto mpc = MpcFrame(Record(5, 0));
    Pbn wrap;
    wrap.towMs = 0xFFFFFFFF; // the word sum wraps at 65536
    wrap.xyz[0] = -1e300;
    const auto pbn = PbnFrame(wrap);
    // MPC is 11 head bytes, a 7-byte header, 3 blocks of 29 bytes, a checksum byte and CR LF: 11 +
    // 7 + 87 + 1 + 2 = 108. PBN is 11 + 54 body bytes + a 2-byte sum + CR LF = 69.
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, mpc.data()), 108);
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, pbn.data()), 69);
    auto other = pbn;
    // Only the record name changes; the sum and line end stay valid, so only the name can make the
    // check fail.
    std::memcpy(other.data() + 7, "POS,", 4);

    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        int valid;
    };
    auto spoil = [](std::vector<uint8_t> f, size_t at, uint8_t v) {
        f[at] = v;
        return f;
    };
    // MPC byte 105 is the checksum and 106–107 the line end; PBN bytes 65–66 hold the sum and 67
    // the CR.
    const Case cases[] = {
        {"MPC", mpc, 1},
        {"PBN with a wrapping sum", pbn, 1},
        {"MPC checksum byte", spoil(mpc, 105, mpc[105] ^ 1), 0},
        {"MPC body byte", spoil(mpc, 40, mpc[40] ^ 0x10), 0},
        {"MPC ending LF CR", spoil(spoil(mpc, 106, '\n'), 107, '\r'), 0},
        {"PBN sum word", spoil(pbn, 66, pbn[66] ^ 1), 0},
        {"PBN without CR", spoil(pbn, 67, ' '), 0},
        {"another record", other, 0},
        {"MPC cut short", std::vector<uint8_t>(mpc.begin(), mpc.begin() + 60), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name and code are preset to non-zero values, so the test sees Check clear them in
        // every case, whether valid or not.
        char name[50] = "x";
        int32_t code = 7;
        EXPECT_EQ(p.Check(c.frame, name, &code), c.valid);
        EXPECT_EQ(name[0], 0);
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, other.data()), 0);
}

// Three records with counts 2, 1, 0 make one epoch, handed out with the last; every block's values in
// their units, L2 P under the GPS or the GLONASS code.
TEST_F(Ashtech, RunOfRecordsMakesOneEpoch)
{
    // The host's first option field supplies the GPS week.
    p.settings.options.field1 = 2300;
    // The PBN time of 4000 s lies in the half hour starting at 3600 s; tag 100 is 100 × 50 ms = 5
    // s, which gives 3605 s.
    ASSERT_EQ(DecodePbn(4000000), 1);
    const uint8_t sats[] = {5, 33, 52};
    // Receiver numbers 5, 33 and 52 become 5, 1793 and 38, following the mapping that
    // SatelliteNumbers checks.
    const int32_t numbers[] = {5, 1793, 38};
    // The records still to come count down 2, 1, 0; only the record with 0 hands out the epoch.
    EXPECT_EQ(p.Decode(MpcFrame(Record(sats[0], 2, 100))), 0);
    EXPECT_EQ(p.Decode(MpcFrame(Record(sats[1], 1, 100))), 0);
    EXPECT_EQ(p.Decode(MpcFrame(Record(sats[2], 0, 100))), 1);
    EXPECT_EQ(p.status.resultCode, 1);
    const ObsEpoch& e = p.Epoch();
    EXPECT_EQ(e.time.week, 2300);
    EXPECT_DOUBLE_EQ(e.time.secondsOfWeek, 3605.0);
    EXPECT_EQ(e.time.hour, 1);
    EXPECT_EQ(e.time.minute, 0);
    ASSERT_EQ(e.sats.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const int32_t sat = numbers[i];
        SCOPED_TRACE(sat);
        const Mpc m = Record(sats[i], 0);
        ASSERT_TRUE(e.sats.count(sat));
        EXPECT_EQ(e.sats.at(sat).sat, sat);
        EXPECT_EQ(e.sats.at(sat).freqNo, -100); // the channel byte is no frequency number
        // Satellite numbers below 38 keep L2 P under code 11, the others under code 10.
        const int32_t codes[] = {0, 1, sat < 38 ? 11 : 10};
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(Obs(sat, codes[b], 3), m.block[b].snr);
            EXPECT_NEAR(Obs(sat, codes[b], 0), 21000000.0 + sats[i] * 1000 + b, 1e-6);
            EXPECT_EQ(Obs(sat, codes[b], 1), m.block[b].phase);
            EXPECT_NEAR(Obs(sat, codes[b], 2), -1234.5678 + b * 0.0001, 1e-9);
        }
        EXPECT_DOUBLE_EQ(e.geometry.at(sat).elevation, 45 * kPi / 180);
        // Azimuth 60 in 2-degree units is 120 degrees.
        EXPECT_DOUBLE_EQ(e.geometry.at(sat).azimuth, 120 * kPi / 180);
    }
    // The next run starts a new epoch.
    EXPECT_EQ(p.Decode(MpcFrame(Record(7, 0, 120))), 1);
    EXPECT_EQ(p.Epoch().sats.size(), 1u);
    EXPECT_DOUBLE_EQ(p.Epoch().time.secondsOfWeek, 3606.0);
}

TEST_F(Ashtech, SatelliteNumbers)
{
    // Bytes 1–32 stay as they are, 33–51 add 1760, and 52–65 subtract 14. Bytes 0 and above 65
    // give no satellite, but the record still ends the run.
    const std::pair<uint8_t, int32_t> cases[] = {{1, 1},     {32, 32},   {33, 1793}, {51, 1811},
                                                 {52, 38},   {65, 51},   {0, 0},     {66, 0}, {255, 0}};
    for (const auto& [byte, sat] : cases) {
        SCOPED_TRACE(int(byte));
        ASSERT_EQ(p.Decode(MpcFrame(Record(byte, 0))), 1);
        if (sat == 0)
            EXPECT_TRUE(p.Epoch().sats.empty());
        else
            EXPECT_EQ(p.Epoch().sats.count(sat), 1u);
    }
}

// The tag counts within the half hour of the last PBN time; records just after the half hour's turn,
// dated by the PBN before it, belong to the next half hour.
TEST_F(Ashtech, EpochTimeFromTheLastPosition)
{
    // Traced cases: 1799 s falls in the half hour from 0, so tag 0 would be 0 s, which lies behind
    // the PBN time and is moved on to 1800 s. At 604799 s the half hour starts at 603000 s; tag 20
    // is 1 s, giving 603001 s, which is moved on to 604801 s, that is second 1 of week 2001.
    p.settings.options.field1 = 2000;
    struct Case {
        uint32_t pbnMs;
        uint16_t tag;
        double seconds;
    } const cases[] = {
        {4000000, 100, 3605.0}, {4000000, 35999, 5399.95}, {1799000, 0, 1800.0}, {1800000, 0, 1800.0},
        {604799000, 20, 604801.0 - 604800.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ASSERT_EQ(DecodePbn(c.pbnMs), 1);
        ASSERT_EQ(p.Decode(MpcFrame(Record(3, 0, c.tag))), 1);
        EXPECT_NEAR(p.Epoch().time.secondsOfWeek, c.seconds, 1e-9);
        EXPECT_EQ(p.Epoch().time.week, c.pbnMs == 604799000 ? 2001 : 2000);
    }
}

// The week is the host's first field, taken once; a time of week that falls back across the week's end
// moves it on.
TEST_F(Ashtech, WeekTakenOnceAndCarriedOverTheWeekEnd)
{
    p.settings.options.field1 = 2000;
    ASSERT_EQ(DecodePbn(604790000), 1);
    EXPECT_EQ(p.Nav().time.week, 2000);
    // A changed option after the week has been taken, and even after a reset, must not move the
    // week.
    p.settings.options.field1 = 1500;
    p.Decode({}); // a reset keeps it too
    ASSERT_EQ(DecodePbn(604799000), 1);
    EXPECT_EQ(p.Nav().time.week, 2000);
    // A time of week falling back from 604799 s to 1 s carries the week on to 2001.
    ASSERT_EQ(DecodePbn(1000), 1);
    EXPECT_EQ(p.Nav().time.week, 2001);
    EXPECT_DOUBLE_EQ(p.Nav().time.secondsOfWeek, 1.0);
}

TEST_F(Ashtech, L1PWithoutPhaseButWithSignalIsLeftOut)
{
    // L1 P with zero phase is dropped only when its SNR is non-zero; with SNR 0 it is kept.
    for (uint8_t snr : {40, 0}) {
        SCOPED_TRACE(int(snr));
        Mpc m = Record(9, 0);
        m.block[1].phase = 0;
        m.block[1].snr = snr;
        m.block[2].phase = 0; // L2 P is stored whatever it holds
        m.block[2].snr = 30;
        ASSERT_EQ(p.Decode(MpcFrame(m)), 1);
        EXPECT_EQ(p.Epoch().sats.at(9).obs.count(1), snr == 0 ? 1u : 0u);
        EXPECT_EQ(Obs(9, 11, 1), 0.0);
        EXPECT_EQ(Obs(9, 11, 3), 30.0);
    }
}

TEST_F(Ashtech, PositionRecord)
{
    p.settings.options.field1 = 2317;
    Pbn b;
    // 36001500 ms is 36001.5 s, which falls in hour 10.
    b.towMs = 36001500;
    b.site = "AB12";
    b.xyz[0] = 4177549.125;
    b.xyz[1] = 855434.5;
    b.xyz[2] = 4727316.25;
    b.velocity[0] = 0.5f;
    b.velocity[1] = -1.25f;
    b.velocity[2] = 2.0f;
    // The PDOP is sent in hundredths, so 187 gives 1.87.
    b.pdop100 = 187;
    ASSERT_EQ(p.Decode(PbnFrame(b)), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    const GnssNav& n = p.Nav();
    EXPECT_EQ(n.flags, 0x41u);
    EXPECT_EQ(n.time.week, 2317);
    EXPECT_DOUBLE_EQ(n.time.secondsOfWeek, 36001.5);
    EXPECT_EQ(n.time.hour, 10);
    EXPECT_STREQ(n.pos.refStation, "AB12");
    EXPECT_EQ(n.pos.x, b.xyz[0]);
    EXPECT_EQ(n.pos.y, b.xyz[1]);
    EXPECT_EQ(n.pos.z, b.xyz[2]);
    EXPECT_EQ(n.pos.velN, 0.5);
    EXPECT_EQ(n.pos.velE, -1.25);
    EXPECT_EQ(n.pos.velD, 2.0);
    EXPECT_FLOAT_EQ(n.pdop, 1.87f);
    // DOPs the PBN record does not carry are set to −1.
    EXPECT_EQ(n.gdop, -1.0f);
    EXPECT_EQ(n.hdop, -1.0f);
    EXPECT_EQ(n.vdop, -1.0f);
    EXPECT_EQ(n.tdop, -1.0f);
}

// A record cut short, or one of another name, is not read; the run it interrupts goes on.
TEST_F(Ashtech, ShortOrForeignRecordsAreNotRead)
{
    // A count of 1 opens a run, so nothing is handed out yet.
    ASSERT_EQ(p.Decode(MpcFrame(Record(4, 1))), 0);
    auto cut = MpcFrame(Record(6, 0));
    // Cut from 108 to 90 bytes, the record is not read (result 100), but Decode still returns 1.
    cut.resize(90);
    EXPECT_EQ(p.Decode(cut), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    auto foreign = PbnFrame(Pbn{});
    std::memcpy(foreign.data() + 7, "XYZ,", 4);
    EXPECT_EQ(p.Decode(foreign), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    // Count 0 closes the run with satellites 4 and 8 only.
    EXPECT_EQ(p.Decode(MpcFrame(Record(8, 0))), 1);
    EXPECT_EQ(p.Epoch().sats.size(), 2u);
    EXPECT_EQ(p.Epoch().sats.count(6), 0u);
}
