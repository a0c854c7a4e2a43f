// Why a file could not be opened, in words a user can act on.
#pragma once

#include <string>

// The system's description of the errno value `error`, as the end of a
// sentence: "input/output error".
std::string SystemCause(int error);

// The cause of a refusal of `path` with `error` while the file system still
// shows it: "it is a folder, not a file" for EISDIR, NotRegularFileCause for
// kNotRegularFile (platform/regular_file), UntrustedLinkCause for
// kUntrustedLink (platform/trusted_links). Empty for any other error, and
// when the file system does not show that cause: errno then holds what an
// earlier failure left there.
std::string RefusalCause(const std::string& path, int error);

// The cause of a failed open (or of a failed write of the file opened) of
// `path`, from what the file system shows now and from `error`, the errno
// value of the failure: "the folder '<folder>' does not exist", "it is a
// folder, not a file", "the file does not exist", "you have no permission to
// read it", "it is a FIFO, not a regular file" (a reader's refusal, see
// platform/regular_file), that it is reached through a symbolic link that
// another user made in a shared folder (platform/trusted_links), what
// stands in the way of writing it (the file
// system, the folder or the file is read-only: WriteObstacleCause), "the
// disk is full" and the like. Empty when neither tells.
std::string OpenFailureCause(const std::string& path, int error);

// What to do about it where that is plain: for a file that cannot be
// written, make writable what stands in the way (WriteObstacleWayOut), or
// have the link removed, or work elsewhere. Empty otherwise.
std::string OpenFailureWayOut(const std::string& path, int error);
