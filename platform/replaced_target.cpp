#include "platform/replaced_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/removed_on_signal.h"
#include "platform/write_permission.h"

std::FILE* CreateReplacementBeside(const std::string& target, std::string& temporary) {
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target + ".tmp" + std::to_string(getpid()) + "." + std::to_string(serial++);
    if (std::FILE* stream = std::fopen(temporary.c_str(), "wbx")) {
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
