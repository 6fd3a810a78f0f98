// Network RTK messages 1014-1017, 1030 and 1031, and the state-space corrections of GPS (1057-1062,
// with 1160, 1238-1240 and 1261 read in the GPS layouts) and GLONASS (1063-1068).
#include "DeGnss.h"

namespace {
// Each kind selects which per-satellite fields are read and which map of the set receives them.
enum class SsrKind { Orbit, Clock, CodeBias, Combined, Ura, HrClock };

// Returns false for numbers outside the SSR messages, leaving kind untouched. 1160, 1238 and 1261
// are read as combined, 1239 as URA and 1240 as high-rate clock.
bool SsrKindOf(int32_t number, SsrKind& kind)
{
    switch (number) {
    case 1160:
    case 1238:
    case 1261: kind = SsrKind::Combined; return true;
    case 1239: kind = SsrKind::Ura; return true;
    case 1240: kind = SsrKind::HrClock; return true;
    default: break;
    }
    if (number < 1057 || number > 1068)
        return false;
    constexpr SsrKind kOrder[] = {SsrKind::Orbit,    SsrKind::Clock, SsrKind::CodeBias,
                                  SsrKind::Combined, SsrKind::Ura,   SsrKind::HrClock};
    // The GPS range 1057-1062 and the GLONASS range 1063-1068 share one six-kind order. For 1065:
    // (1065 - 1057) % 6 = 2, which gives CodeBias.
    kind = kOrder[(number - 1057) % 6];
    return true;
}

// Reads an n-bit two's-complement field and scales it. No value is treated as invalid.
double Signed(rtcm::BitReader& bits, int n, double scale)
{
    return static_cast<double>(bits.S(n)) * scale;
}

// The orbit part of the orbit and combined messages.
template <typename Entry> void ReadOrbit(rtcm::BitReader& bits, Entry& o)
{
    // The fields are read in their order in the stream, so the calls must keep this sequence.
    o.iode = static_cast<int32_t>(bits.U(8));
    o.radial = Signed(bits, 22, 0.0001);
    o.along = Signed(bits, 20, 0.0004);
    o.cross = Signed(bits, 20, 0.0004);
    o.dRadial = Signed(bits, 21, 0.000001);
    o.dAlong = Signed(bits, 19, 0.000004);
    o.dCross = Signed(bits, 19, 0.000004);
}

template <typename Entry> void ReadClock(rtcm::BitReader& bits, Entry& c)
{
    c.c0 = Signed(bits, 22, 0.0001);
    c.c1 = Signed(bits, 21, 0.000001);
    c.c2 = Signed(bits, 27, 0.00000002);
}
} // namespace

int DeGnss::DecodeAuxStation(int32_t)
{
    RtcmAuxStation& a = msg.auxStation;
    a.networkId = static_cast<int32_t>(bits_.U(8));
    a.subnetworkId = static_cast<uint8_t>(bits_.U(4));
    a.auxCount = static_cast<uint8_t>(bits_.U(5));
    a.masterId = static_cast<int32_t>(bits_.U(12));
    a.auxId = static_cast<int32_t>(bits_.U(12));
    a.dLat = Signed(bits_, 20, 25e-6);
    a.dLon = Signed(bits_, 21, 25e-6);
    a.dHeight = Signed(bits_, 23, 0.001);
    return 1;
}

// The number decides which per-satellite fields are present: 1015 has no geometry and IODE, 1016
// has no iono, and 1017 has both. A 1017 satellite takes 6 + 2 + 3 + 17 + 8 + 17 = 53 bits.
int DeGnss::DecodeNetworkCorr(int32_t number)
{
    RtcmNetworkCorr& n = msg.networkCorr;
    n.networkId = static_cast<int32_t>(bits_.U(8));
    n.subnetworkId = static_cast<uint8_t>(bits_.U(4));
    n.epochTime = static_cast<double>(bits_.U(23)) * 0.1;
    n.multipleMessage = static_cast<uint8_t>(bits_.U(1));
    n.masterId = static_cast<int32_t>(bits_.U(12));
    n.auxId = static_cast<int32_t>(bits_.U(12));
    n.satCount = static_cast<int32_t>(bits_.U(4));
    n.sats.clear();
    // The loop stops once the reader runs short. The partial list is then cleared, so a truncated
    // message keeps its header but hands out no satellites.
    for (int32_t i = 0; i < n.satCount && !bits_.IsShort(); ++i) {
        RtcmNetworkCorrSat s{};
        s.sat = static_cast<uint8_t>(bits_.U(6));
        s.ambiguityStatus = static_cast<uint8_t>(bits_.U(2));
        s.nonSyncCount = static_cast<uint8_t>(bits_.U(3));
        if (number != 1015) {
            s.geometry = Signed(bits_, 17, 0.0005);
            s.iode = static_cast<uint8_t>(bits_.U(8));
        }
        if (number != 1016)
            s.iono = Signed(bits_, 17, 0.0005);
        n.sats.push_back(s);
    }
    if (bits_.IsShort())
        n.sats.clear();
    return 1;
}

int DeGnss::DecodeNetworkResiduals(int32_t number)
{
    RtcmNetworkResiduals& r = msg.networkResiduals;
    // 1031 has a 17-bit epoch time; every other number here reads 20 bits.
    r.epochTime = static_cast<int32_t>(bits_.U(number == 1031 ? 17 : 20));
    r.stationId = static_cast<int32_t>(bits_.U(12));
    r.refStations = static_cast<uint8_t>(bits_.U(7));
    r.satCount = static_cast<int32_t>(bits_.U(5));
    r.sats.clear();
    for (int32_t i = 0; i < r.satCount && !bits_.IsShort(); ++i) {
        RtcmNetworkResidualSat s{};
        s.sat = static_cast<int32_t>(bits_.U(6));
        s.soc = static_cast<double>(bits_.U(8)) * 0.5;
        s.sod = static_cast<double>(bits_.U(9)) * 0.01;
        s.soh = static_cast<double>(bits_.U(6)) * 0.1;
        s.slc = static_cast<double>(bits_.U(10)) * 0.5;
        s.sld = static_cast<double>(bits_.U(10)) * 0.01;
        r.sats.push_back(s);
    }
    if (bits_.IsShort())
        r.sats.clear();
    return 1;
}

// Every SSR message replaces the whole set, so the set always holds exactly one message.
int DeGnss::DecodeSsr(int32_t number)
{
    RtcmSsrSet& s = msg.ssr;
    s.orbits.clear();
    s.clocks.clear();
    s.codeBiases.clear();
    s.combined.clear();
    s.ura.clear();
    s.hrClocks.clear();
    SsrKind kind{};
    // An unknown number returns with the set emptied and its header fields untouched.
    if (!SsrKindOf(number, kind))
        return 1;
    // GLONASS messages have a 17-bit epoch and 5-bit satellite ids; the others use 20 and 6 bits.
    const bool glonass = number >= 1063 && number <= 1068;
    s.epochTime = static_cast<int32_t>(bits_.U(glonass ? 17 : 20));
    s.updateInterval = static_cast<uint8_t>(bits_.U(4));
    s.multipleMessage = static_cast<uint8_t>(bits_.U(1));
    // Only orbit and combined messages carry the datum bit, so the other headers are one bit
    // shorter.
    const bool withDatum = kind == SsrKind::Orbit || kind == SsrKind::Combined;
    s.referenceDatum = withDatum ? static_cast<uint8_t>(bits_.U(1)) : 0;
    s.iodSsr = static_cast<uint8_t>(bits_.U(4));
    s.providerId = static_cast<int32_t>(bits_.U(16));
    s.solutionId = static_cast<int32_t>(bits_.U(4));
    s.satCount = static_cast<int32_t>(bits_.U(6));

    // Entries are keyed by satellite id, so a repeated id in one message replaces the earlier
    // entry.
    for (int32_t i = 0; i < s.satCount && !bits_.IsShort(); ++i) {
        const auto id = static_cast<uint8_t>(bits_.U(glonass ? 5 : 6));
        switch (kind) {
        case SsrKind::Orbit: {
            SsrOrbit o{};
            o.sat = id;
            ReadOrbit(bits_, o);
            s.orbits[id] = o;
            break;
        }
        case SsrKind::Clock: {
            SsrClock c{};
            c.sat = id;
            ReadClock(bits_, c);
            s.clocks[id] = c;
            break;
        }
        case SsrKind::CodeBias: {
            // Every bias of the satellite is read, so that the next satellite starts in its place.
            SsrCodeBias b{};
            b.sat = id;
            b.count = static_cast<uint8_t>(bits_.U(5));
            for (int j = 0; j < b.count && !bits_.IsShort(); ++j) {
                SsrSignalBias sb{};
                sb.signal = static_cast<uint8_t>(bits_.U(5));
                sb.bias = Signed(bits_, 14, 0.01);
                b.biases.push_back(sb);
            }
            // The first bias is copied into the single-signal fields. A satellite with a count of
            // 0 keeps them zero.
            if (!b.biases.empty()) {
                b.signal = b.biases.front().signal;
                b.bias = b.biases.front().bias;
            }
            s.codeBiases[id] = std::move(b);
            break;
        }
        case SsrKind::Combined: {
            SsrCombined c{};
            c.sat = id;
            ReadOrbit(bits_, c);
            ReadClock(bits_, c);
            s.combined[id] = c;
            break;
        }
        // The URA stays the raw 6-bit index.
        case SsrKind::Ura: s.ura[id] = SsrUra{id, static_cast<uint8_t>(bits_.U(6))}; break;
        case SsrKind::HrClock: s.hrClocks[id] = SsrHrClock{id, Signed(bits_, 22, 0.0001)}; break;
        }
    }
    // A short message hands out no satellites of any kind; the header fields stay as read.
    if (bits_.IsShort()) {
        s.orbits.clear();
        s.clocks.clear();
        s.codeBiases.clear();
        s.combined.clear();
        s.ura.clear();
        s.hrClocks.clear();
    }
    return 1;
}
