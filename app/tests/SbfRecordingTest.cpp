// KvltoRinex on the SBF recordings: observations value by value against the reference an independent
// decoder made of them, navigation records field by field, the positions an independent solver gets from
// our navigation files, and recordings cut short.
#include <gtest/gtest.h>

#include <cmath>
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

std::string SbfData(const std::string& name)
{
    return std::string(KVL_DATA_DIR) + "/sbf/" + name;
}

// Converts the recording (or the bytes given for it) in a folder of its own; the data folder stays
// untouched.
testtools::RunResult Convert(const TempDir& dir, const std::string& name,
                             const std::vector<uint8_t>* bytes = nullptr)
{
    if (bytes)
        EXPECT_TRUE(testtools::WriteBytes(dir / name, *bytes));
    else
        EXPECT_EQ(symlink(SbfData(name).c_str(), (dir / name).c_str()), 0);
    return testtools::Run(kProgram, {dir / name}, dir.path());
}

std::vector<testsupport::RinexObsEpoch> OurEpochs(const TempDir& dir)
{
    const auto files = dir.NamesEndingWith("O.rnx");
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::vector<testsupport::RinexObsEpoch>{}
                         : testsupport::ReadRinexObs(dir / files[0]).epochs;
}

int Prn(const std::string& sat)
{
    return std::atoi(sat.c_str() + 1);
}
} // namespace

// The reference differs from the recording's definition in ways checked here once and then allowed for:
// - GPS L2: the receiver tracks L2C (its pilot) and L2 P(Y) semi-codelessly. Our decoder keeps them under
//   the framework's L2C and L2P codes, which RINEX 3 names "2C" and "2P"; the reference names them "2L" and
//   "2W". The values are the same.
// - C/N0: the reference writes the receiver's C/N0 divided by 250 (0.109 where the block holds 27.25 dB-Hz,
//   a value no receiver tracks at); scaled back, it equals ours to its printed precision.
// - Its numbering stops at E30 and at SBAS PRN 142: E34, E36 and S48 (PRN 148) exist and are ours only.
// - It keeps one E5 signal per Galileo satellite, the first of E5a and E5b in the block; ours has both, and
//   the second one's code, phase and Doppler agree with the first one's for its carrier.
class SbfRecording : public ::testing::TestWithParam<const char*> {};

TEST_P(SbfRecording, ObservationsEqualTheReference)
{
    const std::string name = GetParam();
    const std::string stem = SbfData(name.substr(0, name.rfind('.')));
    std::ifstream probe(SbfData(name));
    ASSERT_TRUE(probe.good()) << "missing recording " << SbfData(name);
    auto reference = testsupport::ReadRinexObs(stem + ".ref.obs");
    ASSERT_FALSE(reference.epochs.empty());

    TempDir dir;
    const auto run = Convert(dir, name);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto ours = testsupport::AsDecoded(OurEpochs(dir));
    ASSERT_EQ(ours.size(), reference.epochs.size());

    for (auto& e : reference.epochs)
        for (auto& [sat, obs] : e.sats)
            for (auto& [code, field] : obs)
                if (code[0] == 'S' && field.value)
                    *field.value *= 250.0;
    std::set<std::string> refSats;
    for (const auto& e : reference.epochs)
        for (const auto& [sat, obs] : e.sats)
            refSats.insert(sat);
    size_t renamed = 0, beyondNumbering = 0, secondE5 = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        auto& sats = ours[i].sats;
        for (auto it = sats.begin(); it != sats.end();) {
            const std::string& sat = it->first;
            if (!refSats.count(sat)) {
                EXPECT_TRUE((sat[0] == 'E' && Prn(sat) > 30) || (sat[0] == 'S' && Prn(sat) > 42)) << sat;
                ++beyondNumbering;
                it = sats.erase(it);
                continue;
            }
            std::map<std::string, double> obs;
            for (const auto& [code, value] : it->second) {
                std::string c = code;
                if (sat[0] == 'G' && (c.substr(1) == "2C" || c.substr(1) == "2P")) {
                    c[2] = c[2] == 'C' ? 'L' : 'W';
                    ++renamed;
                }
                obs[c] = value;
            }
            const auto refSat = reference.epochs[i].sats.find(sat);
            if (sat[0] == 'E' && refSat != reference.epochs[i].sats.end()) {
                for (const char* band : {"5Q", "7Q"}) {
                    if (refSat->second.count(std::string("C") + band))
                        continue;
                    for (const char kind : {'C', 'L', 'D', 'S'})
                        secondE5 += obs.erase(kind + std::string(band));
                }
            }
            it->second = obs;
            ++it;
        }
    }
    testsupport::CompareOptions options;
    options.snrTolerance = 0.126; // the reference's three decimals, times 250
    // Dopplers come in 0.1 mHz: at an exact half the reference rounds the third decimal up, ours to even.
    options.dopplerTolerance = 0.0011;
    const auto report = testsupport::CompareObs(ours, reference.epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 300u);
    EXPECT_GT(renamed, 0u);
    std::printf("%s: %zu epochs, %zu values compared; ours only: %zu satellite epochs beyond the reference's "
                "numbering, %zu values of second E5 signals\n",
                name.c_str(), report.matchedEpochs, report.comparedValues, beyondNumbering, secondE5);
}

INSTANTIATE_TEST_SUITE_P(Sbf, SbfRecording,
                         ::testing::Values("log_0000.sbf", "pygpsdata_x5_measurements.log"),
                         [](const auto& info) { return testsupport::TestName(info.param); });

namespace {
std::map<std::string, std::vector<testsupport::RinexNavRecord>> NavRecordsIn(const TempDir& dir)
{
    std::map<std::string, std::vector<testsupport::RinexNavRecord>> ours;
    for (const std::string& name : dir.NamesEndingWith("N.rnx"))
        for (const auto& [sat, records] : testsupport::ReadRinexNav(dir / name).records)
            ours[sat].insert(ours[sat].end(), records.begin(), records.end());
    return ours;
}

bool SameToc(const testsupport::RinexNavRecord& a, const testsupport::RinexNavRecord& b)
{
    return a.toc.year == b.toc.year && a.toc.month == b.toc.month && a.toc.day == b.toc.day &&
           a.toc.hour == b.toc.hour && a.toc.minute == b.toc.minute &&
           std::fabs(a.toc.second - b.toc.second) < 0.5;
}

// Fields the blocks do not carry as the reference writes them, by system and index among the record's
// numbers:
//   G/E 27 transmission time: ours the block's time tag, the reference one time of its own for all.
//   E 20 data sources: the reference prints the block's source byte (2 for I/NAV) instead of RINEX bits;
//     ours is bit 0 (I/NAV), checked in the block tests.
//   R 2 frame time: the GLONASS block has none; both sides put a reception time there.
bool Skipped(char system, size_t index)
{
    switch (system) {
    case 'G': return index == 27;
    case 'E': return index == 20 || index >= 27;
    case 'R': return index == 2;
    default: return false;
    }
}

// The reference puts the two status bits of Galileo's E5b at bits 5-6 of the health (68 where the block
// says E1-B and E5b "in test", 0x55); RINEX has them at bits 7-8 (260), where ours are.
double AsRinexPlaces(char system, size_t index, double reference)
{
    if (system != 'E' || index != 24)
        return reference;
    const auto bits = static_cast<uint32_t>(reference);
    return static_cast<double>((bits & 0x1Fu) | (bits >> 5 & 3u) << 7);
}

// The reference rounds GLONASS velocities to single precision in m/s; ours keep the block's values, which
// lie on the broadcast resolution of 2^-20 km/s.
double AsReferenceRounds(char system, size_t index, double value)
{
    if (system != 'R' || (index != 4 && index != 8 && index != 12))
        return value;
    // Twelve printed digits keep the grid to within 1e-5 of its step.
    EXPECT_NEAR(std::nearbyint(std::ldexp(value, 20)), std::ldexp(value, 20), 1e-4) << "velocity " << value;
    return static_cast<float>(static_cast<float>(value) * 1000.0f) / 1000.0;
}

// RINEX prints twelve significant digits.
bool NavEqual(double ours, double ref)
{
    if (std::isnan(ours) || std::isnan(ref))
        return std::isnan(ours) == std::isnan(ref);
    return std::fabs(ours - ref) <= std::max(1e-11 * std::fabs(ref), 1e-18);
}

struct NavCase {
    const char* file;
    size_t records; // of the reference's GPS, GLONASS and Galileo records
};
void PrintTo(const NavCase& c, std::ostream* os)
{
    *os << c.file;
}
} // namespace

class SbfNavigation : public ::testing::TestWithParam<NavCase> {};

// SBAS records (GEO navigation blocks) are not decoded.
TEST_P(SbfNavigation, RecordsEqualTheReference)
{
    const NavCase& c = GetParam();
    const std::string name = c.file;
    std::ifstream probe(SbfData(name));
    ASSERT_TRUE(probe.good()) << "missing recording " << SbfData(name);
    const auto reference = testsupport::ReadRinexNav(SbfData(name.substr(0, name.rfind('.')) + ".ref.nav"));
    TempDir dir;
    const auto run = Convert(dir, name);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto ours = NavRecordsIn(dir);
    size_t found = 0, fields = 0;
    for (const auto& [sat, records] : reference.records) {
        if (!std::strchr("GRE", sat[0]))
            continue;
        for (const auto& r : records) {
            const testsupport::RinexNavRecord* match = nullptr;
            for (const auto& o : ours[sat])
                if (SameToc(o, r))
                    match = &o;
            if (!match) {
                ADD_FAILURE() << name << ": no record of ours for " << sat << " " << r.toc.hour << ":"
                              << r.toc.minute;
                continue;
            }
            ++found;
            for (size_t i = 0; i < r.fields.size() && i < match->fields.size(); ++i) {
                if (Skipped(sat[0], i))
                    continue;
                ++fields;
                EXPECT_TRUE(NavEqual(AsReferenceRounds(sat[0], i, match->fields[i]),
                                     AsRinexPlaces(sat[0], i, r.fields[i])))
                    << name << " " << sat << " field " << i << ": " << match->fields[i] << " vs "
                    << r.fields[i];
            }
        }
    }
    EXPECT_EQ(found, c.records);
    std::vector<std::string> navFiles;
    for (const std::string& n : dir.NamesEndingWith("N.rnx"))
        navFiles.push_back(dir / n);
    solvercheck::ExpectReferenceIonosphere(navFiles, SbfData(name.substr(0, name.rfind('.')) + ".ref.nav"));
    // BDS records: the reference has none to compare with, ours are there.
    EXPECT_FALSE(ours["C05"].empty() && ours["C08"].empty());
    std::printf("%s: %zu reference records found in ours, %zu fields compared\n", name.c_str(), found,
                fields);
}

INSTANTIATE_TEST_SUITE_P(Sbf, SbfNavigation,
                         ::testing::Values(NavCase{"log_0000.sbf", 44}, NavCase{"all_blocks_0000.sbf", 32}),
                         [](const auto& info) {
                             return std::string(info.param.file).substr(0, std::strlen(info.param.file) - 4);
                         });

namespace {
// The single-point solver's ECEF positions by epoch, from the reference observations and the given
// navigation files, with the systems in an options file (its -sys switch adds to the default systems).
std::map<std::string, std::vector<double>> Solve(const TempDir& dir, const std::string& tag, int navsys,
                                                 const std::vector<std::string>& navFiles)
{
    const std::string options = dir / (tag + ".conf");
    const std::string output = dir / (tag + ".pos");
    std::ofstream(options) << "pos1-posmode=single\npos1-navsys=" << navsys << "\n";
    std::string command =
        "rnx2rtkp -p 0 -k " + options + " -e -o " + output + " " + SbfData("log_0000.ref.obs");
    for (const std::string& f : navFiles)
        command += " " + f;
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    std::map<std::string, std::vector<double>> positions;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string date, time;
        double x, y, z;
        if (line[0] != '%' && f >> date >> time >> x >> y >> z)
            positions[date + " " + time] = {x, y, z};
    }
    return positions;
}
} // namespace

// GPS alone, and GPS, GLONASS and Galileo together. GLONASS alone (four satellites) lies 0.2 m apart: the
// reference's velocities are rounded to single precision in m/s (RecordsEqualTheReference shows it), ours
// are the broadcast values. BDS: the reference file has no BDS records; ours are checked against GPS.
TEST(SbfSolver, NavigationFilesGiveTheReferencePositions)
{
    ASSERT_EQ(std::system("command -v rnx2rtkp >/dev/null 2>&1"), 0) << "rnx2rtkp is not installed";
    std::ifstream probe(SbfData("log_0000.sbf"));
    ASSERT_TRUE(probe.good()) << "missing recording " << SbfData("log_0000.sbf");
    TempDir dir;
    const auto run = Convert(dir, "log_0000.sbf");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> ours;
    for (const std::string& n : dir.NamesEndingWith("N.rnx"))
        ours.push_back(dir / n);
    ASSERT_EQ(ours.size(), 4u);
    for (const int navsys : {1, 1 + 4 + 8}) {
        SCOPED_TRACE(navsys);
        const auto a = Solve(dir, "ours" + std::to_string(navsys), navsys, ours);
        const auto b = Solve(dir, "ref" + std::to_string(navsys), navsys, {SbfData("log_0000.ref.nav")});
        EXPECT_EQ(b.size(), 12u);
        EXPECT_EQ(a.size(), b.size());
        for (const auto& [time, r] : b) {
            const auto it = a.find(time);
            ASSERT_NE(it, a.end()) << time;
            const auto& o = it->second;
            EXPECT_LE(std::hypot(o[0] - r[0], o[1] - r[1], o[2] - r[2]), 0.01) << time;
        }
    }
    // BDS alone, against GPS alone: a few metres apart, as single-point solutions of two systems are. BDS
    // records dated 14 s off (BDS time taken for GPS time) would put the satellites tens of km away.
    const auto gps = Solve(dir, "gps", 1, ours);
    const auto bds = Solve(dir, "bds", 32, ours);
    EXPECT_EQ(bds.size(), 12u);
    for (const auto& [time, b] : bds) {
        const auto it = gps.find(time);
        ASSERT_NE(it, gps.end()) << time;
        EXPECT_LE(std::hypot(b[0] - it->second[0], b[1] - it->second[1], b[2] - it->second[2]), 10.0) << time;
    }
}

// A recording cut inside a block converts every block before the cut; one without a whole block is
// refused with a message, and nothing is written.
TEST(SbfTruncated, CutRecordingsKeepEveryWholeEpoch)
{
    const auto whole = testtools::ReadBytes(SbfData("log_0000.sbf"));
    ASSERT_FALSE(whole.empty()) << "missing recording " << SbfData("log_0000.sbf");
    TempDir full;
    ASSERT_EQ(Convert(full, "log_0000.sbf").exitCode, 0);
    const auto all = OurEpochs(full);
    ASSERT_EQ(all.size(), 12u);

    for (const size_t cut : {size_t{40000}, size_t{61234}, whole.size() - 3}) {
        SCOPED_TRACE(cut);
        // Measurement blocks that end before the cut.
        size_t complete = 0;
        for (size_t i = 0; i + 8 <= cut;) {
            if (whole[i] != '$' || whole[i + 1] != '@') {
                ++i;
                continue;
            }
            const size_t length = whole[i + 6] | (whole[i + 7] << 8);
            if ((whole[i + 4] | ((whole[i + 5] & 0x1F) << 8)) == 4027 && i + length <= cut)
                ++complete;
            i += std::max<size_t>(length, 8);
        }
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        TempDir dir;
        const auto run = Convert(dir, "cut.sbf", &bytes);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto epochs = OurEpochs(dir);
        ASSERT_EQ(epochs.size(), complete);
        const std::vector<testsupport::RinexObsEpoch> before(
            all.begin(), all.begin() + static_cast<std::ptrdiff_t>(complete));
        const auto report = testsupport::CompareObs(testsupport::AsDecoded(epochs), before);
        EXPECT_TRUE(report.Clean()) << report.Text();
    }

    for (const size_t cut : {size_t{5}, size_t{50}}) {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        TempDir dir;
        const auto run = Convert(dir, "cut.sbf", &bytes);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find("no known raw data format"), std::string::npos) << run.err;
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"cut.sbf"});
    }
}

// Headers whose length field is below the header's own 8 bytes (as a false "$@" inside other data may
// have) hide none of the blocks behind them.
TEST(SbfTruncated, HeadersWithShortLengthsHideNoBlock)
{
    const auto whole = testtools::ReadBytes(SbfData("log_0000.sbf"));
    ASSERT_FALSE(whole.empty()) << "missing recording " << SbfData("log_0000.sbf");
    std::vector<uint8_t> bytes;
    for (const uint8_t length : {0, 3, 7})
        bytes.insert(bytes.end(), {'$', '@', 0x34, 0x12, 0xBB, 0x0F, length, 0});
    bytes.insert(bytes.end(), whole.begin(), whole.end());
    TempDir dir;
    const auto run = Convert(dir, "false.sbf", &bytes);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(OurEpochs(dir).size(), 12u);
}
