// The tools' tables directory: "../tables/" beside the folder that holds the
// program, and the names of the table files kept there.
#pragma once

#include <string>

namespace parlib {

// The process-wide tables directory, initially "../tables/".
std::string& TablesDir();

// The path of the running program (from /proc/self/exe), or `fallback`
// (the program's argv[0]) when the system does not tell.
std::string ProgramPath(const std::string& fallback);

// Sets `tables_dir` to the program's folder (up to and including the last
// "/" of `program_path`, not counting its first character) followed by the
// current `tables_dir`; without such a "/" it stays unchanged. With `verbose`
// it prints the program path, the old directory and the new one with the
// position of the "/".
void MakeTablesDir(std::string& tables_dir, const std::string& program_path, bool verbose);

// table path = directory + prefix + suffix + ".tbl"; dump path the same with ".dem".
void MakeTableFileNames(const std::string& directory, const std::string& suffix, const std::string& prefix,
                        std::string& table_path, std::string& dump_path);

}  // namespace parlib
