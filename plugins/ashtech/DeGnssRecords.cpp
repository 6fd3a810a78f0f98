// The two records: PBN (position, velocity, time of week) and MPC (one satellite's three measurement
// blocks, gathered into the epoch until the run's last record).
#include <cmath>
#include <cstring>

#include "DeGnss.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kHalfHour = 1800.0;
constexpr double kHalfWeek = 302400.0;
constexpr int32_t kGloFirst = 38; // satellites from here on carry GLONASS L2 C/A, below it L2 P

double F64Be(ByteReader& r, size_t o)
{
    const uint64_t bits = (uint64_t{r.U32Be(o)} << 32) | r.U32Be(o + 4);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float F32Be(ByteReader& r, size_t o)
{
    const uint32_t bits = r.U32Be(o);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Offsets of the three measurement blocks in an MPC record and of the fields within one.
constexpr size_t kL1CaBlock = 18, kL1PBlock = 47, kL2PBlock = 76;
constexpr size_t kSnr = 3, kPhase = 5, kRange = 13, kDoppler = 21;
} // namespace

// 1-32 GPS, 33-51 SBAS PRN 120-138, 52-65 GLONASS slots 1-14; no other number names a satellite.
int32_t DeGnss::SatelliteNumber(int32_t n)
{
    if (n >= 1 && n <= 32)
        return n;
    if (n >= 33 && n <= 51)
        return n + 1760;
    if (n >= 52 && n <= 65)
        return n - 14;
    return 0;
}

int DeGnss::DecodePosition(ByteReader& r)
{
    status_->resultCode = ResultOther;
    nav.flags |= gnss::NavPosition;
    ResetPosRecord(nav.pos);
    const double seconds = r.U32Be(11) / 1000.0;
    // The week in use is the host's; a time of week that falls back by more than half a week is the next one.
    if (pbnSeen_ && week_ != 0 && seconds < pbnSeconds_ - kHalfWeek)
        week_ += 1;
    nav.time.week = static_cast<int32_t>(week_);
    nav.time.secondsOfWeek = seconds;
    WSymds(&nav.time);
    pbnWeek_ = static_cast<int32_t>(week_);
    pbnSeconds_ = seconds;
    pbnSeen_ = true;

    std::memcpy(nav.pos.refStation, r.Ptr(15, 4), 4);
    nav.pos.refStation[4] = 0;
    nav.pos.x = F64Be(r, 19);
    nav.pos.y = F64Be(r, 27);
    nav.pos.z = F64Be(r, 35);
    nav.pos.velN = F32Be(r, 47);
    nav.pos.velE = F32Be(r, 51);
    nav.pos.velD = F32Be(r, 55);

    nav.flags |= gnss::NavDop;
    nav.pdop = static_cast<float>(r.U16Be(63) / 100.0);
    nav.gdop = nav.hdop = nav.vdop = nav.tdop = nav.dop6 = -1.0f;
    return 1;
}

// The tag counts within the half hour of the last PBN time; a run of records that lies more than a
// quarter hour before that time belongs to the next half hour (the PBN of the previous epoch came before
// the half hour's turn).
double DeGnss::EpochSeconds(uint32_t tag) const
{
    double s = std::floor(pbnSeconds_ / kHalfHour) * kHalfHour + tag / 20.0;
    if (pbnSeconds_ - s > kHalfHour / 2)
        s += kHalfHour;
    return s;
}

void DeGnss::StoreBlock(ByteReader& r, size_t at, SatObs& sat, int32_t code, bool always)
{
    const double snr = r.U8(at + kSnr);
    const double phase = F64Be(r, at + kPhase);
    // A P block without a carrier phase but with a signal is not tracked.
    if (!always && phase == 0 && snr != 0)
        return;
    std::map<int32_t, double>& kinds = sat.obs[code];
    kinds[gnss::KindCnr] = snr;
    kinds[gnss::KindRange] = F64Be(r, at + kRange) * gnss::kSpeedOfLight;
    kinds[gnss::KindPhase] = phase;
    kinds[gnss::KindDoppler] = static_cast<int32_t>(r.U32Be(at + kDoppler)) * 0.0001;
}

int DeGnss::DecodeMeasurements(ByteReader& r)
{
    recordsToCome_ = r.U8(13);
    epoch.time.week = pbnWeek_;
    epoch.time.secondsOfWeek = EpochSeconds(r.U16Be(11));
    WSymds(&epoch.time);

    // The channel byte (17) is the receiver's tracking channel, not a GLONASS frequency number.
    if (const int32_t sat = SatelliteNumber(r.U8(14))) {
        SatObs& so = FindOrAddSat(sat);
        SatGeom& g = epoch.geometry[sat];
        g.elevation = r.U8(15) * kPi / 180.0;
        g.azimuth = r.U8(16) * kPi / 90.0;
        StoreBlock(r, kL1CaBlock, so, 0, true);
        StoreBlock(r, kL1PBlock, so, 1, false);
        StoreBlock(r, kL2PBlock, so, sat < kGloFirst ? 11 : 10, true);
    }
    return recordsToCome_ == 0 ? 1 : 0;
}
