// A short u-blox recording made from a simulated constellation around a static receiver: RXM-RAWX
// measurements of GPS (L1 C/A, L2 CL) and Galileo (E1 C, E5b Q) satellites, NAV-POSECEF, NAV-SAT, MON-VER,
// and the GPS ephemerides twice over, as RXM-EPH and as RXM-SFRBX subframes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimulatedSky.h"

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
