// 4095 sub-types 3 (position, status, DOP, attitude, base and satellite-status blocks) and 7 (compact
// multi-system observations).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "DeGnss.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kDeg = kPi / 180.0;
constexpr double kLightMs = gnss::kSpeedOfLight / 1000.0;
constexpr int kSystemIndexes = 7; // an eighth system has no numbering
constexpr uint32_t kNavAttitude = 0x20000; // the attitude values of the navigation record's flags word

// Per system index: the first satellite number (mask position 0) and the system whose signal map it uses.
struct Mb2System {
    int32_t first;
    int mapSystem;
    int16_t keySystem;
};
// The table is indexed by the message's system index. Index 6 has map system 0, so its observation
// cells are read from the stream but none is stored.
constexpr Mb2System kMb2Systems[kSystemIndexes] = {
    {1, SysGps, SysGps},         {1793, SysGps, SysSbas}, {38, SysGlonass, SysGlonass}, {1025, SysGalileo, SysGalileo},
    {1281, SysGps, SysQzss},     {257, SysBds, SysBds},   {1537, 0, SysL},
};

// The band (0 L1, 1 L2, 2 L5; -1 none) of a signal id in the satellite-status block.
int Band(int index, int id)
{
    auto in = [id](std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    switch (index) {
    case 0:
    case 1:
    case 4:
        return in({2, 3, 4, 30, 31, 32}) ? 0 : (id >= 8 && id <= 17) ? 1 : in({22, 23, 24}) ? 2 : -1;
    case 2: return in({2, 3}) ? 0 : in({8, 9}) ? 1 : -1;
    case 3: return in({4, 5, 6}) ? 0 : in({14, 15, 16}) ? 1 : in({22, 23, 24}) ? 2 : -1;
    case 5: return in({2, 3}) ? 0 : in({14, 15}) ? 1 : -1;
    case 6: return id == 1 ? 0 : -1;
    default: return -1;
    }
}

// A satellite mask of 64 bits, of which mask mode 1 keeps the first 40.
uint64_t SatMask(rtcm::BitReader& bits, int maskMode)
{
    // Mode 1 clears the low 24 bits. Because Positions counts from the most significant bit, these
    // are positions 40 to 63.
    const uint64_t m = bits.U(64);
    return maskMode == 1 ? m & ~((uint64_t{1} << 24) - 1) : m;
}

// Lists the set positions of the low width bits, counting from the most significant one, so mask
// 0b101 with width 3 gives {0, 2}.
std::vector<int> Positions(uint64_t mask, int width)
{
    std::vector<int> out;
    for (int i = 0; i < width; ++i)
        if ((mask >> (width - 1 - i)) & 1)
            out.push_back(i);
    return out;
}
} // namespace

// With the time-mode byte 1 the time stays as it was. The sub-second form gives seconds within the hour of
// the last full time.
void DeGnss::Mb2Time(GnssTime& t, uint8_t timeMode, uint32_t timeValue, bool subSecond)
{
    if (timeMode == 1) {
        // Each branch consumes eight more bits: a skip here, an 8 ms count for the sub-second
        // form, or hour and day for the full form.
        bits_.Skip(8);
        return;
    }
    if (subSecond) {
        // For example, mb2Seconds_ 7325.4 with timeValue 100 and a count of 25 gives 7200 + 100 +
        // 0.2 = 7300.2.
        mb2Seconds_ = std::floor(mb2Seconds_ / 3600.0) * 3600.0 + timeValue + bits_.U(8) * 8 / 1000.0;
    } else {
        const auto hour = static_cast<uint32_t>(bits_.U(5));
        const auto day = static_cast<uint32_t>(bits_.U(3));
        // The week is taken from the last GPS ephemeris. Day 2, hour 3 and timeValue 600 give (3 +
        // 48)·3600 + 600 = 184200 s.
        mb2Week_ = lastGpsEphWeek_;
        mb2Seconds_ = (hour + day * 24.0) * 3600.0 + timeValue;
    }
    t.week = mb2Week_;
    t.secondsOfWeek = mb2Seconds_;
    WSymds(&t);
}

int DeGnss::Decode4095Type3(int maskMode)
{
    status_->resultCode = ResultOther;
    // mb2TimeMode_ still holds the previous message's bit. The records are cleared only after a
    // message with bit 0, and only such a message returns 1, so messages with bit 1 add to the
    // same epoch.
    if (mb2TimeMode_ == 0) {
        ResetPosRecord(nav.pos);
        nav.gdop = nav.pdop = nav.hdop = nav.vdop = nav.tdop = nav.dop6 = 0;
        nav.satInfo.clear();
        mb2Sats_.clear();
    }
    mb2TimeMode_ = static_cast<uint8_t>(bits_.U(1));
    bits_.Skip(4 + 6 + 4 + 5);
    // The used and tracked counts are copied into the combined solution at the end.
    const auto used = static_cast<int32_t>(bits_.U(6));
    bits_.Skip(6);
    const auto tracked = static_cast<int32_t>(bits_.U(6));
    bits_.Skip(2);
    const auto timeValue = static_cast<uint32_t>(bits_.U(12));
    const bool subSecond = bits_.U(1) != 0;
    Mb2Time(nav.time, mb2TimeMode_, timeValue, subSecond);
    bool baseValid = false;

    // Each block starts with an 8-bit length and a 4-bit type. Known types read their fields
    // directly, and only unknown types skip by the length, so each known layout must match the
    // stream exactly.
    while (bits_.BitsLeft() >= 12 && !bits_.IsShort()) {
        const auto length = static_cast<size_t>(bits_.U(8));
        const auto type = static_cast<int>(bits_.U(4));
        switch (type) {
        case 1: {
            nav.flags |= gnss::NavPosition | gnss::NavDop | gnss::NavBasePosition;
            static constexpr int32_t kStatus[] = {0, 11, 21, 31, 40, 50};
            const auto mode = static_cast<uint32_t>(bits_.U(4));
            // Modes 0 to 5 are mapped through kStatus, and any other mode gives 0.
            nav.pos.status = mode < std::size(kStatus) ? kStatus[mode] : 0;
            bits_.Skip(18);
            nav.pdop = static_cast<float>(bits_.U(10) * 0.1);
            nav.hdop = static_cast<float>(bits_.U(10) * 0.1);
            // A horizontal value above the whole one leaves no vertical part, rather than no number.
            nav.vdop = std::sqrt(std::max(0.0f, nav.pdop * nav.pdop - nav.hdop * nav.hdop));
            nav.pos.x = static_cast<double>(bits_.S(38)) * 0.0001;
            nav.pos.y = static_cast<double>(bits_.S(38)) * 0.0001;
            nav.pos.z = static_cast<double>(bits_.S(38)) * 0.0001;
            nav.pos.diffAge = static_cast<float>(bits_.U(10));
            // The 12-bit reference station id is stored as decimal text.
            std::snprintf(nav.pos.refStation, sizeof nav.pos.refStation, "%u",
                          static_cast<unsigned>(bits_.U(12)));
            break;
        }
        case 2: {
            // Each 7-bit factor is a fraction of 128, and each sigma is acc3d times its factor.
            // For example, acc3d 0.5 with factor 64 gives 0.25.
            nav.pos.acc3d = static_cast<float>(bits_.U(20) * 0.001);
            double factor[3];
            for (double& f : factor)
                f = bits_.U(7) / 128.0;
            bits_.Skip(24);
            for (int i = 0; i < 3; ++i)
                nav.pos.sigma[i] = static_cast<float>(nav.pos.acc3d * factor[i]);
            break;
        }
        case 3:
            nav.pos.velN = static_cast<double>(bits_.S(25)) * 0.0001;
            nav.pos.velE = static_cast<double>(bits_.S(25)) * 0.0001;
            nav.pos.velD = static_cast<double>(bits_.S(25)) * 0.0001;
            break;
        case 4:
            bits_.Skip(1 + 1 + 30 + 22);
            nav.tdop = static_cast<float>(bits_.U(10) * 0.1);
            break;
        case 5: break;
        case 6: {
            nav.flags |= kNavAttitude;
            attitude = Attitude{};
            // The elevation combines the sines of second and third as a tilt, 90 − asin(min(1,
            // √(s2² + s3²))), so zero values for both give 90.
            attitude.fourth = bits_.U(16) * 0.01;
            attitude.third = bits_.U(16) * 0.01;
            attitude.second = static_cast<double>(bits_.S(16)) * 0.01;
            bits_.Skip(4 + 10 + 10 + 4);
            const double s2 = std::sin(attitude.second * kDeg), s3 = std::sin(attitude.third * kDeg);
            attitude.elevation = 90.0 - std::asin(std::min(1.0, std::sqrt(s2 * s2 + s3 * s3))) / kDeg;
            break;
        }
        case 7: {
            nav.flags |= gnss::NavRelativePosition;
            bits_.Skip(3 + 2 + 2);
            // A nonzero 2-bit field marks the base coordinates as valid. Otherwise the same 105
            // bits are skipped to keep the stream aligned.
            baseValid = bits_.U(2) != 0;
            bits_.Skip(1);
            if (baseValid) {
                nav.base.x = static_cast<double>(bits_.S(35)) * 0.0001;
                nav.base.y = static_cast<double>(bits_.S(35)) * 0.0001;
                nav.base.z = static_cast<double>(bits_.S(35)) * 0.0001;
            } else {
                bits_.Skip(3 * 35);
            }
            bits_.Skip(1);
            break;
        }
        case 14: {
            nav.flags |= gnss::NavSatStatus;
            const auto index = static_cast<int>(bits_.U(3));
            const std::vector<int> sats = Positions(SatMask(bits_, maskMode), 64);
            uint32_t signalMask = static_cast<uint32_t>(bits_.U(32));
            if (maskMode == 1)
                signalMask &= ~((uint32_t{1} << 8) - 1);
            const std::vector<int> signals = Positions(signalMask, 32);
            const uint64_t cellMask = bits_.U(64);
            bits_.Skip(9);
            // Cells beyond the 64 of the mask, or without a signal, do not exist.
            const size_t cellSpan = std::min<size_t>(64, sats.size() * signals.size());
            // For example, 3 satellites and 4 signals span 12 cells, so only the top 12 bits of
            // the cell mask count.
            const uint64_t kept = cellSpan == 0 ? 0 : cellMask & (~uint64_t{0} << (64 - cellSpan));
            const std::vector<int> cells = Positions(kept, 64);
            // The body needs 24 bits per satellite (7 + 8 + 4 + 5) and 16 per cell (6 + 8 + 2).
            // With an index beyond the table or a body too long, none of it is read.
            if (index >= kSystemIndexes || !Fits(sats.size() * 24 + cells.size() * 16))
                break;
            std::vector<int32_t> numbers;
            for (int position : sats) {
                const int32_t sat = kMb2Systems[index].first + position;
                numbers.push_back(sat);
                // Each listed satellite's entries in nav.satInfo and mb2Sats_ are reset before
                // they are filled. svFlags is 1 when either status field is 0.
                SatInfo& info = nav.satInfo[sat];
                info = SatInfo{};
                info.marker = 14;
                info.sat = sat;
                info.elevation = static_cast<double>(bits_.U(7));
                // Azimuth is given in 2-degree steps.
                info.azimuth = bits_.U(8) * 2.0;
                Mb2Sat& m = mb2Sats_[sat];
                m = Mb2Sat{};
                m.status1 = static_cast<int32_t>(bits_.U(4));
                m.status2 = static_cast<int32_t>(bits_.U(5));
                info.svFlags = m.status1 == 0 || m.status2 == 0 ? 1 : 0;
            }
            for (int position : cells) {
                const double cnr = static_cast<double>(bits_.U(6));
                bits_.Skip(8 + 2);
                // Cells are numbered satellite-major, so cell p belongs to satellite p / signal
                // count and signal p % signal count.
                const int32_t sat = numbers[static_cast<size_t>(position) / signals.size()];
                const int band = Band(index, signals[static_cast<size_t>(position) % signals.size()] + 1);
                if (band < 0)
                    continue;
                Mb2Sat& m = mb2Sats_[sat];
                // When several signals map to one band, the highest CNR wins, and band 0 also sets
                // the satellite's cno.
                m.cnr[band] = std::max(m.cnr[band], cnr);
                if (band == 0)
                    nav.satInfo[sat].cno = m.cnr[0];
            }
            break;
        }
        default: bits_.Skip(static_cast<int>(length * 8)); break;
        }
    }

    // The combined solution is built only when the sequence is complete, the option bit is set and
    // nothing was truncated.
    if (mb2TimeMode_ == 0 && options_ && (options_->optionBits & OptCombinedSolution) && !bits_.IsShort()) {
        nav.flags |= gnss::NavSolutionComplete;
        PosSolution& s = nav.sol;
        ResetSolRecord(s);
        s.numSv = used;
        s.count = tracked;
        // Position-derived values are copied only when a type-1 block was seen since the last
        // reset.
        if (nav.flags & gnss::NavPosition) {
            const PositionRecord& p = nav.pos;
            s.x = p.x;
            s.y = p.y;
            s.z = p.z;
            s.status = p.status;
            std::snprintf(s.baseIdText, sizeof s.baseIdText, "%s", p.refStation);
            for (int i = 0; i < 3; ++i)
                s.sigma[i] = p.sigma[i];
            s.acc3d = p.acc3d;
            s.velN = p.velN;
            s.velE = p.velE;
            s.velD = p.velD;
            s.diffAge = p.diffAge;
            // The baseline is the position minus the base, stored in both the solution and
            // nav.relPos.
            if ((nav.flags & gnss::NavRelativePosition) && baseValid) {
                const double d[3] = {p.x - nav.base.x, p.y - nav.base.y, p.z - nav.base.z};
                s.baseX = d[0];
                s.baseY = d[1];
                s.baseZ = d[2];
                for (int i = 0; i < 3; ++i)
                    nav.relPos[i] = d[i];
            }
        }
        if (nav.flags & gnss::NavDop) {
            s.pdop = nav.pdop;
            s.hdop = nav.hdop;
            s.vdop = nav.vdop;
            s.tdop = nav.tdop;
        }
        if (nav.flags & gnss::NavSatStatus) {
            for (const auto& [sat, m] : mb2Sats_) {
                // For example, status2 2 with status1 5 gives 2 + 4 + 8 = 14. Satellites whose
                // flags add up to 0 get no solution entry.
                const int32_t flags = (m.status2 >= 1 && m.status2 <= 3 ? 2 : 0) + (m.status2 != 0 ? 4 : 0) +
                                      (m.status1 >= 2 && m.status1 <= 14 ? 8 : 0);
                if (flags == 0)
                    continue;
                SatSolution& e = s.sats[sat];
                e = SatSolution{};
                e.elevation = nav.satInfo[sat].elevation;
                e.azimuth = nav.satInfo[sat].azimuth;
                // The per-band CNRs collected from the type-14 cells are copied over.
                std::copy(std::begin(m.cnr), std::end(m.cnr), e.cnoBand);
                e.used = flags;
            }
        }
    }
    return mb2TimeMode_ == 0 ? 1 : 0;
}

int DeGnss::Decode4095Type7(int maskMode)
{
    // As in sub-type 3, the epoch is reset only after a message whose time-mode bit was 0.
    if (mb2TimeMode_ == 0)
        ResetEpochs();
    status_->resultCode = ResultEpoch;
    bits_.Skip(12);
    mb2TimeMode_ = static_cast<uint8_t>(bits_.U(1));
    bits_.Skip(3 + 3 + 2);
    // Each bit marks one system present, with the top bit for index 0.
    const auto present = static_cast<uint32_t>(bits_.U(8));
    bits_.Skip(3);
    const auto timeValue = static_cast<uint32_t>(bits_.U(12));
    const bool subSecond = bits_.U(1) != 0;
    Mb2Time(epoch.time, mb2TimeMode_, timeValue, subSecond);
    bits_.Skip(1 + 7);

    for (int index = 0; index < 8 && !bits_.IsShort(); ++index) {
        if (!((present >> (7 - index)) & 1))
            continue;
        if (index >= kSystemIndexes)
            break; // no numbering for it: nothing more of the message is read
        bits_.Skip(5);
        // A clear bit here stops decoding of every remaining system.
        if (bits_.U(1) == 0)
            break;
        const bool intMsFlag = bits_.U(1) != 0;
        bits_.Skip(2);
        // Only fraction mode 2 adds the 10-bit fraction to the rough range.
        const auto fractionMode = static_cast<uint32_t>(bits_.U(2));
        bits_.Skip(2);
        // ext selects the wider cell fields and a 128-bit trailer.
        const bool ext = bits_.U(1) != 0;
        bits_.Skip(2);

        const std::vector<int> sats = Positions(SatMask(bits_, maskMode), 64);
        const std::vector<int> signals = Positions(bits_.U(32), 32);
        // The cell mask, the satellites' and the cells' fields must fit in what is left of the message.
        const size_t nCellBits = sats.size() * signals.size();
        if (!Fits(nCellBits))
            break;
        std::vector<std::pair<size_t, size_t>> cells; // satellite and signal index
        for (size_t i = 0; i < nCellBits; ++i)
            if (bits_.U(1))
                cells.emplace_back(i / signals.size(), i % signals.size());
        // Per cell, the compact form takes 15 + 4 + 12 + 8 + 14 + 15 + 33 = 101 bits and the
        // extended form 20 + 12 + 12 + 10 + 18 + 15 + 41 = 128. Each satellite takes 8 + 10 + 8 +
        // 7 + 14 + 3 = 50 bits.
        const size_t cellBits = ext ? 128 : 101;
        if (!Fits(sats.size() * 50 + cells.size() * cellBits + (ext ? 128 : 0)))
            break;

        const Mb2System& sys = kMb2Systems[index];
        std::vector<double> rough(sats.size()), rate(sats.size());
        std::vector<int32_t> numbers;
        for (int position : sats) {
            const int32_t sat = sys.first + position;
            numbers.push_back(sat);
            // Every listed satellite gets an entry, even one without a usable cell.
            FindOrAddSat(sat);
        }
        for (double& r : rough) {
            const double ms = static_cast<double>(bits_.U(8));
            const double fraction = bits_.U(10) / 1024.0;
            // For example, ms 70 with fraction 512 in mode 2 gives a rough range of 70.5 light
            // milliseconds.
            r = ((intMsFlag ? ms : 0.0) + (fractionMode == 2 ? fraction : 0.0)) * kLightMs;
        }
        for (int32_t sat : numbers) {
            SatGeom& g = epoch.geometry[sat];
            // Geometry is stored in radians.
            g.azimuth = bits_.U(8) * 2.0 * kDeg;
            g.elevation = bits_.U(7) * kDeg;
        }
        for (double& r : rate) {
            r = static_cast<double>(bits_.S(14));
            bits_.Skip(1 + 2);
        }
        const size_t n = cells.size();
        std::vector<double> finePr(n), phaseFraction(n), phaseWhole(n), cnr(n), fineRate(n);
        for (double& v : finePr)
            v = ext ? bits_.U(20) * 0.03125 : static_cast<double>(bits_.U(15));
        for (size_t c = 0; c < n; ++c) {
            phaseFraction[c] = static_cast<double>(bits_.U(ext ? 12 : 4));
            phaseWhole[c] = static_cast<double>(bits_.U(12));
        }
        for (double& v : cnr)
            v = ext ? bits_.U(10) * 0.25 : static_cast<double>(bits_.U(8));
        bits_.Skip(static_cast<int>(n * ((ext ? 10 : 6) + 8)));
        for (double& v : fineRate)
            v = static_cast<double>(bits_.S(15)) * 0.0001;
        bits_.Skip(static_cast<int>(n * (ext ? 16 + 25 : 11 + 22)));
        if (ext)
            bits_.Skip(128);

        const int32_t base = gnss::SignalKeyBase(sys.keySystem);
        for (size_t c = 0; c < n && sys.mapSystem != 0; ++c) {
            const auto [s, j] = cells[c];
            const int32_t sat = numbers[s];
            SatObs& so = FindOrAddSat(sat);
            int8_t k = gnss::kFreqNotGiven;
            // Satellite 38 is GLONASS slot 1 and reads gloFreqNo[0].
            if (sys.mapSystem == SysGlonass && options_ && sat - 37 >= 1 && sat - 37 <= kGloSlots)
                k = options_->gloFreqNo[sat - 38];
            int32_t code = 0;
            double wavelength = 0;
            if (!SignalWavelength(sys.mapSystem, signals[j] + 1, &code, &wavelength, k))
                continue;
            // A GLONASS satellite without a known frequency number keeps only range and CNR.
            const bool carrier = sys.mapSystem != SysGlonass || k != gnss::kFreqNotGiven;
            std::map<int32_t, double>& kinds = so.obs[code];
            kinds[gnss::KindCnr] = cnr[c];
            // The fine range is placed in the 655.36 m window of the rough range and moved by one
            // window when it lands more than half a window away. Rough 1000 with fine 10 m first
            // gives 665.36, then 1320.72.
            double pr = std::floor(rough[s] / 655.36) * 655.36 + finePr[c] * 0.02;
            if (pr - rough[s] > 327.68)
                pr -= 655.36;
            else if (rough[s] - pr > 327.68)
                pr += 655.36;
            kinds[gnss::KindRange] = pr;
            if (carrier) {
                // The Doppler is the negated sum of the satellite's rough rate and the cell's fine
                // rate, divided by the wavelength.
                kinds[gnss::KindDoppler] = -(rate[s] + fineRate[c]) / wavelength;
                const double w = 4096 * wavelength;
                // The phase uses the same windowing with a window of 4096 wavelengths and a
                // fraction of whole/256 cycles, and it is stored in cycles.
                double phase = std::floor(rough[s] / w) * w + (phaseFraction[c] / 256 + phaseWhole[c]) * wavelength;
                if (phase - rough[s] > w / 2)
                    phase -= w;
                else if (rough[s] - phase > w / 2)
                    phase += w;
                kinds[gnss::KindPhase] = phase / wavelength;
            }
            // Every observation kind stored for the signal is recorded under its key for this
            // epoch.
            std::set<int32_t>& keyKinds = epoch.signalKeys[base + code];
            for (const auto& kv : kinds)
                keyKinds.insert(kv.first);
        }
        // Fewer than 8 remaining bits end the system loop.
        if (bits_.BitsLeft() < 8)
            break;
    }
    return mb2TimeMode_ == 0 ? 1 : 0;
}
