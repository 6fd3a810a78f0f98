// KvltoRinex on the NovAtel recordings: the observation files hold the values of the
// reference an independent decoder made of each recording, and the navigation files give an independent
// solver the positions the reference navigation files give it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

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
