#include "FileIo.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <signal.h>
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

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

namespace {
OutputSet::StepHook stepHook;

// Hidden names beside a target carry the writing process's id, so that a later run can tell the leftovers
// of a killed one from the files of a run still going.
std::string HiddenPrefix(const std::string& name)
{
    return "." + name + ".kvl";
}

std::string HiddenName(const std::string& folder, const std::string& name, const char* tail)
{
    static std::atomic<unsigned> counter{0};
    return folder + HiddenPrefix(name) + std::to_string(getpid()) + "-" + std::to_string(counter++) + tail;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    name = FileNameOf(path);
    folder = path.substr(0, path.size() - name.size());
}

// A file put aside goes back to its name. A second link of a target that was never replaced is left alone
// by a rename, and goes.
void PutBack(const std::string& aside, const std::string& target)
{
    rename(aside.c_str(), target.c_str());
    unlink(aside.c_str());
}

// What a killed run left beside a target: its temporary files go, and a file it had put aside goes back in
// place, so that its set is the earlier one again whether or not all of it had been replaced.
void RemoveLeftovers(const std::string& folder, const std::string& name, const std::string& target)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    const std::string prefix = HiddenPrefix(name);
    std::vector<std::string> found;
    while (const dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            found.emplace_back(e->d_name);
    closedir(dir);
    for (const std::string& f : found) {
        const long pid = std::strtol(f.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = folder + f;
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".old") == 0)
            PutBack(path, target);
        else
            unlink(path.c_str());
    }
}
} // namespace

void OutputSet::SetStepHook(StepHook hook)
{
    stepHook = std::move(hook);
}

OutputSet::~OutputSet()
{
    Discard();
}

void OutputSet::Fail(const std::string& path, int error)
{
    if (failure_.empty())
        failure_ = FileNameOf(path) + ": " + std::strerror(error);
}

int OutputSet::Begin(const std::string& targetPath)
{
    std::string folder, name;
    SplitPath(targetPath, folder, name);
    RemoveLeftovers(folder, name, targetPath);
    Pending p;
    p.target = targetPath;
    // Unnamed where the file system allows it and the file can be linked by its descriptor at the end:
    // a killed run then leaves nothing. The same folder, so that the final rename never crosses file
    // systems.
    if (access("/proc/self/fd", X_OK) == 0 && (!stepHook || stepHook("unnamed", files_.size()))) {
        p.fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        p.unnamed = p.fd >= 0;
    }
    if (p.fd < 0) {
        std::string pattern = HiddenName(folder, name, "-XXXXXX");
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        p.fd = mkostemp(buf.data(), O_CLOEXEC);
        if (p.fd < 0) {
            Fail(targetPath, errno);
            return -1;
        }
        p.temp = buf.data();
        p.held.Hold(p.temp);
    }
    fchmod(p.fd, 0644);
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
            Fail(p.target, n < 0 ? errno : ENOSPC);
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

bool OutputSet::Step(const char* step, size_t index, Pending& p)
{
    if (HeldSignals::Stopped()) {
        Fail(p.target, EINTR);
        return false;
    }
    if (stepHook && !stepHook(step, index)) {
        Fail(p.target, EIO);
        return false;
    }
    return true;
}

// An unnamed file gets its hidden name: it cannot take its target's place directly, since a link never
// replaces a file.
bool OutputSet::Name(Pending& p)
{
    if (!p.unnamed)
        return true;
    std::string folder, name;
    SplitPath(p.target, folder, name);
    const std::string fdPath = "/proc/self/fd/" + std::to_string(p.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string hidden = HiddenName(folder, name, "");
        p.held.Hold(hidden);
        if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            p.temp = hidden;
            return true;
        }
        p.held.Release();
        if (errno != EEXIST)
            break;
    }
    Fail(p.target, errno);
    return false;
}

// The file a target replaces is kept under a hidden name until the whole set is in place: a second link
// where the file system allows it (the target never goes missing), else a rename.
bool OutputSet::PutAside(Pending& p)
{
    struct stat st {};
    if (lstat(p.target.c_str(), &st) != 0)
        return errno == ENOENT || (Fail(p.target, errno), false);
    // A folder of that name is never moved: the set fails, as its rename would.
    if (S_ISDIR(st.st_mode)) {
        Fail(p.target, EISDIR);
        return false;
    }
    std::string folder, name;
    SplitPath(p.target, folder, name);
    p.aside = HiddenName(folder, name, ".old");
    if (link(p.target.c_str(), p.aside.c_str()) == 0)
        return true;
    if (rename(p.target.c_str(), p.aside.c_str()) == 0) {
        p.asideByRename = true;
        return true;
    }
    Fail(p.target, errno);
    p.aside.clear();
    return false;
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
        if (failure_.empty())
            Fail(files_.front().target, EIO);
        Discard();
        return false;
    }
    // A stop asked for meanwhile waits until the set is in place or the earlier one back.
    HeldSignals held;
    for (size_t i = 0; i < files_.size() && ok; ++i)
        ok = Step("link", i, files_[i]) && Name(files_[i]);
    for (size_t i = 0; i < files_.size() && ok; ++i) {
        Pending& p = files_[i];
        ok = Step("aside", i, p) && PutAside(p) && Step("rename", i, p);
        if (ok && rename(p.temp.c_str(), p.target.c_str()) != 0) {
            Fail(p.target, errno);
            ok = false;
        }
        if (ok) {
            p.placed = true;
            p.temp.clear();
            p.held.Release();
        }
    }
    if (!ok || HeldSignals::Stopped()) {
        Undo();
        Discard();
        return false;
    }
    for (Pending& p : files_) {
        if (!p.aside.empty())
            unlink(p.aside.c_str());
        close(p.fd);
        p.fd = -1;
        targets_.push_back(p.target);
    }
    files_.clear();
    return true;
}

// Puts the earlier files back where a commit had begun to replace them.
void OutputSet::Undo()
{
    for (Pending& p : files_) {
        if (p.placed && p.aside.empty())
            unlink(p.target.c_str());
        else if (p.placed || p.asideByRename)
            PutBack(p.aside, p.target);
        else if (!p.aside.empty())
            unlink(p.aside.c_str());
        p.aside.clear();
        p.placed = false;
    }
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
