#include "platform/project_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/lock_file.h"
#include "platform/messages.h"
#include "platform/open_failure.h"
#include "platform/paths.h"
#include "platform/write_obstacle.h"

namespace {

constexpr char kLockFileName[] = "pelk.lock";

struct HeldLock {
  int fileDescriptor = -1;    // the lock file, when this process made it
  int folderDescriptor = -1;  // the folder, where its own lock is taken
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

// The name of the user `user`, or its number.
std::string UserName(uid_t user) {
  char buffer[4096];
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(user);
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

// What clears the path `path` of what is there (`found`): its removal, by
// this user where the folder allows, else by its owner or the folder's.
std::string ClearingWayOut(const std::string& path, const struct stat& found) {
  const std::string folder = FolderOf(path);
  struct stat folderStatus {};
  const uid_t self = geteuid();
  const bool mayRemove =
      access(folder.c_str(), W_OK | X_OK) == 0 && stat(folder.c_str(), &folderStatus) == 0 &&
      ((folderStatus.st_mode & S_ISVTX) == 0 || self == 0 || found.st_uid == self || folderStatus.st_uid == self);
  if (mayRemove) return FormatString("Remove '%s' (or rename it, if you need it), then run again", path.c_str());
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

const char kProjectFolders[] =
    "One run at a time writes in a project's folder, whose projects share their working files";

// The refusal of `subject` held by another process, named by `holder`.
std::string InUseRefusal(const std::string& subject, const std::string& holder, const std::string& remedy,
                         const std::string& lockPath) {
  return FormatString(
      "%s is in use by another process: %s.\n%s; try again when that one has ended (its lock file is '%s').",
      subject.c_str(), holder.empty() ? "its lock file does not say which" : holder.c_str(), remedy.c_str(),
      lockPath.c_str());
}

// What the refusal of a lock of the project at `projectPath` names.
std::string ProjectFolderSubject(const std::string& projectPath) {
  const std::string folder = DirectoryOf(projectPath);
  return FormatString("The folder '%s' of the project '%s'", folder.empty() ? "./" : folder.c_str(),
                      projectPath.c_str());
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
  const std::string lockPath = FolderLockPath(folder);
  // The refusal of a lock that cannot be taken, for the reason `why`.
  const auto cannot = [&](const std::string& why) {
    refusal = FormatString("%s cannot be locked: its lock file '%s' %s.\n%s; nothing was written.", subject.c_str(),
                           lockPath.c_str(), why.c_str(), remedy.c_str());
    return false;
  };
  const auto inUse = [&](const std::string& holder) {
    refusal = InUseRefusal(subject, holder, remedy, lockPath);
    return false;
  };
  // The lock is known by the folder itself, whatever path reaches it.
  const char* folderPath = folder.empty() ? "." : folder.c_str();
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
  // First the folder's own lock, which every user who may read the folder
  // shares, whoever owns a lock file there. Not every file system has it (a
  // network file system locks only files open for writing): there the lock
  // file alone holds.
  taken.folderDescriptor = open(folderPath, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (taken.folderDescriptor >= 0) {
    struct stat opened {};
    bool held = fstat(taken.folderDescriptor, &opened) == 0 && opened.st_dev == folderStatus.st_dev &&
                opened.st_ino == folderStatus.st_ino;
    // Held by another process: refused, naming it as soon as its lock file
    // does; unless it ends meanwhile.
    for (int attempt = 0; held; ++attempt) {
      if (flock(taken.folderDescriptor, LOCK_EX | LOCK_NB) == 0) break;
      if (errno != EWOULDBLOCK) {
        held = false;
        break;
      }
      const std::string holder = LockFileHolder(lockPath);
      if (!holder.empty() || attempt == 50) {
        close(taken.folderDescriptor);
        return inUse(holder);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!held) {
      close(taken.folderDescriptor);
      taken.folderDescriptor = -1;
    }
  }
  const bool folderHeld = taken.folderDescriptor >= 0;
  const auto refuse = [&](bool refused) {
    if (taken.folderDescriptor >= 0) close(taken.folderDescriptor);
    return refused;
  };
  // Then the lock file, which names this process and is the lock on the
  // file systems that lock no folder.
  const LockFileTaking file = TakeLockFile(lockPath, HolderText(activity));
  switch (file.outcome) {
    case LockFileTaking::kHeld:
      taken.fileDescriptor = file.descriptor;
      break;
    case LockFileTaking::kInUse:
      return refuse(inUse(file.holder));
    case LockFileTaking::kLeftOver:
      // Another user's file that this process can neither take nor
      // remove. While it holds the folder, no run holds that file (each
      // takes the folder first): it was left by one that ended, and blocks
      // no one. Where folders take no lock, its owner or the folder's
      // clears it.
      if (folderHeld) break;
      return refuse(cannot(FormatString("belongs to the user '%s' and cannot be taken by you here (a lock on this "
                                        "file system needs a file you may write).\nIf no run of that user works in "
                                        "the folder now, the file was left by one that ended. ",
                                        UserName(file.found.st_uid).c_str()) +
                           ClearingWayOut(lockPath, file.found)));
    case LockFileTaking::kNotAFile:
      return refuse(cannot("is " + KindOf(file.found) + ", not a lock file.\n" + ClearingWayOut(lockPath, file.found)));
    case LockFileTaking::kCannotMake:
      return refuse(cannot("cannot be made: " + LockFileCause(lockPath, file.error)));
    case LockFileTaking::kNoLocks:
      return refuse(cannot(std::string("takes no lock: ") + std::strerror(file.error)));
    case LockFileTaking::kKeepsChanging:
      return refuse(cannot("keeps changing"));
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
  // The folder's own lock, taken shared for the look and given back at
  // once; where folders take none, the lock file says whether it is held.
  std::string holder;
  bool held = false;
  const int descriptor = open(folderPath, O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  for (int attempt = 0; descriptor >= 0; ++attempt) {
    if (flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
      flock(descriptor, LOCK_UN);
      break;
    }
    if (errno != EWOULDBLOCK) break;
    // Held: by a process that names itself in its lock file as soon as it
    // has made it.
    holder = LockFileHolder(lockPath);
    if (!holder.empty() || attempt == 50) {
      held = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (descriptor >= 0) close(descriptor);
  if (!held) holder = LockFileHolder(lockPath);
  if (!held && holder.empty()) return false;
  refusal = InUseRefusal(ProjectFolderSubject(projectPath), holder, kProjectFolders, lockPath);
  return true;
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
  if (lock.Acquire(folder, activity, FormatString("The tables folder '%s'", folder.c_str()),
                   "One table build at a time writes in a tables folder", refusal))
    return true;
  ShowText(refusal, MB_OK | MB_ICONHAND);
  return false;
}
