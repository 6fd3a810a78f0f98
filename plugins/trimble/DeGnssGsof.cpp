// GSOF records, the RAWDATA position record and the combined solution gathered from them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DeGnss.h"

using namespace trimble;

namespace {
// Degrees per radian. Dividing a value in degrees by it gives radians, and multiplying radians by
// it gives degrees.
constexpr double kDeg = 180.0 / kPi;

// Satellite number from a PRN and a system byte. GSOF records number BDS as system 5; the RAWDATA
// position record as 7 and 10, IRNSS as 9, and puts unknown systems above 819200.
int32_t SatNumber(int prn, int system, bool rawData)
{
    // System bytes 0-4 select an offset by index, so system 2 with PRN 5 gives 42.
    static constexpr int32_t kOffset[] = {0, 1673, 37, 1024, 1088};
    if (system >= 0 && system <= 4)
        return prn + kOffset[system];
    // In GSOF records, system 5 adds 256 and any other unknown system leaves the PRN unchanged.
    if (!rawData)
        return system == 5 ? prn + 256 : prn;
    if (system == 7 || system == 10)
        return prn + 256;
    // In RAWDATA, system 9 adds 2048 and every remaining system, such as 5, 6 or 8, adds 819200.
    return system == 9 ? prn + 2048 : prn + 819200;
}

// The C/N0 doubles of a satellite record: the first in its own field, the further ones behind it.
void SetCno(SatInfo& s, int i, double value)
{
    // Index 0 is the cno field. Index i ≥ 1 is copied into the byte buffer `other` at (i - 1) * 8,
    // so index 2 fills bytes 8-15. memcpy avoids needing the byte buffer to be aligned for a
    // double.
    if (i == 0)
        s.cno = value;
    else
        std::memcpy(s.other + (i - 1) * sizeof(double), &value, sizeof value);
}
// Reads back the double that SetCno stored at the same index.
double GetCno(const SatInfo& s, int i)
{
    if (i == 0)
        return s.cno;
    double v;
    std::memcpy(&v, s.other + (i - 1) * sizeof(double), sizeof v);
    return v;
}

// Turns a position mode into a status code, using the refinement byte only for mode 7. Mode 0
// gives 0 and unknown modes give 11; for example, mode 7 with refine 3 gives 62.
int32_t StatusOfPosition(int mode, int refine)
{
    switch (mode) {
    case 0: return 0;
    case 1:
    case 8:
    case 10:
    case 12: return 21;
    case 2:
    case 11: return 22;
    case 3: return 50;
    case 4: return 40;
    case 5: return 53;
    case 6: return 45;
    case 7:
        switch (refine) {
        case 2: return 61;
        case 3:
        case 4: return 62;
        case 5:
        case 6: return 63;
        case 12: return 64;
        default: return 60;
        }
    case 9: return 12;
    case 15: return 44;
    default: return 11;
    }
}
} // namespace

// Handles one GSOF record; b covers just that record. An unhandled type adds 256 * type to the
// message code and returns early. After a handled type, the list below decides whether the result
// becomes ResultOther; types 2, 3, 6, 9 and 27 leave it unchanged.
void DeGnss::GsofRecord(int type, BeReader& b)
{
    switch (type) {
    case 1: GsofTime(b, true); break;
    case 16: GsofTime(b, false); break;
    case 2:
        // Latitude, longitude and height at offsets 0, 8 and 16 become an ECEF position on the
        // WGS84 ellipsoid.
        BLHTOXYZ(b.F64(0), b.F64(8), b.F64(16), &nav.pos.x, &nav.pos.y, &nav.pos.z, kWgs84A, kWgs84E);
        nav.flags |= gnss::NavPosition;
        break;
    case 3:
        nav.pos.x = b.F64(0);
        nav.pos.y = b.F64(8);
        nav.pos.z = b.F64(16);
        nav.flags |= gnss::NavPosition;
        break;
    case 6:
        for (int i = 0; i < 3; ++i) {
            nav.relPos[i] = b.F64(8 * i);
            // The record gives three components, and the other three slots are zeroed so no
            // earlier values remain.
            nav.relPos[3 + i] = 0;
        }
        nav.flags |= gnss::NavRelativePosition;
        break;
    case 9:
        nav.pdop = b.F32(0);
        nav.hdop = b.F32(4);
        nav.vdop = b.F32(8);
        nav.tdop = b.F32(12);
        // dop6 = -1 marks it as not supplied. GDOP is built from PDOP and TDOP: PDOP 2 and TDOP
        // 1.5 give 2.5.
        nav.dop6 = -1.0f;
        nav.gdop = std::sqrt(nav.pdop * nav.pdop + nav.tdop * nav.tdop);
        nav.flags |= gnss::NavDop;
        break;
    case 10: nav.flags |= gnss::NavTime; break;
    case 11:
        // The covariance is cleared, then filled with eight floats and an int16 count at offset
        // 32.
        covariance = Covariance{};
        for (int i = 0; i < 8; ++i)
            covariance.values[i] = b.F32(4 * i);
        covariance.count = b.I16(32);
        nav.flags |= kNavCovariance;
        break;
    case 12:
        nav.pos.acc3d = b.F32(0);
        nav.pos.sigma[0] = b.F32(4);
        nav.pos.sigma[1] = b.F32(8);
        // The third sigma is read at 16, so the 4 bytes at 12 are skipped.
        nav.pos.sigma[2] = b.F32(16);
        nav.flags |= gnss::NavPosition;
        break;
    case 14:
    case 33:
    case 34: GsofSatellites(b, type); break;
    case 27:
        nav.pos.numSv = b.U8(5);
        // Byte 6 maps to the same status codes that StatusOfPosition uses, and unknown values give
        // 0.
        switch (b.U8(6)) {
        case 1: nav.pos.status = 11; break;
        case 2: nav.pos.status = 50; break;
        case 3: nav.pos.status = 40; break;
        case 4: nav.pos.status = 21; break;
        default: nav.pos.status = 0; break;
        }
        break;
    case 35: GsofBase35(b); break;
    case 40:
        lband = LbandStatus{};
        // Record 40 has a fixed layout: a 5-byte name, the frequency at 5, the bit rate at 9, the
        // C/N0 at 11, five bytes at 15, two floats at 20 and 24, a byte at 28 and a float at 29.
        b.Bytes(0, 5, lband.name);
        lband.frequency = b.F32(5);
        lband.bitRate = b.I16(9);
        lband.cno = b.F32(11);
        for (int i = 0; i < 5; ++i)
            lband.bytes[i] = b.U8(15 + i);
        lband.floats[0] = b.F32(20);
        lband.floats[1] = b.F32(24);
        lband.byte = b.U8(28);
        lband.last = b.F32(29);
        nav.flags |= kNavLband;
        break;
    case 41: GsofBase41(b); break;
    default:
        status_->messageCode += 256 * type;
        status_->resultCode = ResultNotHandled;
        return;
    }
    static constexpr uint8_t kResultOther[] = {1, 10, 11, 12, 14, 16, 33, 34, 35, 40, 41};
    for (uint8_t t : kResultOther)
        if (t == type)
            status_->resultCode = ResultOther;
}

void DeGnss::GsofTime(BeReader& b, bool full)
{
    // The time of week in milliseconds is at 0 and the week at 4. Record 16 sets only the time
    // flag.
    nav.time.secondsOfWeek = b.U32(0) / 1000.0;
    nav.time.week = b.I16(4);
    WSymds(&nav.time);
    if (full) {
        nav.pos.fixType = b.U8(7);
        const int flags = b.U8(8);
        nav.pos.posType = flags;
        // Tested from most bits to fewest: all three low bits give 40, bits 0 and 1 give 50, bit 0
        // alone gives 21, and otherwise 11. For example, flags 0x0B has & 7 = 3, which gives 50.
        nav.pos.status = (flags & 7) == 7 ? 40 : (flags & 3) == 3 ? 50 : (flags & 1) ? 21 : 11;
        nav.flags |= gnss::NavPosition;
    } else {
        nav.flags |= gnss::NavTime;
    }
}

void DeGnss::GsofSatellites(BeReader& b, int type)
{
    // Entry sizes of types 14, 33 and 34; the count may not reach past the record.
    const size_t entry = type == 14 ? 8 : type == 33 ? 4 : 10;
    // The declared count is capped by how many whole entries fit after the count byte. A 25-byte
    // type 14 record holds (25 - 1) / 8 = 3 entries, even if it declares 10.
    const size_t count = std::min<size_t>(b.U8(0), b.size() > 0 ? (b.size() - 1) / entry : 0);
    // Cleared on each record, so the map holds only this record's satellites.
    nav.satInfo.clear();
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 1 + i * entry;
        const int prn = b.U8(at);
        SatInfo s{};
        s.marker = type;
        if (type == 14) {
            s.sat = prn;
            s.elevation = b.U8(at + 3);
            s.azimuth = b.I16(at + 4);
            SetCno(s, 0, b.U8(at + 6) * 0.25);
            SetCno(s, 1, b.U8(at + 7) * 0.25);
        } else {
            s.sat = SatNumber(prn, b.U8(at + 1), false);
            // The 16-bit flags are read low byte first, from +2 and +3.
            s.svFlags = b.U8(at + 2) | (b.U8(at + 3) << 8);
            if (type == 34) {
                s.elevation = b.U8(at + 4);
                s.azimuth = b.I16(at + 5);
                for (int k = 0; k < 3; ++k)
                    SetCno(s, k, b.U8(at + 7 + k) * 0.25);
            }
        }
        // Type 14 is keyed by the raw PRN and types 33 and 34 by satellite number, so the same PRN
        // on two systems stays separate there. A repeated key overwrites the earlier entry.
        nav.satInfo[type == 14 ? prn : s.sat] = s;
    }
    nav.flags |= gnss::NavSatStatus;
    // Only type 34 feeds the combined solution, and only when that option is set.
    if (type == 34 && Option(OptCombinedSolution))
        SolutionGsof34();
}

void DeGnss::GsofBase35(BeReader& b)
{
    // The base state is cleared. nav.flags is assigned rather than ORed, so every flag set before
    // this record is dropped.
    baseStation = BaseStation{};
    std::memset(&nav.base, 0, sizeof nav.base);
    baseStation.fields[1] = 0;
    nav.flags = gnss::NavBasePosition;
    const int baseFlags = b.U8(0);
    b.Text(1, 8, baseStation.name);
    int id = b.U16(9);
    // Ids above 10000 are stored as 0.
    if (id > 10000)
        id = 0;
    baseStation.id = static_cast<uint16_t>(id);
    // An empty name gives kind 3 and the id written in decimal, so id 42 becomes "42". Otherwise
    // the kind is 1 when the low 3 flag bits are zero, and 4 when they are not.
    if (baseStation.name[0] == 0) {
        baseStation.kind = 3;
        std::snprintf(baseStation.name, sizeof baseStation.name, "%d", id);
    } else {
        baseStation.kind = (baseFlags & 7) == 0 ? 1 : 4;
    }
    std::memcpy(nav.base.id, baseStation.name, sizeof baseStation.name);
    BasePosition(b, 11, true);
}

void DeGnss::GsofBase41(BeReader& b)
{
    // Without a base flag already set, the base state is cleared and the kind is set to -1. With
    // one, the name and kind from record 35 are kept. The flags are then assigned.
    if (!(nav.flags & gnss::NavBasePosition)) {
        baseStation = BaseStation{};
        std::memset(&nav.base, 0, sizeof nav.base);
        baseStation.fields[1] = 0;
        baseStation.kind = -1;
    }
    nav.flags = gnss::NavBasePosition;
    // The position is read at 6 with full = false, so the solution takes only the coordinates.
    BasePosition(b, 6, false);
}

// Latitude, longitude (radians) and height from `at` on give the base ECEF position.
void DeGnss::BasePosition(BeReader& b, size_t at, bool full)
{
    BLHTOXYZ(b.F64(at), b.F64(at + 8), b.F64(at + 16), &baseStation.x, &baseStation.y, &baseStation.z,
             kWgs84A, kWgs84E);
    nav.base.x = baseStation.x;
    nav.base.y = baseStation.y;
    nav.base.z = baseStation.z;
    // The combined solution is updated only when its option is on.
    if (Option(OptCombinedSolution))
        SolutionBase(full);
}

// ---- RAWDATA record 7: position, velocity, DOPs, precision and used satellites ----

void DeGnss::PositionRecord7(BeReader& m)
{
    nav.flags |= gnss::NavPosition | gnss::NavDop;
    // The record is reset first, so usedSats and the optional fields start empty.
    ResetPosRecord(nav.pos);
    PositionRecord& p = nav.pos;
    nav.time.week = m.I16(5);
    nav.time.secondsOfWeek = m.I32(7) / 1000.0;
    WSymds(&nav.time);
    p.solCount = m.U8(12);
    p.numSv = m.U8(13);
    const int flags = m.U8(15);
    p.posType = m.U8(17);
    p.status = StatusOfPosition(p.posType, m.U8(18));

    // Byte 4 is the length h of the head. The position fields start at h + 5, and h + 4 is where
    // the length byte of the next block sits.
    const size_t h = m.U8(4);
    const size_t block = h + 4;
    // Latitude and longitude are 48-bit values scaled by 2^-40 and 2^-39 into degrees, and height
    // is an int32 scaled by 2^-12. Dividing by kDeg turns the angles into radians.
    const double lat = m.S(h + 5, 6) * std::ldexp(1.0, -40);
    const double lon = m.S(h + 11, 6) * std::ldexp(1.0, -39);
    const double height = m.I32(h + 17) * std::ldexp(1.0, -12);
    BLHTOXYZ(lat / kDeg, lon / kDeg, height, &p.x, &p.y, &p.z, kWgs84A, kWgs84E);
    nav.dop6 = -1.0f;
    p.velN = static_cast<float>(m.I32(h + 21) * 0.00048 / 1000.0);
    p.velE = static_cast<float>(m.I32(h + 25) * 0.00048 / 1000.0);
    p.velD = static_cast<float>(m.I32(h + 29) * 0.00048 / 1000.0);
    nav.hdop = static_cast<float>(m.I16(h + 41) * 0.0625);
    nav.vdop = static_cast<float>(m.I16(h + 43) * 0.0625);
    nav.tdop = static_cast<float>(m.I16(h + 45) * 0.0625);
    // PDOP is rebuilt from HDOP and VDOP, so 1.2 and 1.6 give 2.0, and GDOP then adds TDOP.
    nav.pdop = std::sqrt(nav.hdop * nav.hdop + nav.vdop * nav.vdop);
    nav.gdop = std::sqrt(nav.pdop * nav.pdop + nav.tdop * nav.tdop);
    for (int i = 0; i < 3; ++i)
        p.sigma[i] = static_cast<float>(m.I16(h + 47 + 2 * i) * 0.00049);
    p.acc3d = static_cast<float>(m.I16(h + 53) * 0.000061);

    // Each block begins with its length byte, so adding that byte skips the block. Only for
    // posType 3-6 does a block hold the differential age, at +2 in steps of 1/64 s.
    size_t next = block + m.U8(block);
    if (p.posType >= 3 && p.posType <= 6) {
        p.diffAge = static_cast<float>(m.I16(next + 2) * (1.0 / 64.0));
        next += m.U8(next);
    }
    // Flag bits 0x02 and 0x10 mark blocks that are skipped unread.
    if (flags & 0x02)
        next += m.U8(next);
    if (flags & 0x10)
        next += m.U8(next);
    // The satellite block has a length byte, then 3-byte entries (PRN, system, flag). The loop
    // stops at the last whole entry or at the end of the packet, so 8 bytes give 2 entries.
    const size_t satBytes = m.U8(next);
    for (size_t k = 0; k + 3 <= satBytes && m.Has(next + 1 + k, 3); k += 3) {
        const size_t at = next + 1 + k;
        p.usedSats.push_back({SatNumber(m.U8(at), m.U8(at + 1), true), m.U8(at + 2)});
    }
}

// ---- Combined solution ----

void DeGnss::SolutionReset()
{
    solState = SolutionState{};
    ResetSolRecord(nav.sol);
}

bool DeGnss::SolutionResetTest(double secondsOfWeek)
{
    // A reset happens when the last solution was completed, or when the epoch time changed while
    // no base is pending. The return value says whether it reset.
    if (solState.resetPending == 1 ||
        (solState.time.secondsOfWeek != secondsOfWeek && solState.basePresent != 1)) {
        SolutionReset();
        return true;
    }
    return false;
}

void DeGnss::SolutionCompletion()
{
    // Completion needs both observations and a position. It then sets the flag and marks the next
    // contribution to start fresh.
    if (solState.observationsPresent == 1 && solState.positionPresent == 1) {
        nav.flags |= gnss::NavSolutionComplete;
        solState.resetPending = 1;
    }
}

void DeGnss::SolutionRt27()
{
    // Unlike the other contributors, record 27 never calls SolutionCompletion.
    SolutionResetTest(epoch.time.secondsOfWeek);
    solState.observationsPresent = 1;
    solState.basePresent = 0;
    solState.time = epoch.time;
    for (const auto& [sat, obs] : epoch.sats) {
        SatSolution& entry = nav.sol.sats[sat];
        const auto g = epoch.geometry.find(sat);
        // The geometry angles are converted from radians to degrees, and a satellite without
        // geometry gets 0.
        entry.azimuth = g == epoch.geometry.end() ? 0.0 : g->second.azimuth * kDeg;
        entry.elevation = g == epoch.geometry.end() ? 0.0 : g->second.elevation * kDeg;
        for (const auto& [code, kinds] : obs.obs) {
            const auto cno = kinds.find(gnss::KindCnr);
            // Only codes 0-68 that have a C/N0 count. code / 10 picks band 0-6, and the largest
            // value in a band wins, so codes 12 and 15 compete in band 1.
            if (code < 0 || code >= 69 || cno == kinds.end())
                continue;
            double& band = entry.cnoBand[code / 10];
            if (cno->second > band)
                band = cno->second;
        }
    }
}

void DeGnss::SolutionGsof34()
{
    SolutionResetTest(nav.time.secondsOfWeek);
    solState.observationsPresent = 1;
    solState.basePresent = 0;
    // spare[0] counts the satellites flagged 0x80 in this record.
    nav.sol.spare[0] = 0;
    solState.time = nav.time;
    for (const auto& [key, info] : nav.satInfo) {
        SatSolution& entry = nav.sol.sats[info.sat];
        entry.elevation = info.elevation;
        entry.azimuth = info.azimuth;
        for (int band = 0; band < 5; ++band)
            entry.cnoBand[band] = GetCno(info, band);
        // Flag 0x80 adds the values 2 and 4 to used and is counted, while 0x40 adds only 2.
        if (info.svFlags & 0x80) {
            entry.used |= 2 | 4;
            ++nav.sol.spare[0];
        }
        if (info.svFlags & 0x40)
            entry.used |= 2;
    }
    SolutionCompletion();
}

void DeGnss::SolutionPosition()
{
    SolutionResetTest(nav.time.secondsOfWeek);
    solState.time = nav.time;
    PosSolution& s = nav.sol;
    const PositionRecord& p = nav.pos;
    s.x = p.x;
    s.y = p.y;
    s.z = p.z;
    s.geoidSep = p.geoidSep;
    for (int i = 0; i < 3; ++i) {
        s.sigma[i] = p.sigma[i];
        s.velSigma[i] = p.velSigma[i];
    }
    s.diffAge = p.diffAge;
    s.velN = p.velN;
    s.velE = p.velE;
    s.velD = p.velD;
    s.status = p.status;
    s.pdop = nav.pdop;
    s.hdop = nav.hdop;
    s.vdop = nav.vdop;
    s.tdop = nav.tdop;
    s.count = p.solCount;
    s.numSv = p.numSv;
    s.acc3d = p.acc3d;
    solState.positionPresent = 1;
    solState.basePresent = 0;
    for (const UsedSat& u : p.usedSats) {
        if (u.flag == 0)
            continue;
        SatSolution& entry = s.sats[u.sat];
        // The flag is added modulo 4: used 2 plus flag 1 gives 3, and 3 plus 1 wraps to 0.
        entry.used = (entry.used + u.flag) % 4;
    }
    SolutionCompletion();
}

void DeGnss::SolutionBase(bool full)
{
    // A base that arrives after a completed solution always starts fresh, without the time check.
    if (solState.resetPending == 1)
        SolutionReset();
    PosSolution& s = nav.sol;
    s.baseX = baseStation.x;
    s.baseY = baseStation.y;
    s.baseZ = baseStation.z;
    solState.basePresent = 1;
    // With full = false, as for record 41, only the coordinates are taken.
    if (!full)
        return;
    s.baseKind = baseStation.kind;
    s.baseFields[0] = baseStation.fields[0];
    s.baseFields[1] = baseStation.fields[1];
    std::memset(s.baseIdText, 0, sizeof s.baseIdText);
    // The buffer is zeroed first, so every byte past the copied name, which has at most 14
    // characters, is zero.
    std::strncpy(s.baseIdText, baseStation.name, 14);
}
