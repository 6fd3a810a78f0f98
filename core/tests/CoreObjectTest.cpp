// The core object through its exports: factories, versions, input switches, error capture, leap seconds,
// time and satellite conversions, the data files read at construction, and the object's lock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"

namespace {

using namespace coretest;
using namespace std::chrono_literals;

constexpr int kInterface = 181112;
const int8_t kDefaultGloFreqNo[24] = {1,  -4, 5, 6,  1, -4, 5, 6, -2, -7, 0, -1,
                                      -2, -7, 0, -1, 4, -3, 3, 2, 4,  -3, 3, 2};
constexpr double kDefaultLeapDates[17] = {2445151, 2445516, 2446247, 2447161, 2447892, 2448257,
                                          2448804, 2449169, 2449534, 2450083, 2450630, 2451179,
                                          2453736, 2454832, 2456109, 2457204, 2457754};

const double* LeapTableOf(const DecodeOptions* options)
{
    return reinterpret_cast<const OptionsWithLeapTable*>(options)->leap.dates;
}

std::vector<int8_t> GloFreqOf(const DecodeOptions* options)
{
    return std::vector<int8_t>(options->gloFreqNo, options->gloFreqNo + 24);
}

void ExpectFreshRecords(const DecodeStatus* status, const DecodeOptions* options)
{
    EXPECT_EQ(status->typeId, 0);
    EXPECT_EQ(status->errorKind, 0);
    EXPECT_EQ(status->errorByteCount, 0);
    EXPECT_EQ(status->unmatchedBytes, 0);
    EXPECT_EQ(options->optionBits, 0u);
    EXPECT_EQ(GloFreqOf(options), std::vector<int8_t>(kDefaultGloFreqNo, kDefaultGloFreqNo + 24));
    const double* leap = LeapTableOf(options);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(leap[i], kDefaultLeapDates[i]) << "entry " << i;
    }
    EXPECT_EQ(leap[17], 9999999.0);
    EXPECT_EQ(leap[18], 0.0);
}

// The build date yymmdd the core may carry: that of this test's compilation, or of the core file's day
// when the two were built on different days.
std::vector<int> PlausibleBuildDates()
{
    std::vector<int> dates{DateNumber(__DATE__)};
    struct stat st {};
    if (stat(KVL_CORE_LIBRARY, &st) == 0) {
        std::tm local{};
        localtime_r(&st.st_mtime, &local);
        dates.push_back((local.tm_year % 100) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
    }
    return dates;
}

// ---------------------------------------------------------------------------------------------------
// Factories and versions

TEST(CoreFactory, GetGpsDataPointerHandsOutFreshRecords)
{
    TempFolder folder;
    CoreObject core(folder.BasePath());
    ASSERT_EQ(core.created, 1);
    ASSERT_NE(core.object, nullptr);
    ASSERT_NE(core.status, nullptr);
    ASSERT_NE(core.options, nullptr);
    ASSERT_NE(core.output, nullptr);
    ASSERT_NE(core.outputCount, nullptr);
    ExpectFreshRecords(core.status, core.options);

    // Every out-argument may be left out.
    void* bare = nullptr;
    ASSERT_EQ(GetGpsDataPointer(&bare, folder.BasePath().c_str(), nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_NE(bare, nullptr);
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(AppendData(bare, bytes, 3), 3);
    EXPECT_EQ(FreeDataPointer(bare), 1);
    EXPECT_EQ(FreeDataPointer(nullptr), 1);
}

TEST(CoreFactory, GetZarovadARODPointerAnswersOtherInterfacesButStillWorks)
{
    struct Case {
        int32_t interfaceVersion;
        int expected;
    };
    for (const Case& c : {Case{kInterface, 0}, Case{181111, kInterface}, Case{0, kInterface}}) {
        SCOPED_TRACE(c.interfaceVersion);
        TempFolder folder;
        const std::string base = folder.BasePath();
        DecoderOpenRequest request{c.interfaceVersion, base.c_str()};
        GnssPointerBlock block;
        std::memset(&block, 0xAB, sizeof block);
        ASSERT_EQ(GetZarovadARODPointer(&request, &block), c.expected);
        ASSERT_NE(block.object, nullptr);
        ASSERT_NE(block.status, nullptr);
        ASSERT_NE(block.options, nullptr);
        EXPECT_NE(block.outputBuffer, nullptr);
        EXPECT_NE(block.outputCount, nullptr);
        for (void* word : block.unused) {
            EXPECT_EQ(word, nullptr);
        }
        ExpectFreshRecords(static_cast<DecodeStatus*>(block.status),
                           static_cast<DecodeOptions*>(block.options));

        const uint8_t bytes[4] = {9, 8, 7, 6};
        EXPECT_EQ(AppendData(block.object, bytes, 4), 4);
        EXPECT_EQ(GetDLLVer(block.object, 1), kInterface);
        EXPECT_EQ(FreeDataPointer(block.object), 1);
    }
}

TEST(CoreVersion, InterfaceNumberBuildDateAndVersionText)
{
    for (int flag : {1, 2, -1, kInterface}) {
        EXPECT_EQ(GetDLLVer(nullptr, flag), kInterface) << "flag " << flag;
    }

    TempFolder folder;
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);
    const int build = GetDLLVer(core.object, 0);
    const std::vector<int> plausible = PlausibleBuildDates();
    EXPECT_NE(std::find(plausible.begin(), plausible.end(), build), plausible.end()) << build;

    char text[64];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(GetDLLVerS(core.object, text), 0);
    EXPECT_STREQ(text, ("03.03.181119." + std::to_string(build)).c_str());
}

// ---------------------------------------------------------------------------------------------------
// Input and switches

TEST(CoreInput, AppendDataLengthsAndDetectionRestart)
{
    TempFolder folder;
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);
    const std::vector<uint8_t> bytes(10, 0x55);

    EXPECT_EQ(AppendData(core.object, bytes.data(), 0), 0);
    EXPECT_EQ(AppendData(core.object, bytes.data(), 10), 10);
    EXPECT_EQ(AppendData(core.object, bytes.data(), 5), 15);
    EXPECT_EQ(AppendData(core.object, nullptr, 0), 15);

    core.status->typeId = 7; // a host may set the format itself
    EXPECT_EQ(AppendData(core.object, bytes.data(), -2), 0);
    EXPECT_EQ(AppendData(core.object, bytes.data(), -100), 0);
    EXPECT_EQ(core.status->typeId, 7);
    EXPECT_EQ(AppendData(core.object, nullptr, 0), 15);

    EXPECT_EQ(AppendData(core.object, bytes.data(), -1), 0);
    EXPECT_EQ(core.status->typeId, 0);
    EXPECT_EQ(AppendData(core.object, nullptr, 0), 0);

    // With the binary channel off nothing reaches the binary buffer.
    EXPECT_EQ(SetDecoderBin(core.object, 0), 1);
    EXPECT_EQ(AppendData(core.object, bytes.data(), 10), 0);
    EXPECT_EQ(SetDecoderBin(core.object, 1), 1);
    EXPECT_EQ(AppendData(core.object, bytes.data(), 10), 10);
}

TEST(CoreInput, SetRinexSetStoresAndRemovesKeys)
{
    // What the settings change shows only in the observation header; here they must be taken safely.
    TempFolder folder;
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);
    SetRinexSet(core.object, 20003, 1.5, 0);
    SetRinexSet(core.object, 20003, 2.5, 0);
    SetRinexSet(core.object, 20003, 0.0, 1);
    SetRinexSet(core.object, 20003, 0.0, 1);
    SetRinexSet(core.object, 20001, -0.25, 2);
}

// Error capture is switched by option bit 0x8 as each DeGnssData call finds it.
TEST(CoreInput, ReadErrorBufFollowsTheCaptureBitOfTheLastDecodingCall)
{
    TempFolder folder;
    folder.CopyFake("fake_frames_t3", "X32PE08DeAlphaR.so");
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);
    DecodeResultBlock block{};
    char text[256];
    int32_t length = 1000;

    core.options->optionBits = 0;
    DeGnssData(core.object, nullptr, nullptr, &block);
    EXPECT_EQ(ReadErrorBuf(core.object, text, &length, 0), 0);

    // Detect the format, decode the first frame, then three stray bytes in front of the next one.
    core.options->optionBits = OptErrorCapture;
    const std::vector<uint8_t> frame = FakeFrame("QA3", {1, 2, 3});
    ASSERT_EQ(AppendData(core.object, frame.data(), static_cast<int32_t>(frame.size())),
              static_cast<int32_t>(frame.size()));
    ASSERT_EQ(DeGnssData(core.object, nullptr, nullptr, &block), 1);
    ASSERT_EQ(core.status->typeId, 3);
    ASSERT_EQ(DeGnssData(core.object, nullptr, nullptr, &block), 1);
    std::vector<uint8_t> noisy = {'x', 'y', 'z'};
    noisy.insert(noisy.end(), frame.begin(), frame.end());
    AppendData(core.object, noisy.data(), static_cast<int32_t>(noisy.size()));
    ASSERT_EQ(DeGnssData(core.object, nullptr, nullptr, &block), 1);
    EXPECT_EQ(core.status->errorKind, ErrorInFront);
    EXPECT_EQ(core.status->errorByteCount, 3);

    length = 2; // cut to what the caller has room for
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(ReadErrorBuf(core.object, text, &length, 1), 1);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::string(text, 2), "xy");

    length = 1000;
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(ReadErrorBuf(core.object, text, &length, 1), 1); // kept: the same bytes again
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(text, 3), "xyz");
    EXPECT_EQ(core.status->errorBufferSize, 3);

    length = 1000;
    EXPECT_EQ(ReadErrorBuf(core.object, text, &length, 0), 1); // read and cleared
    EXPECT_EQ(length, 3);
    length = 1000;
    EXPECT_EQ(ReadErrorBuf(core.object, text, &length, 1), 1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(core.status->errorBufferSize, 0);

    // Capture switched off at the next call, although the bit was on when the bytes came.
    AppendData(core.object, noisy.data(), static_cast<int32_t>(noisy.size()));
    core.options->optionBits = OptErrorCapture;
    ASSERT_EQ(DeGnssData(core.object, nullptr, nullptr, &block), 1);
    core.options->optionBits = 0;
    DeGnssData(core.object, nullptr, nullptr, &block);
    length = 1000;
    EXPECT_EQ(ReadErrorBuf(core.object, text, &length, 1), 0);
}

// ---------------------------------------------------------------------------------------------------
// Leap seconds, time and satellite numbers

TEST(CoreConversions, GetLeapSecByKind)
{
    struct Case {
        int kind;
        int32_t week;
        double seconds;
        int32_t expected;
    };
    const Case cases[] = {
        {1, 2100, 0.0, 18}, // 2020, after the last default date
        {1, 1356, 0.0, 14}, // 2006-01-01, the leap second of that day counted
        {1, 1356 - 1, 0.0, 13},
        {4, 0, 0.0, 0}, // BDS week 0: GPS week 1356, minus the 14 s between the
                        // scales
        {4, 800, 3600.0, 4},
        {2, 2100, 0.0, 0},
        {0, 2100, 0.0, 0},
    };
    TempFolder folder;
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);
    for (const Case& c : cases) {
        int32_t result = 77;
        const int returned = GetLeapSec(core.object, &c.week, &c.seconds, c.kind, &result);
        EXPECT_EQ(result, c.expected) << "kind " << c.kind << " week " << c.week;
        if (c.kind == 1 || c.kind == 4) {
            EXPECT_EQ(returned, 1);
        }
    }
}

TEST(CoreConversions, TimeExportsConvertTheCallersRecord)
{
    TempFolder folder;
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);

    GnssTime t{};
    t.week = 0;
    t.secondsOfWeek = 0.0;
    EXPECT_EQ(WSymds(core.object, &t), 1);
    EXPECT_EQ(t.year, 1980);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 6);
    EXPECT_EQ(t.dayOfYear, 6);

    GnssTime c{};
    c.year = 2020;
    c.month = 9;
    c.day = 28;
    c.hour = 12;
    EXPECT_EQ(ymdsWS(core.object, &c), 1);
    EXPECT_EQ(c.week, 2125);
    EXPECT_DOUBLE_EQ(c.secondsOfWeek, 86400.0 + 12 * 3600.0);

    c.month = 13;
    EXPECT_EQ(ymdsWS(core.object, &c), 0);
}

// The core works in the first-generation satellite ranges.
TEST(CoreConversions, SatelliteNumbersInFirstGenerationRanges)
{
    struct Case {
        int32_t number;
        int16_t system;
        int16_t prn;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, 1, "G01"},     {37, 2, 0, "R00"},      {61, 2, 24, "R24"},
        {62, 0, 62, "XXX"},   {1060, 3, 36, "E36"},   {1061, 0, 1061, "XXX"},
        {2055, 12, 7, "I07"}, {2056, 0, 2056, "XXX"}, {1793, 13, 1, "S20"},
    };
    TempFolder folder;
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        m_SV sv{};
        std::memset(sv.text, '#', sizeof sv.text);
        EXPECT_EQ(SVConvertTOm_SV(core.object, c.number, &sv), 0);
        EXPECT_EQ(sv.system, c.system);
        EXPECT_EQ(sv.PRN, c.prn);
        EXPECT_STREQ(sv.text, c.text);
        if (c.system != 0) {
            int32_t back = -5;
            EXPECT_EQ(m_SVConvertTOSV(core.object, &sv, &back), 0);
            EXPECT_EQ(back, c.number);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Data files of the base folder

struct LeapQuery {
    int32_t week;
    int32_t withFile;  // leap seconds with the file's five dates in entries 0 to 4
    int32_t withoutIt; // with the default table
};
// Five dates 2444300 ... 2444700 (1980 to 1981) in place of the first five defaults.
const LeapQuery kLeapQueries[] = {
    {8, 2, 18},     // Julian date 2444300.5: after the file's first date, before every default
    {100, 6, 18},   // after the file's fifth date, before the sixth default (entry 5 kept)
    {580, 7, 7},    // between the defaults in entries 5 and 6
    {2100, 18, 18}, // after entry 16, before the closing 9999999 in entry 17
};

TEST(CoreDataFiles, LeapSecFileReplacesOnlyTheEntriesItHolds)
{
    struct Case {
        const char* label;
        std::string text; // empty: no file
        bool applies;
    };
    const Case cases[] = {
        {"five dates", "leap seconds\n--\n2444300\n2444400\n2444500\n2444600\n2444700\n", true},
        {"malformed line skipped", "leap seconds\n--\n2444300\nno date\n2444400\n2444500\n2444600\n2444700\n",
         true},
        {"headers only", "leap seconds\n--\n", false},
        {"no file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        if (!c.text.empty()) {
            folder.Write("leap.sec", c.text);
            chmod((folder / "leap.sec").c_str(), 0444); // the core only reads it
        }
        CoreObject core(folder.BasePath());
        ASSERT_NE(core.object, nullptr);
        for (const LeapQuery& q : kLeapQueries) {
            const double seconds = 0.0;
            int32_t result = -1;
            GetLeapSec(core.object, &q.week, &seconds, 1, &result);
            EXPECT_EQ(result, c.applies ? q.withFile : q.withoutIt) << "week " << q.week;
        }
        EXPECT_EQ(LeapTableOf(core.options)[17], 9999999.0);
        if (!c.text.empty()) {
            EXPECT_EQ(ReadFile(folder / "leap.sec"), c.text);
        }
    }
}

TEST(CoreDataFiles, GloFreFirstLineReplacesFrequencyNumbersWhenLongerThan48)
{
    const std::vector<int8_t> defaults(kDefaultGloFreqNo, kDefaultGloFreqNo + 24);
    std::vector<int8_t> twenty(24, -3);
    std::fill(twenty.begin() + 20, twenty.end(), 0);
    struct Case {
        const char* label;
        std::string text;
        std::vector<int8_t> expected;
    };
    const Case cases[] = {
        {"24 numbers",
         "-7 -6 -5 -4 -3 -2 -1 0 1 2 3 4 5 6 -7 -6 -5 -4 -3 -2 -1 0 1 2\nsecond line\n",
         {-7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2}},
        // 47 characters and the line end: 48, too short.
        {"48 characters", "1 2 3 4 5 6 0 1 2 3 4 5 6 0 1 2 3 4 5 6 0 1 2 3\n", defaults},
        {"49 characters",
         "-1 2 3 4 5 6 0 1 2 3 4 5 6 0 1 2 3 4 5 6 0 1 2 3\n",
         {-1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3}},
        {"missing fields give 0", "-3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3 -3\n", twenty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        folder.Write("GLO.FRE", c.text);
        chmod((folder / "GLO.FRE").c_str(), 0444);
        CoreObject core(folder.BasePath());
        ASSERT_NE(core.object, nullptr);
        EXPECT_EQ(GloFreqOf(core.options), c.expected);
        EXPECT_EQ(ReadFile(folder / "GLO.FRE"), c.text);
    }
}

// ---------------------------------------------------------------------------------------------------
// The object's lock. A fake's Check blocks in the gate during detection, inside DeGnssData, which then
// holds the lock.

struct HeldDecodingCall {
    explicit HeldDecodingCall(void* object) : object(object)
    {
        const std::vector<uint8_t> frame = FakeFrame("QA3", {4, 5, 6, 7});
        AppendData(object, frame.data(), static_cast<int32_t>(frame.size()));
        gate::Arm();
        thread = std::thread([this] {
            result = DeGnssData(this->object, nullptr, nullptr, &block);
            RecordEvent("host", "DeGnssData returned", result);
        });
        entered = gate::WaitEntered(5s);
    }
    ~HeldDecodingCall() { Finish(); }
    void Finish()
    {
        gate::Release();
        if (thread.joinable())
            thread.join();
    }

    void* object;
    DecodeResultBlock block{};
    std::thread thread;
    std::atomic<int> result{-1};
    bool entered = false;
};

TEST(CoreLock, DeGnssDataGivesUpWithin10msWhileTheObjectIsBusy)
{
    TempFolder folder;
    folder.CopyFake("fake_frames_t3", "X32PE08DeAlphaR.so");
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);
    HeldDecodingCall held(core.object);
    ASSERT_TRUE(held.entered) << "detection never reached the fake's Check";

    DecodeResultBlock block;
    for (int i = 0; i < DecodeResultBlock::SlotCount; ++i)
        block.slot[i] = reinterpret_cast<void*>(static_cast<intptr_t>(0x1000 + i));
    const DecodeResultBlock before = block;
    const int result = DeGnssData(core.object, nullptr, nullptr, &block);
    // It gave up while the held call was still running, not once that call ended (the gate holds it until
    // Finish): what the wait of about 10 ms is for, told without a clock.
    const int heldWhenItReturned = held.result;
    held.Finish();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(heldWhenItReturned, -1) << "the busy call waited for the held one";
    EXPECT_EQ(std::memcmp(&block, &before, sizeof block), 0) << "a busy call must leave the block alone";
    EXPECT_EQ(held.result, 1) << "the held call detects the format";
    EXPECT_EQ(core.status->typeId, 3);
}

// Host contract: no call may start on an object once FreeDataPointer has been called on it; a call that is
// already running when FreeDataPointer is called finishes before anything is freed.
TEST(CoreLock, FreeDataPointerWaitsForTheRunningDecodingCall)
{
    TempFolder folder;
    folder.CopyFake("fake_frames_t3", "X32PE08DeAlphaR.so");
    CoreObject core(folder.BasePath());
    ASSERT_NE(core.object, nullptr);
    ClearEvents();
    HeldDecodingCall held(core.object);
    ASSERT_TRUE(held.entered) << "detection never reached the fake's Check";

    void* object = core.object;
    core.object = nullptr; // freed below
    std::promise<int> freed;
    std::future<int> freedResult = freed.get_future();
    std::thread freer([object, &freed] { freed.set_value(FreeDataPointer(object)); });
    // Time for a destructor that does not wait to overtake the held call.
    const bool freedEarly = freedResult.wait_for(200ms) == std::future_status::ready;
    RecordEvent("host", "released", 0);
    held.Finish();
    const bool freedAtAll = freedResult.wait_for(10s) == std::future_status::ready;
    if (freedAtAll)
        freer.join();
    else
        freer.detach(); // stuck in the core: report rather than hang
    ASSERT_TRUE(freedAtAll) << "FreeDataPointer never returned";
    EXPECT_FALSE(freedEarly);
    EXPECT_EQ(freedResult.get(), 1);
    EXPECT_EQ(held.result, 1);

    // The held call ends detection by resetting the decoder; only then may its instance go.
    const std::vector<Event> events = Events();
    const int released = FindEvent(events, "host", "released");
    const int reset = FindEvent(events, "X32PE08DeAlphaR.so", "DecoderData", 0);
    const int freeFun = FindEvent(events, "X32PE08DeAlphaR.so", "FreeFun");
    const int unload = FindEvent(events, "X32PE08DeAlphaR.so", "Unload");
    ASSERT_GE(reset, 0);
    ASSERT_GE(freeFun, 0);
    EXPECT_LT(released, reset);
    EXPECT_LT(reset, freeFun);
    EXPECT_LT(freeFun, unload);
}

} // namespace
