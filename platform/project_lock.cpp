#include "platform/project_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "platform/messages.h"
#include "platform/open_failure.h"
#include "platform/paths.h"

namespace {

constexpr char kLockFileName[] = "pelk.lock";

struct HeldLock {
  int descriptor = -1;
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

// The holder named in the lock file open at `descriptor`. A holder writes
// its name just after it takes the lock: an empty file is read again for a
// moment.
std::string ReadHolder(int descriptor) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    char buffer[1024];
    const ssize_t count = pread(descriptor, buffer, sizeof buffer - 1, 0);
    if (count > 0) {
      std::string text(buffer, static_cast<std::size_t>(count));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
      if (!text.empty()) return text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

bool SameInode(int descriptor, const std::string& path) {
  struct stat opened {
  }, named{};
  return fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Why the lock file at `path` could not be opened (errno `error`), with
// what to do where the file system shows it.
std::string LockFileCause(const std::string& path, int error) {
  if (error == ELOOP) return "it is a symbolic link";
  const std::string cause = OpenFailureCause(path, error);
  std::string wayOut = OpenFailureWayOut(path, error);
  if (!wayOut.empty() && wayOut.back() == '.') wayOut.pop_back();  // the refusal ends the sentence
  return (cause.empty() ? std::strerror(error) : cause) + (wayOut.empty() ? "" : ".\n" + wayOut);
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
  // The lock is known by the folder itself, whatever path reaches it.
  struct stat folderStatus {};
  if (stat(folder.empty() ? "." : folder.c_str(), &folderStatus) != 0) {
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
  // The last holder removes the file while it still holds the lock: a lock
  // taken on a file that is no longer the one at the path is tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int descriptor = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (descriptor < 0) {
      const int cause = errno;
      // Another user's lock file locks all the same, opened for reading;
      // where there is none, the first refusal says why none can be made.
      if (cause == EACCES) descriptor = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (descriptor < 0) return cannot("cannot be made: " + LockFileCause(lockPath, cause));
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(descriptor);
      return cannot("is not a regular file");
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int cause = errno;
      const std::string holder = cause == EWOULDBLOCK ? ReadHolder(descriptor) : std::string();
      close(descriptor);
      if (cause != EWOULDBLOCK) return cannot(std::string("takes no lock: ") + std::strerror(cause));
      refusal = FormatString(
          "%s is in use by another process: %s.\n%s; try again when that one has ended (its lock file is '%s').",
          subject.c_str(), holder.empty() ? "its lock file does not say which" : holder.c_str(), remedy.c_str(),
          lockPath.c_str());
      return false;
    }
    if (!SameInode(descriptor, lockPath)) {
      close(descriptor);
      continue;
    }
    const std::string text = HolderText(activity) + "\n";
    // Should the name not be written (a lock file of another user), the
    // lock holds all the same: refused runs then say the file names no one.
    const bool named =
        ftruncate(descriptor, 0) == 0 && pwrite(descriptor, text.data(), text.size(), 0) == ssize_t(text.size());
    static_cast<void>(named);
    g_heldLocks[key] = HeldLock{descriptor, 1, lockPath};
    held_.push_back(key);
    return true;
  }
  return cannot("keeps changing");
}

void FolderLocks::Release() {
  const std::lock_guard<std::mutex> guard(g_locksMutex);
  for (const std::string& key : held_) {
    auto held = g_heldLocks.find(key);
    if (held == g_heldLocks.end() || --held->second.holders > 0) continue;
    unlink(held->second.path.c_str());
    close(held->second.descriptor);
    g_heldLocks.erase(held);
  }
  held_.clear();
}

bool LockProject(ProjectLock& lock, const std::string& projectPath, const std::string& activity, std::string& refusal) {
  refusal.clear();
  if (projectPath.empty()) return true;
  const std::string folder = DirectoryOf(projectPath);
  return lock.Acquire(folder.empty() ? "." : folder, activity, FormatString("The project '%s'", projectPath.c_str()),
                      kProjectFolders, refusal);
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
