// The RTCM 2 decoder: byte handling, word lock and frame synchronisation, and the message decoders on
// frames built by the test stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "DeGnss.h"
#include "Rtcm2Stream.h"

using rtcm2test::Pack;
using rtcm2test::Stream;

namespace {
// Lead frames that lock the decoder. The hunt takes the first bits that pass the parity, and one bit
// position in 64 does so by chance: a false lock costs a word or two, so the lead is generous.
void Lead(Stream& s, int& seq, int frames = 8)
{
    for (int i = 0; i < frames; ++i)
        s.Frame(16, 5, 100 + i, seq++, {0x414243, 0x444546});
}

struct Feeder {
    DecodeStatus status{};
    DecodeResultBlock block{};
    DeGnss decoder{&status};
    std::vector<int> decodedAt; // byte index of every result 1
    std::vector<int> types;     // message type of each

    std::vector<int> zCounts;

    Feeder() { block.slot[DecodeResultBlock::SlotStatus] = &status; }
    void Feed(const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (decoder.DeRTCM23Data(bytes[i], &block) == 1) {
                decodedAt.push_back(static_cast<int>(i));
                types.push_back(Msg().rtcm2.messageType);
                zCounts.push_back(Msg().rtcm2.zCount);
            }
    }
    const RtcmMsgRecord& Msg() const { return *static_cast<RtcmMsgRecord*>(block.slot[DecodeResultBlock::SlotMsg]); }
};

// The block after a locked stream that ends with the given frame.
Rtcm2Block DecodeOne(int type, const std::vector<uint32_t>& data, int n = -1, int failedWord = 0)
{
    Stream s;
    int seq = 0;
    Lead(s, seq);
    if (failedWord == 0) {
        s.Frame(type, 9, 200, seq, data, n);
    } else {
        // The frame by hand, its data word failedWord (1-based) with a wrong parity.
        s.Word((0x66u << 16) | (static_cast<uint32_t>(type) << 10) | 9);
        s.Word((200u << 11) | (static_cast<uint32_t>(seq & 7) << 8) | (static_cast<uint32_t>(data.size()) << 3));
        for (size_t k = 0; k < data.size(); ++k)
            s.Word(data[k], static_cast<int>(k) + 1 != failedWord);
    }
    Feeder r;
    r.Feed(s.bytes);
    EXPECT_FALSE(r.types.empty());
    EXPECT_EQ(r.types.back(), type);
    return r.Msg().rtcm2;
}

// A 40-bit correction record of types 1, 9 and 31.
std::vector<std::pair<int64_t, int>> Correction(int scale, int udre, int sat, int prc, int rrc, int last8)
{
    return {{scale, 1}, {udre, 2}, {sat, 5}, {prc, 16}, {rrc, 8}, {last8, 8}};
}

std::vector<std::pair<int64_t, int>> Join(std::initializer_list<std::vector<std::pair<int64_t, int>>> parts)
{
    std::vector<std::pair<int64_t, int>> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

TEST(Rtcm2Bytes, BytesThatAreNotDataBytesAreReported)
{
    struct Case {
        int byte;
        const char* text;
    } cases[] = {{0xC5, "tstatus "}, {0x05, "Unknown byte type"}, {0x85, "Unknown byte type"}};
    for (const Case& c : cases) {
        Feeder r;
        EXPECT_EQ(r.decoder.DeRTCM23Data(c.byte, &r.block), 0);
        EXPECT_STREQ(r.status.statusText, c.text);
        EXPECT_EQ(r.status.errorKind, 1);
        EXPECT_EQ(r.status.errorByteCount, 1);
        EXPECT_EQ(static_cast<uint8_t>(r.status.errorBytes[0]), c.byte);
    }
}

TEST(Rtcm2Sync, CleanStreamDecodesFromTheSecondFrameAfterTheLockAndEveryFrameAtItsLastWord)
{
    Stream s;
    int seq = 0;
    std::vector<size_t> ends;
    for (int i = 0; i < 10; ++i) {
        s.Frame(16, 5, 100 + i, seq++, {0x414243, 0x444546});
        ends.push_back(s.bytes.size() - 1);
    }
    Feeder r;
    r.Feed(s.bytes);
    // The frame that starts the check is followed by a second one before decoding starts: the first
    // decoded frame is handed out at the preamble word after it, every later one at its last word.
    ASSERT_GE(r.decodedAt.size(), 4u);
    const int first = r.zCounts[0] - 100;
    EXPECT_EQ(static_cast<size_t>(r.decodedAt[0]), ends[first] + 5);
    for (size_t i = 1; i < r.decodedAt.size(); ++i) {
        EXPECT_EQ(r.zCounts[i], r.zCounts[0] + static_cast<int>(i));
        EXPECT_EQ(static_cast<size_t>(r.decodedAt[i]), ends[first + i]);
    }
    EXPECT_EQ(r.zCounts.back(), 109);
    EXPECT_EQ(r.Msg().rtcm2.stationId, 5);
    EXPECT_EQ(r.decoder.State(), 4);
}

TEST(Rtcm2Sync, SequenceGapsFailedWordsAndEmptyFramesBreakTheLock)
{
    // A sequence number that does not follow.
    {
        Stream s;
        int seq = 0;
        Lead(s, seq);
        s.Frame(16, 5, 300, seq + 2, {0x414243});
        Feeder r;
        r.Feed(s.bytes);
        EXPECT_STREQ(r.status.statusText, "Sequence error ");
        EXPECT_EQ(r.decoder.State(), 2);
    }
    // Sequence 7 is followed by 0.
    {
        Stream s;
        int seq = 3;
        Lead(s, seq, 10);
        Feeder r;
        r.Feed(s.bytes);
        EXPECT_EQ(r.zCounts.back(), 109);
        EXPECT_EQ(r.decoder.State(), 4);
    }
    // Ten failed words in a row lose the lock, nine do not.
    for (int failed : {9, 10}) {
        Stream s;
        int seq = 0;
        Lead(s, seq);
        s.Word((0x66u << 16) | (16u << 10) | 5);
        s.Word((300u << 11) | (static_cast<uint32_t>(seq & 7) << 8) | (20u << 3));
        for (int i = 0; i < failed; ++i)
            s.Word(0x123456, false);
        Feeder r;
        r.Feed(s.bytes);
        EXPECT_EQ(r.decoder.State(), failed == 10 ? 0 : 4) << failed;
        if (failed == 10) {
            EXPECT_STREQ(r.status.statusText, "Error Parity_Fail");
        }
    }
    // A frame without data words is not decoded.
    {
        Stream s;
        int seq = 0;
        Lead(s, seq);
        s.Frame(1, 5, 300, seq++, {});
        s.Frame(16, 5, 301, seq++, {0x414243});
        Feeder r;
        r.Feed(s.bytes);
        ASSERT_GE(r.zCounts.size(), 2u);
        EXPECT_EQ(r.zCounts[r.zCounts.size() - 2], 107);
        EXPECT_EQ(r.zCounts.back(), 301);
    }
}

TEST(Rtcm2Messages, CorrectionsKeepWholeRecordsWithinTheDataWords)
{
    const auto five = Pack(Join({Correction(0, 1, 3, 100, -5, 7), Correction(1, 2, 0, -32768, -128, 8),
                                 Correction(0, 0, 31, 1, 1, 9)}));
    ASSERT_EQ(five.size(), 5u);
    struct Case {
        int n;
        int failedWord;
        size_t records;
    } cases[] = {{5, 0, 3}, {4, 0, 2}, {5, 4, 1}, {5, 2, 0}};
    for (const Case& c : cases) {
        const std::vector<uint32_t> data(five.begin(), five.begin() + c.n);
        const Rtcm2Block b = DecodeOne(1, data, -1, c.failedWord);
        ASSERT_EQ(b.corrections.size(), c.records) << c.n << " " << c.failedWord;
        if (c.records >= 2) {
            EXPECT_EQ(b.corrections[0].sat, 3);
            EXPECT_DOUBLE_EQ(b.corrections[0].prc, 2.0);
            EXPECT_DOUBLE_EQ(b.corrections[0].rrc, -0.01);
            EXPECT_EQ(b.corrections[0].iod, 7);
            EXPECT_EQ(b.corrections[1].sat, 0);
            EXPECT_DOUBLE_EQ(b.corrections[1].prc, -10485.76);
            EXPECT_DOUBLE_EQ(b.corrections[1].rrc, -4.096);
        }
    }
    // Type 31: the same records with the ephemeris change bit and tb.
    const Rtcm2Block g = DecodeOne(31, Pack(Correction(0, 0, 5, 6609, 1, 0x80 | 45)));
    ASSERT_EQ(g.glonassCorrections.size(), 1u);
    EXPECT_DOUBLE_EQ(g.glonassCorrections[0].prc, 132.18);
    EXPECT_EQ(g.glonassCorrections[0].ephemerisChange, 1);
    EXPECT_EQ(g.glonassCorrections[0].tb, 45);
}

TEST(Rtcm2Messages, StationAndExtendedValues)
{
    const auto xyz = Pack({{-238659278, 32}, {-392291535, 32}, {441341998, 32}});
    Rtcm2Block b = DecodeOne(3, xyz);
    EXPECT_DOUBLE_EQ(b.station[0], -2386592.78);
    EXPECT_DOUBLE_EQ(b.station[2], 4413419.98);
    b = DecodeOne(3, xyz, -1, 2);
    EXPECT_EQ(b.station[0], 0.0);
    EXPECT_EQ(b.station[1], 0.0);
    // Type 22: signed deltas of 1/256 cm.
    b = DecodeOne(22, Pack({{99, 8}, {-2, 8}, {56, 8}}));
    EXPECT_DOUBLE_EQ(b.extended[0], 99 / 256.0);
    EXPECT_DOUBLE_EQ(b.extended[1], -2 / 256.0);
    EXPECT_DOUBLE_EQ(b.extended[2], 56 / 256.0);
}

TEST(Rtcm2Messages, IonosphereTableTakesWhatTheWordsHold)
{
    std::vector<std::pair<int64_t, int>> fields;
    for (int i = 0; i < 22; ++i)
        fields.insert(fields.end(), {{0, 2}, {i & 1, 1}, {i + 1, 5}, {100 * i, 14}, {20 * i, 14}});
    const auto words = Pack(fields);
    // Five words: the second satellite of the second pair has no third word.
    Rtcm2Block b = DecodeOne(15, {words.begin(), words.begin() + 5});
    ASSERT_EQ(b.ionoCount, 3);
    EXPECT_EQ(b.iono[2].sat, 3);
    EXPECT_DOUBLE_EQ(b.iono[2].delay, 2.0);
    EXPECT_DOUBLE_EQ(b.iono[2].rate, 40 * 0.05 / 100);
    // 31 words carry 20 satellites, all kept.
    b = DecodeOne(15, {words.begin(), words.begin() + 31});
    EXPECT_EQ(b.ionoCount, 20);
    EXPECT_EQ(b.iono[19].sat, 20);
}

TEST(Rtcm2Messages, PhasesRangesAndCorrectionsPerSatellite)
{
    // Type 18: L2, 0.4 s; satellite id 0 is 32.
    Rtcm2Block b = DecodeOne(18, Pack({{2, 2}, {0, 2}, {400000, 20}, {1, 1}, {1, 1}, {0, 1}, {0, 5}, {0, 3},
                                       {4, 5}, {-512, 32}, {0, 3}, {7, 5}, {3, 3}, {0, 5}, {1, 32}}));
    ASSERT_EQ(b.phaseCount, 2);
    EXPECT_EQ(b.phaseFrequency, 2);
    EXPECT_DOUBLE_EQ(b.phaseTime, 0.4);
    EXPECT_EQ(b.phases[0].head.sat, 32);
    EXPECT_EQ(b.phases[0].head.multiple, 1);
    EXPECT_EQ(b.phases[0].lossCount, 4);
    EXPECT_DOUBLE_EQ(b.phases[0].phase, -2.0);
    EXPECT_DOUBLE_EQ(b.phases[0].phaseError, 1.0 / 256);
    EXPECT_EQ(b.phases[1].head.sat, 7);
    EXPECT_DOUBLE_EQ(b.phases[1].phaseError, std::exp(3 / std::sqrt(3.0)) / 256);
    // Type 19: quality and multipath 0 give 0.02 m and 0.1 m.
    b = DecodeOne(19, Pack({{0, 2}, {1, 2}, {0, 20}, {0, 3}, {12, 5}, {0, 4}, {0, 4}, {1194133704, 32}}));
    ASSERT_EQ(b.rangeCount, 1);
    EXPECT_EQ(b.rangeSmoothing, 1);
    EXPECT_DOUBLE_EQ(b.ranges[0].range, 1194133704 * 0.02);
    EXPECT_DOUBLE_EQ(b.ranges[0].rangeError, 0.02);
    EXPECT_DOUBLE_EQ(b.ranges[0].multipathError, 0.1);
    // Type 20: the correction a signed number of 1/256 cycle.
    b = DecodeOne(20, Pack({{0, 2}, {0, 2}, {0, 20}, {0, 3}, {5, 5}, {2, 3}, {1, 5}, {33, 8}, {-256, 24}}));
    ASSERT_EQ(b.phaseCorrCount, 1);
    EXPECT_EQ(b.phaseCorrs[0].iod, 33);
    EXPECT_EQ(b.phaseCorrs[0].lossCount, 1);
    EXPECT_DOUBLE_EQ(b.phaseCorrs[0].correction, -1.0);
    // Type 21 with scale bit 1.
    b = DecodeOne(21, Pack({{0, 2}, {0, 2}, {0, 20}, {0, 3}, {9, 5}, {1, 1}, {0, 3}, {0, 4}, {77, 8},
                            {-32768, 16}, {0x80 - 256, 8}}));
    ASSERT_EQ(b.rangeCorrCount, 1);
    EXPECT_DOUBLE_EQ(b.rangeCorrs[0].prc, -10485.76);
    EXPECT_DOUBLE_EQ(b.rangeCorrs[0].rrc, -4.096);
    EXPECT_DOUBLE_EQ(b.rangeCorrs[0].rangeError, 0.4907);
    EXPECT_EQ(b.rangeCorrs[0].iod, 77);
}

TEST(Rtcm2Messages, BitPackedExtensions)
{
    // Type 41, system code 4, with range rates.
    Rtcm2Block b = DecodeOne(41, Pack({{4, 4}, {1, 4}, {2, 2}, {3, 2}, {1, 1}, {5, 6}, {2, 4}, {9, 8},
                                       {-100, 14}, {50, 12}}));
    ASSERT_EQ(b.corrections41.size(), 1u);
    EXPECT_EQ(b.corrections41[0].sat, 819205);
    EXPECT_DOUBLE_EQ(b.corrections41[0].prc, -2.0);
    EXPECT_DOUBLE_EQ(b.corrections41[0].rrc, 1.0);
    EXPECT_EQ(b.head41[0], 4);
    // Type 59, identifier 40 with v = 0: BDS numbering.
    b = DecodeOne(59, Pack({{40, 8}, {3, 6}, {0, 4}, {1, 1}, {0, 5}, {0, 1}, {1, 2}, {6, 6}, {50, 16},
                            {0, 8}, {3, 7}}));
    ASSERT_EQ(b.corrections59.size(), 1u);
    EXPECT_EQ(b.corrections59[0].sat, 262);
    EXPECT_DOUBLE_EQ(b.corrections59[0].prc, 1.0);
    // "CT" records.
    b = DecodeOne(59, Pack({{'C', 8}, {'T', 8}, {2, 4}, {0, 4}, {1, 1}, {6, 6}, {3, 4}, {9, 8}, {-50, 14}}));
    EXPECT_EQ(b.head59[0], 17236);
    ASSERT_EQ(b.corrections59.size(), 1u);
    EXPECT_EQ(b.corrections59[0].sat, 262);
    EXPECT_DOUBLE_EQ(b.corrections59[0].prc, -1.0);
}
