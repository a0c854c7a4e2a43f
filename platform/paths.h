// Project paths: where output files go, and the path manipulations that the
// project file and the commands use. Paths are POSIX paths; names compare
// case-sensitively.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct SplitPathParts {
  std::string directory;  // up to and including the last '/', or empty
  std::string name;       // file name without its extension
  std::string extension;  // from the last '.' of the file name, or empty
};
SplitPathParts SplitPath(const std::string& path);

// The directory part of a path, with its trailing '/', or "" for a bare name.
std::string DirectoryOf(const std::string& path);

// A path stored with '\' separators read as a POSIX path.
std::string ToPosixSeparators(std::string path);

// Decides where an output file is written. A bare file name goes into the
// project directory; a file in another directory asks the user (message
// 62031): Yes moves it into the project directory, No keeps it, Cancel
// returns 0. Returns 1 with `out` set, or 0 when the caller must not write
// (either input empty, or the user cancelled). The third argument is unused.
int CheckProjectDirectory(const std::string& projectPath, const std::string& filePath, int unused, std::string& out);

// The file path with the base path's directory removed from its front when it
// starts with it, else the whole file path. 1, or 0 with `out` empty when an
// input is empty.
int MakeRelativePath(const std::string& basePath, const std::string& filePath, std::string& out);

// The path with `insert` put between its name and its extension
// (x.par, ".cur" -> x.cur.par). 1, or 0 with `out` empty for an empty path.
int ChangeFileName(const std::string& path, const std::string& insert, std::string& out);

// Puts the directory of `path` (up to and including its last '/') in front
// of `name`. A path without a '/' after its first character leaves `name`
// unchanged.
void PrefixDirectory(std::string& name, const std::string& path);

// The names "<stem>_1<extension>", "<stem>_2<extension>", ... up to
// kLastNumberedName that the commands propose in place of a name that is
// taken: the first that `free` takes, or none when it takes none of them.
inline constexpr int kLastNumberedName = 1000;
std::optional<std::string> FirstFreeNumberedName(const std::string& stem, const std::string& extension,
                                                 const std::function<bool(const std::string&)>& free);

// Sort comparator on records whose first field is a double: decreasing
// magnitude.
int CompareDoubles(const void* a, const void* b);
