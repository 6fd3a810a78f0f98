// Loading shared libraries and binding their exports by name.
#pragma once

#include <string>

namespace platform {

using ModuleHandle = void*;

// Loads the library at a full path (never searched for by bare name); null on failure.
ModuleHandle LoadLibraryPath(const std::string& fullPath);
// Address of an export, or null.
void* FindSymbol(ModuleHandle module, const char* name);
// Unloads; a null handle is ignored.
void FreeLibraryHandle(ModuleHandle module);

// Binds an export to a function pointer of the caller's type.
template <typename Fn> Fn BindSymbol(ModuleHandle module, const char* name)
{
    return reinterpret_cast<Fn>(FindSymbol(module, name));
}

} // namespace platform
