// The EF body scrambler: a 64-bit block routine of eight rounds keyed by a password of 1 to 255 bytes,
// applied in place to consecutive 8-byte blocks from offset 20. Only blocks that lie whole inside the
// frame (body sum included) are scrambled; a shorter tail stays clear, so every frame can be restored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ef {

class Scrambler {
public:
    static constexpr int kMaxPassword = 255;
    static constexpr int kRounds = 8;
    static constexpr size_t kBlock = 8;

    // Cuts the length to 255; 0 (or no bytes) switches scrambling off. Returns 0.
    int SetPassword(const uint8_t* bytes, int32_t length);
    int32_t PasswordLength() const { return length_; }
    // Byte k of round key r is password byte (k - r) mod n. Returns 1.
    int MakeRoundKeys(const uint8_t* password, int32_t n);

    // One block; in and out may be the same bytes. Returns 0.
    int ScrambleBlock(const uint8_t* in, uint8_t* out) const;
    int UnscrambleBlock(const uint8_t* in, uint8_t* out) const;

    // Appends the sum of the clear body (offsets 20 on) and scrambles the whole blocks of the frame.
    // The frame must hold at least the 20-byte head. Returns 1.
    int ScrambleFrame(std::vector<uint8_t>& frame) const;
    // A reader's side: restores the body of a scrambled frame of the given length in place; true when
    // the sum of the restored body equals the u16 at its end. Nothing outside the frame is touched.
    bool RestoreFrame(uint8_t* frame, size_t length) const;

private:
    uint8_t password_[kMaxPassword] = {};
    int32_t length_ = 0;
    uint8_t roundKeys_[kRounds][4] = {};
};

} // namespace ef
