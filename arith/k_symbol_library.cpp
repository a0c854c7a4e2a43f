/*
 * Binds the cubic K-symbol shared library at run time with dlopen and feeds it two data files.
 * BindKSymbolLibrary resolves the entry points into a local set, reads the text file of integers
 * and the binary records, and hands both over through FC_LECTG1. It then prepares the library with
 * FC_FACTO and only after that publishes the set in g_KSymbolLibrary. Every failure path goes
 * through a helper that shows a message and calls ReleaseKSymbolLibrary, so a failed bind leaves
 * nothing loaded.
 */
#include "arith/k_symbol_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "arith/app_globals.h"
#include "platform/library_load_failure.h"
#include "platform/messages.h"
#include "platform/regular_file.h"

KSymbolLibraryFunctions g_KSymbolLibrary;

namespace {

void* g_libraryHandle = nullptr;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// dlsym yields null for a name the library lacks; BindKSymbolLibrary tests the entry points it
// needs.
template <class T>
T Resolve(const char* name) {
  return reinterpret_cast<T>(dlsym(g_libraryHandle, name));
}

// Each failure helper shows its message, releases the library and returns 0, so a caller can
// return the helper's result directly.
int CantOpen(const std::string& path) {
  ShowMessage(nullptr, MB_ICONHAND, IDS_CANT_OPEN_FILE, path.c_str());
  ReleaseKSymbolLibrary();
  return 0;
}

// The library itself cannot be loaded: why, as the dynamic loader says.
int CantLoad(const std::string& path) {
  ShowText(FormatString("Not able to open the file '%s'", path.c_str()) + ": " + LibraryLoadFailureReason(path),
           MB_ICONHAND);
  ReleaseKSymbolLibrary();
  return 0;
}

int OutOfMemory(const std::string& what) {
  ReleaseKSymbolLibrary();
  return ReportError(kErrorCantAllocateMemory, what);
}

int WrongFormat(const std::string& path) {
  ShowMessage(nullptr, MB_ICONHAND, IDS_WRONG_FILE_FORMAT, path.c_str());
  ReleaseKSymbolLibrary();
  return 0;
}

// One integer a line; false for a line that holds none.
bool ReadIntegerLines(std::FILE* file, std::vector<int32_t>& integers) {
  integers.clear();
  char* line = nullptr;
  size_t capacity = 0;
  bool ok = true;
  while (getline(&line, &capacity, file) != -1) {
    int value;
    // Any line without a leading integer, an empty line included, ends the read with false.
    if (std::sscanf(line, "%d", &value) != 1) {
      ok = false;
      break;
    }
    integers.push_back(value);
  }
  std::free(line);
  return ok && !std::ferror(file);
}

}  // namespace

bool ReadKSymbolRecords(const std::string& path, std::vector<int32_t>& keys, std::vector<double>& values) {
  File file(OpenRegularFileStream(path));
  if (!file) return false;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
  const long length = std::ftell(file.get());
  if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
  // A partial last record is dropped: a length of 100 bytes gives 8 records. Each record is copied
  // in the machine's own byte order.
  const size_t count = static_cast<size_t>(length) / 12;
  keys.resize(count);
  values.resize(count);
  unsigned char record[12];
  for (size_t i = 0; i < count; ++i) {
    if (std::fread(record, 1, sizeof record, file.get()) != sizeof record) return false;
    std::memcpy(&keys[i], record, 4);
    std::memcpy(&values[i], record + 4, 8);
  }
  return true;
}

bool KSymbolLibraryBound() { return g_libraryHandle != nullptr; }

void ReleaseKSymbolLibrary() {
  // The entry points are cleared before dlclose, so no pointer into the unloaded library stays
  // visible.
  g_KSymbolLibrary = KSymbolLibraryFunctions{};
  if (g_libraryHandle) dlclose(g_libraryHandle);
  g_libraryHandle = nullptr;
}

int BindKSymbolLibrary() {
  ReleaseKSymbolLibrary();
  const std::string libraryPath = g_QrvDllPath;
  if (const std::string refusal = SharedLibraryRefusal(libraryPath); !refusal.empty()) {
    ShowText(FormatString("Not able to open the file '%s': %s", libraryPath.c_str(), refusal.c_str()), MB_ICONHAND);
    return 0;
  }
  // This check runs before dlopen, so a missing file gets the plain cannot-open message, while a
  // file that exists but will not load gets the loader's reason.
  if (access(libraryPath.c_str(), F_OK) != 0) return CantOpen(libraryPath);
  // RTLD_NOW resolves the library's symbols at load time, so unresolved dependencies fail here
  // rather than at the first call.
  g_libraryHandle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!g_libraryHandle) return CantLoad(libraryPath);
  KSymbolLibraryFunctions f;
  f.FC_LECTG = Resolve<QrvLectgFunction>("FC_LECTG");  // kept, never called
  f.FC_LECTG1 = Resolve<QrvLectg1Function>("FC_LECTG1");
  f.FC_FACTO = Resolve<QrvFactoFunction>("FC_FACTO");
  f.FC_NSYM1 = Resolve<QrvNsym1Function>("FC_NSYM1");
  f.FC_KCUBU = Resolve<QrvKcubuFunction>("FC_KCUBU");
  if (!f.FC_LECTG1 || !f.FC_FACTO || !f.FC_NSYM1 || !f.FC_KCUBU) return CantOpen(libraryPath);

  const std::string integersPath = g_ProgramDir + kKSymbolIntegersFile;
  const std::string recordsPath = g_ProgramDir + kKSymbolRecordsFile;
  std::vector<int32_t> integers;
  std::vector<int32_t> keys;
  std::vector<double> values;
  try {
    File file(OpenRegularFileStream(integersPath));
    if (!file) return CantOpen(integersPath);
    if (!ReadIntegerLines(file.get(), integers)) return WrongFormat(integersPath);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the data of the K symbols in '" + integersPath + "'");
  }
  try {
    if (!ReadKSymbolRecords(recordsPath, keys, values)) return CantOpen(recordsPath);
  } catch (const std::bad_alloc&) {
    return OutOfMemory("the data of the K symbols in '" + recordsPath + "'");
  }

  // The library takes every argument by reference, so the counts are held in int32 variables.
  const int32_t lineCount = static_cast<int32_t>(integers.size());
  const int32_t recordCount = static_cast<int32_t>(keys.size());
  const int32_t handedOver = f.FC_LECTG1(integers.data(), &lineCount, values.data(), keys.data(), &recordCount);
  if (handedOver == -1) return OutOfMemory("the K symbols of '" + recordsPath + "'");
  if (handedOver != 1) return WrongFormat(recordsPath);
  f.FC_FACTO();
  // The set is published only after every step has succeeded; until then g_KSymbolLibrary stays
  // empty from the release at entry.
  g_KSymbolLibrary = f;
  return 1;
}
