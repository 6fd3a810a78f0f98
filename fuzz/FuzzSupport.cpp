#include "FuzzSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kvlfuzz {

namespace {

struct Fake {
    const char* file; // as built
    const char* name; // in the base folder; the core takes "X32PE08?e*R.so"
};

const Fake kFrameDecoders[] = {
    {KVL_FUZZ_FAKE_T3, "X32PE08DeAlphaR.so"},
    {KVL_FUZZ_FAKE_T7, "X32PE08DeBravoR.so"},
    {KVL_FUZZ_FAKE_T40, "X32PE08DeCharlieR.so"},
    {KVL_FUZZ_FRAMES, "X32PE08DeFuzzFramesR.so"},
};

// Loaded from the program's folder by the core itself.
const char* const kStreamDecoders[] = {KVL_FUZZ_NMEA, KVL_FUZZ_RTCM2};

std::string pluginFolder;
std::string emptyFolder;
std::string pluginBase;
std::string emptyBase;
volatile double sink;

// Under TMPDIR when set: a crashed run cannot remove its folders, and run.sh keeps them in the build.
std::string MakeFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvl_fuzz_XXXXXX";
    Require(mkdtemp(pattern.data()) != nullptr, "cannot create a temporary folder");
    return pattern + "/";
}

void RemoveFolders()
{
    std::error_code ignored;
    if (!pluginFolder.empty())
        std::filesystem::remove_all(pluginFolder, ignored);
    if (!emptyFolder.empty())
        std::filesystem::remove_all(emptyFolder, ignored);
}

// Held open for the whole run, so that creating and freeing a core object per input does not load and
// unload every plug-in each time.
void KeepLoaded(const std::string& path)
{
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::fprintf(stderr, "fuzz set-up: %s\n", dlerror());
        std::abort();
    }
}

} // namespace

void Require(bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void SetUpFolders()
{
    if (!pluginFolder.empty())
        return;
    pluginFolder = MakeFolder();
    emptyFolder = MakeFolder();
    std::atexit(RemoveFolders);
    for (const Fake& f : kFrameDecoders) {
        std::error_code error;
        std::filesystem::copy_file(f.file, pluginFolder + f.name, error);
        if (error) {
            std::fprintf(stderr, "fuzz set-up: cannot copy %s: %s\n", f.file, error.message().c_str());
            std::abort();
        }
        KeepLoaded(pluginFolder + f.name);
    }
    for (const char* file : kStreamDecoders)
        KeepLoaded(file);
    pluginBase = pluginFolder + "X32PF08DeHub30R.so";
    emptyBase = emptyFolder + "X32PF08DeHub30R.so";
}

const std::string& PluginBasePath()
{
    return pluginBase;
}
const std::string& EmptyBasePath()
{
    return emptyBase;
}

// Adds each value on its own: a sum of two raw ints could overflow before it becomes a double.
template <typename... T> void Add(double& sum, T... values)
{
    ((sum += values), ...);
}

double Walk(const GnssEpoch40& c)
{
    double sum = 0;
    Add(sum, c.time.secondsOfWeek, c.time.week, c.clockOffset, c.clockValue2, c.flags[0]);
    for (const auto& [key, value] : c.extra)
        Add(sum, key, value);
    for (const auto& [sat, entry] : c.sats) {
        Add(sum, sat, entry.sat, entry.freqNo, entry.flags);
        for (const ObsValue& v : entry.values)
            Add(sum, v.code, v.kind, v.value);
    }
    for (const auto& [sat, geom] : c.geometry)
        Add(sum, sat, geom.elevation, geom.models.size());
    for (const auto& [key, kinds] : c.signalKeys)
        for (int32_t kind : kinds)
            Add(sum, key, kind);
    return sum;
}

double Walk(const ObsEpoch& e)
{
    double sum = 0;
    Add(sum, e.time.secondsOfWeek, e.time.week, e.clockOffset, e.stationName[0]);
    for (const auto& [key, value] : e.extra)
        Add(sum, key, value);
    for (const auto& [sat, so] : e.sats) {
        Add(sum, sat, so.sat, so.freqNo, so.flags);
        for (const auto& [code, kinds] : so.obs)
            for (const auto& [kind, value] : kinds)
                Add(sum, code, kind, value);
    }
    for (const auto& [key, kinds] : e.signalKeys)
        for (int32_t kind : kinds)
            Add(sum, key, kind);
    return sum;
}

void Keep(double value)
{
    sink = sink + value;
}

} // namespace kvlfuzz
