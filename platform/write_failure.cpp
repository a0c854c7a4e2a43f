#include "platform/write_failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/messages.h"

std::string WriteFailureCause(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return "the folder (or the file) is read-only";
    case ENOENT:
    case ENOTDIR:
      return "the folder does not exist";
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case 0:
      return "the system gave no reason";
    default:
      return std::strerror(error);
  }
}

std::string WriteFailureText(const std::string& what, const std::string& path, int error) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const bool full = error == ENOSPC || error == EDQUOT;
  return FormatString(
      "Not able to write %s '%s' in the folder '%s': %s.\n%s", what.c_str(), path.c_str(), folder.c_str(),
      WriteFailureCause(error).c_str(),
      full ? "Make room on the disk, or save the project in another folder (File > Save As), and try again."
           : "Save the project in a folder you can write to (File > Save As) and work there.");
}
