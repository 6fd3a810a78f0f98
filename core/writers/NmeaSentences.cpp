// The proprietary "$DUZO," sentences: position and solution (PST), satellites (GSI), base station (BSI),
// bytes in hexadecimal (TPI), a transformed position (TRI), the covariance record (VCV) and the relative
// position (EDP), and the GenKvlCmd entry that writes them by type number.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "CoordTransform.h"
#include "DecoderGpsDataApp.h"
#include "GenKvlRinex.h"
#include "Geodesy.h"
#include "core/DeHub.h"

namespace {
// EmitNmeaSentence checks this limit before it copies anything, and a longer sentence is dropped
// whole rather than cut.
constexpr int kSentenceSize = 1024; // a framed sentence, "*CS\r\n" included
// Each byte prints as two hex digits, so 480 bytes give 960 characters; with the 10-character
// "$DUZO,TPI," and the 5-character tail that is 975, which fits within kSentenceSize.
constexpr int kMaxTpiBytes = 480;
constexpr double kWeekSeconds = 604800.0;

// The format attribute lets the compiler check each call's arguments against its printf format
// string.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // The first vsnprintf has no buffer and only measures the text; it works on a copy because a
    // va_list is used up when it is read, and args is formatted again below.
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n > 0) {
        const size_t at = text.size();
        // One byte beyond the text is reserved for the terminator that vsnprintf writes and is cut
        // off again, so text gains exactly n characters; when n is 0 or an error, text is left
        // unchanged.
        text.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data() + at, static_cast<size_t>(n) + 1, format, args);
        text.resize(at + static_cast<size_t>(n));
    }
    va_end(args);
}

// A text field of a record, which need not be terminated within it.
std::string Text(const char* field, size_t size)
{
    // strnlen stops at the first NUL or at size, so a field filled to its end yields all size
    // characters without reading past it.
    return std::string(field, strnlen(field, size));
}

// Toward zero, as an int; 0 for what an int cannot hold.
int32_t Whole(double v)
{
    // Both limits are exclusive, which keeps the cast defined, and NaN fails both comparisons; for
    // example 45.9 gives 45 and -3e10 gives 0.
    return (v > -2147483648.0 && v < 2147483648.0) ? static_cast<int32_t>(v) : 0;
}

// A 32-bit integer at a byte offset of the base-station record.
int32_t BaseInt(const BaseRecord& base, size_t offset)
{
    int32_t value = 0;
    // memcpy reads the bytes at any alignment, and the value takes the machine's byte order.
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&base) + offset, sizeof value);
    return value;
}

bool HasValue(double v)
{
    return v != gnss::kNoValue;
}

// UTC calendar of a GPS time: the leap seconds borrow from the week when the seconds run out, and the
// seconds are rounded to the printed hundredths first, so that 59.996 s carries into the minute (and on
// into the hour, day and week) instead of printing as 60.00.
GnssTime Utc(const GnssTime& gps, int32_t leapSeconds)
{
    GnssTime t = gps;
    // Example: 30 s of week with 18 leap seconds gives 12.00, while 5 s gives -13, which the floor
    // below turns into the previous week at 604787 s.
    double seconds = std::round((gps.secondsOfWeek - leapSeconds) * 100.0) / 100.0;
    if (!std::isfinite(seconds))
        seconds = 0.0;
    const double weeks = std::floor(seconds / kWeekSeconds);
    // The week is changed only for a shift below a million weeks, so the int cast stays defined
    // for any finite input.
    if (std::fabs(weeks) < 1e6) {
        t.week += static_cast<int32_t>(weeks);
        seconds -= weeks * kWeekSeconds;
    }
    t.secondsOfWeek = seconds;
    CGenKvlRinex::WeekSecondsToCalendar(&t);
    return t;
}

void AppendDate(std::string& text, const GnssTime& t)
{
    Append(text, "%04d%02d%02d", t.year, t.month, t.day);
}

void AppendClock(std::string& text, const GnssTime& t)
{
    Append(text, "%02d%02d%05.2f", t.hour, t.minute, t.second);
}

// Degrees and minutes as printed with the given decimals of minutes; minutes that round to 60 carry
// into the degrees.
void AppendDegMin(std::string& text, double angle, int degreeDigits, int decimals, const char* positive,
                  const char* negative)
{
    int32_t degrees = 0, isNegative = 0;
    double minutes = 0;
    CGenKvlRinex::RadiansToDegMin(angle, &degrees, &minutes, &isNegative);
    const double scale = std::pow(10.0, decimals);
    // Rounding to the printed decimals happens before printing; for example, 59.999999999 minutes
    // at 8 decimals becomes 60.0, which carries to 0 minutes of the next degree.
    minutes = std::round(minutes * scale) / scale;
    if (minutes >= 60.0) {
        ++degrees;
        minutes -= 60.0;
    }
    // A width of decimals+3 holds two minute digits and the point, so 8 decimals print as, for
    // example, 05.12345678; degrees are padded to 2 digits for latitude and 3 for longitude.
    Append(text, ",%0*d%0*.*f", degreeDigits, degrees, decimals + 3, decimals, minutes);
    text += isNegative ? negative : positive;
}

void AppendLatLon(std::string& text, const geodetic::Blh& p, int decimals)
{
    AppendDegMin(text, p.lat, 2, decimals, ",N", ",S");
    AppendDegMin(text, p.lon, 3, decimals, ",E", ",W");
}

// 3-D accuracy: the solution's own, else from the vertical and horizontal ones or the sigmas.
double Accuracy3d(const PosSolution& sol)
{
    // A missing or zero acc3d counts as absent, and the fallback runs only when all three sigmas
    // are present.
    double a = HasValue(sol.acc3d) ? sol.acc3d : 0.0;
    if (a == 0.0 && HasValue(sol.sigma[0]) && HasValue(sol.sigma[1]) && HasValue(sol.sigma[2])) {
        double v = HasValue(sol.accV) ? sol.accV : 0.0;
        if (v == 0.0)
            v = sol.sigma[2];
        double h = HasValue(sol.accH) ? sol.accH : 0.0;
        if (h == 0.0)
            h = std::sqrt(sol.sigma[0] * sol.sigma[0] + sol.sigma[1] * sol.sigma[1]);
        // Example: sigmas 0.3, 0.4 and 1.2 with no accV or accH give h 0.5 and v 1.2, so the
        // accuracy is 1.3.
        a = std::sqrt(v * v + h * h);
    }
    return a;
}

// "$DUZO,XXX," and the UTC date and time with a comma after each, as TRI, VCV and EDP begin.
std::string TimedHead(const char* word, const GnssNav& nav, int32_t leapSeconds)
{
    // The head ends with a comma, and each caller then appends fields that each end with a comma.
    std::string text = std::string("$DUZO,") + word + ",";
    const GnssTime t = Utc(nav.time, leapSeconds);
    AppendDate(text, t);
    text += ',';
    AppendClock(text, t);
    text += ',';
    return text;
}
} // namespace

uint8_t CGenKvlRinex::NmeaChecksum(const char* text, size_t length)
{
    uint8_t sum = 0;
    // The XOR starts at index 1, which skips the leading '$'; the text passed in has no '*' tail
    // yet.
    for (size_t i = 1; i < length; ++i)
        sum ^= static_cast<uint8_t>(text[i]);
    return sum;
}

int CGenKvlRinex::EmitNmeaSentence(const std::string& text)
{
    char tail[8];
    // The tail is '*', the checksum as two upper-case hex digits, then CR LF.
    std::snprintf(tail, sizeof tail, "*%02X\r\n", NmeaChecksum(text.data(), text.size()));
    const size_t length = text.size() + std::strlen(tail);
    // If either limit would be passed, nothing is copied, 0 is returned and outputCount keeps its
    // value, so sentences already written by the same command stay intact.
    if (length > static_cast<size_t>(kSentenceSize) || outputCount + length > static_cast<size_t>(kOutputSize))
        return 0;
    std::memcpy(outputBuffer + outputCount, text.data(), text.size());
    std::memcpy(outputBuffer + outputCount + text.size(), tail, std::strlen(tail));
    // outputCount grows with each sentence, so all the sentences of one command lie back to back
    // in outputBuffer.
    outputCount += static_cast<uint32_t>(length);
    return 1;
}

int CGenKvlRinex::RadiansToDegMin(double angle, int32_t* degrees, double* minutes, int32_t* negative)
{
    *negative = angle < 0 ? 1 : 0;
    // The sign is kept apart and the magnitude is split; for example, -0.5 rad is 28.6479 degrees,
    // which gives 28 degrees, 38.87 minutes and negative 1.
    const double value = std::fabs(angle) * 180.0 / coord::kPi;
    *degrees = Whole(std::floor(value));
    *minutes = (value - std::floor(value)) * 60.0;
    return 1;
}

int CGenKvlRinex::PstSentence(std::string& text, const GnssNav& nav, int32_t leapSeconds)
{
    // Without a completed solution the result is 0, and GenKvlCmd then emits nothing.
    if (!(nav.flags & gnss::NavSolutionComplete))
        return 0;
    const PosSolution& sol = nav.sol;
    if (nav.time.week == 0) {
        // No time known: a fixed sentence that readers recognise as carrying no solution.
        text +=
            ",20160527,000000.00,0000.0000000,N,0000.0000000,E,0,0,0.0,0.0,0,0,0,0,0,0.0000,0.0000,99,9999";
        return 1;
    }
    const GnssTime t = Utc(nav.time, leapSeconds);
    text += ',';
    AppendDate(text, t);
    text += ',';
    AppendClock(text, t);
    // The ECEF solution becomes WGS84 latitude, longitude and ellipsoidal height, and latitude and
    // longitude print with 8 decimals of minutes.
    const geodetic::Blh p = XYZtoBLHWgs84(sol.x, sol.y, sol.z);
    AppendLatLon(text, p, 8);
    Append(text, ",%02d,%d", sol.status, sol.numSv);
    Append(text, ",%04.2f,%04.2f,%04.2f", sol.pdop, sol.hdop, sol.vdop);
    Append(text, ",%06.4f", Accuracy3d(sol));
    Append(text, ",%06.4f,%06.4f,%06.4f", sol.sigma[0], sol.sigma[1], sol.sigma[2]);
    // The first number is the height above the geoid, which is ellipsoidal height minus
    // separation; for example, h 50.0 with a separation of 30.0 prints 20.0000,30.0000.
    Append(text, ",%.4f,%.4f", p.h - sol.geoidSep, sol.geoidSep);
    Append(text, ",%.2f", sol.diffAge);
    text += "," + Text(sol.baseIdText, sizeof sol.baseIdText);
    return 1;
}

int CGenKvlRinex::GsiSentence(const GnssNav& nav)
{
    if (!(nav.flags & gnss::NavSolutionComplete))
        return 0;
    // There are four satellites per sentence and the count rounds up, so 10 satellites give 3
    // sentences holding 4, 4 and 2.
    const int total = static_cast<int>(nav.sol.sats.size());
    const int sentences = (total + 3) / 4;
    int number = 1;
    int inSentence = 0;
    std::string text;
    // Every sentence's head carries the sentence count, its own number counted from 1, and the
    // total number of satellites; the text restarts at the first satellite of each group of four.
    for (const auto& [sat, s] : nav.sol.sats) {
        if (inSentence == 0) {
            text.clear();
            Append(text, "$DUZO,GSI,%d,%d,%d", sentences, number, total);
        }
        m_SV sv{};
        SVConvertTOm_SV(&sat, &sv);
        Append(text, ",%s,%02d,%03d,%02d,%02d,%02d,%02d", Text(sv.text, sizeof sv.text).c_str(), Whole(s.elevation),
               Whole(s.azimuth), s.used, Whole(s.cnoBand[0]), Whole(s.cnoBand[1]), Whole(s.cnoBand[2]));
        // A group is emitted as soon as its fourth satellite is added.
        if (++inSentence == 4) {
            EmitNmeaSentence(text);
            ++number;
            inSentence = 0;
        }
    }
    // A last partial group, such as the 2 remaining of 10, is emitted here; with no satellites
    // nothing is emitted, but 1 is still returned.
    if (inSentence > 0)
        EmitNmeaSentence(text);
    return 1;
}

int CGenKvlRinex::BsiSentence(std::string& text, const GnssNav& nav, int32_t leapSeconds)
{
    // Either a base position or a completed solution is enough, but the week must be known.
    if (!(nav.flags & (gnss::NavBasePosition | gnss::NavSolutionComplete)) || nav.time.week == 0)
        return 0;
    text += ',';
    AppendClock(text, Utc(nav.time, leapSeconds));
    // The base record's position is used when it is flagged; otherwise the base coordinates held
    // in the solution are used.
    const bool fromBase = (nav.flags & gnss::NavBasePosition) != 0;
    const double x = fromBase ? nav.base.x : nav.sol.baseX;
    const double y = fromBase ? nav.base.y : nav.sol.baseY;
    const double z = fromBase ? nav.base.z : nav.sol.baseZ;
    // If any coordinate is absent, the position stays at zero, and the sentence still prints with
    // 0 latitude, longitude and height.
    geodetic::Blh p{0, 0, 0};
    if (HasValue(x) && HasValue(y) && HasValue(z))
        p = XYZtoBLHWgs84(x, y, z);
    AppendLatLon(text, p, 7);
    Append(text, ",%.4f", p.h);
    if (fromBase) {
        // The base record's integers: the kind behind its 12-character identifier and the status word at
        // its end.
        Append(text, ",%d,%d", BaseInt(nav.base, 12), BaseInt(nav.base, 44));
    } else {
        Append(text, ",%d,%d", nav.sol.baseKind, nav.sol.baseFields[1]);
    }
    text += "," + (fromBase ? Text(nav.base.id, sizeof nav.base.id) : Text(nav.sol.baseIdText, sizeof nav.sol.baseIdText));
    return 1;
}

int CGenKvlRinex::TpiSentence(const uint8_t* bytes, int32_t count)
{
    // More than 480 bytes writes nothing, and a count of 0 or less gives just the head.
    if (count > kMaxTpiBytes)
        return 0;
    std::string text = "$DUZO,TPI,";
    for (int32_t i = 0; i < count; ++i)
        Append(text, "%02X", bytes[i]);
    return EmitNmeaSentence(text);
}

int CGenKvlRinex::TriSentence(const RtcmTransform& set, const GnssNav& nav, int32_t leapSeconds)
{
    const double* position = nullptr;
    double solution[3] = {nav.sol.x, nav.sol.y, nav.sol.z};
    double fix[3] = {nav.pos.x, nav.pos.y, nav.pos.z};
    // The completed solution takes precedence over the plain position; with neither, or with week
    // 0, the result is 0 and nothing is written.
    if (nav.flags & gnss::NavSolutionComplete)
        position = solution;
    else if (nav.flags & gnss::NavPosition)
        position = fix;
    if (!position || nav.time.week == 0)
        return 0;
    CRTCM3CoordTransform transform;
    int status = 0;
    // Transform may throw an int, and that value is then printed as the status while the sentence
    // is still written.
    try {
        status = transform.Transform(&set, position[0], position[1], position[2]);
    } catch (int code) {
        status = code;
    }
    std::string text = TimedHead("TRI", nav, leapSeconds);
    Append(text, "%d,", status);
    const double* r = transform.result.value;
    using R = TransformResult;
    // Five values are printed: TargetA, TargetB, and three consecutive values starting at FinalC1,
    // each followed by a comma.
    for (int index : {int{R::TargetA}, int{R::TargetB}, int{R::FinalC1}, R::FinalC1 + 1, R::FinalC1 + 2})
        Append(text, "%.4f,", r[index]);
    return EmitNmeaSentence(text);
}

int CGenKvlRinex::VcvSentence(const GnssNav& nav, int32_t leapSeconds)
{
    if (!(nav.flags & gnss::NavCovariance) || nav.time.week == 0)
        return 0;
    std::string text = TimedHead("VCV", nav, leapSeconds);
    const PosCovariance& c = nav.covariance;
    Append(text, "%d,", c.kind);
    // The kind comes first, then each covariance value to 4 decimals in its stored order, then the
    // count.
    for (float v : c.values)
        Append(text, "%.4f,", v);
    Append(text, "%d,", c.count);
    return EmitNmeaSentence(text);
}

int CGenKvlRinex::EdpSentence(const GnssNav& nav, int32_t leapSeconds)
{
    if (!(nav.flags & gnss::NavRelativePosition) || nav.time.week == 0)
        return 0;
    std::string text = TimedHead("EDP", nav, leapSeconds);
    Append(text, "%d,", nav.relPosKind);
    Append(text, "%.4f,%.4f,%.4f,", nav.relPos[0], nav.relPos[1], nav.relPos[2]);
    return EmitNmeaSentence(text);
}

int CGenKvlRinex::GenKvlCmd(int32_t type, const void* src, const void* src2, const void* fourth)
{
    // The buffer is reset once per command so that all sentences of this call build up from its
    // start; this also applies to frame types that are passed on.
    outputCount = 0;
    // Types outside 1800 to 1806 go to GenKvlFrameCmd unchanged, and the null check on src applies
    // only to the sentence types.
    if (type < 1800 || type > 1806)
        return GenKvlFrameCmd(type, src, src2, fourth);
    if (!src)
        return 0;
    // When the fourth pointer is given, it holds the leap seconds as an int32; without it, the
    // printed UTC time equals GPS time.
    const auto leap = [fourth] { return fourth ? *static_cast<const int32_t*>(fourth) : 0; };
    const auto nav = [](const void* p) -> const GnssNav& { return *static_cast<const GnssNav*>(p); };
    switch (type) {
    case 1800:
    case 1802: {
        std::string text = type == 1800 ? "$DUZO,PST" : "$DUZO,BSI";
        // PST and BSI only append fields to the head chosen above, and the frame is added by one
        // EmitNmeaSentence, so a sentence that cannot be built emits nothing and returns 0.
        const int written = type == 1800 ? PstSentence(text, nav(src), leap()) : BsiSentence(text, nav(src), leap());
        return written == 1 ? EmitNmeaSentence(text) : 0;
    }
    // GSI emits its own sentences and returns 1 even when it wrote none.
    case 1801: GsiSentence(nav(src)); return 1;
    // For TPI, src2 holds the byte count; for TRI, src is the transform set and src2 the
    // navigation data.
    case 1803: return src2 ? TpiSentence(static_cast<const uint8_t*>(src), *static_cast<const int32_t*>(src2)) : 0;
    case 1804: return src2 ? TriSentence(*static_cast<const RtcmTransform*>(src), nav(src2), leap()) : 0;
    case 1805: return VcvSentence(nav(src), leap());
    // 1806 is the only type left in the range, and it is handled as EDP.
    default: return EdpSentence(nav(src), leap());
    }
}

KVL_EXPORT int GenKvlCmd(void* object, int32_t type, const void* src, const void* src2, const void* fourth)
{
    return GuardedExport(
        object, 0, [&](CDecoderGpsDataApp& app) { return app.rinex.GenKvlCmd(type, src, src2, fourth); });
}
