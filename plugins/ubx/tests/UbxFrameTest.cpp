/*
 * Tests of the UBX plug-in through the ubxtest harness: each test builds frames with Frame and
 * Payload, passes them to Plugin::Decode and checks the result code, the navigation flag bits and
 * the decoded epoch, navigation and ephemeris records. The helpers in the anonymous namespace
 * write NAV-PVT, RXM-RAWX and RXM-SFRBX payloads at fixed byte offsets. Most cases construct a
 * fresh Plugin, so page stores and learned weeks never carry from one case into the next; the
 * tests that do reuse one Plugin rely on that carried state on purpose. The older build is checked
 * to decode only the smaller message set and to leave every other message at result 100.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "UbxHarness.h"
#include "framework/Geodetic.h"

using ubxtest::Frame;
using ubxtest::Payload;
using ubxtest::Plugin;

namespace {
constexpr double kPi = 3.141592653589793;

Payload Pvt(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t min, uint8_t sec, uint32_t iTow)
{
    // 92 bytes is a full NAV-PVT payload; the message table later drops up to 9 bytes from it to
    // check that a cut-short PVT stays undecoded.
    Payload p(92);
    p.Put<uint32_t>(0, iTow).Put<uint16_t>(4, year).Put<uint8_t>(6, month).Put<uint8_t>(7, day);
    p.Put<uint8_t>(8, hour).Put<uint8_t>(9, min).Put<uint8_t>(10, sec);
    // fixType 3 and 12 satellites: with no flags set the decoder is expected to report status 11
    // and numSv 12.
    p.Put<uint8_t>(20, 3).Put<uint8_t>(23, 12);
    p.Put<int32_t>(24, 1323000000).Put<int32_t>(28, 343900000); // 132.3 E, 34.39 N
    // Heights are in millimetres: 60000 and 25000 give 60 m and 25 m, and the expected geoidSep is
    // their difference, 35 m.
    p.Put<int32_t>(32, 60000).Put<int32_t>(36, 25000);           // height 60 m, MSL 25 m
    // Horizontal and vertical accuracy in millimetres; the expected acc3d of 2.5 m equals
    // sqrt(1.5² + 2.0²).
    p.Put<uint32_t>(40, 1500).Put<uint32_t>(44, 2000);
    // Velocity components in mm/s; the expected velE of -0.2 m/s comes from the value at offset
    // 52.
    p.Put<int32_t>(48, 100).Put<int32_t>(52, -200).Put<int32_t>(56, 300);
    return p;
}

// One 32-byte RXM-RAWX measurement.
void PutRawx(Payload& p, size_t i, uint8_t gnss, uint8_t sv, uint8_t sig, uint8_t freqId, double pr)
{
    // Records follow a 16-byte header, 32 bytes each, as RxmRawx reads them: measurement 2 starts
    // at byte 80.
    const size_t o = 16 + 32 * i;
    p.Put<double>(o, pr).Put<double>(o + 8, pr / 0.19).Put<float>(o + 16, -1234.5f);
    // RxmRawx subtracts 7 from freqId, so 7 gives frequency number 0 and 0 gives -7.
    p.Put<uint8_t>(o + 20, gnss).Put<uint8_t>(o + 21, sv).Put<uint8_t>(o + 22, sig).Put<uint8_t>(o + 23, freqId);
    // trkStat 0x03 sets both validity bits, so RxmRawx keeps the pseudorange and the carrier phase
    // alike.
    p.Put<uint16_t>(o + 24, 64000).Put<uint8_t>(o + 26, 45).Put<uint8_t>(o + 30, 0x03);
}

Payload Rawx(size_t n, double rcvTow = 345600.5, uint16_t week = 2100)
{
    Payload p(16 + 32 * n);
    // Byte 11 holds the measurement count that RxmRawx multiplies by 32 to check the payload
    // length.
    p.Put<double>(0, rcvTow).Put<uint16_t>(8, week).Put<uint8_t>(11, static_cast<uint8_t>(n));
    return p;
}

// An RXM-SFRBX frame whose words carry only what identifies the page and its issue of data.
std::vector<uint8_t> Sfrbx(uint8_t gnss, uint8_t sv, uint8_t chn, int page, size_t words = 10, uint32_t iod = 0,
                           uint8_t sigId = 0)
{
    // 8 header bytes, then 4 per word; byte 4 holds the word count RxmSfrbx checks against the
    // payload, and byte 2 the signal id that decides whether a page may join a set.
    Payload p(8 + 4 * words);
    p.Put<uint8_t>(0, gnss).Put<uint8_t>(1, sv).Put<uint8_t>(2, sigId).Put<uint8_t>(4, static_cast<uint8_t>(words));
    p.Put<uint8_t>(5, chn);
    std::vector<uint32_t> w(words, 0);
    switch (gnss) {
    case 0:
        // GPS subframe id in bits 8 to 10 of word 1, where RxmSfrbx reads it with (w1 >> 8) & 7;
        // pages 4 and 5 pass through as ids above the 3 a set needs.
        w[1] = static_cast<uint32_t>(page) << 8;
        if (page >= 1 && page <= 3 && words >= 10)
            w[page == 1 ? 7 : page == 2 ? 2 : 9] |= iod << 22;
        break;
    // BDS subframe id in bits 12 to 14 of word 0, matching (w0 >> 12) & 7.
    case 3: w[0] = static_cast<uint32_t>(page) << 12; break;
    case 2: {
        ubxtest::INavPage inav;
        // Word type in the first 6 bits and, for types 1 to 4, a 10-bit issue; type 5 carries 0.
        // Only as many sealed words as the frame holds are copied.
        inav.Put(0, 6, static_cast<uint64_t>(page)).Put(6, 10, page <= 4 ? iod : 0);
        const auto& sealed = inav.Sealed().w;
        std::copy_n(sealed.begin(), std::min(words, sealed.size()), w.begin());
        break;
    }
    // GLONASS string number in bits 27 to 30 of word 0, matching (w0 >> 27) & 0xF.
    case 6: w[0] = static_cast<uint32_t>(page) << 27; break;
    }
    for (size_t i = 0; i < words; ++i)
        p.Put<uint32_t>(8 + 4 * i, w[i]);
    // Class 0x02, id 0x13 is the RXM-SFRBX message RxmSfrbx handles.
    return Frame(0x02, 0x13, p.bytes);
}
} // namespace

TEST(UbxPlugin, DescriptorsOfTheThreeBuilds)
{
    struct Build {
        const char* path;
        const char* stamp;
    } builds[] = {{UBX_CURRENT_PLUGIN, "03.03.200715."},
                  {UBX_CURRENT32_PLUGIN, "03.03.200715."},
                  {UBX_OLDER_PLUGIN, "03.03.181113."}};
    for (const Build& b : builds) {
        // The same assertions hold for the current, 32-bit current and older plug-in binaries.
        Plugin p(b.path);
        ASSERT_TRUE(p.Loaded()) << b.path;
        // The version string is the build's stamp followed by the build date.
        EXPECT_EQ(std::string(p.desc.version), b.stamp + std::to_string(CDeGnssComm::GetBuildDate()));
        EXPECT_EQ(p.desc.syncLen[0], 2);
        EXPECT_EQ(p.desc.syncLen[1], 0);
        EXPECT_EQ(static_cast<uint8_t>(p.desc.sync[0][0]), 0xB5);
        EXPECT_EQ(p.desc.sync[0][1], 0x62);
        EXPECT_EQ(p.desc.headerLen[0], 6);
        EXPECT_EQ(p.desc.lenAdd[0], 8);
        EXPECT_EQ(p.desc.keepBytes, 1);
        EXPECT_STREQ(p.desc.name, "UBLOX");
        EXPECT_EQ(p.desc.typeId, 4);
        EXPECT_STREQ(p.desc.messages, "NAV-POSECEF NAV-DOP NAV-TIMEGPS NAV-DOP RXM-RAW,RAWX RXM-EPH ");
        EXPECT_EQ(p.desc.module, nullptr);
        const uint8_t header[6] = {0xB5, 0x62, 1, 2, 0x10, 0x01};
        // GetLen returns the payload length alone: header bytes 4 and 5, 0x10 and 0x01 read
        // little-endian, give 0x0110 = 272.
        EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, header), 272);
        EXPECT_EQ(p.desc.FreeFun(nullptr), 1);
    }
}

TEST(UbxPlugin, ChecksumCoversClassIdLengthAndPayload)
{
    Plugin p(UBX_CURRENT_PLUGIN);
    // name and id are filled with junk first so each check proves Check overwrites them with an
    // empty name and 0.
    auto check = [&](const std::vector<uint8_t>& f) {
        char name[20] = "junk";
        int32_t id = 7;
        const int r = p.desc.Check(p.desc.instance, 0, f.data(), static_cast<int32_t>(f.size()), name, &id);
        EXPECT_EQ(id, 0);
        EXPECT_STREQ(name, "");
        return r;
    };
    // An empty payload still has a checksum over class, id and length, so it checks as valid.
    const auto empty = Frame(0x0A, 0x04, {});
    EXPECT_EQ(check(empty), 1);
    auto f = Frame(0x01, 0x20, Payload(16).Put<uint32_t>(0, 5000).bytes);
    EXPECT_EQ(check(f), 1);
    // Every byte from the class through the last payload byte is flipped in turn, leaving the two
    // checksum bytes as they are; each flip must make the frame fail.
    for (size_t i = 2; i < f.size() - 2; ++i) {
        auto g = f;
        g[i] ^= 0x10;
        EXPECT_EQ(check(g), 0) << "byte " << i;
    }
    f[0] = 0;
    f[1] = 0;
    EXPECT_EQ(check(f), 1); // the sync is not summed
}

TEST(UbxPlugin, DecoderContractOnEveryCall)
{
    Plugin p(UBX_CURRENT_PLUGIN);
    // NAV-TIMEGPS sets navigation flags, so the later zero flags show the password call cleared
    // them.
    p.Decode(Frame(0x01, 0x20, Payload(16).Put<uint32_t>(0, 5000).Put<int16_t>(8, 2100).bytes));
    EXPECT_NE(p.Nav().flags, 0u);
    // A password call still points the slots and clears the flags.
    DecodeResultBlock block{};
    block.slot[9] = &block;
    block.slot[DecodeResultBlock::SlotStatus] = &p.status;
    uint8_t key[3] = {1, 2, 3};
    EXPECT_EQ(p.desc.DecoderData(key, -1, 3, nullptr, nullptr, nullptr, &block, nullptr, p.desc.instance), 0);
    // Slot 2 is the navigation record, slot 9 is reset to null, and slot 0 is filled.
    ASSERT_NE(block.slot[2], nullptr);
    EXPECT_EQ(static_cast<GnssNav*>(block.slot[2])->flags, 0u);
    EXPECT_EQ(block.slot[9], nullptr);
    EXPECT_NE(block.slot[0], nullptr);

    // Raw copy: appended while it fits, otherwise the copy is emptied.
    const auto frame = Frame(0x05, 0x01, std::vector<uint8_t>(12, 0)); // 20 bytes, unknown class
    uint8_t raw[100] = {};
    struct Case {
        int32_t count;
        int32_t after;
    } cases[] = {{90, 0}, {80, 100}, {0, 20}};
    for (auto c : cases) {
        int32_t capacity = 100, count = c.count;
        EXPECT_EQ(p.Decode(frame, &capacity, raw, &count), 1);
        EXPECT_EQ(count, c.after) << c.count;
        EXPECT_EQ(p.status.resultCode, 100);
        // messageCode is class * 256 + id, here 0x05 * 256 + 0x01.
        EXPECT_EQ(p.status.messageCode, 0x0501);
    }
    // The second case placed the 20-byte frame at offset 80.
    EXPECT_EQ(std::memcmp(raw + 80, frame.data(), 20), 0);
}

// One row per message: the payload, the result code, the flag bits and what must hold afterwards.
TEST(UbxPlugin, MessageTable)
{
    struct Row {
        const char* name;
        uint8_t cls, id;
        std::vector<uint8_t> payload;
        int32_t result;
        uint32_t flags;
        bool older; // handled by the older build too
        std::function<void(Plugin&)> check;
    };
    // Two 12-byte NAV-SAT records: SBAS svId 120 maps to 120 + 1673 = 1793, GLONASS svId 3 to 3 +
    // 37 = 40, following SatNumberOf's offsets.
    Payload sat(8 + 12 * 2);
    sat.Put<uint32_t>(0, 1000).Put<uint8_t>(5, 2);
    sat.Put<uint8_t>(8, 1).Put<uint8_t>(9, 120).Put<uint8_t>(10, 40).Put<int8_t>(11, 30).Put<int16_t>(12, 200);
    sat.Put<uint8_t>(20, 6).Put<uint8_t>(21, 3).Put<uint8_t>(22, 35).Put<int8_t>(23, -5).Put<uint32_t>(28, 0x0F);
    Payload svinfo(8 + 12);
    // One channel: svid 17, C/N0 44, elevation 60, azimuth -90.
    svinfo.Put<uint32_t>(0, 1000).Put<uint8_t>(4, 1).Put<uint8_t>(9, 17).Put<uint8_t>(12, 44);
    svinfo.Put<int8_t>(13, 60).Put<int16_t>(14, -90);
    Payload antA(21), antB(21);
    std::memcpy(antA.bytes.data(), "ANTENNA-NAME-16C", 16);
    // Layout A: a 16-byte name at offset 0, then height in millimetres (1234 gives 1.234 m),
    // antenna code 7 and method -3.
    antA.Put<int16_t>(16, 1234).Put<int16_t>(18, 7).Put<int8_t>(20, -3);
    std::memcpy(antB.bytes.data() + 2, "ANTENNA-NAME-16C", 16);
    // Layout B puts the height first (-50 mm gives -0.05 m) and the name at offset 2.
    antB.Put<int16_t>(0, -50).Put<int16_t>(18, 0).Put<int8_t>(20, 5);
    Payload ver(40);
    std::memcpy(ver.bytes.data(), "ROM CORE 3.01 (107888)", 22);
    // Software version at offset 0 and hardware version at offset 30, both zero-padded by the
    // payload.
    std::memcpy(ver.bytes.data() + 30, "00080000", 8);
    Payload tm2(28);
    // Channel 1, flags 0x04, count 9, rising-edge week 2000 and falling-edge week 2100.
    tm2.Put<uint8_t>(0, 1).Put<uint8_t>(1, 0x04).Put<uint16_t>(2, 9).Put<uint16_t>(4, 2000).Put<uint16_t>(6, 2100);
    // Falling edge at 2500 ms plus 500000 ns, so the expected mark time is 2.5 + 0.0005 = 2.5005
    // s.
    tm2.Put<uint32_t>(8, 1000).Put<uint32_t>(16, 2500).Put<uint32_t>(20, 500000);
    Payload raw(8 + 24);
    // iTOW 345600000 ms, week 1480, one satellite.
    raw.Put<int32_t>(0, 345600000).Put<int16_t>(4, 1480).Put<uint8_t>(6, 1);
    raw.Put<double>(8, 1.1e8).Put<double>(16, 2.2e7).Put<float>(24, 500.5f).Put<uint8_t>(28, 120);
    // svId 120 is at least 120, so RxmRaw numbers the satellite 120 + 1673 = 1793, the satellite
    // the check reads.
    raw.Put<uint8_t>(29, 7).Put<uint8_t>(30, 44).Put<uint8_t>(31, 1);
    // Of the four measurements RxmRawx keeps two, on satellites 5 and 40 (GLONASS svId 3 + 37).
    Payload rawx = Rawx(4);
    PutRawx(rawx, 0, 0, 5, 4, 7, 2.0e7);  // GPS L2 CM: not kept
    PutRawx(rawx, 1, 0, 5, 3, 7, 2.1e7);  // GPS L2 CL: code 18
    PutRawx(rawx, 2, 6, 3, 0, 0, 2.2e7);  // GLONASS k = -7
    PutRawx(rawx, 3, 7, 1, 0, 7, 2.3e7);  // unknown system: skipped

    const std::vector<Row> rows = {
        {"NAV-POSECEF", 1, 0x01, Payload(20).Put<int32_t>(4, -392000000).Put<int32_t>(8, 350000000).bytes, 3, 0x1,
         true,
         [](Plugin& p) {
             EXPECT_DOUBLE_EQ(p.Nav().pos.x, -3920000.0);
             EXPECT_EQ(p.Nav().time.week, 0); // no week known yet
         }},
        {"NAV-POSLLH", 1, 0x02,
         Payload(28).Put<int32_t>(4, 0).Put<int32_t>(8, 0).Put<int32_t>(12, 1000).bytes, 3, 0x1, false,
         [](Plugin& p) { EXPECT_NEAR(p.Nav().pos.x, 6378138.0, 1e-6); }},
        {"NAV-DOP", 1, 0x04, Payload(18).Put<uint16_t>(4, 250).Put<uint16_t>(6, 180).Put<uint16_t>(12, 95).bytes, 3,
         0x40, true,
         [](Plugin& p) {
             EXPECT_FLOAT_EQ(p.Nav().gdop, 2.5f);
             EXPECT_FLOAT_EQ(p.Nav().hdop, 0.95f);
             EXPECT_FLOAT_EQ(p.Nav().dop6, -1.0f);
         }},
        {"NAV-PVT", 1, 0x07, Pvt(2020, 9, 28, 12, 0, 0, 129618000).bytes, 3, 0x1, true,
         [](Plugin& p) {
             const PositionRecord& pos = p.Nav().pos;
             EXPECT_EQ(pos.status, 11);
             EXPECT_EQ(pos.numSv, 12);
             EXPECT_FLOAT_EQ(pos.geoidSep, 35.0f);
             EXPECT_FLOAT_EQ(pos.acc3d, 2.5f);
             EXPECT_DOUBLE_EQ(pos.velE, -0.2);
             // iTOW 129618000 ms is one day, 12 h and 18 s into week 2125: Monday 12:00:00 UTC
             // plus the 18 s offset.
             EXPECT_EQ(p.Nav().time.week, 2125);
             EXPECT_EQ(p.Nav().time.second, 18.0); // GPS time, 18 s ahead of the UTC calendar
             double x, y, z;
             CDeGnssComm c;
             c.BLHTOXYZ(34.39 * kPi / 180, 132.3 * kPi / 180, 60.0, &x, &y, &z, geodetic::kWgs84A, geodetic::kWgs84E);
             EXPECT_NEAR(pos.x, x, 1e-6);
             EXPECT_NEAR(pos.z, z, 1e-6);
         }},
        {"NAV-HPPOSECEF", 1, 0x13,
         Payload(28).Put<int32_t>(8, 100).Put<int8_t>(20, -5).Put<uint32_t>(24, 123).bytes, 3, 0x1, false,
         [](Plugin& p) {
             // 100 cm plus -5 tenths of a millimetre gives 1.0 - 0.0005 = 0.9995 m; accuracy 123
             // tenths of a millimetre gives 0.0123 m.
             EXPECT_NEAR(p.Nav().pos.x, 0.9995, 1e-12);
             EXPECT_FLOAT_EQ(p.Nav().pos.acc3d, 0.0123f);
         }},
        {"NAV-HPPOSLLH", 1, 0x14, Payload(36).Put<int32_t>(16, 1000).Put<int8_t>(26, 5).bytes, 3, 0x1, false,
         [](Plugin& p) { EXPECT_NEAR(p.Nav().pos.x, 6378137.0 + 1.0005, 1e-6); }},
        {"NAV-TIMEGPS", 1, 0x20, Payload(16).Put<uint32_t>(0, 86400000).Put<int16_t>(8, 2100).bytes, 3, 0x4, true,
         [](Plugin& p) {
             EXPECT_EQ(p.Nav().time.week, 2100);
             EXPECT_EQ(p.Nav().time.day, 6); // week 2100 began on Sunday 2020-04-05
         }},
        {"NAV-TIMEUTC", 1, 0x21,
         Payload(20).Put<uint16_t>(12, 2020).Put<uint8_t>(14, 4).Put<uint8_t>(15, 6).Put<uint8_t>(16, 1).bytes, 3, 0x4,
         true, [](Plugin& p) { EXPECT_EQ(p.Nav().time.week, 2100); }},
        {"NAV-SVINFO", 1, 0x30, svinfo.bytes, 3, 0x10, true,
         [](Plugin& p) {
             const SatInfo& s = p.Nav().satInfo.at(17);
             EXPECT_EQ(s.marker, 49);
             EXPECT_EQ(s.cnoInt, 44);
             EXPECT_EQ(s.elevation, 60);
             EXPECT_EQ(s.azimuth, -90);
         }},
        {"NAV-SAT", 1, 0x35, sat.bytes, 3, 0x10, true,
         [](Plugin& p) {
             EXPECT_EQ(p.Nav().satInfo.at(1793).cno, 40); // SBAS PRN 120
             const SatInfo& r = p.Nav().satInfo.at(40);
             EXPECT_EQ(r.elevation, 251); // -5 read unsigned
             EXPECT_EQ(r.svFlags, 0x0Fu);
             EXPECT_EQ(r.cnoInt, 0);
         }},
        {"NAV-RELPOSNED", 1, 0x3C, Payload(40).Put<int32_t>(8, 150).Put<int8_t>(20, 25).Put<uint32_t>(24, 70).bytes, 3,
         0x10000, false,
         [](Plugin& p) {
             // 150 cm plus 25 tenths of a millimetre gives 1.5025 m; 70 tenths of a millimetre
             // gives 0.007 m.
             EXPECT_NEAR(p.Nav().relPos[0], 1.5025, 1e-12);
             EXPECT_NEAR(p.Nav().relPos[3], 0.007, 1e-12);
         }},
        {"RXM-RAW", 2, 0x10, raw.bytes, 1, 0, true,
         [](Plugin& p) {
             // Kinds are read by number: 1 phase, 0 range, 2 Doppler, 4 lock time, 3 C/N0, 6 loss
             // of lock, the keys RxmRaw stores into.
             const auto& k = p.Epoch().sats.at(1793).obs.at(0);
             EXPECT_EQ(k.at(1), 1.1e8);
             EXPECT_EQ(k.at(0), 2.2e7);
             EXPECT_EQ(k.at(2), 500.5);
             EXPECT_EQ(k.at(4), 7);
             EXPECT_EQ(k.at(3), 44);
             EXPECT_EQ(k.at(6), 1);
             EXPECT_EQ(p.Epoch().time.week, 1480);
             EXPECT_EQ(p.Epoch().signalKeys.count(3000), 1u);
         }},
        {"RXM-RAWX", 2, 0x15, rawx.bytes, 1, 0, true,
         [](Plugin& p) {
             const auto& sats = p.Epoch().sats;
             ASSERT_EQ(sats.size(), 2u);
             // Satellite 5 keeps only code 18, since its L2 CM measurement got code -1 from
             // SignalCode and was skipped.
             EXPECT_EQ(sats.at(5).obs.count(18), 1u);
             EXPECT_EQ(sats.at(5).obs.size(), 1u);
             EXPECT_EQ(sats.at(5).freqNo, 0);
             EXPECT_EQ(sats.at(40).freqNo, -7);
             EXPECT_EQ(sats.at(40).obs.at(0).at(4), 64000);
             EXPECT_EQ(p.Epoch().time.secondsOfWeek, 345600.5);
         }},
        {"antenna A", 2, 0xF1, antA.bytes, 3, 0x800, true,
         [](Plugin& p) {
             EXPECT_STREQ(p.Epoch().stationName, "ANTENNA-NAME-16C");
             EXPECT_DOUBLE_EQ(p.Epoch().antennaHeight, 1.234);
             EXPECT_EQ(p.Nav().antenna.antennaCode, 7);
             EXPECT_EQ(p.Nav().antenna.heightMethod, 3); // the other code is -3
         }},
        {"antenna B", 2, 0xF0, antB.bytes, 3, 0x800, true,
         [](Plugin& p) {
             EXPECT_DOUBLE_EQ(p.Nav().antenna.antennaHeight, -0.05);
             EXPECT_EQ(p.Nav().antenna.antennaCode, 5);
             EXPECT_EQ(p.Nav().antenna.heightMethod, 3); // the other code is 0
             EXPECT_EQ(p.Epoch().antennaMethod, 5);
         }},
        {"MON-VER", 0x0A, 0x04, ver.bytes, 3, 0x200, true,
         [](Plugin& p) {
             EXPECT_STREQ(p.Nav().receiver.softwareVersion, "ROM CORE 3.01 (107888)");
             EXPECT_STREQ(p.Nav().receiver.hardwareVersion, "00080000");
         }},
        {"TIM-TM2", 0x0D, 0x03, tm2.bytes, 3, 0x80, false,
         [](Plugin& p) {
             EXPECT_EQ(p.Nav().mark.week, 2100); // falling edge
             EXPECT_DOUBLE_EQ(p.Nav().mark.secondsOfWeek, 2.5005);
             EXPECT_EQ(p.Nav().mark.count, 9);
             EXPECT_EQ(p.Nav().time.week, 2100);
         }},
        {"unknown class", 0x05, 0x01, {}, 100, 0, true, [](Plugin&) {}},
    };
    // Each row runs on both builds; rows not marked older must give 100 on the older build.
    for (const char* path : {UBX_CURRENT_PLUGIN, UBX_OLDER_PLUGIN}) {
        const bool older = std::string(path) == UBX_OLDER_PLUGIN;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (older ? " (older build)" : ""));
            Plugin p(path);
            EXPECT_EQ(p.Decode(Frame(row.cls, row.id, row.payload)), 1);
            EXPECT_EQ(p.status.messageCode, row.cls * 256 + row.id);
            if (older && !row.older) {
                EXPECT_EQ(p.status.resultCode, 100);
                continue;
            }
            EXPECT_EQ(p.status.resultCode, row.result);
            EXPECT_EQ(p.Nav().flags, row.flags);
            row.check(p);

            // The same message cut short is left undecoded and nothing is read past its end.
            if (!row.payload.empty()) {
                Plugin q(path);
                // Up to 9 bytes are dropped, so even the 21-byte antenna payloads lose enough to
                // fail their length check.
                const long drop = std::min<long>(9, static_cast<long>(row.payload.size()));
                std::vector<uint8_t> cut(row.payload.begin(), row.payload.end() - drop);
                EXPECT_EQ(q.Decode(Frame(row.cls, row.id, cut)), 1);
                EXPECT_EQ(q.status.resultCode, 100);
            }
        }
    }
}

TEST(UbxPlugin, PvtWeekAndStatus)
{
    struct Case {
        uint8_t fixType, flags;
        int32_t status;
    } cases[] = {{2, 0, 10}, {3, 0, 11}, {3, 0x02, 21}, {3, 0x80, 40}, {3, 0x42, 50}, {1, 0, 0}};
    for (auto c : cases) {
        Plugin p(UBX_CURRENT_PLUGIN);
        auto pvt = Pvt(2020, 9, 28, 12, 0, 0, 129618000);
        pvt.Put<uint8_t>(20, c.fixType).Put<uint8_t>(21, c.flags);
        p.Decode(Frame(1, 7, pvt.bytes));
        EXPECT_EQ(p.Nav().pos.status, c.status) << int(c.fixType) << " " << int(c.flags);
    }
    // Saturday 23:59:59 UTC while GPS time is already 10 s into the next week.
    Plugin p(UBX_CURRENT_PLUGIN);
    p.Decode(Frame(1, 7, Pvt(2020, 10, 3, 23, 59, 59, 10000).bytes));
    EXPECT_EQ(p.Nav().time.week, 2126);
    EXPECT_EQ(p.Nav().time.secondsOfWeek, 10.0);
    EXPECT_EQ(p.Nav().time.day, 4);
    // Messages with only iTOW now take that week.
    p.Decode(Frame(1, 1, Payload(20).Put<uint32_t>(0, 20000).bytes));
    EXPECT_EQ(p.Nav().time.week, 2126);
    EXPECT_EQ(p.Nav().time.second, 20.0);
}

TEST(UbxPlugin, CombinedSolution)
{
    Plugin p(UBX_CURRENT_PLUGIN);
    p.settings.options.optionBits = OptCombinedSolution;
    // A relative position before any rover position gives no base.
    p.Decode(Frame(1, 0x3C, Payload(40).Put<int32_t>(8, 1000).bytes));
    EXPECT_EQ(p.Nav().flags, 0x10000u);
    // PDOP 150 at offset 6 is 1.5; with the combined option the flags gain 0x400 beside 0x40.
    p.Decode(Frame(1, 4, Payload(18).Put<uint16_t>(6, 150).bytes));
    EXPECT_EQ(p.Nav().flags, 0x40u | 0x400u);
    p.Decode(Frame(1, 7, Pvt(2020, 9, 28, 12, 0, 0, 129618000).bytes));
    const PosSolution& s = p.Nav().sol;
    EXPECT_DOUBLE_EQ(s.x, p.Nav().pos.x);
    EXPECT_EQ(s.numSv, 12);
    EXPECT_EQ(s.status, 11);
    EXPECT_DOUBLE_EQ(s.pdop, 1.5f);
    EXPECT_DOUBLE_EQ(s.diffAge, 99.0);
    // Base = rover minus the relative vector (10 m north).
    p.Decode(Frame(1, 0x3C, Payload(40).Put<uint16_t>(2, 77).Put<int32_t>(8, 1000).bytes));
    EXPECT_EQ(p.Nav().flags, 0x10000u | 0x100u);
    EXPECT_STREQ(p.Nav().base.id, "77");
    const double d = std::hypot(s.baseX - s.x, s.baseY - s.y, s.baseZ - s.z);
    EXPECT_NEAR(d, 10.0, 1e-6);
    // Satellites: used flag, quality bits, elevation outside (0, 90].
    Payload sat(8 + 12 * 3);
    sat.Put<uint8_t>(5, 3);
    sat.Put<uint8_t>(9, 1).Put<int8_t>(11, 30).Put<uint32_t>(16, 0x08);
    sat.Put<uint8_t>(21, 2).Put<int8_t>(23, 40).Put<uint32_t>(28, 0x07);
    sat.Put<uint8_t>(33, 3).Put<int8_t>(35, -5).Put<uint32_t>(40, 0x0F);
    const int before = s.count;
    p.Decode(Frame(1, 0x35, sat.bytes));
    EXPECT_EQ(s.sats.at(1).used, 2);
    EXPECT_EQ(s.sats.at(2).used, 0);
    EXPECT_EQ(s.sats.count(3), 0u);
    EXPECT_EQ(s.count, before + 2);
}

TEST(UbxPlugin, NavigationPageSets)
{
    struct Case {
        const char* name;
        uint8_t gnss;
        std::vector<int> pages;
        std::vector<uint32_t> iods;
        std::vector<int> returns;
    } cases[] = {
        {"GPS in order with a repeat", 0, {1, 2, 2, 3}, {7, 7, 7, 7}, {0, 0, 0, 1}},
        // Broadcast order of a recording that starts mid-frame: 2, 3, (4, 5), 1.
        {"GPS out of order", 0, {2, 3, 4, 5, 1}, {7, 7, 0, 0, 7}, {0, 0, 0, 0, 1}},
        {"GPS issue change", 0, {1, 2, 3, 3}, {7, 7, 8, 7}, {0, 0, 0, 1}},
        {"Galileo broadcast order", 2, {2, 4, 1, 3, 5}, {9, 9, 9, 9, 0}, {0, 0, 0, 0, 1}},
        {"Galileo mixed issues", 2, {1, 2, 3, 4, 5}, {9, 9, 9, 10, 0}, {0, 0, 0, 0, 0}},
        {"GLONASS in order", 6, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}},
        {"GLONASS with a gap", 6, {1, 2, 4, 3, 5}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {"BDS MEO", 3, {1, 2, 3}, {0, 0, 0}, {0, 0, 1}},
        {"BDS out of order", 3, {1, 3, 2}, {0, 0, 0}, {0, 0, 0}},
        {"SBAS", 1, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin p(UBX_CURRENT_PLUGIN);
        p.settings.options.defaultWeek = 2100;
        for (size_t i = 0; i < c.pages.size(); ++i) {
            // The fewest words RxmSfrbx accepts per system: 4 for GLONASS, 8 for Galileo, 10
            // otherwise.
            const size_t words = c.gnss == 6 ? 4 : c.gnss == 2 ? 8 : 10;
            EXPECT_EQ(p.Decode(Sfrbx(c.gnss, 11, 4, c.pages[i], words, c.iods[i])), c.returns[i]) << i;
            // Every page, joined to a set or not, sets resultCode 2.
            EXPECT_EQ(p.status.resultCode, 2);
        }
    }
    // A BDS GEO satellite never gives an ephemeris from pages.
    Plugin geo(UBX_CURRENT_PLUGIN);
    for (int page : {1, 2, 3})
        EXPECT_EQ(geo.Decode(Sfrbx(3, 1, 2, page)), 0);
    // A frame too long for a page slot is dropped and restarts the set.
    Plugin big(UBX_CURRENT_PLUGIN);
    big.Decode(Sfrbx(0, 5, 1, 1));
    // 70 words make a 296-byte frame (6 + 8 + 280 + 2), more than the 256-byte page slot, so the
    // set restarts and page 3 alone cannot complete it.
    big.Decode(Sfrbx(0, 5, 1, 2, 70));
    EXPECT_EQ(big.Decode(Sfrbx(0, 5, 1, 3)), 0);
    // The completed set is the raw copy.
    Plugin raw(UBX_CURRENT_PLUGIN);
    uint8_t buf[512];
    int32_t capacity = sizeof buf, count = 0;
    int32_t sizes = 0;
    // Each 10-word frame is 56 bytes; on completion RxmSfrbx sets the count to 0 and appends the
    // three frames, so it ends at 168.
    for (int page : {1, 2, 3}) {
        const auto f = Sfrbx(0, 9, 3, page);
        sizes += static_cast<int32_t>(f.size());
        capacity = sizeof buf;
        raw.Decode(f, &capacity, buf, &count);
    }
    EXPECT_EQ(count, sizes);
    EXPECT_EQ(raw.eph.sat, 9);
}

// A receiver sends the pages of every signal it tracks, those of a satellite's signals interleaved. Only the
// pages of the signal a set is made of join it (a Galileo page only with its CRC holding); those of other
// signals, in their own layouts, leave every set as it was. An F/NAV page of type 1 from E16 to E31 reads as
// I/NAV word type 5: joined to words 1 to 4 it would date their clock terms decades away.
TEST(UbxPlugin, PagesOfOtherSignalsNeverJoinASet)
{
    using ubxtest::SfrbxFrame;
    // Week 2280, time of week 215106 and toe 216000, shared by every case.
    const ubxtest::PageSet s{2280, 215106, 216000};
    // The GST week counts from 1024 weeks later, so 2280 becomes 1256.
    constexpr uint32_t kGstWeek = 2280 - 1024, kIod = 45;
    // Word type 5 of E24 with a wrong week, one data bit changed in transmission: its CRC fails.
    ubxtest::INavPage bad;
    bad.Put(0, 6, 5).Put(73, 12, 1000).Put(85, 20, s.tow);
    ubxtest::PageWords flipped = bad.Sealed();
    // One data bit of the third word is flipped after sealing, so SoundINavPage rejects the page.
    flipped.w[2] ^= 1u << 7;
    const auto galileo = ubxtest::GalileoWords(24, 5, s);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> own; // the set's pages: the last completes it
        std::vector<std::vector<uint8_t>> others;
        int32_t sat;
    } const cases[] = {
        {"Galileo E24: E5a F/NAV, E6-B, E5b-I and a broken E1-B page",
         galileo,
         {SfrbxFrame(2, 24, 6,
                     ubxtest::FnavPage(1, {{6, 6, 24}, {12, 10, kIod}, {22, 14, s.toe / 60}, {155, 12, kGstWeek},
                                           {167, 20, s.tow - 10}}),
                     3),
          SfrbxFrame(2, 24, 7, ubxtest::E6bPage(3, 1), 8),
          SfrbxFrame(2, 24, 6, ubxtest::FnavPage(2, {{6, 10, kIod}, {182, 12, kGstWeek}, {194, 20, s.tow}}), 3),
          ubxtest::GalileoWords(24, 8, {2279, s.tow, 0}, 5).back(),
          SfrbxFrame(2, 24, 5, flipped, 1)},
         1048},
        {"GPS G07: L2C and L5 CNAV",
         ubxtest::GpsSubframes(7, 3, s),
         {SfrbxFrame(0, 7, 9, ubxtest::CnavMessage(7, 10, s.tow, {{38, 13, 2280 % 8192}, {70, 11, s.toe / 300}}), 4),
          SfrbxFrame(0, 7, 10, ubxtest::CnavMessage(7, 11, s.tow + 6, {{38, 11, s.toe / 300}}), 6),
          SfrbxFrame(0, 7, 9, ubxtest::CnavMessage(7, 30, s.tow + 12), 4)},
         7},
        {"QZSS J03: L1S, L2C and L5 CNAV",
         ubxtest::GpsSubframes(3, 4, s, 5),
         {SfrbxFrame(5, 3, 11, ubxtest::CnavMessage(3, 10, s.tow, {{38, 13, 2280 % 8192}}), 4),
          SfrbxFrame(5, 3, 12, ubxtest::CnavMessage(3, 11, s.tow + 6), 8)},
         1283},
        {"BDS C11: B2a B-CNAV2", ubxtest::BdsSubframes(11, 6, s),
         {SfrbxFrame(3, 11, 13, ubxtest::Bcnav2Frame(11, 10, s.tow - 14), 7),
          SfrbxFrame(3, 11, 13, ubxtest::Bcnav2Frame(11, 11, s.tow - 11), 7)},
         267},
        {"GLONASS R05: the L2 OF strings keep a set of their own",
         {Sfrbx(6, 5, 2, 1, 4), Sfrbx(6, 5, 2, 2, 4), Sfrbx(6, 5, 2, 3, 4), Sfrbx(6, 5, 2, 4, 4),
          Sfrbx(6, 5, 2, 5, 4)},
         {Sfrbx(6, 5, 14, 1, 4, 0, 2), Sfrbx(6, 5, 14, 5, 4, 0, 2)},
         42},
        {"BDS C11: the B3I subframes keep a set of their own", ubxtest::BdsSubframes(11, 6, s),
         ubxtest::OnSignal({ubxtest::BdsSubframes(11, 7, s)[0], ubxtest::BdsSubframes(11, 7, s)[1]}, 4), 267},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin p(UBX_CURRENT_PLUGIN);
        p.settings.options.defaultWeek = 2280;
        // Each page but the last is followed by all the other-signal frames; each must return 0,
        // so none completes or disturbs the set.
        for (size_t i = 0; i + 1 < c.own.size(); ++i) {
            EXPECT_EQ(p.Decode(c.own[i]), 0) << i;
            for (const auto& other : c.others) {
                EXPECT_EQ(p.Decode(other), 0) << i;
                EXPECT_EQ(p.status.resultCode, 2);
            }
        }
        ASSERT_EQ(p.Decode(c.own.back()), 1);
        EXPECT_EQ(p.eph.sat, c.sat);
        // Satellite 42 is GLONASS svId 5 + 37; the other expected numbers are 24 + 1024, 7, 3 +
        // 1280 and 11 + 256.
        if (c.sat == 42)
            continue; // the strings carry no more than their numbers
        EXPECT_EQ(p.eph.toc.week, 2280);
        EXPECT_EQ(p.eph.toe, s.toe);
        if (c.sat == 1048) {
            EXPECT_EQ(p.eph.ttm, s.tow);
        }
    }
}

// A whole set of pages gives a record only on a signal that carries its message: LNAV on L1 C/A, I/NAV on
// E1-B and E5b-I in nominal pages, D1 on B1I, B2I and B3I. The same words with another signal's byte (the D2
// signals of B1I, B2I and B3I among them), or I/NAV words in alert pages, give none.
TEST(UbxPlugin, WholeSetsGiveRecordsOnlyOnTheSignalsOfTheirMessage)
{
    using ubxtest::OnSignal;
    const ubxtest::PageSet s{2280, 215106, 216000};
    const auto gps = ubxtest::GpsSubframes(7, 3, s), qzss = ubxtest::GpsSubframes(3, 4, s, 5),
               bds = ubxtest::BdsSubframes(11, 6, s);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> set; // the last page completes it
        int32_t sat;                           // 0: no record
    } const cases[] = {
        {"GPS L1 C/A", gps, 7},
        {"GPS L2 CL", OnSignal(gps, 3), 0},
        {"GPS L5 Q", OnSignal(gps, 7), 0},
        {"QZSS L1 C/A", qzss, 1283},
        {"QZSS L1S", OnSignal(qzss, 1), 0},
        {"Galileo E1-B", ubxtest::GalileoWords(24, 5, s, 1), 1048},
        {"Galileo E5b-I", ubxtest::GalileoWords(24, 5, s, 5), 1048},
        {"Galileo E5a-I", ubxtest::GalileoWords(24, 5, s, 3), 0},
        {"Galileo E6-B", ubxtest::GalileoWords(24, 5, s, 8), 0},
        {"Galileo E1-B alert pages", ubxtest::GalileoWords(24, 5, s, 1, true), 0},
        {"BDS B1I D1", bds, 267},
        {"BDS B2I D1", OnSignal(bds, 2), 267},
        {"BDS B3I D1", OnSignal(bds, 4), 267},
        {"BDS B1I D2", OnSignal(bds, 1), 0},
        {"BDS B2I D2", OnSignal(bds, 3), 0},
        {"BDS B3I D2", OnSignal(bds, 10), 0},
        {"BDS B1C data", OnSignal(bds, 6), 0},
        {"BDS B2a data", OnSignal(bds, 8), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin p(UBX_CURRENT_PLUGIN);
        p.settings.options.defaultWeek = 2280;
        for (size_t i = 0; i + 1 < c.set.size(); ++i)
            EXPECT_EQ(p.Decode(c.set[i]), 0) << i;
        // A page set on a signal outside CarriesPageSetMessage, or Galileo alert pages, returns 0
        // even on its last page.
        EXPECT_EQ(p.Decode(c.set.back()), c.sat != 0 ? 1 : 0);
        EXPECT_EQ(p.status.resultCode, 2);
        if (c.sat == 0)
            continue;
        EXPECT_EQ(p.eph.sat, c.sat);
        EXPECT_EQ(p.eph.toc.week, 2280);
        EXPECT_EQ(p.eph.toe, s.toe);
    }
}

TEST(UbxPlugin, EphemerisMessage)
{
    Plugin p(UBX_CURRENT_PLUGIN);
    // An 8-byte RXM-EPH with a zero second word: RxmEph records satellite 12, leaves the cleared
    // ephemeris and returns 0.
    EXPECT_EQ(p.Decode(Frame(2, 0x31, Payload(8).Put<uint32_t>(0, 12).bytes)), 0);
    EXPECT_EQ(p.status.resultCode, 2);
    EXPECT_EQ(p.eph.sat, 12);
    EXPECT_EQ(p.eph.toe, 0);
    EXPECT_EQ(TimeSystemOf(p.eph.toc), TimeSysGps);
}

namespace {
// The GPS week of today's date.
int32_t WeekOfToday()
{
    // 315964800 is the Unix time of the GPS epoch; integer division by seconds per week gives
    // whole weeks.
    return static_cast<int32_t>((std::time(nullptr) - 315964800) / (7 * 86400));
}
} // namespace

// A stream of navigation pages without measurements: the 10-bit GPS week is read against what the stream
// tells of its week. Week 1400 (November 2006) lies more than 1023 weeks before today, where today's date
// alone would give the week 1024 later.
TEST(UbxPlugin, PagesWithoutMeasurementsTakeTheWeekTheStreamGives)
{
    // Week 1400 is more than 1023 weeks back, so only a week told by the stream reads its 10-bit
    // field right.
    const ubxtest::PageSet old{1400, 215106, 216000};
    const auto gps = ubxtest::GpsSubframes(7, 3, old);
    const auto timeGps =
        Frame(0x01, 0x20, Payload(16).Put<uint32_t>(0, 215106000).Put<int16_t>(8, 1400).bytes);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> before;
        int32_t sat; // of the ephemeris those frames give, 0 for none
    } cases[] = {
        {"NAV-TIMEGPS", {timeGps}, 0},
        {"NAV-TIMEUTC",
         {Frame(0x01, 0x21,
                Payload(20).Put<uint16_t>(12, 2006).Put<uint8_t>(14, 11).Put<uint8_t>(15, 7).bytes)},
         0},
        {"NAV-PVT", {Frame(0x01, 0x07, Pvt(2006, 11, 7, 11, 45, 0, 215100000).bytes)}, 0},
        {"Galileo word types", ubxtest::GalileoWords(12, 5, old), 1036},
        {"BDS subframes", ubxtest::BdsSubframes(11, 6, old), 267},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin p(UBX_CURRENT_PLUGIN);
        for (const auto& f : c.before)
            p.Decode(f);
        // Galileo or BDS pages complete first; their whole week fields set pageWeek_ to 1400, and
        // TenBitReferenceWeek then reads the GPS field against 1400 - 512 = 888.
        if (c.sat != 0) {
            EXPECT_EQ(p.eph.sat, c.sat);
            EXPECT_EQ(p.eph.toc.week, 1400);
        }
        for (const auto& f : gps)
            p.Decode(f);
        EXPECT_EQ(p.eph.sat, 7);
        EXPECT_EQ(p.eph.toc.week, 1400);
        EXPECT_EQ(p.eph.toc.year, 2006);
    }

    // The older build reads the receiver's own ephemerides with the time message's week in the same way.
    for (const char* build : {UBX_CURRENT_PLUGIN, UBX_OLDER_PLUGIN}) {
        Plugin p(build);
        p.Decode(timeGps);
        // RxmEph reads the field against the time message's week minus one, 1399, giving 1400.
        EXPECT_EQ(p.Decode(ubxtest::ReceiverEphemeris(7, gps)), 1);
        EXPECT_EQ(p.eph.toc.week, 1400) << build;
    }

    // Subframes sent in a week's last seconds, read after the stream's time has passed into the next week:
    // their week field is the week they were sent in, their toc the next week's first second.
    struct Across {
        int32_t week; // of the time message before the pages
        uint32_t sow;
        ubxtest::PageSet pages;
        int32_t tocWeek;
    } across[] = {
        {2301, 1, {2300, 604782, 0}, 2301},
        {2300, 604799, {2300, 604782, 0}, 2301},
        {2301, 30, {2301, 0, 7200}, 2301},
        {2300, 604700, {2300, 604620, 597600}, 2300},
    };
    for (const Across& c : across) {
        Plugin q(UBX_CURRENT_PLUGIN);
        q.Decode(Frame(0x01, 0x20, Payload(16).Put<uint32_t>(0, c.sow * 1000).Put<int16_t>(8, c.week).bytes));
        for (const auto& f : ubxtest::GpsSubframes(7, 3, c.pages))
            q.Decode(f);
        EXPECT_EQ(q.eph.sat, 7);
        EXPECT_EQ(q.eph.toc.week, c.tocWeek) << c.week << " " << c.sow;
        EXPECT_EQ(q.eph.toc.secondsOfWeek, c.pages.toe);
        // The hand-over word's time of week, counted from toe's week.
        EXPECT_EQ(q.eph.ttm, c.pages.tow + 6.0 - 604800.0 * (q.eph.weekD - c.pages.week));
    }

    // Nothing but GPS pages: the latest week not after today.
    Plugin p(UBX_CURRENT_PLUGIN);
    // With nothing else told, the reference is the current week minus 1023, so a week 30 back
    // reads as itself.
    const int32_t recent = WeekOfToday() - 30;
    for (const auto& f : ubxtest::GpsSubframes(7, 3, {recent, 215106, 216000}))
        p.Decode(f);
    EXPECT_EQ(p.eph.sat, 7);
    EXPECT_EQ(p.eph.toc.week, recent);
}
