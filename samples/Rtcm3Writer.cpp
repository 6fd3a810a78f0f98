/*
 * Packs RTCM 3 sample messages into bit fields and frames them. BitWriter lays down fields most
 * significant bit first, and AppendFrame wraps a finished body with preamble, length and CRC-24Q.
 * Msm7 splits one system's epoch into as many bodies as its cells need. Keplerian ephemerides are
 * driven by one static field table per system (Layout). KeplerEphemeris encodes through that
 * table, and OnMessageScales rounds elements through the same counts, so a decoder reads back
 * exactly the values OnMessageScales returns. Station and GLONASS messages are written field by
 * field.
 */
#include "Rtcm3Writer.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace samples::rtcm3 {

namespace {
constexpr double kLightMs = kC / 1000.0; // m per light-millisecond
// At most 64 satellite-signal cells go into one MSM7 body; Msm7 fits as many whole satellites as
// this allows per message.
constexpr int kMaxCells = 64;

int64_t Round(double x)
{
    return std::llround(x);
}

// A field that can hold the most negative value of its width only as "invalid".
int64_t Checked(double count, int bits)
{
    // Valid counts are symmetric about zero. Example with 14 bits: the limit is 8191, so 9000 and
    // -9000 both become -8192, the pattern reserved for an invalid value.
    const int64_t limit = (int64_t{1} << (bits - 1)) - 1;
    const int64_t c = Round(count);
    return c < -limit || c > limit ? -limit - 1 : c;
}

void PutText(BitWriter& w, const std::string& text)
{
    // An 8-bit byte count, then each byte; Put keeps only the low 8 bits of the count.
    w.Put(8, static_cast<int64_t>(text.size()));
    for (char c : text)
        w.Put(8, static_cast<unsigned char>(c));
}

// GLONASS fields are sign and magnitude, not two's complement.
void PutSignMagnitude(BitWriter& w, int bits, double count)
{
    const int64_t c = Round(count);
    // Sign bit first, then the magnitude in the remaining bits. Example with 5 bits: -5 is written
    // as 1 then 0101.
    w.Put(1, c < 0 ? 1 : 0).Put(bits - 1, std::llabs(c));
}

// ---- Keplerian ephemerides as tables of fields ----
using Eph = SampleEphemeris;
// One row of an ephemeris table. With member set, the element is scaled to an integer count.
// Otherwise item computes the value. With neither, the field is written as zero (reserved bits and
// fixed flags).
struct Field {
    int bits;
    double Eph::*member = nullptr; // an element, in `unit`s (of semicircles for angles)
    double unit = 1;
    bool semicircle = false;
    int64_t (*item)(const Eph&) = nullptr; // otherwise an item that is not an element; neither: zero
};

int64_t Prn(const Eph& e)
{
    return e.prn;
}
int64_t Iode(const Eph& e)
{
    return e.iode;
}
int64_t GpsWeek(const Eph& e)
{
    // GPS week modulo 1024, as the 10-bit field holds it.
    return e.week % 1024;
}
int64_t GalileoWeek(const Eph& e)
{
    // Week less 1024, modulo 4096, for the 12-bit field.
    return (e.week - 1024) % 4096;
}
int64_t BdsWeek(const Eph& e)
{
    return e.week - 1356;
}
int64_t CodeOnL2(const Eph&)
{
    return 1;
}
int64_t SisaThreeMetres(const Eph&)
{
    return 107;
}

// The part the three messages share, in one order; only some widths and scales differ.
std::vector<Field> OrbitFields(int harmonicBits, double radiusUnit, double angleUnit, Field toe)
{
    // Powers of two that are the field resolutions: p19 is 2^-19, and so on.
    const double p19 = std::ldexp(1.0, -19), p31 = std::ldexp(1.0, -31), p33 = std::ldexp(1.0, -33),
                 p43 = std::ldexp(1.0, -43);
    return {{harmonicBits, &Eph::Crs, radiusUnit},
            {16, &Eph::deltaN, p43, true},
            {32, &Eph::M0, p31, true},
            {harmonicBits, &Eph::Cuc, angleUnit},
            {32, &Eph::e, p33},
            {harmonicBits, &Eph::Cus, angleUnit},
            {32, &Eph::sqrtA, p19},
            toe,
            {harmonicBits, &Eph::Cic, angleUnit},
            {32, &Eph::OMEGA0, p31, true},
            {harmonicBits, &Eph::Cis, angleUnit},
            {32, &Eph::i0, p31, true},
            {harmonicBits, &Eph::Crc, radiusUnit},
            {32, &Eph::omega, p31, true},
            {24, &Eph::OMEGAdot, p43, true}};
}

std::vector<Field> Joined(std::vector<Field> head, const std::vector<Field>& orbit,
                          const std::vector<Field>& tail)
{
    head.insert(head.end(), orbit.begin(), orbit.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Each table is built once, on the first call, as function-local statics, and later calls return
// references to them. Field widths and their order are the message layout, so a wrong width shifts
// every field after it.
const std::vector<Field>& Layout(char system)
{
    const double p5 = std::ldexp(1.0, -5), p29 = std::ldexp(1.0, -29), p31 = std::ldexp(1.0, -31),
                 p43 = std::ldexp(1.0, -43);
    static const std::vector<Field> gps =
        Joined({{6, nullptr, 1, false, Prn},
                {10, nullptr, 1, false, GpsWeek},
                {4}, // accuracy index 0: the best
                {2, nullptr, 1, false, CodeOnL2},
                {14, &Eph::IDOT, p43, true},
                {8, nullptr, 1, false, Iode},
                {16, &Eph::toc, 16},
                {8, &Eph::af2, std::ldexp(1.0, -55)},
                {16, &Eph::af1, p43},
                {22, &Eph::af0, p31},
                {10, nullptr, 1, false, Iode}},
               OrbitFields(16, p5, p29, {16, &Eph::toe, 16}),
               {{8, &Eph::TGD, p31}, {6}, {1}, {1}}); // healthy, no L2 P data flag, 4-hour fit
    static const std::vector<Field> bds =
        Joined({{6, nullptr, 1, false, Prn},
                {13, nullptr, 1, false, BdsWeek},
                {4}, // accuracy index 0: the best
                {14, &Eph::IDOT, p43, true},
                {5, nullptr, 1, false, Iode},
                {17, &Eph::toc, 8},
                {11, &Eph::af2, std::ldexp(1.0, -66)},
                {22, &Eph::af1, std::ldexp(1.0, -50)},
                {24, &Eph::af0, std::ldexp(1.0, -33)},
                {5, nullptr, 1, false, Iode}},
               OrbitFields(18, std::ldexp(1.0, -6), p31, {17, &Eph::toe, 8}),
               {{10, &Eph::TGD, 1e-10}, {10}, {1}}); // no second group delay, healthy
    static const std::vector<Field> galileo =
        Joined({{6, nullptr, 1, false, Prn},
                {12, nullptr, 1, false, GalileoWeek},
                {10, nullptr, 1, false, Iode},
                {8, nullptr, 1, false, SisaThreeMetres},
                {14, &Eph::IDOT, p43, true},
                {14, &Eph::toc, 60},
                {6, &Eph::af2, std::ldexp(1.0, -59)},
                {21, &Eph::af1, std::ldexp(1.0, -46)},
                {31, &Eph::af0, std::ldexp(1.0, -34)}},
               OrbitFields(16, p5, p29, {14, &Eph::toe, 60}),
               // the E5b group delay zero, both signals healthy and valid
               {{10, &Eph::TGD, std::ldexp(1.0, -32)}, {10}, {2}, {1}, {2}, {1}, {2}});
    switch (system) {
    case 'G': return gps;
    case 'C': return bds;
    case 'E': return galileo;
    default: throw std::invalid_argument("no Keplerian ephemeris message for this system");
    }
}

int64_t CountOf(const Field& f, const Eph& e)
{
    // Angles in radians are turned into semicircles, then into counts of the unit. Example: M0 =
    // pi/2 gives 0.5 semicircles, and 0.5 / 2^-31 is 1073741824.
    if (f.member)
        return Round(e.*f.member / (f.semicircle ? kPi : 1.0) / f.unit);
    return f.item ? f.item(e) : 0;
}
} // namespace

BitWriter& BitWriter::Put(int bits, int64_t value)
{
    // Only the low `bits` bits of the value are emitted, so negative values come out in two's
    // complement.
    const auto v = static_cast<uint64_t>(value);
    for (int i = bits - 1; i >= 0; --i) {
        // used_ starts at 8, so the first bit written opens a new byte. Example: Put(3, 5) on a
        // fresh writer gives the byte 0xA0 with used_ = 3.
        if (used_ == 8)
            bytes_.push_back(0), used_ = 0;
        if ((v >> i) & 1)
            bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        ++used_;
    }
    return *this;
}

uint32_t Crc24q(const uint8_t* data, size_t size)
{
    // Byte-wise lookup table for the 24-bit polynomial 0x1864CFB, built once on the first call.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 16;
            for (int b = 0; b < 8; ++b)
                c = (c & 0x800000) ? (c << 1) ^ 0x1864CFB : c << 1;
            t[i] = c & 0xFFFFFF;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = ((crc << 8) & 0xFFFFFF) ^ table[(crc >> 16) ^ data[i]];
    return crc;
}

void AppendFrame(std::vector<uint8_t>& out, const std::vector<uint8_t>& body)
{
    // The length field has 10 bits, so 1023 is the largest body it can state.
    if (body.size() > 1023)
        throw std::length_error("an RTCM 3 message holds at most 1023 bytes");
    // start marks this frame's first byte, because out may already hold earlier frames; the CRC
    // covers only this frame.
    const size_t start = out.size();
    out.push_back(0xD3);
    // Six reserved zero bits, then the top 2 bits of the length; the size check keeps body.size()
    // >> 8 below 4.
    out.push_back(static_cast<uint8_t>(body.size() >> 8));
    out.push_back(static_cast<uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers the preamble, the length bytes and the body, and is appended most significant
    // byte first.
    const uint32_t crc = Crc24q(out.data() + start, out.size() - start);
    out.push_back(static_cast<uint8_t>(crc >> 16));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
}

int LockIndicator(double ms)
{
    const auto t = static_cast<int64_t>(std::floor(std::max(0.0, ms)));
    // Below 64 ms the indicator is the lock time itself in ms.
    if (t < 64)
        return static_cast<int>(t);
    // Each doubling of the lock time has 32 steps, twice as coarse as the one before.
    for (int g = 0; g < 20; ++g)
        if (t < (int64_t{128} << g))
            return static_cast<int>((t >> (g + 1)) + 32 * g + 32);
    // Any longer lock time gets the top indicator.
    return 704;
}

std::vector<std::vector<uint8_t>> Msm7(const MsmEpoch& epoch, bool moreFollow)
{
    // The signal mask is the union of all satellites' signal ids, in ascending order, shared by
    // every body of the epoch.
    std::set<int> ids;
    for (const MsmSatellite& s : epoch.satellites)
        for (const MsmSignal& g : s.signals)
            ids.insert(g.id);
    const std::vector<int> signalIds(ids.begin(), ids.end());
    // Example: two signal ids allow 64 / 2 = 32 satellites per body. An epoch without satellites
    // gives no bodies.
    const size_t perMessage = signalIds.empty() ? epoch.satellites.size() : kMaxCells / signalIds.size();

    std::vector<std::vector<uint8_t>> bodies;
    for (size_t first = 0; first < epoch.satellites.size(); first += perMessage) {
        const size_t last = std::min(epoch.satellites.size(), first + perMessage);
        const bool more = last < epoch.satellites.size() || moreFollow;
        BitWriter w;
        w.Put(12, epoch.number).Put(12, epoch.station).Put(30, epoch.time).Put(1, more ? 1 : 0);
        w.Put(3, 0).Put(7, 0).Put(2, 0).Put(2, 0).Put(1, 0).Put(3, 0); // IODS, reserved, clock, smoothing
        uint64_t satMask = 0;
        for (size_t s = first; s < last; ++s)
            satMask |= uint64_t{1} << (64 - epoch.satellites[s].id);
        uint32_t signalMask = 0;
        for (int id : signalIds)
            signalMask |= uint32_t{1} << (32 - id);
        w.Put(64, static_cast<int64_t>(satMask)).Put(32, signalMask);

        // The cells in satellite-major order, each with its satellite's rough values.
        struct Cell {
            const MsmSignal* signal;
            int64_t rough, roughRate;
        };
        std::vector<Cell> cells;
        std::vector<int64_t> rough, roughRate;
        for (size_t s = first; s < last; ++s) {
            const MsmSatellite& sat = epoch.satellites[s];
            // Each satellite needs at least one signal. Its first signal gives the rough range and
            // rate that every cell of that satellite is reckoned from.
            const MsmSignal& ref = sat.signals.front();
            // Example: 20,000 km is 66.7128 light-ms, or 68314 counts. Of these, 66 are whole ms
            // (written by the >> 10 loop) and 730 are the 2^-10 ms remainder (written by the &
            // 1023 loop).
            rough.push_back(Round(ref.pseudorange / kLightMs * 1024.0)); // units of 2^-10 ms
            // Range rate in whole m/s from the Doppler; approaching satellites have positive
            // Doppler and negative rate.
            roughRate.push_back(Round(-ref.doppler * kC / ref.frequency));
            for (int id : signalIds) {
                const MsmSignal* found = nullptr;
                for (const MsmSignal& g : sat.signals)
                    if (g.id == id)
                        found = &g;
                w.Put(1, found ? 1 : 0);
                if (found)
                    cells.push_back({found, rough.back(), roughRate.back()});
            }
        }
        for (int64_t r : rough)
            w.Put(8, r >> 10 > 254 ? 255 : r >> 10);
        for (size_t s = first; s < last; ++s)
            w.Put(4, epoch.satellites[s].extInfo);
        for (int64_t r : rough)
            w.Put(10, r & 1023);
        for (int64_t r : roughRate)
            w.Put(14, Checked(static_cast<double>(r), 14));
        // Each field is written for all cells before the next field begins, in the order the cell
        // mask lists them.
        auto ms = [](const Cell& c) { return static_cast<double>(c.rough) / 1024.0; };
        for (const Cell& c : cells)
            w.Put(20, Checked((c.signal->pseudorange / kLightMs - ms(c)) / std::ldexp(1.0, -29), 20));
        for (const Cell& c : cells)
            w.Put(24,
                  Checked((c.signal->phase / (c.signal->frequency / 1000.0) - ms(c)) / std::ldexp(1.0, -31),
                          24));
        for (const Cell& c : cells)
            w.Put(10, LockIndicator(c.signal->lockMs));
        for (size_t c = 0; c < cells.size(); ++c)
            w.Put(1, 0); // no half-cycle ambiguity
        for (const Cell& c : cells)
            w.Put(10, Round(c.signal->cnr * 16.0));
        for (const Cell& c : cells) {
            const double rate = -c.signal->doppler * kC / c.signal->frequency;
            // Fine rate: the residual to the rough rate in 0.0001 m/s, checked into 15 bits.
            w.Put(15, Checked((rate - static_cast<double>(c.roughRate)) / 0.0001, 15));
        }
        bodies.push_back(w.Bytes());
    }
    return bodies;
}

std::vector<uint8_t> Station1006(const Station& s)
{
    BitWriter w;
    w.Put(12, 1006).Put(12, s.id).Put(6, 0);
    w.Put(1, 1).Put(1, 1).Put(1, 1).Put(1, 0); // GPS, GLONASS, Galileo; a physical station
    // Coordinates in 0.1 mm (1e4 per metre), each 38 bits, with reserved or flag bits between
    // them.
    w.Put(38, Round(s.arp[0] * 1e4)).Put(1, 0).Put(1, 0);
    w.Put(38, Round(s.arp[1] * 1e4)).Put(2, 0);
    w.Put(38, Round(s.arp[2] * 1e4)).Put(16, Round(s.antennaHeight * 1e4));
    return w.Bytes();
}

std::vector<uint8_t> Descriptors1033(const Station& s)
{
    BitWriter w;
    w.Put(12, 1033).Put(12, s.id);
    PutText(w, s.antenna);
    w.Put(8, 0); // antenna setup
    PutText(w, s.antennaSerial);
    PutText(w, s.receiver);
    PutText(w, s.firmware);
    PutText(w, s.receiverSerial);
    return w.Bytes();
}

int EphemerisNumber(char system)
{
    // Any system other than 'G' or 'C' gets 1046; KeplerEphemeris then fails in Layout for systems
    // that have no table.
    return system == 'G' ? 1019 : system == 'C' ? 1042 : 1046;
}

std::vector<uint8_t> KeplerEphemeris(char system, const SampleEphemeris& e)
{
    BitWriter w;
    w.Put(12, EphemerisNumber(system));
    for (const Field& f : Layout(system))
        w.Put(f.bits, CountOf(f, e));
    return w.Bytes();
}

SampleEphemeris OnMessageScales(char system, SampleEphemeris e)
{
    for (const Field& f : Layout(system))
        if (f.member)
            e.*f.member = static_cast<double>(CountOf(f, e)) * f.unit * (f.semicircle ? kPi : 1.0);
    return e;
}

std::vector<uint8_t> Glonass1020(const GlonassEphemeris& e)
{
    const auto frame = static_cast<int64_t>(e.frameTime);
    BitWriter w;
    // The channel is offset by 7 so that negative channels fit the unsigned field.
    w.Put(12, 1020).Put(6, e.slot).Put(5, e.channel + 7);
    w.Put(1, 0).Put(1, 0).Put(2, 0); // almanac health and its availability, P1
    // The frame time is split into hours, minutes and a 30-second flag. Example: 45030 s gives 12
    // h, 30 min and flag 1.
    w.Put(5, frame / 3600).Put(6, frame % 3600 / 60).Put(1, frame % 60 >= 30 ? 1 : 0);
    w.Put(1, 0).Put(1, 0).Put(7, e.tb); // Bn, P2
    for (int k = 0; k < 3; ++k) {
        // Velocity, position and acceleration are converted to km first, then scaled to counts of
        // 2^-20 km/s, 2^-11 km and 2^-30 km/s^2.
        PutSignMagnitude(w, 24, e.vel[k] / 1000.0 / std::ldexp(1.0, -20));
        PutSignMagnitude(w, 27, e.pos[k] / 1000.0 / std::ldexp(1.0, -11));
        PutSignMagnitude(w, 5, e.acc[k] / 1000.0 / std::ldexp(1.0, -30));
    }
    w.Put(1, 0);
    PutSignMagnitude(w, 11, e.gammaN / std::ldexp(1.0, -40));
    w.Put(2, 0).Put(1, 0); // P, ln
    PutSignMagnitude(w, 22, e.tauN / std::ldexp(1.0, -30));
    w.Put(5, 0).Put(5, 0).Put(1, 0).Put(4, 0); // delta tau, age, P4, accuracy
    w.Put(11, e.dayOfFourYears).Put(2, 1);     // a GLONASS-M satellite
    w.Put(1, 0).Put(11, 0).Put(32, 0).Put(5, 0).Put(22, 0).Put(1, 0).Put(7, 0); // no additional data
    return w.Bytes();
}

} // namespace samples::rtcm3
