#include "UbxSample.h"

#include <cmath>
#include <cstring>
#include <map>

namespace samples {

namespace {
constexpr double kPi = 3.1415926535898; // the value the navigation message is defined with
constexpr double kC = 299792458.0;
constexpr double kOmegaE = 7.2921151467e-5;
constexpr double kMuGps = 3.986005e14;
constexpr double kMuGal = 3.986004418e14;
constexpr double kF = -4.442807633e-10;
constexpr double kL1 = 1575.42e6, kL2 = 1227.60e6, kE5b = 1207.14e6;
constexpr double kDeg = kPi / 180.0;
constexpr double kMaskDeg = 10.0;

// ---- little-endian payload writer ----
struct Payload {
    std::vector<uint8_t> b;
    void U1(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void U2(uint32_t v) { U1(v), U1(v >> 8); }
    void U4(uint32_t v) { U2(v), U2(v >> 16); }
    void I4(int32_t v) { U4(static_cast<uint32_t>(v)); }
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
    void Text(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            U1(i < std::strlen(s) ? static_cast<uint8_t>(s[i]) : 0);
    }
};

// ---- quantisation to the navigation message's scales ----
double Quantise(double value, int exponent)
{
    return std::round(std::ldexp(value, -exponent)) * std::ldexp(1.0, exponent);
}
double QuantiseSemi(double radians, int exponent)
{
    return Quantise(radians / kPi, exponent) * kPi;
}
int64_t Count(double value, int exponent)
{
    return static_cast<int64_t>(std::llround(std::ldexp(value, -exponent)));
}
int64_t CountSemi(double radians, int exponent)
{
    return Count(radians / kPi, exponent);
}

struct Orbit {
    double mu;
    SampleEphemeris e;
};

// Satellite position (ECEF, m) at GPS time t (s of week) from the elements.
void SatellitePosition(const Orbit& o, double t, double xyz[3], double* eccentricAnomaly = nullptr)
{
    const SampleEphemeris& e = o.e;
    const double a = e.sqrtA * e.sqrtA;
    double tk = t - e.toe;
    if (tk > 302400)
        tk -= 604800;
    if (tk < -302400)
        tk += 604800;
    const double n = std::sqrt(o.mu / (a * a * a)) + e.deltaN;
    const double m = e.M0 + n * tk;
    double E = m;
    for (int i = 0; i < 30; ++i)
        E = m + e.e * std::sin(E);
    if (eccentricAnomaly)
        *eccentricAnomaly = E;
    const double v = std::atan2(std::sqrt(1 - e.e * e.e) * std::sin(E), std::cos(E) - e.e);
    const double phi = v + e.omega;
    const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
    const double u = phi + e.Cus * s2 + e.Cuc * c2;
    const double r = a * (1 - e.e * std::cos(E)) + e.Crs * s2 + e.Crc * c2;
    const double i = e.i0 + e.IDOT * tk + e.Cis * s2 + e.Cic * c2;
    const double xp = r * std::cos(u), yp = r * std::sin(u);
    const double om = e.OMEGA0 + (e.OMEGAdot - kOmegaE) * tk - kOmegaE * e.toe;
    xyz[0] = xp * std::cos(om) - yp * std::cos(i) * std::sin(om);
    xyz[1] = xp * std::sin(om) + yp * std::cos(i) * std::cos(om);
    xyz[2] = yp * std::sin(i);
}

// Satellite clock offset (s) at t, relativistic term included, for L1 (group delay applied).
double SatelliteClock(const Orbit& o, double t)
{
    double E = 0, xyz[3];
    SatellitePosition(o, t, xyz, &E);
    const double dt = t - o.e.toc;
    return o.e.af0 + o.e.af1 * dt + o.e.af2 * dt * dt + kF * o.e.e * o.e.sqrtA * std::sin(E);
}

struct Geometry {
    double range;     // geometric range with the Earth's rotation during the signal's travel (m)
    double elevation; // rad
};

Geometry Look(const Orbit& o, double tReceive, const double rx[3], double lat, double lon)
{
    double tau = 0.075, sat[3] = {};
    for (int k = 0; k < 5; ++k) {
        SatellitePosition(o, tReceive - tau, sat);
        const double rot = kOmegaE * tau;
        const double x = sat[0] * std::cos(rot) + sat[1] * std::sin(rot);
        const double y = -sat[0] * std::sin(rot) + sat[1] * std::cos(rot);
        sat[0] = x, sat[1] = y;
        tau = std::sqrt((sat[0] - rx[0]) * (sat[0] - rx[0]) + (sat[1] - rx[1]) * (sat[1] - rx[1]) +
                        (sat[2] - rx[2]) * (sat[2] - rx[2])) /
              kC;
    }
    const double d[3] = {sat[0] - rx[0], sat[1] - rx[1], sat[2] - rx[2]};
    const double up =
        std::cos(lat) * std::cos(lon) * d[0] + std::cos(lat) * std::sin(lon) * d[1] + std::sin(lat) * d[2];
    return {tau * kC, std::asin(up / (tau * kC))};
}

std::vector<Orbit> GpsOrbits(const UbxSampleOptions& opt)
{
    std::vector<Orbit> out;
    const double toe = std::floor(opt.startTow / 7200.0) * 7200.0;
    for (int prn = 1; prn <= 24; ++prn) {
        const int plane = (prn - 1) / 4, slot = (prn - 1) % 4;
        SampleEphemeris e;
        e.prn = prn;
        e.week = opt.week;
        e.toe = e.toc = toe;
        e.sqrtA = Quantise(5153.6 + 0.05 * prn, -19);
        e.e = Quantise(0.002 + 0.001 * (prn % 7), -33);
        e.i0 = QuantiseSemi((55.0 + 0.3 * (prn % 5)) * kDeg, -31);
        e.OMEGA0 = QuantiseSemi(-kPi + plane * 60.0 * kDeg + 0.1 * slot, -31);
        e.omega = QuantiseSemi(std::fmod(0.3 * prn, 2 * kPi) - kPi, -31);
        e.M0 = QuantiseSemi(std::fmod(slot * 90.0 * kDeg + plane * 15.0 * kDeg, 2 * kPi) - kPi, -31);
        e.deltaN = QuantiseSemi(4.5e-9, -43);
        e.OMEGAdot = QuantiseSemi(-8.0e-9, -43);
        e.IDOT = QuantiseSemi(1.0e-10, -43);
        e.Cuc = Quantise(1.0e-6, -29);
        e.Cus = Quantise(8.0e-6, -29);
        e.Crc = Quantise(200.0 + prn, -5);
        e.Crs = Quantise(-30.0 + prn, -5);
        e.Cic = Quantise(1.0e-7, -29);
        e.Cis = Quantise(-5.0e-8, -29);
        e.af0 = Quantise((prn - 12) * 1.3e-5, -31);
        e.af1 = Quantise(-1.0e-12 * prn, -43);
        e.af2 = 0;
        e.TGD = Quantise(-(prn % 5) * 2.3e-9, -31);
        e.iode = (prn * 7 + 3) & 0xFF;
        out.push_back({kMuGps, e});
    }
    return out;
}

std::vector<Orbit> GalileoOrbits(const UbxSampleOptions& opt)
{
    std::vector<Orbit> out;
    const double toe = std::floor(opt.startTow / 600.0) * 600.0;
    for (int prn = 1; prn <= 24; ++prn) {
        const int plane = (prn - 1) / 8, slot = (prn - 1) % 8;
        SampleEphemeris e;
        e.prn = prn;
        e.week = opt.week;
        e.toe = e.toc = toe;
        e.sqrtA = 5440.588;
        e.e = 0.0002 + 0.0001 * (prn % 3);
        e.i0 = 56.0 * kDeg;
        e.OMEGA0 = -kPi + plane * 120.0 * kDeg + 0.5;
        e.omega = 0.2 * prn;
        e.M0 = std::fmod(slot * 45.0 * kDeg + plane * 15.0 * kDeg, 2 * kPi) - kPi;
        e.OMEGAdot = -5.5e-9;
        e.af0 = (prn - 12) * 7.0e-6;
        e.af1 = 2.0e-13 * prn;
        out.push_back({kMuGal, e});
    }
    return out;
}

// ---- GPS LNAV subframes ----
class Bits {
public:
    void Put(int64_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits_.push_back(static_cast<uint8_t>((static_cast<uint64_t>(value) >> i) & 1));
    }
    // The 24 data bits of word w (0-based over what was put).
    uint32_t Word(int w) const
    {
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
    Bits s1, s2, s3;
    const int iodc = e.iode;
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
    auto bit = [&](int i) { return (data >> (24 - i)) & 1u; }; // d1 .. d24
    const uint32_t p29 = (previous >> 1) & 1u, p30 = previous & 1u;
    auto x = [&](std::initializer_list<int> idx) {
        uint32_t v = 0;
        for (int i : idx)
            v ^= bit(i);
        return v;
    };
    const uint32_t d25 = p29 ^ x({1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23});
    const uint32_t d26 = p30 ^ x({2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24});
    const uint32_t d27 = p29 ^ x({1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22});
    const uint32_t d28 = p30 ^ x({2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23});
    const uint32_t d29 = p30 ^ x({1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24});
    const uint32_t d30 = p29 ^ x({3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24});
    return (data << 6) | (d25 << 5) | (d26 << 4) | (d27 << 3) | (d28 << 2) | (d29 << 1) | d30;
}

uint32_t Tlm()
{
    return 0x8Bu << 16;
}
uint32_t How(double subframeStartTow, int id)
{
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

std::vector<uint8_t> NavPosEcef(double tow, const double xyz[3])
{
    Payload p;
    p.U4(static_cast<uint32_t>(std::llround(tow * 1000)));
    for (int i = 0; i < 3; ++i)
        p.I4(static_cast<int32_t>(std::llround(xyz[i] * 100)));
    p.U4(150);
    return UbxFrame(0x01, 0x01, p.b);
}

void Ephemerides(std::vector<uint8_t>& out, const SampleEphemeris& e, double tow)
{
    uint32_t words[3][8];
    LnavWords(e, words);
    const double frameStart = std::floor(tow / 30.0) * 30.0;
    // The subframes as the receiver hands them on: ten words with parity each.
    for (int f = 0; f < 3; ++f) {
        Payload p;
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
    p.U4(How(frameStart, 1));
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 8; ++k)
            p.U4(words[f][k]);
    Put(out, UbxFrame(0x02, 0x31, p.b));
}

struct Track {
    double firstSeen = -1;
    double ambiguityL1 = 0, ambiguity2 = 0;
};
} // namespace

std::vector<uint8_t> UbxFrame(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload)
{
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

void ReceiverEcef(const UbxSampleOptions& o, double xyz[3])
{
    const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double lat = o.latitude * kDeg, lon = o.longitude * kDeg;
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + o.height) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + o.height) * std::cos(lat) * std::sin(lon);
    xyz[2] = (n * (1 - e2) + o.height) * std::sin(lat);
}

std::vector<SampleSatellite> SampleSky(const UbxSampleOptions& opt, double tow)
{
    double rx[3];
    ReceiverEcef(opt, rx);
    const double dtr = 2.0e-8 + 1.0e-10 * (tow - opt.startTow);
    std::vector<SampleSatellite> out;
    auto add = [&](const std::vector<Orbit>& orbits, char system) {
        for (const Orbit& o : orbits) {
            const Geometry g = Look(o, tow - dtr, rx, opt.latitude * kDeg, opt.longitude * kDeg);
            if (g.elevation >= kMaskDeg * kDeg)
                out.push_back({system, o.e.prn, g.elevation / kDeg});
        }
    };
    add(GpsOrbits(opt), 'G');
    if (opt.galileo)
        add(GalileoOrbits(opt), 'E');
    return out;
}

std::vector<SampleEphemeris> SampleGpsEphemerides(const UbxSampleOptions& options)
{
    std::vector<SampleEphemeris> out;
    for (const Orbit& o : GpsOrbits(options))
        out.push_back(o.e);
    return out;
}

std::vector<uint8_t> MakeUbxSample(const UbxSampleOptions& opt)
{
    double rx[3];
    ReceiverEcef(opt, rx);
    const double lat = opt.latitude * kDeg, lon = opt.longitude * kDeg;
    const std::vector<Orbit> gps = GpsOrbits(opt);
    const std::vector<Orbit> gal = opt.galileo ? GalileoOrbits(opt) : std::vector<Orbit>{};
    std::map<int, Track> tracks;
    std::vector<uint8_t> out;
    Put(out, MonVer());

    for (int k = 0; k < opt.epochs; ++k) {
        const double rcvTow = opt.startTow + k * opt.interval;
        // The receiver clock runs 20 ns ahead and drifts by 0.1 ns/s.
        const double dtr = 2.0e-8 + 1.0e-10 * (rcvTow - opt.startTow);
        const double t = rcvTow - dtr;
        struct Meas {
            int gnss, sv, sig;
            double pr, cp, dop;
            int cno;
            double lock;
        };
        std::vector<Meas> meas;
        std::vector<const Orbit*> gpsInView;
        auto observe = [&](const Orbit& o, int gnss, int key, double f1, double f2, int sig2) {
            const Geometry g = Look(o, t, rx, lat, lon);
            if (g.elevation < kMaskDeg * kDeg)
                return false;
            Track& tr = tracks[key];
            if (tr.firstSeen < 0) {
                tr.firstSeen = rcvTow - (k == 0 ? 60.0 + o.e.prn : 0.0);
                tr.ambiguityL1 = 1000.0 * ((key * 37) % 200) - 100000.0;
                tr.ambiguity2 = 1000.0 * ((key * 53) % 200) - 100000.0;
            }
            const double sinEl = std::sin(g.elevation);
            const double tropo = 2.4 / std::sqrt(sinEl * sinEl + 0.0019);
            const double iono1 = 4.0 * (1.0 + 16.0 * std::pow(0.53 - g.elevation / kPi, 3));
            const double gamma = (f1 / f2) * (f1 / f2);
            const double dts = SatelliteClock(o, t - g.range / kC);
            const double tgd = gnss == 0 ? o.e.TGD : 0.0;
            // Range rate by a central difference, clocks included.
            const Geometry ga = Look(o, t - 0.05, rx, lat, lon), gb = Look(o, t + 0.05, rx, lat, lon);
            const double rate = (gb.range - ga.range) / 0.1 + kC * 1.0e-10 -
                                kC * (SatelliteClock(o, t + 0.05) - SatelliteClock(o, t - 0.05)) / 0.1;
            const double base = g.range + kC * dtr - kC * dts + tropo;
            const double lock = std::min(64500.0, (rcvTow - tr.firstSeen) * 1000.0);
            const int cno = static_cast<int>(std::lround(30 + 18 * sinEl));
            const double pr1 = base + kC * tgd + iono1;
            meas.push_back({gnss, o.e.prn, 0, pr1, (base + kC * tgd - iono1) * f1 / kC + tr.ambiguityL1,
                            -rate * f1 / kC, cno, lock});
            const double pr2 = base + gamma * kC * tgd + gamma * iono1;
            meas.push_back({gnss, o.e.prn, sig2, pr2,
                            (base + gamma * kC * tgd - gamma * iono1) * f2 / kC + tr.ambiguity2,
                            -rate * f2 / kC, cno - 4, lock});
            return true;
        };
        for (const Orbit& o : gps)
            if (observe(o, 0, o.e.prn, kL1, kL2, 3))
                gpsInView.push_back(&o);
        for (const Orbit& o : gal)
            observe(o, 2, 100 + o.e.prn, kL1, kE5b, 6);

        Payload p;
        p.R8(rcvTow), p.U2(static_cast<uint32_t>(opt.week)), p.U1(18),
            p.U1(static_cast<uint32_t>(meas.size())), p.U1(1), p.U1(1), p.U1(0), p.U1(0);
        for (const Meas& m : meas) {
            p.R8(m.pr), p.R8(m.cp), p.R4(static_cast<float>(m.dop));
            p.U1(static_cast<uint32_t>(m.gnss)), p.U1(static_cast<uint32_t>(m.sv)),
                p.U1(static_cast<uint32_t>(m.sig)), p.U1(0);
            p.U2(static_cast<uint32_t>(m.lock)), p.U1(static_cast<uint32_t>(m.cno));
            p.U1(3), p.U1(2), p.U1(4), p.U1(0x07), p.U1(0);
        }
        Put(out, UbxFrame(0x02, 0x15, p.b));
        Put(out, NavPosEcef(rcvTow, rx));
        if (opt.navSat) {
            const std::vector<SampleSatellite> sky = SampleSky(opt, rcvTow);
            Payload s;
            s.U4(static_cast<uint32_t>(std::llround(rcvTow * 1000))), s.U1(1),
                s.U1(static_cast<uint32_t>(sky.size())), s.U2(0);
            for (const SampleSatellite& v : sky) {
                s.U1(v.system == 'G' ? 0 : 2), s.U1(static_cast<uint32_t>(v.prn)), s.U1(40);
                s.U1(static_cast<uint32_t>(std::lround(v.elevation))), s.U2(0), s.U2(0), s.U4(0x1F);
            }
            Put(out, UbxFrame(0x01, 0x35, s.b));
        }
        if (opt.ephemerides && std::fmod(rcvTow, 30.0) == 0.0)
            for (const Orbit* o : gpsInView)
                Ephemerides(out, o->e, rcvTow);
    }
    return out;
}

} // namespace samples
