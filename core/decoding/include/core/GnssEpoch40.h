// The host's epoch container: what the writers and the positioning engine read.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "framework/DeGnssComm.h"

struct ObsValue {
    int16_t code; // signal code
    int16_t kind; // observation kind
    double value;
};

struct SatEntry {
    int32_t sat = 0;
    int8_t freqNo = gnss::kFreqNotGiven;
    int32_t flags = 0;
    std::vector<ObsValue> values; // ascending code, then ascending kind
};

struct GnssEpoch40 {
    GnssTime time{};
    double clockOffset = 0; // receiver clock offset (m)
    double clockValue2 = 0;
    int8_t flags[4] = {};
    std::map<int32_t, double> extra;
    std::map<int32_t, SatEntry> sats;
    std::map<int32_t, SatGeom> geometry;
    std::map<int32_t, std::set<int32_t>> signalKeys;
};
