#include "platform/project_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/lock_file.h"
#include "platform/messages.h"
#include "platform/open_failure.h"
#include "platform/paths.h"
#include "platform/trusted_links.h"
#include "platform/user_names.h"
#include "platform/write_obstacle.h"

namespace {

constexpr char kLockFileName[] = "pelk.lock";

struct HeldLock {
  int fileDescriptor = -1;    // the lock file, when this process made it
  int folderDescriptor = -1;  // the folder, whose own lock stands in for a lock file it could not take
  int holders = 0;
  std::string path;
};

std::mutex g_locksMutex;
std::map<std::string, HeldLock> g_heldLocks;  // by the folder's device and inode

// What a holder writes into its lock file.
std::string HolderText(const std::string& activity) {
  return FormatString("%s (process %d) running %s", program_invocation_short_name, static_cast<int>(getpid()),
                      activity.c_str());
}

// Why the lock file at `path` could not be made (errno `error`), with what
// to do where the file system shows it.
std::string LockFileCause(const std::string& path, int error) {
  const std::string cause = OpenFailureCause(path, error);
  std::string wayOut = OpenFailureWayOut(path, error);
  if (!wayOut.empty() && wayOut.back() == '.') wayOut.pop_back();  // the refusal ends the sentence
  return (cause.empty() ? std::strerror(error) : cause) + (wayOut.empty() ? "" : ".\n" + wayOut);
}

// What a file at the lock file's path `path` is, found as `found`.
std::string KindOf(const struct stat& found) {
  if (S_ISLNK(found.st_mode)) return "a symbolic link";
  if (S_ISDIR(found.st_mode)) return "a folder";
  if (S_ISFIFO(found.st_mode)) return "a FIFO";
  if (S_ISSOCK(found.st_mode)) return "a socket";
  if (S_ISCHR(found.st_mode) || S_ISBLK(found.st_mode)) return "a device";
  return "a file";
}

// Whether this user may remove what is at `path` (`found`): the folder
// allows it.
bool MayRemove(const std::string& path, const struct stat& found) {
  const std::string folder = FolderOf(path);
  struct stat folderStatus {};
  const uid_t self = geteuid();
  return access(folder.c_str(), W_OK | X_OK) == 0 && stat(folder.c_str(), &folderStatus) == 0 &&
         ((folderStatus.st_mode & S_ISVTX) == 0 || self == 0 || found.st_uid == self || folderStatus.st_uid == self);
}

// What clears the path `path` of what is there (`found`): its removal, by
// this user where the folder allows, else by its owner or the folder's.
std::string ClearingWayOut(const std::string& path, const struct stat& found) {
  if (MayRemove(path, found))
    return FormatString("Remove '%s' (or rename it, if you need it), then run again", path.c_str());
  return FormatString("The user '%s', to whom it belongs, or the owner of the folder can remove '%s'",
                      UserName(found.st_uid).c_str(), path.c_str());
}

std::string CanonicalFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(folder.empty() ? "." : folder, error);
  if (error) return folder;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  if (!error) path = canonical;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// `path` as one word of a shell's command line.
std::string ShellWord(const std::string& path) {
  std::string word = "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// How a user finds the processes that have the `what` at `path` open.
std::string FindingTheHolder(const std::string& what, const std::string& path) {
  return FormatString("The command fuser -v %s (or lsof %s) lists the processes of this machine that have %s open",
                      ShellWord(path).c_str(), ShellWord(path).c_str(), what.c_str());
}

// ", a run of the user '<name>'" for a file of `owner` when that is not
// the user who runs; empty otherwise.
std::string OfAnotherUser(uid_t owner, const char* form) {
  return owner == geteuid() ? std::string() : FormatString(form, UserName(owner).c_str());
}

const char kProjectFolders[] =
    "One run at a time writes in a project's folder, whose projects share their working files";

// The refusal of `subject` held by a run that the lock file at `lockPath`
// (`file`) names as `holder`, or does not name (empty `holder`).
std::string InUseRefusal(const std::string& subject, const std::string& holder, const struct stat& file,
                         const std::string& remedy, const std::string& lockPath) {
  if (!holder.empty())
    return FormatString(
        "%s is in use by another process: %s%s.\n%s; try again when that one has ended (its lock file is '%s').",
        subject.c_str(), holder.c_str(), OfAnotherUser(file.st_uid, ", a run of the user '%s'").c_str(), remedy.c_str(),
        lockPath.c_str());
  return FormatString(
      "%s is in use by another process, which its lock file '%s'%s does not name: its line names no process of the "
      "file's owner that runs here (the holder may be a process of another machine that shares the folder, or one "
      "that the run which made the file started).\n%s; try again when that one has ended. %s.",
      subject.c_str(), lockPath.c_str(), OfAnotherUser(file.st_uid, " (of the user '%s')").c_str(), remedy.c_str(),
      FindingTheHolder("the lock file", lockPath).c_str());
}

// The refusal of `subject` whose folder `folder` another process holds,
// while the lock file at `lockPath` is one (`found`) that no run holds and
// this user cannot replace: the runs that meet it hold the folder itself.
std::string HeldFolderRefusal(const std::string& subject, const std::string& folder, const std::string& lockPath,
                              const struct stat& found, const std::string& remedy) {
  return FormatString(
      "%s is in use by another process, which no lock file names: the lock file '%s' of the user '%s', which no run "
      "can be seen to hold and which you may not replace, makes the runs that meet it hold the folder itself. %s.\n%s; "
      "try again when that one has ended. %s; each run then names itself in a lock file of its own.",
      subject.c_str(), lockPath.c_str(), UserName(found.st_uid).c_str(), FindingTheHolder("the folder", folder).c_str(),
      remedy.c_str(), ClearingWayOut(lockPath, found).c_str());
}

// What the refusal of a lock of the project at `projectPath` names.
std::string ProjectFolderSubject(const std::string& projectPath) {
  const std::string folder = DirectoryOf(projectPath);
  return FormatString("The folder '%s' of the project '%s'", folder.empty() ? "./" : folder.c_str(),
                      projectPath.c_str());
}

// The folder's own lock, taken by the runs that meet a lock file they can
// neither take nor replace: the descriptor that holds it, or -1 with errno
// (EWOULDBLOCK: another process holds it).
int TakeFolderLock(const char* folderPath, const struct stat& folderStatus) {
  const int descriptor = open(folderPath, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat opened {};
  if (fstat(descriptor, &opened) != 0 || opened.st_dev != folderStatus.st_dev || opened.st_ino != folderStatus.st_ino) {
    close(descriptor);
    errno = ENOENT;
    return -1;
  }
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return descriptor;
  const int cause = errno;
  close(descriptor);
  errno = cause;
  return -1;
}

}  // namespace

std::string FolderLockPath(const std::string& folder) {
  const std::string canonical = CanonicalFolder(folder);
  return canonical + (canonical == "/" ? "" : "/") + kLockFileName;
}

std::string ProjectLockPath(const std::string& projectPath) {
  const std::string folder = DirectoryOf(projectPath);
  return FolderLockPath(folder.empty() ? "." : folder);
}

bool FolderLocks::Acquire(const std::string& folder, const std::string& activity, const std::string& subject,
                          const std::string& remedy, std::string& refusal) {
  refusal.clear();
  const char* folderPath = folder.empty() ? "." : folder.c_str();
  const std::string lockPath = FolderLockPath(folder);
  // The refusal of a lock that cannot be taken, for the reason `why`.
  const auto cannot = [&](const std::string& why) {
    refusal = FormatString("%s cannot be locked: its lock file '%s' %s.\n%s; nothing was written.", subject.c_str(),
                           lockPath.c_str(), why.c_str(), remedy.c_str());
    return false;
  };
  // Not through a link that another user made in a shared folder, as no
  // file is written through one.
  if (const std::string cause = UntrustedLinkCause(folderPath); !cause.empty()) {
    refusal = FormatString("%s cannot be locked: %s.\n%s", subject.c_str(), cause.c_str(),
                           UntrustedLinkWayOut(folderPath, "work in a folder of your own.").c_str());
    return false;
  }
  // The lock is known by the folder itself, whatever path reaches it.
  struct stat folderStatus {};
  if (stat(folderPath, &folderStatus) != 0) {
    const int cause = errno;
    if (cause == ENOENT || cause == ENOTDIR) return true;  // nothing can be written there
    return cannot("cannot be made: " + LockFileCause(lockPath, cause));
  }
  if (!S_ISDIR(folderStatus.st_mode)) return true;
  const std::string key = std::to_string(folderStatus.st_dev) + ":" + std::to_string(folderStatus.st_ino);
  const std::lock_guard<std::mutex> guard(g_locksMutex);
  if (auto held = g_heldLocks.find(key); held != g_heldLocks.end()) {
    ++held->second.holders;
    held_.push_back(key);
    return true;
  }
  HeldLock taken{-1, -1, 1, lockPath};
  const LockFileTaking file = TakeLockFile(lockPath, HolderText(activity));
  switch (file.outcome) {
    case LockFileTaking::kHeld:
      taken.fileDescriptor = file.descriptor;
      break;
    case LockFileTaking::kInUse:
      refusal = InUseRefusal(subject, file.holder, file.found, remedy, lockPath);
      return false;
    case LockFileTaking::kLeftOver:
      // Another user's file that no run can be shown to hold and this one
      // cannot remove (in a sticky folder). The folder's own lock stands in
      // for it, which every run that meets the file takes.
      taken.folderDescriptor = TakeFolderLock(folderPath, folderStatus);
      if (taken.folderDescriptor >= 0) break;
      if (errno == EWOULDBLOCK) {
        refusal = HeldFolderRefusal(subject, CanonicalFolder(folder), lockPath, file.found, remedy);
        return false;
      }
      // Where folders take no lock (a network file system), its owner or
      // the folder's clears it.
      return cannot(FormatString("belongs to the user '%s' and cannot be taken by you here (a lock on this "
                                 "file system needs a file you may write).\nIf no run of that user works in "
                                 "the folder now, the file was left by one that ended. ",
                                 UserName(file.found.st_uid).c_str()) +
                    ClearingWayOut(lockPath, file.found));
    case LockFileTaking::kNotAFile:
      return cannot("is " + KindOf(file.found) + ", not a lock file.\n" + ClearingWayOut(lockPath, file.found));
    case LockFileTaking::kCannotMake:
      return cannot("cannot be made: " + LockFileCause(lockPath, file.error));
    case LockFileTaking::kNoLocks:
      return cannot(std::string("takes no lock: ") + std::strerror(file.error));
    case LockFileTaking::kKeepsChanging:
      return cannot("keeps changing");
  }
  g_heldLocks[key] = taken;
  held_.push_back(key);
  return true;
}

void FolderLocks::Release() {
  const std::lock_guard<std::mutex> guard(g_locksMutex);
  for (const std::string& key : held_) {
    auto held = g_heldLocks.find(key);
    if (held == g_heldLocks.end() || --held->second.holders > 0) continue;
    // The lock file goes before the folder is given back, so that the next
    // holder finds none of this process.
    GiveBackLockFile(held->second.fileDescriptor, held->second.path);
    if (held->second.folderDescriptor >= 0) close(held->second.folderDescriptor);
    g_heldLocks.erase(held);
  }
  held_.clear();
}

bool LockProject(ProjectLock& lock, const std::string& projectPath, const std::string& activity, std::string& refusal) {
  refusal.clear();
  if (projectPath.empty()) return true;
  const std::string folder = DirectoryOf(projectPath);
  // The folder is what is in use: another project of it may hold it.
  return lock.Acquire(folder.empty() ? "." : folder, activity, ProjectFolderSubject(projectPath), kProjectFolders,
                      refusal);
}

bool ProjectFolderInUse(const std::string& projectPath, std::string& refusal) {
  refusal.clear();
  if (projectPath.empty()) return false;
  const std::string folder = DirectoryOf(projectPath);
  const char* folderPath = folder.empty() ? "." : folder.c_str();
  struct stat folderStatus {};
  if (stat(folderPath, &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) return false;
  const std::string key = std::to_string(folderStatus.st_dev) + ":" + std::to_string(folderStatus.st_ino);
  const std::lock_guard<std::mutex> guard(g_locksMutex);
  if (g_heldLocks.count(key) != 0) return false;  // held here, by no other process
  const std::string lockPath = ProjectLockPath(projectPath);
  const LockFileLook look = LookAtLockFile(lockPath);
  if (look.held) {
    refusal = InUseRefusal(ProjectFolderSubject(projectPath), look.holder, look.found, kProjectFolders, lockPath);
    return true;
  }
  // A file there that this user could neither take nor replace: the runs
  // that meet it hold the folder itself, which is looked at (taken shared
  // for the look and given back at once).
  if (!look.exists || !S_ISREG(look.found.st_mode) || (look.readable && MayRemove(lockPath, look.found))) return false;
  const int descriptor = open(folderPath, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) flock(descriptor, LOCK_UN);
  close(descriptor);
  if (held)
    refusal = HeldFolderRefusal(ProjectFolderSubject(projectPath), CanonicalFolder(folder.empty() ? "." : folder),
                                lockPath, look.found, kProjectFolders);
  return held;
}

bool LockProjectFolder(ProjectLock& lock, const std::string& projectPath, const std::string& folder,
                       const std::string& activity, std::string& refusal) {
  return lock.Acquire(
      folder, activity,
      FormatString("The folder '%s', where the project '%s' writes files,", folder.c_str(), projectPath.c_str()),
      kProjectFolders, refusal);
}

bool LockProjectOrSay(ProjectLock& lock, const std::string& projectPath, const std::string& activity) {
  std::string refusal;
  if (LockProject(lock, projectPath, activity, refusal)) return true;
  ShowText(refusal, MB_OK | MB_ICONHAND);
  return false;
}

bool LockTablesFolderOrSay(FolderLocks& lock, const std::string& folder, const std::string& activity) {
  std::string refusal;
  if (!lock.Acquire(folder, activity, FormatString("The tables folder '%s'", folder.c_str()),
                    "One table build at a time writes in a tables folder", refusal)) {
    ShowText(refusal, MB_OK | MB_ICONHAND);
    return false;
  }
  // A table that a build would write through a link that another user made
  // in a shared folder: refused before any table is written.
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder.empty() ? "." : folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string path = entry->path().string();
    if (entry->path().extension() != ".tbl" || !entry->is_symlink(error)) continue;
    if (const std::string cause = UntrustedLinkCause(path); !cause.empty()) {
      ShowText(FormatString("Not able to write the table '%s': %s.\n%s", path.c_str(), cause.c_str(),
                            UntrustedLinkWayOut(path, "work in a tables folder of your own.").c_str()),
               MB_OK | MB_ICONHAND);
      lock.Release();
      return false;
    }
  }
  return true;
}
