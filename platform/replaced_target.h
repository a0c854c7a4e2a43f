// A file replaced by one written beside it and renamed over it keeps what
// the user set on it: its permission bits go to the replacement, and a
// read-only file (platform/write_permission.h) is not replaced.
#pragma once

#include <string>

// Readies the replacement open at `descriptor` to take the place of
// `target`. False, with errno EACCES, when `target` is a read-only file
// (ReadOnlyFile); otherwise true, the replacement given the permission bits
// of an existing target.
bool ReadyReplacement(int descriptor, const std::string& target);
