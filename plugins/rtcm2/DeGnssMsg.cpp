// RTCM 2 message decoders: each clears what it fills, then reads the frame's data words through a
// bit reader that ends with the N data words, so that a record needing words beyond them is dropped.
#include <cmath>

#include "DeGnss.h"

namespace {
constexpr double kSqrt3 = 1.7320508075688772;

double PrcScale(int scale)
{
    // Scale bit 1 gives sixteen times the step: raw 100 is 2.0 with scale 0 and 32.0 with scale 1.
    return scale ? 0.32 : 0.02;
}
double RrcScale(int scale)
{
    // The same factor of sixteen for the rate: 0.002 or 0.032 a step.
    return scale ? 0.032 : 0.002;
}
int32_t SatOfHead(uint64_t id)
{
    // Five bits cannot hold 32, so 0 stands for it.
    return id == 0 ? 32 : static_cast<int32_t>(id);
}
double PhaseError(uint64_t quality)
{
    // Grows by e^(1/√3) a step: quality 0 gives 1/256, about 0.0039, and 7 gives about 0.22.
    return std::exp(static_cast<double>(quality) / kSqrt3) / 256.0;
}
double Exp04(uint64_t v)
{
    // 0 gives 1 and 15 gives about 403; callers multiply by their own base step.
    return std::exp(0.4 * static_cast<double>(v));
}
// Satellite number of a type 41 record by its system code.
int32_t Sat41(int32_t system, int32_t id)
{
    // Code 1 keeps the id as it is, and codes other than 1, 2, 3, 5 and 6 all take the default
    // offset.
    switch (system) {
    case 1: return id;
    case 2: return id + 37;
    case 3: return id + 1024;
    case 5: return id + 1280;
    case 6: return id + 256;
    default: return id + 819200;
    }
}
} // namespace

// DecodeFrame takes the first entry with the message type, so types 1 and 9, and 3 and 32, share a
// decoder.
const DeGnss::Route DeGnss::kRoutes[13] = {
    {1, &DeGnss::DecodeCorrections},  {9, &DeGnss::DecodeCorrections},  {3, &DeGnss::DecodeStation},
    {32, &DeGnss::DecodeStation},     {15, &DeGnss::DecodeIono},         {18, &DeGnss::DecodePhase},
    {19, &DeGnss::DecodeRange},       {20, &DeGnss::DecodePhaseCorr},    {21, &DeGnss::DecodeRangeCorr},
    {22, &DeGnss::DecodeExtended},    {31, &DeGnss::DecodeGlonassCorr},  {41, &DeGnss::Decode41},
    {59, &DeGnss::Decode59},
};

rtcm::BitReader DeGnss::DataBits(int first)
{
    size_t n = 0;
    // Stops at N as Shorten may have cut it in the block, not at wordCount_, and never past 31
    // words.
    for (int k = first; k <= msg.rtcm2.wordCount && k <= kMaxDataWords; ++k) {
        // D1 to D24 of each corrected word, written high byte first; a word that failed parity was
        // stored as 0.
        const uint32_t d = (frame_[1 + k] >> 6) & 0xFFFFFF;
        bytes_[n++] = static_cast<uint8_t>(d >> 16);
        bytes_[n++] = static_cast<uint8_t>(d >> 8);
        bytes_[n++] = static_cast<uint8_t>(d);
    }
    // The reader points into bytes_, a member, so a later DataBits call overwrites the bits an
    // earlier reader still uses.
    return rtcm::BitReader(bytes_, n);
}

bool DeGnss::Shorten(int modOffset)
{
    // No failed data word (0), or a failed first word (-1), which DecodeFrame has already refused,
    // leaves N as it is.
    if (failedSlot_ <= 0)
        return true;
    int32_t n = failedSlot_ - 1;
    // With records from word 1 (modOffset 1) and word 4 failed, (4 - 1) % 5 is 3, so N becomes 2
    // and only words 1 and 2 are read.
    const int32_t m = (failedSlot_ - modOffset) % 5;
    if (m == 1 || m == 3)
        --n;
    // The cut N is stored in the block, so the host sees the shortened word count and DataBits
    // stops there.
    msg.rtcm2.wordCount = n;
    return n >= 2;
}

void DeGnss::ReadSatHead(rtcm::BitReader& bits, Rtcm2SatHead& head)
{
    // A satellite head takes eight bits: the multiple flag, P code, GLONASS flag and a five-bit
    // number.
    head.multiple = static_cast<int32_t>(bits.U(1));
    head.pCode = static_cast<int32_t>(bits.U(1));
    head.glonass = static_cast<int32_t>(bits.U(1));
    head.sat = SatOfHead(bits.U(5));
}

// Types 1 and 9: 40-bit records, three in five words.
void DeGnss::DecodeCorrections()
{
    auto& out = msg.rtcm2.corrections;
    // Cleared before the length check, so a frame too short to use leaves no records from an
    // earlier one.
    out.clear();
    if (!Shorten(1))
        return;
    rtcm::BitReader bits = DataBits(1);
    // 1+2+5+16+8+8 is 40 bits; a tail shorter than a record, such as the last 8 of two words, is
    // left unread.
    while (bits.BitsLeft() >= 40) {
        Rtcm2Correction c{};
        c.scale = static_cast<int32_t>(bits.U(1));
        c.udre = static_cast<uint8_t>(bits.U(2));
        c.sat = static_cast<int32_t>(bits.U(5));
        c.prc = static_cast<double>(bits.S(16)) * PrcScale(c.scale);
        c.rrc = static_cast<double>(bits.S(8)) * RrcScale(c.scale);
        c.iod = static_cast<uint8_t>(bits.U(8));
        out.push_back(c);
    }
}

// Types 3 and 32: the reference station, three signed 32-bit numbers of 1 cm.
void DeGnss::DecodeStation()
{
    double* xyz = msg.rtcm2.station;
    xyz[0] = xyz[1] = xyz[2] = 0;
    // Any failed data word leaves the position at zero, since the three numbers need four whole
    // words.
    if (failedSlot_ > 0)
        return;
    rtcm::BitReader bits = DataBits(1);
    double v[3];
    for (double& c : v)
        c = static_cast<double>(bits.S(32)) * 0.01;
    // When the reads ran past the data words the zeros stay, so a position is either whole or
    // absent.
    if (bits.IsShort())
        return;
    for (int i = 0; i < 3; ++i)
        xyz[i] = v[i];
}

// Type 15: 36 bits a satellite, two in three words.
void DeGnss::DecodeIono()
{
    Rtcm2Block& b = msg.rtcm2;
    b.ionoCount = 0;
    if (!Shorten(1))
        return;
    rtcm::BitReader bits = DataBits(1);
    // 2+1+5+14+14 is 36 bits; raw delay 1234 gives 12.34 and raw rate 100 gives 0.05.
    while (bits.BitsLeft() >= 36 && b.ionoCount < Rtcm2Block::kMaxIono) {
        Rtcm2Iono& r = b.iono[b.ionoCount++];
        bits.Skip(2);
        r.system = static_cast<uint8_t>(bits.U(1));
        r.sat = static_cast<uint8_t>(bits.U(5));
        r.delay = static_cast<double>(bits.U(14)) / 100.0;
        r.rate = static_cast<double>(bits.U(14)) * 0.05 / 100.0;
    }
}

// Type 18: carrier phases.
void DeGnss::DecodePhase()
{
    Rtcm2Block& b = msg.rtcm2;
    b.phaseCount = 0;
    if (!Shorten(1))
        return;
    rtcm::BitReader bits = DataBits(1);
    // The first 24 bits are the message header: 2-bit frequency, two skipped bits and a 20-bit
    // time in microseconds, so raw 500000 gives 0.5.
    b.phaseFrequency = static_cast<int32_t>(bits.U(2));
    bits.Skip(2);
    b.phaseTime = static_cast<double>(bits.U(20)) / 1e6;
    // Records of 8+3+5+32 = 48 bits, at most kMaxSats of them.
    while (bits.BitsLeft() >= 48 && b.phaseCount < Rtcm2Block::kMaxSats) {
        Rtcm2Phase& p = b.phases[b.phaseCount++];
        ReadSatHead(bits, p.head);
        p.phaseError = PhaseError(bits.U(3));
        p.lossCount = static_cast<int32_t>(bits.U(5));
        // A signed count of 1/256 cycle: raw 512 gives 2.0.
        p.phase = static_cast<double>(bits.S(32)) / 256.0;
    }
}

// Type 19: pseudoranges.
void DeGnss::DecodeRange()
{
    Rtcm2Block& b = msg.rtcm2;
    b.rangeCount = 0;
    if (!Shorten(1))
        return;
    rtcm::BitReader bits = DataBits(1);
    b.rangeFrequency = static_cast<int32_t>(bits.U(2));
    b.rangeSmoothing = static_cast<int32_t>(bits.U(2));
    b.rangeTime = static_cast<double>(bits.U(20)) / 1e6;
    // Records of 8+4+4+32 = 48 bits.
    while (bits.BitsLeft() >= 48 && b.rangeCount < Rtcm2Block::kMaxSats) {
        Rtcm2Range& r = b.ranges[b.rangeCount++];
        ReadSatHead(bits, r.head);
        r.rangeError = 0.02 * Exp04(bits.U(4));
        r.multipathError = 0.1 * Exp04(bits.U(4));
        // Unsigned steps of 0.02: raw 1,000,000,000 gives 20,000,000.
        r.range = static_cast<double>(bits.U(32)) * 0.02;
    }
}

// Type 20: carrier-phase corrections, a signed number of 1/256 cycle.
void DeGnss::DecodePhaseCorr()
{
    Rtcm2Block& b = msg.rtcm2;
    b.phaseCorrCount = 0;
    if (!Shorten(1))
        return;
    rtcm::BitReader bits = DataBits(1);
    b.phaseCorrFrequency = static_cast<int32_t>(bits.U(2));
    bits.Skip(2);
    b.phaseCorrTime = static_cast<double>(bits.U(20)) / 1e6;
    // Records of 8+3+5+8+24 = 48 bits.
    while (bits.BitsLeft() >= 48 && b.phaseCorrCount < Rtcm2Block::kMaxSats) {
        Rtcm2PhaseCorr& p = b.phaseCorrs[b.phaseCorrCount++];
        ReadSatHead(bits, p.head);
        p.phaseError = PhaseError(bits.U(3));
        p.lossCount = static_cast<int32_t>(bits.U(5));
        p.iod = static_cast<int32_t>(bits.U(8));
        p.correction = static_cast<double>(bits.S(24)) / 256.0;
    }
}

// Type 21: pseudorange corrections.
void DeGnss::DecodeRangeCorr()
{
    Rtcm2Block& b = msg.rtcm2;
    b.rangeCorrCount = 0;
    if (!Shorten(1))
        return;
    rtcm::BitReader bits = DataBits(1);
    b.rangeCorrFrequency = static_cast<int32_t>(bits.U(2));
    b.rangeCorrSmoothing = static_cast<int32_t>(bits.U(2));
    b.rangeCorrTime = static_cast<double>(bits.U(20)) / 1e6;
    // Records of 8+1+3+4+8+16+8 = 48 bits.
    while (bits.BitsLeft() >= 48 && b.rangeCorrCount < Rtcm2Block::kMaxSats) {
        Rtcm2RangeCorr& r = b.rangeCorrs[b.rangeCorrCount++];
        ReadSatHead(bits, r.head);
        r.scale = static_cast<int32_t>(bits.U(1));
        const uint64_t q = bits.U(3);
        // Here the quality has three bits and its base step follows the scale bit, unlike the
        // four-bit one of type 19.
        r.rangeError = (r.scale ? 0.4907 : 0.02) * Exp04(q);
        r.multipathError = 0.1 * Exp04(bits.U(4));
        r.iod = static_cast<int32_t>(bits.U(8));
        r.prc = static_cast<double>(bits.S(16)) * PrcScale(r.scale);
        r.rrc = static_cast<double>(bits.S(8)) * RrcScale(r.scale);
    }
}

// Type 22: extended station values of 1/256 each; the three deltas are signed, as 10402.3 has them.
void DeGnss::DecodeExtended()
{
    double* x = msg.rtcm2.extended;
    // Three signed 8-bit values, eight skipped bits and an unsigned 16-bit one, each in steps of
    // 1/256: raw -128 gives -0.5.
    rtcm::BitReader bits = DataBits(1);
    for (int i = 0; i < 3; ++i)
        x[i] = static_cast<double>(bits.S(8)) / 256.0;
    bits.Skip(8);
    x[3] = static_cast<double>(bits.U(16)) / 256.0;
}

// Type 31: GLONASS corrections, records as types 1 and 9 with the ephemeris change bit and tb.
void DeGnss::DecodeGlonassCorr()
{
    auto& out = msg.rtcm2.glonassCorrections;
    out.clear();
    if (!Shorten(1))
        return;
    rtcm::BitReader bits = DataBits(1);
    // Records of 1+2+5+16+8+1+7 = 40 bits.
    while (bits.BitsLeft() >= 40) {
        Rtcm2GlonassCorrection c{};
        c.scale = static_cast<int32_t>(bits.U(1));
        c.udre = static_cast<uint8_t>(bits.U(2));
        c.sat = static_cast<int32_t>(bits.U(5));
        c.prc = static_cast<double>(bits.S(16)) * PrcScale(c.scale);
        c.rrc = static_cast<double>(bits.S(8)) * RrcScale(c.scale);
        c.ephemerisChange = static_cast<uint8_t>(bits.U(1));
        c.tb = static_cast<uint8_t>(bits.U(7));
        out.push_back(c);
    }
}

// Type 41: corrections of any system.
void DeGnss::Decode41()
{
    Rtcm2Block& b = msg.rtcm2;
    b.corrections41.clear();
    rtcm::BitReader bits = DataBits(1);
    // A 13-bit header: two 4-bit fields, two 2-bit ones, then one bit saying whether each record
    // has a rate.
    for (int i = 0; i < 4; ++i)
        b.head41[i] = static_cast<int32_t>(bits.U(i < 2 ? 4 : 2));
    b.head41[4] = static_cast<int32_t>(bits.U(1));
    // Records are 32 bits, or 44 with a rate; any tail of 8 bits or more is tried, and IsShort
    // drops the record that ran past the data.
    while (bits.BitsLeft() >= 8) {
        Rtcm2GnssCorrection c{};
        const int32_t id = static_cast<int32_t>(bits.U(6));
        c.value4 = static_cast<int32_t>(bits.U(4));
        c.value8 = static_cast<int32_t>(bits.U(8));
        c.prc = static_cast<double>(bits.S(14)) * 0.02;
        c.rrc = b.head41[4] ? static_cast<double>(bits.S(12)) * 0.02 : 0.0;
        if (bits.IsShort())
            break;
        // The satellite number is made only after the check, so a dropped record changes nothing.
        c.sat = Sat41(b.head41[0], id);
        b.corrections41.push_back(c);
    }
}

// Type 59: the identifier in the first data word picks the layout of the records in the others.
void DeGnss::Decode59()
{
    Rtcm2Block& b = msg.rtcm2;
    b.corrections59.clear();
    for (int32_t& h : b.head59)
        h = 0;
    // modOffset 2 because the records start at word 2; word 1 holds the identifier.
    if (!Shorten(2))
        return;
    rtcm::BitReader head = DataBits(1);
    b.head59[0] = static_cast<int32_t>(head.U(8));
    // Identifier 40: a header of 6, 4 and 1 bits, then records of 1+2+6+16+8+7 = 40 bits, with 256
    // added to the number when the 4-bit field is 0.
    if (b.head59[0] == 40) {
        b.head59[1] = static_cast<int32_t>(head.U(6));
        b.head59[2] = static_cast<int32_t>(head.U(4));
        b.head59[3] = static_cast<int32_t>(head.U(1));
        // All header bits are read before this call, since DataBits(2) refills the bytes_ that
        // head reads.
        rtcm::BitReader bits = DataBits(2);
        while (bits.BitsLeft() >= 8) {
            Rtcm2Correction c{};
            c.scale = static_cast<int32_t>(bits.U(1));
            c.udre = static_cast<uint8_t>(bits.U(2));
            c.sat = static_cast<int32_t>(bits.U(6)) + (b.head59[2] == 0 ? 256 : 0);
            c.prc = static_cast<double>(bits.S(16)) * PrcScale(c.scale);
            c.rrc = static_cast<double>(bits.S(8)) * RrcScale(c.scale);
            c.iod = static_cast<uint8_t>(bits.U(7));
            if (bits.IsShort())
                break;
            b.corrections59.push_back(c);
        }
    } else if (b.head59[0] == 'C' && head.U(8) == 'T') {
        // 'C' × 256 + 'T' is 67 × 256 + 84 = 17236.
        b.head59[0] = 17236;
        b.head59[1] = static_cast<int32_t>(head.U(4));
        rtcm::BitReader bits = DataBits(2);
        while (bits.BitsLeft() >= 8) {
            // Without a per-record system bit (head59[1] other than 2), the system of the last
            // kept record is used, even one from an earlier frame; it starts as 1.
            int32_t system = ctSystem_;
            if (b.head59[1] == 2)
                system = static_cast<int32_t>(bits.U(1));
            Rtcm2Correction c{};
            // 6+4+8+14 = 32 bits, 33 with the system bit; system 1 adds 256.
            c.sat = static_cast<int32_t>(bits.U(6)) + (system == 1 ? 256 : 0);
            c.udre = static_cast<uint8_t>(bits.U(4));
            c.iod = static_cast<uint8_t>(bits.U(8));
            c.prc = static_cast<double>(bits.S(14)) * 0.02;
            if (bits.IsShort())
                break;
            // Only a whole record updates ctSystem_.
            ctSystem_ = system;
            b.corrections59.push_back(c);
        }
    }
}
