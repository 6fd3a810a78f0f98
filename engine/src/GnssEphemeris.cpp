// Broadcast orbits and clocks: record choice, Kepler and GLONASS evaluation, emission time.
#include "engine/GnssEphemeris.h"

#include <cmath>
#include <cstring>

#include "EmissionTime.h"

namespace engine {

double EarthRateOf(int16_t system)
{
    // GLONASS and BDS use their own earth rotation rate; every other system uses kEarthRate.
    return system == SysGlonass || system == SysBds ? kEarthRateGloBds : kEarthRate;
}

} // namespace engine

using namespace engine;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBdsGeoTilt = -0.08726646259971667; // -5 degrees

// Folds a time difference into plus or minus half a week (302400 s) with a single correction, for
// example 600000 s becomes 600000 minus kWeek.
double WrapWeek(double dt)
{
    if (dt > 302400.0)
        dt -= kWeek;
    else if (dt < -302400.0)
        dt += kWeek;
    return dt;
}

// The absolute time in seconds between the request and the record's toc, counted across weeks.
double HeadAge(const GnssEph& eph, int32_t week, double t)
{
    return std::fabs((week - eph.toc.week) * kWeek + (t - eph.toc.secondsOfWeek));
}

// Ages below which a chosen record is usable, and below which a search stops early.
double AgeLimit(int16_t system)
{
    switch (system) {
    case SysGlonass: return 960.0;
    case SysGalileo: return 10840.0;
    case SysBds: return 3720.0;
    default: return 7240.0;
    }
}

double EarlyStopAge(int16_t system)
{
    switch (system) {
    case SysBds: return 3600.0;
    case SysGlonass: return 920.0;
    default: return 1800.0;
    }
}

// In fixed-slot mode the record's slot is sat plus this offset, for example GLONASS satellite 38
// lands in slot 34.
int32_t SlotOffset(int16_t system)
{
    switch (system) {
    case SysGlonass: return -4;
    case SysGalileo: return -838;
    case SysBds: return -198;
    case SysQzss: return -1057;
    default: return 0;
    }
}

// The last 16 bytes of a record hold the two group delays of a BDS record of the second kind.
void SecondKindGroupDelays(const GnssEph& eph, double& tgd1, double& tgd2)
{
    double d[2];
    // The static_assert ties this copy to the record layout: the bytes from galSource to the end
    // must be exactly two doubles.
    static_assert(sizeof(d) == sizeof(GnssEph) - offsetof(GnssEph, galSource));
    std::memcpy(d, reinterpret_cast<const unsigned char*>(&eph) + offsetof(GnssEph, galSource), sizeof(d));
    tgd1 = d[0];
    tgd2 = d[1];
}

} // namespace

// Converts geodetic latitude and longitude in radians and a height to Cartesian coordinates on an
// ellipsoid with semi-major axis a and first eccentricity e; n is the prime-vertical radius.
void BLHtoXYZCalc(double lat, double lon, double h, double a, double e, double xyz[3])
{
    const double e2 = e * e;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + h) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + h) * std::cos(lat) * std::sin(lon);
    xyz[2] = (n * (1.0 - e2) + h) * std::sin(lat);
}

void BLHtoXYZWgs84(double lat, double lon, double h, double xyz[3])
{
    // Passes the WGS84 semi-major axis and eccentricity.
    BLHtoXYZCalc(lat, lon, h, 6378137.0, 0.0818191908426215, xyz);
}

CGnssEphemeris::CGnssEphemeris()
{
    // Entries that are not listed stay zero, and SbasGeoPosition treats them as absent.
    std::memset(SbasGeoTable, 0, sizeof(SbasGeoTable));
    struct Geo {
        int entry;
        double lonDeg, latDeg, height;
    };
    static constexpr Geo kGeos[] = {
        {1, -15.5, 0, 35792554},   {5, 21.5, 0, 35792554},       {6, -16.0, 0, 35792554},
        {7, 25.0, 0, 35792554},    {8, 55.0, 0, 35792554},       {9, 83.0, 0, 35792554},
        {10, 140.03, 0, 35792554}, {14, 98.0, 0, 35792554},      {16, -133.0, 0, 35792554},
        {17, 5.0, 0, 35792554},    {18, 144.95, 0.01, 35752128}, {19, -107.3, 0, 35792554},
        {21, 95.0, 0, 35792554},   {22, 167.0, 0, 35792554},
    };
    // Each listed entry's position is computed once, from longitude, latitude and height above the
    // ellipsoid.
    for (const Geo& g : kGeos)
        BLHtoXYZWgs84(g.latDeg * kPi / 180.0, g.lonDeg * kPi / 180.0, g.height, SbasGeoTable[g.entry]);
}

int CGnssEphemeris::SelectEphemeris(const EphemerisStore& store, int32_t week, int32_t sat, int16_t system,
                                    double t, int32_t selectionMode, bool ignoreHealth, GnssEph& out)
{
    const auto& recs = store.records;
    // Mode 1 reads a fixed slot, and BDS gets a second try 64 slots further on. The record must be
    // healthy unless ignoreHealth is set, and it must be younger than AgeLimit.
    if (selectionMode == 1) {
        int64_t slot = int64_t{sat} + SlotOffset(system);
        if (slot < 0 || slot >= static_cast<int64_t>(recs.size()))
            return 0;
        if (recs[slot].sat != sat) {
            if (system != SysBds)
                return 0;
            slot += 64;
            if (slot >= static_cast<int64_t>(recs.size()) || recs[slot].sat != sat)
                return 0;
        }
        out = recs[slot];
        if (!ignoreHealth && out.health != 0)
            return 0;
        return HeadAge(out, week, t) < AgeLimit(system) ? 1 : 0;
    }

    // Other modes scan every record of the satellite and keep the one closest in time, stopping as
    // soon as the best is below EarlyStopAge; on a tie the earlier record is kept.
    const bool kepler = system == SysGps || system == SysGalileo || system == SysQzss || system == SysBds;
    double best = 0;
    bool found = false;
    for (const GnssEph& eph : recs) {
        if (eph.sat != sat || (!ignoreHealth && eph.health != 0))
            continue;
        double age = HeadAge(eph, week, t);
        // A record dated at toe 0 may belong to the week on either side of the request.
        if (kepler && eph.toe == 0.0 && (system != SysBds || eph.bdsSkip == 0) && age > 302400.0)
            age = std::fabs(age - kWeek);
        if (!found || age < best) {
            best = age;
            found = true;
            out = eph;
            if (best < EarlyStopAge(system))
                break;
        }
    }
    // A best age of 14400 s or more fails, a BDS record must have bdsSkip 0 or 1, and all others
    // must be within AgeLimit.
    if (!found || best >= 14400.0)
        return 0;
    if (system == SysBds && out.bdsSkip != 0 && out.bdsSkip != 1)
        return 0;
    return best < AgeLimit(system) ? 1 : 0;
}

int CGnssEphemeris::EvalKepler(const GnssEph& eph, double t, bool clockOnly, double* pos, double& clock,
                               double* vel, double* rel, const KeplerConstants& k)
{
    // The position output is required unless only the clock is wanted.
    if (!pos && !clockOnly)
        return 0;
    const double tk = WrapWeek(t - eph.toe);
    const double tc = WrapWeek(t - eph.tocSow);
    // The clock polynomial runs in time from tocSow, folded into half a week; for example af0 =
    // 1e-4, af1 = 1e-11 and tc = 100 give 1e-4 + 1e-9.
    clock = eph.af0 + eph.af1 * tc + eph.af2 * tc * tc;
    if (clockOnly)
        return 1;

    // With the low-orbit branch on and sqrtA under 2550, eccentricity, IDOT and deltaN are
    // dropped, the anomaly stays at M0, and the node below ignores tk.
    const bool still = k.lowOrbitBranch && eph.sqrtA < 2550.0;
    const double e = still ? 0.0 : eph.e;
    const double idot = still ? 0.0 : eph.IDOT;
    const double a = eph.sqrtA * eph.sqrtA;
    const double n0 = std::sqrt(k.gm) / (eph.sqrtA * eph.sqrtA * eph.sqrtA);
    const double n = still ? n0 : n0 + eph.deltaN;
    const double m = still ? eph.M0 : eph.M0 + n * tk;

    // Newton iteration on Kepler's equation M = E - e sin E, starting from E = M + e sin M, for up
    // to 20 steps or until a step is at most 1e-11.
    double ea = m + e * std::sin(m);
    for (int i = 0; i < 20; ++i) {
        const double de = (m - (ea - e * std::sin(ea))) / (1.0 - e * std::cos(ea));
        ea += de;
        if (std::fabs(de) <= 1e-11)
            break;
    }
    const double sinE = std::sin(ea), cosE = std::cos(ea);
    if (rel)
        *rel = k.f * e * eph.sqrtA * sinE * kLight;

    const double v = std::atan2(std::sqrt(1.0 - e * e) * sinE, cosE - e);
    const double phi = v + eph.omega;
    const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
    const double u = phi + eph.Cus * s2 + eph.Cuc * c2;
    const double r = a * (1.0 - e * cosE) + eph.Crs * s2 + eph.Crc * c2;
    const double inc = eph.i0 + idot * tk + eph.Cis * s2 + eph.Cic * c2;

    // The GEO branch applies only when the low-orbit branch is off, which among the wrappers here
    // is EvalBdsKepler, and only to satellites that IsBdsGeoSatellite selects.
    const bool geo = !k.lowOrbitBranch && IsBdsGeoSatellite(eph.sat);
    double omegaRate = eph.OMEGAdot - k.earthRate;
    double node;
    // The node rate subtracts the earth's rotation except for GEO satellites, whose elements are
    // rotated into the earth frame by the code below.
    if (still)
        node = eph.OMEGA0 - eph.OMEGAdot * eph.toe;
    else if (geo) {
        omegaRate = eph.OMEGAdot;
        node = eph.OMEGA0 + eph.OMEGAdot * tk - k.earthRate * eph.toe;
    } else
        node = eph.OMEGA0 + omegaRate * tk - k.earthRate * eph.toe;

    const double xp = r * std::cos(u), yp = r * std::sin(u);
    const double cO = std::cos(node), sO = std::sin(node), ci = std::cos(inc), si = std::sin(inc);
    double p[3] = {xp * cO - yp * ci * sO, xp * sO + yp * ci * cO, yp * si};

    double vv[3] = {};
    // The velocity differentiates each step above, and the last terms add the node's rotation at
    // omegaRate.
    if (vel) {
        const double edot = n / (1.0 - e * cosE);
        const double phidot = edot * std::sqrt(1.0 - e * e) / (1.0 - e * cosE);
        const double udot = phidot * (1.0 + 2.0 * (eph.Cus * c2 - eph.Cuc * s2));
        const double rdot = a * e * sinE * edot + 2.0 * phidot * (eph.Crs * c2 - eph.Crc * s2);
        const double incdot = idot + 2.0 * phidot * (eph.Cis * c2 - eph.Cic * s2);
        const double xpd = rdot * std::cos(u) - r * udot * std::sin(u);
        const double ypd = rdot * std::sin(u) + r * udot * std::cos(u);
        vv[0] = xpd * cO - ypd * ci * sO + yp * si * sO * incdot - p[1] * omegaRate;
        vv[1] = xpd * sO + ypd * ci * cO - yp * si * incdot * cO + p[0] * omegaRate;
        vv[2] = ypd * si + yp * ci * incdot;
    }

    if (geo) {
        // GEO elements are given in a frame tilted by 5 degrees: rotate about X, then about Z by the
        // earth's rotation since toe.
        const double cx = std::cos(kBdsGeoTilt), sx = std::sin(kBdsGeoTilt);
        const double az = k.earthRate * tk, cz = std::cos(az), sz = std::sin(az);
        auto tilt = [&](const double in[3], double out[3]) {
            out[0] = in[0];
            out[1] = cx * in[1] + sx * in[2];
            out[2] = -sx * in[1] + cx * in[2];
        };
        double pt[3], vt[3];
        tilt(p, pt);
        p[0] = cz * pt[0] + sz * pt[1];
        p[1] = -sz * pt[0] + cz * pt[1];
        p[2] = pt[2];
        // Besides rotating the tilted velocity, this adds earthRate times the derivative of the Z
        // rotation applied to the tilted position.
        if (vel) {
            tilt(vv, vt);
            vv[0] = cz * vt[0] + sz * vt[1] + k.earthRate * (-sz * pt[0] + cz * pt[1]);
            vv[1] = -sz * vt[0] + cz * vt[1] + k.earthRate * (-cz * pt[0] - sz * pt[1]);
            vv[2] = vt[2];
        }
    }
    for (int i = 0; i < 3; ++i) {
        pos[i] = p[i];
        if (vel)
            vel[i] = vv[i];
    }
    return 1;
}

// The three wrappers differ only in the constants they pass to EvalKepler.
int CGnssEphemeris::EvalGpsKepler(const GnssEph& eph, double t, bool clockOnly, double* pos, double& clock,
                                  double* vel, double* rel)
{
    return EvalKepler(eph, t, clockOnly, pos, clock, vel, rel,
                      {3.986005e14, kEarthRate, -4.442807633e-10, true});
}

int CGnssEphemeris::EvalGalKepler(const GnssEph& eph, double t, bool clockOnly, double* pos, double& clock,
                                  double* vel, double* rel)
{
    return EvalKepler(eph, t, clockOnly, pos, clock, vel, rel,
                      {3.986004418e14, kEarthRate, -4.442807633e-10, true});
}

int CGnssEphemeris::EvalBdsKepler(const GnssEph& eph, double t, bool clockOnly, double* pos, double& clock,
                                  double* vel, double* rel)
{
    return EvalKepler(eph, t, clockOnly, pos, clock, vel, rel,
                      {3.986004418e14, kEarthRateGloBds, -4.442807309043976e-10, false});
}

int CGnssEphemeris::EvalBroadcast(int16_t system, const GnssEph& eph, double t, double pos[3], double& clock,
                                  double& tgd1, double& tgd2, double* vel, double* rel)
{
    // Group delays start at 0, so a failed or non-Kepler evaluation reports none; the exception is
    // BDS records of kind 1, which copy theirs in but still return 0.
    tgd1 = tgd2 = 0;
    switch (system) {
    case SysGps:
    case SysQzss:
        tgd1 = eph.TGD;
        tgd2 = eph.TGD2;
        return EvalGpsKepler(eph, t, false, pos, clock, vel, rel);
    case SysGalileo:
        tgd1 = eph.TGD;
        tgd2 = eph.TGD2;
        return EvalGalKepler(eph, t, false, pos, clock, vel, rel);
    case SysBds:
        if (eph.bdsSkip == 0) {
            tgd1 = eph.TGD;
            tgd2 = eph.TGD2;
            // BDS records are evaluated at t - 14 s, the offset of the BDS time scale from GPS
            // time.
            return EvalBdsKepler(eph, t - 14.0, false, pos, clock, vel, rel);
        }
        if (eph.bdsSkip == 1)
            SecondKindGroupDelays(eph, tgd1, tgd2);
        return 0;
    default: return 0;
    }
}

void CGnssEphemeris::RotateEarth(double travelTime, int16_t system, double vec[3])
{
    // Turns vec about Z by the earth's rotation during travelTime; for example 0.07 s at
    // 7.292115e-5 rad/s gives about 5.1e-6 rad.
    const double a = EarthRateOf(system) * travelTime;
    const double x = std::cos(a) * vec[0] + std::sin(a) * vec[1];
    const double y = std::cos(a) * vec[1] - std::sin(a) * vec[0];
    vec[0] = x;
    vec[1] = y;
}

int CGnssEphemeris::KeplerSatellite(const EphemerisStore& store, int32_t week, int32_t sat, double t,
                                    double rx, double ry, double rz, int32_t selectionMode,
                                    int32_t lightTimeMode, bool ignoreHealth, double pos[3], double vel[3],
                                    double& clock, double& rel, double& tgd1, double& tgd2)
{
    // The system comes from the satellite number, and SelectEphemeris picks the record before the
    // emission-time solve.
    const int16_t system = SystemOf(*this, sat);
    GnssEph eph;
    if (!SelectEphemeris(store, week, sat, system, t, selectionMode, ignoreHealth, eph))
        return 0;
    const double rcv[3] = {rx, ry, rz};
    auto eval = [&](double te, bool withVel, double p[3], double v[3], double& clk) {
        // The callback rewrites tgd1, tgd2 and rel on each evaluation, so they end up holding the
        // values from the last one.
        return EvalBroadcast(system, eph, te, p, clk, tgd1, tgd2, withVel ? v : nullptr, &rel) == 1;
    };
    return SolveEmissionTime(*this, system, eval, t, rcv, lightTimeMode, kKeplerLightTime, pos, vel, clock);
}
