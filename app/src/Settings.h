// The converter's options between runs: a private INI file beside the program with the sections
// "Settings", "Rinex" and "SYSTEM". Every default lives here; a missing file or key gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvlapp {

// Satellite systems of one RINEX version's set, in the order the sets keep them.
enum SystemFlag { kGlonass, kGalileo, kSbas, kBds, kQzss, kGps, kIrnss, kSystemCount };
// Bit of each system in a stored set and in the systems mask.
constexpr int kSystemBit[kSystemCount] = {1, 2, 3, 4, 6, 5, 7};

constexpr int kMaxSystemSets = 20;
constexpr int kVersionCount = 6; // one set per entry of the RINEX version list
constexpr int kBandCount = 16;
// The entries of the RINEX 3 layout and write-mode lists, and the numbers the file-type list stores (its
// nine entries, one of them under two numbers).
constexpr int kLayoutCount = 6;
constexpr int kWriteModeCount = 3;
constexpr int kFileTypeNumbers = 10;
constexpr int kDefaultElevationMask = 13;
constexpr int kMaxElevationMask = 50;

// Tables that stored indices select from.
constexpr int kSamplingIntervals[] = {1, 5, 10, 15, 30, 60}; // seconds
constexpr int kSplitLengths[] = {1, 2, 4, 8, 24};            // hours

struct ConverterSettings {
    // Selection indices of the file-type, RINEX version, RINEX 3 layout and write-mode lists; an index
    // outside a list leaves it without a selection.
    int fileType = 0;
    int rinexType = 0;
    int rinex3Format = 1;
    int writeMode = 0;
    std::string useLang;
    int pseudorange = 1, carrierPhase = 1, doppler = 1, signalStrength = 0;
    int qualityCheck = 0;
    int autoDetect = 0;
    std::string inputDir, outputDir;
    std::string agency;
    int systemSets[kMaxSystemSets][kSystemCount] = {};
    int setCount = kVersionCount;
    int rememberFolders = 0;
    int outputFollowsInput = 0;
    int elevationCheck = 0;
    int antennaReferencePoint = 0;
    int timeAlign = 0;
    int resample = 0;
    int intervalIndex = 0;
    int hourSplit = 0;
    int splitIndex = 0;
    int elevationMask = kDefaultElevationMask;
    int bands[kBandCount] = {};
    uint32_t bandMask = 0xFFFF;

    ConverterSettings();
    // The default system sets of each RINEX version.
    void SetVersionDefaults();
    void SetBandsFromMask(uint32_t mask);
    uint32_t BandMaskFromFlags() const;
    int ObsTypeBits() const;
};

// The settings file of a program: its folder, its name without extension, ".INI".
std::string SettingsPathFor(const std::string& programPath);

// A value of the settings file the dialog cannot use (no number, or out of the range its key takes), and
// the number it uses, and saves, in its place.
struct SettingNotUsed {
    std::string key;
    std::string value; // as the file gives it
    long long from = 0, to = 0;
    long long used = 0;
};

// A key line of the settings file that gives a key again (or, in a section given again, a key of it): the
// first one is used, and a save keeps that one alone.
struct SettingLineNotUsed {
    size_t line = 0, before = 0; // counted from 1
    std::string name;            // "[Rinex] Angle", or "[Rinex]" for a section given again
};

// What the reading of a settings file says beside the values it gives.
struct SettingsSaid {
    std::vector<SettingNotUsed> numbers; // an empty value among them; a key not there is none
    std::vector<SettingLineNotUsed> lines;
    // An agency the settings dialog would refuse (longer than a RINEX header holds, or not printable ASCII),
    // as given: the default is used.
    std::optional<std::string> agency;
    std::string unreadWhy; // why the file could not be read (as the note says it); empty when it was
};

// The most characters of the agency a RINEX header's RUN BY holds.
constexpr size_t kAgencyLimit = 20;
// Whether the dialogs take an agency: printable ASCII, at most kAgencyLimit characters.
bool AgencyTaken(const std::string& agency);

// Reads the file over the values in s (those already in place serve as defaults where the file says so);
// cwd stands for the folders when none is stored. A file there that cannot be read whole within the bounds of
// the files beside the program (no regular file, over 64 KiB, a read error) gives the defaults: the note then
// says so, and is written on standard error too; empty when the file was read or is not there. said, when
// given, receives what the dialog cannot use of it.
std::string LoadSettings(const std::string& path, ConverterSettings& s, const std::string& cwd,
                         SettingsSaid* said = nullptr);
// Saves s into the file, keeping its other lines (comments, keys of its own) and dropping the key lines
// reading passes over: the file is replaced whole or not at all. False, the file as it was, when it cannot be
// read whole (it would lose what it holds) or replaced, or the text would be longer than it is read to;
// why, when given, then says why.
bool SaveSettings(const std::string& path, const ConverterSettings& s, std::string* why = nullptr);

} // namespace kvlapp
