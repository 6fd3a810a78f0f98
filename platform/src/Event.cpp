// Auto-reset event on a mutex and a condition variable.
#include "platform/Event.h"

#include <chrono>

namespace platform {

int AutoResetEvent::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto isSignalled = [this] { return signalled_; };
    if (timeoutMs < 0) {
        cv_.wait(lock, isSignalled);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled)) {
        return kWaitTimeout;
    }
    signalled_ = false; // taking the event resets it, so the next waiter stays blocked
    return kWaitObject0;
}

void AutoResetEvent::Set() {
    // Notifying under the lock keeps the event alive until the call ends, even if the released waiter
    // destroys it at once.
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    cv_.notify_one();
}

} // namespace platform
