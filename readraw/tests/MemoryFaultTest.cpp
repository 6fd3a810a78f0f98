// KvltoRinex re-converting a recording into a folder that holds an earlier set while memory cannot be had,
// exactly: the n-th memory mapping refused by the tracer, or the n-th allocation (operator new) refused by
// the preloaded fault library. Each run exits 0 only with the whole new set in place; otherwise it fails
// with a message (that memory could not be had, where the program itself asked for it) and the earlier set
// stands byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "RtcmSample.h"
#include "TestTools.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
const std::string kShim = KVL_FAULT_SHIM;
const std::string kRaw = "site.rtcm3";
const std::string kNoMemory = "memory could not be had";

using Env = std::vector<std::pair<std::string, std::string>>;

// Every file of a folder by name, its bytes; undated: without the RINEX header's date line.
using Files = std::map<std::string, std::string>;

Files FilesOf(const TempDir& dir, bool dated)
{
    Files files;
    for (const std::string& name : dir.Names()) {
        const std::string text = testtools::ReadText(dir / name);
        files[name] = dated ? text : testtools::WithoutRunDate(text);
    }
    return files;
}

// The names and sizes alone, for a message: the files themselves run to megabytes.
std::string Describe(const Files& files)
{
    std::string text;
    for (const auto& [name, bytes] : files)
        text += name + " (" + std::to_string(bytes.size()) + " bytes) ";
    return text;
}

void Lay(const TempDir& dir, const Files& files)
{
    for (const auto& [name, text] : files)
        ASSERT_TRUE(testtools::WriteText(dir / name, text));
}

// The settings the program runs with: its own temporary folder, and (with a sanitized program) the leak
// check off, which cannot run under the tracer, and the preloaded library let in before the run-time.
Env Settings(const TempDir& temporary, Env more = {})
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    more.emplace_back("ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                          "detect_leaks=0:verify_asan_link_order=0");
    more.emplace_back("TMPDIR", temporary.path());
    return more;
}

// The earlier set of the first part of a recording, in a folder that holds the whole recording since, and
// the set a plain conversion of the whole makes.
class MemoryFaults : public testing::Test {
protected:
    void Prepare(int epochs)
    {
        samples::RtcmSampleOptions o;
        o.site.epochs = epochs;
        const std::vector<uint8_t> sample = samples::MakeRtcmSample(o);
        TempDir first, temporary, capture;
        ASSERT_TRUE(
            testtools::WriteBytes(first / kRaw, {sample.begin(), sample.begin() + sample.size() / 2}));
        ASSERT_EQ(
            testtools::Run(kProgram, {first / kRaw}, capture.path(), "", -1, Settings(temporary)).exitCode,
            0);
        ASSERT_TRUE(testtools::WriteBytes(first / kRaw, sample));
        earlier = FilesOf(first, true);
        TempDir whole;
        Lay(whole, earlier);
        const auto r = testtools::Run(kProgram, {whole / kRaw}, capture.path(), "", -1, Settings(temporary));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        fresh = FilesOf(whole, false);
        ASSERT_GT(fresh.size(), 2u);
        ASSERT_NE(fresh, FilesOf(first, false));
    }

    // What a run left: the whole new set with exit 0; else a message (the one wanted, when given) and the
    // earlier set (or the files given in its place) as it was, with nothing beside it.
    void ExpectOneSet(const TempDir& dir, const testtools::RunResult& r, const std::string& wanted,
                      const Files* before = nullptr)
    {
        if (!before)
            before = &earlier;
        if (r.exitCode == 0) {
            const Files now = FilesOf(dir, false);
            EXPECT_TRUE(now == fresh) << "exit 0 with " << Describe(now) << "in place of " << Describe(fresh);
            return;
        }
        EXPECT_GT(r.exitCode, 0) << "killed: " << r.err;
        EXPECT_NE(r.err, "");
        if (!wanted.empty()) {
            EXPECT_NE(r.err.find(wanted), std::string::npos) << r.err;
        }
        const Files now = FilesOf(dir, true);
        EXPECT_TRUE(now == *before) << r.err << Describe(now) << "in place of " << Describe(*before);
    }

    // A run of the program on the recording in dir, the folder holding the earlier set or (on a first
    // conversion) the recording alone; program and arguments before the program's own are given (a tool
    // that limits the run, say).
    testtools::RunResult Convert(const TempDir& dir, bool rerun, const Env& env = {},
                                 const std::vector<std::string>& before = {})
    {
        if (rerun)
            Lay(dir, earlier);
        else
            Lay(dir, RawAlone());
        TempDir temporary, capture;
        std::vector<std::string> args(before.begin() + (before.empty() ? 0 : 1), before.end());
        args.push_back(kProgram);
        args.push_back(dir / kRaw);
        const auto r =
            before.empty()
                ? testtools::Run(kProgram, {dir / kRaw}, capture.path(), "", -1, Settings(temporary, env))
                : testtools::Run(before.front(), args, capture.path(), "", -1, Settings(temporary, env));
        EXPECT_EQ(temporary.Names(), std::vector<std::string>{});
        return r;
    }

    Files RawAlone() const { return {{kRaw, earlier.at(kRaw)}}; }

    Files earlier, fresh;
};

// The calls of one kind, each made to fail in its turn with one error, every stride-th from the first: by
// the tracer (every mapping of the process: the loader's, the C library's, a sanitizer's own) or by the
// fault library (the mappings the program asks the C library for: the core's pages).
struct Mappings {
    const char* call;
    int error;
    long stride;
    bool traced;
};

void PrintTo(const Mappings& m, std::ostream* os)
{
    *os << m.call << " " << strerrorname_np(m.error) << ", every " << m.stride << ". call"
        << (m.traced ? ", by the tracer" : ", by the fault library");
}

class EveryMapping : public MemoryFaults, public testing::WithParamInterface<Mappings> {
protected:
    void SetUp() override
    {
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer's run-time maps its own memory by the thousand, and hangs or dies on a refused one:
        // under it the fault library refuses the program's own mappings alone.
        if (GetParam().traced)
            GTEST_SKIP() << "the tracer's sweep runs in the build without sanitizers";
#endif
        ASSERT_EQ(system("strace -V >/dev/null 2>&1"), 0)
            << "strace is needed (scripts/setup.sh installs it)";
        Prepare(60);
    }

    // The n-th call made to fail; false when the run made fewer calls. call receives what failed.
    bool RunFailing(const Mappings& m, long n, const TempDir& dir, testtools::RunResult& r, std::string& call)
    {
        TempDir temporary, capture;
        if (!m.traced) {
            const std::string count = capture / "count";
            r = testtools::Run(kProgram, {dir / kRaw}, capture.path(), "", -1,
                               Settings(temporary, {{"LD_PRELOAD", kShim},
                                                    {"KVL_FAULT_CALL", m.call},
                                                    {"KVL_FAULT_AT", std::to_string(n)},
                                                    {"KVL_FAULT_ERRNO", std::to_string(m.error)},
                                                    {"KVL_FAULT_COUNT", count}}));
            call = std::string(m.call) + " of the program's own memory";
            EXPECT_EQ(temporary.Names(), std::vector<std::string>{});
            return std::stol(testtools::ReadText(count)) >= n;
        }
        const std::string log = capture / "trace";
        const std::string inject = std::string("inject=") + m.call + ":error=" + strerrorname_np(m.error) +
                                   ":when=" + std::to_string(n);
        r = testtools::Run("/usr/bin/strace",
                           {"-f", "-qq", "-o", log, "-e", std::string("trace=") + m.call, "-e", inject,
                            kProgram, dir / kRaw},
                           capture.path(), "", -1, Settings(temporary));
        const std::string trace = testtools::ReadText(log);
        const size_t at = trace.find("(INJECTED)");
        if (at == std::string::npos)
            return false;
        call = trace.substr(trace.rfind('\n', at) + 1, at - trace.rfind('\n', at));
        EXPECT_EQ(temporary.Names(), std::vector<std::string>{});
        return true;
    }
};

// The whole run of a re-conversion, from the loading of the program to the set's last rename. A mapping
// of the program's own memory (anonymous, after the libraries are in) that fails must say that memory
// could not be had; one of a library that fails to load says that in its own words. The dynamic loader
// itself dies on its very first mapping, before anything of the program runs: that run is passed over.
TEST_P(EveryMapping, EndsInTheNewSetOrSaysSoAndKeepsTheEarlierOne)
{
    const Mappings m = GetParam();
    long injected = 0;
    std::set<std::string> messages;
    for (long n = 1;; n += m.stride) {
        TempDir dir;
        Lay(dir, earlier);
        testtools::RunResult r;
        std::string call;
        if (!RunFailing(m, n, dir, r, call))
            break;
        ++injected;
        SCOPED_TRACE(std::string(m.call) + " call " + std::to_string(n) + ": " + call);
        if (m.traced && n == 1 && r.exitCode == -1)
            continue;
        // A conversion that fails (exit 1) on a mapping of the program's own memory (anonymous) says that
        // memory could not be had; a library that fails to load (its segments, its zero-filled pages) says
        // so in its own words, from the loader (127), the binding (3) or the core.
        const bool own = (std::string(m.call) == "mmap" && !m.traced) ||
                         (call.find("MAP_ANONYMOUS") != std::string::npos && r.exitCode == 1 &&
                          r.err.find("could not be loaded") == std::string::npos);
        ExpectOneSet(dir, r, own ? kNoMemory : "");
        if (r.exitCode != 0)
            messages.insert(r.err);
    }
    EXPECT_GT(injected, 0);
    // A refused mapping of the core's buffers was among them (the one that once gave a short set).
    if (std::string(m.call) == "mmap") {
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& e) {
            return e.find(kNoMemory + ": the system gave less than the decoding core needed") !=
                   std::string::npos;
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, EveryMapping,
                         testing::Values(Mappings{"mmap", ENOMEM, 1, true}, Mappings{"mmap", EIO, 3, true},
                                         Mappings{"munmap", ENOMEM, 1, true},
                                         Mappings{"mmap", ENOMEM, 1, false}, Mappings{"mmap", EIO, 1, false},
                                         Mappings{"munmap", ENOMEM, 1, false}),
                         [](const testing::TestParamInfo<Mappings>& info) {
                             return std::string(info.param.call) + strerrorname_np(info.param.error) +
                                    (info.param.traced ? "Traced" : "OfTheProgram");
                         });

// Allocations refused on the threads beside the main one: those that decode the parts of a recording of
// several MiB side by side, and those that format its observation records. Each fails the conversion,
// saying so, and the earlier set stands; no exception ends the program.
TEST_F(MemoryFaults, AnAllocationRefusedOnAWorkerThreadFailsTheFile)
{
    Prepare(5000);
    TempDir counting, temporary, capture;
    Lay(counting, earlier);
    const std::string count = capture / "count";
    const Env shim = {{"LD_PRELOAD", kShim}, {"KVL_FAULT_CALL", "new-worker"}};
    auto with = [&](long n) {
        Env env = shim;
        env.emplace_back("KVL_FAULT_AT", std::to_string(n));
        env.emplace_back("KVL_FAULT_COUNT", count);
        return Settings(temporary, env);
    };
    ASSERT_EQ(testtools::Run(kProgram, {counting / kRaw}, capture.path(), "", -1, with(0)).exitCode, 0);
    const long calls = std::stol(testtools::ReadText(count));
    ASSERT_GT(calls, 100);
    std::set<std::string> steps;
    // The first and a middle one of the decoding threads, and one of the writing ones, which come last.
    for (const long n : {1L, calls / 2, calls - 1000}) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(calls));
        TempDir dir;
        Lay(dir, earlier);
        const auto r = testtools::Run(kProgram, {dir / kRaw}, capture.path(), "", -1, with(n));
        ExpectOneSet(dir, r, kNoMemory);
        if (r.exitCode != 0)
            steps.insert(r.err.substr(r.err.rfind(": ") + 2));
    }
    // Both kinds of thread were met: the decoding ones (in the core, or in the library) and the writing ones.
    EXPECT_TRUE(steps.count("the system gave less than writing the RINEX files needed\n"))
        << testing::PrintToString(steps);
    EXPECT_TRUE(steps.count("the system gave less than the decoding core needed\n") ||
                steps.count("the system gave less than decoding a part of the file needed\n"))
        << testing::PrintToString(steps);
}
} // namespace

namespace {
// The preloaded library's settings that refuse every allocation (operator new, of any thread) from the n-th
// on; n 0 counts them into the file count.
Env RefusedFrom(long n, const std::string& count = "")
{
    return {{"LD_PRELOAD", kShim},
            {"KVL_FAULT_CALL", "new"},
            {"KVL_FAULT_FROM", "1"},
            {"KVL_FAULT_AT", std::to_string(n)},
            {"KVL_FAULT_COUNT", count}};
}
} // namespace

// Every allocation refused from some point of the run on, the point spread over the whole run (the very
// first one, in the program's own code, among them), on a first conversion and on a re-conversion: each
// ends with exit 1 and the message, or exit 0 with the whole new set; never by a signal.
TEST_F(MemoryFaults, EveryAllocationRefusedFromSomePointOnEndsInOneSet)
{
    Prepare(60);
    for (const bool rerun : {false, true}) {
        TempDir counting, capture;
        ASSERT_EQ(Convert(counting, rerun, RefusedFrom(0, capture / "count")).exitCode, 0);
        const long calls = std::stol(testtools::ReadText(capture / "count"));
        ASSERT_GT(calls, 1000);
        const Files raw = RawAlone();
        constexpr long kPoints = 12;
        for (long k = 0; k <= kPoints; ++k) {
            const long n = 1 + (calls - 1) * k / kPoints;
            SCOPED_TRACE(std::string(rerun ? "re-conversion" : "first conversion") +
                         ", refused from allocation " + std::to_string(n) + " of " + std::to_string(calls));
            TempDir dir;
            const auto r = Convert(dir, rerun, RefusedFrom(n));
            ExpectOneSet(dir, r, kNoMemory, rerun ? nullptr : &raw);
        }
    }
}

// The program's own handler of a failed allocation: with none to be had from its first allocation on, it
// says so in its own words (no memory is asked for that) and ends with exit 1.
TEST_F(MemoryFaults, TheProgramSaysItHadNoMemoryWithoutAskingForAny)
{
    Prepare(60);
    TempDir dir;
    const auto r = Convert(dir, true, RefusedFrom(1));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: " + dir / kRaw + ": " + kNoMemory + "\n");
    EXPECT_TRUE(FilesOf(dir, true) == earlier);
}

// The address space limited (prlimit) at steps across the whole range where the run fails, from the first
// limit the dynamic loader starts the program under to the first the run succeeds under, on a first
// conversion and on a re-conversion: each ends with exit 1 and the message, or exit 0 with the whole new
// set; never by a signal. (scripts/memory-ladder.sh climbs the whole ladder in finer steps.)
TEST_F(MemoryFaults, ALadderOfAddressSpaceLimits)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' run-time reserves terabytes of address space";
#endif
    ASSERT_EQ(system("prlimit -V >/dev/null 2>&1"), 0) << "prlimit is needed (util-linux)";
    Prepare(60);
    auto limited = [&](long kib, bool rerun, TempDir& dir) {
        return Convert(dir, rerun, {}, {"/usr/bin/prlimit", "--as=" + std::to_string(kib * 1024)});
    };
    // Below the first limit the dynamic loader starts the program under, it dies in its own words (127).
    long start = 2048, high = 0;
    for (long kib = start;; kib += 256) {
        ASSERT_LT(kib, 1L << 20) << "no limit lets the run succeed";
        TempDir dir;
        const int exit = limited(kib, false, dir).exitCode;
        if (exit == 127)
            start = kib + 256;
        if (exit == 0) {
            high = kib;
            break;
        }
    }
    // The first steps close together: just above the loader's limit the C++ run-time itself starts short.
    std::vector<long> limits;
    for (long k = 0; k < 8; ++k)
        limits.push_back(start - 256 + 32 * k);
    constexpr long kSteps = 16;
    for (long k = 0; k <= kSteps; ++k)
        limits.push_back(start + (high - start) * k / kSteps);
    const Files raw = RawAlone();
    for (const long kib : limits)
        for (const bool rerun : {false, true}) {
            SCOPED_TRACE(std::string(rerun ? "re-conversion" : "first conversion") + " in " +
                         std::to_string(kib) + " KiB");
            TempDir dir;
            const auto r = limited(kib, rerun, dir);
            if (r.exitCode == 127 || r.exitCode == 3) {
                // The loader's words: a library it could not map, or the first thread's own data.
                EXPECT_TRUE(r.err.find("shared") != std::string::npos ||
                            r.err.find("initial thread") != std::string::npos)
                    << r.err;
                continue;
            }
            // A plug-in the loader could not map fails the conversion in the loader's words.
            ExpectOneSet(dir, r, r.err.find("could not be loaded") != std::string::npos ? "" : kNoMemory,
                         rerun ? nullptr : &raw);
        }
}
