// The SBF decoder: block check, dispatch by block number, the block decoders and the combined solution.
#pragma once

#include <cstdint>

#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kTypeId = 9;
    static constexpr int32_t kHeaderLength = 8;

    // What block 4014 gives of the receiver's state.
    struct ReceiverStatusBlock {
        double values[5] = {};
        int32_t code = 0;
        uint8_t flag = 0;
    };

    // Where the GPS, QZSS and BDS ephemeris blocks keep what precedes their common fields.
    struct KeplerHead;

    DeGnss();
    ~DeGnss() override = default;

    static void FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    // CRC-16 (polynomial 0x1021, start 0) of the bytes.
    static uint16_t Crc16(const uint8_t* data, size_t size);
    // 1 when the block holds at least its header and the CRC of bytes 4 to its end matches.
    static int CheckFrame(const uint8_t* frame, int32_t length);
    int Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
               DecodeResultBlock* block, const double* leapTable);

    // Satellite number of an SVID, signal code and wavelength (0: none) of a signal type, solution status
    // of a position mode.
    static int32_t SvidToSat(int32_t svid);
    static int32_t SignalTypeToCode(int32_t type, int32_t freqNo, double* wavelength);
    static int32_t PvtModeToStatus(int32_t mode);

    // The solution head of the combined solution.
    GnssTime solTime{};
    int32_t solComplete = 1;
    int32_t epochArrived = 0;
    int32_t posArrived = 0;
    int32_t dopArrived = 0;
    int32_t visArrived = 0;
    int32_t chanArrived = 0;
    int32_t baseSeen = 0;
    int32_t solSpare = 0;

    ReceiverStatusBlock receiverStatus;

private:
    // Solution contributors, called after a block's decoder.
    enum Contributor { NoContributor, FromEpoch, FromPosition, FromDop, FromSatInfo, FromChannel, FromBase };
    // How a block changes the navigation record's flags word.
    enum FlagMode { FlagsKeep, FlagsAdd, FlagsSet };
    // A decoder returns false when the block is too short for its layout: it is then left undecoded.
    using Handler = bool (DeGnss::*)(ByteReader& r);
    struct Route {
        int32_t block;
        int32_t minLength; // end of the block's fixed part
        Handler handler;
        int32_t result;
        FlagMode flagMode;
        uint32_t flags;
        Contributor contributor;
    };
    static const Route kRoutes[];

    bool DecodeMeasEpoch(ByteReader& r);
    bool DecodeGpsEph(ByteReader& r);
    bool DecodeQzssEph(ByteReader& r);
    bool DecodeBdsEph(ByteReader& r);
    bool DecodeGalEph(ByteReader& r);
    bool DecodeGloEph(ByteReader& r);
    bool DecodeDop(ByteReader& r);
    bool DecodeGpsIono(ByteReader& r);
    bool DecodePvtCartesian(ByteReader& r);
    bool DecodePvtGeodetic(ByteReader& r);
    bool DecodeSatVisibility(ByteReader& r);
    bool DecodeChannelStatus(ByteReader& r);
    bool DecodeReceiverStatus(ByteReader& r);
    bool DecodeReceiverSetup(ByteReader& r);
    bool DecodeBaseStation(ByteReader& r);

    void NavTime(ByteReader& r);
    bool DecodePvt(ByteReader& r, bool latLonHeight);
    // GPS, QZSS and BDS blocks share their orbit and clock fields; toe and toc are dated by the reception
    // time.
    bool DecodeKeplerEph(ByteReader& r, const KeplerHead& head);
    void DateEph(GnssEph& e, ByteReader& r, double behindGps);

    // Combined solution.
    void Contribute(Contributor c);
    void StartSolution(const GnssTime& t, bool base);
    void CheckSolutionComplete();
    void FillSolutionFromEpoch();
    void FillSolutionFromPosition();
    void FillSolutionFromDop();
    void FillSolutionFromSatInfo();
    void FillSolutionFromChannelStatus();
    void FillSolutionFromBaseStation();

    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    const double* leap_ = nullptr;
    uint32_t optionBits_ = 0;
};
