// The satellites of one epoch: positions, clocks and corrections at the signals' emission times.
#pragma once

#include <cstdint>
#include <string>

#include "engine/FixRecords.h"
#include "engine/GnssEphemeris.h"
#include "engine/GnssObsError.h"
#include "engine/IonoGridStore.h"

class CGnssGpstime {
public:
    virtual ~CGnssGpstime() = default;
};

class CGnssEpoch : public CGnssObsError, public CGnssEphemeris {
public:
    CGnssEpoch();
    ~CGnssEpoch() override = default;

    // The satellite step: orbit, clock and geometry of every satellite of the store.
    int ComputeSatellites(const PreciseOrbitSet* precise, double rx, double ry, double rz, GnssEpoch40& store,
                          const EphemerisStore& ephemerides, int32_t selectionMode, int32_t lightTimeMode,
                          bool keepResidual, bool ignoreHealth);
    // The correction step: model values of every satellite in use.
    int ApplyCorrections(const FixOptions& options, double rx, double ry, double rz, GnssEpoch40& store,
                         const IonoGridSet* grids);
    int ComputeOneSatellite(SatGeom& out, double rx, double ry, double rz, int32_t week, double t,
                            int32_t sat, const PreciseOrbitSet* precise, const EphemerisStore& ephemerides,
                            int32_t selectionMode);
    int AzimuthElevation(double rx, double ry, double rz, double sx, double sy, double sz, double& azimuth,
                         double& elevation);
    int SetDebugName(const std::string& name, int32_t number);

    CGnssGpstime timeObject;
    IonoGridStore ionoGrid;
    std::string debugName = "SingleLS";
    int32_t debugNumber = 0;

private:
    struct Orbit {
        int32_t source = -1; // 0 precise table, 1 broadcast or SBAS table, -1 none
        double pos[3] = {}, vel[3] = {};
        double clock = 0, rel = 0, tgd1 = 0, tgd2 = 0;
        int32_t channel = 0; // GLONASS broadcast records
    };
    Orbit SatelliteOrbit(int32_t sat, int32_t week, double t, const double rcv[3],
                         const PreciseOrbitSet* precise, const EphemerisStore& ephemerides,
                         int32_t selectionMode, int32_t lightTimeMode, bool ignoreHealth);
};
