// Geodetic conversions and the four coordinate exports of the decoding core.
#include "Geodesy.h"

#include <cmath>

#include "DecoderGpsDataApp.h"
#include "core/DeHub.h"

namespace coord {
namespace {
// Iteration stops after 21 rounds or once both latitude and height settle within these tolerances.
constexpr int kMaxRounds = 21;
constexpr double kLatTolerance = 1e-11;   // rad
constexpr double kHeightTolerance = 1e-5; // m
} // namespace

geodetic::Xyz BlhToXyz(double lat, double lon, double h, double a, double b)
{
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    // n is the prime-vertical radius. Z uses n·b²/a². For example, lat = lon = h = 0 gives (a, 0,
    // 0).
    const double n = a * a / std::sqrt(a * a * cosLat * cosLat + b * b * sinLat * sinLat);
    return {(n + h) * cosLat * std::cos(lon), (n + h) * cosLat * std::sin(lon),
            (n * b * b / (a * a) + h) * sinLat};
}

geodetic::Blh XyzToBlh(double x, double y, double z, double a, double e2, bool* ok)
{
    // p is the distance from the polar axis.
    const double p = std::hypot(x, y);
    if (ok)
        *ok = p != 0.0 || z != 0.0;
    if (p == 0.0 && z == 0.0)
        return {0.0, 0.0, 0.0};
    // atan2 keeps the quadrant of (X, Y) and stays defined on X = 0; -pi is reported as pi.
    double lon = std::atan2(y, x);
    if (lon <= -kPi)
        lon = kPi;

    // The first height is the distance from the centre minus a, and it seeds the first latitude.
    double h = std::sqrt(x * x + y * y + z * z) - a;
    double lat = std::atan2(z, p * (1.0 - e2 * a / (a + h)));
    for (int round = 0; round < kMaxRounds; ++round) {
        const double sinLat = std::sin(lat);
        const double w = std::sqrt(1.0 - e2 * sinLat * sinLat);
        const double n = a / w;
        // Equal to p / cos(lat) - N, but without its loss of precision towards the poles.
        const double newH = p * std::cos(lat) + z * sinLat - a * w;
        const double newLat = std::atan2(z, p * (1.0 - e2 * n / (n + newH)));
        // When the loop runs out of rounds, the last estimate is returned.
        const bool settled = std::fabs(newLat - lat) <= kLatTolerance && std::fabs(newH - h) <= kHeightTolerance;
        lat = newLat;
        h = newH;
        if (settled)
            break;
    }
    return {lat, lon, h};
}
} // namespace coord

geodetic::Blh XYZtoBLHWgs84(double x, double y, double z)
{
    // ok is not requested, so the origin silently yields zeros.
    return coord::XyzToBlh(x, y, z, geodetic::kWgs84A, coord::kWgs84E2);
}

namespace {
void Store(const geodetic::Blh& r, double* lat, double* lon, double* h)
{
    *lat = r.lat;
    *lon = r.lon;
    *h = r.h;
}
} // namespace

KVL_EXPORT int BLHTOXYZ(void* object, const double* lat, const double* lon, const double* h, double* x,
                        double* y, double* z)
{
    if (!object)
        return 0;
    // Returns 0 without writing outputs for a null object. Otherwise it passes WGS-84 a and the
    // unsquared eccentricity to the object's method.
    return static_cast<CDecoderGpsDataApp*>(object)->BLHTOXYZ(*lat, *lon, *h, x, y, z, geodetic::kWgs84A,
                                                               geodetic::kWgs84E);
}

KVL_EXPORT int BLHtoXYZ(void* /*object*/, const double* lat, const double* lon, const double* h, double a,
                        double b, double* x, double* y, double* z)
{
    // Uses no object and always returns 1.
    const geodetic::Xyz r = coord::BlhToXyz(*lat, *lon, *h, a, b);
    *x = r.x;
    *y = r.y;
    *z = r.z;
    return 1;
}

KVL_EXPORT int XYZTOBLH(void* /*object*/, const double* x, const double* y, const double* z, double* lat,
                        double* lon, double* h)
{
    Store(XYZtoBLHWgs84(*x, *y, *z), lat, lon, h);
    return 1;
}

KVL_EXPORT int XYZtoBLH(void* /*object*/, const double* x, const double* y, const double* z, double a,
                        double b, double* lat, double* lon, double* h)
{
    bool ok = true;
    // b is turned into the squared eccentricity. The result is 0 only at the Earth's centre.
    Store(coord::XyzToBlh(*x, *y, *z, a, coord::SquaredEccentricity(a, b), &ok), lat, lon, h);
    return ok ? 1 : 0;
}
