#include "RtcmStations.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Failures.h"
#include "FileIo.h"
#include "RtcmAssembly.h"
#include "readraw/ReadRawRecords.h"
#include "rtcm/Crc24q.h"

namespace readraw {

namespace {
constexpr size_t kHead = 3, kCrc = 3, kMaxPayload = 1023;

// The time field of an observation message (ms of week, of day for GLONASS; a GLONASS MSM's with its day),
// and the time scale it counts in: GPS, GLONASS or BDS time.
struct Stamp {
    int scale = 0;
    uint32_t time = 0;
};

uint32_t Bits(const uint8_t* p, size_t at, size_t count)
{
    uint32_t v = 0;
    for (size_t i = at; i < at + count; ++i)
        v = v << 1 | ((p[i / 8] >> (7 - i % 8)) & 1u);
    return v;
}

// The station's epochs: a new time in any of its scales; a station that sends several systems per epoch
// counts its epochs in the scale that gives most.
struct Counter {
    StationEpochs counted;
    std::array<int64_t, 3> perScale{};
    std::array<std::optional<uint32_t>, 3> last{};
    void Take(const Stamp& s)
    {
        if (last[s.scale] == s.time)
            return;
        last[s.scale] = s.time;
        counted.epochs = std::max(counted.epochs, ++perScale[s.scale]);
    }
};

// An observation message as the assembly takes it: its station and stamp.
bool Observation(const uint8_t* payload, size_t size, int32_t& station, Stamp& stamp)
{
    if (size < 7)
        return false;
    const auto number = static_cast<int32_t>(Bits(payload, 0, 12));
    const RtcmAssembly::Family f = RtcmAssembly::FamilyOf(number);
    const bool legacy = number < 1071;
    if (f == RtcmAssembly::Other || (!legacy && (number % 10 < 1 || number % 10 > 7)))
        return false;
    station = static_cast<int32_t>(Bits(payload, 12, 12));
    stamp.scale = f == RtcmAssembly::Glonass ? 1 : f == RtcmAssembly::Bds ? 2 : 0;
    stamp.time = Bits(payload, 24, legacy && f == RtcmAssembly::Glonass ? 27 : 30);
    return true;
}
} // namespace

std::vector<StationEpochs> RtcmStationEpochs(const std::string& path)
{
    std::vector<Counter> stations;
    InputFile in;
    // The stations read decide which epochs are written: a read that fails fails the conversion.
    if (in.Open(path) != kResultOk) {
        NoteUnreadable(path);
        return {};
    }
    // A window that always holds a whole frame behind its first byte.
    constexpr size_t kFrame = kHead + kMaxPayload + kCrc;
    std::vector<uint8_t> buffer(64 * 1024); // from the heap, never a mapping of its own
    size_t held = 0;
    bool ended = false;
    while (!ended || held > 0) {
        if (!ended && held < buffer.size()) {
            const int64_t n = in.Read(buffer.data() + held, buffer.size() - held);
            if (n < 0) {
                NoteUnreadable(path);
                return {};
            }
            ended = n == 0;
            held += n > 0 ? static_cast<size_t>(n) : 0;
        }
        size_t at = 0;
        while (at < held && (ended || held - at >= kFrame)) {
            // Most bytes of other formats are passed over at once.
            if (buffer[at] != 0xD3) {
                const void* sync = std::memchr(buffer.data() + at, 0xD3, held - at);
                at = sync ? static_cast<size_t>(static_cast<const uint8_t*>(sync) - buffer.data()) : held;
                continue;
            }
            const uint8_t* p = buffer.data() + at;
            const size_t length = at + kHead <= held ? ((p[1] & 3u) << 8 | p[2]) : 0;
            if (p[0] != 0xD3 || at + kHead > held || (p[1] & 0xFC) != 0 ||
                at + kHead + length + kCrc > held ||
                rtcm::Crc24q(p, kHead + length) != Bits(p + kHead + length, 0, 24)) {
                ++at;
                continue;
            }
            int32_t station = 0;
            Stamp stamp;
            if (Observation(p + kHead, length, station, stamp)) {
                auto s = std::find_if(stations.begin(), stations.end(),
                                      [&](const Counter& c) { return c.counted.station == station; });
                if (s == stations.end()) {
                    stations.emplace_back();
                    s = stations.end() - 1;
                    s->counted.station = station;
                }
                s->Take(stamp);
            }
            at += kHead + length + kCrc;
        }
        std::copy(buffer.begin() + static_cast<long>(at), buffer.begin() + static_cast<long>(held),
                  buffer.begin());
        held -= at;
        if (ended && held > 0 && at == 0)
            break;
    }
    std::vector<StationEpochs> out;
    for (const Counter& c : stations)
        out.push_back(c.counted);
    return out;
}

std::optional<int32_t> KeptStation(const std::vector<StationEpochs>& stations)
{
    const auto most = std::max_element(stations.begin(), stations.end(), [](const auto& a, const auto& b) {
        return a.epochs < b.epochs; // the first of the largest
    });
    return most == stations.end() ? std::nullopt : std::optional<int32_t>(most->station);
}

std::optional<int32_t> ObservationStation(const RtcmMsgRecord& msg)
{
    if (msg.kind != 1 || !StampOf(msg))
        return std::nullopt;
    return msg.rtcm3.messageNumber < 1071 ? msg.legacyHead.stationId
                                          : static_cast<int32_t>(msg.msm.stationId);
}

} // namespace readraw
