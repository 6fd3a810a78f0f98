// The working records of the EF observation encoder: the cells gathered from an epoch per system, and
// the per-system record of block values the frame is packed from.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ef/EfObsBlock.h"

// Gathered values of one satellite and signal code.
struct ObsCell {
    double pseudorange = 0;  // m
    double carrierPhase = 0; // cycles
    double doppler = 0;      // Hz
    double cnr = 0;          // dB-Hz
    double lockTime = 0;     // ms, -1 none
};

struct BlockSatellite {
    std::map<int32_t, ObsCell> cells; // by signal code
    int8_t freqNo = 0;
    uint8_t azimuth = ef::kNoDirection;
    uint8_t elevation = ef::kNoDirection;
};

using BlockSatelliteMap = std::map<int32_t, BlockSatellite>; // by PRN
using BlockSignalMap = std::map<int32_t, int32_t>;           // signal id -> signal code

struct SystemBlockRecord {
    // Phase offsets in cycles by PRN - 1 and signal code; they move in whole steps and last as long as
    // the generator.
    std::map<int32_t, double> phaseOffsets[ef::kMaxSatellites];
    uint8_t satMask[ef::kMaxSatellites] = {};
    uint8_t sigMask[ef::kMaxSignals] = {};
    std::vector<uint8_t> cellMask; // satellite position x signal count + signal position
    int32_t satCount = 0, sigCount = 0, cellCount = 0;
    std::vector<int32_t> azimuth, elevation, channel, roughMs, roughFraction, roughRate;
    std::vector<int32_t> finePseudorange, finePhase, lockTime, cnr, fineRate;
};

// Clears masks and lists; the phase offsets stay. Returns 0.
int ResetSystemRecord(SystemBlockRecord& r);
