// The passes after a solved epoch on an hour of a real station, through the engine library as a host
// calls it: the receiver's time tags run some milliseconds off the epoch and its clock drifts by over a
// thousand kilometres, and the Melbourne-Wuebbena checks see its phases.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "EngineData.h"
#include "EngineHost.h"

using namespace enginetest;

namespace {

constexpr const char* kObs = "engine/07590920.05o";
constexpr const char* kNav = "engine/07590920.05n";
constexpr double kC = 299792458.0;
constexpr double kLambda1 = kC / 1575.42e6, kLambda2 = kC / 1227.6e6;

struct MwResult {
    double flags, mean, count;
};

class StationPasses : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveData(kObs) || !HaveData(kNav))
            GTEST_FAIL() << "test data folder missing: " << DataPath("engine");
        ASSERT_TRUE(host.Loaded()) << "cannot load " << KVL_ENGINE_LIBRARY;
        obs = ReadRinex2Obs(DataPath(kObs));
        ephemerides = ReadRinex2GpsNav(DataPath(kNav));
        options = DefaultOptions(0x01, 15.0);
        ASSERT_TRUE(ReadRinex2Iono(DataPath(kNav), options.gpsIono));
        options.ionoFlags = 1;
        options.flags |= FixMelbourneWuebbena;
        options.timeAlignment = 1;
        options.epochsPerSecond = 1;
    }

    // MW12 of every epoch and satellite; plants `slip` cycles on L1 of one satellite from one epoch on.
    std::vector<std::map<int32_t, MwResult>> Run(int32_t slipSat = 0, size_t slipFrom = 0, double slip = 0)
    {
        std::vector<std::map<int32_t, MwResult>> out;
        for (size_t i = 0; i < obs.epochs.size(); ++i) {
            GnssEpoch40 epoch = ToHostEpoch(obs.epochs[i], obs.glonassChannels);
            if (slip != 0 && i >= slipFrom && epoch.sats.count(slipSat))
                for (ObsValue& o : epoch.sats.at(slipSat).values)
                    if (o.code == 0 && o.kind == 1)
                        o.value += slip;
            FixSolution solution{};
            const GnssEpoch40* store = nullptr;
            EXPECT_EQ(host.Solve(epoch, ephemerides, options, solution, &store), 1) << i;
            out.emplace_back();
            for (const auto& [sat, entry] : store->sats)
                if (!std::isnan(ValueOf(entry, 200, 93)))
                    out.back()[sat] = {ValueOf(entry, 200, 93), ValueOf(entry, 200, 90),
                                       ValueOf(entry, 200, 91)};
            Checks(i, *store, solution);
        }
        return out;
    }

    virtual void Checks(size_t, const GnssEpoch40&, const FixSolution&) {}

    // The change of the geometry-free phase since the previous epoch, from the file's own values.
    double GeometryFree(size_t epoch, const std::string& id) const
    {
        const auto& now = obs.epochs[epoch].sats.at(id);
        const auto& before = obs.epochs[epoch - 1].sats.at(id);
        return (*now.at("L1C").value - *before.at("L1C").value) -
               (*now.at("L2P").value - *before.at("L2P").value) * kLambda2 / kLambda1;
    }

    EngineHost host;
    testsupport::RinexObsFile obs;
    EphemerisStore ephemerides;
    FixOptions options{};
};

// Each used satellite's code with kind 54 is its range at the nominal time: no receiver clock is left.
class StationAlignment : public StationPasses {
protected:
    void Checks(size_t i, const GnssEpoch40& store, const FixSolution& solution) override
    {
        const double tag = obs.epochs[i].secondsOfWeek;
        EXPECT_EQ(store.time.secondsOfWeek, std::floor(tag + 0.5)) << i;
        EXPECT_EQ(store.time.second, std::fmod(std::floor(tag + 0.5), 60.0)) << i;
        maxClock = std::max(maxClock, std::fabs(store.clockValue2));
        for (const auto& [sat, entry] : store.sats) {
            if (entry.flags != SatUsed)
                continue;
            const SatGeom& g = store.geometry.at(sat);
            const double d[3] = {g.pos[0] - solution.pos[0], g.pos[1] - solution.pos[1],
                                 g.pos[2] - solution.pos[2]};
            const double modelled = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) - g.clockOffset * kC;
            const double left = ValueOf(entry, 0, 0) + ValueOf(entry, 0, 54) - modelled;
            maxLeft = std::max(maxLeft, std::fabs(left));
            EXPECT_LT(std::fabs(left), 40.0) << i << " " << sat;
            EXPECT_NEAR(ValueOf(entry, 11, 55), ValueOf(entry, 11, 54) / kLambda2, 1e-6) << i << " " << sat;
        }
    }
    double maxClock = 0, maxLeft = 0;
};

TEST_F(StationAlignment, ClockAndTagOffsetsLeaveTheCode)
{
    Run();
    EXPECT_GT(maxClock, 1e6); // metres: the receiver clock drifts freely
    RecordProperty("largest code left after the corrections (m)", std::to_string(maxLeft));
}

TEST_F(StationPasses, SlipsFlaggedWhereTheGeometryFreePhaseJumps)
{
    const auto clean = Run();
    ASSERT_EQ(clean.size(), obs.epochs.size());
    EXPECT_EQ(clean[0].size(), 7u);
    int slips = 0;
    for (size_t i = 0; i < clean.size(); ++i)
        for (const auto& [sat, mw] : clean[i]) {
            char id[4];
            std::snprintf(id, sizeof(id), "G%02d", sat);
            if (i == 0 || !clean[i - 1].count(sat)) {
                EXPECT_EQ(mw.flags, 1.0) << i << " " << id;
                continue;
            }
            // The setting G19 has ionospheric changes above 0.15 cycles in 30 s near the end of the hour.
            const bool slip = std::fabs(GeometryFree(i, id)) > 0.15;
            slips += slip;
            EXPECT_EQ(mw.flags, slip ? 2.0 : 0.0) << i << " " << id;
            EXPECT_EQ(mw.count, slip ? 1.0 : clean[i - 1].at(sat).count + 1) << i << " " << id;
        }
    EXPECT_GT(slips, 0);

    // One cycle planted on L1 of G11 from 00:30 on: found once, the filter starts over at the new value.
    const size_t at = 60;
    const auto planted = Run(11, at, 1.0);
    ASSERT_TRUE(clean[at].count(11) && clean[at + 1].count(11));
    EXPECT_EQ(planted[at].at(11).flags, 2.0);
    EXPECT_EQ(planted[at].at(11).count, 1.0);
    EXPECT_EQ(planted[at + 1].at(11).flags, 0.0);
    EXPECT_EQ(planted[at + 1].at(11).count, 2.0);
    EXPECT_NEAR(planted[at + 5].at(11).mean - clean[at - 1].at(11).mean, 1.0, 0.3);
    for (const auto& [sat, mw] : planted[at])
        if (sat != 11) {
            EXPECT_EQ(mw.flags, clean[at].at(sat).flags) << sat;
        }
}

} // namespace
