// The engine library driven as a host drives it, epoch by epoch from RINEX files, against the positions of
// an independent solver (rnx2rtkp -p 0) on the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "EngineData.h"
#include "EngineHost.h"

using namespace enginetest;

namespace {

struct ReferenceFix {
    double lat, lon, height;
    double sdn = 0, sde = 0, sdu = 0; // the reference's own standard deviations
};
using Positions = std::map<long long, ReferenceFix>;

// Position lines "week seconds latitude longitude height ..." (rnx2rtkp -t -e off), by GPS seconds.
Positions ReadPositions(const std::string& path)
{
    Positions out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '%')
            continue;
        std::istringstream s(line);
        int week;
        double sow;
        ReferenceFix f;
        if (s >> week >> sow >> f.lat >> f.lon >> f.height)
            out[std::llround(week * 604800.0 + sow)] = f;
    }
    return out;
}

// rnx2rtkp -p 0 with the models a single-point solution is normally run with (broadcast ionosphere,
// Saastamoinen troposphere) and the given elevation mask and systems; empty when it cannot run.
Positions RunIndependentSolver(const std::string& obs, const std::vector<std::string>& nav, int navsys,
                               double maskDeg)
{
    char folder[] = "/tmp/engine-spp-XXXXXX";
    if (std::system("command -v rnx2rtkp >/dev/null 2>&1") != 0 || !mkdtemp(folder))
        return {};
    const std::string dir = folder;
    std::ofstream(dir + "/spp.conf")
        << "pos1-posmode=single\npos1-ionoopt=brdc\npos1-tropopt=saas\npos1-elmask=" << maskDeg
        << "\npos1-navsys=" << navsys << "\nout-timesys=gpst\n";
    std::string command = "rnx2rtkp -p 0 -k " + dir + "/spp.conf -o " + dir + "/spp.pos " + obs;
    for (const std::string& n : nav)
        command += " " + n;
    Positions out;
    if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) {
        // Without -t the times are calendar texts; take them through the observation epochs instead.
        std::ifstream in(dir + "/spp.pos");
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '%')
                continue;
            std::istringstream s(line);
            testsupport::RinexCalendar c;
            char sep;
            ReferenceFix f;
            int q, ns;
            if (s >> c.year >> sep >> c.month >> sep >> c.day >> c.hour >> sep >> c.minute >> sep >>
                c.second >> f.lat >> f.lon >> f.height >> q >> ns >> f.sdn >> f.sde >> f.sdu) {
                int week;
                double sow;
                testsupport::CalendarToWeek(c, week, sow);
                out[std::llround(week * 604800.0 + sow)] = f;
            }
        }
    }
    std::system(("rm -rf " + dir).c_str());
    return out;
}

struct Agreement {
    size_t compared = 0, missing = 0;
    double worstH = 0, worstV = 0;
    // Epochs whose reference position is itself far less certain than the bounds (standard deviation
    // above three times a bound: few satellites in a bad geometry): compared apart.
    size_t uncertain = 0;
    double uncertainH = 0, uncertainV = 0;
    double sumSq = 0; // squared 3D distances from the station position, over the compared epochs
};

constexpr double kStation[3] = {-3976219.5082, 3382372.5671, 3652512.9849}; // APPROX POSITION XYZ

// Our solved epochs against reference positions: every reference epoch must be solved by us.
Agreement Compare(const std::vector<EpochFix>& fixes, const Positions& reference, double boundH,
                  double boundV)
{
    std::map<long long, const EpochFix*> ours;
    for (const EpochFix& f : fixes)
        if (f.result == 1)
            ours[std::llround(f.week * 604800.0 + f.secondsOfWeek)] = &f;
    Agreement a;
    for (const auto& [t, r] : reference) {
        auto it = ours.find(t);
        if (it == ours.end()) {
            ++a.missing;
            continue;
        }
        const double* pos = it->second->solution.pos;
        const Offset o = OffsetFrom(pos, r.lat, r.lon, r.height);
        if (std::hypot(r.sdn, r.sde) > 3 * boundH || r.sdu > 3 * boundV) {
            ++a.uncertain;
            a.uncertainH = std::max(a.uncertainH, o.Horizontal());
            a.uncertainV = std::max(a.uncertainV, std::fabs(o.up));
            continue;
        }
        a.worstH = std::max(a.worstH, o.Horizontal());
        a.worstV = std::max(a.worstV, std::fabs(o.up));
        const double d[3] = {pos[0] - kStation[0], pos[1] - kStation[1], pos[2] - kStation[2]};
        a.sumSq += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        ++a.compared;
    }
    return a;
}

} // namespace

TEST(SolverHost, StationFileAgreesWithTheIndependentSolver)
{
    const std::string obsPath = DataPath("engine/07590920.05o"), navPath = DataPath("engine/07590920.05n");
    const std::string shippedPath = DataPath("engine/07590920.spp.pos");
    if (!HaveData("engine/07590920.05o") || !HaveData("engine/07590920.05n") ||
        !HaveData("engine/07590920.spp.pos"))
        GTEST_FAIL() << "test data folder missing: " << DataPath("engine");
    EngineHost host;
    ASSERT_TRUE(host.Loaded()) << "cannot load " << KVL_ENGINE_LIBRARY;

    const auto obs = ReadRinex2Obs(obsPath);
    const EphemerisStore eph = ReadRinex2GpsNav(navPath);
    FixOptions options = DefaultOptions(0x01, 15.0);
    ASSERT_TRUE(ReadRinex2Iono(navPath, options.gpsIono));
    options.ionoFlags = 1;
    const auto fixes = host.SolveAll(obs, eph, options, {0, 0, 0});

    size_t solved = 0;
    double sumSq = 0;
    for (const EpochFix& f : fixes) {
        if (f.result != 1)
            continue;
        ++solved;
        const double d[3] = {f.solution.pos[0] - kStation[0], f.solution.pos[1] - kStation[1],
                             f.solution.pos[2] - kStation[2]};
        sumSq += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }
    const double rmsAll = solved ? std::sqrt(sumSq / solved) : 1e9;

    // The shipped solution was made without atmospheric models (the solver's defaults): every epoch it
    // solves is solved here, and its heights lie some 14 m above the station's.
    const Positions shipped = ReadPositions(shippedPath);
    ASSERT_GE(shipped.size(), 110u);
    const Agreement vsShipped = Compare(fixes, shipped, 1e9, 1e9);
    EXPECT_EQ(vsShipped.missing, 0u);

    const Positions reference = RunIndependentSolver(obsPath, {navPath}, 1, 15.0);
    ASSERT_GE(reference.size(), 110u) << "rnx2rtkp did not run";
    const Agreement vsRun = Compare(fixes, reference, 5.0, 10.0);
    EXPECT_EQ(vsRun.missing, 0u);
    EXPECT_LE(vsRun.worstH, 5.0);
    EXPECT_LE(vsRun.worstV, 10.0);
    EXPECT_LE(vsRun.uncertain, 2u);
    ASSERT_GT(vsRun.compared, 100u);
    const double rms = std::sqrt(vsRun.sumSq / vsRun.compared);
    EXPECT_LE(rms, 5.0);
    std::printf("07590920: %zu of %zu epochs solved. Against rnx2rtkp with broadcast ionosphere and "
                "Saastamoinen: %zu epochs within its own certainty, largest difference %.2f m horizontal, "
                "%.2f m vertical, 3D RMS from the station position %.2f m; %zu epochs where its own standard "
                "deviation exceeds three times a bound: %.2f m, %.2f m. Against the shipped solution without "
                "models (%zu epochs): "
                "%.2f m, %.2f m. 3D RMS of all our epochs from the station position %.2f m\n",
                solved, fixes.size(), vsRun.compared, vsRun.worstH, vsRun.worstV, rms, vsRun.uncertain,
                vsRun.uncertainH, vsRun.uncertainV, vsShipped.compared, vsShipped.worstH, vsShipped.worstV,
                rmsAll);
}
