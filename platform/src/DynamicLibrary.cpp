// Loading shared libraries by full path only.
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <cstring>

namespace platform {

namespace {
std::atomic<bool> keptToExit{false};
} // namespace

ModuleHandle LoadLibraryPath(const std::string& fullPath) {
    // A name without '/' would go through the loader's search order and could pick up any library of
    // that name; only an explicit path is accepted.
    if (fullPath.find('/') == std::string::npos)
        return nullptr;
    return dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

ModuleHandle LoadLibraryPath(const std::string& fullPath, std::string* why) {
    dlerror();
    errno = 0;
    ModuleHandle module = LoadLibraryPath(fullPath);
    if (!module && why) {
        // Memory refused to the loader is said as any allocation refused: its words need not say it (a
        // library that is there "not found", say), its error does.
        if (errno == ENOMEM)
            throw std::bad_alloc();
        const char* text = dlerror();
        *why = text ? text : fullPath + ": not loaded";
    }
    return module;
}

bool NotALibrary(const std::string& fullPath) {
    const int fd = open(fullPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT; // removed since it was listed
    char head[4] = {};
    ssize_t got = 0;
    // A short read is no short file: the rest is asked for until the file ends.
    for (ssize_t n = 0; got < 4; got += n) {
        n = read(fd, head + got, sizeof head - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR) {
            n = 0;
            continue;
        }
        if (n <= 0) {
            got = n < 0 ? -1 : got;
            break;
        }
    }
    close(fd);
    return got >= 0 && (got < 4 || std::memcmp(head, "\177ELF", 4) != 0);
}

void* FindSymbol(ModuleHandle module, const char* name) {
    // To dlsym a null handle means "search every loaded object"; a null module must find nothing.
    if (module == nullptr || name == nullptr)
        return nullptr;
    return dlsym(module, name);
}

void FreeLibraryHandle(ModuleHandle module) {
    if (module != nullptr && !keptToExit.load())
        dlclose(module);
}

void KeepLibrariesToExit()
{
    keptToExit.store(true);
}

} // namespace platform
