// The RTCM 3 plug-in's entry points: descriptor, frame length and check, vendor naming, dispatch.
#include <cstring>
#include <string>

#include "Rtcm3Harness.h"
#include "RtcmEncoder.h"

using rtcmtest::BitWriter;
using rtcmtest::Frame;
using rtcmtest::NumberOnly;
using rtcmtest::Plugin;

TEST(Rtcm3Plugin, DescribesItselfToTheHost)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    EXPECT_EQ(p.desc.typeId, 13);
    EXPECT_STREQ(p.desc.name, "RTCM 3.X");
    EXPECT_EQ(std::string(p.desc.version).substr(0, 13), "03.03.181113.");
    EXPECT_EQ(std::strlen(p.desc.version), 19u);
    EXPECT_EQ(static_cast<uint8_t>(p.desc.sync[0][0]), 0xD3);
    EXPECT_EQ(p.desc.syncLen[0], 1);
    EXPECT_EQ(p.desc.syncLen[1], 0);
    EXPECT_EQ(p.desc.headerLen[0], 6);
    EXPECT_EQ(p.desc.lenAdd[0], 6);
    EXPECT_EQ(p.desc.keepBytes, 0);
    EXPECT_STREQ(p.desc.messages, "1001-1012,1014-1017,1021-1029,1033,3001-3003 MSM MB2");
}

TEST(Rtcm3Plugin, LengthAndCrcOfAFrame)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    const auto frame = Frame(NumberOnly(1005, 300), 0x3F); // reserved bits set: the length is the same
    EXPECT_EQ(p.desc.GetLen(p.desc.instance, 0, frame.data()), 302);
    EXPECT_EQ(p.Check(frame), 1);

    for (size_t at : {size_t{0}, size_t{2}, size_t{100}, frame.size() - 1}) {
        auto bad = frame;
        bad[at] ^= 0x10;
        EXPECT_EQ(p.Check(bad), 0) << at;
    }
    EXPECT_EQ(p.desc.Check(p.desc.instance, 0, frame.data(), 5, nullptr, nullptr), 0);
    EXPECT_EQ(p.desc.Check(nullptr, 0, frame.data(), static_cast<int32_t>(frame.size()), nullptr, nullptr),
              1);
}

// Check names the vendor of the message decoded before the frame it checks.
TEST(Rtcm3Plugin, NamesTheVendorOfTheLastMessage)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    const auto frame1004 = Frame(NumberOnly(1004, 8));
    char name[50];
    std::strcpy(name, "stale");
    int32_t code = 99;
    p.Check(frame1004, name, &code);
    EXPECT_STREQ(name, ""); // nothing reported since the reset
    EXPECT_EQ(code, 99);

    struct Step {
        int decoded;
        const char* name;
        int32_t code; // -1: not written
    };
    const Step steps[] = {
        {4095, "MB2", 1},   {1004, "MB2", -1}, // the host keeps the name it was given
        {4092, "Leica", 4}, {4093, "Novatel", 3}, {4094, "Trimble", 2}, {1077, "Trimble", -1},
    };
    for (const Step& s : steps) {
        p.Decode(Frame(NumberOnly(s.decoded, 8)));
        int32_t c = 42;
        EXPECT_EQ(p.Check(frame1004, name, &c), 1);
        EXPECT_STREQ(name, s.name) << s.decoded;
        EXPECT_EQ(c, s.code < 0 ? 42 : s.code) << s.decoded;
    }
    int32_t none = 5;
    p.Check(frame1004, nullptr, &none);
    EXPECT_EQ(none, 0);

    p.Decode({}); // reset
    std::strcpy(name, "MB2");
    p.Check(frame1004, name, &code);
    EXPECT_STREQ(name, "");
}

// Every number the dispatch names, with its result code and what DecoderData returns. Rows without a
// decoder answer 100 with the number, like numbers the table does not name.
TEST(Rtcm3Plugin, DispatchesByMessageNumber)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    struct Row {
        int first, last;
        int32_t result;
    };
    const Row rows[] = {
        {1001, 1017, 10},
        {1019, 1020, 2},
        {1021, 1027, 10},
        {1029, 1033, 10},
        {1042, 1042, 2},
        {1046, 1046, 2},
        {1057, 1068, 10},
        {1071, 1077, 10},
        {1081, 1087, 10},
        {1091, 1097, 10},
        {1101, 1107, 10},
        {1111, 1117, 10},
        {1121, 1127, 10},
        {1160, 1160, 10},
        {1230, 1230, 10},
        {1238, 1240, 10},
        {1261, 1261, 10},
        {4094, 4094, 10},
        {3001, 3001, 1},
        {3002, 3002, 3},
        {3003, 3003, 10},
        {4056, 4056, 10},
        {4067, 4067, 10},
        // Numbers the table does not name.
        {1018, 1018, 100},
        {1028, 1028, 100},
        {1034, 1034, 100},
        {1041, 1041, 100},
        {1043, 1045, 100},
        {1070, 1070, 100},
        {1078, 1078, 100},
        {1128, 1128, 100},
        {1137, 1137, 100},
        {4092, 4092, 100},
        {4093, 4093, 100},
        {0, 0, 100},
        {4000, 4000, 100},
    };
    for (const Row& r : rows)
        for (int number = r.first; number <= r.last; ++number) {
            // Long enough for every message of the table with empty lists and texts.
            EXPECT_EQ(p.Decode(Frame(NumberOnly(number, 80))), 1) << number;
            EXPECT_EQ(p.status.resultCode, r.result) << number;
            EXPECT_EQ(p.status.messageCode, r.result == 100 ? number : 0) << number;
            EXPECT_EQ(p.Msg().kind, 1);
            EXPECT_EQ(p.Msg().rtcm3.messageNumber, number);
        }

    // A frame without a whole message number, a negative length and the reset.
    EXPECT_EQ(p.Decode(Frame({})), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    std::vector<uint8_t> frame = Frame(NumberOnly(1077, 40));
    EXPECT_EQ(p.desc.DecoderData(frame.data(), -1, 0, nullptr, nullptr, nullptr, &p.block, nullptr,
                                 p.desc.instance),
              0);
    EXPECT_EQ(p.Decode({}), 0);
}

TEST(Rtcm3Plugin, DecodesTextAndTheTrimbleSubIdentifier)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    const std::string text = "Stat\xc3\xa9 7";
    BitWriter w;
    w.U(12, 1029).U(12, 2003).U(16, 60000).U(17, 86399).U(7, 6).U(8, text.size());
    for (char c : text)
        w.U(8, static_cast<uint8_t>(c));
    ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    const RtcmText& t = p.Msg().text;
    EXPECT_EQ(t.stationId, 2003);
    EXPECT_EQ(t.mjd, 60000);
    EXPECT_EQ(t.secondsOfDay, 86399);
    EXPECT_EQ(t.characters, 6);
    EXPECT_EQ(t.codeUnits, 8);
    EXPECT_EQ(std::string(t.text), text);

    // A shorter text clears what the longer one left; 255 code units fill the buffer up to its NUL.
    BitWriter full;
    full.U(12, 1029).U(12, 1).U(16, 1).U(17, 1).U(7, 127).U(8, 255);
    for (int i = 0; i < 255; ++i)
        full.U(8, 'a' + i % 26);
    ASSERT_EQ(p.Decode(Frame(full.Bytes())), 1);
    EXPECT_EQ(std::strlen(p.Msg().text.text), 255u);
    BitWriter shorter;
    shorter.U(12, 1029).U(12, 1).U(16, 1).U(17, 1).U(7, 1).U(8, 1).U(8, 'Z');
    ASSERT_EQ(p.Decode(Frame(shorter.Bytes())), 1);
    EXPECT_STREQ(p.Msg().text.text, "Z");

    // Code units announced beyond the body: nothing is handed out.
    BitWriter cut;
    cut.U(12, 1029).U(12, 1).U(16, 1).U(17, 1).U(7, 9).U(8, 9).U(8, 'a');
    ASSERT_EQ(p.Decode(Frame(cut.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 1029);

    BitWriter t4094;
    t4094.U(12, 4094).U(12, 0xABC);
    ASSERT_EQ(p.Decode(Frame(t4094.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    EXPECT_EQ(p.Msg().group4094.subId, 0xABC);
}

// The transformation messages go into the record's set, each into its own block.
TEST(Rtcm3Plugin, TransformationMessagesFillTheSet)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    BitWriter w;
    w.U(12, 1025).U(8, 7).U(6, 1).S(34, 0).S(35, 0).U(30, 700000000).U(36, 500000000).S(35, 0);
    ASSERT_EQ(p.Decode(Frame(w.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    EXPECT_EQ(p.Msg().transform.projection.systemId, 7);
    EXPECT_EQ(p.Msg().transform.projection.scale, 1.0);
    EXPECT_EQ(p.Msg().transform.projection.falseEasting, 500000.0);

    BitWriter cut; // a 1021 that ends inside its names
    cut.U(12, 1021).U(5, 31).U(8, 'A');
    ASSERT_EQ(p.Decode(Frame(cut.Bytes())), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.Msg().transform.projection.systemId, 7);
}

namespace {
// A legacy-style header under number 1104: station, epoch time, synchronous flag, satellite count.
std::vector<uint8_t> Legacy1104(uint32_t epochMs, int sats)
{
    BitWriter w;
    w.U(12, 1104).U(12, 77).U(30, epochMs).U(1, 1).U(5, static_cast<uint64_t>(sats)).U(4, 0);
    auto b = w.Bytes();
    b.resize(40, 0);
    return b;
}
} // namespace

TEST(Rtcm3Plugin, Message1104IsLegacyUntilAnotherMsmArrives)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    ASSERT_EQ(p.Decode(Frame(Legacy1104(604799000, 3))), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 5104);
    EXPECT_EQ(p.Msg().rtcm3.towMs, 604799000);
    EXPECT_EQ(p.Msg().rtcm3.numSats, 3);
    EXPECT_TRUE(p.Msg().rtcm3.legacy.empty());
    EXPECT_EQ(p.Msg().legacyHead.stationId, 77);
    EXPECT_EQ(p.Msg().legacyHead.weekWraps, 0);

    // The epoch time fell back by more than a day: a new week.
    ASSERT_EQ(p.Decode(Frame(Legacy1104(1000, 2))), 1);
    EXPECT_EQ(p.Msg().legacyHead.weekWraps, 1);

    // A count of 0 is an MSM4 after all.
    ASSERT_EQ(p.Decode(Frame(Legacy1104(1000, 0))), 1);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 1104);
    EXPECT_EQ(p.Msg().rtcm3.towMs, -100);
    EXPECT_EQ(p.Msg().msm.system, SysSbas);

    // After another MSM the same legacy-looking frame is decoded as an MSM4.
    ASSERT_EQ(p.Decode(Frame(NumberOnly(1077, 40))), 1);
    ASSERT_EQ(p.Decode(Frame(Legacy1104(604799000, 3))), 1);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 1104);
    EXPECT_EQ(p.Msg().msm.stationId, 77u);
    EXPECT_EQ(p.Msg().msm.system, SysSbas);

    // The reset forgets the MSM seen.
    p.Decode({});
    ASSERT_EQ(p.Decode(Frame(Legacy1104(5000, 3))), 1);
    EXPECT_EQ(p.Msg().rtcm3.messageNumber, 5104);
}
