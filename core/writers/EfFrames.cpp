// EF raw frames "@KBEF": assembly (time stamp, scrambling, checksum), the observation and ephemeris
// frames, event marks, the raw file header, the command and message frames of GenKvlCmd, and their
// exports.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "DecoderGpsDataApp.h"
#include "GenKvlRinex.h"
#include "core/DeHub.h"
#include "ef/EfFrame.h"

namespace {
// Low bits of trunc(v x scale), toward zero; 0 for what no 64-bit integer holds.
uint64_t Scaled(double v, double scale)
{
    // A value is truncated toward zero and cast through int64_t, so a negative result keeps its
    // two's-complement bits in the unsigned value. Anything at or beyond about ±9.2e18 gives 0,
    // since converting it to a 64-bit integer would be undefined.
    const double t = std::trunc(v * scale);
    return (t > -9.2e18 && t < 9.2e18) ? static_cast<uint64_t>(static_cast<int64_t>(t)) : 0;
}

// Milliseconds of a time of week, toward zero. A time meant to lie on a whole millisecond often arrives a
// rounding error below it (75680.6 s summed from 0.2 s steps is 75680.59999999999): a nanosecond's
// allowance keeps such a time on its millisecond instead of the one before.
int32_t Milliseconds(double secondsOfWeek)
{
    const double scaled = secondsOfWeek * 1000.0;
    // The allowance points away from zero, so negative times are nudged the same way. For example,
    // 75680.59999999999 s becomes 75680599.99999999 ms, then 75680600.000001 ms, which truncates
    // to 75680600.
    const double ms = std::trunc(scaled + (scaled < 0 ? -1e-6 : 1e-6));
    // A count outside int32 gives 0. Together with week 0, that makes StampFrame take the time
    // from the clock.
    return (ms > -2147483648.0 && ms < 2147483648.0) ? static_cast<int32_t>(ms) : 0;
}

// The system clock as a UTC calendar time with milliseconds.
GnssTime UtcNow()
{
    const auto now = std::chrono::system_clock::now();
    // The whole milliseconds since the epoch are split in two: seconds go to gmtime_r, and the
    // remainder becomes the fraction of tm_sec.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    // The three trailing fields are left at zero here; StampFrame fills the week fields later
    // through ymdsWS.
    return GnssTime{tm.tm_year + 1900,
                    tm.tm_mon + 1,
                    tm.tm_mday,
                    tm.tm_hour,
                    tm.tm_min,
                    tm.tm_sec + static_cast<double>(ms % 1000) / 1000.0,
                    0,
                    0,
                    0};
}

// The event body is the flag and number as 4 bytes each, then antenna height and X, Y, Z as
// doubles, then the marker name in a 60-byte field. It is shared by GenEphMark code 1008 and
// command types whose last digit falls to the default branch.
void PutEventBody(std::vector<uint8_t>& out, const EventMark& m)
{
    ef::PutLe(out, static_cast<uint32_t>(m.eventFlag), 4);
    ef::PutLe(out, static_cast<uint32_t>(m.number), 4);
    ef::PutF64(out, m.antennaHeight);
    ef::PutF64(out, m.x);
    ef::PutF64(out, m.y);
    ef::PutF64(out, m.z);
    ef::PutText(out, m.markerName, sizeof m.markerName, 60);
}

// Any type outside this list gets a frame with only a header and no body. For example, 1905 is
// header-only but 1907 is not. Types 0, 1001 to 1004 and 1008 are listed but are handled before
// GenKvlFrameCmd asks.
bool HeaderOnly(int32_t type)
{
    return !(type == 0 || (type >= 1001 && type <= 1004) || type == 1008 || (type >= 1800 && type <= 1806) ||
             (type >= 1900 && type <= 1902) || (type >= 1907 && type <= 1909) ||
             (type >= 1990 && type <= 1992) || (type >= 1997 && type <= 1999));
}
} // namespace

int CGenKvlRinex::SetScramblePassword(const uint8_t* bytes, int32_t length)
{
    // A password with nonzero length makes every later StampFrame scramble its frame.
    return scrambler_.SetPassword(bytes, length);
}

int CGenKvlRinex::StampFrame(std::vector<uint8_t>& frame, int32_t week, int32_t timeOfWeekMs)
{
    // Week 0 with time of week 0 means the frame is stamped with the time now. That is the set
    // clock when clockSet_ is true, otherwise the system clock.
    if (week == 0 && timeOfWeekMs == 0) {
        // The clock runs in UTC; frames carry GPS time, so the leap seconds are added.
        GnssTime t = clockSet_ ? clock_ : UtcNow();
        CDeGnssComm::ymdsWS(&t);
        // The default leap dates are copied into a full-size table, with the end marker stored
        // right after them, so GetLeapSec stops there.
        double table[gnsstime::kLeapTableSize] = {};
        std::copy(std::begin(decoderecords::kDefaultLeapTable), std::end(decoderecords::kDefaultLeapTable),
                  table);
        table[decoderecords::kDefaultLeapDates] = gnsstime::kLeapTableEnd;
        t.secondsOfWeek += CDeGnssComm::GetLeapSec(t.secondsOfWeek, table, t.week);
        // Adding leap seconds can push the time past the week's end. It then wraps into the next
        // week.
        if (t.secondsOfWeek >= gnsstime::kSecondsPerWeek) {
            t.secondsOfWeek -= gnsstime::kSecondsPerWeek;
            ++t.week;
        }
        week = t.week;
        timeOfWeekMs = Milliseconds(t.secondsOfWeek);
    }
    ef::SetLe(frame, ef::OffTimeOfWeek, static_cast<uint32_t>(timeOfWeekMs), 4);
    ef::SetLe(frame, ef::OffWeek, static_cast<uint32_t>(week), 2);
    // The scrambled flag is set before ScrambleFrame runs. The frame is scrambled after its time
    // fields are written but before FinishFrame writes the id and length and seals it.
    if (scrambler_.PasswordLength() != 0) {
        frame[ef::OffFlags] = ef::kScrambledFlag;
        scrambler_.ScrambleFrame(frame);
    }
    return 0;
}

int CGenKvlRinex::SealFrame(std::vector<uint8_t>& frame)
{
    // The checksum is computed and stored first; the sync bytes are copied to the frame's start
    // only afterwards.
    ef::SetLe(frame, ef::OffChecksum, ef::FrameChecksum(frame.data(), frame.size()), 2);
    std::memcpy(frame.data(), ef::kSync, ef::kSyncSize);
    return 1;
}

std::vector<uint8_t>& CGenKvlRinex::NewFrame()
{
    // Every generator starts here, so frame_ holds one frame at a time: a zeroed header that the
    // body builders append to.
    frame_.assign(ef::kHeadSize, 0);
    return frame_;
}

// The order is stamp (and scramble), id, total length including the header, checksum and sync,
// then output.
void CGenKvlRinex::FinishFrame(uint16_t id, bool layoutAndVersion, int32_t week, int32_t timeOfWeekMs)
{
    if (layoutAndVersion) {
        frame_[ef::OffLayout] = 3;
        frame_[ef::OffVersion] = 1;
    }
    StampFrame(frame_, week, timeOfWeekMs);
    ef::SetLe(frame_, ef::OffId, id, 2);
    ef::SetLe(frame_, ef::OffLength, frame_.size(), 2);
    SealFrame(frame_);
    PlaceBytes(frame_.data(), frame_.size());
}

void CGenKvlRinex::PlaceBytes(const uint8_t* bytes, size_t length)
{
    // Output that fits goes into the fixed outputBuffer, and anything longer into largeOutput_.
    // outputCount always holds the length, so a reader compares it with kOutputSize to know which
    // buffer to read.
    if (length <= static_cast<size_t>(kOutputSize))
        std::memcpy(outputBuffer, bytes, length);
    else
        largeOutput_.assign(reinterpret_cast<const char*>(bytes), length);
    outputCount = static_cast<uint32_t>(length);
}

int CGenKvlRinex::GenObsFrame(const GnssEpoch40* epoch)
{
    // The count is cleared first, so a null input leaves no output.
    outputCount = 0;
    if (!epoch)
        return 0;
    NewFrame();
    BuildObsBody(*epoch);
    FinishFrame(ef::MsgObs, true, epoch->time.week, Milliseconds(epoch->time.secondsOfWeek));
    return 1;
}

// The body is toc week, toc seconds, time-system column, health, BDS skip, PRN, system column,
// block tag, block size, then the block sized for that system.
void CGenKvlRinex::BuildEphBody(const GnssEph& eph)
{
    ef::PutLe(frame_, static_cast<uint32_t>(eph.toc.week), 4);
    ef::PutF64(frame_, eph.toc.secondsOfWeek);
    frame_.push_back(static_cast<uint8_t>(ef::SystemColumn(TimeSystemOf(eph.toc))));
    ef::PutLe(frame_, static_cast<uint32_t>(eph.health), 4);
    ef::PutLe(frame_, static_cast<uint16_t>(eph.bdsSkip), 2);
    m_SV sv{};
    SVConvertTOm_SV(&eph.sat, &sv);
    ef::PutLe(frame_, static_cast<uint16_t>(sv.PRN), 2);
    frame_.push_back(static_cast<uint8_t>(ef::SystemColumn(sv.system)));
    ef::PutLe(frame_, ef::kEphBlockTag, 4);
    const size_t n = ef::EphBlockSize(sv.system);
    ef::PutLe(frame_, n, 4);
    ef::PutEphBlock(frame_, eph, n);
}

int CGenKvlRinex::GenEphFrame(const GnssEph* eph)
{
    outputCount = 0;
    if (!eph)
        return 0;
    NewFrame();
    BuildEphBody(*eph);
    FinishFrame(ef::MsgEph, true, eph->toc.week, Milliseconds(eph->toc.secondsOfWeek));
    return 1;
}

void CGenKvlRinex::EmitEventText(int32_t code, const EventMark& m)
{
    // Codes above 19 give a RINEX 3 epoch line and codes 10 to 13 a RINEX 2 line. Other codes, or
    // flags other than 2 and 3, place nothing, so outputCount stays 0.
    const bool rinex3 = code > 19;
    if (!rinex3 && (code < 10 || code > 13))
        return; // no epoch head is defined for other codes
    if (m.eventFlag != 2 && m.eventFlag != 3)
        return;
    char line[256];
    std::string text;
    const GnssTime& t = m.time;
    // The blank widths match the formatted dates. RINEX 3 is "> " plus 4, 4×3 and 11 columns,
    // which is 29. RINEX 2 is 5×3 plus 11, which is 26.
    if (t.week == 0 && t.secondsOfWeek == 0)
        text.assign(rinex3 ? 29 : 26, ' ');
    else if (rinex3)
        text = (std::snprintf(line, sizeof line, "> %4d%3d%3d%3d%3d%11.7lf", t.year, t.month, t.day, t.hour,
                              t.minute, t.second),
                line);
    else
        text = (std::snprintf(line, sizeof line, "%3d%3d%3d%3d%3d%11.7lf", t.year % 100, t.month, t.day,
                              t.hour, t.minute, t.second),
                line);
    const bool position = m.x != 0 || m.y != 0 || m.z != 0;
    if (m.eventFlag == 2) {
        text += "  2  1                                 \n";
        text += "               *** Start of Kinematic Data ***              COMMENT \n";
    } else {
        // The record count after flag 3 is 3 (marker name, antenna, number comment), or 4 when the
        // position line is added.
        std::snprintf(line, sizeof line, "  3  %d                                 \n", position ? 4 : 3);
        text += line;
        // The marker name need not end in a zero byte; strnlen keeps the read inside the array.
        const std::string name(m.markerName, strnlen(m.markerName, sizeof m.markerName));
        std::snprintf(line, sizeof line, "%-60sMARKER NAME         \n", name.c_str());
        text += line;
        std::snprintf(line, sizeof line,
                      "%14.4f        0.0000        0.0000                  ANTENNA: DELTA H/E/N\n",
                      m.antennaHeight);
        text += line;
        if (position) {
            std::snprintf(line, sizeof line, "%14.4lf%14.4lf%14.4lf                  APPROX POSITION XYZ \n",
                          m.x, m.y, m.z);
            text += line;
        }
        std::snprintf(line, sizeof line,
                      "%-3d Number                                                  COMMENT\n", m.number);
        text += line;
    }
    PlaceBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int CGenKvlRinex::GenEphMark(int32_t code, const EventMark* mark)
{
    outputCount = 0;
    if (!mark)
        return 0;
    // Code 1008 here is an event-mark frame without layout and version bytes. GenKvlFrameCmd, by
    // contrast, sends type 1008 to the ephemeris frame.
    if (code == 1008) {
        NewFrame();
        PutEventBody(frame_, *mark);
        FinishFrame(ef::MsgEventMark, false, mark->time.week, Milliseconds(mark->time.secondsOfWeek));
    } else {
        EmitEventText(code, *mark);
    }
    return 1;
}

int CGenKvlRinex::GenKvlHeader(const RawFileHeaderInfo* info)
{
    outputCount = 0;
    if (!info)
        return 0;
    static constexpr char kBanner[] = "DAD-GNSS COLLECTED DATA Ver 97.0";
    // The banner is 32 characters plus its zero byte. That places the sum at offset 33, the length
    // at 35 and the first-summed-byte offset at 37.
    std::vector<uint8_t> h(kBanner, kBanner + sizeof kBanner); // with its zero byte
    ef::PutLe(h, 0, 2);                                        // sum, below
    // The header length is written as the constant 639, not measured from h.
    ef::PutLe(h, 639, 2);                                      // header length
    ef::PutLe(h, 78, 2);                                       // first summed byte
    ef::PutLe(h, static_cast<uint32_t>(info->integer1), 4);
    ef::PutLe(h, static_cast<uint32_t>(info->integer2), 4);
    // Each e5 field stores the value times 1e5, truncated, in 4 bytes.
    const auto e5 = [&h](double v) { ef::PutLe(h, Scaled(v, 1e5), 4); };
    e5(info->value1);
    h.push_back(info->byte1);
    h.push_back(info->byte2);
    for (int32_t v : info->integers3to8)
        ef::PutLe(h, static_cast<uint32_t>(v), 4);
    h.push_back(info->byte3);
    ef::PutText(h, info->text1, sizeof info->text1, 20);
    ef::PutText(h, info->text2, sizeof info->text2, 20);
    ef::PutText(h, info->text3, sizeof info->text3, 20);
    ef::PutText(h, info->text4, sizeof info->text4, 60);
    ef::PutText(h, info->text5, sizeof info->text5, 20);
    ef::PutText(h, info->text6, sizeof info->text6, 20);
    const double* v = info->values4to11; // values 4 to 11 at v[0] to v[7]
    // The header's field order differs from the array's: v[4], v[7], v[0], v[1], then after two
    // bytes v[2], v[5], v[3], v[6].
    e5(info->value3);
    e5(info->value2);
    e5(v[4]);
    e5(v[7]);
    e5(v[0]);
    e5(v[1]);
    h.push_back(info->byte4);
    h.push_back(0xFF);
    e5(v[2]);
    e5(v[5]);
    e5(v[3]);
    e5(v[6]);
    for (double w : info->values12to14)
        ef::PutLe(h, Scaled(w, 1000), 2);
    for (double w : info->table1)
        ef::PutF64(h, w);
    for (double w : info->table2)
        ef::PutF64(h, w);
    ef::PutF64(h, info->value15);
    ef::PutF64(h, info->value16);
    h.push_back(0);
    // The 16-bit sum covers every byte from offset 78 to the end. It is computed only once the
    // last byte is in, and overwrites the zero placeholder.
    ef::SetLe(h, 33, ef::Sum16(h.data() + 78, h.size() - 78), 2);
    PlaceBytes(h.data(), h.size());
    return 1;
}

int CGenKvlRinex::GenKvlFrameCmd(int32_t type, const void* src, const void* src2, const void* fourth)
{
    outputCount = 0;
    if (type == 0) {
        if (!src2)
            return 0;
        // src2 carries the password length as a 16-bit count; only a missing src2 is refused.
        SetScramblePassword(static_cast<const uint8_t*>(src), *static_cast<const uint16_t*>(src2));
        return 1;
    }
    // Types 1001 to 1003 succeed without producing output.
    if (type >= 1001 && type <= 1003)
        return 1;
    if (type == 1004)
        return GenObsFrame(static_cast<const GnssEpoch40*>(src));
    if (type == 1008)
        return GenEphFrame(static_cast<const GnssEph*>(src));
    // The frame id keeps the low 16 bits of the type.
    const auto id = static_cast<uint16_t>(type);
    NewFrame();
    if (HeaderOnly(type)) {
        FinishFrame(id, false, 0, 0);
        return 1;
    }
    // Header-only types are served before this, so only types with a body need src.
    if (!src)
        return 0;
    int32_t week = 0, timeOfWeekMs = 0;
    // The last digit picks the body, so 1900 and 1990 share one branch. Types 1800 to 1802 reach
    // cases 0 to 2, and 1803 to 1806 reach the default.
    switch (type % 10) {
    case 0: { // 1900, 1990
        const auto& r = *static_cast<const CmdRecord1900*>(src);
        for (double v : r.values)
            ef::PutLe(frame_, Scaled(v, 100), 2);
        ef::PutLe(frame_, static_cast<uint32_t>(r.integer), 4);
        frame_.push_back(r.byte);
        break;
    }
    case 1: { // 1901, 1991: five texts of each record given
        // Each given record adds five texts. Each text is cut to 31 bytes and preceded by its
        // length byte. Null pointers are skipped.
        for (const void* p : {src, src2, fourth}) {
            if (!p)
                continue;
            for (const auto& text : static_cast<const CmdTexts1901*>(p)->texts) {
                const size_t n = strnlen(text, 31);
                frame_.push_back(static_cast<uint8_t>(n));
                frame_.insert(frame_.end(), text, text + n);
            }
        }
        break;
    }
    case 2: { // 1902, 1992
        const auto& r = *static_cast<const CmdValueMap1902*>(src);
        // As many entries as the frame's length field can state, the count telling how many.
        const size_t room = (ef::kMaxFrameSize - 2 - frame_.size() - 2) / 6;
        const size_t count = std::min(r.values.size(), room);
        ef::PutLe(frame_, count, 2);
        size_t written = 0;
        for (const auto& [key, value] : r.values) {
            if (written++ == count)
                break;
            ef::PutLe(frame_, static_cast<uint16_t>(key), 2);
            ef::PutF32(frame_, value);
        }
        // With week 0, week and time stay zero and StampFrame uses the clock.
        if (r.week != 0) {
            week = r.week;
            timeOfWeekMs = Milliseconds(r.secondsOfWeek);
        }
        break;
    }
    case 7: { // 1907, 1997
        const auto& r = *static_cast<const CmdRecord1907*>(src);
        ef::PutText(frame_, r.text, sizeof r.text, 60);
        for (int32_t v : {r.integer1, r.integer2})
            ef::PutLe(frame_, static_cast<uint32_t>(v), 4);
        frame_.push_back(r.byte1);
        frame_.push_back(r.byte2);
        for (int32_t v : {r.integer4, r.integer5, r.integer6, r.integer3})
            ef::PutLe(frame_, static_cast<uint32_t>(v), 4);
        break;
    }
    case 8: { // 1908, 1998: n bytes, or the text's own length (at most 8096) when n is 0 or too long
        constexpr size_t kMaxText = 8096;
        const auto* bytes = static_cast<const char*>(src);
        size_t n = src2 ? *static_cast<const uint16_t*>(src2) : 0;
        if (n == 0 || n > kMaxText)
            n = strnlen(bytes, kMaxText);
        ef::PutLe(frame_, n, 2);
        frame_.insert(frame_.end(), bytes, bytes + n);
        // The week stays 0 here. A zero or missing time of week therefore means the clock time.
        timeOfWeekMs = fourth ? *static_cast<const int32_t*>(fourth) : 0;
        break;
    }
    default: { // 1909, 1999
        const auto& m = *static_cast<const EventMark*>(src);
        PutEventBody(frame_, m);
        week = m.time.week;
        timeOfWeekMs = Milliseconds(m.time.secondsOfWeek);
        break;
    }
    }
    FinishFrame(id, false, week, timeOfWeekMs);
    return 1;
}

KVL_EXPORT int GenEphMark(void* object, int32_t code, const EventMark* mark)
{
    // This routes to the app's rinex writer through GuardedExport, with 0 given as its fallback
    // answer.
    return GuardedExport(object, 0,
                         [&](CDecoderGpsDataApp& app) { return app.rinex.GenEphMark(code, mark); });
}

KVL_EXPORT int GenKvlHeader(void* object, const RawFileHeaderInfo* info)
{
    // This is the same route as GenEphMark, for the raw file header.
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) { return app.rinex.GenKvlHeader(info); });
}
