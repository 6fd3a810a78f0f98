// Internal satellite numbers, their readable form and the carrier wavelengths of each satellite.
#include "framework/SVm_SV.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {
// One block of internal satellite numbers: a number n with first <= n <= last belongs to the
// system, and its PRN is n - base, so 1025 is Galileo PRN 1.
struct SatRange {
    int16_t system;
    int32_t first;
    int32_t last;
    int32_t base;       // number of PRN 0
    char letter;
    int32_t nameOffset; // added to the PRN in the readable name only
    int32_t keyBase;    // system base reported by the first-generation wavelength call
};

#ifdef GNSS_FIRST_GENERATION
constexpr int32_t kGloFirst = 37; // the first generation also names 37, as R00
constexpr int32_t kGloLast = 61;
constexpr int32_t kGalLast = 1060;
constexpr int32_t kIrnLast = 2055;
#else
constexpr int32_t kGloFirst = 38;
constexpr int32_t kGloLast = 101;
constexpr int32_t kGalLast = 1088;
constexpr int32_t kIrnLast = 2062;
#endif
// Only numbers from 38 up get GLONASS wavelengths in either build, so 37 (named R00 in the first
// generation) keeps the default set.
constexpr int32_t kGloChannelFirst = 38;

// Searched in this order; the ranges do not overlap.
constexpr SatRange kRanges[] = {
    {SysGps, 1, 32, 0, 'G', 0, 1000},
    {SysGlonass, kGloFirst, kGloLast, 37, 'R', 0, 2000},
    {SysSbas, 1793, 2047, 1792, 'S', 19, 3000}, // SBAS PRN 120 is named S20
    {SysQzss, 1281, 1290, 1280, 'J', 0, 6000},
    {SysBds, 257, 320, 256, 'C', 0, 4000},
    {SysGalileo, 1025, kGalLast, 1024, 'E', 0, 5000},
    {SysL, 1537, 1556, 1536, 'L', 0, 1000},
    {SysIrnss, 2049, kIrnLast, 2048, 'I', 0, 8000},
    {SysOther, 819201, std::numeric_limits<int32_t>::max(), 819200, 'X', 0, 1000},
};

// Linear scan, first match wins; numbers in no block, such as 0, negatives or 33 to 36, give null.
const SatRange* FindRange(int32_t number)
{
    for (const SatRange& r : kRanges)
        if (number >= r.first && number <= r.last)
            return &r;
    return nullptr;
}

// Wavelengths in metres are c over the listed frequency, e.g. 299792458 / 1575.42e6 = 0.1903 for
// L1.
constexpr double kC = 299792458.0;
constexpr double kGpsL1 = 0.19029367279836487;   // 1575.42 MHz
constexpr double kGpsL2 = 0.24421021342456825;   // 1227.60 MHz
constexpr double kGpsL5 = 0.25482804879085386;   // 1176.45 MHz
constexpr double kGalE6 = 0.23444180488758554;   // 1278.75 MHz
constexpr double kGalE5 = 0.251547000952345;     // 1191.795 MHz
constexpr double kGalE5b = 0.2483493695843067;   // 1207.14 MHz, also BDS B2I
constexpr double kGloG3 = 0.24940617541232504;   // 1202.025 MHz
constexpr double kGloG1a = 0.187253837769637;    // 1600.995 MHz
constexpr double kGloG2a = 0.24020676730285404;  // 1248.06 MHz
constexpr double kBdsB1I = 0.19203948631027648;  // 1561.098 MHz
constexpr double kBdsB3I = 0.2363324646044209;   // 1268.52 MHz

// The letter and the number in at least two digits ("G05", "R-1", "S120"), cut to the text's size: what
// "%c%02d" gives, without the cost of a formatted print on every satellite of every epoch.
void FormatName(char* text, size_t size, char letter, int number)
{
    // Digits are collected least significant first and copied out in reverse, after the letter.
    char digits[16];
    int n = 0;
    const bool negative = number < 0;
    // Negating in unsigned arithmetic keeps the most negative int from overflowing.
    unsigned v = negative ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    // A negative number gets its sign instead of a padding zero, so -1 prints as "-1" and 5 as
    // "05".
    if (negative)
        digits[n++] = '-';
    else if (n < 2)
        digits[n++] = '0';
    size_t at = 0;
    // Each write keeps one byte free for the terminator; a text too small cuts off the last digits
    // first.
    if (at + 1 < size)
        text[at++] = letter;
    while (n > 0 && at + 1 < size)
        text[at++] = digits[--n];
    text[at] = 0;
}
} // namespace

// Always returns 0. A number in no block keeps the unknown system, the raw number (cast to int16)
// as PRN and the text "XXX". A matched number gets PRN n - base and the name letter + PRN +
// nameOffset: 1793 gives SBAS PRN 1, named "S20".
int SVm_SV::SVConvertTOm_SV(const int32_t* number, m_SV* out)
{
    if (!number || !out)
        return 0;
    const int32_t n = *number;
    out->system = SysUnknown;
    out->PRN = static_cast<int16_t>(n);
    std::memcpy(out->text, "XXX", 4);
    if (const SatRange* r = FindRange(n)) {
        out->system = r->system;
        out->PRN = static_cast<int16_t>(n - r->base);
        FormatName(out->text, sizeof out->text, r->letter, static_cast<int>(out->PRN) + r->nameOffset);
    }
    return 0;
}

// Inverse of the conversion above with the same bases, so SBAS PRN 1 gives 1793. The result stays
// 0 for a null satellite or a system without a base, and the return is always 0.
int SVm_SV::m_SVConvertTOSV(const m_SV* sv, int32_t* number)
{
    if (!number)
        return 0;
    *number = 0;
    if (!sv)
        return 0;
    const int32_t prn = sv->PRN;
    switch (sv->system) {
    case SysGps: *number = prn; break;
    case SysGlonass: *number = prn + 37; break;
    case SysGalileo: *number = prn + 1024; break;
    case SysBds: *number = prn + 256; break;
    case SysIrnss: *number = prn + 2048; break;
    case SysSbas: *number = prn + 1792; break;
    case SysQzss: *number = prn + 1280; break;
    case SysL: *number = prn + 1536; break;
    case SysOther: *number = prn + 819200; break;
    default: break;
    }
    return 0;
}

#ifdef GNSS_FIRST_GENERATION
// Each call first fills every slot with 1.0, then writes the GPS/Galileo defaults into slots 0, 1
// and 3 to 6. Only GLONASS, BDS and Galileo override some of them; GPS, QZSS, SBAS, IRNSS and
// unmatched numbers keep the defaults, with slot 2 left at 1.0.
void SVm_SV::SetWaveLengths(int32_t sat, int32_t k, int32_t* systemBase)
#else
void SVm_SV::SetWaveLengths(int32_t sat, int32_t k)
#endif
{
    // Nothing of the previous satellite may survive.
    for (double& w : waveLength)
        w = 1.0;
    waveLength[0] = kGpsL1;
    waveLength[1] = kGpsL2;
    waveLength[3] = kGpsL1;
    waveLength[4] = kGpsL5;
    waveLength[5] = kGalE6;
    waveLength[6] = kGalE5;

    // With 37 dropped here, it also reports the fallback base 1000 in the first generation.
    const SatRange* range = FindRange(sat);
    // 37 carries a name in the first generation but no GLONASS channel.
    if (range && range->system == SysGlonass && sat < kGloChannelFirst)
        range = nullptr;
    const int16_t system = range ? range->system : int16_t{SysUnknown};

    switch (system) {
    case SysGlonass:
        // GLONASS L1 and L2 are FDMA: channel k shifts them by 0.5625 and 0.4375 MHz, so k = -7
        // gives 1598.0625 MHz on L1.
        waveLength[0] = kC / (1602e6 + 562500.0 * k);
        waveLength[1] = kC / (1246e6 + 437500.0 * k);
        waveLength[2] = kGloG3;
        waveLength[3] = kGloG1a;
        waveLength[5] = kGloG2a;
        break;
    case SysBds:
        waveLength[0] = kBdsB1I;
        waveLength[1] = kGalE5b;
        waveLength[2] = kBdsB3I;
        waveLength[3] = kGpsL1;
        break;
    case SysGalileo:
        waveLength[0] = kGpsL1;
        waveLength[1] = kGalE5b;
        waveLength[2] = kGalE5;
        break;
    default: break;
    }

#ifdef GNSS_FIRST_GENERATION
    if (systemBase)
        *systemBase = range ? range->keyBase : 1000;
#endif
}

namespace {
// The two-character RINEX observation code of one internal signal code, one column per system.
struct ObsCodeEntry {
    int32_t code;
    const char* gps;
    const char* glonass;
    const char* galileo;
    const char* bds;
};
// Empty text: the system has no such signal.
constexpr ObsCodeEntry kObsCodes[] = {
    {0, "1C", "1C", "1C", "2I"},  {1, "1P", "1P", "1A", "2Q"},  {2, "1W", "", "1B", "2X"},
    {3, "1Y", "", "1X", ""},      {4, "1M", "", "1Z", ""},      {5, "1S", "", "", ""},
    {6, "1L", "", "", ""},        {7, "1X", "", "", ""},        {8, "1Z", "", "", ""},
    {10, "2C", "2C", "7I", "7I"}, {11, "2P", "2P", "7Q", "7Q"}, {12, "2W", "", "7X", "7X"},
    {13, "2Y", "", "", "7D"},     {14, "2M", "", "", "7P"},     {15, "2Z", "", "", "7Z"},
    {16, "2D", "", "", ""},       {17, "2S", "", "", ""},       {18, "2L", "", "", ""},
    {19, "2X", "", "", ""},       {20, "", "3I", "8I", "6I"},   {21, "", "3Q", "8Q", "6Q"},
    {22, "", "3X", "8X", "6X"},   {30, "", "4A", "", "1D"},     {31, "", "4B", "", "1P"},
    {32, "", "4X", "", "1X"},     {33, "", "", "", "1A"},       {34, "", "", "", "1N"},
    {40, "5I", "", "5I", "5D"},   {41, "5Q", "", "5Q", "5P"},   {42, "5X", "", "5X", "5X"},
    {43, "5C", "", "", ""},       {44, "5A", "", "", ""},       {50, "6S", "6A", "6C", ""},
    {51, "6L", "6B", "6A", ""},   {52, "6X", "6X", "6B", ""},   {53, "", "", "6X", ""},
    {54, "", "", "6Z", ""},
};
constexpr int32_t kRinex302 = 20; // version code of RINEX 3.02, which names BDS B1I as band 1
} // namespace

// The first entry with the signal code is used, and the system picks its column; GPS, IRNSS, SBAS
// and QZSS share the GPS column. For BDS, only the low byte of versionCode is compared with RINEX
// 3.02, under which codes 0 to 2 read "1I", "1Q" and "1X" instead of "2I", "2Q" and "2X".
const char* SVm_SV::RinexObsCode(int16_t system, int32_t signalCode, int32_t versionCode)
{
    const char* text = "";
    for (const ObsCodeEntry& e : kObsCodes) {
        if (e.code != signalCode)
            continue;
        switch (system) {
        case SysGps:
        case SysIrnss:
        case SysSbas:
        case SysQzss: text = e.gps; break;
        case SysGlonass: text = e.glonass; break;
        case SysGalileo: text = e.galileo; break;
        case SysBds:
            text = e.bds;
            if (signalCode <= 2 && (versionCode & 0xFF) == kRinex302)
                text = signalCode == 0 ? "1I" : signalCode == 1 ? "1Q" : "1X";
            break;
        default: break;
        }
        break;
    }
    // Both characters depend on text[0], so an unknown code or system, or a signal the system
    // lacks, gives "00". The result sits in the member buffer, which the next call overwrites.
    obsCodeText[0] = text[0] ? text[0] : '0';
    obsCodeText[1] = text[0] ? text[1] : '0';
    obsCodeText[2] = 0;
    return obsCodeText;
}
