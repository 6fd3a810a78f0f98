// NovAtel decoder: descriptor, frame checks and sub-format naming, RTCA records, the dispatch table and
// the epoch post-processing.
#include "DeGnss.h"

#include <cstdio>
#include <cstring>

#include "rtcm/BitReader.h"

namespace {
// A route whose result is kResultGeo returns its handler's value directly and skips PostProcess.
constexpr int32_t kResultRecognised = 11; // a frame recognised, its body not decoded
constexpr int32_t kResultGeo = 15;
constexpr int32_t kOtherKindNovatel = 8;
constexpr double kGloCodePhaseBias = -71.94;

// Per-pattern tables indexed alike: sync bytes (only kSyncLen of each row are used), header size
// and the byte count added to a body length.
constexpr uint8_t kSync[4][4] = {{0xAA, 0x44, 0x12, 0x1C}, {0x99}, {0xAA, 0x44, 0x16}, {0xAA, 0x44, 0xB5}};
constexpr uint8_t kSyncLen[4] = {4, 1, 3, 3};
constexpr uint8_t kHeaderBytes[4] = {28, 6, 8, 24};
constexpr int8_t kAddedBytes[4] = {32, 0, 12, 28};
} // namespace

// Ids not listed are not handled (result 100).
const DeGnss::Route DeGnss::kRoutes[] = {
    {6, &DeGnss::Ignore, -1, 0},
    {306, &DeGnss::Ignore, -1, 0},
    {7, &DeGnss::DecodeGpsEph, ResultEph, 0},
    {8, &DeGnss::DecodeIono, ResultOther, gnss::NavIonoUtc},
    {37, &DeGnss::DecodeVersion, ResultOther, gnss::NavReceiverVersion},
    {41, &DeGnss::DecodeGpsRawEph, ResultEph, 0},
    {42, &DeGnss::DecodeLatLon, ResultOther, gnss::NavPosition},
    {181, &DeGnss::DecodeLatLon, ResultOther, 0x40000},
    {615, &DeGnss::DecodeLatLon, ResultOther, 0x40000},
    {43, &DeGnss::DecodeRange, ResultEpoch, 0},
    {631, &DeGnss::DecodeRange, ResultEpoch, 0},
    {47, &DeGnss::DecodeLatLon, ResultOther, gnss::NavPosition},
    {48, &DeGnss::DecodeVisibility, ResultOther, gnss::NavSatStatus},
    {71, &DeGnss::DecodeComNavEph, ResultEph, 0},
    {72, &DeGnss::DecodeComNavBlocks, ResultEph, 0},
    {73, &DeGnss::DecodeAlmanac, ResultOther, 0x20},
    {100, &DeGnss::DecodeAntenna, ResultOther, gnss::NavReceiverAntenna},
    {101, &DeGnss::DecodeTime, ResultOther, gnss::NavTime},
    {140, &DeGnss::DecodeRangeCmp, ResultEpoch, 0},
    {174, &DeGnss::DecodeDop, ResultOther, gnss::NavDop},
    {175, &DeGnss::DecodeRefStation, ResultOther, gnss::NavBasePosition},
    {231, &DeGnss::DecodeMarkTime, ResultOther, gnss::NavTimeMark},
    {616, &DeGnss::DecodeMarkTime, ResultOther, gnss::NavTimeMark},
    {241, &DeGnss::DecodeXyz, ResultOther, gnss::NavPosition},
    {243, &DeGnss::DecodeXyz, ResultOther, gnss::NavPosition},
    {270, &DeGnss::DecodeSatPositions, ResultOther, 0x8},
    {412, &DeGnss::DecodeBdsRawEph, ResultEph, 0},
    {723, &DeGnss::DecodeGloEph, ResultEph, 0},
    {792, &DeGnss::DecodeGloRawEph, ResultEph, 0},
    {911, &DeGnss::DecodeComNavStatus, ResultOther, gnss::NavSatStatus},
    {963, &DeGnss::DecodeReceiverStatus, ResultOther, gnss::NavReceiverStatus},
    {971, &DeGnss::DecodeHeading, ResultOther, 0x20000},
    {1335, &DeGnss::DecodeHeading, ResultOther, 0x20000},
    {1657, &DeGnss::DecodeHeading, ResultOther, 0x20000},
    {1043, &DeGnss::DecodeVisibilityBySystem, ResultOther, gnss::NavSatStatus},
    {1047, &DeGnss::DecodeUnicoreBdsEph, ResultEph, 0},
    {1122, &DeGnss::DecodeGalEph, ResultEph, 0},
    {1174, &DeGnss::DecodeUsedSats, -1, 0},
    {1194, &DeGnss::DecodeUsedSats, -1, 0},
    {1347, &DeGnss::DecodeIono, ResultOther, gnss::NavIonoUtc},
    {1583, &DeGnss::DecodeBdsEph, ResultEph, 0},
    {1696, &DeGnss::DecodeBdsEph, ResultEph, 0},
    {1590, &DeGnss::DecodeIono, ResultOther, gnss::NavIonoUtc},
    {1695, &DeGnss::DecodeGeoSubframe, kResultGeo, 0},
};

// Position, solution and subframe pages start in their reset state, the same state a zero-length
// Decode restores for pages.
DeGnss::DeGnss()
{
    ResetPosRecord(nav.pos);
    ResetSolRecord(nav.sol);
    ClearPages();
}

void DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    d->instance = instance;
    // The version is a fixed prefix followed by the build date in six digits.
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.200312.", GetBuildDate());
    for (int p = 0; p < 4; ++p) {
        std::memcpy(d->sync[p], kSync[p], kSyncLen[p]);
        d->syncLen[p] = kSyncLen[p];
        d->headerLen[p] = kHeaderBytes[p];
        d->lenAdd[p] = kAddedBytes[p];
    }
    // After the four patterns, a fifth slot with zero sync length is written.
    d->syncLen[4] = 0;
    d->keepBytes = 3;
    std::snprintf(d->name, sizeof d->name, "%s", "Novatel");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s",
                  "Rangecmp Range RangegpsL1 Rawephem ionospheric glorawephem GLOEPHEMERISb PSRXYZ PSRPOS");
}

// Reflected CRC with initial value 0 and no final inversion, so an all-zero input yields 0. Frames
// are compared against this value as computed.
uint32_t DeGnss::Crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// The same reflected scheme over 24 bits, masked to the low three bytes.
uint32_t DeGnss::Crc24(const uint8_t* data, size_t size)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xDF3261u : crc >> 1;
    }
    return crc & 0xFFFFFF;
}

// Lengths are read little-endian from the header; a null header gives 0. The NovatelX length is
// rounded up to a multiple of 8, so 13 becomes 16.
int32_t DeGnss::BodyLength(int32_t pattern, const uint8_t* h)
{
    if (!h)
        return 0;
    switch (pattern) {
    case PatRtca: return h[5];
    case PatNovatelX: return ((h[6] | (h[7] << 8)) + 7) & ~7;
    case PatUnicore: return h[6] | (h[7] << 8);
    default: return h[8] | (h[9] << 8);
    }
}

int DeGnss::CheckFrame(int32_t pattern, const uint8_t* frame, int32_t length, char* name, int32_t* code)
{
    // Cleared first so a refused frame reports code 0.
    if (code)
        *code = 0;
    if (!frame || length <= 0)
        return 0;
    const size_t n = static_cast<size_t>(length);
    if (pattern == PatRtca) {
        // Shorter than its header and CRC a record has nothing to check (and would underflow the range).
        if (n < kHeaderBytes[PatRtca] + 3u || frame[0] != 0x99)
            return 0;
        // The RTCA CRC sits in the last three bytes, low byte first.
        const uint32_t stored = frame[n - 3] | (frame[n - 2] << 8) | (frame[n - 1] << 16);
        if (Crc24(frame, n - 3) != stored)
            return 0;
    } else {
        // The frame must hold its header plus the 4-byte CRC before the CRC range n - 4 is taken.
        const size_t header = pattern == PatNovatelX ? 8 : pattern == PatUnicore ? 24 : kHeader;
        if (n < header + 4)
            return 0;
        ByteReader r(frame, n);
        if (Crc32(frame, n - 4) != r.U32(n - 4))
            return 0;
        // This is set even when no name is asked for, so the variant is marked as soon as a
        // Unicore frame checks.
        if (pattern == PatUnicore)
            variant = VarUnicoreFrame;
    }
    if (!name)
        return 1;
    // The pattern picks a default name, then the remembered variant overrides it. A variant marked
    // as seen is promoted to its settled value here. Codes: 0 Novatel, 1 ComNav, 2 UNICORE, 3
    // RTCA, 4 NovatelX.
    const char* text = "Novatel";
    int32_t c = 0;
    switch (pattern) {
    case PatRtca: text = "RTCA", c = 3, variant = VarNovatel; break;
    case PatNovatelX: text = "NovatelX", c = 4, variant = VarNovatel; break;
    case PatUnicore: text = "UNICORE", c = 2; break;
    default: break;
    }
    switch (variant) {
    case VarComNavSeen:
    case VarComNav: text = "ComNav", c = 1, variant = VarComNav; break;
    case VarUnicoreSeen:
    case VarUnicore: text = "UNICORE", c = 2, variant = VarUnicore; break;
    case VarUnicoreFrame:
    case VarUnicoreChecked: text = "UNICORE", c = 2; break;
    default: break;
    }
    // Nine bytes hold the longest name, "NovatelX", plus its terminator.
    std::snprintf(name, 9, "%s", text);
    if (code)
        *code = c;
    return 1;
}

void DeGnss::ClearPages()
{
    for (auto& row : pages)
        for (auto& list : row)
            list.clear();
    // -1 marks a geo slot with no subframe seen yet.
    for (int32_t& m : geoMarker)
        m = -1;
}

// Zeroing typeId in the status makes the frame type be detected again under the new variant.
void DeGnss::ReDetect(int32_t newVariant)
{
    variant = newVariant;
    if (status_)
        status_->typeId = 0;
}

int DeGnss::Decode(uint8_t* frame, int32_t length, int32_t pattern, uint8_t* rawBuffer, int32_t* rawCapacity,
                   int32_t* rawCount, DecodeResultBlock* block, const double* leapTable)
{
    if (!block || length < 0)
        return 0;
    // A zero length is a reset request: station, epochs and pages are cleared and nothing is
    // reported.
    if (length == 0) {
        ClearStation();
        ResetEpochs();
        ClearPages();
        return 0;
    }
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, frame ? rawCapacity : nullptr, rawCount) ==
        etype::Begin::ReturnZero)
        return 0;
    block_ = block;
    status_ = etype::StatusOf(block);
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);
    // An explicit leap table wins, then the one following the options, else none.
    leap_ = leapTable ? leapTable : options_ ? decoderecords::LeapTableAfter(options_) : nullptr;
    optionBits_ = options_ ? options_->optionBits : 0;
    // The block pointers are cached before this check, so later calls see this block even when
    // nothing is decoded.
    if (!status_ || !frame)
        return 0;
    ByteReader r(frame, static_cast<size_t>(length));

    if (pattern == PatRtca) {
        DecodeRtca(r, length);
        return 1;
    }
    // The message id is the 16-bit value at offset 4. NovatelX frames stop at recognition and
    // report kResultRecognised.
    const int32_t id = r.U16(4);
    status_->messageCode = id;
    if (pattern == PatNovatelX) {
        status_->resultCode = kResultRecognised;
        msg.kind = kOtherKindNovatel;
        lastRecord = id;
        return 1;
    }

    const Route* route = nullptr;
    // Linear search; ids are listed once, so the single match is taken.
    for (const Route& candidate : kRoutes)
        if (candidate.id == id)
            route = &candidate;
    if (!route) {
        status_->resultCode = ResultNotHandled;
        return 1;
    }
    // Logs that set no result of their own report nothing rather than the previous frame's result.
    status_->resultCode = route->result >= 0 ? route->result : ResultNothing;
    // Ephemeris logs need the block's ephemeris storage. Without it the log is reported as not
    // handled and its handler never runs.
    if (route->result == ResultEph && !eph_) {
        status_->resultCode = ResultNotHandled;
        return 1;
    }
    // Flags are merged before the handler runs and are not cleared here, so they accumulate across
    // frames.
    nav.flags |= route->flags;
    const int value = (this->*route->handler)(r, id);
    if (route->result == kResultGeo)
        return value;
    PostProcess();
    return value;
}

void DeGnss::PostProcess()
{
    if (status_->resultCode == ResultEpoch) {
        // The GLONASS code-phase bias goes into extra keys 20001 to 20004 only for the Novatel and
        // ComNav variants.
        if (variant == VarNovatel || variant == VarComNavSeen || variant == VarComNav)
            for (int32_t key = 20001; key <= 20004; ++key)
                epoch.extra[key] = kGloCodePhaseBias;
        // The option steps run in this order: solution, signal keys, loss of lock, then clock-jump
        // repair. Repair also needs options_ for the GLONASS frequency numbers.
        if (optionBits_ & OptCombinedSolution)
            SolutionFromEpoch();
        UpdateSignalKeys();
        if (optionBits_ & OptLossOfLock)
            SetLossOfLock();
        if ((optionBits_ & OptClockJumpRepair) && options_)
            RepairClockJump(options_->gloFreqNo);
    } else if (status_->resultCode == ResultOther && (nav.flags & gnss::NavPosition)) {
        DropEmptySolutionSats();
    }
}

// Used for ids 6 and 306: the frame counts as decoded with result ResultNothing.
int DeGnss::Ignore(ByteReader&, int32_t)
{
    return 1;
}

// RTCA records carry a reference position or the satellites of a correction set; read MSB first.
void DeGnss::DecodeRtca(ByteReader& r, int32_t length)
{
    rtcm::BitReader b(r.Ptr(0, r.size()), r.size());
    // The first 48 bits are skipped, and the record must carry 0x4E next or it is left undecoded.
    b.Skip(48);
    if (b.U(8) != 0x4E)
        return;
    const int32_t type = static_cast<int32_t>(b.U(3));
    status_->messageCode = type;
    status_->resultCode = kResultRecognised;
    msg.kind = kOtherKindNovatel;
    lastRecord = type;
    if (type == 0) {
        ClearRecord48(nav.base);
        nav.time.week = 0;
        nav.time.secondsOfWeek = 0;
        WSymds(&nav.time);
        double* xyz[3] = {&nav.base.x, &nav.base.y, &nav.base.z};
        for (double* v : xyz) {
            // Each coordinate is a 3-bit signed high part and a 32-bit low part in thousandths.
            // For example, high -1 and low 0 give -4294967.296.
            const int64_t high = b.S(3);
            const uint64_t low = b.U(32);
            *v = static_cast<double>(high * 4294967296LL + static_cast<int64_t>(low)) / 1000.0;
        }
    } else if (type == 1) {
        b.Skip(59);
        ResetEpochs();
        epoch.time.week = 0;
        epoch.time.secondsOfWeek = 0;
        WSymds(&epoch.time);
        // length counts bytes, so 2 * length is hex digits. Each satellite takes 23 of them after
        // the first 34. A 40-byte record gives (80 - 34) / 23 = 2.
        const int32_t count = (2 * length - 34) / 23;
        for (int32_t i = 0; i < count; ++i) {
            int32_t prn = static_cast<int32_t>(b.U(5));
            b.Skip(64);
            b.Skip(23);
            if (b.IsShort())
                break; // satellites beyond the record are not there
            // PRN 0 is stored as satellite 32.
            FindOrAddSat(prn == 0 ? 32 : prn);
        }
    }
}
