// The GREIS plug-in driven as the core drives it, with messages built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/PluginHost.h"

namespace {

constexpr double kC = 299792458.0;

// Little-endian body writer.
class Body {
public:
    template <typename T> Body& Add(T value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof value);
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

// A message with its length, checksum and line end.
std::vector<uint8_t> Message(const char* id, const std::vector<uint8_t>& body, char end = '\n')
{
    char head[6];
    std::snprintf(head, sizeof head, "%.2s%03X", id, static_cast<unsigned>(body.size() + 1));
    std::vector<uint8_t> f;
    f.reserve(body.size() + 7);
    for (int i = 0; i < 5; ++i)
        f.push_back(static_cast<uint8_t>(head[i]));
    for (uint8_t b : body)
        f.push_back(b);
    uint8_t cs = 0;
    for (uint8_t b : f)
        cs = static_cast<uint8_t>(((cs << 2) | (cs >> 6)) ^ b);
    f.push_back(static_cast<uint8_t>((cs << 2) | (cs >> 6)));
    f.push_back(static_cast<uint8_t>(end));
    return f;
}

class Greis : public ::testing::Test {
protected:
    testsupport::PluginHost p{GREIS_PLUGIN};
    void SetUp() override { ASSERT_TRUE(p.Loaded()); }

    // The pattern index the host would have found for the identifier.
    int Index(const char* id)
    {
        for (int i = 0; i < 50 && p.desc.syncLen[i]; ++i)
            if (std::memcmp(p.desc.sync[i], id, 2) == 0)
                return i;
        return 99;
    }
    int Decode(const char* id, const std::vector<uint8_t>& body)
    {
        auto f = Message(id, body);
        p.block = DecodeResultBlock{};
        p.block.slot[DecodeResultBlock::SlotEph] = &p.eph;
        p.block.slot[DecodeResultBlock::SlotStatus] = &p.status;
        p.block.slot[DecodeResultBlock::SlotOptions] = &p.settings.options;
        p.status.resultCode = -1;
        return p.desc.DecoderData(f.data(), static_cast<int32_t>(f.size()), Index(id), nullptr, nullptr, nullptr,
                                  &p.block, p.settings.leap.dates, p.desc.instance);
    }
    int Decode(const char* id, const Body& b) { return Decode(id, b.bytes); }
    void Date(int16_t year, uint8_t month, uint8_t day)
    {
        Decode("RD", Body().Add(year).Add(month).Add(day).Add<uint8_t>(0));
    }
    double Obs(int32_t sat, int32_t code, int32_t kind)
    {
        return testsupport::ObsOf(p.Epoch(), sat, code, kind);
    }
};
} // namespace

TEST_F(Greis, LengthIsThreeHexadecimalDigitsAndNothingElse)
{
    const struct {
        const char* header;
        int32_t length;
    } kCases[] = {{"SI00A", 10}, {"rc0aF", 175}, {"::FFF", 4095}, {"SI-01", -1},
                  {"SI+1F", -1}, {"SI 1F", -1},  {"SI0G0", -1},   {"SI1 0", -1}};
    for (const auto& c : kCases)
        EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, reinterpret_cast<const uint8_t*>(c.header)), c.length)
            << c.header;
}

TEST_F(Greis, DescriptorAndCheck)
{
    EXPECT_STREQ(p.desc.name, "JAVA");
    EXPECT_EQ(p.desc.typeId, 7);
    EXPECT_EQ(Index("D1"), 42);
    EXPECT_EQ(p.desc.syncLen[43], 0);
    EXPECT_EQ(p.desc.headerLen[42], 5);
    EXPECT_EQ(p.desc.lenAdd[0], 6);
    EXPECT_EQ(p.desc.keepBytes, 1);

    auto good = Message("~~", Body().Add<uint32_t>(1000).Add<uint8_t>(0).bytes);
    auto badSum = good;
    badSum[good.size() - 2] ^= 0x40;
    auto noEnd = good;
    noEnd.back() = ' ';
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        int expected;
    } kCases[] = {{"LF", good, 1},
                  {"CR", Message("~~", Body().Add<uint32_t>(1000).Add<uint8_t>(0).bytes, '\r'), 1},
                  {"wrong checksum", badSum, 0},
                  {"no line end", noEnd, 0},
                  {"too short", {'~', '~', '0', '0', '\n'}, 0}};
    for (const auto& c : kCases)
        EXPECT_EQ(p.Check(c.frame), c.expected) << c.what;

    // A pattern beyond the table: not handled, the first four bytes as the message code.
    auto f = Message("ZZ", {});
    ASSERT_EQ(p.desc.DecoderData(f.data(), static_cast<int32_t>(f.size()), 43, nullptr, nullptr, nullptr, &p.block,
                                 p.settings.leap.dates, p.desc.instance),
              1);
    EXPECT_EQ(p.status.resultCode, ResultNotHandled);
    int32_t code = 0;
    std::memcpy(&code, f.data(), 4);
    EXPECT_EQ(p.status.messageCode, code);
}

TEST_F(Greis, SatelliteListAndGlonassSlots)
{
    EXPECT_EQ(Decode("SI", std::vector<uint8_t>{1, 45, 5, 50}), 0);
    EXPECT_EQ(p.status.resultCode, ResultNothing);
    EXPECT_EQ(Decode("NN", std::vector<uint8_t>{3, 255}), 0);
    ASSERT_EQ(p.Epoch().sats.size(), 3u);
    EXPECT_EQ(p.Epoch().sats.at(40).freqNo, 0);
    EXPECT_EQ(p.Epoch().sats.count(1), 1u);
    EXPECT_EQ(p.Epoch().sats.count(5), 1u);
    // The fourth entry's slot is unknown (255): it gets no satellite and its values go nowhere.
    EXPECT_EQ(Decode("RC", Body().Add(0.07).Add(0.071).Add(0.072).Add(0.073)), 0);
    EXPECT_DOUBLE_EQ(Obs(40, 0, gnss::KindRange), 0.071 * kC);
    EXPECT_EQ(p.Epoch().sats.size(), 3u);

    // A list longer than the tables keeps their size; a body shorter than the list fills what it has.
    EXPECT_EQ(Decode("SI", std::vector<uint8_t>(150, 7)), 0);
    EXPECT_EQ(Decode("RC", Body().Add(0.08)), 0);
    EXPECT_DOUBLE_EQ(Obs(7, 0, gnss::KindRange), 0.08 * kC);
}

TEST_F(Greis, ReceiverDateAndWeekFix)
{
    const struct {
        int16_t year;
        uint8_t month, day;
        int32_t week, dayOfWeek;
    } kDates[] = {{1980, 1, 6, 0, 0}, {2011, 1, 15, 1618, 6}, {2018, 3, 30, 1994, 5}, {2016, 3, 1, 1886, 2}};
    for (const auto& c : kDates) {
        Date(c.year, c.month, c.day);
        EXPECT_EQ(p.settings.options.field1, c.week) << c.year;
        EXPECT_EQ(p.settings.options.defaultWeek, c.week);
        EXPECT_EQ(p.settings.options.field3[0], c.year);
        EXPECT_EQ(p.settings.options.field3[1], c.dayOfWeek) << c.year;
    }
    // A month outside the year is no date.
    Date(2020, 13, 1);
    EXPECT_EQ(p.settings.options.field3[0], 2016);

    const struct {
        int16_t week;
        int32_t defaultWeek, expected;
    } kWeeks[] = {{500, 0, 1524}, {500, 3000, 2548}, {900, 0, 900}, {1618, 1618, 1618}};
    for (const auto& c : kWeeks) {
        p.settings.options.defaultWeek = c.defaultWeek;
        Decode("GT", Body().Add<int32_t>(3600000).Add(c.week).Add<uint8_t>(0));
        // The position message takes the last week and seconds.
        ASSERT_EQ(Decode("PG", Body().Add(0.6).Add(2.4).Add(50.0).Add(0.0)), 1);
        EXPECT_EQ(p.Nav().time.week, c.expected) << c.week << " " << c.defaultWeek;
        EXPECT_EQ(p.Nav().time.secondsOfWeek, 3600);
    }
}

TEST_F(Greis, EpochFromItsMessages)
{
    Date(2011, 1, 15);
    const uint32_t tod = 8803000; // 02:26:43
    EXPECT_EQ(Decode("~~", Body().Add(tod).Add<uint8_t>(0)), 0);
    Decode("SI", std::vector<uint8_t>{12, 45, 30});
    Decode("NN", std::vector<uint8_t>{7});
    Decode("rc", Body().Add<int32_t>(100000).Add<int32_t>(200000).Add<int32_t>(-300000));
    Decode("cp", Body().Add<int32_t>(1 << 20).Add<int32_t>(0).Add<int32_t>(0));
    Decode("DC", Body().Add<int32_t>(-12345678).Add<int32_t>(0).Add<int32_t>(1));
    Decode("2r", Body().Add<int16_t>(-5).Add<int16_t>(0).Add<int16_t>(0));
    // G12 is weak on L1, R07 at 255 (no value); G30 has no level at all and keeps its values.
    Decode("EC", Body().Add<uint8_t>(4).Add<uint8_t>(255));
    // Another time than the receiver time's: nothing is handed out.
    EXPECT_EQ(Decode("::", Body().Add(tod + 1000).Add<uint8_t>(0)), 0);
    EXPECT_EQ(p.status.resultCode, ResultNothing);
    ASSERT_EQ(Decode("::", Body().Add(tod).Add<uint8_t>(0)), 1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    EXPECT_EQ(p.Epoch().time.week, 1618);
    EXPECT_DOUBLE_EQ(p.Epoch().time.secondsOfWeek, 6 * 86400 + 8803.0);

    const double r30 = (-300000 * 1e-11 + 0.075) * kC;
    EXPECT_DOUBLE_EQ(Obs(30, 0, gnss::KindRange), r30);
    EXPECT_DOUBLE_EQ(Obs(30, 0, gnss::KindPhase), r30 / kC * 1.57542e9);
    EXPECT_DOUBLE_EQ(Obs(30, 0, gnss::KindDoppler), -1e-4);
    EXPECT_TRUE(std::isnan(Obs(12, 0, gnss::KindRange)));   // weak: dropped
    EXPECT_TRUE(std::isnan(Obs(44, 0, gnss::KindRange)));   // 255: dropped
    EXPECT_DOUBLE_EQ(Obs(12, 11, gnss::KindRange),          // L2 has no level: kept
                     (-5 * 1e-11 + 2e-7) * kC + (100000 * 1e-11 + 0.075) * kC);
    EXPECT_EQ(p.Epoch().sats.at(44).freqNo, 0);
    EXPECT_FALSE(p.Epoch().signalKeys.empty());
}

TEST_F(Greis, PhaseNeedsItsPseudorange)
{
    Decode("SI", std::vector<uint8_t>{3});
    Decode("cp", Body().Add<int32_t>(1 << 20));
    Decode("PC", Body().Add(std::nan("")));
    EXPECT_TRUE(std::isnan(Obs(3, 0, gnss::KindRange)));
    EXPECT_EQ(Obs(3, 0, gnss::KindPhase), 0.0); // PC: NaN stored as 0
}

TEST_F(Greis, Ephemerides)
{
    Body ge;
    ge.Add<uint8_t>(17).Add<int32_t>(172800).Add<uint8_t>(0).Add<int16_t>(77).Add<int32_t>(180000);
    ge.Add<uint8_t>(2).Add<uint8_t>(0).Add<int16_t>(594).Add(-1.1e-8f).Add(0.0f).Add(1e-12f).Add(2e-4f);
    ge.Add<int32_t>(180000).Add<int16_t>(77).Add(5153.7).Add(0.01).Add(0.5).Add(-0.25).Add(0.3).Add(0.75);
    for (int i = 0; i < 9; ++i)
        ge.Add(1e-6f);
    ge.Add<uint8_t>(0);
    p.settings.options.defaultWeek = 1618;
    ASSERT_EQ(Decode("GE", ge), 1);
    EXPECT_EQ(p.status.resultCode, ResultEph);
    EXPECT_EQ(p.eph.sat, 17);
    EXPECT_EQ(p.eph.toc.week, 1618);
    EXPECT_DOUBLE_EQ(p.eph.toe, 180000);
    EXPECT_DOUBLE_EQ(p.eph.M0, 0.5 * 3.141592653589793);
    EXPECT_DOUBLE_EQ(p.eph.accuracy, gnss::GpsUraMetres(2));
    EXPECT_DOUBLE_EQ(p.eph.IODE, 77);

    // GLONASS: day 1096 + 15 of the interval that began with 2008 is 2011-01-15; tb 10:00 Moscow time.
    Date(2011, 1, 15);
    Body ne;
    ne.Add<uint8_t>(5).Add<int8_t>(1).Add<uint16_t>(1096 + 15).Add<int32_t>(37800).Add<int32_t>(36000);
    ne.Add<uint8_t>(0).Add<uint8_t>(1).Add<uint8_t>(0).Add(1000.0).Add(-2000.0).Add(3000.0);
    for (int i = 0; i < 6; ++i)
        ne.Add(0.001f);
    ne.Add(0.0).Add(1e-4f).Add(1e-9f);
    ne.bytes.resize(ne.bytes.size() + 8);
    ASSERT_EQ(Decode("NE", ne), 1);
    EXPECT_EQ(p.eph.sat, 42);
    EXPECT_DOUBLE_EQ(p.eph.OMEGA0, 1);
    EXPECT_DOUBLE_EQ(p.eph.af1, 1e6);
    EXPECT_EQ(p.eph.toc.month, 1);
    EXPECT_EQ(p.eph.toc.day, 15);
    EXPECT_EQ(p.eph.toc.hour, 7);
    EXPECT_EQ(p.eph.toc.week, 1618);
    EXPECT_DOUBLE_EQ(p.eph.toc.secondsOfWeek, 6 * 86400 + 7 * 3600);
    EXPECT_EQ(p.eph.toe, 15);

    // A slot without a satellite number is no ephemeris.
    ne.bytes[0] = 255;
    EXPECT_EQ(Decode("NE", ne), 0);
}
