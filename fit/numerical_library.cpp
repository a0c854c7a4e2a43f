#include "fit/numerical_library.h"

#include <dlfcn.h>

#include "arith/app_globals.h"
#include "platform/blas_library.h"

std::string g_NumericalDllPath = kNumericalLibraryName;

std::string NumericalLibraryPath(const std::string& programDirectory) {
  if (programDirectory.empty()) return kNumericalLibraryName;
  std::string path = programDirectory;
  if (path.back() != '/') path += '/';
  return path + kNumericalLibraryName;
}

bool InitProgramStartupPaths() {
  g_NumericalDllPath = NumericalLibraryPath(ExecutableDirectory());
  return InitStartupPaths();
}

bool NumericalLibrary::Open(const std::string& path) {
  Close();
  m_failure.clear();
  if (path.empty()) return false;
  // The library's LAPACK is loaded first, so that it starts as the
  // programs' own does (on one thread, within the address-space limit).
  if (!LoadBlasLibrary(&m_failure)) return false;
  m_pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return m_pHandle != nullptr;
}

void NumericalLibrary::Close() {
  if (m_pHandle) dlclose(m_pHandle);
  m_pHandle = nullptr;
}

void* NumericalLibrary::Symbol(const char* name) const { return m_pHandle ? dlsym(m_pHandle, name) : nullptr; }
