// The simulated sky the sample recordings are written from: a static receiver with a drifting clock,
// GPS, GLONASS, Galileo and BDS satellites on broadcast-like orbits, and two signals per satellite.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace samples {

constexpr double kPi = 3.1415926535898; // the value the navigation messages are defined with
constexpr double kC = 299792458.0;
constexpr double kOmegaE = 7.2921151467e-5;
constexpr double kDeg = kPi / 180.0;
constexpr double kBdsOffset = 14.0;   // GPS time minus BDS time (s)
constexpr double kLeapSeconds = 18.0; // GPS time minus UTC since 2017

// One broadcast-like ephemeris as the samples use it (values exactly representable in the navigation
// messages that carry it).
struct SampleEphemeris {
    int prn = 0;
    int32_t week = 0;
    double toe = 0, toc = 0;
    double sqrtA = 0, e = 0, i0 = 0, OMEGA0 = 0, omega = 0, M0 = 0;
    double deltaN = 0, OMEGAdot = 0, IDOT = 0;
    double Cuc = 0, Cus = 0, Crc = 0, Crs = 0, Cic = 0, Cis = 0;
    double af0 = 0, af1 = 0, af2 = 0, TGD = 0;
    int iode = 0;
};

// Where and when the receiver is.
struct Site {
    int32_t week = 0;
    double startTow = 0; // s of week of the first epoch
    double interval = 1; // s
    int epochs = 0;
    double latitude = 0, longitude = 0, height = 0; // degrees, degrees, m
};

// Positions and velocities (ECEF, m and m/s) at even steps, for orbits that are broadcast as states.
struct StateTable {
    double t0 = 0, step = 0; // GPS time of the first state, s
    std::vector<std::array<double, 6>> states;
    void At(double t, double pos[3], double vel[3] = nullptr) const;
};

struct Orbit {
    char system = 'G'; // G, R, E or C
    int key = 0;       // the satellite's track: its carrier ambiguities derive from it
    double mu = 0;
    double omegaE = kOmegaE; // Earth rotation the elements are given with
    double timeOffset = 0;   // GPS time minus the time scale of the elements (s)
    double f1 = 0, f2 = 0;   // carriers of the two signals (Hz)
    int channel = 0;         // GLONASS frequency channel
    SampleEphemeris e;       // elements (week in GPS numbering, times in the system's own scale) and clock
    std::shared_ptr<const StateTable> states; // GLONASS: the orbit itself, in place of elements
};

std::vector<Orbit> GpsOrbits(const Site& site);
std::vector<Orbit> GalileoOrbits(const Site& site);
std::vector<Orbit> BdsOrbits(const Site& site);     // the 24 MEO satellites
std::vector<Orbit> GlonassOrbits(const Site& site); // integrated over the site's span

// Satellite position (ECEF, m) at GPS time t (s of week).
void SatellitePosition(const Orbit& o, double t, double xyz[3]);
// Satellite clock offset (s) at GPS time t, for the first signal.
double SatelliteClock(const Orbit& o, double t);

void SiteEcef(const Site& site, double xyz[3]);

struct SignalObservation {
    double pr, cp, dop; // m, cycles, Hz
    int cno;            // dB-Hz
};

struct SatelliteObservation {
    const Orbit* orbit;
    double elevation; // rad
    double firstSeen; // receiver time the satellite was first tracked (s of week)
    SignalObservation signal[2];
};

// Steps through the epochs of a site, observing the satellites above the mask.
class SkySimulator {
public:
    SkySimulator(const Site& site, std::vector<Orbit> orbits);
    SkySimulator(const SkySimulator&) = delete; // observations point into its orbits
    SkySimulator& operator=(const SkySimulator&) = delete;
    double ReceiverTow(int epoch) const { return site_.startTow + epoch * site_.interval; }
    // Satellites in the order of the orbits; epochs must be asked for in increasing order.
    const std::vector<SatelliteObservation>& Observe(int epoch);
    // The sky at any receiver time, with no tracking history.
    std::vector<SatelliteObservation> ObserveAt(double receiverTow) const;
    const std::vector<Orbit>& Orbits() const { return orbits_; }

private:
    static constexpr int kAhead = 2048; // epochs worked out at once
    // belowUntil: per orbit, the GPS time before which the satellite cannot be above the mask.
    void ObserveInto(double receiverTow, std::vector<double>& belowUntil,
                     std::vector<SatelliteObservation>& out) const;

    Site site_;
    double rx_[3];
    std::vector<Orbit> orbits_;
    std::vector<double> firstSeen_;
    std::vector<std::vector<SatelliteObservation>> ahead_;
    int aheadFirst_ = 0;
};

} // namespace samples
