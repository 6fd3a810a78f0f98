// The SBF plug-in as the decoding core drives it: descriptor, block check and dispatch by block number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SbfFrame.h"
#include "testsupport/PluginHost.h"

using sbftest::Block;

namespace {
testsupport::PluginHost& Host()
{
    static testsupport::PluginHost host(SBF_PLUGIN);
    return host;
}
} // namespace

TEST(SbfFrame, DescriptorNamesTheFormat)
{
    const PluginDescriptor& d = Host().desc;
    ASSERT_TRUE(Host().Loaded());
    EXPECT_EQ(std::string(d.version).substr(0, 13), "03.03.181113.");
    EXPECT_EQ(std::strlen(d.version), 19u);
    EXPECT_EQ(d.syncLen[0], 2);
    EXPECT_EQ(d.syncLen[1], 0);
    EXPECT_EQ(std::memcmp(d.sync[0], "$@", 2), 0);
    EXPECT_EQ(d.headerLen[0], 8);
    EXPECT_EQ(d.lenAdd[0], 0);
    EXPECT_EQ(d.keepBytes, 1);
    EXPECT_STREQ(d.name, "Septentrio");
    EXPECT_EQ(d.typeId, 9);
    EXPECT_STREQ(d.messages, "4004 4027 5891 5893 ");
    const auto b = Block(4027, 1196).Bytes();
    EXPECT_EQ(d.GetLen(d.instance, 0, b.data()), 1196);
    // Below the header: the header alone, which the host then checks and refuses.
    for (const uint16_t field : {0, 3, 7})
        EXPECT_EQ(d.GetLen(d.instance, 0, Block(4027, 8).Put<uint16_t>(6, field).Bytes().data()), 8);
}

TEST(SbfFrame, CheckTakesTheCrcOverTheWholeBlock)
{
    const auto good = Block(4007, 96, 2).Time(1000, 2360).Bytes();
    auto corrupted = good;
    corrupted[50] ^= 0x01;
    auto wrongCrc = good;
    wrongCrc[3] ^= 0x80;
    const auto headerOnly = Block(4000, 8).Bytes();
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        int expected;
    } const kCases[] = {
        {"whole block", good, 1},
        {"header only: the CRC covers bytes 4 to 7", headerOnly, 1},
        {"a body byte changed", corrupted, 0},
        {"stored CRC changed", wrongCrc, 0},
        // Shorter than the header: the stored CRC itself would lie outside the frame.
        {"seven bytes", std::vector<uint8_t>(headerOnly.begin(), headerOnly.begin() + 7), 0},
        {"three bytes", std::vector<uint8_t>(headerOnly.begin(), headerOnly.begin() + 3), 0},
        // A header whose length field says less than the header, with a CRC that matches its bytes 4 to 7.
        {"length field 4", Block(4027, 8).Put<uint16_t>(6, 4).Bytes(), 0},
    };
    for (const Case& c : kCases) {
        char name[8] = "xxxxxxx";
        int32_t code = 5;
        EXPECT_EQ(Host().Check(c.frame, name, &code), c.expected) << c.what;
        EXPECT_STREQ(name, "SBF");
        EXPECT_EQ(code, 0);
    }
    // Known value of the published CRC-16/XMODEM check string.
    const std::string check = "123456789";
    EXPECT_EQ(sbftest::Crc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
}

TEST(SbfFrame, BlockNumbersRouteTheBlock)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        int ret;
        int result;
        int message;
    } const kCases[] = {
        {"revision bits ignored: 0x6FA3 is 4003, which has no decoder", Block(4003, 16, 3).Bytes(), 1, 100,
         4003},
        {"end of PVT: the host goes on", Block(4000, 16, 3).Bytes(), 0, 0, 4000},
        {"end of measurements: the host goes on", Block(5922, 16).Bytes(), 0, 0, 5922},
        {"unknown number", Block(8191, 16).Bytes(), 1, 100, 8191},
        {"DOP block", Block(4001, 32).Time(5000, 2360).Put<int16_t>(16, 150).Bytes(), 1, 3, 4001},
        {"DOP block shorter than its layout", Block(4001, 20).Bytes(), 1, 100, 4001},
        // The length field, not the bytes handed over, ends the block.
        {"length field below the layout",
         [] {
             auto b = Block(4001, 32).Bytes();
             b[6] = 20;
             return b;
         }(),
         1, 100, 4001},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Host().Decode(c.frame), c.ret) << c.what;
        EXPECT_EQ(Host().status.resultCode, c.result) << c.what;
        EXPECT_EQ(Host().status.messageCode, c.message) << c.what;
    }
    EXPECT_EQ(Host().Decode({}), 0); // the host's reset
}

TEST(SbfFrame, RawCopyKeepsWhatFits)
{
    const auto frame = Block(4001, 32).Time(5000, 2360).Bytes();
    uint8_t raw[40] = {};
    int32_t capacity = sizeof raw, count = 0;
    Host().Decode(frame, &capacity, raw, &count);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(std::memcmp(raw, frame.data(), 32), 0);
    Host().Decode(frame, &capacity, raw, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Host().status.resultCode, 3); // decoded all the same
}
