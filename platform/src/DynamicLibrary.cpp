// Loading shared libraries by full path only.
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

ModuleHandle LoadLibraryPath(const std::string& fullPath) {
    // A name without '/' would go through the loader's search order and could pick up any library of
    // that name; only an explicit path is accepted.
    if (fullPath.find('/') == std::string::npos)
        return nullptr;
    return dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(ModuleHandle module, const char* name) {
    // To dlsym a null handle means "search every loaded object"; a null module must find nothing.
    if (module == nullptr || name == nullptr)
        return nullptr;
    return dlsym(module, name);
}

void FreeLibraryHandle(ModuleHandle module) {
    if (module != nullptr)
        dlclose(module);
}

} // namespace platform
