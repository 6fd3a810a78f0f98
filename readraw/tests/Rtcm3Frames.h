// RTCM 3 frames of the real recordings for the dating tests: split, their fields read and written (checksums
// recomputed), and recordings moved in time with the week fields each receiver convention gives.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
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

inline bool IsMsm7Time(int n)
{
    return n == 1077 || n == 1097 || n == 1117 || n == 1127 || n == 1137;
}

// How a receiver fills the week field of one system's ephemerides: the week the record was sent in or the
// week of its own time of clock, and one week more or less than that.
struct WeekField {
    bool ofToc = false;
    int off = 0;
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
            const double at = w.ofToc ? toc - behind : sent - behind;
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
