/*
 * Turns a failed write's errno value into words a user can act on. WriteFailureCause maps the
 * value to a cause. WriteFailureText first looks at the path itself, for a folder in its place, an
 * obstacle, something that is not a regular file or an untrusted link, and then builds the cause
 * and the way out. ProjectElsewhereText words the move elsewhere differently for a console run and
 * for the desktop.
 */
#include "platform/write_failure.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/messages.h"
#include "platform/regular_file.h"
#include "platform/trusted_links.h"
#include "platform/write_obstacle.h"

std::string WriteFailureCause(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "you have no permission to write there";
    case EROFS:
      // The read-only wording is shared with the obstacle text, with the folder unnamed: "the
      // folder is on a file system mounted read-only".
      return WriteObstacleCause({.kind = WriteObstacle::kReadOnlyFileSystem, .folder = {}, .file = {}, .owner = {}},
                                false);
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
    case kNotRegularFile:
      return "something that is not a regular file stands where the file should be";
    case EPIPE:
      return "the program reading it through the pipe closed the pipe before it was whole (a broken pipe)";
    case kUntrustedLink:
      return "its path leads through a symbolic link that another user made in a folder you share";
    // 0 is a failure that kept no errno, and it gets its own words.
    case 0:
      return "the system gave no reason";
    default:
      return std::strerror(error);
  }
}

std::string ProjectElsewhereText(const std::string& folder) {
  return MessagesGoToConsole() ? "copy the project with its files into " + folder
                               : "save the project in " + folder + " (File > Save As)";
}

std::string WriteFailureText(const std::string& what, const std::string& path, int error) {
  const std::string folder = FolderOf(path);
  const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
  std::error_code ignored;
  // Besides EISDIR, any other failure where a folder now stands at `path` is told as a folder in
  // the file's place.
  const bool folderInPlace = error == EISDIR || (error != 0 && std::filesystem::is_directory(path, ignored));
  FoundWriteObstacle obstacle;
  // An obstacle is looked for only after a refusal of permissions or of a read-only file system.
  if (!folderInPlace && (error == EACCES || error == EPERM || error == EROFS)) obstacle = FindWriteObstacle(path);
  // A FIFO or a device in the file's place (also at the end of a link),
  // which is never replaced: told as its readers tell it.
  const std::string notRegular = folderInPlace || error != kNotRegularFile ? std::string() : NotRegularFileCause(path);
  // A link that another user made in a shared folder, never followed.
  const std::string untrusted = error == kUntrustedLink ? UntrustedLinkCause(path) : std::string();
  // The most exact cause wins: the obstacle found, then a folder in place, then a file that is not
  // regular, then the untrusted link, and last the errno's own words.
  const std::string cause = obstacle.kind != WriteObstacle::kNone ? WriteObstacleCause(obstacle, false)
                            : folderInPlace                       ? WriteFailureCause(EISDIR)
                            : !notRegular.empty()                 ? notRegular
                            : !untrusted.empty()                  ? untrusted
                                                                  : WriteFailureCause(error);
  const std::string writableElsewhere = ProjectElsewhereText("a folder you can write to") + " and work there.";
  // The way out follows the kind of failure, in this order: a full disk, a broken pipe, an
  // untrusted link, a file that is not regular, an obstacle, and otherwise the move elsewhere.
  const std::string wayOut =
      full             ? "Make room on the disk, or " + ProjectElsewhereText("another folder") + ", and try again."
      : error == EPIPE ? "Keep the program that reads it open until the end, or name a file for it, and try again."
      : !untrusted.empty()
          ? UntrustedLinkWayOut(path, ProjectElsewhereText("a folder of your own") + " and work there.")
      : !notRegular.empty()
          ? FormatString("It is left as it is. Remove '%s' to have the file made there, or %s and work there.",
                         path.c_str(), ProjectElsewhereText("another folder").c_str())
      : obstacle.kind != WriteObstacle::kNone
          ? WriteObstacleWayOut(obstacle, "or " + writableElsewhere)
          : static_cast<char>(std::toupper(static_cast<unsigned char>(writableElsewhere[0]))) +
                writableElsewhere.substr(1);
  return FormatString("Not able to write %s '%s' in the folder '%s': %s.\n%s", what.c_str(), path.c_str(),
                      folder.c_str(), cause.c_str(), wayOut.c_str());
}
