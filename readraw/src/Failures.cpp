/*
 * Collects the failures that lower steps note while at least one FailureWatch is open, so that the
 * caller who opened the watch can report the earliest of them. Every note takes the next number
 * from a shared counter. A watch remembers that counter when it is made, and First picks the
 * lowest number at or above it, looking both in the kept list and in the fixed room for failed
 * allocations. Notes made while no watch is open are dropped, and closing the last watch empties
 * both stores.
 */
#include "Failures.h"

#include "readraw/ReadRawRecords.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

namespace readraw {

namespace {
struct Kept {
    uint64_t number;
    NotedFailure failure;
};
// A failed allocation is noted where no memory may be asked for: into room set aside, its text made when it
// is taken up.
struct NoMemory {
    uint64_t number;
    char what[128];
};
constexpr size_t kNoMemoryRoom = 8;

std::mutex mutex;
int watches = 0;
uint64_t noted = 0;    // failures noted so far, numbering them
std::deque<Kept> kept; // while a watch is open
NoMemory noMemory[kNoMemoryRoom];
size_t noMemoryCount = 0;

// Writes text after position at, always leaving room for the terminator; a text that is too long
// is cut, and a null text leaves only the terminator.
void Append(char* to, size_t room, size_t& at, const char* text)
{
    for (; text && *text && at + 1 < room; ++text)
        to[at++] = *text;
    to[at] = '\0';
}
} // namespace

void NoteFailure(int32_t result, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (watches > 0)
        kept.push_back({noted++, {result, text}});
}

void NoteUnreadable(const std::string& path)
{
    NoteFailure(kResultUnreadable, path + " could not be read (" + std::strerror(errno) + ")");
}

void NoteNoMemory(const char* what, const char* name) noexcept
{
    std::lock_guard<std::mutex> lock(mutex);
    // Once the eight slots are full, further failed allocations are dropped and take no number.
    if (watches == 0 || noMemoryCount == kNoMemoryRoom)
        return;
    NoMemory& m = noMemory[noMemoryCount++];
    m.number = noted++;
    size_t at = 0;
    Append(m.what, sizeof m.what, at, what);
    Append(m.what, sizeof m.what, at, name);
}

FailureWatch::FailureWatch()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++watches;
    // Only failures numbered from here on belong to this watch, so a watch opened inside another
    // sees only what follows its own opening.
    from_ = noted;
}

FailureWatch::~FailureWatch()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (--watches == 0) {
        kept.clear();
        noMemoryCount = 0;
    }
}

std::optional<NotedFailure> FailureWatch::First() const
{
    std::lock_guard<std::mutex> lock(mutex);
    const Kept* first = nullptr;
    for (const Kept& k : kept)
        if (k.number >= from_) {
            first = &k;
            break;
        }
    // A failed allocation wins when it is numbered before the first kept failure or when there is
    // none; for example, with from_ 3, a kept failure numbered 5 and a failed allocation numbered
    // 4, the failed allocation's text is returned.
    for (size_t i = 0; i < noMemoryCount; ++i)
        if (noMemory[i].number >= from_ && (!first || noMemory[i].number < first->number))
            return NotedFailure{kResultOutOfMemory,
                                std::string("the system gave less than ") + noMemory[i].what + " needed"};
    if (first)
        return first->failure;
    return std::nullopt;
}

bool FailureWatch::NoMemory() const noexcept
{
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < noMemoryCount; ++i)
        if (noMemory[i].number >= from_)
            return true;
    return false;
}

} // namespace readraw
