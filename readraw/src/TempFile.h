// The unnamed temporary files the reading library keeps what it holds back in, so that memory stays
// bounded whatever the length of a recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace readraw {

// TMPDIR, else /tmp.
std::string TemporaryFolder();
// A new temporary file in the folder, open for reading and writing, that no name leads to; -1 and errno
// when the folder cannot take it. Where the file system has no unnamed files, a named one is made and
// removed at once. The named ones that earlier runs left in a folder (killed in between, or the removal
// refused) are removed at the process's first call for that folder, whatever file it then gets; a removal
// that fails is said on standard error.
int OpenTemporary(const std::string& folder);
// Whether a name in a folder is of a named temporary file.
bool LeftTemporaryName(const std::string& name);
// Removes the named temporary file of that name in the folder dir when it is a file of this user with one
// name that no living run holds; say gets what failed.
void RemoveLeftTemporary(int dir, const std::string& name,
                         const std::function<void(const std::string&)>& say);
// The n bytes written at the offset, short writes and interruptions continued; false and errno on failure.
bool WriteAt(int fd, const uint8_t* from, size_t n, uint64_t offset);
// Up to n bytes read at the offset into `got` (fewer at the file's end); false and errno on failure.
bool ReadAt(int fd, uint8_t* to, size_t n, uint64_t offset, size_t& got);

} // namespace readraw
