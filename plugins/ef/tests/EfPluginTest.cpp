// The EF plug-in driven through its entry points with frames built here (and 1004 frames written by the
// core's EF writer), and through the core on a stream with damaged frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "DeGnss.h"
#include "EfFrames.h"
#include "core/DeHub.h"
#include "core/GnssEpoch40.h"
#include "ef/EfObsBlock.h"

// Entry point of the plug-in library. Host calls it first to fill its PluginDescriptor, then
// resets the instance through DecoderData with a null frame before any test runs.
extern "C" int32_t JudgementType(PluginDescriptor* d);

using eftest::Body;
using eftest::Frame;

namespace {
// Geometry is compared in radians: the raw elevation 90 and azimuth 45 that the blocks carry come
// out as kPi / 4 and kPi / 2.
constexpr double kPi = 3.141592653589793;
// Result codes seen in status.resultCode. 101 means a scrambled frame arrived with no password,
// and 102 means the password was wrong. 103 means the frame decoded but gave the caller nothing,
// as for message 1006 or a satellite number outside the accepted ranges.
constexpr int32_t kNoPassword = 101, kBadPassword = 102, kNothing = 103;

// Each test builds its own Host, so every test starts on a fresh plug-in instance with no password
// and no records from earlier tests.
class Ef : public ::testing::Test {
protected:
    eftest::Host p{&JudgementType};
    // The instance pointer from the descriptor is a DeGnss. Tests read records it keeps (rxStatus,
    // rxMessage, rxValues, rxText) that the result block does not carry.
    DeGnss& Decoder() { return *static_cast<DeGnss*>(p.desc.instance); }
    // Without an instance no entry point can be called, so the test stops here.
    void SetUp() override { ASSERT_TRUE(p.Loaded()); }
};

// Message 1900 body of 15 bytes: a signed first value written as 16 bits, four more 16-bit values,
// a 32-bit integer and a byte. Tests read values[0] as first / 100 (1234 gives 12.34, -250 gives
// -2.5), values[4] as 5 / 100 = 0.05, the integer as 77 and the byte as 9.
std::vector<uint8_t> Status1900(int16_t first)
{
    return Body().U16(static_cast<uint16_t>(first)).U16(2).U16(3).U16(4).U16(5).U32(77).U8(9).b;
}
} // namespace

// Checks the fixed descriptor: name, type 8, version prefix, the two five-byte sync patterns, a
// 20-byte head for both and four kept bytes.
TEST_F(Ef, DescriptorLengthAndCheck)
{
    EXPECT_STREQ(p.desc.name, "KavelGNSS");
    EXPECT_EQ(p.desc.typeId, 8);
    EXPECT_EQ(std::string(p.desc.version).substr(0, 13), "03.03.181113.");
    EXPECT_EQ(std::string(p.desc.sync[0], 5), "@KBEF");
    EXPECT_EQ(std::string(p.desc.sync[1], 5), "@KTNJ");
    EXPECT_EQ(p.desc.syncLen[2], 0);
    EXPECT_EQ(p.desc.headerLen[0], 20);
    EXPECT_EQ(p.desc.headerLen[1], 20);
    EXPECT_EQ(p.desc.keepBytes, 4);

    // A length that cannot hold the head is refused, so the host never cuts a frame shorter than it.
    struct {
        uint16_t length;
        int32_t expected;
    } lengths[] = {{0, 0}, {7, 0}, {19, 0}, {20, 20}, {8000, 8000}, {65535, 65535}};
    // Each length is written little-endian at offset 7 of a zeroed 20-byte head, where GetLen
    // reads it. Lengths 0 to 19 come back as 0, while 20 up to the 16-bit limit 65535 come back
    // unchanged.
    for (const auto& c : lengths) {
        std::vector<uint8_t> head(20, 0);
        ef::SetLe(head, 7, c.length, 2);
        EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, head.data()), c.expected) << c.length;
    }

    // The short frames show the sum rule: the two bytes at offset 5 must match the bytes that
    // follow them. A 7-byte frame with 0 there has nothing to sum and passes, while 1 fails. With
    // one byte 0x33 after them, 0x33 passes and 0x34 fails. A head-only frame from Frame passes.
    struct {
        std::vector<uint8_t> frame;
        int pattern;
        int expected;
    } checks[] = {
        {{'@', 'K', 'B', 'E', 'F', 0, 0}, 0, 1}, // 7 bytes: empty sum
        {{'@', 'K', 'B', 'E', 'F', 1, 0}, 0, 0},
        {{'@', 'K', 'B', 'E', 'F', 0x33, 0, 0x33}, 0, 1}, // one summed byte
        {{'@', 'K', 'T', 'N', 'J', 0x34, 0, 0x33}, 1, 0},
        {Frame(1006, {}), 0, 1},
    };
    for (const auto& c : checks) {
        // name starts as seven x characters and sub as -1, so the checks below prove that Check
        // wrote both, even when the sum fails.
        char name[8] = "xxxxxxx";
        int32_t sub = -1;
        EXPECT_EQ(p.desc.Check(p.desc.instance, c.pattern, c.frame.data(),
                               static_cast<int32_t>(c.frame.size()), name, &sub),
                  c.expected);
        // Named before the sum is tested.
        EXPECT_STREQ(name, c.pattern == 1 ? "KTNJ" : "KBEF");
        EXPECT_EQ(sub, c.pattern);
    }
}

TEST_F(Ef, ScrambledFramesNeedTheirPassword)
{
    // Frame scrambles the body with "right" and sets the scrambled flag before it writes length
    // and checksum. The checksum therefore covers the scrambled bytes.
    eftest::Head h;
    h.id = 1900;
    h.password = "right";
    const auto scrambled = Frame(h, Status1900(1234));

    // No password yet.
    EXPECT_EQ(p.Decode(scrambled), 1);
    EXPECT_EQ(p.status.resultCode, kNoPassword);
    EXPECT_EQ(p.status.decoderFlag, 0);
    EXPECT_EQ(p.Nav().flags, 0u);

    // Password sends the key zero-terminated, with length -1 and its byte count in the pattern
    // argument; a set password returns 0.
    EXPECT_EQ(p.Password("wrong"), 0);
    EXPECT_EQ(p.Decode(scrambled), 1);
    EXPECT_EQ(p.status.resultCode, kBadPassword);
    // A wrong key leaves the status record undecoded, so values[0] is still 0.
    EXPECT_EQ(Decoder().rxStatus.values[0], 0.0);

    EXPECT_EQ(p.Password("right"), 0);
    // A reset keeps the password; a call with length -2 changes nothing.
    EXPECT_EQ(p.Call(nullptr, 0, 0), 0);
    EXPECT_EQ(p.Call(nullptr, -2, 0), 0);
    EXPECT_EQ(p.Decode(scrambled), 1);
    EXPECT_EQ(p.status.resultCode, ResultOther);
    EXPECT_EQ(p.status.decoderFlag, 1);
    // 1234 from Status1900, divided by 100.
    EXPECT_DOUBLE_EQ(Decoder().rxStatus.values[0], 12.34);
    EXPECT_EQ(Decoder().rxStatus.integer, 77);

    // Count 0 leaves no password.
    EXPECT_EQ(p.Password("right", 0), 0);
    EXPECT_EQ(p.Decode(scrambled), 1);
    EXPECT_EQ(p.status.resultCode, kNoPassword);

    // A password of 300 bytes is its first 255.
    const std::string longKey(300, 'k');
    h.password = longKey.substr(0, 255);
    // Host passes the full count 300. The frame scrambled with only the first 255 bytes decodes,
    // so the plug-in keeps just those.
    p.Password(longKey);
    EXPECT_EQ(p.Decode(Frame(h, Status1900(1))), 1);
    EXPECT_EQ(p.status.resultCode, ResultOther);

    // Every body length restores, whatever its remainder by eight (the writer leaves a part block clear).
    h.password = "right";
    p.Password("right");
    h.id = 1908;
    // Each body is a 16-bit count plus n characters, so lengths run from 2 to 19 and hit every
    // remainder by eight at least twice. Each length uses its own letter, so text left over from a
    // previous message would not match.
    for (size_t n = 0; n <= 17; ++n) {
        const std::string text(n, static_cast<char>('a' + n));
        p.Decode(Frame(h, Body().U16(n).Text(text).b));
        EXPECT_EQ(p.status.resultCode, ResultOther) << n;
        EXPECT_EQ(Decoder().rxMessage, text) << n;
    }
    // A head-only scrambled frame carries a zero body sum.
    h.id = 1006;
    EXPECT_EQ(p.Decode(Frame(h, {})), 1);
    // The frame is 22 bytes, two more than the 20-byte head the descriptor states. It decodes with
    // decoderFlag 1 yet hands nothing to the caller.
    EXPECT_EQ(p.last.size(), 22u);
    EXPECT_EQ(p.status.resultCode, kNothing);
    EXPECT_EQ(p.status.decoderFlag, 1);
}

// SignalCode reads a layout-0 signal byte with the band in the low four bits and the type in the
// high four, as in Obs1001's 0x01 (band 1, type 0, code 10). Pairs with no code give 20000, as
// 0x20, 0x51, 0x07 and 0x1F do.
TEST_F(Ef, SignalCodeOfLayoutZeroSignalBytes)
{
    struct {
        uint8_t signal;
        int32_t code;
    } cases[] = {{0x00, 0},     {0x10, 1},     {0x20, 20000}, {0x01, 10}, {0x31, 17},    {0x41, 18},
                 {0x51, 20000}, {0x02, 20000}, {0x22, 20000}, {0x23, 21}, {0x93, 20},    {0x14, 0},
                 {0x24, 20000}, {0x35, 12},    {0x95, 10},    {0x46, 20}, {0x07, 20000}, {0x1F, 20000}};
    for (const auto& c : cases)
        EXPECT_EQ(DeGnss::SignalCode(c.signal), c.code) << std::hex << int(c.signal);
}

namespace {
// A 1001 satellite block with one further signal in the field order of a sync pattern. Layout 0 names the
// satellite by number and the signal by a signal byte; other layouts by system, PRN and code.
std::vector<uint8_t> Obs1001(int pattern, int layout, uint8_t blockLength)
{
    // alt selects the KTNJ field order, in which several fields trade places with the KBEF order,
    // so each offset below is picked by it.
    const bool alt = pattern == 1;
    // The satellite block starts with its own length. Bytes between the used fields and the end
    // stay zero, which is why lengths above 28 decode alike.
    std::vector<uint8_t> s(blockLength, 0);
    s[0] = blockLength;
    if (layout == 0) {
        ef::SetLe(s, alt ? 1 : 2, 5, 2); // G05
        s[alt ? 3 : 1] = 0x01;           // band 1, type 0: code 10
    } else {
        s[alt ? 3 : 1] = 12; // code
        s[alt ? 1 : 2] = 2;  // GLONASS
        s[alt ? 2 : 3] = 4;  // R04
    }
    // Range is a high byte times 2^32 plus a 32-bit low part, in millimetres: 1 and 0 give
    // 4294967.296 m. Phase is built the same way: 2 and 123456 give 2 * 4294967.296 + 123.456 m.
    s[alt ? 8 : 4] = 1;                     // range high part
    ef::SetLe(s, alt ? 4 : 5, 0, 4);        // range low part
    ef::SetLe(s, 9, 0, 4);                  // no Doppler
    ef::SetLe(s, alt ? 17 : 13, 123456, 4); // phase low part
    ef::SetLe(s, alt ? 13 : 17, 2, 4);      // phase high part
    s[21] = 160;                            // 40 dB-Hz
    ef::SetLe(s, 22, 0xFFFF, 2);            // no lock time
    // Frequency number -3, stored as a byte and expected back as freqNo -3.
    s[24] = static_cast<uint8_t>(-3);
    s[25] = 90; // 45 degrees
    s[26] = 45; // 90 degrees
    // One further signal follows. Its count sits at offset 27 in KTNJ order and in the block's
    // last byte in KBEF order.
    s[alt ? 27 : blockLength - 1] = 1;
    // A 20-byte signal block led by its length. Its code byte is the signal byte 0x11 (code 11) in
    // layout 0; other layouts give code 13 directly.
    std::vector<uint8_t> sig(20, 0);
    sig[0] = 20;
    sig[1] = layout == 0 ? 0x11 : 13;
    sig[alt ? 4 : 2] = 0xFF;                // -1 mm from a high byte of 0xFF ...
    ef::SetLe(sig, alt ? 2 : 3, 0xFFFF, 2); // ... and low bits 0xFFFF
    // Doppler is in units of 0.0001, so 12345 gives 1.2345.
    ef::SetLe(sig, 5, 12345, 4);
    // This signal's phase is 500 low and 0 high, expected as 0.5 m on its own rather than as a
    // difference from the first signal.
    ef::SetLe(sig, alt ? 13 : 9, 500, 4);
    ef::SetLe(sig, alt ? 9 : 13, 0, 4);
    // CNR 100 in quarter dB-Hz gives 25.0, and lock time 500 stays 500.
    sig[17] = 100;
    ef::SetLe(sig, 18, 500, 2);
    s.insert(s.end(), sig.begin(), sig.end());
    return s;
}
} // namespace

TEST_F(Ef, ObservationsInBothFieldOrders)
{
    struct {
        int pattern, layout;
        uint8_t blockLength; // more than the 28 bytes needed: the count of further signals moves with it
        int32_t sat, code1, code2;
    } cases[] = {
        {0, 0, 28, 5, 10, 11}, {0, 1, 30, 41, 12, 13}, {1, 0, 31, 5, 10, 11}, {1, 3, 28, 41, 12, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " layout " << c.layout);
        eftest::Head h;
        h.id = 1001;
        h.pattern = c.pattern;
        h.layout = static_cast<uint8_t>(c.layout);
        h.count = 2;
        h.week = 2300;
        // 345600500 ms is 345600.5 s of week 2300.
        h.towMs = 345600500;
        auto body = Obs1001(c.pattern, c.layout, c.blockLength);
        // A second satellite starts where the first one's signal blocks end.
        auto second = Obs1001(c.pattern, c.layout, c.blockLength);
        // The byte changed is the satellite number in layout 0 and the PRN otherwise, so the
        // second satellite becomes 9 or R09 (46).
        second[c.layout == 0 ? (c.pattern == 1 ? 1 : 2) : (c.pattern == 1 ? 2 : 3)] = 9;
        body.insert(body.end(), second.begin(), second.end());
        ASSERT_EQ(p.Decode(Frame(h, body)), 1);
        EXPECT_EQ(p.status.resultCode, ResultEpoch);
        EXPECT_EQ(p.status.messageCode, 1001);
        ObsEpoch& e = p.Epoch();
        EXPECT_EQ(e.time.week, 2300);
        EXPECT_DOUBLE_EQ(e.time.secondsOfWeek, 345600.5);
        ASSERT_EQ(e.sats.size(), 2u);
        const int32_t second_sat = c.layout == 0 ? 9 : 46;
        EXPECT_TRUE(e.sats.count(second_sat));
        EXPECT_DOUBLE_EQ(p.Obs(c.sat, c.code1, gnss::KindRange), 4294967.296);
        EXPECT_DOUBLE_EQ(p.Obs(c.sat, c.code1, gnss::KindPhase), 2 * 4294967.296 + 123.456);
        EXPECT_TRUE(std::isnan(p.Obs(c.sat, c.code1, gnss::KindDoppler)));
        EXPECT_DOUBLE_EQ(p.Obs(c.sat, c.code1, gnss::KindCnr), 40.0);
        EXPECT_TRUE(std::isnan(p.Obs(c.sat, c.code1, gnss::KindLockTime)));
        // The further signal's range is the first range minus 1 mm, taken from its all-ones
        // difference bytes.
        EXPECT_NEAR(p.Obs(c.sat, c.code2, gnss::KindRange), 4294967.296 - 0.001, 1e-9);
        EXPECT_NEAR(p.Obs(c.sat, c.code2, gnss::KindPhase), 0.5, 1e-9);
        EXPECT_NEAR(p.Obs(c.sat, c.code2, gnss::KindDoppler), 1.2345, 1e-12);
        EXPECT_DOUBLE_EQ(p.Obs(c.sat, c.code2, gnss::KindCnr), 25.0);
        EXPECT_DOUBLE_EQ(p.Obs(c.sat, c.code2, gnss::KindLockTime), 500.0);
        EXPECT_EQ(e.sats.at(c.sat).freqNo, -3);
        EXPECT_DOUBLE_EQ(e.geometry.at(c.sat).elevation, kPi / 4);
        EXPECT_DOUBLE_EQ(e.geometry.at(c.sat).azimuth, kPi / 2);
        EXPECT_EQ(e.extra.count(100), c.layout == 1 ? 1u : 0u);
        EXPECT_FALSE(e.signalKeys.empty());
    }
}

TEST_F(Ef, ObservationBlocksStayInsideTheFrame)
{
    // A 28-byte KBEF layout-0 block whose last byte counts one 20-byte signal block, 48 bytes in
    // all.
    const auto whole = Obs1001(0, 0, 28);
    struct {
        const char* what;
        uint8_t count;
        std::vector<uint8_t> body;
        int32_t result;
        size_t sats;
    } cases[] = {
        {"no satellite", 0, {}, ResultEpoch, 0},
        {"block longer than the frame", 1, std::vector<uint8_t>(whole.begin(), whole.begin() + 27),
         ResultNotHandled, 0},
        {"block shorter than its fields", 1, {5, 0, 0, 0, 0, 0, 0, 0}, ResultNotHandled, 0},
        {"signal block past the frame", 1, std::vector<uint8_t>(whole.begin(), whole.end() - 1),
         ResultNotHandled, 0},
        {"count above the blocks", 2, whole, ResultNotHandled, 0},
        // Elevation or azimuth 255 store no geometry; the rest of the block stands.
        {"whole", 1, whole, ResultEpoch, 1},
    };
    // Every bound failure gives ResultNotHandled with an empty epoch, so a bad block also drops
    // the satellites decoded before it. A count of 0 with no body is a valid empty epoch.
    for (const auto& c : cases) {
        eftest::Head h;
        h.id = 1001;
        h.layout = 0;
        h.count = c.count;
        ASSERT_EQ(p.Decode(Frame(h, c.body)), 1) << c.what;
        EXPECT_EQ(p.status.resultCode, c.result) << c.what;
        EXPECT_EQ(p.Epoch().sats.size(), c.sats) << c.what;
    }
    auto noGeometry = whole;
    // Byte 25 is the elevation in KBEF layout-0 order; 255 there keeps the satellite but stores no
    // geometry.
    noGeometry[25] = 255;
    eftest::Head h;
    h.id = 1001;
    h.layout = 0;
    h.count = 1;
    p.Decode(Frame(h, noGeometry));
    EXPECT_EQ(p.Epoch().sats.size(), 1u);
    EXPECT_TRUE(p.Epoch().geometry.empty());
}

namespace {
// Message 1002 from offset 21 (1005 has its system byte in front and everything one byte later).
Body Kepler(bool withSystem, uint8_t systemByte, uint16_t number)
{
    // Kepler bodies begin with a zero byte. Message 1005 adds the system byte after it and three
    // bytes at the end: 145 bytes framed against 141.
    Body b;
    b.U8(0);
    if (withSystem)
        b.U8(systemByte);
    // Satellite number, then accuracy 7, health 1, IODC 300, IODE 44 and a zero byte, matching the
    // checks below.
    b.U16(number).U8(7).U8(1).U16(300).U8(44).U8(0);
    b.F32(-1.5e-8f).F32(2.5e-9f).U32(345600);
    b.F32(0.0f).F32(1e-12f).F32(-2e-5f).F32(12.5f).F32(4e-9f).F64(1.25).F32(1e-6f).F64(0.01).F32(2e-6f);
    b.F64(5153.7).U32(345616).F32(3e-8f).F64(-2.5).F32(-4e-8f).F64(0.95).F32(200.5f).F64(0.75);
    b.F32(-8e-9f).F32(1e-10f);
    if (withSystem)
        b.U8(1).U8(2).U8(3);
    return b;
}
} // namespace

TEST_F(Ef, KeplerEphemerides)
{
    eftest::Head h;
    h.id = 1002;
    h.week = 2300;
    h.towMs = 345600000;
    ASSERT_EQ(Kepler(false, 0, 17).b.size() + 20, 141u);
    ASSERT_EQ(Kepler(true, 3, 11).b.size() + 20, 145u);
    ASSERT_EQ(p.Decode(Frame(h, Kepler(false, 0, 17).b)), 1);
    EXPECT_EQ(p.status.resultCode, ResultEph);
    const GnssEph& e = p.eph;
    EXPECT_EQ(e.sat, 17);
    EXPECT_EQ(e.toc.week, 2300);
    EXPECT_EQ(e.toc.secondsOfWeek, 345600.0);
    EXPECT_EQ(e.toc.year, 2024);
    EXPECT_EQ(e.accuracy, 7);
    EXPECT_EQ(e.health, 1);
    EXPECT_EQ(e.IODC, 300);
    EXPECT_EQ(e.IODE, 44);
    EXPECT_EQ(e.TGD, -1.5e-8f);
    EXPECT_EQ(e.TGD2, 2.5e-9f);
    EXPECT_EQ(e.tocSow, 345600);
    EXPECT_EQ(e.ttm, 345600); // the clock reference time stands for the transmission time
    EXPECT_EQ(e.af1, 1e-12f);
    EXPECT_EQ(e.af0, -2e-5f);
    EXPECT_EQ(e.Crs, 12.5f);
    EXPECT_EQ(e.M0, 1.25);
    EXPECT_EQ(e.e, 0.01);
    EXPECT_EQ(e.sqrtA, 5153.7);
    EXPECT_EQ(e.toe, 345616);
    EXPECT_EQ(e.OMEGA0, -2.5);
    EXPECT_EQ(e.i0, 0.95);
    EXPECT_EQ(e.Crc, 200.5f);
    EXPECT_EQ(e.omega, 0.75);
    EXPECT_EQ(e.OMEGAdot, -8e-9f);
    EXPECT_EQ(e.IDOT, 1e-10f);
    EXPECT_EQ(e.weekD, 2300);

    // Numbers outside GPS and BDS: nothing for the caller.
    struct {
        uint16_t number;
        int32_t result;
    } numbers[] = {{1, ResultEph},   {32, ResultEph},  {33, kNothing},  {0, kNothing},
                   {257, ResultEph}, {320, ResultEph}, {321, kNothing}, {1030, kNothing}};
    // Accepted numbers are 1 to 32 and 257 to 320; 0, 33, 321 and 1030 leave kNothing.
    for (const auto& c : numbers) {
        p.Decode(Frame(h, Kepler(false, 0, c.number).b));
        EXPECT_EQ(p.status.resultCode, c.result) << c.number;
    }

    // With a system byte: the PRN counts from the system's base; an unknown system ends the call early.
    h.id = 1005;
    struct {
        uint8_t system;
        int expectedReturn;
        int32_t sat;
    } systems[] = {{1, 1, 11}, {2, 1, 48}, {3, 1, 1035}, {6, 1, 267}, {4, 0, 0}};
    for (const auto& c : systems) {
        EXPECT_EQ(p.Decode(Frame(h, Kepler(true, c.system, 0x0B0B).b)), c.expectedReturn) << int(c.system);
        EXPECT_EQ(p.status.resultCode, ResultEph);
        EXPECT_EQ(p.eph.sat, c.sat);
        EXPECT_EQ(p.eph.sqrtA, c.expectedReturn ? 5153.7 : 0.0);
    }
    p.Decode(Frame(h, Kepler(true, 3, 11).b));
    EXPECT_EQ(p.eph.IDOT, 1e-10f);
    EXPECT_EQ(p.eph.ttm, 345600);
    // The trailing 1005 bytes 1 and 2 come back as galSource and galFlag.
    EXPECT_EQ(p.eph.galSource, 1);
    EXPECT_EQ(p.eph.galFlag, 2);

    // A frame shorter than its message stays undecoded.
    auto cut = Kepler(false, 0, 17).b;
    cut.pop_back();
    h.id = 1002;
    // eph is cleared first, so sat 0 proves the short frame wrote nothing.
    p.eph = GnssEph{};
    EXPECT_EQ(p.Decode(Frame(h, cut)), 1);
    EXPECT_EQ(p.status.resultCode, ResultNotHandled);
    EXPECT_EQ(p.eph.sat, 0);
}

TEST_F(Ef, GlonassEphemeris)
{
    eftest::Head h;
    h.id = 1003;
    h.week = 2300;
    h.towMs = 86400000;
    // GLONASS values land in GnssEph slots by position, not by name. The three F64 values are
    // scaled by 1000 into af1, deltaN and OMEGAdot, and the next three F32 by 1000 into af0, e and
    // i0. The three after that go, also scaled by 1000, into M0, sqrtA and IDOT. weekD, tocSow,
    // af2 and omega take the rest unscaled. The low byte 38 gives the satellite and -7 goes to
    // OMEGA0.
    const auto body = Body()
                          .U8(0)
                          .U16(0x1126) // low byte 38
                          .U8(static_cast<uint8_t>(-7))
                          .F64(1000.5)
                          .F64(-2000.25)
                          .F64(3000.125)
                          .F32(1.5f)
                          .F32(-2.5f)
                          .F32(0.5f)
                          .F32(1e-6f)
                          .F32(-2e-6f)
                          .F32(3e-6f)
                          .F32(1e-9f)
                          .F32(-5e-5f)
                          .U32(1800)
                          .U8(3)
                          .b;
    ASSERT_EQ(body.size() + 20, 85u);
    ASSERT_EQ(p.Decode(Frame(h, body)), 1);
    EXPECT_EQ(p.status.resultCode, ResultEph);
    const GnssEph& e = p.eph;
    EXPECT_EQ(e.sat, 38);
    EXPECT_EQ(e.OMEGA0, -7.0);
    EXPECT_EQ(e.af1, 1000500.0);
    EXPECT_EQ(e.deltaN, -2000250.0);
    EXPECT_EQ(e.OMEGAdot, 3000125.0);
    EXPECT_EQ(e.af0, 1500.0);
    EXPECT_EQ(e.e, -2500.0);
    EXPECT_EQ(e.i0, 500.0);
    EXPECT_DOUBLE_EQ(e.M0, 1e-6f * 1000.0);
    EXPECT_DOUBLE_EQ(e.sqrtA, -2e-6f * 1000.0);
    EXPECT_DOUBLE_EQ(e.IDOT, 3e-6f * 1000.0);
    EXPECT_EQ(e.weekD, 1e-9f);
    EXPECT_EQ(e.tocSow, -5e-5f);
    EXPECT_EQ(e.af2, 1800.0);
    EXPECT_EQ(e.omega, 3.0);
    EXPECT_EQ(e.health, 0);
    EXPECT_EQ(e.toe, 18.0); // the leap seconds of 2024
}

TEST_F(Ef, EphemerisRecord)
{
    // One source ephemeris, written by PutEphBlock at each stated length. accuracy and reserved[7]
    // lie beyond what the 120- and 112-byte blocks hold, so only full 232-byte copies bring them.
    GnssEph in{};
    in.toe = 345600;
    in.sqrtA = 5153.5;
    in.omega = -1.25;
    in.accuracy = 2.0;
    in.galSource = 9;
    in.reserved[7] = 4;
    // The sat numbers show each system's base: 0 for 1, 37 for 2, 1792 for 3, 1280 for 4, 1024 for
    // 5, 256 for 6, 2048 for 7. Length 120 for system 2 and 112 for system 3 are copied. 232 for
    // system 2 and 300 for system 1 copy nothing, while the head fields still land.
    struct {
        uint8_t system; // EF system code
        uint16_t prn;
        int32_t sat;
        int32_t stated; // block length stated in the frame
        bool copied;
    } cases[] = {
        {1, 7, 7, 232, true},     {2, 3, 40, 120, true},   {3, 130, 1922, 112, true},
        {5, 11, 1035, 232, true}, {6, 59, 315, 232, true}, {2, 3, 40, 232, false},
        {1, 7, 7, 300, false},    {7, 2, 2050, 232, true}, {4, 1, 1281, 232, true},
    };
    for (const auto& c : cases) {
        Body b;
        // Head fields: week, seconds, a byte that is 6 for system 6 and 1 otherwise, health 5, a
        // 16-bit 1 read back as bdsSkip, the PRN and the EF system code.
        b.U32(2300).F64(345600.0).U8(c.system == 6 ? 6 : 1).U32(5).U16(1).U16(c.prn).U8(c.system);
        b.U32(ef::kEphBlockTag).U32(static_cast<uint32_t>(c.stated));
        ef::PutEphBlock(b.b, in, static_cast<size_t>(c.stated));
        eftest::Head h;
        h.id = 1008;
        p.eph = GnssEph{};
        ASSERT_EQ(p.Decode(Frame(h, b.b)), 1);
        EXPECT_EQ(p.status.resultCode, ResultEph) << c.sat;
        EXPECT_EQ(p.eph.sat, c.sat);
        EXPECT_EQ(p.eph.health, 5);
        EXPECT_EQ(p.eph.bdsSkip, 1);
        // A BDS time head is read as BDS time and kept as the same calendar time in GPS weeks.
        EXPECT_EQ(p.eph.toc.week, c.system == 6 ? 2300 + 1356 : 2300);
        EXPECT_EQ(TimeSystemOf(p.eph.toc), TimeSysGps);
        EXPECT_EQ(p.eph.toe, c.copied ? 345600.0 : 0.0) << c.sat;
        EXPECT_EQ(p.eph.sqrtA, c.copied ? 5153.5 : 0.0) << c.sat;
        EXPECT_EQ(p.eph.accuracy, c.copied && c.stated == 232 ? 2.0 : 0.0) << c.sat;
        EXPECT_EQ(p.eph.reserved[7], c.copied && c.stated == 232 ? 4 : 0) << c.sat;
    }
    // A record that states more bytes than the frame holds copies nothing.
    Body b;
    b.U32(2300).F64(345600.0).U8(1).U32(0).U16(0).U16(7).U8(1).U32(ef::kEphBlockTag).U32(232);
    ef::PutEphBlock(b.b, in, 200);
    p.eph = GnssEph{};
    p.Decode(Frame(1008, b.b));
    // Even with nothing copied, the head still gives sat 7.
    EXPECT_EQ(p.eph.sat, 7);
    EXPECT_EQ(p.eph.toe, 0.0);
}

TEST_F(Ef, ReceiverRecords)
{
    DeGnss& d = Decoder();
    struct Case {
        uint16_t id;
        std::vector<uint8_t> body;
        uint32_t flag;
        int32_t result;
        std::function<void()> check;
    };
    // Receiver info as length-prefixed texts. "abc" lands at offset 0 of Nav().receiver, "v1" at
    // 64 and "x" at 96. The entry holding "name" is cleared, so offsets 160 and 192 read empty.
    const auto info = Body()
                          .U8(3)
                          .Text("abc")
                          .U8(0)
                          .U8(2)
                          .Text("v1")
                          .U8(0x21) // low five bits: one character
                          .Text("x")
                          .U8(0)
                          .U8(4)
                          .Text("name")
                          .U8(0)
                          .U8(0)
                          .U8(0) // the second entry ends after its fourth text: cleared
                          .b;
    // "receiver" padded to 60 bytes, then the numbers. The checks show integer4 takes the 5,
    // integer3 the 8 and byte2 the 4.
    auto text1907 = Body().Text("receiver").Zeros(52).U32(1).U32(2).U8(3).U8(4).U32(5).U32(6).U32(7).U32(8).b;
    const Case cases[] = {
        {1900, Status1900(-250), 0x2000, ResultOther,
         [&] {
             EXPECT_DOUBLE_EQ(d.rxStatus.values[0], -2.5);
             EXPECT_DOUBLE_EQ(d.rxStatus.values[4], 0.05);
             EXPECT_EQ(d.rxStatus.byte, 9);
         }},
        {1991, info, 0x200, ResultOther,
         [&] {
             const char* t = reinterpret_cast<const char*>(&p.Nav().receiver);
             EXPECT_STREQ(t, "abc");
             EXPECT_STREQ(t + 64, "v1");
             EXPECT_STREQ(t + 96, "x");
             EXPECT_STREQ(t + 160, "");
             EXPECT_STREQ(t + 192, "");
         }},
        // Count 3 with room for two pairs and an odd byte.
        {1902, Body().U16(3).U16(7).F32(1.5f).U16(9).F32(-2.0f).U8(1).b, 0x80000, ResultOther,
         [&] {
             ASSERT_EQ(d.rxValues.values.size(), 2u);
             EXPECT_EQ(d.rxValues.values.at(7), 1.5);
             EXPECT_EQ(d.rxValues.values.at(9), -2.0);
             EXPECT_EQ(d.rxValues.time.week, 2300);
         }},
        {1997, text1907, 0x80, ResultOther,
         [&] {
             EXPECT_STREQ(d.rxText.text, "receiver");
             EXPECT_EQ(d.rxText.integer1, 1);
             EXPECT_EQ(d.rxText.integer2, 2);
             EXPECT_EQ(d.rxText.byte2, 4);
             EXPECT_EQ(d.rxText.integer3, 8);
             EXPECT_EQ(d.rxText.integer4, 5);
         }},
        {1908, Body().U16(0).b, 0x1000, ResultOther,
         [&] {
             EXPECT_EQ(d.rxMessage, "");
             EXPECT_EQ(p.Ext().kind, 1);
         }},
        {1998, Body().U16(5).Text("hello").b, 0x1000, ResultOther,
         [&] { EXPECT_STREQ(static_cast<const char*>(p.Ext().record), "hello"); }},
        // A count of characters beyond the frame.
        {1908, Body().U16(6).Text("hello").b, 0, ResultNotHandled, [] {}},
        {1999, Body().U32(3).U32(12).F64(1.5).F64(1).F64(2).F64(3).Text("MARK").Zeros(56).b, 0x800,
         ResultOther,
         [&] {
             const ReceiverAntennaRecord& a = p.Nav().antenna;
             EXPECT_EQ(a.heightMethod, 3);
             EXPECT_EQ(a.antennaCode, 12);
             EXPECT_EQ(a.antennaHeight, 1.5);
             EXPECT_STREQ(a.antennaName, "MARK");
             EXPECT_EQ(p.Nav().time.week, 2300);
         }},
        {1909, Body().U32(3).b, 0, ResultNotHandled, [] {}},
        {1007, {}, 0, ResultNotHandled, [] {}},
        {1993, {}, 0, ResultNotHandled, [] {}},
        {1006, {}, 0, kNothing, [] {}},
    };
    // Each case decodes at week 2300 and 1000 ms. The nav flag names the record filled and is 0
    // when none is.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.id);
        eftest::Head h;
        h.id = c.id;
        h.week = 2300;
        h.towMs = 1000;
        ASSERT_EQ(p.Decode(Frame(h, c.body)), 1);
        EXPECT_EQ(p.status.resultCode, c.result);
        EXPECT_EQ(p.status.messageCode, c.id);
        EXPECT_EQ(p.Nav().flags, c.flag);
        if (c.flag != 0) {
            // 1000 ms in the head becomes 1.0 s of week in the nav time whenever a record is
            // flagged.
            EXPECT_EQ(p.Nav().time.secondsOfWeek, 1.0);
        }
        c.check();
    }
}

namespace {
// One system block: the given satellites (PRN) each with every given signal id, all values made up from
// the satellite and signal positions unless a test sets them.
ef::EfBlockFields Block(int column, std::vector<int> prns, std::vector<int> ids)
{
    // The masks count from the top bit: PRN 1 sets bit 63 of the satellite mask and signal id 1
    // sets bit 31 of the signal mask. Every cell is marked present.
    ef::EfBlockFields f;
    f.system = static_cast<uint8_t>(column);
    for (int prn : prns)
        f.satMask |= uint64_t{1} << (64 - prn);
    for (int id : ids)
        f.sigMask |= 1u << (32 - id);
    f.cellMask.assign(prns.size() * ids.size(), 1);
    f.lockFlag = true;
    f.directionFlag = true;
    // Per satellite: azimuth 45, elevation 60 plus its index, 70 rough ms with fraction 512 and
    // rate -300, and a channel equal to its index. Per cell, fine range 1000(s+1)+j and fine phase
    // -(5000(s+1)+j) keep the cells apart.
    for (size_t s = 0; s < prns.size(); ++s) {
        f.azimuth.push_back(45);
        f.elevation.push_back(static_cast<int32_t>(60 + s));
        f.roughMs.push_back(70);
        f.channel.push_back(static_cast<int32_t>(s));
        f.roughFraction.push_back(512);
        f.roughRate.push_back(-300);
        for (size_t j = 0; j < ids.size(); ++j) {
            f.finePseudorange.push_back(static_cast<int32_t>(1000 * (s + 1) + j));
            f.finePhase.push_back(-static_cast<int32_t>(5000 * (s + 1) + j));
            f.lockIndicator.push_back(100);
            f.cnr.push_back(700);
            f.fineRate.push_back(1234);
        }
    }
    return f;
}

// A 1004 body: one head block (version when flags bit 0, four bias values), then the blocks.
std::vector<uint8_t> Compact(uint8_t flags, uint16_t version, const std::vector<ef::EfBlockFields>& blocks)
{
    // Head block: length 21 counting itself, then flags, version and four floats 0.5, 1.0, 1.5 and
    // 2.0. The block count is its last byte, index 20.
    Body b;
    b.U8(21).U8(flags).U16(version);
    for (int i = 0; i < 4; ++i)
        b.F32(static_cast<float>(i + 1) * 0.5f);
    b.U8(static_cast<uint8_t>(blocks.size()));
    for (const auto& f : blocks)
        EXPECT_TRUE(ef::PackSystemBlock(f, b.b));
    return b.b;
}

std::vector<uint8_t> CompactFrame(uint8_t layout, const std::vector<uint8_t>& body)
{
    eftest::Head h;
    h.id = 1004;
    h.layout = layout;
    h.week = 2300;
    h.towMs = 1000;
    return Frame(h, body);
}
} // namespace

TEST_F(Ef, CompactObservationsBySystemLayoutAndVersion)
{
    // EF system code, its MSM signal id, and the satellite number of PRN 3.
    struct System {
        int column, id;
        int32_t sat;
    };
    // System columns 1 to 7, each with PRN 3. The sat numbers follow the same bases as the
    // ephemeris record, and column 7 uses signal id 20.
    const System systems[] = {{1, 2, 3},    {2, 2, 40},  {3, 2, 1795}, {4, 2, 1283},
                              {5, 2, 1027}, {6, 2, 259}, {7, 20, 2051}};
    std::vector<ef::EfBlockFields> blocks;
    for (const System& s : systems)
        blocks.push_back(Block(s.column, {3}, {s.id}));
    // Layout 3 keeps all seven systems, while layout 2 keeps only columns 1, 2 and 6. Version
    // 1032, and a missing version read as 0, both drop GLONASS (40).
    struct {
        uint8_t layout, flags;
        uint16_t version;
        std::vector<int32_t> sats;
    } cases[] = {
        {3, 3, 1034, {3, 40, 259, 1027, 1283, 1795, 2051}},
        {2, 3, 1034, {3, 40, 259}},
        {3, 3, 1032, {3, 259, 1027, 1283, 1795, 2051}},
        {3, 2, 1034, {3, 259, 1027, 1283, 1795, 2051}}, // no version: 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << " flags " << int(c.flags));
        auto body = Compact(c.flags, c.version, blocks);
        // Without flags bit 0, the two version bytes go and the head length drops to 19.
        if (!(c.flags & 1))
            body.erase(body.begin() + 2, body.begin() + 4), body[0] = 19;
        ASSERT_EQ(p.Decode(CompactFrame(c.layout, body)), 1);
        EXPECT_EQ(p.status.resultCode, ResultEpoch);
        std::vector<int32_t> sats;
        // The expected lists are ascending, the order in which the sats container yields them.
        for (const auto& [sat, obs] : p.Epoch().sats)
            sats.push_back(sat);
        EXPECT_EQ(sats, c.sats);
        // Geometry comes before the system filter.
        EXPECT_EQ(p.Epoch().geometry.size(), 7u);
        // The fourth bias value, 4 * 0.5, is stored under 20004 when flags bit 1 is set.
        EXPECT_FLOAT_EQ(p.Epoch().extra.at(20004), 2.0f);
    }
}

TEST_F(Ef, CompactCells)
{
    // Eight GPS satellites with signal ids 2 and 8, which the checks read as codes 0 and 10.
    auto gps = Block(1, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 8});
    // Lock indicators of each satellite's first signal, with the lock times they must give. Values
    // up to 64 stay unchanged, 95 gives 126, 200 gives 1280, and 704 and above reach 67108864.
    const int32_t locks[] = {63, 64, 95, 200, 703, 704, 1023, 0};
    const double lockTimes[] = {63, 64, 126, 1280, 66060288, 67108864, 67108864, 0};
    for (size_t s = 0; s < 8; ++s)
        gps.lockIndicator[2 * s] = locks[s];
    gps.finePseudorange[1] = ef::kNoFinePseudorange; // G01 second signal: nothing at all
    gps.finePhase[3] = ef::kNoFinePhase;             // G02 second signal: range and Doppler only
    gps.roughRate[2] = ef::kNoRoughRate;             // G03: no Doppler
    auto glo = Block(2, {1}, {2});
    glo.channel[0] = 0;
    ASSERT_EQ(p.Decode(CompactFrame(3, Compact(1, 1034, {gps, glo}))), 1);
    // Rough time is 70 ms plus 512/1024. Range is (fine * 2^-29 + rough) ms times c in m/ms, and
    // phase is (fine * 2^-31 + rough) times 1575420. Doppler is (0.1234 - 300) m/s times the
    // carrier over c. CNR 700/16 gives 43.75.
    const double rough = 70.5;
    const double c = 299792.458;
    EXPECT_NEAR(p.Obs(1, 0, gnss::KindRange), (1000 * std::ldexp(1.0, -29) + rough) * c, 1e-9);
    EXPECT_NEAR(p.Obs(1, 0, gnss::KindPhase), (-5000 * std::ldexp(1.0, -31) + rough) * 1575420, 1e-6);
    EXPECT_NEAR(p.Obs(1, 0, gnss::KindDoppler), (0.1234 - 300) * 1575420 * 1000 / 299792458.0, 1e-9);
    EXPECT_EQ(p.Obs(1, 0, gnss::KindCnr), 43.75);
    EXPECT_TRUE(p.Epoch().sats.at(1).obs.count(0));
    EXPECT_FALSE(p.Epoch().sats.at(1).obs.count(10));
    EXPECT_FALSE(std::isnan(p.Obs(2, 10, gnss::KindRange)));
    EXPECT_FALSE(std::isnan(p.Obs(2, 10, gnss::KindDoppler)));
    EXPECT_TRUE(std::isnan(p.Obs(2, 10, gnss::KindPhase)));
    EXPECT_TRUE(std::isnan(p.Obs(2, 10, gnss::KindCnr)));
    EXPECT_TRUE(std::isnan(p.Obs(2, 10, gnss::KindLockTime)));
    EXPECT_TRUE(std::isnan(p.Obs(3, 0, gnss::KindDoppler)));
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(p.Obs(s + 1, 0, gnss::KindLockTime), lockTimes[s]) << s;
    // GLONASS channel 0 is k = -7, and its G1 carrier follows.
    EXPECT_EQ(p.Epoch().sats.at(38).freqNo, -7);
    // The carrier is 1602000 + (-7) * 562.5 = 1598062.5, in the same units as GPS 1575420.
    EXPECT_NEAR(p.Obs(38, 0, gnss::KindPhase), (-5000 * std::ldexp(1.0, -31) + rough) * 1598062.5, 1e-6);
    // A GPS satellite has no channel, so freqNo is kFreqNotGiven.
    EXPECT_EQ(p.Epoch().sats.at(1).freqNo, gnss::kFreqNotGiven);
    EXPECT_DOUBLE_EQ(p.Epoch().geometry.at(1).azimuth, kPi / 2);
    // Bias values only with flags bit 1.
    EXPECT_TRUE(p.Epoch().extra.empty());
}

TEST_F(Ef, CompactBlocksBoundedByLayoutAndFrame)
{
    std::vector<int> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 9 satellites by 8 signals make 72 cells: too many for layout 2, which yields no satellites,
    // but within layout 3.
    const auto big = Block(1, nine, {2, 3, 4, 8, 9, 10, 15, 16}); // 72 cells
    struct {
        const char* what;
        uint8_t layout;
        std::vector<uint8_t> body;
        size_t sats;
    } cases[] = {
        {"72 cells in layout 2", 2, Compact(1, 1034, {big}), 0},
        {"72 cells in layout 3", 3, Compact(1, 1034, {big}), 9},
        {"a zero-length head block", 3, {0, 0x81, 0x0A, 0x04}, 0},
        {"a head block past the frame", 3, {40, 1, 0x0A, 0x04}, 0},
        {"a block cut short", 3,
         [] {
             auto b = Compact(1, 1034, {Block(1, {3}, {2})});
             b.resize(b.size() - 3);
             return b;
         }(),
         0},
        {"more blocks counted than written", 3,
         [] {
             auto b = Compact(1, 1034, {Block(1, {3}, {2})});
             // Index 20 is the block-count byte closing the head block.
             b[20] = 5;
             return b;
         }(),
         1},
    };
    // Every case still returns ResultEpoch. A fault in the head or a block drops all satellites,
    // while a count above the written blocks keeps the one block present.
    for (const auto& c : cases) {
        ASSERT_EQ(p.Decode(CompactFrame(c.layout, c.body)), 1) << c.what;
        EXPECT_EQ(p.status.resultCode, ResultEpoch) << c.what;
        EXPECT_EQ(p.Epoch().sats.size(), c.sats) << c.what;
    }
}

// Through the core: a frame with a damaged byte and a cut frame are skipped, the frames after them decode.
TEST(EfStream, DamagedFramesAreSkipped)
{
    // Five 1908 frames, the odd ones scrambled with "pw", joined and fed to the core in one call.
    std::vector<uint8_t> stream;
    const char* texts[] = {"one", "two", "three", "four", "five"};
    for (int i = 0; i < 5; ++i) {
        eftest::Head h;
        h.id = 1908;
        h.password = i % 2 ? "pw" : "";
        auto f = Frame(h, Body().U16(strlen(texts[i])).Text(texts[i]).Zeros(10).b);
        if (i == 1)
            f[25] ^= 0x40; // its checksum no longer matches
        if (i == 2)
            f.resize(f.size() - 4); // cut: the next frame follows at once
        stream.insert(stream.end(), f.begin(), f.end());
    }
    void* core = nullptr;
    DecodeStatus* status = nullptr;
    // GetGpsDataPointer creates the core and hands out its status record. The password is set
    // before the data so that scrambled "four" can be read.
    ASSERT_EQ(GetGpsDataPointer(&core, nullptr, &status, nullptr, nullptr, nullptr), 1);
    const uint8_t key[] = {'p', 'w'};
    SetPassword(core, key, 2);
    AppendData(core, stream.data(), static_cast<int32_t>(stream.size()));
    std::vector<std::string> got;
    DecodeResultBlock block{};
    // DeGnssData is called until it returns 0, at most 50 times. Each ResultOther result carries
    // the message text in the extension slot.
    for (int calls = 0; calls < 50 && DeGnssData(core, nullptr, nullptr, &block) != 0; ++calls) {
        if (status->resultCode == ResultOther) {
            const auto* ext = static_cast<const ExtRecord*>(block.slot[DecodeResultBlock::SlotExt]);
            got.push_back(static_cast<const char*>(ext->record));
        }
    }
    // The core reports the plug-in's type 8, as in the descriptor.
    EXPECT_EQ(status->typeId, 8);
    FreeDataPointer(core);
    // "two" fails its checksum and "three" is cut, so only the other three decode, including the
    // scrambled "four".
    EXPECT_EQ(got, (std::vector<std::string>{"one", "four", "five"}));
}
