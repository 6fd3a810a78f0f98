/*
 * Converts system codes to and from block column bytes, signal codes to MSM signal ids, and lock
 * times to and from their 10-bit indicators. It also packs and unpacks the bit string of an
 * observation block. The masks and the two flags come first. After them, the kFields table sets
 * each group's width, whether it runs per satellite or per cell, its sign and when it is present.
 * The writer and the reader walk that table in the same order, so a block's layout depends on the
 * masks and flags read before its lists.
 */
#include "ef/EfObsBlock.h"

#include <bit>

#include "ef/EfFrame.h"
#include "framework/SVm_SV.h"
#include "rtcm/BitReader.h"

namespace ef {
namespace {
struct Column {
    int16_t system;
    int column;
};
constexpr Column kColumns[] = {{SysGps, 1},     {SysGlonass, 2}, {SysSbas, 3}, {SysQzss, 4},
                               {SysGalileo, 5}, {SysBds, 6},     {SysIrnss, 7}};

struct SignalId {
    int16_t system;
    int32_t code;
    int32_t id;
};
// QZSS L6 (codes 50 to 52) takes ids 9 to 11, as the MSM signal map of the readers gives them.
constexpr SignalId kSignalIds[] = {
    {SysGps, 0, 2},       {SysGps, 1, 3},       {SysGps, 2, 4},       {SysGps, 5, 30},
    {SysGps, 6, 31},      {SysGps, 7, 32},      {SysGps, 10, 8},      {SysGps, 11, 9},
    {SysGps, 12, 10},     {SysGps, 17, 15},     {SysGps, 18, 16},     {SysGps, 19, 17},
    {SysGps, 40, 22},     {SysGps, 41, 23},     {SysGps, 42, 24},     {SysGlonass, 0, 2},
    {SysGlonass, 1, 3},   {SysGlonass, 10, 8},  {SysGlonass, 11, 9},  {SysGlonass, 20, 22},
    {SysGlonass, 21, 23}, {SysGlonass, 22, 24}, {SysGalileo, 0, 2},   {SysGalileo, 1, 3},
    {SysGalileo, 2, 4},   {SysGalileo, 3, 5},   {SysGalileo, 4, 6},   {SysGalileo, 10, 14},
    {SysGalileo, 11, 15}, {SysGalileo, 12, 16}, {SysGalileo, 20, 18}, {SysGalileo, 21, 19},
    {SysGalileo, 22, 20}, {SysGalileo, 40, 22}, {SysGalileo, 41, 23}, {SysGalileo, 42, 24},
    {SysGalileo, 50, 8},  {SysGalileo, 51, 9},  {SysGalileo, 52, 10}, {SysGalileo, 53, 11},
    {SysGalileo, 54, 12}, {SysBds, 0, 2},       {SysBds, 1, 3},       {SysBds, 2, 4},
    {SysBds, 10, 14},     {SysBds, 11, 15},     {SysBds, 12, 16},     {SysBds, 20, 8},
    {SysBds, 21, 9},      {SysBds, 22, 10},     {SysIrnss, 43, 20},   {SysIrnss, 44, 21},
    {SysSbas, 0, 2},      {SysSbas, 40, 22},    {SysSbas, 41, 23},    {SysSbas, 42, 24},
    {SysQzss, 0, 2},      {SysQzss, 5, 30},     {SysQzss, 6, 31},     {SysQzss, 7, 32},
    {SysQzss, 8, 6},      {SysQzss, 17, 15},    {SysQzss, 18, 16},    {SysQzss, 19, 17},
    {SysQzss, 40, 22},    {SysQzss, 41, 23},    {SysQzss, 42, 24},    {SysQzss, 50, 9},
    {SysQzss, 51, 10},    {SysQzss, 52, 11},
};

// The field groups of a block after the masks and the two flags, in wire order.
enum class When { Always, Direction, Lock, Glonass };
struct Field {
    std::vector<int32_t> EfBlockFields::*list;
    int bits;
    bool perCell;
    bool isSigned;
    int32_t noValue; // kept as it is when read (-1: none)
    When when;
};
// The order of this table is the wire order. Adding, removing or moving an entry changes the
// format for PackSystemBlock and UnpackSystemBlock alike.
constexpr Field kFields[] = {
    {&EfBlockFields::azimuth, 8, false, false, -1, When::Direction},
    {&EfBlockFields::elevation, 8, false, false, -1, When::Direction},
    {&EfBlockFields::roughMs, 8, false, false, -1, When::Always},
    {&EfBlockFields::channel, 4, false, false, -1, When::Glonass},
    {&EfBlockFields::roughFraction, 10, false, false, -1, When::Always},
    {&EfBlockFields::roughRate, 14, false, true, kNoRoughRate, When::Always},
    {&EfBlockFields::finePseudorange, 20, true, true, kNoFinePseudorange, When::Always},
    {&EfBlockFields::finePhase, 24, true, true, kNoFinePhase, When::Always},
    {&EfBlockFields::lockIndicator, 10, true, false, -1, When::Lock},
    {&EfBlockFields::cnr, 10, true, false, -1, When::Always},
    {&EfBlockFields::fineRate, 15, true, true, kNoFineRate, When::Always},
};

// The channel group is present only when the system byte maps back to GLONASS, that is, column 2.
bool Present(const EfBlockFields& f, When when)
{
    switch (when) {
    case When::Direction: return f.directionFlag;
    case When::Lock: return f.lockFlag;
    case When::Glonass: return SystemOfColumn(f.system) == SysGlonass;
    default: return true;
    }
}

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Writes the low bits of value, most significant first, and opens a new zero byte at each byte
    // boundary, so the last byte is padded with zero bits. Bits above the width are dropped, which
    // leaves negative fields in two's complement.
    void Put(uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0)
                out_.push_back(0);
            if ((value >> i) & 1)
                out_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
            ++used_;
        }
    }

private:
    std::vector<uint8_t>& out_;
    size_t used_ = 0;
};
} // namespace

int SystemColumn(int16_t system)
{
    for (const Column& c : kColumns)
        if (c.system == system)
            return c.column;
    return 0;
}

int16_t SystemOfColumn(int column)
{
    for (const Column& c : kColumns)
        if (c.column == column)
            return c.system;
    return 0;
}

// Scans the whole table, so a later matching pair would overwrite an earlier one. A pair that is
// not listed leaves id at 0, and the return value is 1 either way.
int MsmSignalId(int16_t system, int32_t code, int32_t* id)
{
    *id = 0;
    for (const SignalId& s : kSignalIds)
        if (s.system == system && s.code == code)
            *id = s.id;
    return 1;
}

// Below 64 ms the indicator is the time itself. Otherwise r is the first range where t is below
// 2^(7+r), and the result is t shifted right by r+1 plus 32(r+1). So 100 ms gives r = 0 and 50 +
// 32 = 82, and 200 ms gives r = 1 and 50 + 64 = 114. From 2^26 ms on, the result stays at 704.
int32_t LockTimeIndicator(int32_t t)
{
    if (t < 0)
        return 1023;
    if (t < 64)
        return t;
    for (int r = 0; r < 20; ++r)
        if (t < (int64_t{1} << (7 + r)))
            return static_cast<int32_t>(t >> (r + 1)) + 32 * (r + 1);
    return 704;
}

// Recovers the range from the indicator and reverses the scaling. 82 gives r = 0 and (82 - 32) <<
// 1 = 100, and 114 gives r = 1 and (114 - 64) << 2 = 200. Indicators of 704 and above, 1023
// included, map to 2^26.
int64_t ExpandLockTime(int32_t a)
{
    if (a < 64)
        return a;
    if (a >= 704)
        return int64_t{1} << 26;
    const int r = (a - 64) / 32;
    return int64_t{a - 32 * (r + 1)} << (r + 1);
}

int EfBlockFields::Satellites() const
{
    return std::popcount(satMask);
}

int EfBlockFields::Signals() const
{
    return std::popcount(sigMask);
}

// Any non-zero byte counts as a set cell, which matches how PackSystemBlock writes the mask.
int EfBlockFields::Cells() const
{
    int n = 0;
    for (uint8_t b : cellMask)
        n += b != 0;
    return n;
}

bool PackSystemBlock(const EfBlockFields& f, std::vector<uint8_t>& out)
{
    const size_t nsat = static_cast<size_t>(f.Satellites());
    const size_t nsig = static_cast<size_t>(f.Signals());
    // A block may hold at most 256 cells, and the cell mask needs exactly one entry per
    // satellite-signal pair. 10 satellites with 26 signals make 260 cells and are refused.
    if (nsat * nsig > static_cast<size_t>(kMaxCells) || f.cellMask.size() != nsat * nsig)
        return false;
    const size_t ncell = static_cast<size_t>(f.Cells());
    // Each present group must hold one value per satellite or per set cell. This lets the reader
    // size its lists from the masks alone.
    for (const Field& field : kFields)
        if (Present(f, field.when) && (f.*field.list).size() != (field.perCell ? ncell : nsat))
            return false;

    std::vector<uint8_t> bits;
    BitWriter w(bits);
    w.Put(f.system, 8);
    w.Put(f.satMask, 64);
    w.Put(f.sigMask, 32);
    for (uint8_t b : f.cellMask)
        w.Put(b != 0, 1);
    w.Put(f.lockFlag, 1);
    w.Put(f.directionFlag, 1);
    for (const Field& field : kFields)
        if (Present(f, field.when))
            for (int32_t v : f.*field.list)
                w.Put(static_cast<uint32_t>(v), field.bits);
    // The u16 length counts its own two bytes, so the bit string may be at most 65533 bytes.
    if (bits.size() + 2 > 0xFFFF)
        return false;
    PutLe(out, bits.size() + 2, 2);
    out.insert(out.end(), bits.begin(), bits.end());
    return true;
}

bool UnpackSystemBlock(const uint8_t* block, size_t size, EfBlockFields& f)
{
    if (!block || size < 2)
        return false;
    // The little-endian length includes its own two bytes and must not claim more than the frame
    // holds from here.
    const size_t length = block[0] | (size_t{block[1]} << 8);
    if (length < 2 || length > size)
        return false;
    rtcm::BitReader r(block + 2, length - 2);
    f = EfBlockFields{};
    f.system = static_cast<uint8_t>(r.U(8));
    f.satMask = r.U(64);
    f.sigMask = static_cast<uint32_t>(r.U(32));
    const size_t nsat = static_cast<size_t>(f.Satellites());
    const size_t nsig = static_cast<size_t>(f.Signals());
    // Stops before the cell mask is sized when the masks ran past the block or give more than 256
    // cells.
    if (r.IsShort() || nsat * nsig > static_cast<size_t>(kMaxCells))
        return false;
    f.cellMask.resize(nsat * nsig);
    for (uint8_t& b : f.cellMask)
        b = static_cast<uint8_t>(r.U(1));
    f.lockFlag = r.U(1) != 0;
    f.directionFlag = r.U(1) != 0;
    const size_t ncell = static_cast<size_t>(f.Cells());
    for (const Field& field : kFields) {
        if (!Present(f, field.when))
            continue;
        std::vector<int32_t>& list = f.*field.list;
        // Lists are sized from the masks and flags just read, which mirrors the checks in
        // PackSystemBlock.
        list.resize(field.perCell ? ncell : nsat);
        for (int32_t& v : list) {
            const auto raw = static_cast<int32_t>(r.U(field.bits));
            // Sign-extends a raw value whose top bit is set, except the no-value pattern. With 14
            // bits, raw 0x3FFF becomes -1 while 0x2000 stays 8192.
            if (field.isSigned && raw != field.noValue && ((raw >> (field.bits - 1)) & 1))
                v = raw - (1 << field.bits);
            else
                v = raw;
        }
    }
    // A read past the end of the bit string fails the whole block, even after some lists have been
    // filled.
    return !r.IsShort();
}

} // namespace ef
