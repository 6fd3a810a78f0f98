// Crescent decoder: descriptor, frame check, the decoding frame with its dispatch table, the epoch
// assembly of the per-system observation blocks and the combined solution.
#include "DeGnss.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/Geodetic.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
// Block ids outside 1..101 are rejected in Decode before the route table is searched.
constexpr int32_t kFirstId = 1;
constexpr int32_t kLastId = 101;
} // namespace

// Blocks 75 and 93 are in the descriptor's list but carry nothing this decoder keeps: not handled.
const DeGnss::Route DeGnss::kRoutes[] = {
    {1, 58, &DeGnss::Position, ResultOther},
    {2, 22, &DeGnss::Dops, ResultOther},
    {35, 120, &DeGnss::BdsEph, ResultEph},
    {36, 344, &DeGnss::BdsObs, ResultEpoch},
    {65, 76, &DeGnss::GloEph, ResultEph},
    {66, 360, &DeGnss::GloObs, ResultEpoch},
    {76, 408, &DeGnss::GpsDualObs, ResultEpoch},
    {94, 72, &DeGnss::Iono, ResultOther},
    {95, 136, &DeGnss::GpsEph, ResultEph},
    {96, 308, &DeGnss::GpsL1Obs, ResultEpoch},
    {99, 308, &DeGnss::ChannelStatus, ResultOther},
    {100, 29, &DeGnss::AntennaHeightFirst, ResultOther},
    {101, 29, &DeGnss::AntennaNameFirst, ResultOther},
};

namespace crescent {
// Modes 0 to 6 index the table, and any other mode gives 0; for example, mode 3 gives 20.
int32_t NavModeToStatus(int32_t mode)
{
    static constexpr int32_t kStatus[] = {0, 10, 11, 20, 21, 50, 0};
    return mode >= 0 && mode < 7 ? kStatus[mode] : 0;
}

// PRNs 120 to 140 add 1673, so 120 becomes 1793 and 140 becomes 1813; any other PRN is returned
// unchanged.
int32_t GpsFamilySat(int32_t prn)
{
    return prn >= 120 && prn <= 140 ? prn + 1673 : prn;
}
} // namespace crescent

// The position and solution records start from their reset values before any block arrives.
DeGnss::DeGnss()
{
    ResetPosRecord(nav.pos);
    ResetSolRecord(nav.sol);
}

void DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    d->instance = instance;
    // The version is the fixed prefix plus the build date, zero-padded to six digits.
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", GetBuildDate());
    std::memcpy(d->sync[0], "$BIN", 4);
    d->syncLen[0] = 4;
    d->syncLen[1] = 0;
    d->headerLen[0] = 8;
    // The 12 extra bytes are the 8-byte header plus a 2-byte sum and CR LF around the data.
    d->lenAdd[0] = kOverhead;
    d->keepBytes = 3;
    std::snprintf(d->name, sizeof d->name, "%s", "Hemisphere");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s", "1 2 35 36 65 66 75 76 93 94 95 96");
}

// The bytes from offset 8 up to the sum are added with 16-bit wrap and compared with the
// little-endian word at length−4. A 12-byte frame has no data, so its stored sum must be 0. A null
// frame or one shorter than 12 bytes gives 0.
int DeGnss::CheckFrame(const uint8_t* frame, int32_t length)
{
    if (!frame || length < kOverhead)
        return 0;
    uint16_t sum = 0;
    for (int32_t i = kDataOffset; i < length - 4; ++i)
        sum = static_cast<uint16_t>(sum + frame[i]);
    const uint16_t stored = static_cast<uint16_t>(frame[length - 4] | (frame[length - 3] << 8));
    return sum == stored && frame[length - 2] == '\r' && frame[length - 1] == '\n' ? 1 : 0;
}

int DeGnss::Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
                   DecodeResultBlock* block)
{
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, rawCapacity, rawCount) ==
        etype::Begin::ReturnZero) {
        // An empty frame is the host's reset: it clears the last time and the multi-system
        // assembly, so the next block of each system starts afresh.
        if (length == 0) {
            lastSeconds = 0;
            lastTimeWeek = 0;
            for (int s = 0; s < kSystems; ++s)
                present[s] = counter[s] = 0;
        }
        return 0;
    }
    status_ = etype::StatusOf(block);
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);
    leap_ = options_ ? decoderecords::LeapTableAfter(options_) : nullptr;
    optionBits_ = options_ ? options_->optionBits : 0;
    // Without a status block there is nowhere to report, so 1 is returned with nothing written.
    if (!status_ || length < kDataOffset)
        return 1;
    // The block id is the little-endian word at bytes 4–5. It is reported before the range check,
    // so even rejected ids show their code.
    const int32_t id = frame[4] | (frame[5] << 8);
    status_->messageCode = static_cast<int16_t>(id);
    status_->resultCode = ResultNotHandled;
    if (id < kFirstId || id > kLastId)
        return 1;

    // Offsets count from the frame's start; the sum and the line end are no part of the block.
    const int32_t dataEnd = std::max(length - 4, 0);
    // The reader is bounded at dataEnd, so no field read can reach the checksum or line end.
    ByteReader r(frame, static_cast<size_t>(dataEnd));
    for (const Route& route : kRoutes) {
        if (route.id != id)
            continue;
        // A block shorter than its layout stays undecoded; so does an ephemeris without storage.
        if (dataEnd < route.minLength || (route.result == ResultEph && !eph_))
            return 1;
        status_->resultCode = route.result;
        const Outcome outcome = (this->*route.handler)(r);
        if (outcome == NotHandled)
            status_->resultCode = ResultNotHandled;
        if (outcome == Hold) {
            // Nothing to hand out yet: a host that stops here must not take the part for an epoch.
            status_->resultCode = ResultNothing;
            return 0;
        }
        // The epoch tail runs only for a finished epoch: signal keys first, then the optional
        // loss-of-lock and clock-jump steps. HandOut skips all of it.
        if (outcome == Finish && status_->resultCode == ResultEpoch) {
            UpdateSignalKeys();
            if (optionBits_ & OptLossOfLock)
                SetLossOfLock();
            if ((optionBits_ & OptClockJumpRepair) && options_)
                RepairClockJump(options_->gloFreqNo);
        }
        return 1;
    }
    // Ids within range that have no route, such as 75 or 93, leave the result at not handled.
    return 1;
}

// Epoch time head of an observation block; keepLast leaves the decoder's last time as it is.
void DeGnss::EpochTime(int32_t week, double seconds, bool keepLast)
{
    epoch.time.week = week;
    epoch.time.secondsOfWeek = seconds;
    WSymds(&epoch.time);
    if (!keepLast) {
        lastTimeWeek = week;
        lastSeconds = seconds;
    }
}

// Observation blocks of the systems in use are joined into one epoch of the same time.
DeGnss::Outcome DeGnss::Assemble(System s)
{
    saved[s] = epoch;
    ++counter[s];
    if (!present[s]) {
        present[s] = 1;
        return HandOut;
    }
    if (counter[s] >= 5)
        for (int o = 0; o < kSystems; ++o)
            if (o != s)
                present[o] = 0;
    for (int o = 0; o < kSystems; ++o) {
        if (o == s || !present[o])
            continue;
        if (counter[o] == 0 || saved[o].time.secondsOfWeek != saved[s].time.secondsOfWeek)
            return Hold;
    }
    for (int o = 0; o < kSystems; ++o)
        if (o != s && present[o])
            for (const auto& [sat, obs] : saved[o].sats)
                epoch.sats.emplace(sat, obs);
    // Counters are cleared only on a hand-out, so the next epoch waits afresh for every present
    // system.
    for (int o = 0; o < kSystems; ++o)
        counter[o] = 0;
    if (optionBits_ & OptCombinedSolution)
        FillSolutionFromEpoch();
    return Finish;
}

DeGnss::Outcome DeGnss::Position(ByteReader& r)
{
    nav.flags |= gnss::NavPosition;
    ResetPosRecord(nav.pos);
    nav.pos.diffAge = r.U8(8);
    nav.pos.numSv = nav.pos.solCount = r.U8(9);
    nav.time.week = lastTimeWeek = r.U16(10);
    // Block 1 sets the last time, which the observation blocks can keep or replace through
    // EpochTime.
    nav.time.secondsOfWeek = lastSeconds = r.F64(12);
    WSymds(&nav.time);
    // Latitude and longitude in degrees and the F32 height are turned into WGS-84 Earth-centred
    // coordinates.
    BLHTOXYZ(r.F64(20) * kDeg, r.F64(28) * kDeg, r.F32(36), &nav.pos.x, &nav.pos.y, &nav.pos.z,
             geodetic::kWgs84A, geodetic::kWgs84E);
    nav.pos.velN = r.F32(40);
    nav.pos.velE = r.F32(44);
    nav.pos.velD = r.F32(48);
    nav.pos.acc3d = r.F32(52);
    nav.pos.fixType = r.I16(56);
    nav.pos.status = crescent::NavModeToStatus(nav.pos.fixType);
    if (optionBits_ & OptCombinedSolution)
        FillSolutionFromPosition();
    return Finish;
}

DeGnss::Outcome DeGnss::Dops(ByteReader& r)
{
    nav.flags |= gnss::NavDop;
    nav.gdop = nav.tdop = nav.dop6 = -1.0f;
    // HDOP and VDOP are in tenths. PDOP is derived as √(h² + v²); for example, 12 and 16 give 1.2
    // and 1.6, so PDOP is 2.0.
    nav.hdop = static_cast<float>(r.I16(18) * 0.1);
    nav.vdop = static_cast<float>(r.I16(20) * 0.1);
    nav.pdop = std::sqrt(nav.hdop * nav.hdop + nav.vdop * nav.vdop);
    if (optionBits_ & OptCombinedSolution)
        FillSolutionFromDop();
    return Finish;
}

DeGnss::Outcome DeGnss::Iono(ByteReader& r)
{
    // Eight doubles from offset 8 fill the GPS set, which ends at byte 72, the route's minimum
    // length.
    double* set = IonoToFill(gnss::IonoGps);
    for (int i = 0; i < 8; ++i)
        set[i] = r.F64(8 + 8 * i);
    return Finish;
}

DeGnss::Outcome DeGnss::ChannelStatus(ByteReader& r)
{
    nav.flags |= gnss::NavSatStatus;
    ResetPosRecord(nav.pos);
    nav.time.week = r.U16(10);
    nav.time.secondsOfWeek = r.F64(12);
    WSymds(&nav.time);
    // Twelve records of 24 bytes from offset 20 end at byte 308, the route's minimum length. A
    // record with satellite 0 is skipped, and azimuth is in 2-degree units.
    for (size_t i = 0; i < 12; ++i) {
        const size_t rec = 20 + 24 * i;
        const int32_t sat = r.U8(rec + 1);
        if (sat == 0)
            continue;
        SatInfo& info = nav.satInfo[sat];
        info.sat = sat;
        info.marker = 99;
        info.cnoInt = r.U8(rec + 2);
        info.elevation = r.U8(rec + 8);
        info.azimuth = r.U8(rec + 9) * 2.0;
    }
    if (optionBits_ & OptCombinedSolution)
        FillSolutionFromSatInfo();
    return Finish;
}

void DeGnss::SetAntenna(const uint8_t* name, double heightMm, int32_t value, int32_t code)
{
    // One extra zero byte keeps the 16-byte name terminated even when all 16 bytes are used.
    char text[17] = {};
    std::memcpy(text, name, 16);
    std::snprintf(epoch.stationName, sizeof epoch.stationName, "%s", text);
    std::snprintf(nav.antenna.antennaName, sizeof nav.antenna.antennaName, "%s", text);
    epoch.antennaHeight = nav.antenna.antennaHeight = heightMm / 1000.0;
    epoch.antennaInfo = nav.antenna.antennaCode = value;
    epoch.antennaMethod = nav.antenna.heightMethod = code;
}

DeGnss::Outcome DeGnss::AntennaHeightFirst(ByteReader& r)
{
    nav.flags |= gnss::NavReceiverAntenna;
    // Block 100 holds the height at 8 and the name at 10–25; block 101 reverses the two, with the
    // name at 8–23 and the height at 24.
    SetAntenna(r.Ptr(10, 16), r.U16(8), r.I16(26), r.I8(28));
    return Finish;
}

DeGnss::Outcome DeGnss::AntennaNameFirst(ByteReader& r)
{
    nav.flags |= gnss::NavReceiverAntenna;
    SetAntenna(r.Ptr(8, 16), r.I16(24), r.I16(26), r.I8(28));
    return Finish;
}

// ---- Combined solution: position, DOPs, observations and channel status of one time ----

void DeGnss::StartSolution(double seconds, bool onlyWhenComplete)
{
    if (solComplete != 1 && (onlyWhenComplete || seconds == solTime.secondsOfWeek))
        return;
    solTime = GnssTime{};
    solComplete = posArrived = dopArrived = obsArrived = chanArrived = 0;
    ResetSolRecord(nav.sol);
}

void DeGnss::CloseSolution()
{
    if (posArrived && dopArrived && obsArrived && chanArrived) {
        nav.flags |= gnss::NavSolutionComplete;
        solComplete = 1;
    }
}

void DeGnss::FillSolutionFromPosition()
{
    StartSolution(nav.time.secondsOfWeek, false);
    solTime = nav.time;
    PosSolution& s = nav.sol;
    const PositionRecord& p = nav.pos;
    s.x = p.x;
    s.y = p.y;
    s.z = p.z;
    s.geoidSep = p.geoidSep;
    s.diffAge = p.diffAge;
    s.acc3d = p.acc3d;
    s.velN = p.velN;
    s.velE = p.velE;
    s.velD = p.velD;
    s.status = p.status;
    s.numSv = p.numSv;
    s.count = p.solCount;
    posArrived = 1;
    CloseSolution();
}

void DeGnss::FillSolutionFromDop()
{
    StartSolution(0, true);
    nav.sol.pdop = nav.pdop;
    nav.sol.hdop = nav.hdop;
    nav.sol.vdop = nav.vdop;
    // The DOP block reads no time, so the solution's time is carried into nav.time.
    nav.time = solTime;
    dopArrived = 1;
    CloseSolution();
}

void DeGnss::FillSolutionFromEpoch()
{
    StartSolution(epoch.time.secondsOfWeek, false);
    solTime = epoch.time;
    for (const auto& [sat, obs] : epoch.sats) {
        SatSolution& entry = nav.sol.sats[sat];
        for (const auto& [code, kinds] : obs.obs) {
            auto cnr = kinds.find(gnss::KindCnr);
            // Signal code / 10 gives the band, so code 11 falls in band 1; the strongest SNR per
            // band is kept, and bands outside 0–11 are skipped.
            const int band = code / 10;
            if (cnr == kinds.end() || band < 0 || band >= 12)
                continue;
            entry.cnoBand[band] = std::max(entry.cnoBand[band], cnr->second);
        }
        // A satellite counts as used (bit 2) when band 0 or band 1 is above 20 dB-Hz.
        if (entry.cnoBand[0] > 20 || entry.cnoBand[1] > 20)
            entry.used |= 2;
    }
    obsArrived = 1;
    CloseSolution();
}

void DeGnss::FillSolutionFromSatInfo()
{
    // Channel status gives geometry only; unlike the other parts, it does not set the solution
    // time.
    StartSolution(nav.time.secondsOfWeek, false);
    for (const auto& [sat, info] : nav.satInfo) {
        if (info.elevation < 0)
            continue;
        SatSolution& entry = nav.sol.sats[info.sat];
        entry.elevation = info.elevation;
        entry.azimuth = info.azimuth;
    }
    chanArrived = 1;
    CloseSolution();
}
