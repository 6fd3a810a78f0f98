// A frame decoder for the fuzz targets. Unlike the tests' fake it checks its frames, so the core also
// meets rejected frames, and it does what a real decoder may do: two sync patterns, a length read from
// the frame that may be negative or too long, sub-formats, epochs (the core's, its own and a second one),
// event frames (message ids 1990..1999 of type 8), frames it declines, raw copies and keys.
//
// Frame A: E7 19 5A, total length (2), sub id, flags, clock (signed, dm), spare, message id (2), spare,
//          body, check byte.
// Frame B: C3 3C, sub id, flags, payload length n (signed 2), message id (2) and body (n bytes together),
//          check byte.
// A frame passes when the XOR of all its bytes is zero. Little-endian throughout. Epoch bodies are
// records of six bytes: satellite (signed 2), signal code, observation kind, value (signed 2).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

#define FUZZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kTypeId = 8;
constexpr int kHeaderA = 12;
constexpr int kHeaderB = 6;
constexpr int kRecord = 6;

enum Flag : uint8_t {
    OwnEpoch = 0x1,    // deliver the decoder's own epoch instead of the core's
    FreshEpoch = 0x2,  // clear the epoch first
    SecondEpoch = 0x4, // deliver a second epoch in slot 9 as well
    FreqNumbers = 0x8, // give GLONASS frequency numbers
};

struct Decoder {
    ObsEpoch own{};
    ObsEpoch second{};
    uint64_t keyHash = 0;
    int32_t frames = 0;
};

struct Fields {
    uint8_t subId = 0;
    uint8_t flags = 0;
    int8_t clock = 0;
    uint16_t messageId = 0;
    const uint8_t* body = nullptr;
    int32_t bodyLength = 0;
};

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

Fields Parse(const uint8_t* f, int32_t n, int32_t pattern)
{
    Fields x;
    if (pattern == 0 && n >= kHeaderA + 1) {
        x.subId = f[5];
        x.flags = f[6];
        x.clock = static_cast<int8_t>(f[7]);
        x.messageId = Le16(f + 9);
        x.body = f + kHeaderA;
        x.bodyLength = n - kHeaderA - 1;
    } else if (pattern == 1 && n >= kHeaderB + 1) {
        x.subId = f[2];
        x.flags = f[3];
        if (n >= kHeaderB + 3) {
            x.messageId = Le16(f + kHeaderB);
            x.body = f + kHeaderB + 2;
            x.bodyLength = n - kHeaderB - 3;
        }
    }
    return x;
}

int32_t GetLen(void*, int32_t pattern, const uint8_t* header)
{
    if (pattern == 0)
        return Le16(header + 3);
    return static_cast<int16_t>(Le16(header + 4));
}

int32_t Check(void*, int32_t pattern, const uint8_t* frame, int32_t length, char* subName, int32_t* subId)
{
    if (length < (pattern == 0 ? kHeaderA + 1 : kHeaderB + 1))
        return 0;
    uint8_t x = 0;
    for (int32_t i = 0; i < length; ++i)
        x ^= frame[i];
    if (x != 0)
        return 0;
    const Fields f = Parse(frame, length, pattern);
    if (subName)
        std::snprintf(subName, 20, "%c%u", pattern == 0 ? 'A' : 'B', f.subId);
    if (subId)
        *subId = f.subId;
    return 1;
}

int32_t FreeFun(void* instance)
{
    delete static_cast<Decoder*>(instance);
    return 1;
}

void FillEpoch(ObsEpoch& e, const Fields& f, int32_t frames)
{
    if (f.flags & FreshEpoch)
        e.sats.clear();
    e.time.week = 2200;
    e.time.secondsOfWeek = frames;
    e.clockOffset = f.clock * 0.1;
    for (int32_t i = 0; i + kRecord <= f.bodyLength; i += kRecord) {
        const uint8_t* r = f.body + i;
        const int32_t sat = static_cast<int16_t>(Le16(r));
        SatObs& s = e.sats[sat];
        s.sat = sat;
        const int16_t value = static_cast<int16_t>(Le16(r + 4));
        if (f.flags & FreqNumbers)
            s.freqNo = static_cast<int8_t>((value & 0xF) - 7);
        s.obs[r[2]][r[3] % 8] = value * 0.25;
    }
}

int32_t DecoderData(uint8_t* frame, int32_t length, int32_t pattern, uint8_t* rawBuffer, int32_t* rawCapacity,
                    int32_t* rawCount, DecodeResultBlock* block, const double* leapTable, void* instance)
{
    auto* self = static_cast<Decoder*>(instance);
    if (!self || !block)
        return 0;
    if (length < 0) { // a key, its length in the pattern's place
        for (int32_t i = 0; frame && i < pattern; ++i)
            self->keyHash = self->keyHash * 31 + frame[i];
        return 0;
    }
    if (length == 0) // the frame that showed the format
        return 0;
    if (rawBuffer && rawCapacity && rawCount) {
        if (*rawCount >= 0 && static_cast<int64_t>(*rawCount) + length <= *rawCapacity) {
            std::memcpy(rawBuffer + *rawCount, frame, static_cast<size_t>(length));
            *rawCount += length;
        } else {
            *rawCount = 0;
        }
    }
    double leap = 0;
    for (int i = 0; leapTable && i < LeapSecondTable::kSize && leapTable[i] != 0; ++i)
        leap += leapTable[i];
    ++self->frames;

    const Fields f = Parse(frame, length, pattern);
    auto* status = static_cast<DecodeStatus*>(block->slot[DecodeResultBlock::SlotStatus]);
    if (!status)
        return 0;
    status->messageCode = f.messageId;
    if (f.messageId >= 1990 && f.messageId <= 1999) {
        if (auto* nav = static_cast<GnssNav*>(block->slot[DecodeResultBlock::SlotNav])) {
            nav->flags |= gnss::NavTimeMark;
            nav->mark.count = self->frames;
            nav->mark.secondsOfWeek = leap;
        }
        status->resultCode = ResultOther;
        return 1;
    }
    if (f.messageId >= 1 && f.messageId <= 9) {
        ObsEpoch* e = (f.flags & OwnEpoch)
                          ? &self->own
                          : static_cast<ObsEpoch*>(block->slot[DecodeResultBlock::SlotEpoch]);
        if (!e)
            return 0;
        FillEpoch(*e, f, self->frames);
        block->slot[DecodeResultBlock::SlotEpoch] = e;
        if (f.flags & SecondEpoch) {
            FillEpoch(self->second, f, self->frames);
            block->slot[DecodeResultBlock::SlotEpoch2] = &self->second;
        }
        status->resultCode = ResultEpoch;
        return 1;
    }
    switch (f.messageId) {
    case 10: return 0;
    case 11:
        if (auto* eph = static_cast<GnssEph*>(block->slot[DecodeResultBlock::SlotEph]))
            eph->sat = f.bodyLength > 0 ? f.body[0] : 0;
        status->resultCode = ResultEph;
        return 1;
    case 12: status->resultCode = ResultNothing; return 1;
    default: status->resultCode = ResultOther; return 1;
    }
}

} // namespace

FUZZ_EXPORT int32_t JudgementType(PluginDescriptor* d)
{
    std::snprintf(d->version, sizeof d->version, "%s%06d", "01.02.03.", 201010);
    std::memcpy(d->sync[0], "\xE7\x19\x5A", 3);
    d->syncLen[0] = 3;
    d->headerLen[0] = kHeaderA;
    d->lenAdd[0] = 0;
    std::memcpy(d->sync[1], "\xC3\x3C", 2);
    d->syncLen[1] = 2;
    d->headerLen[1] = kHeaderB;
    d->lenAdd[1] = kHeaderB + 1;
    d->syncLen[2] = 0;
    d->keepBytes = 2;
    std::snprintf(d->name, sizeof d->name, "%s", "FuzzFrames");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s", "1 2 11 1990 ");
    d->GetLen = GetLen;
    d->Check = Check;
    d->FreeFun = FreeFun;
    d->DecoderData = DecoderData;
    d->module = nullptr;
    d->instance = new Decoder;
    return 1;
}
