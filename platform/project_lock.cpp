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

namespace {

struct HeldLock {
  int descriptor = -1;
  int holders = 0;
};

std::mutex g_locksMutex;
std::map<std::string, HeldLock> g_heldLocks;  // by lock file path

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

}  // namespace

std::string ProjectLockPath(const std::string& projectPath) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(projectPath, error);
  if (!error) {
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    if (!error) path = canonical;
  }
  return (error ? projectPath : path.lexically_normal().string()) + ".lock";
}

ProjectLock::Outcome ProjectLock::Acquire(const std::string& projectPath, const std::string& activity,
                                          std::string& refusal) {
  Release();
  refusal.clear();
  if (projectPath.empty()) return Outcome::kUnavailable;  // a project never saved has no files yet
  const std::string lockPath = ProjectLockPath(projectPath);
  const std::lock_guard<std::mutex> guard(g_locksMutex);
  if (auto held = g_heldLocks.find(lockPath); held != g_heldLocks.end()) {
    ++held->second.holders;
    lockPath_ = lockPath;
    return Outcome::kHeld;
  }
  // The last holder removes the file while it still holds the lock: a lock
  // taken on a file that is no longer the one at the path is tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int descriptor = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    // Another user's lock file locks all the same, opened for reading.
    if (descriptor < 0 && errno == EACCES) descriptor = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
      const int cause = errno;
      refusal = FormatString("The lock file '%s' of the project cannot be made: %s", lockPath.c_str(),
                             cause == ELOOP ? "it is a symbolic link" : std::strerror(cause));
      return cause == ELOOP ? Outcome::kInUse : Outcome::kUnavailable;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
      close(descriptor);
      refusal = FormatString("The lock file '%s' of the project is not a regular file", lockPath.c_str());
      return Outcome::kInUse;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int cause = errno;
      const std::string holder = cause == EWOULDBLOCK ? ReadHolder(descriptor) : std::string();
      close(descriptor);
      if (cause != EWOULDBLOCK) {
        refusal = FormatString("The lock file '%s' of the project cannot be locked: %s", lockPath.c_str(),
                               std::strerror(cause));
        return Outcome::kUnavailable;
      }
      refusal = FormatString(
          "The project '%s' is in use by another process: %s.\nOne run at a time writes the files of a project; "
          "try again when that one has ended (its lock file is '%s').",
          projectPath.c_str(), holder.empty() ? "its lock file does not say which" : holder.c_str(), lockPath.c_str());
      return Outcome::kInUse;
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
    g_heldLocks[lockPath] = HeldLock{descriptor, 1};
    lockPath_ = lockPath;
    return Outcome::kHeld;
  }
  refusal = FormatString("The lock file '%s' of the project keeps changing", lockPath.c_str());
  return Outcome::kInUse;
}

void ProjectLock::Release() {
  if (lockPath_.empty()) return;
  const std::lock_guard<std::mutex> guard(g_locksMutex);
  if (auto held = g_heldLocks.find(lockPath_); held != g_heldLocks.end() && --held->second.holders == 0) {
    unlink(lockPath_.c_str());
    close(held->second.descriptor);
    g_heldLocks.erase(held);
  }
  lockPath_.clear();
}

bool LockProjectOrSay(ProjectLock& lock, const std::string& projectPath, const std::string& activity) {
  std::string refusal;
  if (lock.Acquire(projectPath, activity, refusal) != ProjectLock::Outcome::kInUse) return true;
  ShowText(refusal, MB_OK | MB_ICONHAND);
  return false;
}
