// The RINEX observation header, versions 2.10 to 3.04, and its observation-type records.
#include <cmath>
#include <ctime>
#include <vector>

#include "GenKvlRinex.h"
#include "RinexObsText.h"

using rinexobs::Blanks;
using rinexobs::Field;
using rinexobs::Fixed;
using rinexobs::Format;

namespace {

// Maps the low byte of the code to its fixed 80-column version record, so codes 10 and 11 both
// give 2.10. Any other value returns nullptr, and GenObsHeader then writes no header at all.
const char* VersionLine(int32_t version)
{
    switch (version) {
    case 10:
    case 11: return "     2.10           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n";
    case 12: return "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n";
    case 13: return "     2.12           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n";
    case 20: return "     3.02           OBSERVATION DATA    Mixed(MIXED)        RINEX VERSION / TYPE\n";
    case 21: return "     3.03           OBSERVATION DATA    Mixed(MIXED)        RINEX VERSION / TYPE\n";
    case 22: return "     3.04           OBSERVATION DATA    Mixed(MIXED)        RINEX VERSION / TYPE\n";
    default: return nullptr;
    }
}

// An index with no case here gives an empty name, which the %3s of AppendTimeLine writes as three
// blanks.
const char* TimeSystemName(int32_t index)
{
    switch (index) {
    case 1: return "GPS";
    case 2: return "GLO";
    case 3: return "GAL";
    case 4: return "BDT";
    case 12: return "QZS";
    default: return "";
    }
}

struct DateFields {
    int year, month, day, hour, minute, second;
};

void AppendDate(std::string& s, const DateFields& d, int32_t version)
{
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text;
    if (version > 19)
        Format(text, "%04d%02d%02d %02d%02d%02d UTC", d.year, d.month, d.day, d.hour, d.minute, d.second);
    else
        Format(text, "%02d-%s-%02d %02d:%02d", d.day,
               d.month >= 1 && d.month <= 12 ? kMonths[d.month - 1] : "???", d.year % 100, d.hour, d.minute);
    Field(s, text.c_str(), 20);
}

// Builds a TIME OF FIRST/LAST OBS record. Year I6, four I6 fields and seconds F13.7 take 43
// columns; with 5 blanks, the system in 3 and 9 blanks that reaches 60, and the 20-column label
// ends at 80.
void AppendTimeLine(std::string& s, const GnssTime& t, const char* system, const char* label)
{
    Format(s, "%6d    %02d    %02d    %02d    %02d%13.7f", t.year, t.month, t.day, t.hour, t.minute,
           t.second);
    Blanks(s, 5);
    Format(s, "%3s", system);
    Blanks(s, 9);
    Field(s, label, 20);
    s.push_back('\n');
}

// The bool result is added as 0 or 1 by the counters of GenObsTypes2 and GenObsTypes3.
bool Has(const std::set<int32_t>& kinds, int32_t kind)
{
    return kinds.count(kind) != 0;
}

// Three F14.4 numbers of a required record; where one of them cannot be written within its columns (not
// finite, or too large for them) the three are written as 0, the values of a record nothing is known of.
void AppendTriple(std::string& s, const double values[3])
{
    // The record's start is kept so that numbers already written can be dropped when a later one
    // fails.
    const size_t at = s.size();
    for (int i = 0; i < 3; ++i) {
        if (!Fixed(s, values[i], 14, 4)) {
            // Truncating back first keeps the record at exactly 42 columns (3 × 14). The caller's
            // 18 blanks and 20-column label then end it at column 80.
            s.resize(at);
            Format(s, "%14.4f%14.4f%14.4f", 0.0, 0.0, 0.0);
            return;
        }
    }
}

} // namespace

// Builds the whole observation header in work_, then hands it to PlaceOutput. The records go in
// order: version, program/date, marker, receiver, antenna, position, interval, times, leap
// seconds, comments, then the version-specific type records. Both return paths give 1.
int CGenKvlRinex::GenObsHeader(int32_t code, const SignalKeyMap* keys, const HeaderTexts& texts,
                               const double position[3], const double antennaDelta[3], double interval,
                               const GnssTime& first, const GnssTime& last, const char* const* comments,
                               int32_t buildNumber, int32_t timeSystem, const GnssTime* fileDate,
                               const std::map<int32_t, double>& signalOptions, int32_t arpFlag,
                               const std::map<int32_t, double>& rinexSettings)
{
    // The caller's map is copied so that FilterSignals works on the copy; a null keys pointer
    // leaves it empty.
    SignalKeyMap local;
    if (keys)
        local = *keys;
    outputCount = 0;
    SetTypeSwitches(code);
    // Only the low byte selects the version: a code of 0x0115 gives 21, the 3.03 line.
    const int32_t version = code & 0xFF;
    const char* versionLine = VersionLine(version);
    if (!versionLine)
        return 1; // no RINEX version of that code: no header rather than one without its first line

    // work_ is the one buffer that every Gen* method of this file appends to. It is cleared so the
    // header starts fresh, and PlaceOutput at the end takes it.
    std::string& s = work_;
    s.clear();
    s += versionLine;

    // Date source, in this order: a fileDate whose week is nonzero, then clock_ once clockSet_ is
    // set, then the current UTC time. Seconds are truncated to whole ones.
    DateFields date{};
    if (fileDate && fileDate->week != 0) {
        date = {fileDate->year, fileDate->month,  fileDate->day,
                fileDate->hour, fileDate->minute, static_cast<int>(fileDate->second)};
    } else if (clockSet_) {
        date = {clock_.year, clock_.month,  clock_.day,
                clock_.hour, clock_.minute, static_cast<int>(clock_.second)};
    } else {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        // tm counts years from 1900 and months from 0, hence the +1900 and +1.
        date = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
    }
    std::string build;
    Format(build, "%d", buildNumber);
    // "KvlRinex" (8 columns) plus the 12-column build number fill the 20-column program field.
    // Run-by and date take 20 each, and the label brings the line to 80.
    s += "KvlRinex";
    Field(s, build.c_str(), 12);
    Field(s, texts.runBy, 20);
    AppendDate(s, date, version);
    s += "PGM / RUN BY / DATE\n";

    Field(s, texts.markerName, 60);
    s += "MARKER NAME\n";
    Field(s, texts.markerNumber, 60);
    s += "MARKER NUMBER\n";
    // OBSERVER / AGENCY is always written with empty fields.
    s += "                                                            OBSERVER / AGENCY  \n";
    Field(s, texts.receiverNumber, 20);
    Field(s, texts.receiverType, 20);
    Field(s, texts.receiverVersion, 20);
    s += "REC # / TYPE / VERS\n";
    Field(s, texts.antennaNumber, 20);
    Field(s, texts.antennaType, 20);
    Blanks(s, 20);
    s += "ANT # / TYPE\n";
    AppendTriple(s, position);
    s += "                  APPROX POSITION XYZ \n";
    AppendTriple(s, antennaDelta);
    s += "                  ANTENNA: DELTA H/E/N\n";
    // An interval of more than F10.3 holds (about 11.5 days) leaves the optional record out.
    if (interval != 0 && Fixed(s, interval, 10, 3)) {
        // The 10-column value, 50 blanks and the 20-column label make 80 columns.
        Blanks(s, 50);
        Field(s, "INTERVAL", 20);
        s.push_back('\n');
    }
    const char* system = TimeSystemName(timeSystem);
    // A year of 0 marks a time that is not known, and its record is skipped.
    if (first.year != 0)
        AppendTimeLine(s, first, system, "TIME OF FIRST OBS");
    if (last.year != 0)
        AppendTimeLine(s, last, system, "TIME OF LAST OBS");
    // Leap seconds are written only next to a first-observation time, and only for 1 to 999999,
    // which is what I6 can hold.
    if (first.year != 0 && leapSeconds > 0 && leapSeconds <= 999999) {
        Format(s, "%6d", leapSeconds);
        Blanks(s, 54);
        Field(s, "LEAP SECONDS", 20);
        s.push_back('\n');
    }
    // comments is a null-terminated array; a null pointer writes no comment.
    for (const char* const* c = comments; c && *c; ++c) {
        Field(s, *c, 60);
        s += "COMMENT\n";
    }
    // One antenna-height comment is always added, telling which reference point arpFlag selects.
    s += arpFlag ? "*** Above antenna height is from mark to ARP.               COMMENT\n"
                 : "*** Above antenna height is from mark to PHASE CENTER.      COMMENT\n";

    FilterSignals(local, version);
    // Codes up to 13 are RINEX 2: a fixed wavelength-factor record, then the # / TYPES OF OBSERV
    // list. Above that, each system's type list comes first. Slots follow only when GLONASS types
    // were listed, and the bias record is always written.
    if (version <= 13) {
        s += "     1     1     0                                          WAVELENGTH FACT L1/2\n";
        GenObsTypes2(local, version);
    } else {
        const bool glonass = GenObsTypes3(local, version);
        GenPhaseShift(local, signalOptions, version);
        if (glonass)
            GenGloSlots(rinexSettings);
        GenGloBiases(rinexSettings);
    }
    // PlaceOutput runs only after END OF HEADER, so the header is placed whole.
    s += "                                                            END OF HEADER       \n";
    PlaceOutput();
    return 1;
}

void CGenKvlRinex::GenObsTypes2(const SignalKeyMap& keys, int32_t version)
{
    // Index t names type t. The group lambda relies on a band's C, L, D and S being consecutive,
    // as they are in this table.
    static const char* const kNames[kRinex2Types] = {"C1", "P1", "L1", "D1", "S1", "C2", "P2", "L2", "D2",
                                                     "S2", "C5", "L5", "D5", "S5", "C7", "L7", "D7", "S7",
                                                     "C8", "L8", "D8", "S8", "C6", "L6", "D6", "S6"};
    // rinex2Counters counts, per type, the keys that feed it. GenObs2 later writes a field only
    // for nonzero counters, and a nonzero C2 stops P2 taking codes 10 and 19.
    int32_t* n = rinex2Counters;
    std::fill(n, n + kRinex2Types, 0);
    // Galileo keys are counted only for codes 11 and 12, BDS keys only for 11.
    const bool galileo = version == 11 || version == 12;
    const bool bds = version == 11;
    // One group: the C, L, D and S types of a band from kinds 0 to 3.
    auto group = [&](Rinex2Type c, const std::set<int32_t>& kinds) {
        n[c] += Has(kinds, 0);
        n[c + 1] += Has(kinds, 1);
        n[c + 2] += Has(kinds, 2);
        n[c + 3] += Has(kinds, 3);
    };
    for (const auto& [key, kinds] : keys) {
        if (key == 1000 || key == 2000 || (key >= 3000 && key <= 3049) ||
            (galileo && key >= 5000 && key <= 5009) || (bds && key >= 4000 && key <= 4009)) {
            n[C1] += Has(kinds, 0);
            n[L1] += Has(kinds, 1);
            n[D1] += Has(kinds, 2);
            n[S1] += Has(kinds, 3);
        }
        if (key == 2001) {
            n[P1] += Has(kinds, 0);
            n[L1] += Has(kinds, 1);
            n[D1] += Has(kinds, 2);
            n[S1] += Has(kinds, 3);
        }
        if (key == 1001)
            n[P1] += Has(kinds, 0);
        if (key >= 1001 && key <= 1009)
            n[S1] += Has(kinds, 3);
        // Keys 1010 and 1019 give C2 for codes 11 to 13 and P2 for code 10 (line below), while
        // their L2, D2 and S2 count in every RINEX 2 version.
        if (((key == 1010 || key == 1019) && version >= 11 && version <= 13) || key == 2010)
            n[C2] += Has(kinds, 0);
        if (((key == 1010 || key == 1019) && version == 10) || key == 1011 || key == 1012 || key == 2011)
            n[P2] += Has(kinds, 0);
        if (key == 1010 || key == 1011 || key == 1012 || key == 1019 || key == 2010 || key == 2011) {
            n[L2] += Has(kinds, 1);
            n[D2] += Has(kinds, 2);
        }
        if ((key >= 1010 && key <= 1019) || key == 2010 || key == 2011)
            n[S2] += Has(kinds, 3);
        if ((key >= 1020 && key <= 1059) || (galileo && key >= 5040 && key <= 5049))
            group(C5, kinds);
        if ((galileo && key >= 5010 && key <= 5019) || (bds && key >= 4010 && key <= 4019))
            group(C7, kinds);
        if (galileo && key >= 5020 && key <= 5029)
            group(C8, kinds);
        if ((galileo && key >= 5050 && key <= 5059) || (bds && key >= 4020 && key <= 4069))
            group(C6, kinds);
    }
    // Types whose switch is off are zeroed: C and P follow rangeOn, L phaseOn, D dopplerOn, and S
    // strengthOn.
    for (int t = 0; t < kRinex2Types; ++t) {
        const char letter = kNames[t][0];
        const bool on = letter == 'C' || letter == 'P' ? rangeOn
                        : letter == 'L'                ? phaseOn
                        : letter == 'D'                ? dopplerOn
                                                       : strengthOn;
        if (!on)
            n[t] = 0;
    }

    std::string& s = work_;
    int total = 0;
    for (int t = 0; t < kRinex2Types; ++t)
        total += n[t] != 0;
    // The count takes I6 and each type 6 columns. Nine types fill columns 7 to 60, and
    // continuation lines start with 6 blanks only when more types remain.
    Format(s, "%6d", total);
    int onLine = 0, written = 0;
    for (int t = 0; t < kRinex2Types; ++t) {
        if (n[t] == 0)
            continue;
        Format(s, "%6s", kNames[t]);
        ++written;
        if (++onLine == 9) {
            s += "# / TYPES OF OBSERV \n";
            onLine = 0;
            if (written < total)
                Blanks(s, 6);
        }
    }
    // An empty list still gets its label, so that the next record starts on a line of its own.
    if (onLine > 0 || total == 0) {
        // Pads the last line to column 60: four types leave 54 − 24 = 30 blanks. With no types, 54
        // blanks follow the I6 zero.
        Blanks(s, static_cast<size_t>(54 - 6 * onLine));
        s += "# / TYPES OF OBSERV \n";
    }
}

bool CGenKvlRinex::GenObsTypes3(const SignalKeyMap& keys, int32_t version)
{
    bool glonass = false;
    // Rows of kSystems3 are taken in table order; the 'I' row is written only from code 21.
    for (const rinexobs::System3& sys : rinexobs::kSystems3) {
        if (sys.letter == 'I' && version < 21)
            continue;
        int32_t count = 0;
        // The map is sorted, so lower_bound starts at the row's first key and the loop stops past
        // lastKey.
        for (auto it = keys.lower_bound(sys.firstKey); it != keys.end() && it->first <= sys.lastKey; ++it) {
            if (std::strcmp(SignalCode(it->first, sys.base, version), "00") == 0)
                continue; // no RINEX 3 name: left out of the list and the records alike
            // count is the number of fields, one per kept kind of each named signal, which
            // GenSysObsTypes needs to know where the list ends.
            for (int32_t kind = 0; kind <= 3; ++kind)
                count += KeepKind(kind) && Has(it->second, kind);
        }
        GenSysObsTypes(keys, sys.letter, count, sys.firstKey, sys.lastKey, sys.base, version);
        // Only a GLONASS row with at least one type asks for the slot record.
        glonass |= sys.letter == 'R' && count > 0;
    }
    return glonass;
}

void CGenKvlRinex::GenSysObsTypes(const SignalKeyMap& keys, char letter, int32_t count, int32_t firstKey,
                                  int32_t lastKey, int32_t base, int32_t version)
{
    if (count == 0)
        return;
    std::string& s = work_;
    // I3 for the count, as RINEX has it: the same text as two blanks and I2 below 100 types.
    Format(s, "%c  %3d", letter, count);
    static const char kLetters[] = "CLDS";
    int32_t onLine = 0, written = 0;
    for (auto it = keys.lower_bound(firstKey); it != keys.end() && it->first <= lastKey; ++it) {
        const char* code = SignalCode(it->first, base, version);
        if (std::strcmp(code, "00") == 0)
            continue;
        for (int32_t kind = 0; kind <= 3; ++kind) {
            if (!KeepKind(kind) || !Has(it->second, kind))
                continue;
            // Each type takes 4 columns: a blank, the kind letter and the two-character code.
            // Thirteen reach column 58, and the label with its two leading blanks ends at 80.
            s.push_back(' ');
            s.push_back(kLetters[kind]);
            Format(s, "%2s", code);
            ++written;
            if (++onLine == 13) {
                s += "  SYS / # / OBS TYPES \n";
                onLine = 0;
                // Continuation lines get 6 blanks only when types remain, so exactly 13 types
                // leave no empty line.
                if (written < count)
                    Blanks(s, 6);
            }
        }
    }
    if (onLine > 0) {
        // For k types on the last line, 6 + 4k + (54 − 4k) = 60 columns precede the label.
        Blanks(s, static_cast<size_t>(54 - 4 * onLine));
        s += "SYS / # / OBS TYPES \n";
    }
}

void CGenKvlRinex::GenPhaseShift(const SignalKeyMap& keys, const std::map<int32_t, double>& signalOptions,
                                 int32_t version)
{
    std::string& s = work_;
    // Only keys with an entry in signalOptions get a record.
    for (const auto& [key, kinds] : keys) {
        const auto option = signalOptions.find(key);
        if (option == signalOptions.end())
            continue;
        const rinexobs::System3* sys = nullptr;
        // The system is the last non-'I' row whose key range holds the key; a key in none of them
        // is skipped.
        for (const rinexobs::System3& k : rinexobs::kSystems3)
            if (k.letter != 'I' && key >= k.firstKey && key <= k.lastKey)
                sys = &k;
        if (!sys)
            continue;
        const char* code = SignalCode(key, sys->base, version);
        if (std::strcmp(code, "00") == 0)
            continue;
        // Letter, blank, "L", the code and a blank take 6 columns; the F8.5 value and 46 blanks
        // bring the line to 60.
        Format(s, "%c L%2s ", sys->letter, code);
        // A correction that F8.5 cannot hold is written as none known: a blank field.
        if (!Fixed(s, option->second, 8, 5))
            Blanks(s, 8);
        Blanks(s, 46);
        s += "SYS / PHASE SHIFT\n";
    }
}

void CGenKvlRinex::GenGloBiases(const std::map<int32_t, double>& rinexSettings)
{
    // Keys 20001 to 20004 give the biases of these four codes, in this order.
    static const char* const kCodes[4] = {"C1C", "C1P", "C2C", "C2P"};
    std::string& s = work_;
    int absent = 0;
    for (int i = 0; i < 4; ++i) {
        const auto it = rinexSettings.find(20001 + i);
        // A bias F8.3 cannot hold counts as one not given.
        std::string value;
        if (it == rinexSettings.end() || !Fixed(value, it->second, 8, 3)) {
            ++absent;
            continue;
        }
        Format(s, " %s %s", kCodes[i], value.c_str());
    }
    // Each bias written takes 13 columns, and each absent one is made up by 13 blanks at the end.
    // Four of either kind make 52 columns, and with the label's 8 leading blanks that is 60.
    Blanks(s, static_cast<size_t>(13 * absent));
    s += "        GLONASS COD/PHS/BIS\n";
}

void CGenKvlRinex::GenGloSlots(const std::map<int32_t, double>& rinexSettings)
{
    // The slots 1 to 24 of the data model and the channels -7 to +6 the satellites transmit on; any other
    // value is none given.
    std::vector<std::pair<int, int>> list;
    // Keys kGloSlotKey+1 to +24 give the slot number as key minus kGloSlotKey, and only whole
    // channels from -7 to 6 are kept.
    for (auto it = rinexSettings.lower_bound(kGloSlotKey + 1);
         it != rinexSettings.end() && it->first <= kGloSlotKey + 24; ++it)
        if (it->second >= -7 && it->second <= 6 && it->second == std::trunc(it->second))
            list.emplace_back(it->first - kGloSlotKey, static_cast<int>(it->second));
    std::string& s = work_;
    // The count takes 3 columns plus a blank, and each slot 7 columns ("R01  1 "). Eight reach
    // column 60, and continuation lines start with 4 blanks.
    Format(s, "%3d ", static_cast<int>(list.size()));
    size_t onLine = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        Format(s, "R%02d %2d ", list[i].first, list[i].second);
        // Breaking only when more slots follow keeps exactly 8 slots on one line, padded with 56 −
        // 56 = 0 blanks. An empty list gives "  0 " and 56 blanks.
        if (++onLine == 8 && i + 1 < list.size()) {
            s += "GLONASS SLOT / FRQ #\n";
            Blanks(s, 4);
            onLine = 0;
        }
    }
    Blanks(s, 56 - 7 * onLine);
    s += "GLONASS SLOT / FRQ #\n";
}
