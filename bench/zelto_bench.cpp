// The packed eigen-solver against LAPACK on one OpenBLAS thread: dspevd on the
// same packed array, dsyevd and dsyevr on full storage, for all eigenpairs and
// for eigenvalues only. After the runs a table gives each time as a ratio to
// dspevd.
//
//   zelto_bench [--benchmark_filter=...]   (N from 100 to 4000; slow at 4000)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "eigen/zelto_solve.h"
#include "tests/eigen/lapack_reference.h"

// Declared here for the OpenBLAS library; main calls it with 1 before any run, so every LAPACK
// solver runs on a single thread.
extern "C" void openblas_set_num_threads(int);

namespace {

// Lower triangle packed by rows and the full column-major matrix.
struct TestMatrix {
  std::vector<double> packed, full;
};

// The generator is seeded with 20240 + n, so each size gets its own matrix and the same one on
// every run. Row i takes columns 0..i, so packed holds the lower triangle row by row: for n = 3
// that is (0,0), (1,0), (1,1), (2,0), (2,1), (2,2), six values. Each value is also written at
// (i,j) and (j,i) of the full column-major array, which keeps that array symmetric.
TestMatrix MakeMatrix(int n) {
  std::mt19937_64 rng(20240 + n);
  std::uniform_real_distribution<double> uniform(-1, 1);
  TestMatrix m;
  m.full.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      const double x = uniform(rng);
      m.full[static_cast<std::size_t>(j) * n + i] = m.full[static_cast<std::size_t>(i) * n + j] = x;
      m.packed.push_back(x);
    }
  return m;
}

// Each size is generated once, before any timed loop, and later benchmarks of the same N reuse it.
// Inserting into a std::map does not move existing nodes, so references returned earlier stay
// valid.
const TestMatrix& MatrixOf(int n) {
  static std::map<int, TestMatrix> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, MakeMatrix(n)).first;
  return it->second;
}

// The packed triangle is copied into a at the start of each iteration, so every solve begins from
// the same input. The third argument is n when eigenvectors are asked for and 0 otherwise; the
// other constants are passed as they stand.
void Zelto(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const bool vectors = state.range(1) != 0;
  const TestMatrix& m = MatrixOf(n);
  std::vector<double> a(static_cast<std::size_t>(n) * n), e(n), work(ZeltoWorkSize(n));
  for (auto _ : state) {
    std::copy(m.packed.begin(), m.packed.end(), a.begin());
    int32_t nv1 = 1, nb1 = 0, nb2 = 0, ier = 0;
    ZeltoSolve(n, nv1, vectors ? n : 0, -1, nb1, nb2, a.data(), e.data(), n, 1, work.data(), ier);
    if (ier != 0) state.SkipWithError("ZeltoSolve failed");
    benchmark::DoNotOptimize(e.data());
  }
}

void Dspevd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool vectors = state.range(1) != 0;
  const TestMatrix& m = MatrixOf(n);
  // For values only, z holds a single element, so z.data() still points at storage.
  std::vector<double> ap(m.packed.size()), w(n), z(vectors ? static_cast<std::size_t>(n) * n : 1);
  LapackWorkspace ws;
  for (auto _ : state) {
    std::copy(m.packed.begin(), m.packed.end(), ap.begin());
    if (LapackPacked(vectors, n, ap.data(), w.data(), z.data(), ws) != 0) state.SkipWithError("dspevd failed");
    benchmark::DoNotOptimize(w.data());
  }
}

void Dsyevd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool vectors = state.range(1) != 0;
  const TestMatrix& m = MatrixOf(n);
  std::vector<double> a(m.full.size()), w(n);
  LapackWorkspace ws;
  for (auto _ : state) {
    std::copy(m.full.begin(), m.full.end(), a.begin());
    if (LapackFull(vectors, n, a.data(), w.data(), ws) != 0) state.SkipWithError("dsyevd failed");
    benchmark::DoNotOptimize(w.data());
  }
}

void Dsyevr(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool vectors = state.range(1) != 0;
  const TestMatrix& m = MatrixOf(n);
  // Unlike Dspevd, z is sized n·n even when only eigenvalues are asked for.
  std::vector<double> a(m.full.size()), w(n), z(static_cast<std::size_t>(n) * n);
  LapackWorkspace ws;
  for (auto _ : state) {
    std::copy(m.full.begin(), m.full.end(), a.begin());
    if (LapackFullRrr(vectors, n, a.data(), w.data(), z.data(), ws) != 0) state.SkipWithError("dsyevr failed");
    benchmark::DoNotOptimize(w.data());
  }
}

// Each solver gets 12 cases: sizes 100 to 4000, first with vectors and then without. ArgNames
// makes run names such as "N:100/vectors:1", which RatioReporter parses back out.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int vectors : {1, 0})
    for (int n : {100, 200, 500, 1000, 2000, 4000}) b->Args({n, vectors});
  b->ArgNames({"N", "vectors"})->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
}

BENCHMARK(Zelto)->Apply(Sizes);
BENCHMARK(Dspevd)->Apply(Sizes);
BENCHMARK(Dsyevd)->Apply(Sizes);
BENCHMARK(Dsyevr)->Apply(Sizes);

// Keeps the time of every run for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only per-iteration runs without an error are kept, so aggregates and failed cases never enter
  // the table. The key uses -vectors, so vectors=1 (key -1) sorts before values only (key 0), and
  // each group is ordered by N.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
        int n = 0, vectors = 0;
        // If the arguments do not match this pattern, n and vectors stay 0.
        std::sscanf(run.run_name.args.c_str(), "N:%d/vectors:%d", &n, &vectors);
        times_[{-vectors, n}][run.run_name.function_name] = run.GetAdjustedRealTime();
      }
  }

  // Cases without a Dspevd time are left out; any other missing solver prints "-". Both times use
  // the reporter's unit, so the ratio does not depend on it. For example, Zelto at 12 ms and
  // Dspevd at 20 ms print 0.600.
  void PrintRatios() const {
    std::printf("\nTime relative to dspevd (below 1 is faster)\n%-20s %10s %10s %10s %10s\n", "case", "Zelto", "Dspevd",
                "Dsyevd", "Dsyevr");
    for (const auto& [key, byName] : times_) {
      const auto reference = byName.find("Dspevd");
      if (reference == byName.end()) continue;
      std::printf("N=%-5d %-12s ", key.second, key.first < 0 ? "vectors" : "values only");
      for (const char* name : {"Zelto", "Dspevd", "Dsyevd", "Dsyevr"}) {
        const auto it = byName.find(name);
        if (it == byName.end())
          std::printf(" %10s", "-");
        else
          std::printf(" %10.3f", it->second / reference->second);
      }
      std::printf("\n");
    }
  }

 private:
  // (-vectors, N) -> solver -> seconds per solve.
  std::map<std::pair<int, int>, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  benchmark::Initialize(&argc, argv);
  // Any argument the library did not consume stops the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The custom reporter is handed to the run so that it sees every result; the ratio table is
  // printed only after all benchmarks finish.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
