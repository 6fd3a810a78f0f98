#include "TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace readraw {

std::string TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// -1 and errno when the folder cannot take the file.
int OpenTemporary(const std::string& folder)
{
    // Unnamed where the file system allows it: nothing is left behind, whatever happens to the process.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = folder + "/kvl-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    // A file that keeps its name would outlive the process: refused.
    if (fd >= 0 && unlink(pattern.c_str()) != 0) {
        const int error = errno;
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
