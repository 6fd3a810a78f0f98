// The system blocks of the EF observation message 1004: a bit string laid out like an MSM7 message,
// packed and read by one field table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ef {

constexpr int kMaxSatellites = 64; // satellite mask: PRN 1 to 64
constexpr int kMaxSignals = 32;    // signal mask: id 1 to 32
constexpr int kMaxCells = 256;     // cell mask bits of one block

// Raw values that mark a field as holding nothing.
constexpr int32_t kNoRoughRate = 0x2000;
constexpr int32_t kNoFinePseudorange = 0x80000;
constexpr int32_t kNoFinePhase = 0x800000;
constexpr int32_t kNoFineRate = 0x4000;
constexpr int32_t kNoRoughRange = 255;
constexpr int32_t kNoDirection = 255;

// System byte of a block (and of the ephemeris frame) for an m_SV system code; 0 for others.
int SystemColumn(int16_t system);
// The inverse; 0 for a column outside 1 to 7.
int16_t SystemOfColumn(int column);
// Signal id 1-32 of a system's signal code; 0 when the pair is not carried. Returns 1.
int MsmSignalId(int16_t system, int32_t code, int32_t* id);
// 10-bit extended-range lock-time indicator of a lock time in ms; a negative time (none) gives 1023.
int32_t LockTimeIndicator(int32_t lockTimeMs);
// Lock time in ms of an indicator (inverse within the step of its range).
int64_t ExpandLockTime(int32_t indicator);

// Every field of one system block as it travels. The per-satellite lists run in ascending PRN, the
// per-cell lists over the set cell-mask bits. Signed fields hold their value, except that a field that
// holds its no-value pattern keeps that pattern as a positive number.
struct EfBlockFields {
    uint8_t system = 0;
    uint64_t satMask = 0;          // bit 63 - (PRN - 1), first bit on the wire first
    uint32_t sigMask = 0;          // bit 31 - (id - 1)
    std::vector<uint8_t> cellMask; // Nsat x Nsig entries, 0 or 1
    bool lockFlag = false;
    bool directionFlag = false;
    std::vector<int32_t> azimuth, elevation, roughMs, channel, roughFraction, roughRate;
    std::vector<int32_t> finePseudorange, finePhase, lockIndicator, cnr, fineRate;

    int Satellites() const;
    int Signals() const;
    int Cells() const;
};

// Appends the block (u16 length, these two bytes included, then the bit string) to out. Refuses (false,
// nothing appended) a block whose lists do not match its masks or whose cell mask exceeds 256 bits.
bool PackSystemBlock(const EfBlockFields& f, std::vector<uint8_t>& out);
// Reads the bit string of a block whose u16 length stands at block[0]; size is what the frame holds
// from there. False when the block claims more than that, runs past its own length or has more than
// 256 cells; f is then undefined.
bool UnpackSystemBlock(const uint8_t* block, size_t size, EfBlockFields& f);

} // namespace ef
