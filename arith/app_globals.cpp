/*
 * Holds the process-wide path globals and sets them at start-up. InitStartupPaths reads the
 * working directory and the executable's folder (through /proc/self/exe), and SetStartupPaths
 * picks the tables folder. It prefers the working directory's tables folder and falls back to the
 * one beside the installation. The folders it tried are kept so that MissingTablesFolderText can
 * name them when none exists.
 */
#include "arith/app_globals.h"

#include <filesystem>
#include <system_error>
#include <vector>

std::string g_TablesDir = kInitialTablesDir;
std::string g_ProgramDir;
std::string g_QrvDllPath = kQrvLibraryName;

namespace {

// The tables folders start-up looked in, in order.
std::vector<std::string> g_searchedTablesDirs;

// Appends '/' only when it is absent, so "/a" and "/a/" both give "/a/"; an empty string becomes
// "/".
std::string WithTrailingSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

// The error_code overload keeps a missing or unreadable path from throwing; such a path just reads
// as not a directory.
bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

void SetStartupPaths(const std::string& workingDirectory, const std::string& programDirectory) {
  g_ProgramDir = WithTrailingSlash(workingDirectory);
  g_TablesDir = g_ProgramDir + kInitialTablesDir;
  g_searchedTablesDirs = {g_TablesDir};
  // The fallback is tried only when a program directory is known and the working directory has no
  // tables folder; for example, program "/opt/x/bin" normalises "/opt/x/bin/.." to "/opt/x/" and
  // tries "/opt/x/tables/".
  if (!programDirectory.empty() && !IsDirectory(g_TablesDir)) {
    const std::string installed = WithTrailingSlash(
        std::filesystem::path(WithTrailingSlash(programDirectory) + "..").lexically_normal().string());
    g_searchedTablesDirs.push_back(installed + kInitialTablesDir);
    if (IsDirectory(installed + kInitialTablesDir)) {
      g_ProgramDir = installed;
      g_TablesDir = installed + kInitialTablesDir;
    }
  }
  g_QrvDllPath = programDirectory.empty() ? kQrvLibraryName : WithTrailingSlash(programDirectory) + kQrvLibraryName;
}

std::string MissingTablesFolderText() {
  if (IsDirectory(g_TablesDir)) return {};
  std::string looked;
  const std::vector<std::string> searched =
      g_searchedTablesDirs.empty() ? std::vector<std::string>{g_TablesDir} : g_searchedTablesDirs;
  for (size_t i = 0; i < searched.size(); ++i) {
    if (i > 0) looked += i + 1 == searched.size() ? " and " : ", ";
    looked += "'" + searched[i] + "'";
  }
  return "No tables folder found: looked in " + looked +
         ".\nStart Pelk in a folder that holds the folder 'tables' (the point-group tables GroupC3v.tbl, "
         "GroupTd.tbl, ... and the coefficient tables), or install the tables beside the program.";
}

std::string CurrentWorkingDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

std::string ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.parent_path().string();
}

bool InitStartupPaths() {
  const std::string working = CurrentWorkingDirectory();
  if (working.empty()) return false;
  SetStartupPaths(working, ExecutableDirectory());
  return true;
}
