// Which bytes of a GREIS stream are its own messages. The decoder knows a few dozen of the receiver's
// messages and skips the rest, so what it skips says little; but every message, known or not, starts with a
// two-character id and its body length in three hexadecimal digits, which lets the stream be followed
// message by message and the bytes that are no message (another format's part between) be told exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace readraw {

constexpr uint8_t kFormatGreis = 7; // the core's type id of GREIS

class GreisTrace {
public:
    using Runs = std::vector<std::pair<int64_t, int64_t>>;

    // The stream's next bytes (the first at offset `at` of the file, right after the bytes fed before).
    // Runs of bytes that are no message, [from, to) in offsets of the file, are appended to `foreign` once
    // they have ended; runs less than a message's length apart are one run.
    void Feed(const uint8_t* data, size_t n, int64_t at, Runs& foreign);
    // The stream has ended: a run still open ends with it.
    void Finish(Runs& foreign);

private:
    void Follow(bool ended, Runs& foreign);
    void Foreign(int64_t at, Runs& foreign);
    // A message of `length` bytes begins at `at`: its bytes are passed over.
    void Message(int64_t at, int64_t length);

    std::vector<uint8_t> held_; // bytes not yet followed: a header or message not yet whole
    int64_t heldAt_ = 0;        // the offset of the first of them
    int64_t bodyLeft_ = 0;      // bytes of the message under way still to pass over
    bool inForeign_ = false;    // the bytes followed last were no message
    int64_t messageAt_ = -1, messageEnd_ = -1; // where the latest message began and ends
    int64_t runFrom_ = -1, runTo_ = -1; // the latest run of bytes that are no message, not yet handed out
};

} // namespace readraw
