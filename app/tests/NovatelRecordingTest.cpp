// KvltoRinex on the NovAtel recordings: the observation files hold the values of the
// reference an independent decoder made of each recording, and the navigation files give an independent
// solver the positions the reference navigation files give it.
#include <gtest/gtest.h>
#include <unistd.h>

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
    // GPS alone and with GLONASS, whose ephemerides the recording carries too.
    for (int navsys : {1, 5})
        solvercheck::ExpectReferencePositions(dir, obs, c.nav, Stem(relative) + ".ref.nav", navsys, 46);
}
