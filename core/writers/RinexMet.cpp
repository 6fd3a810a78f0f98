// RINEX meteorological output: the header, which fixes the observation types of the file, and one record
// per epoch; and the calendar of a GPS week and seconds that the records use.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "GenKvlRinex.h"
#include "RinexObsText.h"
#include "core/DeHub.h"

namespace {
// Types are indexed from 0 here but keyed from 1 in the input values, so index 0, TD, is key 1.
constexpr int kMetTypes = 10;
constexpr const char* kMetCodes[kMetTypes] = {"TD", "PR", "HR", "ZW", "ZD", "ZT", "WD", "WS", "RI", "HI"};
// A six-column count and nine six-column codes fill exactly 60 columns, which puts the label at
// column 61.
constexpr int kTypesPerLine = 9;
// A data line holds eight values after the time, and any further values go on a continuation line
// indented four columns.
constexpr int kValuesOnFirstLine = 8;


// A null list or a null entry gives the empty text, so missing sensor texts print as blank fields.
const char* Text(const char* const* list, int i)
{
    return list && list[i] ? list[i] : "";
}

// Codes 10 and 11 both give version 2.10, and any other code gives null, in which case
// GenMetHeader writes nothing.
const char* VersionLine(int code)
{
    switch (code) {
    case 10:
    case 11: return "     2.10           METEOROLOGICAL DATA M (MIXED)           RINEX VERSION / TYPE\n";
    case 12: return "     2.11           METEOROLOGICAL DATA M (MIXED)           RINEX VERSION / TYPE\n";
    case 13: return "     2.12           METEOROLOGICAL DATA M (MIXED)           RINEX VERSION / TYPE\n";
    case 20: return "     3.02           METEOROLOGICAL DATA Mixed(MIXED)        RINEX VERSION / TYPE\n";
    case 21: return "     3.03           METEOROLOGICAL DATA Mixed(MIXED)        RINEX VERSION / TYPE\n";
    case 22: return "     3.04           METEOROLOGICAL DATA Mixed(MIXED)        RINEX VERSION / TYPE\n";
    default: return nullptr;
    }
}

bool LeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
} // namespace

int CGenKvlRinex::WeekSecondsToCalendar(GnssTime* t)
{
    // Days count from day 0, which the +6 below makes 6 January 1980; whole days of secondsOfWeek
    // are added by the integer cut.
    const long days = 7L * t->week + static_cast<long>(t->secondsOfWeek / 86400.0);
    const long dow = days % 7;
    // The year is first guessed from 365-day years, and d then loses each full year before it,
    // with one step back if that overshoots; for example, week 0 at 0 s gives 1980 and d 6, which
    // is 6 January.
    int year = static_cast<int>((days + 1) / 365 + 1980);
    long d = days + 6;
    for (int y = 1980; y < year; ++y)
        d -= 365 + LeapYear(y);
    if (d <= 0) {
        --year;
        d += 365 + LeapYear(year);
    }
    t->year = year;
    t->dayOfYear = static_cast<int32_t>(d);
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    long length = 0;
    // Month lengths are subtracted until d is no longer positive, and adding back the last length
    // gives the day of the month.
    while (month < 12 && d > 0) {
        length = kMonthDays[month] + (month == 1 && LeapYear(year));
        d -= length;
        ++month;
    }
    t->month = month;
    t->day = static_cast<int32_t>(d + length);
    // The offset of 1e-5 s keeps a value just below a whole hour or minute from truncating one
    // short, and hours and minutes counted from the start of the week are reduced by the weekday.
    const double s = t->secondsOfWeek + 0.00001;
    t->hour = static_cast<int32_t>(std::trunc(s / 3600.0) - 24.0 * dow);
    t->minute = static_cast<int32_t>(std::trunc(s / 60.0 - 1440.0 * dow - 60.0 * t->hour));
    t->second = t->secondsOfWeek - 60.0 * t->minute - 3600.0 * t->hour - 86400.0 * dow;
    return 1;
}

int CGenKvlRinex::GenMetHeader(int32_t code, const char* markerName, double x, double y, double z, double h,
                               const char* positionType, int32_t sensorCount, const char* const* models,
                               const char* const* types, const double* accuracies,
                               const char* const* sensorTypes, const MetInput* input, int32_t buildNumber)
{
    outputCount = 0;
    // Only the low byte of the code selects the version.
    code &= 0xFF;
    int present = 0;
    // The types present are fixed from the input's keys 1 to 10 and kept in metTypePresent for
    // GenMet; with no input none are present, and this happens even when the code is then
    // rejected.
    for (int i = 0; i < kMetTypes; ++i) {
        metTypePresent[i] =
            input ? static_cast<int32_t>(input->values.count(static_cast<int16_t>(i + 1))) : 0;
        present += metTypePresent[i] != 0;
    }
    const char* version = VersionLine(code);
    if (!version)
        return 0;
    std::string text = version;

    // The file date is the current UTC time, in the RINEX 3 form for codes of 20 and above and the
    // RINEX 2 form below that.
    const std::time_t now = std::time(nullptr);
    std::tm u{};
    gmtime_r(&now, &u);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64];
    if (code >= 20)
        std::snprintf(date, sizeof date, "%04d%02d%02d %02d%02d%02d UTC", u.tm_year + 1900, u.tm_mon + 1,
                      u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec);
    else
        std::snprintf(date, sizeof date, "%02d-%s-%02d %02d:%02d", u.tm_mday, kMonths[u.tm_mon],
                      (u.tm_year + 1900) % 100, u.tm_hour, u.tm_min);
    rinexobs::Format(text, "%s%-12d%-20s%-20sPGM / RUN BY / DATE\n", "KvlRinex", buildNumber, "KavelGnss", date);
    // Texts are cut to their fields so that every label stays in column 61.
    rinexobs::Format(text, "%-60.60sMARKER NAME\n", rinexobs::Printable(markerName).c_str());

    std::string typesLine;
    // Example: with all 10 types present, nine codes fill the first line, and HI goes on a
    // continuation line that starts with six blanks and is padded to column 61.
    rinexobs::Format(typesLine, "%6d", present);
    int onLine = 0;
    int written = 0;
    for (int i = 0; i < kMetTypes; ++i) {
        if (!metTypePresent[i])
            continue;
        rinexobs::Format(typesLine, "%6s", kMetCodes[i]);
        ++written;
        if (++onLine == kTypesPerLine) {
            typesLine += "# / TYPES OF OBSERV \n";
            onLine = 0;
            if (written < present)
                typesLine += "      ";
        }
    }
    // With no types present, the count 0 is followed by 54 blanks so that the label still starts
    // at column 61.
    if (onLine > 0 || present == 0)
        rinexobs::Format(typesLine, "%*s# / TYPES OF OBSERV \n", 6 * (kTypesPerLine - onLine), "");
    text += typesLine;

    for (int i = 0; i < sensorCount; ++i) {
        rinexobs::Format(text, "%-20.20s%-20.20s      ", rinexobs::Printable(Text(models, i)).c_str(),
                         rinexobs::Printable(Text(types, i)).c_str());
        // An accuracy F7.1 cannot hold is left blank, as one not known.
        if (!rinexobs::Fixed(text, accuracies ? accuracies[i] : 0.0, 7, 1))
            rinexobs::Blanks(text, 7);
        rinexobs::Format(text, "    %2.2s SENSOR MOD/TYPE/ACC\n", rinexobs::Printable(Text(sensorTypes, i)).c_str());
    }
    // The optional position is left out where one of its numbers cannot be written within F14.4.
    std::string position;
    if (rinexobs::Fixed(position, x, 14, 4) && rinexobs::Fixed(position, y, 14, 4) &&
        rinexobs::Fixed(position, z, 14, 4) && rinexobs::Fixed(position, h, 14, 4))
        rinexobs::Format(text, "%s %-2.2s SENSOR POS XYZ/H\n", position.c_str(),
                         rinexobs::Printable(positionType).c_str());
    rinexobs::Format(text, "%60s%-20s\n", "", "END OF HEADER");
    return EmitText(text);
}

int CGenKvlRinex::GenMet(int32_t code, const MetInput* input)
{
    outputCount = 0;
    // A null input empties the output and still returns 1.
    if (!input)
        return 1;
    // Whole seconds are printed: the time is rounded before the calendar is formed, so 59.6 s carries
    // into the minute instead of printing as 60.
    constexpr double kWeek = 604800.0;
    // Non-finite seconds count as 0.
    double seconds = std::isfinite(input->seconds) ? std::round(input->seconds) : 0.0;
    // Seconds outside one week move whole weeks into the week number; for example, week 2000 with
    // 604800.4 s rounds to 604800, which gives week 2001 at 0 s.
    const double weeks = std::floor(seconds / kWeek);
    seconds -= weeks * kWeek;
    GnssTime t{};
    // The sum is formed in double and clamped so that the int cast stays defined.
    t.week = static_cast<int32_t>(std::clamp(input->week + weeks, -2147483648.0, 2147483647.0));
    t.secondsOfWeek = seconds;
    WeekSecondsToCalendar(&t);
    std::string text;
    // RINEX 3 codes print the four-digit year, and earlier codes print its last two digits.
    if (code >= 20)
        rinexobs::Format(text, "%5d%3d%3d%3d%3d%3.0lf", t.year, t.month, t.day, t.hour, t.minute, t.second);
    else
        rinexobs::Format(text, "%3d%3d%3d%3d%3d%3.0lf", t.year % 100, t.month, t.day, t.hour, t.minute, t.second);
    int count = 0;
    for (int i = 0; i < kMetTypes; ++i) {
        if (!metTypePresent[i])
            continue;
        // After eight values the line breaks, and four blanks indent the values that follow.
        if (count++ == kValuesOnFirstLine)
            text += "\n    ";
        const auto it = input->values.find(static_cast<int16_t>(i + 1));
        // A type listed in the header but missing from this epoch's input prints as 0.0, so the
        // columns stay aligned with the header.
        rinexobs::Format(text, "%7.1f", it != input->values.end() ? static_cast<double>(it->second) : 0.0);
    }
    text += '\n';
    EmitText(text);
    return 1;
}
