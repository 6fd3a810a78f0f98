#include "Gen2Host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Failures.h"
#include "platform/Paths.h"
#include "readraw/ReadRawRecords.h"

namespace readraw {

namespace {
constexpr int32_t kMaxFrame = 8192; // the longest body a frame may announce, as for the core's plug-ins
constexpr const char* kGen2Pattern = "X??PE15De*RSH.so";
} // namespace

std::vector<std::string> Gen2PluginPaths()
{
    std::vector<std::string> out;
    const std::string self = platform::ModulePathOf(reinterpret_cast<const void*>(&Gen2PluginPaths));
    if (self.empty())
        return out;
    bool listed = true;
    for (const platform::FoundFile& f : platform::FindFiles(platform::FolderOf(self), kGen2Pattern, &listed))
        if (f.isRegularFile && f.name.find("Ubx") == std::string::npos)
            out.push_back(f.fullPath);
    // What a file holds is never told with some plug-ins missing by chance.
    if (!listed) {
        const std::string text = "the folder of the plug-ins " + platform::FolderOf(self) + " could not be listed";
        NoteFailure(kResultSetupFailed, text);
        throw std::runtime_error(text);
    }
    return out;
}

Gen2Plugin::Gen2Plugin(const std::string& path)
{
    std::string why;
    module_ = platform::LoadLibraryPath(path, &why);
    // A file of the name that is no library is passed over; a plug-in that cannot be read or loaded fails
    // the conversion, whose format would otherwise be told and decoded without it.
    if (!module_) {
        if (!platform::NotALibrary(path))
            NoteFailure(kResultSetupFailed, why);
        return;
    }
    auto judge = platform::BindSymbol<JudgementTypeFn>(module_, "JudgementType");
    const int32_t judged = judge ? judge(&desc_) : 0;
    // A plug-in of ours that could not have the memory of its decoder gives its entry points and no
    // instance: that fails the conversion, whose format would otherwise not be told.
    if (judge && judged == 0 && desc_.GetLen && desc_.DecoderData && !desc_.instance)
        NoteNoMemory("the plug-in ", platform::FileNameOf(path).c_str());
    if (judged == 0 || !desc_.GetLen || !desc_.Check || !desc_.DecoderData || !desc_.instance) {
        if (desc_.FreeFun && desc_.instance)
            desc_.FreeFun(desc_.instance);
        desc_.instance = nullptr;
        return;
    }
    desc_.name[sizeof desc_.name - 1] = 0;
    desc_.version[sizeof desc_.version - 1] = 0;
    decoderecords::InitOptions(settings_);
    decoderecords::InitStatus(status_);
    Decode(nullptr, 0, 0); // the reset a host sends after detection
}

Gen2Plugin::~Gen2Plugin()
{
    if (desc_.FreeFun && desc_.instance)
        desc_.FreeFun(desc_.instance);
    platform::FreeLibraryHandle(module_);
}

bool Gen2Plugin::FindSync(const uint8_t* data, size_t n, size_t from, size_t& at, int& pattern) const
{
    bool found = false;
    for (int i = 0; i < PluginDescriptor::kMaxPatterns && desc_.syncLen[i] != 0; ++i) {
        const size_t len = std::min<size_t>(desc_.syncLen[i], PluginDescriptor::kPatternSize);
        const uint8_t* sync = reinterpret_cast<const uint8_t*>(desc_.sync[i]);
        const uint8_t* end = found ? data + std::min(at + len, n) : data + n;
        const uint8_t* p = std::search(data + from, end, sync, sync + len);
        if (p == end)
            continue;
        const size_t offset = static_cast<size_t>(p - data);
        if (!found || offset < at) {
            at = offset;
            pattern = i;
            found = true;
        }
    }
    return found;
}

bool Gen2Plugin::SyncAt(const uint8_t* data, size_t n, size_t at, int& pattern) const
{
    for (int i = 0; i < PluginDescriptor::kMaxPatterns && desc_.syncLen[i] != 0; ++i) {
        const size_t len = std::min<size_t>(desc_.syncLen[i], PluginDescriptor::kPatternSize);
        if (at + len <= n && std::memcmp(data + at, desc_.sync[i], len) == 0) {
            pattern = i;
            return true;
        }
    }
    return false;
}

size_t Gen2Plugin::AcceptedAt(const uint8_t* data, size_t n, size_t at, int p, char* subName)
{
    const size_t header = desc_.headerLen[p];
    if (at + header > n)
        return 0;
    const int32_t len = desc_.GetLen(desc_.instance, p, data + at);
    const int64_t total = static_cast<int64_t>(desc_.lenAdd[p]) + len;
    if (len < 0 || len > kMaxFrame || total < static_cast<int64_t>(header) || total <= 0 ||
        at + static_cast<size_t>(total) > n)
        return 0;
    int32_t subId = 0;
    if (desc_.Check(desc_.instance, p, data + at, static_cast<int32_t>(total), subName, &subId) != 1)
        return 0;
    if (subName)
        subName[kNameSize - 1] = 0;
    return static_cast<size_t>(total);
}

bool Gen2Plugin::Recognises(const uint8_t* data, size_t n, char* subName, size_t run)
{
    if (!Ready())
        return false;
    // The next place of each sync pattern, searched again only once passed: a pattern that does not come
    // again is not looked for through the rest of the bytes at every candidate.
    auto search = [&](int i, size_t from) {
        const size_t len = std::min<size_t>(desc_.syncLen[i], PluginDescriptor::kPatternSize);
        const uint8_t* sync = reinterpret_cast<const uint8_t*>(desc_.sync[i]);
        return static_cast<size_t>(std::search(data + from, data + n, sync, sync + len) - data);
    };
    size_t nextAt[PluginDescriptor::kMaxPatterns];
    int patterns = 0;
    for (; patterns < PluginDescriptor::kMaxPatterns && desc_.syncLen[patterns] != 0; ++patterns)
        nextAt[patterns] = search(patterns, 0);
    auto occurrence = [&](int i, size_t from) {
        if (nextAt[i] < from)
            nextAt[i] = search(i, from);
        return nextAt[i];
    };
    size_t from = 0;
    for (;;) {
        size_t at = n;
        int p = 0;
        for (int i = 0; i < patterns; ++i)
            if (const size_t o = occurrence(i, from); o < at) {
                at = o;
                p = i;
            }
        if (at >= n)
            break;
        from = at + 1;
        size_t frames = 0;
        // The frames that follow one another from here, each where the one before ends.
        for (size_t next = at, length = 0; frames < run; next += length, ++frames) {
            int q = p;
            if (frames > 0 && !SyncAt(data, n, next, q))
                break;
            length = AcceptedAt(data, n, next, q, subName);
            if (length == 0)
                break;
        }
        if (frames == run)
            return true;
    }
    return false;
}

void Gen2Plugin::Append(const uint8_t* data, size_t n)
{
    // What was used goes before the buffer grows: it never holds more than the last frame's remains.
    if (start_ > 0 && (start_ >= buffer_.size() / 2 || buffer_.size() + n > buffer_.capacity())) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + n);
    if (n > 0)
        ended_ = false;
}

bool Gen2Plugin::Next()
{
    if (!Ready())
        return false;
    for (;;) {
        const uint8_t* data = buffer_.data();
        const size_t n = buffer_.size();
        size_t at = 0;
        int p = 0;
        if (!FindSync(data, n, start_, at, p)) {
            // Keep a tail that may hold the start of a sync pattern.
            const size_t keep = std::min<size_t>(std::max<size_t>(desc_.keepBytes, PluginDescriptor::kPatternSize),
                                                 n - start_);
            skipped_ += n - keep - start_;
            start_ = n - keep;
            return false;
        }
        skipped_ += at - start_;
        start_ = at;
        const size_t header = desc_.headerLen[p];
        if (at + header > n) {
            if (!ended_)
                return false;
            ++start_; // cut off by the end of the input
            ++skipped_;
            continue;
        }
        const int32_t len = desc_.GetLen(desc_.instance, p, data + at);
        const int64_t total = static_cast<int64_t>(desc_.lenAdd[p]) + len;
        if (len < 0 || len > kMaxFrame || total < static_cast<int64_t>(header) || total <= 0) {
            ++start_; // a false sync
            ++skipped_;
            continue;
        }
        // A frame the input ends inside fails as a false sync does: its length must not hide the frames
        // that start within it.
        if (at + static_cast<size_t>(total) > n) {
            if (!ended_)
                return false;
            ++start_;
            ++skipped_;
            continue;
        }
        if (desc_.Check(desc_.instance, p, data + at, static_cast<int32_t>(total), nullptr, nullptr) != 1) {
            ++start_;
            ++skipped_;
            continue;
        }
        skippedBefore_ = skipped_;
        skipped_ = 0;
        frame_.assign(data + at, data + at + total);
        start_ = at + static_cast<size_t>(total);
        Decode(frame_.data(), static_cast<int32_t>(total), p);
        return true;
    }
}

bool Gen2Plugin::Accepts(const uint8_t* frame, size_t n)
{
    if (!Ready())
        return false;
    frame_.assign(frame, frame + n);
    return desc_.Check(desc_.instance, 0, frame_.data(), static_cast<int32_t>(n), nullptr, nullptr) == 1;
}

int32_t Gen2Plugin::DecodeFrame(const uint8_t* frame, size_t n)
{
    if (!Ready())
        return 0;
    frame_.assign(frame, frame + n);
    return Decode(frame_.data(), static_cast<int32_t>(n), 0);
}

void Gen2Plugin::FillBlock()
{
    block_ = DecodeResultBlock{};
    block_.slot[DecodeResultBlock::SlotEpoch] = &epoch_;
    block_.slot[DecodeResultBlock::SlotEph] = &eph_;
    block_.slot[DecodeResultBlock::SlotNav] = &nav_;
    block_.slot[DecodeResultBlock::SlotMsg] = &msg_;
    block_.slot[DecodeResultBlock::SlotStatus] = &status_;
    block_.slot[DecodeResultBlock::SlotOptions] = &settings_.options;
    block_.slot[DecodeResultBlock::SlotEpoch40] = &container_;
    block_.slot[DecodeResultBlock::SlotAux] = &aux_;
    block_.slot[DecodeResultBlock::SlotExt] = &ext_;
}

int32_t Gen2Plugin::Decode(uint8_t* frame, int32_t length, int32_t pattern)
{
    FillBlock();
    nav_.flags = 0;
    msg_.kind = 0;
    status_.resultCode = ResultNothing;
    status_.errorKind = ErrorNone;
    const int32_t r = desc_.DecoderData(frame, length, pattern, nullptr, nullptr, nullptr, &block_,
                                        settings_.leap.dates, desc_.instance);
    if (status_.errorKind == ErrorNoMemory)
        NoteNoMemory("the plug-in ", desc_.name);
    return r;
}

} // namespace readraw
