// A small builder of Ashtech "$PASHR," MPC and PBN frames for the tests, with their checksums. It shares
// no code with the decoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ashtest {

// Big-endian fields appended one after the other.
class Writer {
public:
    explicit Writer(const char* head) : bytes_(head, head + std::strlen(head)) {}
    Writer& U8(uint32_t v)
    {
        bytes_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Writer& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    Writer& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    Writer& F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    Writer& F64(double d)
    {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        return U32(static_cast<uint32_t>(v >> 32)).U32(static_cast<uint32_t>(v));
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// One measurement block in wire units.
struct Block {
    uint8_t snr = 0;        // dB-Hz
    double phase = 0;       // cycles
    double rangeSeconds = 0;
    int32_t doppler = 0;    // 0.0001 Hz
};

struct Mpc {
    uint16_t tag = 0;     // 50 ms units within the half hour
    uint8_t left = 0;     // records still to come
    uint8_t sat = 1;      // receiver numbering
    uint8_t elevation = 0; // degrees
    uint8_t azimuth = 0;   // 2 degrees
    uint8_t channel = 0;
    Block block[3];       // L1 C/A, L1 P, L2 P
};

inline std::vector<uint8_t> MpcFrame(const Mpc& m)
{
    Writer w("$PASHR,MPC,");
    w.U16(m.tag).U8(m.left).U8(m.sat).U8(m.elevation).U8(m.azimuth).U8(m.channel);
    for (const Block& b : m.block)
        w.U8(0).U8(0).U8(0).U8(b.snr).U8(0).F64(b.phase).F64(b.rangeSeconds).U32(static_cast<uint32_t>(b.doppler))
            .U32(0);
    std::vector<uint8_t>& f = w.Bytes();
    uint8_t x = 0;
    for (size_t i = 11; i < f.size(); ++i)
        x ^= f[i];
    f.insert(f.end(), {x, '\r', '\n'});
    return f;
}

struct Pbn {
    uint32_t towMs = 0;
    std::string site = "SITE";
    double xyz[3] = {};
    float velocity[3] = {};
    uint16_t pdop100 = 0;
};

inline std::vector<uint8_t> PbnFrame(const Pbn& p)
{
    Writer w("$PASHR,PBN,");
    w.U32(p.towMs);
    for (int i = 0; i < 4; ++i)
        w.U8(i < static_cast<int>(p.site.size()) ? static_cast<uint8_t>(p.site[i]) : ' ');
    w.F64(p.xyz[0]).F64(p.xyz[1]).F64(p.xyz[2]).F32(0.5f);
    w.F32(p.velocity[0]).F32(p.velocity[1]).F32(p.velocity[2]).F32(0.25f).U16(p.pdop100);
    std::vector<uint8_t>& f = w.Bytes();
    uint16_t sum = 0;
    for (size_t i = 11; i + 1 < f.size(); i += 2)
        sum = static_cast<uint16_t>(sum + ((f[i] << 8) | f[i + 1]));
    f.insert(f.end(), {static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum), '\r', '\n'});
    return f;
}

} // namespace ashtest
