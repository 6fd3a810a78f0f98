// SBF position, DOP, satellite, receiver, base-station and ionosphere blocks into the navigation record.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DeGnss.h"
#include "framework/Geodetic.h"

// Each DOP is a signed 16-bit count of hundredths, so a raw 180 at byte 16 gives a PDOP of 1.8.
// GDOP and the sixth DOP are set to zero, not read.
bool DeGnss::DecodeDop(ByteReader& r)
{
    NavTime(r);
    nav.gdop = 0;
    nav.pdop = r.I16(16) * 0.01f;
    nav.tdop = r.I16(18) * 0.01f;
    nav.hdop = r.I16(20) * 0.01f;
    nav.vdop = r.I16(22) * 0.01f;
    nav.dop6 = 0;
    return true;
}

bool DeGnss::DecodeGpsIono(ByteReader& r)
{
    NavTime(r);
    // The eight coefficients are 4-byte floats at bytes 16 to 44. They are copied into the array
    // that IonoToFill returns for the GPS set.
    double* set = IonoToFill(gnss::IonoGps);
    for (int i = 0; i < 8; ++i)
        set[i] = r.F32(16 + 4 * i);
    return true;
}

// The Cartesian and the geodetic block differ only in their first three fields.
bool DeGnss::DecodePvt(ByteReader& r, bool latLonHeight)
{
    // The record is reset before anything is read. A no-fix block therefore leaves numSv and the
    // other unread fields at their reset values rather than at the previous fix's values.
    ResetPosRecord(nav.pos);
    NavTime(r);
    PositionRecord& p = nav.pos;
    p.fixType = r.U8(14);
    // Bits 6 and 7 say 2-D and base station; the mode itself is the low nibble.
    p.status = PvtModeToStatus(p.fixType & 0x0F);
    // Status 0 covers, for example, modes 0, 9 and 11 in the tests. The position becomes
    // (semi-major axis, 0, 0), and the function returns before velocities, counts and accuracies
    // are read.
    if (p.status == 0) {
        p.x = geodetic::kWgs84A;
        p.y = p.z = 0;
        return true;
    }
    // The geodetic block gives latitude, longitude and height, which are converted to WGS84
    // Cartesian coordinates. For example, (0, π/2, 100) ends on the y axis at 6378237 m.
    if (latLonHeight)
        BLHTOXYZ(r.F64(16), r.F64(24), r.F64(32), &p.x, &p.y, &p.z, geodetic::kWgs84A, geodetic::kWgs84E);
    else {
        p.x = r.F64(16);
        p.y = r.F64(24);
        p.z = r.F64(32);
    }
    p.geoidSep = r.F32(40);
    p.velN = r.F32(44);
    p.velE = r.F32(48);
    p.velD = r.F32(52);
    p.numSv = r.U8(74);
    // The station number is written as decimal text, so 1234 becomes "1234". snprintf keeps it
    // within the buffer.
    std::snprintf(p.refStation, sizeof p.refStation, "%d", r.U16(76));
    // Ages and accuracies are unsigned counts: diffAge in 0.01 s, so 150 gives 1.5, and solAge in
    // 0.0001 s.
    p.diffAge = static_cast<float>(r.U16(78) * 0.01);
    p.solAge = static_cast<float>(r.U16(88) * 0.0001);
    p.accH = static_cast<float>(r.U16(90) * 0.01);
    p.accV = static_cast<float>(r.U16(92) * 0.01);
    // The 3-D accuracy is the root sum of squares of the horizontal and vertical values. For
    // example, 300 and 400 hundredths give 3 and 4, which give 5.
    p.acc3d = std::sqrt(p.accH * p.accH + p.accV * p.accV);
    return true;
}

bool DeGnss::DecodePvtCartesian(ByteReader& r)
{
    return DecodePvt(r, false);
}

bool DeGnss::DecodePvtGeodetic(ByteReader& r)
{
    return DecodePvt(r, true);
}

bool DeGnss::DecodeSatVisibility(ByteReader& r)
{
    const size_t n = r.U8(14);
    const size_t length = r.U8(15);
    // Each sub-block needs its satellite, azimuth and elevation, and all of them must lie in the block.
    if ((n > 0 && length < 6) || !r.Has(16, n * length))
        return false;
    // The list is cleared only after the block has passed its checks. A refused block keeps the
    // previous list.
    nav.satInfo.clear();
    NavTime(r);
    for (size_t i = 0; i < n; ++i) {
        const size_t o = 16 + i * length;
        const int32_t sat = SvidToSat(r.U8(o));
        // Entries are keyed by satellite, so a repeated SVID overwrites the earlier entry instead
        // of adding one.
        SatInfo& s = nav.satInfo[sat];
        s = SatInfo{};
        s.marker = 4012;
        s.sat = sat;
        // Elevation is signed and azimuth is unsigned, both in hundredths of a degree. For
        // example, -250 gives -2.5 and 18000 gives 180.
        s.elevation = r.I16(o + 4) * 0.01;
        s.azimuth = r.U16(o + 2) * 0.01;
    }
    return true;
}

bool DeGnss::DecodeChannelStatus(ByteReader& r)
{
    const size_t n = r.U8(14);
    const size_t satLength = r.U8(15);
    const size_t stateLength = r.U8(16);
    // A satellite sub-block says how many state sub-blocks follow it (byte 9); the first one is read.
    if (n > 0 && (satLength < 10 || stateLength < 8))
        return false;
    // The first pass only measures the block. Each satellite sub-block must fit before its state
    // count at byte 9 is trusted. With 2 satellites, lengths 12 and 8, and 2 and 1 states, the end
    // goes 20 → 48 → 68.
    size_t end = 20;
    for (size_t i = 0; i < n; ++i) {
        if (!r.Has(end, satLength))
            return false;
        end += satLength + r.U8(end + 9) * stateLength;
    }
    // This check makes sure the last satellite's states also fit, so the second pass below reads
    // only validated offsets.
    if (!r.Has(0, end))
        return false;
    nav.satInfo.clear();
    NavTime(r);
    size_t o = 20;
    for (size_t i = 0; i < n; ++i) {
        const int32_t sat = SvidToSat(r.U8(o));
        const size_t states = r.U8(o + 9);
        SatInfo& s = nav.satInfo[sat];
        s = SatInfo{};
        s.marker = 4013;
        s.sat = sat;
        // Only the low two bits of the word at +6 are kept. Azimuth takes the low nine bits of the
        // word at +4, so 0x4000|275 gives 275.
        s.cnoInt = r.U16(o + 6) & 3;
        s.azimuth = r.U16(o + 4) & 0x1FF;
        s.elevation = r.I8(o + 8);
        if (states > 0) {
            const size_t st = o + satLength;
            // The low two bits of the first state's word at +2 fill the low half of svFlags. Those
            // of its word at +4 go from bit 16. For example, 3 and 2 give 3 | 2 << 16.
            s.svFlags = (r.U16(st + 2) & 3u) | ((r.U16(st + 4) & 3u) << 16);
            const int16_t info = r.I16(st + 6);
            std::memcpy(s.other, &info, sizeof info);
        }
        // The offset advances over the states exactly as the validation walk did.
        o += satLength + states * stateLength;
    }
    return true;
}

bool DeGnss::DecodeReceiverStatus(ByteReader& r)
{
    NavTime(r);
    // Only the byte at 31 is taken. The other four values and the code are filled with -100.
    receiverStatus.values[0] = r.U8(31);
    for (int i = 1; i < 5; ++i)
        receiverStatus.values[i] = -100.0;
    receiverStatus.code = -100;
    receiverStatus.flag = 0;
    return true;
}

bool DeGnss::DecodeReceiverSetup(ByteReader& r)
{
    constexpr size_t kText = 20;
    // The whole receiver record is zeroed first, so anything not copied below reads as zero.
    std::memset(&nav.receiver, 0, sizeof nav.receiver);
    NavTime(r);
    // Serial number, receiver name and firmware version of the receiver, as the block lays them out.
    std::memcpy(nav.receiver.other1, r.Ptr(156, kText), kText);
    std::memcpy(nav.receiver.hardwareVersion, r.Ptr(176, kText), kText);
    std::memcpy(nav.receiver.softwareVersion, r.Ptr(196, kText), kText);
    return true;
}

bool DeGnss::DecodeBaseStation(ByteReader& r)
{
    NavTime(r);
    ClearRecord48(nav.base);
    // The station number becomes decimal text, and bytes 16 and 17 are kept as they are. The ECEF
    // coordinates are 8-byte doubles from byte 20.
    std::snprintf(nav.base.id, sizeof nav.base.id, "%d", r.U16(14));
    nav.base.other[0] = r.U8(16);
    nav.base.other[1] = r.U8(17);
    nav.base.x = r.F64(20);
    nav.base.y = r.F64(28);
    nav.base.z = r.F64(36);
    return true;
}
