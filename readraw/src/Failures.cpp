#include "Failures.h"

#include "readraw/ReadRawRecords.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

namespace readraw {

namespace {
std::mutex mutex;
int watches = 0;
uint64_t first = 0; // the number of the first failure kept
std::deque<NotedFailure> kept; // while a watch is open
} // namespace

void NoteFailure(int32_t result, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (watches > 0)
        kept.push_back({result, text});
}

void NoteUnreadable(const std::string& path)
{
    NoteFailure(kResultUnreadable, path + " could not be read (" + std::strerror(errno) + ")");
}

void NoteNoMemory(const std::string& what)
{
    NoteFailure(kResultOutOfMemory, "the system gave less than " + what + " needed");
}

FailureWatch::FailureWatch()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++watches;
    from_ = first + kept.size();
}

FailureWatch::~FailureWatch()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (--watches == 0) {
        first += kept.size();
        kept.clear();
    }
}

std::optional<NotedFailure> FailureWatch::First() const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (from_ - first >= kept.size())
        return std::nullopt;
    return kept[from_ - first];
}

} // namespace readraw
