// Auto-reset event: signalled while free; a successful wait takes it and releases one waiter only.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/Export.h"

namespace platform {

class PLATFORM_API AutoResetEvent {
public:
    static constexpr int kWaitObject0 = 0;   // the wait took the event
    static constexpr int kWaitTimeout = 258; // the wait timed out
    static constexpr int kInfinite = -1;

    explicit AutoResetEvent(bool signalled = true) : signalled_(signalled) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Waits up to timeoutMs milliseconds (kInfinite: without limit); 0 or 258.
    int Wait(int timeoutMs);
    void Set();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_;
};

// Takes an event for a scope and gives it back at its end.
class EventLock {
public:
    EventLock(AutoResetEvent& e, int timeoutMs) : event_(e), owned_(e.Wait(timeoutMs) == 0) {}
    ~EventLock()
    {
        if (owned_)
            event_.Set();
    }
    EventLock(const EventLock&) = delete;
    EventLock& operator=(const EventLock&) = delete;
    bool owned() const { return owned_; }

private:
    AutoResetEvent& event_;
    bool owned_;
};

} // namespace platform
