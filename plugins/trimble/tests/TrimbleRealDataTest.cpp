// The RT17 recordings, decoded by the plug-in directly, against the observation files an independent
// decoder made of them.
#include <cmath>

#include "TrimbleHarness.h"
#include "testsupport/DecodedRecords.h"
#include "testsupport/Rinex.h"

using trimbletest::Plugin;

namespace {
struct Decoded {
    std::vector<testsupport::DecodedEpoch> epochs;
    std::vector<GnssEph> ephs;
};

// The recordings were made in GPS week 1800 (2014-07-06, a Sunday). RT17 records carry no week: until
// the first ephemeris gives it, the plug-in dates them in the week the host gives for the file.
constexpr int32_t kWeekOfFiles = 1800;

// RT17 does not say how L2 was tracked; we store it as L2 P, the reference names it L2 W (semi-codeless
// tracking of the encrypted code, which is what a receiver of 2014 does). The values are the same.
testsupport::DecodedEpoch AsReferenceNames(testsupport::DecodedEpoch e)
{
    for (auto& [sat, obs] : e.sats)
        for (const char* kind : {"C", "L", "S", "D"})
            if (auto n = obs.extract(std::string(kind) + "2P"))
                obs[std::string(kind) + "2W"] = n.mapped();
    return e;
}

Decoded DecodeRecording(const std::vector<uint8_t>& data)
{
    Plugin p(TRIMBLE_PLUGIN);
    p.settings.options.defaultWeek = kWeekOfFiles;
    Decoded out;
    trimbletest::ForEachFrame(p, data, [&](std::vector<uint8_t>& frame) {
        if (p.Decode(frame) != 1)
            return;
        if (p.status.resultCode == ResultEpoch)
            out.epochs.push_back(AsReferenceNames(testsupport::FromEpoch(p.Epoch())));
        else if (p.status.resultCode == ResultEph)
            out.ephs.push_back(p.eph);
    });
    return out;
}
} // namespace

class Rt17Recording : public ::testing::TestWithParam<const char*> {};

TEST_P(Rt17Recording, MatchesTheIndependentDecoder)
{
    const std::string base = std::string(KVL_DATA_DIR) + "/rt17/" + GetParam();
    const auto data = trimbletest::ReadFile(base + ".rt17");
    ASSERT_FALSE(data.empty()) << "missing recording " << base << ".rt17 (the shared data folder is needed)";
    const auto reference = testsupport::ReadRinexObs(base + ".ref.obs");
    const Decoded decoded = DecodeRecording(data);
    testsupport::CompareOptions options;
    const auto report = testsupport::CompareObs(decoded.epochs, reference.epochs, options);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Real, Rt17Recording,
                         ::testing::Values("rt17c_20140706", "rt17ce_20140706", "rt17e_20140706"));

namespace {
// RINEX prints twelve significant digits.
void ExpectNear(double ours, double ref, const std::string& what)
{
    EXPECT_NEAR(ours, ref, std::max(1e-11 * std::fabs(ref), 1e-18)) << what;
}
} // namespace

// Every GPS ephemeris of the reference navigation files, field for field.
TEST_P(Rt17Recording, EphemeridesMatchTheReference)
{
    const std::string base = std::string(KVL_DATA_DIR) + "/rt17/" + GetParam();
    const auto data = trimbletest::ReadFile(base + ".rt17");
    ASSERT_FALSE(data.empty()) << "missing recording " << base << ".rt17 (the shared data folder is needed)";
    const auto reference = testsupport::ReadRinexNav(base + ".ref.nav");
    const Decoded decoded = DecodeRecording(data);

    size_t matched = 0;
    for (const auto& [sat, records] : reference.records) {
        for (const auto& ref : records) {
            const GnssEph* ours = nullptr;
            for (const GnssEph& e : decoded.ephs) {
                const int prn = std::stoi(sat.substr(1));
                if (e.sat == prn && e.toc.year == ref.toc.year && e.toc.month == ref.toc.month &&
                    e.toc.day == ref.toc.day && e.toc.hour == ref.toc.hour && e.toc.minute == ref.toc.minute)
                    ours = &e;
            }
            if (!ours) {
                ADD_FAILURE() << "no ephemeris for " << sat;
                continue;
            }
            ++matched;
            const auto& f = ref.fields;
            const double fields[] = {ours->af0,    ours->af1, ours->af2,   ours->IODE,     ours->Crs,
                                     ours->deltaN, ours->M0,  ours->Cuc,   ours->e,        ours->Cus,
                                     ours->sqrtA,  ours->toe, ours->Cic,   ours->OMEGA0,   ours->Cis,
                                     ours->i0,     ours->Crc, ours->omega, ours->OMEGAdot, ours->IDOT};
            for (size_t k = 0; k < std::size(fields); ++k)
                ExpectNear(fields[k], f[k], sat + " field " + std::to_string(k));
            ExpectNear(ours->weekD, f[21], sat + " week");
            ExpectNear(ours->TGD, f[25], sat + " TGD");
            ExpectNear(ours->IODC, f[26], sat + " IODC");
            ExpectNear(ours->accuracy, f[23], sat + " URA");
        }
    }
    EXPECT_EQ(matched, reference.Count());
    EXPECT_GE(matched, 12u);
}
