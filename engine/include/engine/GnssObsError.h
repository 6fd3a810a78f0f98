// Atmospheric models of the engine: troposphere (Saastamoinen-type with Niell mapping, Hopfield) and
// ionosphere (broadcast Klobuchar, day/night thin shell), and the relativistic term of non-Kepler orbits.
#pragma once

#include <cstdint>
#include <map>

#include "core/GnssEpoch40.h"

class CGnssObsError {
public:
    CGnssObsError() = default;
    virtual ~CGnssObsError() = default;

    // Model values of one satellite: keys 2 broadcast ionosphere, 3 thin shell, 5 Saastamoinen/Niell,
    // 6 Hopfield (m). Model 0 none, 1 broadcast parameters, 2 zero value. 0 when the elevation is outside
    // (0, 90] degrees.
    int SatelliteModels(const GnssEpoch40& epoch, double rx, double ry, double rz, const double satPos[3],
                        const double satVel[3], int32_t model, const double params[8], double azimuth,
                        double elevation, double frequency, std::map<int32_t, double>& models, double& rel);
    int SaastamoinenNiell(double rx, double ry, double rz, int32_t dayOfYear, double elevation, double& delay,
                          double& wet);
    int NiellMapping(int32_t dayOfYear, double latDeg, double height, double elevation, double& mh,
                     double& mw);
    int Hopfield(double rx, double ry, double rz, double elevation, double& delay);
    void HopfieldDelay(double elevation, double height, double temperature, double pressure, double humidity,
                       double& delay);
    int Klobuchar(const double alpha[4], const double beta[4], double secondsOfWeek, double rx, double ry,
                  double rz, double azimuth, double elevation, double& value);
    int ThinShellIono(const GnssEpoch40& epoch, double elevation, double frequency, double rx, double ry,
                      double rz, double& value);
};
