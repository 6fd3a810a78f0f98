// Streams for the core's stream tests: frames of the fake stream and mark decoders
// (fakes/FakeStreamFrames.cpp), NMEA sentences, noise, and one core object with those decoders in its
// base folder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CoreTestSupport.h"

namespace streamtest {

using Bytes = std::vector<uint8_t>;

constexpr const char* kStreamFile = "X32PE08DeStreamR.so";
constexpr const char* kMarkFile = "X32PE08DeMarkR.so";
constexpr const char* kNmeaFile = "X32PF08DeNmeaLinesR.so";
constexpr const char* kRtcm2File = "X32PF08DeRtcmTwoR.so";
constexpr int32_t kStreamType = 5;
constexpr int32_t kMarkType = 8;
constexpr const char* kStreamVersion = "04.05.06.190602";

// Sync patterns of the stream decoder, in its order, and of the mark decoder.
extern const Bytes kPatterns[5];
extern const Bytes kMarkSync;

enum Command : uint8_t { CmdNothing = 1, CmdOther = 2, CmdEpoch = 3, CmdNoMemory = 4 };
// Sub-format selectors; the decoder reports ids 0, 1, 300 and 44 and the names below.
enum SubFormat : uint8_t { SubBase = 0, SubOne = 1, SubWide = 2, SubLow = 3 };
extern const char* const kSubNames[4];
extern const int32_t kSubIds[4];

Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Repeat(const Bytes& part, int times);
Bytes ToBytes(const std::string& text);
std::string ToText(const Bytes& bytes);

// Sync, length byte, payload and checksum; the bad one has its checksum off by one bit.
Bytes Frame(const Bytes& sync, const Bytes& payload);
Bytes BadFrame(const Bytes& sync, const Bytes& payload);
Bytes Other(int pattern, uint8_t tag, uint8_t sub = SubBase);
Bytes Nothing(int pattern, uint8_t tag, uint8_t sub = SubBase);
struct Sat {
    uint8_t sat;
    int8_t freqNo;
    uint8_t lockTime;
};
// Epoch frames use pattern 0; flags 0x1 a clock jump of 3000 m, 0x2 a second epoch.
Bytes Epoch(uint8_t tag, const std::vector<Sat>& sats, uint8_t flags = 0);
Bytes Mark(uint16_t number, uint8_t tag);
// A sentence with its checksum, carriage return and line feed; body stands between '$' and '*'.
std::string Sentence(const std::string& body);
// Bytes of which no sync pattern, sentence or RTCM 2 message of the fakes is made.
Bytes Noise(std::mt19937& rng, size_t count);

// Values of the events of that name from the file of that name, since the last ClearEvents.
std::vector<long> EventValues(const std::string& file, const std::string& what);
// The sentences the NMEA fake was handed, in order.
std::vector<std::string> Sentences();

class StreamCore {
public:
    // A core whose base folder holds the stream decoder and, when asked, the mark decoder. Events are
    // cleared once it is made.
    explicit StreamCore(bool withMark = false);

    void* object() const { return core_->object; }
    DecodeStatus& status() const { return *core_->status; }
    DecodeOptions& options() const { return *core_->options; }
    int Append(const Bytes& bytes);
    int Length() const; // bytes in the binary buffer
    int Decode(uint8_t* raw = nullptr, int32_t* capacity = nullptr);
    // Calls until a call answers 0; the answers, the last one included.
    std::vector<int> DecodeAll();
    // Detects the format on a frame and decodes it, so that a test starts in the frame engine.
    void Start(const Bytes& frame);
    // What ReadErrorBuf hands out, the buffer being cleared.
    Bytes TakeErrorBuffer();
    std::string StatusText() const { return status().statusText; }
    std::string ErrorBytes() const { return std::string(status().errorBytes); }

    DecodeResultBlock block{};

private:
    coretest::TempFolder folder_;
    std::unique_ptr<coretest::CoreObject> core_;
};

} // namespace streamtest
