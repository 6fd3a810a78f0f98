// GREIS decoder: descriptor, frame check, the message table and the messages with a layout of their own.
#include "DeGnss.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/Geodetic.h"

namespace {
constexpr double kC = gnss::kSpeedOfLight;
constexpr double kPi = 3.141592653589793;
constexpr double kMoscowOffset = 10800.0;

double FreqL1(int32_t sat, int32_t k)
{
    return sat >= 37 ? 1602e6 + 562500.0 * k : 1.57542e9;
}
double FreqL2(int32_t sat, int32_t k)
{
    return sat >= 37 ? 1246e6 + 437500.0 * k : 1.2276e9;
}
} // namespace

using W = DeGnss::Width;
using O = DeGnss::Op;

namespace {
// Bytes of one value of each width.
constexpr size_t WidthBytes(W w)
{
    constexpr size_t kBytes[] = {1, 2, 4, 4, 4, 8};
    return kBytes[static_cast<int>(w)];
}
} // namespace

// In pattern order: the host's pattern index is the row. Rows with a handler have a layout of their own;
// the others hold one value per satellite of the list (or nothing this decoder keeps).
const DeGnss::Message DeGnss::kTable[kMessages] = {
    {"SI", &DeGnss::SatList, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"PG", &DeGnss::Position, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"GT", &DeGnss::GpsTime, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"GE", &DeGnss::GpsEph, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"RC", nullptr, W::F64, 0, gnss::KindRange, O::Value, 1, 0, kC, false},
    {"DC", nullptr, W::I32, 0, gnss::KindDoppler, O::Value, -1e-4, 0, 1, false},
    {"EC", nullptr, W::U8, 0, gnss::KindCnr, O::Value, 1, 0, 1, false},
    {"TC", nullptr, W::I16, 0, gnss::KindLockTime, O::Value, 1, 0, 1, false},
    {"CP", nullptr, W::F32, 0, gnss::KindPhase, O::PhaseL1, 1, 0, 1, false},
    {"1R", nullptr, W::F32, 1, gnss::KindRange, O::PlusRange, 1, 0, kC, false},
    {"1P", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"2R", nullptr, W::F32, 11, gnss::KindRange, O::PlusRange, 1, 0, kC, false},
    {"2P", nullptr, W::F32, 11, gnss::KindPhase, O::PhaseL2, 1, 0, 1, false},
    {"E1", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"D2", nullptr, W::I32, 11, gnss::KindDoppler, O::Value, -1e-4, 0, 1, false},
    {"E2", nullptr, W::U8, 11, gnss::KindCnr, O::Value, 1, 0, 1, false},
    {"PV", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"PC", nullptr, W::F64, 0, gnss::KindPhase, O::Value, 1, 0, 1, true},
    {"NN", &DeGnss::GloSlots, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"NE", &DeGnss::GloEph, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"EL", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"FC", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"GA", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"NA", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"SS", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"ST", &DeGnss::SolutionTime, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"DP", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"rc", nullptr, W::I32, 0, gnss::KindRange, O::Value, 1e-11, 0.075, kC, false},
    {"cp", nullptr, W::I32, 0, gnss::KindPhase, O::PhaseL1, 0x1p-40, 0, 1, false},
    {"2r", nullptr, W::I16, 11, gnss::KindRange, O::PlusRange, 1e-11, 2e-7, kC, false},
    {"2p", nullptr, W::I32, 11, gnss::KindPhase, O::PhaseL2, 0x1p-40, 0, 1, false},
    {"~~", &DeGnss::ReceiverTime, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"::", &DeGnss::EpochTime, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"BI", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"RD", &DeGnss::ReceiverDate, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"TO", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"DO", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"MF", nullptr, W::U8, 0, 0, O::None, 0, 0, 1, false},
    {"P1", nullptr, W::F64, 1, gnss::KindPhase, O::Value, 1, 0, 1, true},
    {"P2", nullptr, W::F64, 11, gnss::KindPhase, O::Value, 1, 0, 1, true},
    {"R1", nullptr, W::F64, 1, gnss::KindRange, O::Value, 1, 0, kC, true},
    {"R2", nullptr, W::F64, 11, gnss::KindRange, O::Value, 1, 0, kC, true},
    {"D1", nullptr, W::I32, 1, gnss::KindDoppler, O::Value, -1e-4, 0, 1, false},
};

void DeGnss::FillDescriptor(PluginDescriptor* d, DeGnss* instance)
{
    d->instance = instance;
    std::snprintf(d->version, sizeof d->version, "%s%06d", "03.03.181113.", GetBuildDate());
    for (int i = 0; i < kMessages; ++i) {
        std::memcpy(d->sync[i], kTable[i].id, 2);
        d->syncLen[i] = 2;
        d->headerLen[i] = 5;
        // The frame ends with the checksum: the line end behind a message stands between messages, so that
        // a message that other bytes follow straight away (a part of another format) is whole all the same.
        d->lenAdd[i] = 5;
    }
    d->syncLen[kMessages] = 0;
    d->keepBytes = 1;
    std::snprintf(d->name, sizeof d->name, "%s", "JAVA");
    d->typeId = kTypeId;
    std::snprintf(d->messages, sizeof d->messages, "%s",
                  "SI PG GT GE RC DC EC TC CP 1R 1P 2R 2P E1 D2 E2 PV PC NN NE EL FC GA NA SS ST DP rc cp 2r "
                  "2p ~~ :: BI RD TO DO MF P1 P2");
}

int32_t DeGnss::BodyLength(const uint8_t* header)
{
    if (!header)
        return -1;
    int32_t n = 0;
    for (int i = 2; i < 5; ++i) {
        const uint8_t c = header[i];
        int32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return -1;
        n = n * 16 + digit;
    }
    return n;
}

// A header imitated by other bytes (inside a message the decoder does not know) may claim a length that
// reaches over real messages, and its check byte matches one time in 256: a message of a fixed layout has
// its length, and one value per satellite a whole number of values, or it is none.
bool DeGnss::BodyFits(const uint8_t* frame, int32_t body)
{
    static constexpr struct {
        char id[3];
        int32_t body; // the check byte included
    } kFixed[] = {{"~~", 5}, {"::", 5}, {"ST", 6}, {"RD", 6}, {"GT", 7}, {"PG", 30}};
    for (const auto& f : kFixed)
        if (frame[0] == f.id[0] && frame[1] == f.id[1])
            return body == f.body;
    for (const Message& m : kTable)
        if (frame[0] == m.id[0] && frame[1] == m.id[1] && !m.handler && m.op != Op::None)
            return static_cast<size_t>(body - 1) % WidthBytes(m.width) == 0;
    return true;
}

int DeGnss::CheckFrame(const uint8_t* frame, int32_t length)
{
    // The message is its header and body, the checksum last; bytes behind it are not its own.
    const int32_t body = BodyLength(frame && length >= static_cast<int32_t>(kBody) ? frame : nullptr);
    const int32_t message = static_cast<int32_t>(kBody) + body;
    if (body < 1 || length < message || !BodyFits(frame, body))
        return 0;
    auto rotate = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 6)); };
    uint8_t cs = 0;
    for (int32_t i = 0; i < message - 1; ++i)
        cs = static_cast<uint8_t>(rotate(cs) ^ frame[i]);
    return rotate(cs) == frame[message - 1] ? 1 : 0;
}

int32_t DeGnss::FixWeek(int32_t week, int32_t defaultWeek)
{
    constexpr int32_t kRollover = 1024;
    if (week < 0 || week >= kRollover)
        return week;
    if (defaultWeek > 0)
        return week + kRollover * static_cast<int32_t>(
                                      std::lround(static_cast<double>(defaultWeek - week) / kRollover));
    const int32_t earliest = gnsstime::CurrentGpsWeek() - (kRollover - 1);
    while (week < earliest)
        week += kRollover;
    return week;
}

int DeGnss::Decode(uint8_t* frame, int32_t length, int32_t message, uint8_t* rawBuffer, int32_t* rawCapacity,
                   int32_t* rawCount, DecodeResultBlock* block, const double* leapTable)
{
    if (etype::BeginDecode(*this, block, frame, length, rawBuffer, rawCapacity, rawCount) ==
        etype::Begin::ReturnZero) {
        if (length == 0)
            lastWeek = 0;
        return 0;
    }
    status_ = etype::StatusOf(block);
    options_ = etype::OptionsOf(block);
    eph_ = etype::EphOf(block);
    leap_ = leapTable;
    if (!status_)
        return 0;
    status_->resultCode = ResultNothing;
    if (message < 0 || message >= kMessages) {
        int32_t code = 0;
        std::memcpy(&code, frame, static_cast<size_t>(std::min(length, 4)));
        status_->messageCode = code;
        status_->resultCode = ResultNotHandled;
        return 1;
    }
    // The handlers count the message's length with a line end behind its checksum, whether the frame
    // holds one or not: the body without its checksum byte is that length less two.
    if (const int32_t body = BodyLength(length >= static_cast<int32_t>(kBody) ? frame : nullptr); body >= 0)
        length = std::min(length, static_cast<int32_t>(kBody) + body) + 1;
    ByteReader r(frame, static_cast<size_t>(std::max(length - 2, 0)));
    const Message& m = kTable[message];
    const int result = m.handler ? (this->*m.handler)(r, length) : PerSatellite(m, r);
    if (result && status_->resultCode != ResultEph) {
        UpdateSignalKeys();
        const uint32_t bits = options_ ? options_->optionBits : 0;
        if (bits & OptLossOfLock)
            SetLossOfLock();
        if ((bits & OptClockJumpRepair) && options_)
            RepairClockJump(options_->gloFreqNo);
    }
    return result;
}

int DeGnss::PerSatellite(const Message& m, ByteReader& r)
{
    // Values between an epoch handed out and the next receiver time or list begin a log cut off at its
    // start: the list held (of the log before) does not name their satellites.
    valuesSince_ = valuesSince_ || m.op != Op::None;
    if (m.op == Op::None || handedOut_)
        return 0;
    const size_t width = WidthBytes(m.width);
    // After a leap ahead the list held may be a log before's: values of another count of satellites are
    // not named by it.
    if (leapt_ && r.size() != kBody + width * static_cast<size_t>(satCount))
        return 0;
    for (int32_t i = 0; i < satCount; ++i) {
        const size_t at = kBody + width * static_cast<size_t>(i);
        if (!r.Has(at, width))
            break; // a body shorter than the list: the rest has no value
        if (satNumber[i] == 0)
            continue;
        double v = 0;
        // The largest value of a signed field says the receiver has none for this satellite.
        switch (m.width) {
        case W::U8: v = r.U8(at); break;
        case W::I16:
            if (r.I16(at) == INT16_MAX)
                continue;
            v = r.I16(at);
            break;
        case W::I32:
            if (r.I32(at) == INT32_MAX)
                continue;
            v = r.I32(at);
            break;
        case W::U32: v = r.U32(at); break;
        case W::F32: v = r.F32(at); break;
        case W::F64: v = r.F64(at); break;
        }
        if (m.nanIsZero && std::isnan(v))
            v = 0;
        SatObs& sat = FindOrAddSat(satNumber[i]);
        // Values derived from the C/A pseudorange need one: none is made up.
        double range = 0;
        if (m.op != Op::Value) {
            auto ca = sat.obs.find(0);
            if (ca == sat.obs.end() || !ca->second.count(gnss::KindRange))
                continue;
            range = ca->second.at(gnss::KindRange);
        }
        double out = 0;
        switch (m.op) {
        case Op::Value: out = (v * m.scale + m.offset) * m.multiplier; break;
        case Op::PlusRange: out = (v * m.scale + m.offset) * m.multiplier + range; break;
        case Op::PhaseL1: out = (range / kC + v * m.scale) * FreqL1(satNumber[i], gloFreq[i]); break;
        case Op::PhaseL2: out = (range / kC + v * m.scale) * FreqL2(satNumber[i], gloFreq[i]); break;
        case Op::None: break;
        }
        sat.obs[m.signal][m.kind] = out;
    }
    return 0;
}

int DeGnss::SatList(ByteReader& r, int32_t length)
{
    leapt_ = false;
    // A list after an epoch handed out or after values, before any receiver time, begins a log cut off
    // before its receiver time: the values held are of the epoch handed out or cut off, and a date that
    // came before them is the log before's.
    if (handedOut_ || ValuesHeld() || valuesSince_) {
        const GnssTime time = epoch.time;
        ResetEpochs();
        epoch.time = time;
        handedOut_ = valuesSince_ = false;
        headless_ = true;
        carried_ = dateSince_;
        if (!dateSince_) {
            lastWeek = 0;
            gpsTime_ = -1;
            if (options_)
                options_->field1 = options_->field3[1] = 0;
        }
    }
    // At most as many entries as the tables hold.
    satCount = std::clamp(length - 7, 0, kMaxSats);
    std::fill(std::begin(satNumber), std::end(satNumber), 0);
    std::fill(std::begin(gloFreq), std::end(gloFreq), 0);
    for (int32_t i = 0; i < satCount; ++i) {
        const int32_t v = r.U8(kBody + static_cast<size_t>(i));
        if (v >= 34 && v <= 70) {
            gloFreq[i] = v - 45; // the slot comes with NN
            continue;
        }
        satNumber[i] = v;
        FindOrAddSat(v);
    }
    return 0;
}

int DeGnss::GloSlots(ByteReader& r, int32_t length)
{
    size_t next = kBody;
    const size_t end = static_cast<size_t>(std::max(length - 2, 0));
    for (int32_t i = 0; i < satCount && next < end; ++i) {
        if (satNumber[i] != 0)
            continue;
        const int32_t slot = r.U8(next++);
        // Only slots 1..24 have a satellite number; others (255: unknown) stay without one.
        if (slot < 1 || slot > kGloSlots)
            continue;
        satNumber[i] = slot + 37;
        FindOrAddSat(satNumber[i]).freqNo = static_cast<int8_t>(gloFreq[i]);
    }
    return 0;
}

int DeGnss::Position(ByteReader& r, int32_t)
{
    ResetPosRecord(nav.pos);
    nav.time.week = Week();
    nav.time.secondsOfWeek = lastSeconds;
    WSymds(&nav.time);
    BLHTOXYZ(r.F64(5), r.F64(13), r.F64(21), &nav.pos.x, &nav.pos.y, &nav.pos.z, geodetic::kWgs84A,
             geodetic::kWgs84E);
    nav.flags |= gnss::NavPosition;
    status_->resultCode = ResultOther;
    return 1;
}

int DeGnss::GpsTime(ByteReader& r, int32_t)
{
    lastSeconds = r.I32(5) / 1000.0;
    lastWeek = FixWeek(r.I16(9), options_ ? options_->defaultWeek : 0);
    // The recording's own time dates its epochs, over a receiver date of a recording before.
    gpsTime_ = lastWeek * 604800.0 + lastSeconds;
    DateSent();
    return 0;
}

int DeGnss::GpsEph(ByteReader& r, int32_t)
{
    if (!eph_ || !r.Has(kBody, 122))
        return 0;
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = r.U8(5);
    e.ttm = r.I32(6);
    e.IODC = r.I16(11);
    // Bit 0: the fit interval flag, bit 1: the L2 P data flag, bits 2-3: the codes on L2.
    const unsigned flags = r.U8(10);
    gnss::KeepL2AndFit(e, flags >> 2, flags >> 1, flags, false);
    e.tocSow = r.I32(13);
    // The URA index, which solvers weight the satellite by.
    e.accuracy = gnss::GpsUraMetres(r.U8(17));
    e.health = r.U8(18);
    lastWeek = FixWeek(r.I16(19), options_ ? options_->defaultWeek : 0);
    weekSinceLeap_ = true;
    // The week field goes with the time the record was sent; toe and toc sent late in a week may lie in
    // the next one.
    e.weekD = gnsstime::WeekNearReception(lastWeek, r.I32(37), lastWeek, e.ttm);
    e.toc.week = gnsstime::WeekNearReception(lastWeek, e.tocSow, lastWeek, e.ttm);
    // The transmission time goes with the week field too; the record counts it from toe's week.
    e.ttm = gnsstime::SecondsInWeek(lastWeek, e.ttm, static_cast<int32_t>(e.weekD));
    e.toc.secondsOfWeek = e.tocSow;
    WSymdsBySys(&e.toc);
    e.TGD = r.F32(21);
    e.af2 = r.F32(25);
    e.af1 = r.F32(29);
    e.af0 = r.F32(33);
    e.toe = r.I32(37);
    e.IODE = r.I16(41);
    e.sqrtA = r.F64(43);
    e.e = r.F64(51);
    e.M0 = r.F64(59) * kPi;
    e.OMEGA0 = r.F64(67) * kPi;
    e.i0 = r.F64(75) * kPi;
    e.omega = r.F64(83) * kPi;
    e.deltaN = r.F32(91) * kPi;
    e.OMEGAdot = r.F32(95) * kPi;
    e.IDOT = r.F32(99) * kPi;
    e.Crc = r.F32(103);
    e.Crs = r.F32(107);
    e.Cuc = r.F32(111);
    e.Cus = r.F32(115);
    e.Cic = r.F32(119);
    e.Cis = r.F32(123);
    status_->resultCode = ResultEph;
    return 1;
}

int DeGnss::GloEph(ByteReader& r, int32_t)
{
    const int32_t slot = r.U8(5);
    if (!eph_ || !r.Has(kBody, 79) || slot < 1 || slot > kGloSlots)
        return 0;
    GnssEph& e = *eph_;
    ResetEph(e);
    e.sat = slot + 37;
    e.OMEGA0 = r.I8(6);
    e.af2 = r.I32(9) - kMoscowOffset;
    // Without a receiver date (the log sends it later, or not at all), after a leap ahead with no GPS record
    // of the date's week since (which tells that the date is still this log's), or behind a GPS record more
    // than a week from the date (a log of another date, or a part of ephemerides of another year after the
    // recording), the record goes out in the interval of 1996 for the host to date as it dates the
    // observations around it.
    const bool byHost = !options_ || options_->field1 <= 0 || options_->field3[0] <= 0 ||
                        (undatedLeap_ && !weekSinceLeap_) ||
                        (lastWeek != 0 && std::abs(lastWeek - options_->field1) > 1);
    constexpr int32_t kFirstIntervalYear = 1996;
    constexpr int32_t kFirstIntervalMiddle = 6569; // GPS day of 1997-12-31
    e.toc.year = byHost ? kFirstIntervalYear : options_->field3[0];
    const int32_t receiverDay = byHost ? kFirstIntervalMiddle : 7 * options_->field1 + options_->field3[1];
    // A record whose day number lies outside the interval is none: dated 0 it would end in the navigation
    // file as it is. A record sent on the receiver date lies within a day of it: one further off is of a log of another
    // date whose own date has not come yet (a log appended cut off before it).
    const bool dated = GloDateToTime(r.U16(7), r.I32(13) - kMoscowOffset, receiverDay, e.toc);
    const int32_t recordDay = e.toc.week * 7 + static_cast<int32_t>(std::floor(e.toc.secondsOfWeek / 86400));
    if (!dated || (!byHost && std::abs(recordDay - receiverDay) > 1)) {
        ResetEph(e);
        return 0;
    }
    e.health = r.U8(17);
    e.omega = r.U8(18);
    e.af1 = r.F64(20) * 1000.0;
    e.deltaN = r.F64(28) * 1000.0;
    e.OMEGAdot = r.F64(36) * 1000.0;
    e.af0 = r.F32(44) * 1000.0;
    e.e = r.F32(48) * 1000.0;
    e.i0 = r.F32(52) * 1000.0;
    e.M0 = r.F32(56) * 1000.0;
    e.sqrtA = r.F32(60) * 1000.0;
    e.IDOT = r.F32(64) * 1000.0;
    e.tocSow = r.F32(76);
    e.weekD = r.F32(80);
    if (leap_)
        e.toe = GetLeapSec(e.toc.secondsOfWeek, leap_, e.toc.week);
    if (byHost)
        e.reserved[kEphDateByHost] = 1;
    status_->resultCode = ResultEph;
    return 1;
}

void DeGnss::DateToGpsTime(int32_t year, int32_t dayOfYear, int32_t hour, int32_t minute, double second,
                           int32_t& week, double& secondsOfWeek)
{
    const int32_t a = year - 1901;
    const int32_t days = (a % 4) * 365 + dayOfYear + (a / 4) * 1461 - 28860;
    week = days / 7;
    secondsOfWeek = (days % 7 + ((second / 60 + minute) / 60 + hour) / 24) * 86400;
}

bool DeGnss::GloDateToTime(int32_t dayNumber, double secondsOfDay, int32_t receiverDay, GnssTime& t)
{
    constexpr int32_t kIntervalDays = 1461;
    // Without a receiver date the year is unknown.
    if (t.year <= 0 || dayNumber < 1 || dayNumber > kIntervalDays)
        return false;
    // The day number counts from 1 January of the leap year that begins the interval. The interval is the
    // one that puts the day nearest the receiver date: on New Year's eve the Moscow day is in the next year
    // already, and may be in the next interval.
    int32_t week = 0;
    double seconds = 0;
    DateToGpsTime(t.year - t.year % 4, dayNumber, 0, 0, 0, week, seconds);
    int32_t day = 7 * week + static_cast<int32_t>(seconds / 86400);
    if (day - receiverDay > kIntervalDays / 2)
        day -= kIntervalDays;
    else if (receiverDay - day > kIntervalDays / 2)
        day += kIntervalDays;
    if (day < 0)
        return false;
    // The time of day counts from the start of that day: a negative one (before 03:00 Moscow time) is the
    // evening of the day before.
    t.week = day / 7;
    t.secondsOfWeek = (day % 7) * 86400.0 + secondsOfDay;
    WSymds(&t);
    SetTimeSystem(t, TimeSysGps);
    return true;
}

int DeGnss::ReceiverDate(ByteReader& r, int32_t)
{
    static constexpr int32_t kCumulative[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int32_t year = r.I16(5);
    const int32_t mo = r.U8(7), d = r.U8(8);
    if (mo < 1 || mo > 12 || !options_)
        return 0; // no date to take
    month = mo;
    day = d;
    int32_t days = (year - 1980) / 4 + year * 365 - 722704;
    if (year % 4 == 0 && mo <= 2)
        --days;
    days += kCumulative[mo - 1] + d - 1;
    const int32_t week = days / 7;
    options_->field1 = options_->defaultWeek = lastWeek = week;
    options_->field3[0] = year;
    options_->field3[1] = days - 7 * week;
    gpsTime_ = -1;
    DateSent();
    return 0;
}

bool DeGnss::ValuesHeld() const
{
    return std::any_of(epoch.sats.begin(), epoch.sats.end(),
                       [](const auto& s) { return !s.second.obs.empty(); });
}

void DeGnss::DateSent()
{
    // A date right behind a receiver time is that time's (sent with each epoch); one behind an epoch handed
    // out or its values (the rest of a log cut off), or before any receiver time, is the next one's.
    dateSince_ = handedOut_ || lastReceiverSeconds_ < 0 || ValuesHeld();
    undatedLeap_ = false;
    carried_ = false;
}

namespace {
// A receiver hands out its epochs in time order: its time of day going back by more than this starts
// another recording (one appended to a later one).
constexpr double kNewRecording = 0.5; // s
// Epochs further apart than this are not taken for one log going on (the read ahead for a log's date
// stops there too).
constexpr double kLeap = 600; // s

// now - before in seconds of day, across midnight the shorter way.
double StepOfDay(double now, double before)
{
    constexpr double kDay = 86400;
    double step = std::fmod(now - before, kDay);
    if (step >= kDay / 2)
        step -= kDay;
    else if (step < -kDay / 2)
        step += kDay;
    return step;
}
} // namespace

void DeGnss::ForgetSatellites()
{
    satCount = 0;
    std::fill(std::begin(satNumber), std::end(satNumber), 0);
    std::fill(std::begin(gloFreq), std::end(gloFreq), 0);
}

void DeGnss::BeginRecording(bool keepDate)
{
    ForgetSatellites();
    if (!keepDate) {
        carried_ = false;
        lastWeek = 0;
        gpsTime_ = -1;
        if (options_)
            options_->field1 = options_->field3[1] = 0;
    }
    recordingSinceRelease_[0] = recordingSinceRelease_[1] = true;
}

int DeGnss::ReceiverTime(ByteReader& r, int32_t)
{
    ResetEpochs();
    // A date sent since the last epoch, before this receiver time, is this time's own (a log appended
    // whose date comes before its first epoch).
    const bool ownDate = dateSince_;
    handedOut_ = headless_ = dateSince_ = valuesSince_ = false;
    const double seconds = r.U32(5) / 1000.0;
    // A recording appended to a later one: its epochs wait for its own list and date.
    if (lastReceiverSeconds_ >= 0 && StepOfDay(seconds, lastReceiverSeconds_) < -kNewRecording) {
        BeginRecording(ownDate);
        carried_ = ownDate;
    } else if (lastReceiverSeconds_ >= 0 && StepOfDay(seconds, lastReceiverSeconds_) > kLeap) {
        // A leap ahead is a log's outage or a log of a later time appended. Its epochs go out without the
        // date before, until a date of their own (the reader dates them by its read ahead, or by the epochs
        // before where the log goes on without one); the list before names only values of its count.
        // A date sent before this time is its own (a log appended whose date comes first); its list is not.
        leapt_ = true;
        undatedLeap_ = !ownDate;
        carried_ = ownDate;
        weekSinceLeap_ = false;
    } else if (lastReceiverSeconds_ > seconds && StepOfDay(seconds, lastReceiverSeconds_) > 0 && options_ &&
               options_->field1 > 0 && !ownDate) {
        // The time of day went on past midnight: the epochs lie on the receiver date's next day, until the
        // receiver sends its date again.
        GnssTime next{};
        next.week = options_->field1 + (options_->field3[1] + 1) / 7;
        next.secondsOfWeek = (options_->field3[1] + 1) % 7 * 86400.0;
        WSymds(&next);
        options_->field1 = options_->defaultWeek = lastWeek = next.week;
        options_->field3[0] = next.year;
        options_->field3[1] = static_cast<int32_t>(next.secondsOfWeek / 86400);
    }
    lastReceiverSeconds_ = seconds;
    epoch.time.week = Week();
    epoch.time.secondsOfWeek = seconds;
    WSymds(&epoch.time);
    return 0;
}

// A host that detects the format again resets the decoder, and its last week with it; the receiver
// date it keeps in its options still gives the week until the receiver sends one again.
int32_t DeGnss::Week() const
{
    return lastWeek != 0 || !options_ ? lastWeek : options_->field1;
}

// The epoch of the time of day on the receiver date's day is complete.
void DeGnss::Release(double timeOfDay, int source)
{
    // An epoch that goes back in time begins another recording, which its receiver time says first. Without
    // it the values since the last epoch (a log that starts inside an epoch, appended to a later one) were
    // given by the satellite list of the recording before, or end that recording: no epoch of either.
    // Times of one message are compared: the solution time and the receiver time may keep other scales.
    double& last = lastReleased_[source];
    bool& begun = recordingSinceRelease_[source];
    // A log cut off before its receiver time names its values by its own list: its time is the receiver's
    // from now on. Otherwise a solution time of another second than the receiver time before it is not of
    // the values held (those of a log cut off, before one cut off before its receiver time).
    const bool own = headless_;
    const bool stale = !own && last >= 0 && !begun && StepOfDay(timeOfDay, last) < -kNewRecording;
    const bool otherSecond = !own && !handedOut_ && source == 0 && lastReceiverSeconds_ >= 0 &&
                             std::fabs(StepOfDay(timeOfDay, lastReceiverSeconds_)) > kNewRecording;
    last = timeOfDay;
    begun = false;
    if (own) {
        // It begins another recording: the other message's times are compared with its own from now on.
        headless_ = false;
        lastReceiverSeconds_ = timeOfDay;
        recordingSinceRelease_[1 - source] = true;
    }
    if (otherSecond) {
        ResetEpochs();
        BeginRecording();
        recordingSinceRelease_[source] = false;
        return;
    }
    if (stale) {
        ResetEpochs();
        ForgetSatellites();
        return;
    }
    // Nothing came since the last epoch handed out: the same time tells that epoch again (the solution
    // time and the epoch time of one epoch), another begins a log cut off before its receiver time and
    // values, whose epochs wait for their own list and date. What is held is the last epoch's, no epoch
    // of this time.
    if (handedOut_ && timeOfDay != lastHandedOut_) {
        ResetEpochs();
        BeginRecording();
        recordingSinceRelease_[source] = false;
        return;
    }
    handedOut_ = true;
    dateSince_ = valuesSince_ = false;
    lastHandedOut_ = timeOfDay;
    if (undatedLeap_) {
        epoch.time.week = 0;
        epoch.time.secondsOfWeek = timeOfDay;
    } else if (gpsTime_ >= 0) {
        // The day of the GPS time message that puts the time of day nearest to it.
        gnsstime::SetGpsSeconds(epoch.time, gnsstime::TimeOfDayNear(timeOfDay, gpsTime_));
    } else {
        const int32_t dayOfWeek = options_ ? options_->field3[1] : 0;
        epoch.time.week = options_ ? options_->field1 : 0;
        epoch.time.secondsOfWeek = timeOfDay + dayOfWeek * 86400.0;
    }
    WSymds(&epoch.time);
    // A date sent between two recordings dates this one only where it has none of its own further on: the
    // reader reads ahead for that, and takes this date where it finds none.
    if (carried_ && !undatedLeap_)
        epoch.time.week = -epoch.time.week;
    status_->resultCode = ResultEpoch;
    DropWeakSignals();
}

int DeGnss::SolutionTime(ByteReader& r, int32_t)
{
    Release(r.I32(5) / 1000.0, 0);
    return 1;
}

int DeGnss::EpochTime(ByteReader& r, int32_t)
{
    if (r.U32(5) / 1000.0 != epoch.time.secondsOfWeek)
        return 0;
    Release(r.I32(5) / 1000.0, 1);
    return 1;
}

// Signals too weak to trust (or marked 255) lose their values; a signal without a level is kept.
void DeGnss::DropWeakSignals()
{
    for (auto& [sat, obs] : epoch.sats)
        std::erase_if(obs.obs, [](const auto& signal) {
            auto cnr = signal.second.find(gnss::KindCnr);
            return cnr != signal.second.end() && (cnr->second < 5 || cnr->second == 255);
        });
}
