#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readraw/ReadRawRecords.h"

namespace readraw {

InputFile::~InputFile()
{
    if (fd_ >= 0)
        close(fd_);
}

int32_t InputFile::Open(const std::string& path)
{
    if (path.empty())
        return kResultUnreadable;
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        return kResultUnreadable;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd_);
        fd_ = -1;
        return kResultUnreadable;
    }
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0)
        fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = st.st_size;
    return kResultOk;
}

int64_t InputFile::Read(uint8_t* buffer, size_t capacity)
{
    if (fd_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = read(fd_, buffer, capacity);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool InputFile::Seek(int64_t offset)
{
    return fd_ >= 0 && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool FolderWritable(const std::string& folder)
{
    const std::string f = folder.empty() ? std::string(".") : folder;
    struct stat st {};
    return stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(f.c_str(), W_OK | X_OK) == 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

OutputSet::~OutputSet()
{
    Discard();
}

int OutputSet::Begin(const std::string& targetPath)
{
    const size_t slash = targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    // A hidden name in the same folder, so that the final rename never crosses file systems.
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    const int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    fchmod(fd, 0644);
    Pending p;
    p.fd = fd;
    p.temp = buf.data();
    p.target = targetPath;
    files_.push_back(std::move(p));
    return static_cast<int>(files_.size()) - 1;
}

bool OutputSet::Write(Pending& p, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(p.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            p.failed = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OutputSet::Flush(Pending& p)
{
    if (!Write(p, p.buffer))
        return false;
    p.buffer.clear();
    return true;
}

bool OutputSet::Append(int index, const std::string& text)
{
    constexpr size_t kBuffered = 1u << 20;
    if (index < 0 || static_cast<size_t>(index) >= files_.size())
        return false;
    Pending& p = files_[static_cast<size_t>(index)];
    if (p.failed)
        return false;
    if (p.buffer.size() + text.size() < kBuffered) {
        p.buffer += text;
        return true;
    }
    // Large texts go out as they are, without a copy.
    return Flush(p) && Write(p, text);
}

bool OutputSet::Commit()
{
    bool ok = true;
    for (Pending& p : files_)
        ok = ok && !p.failed && Flush(p);
    // Every file reaches the disk before any takes its name; the waits for the disk overlap.
    std::vector<std::future<bool>> synced;
    for (Pending& p : files_) {
        try {
            synced.push_back(std::async(std::launch::async, [fd = p.fd] { return fsync(fd) == 0; }));
        } catch (...) { // no thread to be had: this one waits here
            ok = fsync(p.fd) == 0 && ok;
        }
    }
    for (auto& f : synced)
        ok = f.get() && ok;
    if (!ok) {
        Discard();
        return false;
    }
    for (Pending& p : files_) {
        close(p.fd);
        p.fd = -1;
    }
    std::vector<std::string> moved;
    for (Pending& p : files_) {
        if (rename(p.temp.c_str(), p.target.c_str()) != 0) {
            // Take back what was already moved: a set is complete or absent.
            for (const std::string& m : moved)
                unlink(m.c_str());
            Discard();
            return false;
        }
        p.temp.clear();
        moved.push_back(p.target);
    }
    targets_ = moved;
    files_.clear();
    return true;
}

void OutputSet::Discard()
{
    for (Pending& p : files_) {
        if (p.fd >= 0)
            close(p.fd);
        if (!p.temp.empty())
            unlink(p.temp.c_str());
    }
    files_.clear();
}

} // namespace readraw
