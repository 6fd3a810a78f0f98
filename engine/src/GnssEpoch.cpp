/*
 * Computes each satellite's position, clock and correction terms for one epoch of the store.
 * SatelliteOrbit picks a precise-table or broadcast orbit. ComputeSatellites writes it into
 * store.geometry with azimuth and elevation from AzimuthElevation. ApplyCorrections then reads
 * that geometry and fills each satellite's model map, so it must run after ComputeSatellites at
 * the same receiver position. The class also reaches SystemOf and SatelliteModels, and it keeps
 * ionoGrid between calls, reloading it for each grid record it uses.
 */
#include "engine/GnssEpoch.h"

#include <cmath>

#include "EmissionTime.h"
#include "core/Matrix.h"
#include "engine/MatrixProgress.h"
#include "framework/Geodetic.h"

using namespace engine;

namespace {

constexpr double kPi = 3.14159265358979323846;
// L1 carrier frequency in hertz. It is the default frequency in ApplyCorrections and the reference
// for scaling grid delays to other frequencies.
constexpr double kL1 = 1575.42e6;

// Clears position, velocity, relativistic, group-delay, residual and model terms. Azimuth and
// elevation are cleared only when angles is true, so a caller can keep a satellite's last known
// angles.
void ZeroGeometry(SatGeom& g, bool angles)
{
    if (angles)
        g.azimuth = g.elevation = 0;
    for (int i = 0; i < 3; ++i)
        g.pos[i] = g.vel[i] = 0;
    g.relativistic = 0;
    g.groupDelay[0] = g.groupDelay[1] = 0;
    g.residual = 0;
    g.models.clear();
}

} // namespace

// Installs EngineMatrixProgress as the Matrix class-wide product progress hook; every construction
// sets it again.
CGnssEpoch::CGnssEpoch()
{
    Matrix::productProgress = EngineMatrixProgress;
}

int CGnssEpoch::SetDebugName(const std::string& name, int32_t number)
{
    debugName = name;
    debugNumber = number;
    return 0;
}

// Returns source 0 for a precise-table orbit, 1 for a broadcast solution and -1 when neither gives
// one. Tables are tried in order and the first one that answers wins. A precise result rejected by
// the clock test falls through to the broadcast path.
CGnssEpoch::Orbit CGnssEpoch::SatelliteOrbit(int32_t sat, int32_t week, double t, const double rcv[3],
                                             const PreciseOrbitSet* precise,
                                             const EphemerisStore& ephemerides, int32_t selectionMode,
                                             int32_t lightTimeMode, bool ignoreHealth)
{
    const int16_t system = SystemOf(*this, sat);
    Orbit o;
    if (precise && !precise->tables.empty()) {
        bool found = false;
        for (const PreciseOrbitTable& table : precise->tables)
            if (PreciseSatellite(&table, week, sat, t, rcv[0], rcv[1], rcv[2], lightTimeMode, o.pos, o.vel,
                                 o.clock)) {
                found = true;
                break;
            }
        if (found) {
            bool accept = true;
            // A precise clock far from the broadcast one belongs to another clock datum or a bad table.
            if (system == SysGps || system == SysGalileo || system == SysBds || system == SysSbas ||
                system == SysQzss) {
                double broadcast = 0, g1 = 0, g2 = 0;
                // The test runs only when a broadcast clock is found. For example, a 1 µs
                // difference scales to about 300 m, above 100, so the precise orbit is dropped;
                // GLONASS satellites skip this test.
                if (BroadcastClock(ephemerides, system, week, sat, t, selectionMode, broadcast, g1, g2) ==
                        1 &&
                    std::fabs(o.clock - broadcast) * kLight > 100.0)
                    accept = false;
            }
            if (accept) {
                o.source = 0;
                return o;
            }
        }
    }
    // Reset because a rejected precise lookup has already written pos, vel and clock.
    o = Orbit{};
    int ok = 0;
    switch (system) {
    case SysGps:
    case SysGalileo:
    case SysBds:
    case SysQzss:
        ok = KeplerSatellite(ephemerides, week, sat, t, rcv[0], rcv[1], rcv[2], selectionMode, lightTimeMode,
                             ignoreHealth, o.pos, o.vel, o.clock, o.rel, o.tgd1, o.tgd2);
        break;
    case SysGlonass:
        ok = GlonassSatellite(ephemerides, week, sat, t, rcv[0], rcv[1], rcv[2], selectionMode, lightTimeMode,
                              ignoreHealth, o.pos, o.vel, o.clock, o.channel);
        break;
    case SysSbas: ok = SbasGeoPosition(sat - 1792, o.pos, o.vel, o.clock); break;
    default: break;
    }
    o.source = ok == 1 ? 1 : -1;
    return o;
}

// Fills store.geometry for each satellite of the epoch as seen from rx, ry, rz. ApplyCorrections
// and the solver read these values, so this call comes first. Always returns 0.
int CGnssEpoch::ComputeSatellites(const PreciseOrbitSet* precise, double rx, double ry, double rz,
                                  GnssEpoch40& store, const EphemerisStore& ephemerides,
                                  int32_t selectionMode, int32_t lightTimeMode, bool keepResidual,
                                  bool ignoreHealth)
{
    const double rcv[3] = {rx, ry, rz};
    const int32_t week = store.time.week;
    const double t = store.time.secondsOfWeek;
    for (auto& [sat, entry] : store.sats) {
        // Excluded satellites keep no orbit and have their angles zeroed as well.
        if (entry.flags == SatExcluded) {
            ZeroGeometry(store.geometry[sat], true);
            continue;
        }
        const Orbit o = SatelliteOrbit(sat, week, t, rcv, precise, ephemerides, selectionMode, lightTimeMode,
                                       ignoreHealth);
        if (o.source < 0) {
            entry.flags = SatNoOrbit;
            // The map lookup below creates the entry when it is missing. A new entry gets zeroed
            // angles; an existing one keeps its last azimuth and elevation.
            const bool isNew = store.geometry.find(sat) == store.geometry.end();
            ZeroGeometry(store.geometry[sat], isNew);
            continue;
        }
        // Only a broadcast GLONASS solution fills a frequency number that was not given, taking
        // the channel's low byte as a signed value.
        if (o.source == 1 && SystemOf(*this, sat) == SysGlonass && entry.freqNo == gnss::kFreqNotGiven)
            entry.freqNo = static_cast<int8_t>(o.channel & 0xFF);
        SatGeom& g = store.geometry[sat];
        g.source = o.source;
        g.groupDelay[0] = o.tgd1;
        g.groupDelay[1] = o.tgd2;
        // With keepResidual false, a residual from an earlier solve is cleared because it belongs
        // to the old geometry.
        if (!keepResidual)
            g.residual = 0;
        g.relativistic = o.rel;
        for (int i = 0; i < 3; ++i) {
            g.pos[i] = o.pos[i];
            g.vel[i] = o.vel[i];
        }
        g.clockOffset = o.clock;
        // With rx equal to 0, for example when a solve restarts from the earth's centre, both
        // angles come out 0.
        AzimuthElevation(rx, ry, rz, o.pos[0], o.pos[1], o.pos[2], g.azimuth, g.elevation);
    }
    return 0;
}

// Single-satellite form with light-time mode 1 and health checks on. It returns 0 when no orbit is
// found, leaving out with zeroed relativistic and group-delay terms and its other fields
// unchanged.
int CGnssEpoch::ComputeOneSatellite(SatGeom& out, double rx, double ry, double rz, int32_t week, double t,
                                    int32_t sat, const PreciseOrbitSet* precise,
                                    const EphemerisStore& ephemerides, int32_t selectionMode)
{
    out.relativistic = 0;
    out.groupDelay[0] = out.groupDelay[1] = 0;
    const double rcv[3] = {rx, ry, rz};
    const Orbit o = SatelliteOrbit(sat, week, t, rcv, precise, ephemerides, selectionMode, 1, false);
    if (o.source < 0)
        return 0;
    out.source = o.source;
    out.relativistic = o.rel;
    out.groupDelay[0] = o.tgd1;
    out.groupDelay[1] = o.tgd2;
    for (int i = 0; i < 3; ++i) {
        out.pos[i] = o.pos[i];
        out.vel[i] = o.vel[i];
    }
    out.clockOffset = o.clock;
    return 1;
}

// Rotates the receiver-to-satellite vector into north, east and up at the receiver's WGS84
// latitude and longitude. Returns 0 with both angles 0 when rx is exactly 0.
int CGnssEpoch::AzimuthElevation(double rx, double ry, double rz, double sx, double sy, double sz,
                                 double& azimuth, double& elevation)
{
    azimuth = elevation = 0;
    if (rx == 0.0)
        return 0;
    const geodetic::Blh b = XYZtoBLHCalc(rx, ry, rz, geodetic::kWgs84A, geodetic::kWgs84E);
    const double sB = std::sin(b.lat), cB = std::cos(b.lat), sL = std::sin(b.lon), cL = std::cos(b.lon);
    const double rot[3][3] = {{-sB * cL, -sB * sL, cB}, {-sL, cL, 0}, {cB * cL, cB * sL, sB}};
    Matrix r(3, 3), d(3, 1);
    const double diff[3] = {sx - rx, sy - ry, sz - rz};
    for (uint32_t i = 0; i < 3; ++i) {
        d.SetAt(i, 0, diff[i]);
        for (uint32_t j = 0; j < 3; ++j)
            r.SetAt(i, j, rot[i][j]);
    }
    const Matrix neu = r * d;
    const double n = neu.GetAt(0, 0), e = neu.GetAt(1, 0), u = neu.GetAt(2, 0);
    // Azimuth runs clockwise from north in [0, 2π). A satellite due west gives atan2(-1, 0) =
    // -π/2, which is stored as 3π/2.
    azimuth = std::atan2(e, n);
    if (azimuth < 0)
        azimuth += 2 * kPi;
    elevation = std::atan(u / std::sqrt(n * n + e * e));
    return 1;
}

// Fills each usable satellite's model map through SatelliteModels and sets the relativistic term.
// When grids is given, it replaces model 1 with a grid slant delay. Satellites with negative flags
// or no geometry are skipped.
int CGnssEpoch::ApplyCorrections(const FixOptions& options, double rx, double ry, double rz,
                                 GnssEpoch40& store, const IonoGridSet* grids)
{
    const int32_t week = store.time.week;
    const double sow = store.time.secondsOfWeek;
    const double epochTime = week * kWeek + sow;
    const uint8_t ionoFlags = static_cast<uint8_t>(options.ionoFlags & 0xFF);
    for (auto& [sat, entry] : store.sats) {
        if (entry.flags < 0)
            continue;
        auto it = store.geometry.find(sat);
        if (it == store.geometry.end())
            continue;
        SatGeom& g = it->second;
        const int16_t system = SystemOf(*this, sat);
        double f = kL1;
        if (system == SysGlonass)
            f = 1602e6 + static_cast<int8_t>(entry.freqNo) * 562500.0;
        else if (system == SysBds)
            f = 1561.098e6;
        // Bit 0 of ionoFlags selects model 1 for GPS with gpsIono, and bit 1 selects model 2 for
        // BDS with bdsIono. Every other system gets model 0.
        int32_t model = 0;
        const double* params = options.gpsIono;
        if (system == SysGps && (ionoFlags & 0x1))
            model = 1;
        else if (system == SysBds && (ionoFlags & 0x2)) {
            model = 2;
            params = options.bdsIono;
        }
        double rel = 0;
        SatelliteModels(store, rx, ry, rz, g.pos, g.vel, model, params, g.azimuth, g.elevation, f, g.models,
                        rel);
        // Only GLONASS and precise orbits take the computed term, negated; broadcast Kepler orbits
        // keep the value their ephemeris step supplied.
        if (system == SysGlonass || g.source == 0)
            g.relativistic = -rel;
        if (!grids)
            continue;
        // The first record whose time span holds the epoch is used and the search stops there,
        // even when the elevation test rejects it.
        for (const IonoGridRecord& rec : grids->records) {
            const double start = rec.startWeek * kWeek + rec.startMs / 1000;
            const double end = rec.endWeek * kWeek + rec.endMs / 1000;
            if (epochTime < start || epochTime > end)
                continue;
            if (g.elevation > 0 && g.elevation <= kPi / 2) {
                const geodetic::Blh b = XYZtoBLHCalc(rx, ry, rz, geodetic::kWgs84A, geodetic::kWgs84E);
                ionoGrid.Load(rec);
                const double d = ionoGrid.SlantDelay(week, sow, b.lat, b.lon, g.elevation, g.azimuth);
                // The delay is scaled by (kL1/f)² to the satellite's frequency; for BDS that
                // factor is about 1.018.
                g.models[1] = -d * (kL1 / f) * (kL1 / f);
            }
            break;
        }
    }
    return 0;
}
