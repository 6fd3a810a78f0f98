// Ephemerides from the navigation pages of a u-blox recording (RXM-SFRBX), which the plug-in build the
// core finds does not decode: the current build beside this library reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/DeGnssComm.h"

namespace readraw {

// File name of the u-blox plug-in build that decodes navigation pages.
extern const char* const kUbxPagesPlugin;

// Every ephemeris the plug-in at pluginPath hands out for the UBX frames of the file at path, in order;
// empty when the plug-in or the file cannot be opened. defaultWeek is the week of the recording.
std::vector<GnssEph> UbxPageEphemerides(const std::string& pluginPath, const std::string& path,
                                        int32_t defaultWeek);

// The plug-in's full path in the folder of the library that holds this code.
std::string UbxPagesPluginPath();

} // namespace readraw
