#include "platform/project_open_mark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/file_identity.h"
#include "platform/open_file_lock.h"
#include "platform/user_names.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMarkSuffix[] = ".pelk-open";
constexpr size_t kMarkSuffixLength = sizeof kMarkSuffix - 1;

// The byte a holder locks: kHolderBase, then the process namespace's
// number (its lower 32 bits) times 2^22, plus the process number, which is
// below 2^22 (the kernel's largest). The namespace's number tells the
// holders of other containers of this machine apart, never those of
// another machine that shares the folder: the first namespace, in which
// the programs of a machine run unless they run in a container, has the
// same number on every Linux machine (4026531836), so such a holder is
// taken for the process of its number here (named by what runs here under
// that number, or by the number alone).
constexpr off_t kHolderBase = off_t{1} << 60;
constexpr int kProcessBits = 22;
constexpr off_t kProcessMask = (off_t{1} << kProcessBits) - 1;
constexpr off_t kLargestNamespace = 0xffffffff;
// The largest byte, and the one after it that ends its range, lie within
// what a file offset holds.
static_assert(kLargestNamespace <= (std::numeric_limits<off_t>::max() - 1 - kHolderBase - kProcessMask) >> kProcessBits,
              "the holder's byte does not fit a file offset");

// A lock of this process on a mark: the open file that holds it, and the
// documents that count on it.
struct HeldMark {
  int descriptor = -1;
  int holders = 0;
};

using MarkKey = std::pair<dev_t, ino_t>;

std::mutex& MarksMutex() {
  static std::mutex mutex;
  return mutex;
}

// The marks this process holds. A child made by fork shares the open files
// of its parent's locks, which stay its parent's: it starts with none.
std::map<MarkKey, HeldMark>& HeldMarks() {
  static std::map<MarkKey, HeldMark> marks;
  static pid_t owner = getpid();
  if (owner != getpid()) {
    marks.clear();
    owner = getpid();
  }
  return marks;
}

// The number of this process's namespace of process numbers, its lower 32
// bits; 0 where the system does not tell it.
off_t ProcessNamespace() {
  struct stat space {};
  return stat("/proc/self/ns/pid", &space) == 0 ? static_cast<off_t>(space.st_ino & kLargestNamespace) : 0;
}

// The byte whose lock names this process as a holder.
off_t HolderByte() { return kHolderBase + (ProcessNamespace() << kProcessBits) + static_cast<off_t>(getpid()); }

// The process that the lock `lock` (as F_GETLK or F_OFD_GETLK tells it)
// belongs to; 0 when it cannot be told here (another machine's, another
// namespace's). A record lock of a process reports it; a lock of an open
// file is named by its place.
pid_t HolderOf(const struct flock& lock) {
  if (lock.l_pid > 0) return lock.l_pid;
  if (lock.l_pid == 0 || lock.l_start < kHolderBase || lock.l_len != 1) return 0;
  const off_t named = lock.l_start - kHolderBase;
  if ((named >> kProcessBits) != ProcessNamespace()) return 0;
  return static_cast<pid_t>(named & kProcessMask);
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
  // A mark being removed is locked for writing for a moment: its taker
  // tries again.
  for (int attempt = 0; attempt < openfilelock::kTries; ++attempt) {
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
    if (HeldMarks().count({opened.st_dev, opened.st_ino}) != 0) {
      close(descriptor);  // one of this process's, put here in between
      continue;
    }
    switch (openfilelock::LockAt(descriptor, path, F_RDLCK, HolderByte(), 1)) {
      case openfilelock::Taken::kHeld:
        break;
      case openfilelock::Taken::kInTheWay:
        close(descriptor);
        openfilelock::PauseBeforeTryingAgain();  // its last holder is removing it
        continue;
      case openfilelock::Taken::kMoved:
        close(descriptor);  // removed or replaced before it was locked
        continue;
      case openfilelock::Taken::kNoLocks:
        close(descriptor);
        return;
    }
    HeldMarks()[{opened.st_dev, opened.st_ino}] = HeldMark{descriptor, 1};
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
    // Held alone (no other process holds it, by a lock of any kind):
    // removed while locked for writing, where it is still the file at its
    // path.
    if (openfilelock::Lock(descriptor, F_WRLCK) == 0) openfilelock::RemoveIfStillAt(descriptor, markPath_);
    close(descriptor);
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
    descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0 || HeldMarks().count({opened.st_dev, opened.st_ino}) != 0) {
      close(descriptor);  // one of this process's, put here in between
      return std::nullopt;
    }
  }
  // The locks of others that a lock for writing would meet: through the
  // open file that holds this process's own lock, that one never counts.
  struct flock range {};
  const bool tested = openfilelock::FindLockInTheWay(descriptor, range, F_WRLCK);
  if (!own) close(descriptor);
  if (!tested || range.l_type == F_UNLCK) return std::nullopt;
  const pid_t holder = HolderOf(range);
  return OpenElsewhere{holder, ProcessText(holder)};
}
