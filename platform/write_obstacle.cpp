#include "platform/write_obstacle.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/user_names.h"
#include "platform/write_permission.h"

namespace {

// The file that the existing `path` finally names, and the folder it lies
// in: the one whose sticky bit counts when it is replaced.
struct FinalFile {
  std::string path, folder;
  struct stat file {
  }, folderStatus{};
};

bool FindFinalFile(const std::string& path, FinalFile& found) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr || lstat(resolved, &found.file) != 0) return false;
  found.path = resolved;
  found.folder = FolderOf(found.path);
  return stat(found.folder.c_str(), &found.folderStatus) == 0;
}

// Whether the sticky bit of its folder keeps this user from replacing the
// file that `path` finally names: another user's file, in a sticky folder
// that is not this user's either. The administrator may replace it.
bool StickyFolderKeeps(const std::string& path, FinalFile& found) {
  const uid_t self = geteuid();
  return self != 0 && FindFinalFile(path, found) && (found.folderStatus.st_mode & S_ISVTX) != 0 &&
         found.file.st_uid != self && found.folderStatus.st_uid != self;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? std::string(".") : folder;
}

WriteObstacle FindWriteObstacle(const std::string& path) {
  if (path.empty()) return WriteObstacle::kNone;
  const std::string folder = FolderOf(path);
  errno = 0;
  const bool folderWritable = access(folder.c_str(), W_OK | X_OK) == 0;
  if (!folderWritable && errno == EROFS) return WriteObstacle::kReadOnlyFileSystem;
  const bool folderReadOnly = !folderWritable && errno == EACCES;
  const bool fileReadOnly = ReadOnlyFile(path);
  if (folderReadOnly && fileReadOnly) return WriteObstacle::kReadOnlyFolderAndFile;
  if (folderReadOnly) return WriteObstacle::kReadOnlyFolder;
  // Whatever its mode: a writable file there is not replaced either.
  if (FinalFile found; StickyFolderKeeps(path, found)) return WriteObstacle::kStickyFolder;
  if (fileReadOnly) return WriteObstacle::kReadOnlyFile;
  return WriteObstacle::kNone;
}

std::string WriteObstacleCause(WriteObstacle obstacle, const std::string& path, bool nameFolder) {
  std::string folder = "the folder";
  if (nameFolder) {
    // Named as a user finds it, whatever the working folder.
    std::error_code ignored;
    std::string named = std::filesystem::absolute(FolderOf(path), ignored).lexically_normal().string();
    if (named.size() > 1 && named.back() == '/') named.pop_back();
    folder += " '" + (named.empty() ? FolderOf(path) : named) + "'";
  }
  switch (obstacle) {
    case WriteObstacle::kReadOnlyFileSystem:
      return folder + " is on a file system mounted read-only";
    case WriteObstacle::kReadOnlyFolder:
      return folder + " is read-only for you";
    case WriteObstacle::kReadOnlyFile:
      return "the file is read-only";
    case WriteObstacle::kReadOnlyFolderAndFile:
      return folder + " and the file are read-only for you";
    case WriteObstacle::kStickyFolder: {
      FinalFile found;
      if (!FindFinalFile(path, found))
        return "the folder has the sticky bit, which lets only a file's owner replace it";
      return "the folder '" + found.folder +
             "' has the sticky bit, which lets only a file's owner (or the folder's) replace it, and the file belongs "
             "to the user '" +
             UserName(found.file.st_uid) + "'";
    }
    case WriteObstacle::kNone:
      break;
  }
  return std::string();
}

std::string WriteObstacleWayOut(WriteObstacle obstacle, const std::string& elsewhere) {
  switch (obstacle) {
    case WriteObstacle::kReadOnlyFileSystem:
      return "Have the file system mounted read-write, " + elsewhere;
    case WriteObstacle::kReadOnlyFolder:
      return "Make the folder writable for you, " + elsewhere;
    case WriteObstacle::kReadOnlyFile:
      return "Make the file writable if it may be replaced, " + elsewhere;
    case WriteObstacle::kReadOnlyFolderAndFile:
      return "Make the folder and the file writable for you if the file may be replaced, " + elsewhere;
    case WriteObstacle::kStickyFolder:
      return "Ask that user (or the folder's owner) to remove the file, so that your run makes it anew, " + elsewhere;
    case WriteObstacle::kNone:
      break;
  }
  return std::string();
}
