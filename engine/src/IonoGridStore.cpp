/*
 * Holds the TEC maps of one grid record, keyed by epoch, and turns a receiver position plus a
 * satellite's elevation and azimuth (radians) into a slant L1 delay. Load replaces the maps only
 * when the record's start and end identity changes, and it stores the grid geometry that
 * PiercePoint and Bilinear read, so Load must run before any query. SlantDelay finds the pierce
 * point on the shell, and TecAt reads it from the nearest map epoch. When that epoch is 900 s or
 * more away, TecAt also reads the next nearest epoch and interpolates linearly in time.
 */
#include "engine/IonoGridStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 57.295779513082;

double Seconds(const TecEpochKey& k)
{
    // Seconds counted from week 0, for example week 1 with ms 1500 gives 604801.5.
    return k.week * 604800.0 + k.ms / 1000.0;
}
} // namespace

double LinearInterpolate(double x1, double x2, double y1, double y2, double x)
{
    // Distance-weighted blend: at x1 it returns y1, at x2 it returns y2, and x outside [x1, x2]
    // extrapolates along the same line.
    return ((x - x1) * y2 + (x2 - x) * y1) / (x2 - x1);
}

void IonoGridStore::Clear()
{
    grids.clear();
}

int IonoGridStore::Load(const IonoGridRecord& r)
{
    const int32_t id[4] = {r.startWeek, r.startMs, r.endWeek, r.endMs};
    // Reloading the same record keeps the existing maps and geometry and still reports success.
    if (std::equal(id, id + 4, identity))
        return 1;
    Clear();
    std::copy(id, id + 4, identity);
    firstLat = r.firstLat, lastLat = r.lastLat, latStep = r.latStep;
    firstLon = r.firstLon, lastLon = r.lastLon, lonStep = r.lonStep;
    shellHeight = r.shellHeight;
    earthRadius = r.earthRadius;
    rows = r.rows;
    cols = r.cols;
    for (const auto& [key, source] : r.maps) {
        TecGrid& grid = grids[key];
        // Every map is sized from the record's rows and cols, whatever shape its source values
        // have.
        grid.Allocate(rows, cols);
        // A map smaller or larger than the record says is copied only where both have cells.
        for (int32_t i = 0; i < grid.rows && i < static_cast<int32_t>(source.values.size()); ++i)
            for (int32_t j = 0; j < grid.cols && j < static_cast<int32_t>(source.values[i].size()); ++j)
                grid.values[i][j] = source.values[i][j];
    }
    return 1;
}

IonoGridStore::Pierce IonoGridStore::PiercePoint(double lat, double lon, double elevation,
                                                 double azimuth) const
{
    // f is the sine of the zenith angle at the shell, psi is the Earth-central angle from receiver
    // to pierce point, and 1/sqrt(1 - f*f) is the obliquity.
    const double f = std::cos(elevation) * earthRadius / (earthRadius + shellHeight);
    const double psi = kPi / 2 - elevation - std::asin(f);
    const double bp =
        std::asin(std::sin(lat) * std::cos(psi) + std::cos(lat) * std::sin(psi) * std::cos(azimuth));
    const double across = std::asin(std::sin(psi) * std::sin(azimuth) / std::cos(bp));
    // Beyond 70 degrees of latitude, an azimuth that carries the path over the pole puts the
    // pierce longitude on the far side, so pi is added and the offset is subtracted.
    const bool overPole =
        (lat > 70.0 / kRadToDeg && std::tan(psi) * std::cos(azimuth) > std::tan(kPi / 2 - lat)) ||
        (lat < -70.0 / kRadToDeg && -std::tan(psi) * std::cos(azimuth) > std::tan(kPi / 2 + lat));
    return {bp, overPole ? lon + kPi - across : lon + across, 1.0 / std::sqrt(1.0 - f * f)};
}

double IonoGridStore::SlantDelay(int32_t week, double seconds, double lat, double lon, double elevation,
                                 double azimuth)
{
    const Pierce p = PiercePoint(lat, lon, elevation, azimuth);
    const double tec = TecAt(week, seconds, p.lat, p.lon);
    // The delay is 40.3 * TEC / f^2 at the L1 frequency, with 1e16 turning TEC units into
    // electrons per square metre, giving metres. For example, 10 TECU at obliquity 1 gives about
    // 1.62 m.
    return tec * p.obliquity * 40.3 / (1575.42e6 * 1575.42e6) * 1e16;
}

TecEpochKey IonoGridStore::NearestEpoch(const TecEpochKey& request) const
{
    // Passes {0, -1} as the key to skip, so only a map stored under that key would be passed over.
    return NextNearestEpoch(request, {0, -1});
}

TecEpochKey IonoGridStore::NextNearestEpoch(const TecEpochKey& request, const TecEpochKey& nearest) const
{
    // The result stays {0, 0} when there is no other map, and callers read week 0 as "none found".
    TecEpochKey best{0, 0};
    double bestDiff = std::numeric_limits<double>::infinity();
    for (const auto& [key, grid] : grids) {
        if (key == nearest)
            continue;
        // Strict < keeps the first key in map order when two epochs are equally far away.
        const double diff = std::fabs(Seconds(key) - Seconds(request));
        if (diff < bestDiff) {
            bestDiff = diff;
            best = key;
        }
    }
    return best;
}

double IonoGridStore::Bilinear(const TecGrid& grid, double latDeg, double lonDeg) const
{
    // The node counts are rounded from the geometry. For example, first 87.5, last -87.5 and step
    // -2.5 give floor(70 + 1.5) = 71 rows.
    const int64_t nr = static_cast<int64_t>(std::floor((lastLat - firstLat) / latStep + 1.5));
    const int64_t nc = static_cast<int64_t>(std::floor((lastLon - firstLon) / lonStep + 1.5));
    // The 1e-6 keeps a point lying exactly on a node from dropping into the previous cell through
    // rounding.
    const double fi = std::floor((latDeg - firstLat) / latStep + 1e-6);
    const double fj = std::floor((lonDeg - firstLon) / lonStep + 1e-6);
    // A point outside the grid, or on its last row or column, gets TEC 0.
    if (!(fi >= 0 && fi + 1 < nr && fj >= 0 && fj + 1 < nc))
        return 0.0;
    const int64_t i = static_cast<int64_t>(fi), j = static_cast<int64_t>(fj);
    // The grid's own size bounds the cells too: the geometry may promise more rows than a map holds.
    if (i + 1 >= grid.rows || j + 1 >= grid.cols)
        return 0.0;
    const double lat1 = firstLat + i * latStep, lat2 = lat1 + latStep;
    const double lon1 = firstLon + j * lonStep, lon2 = lon1 + lonStep;
    // Interpolates along longitude on the two bracketing rows first, then along latitude between
    // those results.
    const double a = LinearInterpolate(lon1, lon2, grid.values[i][j], grid.values[i][j + 1], lonDeg);
    const double b = LinearInterpolate(lon1, lon2, grid.values[i + 1][j], grid.values[i + 1][j + 1], lonDeg);
    return LinearInterpolate(lat1, lat2, a, b, latDeg);
}

double IonoGridStore::TecAt(int32_t week, double seconds, double lat, double lon)
{
    // Seconds are rounded to the nearest millisecond to form the key.
    const TecEpochKey request{week, static_cast<int32_t>(std::floor(seconds * 1000.0 + 0.5))};
    const TecEpochKey nearest = NearestEpoch(request);
    // With no maps loaded the TEC is 0.
    if (nearest.week == 0)
        return 0.0;
    const double latDeg = lat * kRadToDeg, lonDeg = lon * kRadToDeg;
    const double t = Seconds(request);
    const double v1 = Bilinear(grids.at(nearest), latDeg, lonDeg);
    // Within 15 minutes of a map, that map is used alone; the 0.1 scales stored values to TEC
    // units.
    if (std::fabs(Seconds(nearest) - t) < 900.0)
        return v1 * 0.1;
    const TecEpochKey next = NextNearestEpoch(request, nearest);
    if (next.week == 0)
        return 0.0;
    const double v2 = Bilinear(grids.at(next), latDeg, lonDeg);
    double t1 = Seconds(nearest), t2 = Seconds(next), a = v1, b = v2;
    // Orders the pair so that t1 < t2. A request outside both epochs extrapolates, for example t1
    // = 0, t2 = 7200, t = 1800 gives 0.75a + 0.25b.
    if (t1 > t2) {
        std::swap(t1, t2);
        std::swap(a, b);
    }
    return (a * (t2 - t) + b * (t - t1)) / (t2 - t1) * 0.1;
}
