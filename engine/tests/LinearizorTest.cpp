// Observation equations on hand-made epochs: which satellites and codes enter, the ionosphere and group
// delay of each kind of observation, and the blocks per system.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/GnssSingleLS.h"

namespace {

constexpr double kC = 299792458.0;
constexpr double kRange = 2.2e7;

struct Sat {
    int32_t number;
    std::vector<ObsValue> values;
    int32_t status = 0;
    std::map<int32_t, double> models = {{6, 2.0}, {3, -4.0}};
    double tgd1 = 5e-9, tgd2 = 7e-9;
};

// Satellites on a circle around the receiver at the origin, every one kRange away.
GnssEpoch40 MakeEpoch(const std::vector<Sat>& sats)
{
    GnssEpoch40 e;
    for (size_t i = 0; i < sats.size(); ++i) {
        const Sat& s = sats[i];
        SatEntry entry;
        entry.sat = s.number;
        entry.freqNo = 1;
        entry.flags = s.status;
        entry.values = s.values;
        e.sats[s.number] = entry;
        SatGeom g;
        const double a = 0.7 * static_cast<double>(i);
        g.pos[0] = kRange * std::cos(a) * 0.6;
        g.pos[1] = kRange * std::sin(a) * 0.6;
        g.pos[2] = kRange * 0.8;
        g.clockOffset = 1e-6;
        g.relativistic = 0.5;
        g.groupDelay[0] = s.tgd1;
        g.groupDelay[1] = s.tgd2;
        g.models = s.models;
        e.geometry[s.number] = g;
    }
    return e;
}

struct Built {
    int result;
    Matrix design[CLinearizor::SystemCount], misclosure[CLinearizor::SystemCount],
        doppler[CLinearizor::SystemCount];
    Matrix satList;
};

Built Linearize(GnssEpoch40& e, int32_t selection, int32_t mask = 0x1F)
{
    Built b;
    CLinearizor::SystemBlock blocks[CLinearizor::SystemCount];
    for (int s = 0; s < CLinearizor::SystemCount; ++s)
        blocks[s] = {&b.design[s], &b.misclosure[s], &b.doppler[s], 1};
    Matrix position(3, 1);
    CLinearizor lin;
    b.result = lin.Linearize(position, e, b.satList, blocks, mask, selection);
    return b;
}

// Misclosure of a satellite given the code value, its ionosphere factor and group delay (s).
double Expected(double value, double ionoFactor, double groupDelay, double iono = -4.0)
{
    return value - kRange - (groupDelay * kC - (1e-6 * kC + 0.5) + 2.0 - ionoFactor * iono);
}

ObsValue Code(int16_t code, double value)
{
    return {code, 0, value};
}

} // namespace

TEST(Linearizor, ObservationAndCorrectionsOfEachBand)
{
    const double p1 = kRange + 10, p2 = kRange + 14, p5 = kRange + 17;
    constexpr double kGalE5b = (1575.42 / 1207.14) * (1575.42 / 1207.14);
    const double gpsIf1 = 2.54572778016316, gpsIf2 = 1.5457277801631601;
    const double galIf1 = 1575.42 * 1575.42 / (1575.42 * 1575.42 - 1207.14 * 1207.14);
    const double bdsIf1 = 2.4871683136169254, bdsIf2 = 1.4871683136169254;
    struct Case {
        const char* what;
        int32_t selection;
        Sat sat; // a second satellite of the same system is added with a first-band code
        double expected;
    } cases[] = {
        {"GPS first band", 0, {5, {Code(0, p1), Code(11, p2)}}, Expected(p1, 1, 5e-9)},
        {"GPS second code of the first band ignored",
         0,
         {5, {Code(0, p1), Code(2, p1 + 100)}},
         Expected(p1, 1, 5e-9)},
        {"GPS second band alone", 0, {5, {Code(11, p2)}}, Expected(p2, 1.674731182795699, 7e-9)},
        {"GPS fifth band alone", 0, {5, {Code(40, p5)}}, Expected(p5, 1.8235258247454116, 0)},
        // The GPS clock refers to the L1/L2 combination: its group delays cancel there.
        {"GPS ionosphere-free",
         4,
         {5, {Code(0, p1), Code(11, p2)}},
         Expected(gpsIf1 * p1 - gpsIf2 * p2, 0, 0)},
        // A BDS clock refers to B3: the combination keeps the delays of B1 and B2.
        {"BDS ionosphere-free",
         4,
         {270, {Code(0, p1), Code(10, p2)}},
         Expected(bdsIf1 * p1 - bdsIf2 * p2, 0, bdsIf1 * 5e-9 - bdsIf2 * 7e-9)},
        // Galileo codes 10-19 are E5b (1207.14 MHz).
        {"Galileo E5b alone", 0, {1030, {Code(10, p2)}}, Expected(p2, kGalE5b, 0)},
        {"Galileo E5a alone", 0, {1030, {Code(40, p5)}}, Expected(p5, 1.7932703213610588, 7e-9)},
        {"Galileo ionosphere-free",
         4,
         {1030, {Code(0, p1), Code(12, p2)}},
         Expected(galIf1 * p1 - (galIf1 - 1) * p2, 0, 0)},
        {"selection 2 keeps the first-band model",
         2,
         {5, {Code(0, p1), Code(11, p2)}},
         Expected(p1, 1, 5e-9)},
        // The broadcast model, when the host gave its parameters, before the fixed shell.
        {"broadcast ionosphere",
         0,
         {5, {Code(0, p1)}, 0, {{6, 2.0}, {2, -3.0}, {3, -4.0}}},
         Expected(p1, 1, 5e-9, -3.0)},
        {"grid ionosphere first",
         0,
         {5, {Code(0, p1)}, 0, {{6, 2.0}, {1, -2.5}, {2, -3.0}, {3, -4.0}}},
         Expected(p1, 1, 5e-9, -2.5)},
        {"no broadcast value (BDS zero)",
         0,
         {270, {Code(0, p1)}, 0, {{6, 2.0}, {2, 0.0}, {3, -4.0}}},
         Expected(p1, 1, 5e-9, -4.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sat other{c.sat.number + 1, {Code(0, kRange), Code(10, kRange), Code(12, kRange), Code(11, kRange)}};
        GnssEpoch40 e = MakeEpoch({c.sat, other});
        Built b = Linearize(e, c.selection);
        ASSERT_EQ(b.result, 1);
        ASSERT_EQ(b.satList.GetRows(), 2u);
        const int s = c.sat.number < 33    ? CLinearizor::Gps
                      : c.sat.number < 321 ? CLinearizor::Bds
                                           : CLinearizor::Galileo;
        ASSERT_EQ(b.misclosure[s].GetRows(), 2u);
        EXPECT_NEAR(b.misclosure[s].GetAt(0, 0), c.expected, 1e-6);
        // Unit row towards the receiver and the system's clock column.
        const double norm =
            std::hypot(b.design[s].GetAt(0, 0), b.design[s].GetAt(0, 1), b.design[s].GetAt(0, 2));
        EXPECT_NEAR(norm, 1.0, 1e-12);
        EXPECT_EQ(b.design[s].GetAt(0, 3 + s), 1.0);
    }
}

TEST(Linearizor, SatellitesAndBlocks)
{
    const double p = kRange + 1;
    GnssEpoch40 e = MakeEpoch({
        {3, {Code(0, p)}},
        {4, {Code(0, p)}, SatBelowMask},
        {6, {Code(0, p)}, SatRejected},
        {7, {Code(0, p)}},
        {40, {Code(0, p)}},    // a lone GLONASS satellite: no block
        {1282, {Code(0, p)}},  // a lone QZSS satellite has one
        {1800, {Code(0, p)}},  // SBAS never
        {1030, {Code(11, p)}}, // no first-band code: selection 4 drops it
        {1031, {Code(0, p), Code(11, p)}},
    });
    e.geometry[3].models.erase(6);
    Built b = Linearize(e, 0);
    ASSERT_EQ(b.result, 1);
    EXPECT_EQ(b.design[CLinearizor::Gps].GetRows(), 2u);
    EXPECT_EQ(b.design[CLinearizor::Glonass].GetRows(), 0u);
    EXPECT_EQ(b.design[CLinearizor::Qzss].GetRows(), 1u);
    EXPECT_EQ(b.design[CLinearizor::Galileo].GetRows(), 2u);
    ASSERT_EQ(b.satList.GetRows(), 5u);
    const double expectedList[] = {3, 7, 1030, 1031, 1282};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.satList.GetAt(i, 0), expectedList[i]);
    // A missing troposphere value counts 0 and is left in the model values.
    ASSERT_TRUE(e.geometry[3].models.count(6));
    EXPECT_EQ(e.geometry[3].models[6], 0.0);

    // Selection 4 needs both bands: one Galileo satellite is left, too few for a block, and none else.
    Built dual = Linearize(e, 4);
    EXPECT_EQ(dual.result, 0);
    EXPECT_EQ(dual.design[CLinearizor::Galileo].GetRows(), 0u);

    // Masked out systems, and nothing at all.
    Built gpsOff = Linearize(e, 0, 0x1E);
    EXPECT_EQ(gpsOff.design[CLinearizor::Gps].GetRows(), 0u);
    GnssEpoch40 empty = MakeEpoch({{4, {Code(0, p)}, SatBelowMask}});
    EXPECT_EQ(Linearize(empty, 0).result, 0);
}
