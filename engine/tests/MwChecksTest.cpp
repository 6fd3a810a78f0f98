// Melbourne-Wuebbena combinations across epochs: cycle slips, filter restarts, the observations added to
// the epoch and the trace lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/GnssSingleLS.h"
#include "platform/Messages.h"

namespace {

constexpr double kC = 299792458.0;
constexpr int32_t kG05 = 5, kE11 = 1024 + 11, kR02 = 37 + 2;

// One simulated satellite: range, ionosphere delay on the first band and ambiguities per band.
struct SimSat {
    int32_t sat;
    // Left at kFreqNotGiven for GPS and Galileo. A GLONASS satellite without a frequency number
    // gets no combination.
    int8_t freqNo = gnss::kFreqNotGiven;
    double f[4]; // first, second, third, fifth band (Hz); 0 when absent
    double n[4]; // ambiguities (cycles)
    double rho = 2.2e7;
    double iono = 5.0;
    // Cycles added to the phase of each band at this epoch. codeJump shifts only the code of the
    // first band.
    double phaseSlip[4] = {};
    double codeJump = 0; // metres on the first band code
    // Copied into the entry's flags. The value -1 stands for a satellite below the mask in the
    // first test.
    int32_t status = 0;
    // When false, the first-band phase is left out, and with it every combination of that
    // satellite.
    bool firstPhase = true;
};

SimSat Gps(int32_t sat)
{
    // GPS has no third band (f[2] is 0), so it gets no MW13.
    return {sat, gnss::kFreqNotGiven, {1575.42e6, 1227.6e6, 0, 1176.45e6}, {3, -4, 0, 8}};
}
SimSat Galileo(int32_t sat)
{
    return {sat, gnss::kFreqNotGiven, {1575.42e6, 1207.14e6, 1191.795e6, 1176.45e6}, {-2, 5, 1, 6}};
}
SimSat Glonass(int32_t sat, int8_t k)
{
    // The carriers shift by 562.5 kHz and 437.5 kHz per channel k. For k = -4 the first band is at
    // 1599.75 MHz.
    return {sat, k, {1602e6 + 562500.0 * k, 1246e6 + 437500.0 * k, 0, 0}, {7, 2, 0, 0}};
}

// Observation code written for each band: first, second, third and fifth.
constexpr int16_t kBandCode[4] = {0, 11, 21, 41};

// Code and phase share the range and carry the ionosphere with opposite signs; q scales the
// first-band delay to band b. For the GPS second band, q is about 1.647, so a delay of 5 m becomes
// about 8.23 m. The Melbourne-Wuebbena combination of these values therefore reduces to the
// difference of the ambiguities in cycles.
void AddSat(GnssEpoch40& store, const SimSat& s)
{
    SatEntry& e = store.sats[s.sat];
    e.sat = s.sat;
    e.freqNo = s.freqNo;
    e.flags = s.status;
    for (int b = 0; b < 4; ++b) {
        if (s.f[b] == 0)
            continue;
        const double q = (s.f[0] / s.f[b]) * (s.f[0] / s.f[b]);
        const double code = s.rho + s.iono * q + (b == 0 ? s.codeJump : 0);
        // Each band adds an ObsValue of kind 0 (code), then kind 1 (phase) and kind 3, all under
        // the band's code.
        e.values.push_back({kBandCode[b], 0, code});
        if (b != 0 || s.firstPhase)
            e.values.push_back(
                {kBandCode[b], 1, (s.rho - s.iono * q) * s.f[b] / kC + s.n[b] + s.phaseSlip[b]});
        e.values.push_back({kBandCode[b], 3, 45.0});
    }
}

GnssEpoch40 Epoch(double sow, const std::vector<SimSat>& sats)
{
    GnssEpoch40 store;
    // The solver's time is week * 604800 + seconds of week, which is checked against
    // mwPrevious.time below.
    store.time.week = 1316;
    store.time.secondsOfWeek = sow;
    for (const SimSat& s : sats)
        AddSat(store, s);
    return store;
}

// The four added observations of a combination (flags, mean, count, variance of the mean), in list order.
std::vector<ObsValue> Added(const GnssEpoch40& store, int32_t sat, int16_t code)
{
    // Combination codes 200, 201 and 202 pair the first band with the second, third and fifth
    // band. The trace lines call them MW12, MW13 and MW15.
    std::vector<ObsValue> out;
    for (const ObsValue& o : store.sats.at(sat).values)
        if (o.code == code)
            out.push_back(o);
    return out;
}

struct MwRun {
    // The solver keeps its record and its filters between calls, so successive Solve calls on one
    // MwRun form a single pass.
    CGnssSingleLS solver;
    GnssEpoch40 Solve(double sow, const std::vector<SimSat>& sats)
    {
        GnssEpoch40 store = Epoch(sow, sats);
        // BuildMwRecord must fill mwCurrent before CheckMw compares it with the filters and
        // appends the results to the epoch.
        solver.BuildMwRecord(store, solver.mwCurrent);
        solver.CheckMw(store, solver.mwCurrent, solver.mwFilters);
        return store;
    }
};

TEST(MelbourneWuebbena, FirstEpochGivesTheAmbiguityDifferencesAsNewValues)
{
    MwRun run;
    SimSat noPhase = Gps(9);
    noPhase.firstPhase = false;
    SimSat belowMask = Gps(12);
    belowMask.status = -1;
    SimSat thirdBand = Gps(13); // observations in codes 20-29, a band without a GPS carrier frequency
    thirdBand.f[2] = 1191.795e6;
    const GnssEpoch40 store =
        run.Solve(518400, {Gps(kG05), Galileo(kE11), Glonass(kR02, -4), Glonass(40, gnss::kFreqNotGiven),
                           noPhase, belowMask, thirdBand});

    struct Expect {
        int32_t sat;
        int16_t code;
        double value;
    } const kCases[] = {
        {kG05, 200, 3 - (-4)}, {kG05, 202, 3 - 8},  {kE11, 200, -2 - 5},
        {kE11, 201, -2 - 1},   {kE11, 202, -2 - 6}, {kR02, 200, 7 - 2},
    };
    for (const Expect& c : kCases) {
        const std::vector<ObsValue> added = Added(store, c.sat, c.code);
        ASSERT_EQ(added.size(), 4u) << c.sat << " " << c.code;
        // On a first epoch, each combination gets flags 1 (new), the value as its mean, a count of
        // 1 and a mean variance of 1.
        EXPECT_EQ(added[0].kind, 93);
        EXPECT_EQ(added[0].value, 1.0); // new
        EXPECT_EQ(added[1].kind, 90);
        EXPECT_NEAR(added[1].value, c.value, 1e-6) << c.sat << " " << c.code;
        EXPECT_EQ(added[2].kind, 91);
        EXPECT_EQ(added[2].value, 1.0);
        EXPECT_EQ(added[3].kind, 92);
        EXPECT_EQ(added[3].value, 1.0);
    }
    // No third band on GPS, no fifth on GLONASS; no combination without first-band phase, below the mask,
    // or for a GLONASS satellite of unknown frequency number.
    EXPECT_TRUE(Added(store, kG05, 201).empty());
    // Satellite 13 carries third-band observations, but GPS has no third-band frequency, so it
    // gets no MW13. Its MW12 is still produced.
    EXPECT_TRUE(Added(store, 13, 201).empty());
    EXPECT_EQ(Added(store, 13, 200).size(), 4u);
    EXPECT_TRUE(Added(store, kR02, 202).empty());
    for (int32_t sat : {9, 12, 40})
        for (const ObsValue& o : store.sats.at(sat).values)
            EXPECT_LT(o.code, 200) << sat;
    // Without a first-band phase, satellite 9 has no MW12 in the record. The below-mask satellite
    // 12 still has its sums recorded, though no combination is added for it.
    EXPECT_FALSE(run.solver.mwCurrent.mw12.count(9));
    EXPECT_TRUE(run.solver.mwCurrent.phase2.count(12)); // its sums are still recorded
    // The four MW12 values belong to G05, E11, R02 and satellite 13.
    EXPECT_EQ(run.solver.mwPrevious.mw12.size(), 4u);
    EXPECT_EQ(run.solver.mwPrevious.time, 1316 * 604800.0 + 518400);
}

TEST(MelbourneWuebbena, SlipsAndJumpsRestartTheFilter)
{
    // The wide-lane wavelength c / (f1 - f2) is about 0.862 m. It converts the code jump into
    // cycles of the combination.
    const double wideLane = kC / (1575.42e6 - 1227.6e6);
    struct Case {
        const char* what;
        double slip1, slip2, codeJump;
        int32_t flags;
        int32_t count;
        double mean; // of MW12 after the third epoch
    } const kCases[] = {
        {"steady", 0, 0, 0, 0, 3, 7.0},
        {"0.1 cycle in L1", 0.1, 0, 0, 0, 3, 7.0 + 0.1 / 3},
        {"0.2 cycle in L1", 0.2, 0, 0, 2, 1, 7.2},
        {"one cycle in L2", 0, 1, 0, 2, 1, 6.0},
        {"one cycle in both", 1, 1, 0, 2, 1, 7.0},
        // 11 m of code move the combination by 7 cycles without any phase change: the gate restarts it.
        {"code jump", 0, 0, 11.0, 4, 1, 7.0 - 11.0 * 1575.42 / (1575.42 + 1227.6) / wideLane},
    };
    for (const Case& c : kCases) {
        MwRun run;
        SimSat g = Gps(kG05);
        run.Solve(518400, {g, Galileo(kE11)});
        // The range grows by 700 m each epoch. Geometry cancels in the combination, so a steady
        // satellite stays at 7.
        g.rho += 700;
        run.Solve(518430, {g, Galileo(kE11)});
        g.rho += 700;
        g.phaseSlip[0] = c.slip1;
        g.phaseSlip[1] = c.slip2;
        g.codeJump = c.codeJump;
        const GnssEpoch40 store = run.Solve(518460, {g, Galileo(kE11)});

        const std::vector<ObsValue> mw12 = Added(store, kG05, 200);
        ASSERT_EQ(mw12.size(), 4u) << c.what;
        EXPECT_EQ(mw12[0].value, c.flags) << c.what;
        EXPECT_NEAR(mw12[1].value, c.mean, 1e-6) << c.what;
        EXPECT_EQ(mw12[2].value, c.count) << c.what;
        // Only the slipped satellite restarts.
        EXPECT_EQ(Added(store, kE11, 200)[0].value, 0.0) << c.what;
        EXPECT_EQ(Added(store, kE11, 200)[2].value, 3.0) << c.what;
        // MW15 is N1 - N5 and does not see a slip on L2 alone, so its flags stay 0. A slip on L1
        // or a code jump gives MW15 the same flag as MW12.
        const bool l2Only = c.slip1 == 0 && c.slip2 != 0;
        EXPECT_EQ(Added(store, kG05, 202)[0].value, l2Only ? 0.0 : c.flags) << c.what;
    }
}

TEST(MelbourneWuebbena, ReturningSatelliteIsNewOnlyAfterAnEpochWithoutIt)
{
    MwRun run;
    // G05 is missing at 30 s. On its return at 60 s it is flagged new with a count of 1, while G07
    // keeps counting.
    run.Solve(0, {Gps(kG05), Gps(7)});
    run.Solve(30, {Gps(7)});
    GnssEpoch40 store = run.Solve(60, {Gps(kG05), Gps(7)});
    EXPECT_EQ(Added(store, kG05, 200)[0].value, 1.0);
    EXPECT_EQ(Added(store, kG05, 200)[2].value, 1.0);
    EXPECT_EQ(Added(store, 7, 200)[2].value, 3.0);
    // One epoch later, G05 is no longer new and its count reaches 2.
    store = run.Solve(90, {Gps(kG05), Gps(7)});
    EXPECT_EQ(Added(store, kG05, 200)[0].value, 0.0);
    EXPECT_EQ(Added(store, kG05, 200)[2].value, 2.0);
}

struct Viewer {
    Viewer()
    {
        // Each record's data and length become one line. The callback answers 1. The destructor
        // unregisters the window, so later tests receive nothing.
        handle = platform::RegisterWindow("ZEZOzedez", [this](uint32_t, uintptr_t, intptr_t lParam) {
            const auto* record = reinterpret_cast<const platform::CopyData*>(lParam);
            lines.emplace_back(static_cast<const char*>(record->data), record->length);
            return intptr_t{1};
        });
    }
    ~Viewer() { platform::UnregisterWindow(handle); }
    platform::WindowHandle handle;
    std::vector<std::string> lines;
};

// The format attribute lets the compiler check the printf arguments. Output longer than 511
// characters is cut off by vsnprintf.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

TEST(MelbourneWuebbena, TraceLinesWithDebugBit4)
{
    Viewer viewer;
    MwRun run;
    run.solver.debugText = "Rover";
    // 0x03 lacks the 0x04 bit, so this solve sends no trace line.
    run.solver.debugNo = 0x03;
    run.Solve(518400, {Gps(kG05)});
    EXPECT_TRUE(viewer.lines.empty());

    run.solver.debugNo = 0x04;
    SimSat g = Gps(kG05);
    const double t = 1316 * 604800.0 + 518430;
    run.Solve(518430, {g, Gps(7)});
    const double mw12 = run.solver.mwPrevious.mw12.at(kG05), mw15 = run.solver.mwPrevious.mw15.at(kG05);
    // filter[0] holds MW12 and filter[2] holds MW15. The last column is three times the square
    // root of the mean variance.
    const double mean12 = run.solver.mwFilters.at(kG05).filter[0].mean;
    const double sd12 = 3 * std::sqrt(run.solver.mwFilters.at(kG05).filter[0].meanVariance);
    const double mean15 = run.solver.mwFilters.at(kG05).filter[2].mean;
    const double sd15 = 3 * std::sqrt(run.solver.mwFilters.at(kG05).filter[2].meanVariance);
    const std::vector<std::string> expected = {
        Line("TXT[MW12_Rover_G05]  %12.0f %12.5f %12.5f %12.5f %12.5f %d %d \n", t, 0.0, mw12, mean12, sd12,
             2, 0),
        // G07 is new: it repeats the change G05 gave.
        Line("TXT[MW12_Rover_G07]  %12.0f %12.5f %12.5f %12.5f %12.5f %d %d \n", t, 0.0, 7.0, 7.0, 3.0, 1, 1),
        Line("TXT[MW15_Rover_G05]  %12.0f %12.5f %12.5f %12.5f %12.5f %d %d \n", t, 0.0, mw15, mean15, sd15,
             2, 0),
        Line("TXT[MW15_Rover_G07]  %12.0f %12.5f %12.5f %12.5f %12.5f %d %d \n", t, 0.0, -5.0, -5.0, 3.0, 1,
             1),
    };
    EXPECT_EQ(viewer.lines, expected);

    // A new satellite before any change of the pass shows the start value: 10 for MW12, 0 for the others.
    viewer.lines.clear();
    MwRun fresh;
    fresh.solver.debugText = "Rover";
    fresh.solver.debugNo = 0x04;
    fresh.Solve(518400, {Galileo(kE11)});
    // A Galileo satellite has all three combinations, so it gives three lines. Only the start of
    // each line is compared.
    ASSERT_EQ(viewer.lines.size(), 3u);
    const double t0 = 1316 * 604800.0 + 518400;
    const std::string starts[] = {Line("TXT[MW12_Rover_E11]  %12.0f %12.5f ", t0, 10.0),
                                  Line("TXT[MW13_Rover_E11]  %12.0f %12.5f ", t0, 0.0),
                                  Line("TXT[MW15_Rover_E11]  %12.0f %12.5f ", t0, 0.0)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(viewer.lines[i].substr(0, starts[i].size()), starts[i]);
}

TEST(SmoothingFilter, MeanVarianceAndRestarts)
{
    SmoothingFilter f;
    int32_t restarted = -1;
    // The first value becomes the mean, and the count becomes 1.
    EXPECT_EQ(f.Update(10.0, restarted), 10.0);
    EXPECT_EQ(restarted, 0);
    EXPECT_EQ(f.count, 1);
    EXPECT_DOUBLE_EQ(f.Update(10.5, restarted), 10.25);
    EXPECT_DOUBLE_EQ(f.variance, 0.625);
    // The mean variance is the variance divided by the count: 0.625 / 2 = 0.3125.
    EXPECT_DOUBLE_EQ(f.meanVariance, 0.3125);
    // (10 + 10.5 + 9.5) / 3 = 10.
    EXPECT_DOUBLE_EQ(f.Update(9.5, restarted), 10.0); // the running mean is the plain mean
    EXPECT_EQ(f.count, 3);
    EXPECT_EQ(restarted, 0);
    EXPECT_STREQ(f.name, "MF");

    struct Case {
        const char* what;
        double variance, initialVariance, step;
        int32_t restarted;
    } const kCases[] = {
        {"within both gates", 1.0, 1.0, 5.9, 0},
        {"beyond six sigma of the running variance", 0.25, 1.0, 3.5, 1},
        // 7 cycles: the running variance (gate 12) would pass it, the initial variance (gate 6) does not.
        {"beyond six times the initial variance", 4.0, 1.0, 7.0, 1},
    };
    for (const Case& c : kCases) {
        SmoothingFilter g;
        g.count = 10;
        g.mean = 2.0;
        g.variance = c.variance;
        g.initialVariance = c.initialVariance;
        const double mean = g.Update(2.0 + c.step, restarted);
        EXPECT_EQ(restarted, c.restarted) << c.what;
        // A restart takes the new value as the mean, sets the count to 1 and resets the variance
        // to initialVariance.
        EXPECT_EQ(g.count, c.restarted ? 1 : 11) << c.what;
        EXPECT_DOUBLE_EQ(mean, c.restarted ? 2.0 + c.step : 2.0 + c.step / 11) << c.what;
        if (c.restarted) {
            EXPECT_EQ(g.variance, c.initialVariance) << c.what;
        }
    }
}

TEST(SmoothingFilter, CountLimitAndVanishingVariance)
{
    SmoothingFilter f;
    int32_t restarted = 0;
    // 32700 alternating values pass without a restart. The next update restarts with flag 1 even
    // though its value equals the mean.
    for (int i = 0; i < 32700; ++i) {
        f.Update(4.0 + (i % 2 ? 0.01 : -0.01), restarted);
        ASSERT_EQ(restarted, 0) << i;
    }
    EXPECT_EQ(f.count, 32700);
    EXPECT_NEAR(f.mean, 4.0, 1e-6);
    EXPECT_EQ(f.Update(4.0, restarted), 4.0);
    EXPECT_EQ(restarted, 1);
    EXPECT_EQ(f.count, 1);

    // A variance at 1e-9 starts the filter over from the value, without the restart flag.
    SmoothingFilter g;
    g.count = 5;
    g.mean = 3.0;
    g.variance = 1e-9;
    EXPECT_EQ(g.Update(3.0, restarted), 3.0);
    EXPECT_EQ(restarted, 0);
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.variance, 1.0);
    EXPECT_EQ(g.meanVariance, 1.0);
}

} // namespace
