/*
 * Keeps a mutex-guarded log of events that fake plug-ins and the tests themselves record, and a
 * gate that can stop one fake inside its Check call until the test lets it go. FakePluginEvent and
 * FakePluginHook have C linkage and default visibility so the fakes can look them up at run time.
 * FakePluginEvent feeds RecordEvent, and FakePluginHook blocks on gate state that Arm, WaitEntered
 * and Release change under gateMutex. A test calls Arm before the fake reaches Check, WaitEntered
 * to learn that it stopped, then Release. The other helpers build paths, self-removing temporary
 * folders, core objects, description texts, fake frames and build-date numbers.
 */
#include "CoreTestSupport.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {

std::mutex eventMutex;
std::vector<coretest::Event> eventLog;

std::mutex gateMutex;
std::condition_variable gateChanged;
// Set only by Arm and cleared by the first hooked Check, so each Arm stops at most one call.
bool gateArmed = false;
bool gateEntered = false;
bool gateReleased = false;

} // namespace

// Looked up by the fakes at run time; the test programs export their symbols for this.
extern "C" __attribute__((visibility("default"))) void FakePluginEvent(const char* who, const char* what,
                                                                       long value)
{
    coretest::RecordEvent(who, what, value);
}

extern "C" __attribute__((visibility("default"))) void FakePluginHook(const char*, const char* what)
{
    std::unique_lock<std::mutex> lock(gateMutex);
    // Calls other than Check, and every call while unarmed, pass straight through.
    if (!gateArmed || std::strcmp(what, "Check") != 0)
        return;
    // Disarming before waiting lets a second Check on another thread go through while the first
    // one is held.
    gateArmed = false;
    gateEntered = true;
    gateChanged.notify_all();
    // The predicate guards against spurious wakeups; after 30 seconds the fake goes on even
    // without Release.
    gateChanged.wait_for(lock, std::chrono::seconds(30), [] { return gateReleased; });
}

namespace coretest {

void ClearEvents()
{
    std::lock_guard<std::mutex> lock(eventMutex);
    eventLog.clear();
}

std::vector<Event> Events()
{
    std::lock_guard<std::mutex> lock(eventMutex);
    // Returns a copy, so a test can inspect it while fakes keep recording.
    return eventLog;
}

void RecordEvent(const std::string& who, const std::string& what, long value)
{
    std::lock_guard<std::mutex> lock(eventMutex);
    eventLog.push_back({who, what, value});
}

std::string FileName(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "/a/b/x.so" gives "x.so"; a path with no slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "/a/b/x.so" gives "/a/b/", keeping the slash; no slash gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<Event> EventsOf(const std::vector<Event>& events, const std::string& fileName)
{
    std::vector<Event> of;
    for (const Event& e : events)
        if (FileName(e.who) == fileName)
            of.push_back(e);
    return of;
}

int FindEvent(const std::vector<Event>& events, const std::string& fileName, const std::string& what)
{
    for (size_t i = 0; i < events.size(); ++i)
        if (FileName(events[i].who) == fileName && events[i].what == what)
            return static_cast<int>(i);
    return -1;
}

int FindEvent(const std::vector<Event>& events, const std::string& fileName, const std::string& what,
              long value)
{
    for (size_t i = 0; i < events.size(); ++i)
        if (FileName(events[i].who) == fileName && events[i].what == what && events[i].value == value)
            return static_cast<int>(i);
    return -1;
}

namespace gate {

void Arm()
{
    std::lock_guard<std::mutex> lock(gateMutex);
    gateArmed = true;
    gateEntered = false;
    // Clearing entered and released keeps an earlier round from satisfying WaitEntered or ending
    // the next hold at once.
    gateReleased = false;
}

bool WaitEntered(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(gateMutex);
    // False when the timeout passes before a fake reaches the hook.
    return gateChanged.wait_for(lock, timeout, [] { return gateEntered; });
}

void Release()
{
    std::lock_guard<std::mutex> lock(gateMutex);
    // Disarming here means a Check that arrives after Release does not stop.
    gateArmed = false;
    gateReleased = true;
    gateChanged.notify_all();
}

} // namespace gate

std::string FakeFile(const std::string& fake)
{
    // A fake named "a" is KVL_FAKES_DIR + "/a.so".
    return std::string(KVL_FAKES_DIR) + "/" + fake + ".so";
}

TempFolder::TempFolder()
{
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/kvl_coretest_XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    // The trailing slash lets names be appended directly.
    path_ = std::string(pattern) + "/";
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::CopyFake(const std::string& fake, const std::string& name) const
{
    // Overwriting lets a test replace a fake under the same name; copy_file throws on failure.
    std::filesystem::copy_file(FakeFile(fake), path_ + name,
                               std::filesystem::copy_options::overwrite_existing);
}

void TempFolder::Write(const std::string& name, const std::string& text) const
{
    std::ofstream out(path_ + name, std::ios::binary);
    out << text;
}

bool Exists(const std::string& path)
{
    std::error_code ignored;
    // symlink_status counts a dangling link as existing; a path that cannot be examined counts as
    // absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Gives an empty string when nothing can be read.
    text << in.rdbuf();
    return text.str();
}

CoreObject::CoreObject(const std::string& basePath)
{
    created = GetGpsDataPointer(&object, basePath.c_str(), &status, &options, &output, &outputCount);
}

void CoreObject::Free()
{
    // The null check and reset let a test free early and the destructor call Free again.
    if (object != nullptr)
        FreeDataPointer(object);
    object = nullptr;
}

std::string Description(void* object, int index, int* result)
{
    char text[1024];
    // Zero-filling ensures the text ends even if the export writes nothing.
    std::memset(text, 0, sizeof text);
    *result = GetDLLDescription(object, text, index);
    return text;
}

std::vector<uint8_t> FakeFrame(const std::string& sync, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame(sync.begin(), sync.end());
    // The length is one byte, so payloads over 255 bytes wrap it.
    frame.push_back(static_cast<uint8_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

int DateNumber(const char* compileDate)
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (std::strncmp(compileDate, months[i], 3) == 0)
            month = i + 1;
    // The day starts at offset 4, where atoi skips a padding space, and the year at offset 7.
    int day = std::atoi(compileDate + 4);
    int year = std::atoi(compileDate + 7);
    // Two-digit year, month and day packed as yymmdd.
    return (year % 100) * 10000 + month * 100 + day;
}

} // namespace coretest
