#include "Sidecar.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "AntennaHeight.h"
#include "FileIo.h"
#include "platform/Ini.h"
#include "platform/Paths.h"

namespace readraw {

namespace {
constexpr const char* kSuffix = ".kvlhdr";
constexpr size_t kMaxSidecar = 64 * 1024;

std::string Hex(const void* data, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Exactly two hexadecimal digits per byte, nothing else (no blanks, no signs).
bool Unhex(const std::string& text, void* data, size_t n)
{
    if (text.size() != 2 * n)
        return false;
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    auto* p = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        p[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

// The text without the blanks around it.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A number as the header dialog takes one: blanks around it dropped, an optional sign, digits with a
// decimal point or comma; no exponent, no "inf" or "nan".
bool ParseTypedNumber(const std::string& text, double& out)
{
    std::string number = Trimmed(text);
    if (number.empty())
        return false;
    const bool negative = number[0] == '-';
    if (number[0] == '+' || number[0] == '-')
        number.erase(0, 1);
    size_t digits = 0, points = 0;
    for (char& c : number) {
        if (c == ',')
            c = '.';
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    if (digits == 0 || points > 1)
        return false;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), out);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size() || !std::isfinite(out))
        return false;
    if (negative)
        out = -out;
    return true;
}

// A whole number as the dialogs and the settings file take one, within 32 bits.
bool ParseTypedInteger(const std::string& text, int& out)
{
    const std::optional<long long> n = platform::WholeNumber(text);
    if (!n || *n < INT_MIN || *n > INT_MAX)
        return false;
    out = static_cast<int>(*n);
    return true;
}

constexpr const char* kMethodRefused = "AntennaMethod takes a whole number from 0 to 5";
constexpr const char* kRecordRefused = "Record takes 80 hexadecimal digits";
} // namespace

std::string RefusedHeaderEdit(const HeaderEdits& h)
{
    if (h.method && (*h.method < 0 || *h.method >= kMethodCount))
        return kMethodRefused;
    if (h.stationName && h.stationName->size() > kMaxStationName)
        return "StationName takes at most " + std::to_string(kMaxStationName) + " characters";
    if (h.stationName)
        for (char c : *h.stationName)
            if (c < 0x20 || c > 0x7E)
                return "StationName takes printable ASCII characters only (space to ~)";
    // The dialog's measured height, and the antenna height it gives, as "ANTENNA: DELTA H/E/N" holds them.
    if (h.measuredHeight && !(*h.measuredHeight >= 0 && *h.measuredHeight <= kMaxHeight))
        return "MeasuredHeight takes a number of metres from 0 to 999999999.9999";
    if (h.antennaHeight && !(*h.antennaHeight >= kMinAntennaHeight && *h.antennaHeight <= kMaxHeight))
        return "AntennaHeight takes a number of metres from -99999999.9999 to 999999999.9999";
    return {};
}

std::string RefusedWeek(const RtcmWeekInfo& w)
{
    if (w.mode != 0 && w.mode != 1)
        return "Record takes week mode 0 (the week it holds) or 1 (the week of the data), not " +
               std::to_string(w.mode);
    if (w.mode == 0 && w.week < 1)
        return "Record takes a GPS week from 1 with mode 0, not " + std::to_string(w.week);
    return {};
}

std::string CleanText(const char* text, size_t max)
{
    std::string out;
    if (!text)
        return out;
    for (const char* p = text; *p && out.size() < max; ++p)
        if (*p >= 0x20 && *p < 0x7F)
            out += *p;
    return out;
}

bool IsLocalTimeWeek(const std::optional<RtcmWeekInfo>& w)
{
    return w && w->mode == 0 && w->localDate == 1;
}

std::string SidecarPath(const std::string& rawPath)
{
    return rawPath + kSuffix;
}

namespace {
// The sections and keys a sidecar holds.
constexpr const char* kHeaderKeys[] = {"StationName", "AntennaMethod", "AntennaHeight", "MeasuredHeight"};
constexpr const char* kWeekKeys[] = {"Mode", "Week", "Record"};

// A line, key or section name as a message shows it: cut short where it is long (never inside a character).
std::string Shortened(const std::string& text)
{
    constexpr size_t kShown = 60;
    if (text.size() <= kShown)
        return text;
    size_t end = kShown;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + "...";
}

std::string QuotedLine(const std::string& line)
{
    return "\"" + Shortened(line) + "\"";
}

template <size_t N> std::string KeyList(const char* const (&keys)[N])
{
    std::string out;
    for (size_t i = 0; i < N; ++i)
        out += std::string(i == 0 ? "" : i + 1 == N ? " and " : ", ") + keys[i];
    return out;
}

// The text of a sidecar read to its end, whatever size the file reports (a /proc file or one of a user-space
// file system reports 0), up to one byte past its limit.
bool ReadToEnd(InputFile& in, std::string& text)
{
    text.assign(kMaxSidecar + 1, '\0');
    const int64_t got = in.Read(reinterpret_cast<uint8_t*>(text.data()), text.size());
    if (got < 0)
        return false;
    text.resize(static_cast<size_t>(got));
    return true;
}

// What ReadSidecar gives, and the text read when given (empty when there is none).
std::optional<Sidecar> ReadSidecarText(const std::string& rawPath, std::string* failure, std::string* read)
{
    // The user's edits silently left out would give a set that looks right and is not: only a sidecar that
    // is not there means none.
    const std::string path = SidecarPath(rawPath);
    const auto fail = [&](const std::string& why) -> std::optional<Sidecar> {
        if (failure)
            *failure = path + " could not be read (" + why + ")";
        return std::nullopt;
    };
    Sidecar out;
    // None can be there whose path is longer than the system takes (the raw file's own is then too long
    // for it to be read: that read says so, naming it).
    if (path.size() >= PATH_MAX)
        return out;
    InputFile in;
    if (in.Open(path) != kResultOk) {
        // None there; nor can there be one whose name is longer than the file system takes (a raw file
        // of 249 to 255 bytes).
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return out;
        if (errno != 0)
            return fail(std::strerror(errno));
        // Opened, and no regular file: what it is.
        struct stat st {};
        return fail(stat(path.c_str(), &st) == 0 ? platform::NotRegularFile(st.st_mode) : std::strerror(errno));
    }
    std::string text;
    if (!ReadToEnd(in, text))
        return fail(std::strerror(errno));
    if (text.size() > kMaxSidecar)
        return fail("it holds more than " + std::to_string(kMaxSidecar) + " bytes");
    if (read)
        *read = text;
    // Read as the settings file is read. Every line is used or refused: one left out would give a header
    // without the user's values, and a value the header dialog would refuse is never taken: the conversion
    // stops rather than write a header the user did not ask for. The first line refused is named.
    HeaderEdits h;
    std::optional<RtcmWeekInfo> record;
    std::optional<int> mode, week;
    std::string weekText; // the Week line's value as given
    std::string refusedValue, refusedLine;
    const auto refuse = [&](const std::string& why) {
        if (refusedValue.empty() && refusedLine.empty())
            refusedValue = why;
    };
    const auto refuseLine = [&](size_t number, const std::string& why) {
        if (refusedValue.empty() && refusedLine.empty())
            refusedLine = "line " + std::to_string(number) + ": " + why;
    };
    const auto height = [&](const char* key, const std::string& value, std::optional<double>& number) {
        double v = 0;
        if (ParseTypedNumber(value, v))
            number = v;
        else
            refuse(std::string(key) + " takes a number of metres");
    };
    const auto whole = [&](const char* key, const char* takes, const std::string& value,
                           std::optional<int>& n) {
        int v = 0;
        if (ParseTypedInteger(value, v))
            n = v;
        else
            refuse(std::string(key) + " takes " + takes);
    };
    enum { kNoSection, kHeader, kWeek, kOtherSection } section = kNoSection;
    std::vector<std::pair<std::string, size_t>> seen; // the section and key lines met ("[section]",
                                                      // "section/key"), with their line numbers
    const std::vector<std::string> lines = platform::IniLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t number = i + 1;
        const platform::IniLine line = platform::ReadIniLine(lines[i]);
        // The settings file's reader takes the first of a section or key given twice; here neither is left
        // out unsaid.
        const auto once = [&](const std::string& what, const std::string& name) {
            for (const auto& [s, at] : seen)
                if (platform::SameIniName(s, what)) {
                    refuseLine(number, Shortened(name) + " takes one line, and is given on line " +
                                           std::to_string(at) + " already");
                    return false;
                }
            seen.emplace_back(what, number);
            return true;
        };
        if (line.kind == platform::IniLine::kNone)
            continue;
        if (line.kind == platform::IniLine::kOther) {
            refuseLine(number, QuotedLine(lines[i]) + " takes the form key=value or [section]");
            continue;
        }
        if (line.kind == platform::IniLine::kSection) {
            section = platform::SameIniName(line.name, "Header")     ? kHeader
                      : platform::SameIniName(line.name, "RtcmWeek") ? kWeek
                                                                     : kOtherSection;
            if (section == kOtherSection)
                refuseLine(number, "the file takes the sections [Header] and [RtcmWeek], not [" +
                                       Shortened(line.name) + "]");
            else if (!line.value.empty() && line.value[0] != ';')
                refuseLine(number, QuotedLine(lines[i]) + " takes nothing after its section name");
            else
                once("[" + line.name + "]", "[" + line.name + "]");
            continue;
        }
        if (line.name.empty()) {
            refuseLine(number, QuotedLine(lines[i]) + " takes a key before its '='");
            continue;
        }
        const std::string& key = line.name;
        const std::string value = platform::IniText(line.value);
        const auto is = [&](const char* name) { return platform::SameIniName(key, name); };
        if (section == kNoSection) {
            refuseLine(number, Shortened(key) + " takes a [Header] or [RtcmWeek] line before it");
        } else if (section == kOtherSection) {
            continue; // its section is refused
        } else if (section == kHeader && std::none_of(std::begin(kHeaderKeys), std::end(kHeaderKeys), is)) {
            refuseLine(number, "[Header] takes " + KeyList(kHeaderKeys) + ", not " + Shortened(key));
        } else if (section == kWeek && std::none_of(std::begin(kWeekKeys), std::end(kWeekKeys), is)) {
            refuseLine(number, "[RtcmWeek] takes " + KeyList(kWeekKeys) + ", not " + Shortened(key));
        } else if (!once(std::string(section == kHeader ? "Header/" : "RtcmWeek/") + key, key)) {
            continue;
        } else if (is("StationName")) {
            h.stationName = value;
        } else if (is("AntennaMethod")) {
            int method = 0;
            if (ParseTypedInteger(value, method))
                h.method = method;
            else
                refuse(kMethodRefused);
        } else if (is("AntennaHeight")) {
            height("AntennaHeight", value, h.antennaHeight);
        } else if (is("MeasuredHeight")) {
            height("MeasuredHeight", value, h.measuredHeight);
        } else if (is("Mode")) {
            whole("Mode", "0 (the week given) or 1 (the week of the data)", value, mode);
        } else if (is("Week")) {
            whole("Week", "a GPS week from 1", value, week);
            weekText = Trimmed(value);
        } else {
            RtcmWeekInfo w{};
            if (!Unhex(value, &w, sizeof w))
                refuse(kRecordRefused);
            else if (const std::string why = RefusedWeek(w); !why.empty())
                refuse(why);
            else
                record = w;
        }
    }
    const bool haveHeader = h.stationName || h.method || h.antennaHeight || h.measuredHeight;
    if (refusedValue.empty() && refusedLine.empty() && haveHeader)
        refusedValue = RefusedHeaderEdit(h);
    // The week is what Mode and Week say, the lines a user reads and edits; the record carries the rest.
    // A week or mode that differs from the record's is one typed in: no longer the week of the local time.
    if (refusedValue.empty() && refusedLine.empty() && (record || mode || week)) {
        RtcmWeekInfo w = record.value_or(RtcmWeekInfo{});
        // With Mode=1 the data's own week dates them: a Week line beside it other than the record's (which
        // the program writes with it) dates nothing, and is said.
        if (week && mode.value_or(w.mode) == 1 && (!record || *week != record->week))
            out.weekLineNotUsed = weekText;
        if (mode && *mode != w.mode) {
            w.mode = *mode;
            w.localDate = 0;
            if (*mode == 1)
                w.minusOne = -1;
        }
        // Beside Mode=1 the Week line dates nothing, and changes nothing of the record.
        if (week && *week != w.week && w.mode == 0) {
            w.week = *week;
            w.localDate = 0;
        }
        if (w.mode != 0 && w.mode != 1)
            refusedValue =
                "Mode takes 0 (the week given) or 1 (the week of the data), not " + std::to_string(w.mode);
        else if (w.mode == 0 && w.week < 1)
            refusedValue = "Week takes a GPS week from 1 with Mode 0, not " + std::to_string(w.week);
        out.week = w;
    }
    if (!refusedValue.empty()) {
        // The line of the key the refusal names; a week made of lines that do not give it, their first.
        const std::string key = refusedValue.substr(0, refusedValue.find(' '));
        for (const std::string& name : {key, std::string("Mode"), std::string("Record")}) {
            const auto at = std::find_if(seen.begin(), seen.end(), [&](const auto& s) {
                const size_t slash = s.first.find('/');
                return slash != std::string::npos && platform::SameIniName(s.first.substr(slash + 1), name);
            });
            if (at != seen.end()) {
                refusedValue = "line " + std::to_string(at->second) + ": " + refusedValue;
                break;
            }
        }
    }
    if (!refusedValue.empty() || !refusedLine.empty()) {
        if (failure)
            *failure =
                path + (refusedValue.empty() ? " holds a line the header dialog refuses: " + refusedLine
                                             : " holds a value the header dialog refuses: " + refusedValue);
        return std::nullopt;
    }
    if (haveHeader)
        out.header = h;
    return out;
}

using KeyLines = std::vector<std::pair<std::string, std::string>>; // key and value, in the order written

// The text of a sidecar read whole (so holding each section and key once at most) with one section's keys set
// to those given: a key line of the section is replaced where it stands, keeping the file's spelling of the
// key; one that keys does not give is dropped; one the section lacks is added after its last key line. A
// section not there is added at the end. Every other line is kept as it was: comments, blank lines and the
// other section.
std::string WithSection(const std::string& text, const char* section, const KeyLines& keys)
{
    std::vector<std::string> out;
    std::vector<bool> written(keys.size());
    bool found = false, inSection = false;
    size_t insertAt = 0;
    const auto addMissing = [&] {
        for (size_t k = 0; k < keys.size(); ++k)
            if (!written[k])
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt++),
                           keys[k].first + "=" + keys[k].second);
    };
    for (const std::string& line : platform::IniLines(text)) {
        const platform::IniLine l = platform::ReadIniLine(line);
        if (l.kind == platform::IniLine::kSection) {
            if (inSection)
                addMissing();
            inSection = platform::SameIniName(l.name, section);
            found = found || inSection;
            out.push_back(line);
            insertAt = out.size();
            continue;
        }
        if (inSection && l.kind == platform::IniLine::kKey) {
            const auto key = std::find_if(keys.begin(), keys.end(), [&](const auto& k) {
                return platform::SameIniName(k.first, l.name);
            });
            if (key == keys.end())
                continue;
            written[static_cast<size_t>(key - keys.begin())] = true;
            out.push_back(l.name + "=" + key->second);
            insertAt = out.size();
            continue;
        }
        out.push_back(line);
    }
    if (inSection)
        addMissing();
    if (!found) {
        out.push_back(std::string("[") + section + "]");
        insertAt = out.size();
        addMissing();
    }
    std::string result = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : out)
        result += line + "\n";
    return result;
}
} // namespace

std::optional<Sidecar> ReadSidecar(const std::string& rawPath, std::string* failure)
{
    return ReadSidecarText(rawPath, failure, nullptr);
}

bool WriteSidecar(const std::string& rawPath, const Sidecar& changes)
{
    // The part changed replaces its section's lines; the rest of a sidecar written by hand stays as it was.
    std::string text;
    if (!ReadSidecarText(rawPath, nullptr, &text))
        return false;
    char number[64];
    if (changes.header) {
        // The keys given, and only those: a key not given keeps what the data give.
        const HeaderEdits& h = *changes.header;
        KeyLines keys;
        if (h.stationName) {
            // Read back as the settings file's values are, blanks at a name's ends and a pair of quotes
            // around it would be dropped: such a name is written between quotes.
            std::string name = CleanText(h.stationName->c_str(), 259);
            if (!name.empty() && (name.front() == ' ' || name.back() == ' ' ||
                                  (name.size() >= 2 && name.front() == '"' && name.back() == '"')))
                name = '"' + name + '"';
            keys.emplace_back("StationName", name);
        }
        if (h.method)
            keys.emplace_back("AntennaMethod", std::to_string(*h.method));
        if (h.antennaHeight) {
            std::snprintf(number, sizeof number, "%.6f", *h.antennaHeight);
            keys.emplace_back("AntennaHeight", number);
        }
        if (h.measuredHeight) {
            std::snprintf(number, sizeof number, "%.6f", *h.measuredHeight);
            keys.emplace_back("MeasuredHeight", number);
        }
        text = WithSection(text, "Header", keys);
    }
    if (changes.week) {
        const RtcmWeekInfo& w = *changes.week;
        text = WithSection(text, "RtcmWeek",
                           {{"Mode", std::to_string(w.mode)},
                            {"Week", std::to_string(w.week)},
                            {"Record", Hex(&w, sizeof w)}});
    }
    OutputSet out;
    const int f = out.Begin(SidecarPath(rawPath));
    return f >= 0 && out.Append(f, text) && out.Commit();
}

} // namespace readraw
