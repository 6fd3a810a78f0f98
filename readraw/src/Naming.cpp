/*
 * Builds the names of the RINEX files from a FileNaming. The version and layout pick between short
 * names and long names. Short names take the lower-cased station, day of year, session letter,
 * two-digit year and a type letter. Long names take a fixed stem with the start and span, then the
 * sampling frequency or system letter. StationId limits what the station part can hold to four
 * ASCII letters and digits.
 */
#include "Naming.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "FileIo.h"

namespace readraw {

namespace {
bool IsRinex2(int version)
{
    return version >= 10 && version <= 13;
}

// Keeps the first four ASCII letters or digits, upper-cased, and skips the rest: "ab-c 12" gives
// "ABC1". The check below 0x80 drops bytes that isalnum may accept in other locales.
std::string Alnum4(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (out.size() == 4)
            break;
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80)
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A month outside 1..12 counts as January. 1 March of a leap year gives 59 + 1 + 1 = 61.
int DayOfYear(const GnssTime& t)
{
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int m = t.month >= 1 && t.month <= 12 ? t.month : 1;
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return before[m - 1] + t.day + (leap && m > 2 ? 1 : 0);
}

// The span is rounded up to whole minutes; the 1e-9 keeps an exact 3600 s at 60 minutes. 3601 s
// gives 61 minutes, then (61 + 59) / 60 = 2, so "02H". 86400 s gives 1440 minutes, past 23 hours,
// so "01D".
std::string Period(double span)
{
    char text[24];
    const long minutes = static_cast<long>(std::ceil(span / 60.0 - 1e-9));
    if (minutes <= 15)
        return "15M";
    if (minutes < 60)
        std::snprintf(text, sizeof text, "%02ldM", minutes);
    else if (minutes <= 23 * 60)
        std::snprintf(text, sizeof text, "%02ldH", (minutes + 59) / 60);
    else if (const long days = (minutes + 1439) / 1440; days <= 99)
        std::snprintf(text, sizeof text, "%02ldD", days);
    else if (const long years = (days + 364) / 365; years <= 99)
        std::snprintf(text, sizeof text, "%02ldY", years);
    else
        return "00U";
    return text;
}

// Under a second the count is samples per second, at most 99: 0.1 s gives "10Z". Otherwise it is
// the rounded interval in its unit: 30 s gives "30S".
std::string Frequency(double interval)
{
    char text[24];
    if (interval <= 0)
        return "00U";
    if (interval < 1)
        std::snprintf(text, sizeof text, "%02ldZ", std::min(99L, std::lround(1.0 / interval)));
    else if (interval < 60)
        std::snprintf(text, sizeof text, "%02ldS", std::lround(interval));
    else if (interval < 3600)
        std::snprintf(text, sizeof text, "%02ldM", std::lround(interval / 60));
    else if (interval < 86400)
        std::snprintf(text, sizeof text, "%02ldH", std::lround(interval / 3600));
    else if (interval < 99.5 * 86400)
        std::snprintf(text, sizeof text, "%02ldD", std::lround(interval / 86400));
    else
        return "00U"; // no unit of the name holds it
    return text;
}

// A 2024 start on day 61 at 12:30 with station ABCD and 3600 s gives
// "ABCD00XXX_R_20240611230_01H".
std::string LongStem(const FileNaming& n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%s00XXX_R_%04d%03d%02d%02d_%s", n.station.c_str(), n.start.year % 10000,
                  DayOfYear(n.start), n.start.hour, n.start.minute, Period(n.spanSeconds).c_str());
    return text;
}

// Only hourly files get the session letter 'a' + hour (hour 2 gives 'c'); the rest get '0'. An
// example is "abcd061c.24O".
std::string ShortName(const FileNaming& n, char type)
{
    char session = '0';
    if (n.hourly && n.start.hour >= 0 && n.start.hour < 24)
        session = static_cast<char>('a' + n.start.hour);
    char text[48];
    std::snprintf(text, sizeof text, "%s%03d%c.%02d%c", Lower(n.station).c_str(), DayOfYear(n.start), session,
                  n.start.year % 100, type);
    return text;
}
} // namespace

// Falls back to the raw file's name, cut at its first dot, when the station name holds no usable
// character. A short id is padded, so "AB" becomes "AB00".
std::string StationId(const std::string& stationName, const std::string& rawPath)
{
    std::string id = Alnum4(stationName);
    if (id.empty()) {
        std::string name = FileNameOf(rawPath);
        const size_t dot = name.find('.');
        id = Alnum4(dot == std::string::npos ? name : name.substr(0, dot));
    }
    while (id.size() < 4)
        id += '0';
    return id;
}

bool ShortNames(const FileNaming& n)
{
    // RINEX 2 always takes short names, whatever its layout.
    return IsRinex2(n.version) || (n.layout >= 2 && n.layout <= 5);
}

bool MixedNavigation(const FileNaming& n)
{
    return !IsRinex2(n.version) && (n.layout == 1 || n.layout == 5 || n.layout > 5);
}

std::string ObsFileName(const FileNaming& n, char system)
{
    if (ShortNames(n))
        return ShortName(n, 'O');
    return LongStem(n) + "_" + Frequency(n.interval) + "_" + std::string(1, system) + "O.rnx";
}

std::string NavFileName(const FileNaming& n, char system)
{
    if (!ShortNames(n))
        return LongStem(n) + "_" + std::string(1, system) + "N.rnx";
    char type = 'P';
    switch (system) {
    case 'G': type = 'N'; break;
    case 'R': type = 'G'; break;
    case 'E': type = 'L'; break;
    // BDS alone depends on the layout: 3 gives 'F', 4 gives 'R', any other 'C'. The mixed 'M' and
    // unknown letters get 'P'.
    case 'C': type = n.layout == 3 ? 'F' : n.layout == 4 ? 'R' : 'C'; break;
    case 'J': type = 'Q'; break;
    case 'S': type = 'H'; break;
    case 'I': type = 'I'; break;
    default: type = 'P'; break;
    }
    return ShortName(n, type);
}

} // namespace readraw
