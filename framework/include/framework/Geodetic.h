// Conversions between geodetic and Earth-centred coordinates.
#pragma once

namespace geodetic {
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84E = 0.0818191908426215;

struct Blh {
    double lat; // radians
    double lon; // radians
    double h;   // metres
};
struct Xyz {
    double x, y, z;
};
} // namespace geodetic

// ECEF to geodetic by iteration; a point with X = 0 (or a result that is not a number) gives zeros.
geodetic::Blh XYZtoBLHCalc(double x, double y, double z, double a, double e);
// ECEF of the point at a north-east-up offset (metres) from a base point.
geodetic::Xyz EnuToXyz(double x0, double y0, double z0, double north, double east, double up);
