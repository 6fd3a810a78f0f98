/*
 * Holds a recording's epochs as length-prefixed binary records, each field copied unpadded,
 * gathered in a buffer that goes to an unnamed temporary file in 256 KiB blocks; if the temporary
 * folder fails, the file moves to a fallback folder. Add keeps the offset of every 16th record. If
 * epochs came out of time order, Finish sorts their offsets by time and flags the records that
 * share a time, so that one position covers several records. Reader seeks through these indexes,
 * reads records through a few least-recently-used windows, and merges records of one time with
 * StoredEpoch::Merge. Join chains finished stores into one and reads them part by part.
 */
#include "EpochStore.h"

#include "Failures.h"
#include "readraw/ReadRawRecords.h"
#include "TempFile.h"

#include "core/DeHub.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace readraw {

namespace {
// The buffer size at which Add writes out; also the least growth of the buffer and the block size
// used to copy a file into the fallback folder.
constexpr size_t kWriteBlock = 256 * 1024;
// The least a Reader window reads at once, so that the records after the one asked for are usually
// already in memory.
constexpr size_t kReadBlock = 64 * 1024;
// Field sizes of a record: its length, the head, one extra value, one satellite, one value.
constexpr size_t kLength = 4;
// Time, clock offset, second clock value, the four flag bytes, then the counts of extras and
// satellites, in the order Add puts them.
constexpr size_t kHead = sizeof(GnssTime) + 2 * sizeof(double) + 4 + 2 * sizeof(uint32_t);
constexpr size_t kExtra = 4 + 8;
// Satellite number, frequency number, flags, elevation and value count, with no padding, since
// each field is copied on its own.
constexpr size_t kSat = 4 + 1 + 4 + 8 + 4;
// Code, kind and value, read back as two int16_t and a double.
constexpr size_t kValue = 2 + 2 + 8;
// Add leaves out an epoch above this, and ReadRecord takes a length above it as corrupt.
constexpr size_t kMaxRecord = 64u << 20; // no decoder delivers an epoch anywhere near this
constexpr double kSameEpoch = 1e-6;      // s: epochs closer than this have one time

// Writes fields one after the other into room made beforehand.
class RecordWriter {
public:
    // Put does no bounds check: the caller must first size the buffer to the whole record, as Add
    // does from the field sizes above.
    explicit RecordWriter(uint8_t* p) : p_(p) {}
    template <typename T> void Put(const T& v)
    {
        std::memcpy(p_, &v, sizeof v);
        p_ += sizeof v;
    }

private:
    uint8_t* p_;
};

// Reads the fields of one record in the order they were put; a record cut short reads as failed.
class RecordReader {
public:
    RecordReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    template <typename T> T Get()
    {
        // A field that would run past the end comes back zero-valued and does not advance, so a
        // caller can read a whole group and check Short() once.
        T v{};
        if (at_ + sizeof v > n_) {
            short_ = true;
            return v;
        }
        std::memcpy(&v, p_ + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }
    bool Short() const { return short_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool short_ = false;
};

// Orders by code, then kind; two values of the same code and kind compare equal.
bool SignalBefore(const ObsValue& a, const ObsValue& b)
{
    return a.code != b.code ? a.code < b.code : a.kind < b.kind;
}

// Appends the values of a satellite held (a) and of the same satellite later (b) in order of signal and
// kind; of values of one signal and kind, the later stands.
void MergeValues(const ObsValue* a, uint32_t na, const ObsValue* b, uint32_t nb, std::vector<ObsValue>& out)
{
    const size_t start = out.size();
    out.insert(out.end(), a, a + na);
    out.insert(out.end(), b, b + nb);
    // Stable sort keeps equal keys in insertion order, so within each run of one signal and kind,
    // the values of b come after those of a.
    std::stable_sort(out.begin() + static_cast<long>(start), out.end(), SignalBefore);
    size_t kept = start;
    // Keeps only the last value of each run. Example: a = {(5,range,1)} and b =
    // {(5,range,2),(7,phase,3)} sort to (5,r,1),(5,r,2),(7,p,3); the first is followed by an equal
    // key and is dropped, leaving 2 and 3.
    for (size_t i = start; i < out.size(); ++i)
        if (i + 1 == out.size() || SignalBefore(out[i], out[i + 1]))
            out[kept++] = out[i];
    out.resize(kept);
}
// Whether the later values of a satellite repeat the held ones: each range and phase it carries is held
// with the same value. A repeat (the same data recorded twice) brings nothing, nor the loss-of-lock flag
// the decoder gave the copy when it met that data again after later epochs.
bool Repeats(const ObsValue* a, uint32_t na, const ObsValue* b, uint32_t nb)
{
    // Only ranges and phases decide; a later copy with none of them is not a repeat, so its other
    // values still merge.
    bool measured = false;
    for (uint32_t j = 0; j < nb; ++j) {
        if (b[j].kind != gnss::KindRange && b[j].kind != gnss::KindPhase)
            continue;
        measured = true;
        const ObsValue* end = a + na;
        if (std::find_if(a, end, [&](const ObsValue& v) {
                // Compares doubles exactly: any difference in a range or phase makes the copy new
                // data.
                return v.code == b[j].code && v.kind == b[j].kind && v.value == b[j].value;
            }) == end)
            return false;
    }
    return measured;
}
} // namespace

// A zero or absent field of the later epoch means not given, so it leaves the held one alone.
// Extras are matched by key with a linear search.
void StoredEpoch::Merge(const StoredEpoch& later)
{
    if (later.clockOffset != 0)
        clockOffset = later.clockOffset;
    if (later.clockValue2 != 0)
        clockValue2 = later.clockValue2;
    for (size_t i = 0; i < std::size(flags); ++i)
        if (later.flags[i] != 0)
            flags[i] = later.flags[i];
    for (const auto& [key, value] : later.extra) {
        auto it =
            std::find_if(extra.begin(), extra.end(), [key = key](const auto& x) { return x.first == key; });
        if (it == extra.end())
            extra.emplace_back(key, value);
        else
            it->second = value;
    }
    // Both satellite lists ascend: one pass through both.
    std::vector<StoredSat> mergedSats;
    std::vector<ObsValue> mergedValues;
    mergedSats.reserve(sats.size() + later.sats.size());
    mergedValues.reserve(values.size() + later.values.size());
    size_t a = 0, b = 0;
    while (a < sats.size() || b < later.sats.size()) {
        // Both flags are set when the satellite numbers match; once one side runs out, only the
        // other is taken. Example: held {3,5}, later {5,8}: 3 from held only, 5 from both, 8 from
        // later only.
        const bool takeA = b == later.sats.size() || (a < sats.size() && sats[a].sat <= later.sats[b].sat);
        const bool takeB = a == sats.size() || (b < later.sats.size() && later.sats[b].sat <= sats[a].sat);
        StoredSat s = takeA ? sats[a] : later.sats[b];
        // For a repeat, the later copy's frequency number, flags and values are ignored, but its
        // elevation is still taken.
        const bool repeat = takeA && takeB &&
                            Repeats(Values(sats[a]), sats[a].valueCount, later.Values(later.sats[b]),
                                    later.sats[b].valueCount);
        if (takeA && takeB) {
            const StoredSat& y = later.sats[b];
            if (y.freqNo != gnss::kFreqNotGiven && !repeat)
                s.freqNo = y.freqNo;
            if (y.flags != 0 && !repeat)
                s.flags = y.flags;
            if (y.elevation != 0)
                s.elevation = y.elevation;
        }
        // Values are rebuilt into a new vector, so each satellite's start index is recomputed
        // there.
        s.firstValue = static_cast<uint32_t>(mergedValues.size());
        MergeValues(takeA ? Values(sats[a]) : nullptr, takeA ? sats[a].valueCount : 0,
                    takeB && !repeat ? later.Values(later.sats[b]) : nullptr,
                    takeB && !repeat ? later.sats[b].valueCount : 0, mergedValues);
        s.valueCount = static_cast<uint32_t>(mergedValues.size()) - s.firstValue;
        mergedSats.push_back(s);
        a += takeA ? 1 : 0;
        b += takeB ? 1 : 0;
    }
    sats.swap(mergedSats);
    values.swap(mergedValues);
}

void StoredEpoch::Clear()
{
    // The vectors keep their capacity, so an epoch reused for reading does not reallocate each
    // time.
    time = GnssTime{};
    clockOffset = clockValue2 = 0;
    std::memset(flags, 0, sizeof flags);
    extra.clear();
    sats.clear();
    values.clear();
}

uint64_t StoredEpoch::Digest() const
{
    // 64-bit FNV-1a over the raw bytes of each field. The time is left out, and satellites and
    // values count in their stored order.
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](const auto& v) {
        unsigned char b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        for (const unsigned char c : b)
            h = (h ^ c) * 1099511628211ull;
    };
    add(clockOffset);
    add(clockValue2);
    for (const int8_t f : flags)
        add(f);
    for (const auto& [key, value] : extra) {
        add(key);
        add(value);
    }
    for (const StoredSat& s : sats) {
        add(s.sat);
        add(s.freqNo);
        add(s.flags);
        add(s.elevation);
        for (uint32_t i = 0; i < s.valueCount; ++i) {
            add(Values(s)[i].code);
            add(Values(s)[i].kind);
            add(Values(s)[i].value);
        }
    }
    return h;
}

EpochStore::EpochStore() = default;

EpochStore::~EpochStore()
{
    // Closes the temporary file, if any; the file is unnamed, so nothing else needs removing.
    Reset();
}

EpochStore::EpochStore(EpochStore&& other) noexcept
{
    *this = std::move(other);
}

EpochStore& EpochStore::operator=(EpochStore&& other) noexcept
{
    if (this == &other)
        return *this;
    // Closes this store's own file first. Clearing other.fd_ before other.Reset() keeps the
    // handed-over descriptor from being closed. The fallback folder moves too, since Reset does
    // not clear it.
    Reset();
    fd_ = other.fd_;
    failed_ = other.failed_;
    fallback_ = std::move(other.fallback_);
    inFallback_ = other.inFallback_;
    failure_ = std::move(other.failure_);
    count_ = other.count_;
    records_ = other.records_;
    written_ = other.written_;
    pending_ = std::move(other.pending_);
    inMemory_ = other.inMemory_;
    stepOffsets_ = std::move(other.stepOffsets_);
    inOrder_ = other.inOrder_;
    lastSeconds_ = other.lastSeconds_;
    order_ = std::move(other.order_);
    positionSteps_ = std::move(other.positionSteps_);
    parts_ = std::move(other.parts_);
    partStart_ = std::move(other.partStart_);
    partWeeks_ = std::move(other.partWeeks_);
    other.fd_ = -1;
    other.Reset();
    return *this;
}

void EpochStore::Reset()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    failed_ = false;
    inFallback_ = false;
    failure_.clear();
    count_ = 0;
    records_ = 0;
    written_ = 0;
    pending_.clear();
    inMemory_ = false;
    stepOffsets_.clear();
    inOrder_ = true;
    lastSeconds_ = 0;
    order_.clear();
    positionSteps_.clear();
    parts_.clear();
    partStart_.clear();
    partWeeks_.clear();
}

EpochStore EpochStore::Join(std::vector<EpochStore> parts, const std::vector<size_t>& keep,
                            const std::vector<int32_t>& weeks)
{
    // Parts with nothing kept are dropped, so partStart_ holds the first position of each kept
    // part plus the end. Example: counts {12,3,5} with keep {10,0,5} give partStart_ {0,10,15} and
    // two parts. A failed or out-of-order part marks the whole store failed.
    EpochStore joined;
    joined.partStart_.push_back(0);
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t n = std::min(i < keep.size() ? keep[i] : 0, parts[i].count_);
        if (n == 0)
            continue;
        joined.failed_ = joined.failed_ || parts[i].failed_ || !parts[i].inOrder_;
        joined.count_ += n;
        joined.partStart_.push_back(joined.count_);
        joined.partWeeks_.push_back(i < weeks.size() ? weeks[i] : 0);
        joined.parts_.push_back(std::move(parts[i]));
    }
    return joined;
}

bool EpochStore::Add(const StoredEpoch& e)
{
    // False only once the store has failed; an epoch left out for bad indexes or size still
    // returns true.
    if (failed_)
        return false;
    // Only the values the satellites point at are stored: a merged epoch may hold others.
    size_t values = 0;
    for (const StoredSat& s : e.sats) {
        // Written as a subtraction so that firstValue + valueCount cannot overflow.
        if (s.firstValue > e.values.size() || s.valueCount > e.values.size() - s.firstValue)
            return true; // left out rather than stored with bytes it does not have
        values += s.valueCount;
    }
    const size_t start = pending_.size();
    // Example: one extra, and two satellites with 3 and 1 values, give 4 + kHead + 12 + 42 + 48
    // bytes.
    const size_t size = kLength + kHead + e.extra.size() * kExtra + e.sats.size() * kSat + values * kValue;
    if (size > kMaxRecord)
        return true; // left out rather than stored half
    // Offsets count across the file and the buffer alike, so Reader can seek from record 0, 16, 32
    // and so on.
    if (records_ % kIndexStep == 0)
        stepOffsets_.push_back(written_ + start);
    // Growth of at least two blocks lets the buffer, drained at one block, usually be allocated
    // only once.
    pending_.resize(start + size, 2 * kWriteBlock);
    RecordWriter out(pending_.data() + start);
    out.Put(static_cast<uint32_t>(size));
    out.Put(e.time);
    out.Put(e.clockOffset);
    out.Put(e.clockValue2);
    for (int8_t f : e.flags)
        out.Put(f);
    out.Put(static_cast<uint32_t>(e.extra.size()));
    out.Put(static_cast<uint32_t>(e.sats.size()));
    for (const auto& [key, value] : e.extra) {
        out.Put(key);
        out.Put(value);
    }
    for (const StoredSat& s : e.sats) {
        out.Put(s.sat);
        out.Put(s.freqNo);
        out.Put(s.flags);
        out.Put(s.elevation);
        out.Put(s.valueCount);
        for (uint32_t i = 0; i < s.valueCount; ++i) {
            const ObsValue& v = e.values[s.firstValue + i];
            out.Put(v.code);
            out.Put(v.kind);
            out.Put(v.value);
        }
    }
    // An epoch of a time met before (the same data twice) is merged in time order as well.
    const double seconds = e.Seconds();
    // An epoch not at least 1 µs after the latest time so far marks the store out of order.
    // Example: times 10, 11, 11 mark it at the third.
    if (records_ > 0 && seconds < lastSeconds_ + kSameEpoch)
        inOrder_ = false;
    // Holds the greatest time seen, not the last one, so one early epoch is not compared against a
    // late one.
    lastSeconds_ = records_ > 0 ? std::max(lastSeconds_, seconds) : seconds;
    ++records_;
    // Positions equal records until SortByTime merges records of one time.
    count_ = records_;
    // Writes out only once the buffer holds a block or more.
    return pending_.size() < kWriteBlock || WriteOut();
}

bool EpochStore::WriteOut()
{
    if (failed_)
        return false;
    if (pending_.empty())
        return true;
    // The file is made at the first write-out, so a recording that never fills a block makes no
    // file.
    if (fd_ < 0 && !inFallback_) {
        const std::string folder = TemporaryFolder();
        fd_ = OpenTemporary(folder);
        // When the temporary file cannot be opened, the fallback is tried at once with the reason
        // from the failed open.
        if (fd_ < 0 && !MoveToFallback(folder, errno))
            return false;
    }
    // After a move, the same buffer is written again at the same offset into the fallback file.
    while (!WriteAt(fd_, pending_.data(), pending_.size(), written_)) {
        // A temporary folder that fills up: the epochs so far move on with the rest.
        if (inFallback_ || !MoveToFallback(TemporaryFolder(), errno)) {
            // The guard stops the reason from being added twice when MoveToFallback has already
            // recorded it.
            if (!failed_)
                failure_ += "; the folder " + fallback_ + ": " + std::strerror(errno);
            failed_ = true;
            return false;
        }
    }
    written_ += pending_.size();
    pending_.clear();
    return true;
}

// The store goes on in the fallback folder, with what it holds so far.
bool EpochStore::MoveToFallback(const std::string& folder, int error)
{
    // Set even when the move succeeds, so FailureText tells why the fallback folder was used.
    failure_ = "the temporary folder " + folder + ": " + std::strerror(error);
    inFallback_ = true;
    const int fd = fallback_.empty() ? -1 : OpenTemporary(fallback_);
    if (fd < 0) {
        if (!fallback_.empty())
            failure_ += "; the folder " + fallback_ + ": " + std::strerror(errno);
        failed_ = true;
        return false;
    }
    RawBytes block;
    block.resize(kWriteBlock);
    // Copies the bytes already written into the new file at the same offsets, one block at a time.
    for (uint64_t at = 0; at < written_;) {
        size_t got = 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kWriteBlock, written_ - at));
        if (!ReadAt(fd_, block.data(), want, at, got) || got != want || !WriteAt(fd, block.data(), got, at)) {
            failure_ += "; the folder " + fallback_ + ": " + std::strerror(errno);
            close(fd);
            failed_ = true;
            return false;
        }
        at += got;
    }
    // fd_ is -1 when opening the temporary file itself failed; nothing had been written then.
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    return true;
}

bool EpochStore::Finish()
{
    // True only when nothing ever went to a file: the records stay in pending_ and are read from
    // there.
    inMemory_ = fd_ < 0 && !inFallback_ && written_ == 0 && !failed_;
    // Write-out comes before sorting, because SortByTime reads every record back through
    // ReadBytes.
    const bool ok = (inMemory_ || WriteOut()) && (inOrder_ || SortByTime());
    if (!inMemory_)
        pending_.release();
    if (!ok)
        failed_ = true;
    return ok;
}

bool EpochStore::ReadBytes(uint8_t* to, size_t n, uint64_t offset, size_t& got) const
{
    if (!inMemory_)
        return ReadAt(fd_, to, n, offset, got);
    // Reading past the end of memory gives 0 bytes and still succeeds, as a read at the end of a
    // file would.
    got = offset < pending_.size() ? static_cast<size_t>(std::min<uint64_t>(n, pending_.size() - offset)) : 0;
    std::copy_n(pending_.data() + std::min<uint64_t>(offset, pending_.size()), got, to);
    return true;
}

// Rare: epochs that came out of order. Their times and offsets are gathered once and sorted; the records
// of one time make one position.
bool EpochStore::SortByTime()
{
    std::vector<std::pair<double, uint64_t>> times;
    times.reserve(records_);
    uint64_t offset = 0;
    // Reads only each record's length and time, and steps from record to record by length.
    for (size_t i = 0; i < records_; ++i) {
        uint8_t head[kLength + sizeof(GnssTime)];
        size_t got = 0;
        if (!ReadBytes(head, sizeof head, offset, got) || got != sizeof head)
            return false;
        uint32_t size = 0;
        GnssTime t{};
        std::memcpy(&size, head, kLength);
        std::memcpy(&t, head + kLength, sizeof t);
        // A length shorter than a header means the stored bytes are damaged, and the sort gives
        // up.
        if (size < kLength + kHead)
            return false;
        times.emplace_back(t.week * 604800.0 + t.secondsOfWeek, offset);
        offset += size;
    }
    // Stable, so records of one time keep the order they were added in, and the later one stands
    // when merged.
    std::stable_sort(times.begin(), times.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    order_.clear();
    order_.reserve(records_);
    positionSteps_.clear();
    size_t positions = 0;
    double first = 0; // time of the position's first record
    for (const auto& [t, o] : times) {
        // Compared with the first record of the position, not the one just before. Example: first
        // 100.0, then 100.0000005 joins it and 100.0000012 starts a new position.
        const bool same = !order_.empty() && t - first < kSameEpoch;
        if (!same) {
            if (positions % kIndexStep == 0)
                positionSteps_.push_back(order_.size());
            ++positions;
            first = t;
        }
        // Offsets stay below 2^63, so the top bit is free for the flag.
        order_.push_back(o | (same ? kSameTime : 0));
    }
    // With no merges, Seek uses the position as the index into order_ directly.
    if (positions == records_)
        positionSteps_.clear(); // position and record are one
    count_ = positions;
    return true;
}

EpochStore::Reader::Reader(const EpochStore& store) : store_(store) {}

bool EpochStore::Reader::Seek(size_t position)
{
    // Seeking to count_ is allowed: it is the end, where Next returns false.
    if (position > store_.count_)
        return false;
    position_ = position;
    if (!store_.parts_.empty()) {
        // The last part whose start is not past position. Example: partStart_ {0,10,15}: position
        // 12 gives part 1 at 2; position 15 gives index 2, the end.
        part_ = static_cast<size_t>(
            std::upper_bound(store_.partStart_.begin(), store_.partStart_.end(), position) -
            store_.partStart_.begin() - 1);
        if (part_ >= store_.parts_.size())
            return true; // at the end
        sub_ = std::make_unique<Reader>(store_.parts_[part_]);
        return sub_->Seek(position - store_.partStart_[part_]);
    }
    if (!store_.order_.empty()) {
        const std::vector<uint64_t>& order = store_.order_;
        if (store_.positionSteps_.empty() || position == store_.count_) {
            record_ = position == store_.count_ ? order.size() : position;
            return true;
        }
        // From the nearest kept position, over the records of the positions in between.
        record_ = store_.positionSteps_[position / kIndexStep];
        // Each step moves past one position: one record, then any records flagged as sharing its
        // time.
        for (size_t skip = position % kIndexStep; skip > 0; --skip)
            do
                ++record_;
            while (record_ < order.size() && (order[record_] & kSameTime));
        return true;
    }
    if (position == store_.count_)
        return true;
    // In file order: from the nearest kept offset, over the lengths of the records in between.
    offset_ = store_.stepOffsets_[position / kIndexStep];
    for (size_t skip = position % kIndexStep; skip > 0; --skip) {
        const uint8_t* p = Fill(offset_, kLength);
        if (!p)
            return false;
        uint32_t size = 0;
        std::memcpy(&size, p, kLength);
        if (size < kLength + kHead)
            return false;
        offset_ += size;
    }
    return true;
}

// Records of one time lie apart in the file (a log twice over): a few windows keep each run of them
// read in blocks.
const uint8_t* EpochStore::Reader::Fill(uint64_t offset, size_t need)
{
    // In memory, a pointer into the buffer itself is returned and nothing is copied.
    if (store_.inMemory_)
        return offset <= store_.pending_.size() && need <= store_.pending_.size() - offset
                   ? store_.pending_.data() + offset
                   : nullptr;
    Window* oldest = &windows_[0];
    // A hit refreshes the window's last use. Otherwise the least recently used window is reused;
    // one never used has 0 and goes first.
    for (Window& w : windows_) {
        if (offset >= w.offset && offset + need <= w.offset + w.bytes.size()) {
            w.used = ++uses_;
            return w.bytes.data() + (offset - w.offset);
        }
        if (w.used < oldest->used)
            oldest = &w;
    }
    Window& w = *oldest;
    const size_t want = std::max(need, kReadBlock);
    w.bytes.clear();
    w.bytes.resize(want);
    size_t got = 0;
    errno = 0;
    // A short read near the end of the data is fine as long as the needed bytes arrived.
    if (!store_.ReadBytes(w.bytes.data(), want, offset, got) || got < need) {
        // The caller only sees that writing failed: what failed is said here.
        const int error = got < need && errno == 0 ? EIO : errno;
        NoteFailure(kResultTemporaryStore,
                    std::string("they could not be read back from it (") + std::strerror(error) + ")");
        w.bytes.clear();
        return nullptr;
    }
    w.bytes.resize(got);
    w.offset = offset;
    w.used = ++uses_;
    // The pointer lasts only until a later Fill reuses this window.
    return w.bytes.data();
}

bool EpochStore::Reader::Next(StoredEpoch& e)
{
    if (store_.parts_.empty())
        return NextOwn(e);
    if (position_ >= store_.count_)
        return false;
    // A part is opened when reading starts without a Seek, and when the position crosses into the
    // next part's start.
    if (!sub_ || position_ >= store_.partStart_[part_ + 1]) {
        if (sub_)
            ++part_;
        sub_ = std::make_unique<Reader>(store_.parts_[part_]);
    }
    if (!sub_->Next(e))
        return false;
    if (const int32_t weeks = store_.partWeeks_[part_]; weeks != 0) {
        // Moves a part's epochs on by that part's weeks entry given to Join.
        e.time.week += weeks;
        WSymds(nullptr, &e.time);
    }
    ++position_;
    return true;
}

bool EpochStore::Reader::NextOwn(StoredEpoch& e)
{
    // A store with neither a file nor bytes in memory has nothing to read.
    if (position_ >= store_.count_ || (store_.fd_ < 0 && !store_.inMemory_))
        return false;
    const std::vector<uint64_t>& order = store_.order_;
    if (order.empty()) {
        // In file order, the end of this record is where the next one starts.
        if (!ReadRecord(offset_, e, offset_))
            return false;
        ++position_;
        return true;
    }
    uint64_t end = 0;
    // Reads the position's first record, then merges each following flagged record into it.
    // record_ ends at the next position's first record.
    if (record_ >= order.size() || !ReadRecord(order[record_] & ~kSameTime, e, end))
        return false;
    for (++record_; record_ < order.size() && (order[record_] & kSameTime); ++record_) {
        // later_ lives in the Reader, so its vectors keep their capacity from call to call.
        if (!ReadRecord(order[record_] & ~kSameTime, later_, end))
            return false;
        e.Merge(later_);
    }
    ++position_;
    return true;
}

bool EpochStore::Reader::ReadRecord(uint64_t offset, StoredEpoch& e, uint64_t& end)
{
    // The length is read first, so that the second Fill can ask for the whole record.
    const uint8_t* p = Fill(offset, kLength);
    if (!p)
        return false;
    uint32_t size = 0;
    std::memcpy(&size, p, kLength);
    // The length is checked before the second Fill, so a corrupt length never makes a huge read.
    if (size < kLength + kHead || size > kMaxRecord || !(p = Fill(offset, size)))
        return false;
    // Reading stops at the record's length, so a count that claims more than is there sets Short.
    RecordReader in(p + kLength, size - kLength);
    e.time = in.Get<GnssTime>();
    e.clockOffset = in.Get<double>();
    e.clockValue2 = in.Get<double>();
    for (int8_t& f : e.flags)
        f = in.Get<int8_t>();
    const uint32_t extras = in.Get<uint32_t>();
    const uint32_t sats = in.Get<uint32_t>();
    // Rough bounds check, computed in 64 bits, that comes before resize, so a damaged count cannot
    // make a huge vector.
    if (in.Short() || extras * kExtra + sats * static_cast<uint64_t>(kSat) > size)
        return false;
    e.extra.resize(extras);
    for (auto& [key, value] : e.extra) {
        key = in.Get<int32_t>();
        value = in.Get<double>();
    }
    e.sats.resize(sats);
    e.values.clear();
    for (StoredSat& s : e.sats) {
        s.sat = in.Get<int32_t>();
        s.freqNo = in.Get<int8_t>();
        s.flags = in.Get<int32_t>();
        s.elevation = in.Get<double>();
        s.valueCount = in.Get<uint32_t>();
        s.firstValue = static_cast<uint32_t>(e.values.size());
        // The same guard for each satellite's value count before its values are read.
        if (in.Short() || s.valueCount * static_cast<uint64_t>(kValue) > size)
            return false;
        for (uint32_t i = 0; i < s.valueCount; ++i) {
            ObsValue v{};
            v.code = in.Get<int16_t>();
            v.kind = in.Get<int16_t>();
            v.value = in.Get<double>();
            e.values.push_back(v);
        }
    }
    if (in.Short())
        return false;
    end = offset + size;
    return true;
}

} // namespace readraw
