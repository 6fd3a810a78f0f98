// Every epoch and ephemeris of the real u-blox and RTCM 3 recordings, written as EF frames (plain and
// scrambled) and read back field by field by the test reader: equal to what went in at the resolution
// of the frame's fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EfTestReader.h"
#include "ObsHarness.h"
#include "RtcmAssembly.h"
#include "UbxPages.h"
#include "core/DeHub.h"
#include "testsupport/Rinex.h"
#include "testsupport/TestNames.h"

namespace {
constexpr double kLightMs = 299792.458;

struct Decoded {
    std::vector<GnssEpoch40> epochs;
    std::vector<GnssEph> ephs;
};

// A recording through a core that finds the plug-ins beside itself; RTCM 3 observations are assembled
// into epochs as the reading library does, on the week of the reference's first epoch.
// basePath: null for the core's own folder with every plug-in built.
Decoded DecodeRecording(const std::vector<uint8_t>& data, int32_t week, const char* basePath)
{
    Decoded out;
    void* core = nullptr;
    DecodeStatus* status = nullptr;
    EXPECT_EQ(GetGpsDataPointer(&core, basePath, &status, nullptr, nullptr, nullptr), 1);
    readraw::RtcmAssembly rtcm(core, week, [&out](const GnssEpoch40& e) { out.epochs.push_back(e); });
    DecodeResultBlock block{};
    for (size_t fed = 0; fed < data.size();) {
        const size_t n = std::min<size_t>(4096, data.size() - fed);
        AppendData(core, data.data() + fed, static_cast<int32_t>(n));
        fed += n;
        while (DeGnssData(core, nullptr, nullptr, &block) != 0) {
            if (status->resultCode == ResultEpoch) {
                if (const auto* e =
                        static_cast<const GnssEpoch40*>(block.slot[DecodeResultBlock::SlotEpoch40]))
                    out.epochs.push_back(*e);
            } else if (status->resultCode == ResultEph) {
                if (const auto* e = static_cast<const GnssEph*>(block.slot[DecodeResultBlock::SlotEph]))
                    out.ephs.push_back(*e);
            } else if (status->resultCode == ResultStandard && status->typeId == 13) {
                rtcm.Message(block);
            }
        }
    }
    rtcm.Flush();
    FreeDataPointer(core);
    return out;
}

// What the frame is to carry of one cell, gathered as the format's writer gathers it.
struct Expected {
    double range = 0, phase = 0, doppler = 0, cnr = 0, lock = 0;
};

struct Totals {
    size_t epochs = 0, cells = 0, phases = 0, dopplers = 0, ephs = 0;
};

class EfRealData : public ::testing::TestWithParam<const char*> {};

// The folder of the built libraries, beside the tests' folder.
std::filesystem::path BinFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

// Carrier wavelength (m) of a satellite's signal, from the MSM signal map of the readers.
double Lambda(void* object, int32_t sat, int32_t code, const GnssEpoch40& epoch)
{
    m_SV sv{};
    SVConvertTOm_SV(object, sat, &sv);
    int32_t id = 0;
    ef::MsmSignalId(sv.system, code, &id);
    int32_t mapped = 0;
    double kHz = 0;
    rtcm::MsmSignalToCode(sv.system, id, &mapped, &kHz);
    if (kHz == rtcm::kGlonassChannelMarker) {
        const int k = epoch.sats.at(sat).freqNo;
        kHz = code < 10 ? 1602000 + 562.5 * k : 1246000 + 437.5 * k;
    }
    return 299792458.0 / (kHz * 1000);
}

void CompareEpoch(void* object, const GnssEpoch40& epoch, const eftest::ObsBody& body, Totals& t,
                  const std::string& where)
{
    std::map<int32_t, std::map<int32_t, Expected>> expected; // sat -> code (ascending id) -> values
    std::map<int32_t, std::vector<int32_t>> order;           // sat -> codes by ascending id
    for (const auto& [number, sat] : epoch.sats) {
        m_SV sv{};
        SVConvertTOm_SV(object, number, &sv);
        if (number == 0 || ef::SystemColumn(sv.system) == 0 || sv.PRN < 1 || sv.PRN > 64)
            continue;
        if (sv.system == SysGlonass && sat.freqNo == gnss::kFreqNotGiven)
            continue;
        std::map<int32_t, int32_t> byId;
        for (const ObsValue& v : sat.values) {
            int32_t id = 0;
            ef::MsmSignalId(sv.system, v.code, &id);
            const int32_t key = v.code + gnss::SignalKeyBase(sv.system);
            if (id == 0 || (!epoch.signalKeys.empty() && !epoch.signalKeys.count(key)))
                continue;
            byId[id] = v.code;
            Expected& e = expected[number][v.code];
            switch (v.kind) {
            case 0: e.lock = -1; [[fallthrough]];
            case 50:
            case 52:
            case 54: e.range += v.value; break;
            case 1:
            case 51:
            case 53:
            case 55: e.phase += v.value; break;
            case 2: e.doppler = v.value; break;
            case 3: e.cnr = v.value; break;
            case 4: e.lock = v.value; break;
            default: break;
            }
        }
        for (const auto& entry : byId)
            order[number].push_back(entry.second);
    }

    for (const auto& [sat, cells] : body.cells)
        EXPECT_TRUE(expected.count(sat)) << where << " sat " << sat;
    for (const auto& [sat, codes] : order) {
        const Expected& first = expected[sat][codes.front()];
        // The satellite's rough range as the frame holds it: whole and 1/1024 ms.
        double whole = std::trunc(first.range / kLightMs);
        double fraction = std::trunc((first.range - whole * kLightMs) / kLightMs * 1024 + 0.5);
        if (fraction == 1024)
            whole += 1, fraction = 0;
        const double rough = (whole + fraction / 1024) * kLightMs;
        const bool roughValid = first.range >= 0 && whole < 255;
        const double firstRate = first.doppler * Lambda(object, sat, codes.front(), epoch);
        for (int32_t code : codes) {
            const Expected& e = expected[sat][code];
            const std::string at = where + " sat " + std::to_string(sat) + " code " + std::to_string(code);
            const auto s = body.cells.find(sat);
            const eftest::Cell* c = nullptr;
            if (s != body.cells.end() && s->second.count(code))
                c = &s->second.at(code);
            // A range of 0 on the first signal is carried as 0; on a further signal, or one too far from
            // the rough range for the fine field (20 bits of 2^-29 ms), it is not carried.
            const bool fits = std::fabs(e.range - rough) < std::ldexp(kLightMs, -10) - 1e-3;
            if (!roughValid || (e.range == 0 && code != codes.front()) || !fits) {
                EXPECT_TRUE(!c || !c->pseudorange) << at;
                continue;
            }
            ASSERT_TRUE(c && c->pseudorange) << at;
            ++t.cells;
            EXPECT_NEAR(*c->pseudorange, e.range, 3e-4) << at;
            if (e.phase == 0) {
                EXPECT_FALSE(c->phase) << at;
            } else {
                ASSERT_TRUE(c->phase) << at;
                ++t.phases;
                // The frame carries the phase less a whole number of 2000-cycle steps.
                EXPECT_NEAR(std::remainder(*c->phase - e.phase, 2000.0), 0.0, 1e-3) << at;
                EXPECT_DOUBLE_EQ(*c->cnr, std::min(std::trunc(e.cnr * 16), 1023.0) / 16) << at;
                ASSERT_TRUE(c->lockTime) << at;
                const int32_t ms = e.lock < 0 ? -1 : static_cast<int32_t>(std::min(e.lock, 2e9));
                const double lock = static_cast<double>(ef::ExpandLockTime(ef::LockTimeIndicator(ms)));
                EXPECT_TRUE(*c->lockTime == lock || *c->lockTime == 0) << at << " " << *c->lockTime;
            }
            if (e.doppler == 0 || first.doppler == 0) {
                EXPECT_FALSE(c->doppler) << at;
            } else if (c->doppler) {
                ++t.dopplers;
                EXPECT_NEAR(*c->doppler, e.doppler, 1e-3) << at;
            } else {
                // Only a rate too far from the satellite's rounded first rate for the fine field (15 bits
                // of 0.0001 m/s) is left out.
                const double rate = e.doppler * Lambda(object, sat, code, epoch);
                EXPECT_GT(std::fabs(rate - std::trunc(firstRate + 0.5)), 1.6383) << at;
            }
        }
    }
}

TEST_P(EfRealData, EveryEpochAndEphemerisReadsBackAsItWent)
{
    const std::string path = std::string(KVL_DATA_DIR) + "/" + GetParam();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        GTEST_FAIL() << "missing recording " << path << " (KVL_DATA_DIR)";
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string stem = path.substr(0, path.rfind('.'));
    const auto reference = testsupport::ReadRinexObs(stem + ".ref.obs");
    ASSERT_FALSE(reference.epochs.empty()) << stem;
    // A stream that mixes formats is read with the RTCM 3 plug-in alone, from a folder that holds only it.
    std::string basePath;
    if (std::string(GetParam()).ends_with("f9r.log")) {
        basePath = obstest::NewTempDir();
        std::filesystem::create_symlink(BinFolder() / "X32PE08DeRtcmThreeR.so",
                                        basePath + "/X32PE08DeRtcmThreeR.so");
    }
    const Decoded decoded = DecodeRecording(data, reference.epochs.front().week,
                                            basePath.empty() ? nullptr : (basePath + "/core").c_str());
    if (!basePath.empty())
        std::filesystem::remove_all(basePath);
    // The u-blox navigation pages are read by the plug-in build that decodes them, as the reading
    // library does.
    Decoded d = decoded;
    if (std::string(GetParam()).starts_with("ubx/")) {
        const auto plugin = BinFolder() / readraw::kUbxPagesPlugin;
        const auto pages = readraw::UbxPageEphemerides(plugin.string(), path, reference.epochs.front().week);
        d.ephs.insert(d.ephs.end(), pages.begin(), pages.end());
    }
    ASSERT_FALSE(decoded.epochs.empty());

    obstest::Core plain, scrambled;
    const std::string password = "real data";
    const auto length = static_cast<uint16_t>(password.size());
    GenKvlCmd(scrambled.object, 0, password.data(), &length, nullptr);
    Totals t;
    for (size_t i = 0; i < d.epochs.size(); ++i) {
        const GnssEpoch40& e = d.epochs[i];
        for (obstest::Core* core : {&plain, &scrambled}) {
            ASSERT_EQ(GenObs(core->object, 1008, nullptr, &e, obstest::kAllSystems), 1);
            const auto* p = reinterpret_cast<const uint8_t*>(GetOutputPointer(core->object));
            const auto f =
                eftest::ReadFrame(p, static_cast<size_t>(*core->count),
                                  core == &scrambled ? std::vector<uint8_t>(password.begin(), password.end())
                                                     : std::vector<uint8_t>{});
            ASSERT_EQ(f.error, "") << "epoch " << i;
            EXPECT_EQ(f.head.week, e.time.week & 0xFFFF);
            // The epoch's millisecond: the fraction below it dropped, never a whole one lost to rounding.
            const double ms = e.time.secondsOfWeek * 1000;
            EXPECT_TRUE(f.head.timeOfWeekMs <= ms + 1e-6 && ms - f.head.timeOfWeekMs < 1 - 1e-6)
                << f.head.timeOfWeekMs << " for " << ms;
            const auto body = eftest::ReadObsBody(f.bytes);
            ASSERT_EQ(body.error, "") << "epoch " << i;
            CompareEpoch(plain.object, e, body, t, "epoch " + std::to_string(i));
        }
        ++t.epochs;
    }
    for (const GnssEph& e : d.ephs) {
        for (obstest::Core* core : {&plain, &scrambled}) {
            ASSERT_EQ(GenEph(core->object, 1008, &e), 1);
            const auto* p = reinterpret_cast<const uint8_t*>(GetOutputPointer(core->object));
            const auto f =
                eftest::ReadFrame(p, static_cast<size_t>(*core->count),
                                  core == &scrambled ? std::vector<uint8_t>(password.begin(), password.end())
                                                     : std::vector<uint8_t>{});
            ASSERT_EQ(f.error, "");
            const GnssEph back = eftest::ReadEphBody(f.bytes);
            EXPECT_EQ(back.sat, e.sat);
            EXPECT_EQ(back.toc.week, e.toc.week);
            EXPECT_EQ(back.toc.secondsOfWeek, e.toc.secondsOfWeek);
            EXPECT_EQ(back.health, e.health);
            EXPECT_EQ(back.bdsSkip, e.bdsSkip);
            if (TimeSystemOf(e.toc) == TimeSysGps || TimeSystemOf(e.toc) == TimeSysBds) {
                EXPECT_EQ(TimeSystemOf(back.toc), TimeSystemOf(e.toc));
            }
            m_SV sv{};
            SVConvertTOm_SV(plain.object, e.sat, &sv);
            const size_t n = ef::EphBlockSize(sv.system);
            EXPECT_EQ(0, std::memcmp(&back.toe, &e.toe, std::min<size_t>(n, 216))) << e.sat;
            if (n == 232) {
                EXPECT_TRUE(back.galSource == e.galSource && back.galFlag == e.galFlag &&
                            !std::memcmp(back.reserved, e.reserved, sizeof e.reserved));
            }
        }
        ++t.ephs;
    }
    std::printf("%s: %zu epochs, %zu cells (%zu phases, %zu Dopplers), %zu ephemerides\n", GetParam(),
                t.epochs, t.cells / 2, t.phases / 2, t.dopplers / 2, t.ephs);
    EXPECT_GT(t.cells, 0u);
}

INSTANTIATE_TEST_SUITE_P(Recordings, EfRealData, ::testing::ValuesIn(testsupport::kUbxAndRtcm3Recordings),
                         [](const auto& info) { return testsupport::TestName(info.param); });
} // namespace
