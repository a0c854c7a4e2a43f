// The lock that the lock files of folders (platform/lock_file.h) and the
// marks of open projects (platform/project_open_mark.h) take: a lock of an
// open file (an open file description lock, F_OFD_SETLK), not of the
// process, on a file that another process may remove or replace at its path
// at any moment. Both take it in the same steps: open the file, lock it,
// check that it is still the file at its path (else close it, which gives
// the lock back, and try again), a moment later when another holds it in
// the way, within one budget of tries; and both remove their file only
// while they hold it and it is still the file at its path.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace openfilelock {

// The tries a taking makes before it gives up, a moment apart
// (PauseBeforeTryingAgain) when the lock was in the way.
inline constexpr int kTries = 200;
void PauseBeforeTryingAgain();

// Whether two statuses are those of one file.
bool SameFile(const struct stat& a, const struct stat& b);

// Whether the file open at `descriptor` is still the one at `path` (not
// removed, nor replaced by another file).
bool StillAt(int descriptor, const std::string& path);

// Locks `length` bytes from `start` (0: to the end and beyond) of the file
// open at `descriptor` for `type` (F_RDLCK, F_WRLCK; F_UNLCK unlocks them):
// 0; EAGAIN when another open file holds a lock in the way; else the errno
// value of a file system that takes no such locks.
int Lock(int descriptor, short type, off_t start = 0, off_t length = 0);

enum class Taken {
  kHeld,      // locked, and still the file at its path
  kInTheWay,  // another open file holds a lock in the way
  kMoved,     // locked, but removed or replaced at its path meanwhile: close it and try again
  kNoLocks,   // the file system takes no such locks (errno tells why)
};
// Lock, then StillAt.
Taken LockAt(int descriptor, const std::string& path, short type, off_t start = 0, off_t length = 0);

// The lock of another open file that a lock of `type` on those bytes would
// meet, in `inTheWay` (its l_type F_UNLCK when none would); false when the
// file system cannot tell. Never the locks of the open file at `descriptor`.
bool FindLockInTheWay(int descriptor, struct flock& inTheWay, short type, off_t start = 0, off_t length = 0);

// Removes `path` when it is still the file open at `descriptor`, which
// holds it.
void RemoveIfStillAt(int descriptor, const std::string& path);

}  // namespace openfilelock
