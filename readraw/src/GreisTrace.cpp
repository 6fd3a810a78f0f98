#include "GreisTrace.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "NmeaRecords.h"

namespace readraw {

namespace {
constexpr size_t kHeader = 5;                // id, then body length
constexpr int64_t kLongest = 0xFFF + kHeader; // the longest message
constexpr size_t kMaxSentence = 256;          // longer than any NMEA sentence a receiver sends

// The whole length of the message whose header starts at p (kHeader bytes), or 0 where none does.
int64_t MessageLength(const uint8_t* p)
{
    auto idChar = [](uint8_t c) { return c >= '0' && c <= '~'; };
    if (!idChar(p[0]) || !idChar(p[1]))
        return 0;
    const char* digits = reinterpret_cast<const char*>(p) + 2;
    uint32_t body = 0;
    const auto [end, error] = std::from_chars(digits, digits + 3, body, 16);
    return error == std::errc() && end == digits + 3 && body > 0 ? body + static_cast<int64_t>(kHeader) : 0;
}

// The check of a binary message: its last byte, over the bytes before it.
bool ChecksumMatches(const uint8_t* p, size_t length)
{
    auto rotate = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 6)); };
    uint8_t cs = 0;
    for (size_t i = 0; i + 1 < length; ++i)
        cs = static_cast<uint8_t>(rotate(cs) ^ p[i]);
    return rotate(cs) == p[length - 1];
}
} // namespace

void GreisTrace::Foreign(int64_t at, Runs& foreign)
{
    if (!inForeign_) {
        inForeign_ = true;
        // Other bytes right behind a message's end (no line end between) may have cut it short: its
        // length then reached into them, and the run starts with it.
        const int64_t from = at == messageEnd_ ? messageAt_ : at;
        if (runFrom_ < 0 || from - runTo_ > kLongest) {
            if (runFrom_ >= 0)
                foreign.emplace_back(runFrom_, runTo_);
            runFrom_ = from;
        }
    }
    runTo_ = at + 1;
}

void GreisTrace::Message(int64_t at, int64_t length)
{
    inForeign_ = false;
    messageAt_ = at;
    messageEnd_ = at + length;
    bodyLeft_ = length;
}

void GreisTrace::Feed(const uint8_t* data, size_t n, int64_t at, Runs& foreign)
{
    if (held_.empty())
        heldAt_ = at;
    held_.insert(held_.end(), data, data + n);
    Follow(false, foreign);
    // A run that messages have followed for longer than a message is over.
    if (!inForeign_ && runFrom_ >= 0 && heldAt_ - runTo_ > kLongest) {
        foreign.emplace_back(runFrom_, runTo_);
        runFrom_ = runTo_ = -1;
    }
}

// The bytes held followed as far as they can be; once the stream has ended, what waited for more bytes
// after other bytes is of their run (and after a message, a message cut off).
void GreisTrace::Follow(bool ended, Runs& foreign)
{
    const size_t size = held_.size();
    size_t i = 0;
    while (i < size) {
        if (bodyLeft_ > 0) {
            const size_t pass = static_cast<size_t>(std::min<int64_t>(bodyLeft_, static_cast<int64_t>(size - i)));
            i += pass;
            bodyLeft_ -= static_cast<int64_t>(pass);
            continue;
        }
        const uint8_t* p = held_.data() + i;
        const size_t left = size - i;
        if (*p == '\r' || *p == '\n') {
            // Line ends stand between messages, and within other bytes: there they may end another format's
            // frame, whose run they close.
            if (inForeign_)
                runTo_ = heldAt_ + static_cast<int64_t>(i) + 1;
            ++i;
            continue;
        }
        // The NMEA sentences a receiver sends between its messages are its own; another format's frame that
        // starts with a '$' is not.
        const auto* end =
            *p == '$' ? static_cast<const uint8_t*>(std::memchr(p, '\n', std::min(left, kMaxSentence)))
                      : nullptr;
        if (*p == '$' && (left < 2 || (p[1] >= 'A' && p[1] <= 'Z')) &&
            SentenceText(p, end ? static_cast<size_t>(end - p) + 1 : std::min(left, kMaxSentence))) {
            if (end) {
                inForeign_ = false;
                i = static_cast<size_t>(end - held_.data()) + 1;
                continue;
            }
            if (left < kMaxSentence && (!ended || !inForeign_))
                break; // the sentence's end has not come yet, or never will
        } else if (left < kHeader) {
            if (!ended || !inForeign_)
                break;
        } else if (const int64_t length = MessageLength(p); length > 0) {
            // Following the messages one after the other, any header goes (text messages carry no binary
            // check); after other bytes, where a header may be imitated, a message must pass its check.
            if (!inForeign_) {
                Message(heldAt_ + static_cast<int64_t>(i), length);
                continue;
            }
            if (static_cast<int64_t>(left) < length && !ended)
                break;
            if (static_cast<int64_t>(left) >= length && ChecksumMatches(p, static_cast<size_t>(length))) {
                Message(heldAt_ + static_cast<int64_t>(i), length);
                continue;
            }
        }
        Foreign(heldAt_ + static_cast<int64_t>(i), foreign);
        ++i;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(i));
    heldAt_ += static_cast<int64_t>(i);
}

void GreisTrace::Finish(Runs& foreign)
{
    const int64_t end = heldAt_ + static_cast<int64_t>(held_.size());
    Follow(true, foreign);
    if (runFrom_ >= 0)
        foreign.emplace_back(runFrom_, runTo_);
    runFrom_ = runTo_ = -1;
    held_.clear();
    heldAt_ = end;
    bodyLeft_ = 0;
    inForeign_ = false;
}

} // namespace readraw
