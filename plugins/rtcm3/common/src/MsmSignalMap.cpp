/*
 * Turns an MSM system number and signal id into a signal code and a carrier frequency. Systems 12,
 * 20 and 21 give code 43 at the L5 frequency for any id. Other systems are searched in a table of
 * id runs, and the first run that matches decides. MsmSignalToCode presets the unknown-signal
 * pair, so an id that no run covers keeps that pair.
 */
#include "rtcm/MsmSignalMap.h"

#include <iterator>

namespace rtcm {
namespace {
constexpr double kL1 = 1575420.0, kL2 = 1227600.0, kL5 = 1176450.0;
constexpr double kE6 = 1278750.0, kE5b = 1207140.0, kE5 = 1191795.0;
constexpr double kB1 = 1561098.0, kB3 = 1268520.0, kG3 = 1202025.0;

// Signal ids first..last of one system map to consecutive codes from the first one.
struct Run {
    int system;
    int first, last;
    int32_t code;
    double kHz;
};
constexpr Run kRuns[] = {
    {1, 2, 4, 0, kL1},
    {1, 8, 10, 10, kL2},
    {1, 15, 17, 17, kL2},
    {1, 22, 24, 40, kL5},
    {1, 30, 32, 5, kL1},

    {2, 2, 3, 0, kGlonassChannelMarker},
    {2, 8, 9, 10, kGlonassChannelMarker},
    {2, 22, 24, 20, kG3},

    {3, 2, 6, 0, kL1},
    {3, 8, 12, 50, kE6},
    {3, 14, 16, 10, kE5b},
    {3, 18, 20, 20, kE5},
    {3, 22, 24, 40, kL5},

    {4, 2, 4, 0, kB1},
    {4, 8, 10, 20, kB3},
    {4, 14, 16, 10, kE5b},

    {13, 2, 2, 0, kL1},
    {13, 22, 24, 40, kL5},

    {14, 2, 2, 0, kL1},
    {14, 6, 6, 8, kL1},
    {14, 30, 32, 5, kL1},
    {14, 9, 11, 50, kE6},
    {14, 15, 17, 17, kL2},
    {14, 22, 24, 40, kL5},
};

// IRNSS and the two further systems have one signal in the map, whatever the id.
bool SingleSignalSystem(int system)
{
    return system == 12 || system == 20 || system == 21;
}
} // namespace

bool LookupMsmSignal(int system, int signalId, int32_t* code, double* frequencyKHz)
{
    if (SingleSignalSystem(system)) {
        *code = 43;
        *frequencyKHz = kL5;
        return true;
    }
    // A run maps ids by their offset from its first id: system 3, id 9 falls in the run that
    // starts at 8 with code 50, giving code 51 at the E6 frequency.
    for (const Run& r : kRuns) {
        if (r.system == system && signalId >= r.first && signalId <= r.last) {
            *code = r.code + (signalId - r.first);
            *frequencyKHz = r.kHz;
            return true;
        }
    }
    return false;
}

int MsmSignalToCode(int system, int signalId, int32_t* code, double* frequencyKHz)
{
    *code = kUnknownSignal;
    *frequencyKHz = kUnknownSignalKHz;
    // The lookup's result is ignored, because the preset values already cover a miss.
    LookupMsmSignal(system, signalId, code, frequencyKHz);
    return 1;
}

} // namespace rtcm
