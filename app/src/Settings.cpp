#include "Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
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

bool AgencyTaken(const std::string& agency)
{
    return agency.size() <= kAgencyLimit &&
           std::all_of(agency.begin(), agency.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

namespace {
// The keys the dialog reads and saves, by section.
struct Key {
    const char* section;
    std::string key;
};
std::vector<Key> SettingsKeys()
{
    std::vector<Key> keys = {{"Settings", "FileType"}, {"Rinex", "RinexType"},  {"Rinex", "Rinex3Format"},
                             {"Rinex", "OBS_TYPE"},    {"Rinex", "AutoCheck"},  {"Rinex", "Data_QC"},
                             {"Rinex", "RinexSetNum"}, {"Rinex", "Band2"},      {"Rinex", "Angle"},
                             {"SYSTEM", "UseLang"},    {"SYSTEM", "InputDIR"},  {"SYSTEM", "OutputDIR"},
                             {"SYSTEM", "Agency"},     {"SYSTEM", "OtherSet40"}};
    for (int i = 0; i < kVersionCount; ++i)
        keys.push_back({"Rinex", "SatSYS-" + std::to_string(i)});
    return keys;
}

// The settings file's lines as the reader takes them: the value of each key is that of its first line in the
// first section of its name; every other line of such a key is passed over, and said.
class SettingsText {
public:
    explicit SettingsText(const std::string& text) : lines_(platform::IniLines(text))
    {
        const std::vector<Key> keys = SettingsKeys();
        std::map<std::string, size_t> sectionAt; // the first line of each section, by its name in lower case
        std::string section;                     // the current one, in lower case
        bool firstOfName = false;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const platform::IniLine l = platform::ReadIniLine(lines_[i]);
            if (l.kind == platform::IniLine::kSection) {
                section = Lower(l.name);
                firstOfName = sectionAt.emplace(section, i).second;
                continue;
            }
            if (l.kind != platform::IniLine::kKey)
                continue;
            const auto known = std::find_if(keys.begin(), keys.end(), [&](const Key& k) {
                return Lower(k.section) == section && platform::SameIniName(k.key, l.name);
            });
            if (known == keys.end())
                continue;
            const std::string id = section + "/" + Lower(l.name);
            if (firstOfName && used_.emplace(id, i).second)
                continue;
            SettingLineNotUsed n;
            n.line = i + 1;
            const auto first = used_.find(id);
            n.name = "[" + std::string(known->section) + "]" + (firstOfName ? " " + known->key : "");
            n.before = (firstOfName ? first->second : sectionAt[section]) + 1;
            notUsed_.push_back(n);
        }
    }
    // The value of a key, one pair of quotes around it dropped; nullopt when it is not there.
    std::optional<std::string> Value(const char* section, const std::string& key) const
    {
        const auto at = used_.find(Lower(section) + "/" + Lower(key));
        if (at == used_.end())
            return std::nullopt;
        return platform::IniText(platform::ReadIniLine(lines_[at->second]).value);
    }
    const std::vector<SettingLineNotUsed>& NotUsed() const { return notUsed_; }
    // The text without the lines passed over.
    std::string Kept() const
    {
        std::vector<bool> drop(lines_.size());
        for (const SettingLineNotUsed& n : notUsed_)
            drop[n.line - 1] = true;
        std::string text;
        for (size_t i = 0; i < lines_.size(); ++i)
            if (!drop[i])
                text += lines_[i] + '\n';
        return text;
    }

private:
    static std::string Lower(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    std::vector<std::string> lines_;
    std::map<std::string, size_t> used_;
    std::vector<SettingLineNotUsed> notUsed_;
};
} // namespace

std::string LoadSettings(const std::string& path, ConverterSettings& s, const std::string& cwd,
                         SettingsSaid* said)
{
    // A FIFO would hang the dialog at its start, a link to a device fill its memory: such a file is taken
    // as missing, and said.
    std::string why, note;
    const std::optional<std::string> text = platform::ReadIniFile(path, &why);
    if (!text) {
        if (said)
            said->unreadWhy = why;
        note = "the settings file " + platform::Escaped(path, platform::NameText::kShown) +
               " could not be read (" + why + "): the defaults are used";
        std::fprintf(stderr, "Note: %s\n", note.c_str());
    }
    const SettingsText file(text.value_or(std::string()));
    if (said)
        said->lines = file.NotUsed();

    // A number out of its key's range, or no whole number (an empty value, text after the digits, a
    // fraction), gives the default, said: never its leading digits, nor what is left of it cut to the range.
    // A key that is not there gives the default without a word.
    auto said_ = [&](std::string key, const std::string& value, long long from, long long to, long long def) {
        if (!said)
            return;
        const size_t first = value.find_first_not_of(" \t");
        const size_t end = value.find_last_not_of(" \t");
        said->numbers.push_back(
            {std::move(key),
             first == std::string::npos ? std::string() : value.substr(first, end - first + 1), from, to,
             def});
    };
    auto number = [&](const char* section, const std::string& key, long long from, long long to,
                      long long def) -> int {
        const std::optional<std::string> value = file.Value(section, key);
        if (!value)
            return static_cast<int>(def);
        const std::optional<long long> n = platform::WholeNumber(*value);
        if (n && *n >= from && *n <= to)
            return static_cast<int>(*n);
        said_(key, *value, from, to, def);
        return static_cast<int>(def);
    };
    // Texts whole, whatever their length: a folder cut short would be another folder, or none.
    auto getText = [&](const char* key, const char* def) { return file.Value("SYSTEM", key).value_or(def); };

    // The lists' indices: -1 is no entry selected, as a save keeps it.
    s.fileType = number("Settings", "FileType", -1, kFileTypeNumbers - 1, 0);
    s.rinexType = number("Rinex", "RinexType", -1, kVersionCount - 1, 0);
    s.rinex3Format = number("Rinex", "Rinex3Format", -1, kLayoutCount - 1, 1);
    s.useLang = getText("UseLang", "");
    const int obs = number("Rinex", "OBS_TYPE", 0, 15, 0);
    s.pseudorange = obs & 1;
    s.carrierPhase = (obs >> 1) & 1;
    s.doppler = (obs >> 2) & 1;
    s.signalStrength = (obs >> 3) & 1;
    s.qualityCheck = number("Rinex", "Data_QC", 0, 1, 0);
    s.autoDetect = number("Rinex", "AutoCheck", 0, 1, 0);
    s.inputDir = getText("InputDIR", "");
    s.outputDir = getText("OutputDIR", "");
    s.agency = getText("Agency", kDefaultAgency);
    if (!AgencyTaken(s.agency)) {
        if (said)
            said->agency = s.agency;
        s.agency = kDefaultAgency;
    }

    // A count above the sets held reads none.
    const int sets = number("Rinex", "RinexSetNum", 0, kVersionCount, 0);
    for (int i = 0; i < sets; ++i) {
        // Bit 0 is never a system's.
        const int value = number("Rinex", "SatSYS-" + std::to_string(i), 0, 255, 0);
        if (value == 0)
            continue;
        for (int k = 0; k < kSystemCount; ++k)
            s.systemSets[i][k] = (value >> kSystemBit[k]) & 1;
    }

    // Nine numbers, each within its range or said; the first missing one ends the list and the rest keep
    // their values.
    const struct Item {
        int* value;
        int from, to;
    } items[] = {{&s.rememberFolders, 0, 1},
                 {&s.outputFollowsInput, 0, 1},
                 {&s.writeMode, 0, kWriteModeCount - 1},
                 {nullptr, 0, 3},
                 {&s.timeAlign, 0, 1},
                 {&s.resample, 0, 1},
                 {&s.intervalIndex, 0, static_cast<int>(std::size(kSamplingIntervals)) - 1},
                 {&s.hourSplit, 0, 1},
                 {&s.splitIndex, 0, static_cast<int>(std::size(kSplitLengths)) - 1}};
    std::istringstream other(getText("OtherSet40", ""));
    for (size_t i = 0; i < std::size(items); ++i) {
        std::string word;
        if (!(other >> word))
            break;
        const Item& item = items[i];
        const int current =
            item.value ? *item.value : (s.elevationCheck ? 1 : 0) | (s.antennaReferencePoint ? 2 : 0);
        const std::optional<long long> n = platform::WholeNumber(word);
        int value = current;
        if (n && *n >= item.from && *n <= item.to)
            value = static_cast<int>(*n);
        else
            said_("OtherSet40 (number " + std::to_string(i + 1) + ")", word, item.from, item.to, current);
        if (item.value)
            *item.value = value;
        else {
            s.elevationCheck = value & 1;
            s.antennaReferencePoint = (value >> 1) & 1;
        }
    }

    s.elevationMask = number("Rinex", "Angle", 0, kMaxElevationMask, kDefaultElevationMask);
    // 0 has always stood for every band.
    const auto band = static_cast<uint32_t>(number("Rinex", "Band2", 0, 0xFFFF, 0xFFFF));
    s.SetBandsFromMask(band == 0 ? 0xFFFF : band);

    if (s.inputDir.empty()) {
        s.inputDir = cwd;
        s.outputDir = cwd;
        s.rememberFolders = 0;
        s.outputFollowsInput = 0;
    }
    return note;
}

bool SaveSettings(const std::string& path, const ConverterSettings& s, std::string* why)
{
    // A file there that cannot be read whole would lose what it holds: it stays as it is.
    std::string unread;
    const std::optional<std::string> before = platform::ReadIniFile(path, &unread);
    if (!before) {
        if (why)
            *why = unread;
        return false;
    }
    std::string text = SettingsText(*before).Kept();
    auto put = [&](const char* section, const std::string& key, const std::string& value) {
        text = platform::WithProfileString(text, section, key, value);
    };
    auto num = [](long long v) { return std::to_string(v); };
    // Texts between quotes where blanks or control bytes at their ends would be lost.
    put("SYSTEM", "UseLang", platform::IniValue(s.useLang));
    put("Settings", "FileType", num(s.fileType));
    put("Rinex", "RinexType", num(s.rinexType));
    put("Rinex", "Rinex3Format", num(s.rinex3Format));
    put("Rinex", "OBS_TYPE", num(s.ObsTypeBits()));
    put("Rinex", "AutoCheck", num(s.autoDetect));
    put("Rinex", "Data_QC", num(s.qualityCheck));
    put("SYSTEM", "InputDIR", platform::IniValue(s.inputDir));
    put("SYSTEM", "OutputDIR", platform::IniValue(s.outputDir));
    put("SYSTEM", "Agency", platform::IniValue(s.agency));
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
    return platform::WriteIniFile(path, text, why);
}

} // namespace kvlapp
