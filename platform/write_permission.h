// Whether a writer may replace a file that exists: one rule for every writer
// of the suite, whoever runs it. A file whose mode has no write bit is
// read-only even for an administrator, whom the system would let write it;
// a file this process may not write is read-only too. Header-only, so that
// the console tools share it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Whether a mode forbids writing to everyone: it has no write bit.
inline bool ModeForbidsWriting(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Whether the existing regular file `path`, with status `existing`, must not
// be replaced.
inline bool ReadOnlyFile(const std::string& path, const struct stat& existing) {
  return S_ISREG(existing.st_mode) && (ModeForbidsWriting(existing.st_mode) || access(path.c_str(), W_OK) != 0);
}

// Whether `path` (its links followed) names an existing regular file that
// must not be replaced; false when there is no such file.
inline bool ReadOnlyFile(const std::string& path) {
  struct stat existing {};
  return stat(path.c_str(), &existing) == 0 && ReadOnlyFile(path, existing);
}
