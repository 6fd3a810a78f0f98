// EF raw frames written through the core's exports: frame layout, checksum and time stamp, the
// scrambler, the command frames of GenKvlCmd, the observation, ephemeris and event frames and the raw
// file header, read back by the test reader of the format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "EfTestReader.h"
#include "ObsHarness.h"
#include "core/DeHub.h"

namespace {
using obstest::Core;
using obstest::EpochBuilder;

// Copies what the last export call wrote. GetOutputPointer gives the start and *core.count the
// byte count, which each call sets afresh; SetPassword's expected count of 0 and the whole frames
// compared below show this.
std::vector<uint8_t> Out(const Core& core)
{
    const auto* p = reinterpret_cast<const uint8_t*>(GetOutputPointer(core.object));
    return {p, p + *core.count};
}

// Lower-case hex, two digits per byte and no separators, so whole frames compare against hex
// literals; b holds the two digits and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

// Command type 0 takes the password through the second argument and its length through the third,
// and writes no frame. Later frames are scrambled with that password, and an empty one makes them
// clear again.
void SetPassword(Core& core, const std::string& password)
{
    const auto length = static_cast<uint16_t>(password.size());
    EXPECT_EQ(GenKvlCmd(core.object, 0, password.data(), &length, nullptr), 1);
    EXPECT_EQ(*core.count, 0);
}

// Password bytes in the form eftest::ReadFrame takes for unscrambling.
std::vector<uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// The fixed clock of the test core (2024-03-05 07:08:09.75 UTC) as GPS time: week 2304, 18 leap seconds.
constexpr uint32_t kClockMs = 198507750;
// 198507750 ms is two whole days (172800000) plus 25707750 ms, which is 07:08:27.75: the clock's
// 07:08:09.75 plus the 18 leap seconds.
constexpr uint16_t kClockWeek = 2304;

// Little-endian read at offset o. The top byte is widened to uint32_t before its shift so that a
// byte of 0x80 or more cannot overflow int; the lower shifts fit in int.
uint32_t U32(const std::vector<uint8_t>& b, size_t o)
{
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (uint32_t{b[o + 3]} << 24);
}
// Little-endian 16-bit read at offset o.
uint16_t U16(const std::vector<uint8_t>& b, size_t o)
{
    return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
}
} // namespace

// The 20-byte head: "@KBEF" at 0, checksum at 5, length at 7, id at 9, time of week in ms at 11,
// week at 15, then flags, layout and version at 17, 18 and 19.
TEST(EfFrame, HeaderOnlyFrameCarriesIdLengthAndTheClockAsGpsTime)
{
    Core core;
    // Checksum 0x03ce is the byte sum of bytes 7 to 19: 0x14 + 0xed + 0x03 + 0xe6 + 0xfc + 0xd4 +
    // 0x0b + 0x09 = 974.
    EXPECT_EQ(GenKvlCmd(core.object, 1005, nullptr, nullptr, nullptr), 1);
    // "@KBEF", checksum, length 20, id 1005, time of week 198507750 ms, week 2304, flags/layout/version 0.
    EXPECT_EQ(Hex(Out(core)), "404b424546"
                              "ce03"
                              "1400"
                              "ed03"
                              "e6fcd40b"
                              "0009"
                              "000000");

    SetPassword(core, "key");
    // With a password the frame grows by its two-byte body sum. The checksum 0x03e0 = 992 is the
    // 974 above, plus 2 from the length 22, plus 0x10 from the flag.
    EXPECT_EQ(GenKvlCmd(core.object, 1005, nullptr, nullptr, nullptr), 1);
    // Flag 0x10 and a body sum of 0 after the head; nothing to scramble.
    EXPECT_EQ(Hex(Out(core)), "404b424546"
                              "e003"
                              "1600"
                              "ed03"
                              "e6fcd40b"
                              "0009"
                              "100000"
                              "0000");
}

// The checksum is a 16-bit sum of single bytes from offset 7 on. Bytes 0 to 6 (sync and checksum
// field) change nothing, and any later byte adds its value once.
TEST(EfFrame, ChecksumCoversEverythingFromTheLengthOn)
{
    std::vector<uint8_t> f(30, 0);
    EXPECT_EQ(ef::FrameChecksum(f.data(), f.size()), 0);
    for (size_t at : {size_t{0}, size_t{4}, size_t{5}, size_t{6}, size_t{7}, size_t{19}, size_t{29}}) {
        auto g = f;
        g[at] = 0x41;
        EXPECT_EQ(ef::FrameChecksum(g.data(), g.size()), at >= 7 ? 0x41 : 0) << at;
    }
    // 300 bytes of 0xFF: 293 counted bytes times 255 is 74715, which wraps to 9179.
    std::vector<uint8_t> ff(300, 0xFF);
    EXPECT_EQ(ef::FrameChecksum(ff.data(), ff.size()), (293 * 255) % 65536);
}

// ScrambleFrame appends a two-byte sum of the body, low byte first, and scrambles only whole
// 8-byte blocks of body plus sum. The 20-byte head and any tail shorter than a block stay clear.
TEST(EfScrambler, EveryBodyLengthRestoresAndOnlyWholeBlocksInsideTheFrameChange)
{
    ef::Scrambler s;
    const std::string pw = "a password";
    s.SetPassword(reinterpret_cast<const uint8_t*>(pw.data()), static_cast<int32_t>(pw.size()));
    for (size_t n = 0; n <= 40; ++n) {
        std::vector<uint8_t> frame(20, 0);
        for (size_t i = 0; i < n; ++i)
            frame.push_back(static_cast<uint8_t>(i * 37 + 1));
        const auto clear = frame;
        s.ScrambleFrame(frame);
        ASSERT_EQ(frame.size(), 20 + n + 2);
        // For n = 13 the 15 bytes of body and sum hold one block, so 8 bytes change and 7 stay
        // clear; for n = 5 nothing changes.
        const size_t scrambled = (n + 2) / 8 * 8; // whole blocks within body and sum
        uint16_t sum = 0;
        for (size_t i = 20; i < 20 + n; ++i)
            sum = static_cast<uint16_t>(sum + clear[i]);
        std::vector<uint8_t> expectTail = clear;
        expectTail.push_back(static_cast<uint8_t>(sum));
        expectTail.push_back(static_cast<uint8_t>(sum >> 8));
        // The bytes past the last whole block are sent clear.
        EXPECT_TRUE(std::equal(frame.begin() + 20 + static_cast<long>(scrambled), frame.end(),
                               expectTail.begin() + 20 + static_cast<long>(scrambled)))
            << n;
        // Only the first block is checked for change, and only when there is a whole block.
        if (scrambled > 0) {
            EXPECT_NE(std::vector<uint8_t>(frame.begin() + 20, frame.begin() + 28),
                      std::vector<uint8_t>(expectTail.begin() + 20, expectTail.begin() + 28))
                << n;
        }
        // RestoreFrame unscrambles in place and returns true; the frame then equals the clear
        // frame with its sum still appended.
        ASSERT_TRUE(s.RestoreFrame(frame.data(), frame.size())) << n;
        EXPECT_EQ(frame, expectTail) << n;
    }
}

TEST(EfScrambler, KeysComeFromThePasswordAloneAndAreCutAt255Bytes)
{
    // Byte k of round key r is password byte (k - r) mod n: for a one-byte password every key is that
    // byte four times, so a block of four equal halves' bytes scrambles the same under "x" and "xx".
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t a[8], b[8], c[8];
    ef::Scrambler one, two, other;
    // A one-byte password and a two-byte repeat of that byte give the same round keys, so a and b
    // match; another byte gives other keys and another result.
    one.SetPassword(reinterpret_cast<const uint8_t*>("x"), 1);
    two.SetPassword(reinterpret_cast<const uint8_t*>("xx"), 2);
    other.SetPassword(reinterpret_cast<const uint8_t*>("y"), 1);
    one.ScrambleBlock(block, a);
    two.ScrambleBlock(block, b);
    other.ScrambleBlock(block, c);
    EXPECT_EQ(0, std::memcmp(a, b, 8));
    EXPECT_NE(0, std::memcmp(a, c, 8));
    // Unscrambling works with the same buffer as input and output.
    one.UnscrambleBlock(a, a);
    EXPECT_EQ(0, std::memcmp(a, block, 8));

    std::string long300(300, 'p');
    long300[254] = 'q'; // the last byte used
    long300[299] = 'z';
    ef::Scrambler cut, exact;
    // Only the first 255 password bytes are kept, so the 'z' at 299 has no effect and the 300-byte
    // and 255-byte passwords scramble alike.
    cut.SetPassword(reinterpret_cast<const uint8_t*>(long300.data()), 300);
    exact.SetPassword(reinterpret_cast<const uint8_t*>(long300.data()), 255);
    EXPECT_EQ(cut.PasswordLength(), 255);
    cut.ScrambleBlock(block, a);
    exact.ScrambleBlock(block, b);
    EXPECT_EQ(0, std::memcmp(a, b, 8));
}

// The clear 1900 frame is 35 bytes (20 head and 15 body). Scrambled, it is 37: the two extra bytes
// are the body sum, and flag byte 17 is 0x10.
TEST(EfScrambler, PasswordOfLengthZeroWritesFramesClearAgain)
{
    Core core;
    const CmdRecord1900 r{{1.5, -2.25, 3, 4, 5}, 7, 9};
    SetPassword(core, "secret");
    GenKvlCmd(core.object, 1900, &r, nullptr, nullptr);
    const auto scrambled = Out(core);
    EXPECT_EQ(scrambled.size(), 37u);
    EXPECT_EQ(scrambled[17], 0x10);
    const auto restored = eftest::ReadFrame(scrambled.data(), scrambled.size(), Bytes("secret"));
    EXPECT_EQ(restored.error, "");
    // With the wrong password the unscrambled body no longer matches its sum, which the reader
    // reports as "body sum".
    EXPECT_EQ(eftest::ReadFrame(scrambled.data(), scrambled.size(), Bytes("wrong")).error, "body sum");

    SetPassword(core, "");
    GenKvlCmd(core.object, 1900, &r, nullptr, nullptr);
    const auto clear = Out(core);
    EXPECT_EQ(clear.size(), 35u);
    EXPECT_EQ(clear[17], 0);
    // The clear body equals the body read back from the scrambled frame, so scrambling changes
    // only the bytes on the wire.
    EXPECT_EQ(std::vector<uint8_t>(clear.begin() + 20, clear.end()),
              std::vector<uint8_t>(restored.bytes.begin() + 20, restored.bytes.end()));

    SetPassword(core, "secret");
    GenKvlCmd(core.object, 1900, &r, nullptr, nullptr);
    // With the clock fixed and the same password, the scrambled frame is repeated byte for byte.
    EXPECT_EQ(Out(core), scrambled);
}

// Each case is a type with up to three inputs, the expected frame size and the expected head time.
// Every call returns 1, even for types that write nothing.
TEST(EfCommand, TypesWriteTheirFrames)
{
    const CmdRecord1900 r1900{{1.5, -2.25, 3.999, 655.36, -0.004}, -2, 0xAB};
    CmdTexts1901 texts{};
    std::strcpy(texts.texts[1], "ABC");
    std::memset(texts.texts[4], 'T', 31);
    CmdValueMap1902 map1902{};
    CmdValueMap1902 timedMap{2200, 12.3456, {{3, 1.5f}, {-1, 2.0f}}};
    CmdRecord1907 r1907{};
    std::strcpy(r1907.text, "TEXT");
    r1907.integer1 = 1, r1907.integer2 = 2, r1907.byte1 = 3, r1907.byte2 = 4;
    r1907.integer3 = 33, r1907.integer4 = 44, r1907.integer5 = 55, r1907.integer6 = 66;
    const char* text = "hello";
    const uint16_t three = 3, tooLong = 9000;
    const int32_t fiveSeconds = 5000;
    EventMark mark{};
    mark.time.week = 2300;
    mark.time.secondsOfWeek = 12.3456;
    mark.eventFlag = 3;
    mark.number = 17;
    std::strcpy(mark.markerName, "MARKER");

    // Types 1001 and 1003 write nothing. The other cases without a body (-5, 7, 70000, 1005, 1007,
    // 1903, 1995) write a bare 20-byte head. The id is the type cut to 16 bits, so 70000 gives
    // 4464.
    struct Case {
        int32_t type;
        // 1901 writes each of its five texts as a length byte and its characters: 00, 03 "ABC",
        // 00, 00, 1f and 31 'T'. 1908 writes a 16-bit length and the text.
        const void* src;
        // For 1908 a second input shorter than the text cuts it (3 gives "hel"), while 9000 for
        // 1998 still gives 5. A fourth input sets the head time to 5000 ms of week 0.
        const void* src2;
        const void* fourth;
        size_t length;    // 0: nothing written
        int32_t week;     // -1: the clock's week
        uint32_t timeMs;  // 0: the clock's time
        const char* body; // hex of bytes 20 on
    } cases[] = {
        {1001, nullptr, nullptr, nullptr, 0, -1, 0, ""},
        {1003, nullptr, nullptr, nullptr, 0, -1, 0, ""},
        {-5, nullptr, nullptr, nullptr, 20, -1, 0, ""},
        {7, nullptr, nullptr, nullptr, 20, -1, 0, ""},
        {1005, nullptr, nullptr, nullptr, 20, -1, 0, ""},
        {1007, nullptr, nullptr, nullptr, 20, -1, 0, ""},
        {1903, nullptr, nullptr, nullptr, 20, -1, 0, ""},
        {1995, nullptr, nullptr, nullptr, 20, -1, 0, ""},
        {70000, nullptr, nullptr, nullptr, 20, -1, 0, ""},
        // x100 truncated toward zero: 150, -225, 399, 65536 -> 0, 0; then -2 and 0xAB.
        {1900, &r1900, nullptr, nullptr, 35, -1, 0, "96001fff8f0100000000feffffffab"},
        {1990, &r1900, nullptr, nullptr, 35, -1, 0, "96001fff8f0100000000feffffffab"},
        // Empty, "ABC", empty, empty, 31 of the 31 characters.
        {1901, &texts, nullptr, nullptr, 20 + 1 + 4 + 1 + 1 + 32, -1, 0,
         "000341424300001f54545454545454545454545454545454545454545454545454545454545454"},
        {1902, &map1902, nullptr, nullptr, 22, -1, 0, "0000"},
        {1992, &timedMap, nullptr, nullptr, 34, 2200, 12345, "0200ffff000000400300 0000c03f"},
        {1907, &r1907, nullptr, nullptr, 106, -1, 0, nullptr},
        {1908, text, nullptr, nullptr, 27, -1, 0, "050068656c6c6f"},
        {1908, text, &three, &fiveSeconds, 25, 0, 5000, "030068656c"},
        {1998, text, &tooLong, nullptr, 27, -1, 0, "050068656c6c6f"},
        {1909, &mark, nullptr, nullptr, 120, 2300, 12345, nullptr},
        {1999, &mark, nullptr, nullptr, 120, 2300, 12345, nullptr},
    };
    // 1992 takes its head time from the map: week 2200, and 12.3456 s cut to 12345 ms. Its body is
    // a 16-bit count and 6-byte entries of a 16-bit key and a float: -1 with 2.0, then 3 with 1.5.
    // 1909 and 1999 take the mark's time.
    for (const Case& c : cases) {
        Core core;
        EXPECT_EQ(GenKvlCmd(core.object, c.type, c.src, c.src2, c.fourth), 1) << c.type;
        const auto out = Out(core);
        ASSERT_EQ(out.size(), c.length) << c.type;
        if (c.length == 0)
            continue;
        const auto f = eftest::ReadFrame(out.data(), out.size());
        EXPECT_EQ(f.error, "") << c.type;
        EXPECT_EQ(f.head.id, static_cast<uint16_t>(c.type)) << c.type;
        EXPECT_EQ(f.head.week, c.week >= 0 ? c.week : kClockWeek) << c.type;
        EXPECT_EQ(f.head.timeOfWeekMs, c.timeMs ? c.timeMs : kClockMs) << c.type;
        EXPECT_EQ(f.head.layout, 0) << c.type;
        EXPECT_EQ(f.head.version, 0) << c.type;
        if (c.body) {
            std::string body = c.body;
            // Spaces in the expected hex only group fields.
            std::erase(body, ' ');
            EXPECT_EQ(Hex({out.begin() + 20, out.end()}), body) << c.type;
        }
    }
}

// 1907 and 1997 write the text as 60 bytes at offset 20, then the numbers with no padding:
// integer1, integer2, byte1, byte2, integer4, integer5, integer6, and integer3 last at 102. The
// body is 60 + 4 + 4 + 1 + 1 + 16 = 86 bytes.
TEST(EfCommand, RecordFramesKeepTheirFieldOrder)
{
    Core core;
    CmdRecord1907 r{};
    std::memset(r.text, 'x', sizeof r.text); // unterminated: 60 bytes are taken
    r.integer1 = 1, r.integer2 = 2, r.byte1 = 3, r.byte2 = 4;
    r.integer3 = 33, r.integer4 = 44, r.integer5 = 55, r.integer6 = 66;
    GenKvlCmd(core.object, 1997, &r, nullptr, nullptr);
    auto out = Out(core);
    ASSERT_EQ(out.size(), 106u);
    EXPECT_EQ(std::string(out.begin() + 20, out.begin() + 80), std::string(60, 'x'));
    EXPECT_EQ(U32(out, 80), 1u);
    EXPECT_EQ(U32(out, 84), 2u);
    EXPECT_EQ(out[88], 3);
    EXPECT_EQ(out[89], 4);
    EXPECT_EQ(U32(out, 90), 44u);
    EXPECT_EQ(U32(out, 94), 55u);
    EXPECT_EQ(U32(out, 98), 66u);
    EXPECT_EQ(U32(out, 102), 33u);

    // 1909 and 1999 differ only in the id and the checksum.
    EventMark m{};
    m.time.week = 2000;
    m.time.secondsOfWeek = 1.0;
    m.eventFlag = 2, m.number = -3, m.antennaHeight = 1.25, m.x = 1, m.y = 2, m.z = 3;
    std::memset(m.markerName, 'M', sizeof m.markerName); // unterminated
    GenKvlCmd(core.object, 1909, &m, nullptr, nullptr);
    const auto a = Out(core);
    GenKvlCmd(core.object, 1999, &m, nullptr, nullptr);
    const auto b = Out(core);
    ASSERT_EQ(a.size(), 120u);
    // Bytes from 11 on (time, week, flags and body) match; offset 9 holds the id, 1909 against
    // 1999.
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + 11, a.end()), std::vector<uint8_t>(b.begin() + 11, b.end()));
    EXPECT_NE(U16(a, 9), U16(b, 9));
    // The event flag and the number go as 32-bit values at 20 and 24, and the marker name fills
    // the last 60 bytes, 60 to 119.
    EXPECT_EQ(U32(a, 20), 2u);
    EXPECT_EQ(U32(a, 24), static_cast<uint32_t>(-3));
    EXPECT_EQ(std::string(a.begin() + 60, a.end()), std::string(60, 'M'));

    // GenEphMark with 1008 writes the same frame as 1999.
    EXPECT_EQ(GenEphMark(core.object, 1008, &m), 1);
    EXPECT_EQ(Out(core), b);
}

TEST(EfCommand, LongInputsAreBounded)
{
    Core core;
    // A text with no terminator within 8096 bytes: the frame takes 8096 of them and reads no further.
    std::vector<char> text(8200, 'a');
    GenKvlCmd(core.object, 1908, text.data(), nullptr, nullptr);
    // 20 head bytes, a 2-byte length and 8096 text bytes.
    EXPECT_EQ(*core.count, 22 + 8096);
    // A map larger than the old work area is written whole.
    CmdValueMap1902 big{};
    for (int i = 0; i < 1000; ++i)
        big.values[i] = static_cast<float>(i);
    // 1000 entries of 6 bytes (a 16-bit key and a float) follow the 16-bit count, making 22 + 6000
    // bytes; entry 999 carries key 999.
    GenKvlCmd(core.object, 1902, &big, nullptr, nullptr);
    const auto out = Out(core);
    ASSERT_EQ(out.size(), 22u + 6000);
    EXPECT_EQ(U16(out, 20), 1000);
    EXPECT_EQ(eftest::ReadFrame(out.data(), out.size()).error, "");
    EXPECT_EQ(U16(out, 22 + 6 * 999), 999);
}

// ---- observation frames ----
namespace {
// GenObs with type 1008 and every system. The frame it writes carries id 1004, layout 3 and
// version 1, as ReadObs checks.
std::vector<uint8_t> ObsFrame(Core& core, const GnssEpoch40& epoch)
{
    EXPECT_EQ(GenObs(core.object, 1008, nullptr, &epoch, obstest::kAllSystems), 1);
    return Out(core);
}

// Reads one observation frame, clear when password is empty, checks its head, and decodes the body
// into blocks and cells keyed by satellite and signal code.
eftest::ObsBody ReadObs(const std::vector<uint8_t>& out, const std::vector<uint8_t>& password = {})
{
    const auto f = eftest::ReadFrame(out.data(), out.size(), password);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.head.id, 1004);
    EXPECT_EQ(f.head.layout, 3);
    EXPECT_EQ(f.head.version, 1);
    auto body = eftest::ReadObsBody(f.bytes);
    EXPECT_EQ(body.error, "");
    return body;
}

// Bits of a block written by hand from the field table: (value, width) in wire order.
std::vector<uint8_t> PackBits(std::initializer_list<std::pair<uint64_t, int>> fields)
{
    // Bits go most significant first into bytes filled from bit 7 down, with a new zero byte every
    // 8 bits, so the last byte is padded with zeros. For example, {(1,1),(3,2)} gives 0xE0.
    std::vector<uint8_t> out;
    int used = 0;
    for (auto [v, n] : fields)
        for (int i = n - 1; i >= 0; --i, ++used) {
            if (used % 8 == 0)
                out.push_back(0);
            if ((v >> i) & 1)
                out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
        }
    return out;
}
} // namespace

TEST(EfObs, OneGpsSatelliteWithTwoSignalsMatchesTheFieldTable)
{
    Core core;
    // 20000 km plus a little, both signals; Doppler, C/N0 and lock time on L1 only.
    const double rho = 20000000.123;
    // l1 is the L1 wavelength, about 0.19029 m. The phase set below is the range in cycles plus
    // half a cycle, about 0.095 m ahead.
    const double l1 = gnss::kSpeedOfLight / 1575.42e6;
    EpochBuilder b;
    b.Sat(1)
        .Add(0, 0, rho)
        .Add(0, 1, rho / l1 + 0.5)
        .Add(0, 2, -1000.0)
        .Add(0, 3, 45.3)
        .Add(0, 4, 100)
        .Add(10, 0, rho + 2.5);
    // The value at key 20002 lands in the head's second float (0000c03f is 1.5f); the value 9 at
    // key 7 is not in the head.
    b.epoch.extra[20002] = 1.5;
    b.epoch.extra[7] = 9;
    const auto out = ObsFrame(core, b.epoch);
    const auto f = eftest::ReadFrame(out.data(), out.size());
    ASSERT_EQ(f.error, "");
    // The head takes the epoch's own time, week 2280, not the core's clock.
    EXPECT_EQ(f.head.week, 2280);
    EXPECT_EQ(f.head.timeOfWeekMs, 215080992u);
    // Head: length 21, flags 3 (an extra value of 20001-20004), 1034, four floats, one block.
    EXPECT_EQ(Hex({out.begin() + 20, out.begin() + 41}), "15030a0400000000"
                                                         "0000c03f"
                                                         "00000000"
                                                         "00000000"
                                                         "01");

    // The rough range in light milliseconds: 20000000.123 m / 299792.458 m per ms is 66.7128 ms.
    // So d = 66, and the rest rounded to 1/1024 ms gives e = 730.
    const double ms = rho / 299792.458;
    const int64_t d = static_cast<int64_t>(ms);
    const int64_t e = static_cast<int64_t>((ms - d) * 1024 + 0.5);
    // Fine pseudorange: the residual after d + e/1024 ms, in units of 2^-29 ms, rounded; rho + 2.5
    // gives the L2 cell's value.
    const auto fine = [&](double r) {
        return static_cast<int64_t>(std::floor(std::ldexp(r / 299792.458 - (e / 1024.0 + d), 29) + 0.5));
    };
    // -1000 Hz times 0.19029 m is -190.29 m/s. Adding 0.5 and truncating toward zero gives a rough
    // rate of -189, and the fine rate keeps the remaining -1.29 m/s in units of 0.0001 m/s.
    const int64_t roughRate = static_cast<int64_t>(std::trunc(l1 * -1000.0 + 0.5));
    // Fine phase: the phase in metres minus the rough range, in units of 2^-31 ms, rounded.
    const int64_t finePhase = static_cast<int64_t>(std::floor(
        std::ldexp(((rho / l1 + 0.5) * l1 - (e / 1024.0 + d) * 299792.458) / 299792.458, 31) + 0.5));
    const int64_t fineRate = static_cast<int64_t>(std::trunc((l1 * -1000.0 - roughRate) * 10000 + 0.5));
    const auto mask = [](int64_t v, int n) { return static_cast<uint64_t>(v) & ((uint64_t{1} << n) - 1); };
    // Field 1 is system 1, then a 64-bit satellite mask with bit 63 for satellite 1. A 32-bit
    // signal mask and one cell bit per satellite and signal follow, then per-satellite and
    // per-cell fields of the widths given: 298 bits in 38 bytes.
    const auto bits = PackBits({{1, 8},
                                {uint64_t{1} << 63, 64},
                                {(1u << 30) | (1u << 24), 32}, // ids 2 and 8
                                {3, 2},                        // cell mask 11
                                {1, 1},                        // lock flag
                                {0, 1},                        // no direction
                                {mask(d, 8), 8},
                                {mask(e, 10), 10},
                                {mask(roughRate, 14), 14},
                                {mask(fine(rho), 20), 20},
                                {mask(fine(rho + 2.5), 20), 20},
                                {mask(finePhase, 24), 24},
                                {0x800000, 24},
                                {82, 10},   // lock 100 ms: 64 + (100 - 64) / 2
                                {1023, 10}, // none (the L2 range came after no lock time)
                                {static_cast<uint64_t>(45.3 * 16), 10},
                                {0, 10},
                                {mask(fineRate, 15), 15},
                                {0x4000, 15}});
    // Each block starts with a length byte and a zero byte, and the length counts both: 38 + 2 =
    // 40.
    std::vector<uint8_t> block{static_cast<uint8_t>(bits.size() + 2), 0};
    block.insert(block.end(), bits.begin(), bits.end());
    EXPECT_EQ(Hex({out.begin() + 41, out.end()}), Hex(block));
}

TEST(EfObs, EncoderValuesAtTheirEdges)
{
    // c is the metres light travels in one millisecond.
    const double c = 299792.458;
    // Only ranges are given, so rough rate, fine phase and fine rate are their none values in
    // every case.
    struct Case {
        const char* what;
        double range1, range2, doppler, phase;
        int32_t roughMs, fraction, roughRate, fine1, fine2, finePhase1, fineRate1;
    } cases[] = {
        {"one light ms", c, 0, 0, 0, 1, 0, ef::kNoRoughRate, 0, ef::kNoFinePseudorange, ef::kNoFinePhase,
         ef::kNoFineRate},
        {"fraction rounds up to the next ms", c * 2 - 0.1, c, 0, 0, 2, 0, ef::kNoRoughRate,
         static_cast<int32_t>(std::floor(std::ldexp(-0.1 / c, 29) + 0.5)),
         ef::kNoFinePseudorange, // a whole ms below the rough range does not fit the field
         ef::kNoFinePhase, ef::kNoFineRate},
        {"first range 0", 0, 0, 0, 0, 0, 0, ef::kNoRoughRate, 0, ef::kNoFinePseudorange, ef::kNoFinePhase,
         ef::kNoFineRate},
    };
    // In the second case, 2c - 0.1 m is 1.99999967 ms: its fraction rounds to 1024/1024 and
    // carries into 2 whole ms with fraction 0. The first fine range, -0.1 m, gives floor(-178.58)
    // = -179. The second range is 1 ms below, far past the ±2^19 units (±292.8 m) of the 20-bit
    // field.
    for (const Case& k : cases) {
        Core core;
        EpochBuilder b;
        b.Sat(5).Add(0, 0, k.range1).Add(10, 0, k.range2);
        const auto body = ReadObs(ObsFrame(core, b.epoch));
        ASSERT_EQ(body.fields.size(), 1u) << k.what;
        const auto& f = body.fields[0];
        EXPECT_EQ(f.roughMs[0], k.roughMs) << k.what;
        EXPECT_EQ(f.roughFraction[0], k.fraction) << k.what;
        EXPECT_EQ(f.roughRate[0], k.roughRate) << k.what;
        EXPECT_EQ(f.finePseudorange[0], k.fine1) << k.what;
        EXPECT_EQ(f.finePseudorange[1], k.fine2) << k.what;
        EXPECT_EQ(f.finePhase[0], k.finePhase1) << k.what;
        EXPECT_EQ(f.fineRate[0], k.fineRate1) << k.what;
        // No lock time is given, so the lock flag stays clear.
        EXPECT_FALSE(f.lockFlag) << k.what;
    }
}

// Indicators 0 to 63 are the lock time in ms. Each doubling range from 64 on gets 32 indicators in
// steps of 2, 4, 8 and so on: 127 gives 64 + 63/2 = 95, 1280 gives 192 + 256/32 = 200, and 2^26
// and above give 704. A negative time gives 1023, none.
TEST(EfObs, LockTimeIndicatorsFollowTheExtendedRange)
{
    const std::pair<int32_t, int32_t> cases[] = {
        {-1, 1023}, {0, 0},      {63, 63},        {64, 64},        {127, 95},
        {128, 96},  {1280, 200}, {67108863, 703}, {67108864, 704}, {INT32_MAX, 704}};
    for (auto [ms, indicator] : cases) {
        EXPECT_EQ(ef::LockTimeIndicator(ms), indicator) << ms;
        if (ms >= 0) {
            // ExpandLockTime gives the lowest lock time of an indicator, so each time lies from
            // its indicator's expansion up to, not including, the next one's.
            EXPECT_LE(ef::ExpandLockTime(indicator), ms) << ms;
            if (indicator < 704) {
                EXPECT_GT(ef::ExpandLockTime(indicator + 1), ms) << ms;
            }
        }
    }
}

TEST(EfObs, PhaseOffsetMovesInWholeStepsAndCarriesOver)
{
    Core core;
    const double l1 = gnss::kSpeedOfLight / 1575.42e6;
    const double rho = 21000000.0;
    // A phase 50000.3 cycles away from the range: the offset moves by 25 steps of 2000 cycles once.
    double phase = rho / l1 + 50000.3;
    // The core is shared across the epochs, so the offset chosen on the first carries to the next
    // two while the phase grows one cycle each.
    for (int epoch = 0; epoch < 3; ++epoch) {
        EpochBuilder b;
        b.Sat(3).Add(0, 0, rho).Add(0, 1, phase).Add(0, 4, 5000);
        const auto body = ReadObs(ObsFrame(core, b.epoch));
        const auto& cell = body.cells.at(3).at(0);
        ASSERT_TRUE(cell.phase);
        // moved is the whole-cycle offset; the remaining 0.3 cycles, about 0.057 m, stay in the
        // fine phase.
        const double moved = phase - *cell.phase;
        EXPECT_NEAR(std::remainder(moved, 2000.0), 0.0, 1e-3) << epoch;
        EXPECT_NEAR(moved, 50000.0, 1e-3) << epoch; // 25 steps, chosen on the first epoch
        // 1171 m is 2^23 units of 2^-31 ms, that is 1/256 ms, the reach of the signed 24-bit fine
        // phase.
        EXPECT_LE(std::fabs(*cell.phase * l1 - *cell.pseudorange), 1171.0);
        // The lock time turns to 0 on the epoch the offset moves and stands on the next.
        EXPECT_EQ(*cell.lockTime, epoch == 0 ? 0.0 : 4992.0) << epoch; // 5000 ms in steps of 128
        phase += 1.0;
    }
}

TEST(EfObs, BlocksInSystemOrderWithGlonassChannelsAndDirections)
{
    Core core;
    EpochBuilder b;
    b.Sat(1).Add(0, 0, 2.1e7);
    b.Sat(257 + 2).Add(0, 0, 3.8e7); // C03
    b.Sat(37 + 4).Add(0, 0, 1.9e7);  // R04, k -3
    b.epoch.sats[41].freqNo = -3;
    b.Sat(37 + 5).Add(0, 0, 1.9e7); // R05: frequency number not given, left out
    b.Sat(1024 + 11).Add(0, 0, 2.4e7);
    // Geometry is indexed by satellite and given in radians: -π/2 is 270° and is sent as 135, and
    // an elevation of 30.2° is sent as 60.
    b.epoch.geometry[1].azimuth = -std::numbers::pi / 2; // 270 degrees
    b.epoch.geometry[1].elevation = 30.2 * std::numbers::pi / 180;
    const auto body = ReadObs(ObsFrame(core, b.epoch));
    ASSERT_EQ(body.fields.size(), 4u);
    EXPECT_EQ(body.fields[0].system, 1);
    // Blocks go GPS, BDS, GLONASS, Galileo, with system numbers 1, 6, 2, 5.
    EXPECT_EQ(body.fields[1].system, 6); // BDS before GLONASS
    EXPECT_EQ(body.fields[2].system, 2);
    EXPECT_EQ(body.fields[3].system, 5);
    EXPECT_TRUE(body.fields[0].directionFlag);
    EXPECT_EQ(body.fields[0].azimuth[0], 135);
    EXPECT_EQ(body.fields[0].elevation[0], 60);
    EXPECT_FALSE(body.fields[1].directionFlag);
    EXPECT_EQ(body.freqNo.at(41), -3);
    EXPECT_EQ(body.cells.count(42), 0u);
    // Only the GLONASS block carries channels: frequency number -3 is sent as channel 4.
    EXPECT_TRUE(body.fields[1].channel.empty());
    EXPECT_EQ(body.fields[2].channel, std::vector<int32_t>{4});
}

TEST(EfObs, SignalsThatShareNoIdStayApart)
{
    Core core;
    EpochBuilder b;
    // QZSS L1C (code 5) and L6 (code 50) once shared an id; each keeps its own.
    b.Sat(1281).Add(5, 0, 3.7e7).Add(50, 0, 3.7e7 + 1);
    // Code 3 has no GPS id, so satellite 1 has no cell and GPS gets no block; the single block is
    // QZSS.
    b.Sat(1).Add(3, 0, 2e7); // a code without an id: no block for GPS
    const auto body = ReadObs(ObsFrame(core, b.epoch));
    ASSERT_EQ(body.fields.size(), 1u);
    EXPECT_EQ(body.cells.at(1281).size(), 2u);
    EXPECT_NEAR(*body.cells.at(1281).at(50).pseudorange, 3.7e7 + 1, 1e-3);
}

TEST(EfObs, SatellitesBeyondTheMasksAreLeftOutAndLargeSystemsSplit)
{
    Core core;
    EpochBuilder b;
    b.Sat(1792 + 120).Add(0, 0, 3.6e7); // SBAS PRN 120: beyond the 64-bit mask
    // 32 Galileo satellites with 19 signals each: 608 cells, more than one block holds.
    const int16_t codes[] = {0, 1, 2, 3, 4, 10, 11, 12, 20, 21, 22, 40, 41, 42, 50, 51, 52, 53, 54};
    for (int prn = 1; prn <= 32; ++prn) {
        b.Sat(1024 + prn);
        for (int16_t code : codes)
            b.Add(code, 0, 2.3e7 + prn + code * 0.01);
    }
    const auto out = ObsFrame(core, b.epoch);
    EXPECT_GT(out.size(), 0u);
    const auto body = ReadObs(out);
    // 1912 is left out, while the Galileo satellites around it are written.
    EXPECT_EQ(body.cells.count(1912), 0u);
    // The random test below holds each block to 256 cells: 13 × 19 = 247 fits and 14 × 19 = 266
    // does not, so 32 satellites need three blocks.
    EXPECT_EQ(body.blocks, 3); // 13 satellites x 19 signals at most per block
    ASSERT_EQ(body.cells.size(), 32u);
    for (int prn = 1; prn <= 32; ++prn)
        EXPECT_NEAR(*body.cells.at(1024 + prn).at(54).pseudorange, 2.3e7 + prn + 0.54, 1e-3);
}

TEST(EfObs, EpochTimeKeepsItsWholeMillisecond)
{
    double summed = 75680.0; // a 5 Hz receiver's epochs added up: 75680.59999999999
    for (int i = 0; i < 3; ++i)
        summed += 0.2;
    struct Case {
        double secondsOfWeek;
        uint32_t ms;
    } const kCases[] = {
        {summed, 75680600}, {215080.992, 215080992}, {12.3456, 12345}, {604799.9999, 604799999}};
    for (const Case& c : kCases) {
        Core core;
        EpochBuilder b(obstest::Time(2019, 1, 20, 21, 1, 20.6, 2037, c.secondsOfWeek));
        b.Sat(5).Add(0, 0, 2.2e7);
        // Offset 11 holds the time of week in ms. 75680.59999999999 must give 600 ms, yet 12.3456
        // and 604799.9999 are cut down, not raised to 12346 or into the next week.
        EXPECT_EQ(U32(ObsFrame(core, b.epoch), 11), c.ms) << c.secondsOfWeek;
    }
}

TEST(EfObs, AnEpochLongerThanTheOutputBufferIsWrittenWhole)
{
    Core core;
    EpochBuilder b;
    const int16_t gps[] = {0, 1, 2, 5, 6, 7, 10, 11, 12, 17, 18, 19, 40, 41, 42};
    for (int prn = 1; prn <= 32; ++prn) {
        b.Sat(prn);
        for (int16_t code : gps)
            b.Add(code, 0, 2.2e7 + prn)
                .Add(code, 1, 1.1e8 + prn)
                .Add(code, 2, 100.0)
                .Add(code, 3, 40)
                .Add(code, 4, 1e6);
    }
    for (int prn = 1; prn <= 36; ++prn) {
        b.Sat(1024 + prn);
        for (int16_t code : {0, 1, 2, 3, 4, 10, 11, 12, 20, 21, 22, 40, 41, 42, 50, 51, 52, 53, 54})
            b.Add(code, 0, 2.4e7 + prn)
                .Add(code, 1, 1.2e8)
                .Add(code, 2, -50.0)
                .Add(code, 3, 45)
                .Add(code, 4, 2e5);
    }
    for (int prn = 1; prn <= 60; ++prn) {
        b.Sat(256 + prn);
        for (int16_t code : {0, 1, 2, 10, 11, 12, 20, 21, 22})
            b.Add(code, 0, 3.8e7 + prn)
                .Add(code, 1, 1.9e8)
                .Add(code, 2, 10.0)
                .Add(code, 3, 35)
                .Add(code, 4, 70);
    }
    SetPassword(core, "pw");
    const auto out = ObsFrame(core, b.epoch);
    // 32 × 15 + 36 × 19 + 60 × 9 = 1704 cells across 128 satellites, scrambled, make a frame over
    // 16384 bytes that still reads back whole.
    EXPECT_GT(out.size(), 16384u);
    const auto body = ReadObs(out, Bytes("pw"));
    EXPECT_EQ(body.cells.size(), 128u);
}

TEST(EfObs, RandomEpochsGiveWholeFramesThatReadBack)
{
    // A fixed seed makes the 300 rounds the same on every run.
    std::mt19937 rng(20240305);
    Core core;
    const int32_t bases[] = {0, 37, 256, 1024, 1280, 1792, 2048};
    for (int round = 0; round < 300; ++round) {
        EpochBuilder b;
        // Satellite numbers reach 70 past each base, beyond some systems' masks. Frequency numbers
        // run -7 to 7, and codes 0 to 59 include codes without an id. A tenth of ranges and a
        // fifth of phases are 0, and some directions lie outside 0 to 2π.
        const int sats = static_cast<int>(rng() % 120);
        for (int i = 0; i < sats; ++i) {
            const int32_t base = bases[rng() % 7];
            const int32_t sat = base + 1 + static_cast<int32_t>(rng() % 70);
            b.Sat(sat);
            b.epoch.sats[sat].freqNo = static_cast<int8_t>(static_cast<int>(rng() % 15) - 7);
            const int signals = static_cast<int>(rng() % 12);
            for (int s = 0; s < signals; ++s) {
                const auto code = static_cast<int16_t>(rng() % 60);
                const double range = rng() % 10 == 0 ? 0.0 : 1.9e7 + (rng() % 2000000) * 10.0;
                b.Add(code, 0, range).Add(code, 1, rng() % 5 == 0 ? 0.0 : range / 0.19 + (rng() % 9999));
                b.Add(code, 2, (static_cast<double>(rng() % 20000) - 10000) / 3)
                    .Add(code, 3, (rng() % 800) / 10.0);
                if (rng() % 2)
                    b.Add(code, 4, rng() % 100000000);
            }
            if (rng() % 3 == 0) {
                b.epoch.geometry[sat].azimuth = (static_cast<double>(rng() % 800) - 100) / 100;
                b.epoch.geometry[sat].elevation = (static_cast<double>(rng() % 400) - 100) / 100;
            }
        }
        // Odd rounds are scrambled. The core is kept across rounds, so state carried between
        // epochs, such as phase offsets, is exercised too.
        const bool scrambled = round % 2 == 1;
        SetPassword(core, scrambled ? "random" : "");
        const auto out = ObsFrame(core, b.epoch);
        // Even an epoch with no satellites gives a 20-byte head and a 21-byte observation head,
        // plus the two sum bytes when scrambled.
        ASSERT_GE(out.size(), 41u + (scrambled ? 2 : 0));
        const auto body = ReadObs(out, scrambled ? Bytes("random") : std::vector<uint8_t>{});
        for (const auto& f : body.fields) {
            // Each block stays within 256 cells and carries one fine pseudorange per cell.
            EXPECT_LE(f.Satellites() * f.Signals(), 256);
            EXPECT_EQ(static_cast<int>(f.finePseudorange.size()), f.Cells());
        }
        ASSERT_EQ(body.error, "") << round;
    }
}

// ---- ephemeris frames, event marks, raw file header ----
TEST(EfEph, FramesCarryTheRecordFieldByField)
{
    struct Case {
        int32_t sat;
        // GLONASS frames are 170 bytes, SBAS 162, and the other systems 282, so the body after
        // offset 50 is 120, 112 or 232 bytes.
        size_t length;
    } cases[] = {{5, 282},        {37 + 7, 170}, {1792 + 20, 162}, {256 + 12, 282},
                 {1024 + 3, 282}, {1281, 282},   {2049, 282}};
    for (const Case& c : cases) {
        GnssEph e{};
        e.sat = c.sat;
        e.toc.week = 2280;
        e.toc.secondsOfWeek = 12.3456;
        SetTimeSystem(e.toc, TimeSysBds);
        e.health = -2;
        e.bdsSkip = 7;
        double v = 1.0;
        // Every double from toe to accuracy gets its own value: 2.25, 3.5, 4.75 and so on.
        for (double* p = &e.toe; p <= &e.accuracy; ++p)
            *p = (v += 1.25);
        e.galSource = 0x01020304;
        e.galFlag = -9;
        e.reserved[7] = 0x77;
        for (bool scrambled : {false, true}) {
            Core core;
            if (scrambled)
                SetPassword(core, "eph");
            EXPECT_EQ(GenEph(core.object, 1008, &e), 1);
            const auto out = Out(core);
            ASSERT_EQ(out.size(), c.length + (scrambled ? 2 : 0)) << c.sat;
            const auto f =
                eftest::ReadFrame(out.data(), out.size(), scrambled ? Bytes("eph") : std::vector<uint8_t>{});
            ASSERT_EQ(f.error, "") << c.sat;
            EXPECT_EQ(f.head.id, 1008);
            EXPECT_EQ(f.head.layout, 3);
            EXPECT_EQ(f.head.version, 1);
            // The head's time comes from toc: 12.3456 s cut to 12345 ms.
            EXPECT_EQ(f.head.timeOfWeekMs, 12345u);
            EXPECT_EQ(U32(f.bytes, 42), 20181115u);
            // Byte 32 carries the time system set on toc.
            EXPECT_EQ(f.bytes[32], 6); // BDS time
            const GnssEph back = eftest::ReadEphBody(f.bytes);
            EXPECT_EQ(back.sat, c.sat);
            EXPECT_EQ(back.health, -2);
            EXPECT_EQ(back.bdsSkip, 7);
            EXPECT_EQ(back.toc.secondsOfWeek, 12.3456);
            const size_t n = c.length - 50;
            // The first min(n, 216) bytes from toe come back bit for bit; only the 232-byte bodies
            // also carry galSource, galFlag and reserved.
            EXPECT_EQ(0, std::memcmp(&back.toe, &e.toe, std::min<size_t>(n, 216))) << c.sat;
            if (n == 232) {
                EXPECT_EQ(back.galSource, e.galSource);
                EXPECT_EQ(back.galFlag, e.galFlag);
                EXPECT_EQ(back.reserved[7], 0x77);
            }
        }
    }
    // The first bytes of the block, as they travel: toe, little-endian.
    GnssEph e{};
    e.sat = 1;
    e.toe = 1.0;
    Core core;
    GenEph(core.object, 1008, &e);
    const auto out = Out(core);
    // The block starts at 50 with toe as a little-endian double: 1.0 is 0x3ff0000000000000.
    EXPECT_EQ(Hex({out.begin() + 50, out.begin() + 58}), "000000000000f03f");
}

TEST(EfEventMark, TextRecordsByCodeAndFlag)
{
    Core core;
    EventMark m{};
    m.eventFlag = 2;
    GenEphMark(core.object, 21, &m);
    // Code 21 with event flag 2 writes an event line with blank time columns, flag 2 and one
    // following record, then the comment line.
    EXPECT_EQ(core.Text(), std::string(29, ' ') + "  2  1                                 \n" +
                               "               *** Start of Kinematic Data ***              COMMENT \n");

    m = EventMark{};
    m.time = obstest::Time(2023, 9, 19, 11, 44, 40.5, 2280, 215080.5);
    m.eventFlag = 3;
    m.antennaHeight = 1.5;
    m.number = 7;
    std::strcpy(m.markerName, "SITE");
    // Code 12 writes a two-digit-year epoch line with flag 3 and 3 following records: marker name,
    // antenna height, and the number as a comment.
    GenEphMark(core.object, 12, &m);
    const auto lines = obstest::Lines(core.Text());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " 23  9 19 11 44 40.5000000  3  3                                 ");
    EXPECT_EQ(lines[1], std::string("SITE") + std::string(56, ' ') + "MARKER NAME         ");
    EXPECT_EQ(lines[2], "        1.5000        0.0000        0.0000                  ANTENNA: DELTA H/E/N");
    EXPECT_EQ(lines[3], "7   Number                                                  COMMENT");

    m.x = 1, m.y = -2, m.z = 3;
    // Code 22 with a position set writes a '>' line with a four-digit year and one more record,
    // APPROX POSITION XYZ, so 4 records follow.
    GenEphMark(core.object, 22, &m);
    const auto withPosition = obstest::Lines(core.Text());
    ASSERT_EQ(withPosition.size(), 5u);
    EXPECT_EQ(withPosition[0].substr(0, 35), "> 2023  9 19 11 44 40.5000000  3  4");
    EXPECT_EQ(withPosition[3],
              "        1.0000       -2.0000        3.0000                  APPROX POSITION XYZ ");

    // Codes 5 and 15 return 1 and write nothing; so does code 22 with event flag 4.
    for (int32_t code : {5, 15}) {
        EXPECT_EQ(GenEphMark(core.object, code, &m), 1);
        EXPECT_EQ(*core.count, 0);
    }
    m.eventFlag = 4;
    EXPECT_EQ(GenEphMark(core.object, 22, &m), 1);
    EXPECT_EQ(*core.count, 0);
}

TEST(EfRawHeader, FieldsAtTheirOffsets)
{
    RawFileHeaderInfo h{};
    h.integer1 = 11, h.integer2 = -12;
    h.value1 = 12.345678;
    h.byte1 = 1, h.byte2 = 2, h.byte3 = 3, h.byte4 = 4;
    for (int i = 0; i < 6; ++i)
        h.integers3to8[i] = 30 + i;
    std::strcpy(h.text1, "T1");
    std::memset(h.text4, 'x', sizeof h.text4); // unterminated: 60 bytes taken
    h.value2 = 2, h.value3 = 3;
    for (int i = 0; i < 8; ++i)
        h.values4to11[i] = 4 + i;
    h.values12to14[0] = -1.5;
    h.table1[0] = 0.5;
    h.table2[20] = -0.25;
    h.value16 = 16;
    Core core;
    // The header is 639 bytes. The text sits at 0 with its terminator. At 33 comes the 16-bit sum
    // of bytes 78 to 638, at 35 the size 639, and at 37 the offset 78 where the sum starts.
    EXPECT_EQ(GenKvlHeader(core.object, &h), 1);
    const auto out = Out(core);
    ASSERT_EQ(out.size(), 639u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), "DAD-GNSS COLLECTED DATA Ver 97.0");
    EXPECT_EQ(U16(out, 35), 639);
    EXPECT_EQ(U16(out, 37), 78);
    EXPECT_EQ(U16(out, 33), ef::Sum16(out.data() + 78, 639 - 78));
    EXPECT_EQ(U32(out, 39), 11u);
    EXPECT_EQ(static_cast<int32_t>(U32(out, 43)), -12);
    // value1 goes as an integer in 100000 units: 12.345678 gives 1234567, cut rather than rounded.
    EXPECT_EQ(U32(out, 47), 1234567u);
    EXPECT_EQ(out[51], 1);
    // integers3to8 start at 53, so the sixth, 35, sits at 73.
    EXPECT_EQ(U32(out, 53 + 20), 35u);
    EXPECT_EQ(out[77], 3);
    EXPECT_EQ(std::string(out.begin() + 78, out.begin() + 81), std::string("T1\0", 3));
    EXPECT_EQ(std::string(out.begin() + 138, out.begin() + 198), std::string(60, 'x'));
    // Values 3, 2, 8, 11, 4, 5, byte 4, 0xFF, 6, 9, 7, 10.
    const uint32_t order[] = {3, 2, 8, 11, 4, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(U32(out, 238 + 4 * static_cast<size_t>(i)), order[i] * 100000u) << i;
    EXPECT_EQ(out[262], 4);
    EXPECT_EQ(out[263], 0xFF);
    const uint32_t after[] = {6, 9, 7, 10};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(U32(out, 264 + 4 * static_cast<size_t>(i)), after[i] * 100000u) << i;
    // values12to14[0] goes as a 16-bit integer in 1000 units: -1.5 gives -1500.
    EXPECT_EQ(static_cast<int16_t>(U16(out, 280)), -1500);
    double d;
    std::memcpy(&d, out.data() + 286, 8);
    EXPECT_EQ(d, 0.5);
    // Doubles follow: table1 from 286, table2 from 454 (so entry 20 sits at 614), and value16 at
    // 630; the last byte, 638, is 0.
    std::memcpy(&d, out.data() + 454 + 160, 8);
    EXPECT_EQ(d, -0.25);
    std::memcpy(&d, out.data() + 630, 8);
    EXPECT_EQ(d, 16.0);
    EXPECT_EQ(out[638], 0);
}
