// The EF raw frame: a 20-byte little-endian head that begins with "@KBEF", a body, and (when the body is
// scrambled) a trailing 16-bit sum of the clear body. Writers build frames in a byte vector; readers
// take them apart through the bounded ByteReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/ByteReader.h"
#include "framework/DeGnssComm.h"

namespace ef {

constexpr size_t kHeadSize = 20;
constexpr char kSync[] = "@KBEF";
constexpr size_t kSyncSize = 5;
constexpr size_t kMaxFrameSize = 65535; // the u16 length field

enum HeadOffset : size_t {
    OffChecksum = 5,
    OffLength = 7,
    OffId = 9,
    OffTimeOfWeek = 11,
    OffWeek = 15,
    OffFlags = 17,
    OffLayout = 18,
    OffVersion = 19,
};
constexpr uint8_t kScrambledFlag = 0x10;

enum MessageId : uint16_t { MsgObs = 1004, MsgEph = 1008, MsgEventMark = 1999 };

struct FrameHead {
    uint16_t checksum = 0;
    uint16_t length = 0;
    uint16_t id = 0;
    uint32_t timeOfWeekMs = 0;
    uint16_t week = 0;
    uint8_t flags = 0;
    uint8_t layout = 0;
    uint8_t version = 0;
};
FrameHead ReadFrameHead(ByteReader& r);

// Sum modulo 65536 of n bytes.
uint16_t Sum16(const uint8_t* bytes, size_t n);
// The frame checksum: every byte from offset 7 to the end (0 for a frame of 7 bytes or fewer).
uint16_t FrameChecksum(const uint8_t* frame, size_t length);

// Little-endian appends and stores into a frame under construction.
void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes);
void SetLe(std::vector<uint8_t>& out, size_t offset, uint64_t value, int bytes);
void PutF32(std::vector<uint8_t>& out, float value);
void PutF64(std::vector<uint8_t>& out, double value);
// n bytes of a text field that need not be terminated: its characters up to the first zero, then zeros.
void PutText(std::vector<uint8_t>& out, const char* text, size_t fieldSize, size_t n);

// ---- ephemeris block of message 1008 ----
constexpr uint32_t kEphBlockTag = 20181115;
// Bytes of the block for the satellite's system: the record's fields from toe on, 120 for GLONASS
// (toe to omega), 112 for SBAS (toe to IDOT), 232 for the others (the whole tail).
size_t EphBlockSize(int16_t system);
// The record's fields from toe on, each in its own width, little-endian, cut after n bytes.
void PutEphBlock(std::vector<uint8_t>& out, const GnssEph& eph, size_t n);
// The inverse: reads n bytes at offset into the fields from toe on.
void ReadEphBlock(ByteReader& r, size_t offset, size_t n, GnssEph& eph);

} // namespace ef
