/*
 * Writes a binary recording of UBX frames for a static receiver. A version frame comes first. Each
 * epoch then gets a raw measurement frame with two signals per tracked satellite, a position frame
 * and an optional satellite frame. At whole multiples of 30 s the GPS ephemerides follow, both as
 * parity-protected subframes and as bare data words. Observations come from a SkySimulator over
 * GPS and optionally Galileo orbits; Payload and Bits build little-endian payloads and MSB-first
 * bit strings, and UbxFrame wraps them.
 */
#include "UbxSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace samples {

namespace {
// ---- little-endian payload writer ----
struct Payload {
    // Payload bytes under construction; each writer appends the least significant byte first.
    std::vector<uint8_t> b;
    void U1(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void U2(uint32_t v) { U1(v), U1(v >> 8); }
    void U4(uint32_t v) { U2(v), U2(v >> 16); }
    void I4(int32_t v) { U4(static_cast<uint32_t>(v)); }
    // Floats and doubles are written as their IEEE bit patterns, with the low 32 bits first for
    // R8.
    void R4(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U4(u);
    }
    void R8(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        U4(static_cast<uint32_t>(u)), U4(static_cast<uint32_t>(u >> 32));
    }
    // Writes exactly n bytes: s padded with zeros, or cut off if it is longer.
    void Text(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            U1(i < std::strlen(s) ? static_cast<uint8_t>(s[i]) : 0);
    }
};

// ---- counts on the navigation message's scales ----
int64_t Count(double value, int exponent)
{
    // Integer count of value on a scale of 2^exponent: a toe of 36000 s at exponent 4 gives 2250.
    return static_cast<int64_t>(std::llround(std::ldexp(value, -exponent)));
}
int64_t CountSemi(double radians, int exponent)
{
    return Count(radians / kPi, exponent);
}

// ---- GPS LNAV subframes ----
class Bits {
public:
    // Appends the low n bits of value, most significant first. Negative values leave their
    // two's-complement bits, so an n-bit field holds the signed value whenever it fits.
    void Put(int64_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits_.push_back(static_cast<uint8_t>((static_cast<uint64_t>(value) >> i) & 1));
    }
    // The 24 data bits of word w (0-based over what was put).
    uint32_t Word(int w) const
    {
        // Requires that at least (w + 1)·24 bits have been put.
        uint32_t v = 0;
        for (int i = 0; i < 24; ++i)
            v = (v << 1) | bits_[static_cast<size_t>(w * 24 + i)];
        return v;
    }
    size_t Size() const { return bits_.size(); }

private:
    std::vector<uint8_t> bits_;
};

// Data words 3 to 10 of subframes 1, 2 and 3 (24 bits each).
void LnavWords(const SampleEphemeris& e, uint32_t out[3][8])
{
    // Each subframe comes to exactly 192 bits, which is eight words. Fields that span two words,
    // such as the 32-bit M0, are put as their top 8 bits and then their low 24.
    Bits s1, s2, s3;
    // IODC is taken from iode: its top 2 bits go into the first word and its low 8 bits into the
    // sixth.
    const int iodc = e.iode;
    // The week is sent modulo 1024 in 10 bits, so week 2317 goes out as 269.
    s1.Put(e.week % 1024, 10), s1.Put(1, 2), s1.Put(0, 4), s1.Put(0, 6), s1.Put(iodc >> 8, 2);
    s1.Put(0, 24), s1.Put(0, 24), s1.Put(0, 24);
    s1.Put(0, 16), s1.Put(Count(e.TGD, -31), 8);
    s1.Put(iodc & 0xFF, 8), s1.Put(Count(e.toc, 4), 16);
    s1.Put(Count(e.af2, -55), 8), s1.Put(Count(e.af1, -43), 16);
    s1.Put(Count(e.af0, -31), 22), s1.Put(0, 2);

    const int64_t m0 = CountSemi(e.M0, -31), ecc = Count(e.e, -33), sqa = Count(e.sqrtA, -19);
    s2.Put(e.iode, 8), s2.Put(Count(e.Crs, -5), 16);
    s2.Put(CountSemi(e.deltaN, -43), 16), s2.Put(m0 >> 24, 8);
    s2.Put(m0, 24);
    s2.Put(Count(e.Cuc, -29), 16), s2.Put(ecc >> 24, 8);
    s2.Put(ecc, 24);
    s2.Put(Count(e.Cus, -29), 16), s2.Put(sqa >> 24, 8);
    s2.Put(sqa, 24);
    s2.Put(Count(e.toe, 4), 16), s2.Put(0, 1), s2.Put(0, 5), s2.Put(0, 2);

    const int64_t om0 = CountSemi(e.OMEGA0, -31), i0 = CountSemi(e.i0, -31), w = CountSemi(e.omega, -31);
    s3.Put(Count(e.Cic, -29), 16), s3.Put(om0 >> 24, 8);
    s3.Put(om0, 24);
    s3.Put(Count(e.Cis, -29), 16), s3.Put(i0 >> 24, 8);
    s3.Put(i0, 24);
    s3.Put(Count(e.Crc, -5), 16), s3.Put(w >> 24, 8);
    s3.Put(w, 24);
    s3.Put(CountSemi(e.OMEGAdot, -43), 24);
    s3.Put(e.iode, 8), s3.Put(CountSemi(e.IDOT, -43), 14), s3.Put(0, 2);

    const Bits* s[3] = {&s1, &s2, &s3};
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 8; ++k)
            out[f][k] = s[f]->Word(k);
}

// A 30-bit word: the data bits (not inverted) and the six parity bits of the previous word's last two.
uint32_t WithParity(uint32_t data, uint32_t previous)
{
    // bit(i) is data bit i, counted from the most significant of the 24.
    auto bit = [&](int i) { return (data >> (24 - i)) & 1u; }; // d1 .. d24
    const uint32_t p29 = (previous >> 1) & 1u, p30 = previous & 1u;
    auto x = [&](std::initializer_list<int> idx) {
        uint32_t v = 0;
        for (int i : idx)
            v ^= bit(i);
        return v;
    };
    // Each parity bit XORs one of the previous word's last two bits with a fixed set of this
    // word's data bits.
    const uint32_t d25 = p29 ^ x({1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23});
    const uint32_t d26 = p30 ^ x({2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24});
    const uint32_t d27 = p29 ^ x({1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22});
    const uint32_t d28 = p30 ^ x({2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23});
    const uint32_t d29 = p30 ^ x({1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24});
    const uint32_t d30 = p29 ^ x({3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24});
    // The 30-bit word is the 24 data bits shifted up, with the six parity bits below them.
    return (data << 6) | (d25 << 5) | (d26 << 4) | (d27 << 3) | (d28 << 2) | (d29 << 1) | d30;
}

uint32_t Tlm()
{
    // Only the top 8 of the 24 data bits are set, to 0x8B.
    return 0x8Bu << 16;
}
uint32_t How(double subframeStartTow, int id)
{
    // The top 17 bits hold the time of the next subframe in 6 s units, and bits 2 to 4 hold the
    // subframe ID. A subframe starting at 36000 gives 6001.
    return (static_cast<uint32_t>((subframeStartTow + 6) / 6) & 0x1FFFF) << 7 | (id << 2);
}

void Put(std::vector<uint8_t>& out, const std::vector<uint8_t>& frame)
{
    out.insert(out.end(), frame.begin(), frame.end());
}

std::vector<uint8_t> MonVer()
{
    Payload p;
    p.Text("ROM CORE 1.00 (sample)", 30);
    p.Text("00190000", 10);
    p.Text("PROTVER=27.11", 30);
    return UbxFrame(0x0A, 0x04, p.b);
}

// Receiver time in ms, ECEF coordinates in cm and 150 in the accuracy field.
std::vector<uint8_t> NavPosEcef(double tow, const double xyz[3])
{
    Payload p;
    p.U4(static_cast<uint32_t>(std::llround(tow * 1000)));
    for (int i = 0; i < 3; ++i)
        p.I4(static_cast<int32_t>(std::llround(xyz[i] * 100)));
    p.U4(150);
    return UbxFrame(0x01, 0x01, p.b);
}

// Writes one satellite's ephemeris as three subframe frames and one frame of its data words.
// frameStart is the 30 s frame that holds tow, and subframe f + 1 is stamped as starting 6·f s
// into it. Parity chains from each word to the next, starting from zero for every subframe.
void Ephemerides(std::vector<uint8_t>& out, const SampleEphemeris& e, double tow)
{
    uint32_t words[3][8];
    LnavWords(e, words);
    const double frameStart = std::floor(tow / 30.0) * 30.0;
    // The subframes as the receiver hands them on: ten words with parity each.
    for (int f = 0; f < 3; ++f) {
        Payload p;
        // Header before the words: the PRN in two places, a count of ten words and version 2.
        p.U1(0), p.U1(static_cast<uint32_t>(e.prn)), p.U1(0), p.U1(0), p.U1(10),
            p.U1(static_cast<uint32_t>(e.prn)), p.U1(2), p.U1(0);
        uint32_t previous = 0;
        const uint32_t data[10] = {Tlm(),       How(frameStart + 6 * f, f + 1),
                                   words[f][0], words[f][1],
                                   words[f][2], words[f][3],
                                   words[f][4], words[f][5],
                                   words[f][6], words[f][7]};
        for (uint32_t d : data) {
            const uint32_t w = WithParity(d, previous);
            p.U4(w);
            previous = w;
        }
        Put(out, UbxFrame(0x02, 0x13, p.b));
    }
    // The same ephemeris in the receiver's own decoded form.
    Payload p;
    p.U4(static_cast<uint32_t>(e.prn));
    // Subframe 1's HOW, then all 24 data words without parity.
    p.U4(How(frameStart, 1));
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 8; ++k)
            p.U4(words[f][k]);
    Put(out, UbxFrame(0x02, 0x31, p.b));
}

} // namespace

std::vector<uint8_t> UbxFrame(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload)
{
    // Sync bytes, class, id and a 16-bit little-endian length. The two trailing bytes are an 8-bit
    // Fletcher checksum over everything after the sync bytes.
    std::vector<uint8_t> f = {
        0xB5, 0x62, cls, id, static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    uint8_t a = 0, b = 0;
    for (size_t i = 2; i < f.size(); ++i)
        a = static_cast<uint8_t>(a + f[i]), b = static_cast<uint8_t>(b + a);
    f.push_back(a);
    f.push_back(b);
    return f;
}

namespace {
// The aggregate order follows Site's fields: week, startTow, interval, epochs, latitude,
// longitude, height.
Site SiteOf(const UbxSampleOptions& o)
{
    return {o.week, o.startTow, o.interval, o.epochs, o.latitude, o.longitude, o.height};
}

// GPS comes first, then Galileo when asked for; observations keep this order.
std::vector<Orbit> UbxOrbits(const UbxSampleOptions& o)
{
    std::vector<Orbit> orbits = GpsOrbits(SiteOf(o));
    if (o.galileo)
        for (const Orbit& e : GalileoOrbits(SiteOf(o)))
            orbits.push_back(e);
    return orbits;
}

uint32_t GnssId(const Orbit& o)
{
    // Returns 0 for GPS and 2 for any other system; only GPS and Galileo orbits reach it here.
    return o.system == 'G' ? 0 : 2;
}
} // namespace

void ReceiverEcef(const UbxSampleOptions& o, double xyz[3])
{
    SiteEcef(SiteOf(o), xyz);
}

std::vector<SampleSatellite> SampleSky(const UbxSampleOptions& opt, double tow)
{
    // A fresh simulator whose ObserveAt gives the satellites above the mask at tow, with elevation
    // converted to degrees.
    SkySimulator sky(SiteOf(opt), UbxOrbits(opt));
    std::vector<SampleSatellite> out;
    for (const SatelliteObservation& s : sky.ObserveAt(tow))
        out.push_back({s.orbit->system, s.orbit->e.prn, s.elevation / kDeg});
    return out;
}

std::vector<SampleEphemeris> SampleGpsEphemerides(const UbxSampleOptions& options)
{
    std::vector<SampleEphemeris> out;
    for (const Orbit& o : GpsOrbits(SiteOf(options)))
        out.push_back(o.e);
    return out;
}

std::vector<uint8_t> MakeUbxSample(const UbxSampleOptions& opt)
{
    double rx[3];
    ReceiverEcef(opt, rx);
    SkySimulator sky(SiteOf(opt), UbxOrbits(opt));
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(opt.epochs) * 1300); // about what an epoch takes: no regrowth
    // The version frame is written once, before any epoch.
    Put(out, MonVer());

    for (int k = 0; k < opt.epochs; ++k) {
        const double rcvTow = sky.ReceiverTow(k);
        const std::vector<SatelliteObservation>& seen = sky.Observe(k);
        Payload p;
        // Measurement header: receiver time, week, 18 leap seconds and two measurements per
        // satellite.
        p.R8(rcvTow), p.U2(static_cast<uint32_t>(opt.week)), p.U1(18),
            p.U1(static_cast<uint32_t>(2 * seen.size())), p.U1(1), p.U1(1), p.U1(0), p.U1(0);
        for (const SatelliteObservation& s : seen) {
            // Lock time in ms since the satellite was first tracked, capped at 64500 to fit the
            // 16-bit field. A PRN 1 satellite in view at epoch 0 gets 61000.
            const double lock = std::min(64500.0, (rcvTow - s.firstSeen) * 1000.0);
            for (int j = 0; j < 2; ++j) {
                const SignalObservation& m = s.signal[j];
                const uint32_t sig = j == 0 ? 0 : s.orbit->system == 'G' ? 3 : 6;
                // Each measurement takes 32 bytes.
                p.R8(m.pr), p.R8(m.cp), p.R4(static_cast<float>(m.dop));
                p.U1(GnssId(*s.orbit)), p.U1(static_cast<uint32_t>(s.orbit->e.prn)), p.U1(sig), p.U1(0);
                p.U2(static_cast<uint32_t>(lock)), p.U1(static_cast<uint32_t>(m.cno));
                p.U1(3), p.U1(2), p.U1(4), p.U1(0x07), p.U1(0);
            }
        }
        Put(out, UbxFrame(0x02, 0x15, p.b));
        Put(out, NavPosEcef(rcvTow, rx));
        if (opt.navSat) {
            // Satellite frame: one 12-byte block per satellite, with a fixed 40 signal strength,
            // the rounded elevation in degrees, zeros in both 16-bit fields and flags 0x1F.
            Payload s;
            s.U4(static_cast<uint32_t>(std::llround(rcvTow * 1000))), s.U1(1),
                s.U1(static_cast<uint32_t>(seen.size())), s.U2(0);
            for (const SatelliteObservation& v : seen) {
                s.U1(GnssId(*v.orbit)), s.U1(static_cast<uint32_t>(v.orbit->e.prn)), s.U1(40);
                s.U1(static_cast<uint32_t>(std::lround(v.elevation / kDeg))), s.U2(0), s.U2(0), s.U4(0x1F);
            }
            Put(out, UbxFrame(0x01, 0x35, s.b));
        }
        // Ephemerides go out only at receiver times that are whole multiples of 30 s, and only for
        // GPS satellites in view. With a 1 s interval from 36000, that is at 36000, 36030 and so
        // on.
        if (opt.ephemerides && std::fmod(rcvTow, 30.0) == 0.0)
            for (const SatelliteObservation& s : seen)
                if (s.orbit->system == 'G')
                    Ephemerides(out, s.orbit->e, rcvTow);
    }
    return out;
}

} // namespace samples
