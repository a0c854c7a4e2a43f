// Factorisation of 64-bit integers without a prime table: a deterministic
// Miller-Rabin test and Pollard's rho method. Pure functions, safe from any
// thread.
#pragma once

#include <cstdint>
#include <vector>

// True when n is prime (exact for every 64-bit n).
bool IsPrime64(uint64_t n);

// Appends the prime factors of n, with multiplicity, in ascending order.
// Nothing for n below 2.
void AppendPrimeFactors(uint64_t n, std::vector<uint64_t>& primes);
