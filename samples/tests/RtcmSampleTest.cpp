// The RTCM 3 sample read back with a small parser of its own: frames and CRC, the messages of every epoch,
// and MSM7 cells and ephemerides against the simulated sky they were made from.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "Rtcm3Writer.h"
#include "RtcmSample.h"

namespace {
using samples::RtcmSampleOptions;

constexpr double kLightMs = 299792.458; // m per light-millisecond
// A week in milliseconds, 7 × 86400 × 1000, used to wrap times of week.
constexpr int64_t kWeekMs = 604800000;

struct Message {
    int number = 0;
    std::vector<uint8_t> body;

    // Reads bits most significant first, starting at bit pos of the body; for example, U(0, 12)
    // gives the message number, and a read past the body throws from at().
    uint64_t U(size_t pos, int bits) const
    {
        uint64_t v = 0;
        for (int i = 0; i < bits; ++i, ++pos)
            v = v << 1 | ((body.at(pos / 8) >> (7 - pos % 8)) & 1);
        return v;
    }
    int64_t S(size_t pos, int bits) const
    {
        const uint64_t v = U(pos, bits);
        // Sign-extends a two's complement field: when the top bit is set, 2^bits is subtracted, so
        // the 14-bit value 0x3FFF gives -1.
        return v >> (bits - 1) ? static_cast<int64_t>(v) - (int64_t{1} << bits) : static_cast<int64_t>(v);
    }
};

// CRC-24Q, one bit at a time, over the header and body. The polynomial constant includes the x^24
// term, and the mask keeps 24 bits.
uint32_t BitwiseCrc24q(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint32_t{p[i]} << 16;
        for (int b = 0; b < 8; ++b)
            crc = (crc << 1) & 0x1000000 ? ((crc << 1) ^ 0x1864CFB) & 0xFFFFFF : (crc << 1) & 0xFFFFFF;
    }
    return crc;
}

// The stream as frames, back to back; any stray byte, bad length or CRC fails the test.
std::vector<Message> Parse(const std::vector<uint8_t>& data)
{
    std::vector<Message> out;
    size_t i = 0;
    while (i < data.size()) {
        // The expectation records a stray byte, and the check below then stops the loop. A frame
        // needs at least 6 bytes: 3 of header and 3 of CRC.
        EXPECT_EQ(data[i], 0xD3) << "at byte " << i;
        if (i + 6 > data.size() || data[i] != 0xD3)
            break;
        // The length has 10 bits, the low 2 of byte 1 and all of byte 2, so a body holds at most
        // 1023 bytes.
        const size_t length = (size_t{data[i + 1]} & 3) << 8 | data[i + 2];
        EXPECT_EQ(data[i + 1] >> 2, 0) << "reserved bits at byte " << i;
        if (i + 6 + length > data.size()) {
            ADD_FAILURE() << "frame at byte " << i << " runs past the end";
            break;
        }
        const size_t end = i + 3 + length;
        // The CRC follows the body, high byte first.
        const uint32_t crc = uint32_t{data[end]} << 16 | uint32_t{data[end + 1]} << 8 | data[end + 2];
        EXPECT_EQ(BitwiseCrc24q(&data[i], 3 + length), crc) << "at byte " << i;
        Message m;
        m.body.assign(data.begin() + static_cast<long>(i) + 3, data.begin() + static_cast<long>(end));
        m.number = static_cast<int>(m.U(0, 12));
        out.push_back(m);
        i = end + 3;
    }
    return out;
}

bool IsMsm(int n)
{
    // The range covers MSM numbers 1071 to 1129 and excludes the station messages 1006 and 1033
    // and the ephemerides 1019, 1020, 1042 and 1046.
    return n > 1070 && n < 1130;
}

// The GPS time of week (ms) of an MSM, whatever its system's time scale.
int64_t GpsTowMs(const Message& m)
{
    // The 30-bit epoch time starts at bit 24, after the 12-bit message number and the 12-bit
    // station id.
    const auto field = static_cast<int64_t>(m.U(24, 30));
    // The top 3 bits hold the day and the low 27 the ms of the day. Moscow is 3 h ahead of UTC.
    // For example, GPS 36000000 is Moscow 46782000 on day 0, and 46782000 − 10800000 + 18000 gives
    // 36000000 back. Adding a week before the % keeps the result non-negative.
    if (m.number == 1087) // Moscow day of week and time of day; UTC is 18 s behind GPS time
        return ((field >> 27) * 86400000 + (field & 0x7FFFFFF) - 10800000 + 18000 + kWeekMs) % kWeekMs;
    // BDS time runs 14 s behind GPS time, so a field of 35986000 becomes 36000000.
    if (m.number == 1127)
        return (field + 14000) % kWeekMs;
    return field;
}

RtcmSampleOptions Options(int seconds)
{
    RtcmSampleOptions o;
    o.site.epochs = seconds;
    return o;
}

TEST(RtcmSample, EveryEpochCarriesTheFourSystemsAndStationAndEphemeridesComeOnSchedule)
{
    const RtcmSampleOptions options = Options(61);
    const std::vector<Message> messages = Parse(samples::MakeRtcmSample(options));

    // MSMs by epoch, in the order sent, each with its multiple-message bit.
    std::map<int64_t, std::vector<std::pair<int, int>>> epochs;
    // The multiple-message bit sits at bit 54, right after the 30-bit time.
    std::map<int, int> counts;
    for (const Message& m : messages) {
        ++counts[m.number];
        if (IsMsm(m.number))
            epochs[GpsTowMs(m)].push_back({m.number, static_cast<int>(m.U(54, 1))});
    }
    // Sixty-one seconds give 61 distinct epochs, one per second from 36000 s.
    ASSERT_EQ(epochs.size(), 61u);
    int64_t expected = 36000000;
    for (const auto& [tow, msm] : epochs) {
        EXPECT_EQ(tow, expected);
        expected += 1000;
        // In every epoch the four MSMs come in this order, and only the last clears the
        // multiple-message bit.
        const std::vector<std::pair<int, int>> all = {{1077, 1}, {1087, 1}, {1097, 1}, {1127, 0}};
        EXPECT_EQ(msm, all) << "epoch " << tow;
    }
    // The epochs at 0, 10, …, 60 s make 7 station messages.
    EXPECT_EQ(counts[1006], 7); // the first epoch and every 10 s
    EXPECT_EQ(counts[1033], 7);

    // Each system's ephemerides at the first epoch and a minute later, one per satellite in view then.
    struct Case {
        // Gives each system's MSM number, its ephemeris message number and that message's fixed
        // body size in bytes.
        int msm, ephemeris, bytes;
    } const kCases[] = {{1077, 1019, 61}, {1087, 1020, 45}, {1097, 1046, 63}, {1127, 1042, 64}};
    for (const Case& c : kCases) {
        int inView = 0;
        // The 64-bit satellite mask starts at bit 73, and its set bits are summed over both
        // epochs. Each satellite then needs one ephemeris message per epoch, which is what the
        // count is compared with.
        for (const Message& m : messages)
            if (m.number == c.msm && (GpsTowMs(m) == 36000000 || GpsTowMs(m) == 36060000))
                for (int bit = 0; bit < 64; ++bit)
                    inView += static_cast<int>(m.U(73 + static_cast<size_t>(bit), 1));
        EXPECT_GT(inView, 8) << c.msm;
        EXPECT_EQ(counts[c.ephemeris], inView) << c.ephemeris;
        for (const Message& m : messages) {
            if (m.number == c.ephemeris) {
                EXPECT_EQ(m.body.size(), static_cast<size_t>(c.bytes)) << c.ephemeris;
            }
        }
    }
}

// MSM7 of one epoch: the cells' values as an observation file would carry them.
struct Cell {
    int satellite, signal, ext;
    double pseudorange, phaseMs, rate, cnr; // m, ms, m/s, dB-Hz
};

// Lays out the masks first, then the cell mask (one bit per satellite and signal pair), then every
// satellite's fields grouped field by field, then every cell's fields grouped the same way.
std::vector<Cell> DecodeMsm7(const Message& m)
{
    size_t pos = 73;
    std::vector<int> sats, signals;
    for (int i = 1; i <= 64; ++i, ++pos)
        if (m.U(pos, 1))
            sats.push_back(i);
    for (int i = 1; i <= 32; ++i, ++pos)
        if (m.U(pos, 1))
            signals.push_back(i);
    std::vector<std::pair<size_t, int>> cells; // satellite index, signal id
    for (size_t s = 0; s < sats.size(); ++s)
        for (int id : signals)
            if (m.U(pos++, 1))
                cells.push_back({s, id});
    const size_t ns = sats.size(), nc = cells.size();
    // Satellite fields are the whole ms (8 bits, offset 0), extended info (4, offset 8), ms
    // fraction (10, offset 12) and rate (14, offset 22), making 36 bits per satellite. With ns =
    // 10, satellite 2's fraction starts at pos + 120 + 20.
    auto perSat = [&](size_t s, size_t offsetBits, int bits) {
        return pos + offsetBits * ns + s * static_cast<size_t>(bits);
    };
    // Cell fields come after all 36·ns satellite bits: pseudorange (20 bits, offset 0), phase (24,
    // offset 20), lock time (10, offset 44), half cycle (1, offset 54), CNR (10, offset 55) and
    // rate (15, offset 65).
    auto perCell = [&](size_t c, size_t before, int bits) {
        return pos + 36 * ns + before * nc + c * static_cast<size_t>(bits);
    };
    std::vector<Cell> out;
    for (size_t c = 0; c < nc; ++c) {
        const size_t s = cells[c].first;
        // The rough range in ms is the whole part plus units of 1/1024 ms.
        const double rough =
            static_cast<double>(m.U(perSat(s, 0, 8), 8)) + m.U(perSat(s, 12, 10), 10) / 1024.0;
        const auto roughRate = static_cast<double>(m.S(perSat(s, 22, 14), 14));
        Cell cell;
        cell.satellite = sats[s];
        cell.signal = cells[c].second;
        cell.ext = static_cast<int>(m.U(perSat(s, 8, 4), 4));
        cell.pseudorange =
            (rough + std::ldexp(static_cast<double>(m.S(perCell(c, 0, 20), 20)), -29)) * kLightMs;
        cell.phaseMs = rough + std::ldexp(static_cast<double>(m.S(perCell(c, 20, 24), 24)), -31);
        // CNR is in 1/16 dB-Hz, and the fine rate is in 0.0001 m/s added to the whole m/s of the
        // satellite.
        cell.cnr = static_cast<double>(m.U(perCell(c, 55, 10), 10)) / 16.0;
        cell.rate = roughRate + static_cast<double>(m.S(perCell(c, 65, 15), 15)) * 0.0001;
        out.push_back(cell);
    }
    return out;
}

TEST(RtcmSample, Msm7CellsGiveBackTheSimulatedObservations)
{
    const RtcmSampleOptions options = Options(1);
    // The simulator, observed at epoch 0 with the same site and orbits, gives the values the
    // encoder was fed.
    samples::SkySimulator sky(options.site, samples::RtcmSampleOrbits(options));
    std::map<std::pair<char, int>, const samples::SatelliteObservation*> truth;
    for (const samples::SatelliteObservation& s : sky.Observe(0))
        truth[{s.orbit->system, s.orbit->e.prn}] = &s;

    const std::map<int, char> systems = {{1077, 'G'}, {1087, 'R'}, {1097, 'E'}, {1127, 'C'}};
    size_t cells = 0;
    for (const Message& m : Parse(samples::MakeRtcmSample(options))) {
        if (!systems.count(m.number))
            continue;
        for (const Cell& c : DecodeMsm7(m)) {
            const auto* s = truth.at({systems.at(m.number), c.satellite});
            // Signal id 2 is taken as the first signal of the observation, and any other id as the
            // second.
            const int j = c.signal == 2 ? 0 : 1;
            const samples::SignalObservation& g = s->signal[j];
            const double f = j == 0 ? s->orbit->f1 : s->orbit->f2;
            SCOPED_TRACE(testing::Message()
                         << m.number << " satellite " << c.satellite << " signal " << c.signal);
            EXPECT_NEAR(c.pseudorange, g.pr, 0.001);
            // The phase keeps its fraction of a cycle; whole cycles go so that it starts near the
            // pseudorange.
            const double cycles = c.phaseMs * f / 1000.0;
            // remainder() folds the difference into ±0.5 cycle, so only the fraction has to match.
            EXPECT_NEAR(std::remainder(cycles - g.cp, 1.0), 0.0, 0.001);
            EXPECT_LT(std::fabs(cycles * samples::kC / f - g.pr), 100.0);
            // The range rate has the opposite sign of the Doppler: m/s = −Doppler × c / f.
            EXPECT_NEAR(c.rate, -g.dop * samples::kC / f, 0.0001);
            EXPECT_EQ(c.cnr, g.cno);
            // GLONASS frequency channels −7…6 are sent as 0…13; the other systems send 0.
            EXPECT_EQ(c.ext, s->orbit->system == 'R' ? s->orbit->channel + 7 : 0);
            ++cells;
        }
    }
    // Each satellite in view has exactly two cells.
    EXPECT_EQ(cells, 2 * truth.size());
}

TEST(RtcmSample, KeplerEphemeridesCarryTheOrbitsElements)
{
    // Where sqrtA and toe sit in each message, and toe's unit.
    struct Case {
        int number;
        char system;
        size_t sqrtA, toe;
        int toeBits;
        double toeUnit;
    } const kCases[] = {
        {1019, 'G', 256, 288, 16, 16}, {1042, 'C', 267, 299, 17, 8}, {1046, 'E', 262, 294, 14, 60}};
    const RtcmSampleOptions options = Options(1);
    std::map<std::pair<char, int>, samples::SampleEphemeris> elements;
    for (const samples::Orbit& o : samples::RtcmSampleOrbits(options))
        elements[{o.system, o.e.prn}] = o.e;
    const std::vector<Message> messages = Parse(samples::MakeRtcmSample(options));
    for (const Case& c : kCases) {
        int seen = 0;
        for (const Message& m : messages) {
            if (m.number != c.number)
                continue;
            // The satellite number is the 6 bits at bit 12.
            const samples::SampleEphemeris& e = elements.at({c.system, static_cast<int>(m.U(12, 6))});
            EXPECT_EQ(std::ldexp(static_cast<double>(m.U(c.sqrtA, 32)), -19), e.sqrtA) << c.number;
            EXPECT_EQ(static_cast<double>(m.U(c.toe, c.toeBits)) * c.toeUnit, e.toe) << c.number;
            ++seen;
        }
        EXPECT_GT(seen, 0) << c.number;
    }
}

TEST(RtcmSample, LockIndicatorSteps)
{
    // Below 64 ms the indicator is the whole ms. From 64 ms it counts 2 ms steps, so 127 gives 95.
    // From 128 ms it counts 4 ms steps, so 131 gives 96 and 132 gives 97. At 2^26 ms it reaches
    // 704 and stays there, even for 1e12.
    struct Case {
        double ms;
        int indicator;
    } const kCases[] = {{0, 0},    {63.9, 63}, {64, 64},        {127, 95},       {128, 96},
                        {131, 96}, {132, 97},  {67108863, 703}, {67108864, 704}, {1e12, 704}};
    for (const Case& c : kCases)
        EXPECT_EQ(samples::rtcm3::LockIndicator(c.ms), c.indicator) << c.ms;
}
} // namespace
