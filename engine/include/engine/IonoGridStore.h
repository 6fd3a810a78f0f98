// The ionosphere maps of one grid record and the slant delay on L1 through a single-layer model.
#pragma once

#include <cstdint>
#include <map>

#include "engine/FixRecords.h"

// Straight line through (x1, y1) and (x2, y2), evaluated at x.
double LinearInterpolate(double x1, double x2, double y1, double y2, double x);

class IonoGridStore {
public:
    struct Pierce {
        double lat, lon; // radians
        double obliquity;
    };

    IonoGridStore() = default;
    ~IonoGridStore() { Clear(); }

    int Load(const IonoGridRecord& record);
    // Slant delay on L1 in metres (positive); 0 when no TEC is available. Angles in radians.
    double SlantDelay(int32_t week, double seconds, double lat, double lon, double elevation, double azimuth);
    Pierce PiercePoint(double lat, double lon, double elevation, double azimuth) const;
    // TEC in TECU at the pierce point; 0 when none.
    double TecAt(int32_t week, double seconds, double lat, double lon);
    // Map epochs nearest to a request; a week of 0 means none.
    TecEpochKey NearestEpoch(const TecEpochKey& request) const;
    TecEpochKey NextNearestEpoch(const TecEpochKey& request, const TecEpochKey& nearest) const;
    // Value of one map at a latitude and longitude in degrees; 0 outside the grid.
    double Bilinear(const TecGrid& grid, double latDeg, double lonDeg) const;
    void Clear();

    int32_t identity[4] = {};
    double firstLat = 0, lastLat = 0, latStep = 0;
    double firstLon = 0, lastLon = 0, lonStep = 0;
    std::map<TecEpochKey, TecGrid> grids;
    double shellHeight = 450000.0;
    double earthRadius = 6378136.3;
    int32_t rows = 0;
    int32_t cols = 0;
};
