// Reading input files safely and writing output files so that none is ever left half-written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Unfinished.h"

namespace readraw {

// What tells a file apart without reading it: the file (device, number) and its state (size, time of its
// last change, which any write, truncation or growth moves on).
struct FileIdentity {
    uint64_t dev = 0;
    uint64_t ino = 0;
    int64_t size = -1; // -1: not known
    int64_t changeSeconds = 0;
    int64_t changeNanoseconds = 0;
    bool Known() const { return size >= 0; }
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what is at path now (Known() false when it cannot be looked at; errno says why). A
// relative path is taken in the folder of the handle dir.
FileIdentity IdentityAt(const std::string& path, int dir = -100 /* AT_FDCWD */);

class InputFile;
// Whether path, and the file held when one is given, are still the file of expected, unchanged: kResultOk;
// kResultRawChanged for another file there, none, or a changed one; kResultUnreadable when a look failed
// (errno says why).
int32_t SameFile(const std::string& path, const FileIdentity& expected, const InputFile* held = nullptr,
                 int dir = -100 /* AT_FDCWD */);

// The raw file of a read, pinned by its name while the read lasts: every InputFile opened by that name then
// must be that very file, unchanged, or its open fails (errno ESTALE) and the change is noted as the read's
// failure (kResultRawChanged). Check() looks at the name once more at the end.
class RawFilePin {
public:
    explicit RawFilePin(const std::string& path);
    ~RawFilePin();
    RawFilePin(const RawFilePin&) = delete;
    RawFilePin& operator=(const RawFilePin&) = delete;
    const FileIdentity& Identity() const { return identity_; }
    // kResultRawChanged once an open found another file or a changed one, else what SameFile says of the
    // name now.
    int32_t Check() const;

private:
    std::string path_;
    FileIdentity identity_;
};

// An input file opened for reading: only regular files are accepted (a FIFO or device would block or
// never end), and the open itself never blocks.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // kResultOk, or kResultUnreadable (errno says why; 0 for an entry that is no regular file). A relative
    // path is taken in the folder of the handle dir.
    int32_t Open(const std::string& path, int dir = -100 /* AT_FDCWD */);
    // The file's device and number.
    bool Identity(uint64_t& dev, uint64_t& ino) const;
    // The file's identity now (Known() false when it cannot be looked at).
    FileIdentity Identity() const;
    int64_t Size() const { return size_; }
    // Bytes read into buffer: all asked for unless the file ends first; 0 at the end, -1 on a read error.
    int64_t Read(uint8_t* buffer, size_t capacity);
    // Moves the read position; false when the file does not allow it.
    bool Seek(int64_t offset);

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// Folder part for output: an empty folder means the current one.
std::string JoinPath(const std::string& folder, const std::string& name);
// The file's own name, without its folder.
std::string FileNameOf(const std::string& path);
// Whether the folder is there and writable; where that cannot be told (a look that fails otherwise than
// for a missing or unwritable folder), why says so.
bool FolderWritable(const std::string& folder, std::string* why = nullptr);

// A check of a file's bytes, the same however they are cut into pieces: four lanes of 64-bit words, so
// that it keeps up with the disk.
class ContentCheck {
public:
    void Add(const char* data, size_t size);
    uint64_t Value() const;

private:
    static constexpr size_t kBlock = 32;
    void Blocks(const char* data, size_t size);
    uint64_t lanes_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                          0x082EFA98EC4E6C89ull};
    char block_[kBlock] = {};
    size_t have_ = 0;
    uint64_t total_ = 0;
};

// Puts right what conversions cut short left in the folder (see OutputSet), taking and releasing its lock:
// true when there was nothing to do, the folder does not exist, or all is put right; else failure says why.
bool RepairFolder(const std::string& folder, std::string& failure);

// A name written where only visible ASCII may stand: every other byte, '%' and '\\' as %XX. Unescape
// gives the bytes back; false for a text no escape made.
std::string EscapeName(const std::string& name);
bool UnescapeName(const std::string& text, std::string& name);

// A set of output files written into unnamed temporary files in their targets' folder (hidden named ones
// where the file system has none) and put in place only when all of them are complete. One set at a time
// owns a folder (an advisory lock, taken by Open or the first Begin and held until the set ends; a folder
// that cannot be locked is refused); a journal in the folder, synced before the first rename, names the
// set's files, their hidden temporary names and the copies of the files they replace, so that a set cut
// short by a kill is completed (all new files in place) or undone whole by the next set in that folder,
// before anything else. Every step works on plain names inside the folder through one handle on it, and
// no symbolic link is followed. A set replaces the earlier one whole or not at all; only files the journal
// lists, proved to be the very files it wrote (size and a check of their bytes) or set aside (size and
// time of change), are ever removed or moved; a journal that names anything else is left alone and the
// folder refused.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Takes the folder (waiting, and saying so on stderr, while another set holds it) and puts right what
    // killed runs left there. False when something left there cannot be put right: Failure() says what.
    bool Open(const std::string& folder);
    // Starts a file in the open folder (opening its folder first when none is); its index for Append. -1
    // when no temporary file could be made or the folder could not be opened.
    int Begin(const std::string& targetPath);
    bool Append(int index, const std::string& text);
    // Flushes and moves every file into place; false (and the earlier files as they were) on any failure.
    bool Commit();
    // Gives up the files begun and not committed, as the end of the set does: what could not be removed
    // (left for the next conversion in the folder) is said in the text returned, empty when all went.
    std::string Abandon();
    // The files begun and not yet committed: the names a commit will put in place.
    std::vector<std::string> PendingTargets() const;
    const std::vector<std::string>& Targets() const { return targets_; }
    // The first failure: the file's name and the system's reason; empty when nothing failed.
    const std::string& Failure() const { return failure_; }
    // The folder the set commits through, once open (-1 before): what is there is looked at through it, so
    // that a folder renamed or replaced by another meanwhile changes nothing.
    int Folder() const { return dirFd_; }

    // Tests: called before each file step with the file's index: "journal" (0), "link", "aside", "rename",
    // "drop" (a replaced file's copy removed once the set is whole), "putback" (a replaced file back in
    // place), "unlink" (a new file of an undone set removed) and "done" (0, the journal removed); false makes
    // the step fail as a refusing file system would. Asked "unnamed" in Begin, false gives a named temporary
    // file, as on file systems without unnamed ones.
    using StepHook = std::function<bool(const char* step, size_t index)>;
    static void SetStepHook(StepHook hook);

private:
    struct Pending {
        int fd = -1;
        bool unnamed = false;
        std::string temp; // its hidden name in the folder, once it has one
        Unfinished held;  // ... removed when the process is told to stop
        std::string target;
        bool failed = false;
        std::string buffer;
        uint64_t written = 0;
        ContentCheck check; // of the bytes written
    };
    bool Write(Pending& p, const std::string& text);
    bool Flush(Pending& p);
    bool Journal(const std::string& line, bool sync);
    void Discard();
    void Fail(const std::string& path, int error);
    void Fail(const std::string& path, const std::string& what, int error);
    void Fail(const std::string& text);
    void Also(const std::string& text);

    StopSignals stop_;
    std::string folder_; // as given, ending in '/' unless empty
    std::string shown_;  // as messages name it
    bool open_ = false;
    bool ready_ = false; // the folder is held and put right
    bool settling_ = false; // the journal lists the set and its renames may have begun
    int dirFd_ = -1;      // the folder: every step goes through it, and it carries the lock
    std::string journal_; // this set's journal (a name in the folder), once it has one
    int journalFd_ = -1;
    Unfinished journalHeld_;
    std::vector<Pending> files_;
    std::vector<std::string> targets_;
    std::string failure_;
};

} // namespace readraw
