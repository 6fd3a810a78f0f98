/*
 * Matches decoded epochs against reference RINEX epochs and records every difference in a
 * CompareReport. The reference is first converted to the same DecodedEpoch form, and both sides
 * are ordered by time. CompareObs then walks the two lists together: epochs within timeTolerance
 * are matched, and any epoch left unpaired is counted as extra or missing. For a matched epoch,
 * Comparer merges the two satellite maps by name and compares the observations of each code under
 * the tolerance for its kind. Comparer keeps the last phase of each satellite and code across
 * epochs, so phaseBetweenEpochs needs epochs to be passed to it in time order.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "testsupport/Rinex.h"

namespace testsupport {

// Fields that carry only an LLI or SSI digit are dropped. A satellite whose fields all lack a
// value still gets an empty entry, so it counts as present, with zero observations.
std::vector<DecodedEpoch> AsDecoded(const std::vector<RinexObsEpoch>& epochs)
{
    std::vector<DecodedEpoch> out;
    out.reserve(epochs.size());
    for (const auto& epoch : epochs) {
        DecodedEpoch d{epoch.week, epoch.secondsOfWeek, {}};
        for (const auto& [sat, obs] : epoch.sats) {
            auto& values = d.sats[sat];
            for (const auto& [code, field] : obs)
                if (field.value)
                    values[code] = *field.value;
        }
        out.push_back(std::move(d));
    }
    return out;
}

namespace {

// A continuous second count from week 0. For example, week 2000 and 3600 s give 2000 * 604800 +
// 3600 = 1209603600.
double Seconds(const DecodedEpoch& e)
{
    return e.week * kSecondsPerWeek + e.secondsOfWeek;
}

// "2024-08-13 14:09:53.000" from GPS week and seconds.
std::string TimeLabel(const DecodedEpoch& e)
{
    using namespace std::chrono;
    const long long ms = std::llround(Seconds(e) * 1000.0);
    const long long dayMs = 86400000LL;
    // Floor division, so that negative times land on the day before. For example, ms = -1 gives
    // days = -1 and inDay = 86399999.
    const long long days = ms >= 0 ? ms / dayMs : -((dayMs - 1 - ms) / dayMs);
    const long long inDay = ms - days * dayMs;
    // Day 0 is 1980-01-06, and no leap seconds are applied, so the label stays on the epoch's own
    // time scale.
    const year_month_day date{sys_days{year{1980} / January / 6} + std::chrono::days{days}};
    char text[64];
    // For example, inDay = 50993000 gives hour 14, minute 849 % 60 = 9 and second 53000 / 1000 =
    // 53.000, which prints as 14:09:53.000.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%06.3f", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), inDay / 3600000,
                  inDay / 60000 % 60, static_cast<double>(inDay % 60000) / 1000.0);
    return text;
}

std::string Number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Sorts indices rather than copies, so the caller's vector stays untouched. The stable sort keeps
// epochs with equal times in their input order.
std::vector<std::size_t> ByTime(const std::vector<DecodedEpoch>& epochs)
{
    std::vector<std::size_t> order(epochs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return Seconds(epochs[a]) < Seconds(epochs[b]); });
    return order;
}

std::size_t ObsCount(const DecodedEpoch& e)
{
    std::size_t n = 0;
    for (const auto& [sat, obs] : e.sats)
        n += obs.size();
    return n;
}

class Comparer {
public:
    Comparer(const CompareOptions& options, CompareReport& report) : options_(options), report_(report) {}

    // Every finding is counted in its own report field, but only the first maxLines are written
    // out. The rest only raise droppedLines.
    void Line(const std::string& text)
    {
        if (report_.lines.size() < options_.maxLines)
            report_.lines.push_back(text);
        else
            ++report_.droppedLines;
    }

    // Both satellite maps are ordered by name, so one merge pass pairs equal names. A name found
    // on one side only is reported as extra or missing.
    void Epochs(const DecodedEpoch& ours, const DecodedEpoch& ref)
    {
        const std::string when = TimeLabel(ref);
        auto a = ours.sats.begin();
        auto b = ref.sats.begin();
        while (a != ours.sats.end() || b != ref.sats.end()) {
            if (b == ref.sats.end() || (a != ours.sats.end() && a->first < b->first)) {
                ++report_.extraSats;
                Line(when + " " + a->first + ": extra satellite (" + std::to_string(a->second.size()) +
                     " observations decoded)");
                ++a;
            } else if (a == ours.sats.end() || b->first < a->first) {
                ++report_.missingSats;
                Line(when + " " + b->first + ": missing satellite (" + std::to_string(b->second.size()) +
                     " observations in the reference)");
                ++b;
            } else {
                Satellite(when, a->first, a->second, b->second);
                ++a;
                ++b;
            }
        }
    }

private:
    using Values = std::map<std::string, double>;

    // For each satellite, codes missing from our side are reported first, then extra codes and
    // value differences, each group in code order.
    void Satellite(const std::string& when, const std::string& sat, const Values& ours, const Values& ref)
    {
        for (const auto& [code, value] : ref)
            if (!ours.count(code)) {
                ++report_.missingObs;
                Line(when + " " + sat + " " + code + ": missing (reference " + Number(value) + ")");
            }
        for (const auto& [code, value] : ours) {
            const auto other = ref.find(code);
            if (other == ref.end()) {
                ++report_.extraObs;
                Line(when + " " + sat + " " + code + ": extra (decoded " + Number(value) + ")");
            } else {
                Value(when, sat, code, value, other->second);
            }
        }
    }

    void Value(const std::string& when, const std::string& sat, const std::string& code, double ours,
               double ref)
    {
        // The kind is the code's first letter, so "L1C" is compared as a phase.
        const char kind = code.empty() ? '?' : code[0];
        std::string what;
        double diff = ours - ref;
        bool same = false;
        if (kind == 'L') {
            if (options_.phaseBetweenEpochs) {
                // The key joins satellite and code, as in "G05L1C". Its first sighting only stores
                // both phases and is not counted as compared. Later sightings compare the change
                // since the last matched epoch in which both sides had that phase.
                auto [last, first] = lastPhase_.try_emplace(sat + code, ours, ref);
                if (first)
                    return; // nothing to difference yet
                const double ourChange = ours - last->second.first;
                const double refChange = ref - last->second.second;
                last->second = {ours, ref};
                diff = ourChange - refChange;
                what = "change decoded " + Number(ourChange) + " reference " + Number(refChange);
            }
            // Removes whole-cycle offsets. For example, diff = 3.0004 becomes 0.0004, which passes
            // the default tolerance of 0.001. When phaseBetweenEpochs is also set, this applies to
            // the change in phase.
            if (options_.phaseWholeCycles)
                diff -= std::round(diff);
            same = std::abs(diff) <= options_.phaseTolerance;
        } else if (kind == 'S' && options_.snrStep > 0.0) {
            const double step = options_.snrStep;
            // The small epsilon keeps an exact multiple from being pushed to a neighbouring step.
            // For example, with step 0.25 and ours = 41.3, below = 41.25 and above = 41.5, and
            // either reference value matches. With ours = 41.25, both below and above are 41.25.
            const double below = std::floor(ours / step + 1e-9) * step;
            const double above = std::ceil(ours / step - 1e-9) * step;
            same = std::abs(ref - below) <= options_.snrTolerance ||
                   std::abs(ref - above) <= options_.snrTolerance;
        } else {
            // 'S' reaches this branch only when snrStep is 0.
            const double tolerance = kind == 'C'   ? options_.codeTolerance
                                     : kind == 'D' ? options_.dopplerTolerance
                                     : kind == 'S' ? options_.snrTolerance
                                                   : options_.otherTolerance;
            same = std::abs(diff) <= tolerance;
        }
        // comparedValues includes differing values, so differingValues is at most comparedValues.
        ++report_.comparedValues;
        if (same)
            return;
        ++report_.differingValues;
        ++report_.differingByKind[kind];
        if (what.empty())
            what = "decoded " + Number(ours) + " reference " + Number(ref);
        // The printed diff is the value that was tested: the change difference and/or the
        // remainder after whole cycles have been removed.
        Line(when + " " + sat + " " + code + ": " + what + " (diff " + Number(diff) + ")");
    }

    const CompareOptions& options_;
    CompareReport& report_;
    // Lives as long as the Comparer, which is one CompareObs call, so phase history never carries
    // over between comparisons.
    std::map<std::string, std::pair<double, double>> lastPhase_; // sat + code -> (ours, reference)
};

} // namespace

CompareReport CompareObs(const std::vector<DecodedEpoch>& decoded,
                         const std::vector<RinexObsEpoch>& reference, const CompareOptions& options)
{
    CompareReport report;
    report.decodedEpochs = decoded.size();
    report.referenceEpochs = reference.size();
    const std::vector<DecodedEpoch> refs = AsDecoded(reference);
    const auto ours = ByTime(decoded);
    const auto theirs = ByTime(refs);
    Comparer comparer(options, report);

    std::size_t i = 0;
    std::size_t j = 0;
    while (i < ours.size() || j < theirs.size()) {
        const DecodedEpoch* a = i < ours.size() ? &decoded[ours[i]] : nullptr;
        const DecodedEpoch* b = j < theirs.size() ? &refs[theirs[j]] : nullptr;
        // For example, ours at 10.0 s and the reference at 10.0005 s are matched under the default
        // 0.001 s. When no pair is within tolerance, the earlier epoch is reported as unpaired and
        // only its side advances.
        if (a && b && std::abs(Seconds(*a) - Seconds(*b)) <= options.timeTolerance) {
            ++report.matchedEpochs;
            comparer.Epochs(*a, *b);
            ++i;
            ++j;
        } else if (a && (!b || Seconds(*a) < Seconds(*b))) {
            ++report.extraEpochs;
            comparer.Line(TimeLabel(*a) + ": extra epoch (" + std::to_string(a->sats.size()) +
                          " satellites, " + std::to_string(ObsCount(*a)) + " observations decoded)");
            ++i;
        } else {
            ++report.missingEpochs;
            comparer.Line(TimeLabel(*b) + ": missing epoch (" + std::to_string(b->sats.size()) +
                          " satellites, " + std::to_string(ObsCount(*b)) + " observations in the reference)");
            ++j;
        }
    }
    return report;
}

// The first line gives the counts, with differing values broken down by kind in 'C', 'L', 'D', 'S'
// order. Each finding follows, indented.
std::string CompareReport::Text() const
{
    std::ostringstream out;
    out << "epochs: decoded " << decodedEpochs << ", reference " << referenceEpochs << ", matched "
        << matchedEpochs << ", missing " << missingEpochs << ", extra " << extraEpochs
        << "; satellites: missing " << missingSats << ", extra " << extraSats << "; observations: missing "
        << missingObs << ", extra " << extraObs << "; values: compared " << comparedValues << ", differing "
        << differingValues;
    if (!differingByKind.empty()) {
        out << " (";
        const char* separator = "";
        for (const auto& [kind, n] : differingByKind) {
            out << separator << kind << " " << n;
            separator = ", ";
        }
        out << ")";
    }
    out << "\n";
    for (const auto& line : lines)
        out << "  " << line << "\n";
    if (droppedLines)
        out << "  ... and " << droppedLines << " more\n";
    return out.str();
}

} // namespace testsupport
