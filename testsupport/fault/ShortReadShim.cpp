// A library preloaded into a program under test (LD_PRELOAD) that gives every read of a file less than it
// asked for, as network and user-space file systems may: read and pread return half of what was asked, and
// never more than 200 bytes (at least one byte), so that a program which takes one call's bytes for the
// whole shows it, even of a file's first lines.
//   KVL_SHORT_READ_COUNT  a file that receives the number of reads cut short, when the process exits
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<long> cut{0};

template <typename Fn> Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// What is asked of a regular file: half, at most 200 bytes, but at least one byte. Other files (pipes, terminals) give short
// reads of their own.
size_t Part(int fd, size_t n)
{
    struct stat st {};
    if (n < 2 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return n;
    ++cut;
    return std::min<size_t>(n / 2, 200);
}

__attribute__((destructor)) void WriteCount()
{
    const char* path = std::getenv("KVL_SHORT_READ_COUNT");
    if (!path || !*path)
        return;
    if (FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "%ld\n", cut.load());
        std::fclose(f);
    }
}
} // namespace

extern "C" {
ssize_t read(int fd, void* buffer, size_t n)
{
    static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    return next(fd, buffer, Part(fd, n));
}

ssize_t pread(int fd, void* buffer, size_t n, off_t offset)
{
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return next(fd, buffer, Part(fd, n), offset);
}

ssize_t pread64(int fd, void* buffer, size_t n, off64_t offset)
{
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return next(fd, buffer, Part(fd, n), offset);
}
}
