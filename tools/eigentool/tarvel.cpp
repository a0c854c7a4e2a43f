// tarvel: reads one block-matrix file (int32 order N, int32 copy of N, then
// the lower triangle column by column from the diagonal down, as doubles),
// computes its eigenvalues with LAPACK dsyev (no eigenvectors: none are
// listed) and writes the lowest, each also shifted by the zero energy, to a
// text file.
//
// Usage: tarvel <matrix file> <output file> <zero energy>
// Exit code 0 when the eigenvalue list is complete, 1 on any failure.

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/address_space.h"
#include "platform/blas_library.h"
#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/read_file.h"
#include "tools/partools/parlib/replaced_file.h"

extern "C" {
using Dsyev = void(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
                   const int* lwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
}

namespace {

constexpr int kSolverThreads = 2;
constexpr int kMaxListed = 250;
// N*N and the solver's 32-bit index arithmetic stay below 2^31.
constexpr int kMaxOrder = 46340;

const char kUsage[] = "USE three parameters: Input File(Matrix), Output File, ZeroEnergy\n";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool ReadInt32(std::FILE* f, int32_t& value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, 4, f) != 4) return false;
  value = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                               uint32_t(bytes[3]) << 24);
  return true;
}

// The bytes the file holds from `start` on, by its length (a hole, which
// reads as zeros, counts as data). -1 when the file cannot be sized.
long long HeldDataBytes(std::FILE* f, long long start) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return -1;
  return st.st_size > start ? static_cast<long long>(st.st_size) - start : 0;
}

// The first element of the lower triangle of the column-major matrix `a`
// that is not finite, as 0-based row and column; false when there is none.
bool FindNonFinite(const std::vector<double>& a, int n, int& row, int& column) {
  for (column = 0; column < n; ++column)
    for (row = column; row < n; ++row)
      if (!std::isfinite(a[std::size_t(column) * n + row])) return true;
  return false;
}

// Reads the packed lower triangle into the full column-major matrix `a`,
// which grows with the columns read, so that what is allocated follows
// what the file really delivers. Returns the number of elements read;
// fewer than N(N+1)/2 means a short file.
std::size_t ReadLowerTriangle(std::FILE* f, int n, std::vector<double>& a) {
  std::size_t count = 0;
  for (int i = 0; i < n; ++i) {
    a.resize(std::size_t(i + 1) * n);
    double* column = a.data() + std::size_t(i) * n + i;
    std::size_t run = std::size_t(n - i);
    std::size_t got = std::fread(column, sizeof(double), run, f);
    count += got;
    if (got != run) break;
  }
  return count;
}

// What the solver of a matrix of order `n` needs: the full matrix, the
// eigenvalues and the workspace.
std::string MatrixOutOfMemory(int n) {
  const std::uint64_t bytes = sizeof(double) * (std::uint64_t(n) * n + std::uint64_t(n) * 4);
  return OutOfMemoryText("a matrix of order " + std::to_string(n), "about " + Megabytes(bytes)) + ". " +
         (AddressSpaceLimit() != 0 ? RaiseLimitAdvice(AddressSpaceInUse() + bytes) : OutOfMemoryWayOut());
}

int Fail(const std::string& message) {
  std::fputs(message.c_str(), stdout);
  return 1;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? std::size_t(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}

int Run(int argc, char** argv) {
  double zero_energy = 0.0;
  if (argc < 4 || std::sscanf(argv[3], "%lf", &zero_energy) != 1) return Fail(kUsage);
  if (!std::isfinite(zero_energy)) return Fail(Format("Error: the zero energy '%s' is not a finite number\n", argv[3]));
  const char* input_path = argv[1];
  const char* output_path = argv[2];

  // The input's form is checked before the output is started, and a bad
  // input never leaves an output file behind.
  FilePtr input(parlib::OpenForReading(input_path));
  if (!input) return Fail(parlib::CantOpenLine(input_path, errno) + "\n");
  // The list must not take the place of the matrix it comes from (the same
  // file under this name, another name or a stream the shell opened on it).
  struct stat input_file, output_file;
  if (fstat(fileno(input.get()), &input_file) == 0 && stat(output_path, &output_file) == 0 &&
      input_file.st_dev == output_file.st_dev && input_file.st_ino == output_file.st_ino)
    return Fail(Format("Error: the output file %s is the input file %s: the matrix is not overwritten\n", output_path,
                       input_path));
  int32_t order = 0, order_copy = 0;
  if (!ReadInt32(input.get(), order) || !ReadInt32(input.get(), order_copy))
    return Fail(Format("Error: file %s is too short to hold a block matrix\n", input_path));
  if (order < 1 || order > kMaxOrder)
    return Fail(Format("Error: wrong matrix order %d in file %s\n", int(order), input_path));
  // The writer stores the order twice.
  if (order_copy != order)
    return Fail(Format("Error: file %s is no block matrix: it gives the order %d, then %d\n", input_path, int(order),
                       int(order_copy)));
  const int n = order;
  const std::size_t packed = std::size_t(n) * (n + 1) / 2;
  // The file must hold the matrix, and nothing more, before memory is taken
  // for it.
  const long start = std::ftell(input.get());
  const long long held = start < 0 ? -1 : HeldDataBytes(input.get(), start);
  if (held < 0) return Fail(Format("Error: can't read file %s\n", input_path));
  if (std::uint64_t(held) / sizeof(double) < packed)
    return Fail(Format("Error: file %s is truncated: %lld of %zu matrix elements\n", input_path,
                       held / static_cast<long long>(sizeof(double)), packed));
  if (std::uint64_t(held) > packed * sizeof(double))
    return Fail(Format("Error: file %s is no block matrix of order %d: %llu bytes follow its %zu matrix elements\n",
                       input_path, n, static_cast<unsigned long long>(std::uint64_t(held) - packed * sizeof(double)),
                       packed));
  if (std::fseek(input.get(), start, SEEK_SET) != 0) return Fail(Format("Error: can't read file %s\n", input_path));

  // The list is written beside its name and put in its place at the end (a
  // link followed, the mode kept): an older list stays whole when writing
  // fails. What keeps it from being written (a read-only file or folder,
  // another user's file in a sticky folder) is said before any work, and a
  // run that fails later leaves no file. A path that names an open stream
  // (/dev/stdout, /dev/fd/N) is written through that stream.
  parlib::ReplacedFile output;
  if (!output.Open(output_path, parlib::OpenStreams::kWrittenThrough)) return Fail(output.Failure() + "\n");

  // LAPACK, loaded now that there is a matrix to solve.
  std::string blas_failure;
  auto* const dsyev = reinterpret_cast<Dsyev*>(BlasRoutine("dsyev_", &blas_failure));
  if (dsyev == nullptr) return Fail(Format("Error: %s\n", blas_failure.c_str()));
  // The solver's threads (the OpenMP build of LAPACK takes the OpenMP
  // count), each with a work buffer of its own: two where an address-space
  // limit leaves room for both.
  omp_set_num_threads(BlasCallersWithinLimit(kSolverThreads));

  std::vector<double> a, w;
  std::size_t read = 0;
  try {
    read = ReadLowerTriangle(input.get(), n, a);
    if (read == packed) w.assign(std::size_t(n), 0.0);
  } catch (const std::bad_alloc&) {
    return Fail("Error: " + MatrixOutOfMemory(n) + "\n");
  }
  if (read != packed)
    return Fail(Format("Error: file %s is truncated: %zu of %zu matrix elements\n", input_path, read, packed));
  input.reset();
  int bad_row = 0, bad_column = 0;
  if (FindNonFinite(a, n, bad_row, bad_column))
    return Fail(Format("Error: file %s holds a matrix element that is not a finite number (%g) in row %d, column %d\n",
                       input_path, a[std::size_t(bad_column) * n + bad_row], bad_row + 1, bad_column + 1));

  // Line 1 shows the first and the last element of the packed triangle as read.
  std::string text = Format("MSize=%6d Matr[0]=%11.6lf Matr[MSize1*(MSize1+1)/2-1]=%11.6lf ", n, a[0],
                            a[std::size_t(n - 1) * n + (n - 1)]);

  // Eigenvalues only, with the workspace the solver asks for.
  int info = 0, lwork = -1;
  double query = 0.0;
  dsyev("N", "L", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  std::vector<double> work;
  try {
    lwork = info == 0 ? std::max(static_cast<int>(query), 3 * n) : 3 * n;
    work.assign(std::size_t(lwork), 0.0);
  } catch (const std::bad_alloc&) {
    return Fail("Error: " + MatrixOutOfMemory(n) + "\n");
  }
  dsyev("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  if (info == 0) {
    for (int k = 0; k < n; ++k)
      if (!std::isfinite(w[k]) || !std::isfinite(w[k] - zero_energy))
        return Fail(
            Format("Error: the eigenvalues of the matrix in %s, or their shifts by the zero energy, are not all finite "
                   "numbers\n",
                   input_path));
  }
  text += Format("IERR=%d\n", info);
  if (info == 0) {
    for (int k = 0; k < std::min(n, kMaxListed); ++k)
      text += Format("#=%3d %11.6lf %11.6lf\n", k + 1, w[k] - zero_energy, w[k]);
  }

  std::fwrite(text.data(), 1, text.size(), output.get());
  if (!output.Commit()) return Fail(output.Failure() + "\n");
  if (info != 0) return Fail(Format("Error: the eigenvalue solver failed on %s (INFO=%d)\n", input_path, info));
  std::fputs("End of calculation\n", stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return parlib::RunTool(Run, argc, argv); }
