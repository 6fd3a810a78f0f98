// Module paths, folders and file search.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Export.h"

namespace platform {

// Full path of the shared library (or program) that contains the given address; empty when unknown.
PLATFORM_API std::string ModulePathOf(const void* address);
// Full path of the running program.
PLATFORM_API std::string ProgramPath();
// Folder part of a path, with its trailing '/'; empty when the path has no folder.
PLATFORM_API std::string FolderOf(const std::string& path);
// File name part of a path.
PLATFORM_API std::string FileNameOf(const std::string& path);

// What of a name stands as it is where the name is written as text; every other byte is written %XX
// (capital hex digits).
enum class NameText {
    // Visible ASCII, but '%' and '\\': a name in an ASCII file or a journal, read back byte for byte.
    kAscii,
    // Whole UTF-8 characters that print, but '%': a name in a message. Control characters (C0, DEL, C1, the
    // line and paragraph separators), the byte-order mark and bytes that are no UTF-8 are escaped, so a name can neither act on a
    // terminal nor begin a line of its own; '%' is escaped too, so that no two names are shown alike.
    kShown,
};
// The bytes at the start of text that stand as they are (one character), 0 when its first byte is escaped.
PLATFORM_API size_t KeptBytes(std::string_view text, NameText as);
// The text with every byte that does not stand as it is written %XX.
PLATFORM_API std::string Escaped(std::string_view text, NameText as);

// Why an entry of the mode (st_mode) that is no regular file is not read: "it is a FIFO, not a regular file".
PLATFORM_API std::string NotRegularFile(unsigned mode);

struct FoundFile {
    std::string name;     // file name only
    std::string fullPath; // folder + name
    bool isDirectory;
    bool isRegularFile; // a regular file that is not reached through a symbolic link
};

// Entries of one folder whose names match a wildcard pattern ('?' one character, '*' any run),
// letters compared without regard to case; "." and ".." never; sorted by name. listed, when given, tells
// whether the folder was listed whole (false when it could not be opened or read, or an entry looked at).
PLATFORM_API std::vector<FoundFile> FindFiles(const std::string& folder, const std::string& pattern,
                                              bool* listed = nullptr);

} // namespace platform

namespace platform {
// Deletes a regular file; refuses anything else (folders, symbolic links). True when removed.
PLATFORM_API bool RemoveRegularFile(const std::string& fullPath);
} // namespace platform
