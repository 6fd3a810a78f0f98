// Ashtech decoder: descriptor, frame check and the decoding frame.
#include "DeGnss.h"

#include <cstdio>
#include <cstring>

namespace {
// Each frame begins with these seven bytes; the four after them are the record name with its
// comma.
constexpr char kSync[] = "$PASHR,";
constexpr size_t kSyncLength = 7;
// The body follows the 7 sync bytes and the 4-byte name: 7 + 4 = 11.
constexpr int32_t kBodyStart = 11;

bool Named(const uint8_t* frame, const char* name)
{
    return std::memcmp(frame + kSyncLength, name, 4) == 0;
}
} // namespace

DeGnss::DeGnss()
{
    ResetPosRecord(nav.pos);
    ResetSolRecord(nav.sol);
    nav.time.week = 0;
    nav.time.secondsOfWeek = 0;
}

void DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    d->instance = instance;
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", GetBuildDate());
    std::memcpy(d->sync[0], kSync, kSyncLength);
    d->syncLen[0] = kSyncLength;
    d->syncLen[1] = 0;
    d->headerLen[0] = kHeaderLength;
    d->lenAdd[0] = 0;
    d->keepBytes = 6;
    std::snprintf(d->name, sizeof d->name, "%s", "ashTech");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s", "MPC PBN");
}

int32_t DeGnss::FrameLength(const uint8_t* header)
{
    if (!header)
        return 0;
    if (Named(header, "MPC,"))
        return kMpcLength;
    if (Named(header, "PBN,"))
        return kPbnLength;
    return 0;
}

int DeGnss::CheckFrame(const uint8_t* frame, int32_t length)
{
    // The length must be exactly what the name gives, e.g. 108 for MPC; a longer or shorter buffer
    // fails.
    if (!frame || length < kHeaderLength || length != FrameLength(frame))
        return 0;
    if (frame[length - 2] != '\r' || frame[length - 1] != '\n')
        return 0;
    if (length == kMpcLength) {
        uint8_t x = 0;
        // XOR of every byte from the body up to the one before CR LF (11 to 105 for MPC) must come
        // to zero.
        for (int32_t i = kBodyStart; i <= length - 3; ++i)
            x ^= frame[i];
        return x == 0 ? 1 : 0;
    }
    // PBN: 27 big-endian words summed, against the 28th.
    uint16_t sum = 0;
    // Words at 11 through 63 are summed, wrapping at 16 bits; the sum is compared with the word at
    // 65 and 66, just before CR LF at 67 and 68.
    for (int32_t i = kBodyStart; i < kBodyStart + 54; i += 2)
        sum = static_cast<uint16_t>(sum + ((frame[i] << 8) | frame[i + 1]));
    return sum == ((frame[kBodyStart + 54] << 8) | frame[kBodyStart + 55]) ? 1 : 0;
}

int DeGnss::Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
                   DecodeResultBlock* block)
{
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, frame ? rawCapacity : nullptr, rawCount) ==
        etype::Begin::ReturnZero) {
        // A call with no data drops the count of records still to come, so the next MPC starts a
        // fresh epoch.
        if (length == 0)
            recordsToCome_ = 0;
        return 0;
    }
    status_ = etype::StatusOf(block);
    // A local status is used when the block has none, so later writes need no null check.
    if (!status_)
        status_ = &scratchStatus_;
    // The stream carries no week: the host's, taken once.
    if (week_ == 0)
        if (const DecodeOptions* options = etype::OptionsOf(block))
            week_ = options->field1;

    const int32_t expected = frame && length >= kHeaderLength ? FrameLength(frame) : 0;
    status_->messageCode = 0;
    // E.g. 50 bytes of an MPC frame: 50 < 108, so the frame is reported as not handled and the
    // call returns 1.
    if (expected == 0 || length < expected) {
        // Not a record of this format, or cut short: nothing of it is read.
        status_->resultCode = ResultNotHandled;
        return 1;
    }
    ByteReader r(frame, static_cast<size_t>(expected));
    if (expected == kMpcLength) {
        status_->resultCode = ResultEpoch;
        // When no records are still due, this MPC opens a new epoch, and the old one is cleared
        // first.
        if (recordsToCome_ == 0)
            ResetEpochs();
        return DecodeMeasurements(r);
    }
    return DecodePosition(r);
}
