// A file replaced by one written beside it and renamed over it keeps what
// the user set on it: a symbolic link stays a link and the file at the end
// of its chain (FinalLinkTarget) gets the new contents, its permission bits
// go to the replacement, and a read-only file (platform/write_permission.h)
// is not replaced.
#pragma once

#include <cstdio>
#include <string>

// Creates the replacement of `target` beside the file it finally names,
// under a temporary name of its own ("<file>.tmp<process>.<serial>", never
// an existing file, so that two writers of one target never share one),
// locked (flock) while it is open, and registers it to be removed by a
// signal that ends the process (RemoveOnSignal). The stream, opened for
// writing, with `temporary` naming the file; null, with errno giving the
// cause and `temporary` empty, when it cannot be created.
std::FILE* CreateReplacementBeside(const std::string& target, std::string& temporary);

// Readies the replacement open at `descriptor` to take the place of
// `target`. False, with errno EACCES, when `target` is a read-only file
// (ReadOnlyFile); otherwise true, the replacement given the permission bits
// of an existing target.
bool ReadyReplacement(int descriptor, const std::string& target);

// Renames the replacement `temporary` (made by CreateReplacementBeside)
// over the file it replaces and ends its registration for signals. False,
// with errno set, when the rename fails; the replacement then stays for the
// caller to remove.
bool PutReplacementInPlace(const std::string& temporary);

// Removes from `folder` the replacements left by processes that ended
// before putting them in place (killed, say): regular files of this user,
// named as CreateReplacementBeside names them, whose process no longer
// exists and that no process holds locked. A process of another machine
// that shares the folder may have the number of one that ended here: the
// caller holds the folder's lock (platform/project_lock.h), so that no run
// of ours writes there, and a file still being written is locked. Returns
// the number of files removed.
int RemoveAbandonedReplacements(const std::string& folder);
