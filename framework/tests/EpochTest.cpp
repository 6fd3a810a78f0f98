#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/DeGnssComm.h"

namespace {
constexpr double c = gnss::kSpeedOfLight;
constexpr double kL1 = 0.19029367279836487;
constexpr double kL2 = 0.24421021342456825;
const int8_t kGlo[24] = {1, -4, 5, 6, 1, -4, 5, 6, -2, -7, 0, -1, -2, -7, 0, -1, 4, -3, 3, 2, 4, -3, 3, 2};

void AddObs(CDeGnssComm& d, int32_t sat, int32_t code, std::initializer_list<std::pair<int32_t, double>> kv)
{
    SatObs& s = d.FindOrAddSat(sat);
    for (auto [kind, value] : kv)
        s.obs[code][kind] = value;
}
} // namespace

// A mixed epoch goes through the bookkeeping a decoder runs after completing it.
TEST(Epoch, MixedEpochBookkeeping)
{
    CDeGnssComm d;
    ObsEpoch& e = d.epoch;
    e.time.week = 2125;
    e.time.secondsOfWeek = 131415.0;
    ASSERT_EQ(CDeGnssComm::WSymds(&e.time), 1);
    EXPECT_EQ(e.time.year, 2020);
    EXPECT_EQ(e.time.month, 9);
    EXPECT_EQ(e.time.day, 28);
    EXPECT_EQ(e.time.hour, 12);
    EXPECT_EQ(e.time.minute, 30);
    EXPECT_NEAR(e.time.second, 15.0, 1e-9);
    GnssTime back = e.time;
    ASSERT_EQ(CDeGnssComm::ymdsWS(&back), 1);
    EXPECT_EQ(back.week, 2125);
    EXPECT_NEAR(back.secondsOfWeek, 131415.0, 1e-9);

    // Satellite names both ways: G05, R02 (slot 2), S20 (broadcast PRN 120).
    struct {
        int32_t number;
        const char* name;
    } sats[] = {{5, "G05"}, {39, "R02"}, {1793, "S20"}};
    for (auto s : sats) {
        m_SV sv;
        d.SVConvertTOm_SV(&s.number, &sv);
        EXPECT_STREQ(sv.text, s.name);
        int32_t n = -1;
        d.m_SVConvertTOSV(&sv, &n);
        EXPECT_EQ(n, s.number);
    }

    e.clockOffset = 0.5; // a half-metre jump of the receiver clock
    AddObs(d, 5, 0, {{0, 2.2e7}, {1, 1.1e8}, {2, -1000.0}, {3, 45}});
    AddObs(d, 5, 10, {{0, 2.2e7}, {1, 0.9e8}});
    AddObs(d, 39, 0, {{0, 2.1e7}, {1, 1.2e8}, {2, 500.0}});
    AddObs(d, 1793, 0, {{0, 3.6e7}, {3, 40}});
    EXPECT_EQ(d.epoch.sats.at(39).freqNo, gnss::kFreqNotGiven);

    EXPECT_EQ(d.UpdateSignalKeys(), 1);
    std::map<int32_t, std::set<int32_t>> keys = {
        {1000, {0, 1, 2, 3}}, {1010, {0, 1}}, {2000, {0, 1, 2}}, {3000, {0, 3}}};
    EXPECT_EQ(e.signalKeys, keys);

    d.RepairClockJump(kGlo);
    const auto& g = e.sats.at(5).obs;
    const double fG = kL1 * -1000.0 * 0.5 / c + 0.5;
    EXPECT_DOUBLE_EQ(g.at(0).at(50), -fG);
    EXPECT_DOUBLE_EQ(g.at(0).at(51), -fG / kL1);
    // L2 has no Doppler: the L1 jump, its own wavelength.
    EXPECT_DOUBLE_EQ(g.at(10).at(50), -fG);
    EXPECT_DOUBLE_EQ(g.at(10).at(51), -fG / kL2);
    EXPECT_EQ(g.at(0).at(0), 2.2e7); // observations themselves unchanged

    const SatObs& r = e.sats.at(39);
    EXPECT_EQ(r.freqNo, -4); // slot 2 from the table
    const double lR = c / (1602e6 + 562500 * -4);
    const double fR = lR * 500.0 * 0.5 / c + 0.5;
    EXPECT_DOUBLE_EQ(r.obs.at(0).at(50), -fR);
    EXPECT_DOUBLE_EQ(r.obs.at(0).at(51), -fR / lR);
    // SBAS without Doppler: no correction at all.
    EXPECT_EQ(e.sats.at(1793).obs.at(0).count(50), 0u);
}

TEST(Epoch, ClockJumpThresholdAndFrequencyFill)
{
    struct Case {
        double offset;
        bool corrected;
    } cases[] = {{0.1, false}, {-0.1999, false}, {-0.2, true}, {0.2, true}, {0.0, false}};
    for (auto tc : cases) {
        CDeGnssComm d;
        d.epoch.clockOffset = tc.offset;
        AddObs(d, 38, 0, {{0, 2e7}, {1, 1e8}, {2, 10.0}});
        AddObs(d, 62, 0, {{0, 2e7}, {2, 10.0}}); // PRN 25: outside the table
        d.RepairClockJump(kGlo);
        EXPECT_EQ(d.epoch.sats.at(38).freqNo, 1) << tc.offset;
        EXPECT_EQ(d.epoch.sats.at(62).freqNo, gnss::kFreqNotGiven) << tc.offset;
        EXPECT_EQ(d.epoch.sats.at(38).obs.at(0).count(50), tc.corrected ? 1u : 0u) << tc.offset;
        EXPECT_EQ(d.epoch.sats.at(38).obs.at(0).count(51), tc.corrected ? 1u : 0u) << tc.offset;
    }
}

TEST(Epoch, ClockJumpSkipsWhatHasNoUsableDoppler)
{
    CDeGnssComm d;
    d.epoch.clockOffset = 1.0;
    // Only Doppler on code 70: no carrier known, no correction.
    AddObs(d, 3, 0, {{0, 2e7}, {1, 1e8}});
    AddObs(d, 3, 70, {{2, 100.0}});
    // A Doppler of exactly -c/lambda cancels the jump on that signal only.
    AddObs(d, 4, 0, {{0, 2e7}, {2, 5.0}});
    AddObs(d, 4, 10, {{0, 2e7}, {1, 1e8}, {2, -c / kL2}});
    // Negative codes are never used as bands.
    AddObs(d, 6, -10, {{0, 2e7}, {2, 5.0}});
    d.RepairClockJump(kGlo);
    EXPECT_EQ(d.epoch.sats.at(3).obs.at(0).count(50), 0u);
    EXPECT_EQ(d.epoch.sats.at(4).obs.at(0).count(50), 1u);
    EXPECT_EQ(d.epoch.sats.at(4).obs.at(10).count(50), 0u);
    EXPECT_EQ(d.epoch.sats.at(4).obs.at(10).count(51), 0u);
    EXPECT_EQ(d.epoch.sats.at(6).obs.at(-10).count(50), 0u);
}

TEST(Epoch, NewSatellitesComeFromTheTemplateAndKeysAccumulate)
{
    CDeGnssComm d;
    d.satTemplate.obs[99][0] = 1.0; // whatever a previous message left there
    d.satTemplate.flags = 7;
    SatObs& s = d.FindOrAddSat(1025);
    EXPECT_EQ(s.sat, 1025);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.freqNo, gnss::kFreqNotGiven);
    EXPECT_TRUE(s.obs.empty());
    s.obs[0][0] = 2e7;
    EXPECT_EQ(&d.FindOrAddSat(1025), &s); // existing satellites keep their record

    d.UpdateSignalKeys();
    d.epoch.sats.clear();
    AddObs(d, 257, 10, {{1, 1e8}});
    AddObs(d, 1281, 50, {{0, 2e7}});
    d.UpdateSignalKeys();
    std::map<int32_t, std::set<int32_t>> keys = {{5000, {0}}, {4010, {1}}, {6050, {0}}};
    EXPECT_EQ(d.epoch.signalKeys, keys);
}

namespace {
// Runs one epoch through the loss-of-lock pass: each satellite with its lock time and slip counter on
// signal code 0; returns whether the indicator was set per satellite.
std::map<int32_t, bool> LockEpoch(CDeGnssComm& d,
                                  std::initializer_list<std::tuple<int32_t, double, double>> sats)
{
    d.epoch.sats.clear();
    for (auto [sat, lock, slip] : sats)
        AddObs(d, sat, 0, {{0, 2e7}, {4, lock}, {5, slip}});
    d.SetLossOfLock();
    std::map<int32_t, bool> flagged;
    for (const auto& [sat, so] : d.epoch.sats)
        flagged[sat] = so.obs.at(0).count(6) && so.obs.at(0).at(6) == 1.0;
    return flagged;
}
} // namespace

TEST(Epoch, LossOfLockFromTheLockTimeHistory)
{
    CDeGnssComm d;
    // First sight: nothing to compare with.
    auto f = LockEpoch(d, {{1, 120, 0}, {2, 120, 0}, {3, 120, 0}, {1800, 120, 0}});
    EXPECT_FALSE(f[1] || f[2] || f[3] || f[1800]);
    // Lock time dropped, grew, slip counter changed; SBAS is never looked at.
    f = LockEpoch(d, {{1, 30, 0}, {2, 150, 0}, {3, 150, 1}, {1800, 10, 0}});
    EXPECT_TRUE(f[1]);
    EXPECT_FALSE(f[2]);
    EXPECT_TRUE(f[3]);
    EXPECT_FALSE(f[1800]);
    EXPECT_EQ(d.LockTimeHistory.count(1800), 0u);
    EXPECT_EQ(d.LockTimeHistory.at(1).obs.at(0).at(300), 2.0);

    // A gap of 58 epochs is still compared, one of 59 starts afresh.
    for (int gap : {58, 59}) {
        CDeGnssComm g;
        LockEpoch(g, {{5, 500, 0}});
        for (int i = 0; i < gap; ++i)
            LockEpoch(g, {{6, 1, 0}});
        f = LockEpoch(g, {{5, 100, 0}});
        EXPECT_EQ(f[5], gap == 58) << gap;
    }
}

// An epoch that goes on in time is compared with the history; one of another recording (time going back, or
// leaping ahead further than 60 of the steps before, a second at least) starts it afresh. The receiver's own
// indicator stays beside a lost lock.
TEST(Epoch, LossOfLockOnlyWithinARecording)
{
    struct Time {
        int32_t week;
        double seconds;
    };
    struct Case {
        const char* name;
        std::vector<Time> before; // epochs of satellite 1 with its lock time growing from 500 s
        Time next;                // its lock time 10 s there
        double receiverFlag;      // the receiver's indicator in the next epoch (0: none given)
        double expected;          // the indicator written there
    } kCases[] = {
        {"a second on", {{2000, 100}, {2000, 101}}, {2000, 102}, 0, 1},
        {"back in time", {{2000, 100}, {2000, 101}}, {2000, 50}, 0, 0},
        {"60 steps of 1 s ahead", {{2000, 100}, {2000, 101}}, {2000, 161}, 0, 1},
        {"61 steps of 1 s ahead", {{2000, 100}, {2000, 101}}, {2000, 162}, 0, 0},
        {"60 steps of 30 s ahead", {{2000, 0}, {2000, 30}}, {2000, 1830}, 0, 1},
        {"61 steps of 30 s ahead", {{2000, 0}, {2000, 30}}, {2000, 1860}, 0, 0},
        {"one epoch before, 61 s ahead", {{2000, 100}}, {2000, 161}, 0, 0},
        {"across midnight", {{2000, 86398}, {2000, 86399}}, {2000, 86400}, 0, 1},
        {"across the week's end", {{2000, 604798}, {2000, 604799}}, {2001, 0}, 0, 1},
        {"undated, then dated", {{0, 3600}, {0, 3601}}, {2000, 3 * 86400 + 3602}, 0, 1},
        {"a half-cycle flag beside a lost lock", {{2000, 100}, {2000, 101}}, {2000, 102}, 2, 3},
        {"a half-cycle flag of another recording's first epoch",
         {{2000, 100}, {2000, 101}},
         {2000, 50},
         2,
         2},
    };
    for (const Case& c : kCases) {
        CDeGnssComm d;
        auto epoch = [&](Time t, double lock, double flag) {
            d.epoch.sats.clear();
            d.epoch.time.week = t.week;
            d.epoch.time.secondsOfWeek = t.seconds;
            AddObs(d, 1, 0, {{0, 2e7}, {4, lock}});
            if (flag != 0)
                d.epoch.sats.at(1).obs.at(0)[6] = flag;
            d.SetLossOfLock();
        };
        double lock = 500;
        for (const Time& t : c.before)
            epoch(t, lock++, 0);
        epoch(c.next, 10, c.receiverFlag);
        const auto& kinds = d.epoch.sats.at(1).obs.at(0);
        EXPECT_EQ(kinds.count(6) ? kinds.at(6) : 0.0, c.expected) << c.name;
    }
}
