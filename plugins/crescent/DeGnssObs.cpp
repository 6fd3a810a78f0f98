// Crescent observation blocks: BDS (36), GLONASS (66), GPS L1/L2 (76) and GPS L1 (96).
#include <cmath>

#include "DeGnss.h"

namespace {
// Carrier wavelengths in metres, which Phase divides the pseudorange by.
constexpr double kGpsL1 = 0.190293672798365;
constexpr double kGpsL2 = 0.24421021342457;
constexpr double kBdsB1 = 0.19203948631027648;
constexpr double kBdsB2 = 0.2483493695843067;
constexpr double kBdsB3 = 0.2363324646044209;
constexpr double kFactorL1 = 0.1024; // signal level to C/N0 on the first band (and every BDS band)
constexpr double kFactorL2 = 0.1164;

// GLONASS L1 wavelength for frequency number k: 1602 MHz plus k steps of 562.5 kHz, so k = -3
// gives 1600.3125 MHz.
double GloL1(int k)
{
    return gnss::kSpeedOfLight / (1602e6 + 562500.0 * k);
}
double GloL2(int k)
{
    return gnss::kSpeedOfLight / (1246e6 + 437500.0 * k);
}

// Doppler magnitude in 1/512 Hz in bits 1-23, its sign in bit 24 (1 positive).
double Doppler(uint32_t w)
{
    // A magnitude field of 1000 gives 1.953125 Hz, negative unless bit 24 is set.
    const double d = ((w >> 1) & 0x7FFFFF) / 512.0;
    return (w >> 24) & 1 ? d : -d;
}

// Phase whose integer cycles above 8192 come from the pseudorange and the rest from the record.
double Phase(double range, double wavelength, uint32_t highBits, uint32_t fraction)
{
    // Callers pass 7 high bits (at most 127 × 64 = 8128 cycles) and a 16-bit fraction (below 64
    // cycles), so only the multiple of 8192 comes from the range; high bits 5 and fraction 512 add
    // 320.5 cycles.
    return std::floor(range / wavelength / 8192.0) * 8192.0 + highBits * 64.0 + fraction / 1024.0;
}

double Cnr(double level, double factor)
{
    // Level 300 with factor 0.1024 gives 10·log10(30720), about 44.87; a level of 0 would give
    // minus infinity.
    return 10.0 * std::log10(level * factor * 1000.0);
}

// The high part of the code range from a channel status word.
double RangeHigh(uint32_t s)
{
    // Bits 13 and up count 256 m steps: 81202 << 13 gives 20787712 m, and each record adds its low
    // part in 1/256 m.
    return (s >> 13) * 256.0;
}
} // namespace

namespace crescent {
// A 12-byte record holds the level in the low 12 bits of word 1, the Doppler and the phase's
// 64-cycle part (bits 25 and up) in word 2, and the range low part and the phase fraction (high 16
// bits) in word 3. A zero level returns before sat.obs[code] is touched, so no signal entry is
// made.
void DecodeChannel(ByteReader& r, size_t record, uint32_t statusWord, double factor, double wavelength,
                   int32_t code, SatObs& sat)
{
    const uint32_t w1 = r.U32(record), w2 = r.U32(record + 4), w3 = r.U32(record + 8);
    const uint32_t level = w1 & 0xFFF;
    if (level == 0)
        return;
    auto& o = sat.obs[code];
    o[gnss::KindCnr] = Cnr(level, factor);
    o[gnss::KindDoppler] = Doppler(w2);
    o[gnss::KindRange] = RangeHigh(statusWord) + (w3 & 0xFFFF) / 256.0;
    // Phase reads the range written on the line before.
    o[gnss::KindPhase] = Phase(o[gnss::KindRange], wavelength, w2 >> 25, w3 >> 16);
}
} // namespace crescent

// The band comes from the top four bits of the word at 20: 0 is B1 (code 0), 1 is B2 (code 10), 2
// is B3 (code 20), and any other value keeps B1's settings. Earlier bands return Hold, and B3
// assembles the joined epoch.
DeGnss::Outcome DeGnss::BdsObs(ByteReader& r)
{
    const uint32_t t = r.U32(20) >> 28;
    if (t == 0)
        ResetEpochs(); // a new epoch starts with B1
    EpochTime(r.I16(16), r.F64(8), false);
    int32_t code = 0;
    double wavelength = kBdsB1;
    if (t == 1) {
        code = 10;
        wavelength = kBdsB2;
    } else if (t == 2) {
        code = 20;
        wavelength = kBdsB3;
    }
    for (size_t i = 0; i < 20; ++i) {
        const uint32_t s = r.U32(264 + 4 * i);
        if ((s & 0xFF) == 0)
            continue;
        crescent::DecodeChannel(r, 24 + 12 * i, s, kFactorL1, wavelength, code,
                                FindOrAddSat(static_cast<int32_t>(s & 0xFF) + 256));
    }
    return t == 2 ? Assemble(Bds) : Hold;
}

DeGnss::Outcome DeGnss::GloObs(ByteReader& r)
{
    ResetEpochs();
    EpochTime(r.I16(16), r.F64(8), false);
    for (size_t i = 0; i < 12; ++i) {
        const uint32_t s = r.U32(312 + 4 * i);
        const int slot = static_cast<int>(s & 0xFF);
        // Only slots 1..24 have a satellite number and a frequency-number entry.
        if (slot < 1 || slot > kGloSlots)
            continue;
        const int8_t k = options_ ? options_->gloFreqNo[slot - 1] : gnss::kFreqNotGiven;
        // Without a frequency number the nominal channel 0 gives the wavelength.
        const int kw = k == gnss::kFreqNotGiven ? 0 : k;
        // The satellite is added before its records are checked, so a slot with a zero level on
        // both bands leaves an empty entry that the erase below removes.
        SatObs& sat = FindOrAddSat(slot + 37);
        sat.freqNo = k;
        crescent::DecodeChannel(r, 24 + 12 * i, s, kFactorL1, GloL1(kw), 0, sat);
        crescent::DecodeChannel(r, 168 + 12 * i, s, kFactorL2, GloL2(kw), 10, sat);
    }
    std::erase_if(epoch.sats, [](const auto& entry) {
        for (int32_t code : {0, 10}) {
            auto sig = entry.second.obs.find(code);
            if (sig != entry.second.obs.end() && sig->second.count(gnss::KindCnr))
                return false;
        }
        return true;
    });
    return Assemble(Glonass);
}

// The block holds fifteen L1 channels (status at 348, records at 168), L2 records at 24 for the
// first twelve only, and P-code entries at 408. A level is byte 0 plus the low nibble of byte 1,
// 12 bits in all.
DeGnss::Outcome DeGnss::GpsDualObs(ByteReader& r)
{
    ResetEpochs();
    EpochTime(r.I16(16), r.F64(8), true);
    for (size_t i = 0; i < 15; ++i) {
        const uint32_t s = r.U32(348 + 4 * i);
        if ((s & 0xFF) == 0)
            continue;
        const double h = RangeHigh(s);
        SatObs& sat = FindOrAddSat(crescent::GpsFamilySat(static_cast<int32_t>(s & 0xFF)));

        const size_t R = 168 + 12 * i;
        auto& l1 = sat.obs[0];
        l1[gnss::KindCnr] = static_cast<float>(Cnr(r.U8(R) + 256 * (r.U8(R + 1) & 0x0F), kFactorL1));
        l1[gnss::KindLockTime] = (r.U8(R + 1) & 0x80) ? 255.0 : static_cast<float>(r.U8(R + 2) / 10.0);
        l1[gnss::KindSlipCount] = r.U8(R + 3);
        l1[gnss::KindRange] = h + r.U16(R + 8) / 256.0;
        l1[gnss::KindDoppler] = Doppler(r.U32(R + 4));
        l1[gnss::KindPhase] = Phase(l1[gnss::KindRange], kGpsL1, r.U8(R + 7) >> 1, r.U16(R + 10));
        // The P-code entries of the last channels may lie beyond a shorter block.
        if (const size_t P = 408 + 4 * i; r.Has(P, 2) && r.U16(P) != 0 && h != 0)
            sat.obs[1][gnss::KindRange] = h + r.U16(P) / 256.0;
        // Range, lock time and slips stay; a clear bit 0 of byte 4 or a C/N0 below 2 zeroes the
        // rest.
        if ((r.U8(R + 4) & 1) == 0 || l1[gnss::KindCnr] < 2.0)
            l1[gnss::KindCnr] = l1[gnss::KindPhase] = l1[gnss::KindDoppler] = 0;

        if (i >= 12)
            continue;
        const size_t Q = 24 + 12 * i;
        const int level = r.U8(Q) + 256 * (r.U8(Q + 1) & 0x0F);
        if (level == 0)
            continue;
        auto& l2 = sat.obs[11];
        l2[gnss::KindCnr] = Cnr(level, kFactorL2);
        l2[gnss::KindLockTime] = r.U8(Q + 2) / 10.0;
        l2[gnss::KindSlipCount] = r.U8(Q + 3); // the L2 record's own counter
        l2[gnss::KindRange] = h + r.U16(Q + 8) / 256.0;
        l2[gnss::KindDoppler] = Doppler(r.U32(Q + 4));
        l2[gnss::KindPhase] = Phase(l2[gnss::KindRange], kGpsL2, r.U8(Q + 7) >> 1, r.U16(Q + 10));
        // Unlike L1, the L2 status bit counts only when the lock time is nonzero.
        if (l2[gnss::KindCnr] < 2.0 || (l2[gnss::KindLockTime] != 0 && (r.U8(Q + 4) & 1) == 0))
            l2[gnss::KindCnr] = l2[gnss::KindPhase] = l2[gnss::KindDoppler] = 0;
    }
    return Assemble(Gps);
}

DeGnss::Outcome DeGnss::GpsL1Obs(ByteReader& r)
{
    ResetEpochs();
    EpochTime(r.I16(10), r.F64(12), false);
    for (size_t i = 0; i < 12; ++i) {
        const size_t rec = 20 + 24 * i;
        if (r.U8(rec + 2) == 0)
            continue;
        SatObs& sat = FindOrAddSat(crescent::GpsFamilySat(r.U8(rec)));
        auto& o = sat.obs[0];
        // A signal level of 0 has no C/N0 (its logarithm would be minus infinity).
        if (const uint8_t level = r.U8(rec + 1); level != 0)
            o[gnss::KindCnr] = Cnr(level, 0.8192);
        o[gnss::KindLockTime] = static_cast<float>(r.U8(rec + 2) / 10.0);
        o[gnss::KindSlipCount] = r.U8(rec + 3);
        // -9489181 >> 4 is -593074 by arithmetic shift; times 2^-12 that is about -144.793, over
        // the wavelength about -760.89, and negated 760.89.
        o[gnss::KindDoppler] = -(r.I32(rec + 4) >> 4) * std::ldexp(1.0, -12) / kGpsL1;
        o[gnss::KindRange] = r.F64(rec + 8);
        o[gnss::KindPhase] = r.F64(rec + 16) / kGpsL1 + 145722285.0;
    }
    if (optionBits_ & OptCombinedSolution)
        FillSolutionFromEpoch();
    return Finish;
}
