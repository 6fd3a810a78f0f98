// RTCM 3 epochs assembled from the observation messages of each system: the host decides which epoch a
// message belongs to, in which week and on which day, and when an epoch is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/GnssEpoch40.h"
#include "framework/DecodeRecords.h"
#include "framework/RtcmRecord.h"

namespace readraw {

class RtcmAssembly {
public:
    using EpochSink = std::function<void(const GnssEpoch40&)>;

    // core: the core object that decodes the stream; week: the GPS week the recording starts in.
    RtcmAssembly(void* core, int32_t week, EpochSink sink);

    // An RTCM 3 message the core just decoded (the block of that DeGnssData call); messages other than
    // observations are ignored.
    void Message(DecodeResultBlock& block);
    // Hands out the epoch being assembled, if any.
    void Flush();

private:
    enum Family { Gps, Glonass, Galileo, Sbas, Qzss, Bds, Other };
    static Family FamilyOf(int32_t number);
    // The message's time as GPS seconds from the start of the first week, placed next to the latest
    // time met; nothing when the message carries no usable time yet.
    std::optional<double> MessageTime(const RtcmMsgRecord& msg, Family f);
    // A time of week (GPS) as seconds from the start of the first week, nearest to the latest time.
    double Place(double secondsOfWeek) const;
    // GPS time of day of a GLONASS time of day, on the day nearest to the latest time (or on the day
    // of week the message gives, when there is no time yet).
    std::optional<double> GlonassTime(double gloTimeOfDay, std::optional<int32_t> dayOfWeek);
    void WeekAndSeconds(double t, int32_t& week, double& secondsOfWeek) const;

    void* core_;
    int32_t week0_;
    EpochSink sink_;
    std::optional<double> latest_; // seconds from the start of week0_
    // The epoch being assembled.
    bool pending_ = false;
    std::optional<double> epochTime_;
    bool anchored_ = false;  // it holds a message stamped in GPS time
    uint32_t families_ = 0;  // bit per family of the messages merged
    // GLONASS and BDS offsets in whole seconds from GPS time, learnt from epochs of several systems.
    std::optional<double> gloOffset_, bdsOffset_;
    DecodeResultBlock flushBlock_{};
};

} // namespace readraw
