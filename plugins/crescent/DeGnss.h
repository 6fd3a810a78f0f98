// The Crescent "$BIN" decoder: frame check, dispatch by block id, the multi-system epoch assembly and the
// combined solution.
#pragma once

#include <cstdint>

#include "framework/ByteReader.h"
#include "framework/ETypePlugin.h"

class DeGnss : public CDeGnssComm {
public:
    static constexpr int32_t kTypeId = 2;
    static constexpr int32_t kDataOffset = 8;
    static constexpr int32_t kOverhead = 12;

    // Systems of the epoch assembly, each with its own block.
    enum System { Bds = 0, Gps = 1, Glonass = 2, kSystems = 3 };

    DeGnss();
    ~DeGnss() override = default;

    static void FillDescriptor(PluginDescriptor* d, DeGnss* instance);
    // 1 when the 16-bit sum of the data matches and the frame ends in CR LF.
    static int CheckFrame(const uint8_t* frame, int32_t length);
    int Decode(uint8_t* frame, int32_t length, uint8_t* rawBuffer, int32_t* rawCapacity, int32_t* rawCount,
               DecodeResultBlock* block);

    // The solution head of the combined solution.
    GnssTime solTime{};
    int32_t solComplete = 1;
    int32_t posArrived = 0;
    int32_t dopArrived = 0;
    int32_t obsArrived = 0;
    int32_t chanArrived = 0;

    int32_t present[kSystems] = {};
    int32_t counter[kSystems] = {};
    ObsEpoch saved[kSystems];
    int32_t lastTimeWeek = 0;
    double lastSeconds = 0;

private:
    // What a block decoder asks of the decoding frame.
    enum Outcome {
        Finish,  // run the tail for an epoch and return 1
        Hold,    // return 0: the epoch waits for the other systems
        HandOut, // return 1 without the tail
        NotHandled, // the block holds nothing this decoder can keep: result 100, return 1
    };
    using Handler = Outcome (DeGnss::*)(ByteReader& r);
    struct Route {
        int32_t id;
        int32_t minLength; // end of the block's layout, from the frame's start
        Handler handler;
        int32_t result;
    };
    static const Route kRoutes[];

    Outcome Position(ByteReader& r);
    Outcome Dops(ByteReader& r);
    Outcome BdsEph(ByteReader& r);
    Outcome BdsObs(ByteReader& r);
    Outcome GloEph(ByteReader& r);
    Outcome GloObs(ByteReader& r);
    Outcome GpsDualObs(ByteReader& r);
    Outcome Iono(ByteReader& r);
    Outcome GpsEph(ByteReader& r);
    Outcome GpsL1Obs(ByteReader& r);
    Outcome ChannelStatus(ByteReader& r);
    Outcome AntennaHeightFirst(ByteReader& r);
    Outcome AntennaNameFirst(ByteReader& r);

    void EpochTime(int32_t week, double seconds, bool keepLast);
    Outcome Assemble(System s);
    void SetAntenna(const uint8_t* name, double heightMm, int32_t value, int32_t code);

    // Combined solution.
    void StartSolution(double seconds, bool onlyWhenComplete);
    void CloseSolution();
    void FillSolutionFromPosition();
    void FillSolutionFromDop();
    void FillSolutionFromEpoch();
    void FillSolutionFromSatInfo();

    DecodeStatus* status_ = nullptr;
    DecodeOptions* options_ = nullptr;
    GnssEph* eph_ = nullptr;
    const double* leap_ = nullptr;
    uint32_t optionBits_ = 0;
};

namespace crescent {
// Navigation mode of block 1 to solution status.
int32_t NavModeToStatus(int32_t mode);
// One packed channel record of blocks 36 and 66 into signal `code` of the satellite.
void DecodeChannel(ByteReader& r, size_t record, uint32_t statusWord, double factor, double wavelength,
                   int32_t code, SatObs& sat);
// Satellite number of a GPS-family PRN: SBAS PRNs from 120 to 138 are numbered as SBAS.
int32_t GpsFamilySat(int32_t prn);
} // namespace crescent
