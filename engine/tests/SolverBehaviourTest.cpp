// The engine's exports and the solver's behaviour on epochs of a real station file with planted faults:
// a gross error left out, failures reported with their status, Doppler velocity, solving in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "EngineData.h"
#include "EngineHost.h"
#include "engine/IonoGridStore.h"

using namespace enginetest;

namespace {

// L1 wavelength of about 0.1903 m; it converts a range rate into a Doppler in Hz.
constexpr double kC = 299792458.0;
constexpr double kL1Wave = kC / 1575.42e6;

// Each test starts from the first epoch of the station file, GPS only with a 15 degree mask and
// the broadcast ionosphere read from the navigation file; missing data is a failure, not a skip.
class StationEpoch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveData("engine/07590920.05o") || !HaveData("engine/07590920.05n"))
            GTEST_FAIL() << "test data folder missing: " << DataPath("engine");
        ASSERT_TRUE(host.Loaded());
        obs = ReadRinex2Obs(DataPath("engine/07590920.05o"));
        eph = ReadRinex2GpsNav(DataPath("engine/07590920.05n"));
        options = DefaultOptions(0x01, 15.0);
        ASSERT_TRUE(ReadRinex2Iono(DataPath("engine/07590920.05n"), options.gpsIono));
        options.ionoFlags = 1;
        epoch = ToHostEpoch(obs.epochs.at(0), {});
    }

    // Solves one epoch on a new engine; the store stays valid until the next call.
    int Solve(const GnssEpoch40& e, FixSolution& sol, FixOptions o)
    {
        // Replacing fresh destroys the previous engine, so no state carries from one solve to the
        // next; the options are taken by value so a solve cannot change the caller's copy.
        fresh = std::make_unique<EngineHost>();
        return fresh->Solve(e, eph, o, sol, &store);
    }

    // Shifts every kind 0 value with code 0 of one satellite; kind 2 values are the Dopplers added
    // further down. at() throws when the epoch lacks the satellite.
    static void AddToCode(GnssEpoch40& e, int32_t sat, double add)
    {
        for (ObsValue& v : e.sats.at(sat).values)
            if (v.code == 0 && v.kind == 0)
                v.value += add;
    }

    // Used directly by the tests that call getSatellite with host.engine; Solve uses fresh
    // instead.
    EngineHost host;
    std::unique_ptr<EngineHost> fresh;
    testsupport::RinexObsFile obs;
    EphemerisStore eph;
    FixOptions options{};
    GnssEpoch40 epoch;
    const GnssEpoch40* store = nullptr;
};

} // namespace

TEST(EngineExports, VersionsAndSatelliteNumbers)
{
    EngineHost host;
    ASSERT_TRUE(host.Loaded());
    ASSERT_TRUE(host.getDLLVer && host.getDLLVerS && host.svToM && host.mToSv && host.getSatelliteSV &&
                host.getION && host.setDebugID);
    // Arguments 1 and -7 both give the same fixed value; argument 0 gives a number that must lie
    // within the bounds below and reappears as the suffix of the text version.
    EXPECT_EQ(host.getDLLVer(nullptr, 1), 20170405);
    EXPECT_EQ(host.getDLLVer(nullptr, -7), 20170405);
    const int32_t date = host.getDLLVer(nullptr, 0);
    EXPECT_GE(date, 20260101);
    EXPECT_LE(date, 20991231);
    char text[100];
    // The text call writes into the given buffer and returns that same pointer.
    EXPECT_EQ(host.getDLLVerS(nullptr, text), text);
    EXPECT_EQ(std::string(text), "04.00.181107." + std::to_string(date));
    EXPECT_EQ(host.freeEngine(nullptr), 1);

    struct Case {
        int16_t system, prn;
        int32_t sat;
    } cases[] = {{13, 120, 1912}, {2, 1, 38}, {20000, 5, 819205}, {9, 3, 0}, {1, 7, 7}, {3, 11, 1035}};
    for (const Case& c : cases) {
        m_SV sv{c.system, c.prn, {}};
        int32_t out = -1;
        EXPECT_EQ(host.mToSv(nullptr, &sv, &out), 0);
        EXPECT_EQ(out, c.sat) << c.system << " " << c.prn;
    }
    // The reverse conversion: 1035 must come back as system 3, PRN 11 and the text "E11".
    const int32_t sat = 1035;
    m_SV sv{};
    EXPECT_EQ(host.svToM(nullptr, &sat, &sv), 0);
    EXPECT_EQ(sv.system, 3);
    EXPECT_EQ(sv.PRN, 11);
    EXPECT_STREQ(sv.text, "E11");
}

TEST_F(StationEpoch, PlantedGrossErrorIsLeftOut)
{
    FixSolution clean{};
    ASSERT_EQ(Solve(epoch, clean, options), 1);
    // The unmodified epoch uses seven satellites; every case must drop exactly one of them.
    ASSERT_EQ(clean.satsUsed, 7);

    struct Case {
        const char* what;
        int32_t iterationMode;
        double error;
    } cases[] = {
        {"50 m, leave-out checks", 2, 50.0},
        {"-50 m, leave-out checks", 2, -50.0},
        {"150 m, misclosure test of the first round", 1, 150.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixOptions o = options;
        o.iterationMode = c.iterationMode;
        FixSolution apriori{};
        // Mode 1 linearizes once, at the a-priori position.
        if (c.iterationMode == 1)
            std::memcpy(apriori.apriori, clean.pos, sizeof clean.pos);
        GnssEpoch40 e = epoch;
        AddToCode(e, 19, c.error);
        ASSERT_EQ(Solve(e, apriori, o), 1);
        // Only satellite 19 is flagged, six remain, and the position stays within 5 m of the clean
        // one.
        EXPECT_EQ(store->sats.at(19).flags, SatRejected);
        EXPECT_EQ(apriori.satsUsed, 6);
        const double d = std::hypot(apriori.pos[0] - clean.pos[0], apriori.pos[1] - clean.pos[1],
                                    apriori.pos[2] - clean.pos[2]);
        EXPECT_LT(d, 5.0);
        for (const auto& [sat, entry] : store->sats) {
            if (sat != 19) {
                EXPECT_NE(entry.flags, SatRejected) << sat;
            }
        }
    }
}

TEST_F(StationEpoch, FailuresReturnZeroWithTheirStatus)
{
    // Too few satellites: three of the epoch's.
    GnssEpoch40 few = epoch;
    // Keeps satellites 11, 20 and 28; erase returns the next iterator, so the loop advances on
    // both branches.
    for (auto it = few.sats.begin(); it != few.sats.end();)
        it = (it->first == 11 || it->first == 20 || it->first == 28) ? std::next(it) : few.sats.erase(it);
    FixSolution sol{};
    FixJob job{};
    job.solution = &sol;
    job.epoch = &few;
    FixOptions o = options;
    job.options = &o;
    job.ephemerides = &eph;
    // Called through the job structure: the result is 0, yet a result store is still set, with 255
    // in its first flag and the three satellites, while the solution holds -1 for sigma and DOP
    // and 0 for count and position.
    ASSERT_EQ(host.getSatellite(host.engine, &job), 0);
    ASSERT_NE(job.resultStore, nullptr);
    EXPECT_EQ(static_cast<uint8_t>(job.resultStore->flags[0]), 255);
    EXPECT_EQ(job.resultStore->sats.size(), 3u);
    EXPECT_EQ(sol.positionSigma, -1.0);
    EXPECT_EQ(sol.pdop, -1.0);
    EXPECT_EQ(sol.satsUsed, 0);
    EXPECT_EQ(sol.pos[0], 0.0);

    // No ephemeris: every satellite without an orbit, no position.
    const EphemerisStore none;
    FixSolution sol2{};
    GnssEpoch40 e = epoch;
    const GnssEpoch40* s = nullptr;
    // Even on failure the store pointer is set, so every satellite's flag can be checked.
    EXPECT_EQ(host.Solve(e, none, o, sol2, &s), 0);
    for (const auto& [sat, entry] : s->sats)
        EXPECT_EQ(entry.flags, SatNoOrbit) << sat;
    EXPECT_EQ(sol2.pos[0], 0.0);
    EXPECT_EQ(sol2.vdop, -1.0);

    // A satellite excluded by the caller keeps its mark and stays out of the equations.
    GnssEpoch40 excluded = epoch;
    excluded.sats.at(24).flags = SatExcluded;
    FixSolution sol3{};
    ASSERT_EQ(Solve(excluded, sol3, options), 1);
    EXPECT_EQ(store->sats.at(24).flags, SatExcluded);
    EXPECT_EQ(sol3.satsUsed, 6);

    // Light-time mode 0 ends after the satellite step: result 1 and the presets.
    FixOptions lt = options;
    lt.lightTimeMode = 0;
    FixSolution sol4{};
    EXPECT_EQ(Solve(epoch, sol4, lt), 1);
    EXPECT_EQ(sol4.satsUsed, 0);
    EXPECT_EQ(sol4.sigma0, -1.0);
    EXPECT_NE(store->geometry.at(11).pos[0], 0.0);
}

TEST_F(StationEpoch, SolvesTheStoreAgainInPlace)
{
    FixSolution first{};
    FixJob job{};
    job.solution = &first;
    job.epoch = &epoch;
    FixOptions o = options;
    job.options = &o;
    job.ephemerides = &eph;
    // The first solve's store carries the solved X under key 1001 and a key 0 entry; fed back as
    // the epoch, it must give the same position within 1 mm.
    ASSERT_EQ(host.getSatellite(host.engine, &job), 1);
    EXPECT_EQ(job.resultStore->flags[0], 1);
    EXPECT_DOUBLE_EQ(job.resultStore->extra.at(1001), first.pos[0]);
    EXPECT_TRUE(job.resultStore->extra.count(0)); // the GPS clock
    FixSolution again{};
    job.solution = &again;
    job.epoch = job.resultStore;
    ASSERT_EQ(host.getSatellite(host.engine, &job), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(again.pos[i], first.pos[i], 1e-3);
}

TEST_F(StationEpoch, DopplerGivesTheReceiverVelocity)
{
    FixSolution sol{};
    ASSERT_EQ(Solve(epoch, sol, options), 1);
    // Dopplers of a receiver moving at v with a clock drift, from the solved geometry: a closing satellite
    // has a positive Doppler.
    const double v[3] = {12.0, -7.5, 3.25}, drift = 40.0; // m/s
    GnssEpoch40 moving = epoch;
    for (auto& [sat, entry] : moving.sats) {
        const SatGeom& g = store->geometry.at(sat);
        double e[3], rho = 0;
        for (int i = 0; i < 3; ++i) {
            e[i] = g.pos[i] - sol.pos[i];
            rho += e[i] * e[i];
        }
        rho = std::sqrt(rho);
        // Range rate seen by the receiver: clock drift plus the line of sight dotted with the
        // relative velocity. A closing satellite at -100 m/s gives -rate / 0.1903 m, about +525.5
        // Hz.
        double rate = drift;
        for (int i = 0; i < 3; ++i)
            rate += e[i] / rho * (g.vel[i] - v[i]);
        entry.values.push_back({0, 2, -rate / kL1Wave});
    }
    FixSolution withVel{};
    ASSERT_EQ(Solve(moving, withVel, options), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(withVel.vel[i], v[i], 0.05) << i;
    // The store must report the drift under key 1007 within 5 cm/s and a key 1009 value below
    // 0.05.
    EXPECT_NEAR(store->extra.at(1007), drift, 0.05);
    EXPECT_LT(store->extra.at(1009), 0.05);
}

TEST_F(StationEpoch, OneSatelliteAndTheGridThroughTheExports)
{
    // The satellite of the store's geometry, evaluated alone at the same receiver position and time.
    FixSolution sol{};
    ASSERT_EQ(Solve(epoch, sol, options), 1);
    SatGeom one;
    // Satellite 11 alone, at the solved position and the epoch time, must match the store's
    // geometry within 1 m and its clock within 1e-9.
    ASSERT_EQ(host.getSatelliteSV(nullptr, &one, sol.pos, epoch.time.week, epoch.time.secondsOfWeek, 11,
                                  nullptr, &eph, 0),
              1);
    const SatGeom& g = store->geometry.at(11);
    EXPECT_LT(std::hypot(one.pos[0] - g.pos[0], one.pos[1] - g.pos[1], one.pos[2] - g.pos[2]), 1.0);
    EXPECT_NEAR(one.clockOffset, g.clockOffset, 1e-9);
    EXPECT_EQ(host.getSatelliteSV(nullptr, &one, sol.pos, epoch.time.week, epoch.time.secondsOfWeek, 9,
                                  nullptr, &eph, 0),
              0); // no ephemeris for G09

    if (!HaveData("engine/igrg3380.10i"))
        GTEST_FAIL() << "missing " << DataPath("engine/igrg3380.10i");
    const IonoGridRecord grid = ReadIonex(DataPath("engine/igrg3380.10i"));
    IonoGridStore direct;
    direct.Load(grid);
    const double week = grid.startWeek, t = grid.startMs / 1000.0 + 3600, lat = 0.6, lon = 2.4;
    // One hour after the grid's start; the two calls take the 0.5 and 1.0 arguments in opposite
    // order, and the export returns the delay with its sign reversed.
    const double delay = direct.SlantDelay(grid.startWeek, t, lat, lon, 0.5, 1.0);
    EXPECT_GT(delay, 0.5);
    EXPECT_DOUBLE_EQ(host.getION(nullptr, &grid, week, t, 1.0, 0.5, lat, lon), -delay);
}

TEST_F(StationEpoch, AcceptanceThresholdFollowsThePrecision)
{
    struct Case {
        double lower, upper;
    } cases[] = {{1, 100}, {10, 100}, {1, 3}};
    for (const Case& c : cases) {
        FixOptions o = options;
        o.lowerThreshold = c.lower;
        o.upperThreshold = c.upper;
        o.acceptance = 50;
        FixSolution sol{};
        fresh = std::make_unique<EngineHost>();
        ASSERT_EQ(fresh->Solve(epoch, eph, o, sol), 1);
        // The solve writes the acceptance back into o as 3.5 times the position sigma clamped to
        // [lower, upper]: with a sigma of 2 m that is 7 for [1, 100], 10 for [10, 100] and 3 for
        // [1, 3], so the preset 50 never survives.
        EXPECT_DOUBLE_EQ(o.acceptance, std::max(c.lower, std::min(3.5 * sol.positionSigma, c.upper)));
        // Precision values of the solution.
        EXPECT_NEAR(sol.pdop, sol.positionSigma / sol.sigma0, 1e-9);
        // Horizontal and vertical DOP make up the position DOP: hdop 1.2 and vdop 1.6 give pdop 2.
        EXPECT_NEAR(sol.hdop * sol.hdop + sol.vdop * sol.vdop, sol.pdop * sol.pdop, 1e-9);
        EXPECT_NEAR(sol.horizontal, sol.hdop * sol.sigma0 / sol.pdop, 1e-9);
    }
}
