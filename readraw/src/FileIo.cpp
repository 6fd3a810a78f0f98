#include "FileIo.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "Failures.h"
#include "TempFile.h"
#include "platform/Paths.h"
#include "readraw/ReadRawRecords.h"

namespace readraw {

namespace {
FileIdentity IdentityOf(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_ctim.tv_sec),
            static_cast<int64_t>(st.st_ctim.tv_nsec)};
}

// The raw files pinned by reads under way, and whether an open found one of them changed.
struct Pinned {
    std::string path;
    FileIdentity identity;
    bool changed = false;
};
std::mutex pinMutex;
std::vector<Pinned> pins;
std::atomic<int> pinCount{0};

// False when path is pinned and st is not its file as pinned (noted as the read's failure).
bool MatchesPin(const std::string& path, const struct stat& st)
{
    if (pinCount.load(std::memory_order_relaxed) == 0)
        return true;
    std::lock_guard<std::mutex> lock(pinMutex);
    for (Pinned& p : pins)
        if (p.path == path && !(IdentityOf(st) == p.identity)) {
            if (!p.changed)
                NoteFailure(kResultRawChanged, "");
            p.changed = true;
            return false;
        }
    return true;
}
} // namespace

FileIdentity IdentityAt(const std::string& path, int dir)
{
    // Looked at through a handle, as every other look at the file is: a tool that fakes the clock (in tests)
    // then fakes the times of all of them alike.
    const int fd = openat(dir, path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    const bool looked = fstat(fd, &st) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return looked ? IdentityOf(st) : FileIdentity{};
}

RawFilePin::RawFilePin(const std::string& path) : path_(path), identity_(IdentityAt(path))
{
    if (!identity_.Known())
        return;
    std::lock_guard<std::mutex> lock(pinMutex);
    pins.push_back({path, identity_, false});
    ++pinCount;
}

RawFilePin::~RawFilePin()
{
    if (!identity_.Known())
        return;
    std::lock_guard<std::mutex> lock(pinMutex);
    for (auto it = pins.begin(); it != pins.end(); ++it)
        if (it->path == path_ && it->identity == identity_) {
            pins.erase(it);
            --pinCount;
            break;
        }
}

int32_t SameFile(const std::string& path, const FileIdentity& expected, const InputFile* held, int dir)
{
    const FileIdentity named = IdentityAt(path, dir);
    if (!named.Known())
        return errno == ENOENT || errno == ENOTDIR ? kResultRawChanged : kResultUnreadable;
    if (!(named == expected))
        return kResultRawChanged;
    if (!held)
        return kResultOk;
    const FileIdentity read = held->Identity();
    if (!read.Known())
        return kResultUnreadable;
    return read == expected ? kResultOk : kResultRawChanged;
}

int32_t RawFilePin::Check() const
{
    {
        std::lock_guard<std::mutex> lock(pinMutex);
        for (const Pinned& p : pins)
            if (p.path == path_ && p.identity == identity_ && p.changed)
                return kResultRawChanged;
    }
    return SameFile(path_, identity_);
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        close(fd_);
}

int32_t InputFile::Open(const std::string& path, int dir)
{
    static_assert(AT_FDCWD == -100);
    if (path.empty()) {
        errno = ENOENT;
        return kResultUnreadable;
    }
    fd_ = openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        return kResultUnreadable;
    struct stat st {};
    const bool looked = fstat(fd_, &st) == 0;
    // A raw file that changed under its read is not read on.
    const bool pinned = looked && (dir != AT_FDCWD || MatchesPin(path, st));
    if (!looked || !S_ISREG(st.st_mode) || !pinned) {
        const int error = !looked ? errno : !pinned ? ESTALE : 0;
        close(fd_);
        fd_ = -1;
        errno = error;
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
    // A file system may give less than asked for (network and user-space ones do): the rest is asked for
    // until the file ends.
    size_t got = 0;
    while (got < capacity) {
        const ssize_t n = read(fd_, buffer + got, capacity - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

bool InputFile::Identity(uint64_t& dev, uint64_t& ino) const
{
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

FileIdentity InputFile::Identity() const
{
    struct stat st {};
    return fd_ >= 0 && fstat(fd_, &st) == 0 ? IdentityOf(st) : FileIdentity{};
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

bool FolderWritable(const std::string& folder, std::string* why)
{
    const std::string f = folder.empty() ? std::string(".") : folder;
    // A missing or unwritable folder is said as such; a look that fails otherwise tells nothing.
    auto untold = [&](std::initializer_list<int> known) {
        if (why && std::find(known.begin(), known.end(), errno) == known.end())
            *why = f + ": whether the output folder is there and writable could not be told (" +
                   std::strerror(errno) + ")";
        return false;
    };
    struct stat st {};
    if (stat(f.c_str(), &st) != 0)
        return untold({ENOENT, ENOTDIR, EACCES, ELOOP, ENAMETOOLONG});
    if (!S_ISDIR(st.st_mode))
        return false;
    return access(f.c_str(), W_OK | X_OK) == 0 || untold({EACCES, EROFS, EPERM});
}

namespace {
constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;

uint64_t Mixed(uint64_t hash, uint64_t word)
{
    hash = (hash ^ word) * kMix;
    return hash ^ (hash >> 32);
}

// Little-endian whatever the machine.
uint64_t WordAt(const char* p)
{
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, sizeof word);
    } else {
        for (unsigned k = 0; k < 8; ++k)
            word |= uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
    }
    return word;
}
} // namespace

void ContentCheck::Blocks(const char* data, size_t size)
{
    for (; size >= kBlock; data += kBlock, size -= kBlock)
        for (unsigned k = 0; k < 4; ++k)
            lanes_[k] = Mixed(lanes_[k], WordAt(data + 8 * k));
}

void ContentCheck::Add(const char* data, size_t size)
{
    total_ += size;
    if (have_ > 0) {
        const size_t take = std::min(kBlock - have_, size);
        std::memcpy(block_ + have_, data, take);
        have_ += take;
        data += take;
        size -= take;
        if (have_ < kBlock)
            return;
        Blocks(block_, kBlock);
        have_ = 0;
    }
    const size_t whole = size - size % kBlock;
    Blocks(data, whole);
    std::memcpy(block_, data + whole, size - whole);
    have_ = size - whole;
}

uint64_t ContentCheck::Value() const
{
    char tail[kBlock + 8] = {};
    std::memcpy(tail, block_, have_);
    uint64_t h = total_;
    for (const uint64_t lane : lanes_)
        h = Mixed(h, lane);
    for (size_t at = 0; at < have_; at += 8)
        h = Mixed(h, WordAt(tail + at));
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

std::string EscapeName(const std::string& name)
{
    return platform::Escaped(name, platform::NameText::kAscii);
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

std::string Reason(int error)
{
    return std::strerror(error ? error : EIO);
}

constexpr char kHiddenMark[] = ".kvl";
constexpr char kNewTail[] = ".new";
constexpr char kOldTail[] = ".old";
constexpr char kJournalPrefix[] = ".kvl-";
constexpr char kJournalTail[] = ".set";
constexpr char kJournalMagic[] = "kvl output set journal 2";

// Hidden names beside a target carry the writing process's id and a count, so that no two runs pick the
// same one: "." name ".kvl" pid "-" count tail, the name cut where the whole would be longer than a file
// name can be. What is removed or moved later is found through a journal, never by its name alone.
std::string HiddenName(const std::string& name, const char* tail)
{
    static std::atomic<unsigned> counter{0};
    const std::string mark = kHiddenMark + std::to_string(getpid()) + "-" + std::to_string(counter++) + tail;
    return "." + name.substr(0, std::min(name.size(), NAME_MAX - 1 - mark.size())) + mark;
}

// A name inside one folder: no path, no way out of it.
bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= NAME_MAX &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// "digits-digits" from `from` to `to`; the first number is given.
bool PidAndCount(const std::string& text, size_t from, size_t to, std::string& pid)
{
    const size_t dash = text.find('-', from);
    if (dash == std::string::npos || dash >= to || dash == from || dash + 1 == to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (i != dash && (text[i] < '0' || text[i] > '9'))
            return false;
    pid = text.substr(from, dash - from);
    return true;
}

// The target and the writer's id of a hidden name of this program's pattern with the tail given.
bool HiddenParts(const std::string& hidden, const std::string& tail, std::string& target, std::string& pid)
{
    if (!PlainName(hidden) || hidden.size() <= tail.size() + 1 || hidden[0] != '.' ||
        hidden.compare(hidden.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const size_t end = hidden.size() - tail.size();
    const size_t mark = hidden.rfind(kHiddenMark, end);
    if (mark == std::string::npos || mark < 2)
        return false;
    target = hidden.substr(1, mark - 1);
    return PlainName(target) && PidAndCount(hidden, mark + sizeof kHiddenMark - 1, end, pid);
}

// Whether hidden is a name that process pid gives beside target, with that tail.
bool HiddenFor(const std::string& hidden, const std::string& tail, const std::string& target,
               const std::string& pid)
{
    std::string named, writer;
    if (!HiddenParts(hidden, tail, named, writer) || writer != pid)
        return false;
    return named == target || (hidden.size() == NAME_MAX && named.size() < target.size() &&
                               target.compare(0, named.size(), named) == 0);
}

// A journal's name: ".kvl-" pid "-" count ".set".
bool JournalName(const std::string& name, std::string& pid)
{
    const std::string prefix = kJournalPrefix, tail = kJournalTail;
    return name.size() > prefix.size() + tail.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
           PidAndCount(name, prefix.size(), name.size() - tail.size(), pid);
}

// What a name in the folder is: missing, there (st filled) or not to be told (errno says why).
enum class Look { kMissing, kFound, kFailed };

Look LookAt(int dir, const std::string& name, struct stat& st)
{
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Look::kFound;
    return errno == ENOENT ? Look::kMissing : Look::kFailed;
}

uint64_t ChangeTime(const struct stat& st)
{
    return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
}

// Which file a name stands for: the very file, not one made since that got its number or name. A new file
// is told by its bytes (stamp: their check), a file set aside by its time of change (stamp), both also by
// their size.
struct Proof {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t size = 0;
    uint64_t stamp = 0;
    bool exists = false;
    bool SameNode(const struct stat& st) const { return exists && st.st_dev == dev && st.st_ino == ino; }
};

Proof ProofOf(const struct stat& st, uint64_t stamp)
{
    return {st.st_dev, st.st_ino, st.st_size, stamp, true};
}

// Whether name is the file proof describes: kFound, kMissing (no file, or another one) or kFailed. A new
// file is read through unless pinned (its writer holds it open, so that its number cannot be given out
// again).
Look Proved(int dir, const std::string& name, const Proof& proof, bool byBytes, bool pinned)
{
    struct stat st {};
    const Look look = LookAt(dir, name, st);
    if (look != Look::kFound)
        return look;
    if (!proof.SameNode(st) || st.st_size != proof.size)
        return Look::kMissing;
    if (!byBytes)
        return ChangeTime(st) == proof.stamp ? Look::kFound : Look::kMissing;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1)
        return Look::kMissing;
    if (pinned)
        return Look::kFound;
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Look::kFailed;
    ContentCheck check;
    std::string buffer(1 << 20, '\0');
    Look result = fstat(fd, &st) == 0 && proof.SameNode(st) ? Look::kFound : Look::kFailed;
    while (result == Look::kFound) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = Look::kFailed;
        if (n <= 0)
            break;
        check.Add(buffer.data(), static_cast<size_t>(n));
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    if (result == Look::kFound && check.Value() != proof.stamp)
        result = Look::kMissing;
    return result;
}

// One file of a set as the journal names it, in the set's folder.
struct SetFile {
    std::string target, temp, aside; // aside empty when the target did not exist
    Proof fresh;                     // the new file
    Proof earlier;                   // the file it replaces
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

std::string ProofText(const Proof& p)
{
    if (!p.exists)
        return "- - - -";
    char stamp[20];
    std::snprintf(stamp, sizeof stamp, "%016llx", static_cast<unsigned long long>(p.stamp));
    return std::to_string(p.dev) + " " + std::to_string(p.ino) + " " + std::to_string(p.size) + " " + stamp;
}

std::string FileLine(const SetFile& f)
{
    return Checked("file " + EscapeName(f.target) + " " + EscapeName(f.temp) + " " + ProofText(f.fresh) + " " +
                   (f.aside.empty() ? std::string("-") : EscapeName(f.aside)) + " " + ProofText(f.earlier));
}

// What a journal holds: the hidden temporary files of a set being written, and the set once it is put
// in place (complete only when all its lines made it).
struct JournalText {
    std::vector<std::string> temps;
    std::vector<SetFile> files;
    size_t setSize = 0;
    bool setBegun = false;
};

enum class Parsed { kNotOurs, kCut, kJournal };

// A journal, one cut short before its first line was whole (ours to remove), or something else.
Parsed ParseJournal(const std::string& text, JournalText& j)
{
    const std::string magic = Checked(kJournalMagic) + "\n";
    if (text.size() < magic.size())
        return magic.compare(0, text.size(), text) == 0 ? Parsed::kCut : Parsed::kNotOurs;
    if (text.compare(0, magic.size(), magic) != 0)
        return Parsed::kNotOurs;
    std::vector<std::vector<std::string>> lines;
    for (size_t at = magic.size(); at < text.size();) {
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
    auto proof = [](const std::vector<std::string>& l, size_t at, Proof& p) {
        if (l[at] == "-")
            return l[at + 1] == "-" && l[at + 2] == "-" && l[at + 3] == "-";
        char* end = nullptr;
        p.dev = static_cast<dev_t>(std::strtoull(l[at].c_str(), &end, 10));
        p.ino = static_cast<ino_t>(std::strtoull(l[at + 1].c_str(), &end, 10));
        p.size = std::strtoll(l[at + 2].c_str(), &end, 10);
        p.stamp = std::strtoull(l[at + 3].c_str(), &end, 16);
        p.exists = true;
        return true;
    };
    for (const auto& l : lines) {
        std::string a, b, c;
        SetFile f;
        if (l.size() == 2 && l[0] == "temp" && UnescapeName(l[1], a)) {
            j.temps.push_back(a);
        } else if (l.size() == 2 && l[0] == "set" && !j.setBegun) {
            j.setBegun = true;
            j.setSize = std::strtoul(l[1].c_str(), nullptr, 10);
        } else if (l.size() == 12 && l[0] == "file" && j.setBegun && UnescapeName(l[1], f.target) &&
                   UnescapeName(l[2], f.temp) && proof(l, 3, f.fresh) &&
                   (l[7] == "-" || UnescapeName(l[7], f.aside)) && proof(l, 8, f.earlier)) {
            j.files.push_back(std::move(f));
        } else {
            break;
        }
    }
    return Parsed::kJournal;
}

// The first name a journal lists that is not a name its writer (process pid) gives in this folder; empty
// when there is none.
std::string StrangeName(const JournalText& j, const std::string& pid)
{
    std::string target, writer;
    for (const std::string& temp : j.temps)
        if (!HiddenParts(temp, kNewTail, target, writer) || writer != pid)
            return temp;
    for (const SetFile& f : j.files) {
        if (!PlainName(f.target) || !f.fresh.exists)
            return f.target;
        if (!HiddenFor(f.temp, kNewTail, f.target, pid))
            return f.temp;
        if (f.aside.empty() != !f.earlier.exists)
            return f.aside.empty() ? f.target : f.aside;
        if (!f.aside.empty() && !HiddenFor(f.aside, kOldTail, f.target, pid))
            return f.aside;
    }
    return {};
}

// What Settle found of one file of a set.
struct SettleState {
    Look target = Look::kMissing, fresh = Look::kMissing, aside = Look::kMissing, temp = Look::kMissing;
    struct stat st {};
};

// Brings a set to one whole state: every new file kept and the set-aside copies removed when all new files
// are in place (and undo is not asked), else every earlier file back. Only files proved to be the very
// ones the set wrote or set aside are touched; where a look fails, what depends on it is left for the next
// run. False when something was not done; report gets each such thing. states holds one entry per file,
// made by the caller: where nothing fails, settling a set whose new files are held open asks for no
// memory, so that the last steps of a commit cannot fail for want of it.
bool Settle(int dir, const std::vector<SetFile>& files, bool undo, bool pinned,
            const std::function<void(const std::string&)>& report, std::vector<SettleState>& states)
{
    bool complete = !undo, looked = true;
    for (size_t i = 0; i < files.size(); ++i) {
        const SetFile& f = files[i];
        SettleState& s = states[i];
        // Each look's own error: the looks after a failed one set errno again.
        int errors[3] = {};
        s.target = LookAt(dir, f.target, s.st);
        s.fresh = s.target == Look::kFound ? Proved(dir, f.target, f.fresh, true, pinned) : s.target;
        errors[0] = errno;
        s.aside = f.aside.empty() ? Look::kMissing : Proved(dir, f.aside, f.earlier, false, false);
        errors[1] = errno;
        s.temp = Proved(dir, f.temp, f.fresh, true, pinned);
        errors[2] = errno;
        const std::tuple<Look, const std::string*, int> looks[] = {
            {s.fresh, &f.target, errors[0]}, {s.aside, &f.aside, errors[1]}, {s.temp, &f.temp, errors[2]}};
        for (const auto& [look, name, error] : looks)
            if (look == Look::kFailed) {
                report(*name + ": could not be examined (" + Reason(error) + "); it is left as it is");
                looked = false;
            }
        complete = complete && s.fresh == Look::kFound;
    }
    // Whether the set is whole cannot be told: nothing is touched.
    if (!looked && !undo)
        return false;
    bool ok = looked;
    auto refuse = [&](const std::string& what) {
        report(what);
        ok = false;
    };
    // What failed is put into words only when it failed (what: a callable giving the words).
    auto act = [&](bool done, const auto& what) {
        if (!done) {
            const int error = errno;
            report(what(Reason(error)));
            ok = false;
        }
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const SetFile& f = files[i];
        const SettleState& s = states[i];
        if (s.fresh == Look::kFailed || s.aside == Look::kFailed)
            continue;
        auto putBack = [&] {
            errno = 0;
            act(Hook("putback", i) && renameat(dir, f.aside.c_str(), dir, f.target.c_str()) == 0,
                [&](const std::string& why) {
                    return f.target + ": the earlier file could not be put back (" + why +
                           "); it is kept as " + f.aside;
                });
        };
        errno = 0;
        if (complete || (s.aside == Look::kFound && s.target == Look::kFound && f.earlier.SameNode(s.st))) {
            // The set is whole, or the earlier file never left its name: the copy goes.
            if (s.aside == Look::kFound)
                act(Hook("drop", i) && unlinkat(dir, f.aside.c_str(), 0) == 0, [&](const std::string& why) {
                    return f.aside + ": the copy of the earlier " + f.target + " could not be removed (" +
                           why + ")";
                });
        } else if (s.fresh == Look::kFound) {
            if (s.aside == Look::kFound)
                putBack();
            else if (f.earlier.exists)
                refuse(f.target + ": the earlier file could not be put back (its copy " + f.aside +
                               " is gone)");
            else
                act(Hook("unlink", i) && unlinkat(dir, f.target.c_str(), 0) == 0,
                    [&](const std::string& why) {
                        return f.target + ": could not be removed (" + why + ")";
                    });
        } else if (s.aside == Look::kFound) {
            if (s.target == Look::kMissing)
                putBack();
            else
                refuse(f.target + ": another file took its name meanwhile; the earlier file is kept as " +
                               f.aside);
        }
        if (s.temp == Look::kFound)
            act(unlinkat(dir, f.temp.c_str(), 0) == 0,
                [&](const std::string& why) { return f.temp + ": could not be removed (" + why + ")"; });
    }
    return ok;
}

// Whether every target of an undone set holds what it held before the set: kFound (the earlier file, or no
// file of the set where there was none), kMissing (not so) or kFailed (a look failed).
Look EarlierBack(int dir, const std::vector<SetFile>& files)
{
    Look all = Look::kFound;
    for (const SetFile& f : files) {
        struct stat st {};
        Look look =
            f.earlier.exists ? Proved(dir, f.target, f.earlier, false, false) : LookAt(dir, f.target, st);
        // Where there was none, any file but the new one is no file of the set.
        if (!f.earlier.exists && look == Look::kFound)
            look = f.fresh.SameNode(st) ? Look::kMissing : Look::kFound;
        else if (!f.earlier.exists && look == Look::kMissing)
            look = Look::kFound;
        if (look == Look::kFailed)
            all = Look::kFailed;
        else if (look == Look::kMissing)
            return Look::kMissing;
    }
    return all;
}

// Reads a file of the folder, not through a link, when it is a regular file of this user with one name:
// kFound (text filled), kMissing (gone, or not such a file) or kFailed.
Look ReadOwnFile(int dir, const std::string& name, std::string& text, bool& foreign)
{
    foreign = false;
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? Look::kMissing : Look::kFailed;
    struct stat st {};
    Look look = Look::kFound;
    if (fstat(fd, &st) != 0)
        look = Look::kFailed;
    else if (!S_ISREG(st.st_mode) || st.st_size >= (1 << 24))
        look = Look::kMissing;
    else if (st.st_uid != geteuid() || st.st_nlink != 1)
        foreign = true;
    text.assign(look == Look::kFound ? static_cast<size_t>(st.st_size) : 0, '\0');
    size_t done = 0;
    while (look == Look::kFound && done < text.size()) {
        const ssize_t n = read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            look = Look::kFailed;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    text.resize(done);
    return look;
}

// The names in the folder that start like a journal; false when the folder could not be listed whole.
bool ListJournals(int dir, std::vector<std::string>& found)
{
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!listing) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    const std::string prefix = kJournalPrefix;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(listing);
        if (!e)
            break;
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            found.emplace_back(e->d_name);
    }
    const int error = errno;
    closedir(listing);
    std::sort(found.begin(), found.end());
    errno = error;
    return error == 0;
}

// Completes or undoes the set of every journal of this user's conversions in the (locked) folder, then
// removes the journal. A journal that names anything but this folder's hidden files and targets, or that
// belongs to someone else, is left alone and refused; files that merely have a journal's name are left.
bool Recover(int dir, const std::string& shown, const std::function<void(const std::string&)>& report)
{
    std::vector<std::string> found;
    if (!ListJournals(dir, found)) {
        // The C library's own memory for the listing refused: said as any allocation that fails.
        if (errno == ENOMEM)
            throw std::bad_alloc();
        report("the folder could not be listed (" + Reason(errno) + ")");
        return false;
    }
    bool ok = true;
    for (const std::string& n : found) {
        std::string pid, text;
        bool foreign = false;
        // A named temporary file of a run that ended goes; one that cannot be removed is said, and stays no
        // danger to a set.
        if (LeftTemporaryName(n))
            RemoveLeftTemporary(dir, n, [&](const std::string& text) {
                std::fprintf(stderr, "%s/%s\n", shown.c_str(), text.c_str());
            });
        if (!JournalName(n, pid))
            continue;
        const Look look = ReadOwnFile(dir, n, text, foreign);
        if (look == Look::kFailed) {
            report(n + ": could not be read (" + Reason(errno) + ")");
            ok = false;
            continue;
        }
        JournalText j;
        const Parsed parsed = look == Look::kFound ? ParseJournal(text, j) : Parsed::kNotOurs;
        if (parsed == Parsed::kNotOurs)
            continue;
        if (foreign) {
            report(n + ": the journal of a conversion of another user (or with other names) is left alone");
            ok = false;
            continue;
        }
        if (const std::string strange = parsed == Parsed::kJournal ? StrangeName(j, pid) : std::string();
            !strange.empty()) {
            report(n + ": names " + EscapeName(strange) +
                   ", which is no file a conversion writes in this folder; the journal is left alone");
            ok = false;
            continue;
        }
        if (j.setBegun && j.files.size() > j.setSize) {
            report(n + ": lists " + std::to_string(j.files.size()) + " files for a set of " +
                   std::to_string(j.setSize) + ", which no conversion writes; the journal is left alone");
            ok = false;
            continue;
        }
        bool settled = true;
        // Without the whole set listed, no rename had begun: only temporary files are left.
        if (j.setBegun && j.files.size() == j.setSize) {
            std::vector<SettleState> states(j.files.size());
            settled = Settle(dir, j.files, false, false, report, states);
        }
        for (const std::string& temp : j.temps) {
            // Listed before it was made: a file of this user with one name at a hidden name of the writer.
            struct stat st {};
            const Look t = LookAt(dir, temp, st);
            const bool ours = t == Look::kFound && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
            if (t == Look::kFailed || (ours && unlinkat(dir, temp.c_str(), 0) != 0)) {
                report(temp + ": could not be removed (" + Reason(errno) + ")");
                settled = false;
            }
        }
        if (settled && !(Hook("done", 0) && unlinkat(dir, n.c_str(), 0) == 0)) {
            report(n + ": could not be removed (" + Reason(errno) + ")");
            settled = false;
        }
        ok = ok && settled;
    }
    return ok;
}
} // namespace

bool RepairFolder(const std::string& folder, std::string& failure)
{
    struct stat st {};
    if (stat(folder.empty() ? "." : folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return true;
    OutputSet set;
    if (set.Open(folder))
        return true;
    failure = set.Failure();
    return false;
}

void OutputSet::SetStepHook(StepHook hook)
{
    stepHook = std::move(hook);
}

OutputSet::~OutputSet()
{
    try {
        Discard();
    } catch (const std::bad_alloc&) {
        // Only the words of a removal that failed: the journal that lists what is left stays.
    }
    if (dirFd_ >= 0)
        close(dirFd_);
}

void OutputSet::Fail(const std::string& path, int error)
{
    Fail(FileNameOf(path) + ": " + Reason(error));
}

void OutputSet::Fail(const std::string& path, const std::string& what, int error)
{
    Fail(FileNameOf(path) + ": " + what + " (" + Reason(error) + ")");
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

namespace {
bool WriteAll(int fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
} // namespace

bool OutputSet::Open(const std::string& folder)
{
    if (open_)
        return ready_;
    open_ = true;
    folder_ = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    shown_ = folder.empty() ? std::string(".") : folder;
    while (shown_.size() > 1 && shown_.back() == '/')
        shown_.pop_back();
    dirFd_ = open(shown_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        Fail(shown_, errno);
        return false;
    }
    bool locked = flock(dirFd_, LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EWOULDBLOCK) {
        std::fprintf(stderr, "Another conversion is writing into %s; waiting for it to end\n", shown_.c_str());
        int r;
        while ((r = flock(dirFd_, LOCK_EX)) != 0 && errno == EINTR) {
        }
        locked = r == 0;
    }
    // Without the lock two conversions could put their sets in place at once: the folder is refused.
    if (!locked) {
        Fail(shown_ + ": the folder cannot be locked (" + Reason(errno) +
             "); no conversion writes into a folder where another one could be writing at the same time");
        return false;
    }
    HeldSignals held;
    ready_ = Recover(dirFd_, shown_, [&](const std::string& text) { Also(text); });
    if (!ready_)
        failure_ = "a conversion cut short in " + shown_ + " could not be put right: " + failure_;
    return ready_;
}

// The journal: made with its first line, then grown a line at a time.
bool OutputSet::Journal(const std::string& line, bool sync)
{
    if (journalFd_ < 0) {
        // A stop meanwhile waits until the journal is held, so that it never stays behind empty.
        HeldSignals held;
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && journalFd_ < 0; ++attempt) {
            journal_ = kJournalPrefix + std::to_string(getpid()) + "-" + std::to_string(counter++) + kJournalTail;
            journalFd_ =
                openat(dirFd_, journal_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (journalFd_ < 0 && errno != EEXIST)
                break;
        }
        if (journalFd_ < 0) {
            Fail(journal_, "the journal of the set could not be made", errno);
            journal_.clear();
            return false;
        }
        // Without room to hold it, a stopped run leaves the journal to the next one, which removes it.
        journalHeld_.Hold(dirFd_, journal_);
        const std::string magic = Checked(kJournalMagic) + "\n";
        if (!WriteAll(journalFd_, magic.data(), magic.size())) {
            Fail(journal_, "the journal of the set could not be written", errno);
            return false;
        }
        sync = true;
    }
    if (!WriteAll(journalFd_, line.data(), line.size())) {
        Fail(journal_, "the journal of the set could not be written", errno);
        return false;
    }
    if (sync && (fdatasync(journalFd_) != 0 || fsync(dirFd_) != 0)) {
        Fail(journal_, "the journal of the set could not be written to the disk", errno);
        return false;
    }
    return true;
}

int OutputSet::Begin(const std::string& targetPath)
{
    std::string folder, name;
    name = FileNameOf(targetPath);
    folder = targetPath.substr(0, targetPath.size() - name.size());
    if (!Open(folder))
        return -1;
    if (folder_ != (folder.empty() || folder.back() == '/' ? folder : folder + "/")) {
        Fail(targetPath, EXDEV);
        return -1;
    }
    if (!PlainName(name)) {
        Fail(targetPath, EINVAL);
        return -1;
    }
    Pending p;
    p.target = targetPath;
    // Unnamed where the file system allows it and the file can be linked by its descriptor at the end:
    // a killed run then leaves nothing. The same folder, so that the final rename never crosses file
    // systems.
    if (access("/proc/self/fd", X_OK) == 0 && Hook("unnamed", files_.size())) {
        p.fd = openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        p.unnamed = p.fd >= 0;
    }
    if (!p.unnamed) {
        // Listed in the journal before it is made, and held before a stop can leave it.
        HeldSignals held;
        for (int attempt = 0; p.fd < 0 && attempt < 100; ++attempt) {
            p.temp = HiddenName(name, kNewTail);
            if (!Journal(Checked("temp " + EscapeName(p.temp)) + "\n", false))
                return -1;
            p.fd = openat(dirFd_, p.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (p.fd < 0 && errno != EEXIST)
                break;
        }
        if (p.fd < 0) {
            Fail(targetPath, "its temporary file could not be made", errno);
            return -1;
        }
        // Without room to hold it, the journal that lists it outlives a stop: the next run removes both.
        if (!p.held.Hold(dirFd_, p.temp))
            journalHeld_.Release();
    }
    files_.push_back(std::move(p));
    Pending& added = files_.back();
    if (fchmod(added.fd, 0644) != 0) {
        Fail(targetPath, "its temporary file's permissions could not be set", errno);
        added.failed = true;
        return -1;
    }
    return static_cast<int>(files_.size()) - 1;
}

std::string OutputSet::Abandon()
{
    const size_t before = failure_.size();
    Discard();
    return failure_.substr(std::min(before + (before > 0 ? 2 : 0), failure_.size()));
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
    if (!WriteAll(p.fd, text.data(), text.size())) {
        Fail(p.target, errno);
        p.failed = true;
        return false;
    }
    p.check.Add(text.data(), text.size());
    p.written += text.size();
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
        return ready_ || !open_;
    bool ok = true;
    for (Pending& p : files_)
        ok = ok && !p.failed && Flush(p);
    // A stop asked for meanwhile waits until the set is in place or the earlier one back: one that comes
    // before the last rename undoes the set, one after it leaves the set whole.
    HeldSignals held;
    auto go = [&](const char* step, size_t i) {
        if (!Hook(step, i))
            Fail(files_[i].target, EIO);
        else if (HeldSignals::Stopped())
            Fail(files_[i].target, EINTR);
        else
            return true;
        return false;
    };
    auto failed = [&](const Pending& p) {
        Fail(p.target, errno);
        return false;
    };
    std::vector<SetFile> set;
    std::string lines = Checked("set " + std::to_string(files_.size())) + "\n";
    for (size_t i = 0; i < files_.size() && ok; ++i) {
        Pending& p = files_[i];
        SetFile f;
        f.target = FileNameOf(p.target);
        f.temp = p.unnamed ? HiddenName(f.target, kNewTail) : p.temp;
        struct stat st {};
        if (fstat(p.fd, &st) != 0) {
            ok = failed(p);
            break;
        }
        if (static_cast<uint64_t>(st.st_size) != p.written) {
            errno = EIO;
            ok = failed(p);
            break;
        }
        f.fresh = ProofOf(st, p.check.Value());
        const Look look = LookAt(dirFd_, f.target, st);
        // A folder of that name is never moved: the set fails, as its rename would.
        if (look == Look::kFailed || (look == Look::kFound && S_ISDIR(st.st_mode))) {
            if (look == Look::kFound)
                errno = EISDIR;
            ok = failed(p);
            break;
        }
        if (look == Look::kFound) {
            f.earlier = ProofOf(st, ChangeTime(st));
            f.aside = HiddenName(f.target, kOldTail);
        }
        lines += FileLine(f) + "\n";
        set.push_back(std::move(f));
    }
    // Every file reaches the disk before any takes its name, and so does the journal that lists them. All
    // are first set on their way at once (a hint: the fsync that follows is what counts), so that the waits
    // for each overlap; a journal left without its files' names (a crash meanwhile) is dropped by the next
    // run.
    for (Pending& p : files_)
        (void)sync_file_range(p.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    // What the steps after the journal need is had now: from the journal on, nothing asks for memory until
    // the set is whole or the earlier one back, so that a refused allocation can only come before it (and
    // the set is given up whole) and never leaves a set half in place.
    std::vector<std::string> fdPaths;
    std::vector<SettleState> states(set.size());
    if (ok) {
        for (const Pending& p : files_)
            fdPaths.push_back(p.unnamed ? "/proc/self/fd/" + std::to_string(p.fd) : std::string());
        targets_.reserve(targets_.size() + files_.size());
    }
    ok = ok && go("journal", 0) && Journal(lines, true);
    for (Pending& p : files_)
        if (ok && fsync(p.fd) != 0)
            ok = failed(p);
    if (!ok) {
        if (failure_.empty())
            Fail(files_.front().target, EIO);
        Discard();
        return false;
    }
    // From here on the journal outlives any stop: the next run in the folder finishes what it lists.
    journalHeld_.Release();
    settling_ = true;
    for (size_t i = 0; i < files_.size() && ok; ++i) {
        Pending& p = files_[i];
        ok = go("link", i);
        if (ok && p.unnamed &&
            linkat(AT_FDCWD, fdPaths[i].c_str(), dirFd_, set[i].temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
            ok = failed(p);
    }
    for (size_t i = 0; i < files_.size() && ok; ++i) {
        Pending& p = files_[i];
        const SetFile& f = set[i];
        ok = go("aside", i);
        // The file a target replaces keeps a second name until the set is whole: a second link where the
        // file system allows it (the target never goes missing), else a rename that replaces nothing; either
        // way the file proved to be the one the journal lists.
        if (ok && !f.aside.empty()) {
            if (linkat(dirFd_, f.target.c_str(), dirFd_, f.aside.c_str(), 0) != 0 &&
                (errno == EEXIST ||
                 renameat2(dirFd_, f.target.c_str(), dirFd_, f.aside.c_str(), RENAME_NOREPLACE) != 0)) {
                ok = failed(p);
            } else if (const Look look = Proved(dirFd_, f.aside, f.earlier, false, false); look != Look::kFound) {
                if (look == Look::kMissing)
                    errno = EEXIST;
                ok = failed(p);
            }
        }
        ok = ok && go("rename", i);
        if (ok && renameat(dirFd_, f.temp.c_str(), dirFd_, f.target.c_str()) != 0)
            ok = failed(p);
        if (ok)
            p.held.Release();
    }
    const bool undo = !ok;
    const auto report = [&](const std::string& text) { Also(text); };
    bool settled = Settle(dirFd_, set, undo, true, report, states);
    // A set that could not be settled keeps its journal for the next run.
    if (settled && !(Hook("done", 0) && unlinkat(dirFd_, journal_.c_str(), 0) == 0)) {
        Also(journal_ + ": could not be removed (" + Reason(errno) + ")");
        settled = false;
    }
    // What the folder holds now is said as it is, looked at anew where not all was done: a set that
    // replaced nothing had no earlier files. (A set whole and settled says nothing: it asks for no memory.)
    const bool replaced =
        std::any_of(set.begin(), set.end(), [](const SetFile& f) { return !f.aside.empty(); });
    const Look back = !settled && undo ? EarlierBack(dirFd_, set) : Look::kFound;
    const std::string next = settled && !undo ? std::string() : "the next conversion into " + shown_;
    if (back == Look::kMissing)
        Also(replaced ? "the earlier files are not all back: " + next + " puts them back"
                      : "the new files are not all removed: " + next + " removes them");
    else if (back == Look::kFailed)
        Also(std::string(replaced ? "whether the earlier files are all back"
                                  : "whether the new files are all removed") +
             " cannot be told: " + next + " puts the folder right");
    else if (!settled && undo)
        Also(std::string(replaced ? "the earlier files are as they were"
                                  : "none of the new files is left in the folder") +
             ", and " + next + " removes what is left of the set");
    else if (!settled)
        Also("the new files are in place, and " + next + " removes what is left of " +
             (replaced ? "the earlier ones" : "the set"));
    else if (undo)
        Also(replaced ? "the earlier files are as they were" : "none of the new files is left in the folder");
    settling_ = false;
    journal_.clear();
    for (Pending& p : files_) {
        if (!undo) {
            targets_.push_back(std::move(p.target)); // no copy: room for it was had before the journal
            p.temp.clear();
        }
    }
    Discard();
    return !undo && settled;
}

// Removes what a set that is not put in place leaves: its temporary files and its journal. One that cannot
// be removed keeps the journal that lists it, for the next run.
void OutputSet::Discard()
{
    // A commit cut short between its journal and its end (its words not had, where a step had failed too):
    // what it did is the journal's to finish or undo, in the next conversion into the folder.
    if (settling_) {
        for (Pending& p : files_)
            if (p.fd >= 0)
                close(p.fd);
        files_.clear();
        if (journalFd_ >= 0)
            close(journalFd_);
        journalFd_ = -1;
        journal_.clear();
        settling_ = false;
        return;
    }
    bool left = false;
    for (Pending& p : files_) {
        if (p.fd >= 0 && !p.temp.empty()) {
            struct stat mine {}, there{};
            const Look look = fstat(p.fd, &mine) == 0 ? LookAt(dirFd_, p.temp, there) : Look::kFailed;
            if (look == Look::kFailed ||
                (look == Look::kFound && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino &&
                 unlinkat(dirFd_, p.temp.c_str(), 0) != 0)) {
                Also(p.temp + ": could not be removed (" + Reason(errno) + ")");
                left = true;
            }
        }
        p.held.Release();
        if (p.fd >= 0)
            close(p.fd);
    }
    files_.clear();
    if (journalFd_ >= 0)
        close(journalFd_);
    journalFd_ = -1;
    journalHeld_.Release();
    if (!journal_.empty() && !left && unlinkat(dirFd_, journal_.c_str(), 0) != 0) {
        Also(journal_ + ": could not be removed (" + Reason(errno) + ")");
        left = true;
    }
    if (left)
        Also("the next conversion into " + shown_ + " removes what is left of the set");
    journal_.clear();
}

} // namespace readraw
