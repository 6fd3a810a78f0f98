// The decoder plug-ins held loaded for a test process's life.
#pragma once

#include <string>
#include <utility>

#include "core/DeHub.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

namespace testtools {
// Each conversion's decoding core loads the decoder plug-ins beside it and unloads them at its end. A test
// of hundreds of conversions in one process pays more for mapping and unmapping the same libraries each time
// than for the decoding, and on a busy machine, where the suite's other processes map and unmap them too,
// many times more. Each is held loaded for the process's life (a reference of its own, never given back), so
// that a conversion's loading finds it in place.
inline void HoldDecoders()
{
    static const bool held = [] {
        // The core's beside it, and the second-generation ones beside the reading library (here, the test).
        const std::pair<std::string, const char*> kinds[] = {
            {platform::FolderOf(platform::ModulePathOf(reinterpret_cast<const void*>(&FreeDataPointer))),
             "X32PE08?e*R.so"},
            {platform::FolderOf(platform::ProgramPath()), "X??PE15De*RSH.so"}};
        for (const auto& [folder, pattern] : kinds)
            for (const platform::FoundFile& f : platform::FindFiles(folder, pattern))
                if (f.isRegularFile)
                    platform::LoadLibraryPath(f.fullPath);
        return true;
    }();
    (void)held;
}
} // namespace testtools
