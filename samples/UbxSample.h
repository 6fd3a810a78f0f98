// A short u-blox recording made from a simulated constellation around a static receiver: RXM-RAWX
// measurements of GPS (L1 C/A, L2 CL) and Galileo (E1 C, E5b Q) satellites, NAV-POSECEF, NAV-SAT, MON-VER,
// and the GPS ephemerides twice over, as RXM-EPH and as RXM-SFRBX subframes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samples {

struct UbxSampleOptions {
    int32_t week = 2317;        // GPS week of the first epoch (2024-06-02)
    double startTow = 36000.0;  // s of week of the first epoch
    int epochs = 300;           // one per interval
    double interval = 1.0;      // s
    double latitude = 48.1375;  // degrees, WGS 84
    double longitude = 11.5755; // degrees
    double height = 520.0;      // m above the ellipsoid
    bool ephemerides = true;    // RXM-EPH and RXM-SFRBX for every GPS satellite in view
    bool galileo = true;
    bool navSat = true; // NAV-SAT with the elevations of the satellites in view
};

struct SampleSatellite {
    char system; // 'G' or 'E'
    int prn;
    double elevation; // degrees
};

// One broadcast-like GPS ephemeris as the sample uses it (values exactly representable in the
// navigation message).
struct SampleEphemeris {
    int prn = 0;
    int32_t week = 0;
    double toe = 0, toc = 0;
    double sqrtA = 0, e = 0, i0 = 0, OMEGA0 = 0, omega = 0, M0 = 0;
    double deltaN = 0, OMEGAdot = 0, IDOT = 0;
    double Cuc = 0, Cus = 0, Crc = 0, Crs = 0, Cic = 0, Cis = 0;
    double af0 = 0, af1 = 0, af2 = 0, TGD = 0;
    int iode = 0;
};

std::vector<uint8_t> MakeUbxSample(const UbxSampleOptions& options);

// The GPS ephemerides of the sample (one per satellite of the constellation).
std::vector<SampleEphemeris> SampleGpsEphemerides(const UbxSampleOptions& options);

// The satellites in view (above 10 degrees) at a receiver time of week.
std::vector<SampleSatellite> SampleSky(const UbxSampleOptions& options, double tow);

// Receiver position of the options, ECEF (m).
void ReceiverEcef(const UbxSampleOptions& options, double xyz[3]);

// One UBX frame: sync, class, id, length, payload and checksum.
std::vector<uint8_t> UbxFrame(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload);

} // namespace samples
