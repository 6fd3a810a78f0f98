// The engine object behind the library's exports, and the exports as a host binds them.
#pragma once

#include <cstdint>
#include <string>

#include "core/GnssEpoch40.h"
#include "engine/FixRecords.h"
#include "engine/GnssSingleLS.h"
#include "framework/SVm_SV.h"

class CFixEngine : public SVm_SV {
public:
    ~CFixEngine() override = default;

    GnssEpoch40 store;
    std::string debugText;
    int32_t debugNo = 0;
    CGnssSingleLS solver;
};

// Signatures of the exports, for hosts that bind them by name.
namespace fixengine {
using GetFixEnginePointerFn = int32_t (*)(CFixEngine**);
using FreeFixEnginePointerFn = int32_t (*)(CFixEngine*);
using GetSatelliteFn = int32_t (*)(CFixEngine*, FixJob*);
using GetSatelliteSVFn = int32_t (*)(CFixEngine*, SatGeom*, const double*, int32_t, double, int32_t,
                                     const PreciseOrbitSet*, const EphemerisStore*, int32_t);
using GetIONFn = double (*)(CFixEngine*, const IonoGridRecord*, double, double, double, double, double,
                            double);
using GetDLLVerFn = int32_t (*)(CFixEngine*, int32_t);
using GetDLLVerSFn = char* (*)(CFixEngine*, char*);
using SetDebugIDFn = int32_t (*)(CFixEngine*, const char*, int32_t);
using SVConvertTOm_SVFn = int32_t (*)(CFixEngine*, const int32_t*, m_SV*);
using m_SVConvertTOSVFn = int32_t (*)(CFixEngine*, const m_SV*, int32_t*);
} // namespace fixengine
