#include "UbxPages.h"

#include <cstring>

#include "FileIo.h"
#include "core/DecodeRecords.h"
#include "framework/PluginInterface.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"
#include "readraw/ReadRawRecords.h"

namespace readraw {

const char* const kUbxPagesPlugin = "X64PE15DeUbxRSH.so";

namespace {
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kFrameOverhead = 8; // sync, class, id, length, checksum

// One instance of the plug-in, driven as the core drives its decoders.
class PagesDecoder {
public:
    explicit PagesDecoder(const std::string& path)
    {
        module_ = platform::LoadLibraryPath(path);
        if (!module_)
            return;
        auto judge = platform::BindSymbol<JudgementTypeFn>(module_, "JudgementType");
        if (!judge || judge(&desc_) == 0 || !desc_.Check || !desc_.DecoderData || !desc_.instance) {
            desc_.instance = nullptr;
            return;
        }
        decoderecords::InitOptions(settings_);
        decoderecords::InitStatus(status_);
        Decode(nullptr, 0); // the reset a host sends after detection
    }
    ~PagesDecoder()
    {
        if (desc_.FreeFun && desc_.instance)
            desc_.FreeFun(desc_.instance);
        platform::FreeLibraryHandle(module_);
    }
    PagesDecoder(const PagesDecoder&) = delete;
    PagesDecoder& operator=(const PagesDecoder&) = delete;

    bool Ready() const { return desc_.instance != nullptr; }
    void SetWeek(int32_t week) { settings_.options.defaultWeek = week; }

    // Takes the whole frames at the front of data and returns how many bytes were used up; a frame cut
    // off at the end is left for the next call unless last is set.
    size_t Feed(const std::vector<uint8_t>& data, bool last, std::vector<GnssEph>& out)
    {
        size_t i = 0;
        while (i + kFrameOverhead <= data.size()) {
            if (data[i] != 0xB5 || data[i + 1] != 0x62) {
                ++i;
                continue;
            }
            const size_t n = (data[i + 4] | (data[i + 5] << 8)) + kFrameOverhead;
            if (i + n > data.size()) {
                if (last) {
                    ++i;
                    continue;
                }
                return i;
            }
            frame_.assign(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
            if (desc_.Check(desc_.instance, 0, frame_.data(), static_cast<int32_t>(n), nullptr, nullptr) !=
                1) {
                ++i; // a false sync inside other data
                continue;
            }
            i += n;
            if (Decode(frame_.data(), static_cast<int32_t>(n)) == 1 && status_.resultCode == ResultEph)
                out.push_back(eph_);
        }
        return last ? data.size() : i;
    }

private:
    int32_t Decode(uint8_t* frame, int32_t length)
    {
        block_ = DecodeResultBlock{};
        block_.slot[DecodeResultBlock::SlotEph] = &eph_;
        block_.slot[DecodeResultBlock::SlotStatus] = &status_;
        block_.slot[DecodeResultBlock::SlotOptions] = &settings_.options;
        status_.resultCode = ResultNothing;
        return desc_.DecoderData(frame, length, 0, nullptr, nullptr, nullptr, &block_, settings_.leap.dates,
                                 desc_.instance);
    }

    platform::ModuleHandle module_ = nullptr;
    PluginDescriptor desc_{};
    OptionsWithLeapTable settings_{};
    DecodeStatus status_{};
    GnssEph eph_{};
    DecodeResultBlock block_{};
    std::vector<uint8_t> frame_;
};
} // namespace

std::string UbxPagesPluginPath()
{
    const std::string self = platform::ModulePathOf(reinterpret_cast<const void*>(&UbxPagesPluginPath));
    return self.empty() ? std::string() : platform::FolderOf(self) + kUbxPagesPlugin;
}

std::vector<GnssEph> UbxPageEphemerides(const std::string& pluginPath, const std::string& path,
                                        int32_t defaultWeek)
{
    std::vector<GnssEph> out;
    if (pluginPath.empty())
        return out;
    PagesDecoder decoder(pluginPath);
    InputFile in;
    if (!decoder.Ready() || in.Open(path) != kResultOk)
        return out;
    decoder.SetWeek(defaultWeek);
    std::vector<uint8_t> pending;
    std::vector<uint8_t> chunk(kChunk);
    for (;;) {
        const int64_t n = in.Read(chunk.data(), chunk.size());
        const bool last = n <= 0;
        if (!last)
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
        const size_t used = decoder.Feed(pending, last, out);
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
        if (last)
            return out;
    }
}

} // namespace readraw
