// Satellites from the template, signal keys and receiver-clock-jump corrections of the current epoch.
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
