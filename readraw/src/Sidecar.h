// Header changes and RTCM week records kept beside a raw file, never in it: "<raw file>.kvlhdr".
#pragma once

#include <optional>
#include <string>

#include "readraw/ReadRawRecords.h"

namespace readraw {

// The header values kept beside a raw file; a value not given keeps what the data and the defaults give (the
// header dialog gives all four, a sidecar written by hand may give any of them).
struct HeaderEdits {
    std::optional<std::string> stationName;
    std::optional<int> method;
    std::optional<double> antennaHeight;
    std::optional<double> measuredHeight;
};

struct Sidecar {
    std::optional<HeaderEdits> header;
    std::optional<RtcmWeekInfo> week;
    // The value of a Week line that dates nothing: given with Mode=1 (the data's own week dates them) and
    // not the week of the record beside it, as the program writes it. Empty when there is none.
    std::string weekLineNotUsed;
};

// What the header dialog takes: a method from 0 to 5, a station name of at most 60 printable ASCII characters
// (MARKER NAME), a measured height from 0 to kMaxHeight metres and the antenna height it gives, within F14.4.
constexpr size_t kMaxStationName = 60;
constexpr double kMaxHeight = 999999999.9999;
constexpr double kMinAntennaHeight = -99999999.9999;
// Empty when the dialog would take every value of h; else the first refused value's key and what it takes.
std::string RefusedHeaderEdit(const HeaderEdits& h);
// The same for a week record: mode 0 with a GPS week from 1, or mode 1 (the week of the data).
std::string RefusedWeek(const RtcmWeekInfo& w);

// A record of the week of the local time (mode 0 with its local-date flag): the week it holds is that of the
// day it was stored, and the data take the week of the day they are converted.
bool IsLocalTimeWeek(const std::optional<RtcmWeekInfo>& w);

std::string SidecarPath(const std::string& rawPath);
// What the sidecar of a raw file holds; nothing when there is none. Nullopt when one is there but cannot be
// read whole (refused, a read error, a FIFO, a folder, too large) or holds a value the dialogs would refuse
// (a header value or a week record): failure, when given, then names it and why (the key, and what it takes).
// A sidecar whose name is longer than the file system takes cannot be there: none.
std::optional<Sidecar> ReadSidecar(const std::string& rawPath, std::string* failure = nullptr);
// Replaces one part of the sidecar and keeps the other; the file is replaced whole or not at all. False, and
// the file left as it is, when it is there but cannot be read: the other part would be lost.
bool WriteSidecar(const std::string& rawPath, const Sidecar& changes);

// Printable ASCII only, cut to at most max characters: texts that end up in headers and file lines.
std::string CleanText(const char* text, size_t max);

} // namespace readraw
