#include "arith/app_globals.h"

#include <filesystem>
#include <system_error>

std::string g_TablesDir = kInitialTablesDir;
std::string g_ProgramDir;
std::string g_QrvDllPath = kQrvLibraryName;

namespace {

std::string WithTrailingSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace

void SetStartupPaths(const std::string& workingDirectory, const std::string& programDirectory) {
  g_ProgramDir = WithTrailingSlash(workingDirectory);
  g_TablesDir = g_ProgramDir + kInitialTablesDir;
  g_QrvDllPath = programDirectory.empty() ? kQrvLibraryName : WithTrailingSlash(programDirectory) + kQrvLibraryName;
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
