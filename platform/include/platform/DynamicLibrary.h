// Loading shared libraries and binding their exports by name.
#pragma once

#include <string>

#include "platform/Export.h"

namespace platform {

using ModuleHandle = void*;

// Loads the library at a full path (never searched for by bare name); null on failure.
PLATFORM_API ModuleHandle LoadLibraryPath(const std::string& fullPath);
// The same; on failure, why goes into *why (the loader's text, which names the file). Memory refused to the
// loader (ENOMEM, whatever its text says) throws std::bad_alloc.
PLATFORM_API ModuleHandle LoadLibraryPath(const std::string& fullPath, std::string* why);
// Whether a file that did not load is no library at all: it can be read and does not begin as one does.
// A file that cannot be read (or opened, but for a missing one) is not known to be none.
PLATFORM_API bool NotALibrary(const std::string& fullPath);
// Address of an export, or null.
PLATFORM_API void* FindSymbol(ModuleHandle module, const char* name);
// Unloads; a null handle is ignored.
PLATFORM_API void FreeLibraryHandle(ModuleHandle module);
// From now on FreeLibraryHandle leaves every library loaded, for a process that is about to end: the end of
// the process unmaps them all at once, where unloading them one by one costs a system call each, and their
// destructors still run, at exit.
PLATFORM_API void KeepLibrariesToExit();

// Binds an export to a function pointer of the caller's type.
template <typename Fn> Fn BindSymbol(ModuleHandle module, const char* name)
{
    return reinterpret_cast<Fn>(FindSymbol(module, name));
}

} // namespace platform
