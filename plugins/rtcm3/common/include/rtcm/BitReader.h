// Most-significant-bit-first field reader over one message body, shared by every decoder of bit-packed
// messages. It never reads past the body it was given: a field that does not fit there yields 0 and
// makes the reader short, and every later read of the message yields 0 as well, so a decoder checks
// IsShort() once after its fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtcm {

class BitReader {
public:
    static constexpr int kMaxField = 64;

    BitReader() = default;
    BitReader(const uint8_t* body, size_t size) { Start(body, size); }

    void Start(const uint8_t* body, size_t size)
    {
        next_ = body;
        left_ = body ? size : 0;
        held_ = 0;
        acc_ = 0;
        short_ = false;
    }

    // The next n bits (0 to 64) as an unsigned number; 0 reads nothing.
    uint64_t U(int n)
    {
        if (n <= 0 || n > kMaxField) {
            if (n != 0)
                MarkShort();
            return 0;
        }
        if (n <= kPiece)
            return Take(n);
        // Wider fields in two pieces, so that no shift ever reaches 64.
        const uint64_t high = Take(n - kPiece);
        const uint64_t low = Take(kPiece);
        return short_ ? 0 : (high << kPiece) | low;
    }

    // The next n bits (1 to 64) as a two's-complement number.
    int64_t S(int n)
    {
        uint64_t v = U(n);
        if (n > 0 && n < kMaxField && ((v >> (n - 1)) & 1))
            v |= ~uint64_t{0} << n;
        return static_cast<int64_t>(v);
    }

    void Skip(int n)
    {
        for (; n > kPiece; n -= kPiece)
            Take(kPiece);
        U(n);
    }

    bool IsShort() const { return short_; }
    size_t BitsLeft() const { return left_ * 8 + static_cast<size_t>(held_); }

private:
    static constexpr int kPiece = 32;

    // 1 to 32 bits. At most 7 bits are held before a read, so the accumulator holds at most 39.
    uint64_t Take(int n)
    {
        if (short_ || BitsLeft() < static_cast<size_t>(n)) {
            MarkShort();
            return 0;
        }
        while (held_ < n) {
            acc_ = (acc_ << 8) | *next_++;
            held_ += 8;
            --left_;
        }
        const uint64_t v = (acc_ << (64 - held_)) >> (64 - n);
        held_ -= n;
        return v;
    }

    void MarkShort()
    {
        short_ = true;
        left_ = 0;
        held_ = 0;
        acc_ = 0;
    }

    const uint8_t* next_ = nullptr;
    size_t left_ = 0;
    int held_ = 0;
    uint64_t acc_ = 0;
    bool short_ = false;
};

} // namespace rtcm
