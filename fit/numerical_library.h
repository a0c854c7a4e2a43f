// The numerical library (libSolvara.so) as the fits load it: by its
// absolute path for one piece of work, its routines bound by name, and
// freed again.
#pragma once

#include <string>

// The library the fits load: "libSolvara.so" until start-up puts the
// program's own directory in front of it. Never a path under the working
// directory.
extern std::string g_NumericalDllPath;

inline constexpr const char* kNumericalLibraryName = "libSolvara.so";

// The library's path in a program directory (with or without its trailing
// '/'); the bare name for an empty directory.
std::string NumericalLibraryPath(const std::string& programDirectory);

// The program's start-up paths: InitStartupPaths (working directory, tables,
// the K-symbol library beside the executable), then the numerical library
// beside the executable. Every entry of the program (the main window and
// each console mode) calls it. False when the working directory cannot be
// read (InitStartupPaths then leaves its paths unchanged).
bool InitProgramStartupPaths();

// One loading of the library; unloaded when destroyed.
class NumericalLibrary {
 public:
  NumericalLibrary() = default;
  ~NumericalLibrary() { Close(); }
  NumericalLibrary(const NumericalLibrary&) = delete;
  NumericalLibrary& operator=(const NumericalLibrary&) = delete;

  // Loads the library at `path`; false when it cannot be loaded.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_pHandle != nullptr; }
  // Why the last Open failed: its BLAS could not be loaded, or the file is
  // there but cannot be loaded (with the dynamic loader's reason); empty when
  // the file is not there.
  const std::string& Failure() const { return m_failure; }
  // The address of an exported routine, or null.
  void* Symbol(const char* name) const;
  template <typename Function>
  Function Bind(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

 private:
  void* m_pHandle = nullptr;
  std::string m_failure;
};
