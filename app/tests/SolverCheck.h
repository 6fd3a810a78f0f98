// Single-point positions of the independent solver (Debian's rtklib rnx2rtkp) on a reference observation
// file: with our navigation files and with the reference's, the positions must agree within 1 cm.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestTools.h"
#include "testsupport/Rinex.h"

namespace solvercheck {

// ECEF positions by epoch text; navsys is the solver's system mask (1 GPS, 5 GPS and GLONASS, ...).
inline std::map<std::string, std::array<double, 3>> Solve(const testtools::TempDir& dir,
                                                          const std::string& name, int navsys,
                                                          const std::string& obs,
                                                          const std::vector<std::string>& nav)
{
    // Each call writes its own configuration, named after the run, that fixes single-point mode
    // and the system mask, so runs with different masks in one folder do not overwrite each
    // other's settings or positions.
    std::ofstream(dir / (name + ".conf")) << "pos1-posmode=single\npos1-navsys=" << navsys << "\n";
    // The -e option asks the solver for ECEF coordinates, which is why the parser below reads
    // three plain numbers after the date and the time.
    std::string command =
        "rnx2rtkp -p 0 -k " + (dir / (name + ".conf")) + " -e -o " + (dir / (name + ".pos")) + " " + obs;
    for (const std::string& f : nav)
        command += " " + f;
    std::map<std::string, std::array<double, 3>> out;
    // A nonzero exit status counts as a failure, and the empty map makes the caller's size checks
    // fail as well.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        ADD_FAILURE() << "failed: " << command;
        return out;
    }
    std::ifstream in(dir / (name + ".pos"));
    // Header lines start with '%', and any line that does not parse as date, time and three
    // numbers is skipped; the key "date time" lets the two runs be matched epoch by epoch, and a
    // repeated epoch keeps its last position.
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string date, time;
        std::array<double, 3> p{};
        if (!line.empty() && line[0] != '%' && f >> date >> time >> p[0] >> p[1] >> p[2])
            out[date + " " + time] = p;
    }
    return out;
}

// Solves the same observation file twice, once with our navigation files and once with the
// reference's, and requires at least minEpochs reference positions, the same number of positions
// from both runs, and every reference epoch met by ours within 1 cm in three dimensions.
inline void ExpectReferencePositions(const testtools::TempDir& dir, const std::string& obs,
                                     const std::vector<std::string>& ourNav, const std::string& refNav,
                                     int navsys, size_t minEpochs)
{
    // Checking for the solver first gives one clear failure instead of two failed commands.
    if (std::system("command -v rnx2rtkp >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "rnx2rtkp is not installed";
        return;
    }
    const auto ours = Solve(dir, "ours" + std::to_string(navsys), navsys, obs, ourNav);
    const auto ref = Solve(dir, "ref" + std::to_string(navsys), navsys, obs, {refNav});
    EXPECT_GE(ref.size(), minEpochs);
    EXPECT_EQ(ours.size(), ref.size());
    // If no epoch matches, worst stays 0 and the 1 cm check passes, so the size checks carry that
    // failure.
    double worst = 0;
    for (const auto& [time, r] : ref) {
        auto it = ours.find(time);
        if (it == ours.end()) {
            ADD_FAILURE() << "no position at " << time;
            continue;
        }
        worst = std::max(worst, std::hypot(it->second[0] - r[0], it->second[1] - r[1], it->second[2] - r[2]));
    }
    EXPECT_LE(worst, 0.01);
    std::printf("%s, systems %d: %zu positions, largest distance %.4f m\n", obs.c_str(), navsys, ref.size(),
                worst);
}

// The GPS ionosphere parameters in the headers of our navigation files: those of the reference, which
// prints them with four significant digits.
inline void ExpectReferenceIonosphere(const std::vector<std::string>& ourNav, const std::string& refNav)
{
    // The ionosphere parameters are looked up by set name, GPSA and GPSB.
    const auto reference = testsupport::ReadRinexNav(refNav).ionosphere;
    size_t files = 0;
    for (const std::string& path : ourNav) {
        const auto ours = testsupport::ReadRinexNav(path).ionosphere;
        // Files without ionosphere lines are skipped; exactly one of ours must have them.
        if (ours.empty())
            continue;
        ++files;
        for (const char* set : {"GPSA", "GPSB"}) {
            ASSERT_TRUE(ours.count(set) && reference.count(set)) << path << " " << set;
            ASSERT_EQ(ours.at(set).size(), reference.at(set).size()) << set;
            // The tolerance is relative: for a reference printed as 1.234e-8 the last digit is
            // worth 1e-11, half of which, 5e-12, lies within 5e-4 × 1.234e-8 ≈ 6.2e-12; a
            // reference of zero leaves no tolerance at all.
            for (size_t i = 0; i < ours.at(set).size(); ++i)
                EXPECT_NEAR(ours.at(set)[i], reference.at(set)[i], 5e-4 * std::fabs(reference.at(set)[i]))
                    << path << " " << set << i;
        }
    }
    EXPECT_EQ(files, 1u) << "navigation files with ionosphere lines";
}

} // namespace solvercheck
