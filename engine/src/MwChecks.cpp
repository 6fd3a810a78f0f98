// Melbourne-Wuebbena combinations per satellite, their cycle-slip test against the previous epoch and
// the running filters that smooth them.
#include <cmath>
#include <cstdlib>

#include "EmissionTime.h"
#include "engine/GnssSingleLS.h"
#include "engine/Trace.h"

using namespace engine;

namespace {

// A wide-lane change beyond 0.15 first-band cycles between epochs is flagged as a slip.
constexpr double kSlipLimit = 0.15; // cycles of the first band
constexpr int32_t kDebugMw = 0x04;
constexpr int32_t kMaxSignalCode = 1060;

enum MwFlags : int32_t { MwNew = 1, MwSlip = 2, MwRestart = 4 };
enum MwKinds : int16_t { KindMean = 90, KindCount = 91, KindMeanVariance = 92, KindFlags = 93 };

// Band slots of the record: first, second, third and fifth band.
enum Band { B1 = 0, B2, B3, B5, BandCount };

// Codes 0-9, 10-19, 20-29 and 40-49 map to B1, B2, B3 and B5; codes 30-39, negative codes and
// codes from 1060 up map to no band.
int BandOf(int32_t code)
{
    if (code < 0 || code >= kMaxSignalCode)
        return -1;
    switch (code / 10) {
    case 0: return B1;
    case 1: return B2;
    case 2: return B3;
    case 4: return B5;
    default: return -1;
    }
}

bool IsCodeKind(int32_t kind)
{
    return kind == 0 || kind == 50 || kind == 52 || kind == 54;
}
bool IsPhaseKind(int32_t kind)
{
    return kind == 1 || kind == 51 || kind == 53 || kind == 55;
}

// band must be one of the four Band slots.
std::map<int32_t, double>* CodeMap(MwEpochRecord& r, int band)
{
    std::map<int32_t, double>* maps[BandCount] = {&r.code1, &r.code2, &r.code3, &r.code5};
    return maps[band];
}

std::map<int32_t, double>* PhaseMap(MwEpochRecord& r, int band)
{
    std::map<int32_t, double>* maps[BandCount] = {&r.phase1, &r.phase2, &r.phase3, &r.phase5};
    return maps[band];
}

// One combination: its band, its map in the record, its signal code, trace label and table entry.
struct Combination {
    int band;
    // values points at the record map that holds this combination's result per satellite, and
    // waveIndex selects the second band's entry in waveLength.
    std::map<int32_t, double> MwEpochRecord::*values;
    int16_t signalCode;
    int label;
    int waveIndex;
    double firstChange; // the change traced for a new satellite before any change was computed
};
// Every combination pairs B1 with a second band: B2, B3 or B5.
constexpr Combination kCombinations[3] = {
    {B2, &MwEpochRecord::mw12, 200, 12, 1, 10.0},
    {B3, &MwEpochRecord::mw13, 201, 13, 2, 0.0},
    {B5, &MwEpochRecord::mw15, 202, 15, 4, 0.0},
};

// Carrier frequencies of the four bands; 0 where the system has no such carrier.
void Frequencies(int16_t system, int32_t k, double f[BandCount])
{
    switch (system) {
    case SysGlonass:
        f[B1] = 1.602e9 + 562500.0 * k;
        f[B2] = 1.246e9 + 437500.0 * k;
        f[B3] = 1.202025e9;
        f[B5] = 0;
        break;
    case SysGalileo:
        f[B1] = 1.57542e9;
        f[B2] = 1.20714e9;
        f[B3] = 1.191795e9;
        f[B5] = 1.17645e9;
        break;
    case SysBds:
        f[B1] = 1.561098e9;
        f[B2] = 1.20714e9;
        f[B3] = 1.26852e9;
        f[B5] = 1.17645e9;
        break;
    default:
        f[B1] = 1.57542e9;
        f[B2] = 1.2276e9;
        f[B3] = 0;
        f[B5] = 1.17645e9;
        break;
    }
}

double ValueOr(const std::map<int32_t, double>& m, int32_t sat, double fallback)
{
    const auto it = m.find(sat);
    return it == m.end() ? fallback : it->second;
}

} // namespace

void SmoothingFilter::Reset()
{
    count = 0;
    mean = 0;
    variance = meanVariance = initialVariance;
}

// The first value becomes the mean. Later values restart the filter when their deviation exceeds
// gate standard deviations or gate * initialVariance, or when count passes countLimit.
double SmoothingFilter::Update(double value, int32_t& restarted)
{
    ++count;
    restarted = 0;
    if (count == 1) {
        mean = value;
        return value;
    }
    const double d = value - mean;
    if (std::fabs(d) > gate * std::sqrt(variance) || count > countLimit ||
        std::fabs(d) > gate * initialVariance) {
        count = 1;
        variance = meanVariance = initialVariance;
        mean = value;
        restarted = 1;
        return value;
    }
    // Running mean plus a running average of squared deviations from the old mean. For example,
    // mean 10 and value 12 at count 2 give mean 11, with meanVariance = variance / 2.
    variance += (d * d - variance) / count;
    mean += d / count;
    meanVariance = variance / count;
    if (variance <= 1e-9) {
        // A variance this small would close the gate on any value; start over from this one.
        Reset();
        // After Reset, the recursive call takes the count == 1 branch, returning value with
        // restarted left at 0.
        return Update(value, restarted);
    }
    return mean;
}

void ClearMwRecord(MwEpochRecord& record)
{
    record = MwEpochRecord{};
}

void CopyMwRecord(const MwEpochRecord& from, MwEpochRecord& to)
{
    to = from;
}

void CGnssSingleLS::BuildMwRecord(const GnssEpoch40& store, MwEpochRecord& current)
{
    ClearMwRecord(current);
    // Epoch time in seconds from week 0.
    current.time = store.time.week * 604800.0 + store.time.secondsOfWeek;
    for (const auto& [sat, entry] : store.sats) {
        current.channel[sat] = entry.freqNo;
        const int16_t system = SystemOf(*this, sat);
        double f[BandCount];
        Frequencies(system, entry.freqNo, f);

        int32_t bandCode[BandCount] = {-1, -1, -1, -1};
        for (const ObsValue& o : entry.values) {
            const int band = BandOf(o.code);
            if (band < 0)
                continue;
            if (bandCode[band] < 0)
                bandCode[band] = o.code;
            if (o.code != bandCode[band])
                continue;
            if (IsCodeKind(o.kind))
                (*CodeMap(current, band))[sat] += o.value;
            else if (IsPhaseKind(o.kind))
                (*PhaseMap(current, band))[sat] += o.value;
        }

        // Without its frequency number a GLONASS satellite has no known carriers to combine.
        if (entry.flags < 0 || (system == SysGlonass && entry.freqNo == gnss::kFreqNotGiven))
            continue;
        // Every combination needs both B1 code and B1 phase.
        if (!current.code1.count(sat) || !current.phase1.count(sat))
            continue;
        const double p1 = current.code1[sat], l1 = current.phase1[sat];
        for (const Combination& c : kCombinations) {
            const double fb = f[c.band];
            const auto pb = CodeMap(current, c.band)->find(sat);
            const auto lb = PhaseMap(current, c.band)->find(sat);
            if (fb == 0 || pb == CodeMap(current, c.band)->end() || lb == PhaseMap(current, c.band)->end())
                continue;
            // Melbourne-Wuebbena combination: the wide-lane phase minus the narrow-lane code,
            // divided by the wide-lane wavelength c / (f1 - fb). For GPS L1/L2 that wavelength is
            // about 0.862 m.
            const double wide = kLight / (f[B1] - fb);
            (current.*c.values)[sat] =
                (wide * (l1 - lb->second) - (f[B1] * p1 + fb * pb->second) / (f[B1] + fb)) / wide;
        }
    }
}

void CGnssSingleLS::CheckMw(GnssEpoch40& store, MwEpochRecord& current,
                            std::map<int32_t, MwFilterSet>& filters)
{
    for (int ci = 0; ci < 3; ++ci) {
        const Combination& c = kCombinations[ci];
        // change keeps its last value across satellites of one combination, so a satellite without
        // history traces that value, or firstChange if none has been computed yet.
        double change = c.firstChange;
        for (const auto& [sat, value] : current.*c.values) {
            SetWaveLengths(sat, current.channel[sat], nullptr);
            SmoothingFilter& filter = filters[sat].filter[ci];
            int32_t flags = MwNew;
            const std::map<int32_t, double>& before = mwPrevious.*c.values;
            if (before.count(sat)) {
                const double l1Now = ValueOr(current.phase1, sat, 0);
                const double lbNow = ValueOr(*PhaseMap(current, c.band), sat, 0);
                const double l1Before = ValueOr(mwPrevious.phase1, sat, 0);
                const double lbBefore = ValueOr(*PhaseMap(mwPrevious, c.band), sat, 0);
                // The epoch-to-epoch B1 phase change minus the second band's change scaled to B1
                // cycles. A one-cycle jump on B1 alone gives 1, which is above 0.15 and is flagged
                // as a slip.
                change = (l1Now - l1Before) - (lbNow - lbBefore) * waveLength[c.waveIndex] / waveLength[0];
                flags = std::fabs(change) > kSlipLimit ? MwSlip : 0;
            }
            // A new satellite or a slip clears the filter before the current value enters it.
            if (flags != 0)
                filter.Reset();
            int32_t restarted = 0;
            const double mean = filter.Update(value, restarted);
            if (restarted)
                flags |= MwRestart;

            auto entry = store.sats.find(sat);
            // Results are appended only to satellites still present in the epoch store.
            if (entry == store.sats.end())
                continue;
            std::vector<ObsValue>& list = entry->second.values;
            // Four entries per combination are written under its signal code: flags, smoothed
            // mean, count and variance of the mean.
            list.push_back({c.signalCode, KindFlags, static_cast<double>(flags)});
            list.push_back({c.signalCode, KindMean, mean});
            list.push_back({c.signalCode, KindCount, static_cast<double>(filter.count)});
            list.push_back({c.signalCode, KindMeanVariance, filter.meanVariance});

            if (debugNo & kDebugMw) {
                int32_t number = sat;
                m_SV id{};
                SVConvertTOm_SV(&number, &id);
                Trace(0, "TXT[MW%d_%s_%s]  %12.0f %12.5f %12.5f %12.5f %12.5f %d %d \n", c.label,
                      debugText.c_str(), id.text, current.time, change, value, mean,
                      3 * std::sqrt(filter.meanVariance), filter.count, flags);
            }
        }
    }
    // The current record becomes the reference for the next epoch, so CheckMw should run once per
    // epoch, after BuildMwRecord.
    CopyMwRecord(current, mwPrevious);
}
