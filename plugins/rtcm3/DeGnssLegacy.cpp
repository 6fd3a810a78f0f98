// Legacy RTK observations 1001-1004 (GPS) and 1009-1012 (GLONASS), the station messages 1005-1008,
// 1013, 1032, 1033 and 1230, and the dispatch of the transformation messages.
#include <algorithm>
#include <cstring>

#include "DeGnss.h"
#include "rtcm/Transform.h"

namespace {
constexpr double kLightMs = gnss::kSpeedOfLight / 1000.0; // GPS ambiguity unit, m
constexpr double kGloAmbiguity = 599584.916;              // GLONASS ambiguity unit (2 light-ms), m
constexpr double kGpsL1Wavelength = 0.19029367279836487;
constexpr double kGpsL2Wavelength = 0.24421021342456825;
// Both 20-bit phase fields use this most negative value to mark an invalid phase; the 14-bit L2-L1
// range difference has its own marker below.
constexpr int64_t kInvalidPhase = -(int64_t{1} << 19);   // 20-bit phase-range difference
constexpr int64_t kInvalidL2Range = -(int64_t{1} << 13); // 14-bit L2-L1 pseudorange difference
// Compared with the raw unsigned 24-bit GPS L1 pseudorange. When it matches, neither ranges nor
// phases of that satellite are filled, because every other field is relative to this range.
constexpr uint64_t kInvalidGpsRange = 0x80000;

// Satellite ids from 40 on stand for SBAS PRN 120 on.
int32_t LegacySatId(uint64_t id)
{
    // Ids below 40 pass through unchanged; 40 gives 120 and the 6-bit maximum 63 gives 143.
    return id < 40 ? static_cast<int32_t>(id) : static_cast<int32_t>(id) + 80;
}

// A raw 0 means not given and maps to -1. Otherwise each unit is a quarter, so 180 gives 45.0.
double Cnr(uint64_t raw)
{
    return raw == 0 ? -1.0 : static_cast<double>(raw) * 0.25;
}

// Carrier-phase fields of one band before the conversion to cycles.
struct Band {
    bool rangeValid;
    double range; // m, without the ambiguity
    bool phaseValid;
    double phase; // m, without the ambiguity
};
} // namespace

// Maps the 7-bit lock indicator to seconds in segments of 24 values, doubling the step each time,
// with each segment continuing the previous one: 24 gives 24, 48 gives 72, 72 gives 168, 96 gives
// 360 and 120 gives 744. 127 and above give 1000.
double DeGnss::LegacyLockTime(int32_t i)
{
    if (i < 24)
        return i;
    if (i < 48)
        return 2.0 * i - 24;
    if (i < 72)
        return 4.0 * i - 120;
    if (i < 96)
        return 8.0 * i - 408;
    if (i < 120)
        return 16.0 * i - 1176;
    if (i < 127)
        return 32.0 * i - 3096;
    return 1000.0;
}

// Every message carries the ambiguity-free ranges; 1002, 1004, 1010 and 1012 add the whole light
// milliseconds. A field marked invalid stays 0 and gets no ambiguity, so it never looks like a value.
// Phases are kept in cycles for every message: without the ambiguity they lack whole cycles only
// (one light-millisecond is a whole number of cycles on every carrier here).
int DeGnss::DecodeLegacyGps(int32_t number)
{
    // Results go into the shared msg structures, and the satellite list is rebuilt from empty for
    // each message.
    RtcmObsPart& obs = msg.rtcm3;
    RtcmLegacyHeader& head = msg.legacyHead;
    head.stationId = static_cast<int32_t>(bits_.U(12));
    ObservationOfStation(head.stationId);
    obs.towMs = static_cast<int32_t>(bits_.U(30));
    // A week rollover is counted when the new second is more than a day below the previous one,
    // for example 604790 s followed by 5 s. The reference only advances after a complete message.
    if (obs.towMs / 1000 < prevLegacyEpochMs_ / 1000 - 86400)
        ++head.weekWraps;
    head.syncFlag = static_cast<int32_t>(bits_.U(1));
    obs.numSats = static_cast<int32_t>(bits_.U(5));
    head.smoothing = static_cast<int32_t>(bits_.U(1));
    head.smoothingInterval = static_cast<int32_t>(bits_.U(3));
    obs.legacy.clear();

    // 1002 and 1004 add the ambiguity and the L1 CNR; 1003 and 1004 add the L2 fields.
    const bool withAmbiguity = number == 1002 || number == 1004;
    const bool withL2 = number >= 1003;
    // The loop stops once the reader has run past the message end, and the partial list is dropped
    // below.
    for (int32_t i = 0; i < obs.numSats && !bits_.IsShort(); ++i) {
        RtcmLegacySat sat{};
        sat.sat = LegacySatId(bits_.U(6));
        sat.l1Code = static_cast<int32_t>(bits_.U(1));
        const uint64_t p = bits_.U(24);
        const bool pValid = p != kInvalidGpsRange;
        const double range = static_cast<double>(p) * 0.02;
        const int64_t l1 = bits_.S(20);
        sat.l1Lock = LegacyLockTime(static_cast<int32_t>(bits_.U(7)));
        // -1 marks a CNR that this message type does not carry.
        sat.l1Cnr = sat.l2Cnr = -1.0;
        double ambiguity = 0;
        if (withAmbiguity) {
            ambiguity = static_cast<double>(bits_.U(8)) * kLightMs;
            sat.l1Cnr = Cnr(bits_.U(8));
        }
        if (pValid) {
            sat.l1Range = range + ambiguity;
            if (l1 != kInvalidPhase)
                sat.l1Phase = (static_cast<double>(l1) * 0.0005 + range + ambiguity) / kGpsL1Wavelength;
        }
        if (withL2) {
            sat.l2Code = static_cast<int32_t>(bits_.U(2));
            // The L2-L1 pseudorange difference uses 0.02 m steps, like the L1 range.
            const int64_t dr = bits_.S(14);
            const int64_t l2 = bits_.S(20);
            sat.l2Lock = LegacyLockTime(static_cast<int32_t>(bits_.U(7)));
            if (number == 1004)
                sat.l2Cnr = Cnr(bits_.U(8));
            if (pValid && dr != kInvalidL2Range)
                sat.l2Range = static_cast<double>(dr) * 0.02 + range + ambiguity;
            if (pValid && l2 != kInvalidPhase)
                sat.l2Phase = (static_cast<double>(l2) * 0.0005 + range + ambiguity) / kGpsL2Wavelength;
        }
        obs.legacy.push_back(sat);
    }
    // A truncated message leaves no satellites and leaves the rollover reference and reception
    // time unchanged, yet it still returns 1.
    if (bits_.IsShort()) {
        obs.legacy.clear();
        obs.numSats = 0;
        return 1;
    }
    // Only a complete message moves the rollover reference and reports the reception time.
    prevLegacyEpochMs_ = obs.towMs;
    NoteReceptionSeconds(obs.towMs / 1000.0);
    return 1;
}

// Unlike the GPS decoder, this one keeps no rollover count and no reception time. It fills the L1
// range without checking any invalid marker.
int DeGnss::DecodeLegacyGlonass(int32_t number)
{
    RtcmObsPart& obs = msg.rtcm3;
    RtcmLegacyHeader& head = msg.legacyHead;
    head.stationId = static_cast<int32_t>(bits_.U(12));
    ObservationOfStation(head.stationId);
    // The GLONASS epoch time is 27 bits of milliseconds.
    obs.towMs = static_cast<int32_t>(bits_.U(27));
    head.syncFlag = static_cast<int32_t>(bits_.U(1));
    obs.numSats = static_cast<int32_t>(bits_.U(5));
    head.smoothing = static_cast<int32_t>(bits_.U(1));
    head.smoothingInterval = static_cast<int32_t>(bits_.U(3));
    obs.legacy.clear();

    const bool withAmbiguity = number == 1010 || number == 1012;
    const bool withL2 = number >= 1011;
    for (int32_t i = 0; i < obs.numSats && !bits_.IsShort(); ++i) {
        RtcmLegacySat sat{};
        sat.sat = LegacySatId(bits_.U(6));
        sat.l1Code = static_cast<int32_t>(bits_.U(1));
        const auto channel = static_cast<int32_t>(bits_.U(5));
        sat.fcn = static_cast<int8_t>(channel);
        // The raw 5-bit channel is kept in fcn, and the frequency number is the channel minus 7.
        // Channel 7 gives k = 0 and channel 0 gives k = -7.
        const int32_t k = channel - 7;
        const double range = static_cast<double>(bits_.U(25)) * 0.02;
        const int64_t l1 = bits_.S(20);
        sat.l1Lock = LegacyLockTime(static_cast<int32_t>(bits_.U(7)));
        sat.l1Cnr = sat.l2Cnr = -1.0;
        double ambiguity = 0;
        if (withAmbiguity) {
            // The 7-bit ambiguity counts units of two light milliseconds.
            ambiguity = static_cast<double>(bits_.U(7)) * kGloAmbiguity;
            sat.l1Cnr = Cnr(bits_.U(8));
        }
        // The wavelengths follow the FDMA plan, 1602 MHz + k·562.5 kHz on L1 and 1246 MHz +
        // k·437.5 kHz on L2; k = 1 gives 1602.5625 MHz.
        const double l1Wavelength = gnss::kSpeedOfLight / (1602000000.0 + 562500.0 * k);
        const double l2Wavelength = gnss::kSpeedOfLight / (1246000000.0 + 437500.0 * k);
        sat.l1Range = range + ambiguity;
        if (l1 != kInvalidPhase)
            sat.l1Phase = (static_cast<double>(l1) * 0.0005 + range + ambiguity) / l1Wavelength;
        if (withL2) {
            sat.l2Code = static_cast<int32_t>(bits_.U(2));
            const int64_t dr = bits_.S(14);
            const int64_t l2 = bits_.S(20);
            sat.l2Lock = LegacyLockTime(static_cast<int32_t>(bits_.U(7)));
            if (number == 1012)
                sat.l2Cnr = Cnr(bits_.U(8));
            if (dr != kInvalidL2Range)
                sat.l2Range = static_cast<double>(dr) * 0.02 + range + ambiguity;
            if (l2 != kInvalidPhase)
                sat.l2Phase = (static_cast<double>(l2) * 0.0005 + range + ambiguity) / l2Wavelength;
        }
        obs.legacy.push_back(sat);
    }
    // As with GPS, a truncated message keeps no satellites.
    if (bits_.IsShort()) {
        obs.legacy.clear();
        obs.numSats = 0;
    }
    return 1;
}

int DeGnss::DecodeStationArp(int32_t number)
{
    RtcmStationArp& a = msg.arp;
    a = RtcmStationArp{};
    a.stationId = static_cast<int32_t>(bits_.U(12));
    a.itrfYear = static_cast<int32_t>(bits_.U(6));
    // The indicator bits are interleaved with the coordinates in stream order, so these reads must
    // keep their sequence. Each one-bit flag is multiplied into its mask bit, and the 2-bit
    // quarter-cycle field is shifted into place.
    uint32_t ind = static_cast<uint32_t>(bits_.U(1)) * RtcmStationArp::Gps;
    ind |= static_cast<uint32_t>(bits_.U(1)) * RtcmStationArp::Glonass;
    ind |= static_cast<uint32_t>(bits_.U(1)) * RtcmStationArp::Galileo;
    ind |= static_cast<uint32_t>(bits_.U(1)) * RtcmStationArp::ReferenceStation;
    // Coordinates are 38-bit signed values in steps of 0.0001.
    a.x = static_cast<double>(bits_.S(38)) * 0.0001;
    ind |= static_cast<uint32_t>(bits_.U(1)) * RtcmStationArp::SingleOscillator;
    ind |= static_cast<uint32_t>(bits_.U(1)) * RtcmStationArp::ReservedBit;
    a.y = static_cast<double>(bits_.S(38)) * 0.0001;
    ind |= static_cast<uint32_t>(bits_.U(2)) << RtcmStationArp::QuarterCycleShift;
    a.z = static_cast<double>(bits_.S(38)) * 0.0001;
    // Only 1006 appends the 16-bit antenna height, with the same 0.0001 step.
    if (number == 1006)
        a.antennaHeight = static_cast<double>(bits_.U(16)) * 0.0001;
    a.indicators = static_cast<uint8_t>(ind);
    return 1;
}

// The count is 8 bits wide though the format allows 31 characters: every announced character is read,
// so that the fields after a longer text stay in place, and the first 31 are kept.
int32_t DeGnss::ReadDescriptor(char (&text)[32])
{
    const auto n = static_cast<int32_t>(bits_.U(8));
    // kept is at most 31, so the zero-filled buffer always keeps a terminator.
    const int32_t kept = std::min<int32_t>(n, static_cast<int32_t>(sizeof text) - 1);
    std::memset(text, 0, sizeof text);
    for (int32_t i = 0; i < n; ++i) {
        const auto c = static_cast<char>(bits_.U(8));
        if (i < kept)
            text[i] = c;
    }
    // A truncated read reports length 0, although the characters already copied stay in text.
    return bits_.IsShort() ? 0 : kept;
}

int DeGnss::DecodeAntennaDesc(int32_t number)
{
    RtcmAntennaDesc& a = msg.antenna;
    a = RtcmAntennaDesc{};
    a.stationId = static_cast<int32_t>(bits_.U(12));
    // The descriptor, setup id and, for 1008, the serial are read in stream order. Each text
    // consumes its full announced length.
    a.descriptorLength = ReadDescriptor(a.descriptor);
    a.setupId = static_cast<int32_t>(bits_.U(8));
    if (number == 1008)
        a.serialLength = ReadDescriptor(a.serial);
    return 1;
}

int DeGnss::DecodeSystemParameters(int32_t)
{
    RtcmSystemParams& p = msg.systemParams;
    p.entries.clear();
    p.stationId = static_cast<int32_t>(bits_.U(12));
    p.mjd = static_cast<int32_t>(bits_.U(16));
    p.secondsOfDay = static_cast<int32_t>(bits_.U(17));
    p.entryCount = static_cast<int32_t>(bits_.U(5));
    p.leapSeconds = static_cast<int32_t>(bits_.U(8));
    // A truncated list is dropped whole, while entryCount keeps the announced value.
    for (int32_t i = 0; i < p.entryCount && !bits_.IsShort(); ++i) {
        RtcmMessageRate r{};
        r.number = static_cast<int32_t>(bits_.U(12));
        r.synchronous = static_cast<uint8_t>(bits_.U(1));
        // The message interval is given in steps of 0.1.
        r.interval = static_cast<double>(bits_.U(16)) * 0.1;
        p.entries.push_back(r);
    }
    if (bits_.IsShort())
        p.entries.clear();
    return 1;
}

// Every field is overwritten, so no reset is needed first.
int DeGnss::DecodePhysicalStation(int32_t)
{
    RtcmPhysicalStation& s = msg.physicalStation;
    s.stationId = static_cast<int32_t>(bits_.U(12));
    s.physicalId = static_cast<int32_t>(bits_.U(12));
    s.itrfYear = static_cast<int32_t>(bits_.U(6));
    s.x = static_cast<double>(bits_.S(38)) * 0.0001;
    s.y = static_cast<double>(bits_.S(38)) * 0.0001;
    s.z = static_cast<double>(bits_.S(38)) * 0.0001;
    return 1;
}

int DeGnss::DecodeReceiverDesc(int32_t)
{
    RtcmReceiverDesc& r = msg.receiverDesc;
    r = RtcmReceiverDesc{};
    r.stationId = static_cast<int32_t>(bits_.U(12));
    // The five texts and the setup id must be read in exactly this order, because each text's
    // length decides where the next field starts.
    r.antennaLength = ReadDescriptor(r.antenna);
    r.setupId = static_cast<int32_t>(bits_.U(8));
    r.antennaSerialLength = ReadDescriptor(r.antennaSerial);
    r.receiverLength = ReadDescriptor(r.receiver);
    r.firmwareLength = ReadDescriptor(r.firmware);
    r.receiverSerialLength = ReadDescriptor(r.receiverSerial);
    return 1;
}

int DeGnss::DecodeGloBiases(int32_t)
{
    RtcmGloBiases& b = msg.gloBiases;
    // The reset leaves each bias that the mask does not select at its default value.
    b = RtcmGloBiases{};
    b.stationId = static_cast<int32_t>(bits_.U(12));
    DecodeGloBiasFields(b);
    return 1;
}

// Mask bit 8 selects L1 C/A, 4 selects L1 P, 2 selects L2 C/A and 1 selects L2 P. Only selected
// biases are present, each as 16 signed bits in steps of 0.02, so mask 0b1010 reads L1 C/A, then
// L2 C/A. Three bits after the indicator are skipped.
void DeGnss::DecodeGloBiasFields(RtcmGloBiases& b)
{
    b.indicator = static_cast<int32_t>(bits_.U(1));
    bits_.Skip(3);
    b.mask = static_cast<int32_t>(bits_.U(4));
    double* const biases[] = {&b.l1ca, &b.l1p, &b.l2ca, &b.l2p};
    for (int i = 0; i < 4; ++i)
        if (b.mask & (8 >> i))
            *biases[i] = static_cast<double>(bits_.S(16)) * 0.02;
}

// The message number is passed on so rtcm::DecodeTransform can choose the layout that fills
// msg.transform. This function returns 1 whatever happens there.
int DeGnss::DecodeTransformMessage(int32_t number)
{
    rtcm::DecodeTransform(bits_, msg.transform, number);
    return 1;
}
