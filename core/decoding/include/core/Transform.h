// Records of the coordinate transformations that a host passes to Transform and TransformKavel or
// receives from them.
#pragma once

#include <cstdint>

// Every stage of one transformation, by index (metres unless said).
struct TransformResult {
    enum Index : int {
        SourceA = 0, // source ellipsoid semi-major and semi-minor axis
        SourceB = 1,
        SourceX = 2, // 2..4 source X, Y, Z
        TargetA = 5,
        TargetB = 6,
        HelmertX = 7,  // 7..9 target X, Y, Z after the Helmert stage
        Grid1023X = 10, // 10..12 target X, Y, Z after the 1023 grid
        PlaneE = 13,    // 13..15 easting, northing, height after the projection (and after 1024)
        Grid1024E = 16, // 16..18 easting, northing, height after the 1024 grid
        FinalC1 = 19,   // 19..21 the final result: X, Y, Z, or easting, northing, height
        LastHeight = 29, // target ellipsoidal height, or the 1023 vertical correction
        Count = 30,
    };
    double value[Count];
};
static_assert(sizeof(TransformResult) == 30 * sizeof(double));

// Parameters of the own chain: WGS-84 -> local datum by Helmert about a rotation point, then
// Gauss-Krueger on the local ellipsoid.
struct HelmertGaussKruegerParams {
    double dX, dY, dZ;  // m
    double R1, R2, R3;  // arc-seconds
    double scale;       // ppm
    double XP, YP, ZP;  // rotation point, m
    double a;           // local semi-major axis, m
    double invF;        // its inverse flattening
    double phi0;        // latitude of origin, degrees
    double lambda0;     // central meridian, degrees
    double k0;          // scale factor
    double FE, FN;      // m
    double h;           // projection height, m
};
static_assert(sizeof(HelmertGaussKruegerParams) == 18 * sizeof(double));
