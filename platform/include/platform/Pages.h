// Committed, readable and writable memory in whole pages.
#pragma once

#include <cstddef>

#include "platform/Export.h"

namespace platform {
constexpr size_t kPageSize = 4096;
// Returns null when the system refuses; bytes is rounded up to whole pages by the caller.
PLATFORM_API void* AllocatePages(size_t bytes);
PLATFORM_API void FreePages(void* p, size_t bytes);
} // namespace platform
