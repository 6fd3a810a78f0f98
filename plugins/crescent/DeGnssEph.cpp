// Crescent ephemeris blocks: BDS (35), GLONASS (65) and GPS subframes (95).
#include <cmath>

#include "DeGnss.h"

namespace {
constexpr double kBdsPi = 3.1415926535898;
constexpr double kMoscowOffset = 10800.0;

double P2(int n)
{
    return std::ldexp(1.0, n);
}

// An unsigned field of n bits at bit p, most significant bit first.
uint32_t Bits(const uint8_t* buf, int p, int n)
{
    uint32_t v = 0;
    for (int i = p; i < p + n; ++i)
        v = (v << 1) | ((buf[i / 8] >> (7 - i % 8)) & 1u);
    return v;
}

// A sign-magnitude field: the first bit is the sign (1 negative), then n - 1 bits of magnitude.
double BitsSignMag(const uint8_t* buf, int p, int n)
{
    const double magnitude = Bits(buf, p + 1, n - 1);
    return Bits(buf, p, 1) ? -magnitude : magnitude;
}
} // namespace

DeGnss::Outcome DeGnss::BdsEph(ByteReader& r)
{
    // A number outside the system's range would file the record under another system's satellite.
    const int32_t prn = r.I16(8);
    if (prn < 1 || prn > 64)
        return NotHandled;
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = prn + 256;
    const double toc = r.U32(20) * 8.0;
    e.tocSow = e.toc.secondsOfWeek = e.ttm = toc;
    e.af0 = r.I32(24) * P2(-33);
    e.af1 = r.I32(28) * P2(-50);
    e.af2 = r.I32(32) * P2(-66);
    e.toe = r.U32(36) * 8.0;
    e.sqrtA = r.U32(40) * P2(-19);
    e.e = r.U32(44) * P2(-33);
    e.omega = r.I32(48) * P2(-31) * kBdsPi;
    e.deltaN = r.I32(52) * P2(-43) * kBdsPi;
    e.M0 = r.I32(56) * P2(-31) * kBdsPi;
    e.OMEGA0 = r.I32(60) * P2(-31) * kBdsPi;
    e.OMEGAdot = r.I32(64) * P2(-43) * kBdsPi;
    e.i0 = r.I32(68) * P2(-31) * kBdsPi;
    e.IDOT = r.I32(72) * P2(-43) * kBdsPi;
    e.Cuc = r.I32(76) * P2(-31);
    e.Cus = r.I32(80) * P2(-31);
    e.Crc = r.I32(84) * P2(-6);
    e.Crs = r.I32(88) * P2(-6);
    e.Cic = r.I32(92) * P2(-31);
    e.Cis = r.I32(96) * P2(-31);
    const uint32_t tgd = r.U32(100);
    e.TGD = (tgd & 0x3FF) * 1e-10;
    e.TGD2 = ((tgd >> 10) & 0x3FF) * 1e-10;
    e.toc.week = static_cast<int32_t>(int64_t{r.I32(104)} + 1356); // BDS week 0 is GPS week 1356
    e.weekD = e.toc.week;
    const uint32_t words = r.U32(116);
    e.IODE = words & 0x1F;
    e.accuracy = gnss::BdsUraMetres(static_cast<int>((words >> 5) & 0xF));
    e.IODC = (words >> 9) & 0x1F;
    e.health = static_cast<int32_t>((words >> 14) & 1);
    WSymdsBySys(&e.toc);
    return Finish;
}

DeGnss::Outcome DeGnss::GloEph(ByteReader& r)
{
    const int32_t slot = r.U8(8);
    if (slot < 1 || slot > kGloSlots)
        return NotHandled;
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = slot + 37;
    e.toc.week = lastTimeWeek;
    e.OMEGA0 = r.U8(9) - 8; // frequency number k
    // Five strings of three words, each word most significant byte first; 10 bytes of each kept.
    uint8_t buf[50];
    for (size_t s = 0; s < 5; ++s)
        for (size_t b = 0; b < 10; ++b) {
            const uint32_t w = r.U32(16 + 12 * s + 4 * (b / 4));
            buf[10 * s + b] = static_cast<uint8_t>(w >> (24 - 8 * (b % 4)));
        }
    e.af2 = Bits(buf, 9, 5) * 3600.0 + Bits(buf, 14, 6) * 60.0 + Bits(buf, 20, 1) * 30.0 - kMoscowOffset;
    e.af0 = BitsSignMag(buf, 21, 24) * P2(-20) * 1000.0;
    e.M0 = BitsSignMag(buf, 45, 5) * P2(-30) * 1000.0;
    e.af1 = BitsSignMag(buf, 50, 27) * P2(-11) * 1000.0;
    e.health = static_cast<int32_t>(Bits(buf, 85, 3));
    const uint32_t tb = Bits(buf, 89, 7);
    e.e = BitsSignMag(buf, 101, 24) * P2(-20) * 1000.0;
    e.sqrtA = BitsSignMag(buf, 125, 5) * P2(-30) * 1000.0;
    e.deltaN = BitsSignMag(buf, 130, 27) * P2(-11) * 1000.0;
    e.weekD = BitsSignMag(buf, 166, 11) * P2(-40);
    e.i0 = BitsSignMag(buf, 181, 24) * P2(-20) * 1000.0;
    e.IDOT = BitsSignMag(buf, 205, 5) * P2(-30) * 1000.0;
    e.OMEGAdot = BitsSignMag(buf, 210, 27) * P2(-11) * 1000.0;
    e.tocSow = BitsSignMag(buf, 245, 22) * P2(-30);
    e.omega = Bits(buf, 272, 5);
    // The block carries no date: t_b falls on the Moscow day nearest the last epoch (UTC).
    e.toc.secondsOfWeek =
        gnsstime::MoscowTimeOfDayNear(tb * 900.0, lastSeconds - GetLeapSec(lastSeconds, leap_, lastTimeWeek));
    WSymdsBySys(&e.toc);
    if (leap_)
        e.toe = GetLeapSec(e.toc.secondsOfWeek, leap_, e.toc.week);
    return Finish;
}

DeGnss::Outcome DeGnss::GpsEph(ByteReader& r)
{
    const int32_t prn = r.I8(8);
    if (prn < 1 || prn > 32)
        return NotHandled;
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = prn;
    // Words 3 to 10 of each subframe, their 24 data bits in bits 29 to 6.
    for (size_t sf = 0; sf < 3; ++sf)
        for (size_t w = 3; w <= 10; ++w) {
            const uint32_t word = r.U32(16 + 40 * sf + 4 * (w - 1));
            uint8_t* out = gpsNavWords[sf * 8 + (w - 3)];
            out[0] = static_cast<uint8_t>(word >> 22);
            out[1] = static_cast<uint8_t>(word >> 14);
            out[2] = static_cast<uint8_t>(word >> 6);
        }
    const int32_t how = static_cast<int32_t>((r.U32(16 + 4) >> 6) & 0xFFFFFF);
    int32_t week = epoch.time.week != 0 ? epoch.time.week : options_ ? options_->defaultWeek : 0;
    // The 10-bit week goes to the first such week from the epochs' on, but never after today: ephemerides
    // of a year before the epochs' (a part of them alone among recordings of another year) keep their own.
    const int32_t tenBit = gpsNavWords[0][0] << 2 | gpsNavWords[0][1] >> 6;
    if (week > tenBit && tenBit + (week - tenBit + 1023) / 1024 * 1024 > gnsstime::CurrentGpsWeek())
        week -= 1024;
    DeGpsEph(&e, week, how);
    WSymdsBySys(&e.toc);
    return Finish;
}
