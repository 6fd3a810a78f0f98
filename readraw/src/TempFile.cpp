#include "TempFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <vector>

namespace readraw {

namespace {
// Named temporary files: ".kvl-tmp-" and six letters of mkstemp's.
constexpr char kNamedPrefix[] = ".kvl-tmp-";
constexpr size_t kNamedLetters = 6;

void Say(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The named temporary files that runs which ended left in the folder: each removed and what failed said.
void RemoveLeftTemporaries(int dir, const std::string& folder)
{
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            close(fd);
        Say(folder + ": the folder could not be listed for temporary files earlier conversions left (" +
            std::strerror(errno) + ")");
        return;
    }
    std::vector<std::string> left;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(listing);
        if (!e)
            break;
        if (LeftTemporaryName(e->d_name))
            left.emplace_back(e->d_name);
    }
    const int error = errno;
    closedir(listing);
    if (error != 0)
        Say(folder + ": the folder could not be listed for temporary files earlier conversions left (" +
            std::strerror(error) + ")");
    for (const std::string& name : left)
        RemoveLeftTemporary(dir, name, [&](const std::string& text) { Say(folder + "/" + text); });
}
} // namespace

bool LeftTemporaryName(const std::string& name)
{
    const size_t prefix = sizeof kNamedPrefix - 1;
    return name.size() == prefix + kNamedLetters && name.compare(0, prefix, kNamedPrefix) == 0 &&
           name.find('/') == std::string::npos;
}

void RemoveLeftTemporary(int dir, const std::string& name, const std::function<void(const std::string&)>& say)
{
    auto failed = [&] {
        say(name + ": a temporary file an earlier conversion left could not be removed (" +
            std::strerror(errno) + ")");
    };
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Gone meanwhile, or a link: no file of ours.
        if (errno != ENOENT && errno != ELOOP)
            failed();
        return;
    }
    struct stat mine {
    }, there{};
    // Only a file of this user with one name, that no living run holds.
    if (fstat(fd, &mine) != 0) {
        failed();
    } else if (S_ISREG(mine.st_mode) && mine.st_uid == geteuid() && mine.st_nlink == 1) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                failed();
        } else if (fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                   there.st_dev == mine.st_dev && there.st_ino == mine.st_ino &&
                   unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
            failed();
        }
    }
    const int saved = errno;
    close(fd);
    errno = saved;
}

std::string TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// -1 and errno when the folder cannot take the file.
int OpenTemporary(const std::string& folder)
{
    // Named temporary files are held under a lock while they live, so that a run killed before their
    // removal (or whose removal failed) leaves them to the next run that keeps its temporary files in that
    // folder (or, in an output folder, converts there): it removes every such file no living run holds,
    // once, whether it gets an unnamed file there or not.
    {
        static std::mutex mutex;
        static std::set<std::string> cleared;
        const std::lock_guard<std::mutex> lock(mutex);
        if (cleared.insert(folder).second) {
            const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                RemoveLeftTemporaries(dir, folder);
                close(dir);
            }
        }
    }
    // Unnamed where the file system allows it: nothing is left behind, whatever happens to the process.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // A named one instead, removed at once.
    std::string pattern = folder + "/" + kNamedPrefix + std::string(kNamedLetters, 'X');
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Without locks the file is removed all the same; only a kill in this instant would leave it.
    (void)flock(fd, LOCK_EX | LOCK_NB);
    // Removed already by a run that found it before it was held: nothing is left either way.
    if (unlink(pattern.c_str()) != 0 && errno != ENOENT) {
        // A file that keeps its name would outlive the process: refused, and left to the next run.
        const int error = errno;
        Say(pattern + ": a temporary file could not be removed (" + std::strerror(error) +
            "); the next conversion that keeps its temporary files there removes it");
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool WriteAt(int fd, const uint8_t* from, size_t n, uint64_t offset)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd, from + done, n - done, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool ReadAt(int fd, uint8_t* to, size_t n, uint64_t offset, size_t& got)
{
    got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, to + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return true;
}

} // namespace readraw
