// Why a file cannot be created or replaced where it is, told from what the
// file system shows: one rule for every writer of the suite (the program's
// files, the console tools' outputs, the project lock), so that the way out
// a message gives is about what really stands in the way. A file is written
// beside its name and renamed over it, so its folder must take a new file
// even where the file exists; and in a folder with the sticky bit (a
// group's shared folder, /tmp) only the file's owner, the folder's owner or
// the administrator may replace a file, whatever the file's mode.
#pragma once

#include <string>

enum class WriteObstacle {
  kNone,
  kReadOnlyFileSystem,  // the folder lies on a file system mounted read-only
  kReadOnlyFolder,      // this user may not make files in the folder
  kReadOnlyFile,        // the file is read-only (ReadOnlyFile)
  kReadOnlyFolderAndFile,
  kStickyFolder,  // the file belongs to another user, in a folder with the sticky bit that is not this user's
};

// An obstacle found, with what a message about it names.
struct FoundWriteObstacle {
  WriteObstacle kind = WriteObstacle::kNone;
  // The folder in the way, absolute: the folder of `path` as given; for
  // kStickyFolder, the folder of the file that `path` finally names.
  std::string folder;
  // kStickyFolder: the file that `path` finally names, and the user it
  // belongs to.
  std::string file;
  std::string owner;
};

// What stands in the way of writing `path` now: the file system first,
// then the folder, the sticky bit of the folder of the file that `path`
// finally names, and the file. kNone when nothing does (or the folder does
// not exist, which the callers tell otherwise).
FoundWriteObstacle FindWriteObstacle(const std::string& path);

// The obstacle as the end of a sentence about writing the file: "the folder
// is on a file system mounted read-only", "the folder is read-only for you",
// "the file is read-only", "the folder and the file are read-only for you";
// the folder is named ("the folder '<folder>' is ...") when `nameFolder` is
// set. A sticky folder is always named, with the rule and the file's owner:
// "the folder '/w/group' has the sticky bit, which lets only a file's owner
// (or the folder's) replace it, and the file belongs to the user 'alice'".
// Empty for kNone.
std::string WriteObstacleCause(const FoundWriteObstacle& obstacle, bool nameFolder);

// What a user does about the obstacle: have the file system mounted
// read-write, make the folder or the file writable, ask the file's owner,
// named, to remove the file (the sticky folder), each followed by
// `elsewhere`, the sentence that offers to work in another folder instead
// ("or save the project in a folder you can write to (File > Save As) and
// work there."). Empty for kNone.
std::string WriteObstacleWayOut(const FoundWriteObstacle& obstacle, const std::string& elsewhere);

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path);
