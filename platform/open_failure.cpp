#include "platform/open_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/write_permission.h"

namespace {

bool Permission(int error) { return error == EACCES || error == EPERM; }

// The system's description of `error`, as the end of a sentence.
std::string SystemCause(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string OpenFailureCause(const std::string& path, int error) {
  if (path.empty()) return std::string();
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";

  struct stat file {};
  const bool exists = stat(path.c_str(), &file) == 0;
  const int statError = exists ? 0 : errno;
  if (exists && S_ISDIR(file.st_mode)) return "it is a folder, not a file";
  struct stat folderStatus {};
  if (stat(folder.c_str(), &folderStatus) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "the folder '" + folder + "' does not exist";
  } else if (!S_ISDIR(folderStatus.st_mode)) {
    return "'" + folder + "' is not a folder";
  }
  if (!exists && statError == EACCES) return "you have no permission to reach the folder '" + folder + "'";
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  if (error == EROFS) return "the disk is read-only";
  if (error == EMFILE || error == ENFILE) return "too many files are open";

  const bool folderWritable = access(folder.c_str(), W_OK | X_OK) == 0;
  if (exists) {
    if (access(path.c_str(), R_OK) != 0) return "you have no permission to read it";
    if (!Permission(error)) return error == 0 || error == ENOENT ? std::string() : SystemCause(error);
    if (ModeForbidsWriting(file.st_mode) || access(path.c_str(), W_OK) != 0) return "it is read-only";
    if (!folderWritable) return "you have no permission to write in the folder '" + folder + "'";
    return "you have no permission to open it";
  }
  if (Permission(error))
    return folderWritable ? "you have no permission to open it"
                          : "you have no permission to write in the folder '" + folder + "'";
  if (error == 0 || error == ENOENT) return "the file does not exist";
  return SystemCause(error);
}
