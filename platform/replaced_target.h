// A file replaced by one written beside it and renamed over it keeps what
// the user set on it: its permission bits go to the replacement, and a
// read-only file (platform/write_permission.h) is not replaced.
#pragma once

#include <cstdio>
#include <string>

// Creates the replacement of `target` beside it, under a temporary name of
// its own ("<target>.tmp<process>.<serial>", never an existing file, so
// that two writers of one target never share one), and registers it to be
// removed by a signal that ends the process (RemoveOnSignal). The stream,
// opened for writing, with `temporary` naming the file; null, with errno
// giving the cause and `temporary` empty, when it cannot be created.
std::FILE* CreateReplacementBeside(const std::string& target, std::string& temporary);

// Readies the replacement open at `descriptor` to take the place of
// `target`. False, with errno EACCES, when `target` is a read-only file
// (ReadOnlyFile); otherwise true, the replacement given the permission bits
// of an existing target.
bool ReadyReplacement(int descriptor, const std::string& target);
