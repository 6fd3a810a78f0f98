// Module paths, folders and file search.
#pragma once

#include <string>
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
