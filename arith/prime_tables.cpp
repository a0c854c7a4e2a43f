/*
 * Builds and frees the global prime list, the scaled floating-point factorial table and the exact
 * factorials. Every build and free first refuses to run inside an OpenMP parallel region. Each
 * build returns early when its table already holds what is asked, so repeated calls at the start
 * of each command are cheap.
 */
#include "arith/prime_tables.h"

#include <omp.h>

#include <new>

#include "platform/messages.h"

std::vector<CInt> PrimeList;
FactorialTable FACTORIAL_TABLE;
std::array<CRepresentDouble, kExactFactorialCount> ExactFactorials;

namespace {

int32_t g_primeListBound = 0;

// The tables change only outside parallel regions.
bool RefusedInParallel() {
  if (!omp_in_parallel()) return false;
  ShowMessage(nullptr, MB_OK | MB_ICONHAND, IDS_INTERNAL_ERROR);
  return true;
}

}  // namespace

// The recorded bound counts only while the list holds primes.
int32_t PrimeListBound() { return PrimeList.empty() ? 0 : g_primeListBound; }

void BuildPrimeList(int32_t bound) {
  if (bound <= PrimeListBound() || bound <= 2) return;
  if (RefusedInParallel()) return;
  // Sieve of Eratosthenes: for example, bound 10 leaves 2, 3, 5, 7. The list is rebuilt whole and
  // swapped in only at the end.
  std::vector<bool> composite(static_cast<size_t>(bound), false);
  std::vector<CInt> primes;
  for (int32_t i = 2; i < bound; ++i) {
    if (composite[i]) continue;
    primes.push_back({i});
    // Striking starts at i², computed in 64 bits so it cannot overflow for bounds near INT32_MAX.
    for (int64_t k = static_cast<int64_t>(i) * i; k < bound; k += i) composite[k] = true;
  }
  PrimeList = std::move(primes);
  g_primeListBound = bound;
}

void FreePrimeList() {
  if (PrimeList.empty() || RefusedInParallel()) return;
  PrimeList.clear();
  PrimeList.shrink_to_fit();
  g_primeListBound = 0;
}

int BuildFactorialTable(FactorialTable& table, int32_t /*bound*/) {
  if (table.built) return 1;
  if (RefusedInParallel()) return 0;
  table.count = 1001;
  try {
    table.entries.assign(static_cast<size_t>(table.count), FACTORIAL_ENTRY{});
  } catch (const std::bad_alloc&) {
    ShowMessage(nullptr, MB_OK, IDS_NO_MEMORY_ALLOCATION, "FACTORIAL_TABLE");
    return 0;
  }
  table.entries[0] = {1.0, 0, 1.0, 0};
  // Running mantissas of n!, of the odd and of the even products, each kept
  // at most 1000 by moving powers of 1000 into its exponent.
  double mantissa[3] = {1.0, 1.0, 1.0};
  int32_t exponent[3] = {0, 0, 0};
  enum { kAll, kOdd, kEven };
  // Each step multiplies a mantissa of at most 1000 by n ≤ 1000, so one division by 1000 brings it
  // back under the limit. Example n = 7: 720 × 7 = 5040 becomes 5.04 with exponent 3, while the
  // odd product 1·3·5·7 = 105 stays.
  for (int n = 1; n < table.count; ++n) {
    mantissa[kAll] *= n;
    mantissa[n % 2 ? kOdd : kEven] *= n;
    for (int i = 0; i < 3; ++i) {
      if (mantissa[i] > 1000.0) {
        mantissa[i] *= 0.001;
        exponent[i] += 3;
      }
    }
    // Entry n takes the product of its own parity, so odd n pairs with 1·3·…·n and even n with
    // 2·4·…·n.
    int parity = n % 2 ? kOdd : kEven;
    table.entries[n] = {mantissa[kAll], exponent[kAll], mantissa[parity], exponent[parity]};
  }
  table.built = 1;
  return 1;
}

void FreeFactorialTable(FactorialTable& table) {
  if (!table.built || RefusedInParallel()) return;
  table.entries.clear();
  table.entries.shrink_to_fit();
  table.built = 0;
}

void BuildExactFactorials(int32_t /*bound*/) {
  BuildPrimeList(1000);
  // The last entry is nonzero only once the loop below has completed, so it marks the table as
  // built.
  if (ExactFactorials.back().sign != 0) return;
  if (RefusedInParallel()) return;
  CRepresentDouble x;
  x.Set(1, 1, 1);
  ExactFactorials[0] = x;
  ExactFactorials[1] = x;
  for (int n = 2; n < kExactFactorialCount; ++n) {
    x.MultiplyInt(n);
    ExactFactorials[n] = x;
  }
}

void FreeExactFactorials() {
  if (ExactFactorials.back().sign == 0 || RefusedInParallel()) return;
  // Entry 0 keeps its 1 but the last entry becomes zero, so the next BuildExactFactorials refills
  // the table.
  for (int n = 1; n < kExactFactorialCount; ++n) ExactFactorials[n] = CRepresentDouble();
}
