// The standard sentences GGA, GSA, GSV, ZDA, GST, VTG, RMC and GLL. Field 0 is the address field.
#include <cmath>
#include <cstring>

#include "DeNmea0183.h"

namespace {
// An in-view count of this size or more makes ParseGsv refuse the sentence.
constexpr int32_t kMaxInView = 256;

// ddmm.mmm (latitude, two degree digits) or dddmm.mmm (longitude, three): taken only when the field
// holds more than the degree digits; otherwise the stored value stays.
void TextualDegrees(const std::string& s, size_t degreeDigits, double& out)
{
    if (s.size() <= degreeDigits)
        return;
    // The degrees are cut by position, not by dividing by 100, so leading zeros count, e.g.
    // "01131.000" with three degree digits gives 11 + 31 / 60.
    out = CDeNmea0183::Real(s.substr(0, degreeDigits)) + CDeNmea0183::Real(s.substr(degreeDigits)) / 60;
}
} // namespace

void CDeNmea0183::SplitTime(const std::string& s, size_t minLength, int32_t& hour, int32_t& minute, double& second)
{
    if (s.size() < minLength) {
        hour = minute = 0;
        second = 0;
        return;
    }
    // "123519.50" gives 12, 35 and 19.5. Only the length is checked, not whether the characters
    // are digits.
    hour = Int(s.substr(0, 2));
    minute = Int(s.substr(2, 2));
    second = Real(s.substr(4));
}

int CDeNmea0183::ParseGga()
{
    // GGA needs 15 fields, but fields 10 and 12 are never read.
    if (Count() < 15)
        return 0;
    auto& g = result_.gga;
    SplitTime(F(1), 6, g.hour, g.minute, g.second);
    // Latitude and longitude stay unsigned in degrees, with the hemisphere kept as a separate
    // letter.
    g.latitude = NumericDegrees(F(2));
    g.ns = Letter(F(3));
    g.longitude = NumericDegrees(F(4));
    g.ew = Letter(F(5));
    g.quality = Int(F(6));
    g.satellites = Int(F(7));
    g.hdop = Real(F(8));
    g.altitude = Real(F(9));
    g.geoidSeparation = Real(F(11));
    g.age = Real(F(13));
    CopyStation(g.station, sizeof g.station, F(14));
    return 1;
}

int CDeNmea0183::ParseGsa()
{
    if (Count() < 18)
        return 0;
    auto& g = result_.gsa;
    g.mode = Letter(F(1));
    g.fixType = Int(F(2));
    g.prns.clear();
    // The list ends at the first empty or zero PRN field, and count is the number of PRNs before
    // it, e.g. "5,12,," gives 2. A full list keeps 12.
    g.count = 12;
    for (int i = 0; i < 12; ++i) {
        const int32_t p = Int(F(3 + i));
        if (p == 0) {
            g.count = i;
            break;
        }
        g.prns.push_back(p);
    }
    g.pdop = Real(F(15));
    g.hdop = Real(F(16));
    g.vdop = Real(F(17));
    return 1;
}

int CDeNmea0183::ParseGsv()
{
    if (Count() < 7)
        return 0;
    auto& list = result_.gsv.sats;
    // These are the same sequence counters that $DUZO,GSI uses.
    total_ = Int(F(1));
    current_ = Int(F(2));
    // With a non-zero mode, every sentence starts a fresh list and no order is checked. With mode
    // 0 the list grows over the sequence, and a sentence out of order resets the counters and is
    // refused.
    if (gsvMode_ != 0) {
        list.clear();
    } else {
        if (current_ == 1)
            list.clear();
        if (current_ != previous_ + 1) {
            previous_ = taken_ = 0;
            return 0;
        }
    }
    result_.gsv.inView = Int(F(3));
    if (result_.gsv.inView >= kMaxInView)
        return 0;
    const int32_t first = taken_;
    int32_t i = first;
    // Each satellite takes four fields starting at field 4. Slot k needs field 4k + 7, so a
    // trailing extra field such as a signal id is never taken as a satellite.
    for (; i < result_.gsv.inView; ++i) {
        const size_t k = static_cast<size_t>(i - first);
        if (4 * k + 7 >= Count())
            break;
        // Values that GSV does not carry are stored as -1.
        list.push_back({Int(F(4 + 4 * k)), Int(F(5 + 4 * k)), Int(F(6 + 4 * k)), -1,
                        {static_cast<double>(Int(F(7 + 4 * k))), -1.0, -1.0}});
    }
    taken_ = i;
    if (current_ == total_) {
        previous_ = taken_ = 0;
        return 1;
    }
    previous_ = current_;
    // In mode 1 an intermediate sentence also returns 1. With any other mode, only the last
    // sentence of a sequence does.
    return gsvMode_ == 1 ? 1 : 0;
}

int CDeNmea0183::ParseZda()
{
    if (Count() < 5)
        return 0;
    auto& z = result_.zda;
    SplitTime(F(1), 6, z.hour, z.minute, z.second);
    z.day = Int(F(2));
    z.month = Int(F(3));
    z.year = Int(F(4));
    return 1;
}

int CDeNmea0183::ParseGst()
{
    if (Count() < 9)
        return 0;
    auto& g = result_.gst;
    SplitTime(F(1), 6, g.hour, g.minute, g.second);
    double* values[] = {&g.rms, &g.semiMajor, &g.semiMinor, &g.orientation, &g.latError, &g.lonError, &g.altError};
    for (size_t i = 0; i < 7; ++i)
        *values[i] = Real(F(2 + i));
    return 1;
}

int CDeNmea0183::ParseVtg()
{
    if (Count() < 8)
        return 0;
    auto& v = result_.vtg;
    v.courseTrue = Real(F(1));
    v.courseMagnetic = Real(F(3));
    v.knots = Real(F(5));
    v.kmh = Real(F(7));
    return 1;
}

int CDeNmea0183::ParseRmc()
{
    // A sentence with an empty status or latitude-hemisphere field is refused.
    if (Count() < 10 || F(2).empty() || F(4).empty())
        return 0;
    auto& r = result_.rmc;
    // Only 5 characters are needed here, so "12351" gives 12, 35 and 1 second.
    SplitTime(F(1), 5, r.hour, r.minute, r.second);
    TextualDegrees(F(3), 2, r.latitude);
    TextualDegrees(F(5), 3, r.longitude);
    r.ns = Letter(F(4));
    r.ew = Letter(F(6));
    r.status = Letter(F(2));
    r.knots = Real(F(7));
    r.course = Real(F(8));
    const std::string& date = F(9);
    if (date.size() < 5) {
        r.day = r.month = r.year = 0;
    } else {
        r.day = Int(date.substr(0, 2));
        r.month = Int(date.substr(2, 2));
        // The year field holds only the digits after the century, and 2000 is added to them.
        r.year = Int(date.substr(4)) + 2000;
    }
    return 1;
}

// The time field is split like the others': one too short to hold hours, minutes and seconds gives 0.
int CDeNmea0183::ParseGll()
{
    // GLL is refused unless latitude, longitude and time are all present.
    if (Count() < 6 || F(1).empty() || F(3).empty() || F(5).empty())
        return 0;
    auto& g = result_.gll;
    TextualDegrees(F(1), 2, g.latitude);
    TextualDegrees(F(3), 3, g.longitude);
    g.ns = Letter(F(2));
    g.ew = Letter(F(4));
    // With fewer than 6 characters the time comes out as all zeros.
    SplitTime(F(5), 6, g.hour, g.minute, g.second);
    return 1;
}
