// Exports of the observation writers: they reach the generator of the core object.
#include "DecoderGpsDataApp.h"
#include "core/DeHub.h"

namespace {
// The cast makes no checks, so GetOutputPointer and SetOutputClock test for null themselves.
CDecoderGpsDataApp* App(void* object)
{
    return static_cast<CDecoderGpsDataApp*>(object);
}
} // namespace

KVL_EXPORT const char* GetOutputPointer(void* object)
{
    // A null object gives a null pointer; otherwise the pointer is whatever the generator's Output
    // returns.
    return object ? App(object)->rinex.Output() : nullptr;
}

KVL_EXPORT int GenObsHeader(void* object, int32_t code,
                            const std::map<int32_t, std::set<int32_t>>* signalKeys, const char* markerName,
                            const char* markerNumber, const char* runBy, const char* receiverNumber,
                            const char* receiverType, const char* receiverVersion, const char* antennaNumber,
                            const char* antennaType, double x, double y, double z, double deltaH,
                            double deltaE, double deltaN, double interval, GnssTime firstObs,
                            GnssTime lastObs, const char* const* comments, int32_t timeSystem,
                            const GnssTime* fileDate, int32_t arpFlag)
{
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) {
        CGenKvlRinex& rinex = app.rinex;
        // -1 marks the leap seconds as unknown, and GenEphHeader writes its LEAP SECONDS line only
        // for 0 to 999999, so without a first observation time that line is left out of later
        // navigation headers on this object.
        rinex.leapSeconds = -1;
        // A year of 0 is taken to mean that no first observation time was given.
        if (firstObs.year != 0)
            rinex.leapSeconds =
                CDeGnssComm::GetLeapSec(firstObs.secondsOfWeek, app.leapTable(), firstObs.week);
        const CGenKvlRinex::HeaderTexts texts{markerName,   markerNumber,    runBy,         receiverNumber,
                                              receiverType, receiverVersion, antennaNumber, antennaType};
        const double position[3] = {x, y, z};
        const double delta[3] = {deltaH, deltaE, deltaN};
        // The app's own signal options take precedence when they are set; otherwise
        // SignalOptionMap is used.
        const std::map<int32_t, double>& signalOptions =
            app.signalOptions ? *app.signalOptions : app.SignalOptionMap;
        return rinex.GenObsHeader(code, signalKeys, texts, position, delta, interval, firstObs, lastObs,
                                  comments, app.buildNumber, timeSystem, fileDate, signalOptions, arpFlag,
                                  app.rinexSettings);
    });
}

KVL_EXPORT int GenObs(void* object, int32_t code, const std::map<int32_t, std::set<int32_t>>* signalKeys,
                      const GnssEpoch40* epoch, int32_t systems)
{
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) {
        return app.rinex.GenObs(code, signalKeys, epoch, systems);
    });
}

KVL_EXPORT int SetOutputClock(void* object, const GnssTime* utc)
{
    // Only a null object gives 0; otherwise the clock is set and 1 is returned.
    if (!object)
        return 0;
    App(object)->rinex.SetClock(utc);
    return 1;
}
