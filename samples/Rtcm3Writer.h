// RTCM 3 messages as a reference station sends them: frames with their CRC-24Q, MSM7 observations made
// from physical measurements, station messages, and broadcast ephemerides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimulatedSky.h"

namespace samples::rtcm3 {

// Fields of any width, most significant bit first; values are cut to their low bits (two's complement).
class BitWriter {
public:
    BitWriter& Put(int bits, int64_t value);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int used_ = 8; // bits used in the last byte
};

uint32_t Crc24q(const uint8_t* data, size_t size);

// Preamble, length, body and CRC appended to out.
void AppendFrame(std::vector<uint8_t>& out, const std::vector<uint8_t>& body);

// One signal of a satellite, in the units of an observation file.
struct MsmSignal {
    int id = 0;                                     // signal id of the system's signal mask (1-32)
    double frequency = 0;                           // Hz
    double pseudorange = 0, phase = 0, doppler = 0; // m, cycles, Hz
    double cnr = 0;                                 // dB-Hz
    double lockMs = 0;                              // time the phase has been tracked without a slip
};

struct MsmSatellite {
    int id = 0;                     // 1-64
    int extInfo = 0;                // GLONASS: frequency channel + 7
    std::vector<MsmSignal> signals; // ascending ids; the first sets the satellite's rough range and rate
};

struct MsmEpoch {
    int number = 1077; // the system's MSM7 number
    int station = 0;
    uint32_t time = 0;                    // the 30-bit epoch field (GLONASS: day of week and ms of the day)
    std::vector<MsmSatellite> satellites; // ascending ids
};

// The MSM7 bodies of one system's epoch: more than one when the cells do not fit one message. The
// multiple-message bit is set on all but the last, and on that one too when more follow.
std::vector<std::vector<uint8_t>> Msm7(const MsmEpoch& epoch, bool moreFollow);

// The 10-bit lock-time indicator of a lock time (ms).
int LockIndicator(double ms);

struct Station {
    int id = 0;
    double arp[3] = {};       // ECEF, m
    double antennaHeight = 0; // ARP above the marker, m
    std::string antenna, antennaSerial, receiver, firmware, receiverSerial;
};

std::vector<uint8_t> Station1006(const Station& station);
std::vector<uint8_t> Descriptors1033(const Station& station);

// Keplerian ephemerides: 1019 (GPS), 1042 (BDS) and 1046 (Galileo) by the orbit's system.
int EphemerisNumber(char system);
std::vector<uint8_t> KeplerEphemeris(char system, const SampleEphemeris& e);
// The elements as the system's message carries them (on its scales).
SampleEphemeris OnMessageScales(char system, SampleEphemeris e);

struct GlonassEphemeris {
    int slot = 0, channel = 0;
    int tb = 0;                                   // 15-minute intervals of the Moscow day
    double frameTime = 0;                         // s of the Moscow day
    int dayOfFourYears = 0;                       // 1-1461
    double pos[3] = {}, vel[3] = {}, acc[3] = {}; // PZ-90, m, m/s, m/s^2
    double tauN = 0, gammaN = 0;
};
std::vector<uint8_t> Glonass1020(const GlonassEphemeris& e);

} // namespace samples::rtcm3
