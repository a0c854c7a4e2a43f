// A file replaced by one written beside it and renamed over it keeps what
// the user set on it: a symbolic link stays a link and the file at the end
// of its chain (FinalLinkTarget) gets the new contents, its permission bits
// go to the replacement, and a read-only file (platform/write_permission.h)
// is not replaced. Only a regular file is replaced: what is not one (a
// FIFO, a device, a socket, a folder; also at the end of a link) stays as
// it is, and the writer is refused before it writes anything. So is a file
// reached through a link that another user made in a shared sticky folder
// (platform/trusted_links.h).
//
// The replacement of "<folder>/<name>" is the hidden file
// "<folder>/.<name>.pelk-tmp-<process>-<serial>": a name that only this
// program makes and that names the file it replaces. A run that is killed
// leaves it; the next run that writes the same file removes it (and only
// it: no other file is ever taken for a replacement).
#pragma once

#include <cstdio>
#include <string>

// Whether `target` may be replaced by a file renamed over it: true when
// nothing is there (or a link to nothing) or, its links followed as the
// system follows them, a regular file; false, with errno EISDIR for a
// folder and kNotRegularFile (platform/regular_file.h) for anything else,
// which OpenFailureCause and WriteFailureText tell by what it is, and with
// kUntrustedLink when its path leads through a link that another user made
// in a folder shared with others (platform/trusted_links.h), which is
// never followed.
bool ReplaceableTarget(const std::string& target);

// Creates the replacement of `target` beside the file it finally names,
// under a temporary name of its own (never an existing file, so that two
// writers of one target never share one), locked (flock) while it is open,
// and registers it to be removed by a signal that ends the process
// (RemoveOnSignal). Replacements of that file left by ended runs are
// removed first (RemoveAbandonedReplacementsOf). The stream, opened for
// writing, with `temporary` naming the file; null, with errno giving the
// cause and `temporary` empty, when it cannot be created or `target` may
// not be replaced (ReplaceableTarget).
std::FILE* CreateReplacementBeside(const std::string& target, std::string& temporary);

// Readies the replacement open at `descriptor` to take the place of
// `target`. False, with errno EACCES, when `target` is a read-only file
// (ReadOnlyFile); otherwise true, the replacement given the permission bits
// of an existing target.
bool ReadyReplacement(int descriptor, const std::string& target);

// Renames the replacement `temporary` (made by CreateReplacementBeside)
// over the file it replaces and ends its registration for signals. False,
// with errno set, when the rename fails or what is there by now may not be
// replaced (ReplaceableTarget); the replacement then stays for the caller
// to remove.
bool PutReplacementInPlace(const std::string& temporary);

// Removes the replacements of the file `file` (no link: the file itself)
// that processes left when they ended before putting them in place (killed,
// say): the regular files of this user, with no other name, named as
// CreateReplacementBeside names a replacement of `file`, whose process no
// longer exists and that no process holds locked (as a writer on another
// machine sharing the folder does). Returns the number of files removed.
int RemoveAbandonedReplacementsOf(const std::string& file);
