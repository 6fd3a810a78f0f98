// A conversion loads the decoder plug-ins and unloads them again when it ends: the programs that convert a
// recording's cuts by the thousand would spend most of their run, on a busy machine, mapping and unmapping
// them (each unmapping waits on every processor the program ran on). They hold every decoder plug-in of the
// folders a conversion looks in (the program's own and the core's) loaded for their whole run, so that a
// conversion's load and unload only count references: each conversion still finds, loads and binds the
// plug-ins as the program does. The plug-ins' own first-load work is done once.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {
void HoldDecodersOf(const std::filesystem::path& folder)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 3 && name[0] == 'X' && name.find("De") != std::string::npos &&
            name.compare(name.size() - 3, 3, ".so") == 0 && entry.is_regular_file(ec))
            dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL); // held to the program's end
    }
}

const bool held = [] {
    std::error_code ec;
    HoldDecodersOf(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
    HoldDecodersOf(KVL_BIN_DIR);
    return true;
}();
} // namespace
