// CMR, CMR+ and CMR-type packets, and RTCM 3 messages carried in packet 0x99.
#include <cstring>

#include "DeGnss.h"
#include "rtcm/BitReader.h"
#include "rtcm/Transform.h"

using namespace trimble;

namespace {
// Tags stored in msg.kind: 1 marks an RTCM 3 message taken from packet 0x99, and 2 marks a packet
// of the CMR family.
constexpr int32_t kKindRtcm3 = 1;
constexpr int32_t kKindCmr = 2;
// L1 wavelength in metres: the speed of light in metres per microsecond over the L1 frequency in
// MHz, about 0.1903 m.
constexpr double kL1CycleMetres = 299.792458 / 1575.42;

// A bit reader over the data field from data byte `from` on: it never reads past the packet.
rtcm::BitReader BitsFrom(BeReader& d, size_t from)
{
    // Counts the bytes left from `from` on, or 0 when the packet is shorter. With 0 bytes the
    // reader gets no pointer, so Ptr is never asked for bytes that are not there.
    const size_t n = d.size() > from ? d.size() - from : 0;
    return rtcm::BitReader(n ? d.Ptr(from, n) : nullptr, n);
}
} // namespace

// Packet 0x93: byte 0 holds the version in its top 3 bits and the station id in its low 5 bits,
// and the top 3 bits of byte 1 hold the message type. Versions 3 and 4 decode bodies, version 5
// keeps only an epoch byte and a code, and other versions zero the count and the epoch. The method
// returns 1 on every path.
int DeGnss::Cmr93(BeReader& d)
{
    CmrBlock& cmr = msg.cmr;
    lastSubFormat = SubCmr;
    status_->resultCode = kResultCmr;
    msg.kind = kKindCmr;
    // For example, byte 0 = 0x65 gives version 0x65 >> 5 = 3 and station 0x65 & 0x1F = 5.
    const int version = d.U8(0) >> 5;
    const int type = d.U8(1) >> 5;
    cmr.version = static_cast<uint8_t>(version);
    cmr.stationId = d.U8(0) & 0x1F;
    cmr.messageType = static_cast<uint8_t>(type);
    switch (version) {
    case 3:
        if (type == 0)
            CmrObservations(d);
        else if (type == 1)
            CmrReferencePosition(d);
        else if (type == 2)
            CmrReferenceDescription(d);
        else {
            // An unhandled type is reported as 0x300 plus the type, so version 3 type 4 gives
            // 0x304.
            status_->messageCode = 0x300 + type;
            status_->resultCode = ResultNotHandled;
        }
        break;
    case 4:
        if (type == 0) {
            CmrObservations(d);
        } else {
            status_->messageCode = 0x400 + type;
            status_->resultCode = ResultNotHandled;
        }
        break;
    case 5:
        if (type == 0)
            cmr.obsEpochTime = d.U8(2) & 0x3F;
        // Gives (0x9305) * 256 + type, so type 0 gives 0x930500. The stored message type is then
        // forced to 5, whatever type was read.
        status_->messageCode = (0x9300 + 5) * 256 + type;
        cmr.messageType = 5;
        break;
    default:
        cmr.satCount = 0;
        cmr.obsEpochTime = 0;
        break;
    }
    return 1;
}

void DeGnss::CmrObservations(BeReader& d)
{
    CmrBlock& cmr = msg.cmr;
    // The low 5 bits of byte 1 cap the count at 31 satellites; the top 3 bits of that byte are the
    // type.
    cmr.satCount = d.U8(1) & 0x1F;
    rtcm::BitReader head = BitsFrom(d, 2);
    // The head starts at byte 2: an 18-bit epoch in milliseconds (stored in seconds), 2 clock
    // bits, and a 12-bit clock offset in steps of 0.005.
    cmr.obsEpochTime = head.U(18) / 1000.0;
    cmr.clockValid = static_cast<uint8_t>(head.U(2));
    cmr.clockOffset = head.U(12) * 0.005;
    // The head is 18 + 2 + 12 = 32 bits, so the satellite records start 4 bytes later, at byte 6.
    rtcm::BitReader bits = BitsFrom(d, 6);
    for (int i = 0; i < cmr.satCount; ++i) {
        CmrSatellite& s = cmr.sats[i];
        // Each record is reset first, so a satellite without L2 does not keep L2 values left from
        // an earlier packet.
        s = CmrSatellite{};
        s.prn = static_cast<uint8_t>(bits.U(5));
        s.pCode = static_cast<uint8_t>(bits.U(1));
        s.l1PhaseValid = static_cast<uint8_t>(bits.U(1));
        s.l2Present = static_cast<uint8_t>(bits.U(1));
        // The 24-bit range counts eighths of an L1 cycle: 8 counts make one cycle, about 0.1903 m.
        s.l1Range = bits.U(24) * 0.125 * kL1CycleMetres;
        s.l1Phase = bits.S(20) / 256.0;
        s.l1Snr = static_cast<uint8_t>(bits.U(4));
        s.l1Slip = static_cast<uint8_t>(bits.U(8));
        // The L2 block holds the flags, 3 spare bits, a 16-bit range difference in centimetres,
        // the phase in 1/256 cycle, the SNR and the slip count.
        if (s.l2Present) {
            for (uint8_t& flag : s.l2Flags)
                flag = static_cast<uint8_t>(bits.U(1));
            bits.Skip(3);
            s.l2RangeDiff = bits.S(16) * 0.01;
            s.l2Phase = bits.S(20) / 256.0;
            s.l2Snr = static_cast<uint8_t>(bits.U(4));
            s.l2Slip = static_cast<uint8_t>(bits.U(8));
        }
        // This check runs after the whole record has been read, so a partly read satellite is
        // cleared. For example, if only 2 of a declared 5 records fit, satCount becomes 2.
        if (bits.IsShort()) {
            // The count may not reach past the packet: keep the satellites that are whole.
            s = CmrSatellite{};
            cmr.satCount = static_cast<uint8_t>(i);
            break;
        }
    }
}

void DeGnss::CmrReferencePosition(BeReader& d)
{
    CmrBlock& cmr = msg.cmr;
    // Bits 4, 3 and 1 of byte 1 are the three reference flags.
    const int b1 = d.U8(1);
    cmr.refFlags[0] = (b1 >> 4) & 1;
    cmr.refFlags[1] = (b1 >> 3) & 1;
    cmr.refFlags[2] = (b1 >> 1) & 1;
    rtcm::BitReader head = BitsFrom(d, 2);
    // The same head as the observations: an 18-bit millisecond epoch, then 2 clock bits.
    cmr.refEpochTime = head.U(18) / 1000.0;
    cmr.refClockFlags = static_cast<uint8_t>(head.U(2));
    rtcm::BitReader bits = BitsFrom(d, 6);
    // Each axis in the order x, y, z holds a signed 34-bit coordinate and a signed 14-bit offset,
    // both in millimetres, converted to metres.
    double* axes[3][2] = {{&cmr.x, &cmr.dx}, {&cmr.y, &cmr.dy}, {&cmr.z, &cmr.dz}};
    for (auto& axis : axes) {
        *axis[0] = bits.S(34) / 1000.0;
        *axis[1] = bits.S(14) / 1000.0;
    }
    // Takes the top nibble of data byte 24.
    cmr.refFinal = d.U8(24) >> 4;
}

void DeGnss::CmrReferenceDescription(BeReader& d)
{
    CmrBlock& cmr = msg.cmr;
    // Three text fields follow the description byte, back to back: 8 bytes at 7, 16 bytes at 15
    // and 50 bytes at 31.
    cmr.description = d.U8(6);
    d.Text(7, 8, cmr.shortName);
    d.Text(15, 16, cmr.cogo);
    d.Text(31, 50, cmr.longName);
}

// Packet 0x94 decodes no body. It keeps the version and station and reports (0x9400 + version) *
// 256 + the type bits. Message type 3 marks this packet, and Cmr98 uses 4.
int DeGnss::CmrPlus94(BeReader& d)
{
    CmrBlock& cmr = msg.cmr;
    const int version = d.U8(0) >> 5;
    cmr.messageType = 3;
    cmr.version = static_cast<uint8_t>(version);
    cmr.stationId = d.U8(0) & 0x1F;
    status_->resultCode = kResultCmr;
    msg.kind = kKindCmr;
    status_->messageCode = (0x9400 + version) * 256 + (d.U8(1) >> 5);
    return 1;
}

int DeGnss::Cmr98(BeReader& d)
{
    CmrBlock& cmr = msg.cmr;
    const int version = d.U8(0) >> 5;
    cmr.messageType = 4;
    cmr.version = static_cast<uint8_t>(version);
    cmr.stationId = d.U8(0) & 0x1F;
    const int type = d.U8(1) >> 5;
    // The low 6 bits of byte 2 are kept as the epoch, as in version 5 of packet 0x93.
    cmr.obsEpochTime = d.U8(2) & 0x3F;
    status_->resultCode = kResultCmr;
    msg.kind = kKindCmr;
    status_->messageCode = (0x9800 + version) * 256 + type;
    return 1;
}

int DeGnss::Rtcm99(BeReader& d)
{
    // Only subtype 7 carries RTCM 3. Any other subtype returns before the result code or the kind
    // is set.
    if (d.U8(0) != 7)
        return 1;
    status_->resultCode = ResultStandard;
    msg.kind = kKindRtcm3;
    // The carried message has no frame head or CRC: its number is its first 12 bits.
    rtcm::BitReader bits = BitsFrom(d, 1);
    const int32_t number = static_cast<int32_t>(bits.U(12));
    msg.rtcm3.messageNumber = number;
    // Message 1029 is decoded as text. Any other number goes to the transform decoder, with the
    // reader already past the 12-bit number.
    if (number == 1029)
        rtcm::DecodeText(bits, msg.text);
    else
        rtcm::DecodeTransform(bits, msg.transform, number);
    return 1;
}
