// The time head of every epoch, navigation and ephemeris record.
#pragma once

#include <cstdint>

struct GnssTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    double second;
    // Day of year after WSymds; the by-system conversions keep the time system in its low 16 bits.
    int32_t dayOfYear;
    int32_t week;
    double secondsOfWeek;
};
static_assert(sizeof(GnssTime) == 48);

enum GnssTimeSystem : int16_t { TimeSysGps = 1, TimeSysBds = 4 };

// The time system lives in the low 16 bits of dayOfYear.
inline int16_t TimeSystemOf(const GnssTime& t)
{
    return static_cast<int16_t>(t.dayOfYear & 0xFFFF);
}
inline void SetTimeSystem(GnssTime& t, int16_t sys)
{
    t.dayOfYear =
        static_cast<int32_t>((static_cast<uint32_t>(t.dayOfYear) & 0xFFFF0000u) | static_cast<uint16_t>(sys));
}

namespace gnsstime {
constexpr int kSecondsPerWeek = 604800;
constexpr double kBdsBehindGps = 14.0; // BDS time is GPS time less 14 s
constexpr int kLeapTableSize = 100;
constexpr double kLeapTableEnd = 9999999.0;
// A broadcast week field may belong to the time of transmission while its toe or toc lies across a week's
// end. The week, counted from the given one, that puts the time of week within half a week of the
// reception time (week and seconds in the same time scale): [-302400, 302400) s from it.
int32_t WeekNearReception(int32_t week, double secondsOfWeek, int32_t receptionWeek, double receptionSeconds);
// A time of week (seconds of `week`) counted from the start of `recordWeek` instead, as a navigation
// record gives its transmission time against the week it is written with: beyond 604800 s or below 0
// where the two weeks differ.
double SecondsInWeek(int32_t week, double secondsOfWeek, int32_t recordWeek);
// The same for a record dated by its own week field first: the week next to it only where that puts the
// time within the window (seconds) of the reception time, across a week's end. A field more than a week from
// the reception week, or a time further off, is of a record sent at another time (by a recording of its
// own): it stands.
int32_t WeekOfSentRecord(int32_t week, double secondsOfWeek, int32_t receptionWeek, double receptionSeconds,
                         double window = 86400.0);
// UTC seconds of the week of a Moscow time of day (a GLONASS t_b), on the Moscow day that puts it within
// half a day of the reference (UTC seconds of the same week); the result may lie before 0 or past a week.
double MoscowTimeOfDayNear(double moscowSecondsOfDay, double referenceUtcSeconds);
// A time of day (s) on the day that puts it nearest the reference: seconds in the reference's scale.
double TimeOfDayNear(double secondsOfDay, double referenceSeconds);
// Sets the week and seconds of week of a time from its GPS seconds since the GPS epoch; the calendar fields
// are left as they are.
void SetGpsSeconds(GnssTime& t, double seconds);
// GPS seconds from the GPS epoch at the moment of conversion (the system clock, UTC): no observation lies
// after it.
int64_t NowGps();
// The GPS week of that moment, week 1 at least: nothing is dated before GPS week 1, and a clock before it
// (before 1980, as a board without a clock starts) is taken as in week 1.
int32_t CurrentGpsWeek();
// The latest week a 10-bit GPS week field may be placed in: today's (CurrentGpsWeek), or where the data's own
// date (GPS week `ownWeek`, 0 for none) lies after a clock set before it (one never set), the last of the 1024
// weeks nearest that date: the clock bounds only data without a date.
int32_t LatestTenBitWeek(int32_t ownWeek);
// GPS seconds from the GPS epoch at the end of today (UTC) on the system clock: no record's time lies after
// it (a record may be sent for a time hours after its reception).
int64_t EndOfTodayGps();
// Build date yymmdd from a compile-date text in the form "Mmm dd yyyy"; 0 when unreadable.
int BuildDateFromText(const char* compileDate);
} // namespace gnsstime
