#include "arith/three_j.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "arith/prime_tables.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorFatal = 1;
constexpr int kErrorNumberRange = 17;

enum class Status { kZero, kCompute, kRefused };

// Selection rules and limits shared by both forms.
Status Prepare(int j1, int j2, int j, int m1, int m2, int m, int maxSum) {
  if (m1 + m2 != m) return Status::kZero;
  if (j1 + j2 - j < 0 || j2 + j - j1 < 0 || j1 + j - j2 < 0) return Status::kZero;
  if (std::abs(m1) > j1 || std::abs(m2) > j2 || std::abs(m) > j) return Status::kZero;
  if (j1 + j2 + j > maxSum) {
    ReportError(kErrorNumberRange, FormatString("Clebsch-Gordan (%d %d %d; %d %d %d)", j1, j2, j, m1, m2, m));
    return Status::kRefused;
  }
  return Status::kCompute;
}

struct SumRange {
  int kmin, kmax;
};

SumRange RacahRange(int j1, int j2, int j, int m1, int m2) {
  return {std::max({0, j2 - j - m1, j1 + m2 - j}), std::min({j1 - m1, j1 + j2 - j, j2 + m2})};
}

// The six denominator factorial arguments of term k.
void Denominators(int j1, int j2, int j, int m1, int m2, int k, int out[6]) {
  out[0] = k;
  out[1] = j1 + j2 - j - k;
  out[2] = j1 - m1 - k;
  out[3] = j2 + m2 - k;
  out[4] = j - j2 + m1 + k;
  out[5] = j - j1 - m2 + k;
}

bool FactorialTableReady(int largest) {
  if (FACTORIAL_TABLE.built && static_cast<int>(FACTORIAL_TABLE.entries.size()) > largest) return true;
  ReportError(kErrorFatal, "FACTORIAL_TABLE is not built");
  return false;
}

bool ExactFactorialsReady(int largest) {
  if (largest < kExactFactorialCount && !ExactFactorials[static_cast<size_t>(largest)].IsZero()) return true;
  ReportError(kErrorFatal, "ExactFactorials are not built");
  return false;
}

// The Racah sum in double with the scaled factorials of FACTORIAL_TABLE.
// Exact enough while the momenta are small (see kDirectSumLimit); larger
// momenta make the alternating sum cancel and the table's rounding grow.
double DirectClebschGordan(int j1, int j2, int j, int m1, int m2, int m) {
  const auto& f = FACTORIAL_TABLE.entries;
  auto mantissa = [&f](int n) { return f[static_cast<size_t>(n)].fact; };
  auto exponent = [&f](int n) { return f[static_cast<size_t>(n)].factExp; };

  // Mantissas and powers of ten are kept apart so that no factorial
  // overflows; the power of ten is applied once per term.
  const int projections[6] = {j1 + m1, j1 - m1, j2 + m2, j2 - m2, j + m, j - m};
  const int triangle[3] = {j1 + j2 - j, j2 + j - j1, j1 + j - j2};
  double K = 1.0;
  int W = 0;
  for (int n : projections) {
    K *= mantissa(n);
    W += exponent(n);
  }
  double L = 1.0;
  for (int n : triangle) {
    L *= mantissa(n);
    W += exponent(n);
  }
  L = L * (2 * j + 1) / mantissa(j1 + j2 + j + 1);
  W -= exponent(j1 + j2 + j + 1);
  const double halfW = W / 2.0;  // W may be odd: halved in real arithmetic

  const SumRange range = RacahRange(j1, j2, j, m1, m2);
  double sum = 0.0;
  for (int k = range.kmin; k <= range.kmax; ++k) {
    int d[6];
    Denominators(j1, j2, j, m1, m2, k, d);
    double product = 1.0;
    int powers = 0;
    for (int n : d) {
      if (n < 0) {
        ShowText("Error 1 in 3j\n");
        return 0.0;
      }
      product *= mantissa(n);
      powers += exponent(n);
    }
    const double term = std::pow(10.0, halfW - powers) / product;
    sum += (k % 2 == 0) ? term : -term;
  }
  return std::sqrt(K * L) * sum;
}

// Above this j1 + j2 + j the floating forms sum exactly (ExactSumCoupling).
// Up to it the direct sum is within 1e-14 of every value relative to its
// size, and within 1e-16 of the values that cancel to zero (measured over
// every symbol).
constexpr int kDirectSumLimit = 20;

// Terms of a Racah sum within the floating limit: the number of terms is
// one more than the smallest entry of the Regge square, whose rows each
// add up to j1 + j2 + j.
constexpr int kMaxTerms = kMaxFloatingMomentumSum / 3 + 1;

// Natural numbers below 2^(64 kLimbs). The nested sum below keeps its
// numerator and denominator under (n + 1) 2^(30 (n - 1)) for n terms: each
// step multiplies by a product of three factors below 1000.
constexpr int kLimbs = (30 * kMaxTerms) / 64 + 2;

class Natural {
 public:
  explicit Natural(uint64_t value) : size_(value != 0) { limbs_[0] = value; }

  bool IsZero() const { return size_ == 0; }

  void MultiplySmall(uint32_t factor) {  // factor > 0
    unsigned __int128 carry = 0;
    for (int i = 0; i < size_; ++i) {
      carry += static_cast<unsigned __int128>(limbs_[i]) * factor;
      limbs_[i] = static_cast<uint64_t>(carry);
      carry >>= 64;
    }
    if (carry != 0) limbs_[size_++] = static_cast<uint64_t>(carry);
  }
  void Add(const Natural& other) {
    const int n = std::max(size_, other.size_);
    uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
      const uint64_t a = i < size_ ? limbs_[i] : 0, b = i < other.size_ ? other.limbs_[i] : 0;
      const uint64_t s = a + b;
      const uint64_t t = s + carry;
      carry = (s < a) | (t < s);
      limbs_[i] = t;
    }
    size_ = n;
    if (carry != 0) limbs_[size_++] = carry;
  }
  // *this = minuend - *this; needs *this <= minuend.
  void SubtractFrom(const Natural& minuend) { Subtract(minuend, *this); }
  // *this = *this - subtrahend; needs subtrahend <= *this.
  void SubtractOff(const Natural& subtrahend) { Subtract(*this, subtrahend); }

  friend int Compare(const Natural& a, const Natural& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }

  // The value as mantissa * 2^exponent, the mantissa holding the leading
  // 64 bits (the rest truncated: a relative error below 2^-63).
  long double Leading(int* exponent) const {
    if (size_ == 0) {
      *exponent = 0;
      return 0.0L;
    }
    const uint64_t top = limbs_[size_ - 1];
    const int shift = __builtin_clzll(top);
    uint64_t bits = top << shift;
    if (shift != 0 && size_ > 1) bits |= limbs_[size_ - 2] >> (64 - shift);
    *exponent = 64 * (size_ - 1) - shift;
    return static_cast<long double>(bits);
  }

 private:
  void Subtract(const Natural& a, const Natural& b) {
    uint64_t borrow = 0;
    for (int i = 0; i < a.size_; ++i) {
      const uint64_t x = a.limbs_[i], y = i < b.size_ ? b.limbs_[i] : 0;
      const uint64_t d = x - y;
      const uint64_t r = d - borrow;
      borrow = (x < y) | (d < borrow);
      limbs_[i] = r;
    }
    size_ = a.size_;
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  int size_;
  std::array<uint64_t, kLimbs> limbs_;  // the first size_ in use, least significant first
};

// n! = mantissa * 2^exponent with the mantissa in [1, 2), in extended
// precision (a relative error below 1e-16 at 1000!).
struct ScaledFactorial {
  long double mantissa;
  int exponent;
};

const std::vector<ScaledFactorial>& ScaledFactorials() {
  static const std::vector<ScaledFactorial> table = [] {
    std::vector<ScaledFactorial> t(kMaxFloatingMomentumSum + 2);
    long double m = 1.0L;
    int e = 0;
    for (size_t n = 0; n < t.size(); ++n) {
      if (n > 1) {
        int shift;
        m = std::frexp(m * static_cast<long double>(n), &shift) * 2.0L;
        e += shift - 1;
      }
      t[n] = {m, e};
    }
    return t;
  }();
  return table;
}

// The coefficient, divided by sqrt(2j + 1) when `threeJ`, by the Racah sum
// summed exactly: with t_k the terms of the sum and r_k = t_k / t_(k-1) =
// a_k / b_k a ratio of integers,
//   sum = t_kmin (-1)^kmin (1 - r_(kmin+1) (1 - r_(kmin+2) (1 - ...))),
// the nested bracket evaluated as one fraction p / q of natural numbers. The
// result is exact up to a few roundings of extended precision, also where
// the alternating terms cancel by many orders of magnitude.
double ExactSumCoupling(int j1, int j2, int j, int m1, int m2, int m, bool threeJ) {
  const SumRange range = RacahRange(j1, j2, j, m1, m2);
  if (range.kmin > range.kmax) return 0.0;
  if (range.kmax - range.kmin + 1 > kMaxTerms) {  // not reached within the limit
    ShowText("Error 1 in 3j\n");
    return 0.0;
  }
  const int A = j1 + j2 - j, B = j1 - m1, C = j2 + m2, D = j - j2 + m1, E = j - j1 - m2;
  Natural p(1), q(1);
  bool negative = false;  // the sign of p
  for (int k = range.kmax; k > range.kmin; --k) {
    // p / q <- 1 - (a / b) (p / q) = (b q - a p) / (b q)
    const uint32_t a = static_cast<uint32_t>((A - k + 1) * (B - k + 1) * (C - k + 1));
    const uint32_t b = static_cast<uint32_t>(k * (D + k) * (E + k));
    q.MultiplySmall(b);
    p.MultiplySmall(a);
    if (negative) {
      p.Add(q);
      negative = false;
    } else if (Compare(p, q) <= 0) {
      p.SubtractFrom(q);
    } else {
      p.SubtractOff(q);
      negative = true;
    }
  }
  if (p.IsZero()) return 0.0;

  // sqrt[(2j+1) (j1+j2-j)! (j2+j-j1)! (j1+j-j2)! (j1+m1)! (j1-m1)! (j2+m2)!
  // (j2-m2)! (j+m)! (j-m)! / (j1+j2+j+1)!] / (the six factorials of t_kmin),
  // as mantissa * 2^exponent.
  const std::vector<ScaledFactorial>& f = ScaledFactorials();
  long double mantissa = threeJ ? 1.0L : static_cast<long double>(2 * j + 1);
  int exponent = 0;
  for (int n : {j1 + j2 - j, j2 + j - j1, j1 + j - j2, j1 + m1, j1 - m1, j2 + m2, j2 - m2, j + m, j - m}) {
    mantissa *= f[static_cast<size_t>(n)].mantissa;
    exponent += f[static_cast<size_t>(n)].exponent;
  }
  mantissa /= f[static_cast<size_t>(j1 + j2 + j + 1)].mantissa;
  exponent -= f[static_cast<size_t>(j1 + j2 + j + 1)].exponent;
  if (exponent % 2 != 0) {
    mantissa *= 2.0L;
    --exponent;
  }
  mantissa = std::sqrt(mantissa);
  exponent /= 2;
  int d[6];
  Denominators(j1, j2, j, m1, m2, range.kmin, d);
  for (int n : d) {
    mantissa /= f[static_cast<size_t>(n)].mantissa;
    exponent -= f[static_cast<size_t>(n)].exponent;
  }
  int pExponent, qExponent;
  const long double pLeading = p.Leading(&pExponent), qLeading = q.Leading(&qExponent);
  mantissa *= pLeading / qLeading;
  exponent += pExponent - qExponent;
  if ((range.kmin % 2 != 0) != negative) mantissa = -mantissa;
  return static_cast<double>(std::ldexp(mantissa, exponent));
}

// The coefficient, or the coefficient divided by sqrt(2j + 1) when `threeJ`.
double Coupling(int j1, int j2, int j, int m1, int m2, int m, bool threeJ) {
  if (Prepare(j1, j2, j, m1, m2, m, kMaxFloatingMomentumSum) != Status::kCompute) return 0.0;
  if (!FactorialTableReady(j1 + j2 + j + 1)) return 0.0;
  if (j1 + j2 + j > kDirectSumLimit) return ExactSumCoupling(j1, j2, j, m1, m2, m, threeJ);
  const double c = DirectClebschGordan(j1, j2, j, m1, m2, m);
  return threeJ ? c / std::sqrt(static_cast<double>(2 * j + 1)) : c;
}

}  // namespace

double ClebschGordan(int j1, int j2, int j, int m1, int m2, int m) { return Coupling(j1, j2, j, m1, m2, m, false); }

double ThreeJ(int j1, int j2, int j3, int m1, int m2, int m3) {
  if (j3 < 0) {
    ShowText("Error symb3j\n");
    return 0.0;
  }
  const double value = Coupling(j1, j2, j3, m1, m2, -m3, true);
  return ((j3 + m3) % 2 != 0) ? -value : value;
}

CRepresentDouble ExactClebschGordan(int j1, int j2, int j, int m1, int m2, int m) {
  if (Prepare(j1, j2, j, m1, m2, m, kMaxExactMomentumSum) != Status::kCompute) return CRepresentDouble();
  if (!ExactFactorialsReady(j1 + j2 + j + 1)) return CRepresentDouble();
  auto factorial = [](int n) -> const CRepresentDouble& { return ExactFactorials[static_cast<size_t>(n)]; };

  const SumRange range = RacahRange(j1, j2, j, m1, m2);
  CRepresentDouble sum;
  for (int k = range.kmin; k <= range.kmax; ++k) {
    int d[6];
    Denominators(j1, j2, j, m1, m2, k, d);
    CRepresentDouble denominator;
    denominator.Set(1, 1, 1);
    for (int n : d) {
      if (n < 0) {
        ReportError(42, "");  // "Wrong 3J Symbol"
        return CRepresentDouble();
      }
      denominator *= factorial(n);
    }
    CRepresentDouble one;
    one.Set(1, 1, 1);
    const CRepresentDouble term = one / denominator;
    if (k % 2 == 0)
      sum += term;
    else
      sum -= term;
  }
  if (sum.IsZero()) return sum;

  // sqrt[(j1+j2-j)! (j2+j-j1)! (j1+j-j2)! (2j+1) / (j1+j2+j+1)!]
  CRepresentDouble first = factorial(j1 + j2 - j);
  first *= factorial(j2 + j - j1);
  first *= factorial(j1 + j - j2);
  first.MultiplyInt(2 * j + 1);
  first /= factorial(j1 + j2 + j + 1);
  first.HalvePowers();
  // sqrt[(j1+m1)! (j1-m1)! (j2+m2)! (j2-m2)! (j+m)! (j-m)!]
  CRepresentDouble second = factorial(j1 + m1);
  for (int n : {j1 - m1, j2 + m2, j2 - m2, j + m, j - m}) second *= factorial(n);
  second.HalvePowers();
  return sum * first * second;
}

CRepresentDouble ExactThreeJ(int j1, int j2, int j3, int m1, int m2, int m3) {
  if (j3 < 0) {
    ShowText("Error symb3j\n");
    return CRepresentDouble();
  }
  const CRepresentDouble c = ExactClebschGordan(j1, j2, j3, m1, m2, -m3);
  CRepresentDouble root;
  root.Set(1, 1, 2 * j3 + 1);
  const CRepresentDouble value = c / root;
  return ((j3 + m3) % 2 != 0) ? -value : value;
}
