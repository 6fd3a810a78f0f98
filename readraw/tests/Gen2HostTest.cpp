// The host of the plug-ins the core's discovery does not find, driven here with the current u-blox build:
// it recognises a stream as the core does and decodes every frame of it, however the bytes arrive.
#include <gtest/gtest.h>

#include "Gen2Host.h"
#include "UbxSample.h"

using namespace readraw;

TEST(Gen2Host, RecognisesAndDecodesAStreamInAnyPieces)
{
    samples::UbxSampleOptions o;
    o.epochs = 20;
    std::vector<uint8_t> bytes = {0xB5, 0x62, 0x01, 0x00, 0xFF, 0x0F, 'x', 'y'}; // a false sync first
    const std::vector<uint8_t> sample = samples::MakeUbxSample(o);
    bytes.insert(bytes.end(), sample.begin(), sample.end());

    for (const size_t piece : {size_t{1}, size_t{7}, size_t{1000}, bytes.size()}) {
        Gen2Plugin p(UBX_CURRENT_PLUGIN);
        ASSERT_TRUE(p.Ready());
        char sub[Gen2Plugin::kNameSize] = {};
        EXPECT_TRUE(p.Recognises(bytes.data(), bytes.size(), sub));
        std::vector<double> times;
        size_t ephemerides = 0;
        for (size_t at = 0; at < bytes.size(); at += piece) {
            p.Append(bytes.data() + at, std::min(piece, bytes.size() - at));
            while (p.Next()) {
                if (p.Status().resultCode == ResultEpoch) {
                    const auto* e = static_cast<const ObsEpoch*>(p.Block().slot[DecodeResultBlock::SlotEpoch]);
                    ASSERT_NE(e, nullptr);
                    EXPECT_FALSE(e->sats.empty());
                    times.push_back(e->time.secondsOfWeek);
                }
                ephemerides += p.Status().resultCode == ResultEph;
            }
        }
        ASSERT_EQ(times.size(), 20u) << "pieces of " << piece;
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_DOUBLE_EQ(times[i], o.startTow + static_cast<double>(i)) << "pieces of " << piece;
        EXPECT_GT(ephemerides, 0u);
    }

    Gen2Plugin p(UBX_CURRENT_PLUGIN);
    const std::vector<uint8_t> noise(4096, 0x55);
    EXPECT_FALSE(p.Recognises(noise.data(), noise.size(), nullptr));
    EXPECT_FALSE(Gen2Plugin("/nonexistent/X64PE15DeNoneRSH.so").Ready());
}
