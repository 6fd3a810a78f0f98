#include "UbxPages.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "FileIo.h"
#include "Gen2Host.h"
#include "NmeaRecords.h"
#include "TempFile.h"
#include "framework/DecodeRecords.h"
#include "platform/Paths.h"
#include "readraw/ReadRawRecords.h"

namespace readraw {

const char* const kUbxPagesPlugin = "X64PE15DeUbxRSH.so";

namespace {
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kFrameOverhead = 8;     // sync, class, id, length, checksum
constexpr size_t kSpillBlock = 1u << 20; // read back at once: more than the longest frame
constexpr uint8_t kClassNav = 0x01;
constexpr uint8_t kClassRxm = 0x02;
constexpr uint8_t kIdSfrbx = 0x13;
constexpr double kWeekSeconds = 604800;
// Measurements this far back in time from the latest ones are another recording's (appended to this one).
constexpr double kNewRecording = 300; // s

// Only these frames carry ephemerides: the pages (RXM-SFRBX) and the receiver's own (RXM-EPH).
bool CarriesEphemeris(uint8_t cls, uint8_t id)
{
    return cls == kClassRxm && (id == kIdSfrbx || id == 0x31);
}

// The time messages whose week dates the pages of a stream without measurements (NAV-PVT, NAV-TIMEGPS,
// NAV-TIMEUTC), once the receiver flags their date or week valid: before that it may send a guess.
bool CarriesWeek(const uint8_t* frame, size_t size)
{
    const uint8_t* payload = frame + 6;
    const size_t n = size - kFrameOverhead;
    if (frame[2] != kClassNav)
        return false;
    switch (frame[3]) {
    case 0x07: return n > 11 && (payload[11] & 0x01) != 0; // validDate
    case 0x20: return n > 11 && (payload[11] & 0x02) != 0; // weekValid
    case 0x21: return n > 19 && (payload[19] & 0x02) != 0; // validWKN
    default: return false;
    }
}

// The week and second of week of a measurement frame (RXM-RAWX, RXM-RAW); false for other frames and
// measurements without a week.
bool MeasurementTime(const uint8_t* frame, size_t size, int32_t& week, double& seconds)
{
    const uint8_t* payload = frame + 6;
    const size_t n = size - kFrameOverhead;
    if (frame[2] != kClassRxm)
        return false;
    if (frame[3] == 0x15 && n >= 10) {
        uint64_t bits = 0;
        for (int k = 7; k >= 0; --k)
            bits = bits << 8 | payload[k];
        std::memcpy(&seconds, &bits, sizeof seconds);
        week = payload[8] | (payload[9] << 8);
    } else if (frame[3] == 0x10 && n >= 6) {
        const int32_t ms =
            static_cast<int32_t>(static_cast<uint32_t>(payload[0]) | (payload[1] << 8) | (payload[2] << 16) |
                                 (static_cast<uint32_t>(payload[3]) << 24));
        seconds = ms / 1000.0;
        week = static_cast<int16_t>(payload[4] | (payload[5] << 8));
    } else {
        return false;
    }
    return week > 0 && seconds >= 0 && seconds < kWeekSeconds;
}

// Galileo and BDS pages carry their whole week; the GPS and QZSS week fields count only 1024 weeks.
bool CarriesWholeWeek(const uint8_t* frame, size_t size)
{
    constexpr uint8_t kGalileo = 2, kBds = 3;
    return size > kFrameOverhead && frame[2] == kClassRxm && frame[3] == kIdSfrbx &&
           (frame[6] == kGalileo || frame[6] == kBds);
}

// Hands each whole frame of frames back to back to `take`; the bytes of those taken.
template <typename Take> size_t EachFrame(const uint8_t* p, size_t n, Take&& take)
{
    size_t i = 0;
    while (i + kFrameOverhead <= n) {
        const size_t size = (p[i + 4] | (p[i + 5] << 8)) + kFrameOverhead;
        if (size > n - i)
            break;
        take(p + i, size);
        i += size;
    }
    return i;
}

// The frame's 8-bit Fletcher checksum over class, id, length and payload.
bool ChecksumMatches(const uint8_t* frame, size_t size)
{
    uint8_t a = 0, b = 0;
    for (size_t k = 2; k + 2 < size; ++k) {
        a = static_cast<uint8_t>(a + frame[k]);
        b = static_cast<uint8_t>(b + a);
    }
    return frame[size - 2] == a && frame[size - 1] == b;
}
} // namespace

// One instance of the plug-in, hosted as the other second-generation plug-ins are; this reader finds the
// frames that carry ephemerides itself.
class UbxPageReader::Decoder {
public:
    Decoder(const std::string& path, size_t memoryLimit)
        : path_(path), plugin_(std::make_unique<Gen2Plugin>(path)), limit_(memoryLimit)
    {
    }
    ~Decoder()
    {
        if (spill_ >= 0)
            close(spill_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Ready() const { return plugin_->Ready(); }
    bool Failed() const { return failed_; }

    void SetWeek(int32_t week, std::vector<GnssEph>& out)
    {
        if (weekKnown_ || week <= 0)
            return;
        weekKnown_ = true;
        plugin_->Options().defaultWeek = week;
        DrainWaiting(out);
    }

    // Takes the whole frames in pending_ and keeps a frame cut off at the end for the next call unless
    // last is set.
    void Feed(const uint8_t* data, size_t n, bool last, std::vector<GnssEph>& out)
    {
        if (pending_.capacity() < pending_.size() + n)
            pending_.reserve(std::max(2 * (pending_.size() + n), kChunk)); // once for a run of equal pieces
        pending_.insert(pending_.end(), data, data + n);
        size_t i = 0;
        while (i + kFrameOverhead <= pending_.size()) {
            if (pending_[i] != 0xB5 || pending_[i + 1] != 0x62) {
                const void* next = std::memchr(pending_.data() + i + 1, 0xB5, pending_.size() - i - 1);
                i = next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - pending_.data())
                         : pending_.size();
                continue;
            }
            const size_t size = (pending_[i + 4] | (pending_[i + 5] << 8)) + kFrameOverhead;
            if (i + size > pending_.size()) {
                if (!last)
                    break;
                ++i;
                continue;
            }
            int32_t week = 0;
            double seconds = 0;
            if (MeasurementTime(pending_.data() + i, size, week, seconds) &&
                ChecksumMatches(pending_.data() + i, size)) {
                Measurement(week, seconds, out);
                i += size;
                continue;
            }
            const bool time = CarriesWeek(pending_.data() + i, size);
            if (!time && !CarriesEphemeris(pending_[i + 2], pending_[i + 3])) {
                // Other frames are only stepped over, once their checksum shows they are frames.
                i += ChecksumMatches(pending_.data() + i, size) ? size : 1;
                continue;
            }
            if (!Valid(pending_.data() + i, size)) {
                ++i; // a false sync inside other data
                continue;
            }
            if (time)
                TakeTime(pending_.data() + i, size, out);
            else
                Take(pending_.data() + i, size, out);
            i += size;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(last ? pending_.size() : i));
    }

    void Finish(std::vector<GnssEph>& out)
    {
        Feed(nullptr, 0, true, out);
        weekKnown_ = true;
        DrainWaiting(out);
        ReleaseHeld(out);
    }

private:
    bool Valid(const uint8_t* frame, size_t size) { return plugin_->Accepts(frame, size); }

    // Pages after a stream's measurements are held until the next measurement frame tells whether they are
    // still of the same recording: another recording's are dated by its own week.
    void Take(const uint8_t* frame, size_t size, std::vector<GnssEph>& out)
    {
        if (!weekKnown_) {
            Wait(frame, size);
        } else if (latest_ && held_.size() + size <= limit_) {
            held_.insert(held_.end(), frame, frame + size);
        } else {
            ReleaseHeld(out);
            Decode(frame, size, out);
        }
    }

    void Decode(const uint8_t* frame, size_t size, std::vector<GnssEph>& out)
    {
        if (plugin_->DecodeFrame(frame, size) == 1 && plugin_->Status().resultCode == ResultEph)
            out.push_back(plugin_->Ephemeris());
    }

    void ReleaseHeld(std::vector<GnssEph>& out)
    {
        std::vector<uint8_t> frames;
        frames.swap(held_);
        EachFrame(frames.data(), frames.size(), [&](const uint8_t* f, size_t n) { Decode(f, n, out); });
    }

    // A measurement frame's time going back starts another recording: the pages held since the last
    // measurements, and those after, go to a decoder of their own, dated by its week; the pages held
    // otherwise are the same recording's.
    void Measurement(int32_t week, double seconds, std::vector<GnssEph>& out)
    {
        const double t = week * kWeekSeconds + seconds;
        if (!weekKnown_) {
            SetWeek(week, out);
        } else if (latest_ && t < *latest_ - kNewRecording) {
            auto fresh = std::make_unique<Gen2Plugin>(path_);
            if (fresh->Ready()) {
                plugin_ = std::move(fresh);
                plugin_->Options().defaultWeek = week;
            }
        }
        latest_ = t;
        ReleaseHeld(out);
    }

    // A time message goes to the plug-in at once: its week is the one the waiting pages need.
    void TakeTime(const uint8_t* frame, size_t size, std::vector<GnssEph>& out)
    {
        if (weekKnown_ && latest_ && held_.size() + size <= limit_) {
            held_.insert(held_.end(), frame, frame + size); // in order with the pages held
            return;
        }
        ReleaseHeld(out);
        plugin_->DecodeFrame(frame, size);
        const auto* nav = static_cast<const GnssNav*>(plugin_->Block().slot[DecodeResultBlock::SlotNav]);
        if (nav && plugin_->Status().resultCode == ResultOther)
            SetWeek(nav->time.week, out);
    }

    // A page before the week is known waits, however many come: in memory up to the limit, the earlier
    // ones in a temporary file beyond it. Where no such file can be written they wait in memory.
    void Wait(const uint8_t* frame, size_t size)
    {
        if (waiting_.size() + size > limit_ && !spillFailed_) {
            if (spill_ < 0)
                spill_ = OpenTemporary(TemporaryFolder());
            if (spill_ >= 0 && WriteAt(spill_, waiting_.data(), waiting_.size(), spilled_)) {
                spilled_ += waiting_.size();
                waiting_.clear();
            } else {
                spillFailed_ = true;
            }
        }
        waiting_.insert(waiting_.end(), frame, frame + size);
    }

    // Every waiting page in the order it came, from the temporary file, then from memory.
    template <typename Take> void EachWaiting(const std::vector<uint8_t>& frames, Take&& take)
    {
        std::vector<uint8_t> block(spilled_ > 0 ? kSpillBlock : 0);
        size_t held = 0;
        for (uint64_t at = 0; at < spilled_;) {
            size_t got = 0;
            if (!ReadAt(spill_, block.data() + held, block.size() - held, at, got) || got == 0) {
                failed_ = true; // the pages still in the file are lost: the reading fails
                break;
            }
            at += got;
            held += got;
            const size_t taken = EachFrame(block.data(), held, take);
            std::memmove(block.data(), block.data() + taken, held - taken);
            held -= taken;
        }
        EachFrame(frames.data(), frames.size(), take);
    }

    // Pages that waited in vain for a week go in two rounds, Galileo and BDS first: their whole weeks then
    // date the GPS and QZSS pages of the same stream.
    void DrainWaiting(std::vector<GnssEph>& out)
    {
        std::vector<uint8_t> frames;
        frames.swap(waiting_);
        const bool wholeWeeksFirst = plugin_->Options().defaultWeek <= 0;
        for (int round = wholeWeeksFirst ? 0 : 1; round < 2; ++round)
            EachWaiting(frames, [&](const uint8_t* frame, size_t size) {
                if (!wholeWeeksFirst || CarriesWholeWeek(frame, size) == (round == 0))
                    Decode(frame, size, out);
            });
        if (spill_ >= 0)
            close(spill_);
        spill_ = -1;
        spilled_ = 0;
    }

    const std::string path_;
    std::unique_ptr<Gen2Plugin> plugin_;
    std::vector<uint8_t> pending_;
    const size_t limit_;
    std::vector<uint8_t> waiting_; // whole frames, back to back
    int spill_ = -1;               // the waiting frames beyond the limit, back to back
    uint64_t spilled_ = 0;
    bool spillFailed_ = false;
    bool failed_ = false; // waiting pages could not be read back from the temporary file
    bool weekKnown_ = false;
    std::vector<uint8_t> held_;    // pages after the last measurements, whole frames back to back
    std::optional<double> latest_; // GPS seconds of the last measurements
};

UbxPageReader::UbxPageReader(const std::string& pluginPath, size_t memoryLimit)
{
    if (pluginPath.empty())
        return;
    decoder_ = std::make_unique<Decoder>(pluginPath, memoryLimit);
    if (!decoder_->Ready())
        decoder_.reset();
}

UbxPageReader::~UbxPageReader() = default;

bool UbxPageReader::Ready() const
{
    return decoder_ != nullptr;
}

bool UbxPageReader::Failed() const
{
    return decoder_ && decoder_->Failed();
}

void UbxPageReader::SetWeek(int32_t week, std::vector<GnssEph>& out)
{
    if (decoder_)
        decoder_->SetWeek(week, out);
}

void UbxPageReader::Feed(const uint8_t* data, size_t n, std::vector<GnssEph>& out)
{
    if (decoder_)
        decoder_->Feed(data, n, false, out);
}

void UbxPageReader::Finish(std::vector<GnssEph>& out)
{
    if (decoder_)
        decoder_->Finish(out);
}

bool UbxThroughout(const uint8_t* data, size_t n, size_t lead)
{
    constexpr size_t kMaxSentence = 256; // longer than any NMEA sentence a receiver sends
    constexpr size_t kMaxCutOff = 8192;  // a frame the stretch ends inside starts this near its end
    auto walk = [&](size_t i) {
        while (i < n) {
            if (data[i] == '\r' || data[i] == '\n') {
                ++i;
            } else if (data[i] == '$') {
                const auto* end =
                    static_cast<const uint8_t*>(std::memchr(data + i, '\n', std::min(n - i, kMaxSentence)));
                // Another format's frame may start with a '$' too.
                if (!SentenceText(data + i, end ? static_cast<size_t>(end - data) + 1 - i
                                                : std::min(n - i, kMaxSentence)))
                    return false;
                if (!end)
                    return n - i < kMaxSentence;
                i = static_cast<size_t>(end - data) + 1;
            } else if (data[i] == 0xB5 && (i + 1 == n || data[i + 1] == 0x62)) {
                const size_t size =
                    i + kFrameOverhead <= n ? (data[i + 4] | (data[i + 5] << 8)) + kFrameOverhead : SIZE_MAX;
                if (size > n - i)
                    return n - i < kMaxCutOff;
                if (!ChecksumMatches(data + i, size))
                    return false;
                i += size;
            } else {
                return false;
            }
        }
        return true;
    };
    // The walk begins at the first whole frame or sentence in the lead: the bytes in front of it are the
    // rest of the frame the stretch begins inside. A later start would step over whatever lies between,
    // a short part of another format too.
    for (size_t start = 0; start < std::min(lead, n); ++start) {
        if (data[start] == 0xB5 && start + kFrameOverhead <= n && data[start + 1] == 0x62) {
            const size_t size = (data[start + 4] | (data[start + 5] << 8)) + kFrameOverhead;
            if (size <= n - start && ChecksumMatches(data + start, size))
                return walk(start);
        } else if (data[start] == '$') {
            const auto* end = static_cast<const uint8_t*>(
                std::memchr(data + start, '\n', std::min(n - start, kMaxSentence)));
            if (end && SentenceText(data + start, static_cast<size_t>(end - data) + 1 - start))
                return walk(start);
        }
    }
    return false;
}

std::string UbxPagesPluginPath()
{
    const std::string self = platform::ModulePathOf(reinterpret_cast<const void*>(&UbxPagesPluginPath));
    return self.empty() ? std::string() : platform::FolderOf(self) + kUbxPagesPlugin;
}

bool ReadUbxPages(UbxPageReader& reader, const std::string& path, std::vector<GnssEph>& out,
                  const std::function<void()>& between)
{
    InputFile in;
    if (in.Open(path) != kResultOk)
        return false;
    std::vector<uint8_t> chunk(kChunk);
    for (;;) {
        const int64_t n = in.Read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        reader.Feed(chunk.data(), static_cast<size_t>(n), out);
        if (between)
            between();
    }
    reader.Finish(out);
    return !reader.Failed();
}

std::vector<GnssEph> UbxPageEphemerides(const std::string& pluginPath, const std::string& path,
                                        int32_t defaultWeek)
{
    std::vector<GnssEph> out;
    UbxPageReader reader(pluginPath);
    if (!reader.Ready())
        return out;
    reader.SetWeek(defaultWeek, out);
    ReadUbxPages(reader, path, out);
    return out;
}

} // namespace readraw
