#include "Detect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CoreObject.h"
#include "FileIo.h"
#include "GreisTrace.h"
#include "NmeaRecords.h"
#include "Gen2Host.h"
#include "UbxPages.h"
#include "core/DeHub.h"

namespace readraw {

namespace {
constexpr size_t kPiece = 4096;
// Frames in a row that make a part of another format.
constexpr size_t kFramesInARun = 3;
// Where a stretch of bytes the decoder skipped is noted to begin, before the first of them.
constexpr size_t kStretchLead = 4096;
// The core's formats whose frames carry a check, looked for in every short stretch one by one: a short part
// of any of them may pass unseen while the core reads the format before it. Their type ids (RTCM 2, whose
// words carry parity bits only, and NMEA, a receiver's own sentences, are left to the core).
constexpr int32_t kCheckedFormats[] = {kFormatUbx,   kFormatRtcm3,    9 /* SBF */, kFormatGreis,
                                       2 /* Crescent */, 11 /* Ashtech */, 8 /* EF */};
constexpr size_t kShortStretch = 64 * 1024;

void CopyText(char* field, size_t size, const char* text, size_t textSize)
{
    size_t n = std::min(strnlen(text, textSize), size - 1);
    std::memcpy(field, text, n);
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\n' || field[n - 1] == '\r'))
        --n;
    field[n] = 0;
}

// The core's name of the format it has just recognised.
void TakeCoreFormat(const CoreObject& core, DataFormatInfo& format)
{
    CopyText(format.formatName, sizeof format.formatName, core.status->statusText,
             sizeof core.status->statusText);
    CopyText(format.versionText, sizeof format.versionText, core.status->errorBytes,
             sizeof core.status->errorBytes);
    format.typeId = core.status->typeId;
    format.formatId = static_cast<uint8_t>(core.status->typeId);
}

} // namespace

bool FormatScanner::RunOfFormat(const std::vector<uint8_t>& bytes, int32_t type, DataFormatInfo& format)
{
    CoreObject& core = FreshCore();
    if (!core.Valid())
        return false;
    core.status->typeId = type;
    core.status->subType = -1; // so that the first frame names the format
    core.options->optionBits |= OptKeepFormat;
    DecodeResultBlock block{};
    bool run = false, named = false;
    // The name is there just after the frame that gave it, until the next call.
    const auto decode = [&] {
        while (!run && DeGnssData(core.object, nullptr, nullptr, &block) != 0) {
            if (core.status->typeId == type && core.status->errorKind == 0 &&
                core.status->statusText[0] != 0) {
                TakeCoreFormat(core, format);
                named = true;
            }
            run = FramesInARow(core.object) >= static_cast<int>(kFramesInARun);
        }
    };
    for (size_t at = 0; at < bytes.size() && !run; at += kPiece) {
        AppendData(core.object, bytes.data() + at, static_cast<int32_t>(std::min(kPiece, bytes.size() - at)));
        decode();
    }
    if (!run) {
        EndOfData(core.object);
        decode();
    }
    core.options->optionBits &= ~OptKeepFormat;
    return run && named;
}

FormatScanner::FormatScanner() = default;
FormatScanner::~FormatScanner() = default;

CoreObject& FormatScanner::FreshCore()
{
    if (!core_) {
        core_ = std::make_unique<CoreObject>();
        coreUsed_ = false;
    } else if (coreUsed_ && core_->Valid()) {
        AppendData(core_->object, nullptr, -1); // drops the bytes held and the format found
        core_->status->unmatchedBytes = 0;
        core_->status->resultCode = 0;
    }
    coreUsed_ = true;
    return *core_;
}

void FormatScanner::LoadGen2()
{
    if (gen2Loaded_)
        return;
    gen2Loaded_ = true;
    for (const std::string& path : Gen2PluginPaths())
        gen2_.emplace_back(path, std::make_unique<Gen2Plugin>(path));
}

void FormatScanner::Describe(const Gen2Plugin& p, const char* subName, DataFormatInfo& format)
{
    const PluginDescriptor& d = p.Descriptor();
    char name[sizeof d.name + Gen2Plugin::kNameSize + 2];
    std::snprintf(name, sizeof name, "%s %s", d.name, subName);
    CopyText(format.formatName, sizeof format.formatName, name, sizeof name);
    CopyText(format.versionText, sizeof format.versionText, d.version, sizeof d.version);
    format.typeId = d.typeId;
    format.formatId = static_cast<uint8_t>(d.typeId);
}

bool FormatScanner::RecogniseGen2(const std::vector<uint8_t>& bytes, DataFormatInfo& format,
                                  std::string& plugin, const std::string& except, size_t run)
{
    LoadGen2();
    for (auto& [path, p] : gen2_) {
        if (path == except)
            continue;
        char subName[Gen2Plugin::kNameSize] = {};
        if (!p->Recognises(bytes.data(), bytes.size(), subName, run))
            continue;
        Describe(*p, subName, format);
        plugin = path;
        return true;
    }
    return false;
}

std::vector<CarriedFormat> FormatScanner::AllGen2(const std::vector<uint8_t>& bytes, const std::string& except,
                                                  size_t run)
{
    LoadGen2();
    std::vector<CarriedFormat> found;
    for (auto& [path, p] : gen2_) {
        char subName[Gen2Plugin::kNameSize] = {};
        if (path == except || !p->Recognises(bytes.data(), bytes.size(), subName, run))
            continue;
        CarriedFormat f;
        Describe(*p, subName, f.format);
        f.gen2Plugin = path;
        found.push_back(f);
    }
    return found;
}

bool IsRinexObsStart(const std::string& b)
{
    const size_t end = b.find('\n');
    const std::string line = b.substr(0, end == std::string::npos ? b.size() : end);
    // Version in columns 1-9, file type in column 21, label from column 61.
    return line.size() >= 80 && line.compare(60, 20, "RINEX VERSION / TYPE") == 0 && line[20] == 'O' &&
           std::strtod(line.substr(0, 9).c_str(), nullptr) >= 1.0;
}

int32_t DetectFile(const std::string& path, bool autoDetect, DataFormatInfo& format, std::string* gen2Plugin,
                   FormatScanner* scanner)
{
    format = DataFormatInfo{};
    if (gen2Plugin)
        gen2Plugin->clear();
    InputFile in;
    if (in.Open(path) != kResultOk)
        return kResultUnreadable;
    format.fileSize = in.Size();
    if (in.Size() == 0)
        return kResultEmptyFile;

    std::vector<uint8_t> piece(kPiece);
    int64_t n = in.Read(piece.data(), piece.size());
    if (n < 0)
        return kResultUnreadable;
    if (IsRinexObsStart(std::string(reinterpret_cast<const char*>(piece.data()), static_cast<size_t>(n)))) {
        std::snprintf(format.formatName, sizeof format.formatName, "RINEX OBS");
        CopyText(format.versionText, sizeof format.versionText, reinterpret_cast<const char*>(piece.data()),
                 std::min<size_t>(9, static_cast<size_t>(n)));
        format.formatId = kFormatRinexObs;
        return kResultOk;
    }

    FormatScanner own;
    if (!scanner)
        scanner = &own;
    CoreObject& core = scanner->FreshCore();
    if (!core.Valid())
        return kResultUnknownFormat;
    const size_t window = autoDetect ? kDetectWindowAuto : kDetectWindow;
    size_t fed = 0;
    DecodeResultBlock block{};
    std::vector<uint8_t> seen; // the window, for the plug-ins the core does not know
    // A format of the core's counts once a run of its frames has passed their checks; one frame alone (a
    // stray frame in another format's stream) makes it a candidate only, taken when nothing else fits.
    DataFormatInfo named = format, candidate = format; // the format found last; the first one found
    int32_t current = 0;
    bool haveCandidate = false;
    auto recognised = [&] {
        const int32_t type = core.status->typeId;
        if (type != 0 && type != current)
            TakeCoreFormat(core, named); // named as the core names it when it finds it
        current = type;
        if (type == 0)
            return false;
        if (!haveCandidate) {
            haveCandidate = true;
            candidate = named;
        }
        return FramesInARow(core.object) >= static_cast<int>(kFramesInARun);
    };
    auto decode = [&] {
        bool run = recognised();
        while (!run && DeGnssData(core.object, nullptr, nullptr, &block) != 0)
            run = recognised();
        return run || recognised();
    };
    while (n > 0) {
        seen.insert(seen.end(), piece.begin(), piece.begin() + n);
        AppendData(core.object, piece.data(), static_cast<int32_t>(n));
        fed += static_cast<size_t>(n);
        if (decode()) {
            format = named;
            return kResultOk;
        }
        if (fed >= window)
            break;
        n = in.Read(piece.data(), std::min(piece.size(), window - fed));
    }
    if (n < 0)
        return kResultUnreadable;
    if (n == 0) {
        // The whole file was seen: a frame it cuts off does not keep the frames behind it from being known.
        EndOfData(core.object);
        if (decode()) {
            format = named;
            return kResultOk;
        }
    }
    std::string plugin;
    for (const size_t run : {kFramesInARun, size_t{1}}) {
        if (scanner->RecogniseGen2(seen, format, plugin, {}, run)) {
            if (gen2Plugin)
                *gen2Plugin = plugin;
            return kResultOk;
        }
        // A frame or two of one format before a run of another's: the core stays with the first until it has
        // skipped a good many bytes, and the conversion reads the run as a part of the file. The window read
        // as each checked format alone names the run's.
        if (haveCandidate && run == kFramesInARun)
            for (const int32_t type : kCheckedFormats)
                if (type != candidate.typeId && scanner->RunOfFormat(seen, type, format))
                    return kResultOk;
        if (haveCandidate) {
            format = candidate;
            return kResultOk;
        }
    }
    // No binary format: a recording of NMEA sentences alone.
    if (CarriesNmea(path, window)) {
        std::snprintf(format.formatName, sizeof format.formatName, "NMEA 0183");
        format.typeId = format.formatId = kFormatNmea;
        return kResultOk;
    }
    return kResultUnknownFormat;
}

std::vector<CarriedFormat> OtherFormatsCarried(const std::string& path, bool autoDetect,
                                               const CarriedFormat& found,
                                               const std::vector<std::pair<int64_t, int64_t>>& unplaced,
                                               FormatScanner* scanner)
{
    FormatScanner own;
    if (!scanner)
        scanner = &own;
    std::vector<CarriedFormat> others;
    auto add = [&](const CarriedFormat& f) {
        if (f.format.formatId == kFormatNmea ||
            (f.format.formatId == found.format.formatId && f.gen2Plugin == found.gen2Plugin))
            return;
        for (const CarriedFormat& o : others)
            if (o.format.formatId == f.format.formatId && o.gen2Plugin == f.gen2Plugin)
                return;
        others.push_back(f);
    };
    InputFile in;
    if (in.Open(path) != kResultOk)
        return others;
    const int64_t window = static_cast<int64_t>(autoDetect ? kDetectWindowAuto : kDetectWindow);
    // Where each run of bytes the format's decoder could not place begins: a part of another format starts
    // with a run of its frames. A second-generation plug-in tells no such runs: where the file begins and
    // ends then.
    std::vector<std::pair<int64_t, int64_t>> spans;
    if (!found.gen2Plugin.empty()) {
        spans.emplace_back(0, std::min(window, in.Size()));
        if (in.Size() > window)
            spans.emplace_back(in.Size() - window, in.Size());
    }
    for (const auto& [from, to] : unplaced)
        spans.emplace_back(from, std::min(to, from + window));
    std::sort(spans.begin(), spans.end());
    for (size_t k = 0; k < spans.size(); ++k) {
        auto [start, end] = spans[k];
        // Spans that overlap are read as one.
        while (k + 1 < spans.size() && spans[k + 1].first <= end)
            end = std::max(end, spans[++k].second);
        std::vector<uint8_t> bytes(static_cast<size_t>(end - start));
        size_t got = 0;
        if (!in.Seek(start))
            break;
        while (got < bytes.size()) {
            const int64_t n = in.Read(bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        // The u-blox frames the core's decoder passes over (the navigation pages, which are read beside it)
        // and the NMEA sentences between them are the log's own. A stretch starts a little before the bytes
        // skipped, within a frame; at the file's start, the first frame must start there.
        if (found.format.formatId == kFormatUbx && found.gen2Plugin.empty() &&
            UbxThroughout(bytes.data(), bytes.size(), start == 0 ? 1 : kStretchLead))
            continue;
        // The core's formats one after the other: it looks for a format anew once too many bytes fit
        // none of the one it reads. A format counts once a run of its frames has passed their checks: one
        // frame alone passes by chance now and then. Bytes that fit none of the core's formats may be a
        // second-generation one's; only then are those asked, since their frames are easily imitated.
        bool unplacedBytes = !found.gen2Plugin.empty();
        const bool atStart = start == 0;
        // A format the core met in fewer frames than a run may have lost its first frames to the format
        // read before it, which the core leaves only after skipping a good many bytes: the bytes are read
        // again as that format alone, its frames counted wherever they stand.
        std::vector<CarriedFormat> fewer;
        auto scan = [&](const CarriedFormat* kept) {
            CoreObject& core = scanner->FreshCore();
            if (!core.Valid())
                return;
            if (kept) {
                core.status->typeId = kept->format.typeId;
                core.options->optionBits |= OptKeepFormat;
            }
            DecodeResultBlock block{};
            int32_t current = 0;
            bool counted = false;
            CarriedFormat met; // the format found last, named as the core names it when found
            auto leave = [&] {
                if (current != 0 && current != kFormatNmea && !counted && current != found.format.typeId &&
                    std::none_of(fewer.begin(), fewer.end(),
                                 [&](const CarriedFormat& f) { return f.format.typeId == current; }))
                    fewer.push_back(met);
            };
            // The frames that passed their checks in a row decide, not the results: one frame may give
            // several (its detection, its sub-format, its records).
            auto note = [&] {
                const int32_t type = core.status->typeId;
                // Bytes in front of the first frame at the file's start fit no format either.
                unplacedBytes = unplacedBytes || core.status->resultCode == ResultNoFormat ||
                                (current != 0 && type == 0) ||
                                (atStart && core.status->errorKind == ErrorInFront);
                if (type != current) {
                    if (!kept)
                        leave();
                    current = type;
                    counted = false;
                    if (kept)
                        met = *kept;
                    else
                        TakeCoreFormat(core, met.format);
                }
                if (type != 0 && !counted && FramesInARow(core.object) >= static_cast<int>(kFramesInARun)) {
                    counted = true;
                    add(met);
                }
            };
            auto decode = [&] {
                note();
                while (DeGnssData(core.object, nullptr, nullptr, &block) != 0)
                    note();
                note();
            };
            for (size_t at = 0; at < bytes.size(); at += kPiece) {
                AppendData(core.object, bytes.data() + at,
                           static_cast<int32_t>(std::min(kPiece, bytes.size() - at)));
                decode();
            }
            // The stretch ends here, wherever the file goes on: a frame it cuts off (a chance sync in the
            // bytes before a part, its length running past the end) must not hide the frames behind that
            // sync, a part at the stretch's end among them.
            EndOfData(core.object);
            decode();
            if (!kept)
                leave();
            core.options->optionBits &= ~OptKeepFormat;
        };
        scan(nullptr);
        // However long the stretch (stretches that overlap are read as one, the file's first and last bytes
        // with a second-generation plug-in's skipped runs among them), a short part may lie anywhere in it.
        for (const int32_t type : kCheckedFormats)
            if (type != found.format.typeId &&
                std::none_of(fewer.begin(), fewer.end(),
                             [&](const CarriedFormat& f) { return f.format.typeId == type; })) {
                CarriedFormat f;
                f.format.typeId = type;
                f.format.formatId = static_cast<uint8_t>(type);
                fewer.push_back(f);
            }
        for (const CarriedFormat& f : fewer)
            if (std::none_of(others.begin(), others.end(),
                             [&](const CarriedFormat& o) { return o.gen2Plugin.empty() && o.format.typeId == f.format.typeId; }))
                scan(&f);
        if (unplacedBytes || bytes.size() <= kShortStretch)
            for (const CarriedFormat& f : scanner->AllGen2(bytes, found.gen2Plugin, kFramesInARun))
                add(f);
    }
    return others;
}

} // namespace readraw
