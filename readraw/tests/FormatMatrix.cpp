#include "FormatMatrix.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <tuple>

#include "HeldDecoders.h"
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
size_t FrameAt(const std::string& format, const Bytes& d, size_t i);

// The station id of the first RTCM 3 observation message (1001-1004, 1009-1012, MSM1-7 of GPS to BDS)
// among the bytes; none where there is none.
std::optional<int> RtcmStation(const Bytes& d)
{
    for (size_t i = 0; i + 6 <= d.size(); ++i) {
        const size_t n = FrameAt("RTCM 3", d, i);
        if (n < 6 + 3)
            continue;
        const int number = d[i + 3] << 4 | d[i + 4] >> 4;
        const bool legacy = (number >= 1001 && number <= 1004) || (number >= 1009 && number <= 1012);
        if (legacy || (number >= 1071 && number <= 1127 && number % 10 >= 1 && number % 10 <= 7))
            return (d[i + 4] & 0x0F) << 8 | d[i + 5];
        i += n - 1;
    }
    return std::nullopt;
}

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

// The frames found from the start on, by the length of the frame at an offset (0: none starts there).
Frames Walk(const Bytes& d, const std::function<size_t(size_t)>& frameAt)
{
    Frames out;
    for (size_t i = 0; i < d.size();) {
        const size_t n = frameAt(i);
        if (n == 0) {
            ++i;
            continue;
        }
        out.emplace_back(i, n);
        i += n;
    }
    return out;
}

Frames FramesOf(const std::string& format, const Bytes& d)
{
    return Walk(d, [&](size_t i) { return FrameAt(format, d, i); });
}

// A frame of Crescent or SuperStar II at i, checks passed: their lengths; 0 where none starts. The cases
// that cut these formats mid-frame keep cutting them blind; short parts and navigation parts follow them.
size_t OwnFrameAt(const std::string& format, const Bytes& d, size_t i)
{
    const size_t left = d.size() - i;
    if (format == "Crescent") {
        if (left < 12 || std::memcmp(d.data() + i, "$BIN", 4) != 0)
            return 0;
        const size_t n = Le(d, i + 6, 2) + 12u;
        if (n > left || d[i + n - 2] != '\r' || d[i + n - 1] != '\n')
            return 0;
        uint16_t sum = 0;
        for (size_t k = i + 8; k < i + n - 4; ++k)
            sum = static_cast<uint16_t>(sum + d[k]);
        return sum == Le(d, i + n - 4, 2) ? n : 0;
    }
    if (format == "SuperStar II") {
        if (left < 6 || d[i] != 0x01 || d[i + 1] + d[i + 2] != 255)
            return 0;
        const size_t n = d[i + 3] + 6u;
        if (n > left)
            return 0;
        uint32_t sum = 0;
        for (size_t k = i; k < i + n - 2; ++k)
            sum += d[k];
        return (sum & 0xFFFF) == Le(d, i + n - 2, 2) ? n : 0;
    }
    return FrameAt(format, d, i);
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

// The frames of a format as a guest's run is counted: GREIS by epochs (from one receiver-time message to the
// next), Crescent and SuperStar II by their own frames, the others as the matrix follows them anywhere.
Frames Units(const std::string& format, const Bytes& d)
{
    if (format == "GREIS") {
        Frames out;
        for (const auto& [s, n] : GreisMessages(d)) {
            if (std::memcmp(d.data() + s, "~~", 2) == 0)
                out.emplace_back(s, 0);
            if (!out.empty())
                out.back().second = s + n - out.back().first;
        }
        return out;
    }
    return Walk(d, [&](size_t i) { return OwnFrameAt(format, d, i); });
}

// Whether a unit of Units() carries observations (a GREIS epoch always).
bool UnitObservations(const std::string& format, const Bytes& d, size_t i)
{
    if (format == "GREIS")
        return true;
    if (format == "Crescent") {
        const uint32_t id = Le(d, i + 4, 2);
        return id == 36 || id == 66 || id == 76 || id == 96;
    }
    if (format == "SuperStar II")
        return d[i + 1] == 23;
    return Observations(format, d, i);
}

// Whether a unit carries an ephemeris (or navigation pages an ephemeris is made of).
bool UnitEphemeris(const std::string& format, const Bytes& d, size_t i)
{
    if (format == "u-blox")
        return d[i + 2] == 0x02 && (d[i + 3] == 0x11 || d[i + 3] == 0x13);
    if (format == "NovAtel") {
        const uint32_t id = Le(d, i + 4, 2);
        return id == 7 || id == 41 || id == 723;
    }
    if (format == "SBF") {
        const uint32_t id = Le(d, i + 4, 2) & 0x1FFF;
        return id == 5891 || id == 4002 || id == 4004 || id == 4081 || id == 5896;
    }
    if (format == "RT17")
        return d[i + 2] == 0x55 && d[i + 4] == 1;
    if (format == "Crescent") {
        const uint32_t id = Le(d, i + 4, 2);
        return id == 35 || id == 65 || id == 95;
    }
    if (format == "SuperStar II")
        return d[i + 1] == 22;
    return false;
}

// The GREIS message a cut at `at` falls inside, {from, to}; {0, 0} where it falls between two. A whole
// message with its checksum is complete without the line end behind it: a cut before that line end cuts
// no message.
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

// An RT17 recording as the receiver would have written it a week earlier: its measurement records carry the
// time of week only, its GPS ephemerides the week, one less; checksums made anew.
Bytes Rt17WeekEarlier(const Bytes& d)
{
    Bytes out = d;
    for (const auto& [i, n] : FramesOf("RT17", d)) {
        if (d[i + 2] != 0x55 || d[i + 4] != 1)
            continue;
        PutBe(out, i + 6, 2, Be(d, i + 6, 2) - 1);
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

using EphKey = std::tuple<int32_t, int32_t, int64_t, int32_t>;
// A navigation record's values beside its key: its orbit, clock and times as written.
using EphValues = std::vector<double>;

struct Decoded {
    int32_t result = 0;
    Epochs epochs;
    std::map<EphKey, EphValues> ephemerides;
    size_t records = 0; // navigation records written (a record twice counts twice)
};

int64_t Millis(int32_t week, double seconds)
{
    return std::llround((week * 604800.0 + seconds) * 1000.0);
}

// The file converted alone; on the given week when one is given (a part without a week of its own); with
// `lossOfLock`, loss-of-lock indicators from the lock times too.
Decoded Decode(const std::string& path, int32_t week = 0, bool lossOfLock = false)
{
    testtools::HoldDecoders();
    Decoded d;
    readraw::RawDataSet data;
    readraw::DecodeSettings settings;
    settings.lossOfLock = lossOfLock;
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
    d.records = data.ephemerides.size();
    for (const GnssEph& x : data.ephemerides) {
        const int64_t toc = std::llround(x.toc.secondsOfWeek * 1000.0);
        d.ephemerides[{x.sat, x.toc.week, toc, static_cast<int32_t>(x.IODE)}] = {
            x.toe, x.weekD, x.af0, x.af1, x.af2, x.M0, x.deltaN, x.e, x.sqrtA, x.OMEGA0, x.OMEGAdot, x.i0,
            x.IDOT, x.omega, x.Cuc, x.Cus, x.Crc, x.Crs, x.Cic, x.Cis, x.IODC, x.TGD, double(x.health)};
    }
    return d;
}

// A part converted alone, once: the same recordings come back in many cases.
Decoded DecodeBytes(const std::string& folder, const Bytes& bytes, int32_t week = 0)
{
    static std::map<std::tuple<size_t, size_t, int32_t>, Decoded> done;
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto key = std::make_tuple(std::hash<std::string_view>{}(view), bytes.size(), week);
    if (const auto it = done.find(key); it != done.end())
        return it->second;
    const std::string path = folder + "/part.raw";
    testtools::WriteBytes(path, bytes);
    return done[key] = Decode(path, week);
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
// Every recording of a format the matrix pairs with another of the same format (the day-long u-blox log
// left out for the time it takes).
const std::vector<std::pair<std::string, std::vector<std::string>>> kRecordings = {
    {"u-blox",
     {"ubx/ubx_20080526.ubx", "ubx/20230919-114418.ubx", "ubx/ublox-neo-m8t.log",
      "ubx/pygpsdata-RXMRAWX.log"}},
    {"RTCM 3",
     {"rtcm3/20221213-010900.rtcm", "rtcm3/GMSD7_20121014.rtcm3", "rtcm3/testglo.rtcm3",
      "rtcm3/20190529hiroshima.rtcm", "rtcm3/20190120_1956_rover.023", "rtcm3/rtcm3.2.log",
      "rtcm3/ublox-zed-f9r.log", "rtcm3/pygpsdata-NTRIP-USCL00CHL0.log"}},
    {"RT17", {"rt17/rt17c_20140706.rt17", "rt17/rt17ce_20140706.rt17", "rt17/rt17e_20140706.rt17"}},
    {"SBF", {"sbf/log_0000.sbf", "sbf/pygpsdata_x5_measurements.log", "sbf/all_blocks_0000.sbf"}},
    {"GREIS", {"javad/greis-def.log", "javad/javad_20110115.jps", "javad/greis-raw-2m.log"}},
    {"SuperStar II", {"ss2/ss2_20080517.log", "ss2/superstar2.log"}},
};
// Cases known to fail, by their fault (the report of the whole matrix names them "known"): none today.
const std::set<std::pair<std::string, std::string>> kKnownFaults = {};
} // namespace

bool Known(const Case& c)
{
    return kKnownFaults.count({c.kind, c.name}) != 0;
}

std::pair<size_t, size_t> Share(const char* variable)
{
    size_t part = 0, parts = 1;
    if (const char* p = std::getenv(variable); p && std::sscanf(p, "%zu/%zu", &part, &parts) != 2)
        return {0, 1};
    return {part, parts};
}

std::string Outcome::Text() const
{
    if (!built)
        return "not built: " + error;
    char line[200];
    std::snprintf(line, sizeof line, "%5zu %5zu %5zu %5zu %5zu %5zu %4zu %4zu %4zu  %s", expected, got, lost,
                  added, moved, differing, ephExpected, ephLost, ephAdded,
                  Passed() ? "ok" : error.empty() ? "FAIL" : error.c_str());
    return line + (Passed() ? std::string() : detail);
}

Matrix::Matrix(std::string dataDir, uint32_t seed) : data_(std::move(dataDir)), seed_(seed) {}

bool Matrix::Complete(std::string& missing) const
{
    std::vector<std::string> all = {"ss2/superstar2.log"};
    for (const auto& [name, files] : kFormats)
        all.insert(all.end(), {files.first, files.second});
    for (const auto& [name, files] : kRecordings)
        all.insert(all.end(), files.begin(), files.end());
    for (const std::string& f : all)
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

Piece Matrix::Select(const std::string& format, const std::string& path, size_t count,
                     const std::function<bool(const Bytes&, size_t)>& keep)
{
    const Bytes& d = Recording(path);
    Piece out{{}, true, path};
    size_t taken = 0;
    for (const auto& [s, n] : format == "GREIS" ? GreisMessages(d) : Units(format, d)) {
        if (count > 0 && taken == count)
            break;
        if (!keep(d, s))
            continue;
        const auto from = d.begin() + static_cast<long>(s);
        out.bytes.insert(out.bytes.end(), from, from + static_cast<long>(n));
        if (format == "GREIS") // each message with its line end, as the receiver writes them
            out.bytes.push_back('\n');
        ++taken;
    }
    return out;
}

std::vector<std::pair<std::string, Piece>> Matrix::NavigationParts()
{
    auto rtcm = [](int number) {
        return [number](const Bytes& d, size_t i) { return (d[i + 3] << 4 | d[i + 4] >> 4) == number; };
    };
    auto eph = [](const std::string& format) {
        return [format](const Bytes& d, size_t i) { return UnitEphemeris(format, d, i); };
    };
    auto greis = [](const Bytes& d, size_t i) {
        for (const char* id : {"GE", "NE", "EN", "QE", "WE", "RD"})
            if (std::memcmp(d.data() + i, id, 2) == 0)
                return true;
        return false;
    };
    return {{"3 RTCM 3 1019", Select("RTCM 3", "rtcm3/GMSD7_20121014.rtcm3", 3, rtcm(1019))},
            {"3 RTCM 3 1020", Select("RTCM 3", "rtcm3/20221213-010900.rtcm", 3, rtcm(1020))},
            {"u-blox pages", Select("u-blox", "ubx/20230919-114418.ubx", 0, eph("u-blox"))},
            {"NovAtel ephemerides", Select("NovAtel", "novatel/oemv_200911218.gps", 0, eph("NovAtel"))},
            {"SBF navigation", Select("SBF", "sbf/log_0000.sbf", 0, eph("SBF"))},
            {"RT17 ephemerides", Select("RT17", "rt17/rt17e_20140706.rt17", 0, eph("RT17"))},
            {"GREIS ephemerides", Select("GREIS", "javad/javad_20110115.jps", 0, greis)},
            {"Crescent ephemerides", Select("Crescent", "hemisphere/cres_20080526.bin", 0, eph("Crescent"))},
            {"SuperStar II ephemerides",
             Select("SuperStar II", "ss2/ss2_20080517.log", 0, eph("SuperStar II"))}};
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
    // Short parts it runs besides: in GREIS, whose decoder skips most of the receiver's messages, RTCM 3
    // in a log of another year, whose leap seconds date its GLONASS times, and the formats followed by
    // their own framing as guests (GREIS in u-blox, Crescent in RTCM 3, SuperStar II in NovAtel).
    auto shortInCi = [&](size_t x, size_t y) {
        return (x == 5 && (y == 1 || y == 4)) || (x == 6 && y == 1) || (x == 0 && y == 5) || (x == 1 && y == 6) ||
               (x == 2 && y == 7);
    };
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
            // A short part of the other format: a run of 3-10 of its frames (of GREIS, epochs) from its first
            // observations on.
            const Bytes& yd = Recording(yFiles.first);
            const Frames yFrames = Units(yName, yd);
            const auto first = std::find_if(yFrames.begin(), yFrames.end(), [&](const auto& f) {
                return UnitObservations(yName, yd, f.first);
            });
            if (first != yFrames.end()) {
                const size_t k = static_cast<size_t>(first - yFrames.begin());
                const size_t frames = std::min(count(5, 3, 10), yFrames.size() - k);
                const size_t end = yFrames[k + frames - 1].first + yFrames[k + frames - 1].second;
                Piece shortPart{Slice(yd, yFrames[k].first, end), true, yFiles.first};
                const std::string& xLater = xFiles.second.empty() ? xFiles.first : xFiles.second;
                const char* unit = yName == "GREIS" ? " epochs of " : " frames of ";
                const std::string name =
                    xName + " + " + std::to_string(frames) + unit + yName + " + " + xName + "'";
                cases.push_back({"short", name,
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
    // Dopplers, which come after those, the epoch keeps what it had before the join. Between a whole
    // message and its line end, nothing is cut: the message stays.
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
                             !beforeLineEnd,
                             GreisMessageCut(d, split)});
        }
    }
    // Three whole recordings of three formats, in every order; the continuous build takes each format
    // first, in the middle and last once (RTCM 3 + NovAtel + RT17 among them).
    for (size_t x = 0; x < n; ++x)
        for (size_t y = 0; y < n; ++y)
            for (size_t z = 0; z < n; ++z) {
                if (x == y || y == z || x == z || (ciOnly && (y != (x + 1) % n || z != (x + 2) % n)))
                    continue;
                const std::string name =
                    kFormats[x].first + " + " + kFormats[y].first + " + " + kFormats[z].first;
                cases.push_back({"three", name,
                                 {whole(kFormats[x].second.first), whole(kFormats[y].second.first),
                                  whole(kFormats[z].second.first)}});
            }
    // Two recordings of one format, one after the other, in both orders: of other days and years, forward
    // and back in time, the later one's second of week higher or lower.
    for (const auto& [format, recordings] : kRecordings)
        for (size_t a = 0; a < recordings.size(); ++a)
            for (size_t b = 0; b < recordings.size(); ++b) {
                // Both orders of the first two; of RTCM 3 besides, a later day of a higher second of week
                // (hiroshima after 2022) and an earlier day of a lower one (testglo after rtcm3.2.log).
                const bool rtcm = format == "RTCM 3";
                const bool sample = (a == 0 && b == 1) || (a == 1 && b == 0) || (rtcm && a == 0 && b == 3) ||
                                    (rtcm && a == 5 && b == 2);
                if (a == b || (ciOnly && !sample))
                    continue;
                cases.push_back({"records", recordings[a] + " + " + recordings[b],
                                 {whole(recordings[a]), whole(recordings[b])}});
            }
    // Parts of navigation data alone (no observations) between two recordings of another format.
    for (size_t x = 0; x < n; ++x) {
        const auto& [xName, xFiles] = kFormats[x];
        const std::string& xLater = xFiles.second.empty() ? xFiles.first : xFiles.second;
        for (const auto& [name, piece] : NavigationParts()) {
            const bool sample = (x == 0 && name == "3 RTCM 3 1019") || (x == 1 && name == "u-blox pages") ||
                                (x == 3 && name == "3 RTCM 3 1020") ||
                                (x == 4 && name == "NovAtel ephemerides");
            if (name.find(xName) != std::string::npos || (ciOnly && !sample))
                continue;
            cases.push_back({"nav", xName + " + " + name + " + " + xName + "'", {whole(xFiles.first), piece,
                                                                                  whole(xLater)}});
        }
    }
    // Parts without a week of their own between dated recordings of other weeks and years.
    {
        std::vector<std::pair<std::string, Piece>> weekless = {
            {"SuperStar II", whole("ss2/superstar2.log")},
            {"3 frames of RT17", {ObservationFrames("RT17", 3), true, FirstRecording("RT17")}},
            {"RTCM 3 without ephemerides",
             Select("RTCM 3", FirstRecording("RTCM 3"), 40,
                    [](const Bytes& d, size_t i) { return Observations("RTCM 3", d, i); })}};
        const std::vector<std::pair<std::string, std::string>> around = {
            {"ubx/ubx_20080526.ubx", "ubx/20230919-114418.ubx"},
            {"novatel/oemv_200911218.gps", "sbf/log_0000.sbf"},
            {"javad/javad_20110115.jps", "hemisphere/cres_20080526.bin"},
            {"rt17/rt17e_20140706.rt17", "javad/greis-def.log"}};
        for (size_t w = 0; w < weekless.size(); ++w)
            for (size_t k = 0; k < around.size(); ++k) {
                if (ciOnly && k != w)
                    continue;
                const auto& [before, after] = around[k];
                cases.push_back({"weekless", before + " + " + weekless[w].first + " + " + after,
                                 {whole(before), weekless[w].second, whole(after)}});
            }
    }
    // Single frames of another format in a stream, for the continuous build: they make no part.
    if (ciOnly)
        for (const auto& [x, y] : std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 0}, {0, 4}})
            stray(x, y);
    // Recordings appended to one of another week or another leap-second era, dated by their own data, and
    // parts without a week of their own there, dated by the data beside them.
    {
        const std::string& rtcm = FirstRecording("RTCM 3");
        // The recording's messages but its station description with the week (1013) and its ephemerides.
        const auto undated = [](const Bytes& d, size_t i) {
            const int number = d[i + 3] << 4 | d[i + 4] >> 4;
            return number != 1013 && number != 1019 && number != 1020 && (number < 1041 || number > 1046) &&
                   number != 63;
        };
        const Piece weekless = Select("RTCM 3", rtcm, 400, undated);
        // Station 633's recording of Wednesday 2016-04-06 20:38 so, beside station 0's of Wednesday
        // 2024-03-13 16:35 (one epoch, its 1013 and ephemerides within a day of the other's time of week).
        const Piece wednesday = Select("RTCM 3", "rtcm3/rtcm3.2.log", 0, undated);
        const Piece ntrip = whole("rtcm3/pygpsdata-NTRIP-USCL00CHL0.log");
        const Piece earlier = {Rt17WeekEarlier(Recording(kFormats[3].second.second)), true,
                               kFormats[3].second.second + " a week earlier"};
        const std::vector<std::pair<std::string, std::vector<Piece>>> eras = {
            {"RTCM 3 of 2022 after RTCM 3 of 2009", {whole("rtcm3/testglo.rtcm3"), whole(rtcm)}},
            {"RTCM 3 of 2022 without 1013 and ephemerides after RTCM 3 of 2009",
             {whole("rtcm3/testglo.rtcm3"), weekless}},
            {"RTCM 3 of 2022 without 1013 and ephemerides after RTCM 3 of 2012",
             {whole("rtcm3/GMSD7_20121014.rtcm3"), weekless}},
            {"RTCM 3 of 2022 without 1013 and ephemerides after u-blox of 2008",
             {whole("ubx/ubx_20080526.ubx"), weekless}},
            {"u-blox of 2023 after SuperStar II of 2008",
             {whole("ss2/ss2_20080517.log"), whole(kFormats[0].second.first)}},
            {"RT17 after RT17 of the week before", {earlier, whole(kFormats[3].second.first)}},
            {"RT17 after RT17 of the week before, NovAtel between",
             {earlier, whole(FirstRecording("NovAtel")), whole(kFormats[3].second.first)}},
            // Stations in both orders: another station's data date no recording of the kept one.
            {"RTCM 3 of 2012 after RTCM 3 of 2022 without 1013 and ephemerides, another station",
             {weekless, whole("rtcm3/GMSD7_20121014.rtcm3")}},
            {"RTCM 3 of 2024 before RTCM 3 of 2016 without 1013 and ephemerides, another station",
             {ntrip, wednesday}},
            {"RTCM 3 of 2024 after RTCM 3 of 2016 without 1013 and ephemerides, another station",
             {wednesday, ntrip}},
        };
        for (size_t k = 0; k < eras.size(); ++k)
            if (!ciOnly || k % 3 == 0)
                cases.push_back({"era", eras[k].first, eras[k].second});
    }
    const std::vector<Case> places = Places(ciOnly);
    cases.insert(cases.end(), places.begin(), places.end());
    return cases;
}

std::vector<size_t> Matrix::FrameStarts(const std::string& format, const std::string& path)
{
    const Bytes& d = Recording(path);
    std::vector<size_t> starts;
    for (const auto& [s, n] : format == "GREIS" ? GreisMessages(d) : Units(format, d))
        starts.push_back(s);
    return starts;
}

Bytes Matrix::FrameRun(const std::string& format, const std::string& path, size_t first, size_t count)
{
    const Bytes& d = Recording(path);
    const Frames units = Units(format, d);
    if (first >= units.size())
        return {};
    const auto& last = units[std::min(units.size(), first + count) - 1];
    return Slice(d, units[first].first, last.first + last.second);
}

Bytes Matrix::FramesOfKind(const std::string& format, const std::string& path, size_t count,
                           const std::function<bool(const Bytes&, size_t)>& keep)
{
    return Select(format, path, count, keep).bytes;
}

std::vector<Case> Matrix::Places(bool ciOnly)
{
    std::mt19937 random(seed_ * 104729u + 17u);
    auto draw = [&](size_t lo, size_t hi) { return std::uniform_int_distribution<size_t>(lo, hi)(random); };
    constexpr size_t kFirst = 64, kSpread = 16;
    const size_t n = kFormats.size();
    // The guests: a short part of each format (3-5 frames, of GREIS epochs, from its first observations on;
    // with a seed, from one drawn among its first 200), and each part of navigation data alone.
    struct Guest {
        size_t format;
        std::string name;
        Piece piece;
    };
    std::vector<Guest> guests;
    for (size_t y = 0; y < n; ++y) {
        const auto& [yName, yFiles] = kFormats[y];
        const Bytes& yd = Recording(yFiles.first);
        const Frames units = Units(yName, yd);
        std::vector<size_t> observations;
        for (size_t k = 0; k < units.size() && observations.size() < 200; ++k)
            if (UnitObservations(yName, yd, units[k].first))
                observations.push_back(k);
        if (observations.empty())
            continue;
        const size_t first =
            seed_ == 0 ? observations.front() : observations[draw(0, observations.size() - 1)];
        const size_t count = seed_ == 0 ? 3 + y % 3 : draw(3, 5);
        const char* unit = yName == "GREIS" ? " epochs of " : " frames of ";
        guests.push_back({y,
                          std::to_string(count) + unit + yName + " from " + std::to_string(first),
                          {FrameRun(yName, yFiles.first, first, count), true, yFiles.first}});
    }
    for (auto& [name, piece] : NavigationParts())
        for (size_t y = 0; y < n; ++y)
            if (name.find(kFormats[y].first) != std::string::npos) {
                guests.push_back({y, name, std::move(piece)});
                break;
            }
    // The hosts: each format's first recording, and the u-blox log without navigation pages.
    std::vector<std::pair<size_t, std::string>> hosts;
    for (size_t x = 0; x < n; ++x)
        hosts.emplace_back(x, kFormats[x].second.first);
    hosts.emplace_back(0, kFormats[0].second.second);
    std::vector<Case> cases;
    for (size_t h = 0; h < hosts.size(); ++h) {
        const auto& [x, path] = hosts[h];
        const std::string& xName = kFormats[x].first;
        const Bytes& xd = Recording(path);
        const std::vector<size_t> starts = FrameStarts(xName, path);
        if (starts.size() < 2)
            continue;
        // After each of the first frames, after frames spread through the rest; with a seed, a quarter of
        // the first and half as many spread, drawn.
        std::vector<size_t> between;
        for (size_t k = 1; k <= kFirst && k < starts.size(); ++k)
            if (seed_ == 0 || draw(0, 3) == 0)
                between.push_back(k);
        for (size_t k = 0; k < (seed_ == 0 ? kSpread : kSpread / 2) && kFirst + 1 < starts.size(); ++k)
            between.push_back(seed_ == 0 ? kFirst + 1 + (starts.size() - kFirst - 1) * k / kSpread
                                         : draw(kFirst + 1, starts.size() - 1));
        std::sort(between.begin(), between.end());
        between.erase(std::unique(between.begin(), between.end()), between.end());
        // The tail of the recording's first frames, every 8th of the first and those spread, and of the
        // whole recording (starts.size()); from three frames on: fewer make no part beside another format.
        std::vector<size_t> tails = {3, 4};
        for (const size_t k : between)
            if (k % 8 == 0 || k > kFirst)
                tails.push_back(k);
        tails.push_back(starts.size());
        for (size_t g = 0; g < guests.size(); ++g) {
            const Guest& guest = guests[g];
            if (guest.format == x)
                continue;
            // The continuous build: one short part and one of navigation data per host, a few places each.
            const bool navigation = guest.name.find("frames of") == std::string::npos &&
                                    guest.name.find("epochs of") == std::string::npos;
            const size_t turn = (h + (navigation ? 3 : 1)) % n;
            if (ciOnly && guest.format != turn)
                continue;
            const std::string host = xName + (h == x ? "" : "'");
            for (const size_t k : between) {
                if (ciOnly && k != 1 + h % 3 && k != 17 + 5 * h && k != between.back())
                    continue;
                cases.push_back({"place",
                                 host + " + " + guest.name + " after frame " + std::to_string(k),
                                 {guest.piece},
                                 false,
                                 {0, 0},
                                 path,
                                 starts[k],
                                 xd.size()});
            }
            for (const size_t k : tails) {
                if (ciOnly && k != 3 && k != 24 && k != starts.size())
                    continue;
                const bool all = k == starts.size();
                const size_t end = all ? xd.size() : starts[k];
                cases.push_back({"tail",
                                 host + (all ? "" : " first " + std::to_string(k)) + " + " + guest.name,
                                 {guest.piece},
                                 false,
                                 {0, 0},
                                 path,
                                 end,
                                 end});
            }
        }
    }
    return cases;
}

namespace {
Outcome Compare(const Bytes& file, const Epochs& expectedEpochs,
                const std::map<EphKey, EphValues>& expectedEph, const std::set<int64_t>& atCutFrame,
                const std::string& folder, Outcome o);
} // namespace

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
    std::vector<Piece> alone;
    if (!c.host.empty()) {
        const Bytes& h = Recording(c.host);
        file = Slice(h, 0, c.at);
        alone.push_back({Slice(h, 0, c.to), true, c.host});
    }
    for (const Piece& p : c.pieces) {
        if (p.bytes.empty()) {
            o.built = false;
            o.error = "empty piece (missing recording?)";
            return o;
        }
        file.insert(file.end(), p.bytes.begin(), p.bytes.end());
    }
    if (!c.host.empty()) {
        const Bytes& h = Recording(c.host);
        file.insert(file.end(), h.begin() + static_cast<long>(c.at), h.begin() + static_cast<long>(c.to));
        alone.insert(alone.end(), c.pieces.begin(), c.pieces.end());
    }
    for (const Piece& p : c.host.empty() ? c.pieces : alone) {
        if (!p.part)
            continue;
        Alone a{DecodeBytes(folder, p.bytes), p.source, false, &p.bytes};
        if (c.kind == "nav" && &p == &c.pieces[1] && a.d.ephemerides.empty()) {
            o.built = false;
            o.error = "the navigation part alone gives no ephemeris";
            return o;
        }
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
    // One observation file holds one RTCM 3 station: the one whose parts give most epochs (the first in
    // the file on a tie). The observations of the others are left out (they date no part without a week);
    // their ephemerides stay.
    std::vector<std::pair<int, size_t>> stations; // in the order met
    std::vector<std::optional<int>> stationOf;
    for (const Alone& a : parts) {
        stationOf.push_back(a.bytes ? RtcmStation(*a.bytes) : std::nullopt);
        if (!stationOf.back())
            continue;
        auto s = std::find_if(stations.begin(), stations.end(),
                              [&](const auto& x) { return x.first == *stationOf.back(); });
        if (s == stations.end())
            s = stations.insert(stations.end(), {*stationOf.back(), 0});
        s->second += a.d.epochs.size();
    }
    const auto kept = std::max_element(stations.begin(), stations.end(),
                                       [](const auto& x, const auto& y) { return x.second < y.second; });
    for (size_t k = 0; k < parts.size(); ++k)
        if (stationOf[k] && kept != stations.end() && *stationOf[k] != kept->first)
            parts[k].d.epochs.clear();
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
        const Decoded dated = DecodeBytes(folder, *a.bytes, static_cast<int32_t>(best / kWeekMs));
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
    // holds (phases, the epoch under way, pages), so its epochs and ephemerides are those of the recording
    // alone. Between the halves' epochs lie those of the frames at the join; where the join cuts a frame,
    // that frame is lost: the recording without it gives the epochs where the matrix can tell the frame;
    // where it cannot, the epoch the frame carried may be lost (one at most).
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
        // Its navigation data too: pages of one ephemeris on both sides of the join make it whole.
        head.d.ephemerides = full.ephemerides;
        tail.d.ephemerides.clear();
    }
    Epochs expected;
    std::map<EphKey, EphValues> expectedEph;
    for (const Alone& a : parts) {
        for (const auto& [t, v] : a.d.epochs)
            for (const auto& [key, value] : v)
                expected[t][key] = value;
        expectedEph.insert(a.d.ephemerides.begin(), a.d.ephemerides.end());
    }
    return Compare(file, expected, expectedEph, atCutFrame, folder, o);
}

Epochs LockEpochs(const Bytes& file, const std::string& folder)
{
    const std::string path = folder + "/lock.raw";
    testtools::WriteBytes(path, file);
    return Decode(path, 0, true).epochs;
}

Outcome Matrix::Against(const Bytes& file, const Bytes& recording, const std::string& folder)
{
    const Decoded alone = DecodeBytes(folder, recording);
    Outcome o;
    if (alone.result != readraw::kResultOk) {
        o.error = "the recording alone gives result " + std::to_string(alone.result);
        return o;
    }
    return Compare(file, alone.epochs, alone.ephemerides, {}, folder, o);
}

namespace {
// The file converted beside the epochs and ephemerides expected of it (epochs at a frame a join cuts
// may be lost).
Outcome Compare(const Bytes& file, const Epochs& expectedEpochs,
                const std::map<EphKey, EphValues>& expectedEph, const std::set<int64_t>& atCutFrame,
                const std::string& folder, Outcome o)
{
    Epochs expected = expectedEpochs;
    o.ephExpected = expectedEph.size();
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
    for (const auto& [key, values] : expectedEph) {
        const auto g = got.ephemerides.find(key);
        o.ephLost += g == got.ephemerides.end();
        o.differing += g != got.ephemerides.end() && g->second != values;
    }
    for (const auto& [key, values] : got.ephemerides)
        o.ephAdded += expectedEph.count(key) == 0;
    // Each record is written once, and nothing is dated after the conversion: no epoch after its moment, and
    // no record whose clock lies more than a day past its day (one sent late today is for the hours ahead).
    const int64_t endOfToday = ((std::time(nullptr) / 86400 + 1) * 86400 - 315964800 + 18) * 1000;
    const int64_t now = (std::time(nullptr) - 315964800 + 18) * 1000;
    size_t future = 0;
    for (const auto& [t, v] : got.epochs)
        future += t > now;
    for (const auto& [key, values] : got.ephemerides)
        future += Millis(std::get<1>(key), 0) + std::get<2>(key) > endOfToday + 86400000;
    if (future > 0 && o.error.empty())
        o.error = std::to_string(future) + " dated after today";
    if (got.records != got.ephemerides.size() && o.error.empty())
        o.error = std::to_string(got.records - got.ephemerides.size()) + " records written twice";
    return o;
}
} // namespace

} // namespace formatmatrix
