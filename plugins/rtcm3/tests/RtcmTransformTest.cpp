// The shared decoders of the coordinate-transformation messages 1021-1027 and the text message 1029.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RtcmEncoder.h"
#include "rtcm/Transform.h"

using rtcmtest::BitWriter;

namespace {
// Decodes a body (message number first) into the set, as a plug-in does after the number.
bool Decode(const BitWriter& w, RtcmTransform& t)
{
    // Decode returns false when the number is one DecodeTransform does not know, or when the
    // reader ran past the end of the body.
    const std::vector<uint8_t> body = w.Bytes();
    rtcm::BitReader r(body.data(), body.size());
    const auto number = static_cast<int32_t>(r.U(12));
    const bool known = rtcm::DecodeTransform(r, t, number);
    return known && !r.IsShort();
}

void Name(BitWriter& w, const std::string& s)
{
    // The count takes 5 bits, so a name holds at most 31 characters, each sent as one byte.
    w.U(5, s.size());
    for (char c : s)
        w.U(8, static_cast<uint8_t>(c));
}

BitWriter Helmert(int number, const std::string& source, const std::string& target)
{
    BitWriter w;
    w.U(12, static_cast<uint64_t>(number));
    Name(w, source);
    Name(w, target);
    // Several fields are filled to their limits: 0x3FF sets all 10 bits, 31 all 5 and 15 all 4, so
    // a misplaced field boundary shows up as a wrong value.
    w.U(8, 200).U(10, 0x3FF).U(5, 31).U(4, 15).U(2, 3);
    // The signed 19- and 20-bit origins and both 14-bit extents scale by 2: -1 gives -2, 100 gives
    // 200, 16383 gives 32766 and 1 gives 2.
    w.S(19, -1).S(20, 100).U(14, 16383).U(14, 1);
    // These three values scale by 0.001; the largest positive 23-bit value, 4194303, gives
    // 4194.303.
    w.S(23, -1000).S(23, 1).S(23, (1 << 22) - 1);
    // The 32-bit values scale by 0.00002, so 50000 gives 1; the third is 0 and is not checked. The
    // 25-bit value that follows scales by 0.00001, so -100000 gives ds = -1.
    w.S(32, -1).S(32, 50000).S(32, 0);
    w.S(25, -100000);
    // Only 1022 carries these three 35-bit values. 1 << 34 is their sign bit, so zp reads as -2^34
    // * 0.001 = -17179869.184.
    if (number == 1022)
        w.S(35, -1).S(35, 1).S(35, int64_t{1} << 34);
    // Scaled by 0.001: 16777215 gives 16777.215 and 33554431 gives 33554.431. The two 3-bit
    // qualities are 5 and 7.
    w.U(24, 16777215).U(25, 1).U(24, 2).U(25, 33554431).U(3, 5).U(3, 7);
    return w;
}
} // namespace

TEST(RtcmTransform, HelmertAndMolodenskiBadekas)
{
    RtcmTransform t{};
    // A 31-character target is the longest the 5-bit count allows, and the std::string comparison
    // shows it is stored terminated.
    ASSERT_TRUE(Decode(Helmert(1022, "ETRF89", std::string(31, 'T')), t));
    const RtcmHelmertSet& h = t.helmert;
    EXPECT_EQ(h.messageNumber, 1022u);
    EXPECT_EQ(h.sourceLength, 6);
    EXPECT_STREQ(h.source, "ETRF89");
    EXPECT_EQ(h.targetLength, 31);
    EXPECT_EQ(std::string(h.target), std::string(31, 'T'));
    EXPECT_EQ(h.systemId, 200);
    EXPECT_EQ(h.usedMessages, 0x3FF);
    EXPECT_EQ(h.plate, 31);
    EXPECT_EQ(h.computation, 15);
    EXPECT_EQ(h.heightIndicator, 3);
    EXPECT_DOUBLE_EQ(h.originLat, -2);
    EXPECT_DOUBLE_EQ(h.originLon, 200);
    EXPECT_DOUBLE_EQ(h.extentLat, 32766);
    EXPECT_DOUBLE_EQ(h.extentLon, 2);
    EXPECT_DOUBLE_EQ(h.dx, -1);
    EXPECT_DOUBLE_EQ(h.dy, 0.001);
    EXPECT_DOUBLE_EQ(h.dz, 4194.303);
    EXPECT_DOUBLE_EQ(h.r1, -0.00002); // all 32 bits set
    EXPECT_DOUBLE_EQ(h.r2, 1);
    EXPECT_DOUBLE_EQ(h.ds, -1);
    EXPECT_DOUBLE_EQ(h.xp, -0.001);
    EXPECT_DOUBLE_EQ(h.yp, 0.001);
    EXPECT_DOUBLE_EQ(h.zp, -17179869.184);
    EXPECT_DOUBLE_EQ(h.addAs, 16777.215);
    EXPECT_DOUBLE_EQ(h.addBs, 0.001);
    EXPECT_DOUBLE_EQ(h.addAt, 0.002);
    EXPECT_DOUBLE_EQ(h.addBt, 33554.431);
    EXPECT_EQ(h.horizontalQuality, 5);
    EXPECT_EQ(h.verticalQuality, 7);

    // A 1021 after it: no rotation point, empty names as sent.
    ASSERT_TRUE(Decode(Helmert(1021, "", "X"), t));
    // The same set is decoded again, and the 1021 must still leave xp, yp and zp at zero even
    // though the 1022 had set them.
    EXPECT_EQ(h.messageNumber, 1021u);
    EXPECT_EQ(h.xp, 0);
    EXPECT_EQ(h.yp, 0);
    EXPECT_EQ(h.zp, 0);
    EXPECT_STREQ(h.source, "");
    EXPECT_STREQ(h.target, "X");
    EXPECT_DOUBLE_EQ(h.addAs, 16777.215); // read in place after the shorter 1021 layout
}

namespace {
BitWriter Grid(int number, int64_t origin1, uint64_t origin2)
{
    // 1024 widens the origin fields from 21/22 to 25/26 bits and the mean fields from 8 to 10
    // bits; everything else keeps the same layout.
    const bool plane = number == 1024;
    BitWriter w;
    w.U(12, static_cast<uint64_t>(number)).U(8, 9).U(1, 1).U(1, 0);
    w.S(plane ? 25 : 21, origin1).U(plane ? 26 : 22, origin2).U(12, 4095).U(12, 2);
    w.S(plane ? 10 : 8, -3).S(plane ? 10 : 8, 4).S(15, -5);
    for (int i = 0; i < 16; ++i)
        w.S(9, i).S(9, -i).S(9, 255 - i);
    w.U(2, 1).U(2, 2).U(3, 3).U(3, 4).U(16, 60000);
    return w;
}
} // namespace

// One layout, the units of each message; 1023 reads its origin signed, 1024 its easting unsigned.
TEST(RtcmTransform, ResidualGrids)
{
    RtcmTransform t{};
    ASSERT_TRUE(Decode(Grid(1023, -1, (uint64_t{1} << 22) - 1), t));
    const RtcmResidualGrid& g = t.grid1023;
    EXPECT_EQ(g.systemId, 9);
    EXPECT_EQ(g.horizontalShift, 1);
    EXPECT_EQ(g.verticalShift, 0);
    // 1023 scales its origins and spacings by 0.5, so -1 gives -0.5 and 4095 gives 2047.5. Its
    // means scale by 0.001, its mean height by 0.01 (-5 gives -0.05) and its residuals by 0.00003.
    EXPECT_DOUBLE_EQ(g.origin1, -0.5);
    EXPECT_DOUBLE_EQ(g.origin2, -0.5); // all 22 bits set
    EXPECT_DOUBLE_EQ(g.spacing1, 2047.5);
    EXPECT_DOUBLE_EQ(g.spacing2, 1);
    EXPECT_DOUBLE_EQ(g.mean1, -0.003);
    EXPECT_DOUBLE_EQ(g.mean2, 0.004);
    EXPECT_DOUBLE_EQ(g.meanHeight, -0.05);
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(g.residual1[i], i * 0.00003);
        EXPECT_DOUBLE_EQ(g.residual2[i], -i * 0.00003);
        EXPECT_DOUBLE_EQ(g.residualHeight[i], (255 - i) * 0.001);
    }
    EXPECT_EQ(g.horizontalInterpolation, 1);
    EXPECT_EQ(g.verticalInterpolation, 2);
    EXPECT_EQ(g.horizontalQuality, 3);
    EXPECT_EQ(g.verticalQuality, 4);
    EXPECT_EQ(g.mjd, 60000);

    ASSERT_TRUE(Decode(Grid(1024, -(int64_t{1} << 24), uint64_t{1} << 25), t));
    const RtcmResidualGrid& p = t.grid1024;
    // 1024 scales its origins and spacing by 10: -2^24 gives -167772160, 2^25 read unsigned gives
    // 335544320 and 4095 gives 40950.
    EXPECT_DOUBLE_EQ(p.origin1, -167772160);
    EXPECT_DOUBLE_EQ(p.origin2, 335544320);
    EXPECT_DOUBLE_EQ(p.spacing1, 40950);
    EXPECT_DOUBLE_EQ(p.mean1, -0.003);
    EXPECT_DOUBLE_EQ(p.meanHeight, -0.005); // 0.001 m, where 1023 has 0.01 m
    EXPECT_DOUBLE_EQ(p.residual1[15], 0.015);
    EXPECT_EQ(p.mjd, 60000);
    // Each message keeps to its own block.
    EXPECT_DOUBLE_EQ(t.grid1023.origin1, -0.5);
}

TEST(RtcmTransform, Projections)
{
    RtcmTransform t{};
    struct Scale {
        uint64_t field;
        double factor;
    };
    // The 30-bit scale field reads as 0.993 + field * 1e-11: 700000000 gives 1.0, and the field's
    // maximum of 1073741823 gives 1.00373741823.
    for (const Scale& s :
         {Scale{0, 0.993}, Scale{700000000, 1.0}, Scale{(uint64_t{1} << 30) - 1, 1.00373741823}}) {
        BitWriter w;
        // Angles scale by 1.1e-8 (100000000 gives 1.1). The unsigned 36-bit false easting 2^35
        // stays positive, 34359738.368 at 0.001 m, and the signed northing -1 gives -0.001.
        w.U(12, 1025).U(8, 1).U(6, 2).S(34, -1).S(35, 100000000).U(30, s.field);
        w.U(36, (uint64_t{1} << 35)).S(35, -1);
        ASSERT_TRUE(Decode(w, t));
        EXPECT_NEAR(t.projection.scale, s.factor, 1e-12);
        EXPECT_EQ(t.projection.type, 2);
        EXPECT_DOUBLE_EQ(t.projection.originLat, -1.1e-8);
        EXPECT_DOUBLE_EQ(t.projection.originLon, 1.1);
        EXPECT_DOUBLE_EQ(t.projection.falseEasting, 34359738.368);
        EXPECT_DOUBLE_EQ(t.projection.falseNorthing, -0.001);
    }

    BitWriter lcc;
    // The second and fourth angle fields are checked, -1 and -2 at 1.1e-8. The 36-bit easting 1000
    // and the 35-bit northing -1000 scale by 0.001 to 1 and -1.
    lcc.U(12, 1026).U(8, 3).U(6, 5).S(34, 1).S(35, -1).S(34, 2).S(35, -2).U(36, 1000).S(35, -1000);
    ASSERT_TRUE(Decode(lcc, t));
    EXPECT_EQ(t.lcc2.systemId, 3);
    EXPECT_DOUBLE_EQ(t.lcc2.falseOriginLon, -1.1e-8);
    EXPECT_DOUBLE_EQ(t.lcc2.parallel2, -2.2e-8);
    EXPECT_DOUBLE_EQ(t.lcc2.falseEasting, 1);
    EXPECT_DOUBLE_EQ(t.lcc2.falseNorthing, -1);

    // 1027 reads its easting signed and its northing unsigned.
    BitWriter om;
    // The unsigned 35-bit azimuth 2^34 stays positive, while the signed 26-bit skew -1 gives
    // -1.1e-8.
    om.U(12, 1027).U(8, 4).U(6, 6).U(1, 1).S(34, 1).S(35, 2).U(35, uint64_t{1} << 34).S(26, -1);
    // The 36-bit centre easting 2^35 is its sign bit, so the signed read gives -34359738.368; the
    // 35-bit northing 2^34 read unsigned gives +17179869.184.
    om.U(30, 700000000).U(36, uint64_t{1} << 35).U(35, uint64_t{1} << 34);
    ASSERT_TRUE(Decode(om, t));
    EXPECT_EQ(t.om.rectification, 1);
    EXPECT_DOUBLE_EQ(t.om.azimuth, 17179869184 * 1.1e-8);
    EXPECT_DOUBLE_EQ(t.om.skewAngle, -1.1e-8);
    EXPECT_DOUBLE_EQ(t.om.scale, 1.0);
    EXPECT_DOUBLE_EQ(t.om.centreEasting, -34359738.368);
    EXPECT_DOUBLE_EQ(t.om.centreNorthing, 17179869.184);
    // Earlier blocks stay as they were.
    EXPECT_EQ(t.projection.type, 2);
    EXPECT_EQ(t.lcc2.systemId, 3);
}

TEST(RtcmTransform, TextAndOtherNumbers)
{
    BitWriter w;
    // The last field, 0, gives no text bytes. The x placed in text beforehand checks that
    // DecodeText still ends the string.
    w.U(12, 1029).U(12, 5).U(16, 1).U(17, 2).U(7, 3).U(8, 0);
    const auto body = w.Bytes();
    rtcm::BitReader r(body.data(), body.size());
    // The message number is skipped here, as Decode does.
    r.U(12);
    RtcmText text{};
    text.text[0] = 'x';
    rtcm::DecodeText(r, text);
    EXPECT_EQ(text.stationId, 5);
    EXPECT_EQ(text.characters, 3);
    EXPECT_STREQ(text.text, "");

    RtcmTransform t{};
    BitWriter other;
    // 1028 is not among the numbers decoded, so Decode returns false even though the body is long
    // enough.
    other.U(12, 1028).U(32, 0);
    EXPECT_FALSE(Decode(other, t));
}
