#include "FileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

std::string EscapeName(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F && c != '%' && c != '\\') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

bool UnescapeName(const std::string& text, std::string& name)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b <= 0x20 || b >= 0x7F || text[i] == '\\')
            return false;
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        const int hi = i + 2 < text.size() ? digit(text[i + 1]) : -1;
        const int lo = hi >= 0 ? digit(text[i + 2]) : -1;
        if (lo < 0)
            return false;
        name += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

namespace {
OutputSet::StepHook stepHook;

bool Hook(const char* step, size_t index)
{
    return !stepHook || stepHook(step, index);
}

// Hidden names beside a target carry the writing process's id and a count, so that no two runs pick the
// same one; what is removed or moved later is found through a journal, never by its name alone.
std::string HiddenName(const std::string& folder, const std::string& name, const char* tail)
{
    static std::atomic<unsigned> counter{0};
    return folder + "." + name + ".kvl" + std::to_string(getpid()) + "-" + std::to_string(counter++) + tail;
}

constexpr char kJournalPrefix[] = ".kvl-";
constexpr char kJournalTail[] = ".set";
constexpr char kJournalMagic[] = "kvl output set journal 1";

void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    name = FileNameOf(path);
    folder = path.substr(0, path.size() - name.size());
}

// Which file a name stands for: the very file, not one of the same name made since.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool exists = false;
    bool operator==(const FileId& o) const { return exists && o.exists && dev == o.dev && ino == o.ino; }
};

FileId IdOf(const struct stat& st)
{
    return {st.st_dev, st.st_ino, true};
}

FileId IdAt(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? IdOf(st) : FileId{};
}

// One file of a set as the journal names it, in the set's folder.
struct SetFile {
    std::string target, temp, aside; // aside empty when the target did not exist
    FileId fresh;                    // the new file
    FileId earlier;                  // the file it replaces
};

// A journal line carries its own check: a line cut short by a kill, or a file that merely has a journal's
// name, is never acted on.
std::string Checked(const std::string& text)
{
    uint32_t h = 2166136261u;
    for (const char c : text)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    char tail[16];
    std::snprintf(tail, sizeof tail, " #%08x", h);
    return text + tail;
}

std::string IdText(const FileId& id)
{
    return id.exists ? std::to_string(id.dev) + " " + std::to_string(id.ino) : "0 0";
}

std::string FileLine(const SetFile& f)
{
    return Checked("file " + EscapeName(f.target) + " " + EscapeName(f.temp) + " " + IdText(f.fresh) + " " +
                   (f.aside.empty() ? std::string("-") : EscapeName(f.aside)) + " " + IdText(f.earlier));
}

// What a journal holds: temporary files of a set still being written, and the set once it is put in place
// (complete only when all its lines made it).
struct JournalText {
    std::vector<std::pair<std::string, FileId>> temps;
    std::vector<SetFile> files;
    size_t setSize = 0;
    bool setBegun = false;
};

bool ParseJournal(const std::string& text, JournalText& j)
{
    std::vector<std::vector<std::string>> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // cut short
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t mark = line.rfind(" #");
        if (mark == std::string::npos || Checked(line.substr(0, mark)) != line)
            break;
        std::vector<std::string> fields;
        for (size_t f = 0; f < mark;) {
            const size_t space = std::min(line.find(' ', f), mark);
            fields.push_back(line.substr(f, space - f));
            f = space + 1;
        }
        lines.push_back(std::move(fields));
    }
    if (lines.empty())
        return false;
    std::string magic;
    for (const std::string& f : lines[0])
        magic += (magic.empty() ? "" : " ") + f;
    if (magic != kJournalMagic)
        return false;
    auto id = [](const std::string& dev, const std::string& ino) {
        FileId i;
        i.dev = static_cast<dev_t>(std::strtoull(dev.c_str(), nullptr, 10));
        i.ino = static_cast<ino_t>(std::strtoull(ino.c_str(), nullptr, 10));
        i.exists = i.ino != 0;
        return i;
    };
    for (size_t k = 1; k < lines.size(); ++k) {
        const auto& l = lines[k];
        std::string a, b, c;
        if (l.size() == 4 && l[0] == "temp" && UnescapeName(l[1], a)) {
            j.temps.emplace_back(a, id(l[2], l[3]));
        } else if (l.size() == 2 && l[0] == "set" && !j.setBegun) {
            j.setBegun = true;
            j.setSize = std::strtoul(l[1].c_str(), nullptr, 10);
        } else if (l.size() == 8 && l[0] == "file" && j.setBegun && UnescapeName(l[1], a) &&
                   UnescapeName(l[2], b) && (l[5] == "-" || UnescapeName(l[5], c))) {
            j.files.push_back({a, b, c, id(l[3], l[4]), id(l[6], l[7])});
        } else {
            break;
        }
    }
    return true;
}

// Brings a set to one whole state: every new file kept and the replaced files' copies removed when all
// new files are in place (and undo is not asked), else every earlier file back. Only files that are the
// very ones the set wrote or replaced are touched. False when something could not be done; report gets
// what could not be put back.
bool Settle(const std::string& folder, const std::vector<SetFile>& files, bool undo,
            const std::function<void(const std::string&)>& report)
{
    bool complete = !undo;
    for (const SetFile& f : files)
        complete = complete && IdAt(folder + f.target) == f.fresh;
    bool ok = true;
    for (size_t i = 0; i < files.size(); ++i) {
        const SetFile& f = files[i];
        const std::string target = folder + f.target, temp = folder + f.temp, aside = folder + f.aside;
        const FileId now = IdAt(target);
        const bool asideKept = !f.aside.empty() && IdAt(aside) == f.earlier;
        auto putBack = [&] {
            if (Hook("putback", i) && rename(aside.c_str(), target.c_str()) == 0)
                return;
            report(f.target + ": the earlier file could not be put back (" +
                   std::strerror(errno ? errno : EIO) + "); it is kept as " + f.aside);
            ok = false;
        };
        errno = 0;
        if (complete || (asideKept && now == f.earlier)) {
            // The set is whole, or the earlier file never left its name: the copy goes.
            if (asideKept && !(Hook("drop", i) && unlink(aside.c_str()) == 0))
                ok = false;
        } else if (now == f.fresh) {
            if (asideKept) {
                putBack();
            } else if (f.earlier.exists) {
                report(f.target + ": the earlier file could not be put back (its copy " + f.aside +
                       " is gone)");
                ok = false;
            } else if (!(Hook("unlink", i) && unlink(target.c_str()) == 0)) {
                report(f.target + ": could not be removed (" + std::strerror(errno ? errno : EIO) + ")");
                ok = false;
            }
        } else if (asideKept) {
            if (!now.exists) {
                putBack();
            } else {
                report(f.target + ": another file took its name meanwhile; the earlier file is kept as " +
                       f.aside);
                ok = false;
            }
        }
        if (IdAt(temp) == f.fresh && unlink(temp.c_str()) != 0)
            ok = false;
    }
    return ok;
}

bool ReadSmallFile(const std::string& path, std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 24);
    text.assign(regular ? static_cast<size_t>(st.st_size) : 0, '\0');
    size_t done = 0;
    while (regular && done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(done);
    return regular;
}

// Completes or undoes the set of every journal in the folder, then removes the journal. Journals of a
// process still running are left alone when the folder could not be locked.
bool Recover(const std::string& folder, bool locked, const std::function<void(const std::string&)>& report)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return true;
    const std::string prefix = kJournalPrefix, tail = kJournalTail;
    std::vector<std::string> found;
    while (const dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        if (n.size() > prefix.size() + tail.size() && n.compare(0, prefix.size(), prefix) == 0 &&
            n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
            found.push_back(n);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    bool ok = true;
    for (const std::string& n : found) {
        const long pid = std::strtol(n.c_str() + prefix.size(), nullptr, 10);
        if (!locked && (pid <= 0 || pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH))
            continue;
        std::string text;
        JournalText j;
        if (!ReadSmallFile(folder + n, text) || !ParseJournal(text, j))
            continue;
        bool settled = true;
        // Without the whole set listed, no rename had begun: only temporary files are left.
        if (j.setBegun && j.files.size() == j.setSize)
            settled = Settle(folder, j.files, false, report);
        for (const auto& [temp, id] : j.temps)
            if (IdAt(folder + temp) == id)
                unlink((folder + temp).c_str());
        if (settled && Hook("done", 0))
            unlink((folder + n).c_str());
        ok = ok && settled;
    }
    return ok;
}
} // namespace

void OutputSet::SetStepHook(StepHook hook)
{
    stepHook = std::move(hook);
}

OutputSet::~OutputSet()
{
    Discard();
    if (lockFd_ >= 0)
        close(lockFd_);
}

void OutputSet::Fail(const std::string& path, int error)
{
    Fail(FileNameOf(path) + ": " + std::strerror(error));
}

void OutputSet::Fail(const std::string& text)
{
    if (failure_.empty())
        failure_ = text;
}

// What could not be put back is told whatever failed first.
void OutputSet::Also(const std::string& text)
{
    failure_ += (failure_.empty() ? "" : "; ") + text;
}

bool OutputSet::Open(const std::string& folder)
{
    if (open_)
        return true;
    folder_ = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::string shown = folder.empty() ? std::string(".") : folder;
    while (shown.size() > 1 && shown.back() == '/')
        shown.pop_back();
    lockFd_ = open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lockFd_ < 0) {
        Fail(shown, errno);
        return false;
    }
    bool locked = flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK) {
        std::fprintf(stderr, "Another conversion is writing into %s; waiting for it to end\n", shown.c_str());
        int r;
        while ((r = flock(lockFd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        locked = r == 0;
    }
    // Where the file system offers no locks the journals of running processes are told by their ids.
    open_ = true;
    HeldSignals held;
    const bool ok = Recover(folder_, locked, [&](const std::string& text) { Also(text); });
    if (!ok && failure_.empty())
        Fail("a conversion cut short in " + shown + " could not be put right");
    return ok;
}

// The journal: made with its first line, then grown a line at a time.
bool OutputSet::Journal(const std::string& line, bool sync)
{
    if (journalFd_ < 0) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && journalFd_ < 0; ++attempt) {
            journal_ = folder_ + kJournalPrefix + std::to_string(getpid()) + "-" + std::to_string(counter++) +
                       kJournalTail;
            journalFd_ = open(journal_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (journalFd_ < 0 && errno != EEXIST)
                break;
        }
        if (journalFd_ < 0) {
            Fail(journal_, errno);
            journal_.clear();
            return false;
        }
        journalHeld_.Hold(journal_);
        const std::string magic = Checked(kJournalMagic) + "\n";
        if (write(journalFd_, magic.data(), magic.size()) != static_cast<ssize_t>(magic.size())) {
            Fail(journal_, errno ? errno : ENOSPC);
            return false;
        }
        sync = true;
    }
    errno = 0;
    if (write(journalFd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        (sync && (fdatasync(journalFd_) != 0 || fsync(lockFd_) != 0))) {
        Fail(journal_, errno ? errno : ENOSPC);
        return false;
    }
    return true;
}

int OutputSet::Begin(const std::string& targetPath)
{
    std::string folder, name;
    SplitPath(targetPath, folder, name);
    if (!Open(folder))
        return -1;
    if (folder_ != (folder.empty() || folder.back() == '/' ? folder : folder + "/")) {
        Fail(targetPath, EXDEV);
        return -1;
    }
    Pending p;
    p.target = targetPath;
    // Unnamed where the file system allows it and the file can be linked by its descriptor at the end:
    // a killed run then leaves nothing. The same folder, so that the final rename never crosses file
    // systems.
    if (access("/proc/self/fd", X_OK) == 0 && Hook("unnamed", files_.size())) {
        p.fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        p.unnamed = p.fd >= 0;
    }
    for (int attempt = 0; p.fd < 0 && attempt < 100; ++attempt) {
        p.temp = HiddenName(folder, name, ".new");
        p.fd = open(p.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (p.fd < 0 && errno != EEXIST)
            break;
    }
    if (p.fd < 0) {
        Fail(targetPath, errno);
        return -1;
    }
    fchmod(p.fd, 0644);
    if (!p.unnamed) {
        p.held.Hold(p.temp);
        struct stat st {};
        fstat(p.fd, &st);
        if (!Journal(Checked("temp " + EscapeName(FileNameOf(p.temp)) + " " + IdText(IdOf(st))) + "\n",
                     false)) {
            unlink(p.temp.c_str());
            close(p.fd);
            return -1;
        }
    }
    files_.push_back(std::move(p));
    return static_cast<int>(files_.size()) - 1;
}

std::vector<std::string> OutputSet::PendingTargets() const
{
    std::vector<std::string> out;
    for (const Pending& p : files_)
        out.push_back(p.target);
    return out;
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

bool OutputSet::Commit()
{
    if (files_.empty())
        return true;
    bool ok = true;
    for (Pending& p : files_)
        ok = ok && !p.failed && Flush(p);
    // A stop asked for meanwhile waits until the set is in place or the earlier one back.
    HeldSignals held;
    auto go = [&](const char* step, size_t i) {
        if (HeldSignals::Stopped())
            Fail(files_[i].target, EINTR);
        else if (!Hook(step, i))
            Fail(files_[i].target, EIO);
        else
            return true;
        return false;
    };
    std::vector<SetFile> set;
    std::string lines = Checked("set " + std::to_string(files_.size())) + "\n";
    for (Pending& p : files_) {
        std::string folder, name;
        SplitPath(p.target, folder, name);
        SetFile f;
        f.target = name;
        f.temp = FileNameOf(p.unnamed ? HiddenName(folder, name, ".new") : p.temp);
        struct stat st {};
        fstat(p.fd, &st);
        f.fresh = IdOf(st);
        if (lstat(p.target.c_str(), &st) == 0) {
            // A folder of that name is never moved: the set fails, as its rename would.
            if (S_ISDIR(st.st_mode)) {
                Fail(p.target, EISDIR);
                ok = false;
            }
            f.earlier = IdOf(st);
            f.aside = FileNameOf(HiddenName(folder, name, ".old"));
        }
        lines += FileLine(f) + "\n";
        set.push_back(std::move(f));
    }
    // Every file reaches the disk before any takes its name, and so does the journal that lists them. All
    // are first set on their way at once, so that the waits for each overlap; a journal left without its
    // files' names (a crash meanwhile) is dropped by the next run.
    for (Pending& p : files_)
        sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ok = ok && go("journal", 0) && Journal(lines, true);
    bool filesSynced = true;
    for (Pending& p : files_)
        filesSynced = fsync(p.fd) == 0 && filesSynced;
    if (!ok || !filesSynced) {
        if (failure_.empty())
            Fail(files_.front().target, EIO);
        Discard();
        return false;
    }
    // From here on the journal outlives any stop: the next run in the folder finishes what it lists.
    journalHeld_.Release();
    for (size_t i = 0; i < files_.size() && ok; ++i) {
        Pending& p = files_[i];
        ok = go("link", i);
        if (!p.unnamed)
            continue;
        const std::string fdPath = "/proc/self/fd/" + std::to_string(p.fd);
        const std::string temp = folder_ + set[i].temp;
        if (ok && linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            Fail(p.target, errno);
            ok = false;
        }
    }
    for (size_t i = 0; i < files_.size() && ok; ++i) {
        Pending& p = files_[i];
        const SetFile& f = set[i];
        const std::string temp = folder_ + f.temp, aside = folder_ + f.aside;
        ok = go("aside", i);
        // The file a target replaces keeps a second name until the set is whole: a second link where the
        // file system allows it (the target never goes missing), else a rename that replaces nothing.
        if (ok && !f.aside.empty() && link(p.target.c_str(), aside.c_str()) != 0 && errno != EEXIST &&
            renameat2(AT_FDCWD, p.target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            Fail(p.target, errno);
            ok = false;
        } else if (ok && !f.aside.empty() && IdAt(aside) != f.earlier) {
            Fail(p.target, EEXIST);
            ok = false;
        }
        ok = ok && go("rename", i);
        if (ok && rename(temp.c_str(), p.target.c_str()) != 0) {
            Fail(p.target, errno);
            ok = false;
        }
        if (ok)
            p.held.Release();
    }
    // A stop asked for while the files were put in place undoes them: the run ends as a failure.
    if (ok && HeldSignals::Stopped()) {
        Fail(files_.back().target, EINTR);
        ok = false;
    }
    const bool undo = !ok;
    const bool settled = Settle(folder_, set, undo, [&](const std::string& text) { Also(text); });
    // A set that could not be settled keeps its journal for the next run.
    if (settled && Hook("done", 0))
        unlink(journal_.c_str());
    journal_.clear();
    for (Pending& p : files_) {
        if (!undo) {
            targets_.push_back(p.target);
            p.temp.clear();
        }
    }
    Discard();
    return !undo;
}

// Removes what a set that is not put in place leaves: its temporary files and its journal.
void OutputSet::Discard()
{
    for (Pending& p : files_) {
        struct stat st {};
        const bool ours = p.fd >= 0 && !p.temp.empty() && fstat(p.fd, &st) == 0 && IdAt(p.temp) == IdOf(st);
        if (ours)
            unlink(p.temp.c_str());
        if (p.fd >= 0)
            close(p.fd);
    }
    files_.clear();
    if (journalFd_ >= 0)
        close(journalFd_);
    journalFd_ = -1;
    journalHeld_.Release();
    if (!journal_.empty())
        unlink(journal_.c_str());
    journal_.clear();
}

} // namespace readraw
