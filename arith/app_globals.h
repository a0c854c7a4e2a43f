// Process-wide paths that start-up sets: the tables directory, the folder
// that holds it and the path of the K-symbol library. POSIX paths,
// directories with a trailing '/'.
#pragma once

#include <string>

// The tables directory every table loader builds its file names on:
// "tables/" until start-up makes it "<g_ProgramDir>tables/".
extern std::string g_TablesDir;
// The folder that holds the tables directory, with a trailing '/' (""
// before start-up): the working directory at start-up, or, when that has no
// "tables" folder, the program's installation folder (the parent of the
// executable's folder) when that has one.
extern std::string g_ProgramDir;
// The K-symbol library: "libqrv_dll.so" until start-up puts the program's
// own directory in front of it. Libraries are never loaded from the
// working directory.
extern std::string g_QrvDllPath;

// The initial values, as the static initialisation leaves them.
inline constexpr const char* kInitialTablesDir = "tables/";
inline constexpr const char* kQrvLibraryName = "libqrv_dll.so";

// Sets the three paths from a working directory and the directory of the
// running program (either may lack its trailing '/'; without a program
// directory the library keeps its bare name). The tables directory is
// "tables/" under the working directory; when that folder does not exist
// and "../tables/" beside the program does, the installed one. Calling it
// again replaces the values; it never stacks prefixes.
void SetStartupPaths(const std::string& workingDirectory, const std::string& programDirectory);

// Empty when the tables directory exists; otherwise a message that names
// the folders start-up looked in and what the user can do.
std::string MissingTablesFolderText();

// The working directory and the directory of the running executable, as
// the operating system reports them; "" when unavailable.
std::string CurrentWorkingDirectory();
std::string ExecutableDirectory();

// Start-up: SetStartupPaths from the process's working directory and its
// executable's directory. False (paths unchanged) when the working
// directory cannot be read.
bool InitStartupPaths();
