#include "RtcmSample.h"

#include <cmath>

#include "Rtcm3Writer.h"

namespace samples {

namespace {
constexpr double kWeek = 604800.0, kDay = 86400.0;
constexpr double kMoscowOffset = 10800.0; // Moscow time minus UTC

struct SystemPlan {
    char system;
    int msm;          // MSM7 message number
    int signalIds[2]; // of the two signals the sky gives
    double period;    // s between ephemeris issues
};
constexpr SystemPlan kPlans[] = {{'G', 1077, {2, 16}, 7200},
                                 {'R', 1087, {2, 8}, 1800},
                                 {'E', 1097, {2, 15}, 600},
                                 {'C', 1127, {2, 8}, 3600}};

const SystemPlan& PlanOf(char system)
{
    for (const SystemPlan& p : kPlans)
        if (p.system == system)
            return p;
    return kPlans[0];
}

double WithinWeek(double seconds)
{
    return seconds - std::floor(seconds / kWeek) * kWeek;
}

// The epoch field of a system's MSM: its own time of week, GLONASS its Moscow day and time of day.
uint32_t EpochField(char system, double rcvTow)
{
    if (system == 'R') {
        const double moscow = WithinWeek(rcvTow - kLeapSeconds + kMoscowOffset);
        const double day = std::floor(moscow / kDay);
        return static_cast<uint32_t>(day) << 27 |
               static_cast<uint32_t>(std::llround((moscow - day * kDay) * 1000));
    }
    const double tow = WithinWeek(system == 'C' ? rcvTow - kBdsOffset : rcvTow);
    return static_cast<uint32_t>(std::llround(tow * 1000));
}

// Which issue of a satellite's ephemeris is current at a GPS time (s since the week count's start): issues
// follow each other on a grid of the system's time, GLONASS half hours on UTC.
double IssueIndex(const Orbit& o, double gpsTime)
{
    const double systemTime = gpsTime - (o.states ? kLeapSeconds : o.timeOffset);
    return std::floor(systemTime / PlanOf(o.system).period);
}

// The issue of an orbit's elements current at a GPS time (s since the week count's start): the same orbit
// described from the latest reference time on the system's grid, as the control segment would upload it.
SampleEphemeris KeplerIssue(const Orbit& o, double gpsTime)
{
    const double period = PlanOf(o.system).period;
    const double firstToe = o.e.week * kWeek + o.e.toe;
    const double toe = IssueIndex(o, gpsTime) * period;
    const double shift = toe - firstToe;
    SampleEphemeris e = o.e;
    if (shift != 0) {
        const double a = e.sqrtA * e.sqrtA;
        const double n = std::sqrt(o.mu / (a * a * a)) + e.deltaN;
        e.M0 = std::remainder(e.M0 + n * shift, 2 * kPi);
        e.OMEGA0 = std::remainder(e.OMEGA0 + e.OMEGAdot * shift, 2 * kPi);
        e.i0 += e.IDOT * shift;
        e.af0 += e.af1 * shift + e.af2 * shift * shift;
        e.af1 += 2 * e.af2 * shift;
        e.week = static_cast<int32_t>(std::floor(toe / kWeek));
        e.toe = e.toc = toe - e.week * kWeek;
        e.iode = o.e.iode + static_cast<int>(std::llround(shift / period));
    }
    return rtcm3::OnMessageScales(o.system, e);
}

// The GLONASS ephemeris of the half hour around a time: the orbit's state at the middle, tb.
rtcm3::GlonassEphemeris GlonassIssue(const Orbit& o, double gpsTime, double rcvTow)
{
    const double moscow = gpsTime - kLeapSeconds + kMoscowOffset; // from the GPS epoch's midnight
    const double day = std::floor(moscow / kDay), timeOfDay = moscow - day * kDay;
    const double tb = std::floor(timeOfDay / 1800) * 1800 + 900;
    rtcm3::GlonassEphemeris e;
    e.slot = o.e.prn;
    e.channel = o.channel;
    e.tb = static_cast<int>(tb / 900);
    e.frameTime = std::floor(timeOfDay / 30) * 30;
    // Four-year periods start with the leap years, 1980 among them; the GPS epoch is its sixth day.
    e.dayOfFourYears = static_cast<int>(std::fmod(day + 5, 1461.0)) + 1;
    o.states->At(rcvTow + tb - timeOfDay, e.pos, e.vel);
    e.tauN = -o.e.af0;
    return e;
}

// What the station keeps per satellite between epochs.
struct Pass {
    int lastEpoch = -2;
    double start = 0;     // receiver time the current lock began
    double shift[2] = {}; // whole cycles taken off the phase so that it starts near the pseudorange
    double issue = -1;    // the ephemeris issue last encoded (see IssueIndex)
    std::vector<uint8_t> ephemeris;
};
} // namespace

std::vector<Orbit> RtcmSampleOrbits(const RtcmSampleOptions& options)
{
    std::vector<Orbit> orbits;
    auto add = [&](std::vector<Orbit> more) {
        for (Orbit& o : more) {
            if (!o.states)
                o.e = rtcm3::OnMessageScales(o.system, o.e);
            orbits.push_back(std::move(o));
        }
    };
    add(GpsOrbits(options.site));
    if (options.glonass)
        add(GlonassOrbits(options.site));
    add(GalileoOrbits(options.site));
    if (options.bds)
        add(BdsOrbits(options.site));
    return orbits;
}

std::vector<uint8_t> MakeRtcmSample(const RtcmSampleOptions& options)
{
    SkySimulator sky(options.site, RtcmSampleOrbits(options));
    std::vector<Pass> passes(sky.Orbits().size());
    rtcm3::Station station;
    station.id = options.station;
    SiteEcef(options.site, station.arp);
    station.antenna = "SAMPLEANT       NONE";
    station.antennaSerial = "1";
    station.receiver = "SIMULATED RECEIVER";
    station.firmware = "1.0";
    station.receiverSerial = "1";

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(options.site.epochs) * 1500);
    for (int k = 0; k < options.site.epochs; ++k) {
        const double rcvTow = sky.ReceiverTow(k);
        const double gpsTime = options.site.week * kWeek + rcvTow;
        const std::vector<SatelliteObservation>& seen = sky.Observe(k);
        if (k == 0 || std::fmod(rcvTow, 10.0) == 0.0) {
            rtcm3::AppendFrame(out, rtcm3::Station1006(station));
            rtcm3::AppendFrame(out, rtcm3::Descriptors1033(station));
        }

        std::vector<rtcm3::MsmEpoch> msm;
        const bool ephemerides = k == 0 || std::fmod(rcvTow, 60.0) == 0.0;
        for (const SatelliteObservation& s : seen) {
            const Orbit& o = *s.orbit;
            Pass& pass = passes[static_cast<size_t>(s.orbit - sky.Orbits().data())];
            if (ephemerides) {
                // GLONASS ephemerides come after a GPS one: a decoder dates them with it.
                const double issue = IssueIndex(o, gpsTime);
                if (issue != pass.issue) {
                    pass.issue = issue;
                    pass.ephemeris = o.states ? rtcm3::Glonass1020(GlonassIssue(o, gpsTime, rcvTow))
                                              : rtcm3::KeplerEphemeris(o.system, KeplerIssue(o, gpsTime));
                }
                rtcm3::AppendFrame(out, pass.ephemeris);
            }

            const double f[2] = {o.f1, o.f2};
            if (pass.lastEpoch != k - 1) {
                pass.start = k == 0 ? s.firstSeen : rcvTow;
                for (int j = 0; j < 2; ++j)
                    pass.shift[j] = std::round(s.signal[j].cp - s.signal[j].pr * f[j] / kC);
            }
            pass.lastEpoch = k;
            const SystemPlan& plan = PlanOf(o.system);
            if (msm.empty() || msm.back().number != plan.msm)
                msm.push_back({plan.msm, options.station, EpochField(o.system, rcvTow), {}});
            rtcm3::MsmSatellite sat{o.e.prn, o.states ? o.channel + 7 : 0, {}};
            for (int j = 0; j < 2; ++j) {
                const SignalObservation& g = s.signal[j];
                sat.signals.push_back({plan.signalIds[j], f[j], g.pr, g.cp - pass.shift[j], g.dop,
                                       static_cast<double>(g.cno), (rcvTow - pass.start) * 1000.0});
            }
            msm.back().satellites.push_back(sat);
        }
        for (size_t m = 0; m < msm.size(); ++m)
            for (const std::vector<uint8_t>& body : rtcm3::Msm7(msm[m], m + 1 < msm.size()))
                rtcm3::AppendFrame(out, body);
    }
    return out;
}

} // namespace samples
