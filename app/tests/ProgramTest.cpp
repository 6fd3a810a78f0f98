// KvltoRinex as a process: its binding of the reading library (with stand-ins built as real libraries),
// the order of its calls, its messages, and command-line conversions with the real library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "Rtcm3Writer.h"
#include "RtcmSample.h"
#include "TestTools.h"
#include "UbxSample.h"
#include "readraw/ReadRawRecords.h"
#include "testsupport/Rinex.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
const std::string kFakes = KVL_FAKE_READERS;
constexpr const char* kLibraryFile = "X64PH15ReadRawData40RSH.so";

// The program and, unless variant is empty, a stand-in library beside it in a folder of their own.
struct Install {
    TempDir dir;
    std::string program = dir / "KvltoRinex";
    explicit Install(const std::string& variant)
    {
        std::filesystem::copy_file(kProgram, program);
        // The dialog module the program loads when it opens a window.
        const auto module = std::filesystem::path(kProgram).parent_path() / "KvltoRinexDialog.so";
        if (std::filesystem::exists(module))
            std::filesystem::copy_file(module, dir / "KvltoRinexDialog.so");
        if (!variant.empty())
            std::filesystem::copy_file(kFakes + "/fake_reader_" + variant + ".so", dir / kLibraryFile);
    }
    testtools::RunResult Run(const std::vector<std::string>& args, const std::string& cwd = "")
    {
        return testtools::Run(program, args, dir.path(), cwd);
    }
    std::string Calls() { return testtools::ReadText(dir / "calls.log"); }
};

const std::string kBinding = "GetDLLVer 0\n"
                             "NewFunPointer 1263946834 KvltoRinex\n"
                             "GetDLLVer 20181113\n"
                             "SetWorkInfo 1 12 1 0\n";

// The program's message, then the loader's reason on the same line: that there is one is the program's
// promise, its words are the loader's.
void ExpectLoaderReason(const std::string& err, const std::string& said)
{
    EXPECT_EQ(err.rfind(said, 0), 0u) << err;
    EXPECT_GT(err.size(), said.size() + 1) << "no reason: " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}
} // namespace

TEST(ProgramBinding, ConvertsTheFileNamedFirstIntoItsOwnFolder)
{
    Install in("normal");
    const auto r = in.Run({"/data/rec/file.ubx", "/other/second.ubx", "third"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.err, "Error: only one file is converted per run; left out:\n  /other/second.ubx\n  third\n");
    EXPECT_EQ(in.Calls(), kBinding + "SetWorkInfo 1 15 1 0\nReadData 1 /data/rec/file.ubx 0\n"
                                     "SetPrintRinexMode 1 [/data/rec/] 4094 22 0 0\n"
                                     "PrintRinex 1 [/data/rec/] 0 4094 22 0 0 [] []\n"
                                     "ClearData 1 0\n"
                                     "FreeFunPointer 1\n");
}

TEST(ProgramBinding, ABareFileNameGivesAnEmptyOutputFolder)
{
    Install in("normal");
    const auto r = in.Run({"file.ubx"}, in.dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(in.Calls().find("SetPrintRinexMode 1 [] 4094 22 0 0\nPrintRinex 1 [] 0 4094"),
              std::string::npos)
        << in.Calls();
}

// Sets environment variables for one scope (empty: unset) and restores them after.
struct ScopedEnvironment {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }
};

TEST(ProgramBinding, WithoutAFileAndWithoutADisplayShowsHowToUseIt)
{
    ScopedEnvironment env({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    Install in("normal");
    const auto r = in.Run({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("One FILE is converted per run: further arguments are left out and named on standard "
                   "error, and the exit status is then 4 when FILE converted."),
        std::string::npos)
        << r.err;
    EXPECT_EQ(in.Calls(), kBinding + "FreeFunPointer 1\n");
}

TEST(ProgramBinding, WithoutAFileOpensTheMainDialog)
{
    Install in("normal");
    ScopedEnvironment env({{"QT_QPA_PLATFORM", "offscreen"}, {"KVL_SCREENSHOT_DIR", in.dir.path()}});
    const auto r = in.Run({}, in.dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(in.dir / "main-dialog.png"));
    // The dialog registered the progress callback, asked for the library's date for its caption, and
    // saved its settings beside the program when it closed.
    EXPECT_NE(in.Calls().find("SetCallBack 1\nGetDLLVer 0\n"), std::string::npos) << in.Calls();
    EXPECT_TRUE(std::filesystem::exists(in.dir / "KvltoRinex.INI"));
}

// The settings file beside the program that is a FIFO or a link to /dev/zero: the dialog opens with the
// defaults and a note on standard error, closes, and leaves the file as it is; it neither waits for a writer
// nor reads without end. (The guard of 60 seconds only ends a run that hangs: a start takes about one.)
TEST(ProgramBinding, ASettingsFileThatIsNoRegularFileGivesTheDefaultsPromptly)
{
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        Install in("normal");
        const std::string settings = in.dir / "KvltoRinex.INI";
        ASSERT_EQ(fifo ? mkfifo(settings.c_str(), 0644) : symlink("/dev/zero", settings.c_str()), 0);
        const auto r =
            testtools::Run("/usr/bin/timeout", {"-s", "KILL", "60", in.program}, in.dir.path(), in.dir.path(),
                           -1, {{"QT_QPA_PLATFORM", "offscreen"}, {"KVL_SCREENSHOT_DIR", in.dir.path()}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("Note: the settings file " + settings + " could not be read (it is a " +
                             (fifo ? "FIFO" : "device") + ", not a regular file): the defaults are used\n"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(std::filesystem::exists(in.dir / "main-dialog.png"));
        struct stat st {};
        ASSERT_EQ(lstat(settings.c_str(), &st), 0);
        EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    }
}

namespace {
// A display number with no X server: no socket (in the folder or the abstract namespace) and no lock. Far
// above the numbers xvfb-run picks, so that no test's server takes it meanwhile.
std::string UnusedDisplay()
{
    const std::string sockets = testtools::ReadText("/proc/net/unix");
    for (int n = 5000;; ++n) {
        const std::string number = std::to_string(n), socket = "/tmp/.X11-unix/X" + number;
        if (!std::filesystem::exists(socket) && !std::filesystem::exists("/tmp/.X" + number + "-lock") &&
            sockets.find("@" + socket + "\n") == std::string::npos)
            return ":" + number;
    }
}

// The X display this test runs on, when it is a local server that is there (under xvfb-run).
bool RunsOnAnXServer()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':')
        return false;
    const std::string number = std::string(display + 1).substr(0, std::string(display + 1).find('.'));
    return std::filesystem::exists("/tmp/.X11-unix/X" + number);
}
} // namespace

// Without a file, a display that is named but cannot be reached (no X server there, a stale forwarding, no
// Wayland compositor) is told with the usage, never an abort; the platform Qt would use decides, so a
// platform that needs no server opens the dialog.
TEST(ProgramBinding, WithoutAFileADisplayItCannotReachIsToldWithTheUsage)
{
    const std::string unused = UnusedDisplay();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env; // besides every display variable unset
        bool opens;
    };
    std::vector<Case> cases = {
        {"X display with nothing there", {{"DISPLAY", unused}}, false},
        {"X platform named", {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "xcb"}}, false},
        {"X platform without a display", {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {"Wayland, then X, neither there",
         {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "wayland;xcb"}, {"WAYLAND_DISPLAY", "/nonexistent/wl"}},
         false},
        {"Wayland session without a compositor",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "/nonexistent/wl"}},
         false},
        // Qt cannot start on these: no plug-in of that name, no frame buffer there.
        {"a platform Qt has no plug-in for", {{"QT_QPA_PLATFORM", "bogus"}}, false},
        {"X display, then no plug-in", {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "xcb;bogus"}}, false},
        {"a frame buffer that is not there", {{"QT_QPA_PLATFORM", "linuxfb:fb=/nonexistent/fb0"}}, false},
        {"offscreen", {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"no plug-in, then offscreen", {{"QT_QPA_PLATFORM", "bogus;offscreen"}}, true},
        {"X display, then offscreen", {{"DISPLAY", unused}, {"QT_QPA_PLATFORM", "xcb;offscreen"}}, true},
    };
    if (RunsOnAnXServer())
        cases.push_back({"the X server this test runs on", {{"DISPLAY", std::getenv("DISPLAY")}}, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install in("normal");
        // Whatever opens, the dialog is shown once for its picture and closed.
        std::map<std::string, std::string> env = {{"DISPLAY", ""},
                                                  {"WAYLAND_DISPLAY", ""},
                                                  {"QT_QPA_PLATFORM", ""},
                                                  {"XDG_SESSION_TYPE", ""},
                                                  {"KVL_SCREENSHOT_DIR", in.dir.path()}};
        for (const auto& [name, value] : c.env)
            env[name] = value;
        ScopedEnvironment scoped({env.begin(), env.end()});
        const auto r = in.Run({}, in.dir.path());
        EXPECT_EQ(r.exitCode, c.opens ? 0 : 2) << r.err;
        EXPECT_EQ(std::filesystem::exists(in.dir / "main-dialog.png"), c.opens);
        if (c.opens)
            continue;
        const std::string told =
            "Error: no display can be opened for the dialog; use the command line.\nusage: ";
        EXPECT_EQ(r.err.rfind(told, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("One FILE is converted per run"), std::string::npos) << r.err;
        EXPECT_EQ(in.Calls(), kBinding + "FreeFunPointer 1\n");
    }
}

// A display the program reaches whose server then refuses Qt's own connection (one that resets between two
// clients): told as a display that cannot be opened, with the usage and exit 2, never Qt's abort. Every
// connection after the program's look at the display is refused, exactly, by strace.
TEST(ProgramBinding, ADisplayThatRefusesQtAfterTheLookIsToldWithTheUsage)
{
    if (!RunsOnAnXServer())
        GTEST_SKIP() << "no X server here: the test runs in the _x11 entry, under Xvfb";
    ASSERT_EQ(system("strace -V >/dev/null 2>&1"), 0) << "strace is needed (scripts/setup.sh installs it)";
    Install in("normal");
    ScopedEnvironment scoped({{"WAYLAND_DISPLAY", ""},
                              {"QT_QPA_PLATFORM", ""},
                              {"XDG_SESSION_TYPE", ""},
                              {"KVL_SCREENSHOT_DIR", in.dir.path()}});
    const auto r = testtools::Run("/usr/bin/strace",
                                  {"-f", "-qq", "-o", "/dev/null", "-e", "trace=connect", "-e",
                                   "inject=connect:error=ECONNREFUSED:when=2+", in.program},
                                  in.dir.path(), in.dir.path());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(
        r.err.rfind("Error: no display can be opened for the dialog; use the command line.\nusage: ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("One FILE is converted per run"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(in.dir / "main-dialog.png"));
    EXPECT_EQ(in.Calls(), kBinding + "FreeFunPointer 1\n");
}

TEST(ProgramBinding, WithoutItsDialogModuleTheProgramSaysSo)
{
    Install in("normal");
    std::filesystem::remove(in.dir / "KvltoRinexDialog.so");
    ScopedEnvironment env({{"QT_QPA_PLATFORM", "offscreen"}, {"KVL_SCREENSHOT_DIR", ""}});
    const auto r = in.Run({});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("KvltoRinexDialog.so is missing"), std::string::npos) << r.err;
}

TEST(ProgramBinding, AFailedReadIsReportedAndNothingIsPrinted)
{
    Install in("normal");
    const auto r = in.Run({"/x/unknown.bin"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: /x/unknown.bin: no known raw data format in the file\n");
    EXPECT_EQ(in.Calls(),
              kBinding +
                  "SetWorkInfo 1 15 1 0\nReadData 1 /x/unknown.bin 0\nClearData 1 0\nFreeFunPointer 1\n");
    // With files left out as well, the failure's status stands and the others are named all the same.
    const auto more = in.Run({"/x/unknown.bin", "/x/next.ubx"});
    EXPECT_EQ(more.exitCode, 1);
    EXPECT_EQ(more.err, "Error: /x/unknown.bin: no known raw data format in the file\n"
                        "Error: only one file is converted per run; left out:\n  /x/next.ubx\n");
}

TEST(ProgramBinding, RefusesALibraryItCannotUseWithTheMessageOfTheCase)
{
    struct Case {
        const char* variant; // "" no library, "junk" a file that is no library
        const char* message; // after "Error: "; %s is the library's path; after a closing ": " the loader's
                             // reason follows, in the loader's words
        const char* calls;
        bool opensDialog; // without a file, on a display: the library is loaded and tells its date
    } cases[] = {
        {"", "%s not found! Code: 2", "", false},
        {"junk", "%s cannot be loaded: ", "", false},
        {"old", "Ver Error <20160901", "GetDLLVer 0\n", true},
        {"noprint", "PrintRinex not found! Code: 10", "GetDLLVer 0\n", true},
        {"refuse", "Ver Error ", "GetDLLVer 0\nNewFunPointer 1263946834 KvltoRinex\n", true},
    };
    for (const Case& c : cases) {
        for (const char* how : {"file", "no display", "display"}) {
            SCOPED_TRACE(std::string(c.variant) + ", " + how);
            Install in(c.variant == std::string("junk") ? "" : c.variant);
            if (c.variant == std::string("junk")) {
                ASSERT_TRUE(testtools::WriteText(in.dir / kLibraryFile, "not a library"));
            }
            const bool display = how == std::string("display");
            ScopedEnvironment env({{"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"QT_QPA_PLATFORM", display ? "offscreen" : ""},
                                   {"KVL_SCREENSHOT_DIR", display ? in.dir.path() : ""}});
            const auto r = how == std::string("file") ? in.Run({"/x/file.ubx"}) : in.Run({}, in.dir.path());
            char message[512];
            std::snprintf(message, sizeof message, c.message, (in.dir / kLibraryFile).c_str());
            // One message (the window system may add notes of its own); then the dialog opens for a
            // library that is there, and nothing is converted.
            const std::string said = "Error: " + std::string(message);
            const std::string line = r.err.substr(0, r.err.find('\n') + 1);
            if (said.compare(said.size() - 2, 2, ": ") == 0) {
                ExpectLoaderReason(line, said);
            } else {
                EXPECT_EQ(line, said + "\n");
            }
            if (!display) {
                EXPECT_EQ(r.err, line);
            }
            EXPECT_EQ(r.err.find("Error: ", 1), std::string::npos) << r.err;
            const bool opened = display && c.opensDialog;
            EXPECT_EQ(r.exitCode, opened ? 0 : 3);
            EXPECT_EQ(std::filesystem::exists(in.dir / "main-dialog.png"), opened);
            if (opened) {
                // Every call of the dialog passes the zero handle of the library that gave no instance.
                EXPECT_EQ(in.Calls().rfind(c.calls, 0), 0u) << in.Calls();
                EXPECT_NE(in.Calls().find("SetCallBack 0\n"), std::string::npos) << in.Calls();
                EXPECT_EQ(in.Calls().find("ReadData"), std::string::npos) << in.Calls();
            } else {
                EXPECT_EQ(in.Calls(), c.calls);
            }
        }
    }
}

TEST(ProgramBinding, GoesOnWithALibraryOfAnotherLayoutOrWithoutTheRtcmWeekOperation)
{
    Install other("layout");
    auto r = other.Run({"/x/file.ubx"});
    EXPECT_EQ(r.err, "Error: ReadRawData Version of the Data not uniform,replace DLL 20170101 20181113\n");
    EXPECT_EQ(r.exitCode, 0);
    Install older("nortcm");
    r = older.Run({"/x/file.ubx"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

// ---- with the real reading library ----

class ProgramConversion : public ::testing::Test {
protected:
    TempDir dir;
    testtools::RunResult Convert(const std::string& file, int asUid = -1)
    {
        return testtools::Run(kProgram, {file}, dir.path(), "", asUid);
    }
};

// A reading library that is there but cannot be loaded is not said to be missing: the loader's reason is
// given (its words are the loader's; the library it names is the one that failed). The library unreadable
// to the user, and a mapping of it or of the core library it needs failing.
TEST(ProgramBinding, ALibraryThatIsThereButCannotBeLoadedSaysWhy)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* library; // what fails
        bool unreadable;     // else its mapping fails
    } cases[] = {{kLibraryFile, true}, {kLibraryFile, false}, {"X32PF08DeHub30R.so", false}};
    ASSERT_EQ(system("strace -V >/dev/null 2>&1"), 0) << "strace is needed (scripts/setup.sh installs it)";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.library) + (c.unreadable ? " unreadable" : " not mapped"));
        TempDir bin, capture;
        for (const auto& e : fs::directory_iterator(fs::path(kProgram).parent_path()))
            if (e.is_regular_file())
                fs::copy_file(e.path(), fs::path(bin.path()) / e.path().filename());
        ASSERT_TRUE(fs::exists(bin / c.library));
        ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(capture.path().c_str(), 0777), 0);
        const std::string program = bin / "KvltoRinex";
        testtools::RunResult r;
        if (c.unreadable) {
            ASSERT_EQ(chmod((bin / c.library).c_str(), 0), 0);
            // As root every file is readable: the program then runs as an ordinary user.
            r = testtools::Run(program, {"/x/file.ubx"}, capture.path(), "", geteuid() == 0 ? 65534 : -1);
        } else {
            // The first mapping of the library's file fails (a mapping that needs no file is left alone).
            // A sanitized program's leak check cannot run under a tracer.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options =
                std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
            r = testtools::Run("/usr/bin/strace",
                               {"-f", "-qq", "-o", "/dev/null", "-P", bin / c.library, "-e", "trace=mmap",
                                "-e", "inject=mmap:error=ENOMEM:when=1", program, "/x/file.ubx"},
                               capture.path(), "", -1, {{"ASAN_OPTIONS", options}});
        }
        EXPECT_EQ(r.exitCode, 3);
        ExpectLoaderReason(r.err, "Error: " + (bin / kLibraryFile) + " cannot be loaded: ");
        if (c.library != std::string(kLibraryFile)) {
            EXPECT_NE(r.err.find(c.library), std::string::npos) << r.err;
        }
    }
}

TEST_F(ProgramConversion, WritesObservationAndNavigationFilesBesideTheRecording)
{
    ASSERT_TRUE(testtools::WriteBytes(dir / "site.ubx", samples::MakeUbxSample({})));
    const auto r = Convert(dir / "site.ubx");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"SITE00XXX_R_20241541000_15M_01S_MO.rnx",
                                                     "SITE00XXX_R_20241541000_15M_GN.rnx", "site.ubx"}));
}

// A week kept beside data that carry their own dates is used for nothing, whatever week it gives (one after
// this week too): the file converts as without it, and the program says so, alike for every week.
TEST_F(ProgramConversion, AWeekBesideDataThatDateThemselvesIsSaidAndFailsNothing)
{
    const std::string raw = dir / "site.ubx";
    ASSERT_TRUE(testtools::WriteBytes(raw, samples::MakeUbxSample({})));
    const auto alone = Convert(raw);
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    const auto written = dir.Names();
    for (const int week : {2000, 9999}) {
        SCOPED_TRACE(week);
        ASSERT_TRUE(
            testtools::WriteText(raw + ".kvlhdr", "[RtcmWeek]\nMode=0\nWeek=" + std::to_string(week) + "\n"));
        const auto r = Convert(raw);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, raw + ": the week kept beside the file ([RtcmWeek] of site.ubx.kvlhdr) is not used: "
                               "UBLOX data carry their own dates\n");
        std::vector<std::string> names = dir.Names();
        std::erase(names, "site.ubx.kvlhdr");
        EXPECT_EQ(names, written);
    }
}

// With Mode=1 the data's own week dates them: a Week line beside it dates nothing, whatever week it gives,
// and is said (exit 0, the files as with Mode=1 alone). The Week line the program writes with a record is
// that record's week, and is taken without a word.
TEST_F(ProgramConversion, AWeekLineBesideMode1IsSaidAndDatesNothing)
{
    const std::string raw = dir / "site.rtcm3";
    ASSERT_TRUE(testtools::WriteBytes(raw, samples::MakeRtcmSample({})));
    ASSERT_TRUE(testtools::WriteText(raw + ".kvlhdr", "[RtcmWeek]\nMode=1\n"));
    const auto alone = Convert(raw);
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(alone.err, "");
    const auto written = dir.Names();
    RtcmWeekInfo record{};
    record.mode = 1;
    record.week = 2100;
    const std::string stored = testtools::WeekRecordLine(record) + "\n";
    const struct Case {
        std::string sidecar;
        const char* said; // the Week line's value said, or nothing
    } cases[] = {
        {"[RtcmWeek]\nMode=1\nWeek=9999\n", "9999"},   {"[RtcmWeek]\nWeek=0\nmode = 1\n", "0"},
        {"[RtcmWeek]\nMode=1\nWeek= 2300 \n", "2300"}, {stored + "Week=2101\n", "2101"},
        {stored + "Mode=1\nWeek=2100\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sidecar);
        ASSERT_TRUE(testtools::WriteText(raw + ".kvlhdr", c.sidecar));
        const auto r = Convert(raw);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, c.said ? raw + ": Week=" + c.said +
                                      " kept beside the file ([RtcmWeek] of site.rtcm3.kvlhdr) is not used: "
                                      "with Mode=1 the data's own week dates them\n"
                                : "");
        EXPECT_EQ(dir.Names(), written);
    }
}

TEST_F(ProgramConversion, BadInputIsReportedAndLeavesNothingBehind)
{
    const auto sample = samples::MakeUbxSample({});
    ASSERT_TRUE(
        testtools::WriteBytes(dir / "cut.ubx", std::vector<uint8_t>(sample.begin(), sample.begin() + 60)));
    ASSERT_TRUE(testtools::WriteText(dir / "empty.ubx", ""));
    ASSERT_TRUE(testtools::WriteText(dir / "notes.txt", std::string(20000, 'n')));
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    const auto before = dir.Names();
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {{"cut.ubx", "no known raw data format in the file"},
                 {"empty.ubx", "the file is empty"},
                 {"notes.txt", "no known raw data format in the file"},
                 {"folder", "the file is missing, not a regular file, or cannot be read"},
                 {"missing.ubx", "the file is missing, not a regular file, or cannot be read"}};
    for (const Case& c : cases) {
        const auto r = Convert(dir / c.name);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.err, "Error: " + (dir / c.name) + ": " + c.reason + "\n");
    }
    EXPECT_EQ(dir.Names(), before);
}

// A name that holds an escape sequence or a line break is shown escaped, on the one line of its message,
// whoever names it: the program (a file of no known format, files left out, a note of stations left out)
// or the reading library (another raw file's conversion in the way). The file is still read by its own name.
TEST_F(ProgramConversion, NamesAreShownEscapedOnTheLineOfTheirMessage)
{
    const std::string kept = std::string(KVL_DATA_DIR) + "/rtcm3/testglo.rtcm3";
    const std::string other = std::string(KVL_DATA_DIR) + "/rtcm3/rtcm3.2.log";
    if (access(kept.c_str(), R_OK) != 0 || access(other.c_str(), R_OK) != 0)
        GTEST_FAIL() << "missing recordings " << kept << ", " << other << " (KVL_DATA_DIR)";
    auto stations = testtools::ReadBytes(kept);
    const auto second = testtools::ReadBytes(other);
    stations.insert(stations.end(), second.begin(), second.end());
    const std::string forged = "x\x1b[31m\nfake.log", shownForged = "x%1B[31m%0Afake.log";
    const std::string two = "two\x1b]0;t\x07\r.rtcm3", shownTwo = "two%1B]0;t%07%0D.rtcm3";
    // A name that holds what another's escaped form looks like is told from it.
    const std::string percent = "a%1B.ubx", escape = "a\x1b.ubx";
    ASSERT_TRUE(testtools::WriteText(dir / forged, "no raw data here"));
    ASSERT_TRUE(testtools::WriteText(dir / percent, "no raw data here"));
    ASSERT_TRUE(testtools::WriteText(dir / escape, "no raw data here"));
    ASSERT_TRUE(testtools::WriteBytes(dir / two, stations));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err; // %D: the folder
    } cases[] = {
        {{dir / forged}, 1, "Error: %D/" + shownForged + ": no known raw data format in the file\n"},
        {{dir / two},
         0,
         "%D/" + shownTwo +
             ": 24 epochs of station(s) 633 were left out: one observation file holds one station "
             "(0)\n"},
        {{dir / forged, "y\x1b[2J"},
         1,
         "Error: %D/" + shownForged +
             ": no known raw data format in the file\nError: only one file is converted "
             "per run; left out:\n  y%1B[2J\n"},
        {{dir / percent}, 1, "Error: %D/a%251B.ubx: no known raw data format in the file\n"},
        {{dir / escape, "b%1B", "b\x1b"},
         1,
         "Error: %D/a%1B.ubx: no known raw data format in the file\nError: only one file is converted per "
         "run; "
         "left out:\n  b%251B\n  b%1B\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = testtools::Run(kProgram, c.args, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode);
        std::string err = c.err;
        for (size_t at; (at = err.find("%D")) != std::string::npos;)
            err.replace(at, 2, dir.path());
        EXPECT_EQ(r.err, err);
    }
    EXPECT_EQ(dir.NamesEndingWith("O.rnx").size(), 1u) << "the file of two stations converts by its own name";
    // The library names the raw file whose outputs are in the way (the same station's, from another
    // recording): on the one line, escaped.
    ASSERT_TRUE(testtools::WriteBytes(dir / "site\x1b[1m.ubx", samples::MakeUbxSample({})));
    ASSERT_TRUE(testtools::WriteBytes(dir / "site.ubx", samples::MakeUbxSample({.epochs = 200})));
    ASSERT_EQ(Convert(dir / "site\x1b[1m.ubx").exitCode, 0);
    const auto r = Convert(dir / "site.ubx");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("site%1B[1m.ubx"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// A week typed in for an RTCM 3 file (kept beside it by the week dialog) that is still to come cannot be the
// recording's: the file is refused with a message and nothing is written; the data's own week converts.
TEST_F(ProgramConversion, AWeekGivenForTheFileAfterThisWeekIsRefused)
{
    const std::string raw = dir / "site.rtcm3";
    ASSERT_TRUE(testtools::WriteBytes(raw, samples::MakeRtcmSample({})));
    const int32_t thisWeek = static_cast<int32_t>((std::time(nullptr) - 315964800) / 604800);
    auto giveWeek = [&](int32_t week) {
        RtcmWeekInfo w{};
        w.week = week;
        return testtools::WriteText(raw + ".kvlhdr", testtools::WeekRecordLine(w) + "\n");
    };
    for (const int32_t week : {thisWeek + 1, 99999}) {
        ASSERT_TRUE(giveWeek(week));
        const auto before = dir.Names();
        const auto r = Convert(raw);
        EXPECT_EQ(r.exitCode, 1) << week;
        EXPECT_NE(
            r.err.find("the week given for the file (" + std::to_string(week) + ") is after this week ("),
            std::string::npos)
            << r.err;
        EXPECT_EQ(dir.Names(), before);
    }
    ASSERT_TRUE(giveWeek(2317));
    const auto r = Convert(raw);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The observations and the navigation files of the sample's four systems, dated by the week given.
    EXPECT_EQ(dir.Names().size(), 7u) << testing::PrintToString(dir.Names());
    EXPECT_EQ(dir.Names().front(), "SITE00XXX_R_20241541000_15M_01S_MO.rnx");
}

namespace {
// The header line of the observation file in folder that carries label, without its label; empty when none.
std::string ObsHeaderLine(const TempDir& folder, const std::string& label)
{
    const std::vector<std::string> obs = folder.NamesEndingWith("O.rnx");
    if (obs.size() != 1)
        return {};
    std::istringstream in(testtools::ReadText(folder / obs.front()));
    for (std::string line; std::getline(in, line) && line.find("END OF HEADER") != 60;)
        if (line.size() > 60 && line.compare(60, label.size(), label) == 0)
            return line.substr(0, 60);
    return {};
}

std::string WeekRecord(int32_t mode, int32_t week, int32_t localDate = 0)
{
    RtcmWeekInfo w{};
    w.mode = mode;
    w.week = week;
    w.localDate = localDate;
    return testtools::WeekRecordLine(w);
}
} // namespace

// Sidecars written by hand, as INI files are: read by the settings file's rules (blanks around '=', case, a
// byte-order mark, any line ends), each line used or refused. A refused line or value fails the conversion
// (exit 1, the folder as it was) and is named; a used one reaches the header, or dates the data. Mode and
// Week of [RtcmWeek] are what they say; the record carries the rest.
TEST_F(ProgramConversion, HandWrittenSidecarsAreReadWholeOrRefusedNamingTheLine)
{
    const std::string kMethods =
        "[Header] takes StationName, AntennaMethod, AntennaHeight and MeasuredHeight";
    struct Case {
        const char* what;
        std::string sidecar;
        int exitCode;
        std::string refused; // the failure's end, after "refuses: "; "" for a conversion
        std::string marker;  // MARKER NAME written ("" the file's own)
        double deltaH;       // ANTENNA: DELTA H written
        const char* date;    // for the RTCM 3 sample: the first epoch's date in the files' names
        bool value = false;  // a value refused (named by its line too), not a line
    } const cases[] = {
        {"blanks around '='", "[Header]\nStationName = MYSTA\nAntennaHeight = 2.5\n", 0, "", "MYSTA", 2.5},
        {"a byte-order mark, CR LF, a blank after the section",
         "\xEF\xBB\xBF[Header] \r\nStationName=MYSTA\r\nAntennaHeight=2.5\r\n", 0, "", "MYSTA", 2.5},
        {"CR line ends", "[Header]\rStationName=MYSTA\rAntennaHeight=2.5\r", 0, "", "MYSTA", 2.5},
        {"names in another case", "[header]\nstationname=MYSTA\nantennaheight=2.5\n", 0, "", "MYSTA", 2.5},
        {"a comment, a blank line, inner blanks kept", "; typed in\n\n[Header]\nStationName=MY STA 1\n", 0,
         "", "MY STA 1", 0},
        {"a misspelt key", "[Header]\nStationName=MYSTA\nAntenaHeight=2.5\n", 1,
         "line 3: " + kMethods + ", not AntenaHeight"},
        {"a key before any section", "StationName=MYSTA\n[Header]\nAntennaHeight=2.5\n", 1,
         "line 1: StationName takes a [Header] or [RtcmWeek] line before it"},
        {"a line that is no key=value", "[Header]\nStationName MYSTA\n", 1,
         "line 2: \"StationName MYSTA\" takes the form key=value or [section]"},
        {"a section of no such name", "[Heder]\nStationName=MYSTA\n", 1,
         "line 1: the file takes the sections [Header] and [RtcmWeek], not [Heder]"},
        {"a key given twice", "[Header]\nStationName=A\nAntennaHeight=2.5\nstationname=MYSTA\n", 1,
         "line 4: stationname takes one line, and is given on line 2 already"},
        {"a height the dialog refuses", "[Header]\nAntennaHeight=1e308\n", 1,
         "line 2: AntennaHeight takes a number of metres", "", 0, nullptr, true},
        {"a name the dialog refuses", "[Header]\nStationName=Z\xC3\xBCrich\n", 1,
         "line 2: StationName takes printable ASCII characters only (space to ~)", "", 0, nullptr, true},
        // The RTCM 3 sample: its own week 2317; week 2300 is 2024-02-04, week 2000 is 2018-05-06.
        {"a week record alone", WeekRecord(0, 2000) + "\n", 0, "", "", 0, "2018126"},
        {"Week edited beside its record",
         "[RtcmWeek]\nMode=0\nWeek=2300\n" + WeekRecord(0, 2000).substr(11) + "\n", 0, "", "", 0, "2024035"},
        {"Mode edited beside its record",
         "[RtcmWeek]\nMode=1\nWeek=2000\n" + WeekRecord(0, 2000).substr(11) + "\n", 0, "", "", 0, "2024154"},
        {"Mode and Week without a record", "[RtcmWeek]\nMode = 0\nWeek = 2300\n", 0, "", "", 0, "2024035"},
        {"a week that is no number", WeekRecord(0, 2000) + "\nWeek=20OO\n", 1,
         "line 3: Week takes a GPS week from 1", "", 0, nullptr, true},
        {"a mode of no such kind", WeekRecord(0, 2000) + "\nMode=2\n", 1,
         "line 3: Mode takes 0 (the week given) or 1 (the week of the data), not 2", "", 0, nullptr, true},
        // No Week line: the Mode line.
        {"mode 0 without a week", "[RtcmWeek]\nMode=0\n", 1,
         "line 2: Week takes a GPS week from 1 with Mode 0, not 0", "", 0, nullptr, true},
        {"a record the dialog refuses", WeekRecord(0, 0) + "\n", 1,
         "line 2: Record takes a GPS week from 1 with mode 0, not 0", "", 0, nullptr, true},
    };
    const auto ubx = samples::MakeUbxSample({});
    const auto rtcm = samples::MakeRtcmSample({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string raw = folder / (c.date ? "site.rtcm3" : "site.ubx");
        ASSERT_TRUE(testtools::WriteBytes(raw, c.date ? rtcm : ubx));
        ASSERT_TRUE(testtools::WriteText(raw + ".kvlhdr", c.sidecar));
        const auto before = folder.Names();
        const auto r = testtools::Run(kProgram, {raw}, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(r.err, "Error: " + raw +
                                 ": the header changes kept beside the file cannot be read; nothing "
                                 "was written: " +
                                 raw + ".kvlhdr holds a " + (c.value ? "value" : "line") +
                                 " the header dialog refuses: " + c.refused + "\n");
            EXPECT_EQ(folder.Names(), before);
            continue;
        }
        if (c.date) {
            const std::vector<std::string> obs = folder.NamesEndingWith("MO.rnx");
            ASSERT_EQ(obs.size(), 1u);
            EXPECT_EQ(obs.front().substr(0, 23), std::string("SITE00XXX_R_") + c.date + "1000");
            continue;
        }
        const std::string marker = ObsHeaderLine(folder, "MARKER NAME");
        EXPECT_EQ(marker.substr(0, marker.find_last_not_of(' ') + 1), c.marker.empty() ? "SITE" : c.marker);
        EXPECT_DOUBLE_EQ(std::stod(ObsHeaderLine(folder, "ANTENNA: DELTA H/E/N").substr(0, 14)), c.deltaH);
    }
}

// A sidecar written by hand with part of [Header] changes what it gives and nothing else: a key not given
// keeps what the data and the defaults give (the real recording's reference station gives a height of 0.0343
// m, its file name the station name; without its own antenna height the header takes the one the method gives
// for the measured height). A refused line is named whole, every byte shown (a NUL as %00, a byte-order mark
// escaped) and a long one cut, as its key is.
TEST_F(ProgramConversion, AHandWrittenHeaderChangesWhatItGivesAndARefusalShowsEveryByte)
{
    const std::string kKeys = "[Header] takes StationName, AntennaMethod, AntennaHeight and MeasuredHeight";
    const std::string kStem = "pygpsdata-NTRIP-USCL00CHL0";
    const std::string kTakes = "\" takes the form key=value or [section]";
    struct Case {
        const char* what;
        std::string sidecar; // "" for a link to the program's own command line
        int exitCode;
        std::string refused; // the failure's end, after "refuses: line "
        std::string marker;  // MARKER NAME written
        double deltaH;       // ANTENNA: DELTA H written
    } const cases[] = {
        {"StationName alone", "[Header]\nStationName=XYZ\n", 0, "", "XYZ", 0.0343},
        {"AntennaHeight alone", "[Header]\nAntennaHeight=2.5\n", 0, "", kStem, 2.5},
        {"AntennaMethod alone", "[Header]\nAntennaMethod=2\n", 0, "", kStem, 0.0343},
        {"MeasuredHeight alone", "[Header]\nMeasuredHeight=1.5\n", 0, "", kStem, 1.5},
        {"all four", "[Header]\nStationName=XYZ\nAntennaMethod=2\nAntennaHeight=2.5\nMeasuredHeight=1.5\n", 0,
         "", "XYZ", 2.5},
        {"a line of one NUL", std::string("[Header]\n\0\n", 11), 1, "2: \"%00" + kTakes},
        {"a NUL in a key", std::string("[Header]\nStation\0Name=ABCD\n", 27), 1,
         "2: " + kKeys + ", not Station%00Name"},
        {"a key of 60,000 bytes", "[Header]\n" + std::string(60000, 'K') + "=1\n", 1,
         "2: " + kKeys + ", not " + std::string(60, 'K') + "..."},
        {"a byte-order mark before a key", "[Header]\n\xEF\xBB\xBFStationName=XYZ\n", 1,
         "2: " + kKeys + ", not %EF%BB%BFStationName"},
        {"a link to /proc/self/cmdline", "", 1, ""},
    };
    const std::string recording = std::string(KVL_DATA_DIR) + "/rtcm3/" + kStem + ".log";
    ASSERT_TRUE(std::filesystem::exists(recording)) << "missing recording (KVL_DATA_DIR): " << recording;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string raw = folder / (kStem + ".log");
        std::filesystem::copy_file(recording, raw);
        std::string refused = c.refused;
        if (c.sidecar.empty()) {
            ASSERT_EQ(symlink("/proc/self/cmdline", (raw + ".kvlhdr").c_str()), 0);
            // The program's command line, its one line cut as long lines are, its NULs shown.
            std::string line = kProgram + '\0' + raw + '\0';
            line = line.size() > 60 ? line.substr(0, 60) + "..." : line;
            refused = "1: \"";
            for (const char ch : line)
                refused += ch ? std::string(1, ch) : "%00";
            refused += kTakes;
        } else {
            ASSERT_TRUE(testtools::WriteText(raw + ".kvlhdr", c.sidecar));
        }
        const auto before = folder.Names();
        const auto r = testtools::Run(kProgram, {raw}, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode != 0) {
            EXPECT_EQ(r.err, "Error: " + raw +
                                 ": the header changes kept beside the file cannot be read; nothing was "
                                 "written: " +
                                 raw + ".kvlhdr holds a line the header dialog refuses: line " + refused +
                                 "\n");
            EXPECT_EQ(folder.Names(), before);
            continue;
        }
        const std::string marker = ObsHeaderLine(folder, "MARKER NAME");
        EXPECT_EQ(marker.substr(0, marker.find_last_not_of(' ') + 1), c.marker);
        EXPECT_DOUBLE_EQ(std::stod(ObsHeaderLine(folder, "ANTENNA: DELTA H/E/N").substr(0, 14)), c.deltaH);
    }
}

// A week record of the local time, stored on the day it was chosen (week 2000): with no week dialog before a
// conversion on the command line, the data take today's week, or the week before where today's would date
// them after the moment of conversion. The recording runs from 20:00 on a Saturday; the clock is pinned
// later that Saturday, and on the Wednesday before it. A week typed in stays the week given.
TEST_F(ProgramConversion, AWeekOfTheLocalTimeIsTakenOnTheDayOfTheConversion)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' run-time must come before faketime's preloaded library";
#endif
    ASSERT_EQ(system("faketime -h >/dev/null 2>&1"), 0)
        << "faketime is needed (scripts/setup.sh installs it)";
    samples::RtcmSampleOptions sample;
    sample.site.startTow = 6 * 86400 + 72000.0;
    const auto rtcm = samples::MakeRtcmSample(sample);
    const struct Case {
        int32_t localDate;
        const char* now;  // UTC
        const char* date; // the first epoch's, in the files' names
    } cases[] = {
        {1, "2027-01-09 23:00:00", "20270092000"}, // week 2452, its Saturday
        {1, "2027-01-06 12:00:00", "20270022000"}, // 2452's Saturday is still to come: 2451's
        {0, "2027-01-06 12:00:00", "20181322000"}, // typed in: week 2000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.now) + (c.localDate ? ", the local time's" : ", typed in"));
        TempDir folder;
        const std::string raw = folder / "site.rtcm3";
        ASSERT_TRUE(testtools::WriteBytes(raw, rtcm));
        ASSERT_TRUE(testtools::WriteText(raw + ".kvlhdr", WeekRecord(0, 2000, c.localDate) + "\n"));
        const auto r = testtools::Run(
            "/usr/bin/env", {"FAKETIME_DONT_FAKE_MONOTONIC=1", "faketime", c.now, kProgram, raw}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> obs = folder.NamesEndingWith("MO.rnx");
        ASSERT_EQ(obs.size(), 1u);
        EXPECT_EQ(obs.front().substr(12, 11), c.date);
    }
}

// A sidecar that reports a size of 0 and holds bytes (a /proc file: here a process's command line, which the
// test sets) is read to its end.
TEST_F(ProgramConversion, ASidecarOfSizeZeroThatHoldsBytesIsReadToItsEnd)
{
    const std::string raw = dir / "site.ubx";
    ASSERT_TRUE(testtools::WriteBytes(raw, samples::MakeUbxSample({})));
    // The command line ends in a NUL; the last line, a comment, takes it and the argument after it.
    std::string text = "[Header]\nStationName=PROCSTA\nAntennaHeight=2.5\n;";
    std::string seconds = "60";
    char* argv[] = {text.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
    struct stat st {};
    ASSERT_EQ(stat(cmdline.c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 0);
    ASSERT_EQ(symlink(cmdline.c_str(), (raw + ".kvlhdr").c_str()), 0);
    const auto r = Convert(raw);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string marker = ObsHeaderLine(dir, "MARKER NAME");
    EXPECT_EQ(marker.substr(0, marker.find(' ')), "PROCSTA");
    EXPECT_DOUBLE_EQ(std::stod(ObsHeaderLine(dir, "ANTENNA: DELTA H/E/N").substr(0, 14)), 2.5);
}

// A sidecar whose path would pass the system's limit on paths cannot be there, as one whose name would pass
// the limit on names: a raw file whose path takes 4,089 to 4,095 bytes converts. A raw file's path of 4,096
// bytes is the one too long: the failure names it.
TEST_F(ProgramConversion, ASidecarPastThePathLimitIsNoneAndARawPathPastItIsNamed)
{
    // Folders to 3,900 bytes; the name takes the rest (longer than the output files' names).
    std::string folder = dir.path();
    while (folder.size() < 3900) {
        folder += "/" + std::string(std::min<size_t>(200, 3900 - folder.size() - 1), 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
    }
    const auto ubx = samples::MakeUbxSample({});
    const int at = open(folder.c_str(), O_DIRECTORY | O_RDONLY);
    ASSERT_GE(at, 0);
    for (const size_t length : {4089u, 4095u, 4096u}) {
        SCOPED_TRACE(length);
        const std::string raw = folder + "/site" + std::string(length - folder.size() - 9, 'x') + ".ubx";
        ASSERT_EQ(raw.size(), length);
        // Written by its name in the folder (the whole path is too long for the last one).
        const std::string name = raw.substr(folder.size() + 1);
        const int fd = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, ubx.data(), ubx.size()), static_cast<ssize_t>(ubx.size()));
        close(fd);
        const auto r = Convert(raw);
        if (length < 4096) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(folder), {},
                                    [](const auto& e) { return e.path().string().ends_with("O.rnx"); }),
                      1);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(raw), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(".kvlhdr"), std::string::npos) << r.err;
        }
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().ends_with(".rnx"))
                std::filesystem::remove(e.path());
        EXPECT_EQ(unlinkat(at, name.c_str(), 0), 0);
    }
    close(at);
}

// Given more than one file, the program converts the first as it does alone, names the others as left out
// and ends with status 4: two real recordings, and a recording with a name that does not exist.
TEST_F(ProgramConversion, FilesAfterTheFirstAreLeftOutAndNamed)
{
    const std::string data = KVL_DATA_DIR;
    const std::string first = data + "/ubx/pygpsdata-RXMRAWX.log", second = data + "/rtcm3/rtcm3.2.log";
    for (const std::string& f : {first, second})
        if (access(f.c_str(), R_OK) != 0)
            GTEST_FAIL() << "real recordings missing: " << f << " (set KVL_DATA_DIR)";
    // The RINEX files of a run, without the header line that carries the time of the run.
    auto outputs = [](const TempDir& folder) {
        std::map<std::string, std::string> files;
        for (const std::string& name : folder.NamesEndingWith(".rnx")) {
            std::istringstream in(testtools::ReadText(folder / name));
            for (std::string line; std::getline(in, line);)
                if (line.find("PGM / RUN BY / DATE") == std::string::npos)
                    files[name] += line + "\n";
        }
        return files;
    };
    TempDir alone;
    ASSERT_EQ(symlink(first.c_str(), (alone / "first.ubx").c_str()), 0);
    const auto single = testtools::Run(kProgram, {alone / "first.ubx"}, alone.path());
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const auto expected = outputs(alone);
    ASSERT_FALSE(expected.empty());

    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "a missing name" : "two recordings");
        TempDir folder;
        ASSERT_EQ(symlink(first.c_str(), (folder / "first.ubx").c_str()), 0);
        const std::string other = folder / (missing ? "missing.ubx" : "second.rtcm3");
        if (!missing) {
            ASSERT_EQ(symlink(second.c_str(), other.c_str()), 0);
        }
        const auto r = testtools::Run(kProgram, {folder / "first.ubx", other}, folder.path());
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_EQ(r.err, "Error: only one file is converted per run; left out:\n  " + other + "\n");
        EXPECT_EQ(outputs(folder), expected) << "the first converts as it does alone, the other not at all";
    }
}

TEST_F(ProgramConversion, AFolderItCannotWriteIsReportedAndLeftAlone)
{
    const std::string folder = dir / "readonly";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(testtools::WriteBytes(folder + "/site.ubx", samples::MakeUbxSample({})));
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // As root every folder is writable: the program then runs as an ordinary user.
    const auto r = Convert(folder + "/site.ubx", geteuid() == 0 ? 65534 : -1);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: " + folder + "/site.ubx: the output folder is missing or not writable\n");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// Raw files whose outputs take the same names: short ones, long ones that differ only past the columns of a
// header line, and names that differ only in bytes beyond ASCII.
TEST_F(ProgramConversion, AnotherRawFilesConversionIsNeverReplacedSilently)
{
    const std::string longName = "site_" + std::string(60, 'x');
    const struct Case {
        std::string first, second;
    } cases[] = {{"site.ubx", "site_b.ubx"},
                 {longName + "_full.ubx", longName + "_part.ubx"},
                 {"\xe5\x9f\xba\xe7\xab\x99"
                  "1.ubx",
                  "\xe6\xb5\x81\xe5\x8a\xa8"
                  "1.ubx"}};
    const auto sample = samples::MakeUbxSample({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        TempDir folder;
        auto convert = [&](const std::string& name) {
            return testtools::Run(kProgram, {folder / name}, folder.path());
        };
        ASSERT_TRUE(testtools::WriteBytes(folder / c.first, sample));
        ASSERT_EQ(convert(c.first).exitCode, 0);
        const std::vector<std::string> outputs = folder.NamesEndingWith(".rnx");
        ASSERT_EQ(outputs.size(), 2u);
        const std::string obs = outputs[0], nav = outputs[1];
        ASSERT_NE(obs.find("_MO.rnx"), std::string::npos) << obs;
        const auto obsBytes = testtools::ReadBytes(folder / obs),
                   navBytes = testtools::ReadBytes(folder / nav);
        // Another recording whose data start in the same minute.
        ASSERT_TRUE(testtools::WriteBytes(folder / c.second, sample));
        const auto r = convert(c.second);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Error: " + (folder / c.second) +
                             ": an output file holds the conversion of another raw file: " + obs +
                             " was written from " + c.first + "; the conversion of " + c.second +
                             " leaves it as it is\n");
        std::vector<std::string> names = {obs, nav, c.first, c.second};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(folder.Names(), names);
        EXPECT_EQ(testtools::ReadBytes(folder / obs), obsBytes);
        EXPECT_EQ(testtools::ReadBytes(folder / nav), navBytes);
        // The raw file's own conversion is replaced as before.
        const auto again = convert(c.first);
        EXPECT_EQ(again.exitCode, 0) << again.err;
    }
}

// The epochs read are kept in a temporary file in TMPDIR; when that folder cannot take them, the output
// folder does, and when neither can, the message says which folders and why.
TEST_F(ProgramConversion, AnUnusableTemporaryFolderGivesWayToTheOutputFolder)
{
    ASSERT_TRUE(testtools::WriteText(dir / "plain", "x"));
    ASSERT_EQ(mkdir((dir / "readonly").c_str(), 0555), 0);
    const std::string out = dir / "out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    ASSERT_EQ(chmod(out.c_str(), 0777), 0);
    ASSERT_TRUE(testtools::WriteBytes(out + "/site.ubx", samples::MakeUbxSample({})));
    // As root every folder is writable: the program then runs as an ordinary user.
    const int user = geteuid() == 0 ? 65534 : -1;
    for (const std::string& tmp : {dir / "missing", dir / "plain", dir / "readonly"}) {
        SCOPED_TRACE(tmp);
        ScopedEnvironment env({{"TMPDIR", tmp}});
        const auto r = Convert(out + "/site.ubx", user);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()),
            3);
    }
    ASSERT_EQ(chmod(out.c_str(), 0555), 0);
    ScopedEnvironment env({{"TMPDIR", dir / "missing"}});
    const auto r = Convert(out + "/site.ubx", user);
    chmod(out.c_str(), 0777);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: " + out + "/site.ubx: the epochs read could not be kept in a temporary file: " +
                         "the temporary folder " + (dir / "missing") + ": " + std::strerror(ENOENT) +
                         "; the folder " + out + "/: " + std::strerror(EACCES) + "\n");
}

// A file-size limit makes every write past it fail: the program says so instead of ending by SIGXFSZ.
TEST_F(ProgramConversion, AFileSizeLimitIsAWriteErrorWithAMessage)
{
    ASSERT_TRUE(testtools::WriteBytes(dir / "site.ubx", samples::MakeUbxSample({})));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r = Convert(dir / "site.ubx"); // the child inherits the limit
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(std::string(": ") + std::strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"site.ubx"});
}

TEST_F(ProgramConversion, AFullTemporaryFolderHandsItsEpochsOnToTheOutputFolder)
{
    const std::string full = dir / "full";
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "a small file system to fill needs a mount (root)";
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{full};
    // The sample's epochs take more room than the small folder has.
    ASSERT_TRUE(testtools::WriteBytes(dir / "site.ubx", samples::MakeUbxSample({})));
    ScopedEnvironment env({{"TMPDIR", full}});
    const auto r = Convert(dir / "site.ubx");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.Names().size(), 4u);
    EXPECT_TRUE(std::filesystem::is_empty(full));
}

// A receiver whose output changed format part-way: a log in one format followed by a few kB of another,
// where the core's detection meets the second one first (RT17 then RTCM 2) or only the first (SBF then
// SuperStar II). Both parts are kept, in time order; the second part, which carries no week, is dated
// nearest to the first: within half a week of it.
TEST_F(ProgramConversion, AFileThatChangesFormatKeepsEveryPart)
{
    struct Case {
        const char* first;
        const char* second;
        size_t secondBytes; // of the second recording's start
    } cases[] = {{"rt17/rt17e_20140706.rt17", "rtcm2/testglo.rtcm2", 8192},
                 {"sbf/log_0000.sbf", "ss2/superstar2.log", 2393}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string first = std::string(KVL_DATA_DIR) + "/" + c.first;
        const std::string second = std::string(KVL_DATA_DIR) + "/" + c.second;
        if (access(first.c_str(), R_OK) != 0 || access(second.c_str(), R_OK) != 0)
            GTEST_FAIL() << "missing recordings " << first << ", " << second << " (KVL_DATA_DIR)";
        auto secondBytes = testtools::ReadBytes(second);
        secondBytes.resize(c.secondBytes);
        auto both = testtools::ReadBytes(first);
        both.insert(both.end(), secondBytes.begin(), secondBytes.end());
        // Each part alone, then the two together, each in a folder of its own.
        const std::vector<std::vector<uint8_t>> files = {testtools::ReadBytes(first), secondBytes, both};
        std::vector<testsupport::RinexObsFile> obs;
        for (size_t k = 0; k < files.size(); ++k) {
            TempDir folder;
            ASSERT_TRUE(testtools::WriteBytes(folder / "rec.log", files[k]));
            const auto r = Convert(folder / "rec.log");
            ASSERT_EQ(r.exitCode, 0) << k << ": " << r.err;
            const auto names = folder.NamesEndingWith("O.rnx");
            ASSERT_EQ(names.size(), 1u) << k;
            obs.push_back(testsupport::ReadRinexObs(folder / names[0]));
        }
        EXPECT_GT(obs[0].epochs.size(), 10u);
        EXPECT_GT(obs[1].epochs.size(), 2u);
        EXPECT_EQ(obs[2].epochs.size(), obs[0].epochs.size() + obs[1].epochs.size());
        const auto& joined = obs[2].epochs;
        ASSERT_FALSE(joined.empty());
        for (size_t i = 1; i < joined.size(); ++i)
            EXPECT_LT(joined[i - 1].week * testsupport::kSecondsPerWeek + joined[i - 1].secondsOfWeek,
                      joined[i].week * testsupport::kSecondsPerWeek + joined[i].secondsOfWeek)
                << i;
        const auto& near = obs[0].epochs.back();
        for (const auto* e : {&joined.front(), &joined.back()})
            EXPECT_LT(std::fabs((e->week - near.week) * testsupport::kSecondsPerWeek + e->secondsOfWeek -
                                near.secondsOfWeek),
                      testsupport::kSecondsPerWeek / 2);
    }
}

// An RTCM 3 file of two stations' observations (a recording of station 0 with one of station 633 after it)
// converts the station that gives most epochs, as its recording alone, and says on standard error how many
// epochs of which station were left out; the conversion succeeds. The recording alone says nothing.
TEST_F(ProgramConversion, AnotherStationsObservationsAreLeftOutAndSaid)
{
    const std::string kept = std::string(KVL_DATA_DIR) + "/rtcm3/testglo.rtcm3";
    const std::string other = std::string(KVL_DATA_DIR) + "/rtcm3/rtcm3.2.log";
    if (access(kept.c_str(), R_OK) != 0 || access(other.c_str(), R_OK) != 0)
        GTEST_FAIL() << "missing recordings " << kept << ", " << other << " (KVL_DATA_DIR)";
    auto both = testtools::ReadBytes(kept);
    const auto second = testtools::ReadBytes(other);
    both.insert(both.end(), second.begin(), second.end());
    std::vector<std::string> observations;
    for (const auto& [bytes, said] :
         {std::pair{testtools::ReadBytes(kept), std::string()},
          std::pair{both,
                    std::string(": 24 epochs of station(s) 633 were left out: one observation file holds "
                                "one station (0)\n")}}) {
        TempDir folder;
        ASSERT_TRUE(testtools::WriteBytes(folder / "site.rtcm3", bytes));
        const auto r = Convert(folder / "site.rtcm3");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, said.empty() ? said : folder / "site.rtcm3" + said);
        const auto names = folder.NamesEndingWith("O.rnx");
        ASSERT_EQ(names.size(), 1u);
        const std::string text = testtools::ReadText(folder / names[0]);
        observations.push_back(text.substr(text.find("END OF HEADER")));
    }
    EXPECT_EQ(observations[1], observations[0]);
}

namespace {
// The frames of an RTCM 3 stream, each with its message number.
std::vector<std::pair<int, std::vector<uint8_t>>> RtcmFrames(const std::vector<uint8_t>& in)
{
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    for (size_t i = 0; i + 6 <= in.size();) {
        const size_t size = 6 + ((in[i + 1] & 3u) << 8 | in[i + 2]);
        if (in[i] != 0xD3 || i + size > in.size()) {
            ++i;
            continue;
        }
        out.emplace_back(in[i + 3] << 4 | in[i + 4] >> 4,
                         std::vector<uint8_t>(in.begin() + static_cast<long>(i),
                                              in.begin() + static_cast<long>(i + size)));
        i += size;
    }
    return out;
}

bool DatingMessage(int n)
{
    return n == 1013 || n == 1019 || n == 1020 || n == 1042 || n == 1045 || n == 1046;
}
} // namespace

// A file whose only record is one the program does not write (the ephemeris of GLONASS slot 26, alone, behind
// a 1013 or behind bytes that are no frame) says so, as a file that holds nothing to write does.
TEST_F(ProgramConversion, ARecordTheProgramDoesNotWriteIsNothingToWrite)
{
    std::vector<uint8_t> slot26;
    for (auto& [number, frame] : RtcmFrames(samples::MakeRtcmSample({})))
        if (number == 1020 && slot26.empty()) {
            std::vector<uint8_t> body(frame.begin() + 3, frame.end() - 3);
            body[1] = static_cast<uint8_t>((body[1] & 0xF0) | (26 >> 2));
            body[2] = static_cast<uint8_t>((body[2] & 0x3F) | ((26 & 3) << 6));
            samples::rtcm3::AppendFrame(slot26, body);
        }
    ASSERT_FALSE(slot26.empty());
    samples::rtcm3::BitWriter date;
    date.Put(12, 1013).Put(12, 0).Put(16, 60382).Put(17, 59727).Put(5, 0).Put(8, 18);
    std::vector<uint8_t> dated;
    samples::rtcm3::AppendFrame(dated, date.Bytes());
    std::vector<uint8_t> zeros(100, 0);
    for (const auto& [name, front] :
         {std::pair{"alone.rtcm3", std::vector<uint8_t>{}}, std::pair{"after1013.rtcm3", dated},
          std::pair{"afterzeros.rtcm3", zeros}}) {
        std::vector<uint8_t> bytes = front;
        bytes.insert(bytes.end(), slot26.begin(), slot26.end());
        ASSERT_TRUE(testtools::WriteBytes(dir / name, bytes));
        const auto before = dir.Names();
        const auto r = Convert(dir / name);
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.err, "Error: " + (dir / name) + ": no observations or ephemerides to write\n");
        EXPECT_EQ(dir.Names(), before) << name;
    }
}

// Observations that carry no date, converted under a clock before GPS time (a board without a clock starts in
// 1970) or in its first week, lie in GPS week 1, the first the program dates: the simulated Sunday 10:00 on
// 1980-01-13. The sanitizers' run-time, which wants to be the first library the program loads, is told to
// let faketime's come before it.
TEST_F(ProgramConversion, UndatedObservationsUnderAClockBeforeGpsTimeLieInWeekOne)
{
    ASSERT_EQ(system("faketime -h >/dev/null 2>&1"), 0)
        << "faketime is needed (scripts/setup.sh installs it)";
    std::vector<std::string> env = {"FAKETIME_DONT_FAKE_MONOTONIC=1"};
#ifdef __SANITIZE_ADDRESS__
    const char* given = std::getenv("ASAN_OPTIONS");
    env.push_back("ASAN_OPTIONS=" + (given && *given ? std::string(given) + ":" : std::string()) +
                  "verify_asan_link_order=0");
#endif
    std::vector<uint8_t> undated;
    for (const auto& [number, frame] : RtcmFrames(samples::MakeRtcmSample({})))
        if (!DatingMessage(number))
            undated.insert(undated.end(), frame.begin(), frame.end());
    for (const char* now : {"1970-01-02 00:00:00", "1980-01-06 00:30:00"}) {
        SCOPED_TRACE(now);
        TempDir folder;
        const std::string raw = folder / "site.rtcm3";
        ASSERT_TRUE(testtools::WriteBytes(raw, undated));
        std::vector<std::string> args = env;
        args.insert(args.end(), {"faketime", now, kProgram, raw});
        const auto r = testtools::Run("/usr/bin/env", args, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<std::string> obs = folder.NamesEndingWith("MO.rnx");
        ASSERT_EQ(obs.size(), 1u);
        EXPECT_EQ(obs.front().substr(12, 11), "19800131000");
    }
}
