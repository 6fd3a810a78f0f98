// An RTCM 3 recording of a reference station under the simulated sky: every epoch MSM7 observations of
// GPS (L1 C/A, L2 CL), GLONASS (G1 C/A, G2 C/A), Galileo (E1 C, E5b Q) and BDS (B1I, B3I); every 10 s the
// station (1006) and its descriptors (1033); every minute the ephemerides of the satellites in view
// (1019, 1020, 1046, 1042), each system's issues following on as its satellites would send them.
#pragma once

#include <cstdint>
#include <vector>

#include "SimulatedSky.h"

namespace samples {

struct RtcmSampleOptions {
    Site site{2317, 36000.0, 1.0, 300, 48.1375, 11.5755, 520.0}; // as the u-blox sample's
    int station = 100;
    bool glonass = true;
    bool bds = true;
};

std::vector<uint8_t> MakeRtcmSample(const RtcmSampleOptions& options);

// The orbits the sample is made from: GPS, GLONASS, Galileo and BDS as the options ask, with the elements
// on the scales their messages carry.
std::vector<Orbit> RtcmSampleOrbits(const RtcmSampleOptions& options);

} // namespace samples
