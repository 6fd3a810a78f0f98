// KvltoRinex on the Crescent and GREIS recordings: the observation files must hold the values of the
// reference an independent decoder made of each recording, their navigation files must give an
// independent solver the positions the reference navigation files give it, and recordings without a
// readable format or cut short must end clearly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "SolverCheck.h"
#include "TestTools.h"
#include "testsupport/Rinex.h"
#include "testsupport/TestNames.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
const std::string kData = KVL_DATA_DIR;

struct Conversion {
    int exitCode = -1;
    std::string err;
    std::vector<std::string> obs; // paths of the observation files
    std::vector<std::string> nav; // paths of the navigation files
};

// Runs the program on a file in dir (it writes beside its input).
Conversion Convert(const TempDir& dir, const std::string& name)
{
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

// The recording linked into dir, so that the data folder stays untouched.
Conversion ConvertRecording(const TempDir& dir, const std::string& relative)
{
    const std::string source = kData + "/" + relative;
    const std::string name = relative.substr(relative.rfind('/') + 1);
    EXPECT_EQ(access(source.c_str(), R_OK), 0) << "missing recording " << source;
    EXPECT_EQ(symlink(source.c_str(), (dir / name).c_str()), 0);
    return Convert(dir, name);
}

std::string Stem(const std::string& relative)
{
    return kData + "/" + relative.substr(0, relative.rfind('.'));
}

int64_t Key(int week, double secondsOfWeek)
{
    return std::llround((week * 604800.0 + secondsOfWeek) * 1000.0);
}

// Our navigation files against the reference's, through the solver on the reference observations.
void ExpectReferencePositions(const TempDir& dir, const std::string& relative, const Conversion& c,
                              int navsys, size_t minEpochs)
{
    solvercheck::ExpectReferencePositions(dir, Stem(relative) + ".ref.obs", c.nav,
                                          Stem(relative) + ".ref.nav", navsys, minEpochs);
}

// ---- Crescent ----

constexpr const char* kCrescent = "hemisphere/cres_20080526.bin";
constexpr double kGpsL1Wavelength = 0.190293672798365;

// Per epoch, the satellites of block 96 whose track status (the low nibble of the Doppler word) lacks
// bit 0: the receiver does not vouch for their carrier phase there. The reference leaves those phases
// out; the decoder writes them as the block gives them.
std::map<int64_t, std::set<std::string>> UntrackedPhases(const std::vector<uint8_t>& d)
{
    auto u16 = [&](size_t i) { return static_cast<uint16_t>(d[i] | (d[i + 1] << 8)); };
    std::map<int64_t, std::set<std::string>> out;
    for (size_t i = 0; i + 12 <= d.size(); ++i) {
        if (std::memcmp(&d[i], "$BIN", 4) != 0 || u16(i + 4) != 96 || u16(i + 6) != 300 || i + 312 > d.size())
            continue;
        double seconds;
        std::memcpy(&seconds, &d[i + 12], 8);
        auto& sats = out[Key(static_cast<int16_t>(u16(i + 10)), seconds)];
        for (size_t r = i + 20; r < i + 308; r += 24) {
            if (d[r + 2] == 0 || (d[r + 4] & 1))
                continue;
            char name[8];
            std::snprintf(name, sizeof name, "%c%02d", d[r] < 120 ? 'G' : 'S',
                          d[r] < 120 ? d[r] : d[r] - 100);
            sats.insert(name);
        }
    }
    return out;
}
} // namespace

TEST(CrescentRecording, ObservationsEqualTheReference)
{
    TempDir dir;
    const Conversion c = ConvertRecording(dir, kCrescent);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    ASSERT_EQ(c.obs.size(), 1u);
    auto ours = testsupport::AsDecoded(testsupport::ReadRinexObs(c.obs[0]).epochs);
    const auto untracked = UntrackedPhases(testtools::ReadBytes(kData + "/" + kCrescent));
    size_t removed = 0;
    for (auto& e : ours) {
        auto it = untracked.find(Key(e.week, e.secondsOfWeek));
        if (it != untracked.end())
            for (const std::string& sat : it->second)
                removed += e.sats.count(sat) ? e.sats[sat].erase("L1C") : 0;
    }
    EXPECT_EQ(removed, 14u);

    testsupport::CompareOptions options;
    // Block 96 gives the phase in metres; the decoder adds a constant number of whole cycles.
    options.phaseWholeCycles = true;
    // The Doppler sits in bits 4 to 31 of its word: the reference divides the word by 16, which takes a
    // negative value one step (2^-12 m/s) towards zero where the low bits are set; ours shifts.
    options.dopplerTolerance = std::ldexp(1.0, -12) / kGpsL1Wavelength + 0.0011;
    const auto report = testsupport::CompareObs(
        ours, testsupport::ReadRinexObs(Stem(kCrescent) + ".ref.obs").epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_EQ(report.matchedEpochs, 312u);
    EXPECT_GT(report.comparedValues, 13000u);
    std::printf("%s: %zu epochs, %zu values compared\n", kCrescent, report.matchedEpochs,
                report.comparedValues);
}

TEST(CrescentRecording, NavigationGivesTheSolverTheReferencePositions)
{
    TempDir dir;
    const Conversion c = ConvertRecording(dir, kCrescent);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    ASSERT_EQ(c.nav.size(), 1u);
    // GPS: the SBAS records of the reference come from blocks that carry SBAS messages, which are not
    // decoded.
    ExpectReferencePositions(dir, kCrescent, c, 1, 300);
}

// ---- GREIS ----

struct GreisCase {
    const char* file;
    size_t missingEpochs; // reference epochs that ours lack
    size_t minValues;
    bool navigation; // a reference navigation file exists
};

void PrintTo(const GreisCase& c, std::ostream* os)
{
    *os << c.file;
}

class GreisRecording : public ::testing::TestWithParam<GreisCase> {};

// Compared: GPS and GLONASS on the signals of the messages decoded (C/A code, phase and Doppler; L2 P code
// and phase). The reference also reads the messages of the other signals and levels, and numbers the
// SBAS, QZSS and Galileo entries of the satellite list, which the decoder leaves without a number.
TEST_P(GreisRecording, ObservationsEqualTheReference)
{
    const GreisCase& p = GetParam();
    TempDir dir;
    const Conversion c = ConvertRecording(dir, p.file);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    ASSERT_EQ(c.obs.size(), 1u);
    auto ours = testsupport::AsDecoded(testsupport::ReadRinexObs(c.obs[0]).epochs);
    auto reference = testsupport::ReadRinexObs(Stem(p.file) + ".ref.obs").epochs;
    std::map<char, std::set<std::string>> codes;
    for (auto& e : ours)
        for (auto& [sat, obs] : e.sats) {
            // L2 P(Y), tracked without the code: "W" in the reference, "P" in ours.
            for (const char* band : {"C2P", "L2P"})
                if (sat[0] == 'G' && obs.count(band)) {
                    obs[std::string(band).substr(0, 2) + "W"] = obs[band];
                    obs.erase(band);
                }
            for (const auto& [code, value] : obs)
                codes[sat[0]].insert(code);
        }
    EXPECT_EQ(codes['G'], (std::set<std::string>{"C1C", "L1C", "D1C", "C2W", "L2W"}));
    for (auto& e : reference) {
        std::erase_if(e.sats, [](const auto& s) { return s.first[0] != 'G' && s.first[0] != 'R'; });
        for (auto& [sat, obs] : e.sats)
            std::erase_if(obs, [&](const auto& o) { return !codes[sat[0]].count(o.first); });
    }
    // Both sides print three decimals: one unit of the last digit apart is the same value.
    testsupport::CompareOptions options;
    options.codeTolerance = options.phaseTolerance = options.dopplerTolerance = 0.0011;
    const auto report = testsupport::CompareObs(ours, reference, options);
    EXPECT_EQ(report.missingEpochs, p.missingEpochs) << report.Text();
    EXPECT_EQ(report.Findings() - report.missingEpochs, 0u) << report.Text();
    EXPECT_GE(report.comparedValues, p.minValues);
    std::printf("%s: %zu epochs, %zu values compared\n", p.file, report.matchedEpochs, report.comparedValues);
}

TEST_P(GreisRecording, NavigationGivesTheSolverTheReferencePositions)
{
    const GreisCase& p = GetParam();
    TempDir dir;
    const Conversion c = ConvertRecording(dir, p.file);
    ASSERT_EQ(c.exitCode, 0) << c.err;
    if (!p.navigation) {
        EXPECT_TRUE(c.nav.empty()); // the recording carries no ephemerides
        return;
    }
    ASSERT_EQ(c.nav.size(), 2u); // GPS and GLONASS
    for (int navsys : {1, 4, 1 + 4})
        ExpectReferencePositions(dir, p.file, c, navsys, 120);
}

INSTANTIATE_TEST_SUITE_P(Greis, GreisRecording,
                         ::testing::Values(
                             // The recording is cut inside its last epoch, before the message that closes it:
                             // the reference writes the part it has, ours nothing.
                             GreisCase{"javad/javad_20110115.jps", 1, 10000, true},
                             GreisCase{"javad/greis-def.log", 0, 400, false}),
                         [](const auto& info) {
                             const std::string file = info.param.file;
                             return testsupport::TestName(file.substr(file.find('/') + 1));
                         });

// ---- Recordings without a readable format, and recordings cut short ----

TEST(ReceiverRecordingEnds, RawGreisWithoutReceiverDateIsDatedByItsGpsTime)
{
    // No receiver date: each epoch's GPS time message (week 1003 modulo 1024, 02:00:11 on Sunday) dates it,
    // 2018-11-11 (the log's header says 2018-11-10, local time at UTC-8). The log begins inside an epoch,
    // before its satellite list: 119 of the 120 epochs it closes.
    TempDir dir;
    const Conversion c = ConvertRecording(dir, "javad/greis-raw-2m.log");
    ASSERT_EQ(c.exitCode, 0) << c.err;
    ASSERT_EQ(c.obs.size(), 1u);
    EXPECT_TRUE(c.nav.empty());
    const auto epochs = testsupport::ReadRinexObs(c.obs[0]).epochs;
    ASSERT_EQ(epochs.size(), 119u);
    for (size_t i = 0; i < epochs.size(); ++i) {
        EXPECT_EQ(epochs[i].week, 2027);
        EXPECT_DOUBLE_EQ(epochs[i].secondsOfWeek, 7211.0 + static_cast<double>(i));
    }
}

// A recording cut at its end keeps every whole epoch before the cut. One cut at its start keeps every epoch
// after it: a GREIS log's tail begins after the receiver date, which the log gives again later (at 161889),
// and its epochs before that, with their time of day only (an ephemeris before them gives a week, no day),
// go on the day the log gives later, as in the whole log.
TEST(ReceiverRecordingEnds, CutRecordingsKeepEveryWholeEpochOnTheirSideOfTheCut)
{
    const struct {
        const char* file;
        size_t from, to; // the bytes kept; 0 for to: the end
        size_t minEpochs;
    } kCases[] = {
        {kCrescent, 0, 100000, 1},
        {kCrescent, 0, 50003, 1},      // inside a frame
        {kCrescent, 0, 261948 + 6, 1}, // inside the header of the last, cut frame
        {"javad/javad_20110115.jps", 0, 50000, 1},
        {"javad/greis-def.log", 0, 8000, 1},
        {"javad/javad_20110115.jps", 34078, 0, 100}, // after ephemerides
        {"javad/javad_20110115.jps", 100000, 0, 70}, // after the last of them
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::string(k.file) + " cut to " + std::to_string(k.from) + ".." + std::to_string(k.to));
        TempDir whole;
        const Conversion full = ConvertRecording(whole, k.file);
        ASSERT_EQ(full.exitCode, 0) << full.err;
        ASSERT_EQ(full.obs.size(), 1u);
        const auto all = testsupport::ReadRinexObs(full.obs[0]).epochs;

        TempDir dir;
        auto bytes = testtools::ReadBytes(kData + "/" + k.file);
        ASSERT_GT(bytes.size(), std::max(k.from, k.to));
        bytes.resize(k.to ? k.to : bytes.size());
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k.from));
        std::ofstream(dir / "cut.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const Conversion c = Convert(dir, "cut.bin");
        ASSERT_EQ(c.exitCode, 0) << c.err;
        ASSERT_EQ(c.obs.size(), 1u);
        const auto cut = testsupport::AsDecoded(testsupport::ReadRinexObs(c.obs[0]).epochs);
        ASSERT_GE(cut.size(), k.minEpochs);
        // The epochs of the whole recording from the cut recording's first (from the start when it starts
        // the whole) to its last.
        std::vector<testsupport::RinexObsEpoch> within;
        for (const auto& e : all)
            if ((k.from == 0 ||
                 Key(e.week, e.secondsOfWeek) >= Key(cut.front().week, cut.front().secondsOfWeek)) &&
                Key(e.week, e.secondsOfWeek) <= Key(cut.back().week, cut.back().secondsOfWeek))
                within.push_back(e);
        const auto report = testsupport::CompareObs(cut, within, {});
        EXPECT_TRUE(report.Clean()) << report.Text();
    }
}
