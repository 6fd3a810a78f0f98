// Streams through a core object whose program has no NMEA or RTCM 2 plug-in beside it: the channels that
// would call them still cut and drop their input, and nothing calls into a plug-in that is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StreamSupport.h"

namespace {

using namespace coretest;
using namespace streamtest;

TEST(StreamWithoutStreamDecoders, NmeaSentencesAreCutAndCheckedButNotDecoded)
{
    StreamCore core;
    core.options().optionBits = OptErrorCapture;
    SetDecoderBin(core.object(), 0);
    SetDecoderNema0183(core.object(), 1, 1);

    core.Append(ToBytes(Sentence("GPGGA,1,2") + Sentence("DUZO,TPI,1")));
    EXPECT_EQ(core.Decode(), 0);
    EXPECT_EQ(core.status().resultCode, 0);
    EXPECT_EQ(core.status().errorKind, ErrorNone);
    EXPECT_EQ(core.block.slot[DecodeResultBlock::SlotNmea], nullptr);

    // Both were consumed: what follows is junk without a '$'.
    core.Append(ToBytes("junk"));
    EXPECT_EQ(core.Decode(), 0);
    EXPECT_EQ(core.status().errorKind, ErrorNoSync);
    EXPECT_EQ(core.TakeErrorBuffer(), ToBytes("junk"));
}

TEST(StreamWithoutStreamDecoders, SentencesAmongFramesAreDroppedAndFramesStillDecoded)
{
    StreamCore core;
    SetDecoderNema0183(core.object(), 1, 1);
    core.Append(Cat({ToBytes(Sentence("GPGGA,1,2")), Other(0, 1), ToBytes(Sentence("GPGGA,3,4")), Other(1, 2),
                     Other(0, 3)}));
    std::vector<int> answers = core.DecodeAll();
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 1, 1, 0})) << "detection, then three frames";
    EXPECT_EQ(EventValues(kStreamFile, "Frame"), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(core.Length(), 0);
}

TEST(StreamWithoutStreamDecoders, Rtcm2IsNeverDetectedAndHostSetTypesFallBack)
{
    const Bytes message = ToBytes("fghijklmno");
    struct Case {
        const char* label;
        int32_t typeId; // stored by the host before the call
        Bytes input;
        int32_t typeAfter;
        int length;
    };
    const Case cases[] = {
        {"detection", 0, Cat({Bytes(20, 0x80), message, Bytes(30, 0x80)}), 0, 60},
        {"12 set by the host", 12, message, 0, 10},
        {"14 set by the host", 14, ToBytes(Sentence("GPGGA,5,6")), 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        core.status().typeId = c.typeId;
        core.Append(c.input);
        EXPECT_EQ(core.Decode(), 0);
        EXPECT_EQ(core.status().typeId, c.typeAfter);
        EXPECT_EQ(core.Length(), c.length);
    }
}

} // namespace
