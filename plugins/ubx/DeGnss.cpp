// UBX decoder: frame check, dispatch and the navigation, monitor and timing messages.
#include "DeGnss.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Geodetic.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;

// Packs class and message id into one key so the dispatch switch can use constant cases, e.g.
// Id(0x01, 0x07) = 1 * 256 + 7 = 263.
constexpr uint32_t Id(uint8_t cls, uint8_t id) { return cls * 256u + id; }
} // namespace

// The solution record is reset once here; outside the older message set CopyToSolution does not
// reset it, so fields it does not copy keep their last values.
DeGnss::DeGnss() { ResetSolRecord(nav.sol); }

int DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    (void)instance;
    // Frames start with the two sync bytes B5 62; the second sync slot is switched off by its zero
    // length.
    d->sync[0][0] = static_cast<char>(0xB5);
    d->sync[0][1] = 0x62;
    d->syncLen[0] = 2;
    d->syncLen[1] = 0;
    d->headerLen[0] = 6;
    // A frame is its length field plus 8: the 6 header bytes and the 2 checksum bytes.
    d->lenAdd[0] = 8;
    d->keepBytes = 1;
    std::snprintf(d->name, sizeof d->name, "%s", "UBLOX");
    d->typeId = 4;
    std::snprintf(d->messages, sizeof d->messages, "%s",
                  "NAV-POSECEF NAV-DOP NAV-TIMEGPS NAV-DOP RXM-RAW,RAWX RXM-EPH ");
#ifdef UBX_OLDER_MESSAGE_SET
    const char* stamp = "03.03.181113.";
#else
    const char* stamp = "03.03.200715.";
#endif
    // The version text is the stamp followed by the build date, zero-padded to six digits.
    std::snprintf(d->version, sizeof d->version, "%s%06d", stamp, GetBuildDate());
    return 1;
}

int DeGnss::CheckFrame(const uint8_t* frame, int32_t length, char* subName, int32_t* subId)
{
    if (subId)
        *subId = 0;
    if (subName)
        subName[0] = 0;
    if (!frame || length < 2)
        return 0;
    uint8_t a = 0, b = 0;
    // A two-byte running checksum over class, id, length and payload, that is, every byte between
    // the sync pair and the two checksum bytes; b sums the successive values of a.
    for (int32_t i = 2; i <= length - 3; ++i) {
        a = static_cast<uint8_t>(a + frame[i]);
        b = static_cast<uint8_t>(b + a);
    }
    return a == frame[length - 2] && b == frame[length - 1] ? 1 : 0;
}

int DeGnss::Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
                   DecodeResultBlock* block)
{
    // A zero return from BeginDecode ends the call; a zero-length call also drops any pages kept
    // in either page store.
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, rawCapacity, rawCount) ==
        etype::Begin::ReturnZero) {
        if (length == 0) {
            pageStore.clear();
            pageStore2.clear();
        }
        return 0;
    }
    status_ = etype::StatusOf(block);
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);
    // The option bits are read fresh on every call, so the combined-solution handling follows the
    // host's current options.
    optionBits_ = options_ ? options_->optionBits : 0;
    // Frames shorter than the 6 header and 2 checksum bytes are accepted without being decoded.
    if (!status_ || length < 8)
        return 1;
    const uint8_t cls = frame[2];
    const uint8_t id = frame[3];
    status_->messageCode = static_cast<int32_t>(Id(cls, id));
    // Message ids the switch does not list fall through to default and leave this result code in
    // place.
    status_->resultCode = ResultNotHandled;
    // The payload as the frame's own length field gives it, never past the frame.
    size_t payloadLen = frame[4] | (frame[5] << 8);
    // Example: a 20-byte frame whose length field claims 50 gets a payload of 12 bytes, so the
    // readers cannot run past the frame.
    if (payloadLen > static_cast<size_t>(length) - 8)
        payloadLen = static_cast<size_t>(length) - 8;
    ByteReader r(frame + payloadOffset, payloadLen);

    switch (Id(cls, id)) {
    case Id(0x01, 0x01): return NavPosEcef(r);
    case Id(0x01, 0x04): return NavDop(r);
    case Id(0x01, 0x07): return NavPvt(r);
    case Id(0x01, 0x20): return NavTimeGps(r);
    case Id(0x01, 0x21): return NavTimeUtc(r);
    case Id(0x01, 0x30): return NavSvInfo(r);
    case Id(0x01, 0x35): return NavSat(r);
    case Id(0x02, 0x10): return RxmRaw(r);
    case Id(0x02, 0x15): return RxmRawx(r);
    case Id(0x02, 0x31): return RxmEph(r);
    case Id(0x02, 0xF0): return Antenna(r, false);
    case Id(0x02, 0xF1): return Antenna(r, true);
    case Id(0x0A, 0x04): return MonVer(r);
#ifndef UBX_OLDER_MESSAGE_SET
    // These messages are decoded only when the older message set is not selected.
    case Id(0x01, 0x02): return NavPosLlh(r);
    case Id(0x01, 0x13): return NavHpPosEcef(r);
    case Id(0x01, 0x14): return NavHpPosLlh(r);
    case Id(0x01, 0x3C): return NavRelPosNed(r);
    case Id(0x02, 0x13): return RxmSfrbx(r, frame, length, rawBuffer, rawCapacity, rawCount);
    case Id(0x0D, 0x03): return TimTm2(r);
#endif
    default: return 1;
    }
}

void DeGnss::TimeFromItow(uint32_t iTow, bool always)
{
    // With always false the calendar fields are recomputed only once a week is known from NAV-PVT,
    // NAV-TIMEGPS or NAV-TIMEUTC; otherwise only the seconds of week change.
    nav.time.week = lastWeek;
    nav.time.secondsOfWeek = iTow / 1000.0;
    if (always || lastWeek != 0)
        WSymds(&nav.time);
}

void DeGnss::CopyToSolution()
{
    PosSolution& s = nav.sol;
#ifdef UBX_OLDER_MESSAGE_SET
    // Only the older message set starts from an empty solution here.
    ResetSolRecord(s);
#endif
    const PositionRecord& p = nav.pos;
    s.x = p.x;
    s.y = p.y;
    s.z = p.z;
    s.velN = p.velN;
    s.velE = p.velE;
    s.velD = p.velD;
    s.geoidSep = p.geoidSep;
    for (int i = 0; i < 3; ++i) {
        s.sigma[i] = p.sigma[i];
        s.velSigma[i] = p.velSigma[i];
    }
    s.diffAge = p.diffAge;
    s.status = p.status;
    s.numSv = p.numSv;
    s.count = p.solCount;
    s.acc3d = p.acc3d;
    s.accH = p.accH;
    s.accV = p.accV;
    // The DOP values come from the most recent NavDop, not from this message.
    s.pdop = nav.pdop;
    s.hdop = nav.hdop;
    s.vdop = nav.vdop;
    s.tdop = nav.tdop;
}

int DeGnss::NavPosEcef(ByteReader& r)
{
    if (!r.Has(0, 20))
        return 1;
    // Positions arrive in centimetres, so dividing by 100 gives metres.
    ResetPosRecord(nav.pos);
    TimeFromItow(r.U32(0), false);
    nav.pos.x = r.I32(4) / 100.0;
    nav.pos.y = r.I32(8) / 100.0;
    nav.pos.z = r.I32(12) / 100.0;
    nav.flags |= gnss::NavPosition;
    status_->resultCode = ResultOther;
    if (optionBits_ & OptCombinedSolution)
        CopyToSolution();
    return 1;
}

int DeGnss::NavPosLlh(ByteReader& r)
{
    if (!r.Has(0, 28))
        return 1;
    ResetPosRecord(nav.pos);
    TimeFromItow(r.U32(0), false);
    // BLHTOXYZ takes latitude first, so the latitude at offset 8 goes before the longitude at
    // offset 4; the values are 1e-7 degrees, and the height is in millimetres.
    BLHTOXYZ(r.I32(8) * 1e-7 * kDeg, r.I32(4) * 1e-7 * kDeg, r.I32(12) / 1000.0, &nav.pos.x, &nav.pos.y,
             &nav.pos.z, geodetic::kWgs84A, geodetic::kWgs84E);
    nav.flags |= gnss::NavPosition;
    status_->resultCode = ResultOther;
    if (optionBits_ & OptCombinedSolution)
        CopyToSolution();
    return 1;
}

int DeGnss::NavDop(ByteReader& r)
{
    if (!r.Has(0, 18))
        return 1;
    TimeFromItow(r.U32(0), false);
    nav.gdop = r.U16(4) * 0.01f;
    nav.pdop = r.U16(6) * 0.01f;
    nav.tdop = r.U16(8) * 0.01f;
    nav.vdop = r.U16(10) * 0.01f;
    nav.hdop = r.U16(12) * 0.01f;
    // No value for this field is read from the message; it is always set to -1.
    nav.dop6 = -1.0f;
    nav.flags |= gnss::NavDop;
    // In combined mode this message marks the solution complete, so a position copied before it is
    // part of the reported solution.
    if (optionBits_ & OptCombinedSolution)
        nav.flags |= gnss::NavSolutionComplete;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::NavPvt(ByteReader& r)
{
    // 84 bytes in the oldest protocol versions, 92 in later ones.
    if (!r.Has(0, 84))
        return 1;
    ResetPosRecord(nav.pos);
    const uint32_t iTow = r.U32(0);
    nav.time.year = r.U16(4);
    nav.time.month = r.U8(6);
    nav.time.day = r.U8(7);
    nav.time.hour = r.U8(8);
    nav.time.minute = r.U8(9);
    nav.time.second = r.U8(10);
    // ymdsWS derives week and seconds of week from the UTC calendar fields just read.
    ymdsWS(&nav.time);
    // The calendar is UTC: GPS time may already be in the next week.
    if (nav.time.secondsOfWeek * 1000.0 > iTow)
        ++nav.time.week;
    nav.time.secondsOfWeek = iTow / 1000.0;
    lastWeek = nav.time.week;
    WSymds(&nav.time);

    const uint8_t fixType = r.U8(20);
    const uint8_t flags = r.U8(21);
    PositionRecord& p = nav.pos;
    p.fixType = fixType;
    // Fix type and the carrier bits are turned into one status code; the carrier result, when
    // present, overrides the others.
    p.status = fixType == 2 ? 10 : fixType == 3 ? 11 : 0;
    if (flags & 0x02)
        p.status = 21;
    const int carrier = (flags >> 6) & 3;
    if (carrier == 1)
        p.status = 50;
    else if (carrier == 2)
        p.status = 40;
    p.numSv = r.U8(23);
    const double height = r.I32(32) / 1000.0;
    BLHTOXYZ(r.I32(28) * 1e-7 * kDeg, r.I32(24) * 1e-7 * kDeg, height, &p.x, &p.y, &p.z, geodetic::kWgs84A,
             geodetic::kWgs84E);
    // Height at offset 32 minus height at offset 36, in millimetres, gives the separation in
    // metres.
    p.geoidSep = static_cast<float>((static_cast<double>(r.I32(32)) - r.I32(36)) / 1000.0);
    p.accH = static_cast<float>(r.U32(40) / 1000.0);
    p.accV = static_cast<float>(r.U32(44) / 1000.0);
    // acc3d combines the horizontal and vertical accuracies as the root of their squares.
    p.acc3d = std::sqrt(p.accH * p.accH + p.accV * p.accV);
    p.velN = r.I32(48) / 1000.0;
    p.velE = r.I32(52) / 1000.0;
    p.velD = r.I32(56) / 1000.0;
    nav.flags |= gnss::NavPosition;
    status_->resultCode = ResultOther;
    if (optionBits_ & OptCombinedSolution)
        CopyToSolution();
    return 1;
}

int DeGnss::NavHpPosEcef(ByteReader& r)
{
    if (!r.Has(0, 28))
        return 1;
    ResetPosRecord(nav.pos);
    // The high-precision messages convert the calendar even while no week is known, in which case
    // it is computed for week 0.
    TimeFromItow(r.U32(4), true);
    PositionRecord& p = nav.pos;
    // Centimetres plus a signed 0.1 mm part: 123456 and -7 give 1234.56 - 0.0007 = 1234.5593 m.
    p.x = r.I32(8) * 0.01 + r.I8(20) * 1e-4;
    p.y = r.I32(12) * 0.01 + r.I8(21) * 1e-4;
    p.z = r.I32(16) * 0.01 + r.I8(22) * 1e-4;
    p.acc3d = static_cast<float>(r.U32(24) * 1e-4);
    nav.flags |= gnss::NavPosition;
    status_->resultCode = ResultOther;
    // Only position and acc3d are copied into the solution; its other fields keep earlier values.
    if (optionBits_ & OptCombinedSolution) {
        nav.sol.x = p.x;
        nav.sol.y = p.y;
        nav.sol.z = p.z;
        nav.sol.acc3d = p.acc3d;
    }
    return 1;
}

int DeGnss::NavHpPosLlh(ByteReader& r)
{
    if (!r.Has(0, 36))
        return 1;
    ResetPosRecord(nav.pos);
    TimeFromItow(r.U32(4), true);
    PositionRecord& p = nav.pos;
    // Longitude and latitude are 1e-7 degrees plus a 1e-9 degree part; height is millimetres plus
    // a 0.1 mm part.
    const double lon = r.I32(8) * 1e-7 + r.I8(24) * 1e-9;
    const double lat = r.I32(12) * 1e-7 + r.I8(25) * 1e-9;
    const double h = r.I32(16) / 1000.0 + r.I8(26) * 1e-4;
    BLHTOXYZ(lat * kDeg, lon * kDeg, h, &p.x, &p.y, &p.z, geodetic::kWgs84A, geodetic::kWgs84E);
    p.accH = static_cast<float>(r.U32(28) * 1e-4);
    p.accV = static_cast<float>(r.U32(32) * 1e-4);
    p.acc3d = std::sqrt(p.accH * p.accH + p.accV * p.accV);
    nav.flags |= gnss::NavPosition;
    status_->resultCode = ResultOther;
    if (optionBits_ & OptCombinedSolution) {
        PosSolution& s = nav.sol;
        s.x = p.x;
        s.y = p.y;
        s.z = p.z;
        s.sigma[0] = p.accH;
        // The horizontal accuracy is placed in the first sigma slot, the vertical in the third;
        // the middle slot is set to zero.
        s.sigma[1] = 0;
        s.sigma[2] = p.accV;
        s.acc3d = p.acc3d;
        s.accH = p.accH;
        s.accV = p.accV;
    }
    return 1;
}

int DeGnss::NavTimeGps(ByteReader& r)
{
    if (!r.Has(0, 16))
        return 1;
    nav.time.secondsOfWeek = r.U32(0) / 1000.0;
    nav.time.week = r.I16(8);
    lastWeek = nav.time.week;
    WSymds(&nav.time);
    nav.flags |= gnss::NavTime;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::NavTimeUtc(ByteReader& r)
{
    if (!r.Has(0, 20))
        return 1;
    nav.time.year = r.U16(12);
    nav.time.month = r.U8(14);
    nav.time.day = r.U8(15);
    nav.time.hour = r.U8(16);
    nav.time.minute = r.U8(17);
    nav.time.second = r.U8(18);
    ymdsWS(&nav.time);
    lastWeek = nav.time.week;
    nav.flags |= gnss::NavTime;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::NavSvInfo(ByteReader& r)
{
    if (!r.Has(0, 8))
        return 1;
    const size_t numCh = r.U8(4);
    // Each channel has 12 bytes starting at offset 8, and the whole block is checked before any is
    // read.
    if (!r.Has(8, numCh * 12))
        return 1;
    TimeFromItow(r.U32(0), false);
    // The map is rebuilt from each message, and a repeated id overwrites its earlier entry.
    nav.satInfo.clear();
    for (size_t i = 0; i < numCh; ++i) {
        const size_t o = 8 + i * 12;
        const int32_t svid = r.U8(o + 1);
        SatInfo& s = nav.satInfo[svid];
        s = SatInfo{};
        s.marker = 49;
        s.sat = svid;
        s.cnoInt = r.U8(o + 4);
        s.elevation = r.U8(o + 5);
        s.azimuth = r.I16(o + 6);
    }
    nav.flags |= gnss::NavSatStatus;
    status_->resultCode = ResultOther;
    return 1;
}

namespace {
int32_t SatNumber(uint8_t gnssId, uint8_t svId)
{
    // Maps the system id and the in-system id to one satellite number by a per-system offset;
    // systems not listed keep their svId unchanged.
    switch (gnssId) {
    case 0: return svId;
    case 1: return svId + 1673;
    case 2: return svId + 1024;
    case 3: return svId + 256;
    case 5: return svId + 1280;
    case 6: return svId + 37;
    default: return svId;
    }
}
} // namespace

// Here the count is at offset 5 and the satellite number comes from SatNumber, unlike NavSvInfo
// which reads the count at offset 4 and keys by svId.
int DeGnss::NavSat(ByteReader& r)
{
    if (!r.Has(0, 8))
        return 1;
    const size_t numSvs = r.U8(5);
    if (!r.Has(8, numSvs * 12))
        return 1;
    TimeFromItow(r.U32(0), false);
    nav.satInfo.clear();
    for (size_t i = 0; i < numSvs; ++i) {
        const size_t o = 8 + i * 12;
        const int32_t sat = SatNumber(r.U8(o), r.U8(o + 1));
        SatInfo& s = nav.satInfo[sat];
        s = SatInfo{};
        s.marker = 49;
        s.sat = sat;
        s.cno = r.U8(o + 2);
        s.elevation = r.U8(o + 3);
        s.azimuth = r.I16(o + 4);
        s.svFlags = r.U32(o + 8);
        s.cnoInt = 0;
    }
    nav.flags |= gnss::NavSatStatus;
    status_->resultCode = ResultOther;
    if (optionBits_ & OptCombinedSolution)
        SolutionSatellites();
    return 1;
}

void DeGnss::SolutionSatellites()
{
    for (const auto& [sat, info] : nav.satInfo) {
        // Only satellites with an elevation above 0 and at most 90 degrees enter the solution.
        if (!(info.elevation > 0 && info.elevation <= 90))
            continue;
        SatSolution& s = nav.sol.sats[sat];
        s.elevation = info.elevation;
        s.azimuth = info.azimuth;
        s.cnoBand[0] = info.cno;
        // Flag bit 0x8 marks the satellite as used; a satellite without it still adds to the count
        // when the low three flag bits are all set.
        if (info.svFlags & 0x8) {
            s.used = 2;
            ++nav.sol.count;
        } else {
            s.used = 0;
            if ((info.svFlags & 0x7) == 0x7)
                ++nav.sol.count;
        }
    }
}

int DeGnss::NavRelPosNed(ByteReader& r)
{
    if (!r.Has(0, 40))
        return 1;
    TimeFromItow(r.U32(4), true);
    // Each component is centimetres plus a signed 0.1 mm part, as in NavHpPosEcef.
    const double n = r.I32(8) * 0.01 + r.I8(20) * 1e-4;
    const double e = r.I32(12) * 0.01 + r.I8(21) * 1e-4;
    const double d = r.I32(16) * 0.01 + r.I8(22) * 1e-4;
    nav.relPos[0] = n;
    nav.relPos[1] = e;
    nav.relPos[2] = d;
    // The three accuracies are in 0.1 mm units.
    nav.relPos[3] = r.U32(24) * 1e-4;
    nav.relPos[4] = r.U32(28) * 1e-4;
    nav.relPos[5] = r.U32(32) * 1e-4;
    nav.flags |= gnss::NavRelativePosition;
    // A base position is derived only once a solution position exists: the solution shifted by the
    // relative vector, with N and E negated and D as is.
    if (nav.sol.x != 0) {
        nav.flags |= gnss::NavBasePosition;
        ClearRecord48(nav.base);
        // The base id is the 16-bit value at offset 2, written in decimal.
        std::snprintf(nav.base.id, sizeof nav.base.id, "%d", r.U16(2));
        const geodetic::Xyz b = EnuToXyz(nav.sol.x, nav.sol.y, nav.sol.z, -n, -e, d);
        nav.base.x = b.x;
        nav.base.y = b.y;
        nav.base.z = b.z;
        std::memcpy(nav.sol.baseIdText, nav.base.id, sizeof nav.sol.baseIdText);
        nav.sol.baseKind = 0;
        nav.sol.baseX = b.x;
        nav.sol.baseY = b.y;
        nav.sol.baseZ = b.z;
        nav.sol.baseFields[0] = 0;
    }
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::Antenna(ByteReader& r, bool layoutA)
{
    if (!r.Has(0, 21))
        return 1;
    // The two layouts swap the places of the 16-byte name and the height; both codes are always
    // read at offsets 18 and 20.
    const size_t nameAt = layoutA ? 0 : 2;
    const size_t heightAt = layoutA ? 16 : 0;
    // One byte longer than the copied name, so the name stays terminated.
    char name[17] = {};
    std::memcpy(name, r.Ptr(nameAt, 16), 16);
    const int16_t heightMm = r.I16(heightAt);
    const int16_t code16 = r.I16(18);
    const int8_t code8 = r.I8(20);
    std::memset(epoch.stationName, 0, sizeof epoch.stationName);
    std::memcpy(epoch.stationName, name, 16);
    epoch.antennaHeight = heightMm / 1000.0;
    epoch.antennaInfo = code16;
    epoch.antennaMethod = code8;
    std::memset(&nav.antenna, 0, sizeof nav.antenna);
    std::memcpy(nav.antenna.antennaName, name, 16);
    nav.antenna.antennaHeight = heightMm / 1000.0;
    // The positive 16-bit code wins; the other code decides the height method. Example: code16 = 5
    // and code8 = -3 give antenna code 5 and method 3.
    nav.antenna.antennaCode = code16 > 0 ? code16 : code8;
    const int other = code16 > 0 ? code8 : code16;
    nav.antenna.heightMethod = (other != 0 && other != -3) ? 2 : 3;
    nav.flags |= gnss::NavReceiverAntenna;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::MonVer(ByteReader& r)
{
    if (!r.Has(0, 40))
        return 1;
    ResetRecvInfo(nav.receiver);
    // Software text is the first 30 bytes, hardware text the next 10, closed by the terminator
    // written below.
    std::memcpy(nav.receiver.softwareVersion, r.Ptr(0, 30), 30);
    std::memcpy(nav.receiver.hardwareVersion, r.Ptr(30, 10), 10);
    nav.receiver.hardwareVersion[10] = 0;
    nav.flags |= gnss::NavReceiverVersion;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::TimTm2(ByteReader& r)
{
    if (!r.Has(0, 28))
        return 1;
    nav.text[0] = 0;
    nav.flags |= gnss::NavTimeMark;
    nav.mark = TimeMarkRecord{};
    nav.mark.channel = r.U8(0);
    nav.mark.count = r.U16(2);
    // Flag bit 0x04 selects the falling-edge week, milliseconds and nanoseconds instead of the
    // rising-edge ones.
    const bool falling = (r.U8(1) & 0x04) != 0;
    const int32_t week = falling ? r.U16(6) : r.U16(4);
    // Milliseconds plus nanoseconds: 1000 ms and 500000 ns give 1.0005 s.
    const double sow = falling ? r.U32(16) / 1000.0 + r.U32(20) / 1e9 : r.U32(8) / 1000.0 + r.U32(12) / 1e9;
    nav.mark.week = week;
    nav.mark.secondsOfWeek = sow;
    // The mark time also replaces the navigation time, and the calendar is rebuilt from it.
    nav.time.week = week;
    nav.time.secondsOfWeek = sow;
    WSymds(&nav.time);
    status_->resultCode = ResultOther;
    return 1;
}
