// The lock file of a folder ("pelk.lock", platform/project_lock.h): held
// by one process at a time with an advisory lock (flock), and naming its
// holder. Its holder writes only into a file it has just made itself, never
// into one it found there (which could be another file of the user's by a
// hard link, or another user's), and truncates nothing. A file found at
// the path that no process holds was left by a run that ended, or was put
// there by someone else: its name is removed while it is held locked, and
// a new file made. Since a holder removes its file while it still holds it,
// a process that takes the lock checks that the file it locked is still the
// one at the path; else it starts again.
#pragma once

#include <sys/stat.h>

#include <string>

struct LockFileTaking {
  enum Outcome {
    kHeld,        // `descriptor` holds the lock of a file made for it, which names this process
    kInUse,       // another process holds it; `holder` is its line (empty when the file names none)
    kLeftOver,    // a regular file there that this process can neither take nor remove (`found`)
    kNotAFile,    // a link, folder, FIFO or device at the path (`found`)
    kCannotMake,  // no file can be made there (`error`)
    kNoLocks,     // the file system takes no locks on the file made (`error`)
    kKeepsChanging,
  };
  Outcome outcome = kKeepsChanging;
  int descriptor = -1;
  std::string holder;
  int error = 0;
  struct stat found {};
};

// Takes the lock file at `path`, written with `holderLine` and a line end
// when held.
LockFileTaking TakeLockFile(const std::string& path, const std::string& holderLine);

// Gives back the lock file held at `descriptor`: removes it from `path`
// while still holding it, where it is still the file there, and closes it.
void GiveBackLockFile(int descriptor, const std::string& path);

// The line of the process that holds the lock file at `path` now; empty
// when none does (a file left there names no holder; a holder may be
// making its file).
std::string LockFileHolder(const std::string& path);
