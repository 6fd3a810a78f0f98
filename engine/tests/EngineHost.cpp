/*
 * Turns RINEX observation epochs into the engine's host epochs and drives the engine library
 * through its exported GetSatellite entry point. The constructor loads the library and binds the
 * exports by name, and creates an engine instance only when the three core exports are bound; the
 * destructor frees both. SolveAll converts and solves each epoch in turn and, with time alignment
 * on, solves the aligned store a second time. OffsetFrom expresses a solved ECEF position as
 * north, east and up offsets from a geodetic reference point.
 */
#include "EngineHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "EngineData.h"
#include "framework/Geodetic.h"
#include "platform/DynamicLibrary.h"

namespace enginetest {
namespace {

// "1C" -> signal code, per system letter, from the framework's own table of names.
const std::map<std::string, int16_t>& SignalCodes(char system)
{
    // One table per system letter, filled on the first request and kept for every later call.
    static std::map<char, std::map<std::string, int16_t>> tables;
    auto [it, inserted] = tables.try_emplace(system);
    if (inserted) {
        SVm_SV names;
        for (int32_t code = 0; code < 70; ++code)
            for (int32_t version : {22, 20}) { // RINEX 3.04 names, then the 3.02 names of BDS B1I
                const std::string text = names.RinexObsCode(SystemOfLetter(system), code, version);
                // "00" marks a code with no name in that version; try_emplace keeps the first code
                // that produced a text, so when two codes share a name the lower code wins.
                if (text != "00")
                    it->second.try_emplace(text, static_cast<int16_t>(code));
            }
    }
    return it->second;
}

// Maps the first letter of an observation type to the kind stored in ObsValue (code 0, phase 1,
// Doppler 2, strength 3); -1 makes the caller drop the value.
int16_t KindOf(char c)
{
    switch (c) {
    case 'C': return 0;
    case 'L': return 1;
    case 'D': return 2;
    case 'S': return 3;
    default: return -1;
    }
}

// Adds the days before the month to the day, plus one after February in Gregorian leap years:
// 2005-04-02 gives 90 + 2 = 92, and 2016-12-31 gives 334 + 31 + 1 = 366.
int DayOfYear(int year, int month, int day)
{
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return before[month - 1] + day + (leap && month > 2 ? 1 : 0);
}

} // namespace

GnssEpoch40 ToHostEpoch(const testsupport::RinexObsEpoch& epoch, const std::map<std::string, int>& channels)
{
    GnssEpoch40 e;
    e.time.year = epoch.time.year;
    e.time.month = epoch.time.month;
    e.time.day = epoch.time.day;
    e.time.hour = epoch.time.hour;
    e.time.minute = epoch.time.minute;
    e.time.second = epoch.time.second;
    e.time.dayOfYear = DayOfYear(epoch.time.year, epoch.time.month, epoch.time.day);
    e.time.week = epoch.week;
    e.time.secondsOfWeek = epoch.secondsOfWeek;
    for (const auto& [id, values] : epoch.sats) {
        const int32_t sat = SatNumber(id);
        // SatNumber returns 0 for systems outside the framework's numbering, so those satellites
        // are left out of the host epoch.
        if (sat == 0)
            continue;
        SatEntry entry;
        entry.sat = sat;
        if (auto ch = channels.find(id); ch != channels.end())
            entry.freqNo = static_cast<int8_t>(ch->second);
        const auto& codes = SignalCodes(id[0]);
        for (const auto& [type, v] : values) {
            if (!v.value || type.size() != 3)
                continue;
            const int16_t kind = KindOf(type[0]);
            // "C1C" becomes kind 0 with the code the table gives "1C"; types of another length,
            // empty values, unknown letters and unknown names are skipped.
            auto code = codes.find(type.substr(1));
            if (kind < 0 || code == codes.end())
                continue;
            entry.values.push_back({code->second, kind, *v.value});
        }
        // Orders the values by code and then by kind, so each signal's values lie together.
        std::sort(entry.values.begin(), entry.values.end(), [](const ObsValue& a, const ObsValue& b) {
            return a.code != b.code ? a.code < b.code : a.kind < b.kind;
        });
        e.sats[sat] = std::move(entry);
    }
    return e;
}

double ValueOf(const SatEntry& entry, int16_t code, int16_t kind)
{
    // Linear search where the first match wins; NaN lets callers detect absence with isnan.
    for (const ObsValue& o : entry.values)
        if (o.code == code && o.kind == kind)
            return o.value;
    return NAN;
}

FixOptions DefaultOptions(int32_t systemMask, double elevationMaskDeg)
{
    FixOptions o{};
    o.frequencySelection = 1;
    o.systemMask = systemMask;
    o.flags = FixVelocity;
    o.iterationMode = 2;
    o.lightTimeMode = 1;
    o.epochsPerSecond = 1;
    o.coarseChecks = 1;
    o.acceptance = 50;
    o.upperThreshold = 100;
    // The single leave-one-out check runs above this precision only: below it a satellite a few metres
    // off (multipath at low elevation) stays in, as in the independent solver.
    o.lowerThreshold = 20;
    o.elevationMask = elevationMaskDeg;
    return o;
}

EngineHost::EngineHost()
{
    module = platform::LoadLibraryPath(KVL_ENGINE_LIBRARY);
    // If the library fails to load, every pointer stays null and Loaded() reports false.
    if (!module)
        return;
    using platform::BindSymbol;
    getEngine = BindSymbol<fixengine::GetFixEnginePointerFn>(module, "GetFixEnginePointer");
    freeEngine = BindSymbol<fixengine::FreeFixEnginePointerFn>(module, "FreeFixEnginePointer");
    getSatellite = BindSymbol<fixengine::GetSatelliteFn>(module, "GetSatellite");
    getSatelliteSV = BindSymbol<fixengine::GetSatelliteSVFn>(module, "GetSatelliteSV");
    getION = BindSymbol<fixengine::GetIONFn>(module, "GetION");
    getDLLVer = BindSymbol<fixengine::GetDLLVerFn>(module, "GetDLLVer");
    getDLLVerS = BindSymbol<fixengine::GetDLLVerSFn>(module, "GetDLLVerS");
    setDebugID = BindSymbol<fixengine::SetDebugIDFn>(module, "SetDebugID");
    svToM = BindSymbol<fixengine::SVConvertTOm_SVFn>(module, "SVConvertTOm_SV");
    mToSv = BindSymbol<fixengine::m_SVConvertTOSVFn>(module, "m_SVConvertTOSV");
    // An engine is requested only when the three core exports are bound, and any return other than
    // 1 clears it. The remaining exports may still be null.
    if (getEngine && freeEngine && getSatellite && getEngine(&engine) != 1)
        engine = nullptr;
}

EngineHost::~EngineHost()
{
    // engine is non-null only when freeEngine was bound, so this call has a target.
    if (engine)
        freeEngine(engine);
    platform::FreeLibraryHandle(module);
}

int EngineHost::Solve(const GnssEpoch40& epoch, const EphemerisStore& ephemerides, FixOptions& options,
                      FixSolution& solution, const GnssEpoch40** store)
{
    // The job holds the addresses of the caller's objects, so they must outlive the call; the
    // store pointer is read back from the job afterwards.
    FixJob job{};
    job.solution = &solution;
    job.epoch = &epoch;
    job.options = &options;
    job.ephemerides = &ephemerides;
    const int result = getSatellite(engine, &job);
    if (store)
        *store = job.resultStore;
    return result;
}

std::vector<EpochFix> EngineHost::SolveAll(const testsupport::RinexObsFile& obs,
                                           const EphemerisStore& ephemerides, FixOptions options,
                                           const std::array<double, 3>& apriori)
{
    std::vector<EpochFix> out;
    for (const testsupport::RinexObsEpoch& e : obs.epochs) {
        EpochFix fix;
        fix.week = e.week;
        fix.secondsOfWeek = e.secondsOfWeek;
        // The a priori position is reset for every epoch, while the options copy is shared by all
        // of them.
        for (int i = 0; i < 3; ++i)
            fix.solution.apriori[i] = apriori[i];
        const GnssEpoch40* store = nullptr;
        fix.result = Solve(ToHostEpoch(e, obs.glonassChannels), ephemerides, options, fix.solution, &store);
        if (store)
            fix.clock = store->clockValue2;
        // With the time alignment the store holds the epoch moved to its nominal time and freed of the
        // receiver's clock: solved again in place, the orbits are taken at the true time of the epoch.
        if (fix.result == 1 && options.timeAlignment != 0 && store) {
            fix.secondsOfWeek = store->time.secondsOfWeek;
            // Passing &store again replaces it with the store of the second solve.
            fix.result = Solve(*store, ephemerides, options, fix.solution, &store);
        }

        out.push_back(fix);
    }
    return out;
}

double Offset::Horizontal() const
{
    return std::hypot(north, east);
}

Offset OffsetFrom(const double xyz[3], double refLatDeg, double refLonDeg, double refHeight)
{
    constexpr double kDeg = 3.141592653589793 / 180.0;
    const double lat = refLatDeg * kDeg, lon = refLonDeg * kDeg;
    // Reference point in ECEF, then the difference rotated into north, east and up.
    const double a = geodetic::kWgs84A, e2 = geodetic::kWgs84E * geodetic::kWgs84E;
    // Prime-vertical radius of curvature, used to place the reference point in ECEF from its
    // latitude, longitude and height.
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    const double ref[3] = {(n + refHeight) * std::cos(lat) * std::cos(lon),
                           (n + refHeight) * std::cos(lat) * std::sin(lon),
                           (n * (1 - e2) + refHeight) * std::sin(lat)};
    const double d[3] = {xyz[0] - ref[0], xyz[1] - ref[1], xyz[2] - ref[2]};
    Offset o;
    // Rows of the ECEF-to-local rotation: north, then east, then up.
    o.north =
        -std::sin(lat) * std::cos(lon) * d[0] - std::sin(lat) * std::sin(lon) * d[1] + std::cos(lat) * d[2];
    o.east = -std::sin(lon) * d[0] + std::cos(lon) * d[1];
    o.up = std::cos(lat) * std::cos(lon) * d[0] + std::cos(lat) * std::sin(lon) * d[1] + std::sin(lat) * d[2];
    return o;
}

} // namespace enginetest
