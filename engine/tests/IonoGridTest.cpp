// Ionosphere grid: the IONEX values at grid nodes, bilinear values between them, time interpolation,
// loading and the pierce point.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "EngineData.h"
#include "engine/IonoGridStore.h"
#include "testsupport/Setup.h"

using namespace enginetest;

namespace {

constexpr const char* kIonex = "engine/igrg3380.10i";
constexpr double kDeg = M_PI / 180.0;

// TEC in TECU of one node of the map at the given hour, read straight from the file's text.
double IonexNode(const std::string& path, int hour, double lat, double lon)
{
    std::ifstream in(path);
    std::string line;
    bool inMap = false;
    while (std::getline(in, line)) {
        if (line.find("EPOCH OF CURRENT MAP") != std::string::npos) {
            int y = 0, m = 0, d = 0, h = 0;
            std::istringstream(line) >> y >> m >> d >> h;
            inMap = (d - 4) * 24 + h == hour; // the file starts on the 4th at 0 h
        }
        if (line.find("START OF RMS MAP") != std::string::npos)
            return NAN;
        if (inMap && line.find("LAT/LON1/LON2/DLON/H") != std::string::npos &&
            std::fabs(std::stod(line.substr(2, 6)) - lat) < 1e-9) {
            const int index = static_cast<int>(std::lround((lon + 180.0) / 5.0));
            std::string values;
            for (int n = 0; n < 6 && std::getline(in, line); ++n)
                values += line.substr(0, 80) + std::string(80 - std::min<std::size_t>(80, line.size()), ' ');
            return std::stod(values.substr(index * 5, 5)) * 0.1; // exponent -1
        }
    }
    return NAN;
}

class IonoGrid : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveData(kIonex))
            KVL_SKIP_MISSING_SETUP() << "real recording " << DataPath(kIonex)
                                     << " missing (set KVL_DATA_DIR)";
        record = ReadIonex(DataPath(kIonex));
        store.Load(record);
        week = record.startWeek;
        start = record.startMs / 1000.0;
    }
    IonoGridRecord record;
    IonoGridStore store;
    int32_t week = 0;
    double start = 0;
};

TEST_F(IonoGrid, NodesAndBilinearValuesOfTheMaps)
{
    ASSERT_EQ(record.maps.size(), 13u);
    ASSERT_EQ(store.grids.size(), 13u);
    struct Case {
        int hour;
        double lat, lon;
    } const kCases[] = {
        {0, 40.0, 0.0}, {2, 35.0, 135.0}, {12, -32.5, -70.0}, {24, 87.5, -180.0}, {6, 0.0, 175.0}};
    for (const Case& c : kCases) {
        const double expected = IonexNode(DataPath(kIonex), c.hour, c.lat, c.lon);
        EXPECT_NEAR(store.TecAt(week, start + c.hour * 3600.0, c.lat * kDeg, c.lon * kDeg), expected, 1e-9)
            << c.hour << " h " << c.lat << " " << c.lon;
    }
    // Halfway between four nodes the value is their mean; a quarter of the way along a row, the weighted
    // mean of two nodes.
    const double a = IonexNode(DataPath(kIonex), 2, 35.0, 135.0),
                 b = IonexNode(DataPath(kIonex), 2, 35.0, 140.0);
    const double c = IonexNode(DataPath(kIonex), 2, 32.5, 135.0),
                 d = IonexNode(DataPath(kIonex), 2, 32.5, 140.0);
    const double t = start + 7200.0;
    EXPECT_NEAR(store.TecAt(week, t, 33.75 * kDeg, 137.5 * kDeg), (a + b + c + d) / 4, 1e-9);
    EXPECT_NEAR(store.TecAt(week, t, 35.0 * kDeg, 136.25 * kDeg), 0.75 * a + 0.25 * b, 1e-9);
    // The last row and column lie outside the interpolation.
    EXPECT_EQ(store.TecAt(week, t, -87.5 * kDeg, 0.0), 0.0);
    EXPECT_EQ(store.TecAt(week, t, 0.0, 180.0 * kDeg), 0.0);
}

TEST_F(IonoGrid, BetweenMapsInTime)
{
    const double lat = 35.0 * kDeg, lon = 135.0 * kDeg;
    const double v0 = store.TecAt(week, start, lat, lon), v2 = store.TecAt(week, start + 7200.0, lat, lon);
    ASSERT_NE(v0, v2);
    EXPECT_NEAR(store.TecAt(week, start + 3600.0, lat, lon), (v0 + v2) / 2, 1e-9);
    EXPECT_EQ(store.TecAt(week, start + 899.0, lat, lon), v0) << "within 900 s the nearest map alone";
    EXPECT_NEAR(store.TecAt(week, start + 901.0, lat, lon), v0 + (v2 - v0) * 901.0 / 7200.0, 1e-9);
}

TEST_F(IonoGrid, SlantDelayThroughThePiercePoint)
{
    // At the zenith the pierce point is the receiver's own position and the obliquity 1.
    const double tec = store.TecAt(week, start, 35.0 * kDeg, 135.0 * kDeg);
    EXPECT_NEAR(store.SlantDelay(week, start, 35.0 * kDeg, 135.0 * kDeg, M_PI / 2, 0.0),
                tec * 40.3e16 / (1575.42e6 * 1575.42e6), 1e-9);
    const IonoGridStore::Pierce p = store.PiercePoint(35.0 * kDeg, 135.0 * kDeg, 30.0 * kDeg, M_PI / 2);
    EXPECT_GT(p.lon, 135.0 * kDeg);
    EXPECT_GT(p.obliquity, 1.5);
    // Looking north over the pole from 75 degrees puts the pierce point on the other side.
    const IonoGridStore::Pierce over = store.PiercePoint(75.0 * kDeg, 0.0, 5.0 * kDeg, 0.0);
    EXPECT_NEAR(over.lon, M_PI, 1e-9);
}

TEST(IonoGridLoad, SameRecordOnceAnotherReplaces)
{
    IonoGridRecord r;
    r.rows = 2;
    r.cols = 2;
    IonoGridStore store;
    store.Load(r); // identity all zero: counts as loaded already
    r.maps[{1, 0}].Allocate(2, 2);
    EXPECT_TRUE(store.grids.empty());
    r.startWeek = 1;
    store.Load(r);
    EXPECT_EQ(store.grids.size(), 1u);
    r.maps[{1, 1000}].Allocate(3, 1); // a map of another size is copied where both have cells
    store.Load(r);
    EXPECT_EQ(store.grids.size(), 1u) << "same identity: nothing copied again";
    r.endMs = 5;
    store.Load(r);
    ASSERT_EQ(store.grids.size(), 2u);
    EXPECT_EQ(store.grids.at({1, 1000}).values.size(), 2u);
}

} // namespace
