#include "SppReference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace enginetest {

long long TimeKey(int week, double secondsOfWeek)
{
    return std::llround((week * 604800.0 + secondsOfWeek) * 1000.0);
}

// Position lines "week seconds latitude longitude height Q ns sdn sde sdu ..." (time form "tow"), by GPS
// seconds; the standard deviations stay 0 when a line ends after the height.
Positions ReadPositions(const std::string& path)
{
    Positions out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '%')
            continue;
        std::istringstream s(line);
        int week, q, ns;
        double sow;
        ReferenceFix f;
        if (!(s >> week >> sow >> f.lat >> f.lon >> f.height))
            continue;
        if (!(s >> q >> ns >> f.sdn >> f.sde >> f.sdu))
            f.sdn = f.sde = f.sdu = 0;
        out[TimeKey(week, sow)] = f;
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
                out[TimeKey(week, sow)] = f;
            }
        }
    }
    std::system(("rm -rf " + dir).c_str());
    return out;
}

// Our solved epochs against reference positions: every reference epoch must be solved by us.
Agreement Compare(const std::vector<EpochFix>& fixes, const Positions& reference, double boundH,
                  double boundV, const double station[3])
{
    std::map<long long, const EpochFix*> ours;
    for (const EpochFix& f : fixes)
        if (f.result == 1)
            ours[TimeKey(f.week, f.secondsOfWeek)] = &f;
    Agreement a;
    for (const auto& [t, r] : reference) {
        // The reference stamps its solution with the receiver time less the solved clock offset: the
        // nearest of our epochs within 50 ms is the same epoch.
        auto it = ours.lower_bound(t - 50);
        if (it == ours.end() || it->first > t + 50) {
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
        const double d[3] = {pos[0] - station[0], pos[1] - station[1], pos[2] - station[2]};
        a.sumSq += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        ++a.compared;
    }
    return a;
}

} // namespace enginetest
