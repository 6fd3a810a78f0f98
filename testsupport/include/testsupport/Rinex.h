// Readers of RINEX 3 observation and navigation files written by an independent decoder, and a
// comparison of decoded epochs against them, for decoder tests. Kept apart from the framework on
// purpose: the yardstick must not share code with what it measures.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Time as written in the file, on the file's time scale.
struct RinexCalendar {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    double second = 0.0;
};

constexpr double kSecondsPerWeek = 604800.0;

// Week and seconds of week counted from 1980-01-06 00:00 on the calendar's own scale (GPS time for GPS
// files); leap seconds play no part.
void CalendarToWeek(const RinexCalendar& t, int& week, double& secondsOfWeek);

// One 16-column observation field. A field whose value is blank but whose LLI or SSI digit is written
// is kept, with no value; wholly blank fields are not kept at all.
struct RinexObsValue {
    std::optional<double> value;
    int lli = -1; // -1: blank
    int ssi = -1; // -1: blank
};

// Observation code ("C1C") -> field.
using RinexSatObs = std::map<std::string, RinexObsValue>;

struct RinexObsEpoch {
    RinexCalendar time;
    int week = 0;
    double secondsOfWeek = 0.0;
    int flag = 0; // 0 or 1: only observation epochs are kept
    std::optional<double> clockOffset;
    std::map<std::string, RinexSatObs> sats; // "G05" -> observations
};

// An epoch line with flag 2..6 and the raw lines of its special records. Header records among them
// (flags 3 and 4) are also applied to the observation types and GLONASS channels.
struct RinexObsEvent {
    int flag = 0;
    std::optional<RinexCalendar> time; // blank for some header-only events
    std::vector<std::string> records;
    std::size_t epochsBefore = 0; // observation epochs read before this event
};

struct RinexObsFile {
    double version = 0.0;
    char system = ' ';                                 // 'M' mixed, 'G', ...
    std::map<char, std::vector<std::string>> obsTypes; // 'G' -> {"C1C", "L1C", ...}, in file order
    std::map<std::string, int> glonassChannels;        // "R01" -> frequency channel k
    std::optional<RinexCalendar> firstObs;
    std::string firstObsTimeSystem; // "GPS", or blank
    std::optional<double> interval;
    std::vector<RinexObsEpoch> epochs;
    std::vector<RinexObsEvent> events;
};

// Throws std::runtime_error naming the file and line on anything it cannot read, including a missing file.
RinexObsFile ReadRinexObs(const std::string& path);
RinexObsFile ParseRinexObs(const std::string& text, const std::string& name = "<text>");

struct RinexNavRecord {
    std::string sat; // "G26"
    RinexCalendar toc;
    // Every number after the epoch of the epoch line, then of each broadcast-orbit line, in file order
    // (clock bias, drift, drift rate, IODE, ...). A blank field inside the record is NaN; the unused
    // columns at the end of the last line are not kept.
    std::vector<double> fields;
};

struct RinexNavFile {
    double version = 0.0;
    std::optional<int> leapSeconds;
    std::map<std::string, std::vector<double>> ionosphere;      // "GPSA" -> alpha0..3, "GAL" -> ai0..2
    std::map<std::string, std::vector<RinexNavRecord>> records; // by satellite, in file order

    // Number of records, of one system ('G', 'R', ...) or of all when system is 0.
    std::size_t Count(char system = 0) const;
};

RinexNavFile ReadRinexNav(const std::string& path);
RinexNavFile ParseRinexNav(const std::string& text, const std::string& name = "<text>");

// What a decoder test hands over: one epoch of its own output in a neutral form.
struct DecodedEpoch {
    int week = 0;
    double secondsOfWeek = 0.0;
    std::map<std::string, std::map<std::string, double>> sats; // "G05" -> "C1C" -> value
};

// The reference epochs in the same form; fields without a value are left out.
std::vector<DecodedEpoch> AsDecoded(const std::vector<RinexObsEpoch>& epochs);

struct CompareOptions {
    double timeTolerance = 0.001;    // s
    double codeTolerance = 0.001;    // C, m
    double phaseTolerance = 0.001;   // L, cycles
    double dopplerTolerance = 0.001; // D, Hz
    double snrTolerance = 0.001;     // S, dB-Hz
    double otherTolerance = 0.001;   // any other kind
    // Phases that differ by whole cycles are equal (ambiguity offsets of either side).
    bool phaseWholeCycles = false;
    // Compare each phase's change since the last epoch where both sides had it, not the phase itself.
    bool phaseBetweenEpochs = false;
    // The reference rounds C/N0 to this step (0.25 dB-Hz); ours matches when the reference is the step
    // just below or just above it. 0: compare as is.
    double snrStep = 0.0;
    std::size_t maxLines = 40;
};

struct CompareReport {
    std::size_t decodedEpochs = 0;
    std::size_t referenceEpochs = 0;
    std::size_t matchedEpochs = 0;
    std::size_t missingEpochs = 0; // in the reference, not decoded
    std::size_t extraEpochs = 0;   // decoded, not in the reference
    std::size_t missingSats = 0;   // in matched epochs
    std::size_t extraSats = 0;
    std::size_t missingObs = 0; // of satellites found on both sides
    std::size_t extraObs = 0;
    std::size_t comparedValues = 0;
    std::size_t differingValues = 0;
    std::map<char, std::size_t> differingByKind; // 'C', 'L', 'D', 'S', ...
    std::vector<std::string> lines;              // the first maxLines findings
    std::size_t droppedLines = 0;

    // Everything counted above but the values that agree.
    std::size_t Findings() const
    {
        return missingEpochs + extraEpochs + missingSats + extraSats + missingObs + extraObs +
               differingValues;
    }
    bool Clean() const { return Findings() == 0; }
    // Counts on one line, then the findings: for a test's failure message.
    std::string Text() const;
};

// In a decoder test:
//     const CompareReport report = CompareObs(decoded, ReadRinexObs(path).epochs, options);
//     EXPECT_TRUE(report.Clean()) << report.Text();
CompareReport CompareObs(const std::vector<DecodedEpoch>& decoded,
                         const std::vector<RinexObsEpoch>& reference, const CompareOptions& options = {});

} // namespace testsupport
