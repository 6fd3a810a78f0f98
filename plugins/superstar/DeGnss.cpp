// SuperStar II decoder: frame check, descriptor and the three messages it reads.
#include "DeGnss.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr size_t kData = 4; // data byte k is frame byte 4 + k
constexpr size_t kChannelRecord = 11;
constexpr size_t kFirstChannel = 11;
constexpr double kCodeTicks = 2095104000.0; // code-time units per second
constexpr double kPhaseRoll = 1048576.0;    // 2^20 cycles of the 20-bit whole-cycle count
constexpr double kPhaseJump = 262144.0;     // 2^18 cycles
// The receiver's phase count and its code do not run alike. The count falls behind the carrier by a fixed
// rate, and each step by which the receiver slews its measurement epoch (data byte 0, a signed count of
// 175 ns steps) moves the count by that time at the local oscillator's frequency (L1 plus the 1.405396825
// MHz intermediate frequency); the code sees neither. The code also carries the epoch's offset from the
// millisecond (in the receive time), the count does not. Recordings of two firmware versions follow this
// to a hundredth of a cycle per second.
constexpr double kCountRate = 1580.0; // cycles per second
constexpr double kSlewStep = 175e-9;  // s
constexpr double kL1 = 1575.42e6;
constexpr double kOscillator = kL1 + 1.405396825e6;
// A satellite's count moves by its Doppler (under 5 kHz) and the count rate: across a longer gap it may move
// by more than kPhaseJump, its cycles can no more be followed, and what comes after is another recording's.
constexpr double kLongestGap = kPhaseJump / (5000.0 + kCountRate); // s, about 40
} // namespace

DeGnss::DeGnss()
{
    StartRecording();
    ResetPosRecord(nav.pos);
}

void DeGnss::StartRecording()
{
    for (int i = 0; i < kPrns; ++i) {
        lastRawPhase[i] = -1.0;
        accumulatedPhase[i] = 0;
        lastApart[i] = std::nan("");
    }
    phaseStart = -1.0;
    phaseRollovers = 0;
    slewSum = 0;
    lastReceiveTime = -1.0;
    lastInterval = 0;
}

void DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    d->instance = instance;
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", GetBuildDate());
    d->sync[0][0] = 0x01;
    d->syncLen[0] = 1;
    d->syncLen[1] = 0;
    d->headerLen[0] = 4;
    d->lenAdd[0] = 6;
    d->keepBytes = 0;
    std::snprintf(d->name, sizeof d->name, "%s", "SuperStar");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s", "21 22 23 ");
}

int DeGnss::CheckFrame(const uint8_t* frame, int32_t length)
{
    // The shortest frame is its head and checksum; less leaves no checksum to compare.
    if (!frame || length < 6 || frame[1] + frame[2] != 255)
        return 0;
    const auto n = static_cast<size_t>(length);
    uint32_t sum = 0;
    for (size_t i = 0; i + 2 < n; ++i)
        sum += frame[i];
    return (sum & 0xFFFF) == static_cast<uint32_t>(frame[n - 2] | (frame[n - 1] << 8)) ? 1 : 0;
}

int DeGnss::Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity,
                   int32_t* rawCount, DecodeResultBlock* block)
{
    if (length == 0)
        RestartLockHistory();
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, frame ? rawCapacity : nullptr, rawCount) ==
        etype::Begin::ReturnZero)
        return 0;
    status_ = etype::StatusOf(block);
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);
    if (!status_ || !frame || length < static_cast<int32_t>(kData))
        return 0;
    // The data as the length byte gives it, never beyond the bytes handed over.
    const size_t dataLength = std::min<size_t>(frame[3], static_cast<size_t>(length) - kData);
    ByteReader r(frame, kData + dataLength);
    const int32_t id = frame[1];
    status_->messageCode = id;
    status_->resultCode = ResultNotHandled;
    switch (id) {
    case 21: DecodeNavigation(r); break;
    case 22:
        if (eph_)
            DecodeEphemeris(r);
        break;
    case 23: DecodeMeasurements(r, dataLength); break;
    default: break;
    }
    if (status_->resultCode == ResultEpoch) {
        const uint32_t bits = options_ ? options_->optionBits : 0;
        UpdateSignalKeys();
        if (bits & OptLossOfLock)
            SetLossOfLock();
        if ((bits & OptClockJumpRepair) && options_)
            RepairClockJump(options_->gloFreqNo);
    }
    return 1;
}

void DeGnss::DecodeNavigation(ByteReader& r)
{
    status_->resultCode = ResultOther;
    nav.flags |= gnss::NavPosition;
    ResetPosRecord(nav.pos);
    nav.time.secondsOfWeek = r.F64(kData + 0);
    nav.time.week = r.U16(kData + 8);
    WSymds(&nav.time);
    nav.pos.x = r.F64(kData + 10);
    nav.pos.y = r.F64(kData + 18);
    nav.pos.z = r.F64(kData + 26);
    for (int i = 0; i < 3; ++i)
        nav.pos.sigma[i] = r.F32(kData + 34 + 4 * i);
    if (!r.isShort() && nav.time.week > 0) {
        knownWeek = nav.time.week;
        knownSeconds = nav.time.secondsOfWeek;
    }
}

void DeGnss::DecodeEphemeris(ByteReader& r)
{
    status_->resultCode = ResultEph;
    GnssEph& e = *eph_;
    ResetEph(e);
    // The first data byte holds PRN - 1, as the channel records of message 23 do.
    e.sat = r.U8(kData + 0) + 1;
    for (size_t w = 0; w < static_cast<size_t>(kGpsNavWords); ++w)
        for (size_t b = 0; b < 3; ++b)
            gpsNavWords[w][b] = r.U8(kData + 1 + 3 * w + b);
    const int32_t week = epoch.time.week != 0 ? epoch.time.week : options_ ? options_->defaultWeek : 0;
    DeGpsEph(&e, week, -1);
    // The message leaves out the hand-over word: the last measurement's time stands for the time it was
    // received, in the week the week field gives (the measurement's own when it is next to it: the field
    // may be that of the week just ended); one received on the last hours of a week has its toe and toc at
    // the start of the next.
    if (!firstMeasurement && std::isfinite(epoch.time.secondsOfWeek)) {
        constexpr double kHalfWeek = gnsstime::kSecondsPerWeek / 2;
        const auto field = static_cast<int32_t>(e.weekD);
        const int32_t received = std::abs(epoch.time.week - field) <= 1 ? epoch.time.week : field;
        const double seconds = epoch.time.secondsOfWeek;
        e.weekD = gnsstime::WeekOfSentRecord(field, e.toe, received, seconds, kHalfWeek);
        e.toc.week = gnsstime::WeekOfSentRecord(field, e.tocSow, received, seconds, kHalfWeek);
        e.toc.secondsOfWeek = e.tocSow;
    }
    WSymdsBySys(&e.toc);
}

bool DeGnss::Continues(int slew, double t, double& elapsed)
{
    elapsed = 0;
    if (lastReceiveTime < 0) {
        phaseStart = t;
        lastReceiveTime = t;
        return true;
    }
    elapsed = t - lastReceiveTime;
    double rollover = 0;
    if (elapsed < -gnsstime::kSecondsPerWeek / 2.0)
        rollover = gnsstime::kSecondsPerWeek; // into the next week
    elapsed += rollover;
    if (elapsed < 0 || elapsed > kLongestGap)
        return false;
    // A message of the same time again is no measurement interval: its slew was counted with the first.
    if (elapsed > 0) {
        phaseRollovers += rollover;
        slewSum += slew;
    }
    lastReceiveTime = t;
    return true;
}

double DeGnss::ReceiverPhase(double t) const
{
    // Counted from the recording's start rather than summed message by message, so that a lost message
    // whose slew is recovered leaves the phases as they are with it.
    const double count = kCountRate * (t - phaseStart + phaseRollovers) - kOscillator * kSlewStep * slewSum;
    // The receiver steers its epochs to within microseconds of its output times, whole milliseconds.
    return count + kL1 * (t - std::round(t * 1000.0) / 1000.0);
}

void DeGnss::RecoverLostSlews(const double* apart, const bool* tracked)
{
    // One slew step (276 cycles) stands far above the code's noise and the drift between phase and
    // code over a gap (a few cycles): the median over the satellites tracked through it rounds to the
    // steps lost.
    double moved[kPrns];
    size_t n = 0;
    for (int prn = 0; prn < kPrns; ++prn)
        if (tracked[prn] && std::isfinite(lastApart[prn]))
            moved[n++] = apart[prn] - lastApart[prn];
    if (n == 0)
        return;
    std::nth_element(moved, moved + n / 2, moved + n);
    slewSum += std::llround(moved[n / 2] / (kOscillator * kSlewStep));
}

void DeGnss::DecodeMeasurements(ByteReader& r, size_t dataLength)
{
    status_->resultCode = ResultEpoch;
    ResetEpochs();
    const size_t count = r.U8(kData + 2);
    const double t = r.F64(kData + 3);
    epoch.time.secondsOfWeek = t;
    const int slew = static_cast<int8_t>(r.U8(kData + 0));
    // A time that goes back (a recording appended to this one) or leaps further than phases can be followed
    // (a recording of a later hour or day) starts a new recording,
    // its phases counted from its own first message as in a file of its own.
    double elapsed = 0;
    if (firstMeasurement || (std::isfinite(t) && !Continues(slew, t, elapsed))) {
        firstMeasurement = 0;
        StartRecording();
        if (std::isfinite(t))
            Continues(slew, t, elapsed);
    }
    // Messages lost in between (a frame cut, bytes of another kind): the time leaps more than half an
    // interval beyond the last one. The interval is the receiver's usual one, which a gap leaves as it is.
    const bool gap = lastInterval > 0 && elapsed > 1.5 * lastInterval;
    if (elapsed > 0 && !gap)
        lastInterval = elapsed;

    // Records are read while they lie within the data field, whatever the count says.
    const size_t fit = dataLength > kFirstChannel ? (dataLength - kFirstChannel) / kChannelRecord : 0;
    const size_t records = std::min(count, fit);
    double raw[kPrns];
    double value[kPrns];
    bool seen[kPrns] = {};
    channelCount = 0;
    for (size_t i = 0; i < records && channelCount < kChannels; ++i) {
        const size_t at = kData + kFirstChannel + i * kChannelRecord;
        const int prn = (r.U8(at) & 0x1F) + 1;
        const uint8_t b6 = r.U8(at + 6), b7 = r.U8(at + 7);
        const uint32_t fraction = ((b7 & 0x0Fu) << 6) | (b6 >> 2);
        const uint32_t whole = (static_cast<uint32_t>(r.U8(at + 9)) << 12) | (r.U8(at + 8) << 4) | (b7 >> 4);
        raw[prn] = whole + fraction / 1024.0;
        double phase = raw[prn];
        if (lastRawPhase[prn] != -1.0) {
            phase = raw[prn] - lastRawPhase[prn];
            if (std::fabs(phase) > kPhaseJump)
                phase += phase > 0 ? -kPhaseRoll : kPhaseRoll;
        }
        phase += accumulatedPhase[prn];
        value[prn] = phase;
        seen[prn] = true;
        if (b6 & 0x03)
            continue; // rejected: kept out of the epoch, but its phase still carries on
        double f = (t - std::trunc(t)) - r.U32(at + 2) / kCodeTicks;
        if (f < 0)
            f += 1.0;
        Channel& c = channels[channelCount++];
        c.prn = static_cast<uint8_t>(prn);
        c.cnr = r.U8(at + 1) / 4.0f;
        c.channel = r.U8(at + 10);
        c.range = gnss::kSpeedOfLight * f;
        c.phase = phase;
    }
    for (int prn = 0; prn < kPrns; ++prn)
        if (seen[prn]) {
            lastRawPhase[prn] = raw[prn];
            accumulatedPhase[prn] = value[prn];
        }
    constexpr double kWavelength = gnss::kSpeedOfLight / kL1;
    double apart[kPrns];
    bool tracked[kPrns] = {};
    auto aparts = [&] {
        const double term = ReceiverPhase(t);
        for (int i = 0; i < channelCount; ++i) {
            apart[channels[i].prn] = channels[i].phase + term - channels[i].range / kWavelength;
            tracked[channels[i].prn] = true;
        }
        return term;
    };
    double phaseTerm = aparts();
    if (gap) {
        RecoverLostSlews(apart, tracked);
        phaseTerm = aparts();
    }
    for (int prn = 0; prn < kPrns; ++prn)
        lastApart[prn] = tracked[prn] ? apart[prn] : std::nan("");
    for (int i = 0; i < channelCount; ++i) {
        const Channel& c = channels[i];
        auto& o = FindOrAddSat(c.prn).obs[0];
        o[gnss::KindPhase] = c.phase + phaseTerm;
        o[gnss::KindRange] = c.range;
        o[gnss::KindSlipCount] = c.channel;
        o[gnss::KindCnr] = c.cnr;
    }

    // Only the time of week is sent: it goes into the week nearest the latest time known, or the host's
    // default week before any is known.
    int32_t week = knownWeek;
    double near = knownSeconds;
    if (week <= 0 && options_ && options_->defaultWeek > 0) {
        week = options_->defaultWeek;
        near = t;
    }
    if (week > 0) {
        week = gnsstime::WeekNearReception(week, t, week, near);
        knownWeek = week;
        knownSeconds = t;
    }
    epoch.time.week = week;
    WSymds(&epoch.time);
}
