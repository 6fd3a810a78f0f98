/*
 * Finds NMEA recordings by running the core's decoder over the start of a file with only its
 * sentence reader on. It also reads from decoded sentence records the station position and the
 * base station's name. GGA and PST positions are converted from geodetic to ECEF before they go
 * into the RawDataSet.
 */
#include "NmeaRecords.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CoreObject.h"
#include "FileIo.h"
#include "Sidecar.h"
#include "core/DeHub.h"

namespace readraw {

namespace {
constexpr size_t kPiece = 4096;
constexpr int kMinSentences = 3; // a few sentences make a recording, one may be chance
constexpr double kRad = 3.14159265358979323846 / 180.0;

// WGS-84 geodetic (radians, metres) to ECEF.
void SetPosition(double lat, double lon, double h, RawDataSet& out)
{
    // kE is the WGS-84 first eccentricity, and n the prime-vertical radius of curvature. A
    // non-finite input leaves the set's position as it was. Latitude 0, longitude 0 and height 0
    // give (6378137, 0, 0).
    constexpr double kA = 6378137.0, kE = 0.0818191908426215;
    if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(h))
        return;
    const double s = std::sin(lat);
    const double n = kA / std::sqrt(1 - kE * kE * s * s);
    out.havePosition = true;
    out.position[0] = (n + h) * std::cos(lat) * std::cos(lon);
    out.position[1] = (n + h) * std::cos(lat) * std::sin(lon);
    out.position[2] = (n * (1 - kE * kE) + h) * s;
}
} // namespace

// An empty range is false. Tab and other control bytes besides CR and LF make it false.
bool SentenceText(const uint8_t* p, size_t n)
{
    return n > 0 && p[0] == '$' &&
           std::all_of(p, p + n, [](uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n'; });
}

void ReadSentencesOnly(void* core)
{
    SetDecoderBin(core, 0);
    SetDecoderNema0183(core, 1, 1);
}

bool CarriesNmea(const std::string& path, size_t window)
{
    InputFile in;
    CoreObject core;
    if (in.Open(path) != kResultOk || !core.Valid())
        return false;
    ReadSentencesOnly(core.object);
    std::vector<uint8_t> piece(kPiece);
    DecodeResultBlock block{};
    int sentences = 0;
    // At most window bytes are fed in 4096-byte pieces; a read that ends the file stops the loop.
    // The third NMEA result returns true at once.
    for (size_t fed = 0; fed < window;) {
        const int64_t n = in.Read(piece.data(), std::min(piece.size(), window - fed));
        if (n <= 0)
            break;
        fed += static_cast<size_t>(n);
        AppendData(core.object, piece.data(), static_cast<int32_t>(n));
        while (DeGnssData(core.object, nullptr, nullptr, &block) != 0)
            if (core.status->resultCode == ResultNmea && ++sentences >= kMinSentences)
                return true;
    }
    return false;
}

void TakeNmea(const NmeaResult& sentence, size_t recordSize, RawDataSet& out)
{
    // A record shorter than the full layout holds only the flags word, so nothing is read from it.
    if (recordSize < sizeof(NmeaResultFull))
        return;
    const auto& s = static_cast<const NmeaResultFull&>(sentence);
    const uint32_t flags = static_cast<uint32_t>(s.flags);
    // GGA counts only with a fix. Degrees get their sign from the hemisphere, and the height is
    // altitude plus geoid separation. A PST present as well replaces this position.
    if ((flags & NmeaGga) && s.gga.quality > 0) {
        const double lat = s.gga.latitude * (s.gga.ns == 'S' ? -1 : 1) * kRad;
        const double lon = s.gga.longitude * (s.gga.ew == 'W' ? -1 : 1) * kRad;
        SetPosition(lat, lon, s.gga.altitude + s.gga.geoidSeparation, out);
    }
    if (flags & NmeaDuzoPst)
        SetPosition(s.pst.latitude, s.pst.longitude, s.pst.altitude + s.pst.geoidSeparation, out);
    if ((flags & NmeaDuzoBsi) && s.bsi.station[0] != 0)
        out.stationName = CleanText(s.bsi.station, sizeof s.bsi.station - 1);
}

} // namespace readraw
