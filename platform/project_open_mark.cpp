#include "platform/project_open_mark.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_identity.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMarkSuffix[] = ".pelk-open";
constexpr size_t kMarkSuffixLength = sizeof kMarkSuffix - 1;
// A mark being removed is locked for writing for a moment: so many tries,
// a millisecond apart, before the project stays unmarked.
constexpr int kTries = 50;

// A lock of this process on a mark. Closing any descriptor of a file gives
// back every fcntl lock the process holds on it: so a marked file is opened
// once, and a descriptor opened again by chance is kept until the end.
struct HeldMark {
  int descriptor = -1;
  int holders = 0;
  std::vector<int> alsoOpen;
};

using MarkKey = std::pair<dev_t, ino_t>;

std::mutex& MarksMutex() {
  static std::mutex mutex;
  return mutex;
}

// The marks this process holds. A child made by fork inherits none of the
// locks: it starts with none.
std::map<MarkKey, HeldMark>& HeldMarks() {
  static std::map<MarkKey, HeldMark> marks;
  static pid_t owner = getpid();
  if (owner != getpid()) {
    marks.clear();
    owner = getpid();
  }
  return marks;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The whole file, for fcntl.
struct flock WholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

void PauseBeforeTryingAgain() {
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

// Opens the mark at `path`, made anew (readable by everyone) when there is
// none: for writing when this user may, else for reading. -1 when there
// is no file to open (errno ENOENT: it went in between) or it cannot be
// opened.
int OpenMark(const std::string& path) {
  int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor >= 0) {
    fchmod(descriptor, 0644);  // whatever the umask: every reader of the folder tests it
    return descriptor;
  }
  if (errno != EEXIST) return -1;
  descriptor = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
    descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  return descriptor;
}

std::string ProcessName(pid_t process) {
  std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
  std::string name;
  std::getline(comm, name);
  // Only a program's own name, never what a name could make a terminal do.
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return name;
}

std::string UserName(uid_t user) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return "number " + std::to_string(user);
}

std::string ProcessText(pid_t process) {
  if (process <= 0) return "a process of another machine or container";
  std::string text = "process " + std::to_string(process);
  if (const std::string name = ProcessName(process); !name.empty()) text += " (" + name + ")";
  struct stat owner {};
  if (stat(("/proc/" + std::to_string(process)).c_str(), &owner) == 0 && owner.st_uid != getuid())
    text += " of the user " + UserName(owner.st_uid);
  return text;
}

}  // namespace

std::string ProjectOpenMarkPath(const std::string& projectPath) {
  const fs::path file = FinalLinkTarget(projectPath);
  return (file.parent_path() / ("." + file.filename().string() + kMarkSuffix)).string();
}

bool IsProjectOpenMarkName(const std::string& name) {
  return name.size() > kMarkSuffixLength + 1 && name.front() == '.' &&
         name.compare(name.size() - kMarkSuffixLength, kMarkSuffixLength, kMarkSuffix) == 0;
}

void ProjectOpenMark::Mark(const std::string& projectPath) {
  const std::string path = ProjectOpenMarkPath(projectPath);
  if (path == markPath_) {
    struct stat there {};
    if (lstat(path.c_str(), &there) == 0 && there.st_dev == device_ && there.st_ino == inode_) return;
  }
  Release();
  const std::lock_guard<std::mutex> guard(MarksMutex());
  for (int attempt = 0; attempt < kTries; ++attempt) {
    struct stat there {};
    if (lstat(path.c_str(), &there) == 0) {
      if (!S_ISREG(there.st_mode)) return;
      if (auto held = HeldMarks().find({there.st_dev, there.st_ino}); held != HeldMarks().end()) {
        ++held->second.holders;
        markPath_ = path;
        device_ = there.st_dev;
        inode_ = there.st_ino;
        return;
      }
    }
    const int descriptor = OpenMark(path);
    if (descriptor < 0) {
      if (errno == ENOENT) continue;  // removed between the look and the open
      return;
    }
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      close(descriptor);
      return;
    }
    if (auto held = HeldMarks().find({opened.st_dev, opened.st_ino}); held != HeldMarks().end()) {
      // Put here in between; closing this descriptor would give back the
      // lock held on it.
      held->second.alsoOpen.push_back(descriptor);
      continue;
    }
    struct flock range = WholeFile(F_RDLCK);
    if (fcntl(descriptor, F_SETLK, &range) != 0) {
      const int error = errno;
      close(descriptor);
      if (error != EAGAIN && error != EACCES) return;  // no locks on this file system
      PauseBeforeTryingAgain();                        // its last holder is removing it
      continue;
    }
    if (lstat(path.c_str(), &there) != 0 || !SameFile(there, opened)) {
      close(descriptor);  // removed or replaced before it was locked
      continue;
    }
    HeldMarks()[{opened.st_dev, opened.st_ino}] = HeldMark{descriptor, 1, {}};
    markPath_ = path;
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    return;
  }
}

void ProjectOpenMark::Release() {
  if (markPath_.empty()) return;
  const std::lock_guard<std::mutex> guard(MarksMutex());
  const auto held = HeldMarks().find({device_, inode_});
  if (held != HeldMarks().end() && --held->second.holders <= 0) {
    const int descriptor = held->second.descriptor;
    // Held alone (no other process holds it for reading): removed while
    // locked for writing, where it is still the file at its path.
    struct flock range = WholeFile(F_WRLCK);
    struct stat there {};
    if (fcntl(descriptor, F_SETLK, &range) == 0 && lstat(markPath_.c_str(), &there) == 0 && there.st_dev == device_ &&
        there.st_ino == inode_)
      unlink(markPath_.c_str());
    close(descriptor);
    for (const int other : held->second.alsoOpen) close(other);
    HeldMarks().erase(held);
  }
  markPath_.clear();
  device_ = 0;
  inode_ = 0;
}

std::optional<OpenElsewhere> ProjectOpenElsewhere(const std::string& projectPath) {
  if (projectPath.empty()) return std::nullopt;
  const std::string path = ProjectOpenMarkPath(projectPath);
  const std::lock_guard<std::mutex> guard(MarksMutex());
  struct stat there {};
  if (lstat(path.c_str(), &there) != 0 || !S_ISREG(there.st_mode)) return std::nullopt;
  int descriptor = -1;
  bool own = false;
  if (const auto held = HeldMarks().find({there.st_dev, there.st_ino}); held != HeldMarks().end()) {
    descriptor = held->second.descriptor;
    own = true;
  } else {
    // This process holds no lock on it: closing the descriptor again gives
    // nothing back.
    descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat opened {};
    if (fstat(descriptor, &opened) == 0) {
      if (const auto held = HeldMarks().find({opened.st_dev, opened.st_ino}); held != HeldMarks().end()) {
        held->second.alsoOpen.push_back(descriptor);  // one of this process's, put here in between
        return std::nullopt;
      }
    }
  }
  // The locks of other processes that a lock for writing would meet; this
  // process's own never count.
  struct flock range = WholeFile(F_WRLCK);
  const bool tested = fcntl(descriptor, F_GETLK, &range) == 0;
  if (!own) close(descriptor);
  if (!tested || range.l_type == F_UNLCK) return std::nullopt;
  return OpenElsewhere{range.l_pid, ProcessText(range.l_pid)};
}
