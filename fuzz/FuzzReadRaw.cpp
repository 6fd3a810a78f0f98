// Fuzz target of the reading library's file path: the input is written to a file, which the library
// recognises, reads through a core object and converts to RINEX, as the converter program does.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "readraw/ReadRawData.h"

namespace {
struct Session {
    std::filesystem::path dir;
    void* handle = nullptr;
    Session()
    {
        char tmpl[] = "/tmp/kvl-fuzz-readraw-XXXXXX";
        dir = mkdtemp(tmpl);
        NewFunPointer(&handle, readraw::kCallerCode, "fuzz");
    }
    ~Session()
    {
        FreeFunPointer(handle);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Session s;
    if (!s.handle)
        return 0;
    const std::filesystem::path in = s.dir / "input.raw";
    const std::filesystem::path out = s.dir / "out";
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    std::filesystem::create_directories(out, ec);
    if (FILE* f = std::fopen(in.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const int version = size && (data[0] & 1) ? 12 : 22;
    DataFormatInfo* format = nullptr;
    RtcmWeekInfo* week = nullptr;
    if (GetDataVer(s.handle, in.c_str(), &format, &week, 1) == 1) {
        ClearData(s.handle, 0);
        ReadData(s.handle, in.c_str(), 0, nullptr);
        PrintRinex(s.handle, out.c_str(), 0, 0xFE, version, 0, 0, "fuzz", "fuzz");
    }
    return 0;
}

// The cores the library makes load and unload their plug-ins for every file; under coverage the
// plug-ins' counters must stay mapped, so the fuzzer holds one reference to each for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    auto holdAll = [](const std::filesystem::path& folder) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().extension() == ".so")
                dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NODELETE);
    };
    // Frame decoders beside the core, stream decoders beside the program.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&NewFunPointer), &info) && info.dli_fname)
        holdAll(std::filesystem::path(info.dli_fname).parent_path());
    std::error_code ec;
    holdAll(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
    return 0;
}
