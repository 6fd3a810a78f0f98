// MSM signal ids (1-32 of the signal mask) to the framework's internal signal codes and carrier
// frequencies.
#pragma once

#include <cstdint>

namespace rtcm {

constexpr int32_t kUnknownSignal = 20000;
constexpr double kUnknownSignalKHz = 1575420.0;
// Frequency of the GLONASS FDMA signals: it depends on the satellite's channel, which the caller knows.
constexpr double kGlonassChannelMarker = 1.0;

// The code and frequency (kHz) of a pair the map knows; false, and both left alone, otherwise.
bool LookupMsmSignal(int system, int signalId, int32_t* code, double* frequencyKHz);

// As the RTCM 3 decoder uses it: a pair the map does not know gives code 20000 at 1575420 kHz. Returns 1.
int MsmSignalToCode(int system, int signalId, int32_t* code, double* frequencyKHz);

} // namespace rtcm
