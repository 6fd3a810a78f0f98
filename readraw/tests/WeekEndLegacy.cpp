// The start of a recording as a dimension, for RT17, Crescent and SuperStar II: a real recording of each
// with its time and week fields moved across the GPS week's end (checksums recomputed), cut to start at
// every frame from two minutes before the week's end to two minutes after. Each cut's ephemerides
// (satellite, time of clock) and epochs are those of the whole recording, and the whole one's are where
// the moved fields put them. The observation times move to about a minute and a half before the week's
// end, the ephemerides by whole hours (their toe and toc stay on their grid); each GPS week field is the
// week the ephemeris was sent in, as real receivers send it, so those sent on the last minutes of the week
// carry the old week with a toe and toc at the start of the next. ctest runs a sample of the cuts;
// KVL_WEEK_END_SWEEP=all every one, KVL_WEEK_END_SWEEP_PART=k/n the k-th of n shares
// (scripts/week-end-sweep.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RawData.h"
#include "TestTools.h"
#include "WeekEnd.h"

using namespace readraw;
using testtools::TempDir;
using weekend::Mod;

namespace {
using Bytes = std::vector<uint8_t>;
constexpr double kWeek = 604800.0;

// A frame of a moved recording, the GPS time (seconds since week 0) of the last observation before or in
// it (-1 before the first), whether it is an ephemeris and whether it carries an observation time.
struct Frame {
    Bytes bytes;
    double time = -1;
    bool ephemeris = false;
    bool epoch = false;
};

// Big- and little-endian fields of a frame.
uint64_t GetBe(const Bytes& f, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | f[at + static_cast<size_t>(i)];
    return v;
}
void SetBe(Bytes& f, size_t at, int n, uint64_t v)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}
uint64_t GetLe(const Bytes& f, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | f[at + static_cast<size_t>(i)];
    return v;
}
void SetLe(Bytes& f, size_t at, int n, uint64_t v)
{
    for (int i = 0; i < n; ++i, v >>= 8)
        f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v);
}
double GetDouble(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
uint64_t DoubleBits(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof d);
    return bits;
}

// n bits at bit p (0 = most significant) of a 32-bit word, and set.
uint32_t WordBits(uint32_t w, int p, int n)
{
    return (w >> (32 - p - n)) & ((1u << n) - 1);
}
uint32_t SetWordBits(uint32_t w, int p, int n, uint32_t v)
{
    const uint32_t mask = ((1u << n) - 1) << (32 - p - n);
    return (w & ~mask) | ((v << (32 - p - n)) & mask);
}

// How a recording's times move: observations by `shift` seconds from the start of `week`, ephemerides' toe
// and toc by `shiftEph` (whole hours).
struct Move {
    int32_t week;
    double shift;
    double shiftEph;
    double Obs(double sow) const { return week * kWeek + sow + shift; }
    double Eph(double sow) const { return week * kWeek + sow + shiftEph; }
};

// Trimble RT17: STX, status, type, length, data, checksum (of status to data), ETX. RAWDATA (0x57) pages
// carry the record's time of week (ms) in their first page; RETSVDATA (0x55) GPS ephemerides the week, the
// time the subframes were received (ttm), toc and toe.
std::vector<Frame> MovedRt17(const Bytes& in, const Move& m)
{
    std::vector<Frame> out;
    double last = -1;
    for (size_t i = 0; i + 6 <= in.size();) {
        const size_t n = in[i + 3];
        uint32_t sum = 0;
        for (size_t k = i + 1; k < i + 4 + n && k < in.size(); ++k)
            sum += in[k];
        if (in[i] != 0x02 || i + 6 + n > in.size() || in[i + 5 + n] != 0x03 ||
            (sum & 0xFF) != in[i + 4 + n]) {
            ++i;
            continue;
        }
        Bytes f(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + 6 + n));
        i += 6 + n;
        const size_t d = 4; // data
        if (f[2] == 0x57 && f[d] == 0 && (f[d + 1] >> 4) == 1) {
            const double t = m.Obs(GetDouble(GetBe(f, d + 4, 8)) / 1000);
            last = t;
            SetBe(f, d + 4, 8, DoubleBits(Mod(t, kWeek) * 1000));
        } else if (f[2] == 0x55 && f[d] == 1) {
            const double sent = m.Eph(static_cast<double>(GetBe(f, d + 8, 4)));
            SetBe(f, d + 2, 2, static_cast<uint64_t>(std::floor(sent / kWeek)));
            SetBe(f, d + 8, 4, static_cast<uint64_t>(Mod(sent, kWeek)));
            for (const size_t at : {d + 12, d + 16})
                SetBe(f, at, 4,
                      static_cast<uint64_t>(Mod(m.Eph(static_cast<double>(GetBe(f, at, 4))), kWeek)));
        }
        sum = 0;
        for (size_t k = 1; k < 4 + n; ++k)
            sum += f[k];
        f[4 + n] = static_cast<uint8_t>(sum);
        out.push_back(
            {f, last, f[2] == 0x55 && f[d] == 1, f[2] == 0x57 && f[d] == 0 && (f[d + 1] >> 4) == 1});
    }
    return out;
}

// Crescent: "$BIN", id and length (little-endian), data, the sum of the data, CR LF. Blocks 1, 96 and 99
// carry the week and seconds at 10 and 12, block 76 the seconds at 8 and the week at 16; block 95 a GPS
// ephemeris as subframes 1 to 3 (ten 32-bit words each from byte 16, data bits 29 to 6, no parity kept).
std::vector<Frame> MovedCrescent(const Bytes& in, const Move& m)
{
    std::vector<Frame> out;
    double last = -1;
    for (size_t i = 0; i + 12 <= in.size();) {
        const size_t n = GetLe(in, i + 6, 2);
        if (std::memcmp(&in[i], "$BIN", 4) != 0 || i + 12 + n > in.size()) {
            ++i;
            continue;
        }
        uint32_t sum = 0;
        for (size_t k = i + 8; k < i + 8 + n; ++k)
            sum += in[k];
        if ((sum & 0xFFFF) != GetLe(in, i + 8 + n, 2)) {
            ++i;
            continue;
        }
        Bytes f(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + 12 + n));
        i += 12 + n;
        bool epoch = false;
        const auto moveTime = [&](size_t weekAt, size_t secondsAt) {
            const double t = m.Obs(GetDouble(GetLe(f, secondsAt, 8)));
            last = t;
            epoch = true;
            SetLe(f, weekAt, 2, static_cast<uint64_t>(std::floor(t / kWeek)));
            SetLe(f, secondsAt, 8, DoubleBits(Mod(t, kWeek)));
        };
        switch (GetLe(f, 4, 2)) {
        case 1:
        case 96:
        case 99: moveTime(10, 12); break;
        case 76: moveTime(16, 8); break;
        case 95: {
            const auto word = [&](int sf, int w) { return static_cast<size_t>(16 + 40 * sf + 4 * (w - 1)); };
            // Each subframe's hand-over word: its TOW count gives the next subframe's start.
            double sent = 0;
            for (int sf = 0; sf < 3; ++sf) {
                uint32_t how = static_cast<uint32_t>(GetLe(f, word(sf, 2), 4));
                const double start = m.Eph(WordBits(how, 2, 17) * 6.0 - 6);
                sent = sf == 0 ? start : sent;
                how = SetWordBits(how, 2, 17, static_cast<uint32_t>(Mod(start + 6, kWeek) / 6));
                SetLe(f, word(sf, 2), 4, how);
            }
            uint32_t w3 = static_cast<uint32_t>(GetLe(f, word(0, 3), 4));
            w3 = SetWordBits(w3, 2, 10, static_cast<uint32_t>(std::floor(sent / kWeek)) % 1024);
            SetLe(f, word(0, 3), 4, w3);
            const auto moveField = [&](size_t at, int p) {
                const uint32_t w = static_cast<uint32_t>(GetLe(f, at, 4));
                const double t = m.Eph(WordBits(w, p, 16) * 16.0);
                SetLe(f, at, 4, SetWordBits(w, p, 16, static_cast<uint32_t>(Mod(t, kWeek) / 16)));
            };
            moveField(word(0, 8), 10); // toc: bits 9-24 of word 8
            moveField(word(1, 10), 2); // toe: bits 1-16 of word 10
            break;
        }
        default: break;
        }
        sum = 0;
        for (size_t k = 8; k < 8 + n; ++k)
            sum += f[k];
        SetLe(f, 8 + n, 2, sum);
        out.push_back({f, last, GetLe(f, 4, 2) == 95, epoch});
    }
    return out;
}

// SuperStar II: SOH, id, its complement, length, data, the 16-bit sum of all before (little-endian).
// Message 23 carries the measurement time of week at data byte 3; message 22 a GPS ephemeris as the data
// bits of words 3 to 10 of subframes 1 to 3 (three bytes each from data byte 1), without a hand-over word:
// it is sent when its measurements are, its week field the week of that time.
std::vector<Frame> MovedSuperStar(const Bytes& in, const Move& m)
{
    std::vector<Frame> out;
    double last = -1;
    for (size_t i = 0; i + 6 <= in.size();) {
        const size_t n = in[i + 3];
        if (in[i] != 0x01 || in[i + 1] + in[i + 2] != 255 || i + 6 + n > in.size()) {
            ++i;
            continue;
        }
        uint32_t sum = 0;
        for (size_t k = i; k < i + 4 + n; ++k)
            sum += in[k];
        if ((sum & 0xFFFF) != GetLe(in, i + 4 + n, 2)) {
            ++i;
            continue;
        }
        Bytes f(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + 6 + n));
        i += 6 + n;
        constexpr size_t d = 4;
        if (f[1] == 23) {
            last = m.Obs(GetDouble(GetLe(f, d + 3, 8)));
            SetLe(f, d + 3, 8, DoubleBits(Mod(last, kWeek)));
        } else if (f[1] == 22 && last >= 0) {
            const auto at = [&](int sf, int w) { return d + 1 + static_cast<size_t>(3 * (8 * sf + w - 3)); };
            const uint32_t week = static_cast<uint32_t>(std::floor(last / kWeek)) % 1024;
            f[at(0, 3)] = static_cast<uint8_t>(week >> 2);
            f[at(0, 3) + 1] = static_cast<uint8_t>((f[at(0, 3) + 1] & 0x3F) | (week & 3) << 6);
            for (const size_t p : {at(0, 8) + 1, at(1, 10)}) {
                const double t = m.Eph(static_cast<double>(GetBe(f, p, 2)) * 16);
                SetBe(f, p, 2, static_cast<uint64_t>(Mod(t, kWeek) / 16));
            }
        }
        sum = 0;
        for (size_t k = 0; k < 4 + n; ++k)
            sum += f[k];
        SetLe(f, 4 + n, 2, sum);
        out.push_back({f, last, f[1] == 22, f[1] == 23});
    }
    return out;
}

Bytes Joined(const std::vector<Frame>& frames, size_t from)
{
    Bytes out;
    for (size_t i = from; i < frames.size(); ++i)
        out.insert(out.end(), frames[i].bytes.begin(), frames[i].bytes.end());
    return out;
}

struct Sweep {
    const char* name;
    std::vector<Frame> frames;
    double first; // the first observation's GPS time
    // The week from which the 10-bit GPS weeks of ephemerides sent before the first epoch (of every
    // ephemeris, where the epochs carry no week) lie 1024 weeks on: no such case from then on. 0: none.
    int32_t ambiguousFrom = 0;
    bool epochsWithoutWeek = false;
};

// Whether a cut from frame `from` begins with an ephemeris before its first epoch.
bool EphemerisFirst(const std::vector<Frame>& frames, size_t from)
{
    for (size_t i = from; i < frames.size() && !frames[i].epoch; ++i)
        if (frames[i].ephemeris)
            return true;
    return false;
}

// Week 1479 ends on 2008-05-17, 1481 on 2008-05-31, 1800 on 2014-07-12.
std::vector<Sweep> Recordings()
{
    const std::string dir = KVL_DATA_DIR;
    const auto moved = [&](const char* name, double first, const Move& m, const auto& mover,
                           int32_t ambiguousFrom = 0, bool epochsWithoutWeek = false) {
        return Sweep{name, mover(testtools::ReadBytes(dir + "/" + name), m), m.Obs(first), ambiguousFrom,
                     epochsWithoutWeek};
    };
    // Each starts 90 s before the week's end.
    return {
        // 2014-07-06 08:37:45: ephemerides sent at the start with toe 10:00, moved by 159 h, to 01:00 of the
        // next week, sent with the old week.
        moved("rt17/rt17c_20140706.rt17", 31065, {1800, kWeek - 90 - 31065, 159 * 3600.0}, MovedRt17),
        moved("rt17/rt17e_20140706.rt17", 35070, {1800, kWeek - 90 - 35070, 157 * 3600.0}, MovedRt17),
        // 2008-05-26 06:01:34: subframes received at 06:00 with toc 08:00, moved by 136 h, to 0:00 next week.
        moved("hemisphere/cres_20080526.bin", 108094, {1481, kWeek - 90 - 108094, 136 * 3600.0},
              MovedCrescent, 1481 + 1024),
        // 2008-05-16 23:34:25: ephemerides with toc 2008-05-17 00:00, moved by 24 h, to 0:00 next week.
        moved("ss2/ss2_20080517.log", 516865, {1479, kWeek - 90 - 516865, 24 * 3600.0}, MovedSuperStar,
              1479 + 1024, true),
    };
}

double GpsSeconds(int32_t week, int64_t ms)
{
    return week * kWeek + static_cast<double>(ms) / 1000;
}
} // namespace

TEST(WeekEndLegacy, EveryCutGivesTheRecordsOfTheWhole)
{
    const weekend::Share share;
    TempDir dir;
    size_t cases = 0, whole = 0;
    for (const Sweep& s : Recordings()) {
        if (!share.Runs(s.name))
            continue;
        const bool pastEra = s.ambiguousFrom != 0 && weekend::TodaysWeek() >= s.ambiguousFrom;
        if (pastEra && s.epochsWithoutWeek) {
            std::printf("%s: today lies past week %d: no case\n", s.name, s.ambiguousFrom);
            continue;
        }
        const size_t casesBefore = cases, wholeBefore = whole;
        ASSERT_FALSE(s.frames.empty()) << s.name;
        const weekend::Converted full = weekend::Convert(Joined(s.frames, 0), dir);
        ASSERT_FALSE(full.ephemerides.empty()) << s.name;
        ASSERT_FALSE(full.epochs.empty()) << s.name;
        EXPECT_EQ(full.records, full.ephemerides.size()) << s.name;
        // The whole recording is where its fields were moved: its first epoch, and every time of clock
        // within hours of its epochs.
        EXPECT_EQ(GpsSeconds(full.epochs.begin()->first, full.epochs.begin()->second), std::round(s.first))
            << s.name;
        for (const auto& e : full.ephemerides)
            EXPECT_LT(std::fabs(GpsSeconds(std::get<1>(e), std::get<2>(e)) - s.first), 6 * 3600.0)
                << s.name << ": satellite " << std::get<0>(e) << " week " << std::get<1>(e) << " toc "
                << std::get<2>(e) / 1000;
        // Every frame from two minutes before the week's end to two minutes after; in ctest a dozen spread
        // over them and the first few that start with an ephemeris.
        const double end = std::ceil(s.first / kWeek) * kWeek;
        std::vector<size_t> cuts;
        for (size_t i = 0; i < s.frames.size(); ++i) {
            const double t = s.frames[i].time < 0 ? s.first : s.frames[i].time;
            if (std::fabs(t - end) <= 120)
                cuts.push_back(i);
        }
        ASSERT_FALSE(cuts.empty()) << s.name;
        const size_t stride = std::max<size_t>(1, cuts.size() / 12);
        size_t ephemerisCuts = 0;
        for (size_t c = 0; c < cuts.size(); ++c) {
            const bool sample = c % stride == 0 || (s.frames[cuts[c]].ephemeris && ephemerisCuts++ < 3);
            if ((!share.all && !sample) || !share.Mine(c))
                continue;
            if (pastEra && EphemerisFirst(s.frames, cuts[c])) {
                std::printf("%s from frame %zu: today lies past week %d: no case\n", s.name, cuts[c],
                            s.ambiguousFrom);
                continue;
            }
            ++cases;
            // What the cut holds: the epochs from the first that starts in it on, its ephemeris records.
            weekend::Held held;
            held.after = 1e9;
            const double before = cuts[c] > 0 ? s.frames[cuts[c] - 1].time : -1;
            std::vector<Frame> alone;
            for (size_t i = cuts[c]; i < s.frames.size(); ++i) {
                if (s.frames[i].time > before + 1e-3 && held.after > 1e8)
                    held.after = s.frames[i].time - s.first;
                if (s.frames[i].ephemeris)
                    alone.push_back(s.frames[i]);
            }
            held.records = weekend::RecordsAlone(Joined(alone, 0), dir);
            whole +=
                weekend::CutIsWhole(weekend::Convert(Joined(s.frames, cuts[c]), dir), full,
                                    std::string(s.name) + " from frame " + std::to_string(cuts[c]), &held)
                    ? 1
                    : 0;
        }
        std::printf("%s: %zu of %zu cuts whole\n", s.name, whole - wholeBefore, cases - casesBefore);
    }
    std::printf("week end: %zu of %zu cuts give the records of the whole\n", whole, cases);
}
