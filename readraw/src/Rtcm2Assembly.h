// RTCM 2 epochs assembled from the observation messages 18 (carrier phase) and 19 (pseudorange): the
// messages carry the time within the hour only (modified Z-count and time of measurement), so the host
// places them on the week it was given and counts the hours as the stream goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "core/GnssEpoch40.h"
#include "framework/DecodeRecords.h"
#include "framework/RtcmRecord.h"

namespace readraw {

constexpr uint8_t kFormatRtcm2 = 12; // the core's type id of RTCM 2

class Rtcm2Assembly {
public:
    using EpochSink = std::function<void(const GnssEpoch40&)>;
    using StationSink = std::function<void(double x, double y, double z)>;

    // core: the core object decoding the stream (for its leap seconds); week: the GPS week the recording
    // starts in; hourOfWeek: the hour its first epoch lies in.
    Rtcm2Assembly(void* core, int32_t week, int32_t hourOfWeek, EpochSink sink, StationSink station);

    // The block of a DeGnssData call that handed out an RTCM 2 message.
    void Message(const DecodeResultBlock& block);
    // Hands out the epoch being assembled, if any.
    void Flush();

    // Signal codes of the two bands by the P-code bit.
    static int16_t SignalCode(int32_t frequency, int32_t pCode);
    // The internal satellite number of a satellite of types 18 and 19.
    static int32_t SatNumber(const Rtcm2SatHead& head);

private:
    // Seconds from the start of the first week of a time within the hour, in the hour nearest to the
    // epochs before it.
    double Place(double secondsOfHour);
    int32_t LeapSeconds(double t);
    void Add(double t, int32_t sat, int16_t code, int16_t kind, double value);

    void* core_;
    int32_t week0_;
    double hour0_; // s: the start of the first epoch's hour from the start of week0_
    EpochSink sink_;
    StationSink station_;
    std::optional<double> latest_; // seconds from the start of week0_
    std::optional<double> epochTime_;
    bool epochHasGlonass_ = false;
    // GLONASS minus GPS time within the hour in whole seconds, learnt from the first GLONASS message
    // that joins an epoch of GPS messages (the leap seconds of the table need the right date).
    std::optional<double> gloOffset_;
    std::map<int32_t, std::map<int16_t, std::map<int16_t, double>>> sats_; // sat -> code -> kind -> value
};

} // namespace readraw
