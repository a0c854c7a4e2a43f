/*
 * Works on path strings split by SplitPath: the directory up to and including the last '/', the
 * name, and the extension from the name's last dot, dot included. The other helpers combine these
 * parts to place, relate or rename files. CheckProjectDirectory asks the user when a file lies
 * outside the project's directory. FirstFreeNumberedName searches for an unused numbered name.
 */
#include "paths.h"

#include <cmath>
#include <filesystem>

#include "messages.h"

SplitPathParts SplitPath(const std::string& path) {
  SplitPathParts parts;
  size_t slash = path.find_last_of('/');
  std::string file;
  if (slash == std::string::npos) {
    file = path;
  } else {
    parts.directory = path.substr(0, slash + 1);
    file = path.substr(slash + 1);
  }
  // The dot is searched for only in the file part. "data/run.v2.par" gives "data/", "run.v2" and
  // ".par"; "a.b/c" has no extension; ".par" has an empty name.
  size_t dot = file.find_last_of('.');
  if (dot == std::string::npos) {
    parts.name = file;
  } else {
    parts.name = file.substr(0, dot);
    parts.extension = file.substr(dot);
  }
  return parts;
}

std::string DirectoryOf(const std::string& path) { return SplitPath(path).directory; }

std::string ToPosixSeparators(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

namespace {
// Two directories are the same when they name the same path lexically
// ("a/./b/" and "a/b/").
bool SameDirectory(const std::string& a, const std::string& b) {
  if (a == b) return true;
  namespace fs = std::filesystem;
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}
}  // namespace

int CheckProjectDirectory(const std::string& projectPath, const std::string& filePath, int, std::string& out) {
  if (filePath.empty() || projectPath.empty()) {
    out.clear();
    return 0;
  }
  SplitPathParts project = SplitPath(projectPath);
  SplitPathParts file = SplitPath(filePath);
  // A bare file name such as "x.dat" with project "p/a.prj" becomes "p/x.dat" without asking.
  if (file.directory.empty()) {
    out = project.directory + filePath;
    return 1;
  }
  if (!SameDirectory(file.directory, project.directory)) {
    // Cancel gives 0. No keeps the path as given. Yes puts the file's name and extension into the
    // project's directory.
    int answer = ShowMessage(nullptr, MB_YESNOCANCEL, IDS_OTHER_DIRECTORY, filePath.c_str(), project.directory.c_str());
    if (answer == IDCANCEL) return 0;
    if (answer == IDNO) {
      out = filePath;
      return 1;
    }
    out = project.directory + file.name + file.extension;
    return 1;
  }
  out = filePath;
  return 1;
}

int MakeRelativePath(const std::string& basePath, const std::string& filePath, std::string& out) {
  if (basePath.empty() || filePath.empty()) {
    out.clear();
    return 0;
  }
  std::string directory = DirectoryOf(basePath);
  // This is a plain prefix test: base "d/p.prj" and file "d/x/f.dat" give "x/f.dat". A file
  // outside "d/" is kept whole.
  if (!directory.empty() && filePath.compare(0, directory.size(), directory) == 0)
    out = filePath.substr(directory.size());
  else
    out = filePath;
  return 1;
}

int ChangeFileName(const std::string& path, const std::string& insert, std::string& out) {
  if (path.empty()) {
    out.clear();
    return 0;
  }
  SplitPathParts parts = SplitPath(path);
  // For example, "a/run.par" with "_cut" becomes "a/run_cut.par"; with no extension, insert goes
  // at the end.
  out = parts.directory + parts.name + insert + parts.extension;
  return 1;
}

void PrefixDirectory(std::string& name, const std::string& path) {
  // Stops before index 0, so "/f" adds nothing and a path with no slash leaves name unchanged.
  // Path "a/b.par" with name "c" gives "a/c".
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '/') {
      name = path.substr(0, i + 1) + name;
      return;
    }
  }
}

// A qsort comparator that sorts by absolute value, largest first: -3 comes before 2, and 2 and -2
// compare equal.
int CompareDoubles(const void* a, const void* b) {
  double x = std::fabs(*static_cast<const double*>(a));
  double y = std::fabs(*static_cast<const double*>(b));
  if (x == y) return 0;
  return x < y ? 1 : -1;
}

std::optional<std::string> FirstFreeNumberedName(const std::string& stem, const std::string& extension,
                                                 const std::function<bool(const std::string&)>& free) {
  // Stem "out" and ".dat" tries "out_1.dat", "out_2.dat" and so on. It returns nullopt once every
  // number up to kLastNumberedName is taken.
  for (int number = 1; number <= kLastNumberedName; ++number) {
    const std::string name = stem + "_" + std::to_string(number) + extension;
    if (free(name)) return name;
  }
  return std::nullopt;
}
