// The exported operations of the reading library: one instance per NewFunPointer, looked up by handle so
// that a zero, freed or foreign handle is answered with a result code instead of a crash.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "AntennaHeight.h"
#include "CoreObject.h"
#include "Detect.h"
#include "Failures.h"
#include "FileIo.h"
#include "Output.h"
#include "RawData.h"
#include "Sidecar.h"
#include "framework/GnssTime.h"
#include "readraw/ReadRawData.h"
#include "readraw/WeekText.h"

using namespace readraw;

namespace {

struct Instance {
    std::string programName;
    // Keeps the core's plug-ins loaded while the instance lives (a conversion: detection, reading,
    // printing), so that the core objects made on the way do not load every library anew.
    const CoreObject keepsPluginsLoaded;

    std::mutex callbackMutex;
    ProgressFn callback = nullptr;
    void* user = nullptr;

    std::mutex detectMutex;
    DataFormatInfo detectFormat{};
    RtcmWeekInfo detectWeek{};

    std::mutex dataMutex;
    WorkOptions options;
    PrintRequest printMode;
    bool haveData = false;
    RawDataSet data;
    RawFileHeaderRecord header{};
    RtcmWeekInfo week{};
    std::string password; // of scrambled EF frames
    std::string message;  // why the last read or print failed, beyond its result code
    std::string written;  // the names of the files the last print put in place, ", " between them
    // The format of the file last read when its sidecar gives a week ([RtcmWeek]) that no part of it takes.
    std::string weekNotUsed;
    // The value of the Week line of that sidecar that dates nothing beside Mode=1.
    std::string weekLineNotUsed;
    int32_t writeMode = kWriteAll;

    // The callback's answer; 0 when none is registered.
    int32_t Report(void* handle, uint32_t code, int32_t value)
    {
        ProgressFn fn;
        void* u;
        {
            std::lock_guard<std::mutex> lock(callbackMutex);
            fn = callback;
            u = user;
        }
        return fn ? fn(u, handle, code, value) : 0;
    }
    void Progress(void* handle, int32_t value) { Report(handle, kProgressCode, value); }
    // What the write mode says about output files that exist; with nobody to ask they are kept.
    std::function<bool(const std::vector<std::string>&)> ReplacePolicy(void* handle)
    {
        switch (writeMode) {
        case kWriteNever: return [](const std::vector<std::string>&) { return false; };
        case kWriteAsk:
            return [this, handle](const std::vector<std::string>& existing) {
                return Report(handle, kReplaceQuestion, static_cast<int32_t>(existing.size())) == 1;
            };
        default: return nullptr;
        }
    }
};

std::mutex registryMutex;
std::map<void*, std::shared_ptr<Instance>>& Registry()
{
    static auto* registry = new std::map<void*, std::shared_ptr<Instance>>; // outlives static destruction
    return *registry;
}

std::shared_ptr<Instance> Find(void* handle)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : it->second;
}

int32_t BuildDate()
{
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* d = __DATE__; // "Mmm dd yyyy"
    const char* m = std::strstr(months, std::string(d, 3).c_str());
    const int month = m ? static_cast<int>(m - months) / 3 + 1 : 1;
    return std::atoi(d + 7) * 10000 + month * 100 + std::atoi(d + 4);
}

RtcmWeekInfo DefaultWeek()
{
    RtcmWeekInfo w{};
    w.mode = 1;
    w.minusOne = -1;
    w.source = -1;
    return w;
}

void CopyText(char* field, size_t size, const std::string& text)
{
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// A text of the instance into the caller's buffer; the length copied, or the whole text's with whole.
int32_t CopyOut(void* handle, char* text, int32_t size, std::string Instance::*field, bool whole)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    if (!text || size <= 0)
        return kResultBadArgument;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    const std::string& value = (*in).*field;
    CopyText(text, static_cast<size_t>(size), value);
    return static_cast<int32_t>(whole ? std::min<size_t>(value.size(), INT32_MAX) : std::strlen(text));
}

void BuildHeader(const RawDataSet& data, const Sidecar& sidecar, RawFileHeaderRecord& h)
{
    h = RawFileHeaderRecord{};
    std::string version = data.format.formatName;
    if (!data.receiverVersion.empty())
        version += " " + data.receiverVersion;
    CopyText(h.versionText, sizeof h.versionText, version);
    CopyText(h.receiverNumber, sizeof h.receiverNumber, data.receiverNumber);
    CopyText(h.antenna.type, sizeof h.antenna.type, data.antennaType);
    h.antenna.method = static_cast<uint8_t>(data.haveAntennaHeight ? data.antennaMethod : 2);
    h.antenna.offeredMethods = OfferedMethods(h.antenna);
    h.measuredHeight = data.haveAntennaHeight ? data.antennaHeight : 0;
    h.antennaHeight = HeightToArp(h.measuredHeight, h.antenna);
    const std::string name = FileNameOf(data.path);
    const size_t dot = name.rfind('.');
    CopyText(h.stationName, sizeof h.stationName,
             !data.stationName.empty() ? data.stationName : CleanText(name.substr(0, dot).c_str(), 60));
    CopyText(h.path, sizeof h.path, data.path);
    CopyText(h.fileName, sizeof h.fileName, name);
    if (data.havePosition)
        std::memcpy(h.position, data.position, sizeof h.position);
    // What the sidecar gives replaces what the data give; a key it does not give keeps theirs. Without its
    // own antenna height, the header takes the one the method gives for the measured height, as for data
    // without changes and as the header dialog works it out.
    if (sidecar.header) {
        const HeaderEdits& e = *sidecar.header;
        if (e.stationName)
            CopyText(h.stationName, sizeof h.stationName, *e.stationName);
        if (e.method)
            h.antenna.method = static_cast<uint8_t>(*e.method);
        if (e.measuredHeight)
            h.measuredHeight = *e.measuredHeight;
        h.antennaHeight = e.antennaHeight ? *e.antennaHeight : HeightToArp(h.measuredHeight, h.antenna);
    }
}

// The first failure noted since the watch was made into result and message (both left as they are when none
// was). Its text may be more than memory allows for: then the failed allocation is the result, unsaid.
bool TakeFailure(const FailureWatch& failures, int32_t& result, std::string* message) noexcept
{
    try {
        const auto failed = failures.First();
        if (failed) {
            result = failed->result;
            if (message)
                *message = failed->text;
        }
        return failed.has_value();
    } catch (const std::bad_alloc&) {
        result = kResultOutOfMemory;
        if (message)
            message->clear();
        return true;
    }
}
} // namespace

READRAW_EXPORT int32_t NewFunPointer(void** handle, int32_t callerCode, const char* programName)
{
    if (!handle)
        return 0;
    *handle = nullptr;
    if (callerCode != kCallerCode)
        return 0;
    try {
        auto instance = std::make_shared<Instance>();
        instance->programName = CleanText(programName, 259);
        instance->week = DefaultWeek();
        instance->detectWeek = DefaultWeek();
        std::lock_guard<std::mutex> lock(registryMutex);
        Registry()[instance.get()] = instance;
        *handle = instance.get();
        return 1;
    } catch (const std::bad_alloc&) {
        // Told apart from a refused caller: the program says that memory could not be had, not that the
        // library is of another version.
        return kResultOutOfMemory;
    } catch (...) {
        return 0;
    }
}

READRAW_EXPORT int32_t FreeFunPointer(void* handle)
{
    std::shared_ptr<Instance> instance;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = Registry().find(handle);
        if (it == Registry().end())
            return kResultNoInstance;
        instance = it->second;
        Registry().erase(it);
    }
    // A call still running on the instance keeps it alive until it returns.
    return kResultOk;
}

READRAW_EXPORT int32_t GetDLLVer(int32_t query)
{
    return query == 0 ? BuildDate() : kDataLayout;
}

READRAW_EXPORT int32_t SetWorkInfo(void* handle, int32_t code, int32_t a, int32_t b)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    WorkOptions& o = in->options;
    switch (code) {
    case kWorkAutoDetect: o.autoDetect = a != 0; return kResultOk;
    case kWorkSplitHours:
        if (a != 0 && (b < 1 || b > 24))
            return kResultBadArgument;
        o.split = a != 0;
        if (a != 0)
            o.splitHours = b;
        return kResultOk;
    case kWorkResample:
        if (a != 0 && (b < 1 || b > 86400))
            return kResultBadArgument;
        o.resample = a != 0;
        if (a != 0)
            o.resampleSeconds = b;
        return kResultOk;
    case kWorkElevation:
        if (a != 0 && (b < 0 || b > 90))
            return kResultBadArgument;
        o.elevation = a != 0;
        if (a != 0)
            o.elevationMask = b;
        return kResultOk;
    case kWorkArp: o.arp = a != 0; return kResultOk;
    case kWorkBandMask:
        o.bandMask = (b & 0xFFFF) != 0 ? static_cast<uint32_t>(b & 0xFFFF) : 0xFFFFu;
        return kResultOk;
    case kWorkLossOfLock: o.lossOfLock = a != 0; return kResultOk;
    case kWorkWriteMode:
        if (a != kWriteAll && a != kWriteNever && a != kWriteAsk)
            return kResultBadArgument;
        in->writeMode = a;
        return kResultOk;
    case kWorkLocalTimeWeek: o.localTimeWeekOfToday = a != 0; return kResultOk;
    case kWorkNewRun:
        in->haveData = false;
        in->data = RawDataSet{};
        return kResultOk;
    default: return kResultBadArgument;
    }
}

READRAW_EXPORT int32_t SetCallBack(void* handle, ProgressFn callback, void* user)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    std::lock_guard<std::mutex> lock(in->callbackMutex);
    in->callback = callback;
    in->user = user;
    return kResultOk;
}

READRAW_EXPORT int32_t GetDataVer(void* handle, const char* path, DataFormatInfo** format,
                                  RtcmWeekInfo** week, int32_t autoDetect)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    if (!path)
        return kResultBadArgument;
    std::lock_guard<std::mutex> lock(in->detectMutex);
    int32_t r = kResultUnreadable;
    const FailureWatch failures;
    try {
        r = DetectFile(path, autoDetect != 0, in->detectFormat);
    } catch (const std::bad_alloc&) {
        NoteNoMemory("telling the file's format");
    } catch (...) { // a plug-in folder that cannot be listed: what the file holds is not told
    }
    TakeFailure(failures, r, nullptr);
    in->detectWeek = DefaultWeek();
    if (r == kResultOk && in->detectFormat.formatId == kFormatRtcm3)
        // One that cannot be read shows the default here; the conversion then fails, saying why.
        if (const auto stored = ReadSidecar(path); stored && stored->week)
            in->detectWeek = *stored->week;
    if (format)
        *format = &in->detectFormat;
    if (week)
        *week = &in->detectWeek;
    return r;
}

READRAW_EXPORT int32_t ReadData(void* handle, const char* path, int32_t mode, ReadResultBlock* block)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    if (block)
        *block = ReadResultBlock{};
    if (!path || (mode != 0 && mode != 1))
        return kResultBadArgument;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    in->haveData = false;
    in->message.clear();
    in->weekNotUsed.clear();
    in->weekLineNotUsed.clear();
    const FailureWatch failures;
    // A sidecar that is there and cannot be read would give a set without the user's edits: none is made,
    // and the folder keeps what it holds.
    const std::optional<Sidecar> stored = ReadSidecar(path, &in->message);
    if (!stored)
        return kResultSidecarUnreadable;
    const Sidecar& sidecar = *stored;
    DecodeSettings settings;
    settings.headerOnly = mode == 1;
    settings.autoDetect = in->options.autoDetect;
    settings.clockRepair = (in->printMode.systems & 1) != 0;
    settings.lossOfLock = in->options.lossOfLock;
    settings.rtcmWeek = sidecar.week;
    settings.localTimeWeekOfToday = in->options.localTimeWeekOfToday && IsLocalTimeWeek(sidecar.week);
    settings.password = in->password;
    // Where the epochs are kept when the temporary folder cannot take them: the output folder, which a
    // command-line conversion names only after the read: the raw file's own.
    settings.storeFolder = in->printMode.folder;
    if (settings.storeFolder.empty()) {
        const std::string file = path;
        const size_t slash = file.rfind('/');
        settings.storeFolder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    }
    // What conversions cut short left in the output folder is put right first, whatever the file read
    // turns out to hold.
    try {
        if (mode == 0 &&
            !RepairFolder(in->printMode.folder.empty() ? settings.storeFolder : in->printMode.folder,
                          in->message))
            return kResultWriteFailed;
    } catch (const std::bad_alloc&) {
        NoteNoMemory("writing the RINEX files");
        int32_t failed = kResultOutOfMemory;
        TakeFailure(failures, failed, &in->message);
        return failed;
    }
    // A week typed in for the file that is still to come cannot be the recording's: nothing is dated by it.
    // (The week of the local time taken as today's is none.) The file is read as without it, and refused
    // only where a part of it would take that week: beside data that date themselves it dates nothing.
    const int32_t thisWeek = gnsstime::CurrentGpsWeek();
    const bool weekToCome = mode == 0 && sidecar.week && sidecar.week->mode == 0 &&
                            !settings.localTimeWeekOfToday && sidecar.week->week > thisWeek;
    if (weekToCome)
        settings.rtcmWeek.reset();
    int32_t r = kResultWriteFailed;
    try {
        r = DecodeFile(
            path, settings, in->data, [&](int32_t value) { in->Progress(handle, value); }, &in->message);
    } catch (const std::bad_alloc&) {
        NoteNoMemory("reading the file");
    } catch (const std::exception& e) { // no threads, a plug-in folder that cannot be listed
        in->message = e.what();
    } catch (...) { // reported, never passed on to the program
    }
    // A failure some step could only fall back from fails the read, whatever it gave.
    TakeFailure(failures, r, &in->message);
    if (r == kResultOk && weekToCome && in->data.takesGivenWeek) {
        in->message = WeekAfterThisWeekRefusal(sidecar.week->week, thisWeek);
        r = kResultBadArgument;
    }
    if (r != kResultOk) {
        in->data = RawDataSet{};
        return r;
    }
    // Every line of the sidecar is used or said: a week beside data that date themselves is said, and so is
    // a Week line beside Mode=1.
    if (sidecar.week && !in->data.takesGivenWeek)
        in->weekNotUsed.assign(in->data.format.formatName,
                               strnlen(in->data.format.formatName, sizeof in->data.format.formatName));
    else
        in->weekLineNotUsed = sidecar.weekLineNotUsed;
    BuildHeader(in->data, sidecar, in->header);
    in->week = sidecar.week.value_or(DefaultWeek());
    // A header-only read holds part of the data at most: nothing to print from it.
    in->haveData = mode == 0;
    if (block) {
        block->slot[0] = &in->header;
        block->slot[1] = &in->data.format;
        block->slot[2] = &in->week;
    }
    return kResultOk;
}

READRAW_EXPORT int32_t ClearData(void* handle, int32_t)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    in->haveData = false;
    in->data = RawDataSet{};
    in->header = RawFileHeaderRecord{};
    return kResultOk;
}

READRAW_EXPORT int32_t SetPrintRinexMode(void* handle, const char* folder, int32_t systems, int32_t version,
                                         int32_t obsTypes, int32_t layout)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    PrintRequest& p = in->printMode;
    p.folder = folder ? folder : "";
    p.systems = systems;
    p.version = version;
    p.obsTypes = obsTypes;
    p.layout = layout;
    return kResultOk;
}

READRAW_EXPORT int32_t PrintRinex(void* handle, const char* folder, int32_t, int32_t systems, int32_t version,
                                  int32_t obsTypes, int32_t layout, const char* program, const char* agency)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    if (!folder)
        return kResultBadArgument;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    in->message.clear();
    if (!in->haveData)
        return kResultNothingRead;
    PrintRequest request;
    request.folder = folder;
    request.systems = systems;
    request.version = version;
    request.obsTypes = obsTypes;
    request.layout = layout;
    request.program = CleanText(program, 60);
    request.agency = CleanText(agency, 60);
    request.replaceExisting = in->ReplacePolicy(handle);
    StationInfo station;
    station.stationName = in->header.stationName;
    station.antennaType = in->header.antenna.type;
    station.antennaHeight = in->header.antennaHeight;
    station.l1Up = in->header.antenna.l1Up;
    in->written.clear();
    const FailureWatch failures;
    try {
        std::vector<std::string> targets;
        const int32_t result = WriteRinex(
            in->data, station, in->options, request, RinexWriters::OfCore(),
            [&](int32_t value) { in->Progress(handle, value); }, &targets, &in->message);
        // A core that could not be made writes nothing: its failure is what happened.
        if (int32_t failed = result; result < 1 && TakeFailure(failures, failed, &in->message))
            return failed;
        // The set is in place: what only tells of it changes nothing when memory for it cannot be had.
        try {
            for (const std::string& target : targets)
                in->written += (in->written.empty() ? "" : ", ") + FileNameOf(target);
        } catch (const std::bad_alloc&) {
            in->written.clear();
        }
        return result;
    } catch (const std::bad_alloc&) {
        NoteNoMemory("writing the RINEX files");
    } catch (...) { // no threads: reported, never passed on to the program
    }
    in->written.clear();
    int32_t failed = kResultWriteFailed;
    TakeFailure(failures, failed, &in->message);
    return failed;
}

READRAW_EXPORT double GetAntHight(void*, double measured, const AntennaRecord* antenna)
{
    // Needs no instance: the program also asks with the zero handle of a refused library.
    return antenna ? HeightToArp(measured, *antenna) : measured;
}

namespace {
// Writes one part of a raw file's sidecar; what keeps it from being written goes to the instance's message
// (the stored sidecar that cannot be read or holds a refused value, and why), empty when it was written.
int32_t StoreSidecar(Instance& in, const char* path, const Sidecar& change)
{
    std::lock_guard<std::mutex> lock(in.dataMutex);
    in.message.clear();
    // The part kept beside the raw file that cannot be read would be lost with the file replaced.
    if (!ReadSidecar(path, &in.message))
        return kResultWriteFailed;
    errno = 0;
    if (WriteSidecar(path, change))
        return kResultOk;
    const int error = errno;
    in.message = SidecarPath(path) + " could not be written" +
                 (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string());
    return kResultWriteFailed;
}
} // namespace

READRAW_EXPORT int32_t WriteHeadInfo(void* handle, const char* path, const RawFileHeaderRecord* record)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    if (!path || !record || record->antenna.method >= kMethodCount)
        return kResultBadArgument;
    InputFile raw;
    if (raw.Open(path) != kResultOk)
        return kResultUnreadable;
    Sidecar change;
    HeaderEdits h;
    h.stationName = CleanText(
        std::string(record->stationName, strnlen(record->stationName, sizeof record->stationName)).c_str(),
        259);
    h.method = record->antenna.method;
    h.antennaHeight = record->antennaHeight;
    h.measuredHeight = record->measuredHeight;
    // What the conversion would refuse to read is not kept.
    if (!RefusedHeaderEdit(h).empty())
        return kResultBadArgument;
    change.header = h;
    return StoreSidecar(*in, path, change);
}

READRAW_EXPORT int32_t WriteHeadInfoRTCM(void* handle, const char* path, const RtcmWeekInfo* week)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    // What the conversion would refuse to read is not kept.
    if (!path || !week || !RefusedWeek(*week).empty())
        return kResultBadArgument;
    InputFile raw;
    if (raw.Open(path) != kResultOk)
        return kResultUnreadable;
    Sidecar change;
    change.week = *week;
    return StoreSidecar(*in, path, change);
}

READRAW_EXPORT int32_t GetSidecarRefusal(void* handle, const char* path, char* text, int32_t size)
{
    if (!Find(handle))
        return kResultNoInstance;
    if (!path || !text || size <= 0)
        return kResultBadArgument;
    std::string why;
    if (ReadSidecar(path, &why))
        why.clear();
    CopyText(text, static_cast<size_t>(size), why);
    return static_cast<int32_t>(std::min<size_t>(why.size(), INT32_MAX));
}

READRAW_EXPORT int32_t GetDLLVerS(void*, char*)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t SetCallBackEpho(void*, void*, void*)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t SetCallBackData(void*, void*, void*)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t GetDataPtr(void*, int32_t, void**)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t GetRinexPathName(void* handle, char* text, int32_t size)
{
    return CopyOut(handle, text, size, &Instance::written, true);
}
READRAW_EXPORT int32_t SetPassword(void* handle, const char* password)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    in->password = password ? password : "";
    return kResultOk;
}
READRAW_EXPORT int32_t GetLastMessage(void* handle, char* text, int32_t size)
{
    return CopyOut(handle, text, size, &Instance::message, true);
}
READRAW_EXPORT int32_t GetWeekNotUsed(void* handle, char* text, int32_t size)
{
    return CopyOut(handle, text, size, &Instance::weekNotUsed, true);
}
READRAW_EXPORT int32_t GetWeekLineNotUsed(void* handle, char* text, int32_t size)
{
    return CopyOut(handle, text, size, &Instance::weekLineNotUsed, true);
}
READRAW_EXPORT int32_t GetDataWeek(void* handle, const char* path)
{
    if (!Find(handle))
        return kResultNoInstance;
    if (!path)
        return kResultBadArgument;
    try {
        return std::max(0, RecordingWeek(path, gnsstime::CurrentGpsWeek() - 1023));
    } catch (...) { // no memory: no week told
        return 0;
    }
}
READRAW_EXPORT int32_t GetStationsLeftOut(void* handle, int32_t* kept, int32_t* stations, int32_t* epochs,
                                          int32_t size)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    const std::vector<StationEpochs>& all = in->data.stations;
    const std::optional<int32_t> read = KeptStation(all);
    if (!read)
        return 0;
    if (kept)
        *kept = *read;
    int32_t count = 0;
    for (const StationEpochs& s : all) {
        if (s.station == *read)
            continue;
        if (stations && epochs && count < size) {
            stations[count] = s.station;
            epochs[count] = static_cast<int32_t>(std::min<int64_t>(s.epochs, INT32_MAX));
        }
        ++count;
    }
    return count;
}
READRAW_EXPORT int32_t GetPartsMerged(void* handle)
{
    auto in = Find(handle);
    if (!in)
        return kResultNoInstance;
    std::lock_guard<std::mutex> lock(in->dataMutex);
    return in->data.mergedParts;
}
READRAW_EXPORT int32_t PrintKvl(void*, const char*)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t SerializeSP3(void*, const char*)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t SerializeCLK(void*, const char*)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t SerializeGnssData(void*, const char*, int32_t)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t SerializeGnssFileData(void*, const char*, int32_t)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t AddGnssEph(void*, const void*)
{
    return kResultNotSupported;
}
READRAW_EXPORT int32_t GetDadAntMode(void*, const char*)
{
    return kResultNotSupported;
}
