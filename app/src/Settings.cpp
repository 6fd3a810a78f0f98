#include "Settings.h"

#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/Ini.h"
#include "platform/Paths.h"

namespace kvlapp {

namespace {
constexpr const char* kDefaultAgency = "KavelGnss";

// Default sets by version: 2.10, extended 2.11, 2.11, 3.02, 3.03, 3.04; in the order of SystemFlag.
constexpr int kDefaultSets[kVersionCount][kSystemCount] = {
    // GLONASS Galileo SBAS BDS QZSS GPS IRNSS
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {1, 1, 0, 0, 1, 1, 0},
    {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1},
};

template <size_t N> bool InTable(int index, const int (&)[N])
{
    return index >= 0 && index < static_cast<int>(N);
}
} // namespace

ConverterSettings::ConverterSettings()
{
    agency = kDefaultAgency;
    SetBandsFromMask(bandMask);
    SetVersionDefaults();
}

void ConverterSettings::SetVersionDefaults()
{
    for (int v = 0; v < kVersionCount; ++v)
        for (int k = 0; k < kSystemCount; ++k)
            systemSets[v][k] = kDefaultSets[v][k];
    setCount = kVersionCount;
    hourSplit = 0;
    rinexType = 0;
    elevationCheck = 0;
    antennaReferencePoint = 0;
}

void ConverterSettings::SetBandsFromMask(uint32_t mask)
{
    bandMask = mask;
    for (int b = 0; b < kBandCount; ++b)
        bands[b] = (mask >> b) & 1;
}

uint32_t ConverterSettings::BandMaskFromFlags() const
{
    uint32_t mask = 0;
    for (int b = 0; b < kBandCount; ++b)
        if (bands[b])
            mask |= 1u << b;
    return mask;
}

int ConverterSettings::ObsTypeBits() const
{
    return (pseudorange ? 1 : 0) | (carrierPhase ? 2 : 0) | (doppler ? 4 : 0) | (signalStrength ? 8 : 0);
}

std::string SettingsPathFor(const std::string& programPath)
{
    std::string name = platform::FileNameOf(programPath);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return platform::FolderOf(programPath) + name + ".INI";
}

std::string LoadSettings(const std::string& path, ConverterSettings& s, const std::string& cwd,
                         std::vector<SettingNotUsed>* notUsed, std::string* unreadWhy)
{
    // A FIFO would hang the dialog at its start, a link to a device fill its memory: such a file is taken
    // as missing, as the readers below take it, and said.
    std::string why, note;
    if (!platform::ReadIniFile(path, &why)) {
        if (unreadWhy)
            *unreadWhy = why;
        note = "the settings file " + platform::Escaped(path, platform::NameText::kShown) +
               " could not be read (" + why + "): the defaults are used";
        std::fprintf(stderr, "Note: %s\n", note.c_str());
    }
    auto getInt = [&](const char* section, const char* key, int def) {
        return platform::GetProfileInt(path, section, key, def);
    };
    // Texts whole, whatever their length: a folder cut short would be another folder, or none.
    auto getText = [&](const char* key, const char* def) {
        return platform::GetProfileValue(path, "SYSTEM", key).value_or(def);
    };
    s.fileType = getInt("Settings", "FileType", 0);
    s.rinexType = getInt("Rinex", "RinexType", 0);
    s.rinex3Format = getInt("Rinex", "Rinex3Format", 1);
    s.useLang = getText("UseLang", "");
    const int obs = getInt("Rinex", "OBS_TYPE", 0);
    s.pseudorange = obs & 1;
    s.carrierPhase = (obs >> 1) & 1;
    s.doppler = (obs >> 2) & 1;
    s.signalStrength = (obs >> 3) & 1;
    s.qualityCheck = getInt("Rinex", "Data_QC", 0);
    s.autoDetect = getInt("Rinex", "AutoCheck", 0);
    s.inputDir = getText("InputDIR", "");
    s.outputDir = getText("OutputDIR", "");
    s.agency = getText("Agency", kDefaultAgency);

    const int sets = getInt("Rinex", "RinexSetNum", 0);
    if (sets <= s.setCount)
        for (int i = 0; i < sets; ++i) {
            const int value = getInt("Rinex", ("SatSYS-" + std::to_string(i)).c_str(), 0);
            if (value == 0)
                continue;
            for (int k = 0; k < kSystemCount; ++k)
                s.systemSets[i][k] = (value >> kSystemBit[k]) & 1;
        }

    // Nine numbers; the first missing one ends the list and the rest keep their values. The two indices
    // into the interval and split-length tables are taken only when they lie in them.
    std::istringstream other(getText("OtherSet40", ""));
    int* const items[] = {&s.rememberFolders, &s.outputFollowsInput, &s.writeMode, nullptr,      &s.timeAlign,
                          &s.resample,        &s.intervalIndex,      &s.hourSplit, &s.splitIndex};
    for (int i = 0; i < 9; ++i) {
        int value;
        if (!(other >> value))
            break;
        if (i == 3) {
            s.elevationCheck = value & 1;
            s.antennaReferencePoint = (value >> 1) & 1;
        } else if ((i == 6 && !InTable(value, kSamplingIntervals)) ||
                   (i == 8 && !InTable(value, kSplitLengths)))
            continue;
        else
            *items[i] = value;
    }

    // A number out of its key's range, or no whole number (an empty value, text after the digits, a
    // fraction), gives the default, said: never its leading digits, nor what is left of it cut to the range.
    // A key that is not there gives the default without a word.
    auto ranged = [&](const char* key, long long from, long long to, long long def) {
        const std::optional<std::string> text = platform::GetProfileValue(path, "Rinex", key);
        if (!text)
            return def;
        const std::optional<long long> n = platform::WholeNumber(*text);
        if (n && *n >= from && *n <= to)
            return *n;
        if (notUsed) {
            const size_t first = text->find_first_not_of(" \t");
            const size_t end = text->find_last_not_of(" \t");
            notUsed->push_back(
                {key, first == std::string::npos ? std::string() : text->substr(first, end - first + 1), from,
                 to, def});
        }
        return def;
    };
    s.elevationMask = static_cast<int>(ranged("Angle", 0, kMaxElevationMask, kDefaultElevationMask));
    // 0 has always stood for every band.
    const auto band = static_cast<uint32_t>(ranged("Band2", 0, 0xFFFF, 0xFFFF));
    s.SetBandsFromMask(band == 0 ? 0xFFFF : band);

    if (s.inputDir.empty()) {
        s.inputDir = cwd;
        s.outputDir = cwd;
        s.rememberFolders = 0;
        s.outputFollowsInput = 0;
    }
    return note;
}

void SaveSettings(const std::string& path, const ConverterSettings& s)
{
    auto put = [&](const char* section, const std::string& key, const std::string& value) {
        platform::WriteProfileString(path, section, key, value);
    };
    auto num = [](long long v) { return std::to_string(v); };
    put("SYSTEM", "UseLang", s.useLang);
    put("Settings", "FileType", num(s.fileType));
    put("Rinex", "RinexType", num(s.rinexType));
    put("Rinex", "Rinex3Format", num(s.rinex3Format));
    put("Rinex", "OBS_TYPE", num(s.ObsTypeBits()));
    put("Rinex", "AutoCheck", num(s.autoDetect));
    put("Rinex", "Data_QC", num(s.qualityCheck));
    put("SYSTEM", "InputDIR", s.inputDir);
    put("SYSTEM", "OutputDIR", s.outputDir);
    put("SYSTEM", "Agency", s.agency);
    put("Rinex", "RinexSetNum", num(kVersionCount));
    for (int i = 0; i < kVersionCount; ++i) {
        int value = 0;
        for (int k = 0; k < kSystemCount; ++k)
            if (s.systemSets[i][k])
                value |= 1 << kSystemBit[k];
        put("Rinex", "SatSYS-" + std::to_string(i), num(value));
    }
    char other[200];
    std::snprintf(other, sizeof other, "%d %d %d %d %d %d %d %d %d ", s.rememberFolders, s.outputFollowsInput,
                  s.writeMode, (s.elevationCheck ? 1 : 0) | (s.antennaReferencePoint ? 2 : 0), s.timeAlign,
                  s.resample, s.intervalIndex, s.hourSplit, s.splitIndex);
    put("SYSTEM", "OtherSet40", other);
    put("Rinex", "Band2", num(s.bandMask) + " ");
    put("Rinex", "Angle", num(s.elevationMask) + " ");
}

} // namespace kvlapp
