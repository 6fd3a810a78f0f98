// RTCM 3 frames of the real recordings for the dating tests: split, their fields read and written (checksums
// recomputed), and recordings moved in time with the week fields each receiver convention gives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "rtcm/Crc24q.h"

namespace rtcmframes {
using Bytes = std::vector<uint8_t>;
constexpr double kWeek = 604800.0;
constexpr double kDay = 86400.0;

struct Frame {
    Bytes bytes;
    int number = 0;
};

inline std::vector<Frame> FramesOf(const Bytes& in)
{
    std::vector<Frame> out;
    for (size_t i = 0; i + 6 <= in.size();) {
        const size_t length = ((in[i + 1] & 3u) << 8) | in[i + 2];
        if (in[i] != 0xD3 || i + 6 + length > in.size() || length < 2) {
            ++i;
            continue;
        }
        out.push_back(
            {Bytes(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + 6 + length)),
             (in[i + 3] << 4) | (in[i + 4] >> 4)});
        i += 6 + length;
    }
    return out;
}

inline Bytes Join(const std::vector<Frame>& frames, size_t from = 0, size_t to = SIZE_MAX)
{
    Bytes out;
    for (size_t i = from; i < frames.size() && i < to; ++i)
        out.insert(out.end(), frames[i].bytes.begin(), frames[i].bytes.end());
    return out;
}

// Bits of a frame's message (from its first payload byte on).
inline uint64_t Get(const Bytes& f, size_t pos, int n)
{
    uint64_t v = 0;
    for (size_t i = pos; i < pos + static_cast<size_t>(n); ++i)
        v = v << 1 | ((f[3 + i / 8] >> (7 - i % 8)) & 1u);
    return v;
}

inline void Set(Bytes& f, size_t pos, int n, uint64_t v)
{
    for (int i = 0; i < n; ++i) {
        const size_t p = pos + static_cast<size_t>(i);
        const auto bit = static_cast<uint8_t>(1u << (7 - p % 8));
        if ((v >> (n - 1 - i)) & 1u)
            f[3 + p / 8] |= bit;
        else
            f[3 + p / 8] &= static_cast<uint8_t>(~bit);
    }
}

inline void Checksum(Bytes& f)
{
    const size_t body = f.size() - 3;
    const uint32_t crc = rtcm::Crc24q(f.data(), body);
    f[body] = static_cast<uint8_t>(crc >> 16);
    f[body + 1] = static_cast<uint8_t>(crc >> 8);
    f[body + 2] = static_cast<uint8_t>(crc);
}

inline double Mod(double t, double period)
{
    return std::fmod(std::fmod(t, period) + period, period);
}

// The records (satellite, week, s of toc) one set holds and the other lacks, named.
inline std::string Difference(const std::set<std::tuple<int32_t, int32_t, int64_t>>& got,
                              const std::set<std::tuple<int32_t, int32_t, int64_t>>& expected)
{
    std::string out;
    for (const auto& [from, to, sign] : {std::tuple{&got, &expected, "+"}, std::tuple{&expected, &got, "-"}})
        for (const auto& [sat, week, s] : *from)
            if (!to->count({sat, week, s}))
                out += std::string(" ") + sign + std::to_string(sat) + "@" + std::to_string(week) + ":" +
                       std::to_string(s);
    return out;
}

// The messages that date a recording: 1013 and the ephemerides.
inline bool Dating(int n)
{
    return n == 1013 || n == 1019 || n == 1020 || n == 1041 || n == 1042 || n == 1044 || n == 1045 ||
           n == 1046 || n == 63;
}

inline bool IsMsm7Time(int n)
{
    return n == 1077 || n == 1097 || n == 1117 || n == 1127 || n == 1137;
}

// How a receiver fills the week field of one system's ephemerides: the week the record was sent in or the
// week of its own time of clock, and one week more or less than that. Of its time of clock `collected`
// seconds before: the week a receiver collected the record in, that sends records from that long before
// their toc and re-sends them unchanged.
struct WeekField {
    bool ofToc = false;
    int off = 0;
    double collected = 0;
};
// ... for GPS (1019), Galileo (1045, 1046) and BDS (1042): each system's independently.
struct WeekFields {
    WeekField gps, galileo, bds;
};

// A recording of GPS week `week0` moved: its MSM observation times by `shift` seconds, its ephemerides'
// times of clock and of ephemeris by `shiftEph` (a whole number of hours, so that they stay on their grids),
// to a time of week nearest the time each was sent; each week field as `fields` says, the time a record was
// sent being that of the GPS, Galileo or QZSS message before it (BDS in its own time). GLONASS ephemerides
// are left out (their day and time fields are not moved); the GLONASS MSM day of week is the moved one, or
// `gloDay` where that is 0 or more (receivers that send it 0).
inline Bytes Moved(const Bytes& in, int week0Number, double shift, double shiftEph, const WeekFields& fields,
                   int gloDay = -1)
{
    const double week0 = week0Number * kWeek;
    double sent = week0;
    Bytes out;
    for (Frame& fr : FramesOf(in)) {
        Bytes& f = fr.bytes;
        double toc = 0;
        const auto moveEph = [&](size_t pos, int bits, double unit) {
            double t = week0 + static_cast<double>(Get(f, pos, bits)) * unit;
            t += std::round((sent - shift - t) / kWeek) * kWeek + shiftEph; // nearest where it was sent
            Set(f, pos, bits, static_cast<uint64_t>(std::llround(Mod(t, kWeek) / unit)));
            return t;
        };
        const auto week = [&](const WeekField& w, double behind) {
            const double at = w.ofToc ? toc - behind - w.collected : sent - behind;
            return static_cast<int64_t>(std::floor(at / kWeek)) + w.off;
        };
        switch (fr.number) {
        case 1020: continue;
        case 1077:
        case 1097:
        case 1117:
        case 1127:
        case 1137: {
            const double t = static_cast<double>(Get(f, 24, 30)) / 1000;
            if (fr.number != 1127)
                sent = week0 + t + shift;
            Set(f, 24, 30, static_cast<uint64_t>(std::llround(Mod(t + shift, kWeek) * 1000)));
            break;
        }
        case 1087: {
            const double t = Mod(static_cast<double>(Get(f, 24, 3)) * kDay +
                                     static_cast<double>(Get(f, 27, 27)) / 1000 + shift,
                                 kWeek);
            Set(f, 24, 3, static_cast<uint64_t>(gloDay >= 0 ? gloDay : t / kDay));
            Set(f, 27, 27, static_cast<uint64_t>(std::llround(Mod(t, kDay) * 1000)));
            break;
        }
        case 1019:
            toc = moveEph(56, 16, 16);
            moveEph(288, 16, 16);
            Set(f, 18, 10, static_cast<uint64_t>(week(fields.gps, 0) % 1024));
            break;
        case 1042:
            toc = moveEph(54, 17, 8);
            moveEph(299, 17, 8);
            // BDS times are BDS time: 14 s behind GPS time.
            Set(f, 18, 13, static_cast<uint64_t>(week(fields.bds, fields.bds.ofToc ? 0 : 14) - 1356));
            break;
        case 1045:
        case 1046:
            toc = moveEph(62, 14, 60);
            moveEph(294, 14, 60);
            Set(f, 18, 12, static_cast<uint64_t>(week(fields.galileo, 0) - 1024));
            break;
        default: break;
        }
        Checksum(f);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// A message 1013 (station 0, no message list) dating GPS time `gps` (s from the GPS epoch): its UTC MJD and
// seconds of day, with the leap seconds given.
inline Bytes Frame1013(double gps, int leap)
{
    const double utc = gps - leap;
    const auto days = static_cast<uint64_t>(std::floor(utc / kDay));
    Bytes f(6 + 9, 0);
    f[0] = 0xD3;
    f[2] = 9;
    Set(f, 0, 12, 1013);
    Set(f, 24, 16, 44244 + days);
    Set(f, 40, 17, static_cast<uint64_t>(std::llround(utc - static_cast<double>(days) * kDay)));
    Set(f, 62, 8, static_cast<uint64_t>(leap));
    Checksum(f);
    return f;
}

// Where a stream's 1013s go: none, after the observation message that reaches each `every` s of UTC (as
// receivers send them, on whole UTC seconds), or all of them at the stream's end.
enum class Place1013 { None, Among, AtEnd };

// A stream of GPS week `week` at its start with a 1013 for each `every` s of UTC of its GPS observation
// times (1077).
inline Bytes With1013(const Bytes& in, int week, double every, int leap, Place1013 place)
{
    Bytes out, late;
    double last = -1, weeks = week * kWeek, next = -1;
    for (const Frame& f : FramesOf(in)) {
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        if (f.number != 1077 || place == Place1013::None)
            continue;
        const double t = static_cast<double>(Get(f.bytes, 24, 30)) / 1000;
        if (last >= 0 && t < last - kWeek / 2)
            weeks += kWeek;
        last = t;
        const double utc = weeks + t - leap;
        if (next >= 0 && utc < next)
            continue;
        next = (std::floor(utc / every) + 1) * every;
        const Bytes m = Frame1013(weeks + t, leap);
        Bytes& to = place == Place1013::Among ? out : late;
        to.insert(to.end(), m.begin(), m.end());
    }
    out.insert(out.end(), late.begin(), late.end());
    return out;
}

// A receiver that fills the GPS week field with the week it collected the record in (toc 0 of the next week
// sent from two hours before the week's end with the old week, re-sent unchanged after it) and the Galileo
// and BDS ones with their toc's week: the real recording of 2022-12-13 01:09:22 (`msm`, a minute long,
// its batch of GPS records 26 s after its start) moved `copies` times a minute on from `first` s from the
// end of GPS week 2009 (2018-07-14), its records those for toc 0 of the new week (Galileo and BDS ones of
// its last hour), and from the copy whose GPS batch comes more than a minute after the end those of two
// hours later, GPS ones with the new week; the GPS satellites `kept` (as some satellites of a real receiver
// do) send their collected-week record for toc 0 in every batch up to `keptUntil` s after the end. Galileo
// and BDS records are those a receiver holds at the time they are sent, as in the recording: Galileo tocs 10
// to 70 min before it, on the hour before the one it is in, BDS ones of the hour it is in on BDS time, so
// those sent after the end (BDS: 14 s after it) are new issues of the next hour, Galileo ones still of the
// old week.
constexpr double kGpsBatch = 26;
inline Bytes CollectedWeekStream(const Bytes& msm, double first, int copies,
                                 const std::vector<int>& kept = {}, double keptUntil = 0)
{
    const double weeks = (2009 - 2240) * kWeek, msmEph = 4 * kDay + 22 * 3600;
    const WeekFields fields{{true, 0, 7200}, {true, 0}, {true, 0}};
    Bytes stream;
    for (int k = 0; k < copies; ++k) {
        const double start = first + 60 * k;
        const bool later = start + kGpsBatch > 60;
        // The copy with its records' times `hours` on.
        const auto copy = [&](double hours) {
            return FramesOf(
                Moved(msm, 2240, weeks + kWeek + start - 176962, weeks + msmEph + hours * 3600, fields));
        };
        const std::vector<Frame> before = copy(0), after = copy(1);
        const bool keepOld = later && start + kGpsBatch <= keptUntil;
        std::vector<Frame> frames = later ? copy(2) : before;
        double sent = start; // GPS seconds from the end of the last GPS observation message
        for (size_t i = 0; i < frames.size(); ++i) {
            Frame& f = frames[i];
            if (f.number == 1077)
                sent = Mod(static_cast<double>(Get(f.bytes, 24, 30)) / 1000 + kWeek / 2, kWeek) - kWeek / 2;
            const bool galileo = f.number == 1045 || f.number == 1046;
            const bool nextHour = (galileo && sent >= 0) || (f.number == 1042 && sent >= 14);
            if (galileo || f.number == 1042)
                f = nextHour ? after[i] : before[i];
            const bool keeps =
                f.number == 1019 && keepOld &&
                std::find(kept.begin(), kept.end(), static_cast<int>(Get(f.bytes, 12, 6))) != kept.end();
            if (keeps) {
                f = before[i];
                stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());
                continue;
            }
            // The later records are new issues: their IODE (IODC), IODnav or AODE one on, and their clock
            // offset a unit on (a new upload's values differ).
            const auto next = [&](size_t pos, int bits) {
                Set(f.bytes, pos, bits, (Get(f.bytes, pos, bits) + 1) % (uint64_t{1} << bits));
            };
            if (later && f.number == 1019) {
                next(48, 8);
                next(118, 10);
                next(96, 22);
            } else if (nextHour && galileo) {
                next(30, 10);
                next(103, 31);
            } else if (nextHour) {
                next(49, 5);
                next(104, 24);
            }
            Checksum(f.bytes);
            stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());
        }
    }
    return stream;
}

// Recordings written one after another as one receiver's logs. A receiver keeps its station id from day to
// day: the RTCM 3 observation and station messages of every piece carry the id of the first such message
// (re-encoded, the CRC recomputed).
inline Bytes AsOneReceiver(const std::vector<Bytes>& pieces)
{
    Bytes out;
    for (const Bytes& p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    std::optional<int> station;
    for (size_t i = 0; i + 6 <= out.size();) {
        const size_t n = 6 + ((out[i + 1] & 3u) << 8 | out[i + 2]);
        auto crc = [&] {
            return uint32_t{out[i + n - 3]} << 16 | uint32_t{out[i + n - 2]} << 8 | out[i + n - 1];
        };
        if (out[i] != 0xD3 || (out[i + 1] & 0xFC) != 0 || i + n > out.size() || n < 9 ||
            rtcm::Crc24q(out.data() + i, n - 3) != crc()) {
            ++i;
            continue;
        }
        const int number = out[i + 3] << 4 | out[i + 4] >> 4;
        const bool observation = (number >= 1001 && number <= 1004) || (number >= 1009 && number <= 1012) ||
                                 (number >= 1071 && number <= 1127 && number % 10 >= 1 && number % 10 <= 7);
        if (observation || (number >= 1005 && number <= 1008) || number == 1033) {
            if (!station)
                station = (out[i + 4] & 0x0F) << 8 | out[i + 5];
            out[i + 4] = static_cast<uint8_t>((out[i + 4] & 0xF0) | *station >> 8);
            out[i + 5] = static_cast<uint8_t>(*station);
            const uint32_t c = rtcm::Crc24q(out.data() + i, n - 3);
            for (int k = 0; k < 3; ++k)
                out[i + n - 3 + static_cast<size_t>(k)] = static_cast<uint8_t>(c >> (16 - 8 * k));
        }
        i += n;
    }
    return out;
}

} // namespace rtcmframes
