// Floating 3j symbols per call over whole rows (j1 j2 j3; m1, -m1 - m3, m3)
// in four ranges: small momenta (the direct sum), the K tables' range (j1, j2
// near 80, j3 up to 10), j1, j2 near 99 with j3 up to 198, and sums near the
// largest accepted. The exact twin is the reference in the first range, the
// only one its table reaches.
//
//   three_j_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "arith/prime_tables.h"
#include "arith/three_j.h"

namespace {

struct Symbol {
  int j1, j2, j3, m1, m2, m3;
};

struct Range {
  int j1, j2, j3First, j3Last, j3Step;
};

constexpr Range kRanges[] = {{4, 3, 1, 7, 1}, {80, 79, 1, 10, 1}, {99, 98, 1, 197, 7}, {333, 333, 300, 332, 8}};

std::vector<Symbol> SymbolsOf(const Range& r) {
  std::vector<Symbol> symbols;
  for (int j3 = r.j3First; j3 <= r.j3Last; j3 += r.j3Step)
    for (int m3 = -j3; m3 <= j3; m3 += (j3 + 3) / 4)
      for (int m1 = -r.j1; m1 <= r.j1; ++m1)
        if (std::abs(m1 + m3) <= r.j2) symbols.push_back({r.j1, r.j2, j3, m1, -m1 - m3, m3});
  return symbols;
}

void Prepare() {
  BuildFactorialTable(FACTORIAL_TABLE, 1000);
  BuildExactFactorials(100);
}

void Floating(benchmark::State& state) {
  Prepare();
  const std::vector<Symbol> symbols = SymbolsOf(kRanges[state.range(0)]);
  for (auto _ : state)
    for (const Symbol& s : symbols) benchmark::DoNotOptimize(ThreeJ(s.j1, s.j2, s.j3, s.m1, s.m2, s.m3));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(symbols.size()));
}

void Exact(benchmark::State& state) {
  Prepare();
  const std::vector<Symbol> symbols = SymbolsOf(kRanges[state.range(0)]);
  for (auto _ : state)
    for (const Symbol& s : symbols) benchmark::DoNotOptimize(ExactThreeJ(s.j1, s.j2, s.j3, s.m1, s.m2, s.m3));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(symbols.size()));
}

}  // namespace

BENCHMARK(Floating)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(Exact)->Arg(0)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
