// The start of a recording as a dimension: recordings that cross the GPS week's end, cut to start at every
// frame from two minutes before it to two minutes after. Each cut's ephemerides (satellite, time of clock)
// and epochs are those of the whole recording. A real recording that starts 16 s before the week's end
// (2012-10-13, GPS and GLONASS ephemerides), and one of 2019-01-20 with GPS, Galileo and BDS ephemerides
// whose times and week fields are moved six days and about three hours on, across the week's end of
// 2019-01-26 (checksums recomputed; the week fields go with the time each ephemeris was sent, as the real
// one's do; its GLONASS ephemerides left out, their fields not moved). ctest runs a sample of the cuts;
// KVL_WEEK_END_SWEEP=all every one, KVL_WEEK_END_SWEEP_PART=k/n the k-th of n shares
// (scripts/week-end-sweep.sh).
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

// The 2019 recording (GPS week 2037) moved by `shift` seconds: observation times by it, the ephemerides'
// times of clock and of ephemeris by it rounded to whole hours (they stay on their grid), and each
// ephemeris's week field the week of the time it was sent (the GPS message's time before it; BDS in its own
// time).
Bytes Moved(const Bytes& in, double shift)
{
    const double shiftEph = std::round(shift / 3600) * 3600;
    const double week0 = 2037 * kWeek;
    double sent = week0;
    Bytes out;
    for (Frame& fr : FramesOf(in)) {
        Bytes& f = fr.bytes;
        const auto moveEph = [&](size_t pos, int bits, double unit, double weekStart) {
            const double t = weekStart + static_cast<double>(Get(f, pos, bits)) * unit + shiftEph;
            Set(f, pos, bits, static_cast<uint64_t>(std::llround(Mod(t, kWeek) / unit)));
        };
        const auto sentWeek = [&](double behind) {
            return static_cast<int64_t>(std::floor((sent - behind) / kWeek));
        };
        switch (fr.number) {
        case 1020: continue; // its day and time fields are not moved
        case 1077:
        case 1097:
        case 1127: {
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
            Set(f, 18, 10, static_cast<uint64_t>(sentWeek(0) % 1024));
            moveEph(56, 16, 16, week0);
            moveEph(288, 16, 16, week0);
            break;
        case 1042:
            Set(f, 18, 13, static_cast<uint64_t>(sentWeek(14) - 1356));
            moveEph(54, 17, 8, week0);
            moveEph(299, 17, 8, week0);
            break;
        case 1046:
            Set(f, 18, 12, static_cast<uint64_t>(sentWeek(0) - 1024));
            moveEph(62, 14, 60, week0);
            moveEph(288, 14, 60, week0);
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

using Ephemerides = std::set<std::tuple<int32_t, int32_t, int64_t>>; // satellite, week and ms of toc
using Epochs = std::set<std::pair<int32_t, int64_t>>;                // week and ms of week

struct Converted {
    Epochs epochs;
    Ephemerides ephemerides;
    size_t records = 0; // ephemerides written, each once
};

Converted Convert(const Bytes& bytes, const TempDir& dir)
{
    const std::string path = dir / "file.rtcm3";
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    RawDataSet data;
    Converted c;
    EXPECT_EQ(DecodeFile(path, DecodeSettings{}, data, nullptr), kResultOk);
    EpochStore::Reader r(data.epochs);
    StoredEpoch e;
    while (r.Next(e))
        c.epochs.emplace(e.time.week, std::llround(e.time.secondsOfWeek * 1000));
    for (const GnssEph& e : data.ephemerides)
        c.ephemerides.emplace(e.sat, e.toc.week, std::llround(e.toc.secondsOfWeek * 1000));
    c.records = data.ephemerides.size();
    return c;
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
};

std::vector<Sweep> Recordings()
{
    const std::string dir = KVL_DATA_DIR;
    const Bytes rover = testtools::ReadBytes(dir + "/rtcm3/20190120_1956_rover.023");
    // 2019-01-20 21:01:20.6 moved to 2019-01-26 23:59:xx, 64 s before the week's end.
    return {{"rtcm3/GMSD7_20121014.rtcm3", testtools::ReadBytes(dir + "/rtcm3/GMSD7_20121014.rtcm3")},
            {"rtcm3/20190120_1956_rover.023 moved", Moved(rover, kWeek - 75680.6 - 64)}};
}
} // namespace

TEST(WeekEnd, EveryCutGivesTheRecordsOfTheWhole)
{
    const char* mode = std::getenv("KVL_WEEK_END_SWEEP");
    const bool all = mode && std::string(mode) == "all";
    int part = 0, parts = 1;
    if (const char* p = std::getenv("KVL_WEEK_END_SWEEP_PART"))
        std::sscanf(p, "%d/%d", &part, &parts);
    TempDir dir;
    size_t cases = 0, whole = 0;
    for (const Sweep& s : Recordings()) {
        ASSERT_FALSE(s.bytes.empty()) << s.name;
        const std::vector<Frame> frames = FramesOf(s.bytes);
        const Converted full = Convert(s.bytes, dir);
        ASSERT_FALSE(full.ephemerides.empty()) << s.name;
        EXPECT_EQ(full.records, full.ephemerides.size()) << s.name;
        // Every frame from the first epoch two minutes before the week's end to the last two minutes after;
        // in ctest the frames of every 20th epoch and the frame after it.
        const std::vector<size_t> epochs = CutsNearWeekEnd(frames, 120);
        ASSERT_FALSE(epochs.empty()) << s.name;
        std::vector<size_t> cuts;
        for (size_t k = 0; k < epochs.size(); ++k) {
            const size_t end = k + 1 < epochs.size() ? epochs[k + 1] : epochs[k] + 1;
            for (size_t i = epochs[k]; i < end; ++i)
                if (all || (k % 20 == 0 && i <= epochs[k] + 1) || (k % 20 == 10 && i + 1 == end))
                    cuts.push_back(i);
        }
        for (size_t c = 0; c < cuts.size(); ++c) {
            if (static_cast<int>(c % static_cast<size_t>(parts)) != part)
                continue;
            Bytes cut;
            for (size_t i = cuts[c]; i < frames.size(); ++i)
                cut.insert(cut.end(), frames[i].bytes.begin(), frames[i].bytes.end());
            const Converted got = Convert(cut, dir);
            ++cases;
            size_t foreign = 0;
            for (const auto& e : got.ephemerides)
                if (full.ephemerides.count(e) == 0) {
                    ++foreign;
                    ADD_FAILURE() << s.name << " from frame " << cuts[c] << ": satellite " << std::get<0>(e)
                                  << " week " << std::get<1>(e) << " toc " << std::get<2>(e) / 1000;
                }
            size_t lost = 0;
            for (const auto& t : got.epochs)
                lost += full.epochs.count(t) == 0 ? 1 : 0;
            EXPECT_EQ(lost, 0u) << s.name << " from frame " << cuts[c];
            EXPECT_EQ(got.records, got.ephemerides.size()) << s.name << " from frame " << cuts[c];
            whole += foreign == 0 && lost == 0 && got.records == got.ephemerides.size() ? 1 : 0;
        }
    }
    std::printf("week end: %zu of %zu cuts give the records of the whole\n", whole, cases);
}
