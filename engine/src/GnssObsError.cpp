/*
 * Computes the per-satellite model terms that ApplyCorrections stores: two tropospheric delays, a
 * broadcast ionospheric model, a thin-shell ionospheric estimate and a relativistic term.
 * SatelliteModels is the entry point. It clears the model map and fills key 5 with the
 * Saastamoinen-Niell delay, 6 with Hopfield, 2 with Klobuchar (or 0 for BDS) and 3 with the
 * thin-shell value. Each model gets the receiver position on its own and converts it to latitude,
 * longitude and height. Angles are in radians throughout.
 */
#include "engine/GnssObsError.h"

#include <algorithm>
#include <cmath>

#include "framework/Geodetic.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLight = 299792458.0;

geodetic::Blh Receiver(double x, double y, double z)
{
    return XYZtoBLHCalc(x, y, z, geodetic::kWgs84A, geodetic::kWgs84E);
}

// Niell coefficients at latitudes 15, 30, 45, 60 and 75 degrees, as Niell (1996) publishes them.
constexpr double kHydroAvg[3][5] = {{0.0012769934, 0.001268323, 0.0012465397, 0.0012196049, 0.0012045996},
                                    {0.0029153695, 0.0029152299, 0.0029288445, 0.0029022565, 0.0029024912},
                                    {0.062610505, 0.062837393, 0.063721774, 0.063824265, 0.064258455}};
constexpr double kHydroAmp[3][5] = {{0, 0.000012709626, 0.000026523662, 0.000034000452, 0.000041202191},
                                    {0, 0.000021414979, 0.000030160779, 0.000072562722, 0.00011723375},
                                    {0, 0.0000901284, 0.000043497037, 0.00084795348, 0.0017037206}};
constexpr double kWet[3][5] = {{0.00058021897, 0.00056794847, 0.00058118019, 0.00059727542, 0.00061641693},
                               {0.0014275268, 0.0015138625, 0.0014572752, 0.0015007428, 0.0017599082},
                               {0.043472961, 0.04672951, 0.043908931, 0.044626982, 0.054736038}};
// Height-correction coefficients of the hydrostatic mapping, used in NiellMapping scaled by height
// in km.
constexpr double kHeightCoef[3] = {2.53e-5, 5.49e-3, 1.14e-3};

// Value of a row of the table at a latitude: the end rows outside 15..75 degrees, linear between.
double ByLatitude(const double row[5], double latDeg)
{
    if (latDeg <= 15.0)
        return row[0];
    if (latDeg >= 75.0)
        return row[4];
    const int i = std::min(3, static_cast<int>((latDeg - 15.0) / 15.0));
    const double f = (latDeg - (15.0 + 15.0 * i)) / 15.0;
    return row[i] + (row[i + 1] - row[i]) * f;
}

// Continued-fraction mapping in sin(elevation). At s = 1 the numerator and denominator match, so
// the zenith value is exactly 1.
double Marini(double s, double a, double b, double c)
{
    return (1.0 + a / (1.0 + b / (1.0 + c))) / (s + a / (s + b / (s + c)));
}

} // namespace

// Returns 0 with an empty map and rel 0 when the elevation is not in (0°, 90°]. Otherwise it
// returns 1 with keys 5, 6 and 3 set, and key 2 set for models 1 and 2.
int CGnssObsError::SatelliteModels(const GnssEpoch40& epoch, double rx, double ry, double rz,
                                   const double satPos[3], const double satVel[3], int32_t model,
                                   const double params[8], double azimuth, double elevation, double frequency,
                                   std::map<int32_t, double>& models, double& rel)
{
    // Without a day of year, the day is estimated with 30-day months: 5 March gives 5 + 60 = 65.
    const int32_t doy =
        epoch.time.dayOfYear >= 0 ? epoch.time.dayOfYear : epoch.time.day + 30 * (epoch.time.month - 1);
    models.clear();
    rel = 0;
    const double elevDeg = elevation * 180.0 / kPi;
    if (!(elevDeg > 0.0 && elevDeg <= 90.0))
        return 0;
    double delay = 0, wet = 0;
    SaastamoinenNiell(rx, ry, rz, doy, elevation, delay, wet);
    models[5] = delay + wet;
    double hopfield = 0;
    Hopfield(rx, ry, rz, elevation, hopfield);
    models[6] = hopfield;
    // Relativistic term 2(r·v)/c in metres from the satellite position and velocity.
    rel = 2.0 * (satPos[0] * satVel[0] + satPos[1] * satVel[1] + satPos[2] * satVel[2]) / kLight;
    if (model == 1) {
        double v = 0;
        // params holds eight values, alpha in the first four and beta in the last four.
        Klobuchar(params, params + 4, epoch.time.secondsOfWeek, rx, ry, rz, azimuth, elevation, v);
        models[2] = v;
    } else if (model == 2) {
        models[2] = 0.0;
    }
    double shell = 0;
    ThinShellIono(epoch, elevation, frequency, rx, ry, rz, shell);
    models[3] = shell;
    return 1;
}

// Height in km is clamped to 0..11. At sea level on the equator, f = 0.99734 and p = 1013.25, so
// zhd ≈ 0.002277 × 1013.25 / 0.99734 ≈ 2.313 m.
int CGnssObsError::SaastamoinenNiell(double rx, double ry, double rz, int32_t dayOfYear, double elevation,
                                     double& delay, double& wet)
{
    const geodetic::Blh blh = Receiver(rx, ry, rz);
    const double h = std::clamp(blh.h / 1000.0, 0.0, 11.0);
    const double f = 1.0 - 0.00266 * std::cos(2.0 * blh.lat) - 0.00028 * h;
    const double t = 291.2 - 6.5 * h;
    const double w = (0.2789 / t + 0.05) / f;
    const double p = 1013.25 * std::pow(1.0 - 0.0226 * h, 5.225);
    const double zhd = 0.002277 * p / f;
    double mh = 0, mw = 0;
    NiellMapping(dayOfYear, blh.lat * 180.0 / kPi, blh.h, elevation, mh, mw);
    delay = zhd * mh + 8.5 * w * mw;
    wet = w * mw;
    return 1;
}

int CGnssObsError::NiellMapping(int32_t dayOfYear, double latDeg, double height, double elevation, double& mh,
                                double& mw)
{
    // Seasonal phase counted from day 28. Only the hydrostatic coefficients get the seasonal
    // amplitude term; the wet ones do not.
    const double tau = 2.0 * kPi * (dayOfYear - 28) / 365.25;
    double hydro[3], wetc[3];
    for (int k = 0; k < 3; ++k) {
        hydro[k] = ByLatitude(kHydroAvg[k], latDeg) - ByLatitude(kHydroAmp[k], latDeg) * std::cos(tau);
        wetc[k] = ByLatitude(kWet[k], latDeg);
    }
    const double s = std::sin(elevation);
    // Height correction: the gap between 1/sin(e) and the height mapping, scaled by height in km
    // and zero at the ellipsoid.
    mh = Marini(s, hydro[0], hydro[1], hydro[2]) +
         (1.0 / s - Marini(s, kHeightCoef[0], kHeightCoef[1], kHeightCoef[2])) * height / 1000.0;
    mw = Marini(s, wetc[0], wetc[1], wetc[2]);
    return 1;
}

int CGnssObsError::Hopfield(double rx, double ry, double rz, double elevation, double& delay)
{
    const double h = Receiver(rx, ry, rz).h;
    // Receivers above 11 km or below -1 km get a zero delay but still return 1.
    if (h > 11000.0 || h < -1000.0) {
        delay = 0;
        return 1;
    }
    // Standard-atmosphere values at height h: 50% humidity decaying with height, pressure in hPa
    // from 1013.25, and temperature from 18 °C at 6.5 K per km.
    const double humidity = 50.0 * std::exp(-0.0006396 * h);
    const double pressure = 1013.25 * std::pow(1.0 - 2.26e-5 * h, 5.225);
    const double temperature = 18.0 - 0.0065 * h;
    HopfieldDelay(elevation, h, temperature, pressure, humidity, delay);
    return 1;
}

void CGnssObsError::HopfieldDelay(double elevation, double height, double temperature, double pressure,
                                  double humidity, double& delay)
{
    const double t = temperature + 273.15;
    // Water-vapour pressure from relative humidity and the temperature in kelvin.
    const double e = humidity / 100.0 * std::exp(-37.2465 + 0.213166 * t - 0.000256908 * t * t);
    const double e2 = elevation * elevation;
    const double wet = 0.0746512 * e / (t * t) * (11000.0 - height) / std::sin(std::sqrt(e2 + 0.0006854));
    const double dry =
        1.552e-5 * pressure / t * (148.72 * t - 488.3552 - height) / std::sin(std::sqrt(e2 + 0.001904));
    delay = dry + wet;
}

int CGnssObsError::Klobuchar(const double alpha[4], const double beta[4], double secondsOfWeek, double rx,
                             double ry, double rz, double azimuth, double elevation, double& value)
{
    const geodetic::Blh blh = Receiver(rx, ry, rz);
    // The broadcast model works in semicircles, so latitude, longitude and elevation are divided
    // by π here.
    const double e = elevation / kPi;
    const double phiU = blh.lat / kPi, lamU = blh.lon / kPi;
    const double psi = 0.0137 / (e + 0.11) - 0.022;
    // The pierce-point latitude is clamped to ±0.416 semicircles.
    const double phiI = std::clamp(phiU + psi * std::cos(azimuth), -0.416, 0.416);
    const double lamI = lamU + psi * std::sin(azimuth) / std::cos(phiI * kPi);
    const double phiM = phiI + 0.064 * std::cos((lamI - 1.617) * kPi);
    // Local time at the pierce point, wrapped into [0, 86400) s even when the longitude term is
    // negative.
    double t = std::fmod(43200.0 * lamI + secondsOfWeek, 86400.0);
    if (t < 0)
        t += 86400.0;
    const double f = 1.0 + 16.0 * std::pow(0.53 - e, 3);
    const double amp = std::max(0.0, alpha[0] + phiM * (alpha[1] + phiM * (alpha[2] + phiM * alpha[3])));
    // The amplitude is floored at 0 and the period at 72000 s.
    const double per = std::max(72000.0, beta[0] + phiM * (beta[1] + phiM * (beta[2] + phiM * beta[3])));
    const double x = 2.0 * kPi * (t - 50400.0) / per;
    // Outside |x| > 1.57 only the constant night-time 5 ns remains, scaled by the obliquity factor
    // f.
    const double delay =
        std::fabs(x) > 1.57 ? f * 5e-9 : f * (5e-9 + amp * (1.0 - x * x / 2.0 + x * x * x * x / 24.0));
    // Returned negative, in metres. At zenith at night (e = 0.5, f ≈ 1.0004), the result is about
    // -1.5 m.
    value = -kLight * delay;
    return 1;
}

int CGnssObsError::ThinShellIono(const GnssEpoch40& epoch, double elevation, double frequency, double rx,
                                 double ry, double rz, double& value)
{
    // Returns 1 with value 0 when the height is out of range or the slant geometry has no
    // solution.
    value = 0;
    const geodetic::Blh blh = Receiver(rx, ry, rz);
    if (blh.h > 11000.0 || blh.h < -1000.0)
        return 1;
    const double sinZ = std::cos(elevation) * (6377397.2 + blh.h) / 6727397.2;
    if (sinZ > 1.0)
        return 1;
    const double z = std::asin(sinZ);
    // Local solar time in hours: longitude in radians times 12/π added to the epoch's clock time,
    // wrapped into 0..24.
    double lt = epoch.time.hour + epoch.time.minute / 60.0 + blh.lon * 12.0 / kPi;
    if (lt < 0)
        lt += 24.0;
    else if (lt > 24.0)
        lt -= 24.0;
    // TEC is 1e17 at night. Between 08 and 20 h a cosine adds up to 3e17, peaking at 14 h.
    const double tec = lt > 8.0 && lt < 20.0 ? 1e17 + 3e17 * std::cos((lt - 14.0) / 12.0 * kPi) : 1e17;
    // At L1 at night this is -40.3 × 1e17 / (1575.42e6)² ≈ -1.62 m divided by cos z.
    value = -40.3 * tec / (std::cos(z) * frequency * frequency);
    return 1;
}
