// Reference positions of an independent solver (rnx2rtkp) and the agreement of the engine's with them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "EngineHost.h"

namespace enginetest {

struct ReferenceFix {
    double lat, lon, height;
    double sdn = 0, sde = 0, sdu = 0; // the reference's own standard deviations
};
// By GPS time in milliseconds.
using Positions = std::map<long long, ReferenceFix>;
long long TimeKey(int week, double secondsOfWeek);

// Position lines "week seconds latitude longitude height Q ns sdn sde sdu ..." (time form "tow"); the
// standard deviations are read where the line has them.
Positions ReadPositions(const std::string& path);

// rnx2rtkp -p 0 with the models a single-point solution is normally run with (broadcast ionosphere,
// Saastamoinen troposphere) and the given elevation mask and systems (its navsys bits); empty when it
// cannot run.
Positions RunIndependentSolver(const std::string& obs, const std::vector<std::string>& nav, int navsys,
                               double maskDeg);

struct Agreement {
    size_t compared = 0, missing = 0;
    double worstH = 0, worstV = 0;
    // Epochs whose reference position is itself far less certain than the bounds (standard deviation
    // above three times a bound: few satellites in a bad geometry): compared apart.
    size_t uncertain = 0;
    double uncertainH = 0, uncertainV = 0;
    double sumSq = 0; // squared 3D distances from the station position, over the compared epochs
};

// Our solved epochs against reference positions; missing counts reference epochs we did not solve.
Agreement Compare(const std::vector<EpochFix>& fixes, const Positions& reference, double boundH,
                  double boundV, const double station[3]);

} // namespace enginetest
