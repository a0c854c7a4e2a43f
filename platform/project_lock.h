// One run at a time writes in a folder. The projects of one folder share
// files by name (the fits' working files, and the files of polyads and
// transitions of the same names), and one project can be reached by several
// names (a copy of its file, a hard link): so a run that writes a project's
// files holds the lock of every folder it writes in, the lock file
// "pelk.lock" of that folder, which every project there takes. A table
// build holds the lock of its tables folder in the same way.
//
// The lock is the lock file (platform/lock_file.h), which each run makes
// anew, holds with a lock that only a process that may write the file can
// take, and removes when it gives the lock back; it names the holder
// (program, process, what it runs) so that a refused run can say who holds
// it. A user who may only read the folder, and cannot run there, cannot
// hold off the runs of those who may write in it. The kernel frees the lock
// when the process ends, also by a crash. A lock file that a run left and
// no process holds blocks no one: it is replaced; another user's that this
// user cannot remove (in a sticky folder) is passed over, and the folder's
// own lock (flock) stands in for it, which every run that meets that file
// takes. A refused run names the holder only from the first line of the
// lock file, in the holder's form, while that process runs as the file's
// owner, and names that owner when it is another user; else it says that
// the holder cannot be named and how to find it. Within one process a lock
// is shared: a command that holds it may take it again (its save of the
// project, say). A folder that does not exist has nothing to guard, since
// no file can be written there; every other lock that cannot be taken (a
// read-only folder, a folder or a link in the lock file's place, a path
// through a link that another user made in a shared folder,
// platform/trusted_links.h) refuses the run, saying why and what clears the
// way.
#pragma once

#include <string>
#include <vector>

// The lock file of the folder `folder`: its canonical path followed by
// "/pelk.lock".
std::string FolderLockPath(const std::string& folder);

// The lock file of the project file at `projectPath`: that of its folder.
std::string ProjectLockPath(const std::string& projectPath);

// The locks of the folders a run writes in, held until Release or the end
// of the object.
class FolderLocks {
 public:
  FolderLocks() = default;
  ~FolderLocks() { Release(); }
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  // Takes the lock of `folder` for `activity` (what this process runs
  // there: "--build ch3d.plk", "Calculus > Build"). True when it is held, or
  // when the folder does not exist. Otherwise false, with `refusal` saying
  // "<subject> is in use by another process: <holder>." or "<subject> cannot
  // be locked: ...", then `remedy`; `subject` names what is refused ("The
  // folder '/w/' of the project '/w/ch3d.plk'"). A holder that cannot be
  // named is said to be unknown, with the command that lists the processes
  // that have the lock file or the folder open.
  bool Acquire(const std::string& folder, const std::string& activity, const std::string& subject,
               const std::string& remedy, std::string& refusal);
  bool Held() const { return !held_.empty(); }
  // Gives every lock back (the last holder in this process removes the
  // lock file).
  void Release();

 private:
  std::vector<std::string> held_;  // the keys of the locks taken, one entry a taking
};

using ProjectLock = FolderLocks;

// Takes the lock of the folder of the project at `projectPath`. True with
// nothing taken for an empty path (a project never saved has no files yet).
// The refusal names the folder and the project.
bool LockProject(ProjectLock& lock, const std::string& projectPath, const std::string& activity, std::string& refusal);
// Takes the lock of `folder`, another folder where the run on the project
// at `projectPath` writes files.
bool LockProjectFolder(ProjectLock& lock, const std::string& projectPath, const std::string& folder,
                       const std::string& activity, std::string& refusal);

// Whether another process holds the lock of the folder of the project
// file at `projectPath` now, with `refusal` worded as LockProject words
// it. Only looks: no lock file is made, replaced or removed, and the
// folder is not held beyond the look. False for an empty path, a folder
// that does not exist, one that is free and one this process holds.
bool ProjectFolderInUse(const std::string& projectPath, std::string& refusal);

// LockProject for a command; false after showing the refusal.
bool LockProjectOrSay(ProjectLock& lock, const std::string& projectPath, const std::string& activity);

// Takes the lock of the tables folder `folder` for a table build; false
// after showing the refusal, also, with no lock kept, of a table there
// that a build would write through a link that another user made in a
// shared folder.
bool LockTablesFolderOrSay(FolderLocks& lock, const std::string& folder, const std::string& activity);
