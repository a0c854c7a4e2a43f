#include "tools/partools/parlib/replaced_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/removed_on_signal.h"
#include "platform/replaced_target.h"
#include "platform/trusted_links.h"
#include "platform/write_obstacle.h"
#include "tools/partools/parlib/read_file.h"

namespace parlib {

namespace {

constexpr int kMaxLinks = 40;  // as the system follows them

// The text of the symbolic link at `path`; false when it is none.
bool ReadLink(const std::string& path, std::string& text) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buffer.size()) {
      text.assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// An entry of a process's descriptor folder (/proc/<pid>/fd, also reached as
// /dev/fd or /proc/self/fd): the descriptor it names, and whether it is one
// of this process. The entry need not exist (a descriptor not open).
struct DescriptorEntry {
  int descriptor = -1;
  bool own = false;
};

bool IsDescriptorEntry(const std::string& path, DescriptorEntry& entry) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.size() > 9 ||
      !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
    return false;
  const std::string folder = RealPath(slash == std::string::npos ? std::string(".")
                                      : slash == 0               ? std::string("/")
                                                                 : path.substr(0, slash));
  struct statfs filesystem;
  if (folder.size() < 3 || folder.compare(folder.size() - 3, 3, "/fd") != 0 ||
      statfs(folder.c_str(), &filesystem) != 0 || filesystem.f_type != PROC_SUPER_MAGIC)
    return false;
  entry.descriptor = std::atoi(name.c_str());
  entry.own = folder == RealPath("/proc/self/fd") || folder == RealPath("/proc/thread-self/fd");
  return true;
}

// `path` with its symbolic links followed to the file they name (which
// need not exist yet), or to the entry of a descriptor folder that one of
// them passes through (`entry` then names its descriptor); false for a loop
// of links.
bool FollowLinks(const std::string& path, std::string& target, DescriptorEntry& entry) {
  std::string current = path;
  entry = DescriptorEntry();
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    std::string link;
    if (IsDescriptorEntry(current, entry) || lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
        !ReadLink(current, link)) {
      target = current;
      return true;
    }
    const size_t slash = current.find_last_of('/');
    current = link.front() == '/' || slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
  }
  return false;
}

bool WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Copies the file `from` over the content of the existing file `to`.
bool CopyInto(const std::string& from, const std::string& to) {
  const int input = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) return false;
  const int output = open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  bool ok = output >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t got = read(input, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = WriteAll(output, buffer, static_cast<size_t>(got));
  }
  int error = ok ? 0 : errno;
  if (output >= 0) {
    if (ok && fsync(output) != 0 && errno != EINVAL) ok = false, error = errno;
    if (close(output) != 0 && ok) ok = false, error = errno;
  }
  close(input);
  errno = error;
  return ok;
}

}  // namespace

bool NamesOpenStream(const std::string& path, int& descriptor) {
  std::string target;
  DescriptorEntry entry;
  if (!FollowLinks(path, target, entry) || entry.descriptor < 0) return false;
  descriptor = entry.descriptor;
  return true;
}

ReplacedFile::~ReplacedFile() { Discard(); }

bool ReplacedFile::Fail(const std::string& why) {
  failure_ = why;
  return false;
}

std::FILE* ReplacedFile::Open(const std::string& path, OpenStreams streams) {
  Discard();
  failure_.clear();
  inPlace_ = false;
  streamed_ = false;
  DescriptorEntry entry;
  // Never through a link that another user made in a shared folder.
  if (!LinksTrusted(path)) {
    Fail("The file " + path + " is not written: " + UntrustedLinkCause(path) + ".\n" +
         UntrustedLinkWayOut(path, "work in a folder of your own."));
    return nullptr;
  }
  if (!FollowLinks(path, target_, entry)) {
    Fail("The symbolic links of " + path + " go round in a loop.");
    return nullptr;
  }
  if (entry.descriptor >= 0) {
    if (streams == OpenStreams::kWrittenThrough) return OpenStream(path, entry.own, entry.descriptor);
    Fail(path + " names an open stream (descriptor " + std::to_string(entry.descriptor) +
         "), not a file: it is not replaced.");
    return nullptr;
  }
  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    Fail(CantOpenLine(target_, EISDIR));
    return nullptr;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    Fail("The file " + target_ + " is not a regular file: it is not replaced.");
    return nullptr;
  }
  // A read-only file (for everyone, which even an administrator would write
  // through, or for this user), a read-only folder, in which the new file
  // cannot be made, another user's file in a folder with the sticky bit,
  // which only its owner may replace, or a file system mounted read-only:
  // it stays as it is. A file of several names is rewritten in place, not
  // replaced.
  if (const FoundWriteObstacle obstacle = FindWriteObstacle(target_);
      obstacle.kind != WriteObstacle::kNone &&
      !(obstacle.kind == WriteObstacle::kStickyFolder && exists && existing.st_nlink > 1)) {
    Fail("The file " + target_ + " is not replaced: " + WriteObstacleCause(obstacle, true) + ".\n" +
         WriteObstacleWayOut(obstacle, "or work in a folder you can write to."));
    return nullptr;
  }
  if (exists) inPlace_ = existing.st_nlink > 1;
  // The main program's replacement, named after the file, whose leftover
  // from a killed run the next run of any of the programs removes.
  stream_ = CreateReplacementBeside(target_, temporary_);
  if (stream_ == nullptr) {
    Fail("No file can be made beside " + target_ + ": " + std::strerror(errno) + ".");
    return nullptr;
  }
  const int descriptor = fileno(stream_);
  if (exists) {
    fchmod(descriptor, existing.st_mode & 07777);
    if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
      // Not allowed to give the file away: the group at least, where it can.
      (void)fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid);
    }
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
  }
  return stream_;
}

// Writes through descriptor `descriptor`: this process's own, shared with
// whoever opened it (its position and appending kept), or another process's
// stream, opened anew to append to it.
std::FILE* ReplacedFile::OpenStream(const std::string& path, bool own, int descriptor) {
  target_ = path;
  const std::string named = path + " names descriptor " + std::to_string(descriptor);
  int written = -1;
  if (own) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
      Fail(named + ", which is not open.");
      return nullptr;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
      Fail(named + ", which is not open for writing.");
      return nullptr;
    }
    written = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  } else {
    written = open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  }
  if (written < 0) {
    Fail(named + ", which cannot be written: " + std::strerror(errno) + ".");
    return nullptr;
  }
  stream_ = fdopen(written, "w");
  if (stream_ == nullptr) {
    Fail(std::string("No file can be written: ") + std::strerror(errno) + ".");
    close(written);
    return nullptr;
  }
  streamed_ = true;
  return stream_;
}

bool ReplacedFile::Commit() {
  if (stream_ == nullptr) return false;
  bool ok = std::ferror(stream_) == 0 && std::fflush(stream_) == 0;
  int error = ok ? 0 : errno;
  if (std::fclose(stream_) != 0 && ok) ok = false, error = errno;
  stream_ = nullptr;
  if (streamed_) {
    if (!ok) Fail("Writing to " + target_ + " failed: " + std::strerror(error) + ".");
    return ok;
  }
  if (!ok) {
    Fail("Writing " + target_ + " failed: " + std::strerror(error) + "; the file is as it was.");
    Discard();
    return false;
  }
  if (!inPlace_) {
    if (!PutReplacementInPlace(temporary_)) {
      Fail("Replacing " + target_ + " failed: " + std::strerror(errno) + "; the file is as it was.");
      Discard();
      return false;
    }
    temporary_.clear();
    return true;
  }
  // Several names share the file: its content is rewritten, not its name.
  if (!CopyInto(temporary_, target_)) {
    Fail("Rewriting " + target_ + " failed: " + std::strerror(errno) + "; the whole text is kept in " + temporary_ +
         ".");
    ForgetOnSignal(temporary_);
    temporary_.clear();  // kept for the user
    return false;
  }
  Discard();
  return true;
}

void ReplacedFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    ForgetOnSignal(temporary_);
  }
  temporary_.clear();
}

}  // namespace parlib
