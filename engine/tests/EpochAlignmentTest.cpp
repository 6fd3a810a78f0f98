// Clock-jump (kinds 52/53) and epoch-time (kinds 54/55) corrections of a solved epoch, and the calendar
// and signal helpers they use.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineData.h"
#include "engine/EpochAlignment.h"
#include "engine/GnssSingleLS.h"
#include "testsupport/Setup.h"

using namespace enginetest;

namespace {

constexpr double kC = 299792458.0;
constexpr double kOneMs = kC * 1e-3;
constexpr double kL1 = kC / 1575.42e6, kL2 = kC / 1227.6e6;

double Value(const GnssEpoch40& store, int32_t sat, int16_t code, int16_t kind)
{
    for (const ObsValue& o : store.sats.at(sat).values)
        if (o.code == code && o.kind == kind)
            return o.value;
    return NAN;
}

bool HasKind(const GnssEpoch40& store, int32_t sat, int16_t kind)
{
    for (const ObsValue& o : store.sats.at(sat).values)
        if (o.kind == kind)
            return true;
    return false;
}

TEST(GnssTimeFromWeek, CalendarOfWeekAndSeconds)
{
    struct Case {
        int32_t week;
        double seconds;
        int32_t year, month, day, hour, minute;
        double second;
        int32_t dayOfYear;
    } const kCases[] = {
        {0, 0, 1980, 1, 6, 0, 0, 0, 6},
        {1316, 518400 + 3661.5, 2005, 4, 2, 1, 1, 1.5, 92},
        {1590, 345600 + 18600, 2010, 7, 1, 5, 10, 0, 182},
        {1929, 604799, 2016, 12, 31, 23, 59, 59, 366},
        {1930, 0, 2017, 1, 1, 0, 0, 0, 1},
        {1930, -1, 2016, 12, 31, 23, 59, 59, 366},
        // The end of a week is the start of the next one, not hour 168 of the week.
        {1929, 604800, 2017, 1, 1, 0, 0, 0, 1},
        // The first estimate of the year falls short at the start of 1981.
        {51, 345600, 1981, 1, 1, 0, 0, 0, 1},
    };
    for (const Case& c : kCases) {
        GnssTime t{};
        t.week = c.week;
        t.secondsOfWeek = c.seconds;
        GnssTimeFromWeek(t);
        EXPECT_EQ(t.year, c.year) << c.week << " " << c.seconds;
        EXPECT_EQ(t.month, c.month) << c.week << " " << c.seconds;
        EXPECT_EQ(t.day, c.day) << c.week << " " << c.seconds;
        EXPECT_EQ(t.hour, c.hour) << c.week << " " << c.seconds;
        EXPECT_EQ(t.minute, c.minute) << c.week << " " << c.seconds;
        EXPECT_NEAR(t.second, c.second, 1e-6) << c.week << " " << c.seconds;
        EXPECT_EQ(t.dayOfYear, c.dayOfYear) << c.week << " " << c.seconds;
        EXPECT_EQ(t.week, c.week); // week and seconds stay as given
    }
}

TEST(SignalValues, ReadAndSetBySignalCode)
{
    std::vector<ObsValue> list = {{0, 0, 2.1e7}, {0, 1, 1.1e8}, {0, 2, -1200.5},
                                  {0, 3, 44},    {0, 6, 1},     {11, 0, 2.2e7}};
    double cn0, lli, p, l, d;
    EXPECT_TRUE(GetSignalValues(list, 0, cn0, lli, p, l, d));
    EXPECT_EQ(cn0, 44);
    EXPECT_EQ(lli, 1);
    EXPECT_EQ(p, 2.1e7);
    EXPECT_EQ(l, 1.1e8);
    EXPECT_EQ(d, -1200.5);
    EXPECT_TRUE(GetSignalValues(list, 11, cn0, lli, p, l, d));
    EXPECT_EQ(p, 2.2e7);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(GetSignalValues(list, 40, cn0, lli, p, l, d));
    EXPECT_EQ(p, 0.0);

    SetSignalValue(list, 11, 52, -3.0);
    SetSignalValue(list, 11, 52, -4.0);
    SetSignalValue(list, 0, 3, 40);
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(list.back().code, 11);
    EXPECT_EQ(list.back().kind, 52);
    EXPECT_EQ(list.back().value, -4.0);
    EXPECT_EQ(list[3].value, 40);
}

// A satellite seen at tag time s by a receiver whose clock is `clock` metres off: the signals left their
// satellites at the true time s - clock / c, and the Doppler is the range rate in cycles.
struct SimSat {
    int32_t sat;
    int8_t freqNo;
    double rho;     // range at s
    double rate;    // m/s
    bool doppler1;  // Doppler on the first-band signal
    bool doppler2;  // on the second-band signal
    double lambda1; // carrier wavelengths of codes 0 and 11
    double lambda2;
};

void AddSat(GnssEpoch40& store, const SimSat& s, double clock)
{
    SatEntry& e = store.sats[s.sat];
    e.sat = s.sat;
    e.freqNo = s.freqNo;
    e.flags = 1;
    const double range = s.rho - s.rate * clock / kC + clock;
    const double lambdas[2] = {s.lambda1, s.lambda2};
    const bool doppler[2] = {s.doppler1, s.doppler2};
    const int16_t codes[2] = {0, 11};
    for (int b = 0; b < 2; ++b) {
        e.values.push_back({codes[b], 0, range});
        e.values.push_back({codes[b], 1, range / lambdas[b]});
        if (doppler[b])
            e.values.push_back({codes[b], 2, -s.rate / lambdas[b]});
    }
}

FixOptions AlignOptions()
{
    FixOptions o{};
    o.timeAlignment = 1;
    o.epochsPerSecond = 1;
    return o;
}

constexpr double kNoPosition[3] = {0, 0, 0};

TEST(ClockJump, OneMillisecondRemovedFromCodeAndPhase)
{
    const double kR02L1 = kC / (1602e6 + 562500.0), kR02L2 = kC / (1246e6 + 437500.0);
    const SimSat sats[] = {
        {3, gnss::kFreqNotGiven, 2.2e7, 480.0, true, true, kL1, kL2},
        {7, gnss::kFreqNotGiven, 2.4e7, -655.0, true, false, kL1, kL2}, // L2 takes the L1 Doppler's value
        {39, 1, 1.95e7, 210.0, true, true, kR02L1, kR02L2},
    };
    GnssEpoch40 store;
    store.time.week = 1316;
    store.time.secondsOfWeek = 518400;
    store.clockValue2 = kOneMs;
    for (const SimSat& s : sats)
        AddSat(store, s, kOneMs);
    const GnssEpoch40 original = store;

    CGnssSingleLS solver;
    solver.AlignEpochTime(kNoPosition, nullptr, store, EphemerisStore{}, AlignOptions());

    for (const SimSat& s : sats) {
        const double lambdas[2] = {s.lambda1, s.lambda2};
        const int16_t codes[2] = {0, 11};
        for (int b = 0; b < 2; ++b) {
            // What is left is the range at the tag time, without the clock.
            EXPECT_NEAR(Value(store, s.sat, codes[b], 0) + Value(store, s.sat, codes[b], 52), s.rho, 1e-6)
                << s.sat;
            EXPECT_NEAR((Value(store, s.sat, codes[b], 1) + Value(store, s.sat, codes[b], 53)) * lambdas[b],
                        s.rho, 1e-6)
                << s.sat;
        }
        // The tag time is nominal and the Doppler removed the clock: no alignment.
        EXPECT_FALSE(HasKind(store, s.sat, 54));
        EXPECT_FALSE(HasKind(store, s.sat, 55));
    }
    EXPECT_EQ(store.time.secondsOfWeek, 518400.0);
    EXPECT_EQ(store.time.year, 0);
    // The signal-key map was empty and is rebuilt from the observations.
    EXPECT_EQ(store.signalKeys.size(), 4u);
    EXPECT_EQ(store.signalKeys.at(1000), (std::set<int32_t>{0, 1, 2}));
    EXPECT_EQ(store.signalKeys.at(2011), (std::set<int32_t>{0, 1, 2}));

    // A non-empty map is used as it is: signals it lacks get no correction.
    GnssEpoch40 keyed = original;
    keyed.signalKeys[1000] = {0, 1, 2};
    solver.AlignEpochTime(kNoPosition, nullptr, keyed, EphemerisStore{}, AlignOptions());
    EXPECT_EQ(keyed.signalKeys.size(), 1u);
    EXPECT_FALSE(std::isnan(Value(keyed, 3, 0, 52)));
    EXPECT_TRUE(std::isnan(Value(keyed, 3, 11, 52)));
    EXPECT_FALSE(HasKind(keyed, 39, 52));
}

TEST(ClockJump, SystemClocksJumpAlone)
{
    struct Case {
        const char* what;
        double gloClock;
        bool gloDoppler;
        bool gloCorrected;
    } const kCases[] = {
        {"GLONASS clock 400 m", 400.0, true, true},
        {"GLONASS clock 250 m: with the GPS clock below 300 m", 250.0, true, false},
        {"no Doppler on the first GLONASS satellite ends the pass", 400.0, false, false},
    };
    for (const Case& c : kCases) {
        GnssEpoch40 store;
        store.time.week = 1316;
        store.time.secondsOfWeek = 518400;
        store.clockValue2 = 20.0;
        store.extra[0] = 20.0;
        store.extra[1] = c.gloClock;
        store.extra[2] = 30.0; // BDS clock
        AddSat(store, {3, gnss::kFreqNotGiven, 2.2e7, 480.0, true, true, kL1, kL2}, 20.0);
        AddSat(store, {39, 1, 1.95e7, 210.0, c.gloDoppler, c.gloDoppler, kC / 1602.5625e6, kC / 1246.4375e6},
               20.0 + c.gloClock);
        // Without its frequency number nor an ephemeris to give it, R05 cannot be corrected.
        AddSat(store, {42, gnss::kFreqNotGiven, 2.0e7, 100.0, true, true, 0.187, 0.24}, 20.0 + c.gloClock);

        CGnssSingleLS solver;
        solver.AlignEpochTime(kNoPosition, nullptr, store, EphemerisStore{}, AlignOptions());
        EXPECT_FALSE(HasKind(store, 3, 52)) << c.what;
        EXPECT_FALSE(HasKind(store, 42, 52)) << c.what;
        EXPECT_EQ(store.sats.at(42).freqNo, gnss::kFreqNotGiven) << c.what;
        EXPECT_EQ(HasKind(store, 39, 52), c.gloCorrected) << c.what;
        if (c.gloCorrected) {
            const double e = 20.0 + c.gloClock;
            const double d = Value(store, 39, 0, 2);
            EXPECT_NEAR(Value(store, 39, 0, 52), -(e + d * (kC / 1602.5625e6) * e / kC), 1e-9);
            EXPECT_NEAR(Value(store, 39, 11, 53), Value(store, 39, 11, 52) / (kC / 1246.4375e6), 1e-9);
        }
    }
}

// A real epoch of station 0759 at 2005-04-02 00:00:00 GPS time, with its broadcast orbits.
class Alignment : public testing::Test {
protected:
    static constexpr const char* kNav = "engine/07590920.05n";
    static constexpr double kStation[3] = {-3976219.5082, 3382372.5671, 3652512.9849};

    void SetUp() override
    {
        if (!HaveData(kNav))
            KVL_SKIP_MISSING_SETUP() << "real navigation file " << DataPath(kNav)
                                     << " missing (set KVL_DATA_DIR)";
        ephemerides = ReadRinex2GpsNav(DataPath(kNav));
    }

    // G03, G07, G08 and G11 as observed; G12 has no ephemeris that day.
    GnssEpoch40 Epoch(double seconds, double clock, bool doppler)
    {
        struct Obs {
            int32_t sat;
            double l1, c1, l2, p2;
        } const kObs[] = {
            {3, 55923622.160, 24767686.375, 43647388.242, 24767684.822},
            {7, -691177.898, 24361933.475, -537007.140, 24361930.599},
            {8, 17984490.035, 23407378.219, 14018464.809, 23407374.320},
            {11, 7712103.227, 20311445.258, 6019854.642, 20311439.442},
            {12, 1.1e8, 2.1e7, 0.86e8, 2.1e7},
        };
        GnssEpoch40 store;
        store.time.week = 1316;
        store.time.secondsOfWeek = seconds;
        store.clockValue2 = clock;
        for (const Obs& o : kObs) {
            SatEntry& e = store.sats[o.sat];
            e.sat = o.sat;
            e.flags = 1;
            e.values = {{0, 0, o.c1}, {0, 1, o.l1}, {11, 0, o.p2}, {11, 1, o.l2}};
        }
        // The geometry the solution left in the store.
        solver.ComputeSatellites(nullptr, kStation[0], kStation[1], kStation[2], store, ephemerides, 0, 1,
                                 false, false);
        for (auto& [sat, e] : store.sats)
            if (doppler && e.flags != SatNoOrbit)
                e.values.push_back({0, 2, -RangeRate(store.geometry.at(sat)) / kL1});
        return store;
    }

    static double RangeRate(const SatGeom& g)
    {
        const double d[3] = {g.pos[0] - kStation[0], g.pos[1] - kStation[1], g.pos[2] - kStation[2]};
        return (d[0] * g.vel[0] + d[1] * g.vel[1] + d[2] * g.vel[2]) /
               std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }

    EphemerisStore ephemerides;
    CGnssSingleLS solver;
};

TEST_F(Alignment, ClockJumpWithoutDopplerMovesTheGeometryToTheNominalTime)
{
    GnssEpoch40 store = Epoch(518400, kOneMs, false);
    solver.AlignEpochTime(kStation, nullptr, store, ephemerides, AlignOptions());

    EXPECT_EQ(store.time.secondsOfWeek, 518400.0);
    EXPECT_EQ(store.time.year, 2005);
    EXPECT_EQ(store.time.month, 4);
    EXPECT_EQ(store.time.day, 2);
    EXPECT_EQ(store.time.dayOfYear, 92);
    for (int32_t sat : {3, 7, 8, 11}) {
        EXPECT_FALSE(HasKind(store, sat, 52)) << sat;
        EXPECT_FALSE(HasKind(store, sat, 53)) << sat;
        // The signals left 1 ms earlier than the tag says: the clock and 1 ms of range rate come out.
        const double expected = -(kOneMs - RangeRate(store.geometry.at(sat)) * 1e-3);
        EXPECT_NEAR(Value(store, sat, 0, 54), expected, 1e-3) << sat;
        EXPECT_NEAR(Value(store, sat, 11, 54), expected, 1e-3) << sat;
        EXPECT_DOUBLE_EQ(Value(store, sat, 0, 55), Value(store, sat, 0, 54) / kL1) << sat;
        EXPECT_DOUBLE_EQ(Value(store, sat, 11, 55), Value(store, sat, 11, 54) / kL2) << sat;
    }
    EXPECT_EQ(store.sats.at(12).flags, SatNoOrbit);
    EXPECT_FALSE(HasKind(store, 12, 54));
    EXPECT_FALSE(HasKind(store, 12, 55));

    // Without an epoch rate the clock still comes out, and the tag stays as it was.
    FixOptions noRate = AlignOptions();
    noRate.epochsPerSecond = 0;
    GnssEpoch40 tagged = Epoch(518400.0000002, kOneMs, false);
    solver.AlignEpochTime(kStation, nullptr, tagged, ephemerides, noRate);
    EXPECT_EQ(tagged.time.secondsOfWeek, 518400.0000002);
    EXPECT_NEAR(Value(tagged, 3, 0, 54), -(kOneMs - RangeRate(tagged.geometry.at(3)) * 1e-3), 1e-3);
}

TEST_F(Alignment, TagTimeMovedToTheEpochRate)
{
    struct Case {
        double seconds;
        int32_t epochsPerSecond;
        bool aligned;
    } const kCases[] = {
        {518400.0000002, 1, true},
        {518400.00000005, 1, false},
        {518399.9999998, 1, true},
        {518400.0000002, 5, true},
        // Without an epoch rate there is no nominal time to move to (and nothing to divide by).
        {518400.0000002, 0, false},
    };
    for (const Case& c : kCases) {
        GnssEpoch40 store = Epoch(c.seconds, 20.0, false);
        FixOptions options = AlignOptions();
        options.epochsPerSecond = c.epochsPerSecond;
        solver.AlignEpochTime(kStation, nullptr, store, ephemerides, options);
        EXPECT_EQ(store.time.secondsOfWeek, c.aligned ? 518400.0 : c.seconds) << c.seconds;
        for (int32_t sat : {3, 7, 8, 11}) {
            EXPECT_EQ(HasKind(store, sat, 54), c.aligned) << c.seconds << " " << sat;
            if (!c.aligned)
                continue;
            // The range at the nominal time less the range at the reception time (20 m of clock before the
            // tag).
            const double expected = RangeRate(store.geometry.at(sat)) * (518400.0 - (c.seconds - 20.0 / kC));
            EXPECT_NEAR(Value(store, sat, 0, 54), expected, 2e-5) << c.seconds << " " << sat;
        }
    }
}

TEST_F(Alignment, NoCorrectionFromAnOrbitMissingAtTheReceptionTime)
{
    // One record of G03, and a tag 7240 s less 0.5 ms before it, just inside its age limit: the reception
    // time 1 ms earlier is outside.
    EphemerisStore one;
    for (const GnssEph& e : ephemerides.records)
        if (e.sat == 3 && e.toc.week == 1316 && one.records.empty())
            one.records.push_back(e);
    ASSERT_EQ(one.records.size(), 1u);
    ephemerides = one;
    const double tag = one.records[0].toc.secondsOfWeek - 7240 + 0.0005;
    GnssEpoch40 store = Epoch(tag, kOneMs, false);
    ASSERT_EQ(store.sats.at(3).flags, 1);
    FixOptions noRate = AlignOptions();
    noRate.epochsPerSecond = 0;
    solver.AlignEpochTime(kStation, nullptr, store, ephemerides, noRate);
    EXPECT_EQ(store.sats.at(3).flags, 1);
    EXPECT_FALSE(HasKind(store, 3, 54));
    EXPECT_FALSE(HasKind(store, 3, 55));
}

TEST_F(Alignment, JumpRemovedThroughDopplerIsNotRemovedAgainByTheAlignment)
{
    GnssEpoch40 store = Epoch(518400.0000002, kOneMs, true);
    solver.AlignEpochTime(kStation, nullptr, store, ephemerides, AlignOptions());
    for (int32_t sat : {3, 7, 8, 11}) {
        ASSERT_TRUE(HasKind(store, sat, 52)) << sat;
        ASSERT_TRUE(HasKind(store, sat, 54)) << sat;
        // Kinds 52 and 54 add up to the clock and the range change over 1 ms plus the 0.2 us offset.
        const double rate = RangeRate(store.geometry.at(sat));
        EXPECT_NEAR(Value(store, sat, 0, 52) + Value(store, sat, 0, 54), -kOneMs + rate * (1e-3 - 2e-7), 1e-3)
            << sat;
    }
}

} // namespace
