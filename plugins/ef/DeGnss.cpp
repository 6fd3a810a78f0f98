// EF decoder: descriptor, frame check, password and descrambling, and the decoding frame with its
// dispatch table.
#include "DeGnss.h"

#include <cstdio>
#include <cstring>

#include "ef/EfFrame.h"

namespace {
// The two sync strings; which one matched reaches Decode as the pattern index, 1 for the second,
// and ObsMain picks the field order by it.
constexpr char kSyncMain[] = "@KBEF";
constexpr char kSyncAlt[] = "@KTNJ";
constexpr size_t kSyncLength = 5;
// Result codes written to status_->resultCode: a scrambled frame with no password set, a scrambled
// frame that cannot be restored, and a message that has nothing for the caller.
constexpr int32_t kResultNoPassword = 101;
constexpr int32_t kResultBadPassword = 102;
constexpr int32_t kResultNothingForCaller = 103;
// GnssNav flags of the receiver records that have no name in the framework.
constexpr uint32_t kNavRxText = 0x80;
constexpr uint32_t kNavRxValues = 0x80000;
} // namespace

// Decode searches this table by message id. Each row gives the smallest body length, the handler,
// the result code set before the handler runs, and the GnssNav flag that receiver records add. An
// id with no row, such as 1007, stays undecoded.
const DeGnss::Route DeGnss::kRoutes[] = {
    {1001, 20, &DeGnss::ObsMain, ResultEpoch, 0},
    {1002, 141, &DeGnss::EphKepler, ResultEph, 0},
    {1003, 85, &DeGnss::EphGlonass, ResultEph, 0},
    {1004, 22, &DeGnss::CompactObs, ResultEpoch, 0},
    {1005, 145, &DeGnss::EphSystem, ResultEph, 0},
    {1006, 20, &DeGnss::EphNone, kResultNothingForCaller, 0},
    {1008, 50, &DeGnss::Eph1008, ResultEph, 0},
    {1900, 35, &DeGnss::RxStatusRecord, ResultOther, gnss::NavReceiverStatus},
    {1901, 20, &DeGnss::RxInfo, ResultOther, gnss::NavReceiverVersion},
    {1902, 22, &DeGnss::RxKeyedValues, ResultOther, kNavRxValues},
    {1907, 106, &DeGnss::RxTextRecord, ResultOther, kNavRxText},
    {1908, 22, &DeGnss::RxMessage, ResultOther, gnss::NavText},
    {1909, 120, &DeGnss::RxAntenna, ResultOther, gnss::NavReceiverAntenna},
};

DeGnss::DeGnss()
{
    // nav's position and solution records are put in their reset state before any frame is
    // decoded.
    ResetPosRecord(nav.pos);
    ResetSolRecord(nav.sol);
}

void DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    d->instance = instance;
    // The version text is the fixed prefix followed by the build date, zero-padded to six digits.
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", GetBuildDate());
    std::memcpy(d->sync[0], kSyncMain, kSyncLength);
    std::memcpy(d->sync[1], kSyncAlt, kSyncLength);
    // The third sync slot gets length 0, so only the first two patterns are given.
    d->syncLen[0] = d->syncLen[1] = kSyncLength;
    d->syncLen[2] = 0;
    d->headerLen[0] = d->headerLen[1] = kHeadLength;
    d->lenAdd[0] = d->lenAdd[1] = 0;
    d->keepBytes = 4;
    std::snprintf(d->name, sizeof d->name, "%s", "KavelGNSS");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s", " ");
}

int32_t DeGnss::FrameLength(const uint8_t* header)
{
    if (!header)
        return 0;
    // Little-endian u16 at OffLength: bytes 0x34 0x01 give 308.
    const int32_t length = header[ef::OffLength] | (header[ef::OffLength + 1] << 8);
    // A length inside the head would make the host cut a frame shorter than what it already holds.
    return length < kHeadLength ? 0 : length;
}

int DeGnss::CheckFrame(const uint8_t* frame, int32_t length)
{
    // A frame too short to reach the length field is refused without being summed.
    if (!frame || length < static_cast<int32_t>(ef::OffLength))
        return 0;
    const uint16_t stored = static_cast<uint16_t>(frame[ef::OffChecksum] | (frame[ef::OffChecksum + 1] << 8));
    // The sum is compared with the little-endian u16 at OffChecksum, and the host gets 1 or 0.
    return ef::FrameChecksum(frame, static_cast<size_t>(length)) == stored ? 1 : 0;
}

void DeGnss::TakePassword(const uint8_t* key, int32_t count)
{
    scrambler_.SetPassword(key, count);
}

int DeGnss::Decode(DecodeResultBlock* block, uint8_t* frame, int32_t length, int32_t pattern,
                   uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount, const double* leapTable)
{
    // A null frame passes a null capacity. When BeginDecode ends the call and length is -1, frame
    // holds the key and pattern holds its byte count.
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, frame ? rawCapacity : nullptr, rawCount) ==
        etype::Begin::ReturnZero) {
        if (length == -1)
            TakePassword(frame, pattern);
        return 0;
    }
    status_ = etype::StatusOf(block);
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);
    // A leap table from the caller wins over one taken from the options. With neither, EphGlonass
    // leaves toe unset.
    leap_ = leapTable ? leapTable : options_ ? decoderecords::LeapTableAfter(options_) : nullptr;
    if (!status_)
        return 1;
    // Every frame starts as not handled, so each early return below reports that unless it sets
    // another code.
    status_->resultCode = ResultNotHandled;
    if (!frame || length < kHeadLength)
        return 1;

    ByteReader h(frame, static_cast<size_t>(length));
    const ef::FrameHead fh = ef::ReadFrameHead(h);
    head_.id = fh.id;
    // Milliseconds of week become seconds: 0x12345678 ms gives 305419.896 s.
    head_.seconds = fh.timeOfWeekMs * 0.001;
    head_.week = fh.week;
    // A frame is scrambled when any of the high four flag bits is set. The layout is the low
    // nibble, and the version byte gives the block count that DecodeObs loops over.
    head_.scrambled = (fh.flags >> 4) != 0;
    head_.layout = fh.layout & 15;
    head_.count = fh.version;
    head_.pattern = pattern;
    status_->messageCode = fh.id;

    size_t bodyEnd = static_cast<size_t>(length);
    // The body is restored in place before dispatch, so handlers read plain bytes.
    if (head_.scrambled) {
        if (scrambler_.PasswordLength() == 0) {
            status_->resultCode = kResultNoPassword;
            return 1;
        }
        if (!scrambler_.RestoreFrame(frame, bodyEnd)) {
            status_->resultCode = kResultBadPassword;
            return 1;
        }
        status_->decoderFlag = 1;
        bodyEnd -= 2; // the body sum is no part of the message
    }

    // The twins 1990-1999 share the rows of 1900-1909: 1997 is decoded as 1907.
    const int32_t id = fh.id >= 1990 && fh.id <= 1999 ? fh.id - 90 : fh.id;
    const Route* route = nullptr;
    for (const Route& r : kRoutes)
        if (r.id == id)
            route = &r;
    // A message shorter than its layout, or an ephemeris without storage, stays undecoded.
    if (!route || bodyEnd < static_cast<size_t>(route->minLength) || (route->result == ResultEph && !eph_))
        return 1;
    status_->resultCode = route->result;
    // Receiver records set their nav flag and stamp nav.time with the head's week and seconds.
    // Week 0 skips the calendar conversion.
    if (route->navFlag != 0) {
        nav.flags |= route->navFlag;
        nav.time.secondsOfWeek = head_.seconds;
        nav.time.week = head_.week;
        if (head_.week != 0)
            WSymds(&nav.time);
    }
    // A handler sets stopped_ to make Decode return 0 and skip the steps below, as EphSystem does
    // for an unknown system byte.
    stopped_ = false;
    ByteReader r(frame, bodyEnd);
    (this->*route->handler)(r);
    if (stopped_)
        return 0;
    // A handler that reset the code to not handled leaves nothing behind: the nav flags and the
    // epochs are cleared.
    if (status_->resultCode == ResultNotHandled) {
        nav.flags = 0;
        ResetEpochs();
    }
    // A finished epoch gets its signal keys updated, then loss-of-lock and clock-jump repair when
    // the option bits ask for them.
    if (status_->resultCode == ResultEpoch) {
        UpdateSignalKeys();
        if (options_ && (options_->optionBits & OptLossOfLock))
            SetLossOfLock();
        if (options_ && (options_->optionBits & OptClockJumpRepair))
            RepairClockJump(options_->gloFreqNo);
    }
    return 1;
}

void DeGnss::StartEpoch()
{
    // The previous epoch is cleared and the new one is stamped with the head's time, so each
    // observation message stands on its own.
    ResetEpochs();
    epoch.time.week = head_.week;
    epoch.time.secondsOfWeek = head_.seconds;
    WSymds(&epoch.time);
}
