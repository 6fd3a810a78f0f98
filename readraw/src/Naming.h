// Names of the RINEX files written: the short names of RINEX 2 (ssssdddf.yyt) and the long names of
// RINEX 3 (SSSS00XXX_R_YYYYDDDHHMM_PPP_FFF_ST.rnx), or short names for the RINEX 3 layouts that ask for them.
#pragma once

#include <string>

#include "framework/GnssTime.h"

namespace readraw {

// Four letters or digits for the names: from the station name, else from the raw file's name, padded
// with '0'. Nothing but [A-Z0-9] ever comes through, so a name can never reach another folder.
std::string StationId(const std::string& stationName, const std::string& rawPath);

struct FileNaming {
    std::string station; // StationId
    int version = 22;    // 10..13 RINEX 2, 20..22 RINEX 3
    int layout = 0;      // RINEX 3 only: 0 long names, one navigation file per system; 1 long names, one
                         // mixed navigation file; 2..4 short names with per-system letters (BDS C, F or R);
                         // 5 short names with one mixed navigation file (P)
    GnssTime start{};    // calendar fields of the file's nominal start
    bool hourly = false; // the file is one slot of an hourly split (RINEX 2 session letter)
    double spanSeconds = 0;
    double interval = 0;
};

bool ShortNames(const FileNaming& n);
// Observation file; system: 'M' mixed or the one system's letter.
std::string ObsFileName(const FileNaming& n, char system);
// Navigation file of one system ('G', 'R', 'E', 'C', 'J', 'S', 'I') or the mixed file ('M').
std::string NavFileName(const FileNaming& n, char system);
// True when the layout writes one mixed navigation file rather than one per system.
bool MixedNavigation(const FileNaming& n);

} // namespace readraw
