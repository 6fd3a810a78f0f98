// A library preloaded into a program under test (LD_PRELOAD) that makes one call of a group of system calls
// fail, exactly: the n-th one the program makes. Driven by the environment:
//   KVL_FAULT_CALL   the group: stat (stat, lstat, fstatat), fstat, unlink (unlink, unlinkat), rename
//                    (rename, renameat, renameat2), link (link, linkat), fsync (fsync, fdatasync), list
//                    (opendir, fdopendir, readdir), flock, pread (pread, pread64), new (operator new and
//                    new[], plain and nothrow: the plain ones throw std::bad_alloc), new-worker (the same,
//                    counting only the calls made on threads other than the main one), mmap (mmap, mmap64:
//                    the mappings the program asks the C library for; the dynamic loader's and a
//                    sanitizer's own go to the kernel directly), munmap,
//                    raw (the opens for reading of files named KVL_FAULT_NAME, in any folder, and the reads,
//                    read and pread, of what they opened), raw-read (those reads alone), alloc (every
//                    allocation of the process from its start, of any thread: malloc, calloc, realloc,
//                    reallocarray and the aligned ones; operator new asks malloc, and so does the C library
//                    itself; refused with ENOMEM)
//   KVL_FAULT_AT     n, counted from 1; 0 or unset: none fails, the calls are only counted
//   KVL_FAULT_FROM   when set, every call of the group from the n-th on fails, not only the n-th
//   KVL_FAULT_ERRNO  the error given (default EIO)
//   KVL_FAULT_KILL   when set, the n-th call is not made: the process kills itself with SIGKILL instead
//   KVL_FAULT_STOP   when set, the process stops itself (SIGSTOP) before the n-th call, which is then made
//                    as usual once it is continued: a test changes the world at that very point
//   KVL_FAULT_COUNT  a file that receives the number of calls of the group made, when the process exits
//   KVL_NO_TMPFILE   when set, unnamed temporary files (O_TMPFILE) are refused as a file system without
//                    them refuses them (EOPNOTSUPP)
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<long> calls{0};

const char* Env(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// True when this call of the group is the one to fail (errno then set); kills the process when asked.
bool Fails(const char* group)
{
    const char* chosen = Env("KVL_FAULT_CALL");
    if (!chosen || std::strcmp(chosen, group) != 0)
        return false;
    const long n = ++calls;
    const char* at = Env("KVL_FAULT_AT");
    if (!at || std::atol(at) <= 0 || (Env("KVL_FAULT_FROM") ? n < std::atol(at) : std::atol(at) != n))
        return false;
    if (Env("KVL_FAULT_KILL"))
        kill(getpid(), SIGKILL);
    if (Env("KVL_FAULT_STOP")) {
        raise(SIGSTOP);
        return false;
    }
    const char* error = Env("KVL_FAULT_ERRNO");
    errno = error ? std::atoi(error) : EIO;
    return true;
}

template <typename Fn>
Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Written without asking for memory: with allocations refused, a stream could not be had.
__attribute__((destructor)) void WriteCount()
{
    const char* path = Env("KVL_FAULT_COUNT");
    if (!path)
        return;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", calls.load());
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (n > 0)
        (void)!::write(fd, text, static_cast<size_t>(n));
    ::close(fd);
}

bool NoTmpfile(int flags)
{
    if (!Env("KVL_NO_TMPFILE") || (flags & O_TMPFILE) != O_TMPFILE)
        return false;
    errno = EOPNOTSUPP;
    return true;
}
} // namespace

#define FAULT(group, result, name, params, args)                                                             \
    extern "C" result name params                                                                            \
    {                                                                                                        \
        static const auto next = Next<result(*) params>(#name);                                              \
        if (Fails(group))                                                                                    \
            return (result)-1;                                                                               \
        return next args;                                                                                    \
    }

FAULT("stat", int, stat, (const char* p, struct stat* s), (p, s))
FAULT("stat", int, lstat, (const char* p, struct stat* s), (p, s))
FAULT("stat", int, fstatat, (int d, const char* p, struct stat* s, int f), (d, p, s, f))
FAULT("fstat", int, fstat, (int fd, struct stat* s), (fd, s))
FAULT("unlink", int, unlink, (const char* p), (p))
FAULT("unlink", int, unlinkat, (int d, const char* p, int f), (d, p, f))
FAULT("rename", int, rename, (const char* a, const char* b), (a, b))
FAULT("rename", int, renameat, (int d, const char* a, int e, const char* b), (d, a, e, b))
FAULT("rename", int, renameat2, (int d, const char* a, int e, const char* b, unsigned f), (d, a, e, b, f))
FAULT("link", int, link, (const char* a, const char* b), (a, b))
FAULT("link", int, linkat, (int d, const char* a, int e, const char* b, int f), (d, a, e, b, f))
FAULT("fsync", int, fsync, (int fd), (fd))
FAULT("fsync", int, fdatasync, (int fd), (fd))
FAULT("flock", int, flock, (int fd, int op), (fd, op))
FAULT("mmap", void*, mmap, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
FAULT("mmap", void*, mmap64, (void* a, size_t n, int p, int f, int fd, off64_t o), (a, n, p, f, fd, o))
FAULT("munmap", int, munmap, (void* a, size_t n), (a, n))

extern "C" DIR* opendir(const char* p)
{
    static const auto next = Next<DIR* (*)(const char*)>("opendir");
    return Fails("list") ? nullptr : next(p);
}

extern "C" DIR* fdopendir(int fd)
{
    static const auto next = Next<DIR* (*)(int)>("fdopendir");
    return Fails("list") ? nullptr : next(fd);
}

extern "C" struct dirent* readdir(DIR* d)
{
    static const auto next = Next<struct dirent* (*)(DIR*)>("readdir");
    return Fails("list") ? nullptr : next(d);
}

namespace {
bool IsRawHandle(int fd);
} // namespace

#define FAULT_READ(name, offset_t)                                                                           \
    extern "C" ssize_t name(int fd, void* b, size_t n, offset_t o)                                           \
    {                                                                                                        \
        static const auto next = Next<ssize_t (*)(int, void*, size_t, offset_t)>(#name);                     \
        if (Fails("pread") || (IsRawHandle(fd) && (Fails("raw") || Fails("raw-read"))))                      \
            return -1;                                                                                       \
        return next(fd, b, n, o);                                                                            \
    }
FAULT_READ(pread, off_t)
FAULT_READ(pread64, off64_t)

namespace {
// The handles open on the raw file (KVL_FAULT_NAME), whose opens and reads make up the group "raw".
constexpr int kRawHandles = 64;
std::atomic<int> rawHandles[kRawHandles];

bool IsRawName(const char* p)
{
    const char* name = Env("KVL_FAULT_NAME");
    const char* slash = p ? std::strrchr(p, '/') : nullptr;
    return name && p && std::strcmp(slash ? slash + 1 : p, name) == 0;
}

bool IsRawHandle(int fd)
{
    if (fd < 0 || !Env("KVL_FAULT_NAME"))
        return false;
    for (std::atomic<int>& h : rawHandles)
        if (h.load() == fd + 1)
            return true;
    return false;
}

int Opened(const char* p, int flags, int fd)
{
    if (fd >= 0 && (flags & O_PATH) == 0 && IsRawName(p))
        for (std::atomic<int>& h : rawHandles) {
            int none = 0;
            if (h.compare_exchange_strong(none, fd + 1))
                break;
        }
    return fd;
}
} // namespace

extern "C" int open(const char* p, int flags, ...)
{
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if ((flags & O_PATH) == 0 && IsRawName(p) && Fails("raw"))
        return -1;
    return NoTmpfile(flags) ? -1 : Opened(p, flags, next(p, flags, mode));
}

extern "C" int openat(int d, const char* p, int flags, ...)
{
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if ((flags & O_PATH) == 0 && IsRawName(p) && Fails("raw"))
        return -1;
    return NoTmpfile(flags) ? -1 : Opened(p, flags, next(d, p, flags, mode));
}

extern "C" ssize_t read(int fd, void* b, size_t n)
{
    static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    if (IsRawHandle(fd) && (Fails("raw") || Fails("raw-read")))
        return -1;
    return next(fd, b, n);
}

extern "C" int close(int fd)
{
    static const auto next = Next<int (*)(int)>("close");
    for (std::atomic<int>& h : rawHandles) {
        int mine = fd + 1;
        h.compare_exchange_strong(mine, 0);
    }
    return next(fd);
}

namespace {
// True when this allocation is the one to fail: of every thread ("new"), or of the threads other than the
// main one ("new-worker").
bool NewFails()
{
    const char* chosen = Env("KVL_FAULT_CALL");
    if (!chosen || std::strncmp(chosen, "new", 3) != 0)
        return false;
    if (std::strcmp(chosen, "new") == 0)
        return Fails("new");
    // Which thread this is, asked once per thread: two system calls at every allocation made a conversion
    // of megabytes take ten times its time.
    static thread_local int thread = 0; // 0 not yet known, 1 the main one, 2 another
    if (thread == 0)
        thread = syscall(SYS_gettid) == getpid() ? 1 : 2;
    return thread == 2 && Fails("new-worker");
}
} // namespace

void* operator new(size_t n)
{
    static const auto next = Next<void* (*)(size_t)>("_Znwm");
    if (NewFails())
        throw std::bad_alloc();
    return next(n);
}

void* operator new[](size_t n)
{
    static const auto next = Next<void* (*)(size_t)>("_Znam");
    if (NewFails())
        throw std::bad_alloc();
    return next(n);
}

void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    try {
        return operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

// Under AddressSanitizer the allocator is the sanitizer's: a block of the C library's own would be freed by
// it. The allocation group is then not offered (the sweep that uses it runs in the plain build).
#if defined(__SANITIZE_ADDRESS__)
#define KVL_SHIM_ALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVL_SHIM_ALLOC 0
#endif
#endif
#ifndef KVL_SHIM_ALLOC
#define KVL_SHIM_ALLOC 1
#endif

#if KVL_SHIM_ALLOC
// The C library's allocator, under its own names: the shim's allocations go there without a lookup that
// would itself allocate.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {
// True when this allocation is refused (errno ENOMEM).
bool AllocFails()
{
    static const bool chosen = [] {
        const char* c = Env("KVL_FAULT_CALL");
        return c && std::strcmp(c, "alloc") == 0;
    }();
    if (!chosen || !Fails("alloc"))
        return false;
    errno = ENOMEM;
    return true;
}
} // namespace

extern "C" void* malloc(size_t n) noexcept
{
    return AllocFails() ? nullptr : __libc_malloc(n);
}

extern "C" void* calloc(size_t count, size_t n) noexcept
{
    return AllocFails() ? nullptr : __libc_calloc(count, n);
}

// A refused reallocation leaves the block as it was, as the C library's does.
extern "C" void* realloc(void* p, size_t n) noexcept
{
    return AllocFails() ? nullptr : __libc_realloc(p, n);
}

extern "C" void* reallocarray(void* p, size_t count, size_t n) noexcept
{
    if (n != 0 && count > SIZE_MAX / n) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, count * n);
}

extern "C" void* memalign(size_t alignment, size_t n) noexcept
{
    return AllocFails() ? nullptr : __libc_memalign(alignment, n);
}

extern "C" void* aligned_alloc(size_t alignment, size_t n) noexcept
{
    return memalign(alignment, n);
}

extern "C" int posix_memalign(void** to, size_t alignment, size_t n) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *to = p;
    return 0;
}

extern "C" void* valloc(size_t n) noexcept
{
    return memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), n);
}
#endif
