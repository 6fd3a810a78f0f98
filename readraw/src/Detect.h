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

// The formats other than `found` (and NMEA) whose frames a file carries where it begins and where it ends:
// a receiver's output that changed format part-way, or several formats on one port.
std::vector<CarriedFormat> OtherFormatsCarried(const std::string& path, bool autoDetect,
                                               const CarriedFormat& found);

} // namespace readraw
