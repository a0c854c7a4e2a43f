// The process-wide tables that the coupling-coefficient code reads: the prime
// list used to factorise exact numbers, the scaled floating-point factorials
// and the exact factorials 0! to 99!.
//
// Thread safety: a command or calculation step builds the tables it needs at
// its start, on its own thread, before any parallel section, and frees them
// at its end; in between they are read-only and may be read from any number
// of threads. Build and free calls change the tables and must never run while
// another thread reads them; called inside an OpenMP parallel region they
// report an internal error and change nothing.
//
// Before a parallel section that creates exact numbers, call
// BuildPrimeList(bound) (and BuildExactFactorials for exact factorials) on the
// thread that starts it. The bound only sets how far factorisation uses the
// table: factors beyond it are still found exactly, without touching the list.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "arith/represent_double.h"

// The primes below the bound of the last BuildPrimeList, ascending.
extern std::vector<CInt> PrimeList;

// Every prime below the returned bound is in PrimeList (0 when empty).
int32_t PrimeListBound();

// Fills PrimeList with the primes below `bound`; a list built with a smaller
// bound is extended, one built with a larger bound is kept. Callers use 1000,
// and 2000 for the default exact tables.
void BuildPrimeList(int32_t bound);
// Empties PrimeList.
void FreePrimeList();

// n! = fact × 10^factExp and n!! = dfact × 10^dfactExp, each power of ten a
// multiple of 3 and each mantissa at most 1000.
struct FACTORIAL_ENTRY {
  double fact = 0.0;
  int32_t factExp = 0;
  double dfact = 0.0;
  int32_t dfactExp = 0;
};
static_assert(sizeof(FACTORIAL_ENTRY) == 32);

struct FactorialTable {
  std::vector<FACTORIAL_ENTRY> entries;  // entries 0 to 1000 once built
  int32_t count = 1001;
  int32_t built = 0;
};

extern FactorialTable FACTORIAL_TABLE;

// Fills `table` with 0! to 1000! (`bound` is not read). Returns 1; 0 after
// message 62012 when the entries cannot be allocated. A table already built
// is left as it is.
int BuildFactorialTable(FactorialTable& table, int32_t bound);
// Releases the entries and marks the table not built.
void FreeFactorialTable(FactorialTable& table);

// Entry n holds n! exactly (sign +1, the factors of (n!)^2 in halves).
inline constexpr int kExactFactorialCount = 100;
extern std::array<CRepresentDouble, kExactFactorialCount> ExactFactorials;

// Builds PrimeList to at least 1000, then ExactFactorials (`bound` is not
// read). Exact factorials already built are left as they are.
void BuildExactFactorials(int32_t bound);
// Entries 1 to 99 become zero; entry 0 keeps 1.
void FreeExactFactorials();
