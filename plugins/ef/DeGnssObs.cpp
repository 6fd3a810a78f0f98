// EF observation messages: 1001 in its two field orders, and the compact multi-system message 1004.
#include <cmath>

#include "DeGnss.h"
#include "ef/EfObsBlock.h"
#include "rtcm/MsmSignalMap.h"

namespace {
constexpr double kPi = 3.141592653589793;
// The high range byte counts 2^32 millimetres: high 1 and low 500 give 4294967.296 + 0.5 m.
constexpr double kHighPart = 4294967.296; // 2^32 thousandths
// Compact ranges arrive in milliseconds of light travel and are turned into metres with this
// factor.
constexpr double kLightMs = 299792.458;   // metres per light millisecond
constexpr double kSpeedOfLight = 299792458.0;
// The code given to signals with no known mapping.
constexpr int32_t kUnknown = 20000;
// The satellite block's fields reach offset 26 and the alternative order keeps its count at 27,
// hence 28 bytes. The signal block's last field is the u16 lock at 18, hence 20 bytes.
constexpr size_t kSatBlockMin = 28; // fields to offset 26 and the signal count
constexpr size_t kSigBlockMin = 20;

// Offsets within a 1001 satellite block and signal block for the two sync patterns.
struct ObsLayout {
    // The signal and code offsets coincide, as do the satellite and system offsets, because the
    // layout decides which reading applies.
    size_t signal, satellite; // layout 0: signal byte and u16 satellite number
    size_t code, system, prn; // other layouts
    size_t rangeHigh, rangeLow, phaseLow, phaseHigh;
    bool countAtEnd; // the count of further signals is the block's last byte (else at 27)
    size_t diffHigh, diffLow, sigPhaseLow, sigPhaseHigh;
};
// The alternative order moves the signal byte to 3, the range's low word to 4 and its high byte to
// 8, and swaps the two phase words. Its signal blocks also swap the difference and phase parts.
constexpr ObsLayout kMain = {1, 2, 1, 2, 3, 4, 5, 13, 17, true, 2, 3, 9, 13};
constexpr ObsLayout kAlt = {3, 1, 3, 1, 2, 8, 4, 17, 13, false, 4, 2, 13, 9};

// Satellite number bases of the compact message's systems; -1 for the others.
int32_t NumberBase(int16_t system)
{
    // Bases make numbers unique across systems: GPS PRN 5 is 5 and Galileo PRN 5 is 1029.
    // CompactBlock stores no geometry for systems that get -1.
    switch (system) {
    case SysGps: return 0;
    case SysGlonass: return 37;
    case SysGalileo: return 1024;
    case SysBds: return 256;
    case SysIrnss: return 2048;
    case SysSbas: return 1792;
    case SysQzss: return 1280;
    default: return -1;
    }
}

// Range and phase are always written. Doppler counts 0.0001 units and is kept only when nonzero
// (12345 gives 1.2345). CNR counts quarters (180 gives 45). A lock of 0xFFFF means none.
void StoreSignal(std::map<int32_t, double>& obs, double range, double phase, int32_t doppler, uint8_t cnr,
                 uint16_t lock)
{
    obs[gnss::KindRange] = range;
    obs[gnss::KindPhase] = phase;
    if (doppler != 0)
        obs[gnss::KindDoppler] = doppler * 0.0001;
    obs[gnss::KindCnr] = cnr * 0.25;
    if (lock != 0xFFFF)
        obs[gnss::KindLockTime] = lock;
}
} // namespace

// The low nibble picks the row and the high nibble the column, so 0x21 gives band 1, type 2 and
// code 12. Types above 4 use kOtherType, and bands above 6 are unknown.
int32_t DeGnss::SignalCode(uint8_t signal)
{
    static constexpr int32_t kCodes[7][5] = {{0, 1, kUnknown, kUnknown, kUnknown},
                                             {10, 11, 12, 17, 18},
                                             {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown},
                                             {20, 20, 21, 22, 20},
                                             {0, 0, kUnknown, kUnknown, kUnknown},
                                             {10, 10, 11, 12, 10},
                                             {20, 20, 21, 22, 20}};
    // Tracking types above 4.
    static constexpr int32_t kOtherType[7] = {kUnknown, kUnknown, kUnknown, 20, kUnknown, 10, 20};
    const int band = signal & 15, type = signal >> 4;
    if (band > 6)
        return kUnknown;
    return type <= 4 ? kCodes[band][type] : kOtherType[band];
}

void DeGnss::ObsMain(ByteReader& r)
{
    // Pattern 1, the second sync, selects the alternative field order.
    DecodeObs(r, head_.pattern == 1);
}

void DeGnss::DecodeObs(ByteReader& r, bool alternative)
{
    const ObsLayout& L = alternative ? kAlt : kMain;
    StartEpoch();
    size_t at = kHeadLength;
    // head_.count is the number of satellite blocks, and each block starts with its own length
    // byte.
    for (int32_t n = 0; n < head_.count; ++n) {
        const size_t b = r.U8(at);
        // Blocks are followed by their lengths: each must hold its fields and lie inside the frame.
        if (b < kSatBlockMin || !r.Has(at, b)) {
            status_->resultCode = ResultNotHandled;
            return;
        }
        int32_t sat = 0, code = 0;
        if (head_.layout == 0) {
            sat = r.U16(at + L.satellite);
            code = SignalCode(r.U8(at + L.signal));
        } else {
            code = r.U8(at + L.code);
            const m_SV sv{
                static_cast<int16_t>(r.U8(at + L.system)), static_cast<int16_t>(r.U8(at + L.prn)), {}};
            m_SVConvertTOSV(&sv, &sat);
        }
        SatObs& s = FindOrAddSat(sat);
        // A low word of 20000000 and a high byte of 0 give 20000 m.
        const double range = r.U32(at + L.rangeLow) * 0.001 + r.U8(at + L.rangeHigh) * kHighPart;
        const double phase = r.U32(at + L.phaseHigh) * kHighPart + r.U32(at + L.phaseLow) * 0.001;
        // Doppler, CNR and lock sit at the same offsets, 9, 21 and 22, in both orders.
        StoreSignal(s.obs[code], range, phase, r.I32(at + 9), r.U8(at + 21), r.U16(at + 22));
        s.freqNo = r.I8(at + 24);
        const uint8_t elevation = r.U8(at + 25), azimuth = r.U8(at + 26);
        // 255 in either byte means no direction. Elevation counts half degrees and azimuth counts
        // two degrees: 90 and 90 give pi/4 and pi/2 radians.
        if (elevation != 255 && azimuth != 255) {
            SatGeom& g = epoch.geometry[sat];
            g.elevation = elevation * kPi / 360;
            g.azimuth = azimuth * kPi / 90;
        }
        const int32_t more = r.U8(L.countAtEnd ? at + b - 1 : at + 27);
        // Signal blocks follow the satellite block directly, and the next satellite begins after
        // the last of them.
        size_t p = at + b;
        for (int32_t m = 0; m < more; ++m) {
            const size_t c = r.U8(p);
            if (c < kSigBlockMin || !r.Has(p, c)) {
                status_->resultCode = ResultNotHandled;
                return;
            }
            // In layout 0 the signal byte goes through SignalCode; in other layouts it is the code
            // itself.
            const int32_t sigCode = head_.layout == 0 ? SignalCode(r.U8(p + 1)) : r.U8(p + 1);
            // A signed 24-bit difference of millimetres from a signed high byte and the low 16 bits.
            const int32_t diff = r.I8(p + L.diffHigh) * 65536 + r.U16(p + L.diffLow);
            const double sigPhase = r.U32(p + L.sigPhaseHigh) * kHighPart + r.U32(p + L.sigPhaseLow) * 0.001;
            // A signal's range is the satellite's range plus the difference: a high byte of -1 and
            // low 65535 give -1 mm, so range - 0.001 m.
            StoreSignal(s.obs[sigCode], range + diff * 0.001, sigPhase, r.I32(p + 5), r.U8(p + 17),
                        r.U16(p + 18));
            p += c;
        }
        at = p;
    }
    if (head_.layout == 1)
        epoch.extra[100] = 1.0;
}

// Head blocks chain while flag 0x80 is set. Each starts with its length and flags. Flag 1 adds a
// u16 version at +2, and flag 2 adds four float biases after it, kept under extra keys
// 20001-20004.
void DeGnss::CompactObs(ByteReader& r)
{
    StartEpoch();
    const size_t end = r.size();
    size_t at = kHeadLength;
    int32_t version = 0;
    for (;;) {
        const size_t h = r.U8(at);
        const uint8_t flags = r.U8(at + 1);
        // A head block must move on, or the blocks after it are never reached.
        if (h < 2 || at + h > end)
            return;
        // Only the last head block's version reaches CompactBlock, where GLONASS needs at least
        // 1033.
        version = (flags & 1) ? r.U16(at + 2) : 0;
        if (flags & 2) {
            const size_t bias = at + ((flags & 1) ? 4 : 2);
            for (int i = 0; i < 4; ++i)
                epoch.extra[20001 + i] = r.F32(bias + 4 * static_cast<size_t>(i));
        }
        at += h;
        if (!(flags & 0x80))
            break;
    }
    // The final head block's last byte counts the system blocks that follow, each led by its u16
    // length.
    const int32_t blocks = r.U8(at - 1);
    for (int32_t k = 0; k < blocks && at + 2 <= end; ++k) {
        const size_t s = r.U16(at);
        // The block gets every byte to the frame's end and checks its own length. Its return value
        // is not used here.
        CompactBlock(r.Ptr(at, end - at), end - at, version);
        // A length below 2 would not move on, so the loop stops.
        if (s < 2)
            return;
        at += s;
    }
}

bool DeGnss::CompactBlock(const uint8_t* block, size_t size, int32_t version)
{
    ef::EfBlockFields f;
    // A block that claims more than the frame holds, or whose fields run past its length, gives nothing.
    if (!ef::UnpackSystemBlock(block, size, f))
        return false;
    const int16_t system = ef::SystemOfColumn(f.system);
    const size_t nsig = static_cast<size_t>(f.Signals());
    // Layouts below 3 allow at most 64 cells.
    if (head_.layout < 3 && f.cellMask.size() > 64)
        return false;
    std::vector<int32_t> codes;
    carriers_.clear();
    // The signal mask is read from its top bit down: bit 31 is signal 1. codes and carriers_ keep
    // the order of the cell columns.
    for (int j = 0; j < ef::kMaxSignals; ++j) {
        if (!(f.sigMask & (1u << (31 - j))))
            continue;
        int32_t code = kUnknown;
        double kHz = rtcm::kUnknownSignalKHz;
        rtcm::MsmSignalToCode(system, j + 1, &code, &kHz);
        codes.push_back(code);
        carriers_.push_back(kHz);
    }
    // Rejected systems still walk their cells so that x keeps counting, but nothing is stored for
    // them.
    bool accepted = false;
    switch (system) {
    case SysGps:
    case SysBds: accepted = true; break;
    case SysGlonass: accepted = version >= 1033; break;
    case SysGalileo:
    case SysIrnss:
    case SysSbas:
    case SysQzss: accepted = head_.layout >= 3; break;
    default: break;
    }
    const int32_t base = NumberBase(system);
    size_t s = 0, x = 0;
    // The satellite mask is read from its top bit down: PRN 1 is bit 63.
    for (int prn = 1; prn <= ef::kMaxSatellites; ++prn) {
        if (!(f.satMask & (uint64_t{1} << (64 - prn))))
            continue;
        const int32_t sat = base + prn;
        // Geometry of a system without a number base would land on other satellites' numbers.
        if (f.directionFlag && base >= 0 && f.azimuth[s] != ef::kNoDirection &&
            f.elevation[s] != ef::kNoDirection) {
            SatGeom g;
            g.azimuth = f.azimuth[s] * kPi / 90;
            g.elevation = f.elevation[s] * kPi / 360;
            epoch.geometry[sat] = g;
        }
        const bool glonass = system == SysGlonass;
        // GLONASS channels are stored offset by 7: channel 10 gives k = 3.
        const int32_t k = glonass ? f.channel[s] - 7 : 0;
        SatObs* so = nullptr;
        if (accepted) {
            so = &FindOrAddSat(sat);
            so->freqNo = glonass ? static_cast<int8_t>(k) : gnss::kFreqNotGiven;
        }
        // The rough range is in milliseconds plus 1/1024 parts: 70 and 512 give 70.5 ms.
        const double rough = f.roughMs[s] + f.roughFraction[s] / 1024.0;
        for (size_t j = 0; j < nsig; ++j) {
            if (!f.cellMask[s * nsig + j])
                continue;
            // x counts set cells across all satellites and indexes the per-cell arrays, while s
            // indexes the per-satellite ones.
            const size_t cell = x++;
            if (!so || f.finePseudorange[cell] == ef::kNoFinePseudorange || f.roughMs[s] == ef::kNoRoughRange)
                continue;
            double kHz = carriers_[j];
            // GLONASS carriers follow from k: for codes 0 and 1, k = 3 gives 1602000 + 1687.5 =
            // 1603687.5 kHz.
            if (kHz == rtcm::kGlonassChannelMarker && glonass) {
                if (codes[j] == 0 || codes[j] == 1)
                    kHz = 1602000 + 562.5 * k;
                else if (codes[j] == 10 || codes[j] == 11)
                    kHz = 1246000 + 437.5 * k;
            }
            std::map<int32_t, double>& obs = so->obs[codes[j]];
            // Fine ranges count 2^-29 ms. 70.5 ms times kLightMs is about 21135368 m.
            obs[gnss::KindRange] = (f.finePseudorange[cell] * std::ldexp(1.0, -29) + rough) * kLightMs;
            if (f.finePhase[cell] != ef::kNoFinePhase) {
                // Fine phase counts 2^-31 ms, and milliseconds times kHz give cycles: 1 ms at
                // 1575420 kHz is 1575420 cycles.
                obs[gnss::KindPhase] = (f.finePhase[cell] * std::ldexp(1.0, -31) + rough) * kHz;
                if (f.lockFlag)
                    obs[gnss::KindLockTime] = static_cast<double>(ef::ExpandLockTime(f.lockIndicator[cell]));
                // CNR counts sixteenths: 720 gives 45.
                obs[gnss::KindCnr] = f.cnr[cell] * 0.0625;
            }
            if (f.fineRate[cell] != ef::kNoFineRate && f.roughRate[s] != ef::kNoRoughRate)
                obs[gnss::KindDoppler] =
                    (f.fineRate[cell] * 0.0001 + f.roughRate[s]) * kHz * 1000 / kSpeedOfLight;
        }
        ++s;
    }
    return accepted;
}
