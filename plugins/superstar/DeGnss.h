// The SuperStar II decoder: navigation data (21), GPS ephemeris sub-frames (22), raw measurements (23).
#pragma once

#include <cstdint>

#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kTypeId = 3;
    static constexpr int kChannels = 100;
    static constexpr int kPrns = 35;

    struct Channel {
        uint8_t prn = 0;
        float cnr = 0;
        uint8_t channel = 0;
        double range = 0;
        double phase = 0; // the count carried on, without the receiver-wide term
    };

    DeGnss();
    ~DeGnss() override = default;

    static void FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    // 1 when the id's complement and the 16-bit sum of the frame match.
    static int CheckFrame(const uint8_t* frame, int32_t length);
    int Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
               DecodeResultBlock* block);

    Channel channels[kChannels];
    int32_t channelCount = 0;
    int32_t firstMeasurement = 1;
    double lastRawPhase[kPrns];
    double accumulatedPhase[kPrns];
    // The latest GPS time known (message 21 or a dated epoch): a time of week alone is placed near it.
    int32_t knownWeek = 0;
    double knownSeconds = 0;
    // What the receiver-wide part of the carrier phase is counted from: the receive time of the
    // recording's first measurement message, the week roll-overs since, the slew steps of the messages
    // after it (those of lost messages included); the receive time of the last one and the receiver's
    // interval between them.
    double phaseStart = -1.0;
    double phaseRollovers = 0;
    int64_t slewSum = 0;
    double lastReceiveTime = -1.0;
    double lastInterval = 0;
    // Each satellite's phase minus its code (cycles) in the last measurement message; NaN where it had none.
    double lastApart[kPrns];

private:
    void DecodeNavigation(ByteReader& r);
    void DecodeEphemeris(ByteReader& r);
    void DecodeMeasurements(ByteReader& r, size_t dataLength);
    // The phase state of a new recording: counts start again at its first measurement message.
    void StartRecording();
    // Takes a measurement message's receive time and slew count, and the time since the last one; false
    // when the time goes back or leaps half a week or more, which starts a new recording.
    bool Continues(int slew, double t, double& elapsed);
    // The receiver-wide phase term (cycles) at receive time t.
    double ReceiverPhase(double t) const;
    // Messages lost before this one took their slew steps with them: the step count that brings the
    // phases of the satellites tracked through the gap back to their codes.
    void RecoverLostSlews(const double* apart, const bool* tracked);

    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
};
