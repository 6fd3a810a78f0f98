// SBF broadcast ephemerides of GPS (5891), QZSS (4095), BDS (4081), Galileo (4002) and GLONASS (4004) into
// the host's ephemeris record.
#include <cmath>

#include "DeGnss.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kWeek = 604800.0;
constexpr double kBdsBehindGps = 14.0; // BDS time is GPS time less 14 s

// The week, counted from the reception week, that puts a time of week within half a week of the reception
// time: an ephemeris sent late in a week may already refer to the next one.
int32_t WeekNear(int32_t receptionWeek, double receptionSeconds, double secondsOfWeek)
{
    const double ahead = secondsOfWeek - receptionSeconds;
    if (ahead >= kWeek / 2)
        return receptionWeek - 1;
    if (ahead < -kWeek / 2)
        return receptionWeek + 1;
    return receptionWeek;
}

// The block's health bits (per signal: a flag that the signal's bits were received, its two status bits
// and its validity bit; E1-B from bit 0, E5b from bit 4, E5a from bit 8) in RINEX's places: validity and
// status of E1-B at bits 0 and 1-2, of E5a at 3 and 4-5, of E5b at 6 and 7-8.
int32_t GalileoHealth(uint32_t block)
{
    constexpr struct {
        int from, to;
    } kSignals[] = {{0, 0}, {8, 3}, {4, 6}};
    uint32_t health = 0;
    for (const auto& s : kSignals) {
        const uint32_t bits = block >> s.from;
        if (bits & 1)
            health |= ((bits >> 3 & 1) | (bits >> 1 & 3) << 1) << s.to;
    }
    return static_cast<int32_t>(health);
}
} // namespace

// The reception time (GPS time, tow at 8 and week at 12) dates toe and toc; BDS seconds run 14 s behind.
// It stands for the transmission time, in the system's own seconds counted from the record's week (toe's).
void DeGnss::DateEph(GnssEph& e, ByteReader& r, double behindGps)
{
    int32_t week = r.U16(12);
    double seconds = r.U32(8) * 0.001 - behindGps;
    if (seconds < 0) {
        seconds += kWeek;
        --week;
    }
    e.weekD = WeekNear(week, seconds, e.toe);
    e.ttm = gnsstime::SecondsInWeek(week, seconds, static_cast<int32_t>(e.weekD));
    e.toc.week = WeekNear(week, seconds, e.tocSow);
    e.toc.secondsOfWeek = e.tocSow;
    WSymdsBySys(&e.toc);
}

struct DeGnss::KeplerHead {
    bool mapSvid; // the satellite byte is an SVID to map (not a GPS PRN)
    // The URA index, also kept as it stands in the first further field, and the table of its metres.
    size_t accuracy;
    double (*accuracyMetres)(int index);
    size_t health;
    size_t iodc;
    bool wideIodc; // u16 rather than a byte
    size_t iode;
    size_t tgd;
    size_t tgd2;      // 0: none
    double behindGps; // s the system's time runs behind GPS time
    bool l2AndFit;    // GPS and QZSS: codes on L2 at 18, the L2 P data flag at 21, the fit interval flag at 26
};

namespace {
constexpr DeGnss::KeplerHead kGpsHead = {false, 19, gnss::GpsUraMetres, 20, 22, true, 24, 28, 0, 0, true};
constexpr DeGnss::KeplerHead kQzssHead = {true, 19, gnss::GpsUraMetres, 20, 22, true, 24, 28, 0, 0, true};
constexpr DeGnss::KeplerHead kBdsHead = {true, 18, gnss::BdsUraMetres, 19, 20, false, 21,
                                         24,   28, kBdsBehindGps, false};
} // namespace

bool DeGnss::DecodeKeplerEph(ByteReader& r, const KeplerHead& h)
{
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = h.mapSvid ? SvidToSat(r.U8(14)) : r.U8(14);
    e.galSource = r.U8(h.accuracy);
    e.accuracy = h.accuracyMetres(r.U8(h.accuracy));
    e.health = r.U8(h.health);
    e.IODC = h.wideIodc ? r.U16(h.iodc) : r.U8(h.iodc);
    e.IODE = r.U8(h.iode);
    if (h.l2AndFit)
        gnss::KeepL2AndFit(e, r.U8(18), r.U8(21), r.U8(26), h.mapSvid);
    e.TGD = r.F32(h.tgd);
    if (h.tgd2)
        e.TGD2 = r.F32(h.tgd2);
    e.tocSow = r.U32(32);
    e.af2 = r.F32(36);
    e.af1 = r.F32(40);
    e.af0 = r.F32(44);
    e.Crs = r.F32(48);
    e.deltaN = r.F32(52) * kPi;
    e.M0 = r.F64(56) * kPi;
    e.Cuc = r.F32(64);
    e.e = r.F64(68);
    e.Cus = r.F32(76);
    e.sqrtA = r.F64(80);
    e.toe = r.U32(88);
    e.Cic = r.F32(92);
    e.OMEGA0 = r.F64(96) * kPi;
    e.Cis = r.F32(104);
    e.i0 = r.F64(108) * kPi;
    e.Crc = r.F32(116);
    e.omega = r.F64(120) * kPi;
    e.OMEGAdot = r.F32(128) * kPi;
    e.IDOT = r.F32(132) * kPi;
    DateEph(e, r, h.behindGps);
    return true;
}

bool DeGnss::DecodeGpsEph(ByteReader& r)
{
    return DecodeKeplerEph(r, kGpsHead);
}

bool DeGnss::DecodeQzssEph(ByteReader& r)
{
    return DecodeKeplerEph(r, kQzssHead);
}

bool DeGnss::DecodeBdsEph(ByteReader& r)
{
    return DecodeKeplerEph(r, kBdsHead);
}

bool DeGnss::DecodeGalEph(ByteReader& r)
{
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = SvidToSat(r.U8(14));
    e.sqrtA = r.F64(16);
    e.M0 = r.F64(24) * kPi;
    e.e = r.F64(32);
    e.i0 = r.F64(40) * kPi;
    e.omega = r.F64(48) * kPi;
    e.OMEGA0 = r.F64(56) * kPi;
    e.OMEGAdot = r.F32(64) * kPi;
    e.IDOT = r.F32(68) * kPi;
    e.deltaN = r.F32(72) * kPi;
    e.Cuc = r.F32(76);
    e.Cus = r.F32(80);
    e.Crc = r.F32(84);
    e.Crs = r.F32(88);
    e.Cic = r.F32(92);
    e.Cis = r.F32(96);
    e.toe = r.U32(100);
    e.tocSow = r.U32(104);
    e.af2 = r.F32(108);
    e.af1 = r.F32(112);
    e.af0 = r.F64(116); // double precision, unlike the other clock terms
    // IODnav, behind the two week fields; RINEX prints it in the IODE place.
    e.IODE = e.IODC = r.U16(128);
    // The source byte has bit 1 for I/NAV, bit 4 for F/NAV: F/NAV is RINEX's data-source bit 1, I/NAV bit
    // 0. Each message gives the SISA and clock of its own signal pair (E1/E5b for I/NAV, E1/E5a for F/NAV).
    const bool fNav = (r.U8(15) & 0x10) != 0;
    e.galSource = fNav ? 1 : 0;
    e.accuracy = gnss::GalSisaMetres(r.U8(fNav ? 133 : 134));
    e.health = GalileoHealth(r.U16(130));
    e.TGD = r.F32(136);  // BGD E1/E5a
    e.TGD2 = r.F32(140); // BGD E1/E5b
    DateEph(e, r, 0);
    return true;
}

bool DeGnss::DecodeGloEph(ByteReader& r)
{
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = r.U8(14);
    e.OMEGA0 = r.U8(15) - 8;
    // Positions, velocities and accelerations in the places the host reads for GLONASS, km turned into m.
    double* const axes[3][3] = {
        {&e.af1, &e.af0, &e.M0}, {&e.deltaN, &e.e, &e.sqrtA}, {&e.OMEGAdot, &e.i0, &e.IDOT}};
    for (int a = 0; a < 3; ++a) {
        *axes[a][0] = r.F64(16 + 8 * a) * 1000.0;
        *axes[a][1] = r.F32(40 + 4 * a) * 1000.0;
        *axes[a][2] = r.F32(52 + 4 * a) * 1000.0;
    }
    e.weekD = r.F32(64);
    e.tocSow = r.F32(68);
    const uint32_t toe = r.U32(76);
    // A record sent late in a week may refer to the next one.
    const int32_t week = WeekNear(r.U16(12), r.U32(8) * 0.001, toe);
    const int32_t leap = GetLeapSec(toe, leap_, week);
    e.toe = leap;
    // The block has no frame time (72 holds the L1/L2 time difference): the reception time stands for it,
    // in seconds of the UTC day.
    e.af2 = std::fmod(r.U32(8) * 0.001 - leap + kWeek, 86400.0);
    e.toc.week = week;
    e.toc.secondsOfWeek = static_cast<double>(toe) - leap;
    WSymdsBySys(&e.toc);
    e.health = r.U8(90);
    e.omega = 0;
    return true;
}
