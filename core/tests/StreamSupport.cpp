/*
 * Builds the byte streams for the core's stream tests and wraps one core object whose base folder
 * holds the fake stream decoder and, when asked, the mark decoder. Frame gives every frame a
 * length byte and a checksum, Other, Nothing, Epoch and Mark fill it with payloads, and Noise
 * draws bytes that no sync pattern uses. StreamCore passes Append, Length, Decode and ReadErrorBuf
 * to the core's functions on its one object and hands the same result block to every Decode call.
 * Events are cleared after construction and again after Start.
 */
#include "StreamSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace streamtest {

using namespace coretest;

const Bytes kPatterns[5] = {
    {0xA7, 0xB1, 0xC9}, {0xD3, 0xE5}, {0xC8, 0xD3, 0xE5}, {0xEA, 0xEB, 0xEC, 0xED}, {0xEA, 0xEB}};
const Bytes kMarkSync = {0xF1, 0xF2};
const char* const kSubNames[4] = {"Base", "One", "Wide", "Low"};
const int32_t kSubIds[4] = {0, 1, 300, 44};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Repeat(const Bytes& part, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string ToText(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

Bytes Frame(const Bytes& sync, const Bytes& payload)
{
    // The length byte keeps only the low 8 bits of the payload size. The checksum is the XOR of
    // sync, length and payload with the top bit cleared, so it stays below 0x80.
    Bytes frame = Cat({sync, {static_cast<uint8_t>(payload.size())}, payload});
    uint8_t x = 0;
    for (uint8_t b : frame)
        x ^= b;
    frame.push_back(x & 0x7F);
    return frame;
}

Bytes BadFrame(const Bytes& sync, const Bytes& payload)
{
    Bytes frame = Frame(sync, payload);
    // Flipping the lowest bit leaves the checksum below 0x80, so only its value is wrong.
    frame.back() ^= 0x01;
    return frame;
}

Bytes Other(int pattern, uint8_t tag, uint8_t sub)
{
    return Frame(kPatterns[pattern], {CmdOther, sub, tag});
}

Bytes Nothing(int pattern, uint8_t tag, uint8_t sub)
{
    return Frame(kPatterns[pattern], {CmdNothing, sub, tag});
}

Bytes Epoch(uint8_t tag, const std::vector<Sat>& sats, uint8_t flags)
{
    // Command, sub-format, tag and flags, then three bytes for each satellite. The signed
    // frequency number keeps its bit pattern.
    Bytes payload = {CmdEpoch, SubBase, tag, flags};
    for (const Sat& s : sats) {
        payload.push_back(s.sat);
        payload.push_back(static_cast<uint8_t>(s.freqNo));
        payload.push_back(s.lockTime);
    }
    return Frame(kPatterns[0], payload);
}

Bytes Mark(uint16_t number, uint8_t tag)
{
    // The message number lands at frame offset 9: sync (2), length (1), payload bytes 6 and 7.
    return Frame(kMarkSync, {CmdOther, SubBase, tag, 0x11, 0x11, 0x11, static_cast<uint8_t>(number & 0xFF),
                             static_cast<uint8_t>(number >> 8)});
}

std::string Sentence(const std::string& body)
{
    // XOR of the body characters as two upper-case hex digits. Body "AB" gives 0x41^0x42 = 0x03,
    // which makes "$AB*03\r\n".
    uint8_t x = 0;
    for (char c : body)
        x ^= static_cast<uint8_t>(c);
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", x);
    return "$" + body + "*" + sum + "\r\n";
}

Bytes Noise(std::mt19937& rng, size_t count)
{
    // Built once: the bytes from 0x80 to 0xFF that appear in no sync pattern. Noise therefore
    // holds no ASCII byte such as '$' and no sync byte.
    static const Bytes alphabet = [] {
        Bytes a;
        for (int b = 0x80; b <= 0xFF; ++b) {
            bool sync = false;
            for (const Bytes& p : kPatterns)
                for (uint8_t s : p)
                    sync = sync || s == b;
            for (uint8_t s : kMarkSync)
                sync = sync || s == b;
            if (!sync)
                a.push_back(static_cast<uint8_t>(b));
        }
        return a;
    }();
    Bytes noise(count);
    for (uint8_t& b : noise)
        b = alphabet[rng() % alphabet.size()];
    return noise;
}

std::vector<long> EventValues(const std::string& file, const std::string& what)
{
    std::vector<long> values;
    for (const Event& e : EventsOf(Events(), file))
        if (e.what == what)
            values.push_back(e.value);
    return values;
}

std::vector<std::string> Sentences()
{
    const std::string prefix = "Sentence ";
    std::vector<std::string> texts;
    for (const Event& e : EventsOf(Events(), kNmeaFile))
        if (e.what.compare(0, prefix.size(), prefix) == 0)
            texts.push_back(e.what.substr(prefix.size()));
    return texts;
}

StreamCore::StreamCore(bool withMark)
{
    folder_.CopyFake("fake_stream_frames", kStreamFile);
    if (withMark)
        folder_.CopyFake("fake_mark_frames", kMarkFile);
    core_ = std::make_unique<CoreObject>(folder_.BasePath());
    EXPECT_EQ(core_->created, 1);
    ClearEvents();
}

int StreamCore::Append(const Bytes& bytes)
{
    return AppendData(object(), bytes.data(), static_cast<int32_t>(bytes.size()));
}

int StreamCore::Length() const
{
    // Handing the core no bytes asks only for the length of its binary buffer.
    return AppendData(object(), nullptr, 0);
}

int StreamCore::Decode(uint8_t* raw, int32_t* capacity)
{
    // The same block is passed on every call, so results collect in it across calls.
    return DeGnssData(object(), raw, capacity, &block);
}

std::vector<int> StreamCore::DecodeAll()
{
    std::vector<int> answers;
    // The 10000-call bound turns a core that never answers 0 into a test failure instead of a
    // hang.
    for (int guard = 0; guard < 10000; ++guard) {
        answers.push_back(Decode());
        if (answers.back() == 0)
            return answers;
    }
    ADD_FAILURE() << "the core never ran out of work";
    return answers;
}

void StreamCore::Start(const Bytes& frame)
{
    Append(frame);
    // The first call detects the format, the second decodes the frame. After that the buffer must
    // be empty.
    EXPECT_EQ(Decode(), 1) << "detection";
    EXPECT_EQ(status().typeId, kStreamType);
    EXPECT_EQ(Decode(), 1) << "the first frame";
    EXPECT_EQ(Length(), 0);
    ClearEvents();
}

Bytes StreamCore::TakeErrorBuffer()
{
    // One 64 KiB buffer is reused by every call. The length goes in as its capacity and comes back
    // as the number of bytes written. Any answer but 1 gives an empty result.
    static char text[1 << 16];
    int32_t length = sizeof text;
    if (ReadErrorBuf(object(), text, &length, 0) != 1)
        return {};
    return Bytes(text, text + length);
}

} // namespace streamtest
