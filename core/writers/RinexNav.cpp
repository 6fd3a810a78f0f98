// RINEX navigation output: the header and one record per broadcast ephemeris, versions 2.10 to 3.04.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "GenKvlRinex.h"
#include "RinexObsText.h"

namespace {
constexpr int kEfFrameCode = 1008;
constexpr int kBdsWeekOffset = 1356; // BDS week 0 is GPS week 1356
constexpr int kCommentWidth = 60;


bool IsRinex2(int32_t code)
{
    return code >= 10 && code <= 13;
}

const char* VersionText(int32_t code)
{
    switch (code) {
    case 10:
    case 11: return "     2.10           ";
    case 12: return "     2.11           ";
    case 13: return "     2.12           ";
    case 20: return "     3.02           ";
    case 21: return "     3.03           ";
    case 22: return "     3.04           ";
    default: return nullptr;
    }
}

// RINEX 3 has one navigation file type, N, in column 21 whatever the system; the RINEX 2 texts keep
// their own type letters.
const char* TypeText(int32_t system, bool rinex3)
{
    switch (system) {
    case 1: return "N: GPS NAV DATA     G: GPS              RINEX VERSION / TYPE";
    case 2:
        return rinex3 ? "N: GLONASS NAV DATA R: GLONASS          RINEX VERSION / TYPE"
                      : "GLONASS NAV DATA    R: GLONASS          RINEX VERSION / TYPE";
    case 3:
        return rinex3 ? "N: Galileo NAV DATA E: Galileo          RINEX VERSION / TYPE"
                      : "E:NAVIGATION DATA   E: Galileo          RINEX VERSION / TYPE";
    case 4:
        return rinex3 ? "N: BDS NAV DATA     C: BDS              RINEX VERSION / TYPE"
                      : "C:BDS NAV DATA      C: BDS              RINEX VERSION / TYPE";
    default: return "NAVIGATION DATA     M: Mixed            RINEX VERSION / TYPE";
    }
}

const char* MonthName(int month)
{
    static const char* const kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? kNames[month - 1] : "???";
}

// Exponent form with one digit before the point and a signed exponent of two digits, right-aligned.
// An exponent of 100 or more keeps all three digits; where the field would then lose its leading blank
// the mantissa gives up its last digit instead, so the columns and the separation stay.
void FormatReal(char* out, size_t size, double value, int width, int decimals, char letter)
{
    if (!std::isfinite(value)) {
        std::snprintf(out, size, "%*s", width, std::isnan(value) ? "NaN" : value > 0 ? "Inf" : "-Inf");
        return;
    }
    for (;; --decimals) {
        char mantissa[32];
        std::snprintf(mantissa, sizeof mantissa, "%.*e", decimals, value);
        char* e = std::strchr(mantissa, 'e');
        const int exponent = std::atoi(e + 1);
        *e = '\0';
        const int magnitude = std::abs(exponent);
        const int digits = magnitude >= 100 ? 3 : 2;
        const int length = static_cast<int>(std::strlen(mantissa)) + 2 + digits;
        if (length < width || decimals == 0) {
            std::snprintf(out, size, "%*s%c%c%0*d", width - 2 - digits, mantissa, letter,
                          exponent < 0 ? '-' : '+', digits, magnitude);
            return;
        }
    }
}

unsigned U(int v)
{
    return static_cast<unsigned>(v);
}

// Day of the week (0 Sunday) of a calendar date.
int DayOfWeek(int year, int month, int day)
{
    const long y = static_cast<long>(year) - (month <= 2);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (static_cast<long>(month) + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long days =
        era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468; // from 1970-01-01, a Thursday
    return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

// RINEX 3 gives the GLONASS message frame time in seconds of the UTC week, RINEX 2 in seconds of the day
// as the ephemeris holds it: the day is the one that puts t_k within half a day of the clock time.
double GlonassFrameTimeOfWeek(const GnssEph& e)
{
    constexpr double kDay = 86400.0;
    constexpr double kWeek = 7 * kDay;
    const GnssTime& t = e.toc;
    const double tocOfDay = t.hour * 3600.0 + t.minute * 60.0 + t.second;
    const double tk = std::fmod(e.af2, kDay);
    double tow = DayOfWeek(t.year, t.month, t.day) * kDay + tk;
    if (tk - tocOfDay > kDay / 2)
        tow -= kDay;
    else if (tocOfDay - tk > kDay / 2)
        tow += kDay;
    return std::fmod(tow + kWeek, kWeek);
}

// The numbers of one record: three on the first line after the time, four on each further line.
struct RecordValues {
    double first[3] = {};
    double lines[7][4] = {};
    int lineCount = 0;
};

bool ValuesOf(int16_t system, const GnssEph& e, bool rinex3, RecordValues& r)
{
    auto kepler = [&](double line6Second, double week, const double(&line7)[4], double line8Second,
                      double line6Fourth = 0) {
        r.first[0] = e.af0;
        r.first[1] = e.af1;
        r.first[2] = e.af2;
        // clang-format off
        const double lines[7][4] = {{e.IODE, e.Crs, e.deltaN, e.M0},
                                    {e.Cuc, e.e, e.Cus, e.sqrtA},
                                    {e.toe, e.Cic, e.OMEGA0, e.Cis},
                                    {e.i0, e.Crc, e.omega, e.OMEGAdot},
                                    {e.IDOT, line6Second, week, line6Fourth},
                                    {line7[0], line7[1], line7[2], line7[3]},
                                    {e.ttm, line8Second, 0, 0}};
        // clang-format on
        std::memcpy(r.lines, lines, sizeof lines);
        r.lineCount = 7;
    };
    // GLONASS and SBAS share the state-vector layout; positions and their rates go out in kilometres.
    auto stateVector = [&](double clock, double rate, double time, double health, double y4, double z4) {
        r.first[0] = clock;
        r.first[1] = rate;
        r.first[2] = time;
        const double lines[3][4] = {{e.af1 / 1000, e.af0 / 1000, e.M0 / 1000, health},
                                    {e.deltaN / 1000, e.e / 1000, e.sqrtA / 1000, y4},
                                    {e.OMEGAdot / 1000, e.i0 / 1000, e.IDOT / 1000, z4}};
        std::memcpy(r.lines, lines, sizeof lines);
        r.lineCount = 3;
    };
    const double health = e.health;
    switch (system) {
    case SysGps:
    case SysQzss:
        kepler(e.reserved[kEphL2Codes], e.weekD, {e.accuracy, health, e.TGD, e.IODC}, e.reserved[kEphFitInterval],
               e.reserved[kEphL2PFlag]);
        return true;
    case SysIrnss: kepler(0, e.weekD, {e.accuracy, health, e.TGD, e.IODC}, 0); return true;
    case SysGalileo: {
        const uint32_t sources =
            (1u << (static_cast<uint32_t>(e.galSource) % 32)) |
            ((static_cast<uint32_t>(e.galFlag) | 2u * static_cast<uint32_t>(e.galFlag)) << 8);
        kepler(sources, e.weekD, {e.accuracy, health, e.TGD, e.TGD2}, 0);
        return true;
    }
    case SysBds:
        kepler(0, e.weekD - kBdsWeekOffset, {e.accuracy, health, e.TGD, e.TGD2}, e.IODC);
        return true;
    case SysGlonass:
        // The record holds B_n; RINEX 3 gives only its most significant bit, the one that marks the
        // satellite unhealthy (the other two bits are for the ground segment). Receivers that add flags of
        // their own above B_n (NovAtel: 4 to 15 unhealthy) mean unhealthy by them too.
        stateVector(-e.tocSow, e.weekD, rinex3 ? GlonassFrameTimeOfWeek(e) : e.af2,
                    rinex3 ? (e.health & ~3) != 0 : health, e.OMEGA0, e.omega);
        return true;
    case SysSbas: stateVector(e.tocSow, e.weekD, e.af2, health, e.OMEGA0, e.omega); return true;
    default: return false;
    }
}

// Letter and number of PRN 0 of each system with a RINEX 3 record (SBAS: PRN 120, number 1793, is S20).
struct Rinex3Name {
    int16_t system;
    char letter;
    int32_t base;
};
constexpr Rinex3Name kRinex3Names[] = {
    {SysGps, 'G', 0},   {SysQzss, 'J', 1280},  {SysIrnss, 'I', 2048}, {SysGalileo, 'E', 1024},
    {SysBds, 'C', 256}, {SysGlonass, 'R', 37}, {SysSbas, 'S', 1773},
};
} // namespace

const char* CGenKvlRinex::NavReal12(int32_t code, double value, int slot)
{
    char* out = navNumberText[slot & 3];
    FormatReal(out, sizeof navNumberText[0], value, 12, 3, code < 20 ? 'D' : 'E');
    return out;
}

const char* CGenKvlRinex::NavReal19(int32_t code, double value, int slot)
{
    char* out = navNumberText[slot & 3];
    FormatReal(out, sizeof navNumberText[0], value, 19, 11, code < 20 ? 'D' : 'E');
    return out;
}

int CGenKvlRinex::EmitText(const std::string& text)
{
    outputCount = 0;
    if (text.size() > sizeof outputBuffer)
        return 0;
    std::memcpy(outputBuffer, text.data(), text.size());
    outputCount = static_cast<uint32_t>(text.size());
    return 1;
}

int CGenKvlRinex::GenEphHeader(int32_t code, int32_t system, const double* alpha, const double* beta,
                               const char* const* comments, const char* runBy, const GnssTime* fileDate,
                               int32_t buildNumber)
{
    outputCount = 0;
    const char* version = VersionText(code);
    if (!version)
        return 0;
    const bool rinex3 = !IsRinex2(code);
    std::string text = version;
    rinexobs::Format(text, "%s\n", TypeText(system, rinex3));

    int year, month, day, hour, minute, second;
    if (fileDate && fileDate->week != 0) {
        year = fileDate->year;
        month = fileDate->month;
        day = fileDate->day;
        hour = fileDate->hour;
        minute = fileDate->minute;
        second = std::isfinite(fileDate->second) && std::fabs(fileDate->second) < 1e9
                     ? static_cast<int>(fileDate->second)
                     : 0;
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        year = utc.tm_year + 1900;
        month = utc.tm_mon + 1;
        day = utc.tm_mday;
        hour = utc.tm_hour;
        minute = utc.tm_min;
        second = utc.tm_sec;
    }
    char date[96];
    if (rinex3)
        std::snprintf(date, sizeof date, "%04d%02d%02d %02d%02d%02d UTC", year, month, day, hour, minute,
                      second);
    else
        std::snprintf(date, sizeof date, "%02d-%s-%02d %02d:%02d", day, MonthName(month), year % 100, hour,
                      minute);
    // Texts longer than their fields are cut: the label must stay in column 61.
    rinexobs::Format(text, "%s%-12d%-20.20s%-20.20sPGM / RUN BY / DATE\n", "KvlRinex", buildNumber,
                     rinexobs::Printable(runBy).c_str(), date);

    if (alpha) {
        const char* format =
            rinex3 ? "GPSA %s%s%s%s       IONOSPHERIC CORR \n" : "  %s%s%s%s          ION ALPHA \n";
        rinexobs::Format(text, format, NavReal12(code, alpha[0], 0), NavReal12(code, alpha[1], 1),
                NavReal12(code, alpha[2], 2), NavReal12(code, alpha[3], 3));
    }
    if (beta) {
        const char* format =
            rinex3 ? "GPSB %s%s%s%s       IONOSPHERIC CORR \n" : "  %s%s%s%s          ION BETA \n";
        rinexobs::Format(text, format, NavReal12(code, beta[0], 0), NavReal12(code, beta[1], 1),
                NavReal12(code, beta[2], 2), NavReal12(code, beta[3], 3));
    }
    if (leapSeconds >= 0 && leapSeconds <= 999999)
        rinexobs::Format(text, "%6d%54s%-20s\n", leapSeconds, "", "LEAP SECONDS");
    // A long comment goes on as many lines as it needs rather than pushing its label out of place.
    for (const char* const* c = comments; c && *c; ++c) {
        const std::string comment = rinexobs::Printable(*c);
        const size_t length = comment.size();
        size_t at = 0;
        do {
            rinexobs::Format(text, "%-60.*sCOMMENT             \n", kCommentWidth, comment.c_str() + at);
            at += kCommentWidth;
        } while (at < length);
    }
    rinexobs::Format(text, "%60s%-20s\n", "", "END OF HEADER");
    return EmitText(text);
}

int CGenKvlRinex::GenEph(int32_t code, const GnssEph* eph)
{
    outputCount = 0;
    if (!eph)
        return 0;
    if (code == kEfFrameCode)
        return GenEphFrame(eph);
    if (IsRinex2(code))
        return GenEph2(code, *eph);
    return GenEph3(code, *eph);
}

int CGenKvlRinex::GenEph2(int32_t code, const GnssEph& eph)
{
    outputCount = 0;
    m_SV sv{};
    SVConvertTOm_SV(&eph.sat, &sv);
    if (sv.system == SysBds && eph.bdsSkip != 0)
        return 0;
    int prn = 0;
    switch (sv.system) {
    case SysGps: prn = eph.sat; break;
    case SysGlonass: prn = eph.sat - 37; break;
    case SysGalileo: prn = eph.sat - 1024; break;
    case SysBds: prn = eph.sat - 256; break;
    default: return sv.system; // no RINEX 2 record for this system
    }
    RecordValues r;
    ValuesOf(sv.system, eph, false, r);
    const GnssTime& t = eph.toc;
    std::string text;
    if (sv.system == SysGalileo)
        // The four-digit field takes the whole year.
        rinexobs::Format(text, "%02u %04u %2u %2u %2u %2u %02.0f", U(prn), U(t.year), U(t.month), U(t.day), U(t.hour),
                U(t.minute), t.second);
    else
        rinexobs::Format(text, "%2u %02u%3u%3u%3u%3u%5.1lf", U(prn), U(t.year % 100), U(t.month), U(t.day), U(t.hour),
                U(t.minute), t.second);
    rinexobs::Format(text, "%s%s%s \n", NavReal19(code, r.first[0], 0), NavReal19(code, r.first[1], 1),
            NavReal19(code, r.first[2], 2));
    for (int i = 0; i < r.lineCount; ++i)
        rinexobs::Format(text, "   %s%s%s%s \n", NavReal19(code, r.lines[i][0], 0), NavReal19(code, r.lines[i][1], 1),
                NavReal19(code, r.lines[i][2], 2), NavReal19(code, r.lines[i][3], 3));
    EmitText(text);
    return sv.system;
}

int CGenKvlRinex::GenEph3(int32_t code, const GnssEph& eph)
{
    outputCount = 0;
    m_SV sv{};
    SVConvertTOm_SV(&eph.sat, &sv);
    if (sv.system == SysBds && eph.bdsSkip != 0)
        return sv.system;
    const Rinex3Name* name = nullptr;
    for (const Rinex3Name& n : kRinex3Names)
        if (n.system == sv.system)
            name = &n;
    if (!name)
        return sv.system;
    const char letter = name->letter;
    const int prn = eph.sat - name->base;
    RecordValues r;
    ValuesOf(sv.system, eph, true, r);
    const GnssTime& t = eph.toc;
    std::string text;
    // Lines end at column 80, without a blank after the last number.
    if (sv.system == SysSbas)
        rinexobs::Format(text, "%c%02u %04u%3u%3u%3u%3u%3.0lf", letter, U(prn), U(t.year), U(t.month), U(t.day),
                U(t.hour), U(t.minute), t.second);
    else
        rinexobs::Format(text, "%c%02u %04u %2u %2u %2u %2u %02.0f", letter, U(prn), U(t.year), U(t.month), U(t.day),
                U(t.hour), U(t.minute), t.second);
    rinexobs::Format(text, "%s%s%s\n", NavReal19(code, r.first[0], 0), NavReal19(code, r.first[1], 1),
            NavReal19(code, r.first[2], 2));
    for (int i = 0; i < r.lineCount; ++i)
        rinexobs::Format(text, "    %s%s%s%s\n", NavReal19(code, r.lines[i][0], 0), NavReal19(code, r.lines[i][1], 1),
                NavReal19(code, r.lines[i][2], 2), NavReal19(code, r.lines[i][3], 3));
    EmitText(text);
    return sv.system;
}
