#include "platform/replaced_target.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/write_permission.h"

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
