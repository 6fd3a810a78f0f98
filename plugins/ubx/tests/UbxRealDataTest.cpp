// The real u-blox recordings, decoded by the plug-in directly and through the decoding core, against the
// observation files an independent decoder made of them.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <iterator>

#include "UbxHarness.h"
#include "core/DeHub.h"
#include "testsupport/DecodedRecords.h"
#include "testsupport/Rinex.h"

using ubxtest::Plugin;

namespace {
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The independent decoder also leaves out carrier phases whose standard-deviation index (RXM-RAWX)
// is above 5, a quality threshold of its own: the receiver still marks them valid. The test leaves out
// the same phases, found in the frame by its own reading of the layout, so that everything else is
// compared one to one.
using Dropped = std::set<std::pair<std::string, std::string>>;

Dropped NoisyPhases(const std::vector<uint8_t>& f)
{
    Dropped out;
    if (f.size() < 8 + 16 || f[2] != 0x02 || f[3] != 0x15)
        return out;
    const uint8_t* p = f.data() + 6;
    const size_t n = p[11];
    for (size_t i = 0; i < n && 16 + 32 * (i + 1) <= f.size() - 8; ++i) {
        const uint8_t* m = p + 16 + 32 * i;
        const int gnss = m[20], sv = m[21], sig = m[22];
        if ((m[28] & 0x0F) <= 5)
            continue;
        static const std::map<std::pair<int, int>, std::string> codes = {
            {{0, 0}, "1C"}, {{0, 3}, "2L"}, {{2, 0}, "1C"}, {{2, 1}, "1B"}, {{2, 5}, "7I"}, {{2, 6}, "7Q"},
            {{3, 0}, "2I"}, {{3, 1}, "2I"}, {{3, 2}, "7I"}, {{3, 3}, "7I"}, {{5, 0}, "1C"}, {{5, 5}, "2L"},
            {{6, 0}, "1C"}, {{6, 2}, "2C"}, {{1, 0}, "1C"}};
        static const char letters[] = "GSECXJR";
        auto code = codes.find({gnss, sig});
        if (code == codes.end() || gnss > 6)
            continue;
        char name[8];
        std::snprintf(name, sizeof name, "%c%02d", letters[gnss], gnss == 1 ? sv - 100 : sv);
        out.insert({name, "L" + code->second});
    }
    return out;
}

void Drop(testsupport::DecodedEpoch& e, const Dropped& d)
{
    for (const auto& [sat, obs] : d) {
        auto it = e.sats.find(sat);
        if (it != e.sats.end())
            it->second.erase(obs);
    }
}

// Cuts UBX frames out of a recording the simple way and hands each to the plug-in; notes per epoch the
// phases the reference leaves out.
std::vector<testsupport::DecodedEpoch> DecodeDirectly(const std::vector<uint8_t>& data,
                                                      std::map<double, Dropped>& dropped)
{
    Plugin p(UBX_CURRENT_PLUGIN);
    std::vector<testsupport::DecodedEpoch> out;
    size_t i = 0;
    while (i + 8 <= data.size()) {
        if (data[i] != 0xB5 || data[i + 1] != 0x62) {
            ++i;
            continue;
        }
        const size_t n = (data[i + 4] | (data[i + 5] << 8)) + 8u;
        if (i + n > data.size())
            break;
        std::vector<uint8_t> frame(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
        if (p.desc.Check(p.desc.instance, 0, frame.data(), static_cast<int32_t>(n), nullptr, nullptr) != 1) {
            ++i;
            continue;
        }
        i += n;
        if (p.Decode(frame) == 1 && p.status.resultCode == ResultEpoch) {
            out.push_back(testsupport::FromEpoch(p.Epoch()));
            const double t = out.back().week * 604800.0 + out.back().secondsOfWeek;
            dropped[t] = NoisyPhases(frame);
            Drop(out.back(), dropped[t]);
        }
    }
    return out;
}

// Feeds a recording to a core object in uneven pieces; the core finds the older build beside itself.
std::vector<testsupport::DecodedEpoch> DecodeThroughCore(const std::vector<uint8_t>& data, int32_t& typeId)
{
    void* core = nullptr;
    DecodeStatus* status = nullptr;
    EXPECT_EQ(GetGpsDataPointer(&core, nullptr, &status, nullptr, nullptr, nullptr), 1);
    std::vector<testsupport::DecodedEpoch> out;
    DecodeResultBlock block{};
    size_t fed = 0, piece = 1;
    while (fed < data.size() || true) {
        const size_t n = std::min(piece, data.size() - fed);
        AppendData(core, data.data() + fed, static_cast<int32_t>(n));
        fed += n;
        piece = piece * 7 % 4093 + 1;
        while (DeGnssData(core, nullptr, nullptr, &block) != 0)
            if (status->resultCode == ResultEpoch)
                out.push_back(testsupport::FromContainer(*static_cast<GnssEpoch40*>(block.slot[7])));
        if (fed == data.size())
            break;
    }
    typeId = status->typeId;
    FreeDataPointer(core);
    return out;
}

struct Recording {
    const char* file;
    bool older; // raw messages the older build also decodes
};
} // namespace

class UbxRecording : public ::testing::TestWithParam<Recording> {};

TEST_P(UbxRecording, MatchesTheIndependentDecoder)
{
    const std::string base = std::string(KVL_DATA_DIR) + "/ubx/" + GetParam().file;
    const std::string stem = base.substr(0, base.rfind('.'));
    const auto data = ReadFile(base);
    if (data.empty())
        GTEST_FAIL() << "missing recording " << base;
    const auto reference = testsupport::ReadRinexObs(stem + ".ref.obs");

    testsupport::CompareOptions options;
    options.snrStep = 0.25;
    std::map<double, Dropped> dropped;
    // The reference of the oldest recording starts 5 s after its first raw epoch, whose observations are
    // as good as the following ones: those epochs are compared with nothing.
    ASSERT_FALSE(reference.epochs.empty());
    const double first = reference.epochs.front().week * 604800.0 + reference.epochs.front().secondsOfWeek;
    auto fromFirst = [&](std::vector<testsupport::DecodedEpoch> v) {
        const size_t before = v.size();
        std::erase_if(v, [&](const auto& e) { return e.week * 604800.0 + e.secondsOfWeek < first - 0.001; });
        EXPECT_LE(before - v.size(), 5u);
        return v;
    };
    const auto direct = fromFirst(DecodeDirectly(data, dropped));
    const auto report = testsupport::CompareObs(direct, reference.epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 1000u);

    int32_t typeId = 0;
    auto viaCore = fromFirst(DecodeThroughCore(data, typeId));
    for (auto& e : viaCore)
        Drop(e, dropped[e.week * 604800.0 + e.secondsOfWeek]);
    EXPECT_EQ(typeId, 4);
    const auto coreReport = testsupport::CompareObs(viaCore, reference.epochs, options);
    EXPECT_TRUE(coreReport.Clean()) << coreReport.Text();
    EXPECT_EQ(coreReport.comparedValues, report.comparedValues);
}

INSTANTIATE_TEST_SUITE_P(Real, UbxRecording,
                         ::testing::Values(Recording{"ubx_20080526.ubx", true}, Recording{"20230919-114418.ubx", true},
                                           Recording{"ublox-zed-f9p_hpg1.11.log", true},
                                           Recording{"ublox-neo-m8t.log", true},
                                           Recording{"pygpsdata-RXMRAWX.log", true}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

namespace {
std::string NameOf(int32_t sat)
{
    static SVm_SV sv;
    m_SV id{};
    sv.SVConvertTOm_SV(&sat, &id);
    return id.text;
}

bool SameCalendar(const GnssTime& t, const testsupport::RinexCalendar& c)
{
    return t.year == c.year && t.month == c.month && t.day == c.day && t.hour == c.hour && t.minute == c.minute &&
           std::fabs(t.second - c.second) < 0.5;
}

// RINEX prints twelve significant digits.
void ExpectNear(double ours, double ref, const std::string& what)
{
    EXPECT_NEAR(ours, ref, std::max(1e-11 * std::fabs(ref), 1e-18)) << what;
}
} // namespace

namespace {
// The ephemerides the plug-in gives for the frames of a byte stream, in order.
std::vector<GnssEph> PageEphemerides(const std::vector<uint8_t>& data)
{
    Plugin p(UBX_CURRENT_PLUGIN);
    std::vector<GnssEph> ephs;
    for (size_t i = 0; i + 8 <= data.size();) {
        if (data[i] != 0xB5 || data[i + 1] != 0x62) {
            ++i;
            continue;
        }
        const size_t n = (data[i + 4] | (data[i + 5] << 8)) + 8u;
        if (i + n > data.size())
            break;
        std::vector<uint8_t> frame(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
        if (p.desc.Check(p.desc.instance, 0, frame.data(), static_cast<int32_t>(n), nullptr, nullptr) != 1) {
            ++i;
            continue;
        }
        i += n;
        if (p.Decode(frame) == 1 && p.status.resultCode == ResultEph)
            ephs.push_back(p.eph);
    }
    return ephs;
}

// Every reference record of the systems named (letters) has one of ours of its satellite and toc, field for
// field; the number of fields compared.
size_t ExpectReferenceRecords(const testsupport::RinexNavFile& reference, const std::vector<GnssEph>& ephs,
                              const std::string& systems)
{
    size_t matched = 0, compared = 0;
    for (const auto& [sat, records] : reference.records) {
        if (systems.find(sat[0]) == std::string::npos)
            continue;
        for (const auto& ref : records) {
            const GnssEph* ours = nullptr;
            for (const GnssEph& e : ephs)
                if (NameOf(e.sat) == sat && SameCalendar(e.toc, ref.toc))
                    ours = &e;
            if (!ours) {
                ADD_FAILURE() << "no ephemeris for " << sat;
                continue;
            }
            ++matched;
            const auto& f = ref.fields;
            const std::string what = sat;
            if (sat[0] == 'R') {
                ExpectNear(-ours->tocSow, f[0], what + " -tau");
                ExpectNear(ours->weekD, f[1], what + " gamma");
                ExpectNear(ours->af1, f[3] * 1000, what + " X");
                ExpectNear(ours->af0, f[4] * 1000, what + " Xdot");
                ExpectNear(ours->deltaN, f[7] * 1000, what + " Y");
                ExpectNear(ours->OMEGA0, f[10], what + " k");
                ExpectNear(ours->OMEGAdot, f[11] * 1000, what + " Z");
                ExpectNear(ours->IDOT, f[13] * 1000, what + " Zddot");
                compared += 8;
                continue;
            }
            const double kepler[] = {ours->af0, ours->af1,    ours->af2,  ours->IODE, ours->Crs,  ours->deltaN,
                                     ours->M0,  ours->Cuc,    ours->e,    ours->Cus,  ours->sqrtA, ours->toe,
                                     ours->Cic, ours->OMEGA0, ours->Cis,  ours->i0,   ours->Crc,  ours->omega,
                                     ours->OMEGAdot, ours->IDOT};
            for (size_t k = 0; k < std::size(kepler); ++k)
                ExpectNear(kepler[k], f[k], what + " field " + std::to_string(k));
            compared += std::size(kepler);
        }
    }
    size_t expected = 0;
    for (char system : systems)
        expected += reference.Count(system);
    EXPECT_EQ(matched, expected);
    return compared;
}

const std::string kPagesRecording = std::string(KVL_DATA_DIR) + "/ubx/20230919-114418";
} // namespace

// Ephemerides from the navigation pages of a multi-system recording against the independent decoder's
// navigation file: every record it has, we have, field for field (SBAS navigation messages are not decoded
// from pages).
TEST(UbxRealEphemerides, PagesGiveTheReferenceRecords)
{
    const auto data = ReadFile(kPagesRecording + ".ubx");
    if (data.empty())
        GTEST_FAIL() << "missing recording " << kPagesRecording << ".ubx";
    const auto reference = testsupport::ReadRinexNav(kPagesRecording + ".ref.nav");
    EXPECT_GT(ExpectReferenceRecords(reference, PageEphemerides(data), "GJECR"), 400u);
}

// A receiver that tracks BDS on B3I sends the same D1 subframes on it as on B1I: the recording's B1I pages
// sent as B3I ones, its B2I pages left out, give the same BDS records.
TEST(UbxRealEphemerides, BdsPagesOfB3IGiveTheReferenceRecords)
{
    const auto data = ReadFile(kPagesRecording + ".ubx");
    if (data.empty())
        GTEST_FAIL() << "missing recording " << kPagesRecording << ".ubx";
    const auto reference = testsupport::ReadRinexNav(kPagesRecording + ".ref.nav");
    ASSERT_GT(reference.Count('C'), 0u);
    constexpr uint8_t kBds = 3, kB1iD1 = 0, kB2iD1 = 2, kB3iD1 = 4;
    std::vector<uint8_t> b3i;
    for (size_t i = 0; i < data.size();) {
        const size_t n = i + 8 <= data.size() ? (data[i + 4] | (data[i + 5] << 8)) + 8u : 0;
        const bool page = n && data[i] == 0xB5 && data[i + 1] == 0x62 && i + n <= data.size() &&
                          data[i + 2] == 0x02 && data[i + 3] == 0x13 && data[i + 6] == kBds;
        if (!page) {
            b3i.push_back(data[i++]);
            continue;
        }
        const std::vector<uint8_t> frame(data.begin() + static_cast<long>(i),
                                         data.begin() + static_cast<long>(i + n));
        i += n;
        if (frame[6 + 2] == kB1iD1) {
            const auto moved = ubxtest::OnSignal({frame}, kB3iD1)[0];
            b3i.insert(b3i.end(), moved.begin(), moved.end());
        } else if (frame[6 + 2] != kB2iD1) {
            b3i.insert(b3i.end(), frame.begin(), frame.end());
        }
    }
    EXPECT_GT(ExpectReferenceRecords(reference, PageEphemerides(b3i), "C"), 100u);
}
