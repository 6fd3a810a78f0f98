#include "Segments.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Failures.h"
#include "FileDecoder.h"
#include "UbxPages.h"
#include "platform/DynamicLibrary.h"

namespace readraw {

namespace {
// Each segment's decoders start this much early to bring them up to date.
constexpr int64_t kSegmentLeadIn = 256 * 1024;

// What one segment of a file gave.
struct SegmentResult {
    RawDataSet data;
    int32_t result = kResultUnreadable;
    std::vector<double> tail;
    std::vector<uint64_t> tailDigests;
    uint64_t firstDigest = 0;
};
} // namespace

void TakeFacts(RawDataSet& to, const RawDataSet& from)
{
    if (from.havePosition) {
        to.havePosition = true;
        std::copy(std::begin(from.position), std::end(from.position), std::begin(to.position));
    }
    for (auto [field, value] : {std::pair{&to.receiverHardware, &from.receiverHardware},
                                {&to.receiverType, &from.receiverType},
                                {&to.receiverVersion, &from.receiverVersion},
                                {&to.receiverNumber, &from.receiverNumber},
                                {&to.antennaType, &from.antennaType},
                                {&to.antennaNumber, &from.antennaNumber},
                                {&to.stationName, &from.stationName}})
        if (!value->empty())
            *field = *value;
    if (from.stationId >= 0)
        to.stationId = from.stationId;
    if (from.haveGpsIono) {
        to.haveGpsIono = true;
        std::copy(std::begin(from.gpsIono), std::end(from.gpsIono), std::begin(to.gpsIono));
    }
    for (const auto& [key, value] : from.gloBiases)
        to.gloBiases[key] = value;
    if (from.haveAntennaHeight) {
        to.haveAntennaHeight = true;
        to.antennaMethod = from.antennaMethod;
        to.antennaHeight = from.antennaHeight;
    }
}

bool DecodeInSegments(const std::string& path, const DecodeSettings& settings, RawDataSet& out,
                      const ProgressSink& progress, int32_t week)
{
    const unsigned workers =
        settings.segmentCount > 0 ? settings.segmentCount : std::min(8u, std::thread::hardware_concurrency());
    const int64_t size = out.format.fileSize;
    if (workers < 2 || settings.segmentsFrom <= 0 || size < settings.segmentsFrom)
        return false;
    // The navigation pages of a u-blox recording are read in one go beside the segments: an ephemeris is put
    // together from pages sent over half a minute, which need not lie within a segment and its lead-in
    // (other bytes between the frames, a high rate). The plug-in that reads them missing reads none; one
    // there that cannot be loaded is said by the reading in one go.
    std::unique_ptr<UbxPageReader> pageReader;
    if (out.format.formatId == kFormatUbx && !settings.headerOnly) {
        const std::string plugin = UbxPagesPluginPath();
        pageReader = std::make_unique<UbxPageReader>(plugin);
        if (!pageReader->Ready() && !platform::NotALibrary(plugin))
            return false;
        if (!pageReader->Ready())
            pageReader.reset();
    }
    // The ephemerides of an RTCM 3 recording, and the dates they are read by, are those of one reading of the
    // whole file from its start (the last part of the segments), whatever the seams: a record is dated by the
    // observations and records before it, which a segment's lead-in need not hold (a block of another date
    // anywhere, a week's end between). That reading decodes no observation value, and is done with the
    // segments.
    const bool navigationPass = out.format.formatId == kFormatRtcm3;
    const unsigned count = workers + (navigationPass ? 1 : 0);
    std::vector<SegmentResult> parts(count);
    std::atomic<int64_t> done{0}, navigationDone{0};
    std::atomic<bool> anotherRecording{false};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = count;
    std::vector<std::thread> threads;
    const int64_t piece = static_cast<int64_t>(kFeedPiece);
    auto decode = [&](Segment seg, unsigned k) {
        SegmentResult& part = parts[k];
        const bool navigation = k == workers;
        // Nothing is thrown past a thread: what failed is noted, and fails the file.
        try {
            part.data.path = path;
            part.data.format = out.format;
            DecodeSettings own = settings;
            own.navigationOnly = navigation;
            SegmentDecoding d{seg, navigation ? &navigationDone : &done, &anotherRecording, {}, {}, 0};
            // The whole file's reading finds the format as the reading in one go does.
            part.result = DecodeOneFormat(path, own, part.data, nullptr, week,
                                          navigation ? 0 : out.format.formatId, &d);
            part.tail = std::move(d.tailTimes);
            part.tailDigests = std::move(d.tailDigests);
            part.firstDigest = d.firstDigest;
        } catch (const std::bad_alloc&) {
            NoteNoMemory("decoding a part of the file");
            part.result = kResultOutOfMemory;
        } catch (...) {
            part.result = kResultUnreadable;
        }
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        finished.notify_all();
    };
    for (unsigned k = 0; k < count; ++k) {
        Segment seg; // the reading of the whole file for its ephemerides last
        if (k < workers) {
            seg.own = size * k / workers / piece * piece;
            seg.end = k + 1 == workers ? INT64_MAX : size * (k + 1) / workers / piece * piece;
            seg.from = std::max<int64_t>(0, seg.own - kSegmentLeadIn);
        }
        try {
            threads.emplace_back(decode, seg, k);
        } catch (...) {
            // No thread to be had (a busy machine): this thread decodes the segment itself, so that the
            // file gives the same segments, seams and result whatever the machine can spare.
            decode(seg, k);
        }
    }
    int last = -1;
    auto report = [&] {
        const int64_t read = navigationPass ? std::min(done.load(), navigationDone.load()) : done.load();
        const int percent = static_cast<int>(read * 100 / size);
        if (percent != last && percent < 100 && progress) {
            last = percent;
            progress(percent);
        }
    };
    // The pages' ephemerides, each record once as they come (a broadcast record comes again and again).
    std::vector<GnssEph> pages, decoded;
    EphemerisSet pageSet;
    auto keepPages = [&] {
        for (const GnssEph& e : decoded)
            if (Storable(e))
                pageSet.Add(e, pages);
        decoded.clear();
    };
    bool pagesRead = true;
    if (pageReader) {
        try {
            pagesRead = ReadUbxPages(*pageReader, path, decoded, [&] {
                keepPages();
                report();
            });
            keepPages();
        } catch (const std::bad_alloc&) {
            NoteNoMemory("reading the navigation pages");
            pagesRead = false;
        } catch (...) {
            pagesRead = false;
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; })) {
            lock.unlock();
            report();
            lock.lock();
        }
    }
    for (std::thread& t : threads)
        t.join();
    if (!pagesRead || anotherRecording)
        return false;

    // The seams: each segment keeps its epochs before the first one of the next segment that has any,
    // which it must have reached and given alike (a later segment whose lead-in held no epoch, a stretch of
    // other bytes longer than it, may have started inside an epoch or without what the stream had told
    // before). A segment whose stream gives times of week only (RTCM 3) may have
    // started counting in an earlier week: the seam tells by how many weeks to move it on.
    // A part that failed gives the segments up before any part is read back: a store that could not keep its
    // epochs (its device full) is never read, so that the reading in one go that follows says what failed,
    // not a read of what that store never wrote.
    for (const SegmentResult& p : parts)
        if ((p.result != kResultOk && p.result != kResultNoData) || !p.data.epochs.InOrder() ||
            p.data.epochs.Failed())
            return false;
    std::vector<GnssEph> navigation;
    if (navigationPass) {
        navigation = std::move(parts.back().data.ephemerides);
        parts.pop_back();
    }
    std::vector<size_t> keep(workers, 0);
    std::vector<int32_t> weeks(workers, 0);
    for (unsigned k = 0; k < workers; ++k) {
        const SegmentResult& p = parts[k];
        // A later segment without an epoch has no week to date its ephemerides by, and drops them (a stream
        // of navigation pages alone): read in one go, they are dated as the stream goes.
        if (k > 0 && p.data.epochs.Empty())
            return false;
        keep[k] = p.data.epochs.Size();
        unsigned next = k + 1;
        while (next < workers && parts[next].data.epochs.Empty())
            ++next;
        if (keep[k] == 0 || next == workers)
            continue;
        EpochStore::Reader first(parts[next].data.epochs);
        StoredEpoch e;
        if (!first.Next(e))
            return false;
        const double shift = weeks[k] * 604800.0;
        bool met = false;
        for (size_t i = 0; i < p.tail.size(); ++i) {
            const double d = p.tail[i] + shift - e.Seconds();
            const double w = std::round(d / 604800.0);
            if (std::fabs(d - w * 604800.0) < 1e-6) {
                weeks[next] = static_cast<int32_t>(w);
                met = p.tailDigests[i] == parts[next].firstDigest;
                break;
            }
        }
        if (!met)
            return false;
        const double seam = e.Seconds() + weeks[next] * 604800.0;
        for (const double t : p.tail)
            if (t + shift >= seam - 1e-6)
                --keep[k];
    }

    RawDataSet joined;
    joined.path = path;
    joined.format = out.format;
    EphemerisSet ephemerides;
    std::vector<EpochStore> stores;
    for (SegmentResult& p : parts) {
        TakeFacts(joined, p.data);
        joined.unplaced.insert(joined.unplaced.end(), p.data.unplaced.begin(), p.data.unplaced.end());
        joined.leftFormat = joined.leftFormat || p.data.leftFormat;
        for (DatedRun r : p.data.dated) {
            r.week += weeks[static_cast<size_t>(&p - parts.data())];
            joined.dated.push_back(r);
        }
        if (!navigationPass)
            ephemerides.AddAll(p.data.ephemerides, joined.ephemerides);
        stores.push_back(std::move(p.data.epochs));
    }
    ephemerides.AddAll(pages, joined.ephemerides);
    ephemerides.AddAll(navigation, joined.ephemerides);
    joined.epochs = EpochStore::Join(std::move(stores), keep, weeks);
    joined.segments = static_cast<int>(workers);
    if (progress)
        progress(100);
    out = std::move(joined);
    return true;
}

} // namespace readraw
