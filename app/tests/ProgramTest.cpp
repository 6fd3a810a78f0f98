// KvltoRinex as a process: its binding of the reading library (with stand-ins built as real libraries),
// the order of its calls, its messages, and command-line conversions with the real library.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "TestTools.h"
#include "UbxSample.h"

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
} // namespace

TEST(ProgramBinding, ConvertsTheFileNamedFirstIntoItsOwnFolder)
{
    Install in("normal");
    const auto r = in.Run({"/data/rec/file.ubx", "/other/second.ubx", "third"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(in.Calls(), kBinding + "ReadData 1 /data/rec/file.ubx 0\n"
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
    EXPECT_EQ(in.Calls(), kBinding + "ReadData 1 /x/unknown.bin 0\nClearData 1 0\nFreeFunPointer 1\n");
}

TEST(ProgramBinding, RefusesALibraryItCannotUseWithTheMessageOfTheCase)
{
    struct Case {
        const char* variant; // "" no library, "junk" a file that is no library
        const char* message; // after "Error: "; %s is the library's path
        const char* calls;
        bool opensDialog; // without a file, on a display: the library is loaded and tells its date
    } cases[] = {
        {"", "%s not found! Code: 2", "", false},
        {"junk", "%s not found! Code: 8", "", false},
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
            const std::string said = "Error: " + std::string(message) + "\n";
            EXPECT_EQ(display ? r.err.substr(0, said.size()) : r.err, said);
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

TEST_F(ProgramConversion, WritesObservationAndNavigationFilesBesideTheRecording)
{
    ASSERT_TRUE(testtools::WriteBytes(dir / "site.ubx", samples::MakeUbxSample({})));
    const auto r = Convert(dir / "site.ubx");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"SITE00XXX_R_20241541000_15M_01S_MO.rnx",
                                                     "SITE00XXX_R_20241541000_15M_GN.rnx", "site.ubx"}));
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
