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

// System code of a RINEX system letter of the engine's systems (G, R, E, C, J); SysUnknown otherwise.
int16_t SystemOfLetter(char c);
// Internal satellite number of "G05", "R12", "E11", "C01", "J01" in the framework's numbering; 0 for other
// systems.
int32_t SatNumber(const std::string& id);

// RINEX 2 GPS navigation file (the reference reader of the project reads version 3 only).
EphemerisStore ReadRinex2GpsNav(const std::string& path);
// RINEX 2 observation file, its types named as RINEX 3 codes (C1 -> C1C, P2 -> C2P, L2 -> L2P); the
// host epochs of the engine tests are made from it as from a RINEX 3 file.
testsupport::RinexObsFile ReadRinex2Obs(const std::string& path);
// "ION ALPHA" and "ION BETA" of a RINEX 2 navigation header into alpha0..3, beta0..3; false without them.
bool ReadRinex2Iono(const std::string& path, double params[8]);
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
