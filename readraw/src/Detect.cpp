#include "Detect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CoreObject.h"
#include "FileIo.h"
#include "NmeaRecords.h"
#include "Gen2Host.h"
#include "core/DeHub.h"

namespace readraw {

namespace {
constexpr size_t kPiece = 4096;

void CopyText(char* field, size_t size, const char* text, size_t textSize)
{
    size_t n = std::min(strnlen(text, textSize), size - 1);
    std::memcpy(field, text, n);
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\n' || field[n - 1] == '\r'))
        --n;
    field[n] = 0;
}
} // namespace

bool IsRinexObsStart(const std::string& b)
{
    const size_t end = b.find('\n');
    const std::string line = b.substr(0, end == std::string::npos ? b.size() : end);
    // Version in columns 1-9, file type in column 21, label from column 61.
    return line.size() >= 80 && line.compare(60, 20, "RINEX VERSION / TYPE") == 0 && line[20] == 'O' &&
           std::strtod(line.substr(0, 9).c_str(), nullptr) >= 1.0;
}

int32_t DetectFile(const std::string& path, bool autoDetect, DataFormatInfo& format, std::string* gen2Plugin)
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

    CoreObject core;
    if (!core.Valid())
        return kResultUnknownFormat;
    const size_t window = autoDetect ? kDetectWindowAuto : kDetectWindow;
    size_t fed = 0;
    DecodeResultBlock block{};
    std::vector<uint8_t> seen; // the window, for the plug-ins the core does not know
    auto recognised = [&] {
        if (core.status->typeId == 0)
            return false;
        CopyText(format.formatName, sizeof format.formatName, core.status->statusText,
                 sizeof core.status->statusText);
        CopyText(format.versionText, sizeof format.versionText, core.status->errorBytes,
                 sizeof core.status->errorBytes);
        format.typeId = core.status->typeId;
        format.formatId = static_cast<uint8_t>(core.status->typeId);
        return true;
    };
    while (n > 0) {
        seen.insert(seen.end(), piece.begin(), piece.begin() + n);
        AppendData(core.object, piece.data(), static_cast<int32_t>(n));
        fed += static_cast<size_t>(n);
        DeGnssData(core.object, nullptr, nullptr, &block);
        if (recognised())
            return kResultOk;
        if (fed >= window)
            break;
        n = in.Read(piece.data(), std::min(piece.size(), window - fed));
    }
    if (n < 0)
        return kResultUnreadable;
    if (n == 0) {
        // The whole file was seen: a frame it cuts off does not keep the frames behind it from being known.
        EndOfData(core.object);
        DeGnssData(core.object, nullptr, nullptr, &block);
        if (recognised())
            return kResultOk;
    }
    for (const std::string& plugin : Gen2PluginPaths()) {
        Gen2Plugin p(plugin);
        char subName[Gen2Plugin::kNameSize] = {};
        if (!p.Recognises(seen.data(), seen.size(), subName))
            continue;
        const PluginDescriptor& d = p.Descriptor();
        char name[sizeof d.name + Gen2Plugin::kNameSize + 2];
        std::snprintf(name, sizeof name, "%s %s", d.name, subName);
        CopyText(format.formatName, sizeof format.formatName, name, sizeof name);
        CopyText(format.versionText, sizeof format.versionText, d.version, sizeof d.version);
        format.typeId = d.typeId;
        format.formatId = static_cast<uint8_t>(d.typeId);
        if (gen2Plugin)
            *gen2Plugin = plugin;
        return kResultOk;
    }
    // No binary format: a recording of NMEA sentences alone.
    if (CarriesNmea(path, window)) {
        std::snprintf(format.formatName, sizeof format.formatName, "NMEA 0183");
        format.typeId = format.formatId = kFormatNmea;
        return kResultOk;
    }
    return kResultUnknownFormat;
}

} // namespace readraw
