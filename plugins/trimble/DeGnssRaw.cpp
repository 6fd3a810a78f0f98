// RT17 and RT27 raw observations of a completed RAWDATA message.
#include <cmath>
#include <span>

#include "DeGnss.h"

using namespace trimble;

namespace {
constexpr double kL1Wave = 0.19029367279836487;
constexpr double kL2Wave = 0.24421021342456825;
constexpr double kClockJump = 299792.458; // one millisecond of receiver clock, in metres
constexpr double kJumpThreshold = 299000.0;
constexpr int32_t kUnmapped = 20000;
constexpr double kWeekSeconds = 604800;
// s: a step back in time beyond this is no disorder of records but another recording
constexpr double kNewRecording = 300;
// s: a step ahead of at least this, longer than the step before it (an outage, not the logging interval),
// may be another recording's start
constexpr double kGapAhead = 60;
// s: a record follows the receiving of the ephemeris sent ahead of it: one whose time of week is lower than
// that receiving's by more than this lies in the next week
constexpr double kDisorder = kWeekSeconds / 2;

void Put(SatObs& s, int32_t code, int32_t kind, double value)
{
    s.obs[code][kind] = value;
}

// RT27 signal code of a measurement block, by block type and tracking mode.
int32_t Rt27Signal(int system, int type, int mode)
{
    struct Row {
        int8_t type;
        int8_t mode;
        int16_t code;
    };
    static constexpr Row kGalileo[] = {
        {0, 20, 1},  {0, 21, 2},  {0, 22, 0},  {0, 25, 0},  {0, 23, 3},  {0, 24, 4},  {8, 20, 1},
        {8, 21, 2},  {8, 22, 0},  {8, 25, 0},  {8, 23, 3},  {8, 24, 4},  {2, 11, 42}, {2, 12, 40},
        {2, 13, 41}, {3, 11, 12}, {3, 12, 10}, {3, 13, 11}, {4, 11, 22}, {4, 14, 22}, {4, 12, 20},
        {4, 15, 20}, {4, 13, 21}, {4, 16, 21}, {5, 36, 53},
    };
    static constexpr Row kOthers[] = {
        {1, 0, 10},  {1, 1, 11},  {1, 2, 12},  {1, 3, 17},  {1, 4, 18},  {1, 5, 19},  {2, 0, 43},
        {2, 6, 40},  {2, 7, 41},  {3, 6, 13},  {3, 11, 12}, {3, 12, 10}, {3, 13, 11}, {3, 28, 10},
        {4, 11, 22}, {4, 14, 22}, {4, 12, 20}, {4, 15, 20}, {4, 13, 21}, {4, 16, 21}, {5, 20, 51},
        {5, 21, 52}, {5, 31, 52}, {5, 22, 50}, {5, 25, 50}, {5, 23, 53}, {5, 24, 54}, {6, 26, 0},
        {6, 27, 0},  {7, 29, 20}, {8, 20, 1},  {8, 21, 2},  {8, 22, 0},  {8, 25, 0},  {8, 23, 3},
        {8, 24, 4},  {9, 32, 22}, {9, 33, 20}, {9, 34, 21},
    };
    const bool bds = system == 7 || system == 10;
    if (system != 3) {
        if (type == 0 && bds)
            return mode == 20 ? 30 : kUnmapped;
        if (type == 0) {
            switch (mode) {
            case 0:
            case 22:
            case 25: return 0;
            case 1:
            case 2:
            case 20: return 1;
            case 21: return 2;
            case 23: return 3;
            case 24: return 4;
            case 30: return 8;
            default: return 9;
            }
        }
        if (type == 2 && mode == 8)
            return system == 10 ? 40 : 42;
    }
    for (const Row& r : system == 3 ? std::span<const Row>(kGalileo) : std::span<const Row>(kOthers))
        if (r.type == type && r.mode == mode)
            return r.code;
    return kUnmapped;
}
} // namespace

bool DeGnss::Rt17(BeReader& m)
{
    ResetEpochs();
    const double sow = m.F64(4) / 1000.0;
    // A record whose time steps back (across the week's end it goes on) begins another recording, a log
    // appended to a later one: the week of the ephemerides before is not its week, which its own give. So
    // may one after a gap, a log of a later week appended: its epochs wait for the week its own data give
    // (the host reads ahead for it; an outage of the same log gets its own week back).
    if (lastRt17Seconds >= 0) {
        const double step = std::fmod(sow - lastRt17Seconds + 1.5 * kWeekSeconds, kWeekSeconds) - kWeekSeconds / 2;
        if (step < -kNewRecording || (step >= kGapAhead && step > lastRt17Step + 0.5))
            lastWeek = 0;
        if (step > 0)
            lastRt17Step = step;
    }
    lastRt17Seconds = sow;
    // The record has no week: the last ephemeris gives it, else the week the caller set for the data. It
    // comes after the receiving of a GPS ephemeris (in the next week when its time of week is lower by more
    // than half a week), and within half a week of the record before (across the week's end).
    int32_t week = options_ ? options_->defaultWeek : 0;
    if (lastWeek != 0) {
        if (lastWeekSeconds >= 0 && lastWeekReceived)
            lastWeek += sow < lastWeekSeconds - kDisorder ? 1 : 0;
        else if (lastWeekSeconds >= 0)
            lastWeek = gnsstime::WeekNearReception(lastWeek, sow, lastWeek, lastWeekSeconds);
        week = lastWeek;
        lastWeekSeconds = sow;
        lastWeekReceived = false;
    }
    epoch.time.secondsOfWeek = nav.time.secondsOfWeek = sow;
    epoch.time.week = nav.time.week = week;
    WSymds(&epoch.time);
    WSymds(&nav.time);
    const double clock = m.F64(12) / 1000.0 * gnss::kSpeedOfLight;
    epoch.clockOffset = clock;
    if (previousClock != 0) {
        if (clock - previousClock >= kJumpThreshold)
            clockCorrection += kClockJump;
        else if (clock - previousClock <= -kJumpThreshold)
            clockCorrection -= kClockJump;
    }
    previousClock = clock;

    const int nsat = m.U8(20);
    const int flags = m.U8(3);
    const bool concise = flags & 0x01;
    size_t s = 21;
    for (int i = 0; i < nsat; ++i) {
        const int f1 = m.U8(s + 1);
        if (!concise) {
            const bool l2 = f1 & 0x20;
            const size_t size = l2 ? 72 : 48;
            if (!m.Has(s, size))
                break; // the count may not reach past the record
            SatObs& sat = FindOrAddSat(m.U8(s));
            const double cno = m.F64(s + 8);
            Put(sat, 0, gnss::KindCnr, static_cast<float>(cno < 0 ? 0 : cno));
            const double range = m.F64(s + 16);
            Put(sat, 0, gnss::KindRange, range);
            // Flags 1 bit 4 marks the L1 phase valid here as in the concise block; an invalid one is
            // left out rather than stored as a measurement.
            if (f1 & 0x10)
                Put(sat, 0, gnss::KindPhase, clockCorrection / kL1Wave - m.F64(s + 24));
            Put(sat, 0, gnss::KindDoppler, m.F64(s + 32));
            if (l2) {
                const double cno2 = m.F64(s + 48);
                Put(sat, 11, gnss::KindCnr, cno2 < 0 ? 0 : cno2);
                Put(sat, 11, gnss::KindPhase, clockCorrection / kL2Wave - m.F64(s + 56));
                Put(sat, 11, gnss::KindRange, m.F64(s + 64) + range);
            }
            s += size + (flags == 2 ? 12 : 0);
            continue;
        }
        const bool l2 = f1 & 0x01;
        const size_t size = l2 ? 40 : 27;
        if (!m.Has(s, size))
            break;
        SatObs& sat = FindOrAddSat(m.U8(s));
        const int f2 = m.U8(s + 2);
        const int32_t l1Code = f2 & 0x01;
        if (f1 & 0x40) {
            Put(sat, l1Code, gnss::KindCnr, m.U8(s + 6) * 0.25);
            Put(sat, l1Code, gnss::KindRange, m.F64(s + 7));
            // Without a valid phase the field is left out rather than stored as a guess.
            if (f1 & 0x10)
                Put(sat, l1Code, gnss::KindPhase, clockCorrection / kL1Wave - m.F64(s + 15));
            Put(sat, l1Code, gnss::KindDoppler, m.F32(s + 23));
        }
        if (l2) {
            Put(sat, 11, gnss::KindCnr, m.U8(s + 27) * 0.25);
            Put(sat, 11, gnss::KindPhase, clockCorrection / kL2Wave - m.F64(s + 28));
            if (f1 & 0x20) {
                const double l2Range = m.F32(s + 36);
                if ((f2 & 0x02) || !(f2 & 0x05)) {
                    Put(sat, 11, gnss::KindRange, l2Range);
                } else {
                    const auto l1 = sat.obs.find(l1Code);
                    const double base = l1 != sat.obs.end() && l1->second.count(gnss::KindRange)
                                            ? l1->second.at(gnss::KindRange)
                                            : 0.0;
                    Put(sat, 11, gnss::KindRange, base + l2Range);
                }
            }
        }
        s += size + ((flags & 0x02) ? 3 : 0);
    }
    return true;
}

bool DeGnss::Rt27(BeReader& m, bool& secondEpoch)
{
    secondEpoch = false;
    ResetEpochs();
    const size_t h = m.U8(4);
    if (h == 1)
        return false;
    epoch.time.week = m.I16(5);
    epoch.time.secondsOfWeek = m.I32(7) / 1000.0;
    WSymds(&epoch.time);
    epoch.clockOffset = m.S(11, 3) * std::ldexp(1.0, -19) / 1000.0 * gnss::kSpeedOfLight;
    const int nsat = m.U8(14);
    const int epochFlags = m.U8(15);

    size_t p = 4 + h;
    if (epochFlags & 0x20) {
        // Extension items, read only inside the extension block.
        const size_t start = 4 + h;
        const size_t len = m.U8(start);
        const int items = m.U8(start + 1) >> 4;
        size_t at = start + 2;
        for (int i = 0; i < items && at < start + len; ++i) {
            const int head = m.U8(at);
            const int n = head >> 4;
            if (at + 1 + n > start + len)
                break;
            if (n >= 1 && n <= 4) {
                static constexpr int32_t kKeys[] = {200, 204, 201, 203, 205, 202, -1, -1, -1, 206};
                const int type = head & 0x0F;
                if (type < 10 && kKeys[type] > 0)
                    epoch.extra[kKeys[type]] =
                        -static_cast<double>(m.S(at + 1, n)) / std::ldexp(1.0, 28) * kClockJump;
            }
            at += 1 + n;
        }
        p = start + len;
    }

    const size_t end = static_cast<size_t>(assembledLength);
    for (int i = 0; i < nsat; ++i) {
        size_t q = p + m.U8(p);
        if (q > end || !m.Has(p, 7))
            break;
        const int prn = m.U8(p + 1);
        const int sysByte = m.U8(p + 2);
        const int system = sysByte & 0x3F;
        int32_t sat, base;
        switch (system) {
        case 0: sat = prn, base = 1000; break;
        case 1: sat = prn + 1673, base = 3000; break;
        case 2: sat = prn + 37, base = 2000; break;
        case 3: sat = prn + 1024, base = 5000; break;
        case 4: sat = prn + 1088, base = 6000; break;
        case 7:
        case 10: sat = prn + 256, base = 4000; break;
        case 9: sat = prn + 2048, base = 8000; break;
        default: sat = prn + 819200, base = 20000; break;
        }
        ObsEpoch& target = (sysByte & 0x40) ? epoch2 : epoch;
        if (sysByte & 0x40)
            secondEpoch = true;
        auto found = target.sats.find(sat);
        if (found == target.sats.end()) {
            ResetSatObs(satTemplate);
            found = target.sats.emplace(sat, satTemplate).first;
            found->second.sat = sat;
        }
        SatObs& obs = found->second;
        SatGeom& geom = target.geometry.try_emplace(sat).first->second;
        obs.freqNo = m.I8(p + 3);
        const int blocks = m.U8(p + 4);
        geom.elevation = m.U8(p + 5) / 180.0 * kPi;
        geom.azimuth = 2.0 * m.U8(p + 6) / 180.0 * kPi;

        int32_t firstCode = -1;
        double firstRange = 0;
        bool stop = false;
        for (int k = 0; k < blocks; ++k) {
            const size_t blen = m.U8(q);
            if (blen == 0 || q + blen > end) {
                stop = true;
                break;
            }
            // Every field of a block is read inside the block.
            BeReader b(m.Ptr(q, blen), blen);
            const int type = b.U8(1);
            const int mode = b.U8(2);
            const int32_t code = Rt27Signal(system, type, mode);
            Put(obs, code, gnss::KindCnr, b.I16(3) * 0.1);
            size_t at;
            bool haveRange = true;
            double range;
            if (k == 0) {
                const double unit = (system == 1 || system == 4) ? std::ldexp(1.0, -6) : std::ldexp(1.0, -7);
                range = b.U32(5) * unit;
                firstCode = code;
                at = 9;
            } else {
                const auto first = obs.obs.find(firstCode);
                haveRange = first != obs.obs.end() && first->second.count(gnss::KindRange);
                range = haveRange ? firstRange + b.I16(5) * std::ldexp(1.0, -8) : 0.0;
                at = 7;
            }
            double phase = -static_cast<double>(b.S(at, 6)) / std::ldexp(1.0, 15);
            at += 6;
            Put(obs, code, gnss::KindSlipCount, b.U8(at++));
            if (type == 6 && mode == 26 && system == 7 && bdsGeoSet.count(sat))
                phase += 0.5;
            const auto option = SignalOptionMap.find(base + code);
            if (option != SignalOptionMap.end() && option->second != 0)
                phase += option->second;
            Put(obs, code, gnss::KindPhase, phase);
            const int f1 = b.U8(at++);
            int f2 = 0;
            if (f1 & 0x80) {
                f2 = b.U8(at++);
                if (f2 & 0x80)
                    ++at;
            }
            if (f2 & 0x02)
                range += 33554431.0;
            if (f1 & 0x04) {
                Put(obs, code, gnss::KindDoppler, b.S(at, 3) * std::ldexp(1.0, -8));
                at += 3;
            }
            if (f2 & 0x01)
                range += 256.0 * b.I8(at);
            if (haveRange)
                Put(obs, code, gnss::KindRange, range);
            if (k == 0)
                firstRange = range;
            q += blen;
        }
        if (stop)
            break;
        p = q;
    }
    return true;
}
