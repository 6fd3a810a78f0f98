// Reads a fuzz input from both ends: stream bytes from the front, the choices that steer a harness from
// the back. A seed thus keeps its byte stream in one readable piece with its choices behind it. Once the
// two ends meet, every read gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvlfuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), front_(0), back_(size) {}

    size_t Remaining() const { return back_ - front_; }

    // Up to count bytes from the front; count is set to what was taken.
    const uint8_t* Front(size_t& count)
    {
        if (count > Remaining())
            count = Remaining();
        const uint8_t* p = data_ + front_;
        front_ += count;
        return p;
    }

    uint8_t FrontByte() { return Remaining() ? data_[front_++] : 0; }

    template <typename T> T FrontValue()
    {
        uint8_t bytes[sizeof(T)] = {};
        for (uint8_t& b : bytes)
            b = FrontByte();
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    uint8_t BackByte() { return Remaining() ? data_[--back_] : 0; }

private:
    const uint8_t* data_;
    size_t front_;
    size_t back_;
};

} // namespace kvlfuzz
