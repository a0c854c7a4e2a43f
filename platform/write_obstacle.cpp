#include "platform/write_obstacle.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/write_permission.h"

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
    case WriteObstacle::kNone:
      break;
  }
  return std::string();
}
