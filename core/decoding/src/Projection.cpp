// Gauss-Krueger (Redfearn's series) and Lambert conformal conic with one standard parallel.
#include "Projection.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kOriginLimit = 1.5707914786580854; // rad: a cone needs a parallel off the pole
// Latitudes within this many radians of ±π/2 are taken as a pole, where the cone radius is left at
// 0.
constexpr double kPoleTolerance = 1e-10;
} // namespace

void CProjectGS::SetParameters(double a_, double invF_, double phi0_, double lambda0_, double FN_, double FE_,
                               double k0_, double h_, int32_t unused_)
{
    a = a_;
    invF = invF_;
    // b is the semi-minor axis derived from a and the inverse flattening; the default a and invF
    // give the header's default b.
    b = a_ * (1.0 - 1.0 / invF_);
    phi0 = phi0_;
    lambda0 = lambda0_;
    FN = FN_;
    FE = FE_;
    k0 = k0_;
    h = h_;
    unused = unused_;
}

double CProjectGS::MeridianArc(double lat) const
{
    // E2 returns the squared eccentricity 2f − f² with f = 1/invF.
    const double e2 = E2();
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double e8 = e6 * e2;
    // A to E are the coefficients of the meridian-distance series expanded in e² up to e⁸; the
    // sine terms below use them halved, quartered, and so on.
    const double A = 1.0 + 3.0 / 4 * e2 + 45.0 / 64 * e4 + 175.0 / 256 * e6 + 11025.0 / 16384 * e8;
    const double B = 3.0 / 4 * e2 + 15.0 / 16 * e4 + 525.0 / 512 * e6 + 2205.0 / 2048 * e8;
    const double C = 15.0 / 64 * e4 + 105.0 / 256 * e6 + 2205.0 / 4096 * e8;
    const double D = 35.0 / 512 * e6 + 315.0 / 2048 * e8;
    const double E = 315.0 / 16384 * e8;
    // The result is the distance along the meridian from the equator to lat, on an ellipsoid whose
    // semi-major axis is raised by h; at lat = 0 every sine is 0, so it returns 0.
    return (a + h) * (1.0 - e2) *
           (A * lat - B / 2 * std::sin(2 * lat) + C / 4 * std::sin(4 * lat) - D / 6 * std::sin(6 * lat) +
            E / 8 * std::sin(8 * lat));
}

// Nothing is range-checked: w is not wrapped, and the return is always 1. At lat = phi0 and lon =
// lambda0, w and x are 0, both series vanish, and the outputs are exactly FN and FE.
int CProjectGS::Forward(double lat, double lon, double* northing, double* easting) const
{
    const double e2 = E2();
    const double w = lon - lambda0;
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    const double t = std::tan(lat);
    const double t2 = t * t;
    const double q = 1.0 - e2 * sinLat * sinLat;
    const double nu = (a + h) / std::sqrt(q);
    const double rho = (a + h) * (1.0 - e2) / std::pow(q, 1.5);
    // psi is the ratio of the prime-vertical to the meridian radius of curvature, in which the
    // higher series terms are written.
    const double psi = nu / rho;
    const double psi2 = psi * psi;
    const double psi3 = psi2 * psi;
    const double psi4 = psi3 * psi;
    const double x = w * cosLat;
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double x5 = x3 * x2;
    const double x7 = x5 * x2;

    // The northing is the scaled arc from phi0 plus nu·w·sinLat times this series in x = w·cosLat,
    // cut after the x⁷ term.
    const double northSeries =
        x / 2 + (4 * psi2 + psi - t2) * x3 / 24 +
        (8 * psi4 * (11 - 24 * t2) - 28 * psi3 * (1 - 6 * t2) + psi2 * (1 - 32 * t2) - 2 * psi * t2 + t2 * t2) *
            x5 / 720 +
        (1385 - 3111 * t2 + 543 * t2 * t2 - t2 * t2 * t2) * x7 / 40320;
    *northing = k0 * (MeridianArc(lat) - MeridianArc(phi0)) + FN + k0 * nu * w * sinLat * northSeries;

    // The easting is k0·nu times a series in odd powers of x, plus the false easting.
    const double eastSeries = x + (psi - t2) * x3 / 6 +
                              (4 * psi3 * (1 - 6 * t2) + psi2 * (1 + 8 * t2) - 2 * psi * t2 + t2 * t2) * x5 / 120 +
                              (61 - 479 * t2 + 179 * t2 * t2 - t2 * t2 * t2) * x7 / 5040;
    *easting = k0 * nu * eastSeries + FE;
    return 1;
}

CProject::CProject()
{
    // The returned flags are not checked, but these values fall inside every range SetLambert1
    // tests (1/f is about 298, phi0 is π/4), so the preset is stored.
    SetLambert1(6378137.0, 1.0 / 298.257223563, kPi / 4, 0.0, 0.0, 0.0, 1.0);
}

double CProject::T(double lat) const
{
    // t(φ) = tan(π/4 − φ/2) / ((1 − e·sinφ)/(1 + e·sinφ))^(e/2); at φ = 0 both parts are 1, so t =
    // 1.
    const double s = e * std::sin(lat);
    return std::tan(kPi / 4 - lat / 2) / std::pow((1.0 - s) / (1.0 + s), halfE);
}

int CProject::SetLambert1(double a_, double f_, double phi0_, double lambda0_, double FE_, double FN_, double k0_)
{
    // Every failing check adds its bit, so a = 0 together with k0 = 5 returns 0x80 | 0x40 = 0xC0;
    // nothing is stored unless all checks pass.
    int flags = 0;
    if (a_ <= 0)
        flags |= kBadAxis;
    // Written so that f = 0 (and a NaN) fails too.
    if (!(1.0 / f_ >= 250 && 1.0 / f_ <= 350))
        flags |= kBadFlattening;
    // phi0 = 0 is refused because n = sin(phi0) would be 0, and rho0 divides by n.
    if (!(phi0_ >= -kOriginLimit && phi0_ <= kOriginLimit) || phi0_ == 0)
        flags |= kBadOrigin;
    if (!(lambda0_ >= -kPi && lambda0_ <= 2 * kPi))
        flags |= kBadMeridian;
    if (!(k0_ >= 0.3 && k0_ <= 3))
        flags |= kBadScale;
    if (flags)
        return flags;

    a = a_;
    f = f_;
    phi0 = phi0_;
    FE = FE_;
    FN = FN_;
    k0 = k0_;
    // lambda0 is kept within −π to π: an input of 3π/2 is stored as −π/2.
    lambda0 = lambda0_ > kPi ? lambda0_ - 2 * kPi : lambda0_;
    e = std::sqrt(2 * f - f * f);
    halfE = e / 2;
    // With one standard parallel the cone constant n is sin(phi0), negative for a southern cone.
    n = std::sin(phi0);
    t0 = T(phi0);
    const double s = e * std::sin(phi0);
    // rho0 is the scaled radius of the origin parallel: a·k0·cos φ0 / (√(1 − e² sin² φ0)·n).
    rho0 = a * k0 * std::cos(phi0) / (std::sqrt(1.0 - s * s) * n);
    rho0North = rho0;
    return 0;
}

int CProject::Lambert1Forward(double lat, double lon, double* easting, double* northing) const
{
    int result = 0;
    if (!(lat >= -kPi / 2 && lat <= kPi / 2))
        result |= 1;
    if (!(lon >= -kPi && lon <= 2 * kPi))
        result |= 2;
    if (result)
        return result;

    double rho = 0.0;
    // Away from the poles rho = rho0·(t/t0)^n; at the pole on the apex side rho stays 0.
    if (std::fabs(std::fabs(lat) - kPi / 2) > kPoleTolerance) {
        rho = rho0 * std::pow(T(lat) / t0, n);
    } else if (lat * n <= 0) {
        return 1; // the pole the cone does not contain
    }
    // dl is wrapped into −π to π: lon = 2π − 0.1 with lambda0 = 0 gives dl = −0.1.
    double dl = lon - lambda0;
    if (dl > kPi)
        dl -= 2 * kPi;
    else if (dl < -kPi)
        dl += 2 * kPi;
    // At lat = phi0 and lon = lambda0, t = t0, so rho = rho0 and theta = 0, giving easting FE and
    // northing rho0North − rho0 + FN = FN.
    const double theta = n * dl;
    *easting = rho * std::sin(theta) + FE;
    *northing = rho0North - rho * std::cos(theta) + FN;
    return 0;
}
