// Melbourne-Wuebbena combinations of one epoch and the running filters that smooth them across epochs.
#pragma once

#include <cstdint>
#include <map>

// Code and phase sums per band, and the combinations, of the satellites of one epoch.
struct MwEpochRecord {
    std::map<int32_t, double> code1, code2, code3, code5;     // metres
    std::map<int32_t, double> phase1, phase2, phase3, phase5; // cycles
    std::map<int32_t, int8_t> channel;                        // GLONASS frequency number
    std::map<int32_t, double> mw12, mw13, mw15;               // wide-lane cycles
    double time = 0;                                          // week x 604800 + seconds of week
};

// Running mean and variance that start over on an outlier or after a fixed number of values.
struct SmoothingFilter {
    int32_t count = 0;
    double mean = 0;
    double variance = 1.0;
    double meanVariance = 1.0;
    double initialVariance = 1.0;
    double gate = 6.0;
    char name[256] = "MF";
    int32_t countLimit = 32700;

    // Adds a value; restarted tells whether the filter started over on it. Returns the mean.
    double Update(double value, int32_t& restarted);
    // Forgets every value: count 0, mean 0, both variances back to the initial variance.
    void Reset();
};

// The filters of one satellite, for MW12, MW13 and MW15 in this order.
struct MwFilterSet {
    SmoothingFilter filter[3];
};

void ClearMwRecord(MwEpochRecord& record);
void CopyMwRecord(const MwEpochRecord& from, MwEpochRecord& to);
