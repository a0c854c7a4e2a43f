// Exact numbers: a sign times the square root of a rational, held as a list
// of prime powers counted in halves. Every coupling coefficient of the
// program has an exact form built from these.
//
// Normal form (kept by every operation): factors sorted by ascending prime,
// each prime at most once, no power 0; a zero has sign 0 and no factors, so
// equal values compare and archive equal.
//
// Integers are factorised against the process-wide PrimeList (see
// prime_tables.h) and, past its end, by direct factorisation of the rest, so
// no prime factor is ever lost whatever bound the list was built with.
// Factorising never changes PrimeList: it is safe in parallel sections once
// the tables are built.
//
// Integer values formed from factor lists (CRepresentInteger::ToLong, the
// numerators of a sum) are 64-bit; a value beyond that range shows
// "Long overfload " with the factor text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

class Archive;

// One factor prime^(power/2).
struct CSimplePower {
  int32_t power = 0;  // in halves
  int64_t prime = 0;  // archived as int32

  bool operator==(const CSimplePower&) const = default;
};

// A boxed prime, the element type of PrimeList.
struct CInt {
  int32_t value = 0;
};

using PowerList = std::vector<CSimplePower>;

// Appends a copy of every factor of `source` to `destination`, in order.
void CopyPowerList(const PowerList& source, PowerList& destination);

// Sort order by prime: negative, 0 or positive as a.prime - b.prime.
int ComparePrimes(const CSimplePower& a, const CSimplePower& b);

// Replaces `destination` with one factor per run of equal primes of `sorted`
// (sorted by prime), with the run's summed power, omitted when the sum is 0.
void MergeSortedPowers(PowerList& destination, std::span<const CSimplePower> sorted);

// destination := the merged product of `a` and `b` (destination may alias
// either). Returns 1, or 0 when memory runs out (destination untouched).
int MultiplyPowerLists(PowerList& destination, const PowerList& a, const PowerList& b);

// Appends "prime{power} " for each factor, or "1" for an empty list.
void FormatPowerList(std::string& text, const PowerList& list);

// Archive form of a list: int32 count, then int32 prime and int32 power per
// factor. Loading replaces the list. A prime that does not fit 32 bits, a
// negative count or a prime below 2 throws ArchiveException.
void SerializePowerList(PowerList& list, Archive& archive);

// An integer (or a ratio of integers) as a product of prime powers.
class CRepresentInteger {
 public:
  CRepresentInteger() = default;
  // The product a × b.
  CRepresentInteger(const CRepresentInteger& a, const CRepresentInteger& b);

  // Appends the factors (p, step × count) of n in ascending prime order. Steps
  // in use: 2 (an integer factor), -2 (an integer divisor), 1 (a radicand).
  // Values below 2 append nothing.
  void Factorize(int64_t n, int32_t step);
  // this := this / d; primes whose power becomes 0 disappear.
  void Reduce(const CRepresentInteger& d);
  // The integer value (factors with power 0 or less are skipped). A value
  // beyond the 64-bit range shows "Long overfload " with the factor text and
  // returns kOverflow.
  int64_t ToLong() const;

  static constexpr int64_t kOverflow = INT64_MAX;

  PowerList factors;
};

// An exact number: sign × sqrt(product of prime^power).
class CRepresentDouble {
 public:
  static constexpr const char* kClassName = "CRepresentDouble";
  static constexpr uint16_t kSchema = 2;

  CRepresentDouble() = default;  // zero

  int32_t sign = 0;  // -1, 0 or +1; 0 is the value zero
  PowerList factors;

  bool operator==(const CRepresentDouble&) const = default;
  bool IsZero() const { return sign == 0; }

  // A copy with the sign negated.
  CRepresentDouble operator-() const;

  // this := num × sqrt(rad) / den. A den or rad below 2 contributes nothing.
  void Set(int64_t num, int64_t den, int64_t rad);
  // this := a × value(B) / value(A), value of a list being the product of
  // prime^(power/2); a = 0 gives zero.
  void SetRatio(int64_t a, const PowerList& A, const PowerList& B);

  static CRepresentDouble Multiply(const CRepresentDouble& x, const CRepresentDouble& y);
  static CRepresentDouble MultiplyInteger(const CRepresentDouble& x, const CRepresentInteger& n);
  // x / y; dividing by zero gives zero.
  static CRepresentDouble Divide(const CRepresentDouble& x, const CRepresentDouble& y);
  // x + y on the radicand of x: callers add only numbers whose square-free
  // radicands are equal (CompareRepresentDoubles gives 0). When a numerator
  // overflows 64 bits the overflow is shown and the result is zero.
  static CRepresentDouble Add(const CRepresentDouble& x, const CRepresentDouble& y);
  static CRepresentDouble Subtract(const CRepresentDouble& x, const CRepresentDouble& y);

  CRepresentDouble& operator*=(const CRepresentDouble& y);
  CRepresentDouble& MultiplyAssignInteger(const CRepresentInteger& n);
  CRepresentDouble& operator/=(const CRepresentDouble& y);
  CRepresentDouble& operator+=(const CRepresentDouble& y);
  CRepresentDouble& operator-=(const CRepresentDouble& y);

  // this := this × n (this / n): a negative n negates the sign, 0 gives zero.
  void MultiplyInt(int64_t n);
  void DivideInt(int64_t n);

  // Square root of a number whose powers are even: every power halved,
  // truncated toward zero.
  void HalvePowers();

  // Appends |this| = (N / D) × sqrt(R): N and D integers (even powers), R the
  // square-free radicand (powers 1). This number is unchanged.
  void SplitRadical(CRepresentInteger& N, CRepresentInteger& D, CRepresentInteger& R) const;

  double ToDouble() const;

  // " + " or " - " then FormatPowerList, or " 0 " for zero; to `file`, or to
  // standard output when it is null.
  void Print(std::FILE* file = nullptr) const;
  // The same text appended to `text`.
  void Print(std::string& text) const;

  // Archive form: int32 sign, then the factor list (SerializePowerList). A
  // sign outside -1..1 in a loaded archive throws ArchiveException; a loaded
  // list is brought to normal form.
  void Serialize(Archive& archive);
};

inline CRepresentDouble operator*(const CRepresentDouble& x, const CRepresentDouble& y) {
  return CRepresentDouble::Multiply(x, y);
}
inline CRepresentDouble operator/(const CRepresentDouble& x, const CRepresentDouble& y) {
  return CRepresentDouble::Divide(x, y);
}
inline CRepresentDouble operator+(const CRepresentDouble& x, const CRepresentDouble& y) {
  return CRepresentDouble::Add(x, y);
}
inline CRepresentDouble operator-(const CRepresentDouble& x, const CRepresentDouble& y) {
  return CRepresentDouble::Subtract(x, y);
}

// Order by square-free radicand: the smallest prime whose power is odd in
// exactly one of x and y decides (1 when odd in x, -1 when odd in y); 0 when
// the radicands are equal. Both lists must be in normal form.
int CompareRepresentDoubles(const CRepresentDouble& x, const CRepresentDouble& y);

// `array` sorted by CompareRepresentDoubles: each run of equal radicand is
// replaced by its sum, in run order at the front of the array; count := the
// number of runs.
void SumRepresentArray(CRepresentDouble* array, int& count);

// result := zero; returns the number of distinct radicands among the terms
// and, when that number is 1, sets result to their sum.
int SumRepresentList(const std::vector<CRepresentDouble>& list, CRepresentDouble& result);
