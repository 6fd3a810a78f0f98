#include "RtcmAssembly.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/DeHub.h"
#include "framework/GnssTime.h"

namespace readraw {

namespace {
constexpr double kWeek = 604800.0;
constexpr double kDay = 86400.0;
constexpr double kSameEpoch = 0.0005; // s
constexpr double kMaxOffset = 20;     // s: leap-second errors and the BDS offset, nothing more
constexpr double kBdsToGps = 14.0;    // s
constexpr double kMoscow = 10800.0;   // s: GLONASS time runs three hours ahead of UTC
// s: a step back in time beyond this is no repeat or disorder of messages but another recording
constexpr double kNewRecording = 300;
// s: a step ahead beyond this, a minute without observations, may be another recording's start: its own data
// are asked (an outage of the same recording gets its own week back).
constexpr double kGapAhead = 60;

// Whether two messages d seconds apart can be of one epoch, d being the offset of the system's time from
// GPS time: whole seconds of leap-second error; a BDS time is BDS time or, in early streams, GPS time. (A
// BDS message whose epoch went on in messages of a system not assembled, and a GPS message of the next
// epoch, lie a logging interval apart.)
bool OffsetFrom(RtcmAssembly::Family f, double d)
{
    const double whole = std::round(d);
    return std::fabs(d - whole) < kSameEpoch && std::fabs(d) <= kMaxOffset &&
           (f != RtcmAssembly::Bds || whole == 0 || whole == kBdsToGps);
}
} // namespace

RtcmAssembly::RtcmAssembly(void* core, int32_t week, EpochSink sink, RecordingSink newRecording)
    : core_(core), week0_(week), sink_(std::move(sink)), newRecording_(std::move(newRecording))
{
}

RtcmAssembly::Family RtcmAssembly::FamilyOf(int32_t n)
{
    if ((n >= 1001 && n <= 1004) || (n >= 1071 && n <= 1077))
        return Gps;
    if ((n >= 1009 && n <= 1012) || (n >= 1081 && n <= 1087))
        return Glonass;
    if (n >= 1091 && n <= 1097)
        return Galileo;
    if (n >= 1101 && n <= 1107)
        return Sbas;
    if (n >= 1111 && n <= 1117)
        return Qzss;
    if (n >= 1121 && n <= 1127)
        return Bds;
    return Other;
}

void RtcmAssembly::WeekAndSeconds(double t, int32_t& week, double& secondsOfWeek) const
{
    const double k = std::floor(t / kWeek);
    week = week0_ + static_cast<int32_t>(k);
    secondsOfWeek = t - k * kWeek;
}

double RtcmAssembly::Place(double secondsOfWeek) const
{
    if (!latest_)
        return secondsOfWeek;
    const double ref = *latest_;
    return ref + Fold(secondsOfWeek - (ref - std::floor(ref / kWeek) * kWeek), kWeek);
}

std::optional<double> RtcmAssembly::GlonassTime(double gloTimeOfDay, std::optional<int32_t> dayOfWeek)
{
    if (!latest_ && !dayOfWeek)
        return std::nullopt;
    int32_t week = 0;
    double sow = 0;
    WeekAndSeconds(latest_.value_or(*dayOfWeek * kDay), week, sow);
    int32_t leap = 0;
    GetLeapSec(core_, &week, &sow, 1, &leap);
    const double gpsTimeOfDay = gloTimeOfDay - kMoscow + leap;
    // The time of day is reliable; the day is the one of the other systems when there are any (receivers
    // send the MSM day wrong or unknown), else the message's own.
    if (latest_)
        return *latest_ + Fold(gpsTimeOfDay - (sow - std::floor(sow / kDay) * kDay), kDay);
    return Place(std::fmod(*dayOfWeek * kDay + gpsTimeOfDay + kWeek, kWeek));
}

double Fold(double d, double period)
{
    d = std::fmod(d, period);
    if (d >= period / 2)
        d -= period;
    if (d < -period / 2)
        d += period;
    return d;
}

std::optional<double> GpsTimeOfWeek(const RtcmMsgRecord& msg)
{
    const RtcmObsPart& part = msg.rtcm3;
    const int32_t n = part.messageNumber;
    switch (RtcmAssembly::FamilyOf(n)) {
    case RtcmAssembly::Gps: return n < 1071 ? part.towMs / 1000.0 : part.msmEpochTime;
    case RtcmAssembly::Galileo:
    case RtcmAssembly::Sbas:
    case RtcmAssembly::Qzss: return part.msmEpochTime;
    case RtcmAssembly::Bds: return std::fmod(part.msmEpochTime + kBdsToGps, kWeek);
    default: return std::nullopt;
    }
}

std::optional<double> GlonassTimeOfDay(const RtcmMsgRecord& msg)
{
    const RtcmObsPart& part = msg.rtcm3;
    if (RtcmAssembly::FamilyOf(part.messageNumber) != RtcmAssembly::Glonass)
        return std::nullopt;
    return part.messageNumber < 1071 ? part.towMs / 1000.0 : part.msmEpochTime;
}

std::optional<RtcmStamp> StampOf(const RtcmMsgRecord& msg)
{
    const int32_t n = msg.rtcm3.messageNumber;
    const bool legacy = (n >= 1001 && n <= 1004) || (n >= 1009 && n <= 1012);
    if (RtcmAssembly::FamilyOf(n) == RtcmAssembly::Other || (!legacy && n < 1071))
        return std::nullopt;
    return RtcmStamp{n, legacy ? msg.rtcm3.towMs / 1000.0 : msg.rtcm3.msmEpochTime};
}

std::optional<double> RtcmAssembly::MessageTime(const RtcmMsgRecord& msg, Family f)
{
    const RtcmObsPart& part = msg.rtcm3;
    if (f == Glonass)
        return GlonassTime(*GlonassTimeOfDay(msg), part.messageNumber < 1071
                                                       ? std::nullopt
                                                       : std::optional<int32_t>(part.gloDayOfWeek));
    const std::optional<double> tow = GpsTimeOfWeek(msg);
    return tow ? std::optional<double>(Place(*tow)) : std::nullopt;
}

void RtcmAssembly::Message(DecodeResultBlock& block)
{
    const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
    if (!msg || msg->kind != 1)
        return;
    const std::optional<RtcmStamp> stamp = StampOf(*msg);
    if (!stamp)
        return;
    const int32_t n = stamp->number;
    const Family f = FamilyOf(n);
    const bool legacy = n < 1071;
    // A GLONASS MSM time placed before any other time is on the day of week its message gives, which
    // receivers send wrong (0) or not at all.
    bool ownDay = f == Glonass && !latest_;
    std::optional<double> t = MessageTime(*msg, f);
    // The time of day tells no day: a GLONASS MSM message at the time of an epoch that holds GLONASS of
    // another day of week is of that day (another recording's), which the day field gives.
    if (t && f == Glonass && !legacy && pending_ && epochTime_ && epochGloDay_ && *epochGloDay_ <= 6 &&
        msg->rtcm3.gloDayOfWeek <= 6 && msg->rtcm3.gloDayOfWeek != *epochGloDay_ &&
        std::fabs(*t - gloOffset_.value_or(0) - *epochTime_) < kSameEpoch)
        t = *t + Fold((msg->rtcm3.gloDayOfWeek - *epochGloDay_) * kDay, kWeek);
    const bool gpsScale = f == Gps || f == Galileo || f == Sbas || f == Qzss;
    // A recording appended to a later one, whichever system's message comes first, or to an earlier one of
    // another week: dated by its own data, not placed next to the other's times. Time that goes back tells
    // it, and so does time that leaps ahead into a week the recording's own data do not give. (A GLONASS
    // time of day tells a step within half a day.)
    const bool jump = t && latest_ && (*t - *latest_ > kGapAhead || *latest_ - *t > kNewRecording);
    // A step back by less than that, beyond the offsets one epoch's systems lie apart before they are learnt,
    // repeats times already read: a recording of another week appended near the time of week the one before
    // ended begins there only where its own data date it in another week; else it is merged with those times,
    // and counted.
    const bool repeat = t && latest_ && !jump && *latest_ - *t > kMaxOffset;
    bool begun = false;
    if (jump) {
        // Another receiver may speak from here, with leap seconds and a BDS time of its own, whether or not
        // its data date it: its offsets are learnt from its own epochs again (one dated by the data beside
        // it would else keep those of the recording before, and its systems' messages of one epoch split).
        gloOffset_.reset();
        bdsOffset_.reset();
    }
    if ((jump || repeat) && newRecording_) {
        const bool back = *t < *latest_;
        int32_t placed = 0;
        double seconds = 0;
        WeekAndSeconds(*t, placed, seconds);
        // A GLONASS MSM time placed next to the times before may lie on another day than its own.
        std::optional<double> own = seconds;
        if (f == Glonass && !legacy) {
            const std::optional<double> before = std::exchange(latest_, std::nullopt);
            own = MessageTime(*msg, f);
            latest_ = before;
        }
        const double ownSeconds = own.value_or(seconds);
        if (const int32_t week = newRecording_(*stamp, placed, seconds, ownSeconds, repeat);
            week > 0 && ((back && !repeat) || week != placed || std::fabs(ownSeconds - seconds) > kSameEpoch)) {
            if (repeat) {
                gloOffset_.reset();
                bdsOffset_.reset();
            }
            begun = true;
            // An epoch opened by a system off GPS time, whole seconds (of GLONASS, and days) off this
            // message, is this recording's: this message places it. Any other is the recording before's.
            if (anchored_ || !Opens(f, *t))
                Flush();
            else
                epochTime_.reset();
            week0_ = week;
            ++recordings_;
            latest_.reset();
            t = MessageTime(*msg, f);
            ownDay = f == Glonass;
        }
    }
    if (repeat && !begun)
        repeating_ = true;
    if (begun) {
        earliest_.reset();
        reached_.reset();
        repeating_ = false;
    }
    const uint32_t bit = 1u << f;
    // GLONASS and BDS times are GPS time only with the right leap seconds and the standard BDS offset
    // (early streams stamp BDS in GPS time): their offset in whole seconds is learnt from the first one
    // that joins an epoch of GPS-time systems holding none of its system yet (one that does is the next
    // epoch's).
    if (t && !gpsScale) {
        std::optional<double>& offset = f == Glonass ? gloOffset_ : bdsOffset_;
        if (!offset && pending_ && anchored_ && epochTime_ && !(families_ & bit) &&
            OffsetFrom(f, *t - *epochTime_))
            offset = std::round(*t - *epochTime_);
        if (offset)
            t = *t - *offset;
    }
    // An epoch whose messages of one of those systems came first learns the offset from its first message
    // stamped in GPS time (the message before said that more of its epoch follows): a part dated by the
    // data beside it takes that date's leap seconds, not those its receiver knew.
    if (t && gpsScale && pending_ && !anchored_ && epochTime_) {
        const Family first = families_ == 1u << Glonass ? Glonass : families_ == 1u << Bds ? Bds : Other;
        std::optional<double>& offset = first == Glonass ? gloOffset_ : bdsOffset_;
        double d = *epochTime_ - *t;
        // A GLONASS time of day tells no day: one placed next to another recording's times (this one has no
        // date of its own, or its first message gave the day wrong) lies whole days off its GPS message.
        const double days = first == Glonass ? std::round(d / kDay) : 0.0;
        d -= days * kDay;
        if (first != Other && OffsetFrom(first, d) && (!offset || (days != 0 && std::fabs(d) < kSameEpoch))) {
            if (!offset)
                offset = std::round(d);
            epochTime_ = t;
        }
    }
    // An epoch opened by GLONASS on the day of week its message gave lies on the day of the next message of
    // another system of it (BDS, which learns no offset before a message stamped in GPS time).
    if (pending_ && t && epochTime_ && epochOwnDay_ && families_ == 1u << Glonass && f != Glonass) {
        const double days = std::round((*t - *epochTime_) / kDay);
        if (days != 0 && std::fabs(*t - *epochTime_ - days * kDay) <= kMaxOffset)
            epochTime_ = *epochTime_ + days * kDay;
    }
    // A message of another time closes the epoch being assembled.
    if (pending_ && t && epochTime_ && std::fabs(*t - *epochTime_) > kSameEpoch)
        Flush();

    // The core merges without touching the time of systems the host places itself.
    int32_t week = -3;
    if (t && gpsScale) {
        double sow = 0;
        WeekAndSeconds(*t, week, sow);
    }
    if (sink_)
        CopyRtcmv3TOGnssData(core_, week, &block);
    pending_ = true;
    families_ |= bit;
    if (f == Glonass && !legacy)
        epochGloDay_ = msg->rtcm3.gloDayOfWeek;
    if (t) {
        latest_ = t;
        if (repeating_ && *t >= *earliest_ - kSameEpoch && *t <= *reached_ + kSameEpoch) {
            ++repeats_;
            repeating_ = false;
        } else if (repeating_ && *t > *reached_) {
            repeating_ = false;
        }
        // The span stays that of the times before the step until the stretch reaches into it or past it.
        if (!repeating_) {
            earliest_ = std::min(earliest_.value_or(*t), *t);
            reached_ = std::max(reached_.value_or(*t), *t);
        }
        if (!epochTime_) {
            epochTime_ = t;
            epochOwnDay_ = ownDay;
        }
        if (gpsScale)
            anchored_ = true;
    }
    // The last message of its epoch closes it at once.
    const int sync = legacy ? msg->legacyHead.syncFlag : msg->msm.multipleMessage;
    if (sync == 0)
        Flush();
}

bool RtcmAssembly::Latest(int32_t& week, double& secondsOfWeek) const
{
    if (!latest_)
        return false;
    WeekAndSeconds(*latest_, week, secondsOfWeek);
    return true;
}

void RtcmAssembly::Flush()
{
    if (!pending_)
        return;
    DecodeResultBlock b = DecodeResultBlock{};
    if (sink_)
        CopyRtcmv3TOGnssData(core_, -2, &b);
    GnssEpoch40* container = nullptr;
    if (sink_ && b.slot[DecodeResultBlock::SlotEpoch] &&
        CopyTOGnssEpoch40(core_, static_cast<const ObsEpoch*>(b.slot[DecodeResultBlock::SlotEpoch]),
                          &container) &&
        container) {
        if (epochTime_) {
            GnssTime& time = container->time;
            WeekAndSeconds(*epochTime_, time.week, time.secondsOfWeek);
            WSymds(core_, &time);
        }
        sink_(*container);
    }
    if (sink_)
        CopyRtcmv3TOGnssData(core_, -1, &b);
    pending_ = false;
    epochTime_.reset();
    epochOwnDay_ = false;
    epochGloDay_.reset();
    anchored_ = false;
    families_ = 0;
}

bool RtcmAssembly::Opens(Family f, double t) const
{
    const uint32_t off = 1u << Glonass | 1u << Bds;
    const Family first = families_ & (1u << Glonass) ? Glonass : Bds;
    if (!epochTime_ || (families_ & ~off) != 0 || (families_ & (1u << f)) != 0)
        return false;
    double d = *epochTime_ - t;
    if (first == Glonass)
        d -= std::round(d / kDay) * kDay;
    return OffsetFrom(first, d);
}

void RtcmWeekFinder::Observation(double seconds)
{
    if (!latest_) {
        latest_ = seconds;
        // What came before the first observation dates it where its time fits it: a 1013 sent before an
        // appended recording's first observation, within the seconds recordings follow one another in
        // (else it is the one before's), a GPS record within a day (else it is of another time, a part of
        // ephemerides alone).
        if (early1013_ && (!early1013Before_ || Fits(early1013_->second, seconds, kNewRecording)))
            from1013_ = FirstWeekNear(early1013_->first, early1013_->second);
        // A GPS record of toe within a day of it dates it: by the week every way of filling the fields that
        // fits them all gives (Allow), else by the first one's field. The records that the way and week most
        // satellites' fields give come first, so that one satellite's odd field opens no way.
        std::stable_partition(
            earlyEphs_.begin(), earlyEphs_.end(), [&, best = MostEarlyWay(seconds)](const EarlyEph& e) {
                return best && WaysOf(e.week, e.toe, seconds, 0)[best->first] == best->second;
            });
        for (const EarlyEph& e : earlyEphs_)
            if (Fits(e.toe, seconds, kDay) && Allow(e.sat, e.week, e.toe, seconds, 0) != Fit::None &&
                fromEph_ == 0)
                fromEph_ = e.week;
        for (std::vector<Vote>* votes : {&glonassVotes_, &bdsVotes_, &galileoVotes_})
            for (Vote& v : *votes)
                if (Fits(v.seconds, seconds, kDay)) {
                    v.firstWeek = gnsstime::WeekNearReception(v.week, seconds, v.week, v.seconds);
                    v.close = Fits(v.seconds, seconds, kSentWithin);
                }
        return;
    }
    // Messages of one epoch, or of the next, come a few seconds apart at most: a step back by most of a
    // week is a week's end passed (and one forward a BDS time of the old week after it).
    const double step = Fold(seconds - *latest_, kWeek);
    // What follows a step back is another recording's, and so may be what follows a leap ahead: once the
    // recording has told its week, the next one's data do not speak for it.
    // So does a step back beyond the offsets of one epoch's systems (a recording of another week appended
    // near the time of week the one before ended).
    if (step < -kMaxOffset || (step > kNewRecording && Week() > 0)) {
        // A 1013 sent after the recording's last observation is its own where its time fits that observation.
        if (held1013_ && Fits(held1013_->second, *latest_, kNewRecording))
            Take1013(held1013_->first, held1013_->second);
        ended_ = true;
        heldEphs_.clear();
        held1013_.reset();
        return;
    }
    otherRecording_ = false;
    TakeHeld();
    if (*latest_ + step >= kWeek)
        ++weekEnds_;
    else if (*latest_ + step < 0)
        --weekEnds_;
    elapsed_ += step;
    latest_ = seconds;
}

bool RtcmWeekFinder::Fits(double seconds, double observation, double within)
{
    return std::fabs(Fold(seconds - observation, kWeek)) <= within;
}

int32_t RtcmWeekFinder::FirstWeekNear(int32_t week, double seconds) const
{
    return gnsstime::WeekNearReception(week, *latest_, week, seconds) - weekEnds_;
}

RtcmWeekFinder::RtcmWeekFinder(void* core) : RtcmWeekFinder(core, true)
{
    withOthers_.reset(new RtcmWeekFinder(core, false));
}

RtcmWeekFinder::RtcmWeekFinder(void* core, bool ownRecordsOnly) : core_(core), ownRecordsOnly_(ownRecordsOnly)
{
}

void RtcmWeekFinder::StartAt(const RtcmStamp& first)
{
    startAt_ = first;
    if (withOthers_)
        withOthers_->StartAt(first);
}

void RtcmWeekFinder::Take(int32_t resultCode, const DecodeResultBlock& block)
{
    if (withOthers_)
        withOthers_->Take(resultCode, block);
    if (startAt_) {
        const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
        const std::optional<RtcmStamp> s =
            resultCode == ResultStandard && msg && msg->kind == 1 ? StampOf(*msg) : std::nullopt;
        if (!s || s->number != startAt_->number || std::fabs(s->time - startAt_->time) > kSameEpoch) {
            // A 1013 the recording sends before its first observation dates it; one with an observation
            // after it is the recording's before.
            if (resultCode == ResultStandard && msg && msg->kind == 1 && msg->rtcm3.messageNumber == 1013)
                pending1013_ = msg->systemParams;
            else if (s)
                pending1013_.reset();
            return;
        }
        startAt_.reset();
        if (pending1013_) {
            early1013Before_ = true;
            SystemParameters(*pending1013_);
        }
    }
    if (ended_)
        return;
    if (resultCode == ResultEph) {
        if (const auto* e = static_cast<const GnssEph*>(block.slot[DecodeResultBlock::SlotEph]))
            Record(*e);
        return;
    }
    const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
    if (resultCode != ResultStandard || !msg || msg->kind != 1)
        return;
    if (msg->rtcm3.messageNumber != 1013) {
        if (const std::optional<double> t = GpsTimeOfWeek(*msg))
            Observation(*t);
        return;
    }
    SystemParameters(msg->systemParams);
}

void RtcmWeekFinder::OtherObservation(std::optional<double> gpsSecondsOfWeek)
{
    if (withOthers_)
        withOthers_->OtherObservation(gpsSecondsOfWeek);
    // Stations that a caster's stream interleaves send each epoch within seconds of one another.
    if (latest_ && ownRecordsOnly_)
        otherRecording_ = true;
    else if (latest_ && gpsSecondsOfWeek)
        otherRecording_ = !Fits(*gpsSecondsOfWeek, *latest_, kNewRecording);
}

void RtcmWeekFinder::Ephemeris(const GnssEph& e)
{
    if (withOthers_)
        withOthers_->Ephemeris(e);
    Record(e);
}

void RtcmWeekFinder::Record(const GnssEph& e)
{
    if (ended_ || e.toc.week <= 0 || otherRecording_)
        return;
    // Those held wait in memory: a whole set of every system, several times over, is what a recording sends
    // before its first observation; a stream of ephemerides alone behind the last observation holds no more.
    constexpr size_t kMaxHeld = 512;
    if (!latest_)
        TakeEphemeris(e);
    else if (heldEphs_.size() < kMaxHeld)
        heldEphs_.push_back(e);
}

void RtcmWeekFinder::TakeHeld()
{
    for (const GnssEph& e : heldEphs_)
        TakeEphemeris(e);
    heldEphs_.clear();
    if (held1013_)
        Take1013(held1013_->first, held1013_->second);
    held1013_.reset();
}

void RtcmWeekFinder::Finish()
{
    if (withOthers_)
        withOthers_->Finish();
    takingLate_ = true;
    if (!ended_)
        TakeHeld();
    takingLate_ = false;
    finished_ = true;
}

std::optional<RtcmWeekFinder::Vote> RtcmWeekFinder::AgreedDate(const std::vector<Vote>& votes,
                                                               double near) const
{
    const auto agree = [near](const Vote& a, const Vote& b) {
        return std::fabs((a.week - b.week) * kWeek + a.seconds - b.seconds) <= near;
    };
    // How many satellites' records of the same side of the first observation agree with vote i (its own
    // satellite's among them): a satellite is one vote however often it sends its record.
    const auto support = [&](size_t i) {
        std::vector<int32_t> sats;
        for (const Vote& w : votes)
            if (w.early == votes[i].early && agree(votes[i], w) &&
                std::find(sats.begin(), sats.end(), w.sat) == sats.end())
                sats.push_back(w.sat);
        return sats.size();
    };
    // The first of the votes agreeing with vote i that tells the first observation's week.
    const auto agreedAt = [&](size_t i) {
        std::optional<Vote> dated;
        for (const Vote& w : votes)
            if (w.early == votes[i].early && agree(votes[i], w) &&
                (!dated || (dated->firstWeek == 0 && w.firstWeek != 0)))
                dated = w;
        return dated;
    };
    // Of the records sent with the observations, the date most satellites agree on among those that fit
    // the observations' times (a date another day of the week, or another time of it, is none); of those
    // sent before the first observation, the same, else the latest date two agree on (an appended
    // recording sends its own records last before it).
    // Those sent after the last observation speak only where those sent with the observations say nothing:
    // they may be a block of another recording's behind it.
    // A date whose records lie within the hours records are sent from their time of the observations they
    // came with outweighs one that lies a day from them (another date's block a whole number of weeks and a
    // day away), however many satellites that one has.
    std::optional<size_t> among, late, early, earlyLatest, unfit;
    size_t amongVotes = 0, lateVotes = 0, earlyVotes = 0, unfitVotes = 0;
    const auto weight = [&](size_t i, size_t n) {
        const bool close = std::any_of(votes.begin(), votes.end(), [&](const Vote& w) {
            return w.close && w.early == votes[i].early && agree(votes[i], w);
        });
        return n + (close ? votes.size() + 1 : 0);
    };
    for (size_t i = 0; i < votes.size(); ++i) {
        const size_t supported = support(i);
        if (supported < 2)
            continue;
        const size_t n = weight(i, supported);
        const Vote& v = votes[i];
        const bool fits = agreedAt(i)->firstWeek != 0;
        if (v.early) {
            earlyLatest = i;
            if (fits && n > earlyVotes)
                std::tie(early, earlyVotes) = std::pair{i, n};
        } else if (fits && !v.late && n > amongVotes) {
            std::tie(among, amongVotes) = std::pair{i, n};
        } else if (fits && v.late && n > lateVotes) {
            std::tie(late, lateVotes) = std::pair{i, n};
        } else if (!fits && n > unfitVotes) {
            std::tie(unfit, unfitVotes) = std::pair{i, n};
        }
    }
    if (among)
        return agreedAt(*among);
    if (early)
        return agreedAt(*early);
    if (earlyLatest)
        return agreedAt(*earlyLatest);
    // Once the recording has ended, one satellite's alone sent with the observations, where it fits them;
    // then those sent behind them.
    if (ended_ || finished_)
        for (const Vote& v : votes)
            if (v.firstWeek != 0 && !v.early && !v.late && !v.future)
                return v;
    if (late)
        return agreedAt(*late);
    if (unfit)
        return agreedAt(*unfit);
    if (!(ended_ || finished_))
        return std::nullopt;
    for (size_t i = 0; i < votes.size(); ++i)
        if (!votes[i].future)
            return agreedAt(i);
    return std::nullopt;
}

void RtcmWeekFinder::TakeEphemeris(const GnssEph& e)
{
    // GLONASS (calendar day in a four-year interval), Galileo and BDS records carry more of the date
    // than a 10-bit GPS week: the first one tells which 1024-week period that week lies in. A BDS week
    // field is whole; the others only where no BDS record comes. A GLONASS record speaks only where its
    // message gave the four-year interval: without it the decoder dated it by the reception time or the
    // week it was given, a guess that can be years off.
    if (e.sat < 1 || e.sat > 32) {
        if (fullWeek_ == 0 && e.sat >= 257 && e.sat <= 320)
            fullWeek_ = e.toc.week;
        else if (galWeek_ == 0 && e.sat >= 1025 && e.sat <= 1280)
            galWeek_ = e.toc.week;
        // A GLONASS record's own day in its four-year interval is a whole date: where nothing else dates the
        // observations the date the satellites' records agree on does, as a GPS record's week would. One
        // satellite's interval (a stale or broken one) is one vote however often it comes. A date two
        // satellites agree on is the recording's whatever the clock says (one never set may lie years
        // before it); one satellite's alone after today is none.
        // BDS and Galileo week fields are whole weeks too (on some receivers a week off GPS time): where no
        // GPS field or 1013 dates the observations, the week their satellites agree on does.
        const bool bds = e.sat >= 257 && e.sat <= 320, galileo = e.sat >= 1025 && e.sat <= 1280;
        // (A GLONASS record that gave its day but no interval has no date of its own to vote with.)
        const bool glonass = e.sat >= 38 && e.sat <= 64 && e.reserved[kEphOwnInterval] != 0 &&
                             e.reserved[kEphOwnInterval] != kEphOwnDaySetAside;
        std::vector<Vote>* votes = glonass   ? &glonassVotes_
                                   : bds     ? &bdsVotes_
                                   : galileo ? &galileoVotes_
                                             : nullptr;
        // A BDS or Galileo record votes with its own field (the week of its toe on GPS time), not the week
        // the decoder dated it in, which the first field it read may have given.
        // A GLONASS record the decoder dated otherwise votes with its own date.
        const double ownDays =
            glonass && e.reserved[kEphOwnInterval] == kEphOwnIntervalSetAside ? GloOwnDays(e) : 0;
        const double own = e.toc.week * kWeek + e.toc.secondsOfWeek + ownDays * kDay;
        const int32_t week =
            glonass ? static_cast<int32_t>(std::floor(own / kWeek))
                    : static_cast<int32_t>(e.weekD) + static_cast<int8_t>(e.reserved[kEphWeekField]);
        const double seconds = glonass ? own - week * kWeek : e.toe + (bds ? kBdsToGps : 0);
        if (votes && votes->size() < kMaxVotes) {
            Vote v{e.sat, week, seconds, 0, !latest_, takingLate_};
            v.future = week * kWeek + seconds > static_cast<double>(gnsstime::EndOfTodayGps());
            if (latest_ && Fits(v.seconds, *latest_, kDay)) {
                v.firstWeek = FirstWeekNear(v.week, v.seconds);
                v.close = Fits(v.seconds, *latest_, kSentWithin);
            }
            votes->push_back(v);
        }
        return;
    }
    if (firstRecord_ == 0)
        firstRecord_ = e.toc.week;
    // After an observation the decoder has dated toe from its time, and a later week field that shows
    // an earlier one stale moves its reception week on: the latest record speaks last. Before any
    // observation weekD is the field.
    // A record more than a week from the week records sent among the observations gave so far is of a part
    // of another time among them (ephemerides alone of another year): it dates no observation.
    // A record the decoder dated before a GPS field told it the week (marked) tells it only until one that
    // was dated so comes, whatever week the first gave.
    // A record whose toe lies more than a day from the observations' time of week is of another time (a part
    // of ephemerides alone): it dates none of them.
    const auto week = static_cast<int32_t>(e.weekD);
    if (latest_ && !Fits(e.toe, *latest_, kDay))
        return;
    if (latest_) {
        const Fit fit =
            Allow(e.sat, week + static_cast<int8_t>(e.reserved[kEphWeekField]), e.toe, *latest_, weekEnds_);
        if (fit == Fit::None)
            return;
        const int32_t near = FirstWeekNear(week, e.toe);
        const bool told = e.reserved[kEphWeekByField] == 0;
        const bool firstTold = told && !toldAmongObservations_;
        // Where other satellites' fields restarted the ways, the week they give is the recording's, however
        // far from the one before.
        const bool restarted = fit == Fit::Restarted;
        if ((!ephAmongObservations_ || firstTold || restarted || std::abs(near - fromEph_) <= 1) &&
            (told || !toldAmongObservations_)) {
            fromEph_ = near;
            toldAmongObservations_ = toldAmongObservations_ || told;
        }
        ephAmongObservations_ = true;
    } else if (earlyEphs_.size() < kMaxEarly) {
        earlyEphs_.push_back({e.sat, week, e.toe});
    }
}

RtcmWeekFinder::Ways RtcmWeekFinder::WaysOf(int32_t field, double toe, double received, int32_t weekEnds)
{
    // Receivers fill a GPS week field in one of three ways: the week the record was sent in; the week of
    // its toe (a week more or less than that where the toe lies across a week's end from the time sent); or
    // the week they collected it in, before its toe (records of a week's first two hours from the week
    // before) or at it, and re-sent unchanged after a week's end. Each way gives the first observation's
    // week from each field; a way whose fields give two weeks is not the receiver's.
    constexpr double kSentAhead = 7200;
    const int32_t across = toe - received > kWeek / 2 ? 1 : received - toe > kWeek / 2 ? -1 : 0;
    const int32_t collected = (across > 0 ? 1 : 0) + (toe < kSentAhead && received < kSentAhead ? 1 : 0);
    const int32_t sent = field - weekEnds;
    return {sent, sent + across, sent + collected};
}

RtcmWeekFinder::Fit RtcmWeekFinder::Allow(int32_t sat, int32_t field, double toe, double received,
                                          int32_t weekEnds)
{
    const Ways weeks = WaysOf(field, toe, received, weekEnds);
    const uint32_t bit = sat >= 1 && sat <= 32 ? 1u << (sat - 1) : 0;
    // A satellite speaks by its latest field only.
    support_ &= ~bit;
    for (auto& group : odd_)
        group.second &= ~bit;
    std::erase_if(odd_, [](const auto& group) { return group.second == 0; });
    bool open = false, fits = false;
    for (size_t w = 0; w < kWays; ++w) {
        open = open || ways_[w];
        fits = fits || (ways_[w] && *ways_[w] == weeks[w]);
    }
    // The first field starts the ways; one that fits narrows them to those it fits.
    if (!open || fits) {
        for (size_t w = 0; w < kWays; ++w)
            if (!open || (ways_[w] && *ways_[w] != weeks[w]))
                ways_[w] = open ? std::nullopt : weeks[w];
        support_ |= bit;
        return Fit::Open;
    }
    // One that fits no open way is one satellite's word against the others': it starts the ways afresh only
    // once other satellites' fields agree with it, as many as fit the open ways at least (the week they agree
    // on, the others' being stale).
    for (auto& [group, sats] : odd_) {
        Ways both;
        bool agree = false;
        for (size_t w = 0; w < kWays; ++w)
            if (group[w] && *group[w] == weeks[w]) {
                both[w] = weeks[w];
                agree = true;
            }
        if (!agree)
            continue;
        group = both;
        sats |= bit;
        const int count = std::popcount(sats);
        if (count >= 2 && count >= std::popcount(support_)) {
            ways_ = both;
            support_ = sats;
            odd_.clear();
            return Fit::Restarted;
        }
        return Fit::None;
    }
    constexpr size_t kMaxOdd = 32;
    if (odd_.size() < kMaxOdd)
        odd_.push_back({weeks, bit});
    return Fit::None;
}

std::optional<std::pair<size_t, int32_t>> RtcmWeekFinder::MostEarlyWay(double first) const
{
    std::optional<std::pair<size_t, int32_t>> best;
    size_t most = 0;
    for (const EarlyEph& e : earlyEphs_) {
        if (!Fits(e.toe, first, kDay))
            continue;
        const Ways ways = WaysOf(e.week, e.toe, first, 0);
        for (size_t w = 0; w < kWays; ++w) {
            std::vector<int32_t> sats;
            for (const EarlyEph& o : earlyEphs_)
                if (Fits(o.toe, first, kDay) && WaysOf(o.week, o.toe, first, 0)[w] == ways[w] &&
                    std::find(sats.begin(), sats.end(), o.sat) == sats.end())
                    sats.push_back(o.sat);
            if (sats.size() > most) {
                most = sats.size();
                best = {w, *ways[w]};
            }
        }
    }
    return best;
}

std::optional<int32_t> RtcmWeekFinder::Allowed() const
{
    std::optional<int32_t> week;
    for (const std::optional<int32_t>& w : ways_) {
        if (!w)
            continue;
        if (week && *week != *w)
            return std::nullopt;
        week = w;
    }
    return week;
}

bool RtcmWeekFinder::Ambiguous() const
{
    return !Allowed() && std::any_of(ways_.begin(), ways_.end(), [](const auto& w) { return w.has_value(); });
}

int32_t RtcmWeekFinder::FromEphemerides() const
{
    const std::optional<int32_t> allowed = Allowed();
    return allowed && fromEph_ != 0 ? *allowed : fromEph_;
}

// MJD and UTC seconds of day: GPS time with the leap seconds the message gives, else the table's.
void RtcmWeekFinder::SystemParameters(const RtcmSystemParams& p)
{
    constexpr int32_t kGpsEpochMjd = 44244;
    if (from1013_ != 0 || p.mjd < kGpsEpochMjd || p.secondsOfDay < 0 || p.secondsOfDay > kDay)
        return;
    const int32_t days = p.mjd - kGpsEpochMjd;
    int32_t week = days / 7;
    double seconds = (days % 7) * kDay + p.secondsOfDay;
    int32_t leap = p.leapSeconds;
    if (leap <= 0)
        GetLeapSec(core_, &week, &seconds, 1, &leap);
    seconds += leap;
    if (seconds >= kWeek) {
        seconds -= kWeek;
        ++week;
    }
    if (!latest_)
        Take1013(week, seconds);
    else if (!held1013_)
        held1013_ = {week, seconds};
}

void RtcmWeekFinder::Take1013(int32_t week, double seconds)
{
    if (firstRecord_ == 0)
        firstRecord_ = week;
    if (latest_)
        from1013_ = FirstWeekNear(week, seconds);
    else
        early1013_ = {week, seconds};
}

bool RtcmWeekFinder::Done() const
{
    // Stations send 1013 with their other station messages, every few seconds to a minute.
    constexpr double kWaitFor1013 = 60;
    return ended_ || from1013_ != 0 ||
           (fromEph_ != 0 && toldAmongObservations_ && !Ambiguous() && elapsed_ >= kWaitFor1013);
}

int32_t RtcmWeekFinder::Week() const
{
    const int32_t own = OwnWeek();
    return own == 0 && withOthers_ ? withOthers_->Week() : own;
}

int32_t RtcmWeekFinder::OwnWeek() const
{
    constexpr int32_t kRollover = 1024;
    if (from1013_ != 0)
        return from1013_;
    // Where no GPS field dates the observations, the date GLONASS records agree on does, else the week BDS
    // fields agree on, else Galileo ones. GLONASS records of one date lie within a week and a day of one
    // another, other four-year intervals years away; BDS and Galileo records sent together within hours,
    // a broken week field a week or more away.
    // Votes are only added (their first observation's week given once, at that observation): the dates are
    // read again only when that changed (the week is asked after every piece read).
    const auto key = std::make_tuple(glonassVotes_.size(), bdsVotes_.size(), galileoVotes_.size(),
                                     ended_ || finished_, latest_.has_value());
    if (agreedFor_ != key) {
        agreed_ = {AgreedDate(glonassVotes_, kWeek + kDay), AgreedDate(bdsVotes_, kDay),
                   AgreedDate(galileoVotes_, kDay)};
        agreedFor_ = key;
    }
    const std::optional<Vote>& glonass = agreed_[0];
    if (fromEph_ == 0 && latest_)
        for (const std::optional<Vote>& agreed : agreed_)
            if (agreed && agreed->firstWeek != 0)
                return agreed->firstWeek;
    const int32_t week = fromEph_ != 0  ? FromEphemerides()
                         : latest_      ? 0
                         : firstRecord_ ? firstRecord_
                         : glonass      ? glonass->week
                                        : 0;
    // The 1024-week period: of the date the BDS, else Galileo, else GLONASS records agree on (one satellite's
    // field may be a whole period off), else of the first such record.
    const int32_t full = agreed_[1]      ? agreed_[1]->week
                         : agreed_[2]    ? agreed_[2]->week
                         : glonass       ? glonass->week
                         : fullWeek_ > 0 ? fullWeek_
                                         : galWeek_;
    if (week <= 0 || full <= 0)
        return week;
    const auto periods = static_cast<int32_t>(std::lround((full - week) / static_cast<double>(kRollover)));
    return week + periods * kRollover;
}

} // namespace readraw
