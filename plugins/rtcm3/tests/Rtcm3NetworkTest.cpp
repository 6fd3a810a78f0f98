// Network RTK messages and state-space corrections from encoder-built frames.
#include <string>

#include "Rtcm3Harness.h"
#include "RtcmEncoder.h"

using rtcmtest::BitWriter;
using rtcmtest::Frame;
using rtcmtest::Plugin;

TEST(Rtcm3Network, AuxiliaryStationData)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    BitWriter w;
    // After the number come 8-, 4-, 5-, 12- and 12-bit ids, each at its largest value. The signed
    // offsets check the scales: -1 gives dLat -25e-6 and 40000 gives dLon 1.0, both in steps of
    // 25e-6. -(1 << 22), the most negative 23-bit value, gives dHeight -4194.304 at 0.001 m.
    w.U(12, 1014).U(8, 255).U(4, 15).U(5, 31).U(12, 100).U(12, 200).S(20, -1).S(21, 40000).S(23, -(1 << 22));
    ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    const RtcmAuxStation& a = p.Msg().auxStation;
    EXPECT_EQ(a.networkId, 255);
    EXPECT_EQ(a.subnetworkId, 15);
    EXPECT_EQ(a.auxCount, 31);
    EXPECT_EQ(a.masterId, 100);
    EXPECT_EQ(a.auxId, 200);
    EXPECT_DOUBLE_EQ(a.dLat, -25e-6);
    EXPECT_DOUBLE_EQ(a.dLon, 1.0);
    EXPECT_DOUBLE_EQ(a.dHeight, -4194.304);
}

// 1015 carries the ionospheric difference, 1016 the geometric one with the IODE, 1017 both.
TEST(Rtcm3Network, CorrectionDifferences)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    for (int number : {1015, 1016, 1017}) {
        SCOPED_TRACE(number);
        BitWriter w;
        // The header holds an 8-bit network 7 and a 4-bit subnetwork 2. The 23-bit epoch 6047999
        // is read in tenths of a second as 604799.9. Then come the multiple-message bit, the
        // 12-bit master and auxiliary ids and a 4-bit count of two satellites.
        w.U(12, static_cast<uint64_t>(number))
            .U(8, 7)
            .U(4, 2)
            .U(23, 6047999)
            .U(1, 1)
            .U(12, 1)
            .U(12, 2)
            .U(4, 2);
        // 63 is the largest 6-bit id; 3 and 5 fill the 2-bit ambiguity status and the 3-bit
        // non-sync count.
        for (int sat : {5, 63}) {
            w.U(6, static_cast<uint64_t>(sat)).U(2, 3).U(3, 5);
            // The geometric difference and its IODE come before the ionospheric one. A raw 17-bit
            // -2 reads as -0.001 and 3 as 0.0015, steps of 0.0005 m.
            if (number != 1015)
                w.S(17, -2).U(8, 200);
            if (number != 1016)
                w.S(17, 3);
        }
        ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
        EXPECT_EQ(p.status.resultCode, 10);
        const RtcmNetworkCorr& n = p.Msg().networkCorr;
        EXPECT_EQ(n.networkId, 7);
        EXPECT_EQ(n.subnetworkId, 2);
        EXPECT_DOUBLE_EQ(n.epochTime, 604799.9);
        EXPECT_EQ(n.multipleMessage, 1);
        EXPECT_EQ(n.satCount, 2);
        ASSERT_EQ(n.sats.size(), 2u);
        for (const RtcmNetworkCorrSat& s : n.sats) {
            EXPECT_EQ(s.ambiguityStatus, 3);
            EXPECT_EQ(s.nonSyncCount, 5);
            // A difference the message does not carry reads back as zero, and so does its IODE.
            EXPECT_DOUBLE_EQ(s.geometry, number == 1015 ? 0.0 : -0.001);
            EXPECT_EQ(s.iode, number == 1015 ? 0 : 200);
            EXPECT_DOUBLE_EQ(s.iono, number == 1016 ? 0.0 : 0.0015);
        }
        EXPECT_EQ(n.sats[1].sat, 63);
    }
}

TEST(Rtcm3Network, ResidualsOfGpsAndGlonass)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    for (int number : {1030, 1031}) {
        SCOPED_TRACE(number);
        // Only the time width differs: 20 bits up to 604799 for 1030, 17 bits up to 86399 for
        // 1031.
        const uint64_t epoch = number == 1030 ? 604799 : 86399;
        BitWriter w;
        w.U(12, static_cast<uint64_t>(number))
            .U(number == 1030 ? 20 : 17, epoch)
            .U(12, 4000)
            .U(7, 100)
            .U(5, 1);
        // Each residual field is at its largest value. 255 gives soc 127.5, 511 gives sod 5.11, 63
        // gives soh 6.3, 1023 gives slc 511.5, and 1 gives sld 0.01.
        w.U(6, 24).U(8, 255).U(9, 511).U(6, 63).U(10, 1023).U(10, 1);
        ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
        const RtcmNetworkResiduals& r = p.Msg().networkResiduals;
        EXPECT_EQ(r.epochTime, static_cast<int32_t>(epoch));
        EXPECT_EQ(r.stationId, 4000);
        EXPECT_EQ(r.refStations, 100);
        ASSERT_EQ(r.sats.size(), 1u);
        EXPECT_EQ(r.sats[0].sat, 24);
        EXPECT_DOUBLE_EQ(r.sats[0].soc, 127.5);
        EXPECT_DOUBLE_EQ(r.sats[0].sod, 5.11);
        EXPECT_DOUBLE_EQ(r.sats[0].soh, 6.3);
        EXPECT_DOUBLE_EQ(r.sats[0].slc, 511.5);
        EXPECT_DOUBLE_EQ(r.sats[0].sld, 0.01);
    }
}

namespace {
// An SSR header: GPS layouts 20-bit time and 6-bit ids, GLONASS layouts 17 and 5; the datum bit only in
// orbit and combined messages.
BitWriter SsrHeader(int number, uint64_t epoch, int sats, bool datum)
{
    // After the time come a 4-bit update interval, the multiple-message bit, the optional datum
    // bit, a 4-bit IOD, a 16-bit provider at its maximum, a 4-bit solution and a 6-bit count.
    const bool glo = number >= 1063 && number <= 1068;
    BitWriter w;
    w.U(12, static_cast<uint64_t>(number)).U(glo ? 17 : 20, epoch).U(4, 9).U(1, 1);
    if (datum)
        w.U(1, 1);
    w.U(4, 11).U(16, 65535).U(4, 13).U(6, static_cast<uint64_t>(sats));
    return w;
}
} // namespace

// Every SSR message replaces the whole set; the layouts of GPS and GLONASS differ in the widths of the
// epoch time and the satellite id.
TEST(Rtcm3Ssr, OrbitClockAndCombined)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    for (int number : {1057, 1063}) {
        SCOPED_TRACE(number);
        const bool glo = number == 1063;
        BitWriter w = SsrHeader(number, glo ? 86399 : 604799, 2, true);
        for (int id : {1, glo ? 24 : 63}) {
            w.U(glo ? 5 : 6, static_cast<uint64_t>(id)).U(8, 255);
            // Radial is 22 bits at 0.1 mm (-1 → -0.0001). Along and cross are 20 bits at 0.4 mm (2
            // → 0.0008, -3 → -0.0012). The rates are 21 bits at 0.001 mm/s (1000 → 0.001) and 19
            // bits at 0.004 mm/s (-4 → -0.000016).
            w.S(22, -1).S(20, 2).S(20, -3).S(21, 1000).S(19, -4).S(19, 5);
        }
        ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
        const RtcmSsrSet& s = p.Msg().ssr;
        EXPECT_EQ(s.epochTime, glo ? 86399 : 604799);
        EXPECT_EQ(s.updateInterval, 9);
        EXPECT_EQ(s.multipleMessage, 1);
        EXPECT_EQ(s.referenceDatum, 1);
        EXPECT_EQ(s.iodSsr, 11);
        EXPECT_EQ(s.providerId, 65535);
        EXPECT_EQ(s.solutionId, 13);
        EXPECT_EQ(s.satCount, 2);
        // Two entries on the GLONASS pass, not three, show that the GPS pass's satellite 63 was
        // dropped.
        ASSERT_EQ(s.orbits.size(), 2u);
        const SsrOrbit& o = s.orbits.at(glo ? 24 : 63);
        EXPECT_EQ(o.iode, 255);
        EXPECT_DOUBLE_EQ(o.radial, -0.0001);
        EXPECT_DOUBLE_EQ(o.along, 0.0008);
        EXPECT_DOUBLE_EQ(o.cross, -0.0012);
        EXPECT_DOUBLE_EQ(o.dRadial, 0.001);
        EXPECT_DOUBLE_EQ(o.dAlong, -0.000016);
        EXPECT_DOUBLE_EQ(o.dCross, 0.00002);
    }

    // A clock message right after the orbits leaves only clocks.
    BitWriter c = SsrHeader(1058, 1, 1, false);
    // The clock terms are 22, 21 and 27 bits: 1 gives c0 0.0001, -1 gives c1 -0.000001 and 1000
    // gives c2 0.00002.
    c.U(6, 7).S(22, 1).S(21, -1).S(27, 1000);
    ASSERT_EQ(p.Decode(Frame(c.Bytes())), 1);
    const RtcmSsrSet& s = p.Msg().ssr;
    EXPECT_TRUE(s.orbits.empty());
    // 1058 carries no datum bit, so the field goes back to zero rather than keeping the orbit
    // messages' 1.
    EXPECT_EQ(s.referenceDatum, 0);
    ASSERT_EQ(s.clocks.size(), 1u);
    EXPECT_DOUBLE_EQ(s.clocks.at(7).c0, 0.0001);
    EXPECT_DOUBLE_EQ(s.clocks.at(7).c1, -0.000001);
    EXPECT_DOUBLE_EQ(s.clocks.at(7).c2, 0.00002);

    // The combined messages of GPS layout, and of GLONASS.
    for (int number : {1060, 1160, 1238, 1261, 1066}) {
        SCOPED_TRACE(number);
        BitWriter w = SsrHeader(number, 5, 1, true);
        // The orbit part in the 1057 layout is followed directly by the clock part in the 1058
        // layout.
        w.U(number == 1066 ? 5 : 6, 3).U(8, 9).S(22, 1).S(20, 1).S(20, 1).S(21, 1).S(19, 1).S(19, 1);
        w.S(22, -2).S(21, 3).S(27, -4);
        ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
        EXPECT_EQ(p.status.resultCode, 10);
        ASSERT_EQ(p.Msg().ssr.combined.size(), 1u);
        const SsrCombined& k = p.Msg().ssr.combined.at(3);
        EXPECT_EQ(k.iode, 9);
        EXPECT_DOUBLE_EQ(k.dCross, 0.000004);
        EXPECT_DOUBLE_EQ(k.c0, -0.0002);
        EXPECT_DOUBLE_EQ(k.c2, -0.00000008);
        // The clock map that 1058 filled is emptied by every combined message.
        EXPECT_TRUE(p.Msg().ssr.clocks.empty());
    }
}

// All biases of a satellite are read, so that the next satellite starts in its place; the first is
// also kept in the entry's own fields.
TEST(Rtcm3Ssr, CodeBiasesUraAndHighRateClock)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    BitWriter w = SsrHeader(1059, 1, 3, false);
    // Satellite 1 has two biases: signal 0 at -1 (-0.01 m) and signal 11 at 8191, the 14-bit
    // maximum (81.91 m). Satellite 2 has none, and satellite 3 has one at -8192.
    w.U(6, 1).U(5, 2).U(5, 0).S(14, -1).U(5, 11).S(14, 8191);
    w.U(6, 2).U(5, 0);
    w.U(6, 3).U(5, 1).U(5, 31).S(14, -8192);
    ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
    const RtcmSsrSet& s = p.Msg().ssr;
    ASSERT_EQ(s.codeBiases.size(), 3u);
    const SsrCodeBias& b1 = s.codeBiases.at(1);
    EXPECT_EQ(b1.count, 2);
    ASSERT_EQ(b1.biases.size(), 2u);
    EXPECT_EQ(b1.signal, 0);
    EXPECT_DOUBLE_EQ(b1.bias, -0.01);
    EXPECT_EQ(b1.biases[1].signal, 11);
    EXPECT_DOUBLE_EQ(b1.biases[1].bias, 81.91);
    // A zero count still makes an entry, and nothing past the count is read for it, so satellite 3
    // lines up.
    EXPECT_TRUE(s.codeBiases.at(2).biases.empty());
    EXPECT_EQ(s.codeBiases.at(3).signal, 31);
    EXPECT_DOUBLE_EQ(s.codeBiases.at(3).bias, -81.92);

    for (int number : {1061, 1239, 1067}) {
        const int idBits = number == 1067 ? 5 : 6;
        BitWriter u = SsrHeader(number, 1, 3, false);
        u.U(idBits, 1).U(6, 63).U(idBits, 2).U(6, 0).U(idBits, 3).U(6, 17);
        ASSERT_EQ(p.Decode(Frame(u.Bytes())), 1);
        EXPECT_EQ(p.status.resultCode, 10) << number;
        ASSERT_EQ(p.Msg().ssr.ura.size(), 3u) << number;
        EXPECT_EQ(p.Msg().ssr.ura.at(1).ura, 63);
        EXPECT_EQ(p.Msg().ssr.ura.at(3).ura, 17);
        EXPECT_TRUE(p.Msg().ssr.codeBiases.empty());
    }
    for (int number : {1062, 1240, 1068}) {
        BitWriter h = SsrHeader(number, 1, 1, false);
        // -(1 << 21) is -2097152, which at 0.1 mm steps is -209.7152 m.
        h.U(number == 1068 ? 5 : 6, 9).S(22, -(1 << 21));
        ASSERT_EQ(p.Decode(Frame(h.Bytes())), 1);
        ASSERT_EQ(p.Msg().ssr.hrClocks.size(), 1u) << number;
        EXPECT_DOUBLE_EQ(p.Msg().ssr.hrClocks.at(9).clock, -209.7152);
    }

    // More satellites announced than the body holds: nothing is handed out.
    BitWriter cut = SsrHeader(1061, 1, 40, false);
    // Forty satellites are announced but only two 12-bit entries follow. The decode reports 100
    // and also drops the three URA entries of the last loop pass.
    cut.U(6, 1).U(6, 1);
    ASSERT_EQ(p.Decode(Frame(cut.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_TRUE(p.Msg().ssr.ura.empty());
}
