// The EF observation encoder: an epoch gathered into cells per system and signal, turned into the
// per-system block values (rough ranges and rates per satellite, fine values per cell) and packed into
// the system blocks of message 1004.
#include <cmath>
#include <numbers>

#include "GenKvlRinex.h"
#include "ef/EfFrame.h"

namespace {
constexpr double kLightMs = 299792.458; // metres per light millisecond
constexpr double kPhaseLimit = 1171.0;  // metres of the fine phase range before the offset moves
constexpr double kPhaseStep = 2000.0;   // cycles
// Index order of efSats_, efSignals_ and efBlocks_; it differs from the block order below, where
// BDS comes before GLONASS.
constexpr int16_t kSystems[7] = {SysGps, SysGlonass, SysBds, SysGalileo, SysSbas, SysQzss, SysIrnss};
// Block order of the body.
constexpr int16_t kBlockOrder[7] = {SysGps, SysBds, SysGlonass, SysGalileo, SysSbas, SysQzss, SysIrnss};

// Linear search over kSystems; -1 for any system outside the seven, which callers use to skip a
// satellite.
int SystemIndex(int16_t system)
{
    for (int i = 0; i < 7; ++i)
        if (kSystems[i] == system)
            return i;
    return -1;
}

// Maps a signal key to its system by the key's thousands range, e.g. 1042 to GPS; 0 for a key
// outside every range, such as 7000.
int16_t SystemOfKey(int32_t key)
{
    struct Range {
        int32_t first, last;
        int16_t system;
    };
    // QZSS reaches code 59: its L6 signals (50 to 52) have ids like those of the other bands.
    static constexpr Range kRanges[] = {
        {1000, 1059, SysGps},     {2000, 2029, SysGlonass}, {3000, 3049, SysSbas}, {4000, 4069, SysBds},
        {5000, 5069, SysGalileo}, {6000, 6059, SysQzss},    {8000, 8049, SysIrnss}};
    for (const Range& r : kRanges)
        if (key >= r.first && key <= r.last)
            return r.system;
    return 0;
}

// Carrier frequency in MHz of a system's signal code (k: GLONASS frequency number); 0 when unknown.
double CarrierMHz(int16_t system, int32_t code, int k)
{
    // The code's tens digit picks the band, e.g. code 12 is band 1; for GLONASS bands 0 and 1 the
    // frequency number moves the carrier, so k = 1 gives 1602.5625 MHz.
    const int band = code / 10;
    switch (system) {
    case SysGlonass:
        return band == 0 ? 1602.0 + k * 0.5625 : band == 1 ? 1246.0 + k * 0.4375 : band == 2 ? 1202.025 : 0;
    case SysGalileo: {
        static constexpr double kBands[] = {1575.42, 1207.14, 1191.795, 0, 1176.45, 1278.75};
        return band < 6 ? kBands[band] : 0;
    }
    case SysBds: {
        static constexpr double kBands[] = {1561.098, 1207.14, 1268.52};
        return band < 3 ? kBands[band] : 0;
    }
    default: {
        static constexpr double kBands[] = {1575.42, 1227.60, 0, 0, 1176.45, 1278.75};
        return band < 6 ? kBands[band] : 0;
    }
    }
}

// A value rounded for a signed field of the given width, or the field's no-value pattern when it does
// not fit (the pattern itself is the field's most negative number).
int32_t SignedField(double v, int bits, int32_t noValue)
{
    // For 20 bits the limit is 524288, so the field holds -524287 to 524287 and the pattern at
    // -524288 stays free.
    const double limit = std::ldexp(1.0, bits - 1);
    if (!std::isfinite(v) || v <= -limit || v >= limit)
        return noValue;
    // The cast truncates toward zero; callers round before calling.
    return static_cast<int32_t>(v);
}

// A non-finite value maps to low; e.g. a C/N0 of 45.3 dB-Hz times 16 is 724.8, which gives 724.
int32_t ClampWhole(double v, int32_t low, int32_t high)
{
    if (!std::isfinite(v))
        return low;
    return v < low ? low : v > high ? high : static_cast<int32_t>(v);
}

// Direction byte of an angle in radians and a resolution of 1/perRadian; 255 when it has no place.
uint8_t DirectionByte(double radians, double perRadian, int high)
{
    // With 90/pi per radian, pi radians gives 90 (2-degree steps up to 179); with 360/pi, pi/2
    // gives 180 (half-degree steps). A negative or overflowing value gives the no-direction byte.
    const double v = std::trunc(radians * perRadian);
    return (std::isfinite(v) && v >= 0 && v <= high) ? static_cast<uint8_t>(v) : ef::kNoDirection;
}
} // namespace

int ResetSystemRecord(SystemBlockRecord& r)
{
    std::fill(std::begin(r.satMask), std::end(r.satMask), 0);
    std::fill(std::begin(r.sigMask), std::end(r.sigMask), 0);
    r.cellMask.clear();
    r.satCount = r.sigCount = r.cellCount = 0;
    for (auto* list : {&r.azimuth, &r.elevation, &r.channel, &r.roughMs, &r.roughFraction, &r.roughRate,
                       &r.finePseudorange, &r.finePhase, &r.lockTime, &r.cnr, &r.fineRate})
        list->clear();
    return 0;
}

// Builds the per-system signal tables and satellite cells of one epoch, then fills each system
// record from them. efBlocks_ must be filled here before EncodeSystemBlock reads it.
void CGenKvlRinex::CollectObsCells(const GnssEpoch40& epoch)
{
    for (int i = 0; i < 7; ++i) {
        efSats_[i].clear();
        efSignals_[i].clear();
    }
    // The set drops duplicate keys and orders them ascending.
    std::set<int32_t> keys;
    if (!epoch.signalKeys.empty()) {
        for (const auto& entry : epoch.signalKeys)
            keys.insert(entry.first);
    } else {
        for (const auto& [number, sat] : epoch.sats) {
            m_SV sv{};
            if (number == 0)
                continue;
            SVConvertTOm_SV(&number, &sv);
            if (SystemIndex(sv.system) < 0)
                continue;
            for (const ObsValue& v : sat.values)
                keys.insert(v.code + gnss::SignalKeyBase(sv.system));
        }
    }
    for (int32_t key : keys) {
        // Keys from 20000 up are not signal keys. key % 1000 is the signal code, and the map is
        // ordered by MSM id, which fixes the signal mask order. A later key with the same id
        // replaces an earlier one.
        const int16_t system = key < 20000 ? SystemOfKey(key) : 0;
        int32_t id = 0;
        if (system != 0 && ef::MsmSignalId(system, key % 1000, &id) && id != 0)
            efSignals_[SystemIndex(system)][id] = key % 1000;
    }

    for (const auto& [number, sat] : epoch.sats) {
        m_SV sv{};
        if (number == 0)
            continue;
        SVConvertTOm_SV(&number, &sv);
        const int index = SystemIndex(sv.system);
        // The masks hold PRN 1 to 64 only: a satellite numbered beyond them has no place in a block.
        if (index < 0 || sv.PRN < 1 || sv.PRN > ef::kMaxSatellites)
            continue;
        // operator[] creates the satellite. The map is ordered by PRN, so FillSystemRecord walks
        // satellites in satellite-mask order.
        BlockSatellite& b = efSats_[index][sv.PRN];
        if (sv.system == SysGlonass)
            b.freqNo = sat.freqNo;
        b.azimuth = b.elevation = ef::kNoDirection;
        if (const auto g = epoch.geometry.find(number); g != epoch.geometry.end()) {
            double azimuth = g->second.azimuth;
            // An azimuth of -pi/2 becomes 3pi/2, which gives byte 135.
            if (azimuth < 0)
                azimuth += 2 * std::numbers::pi; // the same direction, within the byte's range
            b.azimuth = DirectionByte(azimuth, 90.0 / std::numbers::pi, 179);
            b.elevation = DirectionByte(g->second.elevation, 360.0 / std::numbers::pi, 180);
        }
        for (const ObsValue& v : sat.values) {
            // Values of several kinds add into one cell per signal code. A range value marks the
            // lock time as none (-1), and a lock-time value sets it, so whichever comes later in
            // the list wins.
            ObsCell& c = b.cells[v.code];
            switch (v.kind) {
            case gnss::KindRange:
                c.lockTime = -1;
                c.pseudorange += v.value;
                break;
            case 50:
            case 52:
            case 54: c.pseudorange += v.value; break;
            case gnss::KindPhase:
            case 51:
            case 53:
            case 55: c.carrierPhase += v.value; break;
            case gnss::KindDoppler: c.doppler = v.value; break;
            case gnss::KindCnr: c.cnr = v.value; break;
            case gnss::KindLockTime: c.lockTime = v.value; break;
            default: break;
            }
        }
    }
    for (int16_t system : kBlockOrder) {
        const int i = SystemIndex(system);
        FillSystemRecord(system, efSats_[i], efSignals_[i], efBlocks_[i]);
    }
}

// Produces parallel lists: one entry per satellite that has a cell (rough values, channel,
// directions) and one per cell in satellite-then-signal order (fine values). The rough values come
// from a satellite's first cell in signal-id order, and every fine value is relative to them.
int CGenKvlRinex::FillSystemRecord(int16_t system, const BlockSatelliteMap& sats,
                                   const BlockSignalMap& signals, SystemBlockRecord& r)
{
    ResetSystemRecord(r);
    r.sigCount = static_cast<int32_t>(signals.size());
    for (const auto& entry : signals)
        r.sigMask[entry.first - 1] = 1;
    int32_t s = 0;
    for (const auto& [prn, sat] : sats) {
        // A GLONASS satellite with no frequency number has no known carrier and is left out
        // entirely.
        if (system == SysGlonass && sat.freqNo == gnss::kFreqNotGiven)
            continue;
        std::vector<uint8_t> row(signals.size(), 0);
        int32_t d = 0, e = 0, f = 0;
        bool first = true;
        size_t c = 0;
        for (const auto& [id, code] : signals) {
            ++c;
            const auto found = sat.cells.find(code);
            if (found == sat.cells.end())
                continue;
            const ObsCell& cell = found->second;
            row[c - 1] = 1;
            ++r.cellCount;
            // E.g. GPS band 0 at 1575.42 MHz gives about 0.1903 m.
            const double lambda = gnss::kSpeedOfLight / (CarrierMHz(system, code, sat.freqNo) * 1e6);
            const double rho = cell.pseudorange;
            int32_t fine = 0;
            if (first) {
                first = false;
                // E.g. 21,000,000 m is 70.0485 ms, so d = 70. The remainder of 0.0485 ms times
                // 1024 is 49.6, which rounds to e = 50. The fine value is (0.04846 - 50/1024) ms
                // times 2^29, about -197,600, which fits in 20 bits.
                const double whole = std::trunc(rho / kLightMs);
                d = std::isfinite(whole) && whole >= 0 && whole < ef::kNoRoughRange
                        ? static_cast<int32_t>(whole)
                        : ef::kNoRoughRange;
                if (d != ef::kNoRoughRange) {
                    e = static_cast<int32_t>(std::trunc((rho - d * kLightMs) / kLightMs * 1024 + 0.5));
                    // The remainder rounded up to a whole millisecond, so it carries into d.
                    if (e == 1024) {
                        d += 1;
                        e = 0;
                    }
                }
                if (d == ef::kNoRoughRange) {
                    e = 0;
                    fine = ef::kNoFinePseudorange;
                } else {
                    fine = SignedField(std::floor(std::ldexp(rho / kLightMs - (e / 1024.0 + d), 29) + 0.5),
                                       20, ef::kNoFinePseudorange);
                }
                // The rate in m/s is rounded to whole metres and must stay within 14 bits (below
                // 8192). A Doppler of 0 counts as no value.
                const double rate = lambda * cell.doppler;
                f = cell.doppler == 0 ? ef::kNoRoughRate
                                      : SignedField(std::trunc(rate + 0.5), 14, ef::kNoRoughRate);
                r.roughMs.push_back(d);
                r.roughFraction.push_back(e);
                r.roughRate.push_back(f);
            } else if (rho == 0 || d == ef::kNoRoughRange) {
                fine = ef::kNoFinePseudorange;
            } else {
                fine = SignedField(std::floor(std::ldexp(rho / kLightMs - (e / 1024.0 + d), 29) + 0.5), 20,
                                   ef::kNoFinePseudorange);
            }
            r.finePseudorange.push_back(fine);
            // -1 stays as no lock time; any other value becomes whole ms, clamped at 0.
            r.lockTime.push_back(cell.lockTime < 0 ? -1
                                                   : ClampWhole(std::trunc(cell.lockTime), 0, INT32_MAX));
            // C/N0 is kept in 1/16 dB-Hz steps, capped at 1023 (about 63.9 dB-Hz).
            r.cnr.push_back(ClampWhole(std::trunc(cell.cnr * 16), 0, 1023));

            const double phi = cell.carrierPhase;
            if (phi == 0) {
                r.finePhase.push_back(ef::kNoFinePhase);
            } else {
                // operator[] starts a new offset at 0. It persists from epoch to epoch in the
                // record, since resets keep phaseOffsets.
                double& o = r.phaseOffsets[prn - 1][code];
                double x = (phi - o) * lambda - (e / 1024.0 + d) * kLightMs;
                // Phase range minus rough range beyond 1171 m moves the offset by whole 2000-cycle
                // steps. E.g. with L1 and x = 5000 m, 26274 cycles rounds to 26000, leaving about
                // 52 m. The lock time is then set to 0 unless it is none.
                if (std::fabs(x) > kPhaseLimit && std::isfinite(x)) {
                    const double n = kPhaseStep * std::floor(x / lambda / kPhaseStep + 0.5);
                    o += n;
                    x -= n * lambda;
                    if (r.lockTime.back() != -1)
                        r.lockTime.back() = 0;
                }
                // Units of 2^-31 ms; 1171 m is about 8,388,370 units, just under 2^23, so a kept
                // phase fits the 24-bit field.
                r.finePhase.push_back(
                    SignedField(std::floor(std::ldexp(x / kLightMs, 31) + 0.5), 24, ef::kNoFinePhase));
            }
            const double rate = lambda * cell.doppler;
            // The difference from the rough rate is in 0.0001 m/s and must stay within 15 bits,
            // i.e. below 1.6384 m/s.
            r.fineRate.push_back(
                rate == 0 ? ef::kNoFineRate
                          : SignedField(std::trunc((rate - f) * 10000 + 0.5), 15, ef::kNoFineRate));
        }
        // A satellite with no cell adds no mask bit, row or per-satellite entry.
        if (first)
            continue; // no cell
        r.satMask[prn - 1] = 1;
        r.cellMask.insert(r.cellMask.end(), row.begin(), row.end());
        // Frequency number plus 7 in 4 bits: k = -7 gives 0 and k = 6 gives 13. Other systems keep
        // 0, which gives 7.
        r.channel.push_back((static_cast<int8_t>(sat.freqNo) + 7) & 0xF);
        r.azimuth.push_back(sat.azimuth);
        r.elevation.push_back(sat.elevation);
        ++s;
    }
    r.satCount = s;
    return 1;
}

// Splits a system's satellites into as many blocks as the cell limit needs, walking the per-cell
// lists with cellAt alongside the per-satellite ones.
void CGenKvlRinex::EncodeSystemBlock(int16_t system, int32_t& blockCount)
{
    const int index = SystemIndex(system);
    if (index < 0)
        return;
    const SystemBlockRecord& r = efBlocks_[index];
    if (r.cellCount == 0 || r.sigCount == 0)
        return;
    uint32_t sigMask = 0;
    for (int j = 0; j < ef::kMaxSignals; ++j)
        if (r.sigMask[j])
            sigMask |= 1u << (31 - j);
    std::vector<int32_t> prns;
    for (int i = 0; i < ef::kMaxSatellites; ++i)
        if (r.satMask[i])
            prns.push_back(i + 1);
    // A block holds at most 256 cell-mask bits: more satellites go on in further blocks of the system.
    const size_t perBlock = static_cast<size_t>(ef::kMaxCells / r.sigCount);
    const size_t nsig = static_cast<size_t>(r.sigCount);
    size_t cellAt = 0;
    for (size_t from = 0; from < prns.size(); from += perBlock) {
        const size_t to = std::min(prns.size(), from + perBlock);
        ef::EfBlockFields f;
        f.system = static_cast<uint8_t>(ef::SystemColumn(system));
        f.sigMask = sigMask;
        for (size_t s = from; s < to; ++s) {
            f.satMask |= uint64_t{1} << (64 - prns[s]);
            f.azimuth.push_back(r.azimuth[s]);
            f.elevation.push_back(r.elevation[s]);
            f.roughMs.push_back(r.roughMs[s]);
            f.channel.push_back(r.channel[s]);
            f.roughFraction.push_back(r.roughFraction[s]);
            f.roughRate.push_back(r.roughRate[s]);
            f.directionFlag |= r.azimuth[s] != ef::kNoDirection || r.elevation[s] != ef::kNoDirection;
        }
        f.cellMask.assign(r.cellMask.begin() + static_cast<std::ptrdiff_t>(from * nsig),
                          r.cellMask.begin() + static_cast<std::ptrdiff_t>(to * nsig));
        // The count that f.Cells() gives for this block's mask slice is the number of per-cell
        // entries to take from cellAt on.
        const size_t cells = static_cast<size_t>(f.Cells());
        for (size_t x = cellAt; x < cellAt + cells; ++x) {
            f.finePseudorange.push_back(r.finePseudorange[x]);
            f.finePhase.push_back(r.finePhase[x]);
            f.lockIndicator.push_back(ef::LockTimeIndicator(r.lockTime[x]));
            f.cnr.push_back(r.cnr[x]);
            f.fineRate.push_back(r.fineRate[x]);
            f.lockFlag |= r.lockTime[x] != -1;
        }
        cellAt += cells;
        // Optional lists are dropped when none of their entries carries a value: directions when
        // all are none, lock indicators when all lock times are -1, and channels outside GLONASS.
        if (!f.directionFlag)
            f.azimuth.clear(), f.elevation.clear();
        if (!f.lockFlag)
            f.lockIndicator.clear();
        if (system != SysGlonass)
            f.channel.clear();
        std::vector<uint8_t> block;
        // cellAt has already moved past a block that fails to pack, so the following blocks stay
        // aligned with their cells.
        if (!ef::PackSystemBlock(f, block))
            continue;
        // The frame's u16 length (with the 2 bytes of a body sum) bounds what an epoch can carry.
        if (frame_.size() + block.size() + 2 > ef::kMaxFrameSize)
            return;
        frame_.insert(frame_.end(), block.begin(), block.end());
        ++blockCount;
    }
}

void CGenKvlRinex::BuildObsBody(const GnssEpoch40& epoch)
{
    static constexpr int32_t kExtraKeys[4] = {20001, 20002, 20003, 20004};
    // Bit 1 is set when any of the four extra values is present.
    uint8_t flags = 1;
    for (int32_t key : kExtraKeys)
        if (epoch.extra.count(key))
            flags |= 2;
    frame_.push_back(21);
    frame_.push_back(flags);
    ef::PutLe(frame_, 1034, 2);
    for (int32_t key : kExtraKeys) {
        const auto found = epoch.extra.find(key);
        // An absent extra value is written as 0.
        ef::PutF32(frame_, found == epoch.extra.end() ? 0.0f : static_cast<float>(found->second));
    }
    // The block count is known only after encoding, so a zero byte is reserved here and patched at
    // the end; it holds at most 255.
    const size_t countAt = frame_.size();
    frame_.push_back(0);
    CollectObsCells(epoch);
    int32_t blocks = 0;
    for (int16_t system : kBlockOrder)
        EncodeSystemBlock(system, blocks);
    frame_[countAt] = static_cast<uint8_t>(blocks);
}
