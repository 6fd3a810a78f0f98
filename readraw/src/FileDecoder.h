// Decoding a raw file, or a segment of it, as one format: through a core object, or the format's
// second-generation plug-in, into what the RINEX output needs.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "RawData.h"

namespace readraw {

// The core moves what is left in its buffer after every frame and gives pages back as it drains: pieces
// this small keep its buffer within a page or two.
constexpr size_t kFeedPiece = 2048;

// A part of a file decoded on its own: bytes from `from` on, the epochs completed once `own` is passed,
// until a little past `end`. Offsets are whole feeding pieces, so that two decoders of neighbouring parts
// see the same pieces there.
struct Segment {
    int64_t from = 0;
    int64_t own = 0;
    int64_t end = INT64_MAX;
};

// A segment's decoding: the counter its bytes done are added to, the flag any segment raises where the stream
// begins another recording (its dates are its own, which no seam can carry: the file is read in one go),
// the times and digests of the epochs it stored that were completed past the segment's end, and the digest
// of its first epoch.
struct SegmentDecoding {
    Segment segment;
    std::atomic<int64_t>* done = nullptr;
    std::atomic<bool>* anotherRecording = nullptr;
    std::vector<double> tailTimes;
    std::vector<uint64_t> tailDigests;
    uint64_t firstDigest = 0;
};

// Whether a decoded ephemeris is a record to keep: of a satellite, and dated.
inline bool Storable(const GnssEph& e)
{
    return e.sat > 0 && e.toc.year != 0;
}

// Ephemerides, each record once: records are the same when satellite, time of clock, IODE and toe agree.
class EphemerisSet {
public:
    // Appends e to `to` unless the same record came before; true when appended.
    bool Add(const GnssEph& e, std::vector<GnssEph>& to)
    {
        if (!keys_
                 .emplace(e.sat, e.toc.week, std::llround(e.toc.secondsOfWeek * 1000.0),
                          static_cast<int32_t>(e.IODE), e.toe)
                 .second)
            return false;
        to.push_back(e);
        return true;
    }
    void AddAll(const std::vector<GnssEph>& from, std::vector<GnssEph>& to)
    {
        for (const GnssEph& e : from)
            Add(e, to);
    }

private:
    std::set<std::tuple<int32_t, int32_t, int64_t, int32_t, double>> keys_;
};

// The file decoded into out as the format out.format names (by out.gen2Plugin when it names one), with the
// week its records need (0: the decoding dates them as it goes). forcedType: a format the core is told to
// read (the stream holds several), 0 to let it detect. With a segment, only that part of the file. A
// DecodeFile result.
int32_t DecodeOneFormat(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                        const ProgressSink& progress, int32_t week, int32_t forcedType,
                        SegmentDecoding* segment = nullptr);

// The first time a second-generation plug-in's decoding of the file gives: the first dated epoch or the
// time of the first GPS ephemeris, whichever comes first; none when the file gives no week. A lower bound
// resolves 10-bit week fields, and a plug-in may date its epochs by it: then only ephemerides tell. The
// decoding begins at byte `from` of the file.
std::optional<GnssTime> Gen2FirstTime(const std::string& pluginPath, const std::string& path,
                                      int32_t lowerBound, int64_t from = 0);

} // namespace readraw
