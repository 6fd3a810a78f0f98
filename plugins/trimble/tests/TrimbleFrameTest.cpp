// The Trimble plug-in driven through its entry points with frames built here: frame check, pages,
// RT17, RT27, GSOF, RETSVDATA, CMR, carried RTCM 3, receiver packets and the combined solution.
#include <array>
#include <cmath>

#include "../DeGnss.h"
#include "TrimbleHarness.h"
#include "testsupport/PluginHost.h"

using trimbletest::Data;
using trimbletest::Frame;
using trimbletest::Gsof;
using trimbletest::Plugin;
using trimbletest::RawPage;

namespace {
constexpr double kPi = 3.141592653589793;

struct Fixture : ::testing::Test {
    Plugin p{TRIMBLE_PLUGIN};
    DeGnss& Decoder() { return *static_cast<DeGnss*>(p.desc.instance); }
    int Send(const std::vector<uint8_t>& f) { return p.Decode(f); }
};

// Most-significant-bit-first packer for CMR bodies and carried RTCM 3 messages.
struct Bits {
    std::vector<uint8_t> bytes;
    size_t bit = 0;
    Bits& Put(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i, ++bit) {
            if (bit / 8 >= bytes.size())
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
        return *this;
    }
};

// An RT27 record body from page-buffer byte 4 on: header of length 12 (week, time, clock, count, flags),
// then the satellites as given.
std::vector<uint8_t> Rt27Body(int week, int32_t ms, int nsat, int flags, const std::vector<uint8_t>& sats)
{
    Data d;
    d.U8(0, 12).U16(1, week).U32(3, static_cast<uint32_t>(ms)).Int(7, 0, 3).U8(10, nsat).U8(11, flags);
    d.Append(sats);
    return d.bytes;
}

// One RT27 satellite with its measurement blocks.
std::vector<uint8_t> Rt27Sat(int prn, int system, int elevation, int halfAzimuth,
                             const std::vector<std::vector<uint8_t>>& blocks)
{
    std::vector<uint8_t> s = {7,
                              static_cast<uint8_t>(prn),
                              static_cast<uint8_t>(system),
                              0,
                              static_cast<uint8_t>(blocks.size()),
                              static_cast<uint8_t>(elevation),
                              static_cast<uint8_t>(halfAzimuth)};
    for (const auto& b : blocks)
        s.insert(s.end(), b.begin(), b.end());
    return s;
}

// A measurement block: the first carries the full range (units of 2^-7 m), later ones a difference
// (2^-8 m); phase in 2^-15 cycles, negated by the decoder; optional Doppler in 2^-8 Hz.
std::vector<uint8_t> Rt27Block(bool first, int type, int mode, int cnoTenths, int64_t range, int64_t phase,
                               int slip, int32_t doppler = 0, bool withDoppler = false)
{
    Data d;
    size_t at = 3;
    d.U8(1, type).U8(2, mode).U16(3, static_cast<uint16_t>(cnoTenths));
    at = 5;
    if (first) {
        d.U32(at, static_cast<uint32_t>(range));
        at += 4;
    } else {
        d.U16(at, static_cast<uint16_t>(range));
        at += 2;
    }
    d.Int(at, static_cast<uint64_t>(phase) & 0xFFFFFFFFFFFFull, 6);
    at += 6;
    d.U8(at++, slip);
    d.U8(at++, withDoppler ? 0x04 : 0x00);
    if (withDoppler) {
        d.Int(at, static_cast<uint32_t>(doppler) & 0xFFFFFF, 3);
        at += 3;
    }
    d.U8(0, at);
    d.bytes.resize(at);
    return d.bytes;
}

double Obs(const ObsEpoch& e, int32_t sat, int32_t code, int32_t kind)
{
    return testsupport::ObsOf(e, sat, code, kind);
}
} // namespace

// ---- Frame and descriptor ----

TEST_F(Fixture, DescriptorAndFrameCheck)
{
    EXPECT_STREQ(p.desc.name, "Trimble");
    EXPECT_EQ(p.desc.typeId, 10);
    EXPECT_EQ(p.desc.syncLen[0], 1);
    EXPECT_EQ(p.desc.syncLen[1], 0);
    EXPECT_EQ(p.desc.lenAdd[0], 6);
    EXPECT_EQ(std::string(p.desc.version).substr(0, 13), "03.03.200415.");

    auto good = Frame(0x40, {1, 2, 3});
    auto badEnd = good;
    badEnd.back() = 0x04;
    auto badSum = good;
    badSum[good.size() - 2] ^= 1;
    const auto empty = Frame(0x41, {});
    struct Case {
        const std::vector<uint8_t>* frame;
        int valid;
    } cases[] = {{&good, 1}, {&badEnd, 0}, {&badSum, 0}, {&empty, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(p.Check(*c.frame), c.valid);
    EXPECT_EQ(empty[4], (0x28 + 0x41) & 0xFF);
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, good.data()), 3);

    // The name and code tell what was decoded before, not the frame being checked.
    char name[16] = "x";
    int32_t code = 77;
    p.Check(good, name, &code);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(code, 77);
    Send(Frame(0x93, {0x60, 0x00}));
    p.Check(good, name, &code);
    EXPECT_STREQ(name, "CMR");
    EXPECT_EQ(code, 1);
    p.Check(good, nullptr, &code);
    EXPECT_EQ(code, 0);
}

TEST_F(Fixture, UnknownPacketsAndShortFrames)
{
    EXPECT_EQ(Send(Frame(0x33, {1, 2})), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 0x33);
    // A length byte larger than the frame: the decoder reads no further than the frame.
    auto f = Frame(0x57, {0, 0x11, 1, 0, 5});
    f[3] = 200;
    EXPECT_EQ(Send(f), 1);
    EXPECT_EQ(p.status.resultCode, 1);
    EXPECT_EQ(Send(Frame(0xAD, {7})), 1);
    EXPECT_EQ(p.status.messageCode, 0xAD07);
    EXPECT_EQ(Send(Frame(0xAD, {5})), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_EQ(p.Nav().flags, 0x100000u);
}

// ---- Pages ----

TEST_F(Fixture, GsofPagesAreJoinedInOrder)
{
    Data time;
    time.U32(0, 100000).U16(4, 1800);
    const std::vector<uint8_t> body = time.bytes;
    // One page, decoded at once.
    EXPECT_EQ(Send(Gsof({{16, body}})), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_EQ(p.Nav().time.week, 1800);

    // Three pages: the record of type 16 is split over them.
    auto page = [&](uint8_t index, std::vector<uint8_t> part) {
        std::vector<uint8_t> d = {1, index, 2};
        d.insert(d.end(), part.begin(), part.end());
        return Frame(0x40, d);
    };
    std::vector<uint8_t> whole = {16, static_cast<uint8_t>(body.size())};
    whole.insert(whole.end(), body.begin(), body.end());
    const std::vector<uint8_t> a(whole.begin(), whole.begin() + 3), b(whole.begin() + 3, whole.begin() + 5),
        c(whole.begin() + 5, whole.end());
    EXPECT_EQ(Send(page(0, a)), 0);
    EXPECT_EQ(Send(page(1, b)), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(Send(page(2, c)), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_DOUBLE_EQ(p.Nav().time.secondsOfWeek, 100.0);

    // Page 1 lost: page 2 does not continue page 0 and the message is never decoded.
    EXPECT_EQ(Send(page(0, a)), 0);
    EXPECT_EQ(Send(page(2, c)), 0);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(Send(page(2, c)), 0);
    EXPECT_EQ(p.Nav().flags, 0u);

    // A message longer than the page buffer takes restarts instead of growing past it.
    std::vector<uint8_t> filler(249, 0);
    for (int index = 0; index <= 40; ++index) {
        std::vector<uint8_t> d = {1, static_cast<uint8_t>(index), 200};
        d.insert(d.end(), filler.begin(), filler.end());
        Send(Frame(0x40, d));
        EXPECT_LE(Decoder().pageCount, DeGnss::kPageLimit);
    }
}

TEST_F(Fixture, GsofUnknownRecordIsReportedAndTheWalkGoesOn)
{
    Data t1;
    t1.U32(0, 5000).U16(4, 1800).U8(8, 0x07);
    EXPECT_EQ(Send(Gsof({{99, {1, 2, 3}}, {1, t1.bytes}})), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_EQ(p.status.messageCode, 0x40 + 256 * 99);
    EXPECT_EQ(p.Nav().pos.status, 40);
}

TEST_F(Fixture, RawDataPagesCheckNumberCountAndReply)
{
    const std::vector<uint8_t> pos = Data().F64(0, 0.25).F64(8, 0.5).F64(16, 100.0).bytes;
    EXPECT_EQ(Send(RawPage(1, 0x11, 5, 0, pos)), 1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_EQ(p.Nav().flags, 1u);

    const std::vector<uint8_t> first(pos.begin(), pos.begin() + 10), second(pos.begin() + 10, pos.end());
    struct Case {
        const char* what;
        uint8_t secondPage;
        uint8_t secondReply;
        int ret;
        int result;
    } cases[] = {
        {"next page of the same reply completes", 0x22, 6, 1, 3},
        {"another reply does not continue", 0x22, 7, 0, 101},
        {"a page beyond the count does not continue", 0x32, 6, 0, 101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(RawPage(1, 0x12, 6, 0, first)), 0) << c.what;
        EXPECT_EQ(p.status.resultCode, 101) << c.what;
        EXPECT_EQ(Send(RawPage(1, c.secondPage, c.secondReply, 0, second)), c.ret) << c.what;
        EXPECT_EQ(p.status.resultCode, c.result) << c.what;
    }
    // The joined position equals the one-page position.
    Send(RawPage(1, 0x12, 6, 0, first));
    Send(RawPage(1, 0x22, 6, 0, second));
    Plugin q(TRIMBLE_PLUGIN);
    q.Decode(RawPage(1, 0x11, 6, 0, pos));
    EXPECT_DOUBLE_EQ(p.Nav().pos.x, q.Nav().pos.x);
}

// ---- RT17 ----

namespace {
// An RT17 body from byte 4: time (ms), clock (ms), count, then satellite blocks.
std::vector<uint8_t> Rt17Body(double ms, double clockMs, int nsat, const std::vector<uint8_t>& sats)
{
    Data d;
    d.F64(0, ms).F64(8, clockMs).U8(16, nsat).Append(sats);
    return d.bytes;
}
std::vector<uint8_t> ExpandedSat(int prn, bool l2, double phase)
{
    Data d;
    d.U8(0, prn).U8(1, (l2 ? 0x20 : 0) | 0x10).F64(8, 45.0).F64(16, 2.0e7).F64(24, phase).F64(32, -500.0);
    if (l2)
        d.F64(48, -1.0).F64(56, 10.0).F64(64, 3.0);
    d.bytes.resize(l2 ? 72 : 48);
    return d.bytes;
}
} // namespace

TEST_F(Fixture, Rt17ExpandedAndConcise)
{
    p.settings.options.defaultWeek = 1800;
    // Expanded, L2 on the first satellite.
    auto sats = ExpandedSat(5, true, 100.0);
    auto s2 = ExpandedSat(7, false, 200.0);
    sats.insert(sats.end(), s2.begin(), s2.end());
    EXPECT_EQ(Send(RawPage(0, 0x11, 1, 0x00, Rt17Body(3.6e6, 0.0, 2, sats))), 1);
    EXPECT_EQ(p.status.resultCode, 1);
    const ObsEpoch& e = p.Epoch();
    EXPECT_EQ(e.time.week, 1800);
    EXPECT_DOUBLE_EQ(e.time.secondsOfWeek, 3600.0);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 0, gnss::KindPhase), -100.0);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 11, gnss::KindRange), 2.0e7 + 3.0);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 11, gnss::KindCnr), 0.0);
    EXPECT_DOUBLE_EQ(Obs(e, 7, 0, gnss::KindDoppler), -500.0);
    EXPECT_TRUE(std::isnan(Obs(e, 7, 11, gnss::KindRange)));
    for (int32_t key = 20001; key <= 20004; ++key)
        EXPECT_DOUBLE_EQ(e.extra.at(key), 19.06);

    // Flags byte: 3 is concise with 3 extra bytes per satellite, 2 expanded with 12, 6 expanded with none.
    struct Case {
        uint8_t flags;
        size_t extra;
    } cases[] = {{2, 12}, {6, 0}};
    for (const Case& c : cases) {
        auto a = ExpandedSat(3, false, 1.0);
        a.resize(48 + c.extra);
        auto b = ExpandedSat(4, false, 2.0);
        a.insert(a.end(), b.begin(), b.end());
        a.resize(a.size() + c.extra);
        Send(RawPage(0, 0x11, 2, c.flags, Rt17Body(0, 0, 2, a)));
        EXPECT_DOUBLE_EQ(Obs(p.Epoch(), 4, 0, gnss::KindPhase), -2.0) << int(c.flags);
    }

    // Concise, flags 2 bit 0: L1 under signal code 1 and the L2 range added to it.
    Data c;
    c.U8(0, 9).U8(1, 0x40 | 0x10 | 0x20 | 0x01).U8(2, 0x01).U8(6, 160).F64(7, 2.1e7).F64(15, 50.0);
    c.F32(23, 12.5f).U8(27, 120).F64(28, 60.0).F32(36, 4.0f);
    c.bytes.resize(40 + 3);
    Send(RawPage(0, 0x11, 3, 0x03, Rt17Body(0, 0, 1, c.bytes)));
    EXPECT_DOUBLE_EQ(Obs(p.Epoch(), 9, 1, gnss::KindCnr), 40.0);
    EXPECT_DOUBLE_EQ(Obs(p.Epoch(), 9, 1, gnss::KindDoppler), 12.5);
    EXPECT_DOUBLE_EQ(Obs(p.Epoch(), 9, 11, gnss::KindRange), 2.1e7 + 4.0);
    EXPECT_DOUBLE_EQ(Obs(p.Epoch(), 9, 11, gnss::KindCnr), 30.0);
}

TEST_F(Fixture, Rt17ClockJumpShiftsLaterPhases)
{
    Send(RawPage(0, 0x11, 1, 0, Rt17Body(0, 0.5, 1, ExpandedSat(5, true, 0.0))));
    EXPECT_DOUBLE_EQ(Obs(p.Epoch(), 5, 0, gnss::KindPhase), 0.0);
    Send(RawPage(0, 0x11, 2, 0, Rt17Body(1000, 1.5, 1, ExpandedSat(5, true, 0.0))));
    EXPECT_NEAR(Obs(p.Epoch(), 5, 0, gnss::KindPhase), 299792.458 / 0.19029367279836487, 1e-6);
    EXPECT_NEAR(Obs(p.Epoch(), 5, 11, gnss::KindPhase), 299792.458 / 0.24421021342456825 - 10.0, 1e-6);
    EXPECT_NEAR(p.Epoch().clockOffset, 1.5e-3 * 299792458.0, 1e-6);
}

TEST_F(Fixture, Rt17CountBeyondTheRecordStopsAtItsEnd)
{
    // 255 satellites announced, two present: the two are read and nothing past the record.
    auto sats = ExpandedSat(1, false, 1.0);
    auto b = ExpandedSat(2, false, 1.0);
    sats.insert(sats.end(), b.begin(), b.end());
    EXPECT_EQ(Send(RawPage(0, 0x11, 1, 0, Rt17Body(0, 0, 255, sats))), 1);
    EXPECT_EQ(p.Epoch().sats.size(), 2u);
}

// ---- RT27 ----

TEST_F(Fixture, Rt27SatellitesSignalsAndSecondEpoch)
{
    const auto gps =
        Rt27Sat(5, 0, 30, 45,
                {Rt27Block(true, 0, 0, 455, int64_t{20000000} << 7, int64_t{1000} << 15, 3, -256, true),
                 Rt27Block(false, 1, 2, 400, 512, int64_t{2000} << 15, 4)});
    const auto glo = Rt27Sat(2, 0x42, 10, 0, {Rt27Block(true, 0, 0, 300, int64_t{21000000} << 7, 0, 0)});
    auto sats = gps;
    sats.insert(sats.end(), glo.begin(), glo.end());
    EXPECT_EQ(Send(RawPage(6, 0x11, 1, 0, Rt27Body(1800, 7000, 2, 0, sats))), 1);
    EXPECT_EQ(p.status.resultCode, 1);
    const ObsEpoch& e = p.Epoch();
    EXPECT_EQ(e.time.week, 1800);
    EXPECT_DOUBLE_EQ(e.time.secondsOfWeek, 7.0);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 0, gnss::KindRange), 2.0e7);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 0, gnss::KindPhase), -1000.0);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 0, gnss::KindCnr), 45.5);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 0, gnss::KindDoppler), -1.0);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 0, gnss::KindSlipCount), 3.0);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 12, gnss::KindRange), 2.0e7 + 2.0);
    EXPECT_DOUBLE_EQ(Obs(e, 5, 12, gnss::KindPhase), -2000.0);
    EXPECT_NEAR(e.geometry.at(5).elevation, 30 * kPi / 180, 1e-12);
    EXPECT_NEAR(e.geometry.at(5).azimuth, 90 * kPi / 180, 1e-12);
    EXPECT_EQ(e.sats.count(39), 0u);
    // The GLONASS satellite went into the second epoch, handed out in slot 9 with the first's time.
    ASSERT_NE(p.block.slot[DecodeResultBlock::SlotEpoch2], nullptr);
    const auto& e2 = *static_cast<ObsEpoch*>(p.block.slot[DecodeResultBlock::SlotEpoch2]);
    EXPECT_DOUBLE_EQ(Obs(e2, 39, 0, gnss::KindRange), 2.1e7);
    EXPECT_DOUBLE_EQ(e2.time.secondsOfWeek, 7.0);

    // The same reply number again: not decoded, the epoch stays.
    EXPECT_EQ(Send(RawPage(6, 0x11, 1, 0, Rt27Body(1800, 8000, 0, 0, {}))), 0);
    EXPECT_DOUBLE_EQ(p.Epoch().time.secondsOfWeek, 7.0);
    // No satellites: an empty epoch, still post-processed.
    EXPECT_EQ(Send(RawPage(6, 0x11, 2, 0, Rt27Body(1800, 8000, 0, 0, {}))), 1);
    EXPECT_TRUE(p.Epoch().sats.empty());
    EXPECT_DOUBLE_EQ(p.Epoch().extra.at(20001), 19.06);
    // Header length 1 is refused.
    auto bad = Rt27Body(1800, 9000, 0, 0, {});
    bad[0] = 1;
    EXPECT_EQ(Send(RawPage(6, 0x11, 3, 0, bad)), 0);
}

TEST_F(Fixture, Rt27SignalTable)
{
    struct Case {
        int system, type, mode;
        int32_t sat, code;
    } cases[] = {
        {0, 0, 0, 5, 0},     {0, 0, 20, 5, 1},     {0, 0, 99, 5, 9},       {0, 1, 2, 5, 12},
        {0, 2, 8, 5, 42},    {10, 2, 8, 261, 40},  {7, 0, 20, 261, 30},    {7, 0, 0, 261, 20000},
        {3, 0, 22, 1029, 0}, {3, 2, 12, 1029, 40}, {3, 1, 0, 1029, 20000}, {2, 3, 6, 42, 13},
        {4, 0, 0, 1093, 0},  {9, 5, 20, 2053, 51}, {1, 0, 0, 1678, 0},     {12, 8, 23, 819205, 3},
    };
    for (const Case& c : cases) {
        Plugin q(TRIMBLE_PLUGIN);
        const auto sat = Rt27Sat(5, c.system, 0, 0, {Rt27Block(true, c.type, c.mode, 100, 1 << 20, 0, 0)});
        ASSERT_EQ(q.Decode(RawPage(6, 0x11, 1, 0, Rt27Body(1800, 0, 1, 0, sat))), 1);
        EXPECT_FALSE(std::isnan(Obs(q.Epoch(), c.sat, c.code, gnss::KindCnr)))
            << c.system << " " << c.type << " " << c.mode;
    }
}

TEST_F(Fixture, Rt27ExtensionItemsAndTruncatedSatellites)
{
    // Epoch flags bit 5: an extension block of length 4 with one item 0x30 (three bytes, type 0) = 1.
    const std::vector<uint8_t> ext = {6, 0x10, 0x30, 0, 0, 1};
    auto body = Rt27Body(1800, 0, 3, 0x20, ext);
    // One whole satellite, then one whose block reaches past the record.
    auto sat = Rt27Sat(5, 0, 0, 0, {Rt27Block(true, 0, 0, 100, 1 << 20, 0, 0)});
    body.insert(body.end(), sat.begin(), sat.end());
    auto cut = Rt27Sat(6, 0, 0, 0, {Rt27Block(true, 0, 0, 100, 1 << 20, 0, 0)});
    cut.resize(cut.size() - 4);
    body.insert(body.end(), cut.begin(), cut.end());
    EXPECT_EQ(Send(RawPage(6, 0x11, 1, 0, body)), 1);
    EXPECT_DOUBLE_EQ(p.Epoch().extra.at(200), -299792.458 / 268435456.0);
    EXPECT_EQ(p.Epoch().sats.size(), 2u); // the second has its head but no block
    EXPECT_TRUE(p.Epoch().sats.at(6).obs.empty());
}

// ---- GSOF records ----

TEST_F(Fixture, GsofRecordTable)
{
    struct Case {
        const char* what;
        uint8_t type;
        std::vector<uint8_t> body;
        void (*check)(const GnssNav&);
    } cases[] = {
        {"type 1 fix 0x03", 1, Data(10).U8(8, 0x03).bytes,
         [](const GnssNav& n) { EXPECT_EQ(n.pos.status, 50); }},
        {"type 1 fix 0x05", 1, Data(10).U8(8, 0x05).bytes,
         [](const GnssNav& n) { EXPECT_EQ(n.pos.status, 21); }},
        {"type 1 fix 0x00", 1, Data(10).bytes, [](const GnssNav& n) { EXPECT_EQ(n.pos.status, 11); }},
        {"type 9 DOPs", 9, Data().F32(0, 3).F32(4, 1).F32(8, 2).F32(12, 4).bytes,
         [](const GnssNav& n) {
             EXPECT_FLOAT_EQ(n.gdop, 5.0f);
             EXPECT_FLOAT_EQ(n.dop6, -1.0f);
             EXPECT_EQ(n.flags, 0x40u);
         }},
        {"type 3 ECEF", 3, Data().F64(0, 1).F64(8, 2).F64(16, 3).bytes,
         [](const GnssNav& n) { EXPECT_DOUBLE_EQ(n.pos.z, 3.0); }},
        {"type 33 numbers", 33, Data(9).U8(0, 2).U8(1, 193).U8(2, 4).U8(5, 120).U8(6, 1).bytes,
         [](const GnssNav& n) {
             EXPECT_EQ(n.satInfo.count(1281), 1u);
             EXPECT_EQ(n.satInfo.count(1793), 1u);
         }},
        {"type 14 count beyond the record", 14, Data(9).U8(0, 200).U8(1, 7).U8(4, 33).U8(7, 160).bytes,
         [](const GnssNav& n) {
             ASSERT_EQ(n.satInfo.size(), 1u);
             EXPECT_DOUBLE_EQ(n.satInfo.at(7).elevation, 33.0);
             EXPECT_DOUBLE_EQ(n.satInfo.at(7).cno, 40.0);
         }},
        {"type 35 empty name", 35, Data(35).U16(9, 12).bytes,
         [](const GnssNav& n) {
             EXPECT_STREQ(n.base.id, "12");
             EXPECT_EQ(n.flags, 0x100u);
         }},
        {"type 35 id above 10000", 35, Data(35).U16(9, 10001).bytes,
         [](const GnssNav& n) { EXPECT_STREQ(n.base.id, "0"); }},
        {"type 35 named", 35, Data(35).Text(1, "BASE").bytes,
         [](const GnssNav& n) { EXPECT_STREQ(n.base.id, "BASE"); }},
    };
    for (const Case& c : cases) {
        Plugin q(TRIMBLE_PLUGIN);
        ASSERT_EQ(q.Decode(Gsof({{c.type, c.body}})), 1) << c.what;
        SCOPED_TRACE(c.what);
        c.check(q.Nav());
    }
    Plugin q(TRIMBLE_PLUGIN);
    q.Decode(Gsof({{35, Data(35).U16(9, 12).bytes}}));
    EXPECT_EQ(static_cast<DeGnss*>(q.desc.instance)->baseStation.kind, 3);
}

TEST_F(Fixture, GsofBaseRecordReplacesTheFlags)
{
    EXPECT_EQ(Send(Gsof({{1, Data(10).U8(8, 7).bytes}, {35, Data(35).bytes}})), 1);
    EXPECT_EQ(p.Nav().flags, 0x100u);
    EXPECT_EQ(p.status.resultCode, 3);
}

// ---- Receiver packets ----

TEST_F(Fixture, ReceiverPackets)
{
    EXPECT_EQ(Send(Frame(0x41, Data(11).U16(9, 0x0131).bytes)), 1);
    EXPECT_DOUBLE_EQ(Decoder().receiverStatus.values[0], 32.0);
    EXPECT_EQ(p.Nav().flags, 0x2000u);

    Data r(143);
    r.U8(0, 92).U8(2, 1).U16(60, 7).Text(6, "FIRMWARE").U16(81, 0xFFFE);
    EXPECT_EQ(Send(Frame(0x4B, r.bytes)), 1);
    EXPECT_EQ(p.status.resultCode, 200);
    const auto& rec = Decoder().receiverRecord;
    EXPECT_EQ(rec.dates[0], 0);
    EXPECT_EQ(rec.dates[1], 19800113);
    EXPECT_EQ(rec.secondValue, -2);
    ASSERT_EQ(p.block.slot[DecodeResultBlock::SlotExt], &Decoder().ext);
    EXPECT_EQ(Decoder().ext.kind, 1);
    EXPECT_EQ(Send(Frame(0x4B, Data(10).U8(0, 92).U8(2, 2).bytes)), 1);
    EXPECT_EQ(p.status.resultCode, 100);

    Data v(55);
    v.Text(8, "NETR9").Text(16, "HW1").Text(45, "5012345678");
    EXPECT_EQ(Send(Frame(0x07, v.bytes)), 1);
    EXPECT_STREQ(p.Nav().receiver.softwareVersion, "NETR9");
    EXPECT_STREQ(p.Nav().receiver.hardwareVersion, "HW1");
    EXPECT_EQ(p.Nav().flags, 0x200u);

    Data a(21);
    a.Text(0, "ZEPHYR").U16(16, 1500);
    EXPECT_EQ(Send(Frame(0x64, a.bytes)), 1);
    EXPECT_DOUBLE_EQ(p.Nav().antenna.antennaHeight, 1.5);

    Data f1(27);
    f1.U8(0, 1).U16(2, 513).Int(22, 0x0102030405ull, 5);
    EXPECT_EQ(Send(Frame(0xF1, f1.bytes)), 1);
    EXPECT_EQ(p.status.resultCode, 5);
    const auto* rec17 = static_cast<const trimble::PacketF1Record*>(p.block.slot[17]);
    ASSERT_NE(rec17, nullptr);
    EXPECT_EQ(rec17->kind, 1);
    EXPECT_EQ(rec17->sub1[0], 513);
    EXPECT_EQ(rec17->sub1Values[3], 0x0102030405ull);
}

// ---- RETSVDATA ----

namespace {
std::vector<uint8_t> Kepler(int sub, int prn, uint32_t toc, uint32_t toe, uint16_t health)
{
    Data d(176);
    d.U8(0, sub).U8(1, prn).U16(2, 1800).U16(4, 77).U8(7, 33).U32(8, 1000).U32(12, toc).U32(16, toe);
    d.F64(44, 1e-5).F64(68, 0.5).F64(84, 0.01).F64(100, 5153.7).U16(174, health);
    return d.bytes;
}
std::vector<uint8_t> Shorter(std::vector<uint8_t> v)
{
    v.pop_back();
    return v;
}
} // namespace

TEST_F(Fixture, RetSvDataEphemerides)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        int ret;
        int result;
        int32_t sat;
        void (*check)(const GnssEph&);
    } cases[] = {
        {"GPS toe 0", Kepler(1, 5, 0, 0, 0x000F), 1, 2, 5,
         [](const GnssEph& e) {
             EXPECT_DOUBLE_EQ(e.toc.secondsOfWeek, 0.0);
             EXPECT_EQ(e.health, 0);
             EXPECT_DOUBLE_EQ(e.M0, 0.5 * kPi);
             EXPECT_DOUBLE_EQ(e.IODC, 77.0);
             EXPECT_EQ(e.toc.year, 2014);
         }},
        {"GPS health 0x0010", Kepler(1, 5, 0, 0, 0x0010), 1, 2, 5,
         [](const GnssEph& e) { EXPECT_EQ(e.health, 1); }},
        {"GPS URA index 2", Kepler(1, 5, 0, 0, 0x100A), 1, 2, 5,
         [](const GnssEph& e) {
             EXPECT_EQ(e.health, 0);
             EXPECT_DOUBLE_EQ(e.accuracy, 4.0);
         }},
        {"BDS toc 14", Kepler(21, 3, 14, 14, 0), 1, 2, 259,
         [](const GnssEph& e) {
             EXPECT_DOUBLE_EQ(e.tocSow, 0.0);
             EXPECT_DOUBLE_EQ(e.toc.secondsOfWeek, 0.0);
         }},
        {"GPS PRN 33 refused", Kepler(1, 33, 0, 0, 0), 0, 100, 33, [](const GnssEph&) {}},
        {"GLONASS",
         Data(125)
             .U8(0, 9)
             .U8(1, 3)
             .U16(2, 1800)
             .U32(4, 100000)
             .U8(17, 18)
             .U32(19, 3600)
             .U8(25, 0xFE)
             .F64(29, 1.0e7)
             .bytes,
         1, 2, 40,
         [](const GnssEph& e) {
             EXPECT_DOUBLE_EQ(e.toc.secondsOfWeek, 99982.0);
             EXPECT_DOUBLE_EQ(e.toe, 18.0);
             EXPECT_DOUBLE_EQ(e.af2, -7200.0);
             EXPECT_DOUBLE_EQ(e.OMEGA0, -2.0);
             EXPECT_DOUBLE_EQ(e.af1, 1.0e7);
         }},
        {"Galileo health 0x0020", Data(184).U8(0, 11).U8(1, 4).U16(136, 0x0020).bytes, 1, 2, 1028,
         [](const GnssEph& e) { EXPECT_EQ(e.health, 1); }},
        {"Galileo health 0x001F", Data(184).U8(0, 11).U8(1, 4).U16(136, 0x001F).bytes, 1, 2, 1028,
         [](const GnssEph& e) { EXPECT_EQ(e.health, 0); }},
        {"QZSS PRN 193", Data(175).U8(0, 14).U8(1, 193).U8(173, 0x10).U8(174, 0x28).bytes, 1, 2, 1281,
         [](const GnssEph& e) {
             EXPECT_EQ(e.health, 1);
             EXPECT_DOUBLE_EQ(e.accuracy, 11.3); // URA index 5, in metres
         }},
        {"GPS record too short", Shorter(Kepler(1, 5, 0, 0, 0)), 1, 100, 5, [](const GnssEph&) {}},
    };
    for (const Case& c : cases) {
        Plugin q(TRIMBLE_PLUGIN);
        EXPECT_EQ(q.Decode(Frame(0x55, c.data)), c.ret) << c.what;
        EXPECT_EQ(q.status.resultCode, c.result) << c.what;
        EXPECT_EQ(q.eph.sat, c.sat) << c.what;
        SCOPED_TRACE(c.what);
        c.check(q.eph);
    }
    EXPECT_EQ(Send(Frame(0x55, {7, 1})), 1);
    EXPECT_EQ(p.status.messageCode, 0x5507);
    EXPECT_EQ(p.status.resultCode, 100);

    Data iono(66);
    iono.U8(0, 3);
    for (int i = 0; i < 8; ++i)
        iono.F64(2 + 8 * i, i + 1.0);
    EXPECT_EQ(Send(Frame(0x55, iono.bytes)), 1);
    EXPECT_EQ(p.Nav().flags, 0x2u);
    EXPECT_EQ(p.Nav().iono.source, 1 << gnss::IonoGps);
    EXPECT_DOUBLE_EQ(p.Nav().iono.set[gnss::IonoGps][0], 1.0);
    EXPECT_DOUBLE_EQ(p.Nav().iono.set[gnss::IonoGps][7], 8.0);
}

TEST_F(Fixture, Rt17WeekFollowsTheLastEphemeris)
{
    p.settings.options.defaultWeek = 1700;
    Send(RawPage(0, 0x11, 1, 0, Rt17Body(0, 0, 0, {})));
    EXPECT_EQ(p.Epoch().time.week, 1700);
    Send(Frame(0x55, Kepler(1, 5, 0, 0, 0)));
    Send(RawPage(0, 0x11, 2, 0, Rt17Body(0, 0, 0, {})));
    EXPECT_EQ(p.Epoch().time.week, 1800);
}

// A record whose time steps back begins another recording (a log appended to a later one), and so may one
// after a gap of a minute or more (a log of a later week appended): the week of the ephemerides before is
// not its week, which is the one given until its own ephemeris comes (the host reads ahead for it). A record
// across the week's end goes on into the next week, one on after the log's own interval in the week it had.
TEST_F(Fixture, Rt17TimeSteppingBackStartsAnotherRecording)
{
    constexpr double kEphemeris = -1; // in place of a time: the ephemeris comes again there
    struct Case {
        const char* what;
        std::vector<double> times; // s of week of records in a row, an ephemeris before them
        int32_t week;              // of the last
    } cases[] = {
        {"back a day, into the week before", {36000, 549465}, 1700},
        {"back twenty minutes", {36000, 34800}, 1700},
        {"a few seconds back", {36000, 35998}, 1800},
        {"across the week's end", {604785, 0}, 1801},
        {"on after an hour's gap", {36000, 39600}, 1700},
        {"on after a minute's gap in a log of 15 s", {35985, 36000, 36060}, 1700},
        {"on at the interval of a log of a minute", {35880, 35940, kEphemeris, 36000, 36060}, 1800},
        {"on after 59 s", {36000, 36059}, 1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plugin q(TRIMBLE_PLUGIN);
        q.settings.options.defaultWeek = 1700;
        q.Decode(Frame(0x55, Kepler(1, 5, 0, 0, 0)));
        q.Decode(RawPage(0, 0x11, 1, 0, Rt17Body(c.times.front() * 1000, 0, 0, {})));
        ASSERT_EQ(q.Epoch().time.week, 1800);
        for (size_t i = 1; i < c.times.size(); ++i)
            q.Decode(c.times[i] == kEphemeris ? Frame(0x55, Kepler(1, 5, 0, 0, 0))
                                              : RawPage(0, 0x11, static_cast<uint8_t>(i + 1), 0,
                                                        Rt17Body(c.times[i] * 1000, 0, 0, {})));
        EXPECT_EQ(q.Epoch().time.week, c.week);
    }
}

// ---- CMR and carried RTCM 3 ----

TEST_F(Fixture, CmrObservations)
{
    Bits b;
    b.Put(3, 3).Put(7, 5).Put(0, 3).Put(2, 5).Put(12345, 18).Put(0, 2).Put(0x102, 12);
    // First satellite with L2 (15 bytes), second without (8 bytes).
    b.Put(5, 5)
        .Put(0, 1)
        .Put(1, 1)
        .Put(1, 1)
        .Put(8, 24)
        .Put(static_cast<uint64_t>(-256) & 0xFFFFF, 20)
        .Put(9, 4);
    b.Put(2, 8).Put(0x1F, 5).Put(0, 3).Put(static_cast<uint64_t>(-100) & 0xFFFF, 16).Put(512, 20).Put(3, 4);
    b.Put(1, 8);
    b.Put(12, 5).Put(1, 1).Put(1, 1).Put(0, 1).Put(16, 24).Put(0, 20).Put(4, 4).Put(0, 8);
    ASSERT_EQ(b.bytes.size(), 6u + 15 + 8);
    EXPECT_EQ(Send(Frame(0x93, b.bytes)), 1);
    EXPECT_EQ(p.status.resultCode, 13);
    EXPECT_EQ(p.Msg().kind, 2);
    const auto& cmr = p.Msg().cmr;
    EXPECT_EQ(cmr.stationId, 7);
    EXPECT_EQ(cmr.satCount, 2);
    EXPECT_DOUBLE_EQ(cmr.obsEpochTime, 12.345);
    EXPECT_DOUBLE_EQ(cmr.clockOffset, 1.29);
    EXPECT_NEAR(cmr.sats[0].l1Range, 0.19029367, 5e-9);
    EXPECT_DOUBLE_EQ(cmr.sats[0].l1Phase, -1.0);
    EXPECT_DOUBLE_EQ(cmr.sats[0].l2RangeDiff, -1.0);
    EXPECT_DOUBLE_EQ(cmr.sats[0].l2Phase, 2.0);
    EXPECT_EQ(cmr.sats[0].l2Flags[4], 1);
    EXPECT_EQ(cmr.sats[1].prn, 12);
    EXPECT_EQ(cmr.sats[1].pCode, 1);
    EXPECT_NEAR(cmr.sats[1].l1Range, 2 * 0.19029367, 1e-8);

    // A count beyond the packet keeps the whole satellites only.
    auto cut = b.bytes;
    cut[1] = 0x1F;
    EXPECT_EQ(Send(Frame(0x93, cut)), 1);
    EXPECT_EQ(p.Msg().cmr.satCount, 2);
}

TEST_F(Fixture, CmrOtherMessages)
{
    // Reference position: X with its sign bit alone set is -2^33 mm.
    Data pos(25);
    pos.U8(0, 3 << 5).U8(1, (1 << 5) | 0x10).U8(6, 0x80);
    EXPECT_EQ(Send(Frame(0x93, pos.bytes)), 1);
    EXPECT_DOUBLE_EQ(p.Msg().cmr.x, -8589934592.0 / 1000.0);
    EXPECT_EQ(p.Msg().cmr.refFlags[0], 1);

    Data desc(81);
    desc.U8(0, 3 << 5).U8(1, 2 << 5).U8(6, 4).Text(7, "SHORT").Text(31, "A LONG NAME");
    Send(Frame(0x93, desc.bytes));
    EXPECT_STREQ(p.Msg().cmr.shortName, "SHORT");
    EXPECT_STREQ(p.Msg().cmr.longName, "A LONG NAME");

    struct Case {
        uint8_t type;
        std::vector<uint8_t> data;
        int result;
        int32_t code;
    } cases[] = {
        {0x93, {5 << 5, 3 << 5, 0}, 13, 0x930503},
        {0x93, {3 << 5, 5 << 5, 0}, 100, 0x305},
        {0x93, {4 << 5, 1 << 5, 0}, 100, 0x401},
        {0x93, {1 << 5, 0, 0}, 13, 0x93},
        {0x94, {2 << 5, 6 << 5}, 13, (0x9400 + 2) * 256 + 6},
        {0x98, {1 << 5, 4 << 5, 0x3F}, 13, (0x9800 + 1) * 256 + 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(Frame(c.type, c.data)), 1);
        EXPECT_EQ(p.status.resultCode, c.result) << std::hex << c.code;
        EXPECT_EQ(p.status.messageCode, c.code) << std::hex << c.code;
    }
}

TEST_F(Fixture, CarriedRtcm3Messages)
{
    Bits only;
    only.Put(1030, 12).Put(0, 12);
    std::vector<uint8_t> d = {7};
    d.insert(d.end(), only.bytes.begin(), only.bytes.end());
    EXPECT_EQ(Send(Frame(0x99, d)), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    EXPECT_EQ(p.Msg().kind, 1);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 1030);

    // 1029: station, MJD, seconds of day, characters, code units, then the text.
    Bits text;
    text.Put(1029, 12).Put(12, 12).Put(58000, 16).Put(3600, 17).Put(2, 7).Put(2, 8).Put('H', 8).Put('i', 8);
    d = {7};
    d.insert(d.end(), text.bytes.begin(), text.bytes.end());
    EXPECT_EQ(Send(Frame(0x99, d)), 1);
    EXPECT_STREQ(p.Msg().text.text, "Hi");

    // The same message one byte short: the text reader stops at the packet's end.
    d.pop_back();
    EXPECT_EQ(Send(Frame(0x99, d)), 1);
    EXPECT_EQ(Send(Frame(0x99, {6, 1, 2})), 1);
    EXPECT_EQ(p.status.resultCode, 100);
}

// ---- Combined solution ----

namespace {
// A RAWDATA position record (record type 7) at the given time, with two used-satellite entries.
std::vector<uint8_t> PositionRecordBody(int32_t ms, int mode, const std::vector<std::array<uint8_t, 3>>& used)
{
    // Offsets from page-buffer byte 4: header of length h = 15 (week, time, counts, flags, mode).
    Data d;
    d.U8(0, 15).U16(1, 1800).U32(3, static_cast<uint32_t>(ms)).U8(8, 9).U8(9, 8).U8(11, 0).U8(13, mode);
    // Position block at h + 4, 51 bytes: HDOP 1.0 and VDOP 2.0 (sixteenths).
    d.U8(15, 51).U16(52, 16).U16(54, 32);
    d.bytes.resize(66);
    // Modes 3 to 6 carry a correction-age block: 2.0 s (in 2^-6 s).
    if (mode >= 3 && mode <= 6) {
        d.U8(66, 4).U16(68, 128);
        d.bytes.resize(70);
    }
    d.Append({static_cast<uint8_t>(3 * used.size())});
    for (const auto& u : used)
        d.Append({u[0], u[1], u[2]});
    return d.bytes;
}
} // namespace

TEST_F(Fixture, CombinedSolutionFromGsofAndPositionRecords)
{
    p.settings.options.optionBits = OptCombinedSolution;
    // Satellite view of GSOF 34 at 10 s: G05 used (flags bit 7), C/N0 48 dB-Hz.
    Data sats(11);
    sats.U8(0, 1).U8(1, 5).U8(2, 0).U8(3, 0x80).U8(5, 45).U16(6, 90).U8(8, 192);
    const auto time = Data(10).U32(0, 10000).U16(4, 1800).bytes;
    EXPECT_EQ(Send(Gsof({{1, time}, {34, sats.bytes}})), 1);
    EXPECT_EQ(p.Nav().flags & 0x400u, 0u);
    EXPECT_DOUBLE_EQ(p.Nav().sol.sats.at(5).cnoBand[0], 48.0);
    EXPECT_EQ(p.Nav().sol.spare[0], 1);

    // The position record of the same time completes it; used flags add up modulo 4.
    EXPECT_EQ(Send(RawPage(7, 0x11, 1, 0, PositionRecordBody(10000, 4, {{5, 0, 1}, {5, 0, 2}, {7, 0, 2}}))),
              1);
    EXPECT_EQ(p.status.resultCode, 3);
    EXPECT_EQ(p.Nav().flags & 0x400u, 0x400u);
    EXPECT_EQ(p.Nav().sol.status, 40);
    EXPECT_EQ(p.Nav().sol.sats.at(5).used, (6 + 1 + 2) % 4);
    EXPECT_EQ(p.Nav().sol.sats.at(7).used, 2);
    EXPECT_EQ(p.Nav().pos.usedSats.size(), 3u);

    // The next part starts a new solution; a base record between parts of different times keeps it open.
    EXPECT_EQ(Send(Gsof({{41, Data().F64(6, 0.5).F64(14, 0.2).F64(22, 100.0).bytes}})), 1);
    const double baseX = p.Nav().sol.baseX;
    EXPECT_NE(baseX, 0.0);
    EXPECT_EQ(Send(RawPage(7, 0x11, 2, 0, PositionRecordBody(20000, 3, {}))), 1);
    EXPECT_DOUBLE_EQ(p.Nav().sol.baseX, baseX);
    EXPECT_EQ(p.Nav().sol.status, 50);
    EXPECT_EQ(p.Nav().flags & 0x400u, 0u);
    // An RT27 epoch of that time completes nothing by itself (no completion test there).
    const auto sat = Rt27Sat(5, 0, 30, 0,
                             {Rt27Block(true, 0, 0, 400, 1 << 20, 0, 0),
                              Rt27Block(false, 0, 20, 450, 0, 0, 0), Rt27Block(false, 6, 26, 500, 0, 0, 0)});
    EXPECT_EQ(Send(RawPage(6, 0x11, 3, 0, Rt27Body(1800, 20000, 1, 0, sat))), 1);
    EXPECT_EQ(p.Nav().flags & 0x400u, 0u);
    EXPECT_DOUBLE_EQ(p.Nav().sol.sats.at(5).cnoBand[0], 50.0);
    EXPECT_NEAR(p.Nav().sol.sats.at(5).elevation, 30.0, 1e-9);
}
