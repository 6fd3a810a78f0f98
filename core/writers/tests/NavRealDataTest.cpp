// Navigation files written from the ephemerides of a real u-blox recording: an independent solver must
// compute the same positions from them as from the navigation file an independent decoder made, and
// the records must carry the reference's values.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/DeHub.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"
#include "testsupport/Rinex.h"

#include "ObsHarness.h"

namespace {

const std::string kStem = std::string(KVL_DATA_DIR) + "/ubx/20230919-114418";

// The current u-blox plug-in, beside the core in bin/ of this build.
std::string PluginPath()
{
    return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" /
            "X64PE15DeUbxRSH.so")
        .string();
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes every UBX frame of a recording with the plug-in, as the core would, and keeps each ephemeris
// it hands out (result 2, block slot 1).
class UbxEphemerides {
public:
    explicit UbxEphemerides(const std::string& plugin)
    {
        module_ = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module_) {
            error = std::string("cannot load ") + plugin + ": " + dlerror();
            return;
        }
        auto judge = reinterpret_cast<JudgementTypeFn>(dlsym(module_, "JudgementType"));
        if (!judge || judge(&desc_) == 0 || !desc_.DecoderData || !desc_.instance) {
            error = "no decoder in " + plugin;
            return;
        }
        decoderecords::InitOptions(settings_);
        decoderecords::InitStatus(status_);
        Decode(nullptr, 0); // the reset the host sends after detection
    }
    ~UbxEphemerides()
    {
        if (desc_.FreeFun && desc_.instance)
            desc_.FreeFun(desc_.instance);
        if (module_)
            dlclose(module_);
    }
    UbxEphemerides(const UbxEphemerides&) = delete;
    UbxEphemerides& operator=(const UbxEphemerides&) = delete;

    std::vector<GnssEph> Run(const std::vector<uint8_t>& data)
    {
        std::vector<GnssEph> out;
        size_t i = 0;
        while (i + 8 <= data.size()) {
            if (data[i] != 0xB5 || data[i + 1] != 0x62) {
                ++i;
                continue;
            }
            const size_t n = (data[i + 4] | (data[i + 5] << 8)) + 8u;
            if (i + n > data.size())
                break;
            std::vector<uint8_t> frame(data.begin() + static_cast<long>(i),
                                       data.begin() + static_cast<long>(i + n));
            if (desc_.Check(desc_.instance, 0, frame.data(), static_cast<int32_t>(n), nullptr, nullptr) !=
                1) {
                ++i;
                continue;
            }
            i += n;
            if (Decode(frame.data(), static_cast<int32_t>(n)) == 1 && status_.resultCode == ResultEph)
                out.push_back(*static_cast<GnssEph*>(block_.slot[DecodeResultBlock::SlotEph]));
        }
        return out;
    }

    std::string error;

private:
    int Decode(uint8_t* frame, int32_t length)
    {
        block_ = DecodeResultBlock{};
        block_.slot[DecodeResultBlock::SlotEph] = &eph_;
        block_.slot[DecodeResultBlock::SlotStatus] = &status_;
        block_.slot[DecodeResultBlock::SlotOptions] = &settings_.options;
        status_.resultCode = 0;
        return desc_.DecoderData(frame, length, 0, nullptr, nullptr, nullptr, &block_, settings_.leap.dates,
                                 desc_.instance);
    }

    void* module_ = nullptr;
    PluginDescriptor desc_{};
    OptionsWithLeapTable settings_{};
    DecodeStatus status_{};
    GnssEph eph_{};
    DecodeResultBlock block_{};
};

// A folder of its own for the files of one test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/navrealXXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~TempFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    std::string path;
};

struct Position {
    double x, y, z;
};

// Runs the single-point solver on the reference observations with the given navigation files and reads
// its ECEF positions by epoch. The systems go in an options file: the -sys switch adds to the solver's
// default systems instead of replacing them.
std::map<std::string, Position> Solve(const std::string& folder, const std::string& name, int navsys,
                                      const std::vector<std::string>& navFiles, std::string& error,
                                      const std::string& obsFile = kStem + ".ref.obs")
{
    const std::string options = folder + "/" + name + ".conf";
    const std::string output = folder + "/" + name + ".pos";
    std::ofstream(options) << "pos1-posmode=single\npos1-navsys=" << navsys << "\n";
    std::string command = "rnx2rtkp -p 0 -k " + options + " -e -o " + output + " " + obsFile;
    for (const std::string& f : navFiles)
        command += " " + f;
    command += " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        error = "failed: " + command;
        return {};
    }
    std::map<std::string, Position> positions;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '%')
            continue;
        std::istringstream fields(line);
        std::string date, time;
        Position p{};
        if (fields >> date >> time >> p.x >> p.y >> p.z)
            positions[date + " " + time] = p;
    }
    return positions;
}

// Epoch by epoch, the positions from our navigation files against those from the reference file.
void ExpectSamePositions(const std::map<std::string, Position>& ours,
                         const std::map<std::string, Position>& ref)
{
    EXPECT_GE(ref.size(), 30u);
    EXPECT_EQ(ours.size(), ref.size());
    for (const auto& [time, r] : ref) {
        const auto it = ours.find(time);
        if (it == ours.end()) {
            ADD_FAILURE() << "no position at " << time;
            continue;
        }
        const Position& o = it->second;
        EXPECT_LE(std::hypot(o.x - r.x, o.y - r.y, o.z - r.z), 0.01) << time;
    }
}

bool SolverPresent()
{
    return std::system("command -v rnx2rtkp >/dev/null 2>&1") == 0;
}

} // namespace

class NavRealData : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder_.path.empty());
        const auto data = ReadFile(kStem + ".ubx");
        ASSERT_FALSE(data.empty()) << "missing recording " << kStem << ".ubx";
        UbxEphemerides decoder(PluginPath());
        ASSERT_EQ(decoder.error, "");
        ephs_ = decoder.Run(data);
        ASSERT_FALSE(ephs_.empty());
        ASSERT_EQ(
            GetGpsDataPointer(&core_, (folder_.path + "/core").c_str(), nullptr, nullptr, &buffer_, &count_),
            1);
    }
    void TearDown() override { FreeDataPointer(core_); }

    // Header, then the records of the given systems (all when empty); returns the file's path.
    std::string Write(const std::string& name, int32_t code, int32_t system, const std::string& systems = "")
    {
        const std::string path = folder_.path + "/" + name;
        std::ofstream out(path, std::ios::binary);
        const GnssTime date{2023, 9, 19, 12, 0, 0, 0, 2280, 216000};
        EXPECT_EQ(GenEphHeader(core_, code, system, nullptr, nullptr, nullptr, "test", &date), 1);
        out.write(buffer_, *count_);
        for (const GnssEph& e : ephs_) {
            m_SV sv{};
            SVConvertTOm_SV(core_, e.sat, &sv);
            if (!systems.empty() && systems.find(sv.text[0]) == std::string::npos)
                continue;
            GenEph(core_, code, &e);
            out.write(buffer_, *count_);
        }
        return path;
    }

    TempFolder folder_;
    std::vector<GnssEph> ephs_;
    void* core_ = nullptr;
    char* buffer_ = nullptr;
    int32_t* count_ = nullptr;
};

TEST_F(NavRealData, SolverGetsThePositionsOfTheReferenceFromOurRinex3File)
{
    ASSERT_TRUE(SolverPresent()) << "rnx2rtkp is not installed";
    const std::string ours = Write("ours.nav", 22, 0);
    std::string error;
    // GPS, GLONASS and BDS together, and QZSS alone. Galileo is not in the reference file, SBAS not in ours.
    for (int navsys : {1 + 4 + 32, 16}) {
        SCOPED_TRACE(navsys);
        const auto a = Solve(folder_.path, "ours" + std::to_string(navsys), navsys, {ours}, error);
        const auto b =
            Solve(folder_.path, "ref" + std::to_string(navsys), navsys, {kStem + ".ref.nav"}, error);
        ASSERT_EQ(error, "");
        ExpectSamePositions(a, b);
    }
}

// Our observation file (decoded through the core and written by our writer) with our navigation file
// against the reference pair.
TEST_F(NavRealData, SolverGetsThePositionsOfTheReferenceFromOurFilesAlone)
{
    ASSERT_TRUE(SolverPresent()) << "rnx2rtkp is not installed";
    const auto decoded = obstest::DecodeThroughCore(ReadFile(kStem + ".ubx"));
    ASSERT_FALSE(decoded.epochs.empty());
    const std::string obs = folder_.path + "/ours.obs";
    std::ofstream(obs, std::ios::binary) << obstest::WriteRinex(decoded, 22);
    const std::string nav = Write("ours.nav", 22, 0);
    std::string error;
    const auto a = Solve(folder_.path, "oursalone", 1 + 4 + 32, {nav}, error, obs);
    const auto b = Solve(folder_.path, "refalone", 1 + 4 + 32, {kStem + ".ref.nav"}, error);
    ASSERT_EQ(error, "");
    ExpectSamePositions(a, b);
}

TEST_F(NavRealData, SolverGetsThePositionsOfTheReferenceFromOurRinex2Files)
{
    ASSERT_TRUE(SolverPresent()) << "rnx2rtkp is not installed";
    // RINEX 2 keeps one system per file: a GPS file and a GLONASS file.
    const std::string gps = Write("ours.23n", 12, 1, "G");
    const std::string glonass = Write("ours.23g", 12, 2, "R");
    std::string error;
    const auto a = Solve(folder_.path, "ours", 1 + 4, {gps, glonass}, error);
    const auto b = Solve(folder_.path, "ref", 1 + 4, {kStem + ".ref.nav"}, error);
    ASSERT_EQ(error, "");
    ExpectSamePositions(a, b);
}

TEST_F(NavRealData, RecordsCarryTheValuesOfTheReference)
{
    const testsupport::RinexNavFile ours = testsupport::ReadRinexNav(Write("ours.nav", 22, 0));
    const testsupport::RinexNavFile ref = testsupport::ReadRinexNav(kStem + ".ref.nav");
    // Fields that differ for reasons outside the writer, by system: the transmission time is not the
    // receiver's; QZSS's fit interval flag is 1 in the reference where the pages give 0 (two hours).
    const std::map<char, std::set<size_t>> skipped = {{'G', {27}}, {'J', {27, 28}}, {'C', {27}}, {'R', {}}};
    size_t compared = 0;
    for (const auto& [sat, records] : ref.records) {
        const auto skip = skipped.find(sat[0]);
        if (skip == skipped.end())
            continue; // SBAS: the plug-in decodes no SBAS ephemeris
        SCOPED_TRACE(sat);
        const auto mine = ours.records.find(sat);
        ASSERT_NE(mine, ours.records.end());
        for (const testsupport::RinexNavRecord& r : records) {
            const testsupport::RinexNavRecord* match = nullptr;
            for (const testsupport::RinexNavRecord& o : mine->second)
                if (o.toc.year == r.toc.year && o.toc.month == r.toc.month && o.toc.day == r.toc.day &&
                    o.toc.hour == r.toc.hour && o.toc.minute == r.toc.minute && o.toc.second == r.toc.second)
                    match = &o;
            ASSERT_NE(match, nullptr);
            ASSERT_GE(match->fields.size(), r.fields.size());
            for (size_t i = 0; i < r.fields.size(); ++i) {
                if (skip->second.count(i))
                    continue;
                // Twelve significant digits on both sides.
                EXPECT_NEAR(match->fields[i], r.fields[i], 2e-11 * std::fabs(r.fields[i]) + 1e-300)
                    << "field " << i;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 719u); // the fields of the 30 GPS, QZSS, BDS and GLONASS records of the reference
    size_t galileo = 0;
    for (const auto& [sat, records] : ours.records)
        galileo += sat[0] == 'E';
    EXPECT_EQ(galileo, 7u); // Galileo satellites, not in the reference
}
