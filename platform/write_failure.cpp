#include "platform/write_failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/messages.h"
#include "platform/write_permission.h"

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
    case EFBIG:
      return "the disk is full, or the file would be larger than this system allows";
    case EISDIR:
      return "a folder of that name stands where the file should be";
    case 0:
      return "the system gave no reason";
    default:
      return std::strerror(error);
  }
}

std::string WriteFailureText(const std::string& what, const std::string& path, int error) {
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
  const bool readOnlyFile = (error == EACCES || error == EPERM) && ReadOnlyFile(path);
  std::error_code ignored;
  const bool folderInPlace = error == EISDIR || (error != 0 && std::filesystem::is_directory(path, ignored));
  const std::string cause = readOnlyFile    ? std::string("the file is read-only")
                            : folderInPlace ? WriteFailureCause(EISDIR)
                                            : WriteFailureCause(error);
  const char* wayOut =
      full           ? "Make room on the disk, or save the project in another folder (File > Save As), and try again."
      : readOnlyFile ? "Make the file writable if it may be replaced, or save the project in a folder you can write "
                       "to (File > Save As) and work there."
                     : "Save the project in a folder you can write to (File > Save As) and work there.";
  return FormatString("Not able to write %s '%s' in the folder '%s': %s.\n%s", what.c_str(), path.c_str(),
                      folder.c_str(), cause.c_str(), wayOut);
}
