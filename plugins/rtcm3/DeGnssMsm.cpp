// RTCM 3 Multiple Signal Messages MSM1 to MSM7 of GPS, GLONASS, Galileo, SBAS, QZSS and BDS.
#include <cmath>
#include <cstring>

#include "DeGnss.h"
#include "rtcm/MsmSignalMap.h"

namespace {
constexpr double kLightMs = gnss::kSpeedOfLight / 1000.0; // metres per light-millisecond
constexpr int kMaxSats = RtcmMsmSet::kMaxSats;
constexpr int kMaxCells = RtcmMsmSet::kMaxCells;
constexpr uint32_t kGloHighestChannel = 13; // extended information 0-13: k = -7..+6; above: reserved
constexpr int32_t kKindHalfCycle = 7;       // stored as 1.0 only when set

int32_t SystemOf(int32_t number)
{
    switch ((number - 1070) / 10) {
    case 0: return SysGps;
    case 1: return SysGlonass;
    case 2: return SysGalileo;
    case 3: return SysSbas;
    case 4: return SysQzss;
    case 5: return SysBds;
    default: return SysUnknown;
    }
}

// The fields and scales that differ between the MSM types.
struct MsmLayout {
    bool integerMs, extInfo, rate;               // per satellite
    int rangeBits, phaseBits, lockBits, cnrBits; // per cell; 0: not in this type
    double rangeScale, phaseScale;               // ms per unit
};

MsmLayout LayoutOf(int type)
{
    const double p24 = std::ldexp(1.0, -24), p29 = std::ldexp(1.0, -29), p31 = std::ldexp(1.0, -31);
    switch (type) {
    case 1: return {false, false, false, 15, 0, 0, 0, p24, 0};
    case 2: return {false, false, false, 0, 22, 4, 0, 0, p29};
    case 3: return {false, false, false, 15, 22, 4, 0, p24, p29};
    case 4: return {true, false, false, 15, 22, 4, 6, p24, p29};
    case 5: return {true, true, true, 15, 22, 4, 6, p24, p29};
    case 6: return {true, false, false, 20, 24, 10, 10, p29, p31};
    case 7: return {true, true, true, 20, 24, 10, 10, p29, p31};
    default: return {};
    }
}

// The most negative value of a signed field marks it invalid.
constexpr int64_t Invalid(int bits)
{
    return -(int64_t{1} << (bits - 1));
}

void Add(RtcmMsmSat& sat, int32_t code, int32_t kind, double value)
{
    sat.obs.push_back({static_cast<int16_t>(code), static_cast<int16_t>(kind), value});
}

// Lock time of the 4-bit indicator of MSM2 to MSM5, in ms.
double ShortLockTime(uint32_t indicator)
{
    return indicator == 0 ? 0.0 : std::ldexp(1.0, int(indicator) + 4);
}
} // namespace

int32_t DeGnss::MsmLockTime(int32_t i)
{
    if (i < 64)
        return i;
    if (i >= 704)
        return 67108864;
    const int32_t g = (i - 64) / 32;
    return (i - 32 * g - 32) * (int32_t{1} << (g + 1));
}

int8_t DeGnss::MsmFrequencyNumber(int type, int32_t satId, uint32_t extInfo) const
{
    if (type == 5 || type == 7) {
        if (msg.msm.system == SysGlonass && extInfo > kGloHighestChannel)
            return gnss::kFreqNotGiven;
        return static_cast<int8_t>(static_cast<int32_t>(extInfo) - 7);
    }
    // The options know the 24 GLONASS slots only (kGloSlots of the base).
    if (!options_ || satId < 1 || satId > kGloSlots)
        return gnss::kFreqNotGiven;
    return options_->gloFreqNo[satId - 1];
}

// Some receivers form an epoch time on a scale behind GPS time (BDS: 14 s) as (GPS time - offset) modulo
// the field's range, so that the first seconds of a week come as values just below 2^30 ms (GLONASS: the
// first seconds of a day just below 2^27 ms). Such a value within a minute of the field's end is that
// many ms before the end of the week (or day) before; any other value beyond the period is no time.
bool DeGnss::EpochTimeInPeriod(uint64_t& ms, bool glonass, int32_t& gloDay)
{
    constexpr uint64_t kWrapWindow = 60000;
    // A GLONASS day holds one more second when a leap second is inserted.
    const uint64_t period = glonass ? 86401000 : 604800000;
    const uint64_t field = uint64_t{1} << (glonass ? 27 : 30);
    if (ms < period)
        return true;
    if (ms < field - kWrapWindow)
        return false;
    ms = (glonass ? 86400000 : period) - (field - ms);
    if (glonass && gloDay < 7) // 7: the day is not known
        gloDay = (gloDay + 6) % 7;
    return true;
}

void DeGnss::DecodeMsm(int32_t number)
{
    RtcmObsPart& obs = msg.rtcm3;
    RtcmMsmSet& m = msg.msm;
    m.signalCodes.clear();
    msmFrequencies_.clear();
    obs.msmSats.clear();

    m.system = SystemOf(number);
    m.stationId = static_cast<uint32_t>(bits_.U(12));
    ObservationOfStation(static_cast<int32_t>(m.stationId));
    uint64_t epochMs = 0;
    if (m.system == SysGlonass) {
        obs.gloDayOfWeek = static_cast<int32_t>(bits_.U(3));
        epochMs = bits_.U(27);
    } else {
        obs.gloDayOfWeek = 0;
        epochMs = bits_.U(30);
    }
    if (!EpochTimeInPeriod(epochMs, m.system == SysGlonass, obs.gloDayOfWeek)) {
        // Not a time of the week (of the day): nothing of the message is handed out.
        ++refusedEpochTimes;
        obs.msmEpochTime = 0;
        m.satCount = m.signalCount = m.cellCount = 0;
        status_->resultCode = ResultNotHandled;
        status_->messageCode = number;
        return;
    }
    obs.msmEpochTime = static_cast<double>(epochMs) / 1000.0;
    m.multipleMessage = static_cast<uint8_t>(bits_.U(1));
    m.iods = static_cast<uint8_t>(bits_.U(3));
    bits_.Skip(7);
    m.clockSteering = static_cast<uint8_t>(bits_.U(2));
    m.externalClock = static_cast<uint8_t>(bits_.U(2));
    m.smoothing = static_cast<uint8_t>(bits_.U(1));
    m.smoothingInterval = static_cast<uint8_t>(bits_.U(3));

    const uint64_t satMask = bits_.U(64);
    m.satCount = 0;
    for (int i = 0; i < kMaxSats; ++i) {
        m.satMask[i] = static_cast<uint8_t>((satMask >> (63 - i)) & 1);
        m.satCount += m.satMask[i];
    }
    const uint64_t signalMask = bits_.U(32);
    m.signalCount = 0;
    for (int i = 0; i < RtcmMsmSet::kMaxSignals; ++i) {
        m.signalMask[i] = static_cast<uint8_t>((signalMask >> (31 - i)) & 1);
        if (!m.signalMask[i])
            continue;
        ++m.signalCount;
        int32_t code = 0;
        double kHz = 0;
        rtcm::MsmSignalToCode(m.system, i + 1, &code, &kHz);
        m.signalCodes.push_back(code);
        msmFrequencies_.push_back(kHz);
    }

    // The epoch time dates the ephemerides that follow. GLONASS epochs are left out: their time of the
    // Moscow day needs the leap seconds to become GPS time, and the other systems' epochs come with them.
    if (!bits_.IsShort() && m.system != SysGlonass && m.system != SysUnknown)
        NoteReceptionSeconds(obs.msmEpochTime + (m.system == SysBds ? gnsstime::kBdsBehindGps : 0.0));

    std::memset(m.cellMask, 0, sizeof m.cellMask);
    m.cellCount = 0;
    const int cells = m.satCount * m.signalCount;
    if (cells > kMaxCells)
        return; // more cells than the message format allows: the satellites are not read
    const uint64_t cellMask = bits_.U(cells);
    for (int i = 0; i < cells; ++i) {
        m.cellMask[i] = static_cast<uint8_t>((cellMask >> (cells - 1 - i)) & 1);
        m.cellCount += m.cellMask[i];
    }
    if (options_ && (options_->optionBits & OptObservationTimesOnly)) {
        // The cells are passed over; a message too short to hold them is refused as when they are read.
        const MsmLayout lay = LayoutOf(number % 10);
        const int perSat = (lay.integerMs ? 8 : 0) + (lay.extInfo ? 4 : 0) + 10 + (lay.rate ? 14 : 0);
        const int perCell = lay.rangeBits + lay.phaseBits + lay.lockBits + (lay.phaseBits ? 1 : 0) +
                            lay.cnrBits + (lay.rate ? 15 : 0);
        if (const int skip = perSat * m.satCount + perCell * m.cellCount; skip > 0)
            bits_.Skip(skip);
        return;
    }
    DecodeMsmCells(number % 10);
    if (bits_.IsShort())
        obs.msmSats.clear();
}

void DeGnss::DecodeMsmCells(int type)
{
    const MsmLayout lay = LayoutOf(type);
    const RtcmMsmSet& m = msg.msm;
    const int nSats = m.satCount, nCells = m.cellCount;

    // Every field is sent for all satellites (or all cells) before the next field.
    uint32_t intMs[kMaxSats] = {}, ext[kMaxSats] = {}, rough[kMaxSats] = {};
    int64_t roughRate[kMaxSats] = {};
    for (int s = 0; lay.integerMs && s < nSats; ++s)
        intMs[s] = static_cast<uint32_t>(bits_.U(8));
    for (int s = 0; lay.extInfo && s < nSats; ++s)
        ext[s] = static_cast<uint32_t>(bits_.U(4));
    for (int s = 0; s < nSats; ++s)
        rough[s] = static_cast<uint32_t>(bits_.U(10));
    for (int s = 0; lay.rate && s < nSats; ++s)
        roughRate[s] = bits_.S(14);

    int64_t range[kMaxCells] = {}, phase[kMaxCells] = {}, fineRate[kMaxCells] = {};
    uint32_t lock[kMaxCells] = {}, half[kMaxCells] = {}, cnr[kMaxCells] = {};
    for (int c = 0; lay.rangeBits && c < nCells; ++c)
        range[c] = bits_.S(lay.rangeBits);
    for (int c = 0; lay.phaseBits && c < nCells; ++c)
        phase[c] = bits_.S(lay.phaseBits);
    for (int c = 0; lay.lockBits && c < nCells; ++c)
        lock[c] = static_cast<uint32_t>(bits_.U(lay.lockBits));
    for (int c = 0; lay.phaseBits && c < nCells; ++c)
        half[c] = static_cast<uint32_t>(bits_.U(1));
    for (int c = 0; lay.cnrBits && c < nCells; ++c)
        cnr[c] = static_cast<uint32_t>(bits_.U(lay.cnrBits));
    for (int c = 0; lay.rate && c < nCells; ++c)
        fineRate[c] = bits_.S(15);
    if (bits_.IsShort())
        return;

    const bool highRes = type >= 6;
    int cell = 0;
    for (int w = 1, s = 0; w <= kMaxSats; ++w) {
        if (!m.satMask[w - 1])
            continue;
        RtcmMsmSat& sat = msg.rtcm3.msmSats[w];
        sat = RtcmMsmSat{w, gnss::kFreqNotGiven, {}};
        sat.freqNo = MsmFrequencyNumber(type, w, ext[s]);
        const double baseMs = (lay.integerMs ? intMs[s] : 0) + rough[s] * std::ldexp(1.0, -10);

        for (int j = 0; j < m.signalCount; ++j) {
            if (!m.cellMask[s * m.signalCount + j])
                continue;
            const int c = cell++;
            const int32_t code = m.signalCodes[j];
            double kHz = msmFrequencies_[j];
            if (kHz == rtcm::kGlonassChannelMarker && sat.freqNo != gnss::kFreqNotGiven) {
                if (code == 0 || code == 1)
                    kHz = (1602000000.0 + 562500.0 * sat.freqNo) / 1000.0;
                else if (code == 10 || code == 11)
                    kHz = (1246000000.0 + 437500.0 * sat.freqNo) / 1000.0;
            }
            // A GLONASS carrier of unknown channel has no wavelength: no phase and no Doppler in cycles.
            const bool carrierKnown = kHz != rtcm::kGlonassChannelMarker;

            // A value is dropped only when a field it is computed from is invalid: the satellite's
            // rough range for ranges and phases, its rough rate for the Doppler.
            const bool roughValid = !lay.integerMs || intMs[s] != 255;
            const bool rangeValid = roughValid && lay.rangeBits && range[c] != Invalid(lay.rangeBits);
            const bool phaseValid = roughValid && lay.phaseBits && phase[c] != Invalid(lay.phaseBits);

            // MSM1 to MSM3 carry the range modulo one millisecond only: without the whole milliseconds
            // there is no pseudorange. Their phases stand as the messages give them.
            if (rangeValid && lay.integerMs)
                Add(sat, code, gnss::KindRange, (range[c] * lay.rangeScale + baseMs) * kLightMs);
            if (phaseValid) {
                if (carrierKnown)
                    Add(sat, code, gnss::KindPhase, (phase[c] * lay.phaseScale + baseMs) * kHz);
                Add(sat, code, gnss::KindLockTime,
                    highRes ? MsmLockTime(int32_t(lock[c])) : ShortLockTime(lock[c]));
            }
            if (lay.cnrBits)
                Add(sat, code, gnss::KindCnr, highRes ? cnr[c] * 0.0625 : double(cnr[c]));
            if (phaseValid && half[c])
                Add(sat, code, kKindHalfCycle, 1.0);
            // The message carries the phase-range rate; RINEX Doppler is positive for an approaching
            // satellite, so it is the negated rate over the wavelength.
            if (lay.rate && carrierKnown && fineRate[c] != Invalid(15) && roughRate[s] != Invalid(14))
                Add(sat, code, gnss::KindDoppler,
                    -(fineRate[c] * 0.0001 + roughRate[s]) * kHz * 1000.0 / gnss::kSpeedOfLight);
        }
        ++s;
    }
}
