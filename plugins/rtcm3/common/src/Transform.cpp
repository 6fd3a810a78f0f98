// Coordinate-transformation messages 1021-1027 and the text message 1029.
#include "rtcm/Transform.h"

#include <cstring>

namespace rtcm {
namespace {
constexpr double kAngle = 1.1e-8; // degrees per unit of the projection angles

// A name of up to 31 characters, NUL-terminated; the 5-bit count cannot exceed the buffer.
uint8_t ReadName(BitReader& bits, char (&out)[32])
{
    // The count is read first and drives the loop; once the reader is short every read yields 0,
    // so the name comes out empty or padded with NUL characters.
    const auto n = static_cast<uint8_t>(bits.U(5));
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<char>(bits.U(8));
    out[n] = 0;
    return n;
}

// Scale factor: 993000 ppm plus the field in units of 0.00001 ppm.
double ScaleFactor(BitReader& bits)
{
    // The 30-bit field is read unsigned, so the factor never falls below 0.993: a field of
    // 700000000 adds 7000 ppm, giving 1000000 ppm and a factor of 1.0.
    return (static_cast<double>(bits.U(30)) * 0.00001 + 993000.0) / 1000000.0;
}

// The utilized-message indicator numbers its bits from the first one sent, which stands for 1023: that
// bit becomes bit 0 of the value, as real broadcasts (a 1021 sent with its 1023 grid) flag them.
uint16_t UsedMessages(BitReader& bits)
{
    uint16_t value = 0;
    // Bit i of the result is the i-th of the ten bits read, so a message whose first indicator bit
    // alone is set yields 1, and one with only the tenth set yields 512.
    for (int i = 0; i < 10; ++i)
        value = static_cast<uint16_t>(value | (bits.U(1) << i));
    return value;
}

void ReadGridTail(BitReader& bits, RtcmResidualGrid& g)
{
    // Read in this order after the sixteen residual points, since both grid messages end with
    // these fields.
    g.horizontalInterpolation = static_cast<uint8_t>(bits.U(2));
    g.verticalInterpolation = static_cast<uint8_t>(bits.U(2));
    g.horizontalQuality = static_cast<uint8_t>(bits.U(3));
    g.verticalQuality = static_cast<uint8_t>(bits.U(3));
    g.mjd = static_cast<uint16_t>(bits.U(16));
}
} // namespace

void DecodeHelmert(BitReader& bits, RtcmTransform& t, int32_t number)
{
    RtcmHelmertSet& h = t.helmert;
    // The whole set is reset first, so a 1021 decoded after a 1022 leaves the rotation point at
    // zero rather than at the earlier values.
    h = RtcmHelmertSet{};
    h.messageNumber = static_cast<uint32_t>(number);
    h.sourceLength = ReadName(bits, h.source);
    h.targetLength = ReadName(bits, h.target);
    h.systemId = static_cast<uint8_t>(bits.U(8));
    h.usedMessages = UsedMessages(bits);
    h.plate = static_cast<uint8_t>(bits.U(5));
    h.computation = static_cast<uint8_t>(bits.U(4));
    h.heightIndicator = static_cast<uint8_t>(bits.U(2));
    h.originLat = static_cast<double>(bits.S(19)) * 2.0;
    h.originLon = static_cast<double>(bits.S(20)) * 2.0;
    h.extentLat = static_cast<double>(bits.U(14)) * 2.0;
    h.extentLon = static_cast<double>(bits.U(14)) * 2.0;
    h.dx = static_cast<double>(bits.S(23)) * 0.001;
    h.dy = static_cast<double>(bits.S(23)) * 0.001;
    h.dz = static_cast<double>(bits.S(23)) * 0.001;
    h.r1 = static_cast<double>(bits.S(32)) * 0.00002;
    h.r2 = static_cast<double>(bits.S(32)) * 0.00002;
    h.r3 = static_cast<double>(bits.S(32)) * 0.00002;
    h.ds = static_cast<double>(bits.S(25)) * 0.00001;
    // Only 1022 carries the 35-bit rotation point; the fields are positional, so for 1021 the
    // additional parameters follow the scale correction directly.
    if (number == 1022) {
        h.xp = static_cast<double>(bits.S(35)) * 0.001;
        h.yp = static_cast<double>(bits.S(35)) * 0.001;
        h.zp = static_cast<double>(bits.S(35)) * 0.001;
    }
    h.addAs = static_cast<double>(bits.U(24)) * 0.001;
    h.addBs = static_cast<double>(bits.U(25)) * 0.001;
    h.addAt = static_cast<double>(bits.U(24)) * 0.001;
    h.addBt = static_cast<double>(bits.U(25)) * 0.001;
    h.horizontalQuality = static_cast<uint8_t>(bits.U(3));
    h.verticalQuality = static_cast<uint8_t>(bits.U(3));
}

namespace {
// The residual grids of 1023 (geographic) and 1024 (plane) share one layout with their own widths and units.
struct GridLayout {
    // Widths in bits of the two origin fields; origin1 is always read signed.
    int origin1Bits, origin2Bits;
    bool origin2Signed; // the plane grid's E0 is unsigned
    double originUnit, spacingUnit;
    int meanBits;
    double meanHeightUnit, residualUnit;
};
// The geographic grid has 21- and 22-bit signed origins in units of 0.5, 8-bit means and residuals
// in units of 0.00003; the plane grid widens the origins to 25 and 26 bits in units of 10, with
// 10-bit means.
constexpr GridLayout kGrid1023{21, 22, true, 0.5, 0.5, 8, 0.01, 0.00003};
constexpr GridLayout kGrid1024{25, 26, false, 10.0, 10.0, 10, 0.001, 0.001};

void DecodeGrid(BitReader& bits, RtcmResidualGrid& g, const GridLayout& l)
{
    // Cleared first, so no value from an earlier grid of this number remains in a member that this
    // decoder does not write.
    g = RtcmResidualGrid{};
    g.systemId = static_cast<uint8_t>(bits.U(8));
    g.horizontalShift = static_cast<uint8_t>(bits.U(1));
    g.verticalShift = static_cast<uint8_t>(bits.U(1));
    g.origin1 = static_cast<double>(bits.S(l.origin1Bits)) * l.originUnit;
    g.origin2 = (l.origin2Signed ? static_cast<double>(bits.S(l.origin2Bits))
                                 : static_cast<double>(bits.U(l.origin2Bits))) *
                l.originUnit;
    g.spacing1 = static_cast<double>(bits.U(12)) * l.spacingUnit;
    g.spacing2 = static_cast<double>(bits.U(12)) * l.spacingUnit;
    // The mean offsets use the 0.001 unit in both layouts; only their width differs, at 8 or 10
    // bits.
    g.mean1 = static_cast<double>(bits.S(l.meanBits)) * 0.001;
    g.mean2 = static_cast<double>(bits.S(l.meanBits)) * 0.001;
    g.meanHeight = static_cast<double>(bits.S(15)) * l.meanHeightUnit;
    // Sixteen grid points, each sent as its two horizontal residuals and then its height residual;
    // the three reads per point must stay in this order.
    for (int i = 0; i < 16; ++i) {
        g.residual1[i] = static_cast<double>(bits.S(9)) * l.residualUnit;
        g.residual2[i] = static_cast<double>(bits.S(9)) * l.residualUnit;
        g.residualHeight[i] = static_cast<double>(bits.S(9)) * 0.001;
    }
    ReadGridTail(bits, g);
}
} // namespace

void DecodeGrid1023(BitReader& bits, RtcmTransform& t)
{
    DecodeGrid(bits, t.grid1023, kGrid1023);
}

void DecodeGrid1024(BitReader& bits, RtcmTransform& t)
{
    DecodeGrid(bits, t.grid1024, kGrid1024);
}

void DecodeProjection1025(BitReader& bits, RtcmTransform& t)
{
    RtcmProjection& p = t.projection;
    p = RtcmProjection{};
    p.systemId = static_cast<uint8_t>(bits.U(8));
    p.type = static_cast<uint8_t>(bits.U(6));
    // Angles are scaled by kAngle: a latitude field of 100000000 gives 1.1 degrees.
    p.originLat = static_cast<double>(bits.S(34)) * kAngle;
    p.originLon = static_cast<double>(bits.S(35)) * kAngle;
    p.scale = ScaleFactor(bits);
    p.falseEasting = static_cast<double>(bits.U(36)) * 0.001;
    p.falseNorthing = static_cast<double>(bits.S(35)) * 0.001;
}

void DecodeProjection1026(BitReader& bits, RtcmTransform& t)
{
    RtcmProjectionLcc2& p = t.lcc2;
    p = RtcmProjectionLcc2{};
    p.systemId = static_cast<uint8_t>(bits.U(8));
    p.type = static_cast<uint8_t>(bits.U(6));
    p.falseOriginLat = static_cast<double>(bits.S(34)) * kAngle;
    p.falseOriginLon = static_cast<double>(bits.S(35)) * kAngle;
    p.parallel1 = static_cast<double>(bits.S(34)) * kAngle;
    p.parallel2 = static_cast<double>(bits.S(35)) * kAngle;
    p.falseEasting = static_cast<double>(bits.U(36)) * 0.001;
    p.falseNorthing = static_cast<double>(bits.S(35)) * 0.001;
}

void DecodeProjection1027(BitReader& bits, RtcmTransform& t)
{
    RtcmProjectionOm& p = t.om;
    p = RtcmProjectionOm{};
    p.systemId = static_cast<uint8_t>(bits.U(8));
    p.type = static_cast<uint8_t>(bits.U(6));
    p.rectification = static_cast<uint8_t>(bits.U(1));
    p.centreLat = static_cast<double>(bits.S(34)) * kAngle;
    p.centreLon = static_cast<double>(bits.S(35)) * kAngle;
    p.azimuth = static_cast<double>(bits.U(35)) * kAngle;
    p.skewAngle = static_cast<double>(bits.S(26)) * kAngle;
    p.scale = ScaleFactor(bits);
    // Signed easting and unsigned northing: the reverse of 1025 and 1026.
    p.centreEasting = static_cast<double>(bits.S(36)) * 0.001;
    p.centreNorthing = static_cast<double>(bits.U(35)) * 0.001;
}

bool DecodeTransform(BitReader& bits, RtcmTransform& t, int32_t number)
{
    // Both Helmert variants share one decoder, which branches on the number to read the rotation
    // point.
    switch (number) {
    case 1021:
    case 1022: DecodeHelmert(bits, t, number); return true;
    case 1023: DecodeGrid1023(bits, t); return true;
    case 1024: DecodeGrid1024(bits, t); return true;
    case 1025: DecodeProjection1025(bits, t); return true;
    case 1026: DecodeProjection1026(bits, t); return true;
    case 1027: DecodeProjection1027(bits, t); return true;
    default: return false;
    }
}

void DecodeText(BitReader& bits, RtcmText& t)
{
    // Unlike the transformation decoders, this one does not reset the whole record: the header
    // fields are overwritten and only the text buffer is cleared.
    t.stationId = static_cast<int32_t>(bits.U(12));
    t.mjd = static_cast<int32_t>(bits.U(16));
    t.secondsOfDay = static_cast<int32_t>(bits.U(17));
    t.characters = static_cast<int32_t>(bits.U(7));
    t.codeUnits = static_cast<int32_t>(bits.U(8)); // at most 255: the buffer keeps its NUL
    // Clearing before the copy leaves every byte past codeUnits as NUL, so the text is terminated
    // whatever count was read.
    std::memset(t.text, 0, sizeof t.text);
    // The loop is bounded by the 8-bit code-unit count, not by the 7-bit character count, which is
    // kept as read.
    for (int32_t i = 0; i < t.codeUnits; ++i)
        t.text[i] = static_cast<char>(bits.U(8));
}

} // namespace rtcm
