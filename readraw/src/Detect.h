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

// kResultOk with the format filled in, or kResultUnreadable, kResultEmptyFile, kResultUnknownFormat. The
// core's plug-ins are asked first, then the second-generation ones beside this library; gen2Plugin (when
// given) receives the path of the one that knows the format, or stays empty.
int32_t DetectFile(const std::string& path, bool autoDetect, DataFormatInfo& format,
                   std::string* gen2Plugin = nullptr);

} // namespace readraw
