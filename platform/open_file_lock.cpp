/*
 * Carries out the lock steps shared by the folders' lock files and the open-project marks. Lock
 * takes an open file description lock without waiting. LockAt then compares device and inode to
 * confirm that the locked file is still the one at its path. RemoveIfStillAt unlinks only under
 * that same check.
 */
#include "platform/open_file_lock.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace openfilelock {

namespace {

struct flock Range(short type, off_t start, off_t length) {
  // Value-initialization leaves l_pid at 0, which F_OFD_SETLK and F_OFD_GETLK require.
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return range;
}

}  // namespace

void PauseBeforeTryingAgain() {
  // A pause of 0 seconds and 1,000,000 nanoseconds, one millisecond, so kTries gives about 200 ms
  // of waiting.
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool StillAt(int descriptor, const std::string& path) {
  struct stat opened {
  }, named{};
  // lstat, not stat, so a symbolic link put at the path does not count as the open file.
  return fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(opened, named);
}

int Lock(int descriptor, short type, off_t start, off_t length) {
  struct flock range = Range(type, start, length);
  if (fcntl(descriptor, F_OFD_SETLK, &range) == 0) return 0;
  // A conflicting lock may fail with EAGAIN or EACCES. Folding both into EAGAIN lets callers test
  // one value.
  return errno == EAGAIN || errno == EACCES ? EAGAIN : errno;
}

Taken LockAt(int descriptor, const std::string& path, short type, off_t start, off_t length) {
  if (const int error = Lock(descriptor, type, start, length); error != 0) {
    errno = error;
    // errno is restored because a kNoLocks caller reads it to say why.
    return error == EAGAIN ? Taken::kInTheWay : Taken::kNoLocks;
  }
  return StillAt(descriptor, path) ? Taken::kHeld : Taken::kMoved;
}

bool FindLockInTheWay(int descriptor, struct flock& inTheWay, short type, off_t start, off_t length) {
  inTheWay = Range(type, start, length);
  return fcntl(descriptor, F_OFD_GETLK, &inTheWay) == 0;
}

void RemoveIfStillAt(int descriptor, const std::string& path) {
  if (StillAt(descriptor, path)) unlink(path.c_str());
}

}  // namespace openfilelock
