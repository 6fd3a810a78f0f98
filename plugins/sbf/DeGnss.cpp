// SBF decoder: descriptor, block check, the decoding frame with its dispatch table and the combined
// solution that the position, DOP, satellite and measurement blocks build together.
#include "DeGnss.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Decode returns 0 for both end blocks, after recording their number and leaving the result at
// ResultNothing.
constexpr int32_t kEndOfPvt = 4000;  // closes the position blocks of an epoch
constexpr int32_t kEndOfMeas = 5922; // closes its measurement blocks
// The CRC covers everything after the two sync bytes and the 16-bit CRC stored at offset 2.
constexpr size_t kCrcFrom = 4;
} // namespace

// Block numbers not listed are not handled. The minimum length is where the block's fixed part ends.
const DeGnss::Route DeGnss::kRoutes[] = {
    {4001, 24, &DeGnss::DecodeDop, ResultOther, FlagsAdd, gnss::NavDop, FromDop},
    {4002, 130, &DeGnss::DecodeGalEph, ResultEph, FlagsKeep, 0, NoContributor},
    {4004, 91, &DeGnss::DecodeGloEph, ResultEph, FlagsKeep, 0, NoContributor},
    {4006, 94, &DeGnss::DecodePvtCartesian, ResultOther, FlagsAdd, gnss::NavPosition, FromPosition},
    {4007, 94, &DeGnss::DecodePvtGeodetic, ResultOther, FlagsAdd, gnss::NavPosition, FromPosition},
    {4012, 16, &DeGnss::DecodeSatVisibility, ResultOther, FlagsSet, gnss::NavSatStatus, FromSatInfo},
    {4013, 20, &DeGnss::DecodeChannelStatus, ResultOther, FlagsSet, gnss::NavSatStatus, FromChannel},
    {4014, 32, &DeGnss::DecodeReceiverStatus, ResultOther, FlagsSet, gnss::NavReceiverStatus, NoContributor},
    {4027, 20, &DeGnss::DecodeMeasEpoch, ResultEpoch, FlagsKeep, 0, FromEpoch},
    {4081, 136, &DeGnss::DecodeBdsEph, ResultEph, FlagsKeep, 0, NoContributor},
    {4095, 136, &DeGnss::DecodeQzssEph, ResultEph, FlagsKeep, 0, NoContributor},
    {5891, 136, &DeGnss::DecodeGpsEph, ResultEph, FlagsKeep, 0, NoContributor},
    {5893, 48, &DeGnss::DecodeGpsIono, ResultOther, FlagsAdd, gnss::NavIonoUtc, NoContributor},
    {5902, 216, &DeGnss::DecodeReceiverSetup, ResultOther, FlagsSet, gnss::NavReceiverVersion, NoContributor},
    {5949, 44, &DeGnss::DecodeBaseStation, ResultOther, FlagsSet, gnss::NavBasePosition, FromBase},
};

DeGnss::DeGnss()
{
    // Zero week and seconds give the first solution time a defined value before any block arrives.
    ResetPosRecord(nav.pos);
    ResetSolRecord(nav.sol);
    nav.time.week = 0;
    nav.time.secondsOfWeek = 0;
}

void DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    d->instance = instance;
    // The version is the fixed prefix followed by the build date padded to six digits.
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", GetBuildDate());
    d->sync[0][0] = '$';
    d->sync[0][1] = '@';
    d->syncLen[0] = 2;
    // syncLen[1] = 0 leaves the second sync pattern unused; every block starts with the two bytes
    // of sync[0].
    d->syncLen[1] = 0;
    d->headerLen[0] = kHeaderLength;
    d->lenAdd[0] = 0;
    d->keepBytes = 1;
    std::snprintf(d->name, sizeof d->name, "%s", "Septentrio");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s", "4004 4027 5891 5893 ");
}

uint16_t DeGnss::Crc16(const uint8_t* data, size_t size)
{
    // The 256-entry table is rebuilt on every call. Each entry shifts its byte left through 8
    // steps and XORs 0x1021 whenever the top bit falls out.
    uint16_t table[256];
    for (int i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        table[i] = c;
    }
    // Starting from 0 with nothing reflected, an empty input gives a CRC of 0.
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ table[data[i] ^ (crc >> 8)]);
    return crc;
}

int DeGnss::CheckFrame(const uint8_t* frame, int32_t length)
{
    // Blocks shorter than the 8-byte header are rejected before any field is read.
    if (length < kHeaderLength)
        return 0;
    ByteReader r(frame, static_cast<size_t>(length));
    // A length field below the header would leave the stored CRC outside the block.
    if (r.U16(6) < kHeaderLength)
        return 0;
    // The CRC runs over the bytes handed in, not over the block's own length field; a null Ptr
    // result yields 0.
    const size_t covered = static_cast<size_t>(length) - kCrcFrom;
    const uint8_t* bytes = r.Ptr(kCrcFrom, covered);
    return bytes && Crc16(bytes, covered) == r.U16(2) ? 1 : 0;
}

int32_t DeGnss::PvtModeToStatus(int32_t mode)
{
    // Modes 1 to 10 index this table and anything else gives 0, so mode 4 gives 40 and mode 9
    // gives 0.
    static constexpr int32_t kStatus[] = {0, 11, 21, 11, 40, 50, 22, 74, 73, 0, 31};
    return mode >= 1 && mode <= 10 ? kStatus[mode] : 0;
}

int DeGnss::Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity,
                   int32_t* rawCount, DecodeResultBlock* block, const double* leapTable)
{
    // rawCapacity is passed on only when a frame is present.
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, frame ? rawCapacity : nullptr, rawCount) ==
        etype::Begin::ReturnZero)
        return 0;
    status_ = etype::StatusOf(block);
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);
    // A leap table given by the caller wins; otherwise the one found after the options is used, if
    // there are options.
    leap_ = leapTable ? leapTable : options_ ? decoderecords::LeapTableAfter(options_) : nullptr;
    optionBits_ = options_ ? options_->optionBits : 0;
    if (!status_)
        return 0;
    ByteReader whole(frame, length > 0 ? static_cast<size_t>(length) : 0);
    if (whole.size() < kHeaderLength) {
        status_->resultCode = ResultNotHandled;
        return 1;
    }
    // The block as its own length field gives it, never beyond the bytes handed over.
    ByteReader r(frame, std::min<size_t>(whole.size(), whole.U16(6)));
    // Only the low 13 bits form the block number, so an ID of 0x2FBB gives 4027.
    const int32_t number = whole.U16(4) & 0x1FFF;
    status_->messageCode = number;
    status_->resultCode = ResultNothing;
    if (number == kEndOfPvt || number == kEndOfMeas)
        return 0;

    const Route* route = nullptr;
    // The table is searched linearly; its block numbers are distinct, so at most one route
    // matches.
    for (const Route& candidate : kRoutes)
        if (candidate.block == number)
            route = &candidate;
    // A block shorter than its layout stays undecoded; so does an ephemeris without storage.
    if (!route || r.size() < static_cast<size_t>(route->minLength) || (route->result == ResultEph && !eph_) ||
        !(this->*route->handler)(r) || r.isShort()) {
        status_->resultCode = ResultNotHandled;
        return 1;
    }
    status_->resultCode = route->result;
    // FlagsAdd ORs in the route's bits, FlagsSet replaces the whole word and FlagsKeep leaves it
    // as it was.
    if (route->flagMode == FlagsAdd)
        nav.flags |= route->flags;
    else if (route->flagMode == FlagsSet)
        nav.flags = route->flags;
    // The contribution runs after the flags are updated, so a FlagsSet block cannot clear the
    // NavSolutionComplete bit that CheckSolutionComplete may set during this call.
    Contribute(route->contributor);

    // Signal keys, loss of lock and clock-jump repair apply only after a measurement epoch.
    if (route->result == ResultEpoch) {
        UpdateSignalKeys();
        if (optionBits_ & OptLossOfLock)
            SetLossOfLock();
        if ((optionBits_ & OptClockJumpRepair) && options_)
            RepairClockJump(options_->gloFreqNo);
    }
    return 1;
}

void DeGnss::NavTime(ByteReader& r)
{
    // The time of week is read in milliseconds from offset 8 and the week number from offset 12.
    nav.time.secondsOfWeek = r.U32(8) * 0.001;
    nav.time.week = r.U16(12);
    WSymds(&nav.time);
}

// ---- combined solution ----

void DeGnss::Contribute(Contributor c)
{
    // Epoch and base-station blocks return without checking completion; the other four
    // contributors check it after filling their part.
    switch (c) {
    case NoContributor: return;
    case FromEpoch:
        StartSolution(epoch.time, false);
        FillSolutionFromEpoch();
        return;
    case FromBase:
        StartSolution(nav.time, true);
        FillSolutionFromBaseStation();
        return;
    case FromPosition:
        StartSolution(nav.time, false);
        FillSolutionFromPosition();
        break;
    case FromDop:
        StartSolution(nav.time, false);
        FillSolutionFromDop();
        break;
    case FromSatInfo:
        StartSolution(nav.time, false);
        FillSolutionFromSatInfo();
        break;
    case FromChannel:
        StartSolution(nav.time, false);
        FillSolutionFromChannelStatus();
        break;
    }
    CheckSolutionComplete();
}

// A complete solution, or (without a base station) a block of another time, starts a new one.
void DeGnss::StartSolution(const GnssTime& t, bool base)
{
    // Once a base station has been seen, a different time no longer counts as another epoch, and
    // the solution runs on until it is complete.
    const bool otherTime = t.secondsOfWeek != solTime.secondsOfWeek && !baseSeen;
    // For example, position at 100.0 s followed by DOP at 101.0 s clears every arrival flag and
    // the solution record before the DOP values are filled in.
    if (solComplete == 1 || (!base && otherTime)) {
        solTime = GnssTime{};
        solComplete = epochArrived = posArrived = dopArrived = visArrived = chanArrived = baseSeen =
            solSpare = 0;
        ResetSolRecord(nav.sol);
    }
    // Base-station blocks never move the solution time.
    if (!base)
        solTime = t;
}

void DeGnss::CheckSolutionComplete()
{
    // The base station is not needed for completion, only the five blocks marked here.
    if (epochArrived && posArrived && dopArrived && visArrived && chanArrived) {
        nav.flags |= gnss::NavSolutionComplete;
        solComplete = 1;
    }
}

void DeGnss::FillSolutionFromEpoch()
{
    epochArrived = 1;
    PosSolution& s = nav.sol;
    // This count is the number of satellites in the epoch; a later position block overwrites it
    // with its own numSv.
    s.numSv = static_cast<int32_t>(epoch.sats.size());
    for (const auto& [sat, obs] : epoch.sats) {
        SatSolution& entry = s.sats[sat];
        for (const auto& [code, kinds] : obs.obs) {
            const auto cnr = kinds.find(gnss::KindCnr);
            // Only codes 0 to 59 that carry a CNR are used. Code / 10 picks the band, so code 41
            // goes to band 4, and each band keeps its highest CNR.
            if (code < 0 || code >= 60 || cnr == kinds.end())
                continue;
            double& band = entry.cnoBand[code / 10];
            band = std::max(band, cnr->second);
        }
    }
}

void DeGnss::FillSolutionFromPosition()
{
    const PositionRecord& p = nav.pos;
    PosSolution& s = nav.sol;
    s.x = p.x;
    s.y = p.y;
    s.z = p.z;
    for (int i = 0; i < 3; ++i) {
        s.sigma[i] = p.sigma[i];
        s.velSigma[i] = p.velSigma[i];
    }
    s.geoidSep = p.geoidSep;
    s.diffAge = p.diffAge;
    s.acc3d = p.acc3d;
    s.accH = p.accH;
    s.accV = p.accV;
    s.status = p.status;
    s.velN = p.velN;
    s.velE = p.velE;
    s.velD = p.velD;
    s.numSv = p.numSv;
    std::memset(s.baseIdText, 0, sizeof s.baseIdText);
    // At most one byte less than the buffer is copied, so the zeroing above always leaves a
    // terminator.
    std::memcpy(s.baseIdText, p.refStation, std::min(sizeof p.refStation, sizeof s.baseIdText - 1));
    posArrived = 1;
}

void DeGnss::FillSolutionFromDop()
{
    nav.sol.pdop = nav.pdop;
    nav.sol.hdop = nav.hdop;
    nav.sol.vdop = nav.vdop;
    nav.sol.tdop = nav.tdop;
    dopArrived = 1;
}

void DeGnss::FillSolutionFromSatInfo()
{
    visArrived = 1;
    for (const auto& [sat, info] : nav.satInfo) {
        auto entry = nav.sol.sats.find(sat);
        // Only satellites already present from the epoch receive a direction; entries with
        // negative elevation are skipped.
        if (info.elevation < 0 || entry == nav.sol.sats.end())
            continue;
        entry->second.elevation = info.elevation;
        entry->second.azimuth = info.azimuth;
    }
}

void DeGnss::FillSolutionFromChannelStatus()
{
    chanArrived = 1;
    for (const auto& [sat, info] : nav.satInfo) {
        auto entry = nav.sol.sats.find(sat);
        if (entry != nav.sol.sats.end())
            entry->second.used = static_cast<int32_t>(info.svFlags >> 16);
    }
}

void DeGnss::FillSolutionFromBaseStation()
{
    // The base kind is taken from the second entry of nav.base.other.
    nav.sol.baseKind = nav.base.other[1];
    nav.sol.baseX = nav.base.x;
    nav.sol.baseY = nav.base.y;
    nav.sol.baseZ = nav.base.z;
    baseSeen = 1;
}
