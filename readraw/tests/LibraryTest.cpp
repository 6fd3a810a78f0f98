// The reading library as the program meets it: loaded by path, bound by name, driven through its exports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "TestTools.h"
#include "TrimbleHarness.h"
#include "UbxSample.h"
#include "platform/DynamicLibrary.h"
#include "readraw/ReadRawRecords.h"
#include "testsupport/Rinex.h"

using namespace readraw;
using testtools::TempDir;

namespace {

struct Library {
    void* module = platform::LoadLibraryPath(READRAW_LIBRARY);
    template <typename Fn> Fn Get(const char* name) { return platform::BindSymbol<Fn>(module, name); }
    fn::NewFunPointer New = Get<fn::NewFunPointer>("NewFunPointer");
    fn::FreeFunPointer Free = Get<fn::FreeFunPointer>("FreeFunPointer");
    fn::GetDLLVer GetDLLVer = Get<fn::GetDLLVer>("GetDLLVer");
    fn::SetWorkInfo SetWorkInfo = Get<fn::SetWorkInfo>("SetWorkInfo");
    fn::SetCallBack SetCallBack = Get<fn::SetCallBack>("SetCallBack");
    fn::GetDataVer GetDataVer = Get<fn::GetDataVer>("GetDataVer");
    fn::ReadData ReadData = Get<fn::ReadData>("ReadData");
    fn::ClearData ClearData = Get<fn::ClearData>("ClearData");
    fn::SetPrintRinexMode SetPrintRinexMode = Get<fn::SetPrintRinexMode>("SetPrintRinexMode");
    fn::PrintRinex PrintRinex = Get<fn::PrintRinex>("PrintRinex");
    fn::GetLastMessage GetLastMessage = Get<fn::GetLastMessage>("GetLastMessage");
    fn::GetRinexPathName GetRinexPathName = Get<fn::GetRinexPathName>("GetRinexPathName");
    fn::GetAntHight GetAntHight = Get<fn::GetAntHight>("GetAntHight");
    fn::WriteHeadInfo WriteHeadInfo = Get<fn::WriteHeadInfo>("WriteHeadInfo");
    fn::WriteHeadInfoRTCM WriteHeadInfoRTCM = Get<fn::WriteHeadInfoRTCM>("WriteHeadInfoRTCM");
};

Library& Lib()
{
    static Library lib;
    return lib;
}

constexpr int32_t kAllSystems = 0xFFE;

std::vector<std::string> Matching(const TempDir& dir, const std::string& suffix)
{
    std::vector<std::string> out;
    for (const std::string& n : dir.Names())
        if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(n);
    return out;
}

std::set<std::string> Sats(const std::map<std::string, testsupport::RinexSatObs>& sats)
{
    std::set<std::string> out;
    for (const auto& [sat, obs] : sats)
        out.insert(sat);
    return out;
}

std::set<std::string> Sats(const testsupport::RinexObsEpoch& e)
{
    return Sats(e.sats);
}

struct Progress {
    std::vector<int32_t> values;
    void* handle = nullptr;
    bool wrong = false;
    static int32_t Callback(void* a, void* b, uint32_t code, int32_t value)
    {
        auto* self = static_cast<Progress*>(a);
        if (code != kProgressCode || b != self->handle)
            self->wrong = true;
        self->values.push_back(value);
        return 1;
    }
};
} // namespace

class ReadingLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Lib().module, nullptr) << READRAW_LIBRARY;
        ASSERT_EQ(Lib().New(&h, kCallerCode, "tests"), 1);
    }
    void TearDown() override { Lib().Free(h); }

    std::string Sample(const std::string& name, const samples::UbxSampleOptions& o = {})
    {
        const std::string path = dir / name;
        EXPECT_TRUE(testtools::WriteBytes(path, samples::MakeUbxSample(o)));
        return path;
    }
    int32_t Read(const std::string& path, int32_t mode = 0)
    {
        block = ReadResultBlock{};
        return Lib().ReadData(h, path.c_str(), mode, &block);
    }
    int32_t Print(int32_t systems = kAllSystems, int32_t version = 22, int32_t obs = 0, int32_t layout = 0,
                  const std::string& folder = "")
    {
        const std::string f = folder.empty() ? dir.path() + "/" : folder;
        Lib().SetPrintRinexMode(h, f.c_str(), systems, version, obs, layout);
        return Lib().PrintRinex(h, f.c_str(), 0, systems, version, obs, layout, "tests", "");
    }
    // The names GetRinexPathName gives, in sorted order.
    std::vector<std::string> WrittenNames()
    {
        char text[1024] = {};
        Lib().GetRinexPathName(h, text, sizeof text);
        std::vector<std::string> names;
        std::string list = text;
        for (size_t at; !list.empty(); list = at == std::string::npos ? "" : list.substr(at + 2)) {
            at = list.find(", ");
            names.push_back(list.substr(0, at));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    testsupport::RinexObsFile Obs()
    {
        const auto names = Matching(dir, "O.rnx");
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? testsupport::RinexObsFile{} : testsupport::ReadRinexObs(dir / names[0]);
    }
    // The observation epochs of the bytes converted as a file of that name, in a folder of their own.
    std::vector<testsupport::RinexObsEpoch> ConvertedEpochs(const std::vector<uint8_t>& bytes,
                                                            const std::string& name)
    {
        TempDir run;
        const std::string path = run / name;
        EXPECT_TRUE(testtools::WriteBytes(path, bytes));
        EXPECT_EQ(Read(path), kResultOk);
        EXPECT_GE(Print(kAllSystems, 22, 0, 0, run.path() + "/"), 1);
        const auto names = Matching(run, "O.rnx");
        EXPECT_EQ(names.size(), 1u);
        return names.size() == 1 ? testsupport::ReadRinexObs(run / names[0]).epochs
                                 : std::vector<testsupport::RinexObsEpoch>{};
    }
    RawFileHeaderRecord* Header() const { return static_cast<RawFileHeaderRecord*>(block.slot[0]); }

    TempDir dir;
    void* h = nullptr;
    ReadResultBlock block{};
};

TEST_F(ReadingLibrary, AnswersVersionsAndCreatesInstancesOnlyForItsProgram)
{
    const int32_t date = Lib().GetDLLVer(0);
    EXPECT_GE(date, 20160901);
    EXPECT_TRUE(date % 100 >= 1 && date % 100 <= 31 && date / 100 % 100 >= 1 && date / 100 % 100 <= 12)
        << date;
    EXPECT_EQ(Lib().GetDLLVer(kDataLayout), kDataLayout);
    EXPECT_EQ(Lib().GetDLLVer(20190101), kDataLayout); // another layout hears ours and notices

    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(Lib().New(&other, kCallerCode + 1, "intruder"), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(Lib().New(nullptr, kCallerCode, "x"), 0);
    ASSERT_EQ(Lib().New(&other, kCallerCode, nullptr), 1);
    EXPECT_EQ(Lib().Free(other), kResultOk);
    EXPECT_EQ(Lib().Free(other), kResultNoInstance);
    EXPECT_EQ(Lib().ClearData(other, 0), kResultNoInstance);
}

TEST_F(ReadingLibrary, AZeroOrForeignHandleIsAnsweredNotFollowed)
{
    const std::string path = Sample("s.ubx");
    void* bad[] = {nullptr, &block};
    for (void* x : bad) {
        EXPECT_EQ(Lib().SetWorkInfo(x, 1, 1, 0), kResultNoInstance);
        EXPECT_EQ(Lib().SetCallBack(x, nullptr, nullptr), kResultNoInstance);
        DataFormatInfo* f = nullptr;
        RtcmWeekInfo* w = nullptr;
        EXPECT_EQ(Lib().GetDataVer(x, path.c_str(), &f, &w, 1), kResultNoInstance);
        EXPECT_EQ(Lib().ReadData(x, path.c_str(), 0, &block), kResultNoInstance);
        EXPECT_EQ(Lib().ClearData(x, 0), kResultNoInstance);
        EXPECT_EQ(Lib().SetPrintRinexMode(x, "", 0, 22, 0, 0), kResultNoInstance);
        EXPECT_EQ(Lib().PrintRinex(x, "", 0, 0, 22, 0, 0, "", ""), kResultNoInstance);
        EXPECT_EQ(Lib().WriteHeadInfo(x, path.c_str(), nullptr), kResultNoInstance);
        EXPECT_EQ(Lib().WriteHeadInfoRTCM(x, path.c_str(), nullptr), kResultNoInstance);
    }
    // The antenna height needs no instance: the program also asks with a refused library's zero handle.
    AntennaRecord a{};
    a.method = 0;
    a.l1Up = 0.1;
    EXPECT_DOUBLE_EQ(Lib().GetAntHight(nullptr, 1.6, &a), 1.5);
    EXPECT_DOUBLE_EQ(Lib().GetAntHight(h, 1.6, nullptr), 1.6);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"s.ubx"});
}

TEST_F(ReadingLibrary, TheOperationsItDoesNotOfferSaySo)
{
    const char* names[] = {"GetDLLVerS",   "SetCallBackEpho",   "SetCallBackData",
                           "GetDataPtr",   "PrintKvl",          "SerializeSP3",
                           "SerializeCLK", "SerializeGnssData", "SerializeGnssFileData",
                           "AddGnssEph",   "GetDadAntMode"};
    for (const char* n : names) {
        // Each is called with its instance and null pointers, which it must not touch.
        auto f = Lib().Get<int32_t (*)(void*, void*, void*)>(n);
        ASSERT_NE(f, nullptr) << n;
        EXPECT_EQ(f(h, nullptr, nullptr), kResultNotSupported) << n;
    }
    // The password of scrambled files is taken (null clears it); a foreign handle is refused.
    auto setPassword = Lib().Get<int32_t (*)(void*, const char*)>("SetPassword");
    ASSERT_NE(setPassword, nullptr);
    EXPECT_EQ(setPassword(h, "key"), kResultOk);
    EXPECT_EQ(setPassword(h, nullptr), kResultOk);
    int foreign = 0;
    EXPECT_EQ(setPassword(&foreign, "key"), kResultNoInstance);
}

TEST_F(ReadingLibrary, RecognisesFilesForTheTwoLists)
{
    DataFormatInfo* format = nullptr;
    RtcmWeekInfo* week = nullptr;
    const std::string path = Sample("s.ubx");
    ASSERT_EQ(Lib().GetDataVer(h, path.c_str(), &format, &week, 0), 1);
    EXPECT_EQ(format->formatId, 4);
    EXPECT_EQ(format->fileSize, static_cast<int64_t>(testtools::ReadBytes(path).size()));
    EXPECT_EQ(week->source, -1); // no week given: from message 1013 or the ephemerides
    EXPECT_EQ(week->mode, 1);

    ASSERT_EQ(Read(path), 1);
    ASSERT_GE(Print(), 1);
    const std::string obs = dir / Matching(dir, "O.rnx").at(0);
    ASSERT_EQ(Lib().GetDataVer(h, obs.c_str(), &format, &week, 0), 1);
    EXPECT_EQ(format->formatId, kFormatRinexObs);
    const std::string nav = dir / Matching(dir, "N.rnx").at(0);
    EXPECT_EQ(Lib().GetDataVer(h, nav.c_str(), &format, &week, 1), kResultUnknownFormat);
    EXPECT_EQ(Lib().GetDataVer(h, (dir / "none").c_str(), &format, &week, 1), kResultUnreadable);
}

TEST_F(ReadingLibrary, BadInputGetsAClearResultAndLeavesNothingBehind)
{
    const auto sample = samples::MakeUbxSample({});
    ASSERT_TRUE(
        testtools::WriteBytes(dir / "cut.ubx", std::vector<uint8_t>(sample.begin(), sample.begin() + 60)));
    ASSERT_TRUE(testtools::WriteText(dir / "empty.ubx", ""));
    ASSERT_TRUE(testtools::WriteText(dir / "text.txt", std::string(50000, 'z')));
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    samples::UbxSampleOptions noObs;
    noObs.epochs = 0;
    Sample("header-only.ubx", noObs);
    const std::vector<std::string> before = dir.Names();
    struct Case {
        const char* name;
        int32_t expected;
    } cases[] = {{"missing.ubx", kResultUnreadable}, {"folder", kResultUnreadable},
                 {"empty.ubx", kResultEmptyFile},    {"text.txt", kResultUnknownFormat},
                 {"cut.ubx", kResultUnknownFormat},  {"header-only.ubx", kResultNoData}};
    for (const Case& c : cases) {
        EXPECT_EQ(Read(dir / c.name), c.expected) << c.name;
        EXPECT_EQ(Header(), nullptr) << c.name;
        EXPECT_EQ(Print(), kResultNothingRead) << c.name;
    }
    EXPECT_EQ(Lib().ReadData(h, nullptr, 0, &block), kResultBadArgument);
    EXPECT_EQ(dir.Names(), before);
}

TEST_F(ReadingLibrary, FindsAFormatBehindJunkOnlyWithAutomaticDetection)
{
    samples::UbxSampleOptions o;
    o.epochs = 5;
    std::vector<uint8_t> data(200 * 1024, '#');
    const auto sample = samples::MakeUbxSample(o);
    data.insert(data.end(), sample.begin(), sample.end());
    ASSERT_TRUE(testtools::WriteBytes(dir / "late.ubx", data));
    ASSERT_EQ(Lib().SetWorkInfo(h, kWorkAutoDetect, 0, 0), 1);
    EXPECT_EQ(Read(dir / "late.ubx"), kResultUnknownFormat);
    ASSERT_EQ(Lib().SetWorkInfo(h, kWorkAutoDetect, 1, 0), 1);
    EXPECT_EQ(Read(dir / "late.ubx"), 1);
}

TEST_F(ReadingLibrary, ARecordingCutMidFrameKeepsEveryWholeEpoch)
{
    samples::UbxSampleOptions o;
    o.epochs = 20;
    auto data = samples::MakeUbxSample(o);
    data.resize(data.size() - 100);
    ASSERT_TRUE(testtools::WriteBytes(dir / "cut.ubx", data));
    ASSERT_EQ(Read(dir / "cut.ubx"), 1);
    ASSERT_GE(Print(), 1);
    EXPECT_EQ(Obs().epochs.size(), 20u); // the last frame cut is NAV-SAT, after the last RXM-RAWX
}

TEST_F(ReadingLibrary, FillsTheHeaderRecordOfTheFileRead)
{
    const std::string path = Sample("site.ubx");
    ASSERT_EQ(Read(path), 1);
    ASSERT_NE(Header(), nullptr);
    const RawFileHeaderRecord& r = *Header();
    EXPECT_STREQ(r.stationName, "site");
    EXPECT_EQ(std::string(r.path), path);
    EXPECT_STREQ(r.fileName, "site.ubx");
    EXPECT_EQ(std::string(r.versionText).rfind("UBLOX ROM CORE 1.00", 0), 0u) << r.versionText;
    double xyz[3];
    samples::ReceiverEcef({}, xyz);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r.position[i], xyz[i], 0.01);
    EXPECT_EQ(r.antenna.method, 2);
    EXPECT_EQ(r.antenna.offeredMethods, 0x35);
    EXPECT_EQ(static_cast<DataFormatInfo*>(block.slot[1])->formatId, 4);

    // A header-only read fills the record but leaves nothing to print.
    ASSERT_EQ(Read(path, 1), 1);
    EXPECT_STREQ(Header()->stationName, "site");
    EXPECT_EQ(Print(), kResultNothingRead);
}

TEST_F(ReadingLibrary, WritesTheSampleAsItWasMade)
{
    samples::UbxSampleOptions o;
    const std::string path = Sample("sample.ubx", o);
    ASSERT_EQ(Read(path), 1);
    ASSERT_EQ(Print(), 2);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"SAMP00XXX_R_20241541000_15M_01S_MO.rnx",
                                                     "SAMP00XXX_R_20241541000_15M_GN.rnx", "sample.ubx"}));

    const auto obs = Obs();
    ASSERT_EQ(obs.epochs.size(), static_cast<size_t>(o.epochs));
    EXPECT_EQ(obs.obsTypes.at('G'),
              (std::vector<std::string>{"C1C", "L1C", "D1C", "S1C", "C2L", "L2L", "D2L", "S2L"}));
    EXPECT_EQ(obs.obsTypes.at('E'),
              (std::vector<std::string>{"C1C", "L1C", "D1C", "S1C", "C7Q", "L7Q", "D7Q", "S7Q"}));
    for (size_t k = 0; k < obs.epochs.size(); k += 37) {
        std::set<std::string> sky;
        for (const auto& s : samples::SampleSky(o, obs.epochs[k].secondsOfWeek)) {
            char name[8];
            std::snprintf(name, sizeof name, "%c%02d", s.system, s.prn);
            sky.insert(name);
        }
        EXPECT_EQ(Sats(obs.epochs[k]), sky) << "epoch " << k;
    }

    const auto nav = testsupport::ReadRinexNav(dir / Matching(dir, "GN.rnx").at(0));
    std::set<std::string> inView;
    for (const auto& s : samples::SampleSky(o, o.startTow))
        if (s.system == 'G')
            inView.insert(s.prn < 10 ? "G0" + std::to_string(s.prn) : "G" + std::to_string(s.prn));
    size_t checked = 0;
    for (const samples::SampleEphemeris& e : samples::SampleGpsEphemerides(o)) {
        char name[8];
        std::snprintf(name, sizeof name, "G%02d", e.prn);
        auto it = nav.records.find(name);
        ASSERT_EQ(it != nav.records.end(), inView.count(name) == 1) << name;
        if (it == nav.records.end())
            continue;
        ASSERT_EQ(it->second.size(), 1u) << name; // repeated broadcasts are one ephemeris
        const std::vector<double>& f = it->second[0].fields;
        const double expected[] = {e.af0, e.af1, e.af2, double(e.iode), e.Crs,      e.deltaN, e.M0,
                                   e.Cuc, e.e,   e.Cus, e.sqrtA,        e.toe,      e.Cic,    e.OMEGA0,
                                   e.Cis, e.i0,  e.Crc, e.omega,        e.OMEGAdot, e.IDOT};
        ASSERT_GE(f.size(), 27u);
        for (size_t i = 0; i < std::size(expected); ++i)
            EXPECT_NEAR(f[i], expected[i], std::fabs(expected[i]) * 1e-10 + 1e-20) << name << " field " << i;
        EXPECT_EQ(f[21], e.week);
        EXPECT_NEAR(f[25], e.TGD, 1e-20) << name;
        EXPECT_EQ(f[26], e.iode) << name; // IODC
        ++checked;
    }
    EXPECT_GT(checked, 5u);
}

TEST_F(ReadingLibrary, ReportsProgressWhileReadingAndWriting)
{
    Progress p;
    p.handle = h;
    ASSERT_EQ(Lib().SetCallBack(h, &Progress::Callback, &p), 1);
    ASSERT_EQ(Read(Sample("s.ubx")), 1);
    const std::vector<int32_t> read = p.values;
    p.values.clear();
    ASSERT_GE(Print(), 1);
    for (const auto& phase : {read, p.values}) {
        ASSERT_GE(phase.size(), 3u);
        EXPECT_EQ(phase.front(), 0);
        EXPECT_EQ(phase.back(), 100);
        EXPECT_TRUE(std::is_sorted(phase.begin(), phase.end()));
    }
    EXPECT_FALSE(p.wrong);
}

TEST_F(ReadingLibrary, AppliesTheWorkOptions)
{
    samples::UbxSampleOptions o;
    o.startTow = 36000 - 120; // across a whole hour
    const std::string path = Sample("opts.ubx", o);
    auto convert = [&](auto&& configure, int32_t systems = kAllSystems, int32_t obsBits = 0) {
        for (const std::string& n : dir.Names())
            if (n != "opts.ubx")
                std::remove((dir / n).c_str());
        void* saved = h;
        EXPECT_EQ(Lib().New(&h, kCallerCode, "tests"), 1);
        configure();
        EXPECT_EQ(Read(path), 1);
        const int32_t n = Print(systems, 22, obsBits);
        Lib().Free(h);
        h = saved;
        return n;
    };

    ASSERT_EQ(convert([&] { EXPECT_EQ(Lib().SetWorkInfo(h, kWorkResample, 1, 30), 1); }), 2);
    auto obs = Obs();
    EXPECT_EQ(obs.epochs.size(), 10u);
    EXPECT_EQ(obs.interval, 30.0);
    for (const auto& e : obs.epochs)
        EXPECT_EQ(std::fmod(e.secondsOfWeek, 30.0), 0.0);

    ASSERT_EQ(convert([&] { EXPECT_EQ(Lib().SetWorkInfo(h, kWorkSplitHours, 1, 1), 1); }), 3);
    const auto hours = Matching(dir, "MO.rnx");
    ASSERT_EQ(hours, (std::vector<std::string>{"OPTS00XXX_R_20241540900_01H_01S_MO.rnx",
                                               "OPTS00XXX_R_20241541000_01H_01S_MO.rnx"}));
    EXPECT_EQ(testsupport::ReadRinexObs(dir / hours[0]).epochs.size(), 120u);
    EXPECT_EQ(testsupport::ReadRinexObs(dir / hours[1]).epochs.size(), 180u);

    ASSERT_GE(convert([&] { EXPECT_EQ(Lib().SetWorkInfo(h, kWorkElevation, 1, 40), 1); }), 1);
    obs = Obs();
    size_t dropped = 0;
    for (const auto& e : obs.epochs) {
        std::set<std::string> high;
        const auto sky = samples::SampleSky(o, e.secondsOfWeek);
        for (const auto& s : sky) {
            char name[8];
            std::snprintf(name, sizeof name, "%c%02d", s.system, s.prn);
            if (std::lround(s.elevation) >= 40)
                high.insert(name);
        }
        EXPECT_EQ(Sats(e), high);
        dropped += sky.size() - high.size();
    }
    EXPECT_GT(dropped, 0u);

    // Without L2 and without E5b: the first band of each system is left.
    ASSERT_GE(convert([&] { EXPECT_EQ(Lib().SetWorkInfo(h, kWorkBandMask, 1, 0xFFFF & ~0x2 & ~0x800), 1); }),
              1);
    obs = Obs();
    EXPECT_EQ(obs.obsTypes.at('G'), (std::vector<std::string>{"C1C", "L1C", "D1C", "S1C"}));
    EXPECT_EQ(obs.obsTypes.at('E'), (std::vector<std::string>{"C1C", "L1C", "D1C", "S1C"}));

    // GPS only, pseudoranges only, heights to the ARP.
    ASSERT_EQ(convert([&] { EXPECT_EQ(Lib().SetWorkInfo(h, kWorkArp, 1, 0), 1); }, 0x20, 0x1), 2);
    ASSERT_EQ(Matching(dir, "GO.rnx").size(), 1u);
    obs = Obs();
    EXPECT_EQ(obs.obsTypes.size(), 1u);
    EXPECT_EQ(obs.obsTypes.at('G'), (std::vector<std::string>{"C1C", "C2L"}));
    EXPECT_NE(testtools::ReadText(dir / Matching(dir, "GO.rnx")[0]).find("mark to ARP."), std::string::npos);

    EXPECT_EQ(Lib().SetWorkInfo(h, kWorkSplitHours, 1, 25), kResultBadArgument);
    EXPECT_EQ(Lib().SetWorkInfo(h, kWorkResample, 1, 0), kResultBadArgument);
    EXPECT_EQ(Lib().SetWorkInfo(h, 99, 1, 0), kResultBadArgument);
}

TEST_F(ReadingLibrary, WritesRinex2AndTheShortNameLayouts)
{
    ASSERT_EQ(Read(Sample("abc.ubx")), 1);
    ASSERT_EQ(Print(kAllSystems, 12), 2);
    EXPECT_EQ(Matching(dir, ".24O"), std::vector<std::string>{"abc01540.24O"});
    EXPECT_EQ(Matching(dir, ".24N"), std::vector<std::string>{"abc01540.24N"});
    EXPECT_EQ(testtools::ReadText(dir / "abc01540.24O").substr(0, 9), "     2.11");

    ASSERT_EQ(Print(kAllSystems, 22, 0, 5), 2);
    EXPECT_EQ(Matching(dir, ".24P"), std::vector<std::string>{"abc01540.24P"});
    ASSERT_EQ(Print(kAllSystems, 22, 0, 1), 2);
    EXPECT_EQ(Matching(dir, "_MN.rnx").size(), 1u);
    EXPECT_EQ(Print(kAllSystems, 14), kResultBadArgument);
    EXPECT_EQ(Print(kAllSystems, 22, 0, 8), kResultBadArgument);
}

TEST_F(ReadingLibrary, WritesNothingIntoAFolderItCannotUse)
{
    const std::string path = Sample("s.ubx");
    ASSERT_TRUE(testtools::WriteText(dir / "plain", "x"));
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Print(kAllSystems, 22, 0, 0, dir / "missing/"), kResultOutputFolder);
    EXPECT_EQ(Print(kAllSystems, 22, 0, 0, dir / "plain"), kResultOutputFolder);
    EXPECT_EQ(Lib().PrintRinex(h, nullptr, 0, kAllSystems, 22, 0, 0, "", ""), kResultBadArgument);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"plain", "s.ubx"}));
}

TEST_F(ReadingLibrary, NeverWritesOverTheRecordingItself)
{
    // The station id comes from the file's name, so this recording's observation file has its name.
    const std::string path = Sample("SAMP00XXX_R_20241541000_15M_01S_MO.rnx");
    const auto raw = testtools::ReadBytes(path);
    ASSERT_EQ(Read(path), 1);
    EXPECT_EQ(Print(), kResultOverwritesInput);
    EXPECT_EQ(testtools::ReadBytes(path), raw);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"SAMP00XXX_R_20241541000_15M_01S_MO.rnx"});
}

// Two recordings of one name, from two input folders, into one output folder: the second never replaces
// the first one's files; the first, grown since, still replaces its own.
TEST_F(ReadingLibrary, RecordingsOfOneNameFromTwoFoldersKeepTheirOwnOutputs)
{
    TempDir first, second;
    samples::UbxSampleOptions elsewhere;
    elsewhere.latitude = 47.0;
    ASSERT_TRUE(testtools::WriteBytes(first / "site.ubx", samples::MakeUbxSample({})));
    ASSERT_TRUE(testtools::WriteBytes(second / "site.ubx", samples::MakeUbxSample(elsewhere)));
    ASSERT_EQ(Read(first / "site.ubx"), 1);
    ASSERT_EQ(Print(), 2);
    const auto names = dir.Names();
    const auto obs = testtools::ReadBytes(dir / names[0]);
    // The files put in place are named; a print that fails names none, a foreign handle gets nothing.
    EXPECT_EQ(WrittenNames(), names);
    char small[4] = {};
    EXPECT_EQ(Lib().GetRinexPathName(h, small, sizeof small),
              static_cast<int32_t>(names[0].size() + 2 + names[1].size()));
    EXPECT_EQ(std::string(small).size(), 3u);
    int foreign = 0;
    EXPECT_EQ(Lib().GetRinexPathName(&foreign, small, sizeof small), kResultNoInstance);
    ASSERT_EQ(Read(second / "site.ubx"), 1);
    EXPECT_EQ(Print(), kResultOtherRawFile);
    EXPECT_TRUE(WrittenNames().empty());
    char message[512] = {};
    Lib().GetLastMessage(h, message, sizeof message);
    EXPECT_EQ(std::string(message),
              names[0] + " was written from another raw file named site.ubx; the conversion of " +
                  (second / "site.ubx") + " leaves it as it is");
    EXPECT_EQ(dir.Names(), names);
    EXPECT_EQ(testtools::ReadBytes(dir / names[0]), obs);
    samples::UbxSampleOptions longer;
    longer.epochs = 600;
    ASSERT_TRUE(testtools::WriteBytes(first / "site.ubx", samples::MakeUbxSample(longer)));
    ASSERT_EQ(Read(first / "site.ubx"), 1);
    EXPECT_EQ(Print(), 2);
}

TEST_F(ReadingLibrary, HeaderChangesGoBesideTheRawFileAndIntoTheNextConversion)
{
    const std::string path = Sample("rec.ubx");
    const auto raw = testtools::ReadBytes(path);
    ASSERT_EQ(Read(path), 1);
    RawFileHeaderRecord edited = *Header();
    std::strcpy(edited.stationName, "EDIT\nSTATION");
    edited.antenna.method = 5;
    edited.measuredHeight = 1.5;
    edited.antennaHeight = Lib().GetAntHight(h, 1.5, &edited.antenna);
    ASSERT_EQ(Lib().WriteHeadInfo(h, path.c_str(), &edited), 1);
    EXPECT_EQ(testtools::ReadBytes(path), raw);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"rec.ubx", "rec.ubx.kvlhdr"}));

    ASSERT_EQ(Read(path), 1);
    EXPECT_STREQ(Header()->stationName, "EDITSTATION");
    EXPECT_EQ(Header()->antenna.method, 5);
    EXPECT_DOUBLE_EQ(Header()->antennaHeight, 1.5);
    ASSERT_EQ(Print(), 2);
    const auto obsName = Matching(dir, "MO.rnx").at(0);
    EXPECT_EQ(obsName.substr(0, 4), "EDIT");
    const std::string text = testtools::ReadText(dir / obsName);
    EXPECT_NE(text.find("EDITSTATION"), std::string::npos);
    EXPECT_NE(text.find("        1.5000        0.0000        0.0000                  ANTENNA: DELTA H/E/N"),
              std::string::npos);

    edited.antenna.method = 7;
    EXPECT_EQ(Lib().WriteHeadInfo(h, path.c_str(), &edited), kResultBadArgument);
    EXPECT_EQ(Lib().WriteHeadInfo(h, (dir / "none.ubx").c_str(), Header()), kResultUnreadable);
    RtcmWeekInfo week{};
    week.week = 2100;
    EXPECT_EQ(Lib().WriteHeadInfoRTCM(h, (dir / "none.ubx").c_str(), &week), kResultUnreadable);
    EXPECT_EQ(Matching(dir, ".kvlhdr"), std::vector<std::string>{"rec.ubx.kvlhdr"});
}

// A week or header stored beside a sidecar written by hand replaces its own section's key lines where they
// stand (a key it lacks after them, a section it lacks at the end) and keeps every other line as it was:
// comments, blank lines, the other section and a byte-order mark.
TEST_F(ReadingLibrary, StoringBesideAHandWrittenSidecarKeepsItsOtherLines)
{
    const std::string path = Sample("rec.ubx");
    ASSERT_EQ(Read(path), 1);
    const RawFileHeaderRecord header = *Header();
    RtcmWeekInfo week{};
    week.week = 2100;
    const std::string record = testtools::WeekRecordLine(week).substr(std::strlen("[RtcmWeek]\n"));
    const std::string weekLines = "; typed from the log book\nMode=0\nWeek=2000\n; checked\n";
    const struct Case {
        const char* what;
        std::string before;
        bool storeWeek;    // else the header
        std::string after; // the whole text after; else what it starts with
    } cases[] = {
        {"comments in both sections",
         "; surveyed by the field team\n[Header]\n; pole\nStationName=ABCD\n\n[RtcmWeek] ; by hand\n"
         "; typed\nweek=2000\nMode=0\n; end\n",
         true,
         "; surveyed by the field team\n[Header]\n; pole\nStationName=ABCD\n\n[RtcmWeek] ; by hand\n"
         "; typed\nweek=2100\nMode=0\n" +
             record + "\n; end\n"},
        {"a header alone", "; note\n[Header]\nAntennaMethod=2\n", true,
         "; note\n[Header]\nAntennaMethod=2\n[RtcmWeek]\nMode=0\nWeek=2100\n" + record + "\n"},
        {"a byte-order mark and CR LF", "\xEF\xBB\xBF; note\r\n[RtcmWeek]\r\nWeek=2000\r\n", true,
         "\xEF\xBB\xBF; note\n[RtcmWeek]\nWeek=2100\nMode=0\n" + record + "\n"},
        {"a week by hand, the header stored", "[RtcmWeek]\n" + weekLines, false,
         "[RtcmWeek]\n" + weekLines + "[Header]\n"},
    };
    const std::string sidecar = path + ".kvlhdr";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testtools::WriteText(sidecar, c.before));
        ASSERT_EQ(c.storeWeek ? Lib().WriteHeadInfoRTCM(h, path.c_str(), &week)
                              : Lib().WriteHeadInfo(h, path.c_str(), &header),
                  1);
        const std::string after = testtools::ReadText(sidecar);
        if (c.storeWeek)
            EXPECT_EQ(after, c.after);
        else
            EXPECT_EQ(after.rfind(c.after + "StationName=", 0), 0u) << after;
        // What was stored is read back, with what the other section gave.
        ASSERT_EQ(Read(path), 1) << after;
    }
}

// In one run: a format the core decodes through its own plug-ins, and one that only a second-generation
// plug-in beside the library knows (Trimble RT17), hosted by the library itself.
TEST_F(ReadingLibrary, HostsTheSecondGenerationBesideTheCoresOwn)
{
    const std::string rt17 = std::string(KVL_DATA_DIR) + "/rt17/rt17c_20140706.rt17";
    if (access(rt17.c_str(), R_OK) != 0)
        GTEST_FAIL() << "missing recording " << rt17 << " (KVL_DATA_DIR)";
    struct Case {
        std::string path;
        const char* formatStart;
    } cases[] = {{Sample("core.ubx"), "UBLOX"}, {rt17, "Trimble"}};
    for (const Case& c : cases) {
        DataFormatInfo* format = nullptr;
        RtcmWeekInfo* week = nullptr;
        ASSERT_EQ(Lib().GetDataVer(h, c.path.c_str(), &format, &week, 1), kResultOk) << c.path;
        EXPECT_EQ(std::string(format->formatName).rfind(c.formatStart, 0), 0u) << format->formatName;
        EXPECT_EQ(Read(c.path), kResultOk) << c.path;
        EXPECT_GE(Print(), 1) << c.path;
    }
}

namespace {
// RT17 as the recordings send it: a RAWDATA record of one GPS satellite (concise, flags 1) on one page, and
// an ephemeris (RETSVDATA 1, whose week is the one of toe).
std::vector<uint8_t> Rt17Record(double secondsOfWeek)
{
    static uint8_t reply = 0;
    trimbletest::Data sat;
    sat.U8(0, 5).U8(1, 0x50).U8(6, 180).F64(7, 2.2e7 + secondsOfWeek).F64(15, -1.1e8 - secondsOfWeek);
    sat.F32(23, -500.0f).U8(26, 0);
    trimbletest::Data body;
    body.F64(0, secondsOfWeek * 1000.0).F64(8, 0.0).U8(16, 1).Append(sat.bytes);
    return trimbletest::RawPage(0, 0x11, ++reply, 0x01, body.bytes);
}

std::vector<uint8_t> Rt17Ephemeris(int32_t week, uint32_t toe)
{
    trimbletest::Data d(176);
    d.U8(0, 1).U8(1, 5).U16(2, week).U16(4, 77).U8(7, 77).U32(8, toe).U32(12, toe).U32(16, toe);
    d.F64(100, 5153.7);
    return trimbletest::Frame(0x55, d.bytes);
}
} // namespace

// RT17 records carry no week: the records a receiver sends before its first ephemeris are dated by it,
// each into the week that puts it within half a week of the first record dated (across the week's end
// too), however many come before it; a recording that never gives a week is dated in the week of today, or
// the week before where this week's would put an epoch after the moment of conversion (a conversion in a
// week's first hours).
// The recordings send two pages of RAWDATA (concise, flags 1) every 15 s and ephemerides (RETSVDATA 1,
// whose week is the one of toe) among them.
TEST_F(ReadingLibrary, Rt17RecordsBeforeTheFirstEphemerisAreDatedByIt)
{
    const auto rt17 = Rt17Record;
    const auto ephemeris = Rt17Ephemeris;
    // The week of today in which the latest epoch, at second `last` of its week, is not after now (on the
    // clock, UTC; GPS time runs some seconds ahead).
    auto weekOfToday = [](double last) {
        const double now = static_cast<double>(std::time(nullptr)) - 315964800;
        const auto week = static_cast<int32_t>(now / 604800);
        return week * 604800.0 + last > now ? week - 1 : week;
    };
    // Eleven hours of 1 Hz records before the first ephemeris: far more than a receiver's memory of them.
    std::vector<double> hours;
    std::vector<std::pair<int32_t, double>> hoursDated;
    for (double t = 100000; t < 140000; ++t) {
        hours.push_back(t);
        hoursDated.emplace_back(1800, t);
    }
    hoursDated.emplace_back(1800, 140000);
    struct Case {
        const char* what;
        std::vector<double> before; // seconds of week of the records before the ephemeris
        int32_t ephemerisWeek;      // 0: no ephemeris
        uint32_t toe;
        std::vector<double> after;
        std::vector<std::pair<int32_t, double>> expected;
    } cases[] = {
        {"in the week", {31065, 31080}, 1800, 36000, {31095}, {{1800, 31065}, {1800, 31080}, {1800, 31095}}},
        {"across the week's end",
         {604770, 604785},
         1801,
         0,
         {0, 15},
         {{1800, 604770}, {1800, 604785}, {1801, 0}, {1801, 15}}},
        {"hours before the ephemeris", hours, 1800, 144000, {140000}, hoursDated},
        {"without an ephemeris", {31065, 31080}, 0, 0, {}, {{0, 31065}, {0, 31080}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> stream;
        auto add = [&stream](const std::vector<uint8_t>& frame) {
            stream.insert(stream.end(), frame.begin(), frame.end());
        };
        for (const double t : c.before)
            add(rt17(t));
        if (c.ephemerisWeek > 0)
            add(ephemeris(c.ephemerisWeek, c.toe));
        for (const double t : c.after)
            add(rt17(t));
        const double last = c.expected.empty() ? 0 : c.expected.back().second;
        const int32_t before = weekOfToday(last);
        const auto epochs = ConvertedEpochs(stream, "rec.rt17");
        const int32_t after = weekOfToday(last);
        ASSERT_EQ(epochs.size(), c.expected.size());
        for (size_t k = 0; k < epochs.size(); ++k) {
            // Week 0: today's, whichever side of a week's end the conversion ran.
            if (c.expected[k].first == 0)
                EXPECT_TRUE(epochs[k].week == before || epochs[k].week == after)
                    << k << " " << epochs[k].week;
            else
                EXPECT_EQ(epochs[k].week, c.expected[k].first) << k;
            EXPECT_NEAR(epochs[k].secondsOfWeek, c.expected[k].second, 1e-6) << k;
            EXPECT_EQ(epochs[k].sats.count("G05"), 1u) << k;
        }
    }
}

// A recording appended to one of a later time begins where the time steps back: its records before its own
// ephemeris are dated by that ephemeris (here three weeks before the first recording's), not by the one
// before them nor by the week nearest to the first recording's.
TEST_F(ReadingLibrary, AnRt17RecordingAppendedToALaterOneIsDatedByItsOwnEphemeris)
{
    std::vector<uint8_t> stream;
    for (const auto& frame : {Rt17Record(31065), Rt17Ephemeris(1800, 36000), Rt17Record(31080),
                              Rt17Record(549465), Rt17Record(549480), Rt17Ephemeris(1797, 554400),
                              Rt17Record(549495)})
        stream.insert(stream.end(), frame.begin(), frame.end());
    const std::vector<std::pair<int32_t, double>> expected = {
        {1797, 549465}, {1797, 549480}, {1797, 549495}, {1800, 31065}, {1800, 31080}};
    std::vector<std::pair<int32_t, double>> got;
    for (const auto& e : ConvertedEpochs(stream, "rec.rt17"))
        got.emplace_back(e.week, e.secondsOfWeek);
    EXPECT_EQ(got, expected);
}

// SuperStar II measurement messages carry the time of week only: without a week given for the file, the
// first ephemeris (message 22, its 10-bit week resolved to the latest such week up to today) dates them,
// the measurements before it too, so that observations and ephemerides agree.
TEST_F(ReadingLibrary, SuperStarMeasurementsTakeTheWeekOfTheRecordingsEphemerides)
{
    auto frame = [](uint8_t id, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> f = {0x01, id, static_cast<uint8_t>(255 - id),
                                  static_cast<uint8_t>(data.size())};
        f.insert(f.end(), data.begin(), data.end());
        uint32_t sum = 0;
        for (const uint8_t b : f)
            sum += b;
        f.push_back(static_cast<uint8_t>(sum));
        f.push_back(static_cast<uint8_t>(sum >> 8));
        return f;
    };
    // Slew count, 3, one channel, the receive time; G09 with its code time and phase count.
    auto measurements = [&](double t) {
        std::vector<uint8_t> d = {2, 3, 1};
        d.resize(22);
        std::memcpy(d.data() + 3, &t, 8);
        const uint32_t codeTime = 1948446720u;
        d[11] = 8;
        d[12] = 180;
        std::memcpy(d.data() + 13, &codeTime, 4);
        d[19] = 0x40;
        d[20] = 0x12;
        d[21] = 7;
        return frame(23, d);
    };
    // PRN - 1 and the words 3 to 10 of sub-frames 1 to 3: the week's low ten bits lead sub-frame 1.
    constexpr int32_t kWeek = 2400;
    std::vector<uint8_t> eph(73, 0);
    eph[0] = 8;
    eph[1] = static_cast<uint8_t>((kWeek % 1024) >> 2);
    eph[2] = static_cast<uint8_t>((kWeek % 4) << 6);
    // Also when the ephemeris comes last, behind the head of a frame that the log cut off.
    const std::vector<uint8_t> head = {0x01, 23, 232, 200, 2, 3};
    const std::vector<std::vector<uint8_t>> streams[] = {
        {measurements(345600.0), measurements(345601.0), frame(22, eph), measurements(345602.0)},
        {measurements(345600.0), measurements(345601.0), measurements(345602.0), head, frame(22, eph)},
    };
    for (const auto& frames : streams) {
        SCOPED_TRACE(frames.size() == 4 ? "ephemeris among the measurements"
                                        : "ephemeris behind a cut frame");
        std::vector<uint8_t> stream;
        for (const auto& f : frames)
            stream.insert(stream.end(), f.begin(), f.end());
        const auto epochs = ConvertedEpochs(stream, "rec.ss2");
        ASSERT_EQ(epochs.size(), 3u);
        for (size_t k = 0; k < epochs.size(); ++k) {
            EXPECT_EQ(epochs[k].week, kWeek) << k;
            EXPECT_NEAR(epochs[k].secondsOfWeek, 345600.0 + k, 1e-6) << k;
        }
    }
}

// A part whose records carry no week (SuperStar II measurements, no ephemeris) written beside recordings
// of other years takes the week of the dated data nearest to it in the file, the one before it (or after
// it, at the start); the dated parts keep their own dates.
TEST_F(ReadingLibrary, AWeeklessPartTakesTheWeekOfTheDataBesideIt)
{
    const std::string data = std::string(KVL_DATA_DIR) + "/";
    const std::string ubx2008 = data + "ubx/ubx_20080526.ubx", rtcm2012 = data + "rtcm3/GMSD7_20121014.rtcm3",
                      ss2 = data + "ss2/superstar2.log", ss2Dated = data + "ss2/ss2_20080517.log",
                      ubx2023 = data + "ubx/20230919-114418.ubx";
    constexpr size_t kNone = SIZE_MAX;
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        size_t weekless;  // the part without a week, if any
        size_t neighbour; // the part whose time dates it
        bool last;        // ... the neighbour's last epoch (before it), else its first (after it)
    } cases[] = {
        {"between u-blox of 2008 and RTCM 3 of 2012", {ubx2008, ss2, rtcm2012}, 1, 0, true},
        {"between RTCM 3 of 2012 and u-blox of 2008", {rtcm2012, ss2, ubx2008}, 1, 0, true},
        {"after u-blox of 2008 and RTCM 3 of 2012", {ubx2008, rtcm2012, ss2}, 2, 1, true},
        // A few kB at the very start, before the format found first.
        {"before u-blox of 2008", {ss2, ubx2008}, 0, 1, false},
        // With an ephemeris of its own, SuperStar II is dated by it.
        {"dated, between RTCM 3 of 2012 and u-blox of 2023", {rtcm2012, ss2Dated, ubx2023}, kNone, 0, true},
    };
    // Satellites by epoch time (week, milliseconds of week).
    using Epochs = std::map<std::pair<int, int64_t>, std::set<std::string>>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<testsupport::RinexObsEpoch>> alone;
        std::vector<uint8_t> joined;
        for (const std::string& part : c.parts) {
            const std::vector<uint8_t> bytes = testtools::ReadBytes(part);
            ASSERT_FALSE(bytes.empty()) << "missing recording (KVL_DATA_DIR): " << part;
            alone.push_back(ConvertedEpochs(bytes, "part.raw"));
            ASSERT_FALSE(alone.back().empty()) << part;
            joined.insert(joined.end(), bytes.begin(), bytes.end());
        }
        // The week that puts the weekless part's first second of week nearest to the neighbour's time.
        const auto& neighbour = alone[c.neighbour];
        const auto& near = c.last ? neighbour.back() : neighbour.front();
        int week = near.week;
        if (c.weekless != kNone) {
            const double offset = alone[c.weekless].front().secondsOfWeek - near.secondsOfWeek;
            week += offset > 302400 ? -1 : offset < -302400 ? 1 : 0;
        }
        Epochs expected, got;
        for (size_t k = 0; k < alone.size(); ++k)
            for (const auto& e : alone[k]) // alone, the weekless part is dated by today's week
                expected[{k == c.weekless ? week : e.week, std::llround(e.secondsOfWeek * 1000)}] = Sats(e);
        for (const auto& e : ConvertedEpochs(joined, "joined.raw"))
            got[{e.week, std::llround(e.secondsOfWeek * 1000)}] = Sats(e);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

// A log appended to itself writes each epoch once, as the log alone writes it; here the formats hosted
// beside the core (the reading library's own tests cover those the core decodes, in one go and in segments).
TEST_F(ReadingLibrary, ALogAppendedToItselfWritesEachEpochOnce)
{
    for (const char* name : {"rt17/rt17c_20140706.rt17", "novatel/oemv_200911218.gps"}) {
        SCOPED_TRACE(name);
        const auto once = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + name);
        ASSERT_FALSE(once.empty()) << "missing recording (KVL_DATA_DIR)";
        auto twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        std::map<double, std::map<std::string, testsupport::RinexSatObs>> epochs[2];
        for (int k = 0; k < 2; ++k) {
            TempDir folder;
            const std::string path = folder / "log.raw";
            ASSERT_TRUE(testtools::WriteBytes(path, k == 0 ? once : twice));
            ASSERT_EQ(Read(path), kResultOk);
            ASSERT_GE(Print(kAllSystems, 22, 0, 0, folder.path() + "/"), 1);
            const auto names = Matching(folder, "O.rnx");
            ASSERT_EQ(names.size(), 1u);
            for (const auto& e : testsupport::ReadRinexObs(folder / names[0]).epochs)
                EXPECT_TRUE(epochs[k].emplace(e.week * 604800.0 + e.secondsOfWeek, e.sats).second)
                    << "two epochs at " << e.secondsOfWeek;
        }
        EXPECT_GE(epochs[0].size(), 40u);
        EXPECT_EQ(epochs[0].size(), epochs[1].size());
        for (const auto& [t, sats] : epochs[0]) {
            ASSERT_EQ(epochs[1].count(t), 1u) << t;
            EXPECT_EQ(Sats(sats), Sats(epochs[1].at(t))) << t;
            for (const auto& [sat, obs] : sats)
                for (const auto& [code, field] : obs) {
                    const auto& other = epochs[1].at(t).at(sat).at(code);
                    EXPECT_EQ(field.value, other.value) << t << " " << sat << " " << code;
                }
        }
    }
}

namespace {
// Whether a frame with that sync starts at i and its first header bytes are there.
bool Starts(const std::vector<uint8_t>& d, size_t i, std::initializer_list<uint8_t> sync, size_t header)
{
    return i + header <= d.size() && std::equal(sync.begin(), sync.end(), d.begin() + static_cast<long>(i));
}
} // namespace

// A log that ends inside a frame, with another log appended: the cut frame's length reaches past the end
// of the file over whole frames, and those are converted all the same. Built from each format's
// recording: what stands before its last data frame that fits, the head of its longest frame, then that
// data frame; the files must equal those of the same bytes without the head.
TEST_F(ReadingLibrary, FramesAppendedBehindAFrameCutOffAreConverted)
{
    using Bytes = std::vector<uint8_t>;
    // The length of the frame at i (0 where none starts), and whether it carries observations.
    using FrameAt = size_t (*)(const Bytes&, size_t);
    using Carries = bool (*)(const Bytes&, size_t);
    struct Row {
        const char* recording;
        FrameAt frame;
        Carries data;
        bool alone; // the data frame converts by itself (it carries its week)
    };
    const Row rows[] = {
        {"novatel/oemv_200911218.gps", // RANGECMP
         [](const Bytes& d, size_t i) -> size_t {
             return Starts(d, i, {0xAA, 0x44, 0x12, 0x1C}, 10) ? 32u + (d[i + 8] | d[i + 9] << 8) : 0u;
         },
         [](const Bytes& d, size_t i) { return (d[i + 4] | d[i + 5] << 8) == 140; }, true},
        {"rt17/rt17c_20140706.rt17", // RAWDATA
         [](const Bytes& d, size_t i) -> size_t {
             const size_t n = Starts(d, i, {0x02}, 4) ? d[i + 3] + 6u : 0u;
             return n > 0 && i + n <= d.size() && d[i + n - 1] == 0x03 ? n : 0u;
         },
         [](const Bytes& d, size_t i) { return d[i + 2] == 0x57; }, false},
        {"rtcm3/testglo.rtcm3", // 1004, 1012
         [](const Bytes& d, size_t i) -> size_t {
             return Starts(d, i, {0xD3}, 3) && (d[i + 1] & 0xFC) == 0 ? 6u + ((d[i + 1] & 3) << 8 | d[i + 2])
                                                                      : 0u;
         },
         [](const Bytes& d, size_t i) {
             const int number = d[i + 3] << 4 | d[i + 4] >> 4;
             return number == 1004 || number == 1012;
         },
         false},
        {"ubx/20230919-114418.ubx", // RXM-RAWX
         [](const Bytes& d, size_t i) -> size_t {
             return Starts(d, i, {0xB5, 0x62}, 6) ? 8u + (d[i + 4] | d[i + 5] << 8) : 0u;
         },
         [](const Bytes& d, size_t i) { return d[i + 2] == 0x02 && d[i + 3] == 0x15; }, true},
    };
    // What follows END OF HEADER in each file written, by the file's type.
    auto converted = [&](const Bytes& bytes) {
        std::map<std::string, std::string> bodies;
        TempDir folder;
        const std::string path = folder / "log.raw";
        EXPECT_TRUE(testtools::WriteBytes(path, bytes));
        if (Read(path) != kResultOk || Print(kAllSystems, 22, 0, 0, folder.path() + "/") < 1)
            return bodies;
        for (const std::string& name : folder.NamesEndingWith(".rnx")) {
            const std::string text = testtools::ReadText(folder / name);
            const size_t end = text.find("END OF HEADER");
            bodies[name.substr(name.size() - 6)] = end == std::string::npos ? text : text.substr(end);
        }
        return bodies;
    };
    constexpr size_t kHead = 12; // sync, length and more of the frame cut off
    for (const Row& row : rows) {
        SCOPED_TRACE(row.recording);
        const Bytes recording = testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + row.recording);
        ASSERT_FALSE(recording.empty()) << "missing recording (KVL_DATA_DIR)";
        std::vector<std::pair<size_t, size_t>> frames; // start, length
        for (size_t i = 0; i < recording.size();) {
            const size_t n = row.frame(recording, i);
            if (n > kHead && i + n <= recording.size()) {
                frames.emplace_back(i, n);
                i += n;
            } else {
                ++i;
            }
        }
        const auto longest = std::max_element(
            frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        ASSERT_NE(longest, frames.end());
        const auto last = std::find_if(frames.rbegin(), frames.rend(), [&](const auto& f) {
            return row.data(recording, f.first) && kHead + f.second < longest->second;
        });
        ASSERT_NE(last, frames.rend());
        const Bytes before(recording.begin(), recording.begin() + static_cast<long>(last->first));
        const Bytes frame(recording.begin() + static_cast<long>(last->first),
                          recording.begin() + static_cast<long>(last->first + last->second));
        const Bytes head(recording.begin() + static_cast<long>(longest->first),
                         recording.begin() + static_cast<long>(longest->first + kHead));
        Bytes whole = before, cut = before;
        whole.insert(whole.end(), frame.begin(), frame.end());
        cut.insert(cut.end(), head.begin(), head.end());
        cut.insert(cut.end(), frame.begin(), frame.end());

        const auto expected = converted(whole);
        ASSERT_NE(expected, converted(before)) << "the appended frame carries nothing";
        EXPECT_EQ(converted(cut), expected);
        // A file of the head and the frame alone: its format is known all the same.
        if (!row.alone)
            continue;
        Bytes alone = head;
        alone.insert(alone.end(), frame.begin(), frame.end());
        const auto single = converted(frame);
        ASSERT_FALSE(single.empty());
        EXPECT_EQ(converted(alone), single);
    }
}

namespace {
// Answers the write mode's questions and counts them; other reports are taken.
struct Asker {
    int32_t answer = 0;
    std::vector<int32_t> asked; // the number of existing files of each question
    static int32_t Callback(void* a, void*, uint32_t code, int32_t value)
    {
        auto* self = static_cast<Asker*>(a);
        if (code != kReplaceQuestion)
            return 1;
        self->asked.push_back(value);
        return self->answer;
    }
};
} // namespace

// Files of the set that exist already are replaced, kept (the set then writes nothing), or the callback is
// asked once the set is complete; nothing existing, nothing is asked.
TEST_F(ReadingLibrary, TheWriteModeDecidesAboutFilesThatExist)
{
    EXPECT_EQ(Lib().SetWorkInfo(h, kWorkWriteMode, 3, 0), kResultBadArgument);
    Asker asker;
    ASSERT_EQ(Lib().SetCallBack(h, &Asker::Callback, &asker), 1);
    ASSERT_EQ(Read(Sample("s.ubx")), 1);
    ASSERT_EQ(Lib().SetWorkInfo(h, kWorkWriteMode, kWriteAsk, 0), 1);
    const int32_t written = Print();
    ASSERT_GE(written, 2);
    EXPECT_TRUE(asker.asked.empty());
    const std::vector<std::string> names = dir.Names();
    struct Case {
        int32_t mode;
        bool callback;
        int32_t answer;
        size_t questions;
        bool replaced;
    } cases[] = {
        {kWriteNever, true, 1, 0, false}, {kWriteAsk, true, 1, 1, true},   {kWriteAsk, true, 0, 1, false},
        {kWriteAsk, true, 7, 1, false},   {kWriteAsk, false, 1, 0, false}, {kWriteAll, true, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.answer));
        std::map<std::string, std::vector<uint8_t>> earlier;
        for (const std::string& name : names) {
            if (name == "s.ubx")
                continue;
            auto bytes = testtools::ReadBytes(dir / name);
            bytes.push_back('\n');
            ASSERT_TRUE(testtools::WriteBytes(dir / name, bytes));
            earlier[name] = bytes;
        }
        asker = Asker{};
        asker.answer = c.answer;
        ASSERT_EQ(Lib().SetCallBack(h, c.callback ? &Asker::Callback : nullptr, &asker), 1);
        ASSERT_EQ(Lib().SetWorkInfo(h, kWorkWriteMode, c.mode, 0), 1);
        EXPECT_EQ(Print(), c.replaced ? written : kResultOutputsExist);
        EXPECT_EQ(asker.asked, std::vector<int32_t>(c.questions, static_cast<int32_t>(earlier.size())));
        EXPECT_EQ(dir.Names(), names);
        for (const auto& [name, bytes] : earlier)
            EXPECT_EQ(testtools::ReadBytes(dir / name) == bytes, !c.replaced) << name;
    }
}
