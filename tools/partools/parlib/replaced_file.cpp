#include "tools/partools/parlib/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// `path` with its symbolic links followed to the file they name (which
// need not exist yet); false for a loop of links.
bool FollowLinks(const std::string& path, std::string& target) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    std::string link;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !ReadLink(current, link)) {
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

ReplacedFile::~ReplacedFile() { Discard(); }

bool ReplacedFile::Fail(const std::string& why) {
  failure_ = why;
  return false;
}

std::FILE* ReplacedFile::Open(const std::string& path) {
  Discard();
  failure_.clear();
  inPlace_ = false;
  if (!FollowLinks(path, target_)) {
    Fail("The symbolic links of " + path + " go round in a loop.");
    return nullptr;
  }
  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists) {
    if (!S_ISREG(existing.st_mode)) {
      Fail("The file " + target_ + " is not a regular file: it is not replaced.");
      return nullptr;
    }
    // Read-only for everyone (which even an administrator would write
    // through), or not writable by this user: it stays as it is.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target_.c_str(), W_OK) != 0) {
      Fail("The file " + target_ + " is read-only: it is not replaced.");
      return nullptr;
    }
    inPlace_ = existing.st_nlink > 1;
  }
  temporary_ = target_ + ".XXXXXX";
  const int descriptor = mkstemp(temporary_.data());
  if (descriptor < 0) {
    Fail("No file can be made beside " + target_ + ": " + std::strerror(errno) + ".");
    temporary_.clear();
    return nullptr;
  }
  stream_ = fdopen(descriptor, "w");
  if (stream_ == nullptr) {
    Fail(std::string("No file can be written: ") + std::strerror(errno) + ".");
    close(descriptor);
    Discard();
    return nullptr;
  }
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

bool ReplacedFile::Commit() {
  if (stream_ == nullptr) return false;
  bool ok = std::ferror(stream_) == 0 && std::fflush(stream_) == 0;
  int error = ok ? 0 : errno;
  if (std::fclose(stream_) != 0 && ok) ok = false, error = errno;
  stream_ = nullptr;
  if (!ok) {
    Fail("Writing " + target_ + " failed: " + std::strerror(error) + "; the file is as it was.");
    Discard();
    return false;
  }
  if (!inPlace_) {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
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
    temporary_.clear();  // kept for the user
    return false;
  }
  Discard();
  return true;
}

void ReplacedFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  temporary_.clear();
}

}  // namespace parlib
