// The NovAtel plug-in through its entry points: frame forms and sub-format naming, the logs from frames
// made by a small frame builder, and the real OEMV recording against the independent decoder's files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "DeGnss.h"
#include "NovatelFrame.h"
#include "testsupport/DecodedRecords.h"
#include "testsupport/PluginHost.h"
#include "testsupport/Rinex.h"

namespace {
using Plugin = testsupport::PluginHost;

using novateltest::Body;
using novateltest::Crc32;
using novateltest::Frame;

// An RTCA record: 0x99, header bytes, 'N' at byte 6, the 3-bit type at the top of byte 7; CRC-24Q.
std::vector<uint8_t> Rtca(uint8_t type, size_t length)
{
    std::vector<uint8_t> f(length - 3, 0);
    f[0] = 0x99;
    // A record shorter than its header holds only the header bytes that fit.
    const uint8_t head[3] = {static_cast<uint8_t>(length), 0x4E, static_cast<uint8_t>(type << 5)};
    for (size_t i = 5; i < 8 && i < f.size(); ++i)
        f[i] = head[i - 5];
    uint32_t crc = 0;
    for (uint8_t b : f) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xDF3261u : crc >> 1;
    }
    for (int i = 0; i < 3; ++i)
        f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return f;
}

int Decode(Plugin& p, const std::vector<uint8_t>& frame, int pattern)
{
    p.block = DecodeResultBlock{};
    p.block.slot[DecodeResultBlock::SlotEph] = &p.eph;
    p.block.slot[DecodeResultBlock::SlotStatus] = &p.status;
    p.block.slot[DecodeResultBlock::SlotOptions] = &p.settings.options;
    p.status.resultCode = 0;
    std::vector<uint8_t> copy = frame;
    return p.desc.DecoderData(copy.data(), static_cast<int32_t>(copy.size()), pattern, nullptr, nullptr,
                              nullptr, &p.block, p.settings.leap.dates, p.desc.instance);
}

std::string Name(Plugin& p, const std::vector<uint8_t>& frame, int pattern, int32_t* code = nullptr)
{
    char name[16] = {};
    int32_t c = -1;
    if (p.desc.Check(p.desc.instance, pattern, frame.data(), static_cast<int32_t>(frame.size()), name, &c) !=
        1)
        return "invalid";
    if (code)
        *code = c;
    return name;
}

// A range record (44 bytes) with the channel tracking status of a system and signal type.
Body RangeLog(const std::vector<std::tuple<int16_t, uint32_t, uint32_t, double, float>>& recs)
{
    Body b;
    b.Put<uint32_t>(0, static_cast<uint32_t>(recs.size()));
    size_t at = 4;
    for (auto [prn, system, signal, phase, cnr] : recs) {
        b.Put<int16_t>(at, prn)
            .Put<uint16_t>(at + 2, 7)
            .Put<double>(at + 4, 2.2e7)
            .Put<double>(at + 16, phase);
        b.Put<float>(at + 28, -100.5f).Put<float>(at + 32, cnr).Put<float>(at + 36, 12.0f);
        b.Put<uint32_t>(at + 40, 4u | (system << 16) | (signal << 21));
        at += 44;
    }
    return b;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(NovatelFrames, LengthsChecksAndSubFormats)
{
    Plugin p(NOVATEL_PLUGIN);
    ASSERT_TRUE(p.Loaded());
    EXPECT_EQ(p.desc.typeId, 1);
    EXPECT_EQ(p.desc.keepBytes, 3);
    const auto log = Frame(101, Body(12));
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, log.data()), 12);
    EXPECT_EQ(Name(p, log, 0), "Novatel");
    auto broken = log;
    broken[30] ^= 1;
    EXPECT_EQ(Name(p, broken, 0), "invalid");

    // The AA 44 16 form: its length field plus 7, down to a multiple of 8; recognised, not decoded.
    std::vector<uint8_t> x = {0xAA, 0x44, 0x16, 0, 0x2B, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 2, x.data()), 16);
    x.resize(8 + 16);
    const uint32_t crc = Crc32(x);
    for (int i = 0; i < 4; ++i)
        x.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    int32_t code = 0;
    EXPECT_EQ(Name(p, x, 2, &code), "NovatelX");
    EXPECT_EQ(code, 4);
    EXPECT_EQ(Decode(p, x, 2), 1);
    EXPECT_EQ(p.status.resultCode, 11);
    EXPECT_EQ(p.status.messageCode, 43);

    // RTCA: byte 5 is the whole length; one shorter than its header and CRC is refused.
    const auto rtca = Rtca(0, 6 + 14 + 3);
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 1, rtca.data()), 23);
    EXPECT_EQ(Name(p, rtca, 1, &code), "RTCA");
    EXPECT_EQ(code, 3);
    EXPECT_EQ(Decode(p, rtca, 1), 1);
    EXPECT_EQ(p.status.resultCode, 11);
    EXPECT_EQ(p.Nav().base.x, 0.0);
    EXPECT_EQ(Name(p, Rtca(0, 8), 1), "invalid");
    EXPECT_EQ(p.desc.Check(p.desc.instance, 1, rtca.data(), 2, nullptr, nullptr), 0);

    // An id outside the table is not handled but still reported.
    EXPECT_EQ(Decode(p, Frame(4242, Body(8)), 0), 1);
    EXPECT_EQ(p.status.resultCode, ResultNotHandled);
}

TEST(NovatelFrames, UnicoreAndComNavAreToldApart)
{
    Plugin p(NOVATEL_PLUGIN);
    // A Unicore frame that passes the check marks the stream, even without a name buffer.
    const auto unicore = Frame(101, Body(8), 0, 0, true);
    EXPECT_EQ(p.desc.Check(p.desc.instance, 3, unicore.data(), static_cast<int32_t>(unicore.size()), nullptr,
                           nullptr),
              1);
    EXPECT_EQ(Name(p, Frame(101, Body(8)), 0), "UNICORE");
    // A reset (length 0) leaves it.
    EXPECT_EQ(p.Decode({}), 0);
    EXPECT_EQ(Name(p, Frame(101, Body(8)), 0), "UNICORE");
    // An RTCA record checked with a name resets it.
    EXPECT_EQ(Name(p, Rtca(0, 23), 1), "RTCA");
    EXPECT_EQ(Name(p, Frame(101, Body(8)), 0), "Novatel");

    // ComNav tell-tales in a range log: a GPS L5 signal type 2; the host is asked to detect again.
    p.status.typeId = 1;
    EXPECT_EQ(Decode(p, Frame(43, RangeLog({{5, 0, 2, 1.0e8, 45.0f}})), 0), 1);
    EXPECT_EQ(p.status.typeId, 0);
    int32_t code = 0;
    EXPECT_EQ(Name(p, Frame(101, Body(8)), 0, &code), "ComNav");
    EXPECT_EQ(code, 1);
    // ... it stays through further range logs, and a later 1696 turns the stream back to NovAtel.
    EXPECT_EQ(Decode(p, Frame(43, RangeLog({{5, 0, 0, 1.0e8, 45.0f}})), 0), 1);
    EXPECT_EQ(Name(p, Frame(101, Body(8)), 0), "ComNav");
    EXPECT_EQ(Decode(p, Frame(1696, Body(220)), 0), 1);
    EXPECT_EQ(Name(p, Frame(101, Body(8)), 0), "Novatel");

    // A GPS signal type 21 in a plain stream names Unicore from the next check on.
    Plugin q(NOVATEL_PLUGIN);
    EXPECT_EQ(Decode(q, Frame(43, RangeLog({{5, 0, 21, 1.0e8, 45.0f}})), 0), 1);
    EXPECT_EQ(Name(q, Frame(101, Body(8)), 0), "UNICORE");
}

TEST(NovatelRange, RecordsIntoOneEpoch)
{
    Plugin p(NOVATEL_PLUGIN);
    // PRN 0 is G32; SBAS 120 is the first SBAS number; a weak signal keeps its satellite without values;
    // a zero phase stores none.
    ASSERT_EQ(Decode(p,
                     Frame(43, RangeLog({{0, 0, 0, 1.0e8, 45.0f},
                                         {120, 2, 0, 1.0e8, 40.0f},
                                         {7, 0, 0, 1.0e8, 9.5f},
                                         {9, 0, 0, 0.0, 40.0f}})),
                     0),
              1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    const auto& sats = p.Epoch().sats;
    ASSERT_EQ(sats.size(), 4u);
    EXPECT_DOUBLE_EQ(sats.at(32).obs.at(0).at(gnss::KindPhase), -1.0e8);
    EXPECT_TRUE(sats.count(1793));
    EXPECT_TRUE(sats.at(7).obs.empty());
    EXPECT_FALSE(sats.at(9).obs.at(0).count(gnss::KindPhase));
    EXPECT_EQ(p.Epoch().time.week, 1563);
    EXPECT_DOUBLE_EQ(p.Epoch().extra.at(20001), -71.94);

    // A record count far beyond the frame walks only the records that are there.
    Body lying = RangeLog({{3, 0, 0, 1.0e8, 45.0f}});
    lying.Put<uint32_t>(0, 0x7FFFFFFF);
    ASSERT_EQ(Decode(p, Frame(43, lying), 0), 1);
    EXPECT_EQ(p.Epoch().sats.size(), 1u);
}

// A BDS-3 satellite sends B1I, B1C and B2b: each keeps its own signal code, so that no signal's phase or
// C/N0 takes the place of another's. NavIC is tracked on L5.
TEST(NovatelRange, EverySignalOfASatelliteKeepsItsOwnCode)
{
    Plugin p(NOVATEL_PLUGIN);
    ASSERT_EQ(Decode(p,
                     Frame(43, RangeLog({{20, 4, 0, 1.0e8, 45.0f},
                                         {20, 4, 7, 1.2e8, 47.0f},
                                         {20, 4, 11, 0.8e8, 42.0f},
                                         {7, 6, 0, 1.1e8, 44.0f}})),
                     0),
              1);
    const auto& sats = p.Epoch().sats;
    ASSERT_TRUE(sats.count(276));
    const auto& bds = sats.at(276).obs;
    const struct {
        int32_t code;
        double phase, cn0;
    } bdsSignals[] = {{0, -1.0e8, 45.0}, {30, -1.2e8, 47.0}, {13, -0.8e8, 42.0}};
    for (const auto& s : bdsSignals) {
        ASSERT_TRUE(bds.count(s.code)) << s.code;
        EXPECT_DOUBLE_EQ(bds.at(s.code).at(gnss::KindPhase), s.phase) << s.code;
        EXPECT_DOUBLE_EQ(bds.at(s.code).at(gnss::KindCnr), s.cn0) << s.code;
    }
    EXPECT_EQ(bds.size(), 3u);
    ASSERT_TRUE(sats.count(2055)); // I07
    EXPECT_EQ(sats.at(2055).obs.size(), 1u);
    EXPECT_TRUE(sats.at(2055).obs.count(44)); // L5 SPS: "5A"
}

// Logs 8, 1590 and 1347 fill the GPS, BDS and QZSS sets of the navigation record, one set per log.
TEST(NovatelEphemeris, IonosphereLogsFillTheirSets)
{
    Plugin p(NOVATEL_PLUGIN);
    const struct {
        uint16_t id;
        size_t first;
        gnss::IonoSet set;
    } logs[] = {{8, 0, gnss::IonoGps}, {1590, 4, gnss::IonoBds}, {1347, 0, gnss::IonoQzss}};
    for (const auto& c : logs) {
        Body b(108);
        for (int i = 0; i < 8; ++i)
            b.Put<double>(c.first + 8 * static_cast<size_t>(i), c.id + i);
        ASSERT_EQ(Decode(p, Frame(c.id, b), 0), 1);
        EXPECT_EQ(p.status.resultCode, ResultOther);
        EXPECT_TRUE(p.Nav().flags & gnss::NavIonoUtc);
        EXPECT_EQ(p.Nav().iono.source, 1 << c.set) << c.id;
        EXPECT_EQ(p.Nav().iono.set[c.set][0], c.id);
        EXPECT_EQ(p.Nav().iono.set[c.set][7], c.id + 7);
    }
}

TEST(NovatelPosition, FixStatusAndAccuracies)
{
    struct Case {
        uint32_t posType;
        uint32_t solStatus;
        int32_t fix;
        bool accuracies;
    } kCases[] = {
        {16, 0, 11, true}, {16, 1, 0, false}, {1, 19, 75, true}, {50, 0, 43, true}, {3, 0, 0, false}};
    for (const Case& c : kCases) {
        Plugin p(NOVATEL_PLUGIN);
        Body b;
        b.Put<uint32_t>(0, c.solStatus).Put<uint32_t>(4, c.posType).Put<double>(8, 45.0).Put<double>(16, 7.0);
        b.Put<double>(24, 100.0).Put<float>(32, 0.0f).Put<float>(40, 1.5f).Put<uint8_t>(65, 9).Put<uint8_t>(
            67, 0);
        ASSERT_EQ(Decode(p, Frame(42, b), 0), 1);
        EXPECT_EQ(p.status.resultCode, ResultOther);
        EXPECT_EQ(p.Nav().flags & gnss::NavPosition, gnss::NavPosition);
        EXPECT_EQ(p.Nav().pos.status, c.fix) << c.posType << "/" << c.solStatus;
        EXPECT_EQ(p.Nav().pos.sigma[0] == 1.5f, c.accuracies) << c.posType << "/" << c.solStatus;
        EXPECT_EQ(p.Nav().pos.numSv, 9);
        EXPECT_NEAR(std::hypot(p.Nav().pos.x, p.Nav().pos.y, p.Nav().pos.z), 6367590.0, 200.0);
    }
}

TEST(NovatelPosition, CombinedSolutionWaitsForTheUsedSatellites)
{
    for (bool usedLog : {false, true}) {
        Plugin p(NOVATEL_PLUGIN);
        p.settings.options.optionBits = OptCombinedSolution;
        Body pos;
        pos.Put<uint32_t>(0, 0).Put<uint32_t>(4, 16).Put<double>(8, 45.0).Put<double>(24, 100.0).Put<uint8_t>(
            67, 0);
        Body dop;
        dop.Put<float>(4, 1.5f).Put<float>(20, 0.0f);
        Body used;
        used.Put<uint32_t>(0, 1).Put<uint32_t>(4, 0).Put<uint32_t>(8, 5).Put<uint32_t>(12, 0).Put<uint32_t>(
            16, 1);
        if (usedLog) { // a satellites-used log seen once makes later epochs wait for it
            EXPECT_EQ(Decode(p, Frame(1174, used, 1563, 1000), 0), 0);
        }
        ASSERT_EQ(Decode(p, Frame(43, RangeLog({{5, 0, 0, 1.0e8, 45.0f}})), 0), 1);
        ASSERT_EQ(Decode(p, Frame(42, pos), 0), 1);
        EXPECT_FALSE(p.Nav().flags & gnss::NavSolutionComplete);
        ASSERT_EQ(Decode(p, Frame(174, dop), 0), 1);
        EXPECT_EQ((p.Nav().flags & gnss::NavSolutionComplete) != 0, !usedLog);
        if (usedLog) {
            EXPECT_EQ(Decode(p, Frame(1174, used), 0), 1);
            EXPECT_TRUE(p.Nav().flags & gnss::NavSolutionComplete);
            EXPECT_EQ(p.Nav().sol.sats.at(5).used & 4, 4);
        }
        EXPECT_DOUBLE_EQ(p.Nav().sol.pdop, 1.5);
        EXPECT_EQ(p.Nav().sol.status, 11);
    }
}

TEST(NovatelGeo, SubFramesGatheredInSequence)
{
    Plugin p(NOVATEL_PLUGIN);
    auto page = [](uint32_t sat, uint32_t subframe, int number) {
        Body b;
        b.Put<uint32_t>(4, sat).Put<uint32_t>(8, 1).Put<uint32_t>(12, subframe);
        uint8_t bits[28] = {};
        if (subframe == 2) // 4-bit page number at bits 39..42
            bits[4] = static_cast<uint8_t>(number >> 3), bits[5] = static_cast<uint8_t>((number & 7) << 5);
        for (int i = 0; i < 28; ++i)
            b.Put<uint8_t>(16 + i, bits[i] | (subframe == 2 && i < 4 ? 0 : 0));
        return Frame(1695, b);
    };
    // A sub-frame 1 page and a sub-frame 2 page out of sequence are dropped.
    EXPECT_EQ(Decode(p, page(3, 1, 0), 0), 0);
    EXPECT_EQ(p.status.resultCode, 15);
    EXPECT_EQ(Decode(p, page(3, 2, 2), 0), 0);
    // Pages 1 to 6 of sub-frames 2, 3 and 4 of satellite 3 give one correction record at the last one.
    int last = 0;
    for (int k = 1; k <= 6; ++k)
        for (uint32_t sf : {2u, 3u, 4u})
            last = Decode(p, page(3, sf, k), 0);
    EXPECT_EQ(last, 1);
    // Satellite 9 is no GEO slot; the source 0 rejects too.
    EXPECT_EQ(Decode(p, page(9, 2, 1), 0), 0);
    // The correction record behind slot 8: the first mask bit of page 1 names satellite 1 in list 1; the
    // corrections that would start in the last byte of pages 5 and 6 run past the 224 bits and keep their
    // presets.
    Plugin q(NOVATEL_PLUGIN);
    int value = 0;
    for (int k = 1; k <= 6; ++k)
        for (uint32_t sf : {2u, 3u, 4u}) {
            auto f = page(3, sf, k);
            if (sf == 2 && k == 1)
                f[28 + 16 + 5] |= 0x04;
            if (sf == 2 && k >= 5)
                f[28 + 16 + 27] = 0xFF;
            value = Decode(q, f, 0);
        }
    ASSERT_EQ(value, 1);
    const auto* head = static_cast<const DeGnss::GeoResult*>(q.block.slot[DecodeResultBlock::SlotAux]);
    EXPECT_EQ(head->kind, 4);
    EXPECT_EQ(head->subframe, 4);
    EXPECT_EQ(head->sat, 3);
    EXPECT_EQ(head->time.week, 1563);
    const auto* c = static_cast<const DeGnss::GeoCorrection*>(head->record);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->satLists[0], std::vector<int32_t>{1});
    ASSERT_EQ(c->d.size(), 18u);
    EXPECT_EQ(c->d[12], 999.0);
    EXPECT_EQ(c->d[15], 999.0);
    EXPECT_EQ(c->v[12], 255);
    EXPECT_EQ(c->h.size(), 91u);
    EXPECT_EQ(c->h[0], 99.0);
}

TEST(NovatelGeo, GridAfterOneHundredAndTwentyPages)
{
    Plugin p(NOVATEL_PLUGIN);
    auto page = [](int number, uint8_t fill) {
        Body b;
        b.Put<uint32_t>(4, 2).Put<uint32_t>(8, 1).Put<uint32_t>(12, 5);
        for (int i = 0; i < 28; ++i)
            b.Put<uint8_t>(16 + i, fill);
        // The 7-bit page number: the lowest bit of byte 4, then the upper six bits of byte 5.
        b.Put<uint8_t>(16 + 4, static_cast<uint8_t>((fill & 0xFE) | (number >> 6)));
        b.Put<uint8_t>(16 + 5, static_cast<uint8_t>(((number & 0x3F) << 2) | (fill & 3)));
        return Frame(1695, b);
    };
    // A gap restarts the collection: page 3 after page 1 is dropped, and so is everything before it.
    EXPECT_EQ(Decode(p, page(1, 0), 0), 0);
    EXPECT_EQ(Decode(p, page(3, 0), 0), 0);
    int value = 0;
    for (int n = 2; n <= 120; ++n)
        EXPECT_EQ(Decode(p, page(n, 0), 0), 0) << "page " << n << " without its predecessors";
    for (int n = 1; n <= 120; ++n)
        value = Decode(p, page(n, 0xFF), 0);
    ASSERT_EQ(value, 1);
    const auto* head = static_cast<const DeGnss::GeoResult*>(p.block.slot[DecodeResultBlock::SlotAux]);
    const auto* g = static_cast<const DeGnss::GeoGrid*>(head->record);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->points.size(), 320u);
    ASSERT_EQ(g->entries.size(), 18u);
    // All bits set: a delay of 511 x 0.125 m, GIVEI 15, and -1 x 0.03125 for every 12-bit value.
    EXPECT_EQ(g->points[0].delay, 63.875);
    EXPECT_EQ(g->points[319].givei, 15);
    EXPECT_EQ(g->entries[4].values[2], -0.03125); // split over pages 117 and 118
    EXPECT_EQ(g->entries[17].code, 15);
    EXPECT_EQ(g->sats.size(), 63u);
}

TEST(NovatelRecording, OemvMatchesTheIndependentDecoder)
{
    const std::string base = std::string(KVL_DATA_DIR) + "/novatel/oemv_200911218";
    const auto data = ReadFile(base + ".gps");
    if (data.empty())
        GTEST_FAIL() << "missing recording " << base << ".gps (KVL_DATA_DIR)";
    const auto reference = testsupport::ReadRinexObs(base + ".ref.obs");
    Plugin p(NOVATEL_PLUGIN);
    std::vector<testsupport::DecodedEpoch> decoded;
    size_t i = 0, ephemerides = 0;
    while (i + 28 <= data.size()) {
        if (data[i] != 0xAA || data[i + 1] != 0x44 || data[i + 2] != 0x12) {
            ++i;
            continue;
        }
        const size_t n = 28u + (data[i + 8] | (data[i + 9] << 8)) + 4u;
        if (i + n > data.size() || p.desc.Check(p.desc.instance, 0, data.data() + i, static_cast<int32_t>(n),
                                                nullptr, nullptr) != 1) {
            ++i;
            continue;
        }
        const int result =
            Decode(p, {data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n)}, 0);
        i += n;
        if (result == 1 && p.status.resultCode == ResultEpoch)
            decoded.push_back(testsupport::FromEpoch(p.Epoch()));
        if (result == 1 && p.status.resultCode == ResultEph)
            ++ephemerides;
    }
    testsupport::CompareOptions options;
    options.snrStep = 0.25;
    const auto report = testsupport::CompareObs(decoded, reference.epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 5000u);
    EXPECT_GE(ephemerides, 14u);
    std::printf("oemv: %zu epochs, %zu values compared, %zu ephemerides\n", decoded.size(),
                report.comparedValues, ephemerides);
}

TEST(NovatelEphemeris, DecodedLogsIntoTheHostRecord)
{
    struct Case {
        const char* what;
        uint16_t id;
        Body body;
        bool comNav; // the stream was reported as ComNav before
        int32_t sat;
        int32_t week;
        int16_t timeSystem;
    };
    // Subframe 1 sent two hours before toe and toc.
    Body gps;
    gps.Put<uint32_t>(0, 5).Put<double>(4, 338400.0).Put<int32_t>(28, 1100).Put<double>(32, 345600.0);
    gps.Put<double>(40, 2.6e7 * 2.6e7).Put<double>(164, 345600.0);
    Body gps2100 = gps;
    gps2100.Put<int32_t>(28, 2100);
    Body comNavBds;
    comNavBds.Put<uint8_t>(4, 141).Put<uint16_t>(14, 800).Put<double>(24, 7200.0).Put<double>(196, 0.0);
    Body comNavGps;
    comNavGps.Put<uint8_t>(4, 5).Put<uint16_t>(14, 300).Put<double>(24, 7200.0).Put<double>(196, 0.0);
    const Case kCases[] = {
        {"GPS week of a ComNav receiver", 7, gps, true, 5, 2124, 1},
        {"GPS week beyond the ComNav range", 7, gps2100, true, 5, 2100, 1},
        {"GPS week of a NovAtel receiver", 7, gps, false, 5, 1100, 1},
        {"ComNav BDS, dated in GPS weeks", 71, comNavBds, false, 257, 800 + 1356, 1},
        {"ComNav GPS", 71, comNavGps, false, 5, 2348, 1},
    };
    for (const Case& c : kCases) {
        Plugin p(NOVATEL_PLUGIN);
        if (c.comNav) { // a satellite-status log is ComNav's own; the next check reports it
            Decode(p, Frame(911, Body(8)), 0);
            ASSERT_EQ(Name(p, Frame(101, Body(8)), 0), "ComNav");
        }
        ASSERT_EQ(Decode(p, Frame(c.id, c.body), 0), 1) << c.what;
        EXPECT_EQ(p.status.resultCode, ResultEph) << c.what;
        EXPECT_EQ(p.eph.sat, c.sat) << c.what;
        EXPECT_EQ(p.eph.toc.week, c.week) << c.what;
        EXPECT_EQ(p.eph.weekD, c.week) << c.what; // toe's week, a GPS week whatever the system
        EXPECT_EQ(TimeSystemOf(p.eph.toc), c.timeSystem) << c.what;
    }

    // Subframe 1 sent 7194 s before the end of week 2414, toe and toc at the start of week 2415: the record
    // takes toe's week and counts its transmission time from it.
    Body late = gps;
    late.Put<double>(4, 597606.0).Put<int32_t>(28, 2414).Put<double>(32, 0.0).Put<double>(164, 0.0);
    Plugin p(NOVATEL_PLUGIN);
    ASSERT_EQ(Decode(p, Frame(7, late), 0), 1);
    EXPECT_EQ(p.eph.weekD, 2415);
    EXPECT_EQ(p.eph.toc.week, 2415);
    EXPECT_EQ(p.eph.toc.secondsOfWeek, 0.0);
    EXPECT_EQ(p.eph.ttm, -7194.0);
}

// The BDS (1696) and Galileo (1122) ephemeris logs give no transmission time; their header's time, when the
// receiver held the record, stands for it, in the system's seconds (BDS: GPS less 14 s) counted from the
// record's week. The Galileo log has no week of its own: toe and toc take the one that puts them within
// half a week of the header's time. Toe stands for the transmission time where the receiver does not know
// the time, or its header's lies more than a day from toe.
TEST(NovatelEphemeris, BdsAndGalileoLogsWereSentAtTheirHeaderTime)
{
    constexpr uint8_t kFine = 180, kUnknown = 20;
    constexpr int32_t kBdsWeek0 = 1356;
    struct Case {
        const char* what;
        uint16_t id;
        int16_t headerWeek;
        int32_t headerMs;
        uint8_t timeStatus;
        uint32_t toe;    // and toc: BDS or Galileo seconds of week
        int32_t bdsWeek; // the BDS log's own week field, as a GPS week
        int32_t weekD;   // the record's (toe's) GPS week
        double ttm;
    } const kCases[] = {
        {"BDS mid-week", 1696, 2415, 303000000, kFine, 302400, 2415, 2415, 302986},
        {"BDS of the week's last hour logged 5 s after its end (in GPS time)", 1696, 2415, 5000, kFine,
         601200, 2414, 2414, 604791},
        {"BDS logged two days after toe", 1696, 2415, 475200000, kFine, 302400, 2415, 2415, 302400},
        {"BDS before the receiver knows the time", 1696, 2415, 303000000, kUnknown, 302400, 2415, 2415,
         302400},
        {"Galileo mid-week", 1122, 2415, 303000000, kFine, 302400, 0, 2415, 303000},
        {"Galileo of the week's last minutes logged after its end", 1122, 2415, 120000, kFine, 603600, 0,
         2414, 604920},
        {"Galileo of the next week's first minutes logged before its start", 1122, 2414, 604500000, kFine,
         600, 0, 2415, -300},
        {"Galileo before the receiver knows the time", 1122, 2415, 303000000, kUnknown, 302400, 0, 2415,
         302400},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Body body;
        if (c.id == 1696) {
            body.Put<uint32_t>(0, 11).Put<uint32_t>(4, static_cast<uint32_t>(c.bdsWeek - kBdsWeek0));
            body.Put<uint32_t>(40, c.toe).Put<uint32_t>(72, c.toe).Put<double>(188, 0.0);
        } else {
            body.Put<uint32_t>(0, 11).Put<uint32_t>(8, 1).Put<uint32_t>(24, c.toe).Put<uint32_t>(176, c.toe);
            body.Put<double>(212, 0.0);
        }
        Plugin p(NOVATEL_PLUGIN);
        ASSERT_EQ(Decode(p, Frame(c.id, body, c.headerWeek, c.headerMs, false, c.timeStatus), 0), 1);
        ASSERT_EQ(p.status.resultCode, ResultEph);
        EXPECT_EQ(p.eph.weekD, c.weekD);
        EXPECT_EQ(p.eph.toe, c.toe);
        EXPECT_EQ(p.eph.toc.secondsOfWeek, c.toe);
        EXPECT_EQ(p.eph.toc.week, c.weekD); // a GPS week whatever the system
        EXPECT_EQ(p.eph.ttm, c.ttm);
    }
}

TEST(NovatelEphemeris, GalileoClockAndGlonassFrequencies)
{
    Plugin p(NOVATEL_PLUGIN);
    Body gal;
    gal.Put<uint32_t>(0, 11).Put<uint32_t>(4, 1).Put<uint32_t>(8, 1).Put<uint32_t>(148, 1000).Put<double>(
        152, 1e-4);
    gal.Put<uint32_t>(176, 2000).Put<double>(180, 2e-4).Put<double>(212, 0.0);
    ASSERT_EQ(Decode(p, Frame(1122, gal), 0), 1);
    EXPECT_EQ(p.eph.sat, 1035);
    EXPECT_DOUBLE_EQ(p.eph.tocSow, 2000.0); // the I/NAV clock wins
    EXPECT_DOUBLE_EQ(p.eph.af0, 2e-4);

    // Slot 40 (R03) with frequency field 6: k = -1 in the record and in the options table at slot 3.
    Body glo;
    glo.Put<int16_t>(0, 40).Put<int16_t>(2, 6).Put<int16_t>(6, 1563).Put<int32_t>(8, 345600000);
    glo.Put<int32_t>(12, 10800 - 15).Put<uint32_t>(124, 45000).Put<uint32_t>(136, 0);
    ASSERT_EQ(Decode(p, Frame(723, glo), 0), 1);
    EXPECT_EQ(p.eph.sat, 40);
    EXPECT_DOUBLE_EQ(p.eph.OMEGA0, -1.0);
    EXPECT_EQ(p.settings.options.gloFreqNo[2], -1);
    EXPECT_DOUBLE_EQ(p.eph.toc.secondsOfWeek, 345600.0 - 15); // UTC
    EXPECT_DOUBLE_EQ(p.eph.af2, 45000.0 - 10800);
    // Slot 70 decodes but is no slot of the options table; slot 30 is no GLONASS slot at all.
    const auto before = p.settings.options;
    glo.Put<int16_t>(0, 70).Put<int16_t>(2, 10);
    ASSERT_EQ(Decode(p, Frame(792, glo), 0), 1);
    EXPECT_EQ(p.eph.sat, 70);
    EXPECT_EQ(std::memcmp(before.gloFreqNo, p.settings.options.gloFreqNo, sizeof before.gloFreqNo), 0);
    glo.Put<int16_t>(0, 30);
    EXPECT_EQ(Decode(p, Frame(723, glo), 0), 0);
}

// The satellite number and week of the BDS raw ephemeris (412), the week of the decoded one (1696) and the
// satellite number of the Galileo ephemeris (1122) are 32-bit fields the decoder moves into the satellite
// numbering (and the BDS week into GPS weeks): beyond the PRNs and weeks there are, the log is left undecoded
// rather than numbered anew.
TEST(NovatelEphemeris, SatelliteNumbersAndWeeksOutOfRangeLeaveTheLogUndecoded)
{
    struct Case {
        const char* what;
        uint16_t id;
        uint32_t prn;
        uint32_t week; // BDS only
        int32_t sat;   // 0: undecoded
    } kCases[] = {
        {"BDS C64, BDS week 8191", 412, 64, 8191, 320},
        {"BDS C01, BDS week 0", 412, 1, 0, 257},
        {"BDS satellite number as found by the fuzzer", 412, 0x7FFFFF7F, 0x7FFFFFFF, 0},
        {"BDS satellite number at the top", 412, 0xFFFFFFFF, 600, 0},
        {"BDS satellite 0", 412, 0, 600, 0},
        {"BDS satellite 65", 412, 65, 600, 0},
        {"BDS week as found by the fuzzer", 412, 6, 0x7FFFFFFF, 0},
        {"BDS week beyond 13 bits", 412, 6, 8192, 0},
        {"decoded BDS C64, BDS week 8191", 1696, 64, 8191, 320},
        {"decoded BDS week as found by the fuzzer", 1696, 11, 0x7FFFFF7F, 0},
        {"decoded BDS week beyond 13 bits", 1696, 11, 8192, 0},
        {"Galileo E64", 1122, 64, 0, 1088},
        {"Galileo satellite number as found by the fuzzer", 1122, 0x7FFFFFFF, 0, 0},
        {"Galileo satellite 0", 1122, 0, 0, 0},
        {"Galileo satellite 65", 1122, 65, 0, 0},
    };
    for (const Case& c : kCases) {
        Plugin p(NOVATEL_PLUGIN);
        // Each body at its whole length: the raw BDS one with its sub-frame words, the decoded one with its
        // Kepler and clock fields, the Galileo one with its clock records.
        Body body(c.id == 412 ? 412 : c.id == 1696 ? 220 : 244);
        if (c.id == 1696)
            body.Put<uint8_t>(0, static_cast<uint8_t>(c.prn));
        else
            body.Put<uint32_t>(0, c.prn);
        if (c.id != 1122)
            body.Put<uint32_t>(4, c.week).Put<uint32_t>(8, 345600);
        const int decoded = Decode(p, Frame(c.id, body), 0);
        if (c.sat == 0) {
            EXPECT_EQ(decoded, 0) << c.what;
            continue;
        }
        ASSERT_EQ(decoded, 1) << c.what;
        EXPECT_EQ(p.status.resultCode, ResultEph) << c.what;
        EXPECT_EQ(p.eph.sat, c.sat) << c.what;
        if (c.id != 1122) {
            EXPECT_EQ(p.eph.toc.week, static_cast<int32_t>(c.week) + 1356) << c.what;
        }
    }
}

TEST(NovatelStatus, VisibilityVersionAndSatelliteStatus)
{
    Plugin p(NOVATEL_PLUGIN);
    // GLONASS id 30 is beyond the slots: kept as the satellite number.
    Body vis;
    vis.Put<uint32_t>(0, 1).Put<uint32_t>(12, 2).Put<int16_t>(16, 30).Put<double>(24, 35.0);
    vis.Put<int16_t>(56, 3).Put<double>(64, 10.0).Put<uint8_t>(95, 0);
    ASSERT_EQ(Decode(p, Frame(1043, vis), 0), 1);
    EXPECT_EQ(p.Nav().flags & gnss::NavSatStatus, gnss::NavSatStatus);
    EXPECT_TRUE(p.Nav().satInfo.count(30));
    EXPECT_DOUBLE_EQ(p.Nav().satInfo.at(40).elevation, 10.0);

    // Three records with groups of bits 0 and 2: 12 bytes each.
    Body status;
    status.Put<uint8_t>(0, 3).Put<uint8_t>(5, 0b101).Put<uint8_t>(6 + 36 - 1, 0);
    for (int i = 0; i < 3; ++i)
        status.Put<uint8_t>(6 + 12 * i, static_cast<uint8_t>(10 + i)).Put<uint8_t>(6 + 12 * i + 3, 45);
    ASSERT_EQ(Decode(p, Frame(911, status), 0), 1);
    EXPECT_EQ(p.Nav().satInfo.size(), 3u);
    EXPECT_TRUE(p.Nav().satInfo.count(12));

    // A Unicore version log with an unknown board code.
    Plugin u(NOVATEL_PLUGIN);
    const auto unicore = Frame(37, Body(240).Put<uint32_t>(0, 12), 0, 0, true);
    ASSERT_EQ(u.desc.Check(u.desc.instance, 3, unicore.data(), static_cast<int32_t>(unicore.size()), nullptr,
                           nullptr),
              1);
    ASSERT_EQ(Decode(u, unicore, 3), 1);
    EXPECT_STREQ(u.Nav().receiver.other1 + 32, "UNKNOWN");
    EXPECT_EQ(u.Nav().flags & gnss::NavReceiverVersion, gnss::NavReceiverVersion);
}
