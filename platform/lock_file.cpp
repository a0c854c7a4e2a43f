#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <thread>

#include "platform/open_file_lock.h"
#include "platform/printable_text.h"

namespace {

using openfilelock::SameFile;
using openfilelock::StillAt;

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The first line of the file open at `descriptor`, without its end.
std::string FirstLine(int descriptor) {
  char buffer[1024];
  const ssize_t count = pread(descriptor, buffer, sizeof buffer, 0);
  if (count <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(count));
  text.erase(std::min(text.find('\n'), text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

// The process that `line` names in the holder's form "<program> (process
// <number>) running <what>"; 0 when it is not in that form.
pid_t NamedProcess(const std::string& line) {
  static const std::regex form(R"((.+?) \(process ([1-9][0-9]{0,8})\) running (.+))");
  std::smatch match;
  if (!std::regex_match(line, match, form)) return 0;
  return static_cast<pid_t>(std::stol(match[2].str()));
}

// Whether the process `process` runs on this machine as the user `owner`.
bool RunsAs(pid_t process, uid_t owner) {
  struct stat status {};
  return process > 0 && stat(("/proc/" + std::to_string(process)).c_str(), &status) == 0 && status.st_uid == owner;
}

// The holder that the line of the file open at `descriptor` (of status
// `file`) names, fit to print: the line when it names, in the holder's
// form, a process that runs as the file's owner; empty otherwise. A holder
// writes its line just after it takes the lock: with `wait`, an empty file
// is read again for a moment.
std::string NamedHolder(int descriptor, const struct stat& file, bool wait) {
  std::string line = FirstLine(descriptor);
  for (int attempt = 0; wait && line.empty() && attempt < 50; ++attempt) {
    Pause(10);
    line = FirstLine(descriptor);
  }
  return RunsAs(NamedProcess(line), file.st_uid) ? PrintableText(line) : std::string();
}

// Whether another open file holds the write lock of the file open at
// `descriptor`.
bool WriteLocked(int descriptor) {
  struct flock inTheWay {};
  return openfilelock::FindLockInTheWay(descriptor, inTheWay, F_RDLCK) && inTheWay.l_type != F_UNLCK;
}

// Whether a run of an earlier version holds the file open at `descriptor`
// (of status `file`) by its flock: held, and its line naming a process
// that runs as the file's owner, which `holder` then gets. A flock of any
// other process (any user who may read the file can take one) holds off
// no one.
bool HeldByFlock(int descriptor, const struct stat& file, std::string& holder) {
  if (flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
    flock(descriptor, LOCK_UN);
    return false;
  }
  if (errno != EWOULDBLOCK) return false;
  holder = NamedHolder(descriptor, file, false);
  return !holder.empty();
}

// Takes the locks of the file this process has just made, open at
// `descriptor`: 0, EAGAIN when another process locks it meanwhile (one
// that found it and removes it), or the failure of a file system that
// takes no record locks.
int HoldMade(int descriptor) {
  if (const int error = openfilelock::Lock(descriptor, F_WRLCK); error != 0) return error;
  // The flock that runs of earlier versions look for.
  if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return 0;
  // Refused: either one of those runs holds it to remove it, or, on a
  // network file system that makes flocks of record locks, the record lock
  // just taken; there that one is all they look for.
  openfilelock::Lock(descriptor, F_UNLCK);
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) return EAGAIN;
  flock(descriptor, LOCK_UN);
  return openfilelock::Lock(descriptor, F_WRLCK) == 0 ? 0 : EAGAIN;
}

constexpr int kOpenFound = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

LockFileTaking TakeLockFile(const std::string& path, const std::string& holderLine) {
  LockFileTaking taking;
  const auto end = [&taking](LockFileTaking::Outcome outcome, int descriptor, int error) {
    if (descriptor >= 0) close(descriptor);
    taking.outcome = outcome;
    taking.error = error;
    return taking;
  };
  int unreadable = 0;  // times another user's file there could not be opened
  for (int attempt = 0; attempt < openfilelock::kTries; ++attempt) {
    // Private until held: no other user can lock it first.
    const int made = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (made >= 0) {
      const int cause = HoldMade(made);
      if (cause == EAGAIN) {
        close(made);
        openfilelock::PauseBeforeTryingAgain();
        continue;
      }
      if (cause != 0) {
        // A file that takes no lock is no lock: removed again.
        openfilelock::RemoveIfStillAt(made, path);
        return end(LockFileTaking::kNoLocks, made, cause);
      }
      const std::string text = holderLine + "\n";
      // Should the line not be written (a full disk), the lock holds all
      // the same: refused runs then say that it names no one.
      const ssize_t written = pwrite(made, text.data(), text.size(), 0);
      static_cast<void>(written);
      // Readable by every user of the folder, whatever the umask: each can
      // see who holds it.
      (void)fchmod(made, 0644);
      // Held, but perhaps a file that one who found it removed meanwhile.
      if (!StillAt(made, path)) {
        close(made);
        continue;
      }
      taking.descriptor = made;
      taking.outcome = LockFileTaking::kHeld;
      return taking;
    }
    if (errno != EEXIST) return end(LockFileTaking::kCannotMake, -1, errno);
    // Something is there: only a regular file is opened, never a link.
    if (lstat(path.c_str(), &taking.found) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      return end(LockFileTaking::kCannotMake, -1, errno);
    }
    if (!S_ISREG(taking.found.st_mode)) return end(LockFileTaking::kNotAFile, -1, 0);
    const int found = open(path.c_str(), kOpenFound);
    if (found < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;  // replaced meanwhile
      if (errno != EACCES) return end(LockFileTaking::kCannotMake, -1, errno);
      // Another user's file that this one may not read: one that a run
      // makes, for a moment, or none that a run holds.
      if (++unreadable < 50) {
        openfilelock::PauseBeforeTryingAgain();
        continue;
      }
      return end(LockFileTaking::kLeftOver, -1, EACCES);
    }
    struct stat opened {};
    if (fstat(found, &opened) != 0 || !SameFile(opened, taking.found)) {
      close(found);
      continue;
    }
    // Locked for reading while it is looked at and removed: refused while
    // a run holds it, and keeps a maker from taking it meanwhile.
    switch (openfilelock::LockAt(found, path, F_RDLCK)) {
      case openfilelock::Taken::kHeld:
        break;
      case openfilelock::Taken::kMoved:
        close(found);
        continue;
      case openfilelock::Taken::kNoLocks:
        return end(LockFileTaking::kNoLocks, found, errno);
      case openfilelock::Taken::kInTheWay:
        taking.holder = NamedHolder(found, taking.found, true);
        if (!StillAt(found, path)) {
          close(found);
          continue;
        }
        return end(LockFileTaking::kInUse, found, EWOULDBLOCK);
    }
    if (HeldByFlock(found, taking.found, taking.holder)) {
      if (!StillAt(found, path)) {
        close(found);
        continue;
      }
      return end(LockFileTaking::kInUse, found, EWOULDBLOCK);
    }
    // No run holds it: its name goes (never its content, which may be
    // another file's), and a new file is made.
    if (!StillAt(found, path) || unlink(path.c_str()) == 0) {
      close(found);
      continue;
    }
    const int error = errno;
    // A folder that takes no new file cannot take the lock file either.
    return end(error == EACCES || error == EROFS ? LockFileTaking::kCannotMake : LockFileTaking::kLeftOver, found,
               error);
  }
  return end(LockFileTaking::kKeepsChanging, -1, 0);
}

void GiveBackLockFile(int descriptor, const std::string& path) {
  if (descriptor < 0) return;
  openfilelock::RemoveIfStillAt(descriptor, path);
  close(descriptor);
}

LockFileLook LookAtLockFile(const std::string& path) {
  LockFileLook look;
  if (lstat(path.c_str(), &look.found) != 0) return look;
  look.exists = true;
  if (!S_ISREG(look.found.st_mode)) return look;
  const int descriptor = open(path.c_str(), kOpenFound);
  if (descriptor < 0) return look;
  struct stat opened {};
  look.readable = fstat(descriptor, &opened) == 0 && SameFile(opened, look.found);
  if (look.readable) {
    if (WriteLocked(descriptor)) {
      look.held = true;
      look.holder = NamedHolder(descriptor, look.found, true);
    } else {
      look.held = HeldByFlock(descriptor, look.found, look.holder);
    }
  }
  close(descriptor);
  return look;
}
