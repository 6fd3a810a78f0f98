// What the fuzz targets share: the base folder with the fake decoders, the checks that end a run with a
// report, and walks over what the core hands out, so that the sanitizers see every byte of it.
#pragma once

#include <string>

#include "core/DeHub.h"

namespace kvlfuzz {

// Ends the run (abort) with the message when a promise of the core does not hold.
void Require(bool condition, const char* what);

// Sets up the base folders once: one holds copies of the fake frame decoders, the other nothing. Both
// are removed at exit. Returns base paths as the factories take them.
void SetUpFolders();
const std::string& PluginBasePath();
const std::string& EmptyBasePath();

// Reads every value; the result only keeps the reads from being optimised away.
double Walk(const GnssEpoch40& container);
double Walk(const ObsEpoch& epoch);

// Sink for the walks.
void Keep(double value);

} // namespace kvlfuzz
