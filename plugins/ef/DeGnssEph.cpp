// EF ephemerides: the Kepler forms with a satellite number (1002) and with a system byte (1005), the
// GLONASS form (1003) and the ephemeris record (1008), all into the host's GnssEph storage.
#include <cstring>

#include "DeGnss.h"
#include "ef/EfFrame.h"
#include "ef/EfObsBlock.h"

namespace {
constexpr int32_t kResultNothingForCaller = 103;

enum class Wire { U8, U16, U32, F32, F64 };
struct KeplerField {
    size_t offset; // in message 1002; one byte later in 1005
    Wire wire;
    double GnssEph::*field;
};
constexpr KeplerField kKepler[] = {
    {23, Wire::U8, &GnssEph::accuracy}, {25, Wire::U16, &GnssEph::IODC},
    {27, Wire::U8, &GnssEph::IODE},     {29, Wire::F32, &GnssEph::TGD},
    {33, Wire::F32, &GnssEph::TGD2},    {37, Wire::U32, &GnssEph::tocSow},
    {41, Wire::F32, &GnssEph::af2},     {45, Wire::F32, &GnssEph::af1},
    {49, Wire::F32, &GnssEph::af0},     {53, Wire::F32, &GnssEph::Crs},
    {57, Wire::F32, &GnssEph::deltaN},  {61, Wire::F64, &GnssEph::M0},
    {69, Wire::F32, &GnssEph::Cuc},     {73, Wire::F64, &GnssEph::e},
    {81, Wire::F32, &GnssEph::Cus},     {85, Wire::F64, &GnssEph::sqrtA},
    {93, Wire::U32, &GnssEph::toe},     {97, Wire::F32, &GnssEph::Cic},
    {101, Wire::F64, &GnssEph::OMEGA0}, {109, Wire::F32, &GnssEph::Cis},
    {113, Wire::F64, &GnssEph::i0},     {121, Wire::F32, &GnssEph::Crc},
    {125, Wire::F64, &GnssEph::omega},  {133, Wire::F32, &GnssEph::OMEGAdot},
    {137, Wire::F32, &GnssEph::IDOT},
};
constexpr size_t kKeplerHealth = 24;

double Read(ByteReader& r, size_t at, Wire wire)
{
    switch (wire) {
    case Wire::U8: return r.U8(at);
    case Wire::U16: return r.U16(at);
    case Wire::U32: return r.U32(at);
    case Wire::F32: return r.F32(at);
    default: return r.F64(at);
    }
}

// GLONASS fields of message 1003 and the GnssEph doubles that hold them, scaled from km.
struct GlonassField {
    size_t offset;
    Wire wire;
    double scale;
    double GnssEph::*field;
};
constexpr GlonassField kGlonass[] = {
    {23, Wire::U8, 1, &GnssEph::OMEGA0}, // frequency number, signed below
    {24, Wire::F64, 1000, &GnssEph::af1},      {32, Wire::F64, 1000, &GnssEph::deltaN},
    {40, Wire::F64, 1000, &GnssEph::OMEGAdot}, {48, Wire::F32, 1000, &GnssEph::af0},
    {52, Wire::F32, 1000, &GnssEph::e},        {56, Wire::F32, 1000, &GnssEph::i0},
    {60, Wire::F32, 1000, &GnssEph::M0},       {64, Wire::F32, 1000, &GnssEph::sqrtA},
    {68, Wire::F32, 1000, &GnssEph::IDOT},     {72, Wire::F32, 1, &GnssEph::weekD},
    {76, Wire::F32, 1, &GnssEph::tocSow},      {80, Wire::U32, 1, &GnssEph::af2},
    {84, Wire::U8, 1, &GnssEph::omega},
};
} // namespace

void DeGnss::StartEph()
{
    ResetEph(*eph_);
    eph_->toc.week = head_.week;
    eph_->toc.secondsOfWeek = head_.seconds;
    WSymdsBySys(&eph_->toc);
}

void DeGnss::ReadKeplerFields(ByteReader& r, size_t shift)
{
    eph_->health = r.U8(kKeplerHealth + shift);
    for (const KeplerField& f : kKepler)
        eph_->*f.field = Read(r, f.offset + shift, f.wire);
    // The message has no transmission time of its own: its clock reference time stands for it.
    eph_->ttm = eph_->tocSow;
    eph_->weekD = head_.week;
}

void DeGnss::EphKepler(ByteReader& r)
{
    StartEph();
    eph_->sat = r.U16(21);
    ReadKeplerFields(r, 0);
    // Only GPS and BDS numbers belong to this form.
    const int32_t sat = eph_->sat;
    if (!((sat >= 1 && sat <= 32) || (sat >= 257 && sat <= 320)))
        status_->resultCode = kResultNothingForCaller;
}

void DeGnss::EphSystem(ByteReader& r)
{
    StartEph();
    int32_t base = 0;
    switch (r.U8(21)) {
    case 1: base = 0; break;
    case 2: base = 37; break;
    case 3: base = 1024; break;
    case 6: base = 256; break;
    default: stopped_ = true; return;
    }
    eph_->sat = base + r.U8(22);
    ReadKeplerFields(r, 1);
    eph_->galSource = r.U8(142);
    eph_->galFlag = r.U8(143);
    const int32_t third = r.U8(144);
    std::memcpy(eph_->reserved, &third, sizeof third);
}

void DeGnss::EphGlonass(ByteReader& r)
{
    StartEph();
    eph_->sat = r.U8(21);
    for (const GlonassField& f : kGlonass)
        eph_->*f.field = Read(r, f.offset, f.wire) * f.scale;
    eph_->OMEGA0 = r.I8(23);
    eph_->health = 0;
    if (leap_)
        eph_->toe = GetLeapSec(eph_->toc.secondsOfWeek, leap_, eph_->toc.week);
}

void DeGnss::EphNone(ByteReader&) {}

void DeGnss::Eph1008(ByteReader& r)
{
    ResetEph(*eph_);
    GnssEph& e = *eph_;
    e.toc.week = r.I32(20);
    e.toc.secondsOfWeek = r.F64(24);
    if (ef::SystemOfColumn(r.U8(32)) == SysBds)
        SetTimeSystem(e.toc, TimeSysBds);
    e.health = r.I32(33);
    e.bdsSkip = r.I16(37);
    WSymdsBySys(&e.toc);
    const m_SV sv{ef::SystemOfColumn(r.U8(41)), r.I16(39), {}};
    m_SVConvertTOSV(&sv, &e.sat);
    // The block is copied only when it has the size of the satellite's system and lies inside the frame.
    const int32_t n = r.I32(46);
    if (n >= 0 && static_cast<size_t>(n) == ef::EphBlockSize(sv.system) && r.Has(50, static_cast<size_t>(n)))
        ef::ReadEphBlock(r, 50, static_cast<size_t>(n), e);
}
