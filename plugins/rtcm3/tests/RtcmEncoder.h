// A small RTCM 3 encoder for the tests: bit writer, frames with their CRC-24Q, and MSM messages built
// from physical observations. It shares no code with the decoder.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rtcmtest {

class BitWriter {
public:
    // The low n bits of v, most significant first.
    BitWriter& U(int n, uint64_t v)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit(i < 64 ? (v >> i) & 1 : 0);
        return *this;
    }
    BitWriter& S(int n, int64_t v) { return U(n, static_cast<uint64_t>(v)); }
    std::vector<uint8_t> Bytes() const { return bytes_; }
    size_t BitCount() const { return bits_; }

private:
    void Bit(uint64_t b)
    {
        if (bits_ % 8 == 0)
            bytes_.push_back(0);
        if (b)
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

inline uint32_t Crc24qBitwise(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t{p[i]} << 16;
        for (int b = 0; b < 8; ++b) {
            crc <<= 1;
            if (crc & 0x1000000)
                crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

// Preamble, 10-bit length, body, CRC-24Q. reservedBits go into the six bits before the length.
inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& body, uint8_t reservedBits = 0)
{
    if (body.size() > 1023)
        throw std::length_error("RTCM 3 body above 1023 bytes");
    std::vector<uint8_t> f;
    f.reserve(body.size() + 6);
    f.push_back(0xD3);
    f.push_back(static_cast<uint8_t>((reservedBits << 2) | (body.size() >> 8)));
    f.push_back(static_cast<uint8_t>(body.size()));
    for (uint8_t b : body)
        f.push_back(b);
    const uint32_t crc = Crc24qBitwise(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc >> 16));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(static_cast<uint8_t>(crc));
    return f;
}

// A body that holds only a message number (and optional zero bytes after it).
inline std::vector<uint8_t> NumberOnly(int number, size_t extraBytes = 0)
{
    BitWriter w;
    w.U(12, static_cast<uint64_t>(number)).U(4, 0);
    auto b = w.Bytes();
    b.resize(b.size() + extraBytes, 0);
    return b;
}

constexpr double kLightMs = 299792.458; // m per light-millisecond

// One satellite of an MSM message. The rough values are derived from range and rate unless forced.
struct MsmSat {
    int id = 1;
    double range = 0; // m, sets integer ms and rough range
    double rate = 0;  // m/s, rough phase-range rate (rounded to 1 m/s)
    int ext = 0;      // extended satellite information (MSM5 and MSM7)
    bool badIntMs = false;
    bool badRate = false;
};

// One cell: the observations of one signal of one satellite, in the units RINEX uses.
struct MsmCell {
    int sat = 0;          // index into the satellites
    int signal = 0;       // index into the signal ids
    double range = 0;     // m
    double phase = 0;     // cycles
    double doppler = 0;   // Hz, positive when approaching
    double kHz = 1575420; // carrier frequency used to turn phase and Doppler into ranges
    double cnr = 0;       // dB-Hz
    int lock = 0;         // raw lock-time indicator
    bool half = false;
    bool badRange = false, badPhase = false, badRate = false;
};

struct Msm {
    int number = 1077;
    int station = 0;
    uint64_t epochMs = 0; // time of week, for GLONASS time of day
    int gloDay = 0;
    int multiple = 0;
    std::vector<MsmSat> sats;   // ascending ids
    std::vector<int> signals;   // ascending ids
    std::vector<MsmCell> cells; // satellite-major order
    bool allCells = false;      // every cell bit set, however many, and nothing after the masks
};

// Carrier cycles over a range at a carrier frequency in kHz.
inline double Cycles(double metres, double kHz)
{
    return metres * kHz / kLightMs;
}

inline int64_t Round(double x)
{
    return static_cast<int64_t>(std::llround(x));
}

// The body of an MSM1..7 message of the given number.
inline std::vector<uint8_t> MsmBody(const Msm& m)
{
    const int type = m.number % 10;
    const bool glonass = m.number / 10 == 108;
    const bool hasMs = type >= 4, hasExt = type == 5 || type == 7, hasRate = hasExt;
    const bool high = type >= 6;
    BitWriter w;
    w.U(12, static_cast<uint64_t>(m.number)).U(12, static_cast<uint64_t>(m.station));
    if (glonass)
        w.U(3, static_cast<uint64_t>(m.gloDay)).U(27, m.epochMs);
    else
        w.U(30, m.epochMs);
    w.U(1, static_cast<uint64_t>(m.multiple)).U(3, 0).U(7, 0).U(2, 0).U(2, 0).U(1, 0).U(3, 0);
    uint64_t satMask = 0;
    for (const MsmSat& s : m.sats)
        satMask |= uint64_t{1} << (64 - s.id);
    w.U(32, satMask >> 32).U(32, satMask & 0xFFFFFFFF);
    uint32_t sigMask = 0;
    for (int id : m.signals)
        sigMask |= uint32_t{1} << (32 - id);
    w.U(32, sigMask);
    const size_t nCellBits = m.sats.size() * m.signals.size();
    if (m.allCells) {
        for (size_t i = 0; i < nCellBits; ++i)
            w.U(1, 1);
        return w.Bytes();
    } else {
        for (size_t s = 0; s < m.sats.size(); ++s)
            for (size_t j = 0; j < m.signals.size(); ++j) {
                bool set = false;
                for (const MsmCell& c : m.cells)
                    set |= c.sat == static_cast<int>(s) && c.signal == static_cast<int>(j);
                w.U(1, set);
            }
    }

    // Per satellite: the rough range in units of 2^-10 ms, the rough rate in whole m/s.
    std::vector<int64_t> roughUnits, roughRate;
    for (const MsmSat& s : m.sats) {
        roughUnits.push_back(Round(s.range / kLightMs * 1024.0));
        roughRate.push_back(Round(s.rate));
    }
    if (hasMs)
        for (size_t i = 0; i < m.sats.size(); ++i)
            w.U(8, m.sats[i].badIntMs ? 255 : static_cast<uint64_t>(roughUnits[i] >> 10));
    if (hasExt)
        for (const MsmSat& s : m.sats)
            w.U(4, static_cast<uint64_t>(s.ext));
    for (int64_t r : roughUnits)
        w.U(10, static_cast<uint64_t>(r & 1023));
    if (hasRate)
        for (size_t i = 0; i < m.sats.size(); ++i)
            w.S(14, m.sats[i].badRate ? -8192 : roughRate[i]);

    auto roughMs = [&](const MsmCell& c) {
        const int64_t r = roughUnits[static_cast<size_t>(c.sat)];
        return (hasMs ? static_cast<double>(r) : static_cast<double>(r & 1023)) / 1024.0;
    };
    auto fineMs = [&](double ms, const MsmCell& c) {
        double d = ms - roughMs(c);
        if (!hasMs) // only the fraction of a millisecond travels
            d = std::remainder(d, 1.0);
        return d;
    };
    const int rangeBits = high ? 20 : 15, phaseBits = high ? 24 : 22;
    const double rangeUnit = std::ldexp(1.0, high ? -29 : -24), phaseUnit = std::ldexp(1.0, high ? -31 : -29);
    if (type != 2)
        for (const MsmCell& c : m.cells)
            w.S(rangeBits, c.badRange ? -(int64_t{1} << (rangeBits - 1))
                                      : Round(fineMs(c.range / kLightMs, c) / rangeUnit));
    if (type >= 2) {
        for (const MsmCell& c : m.cells)
            w.S(phaseBits, c.badPhase ? -(int64_t{1} << (phaseBits - 1))
                                      : Round(fineMs(c.phase / c.kHz, c) / phaseUnit));
        for (const MsmCell& c : m.cells)
            w.U(high ? 10 : 4, static_cast<uint64_t>(c.lock));
        for (const MsmCell& c : m.cells)
            w.U(1, c.half);
    }
    if (type >= 4)
        for (const MsmCell& c : m.cells)
            w.U(high ? 10 : 6, static_cast<uint64_t>(Round(high ? c.cnr * 16 : c.cnr)));
    if (hasRate)
        for (const MsmCell& c : m.cells) {
            const double rate = -c.doppler * kLightMs / c.kHz; // m/s
            w.S(15, c.badRate ? -16384
                              : Round((rate - static_cast<double>(roughRate[static_cast<size_t>(c.sat)])) /
                                      0.0001));
        }
    return w.Bytes();
}

// Message 1020 in raw field values; the fields the decoder skips are zero.
struct Glo {
    int slot = 3, channel = 2;
    int hours = 2, minutes = 30, half = 1;
    int bn = 1;
    int tb = 40;
    int64_t xdot = -5, x = 6, xdd = -1; // signed: written as sign and magnitude
    double gammaRaw = -3, tauRaw = 7;
    int dayOfInterval = 0; // N_T
    int interval = 0;      // N4; the additional data are sent when it is not 0
};

inline void SignMagnitude(BitWriter& w, int magnitudeBits, int64_t v)
{
    w.U(1, v < 0 ? 1 : 0).U(magnitudeBits, static_cast<uint64_t>(v < 0 ? -v : v));
}

inline std::vector<uint8_t> Glo1020(const Glo& g)
{
    BitWriter w;
    w.U(12, 1020).U(6, static_cast<uint64_t>(g.slot)).U(5, static_cast<uint64_t>(g.channel)).U(1, 1).U(1, 1);
    w.U(2, 3).U(5, static_cast<uint64_t>(g.hours)).U(6, static_cast<uint64_t>(g.minutes));
    w.U(1, static_cast<uint64_t>(g.half)).U(1, static_cast<uint64_t>(g.bn)).U(1, 1);
    w.U(7, static_cast<uint64_t>(g.tb));
    for (int axis = 0; axis < 3; ++axis) {
        SignMagnitude(w, 23, g.xdot * (axis + 1));
        SignMagnitude(w, 26, g.x * (axis + 1));
        SignMagnitude(w, 4, g.xdd * (axis + 1));
    }
    w.U(1, 1);
    SignMagnitude(w, 10, static_cast<int64_t>(g.gammaRaw));
    w.U(3, 7);
    SignMagnitude(w, 21, static_cast<int64_t>(g.tauRaw));
    w.U(5 + 5 + 1 + 4, 0).U(11, static_cast<uint64_t>(g.dayOfInterval)).U(2, 0);
    w.U(1, g.interval != 0).U(11 + 32, 0).U(5, static_cast<uint64_t>(g.interval)).U(22 + 1 + 7, 0);
    return w.Bytes();
}

// Message 1019 with toc and toe in 16 s units (toe as toc unless given); the orbit fields are fixed values.
inline std::vector<uint8_t> Gps1019(int id, int week, int tocUnits, int health = 0, int64_t m0 = 0,
                                    int toeUnits = -1)
{
    if (toeUnits < 0)
        toeUnits = tocUnits;
    BitWriter w;
    w.U(12, 1019).U(6, static_cast<uint64_t>(id)).U(10, static_cast<uint64_t>(week)).U(4, 7).U(2, 1);
    w.S(14, -1).U(8, 45).U(16, static_cast<uint64_t>(tocUnits)).S(8, -1).S(16, 2).S(22, -3).U(10, 1023);
    w.S(16, 4).S(16, 5).S(32, m0).S(16, 6).U(32, 0xFFFFFFFF).S(16, 7).U(32, 2702000000u);
    w.U(16, static_cast<uint64_t>(toeUnits)).S(16, 8).S(32, 9).S(16, 10).S(32, 11).S(16, 12).S(32, 13);
    w.S(24, 14).S(8, -15).U(6, static_cast<uint64_t>(health)).U(1, 0).U(1, 0);
    return w.Bytes();
}

} // namespace rtcmtest
