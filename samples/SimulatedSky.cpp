/*
 * Builds four constellations of synthetic orbits and turns them into two-signal pseudorange,
 * carrier-phase and Doppler observations at a fixed site. GPS, Galileo and BDS orbits are
 * Keplerian elements evaluated by SatellitePosition. GLONASS orbits are integrated once with
 * Runge–Kutta into a StateTable and then interpolated. SkySimulator::Observe works out blocks of
 * up to kAhead epochs on several threads into ahead_, then sets first-tracked times from
 * firstSeen_, which persists across calls; ObserveAt gives one epoch with no such history.
 * belowUntil lets each pass skip satellites that cannot yet have risen above the mask.
 */
#include "SimulatedSky.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace samples {

namespace {
// Gravitational constants for GPS and Galileo; BdsOrbits also uses the Galileo one.
constexpr double kMuGps = 3.986005e14;
constexpr double kMuGal = 3.986004418e14;
// BDS Earth rotation rate, used in place of kOmegaE in the node longitude of BDS orbits.
constexpr double kOmegaBds = 7.2921150e-5;
// Relativistic clock constant −2√μ/c², multiplied in SatelliteClock by the eccentricity, √A and
// sin E.
constexpr double kF = -4.442807633e-10;
// First and second carriers per system; the GLONASS carriers depend on the channel and are set in
// GlonassOrbits.
constexpr double kL1 = 1575.42e6, kL2 = 1227.60e6, kE5b = 1207.14e6, kB1I = 1561.098e6, kB3I = 1268.52e6;
constexpr double kMaskDeg = 10.0;
// Above any elevation rate a static receiver sees of these orbits (about 3e-4 rad/s): a satellite this far
// below the mask cannot rise above it sooner.
constexpr double kMaxElevationRate = 1.0e-3; // rad/s

// The GLONASS equations of motion (Earth-fixed frame, second zonal harmonic), with the constants the
// broadcast orbit is integrated with.
constexpr double kMuGlo = 3.9860044e14, kJ2Glo = 1.0826257e-3, kAeGlo = 6378136.0, kOmegaGlo = 7.292115e-5;
// Spacing of the GLONASS state table: each Runge–Kutta step is this long, and StateTable::At
// interpolates between neighbouring states.
constexpr double kStateStep = 30.0; // s
// States reach this far (s) beyond the first and last epoch: an ephemeris describes the middle of its half
// hour, which can lie a quarter of an hour ahead.
constexpr double kStateMargin = 1800.0;

// Time derivative of an Earth-fixed state {x, y, z, vx, vy, vz} in m and m/s. It returns the
// velocity, then an acceleration made of central gravity, the J2 term, the centrifugal force in x
// and y and the Coriolis terms ±2ω·v.
std::array<double, 6> GlonassDerivative(const std::array<double, 6>& s)
{
    const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2], r = std::sqrt(r2);
    const double central = -kMuGlo / (r2 * r);
    const double j2 = 1.5 * kJ2Glo * kMuGlo * kAeGlo * kAeGlo / (r2 * r2 * r);
    const double z2 = 5.0 * s[2] * s[2] / r2;
    const double w2 = kOmegaGlo * kOmegaGlo;
    // Central, J2 (with 1 − 5z²/r²) and centrifugal parts are shared by x and y. The z axis gets
    // J2 with 3 − 5z²/r² and no rotation terms.
    const double planar = central - j2 * (1 - z2) + w2;
    return {s[3],
            s[4],
            s[5],
            planar * s[0] + 2 * kOmegaGlo * s[4],
            planar * s[1] - 2 * kOmegaGlo * s[3],
            (central - j2 * (3 - z2)) * s[2]};
}

// One classical fourth-order Runge–Kutta step of h seconds, from four derivative evaluations
// weighted 1, 2, 2, 1.
std::array<double, 6> RungeKuttaStep(const std::array<double, 6>& s, double h)
{
    auto plus = [](const std::array<double, 6>& x, const std::array<double, 6>& d, double f) {
        std::array<double, 6> y;
        for (int i = 0; i < 6; ++i)
            y[i] = x[i] + d[i] * f;
        return y;
    };
    const auto k1 = GlonassDerivative(s);
    const auto k2 = GlonassDerivative(plus(s, k1, h / 2));
    const auto k3 = GlonassDerivative(plus(s, k2, h / 2));
    const auto k4 = GlonassDerivative(plus(s, k3, h));
    std::array<double, 6> out;
    for (int i = 0; i < 6; ++i)
        out[i] = s[i] + h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    return out;
}

// Time since toe in the elements' own scale (GPS time minus timeOffset), folded into ±half a week
// so a week rollover does not show as a week-long gap. Example: toe 604000 and a scale time of 200
// give −603800, which becomes 1000.
double SinceToe(const Orbit& o, double t)
{
    double tk = t - o.timeOffset - o.e.toe;
    if (tk > 302400)
        tk -= 604800;
    if (tk < -302400)
        tk += 604800;
    return tk;
}

// Solves Kepler's equation E = M + e·sin E by fixed-point iteration starting from E = M. M grows
// with the mean motion √(μ/a³) corrected by deltaN. The eccentricities set here are at most 0.008,
// so few rounds are needed.
double EccentricAnomaly(const Orbit& o, double tk)
{
    const SampleEphemeris& e = o.e;
    const double a = e.sqrtA * e.sqrtA;
    const double n = std::sqrt(o.mu / (a * a * a)) + e.deltaN;
    const double m = e.M0 + n * tk;
    // Once the iteration stands still it stays there: stopping then gives the result of all 30 rounds.
    double E = m;
    for (int i = 0; i < 30; ++i) {
        const double next = m + e.e * std::sin(E);
        if (next == E)
            break;
        E = next;
    }
    return E;
}

struct Geometry {
    double range;     // geometric range with the Earth's rotation during the signal's travel (m)
    double elevation; // rad
};

// Finds the signal travel time tau by iteration, starting from 75 ms and taking at most five
// rounds. Each round places the satellite at the transmit time tReceive − tau, rotates it by the
// Earth's turn during tau into the frame of reception, and recomputes tau from the new distance.
// Elevation is the arcsine of the line of sight's component along the geodetic up vector of lat
// and lon (radians), divided by the range.
Geometry Look(const Orbit& o, double tReceive, const double rx[3], double lat, double lon)
{
    double tau = 0.075, sat[3] = {};
    for (int k = 0; k < 5; ++k) {
        SatellitePosition(o, tReceive - tau, sat);
        // This rotation uses kOmegaE for every system, whatever omegaE the orbit carries.
        const double rot = kOmegaE * tau;
        const double x = sat[0] * std::cos(rot) + sat[1] * std::sin(rot);
        const double y = -sat[0] * std::sin(rot) + sat[1] * std::cos(rot);
        sat[0] = x, sat[1] = y;
        const double next =
            std::sqrt((sat[0] - rx[0]) * (sat[0] - rx[0]) + (sat[1] - rx[1]) * (sat[1] - rx[1]) +
                      (sat[2] - rx[2]) * (sat[2] - rx[2])) /
            kC;
        // A travel time that repeats would repeat the whole round.
        if (next == tau)
            break;
        tau = next;
    }
    const double d[3] = {sat[0] - rx[0], sat[1] - rx[1], sat[2] - rx[2]};
    const double up =
        std::cos(lat) * std::cos(lon) * d[0] + std::cos(lat) * std::sin(lon) * d[1] + std::sin(lat) * d[2];
    return {tau * kC, std::asin(up / (tau * kC))};
}

// Rounds value to the nearest multiple of 2^exponent, so it survives encoding as an integer count
// on that scale. For example, Quantise(x, −5) lands on a multiple of 1/32.
double Quantise(double value, int exponent)
{
    return std::round(std::ldexp(value, -exponent)) * std::ldexp(1.0, exponent);
}
// Does the same for angles carried in semicircles. 55° is 0.30556 semicircles; it is rounded to a
// multiple of 2^−31 and turned back with the same kPi, so dividing by kPi again gives an exact
// count.
double QuantiseSemi(double radians, int exponent)
{
    return Quantise(radians / kPi, exponent) * kPi;
}

Orbit NewOrbit(char system, int key, double mu, double f1, double f2)
{
    Orbit o;
    o.system = system;
    o.key = key;
    o.mu = mu;
    o.f1 = f1;
    o.f2 = f2;
    return o;
}

// Maps a non-negative angle into [−π, π) while shifting it by π: 90° gives −90°, and 0 gives −π.
double Wrapped(double radians)
{
    return std::fmod(radians, 2 * kPi) - kPi;
}
} // namespace

// Hermite interpolation that uses the stored velocities as tangents. Multiplying them by step
// turns m/s into metres per interval, and the basis derivatives are divided by step to give m/s.
// The table needs at least two states.
void StateTable::At(double t, double pos[3], double vel[3]) const
{
    // Cubic Hermite between the two states around t.
    const double x = (t - t0) / step;
    // The interval index is clamped to the table, so a time before t0 or past the last state
    // extrapolates the end interval's cubic with s outside [0, 1]. Example: t = t0 + 45 with step
    // 30 gives x = 1.5, i = 1, s = 0.5, h00 = h01 = 0.5, h10 = 0.125 and h11 = −0.125.
    const auto i =
        static_cast<size_t>(std::clamp(std::floor(x), 0.0, static_cast<double>(states.size() - 2)));
    const double s = x - static_cast<double>(i);
    const auto& a = states[i];
    const auto& b = states[i + 1];
    const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
    const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
    const double d00 = 6 * s * s - 6 * s, d10 = 3 * s * s - 4 * s + 1, d01 = -d00, d11 = 3 * s * s - 2 * s;
    for (int k = 0; k < 3; ++k) {
        pos[k] = h00 * a[k] + h10 * step * a[k + 3] + h01 * b[k] + h11 * step * b[k + 3];
        if (vel)
            vel[k] = (d00 * a[k] + d01 * b[k]) / step + d10 * a[k + 3] + d11 * b[k + 3];
    }
}

// A state table, when present, takes precedence over the elements. Otherwise the broadcast
// Keplerian algorithm runs: true anomaly, argument of latitude, second-harmonic corrections to
// latitude, radius and inclination, then rotation by the node longitude.
void SatellitePosition(const Orbit& o, double t, double xyz[3])
{
    if (o.states) {
        o.states->At(t, xyz);
        return;
    }
    const SampleEphemeris& e = o.e;
    const double a = e.sqrtA * e.sqrtA;
    const double tk = SinceToe(o, t);
    const double E = EccentricAnomaly(o, tk);
    const double v = std::atan2(std::sqrt(1 - e.e * e.e) * std::sin(E), std::cos(E) - e.e);
    const double phi = v + e.omega;
    const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
    const double u = phi + e.Cus * s2 + e.Cuc * c2;
    const double r = a * (1 - e.e * std::cos(E)) + e.Crs * s2 + e.Crc * c2;
    const double i = e.i0 + e.IDOT * tk + e.Cis * s2 + e.Cic * c2;
    const double xp = r * std::cos(u), yp = r * std::sin(u);
    // Node longitude in the Earth-fixed frame at t, using the orbit's own omegaE (kOmegaBds for
    // BDS).
    const double om = e.OMEGA0 + (e.OMEGAdot - o.omegaE) * tk - o.omegaE * e.toe;
    xyz[0] = xp * std::cos(om) - yp * std::cos(i) * std::sin(om);
    xyz[1] = xp * std::sin(om) + yp * std::cos(i) * std::cos(om);
    xyz[2] = yp * std::sin(i);
}

// Clock offset as a quadratic in the time since toc; element orbits add the relativistic term
// kF·e·√A·sin E. Among the clock terms the GLONASS orbits here set only af0, so their clock is
// constant.
double SatelliteClock(const Orbit& o, double t)
{
    const double dt = t - o.timeOffset - o.e.toc;
    const double polynomial = o.e.af0 + o.e.af1 * dt + o.e.af2 * dt * dt;
    if (o.states) // the GLONASS clock terms include the relativistic effect
        return polynomial;
    return polynomial + kF * o.e.e * o.e.sqrtA * std::sin(EccentricAnomaly(o, SinceToe(o, t)));
}

// Converts geodetic latitude and longitude (degrees) and height to ECEF on the WGS-84 ellipsoid; n
// is the prime-vertical radius.
void SiteEcef(const Site& site, double xyz[3])
{
    const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double lat = site.latitude * kDeg, lon = site.longitude * kDeg;
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + site.height) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + site.height) * std::cos(lat) * std::sin(lon);
    xyz[2] = (n * (1 - e2) + site.height) * std::sin(lat);
}

// Twenty-four satellites in six planes of four, each element rounded to the scale its LNAV field
// uses in LnavWords. toe and toc sit at the start of the two-hour block holding startTow: a
// startTow of 36300 gives 36000.
std::vector<Orbit> GpsOrbits(const Site& site)
{
    std::vector<Orbit> out;
    const double toe = std::floor(site.startTow / 7200.0) * 7200.0;
    for (int prn = 1; prn <= 24; ++prn) {
        const int plane = (prn - 1) / 4, slot = (prn - 1) % 4;
        Orbit o = NewOrbit('G', prn, kMuGps, kL1, kL2);
        SampleEphemeris& e = o.e;
        e.prn = prn;
        e.week = site.week;
        e.toe = e.toc = toe;
        e.sqrtA = Quantise(5153.6 + 0.05 * prn, -19);
        e.e = Quantise(0.002 + 0.001 * (prn % 7), -33);
        e.i0 = QuantiseSemi((55.0 + 0.3 * (prn % 5)) * kDeg, -31);
        e.OMEGA0 = QuantiseSemi(-kPi + plane * 60.0 * kDeg + 0.1 * slot, -31);
        e.omega = QuantiseSemi(std::fmod(0.3 * prn, 2 * kPi) - kPi, -31);
        e.M0 = QuantiseSemi(Wrapped(slot * 90.0 * kDeg + plane * 15.0 * kDeg), -31);
        e.deltaN = QuantiseSemi(4.5e-9, -43);
        e.OMEGAdot = QuantiseSemi(-8.0e-9, -43);
        e.IDOT = QuantiseSemi(1.0e-10, -43);
        e.Cuc = Quantise(1.0e-6, -29);
        e.Cus = Quantise(8.0e-6, -29);
        e.Crc = Quantise(200.0 + prn, -5);
        e.Crs = Quantise(-30.0 + prn, -5);
        e.Cic = Quantise(1.0e-7, -29);
        e.Cis = Quantise(-5.0e-8, -29);
        e.af0 = Quantise((prn - 12) * 1.3e-5, -31);
        e.af1 = Quantise(-1.0e-12 * prn, -43);
        e.af2 = 0;
        e.TGD = Quantise(-(prn % 5) * 2.3e-9, -31);
        // Issue of data from the PRN, kept to 8 bits: PRN 1 gives 10 and PRN 24 gives 171.
        e.iode = (prn * 7 + 3) & 0xFF;
        out.push_back(o);
    }
    return out;
}

// Twenty-four satellites in three planes of eight, with toe and toc on the ten-minute boundary at
// or before startTow. Keys start at 101, so their carrier ambiguities differ from those of the GPS
// satellite with the same PRN.
std::vector<Orbit> GalileoOrbits(const Site& site)
{
    std::vector<Orbit> out;
    const double toe = std::floor(site.startTow / 600.0) * 600.0;
    for (int prn = 1; prn <= 24; ++prn) {
        const int plane = (prn - 1) / 8, slot = (prn - 1) % 8;
        Orbit o = NewOrbit('E', 100 + prn, kMuGal, kL1, kE5b);
        SampleEphemeris& e = o.e;
        e.prn = prn;
        e.week = site.week;
        e.toe = e.toc = toe;
        e.sqrtA = 5440.588;
        e.e = 0.0002 + 0.0001 * (prn % 3);
        e.i0 = 56.0 * kDeg;
        e.OMEGA0 = -kPi + plane * 120.0 * kDeg + 0.5;
        e.omega = 0.2 * prn;
        e.M0 = Wrapped(slot * 45.0 * kDeg + plane * 15.0 * kDeg);
        e.OMEGAdot = -5.5e-9;
        e.af0 = (prn - 12) * 7.0e-6;
        e.af1 = 2.0e-13 * prn;
        e.iode = prn * 11;
        out.push_back(o);
    }
    return out;
}

// BDS elements are given in BDS time (GPS time minus 14 s) and with the BDS Earth rotation rate.
// toe is the whole hour of BDS time at or before the start: a startTow of 36000 gives 35986 and a
// toe of 32400. Keys are 200 + PRN.
std::vector<Orbit> BdsOrbits(const Site& site)
{
    // The MEO numbers of the constellation, three planes of eight.
    static const int kPrns[24] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                  32, 33, 34, 35, 36, 37, 41, 42, 43, 44, 45, 46};
    double bdt = site.startTow - kBdsOffset;
    int32_t week = site.week;
    if (bdt < 0) // the first seconds of a GPS week still belong to the previous BDS week
        bdt += 604800, --week;
    std::vector<Orbit> out;
    for (int n = 0; n < 24; ++n) {
        const int prn = kPrns[n], plane = n / 8, slot = n % 8;
        Orbit o = NewOrbit('C', 200 + prn, kMuGal, kB1I, kB3I);
        o.omegaE = kOmegaBds;
        o.timeOffset = kBdsOffset;
        SampleEphemeris& e = o.e;
        e.prn = prn;
        e.week = week;
        e.toe = e.toc = std::floor(bdt / 3600.0) * 3600.0;
        e.sqrtA = 5282.62 + 0.01 * slot;
        e.e = 0.0004 + 0.0001 * (prn % 4);
        e.i0 = (55.0 + 0.2 * (prn % 3)) * kDeg;
        e.OMEGA0 = -kPi + plane * 120.0 * kDeg + 0.9;
        e.omega = 0.15 * prn - 2.0;
        e.M0 = Wrapped(slot * 45.0 * kDeg + plane * 15.0 * kDeg + 0.3);
        e.deltaN = 3.9e-9;
        e.OMEGAdot = -6.6e-9;
        e.IDOT = -2.0e-10;
        e.Cuc = -2.1e-6;
        e.Cus = 9.4e-6;
        e.Crc = 160.0 + prn;
        e.Crs = -40.0 + prn;
        e.Cic = 4.0e-8;
        e.Cis = -1.5e-8;
        e.af0 = (prn - 30) * 1.1e-5;
        e.af1 = 3.0e-12 - 1.0e-13 * prn;
        e.iode = prn;
        out.push_back(o);
    }
    return out;
}

std::vector<Orbit> GlonassOrbits(const Site& site)
{
    // Frequency channels by slot: antipodal satellites share one.
    static const int kChannels[24] = {1,  -4, 5, 6,  1, -4, 5, 6, -2, -7, 0, -1,
                                      -2, -7, 0, -1, 4, -3, 3, 2, 4,  -3, 3, 2};
    // The table spans the recording plus kStateMargin on each side, with two extra states so
    // interpolation stays inside it. Example: 300 epochs at 1 s give a span of 3900 s and 132
    // states.
    const double t0 = site.startTow - kStateMargin;
    const double span = site.epochs * site.interval + 2 * kStateMargin;
    const auto steps = static_cast<size_t>(std::ceil(span / kStateStep)) + 2;
    const double a = 25510000.0, inclination = 64.8 * kDeg, speed = std::sqrt(kMuGlo / a);
    std::vector<Orbit> out;
    for (int slot = 1; slot <= 24; ++slot) {
        const int plane = (slot - 1) / 8, place = (slot - 1) % 8;
        const int k = kChannels[slot - 1];
        // FDMA carriers come from the channel k: k = 1 gives 1602.5625 MHz and 1246.4375 MHz. Key
        // 300 + slot keeps the ambiguities apart from the other systems.
        Orbit o = NewOrbit('R', 300 + slot, kMuGlo, 1602.0e6 + 562500.0 * k, 1246.0e6 + 437500.0 * k);
        o.omegaE = kOmegaGlo;
        o.channel = k;
        o.e.prn = slot;
        o.e.week = site.week;
        // tau_n, rounded to a multiple of 2^−30 s and negated, becomes af0.
        o.e.af0 = -std::ldexp(std::round(std::ldexp((slot - 12) * 2.1e-5, 30)), -30); // -tau_n
        o.e.toc = t0;

        // A circular orbit, placed in the Earth-fixed frame at t0, then integrated.
        const double node = plane * 120.0 * kDeg + 0.4, u = place * 45.0 * kDeg + plane * 15.0 * kDeg;
        const double cu = std::cos(u), su = std::sin(u), cn = std::cos(node), sn = std::sin(node);
        const double ci = std::cos(inclination), si = std::sin(inclination);
        // Position and inertial velocity of a circular orbit of radius a, at argument of latitude
        // u on the plane given by node and inclination, with speed √(μ/a).
        std::array<double, 6> s = {
            a * (cu * cn - su * ci * sn),      a * (cu * sn + su * ci * cn),      a * su * si,
            speed * (-su * cn - cu * ci * sn), speed * (-su * sn + cu * ci * cn), speed * cu * si};
        // Subtracting ω × r turns the inertial velocity into the Earth-fixed velocity that
        // GlonassDerivative expects.
        s[3] += kOmegaGlo * s[1];
        s[4] -= kOmegaGlo * s[0];
        auto table = std::make_shared<StateTable>();
        table->t0 = t0;
        table->step = kStateStep;
        table->states.reserve(steps);
        // states[i] is the state at t0 + i·step, because each state is stored before the step that
        // follows it.
        for (size_t i = 0; i < steps; ++i) {
            table->states.push_back(s);
            s = RungeKuttaStep(s, kStateStep);
        }
        o.states = table;
        out.push_back(o);
    }
    return out;
}

// firstSeen_ holds, per orbit, the time at which Observe first reported the satellite; −1 marks
// one not yet seen.
SkySimulator::SkySimulator(const Site& site, std::vector<Orbit> orbits)
    : site_(site), orbits_(std::move(orbits)), firstSeen_(orbits_.size(), -1.0)
{
    SiteEcef(site_, rx_);
}

// Fills out with one epoch's observations of every orbit above the mask, in orbit order.
// belowUntil is read and updated: a satellite below the mask is skipped until the earliest time it
// could rise. This holds only if the caller keeps the vector across increasing times.
void SkySimulator::ObserveInto(double rcvTow, std::vector<double>& belowUntil,
                               std::vector<SatelliteObservation>& out) const
{
    const double lat = site_.latitude * kDeg, lon = site_.longitude * kDeg;
    // The receiver clock runs 20 ns ahead and drifts by 0.1 ns/s.
    const double dtr = 2.0e-8 + 1.0e-10 * (rcvTow - site_.startTow);
    // GPS time of reception: the receiver time less the receiver clock offset.
    const double t = rcvTow - dtr;
    out.clear();
    for (size_t n = 0; n < orbits_.size(); ++n) {
        const Orbit& o = orbits_[n];
        if (t < belowUntil[n])
            continue;
        const Geometry g = Look(o, t, rx_, lat, lon);
        if (g.elevation < kMaskDeg * kDeg) {
            // Example: a satellite at 0° is 0.1745 rad short of the mask, so it is not looked at
            // again for 174.5 s.
            belowUntil[n] = t + (kMaskDeg * kDeg - g.elevation) / kMaxElevationRate;
            continue;
        }
        // Ambiguities in whole thousands of cycles, from −100000 to 99000. Key 1 gives 37, so
        // −63000 cycles on the first signal.
        const double ambiguity1 = 1000.0 * ((o.key * 37) % 200) - 100000.0;
        const double ambiguity2 = 1000.0 * ((o.key * 53) % 200) - 100000.0;
        const double f1 = o.f1, f2 = o.f2;
        const double sinEl = std::sin(g.elevation);
        // Tropospheric delay: 2.4 m at zenith and about 13.4 m at 10° elevation.
        const double tropo = 2.4 / std::sqrt(sinEl * sinEl + 0.0019);
        // Ionospheric delay on the first signal: about 4 m at zenith and 10.8 m at 10°. The second
        // signal gets gamma times as much, with gamma about 1.647 for GPS. Code is delayed and
        // phase advanced by it.
        const double iono1 = 4.0 * (1.0 + 16.0 * std::pow(0.53 - g.elevation / kPi, 3));
        const double gamma = (f1 / f2) * (f1 / f2);
        // Satellite clock at transmit time, which is the reception time less the travel time.
        const double dts = SatelliteClock(o, t - g.range / kC);
        const double tgd = o.e.TGD;
        // Range rate by a central difference, clocks included.
        const Geometry ga = Look(o, t - 0.05, rx_, lat, lon), gb = Look(o, t + 0.05, rx_, lat, lon);
        // kC·1e-10 is the receiver clock drift of 0.1 ns/s expressed in m/s.
        const double rate = (gb.range - ga.range) / 0.1 + kC * 1.0e-10 -
                            kC * (SatelliteClock(o, t + 0.05) - SatelliteClock(o, t - 0.05)) / 0.1;
        const double base = g.range + kC * dtr - kC * dts + tropo;
        // Carrier-to-noise is 30 + 18·sin(el) rounded: 48 dB-Hz at zenith and 33 at 10°. The
        // second signal is 4 lower.
        const int cno = static_cast<int>(std::lround(30 + 18 * sinEl));
        // firstSeen starts as this epoch's receiver time; Observe replaces it with the value from
        // firstSeen_.
        SatelliteObservation s{&o, g.elevation, rcvTow, {}};
        // Pseudorange carries +c·TGD on the first signal and +γ·c·TGD on the second. Phase is in
        // cycles, and Doppler is the negative range rate over the wavelength.
        s.signal[0] = {base + kC * tgd + iono1, (base + kC * tgd - iono1) * f1 / kC + ambiguity1,
                       -rate * f1 / kC, cno};
        s.signal[1] = {base + gamma * kC * tgd + gamma * iono1,
                       (base + gamma * kC * tgd - gamma * iono1) * f2 / kC + ambiguity2, -rate * f2 / kC,
                       cno - 4};
        out.push_back(s);
    }
}

std::vector<SatelliteObservation> SkySimulator::ObserveAt(double receiverTow) const
{
    // With no skip windows known, every satellite is tested.
    std::vector<double> belowUntil(orbits_.size(), -1e300);
    std::vector<SatelliteObservation> out;
    ObserveInto(receiverTow, belowUntil, out);
    return out;
}

const std::vector<SatelliteObservation>& SkySimulator::Observe(int epoch)
{
    if (epoch < aheadFirst_ || epoch >= aheadFirst_ + static_cast<int>(ahead_.size())) {
        // The epochs are independent: a block of them is worked out on several threads at once.
        const int count = std::max(1, std::min(kAhead, site_.epochs - epoch));
        ahead_.assign(static_cast<size_t>(count), {});
        aheadFirst_ = epoch;
        // hardware_concurrency may return 0; the clamp keeps between one and eight threads.
        // Example: 300 epochs over 8 threads give shares of 38, with the last worker taking 34.
        const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
        const int share = (count + threads - 1) / threads;
        std::vector<std::thread> workers;
        for (int first = 0; first < count; first += share)
            workers.emplace_back([this, first, last = std::min(count, first + share)] {
                std::vector<double> belowUntil(orbits_.size(), -1e300);
                for (int i = first; i < last; ++i)
                    ObserveInto(ReceiverTow(aheadFirst_ + i), belowUntil, ahead_[static_cast<size_t>(i)]);
            });
        for (std::thread& w : workers)
            w.join();
    }
    std::vector<SatelliteObservation>& seen = ahead_[static_cast<size_t>(epoch - aheadFirst_)];
    // Satellites in view at the first epoch have been tracked for a while already.
    for (SatelliteObservation& s : seen) {
        // The orbit's index comes from the observation's pointer into orbits_.
        double& first = firstSeen_[static_cast<size_t>(s.orbit - orbits_.data())];
        if (first < 0)
            first = s.firstSeen - (epoch == 0 ? 60.0 + s.orbit->e.prn : 0.0);
        s.firstSeen = first;
    }
    return seen;
}

} // namespace samples
