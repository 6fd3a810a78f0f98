// Clock-jump and epoch-time corrections of a solved epoch: observation kinds 52 and 53 take a receiver
// clock jump out of code and phase, kinds 54 and 55 move them to the nominal epoch time.
#include "engine/EpochAlignment.h"

#include <cmath>
#include <set>

#include "EmissionTime.h"
#include "engine/GnssSingleLS.h"

using namespace engine;

namespace {

constexpr double kJumpLimit = 300.0;        // metres, about a microsecond of receiver clock
constexpr double kClockInAlignment = 100.0; // metres; a clock this large is taken out with the alignment
constexpr double kOffsetLimit = 1e-7;       // seconds
// A satellite's keys run from its base to base + 69, and bases are 1000 apart, so the key ranges
// of different systems never overlap.
constexpr int32_t kLastCode = 69;

enum CorrectionKind : int32_t {
    KindJumpCode = 52,
    KindJumpPhase = 53,
    KindAlignCode = 54,
    KindAlignPhase = 55
};

// Each system gets its own thousand in the signal-key map, so a key is base + code; any system not
// listed here shares 1000.
int32_t KeyBase(int16_t system)
{
    switch (system) {
    case SysGlonass: return 2000;
    case SysGalileo: return 5000;
    case SysBds: return 4000;
    case SysSbas: return 3000;
    case SysQzss: return 6000;
    default: return 1000;
    }
}

// Signal codes 0-69 of a satellite among the store's signal keys, ascending.
std::vector<int32_t> CodesOf(const GnssEpoch40& store, int32_t base)
{
    std::vector<int32_t> codes;
    for (auto it = store.signalKeys.lower_bound(base);
         it != store.signalKeys.end() && it->first <= base + kLastCode; ++it)
        codes.push_back(it->first - base);
    return codes;
}

// Writes a code and a phase correction into every signal of the satellite that has such a value.
template <class Correction>
void CorrectSignals(std::vector<ObsValue>& values, const std::vector<int32_t>& codes,
                    const double* waveLength, int32_t codeKind, int32_t phaseKind, Correction&& correction)
{
    for (int32_t code : codes) {
        double cn0, lli, p, l, d;
        GetSignalValues(values, code, cn0, lli, p, l, d);
        // The wavelength index is the tens digit of the code, for example code 24 uses
        // waveLength[2]; a zero correction leaves the signal as it is.
        const double u = correction(d, waveLength[code / 10]);
        if (u == 0)
            continue;
        // Code gets the negated correction in metres and phase gets it divided by the wavelength;
        // each is written only where that observation is nonzero.
        if (p != 0)
            SetSignalValue(values, code, codeKind, -u);
        if (l != 0)
            SetSignalValue(values, code, phaseKind, -u / waveLength[code / 10]);
    }
}

} // namespace

void GnssTimeFromWeek(GnssTime& time)
{
    // The framework's conversion, on a copy: it settles the week and seconds into range, which the store
    // keeps as they were.
    GnssTime calendar = time;
    CDeGnssComm::WSymds(&calendar);
    time.year = calendar.year;
    time.month = calendar.month;
    time.day = calendar.day;
    time.hour = calendar.hour;
    time.minute = calendar.minute;
    time.second = calendar.second;
    time.dayOfYear = calendar.dayOfYear;
}

// Gathers kinds 0, 1, 2, 3 and 6 of one code into pseudorange, phase, doppler, cn0 and lli, and
// ignores every other kind. All outputs start at 0, a missing kind stays 0, and a later duplicate
// overwrites an earlier one. Returns whether any of these kinds was present.
bool GetSignalValues(const std::vector<ObsValue>& values, int32_t code, double& cn0, double& lli,
                     double& pseudorange, double& phase, double& doppler)
{
    cn0 = lli = pseudorange = phase = doppler = 0;
    bool found = false;
    for (const ObsValue& o : values) {
        if (o.code != code)
            continue;
        double* out = nullptr;
        switch (o.kind) {
        case 0: out = &pseudorange; break;
        case 1: out = &phase; break;
        case 2: out = &doppler; break;
        case 3: out = &cn0; break;
        case 6: out = &lli; break;
        default: continue;
        }
        *out = o.value;
        found = true;
    }
    return found;
}

// Overwrites the first entry with this code and kind, or appends one if there is none, so calling
// it again for the same pair updates instead of adding another entry.
void SetSignalValue(std::vector<ObsValue>& values, int32_t code, int32_t kind, double value)
{
    for (ObsValue& o : values)
        if (o.code == code && o.kind == kind) {
            o.value = value;
            return;
        }
    values.push_back({static_cast<int16_t>(code), static_cast<int16_t>(kind), value});
}

// For satellites 38 to 61 with no frequency number yet, reads the channel from OMEGA0 of the
// chosen record and stores it through freqNo, then sets the wavelengths. Returns 0 when no record
// is chosen or the channel is not given.
int CGnssSingleLS::PrepareSatellite(const EphemerisStore& ephemerides, int32_t sat, int32_t week,
                                    double seconds, int32_t selectionMode, int32_t& systemBase,
                                    int8_t& freqNo)
{
    if (sat >= 38 && sat <= 61 && freqNo == gnss::kFreqNotGiven) {
        GnssEph eph{};
        if (SelectEphemeris(ephemerides, week, sat, SysGlonass, seconds, selectionMode, false, eph) != 1)
            return 0;
        const int32_t channel = static_cast<int32_t>(eph.OMEGA0); // GLONASS records keep it there
        if (channel == gnss::kFreqNotGiven)
            return 0;
        freqNo = static_cast<int8_t>(channel);
    }
    SetWaveLengths(sat, freqNo, &systemBase);
    return 1;
}

void CGnssSingleLS::AlignEpochTime(const double position[3], const PreciseOrbitSet* precise,
                                   GnssEpoch40& store, const EphemerisStore& ephemerides,
                                   const FixOptions& options)
{
    // Without a positive epoch rate there is no nominal time; the epoch keeps its own.
    const double rate = options.epochsPerSecond;
    const double measured = store.time.secondsOfWeek;
    // Example: at 1 epoch per second, measured 100.0000003 s gives floor(100.0000003 + 0.5) / 1 =
    // 100, so the offset is -3e-7 s.
    const double nominal = rate > 0 ? std::floor(rate * measured + 0.5) / rate : measured;
    const double offset = nominal - measured;

    const double clock = store.clockValue2;
    double jumpGlo = 0, jumpBds = 0, jumpGal = 0;
    // Per-system jumps are looked for only while the common clock is small: the extra entry (keys
    // 2, 1 and 3 for BDS, GLONASS and Galileo) plus the clock counts as a jump only beyond 300 m.
    if (std::fabs(clock) < kJumpLimit) {
        const std::pair<int32_t, double*> systems[] = {{2, &jumpBds}, {1, &jumpGlo}, {3, &jumpGal}};
        for (const auto& [key, jump] : systems) {
            const auto it = store.extra.find(key);
            if (it == store.extra.end())
                continue;
            const double e = it->second + clock;
            if (std::fabs(e) > kJumpLimit)
                *jump = e;
        }
    }

    // Builds the key index from the observations when the store has none, so that CodesOf can list
    // each satellite's codes; satellite 0 is skipped.
    if (store.signalKeys.empty())
        for (const auto& [sat, entry] : store.sats) {
            if (sat == 0)
                continue;
            const int32_t base = KeyBase(SystemOf(*this, sat));
            for (const ObsValue& o : entry.values)
                store.signalKeys[base + o.code].insert(o.kind);
        }

    // Satellites whose clock jump kinds 52/53 already took the clock out.
    std::set<int32_t> jumpRemoved;
    bool dopplerUsed = false;
    if (std::fabs(clock) > kJumpLimit || std::fabs(jumpGlo) > kJumpLimit || std::fabs(jumpBds) > kJumpLimit ||
        std::fabs(jumpGal) > kJumpLimit) {
        for (auto& [sat, entry] : store.sats) {
            // A large common clock applies to every satellite; otherwise only satellites of a
            // system that has its own jump beyond the limit are corrected.
            double jump = clock;
            if (std::fabs(clock) < kJumpLimit) {
                const int16_t system = SystemOf(*this, sat);
                jump = system == SysGlonass   ? jumpGlo
                       : system == SysGalileo ? jumpGal
                       : system == SysBds     ? jumpBds
                                              : 0;
                if (std::fabs(jump) < kJumpLimit)
                    continue;
            }
            int32_t base = 0;
            if (!PrepareSatellite(ephemerides, sat, store.time.week, store.time.secondsOfWeek,
                                  options.ephemerisSelection, base, entry.freqNo))
                continue;
            const std::vector<int32_t> codes = CodesOf(store, base);
            double fallback = 0;
            bool haveDoppler = false;
            for (int32_t code : codes) {
                double cn0, lli, p, l, d;
                GetSignalValues(entry.values, code, cn0, lli, p, l, d);
                if (d != 0) {
                    dopplerUsed = haveDoppler = true;
                    // The first Doppler found sets the fallback for this satellite's codes that
                    // have no Doppler: the jump plus d times wavelength times jump over kLight.
                    fallback = jump + d * waveLength[code / 10] * jump / kLight;
                    break;
                }
            }
            // A receiver that gives no Doppler leaves the jump to the time alignment below.
            if (!haveDoppler && !dopplerUsed)
                break;
            CorrectSignals(entry.values, codes, waveLength, KindJumpCode, KindJumpPhase,
                           [&](double d, double lambda) {
                               const double u = d != 0 ? jump + d * lambda * jump / kLight : fallback;
                               if (u != 0)
                                   jumpRemoved.insert(sat);
                               return u;
                           });
        }
    }

    // Returns early unless the jump was left undone (no Doppler and the clock beyond 300 m) or the
    // epoch is more than 1e-7 s away from its nominal time.
    if (!(!dopplerUsed && std::fabs(clock) > kJumpLimit) && !(std::fabs(offset) > kOffsetLimit))
        return;

    // before keeps the geometry at the measurement time; without Doppler its time is moved back by
    // clock / kLight, so the orbits match the jumped measurement.
    GnssEpoch40 before = store;
    if (!dopplerUsed) {
        before.time.secondsOfWeek -= clock / kLight;
        ComputeSatellites(precise, position[0], position[1], position[2], before, ephemerides,
                          options.ephemerisSelection, 1, true, false);
    }
    // The store's own time moves to nominal and its calendar fields are refreshed before the
    // satellites are recomputed there.
    store.time.secondsOfWeek = nominal;
    GnssTimeFromWeek(store.time);
    ComputeSatellites(precise, position[0], position[1], position[2], store, ephemerides,
                      options.ephemerisSelection, 1, true, false);

    for (auto& [sat, entry] : store.sats) {
        if (entry.flags == SatNoOrbit)
            continue;
        // A satellite without an orbit at the measurement time has no geometric change to apply.
        const auto copied = before.sats.find(sat);
        const auto gcIt = before.geometry.find(sat);
        const auto gsIt = store.geometry.find(sat);
        if (copied == before.sats.end() || copied->second.flags == SatNoOrbit ||
            gcIt == before.geometry.end() || gsIt == store.geometry.end())
            continue;
        int32_t base = 0;
        if (!PrepareSatellite(ephemerides, sat, store.time.week, store.time.secondsOfWeek,
                              options.ephemerisSelection, base, entry.freqNo))
            continue;
        const SatGeom& gc = gcIt->second;
        const SatGeom& gs = gsIt->second;
        // delta, in metres, is the change in geometric range minus the changes in satellite clock
        // and first group delay between the measurement time and the nominal time.
        double delta = (Distance(position, gc.pos) - Distance(position, gs.pos)) -
                       (gc.clockOffset - gs.clockOffset) * kLight -
                       (gc.groupDelay[0] - gs.groupDelay[0]) * kLight;
        // Satellites in jumpRemoved already had the clock taken out by kinds 52 and 53, so adding
        // it for them would remove it twice.
        if (std::fabs(clock) > kClockInAlignment && !jumpRemoved.count(sat))
            delta += clock;
        if (delta == 0)
            continue;
        CorrectSignals(entry.values, CodesOf(store, base), waveLength, KindAlignCode, KindAlignPhase,
                       [delta](double, double) { return delta; });
    }
}
