// Recognising a file: a raw recording of a format the core's decoders know, or a RINEX observation file.
#pragma once

#include <cstdint>
#include <string>

#include "readraw/ReadRawRecords.h"

namespace readraw {

constexpr size_t kDetectWindow = 64 * 1024;
constexpr size_t kDetectWindowAuto = 1024 * 1024;

// True for the first line of a RINEX observation file (any version).
bool IsRinexObsStart(const std::string& firstBytes);

// kResultOk with the format filled in, or kResultUnreadable, kResultEmptyFile, kResultUnknownFormat.
int32_t DetectFile(const std::string& path, bool autoDetect, DataFormatInfo& format);

} // namespace readraw
