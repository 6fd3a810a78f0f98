// MSM1 to MSM7 of every system, encoded from physical observations by the test encoder and decoded by
// the plug-in into the record of other messages.
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "DeGnss.h"
#include "Rtcm3Harness.h"
#include "RtcmEncoder.h"

using rtcmtest::Cycles;
using rtcmtest::Frame;
using rtcmtest::kLightMs;
using rtcmtest::Msm;
using rtcmtest::MsmBody;
using rtcmtest::MsmCell;
using rtcmtest::MsmSat;
using rtcmtest::Plugin;

namespace {
// Carrier frequencies in kHz. Metres per cycle are kLightMs / kHz, e.g. 299792.458 / 1575420 ≈
// 0.1903 m at L1.
constexpr double kL1 = 1575420, kL2 = 1227600, kL5 = 1176450, kE6 = 1278750, kE5b = 1207140;
constexpr double kB1 = 1561098, kB3 = 1268520;
// These are markers, not frequencies; CarrierKHz turns them into the channel's carrier.
constexpr double kGlo1 = -1, kGlo2 = -2; // GLONASS FDMA bands: the frequency follows the channel

// signalIds are the signal-mask ids written into the message, and codes are the signal codes the
// record must report for them, index for index. kHz gives each signal's carrier.
struct SystemCase {
    const char* name;
    int base; // message number of MSM0
    int16_t system;
    std::vector<int> signalIds;
    std::vector<int32_t> codes;
    std::vector<double> kHz;
};

// Adding the MSM type to base gives the message number, e.g. GPS MSM7 = 1070 + 7 = 1077.
const SystemCase kSystems[] = {
    {"GPS", 1070, SysGps, {2, 15, 22}, {0, 17, 40}, {kL1, kL2, kL5}},
    {"GLONASS", 1080, SysGlonass, {2, 9}, {0, 11}, {kGlo1, kGlo2}},
    {"Galileo", 1090, SysGalileo, {2, 9, 15}, {0, 51, 11}, {kL1, kE6, kE5b}},
    {"SBAS", 1100, SysSbas, {2, 22}, {0, 40}, {kL1, kL5}},
    {"QZSS", 1110, SysQzss, {2, 16}, {0, 18}, {kL1, kL2}},
    {"BDS", 1120, SysBds, {2, 8, 14}, {0, 20, 10}, {kB1, kB3, kE5b}},
};

// G1 steps 562.5 kHz and G2 steps 437.5 kHz per channel k. For example, k = 6 gives 1605375 kHz
// and 1248625 kHz.
double CarrierKHz(double kHz, int k)
{
    if (kHz == kGlo1)
        return 1602000 + 562.5 * k;
    if (kHz == kGlo2)
        return 1246000 + 437.5 * k;
    return kHz;
}

// Observations of one satellite as the record holds them: signal code -> kind -> value.
using Obs = std::map<int32_t, std::map<int32_t, double>>;
// ObsOf flattens the record's list per signal code and kind. The EXPECT catches a kind reported
// twice for one signal, which the map would otherwise hide by overwriting.
Obs ObsOf(const RtcmMsmSat& s)
{
    Obs o;
    for (const RtcmMsmObs& v : s.obs) {
        EXPECT_EQ(o[v.signal].count(v.kind), 0u) << "kind " << v.kind << " twice for signal " << v.signal;
        o[v.signal][v.kind] = v.value;
    }
    return o;
}

// The result is an empty set when the signal code is absent, so a missing signal compares against
// an expected empty set.
std::set<int32_t> KindsOf(const Obs& o, int32_t code)
{
    std::set<int32_t> k;
    auto it = o.find(code);
    if (it != o.end())
        for (const auto& [kind, v] : it->second)
            k.insert(kind);
    return k;
}

// The ranges and phases MSM1 to MSM3 carry: the part beyond whole milliseconds of the range.
double Fraction(double metres, double rangeMetres)
{
    // For example, with a range of 21234567 m, floor(21234567 / 299792.458) = 70 light-ms is
    // removed, leaving about 249094.9 m.
    return metres - std::floor(rangeMetres / kLightMs) * kLightMs;
}
} // namespace

// Each system and MSM type: header, masks and every value against what was encoded, to the resolution
// of the type.
TEST(Rtcm3Msm, EveryTypeOfEverySystemGivesTheEncodedObservations)
{
    for (const SystemCase& sys : kSystems) {
        for (int type = 1; type <= 7; ++type) {
            SCOPED_TRACE(std::string(sys.name) + " MSM" + std::to_string(type));
            Plugin p;
            ASSERT_TRUE(p.Loaded());
            // These are the plug-in's GLONASS channel slots, indexed by satellite id − 1. They
            // supply k when the message carries no extended satellite information.
            const int8_t* slots = p.settings.options.gloFreqNo;
            // Only MSM5 and MSM7 carry the extended satellite field and the fine range rate.
            const bool ext = type == 5 || type == 7;

            Msm m;
            m.number = sys.base + type;
            m.station = 1234;
            // The last second of the period: GLONASS epochs count time of day, and the other
            // systems count time of week.
            m.epochMs = sys.system == SysGlonass ? 86399000 : 604799000;
            m.gloDay = sys.system == SysGlonass ? 6 : 0;
            m.multiple = 1;
            // Satellite ids 3 and 17; the second one lacks the last signal.
            const int ids[2] = {3, 17};
            const double doppler[2] = {2345.678, -1987.125}; // approaching, receding
            for (int s = 0; s < 2; ++s) {
                MsmSat sat;
                sat.id = ids[s];
                sat.range = 20000000.0 + 1234567.891 * (s + 1);
                // The rate in m/s is the opposite of Doppler times the L1 wavelength, so a
                // positive (approaching) Doppler gives a shrinking range.
                sat.rate = -doppler[s] * kLightMs / kL1;
                // The extended field is written as slot + 7, so MSM5/7 and the options slots give
                // the same channel for each satellite.
                sat.ext = slots[ids[s] - 1] + 7;
                m.sats.push_back(sat);
            }
            m.signals = sys.signalIds;
            for (int s = 0; s < 2; ++s) {
                const int k = ext ? m.sats[s].ext - 7 : slots[ids[s] - 1];
                for (size_t j = 0; j < sys.signalIds.size(); ++j) {
                    // Leaving out the last cell of satellite 17 makes the cell mask non-full: 2n −
                    // 1 cells. A decoder that assumed every cell would misplace values.
                    if (s == 1 && j + 1 == sys.signalIds.size())
                        continue;
                    MsmCell c;
                    c.sat = s;
                    c.signal = static_cast<int>(j);
                    c.kHz = CarrierKHz(sys.kHz[j], k);
                    // Each signal lies 1.7 m further out and its phase 0.37 m beyond its range, so
                    // values read into the wrong cell show.
                    c.range = m.sats[s].range + 1.7 * static_cast<double>(j);
                    c.phase = Cycles(c.range + 0.37, c.kHz);
                    c.doppler = doppler[s] * c.kHz / kL1;
                    // C/N0 values are 45.25, 44.25, and so on. MSM4/5 carry whole dB-Hz, so 45.25
                    // is expected rounded to 45, while MSM6/7 keep the quarter.
                    c.cnr = 45.25 - static_cast<double>(j);
                    // Indicator 100 is in the extended 10-bit scale of MSM6/7; 5 is in the 4-bit
                    // scale of the others.
                    c.lock = type >= 6 ? 100 : 5;
                    // The half-cycle flag is set for the second satellite only, so kind 7 must
                    // appear for its cells and not for the first satellite's.
                    c.half = s == 1;
                    m.cells.push_back(c);
                }
            }
            ASSERT_EQ(p.Decode(Frame(MsmBody(m))), 1);
            EXPECT_EQ(p.status.resultCode, 10);
            const RtcmMsgRecord& r = p.Msg();
            EXPECT_EQ(r.rtcm3.messageNumber, m.number);
            EXPECT_EQ(r.rtcm3.msmEpochTime, static_cast<double>(m.epochMs) / 1000.0);
            EXPECT_EQ(r.rtcm3.gloDayOfWeek, m.gloDay);
            EXPECT_EQ(r.msm.system, sys.system);
            EXPECT_EQ(r.msm.stationId, 1234u);
            EXPECT_EQ(r.msm.multipleMessage, 1);
            EXPECT_EQ(r.msm.satCount, 2);
            EXPECT_EQ(r.msm.signalCount, static_cast<int>(sys.signalIds.size()));
            EXPECT_EQ(r.msm.cellCount, static_cast<int>(m.cells.size()));
            EXPECT_EQ(r.msm.signalCodes, sys.codes);
            // The satellite mask is indexed by id − 1, so ids 3 and 17 are entries 2 and 16.
            EXPECT_EQ(r.msm.satMask[2] + r.msm.satMask[16], 2);
            ASSERT_EQ(r.rtcm3.msmSats.size(), 2u);

            const bool high = type >= 6;
            // MSM6/7 have finer range and phase fields, hence the tighter tolerances.
            const double rangeTol = high ? 0.001 : 0.01, phaseTol = high ? 0.0005 : 0.002;
            for (int s = 0; s < 2; ++s) {
                const RtcmMsmSat& sat = r.rtcm3.msmSats.at(ids[s]);
                EXPECT_EQ(sat.id, ids[s]);
                EXPECT_EQ(sat.freqNo, ext ? m.sats[s].ext - 7 : slots[ids[s] - 1]);
                const Obs o = ObsOf(sat);
                size_t cellsOfSat = 0;
                for (const MsmCell& c : m.cells) {
                    if (c.sat != s)
                        continue;
                    ++cellsOfSat;
                    const int32_t code = sys.codes[static_cast<size_t>(c.signal)];
                    // MSM1 to MSM3 carry the range modulo one millisecond only: no pseudorange.
                    std::set<int32_t> kinds;
                    // Kind numbers as this test expects them: 0 pseudorange and 3 C/N0 from MSM4,
                    // 1 phase and 4 lock from MSM2, 2 Doppler in MSM5/7 only, and 7 with the
                    // half-cycle flag.
                    if (type >= 4)
                        kinds.insert(0);
                    if (type >= 2)
                        kinds.insert({1, 4});
                    if (type >= 4)
                        kinds.insert(3);
                    if (type == 5 || type == 7)
                        kinds.insert(2);
                    if (type >= 2 && c.half)
                        kinds.insert(7);
                    ASSERT_EQ(KindsOf(o, code), kinds) << "signal " << code;
                    if (type == 1)
                        continue;
                    const auto& v = o.at(code);
                    if (type >= 4) {
                        EXPECT_NEAR(v.at(0), c.range, rangeTol);
                    }
                    if (type >= 2) {
                        // MSM2/3 phases only carry the part beyond whole light-milliseconds of the
                        // range. The expected value converts cycles to metres, removes those
                        // milliseconds and converts back.
                        const double phase =
                            type < 4 ? Fraction(c.phase * kLightMs / c.kHz, c.range) * c.kHz / kLightMs
                                     : c.phase;
                        EXPECT_NEAR(v.at(1), phase, phaseTol);
                        // Lock kind 4 is in ms: 4-bit indicator 5 → 2^(5+4) = 512, extended
                        // indicator 100 → 4 × (100 − 64) = 144.
                        EXPECT_EQ(v.at(4), high ? 144.0 : 512.0);
                    }
                    if (type >= 4) {
                        EXPECT_EQ(v.at(3), high ? c.cnr : std::round(c.cnr));
                    }
                    if (type == 5 || type == 7) {
                        EXPECT_NEAR(v.at(2), c.doppler, 0.0003);
                    }
                }
                // MSM1 yields no observations at all; otherwise there is one signal entry per
                // encoded cell of the satellite.
                EXPECT_EQ(o.size(), type == 1 ? 0 : cellsOfSat);
            }
        }
    }
}

// Invalid values drop what is computed from them and nothing else; the satellite stays listed.
TEST(Rtcm3Msm, InvalidFieldsDropOnlyWhatDependsOnThem)
{
    // These are bit flags, so one case can spoil several fields at once.
    enum Bad { Range = 1, Phase = 2, Rate = 4, RoughRate = 8, IntMs = 16 };
    struct Case {
        int number;
        int bad;
        std::set<int32_t> kinds; // of the damaged cell
    };
    // Each set lists the kinds left for the damaged cell of satellite 5. For example, a bad phase
    // in MSM4 drops phase and lock but keeps range and C/N0, while a bad integer millisecond
    // leaves only C/N0 (and in MSM7 the fine Doppler).
    const Case cases[] = {
        {1072, Phase, {}}, // MSM2 carries nothing else
        {1073, Range, {1, 4}},
        {1073, Phase, {}}, // nor MSM3: its range lacks the whole milliseconds
        {1074, Range, {1, 3, 4}},
        {1074, Phase, {0, 3}},
        {1074, IntMs, {3}},
        {1075, Phase, {0, 2, 3}},
        {1075, Rate, {0, 1, 3, 4}},
        {1075, RoughRate, {0, 1, 3, 4}},
        {1076, Range, {1, 3, 4}},
        {1076, Phase, {0, 3}},
        {1077, Phase, {0, 2, 3}},
        {1077, Range, {1, 2, 3, 4}},
        {1077, Rate, {0, 1, 3, 4}},
        {1077, IntMs, {2, 3}},
        {1077, Range | Phase | Rate, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("MSM " + std::to_string(c.number) + " bad " + std::to_string(c.bad));
        Plugin p;
        ASSERT_TRUE(p.Loaded());
        Msm m;
        m.number = c.number;
        m.signals = {2};
        for (int s = 0; s < 2; ++s) {
            MsmSat sat;
            sat.id = 5 + s;
            sat.range = 21234567.0 + 1000.0 * s;
            sat.rate = 1500 * kLightMs / kL1;
            // Satellite-level damage goes to the first satellite only; the second checks that
            // nothing spills over.
            sat.badIntMs = s == 0 && (c.bad & IntMs);
            sat.badRate = s == 0 && (c.bad & RoughRate);
            m.sats.push_back(sat);
            MsmCell cell;
            cell.sat = s;
            cell.range = sat.range;
            cell.phase = Cycles(sat.range, kL1);
            cell.doppler = -1500;
            cell.cnr = 40;
            cell.badRange = s == 0 && (c.bad & Range);
            cell.badPhase = s == 0 && (c.bad & Phase);
            cell.badRate = s == 0 && (c.bad & Rate);
            m.cells.push_back(cell);
        }
        ASSERT_EQ(p.Decode(Frame(MsmBody(m))), 1);
        EXPECT_EQ(p.status.resultCode, 10);
        const auto& sats = p.Msg().rtcm3.msmSats;
        ASSERT_EQ(sats.size(), 2u);
        // Signal id 2 reports as code 0 (as in kSystems), the only signal written here.
        EXPECT_EQ(KindsOf(ObsOf(sats.at(5)), 0), c.kinds);
        EXPECT_FALSE(KindsOf(ObsOf(sats.at(6)), 0).empty()); // the sound satellite keeps its values
    }
}

// Eight signals on eight satellites make 64 cells; a ninth satellite makes 72.
TEST(Rtcm3Msm, MoreThan64CellsLeaveTheSatellitesUnread)
{
    for (int satCount : {8, 9}) {
        Plugin p;
        ASSERT_TRUE(p.Loaded());
        Msm m;
        m.number = 1074;
        m.signals = {2, 3, 4, 8, 9, 10, 15, 16};
        for (int s = 0; s < satCount; ++s) {
            MsmSat sat;
            sat.id = 1 + 3 * s;
            sat.range = 2.1e7 + 1e5 * s;
            m.sats.push_back(sat);
            for (int j = 0; j < 8; ++j) {
                MsmCell c;
                c.sat = s;
                c.signal = j;
                c.range = sat.range;
                c.kHz = j < 3 ? kL1 : kL2;
                c.phase = Cycles(sat.range, c.kHz);
                m.cells.push_back(c);
            }
        }
        m.allCells = satCount == 9;
        ASSERT_EQ(p.Decode(Frame(MsmBody(m))), 1);
        const RtcmMsgRecord& r = p.Msg();
        EXPECT_EQ(r.msm.satCount, satCount);
        EXPECT_EQ(r.msm.signalCount, 8);
        if (satCount == 8) {
            EXPECT_EQ(r.msm.cellCount, 64);
            ASSERT_EQ(r.rtcm3.msmSats.size(), 8u);
            for (const auto& [id, sat] : r.rtcm3.msmSats)
                EXPECT_EQ(ObsOf(sat).size(), 8u) << id;
        } else {
            // With 72 cells the satellites are left unread and cellCount is 0. Yet the result is
            // 10, unlike a short message, which gets 100.
            EXPECT_EQ(r.msm.cellCount, 0);
            EXPECT_TRUE(r.rtcm3.msmSats.empty());
            EXPECT_EQ(p.status.resultCode, 10);
        }
    }
}

// The carrier of a GLONASS FDMA signal needs the satellite's channel: from the extended satellite
// information in MSM5 and MSM7, from the options' 24 slots otherwise. Without a channel there is no
// wavelength, so no phase or Doppler in cycles; ranges and the rest stay.
TEST(Rtcm3Msm, GlonassChannelsComeFromTheMessageOrTheOptionsSlots)
{
    struct Case {
        int number;
        int id;
        int ext;     // MSM5/7
        int8_t slot; // options entry of the id (ids up to 24)
        int8_t freqNo;
    };
    // For 1087, the extended field wins over the slot: 2 → −5 and 13 → 6, and 14 gives no channel
    // (−100) even though slot 3 exists. For 1084/1086, ids above 24 have no slot, and a slot of
    // −100 also leaves no channel.
    const Case cases[] = {
        {1087, 7, 2, 3, -5},     {1087, 7, 13, 3, 6},      {1087, 7, 14, 3, -100},
        {1087, 30, 15, 0, -100}, {1084, 24, 0, -7, -7},    {1084, 25, 0, 0, -100},
        {1084, 64, 0, 0, -100},  {1084, 8, 0, -100, -100}, {1086, 1, 0, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " id " + std::to_string(c.id) + " ext " +
                     std::to_string(c.ext));
        Plugin p;
        ASSERT_TRUE(p.Loaded());
        if (c.id <= 24)
            p.settings.options.gloFreqNo[c.id - 1] = c.slot;
        Msm m;
        m.number = c.number;
        m.signals = {2, 9, 23}; // G1 C/A, G2 P, G3 (a fixed carrier)
        MsmSat sat;
        sat.id = c.id;
        sat.range = 19876543.21;
        sat.rate = 100;
        sat.ext = c.ext;
        m.sats.push_back(sat);
        // With no channel, the FDMA cells are encoded at k = 0; their phases are not checked, as
        // none are expected.
        const int k = c.freqNo == -100 ? 0 : c.freqNo;
        for (int j = 0; j < 3; ++j) {
            MsmCell cell;
            cell.signal = j;
            // The third signal has the fixed G3 carrier, so it keeps phase and Doppler whatever
            // the channel.
            cell.kHz = j == 0 ? CarrierKHz(kGlo1, k) : j == 1 ? CarrierKHz(kGlo2, k) : 1202025;
            cell.range = sat.range;
            cell.phase = Cycles(sat.range, cell.kHz);
            cell.doppler = -sat.rate * cell.kHz / kLightMs;
            cell.cnr = 40;
            m.cells.push_back(cell);
        }
        ASSERT_EQ(p.Decode(Frame(MsmBody(m))), 1);
        const RtcmMsmSat& s = p.Msg().rtcm3.msmSats.at(c.id);
        EXPECT_EQ(s.freqNo, c.freqNo);
        const Obs o = ObsOf(s);
        const bool rate = c.number % 10 == 7;
        // FDMA signals keep range, C/N0 and lock (kinds 0, 3, 4) in any case. Phase, and in MSM7
        // Doppler, need a wavelength and so a channel.
        std::set<int32_t> fdma = {0, 3, 4};
        std::set<int32_t> g3 = {0, 1, 3, 4};
        if (rate)
            g3.insert(2);
        if (c.freqNo != -100) {
            fdma.insert(1);
            if (rate)
                fdma.insert(2);
            const double g1 = CarrierKHz(kGlo1, c.freqNo);
            // The phase must be in cycles of the channel's own G1 carrier, e.g. 1599187.5 kHz for
            // k = −5.
            EXPECT_NEAR(o.at(0).at(1), Cycles(sat.range, g1), 0.002);
        }
        EXPECT_EQ(KindsOf(o, 0), fdma);
        EXPECT_EQ(KindsOf(o, 11), fdma);
        EXPECT_EQ(KindsOf(o, 21), g3);
        EXPECT_NEAR(o.at(21).at(1), Cycles(sat.range, 1202025), 0.002);
    }
}

TEST(Rtcm3Msm, LockTimeIndicators)
{
    struct Case {
        int number;
        int indicator;
        double ms;
    };
    // Indicators 0 to 63 in the extended scale are ms one for one. Above that the value is 2^(m−1)
    // × (32 + i mod 32) with m = i / 32, e.g. 672 → 2^20 × 32 = 33554432. From 704 it stays at
    // 67108864. In MSM4 the value is 2^(i+4), and 0 gives 0.
    const Case cases[] = {
        {1074, 0, 0},          {1074, 1, 32},         {1074, 15, 524288},    {1076, 0, 0},
        {1076, 63, 63},        {1076, 64, 64},        {1076, 95, 126},       {1076, 96, 128},
        {1076, 191, 1008},     {1076, 192, 1024},     {1076, 223, 2016},     {1076, 224, 2048},
        {1076, 672, 33554432}, {1076, 703, 66060288}, {1076, 704, 67108864}, {1076, 1023, 67108864},
    };
    // One plug-in serves every case, so each decode must replace the previous message's
    // satellites.
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    for (const Case& c : cases) {
        Msm m;
        m.number = c.number;
        m.signals = {2};
        MsmSat sat;
        sat.id = 12;
        sat.range = 2.2e7;
        m.sats.push_back(sat);
        MsmCell cell;
        cell.range = sat.range;
        cell.phase = Cycles(sat.range, kL1);
        cell.lock = c.indicator;
        m.cells.push_back(cell);
        ASSERT_EQ(p.Decode(Frame(MsmBody(m))), 1);
        EXPECT_EQ(ObsOf(p.Msg().rtcm3.msmSats.at(12)).at(0).at(4), c.ms) << c.number << " " << c.indicator;
    }
}

// A message that ends before its cells hands nothing out; the next message is decoded as usual.
TEST(Rtcm3Msm, ShortMessageHandsOutNothing)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    Msm m;
    m.number = 1127;
    m.signals = {2, 14};
    for (int s = 0; s < 3; ++s) {
        MsmSat sat;
        sat.id = 20 + s;
        sat.range = 3.6e7;
        m.sats.push_back(sat);
        for (int j = 0; j < 2; ++j) {
            MsmCell c;
            c.sat = s;
            c.signal = j;
            c.range = sat.range;
            c.phase = Cycles(sat.range, c.signal == 0 ? kB1 : kE5b);
            c.kHz = c.signal == 0 ? kB1 : kE5b;
            m.cells.push_back(c);
        }
    }
    auto body = MsmBody(m);
    ASSERT_EQ(p.Decode(Frame(body)), 1);
    ASSERT_EQ(p.Msg().rtcm3.msmSats.size(), 3u);
    // Cutting four bytes off the body before framing gives a frame consistent in itself whose
    // cells end early.
    body.resize(body.size() - 4);
    ASSERT_EQ(p.Decode(Frame(body)), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    EXPECT_EQ(p.status.messageCode, 1127);
    EXPECT_TRUE(p.Msg().rtcm3.msmSats.empty());

    // A frame whose length field claims more than the bytes handed over is read no further than them.
    auto whole = Frame(MsmBody(m));
    // Forty bytes of a longer frame: the length field inside claims the rest, but decoding may
    // only use what was handed over.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 40);
    ASSERT_EQ(p.Decode(cut), 1);
    EXPECT_EQ(p.status.resultCode, 100);
    // Decoding the whole frame afterwards checks that the cut one left no state that spoils the
    // next message.
    ASSERT_EQ(p.Decode(whole), 1);
    EXPECT_EQ(p.status.resultCode, 10);
    EXPECT_EQ(p.Msg().rtcm3.msmSats.size(), 3u);
}

// An epoch-time field beyond the week (GLONASS: the day) is no time of week: a value within a minute
// below the field's end is a time that a receiver wrapped modulo the field before the week's (day's) end,
// as one receiver sends BDS time in the first 14 s of a GPS week; any other is refused and counted.
TEST(Rtcm3Msm, EpochTimesBeyondThePeriod)
{
    Plugin p;
    ASSERT_TRUE(p.Loaded());
    // The decoder instance sits behind desc.instance, which is how the test reads the refusal
    // counter.
    const DeGnss& decoder = *static_cast<DeGnss*>(p.desc.instance);
    // 2^30 = 1073741824 and 2^27 = 134217728 are the ends of the 30- and 27-bit epoch fields.
    constexpr uint64_t k30 = uint64_t{1} << 30, k27 = uint64_t{1} << 27;
    struct Case {
        int number;
        uint64_t ms;
        int day;
        double seconds; // -1: refused
        int dayAfter;
    } const cases[] = {
        {1127, 1073727824, 0, 604786.0, 0}, // GPS 00:00:00 of the next week, 14 s BDS ahead
        {1127, k30 - 60000, 0, 604740.0, 0}, {1127, k30 - 60001, 0, -1, 0},
        {1127, 604800000, 0, -1, 0},         {1127, 604799999, 0, 604799.999, 0},
        {1077, k30 - 1000, 0, 604799.0, 0},  {1097, 700000000, 0, -1, 0},
        {1117, k30 - 1, 0, 604799.999, 0},   {1087, k27 - 5000, 2, 86395.0, 1},
        {1087, k27 - 5000, 0, 86395.0, 6},   {1087, k27 - 5000, 7, 86395.0, 7}, // day not known
        {1087, 86400500, 3, 86400.5, 3}, // inside an inserted leap second
        {1087, 86401000, 3, -1, 3},
    };
    // A wrapped time maps back before the week's end: 1073727824 is 14000 ms below 2^30, so 604800
    // − 14 = 604786 s. k30 − 60001 is one millisecond past the allowed minute and is refused, as
    // is exactly 604800000.
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.ms));
        Msm m;
        m.number = c.number;
        m.epochMs = c.ms;
        m.gloDay = c.day;
        m.sats = {{3, 2.2e7}};
        m.signals = {2};
        m.cells = {{0, 0, 2.2e7, Cycles(2.2e7, kL1), 0, kL1, 40}};
        ASSERT_EQ(p.Decode(Frame(MsmBody(m))), 1);
        const RtcmObsPart& obs = p.Msg().rtcm3;
        if (c.seconds < 0) {
            ++refused;
            EXPECT_EQ(p.status.resultCode, 100);
            EXPECT_EQ(p.status.messageCode, c.number);
            EXPECT_TRUE(obs.msmSats.empty());
        } else {
            EXPECT_EQ(p.status.resultCode, 10);
            EXPECT_DOUBLE_EQ(obs.msmEpochTime, c.seconds);
            EXPECT_EQ(obs.msmSats.size(), 1u);
            // A wrapped GLONASS time belongs to the previous day: day 2 becomes 1 and day 0
            // becomes 6, while 7 (day not known) stays. 86400500 falls inside a leap second and is
            // kept.
            if (c.number == 1087) {
                EXPECT_EQ(obs.gloDayOfWeek, c.dayAfter);
            }
        }
        // The counter accumulates on one decoder across the cases, so it must equal the refusals
        // seen so far.
        EXPECT_EQ(decoder.refusedEpochTimes, refused);
    }
}
