#include "Sidecar.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "AntennaHeight.h"
#include "FileIo.h"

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

// A whole number as the dialogs take one: blanks around it, an optional sign, digits only.
bool ParseTypedInteger(const std::string& text, int& out)
{
    std::string number = Trimmed(text);
    if (!number.empty() && number[0] == '+')
        number.erase(0, 1);
    if (number.empty() ||
        number.find_first_not_of("0123456789", number[0] == '-' ? 1 : 0) != std::string::npos)
        return false;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), out);
    return result.ec == std::errc() && result.ptr == number.data() + number.size();
}

constexpr const char* kMethodRefused = "AntennaMethod takes a whole number from 0 to 5";
constexpr const char* kRecordRefused = "Record takes 80 hexadecimal digits";
} // namespace

std::string RefusedHeaderEdit(const HeaderEdits& h)
{
    if (h.method < 0 || h.method >= kMethodCount)
        return kMethodRefused;
    if (h.stationName.size() > kMaxStationName)
        return "StationName takes at most " + std::to_string(kMaxStationName) + " characters";
    for (char c : h.stationName)
        if (c < 0x20 || c > 0x7E)
            return "StationName takes printable ASCII characters only (space to ~)";
    // The dialog's measured height, and the antenna height it gives, as "ANTENNA: DELTA H/E/N" holds them.
    if (!(h.measuredHeight >= 0 && h.measuredHeight <= kMaxHeight))
        return "MeasuredHeight takes a number of metres from 0 to 999999999.9999";
    if (!(h.antennaHeight >= kMinAntennaHeight && h.antennaHeight <= kMaxHeight))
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

std::string SidecarPath(const std::string& rawPath)
{
    return rawPath + kSuffix;
}

std::optional<Sidecar> ReadSidecar(const std::string& rawPath, std::string* failure)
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
    InputFile in;
    if (in.Open(path) != kResultOk) {
        // None there; nor can there be one whose name is longer than the file system takes (a raw file
        // of 249 to 255 bytes).
        if (errno == ENOENT || errno == ENOTDIR || (errno == ENAMETOOLONG && path.size() < PATH_MAX))
            return out;
        if (errno != 0)
            return fail(std::strerror(errno));
        // Opened, and no regular file: what it is.
        struct stat st {};
        return fail(stat(path.c_str(), &st) == 0 ? NotRegularFile(st.st_mode) : std::strerror(errno));
    }
    if (in.Size() > static_cast<int64_t>(kMaxSidecar))
        return fail("it holds more than " + std::to_string(kMaxSidecar) + " bytes");
    std::string text(static_cast<size_t>(in.Size()), '\0');
    const int64_t got = in.Read(reinterpret_cast<uint8_t*>(text.data()), text.size());
    if (got < 0)
        return fail(std::strerror(errno));
    if (got != static_cast<int64_t>(text.size()))
        return fail("it ended before its " + std::to_string(text.size()) + " bytes were read");
    std::istringstream lines(text);
    std::string line, section;
    HeaderEdits h;
    bool haveHeader = false, haveName = false;
    // A value the header dialog would refuse is never taken: the conversion stops rather than writing a
    // header the user did not ask for. The first such value is named.
    std::string refused;
    const auto refuse = [&](const std::string& why) {
        if (refused.empty())
            refused = why;
    };
    const auto height = [&](const char* key, const std::string& value, double& out) {
        if (!ParseTypedNumber(value, out))
            refuse(std::string(key) + " takes a number of metres");
        haveHeader = true;
    };
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (section == "Header") {
            if (key == "StationName") {
                h.stationName = value, haveName = true;
            } else if (key == "AntennaMethod") {
                if (!ParseTypedInteger(value, h.method))
                    refuse(kMethodRefused);
                haveHeader = true;
            } else if (key == "AntennaHeight") {
                height("AntennaHeight", value, h.antennaHeight);
            } else if (key == "MeasuredHeight") {
                height("MeasuredHeight", value, h.measuredHeight);
            }
        } else if (section == "RtcmWeek" && key == "Record") {
            RtcmWeekInfo w{};
            if (!Unhex(value, &w, sizeof w))
                refuse(kRecordRefused);
            else if (const std::string why = RefusedWeek(w); !why.empty())
                refuse(why);
            else
                out.week = w;
        }
    }
    if (refused.empty() && (haveHeader || haveName))
        refused = RefusedHeaderEdit(h);
    if (!refused.empty()) {
        if (failure)
            *failure = path + " holds a value the header dialog refuses: " + refused;
        return std::nullopt;
    }
    if (haveHeader || haveName)
        out.header = h;
    return out;
}

bool WriteSidecar(const std::string& rawPath, const Sidecar& changes)
{
    const std::optional<Sidecar> stored = ReadSidecar(rawPath);
    if (!stored)
        return false;
    Sidecar merged = *stored;
    if (changes.header)
        merged.header = changes.header;
    if (changes.week)
        merged.week = changes.week;
    std::string text;
    char number[64];
    if (merged.header) {
        const HeaderEdits& h = *merged.header;
        text += "[Header]\nStationName=" + CleanText(h.stationName.c_str(), 259) + "\n";
        text += "AntennaMethod=" + std::to_string(h.method) + "\n";
        std::snprintf(number, sizeof number, "%.6f", h.antennaHeight);
        text += std::string("AntennaHeight=") + number + "\n";
        std::snprintf(number, sizeof number, "%.6f", h.measuredHeight);
        text += std::string("MeasuredHeight=") + number + "\n";
    }
    if (merged.week) {
        const RtcmWeekInfo& w = *merged.week;
        text += "[RtcmWeek]\nMode=" + std::to_string(w.mode) + "\nWeek=" + std::to_string(w.week) + "\n";
        text += "Record=" + Hex(&w, sizeof w) + "\n";
    }
    OutputSet out;
    const int f = out.Begin(SidecarPath(rawPath));
    return f >= 0 && out.Append(f, text) && out.Commit();
}

} // namespace readraw
