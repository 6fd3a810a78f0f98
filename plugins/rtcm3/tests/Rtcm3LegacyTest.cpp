// Legacy observations 1001-1004 and 1009-1012 and the station messages, from encoder-built frames.
#include <cmath>
#include <string>

#include "Rtcm3Harness.h"
#include "RtcmEncoder.h"

using rtcmtest::BitWriter;
using rtcmtest::Frame;
using rtcmtest::Plugin;

namespace {
// kLightMs is the distance light covers in one millisecond, 299792.458 m. It is the unit of the
// legacy ambiguity field and the step that Fraction-style range splits use.
constexpr double kC = 299792458.0;
constexpr double kLightMs = kC / 1000.0;
// These are the GPS carriers in Hz. An expected phase in cycles is metres × f / c, e.g. 20000 m ×
// 1575.42e6 / 299792458 ≈ 105103.6 cycles.
constexpr double kGpsL1 = 1575.42e6, kGpsL2 = 1227.60e6;

// One satellite of a legacy message in raw field values.
struct RawSat {
    // Each test starts from these defaults and changes only the field it probes, so every other
    // expected value can be worked from them. Values are raw field units.
    int id = 5;
    int l1Code = 0;
    int channel = 7;          // GLONASS only: k + 7
    uint64_t range = 1000000; // L1 pseudorange, 0.02 m (GPS 24 bits, GLONASS 25 bits)
    int64_t l1Phase = 1234;   // L1 phase range - pseudorange, 0.0005 m
    // With lock indicator 10, the first test expects 10 s, since indicators 0 to 23 count whole
    // seconds.
    int l1Lock = 10;
    // In 1002/1004 the ambiguity adds 70 × 299792.458 = 20985472.06 m to the 20000 m modulo-range.
    int ambiguity = 70; // whole light-ms (GPS) or 2 light-ms (GLONASS)
    // 180 × 0.25 gives the 45 dB-Hz that the GPS test expects for full messages.
    int l1Cnr = 180;    // 0.25 dB-Hz
    int l2Code = 2;
    int64_t l2Range = -150;  // L2 - L1 pseudorange, 0.02 m
    int64_t l2Phase = -4321; // L2 phase range - L1 pseudorange, 0.0005 m
    // Lock indicator 30 lies in the 24–47 band, which maps to 2·i − 24 s, so 36 s.
    int l2Lock = 30;
    // 160 × 0.25 = 40 dB-Hz, expected only from 1004 and 1012.
    int l2Cnr = 160;
};

// The default epoch 345600000 ms is 345600 s into the week. It is small enough for both the 30-bit
// GPS and 27-bit GLONASS fields.
struct RawHeader {
    int station = 1234;
    uint64_t epochMs = 345600000;
    int sync = 1;
    int smoothing = 1;
    // Smoothing interval is a 3-bit field, so 5 fits.
    int interval = 5;
};

// The body of a legacy message; count overrides the satellite count field.
std::vector<uint8_t> LegacyBody(int number, const RawHeader& h, const std::vector<RawSat>& sats,
                                int count = -1)
{
    // GLONASS messages differ in field widths: a 27-bit epoch, a 5-bit channel per satellite, a
    // 25-bit range and a 7-bit ambiguity.
    const bool glo = number >= 1009;
    // This maps both families onto types 1 to 4, e.g. 1004 → 1003 % 4 + 1 = 4 and 1009 → 1008 % 4
    // + 1 = 1.
    const int type = (number - 1) % 4 + 1; // 1 L1, 2 L1 full, 3 L1/L2, 4 L1/L2 full
    BitWriter w;
    w.U(12, static_cast<uint64_t>(number)).U(12, static_cast<uint64_t>(h.station));
    w.U(glo ? 27 : 30, h.epochMs).U(1, static_cast<uint64_t>(h.sync));
    // The count override lets a test announce more satellites than are written; 31 is the most the
    // 5-bit field holds.
    w.U(5, static_cast<uint64_t>(count < 0 ? static_cast<int>(sats.size()) : count));
    w.U(1, static_cast<uint64_t>(h.smoothing)).U(3, static_cast<uint64_t>(h.interval));
    for (const RawSat& s : sats) {
        // Fields are written in the order the plug-in must read them. One width out of step would
        // shift every later field and satellite.
        w.U(6, static_cast<uint64_t>(s.id)).U(1, static_cast<uint64_t>(s.l1Code));
        if (glo)
            w.U(5, static_cast<uint64_t>(s.channel));
        w.U(glo ? 25 : 24, s.range).S(20, s.l1Phase).U(7, static_cast<uint64_t>(s.l1Lock));
        // Only the full types 2 and 4 carry ambiguity and L1 C/N0. The ambiguity is 8 bits for GPS
        // and 7 for GLONASS.
        if (type == 2 || type == 4)
            w.U(glo ? 7 : 8, static_cast<uint64_t>(s.ambiguity)).U(8, static_cast<uint64_t>(s.l1Cnr));
        // The L2 block appears in types 3 and 4; its C/N0 appears only in type 4.
        if (type >= 3) {
            w.U(2, static_cast<uint64_t>(s.l2Code)).S(14, s.l2Range).S(20, s.l2Phase);
            w.U(7, static_cast<uint64_t>(s.l2Lock));
            if (type == 4)
                w.U(8, static_cast<uint64_t>(s.l2Cnr));
        }
    }
    // This is the bare body; every test wraps it with Frame before decoding.
    return w.Bytes();
}
} // namespace

// One satellite in each of the four GPS messages: each gives the fields it carries, phases in cycles.
// Without the ambiguity (1001, 1003) a phase lacks a whole number of cycles, a pseudorange whole
// light-milliseconds.
TEST(Rtcm3Legacy, GpsMessagesCarryTheirFields)
{
    // Plugin loads the library at RTCM3_PLUGIN. The ASSERT stops the test early if that failed,
    // rather than decoding through a null plug-in.
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    const RawSat s;
    // p1 = 1000000 × 0.02 = 20000 m, the pseudorange modulo one light-millisecond.
    const double p1 = s.range * 0.02;
    for (int number = 1001; number <= 1004; ++number) {
        SCOPED_TRACE(number);
        // full means ambiguity and L1 C/N0 are present; dual means the L2 block is present.
        const bool full = number == 1002 || number == 1004, dual = number >= 1003;
        ASSERT_EQ(p.Decode(Frame(LegacyBody(number, RawHeader{}, {s}))), 1);
        EXPECT_EQ(p.status.resultCode, 10);
        const RtcmMsgRecord& m = p.Msg();
        EXPECT_EQ(m.rtcm3.messageNumber, number);
        EXPECT_EQ(m.rtcm3.towMs, 345600000);
        EXPECT_EQ(m.rtcm3.numSats, 1);
        EXPECT_EQ(m.legacyHead.stationId, 1234);
        EXPECT_EQ(m.legacyHead.syncFlag, 1);
        EXPECT_EQ(m.legacyHead.smoothing, 1);
        EXPECT_EQ(m.legacyHead.smoothingInterval, 5);
        ASSERT_EQ(m.rtcm3.legacy.size(), 1u);
        const RtcmLegacySat& r = m.rtcm3.legacy[0];
        // Without the ambiguity the expected ranges and phases stay below one light-millisecond,
        // since nothing is added.
        const double a = full ? s.ambiguity * kLightMs : 0.0;
        EXPECT_EQ(r.sat, 5);
        EXPECT_NEAR(r.l1Range, p1 + a, 1e-6);
        // The L1 phase field is an offset from the pseudorange: 1234 × 0.0005 = 0.617 m, added
        // before conversion to cycles.
        EXPECT_NEAR(r.l1Phase, (p1 + a + s.l1Phase * 0.0005) * kGpsL1 / kC, 1e-6);
        EXPECT_EQ(r.l1Lock, 10.0);
        // -1 is the value expected when the message carries no C/N0.
        EXPECT_EQ(r.l1Cnr, full ? 45.0 : -1.0);
        EXPECT_EQ(r.l2Code, dual ? 2 : 0);
        // The L2 range is L1 plus −150 × 0.02 = −3 m, so 19997 m before ambiguity.
        EXPECT_NEAR(r.l2Range, dual ? p1 + a + s.l2Range * 0.02 : 0.0, 1e-6);
        EXPECT_NEAR(r.l2Phase, dual ? (p1 + a + s.l2Phase * 0.0005) * kGpsL2 / kC : 0.0, 1e-6);
        EXPECT_EQ(r.l2Lock, dual ? 36.0 : 0.0);
        // Only 1004 carries L2 C/N0; the others leave the -1 marker.
        EXPECT_EQ(r.l2Cnr, number == 1004 ? 40.0 : -1.0);
    }
}

TEST(Rtcm3Legacy, GlonassMessagesUseTheChannelFrequencies)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    // Channel fields 0, 7 and 13 give k = −7, 0 and 6: the lowest, the centre and the highest
    // channel tested.
    for (int channel : {0, 7, 13}) {
        RawSat s;
        s.id = 24;
        s.channel = channel;
        // 30000000 exceeds 2^24 = 16777216, so a 24-bit read would truncate it. It gives 600000 m.
        s.range = 30000000; // 25 bits: beyond the 24 of GPS
        const int k = channel - 7;
        // The GLONASS ambiguity counts two light-milliseconds: 2 × 299792.458 = 599584.916 m per
        // unit.
        const double p1 = s.range * 0.02, a = s.ambiguity * 599584.916;
        for (int number : {1009, 1012}) {
            SCOPED_TRACE(std::to_string(number) + " k " + std::to_string(k));
            RawHeader h;
            // 86399999 ms is the last millisecond of a day and fits the 27-bit time-of-day field.
            h.epochMs = 86399999; // 27 bits: time of day
            ASSERT_EQ(p.Decode(Frame(LegacyBody(number, h, {s}))), 1);
            const RtcmMsgRecord& m = p.Msg();
            EXPECT_EQ(m.rtcm3.towMs, 86399999);
            ASSERT_EQ(m.rtcm3.legacy.size(), 1u);
            const RtcmLegacySat& r = m.rtcm3.legacy[0];
            const double amb = number == 1012 ? a : 0.0;
            // For example, k = −7 gives f1 = 1602 − 7 × 0.5625 = 1598.0625 MHz and f2 = 1246 − 7 ×
            // 0.4375 = 1242.9375 MHz.
            const double f1 = 1602e6 + 562500.0 * k, f2 = 1246e6 + 437500.0 * k;
            EXPECT_EQ(r.sat, 24);
            // fcn keeps the raw channel field (k + 7), not k.
            EXPECT_EQ(r.fcn, channel);
            EXPECT_NEAR(r.l1Range, p1 + amb, 1e-6);
            EXPECT_NEAR(r.l1Phase, (p1 + amb + s.l1Phase * 0.0005) * f1 / kC, 1e-6);
            // 1009 has no L2 block, so its L2 phase stays 0.
            EXPECT_NEAR(r.l2Phase, number == 1012 ? (p1 + amb + s.l2Phase * 0.0005) * f2 / kC : 0.0, 1e-6);
            EXPECT_EQ(r.l2Cnr, number == 1012 ? 40.0 : -1.0);
        }
    }
}

// A field marked invalid leaves its value at 0 (C/N0 at -1), with no ambiguity added that would make it
// look like a measurement; the satellite keeps its other fields.
TEST(Rtcm3Legacy, InvalidFieldsStayEmpty)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    // Each case writes one field's invalid value into an otherwise default satellite. The flags
    // say which outputs must still be non-zero.
    struct Case {
        const char* what;
        void (*spoil)(RawSat&);
        bool l1Range, l1Phase, l2Range, l2Phase, l1Cnr;
    };
    // A bad pseudorange also empties both phases and the L2 range, since they are offsets from it.
    // A bad L1 phase touches only itself. −(1 << 19) is the lowest 20-bit signed value and −(1 <<
    // 13) the lowest 14-bit one.
    const Case cases[] = {
        {"pseudorange", [](RawSat& s) { s.range = 0x80000; }, false, false, false, false, true},
        {"L1 phase", [](RawSat& s) { s.l1Phase = -(1 << 19); }, true, false, true, true, true},
        {"L2 range", [](RawSat& s) { s.l2Range = -(1 << 13); }, true, true, false, true, true},
        {"L2 phase", [](RawSat& s) { s.l2Phase = -(1 << 19); }, true, true, true, false, true},
        {"C/N0", [](RawSat& s) { s.l1Cnr = 0; }, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawSat s;
        c.spoil(s);
        // A default satellite follows the spoiled one. An invalid field still has to be consumed
        // at full width, or this second satellite would decode wrong.
        ASSERT_EQ(p.Decode(Frame(LegacyBody(1004, RawHeader{}, {s, RawSat{}}))), 1);
        ASSERT_EQ(p.Msg().rtcm3.legacy.size(), 2u);
        const RtcmLegacySat& r = p.Msg().rtcm3.legacy[0];
        // Zero is the emptiness test because every valid default value here yields a non-zero
        // result.
        EXPECT_EQ(r.l1Range != 0, c.l1Range);
        EXPECT_EQ(r.l1Phase != 0, c.l1Phase);
        EXPECT_EQ(r.l2Range != 0, c.l2Range);
        EXPECT_EQ(r.l2Phase != 0, c.l2Phase);
        EXPECT_EQ(r.l1Cnr != -1.0, c.l1Cnr);
        // Lock is unaffected by any spoiled field, so it stays at 10 s in every case.
        EXPECT_EQ(r.l1Lock, 10.0);
        EXPECT_NE(p.Msg().rtcm3.legacy[1].l1Phase, 0.0); // the next satellite is read in place
    }
}

TEST(Rtcm3Legacy, LockTimesAndSatelliteIds)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    // These pairs pin each band's edges: 0–23 → i s, 24–47 → 2i−24, 48–71 → 4i−120, 72–95 →
    // 8i−408, 96–119 → 16i−1176, 120–126 → 32i−3096, and 127 → 1000 s.
    const std::pair<int, double> locks[] = {{0, 0},     {23, 23},   {24, 24},   {47, 70},  {48, 72},
                                            {71, 164},  {72, 168},  {95, 352},  {96, 360}, {119, 728},
                                            {120, 744}, {126, 936}, {127, 1000}};
    // Ids 1 to 39 pass through unchanged; from 40 on, 80 is added, e.g. 40 → 120 and 63 → 143.
    const std::pair<int, int> ids[] = {{1, 1}, {32, 32}, {39, 39}, {40, 120}, {63, 143}};
    std::vector<RawSat> sats;
    for (const auto& [indicator, seconds] : locks) {
        RawSat s;
        s.l1Lock = indicator;
        sats.push_back(s);
    }
    for (const auto& [id, sat] : ids) {
        RawSat s;
        s.id = id;
        sats.push_back(s);
    }
    // Eighteen satellites fit in one 1001 message, as the 5-bit count holds up to 31.
    ASSERT_EQ(p.Decode(Frame(LegacyBody(1001, RawHeader{}, sats))), 1);
    const auto& r = p.Msg().rtcm3.legacy;
    ASSERT_EQ(r.size(), sats.size());
    // Decoded satellites are expected in written order, so index i of the output matches lock case
    // i.
    for (size_t i = 0; i < std::size(locks); ++i)
        EXPECT_EQ(r[i].l1Lock, locks[i].second) << locks[i].first;
    for (size_t i = 0; i < std::size(ids); ++i)
        EXPECT_EQ(r[std::size(locks) + i].sat, ids[i].second) << ids[i].first;
}

// The GPS epoch time falling back by more than a day counts a new week; GLONASS times of day do not.
TEST(Rtcm3Legacy, WeekWrapOfGpsEpochTimes)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    struct Step {
        int number;
        uint64_t epochMs;
        int wraps;
    };
    // The order matters, because the wrap count and the previous GPS time persist in one Plugin.
    // 604799000 → 1000 falls more than a day (wrap 1). 86500000 falls only 86300000 ms (no wrap).
    // The 1012 step leaves the GPS reference alone, so 1002 at 1000 falls 86499000 ms from
    // 86500000 (wrap 2).
    const Step steps[] = {{1004, 604799000, 0}, {1004, 1000, 1}, {1004, 172800000, 1}, {1004, 86500000, 1},
                          {1012, 1000, 1},      {1002, 1000, 2}, {1004, 2000, 2}};
    for (const Step& s : steps) {
        RawHeader h;
        h.epochMs = s.epochMs;
        ASSERT_EQ(p.Decode(Frame(LegacyBody(s.number, h, {RawSat{}}))), 1);
        EXPECT_EQ(p.Msg().legacyHead.weekWraps, s.wraps) << s.number << " " << s.epochMs;
    }
}

// A count beyond the satellites the body holds hands out nothing.
TEST(Rtcm3Legacy, CountBeyondTheBody)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    for (int number : {1001, 1004, 1009, 1012}) {
        // Count 31 with two satellites written means the body ends 29 satellites early.
        ASSERT_EQ(p.Decode(Frame(LegacyBody(number, RawHeader{}, {RawSat{}, RawSat{}}, 31))), 1);
        // 100 with messageCode set is how the plug-in reports a message it could not read. numSats
        // and legacy stay empty rather than partial.
        EXPECT_EQ(p.status.resultCode, 100) << number;
        EXPECT_EQ(p.status.messageCode, number);
        EXPECT_TRUE(p.Msg().rtcm3.legacy.empty());
        EXPECT_EQ(p.Msg().rtcm3.numSats, 0);
    }
}

namespace {
// The text is an 8-bit count followed by one byte per character. count lets the announced length
// differ from the characters actually written.
void Text(BitWriter& w, const std::string& s, int count = -1)
{
    w.U(8, static_cast<uint64_t>(count < 0 ? static_cast<int>(s.size()) : count));
    for (char c : s)
        w.U(8, static_cast<uint8_t>(c));
}

// Station 4095 and ITRF year 63 are the largest values of their 12- and 6-bit fields.
std::vector<uint8_t> ArpBody(int number, int64_t x, int64_t y, int64_t z, int bits, int height)
{
    BitWriter w;
    w.U(12, static_cast<uint64_t>(number)).U(12, 4095).U(6, 63);
    // On the wire, indicator bits go out in the order 0, 1, 2, 4 before x, then 5 and 3 before y,
    // then bits 6–7 as one 2-bit field before z. The record must reassemble them into the original
    // positions.
    w.U(1, bits & 1).U(1, (bits >> 1) & 1).U(1, (bits >> 2) & 1).U(1, (bits >> 4) & 1).S(38, x);
    w.U(1, (bits >> 5) & 1).U(1, (bits >> 3) & 1).S(38, y).U(2, static_cast<uint64_t>(bits >> 6)).S(38, z);
    // Only 1006 adds the 16-bit antenna height at 0.0001 m, so 65535 → 6.5535 m. 1005 leaves 0.
    if (number == 1006)
        w.U(16, static_cast<uint64_t>(height));
    return w.Bytes();
}
} // namespace

TEST(Rtcm3Station, AntennaReferencePoint)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    // 2^37 − 1 is the largest 38-bit signed value, so y and z test both ends of the coordinate
    // range.
    const int64_t most = (int64_t{1} << 37) - 1;
    // Each indicator alone, so that a bit read into the wrong place shows.
    for (int bits : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF}) {
        for (int number : {1005, 1006}) {
            SCOPED_TRACE(std::to_string(number) + " bits " + std::to_string(bits));
            // x = −38692975138 × 0.0001 = −3869297.5138 m.
            ASSERT_EQ(p.Decode(Frame(ArpBody(number, -38692975138, most, -most, bits, 65535))), 1);
            EXPECT_EQ(p.status.resultCode, 10);
            const RtcmStationArp& a = p.Msg().arp;
            EXPECT_EQ(a.stationId, 4095);
            EXPECT_EQ(a.itrfYear, 63);
            EXPECT_EQ(a.indicators, bits);
            EXPECT_DOUBLE_EQ(a.x, -3869297.5138);
            EXPECT_DOUBLE_EQ(a.y, most * 0.0001);
            EXPECT_DOUBLE_EQ(a.z, -most * 0.0001);
            EXPECT_DOUBLE_EQ(a.antennaHeight, number == 1006 ? 6.5535 : 0.0);
        }
    }
}

// The 8-bit count may announce more than the 31 characters a text keeps: they are all read, so that
// the setup id and the serial number after them are read in place.
TEST(Rtcm3Station, AntennaDescriptors)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    // Forty characters, nine more than the 31 a descriptor keeps.
    const std::string long40(40, 'A');
    struct Case {
        int number;
        std::string descriptor, serial;
        std::string keptDescriptor, keptSerial;
    };
    // The cases cover 1007 without a serial, empty texts, exactly 31 characters kept whole, and 40
    // cut to 31. In the last case, setup id 201 and "SN" must still decode after all 40 bytes.
    const Case cases[] = {
        {1007, "TRM59800.00     SCIS", "", "TRM59800.00     SCIS", ""},
        {1008, "", "", "", ""},
        {1008, std::string(31, 'x'), "12345", std::string(31, 'x'), "12345"},
        {1008, long40, "SN", std::string(31, 'A'), "SN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        BitWriter w;
        w.U(12, static_cast<uint64_t>(c.number)).U(12, 77);
        Text(w, c.descriptor);
        w.U(8, 201);
        if (c.number == 1008)
            Text(w, c.serial);
        ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
        EXPECT_EQ(p.status.resultCode, 10);
        const RtcmAntennaDesc& a = p.Msg().antenna;
        EXPECT_EQ(a.stationId, 77);
        EXPECT_EQ(a.descriptor, c.keptDescriptor);
        // The stored length is the kept count, so 31 for the 40-character descriptor, not the
        // announced 40.
        EXPECT_EQ(a.descriptorLength, static_cast<int32_t>(c.keptDescriptor.size()));
        EXPECT_EQ(a.setupId, 201);
        EXPECT_EQ(a.serial, c.keptSerial);
        EXPECT_EQ(a.serialLength, static_cast<int32_t>(c.keptSerial.size()));
    }

    // A count beyond the body.
    BitWriter cut;
    cut.U(12, 1007).U(12, 77);
    // A count of 200 with three characters written runs past the body, so the message is refused
    // (100).
    Text(cut, "ABC", 200);
    ASSERT_EQ(p.Decode(Frame(cut.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 100);
}

TEST(Rtcm3Station, ReceiverAndAntennaDescriptors)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    BitWriter w;
    w.U(12, 1033).U(12, 41);
    // 1033 order is: antenna descriptor, setup id, antenna serial, receiver type, firmware,
    // receiver serial, each text with its own 8-bit count.
    Text(w, "SEPCHOKE_B3E6   SPKE");
    w.U(8, 3);
    Text(w, "5856");
    // 33 characters are cut to 31, while the firmware and receiver serial after them must still be
    // read in place.
    Text(w, std::string(33, 'R'));
    Text(w, "5.5.0");
    Text(w, "3075024");
    ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
    const RtcmReceiverDesc& r = p.Msg().receiverDesc;
    EXPECT_EQ(r.stationId, 41);
    EXPECT_STREQ(r.antenna, "SEPCHOKE_B3E6   SPKE");
    EXPECT_EQ(r.antennaLength, 20);
    EXPECT_EQ(r.setupId, 3);
    EXPECT_STREQ(r.antennaSerial, "5856");
    EXPECT_EQ(r.receiver, std::string(31, 'R'));
    EXPECT_EQ(r.receiverLength, 31);
    EXPECT_STREQ(r.firmware, "5.5.0");
    EXPECT_STREQ(r.receiverSerial, "3075024");
    EXPECT_EQ(r.receiverSerialLength, 7);
}

TEST(Rtcm3Station, SystemParametersAndPhysicalStation)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    BitWriter w;
    // Header fields are: 16-bit MJD, 17-bit seconds of day (86399 is the day's last second), 5-bit
    // entry count and 8-bit leap seconds. Each entry is a 12-bit message number, 1-bit sync flag
    // and 16-bit interval in 0.1 s: 10 → 1.0 s and 65535 → 6553.5 s.
    w.U(12, 1013).U(12, 9).U(16, 58000).U(17, 86399).U(5, 3).U(8, 18);
    w.U(12, 1004).U(1, 1).U(16, 10).U(12, 1019).U(1, 0).U(16, 65535).U(12, 1033).U(1, 1).U(16, 0);
    ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    const RtcmSystemParams& s = p.Msg().systemParams;
    EXPECT_EQ(s.stationId, 9);
    EXPECT_EQ(s.mjd, 58000);
    EXPECT_EQ(s.secondsOfDay, 86399);
    EXPECT_EQ(s.entryCount, 3);
    EXPECT_EQ(s.leapSeconds, 18);
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.entries[0].number, 1004);
    EXPECT_EQ(s.entries[0].synchronous, 1);
    EXPECT_DOUBLE_EQ(s.entries[0].interval, 1.0);
    EXPECT_EQ(s.entries[1].synchronous, 0);
    EXPECT_DOUBLE_EQ(s.entries[1].interval, 6553.5);
    EXPECT_EQ(s.entries[2].number, 1033);

    // More entries announced than the body holds: nothing is handed out.
    BitWriter cut;
    // 31 entries announced but one written: the message is refused and entries stay empty, not
    // partly filled.
    cut.U(12, 1013).U(12, 9).U(16, 58000).U(17, 1).U(5, 31).U(8, 18).U(12, 1004).U(1, 1).U(16, 10);
    ASSERT_EQ(p.Decode(Frame(cut.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_TRUE(p.Msg().systemParams.entries.empty());

    BitWriter phys;
    // After the station and 12-bit physical id comes a 6-bit ITRF year, then three 38-bit
    // coordinates at 0.0001 m. −(2^37) is the lowest value, −13743895.3472 m.
    phys.U(12, 1032).U(12, 100).U(12, 200).U(6, 5).S(38, -1).S(38, 12345678).S(38, -(int64_t{1} << 37));
    ASSERT_EQ(p.Decode(Frame(phys.Bytes())), 1);
    const RtcmPhysicalStation& ps = p.Msg().physicalStation;
    EXPECT_EQ(ps.stationId, 100);
    EXPECT_EQ(ps.physicalId, 200);
    EXPECT_EQ(ps.itrfYear, 5);
    EXPECT_DOUBLE_EQ(ps.x, -0.0001);
    EXPECT_DOUBLE_EQ(ps.y, 1234.5678);
    EXPECT_DOUBLE_EQ(ps.z, -13743895.3472);
}

// Only the biases the mask announces are in the message, in the order L1 C/A, L1 P, L2 C/A, L2 P.
TEST(Rtcm3Station, GlonassCodePhaseBiases)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    struct Case {
        int mask;
        double l1ca, l1p, l2ca, l2p;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {5, 0, 0.02, 0, -0.04}, {15, 0.02, -0.04, 0.06, -0.08}, {8, 0.02, 0, 0, 0}};
    for (const Case& c : cases) {
        BitWriter w;
        w.U(12, 1230).U(12, 33).U(1, 1).U(3, 7).U(4, static_cast<uint64_t>(c.mask));
        // Values go out in the order of the set bits from bit 3 down. They are 1, −2, 3, −4 units
        // of 0.02 m, so a value read into the wrong bias shows.
        int64_t v = 1;
        for (int bit = 3; bit >= 0; --bit)
            if (c.mask & (1 << bit)) {
                w.S(16, v);
                // The sign alternates with growing size: 1 → −2, then −(−2) + 1 = 3, then −4.
                v = v > 0 ? -(v + 1) : -v + 1;
            }
        ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
        const RtcmGloBiases& b = p.Msg().gloBiases;
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(b.stationId, 33);
        EXPECT_EQ(b.indicator, 1);
        EXPECT_EQ(b.mask, c.mask);
        EXPECT_DOUBLE_EQ(b.l1ca, c.l1ca);
        EXPECT_DOUBLE_EQ(b.l1p, c.l1p);
        EXPECT_DOUBLE_EQ(b.l2ca, c.l2ca);
        EXPECT_DOUBLE_EQ(b.l2p, c.l2p);
    }
}
