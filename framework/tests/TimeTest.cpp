/*
 * Checks the GnssTime conversions of CDeGnssComm and gnsstime against the std::chrono civil
 * calendar. They cover week and seconds to calendar (WSymds, WSymdsBySys) and calendar to week and
 * seconds (ymdsWS, ymdsWSBySys). Further cases read BDS weeks as GPS, find the week nearest a
 * reception time, look up leap seconds in a date table and parse the build date. Day-by-day loops
 * compare both directions, while tables cover limits, rounding, resets and null records.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

#include "framework/DeGnssComm.h"

namespace {
using namespace std::chrono;

constexpr double kWeek = 604800.0;
// The loops subtract this day from a chrono day to get the expected day count, week and total
// seconds.
const sys_days kGpsEpoch = sys_days{1980y / January / 6};
// Like the GPS epoch this is a Sunday, so whole BDS weeks map to whole GPS weeks and BDS week 0 is
// GPS week 1356.
const sys_days kBdsEpoch = sys_days{2006y / January / 1};

GnssTime WeekTime(int32_t week, double sec, int16_t sys = TimeSysGps)
{
    GnssTime t{};
    t.week = week;
    t.secondsOfWeek = sec;
    SetTimeSystem(t, sys);
    return t;
}

GnssTime CalendarTime(int y, int mo, int d, int h, int mi, double s, int16_t sys = TimeSysGps)
{
    GnssTime t{};
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    // 77 marks week and seconds as unconverted: a conversion that skips them, or a failure that
    // should clear them, leaves 77 and fails the check.
    t.week = 77;
    t.secondsOfWeek = 77;
    SetTimeSystem(t, sys);
    return t;
}

// Collapses the week/seconds split into one number, so 2110 weeks and 129600 s give 1276257600 s.
double TotalSeconds(const GnssTime& t) { return t.week * kWeek + t.secondsOfWeek; }

struct Calendar {
    int year, month, day, hour, minute;
    double second;
};

void ExpectCalendar(const GnssTime& t, const Calendar& c)
{
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_NEAR(t.second, c.second, 1e-9);
}

// Holds 17 rising dates and a closing 9999999, then zeros up to kLeapTableSize, so index 18 is the
// first zero.
const std::vector<double> kDefaultLeapTable = [] {
    std::vector<double> table = {2445151, 2445516, 2446247, 2447161, 2447892, 2448257,
                                 2448804, 2449169, 2449534, 2450083, 2450630, 2451179,
                                 2453736, 2454832, 2456109, 2457204, 2457754, 9999999};
    table.resize(gnsstime::kLeapTableSize, 0.0);
    return table;
}();
} // namespace

// Both week-to-calendar conversions agree for GPS times with non-negative seconds.
TEST(TimeTest, WeekSecondsToCalendar)
{
    struct Case {
        const char* what;
        int32_t week;
        double sec;
        int32_t outWeek;
        double outSec;
        Calendar cal;
        int dayOfYear;
    };
    // Seconds may run to 1209600, a full week past the week given. Beyond that, below -604800, on
    // NaN or on a negative week the record resets to week 0, second 0. The calendar fields round
    // up to the next whole second from 5 µs before it, while the seconds of week keep the input.
    const Case cases[] = {
        {"epoch", 0, 0, 0, 0, {1980, 1, 6, 0, 0, 0}, 6},
        {"604800 s stays in its week", 0, 604800, 0, 604800, {1980, 1, 13, 0, 0, 0}, 13},
        {"604800.5 s moves on", 0, 604800.5, 1, 0.5, {1980, 1, 13, 0, 0, 0.5}, 13},
        {"1209600 s is the upper limit", 0, 1209600, 1, 604800, {1980, 1, 20, 0, 0, 0}, 20},
        {"negative week reset", -1, 5000, 0, 0, {1980, 1, 6, 0, 0, 0}, 6},
        {"seconds above limit reset", 3, 1209601, 0, 0, {1980, 1, 6, 0, 0, 0}, 6},
        {"seconds below limit reset", 3, -604801, 0, 0, {1980, 1, 6, 0, 0, 0}, 6},
        {"NaN seconds reset", 3, std::numeric_limits<double>::quiet_NaN(), 0, 0, {1980, 1, 6, 0, 0, 0}, 6},
        {"last second of 1980", 51, 345599, 51, 345599, {1980, 12, 31, 23, 59, 59}, 366},
        {"first day of 1981", 51, 345600, 51, 345600, {1981, 1, 1, 0, 0, 0}, 1},
        {"third day of 1981", 51, 518400, 51, 518400, {1981, 1, 3, 0, 0, 0}, 3},
        {"leap day 2000", 1051, 172800, 1051, 172800, {2000, 2, 29, 0, 0, 0}, 60},
        {"2100 is no leap year", 6269, 0, 6269, 0, {2100, 2, 28, 0, 0, 0}, 59},
        {"2100-03-01", 6269, 86400, 6269, 86400, {2100, 3, 1, 0, 0, 0}, 60},
        {"4 us before a full minute", 2110, 129659.999996, 2110, 129659.999996, {2020, 6, 15, 12, 1, 0}, 167},
        {"5 us before midnight", 0, 86399.999995, 0, 86399.999995, {1980, 1, 7, 0, 0, 0}, 7},
        {"5 us before week end", 0, 604799.999995, 0, 604799.999995, {1980, 1, 13, 0, 0, 0}, 13},
        {"fraction kept", 2110, 129600 + 3723.25, 2110, 129600 + 3723.25, {2020, 6, 15, 13, 2, 3.25}, 167},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GnssTime plain = WeekTime(c.week, c.sec);
        EXPECT_EQ(CDeGnssComm::WSymds(&plain), 1);
        EXPECT_EQ(plain.week, c.outWeek);
        EXPECT_DOUBLE_EQ(plain.secondsOfWeek, c.outSec);
        ExpectCalendar(plain, c.cal);
        EXPECT_EQ(plain.dayOfYear, c.dayOfYear);

        GnssTime bySys = WeekTime(c.week, c.sec);
        bySys.dayOfYear |= 0x00AB0000; // the upper half is not the time system's and must survive
        CDeGnssComm::WSymdsBySys(&bySys);
        EXPECT_EQ(bySys.week, c.outWeek);
        EXPECT_DOUBLE_EQ(bySys.secondsOfWeek, c.outSec);
        ExpectCalendar(bySys, c.cal);
        // In this record the lower half of dayOfYear ends up holding the time-system code, GPS
        // here, instead of a day number as in the plain record.
        EXPECT_EQ(bySys.dayOfYear, 0x00AB0000 | TimeSysGps);
    }
}

// Week 0 cannot borrow in the by-system conversion; the plain one goes to week -1.
TEST(TimeTest, NegativeSecondsBorrowFromPreviousWeek)
{
    // The by-system call keeps week 0 and adds a week to the seconds, giving 604799 s and
    // 1980-01-12, one week later than the plain result.
    GnssTime bySys = WeekTime(0, -1);
    CDeGnssComm::WSymdsBySys(&bySys);
    EXPECT_EQ(bySys.week, 0);
    EXPECT_DOUBLE_EQ(bySys.secondsOfWeek, 604799);
    ExpectCalendar(bySys, {1980, 1, 12, 23, 59, 59});

    GnssTime plain = WeekTime(0, -1);
    CDeGnssComm::WSymds(&plain);
    EXPECT_EQ(plain.week, -1);
    EXPECT_DOUBLE_EQ(plain.secondsOfWeek, 604799);
    ExpectCalendar(plain, {1980, 1, 5, 23, 59, 59});
    EXPECT_EQ(plain.dayOfYear, 5);

    // Away from week 0 both borrow alike: 2110 and -0.5 s become 2109 and 604800 - 0.5 = 604799.5
    // s.
    for (bool useBySys : {false, true}) {
        GnssTime t = WeekTime(2110, -0.5);
        useBySys ? CDeGnssComm::WSymdsBySys(&t) : static_cast<void>(CDeGnssComm::WSymds(&t));
        EXPECT_EQ(t.week, 2109);
        EXPECT_DOUBLE_EQ(t.secondsOfWeek, 604799.5);
        ExpectCalendar(t, {2020, 6, 13, 23, 59, 59.5});
    }
}

TEST(TimeTest, BdsWeekSecondsBecomeGpsOfSameCalendarTime)
{
    struct Case {
        int32_t week;
        double sec;
        Calendar cal;
        int32_t gpsWeek;
        double gpsSec;
    };
    // GPS week is BDS week + 1356 with the same seconds, so 156 gives 1512 and 730 gives 2086. The
    // calendar fields keep the BDS date, and seconds within 5 µs of a whole second come out
    // rounded: 86399.999995 becomes 86400.
    const Case cases[] = {
        {0, 0, {2006, 1, 1, 0, 0, 0}, 1356, 0},
        {0, 604800, {2006, 1, 8, 0, 0, 0}, 1357, 0},
        {0, 86399.999995, {2006, 1, 2, 0, 0, 0}, 1356, 86400},
        {156, 4 * 86400 + 43200.5, {2009, 1, 1, 12, 0, 0.5}, 1512, 4 * 86400 + 43200.5},
        {730, 0, {2019, 12, 29, 0, 0, 0}, 2086, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "BDS week " << c.week << " sec " << c.sec);
        GnssTime t = WeekTime(c.week, c.sec, TimeSysBds);
        CDeGnssComm::WSymdsBySys(&t);
        ExpectCalendar(t, c.cal);
        EXPECT_EQ(TimeSystemOf(t), TimeSysGps);
        EXPECT_EQ(t.week, c.gpsWeek);
        EXPECT_NEAR(t.secondsOfWeek, c.gpsSec, 1e-9);
    }
}

TEST(TimeTest, UnknownTimeSystemReadAsGps)
{
    // Time system 2 gets no shift: week and seconds stay 1051 and 172800, and the system becomes
    // GPS.
    GnssTime t = WeekTime(1051, 172800, 2);
    CDeGnssComm::WSymdsBySys(&t);
    ExpectCalendar(t, {2000, 2, 29, 0, 0, 0});
    EXPECT_EQ(TimeSystemOf(t), TimeSysGps);
    EXPECT_EQ(t.week, 1051);
    EXPECT_DOUBLE_EQ(t.secondsOfWeek, 172800);
}

// A week near the int32 limit (year ~41 million) must neither overflow nor take long.
TEST(TimeTest, HugeWeekGivesValidCalendar)
{
    // int32 max - 1 weeks is about 15 billion days, some 41 million years after 1980, so only each
    // field's range is checked.
    GnssTime t = WeekTime(std::numeric_limits<int32_t>::max() - 1, 604800);
    CDeGnssComm::WSymds(&t);
    EXPECT_GT(t.year, 41000000);
    EXPECT_LT(t.year, 42000000);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_GE(t.dayOfYear, 1);
    EXPECT_LE(t.dayOfYear, 366);
}

TEST(TimeTest, CalendarToWeekSeconds)
{
    struct Case {
        const char* what;
        GnssTime in;
        int32_t week;
        double sec;
    };
    // 1980-03-01 is 26 January days after the 6th plus 29 February days, 55 days in all, giving
    // week 7 and 6 × 86400 = 518400 s. Hour 30 on the epoch day gives 30 × 3600 = 108000 s.
    const Case cases[] = {
        {"epoch", CalendarTime(1980, 1, 6, 0, 0, 0), 0, 0},
        {"after the first leap day", CalendarTime(1980, 3, 1, 0, 0, 0), 7, 518400},
        {"February of a leap year", CalendarTime(1984, 2, 29, 0, 0, 0), 216, 259200},
        {"leap day 2000", CalendarTime(2000, 2, 29, 0, 0, 0), 1051, 172800},
        {"time of day", CalendarTime(2020, 6, 15, 13, 2, 3.25), 2110, 129600 + 3723.25},
        {"hour 24 carries one day only", CalendarTime(1980, 1, 12, 24, 0, 0), 1, 0},
        {"hour 30", CalendarTime(1980, 1, 6, 30, 0, 0), 0, 108000},
        {"minutes and seconds past their range add up", CalendarTime(1980, 1, 6, 0, 61, 61), 0, 3721},
        // Before the epoch the week counts towards zero and the seconds go negative.
        {"last second of 1979", CalendarTime(1979, 12, 31, 23, 59, 59), 0, -432001},
        // The four-year rule takes 2100 as a leap year: one day late from March 2100.
        {"2100-03-01 (four-year rule)", CalendarTime(2100, 3, 1, 0, 0, 0), 6269, 172800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GnssTime plain = c.in;
        // Success is 1 from ymdsWS but 0 from ymdsWSBySys, and their failure codes are 0 and -1,
        // so the two results are checked separately.
        EXPECT_EQ(CDeGnssComm::ymdsWS(&plain), 1);
        EXPECT_EQ(plain.week, c.week);
        EXPECT_NEAR(plain.secondsOfWeek, c.sec, 1e-9);

        GnssTime bySys = c.in;
        EXPECT_EQ(CDeGnssComm::ymdsWSBySys(&bySys), 0);
        EXPECT_EQ(bySys.week, c.week);
        EXPECT_NEAR(bySys.secondsOfWeek, c.sec, 1e-9);
    }
}

TEST(TimeTest, MonthOutOfRangeFailsAndClearsWeek)
{
    // Months outside 1 to 12, down to INT_MIN, fail in both conversions and leave week and seconds
    // at 0 rather than at the starting 77.
    for (int month : {0, 13, -5, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(month);
        GnssTime plain = CalendarTime(2020, month, 1, 0, 0, 0);
        EXPECT_EQ(CDeGnssComm::ymdsWS(&plain), 0);
        EXPECT_EQ(plain.week, 0);
        EXPECT_EQ(plain.secondsOfWeek, 0);

        GnssTime bySys = CalendarTime(2020, month, 1, 0, 0, 0, TimeSysBds);
        EXPECT_EQ(CDeGnssComm::ymdsWSBySys(&bySys), -1);
        EXPECT_EQ(bySys.week, 0);
        EXPECT_EQ(bySys.secondsOfWeek, 0);
    }
}

// Every day 1901-2099, GPS and BDS, against the civil calendar.
TEST(TimeTest, CalendarToWeekSecondsExactFrom1901To2099)
{
    // Limited to 1901-2099 because the four-year leap rule matches the Gregorian calendar only
    // there; 1900 and 2100 are not leap years.
    const sys_days first{1901y / January / 1};
    const sys_days last{2099y / December / 31};
    int n = 0;
    for (sys_days day = first; day <= last; day += days{1}, ++n) {
        const year_month_day ymd{day};
        // Time of day advances 3677 s per day modulo 86400, so it takes many values across the
        // loop. Even at 2400 the product stays within int, and the added 0.25 s is a fraction a
        // double holds exactly.
        const int tod = (n * 3677) % 86400;
        GnssTime gps = CalendarTime(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), tod / 3600,
                                    tod / 60 % 60, tod % 60 + 0.25);
        GnssTime bds = gps;
        SetTimeSystem(bds, TimeSysBds);
        ASSERT_EQ(CDeGnssComm::ymdsWS(&gps), 1);
        ASSERT_EQ(CDeGnssComm::ymdsWSBySys(&bds), 0);
        // Days before an epoch count negative, so the expected total seconds are negative too.
        ASSERT_DOUBLE_EQ(TotalSeconds(gps), (day - kGpsEpoch).count() * 86400.0 + tod + 0.25) << n;
        ASSERT_DOUBLE_EQ(TotalSeconds(bds), (day - kBdsEpoch).count() * 86400.0 + tod + 0.25) << n;
    }
}

// Every day from the GPS epoch to 2400 against the civil calendar, and back again up to 2099.
TEST(TimeTest, WeekSecondsToCalendarEveryDay)
{
    const sys_days last{2400y / December / 31};
    // ymdsWS follows the four-year rule, so the round trip stops before 2100. WSymds alone is
    // checked through 2400, across the non-leap 2100, 2200 and 2300.
    const sys_days reverseLimit{2100y / January / 1};
    for (int n = 0; kGpsEpoch + days{n} <= last; ++n) {
        const sys_days day = kGpsEpoch + days{n};
        const year_month_day ymd{day};
        const int dayOfYear = (day - sys_days{ymd.year() / January / 1}).count() + 1;
        const int tod = (n * 3677) % 86400;
        // Day n is weekday n % 7 of week n / 7. With tod and 0.5 s added, this gives the week and
        // seconds that must produce the day's calendar and time.
        const double sec = (n % 7) * 86400.0 + tod + 0.5;

        GnssTime t = WeekTime(n / 7, sec);
        ASSERT_EQ(CDeGnssComm::WSymds(&t), 1);
        ASSERT_EQ(t.year, int(ymd.year())) << n;
        ASSERT_EQ(t.month, int(unsigned(ymd.month()))) << n;
        ASSERT_EQ(t.day, int(unsigned(ymd.day()))) << n;
        ASSERT_EQ(t.dayOfYear, dayOfYear) << n;
        ASSERT_EQ(t.hour * 3600 + t.minute * 60 + t.second, tod + 0.5) << n;

        if (day >= reverseLimit)
            continue;
        // t now holds the calendar fields just produced, so converting back must return the
        // original week and seconds.
        ASSERT_EQ(CDeGnssComm::ymdsWS(&t), 1);
        ASSERT_EQ(t.week, n / 7) << n;
        ASSERT_DOUBLE_EQ(t.secondsOfWeek, sec) << n;

        if (day >= kBdsEpoch) {
            const int bdsDays = (day - kBdsEpoch).count();
            // The same instant is counted from the BDS epoch; the by-system call must return the
            // GPS week and seconds of that day.
            GnssTime bds = WeekTime(bdsDays / 7, (bdsDays % 7) * 86400.0 + tod + 0.5, TimeSysBds);
            CDeGnssComm::WSymdsBySys(&bds);
            ASSERT_EQ(bds.day, int(unsigned(ymd.day()))) << n;
            ASSERT_EQ(bds.week, n / 7) << n;
            ASSERT_DOUBLE_EQ(bds.secondsOfWeek, sec) << n;
        }
    }
}

TEST(TimeTest, NullRecordIsRejected)
{
    // This call returns nothing, so its null case only has to return without crashing; the others
    // report failure as 0, 0 and -1.
    CDeGnssComm::WSymdsBySys(nullptr);
    EXPECT_EQ(CDeGnssComm::WSymds(nullptr), 0);
    EXPECT_EQ(CDeGnssComm::ymdsWS(nullptr), 0);
    EXPECT_EQ(CDeGnssComm::ymdsWSBySys(nullptr), -1);
}

// A week field is the week of transmission; the toe or toc it goes with may lie across the week's end
// from it. The week returned keeps the time within half a week of reception, [-302400, 302400) s.
TEST(TimeTest, WeekNearReception)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // Example: week 2300 at 0 s against reception at 604000 s is -604000 s away, below -302400, so
    // a week is added, giving 2301. 302500 against 100 is exactly +302400, outside the half-open
    // range, so a week is taken off, giving 2299. A NaN on either side leaves the week field as
    // given, and at kMax the week stays instead of wrapping.
    struct Case {
        const char* what;
        int32_t week;
        double sow;
        int32_t rxWeek;
        double rxSow;
        int32_t expected;
    } const cases[] = {
        {"toe 0 broadcast late in week W is the start of W+1", 2300, 0, 2300, 604000, 2301},
        {"toe 7200 broadcast before midnight", 2300, 7200, 2300, 597600, 2301},
        {"toe late in W-1 still broadcast early in W", 2300, 604000, 2300, 100, 2299},
        {"mid-week", 2300, 302400, 2300, 300000, 2300},
        {"toe in the hour before reception", 2300, 600000, 2300, 604790, 2300},
        {"toe 0 received in the first second of its week", 2300, 0, 2300, 0.5, 2300},
        {"exactly half a week before stays", 2300, 0, 2300, 302400, 2300},
        {"exactly half a week after goes back", 2300, 302500, 2300, 100, 2299},
        // A reception week far from the week field (a rollover-resolved or stale field) still decides.
        {"reception three weeks on", 1000, 20, 1003, 10, 1003},
        {"reception a week on, toe across its start", 1000, 604700, 1001, 50, 1000},
        {"no time of week", 2300, kNaN, 2301, 10, 2300},
        {"no reception time", 2300, 0, 2300, kNaN, 2300},
        {"beyond int32", kMax, 0, kMax, 604000, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gnsstime::WeekNearReception(c.week, c.sow, c.rxWeek, c.rxSow), c.expected);
    }
}

TEST(LeapSecTest, DefaultTable)
{
    // Week/seconds of the table dates: first 1982-07-01, second 1983-07-01, last 2017-01-01.
    struct Case {
        const char* what;
        int32_t week;
        double sec;
        int32_t leap;
    };
    // GetLeapSec takes seconds, table and week in that order. Cases expect 2 at the first date and
    // one more at each later date, up to 18 from the last date on, however far past the closing
    // entry.
    const Case cases[] = {
        {"before the first date: index of the first zero entry", 129, 302399, 18},
        {"GPS epoch", 0, 0, 18},
        {"first date", 129, 302400, 2},
        {"just before the second date", 181, 388799, 2},
        {"second date", 181, 388800, 3},
        {"just before the last date", 1929, 561599, 17},
        {"last date", 1929, 561600, 18},
        {"2020", 2110, 129600, 18},
        {"past the closing entry", 2000000, 0, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CDeGnssComm::GetLeapSec(c.sec, kDefaultLeapTable.data(), c.week), c.leap);
    }
}

TEST(LeapSecTest, FullTableAndNull)
{
    // 100 dates without a zero: the search must end at the last entry.
    std::vector<double> full(gnsstime::kLeapTableSize);
    for (int i = 0; i < gnsstime::kLeapTableSize; ++i)
        full[i] = 2444244.5 + 7.0 * (i + 1);
    // Entries rise by 7 each, and the expected result is one more than the week: 1 gives 2 and 99
    // gives 100. From week 100 on it stays 101.
    EXPECT_EQ(CDeGnssComm::GetLeapSec(0, full.data(), 1), 2);
    EXPECT_EQ(CDeGnssComm::GetLeapSec(0, full.data(), 99), 100);
    EXPECT_EQ(CDeGnssComm::GetLeapSec(0, full.data(), 100), 101);
    EXPECT_EQ(CDeGnssComm::GetLeapSec(0, full.data(), 5000), 101);

    EXPECT_EQ(CDeGnssComm::GetLeapSec(0, nullptr, 2110), 0);
}

TEST(BuildDateTest, FromCompileDateText)
{
    struct Case {
        const char* text;
        int date;
    };
    // Text in the "Mmm dd yyyy" layout of __DATE__, with the day space-padded, becomes yymmdd: Sep
    // 28 2020 gives 20 × 10000 + 9 × 100 + 28 = 200928, and year 2000 gives just 101. Short text,
    // a two-digit year, a missing space or a non-digit day gives 0.
    const Case cases[] = {
        {"Sep 28 2020", 200928},
        {"Sep  8 2020", 200908},
        {"Jan  1 2000", 101},
        {"Dec 31 2099", 991231},
        {"Foo 28 2020", 200028}, // unknown month name gives month 0
        {nullptr, 0},
        {"", 0},
        {"Se", 0},
        {"Sep", 0},
        {"Sep 28", 0},
        {"Sep 28 20", 0},
        {"Sep xx 2020", 0},
        {"Sep282020", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(gnsstime::BuildDateFromText(c.text), c.date);
    }

    // The actual build date is not fixed, so only its fields' ranges are checked.
    const int built = CDeGnssComm::GetBuildDate();
    EXPECT_GE(built / 10000, 20);
    EXPECT_GE(built / 100 % 100, 1);
    EXPECT_LE(built / 100 % 100, 12);
    EXPECT_GE(built % 100, 1);
    EXPECT_LE(built % 100, 31);
}
