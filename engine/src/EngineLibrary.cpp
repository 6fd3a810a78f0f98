// The engine's shared library: the classes of engine_core, whole, and the exports a host binds by name.
#include <cstdio>
#include <new>

#include "engine/FixEngine.h"
#include "framework/GnssTime.h"

// Exports get C linkage and default visibility so a host can look them up by their plain names
// even when the library hides other symbols.
#define KVL_ENGINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kInterfaceNumber = 20170405;

int32_t BuildDate()
{
    // yyyymmdd; the shared helper gives the decoders' six digits.
    return gnsstime::BuildDateFromText(__DATE__) + 20000000;
}

} // namespace

// Uses nothrow new: returns 1 with a new engine in *out, returns 0 with *out set to null when
// allocation fails, and returns 0 without touching anything when out is null.
KVL_ENGINE_EXPORT int32_t GetFixEnginePointer(CFixEngine** out)
{
    if (!out)
        return 0;
    *out = new (std::nothrow) CFixEngine();
    return *out ? 1 : 0;
}

// Deleting a null engine does nothing, so a null argument also returns 1.
KVL_ENGINE_EXPORT int32_t FreeFixEnginePointer(CFixEngine* engine)
{
    delete engine;
    return 1;
}

// Copies the caller's epoch into the engine's own store unless the caller passed that store
// already, points resultStore at it, solves, and marks the outcome in flags[0] as 1 or 255.
KVL_ENGINE_EXPORT int32_t GetSatellite(CFixEngine* engine, FixJob* job)
{
    if (!engine || !job || !job->epoch || !job->ephemerides)
        return 0;
    engine->solver.SetDebugID(engine->debugText, engine->debugNo);
    if (job->epoch != &engine->store)
        engine->store = *job->epoch;
    job->resultStore = &engine->store;
    const int result = engine->solver.SolveEpoch(job->solution, engine->store, job->options,
                                                 *job->ephemerides, job->preciseOrbits, job->ionoGrids);
    engine->store.flags[0] = static_cast<int8_t>(result ? 1 : 255);
    return result ? 1 : 0;
}

KVL_ENGINE_EXPORT int32_t GetSatelliteSV(CFixEngine*, SatGeom* out, const double* receiver, int32_t week,
                                         double seconds, int32_t sat, const PreciseOrbitSet* precise,
                                         const EphemerisStore* ephemerides, int32_t selectionMode)
{
    if (!out || !receiver || !ephemerides)
        return 0;
    CGnssSingleLS solver;
    return solver.ComputeOneSatellite(*out, receiver[0], receiver[1], receiver[2], week, seconds, sat,
                                      precise, *ephemerides, selectionMode);
}

// Loads the record into the grid of a temporary epoch and returns the slant delay negated; week is
// truncated to an integer, and a null record gives 0.
KVL_ENGINE_EXPORT double GetION(CFixEngine*, const IonoGridRecord* record, double week, double seconds,
                                double azimuth, double elevation, double lat, double lon)
{
    if (!record)
        return 0;
    CGnssEpoch epoch;
    epoch.ionoGrid.Load(*record);
    return -epoch.ionoGrid.SlantDelay(static_cast<int32_t>(week), seconds, lat, lon, elevation, azimuth);
}

KVL_ENGINE_EXPORT int32_t GetDLLVer(CFixEngine*, int32_t flag)
{
    // A nonzero flag gives the interface number; zero gives the build date as yyyymmdd.
    return flag != 0 ? kInterfaceNumber : BuildDate();
}

KVL_ENGINE_EXPORT char* GetDLLVerS(CFixEngine*, char* buffer)
{
    // Writes at most 100 bytes including the terminator, so the caller's buffer must hold that
    // many.
    if (buffer)
        std::snprintf(buffer, 100, "%s%d", "04.00.181107.", BuildDate());
    return buffer;
}

KVL_ENGINE_EXPORT int32_t SetDebugID(CFixEngine* engine, const char* text, int32_t number)
{
    if (engine) {
        engine->debugText = text ? text : "";
        engine->debugNo = number;
    }
    return 0;
}

KVL_ENGINE_EXPORT int32_t SVConvertTOm_SV(CFixEngine*, const int32_t* sat, m_SV* out)
{
    if (!sat || !out)
        return 0;
    SVm_SV numbering;
    return numbering.SVConvertTOm_SV(sat, out);
}

KVL_ENGINE_EXPORT int32_t m_SVConvertTOSV(CFixEngine*, const m_SV* sv, int32_t* out)
{
    if (!sv || !out)
        return 0;
    SVm_SV numbering;
    return numbering.m_SVConvertTOSV(sv, out);
}
