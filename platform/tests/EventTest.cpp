/*
 * Tests of AutoResetEvent, a signal that one successful Wait takes and clears, and of EventLock,
 * which takes the signal for a scope and sets it again only if it took it. Wait returns
 * kWaitObject0 when it took the signal and kWaitTimeout when the wait ran out. Thread tests start
 * waiters that may block before or after Set; either order must give the same result.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using platform::AutoResetEvent;
using platform::EventLock;

constexpr int kTaken = AutoResetEvent::kWaitObject0;
constexpr int kTimedOut = AutoResetEvent::kWaitTimeout;

TEST(AutoResetEvent, WaitTakesTheSignal) {
    AutoResetEvent e(true);
    EXPECT_EQ(e.Wait(0), kTaken);
    EXPECT_EQ(e.Wait(10), kTimedOut); // the first wait reset it
    EXPECT_EQ(e.Wait(0), kTimedOut);

    e.Set();
    // Two Sets before a Wait leave a single signal, so only one Wait succeeds.
    e.Set(); // signals do not add up
    EXPECT_EQ(e.Wait(AutoResetEvent::kInfinite), kTaken);
    EXPECT_EQ(e.Wait(0), kTimedOut);
}

TEST(AutoResetEvent, StartsHeldWhenAsked) {
    AutoResetEvent e(false);
    EXPECT_EQ(e.Wait(10), kTimedOut);
    e.Set();
    EXPECT_EQ(e.Wait(10), kTaken);
}

TEST(AutoResetEvent, SetReleasesABlockedWaiter) {
    AutoResetEvent e(false);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.Wait(AutoResetEvent::kInfinite); });
    e.Set();
    waiter.join();
    EXPECT_EQ(result, kTaken);
    EXPECT_EQ(e.Wait(0), kTimedOut); // the waiter took it
}

TEST(AutoResetEvent, EachSetReleasesOneWaiter) {
    AutoResetEvent e(false);
    std::atomic<int> released{0};
    auto waitOnce = [&] {
        if (e.Wait(AutoResetEvent::kInfinite) == kTaken) {
            ++released;
            released.notify_all();
        }
    };
    std::thread first(waitOnce), second(waitOnce);

    e.Set();
    // Blocks until the count is no longer 0, that is, until one waiter has counted itself.
    released.wait(0);
    // Whichever waiter woke took the signal; nothing is left for anyone else.
    EXPECT_EQ(e.Wait(0), kTimedOut);
    EXPECT_EQ(released, 1);

    // The second Set frees the other waiter, which the joins below need in order to return.
    e.Set();
    first.join();
    second.join();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(e.Wait(0), kTimedOut);
}

TEST(EventLock, GivesTheEventBackAtScopeEnd) {
    AutoResetEvent e(true);
    {
        EventLock lock(e, AutoResetEvent::kInfinite);
        EXPECT_TRUE(lock.owned());
        EXPECT_EQ(e.Wait(0), kTimedOut);
    }
    EXPECT_EQ(e.Wait(0), kTaken);

    // Not taken, so nothing to give back: the event stays held.
    {
        // The event is still held from the previous Wait, so this lock times out.
        EventLock lock(e, 10);
        EXPECT_FALSE(lock.owned());
    }
    EXPECT_EQ(e.Wait(0), kTimedOut);
}

} // namespace
