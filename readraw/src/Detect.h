// Recognising a file: a raw recording of a format the core's decoders know, or a RINEX observation file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "readraw/ReadRawRecords.h"

namespace readraw {

constexpr size_t kDetectWindow = 64 * 1024;
constexpr size_t kDetectWindowAuto = 1024 * 1024;

// True for the first line of a RINEX observation file (any version).
bool IsRinexObsStart(const std::string& firstBytes);

class CoreObject;
class Gen2Plugin;

// A format met in a file, with the second-generation plug-in that reads it (empty: the core's).
struct CarriedFormat {
    DataFormatInfo format{};
    std::string gen2Plugin;
};

// What the search of one file's formats needs, made once for all its passes: a core object that tries the
// core's formats on bytes, and the second-generation plug-ins, found and loaded when first asked.
class FormatScanner {
public:
    FormatScanner();
    ~FormatScanner();
    FormatScanner(const FormatScanner&) = delete;
    FormatScanner& operator=(const FormatScanner&) = delete;

    // The core object, with nothing fed and no format found: bytes given to it are looked at anew.
    CoreObject& FreshCore();
    // Frees the core object until it is asked for again (its memory serves the passes between).
    void ReleaseCore() { core_.reset(); }
    // The second-generation plug-in that recognises `run` frames in a row of the bytes (but the one at
    // `except`): its format's names and type go into format, its path into plugin.
    bool RecogniseGen2(const std::vector<uint8_t>& bytes, DataFormatInfo& format, std::string& plugin,
                       const std::string& except = {}, size_t run = 1);
    // Every second-generation plug-in (but the one at `except`) that recognises `run` frames in a row of
    // the bytes: a stretch may hold parts of several formats.
    std::vector<CarriedFormat> AllGen2(const std::vector<uint8_t>& bytes, const std::string& except, size_t run);
    // Whether the bytes, read as the core's format of that type alone, hold a run of its frames: the format
    // then goes into format, named as the core names it.
    bool RunOfFormat(const std::vector<uint8_t>& bytes, int32_t type, DataFormatInfo& format);

private:
    void LoadGen2();
    // The plug-in's format named as it names the frames it recognised (subName).
    static void Describe(const Gen2Plugin& p, const char* subName, DataFormatInfo& format);

    std::unique_ptr<CoreObject> core_;
    bool coreUsed_ = false;
    bool gen2Loaded_ = false;
    std::vector<std::pair<std::string, std::unique_ptr<Gen2Plugin>>> gen2_;
};

// kResultOk with the format filled in, or kResultUnreadable, kResultEmptyFile, kResultUnknownFormat. The
// core's plug-ins are asked first, then the second-generation ones beside this library; gen2Plugin (when
// given) receives the path of the one that knows the format, or stays empty.
int32_t DetectFile(const std::string& path, bool autoDetect, DataFormatInfo& format,
                   std::string* gen2Plugin = nullptr, FormatScanner* scanner = nullptr);

// The formats other than `found` (and NMEA) a file carries, each in a run of frames, where the bytes that
// the decoding of `found` could not place begin (with a second-generation plug-in's format, where the file
// begins and ends): a receiver's output that changed format part-way, or several formats on one port.
std::vector<CarriedFormat> OtherFormatsCarried(const std::string& path, bool autoDetect,
                                               const CarriedFormat& found,
                                               const std::vector<std::pair<int64_t, int64_t>>& unplaced,
                                               FormatScanner* scanner = nullptr);

} // namespace readraw
