// What the sweeps across the GPS week's end compare: a recording converted by the reading library, its
// epochs and ephemerides, and a cut of it against the whole.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "RawData.h"
#include "TestTools.h"
#include "HeldDecoders.h"

namespace weekend {
// Under the sanitizers a conversion is many times slower: the samples are thinner there (the plain build
// runs them whole).
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Today's GPS week. From 1024 weeks after a recording's on, its 10-bit GPS weeks with nothing fuller beside
// them lie 1024 weeks on (read as the latest such week up to today): such cases say no era then, and ctest
// also runs the sweeps with the clock pinned.
inline int64_t TodaysWeek()
{
    return (std::time(nullptr) / 86400 * 86400 - 315964800 + 18) / 604800;
}

// Little-endian fields of n bytes.
inline uint32_t Le(const std::vector<uint8_t>& d, size_t i, int n)
{
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k)
        v = v << 8 | d[i + static_cast<size_t>(k)];
    return v;
}

inline void PutLe(std::vector<uint8_t>& d, size_t i, int n, uint64_t v)
{
    for (int k = 0; k < n; ++k, v >>= 8)
        d[i + static_cast<size_t>(k)] = static_cast<uint8_t>(v);
}

// The checksums of the formats whose frames the tests rewrite: u-blox (in place, over class to payload),
// SBF's CRC-16 (CCITT), NovAtel's CRC-32 and GREIS's rotating sum.
inline void UbxChecksum(std::vector<uint8_t>& f)
{
    uint8_t a = 0, b = 0;
    for (size_t k = 2; k + 2 < f.size(); ++k) {
        a = static_cast<uint8_t>(a + f[k]);
        b = static_cast<uint8_t>(b + a);
    }
    f[f.size() - 2] = a;
    f[f.size() - 1] = b;
}

inline uint16_t Crc16Ccitt(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ p[i] << 8);
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

inline uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = crc & 1 ? crc >> 1 ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

inline uint8_t GreisChecksum(const uint8_t* p, size_t n)
{
    const auto rotate = [](uint8_t v) { return static_cast<uint8_t>(v << 2 | v >> 6); };
    uint8_t c = 0;
    for (size_t i = 0; i < n; ++i)
        c = rotate(c) ^ p[i];
    return rotate(c);
}

inline double Mod(double t, double period)
{
    return std::fmod(std::fmod(t, period) + period, period);
}

// Satellite, week and ms of toc, week and ms of toe, square root of the semi-major axis (um^1/2) and clock
// offset (ps).
using Ephemerides = std::set<std::tuple<int32_t, int32_t, int64_t, int32_t, int64_t, int64_t, int64_t>>;
using Epochs = std::set<std::pair<int32_t, int64_t>>; // week and ms of week

struct Converted {
    Epochs epochs;
    Ephemerides ephemerides;
    size_t records = 0; // ephemerides written, each once
    bool none = false;  // nothing to write
};

inline Converted Convert(const std::vector<uint8_t>& bytes, const testtools::TempDir& dir,
                         const std::string& name = "file.raw")
{
    testtools::HoldDecoders();
    const std::string path = dir / name;
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    readraw::RawDataSet data;
    Converted c;
    const int32_t result = readraw::DecodeFile(path, readraw::DecodeSettings{}, data, nullptr);
    c.none = result == readraw::kResultNoData;
    EXPECT_TRUE(result == readraw::kResultOk || c.none) << result;
    readraw::EpochStore::Reader r(data.epochs);
    readraw::StoredEpoch e;
    while (r.Next(e))
        c.epochs.emplace(e.time.week, std::llround(e.time.secondsOfWeek * 1000));
    for (const GnssEph& e : data.ephemerides) {
        // GPS, Galileo and QZSS records give their transmission time counted from their own week (toe's),
        // across the week's end too.
        const bool kepler = (e.sat >= 1 && e.sat <= 32) || (e.sat >= 1025 && e.sat <= 1060) ||
                            (e.sat >= 1281 && e.sat <= 1290);
        EXPECT_TRUE(!kepler || std::fabs(e.ttm - e.toe) <= 86400)
            << "satellite " << e.sat << " sent at " << e.ttm << " s, toe " << e.toe << " s of week " << e.weekD;
        c.ephemerides.emplace(e.sat, e.toc.week, std::llround(e.toc.secondsOfWeek * 1000),
                              static_cast<int32_t>(e.weekD), std::llround(e.toe * 1000),
                              std::llround(e.sqrtA * 1e6), std::llround(e.af0 * 1e12));
    }
    c.records = data.ephemerides.size();
    return c;
}

// A record whatever its week: satellite, square root of the semi-major axis and clock offset.
using Keys = std::set<std::tuple<int32_t, int64_t, int64_t>>;
inline Keys KeysOf(const Converted& c)
{
    Keys k;
    for (const auto& e : c.ephemerides)
        k.emplace(std::get<0>(e), std::get<5>(e), std::get<6>(e));
    return k;
}

// The records of a cut's ephemeris frames converted alone (none where they give none).
inline Keys RecordsAlone(const std::vector<uint8_t>& bytes, const testtools::TempDir& dir,
                         const std::string& name = "alone.raw")
{
    testtools::HoldDecoders();
    const std::string path = dir / name;
    EXPECT_TRUE(testtools::WriteBytes(path, bytes));
    readraw::RawDataSet data;
    Keys k;
    if (!bytes.empty() &&
        readraw::DecodeFile(path, readraw::DecodeSettings{}, data, nullptr) == readraw::kResultOk)
        for (const GnssEph& e : data.ephemerides)
            k.emplace(e.sat, std::llround(e.sqrtA * 1e6), std::llround(e.af0 * 1e12));
    return k;
}

// What a cut holds of the whole: its epochs from `after` seconds after the recording's first epoch on (the
// first epoch whose every message is in the cut), and the records of its ephemeris frames (those frames
// converted alone).
struct Held {
    double after = 0;
    Keys records;
};

// Whether a cut gives only records and epochs of the whole, each ephemeris once, and (given what it holds)
// every one of the whole's it holds: a cut that gives nothing holds none. Each fault is reported under
// `what`.
inline bool CutIsWhole(const Converted& got, const Converted& full, const std::string& what,
                       const Held* held = nullptr)
{
    size_t missing = 0;
    if (held) {
        for (const auto& e : full.ephemerides)
            if (held->records.count({std::get<0>(e), std::get<5>(e), std::get<6>(e)}) != 0 &&
                got.ephemerides.count(e) == 0) {
                ++missing;
                ADD_FAILURE() << what << ": satellite " << std::get<0>(e) << " week " << std::get<1>(e)
                              << " toc " << std::get<2>(e) / 1000 << " missing";
            }
        const auto seconds = [](const std::pair<int32_t, int64_t>& t) {
            return t.first * 604800.0 + static_cast<double>(t.second) / 1000;
        };
        for (const auto& t : full.epochs)
            if (seconds(t) - seconds(*full.epochs.begin()) >= held->after - 1e-3 && got.epochs.count(t) == 0)
                ++missing;
        EXPECT_EQ(missing, 0u) << what << (got.none ? ": gives nothing" : "");
    }
    size_t foreign = 0;
    for (const auto& e : got.ephemerides)
        if (full.ephemerides.count(e) == 0) {
            ++foreign;
            ADD_FAILURE() << what << ": satellite " << std::get<0>(e) << " week " << std::get<1>(e) << " toc "
                          << std::get<2>(e) / 1000;
        }
    size_t lost = 0;
    for (const auto& t : got.epochs)
        lost += full.epochs.count(t) == 0 ? 1 : 0;
    EXPECT_EQ(lost, 0u) << what;
    EXPECT_EQ(got.records, got.ephemerides.size()) << what;
    return foreign == 0 && lost == 0 && missing == 0 && got.records == got.ephemerides.size();
}

// What the sweep runs: KVL_WEEK_END_SWEEP=all every cut (else a sample), KVL_WEEK_END_SWEEP_PART=k/n the
// k-th of n shares, KVL_WEEK_END_SWEEP_ONLY=text the recordings whose name holds it.
struct Share {
    bool all = false;
    int part = 0, parts = 1;
    std::string only;

    Share()
    {
        const char* mode = std::getenv("KVL_WEEK_END_SWEEP");
        all = mode && std::string(mode) == "all";
        if (const char* p = std::getenv("KVL_WEEK_END_SWEEP_PART"))
            std::sscanf(p, "%d/%d", &part, &parts);
        if (const char* o = std::getenv("KVL_WEEK_END_SWEEP_ONLY"))
            only = o;
    }
    bool Runs(const std::string& name) const { return only.empty() || name.find(only) != std::string::npos; }
    bool Mine(size_t cut) const { return static_cast<int>(cut % static_cast<size_t>(parts)) == part; }
};
} // namespace weekend
