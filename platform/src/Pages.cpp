// Committed, readable and writable memory in whole pages, from anonymous private mappings.
#include "platform/Pages.h"

#include <sys/mman.h>

namespace platform {

void *AllocatePages(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void FreePages(void *p, size_t bytes) {
    if (p == nullptr || bytes == 0)
        return;
    munmap(p, bytes);
}

} // namespace platform
