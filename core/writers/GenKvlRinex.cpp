// The output generator's life, the placing of its output, and the observation entry point with the parts
// that header and records share (switches, version filter, signal codes).
#include "GenKvlRinex.h"

#include <cstring>

CGenKvlRinex::CGenKvlRinex()
{
    work_.reserve(kOutputSize);
}

CGenKvlRinex::~CGenKvlRinex() = default;

void CGenKvlRinex::SetClock(const GnssTime* utc)
{
    clockSet_ = utc != nullptr;
    if (utc)
        clock_ = *utc;
}

void CGenKvlRinex::SetTypeSwitches(int32_t code)
{
    rangeOn = (code >> 16) & 1;
    phaseOn = (code >> 17) & 1;
    dopplerOn = (code >> 18) & 1;
    strengthOn = (code >> 19) & 1;
    if (!rangeOn && !phaseOn && !dopplerOn && !strengthOn)
        rangeOn = phaseOn = dopplerOn = 1;
}

bool CGenKvlRinex::KeepKind(int32_t kind) const
{
    switch (kind) {
    case gnss::KindRange: return rangeOn;
    case gnss::KindPhase: return phaseOn;
    case gnss::KindDoppler: return dopplerOn;
    case gnss::KindCnr: return strengthOn;
    default: return false;
    }
}

void CGenKvlRinex::PlaceOutput()
{
    const size_t length = work_.size();
    if (length <= static_cast<size_t>(kOutputSize))
        std::memcpy(outputBuffer, work_.data(), length);
    else
        largeOutput_.swap(work_); // both keep their capacity for the next long output
    outputCount = static_cast<uint32_t>(length);
}

bool CGenKvlRinex::SignalRemoved(int32_t key, int32_t version)
{
    if (version >= 22)
        return false;
    if (version == 11 && key >= 1040 && key <= 1044)
        return true; // GPS L5
    // BDS 7D/7P/7Z, 1D/1P/1X/1A/1N, 5D/5P/5X; GLONASS 4A/4B/4X, 6A/6B/6X: unknown before RINEX 3.04.
    return (key >= 4013 && key <= 4015) || (key >= 4030 && key <= 4034) || (key >= 4040 && key <= 4042) ||
           (key >= 2030 && key <= 2032) || (key >= 2050 && key <= 2052);
}

int CGenKvlRinex::FilterSignals(SignalKeyMap& keys, int32_t version)
{
    std::erase_if(keys, [version](const auto& entry) { return SignalRemoved(entry.first, version); });
    return 1;
}

const char* CGenKvlRinex::SignalCode(int32_t key, int32_t base, int32_t version)
{
    int16_t system = 0;
    if (base <= 1059 || (base >= 3000 && base <= 3049) || (base >= 6000 && base <= 6049) ||
        (base >= 8000 && base <= 8049))
        system = SysGps;
    else if (base >= 2000 && base <= 2029)
        system = SysGlonass;
    else if (base >= 4000 && base <= 4069)
        system = SysBds;
    else if (base >= 5000 && base <= 5069)
        system = SysGalileo;
    else
        return workText;
    std::memcpy(workText, RinexObsCode(system, key - base, version), 3);
    return workText;
}

int CGenKvlRinex::GenObs(int32_t code, const SignalKeyMap* keys, const GnssEpoch40* epoch, int32_t systems)
{
    static const SignalKeyMap kNoKeys;
    correctionsOn = systems & 1;
    glonassOn = (systems >> 1) & 1;
    galileoOn = (systems >> 2) & 1;
    sbasOn = (systems >> 3) & 1;
    bdsOn = (systems >> 4) & 1;
    gpsOn = (systems >> 5) & 1;
    qzssOn = (systems >> 6) & 1;
    irnssOn = (systems >> 7) & 1;
    SetTypeSwitches(code);
    const int32_t version = code & 0xFF;
    // The records skip the keys the version filter removes as they go: no copy of the map per epoch.
    if (!epoch)
        return 1;
    if (code == 1008)
        return GenObsFrame(epoch);
    if (version >= 10 && version <= 13) {
        GenObs2(*epoch, version);
        PlaceOutput();
    } else if (version >= 20 && version <= 22) {
        GenObs3(keys ? *keys : kNoKeys, *epoch, version);
        PlaceOutput();
    }
    return 1;
}
