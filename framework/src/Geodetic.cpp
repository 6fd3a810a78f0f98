// Conversions between geodetic and Earth-centred coordinates.
#include "framework/Geodetic.h"

#include <cmath>

#include "framework/DeGnssComm.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxRounds = 21;
constexpr double kLatTolerance = 1e-11;   // rad
constexpr double kHeightTolerance = 1e-5; // m
} // namespace

// n is the prime-vertical radius at this latitude. A null output pointer is skipped, and the
// result is always 1.
int CDeGnssComm::BLHTOXYZ(double lat, double lon, double h, double* x, double* y, double* z, double a,
                          double e)
{
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    const double e2 = e * e;
    const double n = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
    if (x)
        *x = (n + h) * cosLat * std::cos(lon);
    if (y)
        *y = (n + h) * cosLat * std::sin(lon);
    if (z)
        *z = (n * (1.0 - e2) + h) * sinLat;
    return 1;
}

// Zero coordinates come back for X = 0 or for a NaN in longitude, latitude or height.
geodetic::Blh XYZtoBLHCalc(double x, double y, double z, double a, double e)
{
    const geodetic::Blh none{0.0, 0.0, 0.0};
    if (x == 0.0)
        return none;
    const double p = std::sqrt(x * x + y * y);

    // atan covers only ±π/2, so the quadrant is restored for negative X: x=-1, y=1 gives -π/4 + π
    // = 3π/4.
    double lon = std::atan(y / x);
    if (x < 0.0)
        lon += (y < 0.0) ? -kPi : kPi;
    if (std::isnan(lon))
        return none;

    const double e2 = e * e;
#ifdef GNSS_FIRST_GENERATION
    const double startRadius = a;
#else
    // Under this build the start height is measured from the WGS84 radius whatever a is given.
    const double startRadius = geodetic::kWgs84A;
#endif
    double h = std::sqrt(x * x + y * y + z * z) - startRadius;
    double lat = std::atan(z / p / (1.0 - e2 * a / (h + a)));
    if (std::isnan(lat))
        return none;

    // Each round recomputes n, height and latitude from the last latitude. The loop stops once
    // both change within tolerance, or after 21 rounds with the last values.
    for (int round = 0; round < kMaxRounds; ++round) {
        const double sinLat = std::sin(lat);
        const double n = a / std::sqrt(1.0 - e2 * sinLat * sinLat);
        const double newH = p / std::cos(lat) - n;
        const double newLat = std::atan(z / p / (1.0 - e2 * n / (newH + n)));
        const bool settled =
            std::fabs(newLat - lat) <= kLatTolerance && std::fabs(newH - h) <= kHeightTolerance;
        lat = newLat;
        h = newH;
        if (settled)
            break;
    }
    if (std::isnan(lat) || std::isnan(h))
        return none;
    return {lat, lon, h};
}

geodetic::Xyz EnuToXyz(double x0, double y0, double z0, double north, double east, double up)
{
    double lat = 0.0;
    double lon = 0.0;
    // The base's latitude and longitude orient the local axes; a base at the origin uses latitude
    // and longitude 0.
    if (x0 != 0.0) {
        const geodetic::Blh base = XYZtoBLHCalc(x0, y0, z0, geodetic::kWgs84A, geodetic::kWgs84E);
        lat = base.lat;
        lon = base.lon;
    } else if (y0 != 0.0) {
        // XYZtoBLHCalc declines X = 0; latitude depends only on the distance from the axis.
        lat = XYZtoBLHCalc(std::fabs(y0), 0.0, z0, geodetic::kWgs84A, geodetic::kWgs84E).lat;
        lon = (y0 > 0.0) ? kPi / 2 : -kPi / 2;
    } else if (z0 != 0.0) {
        // A base on the Z axis is a pole, and its longitude stays 0.
        lat = (z0 > 0.0) ? kPi / 2 : -kPi / 2;
    }

    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    const double sinLon = std::sin(lon);
    const double cosLon = std::cos(lon);
    // The rows add north (-sinLat·cosLon, -sinLat·sinLon, cosLat), east (-sinLon, cosLon, 0) and
    // up (cosLat·cosLon, cosLat·sinLon, sinLat) to the base.
    return {
        x0 - sinLat * cosLon * north - sinLon * east + cosLat * cosLon * up,
        y0 - sinLat * sinLon * north + cosLon * east + cosLat * sinLon * up,
        z0 + cosLat * north + sinLat * up,
    };
}
