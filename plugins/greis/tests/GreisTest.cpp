// The GREIS plug-in driven as the core drives it, with messages built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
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
        return p.desc.DecoderData(f.data(), static_cast<int32_t>(f.size()), Index(id), nullptr, nullptr,
                                  nullptr, &p.block, p.settings.leap.dates, p.desc.instance);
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
    EXPECT_EQ(p.desc.lenAdd[0], 5); // the frame ends with the checksum, the line end is not its own
    EXPECT_EQ(p.desc.keepBytes, 1);

    auto good = Message("~~", Body().Add<uint32_t>(1000).bytes);
    auto badSum = good;
    badSum[good.size() - 2] ^= 0x40;
    auto otherByte = good;
    otherByte.back() = 0xD3;
    auto bare = good;
    bare.pop_back();
    auto cut = bare;
    cut.pop_back();
    const struct {
        const char* what;
        std::vector<uint8_t> frame;
        int expected;
    } kCases[] = {{"LF", good, 1},
                  {"CR", Message("~~", Body().Add<uint32_t>(1000).bytes, '\r'), 1},
                  {"wrong checksum", badSum, 0},
                  // A whole message is whole whatever follows it.
                  {"another byte behind", otherByte, 1},
                  {"nothing behind", bare, 1},
                  {"checksum cut off", cut, 0},
                  {"too short", {'~', '~', '0', '0', '\n'}, 0},
                  // A header imitated inside another message's bytes claims a length of its own: a message
                  // of a fixed layout has its length, one value per satellite whole values.
                  {"receiver time a byte long", Message("~~", Body().Add<uint32_t>(1000).Add<uint8_t>(0).bytes), 0},
                  {"receiver date",
                   Message("RD", Body().Add<int16_t>(2018).Add<uint8_t>(3).Add<uint8_t>(30).Add<uint8_t>(0).bytes),
                   1},
                  {"receiver date over 3 KB", Message("RD", std::vector<uint8_t>(3081, 0x41)), 0},
                  {"solution time", Message("ST", Body().Add<int32_t>(1000).Add<uint8_t>(0).bytes), 1},
                  {"GPS time", Message("GT", Body().Add<uint32_t>(1000).Add<uint16_t>(995).bytes), 1},
                  {"GPS time short", Message("GT", Body().Add<uint32_t>(1000).bytes), 0},
                  {"two pseudoranges", Message("RC", Body().Add(0.07).Add(0.071).bytes), 1},
                  {"a pseudorange and a half", Message("RC", Body().Add(0.07).Add<uint32_t>(0).bytes), 0},
                  {"a list of any length", Message("SI", {5, 12, 7}), 1}};
    for (const auto& c : kCases)
        EXPECT_EQ(p.Check(c.frame), c.expected) << c.what;

    // A pattern beyond the table: not handled, the first four bytes as the message code.
    auto f = Message("ZZ", {});
    ASSERT_EQ(p.desc.DecoderData(f.data(), static_cast<int32_t>(f.size()), 43, nullptr, nullptr, nullptr,
                                 &p.block, p.settings.leap.dates, p.desc.instance),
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

    // Without a default week: the latest week not after today's (GPS time runs 18 s ahead of UTC).
    const int32_t today = static_cast<int32_t>((std::time(nullptr) - 315964800 + 18) / 604800);
    const auto latest = [today](int32_t week) { return week + (today - week) / 1024 * 1024; };
    const struct {
        int16_t week;
        int32_t defaultWeek, expected;
    } kWeeks[] = {{500, 0, latest(500)},
                  {900, 0, latest(900)},
                  // The week nearest the default week; a week of 1024 or more is whole.
                  {500, 3000, 2548},
                  {1618, 1618, 1618},
                  {1003, 1994, 2027},
                  {2027, 0, 2027}};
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
    EXPECT_TRUE(std::isnan(Obs(12, 0, gnss::KindRange))); // weak: dropped
    EXPECT_TRUE(std::isnan(Obs(44, 0, gnss::KindRange))); // 255: dropped
    EXPECT_DOUBLE_EQ(Obs(12, 11, gnss::KindRange),        // L2 has no level: kept
                     (-5 * 1e-11 + 2e-7) * kC + (100000 * 1e-11 + 0.075) * kC);
    EXPECT_EQ(p.Epoch().sats.at(44).freqNo, 0);
    EXPECT_FALSE(p.Epoch().signalKeys.empty());
}

// A log of raw measurements gives no receiver date, only the GPS time message (its week modulo 1024) after
// each receiver time: that dates its epochs, over the receiver date of a log before it, until a receiver date
// comes again. An ephemeris' week dates no epoch: without a date the epoch has none.
TEST_F(Greis, TheLatestGpsTimeOrReceiverDateDatesTheEpochs)
{
    const uint32_t tod = 7211000; // 02:00:11 on Sunday, 2018-11-11
    auto epoch = [&](uint32_t t, bool gpsTime) {
        Decode("~~", Body().Add(t).Add<uint8_t>(0));
        if (gpsTime)
            Decode("GT", Body().Add(t).Add<uint16_t>(1003).Add<uint8_t>(0));
        Decode("SI", std::vector<uint8_t>{5});
        Decode("RC", Body().Add(0.07));
        EXPECT_EQ(Decode("::", Body().Add(t).Add<uint8_t>(0)), 1);
        EXPECT_EQ(p.status.resultCode, ResultEpoch);
    };
    std::vector<uint8_t> ephemeris(126, 0);
    ephemeris[0] = 5;
    ephemeris[14] = 1003 & 0xFF, ephemeris[15] = 1003 >> 8;
    ASSERT_EQ(Decode("GE", ephemeris), 1);
    epoch(tod - 1000, false);
    EXPECT_EQ(p.Epoch().time.week, 0);

    epoch(tod, true);
    EXPECT_EQ(p.Epoch().time.week, 2027);
    EXPECT_DOUBLE_EQ(p.Epoch().time.secondsOfWeek, 7211);
    Date(2018, 3, 30);
    epoch(tod + 1000, true);
    EXPECT_EQ(p.Epoch().time.week, 2027);
    EXPECT_DOUBLE_EQ(p.Epoch().time.secondsOfWeek, 7212);
    // A receiver date after the GPS time (a log of the next day behind) dates the epochs after it.
    Date(2018, 11, 12);
    epoch(tod + 5000, false);
    EXPECT_EQ(p.Epoch().time.week, 2027);
    EXPECT_DOUBLE_EQ(p.Epoch().time.secondsOfWeek, 86400 + 7216);
}

// A receiver time going back is another recording (one appended to a later one): the satellite list sent
// before it is not its own, and its values before its own list go nowhere. The same time again, or a later
// one within ten minutes, keeps the list.
TEST_F(Greis, AnEarlierReceiverTimeStartsARecordingWithoutTheLastSatelliteList)
{
    const uint32_t tod = 72130000; // 20:02:10
    Decode("~~", Body().Add(tod).Add<uint8_t>(0));
    Decode("SI", std::vector<uint8_t>{5});
    const struct {
        uint32_t tod;
        size_t sats;
    } kTimes[] = {{tod, 1}, {tod + 1000, 1}, {tod + 1000, 1}, {tod - 11000, 0}};
    for (const auto& c : kTimes) {
        Decode("~~", Body().Add(c.tod).Add<uint8_t>(0));
        Decode("RC", Body().Add(0.07));
        EXPECT_EQ(p.Epoch().sats.size(), c.sats) << c.tod;
    }
    // Across midnight the time of day starts again: the same recording goes on.
    Date(2018, 3, 29);
    for (const uint32_t t : {86399000u, 0u}) {
        Decode("~~", Body().Add(t).Add<uint8_t>(0));
        if (t != 0)
            Decode("SI", std::vector<uint8_t>{5});
        Decode("RC", Body().Add(0.07));
        EXPECT_EQ(p.Epoch().sats.size(), 1u) << t;
    }
    // A leap ahead of more than ten minutes is an outage or a log of a later time appended: the list before
    // names values of its count only, and the epochs carry no date until one of their own comes.
    Decode("~~", Body().Add(601000u).Add<uint8_t>(0));
    Decode("RC", Body().Add(0.07).Add(0.071));
    EXPECT_TRUE(p.Epoch().sats.empty());
    Decode("RC", Body().Add(0.07));
    EXPECT_EQ(p.Epoch().sats.size(), 1u);
    ASSERT_EQ(Decode("ST", Body().Add<int32_t>(601000).Add<uint8_t>(0)), 1);
    ASSERT_EQ(p.status.resultCode, ResultEpoch);
    EXPECT_EQ(p.Epoch().time.week, 0);
    Decode("~~", Body().Add(602000u).Add<uint8_t>(0));
    Date(2018, 3, 30);
    Decode("RC", Body().Add(0.07).Add(0.071));
    EXPECT_TRUE(p.Epoch().sats.empty()) << "a date is no list";
    Decode("RC", Body().Add(0.07));
    ASSERT_EQ(Decode("ST", Body().Add<int32_t>(602000).Add<uint8_t>(0)), 1);
    EXPECT_EQ(p.Epoch().time.week, 1994);
}

// A log that starts inside an epoch, appended to a later log: its first values come before its own receiver
// time, and the solution time that closes them goes back. They were given by the satellite list of the log
// before (or end that log's last epoch, cut off): no epoch is handed out, and the next one, whose receiver
// time begins the appended log, waits for its own list and date. A solution time of the same second as
// the last, or later, hands its epoch out.
TEST_F(Greis, ValuesBeforeTheReceiverTimeOfAnAppendedLogMakeNoEpoch)
{
    Date(2011, 1, 15);
    const uint32_t end = 8931000; // the earlier log's last epoch, 02:28:51
    Decode("~~", Body().Add(end).Add<uint8_t>(0));
    Decode("SI", std::vector<uint8_t>{5, 12});
    Decode("RC", Body().Add(0.07).Add(0.071));
    ASSERT_EQ(Decode("ST", Body().Add<int32_t>(static_cast<int32_t>(end)).Add<uint8_t>(0)), 1);
    ASSERT_EQ(p.status.resultCode, ResultEpoch);
    // The earlier log's last epoch, cut off, then the appended log from inside its first epoch.
    Decode("~~", Body().Add(end + 1000).Add<uint8_t>(0));
    Decode("RC", Body().Add(0.07).Add(0.071));
    const uint32_t start = 8803000; // 02:26:43
    Decode("RC", Body().Add(0.072).Add(0.073));
    Decode("ST", Body().Add<int32_t>(static_cast<int32_t>(start)).Add<uint8_t>(0));
    EXPECT_NE(p.status.resultCode, ResultEpoch);
    // Its next epoch: no list of its own yet, and no date.
    Decode("~~", Body().Add(start + 1000).Add<uint8_t>(0));
    Decode("RC", Body().Add(0.07).Add(0.071));
    EXPECT_TRUE(p.Epoch().sats.empty());
    Decode("ST", Body().Add<int32_t>(static_cast<int32_t>(start + 1000)).Add<uint8_t>(0));
    EXPECT_EQ(p.Epoch().time.week, 0);
    // Its own date and list: its epochs are handed out, the same second again too.
    Date(2011, 1, 15);
    Decode("~~", Body().Add(start + 2000).Add<uint8_t>(0));
    Decode("SI", std::vector<uint8_t>{7});
    Decode("RC", Body().Add(0.07));
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(Decode("ST", Body().Add<int32_t>(static_cast<int32_t>(start + 2000)).Add<uint8_t>(0)), 1);
        EXPECT_EQ(p.status.resultCode, ResultEpoch);
        EXPECT_EQ(p.Epoch().sats.size(), 1u);
        EXPECT_EQ(p.Epoch().time.week, 1618);
    }
}

// A log appended after the end of another (its last epoch handed out, or cut off before its solution time)
// that opens with its solution time, before any receiver time or list: the values the decoder holds are
// the log before's, so that time makes no epoch, and the appended log's next epoch waits for its own list.
// One that opens with its date and list before its first values makes its epoch of those values alone, on
// that date, its week negated: a date between two logs may be the end of the log before, and the reader
// takes it only where the appended log gives none of its own further on. With its list alone, on no date of
// the log before.
struct Appended {
    const char* name;
    bool cutOff;   // the first log's last epoch has no solution time
    bool withDate; // the appended log opens with its receiver date, then its list and values
    bool withList; // ... with its list and values
};
class GreisAppended : public Greis, public ::testing::WithParamInterface<Appended> {};

TEST_P(GreisAppended, MakesNoEpochOfTheValuesBeforeIt)
{
    const Appended& c = GetParam();
    const uint32_t end = 8931000, later = 20000000; // 02:28:51, 05:33:20
    Date(2011, 1, 15);
    Decode("~~", Body().Add(end).Add<uint8_t>(0));
    Decode("SI", std::vector<uint8_t>{5, 12});
    Decode("RC", Body().Add(0.07).Add(0.071));
    if (!c.cutOff) {
        ASSERT_EQ(Decode("ST", Body().Add<int32_t>(static_cast<int32_t>(end)).Add<uint8_t>(0)), 1);
        ASSERT_EQ(p.status.resultCode, ResultEpoch);
    }
    if (c.withDate)
        Date(2018, 3, 30);
    if (c.withList) {
        Decode("SI", std::vector<uint8_t>{7});
        Decode("RC", Body().Add(0.072));
    }
    Decode("ST", Body().Add<int32_t>(static_cast<int32_t>(later)).Add<uint8_t>(0));
    if (!c.withList) {
        EXPECT_NE(p.status.resultCode, ResultEpoch);
        // Its next epoch: no list of its own yet.
        Decode("~~", Body().Add(later + 1000).Add<uint8_t>(0));
        Decode("RC", Body().Add(0.07).Add(0.071));
        EXPECT_TRUE(p.Epoch().sats.empty());
        return;
    }
    ASSERT_EQ(p.status.resultCode, ResultEpoch);
    EXPECT_EQ(p.Epoch().sats.size(), 1u);
    EXPECT_DOUBLE_EQ(Obs(7, 0, gnss::KindRange), 0.072 * kC);
    EXPECT_EQ(p.Epoch().time.week, c.withDate ? -1994 : 0);
    // Its time goes on from there: the next epoch keeps the list and the date.
    Decode("~~", Body().Add(later + 1000).Add<uint8_t>(0));
    Decode("RC", Body().Add(0.073));
    ASSERT_EQ(Decode("ST", Body().Add<int32_t>(static_cast<int32_t>(later + 1000)).Add<uint8_t>(0)), 1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    EXPECT_DOUBLE_EQ(Obs(7, 0, gnss::KindRange), 0.073 * kC);
    EXPECT_EQ(p.Epoch().time.week, c.withDate ? -1994 : 0);
    // Its own date confirms it.
    if (c.withDate) {
        Date(2018, 3, 30);
        Decode("~~", Body().Add(later + 2000).Add<uint8_t>(0));
        Decode("RC", Body().Add(0.074));
        ASSERT_EQ(Decode("ST", Body().Add<int32_t>(static_cast<int32_t>(later + 2000)).Add<uint8_t>(0)), 1);
        EXPECT_EQ(p.Epoch().time.week, 1994);
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, GreisAppended,
                         ::testing::Values(Appended{"SolutionTimeFirst", false, false, false},
                                           Appended{"SolutionTimeFirstAfterACutEpoch", true, false, false},
                                           Appended{"DateAndListFirst", false, true, true},
                                           Appended{"DateAndListFirstAfterACutEpoch", true, true, true},
                                           Appended{"ListFirst", false, false, true}),
                         [](const ::testing::TestParamInfo<Appended>& i) {
                             return std::string(i.param.name);
                         });

// A log read from inside an epoch whose list was cut off: its values name no satellite, yet the list behind
// them begins a log cut off before its receiver time, whose solution time hands out its epoch.
TEST_F(Greis, AListBehindValuesWithoutOneBeginsALogCutOffBeforeItsReceiverTime)
{
    Decode("~~", Body().Add<uint32_t>(8932000).Add<uint8_t>(0));
    Decode("RC", Body().Add(0.07).Add(0.071));
    Decode("SI", std::vector<uint8_t>{7});
    Decode("RC", Body().Add(0.072));
    ASSERT_EQ(Decode("ST", Body().Add<int32_t>(72130000).Add<uint8_t>(0)), 1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    EXPECT_EQ(p.Epoch().sats.size(), 1u);
    EXPECT_DOUBLE_EQ(Obs(7, 0, gnss::KindRange), 0.072 * kC);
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

    // GLONASS: day number of the four-year interval (2008 to 2011) and tb on the Moscow clock, three hours
    // ahead of UTC. Before 03:00 Moscow time the UTC time is the evening before, on New Year's eve in the
    // year before the Moscow day's, and in the interval before when that day begins one.
    auto glonass = [](uint16_t dayNumber, int32_t tb) {
        Body ne;
        ne.Add<uint8_t>(5).Add<int8_t>(1).Add(dayNumber).Add<int32_t>(tb + 1800).Add(tb);
        ne.Add<uint8_t>(0).Add<uint8_t>(1).Add<uint8_t>(0).Add(1000.0).Add(-2000.0).Add(3000.0);
        for (int i = 0; i < 6; ++i)
            ne.Add(0.001f);
        ne.Add(0.0).Add(1e-4f).Add(1e-9f);
        ne.bytes.resize(ne.bytes.size() + 8);
        return ne;
    };
    struct Case {
        const char* name;
        int16_t year;
        uint8_t month, day; // receiver date
        uint16_t dayNumber; // Moscow day
        int32_t tb;         // s of the Moscow day
        int toc[5];         // UTC year, month, day, hour, minute
        int32_t week;
        double secondsOfWeek;
    } cases[] = {
        {"10:00", 2011, 1, 15, 1096 + 15, 36000, {2011, 1, 15, 7, 0}, 1618, 6 * 86400 + 7 * 3600},
        {"00:15 on Sunday", 2011, 1, 15, 1096 + 16, 900, {2011, 1, 15, 21, 15}, 1618, 6 * 86400 + 76500},
        {"00:15 on New Year's day",
         2010,
         12,
         31,
         1096 + 1,
         900,
         {2010, 12, 31, 21, 15},
         1616,
         5 * 86400 + 76500},
        {"00:15 on the interval's first day",
         2011,
         12,
         31,
         1,
         900,
         {2011, 12, 31, 21, 15},
         1668,
         6 * 86400 + 76500},
        {"02:45 on the interval's first day",
         2012,
         1,
         1,
         1,
         9900,
         {2011, 12, 31, 23, 45},
         1668,
         6 * 86400 + 85500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Date(c.year, c.month, c.day);
        ASSERT_EQ(Decode("NE", glonass(c.dayNumber, c.tb)), 1);
        EXPECT_EQ(p.eph.sat, 42);
        EXPECT_DOUBLE_EQ(p.eph.OMEGA0, 1);
        EXPECT_DOUBLE_EQ(p.eph.af1, 1e6);
        const GnssTime& t = p.eph.toc;
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute}),
                  (std::vector<int>(c.toc, c.toc + 5)));
        EXPECT_EQ(t.week, c.week);
        EXPECT_DOUBLE_EQ(t.secondsOfWeek, c.secondsOfWeek);
        EXPECT_EQ(TimeSystemOf(t), TimeSysGps);
        EXPECT_EQ(p.eph.toe, 15);
    }
    Body ne = glonass(1096 + 15, 36000);
    // Under the receiver date of another log (a log of 2011 appended to one of 2018, its own date cut off)
    // the record would lie in 2019: it is not dated by that date.
    Date(2018, 3, 30);
    EXPECT_EQ(Decode("NE", ne), 0);

    // No GLONASS ephemeris with a day number outside the interval.
    for (uint16_t dayNumber : {uint16_t{0}, uint16_t{1462}}) {
        EXPECT_EQ(Decode("NE", glonass(dayNumber, 36000)), 0);
        EXPECT_EQ(p.status.resultCode, 0);
    }
    // Before the first receiver date the record goes out in the interval of 1996, marked for the host to
    // date by its epoch.
    p.settings.options.field1 = p.settings.options.field3[0] = 0; // as a host's options start
    ASSERT_EQ(Decode("NE", ne), 1);
    EXPECT_EQ((std::vector<int>{p.eph.toc.year, p.eph.toc.month, p.eph.toc.day, p.eph.toc.hour}),
              (std::vector<int>{1999, 1, 15, 7}));
    EXPECT_NE(p.eph.reserved[kEphDateByHost], 0);
    Date(2011, 1, 15);
    ASSERT_EQ(Decode("NE", ne), 1);
    EXPECT_EQ(p.eph.toc.year, 2011);
    EXPECT_EQ(p.eph.reserved[kEphDateByHost], 0);

    // A slot without a satellite number is no ephemeris.
    ne.bytes[0] = 255;
    EXPECT_EQ(Decode("NE", ne), 0);
}
