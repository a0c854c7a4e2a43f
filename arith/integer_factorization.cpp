/*
 * Factors 64-bit integers by trial division with the twelve primes up to 37, then splits what
 * remains recursively with Pollard's rho, using a Miller-Rabin test to decide when a part is
 * prime. MulMod and PowMod go through a 128-bit product, so no intermediate result overflows.
 * AppendPrimeFactors drives CollectFactors, which calls IsPrime64 and FindDivisor in turn.
 */
#include "arith/integer_factorization.h"

#include <algorithm>
#include <numeric>

namespace {

uint64_t MulMod(uint64_t a, uint64_t b, uint64_t m) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

uint64_t PowMod(uint64_t base, uint64_t exponent, uint64_t m) {
  uint64_t result = 1;
  base %= m;
  while (exponent) {
    if (exponent & 1) result = MulMod(result, base, m);
    base = MulMod(base, base, m);
    exponent >>= 1;
  }
  return result;
}

constexpr uint64_t kSmallPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

// Brent's variant of Pollard's rho: a non-trivial divisor of the odd
// composite n.
uint64_t FindDivisor(uint64_t n) {
  // Each c gives the different map x*x + c. A c whose cycle only ever yields n itself is dropped
  // for the next one.
  for (uint64_t c = 1;; ++c) {
    auto step = [&](uint64_t x) { return (MulMod(x, x, n) + c) % n; };
    uint64_t y = 2, x = 2, saved = 2, d = 1, product = 1;
    constexpr uint64_t kBatch = 64;
    for (uint64_t length = 1; d == 1; length <<= 1) {
      x = y;
      for (uint64_t i = 0; i < length; ++i) y = step(y);
      // Differences are multiplied into one product and passed to gcd once per batch of 64 steps
      // rather than once per step. saved keeps y from before each batch so that the batch can be
      // retraced.
      for (uint64_t done = 0; done < length && d == 1; done += kBatch) {
        saved = y;
        for (uint64_t i = 0; i < std::min(kBatch, length - done); ++i) {
          y = step(y);
          product = MulMod(product, x > y ? x - y : y - x, n);
        }
        d = std::gcd(product, n);
      }
    }
    if (d == n) {  // the batch overshot: retrace one step at a time
      do {
        saved = step(saved);
        d = std::gcd(x > saved ? x - saved : saved - x, n);
      } while (d == 1);
    }
    if (d != n) return d;
  }
}

void CollectFactors(uint64_t n, std::vector<uint64_t>& primes) {
  if (n < 2) return;
  if (IsPrime64(n)) {
    primes.push_back(n);
    return;
  }
  uint64_t d = FindDivisor(n);
  CollectFactors(d, primes);
  CollectFactors(n / d, primes);
}

}  // namespace

bool IsPrime64(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t p : kSmallPrimes) {
    if (n % p == 0) return n == p;
  }
  // Writes n - 1 as d * 2^s with d odd: 97 gives d = 3 and s = 5.
  uint64_t d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (uint64_t a : kSmallPrimes) {  // these bases decide every n below 3.3e24
    uint64_t x = PowMod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; ++r) {
      x = MulMod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

void AppendPrimeFactors(uint64_t n, std::vector<uint64_t>& primes) {
  size_t first = primes.size();
  for (uint64_t p : kSmallPrimes) {
    // The n >= p test stops the loop at n = 0, where every remainder is 0, so nothing is appended
    // for 0.
    while (n % p == 0 && n >= p) {
      primes.push_back(p);
      n /= p;
    }
  }
  CollectFactors(n, primes);
  // Rho yields factors in no set order, so the appended range alone is sorted.
  std::sort(primes.begin() + static_cast<std::ptrdiff_t>(first), primes.end());
}
