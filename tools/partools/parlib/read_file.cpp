#include "tools/partools/parlib/read_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/open_failure.h"
#include "tools/partools/parlib/fatal_error.h"

namespace parlib {

std::FILE* OpenForReading(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::string CantOpenName(const std::string& path, int error) {
  const std::string cause = OpenFailureCause(path, error);
  return cause.empty() ? path : path + ": " + cause;
}

std::string CantOpenLine(const std::string& path, int error) {
  std::string line = FatalErrorText(7, CantOpenName(path, error));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace parlib
