/*
 * Keeps a fixed table of file names that a signal handler can remove on SIGTERM, SIGINT, SIGHUP or
 * SIGQUIT before it re-raises the signal with its default action. StopSignals installs the handler
 * on its first live instance, only for signals still at their default, and restores the default
 * when the last instance ends. Unfinished claims a free slot by compare-exchange and marks it
 * removable with a release store; Release frees it. While any HeldSignals lives, the handler only
 * records the signal, and the last holder to end re-raises it.
 */
#include "Unfinished.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace readraw {

namespace {
constexpr int kSlots = 256; // files of one conversion at a time: an hourly split of days of data
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT}; // a closed terminal or a logout too

// Only what a signal handler may touch: lock-free atomics and fixed buffers.
struct Slot {
    // A slot moves from 0 to 1 only by compare-exchange, so two threads never fill one slot; the
    // handler reads dir and name only after it sees 2.
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 a file to remove
    int dir = -1;
    char name[NAME_MAX + 1] = {};
};
Slot slots[kSlots];
std::atomic<int> held{0};
std::atomic<int> pending{0};

std::mutex installMutex;
int installs = 0;
bool installed[sizeof kStopSignals / sizeof kStopSignals[0]] = {};

void RemoveAll()
{
    for (Slot& s : slots)
        if (s.state.load(std::memory_order_acquire) == 2)
            unlinkat(s.dir, s.name, 0);
}

// Ends the process as the signal would have ended it without this library.
void EndWith(int sig)
{
    RemoveAll();
    // The default action is put back before raise, so the re-raised signal ends the process
    // instead of entering OnStop again.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
}

void OnStop(int sig)
{
    // unlinkat and sigaction may change errno, so it is put back for the code the signal
    // interrupted.
    const int saved = errno;
    if (held.load() > 0)
        pending.store(sig);
    else
        EndWith(sig);
    errno = saved;
}
} // namespace

StopSignals::StopSignals()
{
    std::lock_guard<std::mutex> lock(installMutex);
    if (installs++ > 0)
        return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        struct sigaction old {};
        // A signal with a handler of its own, or one that is ignored, is left untouched.
        if (sigaction(kStopSignals[i], nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
            old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = OnStop;
        sigemptyset(&action.sa_mask);
        // Blocking every stop signal while OnStop runs keeps a second signal from running
        // RemoveAll at the same time.
        for (int other : kStopSignals)
            sigaddset(&action.sa_mask, other);
        installed[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals()
{
    std::lock_guard<std::mutex> lock(installMutex);
    if (--installs > 0)
        return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        if (!installed[i])
            continue;
        installed[i] = false;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(kStopSignals[i], &action, nullptr);
    }
}

Unfinished& Unfinished::operator=(Unfinished&& other) noexcept
{
    if (this != &other) {
        Release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

bool Unfinished::Hold(int dirFd, const std::string& name)
{
    Release();
    // A name of at most NAME_MAX bytes plus its terminator fits the slot's buffer of NAME_MAX + 1.
    if (name.size() > NAME_MAX || dirFd < 0)
        return false;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!slots[i].state.compare_exchange_strong(expected, 1))
            continue;
        slots[i].dir = dirFd;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        slots[i].state.store(2, std::memory_order_release);
        slot_ = i;
        return true;
    }
    return false;
}

void Unfinished::Release()
{
    if (slot_ >= 0)
        slots[slot_].state.store(0);
    slot_ = -1;
}

HeldSignals::HeldSignals()
{
    held.fetch_add(1);
}

HeldSignals::~HeldSignals()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
    if (held.fetch_sub(1) == 1)
        if (const int sig = pending.exchange(0); sig != 0)
            EndWith(sig);
}

bool HeldSignals::Stopped()
{
    return pending.load() != 0;
}

} // namespace readraw
