// GPS ionosphere parameters of the formats whose recordings here carry none (NovAtel log 8, the RTCM 3
// proprietary navigation-data message, Crescent block 94), added to a real recording as a receiver sends
// them once in a while: the header of the GPS navigation file carries them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "NovatelFrame.h"
#include "RtcmEncoder.h"
#include "TestTools.h"
#include "testsupport/Rinex.h"

using testtools::TempDir;

namespace {
const std::string kProgram = KVL_PROGRAM;
const std::string kData = KVL_DATA_DIR;

// alpha0-alpha3 and beta0-beta3 in the units of the RTCM 3 message (2^-30, 2^-27, 2^-24, 2^-24 s/sc^n;
// 2^11, 2^14, 2^16, 2^16 s/sc^n), so that every format carries the same values exactly.
constexpr int kUnits[8] = {12, 2, -4, -1, 43, 1, -3, -2};
constexpr int kExponent[8] = {-30, -27, -24, -24, 11, 14, 16, 16};

double Iono(int i)
{
    return std::ldexp(kUnits[i], kExponent[i]);
}

// The ionosphere lines of each navigation file made of the recording with the frame added, by the file's
// system letter and the line's label ("GGPSA").
std::map<std::string, std::vector<double>> IonosphereWith(const std::string& relative,
                                                          const std::vector<uint8_t>& frame, bool inFront)
{
    std::map<std::string, std::vector<double>> found;
    std::vector<uint8_t> bytes = testtools::ReadBytes(kData + "/" + relative);
    if (bytes.empty()) {
        ADD_FAILURE() << "missing recording " << kData << "/" << relative << " (KVL_DATA_DIR)";
        return found;
    }
    bytes.insert(inFront ? bytes.begin() : bytes.end(), frame.begin(), frame.end());
    TempDir dir;
    const std::string name = relative.substr(relative.rfind('/') + 1);
    EXPECT_TRUE(testtools::WriteBytes(dir / name, bytes));
    const auto run = testtools::Run(kProgram, {dir / name}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& n : dir.NamesEndingWith("N.rnx"))
        for (const auto& [set, values] : testsupport::ReadRinexNav(dir / n).ionosphere)
            found[n.substr(n.size() - 6, 1) + set] = values;
    return found;
}

// Only the GPS file has the lines, with the values printed to four digits.
void ExpectGpsIonosphere(const std::map<std::string, std::vector<double>>& found)
{
    ASSERT_EQ(found.size(), 2u);
    ASSERT_TRUE(found.count("GGPSA") && found.count("GGPSB"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(found.at("GGPSA").at(i), Iono(i), 1e-3 * std::fabs(Iono(i))) << i;
        EXPECT_NEAR(found.at("GGPSB").at(i), Iono(4 + i), 1e-3 * std::fabs(Iono(4 + i))) << i;
    }
}

// The eight values as little-endian doubles.
std::vector<uint8_t> Doubles()
{
    std::vector<uint8_t> out(64);
    for (int i = 0; i < 8; ++i) {
        const double v = Iono(i);
        std::memcpy(out.data() + 8 * i, &v, sizeof v);
    }
    return out;
}
} // namespace

// NovAtel log 8 (ionosphere and UTC) in a long-header frame; in front, since the recording ends in a cut
// frame.
TEST(IonosphereRecording, NovatelLog8)
{
    novateltest::Body body(108);
    const std::vector<uint8_t> values = Doubles();
    std::copy(values.begin(), values.end(), body.bytes.begin());
    ExpectGpsIonosphere(
        IonosphereWith("novatel/oemv_200911218.gps", novateltest::Frame(8, body, 0, 0), true));
}

// The proprietary message 4095, sub-type 5, kind 21: the first (GPS) ionosphere set.
TEST(IonosphereRecording, Rtcm3ProprietaryIonosphereSet)
{
    rtcmtest::BitWriter w;
    w.U(12, 4095).U(4, 5).U(3, 0).U(12, 0).U(9, 21);
    for (const int u : kUnits)
        w.S(8, u);
    ExpectGpsIonosphere(IonosphereWith("rtcm3/testglo.rtcm3", rtcmtest::Frame(w.Bytes()), false));
}

// Crescent block 94; in front, since the recording ends in a cut block.
TEST(IonosphereRecording, CrescentBlock94)
{
    std::vector<uint8_t> data = Doubles();
    data.resize(72, 0);
    std::vector<uint8_t> frame = {'$', 'B', 'I', 'N', 94, 0, static_cast<uint8_t>(data.size()), 0};
    uint16_t sum = 0;
    for (const uint8_t b : data) {
        frame.push_back(b);
        sum = static_cast<uint16_t>(sum + b);
    }
    frame.insert(frame.end(), {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), '\r', '\n'});
    ExpectGpsIonosphere(IonosphereWith("hemisphere/cres_20080526.bin", frame, true));
}
