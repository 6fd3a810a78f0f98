// Forward map projections of the coordinate transformations: transverse Mercator in its Gauss-Krueger
// series form, and Lambert conformal conic with one standard parallel.
#pragma once

#include <cstdint>

class CProjectGS {
public:
    CProjectGS() = default;
    virtual ~CProjectGS() = default;

    // Angles in radians; h is a projection height added to the semi-major axis for every radius.
    void SetParameters(double a, double invF, double phi0, double lambda0, double FN, double FE, double k0,
                       double h, int32_t unused);
    int Forward(double lat, double lon, double* northing, double* easting) const;
    double MeridianArc(double lat) const;

    double a = 6378137.0;
    double b = 6356752.314245179;
    double invF = 298.257223563;
    double lambda0 = 0.0;
    double phi0 = 0.0;
    double h = 0.0;
    double FN = 0.0;
    double FE = 0.0;
    double k0 = 1.0;
    int32_t unused = 0;

private:
    double E2() const { return 2.0 / invF - 1.0 / (invF * invF); }
};

class CProject {
public:
    // Refusal flags of SetLambert1.
    enum : int {
        kBadOrigin = 0x10,
        kBadMeridian = 0x20,
        kBadScale = 0x40,
        kBadAxis = 0x80,
        kBadFlattening = 0x100,
    };

    // Presets: a cone of WGS-84 touching at 45 degrees north, replaced by a successful SetLambert1.
    CProject();
    virtual ~CProject() = default;

    // f is the flattening; angles in radians. 0, or the flags of what is out of range (nothing stored).
    int SetLambert1(double a, double f, double phi0, double lambda0, double FE, double FN, double k0);
    // 0 with the plane coordinates; 1 latitude out of range, 2 longitude, 3 both, or 1 for a pole
    // outside the cone. Outputs written only for 0.
    int Lambert1Forward(double lat, double lon, double* easting, double* northing) const;

    double a = 0.0;
    double f = 0.0;
    double e = 0.0;
    double halfE = 0.0;
    double n = 0.0;
    double rho0 = 0.0;
    double rho0North = 0.0; // the northing offset
    double t0 = 0.0;
    double phi0 = 0.0;
    double lambda0 = 0.0;
    double FE = 0.0;
    double FN = 0.0;
    double k0 = 0.0;

private:
    double T(double lat) const;
};
