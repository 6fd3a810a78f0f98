// A reader of EF frames for the tests, written from the format's field tables: it checks a frame,
// restores a scrambled body, and turns observation and ephemeris bodies back into values.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/DeHub.h"
#include "ef/EfFrame.h"
#include "ef/EfObsBlock.h"
#include "ef/EfScrambler.h"
#include "rtcm/MsmSignalMap.h"

namespace eftest {

// The result of ReadFrame. The head is filled in even when error is set, so callers check error
// before trusting it.
struct Frame {
    ef::FrameHead head;
    std::vector<uint8_t> bytes; // the frame with its body restored
    std::string error;          // empty when the frame is whole and good
};

// Checks the sync word, the length against the bytes given, the checksum and (with a password) the
// restored body sum.
inline Frame ReadFrame(const uint8_t* data, size_t size, const std::vector<uint8_t>& password = {})
{
    Frame f;
    f.bytes.assign(data, data + size);
    ByteReader r(data, size);
    f.head = ef::ReadFrameHead(r);
    // The checks run in order (sync, length, checksum, scrambled body), and the first one that
    // fails names the error. The size test comes first, so the five sync bytes are only compared
    // on a frame at least a head long.
    if (size < ef::kHeadSize || std::string(reinterpret_cast<const char*>(data), 5) != "@KBEF")
        f.error = "no sync";
    else if (f.head.length != size)
        f.error = "length " + std::to_string(f.head.length) + " for " + std::to_string(size) + " bytes";
    else if (ef::FrameChecksum(data, size) != f.head.checksum)
        f.error = "checksum";
    else if (f.head.flags & 0xF0) {
        // A nonzero high nibble in the flags marks a scrambled body. Such a body needs the
        // password to restore it, and an empty password fails as "body sum".
        ef::Scrambler s;
        s.SetPassword(password.data(), static_cast<int32_t>(password.size()));
        // On success the two-byte body sum is cut off the end. The body readers below expect the
        // frame in that form.
        if (password.empty() || !s.RestoreFrame(f.bytes.data(), f.bytes.size()))
            f.error = "body sum";
        else
            f.bytes.resize(size - 2);
    }
    return f;
}

// Each field stays empty when the frame leaves it out, so CompareEpoch can test for presence as
// well as value.
struct Cell {
    std::optional<double> pseudorange, phase, doppler, cnr, lockTime;
};
struct ObsBody {
    uint8_t flags = 0;
    uint16_t version = 0;
    float extra[4] = {};
    int blocks = 0;
    std::map<int32_t, int8_t> freqNo;                  // satellite number -> k (GLONASS)
    std::map<int32_t, std::map<int32_t, Cell>> cells;  // satellite number -> signal code -> values
    std::map<int32_t, std::pair<int, int>> directions; // satellite number -> azimuth, elevation bytes
    std::vector<ef::EfBlockFields> fields;
    std::string error;
};

// The offset added to a PRN to make a satellite number. Any other system gets 0, so PRN 5 of such
// a system is satellite 5.
inline int32_t SatelliteBase(int16_t system)
{
    switch (system) {
    case SysGlonass: return 37;
    case SysGalileo: return 1024;
    case SysBds: return 256;
    case SysIrnss: return 2048;
    case SysSbas: return 1792;
    case SysQzss: return 1280;
    default: return 0;
    }
}

// The values of a 1004 body (bytes: the restored frame without a body sum).
inline ObsBody ReadObsBody(const std::vector<uint8_t>& frame)
{
    ObsBody out;
    ByteReader r(frame.data(), frame.size());
    // Byte 20 gives the observation head's length, and the head's last byte is the block count.
    // With a length of 22, the count sits at byte 41 and the blocks start at byte 42.
    const size_t headLength = r.U8(20);
    out.flags = r.U8(21);
    out.version = r.U16(22);
    for (int i = 0; i < 4; ++i)
        out.extra[i] = r.F32(24 + 4 * static_cast<size_t>(i));
    const int count = r.U8(20 + headLength - 1);
    size_t at = 20 + headLength;
    for (int b = 0; b < count; ++b) {
        ef::EfBlockFields f;
        if (at >= frame.size() || !ef::UnpackSystemBlock(frame.data() + at, frame.size() - at, f)) {
            out.error = "block " + std::to_string(b);
            return out;
        }
        // Each block begins with its own 16-bit length, which moves at on to the next block.
        at += r.U16(at);
        ++out.blocks;
        const int16_t system = ef::SystemOfColumn(f.system);
        std::vector<int32_t> codes;
        std::vector<double> kHz;
        // The mask is read from the top bit down: signal id 1 is bit 31 and id 32 is bit 0.
        for (int j = 0; j < ef::kMaxSignals; ++j)
            if (f.sigMask & (1u << (31 - j))) {
                int32_t code = 0;
                double k = 0;
                rtcm::MsmSignalToCode(system, j + 1, &code, &k);
                codes.push_back(code);
                kHz.push_back(k);
            }
        size_t s = 0, x = 0;
        // The satellite mask is likewise read from the top bit. s counts the satellites present
        // and x counts the cells across all of them, and both index the unpacked arrays.
        for (int prn = 1; prn <= ef::kMaxSatellites; ++prn) {
            if (!(f.satMask & (uint64_t{1} << (64 - prn))))
                continue;
            const int32_t sat = SatelliteBase(system) + prn;
            // The channel is stored as k + 7, so 0..13 reads back as -7..6.
            const int k = system == SysGlonass ? f.channel[s] - 7 : 0;
            if (system == SysGlonass)
                out.freqNo[sat] = static_cast<int8_t>(k);
            if (f.directionFlag)
                out.directions[sat] = {f.azimuth[s], f.elevation[s]};
            for (size_t j = 0; j < codes.size(); ++j) {
                // The cell mask is laid out row by row: one row of signals for each satellite
                // present.
                if (!f.cellMask[s * codes.size() + j])
                    continue;
                double carrier = kHz[j];
                if (carrier == rtcm::kGlonassChannelMarker)
                    carrier = codes[j] < 10 ? 1602000 + 562.5 * k : 1246000 + 437.5 * k;
                Cell& c = out.cells[sat][codes[j]];
                const double rough = f.roughMs[s] + f.roughFraction[s] / 1024.0;
                if (f.finePseudorange[x] != ef::kNoFinePseudorange && f.roughMs[s] != ef::kNoRoughRange) {
                    // Milliseconds times 299792.458 gives metres.
                    c.pseudorange = (f.finePseudorange[x] * std::ldexp(1.0, -29) + rough) * 299792.458;
                    if (f.finePhase[x] != ef::kNoFinePhase) {
                        // Milliseconds times kHz gives cycles.
                        c.phase = (f.finePhase[x] * std::ldexp(1.0, -31) + rough) * carrier;
                        if (f.lockFlag)
                            c.lockTime = static_cast<double>(ef::ExpandLockTime(f.lockIndicator[x]));
                        c.cnr = f.cnr[x] * 0.0625;
                    }
                    if (f.fineRate[x] != ef::kNoFineRate && f.roughRate[s] != ef::kNoRoughRate)
                        c.doppler = (f.fineRate[x] * 0.0001 + f.roughRate[s]) * carrier * 1000 / 299792458.0;
                }
                // x moves on for every cell the mask holds, even one without a range, so later
                // cells stay aligned.
                ++x;
            }
            ++s;
        }
        out.fields.push_back(std::move(f));
    }
    // Bytes left over after the last block are an error.
    if (at != frame.size())
        out.error = "body ends at " + std::to_string(at) + " of " + std::to_string(frame.size());
    return out;
}

// The record of a 1008 body.
inline GnssEph ReadEphBody(const std::vector<uint8_t>& frame)
{
    GnssEph e{};
    ByteReader r(frame.data(), frame.size());
    e.toc.week = r.I32(20);
    e.toc.secondsOfWeek = r.F64(24);
    // The time system is taken from the system column in byte 32.
    SetTimeSystem(e.toc, ef::SystemOfColumn(r.U8(32)));
    e.health = r.I32(33);
    e.bdsSkip = r.I16(37);
    const int16_t system = ef::SystemOfColumn(r.U8(41));
    const int prn = r.I16(39);
    e.sat = SatelliteBase(system) + prn;
    const size_t n = static_cast<size_t>(r.I32(46));
    // The block is read only when its tag, its size for the system and the frame's end all agree.
    // Otherwise only the head fields are filled in, and the rest stays zero.
    if (r.U32(42) == ef::kEphBlockTag && n == ef::EphBlockSize(system) && 50 + n == frame.size())
        ef::ReadEphBlock(r, 50, n, e);
    return e;
}

} // namespace eftest
