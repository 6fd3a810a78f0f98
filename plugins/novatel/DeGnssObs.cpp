// NovAtel range and compressed range logs into one epoch each; satellite numbering and the signal map,
// which also spots the signals only ComNav and Unicore receivers send.
#include <cmath>

#include "DeGnss.h"

namespace {
// Range records start at offset 32 and are 44 bytes each, or 24 bytes in the compressed log;
// FittingRecords keeps the 4 trailing CRC bytes out of reach.
constexpr size_t kFirstRecord = 32;
constexpr size_t kRangeRecord = 44;
constexpr size_t kRangeCmpRecord = 24;
constexpr size_t kCrcBytes = 4;
constexpr double kRollOver = 8388608.0; // 2^23 cycles
// Records below this C/N0 still create the satellite entry and set its frequency number, but store
// no observation.
constexpr double kMinCnr = 10.0;

enum TrackSystem { TsGps = 0, TsGlonass = 1, TsSbas = 2, TsGalileo = 3, TsBds = 4, TsQzss = 5, TsNavic = 6 };

double Wave(double mhz)
{
    return gnss::kSpeedOfLight / (mhz * 1e6);
}

bool Counts(uint32_t trackingState, double range)
{
    // Only tracking states 0, 4 and 11 are accepted, and only with a range strictly between 0 and
    // 99999999.
    return (trackingState == 0 || trackingState == 4 || trackingState == 11) && range > 0 &&
           range < 99999999.0;
}
} // namespace

int32_t DeGnss::SatNumber(int32_t prn, int32_t system, int32_t variant)
{
    static constexpr int32_t kBase[] = {0, 0, 1673, 1024, 256, 1280, 2048};
    // PRN 0 maps to 32 plus the system base. In the Unicore variant, PRNs above 160 first lose
    // 160. Then, outside QZSS and SBAS, PRNs above 140 lose 140. Examples: Galileo PRN 5 gives
    // 1029 and QZSS PRN 193 gives 1281.
    if (prn == 0)
        return 32 + (system >= 0 && system <= TsNavic ? kBase[system] : 0);
    if (prn > 160 && variant == VarUnicore)
        prn -= 160;
    if (prn > 140 && system != TsQzss && system != TsSbas)
        prn -= 140;
    if (prn >= 193 && system == TsQzss)
        return prn + 1088;
    return prn + (system >= 0 && system <= TsNavic ? kBase[system] : 0);
}

DeGnss::Signal DeGnss::SignalCode(int32_t system, int32_t type, int32_t k)
{
    // GLONASS wavelengths follow the channel k; k=0 gives 1602 MHz on L1, and each step adds
    // 0.5625 MHz.
    const double gloL1 = gnss::kSpeedOfLight / (1602e6 + 562500.0 * k);
    const double gloL2 = gnss::kSpeedOfLight / (1246e6 + 437500.0 * k);
    // tell switches variant to a seen value unless the variant is already one of the two kept
    // values.
    auto tell = [this](int32_t to, int32_t keep1, int32_t keep2) {
        if (variant != keep1 && variant != keep2)
            variant = to;
    };
    switch (system) {
    case TsGps:
    case TsSbas:
    case TsQzss:
        switch (type) {
        case 2: tell(VarComNavSeen, VarComNav, VarUnicoreChecked); return {40, Wave(1176.45)};
        case 5: return {11, Wave(1227.60)};
        case 6: return {40, Wave(1176.45)};
        case 9: return {12, Wave(1227.60)};
        case 14: return {41, Wave(1176.45)};
        case 17: return {19, Wave(1227.60)};
        case 21: tell(VarUnicoreSeen, VarUnicore, VarUnicoreFrame); return {40, Wave(1176.45)};
        case 27: return {50, Wave(1278.75)};
        default: return {0, Wave(1575.42)};
        }
    case TsGlonass:
        switch (type) {
        case 0: return {0, gloL1};
        case 1: return {10, gloL2};
        case 5: return {11, gloL2};
        default: return {1, gloL1};
        }
    case TsGalileo:
        switch (type) {
        case 1:
        case 2: return {0, Wave(1575.42)};
        case 6: return {52, Wave(1278.75)};
        case 7: return {50, Wave(1278.75)};
        case 12: return {41, Wave(1176.45)};
        case 17: return {11, Wave(1207.14)};
        case 20: return {21, Wave(1191.795)};
        default: return {0, 1.0};
        }
    case TsBds:
        switch (type) {
        case 0:
        case 4: return {0, Wave(1561.098)};
        case 1:
        case 17: return {10, Wave(1207.14)};
        case 2:
        case 6: return {20, Wave(1268.52)};
        case 3: tell(VarComNavSeen, VarComNav, VarComNav); return {1, Wave(1561.098)};
        // The code for this type depends on whether the variant is plain NovAtel.
        case 5: return {variant == VarNovatel ? 10 : 11, Wave(1207.14)};
        case 7: return {30, Wave(1575.42)};
        case 8: tell(VarComNavSeen, VarComNav, VarComNav); return {30, Wave(1575.42)};
        case 9: return {40, Wave(1176.45)};
        // B2b of the BDS-3 satellites: a signal of its own, not the B1I that unknown types fall back to.
        case 11: return {13, Wave(1207.14)};
        case 12: tell(VarComNavSeen, VarComNav, VarComNav); return {40, Wave(1176.45)};
        case 14: tell(VarComNavSeen, VarComNav, VarComNav); return {21, Wave(1268.52)};
        case 21: tell(VarUnicoreSeen, VarUnicore, VarUnicoreFrame); return {20, Wave(1268.52)};
        default: return {0, Wave(1561.098)};
        }
    case TsNavic: return {44, Wave(1176.45)}; // the receivers track NavIC on L5 (SPS)
    default: return {0, 1.0};
    }
}

uint32_t DeGnss::FittingRecords(const ByteReader& r, uint32_t count, size_t first, size_t size)
{
    // Records end before the frame's CRC; a count from the log never walks past them.
    const size_t end = r.size() >= kCrcBytes ? r.size() - kCrcBytes : 0;
    // Example: a 100-byte frame with records of 40 bytes from offset 40 has end 96 and fit
    // (96-40)/40 = 1, so a logged count of 3 is cut to 1. Frames ending at or before first give 0.
    const size_t fit = end > first ? (end - first) / size : 0;
    return count < fit ? count : static_cast<uint32_t>(fit);
}

void DeGnss::EpochHead(ByteReader& r)
{
    ResetEpochs();
    epoch.time.week = r.I16(14);
    // lastWeek keeps the week of the latest range log.
    lastWeek = epoch.time.week;
    epoch.time.secondsOfWeek = r.I32(16) / 1000.0;
    WSymds(&epoch.time);
}

void DeGnss::EndOfRangeLog()
{
    status_->resultCode = ResultEpoch;
    // For the two seen variants, typeId is zeroed along with the epoch result.
    if (variant == VarComNavSeen || variant == VarUnicoreSeen)
        status_->typeId = 0;
}

int DeGnss::DecodeRange(ByteReader& r, int32_t)
{
    EpochHead(r);
    const uint32_t count = FittingRecords(r, r.U32(28), kFirstRecord, kRangeRecord);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = kFirstRecord + i * kRangeRecord;
        const uint32_t track = r.U32(at + 40);
        const int32_t system = (track >> 16) & 7;
        const int32_t sat = SatNumber(r.I16(at), system, variant);
        const uint16_t freqField = r.U16(at + 2);
        // The frequency field minus 7 is read as a signed byte, so 10 gives 3 and 0 wraps to -7.
        const int32_t k = static_cast<int8_t>(static_cast<uint8_t>(freqField - 7));
        const Signal sig = SignalCode(system, (track >> 21) & 0x1F, k);
        const double range = r.F64(at + 4);
        if (!Counts(track & 0x0F, range))
            continue;
        SatObs& s = FindOrAddSat(sat);
        // The value 0xFF9C leaves the stored frequency number untouched.
        if (freqField != 0xFF9C)
            s.freqNo = static_cast<int8_t>(k);
        const double cnr = r.F32(at + 32);
        if (cnr < kMinCnr)
            continue;
        // A second record with the same satellite and code overwrites the first.
        auto& o = s.obs[sig.code];
        o[gnss::KindRange] = range;
        const double phase = r.F64(at + 16);
        // A zero phase is left out; any other phase is stored with its sign flipped.
        if (phase != 0)
            o[gnss::KindPhase] = -phase;
        o[gnss::KindDoppler] = r.F32(at + 28);
        o[gnss::KindLockTime] = r.F32(at + 36);
        o[gnss::KindCnr] = cnr;
    }
    EndOfRangeLog();
    return 1;
}

int DeGnss::DecodeRangeCmp(ByteReader& r, int32_t)
{
    EpochHead(r);
    const uint32_t count = FittingRecords(r, r.U32(28), kFirstRecord, kRangeCmpRecord);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = kFirstRecord + i * kRangeCmpRecord;
        const uint32_t track = r.U32(at);
        const int32_t system = (track >> 16) & 7;
        const uint32_t w1 = r.U32(at + 4);
        // The Doppler is a 28-bit two's complement value, so 0x0FFFFFFF gives -1; it is stored
        // divided by 256.
        int32_t doppler = static_cast<int32_t>(w1 & 0x0FFFFFFF);
        if (doppler & 0x08000000)
            doppler -= 0x10000000;
        // The range is 36 bits: the top 4 bits of w1 below the 32 bits at +8, in units of 1/128 m.
        const uint64_t rangeBits = (w1 >> 28) | (static_cast<uint64_t>(r.U32(at + 8)) << 4);
        const double range = static_cast<double>(rangeBits) / 128.0;
        double phase = r.U32(at + 12) / 256.0;
        const int32_t sat = SatNumber(r.U8(at + 17), system, variant);
        const uint32_t w4 = r.U32(at + 18);
        const double lock = (w4 & 0x1FFFFF) / 32.0;
        // A 5-bit field plus 20 gives C/N0 from 20 to 51.
        const double cnr = ((w4 >> 21) & 0x1F) + 20.0;

        // The frequency number of a slot comes from the table the GLONASS ephemerides keep; the table
        // holds slots 1..24 from index 0.
        int32_t k = 0;
        // Outside satellites 38..38+kGloSlots, or without options, k stays 0.
        if (system == TsGlonass && sat >= 38 && sat < 38 + kGloSlots && options_)
            k = options_->gloFreqNo[sat - 38];
        const Signal sig = SignalCode(system, (track >> 21) & 0x1F, k);
        // The phase is shifted by whole multiples of 2^23 cycles to lie closest to the range
        // divided by the wavelength; turns of 1.4 gives a shift of one roll-over.
        const double turns = (range / sig.wavelength + phase) / kRollOver;
        phase -= kRollOver * std::round(turns);
        if (!Counts(track & 0x1F, range))
            continue;
        SatObs& s = FindOrAddSat(sat);
        s.freqNo = static_cast<int8_t>(k);
        if (cnr < kMinCnr)
            continue;
        auto& o = s.obs[sig.code];
        o[gnss::KindRange] = range;
        o[gnss::KindPhase] = -phase;
        o[gnss::KindDoppler] = doppler / 256.0;
        o[gnss::KindLockTime] = lock;
        o[gnss::KindCnr] = cnr;
    }
    EndOfRangeLog();
    return 1;
}
