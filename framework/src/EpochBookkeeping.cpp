// Satellites from the template, signal keys and receiver-clock-jump corrections of the current epoch.
#include <algorithm>
#include <cmath>

#include "framework/DeGnssComm.h"

namespace {
constexpr int32_t kMaxCorrectedCode = 69; // codes above band 6 have no known carrier
constexpr int32_t kGloFirst = 38;         // GLONASS slots 1..24 of the frequency table
constexpr int32_t kGloLast = 61;

const double* FindKind(const std::map<int32_t, double>& kinds, int32_t kind)
{
    auto it = kinds.find(kind);
    return it == kinds.end() ? nullptr : &it->second;
}
} // namespace

SatObs& CDeGnssComm::FindOrAddSat(int32_t sat)
{
    auto it = epoch.sats.find(sat);
    if (it != epoch.sats.end())
        return it->second;
    ResetSatObs(satTemplate);
    SatObs& s = epoch.sats.emplace(sat, satTemplate).first->second;
    s.sat = sat;
    return s;
}

int CDeGnssComm::UpdateSignalKeys()
{
    for (const auto& [sat, so] : epoch.sats) {
        int32_t number = sat;
        SVConvertTOm_SV(&number, &svScratch);
        const int32_t base = gnss::SignalKeyBase(svScratch.system);
        for (const auto& [code, kinds] : so.obs) {
            std::set<int32_t>& keyKinds = epoch.signalKeys[code + base];
            for (const auto& kv : kinds)
                keyKinds.insert(kv.first);
        }
    }
    return 1;
}

void CDeGnssComm::RepairClockJump(const int8_t gloFreqNo[kGloSlots])
{
    const double a = epoch.clockOffset;
    for (auto& [sat, so] : epoch.sats) {
        if (sat >= kGloFirst && sat <= kGloLast && so.freqNo == gnss::kFreqNotGiven && gloFreqNo)
            so.freqNo = gloFreqNo[sat - kGloFirst];
        if (std::fabs(a) < 0.2)
            continue;
#ifdef GNSS_FIRST_GENERATION
        SetWaveLengths(sat, so.freqNo, nullptr);
#else
        SetWaveLengths(sat, so.freqNo);
#endif
        // Range change of the jump seen through a signal's own Doppler.
        auto jumpOf = [&](int32_t code, double doppler) {
            return waveLength[code / 10] * doppler * a / gnss::kSpeedOfLight + a;
        };
        double f = 0;
        bool found = false;
        for (const auto& [code, kinds] : so.obs) {
            if (code < 0 || code > kMaxCorrectedCode)
                continue;
            if (const double* d = FindKind(kinds, gnss::KindDoppler)) {
                f = jumpOf(code, *d);
                found = true;
                break;
            }
        }
        if (!found || f == 0)
            continue;
        for (auto& [code, kinds] : so.obs) {
            if (code < 0 || code > kMaxCorrectedCode)
                continue;
            const double* d = FindKind(kinds, gnss::KindDoppler);
            const double b = d ? jumpOf(code, *d) : f;
            if (b == 0)
                continue;
            if (kinds.count(gnss::KindRange))
                kinds[gnss::KindRangeCorr] = -b;
            if (kinds.count(gnss::KindPhase))
                kinds[gnss::KindPhaseCorr] = -b / waveLength[code / 10];
        }
    }
}

void CDeGnssComm::RestartLockHistory()
{
    LockTimeHistory.clear();
    LockHistoryTime = -1;
    LockHistoryStep = 0;
}

int CDeGnssComm::SetLossOfLock()
{
    constexpr int32_t kSbasFirst = 1793;
    constexpr int32_t kSbasLast = 2047;
    constexpr double kMaxGap = 60.0; // epochs; a longer gap starts the history afresh
    auto isSbas = [](int32_t sat) { return sat >= kSbasFirst && sat <= kSbasLast; };
    // A recording's epochs go on in time. One that goes back, or leaps ahead by more than kMaxGap of the
    // shortest step between the epochs before (a second at least), is another recording's first: the lock
    // times and slip counters held are another receiver's or another day's, against which its own would
    // flag satellites that never lost lock. Times of day are compared, the shorter way across midnight, so
    // that a recording's epochs before its date (without a week, or one given later) and after it go on.
    constexpr double kDay = 86400;
    constexpr double kSameTime = 1e-3; // s
    const double timeOfDay = std::fmod(std::fmod(epoch.time.secondsOfWeek, kDay) + kDay, kDay);
    if (LockHistoryTime >= 0) {
        double step = std::fmod(timeOfDay - LockHistoryTime + kDay, kDay);
        if (step >= kDay / 2)
            step -= kDay;
        if (step < -kSameTime || step > kMaxGap * std::max(LockHistoryStep, 1.0)) {
            RestartLockHistory();
        } else if (step > kSameTime) {
            LockHistoryStep = LockHistoryStep > 0 ? std::min(LockHistoryStep, step) : step;
        }
    }
    LockHistoryTime = timeOfDay;
    for (auto& [sat, so] : epoch.sats) {
        if (isSbas(sat))
            continue;
        SatObs& h = LockTimeHistory[sat];
        h.sat = sat;
        for (auto& [code, kinds] : so.obs) {
            std::map<int32_t, double>& hist = h.obs[code];
            const double* g = FindKind(hist, gnss::KindEpochCount);
            if (g && *g != 0 && *g <= kMaxGap) {
                const double* lock = FindKind(kinds, gnss::KindLockTime);
                const double* oldLock = FindKind(hist, gnss::KindLockTime);
                const double* slip = FindKind(kinds, gnss::KindSlipCount);
                const double* oldSlip = FindKind(hist, gnss::KindSlipCount);
                if ((lock && *lock < (oldLock ? *oldLock : 0.0)) ||
                    (slip && *slip != (oldSlip ? *oldSlip : 0.0))) {
                    // The lost lock joins what the receiver said (a half-cycle ambiguity stays).
                    double& lli = kinds[gnss::KindLossOfLock];
                    const int32_t said = lli >= 0 && lli < 256 ? static_cast<int32_t>(lli) : 0;
                    lli = static_cast<double>(said | 1);
                }
            }
            hist[gnss::KindEpochCount] = 1.0;
            if (const double* lock = FindKind(kinds, gnss::KindLockTime))
                hist[gnss::KindLockTime] = *lock;
            if (const double* slip = FindKind(kinds, gnss::KindSlipCount))
                hist[gnss::KindSlipCount] = *slip;
        }
    }
    for (auto& [sat, h] : LockTimeHistory) {
        if (isSbas(sat))
            continue;
        for (auto& [code, hist] : h.obs) {
            auto it = hist.find(gnss::KindEpochCount);
            if (it != hist.end() && it->second != 0)
                it->second += 1.0;
        }
    }
    return 0;
}
