#include "RawData.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "CoreObject.h"
#include "Detect.h"
#include "Failures.h"
#include "FileDecoder.h"
#include "FileIo.h"
#include "Gen2Host.h"
#include "GreisTrace.h"
#include "Rtcm2Assembly.h"
#include "RtcmAssembly.h"
#include "Segments.h"
#include "Sidecar.h"
#include "core/DeHub.h"
#include "framework/GnssTime.h"

namespace readraw {

namespace {
// The week of the dated epochs nearest in the file to the part's first stretch of epochs (bytes from..to; of
// those beside it, before and after, the ones before, a logger writing in time order) that puts the part's
// first second of week nearest to their time; 0 when there is none.
int32_t NearestWeek(const std::vector<DatedRun>& runs, const DatedRun& part)
{
    // Epochs this near are beside the part: a receiver's other frames (navigation pages, status) may lie
    // between its last epoch and the next part.
    constexpr int64_t kBeside = 64 * 1024;
    const DatedRun* nearest = nullptr;
    int64_t nearestApart = 0;
    for (const DatedRun& r : runs) {
        const int64_t bytes = r.to < part.from ? part.from - r.to : r.from > part.to ? r.from - part.to : 0;
        const int64_t apart = std::max<int64_t>(0, bytes - kBeside);
        const bool before = r.from <= part.from;
        if (!nearest || apart < nearestApart ||
            (apart == nearestApart && before &&
             (nearest->from > part.from || std::min(r.to, part.from) > std::min(nearest->to, part.from)))) {
            nearest = &r;
            nearestApart = apart;
        }
    }
    if (!nearest)
        return 0;
    const double near = nearest->from <= part.from ? nearest->lastSeconds : nearest->firstSeconds;
    const double offset = part.firstSeconds - near; // of the part's time in that week
    return offset > 302400 ? nearest->week - 1 : offset < -302400 ? nearest->week + 1 : nearest->week;
}

// Formats whose records carry the time of week only (RTCM 2; Ashtech; SuperStar II, a plug-in of the second
// generation, when no message gives the week).
constexpr uint8_t kFormatAshtech = 11;
constexpr uint8_t kFormatSuperStar = 3;
constexpr uint8_t kFormatTrimble = 10;

bool Weekless(uint8_t formatId, const std::string& gen2Plugin)
{
    return formatId == kFormatRtcm2 || formatId == kFormatAshtech ||
           (!gen2Plugin.empty() && formatId == kFormatSuperStar);
}

// The formats a week given for the file dates: RTCM 3, those without a week of their own, and RT17 (its
// records before the first ephemeris). Others carry their dates in every record.
bool TakesGivenWeek(uint8_t formatId, const std::string& gen2Plugin)
{
    return formatId == kFormatRtcm3 || Weekless(formatId, gen2Plugin) ||
           (!gen2Plugin.empty() && formatId == kFormatTrimble);
}

// The week a part of one format is decoded with, before its decoding: the one given for the file, else the
// one its own data give; 0 when its decoding dates it as it goes. today: set when it is the week of today.
int32_t PartWeek(const std::string& path, const DecodeSettings& settings, uint8_t formatId,
                 const std::string& gen2Plugin, bool& today)
{
    int32_t week = 0;
    if (formatId == kFormatRtcm3 || Weekless(formatId, gen2Plugin)) {
        // RTCM 3 observations carry no week: the one given for the file, else the one the stream gives
        // (1013, the ephemerides; a lower bound resolves the 10-bit week numbers), else the week of
        // today. SuperStar II takes its first ephemeris' week (10-bit too); RTCM 2 and Ashtech have none.
        // The week of the local time given for the file, taken as the week of today whatever day it was
        // stored, is that of the data without a week.
        if (settings.localTimeWeekOfToday && IsLocalTimeWeek(settings.rtcmWeek))
            week = 0;
        else if (settings.rtcmWeek && settings.rtcmWeek->mode == 0 && settings.rtcmWeek->week > 0)
            week = settings.rtcmWeek->week;
        else if (!settings.headerOnly && formatId == kFormatRtcm3)
            week = RecordingWeek(path, gnsstime::CurrentGpsWeek() - 1023, 0, std::nullopt, nullptr, {},
                                 settings.rtcmStation);
        else if (!settings.headerOnly && formatId == kFormatSuperStar && !gen2Plugin.empty()) {
            if (const auto t = Gen2FirstTime(gen2Plugin, path, gnsstime::CurrentGpsWeek() - 1023))
                week = t->week;
        }
        today = week <= 0;
        if (today)
            week = gnsstime::CurrentGpsWeek();
    } else if (!gen2Plugin.empty() && formatId == kFormatTrimble && settings.rtcmWeek &&
               settings.rtcmWeek->mode == 0) {
        // Trimble records before the first ephemeris carry no week: the one given for the file dates them,
        // and without one the first time the recording gives later dates them (today's week would misdate
        // them).
        week = std::max(0, settings.rtcmWeek->week);
    }
    return week;
}

// How data dated by today's week lie against the moment of conversion: the weeks they go back so that none of
// their epochs lies after it (their last one decides, not their first; 0 where none does), and how many lie
// after it. Read from the stored epochs: a stream's time may go back and forth within a stretch of one week.
struct AfterToday {
    int32_t weeks = 0;
    size_t epochs = 0;
};
AfterToday EpochsAfterToday(const RawDataSet& data)
{
    constexpr double kWeek = 604800;
    const double now = static_cast<double>(gnsstime::NowGps());
    AfterToday after;
    double last = now;
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    while (r.Next(e)) {
        const double t = e.time.week * kWeek + e.time.secondsOfWeek;
        last = std::max(last, t);
        after.epochs += t > now ? 1 : 0;
    }
    after.weeks = WeeksAfterNow(last);
    return after;
}

// The file read as one format: the one detected, or (forced) one the stream also holds.
int32_t DecodeDated(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                    const ProgressSink& progress, uint8_t formatId, bool forced)
{
    DecodeSettings own = settings;
    const int32_t week = PartWeek(path, settings, formatId, out.gen2Plugin, own.weekOfToday);
    const bool today = own.weekOfToday;
    const std::string plugin = out.gen2Plugin;
    const DataFormatInfo format = out.format;
    auto decode = [&](int32_t w) -> int32_t {
        // Frames that each carry a whole epoch let a long recording be decoded in parallel segments.
        if ((formatId == kFormatUbx || formatId == kFormatRtcm3) && !forced && !settings.headerOnly &&
            DecodeInSegments(path, own, out, progress, w))
            return !out.epochs.Empty() || !out.ephemerides.empty() ? kResultOk : kResultNoData;
        return DecodeOneFormat(path, own, out, progress, w, forced ? formatId : 0);
    };
    const int32_t r = decode(week);
    // Today's week never dates data after the moment of conversion: they are of the latest week before that
    // dates none of them after it.
    const AfterToday after = today && r == kResultOk ? EpochsAfterToday(out) : AfterToday{};
    // No week before the first: data of GPS week 1 stay there. Epochs dated by their own data far after the
    // moment (a recording appended, under a clock set back) move the undated ones no further than that.
    const int32_t back = std::min(after.weeks, week - 1);
    if (back <= 0)
        return r;
    RawDataSet thisWeek = std::move(out);
    out = RawDataSet{};
    out.path = path;
    out.format = format;
    out.gen2Plugin = plugin;
    const int32_t earlier = decode(week - back);
    // A recording appended after this one, dated on its own by the week of today, does not move with it:
    // where the weeks before leave as many epochs after the moment, those were its, and this one stays.
    if (earlier == kResultOk && EpochsAfterToday(out).epochs >= after.epochs) {
        out = std::move(thisWeek);
        return r;
    }
    return earlier;
}

int32_t DecodeAs(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                 const ProgressSink& progress, uint8_t formatId, bool forced)
{
    const bool takesGivenWeek = TakesGivenWeek(formatId, out.gen2Plugin);
    const int32_t r = DecodeDated(path, settings, out, progress, formatId, forced);
    out.takesGivenWeek = takesGivenWeek;
    return r;
}

// Formats a stream may carry beside the one found first (u-blox receivers send UBX, RTCM 3 and NMEA on
// one port), tried over the whole file when that one gives no observations.
constexpr uint8_t kAlsoCarried[] = {kFormatRtcm3, kFormatUbx};

// Formats without a week of their own, when no week is given for the file, take the week of the other
// formats' epochs nearest to them in the same file, which is nearer than today's.
// SuperStar II dates itself when the file holds one of its ephemerides, RTCM 3 when it holds a 1013 or
// an ephemeris, Trimble when it holds an ephemeris (its records carry the time of week only).
bool Weekless(const std::string& path, const CarriedFormat& f, std::optional<int32_t> station)
{
    if (f.format.formatId == kFormatRtcm3 && f.gen2Plugin.empty())
        return RecordingWeek(path, gnsstime::CurrentGpsWeek() - 1023, 0, std::nullopt, nullptr, {},
                             station) <= 0;
    const bool trimble = !f.gen2Plugin.empty() && f.format.formatId == kFormatTrimble;
    return (Weekless(f.format.formatId, f.gen2Plugin) || trimble) &&
           (f.gen2Plugin.empty() || !Gen2FirstTime(f.gen2Plugin, path, gnsstime::CurrentGpsWeek() - 1023));
}

// The file read as one of the formats it carries, forced when it is not the one found first.
int32_t DecodeCarried(const std::string& path, const DecodeSettings& settings, const CarriedFormat& f,
                      bool forced, int32_t week, RawDataSet& out, const ProgressSink& progress)
{
    out = RawDataSet{};
    out.path = path;
    out.format = f.format;
    out.gen2Plugin = f.gen2Plugin;
    if (week <= 0)
        return DecodeAs(path, settings, out, progress, f.format.formatId, forced);
    DecodeSettings dated = settings;
    RtcmWeekInfo w{};
    w.mode = 0;
    w.week = week;
    dated.rtcmWeek = w;
    dated.weekBorrowed = true;
    return DecodeAs(path, dated, out, progress, f.format.formatId, forced);
}

// Parts of one file read as different formats, in one set: the epochs of every part, in time order, those
// of one time (the same epochs sent twice, in two formats) merged into one as repeated data are, the
// values of the part that comes later in the file standing; the ephemerides of all parts, each once.
int32_t Combine(std::vector<RawDataSet>& parts, RawDataSet& out)
{
    std::stable_sort(parts.begin(), parts.end(), [](const RawDataSet& a, const RawDataSet& b) {
        return a.epochs.Size() > b.epochs.Size();
    });
    RawDataSet joined;
    joined.path = parts.front().path;
    joined.format = parts.front().format;
    joined.gen2Plugin = parts.front().gen2Plugin;
    joined.rtcmWeek = parts.front().rtcmWeek;
    joined.takesGivenWeek =
        std::any_of(parts.begin(), parts.end(), [](const RawDataSet& p) { return p.takesGivenWeek; });
    joined.epochs.SetFallbackFolder(parts.front().epochs.FallbackFolder());
    EphemerisSet ephemerides;
    StoredEpoch e;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part)
        TakeFacts(joined, *part); // the richest part's facts last, so that they hold
    auto start = [](const RawDataSet& p) { return p.dated.empty() ? int64_t{0} : p.dated.front().from; };
    std::stable_sort(parts.begin(), parts.end(),
                     [&](const RawDataSet& a, const RawDataSet& b) { return start(a) < start(b); });
    for (RawDataSet& part : parts) {
        EpochStore::Reader reader(part.epochs);
        for (size_t i = 0; i < part.epochs.Size(); ++i)
            if (!reader.Next(e) || !joined.epochs.Add(e))
                return kResultTemporaryStore;
        ephemerides.AddAll(part.ephemerides, joined.ephemerides);
        joined.mergedParts += part.mergedParts;
        part.epochs = EpochStore{};
    }
    if (!joined.epochs.Finish())
        return kResultTemporaryStore;
    out = std::move(joined);
    return kResultOk;
}

// The formats of the other parts of a file, beside the one found first and decoded into `decoded`.
std::vector<CarriedFormat> OtherParts(const std::string& path, const DecodeSettings& settings,
                                      const CarriedFormat& found, const RawDataSet& decoded,
                                      FormatScanner& scanner)
{
    std::vector<CarriedFormat> others =
        OtherFormatsCarried(path, settings.autoDetect, found, decoded.unplaced, &scanner);
    if (!decoded.epochs.Empty())
        return others;
    // The format found first carries no observations: another one in the same stream may.
    for (const uint8_t other : kAlsoCarried) {
        CarriedFormat f{found.format, {}};
        f.format.formatId = other;
        f.format.typeId = other;
        if (other != found.format.formatId &&
            std::none_of(others.begin(), others.end(), [&](const CarriedFormat& o) {
                return o.gen2Plugin.empty() && o.format.formatId == other;
            }))
            others.push_back(f);
    }
    return others;
}

// A file's parts: the one found first, the others (each read as its format on its own, dated by its own
// data), merged in time order.
int32_t DecodeFormats(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                      const ProgressSink& progress, FormatScanner& scanner)
{
    const CarriedFormat found{out.format, out.gen2Plugin};
    int32_t r = DecodeAs(path, settings, out, progress, out.format.formatId, false);
    if (settings.headerOnly || (r != kResultOk && r != kResultNoData))
        return r;
    std::vector<CarriedFormat> others = OtherParts(path, settings, found, out, scanner);
    if (others.empty() && out.leftFormat && found.gen2Plugin.empty()) {
        // A few frames of another format, too few to make a part, took the core's decoder away from the
        // format: read again with the format kept throughout, nothing it held is lost there.
        RawDataSet kept;
        const int32_t t = DecodeCarried(path, settings, found, true, 0, kept, progress);
        if (t == kResultOk || t == kResultTemporaryStore || t == kResultWriteFailed) {
            out = std::move(kept);
            return t;
        }
    }
    if (others.empty())
        return r;
    // Every format the file carries; those with observations are kept. Formats without a week of their own
    // are read after the others, whose epochs date them.
    const bool weekGiven = settings.rtcmWeek && settings.rtcmWeek->mode == 0 && settings.rtcmWeek->week > 0;
    std::vector<RawDataSet> parts;
    std::vector<CarriedFormat> weekless;
    // A part's observations or ephemerides alone: navigation data reach the files whatever part they come in.
    auto keep = [&](RawDataSet& data) {
        if (!data.epochs.Empty() || !data.ephemerides.empty())
            parts.push_back(std::move(data));
    };
    // The stretches a part's decoder skipped may hold parts of formats not met yet (one found inside
    // another's stretch, behind it): they are searched in turn, and those found decoded as the others are.
    auto searchBeside = [&](const CarriedFormat& f, const RawDataSet& read) {
        if (read.unplaced.empty())
            return;
        for (const CarriedFormat& g :
             OtherFormatsCarried(path, settings.autoDetect, f, read.unplaced, &scanner)) {
            auto same = [&](const CarriedFormat& o) {
                return o.format.formatId == g.format.formatId && o.gen2Plugin == g.gen2Plugin;
            };
            if (!same(found) && std::none_of(others.begin(), others.end(), same))
                others.push_back(g);
        }
    };
    if (!weekGiven && Weekless(path, found, settings.rtcmStation)) {
        weekless.push_back(found);
    } else if (found.gen2Plugin.empty()) {
        // Read again as its format throughout: the core, left to itself, goes over to the other formats'
        // parts and loses what it holds of the epoch under way, and the first frames after each.
        RawDataSet kept;
        const int32_t t = DecodeCarried(path, settings, found, true, 0, kept, progress);
        if (t == kResultTemporaryStore || t == kResultWriteFailed) {
            out = std::move(kept);
            return t;
        }
        keep(t == kResultOk ? kept : out);
    } else {
        keep(out);
    }
    // What dates the parts without a week of their own: the epochs of the others.
    std::vector<DatedRun> dated;
    for (const RawDataSet& part : parts)
        dated.insert(dated.end(), part.dated.begin(), part.dated.end());
    size_t next = 0; // the formats in `others` decoded (or put aside as weekless) so far
    auto decodeDated = [&]() -> int32_t {
        for (; next < others.size(); ++next) {
            const CarriedFormat f = others[next];
            if (!weekGiven && Weekless(path, f, settings.rtcmStation)) {
                weekless.push_back(f);
                continue;
            }
            RawDataSet trial;
            const int32_t t = DecodeCarried(path, settings, f, true, 0, trial, progress);
            if (t == kResultTemporaryStore || t == kResultWriteFailed) {
                out = std::move(trial);
                return t;
            }
            searchBeside(f, trial);
            if (t == kResultOk) {
                dated.insert(dated.end(), trial.dated.begin(), trial.dated.end());
                keep(trial);
            }
        }
        return kResultOk;
    };
    if (const int32_t t = decodeDated(); t != kResultOk)
        return t;
    // A part without a week takes the week of the dated data nearest to where its epochs lie: read once to
    // find them (on today's week, which it would take anyway: no read ahead for a week it does not give),
    // then again on that week.
    for (size_t w = 0; w < weekless.size(); ++w) {
        const CarriedFormat f = weekless[w];
        const bool first = f.format.formatId == found.format.formatId && f.gen2Plugin == found.gen2Plugin;
        // The one found first is read again as its format throughout, as a dated one is: the core, left to
        // itself, went over to the other parts and lost the epoch under way before each (on the week its
        // own reading takes, today's). A second-generation one found first keeps the reading made.
        const bool kept = first && !found.gen2Plugin.empty();
        RawDataSet trial;
        int32_t t = kept ? kResultOk
                         : DecodeCarried(path, settings, f, true, first ? 0 : gnsstime::CurrentGpsWeek(),
                                         trial, progress);
        const RawDataSet& read = kept ? out : trial;
        const int32_t near =
            t == kResultOk && !read.dated.empty() ? NearestWeek(dated, read.dated.front()) : 0;
        if (!first)
            searchBeside(f, trial);
        const int32_t back = !first && t == kResultOk
                                 ? std::min(EpochsAfterToday(trial).weeks, gnsstime::CurrentGpsWeek() - 1)
                                 : 0;
        if (near > 0 || back > 0) {
            t = DecodeCarried(path, settings, f, true, near > 0 ? near : gnsstime::CurrentGpsWeek() - back,
                              trial, progress);
        } else if (kept) {
            keep(out);
            continue;
        }
        if (t == kResultTemporaryStore || t == kResultWriteFailed) {
            out = std::move(trial);
            return t;
        }
        if (t == kResultOk)
            keep(trial);
        else if (first)
            keep(out);
        // Formats found beside it are decoded now; those without a week of their own join the list.
        if (const int32_t d = decodeDated(); d != kResultOk)
            return d;
    }
    if (parts.empty())
        return r;
    if (parts.size() == 1) {
        out = std::move(parts.front());
        return kResultOk;
    }
    return Combine(parts, out);
}
} // namespace

namespace {
// An observation message of a station not read.
bool OtherStation(int32_t resultCode, const DecodeResultBlock& block, std::optional<int32_t> station)
{
    const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
    return resultCode == ResultStandard && msg && OfOtherStation(*msg, station);
}

// A 1013 of a station not read: its date is of that station's recording.
bool OtherStationDate(int32_t resultCode, const DecodeResultBlock& block, std::optional<int32_t> station)
{
    const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
    return station && resultCode == ResultStandard && msg && msg->kind == 1 &&
           msg->rtcm3.messageNumber == 1013 && msg->systemParams.stationId != *station;
}

// The messages of one format (RTCM 3, GREIS) of a file from byte `from` on, read by a core of their own (the
// week given raises the 10-bit week fields): each handed to `take` with its result code, until `enough` says
// so after a piece (told the bytes read) or the file ends; `atEnd` is told the options the core holds when
// the file has ended.
void ReadAhead(const std::string& path, uint8_t format, int32_t defaultWeek, int64_t from,
               const std::function<void(void* core, int32_t resultCode, DecodeResultBlock& block)>& take,
               const std::function<bool(int64_t fed)>& enough,
               const std::function<void(const DecodeOptions& options)>& atEnd = nullptr)
{
    InputFile in;
    CoreObject core;
    // What is not read here dates the recording by the clock instead: a failure fails the conversion.
    if (!core.Valid())
        return;
    if (in.Open(path) != kResultOk || (from > 0 && !in.Seek(from)))
        return NoteUnreadable(path);
    core.options->defaultWeek = defaultWeek;
    // Read as the one format throughout: another format's part dates nothing here.
    core.status->typeId = format;
    core.options->optionBits |= OptKeepFormat;
    std::vector<uint8_t> buffer(kFeedPiece);
    DecodeResultBlock block{};
    int64_t fed = 0;
    do {
        const int64_t n = in.Read(buffer.data(), buffer.size());
        if (n < 0)
            return NoteUnreadable(path);
        if (n == 0)
            EndOfData(core.object); // the messages behind a frame the file cuts off count too
        else
            AppendData(core.object, buffer.data(), static_cast<int32_t>(n));
        fed += n;
        while (DeGnssData(core.object, nullptr, nullptr, &block) != 0)
            take(core.object, core.status->resultCode, block);
        if (n == 0) {
            if (atEnd)
                atEnd(*core.options);
            return;
        }
    } while (!enough(fed));
}
} // namespace

int32_t RecordingWeek(const std::string& path, int32_t lowerBound, int64_t from,
                      std::optional<RtcmStamp> first, int64_t* read, const std::vector<GnssEph>& early,
                      std::optional<int32_t> station, double* span)
{
    // A stream that has given its answer is read no further than this past it for a 1013.
    constexpr int64_t kLookFurther = 1 << 20;
    // The recording's observations as the finder follows them, from the first message on (its stamp within
    // this of the one given) until the finder is done: those on GPS time by their time of week, GLONASS ones
    // by their time of day (the day they give is not always sent right), each their latest time and the most
    // seconds they went on since their first.
    constexpr double kSameStamp = 0.0005;
    constexpr double kDay = 86400;
    bool begun = !first;
    struct Followed {
        std::optional<double> latest;
        double elapsed = 0;
    } onGps, onGlonass;
    if (span)
        *span = 0;
    const auto follow = [&](const RtcmMsgRecord& msg, bool done) {
        if (!begun) {
            const std::optional<RtcmStamp> s = StampOf(msg);
            begun = s && s->number == first->number && std::fabs(s->time - first->time) <= kSameStamp;
        }
        const std::optional<double> gps = GpsTimeOfWeek(msg);
        const std::optional<double> t = gps ? gps : GlonassTimeOfDay(msg);
        if (!begun || done || !t || !span)
            return;
        Followed& f = gps ? onGps : onGlonass;
        if (f.latest) {
            f.elapsed += Fold(*t - *f.latest, gps ? 604800 : kDay);
            *span = std::max(*span, f.elapsed);
        }
        f.latest = t;
    };
    std::optional<RtcmWeekFinder> finder;
    std::optional<RtcmSystemParams> own1013; // the station read's, before its first observation
    int64_t answeredAt = -1;
    bool stopped = false, observed = false;
    ReadAhead(
        path, kFormatRtcm3, lowerBound, from,
        [&](void* core, int32_t resultCode, DecodeResultBlock& block) {
            if (!finder) {
                finder.emplace(core);
                for (const GnssEph& e : early)
                    finder->Ephemeris(e);
                if (first)
                    finder->StartAt(*first);
            }
            // Another station's messages neither begin, end nor date the recording of the station read: what
            // came before that station's first observations is its recording's, but for a 1013 of the station
            // read, and its times and 1013 are passed over.
            if (OtherStation(resultCode, block, station)) {
                const auto* other = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
                finder->OtherObservation(GpsTimeOfWeek(*other));
                if (!observed && !first) {
                    // What the other station's recording answered is no answer for this one's.
                    finder.emplace(core);
                    answeredAt = -1;
                    if (own1013) {
                        const auto held = std::make_unique<RtcmMsgRecord>();
                        held->kind = 1;
                        held->rtcm3.messageNumber = 1013;
                        held->systemParams = *own1013;
                        DecodeResultBlock b{};
                        b.slot[DecodeResultBlock::SlotMsg] = held.get();
                        finder->Take(ResultStandard, b);
                    }
                }
                return;
            }
            if (OtherStationDate(resultCode, block, station))
                return;
            const bool done = finder->Done();
            finder->Take(resultCode, block);
            const auto* msg = static_cast<const RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]);
            if (resultCode == ResultStandard && msg && msg->kind == 1)
                follow(*msg, done || finder->Done());
            if (station && !observed && resultCode == ResultStandard && msg && msg->kind == 1 &&
                msg->rtcm3.messageNumber == 1013)
                own1013 = msg->systemParams;
            observed = observed || (resultCode == ResultStandard && msg && ObservationStation(*msg));
        },
        [&](int64_t fed) {
            if (read)
                *read = fed;
            if (answeredAt < 0 && finder && finder->Week() > 0)
                answeredAt = fed;
            stopped = finder && (finder->Done() || (answeredAt >= 0 && fed - answeredAt >= kLookFurther));
            return stopped;
        });
    if (!finder)
        return 0;
    // The records after the last observation are the recording's where the stream ends behind them.
    if (!stopped)
        finder->Finish();
    return finder->Week();
}

std::optional<std::pair<int32_t, double>> FirstRtcmObservation(const std::string& path, int32_t week,
                                                               int64_t from, std::optional<int32_t> station)
{
    std::unique_ptr<RtcmAssembly> assembly;
    std::optional<std::pair<int32_t, double>> first;
    ReadAhead(
        path, kFormatRtcm3, week - 1, from,
        [&](void* core, int32_t resultCode, DecodeResultBlock& block) {
            if (!assembly)
                assembly = std::make_unique<RtcmAssembly>(core, week, [](const GnssEpoch40&) {});
            std::pair<int32_t, double> t;
            if (!first && resultCode == ResultStandard && !OtherStation(resultCode, block, station)) {
                assembly->Message(block);
                if (assembly->Latest(t.first, t.second))
                    first = t;
            }
        },
        [&](int64_t) { return first.has_value(); });
    return first;
}

std::optional<GnssTime> FirstGreisDate(const std::string& path, int64_t from, double timeOfDay)
{
    // Epochs further apart than this, or going back, are of another recording; so are epochs after more
    // bytes than this without one (another format's part).
    constexpr double kGap = 600, kDay = 86400;
    constexpr int64_t kBytesApart = 1 << 20;
    std::optional<GnssTime> first;
    bool ended = false, reached = false;
    int64_t read = 0, epochRead = 0;
    // The receiver date held when the recording's latest epoch came: one sent after it, with nothing behind
    // it in the file, is that recording's.
    std::pair<int32_t, int32_t> dateAtEpoch;
    ReadAhead(
        path, kFormatGreis, 0, from,
        [&](void*, int32_t resultCode, DecodeResultBlock& block) {
            const auto* e = static_cast<const GnssEpoch40*>(block.slot[DecodeResultBlock::SlotEpoch40]);
            // An epoch whose values the read has no list for (it started behind the list) still tells the
            // recording's time.
            if (first || ended || resultCode != ResultEpoch || !e)
                return;
            const double now = std::fmod(e->time.secondsOfWeek, kDay);
            const double step = std::fmod(now - timeOfDay + kDay, kDay);
            // The read starts before the epoch to date: epochs of a log before it there end nothing.
            if (step > kGap && step < kDay - 0.5) {
                ended = reached;
                return;
            }
            reached = true;
            if (step <= kGap)
                timeOfDay = now;
            epochRead = read;
            if (e->time.week > 0 && !e->sats.empty())
                first = e->time;
            if (const auto* o = static_cast<const DecodeOptions*>(block.slot[DecodeResultBlock::SlotOptions]))
                dateAtEpoch = {o->field1, o->field3[1]};
        },
        [&](int64_t fed) {
            read = fed;
            return first.has_value() || ended || read - epochRead > kBytesApart;
        },
        [&](const DecodeOptions& o) {
            if (!first && reached && !ended && o.field1 > 0 &&
                std::pair<int32_t, int32_t>{o.field1, o.field3[1]} != dateAtEpoch) {
                GnssTime date{};
                date.week = o.field1;
                date.secondsOfWeek = o.field3[1] * kDay + timeOfDay;
                first = date;
            }
        });
    return first;
}

int32_t DecodeFile(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                   const ProgressSink& progress, std::string* message)
{
    out = RawDataSet{};
    out.path = path;
    // The file is read through several opens of its name (on several threads): each must find the very file
    // of the first, unchanged, and so must a last look once all is read.
    const RawFilePin pin(path);
    out.rawFile = pin.Identity();
    FormatScanner scanner;
    int32_t r = DetectFile(path, settings.autoDetect, out.format, &out.gen2Plugin, &scanner);
    if (r == kResultOk && out.format.formatId == kFormatRinexObs)
        r = kResultUnknownFormat; // RINEX is listed as output, never read as a raw file
    if (r == kResultOk) {
        scanner.ReleaseCore();
        // RTCM 3 observations of several stations: one station is read, the others left out.
        DecodeSettings one = settings;
        std::vector<StationEpochs> stations = RtcmStationEpochs(path);
        if (stations.size() > 1)
            one.rtcmStation = KeptStation(stations);
        else
            stations.clear();
        const DataFormatInfo format = out.format;
        const std::string plugin = out.gen2Plugin;
        r = DecodeFormats(path, one, out, progress, scanner);
        // Ephemerides are the satellites' whatever station sent them: read with every station's observations
        // they are dated by the recording they came in, as a file of those recordings alone dates them.
        if (r == kResultOk && one.rtcmStation && !settings.headerOnly) {
            RawDataSet all;
            all.path = path;
            all.rawFile = pin.Identity();
            all.format = format;
            all.gen2Plugin = plugin;
            const int32_t a = DecodeFormats(path, settings, all, nullptr, scanner);
            if (a == kResultOk)
                out.ephemerides = std::move(all.ephemerides);
            else if (a == kResultWriteFailed || a == kResultTemporaryStore)
                r = a;
        }
        out.stations = std::move(stations);
    }
    if (const int32_t same = out.rawFile.Known() ? pin.Check() : kResultOk; same != kResultOk) {
        if (same == kResultUnreadable)
            NoteUnreadable(path);
        return same;
    }
    // The decoders' only write failures are those of the store that keeps the epochs.
    if (r == kResultWriteFailed || r == kResultTemporaryStore) {
        r = kResultTemporaryStore;
        if (message)
            *message = out.epochs.FailureText();
    }
    return r;
}

int32_t WeekOfToday(double secondsOfWeek, double span)
{
    const int32_t week = gnsstime::CurrentGpsWeek();
    return std::max(1, week - WeeksAfterNow(week * 604800.0 + secondsOfWeek + span));
}

int32_t WeeksAfterNow(double gpsSeconds)
{
    const double after = gpsSeconds - static_cast<double>(gnsstime::NowGps());
    return after > 0 ? static_cast<int32_t>(std::ceil(after / 604800)) : 0;
}

int32_t GpsWeekOfDate(int year, int month, int day)
{
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (month < 1 || month > 12)
        return 0;
    int days = 365 * year + (year - 1980) / 4 - 722704;
    if (year % 4 == 0 && month <= 2)
        days -= 1;
    days += before[month - 1] + day - 1;
    return days / 7;
}

} // namespace readraw
