// Exports of the RINEX navigation and meteorological writers: each hands its call to the object's generator.
#include "DecoderGpsDataApp.h"
#include "core/DeHub.h"

KVL_EXPORT int GenEphHeader(void* object, int32_t code, int32_t system, const double* alpha,
                            const double* beta, const char* const* comments, const char* runBy,
                            const GnssTime* fileDate)
{
    // The app's buildNumber is added to the caller's arguments, and GenEphHeader prints it after
    // the program name on the PGM / RUN BY / DATE line.
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) {
        return app.rinex.GenEphHeader(code, system, alpha, beta, comments, runBy, fileDate, app.buildNumber);
    });
}

KVL_EXPORT int GenEph(void* object, int32_t code, const GnssEph* eph)
{
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) { return app.rinex.GenEph(code, eph); });
}

KVL_EXPORT int GenMetHeader(void* object, int32_t code, const char* markerName, int32_t /*unused*/, double x,
                            double y, double z, double h, const char* positionType, int32_t sensorCount,
                            const char* const* models, const char* const* types, const double* accuracies,
                            const char* const* sensorTypes, const MetInput* input)
{
    // GenMetHeader records which met types the input holds, and later GenMet calls on this object
    // write only those types, so the header call has to come first.
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) {
        return app.rinex.GenMetHeader(code, markerName, x, y, z, h, positionType, sensorCount, models, types,
                                      accuracies, sensorTypes, input, app.buildNumber);
    });
}

KVL_EXPORT int GenMet(void* object, int32_t code, const MetInput* input)
{
    // Each record uses the type set fixed by the most recent GenMetHeader on the same object.
    return GuardedExport(object, 1, [&](CDecoderGpsDataApp& app) { return app.rinex.GenMet(code, input); });
}
