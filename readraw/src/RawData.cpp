#include "RawData.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <map>

#include "CoreObject.h"
#include "Detect.h"
#include "FileIo.h"
#include "Sidecar.h"
#include "UbxPages.h"
#include "core/DeHub.h"

namespace readraw {

namespace {
constexpr size_t kChunk = 16 * 1024; // the core moves what is left in its buffer after every frame
constexpr size_t kHeaderOnlyBytes = 512 * 1024;
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kSameEpoch = 0.0005; // s
constexpr double kElevationAge = 300; // s: NAV-SAT style elevations older than this are not used
// Result codes of a scrambled frame without a password and with a wrong one.
constexpr int32_t kResultNoPassword = 101;
constexpr int32_t kResultBadPassword = 102;
constexpr int kMethodArp = 5; // antenna height method: mark to ARP
constexpr int32_t kFormatUbx = 4;

double WeekSeconds(const GnssTime& t)
{
    return t.week * 604800.0 + t.secondsOfWeek;
}

// Difference of two times of week, folded into one week.
double SowDifference(double a, double b)
{
    double d = std::fmod(a - b, 604800.0);
    if (d > 302400)
        d -= 604800;
    if (d < -302400)
        d += 604800;
    return d;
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

class FileDecoder {
public:
    FileDecoder(const DecodeSettings& s, RawDataSet& out, const ProgressSink& p)
        : settings_(s), out_(out), progress_(p)
    {
    }

    int32_t Run(const std::string& path, int32_t week);

private:
    void Handle();
    void StoreEpoch(const GnssEpoch40& e);
    void StoreEph(const GnssEph& e);
    void FillElevations(GnssEpoch40& epoch, bool sameSecond);
    void TakeNav(const GnssNav& nav);
    void RtcmMessage();
    void UbxPages(const std::string& path);
    void RtcmStation(const RtcmMsgRecord& msg);
    void RtcmFlush();
    std::optional<double> RtcmMessageTime(const RtcmObsPart& part);
    void Report(int32_t value);

    const DecodeSettings& settings_;
    RawDataSet& out_;
    const ProgressSink& progress_;
    CoreObject core_;
    DecodeResultBlock block_{};
    int32_t week_ = 0;
    bool detected_ = false;
    bool ubx_ = false; // the core read the file as UBX
    bool reportedPassword_ = false;
    // Elevations (degrees) by satellite from the receiver's satellite status, with their time.
    std::map<int32_t, double> elevation_;
    double elevationTime_ = -1;
    bool rtcmPending_ = false;
    std::optional<double> rtcmTime_;
    std::optional<double> lastRtcmTow_;
    bool rtcmAnchored_ = false; // the epoch being assembled holds a message stamped in GPS time
    std::optional<double> gloOffset_, bdsOffset_;
};

void FileDecoder::Report(int32_t value)
{
    if (progress_)
        progress_(value);
}

void FileDecoder::StoreEpoch(const GnssEpoch40& e)
{
    // Epochs before the receiver knows the week carry no usable time.
    if (e.time.week <= 0 || e.sats.empty())
        return;
    if (!out_.epochs.empty() &&
        std::fabs(WeekSeconds(out_.epochs.back().time) - WeekSeconds(e.time)) < 1e-6) {
        GnssEpoch40& last = out_.epochs.back();
        for (const auto& [sat, entry] : e.sats)
            last.sats[sat] = entry;
        for (const auto& [key, kinds] : e.signalKeys)
            last.signalKeys[key].insert(kinds.begin(), kinds.end());
        return;
    }
    out_.epochs.push_back(e);
    // Not every channel completes the calendar fields of its epochs (RTCM 3 messages of some systems set
    // week and seconds only): the writers print those fields.
    GnssTime& t = out_.epochs.back().time;
    const double total = WeekSeconds(t);
    t.week = static_cast<int32_t>(std::floor(total / 604800.0));
    t.secondsOfWeek = total - t.week * 604800.0;
    WSymds(nullptr, &t);
    if (elevationTime_ >= 0 && std::fabs(WeekSeconds(e.time) - elevationTime_) <= kElevationAge)
        FillElevations(out_.epochs.back(), false);
}

// Elevations of an earlier status fill the gaps; those of the same second replace what is there.
void FileDecoder::FillElevations(GnssEpoch40& epoch, bool sameSecond)
{
    for (const auto& [sat, deg] : elevation_) {
        if (!epoch.sats.count(sat))
            continue;
        auto g = epoch.geometry.find(sat);
        if (sameSecond || g == epoch.geometry.end() || g->second.elevation == 0)
            epoch.geometry[sat].elevation = deg * kDeg;
    }
}

void FileDecoder::StoreEph(const GnssEph& e)
{
    if (e.sat <= 0 || e.toc.year == 0)
        return;
    for (const GnssEph& have : out_.ephemerides)
        if (have.sat == e.sat && have.toc.week == e.toc.week &&
            std::fabs(have.toc.secondsOfWeek - e.toc.secondsOfWeek) < 1e-3 && have.IODE == e.IODE &&
            have.toe == e.toe)
            return;
    out_.ephemerides.push_back(e);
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
        elevationTime_ = nav.time.week > 0     ? WeekSeconds(nav.time)
                         : out_.epochs.empty() ? -1
                                               : WeekSeconds(out_.epochs.back().time);
        // Receivers send the satellite status after the measurements of the same second.
        if (!out_.epochs.empty() && elevationTime_ >= 0 &&
            std::fabs(WeekSeconds(out_.epochs.back().time) - elevationTime_) < 0.5)
            FillElevations(out_.epochs.back(), true);
    }
}

std::optional<double> FileDecoder::RtcmMessageTime(const RtcmObsPart& part)
{
    const int32_t n = part.messageNumber;
    if (n >= 1001 && n <= 1004)
        return part.towMs / 1000.0;
    if ((n >= 1071 && n <= 1077) || (n >= 1091 && n <= 1097) || (n >= 1101 && n <= 1107) ||
        (n >= 1111 && n <= 1117))
        return part.msmEpochTime;
    if (n >= 1121 && n <= 1127)
        return part.msmEpochTime + 14.0;
    if (n >= 1081 && n <= 1087) {
        int32_t leap = 0;
        double sow = rtcmTime_.value_or(part.msmEpochTime);
        int32_t week = week_;
        GetLeapSec(core_.object, &week, &sow, 1, &leap);
        return std::fmod(part.gloDayOfWeek * 86400.0 + part.msmEpochTime - 10800.0 + leap + 604800.0,
                         604800.0);
    }
    return std::nullopt; // GLONASS legacy messages carry no time of their own
}

void FileDecoder::RtcmMessage()
{
    const auto* msg = static_cast<const RtcmMsgRecord*>(block_.slot[DecodeResultBlock::SlotMsg]);
    if (!msg || msg->kind != 1)
        return;
    const int32_t n = msg->rtcm3.messageNumber;
    RtcmStation(*msg);
    const bool legacy = (n >= 1001 && n <= 1004) || (n >= 1009 && n <= 1012);
    if (!legacy && !(n >= 1071 && n <= 1127))
        return;
    std::optional<double> t = RtcmMessageTime(msg->rtcm3);
    // RTCM 3 times run within one week: a jump back by more than half a week is the week's end.
    const bool glonass = n >= 1081 && n <= 1087, bds = n >= 1121 && n <= 1127;
    if (t && !glonass && !bds) {
        if (lastRtcmTow_ && *t - *lastRtcmTow_ < -302400)
            ++week_;
        else if (lastRtcmTow_ && *t - *lastRtcmTow_ > 302400)
            --week_;
        lastRtcmTow_ = t;
    }
    // GLONASS and BDS times are GPS time only with the right leap seconds (the week may be a guess) and
    // the standard BDS offset (early streams stamp BDS in GPS time): their offset in whole seconds is
    // learnt from the first one that joins an epoch of GPS-time systems.
    if (t && (glonass || bds)) {
        std::optional<double>& offset = glonass ? gloOffset_ : bdsOffset_;
        if (!offset && rtcmPending_ && rtcmAnchored_ && rtcmTime_) {
            const double d = SowDifference(*t, *rtcmTime_);
            if (std::fabs(d - std::round(d)) < kSameEpoch && std::fabs(d) <= 20)
                offset = std::round(d);
        }
        if (offset)
            t = std::fmod(*t - *offset + 604800.0, 604800.0);
    }
    // A message of another time closes the epoch being assembled.
    if (rtcmPending_ && t && rtcmTime_ && std::fabs(SowDifference(*t, *rtcmTime_)) > kSameEpoch)
        RtcmFlush();
    CopyRtcmv3TOGnssData(core_.object, week_, &block_);
    rtcmPending_ = true;
    if (t && !rtcmTime_)
        rtcmTime_ = t;
    if (t && !glonass && !bds)
        rtcmAnchored_ = true;
}

// Station messages: the last of each kind describes the station (a rover's reference point moves).
void FileDecoder::RtcmStation(const RtcmMsgRecord& msg)
{
    const int32_t n = msg.rtcm3.messageNumber;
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

void FileDecoder::RtcmFlush()
{
    if (!rtcmPending_)
        return;
    DecodeResultBlock b = block_;
    CopyRtcmv3TOGnssData(core_.object, -2, &b);
    GnssEpoch40* container = nullptr;
    if (b.slot[0] && CopyTOGnssEpoch40(core_.object, static_cast<const ObsEpoch*>(b.slot[0]), &container) &&
        container)
        StoreEpoch(*container);
    CopyRtcmv3TOGnssData(core_.object, -1, &b);
    rtcmPending_ = false;
    rtcmAnchored_ = false;
    rtcmTime_.reset();
}

// The plug-in build the core finds takes ephemerides from RXM-EPH only; the current build beside this
// library reads them from the RXM-SFRBX pages too. Without it the file simply gives none from pages.
void FileDecoder::UbxPages(const std::string& path)
{
    // Page times run within the week: the decoder needs the recording's week to place them.
    const int32_t week = out_.epochs.empty() ? 0 : out_.epochs.front().time.week;
    for (const GnssEph& e : UbxPageEphemerides(UbxPagesPluginPath(), path, week))
        StoreEph(e);
}

void FileDecoder::Handle()
{
    const DecodeStatus& s = *core_.status;
    if (s.typeId != 0)
        detected_ = true;
    if (s.typeId == kFormatUbx)
        ubx_ = true;
    switch (s.resultCode) {
    case ResultEpoch:
        if (auto* c = static_cast<const GnssEpoch40*>(block_.slot[DecodeResultBlock::SlotEpoch40]))
            StoreEpoch(*c);
        if (auto* c2 = static_cast<const GnssEpoch40*>(block_.slot[DecodeResultBlock::SlotEpoch2]))
            StoreEpoch(*c2);
        break;
    case ResultEph:
        if (auto* e = static_cast<const GnssEph*>(block_.slot[DecodeResultBlock::SlotEph]))
            StoreEph(*e);
        break;
    case ResultOther:
        if (auto* nav = static_cast<const GnssNav*>(block_.slot[DecodeResultBlock::SlotNav]))
            TakeNav(*nav);
        break;
    case ResultStandard:
        if (s.typeId == kFormatRtcm3)
            RtcmMessage();
        break;
    case kResultNoPassword:
    case kResultBadPassword:
        // Scrambled frames: this library is never given a password, so say so once per file.
        if (!reportedPassword_ && s.typeId == 8) {
            reportedPassword_ = true;
            Report(s.resultCode == kResultNoPassword ? kProgressNeedsPassword : kProgressWrongPassword);
        }
        break;
    default: break;
    }
}

int32_t FileDecoder::Run(const std::string& path, int32_t week)
{
    InputFile in;
    if (in.Open(path) != kResultOk)
        return kResultUnreadable;
    if (in.Size() == 0)
        return kResultEmptyFile;
    if (!core_.Valid())
        return kResultUnknownFormat;
    week_ = week;
    if (settings_.clockRepair)
        core_.options->optionBits |= OptClockJumpRepair;
    if (settings_.lossOfLock)
        core_.options->optionBits |= OptLossOfLock;
    if (week > 0)
        core_.options->defaultWeek = week;

    std::vector<uint8_t> buffer(kChunk);
    const int64_t total = in.Size();
    int64_t fed = 0;
    int lastPercent = -1;
    Report(0);
    for (;;) {
        const int64_t n = in.Read(buffer.data(), buffer.size());
        if (n < 0)
            return kResultUnreadable;
        if (n == 0)
            break;
        AppendData(core_.object, buffer.data(), static_cast<int32_t>(n));
        fed += n;
        while (DeGnssData(core_.object, nullptr, nullptr, &block_) != 0)
            Handle();
        if (core_.status->typeId != 0)
            detected_ = true;
        const int percent = static_cast<int>(fed * 100 / (total > 0 ? total : 1));
        if (percent != lastPercent && percent < 100) {
            lastPercent = percent;
            Report(percent);
        }
        if (settings_.headerOnly && detected_ && fed >= static_cast<int64_t>(kHeaderOnlyBytes))
            break;
    }
    RtcmFlush();
    if (ubx_ && !settings_.headerOnly)
        UbxPages(path);
    Report(100);
    out_.rtcmWeek = out_.format.formatId == kFormatRtcm3 ? week_ : 0;
    if (!detected_)
        return kResultUnknownFormat;
    if (!settings_.headerOnly && out_.epochs.empty() && out_.ephemerides.empty())
        return kResultNoData;
    return kResultOk;
}

// The week of the first GPS ephemeris of an RTCM 3 file; 0 when it has none.
int32_t FirstEphemerisWeek(const std::string& path, int32_t lowerBound)
{
    InputFile in;
    CoreObject core;
    if (in.Open(path) != kResultOk || !core.Valid())
        return 0;
    core.options->defaultWeek = lowerBound;
    std::vector<uint8_t> buffer(kChunk);
    DecodeResultBlock block{};
    for (;;) {
        const int64_t n = in.Read(buffer.data(), buffer.size());
        if (n <= 0)
            return 0;
        AppendData(core.object, buffer.data(), static_cast<int32_t>(n));
        while (DeGnssData(core.object, nullptr, nullptr, &block) != 0) {
            const auto* e = static_cast<const GnssEph*>(block.slot[DecodeResultBlock::SlotEph]);
            if (core.status->resultCode == ResultEph && e && e->sat >= 1 && e->sat <= 32 && e->toc.week > 0)
                return e->toc.week;
        }
    }
}

int32_t CurrentGpsWeek()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return GpsWeekOfDate(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}
} // namespace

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

int32_t DecodeFile(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                   const ProgressSink& progress)
{
    out = RawDataSet{};
    out.path = path;
    const int32_t found = DetectFile(path, settings.autoDetect, out.format);
    if (found != kResultOk)
        return found;
    if (out.format.formatId == kFormatRinexObs)
        return kResultUnknownFormat; // RINEX is listed as output, never read as a raw file

    int32_t week = 0;
    if (out.format.formatId == kFormatRtcm3) {
        // RTCM 3 carries no week: the one given for the file, else the first ephemeris' week (with a
        // lower bound that resolves the 10-bit week numbers), else the week of today.
        if (settings.rtcmWeek && settings.rtcmWeek->mode == 0 && settings.rtcmWeek->week > 0)
            week = settings.rtcmWeek->week;
        else if (!settings.headerOnly)
            week = FirstEphemerisWeek(path, CurrentGpsWeek() - 1023);
        if (week <= 0)
            week = CurrentGpsWeek();
    }
    const DataFormatInfo format = out.format;
    FileDecoder decoder(settings, out, progress);
    out.format = format;
    return decoder.Run(path, week);
}

} // namespace readraw
