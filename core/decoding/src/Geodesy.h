// Conversions between geodetic and Earth-centred coordinates on any ellipsoid, for the coordinate
// exports, the transformations and the proprietary sentences.
#pragma once

#include "framework/Geodetic.h"

namespace coord {
constexpr double kPi = 3.14159265358979323846;
constexpr double kWgs84E2 = geodetic::kWgs84E * geodetic::kWgs84E;

// Geodetic (radians, metres) to X, Y, Z on the ellipsoid of semi-axes a and b.
geodetic::Xyz BlhToXyz(double lat, double lon, double h, double a, double b);

// X, Y, Z to geodetic on the ellipsoid (a, squared first eccentricity e2). Every point has its answer,
// those on X = 0 and at the poles included; ok is false only for the centre of the Earth (zeros).
geodetic::Blh XyzToBlh(double x, double y, double z, double a, double e2, bool* ok = nullptr);

inline double SquaredEccentricity(double a, double b)
{
    return (a * a - b * b) / (a * a);
}
} // namespace coord

// WGS-84 geodetic position of an ECEF point.
geodetic::Blh XYZtoBLHWgs84(double x, double y, double z);
