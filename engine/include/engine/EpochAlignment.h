// Helpers of the clock-jump and epoch-time corrections: calendar fields from GPS week and seconds, and
// the values of one signal in a satellite's observation list.
#pragma once

#include <cstdint>
#include <vector>

#include "core/GnssEpoch40.h"

// Recomputes year, month, day, hour, minute, second and day of year from week and seconds of week.
void GnssTimeFromWeek(GnssTime& time);

// The C/N0 (kind 3), loss-of-lock (6), code (0), phase (1) and Doppler (2) values of one signal code;
// absent values read 0. True when any of them was found.
bool GetSignalValues(const std::vector<ObsValue>& values, int32_t code, double& cn0, double& lli,
                     double& pseudorange, double& phase, double& doppler);

// Sets the (code, kind) observation, appending it when the list has none.
void SetSignalValue(std::vector<ObsValue>& values, int32_t code, int32_t kind, double value);
