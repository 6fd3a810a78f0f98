/*
 * Parses RINEX 3 observation text into a RinexObsFile: a version line, header records up to END OF
 * HEADER, then epochs that each start with a '>' line. A SYS / # / OBS TYPES record can span
 * several lines, so a HeaderState carries its system letter and announced count between
 * ApplyHeaderLine calls. CheckTypesComplete must run whenever that record can no longer continue.
 * Each epoch line's flag chooses between an observation epoch, whose satellite lines are decoded
 * against the type lists in effect at that point, and an event, whose records are kept as text;
 * events with flag 3 or 4 are also fed back through the header handling. Every error goes through
 * RinexLines::Fail, which throws with the name and line number.
 */
#include <chrono>
#include <cmath>

#include "RinexText.h"
#include "testsupport/Rinex.h"

namespace testsupport {

using detail::Column;
using detail::HeaderLabel;
using detail::IsBlank;
using detail::RinexLines;
using detail::Trim;

// Counts whole days from 1980-01-06 with std::chrono, splits them into weeks and a day within the
// week, then adds the time of day. Example: 1980-01-13 12:00:00 is 7 days on, which gives week 1
// and 43200 seconds.
void CalendarToWeek(const RinexCalendar& t, int& week, double& secondsOfWeek)
{
    using namespace std::chrono;
    const sys_days date =
        year{t.year} / month{static_cast<unsigned>(t.month)} / day{static_cast<unsigned>(t.day)};
    const sys_days start = year{1980} / January / 6;
    const long days = (date - start).count();
    // Rounds toward minus infinity, so a date before the start gets a negative week and a day
    // offset of 0 to 6. For example, days = -1 gives -((6 + 1) / 7) = -1, and the day offset is -1
    // + 7 = 6.
    const long weeks = days >= 0 ? days / 7 : -((6 - days) / 7);
    week = static_cast<int>(weeks);
    secondsOfWeek =
        static_cast<double>(days - weeks * 7) * 86400.0 + t.hour * 3600.0 + t.minute * 60.0 + t.second;
}

namespace {

// year_month_day::ok() rejects days past the end of the month, such as 2023-02-29. Month and day
// are also compared as signed ints, because their unsigned casts alone cannot show a negative
// input. Seconds up to just below 61 are accepted, so a leap second of 60.x passes.
bool ValidCalendar(const RinexCalendar& t)
{
    using namespace std::chrono;
    const year_month_day date{year{t.year}, month{static_cast<unsigned>(t.month)},
                              day{static_cast<unsigned>(t.day)}};
    return t.month >= 1 && t.day >= 1 && date.ok() && t.hour >= 0 && t.hour < 24 && t.minute >= 0 &&
           t.minute < 60 && t.second >= 0.0 && t.second < 61.0;
}

// Satellite names as "G05" also when written "G 5".
std::string SatName(std::string_view field)
{
    // Only a blank in the middle of a three-character field is filled. 'G 5' becomes 'G05', while
    // ' G5' or a shorter field comes back unchanged.
    std::string sat(field);
    if (sat.size() == 3 && sat[1] == ' ')
        sat[1] = '0';
    return sat;
}

// Reads a one-digit flag: a blank or NUL gives -1 (absent), a digit gives its value, and anything
// else fails with the field name in the message.
int Digit(const RinexLines& lines, char c, const char* what)
{
    if (c == ' ' || c == '\0')
        return -1;
    if (c < '0' || c > '9')
        lines.Fail(std::string("bad ") + what + " '" + c + "'");
    return c - '0';
}

// Header records that come in pieces over several lines.
struct HeaderState {
    // System letter of the SYS / # / OBS TYPES record still being read, or 0 when none is open.
    // Event handling resets it to 0.
    char typesSystem = 0;
    // Count announced on the record's first line; continuation lines add codes until the list
    // reaches it.
    std::size_t typesExpected = 0;
};

void CheckTypesComplete(const RinexObsFile& file, const HeaderState& state, const RinexLines& lines)
{
    if (state.typesSystem != 0 && file.obsTypes.at(state.typesSystem).size() < state.typesExpected)
        lines.Fail(std::string("fewer observation types for ") + state.typesSystem + " than announced");
}

// Labels other than the four handled here are ignored, so comments and unknown header records pass
// through without effect.
void ApplyHeaderLine(RinexObsFile& file, HeaderState& state, const std::string& line, const RinexLines& lines)
{
    const std::string label = HeaderLabel(line);
    if (label == "SYS / # / OBS TYPES") {
        // A system letter in column 1 opens a new record; a blank there marks a continuation of
        // the open one.
        if (line[0] != ' ') {
            // The previous record is checked before its state is replaced, so a short list is
            // still reported.
            CheckTypesComplete(file, state, lines);
            state.typesSystem = line[0];
            state.typesExpected =
                static_cast<std::size_t>(lines.NeedInt(line, 3, 3, "number of observation types"));
            // Clearing also creates the map entry that CheckTypesComplete later reads with at().
            file.obsTypes[state.typesSystem].clear(); // a later record for the same system replaces it
        } else if (state.typesSystem == 0 || file.obsTypes[state.typesSystem].size() >= state.typesExpected) {
            lines.Fail("continuation of SYS / # / OBS TYPES with nothing to continue");
        }
        auto& types = file.obsTypes[state.typesSystem];
        // Up to 13 three-character codes per line, at 1-based columns 8, 12, 16 and so on,
        // stopping at the announced count. With 15 types, the first line gives 13 codes and a
        // continuation line gives the last 2.
        for (std::size_t i = 0; i < 13 && types.size() < state.typesExpected; ++i) {
            const std::string code = Trim(Column(line, 7 + 4 * i, 3));
            if (code.empty())
                break; // the rest comes on a continuation line, or is found missing later
            // Column gives at most 3 characters, so this fails only on a shorter code such as
            // 'C1'.
            if (code.size() != 3)
                lines.Fail("malformed observation type '" + code + "'");
            types.push_back(code);
        }
    } else if (label == "GLONASS SLOT / FRQ #") {
        // Up to 8 pairs per line: the first has its satellite in columns 5-7 and its channel in
        // 9-10, and each later pair sits 7 columns further on. Continuation lines carry the same
        // label and are read the same way, so no state is kept across them.
        for (std::size_t i = 0; i < 8; ++i) {
            const auto sat = Column(line, 4 + 7 * i, 3);
            if (IsBlank(sat))
                break;
            // A repeated satellite overwrites its earlier channel; SatName maps 'R 1' and 'R01' to
            // the same key.
            file.glonassChannels[SatName(sat)] = lines.NeedInt(line, 8 + 7 * i, 2, "GLONASS channel");
        }
    } else if (label == "TIME OF FIRST OBS") {
        // Five six-column integer fields, then a 13-column seconds field; any blank one fails as
        // missing.
        RinexCalendar t;
        t.year = lines.NeedInt(line, 0, 6, "year");
        t.month = lines.NeedInt(line, 6, 6, "month");
        t.day = lines.NeedInt(line, 12, 6, "day");
        t.hour = lines.NeedInt(line, 18, 6, "hour");
        t.minute = lines.NeedInt(line, 24, 6, "minute");
        t.second = lines.NeedReal(line, 30, 13, "second");
        if (!ValidCalendar(t))
            lines.Fail("bad TIME OF FIRST OBS");
        file.firstObs = t;
        // Time system from columns 49-51, left empty when those columns are blank.
        file.firstObsTimeSystem = Trim(Column(line, 48, 3));
    } else if (label == "INTERVAL") {
        // Real, unlike NeedReal, gives nullopt for a blank field instead of failing.
        file.interval = lines.Real(line, 0, 10);
    }
}

// Returns nullopt only when columns 3-29 are all blank, which events allow; a partly blank or
// out-of-range time fails.
std::optional<RinexCalendar> EpochTime(const std::string& line, const RinexLines& lines)
{
    if (IsBlank(Column(line, 2, 27)))
        return std::nullopt;
    RinexCalendar t;
    t.year = lines.NeedInt(line, 2, 4, "year");
    t.month = lines.NeedInt(line, 7, 2, "month");
    t.day = lines.NeedInt(line, 10, 2, "day");
    t.hour = lines.NeedInt(line, 13, 2, "hour");
    t.minute = lines.NeedInt(line, 16, 2, "minute");
    t.second = lines.NeedReal(line, 18, 11, "second");
    if (!ValidCalendar(t))
        lines.Fail("bad epoch time");
    return t;
}

// A line holds a three-character name, then one 16-column field per observation type of the
// satellite's system: a 14-column value, an LLI digit and a signal-strength digit. Fields that are
// entirely blank are left out of the map.
void ReadSatLine(RinexObsEpoch& epoch, const RinexObsFile& file, const std::string& line,
                 const RinexLines& lines)
{
    const std::string sat = SatName(Column(line, 0, 3));
    // sat[0] would be out of range on an empty name, so a blank key is looked up instead; the size
    // check below rejects that case either way.
    const auto types = file.obsTypes.find(sat.empty() ? ' ' : sat[0]);
    if (sat.size() != 3 || types == file.obsTypes.end())
        lines.Fail("no observation types for satellite '" + sat + "'");
    // try_emplace adds the satellite only if it is absent, so a second line for it in one epoch
    // fails.
    auto [slot, added] = epoch.sats.try_emplace(sat);
    if (!added)
        lines.Fail("satellite " + sat + " twice in one epoch");
    const auto& codes = types->second;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // With types C1C and L1C, L1C's field starts at zero-based 19: its value is in 19-32, its
        // LLI at 33 and its strength at 34.
        const std::size_t pos = 3 + 16 * i;
        if (IsBlank(Column(line, pos, 16)))
            continue;
        RinexObsValue obs;
        obs.value = lines.Real(line, pos, 14);
        // A line that ends before a digit column reads that digit as blank, which gives -1.
        obs.lli = Digit(lines, pos + 14 < line.size() ? line[pos + 14] : ' ', "LLI");
        obs.ssi = Digit(lines, pos + 15 < line.size() ? line[pos + 15] : ' ', "signal strength");
        slot->second[codes[i]] = obs;
    }
    // Text after the last expected field fails. A shorter line passes, because Column returns
    // empty past the end.
    if (!IsBlank(Column(line, 3 + 16 * codes.size(), std::string::npos)))
        lines.Fail("more fields for " + sat + " than observation types");
}

} // namespace

// Reads the text in one pass; name only labels error messages.
RinexObsFile ParseRinexObs(const std::string& text, const std::string& name)
{
    RinexObsFile file;
    RinexLines lines(text, name);
    HeaderState header;
    std::string line;

    if (!lines.Next(line) || HeaderLabel(line) != "RINEX VERSION / TYPE")
        lines.Fail("not a RINEX file: no RINEX VERSION / TYPE first");
    file.version = lines.NeedReal(line, 0, 9, "version");
    // The version must be in [3.0, 4.0) and column 21 must hold 'O'.
    if (file.version < 3.0 || file.version >= 4.0 || Column(line, 20, 1) != "O")
        lines.Fail("not a RINEX 3 observation file");
    // Column 41, or a blank when the line is shorter.
    file.system = line.size() > 40 ? line[40] : ' ';

    bool ended = false;
    // Stops at END OF HEADER; if the text runs out first, the check below fails.
    while (!ended && lines.Next(line)) {
        if (HeaderLabel(line) == "END OF HEADER")
            ended = true;
        else
            ApplyHeaderLine(file, header, line, lines);
    }
    if (!ended)
        lines.Fail("no END OF HEADER");
    // Closes the last types record, since no epoch line can continue it.
    CheckTypesComplete(file, header, lines);

    while (lines.Next(line)) {
        if (IsBlank(line))
            continue;
        if (line[0] != '>')
            lines.Fail("expected an epoch line starting with '>'");
        // Flag from column 32 and count from columns 33-35, read before the time because an event
        // may carry no time.
        const int flag = lines.NeedInt(line, 31, 1, "epoch flag");
        const int count = lines.NeedInt(line, 32, 3, "number of satellites or records");
        if (flag < 0 || flag > 6 || count < 0)
            lines.Fail("bad epoch flag or count");
        const auto time = EpochTime(line, lines);

        // Flags 0 and 1 are observation epochs. Flags 2 to 6 are events, whose count gives the
        // number of following lines.
        if (flag > 1) {
            // Special records follow: header lines for flags 2 to 5, cycle-slip satellite lines for 6.
            RinexObsEvent event{flag, time, {}, file.epochs.size()};
            // Inside an event, a types continuation with no system line before it fails rather
            // than extending an earlier record.
            header.typesSystem = 0;
            for (int i = 0; i < count; ++i) {
                if (!lines.Next(line))
                    lines.Fail("file ends inside the special records of an event");
                // Only flags 3 and 4 change the header, but every line is kept as text in the
                // event.
                if (flag == 3 || flag == 4)
                    ApplyHeaderLine(file, header, line, lines);
                event.records.push_back(line);
            }
            // A types record opened inside the event must be complete before the next epoch line.
            CheckTypesComplete(file, header, lines);
            // Events are stored apart from epochs; each was built with the number of epochs read
            // before it.
            file.events.push_back(std::move(event));
            continue;
        }

        if (!time)
            lines.Fail("observation epoch without a time");
        RinexObsEpoch epoch;
        epoch.time = *time;
        CalendarToWeek(epoch.time, epoch.week, epoch.secondsOfWeek);
        epoch.flag = flag;
        // Optional value from columns 42-56; a blank field leaves nullopt.
        epoch.clockOffset = lines.Real(line, 41, 15);
        for (int i = 0; i < count; ++i) {
            if (!lines.Next(line))
                lines.Fail("file ends inside an epoch");
            // Decodes against the type lists in effect now, so a flag 3 or 4 event earlier in the
            // file changes how later epochs are read.
            ReadSatLine(epoch, file, line, lines);
        }
        file.epochs.push_back(std::move(epoch));
    }
    return file;
}

// Loads the file whole and passes its path as the name for error messages.
RinexObsFile ReadRinexObs(const std::string& path)
{
    return ParseRinexObs(detail::ReadWholeFile(path), path);
}

} // namespace testsupport
