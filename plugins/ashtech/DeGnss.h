// The Ashtech "$PASHR," decoder: MPC records (one satellite channel each) gathered into an epoch, PBN
// records (position, velocity and time of week) into the position block.
#pragma once

#include <cstdint>

#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kTypeId = 11;
    static constexpr int32_t kMpcLength = 108;
    static constexpr int32_t kPbnLength = 69;
    static constexpr int32_t kHeaderLength = 13; // "$PASHR," and the name with its comma, and more

    DeGnss();
    ~DeGnss() override = default;

    static void FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    // 108 for "MPC,", 69 for "PBN," at offset 7 of the header; 0 otherwise.
    static int32_t FrameLength(const uint8_t* header);
    // 1 for an MPC or PBN frame of its own length whose checksum and CR LF match.
    static int CheckFrame(const uint8_t* frame, int32_t length);
    int Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
               DecodeResultBlock* block);

    // Internal satellite number of the receiver's numbering; 0 for a number that names no satellite.
    static int32_t SatelliteNumber(int32_t receiverNumber);

private:
    int DecodePosition(ByteReader& r);
    int DecodeMeasurements(ByteReader& r);
    // Seconds of week of an MPC sequence tag (50 ms units within the half hour).
    double EpochSeconds(uint32_t tag) const;
    void StoreBlock(ByteReader& r, size_t at, SatObs& sat, int32_t code, bool always);

    double week_ = 0;          // GPS week in use; 0 until known
    int32_t recordsToCome_ = 0; // MPC records still to come for the current epoch
    int32_t pbnWeek_ = 0;       // time of the last PBN record: the MPC epochs' week and half hour
    double pbnSeconds_ = 0;
    bool pbnSeen_ = false;
    DecodeStatus* status_ = nullptr;
    DecodeStatus scratchStatus_{};
};
