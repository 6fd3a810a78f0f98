// The SuperStar II plug-in through its entry points: frame check, measurement decoding and the real
// recordings against the observation files an independent decoder made of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "testsupport/DecodedRecords.h"
#include "testsupport/PluginHost.h"
#include "testsupport/Rinex.h"

namespace {
using Plugin = testsupport::PluginHost;

std::vector<uint8_t> Frame(uint8_t id, std::vector<uint8_t> data, int complementSkew = 0)
{
    data.insert(data.begin(), {0x01, id, static_cast<uint8_t>(255 - id + complementSkew),
                               static_cast<uint8_t>(data.size())});
    std::vector<uint8_t> f = std::move(data);
    uint32_t sum = 0;
    for (uint8_t b : f)
        sum += b;
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(static_cast<uint8_t>(sum >> 8));
    return f;
}

struct Chan {
    int prn;
    uint8_t cnr4;
    uint32_t codeTime;
    uint32_t whole;
    uint32_t fraction;
    bool rejected;
};

// Message 23 data as the recordings lay it out: the receiver's slew count, a byte that is 3 in every
// recording, the channel count, the receive time, then 11-byte channel records.
std::vector<uint8_t> Measurements(double t, const std::vector<Chan>& chans, int8_t slew = 0)
{
    std::vector<uint8_t> d(11, 0);
    d[0] = static_cast<uint8_t>(slew);
    d[1] = 3;
    d[2] = static_cast<uint8_t>(chans.size());
    std::memcpy(d.data() + 3, &t, 8);
    for (const Chan& c : chans) {
        uint8_t rec[11] = {};
        rec[0] = static_cast<uint8_t>(c.prn - 1);
        rec[1] = c.cnr4;
        std::memcpy(rec + 2, &c.codeTime, 4);
        rec[6] = static_cast<uint8_t>(((c.fraction & 0x3F) << 2) | (c.rejected ? 1 : 0));
        rec[7] = static_cast<uint8_t>(((c.whole & 0x0F) << 4) | ((c.fraction >> 6) & 0x0F));
        rec[8] = static_cast<uint8_t>(c.whole >> 4);
        rec[9] = static_cast<uint8_t>(c.whole >> 12);
        rec[10] = 7;
        d.insert(d.end(), rec, rec + 11);
    }
    return d;
}

constexpr double kL1 = 1575.42e6;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(SuperStarFrame, CheckWantsTheIdComplementAndTheSum)
{
    Plugin p(SUPERSTAR_PLUGIN);
    ASSERT_TRUE(p.Loaded());
    EXPECT_EQ(p.desc.typeId, 3);
    EXPECT_STREQ(p.desc.name, "SuperStar");
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, Frame(21, std::vector<uint8_t>(46)).data()), 46);
    EXPECT_EQ(p.Check(Frame(21, std::vector<uint8_t>(46))), 1);
    EXPECT_EQ(p.Check(Frame(21, std::vector<uint8_t>(46), -1)), 0); // byte 2 = 233
    auto bad = Frame(21, std::vector<uint8_t>(46));
    bad[10] ^= 1;
    EXPECT_EQ(p.Check(bad), 0);
    EXPECT_EQ(p.Check({0x01, 0x15, 0xEA}), 0); // shorter than head and checksum
}

TEST(SuperStarMeasurements, ChannelsPhasesAndRanges)
{
    Plugin p(SUPERSTAR_PLUGIN);
    p.settings.options.defaultWeek = 1479;
    // A quarter second of code time at t = 100.25 is a range of 0; a rejected channel stays out.
    ASSERT_EQ(p.Decode(Frame(23, Measurements(100.25, {{3, 180, 523776000u, 1, 1, false},
                                                       {5, 160, 0, 1048570, 0, true},
                                                       {7, 160, 0, 10, 0, false}}))),
              1);
    EXPECT_EQ(p.status.resultCode, ResultEpoch);
    ASSERT_EQ(p.Epoch().sats.size(), 2u);
    const auto& g3 = p.Epoch().sats.at(3).obs.at(0);
    EXPECT_DOUBLE_EQ(g3.at(gnss::KindPhase), 1 + 1 / 1024.0);
    EXPECT_NEAR(g3.at(gnss::KindRange), 0, 1e-6);
    EXPECT_DOUBLE_EQ(g3.at(gnss::KindCnr), 45.0);
    EXPECT_NEAR(p.Epoch().sats.at(7).obs.at(0).at(gnss::KindRange), 0.25 * gnss::kSpeedOfLight, 1e-6);
    EXPECT_EQ(p.Epoch().time.week, 1479);

    // The rejected channel's phase carried on: a roll-over from 1048570 to 5 adds 11 cycles (and the
    // receiver's count lags 1580 cycles in the second that passed).
    ASSERT_EQ(p.Decode(Frame(23, Measurements(101.25, {{5, 160, 0, 5, 0, false}}))), 1);
    EXPECT_DOUBLE_EQ(p.Epoch().sats.at(5).obs.at(0).at(gnss::KindPhase), 1048570 + 11 + 1580);
}

// A satellite at a constant distance, as the receiver reports it: its phase count falls behind by 1580
// cycles a second and moves by 275.944 cycles (175 ns at L1 plus the 1.405396825 MHz IF) with each slew
// step of the epoch; the epoch's offset from the whole second shows in the code through the receive time,
// not in the count. The phase must keep to the code, also where messages are lost (their slews with them).
TEST(SuperStarMeasurements, PhaseKeepsToTheCodeThroughTheReceiverTerm)
{
    constexpr double kWavelength = gnss::kSpeedOfLight / kL1;
    constexpr double kCyclesPerSlew = (kL1 + 1.405396825e6) * 175e-9;
    constexpr uint32_t kCodeTime = 1948446720u; // 0.93 s: a range of 0.07 s plus the epoch's offset
    const struct {
        double offset; // s, of the receive time from the whole second
        int8_t slew;
        bool lost = false;
    } epochs[] = {{5.5e-8, 2},         {2.1e-8, 2},        {-1.2e-8, 2, true}, {4.1e-8, 3},
                  {-3.0e-6, -1},       {-2.9e-6, 0},       {1.7e-8, 2},        {3.3e-8, 3, true},
                  {-2.0e-8, -2, true}, {-4.0e-8, 3, true}, {2.2e-8, 2},        {1.0e-8, 2}};
    Plugin p(SUPERSTAR_PLUGIN);
    p.settings.options.defaultWeek = 1479;
    double count = 500000; // cycles
    std::optional<double> first;
    for (size_t k = 0; k < std::size(epochs); ++k) {
        if (k > 0)
            count += -1580.0 + kCyclesPerSlew * epochs[k].slew;
        const double quantised = std::round(count * 1024) / 1024;
        const auto whole = static_cast<uint32_t>(quantised);
        const auto fraction = static_cast<uint32_t>((quantised - whole) * 1024);
        const double t = 516866.0 + k + epochs[k].offset;
        if (epochs[k].lost)
            continue;
        ASSERT_EQ(p.Decode(Frame(
                      23, Measurements(t, {{9, 180, kCodeTime, whole, fraction, false}}, epochs[k].slew))),
                  1);
        const auto& g9 = p.Epoch().sats.at(9).obs.at(0);
        // The receive time resolves 2^-34 s (17 mm) at this time of week.
        EXPECT_NEAR(g9.at(gnss::KindRange), gnss::kSpeedOfLight * (0.07 + epochs[k].offset), 0.02);
        const double apart = g9.at(gnss::KindPhase) * kWavelength - g9.at(gnss::KindRange);
        if (!first)
            first = apart;
        EXPECT_NEAR(apart, *first, 0.001) << "epoch " << k;
    }
}

TEST(SuperStarMeasurements, TimeOfWeekPlacedNearTheLatestKnownTime)
{
    Plugin p(SUPERSTAR_PLUGIN);
    p.settings.options.defaultWeek = 1479;
    ASSERT_EQ(p.Decode(Frame(23, Measurements(604799.0, {}))), 1);
    EXPECT_EQ(p.Epoch().time.week, 1479);
    // The next second is in the next week, not at the start of the same one.
    ASSERT_EQ(p.Decode(Frame(23, Measurements(0.0, {}))), 1);
    EXPECT_EQ(p.Epoch().time.week, 1480);

    // Without a default week nor a navigation message the week stays unknown.
    Plugin q(SUPERSTAR_PLUGIN);
    ASSERT_EQ(q.Decode(Frame(23, Measurements(10.0, {}))), 1);
    EXPECT_EQ(q.Epoch().time.week, 0);
}

TEST(SuperStarNavigation, PositionAndWeek)
{
    Plugin p(SUPERSTAR_PLUGIN);
    std::vector<uint8_t> d(46, 0);
    const double tow = 345600.5, x = -2.5e6, y = 4.1e6, z = 3.9e6;
    const uint16_t week = 1500;
    const float sigma = 2.5f;
    std::memcpy(d.data(), &tow, 8);
    std::memcpy(d.data() + 8, &week, 2);
    std::memcpy(d.data() + 10, &x, 8);
    std::memcpy(d.data() + 18, &y, 8);
    std::memcpy(d.data() + 26, &z, 8);
    std::memcpy(d.data() + 38, &sigma, 4);
    ASSERT_EQ(p.Decode(Frame(21, d)), 1);
    EXPECT_EQ(p.status.resultCode, ResultOther);
    EXPECT_EQ(p.Nav().flags & gnss::NavPosition, gnss::NavPosition);
    EXPECT_EQ(p.Nav().time.week, 1500);
    EXPECT_DOUBLE_EQ(p.Nav().pos.y, y);
    EXPECT_FLOAT_EQ(p.Nav().pos.sigma[1], 2.5f);
    // Measurements that follow take the week of the navigation message.
    ASSERT_EQ(p.Decode(Frame(23, Measurements(345601.5, {}))), 1);
    EXPECT_EQ(p.Epoch().time.week, 1500);
    EXPECT_EQ(p.Decode(Frame(99, {})), 1);
    EXPECT_EQ(p.status.resultCode, ResultNotHandled);
}

// One decoded ephemeris against the reference record of its satellite and clock time: the clock terms
// and the orbit (the first two lines of numbers), to the reference's twelve digits.
void ExpectReferenceEphemeris(const GnssEph& e, const std::string& navPath)
{
    static std::map<std::string, testsupport::RinexNavFile> files;
    if (!files.count(navPath))
        files[navPath] = testsupport::ReadRinexNav(navPath);
    char sat[8];
    std::snprintf(sat, sizeof sat, "G%02d", e.sat);
    const auto& records = files[navPath].records[sat];
    auto ref = std::find_if(records.begin(), records.end(), [&](const testsupport::RinexNavRecord& r) {
        return r.toc.year == e.toc.year && r.toc.month == e.toc.month && r.toc.day == e.toc.day &&
               r.toc.hour == e.toc.hour && r.toc.minute == e.toc.minute;
    });
    ASSERT_NE(ref, records.end()) << sat << " at " << e.toc.hour << ":" << e.toc.minute;
    // RINEX order; the L2 code and flag fields, the transmission time and the fit interval are not compared.
    const std::pair<size_t, double> ours[] = {{0, e.af0},
                                              {1, e.af1},
                                              {2, e.af2},
                                              {3, e.IODE},
                                              {4, e.Crs},
                                              {5, e.deltaN},
                                              {6, e.M0},
                                              {7, e.Cuc},
                                              {8, e.e},
                                              {9, e.Cus},
                                              {10, e.sqrtA},
                                              {11, e.toe},
                                              {12, e.Cic},
                                              {13, e.OMEGA0},
                                              {14, e.Cis},
                                              {15, e.i0},
                                              {16, e.Crc},
                                              {17, e.omega},
                                              {18, e.OMEGAdot},
                                              {19, e.IDOT},
                                              {21, e.weekD},
                                              {23, e.accuracy},
                                              {24, static_cast<double>(e.health)},
                                              {25, e.TGD},
                                              {26, e.IODC}};
    for (const auto& [i, value] : ours)
        EXPECT_NEAR(value, ref->fields[i], std::max(1e-11 * std::fabs(ref->fields[i]), 1e-18))
            << sat << " " << i;
}

struct Recording {
    const char* file;
    int32_t week; // the week the user gives for the file: the recording itself carries none
};

class SuperStarRecording : public ::testing::TestWithParam<Recording> {};

TEST_P(SuperStarRecording, MatchesTheIndependentDecoder)
{
    const std::string base = std::string(KVL_DATA_DIR) + "/ss2/" + GetParam().file;
    const auto data = ReadFile(base);
    if (data.empty())
        GTEST_FAIL() << "missing recording " << base << " (KVL_DATA_DIR)";
    const auto reference = testsupport::ReadRinexObs(base.substr(0, base.rfind('.')) + ".ref.obs");

    Plugin p(SUPERSTAR_PLUGIN);
    p.settings.options.defaultWeek = GetParam().week;
    std::vector<testsupport::DecodedEpoch> decoded;
    size_t i = 0, ephemerides = 0;
    while (i + 6 <= data.size()) {
        const size_t n = data[i + 3] + 6u;
        if (data[i] != 0x01 || i + n > data.size() ||
            p.desc.Check(p.desc.instance, 0, data.data() + i, static_cast<int32_t>(n), nullptr, nullptr) !=
                1) {
            ++i;
            continue;
        }
        const int result =
            p.Decode({data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n)});
        i += n;
        if (result == 1 && p.status.resultCode == ResultEpoch && !p.Epoch().sats.empty()) {
            // The receiver tags its epochs with its own clock, a few ns to us off the whole second; the
            // reference moves the ranges and phases to the whole second. Compared at the reference's tag.
            auto e = testsupport::FromEpoch(p.Epoch());
            const double dt = e.secondsOfWeek - std::round(e.secondsOfWeek);
            for (auto& [sat, obs] : e.sats) {
                if (auto c = obs.find("C1C"); c != obs.end())
                    c->second -= gnss::kSpeedOfLight * dt;
                if (auto l = obs.find("L1C"); l != obs.end())
                    l->second -= kL1 * dt;
            }
            decoded.push_back(e);
        }
        if (result == 1 && p.status.resultCode == ResultEph) {
            ++ephemerides;
            EXPECT_EQ(p.eph.toc.week, GetParam().week);
            ExpectReferenceEphemeris(p.eph, base.substr(0, base.rfind('.')) + ".ref.nav");
        }
    }
    // Each decoder starts its phase count somewhere of its own: the phase changes from epoch to epoch are
    // compared (to the last digits of the two files), everything else value by value.
    auto refs = testsupport::AsDecoded(reference.epochs);
    std::map<std::string, std::pair<double, double>> last; // satellite -> our and the reference's phase
    size_t phaseChecks = 0;
    for (auto& ref : refs) {
        auto ours = std::find_if(decoded.begin(), decoded.end(), [&](const auto& d) {
            return d.week == ref.week && std::fabs(d.secondsOfWeek - ref.secondsOfWeek) < 0.001;
        });
        for (auto& [sat, obs] : ref.sats) {
            auto l = obs.find("L1C");
            if (l == obs.end() || ours == decoded.end() || !ours->sats.count(sat) ||
                !ours->sats[sat].count("L1C"))
                continue;
            const double mine = ours->sats[sat]["L1C"];
            if (auto before = last.find(sat); before != last.end()) {
                EXPECT_NEAR(mine - before->second.first, l->second - before->second.second, 0.003)
                    << sat << " at " << ref.secondsOfWeek;
                ++phaseChecks;
            }
            last[sat] = {mine, l->second};
        }
    }
    for (auto& e : decoded)
        for (auto& [sat, obs] : e.sats)
            obs.erase("L1C");
    auto withoutPhase = reference.epochs;
    for (auto& e : withoutPhase)
        for (auto& [sat, obs] : e.sats)
            obs.erase("L1C");
    testsupport::CompareOptions options;
    options.snrStep = 0.25;
    const auto report = testsupport::CompareObs(decoded, withoutPhase, options);
    // The reference leaves out the first epoch, whose phases start the count.
    EXPECT_LE(report.extraEpochs, 1u);
    EXPECT_EQ(report.missingEpochs + report.missingSats + report.extraSats + report.missingObs +
                  report.differingValues,
              0u)
        << report.Text();
    EXPECT_GT(report.comparedValues, 50u);
    EXPECT_GT(phaseChecks, 10u);
    std::printf("%s: %zu epochs, %zu values compared, %zu ephemerides\n", GetParam().file, decoded.size(),
                report.comparedValues, ephemerides);
}

// Measurement messages lost from a recording (a frame cut, bytes of another kind in between) leave every
// other epoch's values as they are with them, to the bit; the recording appended to itself gives its own
// values again.
TEST(SuperStarRecordingState, LostMessagesAndAnAppendedCopyLeaveTheValuesAsAlone)
{
    const auto data = ReadFile(std::string(KVL_DATA_DIR) + "/ss2/ss2_20080517.log");
    if (data.empty())
        GTEST_FAIL() << "missing recording ss2_20080517.log (KVL_DATA_DIR)";
    Plugin checker(SUPERSTAR_PLUGIN);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t i = 0; i + 6 <= data.size();) {
        const size_t end = std::min(i + data[i + 3] + 6u, data.size());
        const std::vector<uint8_t> frame(data.begin() + static_cast<long>(i),
                                         data.begin() + static_cast<long>(end));
        if (data[i] == 0x01 && checker.Check(frame) == 1) {
            frames.push_back(frame);
            i += frame.size();
        } else {
            ++i;
        }
    }
    using Values = std::map<std::pair<int, int>, double>; // satellite, kind
    auto decode = [&](const std::vector<size_t>& lost, int passes) {
        Plugin p(SUPERSTAR_PLUGIN);
        p.settings.options.defaultWeek = 1479;
        std::map<double, Values> epochs;
        for (int pass = 0; pass < passes; ++pass)
            for (size_t k = 0, measurement = 0; k < frames.size(); ++k) {
                if (frames[k][1] == 23 && std::count(lost.begin(), lost.end(), measurement++))
                    continue;
                if (p.Decode(frames[k]) != 1 || p.status.resultCode != ResultEpoch)
                    continue;
                Values& v = epochs[p.Epoch().time.secondsOfWeek];
                for (const auto& [sat, entry] : p.Epoch().sats)
                    for (const auto& [kind, value] : entry.obs.at(0))
                        v[{sat, kind}] = value;
            }
        return epochs;
    };
    const auto alone = decode({}, 1);
    ASSERT_GT(alone.size(), 600u);
    const struct {
        const char* what;
        std::vector<size_t> lost; // measurement messages, by their place in the recording
        int passes;
    } cases[] = {{"one message lost", {300}, 1},
                 {"three in a row lost", {400, 401, 402}, 1},
                 {"two lost apart", {150, 152}, 1},
                 {"appended to itself", {}, 2}};
    for (const auto& c : cases) {
        auto expected = alone;
        for (const size_t k : c.lost)
            expected.erase(std::next(alone.begin(), static_cast<long>(k))->first);
        const auto got = decode(c.lost, c.passes);
        ASSERT_EQ(got.size(), expected.size()) << c.what;
        for (auto g = got.cbegin(), e = expected.cbegin(); e != expected.cend(); ++g, ++e)
            ASSERT_TRUE(g->first == e->first && g->second == e->second) << c.what << " at " << e->first;
    }
    // A recording of another day appended, its time of week six hours on (no week of its own): its values
    // are its own, its phases counted from its first message as alone.
    const auto later = ReadFile(std::string(KVL_DATA_DIR) + "/ss2/superstar2.log");
    ASSERT_FALSE(later.empty());
    auto own = [&](const std::vector<std::vector<uint8_t>>& before) {
        Plugin p(SUPERSTAR_PLUGIN);
        p.settings.options.defaultWeek = 1479;
        for (const auto& f : before)
            p.Decode(f);
        std::map<double, Values> epochs;
        for (size_t i = 0; i + 6 <= later.size();) {
            const std::vector<uint8_t> frame(
                later.begin() + static_cast<long>(i),
                later.begin() + static_cast<long>(std::min(i + later[i + 3] + 6u, later.size())));
            if (later[i] != 0x01 || checker.Check(frame) != 1) {
                ++i;
                continue;
            }
            i += frame.size();
            if (p.Decode(frame) == 1 && p.status.resultCode == ResultEpoch)
                for (const auto& [sat, entry] : p.Epoch().sats)
                    for (const auto& [kind, value] : entry.obs.at(0))
                        epochs[p.Epoch().time.secondsOfWeek][{sat, kind}] = value;
        }
        return epochs;
    };
    const auto laterAlone = own({});
    ASSERT_EQ(laterAlone.size(), 7u);
    EXPECT_EQ(own(frames), laterAlone);
}

INSTANTIATE_TEST_SUITE_P(Real, SuperStarRecording,
                         ::testing::Values(Recording{"ss2_20080517.log", 1479},
                                           Recording{"superstar2.log", 1538}),
                         [](const auto& info) { return std::string(info.param.file).substr(0, 6); });
