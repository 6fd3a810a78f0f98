// RETSVDATA (packet 0x55): broadcast ephemerides, satellite records and the ionosphere parameters.
#include <cstdlib>
#include <cstring>

#include "DeGnss.h"

using namespace trimble;

namespace {
constexpr uint32_t kNavSatRecords = 0x20;

// The fifteen orbit doubles share one order in every Keplerian layout; angles come in semicircles.
struct OrbitField {
    double GnssEph::*field;
    bool timesPi;
};
constexpr OrbitField kOrbit[] = {
    {&GnssEph::Crs, false},   {&GnssEph::deltaN, true},   {&GnssEph::M0, true},     {&GnssEph::Cuc, true},
    {&GnssEph::e, false},     {&GnssEph::Cus, true},      {&GnssEph::sqrtA, false}, {&GnssEph::Cic, true},
    {&GnssEph::OMEGA0, true}, {&GnssEph::Cis, true},      {&GnssEph::i0, true},     {&GnssEph::Crc, false},
    {&GnssEph::omega, true},  {&GnssEph::OMEGAdot, true}, {&GnssEph::IDOT, true},
};

void ReadOrbit(BeReader& d, size_t at, GnssEph& e)
{
    for (const OrbitField& f : kOrbit) {
        e.*f.field = d.F64(at) * (f.timesPi ? kPi : 1.0);
        at += 8;
    }
}

// The third int32 behind the accuracy field lies in the record's spare bytes.
void SetThirdInt(GnssEph& e, int32_t v)
{
    std::memcpy(e.reserved, &v, sizeof v);
}
} // namespace

int DeGnss::RetSvData(BeReader& d)
{
    const int sub = d.U8(0);
    switch (sub) {
    case 1:
    case 21:
    case 25:
    case 14: return KeplerEph(d, sub);
    case 11: return GalileoEph(d);
    case 9: return GlonassEph(d);
    case 23: return SbasEph(d);
    case 2: {
        nav.map2.clear();
        const double sow = d.U32(2);
        nav.time.secondsOfWeek = sow;
        nav.time.week = d.U16(6);
        WSymds(&nav.time);
        nav.map2[d.U8(1)] = sow;
        nav.flags |= kNavSatRecords;
        status_->resultCode = ResultOther;
        return 1;
    }
    case 3: {
        double* set = IonoToFill(gnss::IonoGps);
        for (int i = 0; i < 8; ++i)
            set[i] = d.F64(2 + 8 * i);
        status_->resultCode = ResultOther;
        return 1;
    }
    default: status_->messageCode = 0x55 * 256 + sub; return 1;
    }
}

// GPS, BDS and IRNSS share one layout; QZSS has it one byte further on, after a byte of its own.
int DeGnss::KeplerEph(BeReader& d, int sub)
{
    if (!eph_)
        return 1;
    GnssEph& e = *eph_;
    ResetEph(e);
    const bool qzss = sub == 14;
    const size_t k = qzss ? 1 : 0;
    const int prn = d.U8(1);
    e.sat = sub == 1 ? prn : sub == 21 ? prn + 256 : sub == 25 ? prn + 2048 : prn + 1088;
    if (sub == 1 && prn > 32)
        return 0;
    // A record shorter than its layout is refused rather than stored with missing fields.
    if (!d.Has(0, 175 + (qzss ? 0 : 1)))
        return 1;
    if (qzss)
        e.galSource = d.U8(2);
    const int32_t week = d.I16(2 + k);
    e.toc.week = week;
    e.weekD = week;
    // An ephemeris more than a week from the week records dated among ephemerides go on in (a part of
    // ephemerides alone of another year between them) dates itself, not the records after it.
    const bool datesRecords = !lastWeekAmongRecords || lastWeek == 0 || std::abs(week - lastWeek) <= 1;
    e.IODC = d.I16(4 + k);
    e.IODE = d.U8(7 + k);
    e.ttm = d.U32(8 + k);
    const double bdsShift = sub == 21 ? 14.0 : 0.0;
    e.tocSow = d.U32(12 + k) - bdsShift;
    e.toe = d.U32(16 + k) - bdsShift;
    e.toc.secondsOfWeek = sub == 1 || sub == 25 ? e.toe : e.tocSow;
    e.TGD = d.F64(20 + k);
    e.af2 = d.F64(28 + k);
    e.af1 = d.F64(36 + k);
    e.af0 = d.F64(44 + k);
    ReadOrbit(d, 52 + k, e);
    if (qzss) {
        e.health = (d.U8(173) >> 4) & 1;
        e.accuracy = gnss::GpsUraMetres((d.U8(174) >> 3) & 0x0F);
    } else {
        const uint16_t flags = d.U16(174);
        e.health = (flags & 0x3F0) ? 1 : 0;
        // Bit 0: the L2 P data flag, bits 1-2: the codes on L2, bit 10: the fit interval flag.
        if (sub == 1)
            gnss::KeepL2AndFit(e, flags >> 1, flags, flags >> 10, false);
        // The GPS URA index sits in bits 11-14 of the same word; a solver weights the satellite by it,
        // so it is kept rather than left at 0 (which reads as the best accuracy).
        if (sub == 1)
            e.accuracy = gnss::GpsUraMetres((flags >> 11) & 0x0F);
        if (datesRecords) {
            lastWeek = week;
            lastWeekSeconds = -1;
            lastWeekAmongRecords = lastRt17Seconds >= 0;
        }
    }
    // A GPS record's week is the week its subframes were received in (ttm): one received on the last hours
    // of a week has its toe and toc at the start of the next.
    if (sub == 1 && e.ttm >= 0 && e.ttm < gnsstime::kSecondsPerWeek) {
        e.weekD = gnsstime::WeekNearReception(week, e.toe, week, e.ttm);
        e.toc.week = gnsstime::WeekNearReception(week, e.toc.secondsOfWeek, week, e.ttm);
        if (datesRecords) {
            lastWeekSeconds = e.ttm;
            lastWeekReceived = true;
        }
        // The record counts its transmission time from toe's week.
        e.ttm = gnsstime::SecondsInWeek(week, e.ttm, static_cast<int32_t>(e.weekD));
    }
    WSymdsBySys(&e.toc);
    status_->resultCode = ResultEph;
    return 1;
}

int DeGnss::GalileoEph(BeReader& d)
{
    if (!eph_)
        return 1;
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = d.U8(1) + 1024;
    if (!d.Has(0, 184))
        return 1;
    e.galSource = d.U8(2);
    const int32_t week = d.I16(3);
    e.toc.week = week;
    e.weekD = week;
    e.ttm = d.U32(5);
    e.IODE = d.I16(9);
    e.toe = d.U32(11);
    ReadOrbit(d, 15, e);
    e.accuracy = gnss::GalSisaMetres(d.U8(135));
    e.health = d.I16(136) >> 5;
    e.tocSow = d.U32(138);
    e.toc.secondsOfWeek = e.tocSow;
    e.af0 = d.F64(142);
    e.af1 = d.F64(150);
    e.af2 = d.F64(158);
    e.TGD = d.F64(166);
    e.galFlag = d.U8(174);
    e.TGD2 = d.F64(175);
    SetThirdInt(e, d.U8(183));
    WSymdsBySys(&e.toc);
    status_->resultCode = ResultEph;
    return 1;
}

int DeGnss::GlonassEph(BeReader& d)
{
    if (!eph_)
        return 1;
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = d.U8(1) + 37;
    if (!d.Has(0, 125))
        return 1;
    const int32_t week = d.I16(2);
    e.toc.week = week;
    lastWeek = week;
    const int leap = d.U8(17);
    e.toc.secondsOfWeek = static_cast<double>(d.U32(4)) - leap;
    lastWeekSeconds = -1;
    e.toe = leap;
    // Frame time: Moscow time of day back to UTC.
    e.af2 = static_cast<double>(static_cast<int64_t>(d.U32(19)) - 10800);
    e.omega = d.U8(23);
    e.OMEGA0 = d.I8(25);
    e.health = d.U8(26);
    // Position, velocity and acceleration per axis, in the framework's GLONASS places.
    double GnssEph::*const kAxes[3][3] = {{&GnssEph::af1, &GnssEph::af0, &GnssEph::M0},
                                          {&GnssEph::deltaN, &GnssEph::e, &GnssEph::sqrtA},
                                          {&GnssEph::OMEGAdot, &GnssEph::i0, &GnssEph::IDOT}};
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 3; ++k)
            e.*kAxes[axis][k] = d.F64(29 + 24 * axis + 8 * k);
    e.tocSow = d.F64(109);
    e.weekD = d.F64(117);
    WSymdsBySys(&e.toc);
    status_->resultCode = ResultEph;
    return 1;
}

int DeGnss::SbasEph(BeReader& d)
{
    if (!eph_)
        return 1;
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = d.U8(1) + 1673;
    if (!d.Has(0, 98))
        return 1;
    e.toc.week = d.I16(2);
    e.toc.secondsOfWeek = d.U32(4);
    e.weekD = e.toc.secondsOfWeek;
    e.IDOT = d.U8(8);
    e.sqrtA = d.U8(9);
    double GnssEph::*const kFields[] = {&GnssEph::af2,    &GnssEph::af1, &GnssEph::af0,    &GnssEph::M0,
                                        &GnssEph::deltaN, &GnssEph::e,   &GnssEph::OMEGA0, &GnssEph::OMEGAdot,
                                        &GnssEph::i0,     &GnssEph::toe, &GnssEph::tocSow};
    size_t at = 10;
    for (double GnssEph::*f : kFields) {
        e.*f = d.F64(at);
        at += 8;
    }
    WSymdsBySys(&e.toc);
    status_->resultCode = ResultEph;
    return 1;
}
