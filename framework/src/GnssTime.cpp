// GNSS week/seconds <-> calendar conversions, the GPS-UTC leap-second look-up and the build date.
// Stored files and peers depend on the exact rounding and range rules below.
#include "framework/DeGnssComm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace {
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr double kSecondsPerDay = 86400.0;
constexpr double kMaxSecondsOfWeek = 2.0 * gnsstime::kSecondsPerWeek;
// Day 0 of each time system as year and day of year.
constexpr int kGpsEpochYear = 1980;
constexpr int kGpsEpochDayOfYear = 6;
constexpr int kBdsEpochYear = 2006;
constexpr int kBdsEpochDayOfYear = 1;
// GPS day count of 2006-01-01, the first BDS day (week 1356).
constexpr int64_t kBdsEpochGpsDays = 1356 * 7;
constexpr double kGpsEpochJulianDate = 2444244.5;

bool IsLeapYear(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int YearLength(int64_t y)
{
    return IsLeapYear(y) ? 366 : 365;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days from 0001-01-01 to January 1st of year y (Gregorian); differences give the days between years in
// constant time, so a huge week cannot make the year count loop for long.
int64_t DaysBeforeYear(int64_t y)
{
    const int64_t p = y - 1;
    return 365 * p + FloorDiv(p, 4) - FloorDiv(p, 100) + FloorDiv(p, 400);
}

// Brings the seconds into 0..604800 (604800 itself stays), or zeroes an unusable week/seconds pair.
// The by-system variant never borrows below week 0; the plain one may give week -1.
void NormaliseWeekSeconds(int64_t& week, double& sec, bool borrowBelowZero)
{
    // Written as a negated range test so that NaN is rejected too.
    if (week < 0 || !(sec >= -gnsstime::kSecondsPerWeek && sec <= kMaxSecondsOfWeek)) {
        week = 0;
        sec = 0;
    }
    if (sec < 0) {
        sec += gnsstime::kSecondsPerWeek;
        if (week > 0 || borrowBelowZero)
            --week;
    }
    if (sec > gnsstime::kSecondsPerWeek) {
        sec -= gnsstime::kSecondsPerWeek;
        ++week;
    }
}

// Fills the calendar fields from a normalised week/seconds pair counted from the given epoch and returns
// the day of year.
int32_t WeekSecondsToCalendar(GnssTime* t, int64_t week, double sec, int epochYear, int epochDayOfYear)
{
    // Rounding up by 10 us shows a time just short of a full second as that second. The day is taken from
    // the rounded value as well, otherwise a time just short of midnight would land at 00:00 of its own day.
    const double rounded = sec + 1e-5;
    const int64_t dayOfWeek = static_cast<int64_t>(rounded / kSecondsPerDay); // 0..7; 7 is the next Sunday
    const int64_t days = 7 * week + dayOfWeek;

    int64_t year = epochYear + (days + 1) / 365;
    int64_t dayOfYear = days + epochDayOfYear - (DaysBeforeYear(year) - DaysBeforeYear(epochYear));
    // The 365-day estimate can be a year short around the first year end and drifts over by a leap day
    // every four years, so settle the year in both directions.
    while (dayOfYear <= 0) {
        --year;
        dayOfYear += YearLength(year);
    }
    while (dayOfYear > YearLength(year)) {
        dayOfYear -= YearLength(year);
        ++year;
    }

    int64_t rest = dayOfYear;
    int month = 0;
    for (;;) {
        const int len = kMonthDays[month] + (month == 1 && IsLeapYear(year) ? 1 : 0);
        if (rest <= len)
            break;
        rest -= len;
        ++month;
    }

    const int64_t hour = static_cast<int64_t>(rounded / 3600.0) - 24 * dayOfWeek;
    const int64_t minute = static_cast<int64_t>(rounded / 60.0) - 1440 * dayOfWeek - 60 * hour;
    double second = sec - 60.0 * minute - 3600.0 * hour - kSecondsPerDay * dayOfWeek;
    if (second < 0)
        second = 0;

    t->year = static_cast<int32_t>(year);
    t->month = month + 1;
    t->day = static_cast<int32_t>(rest);
    t->hour = static_cast<int32_t>(hour);
    t->minute = static_cast<int32_t>(minute);
    t->second = second;
    return static_cast<int32_t>(dayOfYear);
}

// Days since the epoch of the time system by the four-year leap rule (exact 1901-2099). The base counts
// (year - 1980) / 4 leap days and one more, and January/February of a leap year take that one back; this
// needs the 28-day February in the month sum. An hour of 24 or more carries whole days.
int64_t CalendarToDays(const GnssTime& t, int16_t sys)
{
    const int64_t year = t.year;
    const int64_t carriedDays = t.hour / 24;
    int64_t base = carriedDays;
    if (sys == TimeSysGps || sys == TimeSysBds)
        base += 365 * year + FloorDiv(year - kGpsEpochYear, 4) - 722704; // 722704: 1980-01-06 is day 0
    int64_t days = kDaysBeforeMonth[t.month - 1] + static_cast<int64_t>(t.day) + base - 1;
    if (t.month <= 2 && year % 4 == 0)
        --days;
    // BDS counts from the GPS count so that its non-leap epoch year cannot misplace the leap days.
    if (sys == TimeSysBds)
        days -= kBdsEpochGpsDays;
    return days;
}

void StoreWeekSeconds(GnssTime* t, int64_t days)
{
    const int64_t hourOfDay = t->hour % 24; // whole days were carried into the day count
    t->week = static_cast<int32_t>(days / 7);
    t->secondsOfWeek =
        60.0 * (60.0 * static_cast<double>(hourOfDay) + 1440.0 * static_cast<double>(days % 7) + t->minute) +
        t->second;
}

bool MonthValid(const GnssTime& t)
{
    return t.month >= 1 && t.month <= 12;
}

// Reads minDigits to maxDigits decimal digits; false when there are fewer.
bool ReadNumber(const char*& p, int minDigits, int maxDigits, int& value)
{
    value = 0;
    int n = 0;
    while (n < maxDigits && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        ++p;
        ++n;
    }
    return n >= minDigits;
}
} // namespace

void CDeGnssComm::WSymdsBySys(GnssTime* t)
{
    if (t == nullptr)
        return;
    int64_t week = t->week;
    double sec = t->secondsOfWeek;
    NormaliseWeekSeconds(week, sec, false);
    t->week = static_cast<int32_t>(week);
    t->secondsOfWeek = sec;

    if (TimeSystemOf(*t) == TimeSysBds) {
        WeekSecondsToCalendar(t, week, sec, kBdsEpochYear, kBdsEpochDayOfYear);
        // Re-derive week and seconds from the same calendar time read as GPS time.
        SetTimeSystem(*t, TimeSysGps);
        ymdsWSBySys(t);
        return;
    }
    // GPS, and any unknown system, which is read as GPS.
    WeekSecondsToCalendar(t, week, sec, kGpsEpochYear, kGpsEpochDayOfYear);
    SetTimeSystem(*t, TimeSysGps);
}

int CDeGnssComm::ymdsWSBySys(GnssTime* t)
{
    if (t == nullptr)
        return -1;
    t->week = 0;
    t->secondsOfWeek = 0;
    if (!MonthValid(*t))
        return -1;
    StoreWeekSeconds(t, CalendarToDays(*t, TimeSystemOf(*t)));
    return 0;
}

int CDeGnssComm::WSymds(GnssTime* t)
{
    if (t == nullptr)
        return 0;
    int64_t week = t->week;
    double sec = t->secondsOfWeek;
    NormaliseWeekSeconds(week, sec, true);
    t->week = static_cast<int32_t>(week);
    t->secondsOfWeek = sec;
    t->dayOfYear = WeekSecondsToCalendar(t, week, sec, kGpsEpochYear, kGpsEpochDayOfYear);
    return 1;
}

int CDeGnssComm::ymdsWS(GnssTime* t)
{
    if (t == nullptr)
        return 0;
    t->week = 0;
    t->secondsOfWeek = 0;
    if (!MonthValid(*t))
        return 0;
    StoreWeekSeconds(t, CalendarToDays(*t, TimeSysGps));
    return 1;
}

int32_t CDeGnssComm::GetLeapSec(double secondsOfWeek, const double* leapTable, int32_t week)
{
    if (leapTable == nullptr)
        return 0;
    const double julianDate = 7.0 * week + secondsOfWeek / 3600.0 / 24.0 + kGpsEpochJulianDate;
    for (int i = 0; i < gnsstime::kLeapTableSize; ++i) {
        if (leapTable[i] == 0)
            return i;
        // The last entry has no successor inside the table; it can only end the list.
        if (i + 1 < gnsstime::kLeapTableSize && leapTable[i] <= julianDate && julianDate < leapTable[i + 1])
            return i + 2;
    }
    return 101;
}

int32_t gnsstime::WeekNearReception(int32_t week, double secondsOfWeek, int32_t receptionWeek,
                                    double receptionSeconds)
{
    const double apart =
        (static_cast<double>(week) - receptionWeek) * kSecondsPerWeek + (secondsOfWeek - receptionSeconds);
    const double near = week - std::floor((apart + kSecondsPerWeek / 2) / kSecondsPerWeek);
    // A time of week that is no number, or a week that would leave int32, keeps the week given.
    if (!(near >= std::numeric_limits<int32_t>::min() && near <= std::numeric_limits<int32_t>::max()))
        return week;
    return static_cast<int32_t>(near);
}

double gnsstime::SecondsInWeek(int32_t week, double secondsOfWeek, int32_t recordWeek)
{
    return secondsOfWeek + (static_cast<double>(week) - recordWeek) * kSecondsPerWeek;
}

int32_t gnsstime::WeekOfSentRecord(int32_t week, double secondsOfWeek, int32_t receptionWeek,
                                   double receptionSeconds, double window)
{
    const int32_t near = WeekNearReception(week, secondsOfWeek, receptionWeek, receptionSeconds);
    if (near == week || std::abs(static_cast<int64_t>(week) - receptionWeek) > 1)
        return week;
    const double apart =
        (static_cast<double>(near) - receptionWeek) * kSecondsPerWeek + secondsOfWeek - receptionSeconds;
    return std::fabs(apart) <= window ? near : week;
}

double gnsstime::MoscowTimeOfDayNear(double moscowSecondsOfDay, double referenceUtcSeconds)
{
    constexpr double kDay = 86400.0;
    constexpr double kMoscowOffset = 10800.0; // Moscow time minus UTC
    // The day of the reference on the Moscow clock: near UTC midnight or 21:00 UTC the UTC day is the
    // wrong one.
    const double reference = referenceUtcSeconds + kMoscowOffset;
    double moscow = std::floor(reference / kDay) * kDay + moscowSecondsOfDay;
    if (moscow - reference > kDay / 2)
        moscow -= kDay;
    else if (reference - moscow > kDay / 2)
        moscow += kDay;
    return moscow - kMoscowOffset;
}

namespace {
constexpr int64_t kGpsEpochUnixSeconds = 315964800; // 1980-01-06 00:00:00 UTC
constexpr int64_t kLeapSeconds = 18;                // GPS time ahead of UTC since 2017
} // namespace

int64_t gnsstime::NowGps()
{
    return static_cast<int64_t>(std::time(nullptr)) - kGpsEpochUnixSeconds + kLeapSeconds;
}

int32_t gnsstime::CurrentGpsWeek()
{
    const int64_t now = NowGps();
    return std::max<int32_t>(1, static_cast<int32_t>(std::max<int64_t>(0, now) / kSecondsPerWeek));
}

int32_t gnsstime::LatestTenBitWeek(int32_t ownWeek)
{
    constexpr int32_t kHalfPeriod = 512;
    const int32_t today = CurrentGpsWeek();
    return ownWeek > today ? ownWeek + kHalfPeriod - 1 : today;
}

int64_t gnsstime::EndOfTodayGps()
{
    constexpr int64_t kDaySeconds = 86400;
    return (NowGps() - kLeapSeconds + kGpsEpochUnixSeconds) / kDaySeconds * kDaySeconds + kDaySeconds -
           kGpsEpochUnixSeconds + kLeapSeconds;
}

double gnsstime::TimeOfDayNear(double secondsOfDay, double referenceSeconds)
{
    constexpr double kDay = 86400.0;
    return std::round((referenceSeconds - secondsOfDay) / kDay) * kDay + secondsOfDay;
}

void gnsstime::SetGpsSeconds(GnssTime& t, double seconds)
{
    t.week = static_cast<int32_t>(std::floor(seconds / kSecondsPerWeek));
    t.secondsOfWeek = seconds - t.week * static_cast<double>(kSecondsPerWeek);
}

int CDeGnssComm::GetBuildDate()
{
    return gnsstime::BuildDateFromText(__DATE__);
}

int gnsstime::BuildDateFromText(const char* compileDate)
{
    static const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (compileDate == nullptr || std::strlen(compileDate) < 3)
        return 0;
    int month = 0; // an unknown name leaves month 0 in the result
    for (int i = 0; i < 12; ++i) {
        if (std::strncmp(compileDate, kMonthNames[i], 3) == 0) {
            month = i + 1;
            break;
        }
    }
    const char* p = compileDate + 3;
    if (*p != ' ')
        return 0;
    while (*p == ' ')
        ++p;
    int day = 0;
    if (!ReadNumber(p, 1, 2, day) || *p != ' ')
        return 0;
    while (*p == ' ')
        ++p;
    int year = 0;
    if (!ReadNumber(p, 4, 4, year))
        return 0;
    return year * 10000 + month * 100 + day - 20000000;
}
