// The positioning engine's job records: what a host hands over for one epoch and gets back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/GnssEpoch40.h"
#include "framework/DeGnssComm.h"

// Solution of one epoch; positions ECEF in metres.
struct FixSolution {
    double apriori[3];
    double pos[3];
    double vel[3];
    int32_t satsUsed;
    double positionSigma;
    double sigma0;
    double horizontal;
    double vertical;
    double pdop;
    double hdop;
    double vdop;
};
static_assert(offsetof(FixSolution, satsUsed) == 72 && offsetof(FixSolution, vdop) == 128);

struct FixOptions {
    int32_t frequencySelection;
    int32_t systemMask;
    int32_t flags;
    int32_t iterationMode;
    int32_t lightTimeMode;
    int32_t timeAlignment;
    int32_t epochsPerSecond;
    int32_t ephemerisSelection;
    int32_t coarseChecks;
    double acceptance;
    double upperThreshold;
    double lowerThreshold;
    double elevationMask; // degrees
    int32_t ionoFlags;    // low byte: 0x1 GPS parameters valid, 0x2 BDS parameters valid
    double gpsIono[8];    // alpha0..3, beta0..3
    double bdsIono[8];
};

enum FixOptionFlags : int32_t {
    FixResiduals = 0x01,
    FixVelocity = 0x02,
    FixVelocityResiduals = 0x04,
    FixMelbourneWuebbena = 0x08,
    FixIgnoreHealth = 0x10,
};

// Broadcast ephemerides searched per satellite; in slot mode a record sits at its satellite's slot.
struct EphemerisStore {
    std::vector<GnssEph> records;
};

// Precise orbits and clocks at a fixed interval; km and microseconds, 999999 marks a missing value.
struct PreciseOrbitValue {
    double x, y, z;
    double clock;
};

struct PreciseOrbitEpoch {
    GnssTime time;
    std::map<int32_t, PreciseOrbitValue> sats;
};

struct PreciseOrbitTable {
    uint64_t reserved0 = 0;
    GnssTime start{};
    int32_t epochCount = 0;
    double interval = 0;
    uint64_t reserved1 = 0;
    std::vector<PreciseOrbitEpoch> epochs;
    uint64_t reserved2 = 0;
};

struct PreciseOrbitSet {
    std::vector<PreciseOrbitTable> tables;
};

// Ionosphere maps: TEC in 0.1 TECU over a latitude/longitude grid at a series of epochs.
struct TecGrid {
    std::vector<std::vector<double>> values; // [row = latitude index][column = longitude index]
    int32_t rows = 0;
    int32_t cols = 0;

    void Allocate(int32_t r, int32_t c);
};

struct TecEpochKey {
    int32_t week;
    int32_t ms; // milliseconds of week
    auto operator<=>(const TecEpochKey&) const = default;
};

struct IonoGridRecord {
    int32_t startWeek = 0;
    int32_t startMs = 0;
    int32_t endWeek = 0;
    int32_t endMs = 0;
    double firstLat = 0, lastLat = 0, latStep = 0; // degrees
    double firstLon = 0, lastLon = 0, lonStep = 0;
    std::map<TecEpochKey, TecGrid> maps;
    double shellHeight = 0; // m
    double earthRadius = 0; // m
    int32_t rows = 0;
    int32_t cols = 0;
};

struct IonoGridSet {
    std::vector<IonoGridRecord> records;
};

// One job: pointer-sized words, so that the record holds the host's pointers on every platform.
struct FixJob {
    FixSolution* solution;                // word 0
    const GnssEpoch40* epoch;             // 1
    FixOptions* options;                  // 2
    const EphemerisStore* ephemerides;    // 3
    uintptr_t word4;                      // not used
    const PreciseOrbitSet* preciseOrbits; // 5, may be null
    const IonoGridSet* ionoGrids;         // 6, may be null
    uintptr_t words7to14[8];              // not used
    GnssEpoch40* resultStore;             // 15, out
};
static_assert(sizeof(FixJob) == 16 * sizeof(void*));
static_assert(offsetof(FixJob, preciseOrbits) == 5 * sizeof(void*));
static_assert(offsetof(FixJob, resultStore) == 15 * sizeof(void*));

// Satellite status values of the result store.
enum FixSatStatus : int32_t {
    SatUsed = 1,
    SatBelowMask = -1,
    SatNoOrbit = -2,
    SatExcluded = -3,
    SatRejected = -4,
    SatNoClockParameter = -7,
};
