// Reading input files safely and writing output files so that none is ever left half-written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Unfinished.h"

namespace readraw {

// An input file opened for reading: only regular files are accepted (a FIFO or device would block or
// never end), and the open itself never blocks.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // kResultOk, or kResultUnreadable.
    int32_t Open(const std::string& path);
    int64_t Size() const { return size_; }
    // Bytes read into buffer, 0 at the end, -1 on a read error.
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
bool FolderWritable(const std::string& folder);
// True when both paths name one existing file (links followed).
bool SameFile(const std::string& a, const std::string& b);

// A set of output files written into unnamed temporary files in their targets' folders (hidden named ones
// where the file system has none: removed when the process is told to stop, and by a later run when it was
// killed) and put in place only when all of them are complete. The files they replace are kept aside until
// the whole set is in place and put back when it cannot be: a set replaces the earlier one whole or not at
// all; whatever was not committed is removed.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Starts a file; its index for Append. -1 when no temporary file could be made.
    int Begin(const std::string& targetPath);
    bool Append(int index, const std::string& text);
    // Flushes and moves every file into place; false (and the earlier files as they were) on any failure.
    bool Commit();
    const std::vector<std::string>& Targets() const { return targets_; }
    // The first failure: the file's name and the system's reason; empty when nothing failed.
    const std::string& Failure() const { return failure_; }

    // Tests: called before each step of a commit ("link", "aside", "rename") with the file's index; false
    // makes the step fail as a refusing file system would. Asked "unnamed" in Begin, false gives a named
    // temporary file, as on file systems without unnamed ones.
    using StepHook = std::function<bool(const char* step, size_t index)>;
    static void SetStepHook(StepHook hook);

private:
    struct Pending {
        int fd = -1;
        bool unnamed = false;
        std::string temp; // its hidden name, once it has one
        Unfinished held;  // ... removed when the process is told to stop
        std::string target;
        std::string aside; // the file it replaces, while the set is put in place
        bool asideByRename = false;
        bool placed = false;
        std::string buffer;
        bool failed = false;
    };
    bool Write(Pending& p, const std::string& text);
    bool Flush(Pending& p);
    bool Step(const char* step, size_t index, Pending& p);
    bool Name(Pending& p);
    bool PutAside(Pending& p);
    void Undo();
    void Discard();
    void Fail(const std::string& path, int error);

    StopSignals stop_;
    std::vector<Pending> files_;
    std::vector<std::string> targets_;
    std::string failure_;
};

} // namespace readraw
