#include "FormatMatrix.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "RawData.h"
#include "TestTools.h"
#include "framework/GnssTime.h"
#include "rtcm/Crc24q.h"

namespace formatmatrix {

namespace {
using Frames = std::vector<std::pair<size_t, size_t>>; // start, length

uint16_t Crc16Ccitt(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

uint32_t Crc32Reflected(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

uint32_t Le(const Bytes& d, size_t i, int n)
{
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k)
        v = v << 8 | d[i + static_cast<size_t>(k)];
    return v;
}

// The length of the whole frame of the format that starts at i, checks passed; 0 where none does.
size_t FrameAt(const std::string& format, const Bytes& d, size_t i)
{
    const size_t left = d.size() - i;
    if (format == "u-blox") {
        if (left < 8 || d[i] != 0xB5 || d[i + 1] != 0x62)
            return 0;
        const size_t n = 8 + Le(d, i + 4, 2);
        if (n > left)
            return 0;
        uint8_t a = 0, b = 0;
        for (size_t k = i + 2; k < i + n - 2; ++k) {
            a = static_cast<uint8_t>(a + d[k]);
            b = static_cast<uint8_t>(b + a);
        }
        return a == d[i + n - 2] && b == d[i + n - 1] ? n : 0;
    }
    if (format == "RTCM 3") {
        if (left < 6 || d[i] != 0xD3 || (d[i + 1] & 0xFC) != 0)
            return 0;
        const size_t n = 6 + ((d[i + 1] & 3u) << 8 | d[i + 2]);
        if (n > left)
            return 0;
        const uint32_t crc = static_cast<uint32_t>(d[i + n - 3]) << 16 | d[i + n - 2] << 8 | d[i + n - 1];
        return rtcm::Crc24q(d.data() + i, n - 3) == crc ? n : 0;
    }
    if (format == "NovAtel") {
        if (left < 12 || d[i] != 0xAA || d[i + 1] != 0x44 || d[i + 2] != 0x12)
            return 0;
        const size_t n = d[i + 3] + Le(d, i + 8, 2) + 4u;
        if (n > left)
            return 0;
        return Crc32Reflected(d.data() + i, n - 4) == Le(d, i + n - 4, 4) ? n : 0;
    }
    if (format == "SBF") {
        if (left < 8 || d[i] != '$' || d[i + 1] != '@')
            return 0;
        const size_t n = Le(d, i + 6, 2);
        if (n < 8 || n % 4 != 0 || n > left)
            return 0;
        return Crc16Ccitt(d.data() + i + 4, n - 4) == Le(d, i + 2, 2) ? n : 0;
    }
    if (format == "RT17") {
        if (left < 6 || d[i] != 0x02)
            return 0;
        const size_t n = d[i + 3] + 6u;
        if (n > left || d[i + n - 1] != 0x03)
            return 0;
        uint8_t sum = 0;
        for (size_t k = i + 1; k < i + n - 2; ++k)
            sum = static_cast<uint8_t>(sum + d[k]);
        return sum == d[i + n - 2] ? n : 0;
    }
    return 0;
}

// Whether the frame carries observations.
bool Observations(const std::string& format, const Bytes& d, size_t i)
{
    if (format == "u-blox")
        return d[i + 2] == 0x02 && (d[i + 3] == 0x15 || d[i + 3] == 0x10);
    if (format == "RTCM 3") {
        const int number = d[i + 3] << 4 | d[i + 4] >> 4;
        return (number >= 1001 && number <= 1012) || (number >= 1071 && number <= 1137);
    }
    if (format == "NovAtel") {
        const uint32_t id = Le(d, i + 4, 2);
        return id == 140 || id == 43;
    }
    if (format == "SBF") {
        const uint32_t id = Le(d, i + 4, 2) & 0x1FFF;
        return id == 4027 || id == 4109 || id == 5889 || id == 5890;
    }
    if (format == "RT17")
        return d[i + 2] == 0x57;
    return false;
}

// Whether an RTCM 3 observation message says that more of its epoch follows (the bit behind the time).
bool EpochGoesOn(const Bytes& d, size_t i)
{
    const size_t bit = 24 + 54; // frame header, then number, station and time of the message
    return d[i + bit / 8] >> (7 - bit % 8) & 1;
}

Frames FramesOf(const std::string& format, const Bytes& d)
{
    Frames out;
    for (size_t i = 0; i < d.size();) {
        const size_t n = FrameAt(format, d, i);
        if (n == 0) {
            ++i;
            continue;
        }
        out.emplace_back(i, n);
        i += n;
    }
    return out;
}

// The messages of a GREIS stream, followed from its start: two id characters, then the body's length in
// three hexadecimal digits; a line that starts no message (text before the first one) is passed over.
Frames GreisMessages(const Bytes& d)
{
    Frames out;
    auto id = [](uint8_t c) { return c >= '0' && c <= '~'; };
    for (size_t i = 0; i < d.size();) {
        if (d[i] == '\r' || d[i] == '\n') {
            ++i;
            continue;
        }
        size_t body = 0;
        if (i + 5 <= d.size() && id(d[i]) && id(d[i + 1])) {
            const char* digits = reinterpret_cast<const char*>(d.data() + i + 2);
            if (std::from_chars(digits, digits + 3, body, 16).ptr != digits + 3)
                body = 0;
        }
        if (body == 0) {
            const auto end = std::find(d.begin() + static_cast<long>(i), d.end(), '\n');
            i = static_cast<size_t>(end - d.begin()) + 1;
            continue;
        }
        out.emplace_back(i, std::min(body + 5, d.size() - i));
        i += body + 5;
    }
    return out;
}

// The GREIS message a cut at `at` falls inside, {from, to}; {0, 0} where it falls between two. A whole
// message is kept whatever follows it: a cut before its line end loses nothing.
std::pair<size_t, size_t> GreisMessageCut(const Bytes& d, size_t at)
{
    for (const auto& [s, n] : GreisMessages(d))
        if (s < at && at < s + n)
            return {s, s + n};
    return {0, 0};
}

uint64_t Be(const Bytes& d, size_t i, int n)
{
    uint64_t v = 0;
    for (int k = 0; k < n; ++k)
        v = v << 8 | d[i + static_cast<size_t>(k)];
    return v;
}

void PutBe(Bytes& d, size_t i, int n, uint64_t v)
{
    for (int k = n - 1; k >= 0; --k, v >>= 8)
        d[i + static_cast<size_t>(k)] = static_cast<uint8_t>(v);
}

// An RT17 recording as the receiver would have written it a day earlier: the time of week of its
// measurement records (ms, from the first page of each) and the times of its GPS ephemerides (transmission,
// toc, toe in s, and the week of toe) a day back, into the week before from a Sunday; checksums made anew.
Bytes Rt17DayEarlier(const Bytes& d)
{
    constexpr double kDay = 86400, kWeekSeconds = 604800;
    auto back = [&](double seconds) { return seconds >= kDay ? seconds - kDay : seconds - kDay + kWeekSeconds; };
    Bytes out = d;
    for (const auto& [i, n] : FramesOf("RT17", d)) {
        if (d[i + 2] == 0x57 && d[i + 4] == 0 && d[i + 5] >> 4 == 1) {
            const uint64_t bits = Be(d, i + 8, 8);
            double ms = 0;
            std::memcpy(&ms, &bits, sizeof ms);
            const double earlier = back(ms / 1000) * 1000;
            uint64_t put = 0;
            std::memcpy(&put, &earlier, sizeof put);
            PutBe(out, i + 8, 8, put);
        } else if (d[i + 2] == 0x55 && d[i + 4] == 1) {
            if (Be(d, i + 20, 4) < kDay) // toe on the Sunday: the week before
                PutBe(out, i + 6, 2, Be(d, i + 6, 2) - 1);
            for (const size_t at : {i + 12, i + 16, i + 20})
                PutBe(out, at, 4, static_cast<uint64_t>(back(static_cast<double>(Be(d, at, 4)))));
        } else {
            continue;
        }
        uint8_t sum = 0;
        for (size_t k = i + 1; k < i + n - 2; ++k)
            sum = static_cast<uint8_t>(sum + out[k]);
        out[i + n - 2] = sum;
    }
    return out;
}

Bytes Slice(const Bytes& d, size_t from, size_t to)
{
    to = std::min(to, d.size());
    from = std::min(from, to);
    return Bytes(d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(to));
}

// Epoch values by time (milliseconds of GPS time) and by satellite, signal and kind.
using Values = std::map<std::tuple<int32_t, int32_t, int32_t>, double>;
using Epochs = std::map<int64_t, Values>;
using EphKey = std::tuple<int32_t, int32_t, int64_t, int32_t>;

struct Decoded {
    int32_t result = 0;
    Epochs epochs;
    std::set<EphKey> ephemerides;
};

int64_t Millis(int32_t week, double seconds)
{
    return std::llround((week * 604800.0 + seconds) * 1000.0);
}

// The file converted alone; on the given week when one is given (a part without a week of its own).
Decoded Decode(const std::string& path, int32_t week = 0)
{
    Decoded d;
    readraw::RawDataSet data;
    readraw::DecodeSettings settings;
    if (week > 0) {
        RtcmWeekInfo w{};
        w.week = week;
        settings.rtcmWeek = w;
    }
    d.result = readraw::DecodeFile(path, settings, data, nullptr);
    readraw::EpochStore::Reader r(data.epochs);
    readraw::StoredEpoch e;
    while (r.Next(e)) {
        Values& v = d.epochs[Millis(e.time.week, e.time.secondsOfWeek)];
        for (const readraw::StoredSat& s : e.sats)
            for (uint32_t k = 0; k < s.valueCount; ++k)
                v[{s.sat, e.Values(s)[k].code, e.Values(s)[k].kind}] = e.Values(s)[k].value;
    }
    for (const GnssEph& x : data.ephemerides)
        d.ephemerides.emplace(x.sat, x.toc.week, std::llround(x.toc.secondsOfWeek * 1000.0),
                              static_cast<int32_t>(x.IODE));
    return d;
}

constexpr int64_t kWeekMs = 604800000;
} // namespace

struct Matrix::Format {
    std::string name;
    std::string primary; // the recording every case takes
    std::string second;  // another recording of the format (empty: none)
};

namespace {
const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> kFormats = {
    // Recordings whose times differ from every other format's, so that no two parts hold one time.
    {"u-blox", {"ubx/20230919-114418.ubx", "ubx/ublox-neo-m8t.log"}},
    {"RTCM 3", {"rtcm3/20221213-010900.rtcm", "rtcm3/GMSD7_20121014.rtcm3"}},
    {"NovAtel", {"novatel/oemv_200911218.gps", ""}},
    {"RT17", {"rt17/rt17e_20140706.rt17", "rt17/rt17c_20140706.rt17"}},
    {"SBF", {"sbf/log_0000.sbf", "sbf/pygpsdata_x5_measurements.log"}}, // the second of a later time
    {"GREIS", {"javad/greis-def.log", "javad/javad_20110115.jps"}},
    {"Crescent", {"hemisphere/cres_20080526.bin", ""}},
    {"SuperStar II", {"ss2/ss2_20080517.log", ""}},
};
// Cases known to fail, by their fault (the report of the whole matrix names them "known"); none now.
const std::set<std::pair<std::string, std::string>> kKnownFaults = {
};
} // namespace

bool Known(const Case& c)
{
    return kKnownFaults.count({c.kind, c.name}) != 0;
}

std::string Outcome::Text() const
{
    if (!built)
        return "not built: " + error;
    char line[200];
    std::snprintf(line, sizeof line, "%5zu %5zu %5zu %5zu %5zu %5zu %4zu %4zu  %s", expected, got, lost, added,
                  moved, differing, ephLost, ephAdded, Passed() ? "ok" : error.empty() ? "FAIL" : error.c_str());
    return line + (Passed() ? std::string() : detail);
}

Matrix::Matrix(std::string dataDir, uint32_t seed) : data_(std::move(dataDir)), seed_(seed) {}

bool Matrix::Complete(std::string& missing) const
{
    for (const auto& [name, files] : kFormats)
        for (const std::string& f : {files.first, files.second})
            if (!f.empty() && !std::filesystem::exists(data_ + "/" + f)) {
                missing = data_ + "/" + f;
                return false;
            }
    return true;
}

const Bytes& Matrix::Recording(const std::string& path)
{
    auto it = recordings_.find(path);
    if (it == recordings_.end())
        it = recordings_.emplace(path, testtools::ReadBytes(data_ + "/" + path)).first;
    return it->second;
}

namespace {
const std::string& FirstRecording(const std::string& format)
{
    for (const auto& [name, files] : kFormats)
        if (name == format)
            return files.first;
    static const std::string none;
    return none;
}
} // namespace

Bytes Matrix::ObservationFrames(const std::string& format, size_t count)
{
    const Bytes& d = Recording(FirstRecording(format));
    const Frames frames = FramesOf(format, d);
    const auto first =
        std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return Observations(format, d, f.first); });
    if (first == frames.end() || static_cast<size_t>(frames.end() - first) < count)
        return {};
    const auto& last = *(first + static_cast<long>(count) - 1);
    return Slice(d, first->first, last.first + last.second);
}

std::pair<Bytes, Bytes> Matrix::Halves(const std::string& format)
{
    const Bytes& d = Recording(FirstRecording(format));
    const Frames frames = FramesOf(format, d);
    const auto between =
        std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.first >= d.size() / 2; });
    if (between == frames.end())
        return {};
    return {Slice(d, 0, between->first), Slice(d, between->first, d.size())};
}

std::vector<Case> Matrix::Cases(bool ciOnly)
{
    std::mt19937 random(seed_);
    // A fraction of a length: the fixed one without a seed, else one drawn between lo and hi.
    auto at = [&](size_t length, double fixed, double lo, double hi) {
        const double f = seed_ == 0 ? fixed : std::uniform_real_distribution<double>(lo, hi)(random);
        return static_cast<size_t>(static_cast<double>(length) * f);
    };
    auto count = [&](size_t fixed, size_t lo, size_t hi) {
        return seed_ == 0 ? fixed : std::uniform_int_distribution<size_t>(lo, hi)(random);
    };
    auto noise = [&](size_t n) {
        Bytes b(n);
        std::mt19937 bytes(seed_ * 7919u + static_cast<uint32_t>(n));
        for (size_t k = 0; k < n / 2; ++k)
            b[k] = static_cast<uint8_t>(bytes());
        return b; // random bytes, then zeros
    };
    auto whole = [&](const std::string& path) { return Piece{Recording(path), true, path}; };
    // A recording's bytes from inside one frame to inside another (whole bytes where no frames are known).
    auto cut = [&](const std::string& format, const std::string& path, double from, double to) {
        const Bytes& d = Recording(path);
        const Frames frames = FramesOf(format, d);
        size_t a = at(d.size(), from, 0.02, 0.3), b = at(d.size(), to, 0.7, 0.98);
        auto inside = [&](size_t x) {
            for (const auto& [s, n] : frames)
                if (s + n > x)
                    return s + n / 2;
            return x;
        };
        return Piece{Slice(d, inside(a), inside(b)), true, path};
    };

    std::vector<Case> cases;
    // A single frame of observations of format y inside a stream of x, between two of its frames: no part.
    auto stray = [&](size_t x, size_t y) {
        const auto& [xName, xFiles] = kFormats[x];
        const auto& [yName, yFiles] = kFormats[y];
        const Bytes& xd = Recording(xFiles.first);
        const Bytes& yd = Recording(yFiles.first);
        const Frames xFrames = FramesOf(xName, xd), yFrames = FramesOf(yName, yd);
        const auto one = std::find_if(yFrames.begin(), yFrames.end(),
                                      [&](const auto& f) { return Observations(yName, yd, f.first); });
        const auto between = std::find_if(xFrames.begin(), xFrames.end(),
                                          [&](const auto& f) { return f.first >= xd.size() / 2; });
        if (one == yFrames.end() || between == xFrames.end())
            return;
        cases.push_back({"stray", "a frame of " + yName + " in " + xName,
                         {{Slice(xd, 0, between->first), true, xFiles.first},
                          {Slice(yd, one->first, one->first + one->second), false, ""},
                          {Slice(xd, between->first, xd.size()), true, xFiles.first}}});
    };
    const size_t n = kFormats.size();
    // The pairs and triples the continuous build runs: every format first and in the middle once, with
    // the cases met in the field.
    auto inCi = [&](size_t x, size_t y) { return (y == (x + 1) % n) || (x == 0 && y == 2) || (x == 1 && y == 4); };
    // Short parts it runs besides: in GREIS, whose decoder skips most of the receiver's messages, and RTCM 3
    // in a log of another year, whose leap seconds date its GLONASS times.
    auto shortInCi = [&](size_t x, size_t y) { return (x == 5 && (y == 1 || y == 4)) || (x == 6 && y == 1); };
    for (size_t x = 0; x < n; ++x) {
        const auto& [xName, xFiles] = kFormats[x];
        for (size_t y = 0; y < n; ++y) {
            const bool every = !ciOnly || inCi(x, y);
            if (x == y || !(every || shortInCi(x, y)))
                continue;
            const size_t before = cases.size();
            const auto& [yName, yFiles] = kFormats[y];
            const std::string pair = xName + " + " + yName;
            cases.push_back({"pair", pair, {whole(xFiles.first), whole(yFiles.first)}});
            // Two recordings of one format around the other's (halves of one where there is one only).
            if (!xFiles.second.empty()) {
                cases.push_back({"triple", xName + " + " + yName + " + " + xName + "'",
                                 {whole(xFiles.first), whole(yFiles.first), whole(xFiles.second)}});
            }
            Bytes gap1 = noise(count(700, 1, 3000)), gap2 = noise(count(300, 1, 3000));
            cases.push_back({"garbage", pair,
                             {{gap1, false, ""}, whole(xFiles.first), {gap2, false, ""}, whole(yFiles.first),
                              {gap1, false, ""}}});
            cases.push_back({"cut", pair, {cut(xName, xFiles.first, 0.1, 0.9), cut(yName, yFiles.first, 0.15, 0.85)}});
            // A short part of the other format: a run of 3-10 of its frames from its first observations on.
            const Bytes& yd = Recording(yFiles.first);
            const Frames yFrames = FramesOf(yName, yd);
            const auto first = std::find_if(yFrames.begin(), yFrames.end(),
                                            [&](const auto& f) { return Observations(yName, yd, f.first); });
            if (first != yFrames.end()) {
                const size_t k = static_cast<size_t>(first - yFrames.begin());
                const size_t frames = std::min(count(5, 3, 10), yFrames.size() - k);
                const size_t end = yFrames[k + frames - 1].first + yFrames[k + frames - 1].second;
                Piece shortPart{Slice(yd, yFrames[k].first, end), true, yFiles.first};
                const std::string& xLater = xFiles.second.empty() ? xFiles.first : xFiles.second;
                cases.push_back({"short", xName + " + " + std::to_string(frames) + " frames of " + yName + " + " +
                                              xName + "'",
                                 {whole(xFiles.first), shortPart, whole(xLater)}});
            }
            // The format's stream split by the other's part: inside an epoch of RTCM 3, between frames of the
            // others, in the middle of a frame where no frames are known.
            const Bytes& xd = Recording(xFiles.first);
            const Frames xFrames = FramesOf(xName, xd);
            size_t split = at(xd.size(), 0.5, 0.2, 0.8);
            for (size_t k = 0; k + 1 < xFrames.size(); ++k) {
                const auto [s, len] = xFrames[k];
                if (s + len < split)
                    continue;
                if (xName != "RTCM 3" ||
                    (Observations(xName, xd, s) && EpochGoesOn(xd, s) && Observations(xName, xd, s + len))) {
                    split = s + len;
                    break;
                }
            }
            // GREIS messages the matrix follows itself: whether the split cuts one is known.
            const bool greis = xName == "GREIS";
            const std::pair<size_t, size_t> message = greis ? GreisMessageCut(xd, split) : std::pair<size_t, size_t>{};
            cases.push_back({"split", xName + " / " + yName + " / " + xName,
                             {{Slice(xd, 0, split), true, xFiles.first},
                              whole(yFiles.first),
                              {Slice(xd, split, xd.size()), true, xFiles.first}},
                             xFrames.empty() && (!greis || message.second > 0),
                             message});
            if (!ciOnly)
                stray(x, y);
            if (!every)
                cases.erase(std::remove_if(cases.begin() + static_cast<long>(before), cases.end(),
                                           [](const Case& c) { return c.kind != "short"; }),
                            cases.end());
        }
        // A recording appended to one of an earlier time, and a recording appended to itself.
        if (!xFiles.second.empty()) {
            const bool later = xName == "SBF";
            cases.push_back({"appended", xName + " after an earlier " + xName,
                             {whole(later ? xFiles.second : xFiles.first),
                              whole(later ? xFiles.first : xFiles.second)}});
        }
        // One of the day before, appended: its records carry the time of week only, and Sunday's week is
        // not Saturday's.
        if (xName == "RT17")
            cases.push_back({"appended", "RT17 of the day before after RT17",
                             {whole(xFiles.first),
                              {Rt17DayEarlier(Recording(xFiles.second)), true, xFiles.second + " a day earlier"}}});
        if (!ciOnly || x % 3 == 0)
            cases.push_back({"appended", xName + " twice", {whole(xFiles.first), whole(xFiles.first)}});
    }
    // A GREIS stream split inside a message of the epoch in its middle: the message goes with the join.
    // Inside its C/A pseudoranges, its phases and other ranges given from them go too; inside its
    // Dopplers, which come after those, the epoch keeps what it had before the join. Between a message
    // and its line end, the message stays.
    {
        const std::string& path = FirstRecording("GREIS");
        const Bytes& d = Recording(path);
        const Frames messages = GreisMessages(d);
        struct Inside {
            const char* id;
            const char* what;
            bool beforeLineEnd;
        };
        for (const auto& [id, what, beforeLineEnd] : {Inside{"rc", "inside its pseudoranges", false},
                                                       Inside{"DC", "inside its Dopplers", false},
                                                       Inside{"DC", "before Dopplers' line end", true}}) {
            const auto m = std::find_if(messages.begin(), messages.end(), [&](const auto& f) {
                return f.first >= d.size() / 2 && std::memcmp(d.data() + f.first, id, 2) == 0;
            });
            if (m == messages.end())
                continue;
            const size_t split = m->first + (beforeLineEnd ? m->second : m->second / 2);
            cases.push_back({"split", std::string("GREIS / SBF / GREIS, ") + what,
                             {{Slice(d, 0, split), true, path},
                              whole(FirstRecording("SBF")),
                              {Slice(d, split, d.size()), true, path}},
                             true,
                             GreisMessageCut(d, split)});
        }
    }
    // Single frames of another format in a stream, for the continuous build: they make no part.
    if (ciOnly)
        for (const auto& [x, y] : std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 0}, {0, 4}})
            stray(x, y);
    return cases;
}

Outcome Matrix::Run(const Case& c, const std::string& folder)
{
    Outcome o;
    Bytes file;
    struct Alone {
        Decoded d;
        std::string source;
        bool weekless = false;
        const Bytes* bytes = nullptr;
    };
    std::vector<Alone> parts;
    const int32_t today = gnsstime::CurrentGpsWeek();
    for (const Piece& p : c.pieces) {
        if (p.bytes.empty()) {
            o.built = false;
            o.error = "empty piece (missing recording?)";
            return o;
        }
        file.insert(file.end(), p.bytes.begin(), p.bytes.end());
        if (!p.part)
            continue;
        const std::string path = folder + "/part.raw";
        testtools::WriteBytes(path, p.bytes);
        Alone a{Decode(path), p.source, false, &p.bytes};
        if (a.d.result != readraw::kResultOk && a.d.result != readraw::kResultNoData) {
            o.error = "a part alone gives result " + std::to_string(a.d.result);
            return o;
        }
        // Dated by today's week alone: a part whose data carry no week.
        a.weekless = !a.d.epochs.empty() && std::all_of(a.d.epochs.begin(), a.d.epochs.end(), [&](const auto& e) {
            return std::abs(e.first / kWeekMs - today) <= 1;
        });
        parts.push_back(std::move(a));
    }
    // A part without a week of its own takes the week of the dated data nearest to it: of its own recording
    // (a stream split by another part), else of the part before it, else of the part after it; the second
    // of week counts, so that it lands nearest to those data.
    for (size_t k = 0; k < parts.size(); ++k) {
        Alone& a = parts[k];
        if (!a.weekless)
            continue;
        std::optional<int64_t> near;
        for (size_t j = 0; j < parts.size() && !near; ++j)
            if (j != k && !parts[j].weekless && parts[j].source == a.source && !parts[j].d.epochs.empty())
                near = j < k ? parts[j].d.epochs.rbegin()->first : parts[j].d.epochs.begin()->first;
        for (size_t j = k; j-- > 0 && !near;)
            if (!parts[j].weekless && !parts[j].d.epochs.empty())
                near = parts[j].d.epochs.rbegin()->first;
        for (size_t j = k + 1; j < parts.size() && !near; ++j)
            if (!parts[j].weekless && !parts[j].d.epochs.empty())
                near = parts[j].d.epochs.begin()->first;
        if (!near)
            continue;
        const int64_t first = a.d.epochs.begin()->first;
        const int64_t sow = first % kWeekMs;
        int64_t best = first;
        for (int64_t w = *near / kWeekMs - 1; w <= *near / kWeekMs + 1; ++w)
            if (std::llabs(w * kWeekMs + sow - *near) < std::llabs(best - *near))
                best = w * kWeekMs + sow;
        // Converted alone on that week, where that puts its first epoch where it was placed: its times of
        // another time scale (GLONASS) take that date's leap seconds, and may fall apart from the epoch
        // they came with.
        const std::string path = folder + "/part.raw";
        testtools::WriteBytes(path, *a.bytes);
        const Decoded dated = Decode(path, static_cast<int32_t>(best / kWeekMs));
        if (dated.epochs.count(best)) {
            a.d = dated;
        } else {
            Epochs moved;
            for (auto& [t, v] : a.d.epochs)
                moved[t + best - first] = std::move(v);
            a.d.epochs = std::move(moved);
        }
    }
    // A stream split by another part goes on after it as it would without it: its decoder keeps what it
    // holds (phases, the epoch under way), so its epochs are those of the recording alone. Between the
    // halves' epochs lie those of the frames at the join; where the join cuts a frame, that frame is
    // lost: the recording without it gives the epochs where the matrix can tell the frame; where it
    // cannot, the epoch the frame carried may be lost (one at most).
    std::set<int64_t> atCutFrame;
    if ((c.kind == "split" || c.kind == "stray") && parts.size() >= 2 && parts.front().source == parts.back().source &&
        !parts.front().d.epochs.empty() && !parts.back().d.epochs.empty()) {
        Alone& head = parts.front();
        Alone& tail = parts.back();
        const bool frameKnown = c.cutFrame.second > 0;
        std::string recording = data_ + "/" + head.source;
        if (frameKnown) {
            Bytes without = Recording(head.source);
            without.erase(without.begin() + static_cast<long>(c.cutFrame.first),
                          without.begin() + static_cast<long>(c.cutFrame.second));
            recording = folder + "/recording.raw";
            testtools::WriteBytes(recording, without);
        }
        const Decoded full = Decode(recording);
        const int64_t headEnd = head.d.epochs.rbegin()->first, tailStart = tail.d.epochs.begin()->first;
        Epochs joined;
        for (const auto& [t, v] : full.epochs)
            if (head.d.epochs.count(t) || tail.d.epochs.count(t) || (t > headEnd && t < tailStart))
                joined[t] = v;
        for (const auto& [t, v] : joined)
            if (c.joinCutsFrame && !frameKnown && !head.d.epochs.count(t) && !tail.d.epochs.count(t))
                atCutFrame.insert(t);
        head.d.epochs = std::move(joined);
        tail.d.epochs.clear();
    }
    Epochs expected;
    std::set<EphKey> expectedEph;
    for (const Alone& a : parts) {
        for (const auto& [t, v] : a.d.epochs)
            for (const auto& [key, value] : v)
                expected[t][key] = value;
        expectedEph.insert(a.d.ephemerides.begin(), a.d.ephemerides.end());
    }
    const std::string path = folder + "/whole.raw";
    testtools::WriteBytes(path, file);
    const Decoded got = Decode(path);
    if (got.result != readraw::kResultOk && !(got.result == readraw::kResultNoData && expected.empty()))
        o.error = "result " + std::to_string(got.result);
    o.expected = expected.size();
    o.got = got.epochs.size();
    std::vector<int64_t> lost, added;
    for (const auto& [t, v] : expected) {
        const auto g = got.epochs.find(t);
        if (g == got.epochs.end())
            lost.push_back(t);
        else if (g->second != v)
            ++o.differing;
    }
    for (const auto& [t, v] : got.epochs)
        if (!expected.count(t))
            added.push_back(t);
    if (const auto cut = std::find_if(lost.begin(), lost.end(), [&](int64_t t) { return atCutFrame.count(t); });
        cut != lost.end()) {
        lost.erase(cut);
        --o.expected;
    }
    for (const int64_t t : lost) {
        const auto m = std::find_if(added.begin(), added.end(),
                                    [&](int64_t a) { return a % kWeekMs == t % kWeekMs; });
        if (m != added.end()) {
            ++o.moved;
            added.erase(m);
        } else {
            ++o.lost;
        }
    }
    o.added = added.size();
    auto note = [&](const char* what, int64_t t) {
        if (o.detail.size() < 200)
            o.detail += std::string(" ") + what + std::to_string(t / kWeekMs) + ":" +
                        std::to_string(static_cast<double>(t % kWeekMs) / 1000.0);
    };
    for (const int64_t t : lost)
        note("-", t);
    for (const int64_t t : added)
        note("+", t);
    for (const auto& [t, v] : expected)
        if (got.epochs.count(t) && got.epochs.at(t) != v)
            note("~", t);
    for (const EphKey& e : expectedEph)
        o.ephLost += got.ephemerides.count(e) == 0;
    for (const EphKey& e : got.ephemerides)
        o.ephAdded += expectedEph.count(e) == 0;
    return o;
}

} // namespace formatmatrix
