// The epochs of one recording between reading and printing: kept compact in an unnamed temporary file,
// so that a recording of any length converts in memory that does not grow with its length (a short one,
// within the block that would be written out, stays in memory).
#pragma once

#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/GnssEpoch40.h"

namespace readraw {

// One satellite of a stored epoch: its entry and the elevation (radians, 0 when unknown).
struct StoredSat {
    int32_t sat = 0;
    int8_t freqNo = 0;
    int32_t flags = 0;
    double elevation = 0;
    uint32_t firstValue = 0; // index into StoredEpoch::values
    uint32_t valueCount = 0;
};

// An epoch as the store holds it: flat vectors, reused from one epoch to the next.
struct StoredEpoch {
    GnssTime time{};
    double clockOffset = 0;
    double clockValue2 = 0;
    int8_t flags[4] = {};
    std::vector<std::pair<int32_t, double>> extra;
    std::vector<StoredSat> sats; // ascending satellite number
    std::vector<ObsValue> values;

    double Seconds() const { return time.week * 604800.0 + time.secondsOfWeek; }
    void Clear();
    // Takes in a later epoch of the same time: satellites and signals join those held, and where both
    // hold a value of one signal and kind, the later value stands.
    void Merge(const StoredEpoch& later);
    // A digest of everything the writers read of it but its time: two decodings of one epoch gave it alike
    // when they agree.
    uint64_t Digest() const;
    // The values of one satellite.
    const ObsValue* Values(const StoredSat& s) const { return values.data() + s.firstValue; }
};

// A byte buffer without the zero-filling of a vector: every byte is written before it is read.
class RawBytes {
public:
    uint8_t* data() { return p_.get(); }
    const uint8_t* data() const { return p_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void release()
    {
        p_.reset();
        size_ = capacity_ = 0;
    }
    // least: the room taken at once when growing, so that a buffer that fills and drains again and again
    // is allocated once.
    void resize(size_t n, size_t least = 0)
    {
        if (n > capacity_) {
            const size_t grown = std::max({n, 2 * capacity_, least});
            std::unique_ptr<uint8_t[]> q(new uint8_t[grown]);
            if (size_ != 0)
                std::copy(p_.get(), p_.get() + size_, q.get());
            p_ = std::move(q);
            capacity_ = grown;
        }
        size_ = n;
    }

private:
    std::unique_ptr<uint8_t[]> p_;
    size_t size_ = 0, capacity_ = 0;
};

class EpochStore {
public:
    EpochStore();
    ~EpochStore();
    EpochStore(EpochStore&&) noexcept;
    EpochStore& operator=(EpochStore&&) noexcept;

    // Appends an epoch; false when the temporary file cannot be written.
    bool Add(const StoredEpoch& e);
    // Ends writing: flushes what is buffered and, when epochs came out of order, puts them in time order
    // with the epochs of one time merged into one (the same data twice, overlapping pieces of a log).
    // False when anything failed on the way.
    bool Finish();

    // Where the epochs go when the temporary folder ($TMPDIR, else /tmp) cannot take them.
    void SetFallbackFolder(const std::string& folder) { fallback_ = folder; }
    const std::string& FallbackFolder() const { return fallback_; }
    // Why the store failed: the folders tried and the system's reasons.
    const std::string& FailureText() const { return failure_; }

    // Epochs by position: once writing has finished, one per time.
    size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    bool Failed() const { return failed_; }
    // Whether the epochs were added in time order, each later than the one before.
    bool InOrder() const { return inOrder_; }

    // One store of stores written one after the other, each in time order: the first keep[i] epochs of
    // parts[i], in turn, their weeks moved on by weeks[i] (a part that could not know the week it began in).
    static EpochStore Join(std::vector<EpochStore> parts, const std::vector<size_t>& keep,
                           const std::vector<int32_t>& weeks = {});

    // Reads epochs by position in time order once writing has finished, the epochs of one time merged in
    // the order added; any number of readers may work at once, from any thread.
    class Reader {
    public:
        explicit Reader(const EpochStore& store);
        // Moves to a position; the next Next() returns that epoch.
        bool Seek(size_t position);
        // The epoch at the current position, then moves on; false at the end or on a read error.
        bool Next(StoredEpoch& e);

    private:
        bool NextOwn(StoredEpoch& e);
        // The record at offset into e; end: the offset after it.
        bool ReadRecord(uint64_t offset, StoredEpoch& e, uint64_t& end);
        // need bytes from offset on, read in blocks; null on a read error.
        const uint8_t* Fill(uint64_t offset, size_t need);
        struct Window {
            RawBytes bytes;
            uint64_t offset = 0;
            uint64_t used = 0; // when last used
        };
        const EpochStore& store_;
        size_t position_ = 0;
        uint64_t offset_ = 0; // of the record at position_ when in file order
        size_t record_ = 0;   // index into order_ of the first record at position_ when in time order
        StoredEpoch later_;   // a further record of the same time
        Window windows_[4];
        uint64_t uses_ = 0;
        // A joined store is read part by part.
        size_t part_ = 0;
        std::unique_ptr<Reader> sub_;
    };

private:
    friend class Reader;
    static constexpr size_t kIndexStep = 16; // every kIndexStep-th record's offset is kept
    // Marks an entry of order_ whose record has the time of the one before.
    static constexpr uint64_t kSameTime = uint64_t{1} << 63;

    bool WriteOut();
    bool MoveToFallback(const std::string& folder, int error);
    // The stored bytes from offset on, from the file or from memory.
    bool ReadBytes(uint8_t* to, size_t n, uint64_t offset, size_t& got) const;
    bool SortByTime();
    void Reset();

    int fd_ = -1;
    bool failed_ = false;
    std::string fallback_;
    bool inFallback_ = false;
    std::string failure_;
    size_t count_ = 0;     // positions
    size_t records_ = 0;   // records written
    uint64_t written_ = 0; // bytes in the file
    RawBytes pending_;
    // Epochs that never filled a block to write out stay in memory: a short recording makes no file.
    bool inMemory_ = false;
    std::vector<uint64_t> stepOffsets_; // offset of record k * kIndexStep
    bool inOrder_ = true;
    double lastSeconds_ = 0;
    // Only for epochs added out of order: every record's offset in time order, kSameTime set on those
    // merged into the record before; with such, the index into order_ of every kIndexStep-th position.
    std::vector<uint64_t> order_;
    std::vector<size_t> positionSteps_;
    // A joined store: its parts and the first position of each (and the end).
    std::vector<EpochStore> parts_;
    std::vector<size_t> partStart_;
    std::vector<int32_t> partWeeks_;
};

} // namespace readraw
