// Reading input files safely and writing output files so that none is ever left half-written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
bool FolderWritable(const std::string& folder);
// True when both paths name one existing file (links followed).
bool SameFile(const std::string& a, const std::string& b);

// A set of output files written into temporary files beside their targets and moved into place only
// when all of them are complete; whatever was not committed is removed.
class OutputSet {
public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Starts a file; its index for Append. -1 when no temporary file could be made.
    int Begin(const std::string& targetPath);
    bool Append(int index, const std::string& text);
    // Flushes and moves every file into place; false (and nothing left behind) on any failure.
    bool Commit();
    const std::vector<std::string>& Targets() const { return targets_; }

private:
    struct Pending {
        int fd = -1;
        std::string temp;
        std::string target;
        std::string buffer;
        bool failed = false;
    };
    bool Write(Pending& p, const std::string& text);
    bool Flush(Pending& p);
    void Discard();

    std::vector<Pending> files_;
    std::vector<std::string> targets_;
};

} // namespace readraw
