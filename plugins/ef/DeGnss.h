// The EF raw-frame decoder: frame check, password and descrambling, dispatch by message id, the two
// observation messages, the ephemeris forms and the receiver records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ef/EfScrambler.h"
#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kTypeId = 8;
    static constexpr int32_t kHeadLength = 20;

    // Receiver status of messages 1900 and 1990.
    struct RxStatus {
        double values[5] = {};
        int32_t integer = 0;
        uint8_t byte = 0;
    };
    // Keyed values of messages 1902 and 1992.
    struct RxValues {
        GnssTime time{};
        std::map<int32_t, double> values;
    };
    // Receiver text record of messages 1907 and 1997, in the record's order.
    struct RxText {
        char text[60] = {};
        int32_t integer1 = 0, integer2 = 0;
        uint8_t byte1 = 0, byte2 = 0;
        int32_t integer3 = 0, integer4 = 0, integer5 = 0, integer6 = 0;
    };

    DeGnss();
    ~DeGnss() override = default;

    static void FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    // The frame length at header offset 7; 0 for a length that cannot hold the 20-byte head.
    static int32_t FrameLength(const uint8_t* header);
    // 1 when the 16-bit sum of the bytes from offset 7 on equals the u16 at offset 5.
    static int CheckFrame(const uint8_t* frame, int32_t length);
    // length -1: the password, with its byte count in the place of the pattern index.
    int Decode(DecodeResultBlock* block, uint8_t* frame, int32_t length, int32_t pattern, uint8_t* rawBuffer,
               int32_t* rawCapacity, int32_t* rawCount, const double* leapTable);
    // A count above 255 is cut to 255; 0 leaves no password.
    void TakePassword(const uint8_t* key, int32_t count);

    // Signal code of a layout-0 signal byte (band in the low four bits, tracking type in the high four).
    static int32_t SignalCode(uint8_t signal);

    RxStatus rxStatus;
    RxValues rxValues;
    RxText rxText;
    std::string rxMessage; // text of messages 1908 and 1998, handed out through the extension record

private:
    // What the frame head says, kept while the frame is decoded.
    struct Head {
        uint16_t id = 0;
        double seconds = 0;
        int32_t week = 0;
        bool scrambled = false;
        int32_t layout = 0;
        int32_t count = 0;
        int32_t pattern = 0;
    };
    using Handler = void (DeGnss::*)(ByteReader& r);
    struct Route {
        int32_t id;        // the 1990 twins share the route of id - 90
        int32_t minLength; // end of the message's fixed part, from the frame's start
        Handler handler;
        int32_t result;
        uint32_t navFlag; // receiver records: the GnssNav flag they set
    };
    static const Route kRoutes[];

    void ObsMain(ByteReader& r); // either field order, by the sync pattern
    void DecodeObs(ByteReader& r, bool alternative);
    void CompactObs(ByteReader& r);
    bool CompactBlock(const uint8_t* block, size_t size, int32_t version);
    void EphKepler(ByteReader& r);
    void EphGlonass(ByteReader& r);
    void EphSystem(ByteReader& r);
    void EphNone(ByteReader& r);
    void Eph1008(ByteReader& r);
    void RxStatusRecord(ByteReader& r);
    void RxInfo(ByteReader& r);
    void RxKeyedValues(ByteReader& r);
    void RxTextRecord(ByteReader& r);
    void RxMessage(ByteReader& r);
    void RxAntenna(ByteReader& r);

    void StartEpoch();
    void StartEph();
    void ReadKeplerFields(ByteReader& r, size_t shift);

    Head head_;
    ef::Scrambler scrambler_;      // the password and its key schedule
    std::vector<double> carriers_; // kHz, one per signal of the compact block being read
    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    const double* leap_ = nullptr;
    bool stopped_ = false; // a decoder ended the call early: return 0
};
