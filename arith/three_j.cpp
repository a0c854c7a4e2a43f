#include "arith/three_j.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

}  // namespace

double ClebschGordan(int j1, int j2, int j, int m1, int m2, int m) {
  if (Prepare(j1, j2, j, m1, m2, m, kMaxFloatingMomentumSum) != Status::kCompute) return 0.0;
  if (!FactorialTableReady(j1 + j2 + j + 1)) return 0.0;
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

double ThreeJ(int j1, int j2, int j3, int m1, int m2, int m3) {
  if (j3 < 0) {
    ShowText("Error symb3j\n");
    return 0.0;
  }
  const double c = ClebschGordan(j1, j2, j3, m1, m2, -m3);
  const double value = c / std::sqrt(static_cast<double>(2 * j3 + 1));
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
