// Bounded reads of a wire frame: every field is read at its offset with an explicit byte order, and a
// read past the end yields 0 and marks the reader short, so that a decoder leaves such a message alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t size() const { return size_; }
    bool isShort() const { return short_; }
    // True when count bytes from offset lie inside the frame.
    bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    const uint8_t* Ptr(size_t offset, size_t count)
    {
        if (!Has(offset, count)) {
            short_ = true;
            return nullptr;
        }
        return data_ + offset;
    }

    uint8_t U8(size_t o) { return static_cast<uint8_t>(Le(o, 1)); }
    int8_t I8(size_t o) { return static_cast<int8_t>(U8(o)); }
    uint16_t U16(size_t o) { return static_cast<uint16_t>(Le(o, 2)); }
    int16_t I16(size_t o) { return static_cast<int16_t>(U16(o)); }
    uint32_t U32(size_t o) { return static_cast<uint32_t>(Le(o, 4)); }
    int32_t I32(size_t o) { return static_cast<int32_t>(U32(o)); }
    uint64_t U64(size_t o) { return Le(o, 8); }
    float F32(size_t o)
    {
        const uint32_t bits = U32(o);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    double F64(size_t o)
    {
        const uint64_t bits = U64(o);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    uint16_t U16Be(size_t o) { return static_cast<uint16_t>(Be(o, 2)); }
    uint32_t U32Be(size_t o) { return static_cast<uint32_t>(Be(o, 4)); }

private:
    uint64_t Le(size_t o, size_t n)
    {
        const uint8_t* p = Ptr(o, n);
        if (!p)
            return 0;
        uint64_t v = 0;
        for (size_t i = n; i-- > 0;)
            v = (v << 8) | p[i];
        return v;
    }
    uint64_t Be(size_t o, size_t n)
    {
        const uint8_t* p = Ptr(o, n);
        if (!p)
            return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    bool short_ = false;
};
