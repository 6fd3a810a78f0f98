// The start of a recording as a dimension, for NovAtel: the OEMV recording of 2009-12-18 (GPS week 1562)
// with its time and week fields moved across the GPS week's end (CRC-32 recomputed), cut to start at every
// frame from two minutes before the week's end to two minutes after. Each cut's ephemerides and epochs are
// those of the whole recording, and the whole one's are where the moved fields put them. Observation and
// transmission times move by a whole number of 6 s subframes, so that the recording starts 36 s before the
// week's end; times of ephemeris and of clock by whole hours (25), so they stay on their grids. As the
// receiver sets them, a record's header holds the time it was sent (for a GPS ephemeris, that of its
// subframe 1) and the subframe 1 week the week of that time: the GPS ephemerides sent 6 s before the week's
// end carry the old week with their toe an hour into the next, and are logged after its first epochs.
// ctest runs a sample of the cuts; KVL_WEEK_END_SWEEP=all every one, KVL_WEEK_END_SWEEP_PART=k/n the k-th of
// n shares (scripts/week-end-sweep.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RawData.h"
#include "TestTools.h"
#include "WeekEnd.h"

using testtools::TempDir;
using weekend::Crc32;
using weekend::Le;
using weekend::Mod;
using weekend::PutLe;

namespace {
using Bytes = std::vector<uint8_t>;
constexpr double kWeek = 604800.0;
constexpr int32_t kWeek0 = 1562;       // the recording's week
constexpr double kShift = 89544;       // its epoch at 515256 s to the week's end
constexpr double kShiftEph = 90000;    // the shift rounded to whole hours
constexpr double kMoscow = 10800 - 15; // GPS to Moscow time in 2009

// A field of the subframes' 24-bit words, most significant bit first.
uint32_t Bits(const Bytes& d, size_t at, int shift, uint32_t mask)
{
    return (static_cast<uint32_t>(d[at]) << 16 | d[at + 1] << 8 | d[at + 2]) >> shift & mask;
}

void PutBits(Bytes& d, size_t at, int shift, uint32_t mask, uint32_t v)
{
    uint32_t w = static_cast<uint32_t>(d[at]) << 16 | d[at + 1] << 8 | d[at + 2];
    w = (w & ~(mask << shift)) | (v & mask) << shift;
    for (size_t k = 0; k < 3; ++k)
        d[at + k] = static_cast<uint8_t>(w >> (16 - 8 * k));
}

struct Recording {
    std::vector<Bytes> frames;
    std::vector<double> times; // GPS time (s from the week's end) of an epoch's frame, else NAN
};

// The recording moved: its RANGECMP epochs, RAWEPHEM and GLOEPHEMERIS records; the other logs (their times
// not moved) are left out.
Recording Moved(const Bytes& in)
{
    Recording rec;
    const double week0 = kWeek0 * kWeek, end = (kWeek0 + 1) * kWeek;
    for (size_t i = 0; i + 28 <= in.size();) {
        const size_t n =
            in[i] == 0xAA && in[i + 1] == 0x44 && in[i + 2] == 0x12 ? in[i + 3] + Le(in, i + 8, 2) + 4 : 0;
        if (n == 0 || i + n > in.size()) {
            ++i;
            continue;
        }
        Bytes f(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + n));
        i += n;
        const uint32_t id = Le(f, 4, 2);
        if (Le(f, 14, 2) != kWeek0 || (id != 140 && id != 41 && id != 723))
            continue;
        // The header: the time each record was sent.
        const double sent = week0 + Le(f, 16, 4) / 1000.0 + kShift;
        PutLe(f, 14, 2, static_cast<uint64_t>(std::floor(sent / kWeek)));
        PutLe(f, 16, 4, static_cast<uint64_t>(std::llround(Mod(sent, kWeek) * 1000)));
        const size_t b = f[3];
        if (id == 41) {
            // Reference week and seconds: those of toe.
            const double toe = week0 + Le(f, b + 8, 4) + kShiftEph;
            PutLe(f, b + 4, 4, static_cast<uint64_t>(std::floor(toe / kWeek)));
            PutLe(f, b + 8, 4, static_cast<uint64_t>(std::llround(Mod(toe, kWeek))));
            const size_t sf = b + 12;
            for (size_t k = 0; k < 3; ++k) // each hand-over word: the next subframe's start in 6 s
                PutBits(f, sf + 30 * k + 3, 7, 0x1FFFF,
                        static_cast<uint32_t>(std::llround(Mod(sent + 6.0 * (k + 1), kWeek) / 6)));
            PutBits(f, sf + 6, 14, 0x3FF, static_cast<uint32_t>(std::floor(sent / kWeek)) % 1024);
            PutBits(f, sf + 21, 0, 0xFFFF,
                    static_cast<uint32_t>(
                        std::llround(Mod(Bits(f, sf + 21, 0, 0xFFFF) * 16.0 + kShiftEph, kWeek) / 16)));
            PutBits(f, sf + 30 + 27, 8, 0xFFFF,
                    static_cast<uint32_t>(
                        std::llround(Mod(Bits(f, sf + 57, 8, 0xFFFF) * 16.0 + kShiftEph, kWeek) / 16)));
        } else if (id == 723) {
            // Week and ms of tb (GPS time), the day of tb in the four-year interval (Moscow time), and the
            // time of the frame within its Moscow day, on its 30 s grid.
            const double tb = week0 + Le(f, b + 8, 4) / 1000.0 + kShiftEph;
            PutLe(f, b + 6, 2, static_cast<uint64_t>(std::floor(tb / kWeek)));
            PutLe(f, b + 8, 4, static_cast<uint64_t>(std::llround(Mod(tb, kWeek) * 1000)));
            PutLe(f, b + 16, 2,
                  Le(f, b + 16, 2) + static_cast<uint32_t>(std::floor((tb + kMoscow) / 86400) -
                                                           std::floor((tb - kShiftEph + kMoscow) / 86400)));
            PutLe(f, b + 124, 4, static_cast<uint64_t>(std::floor(Mod(sent + kMoscow, 86400) / 30) * 30));
        }
        PutLe(f, n - 4, 4, Crc32(f.data(), n - 4));
        rec.times.push_back(id == 140 ? sent - end : NAN);
        rec.frames.push_back(std::move(f));
    }
    return rec;
}

Bytes Joined(const Recording& r, size_t from)
{
    Bytes out;
    for (size_t i = from; i < r.frames.size(); ++i)
        out.insert(out.end(), r.frames[i].begin(), r.frames[i].end());
    return out;
}
} // namespace

TEST(WeekEndNovatel, EveryCutGivesTheRecordsOfTheWhole)
{
    const weekend::Share share;
    const Recording rec =
        Moved(testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/novatel/oemv_200911218.gps"));
    ASSERT_EQ(rec.frames.size(), 46u + 25 + 8);
    TempDir dir;
    const weekend::Converted full = weekend::Convert(Joined(rec, 0), dir);
    ASSERT_FALSE(full.ephemerides.empty());
    EXPECT_EQ(full.records, full.ephemerides.size());
    // The whole recording where its fields were moved: its first epoch 36 s before the week's end, every
    // ephemeris' time of clock within hours of it.
    ASSERT_EQ(full.epochs.size(), 46u);
    EXPECT_EQ(*full.epochs.begin(), std::make_pair(kWeek0, int64_t{(604800 - 36) * 1000}));
    for (const auto& e : full.ephemerides)
        EXPECT_LT(std::fabs((std::get<1>(e) - kWeek0 - 1) * kWeek + std::get<2>(e) / 1000.0), 3 * 3600.0)
            << "satellite " << std::get<0>(e) << " toc " << std::get<1>(e) << ":" << std::get<2>(e) / 1000;
    // Every frame can start a cut (the recording lies within two minutes of the week's end); ctest takes
    // the frames of every third epoch and of the week's first, where the late GPS ephemerides are logged.
    size_t cases = 0, whole = 0, epoch = 0;
    double first = NAN;
    for (const double t : rec.times)
        if (std::isnan(first) && !std::isnan(t))
            first = t;
    for (size_t c = 0; c < rec.frames.size(); ++c) {
        epoch += std::isnan(rec.times[c]) ? 0 : 1;
        if (!share.Mine(c) ||
            (!share.all && epoch % 3 != 0 && epoch != 37)) // the 37th epoch: the week's first
            continue;
        ++cases;
        // What the cut holds: the epochs from its first whole one on, its ephemeris records.
        weekend::Held held;
        held.after = 1e9;
        Bytes alone;
        for (size_t i = c; i < rec.frames.size(); ++i) {
            if (!std::isnan(rec.times[i]) && held.after > 1e8)
                held.after = rec.times[i] - first;
            const uint32_t id = Le(rec.frames[i], 4, 2);
            if (id == 41 || id == 723)
                alone.insert(alone.end(), rec.frames[i].begin(), rec.frames[i].end());
        }
        held.records = weekend::RecordsAlone(alone, dir, "alone.gps");
        whole += weekend::CutIsWhole(weekend::Convert(Joined(rec, c), dir), full,
                                     "from frame " + std::to_string(c), &held)
                     ? 1
                     : 0;
    }
    std::printf("week end: %zu of %zu cuts give the records of the whole\n", whole, cases);
}
