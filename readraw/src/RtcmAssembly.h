// RTCM 3 epochs assembled from the observation messages of each system: the host decides which epoch a
// message belongs to, in which week and on which day, and when an epoch is complete.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/GnssEpoch40.h"
#include "framework/DecodeRecords.h"
#include "framework/RtcmRecord.h"

namespace readraw {

// s: a broadcast record is sent within hours of its time of clock; one a day from the observations it came
// with is stale, or another date's.
inline constexpr double kSentWithin = 6 * 3600.0;

// An observation message by its number and the time it carries as it carries it: the time of week of its
// system (s), for GLONASS the time of day.
struct RtcmStamp {
    int32_t number = 0;
    double time = 0;
};

class RtcmAssembly {
public:
    using EpochSink = std::function<void(const GnssEpoch40&)>;
    // The week of a recording that begins with this observation message, by its own data (placed: the GPS
    // week and time of week the message takes next to the times before; own: the time of week it takes
    // alone); 0 when it tells none. ownDateOnly: the time went back by less than a recording appended is told
    // by, so the message begins one only where its own data (1013, ephemerides) date it: else 0.
    using RecordingSink = std::function<int32_t(const RtcmStamp& first, int32_t placedWeek, double placed,
                                                double own, bool ownDateOnly)>;

    // core: the core object that decodes the stream; week: the GPS week the recording starts in;
    // newRecording: asked when the stream's time goes back, which starts a new recording. Without a sink the
    // messages are placed in time and recordings, and nothing is merged: a reading for the dates alone.
    RtcmAssembly(void* core, int32_t week, EpochSink sink, RecordingSink newRecording = {});

    // An RTCM 3 message the core just decoded (the block of that DeGnssData call); messages other than
    // observations are ignored.
    void Message(DecodeResultBlock& block);
    // Hands out the epoch being assembled, if any.
    void Flush();
    // The GPS time of the latest observation message placed; false before the first.
    bool Latest(int32_t& week, double& secondsOfWeek) const;
    // How many recordings after the first began in the stream so far.
    int32_t Recordings() const { return recordings_; }
    // How many times the stream's time went back by more than one epoch's messages lie apart without a
    // recording beginning there (a recording of another week appended within minutes of the time of week
    // the one before ended, which no date of its own tells apart) into times the recording had reached:
    // stretches merged with those times.
    int32_t Repeats() const { return repeats_; }

    enum Family { Gps, Glonass, Galileo, Sbas, Qzss, Bds, Other };
    static Family FamilyOf(int32_t number);

private:
    // The message's time as GPS seconds from the start of the first week, placed next to the latest
    // time met; nothing when the message carries no usable time yet.
    std::optional<double> MessageTime(const RtcmMsgRecord& msg, Family f);
    // A time of week (GPS) as seconds from the start of the first week, nearest to the latest time.
    double Place(double secondsOfWeek) const;
    // GPS time of day of a GLONASS time of day, on the day nearest to the latest time (or on the day
    // of week the message gives, when there is no time yet).
    std::optional<double> GlonassTime(double gloTimeOfDay, std::optional<int32_t> dayOfWeek);
    void WeekAndSeconds(double t, int32_t& week, double& secondsOfWeek) const;
    // Whether the epoch being assembled, of systems off GPS time only, is the epoch of a message of family
    // f at t (a message of another family, whole seconds off it, and for GLONASS whole days).
    bool Opens(Family f, double t) const;

    void* core_;
    int32_t week0_;
    EpochSink sink_;
    RecordingSink newRecording_;
    std::optional<double> latest_; // seconds from the start of week0_
    int32_t recordings_ = 0;
    int32_t repeats_ = 0;
    // The span of times the recording's messages have reached (s from the start of week0_), and whether the
    // stream went back without a recording beginning: the stretch from there is counted once a time of it
    // lies within that span (one that goes on before or after it repeats nothing).
    std::optional<double> earliest_, reached_;
    bool repeating_ = false;
    // The epoch being assembled.
    bool pending_ = false;
    std::optional<double> epochTime_;
    bool anchored_ = false;  // it holds a message stamped in GPS time
    bool epochOwnDay_ = false; // its time is a GLONASS message's own day of week
    std::optional<int32_t> epochGloDay_; // the day of week its GLONASS MSM messages give
    uint32_t families_ = 0;  // bit per family of the messages merged
    // GLONASS and BDS offsets in whole seconds from GPS time, learnt from epochs of several systems.
    std::optional<double> gloOffset_, bdsOffset_;
};

// A difference of times folded into [-period/2, period/2): of times of week (the seconds from one to the
// other across a week's end), or of times of day.
double Fold(double d, double period);
// The GPS time of week of an observation message of a system on GPS or BDS time; nothing for GLONASS
// and for other messages.
std::optional<double> GpsTimeOfWeek(const RtcmMsgRecord& msg);
// The GLONASS time of day of a GLONASS observation message; nothing for other messages.
std::optional<double> GlonassTimeOfDay(const RtcmMsgRecord& msg);
// The stamp of an observation message the assembly takes; nothing for other messages.
std::optional<RtcmStamp> StampOf(const RtcmMsgRecord& msg);

// The week an RTCM 3 recording starts in, from the stream itself: the date of message 1013 when one
// comes, else the GPS ephemerides, their 10-bit weeks placed by the GLONASS, Galileo or BDS ones, else the
// date the GLONASS, BDS or Galileo ones agree on. A week field goes with the time the ephemeris was sent,
// the time of the observations around it: their week is the one that puts their time of week within half a
// week of the ephemeris's (week, toe) as the decoder dates them from that time.
class RtcmWeekFinder {
public:
    explicit RtcmWeekFinder(void* core);
    // Everything before this observation message is another recording's.
    void StartAt(const RtcmStamp& first);
    // One item the core decoded: the result code and the block of that DeGnssData call.
    void Take(int32_t resultCode, const DecodeResultBlock& block);
    // An ephemeris the core decoded.
    void Ephemeris(const GnssEph& e);
    // Another station's observation, at a GPS time of week (none for GLONASS time): the records after it,
    // until the recording's next observation, are that station's and date none of the recording, whatever
    // kind of field dates them (two stations at the same times of week may be of dates years apart). Only
    // where the recording's own records date nothing do those among observations of its time date it.
    void OtherObservation(std::optional<double> gpsSecondsOfWeek);
    // Nothing later in the stream can change the answer: a 1013 came, or an ephemeris did and the
    // observations have gone on for a while without a 1013, or the recording has ended (the stream's time
    // went back: another recording follows).
    bool Done() const;
    // The stream has ended: the records after its last observation are the recording's.
    void Finish();
    // The week of the first observation, or of the first dated record of a stream without observations;
    // 0 when the stream tells none.
    int32_t Week() const;

private:
    RtcmWeekFinder(void* core, bool ownRecordsOnly);
    // An ephemeris, for this reading only.
    void Record(const GnssEph& e);
    // The week by the recording's own data alone.
    int32_t OwnWeek() const;
    void Observation(double gpsSecondsOfWeek);
    void SystemParameters(const RtcmSystemParams& p);
    // What the records held since the last observation tell, once the next one shows them the recording's.
    void TakeHeld();
    void TakeEphemeris(const GnssEph& e);
    void Take1013(int32_t week, double seconds);
    // The first observation's week, when the latest one lies within half a week of (week, seconds).
    int32_t FirstWeekNear(int32_t week, double seconds) const;
    // Whether a GPS time of week lies within `within` seconds of an observation's.
    static bool Fits(double seconds, double observation, double within);
    // The weeks of the first observation a GPS week field allows: of satellite `sat`'s record of toe `toe`
    // received at GPS second `received` of its week, `weekEnds` week's ends after the first observation.
    // None where the field fits none of the ways the others left open and too few other satellites' agree
    // with it: it dates nothing. Restarted where the satellites whose latest fields agree with it are two or
    // more and no fewer than those whose latest fields fit the open ways: the ways read before are stale
    // ones, and the week they gave is no longer the recording's.
    enum class Fit { None, Open, Restarted };
    Fit Allow(int32_t sat, int32_t field, double toe, double received, int32_t weekEnds);
    // The first observation's weeks by each way of filling a GPS field (see Allow).
    static std::array<std::optional<int32_t>, 3> WaysOf(int32_t field, double toe, double received,
                                                        int32_t weekEnds);
    // Of the GPS records before the first observation (at GPS second of week `first`), the way and week most
    // satellites' fields give; nothing without one.
    std::optional<std::pair<size_t, int32_t>> MostEarlyWay(double first) const;
    // The week every way that fits the GPS fields read gives, where they give one; Ambiguous() where they
    // give two.
    std::optional<int32_t> Allowed() const;
    bool Ambiguous() const;
    // fromEph_, or the one week the GPS fields allow.
    int32_t FromEphemerides() const;

    void* core_;
    std::optional<RtcmStamp> startAt_;
    std::optional<RtcmSystemParams> pending1013_; // sent before startAt_ and after any observation
    bool ended_ = false;
    std::optional<double> latest_; // GPS time of week of the latest observation
    int32_t weekEnds_ = 0;         // crossed since the first observation
    double elapsed_ = 0;           // s since the first observation
    // Before the first observation: a 1013's GPS week and seconds (sent before an appended recording's
    // first observation: early1013Before_), GPS ephemerides' week fields (the week each was sent in, which
    // is the first observation's where its toe lies near it) and toe.
    std::optional<std::pair<int32_t, double>> early1013_;
    bool early1013Before_ = false;
    static constexpr size_t kMaxEarly = 64;
    struct EarlyEph {
        int32_t sat = 0;
        int32_t week = 0;
        double toe = 0;
    };
    std::vector<EarlyEph> earlyEphs_;
    int32_t from1013_ = 0, fromEph_ = 0, firstRecord_ = 0;
    bool ephAmongObservations_ = false; // fromEph_ was told by a record sent after an observation
    bool toldAmongObservations_ = false; // ... dated by the decoder once a GPS field told it the week
    // The first observation's week by each way receivers fill GPS week fields, where every field read so far
    // gives the same (none once two differ).
    static constexpr size_t kWays = 3;
    using Ways = std::array<std::optional<int32_t>, kWays>;
    Ways ways_;
    // The satellites whose latest field fits the open ways (bit sat - 1), and the fields that fit none of
    // them, grouped by the weeks they agree on with their satellites: stale or broken records, or the first
    // of a date the others will agree on.
    uint32_t support_ = 0;
    std::vector<std::pair<Ways, uint32_t>> odd_;
    int32_t fullWeek_ = 0; // the week of the first record whose date needs no rollover resolved
    int32_t galWeek_ = 0;  // ... and of the first Galileo record, whose date may not
    // Records whose fields give a whole date, one vote each: GLONASS ones dated by their own four-year
    // interval, BDS and Galileo ones by their week fields. Week and seconds of week of the record (GLONASS:
    // UTC; BDS and Galileo: GPS time), and the first observation's week they give (0: none yet, or their time
    // does not fit it).
    struct Vote {
        int32_t sat = 0;
        int32_t week = 0;
        double seconds = 0;
        int32_t firstWeek = 0;
        bool early = false;  // sent before the first observation
        bool late = false;   // sent after the last one: perhaps another recording's, behind it
        bool close = false;  // its time lies within the hours a record is sent from it of that observation's
        bool future = false; // after today: a date only where another satellite's agrees with it
    };
    static constexpr size_t kMaxVotes = 256;
    std::vector<Vote> glonassVotes_, bdsVotes_, galileoVotes_;
    bool finished_ = false; // the stream has ended
    // Of one system's votes, the vote whose date two satellites' records agree on: the first such date among
    // the observations (records sent with them are the recording's own), else of those sent before the first
    // observation the latest (an appended recording sends its own records last before it); once the stream
    // has ended, one satellite's alone, not after today; nothing while none agree.
    // Two votes agree where their dates lie within `near` s of each other.
    std::optional<Vote> AgreedDate(const std::vector<Vote>& votes, double near) const;
    // The dates GLONASS, BDS and Galileo votes agree on, and what they were read for.
    mutable std::array<std::optional<Vote>, 3> agreed_;
    mutable std::optional<std::tuple<size_t, size_t, size_t, bool, bool>> agreedFor_;
    // Records after an observation: the next recording's when the observation after them begins it (an
    // appended recording sends its ephemerides and 1013 before its first observation).
    std::vector<GnssEph> heldEphs_;
    bool takingLate_ = false; // the records held are taken once the stream has ended behind them
    std::optional<std::pair<int32_t, double>> held1013_;
    bool otherRecording_ = false; // the records coming now are another station's recording's
    // Whether the records after another station's observation of the recording's time are that station's;
    // the reading that takes them as the recording's (as a caster may send one station's ephemerides after
    // every station's observations of the epoch) dates it where this one's own records date nothing.
    bool ownRecordsOnly_ = true;
    std::unique_ptr<RtcmWeekFinder> withOthers_;
};

} // namespace readraw
