// KvltoRinex on Ashtech streams: no independent converter reads Ashtech, so the streams are made here from
// the epochs of real recordings (the references an independent decoder wrote of them), one MPC record per
// satellite and a PBN record per epoch, and the observation file written from the stream must give those
// epochs back at the precision the records carry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "AshtechFrames.h"
#include "ReadGpsData.h"
#include "TestTools.h"
#include "readraw/ReadRawRecords.h"
#include "testsupport/Rinex.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
constexpr double kC = 299792458.0;

// The receiver's numbering: GPS PRN as it is, SBAS PRN 120 to 138 as 33 to 51; 0 for what it cannot carry.
uint8_t ReceiverNumber(const std::string& sat)
{
    const int prn = std::atoi(sat.c_str() + 1);
    if (sat[0] == 'G' && prn >= 1 && prn <= 32)
        return static_cast<uint8_t>(prn);
    if (sat[0] == 'S' && prn >= 20 && prn <= 38)
        return static_cast<uint8_t>(prn + 13);
    return 0;
}

std::vector<double> ApproxPosition(const std::string& path)
{
    const std::string text = testtools::ReadText(path);
    const size_t label = text.find("APPROX POSITION XYZ");
    if (label == std::string::npos || label < 60)
        return {};
    const size_t start = text.rfind('\n', label);
    std::vector<double> xyz(3);
    if (std::sscanf(text.c_str() + (start == std::string::npos ? 0 : start + 1), "%lf %lf %lf", &xyz[0],
                    &xyz[1], &xyz[2]) != 3)
        return {};
    return xyz;
}

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<testsupport::RinexObsEpoch> expected; // what the records carry of the source epochs
};

// One measurement block from the source's values of one signal (C, L, D, S of the given code), and the
// values the decoder is to give back from it: ranges travel as seconds, Doppler in 0.0001 Hz, the
// signal-to-noise ratio in whole dB-Hz.
ashtest::Block MakeBlock(const testsupport::RinexSatObs& in, const std::string& code,
                         testsupport::RinexSatObs& out)
{
    ashtest::Block b;
    auto value = [&](char kind) {
        auto it = in.find(kind + code);
        return it == in.end() || !it->second.value ? 0.0 : *it->second.value;
    };
    b.rangeSeconds = value('C') / kC;
    b.phase = value('L');
    b.doppler = static_cast<int32_t>(std::llround(value('D') * 10000.0));
    b.snr = static_cast<uint8_t>(std::lround(value('S')));
    const double back[] = {b.rangeSeconds * kC, b.phase, b.doppler * 0.0001, static_cast<double>(b.snr)};
    const char kinds[] = {'C', 'L', 'D', 'S'};
    for (int k = 0; k < 4; ++k)
        if (back[k] != 0)
            out[kinds[k] + code].value = back[k];
    return b;
}

Stream Build(const testsupport::RinexObsFile& source, const std::vector<double>& xyz)
{
    Stream s;
    for (const testsupport::RinexObsEpoch& e : source.epochs) {
        ashtest::Pbn pbn;
        pbn.towMs = static_cast<uint32_t>(std::llround(e.secondsOfWeek * 1000.0));
        pbn.site = "ASH1";
        for (int i = 0; i < 3; ++i)
            pbn.xyz[i] = xyz[i];
        pbn.pdop100 = 180;
        const auto p = ashtest::PbnFrame(pbn);
        s.bytes.insert(s.bytes.end(), p.begin(), p.end());

        testsupport::RinexObsEpoch want;
        want.week = e.week;
        want.secondsOfWeek = e.secondsOfWeek;
        std::vector<std::string> sats;
        for (const auto& [sat, obs] : e.sats)
            if (ReceiverNumber(sat) != 0)
                sats.push_back(sat);
        for (size_t i = 0; i < sats.size(); ++i) {
            const testsupport::RinexSatObs& obs = e.sats.at(sats[i]);
            ashtest::Mpc m;
            m.tag = static_cast<uint16_t>(pbn.towMs % 1800000 / 50);
            m.left = static_cast<uint8_t>(sats.size() - 1 - i);
            m.sat = ReceiverNumber(sats[i]);
            m.elevation = 35;
            m.azimuth = 100;
            m.channel = static_cast<uint8_t>(i + 1);
            testsupport::RinexSatObs& out = want.sats[sats[i]];
            m.block[0] = MakeBlock(obs, "1C", out);
            m.block[2] = MakeBlock(obs, "2P", out); // L1 P stays empty
            const auto f = ashtest::MpcFrame(m);
            s.bytes.insert(s.bytes.end(), f.begin(), f.end());
        }
        s.expected.push_back(want);
    }
    return s;
}

} // namespace

class AshtechConversion : public ::testing::TestWithParam<const char*> {};

TEST_P(AshtechConversion, ObservationsEqualTheEpochsTheStreamWasMadeFrom)
{
    const std::string reference = std::string(KVL_DATA_DIR) + "/" + GetParam();
    testsupport::RinexObsFile source;
    try {
        source = testsupport::ReadRinexObs(reference);
    } catch (const std::exception& e) {
        FAIL() << "needs the real recordings' references (KVL_DATA_DIR): " << e.what();
    }
    ASSERT_FALSE(source.epochs.empty());
    const std::vector<double> xyz = ApproxPosition(reference);
    ASSERT_EQ(xyz.size(), 3u);
    const Stream stream = Build(source, xyz);

    TempDir dir;
    const std::string path = dir / "ashtech.bin";
    ASSERT_TRUE(testtools::WriteBytes(path, stream.bytes));
    // The records carry no week: it is given for the file as the week dialog gives it.
    kvlapp::CReadGpsData reader(kProgram, [](const std::string& text) { ADD_FAILURE() << text; });
    RtcmWeekInfo week{};
    week.mode = 0;
    week.week = source.epochs.front().week;
    ASSERT_EQ(reader.WriteHeadInfoRTCM(path.c_str(), &week), 1);
    DataFormatInfo* format = nullptr;
    RtcmWeekInfo* stored = nullptr;
    ASSERT_EQ(reader.GetDataVer(path.c_str(), &format, &stored, 1), 1);
    EXPECT_EQ(format->formatId, 11);

    const auto run = testtools::Run(kProgram, {path}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto files = dir.NamesEndingWith("O.rnx");
    ASSERT_EQ(files.size(), 1u);
    const auto ours = testsupport::ReadRinexObs(dir / files[0]);
    ASSERT_EQ(ours.epochs.size(), stream.expected.size());
    const auto report = testsupport::CompareObs(testsupport::AsDecoded(ours.epochs), stream.expected);
    EXPECT_TRUE(report.Clean()) << report.Text();
    EXPECT_GT(report.comparedValues, 100u);

    // The PBN position is the header's approximate position.
    const std::vector<double> header = ApproxPosition(dir / files[0]);
    ASSERT_EQ(header.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(header[i], xyz[i], 0.001);
}

INSTANTIATE_TEST_SUITE_P(Recordings, AshtechConversion,
                         ::testing::Values("novatel/oem3_20090410.ref.obs",
                                           "hemisphere/cres_20080526.ref.obs"),
                         [](const auto& info) {
                             std::string n = info.param;
                             n = n.substr(n.find('/') + 1);
                             n = n.substr(0, n.find('.'));
                             return n;
                         });
