// Broadcast orbit and clock evaluation, SBAS GEO positions and precise-orbit interpolation.
#pragma once

#include <cstdint>

#include "engine/FixRecords.h"
#include "framework/SVm_SV.h"

namespace engine {
// Light travel time is distance divided by this value in m/s, e.g. 20,000 km gives about 0.0667 s.
constexpr double kLight = 299792458.0;
constexpr double kEarthRate = 7.2921151467e-5;   // GPS, QZSS, Galileo and the others
// EarthRateOf returns this rate for GLONASS and BDS and kEarthRate for every other system.
constexpr double kEarthRateGloBds = 7.292115e-5; // GLONASS and BDS
// Seconds in a week, 7 × 86400.
constexpr double kWeek = 604800.0;

// Earth rotation rate of a system's Sagnac rotation.
double EarthRateOf(int16_t system);
} // namespace engine

// Geodetic (radians, metres) to ECEF.
void BLHtoXYZCalc(double lat, double lon, double h, double a, double e, double xyz[3]);
void BLHtoXYZWgs84(double lat, double lon, double h, double xyz[3]);

// Ten epochs of one satellite and the Everett coefficients of the two central ones.
struct PreciseWorkArea {
    // Holds ten consecutive table epochs with four components each: X, Y, Z in km and clock in
    // microseconds, matching the first four entries of result.
    double values[10][4];
    // Coefficients for interpolating between the two central epochs, indices 4 and 5, given per
    // component and per power of the normalized time.
    double valueCoef[2][4][5]; // centre 4 and 5, component, power
    double rateCoef[2][4][5];
    double result[7]; // X, Y, Z km, clock us, VX, VY, VZ km/s
    double start;     // s
    double interval;
    int32_t last;
};

class CGnssEphemeris : public SVm_SV {
public:
    // Sets the row count of SbasGeoTable, so valid SbasGeoPosition indices are 0 to 39.
    static constexpr int kSbasEntries = 40;

    CGnssEphemeris();
    ~CGnssEphemeris() override = default;

    int SelectEphemeris(const EphemerisStore& store, int32_t week, int32_t sat, int16_t system, double t,
                        int32_t selectionMode, bool ignoreHealth, GnssEph& out);
    int EvalBroadcast(int16_t system, const GnssEph& eph, double t, double pos[3], double& clock,
                      double& tgd1, double& tgd2, double* vel, double* rel);
    int EvalGpsKepler(const GnssEph& eph, double t, bool clockOnly, double* pos, double& clock, double* vel,
                      double* rel);
    int EvalGalKepler(const GnssEph& eph, double t, bool clockOnly, double* pos, double& clock, double* vel,
                      double* rel);
    int EvalBdsKepler(const GnssEph& eph, double t, bool clockOnly, double* pos, double& clock, double* vel,
                      double* rel);
    int KeplerSatellite(const EphemerisStore& store, int32_t week, int32_t sat, double t, double rx,
                        double ry, double rz, int32_t selectionMode, int32_t lightTimeMode, bool ignoreHealth,
                        double pos[3], double vel[3], double& clock, double& rel, double& tgd1, double& tgd2);
    int GlonassSatellite(const EphemerisStore& store, int32_t week, int32_t sat, double t, double rx,
                         double ry, double rz, int32_t selectionMode, int32_t lightTimeMode,
                         bool ignoreHealth, double pos[3], double* vel, double& clock, int32_t& channel);
    int GlonassState(const GnssEph& eph, double dt, double pos[3], double* vel, double& clock);
    void GlonassIntegrate(double state[6], const double acc[3], double dt, double tolerance);
    void GlonassDerivatives(const double state[6], const double acc[3], double deriv[6]);
    // Rotates vec in place by the system's earth rate times travelTime. The light-time loop calls
    // it with rho / kLight, so 0.075 s at 7.2921151467e-5 rad/s turns the vector by about 5.47e-6
    // rad.
    void RotateEarth(double travelTime, int16_t system, double vec[3]);
    int SbasGeoPosition(int32_t index, double pos[3], double* vel, double& clock);
    int BroadcastClock(const EphemerisStore& store, int16_t system, int32_t week, int32_t sat, double t,
                       int32_t selectionMode, double& clock, double& tgd1, double& tgd2);

    // Fills the precise work area for one satellite around the requested time. EvalPrecise takes
    // no table, so PreparePrecise must run first for the same satellite.
    int PreparePrecise(const PreciseOrbitTable& table, int32_t sat, int32_t week, double seconds);
    int EvalPrecise(int32_t week, double seconds, double pos[3], double& clock, double* vel);
    int PreciseSatellite(const PreciseOrbitTable* table, int32_t week, int32_t sat, double t, double rx,
                         double ry, double rz, int32_t lightTimeMode, double pos[3], double vel[3],
                         double& clock);

    double SbasGeoTable[kSbasEntries][3];
    // Zero-initialized, so the work area holds no stale epochs before the first PreparePrecise
    // call.
    PreciseWorkArea precise{};

private:
    // Per-system constants that let the GPS, Galileo and BDS evaluators share the single
    // EvalKepler routine.
    struct KeplerConstants {
        double gm, earthRate, f;
        bool lowOrbitBranch;
    };
    int EvalKepler(const GnssEph& eph, double t, bool clockOnly, double* pos, double& clock, double* vel,
                   double* rel, const KeplerConstants& k);
};
