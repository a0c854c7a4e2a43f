#include "platform/replaced_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>

#include "platform/file_identity.h"
#include "platform/regular_file.h"
#include "platform/removed_on_signal.h"
#include "platform/trusted_links.h"
#include "platform/write_permission.h"

namespace {

// Between the name of the file replaced and the process that writes it.
constexpr char kMark[] = ".pelk-tmp-";

// The serials of a process's replacements: 0, 1, ...
using Serial = unsigned;
constexpr unsigned long long kLargestSerial = std::numeric_limits<Serial>::max();

// The number written in text[from, to) as std::to_string writes one of at
// most `largest`: decimal digits without a leading zero (but "0" itself).
// False for any other text, which no replacement's name holds.
bool WrittenNumber(const std::string& text, size_t from, size_t to, unsigned long long largest,
                   unsigned long long& value) {
  if (from >= to || to - from > 20 || (text[from] == '0' && to - from > 1)) return false;
  value = 0;
  for (size_t i = from; i < to; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
    if (digit > 9 || value > (largest - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// A path split after its last '/': the folder (with its '/', empty for a
// bare name) and the file's name.
struct FolderAndName {
  std::string folder, name;
};
FolderAndName Split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The process that made `entry` when it is a name that
// CreateReplacementBeside gives a replacement of the file named `name`,
// ".<name>.pelk-tmp-<process>-<serial>" with both numbers as it writes
// them; 0 otherwise (".x.pelk-tmp-099-1", a serial of 20 digits: a user's).
pid_t ReplacementProcess(const std::string& entry, const std::string& name) {
  const std::string head = "." + name + kMark;
  if (name.empty() || entry.size() <= head.size() || entry.compare(0, head.size(), head) != 0) return 0;
  const size_t dash = entry.find('-', head.size());
  unsigned long long process = 0, serial = 0;
  if (dash == std::string::npos ||
      !WrittenNumber(entry, head.size(), dash, std::numeric_limits<pid_t>::max(), process) || process == 0 ||
      !WrittenNumber(entry, dash + 1, entry.size(), kLargestSerial, serial))
    return 0;
  return static_cast<pid_t>(process);
}

// Whether a process of this number runs on this machine (one of another
// user counts).
bool ProcessExists(pid_t process) { return process > 0 && (kill(process, 0) == 0 || errno == EPERM); }

}  // namespace

bool ReplaceableTarget(const std::string& target) {
  if (!LinksTrusted(target)) return false;
  struct stat existing {};
  if (stat(target.c_str(), &existing) != 0 || S_ISREG(existing.st_mode)) return true;
  errno = S_ISDIR(existing.st_mode) ? EISDIR : kNotRegularFile;
  return false;
}

std::FILE* CreateReplacementBeside(const std::string& target, std::string& temporary) {
  static std::atomic<Serial> serial{0};
  temporary.clear();
  // A rename over a FIFO or a device would put a file in place of the node;
  // a link another user made in a shared folder is not followed.
  if (!ReplaceableTarget(target)) return nullptr;
  const std::string file = FinalLinkTarget(target);
  RemoveAbandonedReplacementsOf(file);
  const FolderAndName parts = Split(file);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = parts.folder + "." + parts.name + kMark + std::to_string(getpid()) + "-" + std::to_string(serial++);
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
  const FolderAndName parts = Split(temporary);
  const size_t mark = parts.name.rfind(kMark);
  const std::string name = mark == std::string::npos || mark < 2 ? std::string() : parts.name.substr(1, mark - 1);
  if (name.empty() || parts.name[0] != '.' || ReplacementProcess(parts.name, name) == 0) {
    errno = EINVAL;
    return false;
  }
  // Checked again: the replacement may have been long in the writing, and
  // a folder on the way may have been replaced by a link meanwhile.
  const std::string replaced = parts.folder + name;
  if (!ReplaceableTarget(replaced) || std::rename(temporary.c_str(), replaced.c_str()) != 0) return false;
  ForgetOnSignal(temporary);
  return true;
}

int RemoveAbandonedReplacementsOf(const std::string& file) {
  const FolderAndName parts = Split(file);
  if (parts.name.empty()) return 0;
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(parts.folder.empty() ? "." : parts.folder.c_str()),
                                                      closedir);
  if (!directory) return 0;
  const int folderDescriptor = dirfd(directory.get());
  int removed = 0;
  while (const dirent* entry = readdir(directory.get())) {
    const std::string name = entry->d_name;
    const pid_t process = ReplacementProcess(name, parts.name);
    if (process == 0 || ProcessExists(process)) continue;
    // Only a regular file of this user, of no other name, opened as the one
    // of that name, that no one holds.
    struct stat named {
    }, opened{};
    if (fstatat(folderDescriptor, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid() || named.st_nlink != 1)
      continue;
    const int descriptor =
        openat(folderDescriptor, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) continue;
    if (fstat(descriptor, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        opened.st_nlink == 1 && flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
        unlinkat(folderDescriptor, name.c_str(), 0) == 0)
      ++removed;
    close(descriptor);
  }
  return removed;
}
