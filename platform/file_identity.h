// Whether two paths name one file, and the file a path finally names. An
// existing file is known by its device and inode, so that "./x/../a",
// hard links and symbolic links to it are caught; a path that names no
// file yet is compared by its canonical form.
#pragma once

#include <string>

// The path that `path` finally names: a chain of symbolic links followed
// to its end (also to a target that does not exist yet), made absolute.
// A path that is no link comes back absolute and otherwise as given.
std::string FinalLinkTarget(const std::string& path);

// Whether `a` and `b` name the same file, or the same place for one that
// does not exist.
bool SameFileOrPlace(const std::string& a, const std::string& b);
