// SBF measurement epoch (block 4027): the satellites' first signals and the further signals given as
// offsets from them.
#include <cmath>

#include "DeGnss.h"

namespace {
constexpr size_t kFirstSubBlock = 20;
constexpr size_t kType1Length = 20;
constexpr size_t kType2Length = 12;
constexpr int kMaxType1 = 99;
constexpr int32_t kUnmapped = 20000;

constexpr double kL1 = 0.19029367279836487;
constexpr double kL2 = 0.24421021342456825;
constexpr double kL5 = 0.25482804879085386;
constexpr double kE6 = 0.23444180488758554;
constexpr double kE5b = 0.2483493695843067;
constexpr double kE5 = 0.251547000952345;
constexpr double kB1I = 0.19203948631027648;
constexpr double kB3I = 0.2363324646044209;

// Carrier of a signal type: a fixed wavelength, or one of the GLONASS bands that depend on the channel.
enum Band { Fixed, GloG1, GloG2, GloG3 };
struct SignalRow {
    int32_t code;
    Band band;
    double wavelength;
};
constexpr SignalRow kNone = {kUnmapped, Fixed, 0};
// By signal type 0 to 30; the types without a row keep the unmapped code and have no carrier here.
constexpr SignalRow kSignals[31] = {
    {0, Fixed, kL1},   //  0 GPS L1 C/A
    {1, Fixed, kL1},   //  1 GPS L1 P
    {11, Fixed, kL2},  //  2 GPS L2 P
    {10, Fixed, kL2},  //  3 GPS L2C
    {41, Fixed, kL5},  //  4 GPS L5
    kNone,             //  5 GPS L1C
    {0, Fixed, kL1},   //  6 QZSS L1 C/A
    {18, Fixed, kL2},  //  7 QZSS L2C
    {0, GloG1, 0},     //  8 GLONASS L1 C/A
    {1, GloG1, 0},     //  9 GLONASS L1 P
    {11, GloG2, 0},    // 10 GLONASS L2 P
    {10, GloG2, 0},    // 11 GLONASS L2 C/A
    {21, GloG3, 0},    // 12 GLONASS L3
    kNone,             // 13 BDS B1C
    kNone,             // 14 BDS B2a
    {44, Fixed, kL5},  // 15 NavIC L5
    kNone,             // 16
    {0, Fixed, kL1},   // 17 Galileo E1
    kNone,             // 18
    {50, Fixed, kE6},  // 19 Galileo E6
    {41, Fixed, kL5},  // 20 Galileo E5a
    {11, Fixed, kE5b}, // 21 Galileo E5b
    {21, Fixed, kE5},  // 22 Galileo E5 AltBOC
    {0, Fixed, kL1},   // 23 L-band
    {0, Fixed, kL1},   // 24 SBAS L1
    {40, Fixed, kL5},  // 25 SBAS L5
    {41, Fixed, kL5},  // 26 QZSS L5
    kNone,             // 27 QZSS L6
    {0, Fixed, kB1I},  // 28 BDS B1I
    {10, Fixed, kE5b}, // 29 BDS B2I
    {20, Fixed, kB3I}, // 30 BDS B3I
};

int32_t SignExtend(uint32_t value, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

double CnrOf(int32_t type, uint8_t raw)
{
    // The receiver gives P(Y) signal strengths without the 10 dB-Hz offset of the others.
    const float base = static_cast<float>(raw) * 0.25f;
    return type == 1 || type == 2 ? base : base + 10.0f;
}
} // namespace

int32_t DeGnss::SvidToSat(int32_t svid)
{
    struct Range {
        int32_t first, last, offset;
    };
    static constexpr Range kRanges[] = {{71, 106, 954},   {107, 119, 1430}, {120, 140, 1673}, {141, 177, 116},
                                        {181, 187, 1100}, {191, 197, 1858}, {198, 215, 1616}};
    for (const Range& r : kRanges)
        if (svid >= r.first && svid <= r.last)
            return svid + r.offset;
    return svid;
}

int32_t DeGnss::SignalTypeToCode(int32_t type, int32_t freqNo, double* wavelength)
{
    const SignalRow& row = type >= 0 && type <= 30 ? kSignals[type] : kNone;
    double w = row.wavelength;
    switch (row.band) {
    case GloG1: w = gnss::kSpeedOfLight / (1602e6 + 562500.0 * freqNo); break;
    case GloG2: w = gnss::kSpeedOfLight / (1246e6 + 437500.0 * freqNo); break;
    case GloG3: w = gnss::kSpeedOfLight / 1.202025e9; break;
    case Fixed: break;
    }
    if (wavelength)
        *wavelength = w;
    return row.code;
}

bool DeGnss::DecodeMeasEpoch(ByteReader& r)
{
    // The sub-blocks must lie inside the block: their counts are checked before anything is taken.
    const int n1 = std::min<int>(r.U8(14), kMaxType1);
    size_t end = kFirstSubBlock;
    for (int i = 0; i < n1; ++i) {
        if (!r.Has(end, kType1Length))
            return false;
        end += kType1Length + r.U8(end + 19) * kType2Length;
    }
    if (!r.Has(0, end))
        return false;

    ResetEpochs();
    epoch.time.secondsOfWeek = r.U32(8) * 0.001;
    epoch.time.week = r.U16(12);
    WSymds(&epoch.time);

    size_t o = kFirstSubBlock;
    for (int i = 0; i < n1; ++i) {
        const int32_t type = r.U8(o + 1) & 0x1F;
        const int32_t sat = SvidToSat(r.U8(o + 2));
        const uint8_t info = r.U8(o + 18);
        auto found = epoch.sats.find(sat);
        if (found == epoch.sats.end()) {
            ResetSatObs(satTemplate);
            satTemplate.sat = sat;
            found = epoch.sats.emplace(sat, satTemplate).first;
        }
        SatObs& s = found->second;
        const int32_t freqNo = ((info >> 3) & 0x1F) - 8;
        s.freqNo = static_cast<int8_t>(freqNo);

        double lambda = 0;
        const int32_t code = SignalTypeToCode(type, freqNo, &lambda);
        std::map<int32_t, double>& k = s.obs[code];
        const double range = (r.U8(o + 3) & 0x0F) * 4294967.296 + r.U32(o + 4) * 0.001;
        const double doppler = r.I32(o + 8) * 0.0001;
        k[gnss::KindRange] = range;
        k[gnss::KindDoppler] = doppler;
        // Without a carrier wavelength a phase cannot be formed.
        if (range != 0 && lambda != 0)
            k[gnss::KindPhase] = (r.I8(o + 14) * 65536.0 + r.U16(o + 12)) * 0.001 + range / lambda;
        else
            k[gnss::KindPhase] = 0;
        k[gnss::KindCnr] = CnrOf(type, r.U8(o + 15));
        k[gnss::KindLockTime] = r.U16(o + 16);

        const int n2 = r.U8(o + 19);
        o += kType1Length;
        for (int j = 0; j < n2; ++j, o += kType2Length) {
            const int32_t type2 = r.U8(o) & 0x1F;
            double lambda2 = 0;
            const int32_t code2 = SignalTypeToCode(type2, freqNo, &lambda2);
            std::map<int32_t, double>& k2 = s.obs[code2];
            const uint8_t offsets = r.U8(o + 3);
            const int32_t codeHigh = SignExtend(offsets & 0x07u, 3);
            const int32_t dopplerHigh = SignExtend(offsets >> 3, 5);
            const int32_t carrierHigh = r.I8(o + 4);
            const uint16_t carrierLow = r.U16(o + 8);
            const uint16_t dopplerLow = r.U16(o + 10);
            const double range2 = (codeHigh * 65536.0 + r.U16(o + 6)) * 0.001 + range;
            k2[gnss::KindRange] = range2;
            // High part -128 with low part 0 is the receiver's mark for a missing value.
            if (!(carrierHigh == -128 && carrierLow == 0) && lambda2 != 0)
                k2[gnss::KindPhase] = (carrierHigh * 65536.0 + carrierLow) * 0.001 + range2 / lambda2;
            if (!(dopplerHigh == -16 && dopplerLow == 0) && lambda != 0 && lambda2 != 0)
                k2[gnss::KindDoppler] =
                    (dopplerHigh * 65536.0 + dopplerLow) * 0.0001 + doppler * lambda / lambda2;
            const uint8_t lock = r.U8(o + 1);
            k2[gnss::KindLockTime] = lock <= 250 ? lock : 10000;
            k2[gnss::KindCnr] = CnrOf(type2, r.U8(o + 2));
        }
    }
    return true;
}
