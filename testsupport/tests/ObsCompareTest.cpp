/*
 * Tests CompareObs by comparing the reference observation file with its own decoded form, then
 * with copies that are each changed in one known way. Reference() parses the file once and shares
 * it, and AsDecoded turns its epochs into the decoded shape CompareObs takes. A table of changes,
 * some with non-default CompareOptions, checks the report's counters and that Clean and the line
 * count agree with them. A last test pins the report text, the line limit and the wording for
 * differences of phase changes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestData.h"
#include "testsupport/Rinex.h"

using namespace testsupport;
using tstest::DataFile;

namespace {

// A function-local static, parsed on first use and then shared by every test; it is const, so
// tests copy it before changing anything.
const RinexObsFile& Reference()
{
    static const RinexObsFile file = ReadRinexObs(DataFile("ubx/pygpsdata-RXMRAWX.ref.obs"));
    return file;
}

// Total number of values over all epochs and satellites, which a clean comparison must report as
// compared.
std::size_t ValueCount(const std::vector<DecodedEpoch>& epochs)
{
    std::size_t n = 0;
    for (const auto& epoch : epochs)
        for (const auto& [sat, obs] : epoch.sats)
            n += obs.size();
    return n;
}

TEST(ObsCompare, ReferenceAgainstItselfIsClean)
{
    const auto decoded = AsDecoded(Reference().epochs);
    // Fields with only an LLI or signal-strength digit carry no value and are left out.
    EXPECT_EQ(decoded[0].sats.at("R17").count("L1C"), 0u);
    EXPECT_EQ(decoded[0].sats.at("G11").at("L1C"), 112624126.092);

    const CompareReport report = CompareObs(decoded, Reference().epochs);
    EXPECT_TRUE(report.Clean()) << report.Text();
    // The reference file holds 14 epochs, and each one must match.
    EXPECT_EQ(report.matchedEpochs, 14u);
    EXPECT_EQ(report.comparedValues, ValueCount(decoded));
    EXPECT_TRUE(report.lines.empty());
}

// One change to the decoded side and what the report must count.
struct Counts {
    // Expected value of each report counter; all zero means the change must leave the report
    // clean.
    std::size_t missingEpochs = 0;
    std::size_t extraEpochs = 0;
    std::size_t missingSats = 0;
    std::size_t extraSats = 0;
    std::size_t missingObs = 0;
    std::size_t extraObs = 0;
    std::size_t differing = 0;
};

struct Mutation {
    const char* name;
    // Applied to a fresh decoded copy before the comparison.
    std::function<void(std::vector<DecodedEpoch>&)> change;
    Counts expected;
    // Default options unless a case needs a tolerance rule changed.
    CompareOptions options = {};
};

// Starts from default options and applies one setting, so each table row stays short.
CompareOptions With(std::function<void(CompareOptions&)> set)
{
    CompareOptions options;
    set(options);
    return options;
}

// Uses at() throughout, so a misspelled epoch, satellite or code throws std::out_of_range instead
// of creating an entry.
double& Value(std::vector<DecodedEpoch>& e, std::size_t epoch, const char* sat, const char* code)
{
    return e.at(epoch).sats.at(sat).at(code);
}

TEST(ObsCompare, CountsEachKindOfDifference)
{
    // Adds 1500 to G11 L1C in epochs 5 to 13, which by default makes 9 values differ.
    const auto phaseSteps = [](std::vector<DecodedEpoch>& e) { // a whole-cycle offset from epoch 5 on
        for (std::size_t i = 5; i < e.size(); ++i)
            Value(e, i, "G11", "L1C") += 1500.0;
    };
    // With whole cycles, the 1500 step is not reported, while a step of 1500.5 still differs by
    // half a cycle.
    const auto wholeCycles = With([](auto& o) { o.phaseWholeCycles = true; });
    // Comparing changes between epochs reduces the step to a single difference, the change into
    // epoch 5.
    const auto betweenEpochs = With([](auto& o) { o.phaseBetweenEpochs = true; });
    // With a step of 0.25, the table expects S1C values of 43.1 and 42.8 to pass and 43.3 to
    // differ.
    const auto snrStep = With([](auto& o) { o.snrStep = 0.25; });
    // clang-format off
    const Mutation mutations[] = {
        {"no change", [](auto&) {}, {}},
        {"epoch dropped", [](auto& e) { e.erase(e.begin() + 3); }, {.missingEpochs = 1}},
        {"time within 1 ms", [](auto& e) { e[3].secondsOfWeek += 0.0009; }, {}},
        {"time off by 2 ms", [](auto& e) { e[3].secondsOfWeek -= 0.002; },
         {.missingEpochs = 1, .extraEpochs = 1}},
        {"epoch added", [](auto& e) { e.push_back(e.back()), e.back().secondsOfWeek += 1; },
         {.extraEpochs = 1}},
        {"order does not matter", [](auto& e) { std::swap(e[0], e[13]); }, {}},
        {"week rolls over", [](auto& e) { e[2].week -= 1, e[2].secondsOfWeek += kSecondsPerWeek; }, {}},
        {"satellite dropped", [](auto& e) { e[0].sats.erase("E26"); }, {.missingSats = 1}},
        {"satellite added", [](auto& e) { e[0].sats["J01"]["C1C"] = 1.0; }, {.extraSats = 1}},
        {"code dropped", [](auto& e) { e[1].sats.at("C11").erase("D2I"); }, {.missingObs = 1}},
        {"code added", [](auto& e) { e[1].sats.at("R17")["L1C"] = 5.0; }, {.extraObs = 1}},
        {"code within tolerance", [](auto& e) { Value(e, 0, "G11", "C1C") += 0.0009; }, {}},
        {"code off", [](auto& e) { Value(e, 0, "G11", "C1C") += 0.002; }, {.differing = 1}},
        {"doppler off", [](auto& e) { Value(e, 4, "E07", "D1C") -= 0.01; }, {.differing = 1}},
        {"phase stepped", phaseSteps, {.differing = 9}},
        {"phase stepped, whole cycles", phaseSteps, {}, wholeCycles},
        {"phase stepped, between epochs", phaseSteps, {.differing = 1}, betweenEpochs},
        {"phase half a cycle off", [](auto& e) { Value(e, 2, "G06", "L1C") += 1500.5; }, {.differing = 1},
         wholeCycles},
        {"snr off", [](auto& e) { Value(e, 0, "G11", "S1C") = 43.1; }, {.differing = 1}},
        {"snr on the step below", [](auto& e) { Value(e, 0, "G11", "S1C") = 43.1; }, {}, snrStep},
        {"snr on the step above", [](auto& e) { Value(e, 0, "G11", "S1C") = 42.8; }, {}, snrStep},
        {"snr a step away", [](auto& e) { Value(e, 0, "G11", "S1C") = 43.3; }, {.differing = 1}, snrStep},
    };
    // clang-format on
    for (const auto& m : mutations) {
        SCOPED_TRACE(m.name);
        // A fresh copy for each case, so changes never accumulate.
        auto decoded = AsDecoded(Reference().epochs);
        m.change(decoded);
        // As the table shows, epochs are matched on time: a 0.9 ms shift still matches, a 2 ms
        // shift counts as one missing and one extra, and a week moved back with a week's seconds
        // added matches. Order does not matter.
        const CompareReport r = CompareObs(decoded, Reference().epochs, m.options);
        const Counts& x = m.expected;
        EXPECT_EQ(r.missingEpochs, x.missingEpochs);
        EXPECT_EQ(r.extraEpochs, x.extraEpochs);
        EXPECT_EQ(r.missingSats, x.missingSats);
        EXPECT_EQ(r.extraSats, x.extraSats);
        EXPECT_EQ(r.missingObs, x.missingObs);
        EXPECT_EQ(r.extraObs, x.extraObs);
        EXPECT_EQ(r.differingValues, x.differing);
        // Every reference epoch that is not missing must be matched, whatever the change.
        EXPECT_EQ(r.matchedEpochs, r.referenceEpochs - r.missingEpochs);
        const std::size_t findings = x.missingEpochs + x.extraEpochs + x.missingSats + x.extraSats +
                                     x.missingObs + x.extraObs + x.differing;
        // Clean exactly when no finding of any kind is expected.
        EXPECT_EQ(r.Clean(), findings == 0);
        // With default options, the report writes one line per finding.
        EXPECT_EQ(r.lines.size(), r.Findings()) << r.Text();
    }
}

TEST(ObsCompare, ReportTextNamesTheFindingsAndStopsAtTheLimit)
{
    auto decoded = AsDecoded(Reference().epochs);
    // Changes 1.5 on a code and 0.25 on a phase in epoch 0, drops E26 from epoch 1, drops the last
    // epoch, and adds 1 to C11 S2I in each of the 13 remaining epochs. That gives 15 differing
    // values, one missing satellite and one missing epoch.
    Value(decoded, 0, "G11", "C1C") += 1.5;
    Value(decoded, 0, "G11", "L1C") += 0.25;
    decoded[1].sats.erase("E26");
    decoded.pop_back();
    for (auto& epoch : decoded)
        epoch.sats.at("C11").at("S2I") += 1.0;

    CompareOptions options;
    options.maxLines = 5;
    const CompareReport r = CompareObs(decoded, Reference().epochs, options);
    EXPECT_EQ(r.differingValues, 15u);
    EXPECT_EQ(r.differingByKind, (std::map<char, std::size_t>{{'C', 1}, {'L', 1}, {'S', 13}}));
    ASSERT_EQ(r.lines.size(), 5u);
    // 17 findings with 5 lines written leaves 12 dropped, matching the '... and 12 more' in the
    // text.
    EXPECT_EQ(r.droppedLines, 15u + 1 + 1 - 5);
    // Lines are expected in order of epoch time, then satellite, then code.
    EXPECT_EQ(r.lines[0], "2024-08-13 14:09:53.000 C11 S2I: decoded 46.000 reference 45.000 (diff 1.000)");
    EXPECT_EQ(r.lines[1],
              "2024-08-13 14:09:53.000 G11 C1C: decoded 21431661.461 reference 21431659.961 (diff 1.500)");
    EXPECT_EQ(r.lines[2],
              "2024-08-13 14:09:53.000 G11 L1C: decoded 112624126.342 reference 112624126.092 (diff 0.250)");
    EXPECT_EQ(r.lines[3], "2024-08-13 14:09:54.000 C11 S2I: decoded 46.000 reference 45.000 (diff 1.000)");
    EXPECT_EQ(r.lines[4], "2024-08-13 14:09:54.000 E26: missing satellite (4 observations in the reference)");

    const std::string text = r.Text();
    // The first line of Text is the summary of all counters; 1025 is the number of values
    // compared.
    EXPECT_EQ(
        text.substr(0, text.find('\n')),
        "epochs: decoded 13, reference 14, matched 13, missing 1, extra 0; satellites: missing 1, extra 0; "
        "observations: missing 0, extra 0; values: compared 1025, differing 15 (C 1, L 1, S 13)");
    EXPECT_NE(text.find("  ... and 12 more\n"), std::string::npos);

    // Differences of phase changes name both changes.
    auto stepped = AsDecoded(Reference().epochs);
    // A 2.0 step in epoch 1 alone shows up in the change into epoch 1 and, with the opposite sign,
    // in the change out of it.
    Value(stepped, 1, "G11", "L1C") += 2.0;
    options.phaseBetweenEpochs = true;
    const CompareReport changes = CompareObs(stepped, Reference().epochs, options);
    ASSERT_EQ(changes.differingValues, 2u);
    EXPECT_EQ(changes.lines[0],
              "2024-08-13 14:09:54.000 G11 L1C: change decoded -363.669 reference -365.669 (diff 2.000)");
    EXPECT_EQ(changes.lines[1],
              "2024-08-13 14:09:55.000 G11 L1C: change decoded -367.004 reference -365.004 (diff -2.000)");
}

} // namespace
