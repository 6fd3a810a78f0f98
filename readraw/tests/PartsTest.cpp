// The reading library's parts: antenna heights, the header sidecar, all-or-nothing output, band and system
// masks, file recognition and ephemerides from u-blox navigation pages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include "AntennaHeight.h"
#include "Detect.h"
#include "FileIo.h"
#include "GreisTrace.h"
#include "Output.h"
#include "RawData.h"
#include "Sidecar.h"
#include "TestTools.h"
#include "UbxFrames.h"
#include "UbxPages.h"
#include "UbxSample.h"
#include "platform/Paths.h"

using namespace readraw;
using testtools::TempDir;

TEST(AntennaHeights, EachMethodGivesTheHeightOfTheReferencePoint)
{
    AntennaRecord a{};
    a.h = 0.05;
    a.r = 0.3;
    a.l1Up = 0.06;
    struct Case {
        uint8_t method;
        double measured, expected;
    } cases[] = {
        {0, 1.56, 1.50},      // phase centre: less the L1 offset
        {1, 0.5, 0.4 - 0.05}, // slant to the rim: vertical leg of 0.3 / 0.4 / 0.5, less H
        {3, 0.5, 0.4 - 0.05}, // measuring plate: the same geometry
        {1, 0.2, -0.05},      // a slant shorter than the radius has no vertical leg
        {2, 1.234, 1.234},    // vertical, instrument base, ARP: as measured
        {4, 1.234, 1.234},    {5, 1.234, 1.234},
    };
    for (const Case& c : cases) {
        a.method = c.method;
        EXPECT_NEAR(HeightToArp(c.measured, a), c.expected, 1e-12) << "method " << int(c.method);
    }
    EXPECT_EQ(OfferedMethods(a), 0x3F);
    a.r = 0;
    EXPECT_EQ(OfferedMethods(a), 0x35); // no slant methods without a radius
}

TEST(HeaderSidecar, KeepsBothPartsAndNeverTouchesTheRawFile)
{
    TempDir dir;
    const std::string raw = dir / "rec.ubx";
    const std::vector<uint8_t> bytes = {0xB5, 0x62, 1, 2, 3};
    ASSERT_TRUE(testtools::WriteBytes(raw, bytes));

    Sidecar header;
    header.header = HeaderEdits{"NEW1\nAntennaHeight=99\r[RtcmWeek]", 3, 1.25, 1.5};
    ASSERT_TRUE(WriteSidecar(raw, header));
    Sidecar week;
    RtcmWeekInfo w{};
    w.mode = 0;
    w.week = 2100;
    w.carried[2] = 77;
    week.week = w;
    ASSERT_TRUE(WriteSidecar(raw, week));

    const std::optional<Sidecar> stored = ReadSidecar(raw);
    ASSERT_TRUE(stored);
    const Sidecar& read = *stored;
    ASSERT_TRUE(read.header && read.week);
    // Line breaks cannot smuggle keys or sections into the file.
    EXPECT_EQ(read.header->stationName, "NEW1AntennaHeight=99[RtcmWeek]");
    EXPECT_EQ(read.header->method, 3);
    EXPECT_EQ(read.header->antennaHeight, 1.25);
    EXPECT_EQ(read.header->measuredHeight, 1.5);
    EXPECT_EQ(read.week->week, 2100);
    EXPECT_EQ(read.week->carried[2], 77);
    EXPECT_EQ(testtools::ReadBytes(raw), bytes);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"rec.ubx", "rec.ubx.kvlhdr"}));
}

// A week stored beside a header written by hand keeps the keys that header gives, and only those: a key it
// does not give keeps what the data give.
TEST(HeaderSidecar, AWeekStoredBesideAPartOfAHeaderKeepsThatPart)
{
    TempDir dir;
    const std::string raw = dir / "rec.ubx";
    ASSERT_TRUE(testtools::WriteText(raw + ".kvlhdr", "[Header]\nStationName=XYZ\n"));
    Sidecar week;
    week.week = RtcmWeekInfo{};
    week.week->week = 2100;
    ASSERT_TRUE(WriteSidecar(raw, week));
    const std::string text = testtools::ReadText(raw + ".kvlhdr");
    EXPECT_EQ(text.substr(0, text.find("[RtcmWeek]")), "[Header]\nStationName=XYZ\n");
    const std::optional<Sidecar> read = ReadSidecar(raw);
    ASSERT_TRUE(read && read->header && read->week);
    EXPECT_EQ(read->header->stationName, "XYZ");
    EXPECT_FALSE(read->header->method || read->header->antennaHeight || read->header->measuredHeight);
}

// Station names come back as they were saved, blanks at their ends and enclosing quotes included.
TEST(HeaderSidecar, StationNamesComeBackAsSaved)
{
    for (const char* name : {" MY STA ", "MY STA", "\"Q\"", "\"", "a=b ; c", ""}) {
        SCOPED_TRACE(name);
        TempDir dir;
        Sidecar saved;
        saved.header = HeaderEdits{name, 2, 1.25, 1.25};
        ASSERT_TRUE(WriteSidecar(dir / "rec.ubx", saved));
        std::string failure;
        const std::optional<Sidecar> read = ReadSidecar(dir / "rec.ubx", &failure);
        ASSERT_TRUE(read && read->header) << failure;
        EXPECT_EQ(read->header->stationName, name);
    }
}

// Only a sidecar that is not there means no changes; nor can one be there whose name is longer than a file
// name can be (a raw file of 249 to 255 bytes): such a raw file reads as one without changes, and none can
// be saved beside it. A name just short of that takes one, through its hidden temporary name.
TEST(HeaderSidecar, AMissingSidecarOrOneThatCannotBeThereGivesNothing)
{
    TempDir dir;
    EXPECT_FALSE(ReadSidecar(dir / "none.ubx").value().header);
    Sidecar edits;
    edits.header = HeaderEdits{"EDITED", 2, 1.25, 1.25};
    for (const size_t length : {248u, 249u, 255u}) {
        SCOPED_TRACE(length);
        TempDir in;
        const std::string name = std::string(length - 4, 'r') + ".ubx";
        ASSERT_TRUE(testtools::WriteText(in / name, "x"));
        std::string failure;
        const std::optional<Sidecar> none = ReadSidecar(in / name, &failure);
        ASSERT_TRUE(none) << failure;
        EXPECT_FALSE(none->header || none->week);
        EXPECT_EQ(WriteSidecar(in / name, edits), length <= 248);
        EXPECT_EQ(in.Names().size(), length <= 248 ? 2u : 1u);
    }
}

namespace {
std::string RecordLine(int32_t mode, int32_t week)
{
    RtcmWeekInfo w{};
    w.mode = mode;
    w.week = week;
    return testtools::WeekRecordLine(w);
}
} // namespace

// A value the dialogs would refuse is never taken: the sidecar is not read, and the failure names the key.
// What the dialogs take (blanks around a number, a decimal comma, the ends of the ranges, a week record of
// the data's week that holds none) is read.
TEST(HeaderSidecar, ValuesTheDialogRefusesAreNamed)
{
    struct Case {
        std::string line;
        const char* refused; // nullptr: taken
    };
    const std::string name61(61, 'N');
    const std::string station61 = "StationName=" + name61;
    std::string lower = RecordLine(0, 0x8AF); // "AF08..." in lower case
    for (char& c : lower)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    std::string blank = RecordLine(0, 2100);
    blank[blank.size() - 2] = ' ';
    const Case cases[] = {
        {"AntennaMethod=2.5", "AntennaMethod"},
        {"AntennaMethod=", "AntennaMethod"},
        {"AntennaMethod= +5 ", nullptr},
        {RecordLine(0, 0), "Record"},
        {RecordLine(1, 0), nullptr},
        {blank, "Record"},
        {RecordLine(0, 2100).substr(0, 96), "Record"},
        {lower, nullptr},
        {"AntennaHeight=1e308", "AntennaHeight"},
        {"AntennaHeight=-123456789012.5", "AntennaHeight"},
        {"AntennaHeight=nan", "AntennaHeight"},
        {"AntennaHeight=-inf", "AntennaHeight"},
        {"AntennaHeight=1.5m", "AntennaHeight"},
        {"AntennaHeight=", "AntennaHeight"},
        {"MeasuredHeight=-0.5", "MeasuredHeight"},
        {"MeasuredHeight=1000000000", "MeasuredHeight"},
        {"MeasuredHeight=abc", "MeasuredHeight"},
        {"MeasuredHeight=1,5,0", "MeasuredHeight"},
        {station61.c_str(), "StationName"},
        {"StationName=X\x1b[31m", "StationName"},
        {"StationName=Z\xc3\xbcrich", "StationName"},
        {"AntennaHeight= 999999999,9999 ", nullptr},
        {"AntennaHeight=-99999999.9999", nullptr},
        {"MeasuredHeight=+0", nullptr},
        {"StationName= ~ 60 is the most MARKER NAME holds", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        const std::string raw = dir / "x.ubx";
        // Each key once: a key given twice is refused for that.
        const bool method = c.line.rfind("AntennaMethod", 0) == 0;
        const std::string text =
            std::string("[Header]\n") + (method ? "" : "AntennaMethod=2\n") + c.line + "\n";
        ASSERT_TRUE(testtools::WriteText(raw + ".kvlhdr", text));
        std::string failure;
        const std::optional<Sidecar> read = ReadSidecar(raw, &failure);
        if (!c.refused) {
            ASSERT_TRUE(read) << failure;
            EXPECT_TRUE(read->header);
            EXPECT_EQ(bool(read->week), c.line.find("Record") != std::string::npos);
            continue;
        }
        EXPECT_FALSE(read);
        // Named with its line, the file's last.
        const auto line = std::count(text.begin(), text.end(), '\n');
        EXPECT_EQ(failure.rfind(raw + ".kvlhdr holds a value the header dialog refuses: line " +
                                    std::to_string(line) + ": " + c.refused + " takes",
                                0),
                  0u)
            << failure;
    }
    TempDir dir;
    ASSERT_TRUE(testtools::WriteText(dir / "y.ubx.kvlhdr", "[Header]\nAntennaHeight= 1,25 \nMeasuredHeight=.5\n"));
    const std::optional<Sidecar> read = ReadSidecar(dir / "y.ubx");
    ASSERT_TRUE(read && read->header);
    EXPECT_EQ(read->header->antennaHeight, 1.25);
    EXPECT_EQ(read->header->measuredHeight, 0.5);
}

// Header edits saved beside a sidecar that holds a week and cannot be read whole: the save is refused and the
// sidecar kept as it was, since merging it as empty would lose the week. The read is made to fail in a child
// of this test, under the preloaded fault library; a sidecar past its limit needs none.
TEST(HeaderSidecar, EditsBesideAnUnreadableSidecarAreRefusedAndBothPartsStay)
{
    if (const char* result = std::getenv("KVL_SIDECAR_CHILD")) {
        Sidecar header;
        header.header = HeaderEdits{"EDITED", 0, 1.25, 1.25};
        testtools::WriteText(result,
                             WriteSidecar(std::getenv("KVL_SIDECAR_RAW"), header) ? "saved" : "refused");
        _exit(0);
    }
    struct Case {
        const char* what;
        const char* group; // of the fault library, failing its first call on the sidecar; "": none
        int error;
        bool large;
        const char* expected;
    } const kCases[] = {
        {"nothing failing", "", 0, false, "saved"},
        {"its open refused", "raw", EACCES, false, "refused"},
        {"its open failing", "raw", EIO, false, "refused"},
        {"its read failing", "raw-read", EIO, false, "refused"},
        {"more than its limit", "", 0, true, "refused"},
    };
    const char* asan = std::getenv("ASAN_OPTIONS");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir, capture;
        const std::string raw = dir / "rec.ubx", result = capture / "result";
        ASSERT_TRUE(testtools::WriteBytes(raw, {0xB5, 0x62, 1, 2, 3}));
        Sidecar week;
        week.week = RtcmWeekInfo{};
        week.week->week = 2100;
        ASSERT_TRUE(WriteSidecar(raw, week));
        if (c.large) {
            ASSERT_TRUE(testtools::WriteText(SidecarPath(raw), testtools::ReadText(SidecarPath(raw)) +
                                                                   std::string(64 * 1024, '#') + "\n"));
        }
        const std::string before = testtools::ReadText(SidecarPath(raw));
        testtools::Run(
            "/proc/self/exe",
            {"--gtest_filter=HeaderSidecar.EditsBesideAnUnreadableSidecarAreRefusedAndBothPartsStay"},
            capture.path(), "", -1,
            {{"KVL_SIDECAR_CHILD", result},
             {"KVL_SIDECAR_RAW", raw},
             {"LD_PRELOAD", KVL_FAULT_SHIM},
             {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
             {"KVL_FAULT_CALL", c.group},
             {"KVL_FAULT_NAME", "rec.ubx.kvlhdr"},
             {"KVL_FAULT_AT", "1"},
             {"KVL_FAULT_ERRNO", std::to_string(c.error)}});
        EXPECT_EQ(testtools::ReadText(result), c.expected);
        if (std::string(c.expected) == "saved") {
            const std::optional<Sidecar> both = ReadSidecar(raw);
            ASSERT_TRUE(both && both->header && both->week);
            EXPECT_EQ(both->week->week, 2100);
            continue;
        }
        EXPECT_EQ(testtools::ReadText(SidecarPath(raw)), before);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"rec.ubx", "rec.ubx.kvlhdr"}));
    }
}

TEST(OutputSets, AreMovedIntoPlaceWholeOrNotAtAll)
{
    TempDir dir;
    ASSERT_TRUE(testtools::WriteText(dir / "b.rnx", "old"));
    {
        OutputSet set;
        const int a = set.Begin(dir / "a.rnx"), b = set.Begin(dir / "b.rnx");
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ASSERT_TRUE(set.Append(a, "first"));
        ASSERT_TRUE(set.Append(b, std::string(3u << 20, 'x'))); // spills to disk on the way
        // Until the commit only hidden temporary files exist beside the old file.
        for (const std::string& n : dir.Names())
            EXPECT_TRUE(n == "b.rnx" || n[0] == '.') << n;
        ASSERT_TRUE(set.Commit());
    }
    EXPECT_EQ(testtools::ReadText(dir / "a.rnx"), "first");
    EXPECT_EQ(testtools::ReadText(dir / "b.rnx").size(), 3u << 20);
    {
        OutputSet abandoned;
        ASSERT_TRUE(abandoned.Append(abandoned.Begin(dir / "c.rnx"), "never"));
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.rnx", "b.rnx"}));
    OutputSet missing;
    EXPECT_LT(missing.Begin(dir / "no-such-folder/d.rnx"), 0);
}

namespace {
// A folder holding the complete files of an earlier run.
struct EarlierRun {
    TempDir dir;
    const std::vector<std::string> names = {"a.rnx", "b.rnx"};
    EarlierRun()
    {
        for (const std::string& n : names)
            EXPECT_TRUE(testtools::WriteText(dir / n, "earlier " + n));
    }
    // The earlier files, byte for byte, and nothing else.
    void ExpectIntact() const
    {
        EXPECT_EQ(dir.Names(), names);
        for (const std::string& n : names)
            EXPECT_EQ(testtools::ReadText(dir / n), "earlier " + n);
    }
    // A new run over the earlier one: a, b and a file c the earlier run had not written.
    bool Rerun(size_t big = 0, std::string* failure = nullptr) const
    {
        OutputSet set;
        struct Report {
            OutputSet& set;
            std::string* to;
            ~Report()
            {
                if (to)
                    *to = set.Failure();
            }
        } report{set, failure};
        for (const char* n : {"a.rnx", "b.rnx", "c.rnx"}) {
            const int f = set.Begin(dir / n);
            if (f < 0 || !set.Append(f, std::string("new ") + n) ||
                (big > 0 && !set.Append(f, std::string(big, 'x'))))
                return false;
        }
        return set.Commit();
    }
};

struct HookScope {
    explicit HookScope(OutputSet::StepHook hook) { OutputSet::SetStepHook(std::move(hook)); }
    ~HookScope() { OutputSet::SetStepHook(nullptr); }
};
} // namespace

TEST(OutputSets, AFailedRerunLeavesTheEarlierFilesAsTheyWere)
{
    struct Case {
        const char* step;
        size_t index;
    } cases[] = {{"rename", 1}, {"rename", 2}, {"aside", 1}, {"link", 2}, {"rename", 0}};
    for (const bool named : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.index) + (named ? " named" : ""));
            EarlierRun earlier;
            HookScope hook([&](const char* step, size_t i) {
                return !(std::strcmp(step, "unnamed") == 0 && named) &&
                       !(std::strcmp(step, c.step) == 0 && i == c.index);
            });
            std::string failure;
            EXPECT_FALSE(earlier.Rerun(0, &failure));
            EXPECT_EQ(failure, std::string(1, "abc"[c.index]) + ".rnx: " + std::strerror(EIO) +
                                   "; the earlier files are as they were");
            earlier.ExpectIntact();
        }
    // Without a hook: a folder where b's file goes makes the file system refuse the second file.
    {
        EarlierRun earlier;
        ASSERT_EQ(unlink((earlier.dir / "b.rnx").c_str()), 0);
        ASSERT_EQ(mkdir((earlier.dir / "b.rnx").c_str(), 0755), 0);
        ASSERT_TRUE(testtools::WriteText(earlier.dir / "b.rnx/x", "x"));
        EXPECT_FALSE(earlier.Rerun());
        EXPECT_EQ(earlier.dir.Names(), earlier.names);
        EXPECT_EQ(testtools::ReadText(earlier.dir / "a.rnx"), "earlier a.rnx");
        EXPECT_EQ(testtools::ReadText(earlier.dir / "b.rnx/x"), "x");
    }
    EarlierRun earlier;
    ASSERT_TRUE(earlier.Rerun());
    EXPECT_EQ(earlier.dir.Names(), (std::vector<std::string>{"a.rnx", "b.rnx", "c.rnx"}));
    EXPECT_EQ(testtools::ReadText(earlier.dir / "b.rnx"), "new b.rnx");
}

// A first run that fails at a rename had no earlier files: its message says what the folder holds.
TEST(OutputSets, AFailedFirstRunSaysNothingOfEarlierFiles)
{
    for (const size_t index : {0, 2}) {
        SCOPED_TRACE(index);
        EarlierRun first;
        for (const std::string& n : first.names)
            ASSERT_EQ(unlink((first.dir / n).c_str()), 0);
        HookScope hook(
            [&](const char* step, size_t i) { return !(std::strcmp(step, "rename") == 0 && i == index); });
        std::string failure;
        EXPECT_FALSE(first.Rerun(0, &failure));
        EXPECT_EQ(failure, std::string(1, "abc"[index]) + ".rnx: " + std::strerror(EIO) +
                               "; none of the new files is left in the folder");
        EXPECT_EQ(first.dir.Names(), std::vector<std::string>{});
    }
}

// Two steps fail: the second leaves the set's journal (or an earlier file's copy) for the next run. The
// message says what the folder holds then, looked at, not what the set had planned: the earlier files
// (or none of the new ones) in place with only hidden files left, or an earlier file really not back.
TEST(OutputSets, TheMessageOfASetLeftUnsettledSaysWhatTheFolderHolds)
{
    struct Case {
        const char* first;
        size_t index;
        const char* second; // in the settling, or the journal's removal
        bool earlier;       // a and b there before
        const char* says;
        bool back; // the folder holds what it held before, and hidden files
    } cases[] = {
        {"aside", 0, "done", true, "the earlier files are as they were, and the next conversion into ", true},
        {"rename", 1, "done", true, "the earlier files are as they were, and the next conversion into ",
         true},
        {"rename", 0, "done", false,
         "none of the new files is left in the folder, and the next conversion into ", true},
        {"rename", 1, "putback", true, "the earlier files are not all back: the next conversion into ",
         false},
        {"rename", 2, "unlink", false, "the new files are not all removed: the next conversion into ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + std::to_string(c.index) + ", then " + c.second);
        EarlierRun run;
        for (const std::string& n : c.earlier ? std::vector<std::string>{} : run.names)
            ASSERT_EQ(unlink((run.dir / n).c_str()), 0);
        const std::vector<std::string> before = run.dir.Names();
        HookScope hook([&](const char* step, size_t i) {
            return !(std::strcmp(step, c.first) == 0 && i == c.index) && std::strcmp(step, c.second) != 0;
        });
        std::string failure;
        EXPECT_FALSE(run.Rerun(0, &failure));
        EXPECT_NE(failure.find(c.says + run.dir.path()), std::string::npos) << failure;
        std::vector<std::string> visible;
        bool hidden = false;
        for (const std::string& n : run.dir.Names())
            if (n[0] == '.')
                hidden = true;
            else
                visible.push_back(n);
        EXPECT_TRUE(hidden);
        bool back = visible == before;
        for (const std::string& n : c.earlier ? run.names : std::vector<std::string>{})
            back = back && testtools::ReadText(run.dir / n) == "earlier " + n;
        EXPECT_EQ(back, c.back);
    }
}

// A run stopped at a known point, in a child process: TERM and INT remove what is unfinished at once; after
// KILL, which no process can answer, the next run removes what the killed one left.
TEST(OutputSets, AKilledRunLeavesOnlyTheEarlierFiles)
{
    struct Case {
        int signal;
        const char* step; // where the child stops; "write" while its files are being written
        size_t index;
        bool named; // temporary files with names, as on file systems without unnamed ones
    } cases[] = {
        {SIGTERM, "write", 0, false},  {SIGTERM, "write", 0, true},  {SIGINT, "rename", 1, false},
        {SIGTERM, "rename", 2, true},  {SIGTERM, "aside", 1, false}, {SIGKILL, "write", 0, true},
        {SIGKILL, "rename", 1, false}, {SIGKILL, "rename", 2, true}, {SIGKILL, "link", 2, false},
        {SIGHUP, "write", 0, true},    {SIGHUP, "rename", 1, false}, {SIGQUIT, "rename", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " at " + c.step + " " + std::to_string(c.index) +
                     (c.named ? " named" : ""));
        EarlierRun earlier;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As a program started from a terminal has it (a background job may ignore some).
            signal(c.signal, SIG_DFL);
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            OutputSet::SetStepHook([&](const char* step, size_t i) {
                if (std::strcmp(step, "unnamed") == 0)
                    return !c.named;
                if (std::strcmp(step, c.step) == 0 && i == c.index)
                    raise(c.signal);
                return true;
            });
            if (std::strcmp(c.step, "write") == 0) {
                OutputSet set;
                const int f = set.Begin(earlier.dir / "a.rnx");
                set.Append(f, std::string(3u << 20, 'x'));
                raise(c.signal);
            } else {
                earlier.Rerun(3u << 20);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        if (c.signal == SIGKILL) {
            // The next run finds the leftovers of the killed one beside its targets.
            OutputSet next;
            for (const char* n : {"a.rnx", "b.rnx", "c.rnx"})
                next.Begin(earlier.dir / n);
        }
        earlier.ExpectIntact();
    }
}

namespace {
bool NoHiddenFiles(const TempDir& dir)
{
    for (const std::string& n : dir.Names())
        if (n[0] == '.')
            return false;
    return true;
}

// The folder holds the new set of EarlierRun::Rerun, whole.
bool HoldsNewSet(const TempDir& dir, const std::vector<std::string>& others = {})
{
    std::vector<std::string> names = {"a.rnx", "b.rnx", "c.rnx"};
    for (const char* n : {"a.rnx", "b.rnx", "c.rnx"})
        if (testtools::ReadText(dir / n) != std::string("new ") + n)
            return false;
    names.insert(names.end(), others.begin(), others.end());
    std::sort(names.begin(), names.end());
    return dir.Names() == names;
}

bool HoldsEarlierSet(const EarlierRun& earlier)
{
    for (const std::string& n : earlier.names)
        if (testtools::ReadText(earlier.dir / n) != "earlier " + n)
            return false;
    return earlier.dir.Names() == earlier.names;
}

// Runs body in a child process whose n-th file step (counted from 1) raises sig; the child's status.
template <typename Body>
int RunWithSignalAtStep(int sig, size_t n, bool named, Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        signal(sig, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        size_t steps = 0;
        OutputSet::SetStepHook([&](const char* step, size_t) {
            if (std::strcmp(step, "unnamed") == 0)
                return !named;
            if (++steps == n)
                raise(sig);
            return true;
        });
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}
} // namespace

// A run killed at any file step, then a run killed at its own first step, then one that fails early
// (whatever it converts): each leaves one whole set, the earlier one or the new one, and nothing hidden;
// a normal run then puts the new set in place.
TEST(OutputSets, AKillAtAnyStepLeavesOneWholeSetAfterTheNextRun)
{
    for (const int sig : {SIGKILL, SIGTERM})
        for (const bool named : {false, true})
            for (size_t n = 1;; ++n) {
                SCOPED_TRACE(std::string(strsignal(sig)) + " at step " + std::to_string(n) +
                             (named ? " named" : ""));
                EarlierRun earlier;
                const int status = RunWithSignalAtStep(sig, n, named, [&] { return earlier.Rerun(); });
                if (WIFEXITED(status)) { // fewer steps than n: every one has been tried
                    EXPECT_EQ(WEXITSTATUS(status), 0);
                    EXPECT_GT(n, 10u);
                    EXPECT_TRUE(HoldsNewSet(earlier.dir));
                    break;
                }
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
                const int second = RunWithSignalAtStep(SIGKILL, 1, named, [&] { return earlier.Rerun(); });
                ASSERT_TRUE(WIFSIGNALED(second)) << second;
                {
                    HookScope failJournal([](const char* step, size_t) { return std::strcmp(step, "journal") != 0; });
                    OutputSet early;
                    const int f = early.Begin(earlier.dir / "x.rnx");
                    ASSERT_GE(f, 0) << early.Failure();
                    EXPECT_FALSE(early.Commit());
                }
                EXPECT_TRUE(HoldsEarlierSet(earlier) || HoldsNewSet(earlier.dir)) << testing::PrintToString(earlier.dir.Names());
                ASSERT_TRUE(earlier.Rerun());
                EXPECT_TRUE(HoldsNewSet(earlier.dir)) << testing::PrintToString(earlier.dir.Names());
            }
}

// A file whose name leaves no room for the hidden names beside it (a sidecar of a raw file of 248 bytes) is
// written through cut hidden names: a run killed at any step leaves a journal that the next run takes as its
// own, putting one whole file in place and nothing hidden.
TEST(OutputSets, HiddenNamesOfTheLongestNamesAreCutAndTheirJournalsTaken)
{
    const std::string name = std::string(248, 'r') + ".kvlhdr";
    for (size_t n = 1;; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n));
        TempDir dir;
        ASSERT_TRUE(testtools::WriteText(dir / name, "earlier"));
        const auto write = [&] {
            OutputSet set;
            return set.Append(set.Begin(dir / name), "new") && set.Commit();
        };
        const int status = RunWithSignalAtStep(SIGKILL, n, true, write);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(testtools::ReadText(dir / name), "new");
            break;
        }
        ASSERT_TRUE(write());
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
        EXPECT_EQ(testtools::ReadText(dir / name), "new");
    }
}

// A stop that comes once the last file has its name leaves the new set whole: the process still ends by it.
TEST(OutputSets, AStopAfterTheLastRenameLeavesTheNewSetWhole)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        EarlierRun earlier;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGTERM, SIG_DFL);
            OutputSet::SetStepHook([&](const char* step, size_t i) {
                if (std::strcmp(step, "unnamed") == 0)
                    return !named;
                if (std::strcmp(step, "drop") == 0 && i == 0)
                    raise(SIGTERM);
                return true;
            });
            _exit(earlier.Rerun() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_TRUE(HoldsNewSet(earlier.dir)) << testing::PrintToString(earlier.dir.Names());
    }
}

// The next run repairs a folder by its journals, not by its own names: a run of other files in that folder
// puts the earlier files back and removes what the killed one left.
TEST(OutputSets, ANextRunOfOtherNamesRepairsTheFolderFirst)
{
    EarlierRun earlier;
    const int status = RunWithSignalAtStep(SIGKILL, 6, false, [&] { return earlier.Rerun(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(NoHiddenFiles(earlier.dir));
    OutputSet other;
    ASSERT_TRUE(other.Append(other.Begin(earlier.dir / "d.rnx"), "other d.rnx"));
    ASSERT_TRUE(other.Commit());
    EXPECT_EQ(earlier.dir.Names(), (std::vector<std::string>{"a.rnx", "b.rnx", "d.rnx"}));
    EXPECT_EQ(testtools::ReadText(earlier.dir / "a.rnx"), "earlier a.rnx");
    EXPECT_EQ(testtools::ReadText(earlier.dir / "b.rnx"), "earlier b.rnx");
}

// A file that cannot go back to its name stays under its hidden one, the failure says so, and the journal
// stays for the next run, which puts it back.
TEST(OutputSets, AFailedPutBackIsReportedAndTheCopyKept)
{
    EarlierRun earlier;
    {
        HookScope hook([](const char* step, size_t i) {
            return !(std::strcmp(step, "rename") == 0 && i == 1) && std::strcmp(step, "putback") != 0;
        });
        std::string failure;
        EXPECT_FALSE(earlier.Rerun(0, &failure));
        EXPECT_EQ(failure.find(std::string("b.rnx: ") + std::strerror(EIO) +
                               "; a.rnx: the earlier file could not be put back (" + std::strerror(EIO) +
                               "); it is kept as .a.rnx.kvl"),
                  0u)
            << failure;
        EXPECT_EQ(testtools::ReadText(earlier.dir / "a.rnx"), "new a.rnx");
        // A later run that cannot put it back either says so too, and leaves it.
        OutputSet next;
        EXPECT_FALSE(next.Open(earlier.dir.path()));
        EXPECT_NE(next.Failure().find("a.rnx: the earlier file could not be put back"), std::string::npos);
    }
    OutputSet next;
    EXPECT_TRUE(next.Open(earlier.dir.path())) << next.Failure();
    earlier.ExpectIntact();
}

// A commit cut short between its journal and its end (memory refused while it says what failed, here
// thrown by a step) leaves its journal and its files' hidden names as they are: the next run in the folder
// finishes or undoes the set from them, leaving one whole set and nothing hidden.
TEST(OutputSets, ACommitCutShortIsFinishedOrUndoneByTheNextRun)
{
    struct Case {
        const char* fails; // a step that fails first, if any
        const char* cut;   // the step that throws
        size_t index;
    } cases[] = {{"", "rename", 1}, {"rename", "putback", 0}, {"", "drop", 0}};
    for (const bool named : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.cut) + " " + std::to_string(c.index) + (named ? " named" : ""));
            EarlierRun earlier;
            {
                HookScope hook([&](const char* step, size_t i) {
                    if (std::strcmp(step, "unnamed") == 0)
                        return !named;
                    if (std::strcmp(step, c.cut) == 0 && i == c.index)
                        throw std::bad_alloc();
                    return std::strcmp(step, c.fails) != 0 || i != 1;
                });
                EXPECT_THROW(earlier.Rerun(), std::bad_alloc);
            }
            EXPECT_FALSE(NoHiddenFiles(earlier.dir));
            OutputSet next;
            ASSERT_TRUE(next.Open(earlier.dir.path())) << next.Failure();
            EXPECT_TRUE(HoldsEarlierSet(earlier) || HoldsNewSet(earlier.dir))
                << testing::PrintToString(earlier.dir.Names());
        }
}

// Files and folders of a user that merely look like a run's leftovers are neither removed nor moved.
TEST(OutputSets, LeaveFilesNamedLikeLeftoversAlone)
{
    EarlierRun earlier;
    const std::vector<std::string> files = {".a.rnx.kvl99999-0.new", ".a.rnx.kvl30000-1.old", ".kvl-99999-0.set",
                                            ".kvl-1-0.set"},
                                   folders = {".kvl-99999-2.set", ".b.rnx.kvl30000-3.old"};
    for (const std::string& f : files)
        ASSERT_TRUE(testtools::WriteText(earlier.dir / f, f == ".kvl-1-0.set" ? "kvl output set journal 1\nset 1\n" : "mine"));
    for (const std::string& f : folders)
        ASSERT_EQ(mkdir((earlier.dir / f).c_str(), 0755), 0);
    std::vector<std::string> mine = files;
    mine.insert(mine.end(), folders.begin(), folders.end());
    const int status = RunWithSignalAtStep(SIGKILL, 6, false, [&] { return earlier.Rerun(); });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(earlier.Rerun());
    EXPECT_TRUE(HoldsNewSet(earlier.dir, mine)) << testing::PrintToString(earlier.dir.Names());
    for (const std::string& f : files)
        EXPECT_EQ(testtools::ReadText(earlier.dir / f), f == ".kvl-1-0.set" ? "kvl output set journal 1\nset 1\n" : "mine");
}

namespace {
// A journal line as the library writes it: its text and a check of it.
std::string JournalLine(const std::string& text)
{
    uint32_t h = 2166136261u;
    for (const char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    char tail[16];
    std::snprintf(tail, sizeof tail, " #%08x", h);
    return text + tail + "\n";
}

// A file's proof as a journal gives it: by its bytes, or by its time of change.
std::string ProofOf(const std::string& path, bool byBytes)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    uint64_t stamp = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + st.st_mtim.tv_nsec;
    if (byBytes) {
        ContentCheck check;
        const std::string text = testtools::ReadText(path);
        check.Add(text.data(), text.size());
        stamp = check.Value();
    }
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(stamp));
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
           hex;
}
} // namespace

// A journal planted in a shared folder, its lines well made and its proofs those of files outside the
// folder: one that names anything but this folder's own names is refused whole and left, and nothing
// outside is touched.
TEST(OutputSets, AJournalNamingAnythingOutsideTheFolderIsRefusedAndLeftAlone)
{
    TempDir outside;
    ASSERT_TRUE(testtools::WriteText(outside / "x.txt", "precious x"));
    ASSERT_TRUE(testtools::WriteText(outside / "y.txt", "precious y"));
    const std::string up = "../" + FileNameOf(outside.path()) + "/";
    const std::string x = ProofOf(outside / "x.txt", true), y = ProofOf(outside / "y.txt", false);
    const std::string none = "- - - -";
    const std::string other = "file b.rnx .b.rnx.kvl99999-1.new 1 1 1 0000000000000000 - " + none;
    const std::vector<std::string> planted = {
        "file " + up + "x.txt .x.txt.kvl99999-0.new " + x + " - " + none, // removed as a new file of an undone set
        "file link/x.txt .x.txt.kvl99999-0.new " + x + " - " + none,      // through a linked folder
        "file stolen.txt .stolen.txt.kvl99999-0.new 1 1 1 0 " + up + "y.txt " + y, // put back under a new name
        "file stolen.txt .stolen.txt.kvl99999-0.new 1 1 1 0 link/y.txt " + y,
        "file stolen.txt .stolen.txt.kvl99999-0.new 1 1 1 0 .y.kvl99999-0.old " + y, // another target's copy
        "temp " + up + "x.txt",
        "temp .x.txt.kvl12345-0.new", // another writer's
    };
    for (const std::string& line : planted) {
        SCOPED_TRACE(line);
        EarlierRun earlier;
        ASSERT_EQ(symlink(outside.path().c_str(), (earlier.dir / "link").c_str()), 0);
        const std::string journal = JournalLine("kvl output set journal 2") + JournalLine("set 2") +
                                    JournalLine(line) + JournalLine(other);
        ASSERT_TRUE(testtools::WriteText(earlier.dir / ".kvl-99999-0.set", journal));
        OutputSet next;
        EXPECT_FALSE(next.Open(earlier.dir.path()));
        EXPECT_NE(next.Failure().find(".kvl-99999-0.set: names "), std::string::npos) << next.Failure();
        EXPECT_NE(next.Failure().find("the journal is left alone"), std::string::npos) << next.Failure();
        EXPECT_EQ(testtools::ReadText(earlier.dir / ".kvl-99999-0.set"), journal);
        EXPECT_EQ(earlier.dir.Names(), (std::vector<std::string>{".kvl-99999-0.set", "a.rnx", "b.rnx", "link"}));
        EXPECT_EQ(outside.Names(), (std::vector<std::string>{"x.txt", "y.txt"}));
        EXPECT_EQ(testtools::ReadText(outside / "x.txt"), "precious x");
        EXPECT_EQ(testtools::ReadText(outside / "y.txt"), "precious y");
    }
}

// A journal that lists more files than the set it begins is no journal a conversion writes: left alone, and
// the message says what is wrong with it.
TEST(OutputSets, AJournalListingMoreFilesThanItsSetIsRefused)
{
    EarlierRun earlier;
    const std::string none = "- - - -";
    const std::string journal =
        JournalLine("kvl output set journal 2") + JournalLine("set 1") +
        JournalLine("file a.rnx .a.rnx.kvl99999-0.new 1 1 1 0000000000000000 - " + none) +
        JournalLine("file b.rnx .b.rnx.kvl99999-1.new 1 1 1 0000000000000000 - " + none);
    ASSERT_TRUE(testtools::WriteText(earlier.dir / ".kvl-99999-0.set", journal));
    OutputSet next;
    EXPECT_FALSE(next.Open(earlier.dir.path()));
    EXPECT_EQ(next.Failure(),
              "a conversion cut short in " + earlier.dir.path() +
                  " could not be put right: .kvl-99999-0.set: lists 2 files for a set of 1, which no "
                  "conversion writes; the journal is left alone");
    EXPECT_EQ(testtools::ReadText(earlier.dir / ".kvl-99999-0.set"), journal);
    EXPECT_EQ(earlier.dir.Names(), (std::vector<std::string>{".kvl-99999-0.set", "a.rnx", "b.rnx"}));
}

// After a kill before the new files got their names, the journal lists files whose numbers the file system
// may give out again: a user's file at an output name that got one (here the very file, its bytes
// replaced: by fewer, or by as many others, which only its bytes tell) is not taken for the set's.
TEST(OutputSets, AUsersFileAtAnOutputNameIsNotTakenForTheSets)
{
    for (const bool sameSize : {false, true}) {
        SCOPED_TRACE(sameSize ? "as many bytes" : "fewer bytes");
        EarlierRun earlier;
        // Steps: the journal, three links, then the first file set aside.
        const int status = RunWithSignalAtStep(SIGKILL, 5, true, [&] { return earlier.Rerun(); });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        std::string temp;
        for (const std::string& n : earlier.dir.Names())
            if (n.rfind(".c.rnx.kvl", 0) == 0)
                temp = n;
        ASSERT_FALSE(temp.empty()) << testing::PrintToString(earlier.dir.Names());
        const std::string theirs = testtools::ReadText(earlier.dir / temp);
        const std::string mine = sameSize ? std::string(theirs.size(), 'm') : "mine";
        ASSERT_FALSE(theirs.empty());
        // Written in place: the file keeps its number.
        const int fd = open((earlier.dir / temp).c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, mine.data(), mine.size()), static_cast<ssize_t>(mine.size()));
        close(fd);
        ASSERT_EQ(rename((earlier.dir / temp).c_str(), (earlier.dir / "c.rnx").c_str()), 0);
        OutputSet next;
        EXPECT_TRUE(next.Open(earlier.dir.path())) << next.Failure();
        EXPECT_EQ(earlier.dir.Names(), (std::vector<std::string>{"a.rnx", "b.rnx", "c.rnx"}));
        EXPECT_EQ(testtools::ReadText(earlier.dir / "c.rnx"), mine);
        for (const std::string& n : earlier.names)
            EXPECT_EQ(testtools::ReadText(earlier.dir / n), "earlier " + n);
    }
}

// A journal cut short while its first line or a later one was written (a kill) is this program's own and
// goes with the next run; a journal of another user is left, and the folder refused.
TEST(OutputSets, CutJournalsGoAndOthersJournalsStay)
{
    EarlierRun earlier;
    const std::string magic = JournalLine("kvl output set journal 2");
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {".kvl-99999-0.set", ""},
             {".kvl-99999-1.set", magic.substr(0, 10)},
             {".kvl-99999-2.set", magic + "temp .a.rnx.kvl99999-0.n"}})
        ASSERT_TRUE(testtools::WriteText(earlier.dir / name, text));
    {
        OutputSet next;
        EXPECT_TRUE(next.Open(earlier.dir.path())) << next.Failure();
    }
    earlier.ExpectIntact();
    if (geteuid() != 0)
        return; // only root gives a file to another user
    ASSERT_TRUE(testtools::WriteText(earlier.dir / ".kvl-99999-3.set", magic));
    ASSERT_EQ(chown((earlier.dir / ".kvl-99999-3.set").c_str(), 65534, 65534), 0);
    OutputSet next;
    EXPECT_FALSE(next.Open(earlier.dir.path()));
    EXPECT_NE(next.Failure().find(".kvl-99999-3.set: the journal of a conversion of another user"), std::string::npos)
        << next.Failure();
    EXPECT_TRUE(std::filesystem::exists(earlier.dir / ".kvl-99999-3.set"));
}

// A second set in a folder waits, saying so, while the first is being put in place; the first, stopped
// there, undoes only what it did itself, and the second then puts its set in place whole.
TEST(OutputSets, OneSetAtATimeInAFolder)
{
    EarlierRun earlier;
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        OutputSet::SetStepHook([](const char* step, size_t i) {
            if (std::strcmp(step, "rename") == 0 && i == 1)
                raise(SIGSTOP);
            return true;
        });
        _exit(earlier.Rerun() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, WUNTRACED), first);
    ASSERT_TRUE(WIFSTOPPED(status));
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        dup2(pipeFds[1], 2);
        OutputSet set;
        bool ok = true;
        for (const char* n : {"a.rnx", "b.rnx"})
            ok = ok && set.Append(set.Begin(earlier.dir / n), std::string("second ") + n);
        _exit(ok && set.Commit() ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && read(pipeFds[0], &c, 1) == 1)
        said += c;
    EXPECT_EQ(said, "Another conversion is writing into " + earlier.dir.path() + "; waiting for it to end\n");
    kill(first, SIGTERM);
    kill(first, SIGCONT);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(pipeFds[0]);
    EXPECT_EQ(earlier.dir.Names(), earlier.names);
    for (const std::string& n : earlier.names)
        EXPECT_EQ(testtools::ReadText(earlier.dir / n), "second " + n);
}

TEST(Masks, MapSystemsAndSignalsToTheirBits)
{
    EXPECT_EQ(SystemBit(SysGlonass), 0x02);
    EXPECT_EQ(SystemBit(SysGalileo), 0x04);
    EXPECT_EQ(SystemBit(SysSbas), 0x08);
    EXPECT_EQ(SystemBit(SysBds), 0x10);
    EXPECT_EQ(SystemBit(SysGps), 0x20);
    EXPECT_EQ(SystemBit(SysQzss), 0x40);
    EXPECT_EQ(SystemBit(SysIrnss), 0x80);
    EXPECT_EQ(SystemBit(SysOther), 0); // always written
    struct Case {
        int16_t system;
        int32_t code;
        int bit;
    } cases[] = {
        {SysGps, 0, 0},       {SysGps, 18, 1},      {SysGps, 42, 2},      {SysGps, 50, -1},
        {SysQzss, 18, 1},     {SysGlonass, 0, 3},   {SysGlonass, 11, 4},  {SysGlonass, 21, 5},
        {SysBds, 0, 6},       {SysBds, 12, 7},      {SysBds, 20, 8},      {SysBds, 31, 14},
        {SysBds, 41, 15},     {SysGalileo, 2, 9},   {SysGalileo, 21, 10}, {SysGalileo, 11, 11},
        {SysGalileo, 50, 12}, {SysGalileo, 40, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BandBit(c.system, c.code), c.bit) << c.system << " " << c.code;
}

namespace {
// An epoch of one time with the values given as (satellite, code, kind, value), satellites ascending.
StoredEpoch EpochAt(double seconds, const std::vector<std::tuple<int, int, int, double>>& values,
                    int8_t freqNo)
{
    StoredEpoch e;
    e.time.week = 2300;
    e.time.secondsOfWeek = seconds;
    // Values no satellite points at (left behind by a merge) are not stored.
    e.values.push_back({99, 99, -1});
    for (const auto& [sat, code, kind, value] : values) {
        if (e.sats.empty() || e.sats.back().sat != sat) {
            StoredSat s;
            s.sat = sat;
            s.freqNo = freqNo;
            s.firstValue = static_cast<uint32_t>(e.values.size());
            e.sats.push_back(s);
        }
        e.values.push_back({static_cast<int16_t>(code), static_cast<int16_t>(kind), value});
        ++e.sats.back().valueCount;
    }
    return e;
}
} // namespace

// The same times added again and out of order (a log twice over, overlapping pieces) make one epoch each:
// satellites and signals join, and a later value of a signal and kind replaces the earlier one. A short
// recording's store stays in memory, a longer one's goes to its file first: both read alike.
TEST(EpochStores, MergeTheEpochsOfOneTimeInTheOrderAdded)
{
    constexpr int kTimes = 40; // positions over more than two index steps
    for (const int later : {0, 4000}) { // epochs after those, added first: more than a block to write out
        SCOPED_TRACE(later);
        EpochStore store;
        for (int t = 0; t < later; ++t)
            ASSERT_TRUE(store.Add(EpochAt(1000 + t, {{7, 0, 0, t}, {7, 0, 1, t}, {7, 1, 0, t}, {7, 1, 1, t},
                                                     {8, 0, 0, t}, {8, 0, 1, t}, {8, 1, 0, t}, {8, 1, 1, t}},
                                          0)));
        for (int t = 0; t < kTimes; ++t)
            ASSERT_TRUE(store.Add(EpochAt(t, {{5, 0, 0, t}, {5, 0, 1, 7}}, -2)));
        for (int t = kTimes - 1; t >= 0; --t)
            ASSERT_TRUE(store.Add(
                EpochAt(t, {{3, 0, 0, 3}, {5, 0, 0, t + 1000.0}, {5, 10, 0, t}}, gnss::kFreqNotGiven)));
        for (int t = 0; t < kTimes; t += 3)
            ASSERT_TRUE(store.Add(EpochAt(t + 1e-7, {{5, 0, 1, 8}}, gnss::kFreqNotGiven)));
        EXPECT_FALSE(store.InOrder());
        ASSERT_TRUE(store.Finish());
        ASSERT_EQ(store.Size(), static_cast<size_t>(kTimes + later));

        EpochStore::Reader reader(store);
        StoredEpoch e;
        for (const int p : {0, 39, 17, 16, 15, 32, 1, 38, 31, 33}) {
            SCOPED_TRACE(p);
            ASSERT_TRUE(reader.Seek(static_cast<size_t>(p)));
            ASSERT_TRUE(reader.Next(e));
            EXPECT_NEAR(e.time.secondsOfWeek, p, 1e-6);
            ASSERT_EQ(e.sats.size(), 2u);
            EXPECT_EQ(e.sats[0].sat, 3);
            EXPECT_EQ(e.sats[1].sat, 5);
            EXPECT_EQ(e.sats[1].freqNo, -2); // a frequency number not given keeps the one given
            std::vector<std::tuple<int, int, double>> values;
            for (uint32_t i = 0; i < e.sats[1].valueCount; ++i) {
                const ObsValue& v = e.Values(e.sats[1])[i];
                values.emplace_back(v.code, v.kind, v.value);
            }
            EXPECT_EQ(values, (std::vector<std::tuple<int, int, double>>{
                                  {0, 0, p + 1000.0}, {0, 1, p % 3 == 0 ? 8.0 : 7.0}, {10, 0, p}}));
        }
        ASSERT_TRUE(reader.Seek(static_cast<size_t>(kTimes + later)));
        EXPECT_FALSE(reader.Next(e));

        // Read through from the start: every time once, ascending.
        EpochStore::Reader all(store);
        int n = 0;
        while (all.Next(e)) {
            EXPECT_NEAR(e.time.secondsOfWeek, n < kTimes ? n : 1000 + n - kTimes, 1e-6);
            ++n;
        }
        EXPECT_EQ(n, kTimes + later);
    }
}

class Recognition : public ::testing::Test {
protected:
    TempDir dir;
    DataFormatInfo format{};
};

TEST_F(Recognition, KnowsRawRecordingsAndRinexObservationFiles)
{
    samples::UbxSampleOptions o;
    o.epochs = 3;
    ASSERT_TRUE(testtools::WriteBytes(dir / "s.ubx", samples::MakeUbxSample(o)));
    ASSERT_EQ(DetectFile(dir / "s.ubx", false, format), kResultOk);
    EXPECT_EQ(format.formatId, 4);
    EXPECT_STREQ(format.formatName, "UBLOX");

    ASSERT_TRUE(testtools::WriteText(
        dir / "a.24O", "     3.04           OBSERVATION DATA    M                   RINEX VERSION / TYPE\n"));
    ASSERT_EQ(DetectFile(dir / "a.24O", false, format), kResultOk);
    EXPECT_EQ(format.formatId, kFormatRinexObs);
    // A navigation file is not offered as observations.
    ASSERT_TRUE(testtools::WriteText(
        dir / "a.24N", "     3.04           N: GNSS NAV DATA    M                   RINEX VERSION / TYPE\n"));
    EXPECT_EQ(DetectFile(dir / "a.24N", false, format), kResultUnknownFormat);
}

TEST_F(Recognition, FormatsBehindJunkNeedAutomaticDetection)
{
    samples::UbxSampleOptions o;
    o.epochs = 3;
    std::vector<uint8_t> data(200 * 1024, 'x');
    const auto sample = samples::MakeUbxSample(o);
    data.insert(data.end(), sample.begin(), sample.end());
    ASSERT_TRUE(testtools::WriteBytes(dir / "late.ubx", data));
    EXPECT_EQ(DetectFile(dir / "late.ubx", false, format), kResultUnknownFormat);
    EXPECT_EQ(DetectFile(dir / "late.ubx", true, format), kResultOk);
}

TEST_F(Recognition, RefusesWhatIsNoRecordingWithAReason)
{
    ASSERT_TRUE(testtools::WriteText(dir / "text.txt", std::string(100000, 'a') + "\n"));
    ASSERT_TRUE(testtools::WriteText(dir / "empty.ubx", ""));
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    EXPECT_EQ(DetectFile(dir / "text.txt", true, format), kResultUnknownFormat);
    EXPECT_EQ(DetectFile(dir / "empty.ubx", true, format), kResultEmptyFile);
    EXPECT_EQ(DetectFile(dir / "missing.ubx", true, format), kResultUnreadable);
    EXPECT_EQ(DetectFile(dir / "folder", true, format), kResultUnreadable);
    // A FIFO with no writer would block a plain open and never end: refused at once.
    EXPECT_EQ(DetectFile(dir / "fifo", true, format), kResultUnreadable);
}

TEST(UbxPages, EphemeridesComeFromThePluginBesideTheLibraryOrNotAtAll)
{
    const std::string folder = std::string(KVL_DATA_DIR) + "/ubx/";
    const std::string pages = folder + "20230919-114418.ubx";
    ASSERT_TRUE(std::ifstream(pages).good()) << "missing recording " << pages;
    const int32_t week = readraw::GpsWeekOfDate(2023, 9, 19);

    const auto ephs = readraw::UbxPageEphemerides(UBX_CURRENT_PLUGIN, pages, week);
    size_t gps = 0;
    for (const GnssEph& e : ephs) {
        EXPECT_EQ(e.toc.year, 2023);
        EXPECT_EQ(e.toc.month, 9);
        EXPECT_EQ(e.toc.day, 19);
        gps += e.sat >= 1 && e.sat <= 32;
    }
    EXPECT_GE(ephs.size(), 30u);
    EXPECT_GE(gps, 9u);

    // RXM-SFRB subframes of the older receivers are not pages the plug-in reads.
    EXPECT_TRUE(readraw::UbxPageEphemerides(UBX_CURRENT_PLUGIN, folder + "ubx_20080526.ubx",
                                            readraw::GpsWeekOfDate(2008, 5, 26))
                    .empty());
    // Without the plug-in the file simply gives none.
    testtools::TempDir dir;
    EXPECT_TRUE(readraw::UbxPageEphemerides(dir / readraw::kUbxPagesPlugin, pages, week).empty());
    // The plug-in is looked for in the folder of the module holding the reader: here the test program.
    EXPECT_EQ(readraw::UbxPagesPluginPath(),
              platform::FolderOf(platform::ProgramPath()) + readraw::kUbxPagesPlugin);
}

namespace {
std::vector<GnssEph> PagesOf(const std::vector<std::vector<uint8_t>>& frames, size_t memoryLimit = 8u << 20)
{
    std::vector<GnssEph> out;
    UbxPageReader reader(UBX_CURRENT_PLUGIN, memoryLimit);
    for (const auto& f : frames)
        reader.Feed(f.data(), f.size(), out);
    reader.Finish(out);
    return out;
}
} // namespace

// A stretch of a u-blox log the core's decoder skipped (its navigation pages, NMEA between frames) is told
// from one that holds anything else: the stretch may begin inside a frame (within its lead) and end inside
// one; at the file's start the first frame must begin the bytes.
TEST(UbxPages, AStretchOfFramesAndSentencesIsToldFromAnyOtherBytes)
{
    const std::vector<uint8_t> page = ubxtest::Frame(0x02, 0x13, std::vector<uint8_t>(40, 0x11));
    const std::vector<uint8_t> raw = ubxtest::Frame(0x02, 0x15, std::vector<uint8_t>(600, 0x22));
    const std::string sentence = "$GNGGA,114423.00,3723.46587,N,12202.26957,W,1,12,0.9,10.0,M,,M,,*47\r\n";
    const std::vector<uint8_t> text(sentence.begin(), sentence.end());
    const std::vector<uint8_t> other = {0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98, 0x0E, 0xDE, 0xEF};
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A Crescent frame: "$BIN", id, body length, body, the body's sum (here ending in a line feed), line end.
    std::vector<uint8_t> crescent = {'$', 'B', 'I', 'N', 0x50, 0x00, 40, 0x00};
    crescent.insert(crescent.end(), 40, 0x40);
    crescent.insert(crescent.end(), {0x00, 0x0A, '\r', '\n'});
    const std::vector<uint8_t> tail(raw.begin() + 250, raw.end()); // a frame's end
    const std::vector<uint8_t> head(raw.begin(), raw.begin() + 300); // a frame's start
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t lead;
        bool own;
    } cases[] = {
        {"pages and sentences", join({page, text, text, page, raw, page}), 1, true},
        {"from inside a frame", join({tail, text, page, page, raw}), 4096, true},
        {"to inside a frame", join({page, text, page, head}), 1, true},
        {"a frame whose checksum fails", join({page, [&] { auto b = page; b[10] ^= 1; return b; }(), page}), 1,
         false},
        {"another format's frame between", join({page, text, other, page}), 1, false},
        {"a frame that starts with a '$' as sentences do", join({page, text, crescent, page}), 1, false},
        {"another format's bytes first, at the start", join({other, page, page, raw}), 1, false},
        {"no frame begins within the lead", join({tail, page}), 100, false},
        {"another format's frames behind the first frame, within the lead",
         join({tail, page, other, page, raw}), 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UbxThroughout(c.bytes.data(), c.bytes.size(), c.lead), c.own);
    }
}

namespace {
// A binary GREIS message: id, body length in hexadecimal, body, and its check as the body's last byte.
std::vector<uint8_t> GreisMessage(const char* id, size_t body, uint8_t fill)
{
    char head[6];
    std::snprintf(head, sizeof head, "%.2s%03zX", id, body);
    std::vector<uint8_t> m(head, head + 5);
    m.insert(m.end(), body - 1, fill);
    auto rotate = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 6)); };
    uint8_t cs = 0;
    for (const uint8_t b : m)
        cs = static_cast<uint8_t>(rotate(cs) ^ b);
    m.push_back(rotate(cs));
    return m;
}
} // namespace

// A GREIS stream is followed message by message, whether the decoder knows a message or not: only the bytes
// that are no message make runs, exact to the byte however the stream is fed, and runs closer than a
// message's length are one.
TEST(GreisStreams, OnlyBytesThatAreNoMessageMakeRuns)
{
    const std::vector<uint8_t> known = GreisMessage("rc", 40, 0x41), unknown = GreisMessage("1d", 300, 0xE7);
    // A text reply carries no binary check: it counts between messages, not after other bytes.
    const std::string reply = "RE00A%status%ok", sentence = "$GPGGA,114423.00,3723.4,N,12202.2,W,1,12*47\r\n";
    const std::vector<uint8_t> text(reply.begin(), reply.end()), nmea(sentence.begin(), sentence.end());
    const std::vector<uint8_t> other = {0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98, 0x0E, 0xDE, 0xEF};
    const std::vector<uint8_t> endOfLine = {'\r', '\n'};
    // A Crescent frame: "$BIN", id, body length, body, the body's sum, line end.
    std::vector<uint8_t> crescent = {'$', 'B', 'I', 'N', 0x61, 0x00, 8, 0x00};
    crescent.insert(crescent.end(), 8, 0x10);
    crescent.insert(crescent.end(), {0x80, 0x00, '\r', '\n'});
    std::vector<uint8_t> many; // more than the longest message
    for (int i = 0; i < 16; ++i)
        many.insert(many.end(), unknown.begin(), unknown.end());
    const std::vector<uint8_t> cut(known.begin(), known.begin() + 20), cutShort(unknown.begin(), unknown.begin() + 100);
    std::vector<uint8_t> others; // longer than what a cut message claims beyond its end
    for (int i = 0; i < 40; ++i)
        others.insert(others.end(), other.begin(), other.end());
    using Runs = GreisTrace::Runs;
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> pieces;
        Runs runs; // by index of the piece where they begin and end
    } cases[] = {
        {"messages, line ends, a reply and sentences", {known, endOfLine, unknown, text, nmea, known, unknown}, {}},
        {"another format's bytes between", {known, unknown, endOfLine, other, other, known}, {{3, 5}}},
        // A message right before them, without a line end between, may have been cut by them.
        {"right behind a message", {known, unknown, others, known}, {{1, 3}}},
        {"cutting a message short", {known, cutShort, others, known}, {{1, 3}}},
        // Line ends behind them may end their frame (Crescent's do): they close the run.
        {"at the start and at the end", {other, endOfLine, known, many, endOfLine, other}, {{0, 2}, {5, 6}}},
        {"a frame that ends in a line end", {known, endOfLine, crescent, known}, {{2, 3}}},
        {"a reply after them is theirs", {known, endOfLine, other, text, unknown, known}, {{2, 4}}},
        {"runs a few messages apart are one", {other, known, unknown, other, known}, {{0, 4}}},
        {"runs apart by more than a message are two", {other, many, endOfLine, other, known}, {{0, 1}, {3, 4}}},
        {"a message cut by the end of the stream", {known, cut}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::vector<int64_t> at;
        for (const auto& p : c.pieces) {
            at.push_back(static_cast<int64_t>(bytes.size()));
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        at.push_back(static_cast<int64_t>(bytes.size()));
        Runs expected;
        for (const auto& [from, to] : c.runs)
            expected.emplace_back(at[static_cast<size_t>(from)], at[static_cast<size_t>(to)]);
        for (const size_t feed : {size_t{1}, size_t{7}, size_t{2048}}) {
            GreisTrace trace;
            Runs runs;
            for (size_t i = 0; i < bytes.size(); i += feed)
                trace.Feed(bytes.data() + i, std::min(feed, bytes.size() - i), static_cast<int64_t>(i), runs);
            trace.Finish(runs);
            EXPECT_EQ(runs, expected) << c.what << ", fed " << feed << " bytes at a time";
        }
    }
}

// A stream of navigation pages without measurements has no epoch to give the week: its GPS ephemerides are
// dated from its own time messages and whole Galileo and BDS weeks, and come out as with the week given.
TEST(UbxPages, StreamsWithoutMeasurementsAreDatedFromTheirOwnWeeks)
{
    const std::string path = std::string(KVL_DATA_DIR) + "/ubx/20230919-114418.ubx";
    const auto recording = testtools::ReadBytes(path);
    ASSERT_FALSE(recording.empty()) << "missing recording " << path;
    const auto given = UbxPageEphemerides(UBX_CURRENT_PLUGIN, path, GpsWeekOfDate(2023, 9, 19));
    const auto own = PagesOf({ubxtest::WithoutMessage(recording, 0x02, 0x15)});
    ASSERT_EQ(own.size(), given.size());
    auto key = [](const GnssEph& e) { return std::tuple(e.sat, e.toc.week, e.toc.secondsOfWeek, e.IODE); };
    std::multiset<std::tuple<int32_t, int32_t, double, double>> a, b;
    for (size_t i = 0; i < own.size(); ++i) {
        a.insert(key(given[i]));
        b.insert(key(own[i]));
    }
    EXPECT_EQ(a, b);

    // GPS pages before the stream tells its week wait for it. Week 1400 lies more than 1023 weeks before
    // today, where today's date would give the week 1024 later.
    const ubxtest::PageSet old{1400, 215106, 216000};
    auto frames = ubxtest::GpsSubframes(7, 3, old);
    const auto galileo = ubxtest::GalileoWords(12, 5, old);
    frames.insert(frames.end(), galileo.begin(), galileo.end());
    auto timeGps = [](int16_t week, uint8_t valid) {
        ubxtest::Payload p(16);
        p.Put<uint32_t>(0, 215106000).Put<int16_t>(8, week).Put<uint8_t>(11, valid);
        return ubxtest::Frame(0x01, 0x20, p.bytes);
    };
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> frames;
        size_t count;
    } cases[] = {
        {"Galileo pages after them", frames, 2},
        {"NAV-TIMEGPS after them", {frames[0], frames[1], frames[2], timeGps(1400, 0x07)}, 1},
        // Before its week is known the receiver sends a guess, flagged as such.
        {"NAV-TIMEGPS after a guess",
         {timeGps(376, 0x01), frames[0], frames[1], frames[2], timeGps(1400, 0x07)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ephs = PagesOf(c.frames);
        ASSERT_EQ(ephs.size(), c.count);
        for (const GnssEph& e : ephs)
            EXPECT_EQ(e.toc.week, 1400) << e.sat;
    }
}

// Pages keep waiting for the week however many come before it: those beyond what is kept in memory wait in
// a temporary file (here with a small limit, beyond which a receiver's hours of pages lie) and are dated as
// the first are, whether the limit falls between frames or the whole wait lies beyond it. Week 1400 lies
// more than 1023 weeks back: a page decoded without it would take today's period.
TEST(UbxPages, PagesBeyondTheMemoryLimitWaitForTheWeekAllTheSame)
{
    const ubxtest::PageSet old{1400, 215106, 216000};
    std::vector<std::vector<uint8_t>> frames;
    size_t bytes = 0;
    for (uint8_t sv = 1; sv <= 24; ++sv)
        for (auto& f : ubxtest::GpsSubframes(sv, sv, old)) {
            bytes += f.size();
            frames.push_back(std::move(f));
        }
    ubxtest::Payload time(16);
    time.Put<uint32_t>(0, 215106000).Put<int16_t>(8, 1400).Put<uint8_t>(11, 0x07);
    frames.push_back(ubxtest::Frame(0x01, 0x20, time.bytes));
    auto datedAsTheFirst = [&](size_t limit) {
        std::set<int32_t> sats;
        for (const GnssEph& e : PagesOf(frames, limit)) {
            EXPECT_EQ(e.toc.week, 1400) << e.sat;
            sats.insert(e.sat);
        }
        EXPECT_EQ(sats.size(), 24u);
    };
    for (const size_t limit : {size_t{0}, frames[0].size() * 5 + 1, bytes / 2, bytes}) {
        SCOPED_TRACE(std::to_string(limit) + " bytes in memory");
        datedAsTheFirst(limit);
    }
    // Where no temporary file can be made they wait in memory, dated all the same.
    testtools::TempDir dir;
    const char* tmp = std::getenv("TMPDIR");
    const std::string saved = tmp ? tmp : "";
    setenv("TMPDIR", (dir / "missing").c_str(), 1);
    SCOPED_TRACE("no temporary folder");
    datedAsTheFirst(0);
    if (tmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// Pages that waited in the temporary file and cannot be read back are lost: the reader says so, and the
// reading fails. The read is made to fail in a child of this test, under the preloaded fault library.
TEST(UbxPages, PagesThatCannotBeReadBackFailTheReading)
{
    const ubxtest::PageSet old{1400, 215106, 216000};
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t sv = 1; sv <= 4; ++sv)
        for (auto& f : ubxtest::GpsSubframes(sv, sv, old))
            frames.push_back(std::move(f));
    ubxtest::Payload time(16);
    time.Put<uint32_t>(0, 215106000).Put<int16_t>(8, 1400).Put<uint8_t>(11, 0x07);
    frames.push_back(ubxtest::Frame(0x01, 0x20, time.bytes));
    if (const char* result = std::getenv("KVL_PAGES_CHILD")) {
        std::vector<GnssEph> out;
        UbxPageReader reader(UBX_CURRENT_PLUGIN, 0);
        for (const auto& f : frames)
            reader.Feed(f.data(), f.size(), out);
        reader.Finish(out);
        testtools::WriteText(result, (reader.Failed() ? "failed " : "read ") + std::to_string(out.size()));
        _exit(0);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto child = [&](const char* at) {
        testtools::TempDir capture;
        const std::string result = capture / "result";
        testtools::Run("/proc/self/exe", {"--gtest_filter=UbxPages.PagesThatCannotBeReadBackFailTheReading"},
                       capture.path(), "", -1,
                       {{"KVL_PAGES_CHILD", result},
                        {"LD_PRELOAD", KVL_FAULT_SHIM},
                        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
                        {"KVL_FAULT_CALL", "pread"},
                        {"KVL_FAULT_AT", at}});
        return testtools::ReadText(result);
    };
    EXPECT_EQ(child("0"), "read 4");
    EXPECT_EQ(child("1"), "failed 0");
}
