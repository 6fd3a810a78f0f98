// Epochs of the real u-blox recordings, decoded through the core and written in every RINEX version,
// read back by an independent reader (convbin, which parses our file and writes RINEX 3.04 of its own),
// and our RINEX 3.04 against the independent decoder's reference beside each recording.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ObsHarness.h"
#include "testsupport/Rinex.h"
#include "testsupport/TestNames.h"

using namespace obstest;

namespace {

const char* const kConvbin = "/usr/bin/convbin";
constexpr int32_t kVersions[] = {10, 11, 12, 13, 20, 21, 22};

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs convbin on our file; its RINEX 3.04 output, or a failure message.
testing::AssertionResult Convert(const std::string& input, const std::string& output)
{
    if (access(kConvbin, X_OK) != 0)
        return testing::AssertionFailure() << kConvbin << " is missing: install Debian's rtklib package";
    const std::string command = std::string(kConvbin) + " -r rinex -v 3.04 -f 6 -od -os -oi -ot -ol -o '" +
                                output + "' '" + input + "' > '" + output + ".log' 2>&1";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return testing::AssertionFailure() << command << " failed:\n" << ReadText(output + ".log");
    return testing::AssertionSuccess();
}

// A RINEX 2 observation file read the plain way: the type list, then each epoch's satellites and fields.
std::vector<testsupport::DecodedEpoch> ReadRinex2(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> types;
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos)
        if (line.size() > 60 && line.compare(60, 19, "# / TYPES OF OBSERV") == 0)
            for (size_t i = 6; i + 6 <= 60; i += 6)
                if (line.substr(i, 6) != "      ")
                    types.push_back(line.substr(i + 4, 2));
    std::vector<testsupport::DecodedEpoch> epochs;
    while (std::getline(in, line)) {
        testsupport::RinexCalendar t;
        t.year = std::stoi(line.substr(0, 3));
        t.year += t.year < 80 ? 2000 : 1900;
        t.month = std::stoi(line.substr(3, 3));
        t.day = std::stoi(line.substr(6, 3));
        t.hour = std::stoi(line.substr(9, 3));
        t.minute = std::stoi(line.substr(12, 3));
        t.second = std::stod(line.substr(15, 11));
        testsupport::DecodedEpoch e;
        testsupport::CalendarToWeek(t, e.week, e.secondsOfWeek);
        const int count = std::stoi(line.substr(29, 3));
        std::vector<std::string> sats;
        for (int i = 0; i < count; ++i) {
            if (i > 0 && i % 12 == 0)
                std::getline(in, line);
            sats.push_back(line.substr(32 + 3 * (i % 12), 3));
        }
        for (const std::string& sat : sats) {
            std::string fields;
            for (size_t i = 0; i < types.size(); i += 5) {
                std::getline(in, line);
                line.resize(80, ' ');
                fields += line;
            }
            for (size_t i = 0; i < types.size(); ++i) {
                const std::string value = fields.substr(i * 16, 14);
                if (value.find_first_not_of(' ') != std::string::npos)
                    e.sats[sat][types[i]] = std::stod(value);
            }
        }
        epochs.push_back(std::move(e));
    }
    return epochs;
}

// RINEX 2 names a field by kind and band only, and the independent reader picks RINEX 3 attributes of its
// own: both sides are compared as, per satellite, the values of each kind and band ("C1" holds C1 and P1).
std::vector<testsupport::DecodedEpoch> ByKindAndBand(const std::vector<testsupport::DecodedEpoch>& epochs)
{
    std::vector<testsupport::DecodedEpoch> out;
    for (const auto& e : epochs) {
        testsupport::DecodedEpoch g{e.week, e.secondsOfWeek, {}};
        for (const auto& [sat, obs] : e.sats) {
            std::map<std::string, std::vector<double>> groups;
            for (const auto& [code, value] : obs)
                groups[std::string(1, code[0] == 'P' ? 'C' : code[0]) + code[1]].push_back(value);
            for (auto& [group, values] : groups) {
                std::sort(values.begin(), values.end());
                for (size_t i = 0; i < values.size(); ++i)
                    g.sats[sat][group + "#" + std::to_string(i)] = values[i];
            }
        }
        out.push_back(std::move(g));
    }
    return out;
}

// The phases the reference leaves out by its own standard-deviation threshold (carrier-phase standard
// deviation index above 5 in RXM-RAWX), by receiver time of week and satellite.
using Dropped = std::map<long long, std::set<std::pair<std::string, std::string>>>;

Dropped NoisyPhases(const std::vector<uint8_t>& d)
{
    // (gnssId, sigId) -> RINEX 3 attribute of the phase, as the reference names it.
    static const std::map<std::pair<int, int>, std::string> kCodes = {
        {{0, 0}, "1C"}, {{0, 3}, "2L"}, {{0, 4}, "2S"}, {{1, 0}, "1C"}, {{2, 0}, "1C"}, {{2, 1}, "1B"},
        {{2, 5}, "7I"}, {{2, 6}, "7Q"}, {{3, 0}, "2I"}, {{3, 1}, "2I"}, {{3, 2}, "7I"}, {{3, 3}, "7I"},
        {{5, 0}, "1C"}, {{5, 5}, "2L"}, {{6, 0}, "1C"}, {{6, 2}, "2C"}};
    static const char kLetters[] = "GSECIJR";
    Dropped out;
    for (size_t i = 0; i + 8 <= d.size(); ++i) {
        if (d[i] != 0xB5 || d[i + 1] != 0x62 || d[i + 2] != 0x02 || d[i + 3] != 0x15)
            continue;
        const size_t length = d[i + 4] | (d[i + 5] << 8);
        if (i + 6 + length > d.size() || length < 16)
            continue;
        const uint8_t* p = d.data() + i + 6;
        double tow = 0;
        std::memcpy(&tow, p, 8);
        const int week = p[8] | (p[9] << 8);
        const size_t n = p[11];
        auto& set = out[std::llround((week * 604800.0 + tow) * 10)];
        for (size_t m = 0; m < n && 16 + 32 * (m + 1) <= length; ++m) {
            const uint8_t* s = p + 16 + 32 * m;
            const int gnss = s[20], sv = s[21], sig = s[22];
            const auto code = kCodes.find({gnss, sig});
            if ((s[28] & 0x0F) <= 5 || code == kCodes.end() || gnss > 6)
                continue;
            char name[8];
            std::snprintf(name, sizeof name, "%c%02d", kLetters[gnss], gnss == 1 ? sv - 100 : sv);
            set.insert({name, "L" + code->second});
        }
    }
    return out;
}

void RenameBdsBand1(std::vector<testsupport::DecodedEpoch>& epochs)
{
    for (auto& e : epochs)
        for (auto& [sat, obs] : e.sats) {
            if (sat[0] != 'C')
                continue;
            std::map<std::string, double> renamed;
            for (const auto& [name, value] : obs) {
                std::string code = name;
                if (code.size() == 3 && code[1] == '1' &&
                    (code[2] == 'I' || code[2] == 'Q' || code[2] == 'X'))
                    code[1] = '2';
                renamed[code] = value;
            }
            obs = std::move(renamed);
        }
}

void DropBdsBand1(std::vector<testsupport::DecodedEpoch>& epochs)
{
    for (auto& e : epochs) {
        for (auto& [sat, obs] : e.sats)
            if (sat[0] == 'C')
                std::erase_if(obs, [](const auto& o) { return o.first[1] == '1'; });
        std::erase_if(e.sats, [](const auto& s) { return s.second.empty(); });
    }
}

std::string Stem(const std::string& file)
{
    return file.substr(0, file.rfind('.'));
}

class ObsRealData : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        path_ = std::string(KVL_DATA_DIR) + "/ubx/" + GetParam();
        data_ = ReadBytes(path_);
        ASSERT_FALSE(data_.empty()) << "missing recording " << path_;
        decoded_ = DecodeThroughCore(data_);
        ASSERT_FALSE(decoded_.epochs.empty())
            << "the core decoded no epoch of " << path_ << " (is the u-blox plug-in built beside the core?)";
        dir_ = NewTempDir();
    }
    void TearDown() override
    {
        if (!HasFailure() && !dir_.empty())
            std::filesystem::remove_all(dir_);
        else if (!dir_.empty())
            std::printf("files kept in %s\n", dir_.c_str());
    }

    std::string path_;
    std::vector<uint8_t> data_;
    Decoded decoded_;
    std::string dir_;
};

} // namespace

// Every version of our file, read back by the independent reader: the same epochs, satellites and values
// at the precision RINEX carries.
TEST_P(ObsRealData, IndependentReaderReadsEveryVersion)
{
    testsupport::CompareOptions exact;
    exact.codeTolerance = exact.phaseTolerance = exact.dopplerTolerance = exact.snrTolerance = 1e-6;
    exact.otherTolerance = 1e-6;
    for (int32_t version : kVersions) {
        SCOPED_TRACE(version);
        const std::string ours = dir_ + "/ours" + std::to_string(version) + ".obs";
        const std::string theirs = dir_ + "/convbin" + std::to_string(version) + ".obs";
        const std::string text = WriteRinex(decoded_, version);
        std::string forReader = text;
        // The reader takes a 2.12 file's types in the draft's attribute-letter form (CA, LA, ...) and drops
        // C1, L1, ...; our 2.12 carries the 2.11 names, so it is handed over as what it holds.
        if (version == 13)
            forReader.replace(0, 9, "     2.11");
        std::ofstream(ours, std::ios::binary) << forReader;
        ASSERT_TRUE(Convert(ours, theirs));
        const auto read = testsupport::ReadRinexObs(theirs);
        ASSERT_EQ(read.epochs.size(), decoded_.epochs.size());

        std::vector<testsupport::DecodedEpoch> mine;
        std::vector<testsupport::RinexObsEpoch> reference = read.epochs;
        if (version >= 20) {
            mine = testsupport::AsDecoded(testsupport::ParseRinexObs(text, ours).epochs);
        } else {
            mine = ByKindAndBand(ReadRinex2(text));
            const auto grouped = ByKindAndBand(testsupport::AsDecoded(read.epochs));
            // Back into the reader's record form so that CompareObs can take it as the reference.
            reference.clear();
            for (const auto& g : grouped) {
                testsupport::RinexObsEpoch r;
                r.week = g.week;
                r.secondsOfWeek = g.secondsOfWeek;
                for (const auto& [sat, obs] : g.sats)
                    for (const auto& [code, value] : obs)
                        r.sats[sat][code].value = value;
                reference.push_back(std::move(r));
            }
        }
        // BDS B1I is band 1 in RINEX 3.02 and 2 from 3.03 on: the reader writes 3.04.
        if (version == 20)
            RenameBdsBand1(mine);
        // RINEX 2 has no BDS: the reader takes BDS B1 as band 2 and has no name for our C1/L1/D1/S1 of it.
        if (version == 11)
            DropBdsBand1(mine);
        size_t values = 0;
        for (const auto& e : mine)
            for (const auto& [sat, obs] : e.sats)
                values += obs.size();
        const auto report = testsupport::CompareObs(mine, reference, exact);
        EXPECT_TRUE(report.Clean()) << report.Text();
        EXPECT_EQ(report.comparedValues, values);
        EXPECT_GT(values, 100u);
    }
}

// Our RINEX 3.04 against the independent decoder's reference. Expected differences, as the plug-in's own
// tests document them: the reference drops carrier phases by a standard-deviation threshold of its own,
// and it starts ubx_20080526 five epochs later; C/N0 is quantised there to 0.25 dB-Hz.
TEST_P(ObsRealData, Rinex304MatchesTheReference)
{
    const std::string reference = Stem(path_) + ".ref.obs";
    const auto ref = testsupport::ReadRinexObs(reference);
    ASSERT_FALSE(ref.epochs.empty());
    const std::string text = WriteRinex(decoded_, 22);
    auto ours = testsupport::AsDecoded(testsupport::ParseRinexObs(text, "ours 3.04").epochs);

    const double first = ref.epochs.front().week * 604800.0 + ref.epochs.front().secondsOfWeek;
    const size_t before = ours.size();
    std::erase_if(ours, [&](const auto& e) { return e.week * 604800.0 + e.secondsOfWeek < first - 0.001; });
    EXPECT_LE(before - ours.size(), 5u);

    const Dropped dropped = NoisyPhases(data_);
    for (auto& e : ours) {
        const auto noisy = dropped.find(std::llround((e.week * 604800.0 + e.secondsOfWeek) * 10));
        if (noisy == dropped.end())
            continue;
        for (const auto& [sat, obs] : noisy->second)
            if (e.sats.count(sat))
                e.sats[sat].erase(obs);
    }
    testsupport::CompareOptions options;
    options.snrStep = 0.25;
    const auto report = testsupport::CompareObs(ours, ref.epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Ubx, ObsRealData,
                         ::testing::Values("ubx_20080526.ubx", "20230919-114418.ubx",
                                           "ublox-zed-f9p_hpg1.11.log", "ublox-neo-m8t.log",
                                           "pygpsdata-RXMRAWX.log"),
                         [](const auto& info) { return testsupport::TestName(info.param); });
