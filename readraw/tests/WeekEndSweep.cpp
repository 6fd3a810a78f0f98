// The start of a recording as a dimension: recordings that cross the GPS week's end, cut to start at every
// frame from two minutes before it to two minutes after. Each cut's ephemerides (satellite, time of clock,
// week and toe, orbit and clock values) and epochs are those of the whole recording, each ephemeris written
// once. A real recording that starts 16 s before the week's end (2012-10-13, GPS and GLONASS ephemerides,
// week fields of each record's own toe), and two recordings with GPS, Galileo and BDS ephemerides whose
// times and week fields are moved across a week's end (checksums recomputed; their GLONASS ephemerides left
// out, their fields not moved): one of 2019-01-20 moved to start 64 s before the week's end of 2019-01-26,
// and one of 2022-12-13 moved to start 30 s before and 18 s after that of 2022-12-17, with week fields of
// the week each record was sent in and of its own time of clock, as receivers give one or the other.
// ctest runs a sample of the cuts; KVL_WEEK_END_SWEEP=all every one, KVL_WEEK_END_SWEEP_PART=k/n the k-th
// of n shares (scripts/week-end-sweep.sh), KVL_WEEK_END_SWEEP_ONLY=text the recordings whose name holds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RawData.h"
#include "TestTools.h"
#include "WeekEnd.h"
#include "rtcm/Crc24q.h"

using namespace readraw;
using testtools::TempDir;

namespace {
using Bytes = std::vector<uint8_t>;
constexpr double kWeek = 604800.0;

struct Frame {
    Bytes bytes;
    int number = 0;
};

std::vector<Frame> FramesOf(const Bytes& in)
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

// Bits of a frame's message (from its first payload byte on).
uint64_t Get(const Bytes& f, size_t pos, int n)
{
    uint64_t v = 0;
    for (size_t i = pos; i < pos + static_cast<size_t>(n); ++i)
        v = v << 1 | ((f[3 + i / 8] >> (7 - i % 8)) & 1u);
    return v;
}

void Set(Bytes& f, size_t pos, int n, uint64_t v)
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

double Mod(double t, double period)
{
    return std::fmod(std::fmod(t, period) + period, period);
}

// A recording of GPS week `week0` moved: its observation times by `shift` seconds, its ephemerides' times
// of clock and of ephemeris by `shiftEph` (a whole number of hours, so that they stay on their grids). Each
// ephemeris's week field is the week it was sent in (the time of the GPS, Galileo or QZSS message before it;
// BDS in its own time), as receivers that fill it from the week they receive do, or with `weekOfToc` the
// week of its own time of clock, as receivers that give each record its own week do. GLONASS ephemerides are
// left out (their day and time fields are not moved).
Bytes Moved(const Bytes& in, int week0Number, double shift, double shiftEph, bool weekOfToc)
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
        // The week the record is given: of its time of clock (nearest the week it is sent in) or of sending.
        const auto week = [&](double behind) {
            const double at = weekOfToc ? toc - behind : sent - behind;
            return static_cast<int64_t>(std::floor(at / kWeek));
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
            const double t = Mod(static_cast<double>(Get(f, 24, 3)) * 86400 +
                                     static_cast<double>(Get(f, 27, 27)) / 1000 + shift,
                                 kWeek);
            Set(f, 24, 3, static_cast<uint64_t>(t / 86400));
            Set(f, 27, 27, static_cast<uint64_t>(std::llround(Mod(t, 86400) * 1000)));
            break;
        }
        case 1019:
            toc = moveEph(56, 16, 16);
            moveEph(288, 16, 16);
            Set(f, 18, 10, static_cast<uint64_t>(week(0) % 1024));
            break;
        case 1042:
            toc = moveEph(54, 17, 8);
            moveEph(299, 17, 8);
            Set(f, 18, 13, static_cast<uint64_t>(week(weekOfToc ? 0 : 14) - 1356));
            break;
        case 1045:
        case 1046:
            toc = moveEph(62, 14, 60);
            moveEph(294, 14, 60);
            Set(f, 18, 12, static_cast<uint64_t>(week(0) - 1024));
            break;
        default: break;
        }
        const size_t body = f.size() - 3;
        const uint32_t crc = rtcm::Crc24q(f.data(), body);
        f[body] = static_cast<uint8_t>(crc >> 16);
        f[body + 1] = static_cast<uint8_t>(crc >> 8);
        f[body + 2] = static_cast<uint8_t>(crc);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// The first frame of each epoch's first observation message within `seconds` of the week's end, by GPS time.
std::vector<size_t> CutsNearWeekEnd(const std::vector<Frame>& frames, double seconds)
{
    std::vector<size_t> cuts;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int n = frames[i].number;
        if (n != 1077)
            continue;
        double t = static_cast<double>(Get(frames[i].bytes, 24, 30)) / 1000;
        if (t > kWeek / 2)
            t -= kWeek;
        if (std::fabs(t) <= seconds)
            cuts.push_back(i);
    }
    return cuts;
}

struct Sweep {
    const char* name;
    Bytes bytes;
    int32_t week; // the GPS week it lies in
};

std::vector<Sweep> Recordings()
{
    const std::string dir = KVL_DATA_DIR;
    const Bytes rover = testtools::ReadBytes(dir + "/rtcm3/20190120_1956_rover.023");
    const Bytes msm = testtools::ReadBytes(dir + "/rtcm3/20221213-010900.rtcm");
    // 2019-01-20 21:01:20.6 moved to 2019-01-26 23:59:xx, 64 s before the week's end.
    const double rover64 = kWeek - 75680.6 - 64;
    // 2022-12-13 01:09:22 moved to start 30 s before the week's end and 18 s after it (a daily file cut at
    // UTC midnight); its ephemerides by 4 days 22 hours: GPS ones of toc 0 s of the new week, BDS ones of
    // 23:00 and Galileo ones of 22:50 before it.
    const double msmEph = 4 * 86400 + 22 * 3600;
    return {
        {"rtcm3/GMSD7_20121014.rtcm3", testtools::ReadBytes(dir + "/rtcm3/GMSD7_20121014.rtcm3"), 1709},
        {"rtcm3/20190120_1956_rover.023 moved",
         Moved(rover, 2037, rover64, std::round(rover64 / 3600) * 3600, false), 2037},
        {"rtcm3/20221213-010900.rtcm 30 s before", Moved(msm, 2240, kWeek - 30 - 176962, msmEph, false),
         2240},
        {"rtcm3/20221213-010900.rtcm 30 s before, weeks of toc",
         Moved(msm, 2240, kWeek - 30 - 176962, msmEph, true), 2240},
        {"rtcm3/20221213-010900.rtcm 18 s after", Moved(msm, 2240, kWeek + 18 - 176962, msmEph, false), 2240},
        {"rtcm3/20221213-010900.rtcm 18 s after, weeks of toc",
         Moved(msm, 2240, kWeek + 18 - 176962, msmEph, true), 2240}};
}
} // namespace

TEST(WeekEnd, EveryCutGivesTheRecordsOfTheWhole)
{
    const weekend::Share share;
    TempDir dir;
    size_t cases = 0, whole = 0;
    for (const Sweep& s : Recordings()) {
        if (!share.Runs(s.name))
            continue;
        ASSERT_FALSE(s.bytes.empty()) << s.name;
        const std::vector<Frame> frames = FramesOf(s.bytes);
        const weekend::Converted full = weekend::Convert(s.bytes, dir);
        ASSERT_FALSE(full.ephemerides.empty()) << s.name;
        EXPECT_EQ(full.records, full.ephemerides.size()) << s.name;
        // Data dated by 10-bit weeks alone (GPS ephemerides, GLONASS days without their four-year interval)
        // say no era from 1024 weeks on: the whole and its cuts then lie 1024 weeks late.
        if (weekend::TodaysWeek() >= s.week + 1024) {
            std::printf("%s: today lies 1024 weeks past it: no case\n", s.name);
            continue;
        }
        // Every frame from the first epoch two minutes before the week's end to the last two minutes after;
        // in ctest the frames of every 20th epoch and the frame after it (every 60th under the sanitizers).
        const std::vector<size_t> epochs = CutsNearWeekEnd(frames, 120);
        ASSERT_FALSE(epochs.empty()) << s.name;
        const size_t every = weekend::kSanitized ? 60 : 20;
        std::vector<size_t> cuts;
        for (size_t k = 0; k < epochs.size(); ++k) {
            const size_t end = k + 1 < epochs.size() ? epochs[k + 1] : epochs[k] + 1;
            for (size_t i = epochs[k]; i < end; ++i)
                if (share.all || (k % every == 0 && i <= epochs[k] + 1) ||
                    (k % every == every / 2 && i + 1 == end))
                    cuts.push_back(i);
        }
        for (size_t c = 0; c < cuts.size(); ++c) {
            if (!share.Mine(c))
                continue;
            Bytes cut;
            bool dated = false; // by a message that carries a week (without one it takes today's)
            for (size_t i = cuts[c]; i < frames.size(); ++i) {
                cut.insert(cut.end(), frames[i].bytes.begin(), frames[i].bytes.end());
                const int n = frames[i].number;
                dated = dated || n == 1013 || n == 1019 || n == 1020 || n == 1042 || n == 1046;
            }
            if (!dated)
                continue;
            ++cases;
            whole += weekend::CutIsWhole(weekend::Convert(cut, dir), full,
                                         std::string(s.name) + " from frame " + std::to_string(cuts[c]))
                         ? 1
                         : 0;
        }
    }
    std::printf("week end: %zu of %zu cuts give the records of the whole\n", whole, cases);
}
