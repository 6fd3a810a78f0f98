#include "Output.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Failures.h"
#include "FileIo.h"
#include "Naming.h"
#include "Sidecar.h"
#include "core/DeHub.h"
#include "framework/GnssTime.h"
#include "platform/Paths.h"

namespace readraw {

namespace {
constexpr double kResampleTolerance = 0.05; // s: receivers stamp epochs a little off the whole second
constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr size_t kMaxComment = 60;
constexpr size_t kMaxField = 20;
constexpr const char kNavOrder[] = "GRECJSI";
constexpr size_t kUnitEpochs = 32; // epochs formatted as one piece of work
constexpr unsigned kMaxWorkers = 8;
constexpr size_t kUnitsPerWorker = 16;
constexpr size_t kUnitsAhead = 2; // per worker: pieces formatted ahead of the one being written

// GLONASS satellites 1 to 24 are numbered from 38 on; their frequency numbers by slot - 1
// (gnss::kFreqNotGiven where none is known) reach the header through the core's settings from
// kGlonassChannelKey + 1 on.
constexpr int32_t kFirstGlonassSat = 38;
constexpr int kGlonassChannelKey = 20100;
using GlonassChannels = std::array<int8_t, 24>;

GlonassChannels NoGlonassChannels()
{
    GlonassChannels c;
    c.fill(gnss::kFreqNotGiven);
    return c;
}

double Seconds(const GnssTime& t)
{
    return t.week * 604800.0 + t.secondsOfWeek;
}

// Systems of the satellites met, by number, through the core's numbering.
class Systems {
public:
    explicit Systems(void* core) : core_(core), direct_(kDirect, kUnknown) {}
    int16_t Of(int32_t sat)
    {
        if (sat >= 0 && sat < kDirect) {
            int16_t& s = direct_[static_cast<size_t>(sat)];
            if (s == kUnknown)
                s = Convert(sat);
            return s;
        }
        auto it = others_.find(sat);
        if (it != others_.end())
            return it->second;
        return others_[sat] = Convert(sat);
    }

private:
    static constexpr int32_t kDirect = 4096; // every numbered system lies below
    static constexpr int16_t kUnknown = -32768;
    int16_t Convert(int32_t sat)
    {
        m_SV sv{};
        SVConvertTOm_SV(core_, sat, &sv);
        return sv.system;
    }
    void* core_;
    std::vector<int16_t> direct_;
    std::map<int32_t, int16_t> others_;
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
    gnsstime::SetGpsSeconds(t, seconds);
    WSymds(nullptr, &t);
    return t;
}

std::string Field(const std::string& text, size_t max)
{
    return CleanText(text.c_str(), max);
}

// The signal keys and kinds of a file's observations, gathered value by value: common keys and kinds in a
// table of bits, anything else in a map.
class KeyCollector {
public:
    KeyCollector() : bits_(kTable, 0) {}
    void Add(int32_t key, int32_t kind)
    {
        if (key >= 0 && key < kTable && kind >= 0 && kind < 64) {
            uint64_t& b = bits_[static_cast<size_t>(key)];
            if (b == 0)
                touched_.push_back(key);
            b |= uint64_t{1} << kind;
        } else {
            others_[key].insert(kind);
        }
    }
    // What was gathered since the last call, and a fresh start.
    SignalKeyMap Take()
    {
        SignalKeyMap keys = std::move(others_);
        others_.clear();
        for (int32_t key : touched_) {
            uint64_t& b = bits_[static_cast<size_t>(key)];
            for (int kind = 0; kind < 64; ++kind)
                if (b & (uint64_t{1} << kind))
                    keys[key].insert(kind);
            b = 0;
        }
        touched_.clear();
        return keys;
    }

private:
    static constexpr int32_t kTable = 10000;
    std::vector<uint64_t> bits_;
    std::vector<int32_t> touched_;
    SignalKeyMap others_;
};

// Which satellites and values of an epoch go out: the systems asked for, the bands kept and the
// satellites above the elevation mask.
class EpochFilter {
public:
    EpochFilter(const WorkOptions& o, int32_t mask, Systems& systems) : o_(o), mask_(mask), systems_(systems)
    {
    }

    // Into out (when given) what goes out of e, its keys, system letters and GLONASS frequency numbers (by
    // slot, the first one given) into the collectors (when given); false when nothing of e goes out.
    bool Apply(const StoredEpoch& e, GnssEpoch40* out, KeyCollector* keys, std::set<char>* letters,
               GlonassChannels* glonassChannels = nullptr)
    {
        bool any = false;
        std::map<int32_t, SatEntry>::iterator it;
        if (out) {
            out->time = e.time;
            out->clockOffset = e.clockOffset;
            out->clockValue2 = e.clockValue2;
            std::copy(std::begin(e.flags), std::end(e.flags), std::begin(out->flags));
            out->extra.clear();
            out->extra.insert(e.extra.begin(), e.extra.end());
            it = out->sats.begin();
        }
        for (const StoredSat& s : e.sats) {
            const int16_t sys = systems_.Of(s.sat);
            const int32_t bit = SystemBit(sys);
            if (bit != 0 && !(mask_ & bit))
                continue;
            if (o_.elevation && s.elevation != 0 && s.elevation < o_.elevationMask * kDeg)
                continue;
            const ObsValue* v = e.Values(s);
            uint32_t kept = 0;
            SatEntry* entry = nullptr;
            for (uint32_t i = 0; i < s.valueCount; ++i) {
                const int band = BandBit(sys, v[i].code);
                if (band >= 0 && !(o_.bandMask & (1u << band)))
                    continue;
                if (kept++ == 0 && out) {
                    // The container's entries are reused from epoch to epoch: no allocation while the
                    // satellites stay the same.
                    while (it != out->sats.end() && it->first < s.sat)
                        it = out->sats.erase(it);
                    if (it == out->sats.end() || it->first != s.sat)
                        it = out->sats.emplace_hint(it, s.sat, SatEntry{});
                    entry = &it->second;
                    entry->sat = s.sat;
                    entry->freqNo = s.freqNo;
                    entry->flags = s.flags;
                    entry->values.clear();
                    ++it;
                }
                if (entry)
                    entry->values.push_back(v[i]);
                if (keys)
                    keys->Add(KeyBase(sys) + v[i].code, v[i].kind);
            }
            if (kept == 0)
                continue;
            any = true;
            if (letters)
                letters->insert(Letter(sys));
            if (glonassChannels && sys == SysGlonass && s.sat >= kFirstGlonassSat &&
                s.sat < kFirstGlonassSat + 24) {
                int8_t& channel = (*glonassChannels)[static_cast<size_t>(s.sat - kFirstGlonassSat)];
                if (channel == gnss::kFreqNotGiven)
                    channel = s.freqNo;
            }
        }
        if (out)
            out->sats.erase(it, out->sats.end());
        return any;
    }

private:
    const WorkOptions& o_;
    int32_t mask_;
    Systems& systems_;
};

// One observation file: the epochs from position first to last (in time order) that go out.
struct Slot {
    size_t first = 0, last = 0;
    double start = 0, end = 0; // nominal span of a split file
    GnssTime firstTime{}, lastTime{};
    std::set<char> letters;
    SignalKeyMap keys;
    GlonassChannels glonassChannels = NoGlonassChannels(); // of the satellites written
};

// What a first look at the epochs gives: which go out, into which files, and the common interval.
struct EpochPlan {
    std::vector<bool> kept; // by position
    size_t keptCount = 0;
    std::vector<Slot> slots;
    std::map<long, int> spacings; // ms between neighbouring epochs that go out, and how often
    GnssTime firstTime{}, lastTime{};
};

bool PlanEpochs(const EpochStore& store, const WorkOptions& o, int32_t mask, Systems& systems,
                EpochPlan& plan)
{
    const double slotLength = o.split ? std::clamp(o.splitHours, 1, 24) * 3600.0 : 0;
    EpochFilter filter(o, mask, systems);
    KeyCollector keys;
    EpochStore::Reader reader(store);
    StoredEpoch e;
    plan.kept.assign(store.Size(), false);
    bool haveLast = false;
    double last = 0;
    for (size_t pos = 0; pos < store.Size(); ++pos) {
        if (!reader.Next(e))
            return false;
        const double t = e.Seconds();
        if (o.resample && o.resampleSeconds > 0) {
            const double s = e.time.secondsOfWeek;
            if (std::fabs(s - std::round(s / o.resampleSeconds) * o.resampleSeconds) > kResampleTolerance)
                continue;
            if (haveLast && std::fabs(last - t) < kResampleTolerance)
                continue;
        }
        // A new file starts with the first epoch at or past the end of the one before.
        const bool newSlot = plan.slots.empty() || t >= plan.slots.back().end - 1e-6;
        if (newSlot && !plan.slots.empty() && plan.slots.back().keys.empty())
            plan.slots.back().keys = keys.Take();
        std::set<char> letters;
        GlonassChannels channels = NoGlonassChannels();
        if (!filter.Apply(e, nullptr, &keys, &letters, &channels))
            continue;
        if (newSlot) {
            Slot s;
            s.first = pos;
            s.start = t;
            s.end = 1e300;
            if (o.split) {
                const double day = std::floor(t / 86400.0) * 86400.0;
                s.start = day + std::floor((t - day) / slotLength) * slotLength;
                s.end = std::min(s.start + slotLength, day + 86400.0);
            }
            s.firstTime = e.time;
            plan.slots.push_back(std::move(s));
        }
        Slot& slot = plan.slots.back();
        slot.last = pos;
        slot.lastTime = e.time;
        slot.letters.insert(letters.begin(), letters.end());
        for (size_t i = 0; i < channels.size(); ++i)
            if (slot.glonassChannels[i] == gnss::kFreqNotGiven)
                slot.glonassChannels[i] = channels[i];
        if (haveLast)
            ++plan.spacings[std::lround((t - last) * 1000.0)];
        if (plan.keptCount == 0)
            plan.firstTime = e.time;
        plan.lastTime = e.time;
        plan.kept[pos] = true;
        ++plan.keptCount;
        haveLast = true;
        last = t;
    }
    if (!plan.slots.empty())
        plan.slots.back().keys = keys.Take();
    return true;
}

// The most common spacing of the epochs, to the millisecond; 0 with fewer than two epochs.
double CommonInterval(const EpochPlan& plan)
{
    long best = 0;
    int bestCount = 0;
    for (const auto& [ms, n] : plan.spacings)
        if (ms > 0 && n > bestCount)
            best = ms, bestCount = n;
    return best / 1000.0;
}

// Everything of an observation header but the slot's own facts.
struct ObsHeaderArgs {
    int32_t code = 0;
    std::string marker, runBy, receiverNumber, receiverType, receiverVersion, antennaNumber, antennaType;
    double position[3] = {};
    double height = 0;
    double interval = 0;
    std::vector<const char*> comments;
    int32_t arp = 0;
    std::map<int32_t, double> gloBiases;
};

int GenObsHeaderOf(const RinexWriters& w, CoreObject& core, const ObsHeaderArgs& a, const Slot& s)
{
    for (const auto& [key, value] : a.gloBiases)
        SetRinexSet(core.object, key, value, 0);
    // The GLONASS slots of this file alone: a core object writes the headers of several files.
    for (size_t i = 0; i < s.glonassChannels.size(); ++i) {
        const int8_t channel = s.glonassChannels[i];
        SetRinexSet(core.object, kGlonassChannelKey + 1 + static_cast<int>(i), channel,
                    channel == gnss::kFreqNotGiven ? 1 : 0);
    }
    return w.GenObsHeader(core.object, a.code, &s.keys, a.marker.c_str(), "", a.runBy.c_str(),
                          a.receiverNumber.c_str(), a.receiverType.c_str(), a.receiverVersion.c_str(),
                          a.antennaNumber.c_str(), a.antennaType.c_str(), a.position[0], a.position[1],
                          a.position[2], a.height, 0.0, 0.0, a.interval, s.firstTime, s.lastTime,
                          a.comments.data(), 1, nullptr, a.arp);
}

// A run of epochs of one file, formatted by one worker.
struct Unit {
    size_t slot = 0;
    size_t first = 0, end = 0; // positions
    size_t epochs = 0;         // that go out
    std::string text;
    bool done = false;
    bool ok = true;
};

// Formats units of epochs with a core object of its own (or, on the writing thread, that thread's): the
// writers keep per-file state (the RINEX 2 type list) that the file's header sets, so each worker runs the
// header of a file before its records.
class Formatter {
public:
    Formatter(const EpochStore& store, const EpochPlan& plan, const WorkOptions& o, int32_t mask,
              const ObsHeaderArgs& args, const RinexWriters& writers, CoreObject* shared = nullptr)
        : plan_(plan), mask_(mask), args_(args), writers_(writers),
          own_(shared ? nullptr : std::make_unique<CoreObject>()), core_(shared ? *shared : *own_),
          systems_(core_.object), filter_(o, mask, systems_), reader_(store)
    {
    }
    bool Valid() const { return core_.Valid(); }

    void Run(Unit& u)
    {
        const Slot& slot = plan_.slots[u.slot];
        if (headerSlot_ != u.slot) {
            headerSlot_ = u.slot;
            GenObsHeaderOf(writers_, core_, args_, slot);
        }
        if (!reader_.Seek(u.first)) {
            u.ok = false;
            return;
        }
        for (size_t pos = u.first; pos < u.end; ++pos) {
            if (!reader_.Next(epoch_)) {
                u.ok = false;
                return;
            }
            if (!plan_.kept[pos] || !filter_.Apply(epoch_, &container_, nullptr, nullptr))
                continue;
            writers_.GenObs(core_.object, args_.code, &slot.keys, &container_, mask_);
            core_.AppendOutput(u.text);
        }
        if (core_.NoMemory("writing the RINEX files"))
            u.ok = false;
    }

private:
    const EpochPlan& plan_;
    int32_t mask_;
    const ObsHeaderArgs& args_;
    const RinexWriters& writers_;
    std::unique_ptr<CoreObject> own_;
    CoreObject& core_;
    Systems systems_;
    EpochFilter filter_;
    EpochStore::Reader reader_;
    StoredEpoch epoch_;
    GnssEpoch40 container_;
    size_t headerSlot_ = SIZE_MAX;
};

// The raw file's name as "From " comments carry it: whole, whatever its length and bytes (escaped, see
// EscapeName), continued on further comments where a line ends in '\'.
std::vector<std::string> FromComments(const std::string& rawName)
{
    std::string text = "From " + EscapeName(rawName);
    std::vector<std::string> lines;
    while (text.size() > kMaxComment) {
        lines.push_back(text.substr(0, kMaxComment - 1) + "\\");
        text.erase(0, kMaxComment - 1);
    }
    lines.push_back(text);
    return lines;
}

// The first bytes of a raw file, by their number and a check of them: with the name they tell two
// recordings of one name apart (from two input folders, say), while a recording that grew since keeps them.
constexpr size_t kStartBytes = 64 * 1024;
constexpr char kStartComment[] = "Start of raw file: ";

// Read from the handle on the raw file taken before the output folder was waited for: the file read, whatever
// its folder became meanwhile.
std::string StartCheck(InputFile& in, size_t count)
{
    std::string head(count, '\0');
    if (count == 0 || !in.Seek(0) ||
        in.Read(reinterpret_cast<uint8_t*>(head.data()), count) != static_cast<int64_t>(count))
        return {};
    uint64_t h = 14695981039346656037ull;
    for (const char c : head)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char text[20];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(h));
    return text;
}

// The raw file's own start: how many bytes it notes (up to kStartBytes) and their check (empty when the file
// cannot be read).
struct RawStart {
    size_t count = 0;
    std::string check;
    bool read = false; // false when the file could not be read again
    std::string Text() const { return kStartComment + std::to_string(count) + " bytes, check " + check; }
};

RawStart StartOf(InputFile& raw, bool opened)
{
    RawStart s;
    s.count = opened ? std::min<size_t>(kStartBytes, static_cast<size_t>(raw.Size())) : 0;
    s.check = opened ? StartCheck(raw, s.count) : std::string();
    s.read = opened && (s.count == 0 || !s.check.empty());
    return s;
}

// The raw file an existing RINEX file (a name in the folder dir) says it was written from (its "From "
// comments) in raw; empty when there is no such file (a dangling link, a folder) or its header names none.
// start receives its "Start of raw file" comment, if any. False when a file there cannot be read: failure
// then says what happened.
bool RawFileOf(int dir, const std::string& rinexName, std::string& raw, std::string& start,
               std::string& failure)
{
    raw.clear();
    InputFile in;
    if (in.Open(rinexName, dir) != kResultOk) {
        const int error = errno;
        struct stat st {};
        if (fstatat(dir, rinexName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            failure = std::strerror(errno);
            return errno == ENOENT;
        }
        if (S_ISDIR(st.st_mode))
            return true;
        if (S_ISLNK(st.st_mode)) {
            if (fstatat(dir, rinexName.c_str(), &st, 0) != 0 && errno == ENOENT)
                return true;
        }
        failure = error != 0 ? std::strerror(error) : platform::NotRegularFile(st.st_mode);
        return false;
    }
    std::string head(64 * 1024, '\0');
    const int64_t n = in.Read(reinterpret_cast<uint8_t*>(head.data()), head.size());
    if (n < 0) {
        failure = std::strerror(errno);
        return false;
    }
    head.resize(static_cast<size_t>(n));
    std::string from;
    bool inFrom = false, seenFrom = false;
    for (size_t at = 0; at < head.size();) {
        const size_t end = std::min(head.find('\n', at), head.size());
        const std::string line = head.substr(at, end - at);
        at = end + 1;
        if (line.size() < 67 || line.compare(60, 7, "COMMENT") != 0) {
            if (line.size() >= 73 && line.compare(60, 13, "END OF HEADER") == 0)
                break;
            continue;
        }
        std::string text = line.substr(0, 60);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (inFrom) {
            from += text;
        } else if (!seenFrom && text.compare(0, 5, "From ") == 0) {
            from = text.substr(5);
            seenFrom = true;
        } else {
            if (seenFrom && text.compare(0, sizeof kStartComment - 1, kStartComment) == 0)
                start = text;
            if (seenFrom)
                break;
            continue;
        }
        inFrom = !from.empty() && from.back() == '\\';
        if (inFrom)
            from.pop_back();
    }
    // Files written before names were escaped carry them as they were.
    std::string name;
    raw = UnescapeName(from, name) ? name : from;
    return true;
}

// Units handed to worker threads in order, never too far ahead of the one being written.
class UnitQueue {
public:
    UnitQueue(std::vector<Unit>& units, size_t ahead) : units_(units), ahead_(ahead) {}

    // The next unit to format, or null when all are taken or the writing stopped. Its text comes with
    // the room of a text already written, so that the same few buffers go round.
    Unit* Take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        taken_.wait(lock, [&] { return stop_ || next_ >= units_.size() || next_ < written_ + ahead_; });
        if (stop_ || next_ >= units_.size())
            return nullptr;
        Unit& u = units_[next_++];
        if (!spare_.empty()) {
            u.text.swap(spare_.back());
            spare_.pop_back();
        }
        return &u;
    }
    // The text of a unit written, for reuse.
    void Recycle(std::string& text)
    {
        text.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(text));
        text = std::string();
    }
    void Done(Unit& u)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            u.done = true;
        }
        done_.notify_all();
    }
    // Waits for unit i; the units before it are written.
    Unit& Wait(size_t i)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        written_ = i;
        taken_.notify_all();
        done_.wait(lock, [&] { return units_[i].done; });
        return units_[i];
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        taken_.notify_all();
    }

private:
    std::vector<Unit>& units_;
    size_t ahead_;
    std::mutex mutex_;
    std::condition_variable taken_, done_;
    size_t next_ = 0, written_ = 0;
    bool stop_ = false;
    std::vector<std::string> spare_;
};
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

namespace {
// Whether the set may go in place over the files of it that exist already (any entry of that name, a
// dangling link included): kResultOk, or kResultOutputsExist saying which ones were kept, or
// kResultWriteFailed when whether one exists cannot be told.
int32_t ReplaceExisting(int dir, const std::vector<std::string>& targets,
                        const std::function<bool(const std::vector<std::string>&)>& policy,
                        const std::function<void(const std::string&)>& say)
{
    std::vector<std::string> existing;
    struct stat st {};
    for (const std::string& target : targets) {
        if (fstatat(dir, FileNameOf(target).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            existing.push_back(target);
        } else if (errno != ENOENT) {
            say(FileNameOf(target) + ": " + std::strerror(errno) + "; whether it exists cannot be told");
            return kResultWriteFailed;
        }
    }
    if (existing.empty() || policy(existing))
        return kResultOk;
    std::string names;
    for (const std::string& path : existing)
        names += (names.empty() ? "" : ", ") + FileNameOf(path);
    say(names);
    return kResultOutputsExist;
}
} // namespace

int32_t WriteRinex(const RawDataSet& data, const StationInfo& station, const WorkOptions& o,
                   const PrintRequest& r, const RinexWriters& writers, const ProgressSink& progress,
                   std::vector<std::string>* written, std::string* message)
{
    auto say = [&](const std::string& text) {
        if (message)
            *message = text;
    };
    const bool rinex2 = r.version >= 10 && r.version <= 13;
    if (!rinex2 && !(r.version >= 20 && r.version <= 22))
        return kResultBadArgument;
    if (r.layout < 0 || r.layout > 7)
        return kResultBadArgument;
    if (!writers.Complete())
        return kResultNoWriters;
    if (std::string why; !FolderWritable(r.folder, &why)) {
        say(why);
        return why.empty() ? kResultOutputFolder : kResultWriteFailed;
    }
    // The raw file is held from here on: what the set notes of it, and whether an output would take its
    // place, are told of the file read, whatever its folder becomes while the output folder is waited for.
    InputFile raw;
    const bool rawOpened = raw.Open(data.path) == kResultOk;
    // ... and so is its folder, where its name is looked at again: the file read must still be there.
    const size_t slash = data.path.rfind('/');
    struct FolderHandle {
        int fd;
        ~FolderHandle()
        {
            if (fd >= 0)
                close(fd);
        }
    } rawFolder{open(slash == std::string::npos ? "." : data.path.substr(0, slash + 1).c_str(),
                     O_PATH | O_DIRECTORY | O_CLOEXEC)};
    uint64_t rawDev = 0, rawIno = 0;
    const bool rawKnown = rawOpened && raw.Identity(rawDev, rawIno);
    // The file must be the one read, unchanged, in its folder up to the set's commit: a set notes its own
    // data's start.
    auto rawChanged = [&]() -> int32_t {
        if (!rawOpened || !data.rawFile.Known())
            return kResultOk;
        const int32_t same = rawFolder.fd < 0
                                 ? kResultUnreadable
                                 : SameFile(FileNameOf(data.path), data.rawFile, &raw, rawFolder.fd);
        if (same == kResultUnreadable)
            say("whether " + data.path + " changed since it was read cannot be told (" +
                std::strerror(errno) + "); nothing was written");
        return same;
    };
    if (const int32_t same = rawChanged(); same != kResultOk)
        return same;
    // The folder is this conversion's from the first look at its names to the last rename, and whatever a
    // conversion cut short there left is put right first. Every look at what it holds goes through the
    // handle the set commits through.
    OutputSet out;
    if (!out.Open(r.folder)) {
        say(out.Failure());
        return kResultWriteFailed;
    }
    // What a failed conversion leaves of its set for the next one is said after what failed.
    struct Abandoned {
        OutputSet& out;
        std::string* message;
        ~Abandoned()
        {
            // Nothing is thrown out of a destructor: without memory for its words, what is left stays
            // listed in the journal for the next conversion all the same.
            try {
                const std::string left = out.Abandon();
                if (message && !left.empty())
                    *message += (message->empty() ? "" : "; ") + left;
            } catch (const std::bad_alloc&) {
                NoteNoMemory("writing the RINEX files");
            }
        }
    } abandoned{out, message};
    if (data.epochs.Failed())
        return kResultWriteFailed;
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
    EpochPlan plan;
    if (!PlanEpochs(data.epochs, o, mask, systems, plan))
        return kResultWriteFailed;
    std::vector<GnssEph> ephs;
    for (const GnssEph& e : data.ephemerides) {
        const int32_t bit = SystemBit(systems.Of(e.sat));
        if (bit == 0 || (mask & bit))
            ephs.push_back(e);
    }
    if (plan.keptCount == 0 && ephs.empty())
        return kResultNoData;

    const int32_t obsBits = (r.obsTypes & 0xF) != 0 ? (r.obsTypes & 0xF) : 0xF;
    std::vector<std::string> commentTexts;
    if (!r.program.empty())
        commentTexts.push_back(Field("Converted by " + r.program, kMaxComment));
    const std::string rawName = FileNameOf(data.path);
    for (const std::string& line : FromComments(rawName))
        commentTexts.push_back(line);
    const RawStart rawStart = StartOf(raw, rawKnown);
    if (const int32_t same = rawChanged(); same != kResultOk)
        return same;
    if (!rawStart.check.empty())
        commentTexts.push_back(rawStart.Text());
    if (!rawStart.read) {
        // Without its start noted, any recording of the name could later replace the files.
        say(data.path + " cannot be read again to note its start; nothing was written");
        return kResultWriteFailed;
    }
    // An earlier conversion of another raw file that maps to the same name is never replaced unasked; nor is
    // one that cannot be read to tell.
    auto othersOutput = [&](const std::string& target) -> int32_t {
        std::string start, other, failure;
        if (!RawFileOf(out.Folder(), FileNameOf(target), other, start, failure)) {
            say(FileNameOf(target) + " cannot be read to tell which raw file it was written from (" +
                failure + "); the conversion of " + rawName + " leaves it as it is");
            return kResultOutputUnreadable;
        }
        if (other.empty())
            return kResultOk;
        if (other == rawName) {
            // Written before the start was noted, or from this very recording (grown since, perhaps).
            size_t count = 0;
            char check[20] = {};
            if (start.empty() ||
                (std::sscanf(start.c_str() + sizeof kStartComment - 1, "%zu bytes, check %16s", &count,
                             check) == 2 &&
                 (count == rawStart.count ? rawStart.check : StartCheck(raw, count)) == check))
                return kResultOk;
            // Its start read again is another only when the file changed since it was read.
            if (const int32_t same = rawChanged(); same != kResultOk)
                return same;
            say(FileNameOf(target) + " was written from another raw file named " + other +
                "; the conversion of " + data.path + " leaves it as it is");
            return kResultOtherRawFile;
        }
        say(FileNameOf(target) + " was written from " + other + "; the conversion of " + rawName +
            " leaves it as it is");
        return kResultOtherRawFile;
    };
    // A recording that carries the name of its own output is never written over.
    auto takesRawPlace = [&](const std::string& target) {
        struct stat st {};
        if (fstatat(out.Folder(), FileNameOf(target).c_str(), &st, 0) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return false;
            say("whether " + FileNameOf(target) + " is the raw file read cannot be told (" +
                std::strerror(errno) + ")");
            return true;
        }
        return st.st_dev == rawDev && st.st_ino == rawIno;
    };

    ObsHeaderArgs args;
    args.code = r.version | (obsBits << 16);
    args.marker = CleanText(station.stationName.c_str(), kMaxComment);
    args.runBy = Field(!r.agency.empty() ? r.agency : r.program, kMaxField);
    args.receiverNumber = Field(data.receiverNumber, kMaxField);
    args.receiverType = Field(!data.receiverType.empty() ? data.receiverType
                              : data.receiverHardware.empty()
                                  ? data.format.formatName
                                  : std::string(data.format.formatName) + " " + data.receiverHardware,
                              kMaxField);
    args.receiverVersion = Field(data.receiverVersion, kMaxField);
    args.antennaNumber = Field(data.antennaNumber, kMaxField);
    args.antennaType = Field(station.antennaType, kMaxField);
    std::copy(std::begin(data.position), std::end(data.position), std::begin(args.position));
    args.height = o.arp ? station.antennaHeight : station.antennaHeight + station.l1Up;
    args.interval = o.resample ? o.resampleSeconds : CommonInterval(plan);
    for (const std::string& c : commentTexts)
        args.comments.push_back(c.c_str());
    args.comments.push_back(nullptr);
    args.arp = o.arp ? 1 : 0;
    args.gloBiases = data.gloBiases;

    FileNaming naming;
    naming.station = StationId(station.stationName, data.path);
    naming.version = r.version;
    naming.layout = r.layout;
    naming.interval = args.interval;

    const size_t total = plan.keptCount + ephs.size();
    size_t done = 0;
    auto advance = [&](size_t n) {
        const int before = static_cast<int>(done * 99 / total);
        done += n;
        const int now = static_cast<int>(done * 99 / total);
        if (now != before)
            report(now);
    };

    // Observation files: one per split slot, or one for everything. The records are formatted in units
    // by worker threads and written in order.
    std::vector<Unit> units;
    for (size_t k = 0; k < plan.slots.size(); ++k)
        for (size_t p = plan.slots[k].first; p <= plan.slots[k].last; p += kUnitEpochs) {
            Unit u;
            u.slot = k;
            u.first = p;
            u.end = std::min(p + kUnitEpochs, plan.slots[k].last + 1);
            u.epochs = static_cast<size_t>(std::count(plan.kept.begin() + static_cast<long>(u.first),
                                                      plan.kept.begin() + static_cast<long>(u.end), true));
            units.push_back(std::move(u));
        }
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    // Threads pay off from a few units each; a short recording is formatted right here.
    const unsigned workerCount =
        static_cast<unsigned>(std::min<size_t>({hardware, kMaxWorkers, units.size() / kUnitsPerWorker}));
    UnitQueue queue(units, kUnitsAhead * std::max(workerCount, 1u));
    std::vector<std::thread> workers;
    // Each worker makes its own core object, side by side with the others. Fewer threads than asked
    // for (or none) only mean less help.
    for (unsigned k = 0; k < workerCount; ++k) {
        try {
            workers.emplace_back([&] {
                // Nothing is thrown past a thread: a unit that could not be formatted fails the set.
                std::unique_ptr<Formatter> f;
                try {
                    f = std::make_unique<Formatter>(data.epochs, plan, o, mask, args, writers);
                } catch (const std::bad_alloc&) {
                    NoteNoMemory("writing the RINEX files");
                } catch (...) {
                }
                while (Unit* u = queue.Take()) {
                    try {
                        if (f && f->Valid())
                            f->Run(*u);
                        else
                            u->ok = false;
                    } catch (const std::bad_alloc&) {
                        NoteNoMemory("writing the RINEX files");
                        u->ok = false;
                    } catch (...) {
                        u->ok = false;
                    }
                    queue.Done(*u);
                }
            });
        } catch (...) {
            break;
        }
    }
    std::unique_ptr<Formatter> here;
    if (workers.empty()) {
        here = std::make_unique<Formatter>(data.epochs, plan, o, mask, args, writers, &core);
        if (!here->Valid())
            return kResultNoWriters;
    }
    struct Joiner {
        UnitQueue& queue;
        std::vector<std::thread>& threads;
        ~Joiner()
        {
            queue.Stop();
            for (std::thread& t : threads)
                t.join();
        }
    } joiner{queue, workers};

    int32_t result = kResultOk;
    int file = -1;
    for (size_t i = 0; i < units.size() && result == kResultOk; ++i) {
        const Slot& slot = plan.slots[units[i].slot];
        if (i == 0 || units[i].slot != units[i - 1].slot) {
            naming.start = TimeAt(o.split ? slot.start : Seconds(slot.firstTime));
            naming.hourly = o.split && std::clamp(o.splitHours, 1, 24) < 24;
            naming.spanSeconds = o.split ? std::clamp(o.splitHours, 1, 24) * 3600.0
                                         : Seconds(slot.lastTime) - Seconds(slot.firstTime) + args.interval;
            const char letter = slot.letters.size() == 1 ? *slot.letters.begin() : 'M';
            const std::string target = JoinPath(r.folder, ObsFileName(naming, letter));
            if (takesRawPlace(target))
                return kResultOverwritesInput;
            if (const int32_t others = othersOutput(target); others != kResultOk)
                return others;
            // The folder is there, writable and held: a file that cannot be begun is a failed write.
            file = out.Begin(target);
            if (file < 0) {
                say(out.Failure());
                return kResultWriteFailed;
            }
            GenObsHeaderOf(writers, core, args, slot);
            const std::string header = core.Output();
            if (header.empty() || !out.Append(file, header)) {
                say(out.Failure());
                return kResultWriteFailed;
            }
        }
        Unit& u = here ? units[i] : queue.Wait(i);
        if (here)
            here->Run(u);
        if (!u.ok || !out.Append(file, u.text))
            result = kResultWriteFailed;
        queue.Recycle(u.text);
        advance(u.epochs);
    }
    if (result != kResultOk) {
        say(out.Failure());
        return result;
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
        naming.start = plan.keptCount == 0 ? ephs.front().toc : plan.firstTime;
        naming.hourly = false;
        naming.spanSeconds =
            plan.keptCount == 0 ? 86400.0 : Seconds(plan.lastTime) - Seconds(plan.firstTime) + args.interval;
        std::map<char, std::vector<const GnssEph*>> groups;
        for (const GnssEph& e : ephs)
            groups[MixedNavigation(naming) ? 'M' : Letter(systems.Of(e.sat))].push_back(&e);
        for (const auto& [letter, list] : groups) {
            std::string records;
            for (const GnssEph* e : list) {
                writers.GenEph(core.object, r.version, e);
                core.AppendOutput(records);
                advance(1);
            }
            // A system the version has no records for (SBAS in RINEX 2, ...) gets no file.
            if (records.empty())
                continue;
            // The GPS ionosphere goes with GPS records (alone or mixed with others).
            const bool iono = data.haveGpsIono && (letter == 'G' || letter == 'M');
            if (writers.GenEphHeader(core.object, r.version, NavHeaderSystem(letter),
                                     iono ? data.gpsIono : nullptr, iono ? data.gpsIono + 4 : nullptr,
                                     args.comments.data(), args.runBy.c_str(), nullptr) != 1)
                return kResultWriteFailed;
            const std::string header = core.Output();
            const std::string target = JoinPath(r.folder, NavFileName(naming, letter));
            if (takesRawPlace(target))
                return kResultOverwritesInput;
            if (const int32_t others = othersOutput(target); others != kResultOk)
                return others;
            const int f = out.Begin(target);
            if (f < 0) {
                say(out.Failure());
                return kResultWriteFailed;
            }
            if (!out.Append(f, header) || !out.Append(f, records)) {
                say(out.Failure());
                return kResultWriteFailed;
            }
        }
    }
    // Records the writers give no line for (a GLONASS slot above 24, SBAS in RINEX 2) may have been all
    // there was: no file is written, and that is said as for data holding nothing.
    if (out.PendingTargets().empty())
        return kResultNoData;
    // The set's names are known, the folder is held and nothing is replaced yet: the write mode's look.
    if (r.replaceExisting)
        if (const int32_t kept = ReplaceExisting(out.Folder(), out.PendingTargets(), r.replaceExisting, say);
            kept != kResultOk)
            return kept;
    // Texts the core could not have the memory for are not whole: nothing of them replaces anything.
    if (core.NoMemory("writing the RINEX files"))
        return kResultOutOfMemory;
    if (const int32_t same = rawChanged(); same != kResultOk)
        return same;
    if (!out.Commit()) {
        say(out.Failure());
        return kResultWriteFailed;
    }
    // The set is in place: what only tells of it changes nothing when memory for it cannot be had.
    try {
        if (written)
            *written = out.Targets();
        report(100);
    } catch (const std::bad_alloc&) {
        if (written)
            written->clear();
    }
    return static_cast<int32_t>(out.Targets().size());
}

} // namespace readraw
