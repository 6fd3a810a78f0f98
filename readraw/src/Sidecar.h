// Header changes and RTCM week records kept beside a raw file, never in it: "<raw file>.kvlhdr".
#pragma once

#include <optional>
#include <string>

#include "readraw/ReadRawRecords.h"

namespace readraw {

struct HeaderEdits {
    std::string stationName;
    int method = 0;
    double antennaHeight = 0;
    double measuredHeight = 0;
};

struct Sidecar {
    std::optional<HeaderEdits> header;
    std::optional<RtcmWeekInfo> week;
};

std::string SidecarPath(const std::string& rawPath);
// What the sidecar of a raw file holds; nothing when there is none. Nullopt when one is there but cannot be
// read whole (refused, a read error, a FIFO, a folder, too large): failure, when given, then names it and
// why.
std::optional<Sidecar> ReadSidecar(const std::string& rawPath, std::string* failure = nullptr);
// Replaces one part of the sidecar and keeps the other; the file is replaced whole or not at all. False, and
// the file left as it is, when it is there but cannot be read: the other part would be lost.
bool WriteSidecar(const std::string& rawPath, const Sidecar& changes);

// Printable ASCII only, cut to at most max characters: texts that end up in headers and file lines.
std::string CleanText(const char* text, size_t max);

} // namespace readraw
