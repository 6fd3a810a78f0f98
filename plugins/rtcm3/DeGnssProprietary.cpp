// Proprietary messages: the 3001 observation epoch, the 3002 position, 3003, the 4056 and 4067 value lists,
// the 4095 dispatch by sub-type and the navigation data of sub-type 5.
#include <algorithm>
#include <cmath>
#include <climits>

#include "DeGnss.h"

namespace {
// Metres per millisecond; this turns the whole milliseconds of 3001 into metres.
constexpr double kLightMs = gnss::kSpeedOfLight / 1000.0;
constexpr double kGpsL1Wavelength = 0.19029367279836487;
constexpr double kBdsB1Wavelength = 0.19203948631027648;
// The most negative 20-bit value marks a phase difference as absent.
constexpr int64_t kInvalidPhase = -(int64_t{1} << 19);

// Multiplies by a power of two, e.g. Scaled(3, -2) = 0.75.
double Scaled(int64_t raw, int exponent)
{
    return std::ldexp(static_cast<double>(raw), exponent);
}

// The Klobuchar scales of alpha0-3 and beta0-3.
constexpr int kIonoExponent[8] = {-30, -27, -24, -24, 11, 14, 16, 16};
} // namespace

// Returns true when n bits remain. Otherwise it skips the n bits anyway, capped at INT_MAX, and
// returns false. Its callers then return without filling their record.
bool DeGnss::Fits(size_t n)
{
    if (bits_.BitsLeft() >= n)
        return true;
    bits_.Skip(static_cast<int>(std::min<size_t>(n, INT_MAX)));
    return false;
}

// Stands for recognised messages that are not read: nothing is consumed and 1 is returned.
int DeGnss::DecodeNothing(int32_t)
{
    return 1;
}

// Satellites keep their number; one message adds to the epoch of its time, a message of another time
// starts the next epoch (a satellite no longer sent must not stay in every later epoch).
int DeGnss::Decode3001(int32_t)
{
    // 114 bits per satellite. The 5-bit count allows at most 31 satellites, or 3534 bits.
    constexpr size_t kSatBits = 8 + 1 + 24 + 20 + 8 + 8 + 38 + 7;
    bits_.Skip(12);
    // The 10-bit week goes through RolledWeek with its range of 1024.
    const double week = RolledWeek(static_cast<int64_t>(bits_.U(10)), 1024);
    const auto seconds = static_cast<double>(bits_.U(30));
    const auto count = static_cast<size_t>(bits_.U(5));
    bits_.Skip(4);
    // A message too short for all its satellites leaves the epoch and its time unchanged.
    if (!Fits(count * kSatBits))
        return 1;
    // Reset comes before the new time is stored, so the earlier epoch's satellites are dropped
    // only when the week or seconds differ exactly.
    if (epoch.time.week != static_cast<int32_t>(week) || epoch.time.secondsOfWeek != seconds)
        ResetEpochs();
    epoch.time.week = static_cast<int32_t>(week);
    epoch.time.secondsOfWeek = seconds;
    WSymds(&epoch.time);
    for (size_t i = 0; i < count; ++i) {
        const auto sat = static_cast<int32_t>(bits_.U(8));
        // Satellite numbers up to 160 use the GPS L1 wavelength; higher numbers use BDS B1.
        const double wavelength = sat <= 160 ? kGpsL1Wavelength : kBdsB1Wavelength;
        bits_.Skip(1);
        const double fraction = static_cast<double>(bits_.U(24)) * 0.02;
        const int64_t phaseRange = bits_.S(20); // phase range minus pseudorange, 0.5 mm, as in 1002
        // Example: 70 whole ms and a fraction field of 1000 give 70 × 299792.458 + 20 =
        // 20985492.06 m.
        const double range = static_cast<double>(bits_.U(8)) * kLightMs + fraction;
        const double cnr = static_cast<double>(bits_.U(8)) * 0.25;
        const double doppler = static_cast<double>(bits_.S(38)) * 0.0001;
        bits_.Skip(7);
        // Kinds sit under obs[0]. A second message of the same time with this satellite overwrites
        // its values.
        std::map<int32_t, double>& kinds = FindOrAddSat(sat).obs[0];
        kinds[gnss::KindRange] = range;
        if (phaseRange != kInvalidPhase)
            kinds[gnss::KindPhase] = (range + static_cast<double>(phaseRange) * 0.0005) / wavelength;
        kinds[gnss::KindCnr] = cnr;
        kinds[gnss::KindDoppler] = doppler;
    }
    return 1;
}

int DeGnss::Decode3002(int32_t)
{
    // All 264 bits are checked first, so a short message leaves the position record and its flag
    // untouched.
    if (!Fits(16 + 3 * 38 + 20 + 3 * 38))
        return 1;
    bits_.Skip(16);
    nav.flags |= gnss::NavPosition;
    ResetPosRecord(nav.pos);
    nav.pos.status = 11;
    nav.pos.x = static_cast<double>(bits_.S(38)) * 0.0001;
    nav.pos.y = static_cast<double>(bits_.S(38)) * 0.0001;
    nav.pos.z = static_cast<double>(bits_.S(38)) * 0.0001;
    nav.pos.acc3d = static_cast<float>(static_cast<double>(bits_.U(20)) * 0.001);
    for (float& v : nav.pos.velSigma)
        v = static_cast<float>(static_cast<double>(bits_.S(38)) * 0.0001);
    return 1;
}

int DeGnss::Decode4067(int32_t)
{
    Rtcm4067Group& g = msg.group4067;
    g.entries.clear();
    g.mode = static_cast<int32_t>(bits_.U(3));
    g.stationId = static_cast<int32_t>(bits_.U(12));
    g.valueA = static_cast<int32_t>(bits_.U(13));
    g.valueB = static_cast<int32_t>(bits_.U(3));
    g.valueC = static_cast<int32_t>(bits_.U(3));
    const auto count = static_cast<size_t>(bits_.U(5));
    g.longValues = static_cast<int32_t>(bits_.U(1));
    g.valueD = static_cast<int32_t>(bits_.U(2));
    g.valueE = static_cast<int32_t>(bits_.U(1));
    bits_.Skip(5);
    // The entry width depends on the header. Mode 2 adds a 1-bit system flag and long values add
    // 12 bits; mode 2 with long values gives 1 + 6 + 4 + 8 + 14 + 12 = 45 bits.
    const size_t entryBits = (g.mode == 2 ? 1 : 0) + 6 + 4 + 8 + 14 + (g.longValues ? 12 : 0);
    if (!Fits(count * entryBits))
        return 1;
    for (size_t i = 0; i < count; ++i) {
        Rtcm4067Entry e{};
        // Outside mode 2 every entry counts as BDS and gets 256 added. In mode 2 the flag decides,
        // and 0 keeps the 6-bit id.
        const bool bds = g.mode == 2 ? bits_.U(1) == 1 : true;
        const auto id = static_cast<int32_t>(bits_.U(6));
        e.sat = bds ? id + 256 : id;
        e.first = static_cast<uint8_t>(bits_.U(4));
        e.second = static_cast<uint8_t>(bits_.U(8));
        e.correction = static_cast<double>(bits_.S(14)) * 0.02;
        if (g.longValues)
            e.correction = static_cast<double>(bits_.S(12)) * 0.02;
        g.entries.push_back(e);
    }
    return 1;
}

int DeGnss::Decode4056(int32_t)
{
    Rtcm4056Group& g = msg.group4056;
    g.entries.clear();
    g.time = static_cast<double>(bits_.U(20));
    g.flag = static_cast<uint8_t>(bits_.U(1));
    bits_.Skip(6);
    const auto count = static_cast<size_t>(bits_.U(7));
    // Each entry is 6 + 8 + 80 + 2 = 96 bits, and the 7-bit count allows up to 127 entries.
    if (!Fits(count * (6 + 8 + 4 * 20 + 2)))
        return 1;
    for (size_t i = 0; i < count; ++i) {
        Rtcm4056Entry e{};
        const auto prn = static_cast<int32_t>(bits_.U(6));
        // The 8-bit system field picks the offset added to the PRN. Field 3 with PRN 5 gives 261;
        // unlisted values keep the PRN.
        switch (bits_.U(8)) {
        case 1: e.sat = prn + 37; break;
        case 2: e.sat = prn + 1024; break;
        case 3: e.sat = prn + 256; break;
        default: e.sat = prn; break;
        }
        e.first = static_cast<double>(bits_.S(20)) * 0.0001;
        e.second = static_cast<double>(bits_.S(20)) * 0.0001;
        e.third = static_cast<double>(bits_.S(20)) * 0.0001;
        e.flag1 = static_cast<int32_t>(bits_.U(1));
        e.flag2 = static_cast<int32_t>(bits_.U(1));
        e.fourth = static_cast<double>(bits_.S(20)) * 0.0001;
        g.entries.push_back(e);
    }
    return 1;
}

int DeGnss::Decode4095(int32_t)
{
    const auto subType = static_cast<int32_t>(bits_.U(4));
    // The 3-bit mask mode is used only by sub-types 3 and 7.
    const auto maskMode = static_cast<int>(bits_.U(3));
    // Sub-decoders add their item or kind to this base, so sub-type 5 with kind 40 reports 1320.
    status_->messageCode = subType * 256;
    switch (subType) {
    case 3: return Decode4095Type3(maskMode);
    case 4: return Decode4095Type4();
    case 5: return Decode4095Type5();
    case 6: return Decode4095Type6();
    case 7: return Decode4095Type7(maskMode);
    case 14: return Decode4095Type14();
    // Other sub-types report only their base code, subType × 256.
    default: status_->resultCode = ResultNotHandled; return 1;
    }
}

int DeGnss::Decode4095Type5()
{
    bits_.Skip(12);
    const auto kind = static_cast<int32_t>(bits_.U(9));
    // The ionosphere source is reset for every sub-type 5 message, whatever its kind.
    nav.iono.source = 0;
    switch (kind) {
    case 1:
        status_->resultCode = ResultEph;
        // 12 bits are passed over before the 1019 decoder reads the GPS ephemeris fields.
        bits_.Skip(12);
        return DecodeGpsEph(1019);
    case 2: {
        status_->resultCode = ResultEph;
        bits_.Skip(12);
        GnssEph& e = EphTarget();
        const int32_t tb = DecodeGloEphFields(e);
        // On a short message the result stays ResultEph and no dating is tried.
        if (!bits_.IsShort() && !DateGloEph(e, tb))
            status_->resultCode = ResultNotHandled; // no week to date it with yet
        return 1;
    }
    case 3: status_->resultCode = ResultEph; return Decode4095Sbas();
    case 6: status_->resultCode = ResultEph; return Decode4095Bds();
    case 21:
    case 26:
    case 25: {
        status_->resultCode = ResultOther;
        // The flags are assigned, not or-ed, so NavIonoUtc is the only flag left set.
        nav.flags = gnss::NavIonoUtc;
        // Kind 21 fills the GPS set, 26 BDS and 25 QZSS. Each of the eight signed 8-bit fields
        // takes its own power of two: alpha0 raw 12 gives 12·2^-30, and beta0 raw 3 gives 3·2^11 =
        // 6144.
        double* set = IonoToFill(kind == 21 ? gnss::IonoGps : kind == 26 ? gnss::IonoBds : gnss::IonoQzss);
        for (int i = 0; i < 8; ++i)
            set[i] = Scaled(bits_.S(8), kIonoExponent[i]);
        return 1;
    }
    default:
        status_->messageCode += kind;
        status_->resultCode = ResultNotHandled;
        return 1;
    }
}

// The fields of RTCM 1043 with an 8-bit satellite field, dated in the week of the last GPS ephemeris; the
// record holds them in the state-vector places the navigation writer reads for SBAS.
int DeGnss::Decode4095Sbas()
{
    GnssEph& e = EphTarget();
    // The satellite number is 1792 plus the 8-bit field; a field of 120 gives 1912.
    e.sat = 1792 + static_cast<int32_t>(bits_.U(8));
    e.omega = static_cast<double>(bits_.U(8)); // IODN
    // The time is in units of 16 s, so a field of 5400 gives 86400 s. The 13-bit maximum is 131056
    // s.
    const double t0 = static_cast<double>(bits_.U(13)) * 16.0;
    e.OMEGA0 = gnss::GpsUraMetres(static_cast<int>(bits_.U(4))); // URA, metres from its index
    e.af1 = static_cast<double>(bits_.S(30)) * 0.08;
    e.deltaN = static_cast<double>(bits_.S(30)) * 0.08;
    e.OMEGAdot = static_cast<double>(bits_.S(25)) * 0.4;
    e.af0 = static_cast<double>(bits_.S(17)) * 0.000625;
    e.e = static_cast<double>(bits_.S(17)) * 0.000625;
    e.i0 = static_cast<double>(bits_.S(18)) * 0.004;
    e.M0 = static_cast<double>(bits_.S(10)) * 0.0000125;
    e.sqrtA = static_cast<double>(bits_.S(10)) * 0.0000125;
    e.IDOT = static_cast<double>(bits_.S(10)) * 0.0000625;
    e.tocSow = Scaled(bits_.S(12), -31);
    e.weekD = Scaled(bits_.S(8), -40);
    // The same time fills toe, af2 and the seconds of toc. The toc week comes from the last GPS
    // ephemeris.
    e.toe = e.af2 = t0;
    e.toc.week = lastGpsEphWeek_;
    e.toc.secondsOfWeek = t0;
    WSymdsBySys(&e.toc);
    return 1;
}
