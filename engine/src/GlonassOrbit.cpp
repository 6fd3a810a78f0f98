// GLONASS orbits by integration of the broadcast state, SBAS GEO positions and the clock-only evaluation.
#include <algorithm>
#include <cmath>

#include "EmissionTime.h"
#include "engine/GnssEphemeris.h"

using namespace engine;

namespace {
// Units are km and s: states are integrated in kilometres, and GlonassState converts them from and
// to metres.
constexpr double kGloGm = 398600.4418;  // km^3/s^2
constexpr double kGloRadius = 6378.136; // km
constexpr double kGloJ2 = 1.08262575e-3;
constexpr double kGloRate = 7.292115e-5;
} // namespace

// Gives the time derivative of position and velocity in the rotating earth frame: central gravity,
// the J2 term, the centrifugal and Coriolis terms, and the constant acceleration acc.
void CGnssEphemeris::GlonassDerivatives(const double s[6], const double acc[3], double d[6])
{
    const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    const double r = std::sqrt(r2);
    const double r3 = r2 * r;
    const double j = 1.5 * kGloJ2 * kGloGm * kGloRadius * kGloRadius / (r2 * r3);
    const double z2 = 5.0 * s[2] * s[2] / r2;
    const double w2 = kGloRate * kGloRate;
    d[0] = s[3];
    d[1] = s[4];
    d[2] = s[5];
    d[3] = -kGloGm / r3 * s[0] - j * s[0] * (1.0 - z2) + w2 * s[0] + 2.0 * kGloRate * s[4] + acc[0];
    d[4] = -kGloGm / r3 * s[1] - j * s[1] * (1.0 - z2) + w2 * s[1] - 2.0 * kGloRate * s[3] + acc[1];
    d[5] = -kGloGm / r3 * s[2] - j * s[2] * (3.0 - z2) + acc[2];
}

void CGnssEphemeris::GlonassIntegrate(double state[6], const double acc[3], double dt, double tolerance)
{
    // Runge-Kutta with 1, 2, 4, ... steps, each round from the start, until two rounds agree.
    double previous[6];
    std::copy(state, state + 6, previous);
    double result[6];
    // Runs at most 14 rounds, so at most 8192 steps; a round within tolerance ends the loop, and
    // otherwise the last round's result is kept.
    for (int round = 0, steps = 1; round < 14; ++round, steps *= 2) {
        double s[6];
        std::copy(state, state + 6, s);
        const double h = dt / steps;
        for (int n = 0; n < steps; ++n) {
            double k1[6], k2[6], k3[6], k4[6], w[6];
            GlonassDerivatives(s, acc, k1);
            for (int i = 0; i < 6; ++i)
                w[i] = s[i] + k1[i] * h / 2;
            GlonassDerivatives(w, acc, k2);
            for (int i = 0; i < 6; ++i)
                w[i] = s[i] + k2[i] * h / 2;
            GlonassDerivatives(w, acc, k3);
            for (int i = 0; i < 6; ++i)
                w[i] = s[i] + k3[i] * h;
            GlonassDerivatives(w, acc, k4);
            for (int i = 0; i < 6; ++i)
                s[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
        }
        // Each round is compared with the previous one; the first round is compared with the start
        // state, so a very small dt can stop after one step.
        double change = 0;
        for (int i = 0; i < 6; ++i)
            change = std::max(change, std::fabs(s[i] - previous[i]));
        std::copy(s, s + 6, result);
        std::copy(s, s + 6, previous);
        if (change < tolerance)
            break;
    }
    std::copy(result, result + 6, state);
}

int CGnssEphemeris::GlonassState(const GnssEph& eph, double dt, double pos[3], double* vel, double& clock)
{
    // The state fields of a GLONASS record: X, VX, AX in af1, af0, M0; Y in deltaN, e, sqrtA; Z in
    // OMEGAdot, i0, IDOT.
    double s[6] = {eph.af1 / 1000, eph.deltaN / 1000, eph.OMEGAdot / 1000,
                   eph.af0 / 1000, eph.e / 1000,      eph.i0 / 1000};
    // Record values are divided by 1000 into km for the integrator, and the positions are
    // multiplied back afterwards.
    const double acc[3] = {eph.M0 / 1000, eph.sqrtA / 1000, eph.IDOT / 1000};
    GlonassIntegrate(s, acc, dt, 1e-5);
    double p[3] = {s[0] * 1000, s[1] * 1000, s[2] * 1000};
    const int y = eph.toc.year, m = eph.toc.month;
    // Records are split by toc year and month into three groups: the older two get fixed frame
    // corrections in metres, and the newest gets none.
    if (y < 2007 || (y == 2007 && m < 10)) {
        pos[0] = p[0] - 1.9e-6 * p[1];
        pos[1] = p[1] + 1.9e-6 * p[0] + 2.5;
        pos[2] = p[2];
    } else if (y < 2014) {
        pos[0] = p[0] - 0.36;
        pos[1] = p[1] + 0.08;
        pos[2] = p[2] + 0.18;
    } else {
        pos[0] = p[0];
        pos[1] = p[1];
        pos[2] = p[2];
    }
    if (vel)
        for (int i = 0; i < 3; ++i)
            vel[i] = s[3 + i] * 1000;
    // The clock is -tocSow plus weekD times dt, a bias and a rate over the integration interval;
    // this method always returns 1.
    clock = -eph.tocSow + eph.weekD * dt;
    return 1;
}

int CGnssEphemeris::GlonassSatellite(const EphemerisStore& store, int32_t week, int32_t sat, double t,
                                     double rx, double ry, double rz, int32_t selectionMode,
                                     int32_t lightTimeMode, bool ignoreHealth, double pos[3], double* vel,
                                     double& clock, int32_t& channel)
{
    GnssEph eph;
    if (!SelectEphemeris(store, week, sat, SysGlonass, t, selectionMode, ignoreHealth, eph))
        return 0;
    // channel is read from OMEGA0 before the emission-time solve, so it is set even when that
    // solve fails.
    channel = static_cast<int32_t>(eph.OMEGA0);
    const double rcv[3] = {rx, ry, rz};
    double ownVel[3] = {};
    auto eval = [&](double te, bool withVel, double p[3], double v[3], double& clk) {
        // dt runs from the record's reference time: whole weeks between the request and toc, plus
        // the seconds, minus toe.
        const double dt = (week - eph.toc.week) * kWeek + (te - eph.toc.secondsOfWeek) - eph.toe;
        return GlonassState(eph, dt, p, withVel ? v : nullptr, clk) == 1;
    };
    const int ok = SolveEmissionTime(*this, SysGlonass, eval, t, rcv, lightTimeMode, kGlonassLightTime, pos,
                                     vel ? vel : ownVel, clock);
    return ok;
}

int CGnssEphemeris::SbasGeoPosition(int32_t index, double pos[3], double* vel, double& clock)
{
    // Returns 0 for an index out of range or for an entry the constructor did not fill, which is
    // recognised by its first coordinate being 0.
    if (index < 0 || index >= kSbasEntries || SbasGeoTable[index][0] == 0.0)
        return 0;
    for (int i = 0; i < 3; ++i) {
        pos[i] = SbasGeoTable[index][i];
        if (vel)
            vel[i] = 0;
    }
    clock = 0;
    return 1;
}

int CGnssEphemeris::BroadcastClock(const EphemerisStore& store, int16_t system, int32_t week, int32_t sat,
                                   double t, int32_t selectionMode, double& clock, double& tgd1, double& tgd2)
{
    GnssEph eph;
    if (!SelectEphemeris(store, week, sat, system, t, selectionMode, false, eph))
        return 0;
    tgd1 = tgd2 = 0;
    // GPS, Galileo and QZSS return the result of the clock evaluation. BDS records of kind 0 are
    // evaluated 14 s earlier, and every BDS record or other system returns 1, even when no clock
    // was written.
    if (system == SysGps || system == SysGalileo || system == SysQzss) {
        tgd1 = eph.TGD;
        tgd2 = eph.TGD2;
        return EvalGpsKepler(eph, t, true, nullptr, clock, nullptr, nullptr);
    }
    if (system == SysBds && eph.bdsSkip == 0) {
        tgd1 = eph.TGD;
        tgd2 = eph.TGD2;
        EvalBdsKepler(eph, t - 14.0, true, nullptr, clock, nullptr, nullptr);
    }
    return 1;
}
