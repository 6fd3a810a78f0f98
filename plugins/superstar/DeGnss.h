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
        double phase = 0;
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
    // The receiver-wide part of the carrier phase (cycles) summed over the measurement messages so far,
    // and the receive time of the last one.
    double receiverPhase = 0;
    double lastReceiveTime = -1.0;

private:
    void DecodeNavigation(ByteReader& r);
    void DecodeEphemeris(ByteReader& r);
    void DecodeMeasurements(ByteReader& r, size_t dataLength);
    // The receiver-wide phase term (cycles) of a measurement message with this slew count and receive time.
    double ReceiverPhase(int slew, double t);

    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
};
