// One run at a time writes a project's files. A run that writes them
// holds an advisory lock (flock) on the lock file beside the project,
// "<project>.lock", for its duration; the kernel frees the lock when the
// process ends, also by a crash. The file names its holder (program,
// process, what it runs) so that a refused run can say who holds it, and is
// removed when the lock is given back. Within one process the lock is
// shared: a command that holds it may take it again (its save of the
// project, say).
#pragma once

#include <string>

// The lock file of the project file at `projectPath`: its canonical path
// followed by ".lock".
std::string ProjectLockPath(const std::string& projectPath);

class ProjectLock {
 public:
  enum class Outcome {
    kHeld,         // the lock is this process's
    kInUse,        // another process holds it
    kUnavailable,  // the lock file cannot be made (a missing or read-only folder)
  };

  ProjectLock() = default;
  ~ProjectLock() { Release(); }
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

  // Takes the lock of the project at `projectPath` for `activity` (what
  // this process runs on it: "--build ch3d.plk", "Calculus > Build").
  // Unless held, `refusal` says why: the other holder, or what kept the
  // lock file from being made.
  Outcome Acquire(const std::string& projectPath, const std::string& activity, std::string& refusal);
  bool Held() const { return !lockPath_.empty(); }
  // Gives the lock back (the last holder in this process removes the file).
  void Release();

 private:
  std::string lockPath_;
};

// Takes the lock for a command; false after showing the refusal when
// another process holds it. A lock file that cannot be made does not stop
// the command: the writes it makes there fail and say why.
bool LockProjectOrSay(ProjectLock& lock, const std::string& projectPath, const std::string& activity);
