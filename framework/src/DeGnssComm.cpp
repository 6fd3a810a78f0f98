// Construction and resets of the decoder data model.
#include "framework/DeGnssComm.h"

#include <cstring>

namespace {
// Keys of the signals whose phase shift the observation header reports.
constexpr int32_t kPhaseShiftKeys[] = {1001, 1002, 1005, 1006, 1007, 1010, 1012, 1017, 1018,
                                       1019, 1041, 2001, 2010, 4001, 4011, 4021, 5000, 5011,
                                       5021, 5041, 5050, 6005, 6006, 6007, 6019, 6041};
} // namespace

// UpdateSignalKeys adds this base to an observation code, so Galileo code 11 becomes key 5011. GPS
// and every system not listed share base 1000.
int32_t gnss::SignalKeyBase(int16_t systemCode)
{
    switch (systemCode) {
    case SysGlonass: return 2000;
    case SysSbas: return 3000;
    case SysBds: return 4000;
    case SysGalileo: return 5000;
    case SysQzss: return 6000;
    case SysL: return 7000;
    case SysIrnss: return 8000;
    default: return 1000;
    }
}

// The scalar fields are copied even on self-assignment, which leaves them unchanged. The obs map
// is copied only from another object.
SatObs& SatObs::operator=(const SatObs& other)
{
    sat = other.sat;
    freqNo = other.freqNo;
    flags = other.flags;
    if (this != &other)
        obs = other.obs;
    return *this;
}

CDeGnssComm::CDeGnssComm()
    : gpsNavWords{}, navPages{}, lastWeek(0), field8a{}, svScratch{}, epoch{}, epoch2{}, nav{}, msg{},
      aux64{}, field8b{}, satTemplate(), valueMap(), ext{}, SignalOptionMap(), LockTimeHistory(), crcTable{}
{
    std::strcpy(svScratch.text, "XXX");
    // Every listed phase-shift key exists with 0.0 before any decode.
    for (int32_t key : kPhaseShiftKeys)
        SignalOptionMap[key] = 0.0;
    // This builds the standard reflected CRC-32 table: each entry is byte i run through eight
    // shift steps with polynomial 0xEDB88320.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[i] = c;
    }
    // FindOrAddSat resets the template again before each copy.
    ResetSatObs(satTemplate);
#ifndef GNSS_FIRST_GENERATION
    // The range 257..320 covers C01..C64, so 257-261 and 315-319 get marked: ten entries.
    for (int32_t sat = 257; sat <= 320; ++sat)
        if (IsBdsGeoSatellite(sat))
            bdsGeoSet[sat] = 1;
#endif
}

CDeGnssComm::~CDeGnssComm() = default;

// stationName is left alone here; ClearStation zeroes it.
void CDeGnssComm::ResetEpoch(ObsEpoch& e)
{
    e.sats.clear();
    e.geometry.clear();
    e.signalKeys.clear();
    e.time.week = 0;
    e.time.secondsOfWeek = 0;
    e.clockOffset = 0;
    for (double& v : e.clockExtra)
        v = 0;
    e.clockValue2 = 0;
    for (double& v : e.tailValues)
        v = 0;
    e.extra.clear();
}

void CDeGnssComm::ResetEpochs()
{
    ResetEpoch(epoch);
    ResetEpoch(epoch2);
}

void CDeGnssComm::ResetSatObs(SatObs& s)
{
    s.obs.clear();
    s.sat = 0;
    // With the frequency number left as not given, RepairClockJump can fill it for GLONASS slots
    // from the option table.
    s.freqNo = gnss::kFreqNotGiven;
    s.flags = 0;
}

// Unknown values get kNoValue (cast to float for float fields), except diffAge, which starts at 99
// s, and the fix and position types, which start at -1.
void CDeGnssComm::ResetPosRecord(PositionRecord& p)
{
    const float nf = static_cast<float>(gnss::kNoValue);
    p.x = p.y = p.z = gnss::kNoValue;
    for (float& v : p.sigma)
        v = nf;
    p.acc3d = p.accH = p.accV = nf;
    p.fixType = -1;
    p.posType = -1;
    p.geoidSep = 0;
    p.geoidExtra = 0;
    p.refStation[0] = 0;
    p.diffAge = 99.0f;
    p.solAge = nf;
    p.solCount = 0;
    p.numSv = 0;
    p.satCounts[0] = p.satCounts[1] = 0;
    p.velN = p.velE = p.velD = gnss::kNoValue;
    for (float& v : p.velSigma)
        v = nf;
    p.status = 0;
    p.usedSats.clear();
}

// Unlike ResetPosRecord, the position starts at 0 rather than kNoValue, while sigmas, velocities,
// DOPs and base coordinates take kNoValue.
void CDeGnssComm::ResetSolRecord(PosSolution& s)
{
    const double nv = gnss::kNoValue;
    s.x = s.y = s.z = 0;
    s.geoidSep = 0;
    for (double& v : s.sigma)
        v = nv;
    s.diffAge = nv;
    s.velN = s.velE = s.velD = nv;
    for (double& v : s.velSigma)
        v = nv;
    s.status = 0;
    s.pdop = s.hdop = s.vdop = s.tdop = nv;
    s.count = 0;
    s.numSv = 0;
    s.spare[0] = s.spare[1] = 0;
    s.sats.clear();
    std::memset(s.baseIdText, 0, 8);
    s.baseKind = 0;
    s.baseX = s.baseY = s.baseZ = nv;
    s.baseFields[0] = s.baseFields[1] = 0;
    s.acc3d = s.accH = s.accV = nv;
    s.accExtra[0] = s.accExtra[1] = nv;
}

void CDeGnssComm::ResetRecvInfo(ReceiverInfo& r) { std::memset(&r, 0, sizeof r); }

// After zeroing, toc is marked as GPS time.
void CDeGnssComm::ResetEph(GnssEph& eph)
{
    std::memset(&eph, 0, sizeof eph);
    SetTimeSystem(eph.toc, TimeSysGps);
}

// The source is replaced by a single bit, so set 2 gives source 4. The caller fills the returned
// row.
double* CDeGnssComm::IonoToFill(gnss::IonoSet set)
{
    nav.flags |= gnss::NavIonoUtc;
    nav.iono.source = 1 << set;
    return nav.iono.set[set];
}

// Restarting the lock history makes the next SetLossOfLock flag no slips against the previous
// station's lock times.
void CDeGnssComm::ClearStation()
{
    std::memset(epoch.stationName, 0, sizeof epoch.stationName);
    RestartLockHistory();
}

void CDeGnssComm::ClearRecord48(BaseRecord& b) { std::memset(&b, 0, sizeof b); }
