/*
 * Parses RINEX 3 navigation text into records grouped by satellite. The header must begin with
 * RINEX VERSION / TYPE, with a version from 3.0 up to but not including 4.0 and type 'N'. Of the
 * header, only LEAP SECONDS and IONOSPHERIC CORR are kept. Each record is an epoch line followed
 * by a number of broadcast-orbit lines that depends on the system. Every value is kept by
 * position, with blank fields stored as NaN. Every error goes through lines.Fail with the file
 * name.
 */
#include <cmath>
#include <limits>

#include "RinexText.h"
#include "testsupport/Rinex.h"

namespace testsupport {

using detail::Column;
using detail::HeaderLabel;
using detail::IsBlank;
using detail::RinexLines;
using detail::Trim;

// The system is the first letter of the satellite key, as in "G26".
std::size_t RinexNavFile::Count(char system) const
{
    std::size_t n = 0;
    for (const auto& [sat, list] : records)
        if (system == 0 || sat[0] == system)
            n += list.size();
    return n;
}

namespace {

constexpr double kBlank = std::numeric_limits<double>::quiet_NaN();

// Broadcast-orbit lines after the epoch line, by system.
int OrbitLines(char system, double version, const RinexLines& lines)
{
    switch (system) {
    case 'G':
    case 'E':
    case 'J':
    case 'C':
    case 'I': return 7;
    case 'R': return version >= 3.05 ? 4 : 3; // 3.05 added a line of GLONASS status words
    case 'S': return 3;
    default: lines.Fail(std::string("navigation record of unknown system '") + system + "'");
    }
}

void PushField(std::vector<double>& fields, const RinexLines& lines, const std::string& line, std::size_t pos)
{
    // Each number takes 19 columns. A blank field is stored as NaN rather than skipped, so later
    // fields keep their position in the record.
    fields.push_back(lines.Real(line, pos, 19).value_or(kBlank));
}

} // namespace

RinexNavFile ParseRinexNav(const std::string& text, const std::string& name)
{
    RinexNavFile file;
    RinexLines lines(text, name);
    std::string line;

    if (!lines.Next(line) || HeaderLabel(line) != "RINEX VERSION / TYPE")
        lines.Fail("not a RINEX file: no RINEX VERSION / TYPE first");
    file.version = lines.NeedReal(line, 0, 9, "version");
    if (file.version < 3.0 || file.version >= 4.0 || Column(line, 20, 1) != "N")
        lines.Fail("not a RINEX 3 navigation file");

    bool ended = false;
    while (!ended && lines.Next(line)) {
        const std::string label = HeaderLabel(line);
        if (label == "END OF HEADER") {
            ended = true;
        } else if (label == "LEAP SECONDS") {
            file.leapSeconds = lines.NeedInt(line, 0, 6, "leap seconds");
        } else if (label == "IONOSPHERIC CORR") {
            std::vector<double> values;
            // Up to four 12-column values starting at column 5. Trailing blanks are removed, so a
            // GAL line keeps its three values.
            for (std::size_t i = 0; i < 4; ++i)
                values.push_back(lines.Real(line, 5 + 12 * i, 12).value_or(kBlank));
            while (!values.empty() && std::isnan(values.back()))
                values.pop_back();
            file.ionosphere[Trim(Column(line, 0, 4))] = std::move(values);
        }
    }
    if (!ended)
        lines.Fail("no END OF HEADER");

    while (lines.Next(line)) {
        if (IsBlank(line))
            continue;
        // A line that starts with a space here would be a broadcast-orbit line with no epoch line
        // before it.
        if (line[0] == ' ')
            lines.Fail("broadcast-orbit line outside a record");
        RinexNavRecord record;
        record.sat = std::string(Column(line, 0, 3));
        // A blank-padded number, as in "G 5", becomes "G05" to match the observation files' names.
        if (record.sat.size() == 3 && record.sat[1] == ' ')
            record.sat[1] = '0';
        const int orbitLines = OrbitLines(record.sat[0], file.version, lines);
        record.toc.year = lines.NeedInt(line, 4, 4, "year");
        record.toc.month = lines.NeedInt(line, 9, 2, "month");
        record.toc.day = lines.NeedInt(line, 12, 2, "day");
        record.toc.hour = lines.NeedInt(line, 15, 2, "hour");
        record.toc.minute = lines.NeedInt(line, 18, 2, "minute");
        record.toc.second = lines.NeedInt(line, 21, 2, "second");
        for (std::size_t pos : {23, 42, 61})
            PushField(record.fields, lines, line, pos);
        // Only blanks at the end of the last broadcast-orbit line are trimmed. For GPS the record
        // holds 3 + 7 * 4 = 31 slots before trimming, and NaNs inside it stay in place.
        std::size_t lastLineStart = record.fields.size();
        for (int i = 0; i < orbitLines; ++i) {
            lastLineStart = record.fields.size();
            // Fails unless the next line passes PeekIsContinuation and can be read. The message
            // counts the lines read so far.
            if (!lines.PeekIsContinuation() || !lines.Next(line))
                lines.Fail("record of " + record.sat + " ends after " + std::to_string(i) + " of " +
                           std::to_string(orbitLines) + " broadcast-orbit lines");
            for (std::size_t pos : {4, 23, 42, 61})
                PushField(record.fields, lines, line, pos);
        }
        while (record.fields.size() > lastLineStart && std::isnan(record.fields.back()))
            record.fields.pop_back();
        file.records[record.sat].push_back(std::move(record));
    }
    return file;
}

// The path also serves as the name in error messages.
RinexNavFile ReadRinexNav(const std::string& path)
{
    return ParseRinexNav(detail::ReadWholeFile(path), path);
}

} // namespace testsupport
