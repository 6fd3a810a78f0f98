// KvltoRinex on the RT17 recordings: the observation files hold the values of the reference an
// independent decoder made of each recording, and the navigation files give an independent solver the
// positions the reference navigation files give it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "ReadGpsData.h"
#include "SolverCheck.h"
#include "TestTools.h"
#include "readraw/ReadRawRecords.h"
#include "testsupport/Rinex.h"
#include "testsupport/TestNames.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
const std::string kData = std::string(KVL_DATA_DIR) + "/rt17/";
// The recordings were made on 2014-07-06, the first day of GPS week 1800 (the data README's span). RT17
// records carry no week: the ephemerides give it, and the records before the first one take the week
// given for the file, as the week dialog gives it, or without one wait for the first ephemeris.
constexpr int32_t kWeekOfFiles = 1800;

struct Case {
    const char* file;
    bool weekGiven;
};

// RT17 does not say how L2 was tracked; the plug-in stores it as L2 P, the reference names it L2 W
// (semi-codeless tracking of the encrypted code). The values are the same.
std::vector<testsupport::DecodedEpoch> AsReferenceNames(std::vector<testsupport::DecodedEpoch> epochs)
{
    for (auto& e : epochs)
        for (auto& [sat, obs] : e.sats)
            for (const char* kind : {"C", "L", "S", "D"})
                if (auto n = obs.extract(std::string(kind) + "2P"))
                    obs[std::string(kind) + "2W"] = n.mapped();
    return epochs;
}
} // namespace

class Rt17Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Rt17Conversion, ObservationsAndPositionsEqualTheReference)
{
    const std::string stem = kData + GetParam().file;
    const std::string name = std::string(GetParam().file) + ".rt17";
    ASSERT_EQ(access((stem + ".rt17").c_str(), R_OK), 0)
        << "missing recording " << stem << ".rt17 (the shared data folder, KVL_DATA_DIR, is needed)";
    TempDir dir;
    ASSERT_EQ(symlink((stem + ".rt17").c_str(), (dir / name).c_str()), 0);
    if (GetParam().weekGiven) {
        kvlapp::CReadGpsData reader(kProgram, [](const std::string& text) { ADD_FAILURE() << text; });
        RtcmWeekInfo week{};
        week.mode = 0;
        week.week = kWeekOfFiles;
        ASSERT_EQ(reader.WriteHeadInfoRTCM((dir / name).c_str(), &week), 1);
    }

    const auto run = testtools::Run(kProgram, {dir / name}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto obs = dir.NamesEndingWith("O.rnx");
    std::vector<std::string> nav;
    for (const std::string& n : dir.NamesEndingWith("N.rnx"))
        nav.push_back(dir / n);
    ASSERT_EQ(obs.size(), 1u);
    ASSERT_EQ(nav.size(), 1u);

    const auto ours =
        AsReferenceNames(testsupport::AsDecoded(testsupport::ReadRinexObs(dir / obs[0]).epochs));
    auto reference = testsupport::ReadRinexObs(stem + ".ref.obs").epochs;
    ASSERT_FALSE(ours.empty());
    // The records before the first ephemeris (the first two of each recording) are dated by the week
    // given for the file, or by the ephemeris that follows them: every epoch is there.
    EXPECT_EQ(ours.size(), reference.size());
    testsupport::CompareOptions options;
    // The reference keeps Doppler in single precision: at 3 kHz its last printed digit may be one off.
    options.dopplerTolerance = 0.0015;
    const auto report = testsupport::CompareObs(ours, reference, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 3500u);

    // Our navigation file against the reference's, through the solver on the reference observations.
    solvercheck::ExpectReferencePositions(dir, stem + ".ref.obs", nav, stem + ".ref.nav", 1, 50);
    solvercheck::ExpectReferenceIonosphere(nav, stem + ".ref.nav");
}

INSTANTIATE_TEST_SUITE_P(Recordings, Rt17Conversion,
                         ::testing::Values(Case{"rt17c_20140706", true}, Case{"rt17ce_20140706", true},
                                           Case{"rt17e_20140706", true}, Case{"rt17c_20140706", false},
                                           Case{"rt17ce_20140706", false}, Case{"rt17e_20140706", false}),
                         [](const auto& info) {
                             return testsupport::TestName(std::string(info.param.file) +
                                                          (info.param.weekGiven ? "_weekGiven" : "_noWeek"));
                         });
