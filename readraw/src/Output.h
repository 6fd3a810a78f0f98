// Writing the RINEX observation and navigation files of what was read, with the core's writers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CoreObject.h"
#include "RawData.h"

namespace readraw {

struct WorkOptions {
    bool autoDetect = true;
    bool split = false;
    int splitHours = 24;
    bool resample = false;
    double resampleSeconds = 1;
    bool elevation = false;
    double elevationMask = 0;
    bool arp = false;
    uint32_t bandMask = 0xFFFF;
    bool lossOfLock = false;
    bool localTimeWeekOfToday = false; // kWorkLocalTimeWeek
};

struct PrintRequest {
    std::string folder;
    int32_t systems = 0; // bit 0 time alignment, bits 1..7 GLONASS, Galileo, SBAS, BDS, GPS, QZSS, IRNSS
    int32_t version = 22;
    int32_t obsTypes = 0; // bits 0..3 C L D S; 0 all four
    int32_t layout = 0;
    std::string program;
    std::string agency;
    // Asked, when set, just before a complete set is put in place, with the names of its files that exist
    // already: false keeps them and writes nothing of the set (kResultOutputsExist). Unset, they are
    // replaced.
    std::function<bool(const std::vector<std::string>& existing)> replaceExisting;
};

// Station and antenna as the header record holds them (possibly edited).
struct StationInfo {
    std::string stationName;
    std::string antennaType;
    double antennaHeight = 0; // mark to ARP
    double l1Up = 0;          // L1 phase centre above the ARP
};

// Systems-mask bit of a satellite system code (0 for the systems written whatever the mask).
int32_t SystemBit(int16_t systemCode);
// Band-mask bit of a signal of a system; -1 for signals no band bit covers (always kept).
int BandBit(int16_t systemCode, int32_t signalCode);

// The number of files written, or kResultBadArgument, kResultNoData, kResultNoWriters,
// kResultOutputFolder, kResultWriteFailed, kResultOverwritesInput, kResultOtherRawFile,
// kResultOutputUnreadable, kResultOutputsExist. The set of files is written whole or not at all, and a failed
// one leaves the earlier files as they were; message (when given) receives what failed and why.
int32_t WriteRinex(const RawDataSet& data, const StationInfo& station, const WorkOptions& options,
                   const PrintRequest& request, const RinexWriters& writers, const ProgressSink& progress,
                   std::vector<std::string>* written = nullptr, std::string* message = nullptr);

} // namespace readraw
