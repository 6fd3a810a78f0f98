// What every fake plug-in shares: it tells the test program what the core did to it. The program may
// export FakePluginEvent (a record of events) and FakePluginHook (a place to block a call); without
// them the fakes stay silent. Everything here has internal linkage, so that no symbol of a fake pins it
// in memory and a dlclose really unloads it.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using FakeEventFn = void (*)(const char* who, const char* what, long value);
using FakeHookFn = void (*)(const char* who, const char* what);

// The file this fake was loaded from: tests copy one build under several names.
char fakeSelfPath[4096] = "?";

void Report(const char* what, long value)
{
    auto event = reinterpret_cast<FakeEventFn>(dlsym(RTLD_DEFAULT, "FakePluginEvent"));
    if (event != nullptr)
        event(fakeSelfPath, what, value);
}

[[maybe_unused]] void Hook(const char* what)
{
    auto hook = reinterpret_cast<FakeHookFn>(dlsym(RTLD_DEFAULT, "FakePluginHook"));
    if (hook != nullptr)
        hook(fakeSelfPath, what);
}

[[maybe_unused]] long AsValue(const void* p)
{
    return static_cast<long>(reinterpret_cast<intptr_t>(p));
}

__attribute__((constructor)) void FakeLoaded()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FakeLoaded), &info) != 0 && info.dli_fname != nullptr) {
        std::strncpy(fakeSelfPath, info.dli_fname, sizeof fakeSelfPath - 1);
        fakeSelfPath[sizeof fakeSelfPath - 1] = '\0';
    }
    Report("Load", 0);
}

__attribute__((destructor)) void FakeUnloaded()
{
    Report("Unload", 0);
}

} // namespace
