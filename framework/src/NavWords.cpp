// Broadcast navigation-word decoders: GPS/QZSS LNAV, BDS D1/D2, GLONASS strings and Galileo I/NAV, read
// from the navigation-word scratch into one ephemeris record.
#include "framework/DeGnssComm.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace {
constexpr double kPi = 3.141592653589793;
// BDS broadcasts its angles in semicircles of this rounded pi.
constexpr double kBdsPi = 3.1415926535898;

double P2(int n)
{
    return std::ldexp(1.0, n);
}

// BDS URA index to metres.
constexpr int kMoscowOffsetSeconds = 10800;

struct Part {
    int pos;
    int len;
};

// A bit string read most significant bit first; fields may be split over several parts.
class BitString {
public:
    void Push(uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (count_ >= kMaxBits)
                return;
            if ((value >> i) & 1)
                bytes_[count_ / 8] |= static_cast<uint8_t>(0x80 >> (count_ % 8));
            ++count_;
        }
    }

    uint64_t U(int pos, int len) const
    {
        uint64_t v = 0;
        for (int i = pos; i < pos + len; ++i) {
            const int bit = (i >= 0 && i < count_) ? (bytes_[i / 8] >> (7 - i % 8)) & 1 : 0;
            v = (v << 1) | static_cast<uint64_t>(bit);
        }
        return v;
    }

    uint64_t U(std::initializer_list<Part> parts) const
    {
        uint64_t v = 0;
        for (const Part& p : parts)
            v = (v << p.len) | U(p.pos, p.len);
        return v;
    }

    // Two's complement.
    int64_t S(std::initializer_list<Part> parts) const
    {
        int len = 0;
        for (const Part& p : parts)
            len += p.len;
        const uint64_t v = U(parts);
        const uint64_t sign = uint64_t{1} << (len - 1);
        return static_cast<int64_t>(v ^ sign) - static_cast<int64_t>(sign);
    }
    int64_t S(int pos, int len) const { return S({{pos, len}}); }

    // Sign and magnitude, the sign in the first bit.
    int64_t SignMag(int pos, int len) const
    {
        const int64_t magnitude = static_cast<int64_t>(U(pos + 1, len - 1));
        return U(pos, 1) ? -magnitude : magnitude;
    }

private:
    static constexpr int kMaxBits = 24 * 24; // the GPS area is the longest input
    uint8_t bytes_[kMaxBits / 8] = {};
    int count_ = 0;
};

uint32_t LoadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A two's complement field whose high and low parts come from different pages.
int64_t Join(uint64_t high, int highBits, uint64_t low, int lowBits)
{
    const int len = highBits + lowBits;
    const uint64_t v = high << lowBits | low;
    const uint64_t sign = uint64_t{1} << (len - 1);
    return static_cast<int64_t>(v ^ sign) - static_cast<int64_t>(sign);
}

// The ten 30-bit BDS words of a page slot, parity included, as 300 bits.
BitString BdsWords(const uint8_t* slot)
{
    BitString b;
    for (int w = 0; w < 10; ++w)
        b.Push(LoadLe32(slot + 4 * w) & 0x3FFFFFFFu, 30);
    return b;
}

// The first n 32-bit words of a page slot, most significant bit first.
BitString SlotWords(const uint8_t* slot, int n)
{
    BitString b;
    for (int w = 0; w < n; ++w)
        b.Push(LoadLe32(slot + 4 * w), 32);
    return b;
}

// The 128-bit I/NAV word of a page slot: 112 bits after the two header bits of the even page and 16 after
// those of the odd page, which starts at the fifth slot word.
BitString GalileoWord(const uint8_t* slot)
{
    const BitString raw = SlotWords(slot, 8);
    BitString b;
    b.Push(raw.U(2, 32), 32);
    b.Push(raw.U(34, 32), 32);
    b.Push(raw.U(66, 32), 32);
    b.Push(raw.U(98, 16), 16);
    b.Push(raw.U(130, 16), 16);
    return b;
}

// The smallest week = week + k * step (k >= 0) not below the reference. Should the reference leave no such
// week inside int32, the largest that fits is kept rather than overflowing.
int32_t RaiseToReference(int64_t week, int32_t reference, int64_t step)
{
    if (reference > week)
        week += (reference - week + step - 1) / step * step;
    while (week > std::numeric_limits<int32_t>::max())
        week -= step;
    return static_cast<int32_t>(week);
}

constexpr double kNoTransmitTime = -1.0;

// The words' week field goes with their own time of transmission, while toe and toc may lie across that
// week's end from it: each goes into the week that puts it within half a week of the transmission. Without
// a transmission time both keep the week field. The calendar follows toc. A transmission time read from
// the words (seconds of the week field's week) is then counted in the record's week, toe's.
void DateEph(GnssEph* eph, int32_t week, double transmitSeconds, double messageTime = kNoTransmitTime)
{
    eph->weekD = week;
    eph->toc.week = week;
    if (transmitSeconds >= 0 && transmitSeconds < gnsstime::kSecondsPerWeek) {
        eph->weekD = gnsstime::WeekNearReception(week, eph->toe, week, transmitSeconds);
        eph->toc.week = gnsstime::WeekNearReception(week, eph->tocSow, week, transmitSeconds);
        if (messageTime != kNoTransmitTime)
            eph->ttm = gnsstime::SecondsInWeek(week, messageTime, static_cast<int32_t>(eph->weekD));
    }
    eph->toc.secondsOfWeek = eph->tocSow;
    CDeGnssComm::WSymdsBySys(&eph->toc);
}

// The start of an LNAV subframe from the 24 data bits of its hand-over word: the TOW count there gives the
// start of the next subframe in 6 s units.
double LnavSubframeStart(int32_t how)
{
    constexpr uint32_t kCountsPerWeek = 100800;
    if (how < 0)
        return kNoTransmitTime;
    const uint32_t count = (static_cast<uint32_t>(how) >> 7) & 0x1FFFF;
    if (count >= kCountsPerWeek)
        return kNoTransmitTime;
    return count == 0 ? gnsstime::kSecondsPerWeek - 6.0 : count * 6.0 - 6.0;
}

bool IsLeapYear(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Month and day of day number dayOfYear (1 = 1 January) of the given year; a number outside the year runs
// on into the neighbouring years. 400 Gregorian years are exactly 146097 days, so whole cycles are taken
// off first and the year walk stays short for any input.
void YearDayToDate(int64_t& year, int64_t dayOfYear, int& month, int& day)
{
    constexpr int64_t kCycleDays = 146097;
    const int64_t d0 = dayOfYear - 1;
    const int64_t cycles = d0 / kCycleDays - (d0 % kCycleDays < 0 ? 1 : 0);
    year += 400 * cycles;
    dayOfYear -= kCycleDays * cycles;
    while (dayOfYear > (IsLeapYear(year) ? 366 : 365)) {
        dayOfYear -= IsLeapYear(year) ? 366 : 365;
        ++year;
    }
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    month = 1;
    for (int m = 0; m < 12; ++m) {
        const int len = kMonthDays[m] + (m == 1 && IsLeapYear(year) ? 1 : 0);
        if (dayOfYear <= len || m == 11)
            break;
        dayOfYear -= len;
        ++month;
    }
    day = static_cast<int>(dayOfYear);
}
} // namespace

void CDeGnssComm::DeGpsEph(GnssEph* eph, int32_t referenceWeek, int32_t subframe1How)
{
    if (eph == nullptr)
        return;
    BitString b;
    for (const auto& word : gpsNavWords)
        for (uint8_t byte : word)
            b.Push(byte, 8);
    // Data bit n (1 = first) of word w (3..10) of subframe s (1..3).
    auto at = [](int s, int w, int n) { return (s - 1) * 192 + (w - 3) * 24 + (n - 1); };

    const int32_t week = RaiseToReference(static_cast<int64_t>(b.U(at(1, 3, 1), 10)), referenceWeek, 1024);
    eph->tocSow = static_cast<double>(b.U(at(1, 8, 9), 16)) * 16.0;
    eph->health = static_cast<int32_t>(b.U(at(1, 3, 17), 6)); // the six bits, as RINEX gives them
    eph->accuracy = gnss::GpsUraMetres(static_cast<int>(b.U(at(1, 3, 13), 4)));
    eph->IODC = static_cast<double>(b.U({{at(1, 3, 23), 2}, {at(1, 8, 1), 8}}));
    eph->TGD = static_cast<double>(b.S(at(1, 7, 17), 8)) * P2(-31);
    eph->af2 = static_cast<double>(b.S(at(1, 9, 1), 8)) * P2(-55);
    eph->af1 = static_cast<double>(b.S(at(1, 9, 9), 16)) * P2(-43);
    eph->af0 = static_cast<double>(b.S(at(1, 10, 1), 22)) * P2(-31);

    eph->IODE = static_cast<double>(b.U(at(2, 3, 1), 8));
    eph->Crs = static_cast<double>(b.S(at(2, 3, 9), 16)) * P2(-5);
    eph->deltaN = static_cast<double>(b.S(at(2, 4, 1), 16)) * kPi * P2(-43);
    eph->M0 = static_cast<double>(b.S({{at(2, 4, 17), 8}, {at(2, 5, 1), 24}})) * kPi * P2(-31);
    eph->Cuc = static_cast<double>(b.S(at(2, 6, 1), 16)) * P2(-29);
    eph->e = static_cast<double>(b.U({{at(2, 6, 17), 8}, {at(2, 7, 1), 24}})) * P2(-33);
    eph->Cus = static_cast<double>(b.S(at(2, 8, 1), 16)) * P2(-29);
    eph->sqrtA = static_cast<double>(b.U({{at(2, 8, 17), 8}, {at(2, 9, 1), 24}})) * P2(-19);
    eph->toe = static_cast<double>(b.U(at(2, 10, 1), 16)) * 16.0;
    eph->ttm = eph->toe;

    eph->Cic = static_cast<double>(b.S(at(3, 3, 1), 16)) * P2(-29);
    eph->OMEGA0 = static_cast<double>(b.S({{at(3, 3, 17), 8}, {at(3, 4, 1), 24}})) * kPi * P2(-31);
    eph->Cis = static_cast<double>(b.S(at(3, 5, 1), 16)) * P2(-29);
    eph->i0 = static_cast<double>(b.S({{at(3, 5, 17), 8}, {at(3, 6, 1), 24}})) * kPi * P2(-31);
    eph->Crc = static_cast<double>(b.S(at(3, 7, 1), 16)) * P2(-5);
    eph->omega = static_cast<double>(b.S({{at(3, 7, 17), 8}, {at(3, 8, 1), 24}})) * kPi * P2(-31);
    eph->OMEGAdot = static_cast<double>(b.S(at(3, 9, 1), 24)) * kPi * P2(-43);
    eph->IDOT = static_cast<double>(b.S(at(3, 10, 9), 14)) * kPi * P2(-43);
    const bool qzss = eph->sat >= 1281 && eph->sat <= 1290; // J01-J10
    gnss::KeepL2AndFit(*eph, static_cast<unsigned>(b.U(at(1, 3, 11), 2)), static_cast<unsigned>(b.U(at(1, 4, 1), 1)),
                       static_cast<unsigned>(b.U(at(2, 10, 17), 1)), qzss);

    // The week number and the hand-over word of subframe 1 date its transmission. The message's
    // transmission time is the hand-over word's time of week (that of the next subframe's start), where
    // there is one.
    const double subframeStart = LnavSubframeStart(subframe1How);
    DateEph(eph, week, subframeStart, subframeStart + 6.0);
}

// Returns 1 once the record is filled (the calendar conversion has no failure to report), 0 without a record.
int CDeGnssComm::DeBdsEph(GnssEph* eph, int32_t referenceWeek)
{
    if (eph == nullptr)
        return 0;
#ifndef GNSS_FIRST_GENERATION
    const bool geo = bdsGeoSet.count(eph->sat) != 0;
#else
    // This build keeps no GEO set; the same satellites choose the GEO layout.
    const bool geo = IsBdsGeoSatellite(eph->sat);
#endif
    int64_t bdsWeek = 0;
    uint64_t sow = 0; // of subframe 1 (D1) or page 1 (D2), which carries the week too
    uint64_t uraIndex = 0;
    uint64_t toc = 0;
    uint64_t toe = 0;
    if (!geo) {
        // D1: subframes 1 to 3 in slots 0 to 2; bit positions count over the 30-bit words.
        const BitString f1 = BdsWords(navPages[0]);
        const BitString f2 = BdsWords(navPages[1]);
        const BitString f3 = BdsWords(navPages[2]);
        sow = f1.U({{18, 8}, {30, 12}});
        eph->health = static_cast<int32_t>(f1.U(42, 1));
        eph->IODC = static_cast<double>(f1.U(43, 5));
        uraIndex = f1.U(48, 4);
        bdsWeek = static_cast<int64_t>(f1.U(60, 13));
        toc = f1.U({{73, 9}, {90, 8}});
        eph->TGD = static_cast<double>(f1.S(98, 10)) * 1e-10;
        eph->TGD2 = static_cast<double>(f1.S({{108, 4}, {120, 6}})) * 1e-10;
        eph->af2 = static_cast<double>(f1.S(214, 11)) * P2(-66);
        eph->af0 = static_cast<double>(f1.S({{225, 7}, {240, 17}})) * P2(-33);
        eph->af1 = static_cast<double>(f1.S({{257, 5}, {270, 17}})) * P2(-50);
        eph->IODE = static_cast<double>(f1.U(287, 5));

        eph->deltaN = static_cast<double>(f2.S({{42, 10}, {60, 6}})) * kBdsPi * P2(-43);
        eph->Cuc = static_cast<double>(f2.S({{66, 16}, {90, 2}})) * P2(-31);
        eph->M0 = static_cast<double>(f2.S({{92, 20}, {120, 12}})) * kBdsPi * P2(-31);
        eph->e = static_cast<double>(f2.U({{132, 10}, {150, 22}})) * P2(-33);
        eph->Cus = static_cast<double>(f2.S(180, 18)) * P2(-31);
        eph->Crc = static_cast<double>(f2.S({{198, 4}, {210, 14}})) * P2(-6);
        eph->Crs = static_cast<double>(f2.S({{224, 8}, {240, 10}})) * P2(-6);
        eph->sqrtA = static_cast<double>(f2.U({{250, 12}, {270, 20}})) * P2(-19);
        toe = f2.U(290, 2) << 15 | f3.U({{42, 10}, {60, 5}});

        eph->i0 = static_cast<double>(f3.S({{65, 17}, {90, 15}})) * kBdsPi * P2(-31);
        eph->Cic = static_cast<double>(f3.S({{105, 7}, {120, 11}})) * P2(-31);
        eph->OMEGAdot = static_cast<double>(f3.S({{131, 11}, {150, 13}})) * kBdsPi * P2(-43);
        eph->Cis = static_cast<double>(f3.S({{163, 9}, {180, 9}})) * P2(-31);
        eph->IDOT = static_cast<double>(f3.S({{189, 13}, {210, 1}})) * kBdsPi * P2(-43);
        eph->OMEGA0 = static_cast<double>(f3.S({{211, 21}, {240, 11}})) * kBdsPi * P2(-31);
        eph->omega = static_cast<double>(f3.S({{251, 11}, {270, 21}})) * kBdsPi * P2(-31);
    } else {
        // D2: pages 1 to 10 of subframe 1 in slots 0 to 9; only their first five words carry the ephemeris.
        BitString p[10];
        for (int i = 0; i < 10; ++i)
            p[i] = BdsWords(navPages[i]);
        sow = p[0].U({{18, 8}, {30, 12}});
        eph->health = static_cast<int32_t>(p[0].U(46, 1));
        eph->IODC = static_cast<double>(p[0].U(47, 5));
        uraIndex = p[0].U(60, 4);
        bdsWeek = static_cast<int64_t>(p[0].U(64, 13));
        toc = p[0].U({{77, 5}, {90, 12}});
        eph->TGD = static_cast<double>(p[0].S(102, 10)) * 1e-10;
        eph->TGD2 = static_cast<double>(p[0].S(120, 10)) * 1e-10;

        eph->af0 = static_cast<double>(p[2].S({{100, 12}, {120, 12}})) * P2(-33);
        eph->af1 = static_cast<double>(Join(p[2].U(132, 4), 4, p[3].U({{46, 6}, {60, 12}}), 18)) * P2(-50);
        eph->af2 = static_cast<double>(p[3].S({{72, 10}, {90, 1}})) * P2(-66);
        eph->IODE = static_cast<double>(p[3].U(91, 5));
        eph->deltaN = static_cast<double>(p[3].S(96, 16)) * kBdsPi * P2(-43);
        eph->Cuc = static_cast<double>(Join(p[3].U(120, 14), 14, p[4].U(46, 4), 4)) * P2(-31);
        eph->M0 = static_cast<double>(p[4].S({{50, 2}, {60, 22}, {90, 8}})) * kBdsPi * P2(-31);
        eph->Cus = static_cast<double>(p[4].S({{98, 14}, {120, 4}})) * P2(-31);
        eph->e = static_cast<double>(p[4].U(124, 10) << 22 | p[5].U({{46, 6}, {60, 16}})) * P2(-33);
        eph->sqrtA = static_cast<double>(p[5].U({{76, 6}, {90, 22}, {120, 4}})) * P2(-19);
        eph->Cic = static_cast<double>(Join(p[5].U(124, 10), 10, p[6].U({{46, 6}, {60, 2}}), 8)) * P2(-31);
        eph->Cis = static_cast<double>(p[6].S(62, 18)) * P2(-31);
        toe = p[6].U({{80, 2}, {90, 15}});
        eph->i0 =
            static_cast<double>(Join(p[6].U({{105, 7}, {120, 14}}), 21, p[7].U({{46, 6}, {60, 5}}), 11)) *
            kBdsPi * P2(-31);
        eph->Crc = static_cast<double>(p[7].S({{65, 17}, {90, 1}})) * P2(-6);
        eph->Crs = static_cast<double>(p[7].S(91, 18)) * P2(-6);
        eph->OMEGAdot =
            static_cast<double>(Join(p[7].U({{109, 3}, {120, 16}}), 19, p[8].U(46, 5), 5)) * kBdsPi * P2(-43);
        eph->OMEGA0 = static_cast<double>(p[8].S({{51, 1}, {60, 22}, {90, 9}})) * kBdsPi * P2(-31);
        eph->omega =
            static_cast<double>(Join(p[8].U({{99, 13}, {120, 14}}), 27, p[9].U(46, 5), 5)) * kBdsPi * P2(-31);
        eph->IDOT = static_cast<double>(p[9].S({{51, 1}, {60, 13}})) * kBdsPi * P2(-43);
    }
    eph->accuracy = gnss::BdsUraMetres(static_cast<int>(uraIndex));
    eph->tocSow = static_cast<double>(toc) * 8.0;
    eph->ttm = eph->tocSow;
    eph->toe = static_cast<double>(toe) * 8.0;

    // The record keeps GPS as its time system: week 0 of BDS is GPS week 1356, and the seconds stay BDS
    // seconds, so the calendar shows BDS time; the transmission time is BDS time as well.
    DateEph(eph, RaiseToReference(bdsWeek + 1356, referenceWeek, 1024), static_cast<double>(sow));
    return 1;
}

void CDeGnssComm::DeGloEph(GnssEph* eph)
{
    if (eph == nullptr)
        return;
    BitString s[5];
    for (int i = 0; i < 5; ++i)
        s[i] = SlotWords(navPages[i], 3);
    // String bit k (85 = first, 1 = last) sits at position 85 - k; a field is given by its bit numbers.
    auto u = [&](int str, int hi, int lo) { return s[str - 1].U(85 - hi, hi - lo + 1); };
    auto sm = [&](int str, int hi, int lo) {
        return static_cast<double>(s[str - 1].SignMag(85 - hi, hi - lo + 1));
    };

    const int64_t hours = static_cast<int64_t>(u(1, 76, 72));
    const int64_t minutes = static_cast<int64_t>(u(1, 71, 66));
    const int64_t halfMinute = static_cast<int64_t>(u(1, 65, 65));
    // t_k is Moscow time; 360 half-minutes take it back to UTC.
    eph->af2 = static_cast<double>((hours * 120 + minutes * 2 + halfMinute - 360) * 30);
    eph->af0 = sm(1, 64, 41) * P2(-20) * 1000.0;
    eph->M0 = sm(1, 40, 36) * P2(-30) * 1000.0;
    eph->af1 = sm(1, 35, 9) * P2(-11) * 1000.0;

    eph->health = static_cast<int32_t>(u(2, 80, 78));
    const int32_t tb = static_cast<int32_t>(u(2, 76, 70));
    eph->e = sm(2, 64, 41) * P2(-20) * 1000.0;
    eph->sqrtA = sm(2, 40, 36) * P2(-30) * 1000.0;
    eph->deltaN = sm(2, 35, 9) * P2(-11) * 1000.0;

    eph->weekD = sm(3, 79, 69) * P2(-40);
    eph->i0 = sm(3, 64, 41) * P2(-20) * 1000.0;
    eph->IDOT = sm(3, 40, 36) * P2(-30) * 1000.0;
    eph->OMEGAdot = sm(3, 35, 9) * P2(-11) * 1000.0;

    eph->tocSow = sm(4, 80, 59) * P2(-30);
    eph->omega = static_cast<double>(u(4, 53, 49));
    const int32_t nt = static_cast<int32_t>(u(4, 26, 16));

    const int32_t n4 = static_cast<int32_t>(u(5, 36, 32));
    GloDayToYmd(eph, n4, nt, tb);
}

void CDeGnssComm::GloDayToYmd(GnssEph* eph, int32_t n4, int32_t nt, int32_t tb)
{
    if (eph == nullptr)
        return;
    // N_T counts the days of the four-year interval, the first year a leap year. An N_T of 0 (not valid)
    // counts back from the first year, so it is the day before the interval starts.
    int64_t j = 0;
    int64_t day = nt;
    if (nt <= 366) {
        j = 1;
    } else if (nt >= 367 && nt <= 731) {
        j = 2;
        day = nt - 366;
    } else if (nt >= 732 && nt <= 1096) {
        j = 3;
        day = nt - 731;
    } else if (nt >= 1097 && nt <= 1461) {
        j = 4;
        day = nt - 1096;
    }
    int64_t year = 1991 + 4 * static_cast<int64_t>(n4) + j;
    int month = 0;
    int dayOfMonth = 0;
    YearDayToDate(year, day, month, dayOfMonth);

    GnssTime& t = eph->toc;
    t.year = static_cast<int32_t>(year);
    t.month = month;
    t.day = dayOfMonth;
    const int64_t minutesOfDay = static_cast<int64_t>(tb) * 15;
    t.hour = static_cast<int32_t>(minutesOfDay / 60);
    t.minute = static_cast<int32_t>(minutesOfDay % 60);
    t.second = 0;
    SetTimeSystem(t, TimeSysGps);
    ymdsWSBySys(&t);
    t.secondsOfWeek -= kMoscowOffsetSeconds;
    WSymdsBySys(&t);
}

void CDeGnssComm::DeGalEph(GnssEph* eph, int32_t referenceWeek)
{
    if (eph == nullptr)
        return;
    BitString w[5];
    for (int i = 0; i < 5; ++i)
        w[i] = GalileoWord(navPages[i]);

    eph->IODE = static_cast<double>(w[0].U(6, 10));
    eph->toe = static_cast<double>(w[0].U(16, 14)) * 60.0;
    eph->M0 = static_cast<double>(w[0].S(30, 32)) * kPi * P2(-31);
    eph->e = static_cast<double>(w[0].U(62, 32)) * P2(-33);
    eph->sqrtA = static_cast<double>(w[0].U(94, 32)) * P2(-19);

    eph->OMEGA0 = static_cast<double>(w[1].S(16, 32)) * kPi * P2(-31);
    eph->i0 = static_cast<double>(w[1].S(48, 32)) * kPi * P2(-31);
    eph->omega = static_cast<double>(w[1].S(80, 32)) * kPi * P2(-31);
    eph->IDOT = static_cast<double>(w[1].S(112, 14)) * kPi * P2(-43);

    eph->OMEGAdot = static_cast<double>(w[2].S(16, 24)) * kPi * P2(-43);
    eph->deltaN = static_cast<double>(w[2].S(40, 16)) * kPi * P2(-43);
    eph->Cuc = static_cast<double>(w[2].S(56, 16)) * P2(-29);
    eph->Cus = static_cast<double>(w[2].S(72, 16)) * P2(-29);
    eph->Crc = static_cast<double>(w[2].S(88, 16)) * P2(-5);
    eph->Crs = static_cast<double>(w[2].S(104, 16)) * P2(-5);
    eph->accuracy = gnss::GalSisaMetres(static_cast<int>(w[2].U(120, 8)));

    eph->Cic = static_cast<double>(w[3].S(22, 16)) * P2(-29);
    eph->Cis = static_cast<double>(w[3].S(38, 16)) * P2(-29);
    eph->tocSow = static_cast<double>(w[3].U(54, 14)) * 60.0;
    eph->af0 = static_cast<double>(w[3].S(68, 31)) * P2(-34);
    eph->af1 = static_cast<double>(w[3].S(99, 21)) * P2(-46);
    eph->af2 = static_cast<double>(w[3].S(120, 6)) * P2(-59);

    eph->TGD = static_cast<double>(w[4].S(47, 10)) * P2(-32);
    eph->TGD2 = static_cast<double>(w[4].S(57, 10)) * P2(-32);
    const uint64_t e5bHealth = w[4].U(67, 2);
    const uint64_t e1bHealth = w[4].U(69, 2);
    const uint64_t e5bValidity = w[4].U(71, 1);
    const uint64_t e1bValidity = w[4].U(72, 1);
    eph->health = static_cast<int32_t>(e1bValidity | e1bHealth << 1 | e5bValidity << 6 | e5bHealth << 7);
    const int64_t gstWeek = static_cast<int64_t>(w[4].U(73, 12));
    eph->ttm = static_cast<double>(w[4].U(85, 20));

    // Week and time of week of word type 5 date its transmission.
    DateEph(eph, RaiseToReference(gstWeek + 1024, referenceWeek, 4096), eph->ttm, eph->ttm);
}

// Accuracy indexes of the broadcast messages in metres, as navigation files give them.
void gnss::KeepL2AndFit(GnssEph& eph, unsigned codesOnL2, unsigned l2pFlag, unsigned fitFlag, bool qzss)
{
    eph.reserved[kEphL2Codes] = static_cast<uint8_t>(codesOnL2 & 3);
    eph.reserved[kEphL2PFlag] = static_cast<uint8_t>(l2pFlag & 1);
    if (qzss || (fitFlag & 1) == 0) {
        eph.reserved[kEphFitInterval] = static_cast<uint8_t>(qzss ? fitFlag & 1 : 4);
        return;
    }
    // Curve fit intervals longer than four hours, by the IODC of the data set.
    const int iodc = static_cast<int>(eph.IODC);
    uint8_t hours = 6;
    if ((iodc >= 248 && iodc <= 255) || iodc == 496)
        hours = 8;
    else if ((iodc >= 497 && iodc <= 503) || (iodc >= 1021 && iodc <= 1023))
        hours = 14;
    else if (iodc >= 504 && iodc <= 510)
        hours = 26;
    else if (iodc == 511 || (iodc >= 752 && iodc <= 756))
        hours = 50;
    else if (iodc >= 757 && iodc <= 763)
        hours = 74;
    else if ((iodc >= 764 && iodc <= 767) || (iodc >= 1008 && iodc <= 1010))
        hours = 98;
    else if (iodc >= 1011 && iodc <= 1020)
        hours = 122;
    eph.reserved[kEphFitInterval] = hours;
}

double gnss::GpsUraMetres(int index)
{
    // Nominal URA: 2^(1 + N/2) up to N = 6 (rounded to 2.8, 5.7 and 11.3 for N = 1, 3, 5), then 2^(N - 2);
    // N = 15 carries no prediction.
    static constexpr double kNominal[7] = {2.0, 2.8, 4.0, 5.7, 8.0, 11.3, 16.0};
    if (index < 0)
        return 0.0;
    if (index <= 6)
        return kNominal[index];
    return std::ldexp(1.0, std::min(index, 15) - 2);
}

double gnss::GalSisaMetres(int index)
{
    if (index < 0)
        return 0.0;
    if (index < 50)
        return index * 0.01;
    if (index < 75)
        return 0.5 + (index - 50) * 0.02;
    if (index < 100)
        return 1.0 + (index - 75) * 0.04;
    if (index < 126)
        return 2.0 + (index - 100) * 0.16;
    return -1.0; // no accuracy prediction available
}

// BDS D1/D2 messages index the same URA ranges as GPS.
double gnss::BdsUraMetres(int index)
{
    return GpsUraMetres(index & 15);
}
