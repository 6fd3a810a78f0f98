// KvltoRinex on EF files made from the real u-blox and RTCM 3 recordings: each recording is read as the
// program reads it, its epochs and ephemerides are written as EF frames by the core's writer (plain, and
// scrambled under a password), and the program converts the EF file. Its RINEX must give the direct
// conversion's values back at RINEX precision, within what the frames can carry; a scrambled file without
// its password, or with a wrong one, gives no output and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "EpochStore.h"
#include "RawData.h"
#include "ReadGpsData.h"
#include "TestTools.h"
#include "UbxPages.h"
#include "core/DeHub.h"
#include "testsupport/Rinex.h"
#include "testsupport/TestNames.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
const std::string kPassword = "round trip";

// Progress reports of the reading library, as the program's callback receives them.
std::vector<int32_t> reports;
int32_t Progress(void*, void*, uint32_t, int32_t value)
{
    reports.push_back(value);
    return 0;
}

std::vector<std::string> WithSuffix(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(folder + "/" + n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The observation file and the navigation records of one conversion in its own folder.
struct Converted {
    int exitCode = -1;
    std::string err;
    testsupport::RinexObsFile obs;
    std::map<std::string, std::vector<testsupport::RinexNavRecord>> nav;
    size_t files = 0;
};

Converted Convert(const std::string& path, const std::string& password)
{
    Converted c;
    if (password.empty())
        unsetenv("KVLTORINEX_PASSWORD");
    else
        setenv("KVLTORINEX_PASSWORD", password.c_str(), 1);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const auto run = testtools::Run(kProgram, {path}, folder);
    unsetenv("KVLTORINEX_PASSWORD");
    c.exitCode = run.exitCode;
    c.err = run.err;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        c.files += e.path().filename().string().ends_with(".rnx");
    const auto obs = WithSuffix(folder, "O.rnx");
    if (obs.size() == 1)
        c.obs = testsupport::ReadRinexObs(obs[0]);
    for (const std::string& n : WithSuffix(folder, "N.rnx"))
        for (const auto& [sat, records] : testsupport::ReadRinexNav(n).records)
            c.nav[sat].insert(c.nav[sat].end(), records.begin(), records.end());
    return c;
}

// The recording's epochs and ephemerides as the reading library reads them for the program, written as
// one EF file.
bool WriteEf(const readraw::RawDataSet& data, const std::string& path, const std::string& password)
{
    void* core = nullptr;
    int32_t* count = nullptr;
    if (GetGpsDataPointer(&core, nullptr, nullptr, nullptr, nullptr, &count) != 1)
        return false;
    if (!password.empty()) {
        const auto length = static_cast<uint16_t>(password.size());
        GenKvlCmd(core, 0, password.data(), &length, nullptr);
    }
    std::vector<uint8_t> bytes;
    auto take = [&] {
        const auto* p = reinterpret_cast<const uint8_t*>(GetOutputPointer(core));
        bytes.insert(bytes.end(), p, p + *count);
    };
    for (const GnssEph& e : data.ephemerides) {
        GenEph(core, 1008, &e);
        take();
    }
    readraw::EpochStore::Reader reader(data.epochs);
    readraw::StoredEpoch s;
    while (reader.Next(s)) {
        GnssEpoch40 e;
        e.time = s.time;
        e.extra.insert(s.extra.begin(), s.extra.end());
        for (const readraw::StoredSat& sat : s.sats) {
            SatEntry& entry = e.sats[sat.sat];
            entry.sat = sat.sat;
            entry.freqNo = sat.freqNo;
            entry.values.assign(s.Values(sat), s.Values(sat) + sat.valueCount);
            if (sat.elevation != 0)
                e.geometry[sat.sat].elevation = sat.elevation;
        }
        GenObs(core, 1008, nullptr, &e, 0xFE);
        take();
    }
    FreeDataPointer(core);
    return testtools::WriteBytes(path, bytes);
}

struct Tally {
    size_t compared = 0, differing = 0, missingEpochs = 0, missingSats = 0, missingValues = 0, extra = 0,
           lliDirectOnly = 0, lliEfOnly = 0, navRecords = 0, navDiffering = 0;
    std::map<std::string, size_t> missingBy; // system letter and observation kind -> count
    std::map<char, size_t> missingKind;      // observation kind -> count
    std::vector<std::string> lines;
    void Note(const std::string& line)
    {
        if (lines.size() < 20)
            lines.push_back(line);
    }
};

// The EF side against the direct side: the same epochs, the same satellites and values at RINEX precision;
// phases up to whole steps of 2000 cycles (the writer moves its phase offset in such steps). The frames date
// epochs to the millisecond, and every epoch of these recordings lies on one.
constexpr double kSameEpoch = 1e-6;

void CompareObs(const testsupport::RinexObsFile& direct, const testsupport::RinexObsFile& ef, Tally& t)
{
    size_t j = 0;
    for (const auto& d : direct.epochs) {
        const double td = d.week * 604800.0 + d.secondsOfWeek;
        while (j < ef.epochs.size() &&
               ef.epochs[j].week * 604800.0 + ef.epochs[j].secondsOfWeek < td - kSameEpoch) {
            ++t.extra;
            ++j;
        }
        if (j == ef.epochs.size() ||
            std::fabs(ef.epochs[j].week * 604800.0 + ef.epochs[j].secondsOfWeek - td) > kSameEpoch) {
            ++t.missingEpochs;
            t.Note("epoch " + std::to_string(td) + " missing");
            continue;
        }
        const auto& e = ef.epochs[j++];
        for (const auto& [sat, values] : d.sats) {
            auto s = e.sats.find(sat);
            if (s == e.sats.end()) {
                ++t.missingSats;
                ++t.missingBy[sat.substr(0, 1) + " satellite"];
                continue;
            }
            for (const auto& [code, v] : values) {
                if (!v.value)
                    continue;
                auto o = s->second.find(code);
                if (o == s->second.end() || !o->second.value) {
                    ++t.missingValues;
                    ++t.missingBy[sat.substr(0, 1) + code.substr(0, 1)];
                    ++t.missingKind[code[0]];
                    continue;
                }
                ++t.compared;
                double diff = *o->second.value - *v.value;
                if (code[0] == 'L')
                    diff = std::remainder(diff, 2000.0);
                if (std::fabs(diff) > 0.001 + 1e-7) {
                    ++t.differing;
                    t.Note(std::to_string(td) + " " + sat + " " + code + " " + std::to_string(*v.value) +
                           " / " + std::to_string(*o->second.value));
                }
                // Loss of lock from the lock times: the frames carry them coarser, and the writer restarts
                // one where it moves the phase offset.
                const auto lost = [](int lli) { return lli > 0 && (lli & 1) != 0; };
                if (code[0] == 'L' && lost(v.lli) != lost(o->second.lli))
                    ++(lost(v.lli) ? t.lliDirectOnly : t.lliEfOnly);
            }
        }
        for (const auto& [sat, values] : e.sats)
            t.extra += d.sats.count(sat) ? 0 : 1;
    }
    t.extra += ef.epochs.size() - j;
}

void CompareNav(const Converted& direct, const Converted& ef, Tally& t)
{
    for (const auto& [sat, records] : direct.nav) {
        t.navRecords += records.size();
        auto it = ef.nav.find(sat);
        if (it == ef.nav.end() || it->second.size() != records.size()) {
            t.navDiffering += records.size();
            t.Note("navigation records of " + sat);
            continue;
        }
        for (size_t i = 0; i < records.size(); ++i) {
            const auto& a = records[i];
            const auto& b = it->second[i];
            bool same = a.fields.size() == b.fields.size() && a.toc.year == b.toc.year &&
                        a.toc.month == b.toc.month && a.toc.day == b.toc.day && a.toc.hour == b.toc.hour &&
                        a.toc.minute == b.toc.minute && a.toc.second == b.toc.second;
            for (size_t k = 0; same && k < a.fields.size(); ++k)
                same = a.fields[k] == b.fields[k] || (std::isnan(a.fields[k]) && std::isnan(b.fields[k]));
            if (!same) {
                ++t.navDiffering;
                t.Note("navigation record " + std::to_string(i) + " of " + sat);
            }
        }
    }
    for (const auto& [sat, records] : ef.nav)
        if (!direct.nav.count(sat))
            t.navDiffering += records.size();
}

std::string Summary(const Tally& t)
{
    std::string s = std::to_string(t.compared) + " values compared, " + std::to_string(t.differing) +
                    " differing, " + std::to_string(t.missingEpochs) + " epochs and " +
                    std::to_string(t.missingSats) + " satellites missing, " +
                    std::to_string(t.missingValues) + " values missing, " + std::to_string(t.extra) +
                    " extra, loss of lock only in the direct file " + std::to_string(t.lliDirectOnly) +
                    ", only in the EF file " + std::to_string(t.lliEfOnly) + "; navigation " +
                    std::to_string(t.navRecords) + " records, " + std::to_string(t.navDiffering) +
                    " differing; missing:";
    for (const auto& [what, n] : t.missingBy)
        s += " " + what + "=" + std::to_string(n);
    for (const std::string& l : t.lines)
        s += "\n  " + l;
    return s;
}
} // namespace

class EfRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(EfRoundTrip, ConvertsAsTheRecordingDoes)
{
    const std::string source = std::string(KVL_DATA_DIR) + "/" + GetParam();
    if (!std::filesystem::exists(source))
        FAIL() << "needs the real recordings (KVL_DATA_DIR): " << source << " is missing";
    TempDir dir;
    for (const char* sub : {"direct", "plain", "scrambled", "none", "wrong"})
        std::filesystem::create_directory(dir / sub);
    const std::string name = std::filesystem::path(source).stem().string();
    std::filesystem::create_symlink(source,
                                    dir / "direct/" + std::filesystem::path(source).filename().string());
    const Converted direct = Convert(dir / "direct/" + std::filesystem::path(source).filename().string(), "");
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    ASSERT_FALSE(direct.obs.epochs.empty());

    // The epochs and ephemerides as the program's read gives them (loss-of-lock flags from lock times).
    readraw::DecodeSettings settings;
    settings.lossOfLock = true;
    readraw::RawDataSet data;
    ASSERT_EQ(readraw::DecodeFile(source, settings, data, nullptr), readraw::kResultOk);
    // The u-blox navigation pages are read by the plug-in build beside the program, as the library does.
    if (data.format.formatId == readraw::kFormatUbx) {
        readraw::EpochStore::Reader first(data.epochs);
        readraw::StoredEpoch e;
        ASSERT_TRUE(first.Next(e));
        const std::string plugin = std::filesystem::path(kProgram).parent_path() / readraw::kUbxPagesPlugin;
        const auto pages = readraw::UbxPageEphemerides(plugin, source, e.time.week);
        data.ephemerides.insert(data.ephemerides.end(), pages.begin(), pages.end());
    }
    ASSERT_TRUE(WriteEf(data, dir / "plain/" + name + ".kvl", ""));
    ASSERT_TRUE(WriteEf(data, dir / "scrambled/" + name + ".kvl", kPassword));
    for (const char* sub : {"none", "wrong"})
        std::filesystem::copy_file(dir / "scrambled/" + name + ".kvl", dir / sub + ("/" + name + ".kvl"));

    for (const auto& [sub, password] : {std::pair{"plain", ""}, std::pair{"scrambled", kPassword.c_str()}}) {
        SCOPED_TRACE(sub);
        const Converted ef = Convert(dir / sub + ("/" + name + ".kvl"), password);
        ASSERT_EQ(ef.exitCode, 0) << ef.err;
        Tally t;
        CompareObs(direct.obs, ef.obs, t);
        CompareNav(direct, ef, t);
        std::printf("%s %s: %s\n", GetParam(), sub, Summary(t).c_str());
        EXPECT_GT(t.compared, 100u);
        EXPECT_EQ(t.differing, 0u) << Summary(t);
        EXPECT_EQ(t.missingEpochs, 0u) << Summary(t);
        EXPECT_EQ(t.extra, 0u) << Summary(t);
        EXPECT_EQ(t.navDiffering, 0u) << Summary(t);
        EXPECT_EQ(t.missingSats, 0u) << Summary(t);
        // The frames may add a loss of lock (the writer restarts a lock time where it moves its phase
        // offset), never lose one.
        EXPECT_EQ(t.lliDirectOnly, 0u) << Summary(t);
        // What the frames cannot carry: a further signal too far from the satellite's rough range or rate
        // (the fine fields' reach), and the C/N0 of a cell without phase, which the reader leaves out.
        for (const char kind : {'C', 'L', 'D'})
            EXPECT_LE(t.missingKind[kind] * 100, t.compared) << kind << " " << Summary(t);
    }

    // The reading library reports a missing password with -1 and a wrong one with -2, and reads nothing.
    kvlapp::CReadGpsData reader(kProgram, [](const std::string& text) { ADD_FAILURE() << text; });
    reader.SetCallBack(&Progress, nullptr);
    const std::string scrambled = dir / "scrambled/" + name + ".kvl";
    for (const auto& [password, result, report] :
         {std::tuple{"", readraw::kResultNeedsPassword, readraw::kProgressNeedsPassword},
          std::tuple{"not the password", readraw::kResultWrongPassword, readraw::kProgressWrongPassword},
          std::tuple{kPassword.c_str(), readraw::kResultOk, 100}}) {
        reports.clear();
        reader.SetPassword(password);
        EXPECT_EQ(reader.ReadData(scrambled.c_str(), 0), result) << password;
        EXPECT_EQ(std::count(reports.begin(), reports.end(), report), 1) << password;
    }
    reader.ClearData(0);

    // Without the password, or with another one: no output, and the message says why.
    const Converted none = Convert(dir / "none/" + name + ".kvl", "");
    EXPECT_NE(none.exitCode, 0);
    EXPECT_EQ(none.files, 0u);
    EXPECT_NE(none.err.find("needs a password (KVLTORINEX_PASSWORD)"), std::string::npos) << none.err;
    const Converted wrong = Convert(dir / "wrong/" + name + ".kvl", "not the password");
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_EQ(wrong.files, 0u);
    EXPECT_NE(wrong.err.find("does not restore"), std::string::npos) << wrong.err;
}

INSTANTIATE_TEST_SUITE_P(Recordings, EfRoundTrip, ::testing::ValuesIn(testsupport::kUbxAndRtcm3Recordings),
                         [](const auto& info) { return testsupport::TestName(info.param); });
