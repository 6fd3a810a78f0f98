// NovAtel position, DOP, visibility, status, receiver and heading logs, and the combined solution that
// the observation, position, DOP, status and used-satellite logs of one epoch build together.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DeGnss.h"
#include "framework/Geodetic.h"

namespace {
constexpr size_t kVisRecord = 40;
constexpr size_t kSatPosRecord = 68;
constexpr size_t kUsedRecord = 16;
constexpr double kDegToRad = 3.141592653589793 / 180.0;
constexpr float kNoValueF = static_cast<float>(gnss::kNoValue);

// Copies at most outSize-1 bytes of a fixed-width text field into out, zero-filling out first so
// the result is always terminated; when Ptr returns null, out stays all zeros.
void Text(ByteReader& r, size_t at, size_t n, char* out, size_t outSize)
{
    // Clamping to outSize-1 keeps the last byte zero: a 4-byte field into a 17-byte buffer copies
    // 4 bytes, while a 16-byte field into a 5-byte buffer would copy only 4.
    const size_t m = std::min(n, outSize - 1);
    const uint8_t* p = r.Ptr(at, m);
    std::memset(out, 0, outSize);
    if (p)
        std::memcpy(out, p, m);
}

// Satellite number of a system code of the visibility-by-system and used-satellite logs.
int32_t SatOfSystem(uint32_t system, int32_t id, bool gloSlotsOnly)
{
    // Moves each per-system id onto one shared satellite numbering. With gloSlotsOnly set, system
    // 1 shifts only ids up to 24 (5 becomes 42, 30 stays 30) and system 9 is shifted by 2048.
    // Without it, system 1 shifts every id and system 9 passes through unchanged. Unknown system
    // codes return the id as it is.
    switch (system) {
    case 1: return !gloSlotsOnly || id <= 24 ? id + 37 : id;
    case 2: return id + 1673;
    case 5: return id + 1024;
    case 6: return id + 256;
    case 7: return id + 1088;
    case 9: return gloSlotsOnly ? id + 2048 : id;
    default: return id;
    }
}
} // namespace

// Maps a position type and solution status to the internal fix code. A solStatus of 1 always gives
// 0, and a type missing from the table also gives 0.
int32_t DeGnss::FixStatus(uint32_t posType, uint32_t solStatus)
{
    if (solStatus == 1)
        return 0;
    static constexpr struct {
        uint32_t type;
        int32_t fix;
    } kFix[] = {{1, 70},  {2, 71},  {8, 72},  {9, 11},  {16, 11}, {17, 21}, {18, 22}, {20, 60}, {32, 51},
                {33, 50}, {34, 50}, {48, 41}, {49, 42}, {50, 43}, {64, 61}, {65, 62}, {68, 31}, {69, 30}};
    // The scan takes the first matching type, and each type is listed once. The single override is
    // type 1 with status 19, which gives 75 instead of the table's 70.
    for (const auto& f : kFix)
        if (f.type == posType)
            return posType == 1 && solStatus == 19 ? 75 : f.fix;
    return 0;
}

// Builds nav.time from the header's 16-bit week at offset 14 and its millisecond time of week at
// offset 16; for example, 345600000 becomes 345600.0 s before WSymds is applied.
void DeGnss::NavTime(ByteReader& r)
{
    nav.time.week = r.I16(14);
    nav.time.secondsOfWeek = r.I32(16) / 1000.0;
    WSymds(&nav.time);
}

// Every position log starts with its solution status and position type.
std::pair<uint32_t, uint32_t> DeGnss::PositionHead(ByteReader& r)
{
    // Clearing nav.pos first means any field a given log does not carry keeps what ResetPosRecord
    // sets, rather than a value left by an earlier log.
    ResetPosRecord(nav.pos);
    NavTime(r);
    const uint32_t solStatus = r.U32(28);
    const uint32_t posType = r.U32(32);
    // The raw status and type are kept alongside the derived fix code, which the callers set
    // afterwards through FixStatus.
    nav.pos.fixType = static_cast<int32_t>(solStatus);
    nav.pos.posType = static_cast<int32_t>(posType);
    return {solStatus, posType};
}

int DeGnss::DecodeLatLon(ByteReader& r, int32_t id)
{
    PositionRecord& p = nav.pos;
    const auto [solStatus, posType] = PositionHead(r);
    const double lat = r.F64(36), lon = r.F64(44), h = r.F64(52);
    p.geoidSep = r.F32(60);
    // The point is converted in radians, and its height is the value at offset 52 plus the
    // separation at 60; WGS-84 constants give the Earth-centred x, y, z.
    BLHTOXYZ(lat * kDegToRad, lon * kDegToRad, h + p.geoidSep, &p.x, &p.y, &p.z, geodetic::kWgs84A,
             geodetic::kWgs84E);
    for (int i = 0; i < 3; ++i)
        p.sigma[i] = r.F32(68 + 4 * i);
    Text(r, 80, 4, p.refStation, sizeof p.refStation);
    p.diffAge = r.F32(84);
    p.solAge = r.F32(88);
    p.solCount = r.U8(92);
    p.numSv = r.U8(93);
    // Log id 47 has no satellite counts at offsets 94 and 95, so they are read only for other ids.
    if (id != 47) {
        p.satCounts[0] = r.U8(94);
        p.satCounts[1] = r.U8(95);
    }
    // With no usable fix (code 0), sigmas are set to the float no-value marker, except for id 47,
    // whose sigmas stay as read.
    p.status = FixStatus(posType, solStatus);
    if (p.status == 0 && id != 47)
        for (float& s : p.sigma)
            s = kNoValueF;
    // Only ids 42 and 47 of this decoder feed the combined solution, and only when the
    // combined-solution option bit is set.
    if ((id == 42 || id == 47) && (optionBits_ & OptCombinedSolution))
        SolutionFromPosition();
    return 1;
}

int DeGnss::DecodeXyz(ByteReader& r, int32_t)
{
    PositionRecord& p = nav.pos;
    const auto [solStatus, posType] = PositionHead(r);
    p.x = r.F64(36);
    p.y = r.F64(44);
    p.z = r.F64(52);
    for (int i = 0; i < 3; ++i) {
        p.sigma[i] = r.F32(60 + 4 * i);
        p.velSigma[i] = r.F32(104 + 4 * i);
    }
    // The three velocity components at offsets 80, 88 and 96 fill velN, velE and velD.
    // SolutionFromPosition copies each one only when it differs from kNoValue.
    p.velN = r.F64(80);
    p.velE = r.F64(88);
    p.velD = r.F64(96);
    Text(r, 116, 4, p.refStation, sizeof p.refStation);
    p.diffAge = r.F32(124);
    p.solAge = r.F32(128);
    p.solCount = r.U8(132);
    p.numSv = r.U8(133);
    // Unlike DecodeLatLon, this decoder keeps the sigmas as read whatever fix code results.
    p.status = FixStatus(posType, solStatus);
    if (optionBits_ & OptCombinedSolution)
        SolutionFromPosition();
    return 1;
}

int DeGnss::DecodeDop(ByteReader& r, int32_t)
{
    NavTime(r);
    nav.gdop = r.F32(28);
    nav.pdop = r.F32(32);
    nav.hdop = r.F32(36);
    nav.vdop = r.F32(40); // HTDOP takes the fourth place
    nav.tdop = r.F32(44);
    nav.dop6 = r.F32(48); // elevation cut-off
    // With the option on, SolutionFromDop also counts down statusCountDown on every DOP log.
    if (optionBits_ & OptCombinedSolution)
        SolutionFromDop();
    return 1;
}

int DeGnss::DecodeRefStation(ByteReader& r, int32_t)
{
    // Type, health and station status are stored one byte each in nav.base.other[0..2], in that
    // order; SolutionFromBase reads them back as baseKind and baseFields.
    ClearRecord48(nav.base);
    NavTime(r);
    const uint32_t stationStatus = r.U32(28);
    nav.base.x = r.F64(32);
    nav.base.y = r.F64(40);
    nav.base.z = r.F64(48);
    const uint32_t health = r.U32(56);
    const uint32_t type = r.U32(60);
    Text(r, 64, 8, nav.base.id, sizeof nav.base.id);
    // Narrowing keeps only the low 8 bits of each word; for example, 0x102 becomes 2.
    nav.base.other[0] = static_cast<uint8_t>(type);
    nav.base.other[1] = static_cast<uint8_t>(health);
    nav.base.other[2] = static_cast<uint8_t>(stationStatus);
    if (optionBits_ & OptCombinedSolution)
        SolutionFromBase();
    return 1;
}

int DeGnss::DecodeMarkTime(ByteReader& r, int32_t id)
{
    NavTime(r);
    eventMark = EventMark{};
    // Id 616 gives mark kind 256 and any other id gives 0. The offset field at 40 is kept only in
    // eventMark, while week and seconds also go to nav.mark.
    eventMark.kind = id == 616 ? 256 : 0;
    eventMark.week = r.U32(28);
    eventMark.seconds = r.F64(32);
    eventMark.offset = r.F64(40);
    nav.mark.week = static_cast<int32_t>(eventMark.week);
    nav.mark.secondsOfWeek = eventMark.seconds;
    return 1;
}

int DeGnss::DecodeTime(ByteReader& r, int32_t)
{
    NavTime(r);
    return 1;
}

int DeGnss::DecodeAntenna(ByteReader& r, int32_t)
{
    NavTime(r);
    // The 17-byte buffer holds the 16-byte name field plus its terminator.
    char name[17];
    Text(r, 28, 16, name, sizeof name);
    const int16_t heightMm = r.I16(28 + 16);
    const int16_t value = r.I16(28 + 18);
    const uint8_t code = r.U8(28 + 20);
    std::snprintf(nav.antenna.antennaName, sizeof nav.antenna.antennaName, "%s", name);
    // Name, height, code and method go both to nav.antenna and to the current epoch.
    std::snprintf(epoch.stationName, sizeof epoch.stationName, "%s", name);
    // The height arrives as signed millimetres, so 1500 gives 1.5 m; the 16-bit field limits it to
    // 32.767 m.
    epoch.antennaHeight = nav.antenna.antennaHeight = heightMm / 1000.0;
    epoch.antennaInfo = nav.antenna.antennaCode = value;
    epoch.antennaMethod = nav.antenna.heightMethod = code;
    return 1;
}

int DeGnss::DecodeVersion(ByteReader& r, int32_t)
{
    ResetRecvInfo(nav.receiver);
    ReceiverInfo& v = nav.receiver;
    // Each text slot of ReceiverInfo is treated as 32 bytes. other1 is written both at itself and
    // at other1+32, so it must span at least 64 bytes.
    constexpr size_t kText = 32;
    // The Unicore frame has a shorter header, so its time is read at offsets 10 and 12 instead of
    // 14 and 16, and the rest of the layout differs as well.
    if (variant == VarUnicoreFrame) {
        nav.time.week = r.I16(10);
        nav.time.secondsOfWeek = r.I32(12) / 1000.0;
        WSymds(&nav.time);
        static const char* const kBoards[] = {"UNKNOWN", "UB4B0", "UM4B0", "UM480",  "UM440",  "UM482",
                                              "UM442",   "UB482", "UT4B0", "UB4B0M", "UB362L", "UB4B0M"};
        const uint32_t board = r.U32(24);
        // A board index of 12 or more falls back to "UNKNOWN".
        std::snprintf(v.other1 + kText, kText, "%s", board < std::size(kBoards) ? kBoards[board] : "UNKNOWN");
        Text(r, 28, 15, v.softwareVersion, kText);
        Text(r, 190, 12, v.hardwareVersion, kText);
        Text(r, 204, 15, v.other1, kText);
        return 1;
    }
    NavTime(r);
    Text(r, 36, 16, v.other1 + kText, kText);
    Text(r, 52, 16, v.other1, kText);
    Text(r, 68, 16, v.hardwareVersion, kText);
    Text(r, 84, 16, v.softwareVersion, kText);
    Text(r, 100, 16, v.other2, kText);
    return 1;
}

// Overwrites the satInfo entry of sat with one visibility record found at offset at: C/N0 at +4,
// elevation at +8, azimuth at +16. The caller reads the record's id field and passes in the mapped
// number.
void DeGnss::AddVisibility(int32_t id, int32_t sat, ByteReader& r, size_t at)
{
    SatInfo& s = nav.satInfo[sat];
    std::memset(&s, 0, sizeof s);
    s.marker = id;
    s.sat = sat;
    s.cnoInt = static_cast<int32_t>(r.U32(at + 4));
    s.elevation = r.F64(at + 8);
    s.azimuth = r.F64(at + 16);
}

int DeGnss::DecodeVisibility(ByteReader& r, int32_t id)
{
    NavTime(r);
    // Clearing first leaves satInfo holding only this log's satellites, and SolutionFromVisibility
    // copies from that set.
    nav.satInfo.clear();
    // FittingRecords caps the count at offset 36 so records never run into the CRC.
    const uint32_t count = FittingRecords(r, r.U32(36), 40, kVisRecord);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 40 + i * kVisRecord;
        const int32_t prn = r.I16(at);
        // PRNs above 140 are moved up by 116; for example, 141 becomes 257.
        AddVisibility(id, prn > 140 ? prn + 116 : prn, r, at);
    }
    if (optionBits_ & OptCombinedSolution)
        SolutionFromVisibility();
    return 1;
}

int DeGnss::DecodeVisibilityBySystem(ByteReader& r, int32_t id)
{
    NavTime(r);
    nav.satInfo.clear();
    // This log covers one system, whose code at offset 28 selects the offset SatOfSystem applies
    // to every record.
    const uint32_t system = r.U32(28);
    const uint32_t count = FittingRecords(r, r.U32(40), 44, kVisRecord);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 44 + i * kVisRecord;
        // The Unicore frame keeps the id two bytes later in each record.
        const int32_t sid = r.I16(at + (variant == VarUnicoreFrame ? 2 : 0));
        AddVisibility(id, SatOfSystem(system, sid, true), r, at);
    }
    if (optionBits_ & OptCombinedSolution)
        SolutionFromVisibility();
    return 1;
}

int DeGnss::DecodeSatPositions(ByteReader& r, int32_t)
{
    NavTime(r);
    satPositions.clear();
    const uint32_t count = FittingRecords(r, r.U32(36), 40, kSatPosRecord);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 40 + i * kSatPosRecord;
        // Each 68-byte record is keyed by its first word, and the six doubles after it are stored
        // in order. A key repeated within one log keeps the last record.
        SatPosition& s = satPositions[static_cast<int32_t>(r.U32(at))];
        s = {r.F64(at + 4), r.F64(at + 12), r.F64(at + 20), r.F64(at + 28), r.F64(at + 36), r.F64(at + 44)};
    }
    return 1;
}

int DeGnss::DecodeComNavStatus(ByteReader& r, int32_t id)
{
    NavTime(r);
    nav.satInfo.clear();
    bandStatus.clear();
    const uint32_t count = r.U8(28);
    // Only the low three bits of byte 33 count as group flags. Each set bit adds a 4-byte block to
    // every record, so groups 0x05 gives records of 4 + 8 = 12 bytes.
    const uint8_t groups = r.U8(33) & 0x07;
    const size_t size = 4 + 4 * static_cast<size_t>(std::popcount(groups));
    const uint32_t fit = FittingRecords(r, count, 34, size);
    for (uint32_t i = 0; i < fit; ++i) {
        const size_t at = 34 + i * size;
        const int32_t code = r.U8(at);
        // Code 106 maps to 37, codes 70..105 are shifted by 954 (70 becomes 1024), codes above 139
        // are shifted by 116, and all others stay unchanged.
        const int32_t sat = code == 106                 ? 37
                            : code >= 70 && code <= 105 ? code + 954
                            : code > 139                ? code + 116
                                                        : code;
        SatInfo& s = nav.satInfo[sat];
        std::memset(&s, 0, sizeof s);
        s.marker = id;
        s.sat = sat;
        s.azimuth = r.I16(at + 1);
        s.elevation = r.U8(at + 3);
        s.svFlags = groups;
        BandStatus& b = bandStatus[sat];
        b = BandStatus{};
        b.groups = groups;
        size_t g = at + 4;
        for (int bit = 0; bit < 3; ++bit) {
            if (!(groups & (1 << bit)))
                continue;
            // Group bits 0 and 1 fill bands 0 and 1. Bit 2 fills band 2 for satellites 257..320
            // and band 4 for any other satellite.
            const int band = bit < 2 ? bit : (sat >= 257 && sat <= 320 ? 2 : 4);
            // The four bytes of each block are stored in the order third, first, fourth, second;
            // SolutionFromStatus reads first as C/N0, third as a count and fourth as other[0].
            b.third[band] = r.U8(g);
            b.first[band] = r.U8(g + 1);
            b.fourth[band] = r.U8(g + 2);
            b.second[band] = r.U8(g + 3);
            g += 4;
        }
    }
    if (optionBits_ & OptCombinedSolution)
        SolutionFromStatus();
    // Receiving this log under any variant other than ComNav makes the decoder call ReDetect with
    // VarComNavSeen.
    if (variant != VarComNav)
        ReDetect(VarComNavSeen);
    return 1;
}

int DeGnss::DecodeReceiverStatus(ByteReader& r, int32_t)
{
    NavTime(r);
    // Only the float at offset 32 is taken from the log. The other four values and the code are
    // set to -100 and the flag is cleared.
    receiverStatus.values[0] = r.F32(32);
    for (int i = 1; i < 5; ++i)
        receiverStatus.values[i] = -100.0;
    receiverStatus.code = -100;
    receiverStatus.flag = 0;
    return 1;
}

int DeGnss::DecodeHeading(ByteReader& r, int32_t id)
{
    NavTime(r);
    heading = Heading{};
    heading.posType = static_cast<int32_t>(r.U32(32));
    heading.length = r.F32(36);
    heading.heading = r.F32(40);
    heading.pitch = r.F32(44);
    // Log id 1335 keeps the used-satellite count at offset 69; every other id keeps it at 65.
    heading.used = r.U8(id == 1335 ? 69 : 65);
    // Because the status passed is 0, neither the status-1 rule nor the type-1/status-19 override
    // applies, and the type alone decides the code.
    heading.status = FixStatus(static_cast<uint32_t>(heading.posType), 0);
    return 1;
}

int DeGnss::DecodeUsedSats(ByteReader& r, int32_t)
{
    // usedSeen is set even when the combined solution is off, and from then on CountDownAllows
    // needs a used part in each epoch while the countdown is at or below zero.
    usedSeen = 1;
    if (!(optionBits_ & OptCombinedSolution))
        return 0;
    NavTime(r);
    // A complete solution or a different time of week starts a new epoch, unless a base part is
    // waiting.
    if (solComplete || (solTime.secondsOfWeek != nav.time.secondsOfWeek && !partBase))
        ResetSolution();
    solTime = nav.time;
    nav.sol.numSv = 0;
    partUsed = 1;
    const uint32_t count = FittingRecords(r, r.U32(28), 32, kUsedRecord);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 32 + i * kUsedRecord;
        // With gloSlotsOnly false, system 1 shifts every id and system 9 passes through.
        const int32_t sat = SatOfSystem(r.U32(at), r.U8(at + 4), false);
        SatSolution& s = nav.sol.sats[sat];
        s.used = 0;
        // A zero word at +8 sets bit 4 and counts the satellite in numSv. A non-zero word at +12
        // sets bit 2.
        if (r.U32(at + 8) == 0) {
            ++nav.sol.numSv;
            s.used |= 4;
        }
        if (r.U32(at + 12) != 0)
            s.used |= 2;
    }
    // This log can close the epoch itself when observation, position and DOP parts are already in;
    // it then returns 1 with ResultOther, and otherwise returns 0.
    if (partObs && partPos && partDop) {
        status_->resultCode = ResultOther;
        Complete();
        return 1;
    }
    return 0;
}

// Combined solution.

void DeGnss::ResetSolution()
{
    solTime = GnssTime{};
    solComplete = 0;
    // All seven part flags are cleared together with the time, so the next part begins a fresh
    // epoch.
    partBase = partObs = partPos = partDop = partUsed = partStatus = partVis = 0;
    ResetSolRecord(nav.sol);
}

bool DeGnss::SolutionStale(double secondsOfWeek, bool checkVis)
{
    // A part starts a new epoch when the last one completed, or when its time differs and no base
    // part is waiting; with checkVis, a waiting visibility part also holds the epoch open.
    // Example: solTime 100.0, a part at 101.0, partBase 0 and partVis 0 gives true.
    return solComplete || (solTime.secondsOfWeek != secondsOfWeek && !partBase && !(checkVis && partVis));
}

bool DeGnss::CountDownAllows() const
{
    // While statusCountDown is 0 or less, completion needs either no used-satellite log seen yet
    // or a used part in this epoch. While it is positive, a status part must be in.
    return statusCountDown <= 0 ? (usedSeen == 0 || partUsed) : partStatus != 0;
}

void DeGnss::Complete()
{
    nav.flags |= gnss::NavSolutionComplete;
    // solComplete makes the next part of any kind reset the solution first.
    solComplete = 1;
}

void DeGnss::SolutionFromEpoch()
{
    if (SolutionStale(epoch.time.secondsOfWeek, true))
        ResetSolution();
    solTime = epoch.time;
    partObs = 1;
    partBase = 0;
    // In the Unicore frame variant, the DOP part counts as present as soon as observations arrive.
    if (variant == VarUnicoreFrame)
        partDop = 1;
    for (const auto& [sat, so] : epoch.sats) {
        if (sat == 0)
            continue;
        SatSolution& s = nav.sol.sats[sat];
        for (const auto& [code, kinds] : so.obs) {
            auto cnr = kinds.find(gnss::KindCnr);
            // Codes below 69 are grouped by code/10, and each group keeps the highest C/N0; codes
            // 10 and 11 both go to cnoBand[1].
            if (code < 69 && cnr != kinds.end())
                s.cnoBand[code / 10] = std::max(s.cnoBand[code / 10], cnr->second);
        }
        // Until a used log arrives in this epoch, every observed satellite gets bit 2.
        if (!partUsed)
            s.used |= 2;
    }
}

void DeGnss::SolutionFromPosition()
{
    if (SolutionStale(nav.time.secondsOfWeek, true))
        ResetSolution();
    solTime = nav.time;
    partPos = 1;
    partBase = 0;
    const PositionRecord& p = nav.pos;
    PosSolution& s = nav.sol;
    s.x = p.x;
    s.y = p.y;
    s.z = p.z;
    s.geoidSep = p.geoidSep;
    for (int i = 0; i < 3; ++i)
        s.sigma[i] = p.sigma[i];
    s.diffAge = p.diffAge;
    // %.15s limits the copy to 15 characters. SolutionFromBase writes the same field, so the last
    // of the two to run wins.
    std::snprintf(s.baseIdText, sizeof s.baseIdText, "%.15s", p.refStation);
    const double vel[3] = {p.velN, p.velE, p.velD};
    double* solVel[3] = {&s.velN, &s.velE, &s.velD};
    for (int i = 0; i < 3; ++i) {
        // Values equal to the no-value marker leave earlier values of the same epoch in place.
        if (vel[i] != gnss::kNoValue)
            *solVel[i] = vel[i];
        if (p.velSigma[i] != kNoValueF)
            s.velSigma[i] = p.velSigma[i];
    }
    s.status = p.status;
    s.count = p.solCount;
    s.numSv = p.numSv;
    // Besides the countdown rule, completion here needs the observation and DOP parts to be in
    // already.
    if (partObs && partDop && CountDownAllows())
        Complete();
}

void DeGnss::SolutionFromDop()
{
    if (SolutionStale(nav.time.secondsOfWeek, true))
        ResetSolution();
    solTime = nav.time;
    partDop = 1;
    partBase = 0;
    nav.sol.pdop = nav.pdop;
    nav.sol.hdop = nav.hdop;
    nav.sol.vdop = nav.vdop;
    nav.sol.tdop = nav.tdop;
    if (partObs && partPos && CountDownAllows())
        Complete();
    // Each status log adds 2 to the countdown and each DOP log removes 1 while it is positive; for
    // example, one status log followed by two DOP logs brings it back to 0.
    if (statusCountDown > 0)
        --statusCountDown;
}

void DeGnss::SolutionFromBase()
{
    // The base part ignores time and only resets after a completed solution. The partBase it sets
    // keeps SolutionStale from resetting on a time change until another part clears it.
    if (solComplete)
        ResetSolution();
    partBase = 1;
    PosSolution& s = nav.sol;
    s.baseKind = nav.base.other[0];
    s.baseFields[0] = nav.base.other[1];
    s.baseFields[1] = nav.base.other[2];
    s.baseX = nav.base.x;
    s.baseY = nav.base.y;
    s.baseZ = nav.base.z;
    std::snprintf(s.baseIdText, sizeof s.baseIdText, "%.15s", nav.base.id);
}

void DeGnss::SolutionFromVisibility()
{
    // The visibility part resets only after completion and leaves solTime unchanged. Satellites
    // with negative elevation are not copied.
    if (solComplete)
        ResetSolution();
    partVis = 1;
    for (const auto& [sat, info] : nav.satInfo) {
        if (info.elevation < 0)
            continue;
        SatSolution& s = nav.sol.sats[sat];
        s.elevation = info.elevation;
        s.azimuth = info.azimuth;
    }
}

void DeGnss::SolutionFromStatus()
{
    if (SolutionStale(nav.time.secondsOfWeek, true))
        ResetSolution();
    solTime = nav.time;
    statusCountDown += 2;
    partStatus = 1;
    partBase = 0;
    nav.sol.numSv = 0;
    // Solution codes 20..69 select the stricter rule below; nav.sol.status comes from the last
    // position part.
    const bool differential = nav.sol.status >= 20 && nav.sol.status <= 69;
    for (const auto& [sat, info] : nav.satInfo) {
        if (info.elevation < 0)
            continue;
        SatSolution& s = nav.sol.sats[sat];
        s.elevation = info.elevation;
        s.azimuth = info.azimuth;
        int32_t counts[3] = {};
        if (auto b = bandStatus.find(sat); b != bandStatus.end()) {
            // Bands with a zero first value are skipped. other[0] ends up holding the fourth value
            // of the highest band present.
            for (int band = 0; band < 12; ++band) {
                if (b->second.first[band] == 0)
                    continue;
                s.cnoBand[band] = b->second.first[band];
                // Only bands 0 to 2 feed the counts, so a third group stored at band 4 never
                // changes the used bits.
                if (band < 3)
                    counts[band] = static_cast<int32_t>(b->second.third[band]);
                s.other[0] = static_cast<int32_t>(b->second.fourth[band]);
            }
            s.other[1] = b->second.groups;
        }
        s.used = 0;
        // Outside the 20..69 range, any positive count sets bit 2. Inside it, counts[0] above 1
        // sets bit 2, and any count above 4 sets bit 4 and adds to numSv; for example, counts
        // {3,0,5} set both bits.
        if (!differential) {
            if (counts[0] > 0 || counts[1] > 0 || counts[2] > 0)
                s.used |= 2;
        } else {
            if (counts[0] > 1)
                s.used |= 2;
            if (counts[0] > 4 || counts[1] > 4 || counts[2] > 4) {
                s.used |= 4;
                ++nav.sol.numSv;
            }
        }
    }
    if (partObs && partPos && partDop && (statusCountDown < 1 ? usedSeen == 0 : partStatus != 0))
        Complete();
    // Clearing partUsed after the check means a later CountDownAllows needs a fresh used log.
    partUsed = 0;
}

void DeGnss::DropEmptySolutionSats()
{
    std::erase_if(nav.sol.sats, [](const auto& entry) {
        const SatSolution& s = entry.second;
        // An entry is dropped when elevation, azimuth, first-band C/N0 and the used bits add up to
        // zero.
        return s.elevation + s.azimuth + s.cnoBand[0] + s.used == 0;
    });
}
