// Application of an RTCM 3 coordinate-transformation set (1021/1022 Helmert, 1023 and 1024 residual
// grids, 1025 projection) and of the own Helmert + Gauss-Krueger chain to one coordinate.
#pragma once

#include <cstdint>

#include "core/Transform.h"
#include "framework/DeGnssComm.h"
#include "framework/Geodetic.h"

class CRTCM3CoordTransform : public CDeGnssComm {
public:
    enum Status : int {
        Done = 0,
        NotApplicable = 1, // computation indicator 2, or a 1026/1027 projection in the set
        NoTargetEllipsoid = 2,
        Grid1023System = 3,
        Grid1024System = 4,
        ProjectionSystem = 5,
        OutsideValidity = 8,
        OutsideGrid1023 = 9,
        OutsideGrid1024 = 10,
        UnknownComputation = 16,
        OtherProjection = 17,   // 1025 types of the other projection messages (4 and 7)
        UnknownProjection = 18,
        ProjectionRefused = 19, // the Lambert cone refused its parameters or the point
        NoFlattening = 30,      // own chain: inverse flattening 0
    };

    CRTCM3CoordTransform() = default;
    ~CRTCM3CoordTransform() override = default;

    // c1, c2, c3: latitude, longitude (rad) and height (m) when |c1| <= pi/2 and |c2| <= pi, else X, Y, Z.
    int Transform(const RtcmTransform* set, double c1, double c2, double c3);
    // The same input rule, on WGS-84.
    int TransformKavel(const HelmertGaussKruegerParams* p, double c1, double c2, double c3);

    TransformResult result{};

    // Grid work area of the last grid applied: node offsets along both axes and the residuals by node.
    double nodeOffset1[16] = {};
    double nodeOffset2[16] = {};
    double gridResidual1[16] = {};
    double gridResidual2[16] = {};
    double gridResidualHeight[16] = {};

    double InterpolateBilinear(const double* values, int cell, double p1, double p2) const;
    double InterpolateBiquadratic(const double* values, int cell, double p1, double p2) const;
    double InterpolateSpline(const double* values, double p1, double p2) const;

private:
    // What the stages hand on to each other.
    struct Work {
        geodetic::Blh source;
        geodetic::Blh target;
        double refLat, refLon; // arc-seconds
        double targetA, targetB;
        double carriedHeight;
        double northing, easting;
    };

    bool ApplyHelmert(const RtcmHelmertSet& h, const geodetic::Xyz& in, geodetic::Xyz& out);
    int ApplyGrid1023(const RtcmTransform& set, Work& w);
    int ApplyProjection(const RtcmProjection& p, Work& w);
    int ApplyGrid1024(const RtcmTransform& set, Work& w);
    // Copies the grid into the work area and finds the cell of (v1, v2); -1 when the point lies outside.
    int LocateInGrid(const RtcmResidualGrid& g, double v1, double v2, double& p1, double& p2);
    double VerticalShiftedHeight(const RtcmResidualGrid& g, int heightIndicator, const Work& w,
                                 double residual) const;
    void Put(int index, double a, double b, double c);
};
