#include "FileDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "CoreObject.h"
#include "Failures.h"
#include "FileIo.h"
#include "Gen2Host.h"
#include "GreisTrace.h"
#include "NmeaRecords.h"
#include "Rtcm2Assembly.h"
#include "RtcmAssembly.h"
#include "Sidecar.h"
#include "UbxPages.h"
#include "core/DeHub.h"
#include "framework/GnssTime.h"
#include "platform/DynamicLibrary.h"

namespace readraw {

namespace {
constexpr uint8_t kFormatCrescent = 2;  // the core's type id of Crescent
constexpr uint8_t kFormatSuperStar = 3; // ... and of SuperStar II
constexpr size_t kReadBlock = 256 * 1024;
constexpr int64_t kLongestRtcmFrame = 1029;
// A segment's decoder goes on this far past its end, into the next one's epochs.
constexpr int64_t kSegmentTail = 256 * 1024;
constexpr double kSegmentEphemerisAge = 86400; // s between an ephemeris and the epochs it comes with
constexpr size_t kHeaderOnlyBytes = 512 * 1024;
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kElevationAge = 300; // s: NAV-SAT style elevations older than this are not used
// Extra values of an epoch that hold the GLONASS code-phase biases of C1C, C1P, C2C and C2P.
constexpr int32_t kGloBiasFirst = 20001, kGloBiasLast = 20004;
// Result codes of a scrambled frame without a password and with a wrong one.
constexpr int32_t kResultNoPassword = 101;
constexpr int32_t kResultBadPassword = 102;
constexpr int kMethodArp = 5; // antenna height method: mark to ARP
// Bytes in a row that the core skips before its format is first read, noted as a place another format may
// fill: more than a receiver sends before its first frame.
constexpr int32_t kUnplacedRun = 4096;

// An epoch of `week` that began when `at` bytes had been fed, added to the stretches of dated epochs: a new
// stretch where the week changes or the bytes jump, as they do over another format's part between.
void NoteDated(std::vector<DatedRun>& runs, int64_t at, const GnssTime& time)
{
    constexpr int64_t kStretchGap = 64 * 1024;
    if (!runs.empty() && runs.back().week == time.week && at >= runs.back().to &&
        at - runs.back().to <= kStretchGap) {
        runs.back().to = at;
        runs.back().lastSeconds = time.secondsOfWeek;
    } else {
        runs.push_back({at, at, time.week, time.secondsOfWeek, time.secondsOfWeek});
    }
}

double WeekSeconds(const GnssTime& t)
{
    return t.week * 604800.0 + t.secondsOfWeek;
}

// a - b in seconds, without forming week-long totals that would cost the sub-microsecond digits.
double Difference(const GnssTime& a, const GnssTime& b)
{
    return (a.week - b.week) * 604800.0 + (a.secondsOfWeek - b.secondsOfWeek);
}

// The week that puts a time of week within half a week of a known time.
int32_t WeekNear(double secondsOfWeek, const GnssTime& known)
{
    const double apart = secondsOfWeek - known.secondsOfWeek;
    return known.week - static_cast<int32_t>(std::floor((apart + 302400.0) / 604800.0));
}

std::string FixedText(const char* text, size_t size)
{
    return CleanText(std::string(text, strnlen(text, size)).c_str(), size);
}

std::string Trim(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return s.substr(i);
}

// For a GPS, Galileo or BDS record (satellite numbers 1-32, 1025-1280, 257-320), whose week field the RTCM 3
// decoder gives: the seconds its time of week lies behind GPS time (BDS seconds are BDS time); nothing for
// the other systems.
std::optional<double> BehindGps(const GnssEph& e)
{
    if (e.sat >= 257 && e.sat <= 320)
        return gnsstime::kBdsBehindGps;
    if ((e.sat >= 1 && e.sat <= 32) || (e.sat >= 1025 && e.sat <= 1280))
        return 0.0;
    return std::nullopt;
}

// An RTCM 3 ephemeris that came before the first observation carries its week field as its week. The
// field goes with the time it was sent, the time of that observation (GPS week and seconds): toe and toc
// take the week that puts them within half a week of it, as the decoder dates those that follow one.
// ofData: the observation's week is the recording's own date, which places a 10-bit GPS week whatever the
// clock says.
void DateNearFirstObservation(GnssEph& e, int32_t week, double gpsSeconds, void* core, bool ofData)
{
    const std::optional<double> behind = BehindGps(e);
    if (!behind)
        return;
    const double seconds = gpsSeconds - *behind;
    auto field = static_cast<int32_t>(e.weekD);
    // A GPS field has 10 bits: the decoder raised it to the week of the recording before, if any; it lies
    // in the 1024-week period of the observation's, never after today.
    constexpr int32_t kGpsRollover = 1024;
    if (e.sat <= 32) {
        // A clock set before the recording's own date (one never set) is no bound: the date is.
        const int32_t today = gnsstime::LatestTenBitWeek(ofData ? week : 0);
        while (field >= kGpsRollover && std::abs(field - kGpsRollover - week) < std::abs(field - week))
            field -= kGpsRollover;
        while (std::abs(field + kGpsRollover - week) < std::abs(field - week) &&
               field + kGpsRollover <= today + 1)
            field += kGpsRollover;
    }
    // A Galileo or BDS field may be a week or two off GPS time besides: up to three weeks from the
    // observation's for a record sent across a week's end from its toc.
    const auto dated = [&](double secondsOfWeek) {
        const int32_t near = gnsstime::WeekNearReception(field, secondsOfWeek, week, seconds);
        if (e.sat > 32 && std::abs(field - week) >= 2 && std::abs(field - week) <= 3 &&
            std::fabs((near - week) * 604800.0 + secondsOfWeek - seconds) <= 86400.0)
            return near;
        return gnsstime::WeekOfSentRecord(field, secondsOfWeek, week, seconds);
    };
    e.weekD = dated(e.toe);
    GnssTime t = e.toc;
    t.week = dated(e.tocSow);
    t.secondsOfWeek = e.tocSow;
    WSymds(core, &t);
    // The time system the record keeps in its day of year stays.
    t.dayOfYear = e.toc.dayOfYear;
    e.toc = t;
}

// A GPS, Galileo or BDS record that came after an observation and before a GPS record told the decoder the
// observations' week: a field sent across a week's end tells that week only up to one (it may be the week
// the record was sent in or that of its own toe), and a Galileo or BDS one may be off GPS time besides, so
// the record may lie weeks off the observations' time, which the stream read ahead dates. It moves by those
// weeks (three at most) where that puts its toc within a day (`within` s) of the observation at (week,
// gpsSeconds).
// `anyWeeks`: a record that no other satellite's agrees with, whose field may be any number of weeks off (a
// 13-bit BDS field 1024 weeks on), moves by as many.
void DateNearReception(GnssEph& e, int32_t week, double gpsSeconds, void* core, double within = 86400.0,
                       bool anyWeeks = false)
{
    e.reserved[kEphWeekByField] = 0;
    const std::optional<double> behind = BehindGps(e);
    if (!behind)
        return;
    constexpr double kWeek = 604800.0;
    const double seconds = gpsSeconds - *behind;
    // A Galileo or BDS field a week or two off GPS time, for a record sent across a week's end from its toc,
    // lies up to three weeks off.
    const double ahead = (static_cast<double>(e.toc.week) - week) * kWeek + e.tocSow - seconds;
    const auto shift = static_cast<int32_t>(std::round(-ahead / kWeek));
    if (shift == 0 || (std::abs(shift) > 3 && !anyWeeks) || std::fabs(ahead + shift * kWeek) > within)
        return;
    e.weekD += shift;
    GnssTime t = e.toc;
    t.week += shift;
    WSymds(core, &t);
    t.dayOfYear = e.toc.dayOfYear;
    e.toc = t;
}

// A GPS, Galileo or BDS record that the decoder dated next to the observations' time, dated by its week field
// instead: its toe and toc in the week it gives, as where no observation came before it.
void KeepWeekField(GnssEph& e, void* core)
{
    const auto field = static_cast<int32_t>(e.weekD) + static_cast<int8_t>(e.reserved[kEphWeekField]);
    e.reserved[kEphWeekField] = 0;
    e.weekD = field;
    GnssTime t = e.toc;
    t.week = field;
    WSymds(core, &t);
    t.dayOfYear = e.toc.dayOfYear;
    e.toc = t;
}

// A GLONASS record whose day the decoder took from the observations' time: its message gave no four-year
// interval.
// (Or one whose own date, given, the decoder set aside.)
bool GlonassByReception(const GnssEph& e)
{
    return e.sat >= 38 && e.sat <= 64 && e.reserved[kEphOwnInterval] != 1;
}

// A GLONASS record moved by `seconds` (whole days), its time of day kept; it keeps the leap seconds of its
// new day.
void MoveGlonass(GnssEph& e, double seconds, void* core)
{
    if (seconds == 0)
        return;
    GnssTime toc = e.toc;
    gnsstime::SetGpsSeconds(toc, WeekSeconds(e.toc) + seconds);
    WSymds(core, &toc);
    toc.dayOfYear = e.toc.dayOfYear;
    e.toc = toc;
    int32_t leap = 0;
    GetLeapSec(core, &toc.week, &toc.secondsOfWeek, TimeSysGps, &leap);
    e.toe = leap;
}

// A GLONASS record dated by the observations of another recording, moved by whole days to the day of the
// observation at (week, gpsSeconds), as the decoder dates one sent then: its tb nearest to that time.
void DateGlonassNear(GnssEph& e, int32_t week, double gpsSeconds, void* core)
{
    int32_t leap = 0;
    GetLeapSec(core, &week, &gpsSeconds, TimeSysGps, &leap);
    MoveGlonass(e, std::round((week * 604800.0 + gpsSeconds - leap - WeekSeconds(e.toc)) / 86400.0) * 86400.0,
                core);
}

// A GLONASS record dated by its day in a four-year interval, moved by whole intervals to the one nearest
// gpsSeconds, its day in the interval and time of day kept.
void MoveToNearestInterval(GnssEph& e, double gpsSeconds, void* core)
{
    constexpr double kInterval = 1461 * 86400.0;
    MoveGlonass(e, std::round((gpsSeconds - WeekSeconds(e.toc)) / kInterval) * kInterval, core);
}

// The date a GLONASS record's own four-year interval and day give, where the decoder set it aside (with
// `dayOnly`, also the date its own day gives in the interval nearest the date it was given, where its message
// gave no interval).
std::optional<double> OwnGlonassDate(const GnssEph& e, bool dayOnly = false)
{
    const uint8_t kind = e.sat >= 38 && e.sat <= 64 ? e.reserved[kEphOwnInterval] : 0;
    if (kind == 0 || (kind == kEphOwnDaySetAside && !dayOnly))
        return std::nullopt;
    const double days = kind == kEphOwnIntervalSetAside || kind == kEphOwnDaySetAside ? GloOwnDays(e) : 0;
    return WeekSeconds(e.toc) + days * 86400.0;
}

// GLONASS records among `records` whose own dates, set aside by the decoder, agree with another satellite's
// own date (within a week and a day, as one satellite's records lie), whatever the clock says: a block of
// another recording's ephemerides, which takes its own date back. So do records whose own date the decoder
// kept where it lies further than that from the observations' time `at`: the decoder knew no other date, or
// the block's own GPS records gave it. Where records of the observations' date came since the last
// observation (`ownSats`, their satellites), records agreeing among themselves are another recording's only
// where some of their satellites sent such a record too (copies of the same sky): those that sent none are
// satellites that send their fields off, however many agree. Returns whether each record is dated by its
// block, which no date of the observations moves.
std::vector<bool> KeepBlocksOwnDates(std::vector<GnssEph>& records, const std::vector<int32_t>& ownSats,
                                     std::optional<double> at, void* core)
{
    constexpr double kNear = 604800.0 + 86400.0;
    constexpr double kInterval = 1461 * 86400.0;
    const auto copied = [&](int32_t sat) {
        return ownSats.empty() || std::find(ownSats.begin(), ownSats.end(), sat) != ownSats.end();
    };
    const auto ownOfBlock = [&](const GnssEph& e) -> std::optional<double> {
        const std::optional<double> own = OwnGlonassDate(e);
        const uint8_t kind = own ? e.reserved[kEphOwnInterval] : 0;
        if (kind == kEphOwnIntervalSetAside || (kind == 1 && at && std::fabs(*own - *at) > kNear))
            return own;
        return std::nullopt;
    };
    std::vector<size_t> block;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::optional<double> own = ownOfBlock(records[i]);
        if (!own)
            continue;
        bool agreed = false, copy = copied(records[i].sat);
        for (size_t j = 0; j < records.size() && !(agreed && copy); ++j) {
            const std::optional<double> other = OwnGlonassDate(records[j]);
            if (j != i && other && records[j].sat != records[i].sat && std::fabs(*other - *own) <= kNear) {
                agreed = true;
                copy = copy || copied(records[j].sat);
            }
        }
        if (agreed && copy)
            block.push_back(i);
    }
    // The dates a block agrees on: its GLONASS records', and those of GPS, Galileo and BDS records that
    // another satellite's record lies within a day of (a GLONASS record's tb lies within hours of the others'
    // tocs).
    std::vector<std::pair<double, double>> dates; // date, and how near a record's own day joins it
    for (const size_t j : block)
        dates.emplace_back(*OwnGlonassDate(records[j]), kNear);
    for (const GnssEph& e : records)
        if (BehindGps(e) && std::any_of(records.begin(), records.end(), [&](const GnssEph& o) {
                return BehindGps(o) && o.sat != e.sat && std::fabs(Difference(o.toc, e.toc)) <= 86400.0;
            }))
            dates.emplace_back(WeekSeconds(e.toc), 86400.0);
    // A GLONASS record whose interval is missing or odd (stale, broken) keeps its own day: in the interval
    // the block agrees on, where that puts it among the block's dates.
    std::vector<std::pair<size_t, double>> joining;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::optional<double> own = OwnGlonassDate(records[i], true);
        if (!own || records[i].reserved[kEphOwnInterval] == 1 ||
            std::find(block.begin(), block.end(), i) != block.end())
            continue;
        for (const auto& [agreed, near] : dates) {
            const double moved = *own + std::round((agreed - *own) / kInterval) * kInterval;
            if (std::fabs(moved - agreed) <= near) {
                joining.emplace_back(i, moved);
                break;
            }
        }
    }
    std::vector<bool> dated(records.size(), false);
    for (const size_t i : block) {
        GnssEph& e = records[i];
        if (e.reserved[kEphOwnInterval] == kEphOwnIntervalSetAside)
            MoveGlonass(e, GloOwnDays(e) * 86400.0, core);
        e.reserved[kEphOwnInterval] = 1;
        dated[i] = true;
    }
    for (const auto& [i, date] : joining) {
        GnssEph& e = records[i];
        MoveGlonass(e, std::round((date - WeekSeconds(e.toc)) / 86400.0) * 86400.0, core);
        e.reserved[kEphOwnInterval] = 1;
        dated[i] = true;
    }
    return dated;
}

// GPS records among `records` whose 10-bit weeks the decoder placed in another 1024-week period than the one
// the whole dates sent with them give (Galileo and BDS weeks, GLONASS dates of their own interval, that
// another satellite's record agrees with within a day): moved there by whole periods where that puts them
// within a day of such a date, as their block alone places them.
void PlaceGpsPeriods(std::vector<GnssEph>& records, void* core)
{
    constexpr double kDay = 86400.0;
    constexpr double kPeriod = 1024 * 604800.0;
    const auto whole = [](const GnssEph& e) {
        return (e.sat >= 38 && e.sat <= 64 && e.reserved[kEphOwnInterval] == 1) ||
               (BehindGps(e) && e.sat > 32);
    };
    std::vector<double> dates;
    for (const GnssEph& e : records)
        if (whole(e) && std::any_of(records.begin(), records.end(), [&](const GnssEph& o) {
                return whole(o) && o.sat != e.sat && std::fabs(Difference(o.toc, e.toc)) <= kDay;
            }))
            dates.push_back(WeekSeconds(e.toc));
    for (GnssEph& e : records) {
        if (e.sat < 1 || e.sat > 32)
            continue;
        for (const double date : dates) {
            const double apart = WeekSeconds(e.toc) - date;
            const double periods = std::round(apart / kPeriod);
            if (periods == 0 || std::fabs(apart - periods * kPeriod) > kDay)
                continue;
            const auto weeks = static_cast<int32_t>(periods) * 1024;
            e.weekD -= weeks;
            GnssTime t = e.toc;
            t.week -= weeks;
            WSymds(core, &t);
            t.dayOfYear = e.toc.dayOfYear;
            e.toc = t;
            break;
        }
    }
}

// A GREIS GLONASS record whose day number the decoder placed in the four-year interval of 1996, moved by
// whole intervals to the one nearest the observation at gpsSeconds; false where it then lies more than a day
// from that observation's day, as no record lies from the date it is sent on.
bool DateGlonassInterval(GnssEph& e, double gpsSeconds, void* core)
{
    constexpr double kDay = 86400;
    GnssEph moved = e;
    MoveToNearestInterval(moved, gpsSeconds, core);
    if (std::fabs(std::floor(WeekSeconds(moved.toc) / kDay) - std::floor(gpsSeconds / kDay)) > 1)
        return false;
    e = moved;
    e.reserved[kEphDateByHost] = 0;
    return true;
}

// Everything of an epoch but its time, as the store keeps it.
void TakeValues(const GnssEpoch40& e, StoredEpoch& p)
{
    p.clockOffset = e.clockOffset;
    p.clockValue2 = e.clockValue2;
    std::copy(std::begin(e.flags), std::end(e.flags), std::begin(p.flags));
    p.extra.assign(e.extra.begin(), e.extra.end());
    for (const auto& [sat, entry] : e.sats) {
        StoredSat s;
        s.sat = entry.sat;
        s.freqNo = entry.freqNo;
        s.flags = entry.flags;
        auto g = e.geometry.find(sat);
        s.elevation = g == e.geometry.end() ? 0.0 : g->second.elevation;
        s.firstValue = static_cast<uint32_t>(p.values.size());
        s.valueCount = static_cast<uint32_t>(entry.values.size());
        p.values.insert(p.values.end(), entry.values.begin(), entry.values.end());
        p.sats.push_back(s);
    }
}

class FileDecoder {
public:
    FileDecoder(const DecodeSettings& s, RawDataSet& out, const ProgressSink& p)
        : settings_(s), out_(out), progress_(p), recordingOfToday_(s.weekOfToday)
    {
        out_.epochs.SetFallbackFolder(s.storeFolder);
    }

    // forcedType: a format the core is told to read (the stream holds several), 0 to let it detect.
    int32_t Run(const std::string& path, int32_t week, int32_t forcedType = 0);
    // Decodes only a segment of the file with the format known; bytes done are added to the counter.
    void SetSegment(const Segment& s, std::atomic<int64_t>* done, std::atomic<bool>* anotherRecording)
    {
        segment_ = s;
        segmentDone_ = done;
        anotherRecording_ = anotherRecording;
    }
    // Times and digests of the epochs stored that were completed past the segment's end, and the digest of
    // the first epoch stored.
    const std::vector<double>& TailTimes() const { return tailTimes_; }
    const std::vector<uint64_t>& TailDigests() const { return tailDigests_; }
    uint64_t FirstDigest() const { return firstDigest_; }

private:
    void Handle(const DecodeStatus& s, DecodeResultBlock& block);
    void HandleGen2();
    // Where the frame the second-generation plug-in has just decoded begins in the file.
    int64_t Gen2FrameStart() const
    {
        return fed_ - static_cast<int64_t>(gen2_->Behind() + gen2_->FrameLength());
    }
    void StoreEpoch(const GnssEpoch40& e);
    void DateUndated(const GnssEpoch40& e);
    bool Prepare(int32_t week, int32_t forcedType);
    int32_t Feed(InputFile& in);
    int32_t Finish(bool whole);
    void DecodeWaiting();
    void NoteUnplaced(int64_t fed, bool ended);
    void NoteLeadIn();
    void NoteSkip();
    // Bytes from..to of the file fit none of the format's frames.
    void AddUnplaced(int64_t from, int64_t to);
    // The runs of bytes the GREIS stream's trace found to be no message.
    void NoteForeign()
    {
        for (const auto& [from, to] : foreign_)
            AddUnplaced(from, to);
        foreign_.clear();
    }
    void MergeEpoch(const GnssEpoch40& e);
    void KeepGloBiases(const GnssEpoch40& e);
    bool FlushEpoch();
    // byBlock: a GLONASS record dated by the block of records it came in, which keeps that date.
    void StoreEph(const GnssEph& e, bool byBlock = false);
    // RTCM 3 ephemerides before the first observation wait for its time, and after it until the next
    // observation those that may be of a recording appended next: far from the observations' time, or
    // GLONASS ones dated by it; false when e is not held.
    bool HoldRtcmEph(const GnssEph& e);
    // A SuperStar II ephemeris that came before the first epoch waits to be dated by it; false when e is
    // not held.
    bool HoldBeforeFirstEpoch(const GnssEph& e);
    // A GREIS GLONASS record the decoder held no date for waits to be dated as the observations around it
    // are, by the next epoch stored; false when e is dated already.
    bool HoldGreisGlonass(const GnssEph& e);
    // The GLONASS records waiting for an epoch, dated by the one at gpsSeconds (none: left out).
    void StoreUndatedGlonass(std::optional<double> gpsSeconds);
    int32_t NewRtcmRecording(const RtcmStamp& first, int32_t placedWeek, double placedSeconds,
                             double ownSeconds, bool ownDateOnly);
    // Where a frame the decoder has just handed out may begin: in the last piece fed, or straddling it.
    int64_t PieceStart() const
    {
        return std::max<int64_t>(0, fed_ - static_cast<int64_t>(kFeedPiece) - kLongestRtcmFrame);
    }
    void StoreHeldRtcmEphs();
    // The RTCM 3 recording being read is dated by its own data.
    bool WeekOfData() const { return (core_.options->optionBits & OptWeekOfData) != 0; }
    // GPS seconds of the RTCM 3 recording being read where its own data (or the week given for the file) date
    // it: its latest observation, or its week.
    std::optional<double> RecordingTime() const;
    // observedAfter: an observation of the recording they came in, or of a new one (newRecording), has been
    // placed after them.
    void StoreStrayRtcmEphs(bool newRecording, bool observedAfter = false);
    void StorePages();
    void FillElevations(bool sameSecond);
    void TakeNav(const GnssNav& nav);
    void RtcmStation(const RtcmMsgRecord& msg);
    void Report(int32_t value);

    const DecodeSettings& settings_;
    RawDataSet& out_;
    const ProgressSink progress_; // a copy: segment decoders are made with a temporary one
    CoreObject core_;
    DecodeResultBlock block_{};
    int32_t week_ = 0;
    // GLONASS satellites whose records of the observations' date came since the last observation.
    std::vector<int32_t> ownGlonassSats_;
    bool detected_ = false;
    // The epoch being completed: it is stored once an epoch of another time comes.
    StoredEpoch pending_;
    StoredEpoch later_; // an epoch of the pending one's time, merged into it
    bool havePending_ = false;
    bool storeFailed_ = false;
    bool haveEpoch_ = false;
    double lastEpochSeconds_ = 0;
    std::unique_ptr<UbxPageReader> pages_;
    std::vector<GnssEph> pageEphs_;
    EphemerisSet ephemerides_;
    int32_t passwordResult_ = kResultOk; // or the result of the first scrambled frame not restored
    // Elevations (degrees) by satellite from the receiver's satellite status, with their time.
    std::map<int32_t, double> elevation_;
    double elevationTime_ = -1;
    std::unique_ptr<RtcmAssembly> rtcm_;
    std::vector<GnssEph> heldRtcmEphs_;
    std::vector<GnssEph> heldBeforeEpoch_;
    bool epochSeen_ = false;
    std::vector<GnssEph> strayRtcmEphs_;
    // The first observation read ahead, when more ephemerides came before it than are held.
    bool lookedAhead_ = false;
    std::optional<std::pair<int32_t, double>> firstAhead_;
    std::unique_ptr<Gen2Plugin> gen2_; // the format's plug-in when the core has none for it
    std::unique_ptr<Rtcm2Assembly> rtcm2_;
    // A GREIS stream followed message by message: the bytes that are no message are the ones another
    // format may fill, whatever the decoder skips.
    std::unique_ptr<GreisTrace> greis_;
    GreisTrace::Runs foreign_;
    std::vector<GnssEph> undatedGlonass_;
    // The RTCM 3 recording under way is dated by the week of today, as the stream's first one was.
    bool recordingOfToday_ = false;
    bool recordingBegan_ = false; // a recording dated by its own data begins with the message being placed
    bool forced_ = false;         // the format was forced: its name comes with its first frame
    bool startsInFormat_ = false; // the core starts in the format detection found, unforced
    Segment segment_;
    std::atomic<int64_t>* segmentDone_ = nullptr;
    std::atomic<bool>* anotherRecording_ = nullptr; // raised where a segment meets another recording
    int64_t unplacedFrom_ = -1;                     // where the bytes the decoder is skipping now began
    // The decoder skipped bytes since the last piece was noted (a frame's check failed, bytes in front of
    // a frame), and the most it had skipped in a row then.
    bool skipped_ = false;
    int64_t skippedRun_ = 0;
    bool ownSeen_ = false;     // the core has read a frame of the format
    bool leadInKnown_ = false; // ... and whether bytes lay in front of its first one
    bool owning_ = true;       // epochs completed now are the segment's
    bool beyond_ = false;      // ... or past its end
    bool pendingBeyond_ = false;
    std::vector<double> tailTimes_;
    std::vector<uint64_t> tailDigests_;
    uint64_t firstDigest_ = 0;
    // Bytes fed to the decoders so far, and where the pending epoch began.
    int64_t fed_ = 0;
    int64_t pendingAt_ = 0;
    // Bytes fed when the last RTCM 3 observation message came: an epoch the assembly hands out later (at
    // the end of the input, after a short part) lies where its messages did.
    int64_t rtcmAt_ = -1;
    bool rtcmEpoch_ = false;
    int64_t undatedUntil_ = 0; // no RTCM 3 recording read ahead gave a date before this byte
    // The GPS time of week of that read's first observation, and the seconds to its last.
    double undatedFirst_ = 0;
    double undatedSpan_ = 0;
    std::string path_;
    // The time that dates the epochs a plug-in hands out before the recording gives its week (Trimble
    // records before the first ephemeris): read ahead once, when the first such epoch comes.
    std::optional<GnssTime> undatedReference_;
    bool undatedByBefore_ = false; // ... which is the last epoch dated, moving on with the undated ones
    bool readAhead_ = false;
    bool datedSince_ = false; // epochs the plug-in dated itself came since
};

void FileDecoder::Report(int32_t value)
{
    if (progress_)
        progress_(value);
}

void FileDecoder::StoreEpoch(const GnssEpoch40& e)
{
    if (e.sats.empty() || settings_.navigationOnly)
        return;
    if (e.time.week <= 0) {
        // Epochs before the receiver knows the week carry no usable time; a second-generation plug-in's
        // take it from the recording's first time source.
        if (gen2_ || greis_)
            DateUndated(e);
        return;
    }
    datedSince_ = true;
    if (greis_ && !undatedGlonass_.empty())
        StoreUndatedGlonass(e.time.week * 604800.0 + e.time.secondsOfWeek);
    if (!epochSeen_) {
        epochSeen_ = true;
        for (GnssEph& h : heldBeforeEpoch_) {
            DateNearFirstObservation(h, e.time.week, e.time.secondsOfWeek, core_.object, false);
            StoreEph(h);
        }
        heldBeforeEpoch_.clear();
    }
    if (!owning_) {
        // The lead-in of a segment: what it decodes only brings the decoders up to date.
        if (!haveEpoch_ && out_.format.formatId == kFormatUbx) {
            haveEpoch_ = true;
            if (pages_) {
                pages_->SetWeek(e.time.week, pageEphs_);
                StorePages();
            }
        }
        return;
    }
    if (havePending_ && std::fabs(Difference(pending_.time, e.time)) < 1e-6) {
        MergeEpoch(e);
        return;
    }
    FlushEpoch();
    StoredEpoch& p = pending_;
    p.Clear();
    // Not every channel completes the calendar fields of its epochs (RTCM 3 messages of some systems set
    // week and seconds only): the writers print those fields.
    p.time = e.time;
    if (p.time.secondsOfWeek < 0 || p.time.secondsOfWeek >= 604800.0) {
        const double k = std::floor(p.time.secondsOfWeek / 604800.0);
        p.time.week += static_cast<int32_t>(k);
        p.time.secondsOfWeek -= k * 604800.0;
    }
    WSymds(nullptr, &p.time);
    const double total = WeekSeconds(p.time);
    TakeValues(e, p);
    KeepGloBiases(e);
    havePending_ = true;
    // A second-generation plug-in's frame is placed to the byte: the end of the piece fed may lie in the next
    // part already, and a short part would take that part's week.
    pendingAt_ = rtcmEpoch_ && rtcmAt_ >= 0 ? rtcmAt_ : gen2_ ? Gen2FrameStart() : fed_;
    pendingBeyond_ = beyond_;
    lastEpochSeconds_ = p.Seconds();
    if (!haveEpoch_) {
        haveEpoch_ = true;
        // Navigation pages are dated with the recording's week.
        if (pages_) {
            pages_->SetWeek(p.time.week, pageEphs_);
            StorePages();
        }
    }
    if (elevationTime_ >= 0 && std::fabs(total - elevationTime_) <= kElevationAge)
        FillElevations(false);
}

// An epoch before the recording gives its week goes into the week that puts it within half a week of
// the first time the recording gives later (read ahead, so that no epoch waits in memory for it); a
// recording that gives none is dated in the week of today, as the formats without a week of their own.
// An undated epoch after dated ones begins another recording (the plug-in has seen its time go back): it
// is dated by what that recording gives from its own frame on, else by the dated epochs before it.
// A GREIS epoch before its recording's date carries its time of day only: it goes on the day that puts it
// nearest the first date its recording gives later, and without one it has no date.
void FileDecoder::DateUndated(const GnssEpoch40& e)
{
    constexpr double kDay = 86400;
    if (!readAhead_ || datedSince_) {
        const bool again = readAhead_;
        readAhead_ = true;
        if (greis_) {
            // From the start of the piece the epoch came in: a date right behind it is in that piece.
            const double timeOfDay = std::fmod(e.time.secondsOfWeek, kDay);
            undatedReference_ = FirstGreisDate(
                path_, std::max<int64_t>(segment_.from, fed_ - static_cast<int64_t>(kFeedPiece)), timeOfDay);
            // Epochs ahead of the dated ones, with no date of their own read ahead, are the same log going on
            // after an outage: they go on the days of the epochs before. A recording whose date came between
            // it and the one before (its week negated) takes that date where it gives none of its own.
            const double ahead = std::fmod(timeOfDay - std::fmod(lastEpochSeconds_, kDay) + 2 * kDay, kDay);
            const bool carried = e.time.week < 0;
            undatedByBefore_ =
                !undatedReference_ && (carried || (haveEpoch_ && ahead > 0 && ahead < kDay / 2));
            if (undatedByBefore_ && carried) {
                GnssTime date{};
                date.week = -e.time.week;
                date.secondsOfWeek = e.time.secondsOfWeek;
                undatedReference_ = date;
            } else if (undatedByBefore_) {
                GnssTime before{};
                gnsstime::SetGpsSeconds(before, lastEpochSeconds_);
                undatedReference_ = before;
            }
        } else {
            undatedReference_ = Gen2FirstTime(out_.gen2Plugin, path_, 0, again ? Gen2FrameStart() : 0);
            if (!undatedReference_ && again && haveEpoch_) {
                GnssTime before{};
                gnsstime::SetGpsSeconds(before, lastEpochSeconds_);
                undatedReference_ = before;
            } else if (!undatedReference_) {
                GnssTime today{};
                today.week = WeekOfToday(e.time.secondsOfWeek);
                today.secondsOfWeek = e.time.secondsOfWeek;
                undatedReference_ = today;
            }
        }
    }
    datedSince_ = false;
    if (!undatedReference_)
        return;
    GnssEpoch40 dated = e;
    if (greis_) {
        gnsstime::SetGpsSeconds(dated.time, gnsstime::TimeOfDayNear(std::fmod(e.time.secondsOfWeek, kDay),
                                                                    WeekSeconds(*undatedReference_)));
    } else {
        dated.time.week = WeekNear(e.time.secondsOfWeek, *undatedReference_);
    }
    if (dated.time.week > 0)
        StoreEpoch(dated);
    if (undatedByBefore_)
        undatedReference_ = dated.time;
    // Storing it marked a dated epoch: it was dated here, not by the plug-in.
    datedSince_ = false;
}

// The bytes the core skips (they fit none of the format's frames), or reads as another format, are noted
// as ranges of the file, for the search of other formats; fed is the offset of the end of the bytes fed so
// far.
void FileDecoder::NoteUnplaced(int64_t fed, bool ended)
{
    const int32_t skipping = greis_ ? 0 : core_.status->unmatchedBytes;
    const int32_t type = core_.status->typeId;
    const bool skipped = skipped_;
    const int64_t skippedRun = std::max<int64_t>(skippedRun_, skipping);
    skipped_ = false;
    skippedRun_ = 0;
    // Before the core has first read the format it is still looking for it, which is no other format; but
    // a long stretch before it is one the core could not place.
    if (!ownSeen_ && type == out_.format.formatId) {
        ownSeen_ = true;
        if (!greis_ && fed - segment_.from > kUnplacedRun + static_cast<int64_t>(kFeedPiece))
            out_.unplaced.emplace_back(segment_.from, fed);
    }
    const bool elsewhere = ownSeen_ && type != out_.format.formatId && out_.format.formatId != kFormatNmea;
    out_.leftFormat = out_.leftFormat || (elsewhere && type != 0);
    // However few the bytes skipped, they may be a short part of another format: a run of its frames
    // tells, which the search looks for.
    if (unplacedFrom_ < 0 &&
        (skipping >= kUnplacedRun || (ownSeen_ && (skipped || skipping > 0)) || elsewhere))
        unplacedFrom_ =
            std::max<int64_t>(segment_.from, fed - skippedRun - 2 * static_cast<int64_t>(kFeedPiece));
    if (unplacedFrom_ >= 0 && ((skipping == 0 && !elsewhere) || ended)) {
        AddUnplaced(unplacedFrom_, fed);
        unplacedFrom_ = -1;
    }
}

void FileDecoder::AddUnplaced(int64_t from, int64_t to)
{
    from = std::max(from, segment_.from);
    // A GREIS stream's runs come out when they are over, after what the decoder noted meanwhile.
    if (auto& last = out_.unplaced; !last.empty() && last.back().second >= from && last.back().first <= to) {
        last.back().first = std::min(last.back().first, from);
        last.back().second = std::max(last.back().second, to);
    } else
        out_.unplaced.emplace_back(from, to);
}

// The GLONASS code-phase biases an epoch carries go to the observation header.
void FileDecoder::KeepGloBiases(const GnssEpoch40& e)
{
    for (const auto& [key, value] : e.extra)
        if (key >= kGloBiasFirst && key <= kGloBiasLast)
            out_.gloBiases[key] = value;
}

// A second epoch of the same time (messages of one epoch handed out in two parts): its signals join the
// epoch's, a value of the same signal in place of the earlier one.
void FileDecoder::MergeEpoch(const GnssEpoch40& e)
{
    later_.Clear();
    TakeValues(e, later_);
    KeepGloBiases(e);
    pending_.Merge(later_);
}

bool FileDecoder::FlushEpoch()
{
    if (!havePending_)
        return true;
    havePending_ = false;
    if (pendingBeyond_) {
        tailTimes_.push_back(pending_.Seconds());
        tailDigests_.push_back(pending_.Digest());
    }
    if (segmentDone_ && out_.epochs.Empty())
        firstDigest_ = pending_.Digest();
    if (!out_.epochs.Add(pending_))
        storeFailed_ = true;
    else
        NoteDated(out_.dated, pendingAt_, pending_.time);
    return !storeFailed_;
}

// Elevations of an earlier status fill the gaps; those of the same second replace what is there.
void FileDecoder::FillElevations(bool sameSecond)
{
    for (StoredSat& s : pending_.sats) {
        auto it = elevation_.find(s.sat);
        if (it != elevation_.end() && (sameSecond || s.elevation == 0))
            s.elevation = it->second * kDeg;
    }
}

void FileDecoder::StoreEph(const GnssEph& e, bool byBlock)
{
    if (!Storable(e))
        return;
    // A GLONASS record dated by its own four-year interval where the decoder knew no other date yet (the
    // first of a part): one satellite's interval, stale or broken, dates none of the recording; its day in
    // the interval the recording's data date lies where the same record sent later lies.
    // Where the data give no date, one after today is none either: the record lies in the latest interval
    // that puts it before the end of today.
    if (e.sat >= 38 && e.sat <= 64 && e.reserved[kEphOwnInterval] == 1 && !byBlock) {
        constexpr double kInterval = 1461 * 86400.0;
        const auto endOfToday = static_cast<double>(gnsstime::EndOfTodayGps());
        std::optional<double> at = RecordingTime();
        if (!at && WeekSeconds(e.toc) > endOfToday)
            at = WeekSeconds(e.toc) - std::ceil((WeekSeconds(e.toc) - endOfToday) / kInterval) * kInterval;
        GnssEph moved = e;
        if (at)
            MoveToNearestInterval(moved, *at, core_.object);
        if (WeekSeconds(moved.toc) != WeekSeconds(e.toc)) {
            StoreEph(moved);
            return;
        }
    }
    // A segment that starts inside the recording: until its first epoch the decoders lack the week that
    // dates broadcast weeks, and a decoder that learnt its week from a week field there can date a record
    // a week away from the epochs it came with. The segment before has these ephemerides, dated.
    if (segment_.from > 0 &&
        (!haveEpoch_ || std::fabs(WeekSeconds(e.toc) - lastEpochSeconds_) > kSegmentEphemerisAge))
        return;
    // What an RTCM 3 decoder noted of a week field or a date set aside for the reading ahead is no part of
    // the record.
    const bool setAside = e.sat >= 38 && e.sat <= 64 &&
                          (e.reserved[kEphOwnInterval] == kEphOwnIntervalSetAside ||
                           e.reserved[kEphOwnInterval] == kEphOwnDaySetAside);
    if (rtcm_ && (e.reserved[kEphWeekField] != 0 || setAside)) {
        GnssEph kept = e;
        kept.reserved[kEphWeekField] = 0;
        if (setAside)
            std::fill(kept.reserved + kEphOwnInterval, kept.reserved + kEphOwnDays + 3, 0);
        ephemerides_.Add(kept, out_.ephemerides);
        return;
    }
    ephemerides_.Add(e, out_.ephemerides);
}

bool FileDecoder::HoldRtcmEph(const GnssEph& e)
{
    constexpr size_t kMaxHeld = 512; // a whole set of every system, several times over
    int32_t week = 0;
    double seconds = 0;
    // A segment that starts inside the recording keeps only ephemerides that come after its first epoch.
    if (!rtcm_ || segment_.from > 0)
        return false;
    if (rtcm_->Latest(week, seconds)) {
        // Broadcast records are sent within hours of their time, a stale one a week or so later: one weeks
        // from the observations' (a 10-bit week read in the last recording's period) is of a recording
        // appended after it, sent before its first observation, and waits to be dated by that. A GLONASS
        // record without its four-year interval took its day from the observations' time, which may be the
        // last recording's: it waits too.
        constexpr double kStray = 4 * 604800.0;
        // Nor is one a day or more from them theirs, whatever week the decoder read it in next to their time
        // (a record of another date, or one sent before an appended recording's first observation): the next
        // observation tells which, and a new recording dates it.
        const auto ofObservations = [&](const GnssEph& d) {
            return std::fabs(WeekSeconds(d.toc) - (week * 604800.0 + seconds)) <= kSegmentEphemerisAge;
        };
        if (std::fabs(WeekSeconds(e.toc) - (week * 604800.0 + seconds)) <= kStray && !GlonassByReception(e)) {
            if (e.reserved[kEphWeekByField] != 0) {
                GnssEph dated = e;
                DateNearReception(dated, week, seconds, core_.object);
                if (ofObservations(dated) || !BehindGps(e)) {
                    StoreEph(dated);
                    return true;
                }
                strayRtcmEphs_.push_back(e);
                return true;
            }
            // The decoder dated the others by a week field; one whose time of clock it put weeks from the
            // observations' but within hours of their time of week, where a record sent now lies, took one
            // satellite's broken field (or the week such a field moved the decoder to), or is the first of a
            // recording of another week appended: the next observation tells which.
            GnssEph dated = e;
            DateNearReception(dated, week, seconds, core_.object, kSentWithin);
            if (WeekSeconds(dated.toc) == WeekSeconds(e.toc) && (ofObservations(e) || !BehindGps(e))) {
                constexpr size_t kGlonassSlots = 27;
                if (e.sat >= 38 && e.sat <= 64 && ownGlonassSats_.size() < kGlonassSlots &&
                    std::find(ownGlonassSats_.begin(), ownGlonassSats_.end(), e.sat) == ownGlonassSats_.end())
                    ownGlonassSats_.push_back(e.sat);
                return false;
            }
        }
        strayRtcmEphs_.push_back(e);
        // A stream of ephemerides alone after the observations keeps no more than that waiting.
        if (strayRtcmEphs_.size() >= kMaxHeld)
            StoreStrayRtcmEphs(false);
        return true;
    }
    // More than that before the first observation: rather than hold them all, the observation is read
    // ahead, and it dates them as they come (once, however long the stream goes on without one).
    if (heldRtcmEphs_.size() >= kMaxHeld && !lookedAhead_) {
        lookedAhead_ = true;
        firstAhead_ = FirstRtcmObservation(path_, week_, PieceStart(), settings_.rtcmStation);
    }
    heldRtcmEphs_.push_back(e);
    if (lookedAhead_)
        StoreHeldRtcmEphs();
    return true;
}

// Its message carries no time of its own: the week field is that of the measurements it comes with, and
// before the first of them nothing tells whether a toe at the start of a week lies in that week or the next.
bool FileDecoder::HoldBeforeFirstEpoch(const GnssEph& e)
{
    if (epochSeen_ || !gen2_ || out_.format.formatId != kFormatSuperStar)
        return false;
    heldBeforeEpoch_.push_back(e);
    return true;
}

bool FileDecoder::HoldGreisGlonass(const GnssEph& e)
{
    constexpr size_t kMaxHeld = 512; // hours of a log's records without a dated epoch
    if (!greis_ || e.reserved[kEphDateByHost] == 0)
        return false;
    if (undatedGlonass_.size() >= kMaxHeld)
        undatedGlonass_.erase(undatedGlonass_.begin());
    undatedGlonass_.push_back(e);
    return true;
}

void FileDecoder::StoreUndatedGlonass(std::optional<double> gpsSeconds)
{
    for (GnssEph& e : undatedGlonass_)
        if (gpsSeconds && DateGlonassInterval(e, *gpsSeconds, core_.object))
            StoreEph(e);
    undatedGlonass_.clear();
}

// The stream's time went back or leapt ahead: the recording that may begin with the observation message
// just decoded (its frame lies in the last piece fed, or straddles it) is dated by what it carries itself,
// read ahead. The week given for the file dates it as it does the rest; a week the part borrowed from the
// data beside it only what has no date of its own. A recording without a date of its own goes on next to the
// one before (placed: its time there), in the latest week up to that one where none of its epochs lies
// after the moment of conversion (its last one decides); after one dated by the week of today, it takes the
// week it takes alone (own: its time of week there).
// ownDateOnly: the time went back by less than an appended recording is told by; only a week of the
// recording's own data (another than placedWeek) begins one there.
int32_t FileDecoder::NewRtcmRecording(const RtcmStamp& first, int32_t placedWeek, double placedSeconds,
                                      double ownSeconds, bool ownDateOnly)
{
    if (settings_.rtcmWeek && settings_.rtcmWeek->mode == 0 && settings_.rtcmWeek->week > 0 &&
        !settings_.weekBorrowed)
        return 0;
    // A segment's dates are those of the recording it started in, moved at its seam as the segment before
    // ends; another recording is dated by its own data, which a seam would move as well. The file is read
    // in one go instead: every segment stops.
    if (anotherRecording_) {
        anotherRecording_->store(true);
        return 0;
    }
    // span: seconds from the recording's first epoch to its last.
    const auto undated = [&](double span) {
        if (recordingOfToday_)
            return WeekOfToday(ownSeconds, span);
        // No week before the first: under a clock before it (one never set) the recording lies in week 1,
        // as it does alone.
        const int32_t back = WeeksAfterNow(placedWeek * 604800.0 + placedSeconds + span);
        return back > 0 ? std::max(1, placedWeek - back) : 0;
    };
    // A read ahead from an earlier place found no date up to where it stopped: none from here either,
    // unless the recording sent ephemerides before this message (they are held). Its last epoch is the one
    // that read met where time went on from there; where it went back, the recording's last is not known.
    // The read stopped after the piece that held the message where time left that recording: a recording
    // that may begin with that message (its frame within the last piece read, or straddling it) is read
    // ahead for itself.
    const int64_t from = PieceStart();
    constexpr int64_t kLastPieces = 2 * (static_cast<int64_t>(kFeedPiece) + kLongestRtcmFrame);
    if (from < undatedUntil_ - kLastPieces && strayRtcmEphs_.empty()) {
        if (ownDateOnly)
            return 0;
        int32_t latestWeek = 0;
        double latest = 0;
        const bool back = rtcm_ && rtcm_->Latest(latestWeek, latest) &&
                          placedWeek * 604800.0 + placedSeconds < latestWeek * 604800.0 + latest;
        return undated(back ? 0
                            : std::max(0.0, undatedSpan_ - Fold(placedSeconds - undatedFirst_, 604800.0)));
    }
    int64_t read = 0;
    double span = 0;
    const int32_t week = RecordingWeek(path_, gnsstime::CurrentGpsWeek() - 1023, from, first, &read,
                                       strayRtcmEphs_, settings_.rtcmStation, &span);
    if (week <= 0 && strayRtcmEphs_.empty()) {
        undatedUntil_ = from + read;
        undatedFirst_ = placedSeconds;
        undatedSpan_ = span;
    }
    if (ownDateOnly && (week <= 0 || week == placedWeek))
        return 0;
    if (week <= 0) {
        core_.options->optionBits &= ~OptWeekOfData;
        return undated(span);
    }
    recordingOfToday_ = false;
    recordingBegan_ = true;
    // The decoder raises the 10-bit week fields of the recording's ephemerides to at least the week before.
    core_.options->defaultWeek = week - 1;
    core_.options->optionBits |= OptWeekOfData;
    return week;
}

// Once the first observation is placed the held ephemerides are dated by it; at the end of a stream
// without one they are stored as they came.
void FileDecoder::StoreHeldRtcmEphs()
{
    int32_t week = 0;
    double seconds = 0;
    bool placed = rtcm_ && rtcm_->Latest(week, seconds);
    if (!placed && firstAhead_) {
        std::tie(week, seconds) = *firstAhead_;
        placed = true;
    }
    for (GnssEph& e : heldRtcmEphs_)
        if (placed)
            DateNearFirstObservation(e, week, seconds, core_.object, WeekOfData());
    // A block of another recording's GLONASS records sent before the first observation keeps its own date: a
    // block only where some of its satellites sent a record of the observations' date there too, if any did.
    constexpr double kNear = 604800.0 + 86400.0;
    const std::optional<double> at =
        placed ? std::optional<double>(week * 604800.0 + seconds) : RecordingTime();
    std::vector<int32_t> ownSats;
    for (const GnssEph& e : heldRtcmEphs_)
        if (const std::optional<double> own = OwnGlonassDate(e); own && at && std::fabs(*own - *at) <= kNear)
            ownSats.push_back(e.sat);
    const std::vector<bool> byBlock = KeepBlocksOwnDates(heldRtcmEphs_, ownSats, at, core_.object);
    PlaceGpsPeriods(heldRtcmEphs_, core_.object);
    for (size_t i = 0; i < heldRtcmEphs_.size(); ++i)
        StoreEph(heldRtcmEphs_[i], byBlock[i]);
    heldRtcmEphs_.clear();
}

// Ephemerides held after an observation, once the next one is placed: dated by it when it began a new
// recording, else (and at the end of the stream) as they came.
void FileDecoder::StoreStrayRtcmEphs(bool newRecording, bool observedAfter)
{
    int32_t week = 0;
    double seconds = 0;
    const bool observed = observedAfter && rtcm_ && rtcm_->Latest(week, seconds);
    // Records that another satellite's agrees with (within a day) are a block of their own date, another
    // recording's ephemerides: they keep it. One alone is one satellite's field against the observations'.
    // A date after today is no recording's.
    const auto endOfToday = static_cast<double>(gnsstime::EndOfTodayGps());
    const auto alone = [&](const GnssEph& e) {
        return WeekSeconds(e.toc) > endOfToday ||
               std::none_of(strayRtcmEphs_.begin(), strayRtcmEphs_.end(), [&](const GnssEph& o) {
                   return o.sat != e.sat && std::fabs(Difference(o.toc, e.toc)) <= 86400.0;
               });
    };
    // A block of another date weeks from the observations keeps its week fields, as alone: the decoder read
    // them next to the observations' time of week, which is not the time the block was sent at.
    int32_t latestWeek = 0;
    double latest = 0;
    const bool haveLatest = rtcm_ && rtcm_->Latest(latestWeek, latest);
    constexpr double kOtherDate = 4 * 604800.0;
    std::vector<bool> ofOtherDate(strayRtcmEphs_.size());
    for (size_t i = 0; i < strayRtcmEphs_.size(); ++i) {
        const GnssEph& e = strayRtcmEphs_[i];
        ofOtherDate[i] = !newRecording && haveLatest && BehindGps(e) && !alone(e) &&
                         std::fabs(WeekSeconds(e.toc) - (latestWeek * 604800.0 + latest)) > kOtherDate;
    }
    for (size_t i = 0; i < strayRtcmEphs_.size(); ++i) {
        GnssEph& e = strayRtcmEphs_[i];
        if (ofOtherDate[i])
            KeepWeekField(e, core_.object);
        if (!newRecording && observed && alone(e))
            DateNearReception(e, week, seconds, core_.object, kSentWithin, true);
        if (newRecording && observed) {
            // Sent before that recording's first observation: its week is its field, whatever week the
            // decoder put its toe in next to the recording before.
            if (BehindGps(e))
                KeepWeekField(e, core_.object);
            DateNearFirstObservation(e, week, seconds, core_.object, WeekOfData());
        }
        // The recording goes on: a record the decoder dated by a week field weeks from its observations took
        // one satellite's broken field (or the week it moved the decoder to): it lies where the observations'
        // date puts it.
        if (!newRecording && observed && e.reserved[kEphWeekByField] == 0)
            DateNearReception(e, week, seconds, core_.object, kSentWithin);
    }
    // GLONASS records of a block keep its date; the others, dated by their reception time (without their
    // four-year interval) in the week the fields gave, lie where the observations' date puts them.
    const std::vector<bool> byBlock = KeepBlocksOwnDates(
        strayRtcmEphs_, ownGlonassSats_,
        observed ? std::optional<double>(week * 604800.0 + seconds) : RecordingTime(), core_.object);
    PlaceGpsPeriods(strayRtcmEphs_, core_.object);
    for (size_t i = 0; i < strayRtcmEphs_.size(); ++i) {
        GnssEph& e = strayRtcmEphs_[i];
        if (observed && GlonassByReception(e))
            DateGlonassNear(e, week, seconds, core_.object);
        StoreEph(e, byBlock[i]);
    }
    strayRtcmEphs_.clear();
}

std::optional<double> FileDecoder::RecordingTime() const
{
    if (!rtcm_ || recordingOfToday_)
        return std::nullopt;
    int32_t week = 0;
    double seconds = 0;
    if (rtcm_->Latest(week, seconds))
        return week * 604800.0 + seconds;
    if (firstAhead_)
        return firstAhead_->first * 604800.0 + firstAhead_->second;
    return week_ > 0 ? std::optional<double>(week_ * 604800.0 + 302400) : std::nullopt;
}

void FileDecoder::StorePages()
{
    for (const GnssEph& e : pageEphs_)
        StoreEph(e);
    pageEphs_.clear();
}

void FileDecoder::TakeNav(const GnssNav& nav)
{
    if ((nav.flags & gnss::NavPosition) && (nav.pos.x != 0 || nav.pos.y != 0 || nav.pos.z != 0) &&
        std::isfinite(nav.pos.x) && std::isfinite(nav.pos.y) && std::isfinite(nav.pos.z)) {
        out_.havePosition = true;
        out_.position[0] = nav.pos.x;
        out_.position[1] = nav.pos.y;
        out_.position[2] = nav.pos.z;
    } else if ((nav.flags & gnss::NavBasePosition) && !out_.havePosition &&
               (nav.base.x != 0 || nav.base.y != 0 || nav.base.z != 0)) {
        out_.position[0] = nav.base.x;
        out_.position[1] = nav.base.y;
        out_.position[2] = nav.base.z;
        out_.havePosition = true;
    }
    if (nav.flags & gnss::NavReceiverVersion) {
        out_.receiverVersion =
            Trim(FixedText(nav.receiver.softwareVersion, sizeof nav.receiver.softwareVersion));
        out_.receiverHardware =
            Trim(FixedText(nav.receiver.hardwareVersion, sizeof nav.receiver.hardwareVersion));
    }
    if (nav.flags & gnss::NavReceiverAntenna) {
        out_.antennaType = Trim(FixedText(nav.antenna.antennaName, sizeof nav.antenna.antennaName));
        if (std::isfinite(nav.antenna.antennaHeight) && std::fabs(nav.antenna.antennaHeight) < 1000) {
            out_.haveAntennaHeight = true;
            out_.antennaHeight = nav.antenna.antennaHeight;
            out_.antennaMethod =
                nav.antenna.heightMethod >= 0 && nav.antenna.heightMethod <= 5 ? nav.antenna.heightMethod : 2;
        }
    }
    if (nav.flags & gnss::NavSatStatus) {
        elevation_.clear();
        for (const auto& [key, info] : nav.satInfo) {
            // Receivers that number satellites their own way give them by channel (integer C/N0):
            // only GPS numbers are the same there.
            if (info.elevation < 0 || info.elevation > 90 ||
                (info.cnoInt != 0 && (info.sat < 1 || info.sat > 32)))
                continue;
            elevation_[info.sat] = info.elevation;
        }
        elevationTime_ = nav.time.week > 0 ? WeekSeconds(nav.time) : !haveEpoch_ ? -1 : lastEpochSeconds_;
        // Receivers send the satellite status after the measurements of the same second.
        if (havePending_ && elevationTime_ >= 0 && std::fabs(lastEpochSeconds_ - elevationTime_) < 0.5)
            FillElevations(true);
    }
    if ((nav.flags & gnss::NavIonoUtc) && (nav.iono.source & 1 << gnss::IonoGps)) {
        out_.haveGpsIono = true;
        std::copy(std::begin(nav.iono.set[gnss::IonoGps]), std::end(nav.iono.set[gnss::IonoGps]),
                  std::begin(out_.gpsIono));
    }
}

// Station messages: the last of each kind describes the station (a rover's reference point moves); those
// of a station whose observations are left out describe none.
void FileDecoder::RtcmStation(const RtcmMsgRecord& msg)
{
    const int32_t n = msg.rtcm3.messageNumber;
    const int32_t id = n == 1005 || n == 1006   ? msg.arp.stationId
                       : n == 1007 || n == 1008 ? msg.antenna.stationId
                       : n == 1033              ? msg.receiverDesc.stationId
                                                : -1;
    if (id < 0 || (settings_.rtcmStation && id != *settings_.rtcmStation))
        return;
    if (n == 1005 || n == 1006) {
        const RtcmStationArp& a = msg.arp;
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z) ||
            (a.x == 0 && a.y == 0 && a.z == 0))
            return;
        out_.stationId = a.stationId;
        out_.havePosition = true;
        out_.position[0] = a.x;
        out_.position[1] = a.y;
        out_.position[2] = a.z;
        // 1006 gives the height of the reference point above the mark; 1005 none, so it says 0 then.
        if (n == 1006)
            out_.haveAntennaHeight = true;
        if (out_.haveAntennaHeight) {
            out_.antennaHeight = n == 1006 ? a.antennaHeight : 0.0;
            out_.antennaMethod = kMethodArp;
        }
    } else if (n == 1007 || n == 1008) {
        const RtcmAntennaDesc& d = msg.antenna;
        out_.stationId = d.stationId;
        out_.antennaType = Trim(FixedText(d.descriptor, sizeof d.descriptor));
        out_.antennaNumber = Trim(FixedText(d.serial, sizeof d.serial));
    } else if (n == 1033) {
        const RtcmReceiverDesc& d = msg.receiverDesc;
        out_.stationId = d.stationId;
        out_.antennaType = Trim(FixedText(d.antenna, sizeof d.antenna));
        out_.antennaNumber = Trim(FixedText(d.antennaSerial, sizeof d.antennaSerial));
        out_.receiverType = Trim(FixedText(d.receiver, sizeof d.receiver));
        out_.receiverVersion = Trim(FixedText(d.firmware, sizeof d.firmware));
        out_.receiverNumber = Trim(FixedText(d.receiverSerial, sizeof d.receiverSerial));
    }
}

void FileDecoder::Handle(const DecodeStatus& s, DecodeResultBlock& block)
{
    if (s.typeId != 0)
        detected_ = true;
    // A part of another binary format that the core went on to read: it is read as that format on its
    // own, dated by its own data, and only its NMEA sentences count here.
    if (!gen2_ && s.typeId != 0 && s.typeId != out_.format.formatId && out_.format.formatId != kFormatNmea &&
        s.resultCode != ResultNmea)
        return;
    if (forced_ && s.resultCode == ResultNothing && s.statusText[0] != 0) {
        forced_ = false;
        out_.format.formatName[0] = 0;
        out_.format.versionText[0] = 0;
        std::strncat(out_.format.formatName, Trim(FixedText(s.statusText, sizeof s.statusText)).c_str(),
                     sizeof out_.format.formatName - 1);
        std::strncat(out_.format.versionText, Trim(FixedText(s.errorBytes, sizeof s.errorBytes)).c_str(),
                     sizeof out_.format.versionText - 1);
    }
    switch (s.resultCode) {
    case ResultEpoch:
        if (auto* c = static_cast<const GnssEpoch40*>(block.slot[DecodeResultBlock::SlotEpoch40]))
            StoreEpoch(*c);
        if (auto* c2 = static_cast<const GnssEpoch40*>(block.slot[DecodeResultBlock::SlotEpoch2]))
            StoreEpoch(*c2);
        break;
    case ResultEph:
        if (auto* e = static_cast<const GnssEph*>(block.slot[DecodeResultBlock::SlotEph]);
            e && !(s.typeId == kFormatRtcm3 && HoldRtcmEph(*e)) && !HoldBeforeFirstEpoch(*e) &&
            !HoldGreisGlonass(*e))
            StoreEph(*e);
        break;
    case ResultOther:
        if (auto* nav = static_cast<const GnssNav*>(block.slot[DecodeResultBlock::SlotNav]))
            TakeNav(*nav);
        break;
    case ResultStandard:
        if (s.typeId == kFormatRtcm3) {
            const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
            // Another station's observations never reach the epochs of the one read: not even to close one.
            // The ephemerides held before them are of that station's recording: they keep the dates they came
            // with.
            if (msg && OfOtherStation(*msg, settings_.rtcmStation)) {
                int32_t week = 0;
                double seconds = 0;
                if (!heldRtcmEphs_.empty() && rtcm_ && !rtcm_->Latest(week, seconds) && !firstAhead_)
                    StoreHeldRtcmEphs();
                break;
            }
            if (msg && msg->kind == 1)
                RtcmStation(*msg);
            bool placed = false; // an observation has been placed, now or before
            if (rtcm_) {
                int32_t week = 0, after = 0;
                double before = -1, seconds = -1;
                rtcm_->Latest(week, before);
                const int32_t recordings = rtcm_->Recordings();
                rtcm_->Message(block);
                placed = rtcm_->Latest(after, seconds);
                // A recording whose own data date it began with this message, whether or not its week is the
                // one its times take next to the recording before.
                const bool began = std::exchange(recordingBegan_, false) || rtcm_->Recordings() != recordings;
                if (placed && (seconds != before || after != week)) {
                    rtcmAt_ = fed_; // an observation message was placed
                    if (!strayRtcmEphs_.empty())
                        StoreStrayRtcmEphs(began, true);
                    ownGlonassSats_.clear();
                }
            }
            // Held ephemerides wait for the first observation, whatever station messages come before it.
            if (placed && !heldRtcmEphs_.empty())
                StoreHeldRtcmEphs();
        }
        break;
    case ResultRtcm2Fed:
        if (rtcm2_)
            rtcm2_->Message(block);
        break;
    case ResultNmea:
        detected_ = true;
        if (const auto* n = static_cast<const NmeaResult*>(block.slot[DecodeResultBlock::SlotNmea]))
            TakeNmea(*n, core_.nmeaRecordSize, out_);
        break;
    case kResultNoPassword:
    case kResultBadPassword:
        // Scrambled frames without their password: said once per file, and the file is not converted.
        if (passwordResult_ == kResultOk && s.typeId == 8) {
            const bool none = s.resultCode == kResultNoPassword;
            passwordResult_ = none ? kResultNeedsPassword : kResultWrongPassword;
            Report(none ? kProgressNeedsPassword : kProgressWrongPassword);
        }
        break;
    default: break;
    }
}

// A recording whose first frame of the format comes after other bytes may begin with another format's part,
// however short: those bytes are noted for the search of other formats as the rest the decoder skips is.
void FileDecoder::NoteLeadIn()
{
    const DecodeStatus& s = *core_.status;
    if (leadInKnown_ || greis_ || segment_.from != 0 || s.typeId != out_.format.formatId)
        return;
    if (s.errorKind == ErrorInFront) {
        out_.unplaced.emplace_back(0, fed_);
        leadInKnown_ = true;
    } else if (s.resultCode != ResultNothing) {
        leadInKnown_ = true;
    }
}

// Whether the core has just skipped bytes that fit none of the format's frames.
void FileDecoder::NoteSkip()
{
    const DecodeStatus& s = *core_.status;
    // From the format's first frame on: bytes skipped behind it count though the piece they came in is
    // the one the format was first read in.
    if (greis_ || s.typeId != out_.format.formatId)
        return;
    // The NMEA sentences a receiver sends between its frames are its own.
    const bool sentence = s.errorKind == ErrorInFront &&
                          SentenceText(reinterpret_cast<const uint8_t*>(s.errorBytes),
                                       std::min<size_t>(static_cast<size_t>(std::max(s.errorByteCount, 0)),
                                                        sizeof s.errorBytes));
    if (s.errorKind == ErrorFrame || s.errorKind == ErrorNoSync ||
        (s.errorKind == ErrorInFront && !sentence) || s.unmatchedBytes > 0) {
        skipped_ = true;
        skippedRun_ = std::max<int64_t>(skippedRun_, s.unmatchedBytes);
    }
}

// A second-generation plug-in hands out its epochs as decoders do; they are copied into the host's
// container as the core copies them, one after the other.
void FileDecoder::HandleGen2()
{
    const DecodeStatus& s = gen2_->Status();
    DecodeResultBlock& block = gen2_->Block();
    detected_ = true;
    if (s.resultCode != ResultEpoch) {
        Handle(s, block);
        return;
    }
    for (const int slot : {DecodeResultBlock::SlotEpoch, DecodeResultBlock::SlotEpoch2}) {
        GnssEpoch40* container = nullptr;
        if (const auto* e = static_cast<const ObsEpoch*>(block.slot[slot]);
            e && CopyTOGnssEpoch40(core_.object, e, &container) && container)
            StoreEpoch(*container);
    }
}

int32_t FileDecoder::Run(const std::string& path, int32_t week, int32_t forcedType)
{
    InputFile in;
    if (in.Open(path) != kResultOk)
        return kResultUnreadable;
    if (in.Size() == 0)
        return kResultEmptyFile;
    if (!core_.Valid())
        return kResultUnknownFormat;
    week_ = week;
    path_ = path;
    if (!Prepare(week, forcedType))
        return kResultUnknownFormat;
    return Feed(in);
}

// The core, the stream's assemblies and the plug-ins beside it set up for the format and the week; false
// when the format's second-generation plug-in cannot be loaded.
bool FileDecoder::Prepare(int32_t week, int32_t forcedType)
{
    if (!settings_.password.empty())
        core_.SetPassword(settings_.password);
    if (settings_.clockRepair)
        core_.options->optionBits |= OptClockJumpRepair;
    if (settings_.lossOfLock)
        core_.options->optionBits |= OptLossOfLock;
    if (settings_.navigationOnly)
        core_.options->optionBits |= OptObservationTimesOnly;
    if (week > 0) {
        core_.options->defaultWeek = week;
        core_.options->field1 = week; // the Ashtech decoder's week: its records carry none
        // The RTCM 3 decoder raises 10-bit week fields to at least this week: an ephemeris still sent
        // from the week before the first observation's must stay in it.
        if (out_.format.formatId == kFormatRtcm3 || forcedType == kFormatRtcm3) {
            core_.options->defaultWeek = week - 1;
            // A week read from the recording itself, not today's nor one given for the file or borrowed.
            const bool given =
                settings_.rtcmWeek && settings_.rtcmWeek->mode == 0 && settings_.rtcmWeek->week > 0;
            if (!settings_.weekOfToday && !given)
                core_.options->optionBits |= OptWeekOfData;
        }
    } else if (out_.format.formatId == kFormatCrescent) {
        // A Crescent GPS ephemeris sent before the first epoch has only its 10-bit week: it lies in the
        // 1024 weeks up to today, as the epochs' own weeks place the later ones.
        core_.options->defaultWeek = gnsstime::CurrentGpsWeek() - 1023;
    }
    if (forcedType != 0) {
        // The other formats' frames are unmatched bytes here: the format stays all the same.
        core_.status->typeId = forcedType;
        core_.options->optionBits |= OptKeepFormat;
        forced_ = true;
    } else if (out_.gen2Plugin.empty() && out_.format.formatId != kFormatNmea &&
               out_.format.formatId != kFormatRinexObs) {
        // The format a run of its frames told is read from the first byte on. The core, left to look for
        // it, takes the first frame of any format it knows: a frame or two of another one in front (a
        // receiver's reply before its stream) would hold it while the recording's first frames pass as
        // bytes that fit none of its frames. It still leaves the format, as ever, where too many bytes fit
        // none of them.
        core_.status->typeId = out_.format.formatId;
        startsInFormat_ = true;
    }
    RtcmAssembly::EpochSink epochs;
    if (!settings_.navigationOnly)
        epochs = [this](const GnssEpoch40& e) {
            rtcmEpoch_ = true;
            StoreEpoch(e);
            rtcmEpoch_ = false;
        };
    rtcm_ = std::make_unique<RtcmAssembly>(
        core_.object, week, std::move(epochs),
        [this](const RtcmStamp& first, int32_t week, double seconds, double own, bool ownDateOnly) {
            return NewRtcmRecording(first, week, seconds, own, ownDateOnly);
        });
    if (out_.format.formatId == kFormatRtcm2)
        rtcm2_ = std::make_unique<Rtcm2Assembly>(
            core_.object, week, 0, [this](const GnssEpoch40& e) { StoreEpoch(e); },
            [this](double x, double y, double z) {
                out_.havePosition = true;
                out_.position[0] = x;
                out_.position[1] = y;
                out_.position[2] = z;
            });
    if (out_.format.formatId == kFormatNmea)
        ReadSentencesOnly(core_.object);
    if (out_.format.formatId == kFormatGreis && out_.gen2Plugin.empty())
        greis_ = std::make_unique<GreisTrace>();

    if (!out_.gen2Plugin.empty()) {
        gen2_ = std::make_unique<Gen2Plugin>(out_.gen2Plugin);
        if (!gen2_->Ready()) {
            NoteFailure(kResultSetupFailed, out_.gen2Plugin + ": the format's plug-in could not be loaded");
            return false;
        }
        gen2_->Options().optionBits = core_.options->optionBits;
        gen2_->Options().defaultWeek = week;
    }

    // u-blox recordings: the navigation pages are read from the same bytes by the current u-blox build
    // (those of a file decoded in segments in one go beside them).
    if (out_.format.formatId == kFormatUbx && !settings_.headerOnly && !segmentDone_) {
        const std::string plugin = UbxPagesPluginPath();
        pages_ = std::make_unique<UbxPageReader>(plugin);
        // One that is there but cannot be loaded fails the file: without it the files of the navigation pages
        // would be missing from the set, or left as they were. None there reads no pages.
        if (!pages_->Ready() && platform::NotALibrary(plugin)) {
            pages_.reset();
        } else if (!pages_->Ready()) {
            NoteFailure(kResultSetupFailed, plugin +
                                                ": the plug-in that reads the navigation pages could not "
                                                "be loaded");
            return false;
        }
    }
    return true;
}

// Everything the decoders can decode of the bytes fed so far, handed on.
void FileDecoder::DecodeWaiting()
{
    if (gen2_) {
        while (gen2_->Next()) {
            // Bytes skipped between two frames, however few, may be a short part of another format.
            if (gen2_->SkippedBefore() > 0) {
                const int64_t at = Gen2FrameStart();
                AddUnplaced(at - static_cast<int64_t>(gen2_->SkippedBefore()), at);
            }
            HandleGen2();
        }
        return;
    }
    while (DeGnssData(core_.object, nullptr, nullptr, &block_) != 0) {
        NoteSkip();
        NoteLeadIn();
        Handle(*core_.status, block_);
    }
    NoteSkip();
    // A format the core starts in counts once a frame of it has passed its checks.
    if (core_.status->typeId != 0 && (!startsInFormat_ || FramesInARow(core_.object) > 0))
        detected_ = true;
}

// The file's bytes (the segment's) fed to the decoders, then what is still held stored: the result.
int32_t FileDecoder::Feed(InputFile& in)
{
    const int64_t total = in.Size();
    // A small file takes a buffer its size: a fresh page costs more than a read.
    std::vector<uint8_t> buffer(static_cast<size_t>(
        std::clamp<int64_t>(total - segment_.from, static_cast<int64_t>(kFeedPiece), kReadBlock)));
    int64_t fed = segment_.from;
    if (fed != 0 && !in.Seek(fed))
        return kResultUnreadable;
    const bool whole = segmentDone_ == nullptr;
    int lastPercent = -1;
    bool enough = false;
    Report(0);
    while (!enough) {
        const int64_t n = in.Read(buffer.data(), buffer.size());
        if (n < 0)
            return kResultUnreadable;
        if (n == 0)
            break;
        for (int64_t at = 0; at < n && !enough;) {
            const int32_t piece = static_cast<int32_t>(std::min<int64_t>(kFeedPiece, n - at));
            if (!gen2_)
                AppendData(core_.object, buffer.data() + at, piece);
            at += piece;
            fed += piece;
            fed_ = fed;
            owning_ = fed > segment_.own;
            beyond_ = fed > segment_.end;
            if (gen2_)
                gen2_->Append(buffer.data() + at - piece, static_cast<size_t>(piece));
            DecodeWaiting();
            // The navigation pages behind the epochs decoded: the week those give dates them at once.
            if (pages_)
                pages_->Feed(buffer.data() + at - piece, static_cast<size_t>(piece), pageEphs_);
            if (greis_) {
                greis_->Feed(buffer.data() + at - piece, static_cast<size_t>(piece), fed - piece, foreign_);
                NoteForeign();
            }
            if (!gen2_)
                NoteUnplaced(fed, false);
            enough = (settings_.headerOnly && detected_ && fed >= static_cast<int64_t>(kHeaderOnlyBytes)) ||
                     fed - kSegmentTail >= segment_.end ||
                     (anotherRecording_ && anotherRecording_->load(std::memory_order_relaxed));
            if (!whole) {
                if (owning_ && !beyond_)
                    *segmentDone_ += piece;
                continue;
            }
            const int percent = static_cast<int>(fed * 100 / (total > 0 ? total : 1));
            if (percent != lastPercent && percent < 100) {
                lastPercent = percent;
                Report(percent);
            }
        }
        StorePages();
        if (storeFailed_)
            return kResultWriteFailed;
    }
    if (!enough || fed >= total) {
        // The input has ended: a frame it cuts off must not hide the frames after that frame's sync.
        if (gen2_)
            gen2_->EndOfData();
        else
            EndOfData(core_.object);
        DecodeWaiting();
    }
    if (greis_) {
        greis_->Finish(foreign_);
        NoteForeign();
    }
    if (!gen2_)
        NoteUnplaced(fed, true);
    return Finish(whole);
}

// What the decoders still hold, stored once the input has ended: the decoding's result.
int32_t FileDecoder::Finish(bool whole)
{
    rtcm_->Flush();
    StoreHeldRtcmEphs();
    for (const GnssEph& h : heldBeforeEpoch_)
        StoreEph(h);
    heldBeforeEpoch_.clear();
    StoreStrayRtcmEphs(false);
    // GLONASS records behind a log's last epoch are that log's.
    StoreUndatedGlonass(haveEpoch_ ? std::optional<double>(lastEpochSeconds_) : std::nullopt);
    if (rtcm2_)
        rtcm2_->Flush();
    if (pages_) {
        pages_->Finish(pageEphs_);
        StorePages();
    }
    if (!FlushEpoch() || !out_.epochs.Finish() || (pages_ && pages_->Failed()))
        return kResultWriteFailed;
    if (whole)
        Report(100);
    out_.rtcmWeek = out_.format.formatId == kFormatRtcm3 ? week_ : 0;
    out_.mergedParts = rtcm_ ? rtcm_->Repeats() : 0;
    if (passwordResult_ != kResultOk && !settings_.headerOnly)
        return passwordResult_;
    if (!detected_)
        return kResultUnknownFormat;
    if (!settings_.headerOnly && out_.epochs.Empty() && out_.ephemerides.empty())
        return kResultNoData;
    return kResultOk;
}

} // namespace

int32_t DecodeOneFormat(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                        const ProgressSink& progress, int32_t week, int32_t forcedType,
                        SegmentDecoding* segment)
{
    FileDecoder decoder(settings, out, progress);
    if (segment)
        decoder.SetSegment(segment->segment, segment->done, segment->anotherRecording);
    const int32_t r = decoder.Run(path, week, forcedType);
    if (segment) {
        segment->tailTimes = decoder.TailTimes();
        segment->tailDigests = decoder.TailDigests();
        segment->firstDigest = decoder.FirstDigest();
    }
    return r;
}

// The first time a second-generation plug-in's decoding of the file gives: the first dated epoch or the
// time of the first GPS ephemeris, whichever comes first; none when the file gives no week. A lower bound
// resolves 10-bit week fields, and a plug-in may date its epochs by it: then only ephemerides tell.
std::optional<GnssTime> Gen2FirstTime(const std::string& pluginPath, const std::string& path,
                                      int32_t lowerBound, int64_t from)
{
    InputFile in;
    Gen2Plugin plugin(pluginPath);
    // What is not read here dates the recording otherwise: a failure fails the conversion.
    if (!plugin.Ready())
        return std::nullopt;
    if (in.Open(path) != kResultOk || (from > 0 && !in.Seek(from))) {
        NoteUnreadable(path);
        return std::nullopt;
    }
    plugin.Options().defaultWeek = lowerBound;
    std::vector<uint8_t> buffer(kFeedPiece);
    // The time of week of the first epoch before the ephemeris: it takes the week that puts it nearest the
    // ephemeris' toc, which may lie across the week's end from it.
    std::optional<double> firstSeconds;
    for (;;) {
        const int64_t n = in.Read(buffer.data(), buffer.size());
        if (n < 0) {
            NoteUnreadable(path);
            return std::nullopt;
        }
        if (n == 0)
            plugin.EndOfData(); // the frames behind a frame the file cuts off count too
        else
            plugin.Append(buffer.data(), static_cast<size_t>(n));
        while (plugin.Next()) {
            const DecodeResultBlock& block = plugin.Block();
            const int32_t result = plugin.Status().resultCode;
            const auto* e = static_cast<const GnssEph*>(block.slot[DecodeResultBlock::SlotEph]);
            if (result == ResultEph && e && e->sat >= 1 && e->sat <= 32 && e->toc.week > 0) {
                if (!firstSeconds)
                    return e->toc;
                GnssTime t{};
                t.week = WeekNear(*firstSeconds, e->toc);
                t.secondsOfWeek = *firstSeconds;
                return t;
            }
            for (const int slot : {DecodeResultBlock::SlotEpoch, DecodeResultBlock::SlotEpoch2}) {
                const auto* o = static_cast<const ObsEpoch*>(block.slot[slot]);
                if (result != ResultEpoch || !o || o->sats.empty())
                    continue;
                if (lowerBound <= 0 && o->time.week > 0)
                    return o->time;
                if (!firstSeconds)
                    firstSeconds = o->time.secondsOfWeek;
            }
        }
        if (n == 0)
            return std::nullopt;
    }
}

} // namespace readraw
