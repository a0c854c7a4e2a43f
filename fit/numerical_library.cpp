#include "fit/numerical_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "arith/app_globals.h"
#include "platform/blas_library.h"
#include "platform/library_load_failure.h"
#include "platform/messages.h"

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
  if (const std::string refusal = SharedLibraryRefusal(path); !refusal.empty()) {
    m_failure = FormatString("Dll file '%s' cannot be loaded: %s", path.c_str(), refusal.c_str());
    return false;
  }
  m_pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_pHandle != nullptr) return true;
  // A file that is there but cannot be loaded (damaged, of another machine,
  // or no room under the limit of the address space): why, as the dynamic
  // loader says. A missing file keeps the message of a library not found.
  const std::string why = LibraryLoadFailureReason(path);
  if (access(path.c_str(), F_OK) == 0)
    m_failure = FormatString("Dll file '%s' cannot be loaded: %s", path.c_str(), why.c_str());
  return false;
}

void NumericalLibrary::Close() {
  if (m_pHandle) dlclose(m_pHandle);
  m_pHandle = nullptr;
}

void* NumericalLibrary::Symbol(const char* name) const { return m_pHandle ? dlsym(m_pHandle, name) : nullptr; }
