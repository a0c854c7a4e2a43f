/*
 * Keeps the process-wide tables directory and builds it, and the table file names, from the
 * running program's own path.
 */
#include "tools/partools/parlib/tables_dir.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace parlib {

// A function-local static, so every caller shares and may change the same string.
std::string& TablesDir() {
  static std::string directory = "../tables/";
  return directory;
}

std::string ProgramPath(const std::string& fallback) {
  std::error_code error;
  // Reads the /proc/self/exe link that Linux provides; any error returns the fallback.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? fallback : self.string();
}

void MakeTablesDir(std::string& tables_dir, const std::string& program_path, bool verbose) {
  if (verbose) {
    std::printf("%s\n", program_path.c_str());
    std::printf("%s\n", tables_dir.c_str());
  }
  // For "/opt/x/bin/tool" the last slash is at 10, giving "/opt/x/bin/../tables/".
  std::size_t slash = program_path.size() > 1 ? program_path.find_last_of('/') : std::string::npos;
  if (slash == std::string::npos || slash == 0) return;
  tables_dir = program_path.substr(0, slash + 1) + tables_dir;
  if (verbose) std::printf("%s %d\n", tables_dir.c_str(), int(slash));
}

void MakeTableFileNames(const std::string& directory, const std::string& suffix, const std::string& prefix,
                        std::string& table_path, std::string& dump_path) {
  table_path = directory + prefix + suffix + ".tbl";
  dump_path = directory + prefix + suffix + ".dem";
}

}  // namespace parlib
