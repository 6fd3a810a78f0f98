// A part of ephemerides alone (the ephemeris frames only of a recording) among the frames of a recording of
// another year of the same format, for every format besides RTCM 3 that gives ephemerides: between its two
// halves, after its first, before it, and before it without its dating frames where it can lack a week.
// Each of the part's ephemerides is dated as the part alone dates it, none after today, each written once;
// the recording keeps its own ephemerides and epochs. Where a format's shared recordings are of one year,
// one copy has its week fields moved by whole years' worth of weeks (52 each, so that every time of week,
// day of week and time of day stays), checksums recomputed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RawData.h"
#include "TestTools.h"
#include "WeekEnd.h"

using testtools::TempDir;
using weekend::Le;
using weekend::PutLe;

namespace {
using Bytes = std::vector<uint8_t>;

enum class Kind { kOther, kEpoch, kEphemeris, kDating };
struct Frame {
    size_t at = 0, size = 0;
    Kind kind = Kind::kOther;
};
using Splitter = std::function<std::vector<Frame>(const Bytes&)>;

// The frames of a recording: a frame is found where its header fits and its checksum holds, else the scan
// moves on by a byte. frameSize(in, i) gives the size of a frame at i (0: none), kindOf its kind.
template <typename Size, typename KindOf>
std::vector<Frame> Split(const Bytes& in, Size frameSize, KindOf kindOf)
{
    std::vector<Frame> out;
    for (size_t i = 0; i < in.size();) {
        const size_t n = frameSize(in, i);
        if (n == 0) {
            ++i;
            continue;
        }
        out.push_back({i, n, kindOf(in, i)});
        i += n;
    }
    return out;
}

uint32_t Sum(const Bytes& in, size_t from, size_t to)
{
    uint32_t s = 0;
    for (size_t k = from; k < to; ++k)
        s += in[k];
    return s;
}

std::vector<Frame> UbxFrames(const Bytes& in)
{
    return Split(
        in,
        [](const Bytes& d, size_t i) -> size_t {
            if (i + 8 > d.size() || d[i] != 0xB5 || d[i + 1] != 0x62 || i + 8 + Le(d, i + 4, 2) > d.size())
                return 0;
            Bytes f(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + 8 + Le(d, i + 4, 2)));
            weekend::UbxChecksum(f);
            return std::equal(f.end() - 2, f.end(), d.begin() + static_cast<long>(i + f.size() - 2))
                       ? f.size()
                       : 0;
        },
        [](const Bytes& d, size_t i) {
            const uint32_t id = d[i + 2] << 8 | d[i + 3];
            return id == 0x0210 || id == 0x0215   ? Kind::kEpoch
                   : id == 0x0211 || id == 0x0213 ? Kind::kEphemeris
                                                  : Kind::kOther;
        });
}

std::vector<Frame> SbfFrames(const Bytes& in)
{
    return Split(
        in,
        [](const Bytes& d, size_t i) -> size_t {
            if (i + 8 > d.size() || d[i] != '$' || d[i + 1] != '@')
                return 0;
            const size_t n = Le(d, i + 6, 2);
            return n >= 8 && i + n <= d.size() && weekend::Crc16Ccitt(&d[i + 4], n - 4) == Le(d, i + 2, 2)
                       ? n
                       : 0;
        },
        [](const Bytes& d, size_t i) {
            const uint32_t id = Le(d, i + 4, 2) & 0x1FFF;
            return id == 4027 ? Kind::kEpoch : id == 5891 || id == 4002 ? Kind::kEphemeris : Kind::kOther;
        });
}

std::vector<Frame> NovatelFrames(const Bytes& in)
{
    return Split(
        in,
        [](const Bytes& d, size_t i) -> size_t {
            if (i + 28 > d.size() || d[i] != 0xAA || d[i + 1] != 0x44 || d[i + 2] != 0x12)
                return 0;
            const size_t n = d[i + 3] + Le(d, i + 8, 2) + 4;
            return i + n <= d.size() && weekend::Crc32(&d[i], n - 4) == Le(d, i + n - 4, 4) ? n : 0;
        },
        [](const Bytes& d, size_t i) {
            const uint32_t id = Le(d, i + 4, 2);
            return id == 140 ? Kind::kEpoch : id == 41 || id == 723 ? Kind::kEphemeris : Kind::kOther;
        });
}

std::vector<Frame> GreisFrames(const Bytes& in)
{
    return Split(
        in,
        [](const Bytes& d, size_t i) -> size_t {
            const auto idChar = [](uint8_t c) { return c >= '0' && c <= '~'; };
            if (i + 5 > d.size() || !idChar(d[i]) || !idChar(d[i + 1]))
                return 0;
            size_t body = 0;
            for (size_t k = i + 2; k < i + 5; ++k) {
                const int c = d[k];
                const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (v < 0)
                    return 0;
                body = body * 16 + static_cast<size_t>(v);
            }
            return body > 0 && i + 5 + body <= d.size() ? 5 + body : 0;
        },
        [](const Bytes& d, size_t i) {
            const std::string id(d.begin() + static_cast<long>(i), d.begin() + static_cast<long>(i + 2));
            return id == "~~"                                                           ? Kind::kEpoch
                   : id == "GE" || id == "NE" || id == "EN" || id == "QE" || id == "WE" ? Kind::kEphemeris
                                                                                        : Kind::kOther;
        });
}

// RAWDATA (0x57) records begin with their first page; RETSVDATA (0x55) of type 1 is a GPS ephemeris, the
// others (UTC and ionosphere) carry weeks too.
std::vector<Frame> Rt17Frames(const Bytes& in)
{
    return Split(
        in,
        [](const Bytes& d, size_t i) -> size_t {
            if (i + 6 > d.size() || d[i] != 0x02)
                return 0;
            const size_t n = 6 + d[i + 3];
            return i + n <= d.size() && d[i + n - 1] == 0x03 &&
                           (Sum(d, i + 1, i + n - 2) & 0xFF) == d[i + n - 2]
                       ? n
                       : 0;
        },
        [](const Bytes& d, size_t i) {
            return d[i + 2] == 0x57 && d[i + 4] == 0 && d[i + 5] >> 4 == 1 ? Kind::kEpoch
                   : d[i + 2] == 0x55 && d[i + 4] == 1                     ? Kind::kEphemeris
                   : d[i + 2] == 0x55                                      ? Kind::kDating
                                                                           : Kind::kOther;
        });
}

// Each second of a Crescent recording begins with its block 1.
std::vector<Frame> CrescentFrames(const Bytes& in)
{
    return Split(
        in,
        [](const Bytes& d, size_t i) -> size_t {
            if (i + 12 > d.size() || std::memcmp(&d[i], "$BIN", 4) != 0)
                return 0;
            const size_t n = 12 + Le(d, i + 6, 2);
            return i + n <= d.size() && (Sum(d, i + 8, i + n - 4) & 0xFFFF) == Le(d, i + n - 4, 2) ? n : 0;
        },
        [](const Bytes& d, size_t i) {
            const uint32_t id = Le(d, i + 4, 2);
            return id == 1 ? Kind::kEpoch : id == 95 ? Kind::kEphemeris : Kind::kOther;
        });
}

std::vector<Frame> SuperStarFrames(const Bytes& in)
{
    return Split(
        in,
        [](const Bytes& d, size_t i) -> size_t {
            if (i + 6 > d.size() || d[i] != 0x01 || d[i + 1] + d[i + 2] != 255)
                return 0;
            const size_t n = 6 + d[i + 3];
            return i + n <= d.size() && (Sum(d, i, i + n - 2) & 0xFFFF) == Le(d, i + n - 2, 2) ? n : 0;
        },
        [](const Bytes& d, size_t i) {
            return d[i + 1] == 23 ? Kind::kEpoch : d[i + 1] == 22 ? Kind::kEphemeris : Kind::kOther;
        });
}

// The bytes of the frames for which keep(frame) holds, and all bytes between frames.
template <typename F> Bytes Kept(const Bytes& in, const std::vector<Frame>& frames, F keep)
{
    Bytes out;
    size_t from = 0;
    for (const Frame& f : frames) {
        out.insert(out.end(), in.begin() + static_cast<long>(from), in.begin() + static_cast<long>(f.at));
        if (keep(f))
            out.insert(out.end(), in.begin() + static_cast<long>(f.at),
                       in.begin() + static_cast<long>(f.at + f.size));
        from = f.at + f.size;
    }
    out.insert(out.end(), in.begin() + static_cast<long>(from), in.end());
    return out;
}

int32_t Wrapped(int32_t week, int32_t weeks, int32_t modulo)
{
    return ((week + weeks) % modulo + modulo) % modulo;
}

// ---- Recordings moved by whole years of weeks, their week fields as the receivers set them ----

// SBF: every block's reception week, and the weeks of the GPS (10-bit, of subframe 1 and of toc and toe)
// and Galileo ephemerides (of toe and toc).
Bytes SbfMoved(const Bytes& in, int32_t weeks)
{
    Bytes out = in;
    for (const Frame& f : SbfFrames(in)) {
        const size_t i = f.at;
        PutLe(out, i + 12, 2, static_cast<uint64_t>(static_cast<int32_t>(Le(out, i + 12, 2)) + weeks));
        const uint32_t id = Le(out, i + 4, 2) & 0x1FFF;
        for (const size_t at : {16, 136, 138})
            if (id == 5891)
                PutLe(out, i + at, 2,
                      static_cast<uint64_t>(Wrapped(static_cast<int32_t>(Le(out, i + at, 2)), weeks, 1024)));
        for (const size_t at : {124, 126})
            if (id == 4002)
                PutLe(out, i + at, 2,
                      static_cast<uint64_t>(static_cast<int32_t>(Le(out, i + at, 2)) + weeks));
        PutLe(out, i + 2, 2, weekend::Crc16Ccitt(&out[i + 4], f.size - 4));
    }
    return out;
}

// NovAtel: its range epochs and GPS ephemerides (the header's week, the reference week and subframe 1's
// 10-bit week); its other logs are left out, GLONASS ephemerides with them (their day in a four-year
// interval would move too).
Bytes NovatelMoved(const Bytes& in, int32_t weeks)
{
    Bytes out;
    for (const Frame& f : NovatelFrames(in)) {
        Bytes d(in.begin() + static_cast<long>(f.at), in.begin() + static_cast<long>(f.at + f.size));
        const uint32_t id = Le(d, 4, 2);
        if ((id != 140 && id != 41) || Le(d, 14, 2) == 0)
            continue;
        PutLe(d, 14, 2, Le(d, 14, 2) + static_cast<uint64_t>(weeks));
        if (id == 41) {
            const size_t b = d[3];
            PutLe(d, b + 4, 4, Le(d, b + 4, 4) + static_cast<uint64_t>(weeks));
            const size_t w = b + 12 + 6; // subframe 1's third word: the week in its first 10 bits
            const uint32_t word = static_cast<uint32_t>(d[w]) << 16 | d[w + 1] << 8 | d[w + 2];
            const uint32_t week =
                static_cast<uint32_t>(Wrapped(static_cast<int32_t>(word >> 14), weeks, 1024));
            d[w] = static_cast<uint8_t>(week >> 2);
            d[w + 1] = static_cast<uint8_t>((d[w + 1] & 0x3F) | (week & 3) << 6);
        }
        PutLe(d, d.size() - 4, 4, weekend::Crc32(d.data(), d.size() - 4));
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

// RT17: the week of each GPS ephemeris (the only week field RAWDATA records lean on).
Bytes Rt17Moved(const Bytes& in, int32_t weeks)
{
    Bytes out = in;
    for (const Frame& f : Rt17Frames(in)) {
        if (f.kind != Kind::kEphemeris)
            continue;
        const size_t i = f.at;
        const uint32_t week = static_cast<uint32_t>((out[i + 6] << 8 | out[i + 7]) + weeks);
        out[i + 6] = static_cast<uint8_t>(week >> 8);
        out[i + 7] = static_cast<uint8_t>(week);
        out[i + f.size - 2] = static_cast<uint8_t>(Sum(out, i + 1, i + f.size - 2));
    }
    return out;
}

// Crescent: the weeks of blocks 1, 96 and 99 and the 10-bit week of each GPS ephemeris (block 95: subframe
// 1's third word, its data bits from the word's third bit); the SBAS blocks and statistics are left out.
Bytes CrescentMoved(const Bytes& in, int32_t weeks)
{
    Bytes out;
    for (const Frame& f : CrescentFrames(in)) {
        Bytes d(in.begin() + static_cast<long>(f.at), in.begin() + static_cast<long>(f.at + f.size));
        const uint32_t id = Le(d, 4, 2);
        if (id == 1 || id == 96 || id == 99) {
            PutLe(d, 10, 2, Le(d, 10, 2) + static_cast<uint64_t>(weeks));
        } else if (id == 95) {
            const uint32_t word = Le(d, 16 + 8, 4);
            const uint32_t week =
                static_cast<uint32_t>(Wrapped(static_cast<int32_t>(word >> 20 & 0x3FF), weeks, 1024));
            PutLe(d, 16 + 8, 4, (word & ~(0x3FFu << 20)) | week << 20);
        } else {
            continue;
        }
        PutLe(d, d.size() - 4, 2, Sum(d, 8, d.size() - 4));
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

// ---- The cases ----

struct Format {
    const char* name;
    Bytes part;       // the ephemerides alone
    Bytes day;        // the recording of another year
    Splitter split;   // its frames
    bool dated;       // whether the recording has a week of its own
    bool canLackWeek; // whether it has one only by frames that can be missing
    // Whether its records before its first ephemeris carry no week: they take the week of the data
    // before them (here the part's), so the case before it starts at that ephemeris.
    bool datedByEphemerides = false;
    // The week from which the part's 10-bit GPS weeks, alone, lie 1024 weeks on (in the 1024 weeks up to
    // today) where the recording's date places them in their own week: the 10-bit week's own ambiguity, no
    // case from then on (ctest also runs the test with the clock pinned). 0: none.
    int32_t ambiguousFrom = 0;
};

std::vector<Format> Formats()
{
    const auto read = [](const char* name) {
        return testtools::ReadBytes(std::string(KVL_DATA_DIR) + "/" + name);
    };
    const auto ephemerides = [](const Bytes& in, const Splitter& split) {
        const std::vector<Frame> frames = split(in);
        Bytes out;
        for (const Frame& f : frames)
            if (f.kind == Kind::kEphemeris)
                out.insert(out.end(), in.begin() + static_cast<long>(f.at),
                           in.begin() + static_cast<long>(f.at + f.size));
        return out;
    };
    const Bytes crescent = read("hemisphere/cres_20080526.bin"), novatel = read("novatel/oemv_200911218.gps"),
                rt17 = read("rt17/rt17c_20140706.rt17");
    return {
        // Navigation pages of 2023-09-19 (week 2280) and a recording of 2008-05-26 (its measurements carry
        // their week).
        {"u-blox", ephemerides(read("ubx/20230919-114418.ubx"), UbxFrames), read("ubx/ubx_20080526.ubx"),
         UbxFrames, true, false},
        // GPS and Galileo ephemerides of 2025-05-18 (week 2367) moved to 2019-05-26 (52 * 6 weeks earlier),
        // and a recording of 2025-04-01.
        {"SBF", ephemerides(SbfMoved(read("sbf/all_blocks_0000.sbf"), -52 * 6), SbfFrames),
         read("sbf/log_0000.sbf"), SbfFrames, true, false},
        // Ephemerides of 2009-12-18 (week 1562) and the same recording moved to 2025-11-28.
        {"NovAtel", ephemerides(novatel, NovatelFrames), NovatelMoved(novatel, 52 * 16), NovatelFrames, true,
         false},
        // Ephemerides of 2011-01-15 (week 1618) and a log of 2018-03-30, dated by its receiver date (without
        // it
        // the log writes nothing). The part's GLONASS ephemerides give their day in a four-year interval, not
        // the interval: a receiver date places them, and the part has none of its own.
        {"GREIS", ephemerides(read("javad/javad_20110115.jps"), GreisFrames), read("javad/greis-def.log"),
         GreisFrames, true, false, false, 1618 + 1024},
        // Ephemerides of 2014-07-06 (week 1800) and a recording of the same day moved to 2024-06-23: its
        // records are dated by its ephemerides alone.
        {"RT17", ephemerides(rt17, Rt17Frames), Rt17Moved(read("rt17/rt17e_20140706.rt17"), 52 * 10),
         Rt17Frames, true, true, true},
        // Ephemerides of 2008-05-26 (week 1481) and the same recording moved to 2025-05-05 (past the 10-bit
        // week's second roll-over: the part's 10-bit week placed from the recording's would lie after today).
        {"Crescent", ephemerides(crescent, CrescentFrames), CrescentMoved(crescent, 52 * 17), CrescentFrames,
         true, false},
        // Ephemerides of 2008-05-16 and a log of 2009-07-04 without any: it has no week of its own.
        {"SuperStar II", ephemerides(read("ss2/ss2_20080517.log"), SuperStarFrames),
         read("ss2/superstar2.log"), SuperStarFrames, false, false},
    };
}

// Epochs by their time of week alone: those of a recording without a week take the part's.
std::set<int64_t> TimesOfWeek(const weekend::Epochs& epochs)
{
    std::set<int64_t> out;
    for (const auto& [week, ms] : epochs)
        out.insert(ms);
    return out;
}
} // namespace

TEST(RecordingDates, APartOfEphemeridesAloneKeepsItsOwnDatesInEveryFormat)
{
    TempDir dir;
    const int64_t endOfToday = (std::time(nullptr) / 86400 + 1) * 86400 - 315964800 + 18;
    for (const Format& f : Formats()) {
        SCOPED_TRACE(f.name);
        if (f.ambiguousFrom != 0 && (endOfToday - 86400) / 604800 >= f.ambiguousFrom) {
            std::printf("%s: today lies past week %d: no case\n", f.name, f.ambiguousFrom);
            continue;
        }
        const std::vector<Frame> frames = f.split(f.day);
        std::vector<size_t> epochs;
        for (const Frame& fr : frames)
            if (fr.kind == Kind::kEpoch)
                epochs.push_back(fr.at);
        ASSERT_GT(epochs.size(), 2u);
        const size_t middle = epochs[epochs.size() / 2];
        const Bytes early(f.day.begin(), f.day.begin() + static_cast<long>(middle));
        const Bytes late(f.day.begin() + static_cast<long>(middle), f.day.end());
        const weekend::Converted alone = weekend::Convert(f.part, dir), whole = weekend::Convert(f.day, dir);
        ASSERT_FALSE(alone.ephemerides.empty());
        ASSERT_FALSE(whole.epochs.empty());
        EXPECT_EQ(alone.records, alone.ephemerides.size());
        size_t from = 0;
        while (f.datedByEphemerides && frames[from].kind != Kind::kEphemeris)
            ++from;
        const Bytes before(f.day.begin() + static_cast<long>(frames[from].at), f.day.end());
        std::vector<std::tuple<std::string, std::vector<Bytes>, weekend::Converted, bool>> cases = {
            {"between", {early, f.part, late}, whole, f.dated},
            {"before", {f.part, before}, from == 0 ? whole : weekend::Convert(before, dir), f.dated},
        };
        // Under the sanitizers, whose conversions are many times slower, the case after the first half (the
        // one between without the second half) is left out.
        if (!weekend::kSanitized)
            cases.emplace_back("after", std::vector<Bytes>{early, f.part}, weekend::Convert(early, dir),
                               f.dated);
        if (f.canLackWeek) {
            const Bytes weekless = Kept(f.day, frames, [](const Frame& fr) {
                return fr.kind != Kind::kEphemeris && fr.kind != Kind::kDating;
            });
            cases.emplace_back("before one without a week", std::vector<Bytes>{f.part, weekless},
                               weekend::Convert(weekless, dir), false);
        }
        for (const auto& [name, pieces, own, dated] : cases) {
            SCOPED_TRACE(name);
            Bytes joined;
            for (const Bytes& p : pieces)
                joined.insert(joined.end(), p.begin(), p.end());
            const weekend::Converted all = weekend::Convert(joined, dir);
            weekend::Ephemerides expected = own.ephemerides;
            expected.insert(alone.ephemerides.begin(), alone.ephemerides.end());
            for (const auto& e : all.ephemerides)
                if (expected.count(e) == 0)
                    ADD_FAILURE() << "not as alone: satellite " << std::get<0>(e) << " toc " << std::get<1>(e)
                                  << ":" << std::get<2>(e) / 1000;
            for (const auto& e : expected)
                if (all.ephemerides.count(e) == 0)
                    ADD_FAILURE() << "missing: satellite " << std::get<0>(e) << " toc " << std::get<1>(e)
                                  << ":" << std::get<2>(e) / 1000;
            EXPECT_EQ(all.records, all.ephemerides.size());
            if (dated) {
                for (const auto& [week, ms] : all.epochs)
                    if (own.epochs.count({week, ms}) == 0)
                        ADD_FAILURE() << "epoch not as alone: " << week << ":" << ms / 1000.0;
                EXPECT_EQ(all.epochs.size(), own.epochs.size());
            } else {
                EXPECT_EQ(TimesOfWeek(all.epochs), TimesOfWeek(own.epochs));
            }
            for (const auto& e : all.ephemerides)
                EXPECT_LE(std::get<1>(e) * 604800.0 + std::get<2>(e) / 1000.0,
                          static_cast<double>(endOfToday))
                    << "satellite " << std::get<0>(e);
        }
    }
}
