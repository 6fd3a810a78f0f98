// Ephemeris messages 1019, 1020, 1042 and 1046 from encoder-built frames: weeks, dates and the fields
// that the real recordings leave untested.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Rtcm3Harness.h"
#include "RtcmEncoder.h"
#include "testsupport/Rinex.h"
#include "testsupport/Setup.h"

using rtcmtest::BitWriter;
using rtcmtest::Frame;
using rtcmtest::Glo;
using rtcmtest::Glo1020;
using rtcmtest::Gps1019;
using rtcmtest::Plugin;

namespace {
constexpr double kPi = 3.141592653589793;

// toc and toe in 8 s units.
std::vector<uint8_t> Bds1042(int id, int week, int timeUnits = 100)
{
    const auto t = static_cast<uint64_t>(timeUnits);
    BitWriter w;
    w.U(12, 1042).U(6, static_cast<uint64_t>(id)).U(13, static_cast<uint64_t>(week)).U(4, 2).S(14, 1).U(5, 3);
    w.U(17, t).S(11, -1).S(22, 1).S(24, -2).U(5, 4).S(18, -3).S(16, 1).S(32, 2).S(18, 3).U(32, 4);
    w.S(18, -4).U(32, 5).U(17, t).S(18, 5).S(32, 6).S(18, 6).S(32, 7).S(18, 7).S(32, 8).S(24, 9);
    w.S(10, -12).S(10, 34).U(1, 1);
    return w.Bytes();
}

// toc and toe in 60 s units.
std::vector<uint8_t> Gal1046(int id, int week, int e5bHealth, int e5bValid, int e1Health, int e1Valid,
                             int timeUnits = 100)
{
    const auto t = static_cast<uint64_t>(timeUnits);
    BitWriter w;
    w.U(12, 1046).U(6, static_cast<uint64_t>(id)).U(12, static_cast<uint64_t>(week)).U(10, 77).U(8, 107);
    w.S(14, 1).U(14, t).S(6, -1).S(21, 1).S(31, -1).S(16, 1).S(16, 1).S(32, 1).S(16, 1).U(32, 1);
    w.S(16, 1).U(32, 1).U(14, t).S(16, 1).S(32, 1).S(16, 1).S(32, 1).S(16, 1).S(32, 1).S(24, 1);
    w.S(10, -5).S(10, 6).U(2, static_cast<uint64_t>(e5bHealth)).U(1, static_cast<uint64_t>(e5bValid));
    w.U(2, static_cast<uint64_t>(e1Health)).U(1, static_cast<uint64_t>(e1Valid)).U(2, 0);
    return w.Bytes();
}

// An MSM without satellites: only its epoch time (in its system's time) counts here.
std::vector<uint8_t> MsmAt(int number, double seconds)
{
    rtcmtest::Msm m;
    m.number = number;
    m.epochMs = static_cast<uint64_t>(std::llround(seconds * 1000));
    return Frame(rtcmtest::MsmBody(m));
}

std::vector<uint8_t> Legacy1004At(double seconds)
{
    BitWriter w;
    w.U(12, 1004).U(12, 0).U(30, static_cast<uint64_t>(std::llround(seconds * 1000))).U(1, 0).U(5, 0).U(4, 0);
    return Frame(w.Bytes());
}
} // namespace

// The default week of the options is the lower bound of a 10-bit week: whole rollovers are added up to
// it. BDS and Galileo weeks are made GPS weeks first; their wider fields reach as much further back (the
// 12-bit Galileo week rolls over at 4096, the 13-bit BDS week at 8192), so that the default week of today
// leaves a whole week of theirs as it is. A 10-bit week is never raised after today.
TEST(Rtcm3Eph, WeeksAgainstTheDefaultWeek)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        int32_t defaultWeek;
        double week;
    };
    const Case cases[] = {
        {"GPS", Gps1019(1, 1000, 0), 2000, 2024},
        {"GPS", Gps1019(1, 1000, 0), 1500, 2024},
        // Raised past today (to 3048) it lies in the period before: never after today.
        {"GPS", Gps1019(1, 1000, 0), 2048, 2024},
        {"GPS", Gps1019(1, 1000, 0), 0, 1000},
        {"GPS", Gps1019(1, 1000, 0), 1000, 1000},
        {"BDS", Bds1042(1, 800), 0, 2156},
        {"BDS", Bds1042(1, 800), 2156, 2156},
        {"Galileo", Gal1046(1, 1100, 0, 0, 0, 0), 2100, 2124},
        {"Galileo", Gal1046(1, 1100, 0, 0, 0, 0), 0, 2124},
        {"Galileo", Gal1046(1, 1100, 0, 0, 0, 0), 2125, 2124},
        {"Galileo", Gal1046(1, 1100, 0, 0, 0, 0), 5197, 6220},
        {"BDS", Bds1042(1, 800), 3200, 2156},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " default " + std::to_string(c.defaultWeek));
        p.settings.options.defaultWeek = c.defaultWeek;
        ASSERT_EQ(p.Decode(Frame(c.body)), 1);
        EXPECT_EQ(p.status.resultCode, 2);
        EXPECT_EQ(p.eph.weekD, c.week);
        EXPECT_EQ(p.eph.toc.week, static_cast<int32_t>(c.week));
        EXPECT_EQ(TimeSystemOf(p.eph.toc), TimeSysGps);
    }
}

TEST(Rtcm3Eph, GpsFieldsAndTime)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    p.settings.options.defaultWeek = 2000;
    // Satellite id 0 stands for PRN 32; the time of clock gives the calendar of the time head.
    ASSERT_EQ(p.Decode(Frame(Gps1019(0, 1000, 21600, 0x3F, int64_t{1} << 31 | 0))), 1);
    const GnssEph& e = p.eph;
    EXPECT_EQ(p.status.resultCode, 2);
    EXPECT_EQ(e.sat, 32);
    EXPECT_EQ(e.accuracy, 32.0); // URA index 7 in metres
    EXPECT_EQ(e.IDOT, -std::ldexp(kPi, -43));
    EXPECT_EQ(e.IODE, 45);
    EXPECT_EQ(e.tocSow, 345600);
    EXPECT_EQ(e.af2, -std::ldexp(1.0, -55));
    EXPECT_EQ(e.af1, std::ldexp(2.0, -43));
    EXPECT_EQ(e.af0, -std::ldexp(3.0, -31));
    EXPECT_EQ(e.IODC, 1023);
    EXPECT_EQ(e.Crs, std::ldexp(4.0, -5));
    EXPECT_EQ(e.M0, -kPi); // the most negative 32-bit value
    EXPECT_EQ(e.e, std::ldexp(4294967295.0, -33));
    EXPECT_EQ(e.sqrtA, std::ldexp(2702000000.0, -19));
    EXPECT_EQ(e.toe, 345600);
    EXPECT_EQ(e.ttm, 345600);
    EXPECT_EQ(e.OMEGAdot, std::ldexp(14 * kPi, -43));
    EXPECT_EQ(e.TGD, -std::ldexp(15.0, -31));
    EXPECT_EQ(e.TGD2, 0);
    EXPECT_EQ(e.health, 0x3F);
    EXPECT_EQ(e.toc.week, 2024);
    EXPECT_EQ(e.toc.secondsOfWeek, 345600);
    // Week 2024 began on 2018-10-21.
    EXPECT_EQ(e.toc.year, 2018);
    EXPECT_EQ(e.toc.month, 10);
    EXPECT_EQ(e.toc.day, 25);
    EXPECT_EQ(e.toc.hour, 0);

    // A message cut short hands out nothing.
    auto body = Gps1019(1, 1000, 0);
    body.resize(body.size() - 10);
    ASSERT_EQ(p.Decode(Frame(body)), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 1019);
}

// GLONASS: values in the record's Kepler places, km turned into m; tb dated with the last GPS
// ephemeris on the Moscow day nearest to it, in UTC; the leap seconds go into the toe field.
TEST(Rtcm3Eph, GlonassFieldsAndDate)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    p.settings.options.defaultWeek = 2000;

    // Without a GPS ephemeris there is no date to give.
    ASSERT_EQ(p.Decode(Frame(Glo1020(Glo{}))), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 1020);

    ASSERT_EQ(p.Decode(Frame(Gps1019(1, 1000, 21600))), 1); // toc Thursday 00:00 of week 2024
    ASSERT_EQ(p.Decode(Frame(Glo1020(Glo{}))), 1);
    const GnssEph& e = p.eph;
    EXPECT_EQ(p.status.resultCode, 2);
    EXPECT_EQ(e.sat, 40);
    EXPECT_EQ(e.OMEGA0, -5);
    EXPECT_EQ(e.af2, 2 * 3600 + 1800 + 30 - 10800 + 86400); // tk before 03:00 Moscow: the UTC day before
    // The message's health bit is the top bit of B_n.
    EXPECT_EQ(e.health, 4);
    EXPECT_EQ(e.af0, std::ldexp(-5.0, -20) * 1000);
    EXPECT_EQ(e.af1, std::ldexp(6.0, -11) * 1000);
    EXPECT_EQ(e.M0, std::ldexp(-1.0, -30) * 1000);
    EXPECT_EQ(e.e, std::ldexp(-10.0, -20) * 1000);
    EXPECT_EQ(e.deltaN, std::ldexp(12.0, -11) * 1000);
    EXPECT_EQ(e.sqrtA, std::ldexp(-2.0, -30) * 1000);
    EXPECT_EQ(e.i0, std::ldexp(-15.0, -20) * 1000);
    EXPECT_EQ(e.OMEGAdot, std::ldexp(18.0, -11) * 1000);
    EXPECT_EQ(e.IDOT, std::ldexp(-3.0, -30) * 1000);
    EXPECT_EQ(e.weekD, std::ldexp(-3.0, -40));
    EXPECT_EQ(e.tocSow, std::ldexp(7.0, -30));
    EXPECT_EQ(e.omega, 0);
    EXPECT_EQ(e.toe, 18); // leap seconds of 2018
    EXPECT_EQ(e.toc.week, 2024);
    EXPECT_EQ(e.toc.secondsOfWeek, 4 * 86400 + 40 * 900 - 10800);

    // Moscow midnight between the GPS time of clock and tb: the GPS ephemeris at 22:00 UTC (01:00
    // Moscow, next day) dates tb 02:15 Moscow on the Moscow day after its own UTC day.
    ASSERT_EQ(p.Decode(Frame(Gps1019(1, 1000, (4 * 86400 + 22 * 3600) / 16))), 1);
    Glo g;
    g.tb = 9;
    ASSERT_EQ(p.Decode(Frame(Glo1020(g))), 1);
    EXPECT_EQ(e.toc.secondsOfWeek, 4 * 86400 + 23 * 3600 + 900);
    EXPECT_EQ(e.toc.hour, 23);
    EXPECT_EQ(e.toc.minute, 15);
    // tb late in the Moscow day before: the day of the reference is not taken blindly.
    ASSERT_EQ(p.Decode(Frame(Gps1019(1, 1000, (4 * 86400 + 21 * 3600) / 16))), 1);
    g.tb = 95; // 23:45 Moscow
    ASSERT_EQ(p.Decode(Frame(Glo1020(g))), 1);
    EXPECT_EQ(e.toc.secondsOfWeek, 4 * 86400 + 20 * 3600 + 2700);

    // Week start: tb 00:15 Moscow of Sunday is Saturday 21:15 UTC of the week before.
    ASSERT_EQ(p.Decode(Frame(Gps1019(1, 1000, 0))), 1);
    g.tb = 1;
    ASSERT_EQ(p.Decode(Frame(Glo1020(g))), 1);
    EXPECT_EQ(e.toc.week, 2023);
    EXPECT_EQ(e.toc.secondsOfWeek, 604800 - 3 * 3600 + 900);

    // Once observations give a reception time it dates tb, not the GPS ephemeris: received Thursday 20:00
    // GPS (22:59:42 Moscow), tb 23:00 Moscow is Thursday 20:00 UTC; the ephemeris's time of clock,
    // Thursday 00:00, would have put it on Wednesday.
    ASSERT_EQ(p.Decode(MsmAt(1077, 4 * 86400 + 20 * 3600)), 1);
    ASSERT_EQ(p.Decode(Frame(Gps1019(1, 1000, 4 * 86400 / 16))), 1);
    g.tb = 92;
    ASSERT_EQ(p.Decode(Frame(Glo1020(g))), 1);
    EXPECT_EQ(p.status.resultCode, 2);
    EXPECT_EQ(e.toc.week, 2024);
    EXPECT_EQ(e.toc.secondsOfWeek, 4 * 86400 + 20 * 3600);
}

// A stream of GLONASS ephemerides alone: the message's calendar day (N_T) dates tb, in the four-year
// interval it gives or in the one that puts the day nearest to the week the host knows. Thursday 2024-02-08 is day 39 of interval 8.
TEST(Rtcm3Eph, GlonassAloneDatedByItsCalendarDay)
{
    struct Case {
        int dayOfInterval, interval;
        int32_t hostWeek;
        int result;
    } cases[] = {
        {39, 8, 0, 2},       // interval given: no week needed
        {39, 0, 2300, 2},    // interval of the host's week
        {39, 0, 2300 + 60, 2}, // host's week a year later: the day of the interval nearest to it
        {0, 0, 2300, 100},   // no day: nothing to date it with
        {39, 0, 0, 100},     // no interval and no week
    };
    for (const Case& c : cases) {
        Plugin p;
        ASSERT_TRUE(p.Loaded());
        p.settings.options.defaultWeek = c.hostWeek;
        Glo g;
        g.tb = 40; // 10:00 Moscow, 07:00 UTC
        g.dayOfInterval = c.dayOfInterval;
        g.interval = c.interval;
        ASSERT_EQ(p.Decode(Frame(Glo1020(g))), 1);
        EXPECT_EQ(p.status.resultCode, c.result) << c.dayOfInterval << " " << c.interval << " " << c.hostWeek;
        if (c.result != 2)
            continue;
        EXPECT_EQ(p.eph.toc.week, 2300);
        EXPECT_EQ(p.eph.toc.secondsOfWeek, 4 * 86400 + 7 * 3600);
        EXPECT_EQ(p.eph.toe, 18);
    }
}

// A GLONASS record whose four-year interval puts it far from the date the recording's other data give (one
// satellite's N4 of 2 among records of 2018-08-03, N_T 946, tb 18:15 Moscow), or two other satellites'
// records agree on, is dated by that date, as one without its interval; where nothing agrees (nothing else,
// or one other satellite's record), its own interval stands.
TEST(Rtcm3Eph, GlonassFourYearIntervalFarFromTheOtherData)
{
    const int friday = 5 * 86400; // 2018-08-03 in GPS week 2012
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> before;
        int interval;
        int year;
        bool own; // dated by its own interval
    };
    Glo other;
    other.slot = 1;
    other.tb = 73;
    other.dayOfInterval = 946;
    other.interval = 6;
    const std::vector<uint8_t> observation = MsmAt(1077, friday + 15 * 3600 + 18);
    const std::vector<uint8_t> gps = Frame(Gps1019(1, 2012 % 1024, (friday + 14 * 3600) / 16));
    Glo second = other;
    second.slot = 2;
    const Case cases[] = {
        {"beside observations a GPS record dated", {observation, gps}, 2, 2018, false},
        {"beside a GPS record", {gps}, 2, 2018, false},
        {"beside two other satellites' GLONASS records",
         {Frame(Glo1020(other)), Frame(Glo1020(second))},
         2,
         2018,
         false},
        {"beside one other satellite's GLONASS record", {Frame(Glo1020(other))}, 2, 2002, true},
        {"its interval right, beside a GPS record", {observation, gps}, 6, 2018, true},
        {"nothing else", {}, 2, 2002, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plugin p;
        ASSERT_TRUE(p.Loaded());
        p.settings.options.defaultWeek = 1900;
        for (const auto& f : c.before)
            ASSERT_EQ(p.Decode(f), 1);
        Glo g = other;
        g.slot = 20;
        g.interval = c.interval;
        ASSERT_EQ(p.Decode(Frame(Glo1020(g))), 1);
        EXPECT_EQ(p.status.resultCode, 2);
        EXPECT_EQ(p.eph.sat, 57);
        EXPECT_EQ(p.eph.toc.year, c.year);
        EXPECT_EQ(p.eph.toc.month, 8);
        EXPECT_EQ(p.eph.toc.day, 3);
        EXPECT_EQ(p.eph.toc.hour, 15);
        EXPECT_EQ(p.eph.toc.minute, 15);
        // A date set aside is kept for the host: four intervals before the date given.
        EXPECT_EQ(p.eph.reserved[kEphOwnInterval], c.own ? 1 : kEphOwnIntervalSetAside);
        if (!c.own) {
            EXPECT_EQ(GloOwnDays(p.eph), (c.interval - 6) * 1461);
        }
    }
}

// A week field goes with the time the ephemeris was sent; toe and toc take the week that puts them within
// half a week of the latest observation's time. Observations carry no week: it comes from the first
// ephemeris after one and follows their times across midnight. Week 2300 began on Sunday 2024-02-04.
TEST(Rtcm3Eph, DatedAgainstTheLatestObservation)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    p.settings.options.defaultWeek = 2200;
    const int gps = 2300 % 1024, bds = 2300 - 1356;
    const std::vector<uint8_t> newStream; // the host's reset
    // Ephemerides of one satellite with toc and toe in seconds (toe as toc unless given).
    auto g = [](int week, double toc, double toe = -1) {
        return Frame(
            Gps1019(1, week, static_cast<int>(toc / 16), 0, 0, static_cast<int>((toe < 0 ? toc : toe) / 16)));
    };
    auto at = [](double seconds) { return MsmAt(1077, seconds); }; // a GPS epoch
    auto c = [](int week, double toc) { return Frame(Bds1042(1, week, static_cast<int>(toc / 8))); };
    auto e = [](int week, double toc) {
        return Frame(Gal1046(1, week, 0, 0, 0, 0, static_cast<int>(toc / 60)));
    };
    struct Case {
        const char* what;
        double toeWeek;
        int32_t tocWeek;
        int tocDay;                               // of February 2024
        std::vector<std::vector<uint8_t>> frames; // the last one the ephemeris
    } const cases[] = {
        {"GPS toe 0 sent late in the week", 2301, 2301, 11, {at(604000), g(gps, 0)}},
        {"after a legacy epoch", 2301, 2301, 11, {Legacy1004At(604000), g(gps, 0)}},
        {"toc before midnight, toe after it", 2301, 2300, 10, {at(604000), g(gps, 604784, 0)}},
        {"toe late in the week before, sent after it", 2299, 2299, 3, {at(100), g(gps, 604784)}},
        {"mid-week", 2300, 2300, 7, {at(300000), g(gps, 302400)}},
        {"no observation yet: the week field", 2300, 2300, 4, {g(gps, 0)}},
        {"a new stream forgets the observation", 2300, 2300, 4, {at(604000), newStream, g(gps, 0)}},
        // Its time of day would put a toe late in the week into the week before.
        {"GLONASS epochs do not date", 2300, 2300, 10, {MsmAt(1087, 80000), g(gps, 604784)}},
        // Once a record sent on the side of midnight of its toc has told the week.
        {"repeated after midnight, old field",
         2301,
         2301,
         11,
         {at(604700), g(gps, 597600), at(604790), g(gps, 0), at(5), g(gps, 0)}},
        // A field sent across midnight from its toc tells the week only up to one (the week sent in, or the
        // toe's): the first record on the side of its toc tells it.
        {"toe's week sent before midnight, then after it",
         2301,
         2301,
         11,
         {at(604790), g(gps + 1, 0), at(5), g(gps + 1, 7200)}},
        // Some receivers send the toe's week: a field hours ahead leaves the reception week.
        {"field of the toe's week", 2301, 2301, 11, {at(597000), g(gps, 597600), at(600000), g(gps + 1, 0)}},
        // A stale week field first, then a fresh one: the reception week follows the fresh one.
        {"stale first field", 2300, 2300, 4, {at(100), g(gps - 1, 0), g(gps, 7200), at(130), g(gps - 1, 0)}},
        {"Galileo toe 0 sent late in the week", 2301, 2301, 11, {MsmAt(1097, 604000), e(2300 - 1024, 0)}},
        {"BDS toe 0 sent late in the week", 2301, 2301, 11, {at(604000), c(bds, 0)}},
        // BDS 604795 s is GPS 9 s of the next week; the BDS week field still names the BDS week.
        {"BDS epoch in the last 14 s of the BDS week", 2300, 2300, 10, {MsmAt(1127, 604795), c(bds, 604790)}},
        // Half a week decides by 14 s: BDS epochs are BDS time, GPS ones 14 s ahead of it.
        {"BDS epoch half a week and 5 s before toe", 2301, 2301, 11, {MsmAt(1127, 302405), c(bds, 0)}},
        {"GPS epoch 4 s short of half a week before toe", 2300, 2300, 4, {at(302410), c(bds, 0)}},
        // Observations are stamped in GPS time: a receiver's Galileo and BDS fields may be a week off it (one
        // week more than the week sent). A GPS field tells the week over theirs, and they never move it by
        // one.
        {"Galileo field a week ahead, then GPS after midnight",
         2301,
         2301,
         11,
         {at(604000), e(2301 - 1024, 594000), at(604790), g(gps + 1, 0), at(5), g(gps + 1, 7200)}},
        // A GPS toc in a week's first hours may carry the week it was collected in, re-sent unchanged after
        // midnight: the same fields read as a Galileo field of its own toc's week, the week it gave carried
        // across midnight.
        {"Galileo field of its toc's week, then GPS of the week collected after midnight",
         2302,
         2302,
         18,
         {at(604000), e(2301 - 1024, 594000), at(604790), g(gps + 1, 0), at(5), g(gps + 1, 0)}},
        // ... and where a Galileo or BDS field of a toc after midnight told the week (a stream cut after it),
        // as the satellites that re-send their collected-week record minutes after the others moved on do.
        {"Galileo field after midnight, then GPS of the week collected",
         2301,
         2301,
         11,
         {at(5), e(2301 - 1024, 3000), at(300), g(gps, 0)}},
        {"BDS field after midnight, then GPS of the week collected",
         2301,
         2301,
         11,
         {at(20), c(2301 - 1356, 3600), at(300), g(gps, 0)}},
        // ... but a BDS field sent across it (its toc the old week's last hour, in the new GPS week's first
        // 14 s) does not tell the week whole: the GPS field of the week collected after it gives a week the
        // next BDS field, of a toc after midnight, moves on.
        {"BDS field sent across midnight, GPS of the week collected, then BDS after midnight",
         2301,
         2301,
         11,
         {at(5), c(bds, 601200), g(gps, 0), at(20), c(bds + 1, 3600), g(gps, 0)}},
        {"Galileo field a week ahead after a GPS one",
         2300,
         2300,
         10,
         {at(597000), g(gps, 597600), at(604206), e(2301 - 1024, 594000)}},
        {"BDS field a week ahead after a GPS one",
         2300,
         2300,
         10,
         {at(597000), g(gps, 597600), at(604206), c(bds + 1, 601200)}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        p.Decode(newStream);
        for (const auto& f : row.frames)
            p.Decode(f);
        EXPECT_EQ(p.status.resultCode, 2);
        EXPECT_EQ(p.eph.weekD, row.toeWeek);
        EXPECT_EQ(p.eph.toc.week, row.tocWeek);
        EXPECT_EQ(p.eph.toc.month, 2);
        EXPECT_EQ(p.eph.toc.day, row.tocDay);
    }
}

TEST(Rtcm3Eph, BdsAndGalileoFields)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    p.settings.options.defaultWeek = 0;
    ASSERT_EQ(p.Decode(Frame(Bds1042(63, 800))), 1);
    const GnssEph& e = p.eph;
    EXPECT_EQ(e.sat, 319);
    EXPECT_EQ(e.accuracy, 4.0); // URA index 2 in metres
    EXPECT_EQ(e.IODE, 3);
    EXPECT_EQ(e.IODC, 4);
    EXPECT_EQ(e.tocSow, 800);
    EXPECT_EQ(e.af2, -std::ldexp(1.0, -66));
    EXPECT_EQ(e.af0, -std::ldexp(2.0, -33));
    EXPECT_EQ(e.Crs, -std::ldexp(3.0, -6));
    EXPECT_EQ(e.Cuc, std::ldexp(3.0, -31));
    EXPECT_EQ(e.Cus, -std::ldexp(4.0, -31));
    EXPECT_NEAR(e.TGD, -12e-10, 1e-22);
    EXPECT_NEAR(e.TGD2, 34e-10, 1e-22);
    EXPECT_EQ(e.health, 1);
    EXPECT_EQ(e.toe, 800);
    EXPECT_EQ(e.ttm, 800);
    // BDS seconds in a GPS week: the calendar is BDS time.
    EXPECT_EQ(e.toc.week, 2156);
    EXPECT_EQ(e.toc.secondsOfWeek, 800);
    EXPECT_EQ(e.toc.minute, 13);
    EXPECT_EQ(e.toc.second, 20);

    // Galileo health and validity in the RINEX layout.
    struct Case {
        int e5bHealth, e5bValid, e1Health, e1Valid;
        int32_t health;
    };
    const Case cases[] = {{0, 0, 0, 0, 0},     {0, 0, 0, 1, 0x001}, {0, 0, 3, 0, 0x006},
                          {0, 1, 0, 0, 0x040}, {3, 0, 0, 0, 0x180}, {2, 1, 1, 1, 0x143}};
    for (const Case& c : cases) {
        ASSERT_EQ(p.Decode(Frame(Gal1046(36, 1100, c.e5bHealth, c.e5bValid, c.e1Health, c.e1Valid))), 1);
        EXPECT_EQ(p.eph.health, c.health);
    }
    EXPECT_EQ(e.sat, 1060);
    EXPECT_EQ(e.IODE, 77);
    EXPECT_NEAR(e.accuracy, 3.12, 1e-12); // SISA index 107 in metres
    EXPECT_EQ(e.tocSow, 6000);
    EXPECT_EQ(e.af2, -std::ldexp(1.0, -59));
    EXPECT_EQ(e.af0, -std::ldexp(1.0, -34));
    EXPECT_EQ(e.TGD, -std::ldexp(5.0, -32));
    EXPECT_EQ(e.TGD2, std::ldexp(6.0, -32));
    EXPECT_EQ(e.toe, 6000);
}

namespace {
// The independent decoder's program, when it is installed.
std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
    return {};
}

std::string SatName(int32_t sat)
{
    char name[16];
    if (sat >= 1024)
        std::snprintf(name, sizeof name, "E%02d", sat - 1024);
    else if (sat >= 256)
        std::snprintf(name, sizeof name, "C%02d", sat - 256);
    else
        std::snprintf(name, sizeof name, "G%02d", sat);
    return name;
}
} // namespace

// A stream across Saturday/Sunday midnight at the end of week 2300: MSM7 epochs each second, ephemerides
// with toe 0 sent before midnight under week 2300, and after midnight more under the same old week field.
// Our dates and weeks against those the independent decoder writes for the same stream.
TEST(Rtcm3Eph, WeekEndStreamAgreesWithTheIndependentDecoder)
{
    const std::string convbin = FindOnPath("convbin");
    if (convbin.empty())
        KVL_SKIP_MISSING_SETUP()
            << "convbin is not on PATH (Debian package rtklib): the stream is not compared";

    const int gps = 2300 % 1024;
    std::vector<std::vector<uint8_t>> frames;
    auto epoch = [&frames](double seconds) {
        rtcmtest::Msm m;
        m.number = 1077;
        m.epochMs = static_cast<uint64_t>(std::llround(seconds * 1000));
        const double range = 2.2e7 + 700 * seconds;
        m.sats = {{1, range, 700}};
        m.signals = {2};
        m.cells = {{0, 0, range, rtcmtest::Cycles(range, 1575420), 0, 1575420, 45, 500}};
        frames.push_back(Frame(rtcmtest::MsmBody(m)));
    };
    for (int t = 604790; t < 604800; ++t) {
        epoch(t);
        if (t == 604795) {
            frames.push_back(Frame(Gps1019(1, gps, 0)));
            frames.push_back(Frame(Bds1042(6, 2300 - 1356, 0)));
            frames.push_back(Frame(Gal1046(1, 2300 - 1024, 0, 0, 0, 0, 0)));
        }
        if (t == 604797)
            frames.push_back(Frame(Gps1019(3, gps, 604784 / 16)));
    }
    for (int t = 0; t <= 10; ++t) {
        epoch(t);
        if (t == 5) {
            frames.push_back(Frame(Gps1019(1, gps, 0))); // repeated
            frames.push_back(Frame(Gps1019(2, gps, 0)));
            frames.push_back(Frame(Gps1019(4, gps, 604784 / 16)));
        }
    }

    Plugin p;
    ASSERT_TRUE(p.Loaded());
    p.settings.options.defaultWeek = 2200;
    std::map<std::string, std::vector<GnssEph>> ours;
    std::string stream;
    for (const auto& f : frames) {
        stream.append(f.begin(), f.end());
        if (p.Decode(f) == 1 && p.status.resultCode == 2)
            ours[SatName(p.eph.sat)].push_back(p.eph);
    }
    // The fault itself, whatever the other decoder says: toe 0 sent on Saturday is Sunday's.
    ASSERT_EQ(ours["G01"].size(), 2u);
    for (const GnssEph& e : ours["G01"]) {
        EXPECT_EQ(e.weekD, 2301);
        EXPECT_EQ(e.toc.day, 11);
    }

    char dirTemplate[] = "/tmp/kvl-rtcm3-weekend-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    std::ofstream(dir + "/stream.rtcm3", std::ios::binary) << stream;
    // The other decoder resolves the BDS week against its clock: pinned to the stream's day, so that the
    // comparison holds whatever the date it runs.
    const std::string command = "env -u LD_PRELOAD -u FAKETIME faketime '2024-02-10 23:59:50' " + convbin +
                                " -r rtcm3 -v 3.04 -tr \"2024/02/10 23:59:50\" -o '" + dir +
                                "/stream.obs' -n '" + dir + "/stream.nav' '" + dir + "/stream.rtcm3' > '" +
                                dir + "/convbin.log' 2>&1";
    const int status = std::system(command.c_str());
    const bool ran = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::stringstream log;
    log << std::ifstream(dir + "/convbin.log").rdbuf();
    testsupport::RinexNavFile reference;
    if (ran)
        reference = testsupport::ReadRinexNav(dir + "/stream.nav");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(ran) << command << "\n" << log.str();

    ASSERT_EQ(reference.Count(), 6u);
    for (const auto& [sat, records] : reference.records) {
        SCOPED_TRACE(sat);
        ASSERT_EQ(records.size(), 1u);
        const testsupport::RinexNavRecord& r = records.front();
        ASSERT_FALSE(ours[sat].empty());
        for (const GnssEph& e : ours[sat]) {
            EXPECT_EQ(e.toc.year, r.toc.year);
            EXPECT_EQ(e.toc.month, r.toc.month);
            EXPECT_EQ(e.toc.day, r.toc.day);
            EXPECT_EQ(e.toc.hour, r.toc.hour);
            EXPECT_EQ(e.toc.minute, r.toc.minute);
            EXPECT_EQ(e.toc.second, r.toc.second);
            ASSERT_GT(r.fields.size(), 21u);
            EXPECT_EQ(sat[0] == 'C' ? e.weekD - 1356 : e.weekD, r.fields[21]); // the week of toe
        }
    }
}
