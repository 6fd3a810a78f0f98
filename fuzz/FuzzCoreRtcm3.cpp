// Fuzz target: RTCM 3 epoch assembly. Message records such as an RTCM 3 decoder fills (slot 3 of a
// block) go through CopyRtcmv3TOGnssData, with the clear (-1) and signal-bookkeeping (-2) commands in
// between, and the assembled epoch through CopyTOGnssEpoch40. The records need not agree with
// themselves: counts differ from the vectors, times may be anything a double holds.
//
// Input, all from the front: one byte choosing the factory, then operations of one byte each, followed
// by what they read (see Step). Operation 7 with bit 0x40 also runs the time conversions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "core/DeHub.h"

namespace {

using kvlfuzz::FuzzInput;
using kvlfuzz::Require;

// KVL_FUZZ_TRACE=1 prints the epoch after every call, to see what an input does.
const bool kTrace = std::getenv("KVL_FUZZ_TRACE") != nullptr;

int32_t MessageNumber(FuzzInput& in)
{
    // The observation messages the assembly knows, and their neighbours.
    static const int32_t kKnown[] = {1004, 1012, 1003, 1005, 1011, 1013, 1070, 1078, 1080, 1088, 1128, 1130};
    const uint8_t pick = in.FrontByte();
    if (pick < 12)
        return kKnown[pick];
    if (pick < 12 + 60) { // the seven messages of each system: 1071..1077, 1081..1087, ..., 1121..1127
        const int system = (pick - 12) / 10;
        return 1071 + system * 10 + (pick - 12) % 10 % 7;
    }
    if (pick < 200) // anything from 1071 to 1127, the numbers between the systems included
        return 1071 + (pick - 72) % 57;
    return in.FrontValue<int32_t>();
}

double Number(FuzzInput& in)
{
    switch (in.FrontByte() % 8) {
    case 0: return 0;
    case 1: return static_cast<int8_t>(in.FrontByte());
    case 2: return in.FrontValue<int16_t>() * 0.001;
    case 3: return in.FrontValue<double>(); // any bits: NaN, infinities, subnormals
    case 4: {
        static const double kEdges[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::max(),
                                        -std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::denorm_min(),
                                        604800.0,
                                        -604800.0};
        return kEdges[in.FrontByte() % 8];
    }
    case 5: return in.FrontValue<int32_t>();
    case 6: { // around a week, with fractions
        const int32_t whole = static_cast<int32_t>(in.FrontValue<uint32_t>() % 1209600) - 302400;
        return whole + in.FrontByte() / 256.0;
    }
    default: return -1;
    }
}

// Satellite and signal numbers as a decoder gives them are small; a wider field is still taken, but
// within 16 bits so that adding a system base cannot overflow.
int32_t Small(FuzzInput& in)
{
    const uint8_t b = in.FrontByte();
    return (b & 0x80) ? in.FrontValue<int16_t>() : b % 70;
}

void FillRecord(FuzzInput& in, RtcmMsgRecord& record)
{
    RtcmObsPart& part = record.rtcm3;
    record.kind = in.FrontByte();
    part.messageNumber = MessageNumber(in);
    part.towMs = (in.FrontByte() & 1) ? in.FrontValue<int32_t>()
                                      : static_cast<int32_t>(in.FrontValue<uint32_t>() % 604800000);
    part.numSats = static_cast<int8_t>(in.FrontByte());
    part.legacy.resize(in.FrontByte() % 40);
    for (RtcmLegacySat& s : part.legacy) {
        s.sat = Small(in);
        s.l1Code = in.FrontByte() % 4;
        s.l2Code = static_cast<int8_t>(in.FrontByte()) % 4;
        s.fcn = static_cast<int8_t>(in.FrontByte());
        s.l1Phase = Number(in);
        s.l2Phase = Number(in);
        s.l1Range = Number(in);
        s.l2Range = Number(in);
        s.l1Cnr = Number(in);
        s.l2Cnr = Number(in);
        s.l1Lock = Number(in);
        s.l2Lock = Number(in);
    }
    part.msmEpochTime = Number(in);
    part.gloDayOfWeek = (in.FrontByte() & 1) ? in.FrontValue<int32_t>() : in.FrontByte() % 8;
    const int sats = in.FrontByte() % 64;
    for (int i = 0; i < sats && in.Remaining() > 0; ++i) {
        const int32_t key = Small(in);
        RtcmMsmSat& s = part.msmSats[key];
        s.id = (in.FrontByte() & 1) ? key : Small(in);
        s.freqNo = static_cast<int8_t>(in.FrontByte());
        s.obs.resize(in.FrontByte() % 16);
        for (RtcmMsmObs& o : s.obs) {
            o.signal = static_cast<int16_t>(Small(in));
            const bool wide = in.FrontByte() & 0x80;
            o.kind = static_cast<int16_t>(wide ? in.FrontValue<int16_t>() : in.FrontByte() % 8);
            o.value = Number(in);
        }
    }
}

int32_t Week(FuzzInput& in, uint8_t op, int32_t previous)
{
    switch ((op >> 3) & 3) {
    case 0: return in.FrontValue<uint16_t>() % 4096;
    case 1: return in.FrontValue<int32_t>(); // also -1, -2 and other negative weeks
    case 2: return 0;
    default: return previous;
    }
}

// A host-made epoch for CopyTOGnssEpoch40: satellite numbers of any sign, GLONASS slots without a
// frequency number, any codes and kinds.
void FillEpoch(FuzzInput& in, ObsEpoch& e)
{
    e.time.week = in.FrontValue<int32_t>();
    e.time.secondsOfWeek = Number(in);
    e.clockOffset = Number(in);
    e.clockValue2 = Number(in);
    const int extras = in.FrontByte() % 4;
    for (int i = 0; i < extras; ++i) {
        const int32_t key = in.FrontValue<int32_t>();
        e.extra[key] = Number(in);
    }
    const int sats = in.FrontByte() % 32;
    for (int i = 0; i < sats && in.Remaining() > 0; ++i) {
        const int32_t sat = (in.FrontByte() & 1) ? in.FrontValue<int32_t>() : in.FrontByte();
        SatObs& s = e.sats[sat];
        s.sat = sat;
        s.freqNo = static_cast<int8_t>(in.FrontByte());
        s.flags = in.FrontByte();
        const int values = in.FrontByte() % 8;
        for (int j = 0; j < values; ++j) {
            const int32_t code = in.FrontValue<int32_t>();
            const int32_t kind = in.FrontValue<int32_t>();
            s.obs[code][kind] = Number(in);
        }
    }
}

struct Host {
    explicit Host(uint8_t choice)
    {
        const std::string& base = (choice & 2) ? kvlfuzz::PluginBasePath() : kvlfuzz::EmptyBasePath();
        if (choice & 1) {
            DecoderOpenRequest request{dehub::kInterfaceVersion, base.c_str()};
            GnssPointerBlock pointers{};
            Require(GetZarovadARODPointer(&request, &pointers) == 0, "GetZarovadARODPointer refused");
            object = pointers.object;
        } else {
            Require(GetGpsDataPointer(&object, base.c_str(), nullptr, nullptr, nullptr, nullptr) == 1,
                    "GetGpsDataPointer refused");
        }
        Require(object != nullptr, "no core object");
    }
    ~Host() { FreeDataPointer(object); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // After every call: slot 0 is the assembled epoch, slot 4 the time-error text.
    void Examine(const DecodeResultBlock& block)
    {
        const auto* epoch = static_cast<const ObsEpoch*>(block.slot[DecodeResultBlock::SlotEpoch]);
        const auto* text = static_cast<const char*>(block.slot[DecodeResultBlock::SlotStatus]);
        Require(epoch != nullptr && text != nullptr, "CopyRtcmv3TOGnssData filled no slots");
        Require(std::memchr(text, 0, 256) != nullptr, "time-error text not ended");
        kvlfuzz::Keep(kvlfuzz::Walk(*epoch) + static_cast<double>(std::strlen(text)));
        assembled = epoch;
        if (kTrace)
            std::printf("week=%d sow=%.3f sats=%zu keys=%zu error=[%s]\n", epoch->time.week,
                        epoch->time.secondsOfWeek, epoch->sats.size(), epoch->signalKeys.size(), text);
    }

    void* object = nullptr;
    const ObsEpoch* assembled = nullptr;
    int32_t week = 0;
};

// Leap seconds and time conversions of whatever week, seconds and calendar fields the input holds.
void TimeCalls(Host& host, FuzzInput& in)
{
    const int32_t week = in.FrontValue<int32_t>();
    const double seconds = Number(in);
    const int kind = in.FrontByte() % 6; // GPS (1), BDS (4) and others
    int32_t leap = 0;
    Require(GetLeapSec(host.object, &week, &seconds, kind, &leap) == 1, "GetLeapSec failed");
    GnssTime t{};
    t.week = week;
    t.secondsOfWeek = seconds;
    WSymds(host.object, &t);
    GnssTime c{};
    c.year = (in.FrontByte() & 1) ? in.FrontValue<int32_t>() : 1970 + in.FrontByte();
    c.month = static_cast<int8_t>(in.FrontByte());
    c.day = static_cast<int8_t>(in.FrontByte());
    c.hour = (in.FrontByte() & 1) ? in.FrontValue<int32_t>() : in.FrontByte() % 48;
    c.minute = static_cast<int8_t>(in.FrontByte());
    c.second = Number(in);
    ymdsWS(host.object, &c);
    double sum = leap;
    for (const GnssTime* x : {&t, &c}) {
        sum += x->year;
        sum += x->month;
        sum += x->day;
        sum += x->hour;
        sum += x->minute;
        sum += x->second;
        sum += x->week;
        sum += x->secondsOfWeek;
    }
    kvlfuzz::Keep(sum);
}

// One operation: the low three bits choose it, the next two the week where one is needed.
void Step(Host& host, FuzzInput& in)
{
    const uint8_t op = in.FrontByte();
    if (kTrace)
        std::printf("op %d\n", op & 7);
    DecodeResultBlock block{};
    RtcmMsgRecord record{};
    switch (op & 7) {
    case 0:
    case 1:
    case 2:
    case 3:
        FillRecord(in, record);
        block.slot[DecodeResultBlock::SlotMsg] = &record;
        host.week = Week(in, op, host.week);
        Require(CopyRtcmv3TOGnssData(host.object, host.week, &block) == 1, "CopyRtcmv3TOGnssData failed");
        host.Examine(block);
        break;
    case 4:
        Require(CopyRtcmv3TOGnssData(host.object, -1, &block) == 1, "clearing failed");
        host.Examine(block);
        break;
    case 5:
        Require(CopyRtcmv3TOGnssData(host.object, -2, &block) == 1, "signal bookkeeping failed");
        host.Examine(block);
        break;
    case 6: {
        // The assembled epoch, a host-made one, or none.
        ObsEpoch own{};
        const ObsEpoch* epoch = nullptr;
        if (op & 0x8) {
            FillEpoch(in, own);
            epoch = &own;
        } else if (op & 0x10) {
            epoch = host.assembled;
        }
        GnssEpoch40* container = nullptr;
        Require(CopyTOGnssEpoch40(host.object, epoch, (op & 0x20) ? nullptr : &container) == 1,
                "CopyTOGnssEpoch40 failed");
        if (container)
            kvlfuzz::Keep(kvlfuzz::Walk(*container));
        if (kTrace && container)
            std::printf("container sats=%zu\n", container->sats.size());
        break;
    }
    default:
        if (op & 0x40) {
            TimeCalls(host, in);
            break;
        }
        // Blocks without a record, and no block at all.
        host.week = Week(in, op, host.week);
        if (op & 0x20) {
            Require(CopyRtcmv3TOGnssData(host.object, host.week, nullptr) == 1,
                    "call without a block failed");
        } else {
            Require(CopyRtcmv3TOGnssData(host.object, host.week, &block) == 1,
                    "call without a record failed");
            host.Examine(block);
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kvlfuzz::SetUpFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzInput in(data, size);
    Host host(in.FrontByte());
    while (in.Remaining() > 0)
        Step(host, in);
    GnssEpoch40* container = nullptr;
    CopyTOGnssEpoch40(host.object, host.assembled, &container);
    Require(container != nullptr, "CopyTOGnssEpoch40 handed out no container");
    kvlfuzz::Keep(kvlfuzz::Walk(*container));
    return 0;
}
