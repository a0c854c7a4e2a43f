#include "platform/regular_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <memory>

namespace {

// The errno value that refuses a file of this mode; 0 for a regular file.
int Refusal(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : kNotRegularFile;
}

int Failed(int descriptor, int error) {
  if (descriptor >= 0) close(descriptor);
  errno = error;
  return -1;
}

}  // namespace

int OpenRegularFile(const std::string& path) {
  // A device seen before is never opened: opening some has effects.
  struct stat named {};
  if (stat(path.c_str(), &named) == 0)
    if (const int refusal = Refusal(named.st_mode)) return Failed(-1, refusal);
  // Without O_NONBLOCK the open of a FIFO would wait for a writer. What is
  // opened is checked again: the path may name another file by now.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat opened {};
  if (fstat(descriptor, &opened) != 0) return Failed(descriptor, errno);
  if (const int refusal = Refusal(opened.st_mode)) return Failed(descriptor, refusal);
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return Failed(descriptor, errno);
  return descriptor;
}

std::FILE* OpenRegularFileStream(const std::string& path) {
  const int descriptor = OpenRegularFile(path);
  if (descriptor < 0) return nullptr;
  std::FILE* stream = fdopen(descriptor, "rb");
  if (stream == nullptr) Failed(descriptor, errno);
  return stream;
}

bool OpenRegularFile(std::ifstream& stream, const std::string& path) {
  if (stream.is_open()) stream.close();
  const int descriptor = OpenRegularFile(path);
  if (descriptor < 0) {
    stream.setstate(std::ios::failbit);
    return false;
  }
  // The buffer takes the descriptor over and hands it to the stream's own,
  // which closes it with the stream.
  __gnu_cxx::stdio_filebuf<char> buffer(descriptor, std::ios::in | std::ios::binary);
  if (!buffer.is_open()) {
    Failed(descriptor, errno != 0 ? errno : EMFILE);
    stream.setstate(std::ios::failbit);
    return false;
  }
  stream.rdbuf()->swap(buffer);
  stream.clear();
  return true;
}

std::string NotRegularFileCause(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0 || Refusal(file.st_mode) != kNotRegularFile) return {};
  std::string what = "special file";
  if (S_ISFIFO(file.st_mode))
    what = "FIFO";
  else if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode))
    what = "device";
  else if (S_ISSOCK(file.st_mode))
    what = "socket";
  struct stat entry {};
  if (lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
    const std::unique_ptr<char, decltype(&free)> target(realpath(path.c_str(), nullptr), &free);
    if (target) return "it is a symbolic link to the " + what + " '" + target.get() + "', not a regular file";
  }
  return "it is a " + what + ", not a regular file";
}
