// Growable byte queue in whole pages, behind every input channel of the decoding core.
#pragma once

#include <cstdint>

class CBuffer {
public:
    static constexpr uint32_t kPage = 4096;

    // A default-built buffer holds null start and end pointers and zero capacity.
    CBuffer() = default;
    virtual ~CBuffer();
    // Copying is deleted, so two buffers never share the same start and end pointers.
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Capacity is read straight from the field, while length comes from a separate member
    // function.
    uint32_t GetCapacity() const { return capacity; }
    uint32_t GetLength() const;
    uint32_t Reserve(uint32_t size);
    uint32_t Trim(uint32_t size);
    uint32_t Append(const void* data, uint32_t count);
    uint32_t Find(const void* pattern, uint32_t patternLength, uint32_t from) const;
    uint32_t Read(void* destination, uint32_t count, uint32_t offset, int keep);
    uint32_t DeleteRange(uint32_t count, uint32_t offset);
    void Clear();
    uint8_t* GetData(uint32_t offset) const;

private:
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    uint32_t capacity = 0;
};
