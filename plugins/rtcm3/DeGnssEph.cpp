// Broadcast ephemerides 1019 (GPS), 1020 (GLONASS), 1042 (BDS) and 1046 (Galileo I/NAV) into the
// host's ephemeris record.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "DeGnss.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr int32_t kBdsWeekOffset = 1356; // BDS week 0 is GPS week 1356
constexpr int32_t kGalWeekOffset = 1024; // Galileo week 0 is GPS week 1024
constexpr int32_t kGpsRollover = 1024;
constexpr int32_t kGalRollover = 4096;
constexpr int32_t kBdsRollover = 8192;
constexpr double kDay = 86400.0;
constexpr double kWeek = gnsstime::kSecondsPerWeek;
constexpr double kMoscowOffset = 10800.0; // Moscow time minus UTC

double Scaled(int64_t raw, int exponent)
{
    return std::ldexp(static_cast<double>(raw), exponent);
}

double Angle(int64_t raw, int exponent)
{
    return std::ldexp(static_cast<double>(raw), exponent) * kPi;
}

// One double field of an ephemeris message: width, sign, scale and whether it is in semicircles (kept in
// radians). A null member skips the field.
struct EphField {
    double GnssEph::*member;
    int bits;
    bool isSigned = false;
    double scale = 1;
    bool semicircles = false;
};

void ReadEphFields(rtcm::BitReader& bits, GnssEph& e, std::initializer_list<EphField> fields)
{
    for (const EphField& f : fields) {
        const double raw =
            f.isSigned ? static_cast<double>(bits.S(f.bits)) : static_cast<double>(bits.U(f.bits));
        if (f.member)
            e.*f.member = raw * f.scale * (f.semicircles ? kPi : 1.0);
    }
}

// A GLONASS sign-magnitude field: sign bit (1 negative), then the magnitude.
double SignMagnitude(rtcm::BitReader& bits, int magnitudeBits)
{
    const bool negative = bits.U(1) != 0;
    const auto m = static_cast<double>(bits.U(magnitudeBits));
    return negative ? -m : m;
}
} // namespace

GnssEph& DeGnss::EphTarget()
{
    GnssEph& e = eph_ ? *eph_ : scratchEph_;
    ResetEph(e);
    return e;
}

double DeGnss::RolledWeek(int64_t week, int32_t rollover) const
{
    // The host's lowest week is the one for a 10-bit field; a wider field reaches further back from it.
    const int32_t lowest = options_ ? options_->defaultWeek - (rollover - kGpsRollover) : 0;
    if (week < lowest)
        week += (lowest - week + rollover - 1) / rollover * rollover;
    return static_cast<double>(week);
}

// Never after today: a 10-bit field of a part of ephemerides of another year, raised to the host's lowest
// week (the week of the recording before it, or a week borrowed from data beside it, today's among them),
// lies in the period before.
double DeGnss::GpsWeekNearReception(double week) const
{
    // A clock set before the recording's own date (one never set) is no bound: the date is, and a block of
    // another recording's ephemerides weeks after it lies in the 1024 weeks nearest it, as the block's own
    // whole Galileo, BDS or GLONASS dates place it alone.
    const int32_t today = gnsstime::LatestTenBitWeek(WeekOfData() ? options_->defaultWeek + 1 : 0);
    if (today <= 0)
        return week;
    while (week > today + 1 && week - kGpsRollover >= 0)
        week -= kGpsRollover;
    return week;
}

void DeGnss::ObservationOfStation(int32_t station)
{
    if (datingStation_ < 0)
        datingStation_ = station;
    if (station == datingStation_)
        return;
    otherStations_[datingStation_] = {lastGpsEphWeek_,        lastGpsEphToc_,       gpsEphSeen_,
                                      std::move(gloOwnDate_), std::move(gloVotes_), reception_};
    StationDating own;
    if (const auto it = otherStations_.find(station); it != otherStations_.end()) {
        own = std::move(it->second);
        otherStations_.erase(it);
    }
    lastGpsEphWeek_ = own.lastGpsEphWeek;
    lastGpsEphToc_ = own.lastGpsEphToc;
    gpsEphSeen_ = own.gpsEphSeen;
    gloOwnDate_ = std::move(own.gloOwnDate);
    gloVotes_ = std::move(own.gloVotes);
    reception_ = own.reception;
    datingStation_ = station;
}

// Observation messages carry no week: it comes from the ephemerides and then follows the observation
// times across each week's end, so that an ephemeris repeated after midnight with its old week field still
// meets the new week.
void DeGnss::NoteReceptionSeconds(double gpsSeconds)
{
    if (!(gpsSeconds >= 0 && gpsSeconds < kWeek + gnsstime::kBdsBehindGps))
        return;
    if (gpsSeconds >= kWeek) // the last seconds of a BDS week are the next GPS week's
        gpsSeconds -= kWeek;
    // A step back in time beyond what repeated or disordered messages explain starts another recording
    // (one appended to a later one): the week and the ephemerides' dating of the one before are not its own.
    // A leap ahead may start one of an earlier week: its next week field tells.
    constexpr double kNewRecording = 300; // s
    if (reception_.secondsKnown) {
        double step = std::fmod(gpsSeconds - reception_.seconds, kWeek);
        if (step >= kWeek / 2)
            step -= kWeek;
        else if (step < -kWeek / 2)
            step += kWeek;
        if (step < -kNewRecording) {
            reception_.weekKnown = false;
            reception_.byGps = false;
            reception_.carried = false;
            reception_.loose = false;
            gpsEphSeen_ = false;
            gloOwnDate_.reset();
            gloVotes_.clear();
        } else if (step > kNewRecording) {
            reception_.leapt = true;
        }
    }
    if (reception_.weekKnown) {
        const int32_t week =
            gnsstime::WeekNearReception(reception_.week, gpsSeconds, reception_.week, reception_.seconds);
        reception_.carried = reception_.carried || week != reception_.week;
        reception_.week = week;
    }
    reception_.seconds = gpsSeconds;
    reception_.secondsKnown = true;
}

// A week field after an observation gives the reception week when the record's time of clock lies within
// half a week of the observation's time in it: the observation time is taken to lie in that week on the
// system's own clock (in GPS time a BDS week starts 14 s late). Receivers give a record either the week it
// is sent in or the week of its own toe, and these differ only for a record whose time lies across a week's
// end from the time it is sent (one of toe 0 s sent late on Saturday, or a Saturday one resent after
// midnight): such a field tells the reception week only up to one week, and a later record tells it. A
// later field moves it only when its week starts more than half a week after the reception time, which
// means the week so far came from a stale ephemeris; fields a few hours ahead or stale ones leave it.
// Observations are stamped in GPS time: a GPS field is in their own time scale, while Galileo and BDS fields
// are converted by the receiver, which may be a week off (some give one week more than the week sent). A
// GPS field moves a week a Galileo or BDS field gave, and they move one a GPS field gave only by more than a
// week (another recording's).
void DeGnss::NoteWeekField(int32_t week, double tocSow, double behindGps, bool gps, bool loose)
{
    if (!reception_.secondsKnown)
        return;
    // After the time leapt ahead, a field more than half a week behind moves it too: a recording of an
    // earlier week appended, later in its week.
    const bool leapt = reception_.leapt;
    reception_.leapt = false;
    if (!OnTheSideSent(tocSow, behindGps))
        return;
    const double ahead =
        (static_cast<double>(week) - reception_.week) * kWeek + behindGps - reception_.seconds;
    const int32_t sent = SentWeek(week, behindGps);
    // A week a GPS field of toc in a week's first hours gave at that week's start may be the one before
    // (the week the record was collected in): a Galileo or BDS field, of its toc's own week, tells it by the
    // week that puts that toc within a day of the reception time.
    if (!gps && reception_.weekKnown && reception_.loose) {
        const double toc = static_cast<double>(week) * kWeek + tocSow + behindGps;
        const double at = static_cast<double>(reception_.week) * kWeek + reception_.seconds;
        const auto shift = static_cast<int32_t>(std::round((toc - at) / kWeek));
        if (std::abs(shift) <= 1 && std::fabs(toc - at - shift * kWeek) <= kDay) {
            reception_.week += shift;
            reception_.loose = false;
            reception_.byGps = true;
        }
        return;
    }
    const bool weekOffGps = !gps && reception_.byGps && std::abs(sent - reception_.week) <= 1;
    if ((!weekOffGps && (!reception_.weekKnown || ahead > kWeek / 2 || (leapt && ahead < -kWeek / 2))) ||
        (gps && !reception_.byGps && sent != reception_.week)) {
        reception_.carried = reception_.carried && sent == reception_.week;
        reception_.week = sent;
        reception_.weekKnown = true;
        reception_.loose = loose;
        reception_.byGps = gps && !loose;
        // A BDS toc of the last hour of its week, sent in the first seconds of the GPS week, lies across it.
        reception_.besideToc = !gps && std::fabs(tocSow + behindGps - reception_.seconds) <= kWeek / 2;
    }
}

bool DeGnss::OnTheSideSent(double tocSow, double behindGps) const
{
    double seconds = reception_.seconds - behindGps;
    if (seconds < 0)
        seconds += kWeek;
    return std::fabs(tocSow - seconds) <= kWeek / 2;
}

int32_t DeGnss::SentWeek(int32_t week, double behindGps) const
{
    return week + (reception_.seconds < behindGps ? 1 : 0);
}

// A week field may go with the time the ephemeris was sent while its toe or toc lies across that week's end:
// each takes the week that puts it within half a week of the reception time. Before the reception week is
// known, a record's own field is taken as the week it was sent in. Without an observation the field stands.
// A record dated before a GPS field told the week (by a Galileo or BDS field, or its own) is marked: the
// host dates it again by the observations' time.
void DeGnss::DateEph(GnssEph& e, double behindGps)
{
    const auto week = static_cast<int32_t>(e.weekD);
    // A GPS record of toc in a week's first two hours is sent from before the week's end, and some receivers
    // give it the week they collected it in, re-sent unchanged after the end (some satellites' for minutes
    // after the others' moved on): once the observations have carried the reception week across that end,
    // or a Galileo or BDS field of a toc on the same side told it, its field tells that week only up to one,
    // as a Galileo or BDS field does.
    constexpr double kSentAhead = 7200;
    const bool gps = e.sat >= 1 && e.sat <= 32;
    if (!bits_.IsShort()) {
        const bool early =
            e.tocSow < kSentAhead && reception_.secondsKnown && reception_.seconds < kSentAhead;
        const bool toldByOthers =
            reception_.weekKnown && !reception_.byGps && !reception_.loose && reception_.besideToc;
        // Nor does a Galileo or BDS field of a toc across the end from the reception time (BDS in the GPS
        // week's first 14 s) tell that week whole: after one, such a GPS field gives a week the next Galileo
        // or BDS field may still move.
        const bool toldAcross =
            reception_.weekKnown && !reception_.byGps && !reception_.besideToc && !reception_.carried;
        NoteWeekField(week, e.tocSow, behindGps,
                      gps && (e.tocSow >= kSentAhead || !(reception_.carried || toldByOthers)),
                      gps && early && (!reception_.weekKnown || toldAcross));
    }
    e.toc.week = week;
    if (reception_.secondsKnown) {
        e.reserved[kEphWeekByField] = reception_.weekKnown && reception_.byGps ? 0 : 1;
        int32_t receptionWeek = reception_.weekKnown ? reception_.week : SentWeek(week, behindGps);
        double seconds = reception_.seconds - behindGps;
        // The first seconds of a GPS week are the last of the system's week before.
        if (seconds < 0) {
            --receptionWeek;
            seconds += kWeek;
        }
        // A Galileo or BDS field a week or two off GPS time, for a record sent across a week's end from its
        // toc, lies up to three weeks from the week a GPS field gave: it is that record's where that puts its
        // time within a day of the reception time.
        const int32_t off = std::abs(week - receptionWeek);
        const bool twoOff = reception_.weekKnown && reception_.byGps && !gps && off >= 2 && off <= 3;
        const auto dated = [&](double secondsOfWeek) {
            if (!twoOff)
                return gnsstime::WeekOfSentRecord(week, secondsOfWeek, receptionWeek, seconds, kWeek / 2);
            const int32_t near = gnsstime::WeekNearReception(week, secondsOfWeek, receptionWeek, seconds);
            const double apart = (near - receptionWeek) * kWeek + secondsOfWeek - seconds;
            return std::fabs(apart) <= kDay ? near : week;
        };
        e.weekD = dated(e.toe);
        e.toc.week = dated(e.tocSow);
        e.reserved[kEphWeekField] = static_cast<uint8_t>(
            static_cast<int8_t>(std::clamp(week - static_cast<int32_t>(e.weekD), -9, 9)));
    }
    e.toc.secondsOfWeek = e.tocSow;
    WSymdsBySys(&e.toc);
}

// The orbit of 1019 and 1046, which share its fields and scales and differ only in the toe field.
void DeGnss::ReadKepler(GnssEph& e, int toeBits, double toeUnit)
{
    e.Crs = Scaled(bits_.S(16), -5);
    e.deltaN = Angle(bits_.S(16), -43);
    e.M0 = Angle(bits_.S(32), -31);
    e.Cuc = Scaled(bits_.S(16), -29);
    e.e = Scaled(static_cast<int64_t>(bits_.U(32)), -33);
    e.Cus = Scaled(bits_.S(16), -29);
    e.sqrtA = Scaled(static_cast<int64_t>(bits_.U(32)), -19);
    e.toe = static_cast<double>(bits_.U(toeBits)) * toeUnit;
    e.Cic = Scaled(bits_.S(16), -29);
    e.OMEGA0 = Angle(bits_.S(32), -31);
    e.Cis = Scaled(bits_.S(16), -29);
    e.i0 = Angle(bits_.S(32), -31);
    e.Crc = Scaled(bits_.S(16), -5);
    e.omega = Angle(bits_.S(32), -31);
    e.OMEGAdot = Angle(bits_.S(24), -43);
}

int DeGnss::DecodeGpsEph(int32_t)
{
    GnssEph& e = EphTarget();
    const auto id = static_cast<int32_t>(bits_.U(6));
    e.sat = id == 0 ? 32 : id;
    e.weekD = GpsWeekNearReception(RolledWeek(static_cast<int64_t>(bits_.U(10)), kGpsRollover));
    // The record holds metres: navigation files print the accuracy, not its index.
    e.accuracy = gnss::GpsUraMetres(static_cast<int>(bits_.U(4)));
    const auto codesOnL2 = static_cast<unsigned>(bits_.U(2));
    e.IDOT = Angle(bits_.S(14), -43);
    e.IODE = static_cast<double>(bits_.U(8));
    e.tocSow = static_cast<double>(bits_.U(16)) * 16.0;
    e.af2 = Scaled(bits_.S(8), -55);
    e.af1 = Scaled(bits_.S(16), -43);
    e.af0 = Scaled(bits_.S(22), -31);
    e.IODC = static_cast<double>(bits_.U(10));
    ReadKepler(e, 16, 16.0);
    e.TGD = Scaled(bits_.S(8), -31);
    e.health = static_cast<int32_t>(bits_.U(6));
    const auto l2pFlag = static_cast<unsigned>(bits_.U(1));
    gnss::KeepL2AndFit(e, codesOnL2, l2pFlag, static_cast<unsigned>(bits_.U(1)), false);
    e.ttm = e.toe;
    DateEph(e, 0);
    if (!bits_.IsShort()) {
        lastGpsEphWeek_ = e.toc.week;
        lastGpsEphToc_ = e.tocSow;
        gpsEphSeen_ = true;
    }
    return 1;
}

// GLONASS values go into the record's fields as the host reads them for GLONASS (positions in the
// Kepler places, km turned into m). The message carries no date: tb is dated on the Moscow day that puts
// it nearest to the reception time, or before there is one to the last GPS ephemeris's time of clock (a
// plain UTC day is the wrong day whenever the two lie on either side of a Moscow midnight).
int DeGnss::DecodeGloEph(int32_t)
{
    GnssEph& e = EphTarget();
    const int32_t tb = DecodeGloEphFields(e);
    bits_.Skip(5 + 5 + 1 + 4);                                    // delta tau, age, P4, accuracy
    const auto dayOfInterval = static_cast<int32_t>(bits_.U(11)); // N_T, 0 when not given
    bits_.Skip(2);                                                // M
    const bool additional = bits_.U(1) != 0;
    bits_.Skip(11 + 32);
    const auto interval = static_cast<int32_t>(bits_.U(5)); // N4, with the additional data only

    // A message that gives its four-year interval is dated by its own calendar day, a whole date that needs
    // no week, unless that day lies far from the date the recording's other data give (one satellite's
    // broken interval would move its record by years); without it, by the reception time, else by its day
    // in the interval of the other GLONASS records' date, else (a stream of GLONASS ephemerides alone) of
    // the week the host knows.
    const bool ownDate = additional && interval >= 1 && interval <= 31;
    const bool ownDay = ownDate && DateByDayOfInterval(e, dayOfInterval, interval, tb);
    if (ownDay)
        VoteGloDate(e.sat, e.toc);
    if (ownDay && !FarFromOthers(e.toc)) {
        e.reserved[kEphOwnInterval] = 1;
    } else {
        const GnssTime own = e.toc;
        // The host learns the date set aside: the record may be one of a block of another recording's.
        const auto keepOwn = [&] {
            if (!ownDay)
                return;
            const double days = std::round(
                ((own.week - e.toc.week) * kWeek + own.secondsOfWeek - e.toc.secondsOfWeek) / kDay);
            SetGloOwnDays(e, static_cast<int32_t>(days));
        };
        if (DateGloEph(e, tb)) {
            keepOwn();
            if (!ownDay)
                KeepOwnDay(e, dayOfInterval, tb);
            return 1;
        }
        if (!DateByDayOfInterval(e, dayOfInterval, 0, tb,
                                 gloOwnDate_ && !WeekOfData() ? gloOwnDate_->first : 0)) {
            // Without a week from any ephemeris there is nothing to date it with: it is not handed out,
            // since a record of 1980 would pass for a real one. The next 1020 of the satellite comes
            // within a minute.
            status_->resultCode = ResultNotHandled;
            status_->messageCode = 1020;
            return 1;
        }
        keepOwn();
        if (!ownDay)
            KeepOwnDay(e, dayOfInterval, tb);
    }
    const double* leap = options_ ? decoderecords::LeapTableAfter(options_) : nullptr;
    e.toe = GetLeapSec(e.toc.secondsOfWeek, leap, e.toc.week);
    e.omega = 0;
    return 1;
}

int32_t DeGnss::DecodeGloEphFields(GnssEph& e)
{
    e.sat = static_cast<int32_t>(bits_.U(6)) + 37;
    e.OMEGA0 = static_cast<double>(static_cast<int32_t>(bits_.U(5)) - 7);
    bits_.Skip(4); // almanac health, its availability, P1
    const auto hours = static_cast<int32_t>(bits_.U(5));
    const auto minutes = static_cast<int32_t>(bits_.U(6));
    const auto half = static_cast<int32_t>(bits_.U(1));
    e.af2 = hours * 3600.0 + minutes * 60.0 + half * 30.0 - kMoscowOffset + (hours < 3 ? kDay : 0.0);
    // The message carries the most significant bit of B_n only: it takes its place in the record's B_n.
    e.health = static_cast<int32_t>(bits_.U(1)) << 2;
    bits_.Skip(1); // P2
    const auto tb = static_cast<int32_t>(bits_.U(7));
    double* const axes[3][3] = {
        {&e.af0, &e.af1, &e.M0}, {&e.e, &e.deltaN, &e.sqrtA}, {&e.i0, &e.OMEGAdot, &e.IDOT}};
    for (auto& axis : axes) {
        *axis[0] = std::ldexp(SignMagnitude(bits_, 23), -20) * 1000.0; // velocity
        *axis[1] = std::ldexp(SignMagnitude(bits_, 26), -11) * 1000.0; // position
        *axis[2] = std::ldexp(SignMagnitude(bits_, 4), -30) * 1000.0;  // acceleration
    }
    bits_.Skip(1); // P3
    e.weekD = std::ldexp(SignMagnitude(bits_, 10), -40);
    bits_.Skip(3); // P, ln
    e.tocSow = std::ldexp(SignMagnitude(bits_, 21), -30);
    return tb;
}

// GLONASS values go into the record's fields as the host reads them for GLONASS (positions in the
// Kepler places, km turned into m). The message carries no date: tb is dated on the Moscow day that puts
// it nearest to the reception time, or before there is one to the last GPS ephemeris's time of clock (a
// plain UTC day is the wrong day whenever the two lie on either side of a Moscow midnight).
bool DeGnss::DateGloEph(GnssEph& e, int32_t tb)
{
    const double* leap = options_ ? decoderecords::LeapTableAfter(options_) : nullptr;
    int32_t week = 0;
    double gps = 0;
    if (reception_.weekKnown) {
        week = reception_.week;
        gps = reception_.seconds;
    } else if (gpsEphSeen_) {
        week = lastGpsEphWeek_;
        gps = lastGpsEphToc_;
    } else {
        return false;
    }
    e.toc.week = week;
    e.toc.secondsOfWeek = gnsstime::MoscowTimeOfDayNear(tb * 900.0, gps - GetLeapSec(gps, leap, week));
    WSymdsBySys(&e.toc);
    e.toe = GetLeapSec(e.toc.secondsOfWeek, leap, e.toc.week);
    e.omega = 0;
    return true;
}

// Whether a GLONASS record's own date lies further from the date the recording's other data give than a
// record is sent from its time: the reception time once a week field told it, else the last GPS record's
// time of clock, else the last GLONASS record's own date. A week and a day, since a GPS field of a week's
// first hours may name the week before. The distance is taken modulo 1024 weeks: the others' week may be a
// 10-bit GPS week placed in the latest such period up to today, which the GLONASS date is there to correct
// (a broken interval moves a record by multiples of four years, never near a multiple of 1024 weeks).
bool DeGnss::FarFromOthers(const GnssTime& toc) const
{
    constexpr double kFar = kWeek + kDay;
    constexpr double kPeriod = 1024 * kWeek;
    std::pair<int32_t, double> others;
    if (reception_.weekKnown)
        others = {reception_.week, reception_.seconds};
    else if (gpsEphSeen_)
        others = {lastGpsEphWeek_, lastGpsEphToc_};
    else if (WeekOfData())
        others = {options_->defaultWeek + 1, reception_.secondsKnown ? reception_.seconds : kWeek / 2};
    else if (gloOwnDate_)
        others = *gloOwnDate_;
    else
        return false;
    const double apart =
        std::remainder((toc.week - others.first) * kWeek + toc.secondsOfWeek - others.second, kPeriod);
    return std::fabs(apart) > kFar;
}

// A GLONASS record's own date, as one satellite's vote: the date is the recording's once another
// satellite's record agrees with it (a satellite's records lie within a week and a day of one another), and
// the latest date two satellites agree on speaks last (a recording appended after another).
void DeGnss::VoteGloDate(int32_t sat, const GnssTime& toc)
{
    constexpr double kNear = kWeek + kDay;
    constexpr size_t kMaxVotes = 64;
    const std::pair<int32_t, double> date{toc.week, toc.secondsOfWeek};
    const auto near = [&](const std::pair<int32_t, double>& other) {
        return std::fabs((date.first - other.first) * kWeek + date.second - other.second) <= kNear;
    };
    if ((gloOwnDate_ && near(*gloOwnDate_)) ||
        std::any_of(gloVotes_.begin(), gloVotes_.end(),
                    [&](const auto& v) { return v.first != sat && near(v.second); }))
        gloOwnDate_ = date;
    if (gloVotes_.size() >= kMaxVotes)
        gloVotes_.erase(gloVotes_.begin());
    gloVotes_.emplace_back(sat, date);
}

// tb on day N_T of a four-year interval: the interval given, else of those around `near` (0: the host's
// week) the one that puts the day nearest to it and not after today (the host's week may be today's; one of
// the data's own, later than a clock set before it, bounds it instead).
namespace {
// The GLONASS four-year interval (N4) a GPS week lies in: intervals start on 1 January 1996, 2000, ...;
// GPS week 834 began on 31 December 1995.
int32_t GloIntervalOfWeek(int32_t week)
{
    return std::max(1, (week - 834) / 209 + 1);
}
} // namespace

// A GLONASS record whose message gave its day in the interval but no interval, dated by the reception time
// or by its day in the interval of the other records' date: the days to its own day in the interval nearest
// the date given are kept for the host.
void DeGnss::KeepOwnDay(GnssEph& e, int32_t dayOfInterval, int32_t tb)
{
    if (dayOfInterval < 1 || dayOfInterval > 1461 || bits_.IsShort() || e.toc.week <= 0)
        return;
    const double dated = e.toc.week * kWeek + e.toc.secondsOfWeek;
    const int32_t nearest = GloIntervalOfWeek(e.toc.week);
    std::optional<double> own;
    for (int32_t n4 = std::max(1, nearest - 1); n4 <= std::min(31, nearest + 1); ++n4) {
        GnssEph candidate = e;
        GloDayToYmd(&candidate, n4, dayOfInterval, tb);
        const double t = candidate.toc.week * kWeek + candidate.toc.secondsOfWeek;
        if (!own || std::fabs(t - dated) < std::fabs(*own - dated))
            own = t;
    }
    if (own)
        SetGloOwnDays(e, static_cast<int32_t>(std::round((*own - dated) / kDay)), kEphOwnDaySetAside);
}

bool DeGnss::DateByDayOfInterval(GnssEph& e, int32_t dayOfInterval, int32_t interval, int32_t tb,
                                 int32_t near)
{
    if (dayOfInterval < 1 || dayOfInterval > 1461 || bits_.IsShort())
        return false;
    if (interval >= 1 && interval <= 31) {
        GloDayToYmd(&e, interval, dayOfInterval, tb);
        return true;
    }
    const int32_t hostWeek = near > 0 ? near : options_ ? options_->defaultWeek : 0;
    if (hostWeek <= 0)
        return false;
    const int32_t nearest = GloIntervalOfWeek(hostWeek);
    const auto endOfToday = std::max(static_cast<double>(gnsstime::EndOfTodayGps()),
                                     WeekOfData() ? (options_->defaultWeek + 2) * kWeek : 0.0);
    GnssEph best{};
    double bestDistance = 0;
    bool bestLater = false;
    for (int32_t n4 = std::max(1, nearest - 1); n4 <= std::min(31, nearest + 1); ++n4) {
        GnssEph candidate = e;
        GloDayToYmd(&candidate, n4, dayOfInterval, tb);
        const double distance =
            std::fabs((candidate.toc.week - hostWeek) * kWeek + candidate.toc.secondsOfWeek - kWeek / 2);
        const bool later = candidate.toc.week * kWeek + candidate.toc.secondsOfWeek > endOfToday;
        if (best.sat == 0 || (bestLater && !later) || (later == bestLater && distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
            bestLater = later;
        }
    }
    e.toc = best.toc;
    return true;
}

int DeGnss::DecodeBdsEph(int32_t)
{
    GnssEph& e = EphTarget();
    e.sat = static_cast<int32_t>(bits_.U(6)) + 256;
    e.weekD = RolledWeek(static_cast<int64_t>(bits_.U(13)) + kBdsWeekOffset, kBdsRollover);
    e.accuracy = gnss::BdsUraMetres(static_cast<int>(bits_.U(4)));
    ReadEphFields(bits_, e,
                  {{&GnssEph::IDOT, 14, true, 0x1p-43, true},
                   {&GnssEph::IODE, 5},
                   {&GnssEph::tocSow, 17, false, 8},
                   {&GnssEph::af2, 11, true, 0x1p-66},
                   {&GnssEph::af1, 22, true, 0x1p-50},
                   {&GnssEph::af0, 24, true, 0x1p-33},
                   {&GnssEph::IODC, 5},
                   {&GnssEph::Crs, 18, true, 0x1p-6},
                   {&GnssEph::deltaN, 16, true, 0x1p-43, true},
                   {&GnssEph::M0, 32, true, 0x1p-31, true},
                   {&GnssEph::Cuc, 18, true, 0x1p-31},
                   {&GnssEph::e, 32, false, 0x1p-33},
                   {&GnssEph::Cus, 18, true, 0x1p-31},
                   {&GnssEph::sqrtA, 32, false, 0x1p-19},
                   {&GnssEph::toe, 17, false, 8},
                   {&GnssEph::Cic, 18, true, 0x1p-31},
                   {&GnssEph::OMEGA0, 32, true, 0x1p-31, true},
                   {&GnssEph::Cis, 18, true, 0x1p-31},
                   {&GnssEph::i0, 32, true, 0x1p-31, true},
                   {&GnssEph::Crc, 18, true, 0x1p-6},
                   {&GnssEph::omega, 32, true, 0x1p-31, true},
                   {&GnssEph::OMEGAdot, 24, true, 0x1p-43, true},
                   {&GnssEph::TGD, 10, true, 1e-10},
                   {&GnssEph::TGD2, 10, true, 1e-10}});
    e.health = static_cast<int32_t>(bits_.U(1));
    e.ttm = e.toe;
    // The BDS week travels as a GPS week; the seconds stay BDS seconds.
    DateEph(e, gnsstime::kBdsBehindGps);
    return 1;
}

// The BDS ephemeris of the 4095 navigation data: the fields of 1042 in an order of their own.
int DeGnss::Decode4095Bds()
{
    bits_.Skip(12);
    GnssEph& e = EphTarget();
    e.sat = static_cast<int32_t>(bits_.U(6)) + 256;
    e.health = static_cast<int32_t>(bits_.U(1));
    e.IODC = static_cast<double>(bits_.U(5));
    e.accuracy = gnss::BdsUraMetres(static_cast<int>(bits_.U(4)));
    e.weekD = RolledWeek(static_cast<int64_t>(bits_.U(13)) + kBdsWeekOffset, kBdsRollover);
    ReadEphFields(bits_, e,
                  {{&GnssEph::tocSow, 17, false, 8},
                   {&GnssEph::TGD, 10, true, 1e-10},
                   {nullptr, 10},
                   {&GnssEph::af2, 11, true, 0x1p-66},
                   {&GnssEph::af0, 24, true, 0x1p-33},
                   {&GnssEph::af1, 22, true, 0x1p-50},
                   {&GnssEph::IODE, 5},
                   {&GnssEph::deltaN, 16, true, 0x1p-43, true},
                   {&GnssEph::Cuc, 18, true, 0x1p-31},
                   {&GnssEph::M0, 32, true, 0x1p-31, true},
                   {&GnssEph::e, 32, false, 0x1p-33},
                   {&GnssEph::Cus, 18, true, 0x1p-31},
                   {&GnssEph::Crc, 18, true, 0x1p-6},
                   {&GnssEph::Crs, 18, true, 0x1p-6},
                   {&GnssEph::sqrtA, 32, false, 0x1p-19},
                   {&GnssEph::toe, 17, false, 8},
                   {&GnssEph::i0, 32, true, 0x1p-31, true},
                   {&GnssEph::Cic, 18, true, 0x1p-31},
                   {&GnssEph::OMEGAdot, 24, true, 0x1p-43, true},
                   {&GnssEph::Cis, 18, true, 0x1p-31},
                   {&GnssEph::IDOT, 14, true, 0x1p-43, true},
                   {&GnssEph::OMEGA0, 32, true, 0x1p-31, true},
                   {&GnssEph::omega, 32, true, 0x1p-31, true}});
    e.ttm = e.toe;
    DateEph(e, gnsstime::kBdsBehindGps);
    return 1;
}

int DeGnss::DecodeGalEph(int32_t)
{
    GnssEph& e = EphTarget();
    e.sat = static_cast<int32_t>(bits_.U(6)) + 1024;
    // The 12-bit Galileo week rolls over at 4096; as a GPS week it starts at 1024.
    e.weekD = RolledWeek(static_cast<int64_t>(bits_.U(12)) + kGalWeekOffset, kGalRollover);
    e.IODE = static_cast<double>(bits_.U(10));
    e.accuracy = gnss::GalSisaMetres(static_cast<int>(bits_.U(8)));
    e.IDOT = Angle(bits_.S(14), -43);
    e.tocSow = static_cast<double>(bits_.U(14)) * 60.0;
    e.af2 = Scaled(bits_.S(6), -59);
    e.af1 = Scaled(bits_.S(21), -46);
    e.af0 = Scaled(bits_.S(31), -34);
    ReadKepler(e, 14, 60.0);
    e.TGD = Scaled(bits_.S(10), -32);
    e.TGD2 = Scaled(bits_.S(10), -32);
    // Signal health and data validity in the RINEX layout, so that an unhealthy satellite shows.
    const auto e5bHealth = static_cast<int32_t>(bits_.U(2));
    const auto e5bValidity = static_cast<int32_t>(bits_.U(1));
    const auto e1bHealth = static_cast<int32_t>(bits_.U(2));
    const auto e1bValidity = static_cast<int32_t>(bits_.U(1));
    e.health = e1bValidity | e1bHealth << 1 | e5bValidity << 6 | e5bHealth << 7;
    e.ttm = e.toe; // the message has no transmission time: toe stands for it, as for GPS and BDS
    DateEph(e, 0);
    return 1;
}
