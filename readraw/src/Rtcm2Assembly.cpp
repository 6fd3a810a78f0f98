/*
 * Turns RTCM 2 messages 18 and 19 into epochs of one hour-spanning time line counted from the
 * start of week0_. Each message's time within the hour is Z-count × 0.6 s plus its time of
 * measurement; Place puts it in the hour nearest the latest time placed. Values gather in sats_
 * until a message of another time flushes the epoch to the sink. Messages 3 and 32 hand their
 * coordinates to the station sink instead. The caller must call Flush after the last message, or
 * the last epoch is never handed out.
 */
#include "Rtcm2Assembly.h"

#include <cmath>

#include "core/DeHub.h"

namespace readraw {

namespace {
constexpr double kHour = 3600.0;
constexpr double kWeek = 604800.0;
constexpr double kSameEpoch = 0.0005; // s
constexpr double kMaxOffset = 20;     // s: leap-second errors, nothing more
constexpr int32_t kGloBase = 37;
// Signal codes: L1 C/A and P, L2 C/A and P.
constexpr int16_t kL1C = 0, kL1P = 1, kL2C = 10, kL2P = 11;

bool AllGlonass(const Rtcm2SatHead* heads[], int count)
{
    for (int i = 0; i < count; ++i)
        if (!heads[i]->glonass)
            return false;
    // An empty list counts as not GLONASS, so it keeps GPS timing.
    return count > 0;
}
} // namespace

Rtcm2Assembly::Rtcm2Assembly(void* core, int32_t week, int32_t hourOfWeek, EpochSink sink, StationSink station)
    : core_(core), week0_(week), hour0_(hourOfWeek * kHour), sink_(std::move(sink)), station_(std::move(station))
{
}

int16_t Rtcm2Assembly::SignalCode(int32_t frequency, int32_t pCode)
{
    if (frequency == 2)
        return pCode ? kL2P : kL2C;
    return pCode ? kL1P : kL1C;
}

int32_t Rtcm2Assembly::SatNumber(const Rtcm2SatHead& head)
{
    // GLONASS slots are shifted by kGloBase so they do not collide with GPS satellite numbers.
    return head.glonass ? head.sat + kGloBase : head.sat;
}

double Rtcm2Assembly::Place(double secondsOfHour)
{
    if (!latest_)
        return hour0_ + secondsOfHour;
    const double ref = *latest_;
    // Example: ref 7100 s, secondsOfHour 10 gives t 3610; ref − t is 3490, beyond half an hour, so
    // t becomes 7210, the next hour.
    const double hourStart = std::floor(ref / kHour) * kHour;
    double t = hourStart + secondsOfHour;
    if (t - ref > kHour / 2)
        t -= kHour;
    else if (ref - t > kHour / 2)
        t += kHour;
    return t;
}

int32_t Rtcm2Assembly::LeapSeconds(double t)
{
    // floor, not truncation, so a time before the first week's start counts into the week before
    // with a positive second of week.
    const double k = std::floor(t / kWeek);
    const int32_t week = week0_ + static_cast<int32_t>(k);
    const double sow = t - k * kWeek;
    int32_t leap = 0;
    GetLeapSec(core_, &week, &sow, 1, &leap);
    return leap;
}

void Rtcm2Assembly::Add(double t, int32_t sat, int16_t code, int16_t kind, double value)
{
    // Any value more than 0.5 ms from the open epoch closes it first, so one epoch never mixes
    // times.
    if (epochTime_ && std::fabs(t - *epochTime_) > kSameEpoch)
        Flush();
    if (!epochTime_)
        epochTime_ = t;
    latest_ = t;
    sats_[sat][code][kind] = value;
}

void Rtcm2Assembly::Message(const DecodeResultBlock& block)
{
    const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
    if (!msg || msg->kind != 4)
        return;
    const Rtcm2Block& b = msg->rtcm2;
    if (b.messageType == 3 || b.messageType == 32) {
        if (station_ && (b.station[0] != 0 || b.station[1] != 0 || b.station[2] != 0))
            station_(b.station[0], b.station[1], b.station[2]);
        return;
    }
    const bool phase = b.messageType == 18;
    if (!phase && b.messageType != 19)
        return;
    const int count = phase ? b.phaseCount : b.rangeCount;
    if (count <= 0 || count > Rtcm2Block::kMaxSats)
        return;
    const Rtcm2SatHead* heads[Rtcm2Block::kMaxSats];
    for (int i = 0; i < count; ++i)
        heads[i] = phase ? &b.phases[i].head : &b.ranges[i].head;
    const double secondsOfHour = b.zCount * 0.6 + (phase ? b.phaseTime : b.rangeTime);
    // fmod keeps the sum within the hour when the time of measurement carries it past 3600 s.
    double t = Place(std::fmod(secondsOfHour, kHour));
    // GLONASS messages count the Z-count in GLONASS time, which runs the leap seconds behind GPS time
    // within the hour.
    const bool glonass = AllGlonass(heads, count);
    if (glonass) {
        // Learnt once, and only while the open epoch still holds no GLONASS, so a GLONASS message
        // of the next epoch is not taken for an offset.
        if (!gloOffset_ && epochTime_ && !epochHasGlonass_) {
            const double d = *epochTime_ - t;
            if (std::fabs(d - std::round(d)) < kSameEpoch && std::fabs(d) <= kMaxOffset)
                gloOffset_ = std::round(d);
        }
        // Adding kHour before fmod keeps a negative sum positive; without a learnt offset the
        // core's leap seconds at the GPS-placed time stand in.
        t = Place(std::fmod(secondsOfHour + gloOffset_.value_or(LeapSeconds(t)) + kHour, kHour));
    }
    const int32_t frequency = phase ? b.phaseFrequency : b.rangeFrequency;
    if (frequency != 0 && frequency != 2)
        return;
    // Marks the epoch so that later GLONASS messages cannot learn the offset from it.
    if (glonass && epochTime_ && std::fabs(t - *epochTime_) <= kSameEpoch)
        epochHasGlonass_ = true;
    for (int i = 0; i < count; ++i) {
        const int16_t code = SignalCode(frequency, heads[i]->pCode);
        // The message counts the phase the other way round from RINEX.
        if (phase)
            Add(t, SatNumber(*heads[i]), code, gnss::KindPhase, -b.phases[i].phase);
        else
            Add(t, SatNumber(*heads[i]), code, gnss::KindRange, b.ranges[i].range);
    }
}

void Rtcm2Assembly::Flush()
{
    if (!epochTime_)
        return;
    GnssEpoch40 e;
    const double k = std::floor(*epochTime_ / kWeek);
    e.time.week = week0_ + static_cast<int32_t>(k);
    e.time.secondsOfWeek = *epochTime_ - k * kWeek;
    WSymds(core_, &e.time);
    for (const auto& [sat, codes] : sats_) {
        SatEntry& s = e.sats[sat];
        s.sat = sat;
        for (const auto& [code, kinds] : codes)
            for (const auto& [kind, value] : kinds)
                s.values.push_back({code, kind, value});
    }
    // latest_ is kept, so the next message is still placed in the hour nearest the one just
    // flushed.
    sats_.clear();
    epochTime_.reset();
    epochHasGlonass_ = false;
    // An epoch without satellites is dropped, not handed to the sink.
    if (!e.sats.empty() && sink_)
        sink_(e);
}

} // namespace readraw
