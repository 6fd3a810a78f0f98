// Plug-in discovery and loading: frame decoders found by name in the base folder, the stream decoders
// of the host program's folder, the description lines, old plug-in files, the key hand-out and the
// order of unloading. Fake plug-ins report what the core does to them (CoreTestSupport.h).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "framework/NmeaRecord.h"

namespace {

using namespace coretest;

// The description line of a registered frame decoder.
std::string DecoderLine(const std::string& name, const std::string& version, const std::string& messages)
{
    // The name is left-justified in 14 columns, then the version, a space and the message list.
    // "FakeAlpha" (9 characters) gets 5 spaces, which gives "FakeAlpha     01.02.03.190522 A1 A2
    // ". Longer text is cut at 511 characters.
    char line[512];
    std::snprintf(line, sizeof line, "%-14s%s %s", name.c_str(), version.c_str(), messages.c_str());
    return line;
}

// The message lists end in a space, so the expected lines carry that trailing space too.
const std::string kAlphaLine = DecoderLine("FakeAlpha", "01.02.03.190522", "A1 A2 ");
const std::string kBravoLine = DecoderLine("FakeBravo", "01.02.03.181112", "B1 ");
const std::string kCharlieLine = DecoderLine("FakeCharlie", "01.02.03.200928", "C1 C2 C3 ");

std::string BuiltInLine(int build)
{
    // With a message list of one space, the built-in line ends in two spaces after its build
    // number.
    return DecoderLine("KavelCryption", "03.03.181113." + std::to_string(build), " ");
}

std::string HeadLine(int build)
{
    char line[128];
    // Unlike DecoderLine, the build follows the version with no space and there is no message
    // list. Build 7 gives "ZarovadAROD   03.03.181119.7".
    std::snprintf(line, sizeof line, "%-14s%s%d", "ZarovadAROD", "03.03.181119.", build);
    return line;
}

// All description lines from index 0 up to the first -1, with their results; the text of a -1 index
// must stay untouched.
struct Described {
    std::vector<std::string> lines;
    std::vector<int> results;
    // Stays false when no index answers -1 within the 64 that DescribeAll tries.
    bool endUntouched = false;
};

Described DescribeAll(void* object)
{
    Described d;
    // The 64-index bound keeps a core that never answers -1 from looping forever.
    for (int index = 0; index < 64; ++index) {
        char text[1024];
        // Filling with '#' and terminating the last byte makes any text the core writes stand out,
        // and keeps an untouched buffer a valid string.
        std::memset(text, '#', sizeof text);
        text[sizeof text - 1] = '\0';
        const int result = GetDLLDescription(object, text, index);
        if (result == -1) {
            // Only the first two characters are checked for being left as they were.
            d.endUntouched = text[0] == '#' && text[1] == '#';
            break;
        }
        d.results.push_back(result);
        d.lines.push_back(text);
    }
    return d;
}

// Expected results of the description indexes: with n registered decoders (the built-in one counted)
// and the lines of the stream decoders that are loaded behind them (RTCM 2 first, then NMEA).
std::vector<int> DescriptionResults(int n, bool rtcm2, bool nmea)
{
    // Index 0 answers n+3, each decoder line n+2, the RTCM 2 line n+2 and the NMEA line n+2, plus
    // 1 when RTCM 2 is there. For n=2 with both stream decoders the result is {5,4,4,4,5}.
    std::vector<int> r{n + 3};
    for (int i = 0; i < n; ++i)
        r.push_back(n + 2);
    if (rtcm2)
        r.push_back(n + 2);
    if (nmea)
        r.push_back(n + 2 + (rtcm2 ? 1 : 0));
    return r;
}

// Checks that a refused plug-in file was asked, then had its instance freed, then was unloaded,
// all before `end` (an index into events).
void ExpectRefused(const std::vector<Event>& events, const std::string& file, size_t end)
{
    SCOPED_TRACE(file);
    // FindEvent gives the index of the matching event, or -1. A failed ASSERT here returns only
    // from this helper, not from the calling test.
    const int judged = FindEvent(events, file, "JudgementType");
    const int created = FindEvent(events, file, "Created");
    ASSERT_GE(judged, 0);
    ASSERT_GE(created, 0);
    // The FreeFun event must carry the value the Created event reported, so the instance freed is
    // the one that was made.
    const int freed = FindEvent(events, file, "FreeFun", events[created].value);
    const int unloaded = FindEvent(events, file, "Unload");
    ASSERT_GE(freed, 0) << "the instance of a refused plug-in must be freed";
    ASSERT_GE(unloaded, 0) << "a refused plug-in must be unloaded";
    EXPECT_LT(judged, freed);
    EXPECT_LT(freed, unloaded);
    // A refusal has to be finished before `end`. The callers pass the event count taken right
    // after construction, so refusals belong to loading.
    EXPECT_LT(static_cast<size_t>(unloaded), end);
}

// ---------------------------------------------------------------------------------------------------
// Frame decoders of the base folder

TEST(FrameDecoderDiscovery, OnlyTheBuiltInDecoderWithoutPluginFiles)
{
    TempFolder folder;
    CoreObject core(folder.BasePath());
    ASSERT_EQ(core.created, 1);
    // The build number that both the head line and the built-in line end with.
    const int build = GetDLLVer(core.object, 0);
    const Described d = DescribeAll(core.object);
    EXPECT_EQ(d.lines, (std::vector<std::string>{HeadLine(build), BuiltInLine(build)}));
    EXPECT_EQ(d.results, DescriptionResults(1, false, false));
    EXPECT_TRUE(d.endUntouched);
}

// File names in an order unlike the type ids; the letters of the pattern in either case.
TEST(FrameDecoderDiscovery, DescriptionLinesListDecodersInTypeIdOrder)
{
    TempFolder folder;
    // The file names sort Charlie, bravo, Alpha, but the type ids are 40, 7 and 3. The expected
    // lines follow the type ids, with the built-in decoder last.
    folder.CopyFake("fake_frames_t40", "X32PE08AeCharlieR.so");
    folder.CopyFake("fake_frames_t7", "x32pe08mebravor.SO");
    folder.CopyFake("fake_frames_t3", "X32PE08ZEAlphaR.so");
    // Cleared so that only the loading done by this core is seen.
    ClearEvents();
    CoreObject core(folder.BasePath());
    ASSERT_EQ(core.created, 1);
    const int build = GetDLLVer(core.object, 0);

    const Described d = DescribeAll(core.object);
    EXPECT_EQ(d.lines, (std::vector<std::string>{HeadLine(build), kAlphaLine, kBravoLine, kCharlieLine,
                                                 BuiltInLine(build)}));
    EXPECT_EQ(d.results, DescriptionResults(4, false, false));
    EXPECT_TRUE(d.endUntouched);

    // Loaded from the base folder itself, by full path.
    for (const Event& e : Events()) {
        if (e.what == "Load") {
            EXPECT_EQ(FolderOf(e.who), folder.path()) << e.who;
        }
    }
}

TEST(FrameDecoderDiscovery, RefusesOldBuildsTakenTypeIdsAndTheBuiltInTypeId)
{
    TempFolder folder;
    folder.CopyFake("fake_frames_t3", "X32PE08DeAlphaR.so");
    folder.CopyFake("fake_frames_t7", "X32PE08DeBravoR.so");    // build 181112: the oldest one kept
    folder.CopyFake("fake_frames_t21_old", "X32PE08DeOldR.so"); // build 181111
    folder.CopyFake("fake_frames_t99", "X32PE08DeNinetyNineR.so");
    folder.CopyFake("fake_frames_t7", "X32PE08DeSecondBravoR.so");
    ClearEvents();
    CoreObject core(folder.BasePath());
    ASSERT_EQ(core.created, 1);
    // Copied before DescribeAll so that the indexes and the size used below cover construction
    // only.
    const std::vector<Event> events = Events();
    const int build = GetDLLVer(core.object, 0);

    const Described d = DescribeAll(core.object);
    EXPECT_EQ(d.lines,
              (std::vector<std::string>{HeadLine(build), kAlphaLine, kBravoLine, BuiltInLine(build)}));
    EXPECT_EQ(d.results, DescriptionResults(3, false, false));

    ExpectRefused(events, "X32PE08DeOldR.so", events.size());
    ExpectRefused(events, "X32PE08DeNinetyNineR.so", events.size());
    // Of the two type-7 files, the one found first stays; the other is refused.
    const bool firstFreed = FindEvent(events, "X32PE08DeBravoR.so", "FreeFun") >= 0;
    const bool secondFreed = FindEvent(events, "X32PE08DeSecondBravoR.so", "FreeFun") >= 0;
    EXPECT_NE(firstFreed, secondFreed) << "exactly one type-7 plug-in must be refused";
    ExpectRefused(events, secondFreed ? "X32PE08DeSecondBravoR.so" : "X32PE08DeBravoR.so", events.size());
    for (const char* kept :
         {"X32PE08DeAlphaR.so", secondFreed ? "X32PE08DeBravoR.so" : "X32PE08DeSecondBravoR.so"}) {
        EXPECT_EQ(FindEvent(events, kept, "FreeFun"), -1) << kept;
        EXPECT_EQ(FindEvent(events, kept, "Unload"), -1) << kept;
    }
}

// The bad entries sort before the good plug-in, so a loader that gives up at the first one shows.
TEST(FrameDecoderDiscovery, SkipsWhatIsNotAPluginAndIgnoresOtherNames)
{
    TempFolder folder;
    folder.Write("X32PE08AeTextR.so", "not a library\n");
    folder.CopyFake("fake_no_entry", "X32PE08BeNoEntryR.so");
    ASSERT_EQ(mkdir((folder / "X32PE08CeFolderR.so").c_str(), 0755), 0);
    // Each name differs in one place from the names the loader takes. Each is a working type-40
    // library, so loading any of them would leave events.
    const std::vector<std::string> otherNames = {
        "X32PE08DeAlphaR.so.bak", "X32PE08DeAlpha.so", "Y32PE08DeAlphaR.so", "X32PE08DxAlphaR.so",
        "X32PE08DeAlphaR.dll",    "X32PE8DeAlphaR.so", "X32PF08DeAlphaR.so",
    };
    for (const std::string& name : otherNames)
        folder.CopyFake("fake_frames_t40", name);
    // The 'Z' sorts this, the only valid plug-in, after every bad entry.
    folder.CopyFake("fake_frames_t3", "X32PE08ZeAlphaR.so");
    ClearEvents();
    CoreObject core(folder.BasePath());
    ASSERT_EQ(core.created, 1);
    const std::vector<Event> events = Events();
    const int build = GetDLLVer(core.object, 0);

    const Described d = DescribeAll(core.object);
    EXPECT_EQ(d.lines, (std::vector<std::string>{HeadLine(build), kAlphaLine, BuiltInLine(build)}));
    EXPECT_EQ(d.results, DescriptionResults(2, false, false));

    for (const std::string& name : otherNames) {
        EXPECT_TRUE(EventsOf(events, name).empty()) << name << " must not be loaded";
    }
    // The library without JudgementType is let go again.
    EXPECT_GE(FindEvent(events, "X32PE08BeNoEntryR.so", "Unload"), 0);
    // A file that cannot be loaded is skipped but not deleted.
    EXPECT_TRUE(Exists(folder / "X32PE08AeTextR.so"));
}

// ---------------------------------------------------------------------------------------------------
// Old plug-in files

TEST(OldPluginFiles, RegularFilesAreDeletedNothingElse)
{
    TempFolder folder;
    TempFolder elsewhere;
    elsewhere.Write("target.so", "the target of a link\n");
    // Names in the old pattern, in either case, and with nothing between "DE" and "R", are all
    // expected to be deleted.
    folder.Write("X32PADEoldR.so", "old plug-in\n");
    folder.Write("x12pqdeanotherr.SO", "old plug-in\n");
    folder.Write("X32PBDER.so", "old plug-in\n");
    // A link named like an old plug-in. Only the contents of its target are checked.
    ASSERT_EQ(symlink((elsewhere / "target.so").c_str(), (folder / "X32PCDElinkR.so").c_str()), 0);
    ASSERT_EQ(mkdir((folder / "X32PDDEfolderR.so").c_str(), 0755), 0);
    // Current names have a digit where the old pattern wants 'D'.
    folder.Write("X32PF08DeHub30R.so", "current name\n");
    folder.Write("X32PE08DeKeepR.txt", "other name\n");

    CoreObject core(folder.BasePath());
    ASSERT_EQ(core.created, 1);
    EXPECT_FALSE(Exists(folder / "X32PADEoldR.so"));
    EXPECT_FALSE(Exists(folder / "x12pqdeanotherr.SO"));
    EXPECT_FALSE(Exists(folder / "X32PBDER.so"));
    EXPECT_EQ(ReadFile(elsewhere / "target.so"), "the target of a link\n");
    struct stat st {};
    // The folder with an old plug-in's name must still exist.
    EXPECT_EQ(stat((folder / "X32PDDEfolderR.so").c_str(), &st), 0);
    EXPECT_TRUE(Exists(folder / "X32PF08DeHub30R.so"));
    EXPECT_TRUE(Exists(folder / "X32PE08DeKeepR.txt"));
}

// ---------------------------------------------------------------------------------------------------
// Key hand-out and unloading, with three decoders registered

struct ThreeDecoders : ::testing::Test {
    void SetUp() override
    {
        // The names sort Charlie, Alpha, Bravo while the type ids run 40, 3, 7, so name order and
        // type-id order differ.
        folder.CopyFake("fake_frames_t40", "X32PE08AeCharlieR.so");
        folder.CopyFake("fake_frames_t3", "X32PE08BeAlphaR.so");
        folder.CopyFake("fake_frames_t7", "X32PE08CeBravoR.so");
        ClearEvents();
        core = std::make_unique<CoreObject>(folder.BasePath());
        ASSERT_EQ(core->created, 1);
        const std::vector<Event> events = Events();
        for (const char* file : files) {
            const int created = FindEvent(events, file, "Created");
            ASSERT_GE(created, 0) << file;
            // Maps each file name to the instance value its Created event reported, for the
            // freeing and key checks.
            instances[file] = events[created].value;
        }
    }

    TempFolder folder;
    std::unique_ptr<CoreObject> core;
    // Listed in type-id order (3, 7, 40), the order the tests expect the calls in.
    const std::vector<const char*> files = {"X32PE08BeAlphaR.so", "X32PE08CeBravoR.so",
                                            "X32PE08AeCharlieR.so"};
    std::map<std::string, long> instances;
};

TEST_F(ThreeDecoders, SetPasswordHandsTheKeyToEachDecoderInTypeIdOrder)
{
    // The last byte is above 127, so the expected hash only holds if the key is read as unsigned
    // bytes. 's','e','c','r',0x80 give 115, 3666, 113745, 3526209 and then 109312607.
    const uint8_t key[5] = {'s', 'e', 'c', 'r', 0x80};
    long hash = 0;
    for (uint8_t b : key)
        hash = hash * 31 + b;
    ClearEvents();
    SetPassword(core->object, key, 5);
    const std::vector<Event> events = Events();

    std::vector<std::string> order;
    for (const Event& e : events)
        if (e.what == "DecoderData")
            order.push_back(FileName(e.who));
    // The DecoderData calls must come in type-id order, not in file-name order.
    EXPECT_EQ(order, (std::vector<std::string>(files.begin(), files.end())));

    // The fakes report pointers as numbers, so addresses are compared as integers.
    const long status = reinterpret_cast<intptr_t>(core->status);
    const long options = reinterpret_cast<intptr_t>(core->options);
    // Expected to be the address just past the DecodeOptions the core hands out.
    const long leap = options + static_cast<long>(sizeof(DecodeOptions));
    for (const char* file : files) {
        SCOPED_TRACE(file);
        // Only the last value of each event name is kept, and each is expected once per file.
        std::map<std::string, long> seen;
        for (const Event& e : EventsOf(events, file))
            seen[e.what] = e.value;
        EXPECT_EQ(seen["DecoderData"], -1);
        // Matches the key length of 5 passed to SetPassword.
        EXPECT_EQ(seen["DecoderData.pattern"], 5);
        EXPECT_EQ(seen["DecoderData.key"], hash);
        EXPECT_EQ(seen["DecoderData.instance"], instances[file]);
        EXPECT_EQ(seen["DecoderData.status"], status);
        EXPECT_EQ(seen["DecoderData.options"], options);
        EXPECT_EQ(seen["DecoderData.leap"], leap);
    }
}

TEST_F(ThreeDecoders, FreeDataPointerFreesEachInstanceThenUnloadsInTypeIdOrder)
{
    ClearEvents();
    core->Free();
    std::vector<std::string> steps;
    for (const Event& e : Events())
        if (e.what == "FreeFun" || e.what == "Unload")
            steps.push_back(FileName(e.who) + " " + e.what);
    // Each file must be freed and then unloaded before the next file's turn.
    std::vector<std::string> expected;
    for (const char* file : files) {
        expected.push_back(std::string(file) + " FreeFun");
        expected.push_back(std::string(file) + " Unload");
    }
    EXPECT_EQ(steps, expected);
    for (const char* file : files) {
        // The value of each FreeFun event must be the instance that file created.
        EXPECT_GE(FindEvent(Events(), file, "FreeFun", instances[file]), 0) << file;
    }
}

// ---------------------------------------------------------------------------------------------------
// Stream decoders, loaded from the host program's folder: run through a copy of the probe host.

struct ProbeRun {
    // Until FREEING, every EVENT line lands here, including those written while descriptions are
    // read.
    std::vector<Event> construction; // events before the factory returned
    std::vector<Event> destruction;  // events after FREEING
    std::vector<std::string> lines;  // description texts, up to the first -1
    std::vector<int> results;
    // The address of the core's status, as the probe host prints it.
    long status = 0;
    int nmeaRecord = -1; // GetNmeaResultSize
    bool finished = false;
};

ProbeRun RunProbe(const TempFolder& programFolder, const std::string& basePath)
{
    // Stream decoders are looked for next to the running program, so the probe host runs from a
    // copy placed in the program folder.
    const std::string program = programFolder / "probe_host";
    std::filesystem::copy_file(KVL_PROBE_HOST, program);
    ProbeRun run;
    // The run is killed after 60 seconds, and error output is merged in so that a failure report
    // shows it.
    const std::string command = "timeout 60 '" + program + "' '" + basePath + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // When the pipe cannot be opened, the run comes back with finished still false.
    if (pipe == nullptr)
        return run;
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    // 0 only when the host exited with status 0. A run stopped by timeout ends with another
    // status.
    const int status = pclose(pipe);

    std::istringstream in(output);
    std::string line;
    // CREATED moves to phase 1, but events still go into construction. Only FREEING switches them
    // to destruction.
    int phase = 0; // 0 construction, 1 descriptions, 2 destruction
    bool describing = true;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "EVENT") {
            Event e;
            words >> e.who >> e.what >> e.value;
            (phase == 2 ? run.destruction : run.construction).push_back(e);
        } else if (tag == "CREATED") {
            int created = 0;
            words >> created >> run.status;
            phase = 1;
        } else if (tag == "DESC") {
            int index = 0, result = 0;
            words >> index >> result;
            // From the first -1 on, that line and every later DESC line are skipped.
            if (result == -1)
                describing = false;
            if (!describing)
                continue;
            // The text runs from the first '[' to the last ']', so brackets inside the text are
            // kept.
            const size_t open = line.find('['), close = line.rfind(']');
            run.results.push_back(result);
            run.lines.push_back(line.substr(open + 1, close - open - 1));
        } else if (tag == "NMEARECORD") {
            words >> run.nmeaRecord;
        } else if (tag == "FREEING") {
            phase = 2;
        } else if (tag == "FREED") {
            // A run counts as finished only when FREED was printed and the host exited with status
            // 0.
            run.finished = status == 0;
        }
    }
    if (!run.finished)
        ADD_FAILURE() << "probe host failed:\n" << output;
    return run;
}

const std::string kNmeaName = "X32PF08DeNmeaLinesR.so";
const std::string kRtcm2Name = "X32PF08DeRtcmTwoR.so";
// An NMEA decoder with an empty message list, so its line ends in the space after the version.
const std::string kNmeaLine = "FakeNmea      03.03.181113.190101 ";
const std::string kRtcm2Line = "FakeRtcm2     03.03.181113.190102 1 3 9 18 19 31 59";

// Asked with its handshake number, kept (freed at destruction) or dropped (freed and unloaded at once).
void ExpectStreamDecoder(const ProbeRun& run, const std::string& file, long handshake, bool kept)
{
    SCOPED_TRACE(file);
    // The value of the GetFunPointer event is the instance the plug-in handed out.
    const int created = FindEvent(run.construction, file, "GetFunPointer");
    ASSERT_GE(created, 0) << "not loaded";
    const long instance = run.construction[created].value;
    // The GetDLLVer event must carry the handshake number given for that stream decoder.
    EXPECT_GE(FindEvent(run.construction, file, "GetDLLVer", handshake), 0);
    // A kept plug-in is freed when the core is destroyed, a dropped one already during
    // construction.
    const std::vector<Event>& freedIn = kept ? run.destruction : run.construction;
    const int freed = FindEvent(freedIn, file, "FreeFunPointer", instance);
    const int unloaded = FindEvent(freedIn, file, "Unload");
    EXPECT_GE(freed, 0);
    // Also fails when no Unload follows, since -1 is not greater than a found index.
    EXPECT_GT(unloaded, freed);
    if (kept) {
        EXPECT_EQ(FindEvent(run.construction, file, "Unload"), -1);
    }
}

TEST(StreamDecoders, KeptOrDroppedByTheirInterfaceNumberAndListedAfterTheFrameDecoders)
{
    struct Case {
        const char* label;
        const char* nmea;  // fake placed as the NMEA plug-in, or null
        const char* rtcm2; // fake placed as the RTCM 2 plug-in, or null
        bool nmeaKept;
        bool rtcm2Kept;
    };
    const Case cases[] = {
        {"both kept", "fake_nmea", "fake_rtcm2", true, true},
        {"NMEA only", "fake_nmea", nullptr, true, false},
        {"RTCM 2 only", nullptr, "fake_rtcm2", false, true},
        {"NMEA dropped", "fake_nmea_other", "fake_rtcm2", false, true},
        {"RTCM 2 dropped", "fake_nmea", "fake_rtcm2_other", true, false},
        {"both dropped", "fake_nmea_other", "fake_rtcm2_other", false, false},
        {"none", nullptr, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder programFolder;
        TempFolder baseFolder;
        // One frame decoder in the base folder. With the head line and the built-in line, three
        // lines come before the stream decoders.
        baseFolder.CopyFake("fake_frames_t3", "X32PE08DeAlphaR.so");
        if (c.nmea != nullptr)
            programFolder.CopyFake(c.nmea, kNmeaName);
        if (c.rtcm2 != nullptr)
            programFolder.CopyFake(c.rtcm2, kRtcm2Name);
        const ProbeRun run = RunProbe(programFolder, baseFolder.BasePath());
        // A failed probe has already added a failure, so only the rest of this case is skipped.
        if (!run.finished)
            continue;

        ASSERT_EQ(run.lines.size(), run.results.size());
        ASSERT_GE(run.lines.size(), 3u);
        // Lines from index 3 on belong to the stream decoders, RTCM 2 first.
        std::vector<std::string> streams(run.lines.begin() + 3, run.lines.end());
        std::vector<std::string> expected;
        if (c.rtcm2Kept)
            expected.push_back(kRtcm2Line);
        if (c.nmeaKept)
            expected.push_back(kNmeaLine);
        EXPECT_EQ(streams, expected);
        EXPECT_EQ(run.lines[1], kAlphaLine);
        EXPECT_EQ(run.results, DescriptionResults(2, c.rtcm2Kept, c.nmeaKept));

        if (c.nmea != nullptr)
            ExpectStreamDecoder(run, kNmeaName, 150108, c.nmeaKept);
        if (c.rtcm2 != nullptr) {
            ExpectStreamDecoder(run, kRtcm2Name, 161103, c.rtcm2Kept);
            // The RTCM 2 fake reports the status pointer it was given, which must equal the status
            // address printed by the host.
            const int status = FindEvent(run.construction, kRtcm2Name, "GetFunPointer.status");
            ASSERT_GE(status, 0);
            EXPECT_EQ(run.construction[status].value, run.status)
                << "the plug-in reports into the core's status";
        }
        // Every file loaded, apart from the one frame decoder of the base folder, must come from
        // the program folder.
        for (const Event& e : run.construction) {
            if (e.what == "Load" && FileName(e.who) != "X32PE08DeAlphaR.so") {
                EXPECT_EQ(FolderOf(e.who), programFolder.path()) << e.who;
            }
        }
        if (c.nmeaKept && c.rtcm2Kept) {
            EXPECT_LT(FindEvent(run.destruction, kRtcm2Name, "Unload"),
                      FindEvent(run.destruction, kNmeaName, "Unload"))
                << "the RTCM 2 plug-in goes first";
        }
    }
}

TEST(StreamDecoders, TheNmeaRecordIsReadPastItsFlagsWordOnlyWhenThePluginDeclaresItWhole)
{
    // The number of bytes of the record that is readable when the plug-in does not declare the
    // whole record.
    const int flagsWord = sizeof(NmeaResult);
    struct Case {
        const char* fake; // placed as the NMEA plug-in, "" for ours, or null for none
        int readable;
    } cases[] = {
        {nullptr, 0},
        {"fake_nmea", flagsWord},              // no declaration
        {"fake_nmea_short_size", flagsWord},   // the whole record's number at a smaller size
        {"fake_nmea_other_layout", flagsWord}, // the whole record's size under another number
        {"", static_cast<int>(sizeof(NmeaResultFull))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fake ? c.fake : "none");
        TempFolder programFolder;
        TempFolder baseFolder;
        // "" stands for the project's own NMEA plug-in, copied from its build, which declares the
        // whole record.
        if (c.fake && *c.fake)
            programFolder.CopyFake(c.fake, kNmeaName);
        else if (c.fake)
            std::filesystem::copy_file(KVL_NMEA_PLUGIN, programFolder / kNmeaName);
        const ProbeRun run = RunProbe(programFolder, baseFolder.BasePath());
        // Unlike the loop above, a failed run ends the test at once.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.nmeaRecord, c.readable);
    }
}

TEST(StreamDecoders, NotLoadedFromTheBaseFolder)
{
    TempFolder programFolder;
    TempFolder baseFolder;
    programFolder.CopyFake("fake_nmea", kNmeaName);
    baseFolder.CopyFake("fake_rtcm2", kRtcm2Name);
    // Stream decoder files in the base folder would show up as events from that folder if they
    // were loaded.
    baseFolder.CopyFake("fake_nmea_other", kNmeaName);
    const ProbeRun run = RunProbe(programFolder, baseFolder.BasePath());
    ASSERT_TRUE(run.finished);
    for (const Event& e : run.construction) {
        EXPECT_EQ(FolderOf(e.who), programFolder.path()) << e.who << " " << e.what;
    }
    // Only the built-in frame decoder and the NMEA decoder of the program folder: lines for the
    // head, the built-in decoder and NMEA.
    EXPECT_EQ(run.results, DescriptionResults(1, false, true));
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[2], kNmeaLine);
}

} // namespace
