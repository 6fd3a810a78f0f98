// The light-time iteration shared by the broadcast, GLONASS and precise-orbit evaluations.
#pragma once

#include <cmath>

#include "engine/GnssEphemeris.h"

namespace engine {

struct LightTimeRule {
    bool firstWithVelocity; // the first estimate evaluates the velocity too
    bool rotateFirst;       // the first estimate is rotated before its emission time is computed
    bool rotateVelocity;    // the rounds rotate the velocity with the position
};
constexpr LightTimeRule kKeplerLightTime{false, false, true};
constexpr LightTimeRule kGlonassLightTime{false, true, false};
constexpr LightTimeRule kPreciseLightTime{true, true, true};

inline int16_t SystemOf(SVm_SV& sv, int32_t sat)
{
    m_SV id{};
    sv.SVConvertTOm_SV(&sat, &id);
    return id.system;
}

inline double Distance(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Finds the emission time of a signal received at t: eval(te, withVelocity, pos, vel, clock) gives the
// satellite at te. Mode 2 leaves out the earth's rotation, mode 3 stops after one rotated round.
template <class Eval>
int SolveEmissionTime(CGnssEphemeris& eph, int16_t system, Eval&& eval, double t, const double rcv[3],
                      int32_t mode, const LightTimeRule& rule, double pos[3], double vel[3], double& clock)
{
    const double t0 = t - 0.075;
    if (!eval(t0, rule.firstWithVelocity, pos, vel, clock))
        return 0;
    double rho = Distance(pos, rcv);
    if (rule.rotateFirst) {
        eph.RotateEarth(rho / kLight, system, pos);
        rho = Distance(pos, rcv);
    }
    double te = t - rho / kLight - clock;
    if (std::fabs(te - t0) < 1e-10)
        return 1;
    for (int round = 0; round < 11; ++round) {
        if (!eval(te, true, pos, vel, clock))
            return 0;
        rho = Distance(pos, rcv);
        if (mode != 2) {
            eph.RotateEarth(rho / kLight, system, pos);
            if (rule.rotateVelocity)
                eph.RotateEarth(rho / kLight, system, vel);
        }
        if (mode == 3)
            return 1;
        const double next = t - Distance(pos, rcv) / kLight - clock;
        if (std::fabs(next - te) < 1e-10)
            return 1;
        te = next;
    }
    return 0;
}

} // namespace engine
