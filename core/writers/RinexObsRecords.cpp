// RINEX observation records: the RINEX 2 epoch lines and satellite records, and the RINEX 3 epoch line
// and satellite lines. An epoch is built whole and then placed (PlaceOutput), however long it is.
#include <cmath>
#include <cstring>
#include <vector>

#include "GenKvlRinex.h"
#include "RinexObsText.h"

using rinexobs::Blanks;
using rinexobs::Fixed;
using rinexobs::Format;

namespace {

// One field is F14.3 plus two flag columns.
constexpr int kFieldWidth = 16;
constexpr int kFieldsPerLine2 = 5;
constexpr int kSatsPerLine2 = 12;
// std::fmod keeps the phase's magnitude below 1e9, so the F14.3 field can hold it.
constexpr double kPhaseWrap = 1e9; // F14.3 holds nine integer digits of cycles

// The values of one signal of one satellite, as the record writers read them.
struct SignalValues {
    // Kinds 0 to 3 hold range, phase, Doppler and signal strength, and kind 6 holds loss of lock;
    // any other kind is ignored by Take.
    double range = 0, phase = 0, doppler = 0, cnr = 0, lossOfLock = 0;
    double rangeCorr[3] = {}, phaseCorr[3] = {}; // kinds 50, 52, 54 and 51, 53, 55
    // Kept apart from doppler and cnr, so a later entry does not change what RINEX 2 writes.
    double firstDoppler = 0, firstCnr = 0;
    bool seenDoppler = false, seenCnr = false;

    // A later entry of a kind replaces an earlier one; RINEX 2's D and S fields take the first.
    void Take(int kind, double value)
    {
        switch (kind) {
        case 0: range = value; break;
        case 1: phase = value; break;
        case 2:
            doppler = value;
            if (!seenDoppler)
                firstDoppler = value;
            seenDoppler = true;
            break;
        case 3:
            cnr = value;
            if (!seenCnr)
                firstCnr = value;
            seenCnr = true;
            break;
        case 6: lossOfLock = value; break;
        case 50:
        case 52:
        // (kind − 50) / 2 maps 50, 52 and 54 to slots 0, 1 and 2; the phase kinds map the same way
        // from 51.
        case 54: rangeCorr[(kind - 50) / 2] = value; break;
        case 51:
        case 53:
        case 55: phaseCorr[(kind - 51) / 2] = value; break;
        default: break;
        }
    }
    // The three correction kinds are summed; those never seen add 0.
    double RangeCorrection() const { return rangeCorr[0] + rangeCorr[1] + rangeCorr[2]; }
    double PhaseCorrection() const { return phaseCorr[0] + phaseCorr[1] + phaseCorr[2]; }
};

// "%14.3f" and two trailing characters, or 16 blanks for a value RINEX cannot hold.
void ValueField(std::string& s, double value, char flag1 = ' ', char flag2 = ' ')
{
    // Either branch adds exactly 16 columns, so the fields after it keep their columns.
    if (!Fixed(s, value, 14, 3)) {
        Blanks(s, kFieldWidth);
        return;
    }
    s.push_back(flag1);
    s.push_back(flag2);
}

// Loss-of-lock digit: RINEX has one column for it, so values that need more stay blank.
char LossOfLockDigit(double lli, bool truncate)
{
    if (!std::isfinite(lli) || lli == 0)
        return ' ';
    // truncate is true for RINEX 2 and false for RINEX 3. A value of 2.7 gives '2' in a RINEX 2
    // record and '3' in a RINEX 3 one; anything outside 0 to 9 stays blank.
    const double digit = truncate ? std::trunc(lli) : std::nearbyint(lli); // %d of an int cast, or %.0f
    return digit >= 0 && digit <= 9 ? static_cast<char>('0' + static_cast<int>(digit)) : ' ';
}

bool IsSystem(int16_t system, int16_t a, int16_t b = -1)
{
    // With b left at -1, only a matches.
    return system == a || system == b;
}

// RINEX 2: whether an entry's signal code feeds a type, for a satellite of the system.
bool AcceptsCode2(int type, int16_t system, int code, bool c2Listed)
{
    // code is the entry's own signal code, not the header key. BDS and Galileo go only to bands 1,
    // 7, 8 and 6.
    const bool bdsOrGal = IsSystem(system, SysBds, SysGalileo);
    switch (type) {
    case CGenKvlRinex::C1:
    case CGenKvlRinex::L1:
    case CGenKvlRinex::D1:
    case CGenKvlRinex::S1: return code == 0 || (system == SysGalileo && code >= 0 && code <= 9);
    case CGenKvlRinex::P1: return code == 1;
    // Non-BDS, non-Galileo systems other than GPS give C2 from codes 10 to 19, while GPS gives C2
    // from code 19 alone.
    case CGenKvlRinex::C2: return !bdsOrGal && code >= 10 && code <= 19 && (system != SysGps || code == 19);
    case CGenKvlRinex::P2:
        // Codes 10 and 19 reach P2 only when C2 is not in the type list, so the same range is not
        // written twice.
        return !bdsOrGal && (code == 11 || code == 12 || (!c2Listed && (code == 10 || code == 19)));
    case CGenKvlRinex::L2:
    case CGenKvlRinex::D2:
    case CGenKvlRinex::S2: return !bdsOrGal && (code == 10 || code == 11 || code == 12 || code == 19);
    case CGenKvlRinex::C5:
    case CGenKvlRinex::L5:
    case CGenKvlRinex::D5:
    case CGenKvlRinex::S5: return !bdsOrGal && code >= 40 && code <= 49;
    case CGenKvlRinex::C7:
    case CGenKvlRinex::L7:
    case CGenKvlRinex::D7:
    case CGenKvlRinex::S7: return bdsOrGal && code >= 10 && code <= 19;
    case CGenKvlRinex::C8:
    case CGenKvlRinex::L8:
    case CGenKvlRinex::D8:
    case CGenKvlRinex::S8: return system == SysGalileo && code >= 20 && code <= 29;
    default: // C6, L6, D6, S6
        return (system == SysBds && code >= 20 && code <= 29) ||
               (system == SysGalileo && code >= 50 && code <= 59);
    }
}

// One 16-column RINEX 2 field of a satellite.
void Field2(std::string& s, int type, int16_t system, const std::vector<ObsValue>& values, bool c2Listed,
            bool corrections)
{
    // The first entry that this type accepts fixes the code. Later entries of other codes are
    // ignored even when they also qualify, and all its kinds are then taken from entries of that
    // code only.
    int fixedCode = -1;
    SignalValues v;
    for (const ObsValue& e : values) {
        if (fixedCode < 0) {
            if (!AcceptsCode2(type, system, e.code, c2Listed))
                continue;
            fixedCode = e.code; // the first qualifying entry names the signal of the field
        }
        if (e.code == fixedCode)
            v.Take(e.kind, e.value);
    }
    switch (type) {
    case CGenKvlRinex::C1:
    case CGenKvlRinex::P1:
    case CGenKvlRinex::C2:
    case CGenKvlRinex::P2:
    case CGenKvlRinex::C5:
    case CGenKvlRinex::C7:
    case CGenKvlRinex::C8:
    case CGenKvlRinex::C6: {
        // A correction alone is no pseudorange: the field needs a measured one.
        const double value = v.range + (corrections ? v.RangeCorrection() : 0.0);
        // Blank when there is no measured range, or when range and corrections sum to 0.
        if (v.range != 0 && value != 0)
            ValueField(s, value);
        else
            Blanks(s, kFieldWidth);
        return;
    }
    case CGenKvlRinex::L1:
    case CGenKvlRinex::L2:
    case CGenKvlRinex::L5:
    case CGenKvlRinex::L7:
    case CGenKvlRinex::L8:
    case CGenKvlRinex::L6: {
        const double value = v.phase + (corrections ? v.PhaseCorrection() : 0.0);
        if (v.phase == 0 || value == 0) {
            Blanks(s, kFieldWidth);
            return;
        }
        char strength = ' ';
        if (std::isfinite(v.cnr) && std::trunc(v.cnr) != 0) {
            // The RINEX 2 strength digit truncates: a cnr of 47.9 gives 47 / 6 = 7.83 and '7',
            // clamped to 1 to 9. StrengthDigit3 gives '8' for the same value.
            const double q = std::trunc(std::trunc(v.cnr) / 6.0);
            strength = q < 1 ? '1' : q > 9 ? '9' : static_cast<char>('0' + static_cast<int>(q));
        }
        ValueField(s, std::fmod(value, kPhaseWrap), LossOfLockDigit(v.lossOfLock, true), strength);
        return;
    }
    case CGenKvlRinex::D1:
    case CGenKvlRinex::D2:
    case CGenKvlRinex::D5:
    case CGenKvlRinex::D7:
    case CGenKvlRinex::D8:
    case CGenKvlRinex::D6:
        // Doppler and strength take the first value of their kind, unlike range and phase.
        if (v.firstDoppler != 0)
            ValueField(s, v.firstDoppler);
        else
            Blanks(s, kFieldWidth);
        return;
    default:
        if (v.firstCnr != 0)
            ValueField(s, v.firstCnr);
        else
            Blanks(s, kFieldWidth);
        return;
    }
}

// One signal of a system's list: its code and the kinds its fields carry.
struct Signal3 {
    int32_t code;
    bool kinds[4];
};

// The signal-strength digit, rounded halves up (47.9 / 6 = 7.98 gives 8, 51 / 6 = 8.5 gives 9).
char StrengthDigit3(double cnr)
{
    if (cnr == 0 || !std::isfinite(cnr))
        return ' ';
    const double d = cnr / 6;
    if (d < 1)
        return '1';
    if (d > 9)
        return '9';
    return static_cast<char>('0' + static_cast<int>(std::floor(d + 0.5)));
}

} // namespace

void CGenKvlRinex::GenObs2(const GnssEpoch40& epoch, int32_t version)
{
    std::string& s = work_;
    s.clear();
    std::vector<std::pair<const SatEntry*, m_SV>> sats;
    sats.reserve(epoch.sats.size());
    for (const auto& [number, entry] : epoch.sats) {
        m_SV sv{};
        // Satellites switched off, or not written in this version, are dropped here. Galileo needs
        // code 11 or 12, BDS and QZSS need 11, and SysL and SysOther always pass.
        SVConvertTOm_SV(&number, &sv);
        bool on = false;
        switch (sv.system) {
        case SysGps: on = gpsOn; break;
        case SysGlonass: on = glonassOn; break;
        case SysSbas: on = sbasOn; break;
        case SysGalileo: on = galileoOn && (version == 11 || version == 12); break;
        case SysBds:
        case SysQzss: on = (sv.system == SysBds ? bdsOn : qzssOn) && version == 11; break;
        case SysL:
        case SysOther: on = true; break;
        default: break;
        }
        // A name RINEX cannot hold in its three columns would shift every field after it.
        if (on && std::strlen(sv.text) == 3)
            sats.emplace_back(&entry, sv);
    }

    const int count = static_cast<int>(sats.size());
    const GnssTime& t = epoch.time;
    // Five I3 fields, F11.7 seconds, flag 0 and the I3 count end at column 32, so satellite names
    // start at 33. Continuation lines get 32 blanks to match.
    Format(s, "%3d%3d%3d%3d%3d", t.year % 100, t.month, t.day, t.hour, t.minute);
    Format(s, "%11.7f%3d%3d", t.second, 0, count);
    // The receiver clock is left out while corrections are applied to the values.
    const bool clock = epoch.clockOffset != 0 && !correctionsOn;
    // Any number of satellites: twelve a line, continuation lines indented to column 33.
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % kSatsPerLine2 == 0) {
            s.push_back('\n');
            Blanks(s, 32);
        }
        s.append(sats[i].second.text, 3);
        // The clock, converted to seconds by the speed of light, follows the twelfth satellite, so
        // it stays on the first line.
        if (i == kSatsPerLine2 - 1 && clock)
            Format(s, "%12.9f", epoch.clockOffset / gnss::kSpeedOfLight);
    }
    // Satellites on the last line: 25 give 25 − 2 × 12 = 1 and 33 blanks of padding, 12 give 12
    // and none, and 0 give 36 blanks.
    const int onLast = count == 0 ? 0 : count - (count - 1) / kSatsPerLine2 * kSatsPerLine2;
    Blanks(s, static_cast<size_t>(3 * (kSatsPerLine2 - onLast)));
    // With fewer than twelve satellites, the clock comes after the padding, in the same columns as
    // after a full line.
    if (count < kSatsPerLine2 && clock)
        Format(s, "%12.9f", epoch.clockOffset / gnss::kSpeedOfLight);
    s.push_back('\n');

    // Fields follow the header's type order, taking only types with nonzero counters, five per
    // line. Each satellite's fields end with their own newline.
    const bool c2Listed = rinex2Counters[C2] != 0;
    for (const auto& [entry, sv] : sats) {
        int onLine = 0;
        for (int type = 0; type < kRinex2Types; ++type) {
            if (rinex2Counters[type] == 0)
                continue;
            if (onLine == kFieldsPerLine2) {
                s.push_back('\n');
                onLine = 0;
            }
            Field2(s, type, sv.system, entry->values, c2Listed, correctionsOn);
            ++onLine;
        }
        if (onLine > 0)
            s.push_back('\n');
    }
}

void CGenKvlRinex::GenObs3(const SignalKeyMap& keys, const GnssEpoch40& epoch, int32_t version)
{
    std::string& s = work_;
    s.clear();
    struct Sat3 {
        int32_t number;
        const SatEntry* entry;
        m_SV sv;
    };
    std::vector<Sat3> sats;
    sats.reserve(epoch.sats.size());
    for (const auto& [number, entry] : epoch.sats) {
        m_SV sv{};
        SVConvertTOm_SV(&number, &sv);
        bool on = false;
        switch (sv.system) {
        case SysGps: on = gpsOn; break;
        case SysGlonass: on = glonassOn; break;
        case SysGalileo: on = galileoOn; break;
        case SysSbas: on = sbasOn; break;
        case SysBds: on = bdsOn; break;
        case SysQzss: on = qzssOn; break;
        // IRNSS needs code 21 or later, as in the header's 'I' row.
        case SysIrnss: on = irnssOn && version >= 21; break;
        case SysL:
        case SysOther: on = true; break;
        default: break;
        }
        if (on && std::strlen(sv.text) == 3)
            sats.push_back({number, &entry, sv});
    }

    const GnssTime& t = epoch.time;
    // "> " is followed by the I4 year, four I3 fields, F11.7 seconds, flag 0 and the count. After
    // 6 blanks comes the clock in seconds as F15.12.
    Format(s, "> %4d%3d%3d%3d%3d%11.7f%3d%3d", t.year, t.month, t.day, t.hour, t.minute, t.second, 0,
           static_cast<int>(sats.size()));
    Blanks(s, 6);
    if (epoch.clockOffset != 0 && !correctionsOn)
        Format(s, "%15.12f", epoch.clockOffset / gnss::kSpeedOfLight);
    s.push_back('\n');

    // Each system's signals once per epoch, as the header lists them.
    using rinexobs::kSystems3;
    // Each row's signal list is rebuilt every epoch from keys. Signals that SignalRemoved drops or
    // that have no RINEX 3 name are skipped, and so are signals with no kept kind.
    std::vector<Signal3> signals[std::size(kSystems3)];
    for (size_t r = 0; r < std::size(kSystems3); ++r) {
        const rinexobs::System3& row = kSystems3[r];
        for (auto it = keys.lower_bound(row.firstKey); it != keys.end() && it->first <= row.lastKey; ++it) {
            if (SignalRemoved(it->first, version) ||
                std::strcmp(SignalCode(it->first, row.base, version), "00") == 0)
                continue;
            // sig.code is the key less the row's base, which is the form it is compared in against
            // the entries' codes.
            Signal3 sig{it->first - row.base, {}};
            bool any = false;
            for (int kind = 0; kind < 4; ++kind) {
                sig.kinds[kind] = KeepKind(kind) && it->second.count(kind) != 0;
                any |= sig.kinds[kind];
            }
            if (any)
                signals[r].push_back(sig);
        }
    }

    std::vector<std::pair<int32_t, SignalValues>> byCode;
    for (const auto& [number, entry, sv] : sats) {
        s.append(sv.text, 3);
        const std::vector<Signal3>* list = nullptr;
        // The list comes from the last row whose satellite range holds the number. With no row or
        // an empty list, only the three-character name is written.
        for (size_t r = 0; r < std::size(kSystems3); ++r)
            if (number >= kSystems3[r].firstSat && number <= kSystems3[r].lastSat)
                list = &signals[r];
        if (list && !list->empty()) {
            byCode.clear();
            // Entries are grouped by code in order of first appearance, with a linear search, and
            // later values of a kind replace earlier ones.
            for (const ObsValue& e : entry->values) {
                auto it = byCode.begin();
                while (it != byCode.end() && it->first != e.code)
                    ++it;
                if (it == byCode.end())
                    it = byCode.insert(byCode.end(), {e.code, SignalValues{}});
                it->second.Take(e.kind, e.value);
            }
            // A signal the satellite did not report reads all zeros, so each of its fields is
            // blank.
            static const SignalValues kNone{};
            for (const Signal3& sig : *list) {
                const SignalValues* v = &kNone;
                for (const auto& [code, values] : byCode)
                    if (code == sig.code)
                        v = &values;
                // Each kept kind writes one 16-column field, value or blank, so the columns match
                // the header's list for this system.
                if (sig.kinds[0]) {
                    // A range must be positive here, while RINEX 2 needs it only to be nonzero.
                    if (v->range > 0)
                        ValueField(s, v->range + (correctionsOn ? v->RangeCorrection() : 0.0));
                    else
                        Blanks(s, kFieldWidth);
                }
                if (sig.kinds[1]) {
                    if (v->phase != 0)
                        ValueField(
                            s, std::fmod(v->phase + (correctionsOn ? v->PhaseCorrection() : 0.0), kPhaseWrap),
                            LossOfLockDigit(v->lossOfLock, false), StrengthDigit3(v->cnr));
                    else
                        Blanks(s, kFieldWidth);
                }
                if (sig.kinds[2]) {
                    if (v->doppler != 0)
                        ValueField(s, v->doppler);
                    else
                        Blanks(s, kFieldWidth);
                }
                if (sig.kinds[3]) {
                    if (v->cnr != 0)
                        ValueField(s, v->cnr);
                    else
                        Blanks(s, kFieldWidth);
                }
            }
        }
        s.push_back('\n');
    }
}
