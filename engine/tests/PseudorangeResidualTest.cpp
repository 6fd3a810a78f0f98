// Broadcast orbits of GLONASS, Galileo, BDS and GPS records decoded from real recordings, checked through
// the pseudoranges observed at the same time: what is left after geometry, satellite clock, group delay,
// troposphere and broadcast ionosphere is a receiver clock per system and a few metres of noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "EngineData.h"
#include "engine/GnssEphemeris.h"
#include "engine/GnssObsError.h"
#include "framework/Geodetic.h"
#include "testsupport/TestNames.h"
#include "testsupport/Setup.h"

using namespace enginetest;

namespace {

// Speed of light in m/s: it turns satellite clock seconds into metres in the model, and the median
// residual in metres back into a receiver clock in seconds.
constexpr double kC = 299792458.0;

// One recording stem, the system letter matched against the first character of each satellite id,
// the observation code, and the carrier frequency used to scale the ionosphere; 'R' rows carry 0
// because each GLONASS satellite gets its own frequency from its channel.
struct Case {
    const char* stem;
    char system;
    const char* code;
    double frequency;
} const kCases[] = {
    {"rtcm3/20221213-010900", 'G', "C1C", 1575.42e6},
    {"rtcm3/20221213-010900", 'R', "C1C", 0},
    {"rtcm3/20221213-010900", 'E', "C1C", 1575.42e6},
    {"rtcm3/20221213-010900", 'C', "C2I", 1561.098e6},
    {"rtcm3/20190120_1956_rover", 'R', "C1C", 0},
    {"rtcm3/20190120_1956_rover", 'E', "C1X", 1575.42e6},
    {"rtcm3/20190120_1956_rover", 'G', "C1C", 1575.42e6},
    {"rtcm3/20190529hiroshima", 'G', "C1C", 1575.42e6},
};

// Reads X, Y and Z from the fixed 14-character columns of the header line holding that label;
// returns an empty vector when the label is never found or the file cannot be opened, which the
// size check of the test turns into a failure.
std::vector<double> ApproxPosition(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.find("APPROX POSITION XYZ") != std::string::npos)
            return {std::stod(line.substr(0, 14)), std::stod(line.substr(14, 14)),
                    std::stod(line.substr(28, 14))};
    return {};
}

// Taken by value, so sorting leaves the caller's vector alone; for an even count it returns the
// upper middle value (4 values give index 2), and an empty vector must never reach it, which the
// size checks of its callers ensure.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class PseudorangeResidual : public testing::TestWithParam<Case> {};

TEST_P(PseudorangeResidual, FewMetresAfterTheModels)
{
    const Case& c = GetParam();
    const std::string obsFile = std::string(c.stem) + ".ref.obs", navFile = std::string(c.stem) + ".ref.nav";
    if (!HaveData(obsFile) || !HaveData(navFile))
        KVL_SKIP_MISSING_SETUP() << "real recording " << DataPath(obsFile) << " missing (set KVL_DATA_DIR)";
    const testsupport::RinexNavFile nav = testsupport::ReadRinexNav(DataPath(navFile));
    const EphemerisStore store = ToEphemerisStore(nav);
    const testsupport::RinexObsFile obs = testsupport::ReadRinexObs(DataPath(obsFile));
    const std::vector<double> rcv = ApproxPosition(DataPath(obsFile));
    ASSERT_EQ(rcv.size(), 3u);
    // Latitude and longitude come back in radians, as the sin and cos calls of the local-frame
    // rotation below need.
    const geodetic::Blh blh = XYZtoBLHCalc(rcv[0], rcv[1], rcv[2], geodetic::kWgs84A, geodetic::kWgs84E);
    // Klobuchar coefficients: the four GPSA values, then the four GPSB values; without both they
    // stay zero and the model is not called, so the ionosphere term is 0.
    double klob[8] = {};
    const bool haveKlobuchar = nav.ionosphere.count("GPSA") && nav.ionosphere.count("GPSB");
    if (haveKlobuchar)
        for (int i = 0; i < 4; ++i)
            klob[i] = nav.ionosphere.at("GPSA")[i], klob[4 + i] = nav.ionosphere.at("GPSB")[i];

    CGnssEphemeris ephem;
    CGnssObsError models;
    std::vector<double> spread;
    int epochs = 0;
    // Every fifth epoch, at most ten of them: k = 0, 5, ..., 45.
    for (std::size_t k = 0; k < obs.epochs.size() && epochs < 10; k += 5, ++epochs) {
        const testsupport::RinexObsEpoch& epoch = obs.epochs[k];
        double receiverClock = 0; // s, from the first pass
        std::vector<double> residuals;
        // The first pass evaluates orbits at receiver time with no clock, so its residuals carry
        // the whole receiver clock; the second pass moves the time by that clock. Example: a
        // median residual of 299792.458 m gives 1 ms, and the satellites are evaluated 1 ms
        // earlier.
        for (int pass = 0; pass < 2; ++pass) {
            residuals.clear();
            const double t = epoch.secondsOfWeek - receiverClock;
            for (const auto& [id, values] : epoch.sats) {
                // Skips other systems and satellites with no value for this code.
                if (id[0] != c.system || !values.count(c.code) || !values.at(c.code).value)
                    continue;
                const int32_t sat = SatNumber(id);
                double pos[3], vel[3], clock = 0, rel = 0, tgd1 = 0, tgd2 = 0;
                double f = c.frequency;
                if (c.system == 'R') {
                    int32_t channel = 0;
                    if (!ephem.GlonassSatellite(store, epoch.week, sat, t, rcv[0], rcv[1], rcv[2], 0, 1,
                                                false, pos, vel, clock, channel))
                        continue;
                    // GLONASS L1 carrier from the channel number: 1602 MHz plus 0.5625 MHz per
                    // channel, so channel -7 gives 1598.0625 MHz.
                    f = 1602e6 + channel * 562500.0;
                    // The relativistic term in metres, -2 r·v / c, is computed here for GLONASS;
                    // for the other systems it comes back from the orbit call.
                    rel = -2.0 * (pos[0] * vel[0] + pos[1] * vel[1] + pos[2] * vel[2]) / kC;
                } else if (!ephem.KeplerSatellite(store, epoch.week, sat, t, rcv[0], rcv[1], rcv[2], 0, 1,
                                                  false, pos, vel, clock, rel, tgd1, tgd2)) {
                    continue;
                }
                // Line of sight rotated into local up, north and east at the receiver's latitude
                // and longitude to get elevation and azimuth.
                const double d[3] = {pos[0] - rcv[0], pos[1] - rcv[1], pos[2] - rcv[2]};
                const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                const double up = (d[0] * std::cos(blh.lat) * std::cos(blh.lon) +
                                   d[1] * std::cos(blh.lat) * std::sin(blh.lon) + d[2] * std::sin(blh.lat));
                const double north = -d[0] * std::sin(blh.lat) * std::cos(blh.lon) -
                                     d[1] * std::sin(blh.lat) * std::sin(blh.lon) + d[2] * std::cos(blh.lat);
                const double east = -d[0] * std::sin(blh.lon) + d[1] * std::cos(blh.lon);
                const double el = std::asin(up / rho), az = std::atan2(east, north);
                // Elevation mask of 15 degrees.
                if (el < 15.0 * M_PI / 180.0)
                    continue;
                double tropo = 0, wet = 0, iono = 0;
                models.SaastamoinenNiell(rcv[0], rcv[1], rcv[2], 180, el, tropo, wet);
                if (haveKlobuchar)
                    models.Klobuchar(klob, klob + 4, t, rcv[0], rcv[1], rcv[2], az, el, iono);
                // The broadcast model gives the delay on the 1575.42 MHz carrier; delay scales
                // with the inverse square of the frequency, so GPS and Galileo keep a factor of 1
                // and BDS at 1561.098 MHz gets about 1.018.
                iono *= std::pow(1575.42e6 / f, 2);
                // The relativistic term (m) adds to the satellite clock.
                const double modelled = rho - kC * (clock - tgd1) - rel + tropo + wet - iono;
                // What remains is the receiver clock in metres plus noise, the same for every
                // satellite of one system.
                residuals.push_back(*values.at(c.code).value - modelled);
            }
            // With fewer than three satellites there is no useful median; the epoch is dropped by
            // the check after the pass loop.
            if (residuals.size() < 3)
                break;
            // The median rather than the mean, so one bad satellite does not shift the clock used
            // for the second pass.
            receiverClock = Median(residuals) / kC;
        }
        if (residuals.size() < 3)
            continue;
        // Subtracting the common clock leaves only each satellite's deviation, which is what the
        // RMS and worst bounds test.
        const double common = Median(residuals);
        for (double r : residuals)
            spread.push_back(r - common);
    }
    // More than 20 deviations are required over the at most ten epochs.
    ASSERT_GT(spread.size(), 20u) << "too few satellites evaluated";
    double sum = 0, worst = 0;
    for (double s : spread) {
        sum += s * s;
        worst = std::max(worst, std::fabs(s));
    }
    const double rms = std::sqrt(sum / spread.size());
    std::printf("%s %c %s: residual RMS %.2f m, worst %.2f m over %zu values\n", c.stem, c.system, c.code,
                rms, worst, spread.size());
    EXPECT_LT(rms, 5.0);
    EXPECT_LT(worst, 15.0);
}

INSTANTIATE_TEST_SUITE_P(RealRecordings, PseudorangeResidual, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // substr(6) drops the six-character "rtcm3/" prefix and the system
                             // letter is appended, so each name stays unique across the cases.
                             return testsupport::TestName(std::string(info.param.stem).substr(6) + "_" +
                                                          info.param.system);
                         });

} // namespace

namespace {

// The velocity each evaluator gives is the derivative of its own positions, GEO frame rotation included.
TEST(BroadcastVelocity, DerivativeOfThePositions)
{
    const std::string navFile = "rtcm3/20221213-010900.ref.nav";
    if (!HaveData(navFile))
        KVL_SKIP_MISSING_SETUP() << "real recording " << DataPath(navFile) << " missing (set KVL_DATA_DIR)";
    const EphemerisStore store = ToEphemerisStore(testsupport::ReadRinexNav(DataPath(navFile)));
    CGnssEphemeris ephem;
    // A fixed week and time of week inside the span of this navigation file.
    const int32_t week = 2240;
    const double t = 2 * 86400 + 4200.0;
    // The first record numbered 37 to 61 stands for the "R" entry of the list; the test fails when
    // there is none.
    int32_t glonass = 0;
    for (const GnssEph& e : store.records)
        if (e.sat >= 37 && e.sat <= 61 && glonass == 0)
            glonass = e.sat;
    ASSERT_NE(glonass, 0);
    for (const std::string id : {"G15", "E15", "C01", "C59", "C19", "J03", "R"}) {
        const int32_t sat = id == "R" ? glonass : SatNumber(id);
        m_SV sv{};
        // Fills sv.system, which picks the evaluator inside eval.
        ephem.SVConvertTOm_SV(&sat, &sv);
        GnssEph eph;
        ASSERT_EQ(ephem.SelectEphemeris(store, week, sat, sv.system, t, 0, false, eph), 1) << id;
        double p0[3], p1[3], v[3], clock, g1, g2;
        auto eval = [&](double at, double pos[3], double* vel) {
            if (sv.system == SysGlonass) {
                // GLONASS time since the record's epoch: whole weeks between the two times plus
                // the seconds of week, less the record's toc seconds and its toe.
                const double dt = (week - eph.toc.week) * 604800.0 + at - eph.toc.secondsOfWeek - eph.toe;
                return ephem.GlonassState(eph, dt, pos, vel, clock);
            }
            return ephem.EvalBroadcast(sv.system, eph, at, pos, clock, g1, g2, vel, nullptr);
        };
        // Positions half a second either side of t: their difference over 1 s is the velocity in
        // m/s, which the evaluator's own velocity at t must match within 1 mm/s.
        ASSERT_EQ(eval(t - 0.5, p0, nullptr), 1) << id;
        ASSERT_EQ(eval(t + 0.5, p1, nullptr), 1);
        double centre[3];
        ASSERT_EQ(eval(t, centre, v), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], p1[i] - p0[i], 1e-3) << id << " axis " << i;
        if (id == "C01") { // a GEO drifts only by its small inclination: 3 km/s x sin(i)
            EXPECT_LT(std::hypot(v[0], v[1], v[2]), 150.0);
        }
    }
}

} // namespace
