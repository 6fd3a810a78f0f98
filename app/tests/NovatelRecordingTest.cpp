// KvltoRinex on the NovAtel recordings: the observation files hold the values of the
// reference an independent decoder made of each recording, and the navigation files give an independent
// solver the positions the reference navigation files give it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "NovatelFrame.h"
#include "ReadGpsData.h"
#include "SolverCheck.h"
#include "TestTools.h"
#include "testsupport/Rinex.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
const std::string kData = KVL_DATA_DIR;

struct Conversion {
    int exitCode = -1;
    std::string err;
    std::vector<std::string> obs;
    std::vector<std::string> nav;
};

// The recording linked into its own folder, converted there: the data folder stays untouched.
Conversion ConvertRecording(const TempDir& dir, const std::string& relative)
{
    const std::string source = kData + "/" + relative;
    const std::string name = relative.substr(relative.rfind('/') + 1);
    EXPECT_EQ(access(source.c_str(), R_OK), 0) << "missing recording " << source << " (KVL_DATA_DIR)";
    EXPECT_EQ(symlink(source.c_str(), (dir / name).c_str()), 0);
    const auto run = testtools::Run(kProgram, {dir / name}, dir.path());
    Conversion c;
    c.exitCode = run.exitCode;
    c.err = run.err;
    for (const std::string& n : dir.Names()) {
        if (n.size() > 6 && n.compare(n.size() - 5, 5, "O.rnx") == 0)
            c.obs.push_back(dir / n);
        if (n.size() > 6 && n.compare(n.size() - 5, 5, "N.rnx") == 0)
            c.nav.push_back(dir / n);
    }
    return c;
}

std::string Stem(const std::string& relative)
{
    return kData + "/" + relative.substr(0, relative.rfind('.'));
}
} // namespace

TEST(NovatelRecording, OemvObservationsEqualTheReference)
{
    const std::string relative = "novatel/oemv_200911218.gps";
    TempDir dir;
    const Conversion c = ConvertRecording(dir, relative);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    ASSERT_EQ(c.obs.size(), 1u);
    const auto ours = testsupport::AsDecoded(testsupport::ReadRinexObs(c.obs[0]).epochs);
    testsupport::CompareOptions options;
    options.snrStep = 0.25;
    const std::string obs = Stem(relative) + ".ref.obs";
    const auto report = testsupport::CompareObs(ours, testsupport::ReadRinexObs(obs).epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 5000u);
    // The receiver family's GLONASS code-phase biases, which the plug-in gives with every epoch.
    std::ifstream header(c.obs[0]);
    std::string biases;
    for (std::string line; std::getline(header, line) && line.find("END OF HEADER") == std::string::npos;)
        if (line.find("GLONASS COD/PHS/BIS") != std::string::npos)
            biases = line;
    EXPECT_EQ(biases.substr(0, 52), " C1C  -71.940 C1P  -71.940 C2C  -71.940 C2P  -71.940");
    // GPS alone and with GLONASS, whose ephemerides the recording carries too.
    for (int navsys : {1, 5})
        solvercheck::ExpectReferencePositions(dir, obs, c.nav, Stem(relative) + ".ref.nav", navsys, 46);
}

// An OEM7 BDS ephemeris log (1696), as the receiver sends it, in front of the OEMV recording: its BDS
// navigation record holds the week, toe, accuracy, group delays and AODC the log gives. The log counts
// BDS weeks (206 is GPS week 1562, the recording's); toe and toc are BDS seconds of week, 22:00 BDT. Its
// header's time, 23:07 GPS time, is when the receiver held it: the transmission time, in BDS seconds.
TEST(NovatelRecording, BdsEphemerisLogKeepsItsOwnWeek)
{
    constexpr uint32_t kBdsWeek = 206, kToe = 511200;
    novateltest::Body body;
    body.Put<uint32_t>(0, 11).Put<uint32_t>(4, kBdsWeek).Put<double>(8, 2.0).Put<uint32_t>(16, 0);
    body.Put<double>(20, 2.1e-9).Put<double>(28, -1.5e-9).Put<uint32_t>(36, 3).Put<uint32_t>(40, kToe);
    body.Put<double>(44, 1.25e-4).Put<uint32_t>(68, 5).Put<uint32_t>(72, kToe).Put<double>(76, 5282.6);
    body.Put<double>(84, 0.002).Put<double>(132, 0.96).Put<double>(188, 0.0);
    std::vector<uint8_t> bytes = novateltest::Frame(1696, body, 1562, 515220000);
    const auto recording = testtools::ReadBytes(kData + "/novatel/oemv_200911218.gps");
    ASSERT_FALSE(recording.empty()) << "missing recording novatel/oemv_200911218.gps (KVL_DATA_DIR)";
    bytes.insert(bytes.end(), recording.begin(), recording.end());
    TempDir dir;
    ASSERT_TRUE(testtools::WriteBytes(dir / "oemv_200911218.gps", bytes));
    const auto run = testtools::Run(kProgram, {dir / "oemv_200911218.gps"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<testsupport::RinexNavRecord> records;
    for (const std::string& n : dir.NamesEndingWith("N.rnx")) {
        const auto file = testsupport::ReadRinexNav(dir / n);
        if (file.records.count("C11"))
            records = file.records.at("C11");
    }
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.toc.year, 2009);
    EXPECT_EQ(r.toc.month, 12);
    EXPECT_EQ(r.toc.day, 18);
    EXPECT_EQ(r.toc.hour, 22);
    ASSERT_GE(r.fields.size(), 29u);
    // Clock bias, sqrt(A), toe, BDT week, accuracy, group delays, transmission time, AODC.
    const std::pair<size_t, double> kFields[] = {{0, 1.25e-4},      {3, 5},    {10, 5282.6}, {11, kToe},
                                                 {21, kBdsWeek},    {23, 2.0}, {25, 2.1e-9}, {26, -1.5e-9},
                                                 {27, 515220 - 14}, {28, 3}};
    for (const auto& [index, value] : kFields)
        EXPECT_NEAR(r.fields[index], value, 1e-11 * std::fabs(value)) << "field " << index;
}

// SuperStar II recordings carry no week of their own: the program converts them on the week given for the
// file, as the week dialog stores it.
TEST(SuperStarRecording, ConvertsOnTheWeekGivenForTheFile)
{
    const std::string relative = "ss2/ss2_20080517.log";
    const std::string obs = Stem(relative) + ".ref.obs";
    const auto reference = testsupport::ReadRinexObs(obs).epochs;
    ASSERT_FALSE(reference.empty()) << obs;
    TempDir dir;
    const std::string link = dir / "ss2_20080517.log";
    ASSERT_EQ(symlink((kData + "/" + relative).c_str(), link.c_str()), 0);
    kvlapp::CReadGpsData reader(kProgram, [](const std::string& text) { ADD_FAILURE() << text; });
    RtcmWeekInfo week{};
    week.mode = 0;
    week.week = reference.front().week;
    ASSERT_EQ(reader.WriteHeadInfoRTCM(link.c_str(), &week), 1);
    const auto run = testtools::Run(kProgram, {link}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> obsFiles, navFiles;
    for (const std::string& n : dir.Names()) {
        if (n.size() > 6 && n.compare(n.size() - 5, 5, "O.rnx") == 0)
            obsFiles.push_back(dir / n);
        if (n.size() > 6 && n.compare(n.size() - 5, 5, "N.rnx") == 0)
            navFiles.push_back(dir / n);
    }
    ASSERT_EQ(obsFiles.size(), 1u);
    const auto ours = testsupport::ReadRinexObs(obsFiles[0]).epochs;
    ASSERT_FALSE(ours.empty());
    // Our epochs keep the receiver's own time tags, a little off the whole second the reference moves
    // them to; the first is one the reference leaves out.
    EXPECT_EQ(ours.size(), reference.size() + 1);
    EXPECT_EQ(ours.back().week, reference.back().week);
    EXPECT_NEAR(ours.back().secondsOfWeek, reference.back().secondsOfWeek, 0.01);
    solvercheck::ExpectReferencePositions(dir, obs, navFiles, Stem(relative) + ".ref.nav", 1, 600);
}

// Without a week given, the recording's own ephemerides (message 22, 10-bit weeks) date its epochs: the
// independent solver solves them from our files alone, and the carrier phase keeps to the code.
TEST(SuperStarRecording, ConvertsWithoutAWeekOnItsEphemerides)
{
    const std::string relative = "ss2/ss2_20080517.log";
    TempDir dir;
    const Conversion c = ConvertRecording(dir, relative);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    ASSERT_EQ(c.obs.size(), 1u);
    ASSERT_EQ(c.nav.size(), 1u);
    const auto ours = testsupport::ReadRinexObs(c.obs[0]).epochs;
    ASSERT_EQ(ours.size(), 695u); // the reference's 694 and the one it leaves out
    // A 10-bit week names one week in 1024, read as the latest such week up to today: week 1479 until
    // today reaches week 2503 (December 2027), then 2503: without a week given, no later date can tell.
    const auto today = static_cast<int32_t>((std::time(nullptr) - 315964800) / 604800);
    int32_t week = 1479;
    while (week + 1024 <= today)
        week += 1024;
    for (const auto* e : {&ours.front(), &ours.back()}) {
        EXPECT_EQ(e->week, week);
        if (week != 1479)
            continue;
        EXPECT_EQ(e->time.year, 2008);
        EXPECT_EQ(e->time.month, 5);
        EXPECT_TRUE(e->time.day == 16 || e->time.day == 17) << e->time.day;
    }

    if (std::system("command -v rnx2rtkp >/dev/null 2>&1") != 0)
        GTEST_FAIL() << "rnx2rtkp is not installed";
    const auto positions = solvercheck::Solve(dir, "ours", 1, c.obs[0], c.nav);
    EXPECT_GE(positions.size() * 100, ours.size() * 95) << positions.size() << " of " << ours.size();

    // L1 phase against the code, satellite by satellite from one epoch to the next: their difference may
    // change by the noise of the code, not run away.
    constexpr double kWavelength = 299792458.0 / 1575.42e6;
    double drift = 0, seconds = 0;
    for (size_t k = 1; k < ours.size(); ++k) {
        const double dt =
            (ours[k].week - ours[k - 1].week) * 604800.0 + ours[k].secondsOfWeek - ours[k - 1].secondsOfWeek;
        for (const auto& [sat, obs] : ours[k].sats) {
            auto before = ours[k - 1].sats.find(sat);
            if (before == ours[k - 1].sats.end())
                continue;
            const auto l = obs.find("L1C"), c1 = obs.find("C1C");
            const auto l0 = before->second.find("L1C"), c0 = before->second.find("C1C");
            if (l == obs.end() || c1 == obs.end() || l0 == before->second.end() ||
                c0 == before->second.end() || !l->second.value || !c1->second.value || !l0->second.value ||
                !c0->second.value)
                continue;
            drift += (*l->second.value - *l0->second.value) * kWavelength -
                     (*c1->second.value - *c0->second.value);
            seconds += dt;
        }
    }
    ASSERT_GT(seconds, 5000.0);
    EXPECT_LT(std::fabs(drift / seconds), 1.0) << drift / seconds << " m/s";
    std::printf("%zu epochs, %zu solved, phase against code %.4f m/s\n", ours.size(), positions.size(),
                drift / seconds);
}
