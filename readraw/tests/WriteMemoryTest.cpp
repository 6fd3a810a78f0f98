// Memory refused while a set is written, at the very place each failure is guarded: a failed allocation in
// the work of a writing thread, and one in the core on the thread that writes the set. Each fails the set
// with its message; nothing is written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "CoreObject.h"
#include "Failures.h"
#include "Output.h"
#include "RawData.h"
#include "TestTools.h"
#include "UbxSample.h"
#include "core/DeHub.h"

using namespace readraw;
using testtools::TempDir;

namespace {
// While set on a thread, every allocation of that thread is refused (the sanitizers' run-time keeps its own
// allocator: under it, nothing is refused).
thread_local bool refuseHere = false;
} // namespace

#ifndef __SANITIZE_ADDRESS__
// Every form of new and delete on the C library's allocator, so that a block goes back to the allocator it
// came from; each out of line, so that memcheck, which replaces new and delete, replaces every call of them
// (a call inlined to malloc or free would meet one of its own).
namespace {
void* Allocate(size_t n)
{
    if (refuseHere)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

[[gnu::noinline]] void* operator new(size_t n)
{
    return Allocate(n);
}
[[gnu::noinline]] void* operator new[](size_t n)
{
    return Allocate(n);
}
[[gnu::noinline]] void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return refuseHere ? nullptr : std::malloc(n ? n : 1);
}
[[gnu::noinline]] void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return refuseHere ? nullptr : std::malloc(n ? n : 1);
}
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
#endif

namespace {
std::thread::id writingThread;

// A unit's records formatted on a thread of its own: the first allocation of that work fails.
int ObsFailingOnWorkers(void* object, int32_t code, const SignalKeyMap* keys, const GnssEpoch40* epoch,
                        int32_t systems)
{
    if (std::this_thread::get_id() != writingThread)
        throw std::bad_alloc();
    return ::GenObs(object, code, keys, epoch, systems);
}

// The navigation records, written on the writing thread: the core's allocations there are refused.
int EphFailingInTheCore(void* object, int32_t code, const GnssEph* eph)
{
    refuseHere = true;
    const int r = ::GenEph(object, code, eph);
    refuseHere = false;
    return r;
}

class WriteMemory : public testing::Test {
protected:
    void SetUp() override
    {
        samples::UbxSampleOptions o;
        o.epochs = 1200; // formatted by worker threads
        ASSERT_TRUE(testtools::WriteBytes(dir / "site.ubx", samples::MakeUbxSample(o)));
        DecodeSettings settings;
        ASSERT_EQ(DecodeFile(dir / "site.ubx", settings, data, nullptr), kResultOk);
        writingThread = std::this_thread::get_id();
    }

    // What writing the set with writers gives; the folder keeps the raw file alone.
    int32_t Write(const RinexWriters& writers, std::string& message)
    {
        PrintRequest r;
        r.folder = dir.path() + "/";
        r.version = 22;
        r.systems = 0xFFE; // every system, as the command line asks
        const FailureWatch failures;
        int32_t result =
            WriteRinex(data, StationInfo{}, WorkOptions{}, r, writers, nullptr, nullptr, &message);
        if (const auto failed = failures.First(); failed && result >= 0) {
            message = failed->text;
            result = failed->result;
        } else if (failed) {
            message = failed->text;
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"site.ubx"});
        return result;
    }

    TempDir dir;
    RawDataSet data;
};
} // namespace

TEST_F(WriteMemory, AFailedAllocationInAWritingThreadsWorkFailsTheSet)
{
    ASSERT_GE(std::thread::hardware_concurrency(), 2u) << "the records are formatted on this thread alone";
    RinexWriters writers = RinexWriters::OfCore();
    writers.GenObs = &ObsFailingOnWorkers;
    std::string message;
    EXPECT_LT(Write(writers, message), 1);
    EXPECT_EQ(message, "the system gave less than writing the RINEX files needed");
}

TEST_F(WriteMemory, AFailedAllocationOfTheCoreOnTheWritingThreadFailsTheSet)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' allocator refuses nothing";
#endif
    RinexWriters writers = RinexWriters::OfCore();
    writers.GenEph = &EphFailingInTheCore;
    std::string message;
    EXPECT_EQ(Write(writers, message), kResultOutOfMemory);
    EXPECT_EQ(message, "the system gave less than writing the RINEX files needed");
}
