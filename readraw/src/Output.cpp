#include "Output.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "FileIo.h"
#include "Naming.h"
#include "Sidecar.h"
#include "core/DeHub.h"

namespace readraw {

namespace {
constexpr double kResampleTolerance = 0.05; // s: receivers stamp epochs a little off the whole second
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr size_t kMaxComment = 60;
constexpr size_t kMaxField = 20;
constexpr const char kNavOrder[] = "GRECJSI";

double Seconds(const GnssTime& t)
{
    return t.week * 604800.0 + t.secondsOfWeek;
}

// Systems of the satellites met, by number, through the core's numbering.
class Systems {
public:
    explicit Systems(void* core) : core_(core) {}
    int16_t Of(int32_t sat)
    {
        auto it = cache_.find(sat);
        if (it != cache_.end())
            return it->second;
        m_SV sv{};
        SVConvertTOm_SV(core_, sat, &sv);
        return cache_[sat] = sv.system;
    }

private:
    void* core_;
    std::map<int32_t, int16_t> cache_;
};

char Letter(int16_t system)
{
    switch (system) {
    case SysGps: return 'G';
    case SysGlonass: return 'R';
    case SysGalileo: return 'E';
    case SysBds: return 'C';
    case SysQzss: return 'J';
    case SysSbas: return 'S';
    case SysIrnss: return 'I';
    default: return 'M';
    }
}

int32_t KeyBase(int16_t system)
{
    switch (system) {
    case SysGlonass: return 2000;
    case SysSbas: return 3000;
    case SysBds: return 4000;
    case SysGalileo: return 5000;
    case SysQzss: return 6000;
    case SysL: return 7000;
    case SysIrnss: return 8000;
    default: return 1000;
    }
}

int32_t NavHeaderSystem(char letter)
{
    switch (letter) {
    case 'G': return 1;
    case 'R': return 2;
    case 'E': return 3;
    case 'C': return 4;
    default: return 0;
    }
}

GnssTime TimeAt(double seconds)
{
    GnssTime t{};
    t.week = static_cast<int32_t>(std::floor(seconds / 604800.0));
    t.secondsOfWeek = seconds - t.week * 604800.0;
    WSymds(nullptr, &t);
    return t;
}

// The epochs as they go out: sorted, resampled, and with the systems, bands and low satellites left out.
std::vector<GnssEpoch40> Prepare(const RawDataSet& data, const WorkOptions& o, int32_t mask, Systems& systems)
{
    std::vector<const GnssEpoch40*> order;
    for (const GnssEpoch40& e : data.epochs)
        order.push_back(&e);
    std::stable_sort(order.begin(), order.end(), [](const GnssEpoch40* a, const GnssEpoch40* b) {
        return Seconds(a->time) < Seconds(b->time);
    });
    std::vector<GnssEpoch40> out;
    for (const GnssEpoch40* e : order) {
        if (o.resample && o.resampleSeconds > 0) {
            const double s = e->time.secondsOfWeek;
            if (std::fabs(s - std::round(s / o.resampleSeconds) * o.resampleSeconds) > kResampleTolerance)
                continue;
        }
        if (!out.empty() && std::fabs(Seconds(out.back().time) - Seconds(e->time)) < kResampleTolerance &&
            o.resample)
            continue;
        // What the writers read; the geometry stays behind once the elevations have served.
        GnssEpoch40 c;
        c.time = e->time;
        c.clockOffset = e->clockOffset;
        c.clockValue2 = e->clockValue2;
        std::copy(std::begin(e->flags), std::end(e->flags), std::begin(c.flags));
        c.extra = e->extra;
        c.sats = e->sats;
        for (auto it = c.sats.begin(); it != c.sats.end();) {
            const int16_t sys = systems.Of(it->first);
            const int32_t bit = SystemBit(sys);
            bool drop = bit != 0 && !(mask & bit);
            auto g = e->geometry.find(it->first);
            if (o.elevation && g != e->geometry.end() && g->second.elevation != 0 &&
                g->second.elevation < o.elevationMask * kDeg)
                drop = true;
            if (!drop) {
                std::erase_if(it->second.values, [&](const ObsValue& v) {
                    const int band = BandBit(sys, v.code);
                    return band >= 0 && !(o.bandMask & (1u << band));
                });
                for (const ObsValue& v : it->second.values)
                    c.signalKeys[KeyBase(sys) + v.code].insert(v.kind);
            }
            if (drop || it->second.values.empty())
                it = c.sats.erase(it);
            else
                ++it;
        }
        if (!c.sats.empty())
            out.push_back(std::move(c));
    }
    return out;
}

// The most common spacing of the epochs, to the millisecond; 0 with fewer than two epochs.
double CommonInterval(const std::vector<GnssEpoch40>& epochs)
{
    std::map<long, int> counts;
    for (size_t i = 1; i < epochs.size(); ++i)
        ++counts[std::lround((Seconds(epochs[i].time) - Seconds(epochs[i - 1].time)) * 1000.0)];
    long best = 0;
    int bestCount = 0;
    for (const auto& [ms, n] : counts)
        if (ms > 0 && n > bestCount)
            best = ms, bestCount = n;
    return best / 1000.0;
}

std::string Field(const std::string& text, size_t max)
{
    return CleanText(text.c_str(), max);
}
} // namespace

int32_t SystemBit(int16_t systemCode)
{
    switch (systemCode) {
    case SysGlonass: return 1 << 1;
    case SysGalileo: return 1 << 2;
    case SysSbas: return 1 << 3;
    case SysBds: return 1 << 4;
    case SysGps: return 1 << 5;
    case SysQzss: return 1 << 6;
    case SysIrnss: return 1 << 7;
    default: return 0;
    }
}

int BandBit(int16_t system, int32_t code)
{
    const int group = code / 10;
    switch (system) {
    case SysGps:
    case SysQzss:
    case SysSbas:
    case SysIrnss: return group == 0 ? 0 : group == 1 ? 1 : group == 4 ? 2 : -1;
    case SysGlonass: return group == 0 ? 3 : group == 1 ? 4 : group == 2 ? 5 : -1;
    case SysBds:
        switch (group) {
        case 0: return 6;
        case 1: return 7;
        case 2: return 8;
        case 3: return 14;
        case 4: return 15;
        default: return -1;
        }
    case SysGalileo:
        switch (group) {
        case 0: return 9;
        case 1: return 11;
        case 2: return 10;
        case 4: return 13;
        case 5: return 12;
        default: return -1;
        }
    default: return -1;
    }
}

int32_t WriteRinex(const RawDataSet& data, const StationInfo& station, const WorkOptions& o,
                   const PrintRequest& r, const RinexWriters& writers, const ProgressSink& progress,
                   std::vector<std::string>* written)
{
    const bool rinex2 = r.version >= 10 && r.version <= 13;
    if (!rinex2 && !(r.version >= 20 && r.version <= 22))
        return kResultBadArgument;
    if (r.layout < 0 || r.layout > 7)
        return kResultBadArgument;
    if (!writers.Complete())
        return kResultNoWriters;
    if (!FolderWritable(r.folder))
        return kResultOutputFolder;
    CoreObject core;
    if (!core.Valid())
        return kResultNoWriters;
    auto report = [&](int32_t v) {
        if (progress)
            progress(v);
    };
    report(0);

    Systems systems(core.object);
    const int32_t mask = r.systems & 0xFF;
    const std::vector<GnssEpoch40> epochs = Prepare(data, o, mask, systems);
    std::vector<GnssEph> ephs;
    for (const GnssEph& e : data.ephemerides) {
        const int32_t bit = SystemBit(systems.Of(e.sat));
        if (bit == 0 || (mask & bit))
            ephs.push_back(e);
    }
    if (epochs.empty() && ephs.empty())
        return kResultNoData;

    const int32_t obsBits = (r.obsTypes & 0xF) != 0 ? (r.obsTypes & 0xF) : 0xF;
    const int32_t obsCode = r.version | (obsBits << 16);
    const std::string runBy = Field(!r.agency.empty() ? r.agency : r.program, kMaxField);
    const std::string marker = CleanText(station.stationName.c_str(), kMaxComment);
    std::vector<std::string> commentTexts;
    if (!r.program.empty())
        commentTexts.push_back(Field("Converted by " + r.program, kMaxComment));
    const size_t slash = data.path.rfind('/');
    commentTexts.push_back(
        Field("From " + data.path.substr(slash == std::string::npos ? 0 : slash + 1), kMaxComment));
    std::vector<const char*> comments;
    for (const std::string& c : commentTexts)
        comments.push_back(c.c_str());
    comments.push_back(nullptr);

    FileNaming naming;
    naming.station = StationId(station.stationName, data.path);
    naming.version = r.version;
    naming.layout = r.layout;
    const double interval = o.resample ? o.resampleSeconds : CommonInterval(epochs);
    naming.interval = interval;

    OutputSet out;
    const double height = o.arp ? station.antennaHeight : station.antennaHeight + station.l1Up;
    const std::string recType = Field(!data.receiverType.empty() ? data.receiverType
                                      : data.receiverHardware.empty()
                                          ? data.format.formatName
                                          : std::string(data.format.formatName) + " " + data.receiverHardware,
                                      kMaxField);

    // Observation files: one per split slot, or one for everything.
    const double slotLength = o.split ? std::clamp(o.splitHours, 1, 24) * 3600.0 : 0;
    size_t done = 0;
    for (size_t i = 0; i < epochs.size();) {
        const double first = Seconds(epochs[i].time);
        double slotStart = first, slotEnd = 1e300;
        if (o.split) {
            const double day = std::floor(first / 86400.0) * 86400.0;
            slotStart = day + std::floor((first - day) / slotLength) * slotLength;
            slotEnd = std::min(slotStart + slotLength, day + 86400.0);
        }
        size_t j = i;
        std::set<char> letters;
        while (j < epochs.size() && Seconds(epochs[j].time) < slotEnd - 1e-6) {
            for (const auto& [sat, entry] : epochs[j].sats)
                letters.insert(Letter(systems.Of(sat)));
            ++j;
        }
        std::map<int32_t, std::set<int32_t>> keys;
        for (size_t k = i; k < j; ++k)
            for (const auto& [key, kinds] : epochs[k].signalKeys)
                keys[key].insert(kinds.begin(), kinds.end());
        naming.start = TimeAt(o.split ? slotStart : first);
        naming.hourly = o.split && slotLength < 86400.0;
        naming.spanSeconds = o.split ? slotLength : Seconds(epochs[j - 1].time) - first + interval;
        const char letter = letters.size() == 1 ? *letters.begin() : 'M';
        const std::string target = JoinPath(r.folder, ObsFileName(naming, letter));
        // A recording that carries the name of its own output is never written over.
        if (SameFile(target, data.path))
            return kResultOverwritesInput;
        const int f = out.Begin(target);
        if (f < 0)
            return kResultOutputFolder;
        writers.GenObsHeader(core.object, obsCode, &keys, marker.c_str(), "", runBy.c_str(),
                             Field(data.receiverNumber, kMaxField).c_str(), recType.c_str(),
                             Field(data.receiverVersion, kMaxField).c_str(),
                             Field(data.antennaNumber, kMaxField).c_str(),
                             Field(station.antennaType, kMaxField).c_str(), data.position[0],
                             data.position[1], data.position[2], height, 0.0, 0.0, interval, epochs[i].time,
                             epochs[j - 1].time, comments.data(), 1, nullptr, o.arp ? 1 : 0);
        const std::string header = core.Output();
        if (header.empty() || !out.Append(f, header))
            return kResultWriteFailed;
        for (size_t k = i; k < j; ++k) {
            writers.GenObs(core.object, obsCode, &keys, &epochs[k], mask);
            if (!out.Append(f, core.Output()))
                return kResultWriteFailed;
            const int percent = static_cast<int>(++done * 99 / (epochs.size() + ephs.size()));
            if (percent != static_cast<int>((done - 1) * 99 / (epochs.size() + ephs.size())))
                report(percent);
        }
        i = j;
    }

    // Navigation files: one per system or one mixed file, named after the start of the data.
    std::stable_sort(ephs.begin(), ephs.end(), [&](const GnssEph& a, const GnssEph& b) {
        const size_t la = std::string(kNavOrder).find(Letter(systems.Of(a.sat)));
        const size_t lb = std::string(kNavOrder).find(Letter(systems.Of(b.sat)));
        if (la != lb)
            return la < lb;
        if (a.sat != b.sat)
            return a.sat < b.sat;
        return Seconds(a.toc) < Seconds(b.toc);
    });
    if (!ephs.empty()) {
        naming.start = epochs.empty() ? ephs.front().toc : epochs.front().time;
        naming.hourly = false;
        naming.spanSeconds =
            epochs.empty() ? 86400.0 : Seconds(epochs.back().time) - Seconds(epochs.front().time) + interval;
        std::map<char, std::vector<const GnssEph*>> groups;
        for (const GnssEph& e : ephs)
            groups[MixedNavigation(naming) ? 'M' : Letter(systems.Of(e.sat))].push_back(&e);
        for (const auto& [letter, list] : groups) {
            std::string records;
            for (const GnssEph* e : list) {
                writers.GenEph(core.object, r.version, e);
                records += core.Output();
                report(static_cast<int>(++done * 99 / (epochs.size() + ephs.size())));
            }
            // A system the version has no records for (SBAS in RINEX 2, ...) gets no file.
            if (records.empty())
                continue;
            if (writers.GenEphHeader(core.object, r.version, NavHeaderSystem(letter), nullptr, nullptr,
                                     comments.data(), runBy.c_str(), nullptr) != 1)
                return kResultWriteFailed;
            const std::string header = core.Output();
            const std::string target = JoinPath(r.folder, NavFileName(naming, letter));
            if (SameFile(target, data.path))
                return kResultOverwritesInput;
            const int f = out.Begin(target);
            if (f < 0)
                return kResultOutputFolder;
            if (!out.Append(f, header) || !out.Append(f, records))
                return kResultWriteFailed;
        }
    }
    if (!out.Commit())
        return kResultWriteFailed;
    if (written)
        *written = out.Targets();
    report(100);
    return static_cast<int32_t>(out.Targets().size());
}

} // namespace readraw
