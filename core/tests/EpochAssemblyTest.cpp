// Epoch containers and the assembly of RTCM 3 epochs through the exports of a core object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/DeHub.h"

namespace {
class Core : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kvl-epoch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(GetGpsDataPointer(&object, (dir + "/core").c_str(), &status, &options, nullptr, nullptr), 1);
    }
    void TearDown() override
    {
        FreeDataPointer(object);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    // Passes the record to the assembly as the plug-in's block would.
    int Merge(int32_t week)
    {
        block = DecodeResultBlock{};
        block.slot[DecodeResultBlock::SlotMsg] = &record;
        return CopyRtcmv3TOGnssData(object, week, &block);
    }
    const ObsEpoch& Epoch() const { return *static_cast<const ObsEpoch*>(block.slot[0]); }
    std::string TimeError() const { return static_cast<const char*>(block.slot[4]); }

    std::string dir;
    void* object = nullptr;
    DecodeStatus* status = nullptr;
    DecodeOptions* options = nullptr;
    RtcmMsgRecord record{};
    DecodeResultBlock block{};
};

RtcmLegacySat Legacy(int32_t sat, int32_t l1Code, int32_t l2Code, double l2Phase, double l1Cnr = 45)
{
    RtcmLegacySat r{};
    r.sat = sat;
    r.l1Code = l1Code;
    r.l2Code = l2Code;
    r.fcn = 10;
    r.l1Phase = 1.1e8;
    r.l2Phase = l2Phase;
    r.l1Range = 2.1e7;
    r.l2Range = 2.1e7 + 3;
    r.l1Cnr = l1Cnr;
    r.l2Cnr = 40;
    r.l1Lock = 100;
    r.l2Lock = 90;
    return r;
}

RtcmMsmSat MsmSat(int32_t id, int8_t freqNo)
{
    RtcmMsmSat s{};
    s.id = id;
    s.freqNo = freqNo;
    s.obs = {{2, 0, 2.2e7}, {2, 1, 1.2e8}, {2, 5, 3}, {2, 6, 1}};
    return s;
}
} // namespace

TEST_F(Core, LegacyMessagesBuildTheEpoch)
{
    record.rtcm3.messageNumber = 1004;
    record.rtcm3.towMs = 345600000;
    record.rtcm3.legacy = {Legacy(5, 1, 1, 9e7), Legacy(7, 0, 2, 0, -1), Legacy(9, 0, 0, 9e7)};
    record.rtcm3.numSats = 2; // fewer than the records: the third is not read
    {
        RtcmMsgRecord sbas = record;
        // Receivers fill the L2 fields of SBAS satellites too; SBAS has no L2 signal.
        sbas.rtcm3.legacy = {Legacy(120, 0, 0, 9e7)};
        sbas.rtcm3.numSats = 1;
        std::swap(sbas, record);
        Merge(2000);
        ASSERT_EQ(Epoch().sats.count(1793), 1u); // SBAS PRN 120
        EXPECT_EQ(Epoch().sats.at(1793).obs.count(10), 0u);
        EXPECT_EQ(Epoch().sats.at(1793).obs.at(0).at(1), 1.1e8);
        EXPECT_EQ(Epoch().signalKeys.count(1010), 0u);
        std::swap(sbas, record);
        Merge(-1);
    }
    EXPECT_EQ(Merge(2000), 1);
    EXPECT_EQ(Epoch().time.week, 2000);
    EXPECT_EQ(Epoch().time.secondsOfWeek, 345600.0);
    EXPECT_EQ(Epoch().time.day, 10); // week 2000 began on Sunday 2018-05-06
    ASSERT_EQ(Epoch().sats.size(), 2u);
    const auto& g5 = Epoch().sats.at(5).obs;
    EXPECT_EQ(g5.at(1).at(1), 1.1e8);
    EXPECT_EQ(g5.at(1).at(3), 45);
    EXPECT_EQ(g5.at(11).at(0), 2.1e7 + 3);
    EXPECT_EQ(g5.at(11).at(4), 90);
    // No L2 phase: the valid L2 pseudorange and its C/N0 stay, without phase or lock time.
    const auto& g7 = Epoch().sats.at(7).obs;
    EXPECT_EQ(g7.at(12), (std::map<int32_t, double>{{0, 2.1e7 + 3}, {3, 40}}));
    EXPECT_EQ(g7.at(0).count(3), 0u); // C/N0 of -1 is absent
    std::map<int32_t, std::set<int32_t>> keys = {
        {1000, {0, 1, 3}}, {1001, {0, 1, 3}}, {1011, {0, 1, 3}}, {1012, {0, 1, 3}}};
    EXPECT_EQ(Epoch().signalKeys, keys);

    record.rtcm3 = {};
    record.rtcm3.messageNumber = 1012;
    record.rtcm3.legacy = {Legacy(5, 0, 1, 0)};
    record.rtcm3.numSats = 5; // more than the records: only the records there are
    Merge(2000);
    const SatObs& r42 = Epoch().sats.at(42);
    EXPECT_EQ(r42.freqNo, 3);
    EXPECT_EQ(r42.obs.at(0).at(4), 100);
    EXPECT_EQ(r42.obs.at(11), (std::map<int32_t, double>{{0, 2.1e7 + 3}, {3, 40}})); // no L2 phase

    EXPECT_EQ(Epoch().time.secondsOfWeek, 345600.0);

    EXPECT_EQ(Merge(-1), 1);
    EXPECT_TRUE(Epoch().sats.empty());
    EXPECT_EQ(Epoch().time.week, 0);
}

// An MSM and a legacy message of one satellite merge by signal and kind; a legacy field marked invalid
// (0) is no value and leaves the MSM one.
TEST_F(Core, LegacyAndMsmValuesOfOneSignalMerge)
{
    record.rtcm3.messageNumber = 1077;
    record.rtcm3.msmEpochTime = 345600;
    record.rtcm3.msmSats[5] = RtcmMsmSat{5, 0, {{0, 0, 2.2e7}, {0, 1, 1.2e8}, {0, 2, -500}, {17, 0, 2.3e7}}};
    Merge(2000);
    record.rtcm3 = {};
    record.rtcm3.messageNumber = 1004;
    record.rtcm3.towMs = 345600000;
    record.rtcm3.legacy = {Legacy(5, 0, 0, 9e7)};
    record.rtcm3.legacy[0].l1Phase = 0;
    record.rtcm3.numSats = 1;
    Merge(2000);
    const auto& g5 = Epoch().sats.at(5).obs;
    EXPECT_EQ(g5.at(0), (std::map<int32_t, double>{{0, 2.1e7}, {1, 1.2e8}, {2, -500}, {3, 45}, {4, 100}}));
    EXPECT_EQ(g5.at(17).at(0), 2.3e7);
    EXPECT_EQ(g5.at(10).at(1), 9e7);
}

// MSM4 and MSM6 carry no frequency channel: a GLONASS satellite keeps the one an earlier message of the
// epoch gave, which a later message that gives one replaces.
TEST_F(Core, GlonassChannelOfTheEpochIsKeptUntilAMessageGivesOne)
{
    record.rtcm3.messageNumber = 1012;
    record.rtcm3.legacy = {Legacy(3, 0, 0, 9e7)}; // fcn 10: k = 3
    record.rtcm3.numSats = 1;
    Merge(2000);
    record.rtcm3 = {};
    record.rtcm3.msmEpochTime = 10800 - 18;
    record.rtcm3.gloDayOfWeek = 4;
    const struct {
        int32_t message;
        int8_t freqNo;
        int8_t kept;
    } steps[] = {
        {1084, gnss::kFreqNotGiven, 3}, {1087, -2, -2}, {1085, 1, 1}, {1086, gnss::kFreqNotGiven, 1}};
    for (const auto& step : steps) {
        record.rtcm3.messageNumber = step.message;
        record.rtcm3.msmSats = {{3, MsmSat(3, step.freqNo)}};
        Merge(2000);
        EXPECT_EQ(Epoch().sats.at(40).freqNo, step.kept) << step.message;
    }
    // What the writers get: the channel of the messages, not the host table's (5 for slot 3).
    GnssEpoch40* c = nullptr;
    CopyTOGnssEpoch40(object, &Epoch(), &c);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sats.at(40).freqNo, 1);
}

TEST_F(Core, CompactLegacyMessagesMergeWithoutL2)
{
    for (int32_t number : {1001, 1002, 1009, 1010}) {
        Merge(-1);
        record.rtcm3 = {};
        record.rtcm3.messageNumber = number;
        record.rtcm3.towMs = 1000;
        record.rtcm3.legacy = {Legacy(5, 0, 0, 0)};
        record.rtcm3.numSats = 1;
        Merge(2000);
        const int32_t sat = number < 1009 ? 5 : 42;
        const int32_t base = number < 1009 ? 1000 : 2000;
        ASSERT_EQ(Epoch().sats.count(sat), 1u) << number;
        EXPECT_EQ(Epoch().sats.at(sat).obs.at(0).at(0), 2.1e7) << number;
        EXPECT_EQ(Epoch().signalKeys.count(base + 10), 0u) << number;
        EXPECT_EQ(Epoch().signalKeys.count(base), 1u) << number;
    }
}

TEST_F(Core, MsmTimesAreCheckedAcrossSystems)
{
    record.rtcm3.messageNumber = 1077;
    record.rtcm3.msmEpochTime = 345600;
    record.rtcm3.msmSats[3] = MsmSat(3, 0);
    Merge(2000);
    EXPECT_EQ(TimeError(), "");
    EXPECT_EQ(Epoch().time.secondsOfWeek, 345600.0);
    EXPECT_EQ(Epoch().sats.at(3).obs.at(2).count(5), 0u); // slip counters and indicators stay out
    EXPECT_EQ(Epoch().sats.at(3).obs.at(2).count(6), 0u);

    struct Case {
        int32_t message;
        double time;
        int32_t day;
        const char* error;
        int32_t sat;
    } cases[] = {
        {1127, 345586, 0, "", 256 + 3},                    // BDS time is 14 s behind GPS time
        {1127, 345586.2, 0, "BDS Time Error", 256 + 3},
        {1077, 345600.2, 0, "GPS Time Error", 3},
        {1087, 10800 - 18 + 0.05, 4, "", 37 + 3},         // GLONASS: Moscow day of week and leap seconds
        {1087, 10800, 4, "GLONASS Time Error", 37 + 3},
    };
    for (const Case& c : cases) {
        record.rtcm3 = {};
        record.rtcm3.messageNumber = c.message;
        record.rtcm3.msmEpochTime = c.time;
        record.rtcm3.gloDayOfWeek = c.day;
        record.rtcm3.msmSats[3] = MsmSat(3, -2);
        Merge(2000);
        EXPECT_EQ(TimeError(), c.error) << c.message << " " << c.time;
        EXPECT_EQ(Epoch().time.secondsOfWeek, 345600.0) << "the epoch keeps its time";
        EXPECT_EQ(Epoch().sats.at(c.sat).freqNo, -2);
    }

    // Galileo overwrites the time; a negative week merges without touching it.
    record.rtcm3 = {};
    record.rtcm3.messageNumber = 1097;
    record.rtcm3.msmEpochTime = 345601;
    record.rtcm3.msmSats[1] = MsmSat(1, 0);
    Merge(2000);
    EXPECT_EQ(Epoch().time.secondsOfWeek, 345601.0);
    record.rtcm3.msmEpochTime = 1;
    record.rtcm3.msmSats[2] = MsmSat(2, 0);
    Merge(-3);
    EXPECT_EQ(Epoch().time.secondsOfWeek, 345601.0);
    EXPECT_EQ(Epoch().sats.count(1026), 1u);

    EXPECT_TRUE(Epoch().signalKeys.empty()); // MSM merges leave the keys to the bookkeeping call
    Merge(-2);
    EXPECT_EQ(Epoch().signalKeys.at(1002), (std::set<int32_t>{0, 1}));
    EXPECT_EQ(Epoch().signalKeys.at(5002), (std::set<int32_t>{0, 1}));
}

TEST_F(Core, EpochCopyFlattensAndFillsFrequencies)
{
    ObsEpoch e{};
    e.time.week = 2100;
    e.clockOffset = 1.5;
    e.extra[20001] = 0.25;
    SatObs s{};
    s.sat = 45;
    s.obs[10][1] = 3;
    s.obs[10][0] = 4;
    s.obs[0][1] = 1;
    s.obs[0][0] = 2;
    e.sats[45] = s;
    s.sat = 62;
    e.sats[62] = s;
    s.freqNo = -3;
    e.sats[46] = s;
    e.sats[0] = s; // satellite 0 is never copied
    GnssEpoch40* c = nullptr;
    EXPECT_EQ(CopyTOGnssEpoch40(object, &e, &c), 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->time.week, 2100);
    EXPECT_EQ(c->clockOffset, 1.5);
    EXPECT_EQ(c->extra.at(20001), 0.25);
    ASSERT_EQ(c->sats.size(), 3u);
    EXPECT_EQ(c->sats.at(45).freqNo, 6); // slot 8 of the default table
    EXPECT_EQ(c->sats.at(62).freqNo, gnss::kFreqNotGiven);
    EXPECT_EQ(c->sats.at(46).freqNo, -3);
    const auto& v = c->sats.at(45).values;
    ASSERT_EQ(v.size(), 4u);
    const int16_t order[4][2] = {{0, 0}, {0, 1}, {10, 0}, {10, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].code, order[i][0]);
        EXPECT_EQ(v[i].kind, order[i][1]);
    }
}
