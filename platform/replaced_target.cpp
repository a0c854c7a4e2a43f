#include "platform/replaced_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <memory>

#include "platform/file_identity.h"
#include "platform/removed_on_signal.h"
#include "platform/write_permission.h"

namespace {

constexpr char kMark[] = ".tmp";

bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The length of the name that a replacement name `name` ends in
// ".tmp<process>.<serial>" after; 0 when it is no replacement name.
size_t TargetLength(const std::string& name, pid_t* process) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || !AllDigits(name, dot + 1, name.size())) return 0;
  const size_t mark = name.rfind(kMark, dot);
  if (mark == std::string::npos || mark == 0 || mark + sizeof kMark - 1 > dot) return 0;
  const size_t digits = mark + sizeof kMark - 1;
  if (!AllDigits(name, digits, dot) || dot - digits > 9) return 0;
  if (process != nullptr) *process = static_cast<pid_t>(std::stol(name.substr(digits, dot - digits)));
  return mark;
}

// Whether a process of this number runs on this machine (one of another
// user counts).
bool ProcessExists(pid_t process) { return process > 0 && (kill(process, 0) == 0 || errno == EPERM); }

// Whether the file name `name` (without its folder) is one that
// CreateReplacementBeside gives: `process` then holds the process that made
// it.
bool IsReplacementName(const std::string& name, pid_t& process) {
  return name.find('/') == std::string::npos && TargetLength(name, &process) != 0;
}

}  // namespace

std::FILE* CreateReplacementBeside(const std::string& target, std::string& temporary) {
  static std::atomic<unsigned> serial{0};
  const std::string file = FinalLinkTarget(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = file + kMark + std::to_string(getpid()) + "." + std::to_string(serial++);
    if (std::FILE* stream = std::fopen(temporary.c_str(), "wbxe")) {
      // Known to be in use by whoever cleans the folder; a file system
      // without locks leaves it unlocked.
      (void)flock(fileno(stream), LOCK_EX | LOCK_NB);
      RemoveOnSignal(temporary);
      return stream;
    }
    if (errno != EEXIST) break;
  }
  const int cause = errno;
  temporary.clear();
  errno = cause;
  return nullptr;
}

bool ReadyReplacement(int descriptor, const std::string& target) {
  struct stat existing {};
  if (stat(target.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
  if (ReadOnlyFile(target, existing)) {
    errno = EACCES;
    return false;
  }
  (void)fchmod(descriptor, existing.st_mode & 0777);
  return true;
}

bool PutReplacementInPlace(const std::string& temporary) {
  const size_t length = TargetLength(temporary, nullptr);
  if (length == 0) {
    errno = EINVAL;
    return false;
  }
  if (std::rename(temporary.c_str(), temporary.substr(0, length).c_str()) != 0) return false;
  ForgetOnSignal(temporary);
  return true;
}

int RemoveAbandonedReplacements(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(folder.empty() ? "." : folder.c_str()), closedir);
  if (!directory) return 0;
  const int folderDescriptor = dirfd(directory.get());
  int removed = 0;
  while (const dirent* entry = readdir(directory.get())) {
    const std::string name = entry->d_name;
    pid_t process = 0;
    if (!IsReplacementName(name, process) || ProcessExists(process)) continue;
    // Only a regular file of this user, opened as the one of that name, that
    // no one holds.
    struct stat named {
    }, opened{};
    if (fstatat(folderDescriptor, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid())
      continue;
    const int descriptor =
        openat(folderDescriptor, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) continue;
    if (fstat(descriptor, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        flock(descriptor, LOCK_EX | LOCK_NB) == 0 && unlinkat(folderDescriptor, name.c_str(), 0) == 0)
      ++removed;
    close(descriptor);
  }
  return removed;
}
