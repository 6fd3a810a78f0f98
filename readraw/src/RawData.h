// Decoding one raw file through a core object into what the RINEX output needs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "EpochStore.h"
#include "FileIo.h"
#include "RtcmAssembly.h"
#include "RtcmStations.h"
#include "core/GnssEpoch40.h"
#include "framework/DeGnssComm.h"
#include "readraw/ReadRawRecords.h"

namespace readraw {

// Where in the file a stretch of epochs of one week came from: the bytes fed when the first and the last of
// them began, and their seconds of week.
struct DatedRun {
    int64_t from = 0;
    int64_t to = 0;
    int32_t week = 0;
    double firstSeconds = 0;
    double lastSeconds = 0;
};

struct RawDataSet {
    std::string path;
    FileIdentity rawFile; // the file at path as it was read throughout
    DataFormatInfo format{};
    EpochStore epochs; // in the order decoded
    std::vector<GnssEph> ephemerides;
    bool havePosition = false;
    double position[3] = {};
    std::string receiverHardware; // the receiver's own hardware text, appended to the type
    std::string receiverType;     // a type the recording names itself (RTCM 3 1033); replaces the format
    std::string receiverVersion;
    std::string receiverNumber;
    std::string antennaType;
    std::string antennaNumber;
    int32_t stationId = -1; // RTCM 3 station id of the last station message; -1 when none came
    bool haveAntennaHeight = false;
    int antennaMethod = 2;
    double antennaHeight = 0;
    std::string stationName;
    int32_t rtcmWeek = 0; // the week RTCM 3 epochs were given (0: none needed)
    // A part of it is of a format that a week given for the file dates ([RtcmWeek] of its sidecar).
    bool takesGivenWeek = false;
    bool haveGpsIono = false;
    double gpsIono[8] = {};              // the last GPS ionosphere parameters: alpha0-alpha3, beta0-beta3
    std::map<int32_t, double> gloBiases; // GLONASS code-phase biases the epochs carry (keys 20001-20004)
    int segments = 1;                    // parts the file was decoded in side by side
    std::string gen2Plugin; // the second-generation plug-in that reads the format; empty: the core's
    // Byte ranges [from, to) of the file that the format's decoder could not place: where another format
    // may have its part.
    std::vector<std::pair<int64_t, int64_t>> unplaced;
    // The core's decoder left the format for another one's frames somewhere (and lost what it held then).
    bool leftFormat = false;
    // The epochs' places in the file, a few stretches (not one per epoch): what dates a part of another
    // format that carries no week, by the data around it.
    std::vector<DatedRun> dated;
    // The RTCM 3 stations whose observations the file carries, with their epochs, when more than one
    // does: only the first of those that give most is read.
    std::vector<StationEpochs> stations;
    // RTCM 3 stretches whose time went back by less than an appended recording is told by, which no date of
    // their own told from the times before: merged with the epochs of those times (GetPartsMerged).
    int32_t mergedParts = 0;
};

struct DecodeSettings {
    bool headerOnly = false;              // stop once the header record can be filled
    bool autoDetect = true;               // look for the format in the first MiB, not only 64 KiB
    bool clockRepair = false;             // the core's clock-jump repair, for time-aligned output
    bool lossOfLock = false;              // loss-of-lock indicators from the lock times
    std::optional<RtcmWeekInfo> rtcmWeek; // where the week of RTCM 3 data comes from
    // The week above was borrowed from the data beside a part without a week: it dates only the recordings
    // in it that carry no date of their own.
    bool weekBorrowed = false;
    // No week is given and the stream's first recording gives none: it is dated by the week of today.
    bool weekOfToday = false;
    // The week given is one of the local time, taken as the week of today (kWorkLocalTimeWeek).
    bool localTimeWeekOfToday = false;
    // Files of at least this many bytes are decoded in parallel segments where the format allows it;
    // 0: always in one go.
    int64_t segmentsFrom = 4 << 20;
    // How many segments: 0, one per thread the machine has (up to 8); a test sets more, so that the seams
    // fall at other places.
    unsigned segmentCount = 0;
    std::string password;    // of scrambled EF frames; empty: none
    std::string storeFolder; // where the epochs are kept when the temporary folder cannot take them
    // The RTCM 3 station whose observations and station messages are read (none: every station's).
    std::optional<int32_t> rtcmStation;
    // RTCM 3 read for its dates and ephemerides alone: no epoch is kept, no observation value decoded.
    bool navigationOnly = false;
};

// Progress (0..100) or a password report (kProgressNeedsPassword, kProgressWrongPassword).
using ProgressSink = std::function<void(int32_t value)>;

// kResultOk, or kResultUnreadable, kResultEmptyFile, kResultUnknownFormat, kResultNoData,
// kResultTemporaryStore (the epochs could not be kept; message, when given, says where and why),
// kResultNeedsPassword or kResultWrongPassword (scrambled frames that could not be restored; a header-only
// read goes on without them). Every format the file carries is read; those that carry observations are kept,
// in time order.
int32_t DecodeFile(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                   const ProgressSink& progress, std::string* message = nullptr);

// The week of today for data that carry no week, by their time of week: the latest week that dates none of
// them after the moment of conversion, their last one `span` seconds after the first.
int32_t WeekOfToday(double secondsOfWeek, double span = 0);
// The weeks a GPS time (s from the GPS epoch) goes back to lie not after the moment of conversion; 0 where it
// does not lie after it.
int32_t WeeksAfterNow(double gpsSeconds);

// GPS week of a UTC calendar date (every year divisible by 4 a leap year, as the program computes it).
int32_t GpsWeekOfDate(int year, int month, int day);

// The week an RTCM 3 recording starts in by what it carries itself (1013, else the GPS ephemerides); 0 when
// it tells none. lowerBound resolves the 10-bit week fields. The recording begins at byte `from` of the
// file, or (first) with that observation message after it. read: set to the bytes read from `from` on.
// early: ephemerides the recording sent before that message, as decoded there. station: the one whose
// observations are read (none: every station's). span: set to the seconds from the recording's first
// observation on GPS time to its last one read.
int32_t RecordingWeek(const std::string& path, int32_t lowerBound, int64_t from = 0,
                      std::optional<RtcmStamp> first = std::nullopt, int64_t* read = nullptr,
                      const std::vector<GnssEph>& early = {}, std::optional<int32_t> station = std::nullopt,
                      double* span = nullptr);

// The GPS week and seconds of the first observation message of an RTCM 3 recording from byte `from` of the
// file on, as an assembly of the recording's week places it; none when no observation follows.
std::optional<std::pair<int32_t, double>> FirstRtcmObservation(const std::string& path, int32_t week,
                                                               int64_t from,
                                                               std::optional<int32_t> station = std::nullopt);

// The time of the first dated epoch of a GREIS recording read from byte `from` of the file on, while its
// epochs go on from the time of day `timeOfDay` (s) without a gap in time or bytes; none when the recording
// gives no date before it ends.
std::optional<GnssTime> FirstGreisDate(const std::string& path, int64_t from, double timeOfDay);

} // namespace readraw
