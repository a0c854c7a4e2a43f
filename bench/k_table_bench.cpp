// The K table of a calculation: loading its file at one thread and at many,
// and looking symbols up on one thread and on many, beside the plain binary
// search over every key that the lookups replace.
//
//   k_table_bench [--tables DIR] [--benchmark_filter=...]
//
// DIR holds built K tables (K_C3v.tbl, K_Td.tbl, such as the tables-J50
// folder that pelk_build_bench leaves in its working directory); without
// it, the C3v table of Build Default J50 is built in a temporary folder.
// Repeated loads reuse memory that earlier ones touched: the first load of
// a calculation also pays for the first touch of its arrays, which the
// Hamiltonian step of pelk_build_bench shows.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "arith/app_globals.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "platform/messages.h"

namespace fs = std::filesystem;

namespace {

std::string g_builtTables;  // the folder of the K tables

bool UseGroup(const char* name) {
  FreeGroupTable(Group);
  g_TablesDir = std::string(PELK_SOURCE_DIR) + "/tables/";
  if (LoadGroupTable(Group, g_TablesDir, name) != 1) return false;
  g_pCurrentGroup = &Group;
  g_TablesDir = g_builtTables;
  return true;
}

bool HasTable(const char* group) { return fs::exists(fs::path(g_builtTables) / (std::string("K_") + group + ".tbl")); }

void Load(benchmark::State& state, const char* group) {
  if (!HasTable(group) || !UseGroup(group)) return state.SkipWithError("no table");
  const int threads = static_cast<int>(state.range(0));
  int64_t records = 0;
  for (auto _ : state) {
    if (g_KSymbolTable.Load(threads) != 1) return state.SkipWithError("load failed");
    state.PauseTiming();
    records = g_KSymbolTable.count;
    g_KSymbolTable.Free();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * records);
}

uint32_t Word(int K, int GR, int N) {
  return (uint32_t(K) & 0x3FF) | ((uint32_t(K) & 0x3FF) << 10) | (uint32_t(GR) << 20) | (uint32_t(N) << 24);
}

struct Triple {
  uint32_t w[3];
};

// Every 7th record as three words in a shuffled order, and as many absent
// symbols (N3 beyond the table's), shuffled together.
std::vector<Triple> LookupsOf(const CKSymbolTable& t) {
  std::mt19937 random(11);
  std::vector<Triple> lookups;
  for (int i = 0; i < t.count; i += 7) {
    const CKSymbol r = t.Record(i);
    Triple present{{Word(r.J1, r.G1, r.N1), Word(r.J2, r.G2, r.N2), Word(r.J3, r.G3, r.N3)}};
    Triple absent{{Word(r.J1, r.G1, r.N1), Word(r.J2, r.G2, r.N2), Word(r.J3, r.G3, 120)}};
    std::shuffle(present.w, present.w + 3, random);
    lookups.push_back(present);
    lookups.push_back(absent);
  }
  std::shuffle(lookups.begin(), lookups.end(), random);
  return lookups;
}

std::vector<Triple> g_lookups;

void Find(benchmark::State& state, const char* group) {
  if (state.thread_index() == 0) {
    if (!HasTable(group) || !UseGroup(group) || g_KSymbolTable.Load() != 1) return state.SkipWithError("no table");
    g_lookups = LookupsOf(g_KSymbolTable);
  }
  // Each thread its own slice of the lookups, so that threads do not share
  // the cache lines of the lookups.
  const size_t slice = g_lookups.size() / static_cast<size_t>(state.threads());
  const size_t first = slice * static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    int found = 0;
    for (size_t i = first; i < first + slice; ++i) {
      double value = 0.0;
      int im = 0;
      const Triple& l = g_lookups[i];
      found += CKSymbolTable::Find(&l.w[0], &l.w[1], &l.w[2], &value, &im);
      benchmark::DoNotOptimize(value);
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(slice));
}

// The reference: the sorted packed key of the lookup found by a binary
// search over every key.
void BinarySearch(benchmark::State& state, const char* group) {
  if (state.thread_index() == 0) {
    if (!HasTable(group) || !UseGroup(group) || g_KSymbolTable.Load() != 1) return state.SkipWithError("no table");
    g_lookups = LookupsOf(g_KSymbolTable);
  }
  const size_t slice = g_lookups.size() / static_cast<size_t>(state.threads());
  const size_t first = slice * static_cast<size_t>(state.thread_index());
  const auto& keys = g_KSymbolTable.keys;
  const auto end = keys.begin() + g_KSymbolTable.count;
  for (auto _ : state) {
    int found = 0;
    for (size_t i = first; i < first + slice; ++i) {
      uint32_t w[3];
      std::memcpy(w, g_lookups[i].w, sizeof w);
      std::sort(w, w + 3, [](uint32_t a, uint32_t b) { return a > b; });
      const int fields[9] = {int(w[0] & 0x3FF),       int(w[1] & 0x3FF),       int(w[2] & 0x3FF),
                             int((w[0] >> 20) & 0xF), int((w[1] >> 20) & 0xF), int((w[2] >> 20) & 0xF),
                             int(w[0] >> 24),         int(w[1] >> 24),         int(w[2] >> 24)};
      uint64_t key = 0;
      if (!CKSymbolTable::PackedKey(fields, key)) continue;
      const auto at = std::lower_bound(keys.begin(), end, key);
      found += at != end && *at == key;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(slice));
}

}  // namespace

BENCHMARK_CAPTURE(Load, C3v, "C3v")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Load, Td, "Td")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Find, C3v, "C3v")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(Find, Td, "Td")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BinarySearch, Td, "Td")->Threads(1)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tables") == 0 && i + 1 < argc) {
      g_builtTables = std::string(argv[++i]) + "/";
      continue;
    }
    rest.push_back(argv[i]);
  }
  BuildFactorialTable(FACTORIAL_TABLE, 1000);
  fs::path temporary;
  if (g_builtTables.empty()) {
    temporary = fs::temp_directory_path() / ("k_table_bench_" + std::to_string(::getpid()));
    fs::create_directories(temporary);
    g_builtTables = temporary.string() + "/";
    CKSymbolTable table;
    table.J_Ham = table.J_Commut = 8;
    table.J_Matr = table.J_Dip = 50;
    if (!UseGroup("C3v") || table.Build() != 1) {
      std::fprintf(stderr, "The C3v K table could not be built\n");
      return 1;
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!temporary.empty()) fs::remove_all(temporary);
  return 0;
}
