// The second-generation plug-ins (Trimble, NovAtel, SuperStar II, ...), which the core's discovery does
// not find: loaded by full path from this library's folder and driven as the core drives its plug-ins,
// through the same E-type entry points and by the same detection rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/GnssEpoch40.h"
#include "framework/DeGnssComm.h"
#include "framework/DecodeRecords.h"
#include "framework/PluginInterface.h"
#include "framework/RtcmRecord.h"
#include "platform/DynamicLibrary.h"

namespace readraw {

// Full paths of the second-generation plug-ins beside this library, by name. The current u-blox build
// is not among them: the core's u-blox build reads those files, and this library reads their
// navigation pages with it separately.
// Throws std::runtime_error when the folder cannot be listed whole.
std::vector<std::string> Gen2PluginPaths();

// One plug-in library with one decoder instance.
class Gen2Plugin {
public:
    explicit Gen2Plugin(const std::string& path);
    ~Gen2Plugin();
    Gen2Plugin(const Gen2Plugin&) = delete;
    Gen2Plugin& operator=(const Gen2Plugin&) = delete;

    bool Ready() const { return desc_.instance != nullptr; }
    const PluginDescriptor& Descriptor() const { return desc_; }

    // Whether the bytes hold `run` whole frames of this format one after the other that its check accepts
    // (one: the core's detection rule); the sub-format's name goes into subName (kNameSize bytes).
    static constexpr int kNameSize = 20;
    bool Recognises(const uint8_t* data, size_t n, char* subName, size_t run = 1);

    DecodeOptions& Options() { return settings_.options; }
    void Append(const uint8_t* data, size_t n);
    // No more bytes follow until the next Append: Next() then drops a frame cut off at the end like a
    // false sync, so that the frames that start within it are still decoded.
    void EndOfData() { ended_ = true; }
    // Decodes the next whole frame appended; false when more bytes are needed. The results are then in
    // Status() and Block(), as the core hands them out.
    bool Next();
    // The bytes skipped in front of the frame Next() returned last (none fit a frame of the format), the
    // frame's length, and the bytes appended behind it.
    size_t SkippedBefore() const { return skippedBefore_; }
    size_t FrameLength() const { return frame_.size(); }
    size_t Behind() const { return buffer_.size() - start_; }
    const DecodeStatus& Status() const { return status_; }
    DecodeResultBlock& Block() { return block_; }
    const GnssEph& Ephemeris() const { return eph_; }

    // For a caller that finds the frames itself: whether the plug-in's check accepts a whole frame of the
    // first sync pattern, and the frame decoded (the plug-in's result; the results as after Next()).
    bool Accepts(const uint8_t* frame, size_t n);
    int32_t DecodeFrame(const uint8_t* frame, size_t n);

private:
    // The earliest sync pattern from `from` on: its offset and index; false when there is none.
    bool FindSync(const uint8_t* data, size_t n, size_t from, size_t& at, int& pattern) const;
    // Whether a sync pattern starts at `at`, and which.
    bool SyncAt(const uint8_t* data, size_t n, size_t at, int& pattern) const;
    // The length of the whole frame at `at` that the check accepts; 0 when there is none.
    size_t AcceptedAt(const uint8_t* data, size_t n, size_t at, int pattern, char* subName);
    void FillBlock();
    int32_t Decode(uint8_t* frame, int32_t length, int32_t pattern);

    platform::ModuleHandle module_ = nullptr;
    PluginDescriptor desc_{};
    // The records the block's slots point at, as the core keeps them.
    ObsEpoch epoch_{};
    GnssEph eph_{};
    GnssNav nav_{};
    RtcmMsgRecord msg_{};
    DecodeStatus status_{};
    OptionsWithLeapTable settings_{};
    GnssEpoch40 container_{};
    AuxRecord aux_{};
    ExtRecord ext_{};
    DecodeResultBlock block_{};
    std::vector<uint8_t> buffer_;
    size_t skipped_ = 0;        // bytes skipped since the last frame
    size_t skippedBefore_ = 0;  // ... and in front of the last frame
    size_t start_ = 0; // bytes of buffer_ already used
    bool ended_ = false;
    std::vector<uint8_t> frame_;
};

} // namespace readraw
