// KvltoRinex on the real RTCM 2 recordings: their observation files must hold the epochs, satellites and
// values of the reference an independent decoder made of the same recording.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "ReadGpsData.h"
#include "TestTools.h"
#include "readraw/ReadRawRecords.h"
#include "testsupport/Rinex.h"
#include "testsupport/TestNames.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
constexpr double kHour = 3600.0;

struct Rtcm2Case {
    const char* file;
    const char* reference;
    size_t missingAtStart; // values of the first epoch sent before our decoder locked
    size_t minValues;
};

void PrintTo(const Rtcm2Case& c, std::ostream* os)
{
    *os << c.file;
}
} // namespace

class Rtcm2Recording : public ::testing::TestWithParam<Rtcm2Case> {};

// RTCM 2 carries the time within the hour only. The week is handed over as the week dialog does; with no
// hour in the data, the epochs fall in the week's first hours, and the reference's hour is a guess of its
// own (the date its maker was given): the two are compared after whole hours are taken out.
TEST_P(Rtcm2Recording, ObservationValuesEqualTheReference)
{
    const Rtcm2Case& c = GetParam();
    const std::string dataDir = std::string(KVL_DATA_DIR) + "/rtcm2/";
    if (access((dataDir + c.file).c_str(), R_OK) != 0)
        GTEST_FAIL() << "real recordings missing: " << dataDir << c.file << " (set KVL_DATA_DIR)";
    auto reference = testsupport::ReadRinexObs(dataDir + c.reference).epochs;
    ASSERT_FALSE(reference.empty());

    TempDir dir;
    const std::string link = dir / c.file;
    ASSERT_EQ(symlink((dataDir + c.file).c_str(), link.c_str()), 0);
    kvlapp::CReadGpsData reader(kProgram, [](const std::string& text) { ADD_FAILURE() << text; });
    RtcmWeekInfo week{};
    week.mode = 0;
    week.week = reference.front().week;
    // The core of this process finds no F-type plug-in (they live beside the program): the format is
    // recognised by the program's run below.
    ASSERT_EQ(reader.WriteHeadInfoRTCM(link.c_str(), &week), 1);

    const auto run = testtools::Run(kProgram, {link}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> obsFiles;
    for (const std::string& n : dir.Names())
        if (n.size() > 5 && n.compare(n.size() - 5, 5, "O.rnx") == 0)
            obsFiles.push_back(n);
    ASSERT_EQ(obsFiles.size(), 1u);
    auto ours = testsupport::AsDecoded(testsupport::ReadRinexObs(dir / obsFiles[0]).epochs);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours.front().week, reference.front().week);
    EXPECT_LT(ours.front().secondsOfWeek, kHour);
    const double hours =
        std::round((reference.front().secondsOfWeek - ours.front().secondsOfWeek) / kHour) * kHour;
    for (auto& e : ours)
        e.secondsOfWeek += hours;

    testsupport::CompareOptions options;
    options.codeTolerance = options.phaseTolerance = 0.0011;
    const auto report = testsupport::CompareObs(ours, reference, options);
    EXPECT_EQ(report.missingObs, c.missingAtStart) << report.Text();
    EXPECT_EQ(report.Findings() - report.missingObs, 0u) << report.Text();
    EXPECT_EQ(report.matchedEpochs, reference.size());
    EXPECT_GE(report.comparedValues, c.minValues) << report.Text();
    std::printf("%s: %zu epochs, %zu values compared, %zu values of the first epoch missing\n", c.file,
                report.matchedEpochs, report.comparedValues, report.missingObs);
}

INSTANTIATE_TEST_SUITE_P(Rtcm2, Rtcm2Recording,
                         ::testing::Values(Rtcm2Case{"testglo.rtcm2", "testglo.ref.obs", 9, 10000},
                                           Rtcm2Case{"rtcm2.bend.log", "rtcm2.bend.ref.obs", 16, 800}),
                         [](const auto& info) { return testsupport::TestName(info.param.file); });

// Without a week for the file the recording lands in the week of today, whose leap seconds are not the
// recording's: the GLONASS messages (stamped in GLONASS time) still join the GPS epochs of their second.
TEST(Rtcm2RecordingTimes, WithoutAWeekGlonassJoinsTheGpsEpochs)
{
    const std::string source = std::string(KVL_DATA_DIR) + "/rtcm2/testglo.rtcm2";
    if (access(source.c_str(), R_OK) != 0)
        GTEST_FAIL() << "real recordings missing: " << source << " (set KVL_DATA_DIR)";
    TempDir dir;
    const std::string link = dir / "testglo.rtcm2";
    ASSERT_EQ(symlink(source.c_str(), link.c_str()), 0);
    const auto run = testtools::Run(kProgram, {link}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string obs;
    for (const std::string& n : dir.Names())
        if (n.size() > 5 && n.compare(n.size() - 5, 5, "O.rnx") == 0)
            obs = n;
    ASSERT_FALSE(obs.empty());
    const auto epochs = testsupport::ReadRinexObs(dir / obs).epochs;
    const auto reference =
        testsupport::ReadRinexObs(std::string(KVL_DATA_DIR) + "/rtcm2/testglo.ref.obs").epochs;
    ASSERT_EQ(epochs.size(), reference.size());
    auto glonass = [](const testsupport::RinexObsEpoch& e) {
        size_t n = 0;
        for (const auto& [sat, values] : e.sats)
            n += sat[0] == 'R' ? 1 : 0;
        return n;
    };
    for (size_t i = 0; i < epochs.size(); ++i) {
        if (i > 0) {
            EXPECT_NEAR(epochs[i].secondsOfWeek - epochs[i - 1].secondsOfWeek, 1.0, 1e-6) << i;
        }
        EXPECT_EQ(epochs[i].sats.size(), reference[i].sats.size()) << i;
        EXPECT_EQ(glonass(epochs[i]), glonass(reference[i])) << i;
    }
}
