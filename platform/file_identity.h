// Whether two paths name one file, and the file a path finally names, as
// the kernel resolves them: an existing file is known by its device and
// inode, so that "./x/../a", hard links and symbolic links to it are
// caught; a path that names no file yet is compared by the place it names.
// ".." is never tidied away by text: after a symbolic link or a folder that
// does not exist it leads elsewhere than the text says, or nowhere.
#pragma once

#include <string>

// The path that `path` finally names: a chain of symbolic links followed
// to its end (also to a target that does not exist yet), made absolute.
// A path that is no link comes back absolute and otherwise as given. Only
// "." parts and repeated separators are dropped; ".." stays, so that the
// kernel resolves it when the path is opened (through a link, or not at
// all when a folder before it is missing).
std::string FinalLinkTarget(const std::string& path);

// Whether `a` and `b` name the same file (the same directory entry, or
// the same file through links and hard links), or the same place for one
// that does not exist.
bool SameFileOrPlace(const std::string& a, const std::string& b);

// What tells one version of a file from another: the file (its device and
// inode), its size and its modification time to the nanosecond; all zero
// when there is no file at `path` (followed through links).
struct FileVersion {
  unsigned long long device = 0, inode = 0;
  long long size = 0, seconds = 0;
  long nanoseconds = 0;
  bool operator==(const FileVersion&) const = default;
};
FileVersion FileVersionOf(const std::string& path);
