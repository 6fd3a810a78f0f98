// NovAtel ephemeris logs (decoded values and raw navigation words), almanac and ionosphere logs.
#include <cmath>
#include <cstring>
#include <optional>

#include "DeGnss.h"
#include "rtcm/BitReader.h"

namespace {
constexpr double kMoscowOffset = 10800.0;
constexpr int32_t kBdsWeekOffset = 1356;
// The numbers the logs give satellites within their system (BDS and Galileo PRNs, as the satellite numbering
// has room for), and the BDS week, 13 bits in the navigation message: a field outside them is no ephemeris.
constexpr uint32_t kMaxPrn = 64;
constexpr uint32_t kMaxBdsWeek = 8191;

bool PrnInRange(uint32_t prn)
{
    return prn >= 1 && prn <= kMaxPrn;
}
constexpr size_t kAlmanacRecord = 112;

// The Kepler doubles shared by the decoded-value logs of GPS (7) and Unicore BDS (1047).
struct KeplerAt {
    size_t offset;
    double GnssEph::*field;
};
constexpr KeplerAt kGpsKepler[] = {
    {76, &GnssEph::deltaN},  {84, &GnssEph::M0},        {92, &GnssEph::e},    {100, &GnssEph::omega},
    {108, &GnssEph::Cuc},    {116, &GnssEph::Cus},      {124, &GnssEph::Crc}, {132, &GnssEph::Crs},
    {140, &GnssEph::Cic},    {148, &GnssEph::Cis},      {156, &GnssEph::i0},  {164, &GnssEph::IDOT},
    {172, &GnssEph::OMEGA0}, {180, &GnssEph::OMEGAdot}, {200, &GnssEph::TGD},
};
// The doubles of the BDS decoded-value logs (1583, 1696) from their field start b.
constexpr KeplerAt kBdsKepler[] = {
    {8, &GnssEph::af0},     {16, &GnssEph::af1},      {24, &GnssEph::af2},    {40, &GnssEph::sqrtA},
    {48, &GnssEph::e},      {56, &GnssEph::omega},    {64, &GnssEph::deltaN}, {72, &GnssEph::M0},
    {80, &GnssEph::OMEGA0}, {88, &GnssEph::OMEGAdot}, {96, &GnssEph::i0},     {104, &GnssEph::IDOT},
    {112, &GnssEph::Cuc},   {120, &GnssEph::Cus},     {128, &GnssEph::Crc},   {136, &GnssEph::Crs},
    {144, &GnssEph::Cic},   {152, &GnssEph::Cis},
};
// Message 71 (ComNav), body offsets.
constexpr KeplerAt kComNavKepler[] = {
    {32, &GnssEph::tocSow}, {40, &GnssEph::af2},    {48, &GnssEph::af1},    {56, &GnssEph::af0},
    {64, &GnssEph::M0},     {72, &GnssEph::deltaN}, {80, &GnssEph::e},      {88, &GnssEph::sqrtA},
    {96, &GnssEph::OMEGA0}, {104, &GnssEph::i0},    {112, &GnssEph::omega}, {120, &GnssEph::OMEGAdot},
    {128, &GnssEph::IDOT},  {136, &GnssEph::Cuc},   {144, &GnssEph::Cus},   {152, &GnssEph::Crc},
    {160, &GnssEph::Crs},   {168, &GnssEph::Cic},   {176, &GnssEph::Cis},   {184, &GnssEph::TGD},
    {192, &GnssEph::TGD2},
};
// Message 1122 (Galileo).
constexpr KeplerAt kGalKepler[] = {
    {56, &GnssEph::sqrtA}, {64, &GnssEph::deltaN},  {72, &GnssEph::M0},        {80, &GnssEph::e},
    {88, &GnssEph::omega}, {96, &GnssEph::Cuc},     {104, &GnssEph::Cus},      {112, &GnssEph::Crc},
    {120, &GnssEph::Crs},  {128, &GnssEph::Cic},    {136, &GnssEph::Cis},      {144, &GnssEph::i0},
    {152, &GnssEph::IDOT}, {160, &GnssEph::OMEGA0}, {168, &GnssEph::OMEGAdot}, {232, &GnssEph::TGD},
    {240, &GnssEph::TGD2},
};

template <size_t N> void ReadDoubles(ByteReader& r, GnssEph& e, const KeplerAt (&table)[N], size_t base)
{
    for (const KeplerAt& k : table)
        e.*k.field = r.F64(base + k.offset);
}

// The header's time status of a receiver that does not know the time yet.
constexpr uint8_t kTimeUnknown = 20;

// The time a log's header gives (GPS week and milliseconds), in a system's seconds running behindGps
// behind GPS time; none while the receiver does not know the time.
struct HeaderTime {
    int32_t week;
    double seconds;
};

std::optional<HeaderTime> HeaderTimeOf(ByteReader& r, double behindGps)
{
    const int32_t week = r.U16(14);
    const int32_t ms = r.I32(16);
    if (r.U8(13) == kTimeUnknown || week <= 0 || ms < 0 || ms >= gnsstime::kSecondsPerWeek * 1000)
        return std::nullopt;
    HeaderTime t{week, ms / 1000.0 - behindGps};
    if (t.seconds < 0) {
        t.seconds += gnsstime::kSecondsPerWeek;
        --t.week;
    }
    return t;
}

// The decoded-value BDS and Galileo logs carry no transmission time. The header's time, when the receiver
// held the record, stands for it, counted from the record's week (toe's); toe does where the header has no
// time or one more than a day from toe (a record logged long after it was received).
double SentAt(const std::optional<HeaderTime>& t, double recordWeek, double toe)
{
    constexpr double kDay = 86400;
    if (!t)
        return toe;
    const double sent = gnsstime::SecondsInWeek(t->week, t->seconds, static_cast<int32_t>(recordWeek));
    return std::fabs(sent - toe) <= kDay ? sent : toe;
}

// A GLONASS sign-magnitude field: a sign bit (1 negative) and the magnitude.
double SignMag(rtcm::BitReader& b, int magnitudeBits)
{
    const bool negative = b.U(1) != 0;
    const double m = static_cast<double>(b.U(magnitudeBits));
    return negative ? -m : m;
}
} // namespace

void DeGnss::StartEph(GnssEph& e)
{
    ResetEph(e);
    status_->resultCode = ResultEph;
}

// Both GLONASS logs begin with the slot and the frequency number, which the options table keeps for the
// compressed range logs (slots 1..24 from index 0).
bool DeGnss::StartGloEph(ByteReader& r, GnssEph& e)
{
    StartEph(e);
    const int32_t slot = r.I16(28);
    if (slot < 38 || slot > 101)
        return false;
    e.sat = slot;
    const int32_t k = r.I16(30) - 7;
    e.OMEGA0 = k;
    if (options_ && slot < 38 + kGloSlots)
        options_->gloFreqNo[slot - 38] = static_cast<int8_t>(k);
    return true;
}

int32_t DeGnss::ComNavWeek(int32_t week) const
{
    // ComNav firmware counts the week modulo 1024 from the second roll-over on.
    return variant == VarComNav && week >= 1024 && week <= 1523 ? week + 1024 : week;
}

// Messages 7 (GPS) and 1047 (Unicore BDS) share their layout up to the clock terms.
int32_t DeGnss::DecodeKeplerLog(ByteReader& r, GnssEph& e)
{
    StartEph(e);
    e.ttm = r.F64(32);
    e.health = static_cast<int32_t>(r.U32(40));
    e.IODE = r.U32(44);
    e.toe = r.F64(60);
    e.sqrtA = std::sqrt(r.F64(68));
    ReadDoubles(r, e, kGpsKepler, 0);
    e.IODC = r.U32(188);
    e.toc.secondsOfWeek = r.F64(192);
    return r.I32(56);
}

void DeGnss::FinishKeplerLog(GnssEph& e, int32_t week)
{
    e.toc.week = week;
    e.weekD = week;
    WSymdsBySys(&e.toc);
    e.tocSow = ymdsWS(&e.toc);
}

int DeGnss::DecodeGpsEph(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    const int32_t week = ComNavWeek(DecodeKeplerLog(r, e));
    e.sat = r.U8(28);
    e.af0 = r.F64(208);
    e.af1 = r.F64(216);
    e.af2 = r.F64(224);
    e.accuracy = r.F64(244);
    FinishKeplerLog(e, week);
    // The week is subframe 1's, which goes with its time stamp (the transmission time); toe and toc sent late
    // in a week may lie in the next one. The record takes toe's week and counts the transmission time from it.
    if (e.ttm >= 0 && e.ttm < gnsstime::kSecondsPerWeek) {
        e.weekD = gnsstime::WeekNearReception(week, e.toe, week, e.ttm);
        e.toc.week = gnsstime::WeekNearReception(week, e.toc.secondsOfWeek, week, e.ttm);
        e.ttm = gnsstime::SecondsInWeek(week, e.ttm, static_cast<int32_t>(e.weekD));
        WSymdsBySys(&e.toc);
        e.tocSow = ymdsWS(&e.toc);
    }
    return 1;
}

int DeGnss::DecodeUnicoreBdsEph(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    const int32_t week = DecodeKeplerLog(r, e);
    const int32_t prn = r.U8(28);
    e.sat = prn < 161 ? prn + 256 : prn;
    e.TGD2 = r.F64(208);
    e.af0 = r.F64(216);
    e.af1 = r.F64(224);
    e.af2 = r.F64(232);
    e.accuracy = r.F64(252);
    if (variant != VarUnicore && variant != VarUnicoreFrame)
        ReDetect(VarUnicoreSeen);
    FinishKeplerLog(e, week);
    return 1;
}

int DeGnss::DecodeGpsRawEph(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    StartEph(e);
    e.sat = static_cast<int32_t>(r.U32(28));
    const int32_t referenceWeek = ComNavWeek(static_cast<int32_t>(r.U32(32)));
    constexpr size_t kSubframes = 40, kSubframeBytes = 30;
    for (size_t sf = 0; sf < 3; ++sf)
        for (size_t w = 2; w < 10; ++w)
            for (size_t b = 0; b < 3; ++b)
                gpsNavWords[sf * 8 + (w - 2)][b] = r.U8(kSubframes + sf * kSubframeBytes + w * 3 + b);
    const auto how = static_cast<int32_t>((r.U8(kSubframes + 3) << 16) | (r.U8(kSubframes + 4) << 8) |
                                          r.U8(kSubframes + 5));
    // The subframe 1 week is that of its sending, which the header gives once the receiver knows the time;
    // the last epoch may lie past the week's end from it (the record follows its subframes 2 and 3), and
    // the reference week is toe's. toe and toc, and the transmission time, are then those of the hand-over
    // word; the log's reference seconds are toe's.
    const int32_t sentWeek = r.U8(13) != kTimeUnknown ? r.U16(14) : 0;
    DeGpsEph(&e, sentWeek > 0 ? sentWeek : lastWeek > 0 ? lastWeek : referenceWeek, how);
    WSymdsBySys(&e.toc);
    return 1;
}

int DeGnss::DecodeBdsRawEph(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    StartEph(e);
    const uint32_t prn = r.U32(28), bdsWeek = r.U32(32);
    if (!PrnInRange(prn) || bdsWeek > kMaxBdsWeek)
        return 0;
    e.sat = static_cast<int32_t>(prn) + 256;
    const uint8_t* words = r.Ptr(40, sizeof navPages);
    if (words)
        std::memcpy(navPages, words, sizeof navPages);
    const int32_t week = static_cast<int32_t>(bdsWeek) + kBdsWeekOffset;
    DeBdsEph(&e, week);
    e.toc.week = week;
    e.toc.secondsOfWeek = r.U32(36);
    e.weekD = week;
    WSymdsBySys(&e.toc);
    return 1;
}

int DeGnss::DecodeBdsEph(ByteReader& r, int32_t id)
{
    GnssEph& e = *eph_;
    StartEph(e);
    e.sat = r.U8(28) + 256;
    const uint32_t bdsWeek = r.U32(32);
    if (bdsWeek > kMaxBdsWeek)
        return 0;
    // The log gives the BDS week; the record keeps toe's week in GPS weeks, as every BDS record does.
    const auto week = static_cast<int32_t>(bdsWeek);
    e.accuracy = r.F64(36);
    e.health = static_cast<int32_t>(r.U32(44));
    e.TGD = r.F64(48);
    size_t b = 56;
    if (id == 1696) {
        e.TGD2 = r.F64(56);
        b = 64;
    }
    e.IODC = r.U32(b);
    e.tocSow = r.U32(b + 4);
    e.IODE = r.U32(b + 32);
    e.toe = r.U32(b + 36);
    ReadDoubles(r, e, kBdsKepler, b);
    e.toc.secondsOfWeek = e.tocSow;
    e.toc.week = week;
    SetTimeSystem(e.toc, TimeSysBds);
    WSymdsBySys(&e.toc);
    e.weekD = week + kBdsWeekOffset;
    e.ttm = SentAt(HeaderTimeOf(r, gnsstime::kBdsBehindGps), e.weekD, e.toe);
    if (id == 1696 && variant != VarUnicoreFrame)
        ReDetect(VarNovatel);
    return 1;
}

int DeGnss::DecodeGalEph(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    StartEph(e);
    const uint32_t prn = r.U32(28);
    if (!PrnInRange(prn))
        return 0;
    e.sat = static_cast<int32_t>(prn) + 1024;
    e.accuracy = gnss::GalSisaMetres(r.U8(46));
    e.IODE = r.U32(48);
    e.toe = r.U32(52);
    ReadDoubles(r, e, kGalKepler, 0);
    // The I/NAV clock is applied last: it wins when both were received.
    for (const size_t at : {size_t{176}, size_t{204}}) {
        if (r.U32(at == 176 ? 32 : 36) != 1)
            continue;
        e.tocSow = r.U32(at);
        e.af0 = r.F64(at + 4);
        e.af1 = r.F64(at + 12);
        e.af2 = r.F64(at + 20);
    }
    // The log has no week of its own: toe and toc take the week that puts them within half a week of the
    // header's time (GST runs with GPS time), so that those of a week's last minutes logged after its end
    // stay in it.
    e.toc.week = r.I16(14);
    e.weekD = e.toc.week;
    const auto header = HeaderTimeOf(r, 0);
    if (header) {
        e.weekD = gnsstime::WeekNearReception(header->week, e.toe, header->week, header->seconds);
        e.toc.week = gnsstime::WeekNearReception(header->week, e.tocSow, header->week, header->seconds);
    }
    e.ttm = SentAt(header, e.weekD, e.toe);
    e.toc.secondsOfWeek = e.tocSow;
    WSymdsBySys(&e.toc);
    return 1;
}

int DeGnss::DecodeGloEph(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    if (!StartGloEph(r, e))
        return 0;
    const int32_t week = r.I16(34);
    const double t = r.I32(36) / 1000.0;
    const int32_t d = r.I32(40);
    e.health = static_cast<int32_t>(r.U32(52));
    e.af1 = r.F64(56);
    e.deltaN = r.F64(64);
    e.OMEGAdot = r.F64(72);
    e.af0 = r.F64(80);
    e.e = r.F64(88);
    e.i0 = r.F64(96);
    e.M0 = r.F64(104);
    e.sqrtA = r.F64(112);
    e.IDOT = r.F64(120);
    e.tocSow = r.F64(128);
    e.weekD = r.F64(144);
    e.af2 = static_cast<double>(r.U32(152)) - kMoscowOffset;
    e.omega = r.U32(164);
    e.toc.week = week;
    e.toc.secondsOfWeek = t + d - kMoscowOffset;
    e.toe = GetLeapSec(t, leap_, week);
    WSymdsBySys(&e.toc);
    return 1;
}

int DeGnss::DecodeGloRawEph(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    if (!StartGloEph(r, e))
        return 0;
    const auto week = static_cast<int32_t>(r.U32(36));
    const double s = r.I32(40) / 1000.0;
    const int32_t leap = GetLeapSec(s, leap_, week);
    e.toe = leap;
    e.toc.week = week;
    e.toc.secondsOfWeek = s - leap;
    WSymdsBySys(&e.toc);

    constexpr size_t kStrings[] = {48, 60, 72, 84};
    constexpr size_t kStringBytes = 11;
    constexpr double kKm = 1000.0;
    const double v = std::ldexp(1.0, -20) * kKm, a = std::ldexp(1.0, -30) * kKm,
                 x = std::ldexp(1.0, -11) * kKm;
    rtcm::BitReader b(r.Ptr(kStrings[0], kStringBytes), kStringBytes);
    b.Skip(12);
    const int32_t hours = static_cast<int32_t>(b.U(5)), minutes = static_cast<int32_t>(b.U(6));
    const int32_t half = static_cast<int32_t>(b.U(1));
    e.af2 = ((hours - 3) * 60 + minutes) * 60 + 30 * half;
    e.af0 = SignMag(b, 23) * v;
    e.M0 = SignMag(b, 4) * a;
    e.af1 = SignMag(b, 26) * x;
    b.Start(r.Ptr(kStrings[1], kStringBytes), kStringBytes);
    b.Skip(8);
    e.health = static_cast<int32_t>(b.U(3));
    b.Skip(13);
    e.e = SignMag(b, 23) * v;
    e.sqrtA = SignMag(b, 4) * a;
    e.deltaN = SignMag(b, 26) * x;
    b.Start(r.Ptr(kStrings[2], kStringBytes), kStringBytes);
    b.Skip(9);
    e.weekD = SignMag(b, 10) * std::ldexp(1.0, -40);
    b.Skip(4);
    e.i0 = SignMag(b, 23) * v;
    e.IDOT = SignMag(b, 4) * a;
    e.OMEGAdot = SignMag(b, 26) * x;
    b.Start(r.Ptr(kStrings[3], kStringBytes), kStringBytes);
    b.Skip(8);
    e.tocSow = SignMag(b, 21) * std::ldexp(1.0, -30);
    b.Skip(5);
    e.omega = static_cast<double>(b.U(5));
    return 1;
}

int DeGnss::DecodeComNavEph(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    StartEph(e);
    constexpr size_t kBody = kHeader;
    if (const uint8_t* body = r.Ptr(kBody, comNavEph.size()))
        std::memcpy(comNavEph.data(), body, comNavEph.size());
    e.health = r.U8(kBody + 3);
    const int32_t prn = r.U8(kBody + 4);
    e.sat = prn > 140 ? prn + 116 : prn;
    e.IODC = r.I16(kBody + 10);
    e.accuracy = r.I16(kBody + 12);
    const int32_t week = r.U16(kBody + 14);
    e.IODE = r.I32(kBody + 16);
    e.ttm = r.I32(kBody + 20);
    e.toe = r.F64(kBody + 24);
    e.toc.secondsOfWeek = e.toe;
    ReadDoubles(r, e, kComNavKepler, kBody);
    if (e.sat < 257) {
        e.toc.week = week + (week < 512 ? 2048 : 1024);
        e.weekD = e.toc.week;
    } else {
        // The week is BDS's, which the record keeps in GPS weeks.
        SetTimeSystem(e.toc, TimeSysBds);
        e.toc.week = week;
        e.weekD = week + kBdsWeekOffset;
    }
    WSymdsBySys(&e.toc);
    if (variant != VarComNav && variant != VarUnicoreFrame)
        ReDetect(VarComNavSeen);
    return 1;
}

int DeGnss::DecodeComNavBlocks(ByteReader& r, int32_t)
{
    GnssEph& e = *eph_;
    StartEph(e);
    if (variant != VarComNav && variant != VarUnicoreFrame)
        variant = VarComNavSeen;
    e.sat = r.U8(28) + 256;
    e.bdsSkip = 1;
    // Bytes 29 to 34 land as 32-bit integers in the halves of three doubles, as the receiver packs them.
    auto putWord = [](double& field, bool upper, uint32_t value) {
        uint64_t bits;
        std::memcpy(&bits, &field, sizeof bits);
        bits = upper ? (bits & 0xFFFFFFFFull) | (static_cast<uint64_t>(value) << 32)
                     : (bits & 0xFFFFFFFF00000000ull) | value;
        std::memcpy(&field, &bits, sizeof bits);
    };
    putWord(e.tocSow, true, r.U8(29));
    putWord(e.tocSow, false, r.U8(30));
    e.health = r.U8(31);
    putWord(e.weekD, false, r.U8(32));
    putWord(e.weekD, true, r.U8(33));
    putWord(e.af2, false, r.U8(34));
    e.af1 = r.U32(44);
    e.af0 = r.U32(48);
    e.toc.secondsOfWeek = e.af0;
    e.M0 = r.F64(52);
    double* const fromDeltaN[] = {&e.deltaN, &e.e,    &e.sqrtA, &e.OMEGA0, &e.OMEGAdot, &e.i0,      &e.IDOT,
                                  &e.omega,  &e.Cuc,  &e.Cus,   &e.Crc,    &e.Crs,      &e.Cic,     &e.Cis,
                                  &e.IODC,   &e.IODE, &e.ttm,   &e.TGD,    &e.TGD2,     &e.accuracy};
    size_t at = 60;
    for (double* field : fromDeltaN) {
        *field = r.F64(at);
        at += 8;
    }
    // The 21st double of the blocks and the one after them fill the record's two further doubles.
    const uint64_t first = r.U64(at);
    e.galSource = static_cast<int32_t>(first & 0xFFFFFFFFu);
    e.galFlag = static_cast<int32_t>(first >> 32);
    const uint64_t second = r.U64(228);
    std::memcpy(e.reserved, &second, sizeof second);
    e.toc.week = r.I16(14);
    e.toe = e.toc.week;
    WSymdsBySys(&e.toc);
    return 1;
}

int DeGnss::DecodeAlmanac(ByteReader& r, int32_t)
{
    nav.time.week = r.I16(14);
    nav.time.secondsOfWeek = r.I32(16) / 1000.0;
    WSymds(&nav.time);
    almanac.clear();
    const uint32_t count = FittingRecords(r, r.U32(28), 32, kAlmanacRecord);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 32 + i * kAlmanacRecord;
        Almanac& a = almanac[static_cast<int32_t>(i)];
        a.sat = static_cast<int32_t>(r.U32(at));
        a.week = r.I32(at + 4);
        a.toa = r.F64(at + 8);
        a.e = r.F64(at + 16);
        a.omegaDot = r.F64(at + 24);
        a.omega0 = r.F64(at + 32);
        a.omega = r.F64(at + 40);
        a.m0 = r.F64(at + 48);
        a.af0 = r.F64(at + 56);
        a.af1 = r.F64(at + 64);
        a.sqrtA = std::sqrt(r.F64(at + 80));
        a.inclination = r.F64(at + 88) + 0.9424777960769379;
        a.health = static_cast<int32_t>(r.U32(at + 100));
    }
    return 1;
}

int DeGnss::DecodeIono(ByteReader& r, int32_t id)
{
    NavTime(r);
    double* set = IonoToFill(id == 8 ? gnss::IonoGps : id == 1347 ? gnss::IonoQzss : gnss::IonoBds);
    const size_t from = id == 1590 ? 32 : 28;
    for (int i = 0; i < 8; ++i)
        set[i] = r.F64(from + 8 * i);
    if (id != 1590) {
        nav.time.week = static_cast<int32_t>(r.U32(92));
        nav.time.secondsOfWeek = r.I32(96);
        WSymds(&nav.time);
    }
    return 1;
}
