// Our decoded records in the neutral form of the comparisons: satellite name, RINEX observation code,
// value, with what RINEX leaves blank left out. Needs the framework (names and observation codes).
#pragma once

#include <string>

#include "core/GnssEpoch40.h"
#include "framework/DeGnssComm.h"
#include "testsupport/Rinex.h"

namespace testsupport {

inline char KindLetter(int32_t kind)
{
    switch (kind) {
    case gnss::KindRange: return 'C';
    case gnss::KindPhase: return 'L';
    case gnss::KindDoppler: return 'D';
    case gnss::KindCnr: return 'S';
    default: return 0;
    }
}

// Adds one observation under its RINEX satellite name and observation code (RINEX 3.04 names).
inline void PutDecoded(DecodedEpoch& e, int32_t sat, int32_t code, int32_t kind, double value)
{
    static SVm_SV sv;
    m_SV id{};
    sv.SVConvertTOm_SV(&sat, &id);
    const char letter = KindLetter(kind);
    const std::string obs = sv.RinexObsCode(id.system, code, 22);
    // RINEX has no type for a signal without a code, and leaves a field blank for a zero value and for a
    // pseudorange that is not positive.
    if (!letter || id.system == 0 || obs == "00" || value == 0 || (letter == 'C' && value < 0))
        return;
    e.sats[id.text][letter + obs] = value;
}

inline DecodedEpoch FromEpoch(const ObsEpoch& o)
{
    DecodedEpoch e;
    e.week = o.time.week;
    e.secondsOfWeek = o.time.secondsOfWeek;
    for (const auto& [sat, so] : o.sats)
        for (const auto& [code, kinds] : so.obs)
            for (const auto& [kind, value] : kinds)
                PutDecoded(e, sat, code, kind, value);
    return e;
}

inline DecodedEpoch FromContainer(const GnssEpoch40& c)
{
    DecodedEpoch e;
    e.week = c.time.week;
    e.secondsOfWeek = c.time.secondsOfWeek;
    for (const auto& [sat, entry] : c.sats)
        for (const ObsValue& v : entry.values)
            PutDecoded(e, sat, v.code, v.kind, v.value);
    return e;
}

} // namespace testsupport
