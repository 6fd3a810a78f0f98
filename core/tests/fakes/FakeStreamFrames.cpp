// A frame decoder plug-in for the core's stream tests. FAKE_MARK=0 builds the stream decoder (type 5,
// five sync patterns chosen so that their matches can tie), FAKE_MARK=1 the mark decoder (type 8).
// A frame is: sync, length byte L, L payload bytes, checksum (XOR of all bytes before it, low 7 bits, so
// that no checksum starts a sync pattern). A length byte 0xFF claims 9000 bytes, 0xFE a negative length.
// Payload: command, sub-format, tag, then the command's data:
//   command 1: the frame gives nothing (DecoderData answers 0);
//   command 2: another record (result code 3, message code = tag);
//   command 3: an observation epoch in the decoder's own record: flags byte (0x1 clock jump, 0x2 second
//              epoch), then (satellite, frequency number, lock time) triples;
//   command 4: the decoder could not have the memory it needed (DecoderData answers 0, the status says so);
// sub-format 0..3: ids 0, 1, 300 and 44 (300 and 44 share their low byte).
// The mark decoder reads the 16-bit message number at frame offset 9 and answers every frame with 3.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "FakeEvents.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"

#ifndef FAKE_MARK
#error "a fake stream decoder needs FAKE_MARK"
#endif

namespace {

struct Pattern {
    uint8_t bytes[4];
    uint8_t length;
};

#if FAKE_MARK
constexpr int32_t kTypeId = 8;
constexpr const char* kName = "FakeMark";
constexpr const char* kVersion = "04.05.06.190601";
constexpr Pattern kPatterns[] = {{{0xF1, 0xF2}, 2}};
#else
constexpr int32_t kTypeId = 5;
constexpr const char* kName = "FakeStream";
constexpr const char* kVersion = "04.05.06.190602";
// 1 and 2 end alike (the later wins), 3 at the buffer start beats its shorter prefix 4.
constexpr Pattern kPatterns[] = {{{0xA7, 0xB1, 0xC9}, 3},
                                 {{0xD3, 0xE5}, 2},
                                 {{0xC8, 0xD3, 0xE5}, 3},
                                 {{0xEA, 0xEB, 0xEC, 0xED}, 4},
                                 {{0xEA, 0xEB}, 2}};
#endif
constexpr int kPatternCount = sizeof kPatterns / sizeof kPatterns[0];

constexpr uint8_t kCmdNothing = 1;
constexpr uint8_t kCmdEpoch = 3;
constexpr uint8_t kCmdNoMemory = 4;

struct SubFormat {
    int32_t id;
    const char* name;
};
constexpr SubFormat kSubFormats[] = {{0, "Base"}, {1, "One"}, {300, "Wide"}, {44, "Low"}};

struct FakeDecoder {
    ObsEpoch epoch;
    ObsEpoch epoch2;
};

int32_t FakeGetLen(void*, int32_t patternIndex, const uint8_t* header)
{
    const uint8_t n = header[kPatterns[patternIndex].length];
    if (n == 0xFF)
        return 9000;
    if (n == 0xFE)
        return -5;
    return n;
}

const uint8_t* Payload(const uint8_t* frame, int32_t patternIndex)
{
    return frame + kPatterns[patternIndex].length + 1;
}

int32_t FakeCheck(void*, int32_t patternIndex, const uint8_t* frame, int32_t length, char* subName,
                  int32_t* subId)
{
    uint8_t x = 0;
    for (int32_t i = 0; i + 1 < length; ++i)
        x ^= frame[i];
    if (length < kPatterns[patternIndex].length + 2 || (x & 0x7F) != frame[length - 1])
        return 0;
    const uint8_t payloadLength = frame[kPatterns[patternIndex].length];
    const uint8_t sub = payloadLength >= 2 ? Payload(frame, patternIndex)[1] : 0;
    const SubFormat& f = kSubFormats[sub < 4 ? sub : 0];
    if (subName != nullptr)
        std::snprintf(subName, 20, "%s", f.name);
    if (subId != nullptr)
        *subId = f.id;
    return 1;
}

int32_t FakeFreeFun(void* instance)
{
    delete static_cast<FakeDecoder*>(instance);
    return 1;
}

// Every frame handed over is copied while the host's raw-copy buffer has room.
void CopyRaw(const uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity,
             int32_t* rawCount)
{
    if (rawBuffer == nullptr || rawCapacity == nullptr || rawCount == nullptr)
        return;
    if (*rawCount + length > *rawCapacity)
        return;
    std::memcpy(rawBuffer + *rawCount, frame, static_cast<size_t>(length));
    *rawCount += length;
}

// Three observations on code 10 and the lock time of each triple; satellite 0 is kept as given.
[[maybe_unused]] void FillEpoch(ObsEpoch& e, double secondsOfWeek, const uint8_t* triples, int count,
                                bool clockJump)
{
    e.sats.clear();
    e.signalKeys.clear();
    e.geometry.clear();
    e.extra.clear();
    e.time.week = 2000;
    e.time.secondsOfWeek = secondsOfWeek;
    e.clockOffset = clockJump ? 3000.0 : 0.0;
    e.clockValue2 = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* t = triples + 3 * i;
        SatObs& s = e.sats[t[0]];
        s.sat = t[0];
        s.freqNo = static_cast<int8_t>(t[1]);
        s.flags = 0;
        s.obs[10][gnss::KindRange] = 2.1e7 + t[0];
        s.obs[10][gnss::KindPhase] = 1.1e8;
        s.obs[10][gnss::KindDoppler] = -1000.0;
        s.obs[10][gnss::KindLockTime] = t[2];
    }
}

int32_t FakeDecoderData(uint8_t* frame, int32_t length, int32_t patternIndex, uint8_t* rawBuffer,
                        int32_t* rawCapacity, int32_t* rawCount, DecodeResultBlock* block, const double*,
                        void* instance)
{
    if (length < 0) // a key
        return 0;
    if (length == 0) {
        Report("Reset", 0);
        return 0;
    }
    CopyRaw(frame, length, rawBuffer, rawCapacity, rawCount);
    const uint8_t payloadLength = frame[kPatterns[patternIndex].length];
    const uint8_t* payload = Payload(frame, patternIndex);
    [[maybe_unused]] const uint8_t command = payloadLength >= 1 ? payload[0] : 0;
    const long tag = payloadLength >= 3 ? payload[2] : -1;
    Report("Frame", tag);
    Report("Frame.pattern", patternIndex);
    auto* status = static_cast<DecodeStatus*>(block->slot[DecodeResultBlock::SlotStatus]);
#if FAKE_MARK
    (void)instance;
    const int32_t number = length >= 11 ? frame[9] | (frame[10] << 8) : -1;
    Report("Mark", number);
    status->resultCode = ResultOther;
    status->messageCode = number;
    return 1;
#else
    if (command == kCmdNothing)
        return 0;
    if (command == kCmdNoMemory) {
        status->resultCode = ResultNothing;
        status->errorKind = ErrorNoMemory;
        return 0;
    }
    if (command == kCmdEpoch && payloadLength >= 4) {
        auto* decoder = static_cast<FakeDecoder*>(instance);
        const uint8_t flags = payload[3];
        const int count = (payloadLength - 4) / 3;
        FillEpoch(decoder->epoch, static_cast<double>(tag), payload + 4, count, (flags & 0x1) != 0);
        block->slot[DecodeResultBlock::SlotEpoch] = &decoder->epoch;
        if (flags & 0x2) {
            // The second epoch carries the first triple's satellite again, as satellite + 1.
            uint8_t second[3] = {static_cast<uint8_t>(payload[4] + 1), payload[5], payload[6]};
            FillEpoch(decoder->epoch2, static_cast<double>(tag), second, count > 0 ? 1 : 0, false);
            block->slot[DecodeResultBlock::SlotEpoch2] = &decoder->epoch2;
        }
        status->resultCode = ResultEpoch;
        return 1;
    }
    status->resultCode = ResultOther;
    status->messageCode = static_cast<int32_t>(tag);
    return 1;
#endif
}

} // namespace

FAKE_EXPORT int32_t JudgementType(PluginDescriptor* d)
{
    std::snprintf(d->version, sizeof d->version, "%s", kVersion);
    for (int i = 0; i < kPatternCount; ++i) {
        std::memcpy(d->sync[i], kPatterns[i].bytes, kPatterns[i].length);
        d->syncLen[i] = kPatterns[i].length;
        d->headerLen[i] = static_cast<uint8_t>(kPatterns[i].length + 1);
        d->lenAdd[i] = static_cast<int8_t>(kPatterns[i].length + 2);
    }
    d->syncLen[kPatternCount] = 0;
    d->keepBytes = 3;
    std::snprintf(d->name, sizeof d->name, "%s", kName);
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "S1 ");
    d->GetLen = FakeGetLen;
    d->Check = FakeCheck;
    d->FreeFun = FakeFreeFun;
    d->DecoderData = FakeDecoderData;
    d->module = nullptr;
    d->instance = new FakeDecoder();
    return 1;
}
