/*
 * Builds linearized pseudorange equations per satellite system for a given receiver position.
 * SelectSatellites sums each satellite's code observations per band and keeps the satellites that
 * fit the frequency selection. Linearize then sizes each taking system's design, misclosure and
 * optional Doppler matrices, and fills design rows with unit vectors and a system clock column.
 * Each misclosure is code minus range minus ModelCorrection, which applies satellite clock,
 * relativity, group delay, the model stored under key 6 and the best available ionosphere value.
 * satList gets one satellite number per row written, in visiting order.
 */
#include <cmath>

#include "engine/GnssSingleLS.h"

namespace {

constexpr double kC = 299792458.0;
constexpr double kGpsL1Wave = 0.19029367279836487;
constexpr double kBdsB1Wave = 0.19203948631027648;

// Galileo's second band is E5b (1207.14 MHz), the signal its codes 10-19 carry.
constexpr double kGalE1 = 1575.42e6, kGalE5b = 1207.14e6;
// The E5b factor (fE1/fE5b)^2 scales an E1 ionosphere delay to E5b. The ionosphere-free
// coefficients satisfy if1 - if2 = 1.
constexpr double kGalE5bFactor = (kGalE1 / kGalE5b) * (kGalE1 / kGalE5b);
constexpr double kGalIf1 = kGalE1 * kGalE1 / (kGalE1 * kGalE1 - kGalE5b * kGalE5b);
constexpr double kGalIf2 = kGalE5b * kGalE5b / (kGalE1 * kGalE1 - kGalE5b * kGalE5b);

// Per system: satellite number range, design clock column, bit in systemMask, Doppler wavelength,
// ionosphere-free coefficients, and factors scaling a first-band ionosphere delay to bands 2 and
// 5.
struct SystemConstants {
    int32_t first, last; // satellite numbers
    int32_t clockColumn;
    int32_t maskBit;
    double dopplerWave;
    double if1, if2;
    double band2Factor, band5Factor;
};

// GLONASS carries its carrier-dependent values per satellite.
constexpr SystemConstants kSystems[CLinearizor::SystemCount] = {
    {1, 32, 3, 0x01, kGpsL1Wave, 2.54572778016316, 1.5457277801631601, 1.674731182795699, 1.8235258247454116},
    {38, 61, 4, 0x02, 0, 0, 0, 1.6530612244897962, 1.776225181932238},
    {257, 320, 5, 0x04, kBdsB1Wave, 2.4871683136169254, 1.4871683136169254, 1.6724188451594368,
     1.7608136105860113},
    {1025, 1060, 6, 0x08, kGpsL1Wave, kGalIf1, kGalIf2, kGalE5bFactor, 1.7932703213610588},
    {1281, 1290, 7, 0x10, kGpsL1Wave, 2.54572778016316, 1.5457277801631601, 1.674731182795699,
     1.7932703213610588},
};

int SystemOfNumber(int32_t sat)
{
    // Returns the first system whose range holds the number, or -1 for numbers outside every
    // range.
    for (int s = 0; s < CLinearizor::SystemCount; ++s)
        if (sat >= kSystems[s].first && sat <= kSystems[s].last)
            return s;
    return -1;
}

bool IsCodeKind(int16_t kind)
{
    // Kinds 0, 50, 52 and 54 count as code observations.
    return kind == 0 || kind == 50 || kind == 52 || kind == 54;
}

// Band index 0 (codes 0-9), 1 (10-19), 2 (40-49); -1 for codes not used here.
int BandOf(int16_t code)
{
    if (code >= 0 && code <= 9)
        return 0;
    if (code >= 10 && code <= 19)
        return 1;
    if (code >= 40 && code <= 49)
        return 2;
    return -1;
}

} // namespace

int CLinearizor::SelectSatellites(const GnssEpoch40& store, int32_t frequencySelection, Selection& out)
{
    out = Selection{};
    for (const auto& [sat, entry] : store.sats) {
        // Satellite numbers 1793 to 2047 and entries with negative flags (rejected) are left out.
        if ((sat >= 1793 && sat <= 2047) || entry.flags < 0)
            continue;
        double sum[3] = {};
        double doppler = 0;
        int16_t counting[3] = {-1, -1, -1};
        for (const ObsValue& o : entry.values) {
            const int band = BandOf(o.code);
            if (band < 0)
                continue;
            // Only the first code seen in a band is used, and other codes of that band are
            // ignored; values of several code kinds under that code are summed.
            if (counting[band] < 0)
                counting[band] = o.code;
            if (o.code != counting[band])
                continue;
            if (IsCodeKind(o.kind))
                sum[band] += o.value;
            else if (o.kind == 2 && band == 0)
                doppler = o.value;
        }
        bool keep;
        switch (frequencySelection) {
        // Selections 1 to 3 need one band, selection 4 needs bands 0 and 1, and any other value
        // needs at least one. A sum of exactly 0 counts as missing.
        case 1: keep = sum[0] != 0; break;
        case 2: keep = sum[1] != 0; break;
        case 3: keep = sum[2] != 0; break;
        case 4: keep = sum[0] != 0 && sum[1] != 0; break;
        default: keep = sum[0] + sum[1] + sum[2] != 0; break;
        }
        if (!keep)
            continue;
        out.selected[sat] = 1;
        out.code1[sat] = sum[0];
        out.code2[sat] = sum[1];
        out.code5[sat] = sum[2];
        out.doppler1[sat] = doppler;
        const int system = SystemOfNumber(sat);
        // Per-system counts decide in Linearize whether a system takes part.
        if (system >= 0)
            ++out.count[system];
    }
    return 1;
}

double CLinearizor::ModelCorrection(SatGeom& geometry, double groupDelay, double ionoFactor)
{
    std::map<int32_t, double>& m = geometry.models;
    double iono = 0;
    // The grid first; then the broadcast model when the host gave its parameters (key 2 is written
    // only then); the fixed day/night shell is the last resort.
    if (auto it = m.find(1); it != m.end())
        iono = ionoFactor * it->second;
    else if (auto b = m.find(2); b != m.end() && b->second != 0)
        iono = ionoFactor * b->second;
    else if (auto s = m.find(3); s != m.end())
        iono = ionoFactor * s->second;
    // m[6] adds a zero entry when the key is absent. Clock and group delay are turned into metres
    // with the speed of light.
    return groupDelay * kC - (geometry.clockOffset * kC + geometry.relativistic) + m[6] - iono;
}

int CLinearizor::Linearize(const Matrix& position, GnssEpoch40& store, Matrix& satList,
                           SystemBlock (&blocks)[SystemCount], int32_t systemMask, int32_t frequencySelection)
{
    Selection sel;
    SelectSatellites(store, frequencySelection, sel);

    int32_t count[SystemCount];
    int32_t total = 0;
    for (int s = 0; s < SystemCount; ++s) {
        const SystemBlock& b = blocks[s];
        // QZSS takes part with one satellite, the others need two.
        const int32_t need = s == Qzss ? 1 : 2;
        const bool takes = b.design && b.misclosure && sel.count[s] >= need &&
                           (systemMask & kSystems[s].maskBit) != 0 && b.enabled != 0;
        count[s] = takes ? sel.count[s] : 0;
        if (!takes)
            continue;
        // Eight columns: three for position, and the clock columns 3 to 7, one per system.
        b.design->Resize(count[s], 8);
        b.design->Fill(0.0);
        b.misclosure->Resize(count[s], 1);
        if (b.doppler)
            b.doppler->Resize(count[s], 1);
        total += count[s];
    }
    // When no system takes part, satList and the misclosures are left untouched.
    if (total == 0)
        return 0;
    satList.Resize(total, 1);

    const double rx = position.GetAt(0, 0), ry = position.GetAt(1, 0), rz = position.GetAt(2, 0);
    int32_t row[SystemCount] = {};
    int32_t n = 0;
    for (const auto& [sat, one] : sel.selected) {
        const int s = SystemOfNumber(sat);
        if (s < 0 || count[s] == 0)
            continue;
        const SystemConstants& k = kSystems[s];
        const SystemBlock& b = blocks[s];
        const int32_t i = row[s]++;
        satList.SetAt(n++, 0, sat);

        SatGeom& g = store.geometry[sat];
        // d points from the satellite to the receiver, so the design row is the unit line-of-sight
        // vector.
        const double d[3] = {rx - g.pos[0], ry - g.pos[1], rz - g.pos[2]};
        const double rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int c = 0; c < 3; ++c)
            b.design->SetAt(i, c, d[c] / rho);
        b.design->SetAt(i, k.clockColumn, 1.0);

        double dopplerWave = k.dopplerWave, if1 = k.if1, if2 = k.if2;
        if (s == Glonass) {
            const int8_t channel = store.sats[sat].freqNo;
            // GLONASS carriers depend on the channel number. For example, channel 1 gives f1 =
            // 1602.5625 MHz.
            const double f1 = 1.602e9 + channel * 562500.0, f2 = 1.246e9 + channel * 437500.0;
            dopplerWave = kC / f1;
            if1 = f1 * f1 / (f1 * f1 - f2 * f2);
            if2 = f2 * f2 / (f1 * f1 - f2 * f2);
        }

        if (b.doppler) {
            double v = 0;
            const double D = sel.doppler1[sat];
            if (D != 0) {
                // A positive Doppler shift is a closing satellite: the range rate is -lambda D.
                const double projected = (d[0] * g.vel[0] + d[1] * g.vel[1] + d[2] * g.vel[2]) / rho;
                // The Doppler misclosure is the measured range rate minus the rate projected from
                // satellite velocity; it stays 0 without a Doppler value.
                v = -dopplerWave * D + projected;
            }
            b.doppler->SetAt(i, 0, v);
        }

        double value, factor, groupDelay;
        const double gd1 = g.groupDelay[0], gd2 = g.groupDelay[1];
        if (frequencySelection == 4) {
            value = if1 * sel.code1[sat] - if2 * sel.code2[sat];
            // Factor 0 because the ionosphere-free combination removes the first-order ionosphere
            // term.
            factor = 0;
            // GPS and QZSS clocks refer to the L1/L2 combination, whose group delays cancel; a BDS
            // clock refers to B3, so the combination keeps the combined delays of its two bands.
            groupDelay = s == Bds ? if1 * gd1 - if2 * gd2 : 0.0;
        } else if (sel.code1[sat] != 0) {
            value = sel.code1[sat];
            factor = 1.0;
            groupDelay = gd1;
        } else if (sel.code2[sat] != 0) {
            value = sel.code2[sat];
            factor = k.band2Factor;
            // Galileo clocks take no group delay on band 2 but gd2 on band 5; other systems use
            // gd2 on band 2 and none on band 5.
            groupDelay = s == Galileo ? 0.0 : gd2;
        } else {
            value = sel.code5[sat];
            factor = k.band5Factor;
            groupDelay = s == Galileo ? gd2 : 0.0;
        }
        b.misclosure->SetAt(i, 0, value - rho - ModelCorrection(g, groupDelay, factor));
    }
    return 1;
}
