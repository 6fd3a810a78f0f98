// Failures that must fail the conversion they happen in, noted where they happen (on any thread, in code
// that has no result to hand back, or falls back to a default), and taken up where the result is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace readraw {

struct NotedFailure {
    int32_t result; // the result code the conversion ends with
    std::string text;
};

// Notes a failure; the first one noted while a watch is open is the one it reports.
void NoteFailure(int32_t result, const std::string& text);

// Notes that the raw file at path could not be read (errno says why).
void NoteUnreadable(const std::string& path);

// Notes that memory could not be had for what needed it ("decoding the file", "the plug-in " and a name):
// asks for no memory itself, so that it serves where an allocation has just failed.
void NoteNoMemory(const char* what, const char* name = nullptr) noexcept;

// The failures noted since it was made (by any thread: conversions side by side may see each other's,
// which only fails one that would not have needed to fail).
class FailureWatch {
public:
    FailureWatch();
    ~FailureWatch();
    FailureWatch(const FailureWatch&) = delete;
    FailureWatch& operator=(const FailureWatch&) = delete;
    // The first failure noted since; its text is made here, and may throw std::bad_alloc.
    std::optional<NotedFailure> First() const;
    // Whether a failed allocation is among them, told without asking for memory.
    bool NoMemory() const noexcept;

private:
    uint64_t from_;
};

} // namespace readraw
