/*
 * Finds a free backup name beside a file and copies the file there with descriptor-level reads and
 * writes. UnusedBackupPath probes names with lstat, and KeepCopy creates the copy with O_EXCL, so
 * a name taken between the two calls makes the copy fail rather than overwrite. On an error,
 * Abandon closes what is open and removes only a copy that this call created.
 */
#include "platform/backup_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/regular_file.h"

std::string UnusedBackupPath(const std::string& path) {
  for (int n = 1;; ++n) {
    const std::string candidate = path + ".bak" + (n == 1 ? std::string() : std::to_string(n));
    struct stat st;
    // Only ENOENT counts as free; lstat does not follow links, so a dangling link still counts as
    // taken. For "a.par" the candidates are a.par.bak, a.par.bak2, a.par.bak3 and so on.
    if (lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
}

std::string FileNameOf(const std::string& path) {
  // With no slash the whole path is the name; a trailing slash gives an empty name.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    // write may store fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t written = write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Closes both descriptors and removes the unfinished copy, keeping errno.
bool Abandon(int input, int output, const std::string& copy) {
  const int error = errno;
  if (input >= 0) close(input);
  // The copy is unlinked only once this call has opened it, because a failed O_EXCL open means the
  // name belongs to another file.
  if (output >= 0) {
    close(output);
    unlink(copy.c_str());
  }
  errno = error;
  return false;
}

}  // namespace

bool KeepCopy(const std::string& path, const std::string& copy) {
  const int input = OpenRegularFile(path);
  if (input < 0) return false;
  struct stat st;
  if (fstat(input, &st) != 0) return Abandon(input, -1, copy);
  // The permission bits are the source's, less the process umask, which open applies.
  const int output = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
  if (output < 0) return Abandon(input, -1, copy);
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(input, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Abandon(input, output, copy);
    if (got == 0) break;
    if (!WriteAll(output, buffer, static_cast<size_t>(got))) return Abandon(input, output, copy);
  }
  // Some file systems reject fsync with EINVAL; there the copy is kept without it.
  if (fsync(output) != 0 && errno != EINVAL) return Abandon(input, output, copy);
  close(input);
  // A close error can report a write that did not reach the file, so the copy is removed in that
  // case too.
  if (close(output) != 0) {
    const int error = errno;
    unlink(copy.c_str());
    errno = error;
    return false;
  }
  return true;
}
