#include "platform/blas_library.h"

#include <dlfcn.h>
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/address_space.h"
#include "platform/openmp_threads.h"

namespace {

// A work buffer of the library (128 MB of address space). The library runs
// on as many threads as the calling thread's OpenMP default when it is
// called outside a parallel region, each with a buffer of its own; inside
// one, on the calling thread, which takes a buffer from a pool that keeps
// what it has made and makes one more for every call beyond those that hold
// one already. Very small products take none.
constexpr std::uint64_t kBufferBytes = std::uint64_t(130) << 20;
// What the library reserves as it starts on one thread (its code and data
// and the buffer of that thread, about 170 MB) and the first buffer of the
// pool, which the loading makes at once.
constexpr std::uint64_t kRoomToStart = (std::uint64_t(170) << 20) + kBufferBytes;
// Address space a thread that calls the library may take beside its buffer:
// its stack (8 MB) and the heap the C library makes for it (64 MB).
constexpr std::uint64_t kThreadBytes = std::uint64_t(72) << 20;
// Address space left for the data of the work that calls the library.
constexpr std::uint64_t kRoomForData = std::uint64_t(64) << 20;
// The order of the product that makes the first buffer of the pool: large
// enough to take one on every processor the library knows.
constexpr int kFirstBufferOrder = 256;

extern "C" {
using Dgemm = void(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                   const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                   const double* beta, double* c, const int* ldc, std::size_t transa_len, std::size_t transb_len);
}

struct LoadedLibrary {
  void* handle = nullptr;
  std::string failure;
};

// Why there is too little address space left for the library to start;
// empty when there is room.
std::string RoomFailure() {
  const std::uint64_t limit = AddressSpaceLimit();
  if (limit == 0) return std::string();
  const std::uint64_t inUse = AddressSpaceInUse();
  if (inUse + kRoomToStart <= limit) return std::string();
  // The advice leaves room for the work that calls the library beside it.
  return "The BLAS library (" PELK_BLAS_LIBRARY ") cannot start: it needs about " + Megabytes(kRoomToStart) +
         " of address space, and " + AddressSpaceLimitText() + ". " + RaiseLimitAdvice(inUse + kRoomToStart);
}

// The library takes the number of threads it starts with, and so the
// number of buffers it makes, from OMP_NUM_THREADS alone (its OpenMP build
// reads no other count): set to 1 for the loading only. The OpenMP run time
// read its own value when the program started.
void* OpenOnOneThread() {
  const char* previous = std::getenv("OMP_NUM_THREADS");
  const std::optional<std::string> kept = previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("OMP_NUM_THREADS", "1", 1);
  void* handle = dlopen(PELK_BLAS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (kept)
    setenv("OMP_NUM_THREADS", kept->c_str(), 1);
  else
    unsetenv("OMP_NUM_THREADS");
  return handle;
}

// Makes the first buffer of the pool while the room for it is known to be
// there: a routine called on one thread at a time never needs another.
// (Without a limit no buffer waits for room.)
void MakeFirstBuffer(void* handle) {
  if (AddressSpaceLimit() == 0) return;
  auto* dgemm = reinterpret_cast<Dgemm*>(dlsym(handle, "dgemm_"));
  if (dgemm == nullptr) return;
  const ScopedOpenMpThreads oneThread(1);
  const int n = kFirstBufferOrder;
  const double one = 1.0, zero = 0.0;
  std::vector<double> a(std::size_t(n) * n, 0.0), c(std::size_t(n) * n, 0.0);
  dgemm("N", "N", &n, &n, &n, &one, a.data(), &n, a.data(), &n, &zero, c.data(), &n, 1, 1);
}

LoadedLibrary Load() {
  LoadedLibrary library;
  // Already in the process (a program that links it): no start-up to size.
  library.handle = dlopen(PELK_BLAS_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library.handle != nullptr) return library;
  library.failure = RoomFailure();
  if (!library.failure.empty()) return library;
  library.handle = OpenOnOneThread();
  if (library.handle == nullptr) {
    const char* cause = dlerror();
    library.failure = std::string("The BLAS library " PELK_BLAS_LIBRARY " cannot be loaded") +
                      (cause != nullptr ? std::string(": ") + cause : std::string()) +
                      ". Install the package libopenblas0-openmp.";
    return library;
  }
  MakeFirstBuffer(library.handle);
  return library;
}

const LoadedLibrary& Library() {
  static const LoadedLibrary library = Load();
  return library;
}

}  // namespace

bool LoadBlasLibrary(std::string* failure) {
  const LoadedLibrary& library = Library();
  if (failure != nullptr) *failure = library.failure;
  return library.handle != nullptr;
}

void* BlasRoutine(const char* name, std::string* failure) {
  if (!LoadBlasLibrary(failure)) return nullptr;
  void* routine = dlsym(Library().handle, name);
  if (routine == nullptr && failure != nullptr)
    *failure = std::string("The BLAS library " PELK_BLAS_LIBRARY " lacks the routine ") + name + ".";
  return routine;
}

int BlasCallersWithinLimit(int callers) {
  const std::uint64_t limit = AddressSpaceLimit();
  if (callers <= 1 || limit == 0) return callers < 1 ? 1 : callers;
  const std::uint64_t inUse = AddressSpaceInUse();
  const std::uint64_t room = limit > inUse + kRoomForData ? limit - inUse - kRoomForData : 0;
  const std::uint64_t fit = 1 + room / (kBufferBytes + kThreadBytes);
  return fit < static_cast<std::uint64_t>(callers) ? static_cast<int>(fit) : callers;
}
