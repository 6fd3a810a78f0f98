// Assembly of one RTCM 3 observation epoch from its messages, in the core's own epoch record.
#include <cmath>
#include <cstring>

#include "DecoderGpsDataApp.h"

namespace {
struct MsmSystem {
    int32_t first;
    int32_t base;
    int kind; // 0 set the time, 1 GPS check, 2 GLONASS check, 3 BDS check
};
constexpr MsmSystem kMsmSystems[] = {
    {1071, 0, 1}, {1081, 37, 2}, {1091, 1024, 0}, {1101, 1792, 0}, {1111, 1280, 0}, {1121, 256, 3},
};
const char* const kTimeErrors[] = {"", "GPS Time Error", "GLONASS Time Error", "BDS Time Error"};
constexpr double kTimeTolerance = 0.1;
} // namespace

void CDecoderGpsDataApp::MergeLegacy(const RtcmObsPart& part, int32_t week, bool glonass)
{
    if (!glonass) {
        epoch.time.week = week;
        epoch.time.secondsOfWeek = part.towMs / 1000.0;
        WSymds(&epoch.time);
    }
    const size_t count = std::min<size_t>(part.numSats > 0 ? static_cast<size_t>(part.numSats) : 0,
                                          part.legacy.size());
    const int32_t base = glonass ? 2000 : 1000;
    const int32_t number = part.messageNumber;
    for (size_t i = 0; i < count; ++i) {
        const RtcmLegacySat& r = part.legacy[i];
        // SBAS satellites ride in the GPS messages under their broadcast PRN (120 and up).
        const int32_t n = glonass ? r.sat + 37 : r.sat >= 120 ? r.sat + 1673 : r.sat;
        const int32_t c1 = r.l1Code != 0 ? 1 : 0;
        const int32_t c2 = glonass ? (r.l2Code != 0 ? 11 : 10) : (r.l2Code == 0 ? 10 : r.l2Code == 1 ? 11 : 12);
        // Messages 1001, 1002, 1009 and 1010 carry no L2 signal, and SBAS transmits none: what a
        // receiver puts in the L2 fields of an SBAS satellite has no observation code to go to.
        const bool sbas = !glonass && r.sat >= 120;
        const bool hasL2 = (number % 4 == 3 || number % 4 == 0) && !sbas;
        for (int32_t kind : {0, 1, 3}) {
            if (kind == 3 && glonass)
                continue;
            epoch.signalKeys[base + c1].insert(kind);
            if (hasL2)
                epoch.signalKeys[base + c2].insert(kind);
        }
        SatObs& s = FindOrAddSat(n);
        if (glonass)
            s.freqNo = static_cast<int8_t>(r.fcn - 7);
        // A field the message marks invalid is 0: it is no value, and must not replace one that an MSM
        // message gave for the same signal. A valid L2 pseudorange stands without the L2 phase.
        auto& o1 = s.obs[c1];
        if (r.l1Phase != 0)
            o1[gnss::KindPhase] = r.l1Phase;
        if (r.l1Range != 0)
            o1[gnss::KindRange] = r.l1Range;
        if (r.l1Cnr != -1)
            o1[gnss::KindCnr] = r.l1Cnr;
        o1[gnss::KindLockTime] = r.l1Lock;
        if (hasL2 && (r.l2Phase != 0 || r.l2Range != 0)) {
            auto& o2 = s.obs[c2];
            if (r.l2Phase != 0) {
                o2[gnss::KindPhase] = r.l2Phase;
                o2[gnss::KindLockTime] = r.l2Lock;
            }
            if (r.l2Range != 0)
                o2[gnss::KindRange] = r.l2Range;
            if (!glonass && r.l2Cnr != -1)
                o2[gnss::KindCnr] = r.l2Cnr;
        }
        if (glonass && r.l2Cnr != -1)
            s.obs[c2][gnss::KindCnr] = r.l2Cnr;
    }
}

void CDecoderGpsDataApp::MergeMsm(const RtcmObsPart& part, int32_t week)
{
    const int32_t number = part.messageNumber;
    const MsmSystem* sys = nullptr;
    for (const MsmSystem& m : kMsmSystems)
        if (number >= m.first && number <= m.first + 6)
            sys = &m;
    if (!sys)
        return;
    if (week >= 0) {
        GnssTime candidate = epoch.time;
        candidate.week = week;
        if (sys->kind == 0) {
            epoch.time.week = week;
            epoch.time.secondsOfWeek = part.msmEpochTime;
        } else {
            double sow = part.msmEpochTime;
            if (sys->kind == 2)
                sow = part.gloDayOfWeek * 86400.0 + part.msmEpochTime - 10800.0 +
                      GetLeapSec(epoch.time.secondsOfWeek, leapTable(), week);
            else if (sys->kind == 3)
                sow += 14.0;
            candidate.secondsOfWeek = sow;
            WSymds(&candidate);
            if (sys->kind == 2)
                WSymds(&candidate);
            if (epoch.time.week == 0 && epoch.time.secondsOfWeek == 0) {
                epoch.time = candidate;
            } else if (candidate.week != epoch.time.week ||
                       std::fabs(candidate.secondsOfWeek - epoch.time.secondsOfWeek) > kTimeTolerance) {
                std::snprintf(timeErrorText, sizeof timeErrorText, "%s", kTimeErrors[sys->kind]);
            }
        }
    }
    for (const auto& [id, msmSat] : part.msmSats) {
        const int32_t n = msmSat.id + sys->base;
        SatObs& s = FindOrAddSat(n);
        // MSM4 and MSM6 carry no channel: one that another message of the epoch gave stays.
        if (msmSat.freqNo != gnss::kFreqNotGiven)
            s.freqNo = msmSat.freqNo;
        for (const RtcmMsmObs& o : msmSat.obs)
            if (o.kind != gnss::KindSlipCount && o.kind != gnss::KindLossOfLock)
                s.obs[o.signal][o.kind] = o.value;
    }
}

int CDecoderGpsDataApp::CopyRtcmv3TOGnssData(int32_t week, DecodeResultBlock* block)
{
    platform::EventLock guard(lock, platform::AutoResetEvent::kInfinite);
    timeErrorText[0] = 0;
    if (block) {
        block->slot[DecodeResultBlock::SlotEpoch] = &epoch;
        block->slot[DecodeResultBlock::SlotStatus] = timeErrorText;
    }
    if (week == -1) {
        ResetEpochs();
        epoch.stationName[0] = 0;
        return 1;
    }
    if (week == -2) {
        UpdateSignalKeys();
        return 1;
    }
    const auto* record = block ? static_cast<const RtcmMsgRecord*>(block->slot[DecodeResultBlock::SlotMsg]) : nullptr;
    if (!record)
        return 1;
    const RtcmObsPart& part = record->rtcm3;
    // The L1-only and compact legacy messages carry the same records with fewer fields; they are merged
    // like their full forms so that an RTK stream of them still gives epochs.
    const int32_t number = part.messageNumber;
    if (number >= 1001 && number <= 1004)
        MergeLegacy(part, week, false);
    else if (number >= 1009 && number <= 1012)
        MergeLegacy(part, week, true);
    else
        MergeMsm(part, week);
    return 1;
}

int CDecoderGpsDataApp::CopyTOGnssEpoch40Locked(const ObsEpoch* e, GnssEpoch40** out)
{
    platform::EventLock guard(lock, platform::AutoResetEvent::kInfinite);
    CopyTOGnssEpoch40(e, out);
    return 1;
}
