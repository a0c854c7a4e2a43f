/*
 * Finds what keeps a user from writing a file, and words it as a cause and a way out.
 * FindWriteObstacle probes the folder with `access`, then the file with ReadOnlyFile, then the
 * sticky bit of the folder of the file the path finally names. The FoundWriteObstacle it returns
 * carries the kind and the absolute folder, plus the file and its owner's name for a sticky
 * folder. WriteObstacleCause and WriteObstacleWayOut switch on the kind; kNone gives empty
 * strings.
 */
#include "platform/write_obstacle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/user_names.h"
#include "platform/write_permission.h"

namespace {

// The folder of `path` as a user finds it, whatever the working folder:
// absolute.
std::string NamedFolder(const std::string& path) {
  std::error_code ignored;
  // For "notes.txt" with the working folder /home/a, FolderOf gives ".", `absolute` gives
  // "/home/a/." and `lexically_normal` gives "/home/a/". The trailing slash is then dropped, but
  // not from "/" alone.
  std::string named = std::filesystem::absolute(FolderOf(path), ignored).lexically_normal().string();
  if (named.size() > 1 && named.back() == '/') named.pop_back();
  // When `absolute` fails and gives nothing, the folder is named as the path gives it.
  return named.empty() ? FolderOf(path) : named;
}

// Whether the sticky bit of its folder keeps this user from replacing the
// file that the existing `path` finally names: another user's file, in a
// sticky folder that is not this user's either (the administrator may
// replace it). When it does, `found` gets that file, its folder and its
// owner.
bool StickyFolderKeeps(const std::string& path, FoundWriteObstacle& found) {
  const uid_t self = geteuid();
  // The administrator is not held back by the sticky bit.
  if (self == 0) return false;
  std::error_code error;
  // `canonical` resolves every link, so the file and folder checked are those the path finally
  // names. It fails for a path that does not exist, where there is nothing to replace.
  const std::string file = std::filesystem::canonical(path, error).string();
  if (error) return false;
  const std::string folder = FolderOf(file);
  struct stat fileStatus {
  }, folderStatus{};
  if (lstat(file.c_str(), &fileStatus) != 0 || stat(folder.c_str(), &folderStatus) != 0) return false;
  // The folder keeps the file only when the folder is sticky and neither the file nor the folder
  // belongs to this user.
  if ((folderStatus.st_mode & S_ISVTX) == 0 || fileStatus.st_uid == self || folderStatus.st_uid == self) return false;
  found.kind = WriteObstacle::kStickyFolder;
  found.folder = folder;
  found.file = file;
  found.owner = UserName(fileStatus.st_uid);
  return true;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare name such as "a.txt" has no parent part, so its folder is the working folder ".".
  return folder.empty() ? std::string(".") : folder;
}

FoundWriteObstacle FindWriteObstacle(const std::string& path) {
  FoundWriteObstacle found;
  if (path.empty()) return found;
  found.folder = NamedFolder(path);
  const std::string folder = FolderOf(path);
  // errno is cleared so that the checks below read the errno of this `access` call only. Write and
  // search permission on the folder are both needed to make or replace an entry in it.
  errno = 0;
  const bool folderWritable = access(folder.c_str(), W_OK | X_OK) == 0;
  const auto is = [&found](WriteObstacle kind) {
    found.kind = kind;
    return found;
  };
  if (!folderWritable && errno == EROFS) return is(WriteObstacle::kReadOnlyFileSystem);
  // Other failures, such as a folder that does not exist, make the folder count as neither
  // read-only nor writable.
  const bool folderReadOnly = !folderWritable && errno == EACCES;
  const bool fileReadOnly = ReadOnlyFile(path);
  // Both being read-only is checked before the folder alone, so that the message names both.
  if (folderReadOnly && fileReadOnly) return is(WriteObstacle::kReadOnlyFolderAndFile);
  if (folderReadOnly) return is(WriteObstacle::kReadOnlyFolder);
  // Whatever its mode: a writable file there is not replaced either.
  if (StickyFolderKeeps(path, found)) return found;
  if (fileReadOnly) return is(WriteObstacle::kReadOnlyFile);
  return found;
}

std::string WriteObstacleCause(const FoundWriteObstacle& obstacle, bool nameFolder) {
  // With `nameFolder` false, or no folder known, the text says "the folder". The sticky case
  // always names its folder.
  const std::string folder =
      nameFolder && !obstacle.folder.empty() ? "the folder '" + obstacle.folder + "'" : std::string("the folder");
  switch (obstacle.kind) {
    case WriteObstacle::kReadOnlyFileSystem:
      return folder + " is on a file system mounted read-only";
    case WriteObstacle::kReadOnlyFolder:
      return folder + " is read-only for you";
    case WriteObstacle::kReadOnlyFile:
      return "the file is read-only";
    case WriteObstacle::kReadOnlyFolderAndFile:
      return folder + " and the file are read-only for you";
    case WriteObstacle::kStickyFolder:
      return "the folder '" + obstacle.folder +
             "' has the sticky bit, which lets only a file's owner (or the folder's) replace it, and the file belongs "
             "to the user '" +
             obstacle.owner + "'";
    case WriteObstacle::kNone:
      break;
  }
  return std::string();
}

std::string WriteObstacleWayOut(const FoundWriteObstacle& obstacle, const std::string& elsewhere) {
  // `elsewhere` follows the comma, so it should start lowercase, as the "or ..." that
  // WriteFailureText passes does.
  switch (obstacle.kind) {
    case WriteObstacle::kReadOnlyFileSystem:
      return "Have the file system mounted read-write, " + elsewhere;
    case WriteObstacle::kReadOnlyFolder:
      return "Make the folder writable for you, " + elsewhere;
    case WriteObstacle::kReadOnlyFile:
      return "Make the file writable if it may be replaced, " + elsewhere;
    case WriteObstacle::kReadOnlyFolderAndFile:
      return "Make the folder and the file writable for you if the file may be replaced, " + elsewhere;
    case WriteObstacle::kStickyFolder:
      return "Ask the user '" + obstacle.owner +
             "' (or the folder's owner) to remove the file, so that your run makes it anew, " + elsewhere;
    case WriteObstacle::kNone:
      break;
  }
  return std::string();
}
