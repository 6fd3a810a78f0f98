// The start of a recording as a dimension, for the formats that carry their own week in every record:
// u-blox, SBF and GREIS recordings whose time and week fields are moved across the GPS week's end (by a
// whole number of 6 s subframes for observations and navigation bits, by whole hours for times of clock and
// of ephemeris, so both stay on their grids), each cut to start at every frame from two minutes before the
// week's end to two minutes after. A cut's ephemerides (satellite, times of clock and ephemeris with their
// weeks, issue) are ephemerides of the whole recording, each written once, and its epochs epochs of the
// whole. Week fields go with the time each record was sent, as the real recordings' do: a GPS subframe 1
// sent before the week's end keeps the old week though its toc lies at the new week's first second.
// ctest runs a sample of the cuts; KVL_WEEK_END_SWEEP=all every one, KVL_WEEK_END_SWEEP_PART=k/n the k-th of
// n shares (scripts/week-end-sweep.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RawData.h"
#include "TestTools.h"
#include "WeekEnd.h"

using namespace readraw;
using testtools::TempDir;
using weekend::Crc16Ccitt;
using weekend::GreisChecksum;
using weekend::Le;
using weekend::Mod;
using weekend::PutLe;
using weekend::UbxChecksum;

namespace {
using Bytes = std::vector<uint8_t>;
constexpr double kWeek = 604800.0;

// A recording moved across the week's end, split in the frames it can be cut at.
struct Recording {
    std::string name;
    std::vector<Bytes> frames;
    std::vector<double> times; // GPS time (s from the week's end) of a frame that begins an epoch, else NAN
    int32_t week = 0;          // the week that begins at that end
};

Bytes Join(const Recording& r, size_t from)
{
    Bytes out;
    for (size_t i = from; i < r.frames.size(); ++i)
        out.insert(out.end(), r.frames[i].begin(), r.frames[i].end());
    return out;
}

// ---- u-blox ----

// The six parity bits of a GPS LNAV word's 24 data bits behind the last two of the word before.
uint32_t GpsParity(uint32_t data, uint32_t d29, uint32_t d30)
{
    static constexpr uint32_t kMasks[6] = {0xEC7CD2, 0x763E69, 0xBB1F34, 0x5D8F9A, 0xAEC7CD, 0x2DEA27};
    uint32_t out = 0;
    for (int k = 0; k < 6; ++k) {
        const uint32_t before = (k == 0 || k == 2 || k == 5) ? d29 : d30;
        out = out << 1 | ((before + static_cast<uint32_t>(__builtin_popcount(data & kMasks[k]))) & 1u);
    }
    return out;
}

// The F9P recording of 2023-09-19 (GPS week 2280) moved by `shift` s (a whole number of subframes): its
// measurements, and its GPS and QZSS LNAV subframes (the receiver gives each word's 30 bits below the last
// two bits of the word before); the other systems' pages and the NMEA sentences between are left out.
Recording UbxMoved(const Bytes& in, double shift)
{
    const double shiftEph = std::round(shift / 3600) * 3600;
    const double week0 = 2280 * kWeek;
    Recording rec{"u-blox 20230919-114418.ubx moved", {}, {}, 2280 + 1};
    for (size_t i = 0; i + 8 <= in.size();) {
        const size_t n = in[i] == 0xB5 && in[i + 1] == 0x62 ? 8 + Le(in, i + 4, 2) : 0;
        if (n == 0 || i + n > in.size()) {
            ++i;
            continue;
        }
        Bytes f(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + n));
        i += n;
        const uint32_t id = f[2] << 8 | f[3];
        double time = NAN;
        if (id == 0x0215) {
            double tow = 0;
            std::memcpy(&tow, &f[6], 8);
            const double t = week0 + tow + shift;
            const double sow = Mod(t, kWeek);
            std::memcpy(&f[6], &sow, 8);
            PutLe(f, 14, 2, static_cast<uint64_t>(std::floor(t / kWeek)));
            time = t - std::round(t / kWeek) * kWeek;
        } else if (id == 0x0213) {
            const size_t p = 6;
            if ((f[p] != 0 && f[p] != 5) || f[p + 4] < 10 || (Le(f, p + 8, 4) >> 22 & 0xFF) != 0x8B)
                continue;
            uint32_t w[10];
            for (int k = 0; k < 10; ++k)
                w[k] = Le(f, p + 8 + 4 * static_cast<size_t>(k), 4);
            const auto data = [&](int k) { return w[k] >> 6 & 0xFFFFFF; };
            const auto setData = [&](int k, uint32_t v) {
                w[k] = (w[k] & 0xC000003Fu) | (v & 0xFFFFFF) << 6;
            };
            const auto moveEph = [&](int k, int lsb) {
                const uint32_t t = data(k) >> lsb & 0xFFFF;
                const auto moved = static_cast<uint32_t>(std::llround(Mod(t * 16.0 + shiftEph, kWeek) / 16));
                setData(k, (data(k) & ~(0xFFFFu << lsb)) | moved << lsb);
            };
            // The hand-over word's count is the next subframe's start in 6 s.
            const uint32_t count = data(1) >> 7;
            const double sent = week0 + count * 6.0 - 6 + shift;
            const uint32_t moved = static_cast<uint32_t>(std::llround(Mod(count * 6.0 + shift, kWeek) / 6));
            setData(1, (data(1) & 0x7F) | moved << 7);
            switch (data(1) >> 2 & 7) {
            case 1:
                setData(2, (data(2) & 0x3FFF) | static_cast<uint32_t>(std::floor(sent / kWeek)) % 1024 << 14);
                moveEph(7, 0);
                break;
            case 2: moveEph(9, 8); break;
            default: break;
            }
            for (uint32_t& x : w)
                x = (x & ~0x3Fu) | GpsParity(x >> 6 & 0xFFFFFF, x >> 31 & 1, x >> 30 & 1);
            for (int k = 0; k < 10; ++k)
                PutLe(f, p + 8 + 4 * static_cast<size_t>(k), 4, w[k]);
        } else {
            continue;
        }
        UbxChecksum(f);
        rec.frames.push_back(std::move(f));
        rec.times.push_back(time);
    }
    return rec;
}

// ---- SBF ----

// The mosaic recording of 2025-04-01 (GPS week 2360) moved by `shift` s: every block's reception time, and
// the GPS, Galileo and GLONASS ephemerides' times and weeks (GPS's as the receiver gives them: its week field
// the week it was sent, the weeks of toe and toc modulo 1024). Blocks of other systems' navigation data and
// of raw navigation bits (their own times not moved) are left out.
Recording SbfMoved(const Bytes& in, double shift)
{
    const double shiftEph = std::round(shift / 3600) * 3600;
    const double week0 = 2360 * kWeek;
    Recording rec{"SBF log_0000.sbf moved", {}, {}, 2360 + 1};
    for (size_t i = 0; i + 8 <= in.size();) {
        const size_t n = in[i] == '$' && in[i + 1] == '@' ? Le(in, i + 6, 2) : 0;
        if (n < 16 || i + n > in.size()) {
            ++i;
            continue;
        }
        Bytes f(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + n));
        i += n;
        const uint32_t id = Le(f, 4, 2) & 0x1FFF;
        const double sent = week0 + Le(f, 8, 4) / 1000.0 + shift;
        const auto sentWeek = [&] { return static_cast<uint32_t>(std::floor(sent / kWeek)); };
        // A time of week moved with the ephemerides, and the week it then lies in.
        const auto moveEph = [&](size_t at, size_t weekAt, uint32_t weeks) {
            const double t = week0 + Le(f, at, 4) + shiftEph;
            PutLe(f, at, 4, static_cast<uint64_t>(std::llround(Mod(t, kWeek))));
            PutLe(f, weekAt, 2, static_cast<uint32_t>(std::floor(t / kWeek)) % weeks);
        };
        double time = NAN;
        switch (id) {
        case 4027: time = sent - std::round(sent / kWeek) * kWeek; break;
        case 4000: break;
        case 5891:
            PutLe(f, 16, 2, sentWeek() % 1024);
            moveEph(32, 136, 1024);
            moveEph(88, 138, 1024);
            break;
        case 4002:
            moveEph(100, 124, 65536);
            moveEph(104, 126, 65536);
            break;
        case 4004: moveEph(76, 80, 1024); break;
        default: continue;
        }
        PutLe(f, 8, 4, static_cast<uint64_t>(std::llround(Mod(sent, kWeek) * 1000)));
        PutLe(f, 12, 2, sentWeek());
        PutLe(f, 2, 2, Crc16Ccitt(f.data() + 4, f.size() - 4));
        rec.frames.push_back(std::move(f));
        rec.times.push_back(time);
    }
    return rec;
}

// ---- GREIS ----

// The log of 2011-01-15 (GPS week 1618, a Saturday) moved by `shift` s: its receiver times and dates, its
// solution times, and its GPS ephemerides (their time of week sent, week field of that time, toc and toe).
// The other systems' navigation data, almanacs and time parameters (their times not moved) are left out.
Recording GreisMoved(const Bytes& in, double shift)
{
    const double shiftEph = std::round(shift / 3600) * 3600;
    const double week0 = 1618 * kWeek;
    const double day0 = week0 + 6 * 86400.0; // the receiver date's day
    Recording rec{"GREIS javad_20110115.jps moved", {}, {}, 1618 + 1};
    double now = day0; // GPS time of the last receiver time
    for (size_t i = 0; i + 5 <= in.size();) {
        size_t body = 0;
        const auto idChar = [](uint8_t c) { return c >= '0' && c <= '~'; };
        for (size_t k = i + 2; k < i + 5 && idChar(in[i]) && idChar(in[i + 1]); ++k) {
            const int c = in[k];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            body = v < 0 ? 0 : (k == i + 2 ? 0 : body * 16) + static_cast<size_t>(v < 0 ? 0 : v);
            if (v < 0)
                break;
        }
        if (body == 0 || i + 5 + body > in.size()) {
            // Line ends between messages go with the message before.
            if (!rec.frames.empty())
                rec.frames.back().push_back(in[i]);
            ++i;
            continue;
        }
        Bytes f(in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(i + 5 + body));
        i += 5 + body;
        const std::string id(f.begin(), f.begin() + 2);
        const bool checked = GreisChecksum(f.data(), f.size() - 1) == f.back();
        double time = NAN;
        if (id == "~~" || id == "ST") {
            const double t = day0 + Le(f, 5, 4) / 1000.0 + shift;
            PutLe(f, 5, 4, static_cast<uint64_t>(std::llround(Mod(t, 86400) * 1000)));
            if (id == "~~") {
                now = t;
                time = t - std::round(t / kWeek) * kWeek;
            }
        } else if (id == "RD") {
            // The calendar day of the receiver time before it: the day after the receiver date's, or it.
            const bool next = std::floor(now / 86400) > std::floor(day0 / 86400);
            f[8] = static_cast<uint8_t>(15 + (next ? 1 : 0));
        } else if (id == "GE") {
            const double sent = week0 + Le(f, 6, 4) + shift;
            PutLe(f, 6, 4, static_cast<uint64_t>(std::llround(Mod(sent, kWeek))));
            PutLe(f, 19, 2, static_cast<uint32_t>(std::floor(sent / kWeek)) % 1024);
            for (size_t at : {13u, 37u})
                PutLe(f, at, 4, static_cast<uint64_t>(std::llround(Mod(Le(f, at, 4) + shiftEph, kWeek))));
        } else if (id == "NE" || id == "EN" || id == "QE" || id == "WE" || id[1] == 'A' || id[1] == 'U' ||
                   id == "UO" || id == "IO") {
            continue;
        }
        if (checked)
            f.back() = GreisChecksum(f.data(), f.size() - 1);
        rec.frames.push_back(std::move(f));
        rec.times.push_back(time);
    }
    return rec;
}

// ---- conversion and comparison ----

using weekend::Converted;
using weekend::Epochs;

struct Sweep {
    Recording recording;
    std::string extension;
};

std::vector<Sweep> Recordings()
{
    const std::string dir = KVL_DATA_DIR;
    std::vector<Sweep> out;
    // 2023-09-19 11:44:40.992 moved to 25 s before the week's end: a GPS subframe 1 sent in the last 6 s of
    // the week, its toc at the next week's first second, its subframes 2 and 3 sent in the next week.
    out.push_back({UbxMoved(testtools::ReadBytes(dir + "/ubx/20230919-114418.ubx"), kWeek - 215106), "ubx"});
    // 2025-04-01 11:02:21 moved to 5 s before the week's end; its GPS ephemerides sent about two hours before
    // it with their toc an hour after it, its GLONASS ones two minutes before it for 15 minutes after it.
    out.push_back({SbfMoved(testtools::ReadBytes(dir + "/sbf/log_0000.sbf"), kWeek - 212546), "sbf"});
    // 2011-01-15 02:26:43 moved to a minute before the week's end; a GPS ephemeris sent three minutes before
    // it for a toc two hours after it.
    out.push_back({GreisMoved(testtools::ReadBytes(dir + "/javad/javad_20110115.jps"), 86340 - 8803), "jps"});
    return out;
}

// The frames a cut starts at: every one from the first epoch two minutes before the week's end to the last
// epoch two minutes after; in ctest the first frame of each epoch within 3 s of the week's end and of every
// 10th epoch, and the frame behind it.
std::vector<size_t> Cuts(const Recording& r, bool all)
{
    std::vector<size_t> epochs;
    for (size_t i = 0; i < r.times.size(); ++i)
        if (!std::isnan(r.times[i]) && std::fabs(r.times[i]) <= 120)
            epochs.push_back(i);
    std::vector<size_t> cuts;
    for (size_t k = 0; k < epochs.size(); ++k) {
        const size_t end = k + 1 < epochs.size() ? epochs[k + 1] : epochs[k] + 1;
        for (size_t i = epochs[k]; i < end; ++i)
            if (all || ((std::fabs(r.times[epochs[k]]) <= 3 || k % 10 == 0) && i <= epochs[k] + 1))
                cuts.push_back(i);
    }
    return cuts;
}
} // namespace

TEST(WeekEndFormats, EveryCutGivesTheRecordsOfTheWhole)
{
    const char* mode = std::getenv("KVL_WEEK_END_SWEEP");
    const bool all = mode && std::string(mode) == "all";
    int part = 0, parts = 1;
    if (const char* p = std::getenv("KVL_WEEK_END_SWEEP_PART"))
        std::sscanf(p, "%d/%d", &part, &parts);
    TempDir dir;
    for (const Sweep& s : Recordings()) {
        const Recording& rec = s.recording;
        ASSERT_FALSE(rec.frames.empty()) << rec.name;
        // Its cuts without a full date (a GREIS log's receiver date) say no era from 1024 weeks on.
        if (weekend::TodaysWeek() >= rec.week + 1024) {
            std::printf("week end formats: %s: today lies 1024 weeks past it: no case\n", rec.name.c_str());
            continue;
        }
        const Converted full = weekend::Convert(Join(rec, 0), dir, "file." + s.extension);
        ASSERT_FALSE(full.ephemerides.empty()) << rec.name;
        ASSERT_FALSE(full.epochs.empty()) << rec.name;
        // The whole recording's epochs at the times it was moved to, and its own ephemerides each within a
        // day of its first epoch, none a week off.
        Epochs moved;
        for (double t : rec.times)
            if (!std::isnan(t))
                moved.emplace(rec.week - (t < 0 ? 1 : 0), std::llround(Mod(t, kWeek) * 1000));
        for (const auto& [w, t] : full.epochs)
            EXPECT_EQ(moved.count({w, t}), 1u) << rec.name << ": epoch " << w << ":" << t / 1000.0;
        const auto [week, ms] = *full.epochs.begin();
        for (const auto& e : full.ephemerides)
            EXPECT_LT(std::fabs((std::get<1>(e) - week) * kWeek + (std::get<2>(e) - ms) / 1000.0), 86400.0)
                << rec.name << ": satellite " << std::get<0>(e) << " toc " << std::get<1>(e) << ":"
                << std::get<2>(e) / 1000;
        EXPECT_EQ(full.records, full.ephemerides.size()) << rec.name;
        const std::vector<size_t> cuts = Cuts(rec, all);
        double first = NAN;
        for (const double t : rec.times)
            if (std::isnan(first) && !std::isnan(t))
                first = t;
        ASSERT_FALSE(cuts.empty()) << rec.name;
        size_t cases = 0, whole = 0, none = 0;
        for (size_t c = 0; c < cuts.size(); ++c) {
            if (static_cast<int>(c % static_cast<size_t>(parts)) != part)
                continue;
            const Converted got = weekend::Convert(Join(rec, cuts[c]), dir, "file." + s.extension);
            ++cases;
            none += got.none ? 1 : 0;
            // What the cut holds: the epochs from its first on, the records of its frames other than epochs.
            // A GREIS log names its values by its satellite list, sent where the satellites change, and
            // dates them by its receiver date: a cut holds its epochs from the first list on, and none
            // without a date.
            const bool greis = rec.name.rfind("GREIS", 0) == 0;
            const auto id = [&](size_t i, const char* text) {
                return rec.frames[i].size() >= 2 && std::memcmp(rec.frames[i].data(), text, 2) == 0;
            };
            weekend::Held held;
            held.after = 1e9;
            Bytes others;
            bool named = !greis, dated = !greis;
            for (size_t i = cuts[c]; i < rec.frames.size(); ++i) {
                named = named || id(i, "SI");
                dated = dated || id(i, "RD") || id(i, "GT");
                if (!std::isnan(rec.times[i]) && held.after > 1e8 && named)
                    held.after = rec.times[i] - first;
                if (std::isnan(rec.times[i]))
                    others.insert(others.end(), rec.frames[i].begin(), rec.frames[i].end());
            }
            if (!dated)
                held.after = 1e9;
            held.records = weekend::RecordsAlone(others, dir, "alone." + s.extension);
            whole += weekend::CutIsWhole(got, full, rec.name + " from frame " + std::to_string(cuts[c]), &held)
                         ? 1
                         : 0;
        }
        std::printf(
            "week end formats: %s: %zu of %zu cuts give the records of the whole (%zu give nothing)\n",
            rec.name.c_str(), whole, cases, none);
    }
}
