// A file replaced by one written beside it and renamed over it keeps what
// the user set on it: its permission bits go to the replacement, and a file
// this process may not write (a read-only file) is not replaced.
#pragma once

#include <string>

// Readies the replacement open at `descriptor` to take the place of
// `target`. False, with errno EACCES, when `target` is an existing file this
// process may not write; otherwise true, the replacement given the
// permission bits of an existing target.
bool ReadyReplacement(int descriptor, const std::string& target);
