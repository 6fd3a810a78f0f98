// The output generator of a core object: every text or frame the core produces for its host is written
// into its output buffer, whose length is the byte count.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "core/GnssEpoch40.h"
#include "framework/DeGnssComm.h"

using SignalKeyMap = std::map<int32_t, std::set<int32_t>>;

class CGenKvlRinex : public CDeGnssComm {
public:
    static constexpr int kOutputSize = 16384;

    CGenKvlRinex() = default;
    ~CGenKvlRinex() override = default;

    char outputBuffer[kOutputSize] = {};
    uint32_t outputCount = 0;
    int32_t leapSeconds = 0;

    // ---- observation output (GenObsHeader, GenObs and their parts) ----

    // ---- end of observation output ----

    // ---- navigation and meteorological output (GenEphHeader, GenEph, GenMetHeader, GenMet) ----

    // ---- end of navigation and meteorological output ----
};
