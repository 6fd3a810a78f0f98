// The unnamed temporary files the reading library keeps what it holds back in, so that memory stays
// bounded whatever the length of a recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace readraw {

// TMPDIR, else /tmp.
std::string TemporaryFolder();
// A new temporary file in the folder, open for reading and writing, that no name leads to; -1 and errno
// when the folder cannot take it.
int OpenTemporary(const std::string& folder);
// The n bytes written at the offset, short writes and interruptions continued; false and errno on failure.
bool WriteAt(int fd, const uint8_t* from, size_t n, uint64_t offset);
// Up to n bytes read at the offset into `got` (fewer at the file's end); false and errno on failure.
bool ReadAt(int fd, uint8_t* to, size_t n, uint64_t offset, size_t& got);

} // namespace readraw
