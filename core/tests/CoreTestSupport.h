// Shared by the core object and plug-in loading tests: temporary base folders with fake plug-ins, the
// record of what the fakes report, a gate that holds a fake inside Check, and one core object per test.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DeHub.h"

namespace coretest {

// One event a fake plug-in reported; who is the full path of the fake's file.
struct Event {
    std::string who;
    std::string what;
    long value;
};

void ClearEvents();
std::vector<Event> Events();
// Events also come from the test itself, to order its own steps among the fakes' events.
void RecordEvent(const std::string& who, const std::string& what, long value);
std::string FileName(const std::string& path);
std::string FolderOf(const std::string& path);

// Events of the file with this name, in order.
std::vector<Event> EventsOf(const std::vector<Event>& events, const std::string& fileName);
// Index of the first event of that file with that name (and value, when given), or -1.
int FindEvent(const std::vector<Event>& events, const std::string& fileName, const std::string& what);
int FindEvent(const std::vector<Event>& events, const std::string& fileName, const std::string& what,
              long value);

// The first fake call of Check after Arm() stops in FakePluginHook until Release() (or a long timeout,
// so that a failing test never hangs).
namespace gate {
void Arm();
bool WaitEntered(std::chrono::milliseconds timeout);
void Release();
} // namespace gate

std::string FakeFile(const std::string& fake); // full path of a built fake, by target name

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; } // ends with '/'
    std::string operator/(const std::string& name) const { return path_ + name; }
    // A base path whose folder is this one, as the factories take it.
    std::string BasePath() const { return path_ + "X32PF08DeHub30R.so"; }
    void CopyFake(const std::string& fake, const std::string& name) const;
    void Write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

bool Exists(const std::string& path);
std::string ReadFile(const std::string& path);

// One object made by GetGpsDataPointer, freed at the end of the test unless the test freed it.
struct CoreObject {
    explicit CoreObject(const std::string& basePath);
    ~CoreObject() { Free(); }
    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;
    void Free();

    int created = 0;
    void* object = nullptr;
    DecodeStatus* status = nullptr;
    DecodeOptions* options = nullptr;
    char* output = nullptr;
    int32_t* outputCount = nullptr;
};

// GetDLLDescription into a large text; result in *result.
std::string Description(void* object, int index, int* result);

// A frame of the fake frame decoders: sync text, length byte, payload.
std::vector<uint8_t> FakeFrame(const std::string& sync, const std::vector<uint8_t>& payload);

// The build date yymmdd of a compile-date text "Mmm dd yyyy".
int DateNumber(const char* compileDate);

} // namespace coretest
