// Satellite numbering and carrier wavelengths shared by every decoder, the core and the engine.
#pragma once

#include <cstdint>

// Readable identity of a satellite; crosses every library boundary.
struct m_SV {
    int16_t system;
    int16_t PRN;
    char text[8];
};
static_assert(sizeof(m_SV) == 12);

// System codes.
enum GnssSystemCode : int16_t {
    SysUnknown = 0,
    SysGps = 1,
    SysGlonass = 2,
    SysGalileo = 3,
    SysBds = 4,
    SysIrnss = 12,
    SysSbas = 13,
    SysQzss = 14,
    SysL = 15,
    SysOther = 20000,
};

// BDS satellites that broadcast the GEO navigation message and fly GEO orbits: C01-C05 of BDS-2 and
// C59-C63 of BDS-3 (numbers from 257 for C01 in both generations). One set for decoders and the engine.
inline bool IsBdsGeoSatellite(int32_t sat)
{
    const int32_t prn = sat - 256;
    return (prn >= 1 && prn <= 5) || (prn >= 59 && prn <= 63);
}

// Converts internal satellite numbers and fills the per-band wavelength table of one satellite.
// The build switch GNSS_FIRST_GENERATION selects the older ranges (GLONASS from 37, Galileo to 1060,
// IRNSS to 2055) and the three-argument SetWaveLengths that also reports the system base.
class SVm_SV {
public:
    static constexpr int kBands = 12;

    SVm_SV() = default;
    virtual ~SVm_SV() = default;

    int SVConvertTOm_SV(const int32_t* number, m_SV* out);
    int m_SVConvertTOSV(const m_SV* sv, int32_t* number);
#ifdef GNSS_FIRST_GENERATION
    void SetWaveLengths(int32_t sat, int32_t k, int32_t* systemBase);
#else
    void SetWaveLengths(int32_t sat, int32_t k);
#endif

    // Two-character RINEX 3 observation code (band and attribute) of a signal code, "00" when the system
    // has no such signal; points to a member text that the next call overwrites.
    const char* RinexObsCode(int16_t system, int32_t signalCode, int32_t versionCode);

    // Carrier wavelength in metres of band 0..11 of the satellite last given to SetWaveLengths.
    double waveLength[kBands] = {};
    char obsCodeText[3] = {'0', '0', 0};
};
