/*
 * Turns the errno value of a failed open, together with what the file system shows now, into a
 * cause and a remedy a user can act on. OpenFailureCause hands the refusal codes (EISDIR,
 * kNotRegularFile, kUntrustedLink) to RefusalCause first. It then stats the path and its folder
 * and tests, in a fixed order, the folder, reachability, disk and file limits, a lease, read
 * permission and a write obstacle, before it falls back to the system's text. ObstacleMet serves
 * both OpenFailureCause and OpenFailureWayOut, so the cause and the remedy name the same obstacle.
 */
#include "platform/open_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"
#include "platform/trusted_links.h"
#include "platform/write_obstacle.h"

namespace {

bool Permission(int error) { return error == EACCES || error == EPERM; }

// The obstacle to writing `path` that a failure with `error` met, when it
// was one (a refusal of the permissions or of a read-only file system).
FoundWriteObstacle ObstacleMet(const std::string& path, int error) {
  // Only a permission refusal or a read-only file system can have a write obstacle behind it. Any
  // other error returns a default-constructed obstacle without touching the file system.
  if (!Permission(error) && error != EROFS) return {};
  FoundWriteObstacle obstacle = FindWriteObstacle(path);
  // FindWriteObstacle may see nothing, yet EROFS by itself shows that the file system is
  // read-only.
  if (obstacle.kind == WriteObstacle::kNone && error == EROFS) obstacle.kind = WriteObstacle::kReadOnlyFileSystem;
  return obstacle;
}

}  // namespace

std::string SystemCause(int error) {
  std::string text = std::strerror(error);
  // strerror's text usually begins with a capital, as in "Input/output error". The emptiness test
  // keeps text[0] in range.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string RefusalCause(const std::string& path, int error) {
  if (path.empty()) return std::string();
  switch (error) {
    case EISDIR: {
      struct stat file {};
      // The stat confirms that the path is still a folder. When it is not, the cause is empty
      // rather than stale.
      return stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode) ? "it is a folder, not a file" : std::string();
    }
    case kNotRegularFile:
      return NotRegularFileCause(path);
    case kUntrustedLink:
      return UntrustedLinkCause(path);
    default:
      return std::string();
  }
}

std::string OpenFailureCause(const std::string& path, int error) {
  if (path.empty()) return std::string();
  if (error == EISDIR || error == kNotRegularFile || error == kUntrustedLink) {
    if (std::string cause = RefusalCause(path, error); !cause.empty()) return cause;
    // With error cleared, the checks below judge only by what stat shows. The last branches treat
    // 0 like ENOENT.
    error = 0;  // a refusal the file system does not show: not this failure's
  }
  const std::string folder = FolderOf(path);

  struct stat file {};
  const bool exists = stat(path.c_str(), &file) == 0;
  // errno is saved at once because the folder's stat below overwrites it.
  const int statError = exists ? 0 : errno;
  if (exists && S_ISDIR(file.st_mode)) return "it is a folder, not a file";
  struct stat folderStatus {};
  if (stat(folder.c_str(), &folderStatus) != 0) {
    // Other failures of the folder's stat, such as EACCES, fall through to the checks that follow.
    if (errno == ENOENT || errno == ENOTDIR) return "the folder '" + folder + "' does not exist";
  } else if (!S_ISDIR(folderStatus.st_mode)) {
    return "'" + folder + "' is not a folder";
  }
  // EACCES from the path's own stat means a folder on the way denies search, even though the
  // folder itself could be stat'ed.
  if (!exists && statError == EACCES) return "you have no permission to reach the folder '" + folder + "'";
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  if (error == EMFILE || error == ENFILE) return "too many files are open";
  // An open that must not wait, of a file another program holds a lease on.
  if (exists && (error == EWOULDBLOCK || error == EAGAIN))
    return "another program holds it, as it writes or replaces it: try again once it is done";
  // access checks with the real user and group IDs and is reached only when no cause above
  // applied.
  if (exists && access(path.c_str(), R_OK) != 0) return "you have no permission to read it";
  if (const FoundWriteObstacle obstacle = ObstacleMet(path, error); obstacle.kind != WriteObstacle::kNone)
    return WriteObstacleCause(obstacle, true);
  if (Permission(error)) return "you have no permission to open it";
  // For a file that exists, an error of 0 or ENOENT adds nothing to what stat shows, so no cause
  // is given.
  if (exists) return error == 0 || error == ENOENT ? std::string() : SystemCause(error);
  if (error == 0 || error == ENOENT) return "the file does not exist";
  return SystemCause(error);
}

std::string OpenFailureWayOut(const std::string& path, int error) {
  // A link made by another user gets its own advice. Every other case takes the remedy from the
  // same obstacle that OpenFailureCause reports.
  if (error == kUntrustedLink) return UntrustedLinkWayOut(path, "work in a folder of your own.");
  return WriteObstacleWayOut(ObstacleMet(path, error), "or work in a folder you can write to.");
}
