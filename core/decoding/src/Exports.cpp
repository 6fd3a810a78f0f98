// The exported functions of the decoding core.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "DecoderGpsDataApp.h"
#include "core/DeHub.h"

namespace {
// Every export that takes object treats it as the pointer Create returned, checking it only
// against null.
CDecoderGpsDataApp* App(void* object) { return static_cast<CDecoderGpsDataApp*>(object); }

// The words of the last failed Create of each thread, asked for right after it on that thread. Not
// thread-local: the C library makes a loaded library's thread-local data at its first use on each thread,
// an allocation whose refusal ends the process.
struct SetupFailure {
    // A default-constructed std::thread::id stands for no thread and never equals a running
    // thread's id, so a slot never handed out matches no caller.
    std::thread::id thread;
    // Bytes of text held; zero means this thread has no failure to report.
    size_t size = 0;
    char text[4096];
};
// All threads share these eight slots. A ninth failing thread takes over the slot handed out
// longest ago, and the thread that owned it then finds no text.
constexpr size_t kFailureSlots = 8;
std::mutex setupMutex;
SetupFailure setupFailures[kFailureSlots];
// Only grows. The slot used is nextSlot modulo kFailureSlots, e.g. the tenth slot handed out is
// index 9 % 8 = 1.
size_t nextSlot = 0;

// The slot of this thread, made when asked (the oldest one given up); null when it has none. Lock held.
SetupFailure* SlotOfThisThread(bool make)
{
    const std::thread::id self = std::this_thread::get_id();
    // A thread that already owns a slot keeps it, so repeated failures on one thread reuse one
    // slot.
    for (SetupFailure& f : setupFailures)
        if (f.thread == self)
            return &f;
    if (!make)
        return nullptr;
    SetupFailure& f = setupFailures[nextSlot++ % kFailureSlots];
    f.thread = self;
    // A reused slot drops the text of its former thread by resetting size.
    f.size = 0;
    return &f;
}

// The object with every plug-in loaded; null when the memory could not be had or something it needs
// failed, which the thread's slot then says.
CDecoderGpsDataApp* Create(const char* basePath)
{
    {
        // An earlier failure on this thread is forgotten before trying, so GetSetupFailure after a
        // success reports 0. No slot is made here.
        const std::lock_guard<std::mutex> lock(setupMutex);
        if (SetupFailure* f = SlotOfThisThread(false))
            f->size = 0;
    }
    try {
        // Given up whole when the memory for its plug-ins could not be had (thrown).
        std::unique_ptr<CDecoderGpsDataApp> app(new CDecoderGpsDataApp(basePath));
        // An object whose plug-ins or data files could not all be read is none.
        if (!app->LoadDecoderPlugins()) {
            const std::lock_guard<std::mutex> lock(setupMutex);
            SetupFailure* f = SlotOfThisThread(true);
            // size is the count copy reports, bounded by the slot's text size and stored without a
            // terminator. GetSetupFailure adds the terminator.
            f->size = app->setupFailure.copy(f->text, sizeof f->text);
            // The unique_ptr deletes the half-loaded object on this return.
            return nullptr;
        }
        return app.release();
    } catch (...) {
        // A thrown failure records no text, so GetSetupFailure then reports 0 for this attempt.
        return nullptr;
    }
}
} // namespace

// Returns the whole length of this thread's last failure text, whatever size is; text gets at most
// size - 1 bytes plus a terminator. E.g. with 30 bytes held and size 10, it copies 9 bytes, sets
// text[9] to 0 and returns 30, so the caller can ask again with 31. With text null or size at most
// 0, only the length is returned; a thread with no slot gets an empty string and 0.
KVL_EXPORT int GetSetupFailure(char* text, int size)
{
    const std::lock_guard<std::mutex> lock(setupMutex);
    const SetupFailure* f = SlotOfThisThread(false);
    const size_t whole = f ? f->size : 0;
    if (text && size > 0) {
        const size_t n = std::min(whole, static_cast<size_t>(size) - 1);
        std::copy_n(f ? f->text : "", n, text);
        text[n] = 0;
    }
    return static_cast<int>(whole);
}

// Returns 1 with the pointers filled, or 0 with *object set to null and the others untouched. The
// pointers lead into the object and are good only until FreeDataPointer.
KVL_EXPORT int GetGpsDataPointer(void** object, const char* basePath, DecodeStatus** status,
                                 DecodeOptions** options, char** outputBuffer, int32_t** outputCount)
{
    CDecoderGpsDataApp* app = Create(basePath);
    if (object)
        *object = app;
    if (!app)
        return 0;
    if (status)
        *status = &app->status;
    if (options)
        *options = &app->settings.options;
    if (outputBuffer)
        *outputBuffer = app->rinex.outputBuffer;
    if (outputCount)
        *outputCount = reinterpret_cast<int32_t*>(&app->rinex.outputCount);
    return 1;
}

KVL_EXPORT int GetZarovadARODPointer(const DecoderOpenRequest* request, GnssPointerBlock* block)
{
    CDecoderGpsDataApp* app = Create(request ? request->basePath : nullptr);
    // The block is zeroed before anything else, so on failure every pointer in it is null.
    if (block) {
        *block = GnssPointerBlock{};
        block->object = app;
    }
    if (!app)
        return -1;
    if (block) {
        block->status = &app->status;
        block->options = &app->settings.options;
        block->outputBuffer = app->rinex.outputBuffer;
        block->outputCount = &app->rinex.outputCount;
    }
    // Returns 0 when the caller's interface version matches, otherwise the core's own version. In
    // that case the object was still made and the block filled, so the caller must still free it.
    // A null request always gets the version back, its basePath taken as null.
    return request && request->interfaceVersion == dehub::kInterfaceVersion ? 0 : dehub::kInterfaceVersion;
}

// Deleting a null handle does nothing; the result is always 1.
KVL_EXPORT int FreeDataPointer(void* object)
{
    delete App(object);
    return 1;
}

KVL_EXPORT int GetDLLVer(void* object, int flag)
{
    // A nonzero flag asks for the interface version. Flag 0 gives the object's build number, or
    // the build date when there is no object.
    if (flag != 0)
        return dehub::kInterfaceVersion;
    return object ? App(object)->buildNumber : CDeGnssComm::GetBuildDate();
}

KVL_EXPORT int GetDLLVerS(void* object, char* text)
{
    // Writes the version stamp followed by the same number GetDLLVer(object, 0) returns; the
    // result is always 0.
    if (text)
        std::sprintf(text, "%s%d", dehub::kVersionStamp, object ? App(object)->buildNumber : CDeGnssComm::GetBuildDate());
    return 0;
}

KVL_EXPORT int GetDLLDescription(void* object, char* text, int index)
{
    return object ? App(object)->GetDLLDescription(text, index) : -1;
}

KVL_EXPORT int AppendData(void* object, const uint8_t* data, int32_t length)
{
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) { return app.AppendData(data, length); });
}

KVL_EXPORT int MemoryFailed(void* object)
{
    return object && App(object)->memoryFailed ? 1 : 0;
}

KVL_EXPORT int EndOfData(void* object)
{
    return object ? App(object)->EndOfData() : 0;
}

KVL_EXPORT int FramesInARow(void* object)
{
    return object ? App(object)->longestRun : 0;
}

KVL_EXPORT int DeGnssData(void* object, uint8_t* rawBuffer, int32_t* rawCapacity, DecodeResultBlock* block)
{
    return GuardedExport(
        object, 0, [&](CDecoderGpsDataApp& app) { return app.DeGnssData(rawBuffer, rawCapacity, block); });
}

KVL_EXPORT int DeGpsData(void* object, uint8_t* rawBuffer, int32_t* rawCapacity, DecodeResultBlock* block)
{
    // Another name for DeGnssData, with the same arguments and result.
    return DeGnssData(object, rawBuffer, rawCapacity, block);
}

KVL_EXPORT int SetDecoderNema0183(void* object, int enable, int enforceChecksum)
{
    return object ? App(object)->SetDecoderNema0183(enable, enforceChecksum) : 0;
}

KVL_EXPORT int SetDecoderBin(void* object, int enable) { return object ? App(object)->SetDecoderBin(enable) : 0; }

KVL_EXPORT int GetNmeaResultSize(void* object)
{
    return object ? App(object)->nmea.recordSize : 0;
}

KVL_EXPORT int SetDecoderKvlMark(void* object, int enable)
{
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) { return app.SetDecoderKvlMark(enable); });
}

KVL_EXPORT int ReadErrorBuf(void* object, char* text, int32_t* length, int keep)
{
    return object ? App(object)->ReadErrorBuf(text, length, keep) : 0;
}

KVL_EXPORT int SetPassword(void* object, const uint8_t* key, int keyLength)
{
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) { return app.SetPassword(key, keyLength); });
}

KVL_EXPORT int SetRinexSet(void* object, int key, double value, int remove)
{
    return GuardedExport(object, 0, [&](CDecoderGpsDataApp& app) {
        // Only remove equal to 1 erases; any other value stores or overwrites the entry for key.
        // Erasing a missing key is no error, and 1 is returned either way.
        if (remove == 1)
            app.rinexSettings.erase(key);
        else
            app.rinexSettings[key] = value;
        return 1;
    });
}

KVL_EXPORT int GetLeapSec(void* object, const int32_t* week, const double* secondsOfWeek, int kind,
                          int32_t* result)
{
    // Any null pointer gives 0 with nothing written.
    if (!object || !week || !secondsOfWeek || !result)
        return 0;
    const double* table = App(object)->leapTable();
    // GPS weeks go to GetLeapSec as given. BDS weeks are shifted by 1356, summed in 64 bits and
    // capped at INT32_MAX so a week near the top cannot overflow, and 14 is taken from the result;
    // e.g. week 800 is looked up as 2156. Other kinds store 0 but still return 1.
    if (kind == TimeSysGps)
        *result = CDeGnssComm::GetLeapSec(*secondsOfWeek, table, *week);
    else if (kind == TimeSysBds)
        *result = CDeGnssComm::GetLeapSec(
                      *secondsOfWeek, table, static_cast<int32_t>(std::min<int64_t>(int64_t{*week} + 1356, INT32_MAX))) -
                  14;
    else
        *result = 0;
    return 1;
}

// The object is not used; the conversion works on time alone.
KVL_EXPORT int WSymds(void*, GnssTime* time) { return CDeGnssComm::WSymds(time); }

KVL_EXPORT int ymdsWS(void*, GnssTime* time) { return CDeGnssComm::ymdsWS(time); }

KVL_EXPORT int SVConvertTOm_SV(void* object, int32_t number, m_SV* sv)
{
    // number is passed by the address of this call's own copy, so any change the method makes to
    // it does not reach the caller.
    return object ? App(object)->SVConvertTOm_SV(&number, sv) : 0;
}

KVL_EXPORT int m_SVConvertTOSV(void* object, const m_SV* sv, int32_t* number)
{
    return object ? App(object)->m_SVConvertTOSV(sv, number) : 0;
}

KVL_EXPORT int CopyTOGnssEpoch40(void* object, const ObsEpoch* epoch, GnssEpoch40** container)
{
    return GuardedExport(
        object, 0, [&](CDecoderGpsDataApp& app) { return app.CopyTOGnssEpoch40Locked(epoch, container); });
}

KVL_EXPORT int CopyRtcmv3TOGnssData(void* object, int32_t week, DecodeResultBlock* block)
{
    return GuardedExport(object, 0,
                         [&](CDecoderGpsDataApp& app) { return app.CopyRtcmv3TOGnssData(week, block); });
}
