#include "platform/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the file open at `descriptor` is still the one at `path`.
bool StillAt(int descriptor, const std::string& path) {
  struct stat opened {
  }, named{};
  return fstat(descriptor, &opened) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(opened, named);
}

// The text of the file open at `descriptor`, without its line end.
std::string ReadLine(int descriptor) {
  char buffer[1024];
  const ssize_t count = pread(descriptor, buffer, sizeof buffer - 1, 0);
  if (count <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(count));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

// The line of the holder of the file open at `descriptor`. A holder writes
// it just after it takes the lock: an empty file is read again for a
// moment.
std::string ReadHolder(int descriptor) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::string text = ReadLine(descriptor);
    if (!text.empty()) return text;
    Pause(10);
  }
  return {};
}

// Takes the lock of the file open at `descriptor`: 0, or the errno value
// (EWOULDBLOCK while another process holds it). A process holds a file that
// is not its lock only for a moment (to see who holds it, or to remove one
// left there), so a lock refused is asked again for about `patience`
// milliseconds.
int Lock(int descriptor, int patience) {
  for (int waited = 0;; ++waited) {
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK || waited >= patience) return errno;
    Pause(1);
  }
}

// The process that the holder line `line` names ("<program> (process
// <number>) running ..."); 0 when it names none.
pid_t NamedProcess(const std::string& line) {
  static const char kProcess[] = " (process ";
  const size_t at = line.find(kProcess);
  if (at == std::string::npos) return 0;
  pid_t process = 0;
  for (size_t i = at + sizeof kProcess - 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
    if (process > 99999999) return 0;
    process = process * 10 + (line[i] - '0');
  }
  return process;
}

// Whether a process of this number runs on this machine.
bool ProcessRuns(pid_t process) { return process > 0 && (kill(process, 0) == 0 || errno == EPERM); }

constexpr int kOpenFound = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

LockFileTaking TakeLockFile(const std::string& path, const std::string& holderLine) {
  LockFileTaking taking;
  const auto end = [&taking](LockFileTaking::Outcome outcome, int descriptor, int error) {
    if (descriptor >= 0) close(descriptor);
    taking.outcome = outcome;
    taking.error = error;
    return taking;
  };
  for (int attempt = 0; attempt < 100; ++attempt) {
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    const bool made = descriptor >= 0;
    if (made) {
      // Readable by every user of the folder, whatever the umask: each can
      // see who holds it, and take it once it is left.
      (void)fchmod(descriptor, 0644);
    } else {
      if (errno != EEXIST) return end(LockFileTaking::kCannotMake, -1, errno);
      // Something is there: only a regular file is opened, never a link.
      if (lstat(path.c_str(), &taking.found) != 0) {
        if (errno == ENOENT) continue;  // removed meanwhile
        return end(LockFileTaking::kCannotMake, -1, errno);
      }
      if (!S_ISREG(taking.found.st_mode)) return end(LockFileTaking::kNotAFile, -1, 0);
      descriptor = open(path.c_str(), O_RDWR | kOpenFound);
      if (descriptor < 0 && errno == EACCES) descriptor = open(path.c_str(), O_RDONLY | kOpenFound);
      if (descriptor < 0) {
        if (errno == ENOENT || errno == ELOOP) continue;  // replaced meanwhile
        return end(errno == EACCES ? LockFileTaking::kLeftOver : LockFileTaking::kCannotMake, -1, errno);
      }
      struct stat opened {};
      if (fstat(descriptor, &opened) != 0 || !SameFile(opened, taking.found)) {
        close(descriptor);
        continue;
      }
    }
    const int cause = Lock(descriptor, made ? 2000 : 50);
    if (cause == EWOULDBLOCK) {
      taking.holder = ReadHolder(descriptor);
      if (!StillAt(descriptor, path)) {
        close(descriptor);
        continue;
      }
      return end(LockFileTaking::kInUse, descriptor, cause);
    }
    if (cause != 0) {
      // A file made here that takes no lock is no lock: removed again. One
      // found there, open for reading only, takes none on a network file
      // system.
      if (!made) return end(LockFileTaking::kLeftOver, descriptor, cause);
      if (StillAt(descriptor, path)) unlink(path.c_str());
      return end(LockFileTaking::kNoLocks, descriptor, cause);
    }
    // Held, but perhaps the file its last holder removed while holding it.
    if (!StillAt(descriptor, path)) {
      close(descriptor);
      continue;
    }
    if (made) {
      const std::string text = holderLine + "\n";
      // Should the line not be written (a full disk), the lock holds all
      // the same: refused runs then say the file names no one.
      const ssize_t written = pwrite(descriptor, text.data(), text.size(), 0);
      static_cast<void>(written);
      taking.descriptor = descriptor;
      taking.outcome = LockFileTaking::kHeld;
      return taking;
    }
    // A file that no process holds, left there: its name goes (never its
    // content, which may be another file's), and a new file is made.
    if (unlink(path.c_str()) == 0) {
      close(descriptor);
      continue;
    }
    const int error = errno;
    // A folder that takes no new file cannot take the lock file either.
    return end(error == EACCES || error == EROFS ? LockFileTaking::kCannotMake : LockFileTaking::kLeftOver, descriptor,
               error);
  }
  return end(LockFileTaking::kKeepsChanging, -1, 0);
}

void GiveBackLockFile(int descriptor, const std::string& path) {
  if (descriptor < 0) return;
  if (StillAt(descriptor, path)) unlink(path.c_str());
  close(descriptor);
}

std::string LockFileHolder(const std::string& path) {
  struct stat found {};
  if (lstat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) return {};
  const int descriptor = open(path.c_str(), O_RDONLY | kOpenFound);
  if (descriptor < 0) return {};
  std::string text;
  if (flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
    flock(descriptor, LOCK_UN);  // held by no one: it names no holder
  } else if (errno == EWOULDBLOCK) {
    text = ReadLine(descriptor);
    // Held by the process it names, not for a moment by one that removes a
    // file left there. A holder on another machine is believed once it
    // still holds the same file a moment later.
    if (!text.empty() && !ProcessRuns(NamedProcess(text))) {
      Pause(10);
      const bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (!held) flock(descriptor, LOCK_UN);
      if (!held || !StillAt(descriptor, path) || ReadLine(descriptor) != text) text.clear();
    }
  }
  close(descriptor);
  return text;
}
