// Recognising a file: a raw recording of a format the core's decoders know, or a RINEX observation file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "readraw/ReadRawRecords.h"

namespace readraw {

constexpr size_t kDetectWindow = 64 * 1024;
constexpr size_t kDetectWindowAuto = 1024 * 1024;

// True for the first line of a RINEX observation file (any version).
bool IsRinexObsStart(const std::string& firstBytes);

// kResultOk with the format filled in, or kResultUnreadable, kResultEmptyFile, kResultUnknownFormat. The
// core's plug-ins are asked first, then the second-generation ones beside this library; gen2Plugin (when
// given) receives the path of the one that knows the format, or stays empty.
int32_t DetectFile(const std::string& path, bool autoDetect, DataFormatInfo& format,
                   std::string* gen2Plugin = nullptr);

// A format met in a file, with the second-generation plug-in that reads it (empty: the core's).
struct CarriedFormat {
    DataFormatInfo format{};
    std::string gen2Plugin;
};

// The formats other than `found` (and NMEA) a file carries, each in a run of frames, where the bytes that
// the decoding of `found` could not place begin (with a second-generation plug-in's format, where the file
// begins and ends): a receiver's output that changed format part-way, or several formats on one port.
std::vector<CarriedFormat> OtherFormatsCarried(const std::string& path, bool autoDetect,
                                               const CarriedFormat& found,
                                               const std::vector<std::pair<int64_t, int64_t>>& unplaced);

} // namespace readraw
