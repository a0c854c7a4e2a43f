// The lock file of a folder ("pelk.lock", platform/project_lock.h): held
// by one run at a time, and naming its holder.
//
// The lock is a write lock on the whole file (an open file description
// lock, F_OFD_SETLK, taken as platform/open_file_lock.h takes it, as the
// marks of open projects take theirs), which only a process that may write the file can
// take: the run that made it, since each run makes its file anew, which
// takes the right to write in the folder. A user who may only read the
// folder can open a lock file there for reading and lock it for reading, or
// flock it, but that holds off no run. The maker holds its file's flock
// too, which is how runs of earlier versions held it, so that they see it
// held; and a file that such a run holds by its flock counts as held while
// its line names, in the holder's form, a running process of the file's
// owner.
//
// The holder writes only into the file it has just made (mode 0600 until
// it holds it and has written its line, 0644 then), never into one it
// found there (which could be another file of the user's by a hard link,
// or another user's), and truncates nothing. A file found at the path that
// no run holds was left by a run that ended, or was put there by someone
// else: its name is removed while it is locked for reading, which keeps a
// maker from taking it meanwhile, and a new file made. Since a holder
// removes its file while it still holds it, a process that takes the lock
// checks that the file it locked is still the one at the path; else it
// starts again.
//
// What a lock file says is another user's text: only its first line is
// taken, only in the holder's form ("<program> (process <number>) running
// <what>"), only while that process runs as the file's owner, with
// control characters replaced.
#pragma once

#include <sys/stat.h>

#include <string>

struct LockFileTaking {
  enum Outcome {
    kHeld,        // `descriptor` holds the lock of a file made for it, which names this process
    kInUse,       // a run holds it; `holder` names it (empty when it cannot be named), `found` is the file
    kLeftOver,    // a regular file there that no run may be shown to hold and this process cannot remove (`found`)
    kNotAFile,    // a link, folder, FIFO or device at the path (`found`)
    kCannotMake,  // no file can be made there (`error`)
    kNoLocks,     // the file system takes no locks on the file (`error`)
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

// What is at the lock file's path now, seen without taking or removing
// anything.
struct LockFileLook {
  bool exists = false;    // something is at the path (`found`)
  bool readable = false;  // a regular file this process could look into
  bool held = false;      // held by a run; `holder` names it, empty when it cannot be named
  std::string holder;
  struct stat found {};
};
LockFileLook LookAtLockFile(const std::string& path);
