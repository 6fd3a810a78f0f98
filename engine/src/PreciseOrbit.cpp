// Precise-orbit tables: a ten-epoch window per satellite, Everett's central-difference interpolation to
// the eighth differences, and the emission time.
#include <cmath>
#include <cstring>

#include "EmissionTime.h"
#include "engine/GnssEphemeris.h"

using namespace engine;

namespace {

// Everett weights W[k][j]: power index k, distance j from the central epoch.
constexpr double kW[5][5] = {
    {563.0 / 315, -125.0 / 252, 38.0 / 315, -5.0 / 252, 1.0 / 630},
    {-1213.0 / 1296, 785.0 / 1296, -529.0 / 3240, 1261.0 / 45360, -41.0 / 18144},
    {1367.0 / 8640, -253.0 / 2160, 199.0 / 4320, -19.0 / 2160, 13.0 / 17280},
    {-59.0 / 6048, 23.0 / 3024, -53.0 / 15120, 13.0 / 15120, -1.0 / 12096},
    {1.0 / 5184, -1.0 / 6480, 1.0 / 12960, -1.0 / 45360, 1.0 / 362880},
};

// Positions above 999999 or a clock at or above 999999 count as missing; one such epoch in the
// window makes PreparePrecise fail.
bool Missing(const PreciseOrbitValue& v)
{
    return v.x > 999999.0 || v.y > 999999.0 || v.z > 999999.0 || v.clock >= 999999.0;
}

// sum of c[k] x^(2k), k = 0..4
double EvenSeries(const double c[5], double x)
{
    const double x2 = x * x;
    // Horner form in x squared; callers multiply by x to get the odd Everett term.
    return c[0] + x2 * (c[1] + x2 * (c[2] + x2 * (c[3] + x2 * c[4])));
}

} // namespace

// Needs a nonzero interval and epoch count; returns 0 on any rejection, which leaves the
// coefficients zeroed, and EvalPrecise relies on an earlier return of 1.
int CGnssEphemeris::PreparePrecise(const PreciseOrbitTable& table, int32_t sat, int32_t week, double seconds)
{
    PreciseWorkArea& w = precise;
    std::memset(w.result, 0, sizeof(w.result));
    std::memset(w.valueCoef, 0, sizeof(w.valueCoef));
    std::memset(w.rateCoef, 0, sizeof(w.rateCoef));
    w.start = table.start.week * kWeek + table.start.secondsOfWeek;
    w.interval = table.interval;
    const double n = table.epochCount;
    if (n * w.interval == 0.0)
        return 0;
    // With a 900 s interval, 9450 s after the start gives h = 10.5, p = 10 and epochs 6..15, so
    // window rows 4 and 5 are epochs 10 and 11.
    const double h = (week * kWeek + seconds - w.start) / w.interval;
    // Truncation toward zero, held in 64 bits so that a far-off time cannot overflow the index.
    const double p = std::trunc(h);
    if (!(std::fabs(p) < 1e12))
        return 0;
    int64_t last = static_cast<int64_t>(p) + 5;
    int64_t first = static_cast<int64_t>(p) - 4;
    // The window is pinned to epochs 0..9; trunc sends h = -0.05 to p = 0 and into this branch,
    // and up to 0.1 interval before the start is accepted.
    if (first < 0) {
        if (h < -0.1)
            return 0;
        last = 9;
        if (n + 0.1 < 9)
            return 0;
        first = 0;
    }
    // The window is pinned to the last ten epochs, accepting up to 0.1 interval past the end.
    if (last >= n) {
        if (h >= n + 0.1)
            return 0;
        last = table.epochCount - 1;
        first = table.epochCount - 10;
        if (first < -0.1)
            return 0;
    }
    if (last >= static_cast<int64_t>(table.epochs.size()) || last - first != 9)
        return 0;
    for (int64_t i = first; i <= last; ++i) {
        const auto& sats = table.epochs[i].sats;
        const auto it = sats.find(sat);
        if (it == sats.end() || Missing(it->second))
            return 0;
        const PreciseOrbitValue& v = it->second;
        double* row = w.values[i - first];
        row[0] = v.x, row[1] = v.y, row[2] = v.z, row[3] = v.clock;
    }
    w.last = static_cast<int32_t>(last);
    // Each coefficient is a weighted even sum about row 4 or row 5; the rate form is d/dt of a
    // x^(2k+1), that is (2k+1) a x^(2k) / interval.
    for (int centre = 4; centre <= 5; ++centre) {
        for (int comp = 0; comp < 4; ++comp) {
            for (int k = 0; k < 5; ++k) {
                double a = kW[k][0] * w.values[centre][comp];
                for (int j = 1; j <= 4; ++j)
                    a += kW[k][j] * (w.values[centre - j][comp] + w.values[centre + j][comp]);
                w.valueCoef[centre - 4][comp][k] = a;
                w.rateCoef[centre - 4][comp][k] = (2 * k + 1) * a / w.interval;
            }
        }
    }
    return 1;
}

int CGnssEphemeris::EvalPrecise(int32_t week, double seconds, double pos[3], double& clock, double* vel)
{
    PreciseWorkArea& w = precise;
    // Offset in intervals from window row 4: it lies in [0,1) for a centred window and falls
    // outside that range when the window is pinned at a table edge.
    const double p = (week * kWeek + seconds - w.start) / w.interval - w.last + 5;
    const double q = 1.0 - p;
    for (int comp = 0; comp < 4; ++comp)
        w.result[comp] = q * EvenSeries(w.valueCoef[0][comp], q) + p * EvenSeries(w.valueCoef[1][comp], p);
    // q falls as time rises, so its term is subtracted; the clock gets no rate.
    for (int comp = 0; comp < 3; ++comp)
        w.result[4 + comp] = EvenSeries(w.rateCoef[1][comp], p) - EvenSeries(w.rateCoef[0][comp], q);
    for (int i = 0; i < 3; ++i) {
        // Scales SP3 kilometres to metres here, and microseconds to seconds below.
        pos[i] = w.result[i] * 1000.0;
        if (vel)
            vel[i] = w.result[4 + i] * 1000.0;
    }
    clock = w.result[3] * 1e-6;
    return 1;
}

int CGnssEphemeris::PreciseSatellite(const PreciseOrbitTable* table, int32_t week, int32_t sat, double t,
                                     double rx, double ry, double rz, int32_t lightTimeMode, double pos[3],
                                     double vel[3], double& clock)
{
    if (!table)
        return 0;
    const int16_t system = SystemOf(*this, sat);
    // The window is set once for 0.075 s before t and reused for every emission-time trial; the
    // evaluator ignores its flag argument.
    if (!PreparePrecise(*table, sat, week, t - 0.075))
        return 0;
    const double rcv[3] = {rx, ry, rz};
    auto eval = [&](double te, bool, double p[3], double v[3], double& clk) {
        return EvalPrecise(week, te, p, clk, v) == 1;
    };
    return SolveEmissionTime(*this, system, eval, t, rcv, lightTimeMode, kPreciseLightTime, pos, vel, clock);
}
