// A host of the engine library as a host program uses it: loads the shared library, binds its exports by
// name and solves epoch by epoch from RINEX observation and navigation files.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/GnssEpoch40.h"
#include "engine/FixEngine.h"
#include "testsupport/Rinex.h"

namespace enginetest {

// The host epoch of one observation epoch; GLONASS channels from the file header where it has them.
GnssEpoch40 ToHostEpoch(const testsupport::RinexObsEpoch& epoch, const std::map<std::string, int>& channels);

// The value of one code and kind in a satellite's list; NaN when it has none.
double ValueOf(const SatEntry& entry, int16_t code, int16_t kind);

// Options of a single-point solution as the tests run it: first-band code, broadcast ionosphere.
FixOptions DefaultOptions(int32_t systemMask, double elevationMaskDeg);

struct EpochFix {
    int week = 0;
    double secondsOfWeek = 0;
    int result = 0;
    FixSolution solution{};
    double clock = 0; // receiver clock of the solution (m)
};

class EngineHost {
public:
    EngineHost(); // loads the library; Loaded() tells whether it worked
    ~EngineHost();
    bool Loaded() const { return engine != nullptr; }

    // One GetSatellite call; the store of the engine is returned through job word 15.
    int Solve(const GnssEpoch40& epoch, const EphemerisStore& ephemerides, FixOptions& options,
              FixSolution& solution, const GnssEpoch40** store = nullptr);
    std::vector<EpochFix> SolveAll(const testsupport::RinexObsFile& obs, const EphemerisStore& ephemerides,
                                   FixOptions options, const std::array<double, 3>& apriori);

    void* module = nullptr;
    CFixEngine* engine = nullptr;
    fixengine::GetFixEnginePointerFn getEngine = nullptr;
    fixengine::FreeFixEnginePointerFn freeEngine = nullptr;
    fixengine::GetSatelliteFn getSatellite = nullptr;
    fixengine::GetSatelliteSVFn getSatelliteSV = nullptr;
    fixengine::GetIONFn getION = nullptr;
    fixengine::GetDLLVerFn getDLLVer = nullptr;
    fixengine::GetDLLVerSFn getDLLVerS = nullptr;
    fixengine::SetDebugIDFn setDebugID = nullptr;
    fixengine::SVConvertTOm_SVFn svToM = nullptr;
    fixengine::m_SVConvertTOSVFn mToSv = nullptr;
};

// Position differences of a solution from a reference point, in metres.
struct Offset {
    double north, east, up;
    double Horizontal() const;
};
Offset OffsetFrom(const double xyz[3], double refLatDeg, double refLonDeg, double refHeight);

} // namespace enginetest
