// The reference stations whose RTCM 3 observations a file carries. One observation file describes one
// receiver: the station that gives most of the file's epochs is kept, the others' observations left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/RtcmRecord.h"

namespace readraw {

struct StationEpochs {
    int32_t station = 0;
    int64_t epochs = 0;
};

// The stations of the file's RTCM 3 observation messages in the order they first come, with the epochs
// each gives, read from the frames themselves (wherever they lie among other formats' bytes).
std::vector<StationEpochs> RtcmStationEpochs(const std::string& path);

// The station that gives most epochs, the first on a tie; none for a file without observation messages.
std::optional<int32_t> KeptStation(const std::vector<StationEpochs>& stations);

// The station id an observation message carries; none for other messages.
std::optional<int32_t> ObservationStation(const RtcmMsgRecord& msg);

// Whether a decoded message is an observation message of a station other than `kept` (none: every station
// is kept).
inline bool OfOtherStation(const RtcmMsgRecord& msg, std::optional<int32_t> kept)
{
    const std::optional<int32_t> s = kept ? ObservationStation(msg) : std::nullopt;
    return s && *s != *kept;
}

} // namespace readraw
