// Loads real navigation, precise-orbit, clock and ionosphere files into the engine's records, for tests.
// The engine itself reads no files.
#pragma once

#include <map>
#include <string>

#include "engine/FixRecords.h"
#include "testsupport/Rinex.h"

namespace enginetest {

std::string DataPath(const std::string& relative);
bool HaveData(const std::string& relative);

// Internal satellite number of "G05", "R12", "E11", "C01", "J01"; 0 for other systems.
int32_t SatNumber(const std::string& id);

// RINEX 2 GPS navigation file (the reference reader of the project reads version 3 only).
EphemerisStore ReadRinex2GpsNav(const std::string& path);
// RINEX 3 navigation records of GPS, GLONASS, Galileo, BDS and QZSS.
EphemerisStore ToEphemerisStore(const testsupport::RinexNavFile& nav);

// SP3 orbits and clocks as one precise-orbit table (km, microseconds).
PreciseOrbitTable ReadSp3(const std::string& path);

// RINEX clock "AS" records: satellite -> GPS seconds since week 0 -> clock (s).
using ClockFile = std::map<int32_t, std::map<double, double>>;
ClockFile ReadRinexClock(const std::string& path);

// IONEX TEC maps as one grid record spanning the file.
IonoGridRecord ReadIonex(const std::string& path);

} // namespace enginetest
