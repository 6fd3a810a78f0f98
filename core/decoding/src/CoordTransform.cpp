// RTCM 3 transformation sets and the own chain applied to one coordinate, every stage kept in the
// result record; and the two exports that reach them.
#include "CoordTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DecoderGpsDataApp.h"
#include "Geodesy.h"
#include "Projection.h"
#include "core/DeHub.h"
#include "core/Matrix.h"

namespace {
using R = TransformResult;
constexpr double kPi = coord::kPi;
// Rotations in the sets are in arc-seconds and this factor turns them into radians. kToArcSeconds
// goes the other way, for latitudes and longitudes compared with or shifted by grid values.
constexpr double kArcSecond = 0.017453292519943 / 3600.0; // rad per arc-second as the sets use it
constexpr double kToArcSeconds = 57.29577951308232 * 3600.0;
// RTCM sets carry each axis as an addition to these bases. For example, addAs = 8137 gives a
// semi-major axis of 6378137 m.
constexpr double kSemiMajorBase = 6370000.0;
constexpr double kSemiMinorBase = 6350000.0;
// Node position along an axis, in spacings from the grid origin.
constexpr double kNodeStep[4] = {-1.5, -0.5, 0.5, 1.5};

// Coordinates count as latitude and longitude in radians when both fit these bounds, and otherwise
// as Earth-centred X, Y, Z in metres. Surface XYZ values are millions of metres, so they never
// fit.
bool Geodetic(double c1, double c2)
{
    return std::fabs(c1) <= kPi / 2 && std::fabs(c2) <= kPi;
}

// A zero denominator yields 0, so a grid with zero spacing interpolates at the first node instead
// of dividing by zero.
double Ratio(double num, double den)
{
    return den == 0.0 ? 0.0 : num / den;
}

// The quadratic through y0, y1, y2 at u = 0, 1, 2.
double Quadratic(double u, double y0, double y1, double y2)
{
    // Check: u = 1 gives y1. With u = 2, the first term is (y0 + y2) - 2 y1, which adds to y0 + 2
    // y1 - 2 y0 to give y2.
    return ((y0 + y2) / 2 - y1) * u * (u - 1) + y0 + u * (y1 - y0);
}

// Natural cubic spline through four values at 0, 1, 2, 3, evaluated at x in [0, 3].
double Spline4(const double y[4], double x)
{
    // m holds second derivatives at the four unit-spaced nodes. c and d hold the eliminated
    // coefficients and right-hand sides.
    double m[4] = {0, 0, 0, 0};
    double c[4] = {0, 0, 0, 0};
    double d[4] = {0, 0, 0, 0};
    // Inner equations m[i-1] + 4 m[i] + m[i+1] = 6 (y[i+1] - 2 y[i] + y[i-1]), m[0] = m[3] = 0, solved by
    // forward elimination of the tridiagonal system and back substitution.
    for (int i = 1; i <= 2; ++i) {
        const double rhs = 6 * (y[i + 1] - 2 * y[i] + y[i - 1]);
        // Unit spacing: at i = 1 the pivot is 4 and c[1] = 0.25; at i = 2 it is 4 - 0.25 = 3.75.
        const double diag = 4 - (i > 1 ? c[i - 1] : 0);
        c[i] = 1 / diag;
        d[i] = (rhs - (i > 1 ? d[i - 1] : 0)) / diag;
    }
    m[2] = d[2];
    m[1] = d[1] - c[1] * m[2];
    // x = 3 still uses segment 2, with a = 0 and b = 1, which returns y[3] because m[3] = 0.
    // Values outside [0, 3] extrapolate the edge segment.
    const int i = std::clamp(static_cast<int>(std::floor(x)), 0, 2);
    const double a = (i + 1) - x;
    const double b = x - i;
    return m[i] * a * a * a / 6 + m[i + 1] * b * b * b / 6 + (y[i] - m[i] / 6) * a + (y[i + 1] - m[i + 1] / 6) * b;
}

// Small-angle Helmert about a rotation point (rotations in rad, t the scale).
geodetic::Xyz SmallAngleHelmert(const geodetic::Xyz& in, double dX, double dY, double dZ, double r1, double r2,
                                double r3, double t, double xp, double yp, double zp)
{
    // Rotation and scale act about the rotation point: it is subtracted first and added back with
    // the shift. With a zero point this is the plain seven-parameter form.
    const double dx = in.x - xp;
    const double dy = in.y - yp;
    const double dz = in.z - zp;
    return {t * (dx + dy * r3 - dz * r2) + dX + xp, t * (dy - dx * r3 + dz * r1) + dY + yp,
            t * (dz + dx * r2 - dy * r1) + dZ + zp};
}
} // namespace

// Writes three consecutive slots of the record, starting at index.
void CRTCM3CoordTransform::Put(int index, double a, double b, double c)
{
    result.value[index] = a;
    result.value[index + 1] = b;
    result.value[index + 2] = c;
}

bool CRTCM3CoordTransform::ApplyHelmert(const RtcmHelmertSet& h, const geodetic::Xyz& in, geodetic::Xyz& out)
{
    const double r1 = h.r1 * kArcSecond;
    const double r2 = h.r2 * kArcSecond;
    const double r3 = h.r3 * kArcSecond;
    const double t = 1.0 + h.ds * 1e-6;
    if (h.computation == 0 || h.computation == 3) {
        out = SmallAngleHelmert(in, h.dx, h.dy, h.dz, r1, r2, r3, t, h.xp, h.yp, h.zp);
        return true;
    }
    if (h.computation != 1)
        return false;
    Matrix rx(3, 3), ry(3, 3), rz(3, 3), v(3, 1);
    const double c1 = std::cos(r1), s1 = std::sin(r1);
    const double c2 = std::cos(r2), s2 = std::sin(r2);
    const double c3 = std::cos(r3), s3 = std::sin(r3);
    const double kRx[3][3] = {{1, 0, 0}, {0, c1, s1}, {0, -s1, c1}};
    const double kRy[3][3] = {{c2, 0, -s2}, {0, 1, 0}, {s2, 0, c2}};
    const double kRz[3][3] = {{c3, s3, 0}, {-s3, c3, 0}, {0, 0, 1}};
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            rx.SetAt(i, j, kRx[i][j]);
            ry.SetAt(i, j, kRy[i][j]);
            rz.SetAt(i, j, kRz[i][j]);
        }
    }
    v.SetAt(0, 0, in.x - h.xp);
    v.SetAt(1, 0, in.y - h.yp);
    v.SetAt(2, 0, in.z - h.zp);
    // The rotations are applied as Rz·Ry·Rx to the offset vector. A matrix failure throws an int
    // code, which Run catches.
    Matrix p = (rz * ry) * rx * v;
    out = {t * p.GetAt(0, 0) + h.dx + h.xp, t * p.GetAt(1, 0) + h.dy + h.yp, t * p.GetAt(2, 0) + h.dz + h.zp};
    return true;
}

int CRTCM3CoordTransform::LocateInGrid(const RtcmResidualGrid& g, double v1, double v2, double& p1, double& p2)
{
    // The 4 x 4 nodes span ±1.5 spacings around the grid origin on each axis; a point beyond that
    // on either axis is refused.
    if (!(std::fabs(v1 - g.origin1) <= 1.5 * g.spacing1 && std::fabs(v2 - g.origin2) <= 1.5 * g.spacing2))
        return -1;
    // Offsets are floored to thousandths of the grid unit. For example, 12.34567 becomes 12.345
    // and -0.0004 becomes -0.001.
    p1 = std::floor((v1 - g.origin1) * 1000) / 1000;
    p2 = std::floor((v2 - g.origin2) * 1000) / 1000;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const int node = 4 * r + c;
            nodeOffset1[node] = -kNodeStep[r] * g.spacing1; // row 0 is the northern one
            nodeOffset2[node] = kNodeStep[c] * g.spacing2;  // column 0 the western one
        }
    }
    // The interpolators read these copies and the node offsets, so they only hold for the grid
    // passed to the last LocateInGrid.
    std::memcpy(gridResidual1, g.residual1, sizeof gridResidual1);
    std::memcpy(gridResidual2, g.residual2, sizeof gridResidual2);
    std::memcpy(gridResidualHeight, g.residualHeight, sizeof gridResidualHeight);
    // The nine cells run row by row from the north-west, and cell 4 has corner node 5 (nodes 5, 6,
    // 9 and 10). Cells are tried in order, so a point on a shared edge goes to the lower-numbered
    // cell.
    for (int cell = 0; cell < 9; ++cell) {
        const int a = 4 * (cell / 3) + cell % 3; // corner A; B = A + 1, C = A + 4
        const double lo1 = std::min(nodeOffset1[a], nodeOffset1[a + 4]);
        const double hi1 = std::max(nodeOffset1[a], nodeOffset1[a + 4]);
        const double lo2 = std::min(nodeOffset2[a], nodeOffset2[a + 1]);
        const double hi2 = std::max(nodeOffset2[a], nodeOffset2[a + 1]);
        if (p1 >= lo1 && p1 <= hi1 && p2 >= lo2 && p2 <= hi2)
            return cell;
    }
    return -1;
}

double CRTCM3CoordTransform::InterpolateBilinear(const double* values, int cell, double p1, double p2) const
{
    // a and b are the cell's northern nodes, c and d its southern ones. s interpolates along the
    // northern edge, r along the southern edge, and the result blends them by the northward
    // fraction from c to a.
    const int a = 4 * (cell / 3) + cell % 3;
    const int b = a + 1, c = a + 4, d = a + 5;
    const double w2 = Ratio(p2 - nodeOffset2[c], nodeOffset2[d] - nodeOffset2[c]);
    const double r = values[c] + w2 * (values[d] - values[c]);
    const double s = values[a] + w2 * (values[b] - values[a]);
    return r + Ratio(p1 - nodeOffset1[c], nodeOffset1[a] - nodeOffset1[c]) * (s - r);
}

double CRTCM3CoordTransform::InterpolateBiquadratic(const double* values, int cell, double p1, double p2) const
{
    // A 3 x 3 block of nodes: the north-west one, moved south or east only for the last row or column.
    const int row = cell / 3 == 2 ? 1 : 0;
    const int col = cell % 3 == 2 ? 1 : 0;
    const int first = 4 * row + col;
    const int last = first + 10; // two rows down, two columns right
    const double u = 2 * Ratio(p2 - nodeOffset2[first], nodeOffset2[last] - nodeOffset2[first]);
    const double v = 2 * Ratio(p1 - nodeOffset1[first], nodeOffset1[last] - nodeOffset1[first]);
    double rows[3];
    for (int k = 0; k < 3; ++k) {
        const double* y = values + first + 4 * k;
        rows[k] = Quadratic(u, y[0], y[1], y[2]);
    }
    return Quadratic(v, rows[0], rows[1], rows[2]);
}

double CRTCM3CoordTransform::InterpolateSpline(const double* values, double p1, double p2) const
{
    // Positions as node coordinates 0..3: columns from the west, rows from the north.
    const double x2 = 3 * Ratio(p2 - nodeOffset2[0], nodeOffset2[3] - nodeOffset2[0]);
    const double x1 = 3 * Ratio(nodeOffset1[0] - p1, nodeOffset1[0] - nodeOffset1[12]);
    double rows[4];
    for (int r = 0; r < 4; ++r)
        rows[r] = Spline4(values + 4 * r, x2);
    return Spline4(rows, x1);
}

double CRTCM3CoordTransform::VerticalShiftedHeight(const RtcmResidualGrid& g, int heightIndicator,
                                                   const Work& w, double residual) const
{
    // The height changes only when the grid's vertical shift is 1. Indicator 1 takes the residual
    // and mean from the carried height, indicator 2 from the source height, and anything else
    // keeps the carried height.
    if (g.verticalShift != 1)
        return w.carriedHeight;
    if (heightIndicator == 1)
        return w.carriedHeight - residual - g.meanHeight;
    if (heightIndicator == 2)
        return w.source.h - residual - g.meanHeight;
    return w.carriedHeight;
}

int CRTCM3CoordTransform::ApplyGrid1023(const RtcmTransform& set, Work& w)
{
    const RtcmResidualGrid& g = set.grid1023;
    double p1 = 0, p2 = 0;
    // This grid is located by latitude and longitude in arc-seconds, so its origin and spacing are
    // in arc-seconds too.
    const int cell = LocateInGrid(g, w.refLat, w.refLon, p1, p2);
    if (cell < 0)
        return OutsideGrid1023;
    double dLat = 0, dLon = 0, dH = 0;
    // Horizontal codes 0, 1 and 2 choose the method; any other code leaves zero residuals.
    // Vertical code 2 uses the whole 4 x 4 spline rather than the cell.
    if (g.horizontalInterpolation == 0) {
        dLat = InterpolateBilinear(gridResidual1, cell, p1, p2);
        dLon = InterpolateBilinear(gridResidual2, cell, p1, p2);
    } else if (g.horizontalInterpolation == 1 || g.horizontalInterpolation == 2) {
        dLat = InterpolateBiquadratic(gridResidual1, cell, p1, p2);
        dLon = InterpolateBiquadratic(gridResidual2, cell, p1, p2);
    }
    if (g.verticalInterpolation == 0)
        dH = InterpolateBilinear(gridResidualHeight, cell, p1, p2);
    else if (g.verticalInterpolation == 1)
        dH = InterpolateBiquadratic(gridResidualHeight, cell, p1, p2);
    else if (g.verticalInterpolation == 2)
        dH = InterpolateSpline(gridResidualHeight, p1, p2);

    if (g.horizontalShift == 1) {
        // The target latitude goes to arc-seconds, takes the residual and grid mean, and comes
        // back in radians.
        w.target.lat = (w.target.lat * kToArcSeconds + dLat + g.mean1) * kArcSecond;
        w.target.lon = (w.target.lon * kToArcSeconds + dLon + g.mean2) * kArcSecond;
    }
    w.carriedHeight = VerticalShiftedHeight(g, set.helmert.heightIndicator, w, dH);
    // The vertical correction replaces the target height stored in this slot. The corrected
    // position is then rebuilt as XYZ on the target ellipsoid and becomes the final result.
    result.value[R::LastHeight] = dH + g.meanHeight;
    const geodetic::Xyz x = coord::BlhToXyz(w.target.lat, w.target.lon, w.carriedHeight, w.targetA, w.targetB);
    Put(R::Grid1023X, x.x, x.y, x.z);
    Put(R::FinalC1, x.x, x.y, x.z);
    return Done;
}

int CRTCM3CoordTransform::ApplyProjection(const RtcmProjection& p, Work& w)
{
    // The plane stage keeps the carried height. Only easting and northing are set below.
    result.value[R::PlaneE + 2] = w.carriedHeight;
    result.value[R::FinalC1 + 2] = w.carriedHeight;
    const double lat0 = p.originLat / 180 * kPi;
    const double lon0 = p.originLon / 180 * kPi;
    double e = 0, n = 0;
    switch (p.type) {
    case 1:
    case 2: {
        CProjectGS gs;
        // The projection object takes inverse flattening, a/(a-b), with northing arguments before
        // easting. For example, 6378137 and 6356752.314 give about 298.257.
        gs.SetParameters(w.targetA, w.targetA / (w.targetA - w.targetB), lat0, lon0, p.falseNorthing,
                         p.falseEasting, p.scale, 0, 0);
        gs.Forward(w.target.lat, w.target.lon, &n, &e);
        if (p.type == 2)
            e = -e; // reversed easting, false easting included
        break;
    }
    case 3: {
        CProject lambert;
        // The Lambert set-up takes flattening (a-b)/a instead, and returns easting before
        // northing.
        if (lambert.SetLambert1(w.targetA, (w.targetA - w.targetB) / w.targetA, lat0, lon0, p.falseEasting,
                                p.falseNorthing, p.scale) != 0 ||
            lambert.Lambert1Forward(w.target.lat, w.target.lon, &e, &n) != 0) {
            // No plane coordinates: the XY of the earlier stage must not pass for them.
            result.value[R::FinalC1] = result.value[R::FinalC1 + 1] = 0;
            return ProjectionRefused;
        }
        break;
    }
    case 4:
    case 7: return OtherProjection;
    default: return UnknownProjection;
    }
    w.easting = e;
    w.northing = n;
    result.value[R::PlaneE] = result.value[R::FinalC1] = e;
    result.value[R::PlaneE + 1] = result.value[R::FinalC1 + 1] = n;
    return Done;
}

int CRTCM3CoordTransform::ApplyGrid1024(const RtcmTransform& set, Work& w)
{
    const RtcmResidualGrid& g = set.grid1024;
    double p1 = 0, p2 = 0;
    // The plane grid is located by northing on the first axis and easting on the second, in
    // metres. Unlike the 1023 grid it is always bilinear, and its residual and mean are
    // subtracted.
    const int cell = LocateInGrid(g, w.northing, w.easting, p1, p2);
    if (cell < 0)
        return OutsideGrid1024;
    const double dN = InterpolateBilinear(gridResidual1, cell, p1, p2);
    const double dE = InterpolateBilinear(gridResidual2, cell, p1, p2);
    const double dH = InterpolateBilinear(gridResidualHeight, cell, p1, p2);
    double n = w.northing, e = w.easting;
    if (g.horizontalShift == 1) {
        n = n - dN - g.mean1;
        e = e - dE - g.mean2;
    }
    const double h = VerticalShiftedHeight(g, set.helmert.heightIndicator, w, dH);
    Put(R::Grid1024E, e, n, h);
    Put(R::PlaneE, e, n, h);
    Put(R::FinalC1, e, n, h);
    return Done;
}

int CRTCM3CoordTransform::Transform(const RtcmTransform* set, double c1, double c2, double c3)
{
    // Clearing the record first keeps stages from a previous call out of the result.
    result = TransformResult{};
    const RtcmHelmertSet& hs = set->helmert;
    // Bits of usedMessages: 0x01 the 1023 grid, 0x02 the 1024 grid, 0x04 the projection. 0x08 or
    // 0x10 makes the set not applicable.
    const uint16_t used = hs.usedMessages;
    // Both target additions zero means the set names no target ellipsoid.
    if (hs.addAt == 0 && hs.addBt == 0)
        return NoTargetEllipsoid;
    if (hs.computation == 2)
        return NotApplicable;
    if ((used & 0x01) && set->grid1023.systemId != hs.systemId)
        return Grid1023System;
    if ((used & 0x02) && set->grid1024.systemId != hs.systemId)
        return Grid1024System;
    if ((used & 0x04) && set->projection.systemId != hs.systemId)
        return ProjectionSystem;
    if (used & (0x08 | 0x10))
        return NotApplicable;

    Work w{};
    const double sourceA = kSemiMajorBase + hs.addAs;
    const double sourceB = kSemiMinorBase + hs.addBs;
    geodetic::Xyz source{c1, c2, c3};
    // Geodetic input is kept as the source position and converted to XYZ. XYZ input is kept as it
    // is and converted to latitude, longitude and height for the checks and the height choice.
    if (Geodetic(c1, c2)) {
        w.source = {c1, c2, c3};
        source = coord::BlhToXyz(c1, c2, c3, sourceA, sourceB);
    } else {
        w.source = coord::XyzToBlh(c1, c2, c3, sourceA, coord::SquaredEccentricity(sourceA, sourceB));
    }
    result.value[R::SourceA] = sourceA;
    result.value[R::SourceB] = sourceB;
    Put(R::SourceX, source.x, source.y, source.z);

    geodetic::Xyz target{};
    if (!ApplyHelmert(hs, source, target))
        return UnknownComputation;
    w.targetA = kSemiMajorBase + hs.addAt;
    w.targetB = kSemiMinorBase + hs.addBt;
    w.target = coord::XyzToBlh(target.x, target.y, target.z, w.targetA,
                               coord::SquaredEccentricity(w.targetA, w.targetB));
    result.value[R::TargetA] = w.targetA;
    result.value[R::TargetB] = w.targetB;
    Put(R::HelmertX, target.x, target.y, target.z);
    Put(R::FinalC1, target.x, target.y, target.z);

    // With a plane grid in the set the validity area and the 1023 grid are checked at the source position.
    const bool bySource = (used & 0x02) != 0;
    w.refLat = (bySource ? w.source.lat : w.target.lat) * kToArcSeconds;
    w.refLon = (bySource ? w.source.lon : w.target.lon) * kToArcSeconds;
    int status = Done;
    // Checked only when all four limits are non-zero. A coordinate counts as outside only when
    // both the source and the reference value are outside on that axis. For example, origin 180000
    // with extent 3600 accepts 176400 to 183600 arc-seconds.
    if (hs.originLat != 0 && hs.originLon != 0 && hs.extentLat != 0 && hs.extentLon != 0) {
        const auto outside = [](double v, double centre, double extent) {
            return v < centre - extent || v > centre + extent;
        };
        const double sourceLat = w.source.lat * kToArcSeconds;
        const double sourceLon = w.source.lon * kToArcSeconds;
        if ((outside(sourceLat, hs.originLat, hs.extentLat) && outside(w.refLat, hs.originLat, hs.extentLat)) ||
            (outside(sourceLon, hs.originLon, hs.extentLon) && outside(w.refLon, hs.originLon, hs.extentLon)))
            status = OutsideValidity;
    }

    // carriedHeight is the height the later stages use. Without the 1023 grid it is the target
    // height, or the source height for indicator 2.
    w.carriedHeight = w.target.h;
    if (!(used & 0x01)) {
        result.value[R::LastHeight] = w.target.h;
        if (hs.heightIndicator == 2)
            w.carriedHeight = w.source.h;
    }
    // The stages run in the order 1023, projection, 1024, each only while the status is Done. The
    // 1024 grid reads the easting and northing that the projection stored.
    if (status == Done && (used & 0x01))
        status = ApplyGrid1023(*set, w);
    if (status == Done && (used & 0x04))
        status = ApplyProjection(set->projection, w);
    if (status == Done && (used & 0x02))
        status = ApplyGrid1024(*set, w);
    return status;
}

int CRTCM3CoordTransform::TransformKavel(const HelmertGaussKruegerParams* p, double c1, double c2, double c3)
{
    result = TransformResult{};
    geodetic::Xyz wgs{c1, c2, c3};
    if (Geodetic(c1, c2))
        BLHTOXYZ(c1, c2, c3, &wgs.x, &wgs.y, &wgs.z, geodetic::kWgs84A, geodetic::kWgs84E);
    const geodetic::Xyz local = SmallAngleHelmert(wgs, p->dX, p->dY, p->dZ, p->R1 * kArcSecond, p->R2 * kArcSecond,
                                                  p->R3 * kArcSecond, 1.0 + p->scale * 1e-6, p->XP, p->YP, p->ZP);
    Put(R::HelmertX, local.x, local.y, local.z);
    // The Helmert result is already stored when a zero inverse flattening stops the chain.
    if (p->invF == 0)
        return NoFlattening;
    // For example, a = 6378137 with invF = 298.257223563 gives b ≈ 6356752.314.
    const double b = p->a * (1.0 - 1.0 / p->invF);
    result.value[R::TargetA] = p->a;
    result.value[R::TargetB] = b;
    const geodetic::Blh blh = coord::XyzToBlh(local.x, local.y, local.z, p->a, coord::SquaredEccentricity(p->a, b));
    result.value[R::FinalC1 + 2] = blh.h;
    CProjectGS gs;
    // False northing comes before false easting, and p->h is passed as the projection height.
    gs.SetParameters(p->a, p->invF, p->phi0 / 180 * kPi, p->lambda0 / 180 * kPi, p->FN, p->FE, p->k0, p->h, 0);
    double northing = 0, easting = 0;
    gs.Forward(blh.lat, blh.lon, &northing, &easting);
    result.value[R::FinalC1] = easting;
    result.value[R::FinalC1 + 1] = northing;
    return Done;
}

namespace {
// A failed allocation inside the exact rotation throws the matrix code; it ends here, as the status.
template <typename Params>
int Run(void* object, const Params* params, double c1, double c2, double c3, TransformResult** out,
        int (CRTCM3CoordTransform::*apply)(const Params*, double, double, double))
{
    if (!object)
        return CRTCM3CoordTransform::NotApplicable;
    CRTCM3CoordTransform& t = static_cast<CDecoderGpsDataApp*>(object)->transform;
    // The record pointer is handed out before the parameters are checked. With null parameters it
    // shows the record left by the previous call.
    if (out)
        *out = &t.result;
    if (!params)
        return CRTCM3CoordTransform::NotApplicable;
    try {
        return (t.*apply)(params, c1, c2, c3);
    } catch (int code) {
        return code;
    }
}
} // namespace

KVL_EXPORT int Transform(void* object, const RtcmTransform* set, double c1, double c2, double c3,
                         TransformResult** result)
{
    // The RTCM set is applied through the shared runner, which returns its status and points
    // result at the handle's record.
    return Run(object, set, c1, c2, c3, result, &CRTCM3CoordTransform::Transform);
}

KVL_EXPORT int TransformKavel(void* object, const HelmertGaussKruegerParams* params, double c1, double c2,
                              double c3, TransformResult** result)
{
    // The own Helmert and Gauss-Krueger chain, run the same way as Transform.
    return Run(object, params, c1, c2, c3, result, &CRTCM3CoordTransform::TransformKavel);
}
