// Byte streams through a core object: format detection, the frame engine with its error reports and type
// resets, the mark, NMEA and RTCM 2 channels, raw copies, error capture and the epoch containers. The
// frames are those of the fake stream and mark decoders; the NMEA and RTCM 2 fakes sit beside this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "StreamSupport.h"

namespace {

using namespace coretest;
using namespace streamtest;

// Drives a StreamCore from StreamSupport.h by appending byte sequences built with helpers such as
// Other, Nothing, Mark, Epoch and Sentence. It then calls Decode and checks the status record, the
// buffer length, the logged events and the result-block slots. Most tests call Start first, so the
// stream type is already detected and only the frame engine is under test; the detection tests
// begin with type 0. Each table case runs on a new core under a SCOPED_TRACE label. kNoise3 is
// three junk bytes set in front of frames.
const Bytes kNoise3 = {0x81, 0x82, 0x83};

// Answers nullptr for an absent satellite, so callers can ASSERT_NE before dereferencing.
const SatEntry* SatOf(const GnssEpoch40& c, int32_t sat)
{
    auto it = c.sats.find(sat);
    return it == c.sats.end() ? nullptr : &it->second;
}

// Linear search for the first value whose code and kind both match; nullptr when none does, which
// lets tests check whether an optional kind such as loss of lock was added.
const double* ValueOf(const SatEntry& s, int16_t code, int16_t kind)
{
    for (const ObsValue& v : s.values)
        if (v.code == code && v.kind == kind)
            return &v.value;
    return nullptr;
}

// Dereferences the SlotEpoch40 slot without a check, so call it only after an epoch frame has
// decoded.
const GnssEpoch40& Container(const StreamCore& core)
{
    return *static_cast<const GnssEpoch40*>(core.block.slot[DecodeResultBlock::SlotEpoch40]);
}

// ---------------------------------------------------------------------------------------------------
// Detection

TEST(StreamDetection, ReportsTheFormatWithoutDecodingAndTheNextCallDecodes)
{
    StreamCore core;
    const Bytes noise = {0x81, 0x82, 0x83, 0x84, 0x85};
    // Five junk bytes, then a pattern-1 frame tagged 7 with sub-format SubWide.
    const Bytes stream = Cat({noise, Other(1, 7, SubWide)});
    ASSERT_EQ(core.Append(stream), static_cast<int>(stream.size()));

    // The first call only detects: it answers 1 but leaves all bytes in place and logs no Frame
    // event.
    EXPECT_EQ(core.Decode(), 1);
    EXPECT_EQ(core.status().typeId, kStreamType);
    EXPECT_EQ(core.status().subType, 44) << "the low byte of the id 300";
    EXPECT_EQ(core.status().messageCode, 1) << "the index of the pattern that matched";
    EXPECT_EQ(core.status().resultCode, 0);
    EXPECT_EQ(core.StatusText(), "FakeStream Wide");
    // A detection report carries the stream decoder's version text in the error bytes.
    EXPECT_EQ(core.ErrorBytes(), kStreamVersion);
    EXPECT_EQ(core.status().unmatchedBytes, 0);
    EXPECT_EQ(core.Length(), static_cast<int>(stream.size())) << "detection removes nothing";
    // Detection resets the stream decoder once, logging the value 0.
    EXPECT_EQ(EventValues(kStreamFile, "Reset"), std::vector<long>{0});
    EXPECT_TRUE(EventValues(kStreamFile, "Frame").empty());

    // The stored sub-format matches the id 300 by its low byte: decoded at once, no second report.
    EXPECT_EQ(core.Decode(), 1);
    EXPECT_EQ(EventValues(kStreamFile, "Frame"), std::vector<long>{7});
    EXPECT_EQ(core.status().resultCode, ResultOther);
    EXPECT_EQ(core.status().errorKind, ErrorInFront);
    // The five junk bytes are reported here rather than at detection, since detection removed
    // nothing.
    EXPECT_EQ(core.status().errorByteCount, 5);
    EXPECT_EQ(core.Length(), 0);
}

TEST(StreamDetection, TriesThePatternsInTurnAndTheNextOccurrenceAfterAFailedCheck)
{
    // A pattern-0 frame whose check fails.
    const Bytes bad = BadFrame(kPatterns[0], {CmdOther, SubBase, 1});
    const Bytes whole = Other(0, 9);
    // The first 5 bytes of a frame, so its length reaches past the end of the buffer.
    const Bytes unfinished(whole.begin(), whole.begin() + 5);
    struct Case {
        const char* label;
        Bytes stream;
        int32_t pattern;          // messageCode after detection
        std::vector<long> frames; // decoded afterwards, in order
    };
    // In the "earlier pattern further on" case, the pattern-0 frame wins detection (messageCode 0)
    // although a pattern-1 frame comes first, yet both frames then decode in stream order, 5 then
    // 6.
    const Case cases[] = {
        {"a later pattern alone", Other(1, 2), 1, {2}},
        {"a failed check, then a frame of the same pattern", Cat({bad, Other(0, 3)}), 0, {3}},
        {"a failed check, then a frame of a later pattern", Cat({bad, Other(1, 4)}), 1, {4}},
        {"a length above 8192, then a frame of the same pattern",
         Cat({kPatterns[0], {0xFF}, Bytes(6, 0x22), Other(0, 8)}),
         0,
         {8}},
        {"an earlier pattern further on is taken first", Cat({Other(1, 5), Other(0, 6)}), 0, {5, 6}},
        {"an unfinished frame does not hide a later pattern", Cat({Other(1, 7), unfinished}), 1, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        core.Append(c.stream);
        ASSERT_EQ(core.Decode(), 1);
        EXPECT_EQ(core.status().typeId, kStreamType);
        EXPECT_EQ(core.status().messageCode, c.pattern);
        // Detection keeps the whole buffer, rejected bytes in front of the frame included.
        EXPECT_EQ(core.Length(), static_cast<int>(c.stream.size()));
        // Only the good frames appear as Frame events; a failed or oversized candidate in front
        // decodes as no frame.
        core.DecodeAll();
        EXPECT_EQ(EventValues(kStreamFile, "Frame"), c.frames);
    }
}

TEST(StreamDetection, UndetectedInputIsDroppedAt8192Bytes)
{
    struct Case {
        std::vector<size_t> chunks; // a decoding call after each
        int32_t resultCode;         // of the last call
        int length;
    };
    // A Decode call after each append. 8191 bytes are kept; reaching 8192 drops everything with
    // ResultNoFormat. The limit counts across calls: 4096 + 4096 = 8192 drops, and 5000 + 5000
    // drops at the second call.
    const Case cases[] = {
        {{8191}, 0, 8191},
        {{8192}, ResultNoFormat, 0},
        {{4096, 4095}, 0, 8191},
        {{4096, 4096}, ResultNoFormat, 0},
        {{5000, 5000}, ResultNoFormat, 0},
    };
    // A fixed seed makes every run append the same noise.
    std::mt19937 rng(8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.chunks));
        StreamCore core;
        for (size_t n : c.chunks) {
            core.Append(Noise(rng, n));
            EXPECT_EQ(core.Decode(), 0);
        }
        EXPECT_EQ(core.status().resultCode, c.resultCode);
        EXPECT_EQ(core.Length(), c.length);
        EXPECT_EQ(core.status().typeId, 0);
    }
}

// Event frames (type 8, message numbers 1990 to 1999) travel inside other streams.
TEST(StreamDetection, MarkFramesGoToTheMarkChannelAndDoNotSetTheType)
{
    struct Case {
        uint16_t number;
        int markOn;
        bool isMark;
    };
    // Only 1990 to 1999 are mark numbers. 1989 and 2000 are ordinary frames of the mark type. With
    // the mark switch off, 1995 still counts as a mark and so still does not set the type.
    const Case cases[] = {{1989, 1, false}, {1990, 1, true}, {1995, 1, true}, {1999, 1, true},
                          {2000, 1, false}, {1995, 0, true}, {1989, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " markOn " << c.markOn);
        StreamCore core(true);
        SetDecoderKvlMark(core.object(), c.markOn);
        const Bytes mark = Mark(c.number, 1);
        core.Append(mark);
        const int result = core.Decode();
        // Outside the mark range the frame is an ordinary frame, so detection reports kMarkType
        // and keeps the bytes.
        if (!c.isMark) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(core.status().typeId, kMarkType);
            EXPECT_EQ(core.Length(), static_cast<int>(mark.size()));
            EXPECT_TRUE(EventValues(kMarkFile, "Mark").empty());
            continue;
        }
        EXPECT_EQ(core.status().typeId, 0);
        if (c.markOn) {
            // Moved to the mark buffer, where the mark channel decodes it in the same call.
            EXPECT_EQ(result, 1);
            EXPECT_EQ(core.Length(), 0);
            EXPECT_EQ(core.status().resultCode, ResultOther);
            EXPECT_EQ(EventValues(kMarkFile, "Mark"), std::vector<long>{c.number});
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(core.Length(), static_cast<int>(mark.size()));
            EXPECT_TRUE(EventValues(kMarkFile, "Mark").empty());
        }
        // A frame of the stream still sets the type.
        core.Append(Other(0, 2));
        EXPECT_EQ(core.Decode(), 1);
        EXPECT_EQ(core.status().typeId, kStreamType);
    }
}

// ---------------------------------------------------------------------------------------------------
// Frame engine

TEST(StreamFrames, TheMatchThatEndsFirstWinsAndOnEqualEndsTheLaterPattern)
{
    const Bytes noise7 = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
    const Bytes noise5(noise7.begin(), noise7.begin() + 5);
    struct Case {
        const char* label;
        Bytes input;
        std::vector<long> patterns;
        std::vector<long> frames;
    };
    // noise7 makes the pattern-1 frame end before the pattern-0 one, so pattern 1 decodes first
    // despite the list order. The last case shows that the missing first pattern blocks nothing.
    const Case cases[] = {
        {"an earlier end beats the list order", Cat({noise7, Other(1, 1), Other(0, 2)}), {1, 0}, {1, 2}},
        {"equal ends: the later pattern", Cat({noise5, Other(2, 3)}), {2}, {3}},
        {"at the buffer start before a shorter one", Other(3, 4), {3}, {4}},
        {"the shorter one alone", Other(4, 5), {4}, {5}},
        {"the first pattern absent", Cat({Other(1, 6), Other(2, 7), Other(4, 8)}), {1, 2, 4}, {6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        // Start brings the core to a detected stream type; the Frame events checked below hold
        // none of its frame 0.
        core.Start(Other(0, 0));
        core.Append(c.input);
        // Decodes until a call answers 0; the guard stops the loop after 20 calls should that
        // never happen.
        for (int r = 1, guard = 0; r != 0 && guard < 20; ++guard) {
            r = core.Decode();
            // Every byte belongs to a frame or to junk in front of one, so no frame or sync error
            // may appear.
            EXPECT_NE(core.status().errorKind, ErrorFrame);
            EXPECT_NE(core.status().errorKind, ErrorNoSync);
        }
        EXPECT_EQ(EventValues(kStreamFile, "Frame.pattern"), c.patterns);
        EXPECT_EQ(EventValues(kStreamFile, "Frame"), c.frames);
        EXPECT_EQ(core.Length(), 0);
    }
}

TEST(StreamFrames, BytesInFrontOfAFrameAreReportedOrGoToTheNmeaBuffer)
{
    struct Case {
        const char* label;
        int nmeaOn;
        Bytes noise;
        int32_t errorKind;
        const char* text;
        int32_t count;
    };
    // With NMEA off, the junk is reported in front of the frame (text with a trailing space). With
    // NMEA on, the bytes go to the NMEA buffer, whose own report lacks that space. "$ab" may begin
    // a sentence, so it stays there unreported.
    const Case cases[] = {
        {"reported", 0, kNoise3, ErrorInFront, "InValid character in front ", 3},
        // The frame engine reports nothing; the NMEA buffer, holding no '$', is then emptied as junk.
        {"to the NMEA buffer", 1, kNoise3, ErrorNoSync, "InValid character in front", 3},
        {"to the NMEA buffer, kept there", 1, ToBytes("$ab"), ErrorNone, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        // Error capture collects dropped bytes for TakeErrorBuffer.
        core.options().optionBits = OptErrorCapture;
        core.Start(Other(0, 0));
        SetDecoderNema0183(core.object(), c.nmeaOn, 1);
        core.Append(Cat({c.noise, Other(0, 1)}));
        EXPECT_EQ(core.Decode(), 1);
        EXPECT_EQ(EventValues(kStreamFile, "Frame"), std::vector<long>{1});
        EXPECT_EQ(core.status().resultCode, ResultOther);
        EXPECT_EQ(core.status().errorKind, c.errorKind);
        EXPECT_EQ(core.StatusText(), c.text);
        EXPECT_EQ(core.status().errorByteCount, c.count);
        // Bytes kept by the NMEA buffer are neither shown nor captured.
        const Bytes shown = c.count ? c.noise : Bytes{};
        if (c.count) {
            EXPECT_EQ(core.ErrorBytes(), ToText(shown));
        }
        EXPECT_EQ(core.TakeErrorBuffer(), shown);
        EXPECT_EQ(core.status().unmatchedBytes, 0);
        EXPECT_EQ(core.Length(), 0);
    }
}

TEST(StreamFrames, ARejectedCandidateIsDroppedUpToItsFirstSyncByte)
{
    Bytes longPayload(45, 0x11);
    const Bytes tooLong = Cat({kPatterns[0], {0xFF}, Bytes(6, 0x22)});
    struct Case {
        const char* label;
        Bytes bad;
        size_t shown; // leading bytes of the candidate in errorBytes
    };
    const Case cases[] = {
        {"check fails: the text ends at a zero byte", BadFrame(kPatterns[0], {CmdOther, SubBase, 9}), 5},
        {"check fails: at most 40 characters", BadFrame(kPatterns[0], longPayload), 40},
        {"length above 8192: the header only", tooLong, 4},
    };
    const Bytes good = Other(1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        core.options().optionBits = OptErrorCapture;
        core.Start(Other(0, 0));

        // The candidate is rejected; the next frame waits for its header.
        const Bytes first = Cat({kNoise3, c.bad, Bytes(good.begin(), good.begin() + 2)});
        // Drops 4 bytes: the three junk bytes and the candidate's first byte. Decoding resumes one
        // byte in, and the rest waits behind the two header bytes of the good frame.
        core.Append(first);
        EXPECT_EQ(core.Decode(), 0);
        EXPECT_EQ(core.status().errorKind, ErrorFrame);
        EXPECT_EQ(core.StatusText(), "Verify error ");
        EXPECT_EQ(core.status().errorByteCount, 4);
        EXPECT_EQ(core.ErrorBytes(), ToText(Bytes(c.bad.begin(), c.bad.begin() + c.shown)));
        // unmatchedBytes counts the 4 dropped bytes; no frame has yet cleared it.
        EXPECT_EQ(core.status().unmatchedBytes, 4);
        EXPECT_EQ(core.Length(), static_cast<int>(first.size()) - 4);

        // The rest of the candidate stands in front of the next frame.
        core.Append(Bytes(good.begin() + 2, good.end()));
        EXPECT_EQ(core.Decode(), 1);
        EXPECT_EQ(EventValues(kStreamFile, "Frame"), std::vector<long>{2});
        EXPECT_EQ(core.status().errorKind, ErrorInFront);
        // The candidate's first byte went in the first call, so the rest is its size minus 1,
        // reported with a cap of 40.
        const int32_t rest = static_cast<int32_t>(c.bad.size()) - 1;
        EXPECT_EQ(core.status().errorByteCount, std::min<int32_t>(rest, 40));
        EXPECT_EQ(core.status().unmatchedBytes, 0);
        // Captured over both calls: the junk and the whole candidate, each byte once.
        EXPECT_EQ(core.TakeErrorBuffer(), Cat({kNoise3, c.bad}));
        EXPECT_EQ(core.status().typeId, kStreamType);
    }
}

// A recording that ends inside a frame, with a whole frame appended: the cut frame's length reaches past
// the end, so the frame after it waits for bytes that never come until the host says the input has ended.
TEST(StreamFrames, AtTheEndOfTheInputACutFrameNoLongerHidesTheFramesWithinItsLength)
{
    const Bytes whole = Other(0, 3);
    const Bytes cut(whole.begin(), whole.begin() + 5);
    // A pattern-0 header with length 60 but only three payload bytes, so its frame would swallow
    // the good frame behind it.
    const Bytes longCut = Cat({kPatterns[0], {60}, {CmdOther, SubBase, 1}});
    const Bytes good = Other(0, 2);
    for (const bool detected : {true, false}) {
        SCOPED_TRACE(detected ? "in the frame engine" : "at detection");
        StreamCore core;
        if (detected)
            core.Start(Other(0, 0));
        // Clears the events left by Start, so the Frame events below count only this stream.
        ClearEvents();
        core.Append(Cat({longCut, good, cut}));
        // Nothing decodes while the cut frame is still waiting for bytes.
        EXPECT_EQ(core.DecodeAll(), std::vector<int>{0});
        EXPECT_TRUE(EventValues(kStreamFile, "Frame").empty());

        EXPECT_EQ(EndOfData(core.object()), 1);
        // After EndOfData the frame engine needs one call for frame 2. From type 0, one call
        // detects and a second decodes it.
        EXPECT_EQ(core.DecodeAll(), detected ? std::vector<int>({1, 0}) : std::vector<int>({1, 1, 0}));
        EXPECT_EQ(EventValues(kStreamFile, "Frame"), std::vector<long>{2});
        EXPECT_EQ(core.status().typeId, kStreamType);

        // Bytes appended later are waited for again.
        const int kept = core.Length();
        core.Append(longCut);
        EXPECT_EQ(core.DecodeAll(), std::vector<int>{0});
        EXPECT_EQ(core.Length(), kept + static_cast<int>(longCut.size()));
    }
}

TEST(StreamFrames, ElevenFailedChecksInARowSetTheTypeBackToZero)
{
    const Bytes bad = BadFrame(kPatterns[0], {CmdOther, SubBase, 3});
    const Bytes tooLong = Cat({kPatterns[0], {0xFF}, {0x22, 0x22}});
    const Bytes negative = Cat({kPatterns[0], {0xFE}, {0x22, 0x22}});
    struct Case {
        const char* label;
        std::vector<Bytes> appends; // the calls after each until one answers 0
        std::vector<int32_t> types; // typeId after each
    };
    // The count of failed checks survives across calls (6 + 5 = 11) and restarts at an accepted
    // frame (6, frame, 5). Rejections for an oversized or negative length are not counted.
    const Case cases[] = {
        {"ten", {Repeat(bad, 10)}, {kStreamType}},
        {"eleven", {Repeat(bad, 11)}, {0}},
        {"eleven over two appends", {Repeat(bad, 6), Repeat(bad, 5)}, {kStreamType, 0}},
        {"an accepted frame starts the count again",
         {Cat({Repeat(bad, 6), Other(0, 1), Repeat(bad, 5)})},
         {kStreamType}},
        {"lengths above 8192 are not counted", {Repeat(tooLong, 11)}, {kStreamType}},
        {"negative lengths are not counted", {Repeat(negative, 11)}, {kStreamType}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        core.Start(Other(0, 0));
        for (size_t i = 0; i < c.appends.size(); ++i) {
            core.Append(c.appends[i]);
            core.DecodeAll();
            EXPECT_EQ(core.status().typeId, c.types[i]) << "after append " << i;
        }
    }
}

TEST(StreamFrames, UnmatchedBytesReaching2048SetTheTypeBackToZeroUnlessKept)
{
    struct Case {
        std::vector<size_t> noise; // appended, a call after each
        uint32_t optionBits;
        int32_t unmatched;
        int32_t typeId;
    };
    // Each call keeps the last 3 bytes, which may begin a sync pattern.
    const Case cases[] = {
        {{2050}, 0, 2047, kStreamType},
        {{2051}, 0, 2048, 0},
        {{2051}, OptKeepFormat, 2048, kStreamType},
        {{1000, 1051}, 0, 2048, 0},
        {{3000, 3000}, OptKeepFormat, 5997, kStreamType},
    };
    std::mt19937 rng(2048);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.noise) << " bits " << c.optionBits);
        StreamCore core;
        core.options().optionBits = c.optionBits;
        core.Start(Other(0, 0));
        for (size_t n : c.noise) {
            core.Append(Noise(rng, n));
            EXPECT_EQ(core.Decode(), 0);
            EXPECT_EQ(core.status().errorKind, ErrorNoSync);
            EXPECT_EQ(core.StatusText(), "Parity error");
            // The error shows at most 40 of the dropped bytes.
            EXPECT_EQ(core.status().errorByteCount, 40);
        }
        EXPECT_EQ(core.status().unmatchedBytes, c.unmatched);
        EXPECT_EQ(core.status().typeId, c.typeId);
        EXPECT_EQ(core.Length(), 3);
    }
}

// A changed sub-format is reported once, the frame staying for the next call; ids are compared by their
// low byte, as the status keeps it.
TEST(StreamFrames, SubFormatChangesAreReportedOnceBeforeTheFrameIsDecoded)
{
    StreamCore core;
    core.Start(Other(0, 0));
    // Four pattern-0 frames whose sub-formats change One, Wide, Low, then back to Base.
    const Bytes input = Cat({Other(0, 1, SubOne), Other(0, 2, SubWide), Other(0, 3, SubLow), Other(0, 4)});
    core.Append(input);
    struct Step {
        std::string text; // a report: "FakeStream <sub-format>"; empty: a decoded frame
        int8_t subType;
        long frame;
    };
    const Step steps[] = {
        {"FakeStream One", 1, 0},
        {"", 1, 1},
        {"FakeStream Wide", 44, 0},
        {"", 44, 2},
        {"", 44, 3}, // id 44: the low byte of 300, no change
        {"FakeStream Base", 0, 0},
        {"", 0, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text.empty() ? "frame " + std::to_string(s.frame) : s.text);
        // Counts taken before the call, to tell a report from a decoded frame.
        const size_t before = EventValues(kStreamFile, "Frame").size();
        const int lengthBefore = core.Length();
        ASSERT_EQ(core.Decode(), 1);
        EXPECT_EQ(core.status().subType, s.subType);
        EXPECT_EQ(core.StatusText(), s.text);
        const std::vector<long> frames = EventValues(kStreamFile, "Frame");
        if (s.text.empty()) {
            ASSERT_EQ(frames.size(), before + 1);
            EXPECT_EQ(frames.back(), s.frame);
            EXPECT_EQ(core.status().resultCode, ResultOther);
        } else {
            EXPECT_EQ(frames.size(), before);
            EXPECT_EQ(core.status().resultCode, ResultNothing);
            EXPECT_EQ(core.ErrorBytes(), kStreamVersion);
            // A report leaves the buffer as it was, so the same frame decodes at the next call.
            EXPECT_EQ(core.Length(), lengthBefore) << "the frame stays";
        }
    }
    // All four frames are gone after the last step.
    EXPECT_EQ(core.Decode(), 0);
    EXPECT_EQ(core.Length(), 0);
}

TEST(StreamFrames, RawCopiesOfAllFramesOfTheCallAreCounted)
{
    const Bytes nothing = Nothing(0, 1);
    const Bytes other = Other(1, 2);
    const int32_t both = static_cast<int32_t>(nothing.size() + other.size());
    struct Case {
        const char* label;
        bool capacityGiven;
        int32_t capacity;
        Bytes copied;
    };
    // Both frames decode in one call, the Nothing frame not ending it. Raw copies go in while they
    // fit: capacity both − 1 takes only the first. With a null capacity nothing is copied.
    const Case cases[] = {
        {"room for both", true, 100, Cat({nothing, other})},
        {"room for the first", true, both - 1, nothing},
        {"no capacity", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        core.Start(Other(0, 0));
        core.Append(Cat({nothing, other}));
        uint8_t raw[128];
        // The 0xEE fill shows any byte written past the copied ones.
        std::memset(raw, 0xEE, sizeof raw);
        int32_t capacity = c.capacity;
        ASSERT_EQ(core.Decode(raw, c.capacityGiven ? &capacity : nullptr), 1);
        EXPECT_EQ(EventValues(kStreamFile, "Frame"), (std::vector<long>{1, 2}));
        if (c.capacityGiven) {
            // The capacity comes back as the number of bytes copied.
            EXPECT_EQ(capacity, static_cast<int32_t>(c.copied.size()));
        }
        EXPECT_EQ(Bytes(raw, raw + c.copied.size()), c.copied);
        EXPECT_EQ(raw[c.copied.size()], 0xEE);
    }
}

// Dropped bytes collect in the error buffer under option bit 0x8; it is emptied before it takes more once
// it holds over 64 bytes.
TEST(StreamFrames, ErrorCaptureCollectsDroppedBytes)
{
    for (uint32_t bits : {0u, static_cast<uint32_t>(OptErrorCapture)}) {
        SCOPED_TRACE(bits);
        const bool on = bits != 0;
        StreamCore core;
        core.options().optionBits = bits;
        core.Start(Other(0, 0));
        std::mt19937 rng(64);
        // Worked counts. 63 bytes keep 3 and drop 60. Then 3 + 8 keep 3 and drop 8, so the buffer
        // holds 68. It is now over 64, so the third call empties it before adding its 5.
        const Bytes a = Noise(rng, 63), b = Noise(rng, 8), c = Noise(rng, 5);

        core.Append(a); // 60 dropped, 3 kept
        EXPECT_EQ(core.Decode(), 0);
        // The first 40 dropped bytes are shown whether capture is on or off.
        EXPECT_EQ(core.ErrorBytes(), ToText(Bytes(a.begin(), a.begin() + 40)));
        EXPECT_EQ(core.status().errorBufferSize, on ? 60 : 0);
        core.Append(b);
        EXPECT_EQ(core.Decode(), 0);
        EXPECT_EQ(core.status().errorBufferSize, on ? 68 : 0);
        core.Append(c);
        EXPECT_EQ(core.Decode(), 0);
        EXPECT_EQ(core.status().errorBufferSize, on ? 5 : 0);

        char text[256];
        int32_t length = sizeof text;
        // With capture off nothing was collected, and the read answers 0.
        EXPECT_EQ(ReadErrorBuf(core.object(), text, &length, 1), on ? 1 : 0);
        if (on) {
            // The third call dropped 3 kept bytes of b and the first 2 of c, which are all the
            // buffer holds after it was emptied.
            const Bytes last = Cat({Bytes(b.begin() + 5, b.end()), Bytes(c.begin(), c.begin() + 2)});
            EXPECT_EQ(Bytes(text, text + length), last);
        }
        // Detection empties it.
        AppendData(core.object(), nullptr, -1);
        core.Append(Other(0, 1));
        EXPECT_EQ(core.Decode(), 1);
        EXPECT_EQ(core.status().errorBufferSize, 0);
    }
}

// Random chunks, single bytes included: the same frames in the same order, every dropped byte captured
// once, and after each call the buffer and the status as the call's outcome implies.
// A decoder that could not have the memory for a frame says so in the status record: the frame is left
// undecoded, the frames after it still are, and the object stays marked (MemoryFailed), so that its host
// knows that what the stream gave is not whole. Bytes its buffers could not take mark it too (the mapping
// refused: the program's tests).
TEST(StreamFrames, ADecoderWithoutMemoryMarksTheObject)
{
    StreamCore core;
    // Frame 2 asks its decoder for memory the decoder cannot have.
    const Bytes stream = Cat({Other(0, 1), Frame(kPatterns[0], {CmdNoMemory, SubBase, 2}), Other(0, 3)});
    ASSERT_EQ(core.Append(stream), static_cast<int>(stream.size()));
    ASSERT_EQ(core.Decode(), 1); // detection
    EXPECT_EQ(core.Decode(), 1);
    EXPECT_EQ(core.status().messageCode, 1);
    EXPECT_EQ(MemoryFailed(core.object()), 0);
    // The call moves past frame 2 and answers with frame 3. Frame 2 is still logged, since the
    // decoder was called for it.
    EXPECT_EQ(core.Decode(), 1);
    EXPECT_EQ(core.status().messageCode, 3) << "the frame without memory is passed over";
    EXPECT_EQ(EventValues(kStreamFile, "Frame"), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(MemoryFailed(core.object()), 1);
    EXPECT_EQ(core.Decode(), 0);
    EXPECT_EQ(MemoryFailed(core.object()), 1) << "the mark stays";
    // A null object answers 0.
    EXPECT_EQ(MemoryFailed(nullptr), 0);
}

TEST(StreamFrames, AnyChunkingGivesTheSameOutcomes)
{
    struct Outcome {
        std::string what; // "detect <text>", "report <text>", "frame <tag>" or "empty"
        size_t start;     // of the frame in the stream
        size_t end;
    };
    std::mt19937 gen(20240611);
    Bytes stream, noise;
    std::vector<Outcome> expected;
    uint8_t sub = SubBase;
    int8_t stored = 0;
    const int items = 60;
    for (int i = 0; i < items; ++i) {
        // Worked sizes: the first item gets 4 junk bytes, every later one 0 to 12.
        const Bytes n = Noise(gen, i == 0 ? 4 : gen() % 13);
        noise.insert(noise.end(), n.begin(), n.end());
        stream.insert(stream.end(), n.begin(), n.end());
        // The first frame uses the first pattern, which detection tries first; pattern 3 only stands at
        // the buffer start once the frame before it is gone.
        const int patterns[] = {0, 1, 2, 4};
        const int pattern = i == 0 ? 0 : n.empty() && gen() % 2 ? 3 : patterns[gen() % 4];
        // The first and last items are always decoded frames. The stream thus ends with a frame
        // that ends a call, and detection meets a pattern-0 frame.
        const int kind = i == 0 || i == items - 1 ? 0 : gen() % 5; // 0..2 other, 3 nothing, 4 empty
        if (gen() % 4 == 0)
            sub = static_cast<uint8_t>(gen() % 4);
        // Empty frames always carry the base sub-format.
        const uint8_t frameSub = kind == 4 ? uint8_t{SubBase} : sub;
        const uint8_t tag = static_cast<uint8_t>(i + 1);
        const Bytes frame = kind == 4   ? Frame(kPatterns[pattern], {})
                            : kind == 3 ? Nothing(pattern, tag, frameSub)
                                        : Other(pattern, tag, frameSub);
        const size_t start = stream.size();
        stream.insert(stream.end(), frame.begin(), frame.end());
        const std::string name = std::string("FakeStream ") + kSubNames[frameSub];
        // The status keeps only the low byte, so a report is expected only when that byte changes.
        const int8_t low = static_cast<int8_t>(kSubIds[frameSub]);
        // The first frame yields a detection, then its decoding, and no change report.
        if (i == 0) {
            expected.push_back({"detect " + name, start, stream.size()});
            stored = low;
        }
        if (low != stored) {
            expected.push_back({"report " + name, start, stream.size()});
            stored = low;
        }
        // A Nothing frame adds no outcome: its call goes on to the next frame, as the raw-copy
        // test shows.
        if (kind < 3)
            expected.push_back({"frame " + std::to_string(tag), start, stream.size()});
        else if (kind == 4)
            expected.push_back({"empty", start, stream.size()});
    }

    struct Chunking {
        const char* label;
        uint32_t seed;
        size_t maxChunk;
    };
    const Chunking chunkings[] = {
        {"single bytes", 1, 1}, {"up to 7", 2, 7}, {"up to 64", 3, 64}, {"all at once", 4, stream.size()}};
    for (const Chunking& chunking : chunkings) {
        SCOPED_TRACE(chunking.label);
        StreamCore core;
        core.options().optionBits = OptErrorCapture;
        std::mt19937 rng(chunking.seed);
        size_t appended = 0, next = 0;
        Bytes captured;
        int32_t unmatched = 0;
        const DecodeStatus& st = core.status();
        // An ASSERT failure stops the feed instead of running on with a broken state.
        while (appended < stream.size() && !testing::Test::HasFatalFailure()) {
            // Chunks of 1 to maxChunk bytes, cut short at the end of the stream.
            const size_t n = std::min(stream.size() - appended, 1 + rng() % chunking.maxChunk);
            core.Append(Bytes(stream.begin() + appended, stream.begin() + appended + n));
            appended += n;
            for (int guard = 0; guard < 100; ++guard) {
                const int32_t typeBefore = st.typeId;
                const size_t framesBefore = EventValues(kStreamFile, "Frame").size();
                const int r = core.Decode();
                const Bytes took = core.TakeErrorBuffer();
                captured.insert(captured.end(), took.begin(), took.end());
                const bool frameTaken = EventValues(kStreamFile, "Frame").size() > framesBefore;
                const int32_t shown = static_cast<int32_t>(std::min<size_t>(took.size(), 40));
                // A call answering 0 must report its dropped bytes as a sync error. unmatchedBytes
                // grows by their number, from zero when a frame was accepted in the same call.
                if (r == 0) {
                    if (!took.empty()) {
                        EXPECT_EQ(st.errorKind, ErrorNoSync);
                        EXPECT_EQ(core.StatusText(), "Parity error");
                        EXPECT_EQ(st.errorByteCount, shown);
                        const int32_t before = frameTaken ? 0 : unmatched; // an accepted frame clears it
                        EXPECT_EQ(st.unmatchedBytes, before + static_cast<int32_t>(took.size()));
                    }
                    unmatched = st.unmatchedBytes;
                    break;
                }
                ASSERT_EQ(r, 1);
                ASSERT_LT(next, expected.size()) << "more outcomes than frames";
                const Outcome& o = expected[next++];
                std::string got;
                // Each call answering 1 is sorted by what it did: detection from type 0, a frame,
                // a FakeStream report, or otherwise an empty frame.
                if (typeBefore == 0)
                    got = "detect " + core.StatusText();
                else if (st.resultCode == ResultOther)
                    got = "frame " + std::to_string(EventValues(kStreamFile, "Frame").back());
                else if (core.StatusText().rfind("FakeStream", 0) == 0)
                    got = "report " + core.StatusText();
                else
                    got = "empty";
                ASSERT_EQ(got, o.what) << "outcome " << next - 1;
                const int left = static_cast<int>(appended);
                if (o.what.rfind("detect", 0) == 0) {
                    // Detection removes nothing, so everything appended so far stays.
                    EXPECT_EQ(core.Length(), left);
                } else if (o.what.rfind("report", 0) == 0) {
                    // A report keeps at least the frame that caused it.
                    EXPECT_GE(core.Length(), left - static_cast<int>(o.start));
                    EXPECT_EQ(st.resultCode, ResultNothing);
                } else {
                    // A frame or an empty frame removes everything through its end and clears
                    // unmatchedBytes. Junk taken in front shows as ErrorInFront with at most 40
                    // bytes.
                    EXPECT_EQ(core.Length(), left - static_cast<int>(o.end));
                    EXPECT_EQ(st.unmatchedBytes, 0);
                    EXPECT_EQ(st.errorKind, took.empty() ? ErrorNone : ErrorInFront);
                    EXPECT_EQ(st.errorByteCount, shown);
                }
                unmatched = st.unmatchedBytes;
            }
        }
        EXPECT_EQ(next, expected.size());
        // Every junk byte is captured exactly once, whatever the chunking.
        EXPECT_EQ(captured, noise);
        EXPECT_EQ(core.Length(), 0);
        EXPECT_EQ(st.typeId, kStreamType);
    }
}

// ---------------------------------------------------------------------------------------------------
// Epoch containers

TEST(StreamEpochs, ADecodedEpochLandsInTheContainerWithFrequencyNumbersFilled)
{
    StreamCore core;
    core.Start(Other(0, 0));
    const int8_t marker = -100; // frequency number not given
    // The fourth field is a lock time. Satellite 0 must be left out, and 40 gives its own
    // frequency number.
    const std::vector<Sat> sats = {{5, marker, 100}, {45, marker, 60}, {61, marker, 60},
                                   {62, marker, 60}, {40, -3, 60},     {0, 0, 60}};
    core.Append(Epoch(10, sats, 0x2));
    ASSERT_EQ(core.Decode(), 1);
    EXPECT_EQ(core.status().resultCode, ResultEpoch);

    const GnssEpoch40& c = Container(core);
    EXPECT_EQ(c.time.week, 2000);
    EXPECT_EQ(c.time.secondsOfWeek, 10.0);
    std::vector<int32_t> numbers;
    // The container's map yields the satellites in ascending order.
    for (const auto& [sat, entry] : c.sats)
        numbers.push_back(sat);
    EXPECT_EQ(numbers, (std::vector<int32_t>{5, 40, 45, 61, 62})) << "satellite 0 is left out";
    EXPECT_EQ(c.sats.at(5).freqNo, marker) << "not GLONASS";
    EXPECT_EQ(c.sats.at(45).freqNo, 6) << "slot 8 of the default table";
    EXPECT_EQ(c.sats.at(61).freqNo, 2) << "the last slot";
    EXPECT_EQ(c.sats.at(62).freqNo, marker) << "outside the GLONASS slots";
    EXPECT_EQ(c.sats.at(40).freqNo, -3) << "given";
    std::vector<int16_t> kinds;
    for (const ObsValue& v : c.sats.at(5).values)
        kinds.push_back(v.kind);
    EXPECT_EQ(kinds, (std::vector<int16_t>{0, 1, 2, 4}));
    EXPECT_EQ(c.signalKeys.count(1010), 1u) << "GPS code 10";
    EXPECT_EQ(c.signalKeys.count(2010), 1u) << "GLONASS code 10";

    // The passes ran on the core's copy; the decoder's own record is handed out unchanged.
    const auto* delivered = static_cast<const ObsEpoch*>(core.block.slot[DecodeResultBlock::SlotEpoch]);
    EXPECT_TRUE(delivered->signalKeys.empty());

    // The second epoch lands in the second container, which slot 9 then shows.
    const auto* second = static_cast<const GnssEpoch40*>(core.block.slot[DecodeResultBlock::SlotEpoch2]);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, &c);
    EXPECT_EQ(second->sats.size(), 1u);
    EXPECT_EQ(second->sats.count(6), 1u);

    // The frequency table is read at each copy.
    core.options().gloFreqNo[7] = -6;
    core.Append(Epoch(11, {{45, marker, 60}}));
    ASSERT_EQ(core.Decode(), 1);
    EXPECT_EQ(Container(core).sats.at(45).freqNo, -6);
    // An epoch with one satellite leaves the second-container slot empty.
    EXPECT_EQ(core.block.slot[DecodeResultBlock::SlotEpoch2], nullptr);
}

TEST(StreamEpochs, LossOfLockFromTheLockTimeHistoryUnderOption4)
{
    struct Case {
        const char* label;
        uint32_t optionBits;
        bool redetect; // a new detection between the first two epochs
        std::vector<uint8_t> lockTimes;
        std::vector<bool> flagged;
    };
    // The first epoch has no history, so it is never flagged. A drop from 120 to 30 flags loss of
    // lock, and a rise to 150 does not. A detection in between, or no option, flags nothing.
    const Case cases[] = {
        {"lock time falls, then grows", OptLossOfLock, false, {120, 30, 150}, {false, true, false}},
        {"without the option", 0, false, {120, 30}, {false, false}},
        {"the history goes with a new detection", OptLossOfLock, true, {120, 30}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        core.options().optionBits = c.optionBits;
        core.Start(Other(0, 0));
        for (size_t i = 0; i < c.lockTimes.size(); ++i) {
            if (i == 1 && c.redetect) {
                AppendData(core.object(), nullptr, -1);
                core.Append(Other(0, 1));
                ASSERT_EQ(core.Decode(), 1);
                // One call detects, the next decodes frame 1.
                ASSERT_EQ(core.Decode(), 1);
            }
            core.Append(Epoch(static_cast<uint8_t>(i), {{5, 0, c.lockTimes[i]}}));
            ASSERT_EQ(core.Decode(), 1);
            ASSERT_EQ(core.status().resultCode, ResultEpoch);
            const SatEntry* s = SatOf(Container(core), 5);
            ASSERT_NE(s, nullptr);
            const double* lost = ValueOf(*s, 10, gnss::KindLossOfLock);
            EXPECT_EQ(lost != nullptr, c.flagged[i]) << "epoch " << i;
            if (lost) {
                // A flagged signal carries the value 1.0.
                EXPECT_EQ(*lost, 1.0);
            }
        }
    }
}

TEST(StreamEpochs, ClockJumpRepairUnderOption2)
{
    for (uint32_t bits : {0u, static_cast<uint32_t>(OptClockJumpRepair)}) {
        SCOPED_TRACE(bits);
        StreamCore core;
        core.options().optionBits = bits;
        core.Start(Other(0, 0));
        core.Append(Epoch(1, {{5, 0, 100}}, 0x1));
        ASSERT_EQ(core.Decode(), 1);
        const SatEntry* s = SatOf(Container(core), 5);
        ASSERT_NE(s, nullptr);
        // The range and phase corrections on code 10 appear only under the option.
        EXPECT_EQ(ValueOf(*s, 10, gnss::KindRangeCorr) != nullptr, bits != 0);
        EXPECT_EQ(ValueOf(*s, 10, gnss::KindPhaseCorr) != nullptr, bits != 0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Side channels

TEST(StreamSideChannels, MarkFramesInsideAStreamAreDecodedByTheMarkChannel)
{
    for (int markOn : {0, 1}) {
        SCOPED_TRACE(markOn);
        StreamCore core(true);
        SetDecoderKvlMark(core.object(), markOn);
        core.Start(Other(0, 0));
        const Bytes mark = Mark(1995, 7);
        // A mark frame of 1995 in front of stream frame 1.
        core.Append(Cat({mark, Other(0, 1)}));
        EXPECT_EQ(core.Decode(), 1);
        EXPECT_EQ(EventValues(kStreamFile, "Frame"), std::vector<long>{1});
        // The mark bytes stay junk for the frame engine, so the whole frame's length is reported
        // in front.
        EXPECT_EQ(core.status().errorKind, ErrorInFront) << "the mark buffer takes a copy only";
        EXPECT_EQ(core.status().errorByteCount, static_cast<int32_t>(mark.size()));
        EXPECT_TRUE(EventValues(kMarkFile, "Mark").empty());

        // The mark channel decodes its copy at the next call only when its switch is on; otherwise
        // the call answers 0.
        EXPECT_EQ(core.Decode(), markOn);
        EXPECT_EQ(EventValues(kMarkFile, "Mark"), markOn ? std::vector<long>{1995} : std::vector<long>{});
        if (markOn) {
            EXPECT_EQ(core.status().resultCode, ResultOther);
        }
        EXPECT_EQ(core.Decode(), 0);
    }
}

// With the NMEA switch on from the start, the bytes before the first frame reach the NMEA channel while
// the format is unknown; after detection they must not reach it a second time.
TEST(StreamSideChannels, SentencesAmongFramesAreEachHandedOverOnce)
{
    const std::string s0 = Sentence("GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    const std::string s1 = Sentence("GPRMC,120001.00,A,4807.038,N,01131.000,E,0.0,0.0,010620,,,A");
    const std::string s2 = Sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    // Two junk bytes, then sentences between stream frames; s0 arrives before any format is known.
    const Bytes stream = Cat({{0x81, 0x82},
                              ToBytes(s0),
                              Other(0, 1),
                              ToBytes(s1),
                              Other(1, 2),
                              Other(2, 3),
                              ToBytes(s2),
                              Other(0, 4)});
    // Sentences() lists them without the checksum part, so the expected text is cut at '*'.
    auto text = [](const std::string& s) { return s.substr(0, s.find('*')); };
    struct Chunking {
        const char* label;
        uint32_t seed;
        size_t maxChunk;
    };
    const Chunking chunkings[] = {
        {"single bytes", 11, 1},
        {"up to 5", 12, 5},
        {"up to 40", 13, 40},
        {"all at once", 14, stream.size()},
    };
    for (const Chunking& chunking : chunkings) {
        SCOPED_TRACE(chunking.label);
        StreamCore core;
        SetDecoderNema0183(core.object(), 1, 1);
        std::mt19937 rng(chunking.seed);
        int nmeaResults = 0;
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min(stream.size() - at, 1 + rng() % chunking.maxChunk);
            core.Append(Bytes(stream.begin() + at, stream.begin() + at + n));
            at += n;
            // Decodes until a call answers 0, counting the calls that delivered a sentence.
            for (int r = 1, guard = 0; r != 0 && guard < 100; ++guard) {
                r = core.Decode();
                nmeaResults += r == 1 && core.status().resultCode == ResultNmea;
            }
        }
        EXPECT_EQ(Sentences(), (std::vector<std::string>{text(s0), text(s1), text(s2)}));
        // Exactly three NMEA results whatever the chunking, so no sentence is handed over twice.
        EXPECT_EQ(nmeaResults, 3);
        EXPECT_EQ(EventValues(kStreamFile, "Frame"), (std::vector<long>{1, 2, 3, 4}));
        EXPECT_EQ(core.status().typeId, kStreamType);
    }
}

TEST(StreamSideChannels, TheNmeaChannelCutsAndChecksSentences)
{
    const std::string gga = Sentence("GPGGA,1,2");
    // The wrong checksum changes the right one's first digit: "11" if that digit is '0', else
    // "00", so the two always differ.
    const std::string wrong = "$GPGGA,1,2*" + std::string(gga[gga.size() - 4] == '0' ? "11" : "00") + "\r\n";
    struct Case {
        const char* label;
        std::string input;
        int checksumOn;
        uint32_t optionBits;
        int result;
        int32_t resultCode;
        std::vector<std::string> sentences; // handed to the plug-in
        long optionFlag;
        int32_t errorKind;
        const char* text;
    };
    // The rows cover a right and a wrong checksum, the check turned off, an empty checksum, a '*'
    // at index 7 and junk in front. They also cover the 0x8000 flag (ResultStandard), option bit
    // 0x20 (flag 1 to the plug-in), sentences the plug-in declines, and 251 bytes with no line
    // end.
    const Case cases[] = {
        {"checksum right", gga, 1, 0, 1, ResultNmea, {"$GPGGA,1,2"}, 0, ErrorNone, ""},
        // The '$' goes with the checksum failure, the rest as junk without '$'.
        {"checksum wrong", wrong, 1, 0, 0, 0, {}, 0, ErrorNoSync, "InValid character in front"},
        {"checksum wrong, not enforced", wrong, 0, 0, 1, ResultNmea, {"$GPGGA,1,2"}, 0, ErrorNone, ""},
        {"$GPXXX without a checksum",
         "$GPXXX,abc*\r\n",
         1,
         0,
         1,
         ResultNmea,
         {"$GPXXX,abc*"},
         0,
         ErrorNone,
         ""},
        {"'*' at index 7", Sentence("GPGGA,"), 1, 0, 0, 0, {}, 0, ErrorNoSync, "InValid character in front"},
        {"junk in front",
         "xy" + gga,
         1,
         0,
         1,
         ResultNmea,
         {"$GPGGA,1,2"},
         0,
         ErrorInFront,
         "InValid character in front"},
        {"the flag 0x8000",
         Sentence("DUZO,TPI,1"),
         1,
         0,
         1,
         ResultStandard,
         {"$DUZO,TPI,1"},
         0,
         ErrorNone,
         ""},
        {"option bit 0x20", gga, 1, OptNmeaGsvMode, 1, ResultNmea, {"$GPGGA,1,2"}, 1, ErrorNone, ""},
        {"two sentences the plug-in does not decode",
         Sentence("XXABC,1") + Sentence("XXDEF,2"),
         1,
         0,
         0,
         0,
         {"$XXABC,1", "$XXDEF,2"},
         0,
         ErrorNone,
         ""},
        {"no line end within 250 bytes",
         std::string(251, '$'),
         1,
         0,
         0,
         0,
         {},
         0,
         ErrorNmeaTooLong,
         "InValid character in front Delete One BYTE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        core.options().optionBits = c.optionBits;
        // Only the NMEA channel runs once the binary channel is off.
        SetDecoderBin(core.object(), 0);
        SetDecoderNema0183(core.object(), 1, c.checksumOn);
        core.Append(ToBytes(c.input));
        EXPECT_EQ(core.Decode(), c.result);
        EXPECT_EQ(core.status().resultCode, c.resultCode);
        EXPECT_EQ(Sentences(), c.sentences);
        for (const std::string& s : c.sentences) {
            // Each handed-over sentence is logged once, with the option flag as its value.
            EXPECT_EQ(EventValues(kNmeaFile, "Sentence " + s), std::vector<long>{c.optionFlag});
        }
        EXPECT_EQ(core.status().errorKind, c.errorKind);
        EXPECT_EQ(core.StatusText(), c.text);
        if (c.resultCode == ResultStandard) {
            EXPECT_EQ(core.status().messageCode, 1);
        }
        if (c.result == 1) {
            EXPECT_NE(core.block.slot[DecodeResultBlock::SlotNmea], nullptr);
        }
    }
}

TEST(StreamSideChannels, RawCopyOfASentence)
{
    StreamCore core;
    SetDecoderBin(core.object(), 0);
    SetDecoderNema0183(core.object(), 1, 1);
    const std::string gga = Sentence("GPGGA,3,4");
    core.Append(ToBytes(gga));
    uint8_t raw[128] = {};
    int32_t capacity = sizeof raw;
    ASSERT_EQ(core.Decode(raw, &capacity), 1);
    // The copy holds the whole sentence as Sentence built it.
    EXPECT_EQ(capacity, static_cast<int32_t>(gga.size()));
    EXPECT_EQ(std::string(raw, raw + gga.size()), gga);
}

TEST(StreamSideChannels, Rtcm2DetectionNeedsFiftyBytesThenFeedsByteByByte)
{
    StreamCore core;
    const Bytes message = ToBytes("fghijklmno");
    const Bytes filler(20, 0x80);
    // 20 + 10 + 19 = 49 bytes, one short of the 50 the probe needs.
    core.Append(Cat({filler, message, Bytes(19, 0x80)}));
    EXPECT_EQ(core.Decode(), 0) << "49 bytes do not start the probe";
    EXPECT_EQ(core.status().typeId, 0);
    EXPECT_TRUE(EventValues(kRtcm2File, "DeRTCM23Data").empty());

    core.Append({0x80});
    EXPECT_EQ(core.Decode(), 1);
    EXPECT_EQ(core.status().typeId, 12);
    EXPECT_EQ(core.StatusText(), "RTCM2.X Type");
    // The report text ends with the object's version number from GetDLLVer.
    EXPECT_EQ(core.ErrorBytes(), "03.03.181119." + std::to_string(GetDLLVer(core.object(), 0)));
    EXPECT_EQ(core.Length(), 50) << "the probed bytes stay";
    EXPECT_EQ(EventValues(kRtcm2File, "Rtcm2Message").size(), 1u);

    // The feed passes the data bytes only and stops at the end of the message.
    ClearEvents();
    // Of the 50 bytes, the 20 filler and 10 message bytes are fed, leaving 20.
    EXPECT_EQ(core.Decode(), 1);
    EXPECT_EQ(core.status().resultCode, ResultRtcm2Fed);
    EXPECT_EQ(static_cast<RtcmMsgRecord*>(core.block.slot[DecodeResultBlock::SlotMsg])->kind, 4);
    EXPECT_EQ(EventValues(kRtcm2File, "DeRTCM23Data"), std::vector<long>(message.begin(), message.end()));
    EXPECT_EQ(core.Length(), 20);
    EXPECT_EQ(core.status().unmatchedBytes, 0);

    // Without a message the whole buffer goes, the answer being that of the last byte.
    EXPECT_EQ(core.Decode(), 0);
    EXPECT_EQ(core.Length(), 0);
    EXPECT_EQ(core.status().unmatchedBytes, 20);
    core.Append(ToBytes("fgh"));
    // Three message bytes leave the decoder inside a message, so the call answers 2 and
    // unmatchedBytes grows to 23.
    EXPECT_EQ(core.Decode(), 2) << "inside an unfinished message";
    EXPECT_EQ(core.status().unmatchedBytes, 23);
    EXPECT_EQ(core.status().typeId, 12);
}

TEST(StreamSideChannels, WithTheBinaryChannelOffOnlyTheSideChannelsRun)
{
    StreamCore core(true);
    SetDecoderKvlMark(core.object(), 1);
    core.Start(Other(0, 0));
    core.Append(Cat({Mark(1995, 3), Other(0, 1)}));
    ASSERT_EQ(core.Decode(), 1); // the mark frame now waits in the mark buffer

    SetDecoderBin(core.object(), 0);
    core.Append(Other(0, 2));
    // With the binary channel off, appended bytes do not enter the binary buffer.
    EXPECT_EQ(core.Length(), 0);
    // Only the mark waiting in its buffer decodes; frame 2 never does.
    EXPECT_EQ(core.Decode(), 1);
    EXPECT_EQ(EventValues(kMarkFile, "Mark"), std::vector<long>{1995});
    EXPECT_EQ(EventValues(kStreamFile, "Frame"), std::vector<long>{1});
    EXPECT_EQ(core.Decode(), 0);

    // While no format is known the NMEA buffer still takes the input; nothing is detected.
    AppendData(core.object(), nullptr, -1);
    SetDecoderNema0183(core.object(), 1, 1);
    // Frame 3 sits in front of the sentence; the NMEA channel still delivers the sentence.
    core.Append(Cat({Other(0, 3), ToBytes(Sentence("GPGGA,5,6"))}));
    EXPECT_EQ(core.Decode(), 1);
    EXPECT_EQ(core.status().resultCode, ResultNmea);
    EXPECT_EQ(core.status().typeId, 0);
    // No detection runs, so no Reset is logged and frame 3 never decodes.
    EXPECT_TRUE(EventValues(kStreamFile, "Reset").empty());
    EXPECT_EQ(EventValues(kStreamFile, "Frame"), std::vector<long>{1});
}

// A host may store a type id itself and so skip detection.
TEST(StreamSideChannels, TypesAHostSets)
{
    const std::string gga = Sentence("GPGGA,7,8");
    struct Case {
        const char* label;
        int32_t typeId;
        Bytes input;
        int result;
        int32_t resultCode;
        int32_t typeAfter;
        int length; // -1: the input stays
    };
    // Type 12 feeds the bytes straight to the RTCM 2 channel, and type 14 reads sentences from the
    // binary buffer. An unknown type decodes nothing, falls back to 0 and leaves the input.
    const Case cases[] = {
        {"12: RTCM 2", 12, ToBytes("fghijklmno"), 1, ResultRtcm2Fed, 12, 0},
        {"14: NMEA sentences in the binary buffer", 14, ToBytes(gga), 1, ResultNothing, 14, 0},
        {"a type nothing decodes", 77, Other(0, 1), 0, ResultNothing, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StreamCore core;
        // Storing the type in the status skips detection altogether.
        core.status().typeId = c.typeId;
        core.Append(c.input);
        EXPECT_EQ(core.Decode(), c.result);
        EXPECT_EQ(core.status().resultCode, c.resultCode);
        EXPECT_EQ(core.status().typeId, c.typeAfter);
        EXPECT_EQ(core.Length(), c.length < 0 ? static_cast<int>(c.input.size()) : c.length);
        if (c.typeId == 14) {
            EXPECT_EQ(Sentences(), std::vector<std::string>{"$GPGGA,7,8"});
            EXPECT_NE(core.block.slot[DecodeResultBlock::SlotNmea], nullptr);
        }
    }
}

} // namespace
