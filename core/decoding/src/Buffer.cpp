// Growable byte queue in whole pages: the stored bytes always begin at the start of the storage.
#include "core/Buffer.h"

#include <cstring>

#include "platform/Pages.h"

static_assert(CBuffer::kPage == platform::kPageSize, "the buffer works in platform pages");

namespace {

// Bytes in the smallest whole number of pages that holds size bytes; may exceed 32 bits.
uint64_t PagesFor(uint64_t size) {
    return (size + CBuffer::kPage - 1) / CBuffer::kPage * CBuffer::kPage;
}

// Moves the stored bytes into new storage of newCapacity bytes (a whole number of pages, at least the
// length; 0 releases everything) and releases the old pages. Leaves everything unchanged and returns
// false when the system refuses the pages.
bool MoveStorage(uint8_t *&start, uint8_t *&end, uint32_t &capacity, uint32_t newCapacity) {
    const size_t length = start ? static_cast<size_t>(end - start) : 0;
    uint8_t *storage = nullptr;
    if (newCapacity != 0) {
        storage = static_cast<uint8_t *>(platform::AllocatePages(newCapacity));
        if (!storage)
            return false;
        if (length != 0)
            std::memcpy(storage, start, length);
    }
    platform::FreePages(start, capacity);
    start = storage;
    end = storage ? storage + length : nullptr;
    capacity = newCapacity;
    return true;
}

} // namespace

CBuffer::~CBuffer() {
    platform::FreePages(start, capacity);
}

uint32_t CBuffer::GetLength() const {
    return start ? static_cast<uint32_t>(end - start) : 0;
}

uint32_t CBuffer::Reserve(uint32_t size) {
    if (size < capacity)
        return 0;
    const uint64_t newCapacity = PagesFor(size);
    if (newCapacity > UINT32_MAX)
        return 0;
    if (newCapacity == capacity) // same page count: nothing to move
        return capacity;
    if (!MoveStorage(start, end, capacity, static_cast<uint32_t>(newCapacity)))
        return 0;
    return capacity;
}

uint32_t CBuffer::Trim(uint32_t size) {
    if (size < GetLength())
        return 0;
    const uint64_t newCapacity = PagesFor(size);
    if (newCapacity >= capacity)
        return 0;
    if (!MoveStorage(start, end, capacity, static_cast<uint32_t>(newCapacity)))
        return 0;
    return capacity;
}

uint32_t CBuffer::Append(const void *data, uint32_t count) {
    if (count == 0)
        return 0;
    const uint32_t length = GetLength();
    const uint64_t needed = uint64_t(length) + count;
    if (needed > UINT32_MAX)
        return 0;
    const uint8_t *source = static_cast<const uint8_t *>(data);
    if (needed > capacity) {
        // The data may lie in the stored bytes themselves, which move with the storage.
        const bool inside = start && source >= start && source < end;
        const size_t sourceOffset = inside ? static_cast<size_t>(source - start) : 0;
        Reserve(static_cast<uint32_t>(needed));
        if (capacity < needed)
            return 0;
        if (inside)
            source = start + sourceOffset;
    }
    std::memmove(end, source, count);
    end += count;
    return count;
}

uint32_t CBuffer::Find(const void *pattern, uint32_t patternLength, uint32_t from) const {
    if (patternLength == 0)
        return 0;
    if (uint64_t(patternLength) + from > GetLength())
        return 0;
    const uint8_t *wanted = static_cast<const uint8_t *>(pattern);
    const uint8_t first = wanted[0];
    const uint8_t *p = start + from;
    const uint8_t *last = end - patternLength; // last offset where the pattern still fits
    while (p <= last) {
        p = static_cast<const uint8_t *>(std::memchr(p, first, static_cast<size_t>(last - p) + 1));
        if (!p)
            return 0;
        if (std::memcmp(p + 1, wanted + 1, patternLength - 1) == 0)
            return static_cast<uint32_t>(p - start) + patternLength;
        ++p;
    }
    return 0;
}

uint32_t CBuffer::Read(void *destination, uint32_t count, uint32_t offset, int keep) {
    if (uint64_t(offset) + count > capacity)
        return 0;
    const uint32_t length = GetLength();
    if (uint64_t(offset) + count > length)
        count = offset >= length ? 0 : length - offset;
    if (count != 0) {
        std::memmove(destination, start + offset, count);
        if (keep == 0) {
            std::memmove(start + offset, start + offset + count, length - offset - count);
            end -= count;
        }
    }
    Trim(GetLength());
    return count;
}

uint32_t CBuffer::DeleteRange(uint32_t count, uint32_t offset) {
    if (uint64_t(offset) + count > capacity)
        return 0;
    const uint32_t length = GetLength();
    if (uint64_t(offset) + count >= length)
        count = offset >= length ? 0 : length - offset;
    if (count != 0) {
        std::memmove(start + offset, start + offset + count, length - offset - count);
        end -= count;
    }
    Trim(GetLength());
    return count;
}

void CBuffer::Clear() {
    end = start;
    Trim(kPage);
}

uint8_t *CBuffer::GetData(uint32_t offset) const {
    if (!start || offset > GetLength())
        return nullptr;
    return start + offset;
}
