// KvltoRinex re-converting into a folder that holds an earlier set while the disk fails, exactly: one call
// of a group of system calls made to fail (or the process killed there) by a preloaded library. Each run
// ends in one whole set, the earlier or the new one, and exits 0 only with the new one in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <thread>
#include <utility>

#include "RtcmSample.h"
#include "TestTools.h"
#include "UbxSample.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
const std::string kShim = KVL_FAULT_SHIM;
const std::string kRaw = "site.ubx";

// Every file of a folder by name: its bytes, with the RINEX header's date line left out when asked.
using State = std::map<std::string, std::string>;

State Snapshot(const TempDir& dir, bool dated)
{
    State s;
    for (const std::string& n : dir.Names()) {
        struct stat st {};
        if (lstat((dir / n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            s[n] = "(not a file)";
            continue;
        }
        const std::string text = testtools::ReadText(dir / n);
        s[n] = dated ? text : testtools::WithoutRunDate(text);
    }
    return s;
}

bool Hidden(const State& s)
{
    for (const auto& [name, text] : s)
        if (name[0] == '.')
            return true;
    return false;
}

void Restore(const TempDir& dir, const State& s)
{
    for (const auto& [name, text] : s)
        ASSERT_TRUE(testtools::WriteText(dir / name, text));
}

// Runs the program on file with the environment given (set for the child only), its output captured. Unless
// the environment names one, the run's temporary folder is a new one of its own: the calls of each run are
// the same whatever runs before left, and what a run leaves there goes with it.
testtools::RunResult Convert(const std::string& file, std::vector<std::pair<std::string, std::string>> env,
                             const std::function<void()>& whileStopped = {})
{
    TempDir capture, temporary;
    if (std::none_of(env.begin(), env.end(), [](const auto& v) { return v.first == "TMPDIR"; }))
        env.emplace_back("TMPDIR", temporary.path());
    return testtools::Run(kProgram, {file}, capture.path(), "", -1, env, whileStopped);
}

// The fault library's settings: the n-th call of group fails with error (0: only counted), or kills.
std::vector<std::pair<std::string, std::string>> Fault(const std::string& group, long n, int error, bool kill,
                                                       bool unnamed, const std::string& count = "")
{
    // A sanitized program lets the preloaded library come before the sanitizer's run-time.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", kShim},
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"},
        {"KVL_FAULT_CALL", group},
        {"KVL_FAULT_AT", std::to_string(n)},
        {"KVL_FAULT_ERRNO", std::to_string(error)},
        {"KVL_FAULT_KILL", kill ? "1" : ""},
        {"KVL_FAULT_COUNT", count},
        {"KVL_NO_TMPFILE", unnamed ? "" : "1"}};
    return env;
}

// A folder holding the set of an earlier, shorter state of the recording, beside the recording as it has
// grown since; and the folder a clean conversion makes of it, made elsewhere.
class RerunFolder : public testing::Test {
protected:
    void SetUp() override
    {
        const auto sample = samples::MakeUbxSample({});
        ASSERT_GT(sample.size(), 100000u);
        Prepare(sample, 40000, kRaw);
        ASSERT_EQ(earlier.size(), 3u);
    }

    // The earlier set made of the first `firstPart` bytes of the recording, and the fresh one of it all.
    void Prepare(const std::vector<uint8_t>& sample, size_t firstPart, const std::string& name)
    {
        raw = name;
        TempDir first;
        ASSERT_TRUE(testtools::WriteBytes(first / raw, std::vector<uint8_t>(sample.begin(), sample.begin() + firstPart)));
        ASSERT_EQ(Convert(first / raw, {}).exitCode, 0);
        ASSERT_TRUE(testtools::WriteBytes(first / raw, sample));
        earlier = Snapshot(first, true);
        earlierUndated = Snapshot(first, false);
        TempDir reference;
        Restore(reference, earlier);
        const auto r = Convert(reference / raw, {});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        fresh = Snapshot(reference, false);
        ASSERT_NE(fresh, earlierUndated);
        ASSERT_FALSE(Hidden(fresh));
    }

    // After a run that exited with code: one whole set, the new one if and only if it exited 0; what it
    // left hidden goes with the next conversion, which puts the new set in place.
    void ExpectOneWholeSet(const TempDir& dir, const testtools::RunResult& r, const std::string& extra = "",
                           const std::string& reason = std::strerror(EIO))
    {
        State now = Snapshot(dir, false);
        State dated = Snapshot(dir, true);
        if (!extra.empty()) {
            now.erase(extra);
            dated.erase(extra);
        }
        State visible, visibleDated;
        for (const auto& [name, text] : now)
            if (name[0] != '.')
                visible[name] = text;
        for (const auto& [name, text] : dated)
            if (name[0] != '.')
                visibleDated[name] = text;
        // What the message says of the folder is what it holds: files left for the next conversion exactly
        // when there are some; a look that failed is said with its own error (the one made to fail).
        auto says = [&](const char* text) { return r.err.find(text) != std::string::npos; };
        EXPECT_EQ(says("the next conversion into "), Hidden(now)) << r.err;
        EXPECT_FALSE(says("missing or not writable")) << r.err;
        EXPECT_TRUE(!says("the earlier files are as they were") || visibleDated == earlier) << r.err;
        EXPECT_TRUE(!says("the earlier files are not all back") || visibleDated != earlier) << r.err;
        EXPECT_TRUE(!says("the new files are in place") || visible == fresh) << r.err;
        for (size_t at = r.err.find("could not be examined ("); at != std::string::npos;
             at = r.err.find("could not be examined (", at + 1))
            EXPECT_EQ(r.err.compare(at + 23, reason.size(), reason), 0) << r.err;
        if (r.exitCode == 0) {
            EXPECT_EQ(now, fresh);
            return;
        }
        EXPECT_NE(r.err, "");
        EXPECT_TRUE(visibleDated == earlier || visible == fresh) << r.err;
        if (Hidden(now)) {
            const auto next = Convert(dir / raw, {});
            EXPECT_EQ(next.exitCode, 0) << next.err;
            EXPECT_EQ(Snapshot(dir, false), fresh);
        }
    }

    State earlier, earlierUndated, fresh;
    std::string raw;
};
} // namespace

// One group of calls, with unnamed temporary files or without (as on file systems that have none); the
// groups of many calls (the listings of the plug-in folders above all) in shards, every shards-th call
// from shard + 1, so that each test stays short under the sanitizers on a busy machine.
struct Calls {
    const char* group;
    bool unnamed;
    long shard, shards;
};

std::vector<Calls> AllCalls()
{
    std::vector<Calls> all;
    for (const bool unnamed : {true, false}) {
        const std::pair<const char*, long> groups[] = {{"stat", 4}, {"fstat", 1}, {"unlink", 1}, {"rename", 1},
                                                       {"link", 1}, {"fsync", 1}, {"list", 16}};
        for (const auto& [group, shards] : groups)
            for (long shard = 0; shard < shards; ++shard)
                all.push_back({group, unnamed, shard, shards});
    }
    return all;
}

void PrintTo(const Calls& c, std::ostream* os)
{
    *os << c.group << (c.unnamed ? "" : " without unnamed files") << ", calls " << c.shard + 1 << " + k * " << c.shards;
}

class EveryCall : public RerunFolder, public testing::WithParamInterface<Calls> {};

TEST_P(EveryCall, AFailedCallEndsInOneWholeSet)
{
    const Calls c = GetParam();
    TempDir counting;
    Restore(counting, earlier);
    ASSERT_EQ(Convert(counting / kRaw, Fault(c.group, 0, EIO, false, c.unnamed, counting / ".count")).exitCode, 0);
    const long calls = std::stol(testtools::ReadText(counting / ".count"));
    EXPECT_GT(calls, c.shard);
    for (long n = c.shard + 1; n <= calls; n += c.shards) {
        SCOPED_TRACE(std::string(c.group) + " call " + std::to_string(n) + " of " + std::to_string(calls));
        TempDir dir;
        Restore(dir, earlier);
        ExpectOneWholeSet(dir, Convert(dir / kRaw, Fault(c.group, n, EIO, false, c.unnamed)));
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, EveryCall, testing::ValuesIn(AllCalls()),
                         [](const testing::TestParamInfo<Calls>& info) {
                             const Calls& c = info.param;
                             return std::string(c.group) + (c.shards > 1 ? std::to_string(c.shard) : "") +
                                    (c.unnamed ? "" : "WithoutUnnamedFiles");
                         });

// A run killed at a file step, then the conversion of a file that is no recording (garbage, empty, a FIFO):
// that conversion fails, but only after it has put the folder right.
// With unnamed temporary files and without (as on file systems that have none); one test per kind of file,
// so that each stays short on a busy machine.
class EarlyFailure : public RerunFolder, public testing::WithParamInterface<std::tuple<bool, std::string>> {};

TEST_P(EarlyFailure, AConversionThatFailsEarlyRepairsTheFolderFirst)
{
    struct Kill {
        const char* group;
        long n;
    } kills[] = {{"link", 2},   {"link", 3},   {"link", 4},  {"rename", 1},
                 {"rename", 2}, {"unlink", 1}, {"unlink", 2}};
    int cut = 0;
    const auto& [unnamed, input] = GetParam();
    for (const Kill& k : kills) {
        SCOPED_TRACE(std::string(k.group) + " " + std::to_string(k.n) + " " + input +
                     (unnamed ? "" : ", named temporary files"));
        TempDir dir;
        Restore(dir, earlier);
        // Without unnamed files fewer links are made: a step that never comes is passed over.
        if (Convert(dir / kRaw, Fault(k.group, k.n, EIO, true, unnamed)).exitCode != -1)
            continue;
        cut += Hidden(Snapshot(dir, true));
        const std::string other = dir / "other.ubx";
        if (input == "fifo")
            ASSERT_EQ(mkfifo(other.c_str(), 0644), 0);
        else
            ASSERT_TRUE(testtools::WriteText(other, input == "empty" ? "" : std::string(5000, 'z')));
        const auto r = Convert(other, {});
        EXPECT_EQ(r.exitCode, 1);
        State now = Snapshot(dir, true), undated = Snapshot(dir, false);
        now.erase("other.ubx");
        undated.erase("other.ubx");
        EXPECT_FALSE(Hidden(now));
        EXPECT_TRUE(now == earlier || undated == fresh) << r.err;
    }
    // Runs cut short with their journal in the folder; without unnamed files fewer steps come.
    EXPECT_GE(cut, unnamed ? 6 : 3);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, EarlyFailure,
                         testing::Combine(testing::Bool(), testing::Values("garbage", "empty", "fifo")),
                         [](const testing::TestParamInfo<EarlyFailure::ParamType>& info) {
                             return std::string(std::get<0>(info.param) ? "Unnamed" : "Named") +
                                    std::get<1>(info.param);
                         });

// Where no lock can be taken the conversion stops, saying why, and leaves the folder as it was.
TEST_F(RerunFolder, AFolderThatCannotBeLockedIsRefused)
{
    for (long n : {1, 2}) {
        TempDir dir;
        Restore(dir, earlier);
        const auto r = Convert(dir / kRaw, Fault("flock", n, ENOLCK, false, true));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(": the folder cannot be locked (No locks available)"), std::string::npos) << r.err;
        EXPECT_EQ(Snapshot(dir, true), earlier);
    }
}

// Closed standard streams: nothing the program opens takes their place, so that its messages (here the
// wait for a folder another conversion holds, before the repair or before the set) go nowhere instead of
// into a file.
TEST_F(RerunFolder, ClosedStandardStreamsTakeNoFile)
{
    struct Case {
        std::vector<int> closed;
        long wait; // which flock call finds the folder held
        bool unnamed;
    } cases[] = {{{1, 2}, 2, true}, {{1, 2}, 2, false}, {{0, 1, 2}, 2, true}, {{1, 2}, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.closed) + " closed, wait at lock " + std::to_string(c.wait));
        TempDir dir;
        Restore(dir, earlier);
        const auto env = Fault("flock", c.wait, EWOULDBLOCK, false, c.unnamed);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            for (const int fd : c.closed)
                close(fd);
            const std::string file = dir / kRaw;
            execl(kProgram.c_str(), kProgram.c_str(), file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Snapshot(dir, false), fresh);
    }
}

// The outputs of another raw file of the same names that the user cannot read are never replaced: which
// raw file they hold cannot be told.
TEST(FolderChecks, UnreadableOutputsOfAnotherRawFileAreLeftAlone)
{
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const auto sample = samples::MakeUbxSample({});
    ASSERT_TRUE(testtools::WriteBytes(dir / "site.ubx", sample));
    ASSERT_TRUE(testtools::WriteBytes(dir / "site_b.ubx", sample));
    // As root every file is readable: the program then runs as an ordinary user.
    const int user = geteuid() == 0 ? 65534 : -1;
    TempDir capture;
    ASSERT_EQ(chmod(capture.path().c_str(), 0777), 0);
    ASSERT_EQ(testtools::Run(kProgram, {dir / "site.ubx"}, capture.path(), "", user).exitCode, 0);
    const std::vector<std::string> outputs = dir.NamesEndingWith(".rnx");
    ASSERT_EQ(outputs.size(), 2u);
    for (const std::string& n : outputs)
        ASSERT_EQ(chmod((dir / n).c_str(), 0), 0);
    const State before = Snapshot(dir, true);
    const auto r = testtools::Run(kProgram, {dir / "site_b.ubx"}, capture.path(), "", user);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(outputs[0] + " cannot be read to tell which raw file it was written from (Permission "
                                      "denied); the conversion of site_b.ubx leaves it as it is"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Snapshot(dir, true), before);
}

// A folder swapped while the conversion waits for it (stopped right at its lock, after it opened the folder):
// renamed away, and a folder with a copy of the raw file alone, or a link to one, put in its place. The
// outputs in the folder first named were written from another raw file: nothing of them is replaced, as
// without the swap, and nothing is written into the folder that took the name.
TEST(FolderChecks, AFolderSwappedWhileTheConversionWaitsChangesNothing)
{
    const auto sample = samples::MakeUbxSample({});
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link in its place" : "another folder in its place");
        TempDir root;
        const std::string a = root / "a", moved = root / "moved", b = root / "b";
        ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
        ASSERT_TRUE(testtools::WriteBytes(a + "/" + kRaw, sample));
        ASSERT_EQ(Convert(a + "/" + kRaw, {}).exitCode, 0);
        // The outputs of a recording named otherwise, of the same names.
        for (const auto& e : std::filesystem::directory_iterator(a)) {
            const std::string n = e.path().filename().string();
            if (n == kRaw)
                continue;
            std::string text = testtools::ReadText(a + "/" + n);
            const size_t from = text.find("From " + kRaw);
            ASSERT_NE(from, std::string::npos) << n;
            text.replace(from, 13, "From else.ubx");
            ASSERT_TRUE(testtools::WriteText(a + "/" + n, text));
        }
        ASSERT_TRUE(testtools::WriteBytes(b + "/" + kRaw, sample));
        auto snapshot = [](const std::string& folder) {
            State s;
            for (const auto& e : std::filesystem::directory_iterator(folder))
                s[e.path().filename().string()] = testtools::ReadText(e.path().string());
            return s;
        };
        const State before = snapshot(a);
        ASSERT_GE(before.size(), 3u);
        // The second lock taken is the set's: the first is the repair before reading.
        TempDir capture;
        auto env = Fault("flock", 2, 0, false, true);
        env.emplace_back("KVL_FAULT_STOP", "1");
        bool stopped = false;
        const auto r = testtools::Run(kProgram, {a + "/" + kRaw}, capture.path(), "", -1, env, [&] {
            stopped = true;
            ASSERT_EQ(rename(a.c_str(), moved.c_str()), 0);
            ASSERT_EQ(link ? symlink("b", a.c_str()) : rename(b.c_str(), a.c_str()), 0);
        });
        ASSERT_TRUE(stopped);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("was written from else.ubx; the conversion of site.ubx leaves it as it is"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(snapshot(moved), before);
        EXPECT_EQ(snapshot(link ? b : a), (State{{kRaw, std::string(sample.begin(), sample.end())}}));
    }
}

// Where the file system has no unnamed temporary files, the named one a run leaves (killed at its removal, or
// the removal refused, which is said) goes with the next run that keeps its temporary files there: in the
// temporary folder, and in the output folder where the temporary folder is missing.
TEST_F(RerunFolder, NamedTemporaryFilesGoWithTheNextRun)
{
    for (const bool inOutput : {false, true})
        for (const bool kill : {true, false})
            for (const bool nextUnnamed : {false, true}) {
                SCOPED_TRACE(std::string(inOutput ? "output folder" : "temporary folder") +
                             (kill ? ", killed" : "") +
                             (nextUnnamed ? ", the next run with unnamed files" : ""));
                TempDir tmp, dir;
                Restore(dir, earlier);
                const std::string folder = inOutput ? dir.path() : tmp.path();
                auto left = [&] {
                    size_t n = 0;
                    for (const auto& e : std::filesystem::directory_iterator(folder))
                        n += !fresh.count(e.path().filename().string()) &&
                             !earlier.count(e.path().filename().string());
                    return n;
                };
                auto env = [&](bool fault) {
                    auto vars = Fault("unlink", fault ? 1 : 0, EIO, kill, !fault && nextUnnamed);
                    vars.emplace_back("TMPDIR", inOutput ? tmp / "missing" : tmp.path());
                    return vars;
                };
                // The first removal of the run is the temporary file's.
                const auto r = Convert(dir / kRaw, env(true));
                EXPECT_EQ(left(), 1u);
                if (!kill) {
                    EXPECT_NE(
                        r.err.find(std::string(": a temporary file could not be removed (") +
                                   std::strerror(EIO) +
                                   "); the next conversion that keeps its temporary files there removes it"),
                        std::string::npos)
                        << r.err;
                }
                const auto next = Convert(dir / kRaw, env(false));
                EXPECT_EQ(next.exitCode, 0) << next.err;
                EXPECT_EQ(left(), 0u);
                EXPECT_EQ(Snapshot(dir, false), fresh);
            }
}

// A named temporary file that a living run holds is left alone by another run's clean-up of the folder: the
// run that made it removes it by its name, which must still be its file. The first run stops right before
// that removal while another converts with the same temporary folder.
TEST_F(RerunFolder, ANamedTemporaryFileOfALivingRunIsLeftToIt)
{
    TempDir tmp, dir, other, capture;
    Restore(dir, earlier);
    Restore(other, earlier);
    auto env = [&](long stopAt) {
        auto vars = Fault("unlink", stopAt, EIO, false, false);
        vars.emplace_back("TMPDIR", tmp.path());
        if (stopAt > 0)
            vars.emplace_back("KVL_FAULT_STOP", "1");
        return vars;
    };
    bool stopped = false;
    // The first removal of the run is the temporary file's.
    const auto r = testtools::Run(kProgram, {dir / kRaw}, capture.path(), "", -1, env(1), [&] {
        stopped = true;
        const std::vector<std::string> held = tmp.Names();
        ASSERT_EQ(held.size(), 1u);
        const auto another = Convert(other / kRaw, env(0));
        EXPECT_EQ(another.exitCode, 0) << another.err;
        EXPECT_EQ(tmp.Names(), held);
    });
    ASSERT_TRUE(stopped);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tmp.Names(), std::vector<std::string>{});
    EXPECT_EQ(Snapshot(dir, false), fresh);
}

// The n-th call of the kinds given made to fail with EIO by the tracer (several kinds at once; the tracer
// counts the calls of each thread on their own), the program traced alone, its trace written to log; with
// O_TMPFILE refused (by the fault library) when asked. Its temporary folder is the one given, else one of
// its own.
// Without links, every link is refused as on a file system that has none (EPERM).
testtools::RunResult Traced(const std::string& file, const std::vector<std::pair<std::string, long>>& calls,
                            bool unnamed = true, const std::string& temporary = "",
                            const std::string& log = "/dev/null", bool links = true, const std::string& path = "")
{
    TempDir capture, own;
    std::string trace = "trace=";
    std::vector<std::string> args = {"-f", "-qq", "-o", log};
    // Only the calls on path (as the program names it) are counted and made to fail.
    if (!path.empty())
        args.insert(args.end(), {"-P", path});
    for (const auto& [call, n] : calls) {
        trace += (trace.back() == '=' ? "" : ",") + call;
        args.insert(args.end(), {"-e", "inject=" + call + ":error=EIO:when=" + std::to_string(n)});
    }
    if (!links) {
        trace += ",linkat";
        args.insert(args.end(), {"-e", "inject=linkat:error=EPERM"});
    }
    args.insert(args.end(), {"-e", trace});
    // A sanitized program's leak check cannot run under a tracer; a preloaded library comes before the
    // sanitizer's run-time.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    if (!unnamed) {
        options += ":verify_asan_link_order=0";
        args.insert(args.end(), {"-E", "LD_PRELOAD=" + kShim, "-E", "KVL_NO_TMPFILE=1"});
    }
    args.insert(args.end(), {kProgram, file});
    return testtools::Run(
        "/usr/bin/strace", args, capture.path(), "", -1,
        {{"TMPDIR", temporary.empty() ? own.path() : temporary}, {"ASAN_OPTIONS", options}});
}

// A set that fails and cannot remove all it made says that the next conversion removes what is left, as
// it does: undone whole whose journal stays (the first link of a new file fails, then the first removal),
// and given up before its renames with a named temporary file left (the first sync of the folder fails,
// then the first removal). The earlier files are said to be as they were only where they are.
TEST_F(RerunFolder, ASetThatLeavesFilesForTheNextConversionSaysSo)
{
    struct Case {
        const char* first;
        bool unnamed;
        std::string says;
    } cases[] = {
        {"linkat", true, "the earlier files are as they were, and the next conversion into "},
        {"fsync", false,
         std::string("could not be removed (") + std::strerror(EIO) + "); the next conversion into "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        TempDir dir;
        Restore(dir, earlier);
        const auto r = Traced(dir / kRaw, {{c.first, 1}, {"unlinkat", 1}}, c.unnamed);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.says + dir.path() + " removes what is left of the set"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("not all back"), std::string::npos) << r.err;
        EXPECT_TRUE(Hidden(Snapshot(dir, true)));
        ExpectOneWholeSet(dir, r);
    }
}

// An output file that cannot be begun in a folder that is there and writable says which step failed, not
// that the folder is missing: its permissions, or the journal that lists named temporary files; and so does
// the look at whether the folder is writable (the first look at it: the loader's own looks are not counted).
TEST_F(RerunFolder, AFileThatCannotBeBegunSaysWhichStepFailed)
{
    struct Case {
        const char* call;
        long n;
        bool unnamed;
        std::string says;
    } cases[] = {{"fchmod", 1, true, "its temporary file's permissions could not be set"},
                 {"fdatasync", 1, false, "the journal of the set could not be written to the disk"},
                 {"access", 1, true, ": whether the output folder is there and writable could not be told"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        TempDir dir;
        Restore(dir, earlier);
        const std::string folder = c.call == std::string("access") ? dir.path() + "/" : "";
        const auto r = Traced(dir / kRaw, {{c.call, c.n}}, c.unnamed, "", "/dev/null", true, folder);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(": writing the RINEX files failed: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says + " (" + std::strerror(EIO) + ")"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("missing or not writable"), std::string::npos) << r.err;
        EXPECT_EQ(Snapshot(dir, true), earlier);
    }
}

// A folder with the conversion of site.ubx, and the names of its outputs.
std::vector<std::string> ConvertedFolder(const std::string& folder)
{
    const auto sample = samples::MakeUbxSample({});
    EXPECT_TRUE(testtools::WriteBytes(folder + "/" + kRaw, sample));
    EXPECT_EQ(Convert(folder + "/" + kRaw, {}).exitCode, 0);
    std::vector<std::string> outputs;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != kRaw)
            outputs.push_back(e.path().filename().string());
    std::sort(outputs.begin(), outputs.end());
    return outputs;
}

// What stands at an output name and cannot be read, or cannot be read now, is said for what it is, not as
// the conversion of another raw file: a FIFO, and no file handle left at its open.
TEST(FolderChecks, AnOutputThatCannotBeReadIsSaidForWhatItIs)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "no file handle left");
        TempDir dir;
        const std::vector<std::string> outputs = ConvertedFolder(dir.path());
        ASSERT_EQ(outputs.size(), 2u);
        const std::string at = dir / outputs[0];
        if (fifo) {
            ASSERT_EQ(unlink(at.c_str()), 0);
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
        }
        // strace takes the output's name in the program's folder for the name the program opens it by.
        TempDir capture;
        const auto r =
            fifo ? Convert(dir / kRaw, {})
                 : testtools::Run("/usr/bin/strace",
                                  {"-f", "-qq", "-o", "/dev/null", "-P", outputs[0], "-e", "trace=openat",
                                   "-e", "inject=openat:error=EMFILE:when=1", kProgram, dir / kRaw},
                                  capture.path(), dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(": an output file cannot be read: " + outputs[0] +
                             " cannot be read to tell which raw file it was written from (" +
                             (fifo ? "it is a FIFO, not a regular file" : std::strerror(EMFILE)) +
                             "); the conversion of site.ubx leaves it as it is\n"),
                  std::string::npos)
            << r.err;
    }
}

// A message longer than the program's first buffer for it (a deep folder's path in it) comes whole.
TEST(FolderChecks, ALongMessageComesWhole)
{
    TempDir root;
    std::string folder = root.path();
    for (int level = 0; level < 6; ++level) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::vector<std::string> outputs = ConvertedFolder(folder);
    ASSERT_FALSE(outputs.empty());
    // The outputs of another recording of the same name: another check of its start.
    std::string text = testtools::ReadText(folder + "/" + outputs[0]);
    const size_t check = text.find(", check ", text.find("Start of raw file: "));
    ASSERT_NE(check, std::string::npos);
    text.replace(check + 8, 16, std::string(16, '0'));
    ASSERT_TRUE(testtools::WriteText(folder + "/" + outputs[0], text));
    const auto r = Convert(folder + "/" + kRaw, {});
    EXPECT_EQ(r.exitCode, 1);
    const std::string tail = outputs[0] +
                             " was written from another raw file named site.ubx; the conversion of " +
                             folder + "/" + kRaw + " leaves it as it is\n";
    ASSERT_GT(r.err.size(), 1100u);
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), tail.size())), tail);
}

// The whole run of a re-conversion of an RTCM 3 recording (dated by its data, not by the clock), each
// call of one kind that can fail made to fail on its own: from the program's start (the loader, the core's
// data files and plug-ins, the listings of their folder, the sidecar, every read of the recording, the
// epochs kept in a temporary file) to the set's last rename and the removal of its journal; with unnamed
// temporary files and with O_TMPFILE refused. The calls of one kind go in shards, every shards-th call from
// shard + 1, so that each test stays short under the sanitizers on a busy machine. Each run ends in one
// whole set, the new one (dated by its data) only with exit 0, else the earlier one or the new one with a
// message that says what the folder holds; a named temporary file left in the temporary folder is said,
// and goes with the next run that keeps its temporary files there, whatever temporary file that run gets.
// (close is left out: the tracer cannot make it fail as Linux does, freeing the descriptor all the same.)
// A rename that replaces nothing sets a replaced file aside only where the file system has no links: that
// call is swept there alone, as on a file system with neither unnamed files nor links.
struct Sweep {
    const char* call;
    bool unnamed, links;
    long shard, shards;
};

std::vector<Sweep> AllSweeps()
{
    // The C library makes every stat (stat, lstat, fstat, fstatat) a newfstatat here. A named temporary
    // file is removed by unlink, made only without unnamed files.
    const std::pair<const char*, long> calls[] = {
        {"openat", 8},         {"newfstatat", 10}, {"getdents64", 2}, {"read", 5},      {"pread64", 6},
        {"write", 4},          {"pwrite64", 2},    {"fsync", 1},      {"fdatasync", 1}, {"linkat", 1},
        {"renameat", 1},       {"renameat2", 1},   {"unlinkat", 1},   {"unlink", 1},    {"flock", 1},
        {"fchmod", 1},         {"lseek", 1},       {"access", 1},     {"readlink", 2},  {"fcntl", 1},
        {"sync_file_range", 1}};
    std::vector<Sweep> all;
    for (const bool unnamed : {true, false})
        for (const auto& [call, shards] : calls) {
            const std::string name = call;
            if (unnamed && (name == "renameat2" || name == "unlink"))
                continue;
            for (long shard = 0; shard < shards; ++shard)
                all.push_back({call, unnamed, name != "renameat2", shard, shards});
        }
    return all;
}

void PrintTo(const Sweep& s, std::ostream* os)
{
    *os << s.call << (s.unnamed ? "" : " without unnamed files") << (s.links ? "" : " or links") << ", calls "
        << s.shard + 1 << " + k * " << s.shards;
}

// The line of the trace where a call of that kind was made to fail; empty when none was.
std::string InjectedLine(const std::string& trace, const std::string& call)
{
    for (size_t at = 0; at < trace.size();) {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        at = end + 1;
        // The call's name, after the thread's id where the trace gives one.
        const size_t digits = line.find_first_not_of("0123456789");
        const size_t name = digits > 0 && digits != std::string::npos && line[digits] == ' '
                                ? line.find_first_not_of(' ', digits)
                                : 0;
        if (line.find("(INJECTED)") != std::string::npos &&
            (line.compare(name, call.size() + 1, call + "(") == 0 ||
             line.compare(name, call.size() + 14, "<... " + call + " resumed>") == 0))
            return line;
    }
    return {};
}

class WholeRun : public RerunFolder, public testing::WithParamInterface<Sweep> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(system("strace -V >/dev/null 2>&1"), 0) << "strace is needed (scripts/setup.sh installs it)";
        samples::RtcmSampleOptions o;
        o.site.epochs = 120;
        const auto sample = samples::MakeRtcmSample(o);
        Prepare(sample, sample.size() / 2, "site.rtcm3");
        ASSERT_EQ(fresh.size(), 6u);
    }
};

TEST_P(WholeRun, EveryFailedCallEndsInOneWholeSet)
{
    const Sweep s = GetParam();
    long injected = 0;
    for (long n = s.shard + 1;; n += s.shards) {
        TempDir dir, temporary, capture;
        Restore(dir, earlier);
        const std::string log = capture / "trace";
        const auto r = Traced(dir / raw, {{s.call, n}}, s.unnamed, temporary.path(), log, s.links);
        const std::string line = InjectedLine(testtools::ReadText(log), s.call);
        if (line.empty())
            break;
        // A sanitized program's run-time probes memory by writing it to a pipe of its own, and stops (exit
        // 0, before the program has begun) when such a write fails: that call is none of the program's.
        if (r.err.find("CHECK failed: sanitizer_") != std::string::npos)
            continue;
        ++injected;
        SCOPED_TRACE(std::string(s.call) + " call " + std::to_string(n) + ": " + line);
        ExpectOneWholeSet(dir, r);
        if (temporary.Names().empty())
            continue;
        EXPECT_FALSE(s.unnamed);
        EXPECT_NE(r.err.find("the next conversion that keeps its temporary files there removes it"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Convert(dir / raw, {{"TMPDIR", temporary.path()}}).exitCode, 0);
        EXPECT_EQ(temporary.Names(), std::vector<std::string>{});
    }
    EXPECT_GT(injected, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, WholeRun, testing::ValuesIn(AllSweeps()),
                         [](const testing::TestParamInfo<Sweep>& info) {
                             const Sweep& s = info.param;
                             return std::string(s.call) + (s.shards > 1 ? std::to_string(s.shard) : "") +
                                    (s.unnamed ? "" : "WithoutUnnamedFiles") + (s.links ? "" : "OrLinks");
                         });

// A format's plug-in that is there but cannot be loaded (here the u-blox build that reads the navigation
// pages, unreadable to the user who converts) fails the conversion of a recording that needs it, naming
// the plug-in, and leaves the earlier set as it was: without it only the observation file would be new.
TEST(PluginLoading, APluginThatCannotBeLoadedFailsTheFilesThatNeedIt)
{
    // The current u-blox build, and the first-generation one the core's loader finds (which tells the
    // format): without it the recording would be read as of no known format.
    for (const char* plugin : {"X64PE15DeUbxRSH.so", "X32PE08DeUbxOldR.so"}) {
        SCOPED_TRACE(plugin);
        namespace fs = std::filesystem;
        TempDir bin, dir, capture;
        for (const auto& e : fs::directory_iterator(fs::path(kProgram).parent_path()))
            if (e.is_regular_file())
                fs::copy_file(e.path(), fs::path(bin.path()) / e.path().filename());
        const std::string program = bin / fs::path(kProgram).filename().string();
        const std::string recording = std::string(KVL_DATA_DIR) + "/ubx/20230919-114418.ubx";
        fs::copy_file(recording, dir / "r.ubx");
        for (const std::string& p : {dir.path(), capture.path()})
            ASSERT_EQ(chmod(p.c_str(), 0777), 0);
        ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
        // As root every file is readable: the program then runs as an ordinary user.
        const int user = geteuid() == 0 ? 65534 : -1;
        const auto first = testtools::Run(program, {dir / "r.ubx"}, capture.path(), "", user);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        ASSERT_EQ(dir.NamesEndingWith(".rnx").size(), 6u);
        const State before = Snapshot(dir, true);
        ASSERT_EQ(chmod((bin / plugin).c_str(), 0), 0);
        const auto r = testtools::Run(program, {dir / "r.ubx"}, capture.path(), "", user);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("the decoding core or its plug-ins could not be loaded: "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(plugin), std::string::npos) << r.err;
        EXPECT_EQ(Snapshot(dir, true), before);
    }
}

namespace {
// How a raw file changes while a conversion reads it.
struct RawChange {
    const char* what;
    void (*change)(const std::string& path, const std::string& bytes);
};

const RawChange kRawChanges[] = {
    {"renamed over by another recording",
     [](const std::string& path, const std::string& bytes) {
         ASSERT_TRUE(testtools::WriteText(path + ".other", bytes.substr(0, bytes.size() / 2)));
         ASSERT_EQ(rename((path + ".other").c_str(), path.c_str()), 0);
     }},
    {"truncated",
     [](const std::string& path, const std::string&) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
    {"grown",
     [](const std::string& path, const std::string& bytes) {
         std::ofstream(path, std::ios::app | std::ios::binary) << bytes.substr(0, 4096);
     }},
    {"written in place",
     [](const std::string& path, const std::string& bytes) {
         const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         const char other = static_cast<char>(~bytes[bytes.size() / 2]);
         EXPECT_EQ(pwrite(fd, &other, 1, static_cast<off_t>(bytes.size() / 2)), 1);
         close(fd);
     }},
};

class RawFileChanged : public RerunFolder, public testing::WithParamInterface<size_t> {};
} // namespace

// The raw file changed at each open and each read of it in a conversion (the run stopped there, exactly, by
// the fault library), on a first conversion and on a re-conversion over an earlier set: no run writes a set
// from it. Each says so, and the folder keeps what it held.
TEST_P(RawFileChanged, NothingIsWrittenFromIt)
{
    const RawChange& c = kRawChanges[GetParam()];
    auto env = [&](long n, const std::string& count) {
        auto e = Fault("raw", n, 0, false, true, count);
        e.emplace_back("KVL_FAULT_NAME", raw);
        e.emplace_back("KVL_FAULT_STOP", "1");
        return e;
    };
    const std::string bytes = earlier.at(raw);
    for (const bool rerun : {false, true}) {
        TempDir counting, capture;
        if (rerun)
            Restore(counting, earlier);
        else
            ASSERT_TRUE(testtools::WriteText(counting / raw, bytes));
        ASSERT_EQ(Convert(counting / raw, env(0, capture / "count")).exitCode, 0);
        const long calls = std::stol(testtools::ReadText(capture / "count"));
        // Its opens by name (telling its format, reading it, noting its start) and its reads.
        ASSERT_GE(calls, 6);
        // Under the sanitizers every other call, each change taking the calls the one before it left.
#ifdef __SANITIZE_ADDRESS__
        constexpr long kStride = 2;
#else
        constexpr long kStride = 1;
#endif
        for (long n = 1 + static_cast<long>(GetParam()) % kStride; n <= calls; n += kStride) {
            SCOPED_TRACE(std::string(c.what) + (rerun ? " in a re-conversion" : " in a first conversion") +
                         " at its call " + std::to_string(n) + " of " + std::to_string(calls));
            TempDir dir;
            if (rerun)
                Restore(dir, earlier);
            else
                ASSERT_TRUE(testtools::WriteText(dir / raw, bytes));
            State before = Snapshot(dir, true);
            before.erase(raw);
            bool stopped = false;
            const auto r = Convert(dir / raw, env(n, ""), [&] {
                stopped = true;
                c.change(dir / raw, bytes);
            });
            ASSERT_TRUE(stopped);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find(raw + ": the file changed while it was read; nothing was written"),
                      std::string::npos)
                << r.err;
            State after = Snapshot(dir, true);
            after.erase(raw);
            EXPECT_EQ(after, before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, RawFileChanged, testing::Range<size_t>(0, std::size(kRawChanges)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* p = kRawChanges[info.param].what; *p; ++p)
                                 if (std::isalpha(static_cast<unsigned char>(*p)))
                                     name += name.empty() || p[-1] == ' '
                                                 ? static_cast<char>(std::toupper(*p))
                                                 : *p;
                             return name;
                         });

// Every read of the raw file and of its sidecar (the header's edits beside it) interrupted by a signal
// (EINTR), each in its turn, in a re-conversion: the same set as a run that nothing interrupts.
TEST_F(RerunFolder, AnInterruptedReadOfTheRawFileOrItsSidecarChangesNothing)
{
    const std::string sidecar = raw + ".kvlhdr";
    const std::string edits = "[Header]\nStationName=INTERRUPTED\nAntennaMethod=0\nAntennaHeight=1.250000\n"
                              "MeasuredHeight=1.250000\n";
    const auto lay = [&](const TempDir& dir) {
        Restore(dir, earlier);
        ASSERT_TRUE(testtools::WriteText(dir / sidecar, edits));
    };
    TempDir reference;
    lay(reference);
    ASSERT_EQ(Convert(reference / raw, {}).exitCode, 0);
    const State plain = Snapshot(reference, false);
    // The sidecar is read: its edits are in the set.
    State set = plain;
    set.erase(sidecar);
    ASSERT_NE(set, fresh);
    for (const std::string& name : {raw, sidecar}) {
        auto env = [&](long n, const std::string& count) {
            auto e = Fault("raw-read", n, EINTR, false, true, count);
            e.emplace_back("KVL_FAULT_NAME", name);
            return e;
        };
        TempDir counting, capture;
        lay(counting);
        ASSERT_EQ(Convert(counting / raw, env(0, capture / "count")).exitCode, 0);
        const long calls = std::stol(testtools::ReadText(capture / "count"));
        ASSERT_GT(calls, 0) << name;
        for (long n = 1; n <= calls; ++n) {
            SCOPED_TRACE(name + ": read " + std::to_string(n) + " of " + std::to_string(calls));
            TempDir dir;
            lay(dir);
            const auto r = Convert(dir / raw, env(n, ""));
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(Snapshot(dir, false) == plain) << "another set: " << r.err;
        }
    }
}

// A sidecar that is there and cannot be read whole fails the conversion, naming it and why: a set without
// the user's header edits would pass for theirs. The folder keeps the earlier set. Each failure is the first
// open or read of the sidecar, made to fail by the fault library; a folder, a FIFO and a sidecar past its
// limit are laid as they are.
TEST_F(RerunFolder, ASidecarThatCannotBeReadFailsTheConversion)
{
    const std::string sidecar = raw + ".kvlhdr";
    const std::string edits = "[Header]\nStationName=EDITED\nAntennaMethod=0\nAntennaHeight=1.250000\n"
                              "MeasuredHeight=1.250000\n";
    enum class Lay { kFile, kFolder, kFifo, kLarge };
    struct Case {
        const char* group; // of the fault library; "": none
        int error;
        Lay lay;
        std::string cause;
    } const kCases[] = {
        {"raw", EACCES, Lay::kFile, std::strerror(EACCES)},
        {"raw", EIO, Lay::kFile, std::strerror(EIO)},
        {"raw-read", EIO, Lay::kFile, std::strerror(EIO)},
        {"", 0, Lay::kFolder, "it is a folder, not a regular file"},
        {"", 0, Lay::kFifo, "it is a FIFO, not a regular file"},
        {"", 0, Lay::kLarge, "it holds more than 65536 bytes"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.cause);
        TempDir dir;
        Restore(dir, earlier);
        switch (c.lay) {
        case Lay::kFile: ASSERT_TRUE(testtools::WriteText(dir / sidecar, edits)); break;
        case Lay::kFolder: ASSERT_EQ(mkdir((dir / sidecar).c_str(), 0755), 0); break;
        case Lay::kFifo: ASSERT_EQ(mkfifo((dir / sidecar).c_str(), 0644), 0); break;
        case Lay::kLarge:
            ASSERT_TRUE(testtools::WriteText(dir / sidecar, edits + std::string(64 * 1024, '#') + "\n"));
            break;
        }
        const State before = Snapshot(dir, true);
        auto env = Fault(c.group, 1, c.error, false, true);
        env.emplace_back("KVL_FAULT_NAME", sidecar);
        const auto r = Convert(dir / raw, env);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(raw + ": the header changes kept beside the file cannot be read; nothing was "
                                   "written: "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(sidecar + " could not be read (" + c.cause + ")"), std::string::npos) << r.err;
        EXPECT_TRUE(Snapshot(dir, true) == before) << "the folder changed: " << r.err;
    }
}

// Every read of every file cut short (a preloaded library gives each read part of what it asked): the same
// set as a plain run, first and again over it, and the same refusal of a set written from another raw
// file, which is told by its header's first comments.
TEST_F(RerunFolder, ReadsCutShortChangeNothing)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::vector<std::pair<std::string, std::string>> shortReads = {
        {"LD_PRELOAD", KVL_SHORT_READ_SHIM},
        {"ASAN_OPTIONS",
         std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0"}};
    TempDir dir;
    ASSERT_TRUE(testtools::WriteText(dir / raw, earlier.at(raw)));
    auto r = Convert(dir / raw, shortReads);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Snapshot(dir, false), fresh);
    Restore(dir, earlier);
    r = Convert(dir / raw, shortReads);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Snapshot(dir, false), fresh);
    // The earlier set made another raw file's: its outputs name a recording else.ubx.
    State others = earlier;
    for (auto& [name, text] : others)
        if (name != raw) {
            const size_t from = text.find("From " + raw);
            ASSERT_NE(from, std::string::npos) << name;
            text.replace(from, 5 + raw.size(), "From else.ubx");
        }
    for (const bool cut : {false, true}) {
        TempDir refused;
        Restore(refused, others);
        r = Convert(refused / raw, cut ? shortReads : std::vector<std::pair<std::string, std::string>>{});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("was written from else.ubx; the conversion of site.ubx leaves it as it is"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Snapshot(refused, true), others);
    }
}

// The device of the temporary files full (every write to them refused with ENOSPC) while a long u-blox
// recording is read in parallel segments: the first segment keeps its few epochs in memory, the second
// cannot keep its own. The conversion fails saying that the device is full, never that what it could not
// write could not be read back, and the folder keeps the recording alone.
TEST(TemporaryStore, ADeviceThatFillsWhileSegmentsAreReadIsSaidFull)
{
    const unsigned workers = std::min(8u, std::thread::hardware_concurrency());
    if (workers < 2)
        GTEST_SKIP() << "a recording is read in segments on two threads or more";
    ASSERT_EQ(system("strace -V >/dev/null 2>&1"), 0) << "strace is needed (scripts/setup.sh installs it)";
    samples::UbxSampleOptions o;
    o.epochs = 20;
    std::vector<uint8_t> raw = samples::MakeUbxSample(o);
    o.startTow += o.epochs;
    o.epochs = 3500; // more than the 4 MiB from which a recording is read in segments
    const std::vector<uint8_t> rest = samples::MakeUbxSample(o);
    // Bytes of no frame after the first epochs, so that the first segment holds them alone, with the 256 KiB
    // it reads on beyond its end.
    raw.resize((rest.size() + workers * (320 << 10)) / (workers - 1), 0);
    raw.insert(raw.end(), rest.begin(), rest.end());
    TempDir dir, temporary, capture;
    ASSERT_TRUE(testtools::WriteBytes(dir / kRaw, raw));
    const char* asan = std::getenv("ASAN_OPTIONS");
    const auto r = testtools::Run(
        "/usr/bin/strace",
        {"-f", "-qq", "-o", capture / "trace", "-e", "trace=pwrite64", "-e",
         "inject=pwrite64:error=ENOSPC:when=1+", kProgram, dir / kRaw},
        capture.path(), "", -1,
        {{"TMPDIR", temporary.path()},
         {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"}});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("the epochs read could not be kept in a temporary file"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(std::strerror(EIO)), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{kRaw});
    EXPECT_EQ(temporary.Names(), std::vector<std::string>{});
}
