/*
 * Implements exact numbers stored as a sign and a list of (power, prime) factors sorted by prime.
 * Each power counts halves: the value is sign × Π prime^(power/2), so 2 is (2, 2) and sqrt(2) is
 * (1, 2). Integers are factorised through PrimeList. Multiplication and division merge factor
 * lists by adding powers. Addition splits each term into numerator, denominator and radical and
 * works on 64-bit integers. The sum routines group terms of equal radical before adding, and
 * serialization stores the lists as 32-bit pairs.
 */
#include "arith/represent_double.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "arith/integer_factorization.h"
#include "arith/prime_tables.h"
#include "platform/archive.h"
#include "platform/messages.h"

namespace {

bool PrimeLess(const CSimplePower& a, const CSimplePower& b) { return a.prime < b.prime; }

// |n| as an unsigned value, also for INT64_MIN.
uint64_t Magnitude(int64_t n) { return n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

// Appends (p, step × count) for the prime factors of n in ascending order:
// trial division by PrimeList, then direct factorisation of what is left.
void AppendFactors(uint64_t n, int32_t step, PowerList& out) {
  // Example n = 360, step 2. Dividing by 2 leaves 45 with count 3, giving (6, 2). Dividing by 3
  // leaves 5, giving (4, 3). At p = 5, 25 > 5 stops the loop, and 5 is added as (2, 5).
  if (n < 2) return;
  auto append = [&](uint64_t p, int32_t count) { out.push_back({step * count, static_cast<int64_t>(p)}); };
  bool rootReached = false;
  for (const CInt& entry : PrimeList) {
    uint64_t p = static_cast<uint64_t>(entry.value);
    if (p * p > n) {
      rootReached = true;
      break;
    }
    int32_t count = 0;
    while (n % p == 0) {
      n /= p;
      ++count;
    }
    if (count) append(p, count);
  }
  if (n < 2) return;
  // The square of the bound is taken in 128 bits so it cannot wrap.
  unsigned __int128 bound = static_cast<uint64_t>(PrimeListBound());
  if (rootReached || bound * bound > n) {  // no factor below the bound is left: n is prime
    append(n, 1);
    return;
  }
  std::vector<uint64_t> primes;
  AppendPrimeFactors(n, primes);
  // Runs of equal adjacent primes become one factor; for example {7, 7, 11} gives (2·step, 7) and
  // (step, 11).
  for (size_t i = 0; i < primes.size();) {
    size_t j = i;
    while (j < primes.size() && primes[j] == primes[i]) ++j;
    append(primes[i], static_cast<int32_t>(j - i));
    i = j;
  }
}

PowerList Negated(const PowerList& list) {
  PowerList result = list;
  for (CSimplePower& f : result) f.power = -f.power;
  return result;
}

// Greatest common divisor of two integers in sorted factor form.
PowerList CommonPowers(const PowerList& a, const PowerList& b) {
  PowerList g;
  auto i = a.begin(), j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (i->prime < j->prime) {
      ++i;
    } else if (j->prime < i->prime) {
      ++j;
    } else {
      // Only primes in both lists enter, each with the smaller power; for example, the lists of 24
      // and 10 give that of 2.
      g.push_back({std::min(i->power, j->power), i->prime});
      ++i;
      ++j;
    }
  }
  return g;
}

bool IsOdd(int32_t power) { return power % 2 != 0; }

}  // namespace

// ---------------------------------------------------------------- lists

void CopyPowerList(const PowerList& source, PowerList& destination) {
  // Appends: the destination keeps its own factors and is not sorted or merged afterwards.
  destination.insert(destination.end(), source.begin(), source.end());
}

int ComparePrimes(const CSimplePower& a, const CSimplePower& b) {
  return a.prime < b.prime ? -1 : (a.prime > b.prime ? 1 : 0);
}

// Adds the powers of each run of equal primes in 64 bits and drops primes whose total is zero, so
// (3, 5) and (-3, 5) vanish. The destination is replaced only at the end.
void MergeSortedPowers(PowerList& destination, std::span<const CSimplePower> sorted) {
  PowerList merged;
  merged.reserve(sorted.size());
  for (size_t i = 0; i < sorted.size();) {
    int64_t power = 0;
    size_t j = i;
    for (; j < sorted.size() && sorted[j].prime == sorted[i].prime; ++j) power += sorted[j].power;
    if (power != 0) merged.push_back({static_cast<int32_t>(power), sorted[i].prime});
    i = j;
  }
  destination = std::move(merged);
}

int MultiplyPowerLists(PowerList& destination, const PowerList& a, const PowerList& b) {
  // Both inputs are copied into `all` before destination is touched, so destination may be a or b,
  // as Reduce uses it. Sorted inputs are merged in linear time; otherwise a stable sort orders
  // them. On allocation failure it returns 0 and destination keeps its old list.
  try {
    PowerList all;
    all.reserve(a.size() + b.size());
    all.insert(all.end(), a.begin(), a.end());
    auto middle = all.end() - all.begin();
    all.insert(all.end(), b.begin(), b.end());
    if (std::is_sorted(a.begin(), a.end(), PrimeLess) && std::is_sorted(b.begin(), b.end(), PrimeLess))
      std::inplace_merge(all.begin(), all.begin() + middle, all.end(), PrimeLess);
    else
      std::stable_sort(all.begin(), all.end(), PrimeLess);
    MergeSortedPowers(destination, all);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void FormatPowerList(std::string& text, const PowerList& list) {
  if (list.empty()) {
    text += "1";
    return;
  }
  // Each factor prints as prime{power} with the power in halves; for example, sqrt(3)/2 prints as
  // 2{-2} 3{1}.
  for (const CSimplePower& f : list) text += FormatString("%lld{%d} ", static_cast<long long>(f.prime), f.power);
}

// The largest power (in halves) a stored factor may carry: far beyond any
// value a double holds, and small enough that sums of stored powers and
// their negation stay inside int32.
constexpr int32_t kMaxStoredPower = 1 << 20;

void SerializePowerList(PowerList& list, Archive& archive) {
  if (archive.IsStoring()) {
    archive << static_cast<int32_t>(list.size());
    for (const CSimplePower& f : list) {
      // A prime outside the 32-bit range cannot be written as an int32 pair, so storing throws
      // with the whole list formatted into the text.
      if (f.prime > INT32_MAX || f.prime < INT32_MIN) {
        std::string text = "Long overfload ";
        FormatPowerList(text, list);
        throw ArchiveException(ArchiveException::Cause::Generic, text);
      }
      archive << static_cast<int32_t>(f.prime) << f.power;
    }
    return;
  }
  int32_t count = 0;
  archive >> count;
  PowerList loaded;
  for (int32_t i = 0; i < count; ++i) {  // no reservation: a corrupt count ends at the end of data
    int32_t prime = 0, power = 0;
    archive >> prime >> power;
    // Each loaded prime is tested for primality and each power against kMaxStoredPower. The list
    // is replaced only after every pair has passed, so a throw leaves it unchanged.
    if (prime < 2 || !IsPrime64(static_cast<uint64_t>(prime)))
      throw ArchiveException(ArchiveException::Cause::Generic, "invalid prime factor");
    if (power < -kMaxStoredPower || power > kMaxStoredPower)
      throw ArchiveException(ArchiveException::Cause::Generic, "invalid power of a prime factor");
    loaded.push_back({power, prime});
  }
  list = std::move(loaded);
}

// ---------------------------------------------------------------- CRepresentInteger

CRepresentInteger::CRepresentInteger(const CRepresentInteger& a, const CRepresentInteger& b) {
  // Merging the two lists adds their powers, so the result is the product a × b.
  MultiplyPowerLists(factors, a.factors, b.factors);
}

void CRepresentInteger::Factorize(int64_t n, int32_t step) {
  if (n < 2) return;
  AppendFactors(static_cast<uint64_t>(n), step, factors);
}

// Adds the negated powers of d, dividing by it; primes whose powers cancel are removed.
void CRepresentInteger::Reduce(const CRepresentInteger& d) { MultiplyPowerLists(factors, factors, Negated(d.factors)); }

// Powers are in halves, so each prime is multiplied power/2 times, rounded up for odd powers; for
// example, (4, 3) gives 9. Negative powers are skipped. The product is checked after every step,
// and once it exceeds INT64_MAX the factors are shown and kOverflow is returned.
int64_t CRepresentInteger::ToLong() const {
  unsigned __int128 result = 1;
  for (const CSimplePower& f : factors) {
    if (f.power <= 0) continue;
    for (int32_t i = 0; i < (f.power + 1) / 2; ++i) {
      result *= static_cast<uint64_t>(f.prime);
      if (result > static_cast<unsigned __int128>(INT64_MAX)) {
        std::string text = "Long overfload ";
        FormatPowerList(text, factors);
        ShowText(text, MB_OK);
        return kOverflow;
      }
    }
  }
  return static_cast<int64_t>(result);
}

// ---------------------------------------------------------------- CRepresentDouble

namespace {

// this := sign × magnitude × value(B) / value(A).
void SetSignedRatio(CRepresentDouble& x, int32_t sign, uint64_t magnitude, const PowerList& A, const PowerList& B) {
  // A zero sign or magnitude leaves x zero with no factors.
  x.factors.clear();
  x.sign = 0;
  if (magnitude == 0 || sign == 0) return;
  x.sign = sign;
  PowerList all;
  // The magnitude is whole, hence step 2, and A's powers enter negated. The combined list is
  // sorted and merged, so x ends in normal form.
  AppendFactors(magnitude, 2, all);
  for (const CSimplePower& f : A) all.push_back({-f.power, f.prime});
  CopyPowerList(B, all);
  std::stable_sort(all.begin(), all.end(), PrimeLess);
  MergeSortedPowers(x.factors, all);
}

// Merges the factors of n (with `step`) into x, keeping normal form.
void MergeInteger(CRepresentDouble& x, uint64_t n, int32_t step) {
  PowerList extra;
  AppendFactors(n, step, extra);
  MultiplyPowerLists(x.factors, x.factors, extra);
}

}  // namespace

CRepresentDouble CRepresentDouble::operator-() const {
  CRepresentDouble result = *this;
  // Zero stays zero, since its sign is 0.
  result.sign = -sign;
  return result;
}

// Builds num / den × sqrt(rad). num and den enter with steps 2 and -2, rad with step 1, and a den
// or rad of 1 or less adds nothing. Example: Set(-1, 2, 1) gives sign -1 and (-2, 2), that is,
// -1/2.
void CRepresentDouble::Set(int64_t num, int64_t den, int64_t rad) {
  factors.clear();
  sign = 0;
  if (num == 0) return;
  sign = num > 0 ? 1 : -1;
  PowerList all;
  AppendFactors(Magnitude(num), 2, all);
  if (den > 1) AppendFactors(static_cast<uint64_t>(den), -2, all);
  if (rad > 1) AppendFactors(static_cast<uint64_t>(rad), 1, all);
  std::stable_sort(all.begin(), all.end(), PrimeLess);
  MergeSortedPowers(factors, all);
}

void CRepresentDouble::SetRatio(int64_t a, const PowerList& A, const PowerList& B) {
  SetSignedRatio(*this, a > 0 ? 1 : (a < 0 ? -1 : 0), Magnitude(a), A, B);
}

CRepresentDouble CRepresentDouble::Multiply(const CRepresentDouble& x, const CRepresentDouble& y) {
  CRepresentDouble result;
  result.sign = x.sign * y.sign;
  // A zero product keeps an empty list.
  if (result.sign != 0) MultiplyPowerLists(result.factors, x.factors, y.factors);
  return result;
}

CRepresentDouble CRepresentDouble::MultiplyInteger(const CRepresentDouble& x, const CRepresentInteger& n) {
  CRepresentDouble result;
  result.sign = x.sign;
  if (result.sign != 0) MultiplyPowerLists(result.factors, x.factors, n.factors);
  return result;
}

CRepresentDouble CRepresentDouble::Divide(const CRepresentDouble& x, const CRepresentDouble& y) {
  // A zero divisor makes the quotient zero through the sign product.
  CRepresentDouble inverse;
  inverse.sign = y.sign;
  inverse.factors = Negated(y.factors);
  return Multiply(x, inverse);
}

CRepresentDouble CRepresentDouble::Add(const CRepresentDouble& x, const CRepresentDouble& y) {
  if (x.sign == 0) return y;
  if (y.sign == 0) return x;
  // Writes x = N1/D1 sqrt(R1) and y = N2/D2 sqrt(R2) and adds over C = D1 D2. With G the gcd of A
  // = N1 D2 and B = N2 D1, the sum is (±A/G ± B/G) × G / C × sqrt(R1). Only R1 enters, so the
  // terms must share a radical, as the grouped sums ensure. Example 1/2 + 1/3: A = 3, B = 2, G =
  // 1, s = 5 and C = 6, giving 5/6.
  CRepresentInteger N1, D1, R1, N2, D2, R2;
  x.SplitRadical(N1, D1, R1);
  y.SplitRadical(N2, D2, R2);
  CRepresentInteger A(N1, D2), B(N2, D1), C(D1, D2);
  CRepresentInteger G;
  G.factors = CommonPowers(A.factors, B.factors);
  A.Reduce(G);
  B.Reduce(G);
  int64_t a = A.ToLong();
  // If either reduced numerator does not fit int64, the sum is returned as zero.
  if (a == CRepresentInteger::kOverflow) return CRepresentDouble();
  int64_t b = B.ToLong();
  if (b == CRepresentInteger::kOverflow) return CRepresentDouble();
  __int128 s = (x.sign == 1 ? static_cast<__int128>(a) : -static_cast<__int128>(a)) +
               (y.sign == 1 ? static_cast<__int128>(b) : -static_cast<__int128>(b));
  CRepresentDouble result;
  // Exact cancellation gives zero.
  if (s == 0) return result;
  // |s| < 2^64: both addends are at most INT64_MAX.
  uint64_t magnitude = static_cast<uint64_t>(s < 0 ? -s : s);
  SetSignedRatio(result, s < 0 ? -1 : 1, magnitude, C.factors, R1.factors);
  // G was divided out of both addends, so it is multiplied back here.
  result.MultiplyAssignInteger(G);
  return result;
}

CRepresentDouble CRepresentDouble::Subtract(const CRepresentDouble& x, const CRepresentDouble& y) { return Add(x, -y); }

CRepresentDouble& CRepresentDouble::operator*=(const CRepresentDouble& y) { return *this = Multiply(*this, y); }

CRepresentDouble& CRepresentDouble::MultiplyAssignInteger(const CRepresentInteger& n) {
  return *this = MultiplyInteger(*this, n);
}

CRepresentDouble& CRepresentDouble::operator/=(const CRepresentDouble& y) { return *this = Divide(*this, y); }

CRepresentDouble& CRepresentDouble::operator+=(const CRepresentDouble& y) { return *this = Add(*this, y); }

CRepresentDouble& CRepresentDouble::operator-=(const CRepresentDouble& y) { return *this = Subtract(*this, y); }

void CRepresentDouble::MultiplyInt(int64_t n) {
  // A zero n or a zero value gives zero. A negative n flips the sign, and its magnitude enters
  // with step 2 as whole factors.
  if (n == 0 || sign == 0) {
    *this = CRepresentDouble();
    return;
  }
  if (n < 0) sign = -sign;
  MergeInteger(*this, Magnitude(n), 2);
}

void CRepresentDouble::DivideInt(int64_t n) {
  // Division by n adds its factors with step -2; n = 0 yields zero, as does a zero value.
  if (n == 0 || sign == 0) {
    *this = CRepresentDouble();
    return;
  }
  if (n < 0) sign = -sign;
  MergeInteger(*this, Magnitude(n), -2);
}

// Halves each power, truncating toward zero and dropping those that become 0. For example, 6,
// stored as (2, 2) and (2, 3), becomes (1, 2) and (1, 3), that is, sqrt(6). The sign is kept.
void CRepresentDouble::HalvePowers() {
  PowerList halved;
  for (const CSimplePower& f : factors) {
    if (f.power / 2 != 0) halved.push_back({f.power / 2, f.prime});
  }
  factors = std::move(halved);
}

// Appends to N, D and R without clearing them. An odd power k leaves one half in the radical. k =
// 3 puts p¹ in N and p in R. k = -3 puts p² (power 4) in D and p in R, since p^(-3/2) = p^(-2) ×
// sqrt(p).
void CRepresentDouble::SplitRadical(CRepresentInteger& N, CRepresentInteger& D, CRepresentInteger& R) const {
  for (const CSimplePower& f : factors) {
    int32_t k = f.power;
    if (IsOdd(k)) {
      if (k > 1) N.factors.push_back({k - 1, f.prime});
      if (k < 0) D.factors.push_back({1 - k, f.prime});
      R.factors.push_back({1, f.prime});
    } else if (k > 0) {
      N.factors.push_back({k, f.prime});
    } else if (k < 0) {
      D.factors.push_back({-k, f.prime});
    }
  }
}

// Each factor multiplies or divides by p^(|power|/2), according to the sign of its power.
double CRepresentDouble::ToDouble() const {
  if (sign == 0) return 0.0;
  double value = 1.0;
  for (const CSimplePower& f : factors) {
    double p = static_cast<double>(f.prime);
    if (f.power > 0)
      value *= std::pow(p, f.power * 0.5);
    else if (f.power < 0)
      value /= std::pow(p, -(f.power * 0.5));
  }
  return sign < 0 ? -value : value;
}

void CRepresentDouble::Print(std::string& text) const {
  if (sign == 0) {
    text += " 0 ";
    return;
  }
  text += sign > 0 ? " + " : " - ";
  FormatPowerList(text, factors);
}

void CRepresentDouble::Print(std::FILE* file) const {
  std::string text;
  Print(text);
  std::fputs(text.c_str(), file ? file : stdout);
}

void CRepresentDouble::Serialize(Archive& archive) {
  if (archive.IsStoring()) {
    archive << sign;
    SerializePowerList(factors, archive);
    return;
  }
  int32_t loadedSign = 0;
  archive >> loadedSign;
  // The sign is checked first, and a zero sign discards any stored factors. Otherwise the factors
  // are sorted and merged, so the number is in normal form even when the data lists primes out of
  // order or repeats one.
  if (loadedSign < -1 || loadedSign > 1)
    throw ArchiveException(ArchiveException::Cause::Generic, "invalid sign of an exact number");
  PowerList loaded;
  SerializePowerList(loaded, archive);
  sign = loadedSign;
  factors.clear();
  if (sign != 0) {
    std::stable_sort(loaded.begin(), loaded.end(), PrimeLess);
    MergeSortedPowers(factors, loaded);
  }
}

// ---------------------------------------------------------------- sums

int CompareRepresentDoubles(const CRepresentDouble& x, const CRepresentDouble& y) {
  // Compares only the primes with odd powers, that is, the radicals, and assumes sorted lists.
  // Sign and even powers are ignored, so 2·sqrt(3) and -sqrt(3)/5 compare equal. When radicals
  // differ, the side with the smaller next odd prime, or the longer one after a shared prefix,
  // ranks greater.
  auto i = x.factors.begin(), j = y.factors.begin();
  auto skipEven = [](auto& it, auto end) {
    while (it != end && !IsOdd(it->power)) ++it;
  };
  for (;;) {
    skipEven(i, x.factors.end());
    skipEven(j, y.factors.end());
    bool xDone = i == x.factors.end(), yDone = j == y.factors.end();
    if (xDone && yDone) return 0;
    if (yDone || (!xDone && i->prime < j->prime)) return 1;
    if (xDone || j->prime < i->prime) return -1;
    ++i;
    ++j;
  }
}

// Adds each run of adjacent terms with equal radical, moves the sums to the front and sets count
// to the number of runs. Like terms must already be adjacent, and a run that cancels leaves a zero
// entry. Example: {sqrt2, 3 sqrt2, 1/2} gives {4 sqrt2, 1/2} with count 2.
void SumRepresentArray(CRepresentDouble* array, int& count) {
  int runs = 0;
  for (int i = 0; i < count;) {
    int j = i + 1;
    while (j < count && CompareRepresentDoubles(array[i], array[j]) == 0) ++j;
    CRepresentDouble sum;
    if (j - i == 1) {
      sum = array[i];
    } else {
      for (int k = i; k < j; ++k) sum += array[k];
    }
    array[runs++] = std::move(sum);
    i = j;
  }
  count = runs;
}

int SumRepresentList(const std::vector<CRepresentDouble>& list, CRepresentDouble& result) {
  result = CRepresentDouble();
  if (list.empty()) return 0;
  std::vector<CRepresentDouble> terms = list;
  // A stable sort by radical makes like terms adjacent without reordering terms of one radical.
  std::stable_sort(terms.begin(), terms.end(), [](const CRepresentDouble& a, const CRepresentDouble& b) {
    return CompareRepresentDoubles(a, b) < 0;
  });
  int count = static_cast<int>(terms.size());
  SumRepresentArray(terms.data(), count);
  // The result is set only when all terms share one radical. Otherwise it stays zero, and the
  // return value counts the distinct radicals.
  if (count == 1) result = terms[0];
  return count;
}
