// The GREIS decoder: the host's pattern index names the message; observations arrive one observable per
// message, one value per satellite of the last satellite list, and an epoch is handed out by a
// solution-time or epoch-time message.
#pragma once

#include <cstdint>

#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kTypeId = 7;
    static constexpr int kMessages = 43;
    static constexpr int kMaxSats = 100;
    static constexpr size_t kBody = 5;

    DeGnss() = default;
    ~DeGnss() override = default;

    static void FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    // Body length from the three hexadecimal characters after the identifier; -1 when they are not.
    static int32_t BodyLength(const uint8_t* header);
    static int CheckFrame(const uint8_t* frame, int32_t length);
    static bool BodyFits(const uint8_t* frame, int32_t body);
    int Decode(uint8_t* frame, int32_t length, int32_t message, uint8_t* rawBuffer, int32_t* rawCapacity,
               int32_t* rawCount, DecodeResultBlock* block, const double* leapTable);

    // A GPS week from the receiver, counted modulo 1024: the one nearest the default week, without one the
    // latest not after today's. A week of 1024 or more is whole already.
    static int32_t FixWeek(int32_t week, int32_t defaultWeek);
    static void DateToGpsTime(int32_t year, int32_t dayOfYear, int32_t hour, int32_t minute, double second,
                              int32_t& week, double& secondsOfWeek);
    // GLONASS day number within the four-year interval and UTC seconds of that Moscow day into the time
    // head, whose year is already set to the receiver date's; receiverDay is that date as GPS days. False,
    // with nothing set, when the day cannot be placed.
    static bool GloDateToTime(int32_t dayNumber, double secondsOfDay, int32_t receiverDay, GnssTime& t);

    int32_t month = 0;
    int32_t day = 0;
    int32_t satCount = 0;
    int32_t satNumber[kMaxSats] = {};
    int32_t gloFreq[kMaxSats] = {};
    double lastSeconds = 0;

    enum class Op {
        None,        // recognised, nothing kept
        Value,       // (value x scale + offset) x multiplier
        PlusRange,   // the same plus the C/A pseudorange
        PhaseL1,     // (the C/A pseudorange / c + value x scale) x f1
        PhaseL2,     // the same on f2
    };
    enum class Width { U8, I16, I32, U32, F32, F64 };

private:
    using Handler = int (DeGnss::*)(ByteReader& r, int32_t length);
    struct Message {
        char id[3];
        Handler handler; // messages with a layout of their own
        // One value per satellite of the list:
        Width width;
        int32_t signal;
        int32_t kind;
        Op op;
        double scale;
        double offset;
        double multiplier; // of (value x scale + offset)
        bool nanIsZero;
    };
    static const Message kTable[kMessages];

    int PerSatellite(const Message& m, ByteReader& r);
    int SatList(ByteReader& r, int32_t length);
    int GloSlots(ByteReader& r, int32_t length);
    int Position(ByteReader& r, int32_t length);
    int GpsTime(ByteReader& r, int32_t length);
    int GpsEph(ByteReader& r, int32_t length);
    int GloEph(ByteReader& r, int32_t length);
    int SolutionTime(ByteReader& r, int32_t length);
    int ReceiverTime(ByteReader& r, int32_t length);
    int EpochTime(ByteReader& r, int32_t length);
    int ReceiverDate(ByteReader& r, int32_t length);

    int32_t Week() const;
    // source: 0 the solution time, 1 the epoch time.
    void Release(double timeOfDay, int source);
    void ForgetSatellites();
    // Another recording begins: the satellite list and the date of the one before are not its own (a date
    // sent since the last epoch is, where `keepDate`).
    void BeginRecording(bool keepDate = false);
    bool ValuesHeld() const;
    void DateSent();
    void DropWeakSignals();

    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    const double* leap_ = nullptr;
    double lastReceiverSeconds_ = -1; // receiver time of day of the latest epoch; -1 before the first
    // GPS time (week x 604800 + seconds) of the recording's latest GPS time message; -1 while the receiver
    // date came later, or none came since the recording began.
    double gpsTime_ = -1;
    // Time of day of the latest epoch handed out by each message that does; -1 before the first.
    double lastReleased_[2] = {-1, -1};
    bool recordingSinceRelease_[2] = {}; // ... and whether a receiver time going back began a recording since
    // An epoch was handed out, at this time of day, and neither a receiver time nor a satellite list came
    // since: what the decoder holds is that epoch's, and values now have no list of their own.
    bool handedOut_ = false;
    double lastHandedOut_ = -1;
    // The satellite list came after values or an epoch handed out, with no receiver time since: a log cut
    // off before its receiver time, whose epoch is told by its solution time alone. And whether a date (the
    // receiver date, a GPS time) came since the last receiver time or epoch handed out.
    bool headless_ = false;
    bool dateSince_ = false;
    // Values came since the last receiver time or epoch handed out, named by a list or not (a log read from
    // inside an epoch, whose list came before).
    bool valuesSince_ = false;
    // The receiver time leapt ahead, and no list (leapt_) or date (undatedLeap_) came since; and whether a
    // GPS record's week came since.
    bool leapt_ = false;
    bool undatedLeap_ = false;
    bool weekSinceLeap_ = false;
    // The recording's date came between it and the recording before (behind that one's last epoch): it may
    // be the end of that one as well. Its epochs go out with the week negated, until a date of its own.
    bool carried_ = false;
};
