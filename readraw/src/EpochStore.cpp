#include "EpochStore.h"

#include "core/DeHub.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace readraw {

namespace {
constexpr size_t kWriteBlock = 256 * 1024;
constexpr size_t kReadBlock = 64 * 1024;
// Field sizes of a record: its length, the head, one extra value, one satellite, one value.
constexpr size_t kLength = 4;
constexpr size_t kHead = sizeof(GnssTime) + 2 * sizeof(double) + 4 + 2 * sizeof(uint32_t);
constexpr size_t kExtra = 4 + 8;
constexpr size_t kSat = 4 + 1 + 4 + 8 + 4;
constexpr size_t kValue = 2 + 2 + 8;
constexpr size_t kMaxRecord = 64u << 20; // no decoder delivers an epoch anywhere near this

// Writes fields one after the other into room made beforehand.
class RecordWriter {
public:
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

std::string TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// -1 and errno when the folder cannot take the file.
int OpenTemporary(const std::string& folder)
{
    // Unnamed where the file system allows it: nothing is left behind, whatever happens to the process.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = folder + "/kvl-epochs-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(pattern.c_str());
    return fd;
}

bool WriteAt(int fd, const uint8_t* from, size_t n, uint64_t offset)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, from + done, n - done, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool ReadAt(int fd, uint8_t* to, size_t n, uint64_t offset, size_t& got)
{
    got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, to + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return true;
}
} // namespace

void StoredEpoch::Clear()
{
    time = GnssTime{};
    clockOffset = clockValue2 = 0;
    std::memset(flags, 0, sizeof flags);
    extra.clear();
    sats.clear();
    values.clear();
}

EpochStore::EpochStore() = default;

EpochStore::~EpochStore()
{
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
    Reset();
    fd_ = other.fd_;
    failed_ = other.failed_;
    fallback_ = std::move(other.fallback_);
    inFallback_ = other.inFallback_;
    failure_ = std::move(other.failure_);
    count_ = other.count_;
    written_ = other.written_;
    pending_ = std::move(other.pending_);
    stepOffsets_ = std::move(other.stepOffsets_);
    inOrder_ = other.inOrder_;
    lastSeconds_ = other.lastSeconds_;
    order_ = std::move(other.order_);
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
    written_ = 0;
    pending_.clear();
    stepOffsets_.clear();
    inOrder_ = true;
    lastSeconds_ = 0;
    order_.clear();
    parts_.clear();
    partStart_.clear();
    partWeeks_.clear();
}

EpochStore EpochStore::Join(std::vector<EpochStore> parts, const std::vector<size_t>& keep,
                            const std::vector<int32_t>& weeks)
{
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
    if (failed_)
        return false;
    const size_t start = pending_.size();
    const size_t size = kLength + kHead + e.extra.size() * kExtra + e.sats.size() * kSat +
                        e.values.size() * kValue;
    if (size > kMaxRecord)
        return true; // left out rather than stored half
    if (count_ % kIndexStep == 0)
        stepOffsets_.push_back(written_ + start);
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
    const double seconds = e.Seconds();
    if (count_ > 0 && seconds < lastSeconds_)
        inOrder_ = false;
    lastSeconds_ = count_ > 0 ? std::max(lastSeconds_, seconds) : seconds;
    ++count_;
    return pending_.size() < kWriteBlock || WriteOut();
}

bool EpochStore::WriteOut()
{
    if (failed_)
        return false;
    if (pending_.empty())
        return true;
    if (fd_ < 0 && !inFallback_) {
        const std::string folder = TemporaryFolder();
        fd_ = OpenTemporary(folder);
        if (fd_ < 0 && !MoveToFallback(folder, errno))
            return false;
    }
    while (!WriteAt(fd_, pending_.data(), pending_.size(), written_)) {
        // A temporary folder that fills up: the epochs so far move on with the rest.
        if (inFallback_ || !MoveToFallback(TemporaryFolder(), errno)) {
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
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    return true;
}

bool EpochStore::Finish()
{
    const bool ok = WriteOut() && (inOrder_ || SortByTime());
    pending_.release();
    if (!ok)
        failed_ = true;
    return ok;
}

// Rare: epochs that came out of order. Their times and offsets are gathered once and sorted.
bool EpochStore::SortByTime()
{
    std::vector<std::pair<double, uint64_t>> times;
    times.reserve(count_);
    uint64_t offset = 0;
    for (size_t i = 0; i < count_; ++i) {
        uint8_t head[kLength + sizeof(GnssTime)];
        size_t got = 0;
        if (!ReadAt(fd_, head, sizeof head, offset, got) || got != sizeof head)
            return false;
        uint32_t size = 0;
        GnssTime t{};
        std::memcpy(&size, head, kLength);
        std::memcpy(&t, head + kLength, sizeof t);
        if (size < kLength + kHead)
            return false;
        times.emplace_back(t.week * 604800.0 + t.secondsOfWeek, offset);
        offset += size;
    }
    std::stable_sort(times.begin(), times.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    order_.clear();
    order_.reserve(count_);
    for (const auto& [t, o] : times)
        order_.push_back(o);
    return true;
}

EpochStore::Reader::Reader(const EpochStore& store) : store_(store) {}

bool EpochStore::Reader::Seek(size_t position)
{
    if (position > store_.count_)
        return false;
    position_ = position;
    if (!store_.parts_.empty()) {
        part_ = static_cast<size_t>(
            std::upper_bound(store_.partStart_.begin(), store_.partStart_.end(), position) -
            store_.partStart_.begin() - 1);
        if (part_ >= store_.parts_.size())
            return true; // at the end
        sub_ = std::make_unique<Reader>(store_.parts_[part_]);
        return sub_->Seek(position - store_.partStart_[part_]);
    }
    if (!store_.order_.empty() || position == store_.count_)
        return true;
    // In file order: from the nearest kept offset, over the lengths of the records in between.
    offset_ = store_.stepOffsets_[position / kIndexStep];
    for (size_t skip = position % kIndexStep; skip > 0; --skip) {
        if (!Fill(offset_, kLength))
            return false;
        uint32_t size = 0;
        std::memcpy(&size, At(offset_), kLength);
        if (size < kLength + kHead)
            return false;
        offset_ += size;
    }
    return true;
}

bool EpochStore::Reader::Fill(uint64_t offset, size_t need)
{
    if (offset >= bufferOffset_ && offset + need <= bufferOffset_ + buffer_.size())
        return true;
    const size_t want = std::max(need, kReadBlock);
    buffer_.clear();
    buffer_.resize(want);
    size_t got = 0;
    if (!ReadAt(store_.fd_, buffer_.data(), want, offset, got) || got < need) {
        buffer_.clear();
        return false;
    }
    buffer_.resize(got);
    bufferOffset_ = offset;
    return true;
}

bool EpochStore::Reader::Next(StoredEpoch& e)
{
    if (store_.parts_.empty())
        return NextOwn(e);
    if (position_ >= store_.count_)
        return false;
    if (!sub_ || position_ >= store_.partStart_[part_ + 1]) {
        if (sub_)
            ++part_;
        sub_ = std::make_unique<Reader>(store_.parts_[part_]);
    }
    if (!sub_->Next(e))
        return false;
    if (const int32_t weeks = store_.partWeeks_[part_]; weeks != 0) {
        e.time.week += weeks;
        WSymds(nullptr, &e.time);
    }
    ++position_;
    return true;
}

bool EpochStore::Reader::NextOwn(StoredEpoch& e)
{
    if (position_ >= store_.count_ || store_.fd_ < 0)
        return false;
    const uint64_t offset = store_.order_.empty() ? offset_ : store_.order_[position_];
    if (!Fill(offset, kLength))
        return false;
    uint32_t size = 0;
    std::memcpy(&size, At(offset), kLength);
    if (size < kLength + kHead || size > kMaxRecord || !Fill(offset, size))
        return false;
    RecordReader in(At(offset) + kLength, size - kLength);
    e.time = in.Get<GnssTime>();
    e.clockOffset = in.Get<double>();
    e.clockValue2 = in.Get<double>();
    for (int8_t& f : e.flags)
        f = in.Get<int8_t>();
    const uint32_t extras = in.Get<uint32_t>();
    const uint32_t sats = in.Get<uint32_t>();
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
    ++position_;
    offset_ = offset + size;
    return true;
}

} // namespace readraw
