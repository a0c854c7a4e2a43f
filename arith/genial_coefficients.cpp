/*
 * Computes genial coefficients in floating point and exactly, along the same recursion. The cases
 * b = 0 and b = 1 have closed forms. For larger b, each coefficient sums over the three
 * neighbouring ranks i the product of a step, a b = 1 coefficient and a coefficient with b reduced
 * by one. Both forms draw their steps from InStepDomain and StepSquare.
 */
#include "arith/genial_coefficients.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kNegligible = 1e-8;

// s + 2y != 0 rules out s = y = 0, whose denominator has the factor 2y = 0; z >= 1 keeps D from
// being 0.
bool InStepDomain(int s, int x, int y, int z) {
  return x >= 0 && y >= 0 && IsTriangle(x, y, z) && std::abs(s) <= 1 && y + s >= 0 && IsTriangle(y, 1, y + s) &&
         s + 2 * y != 0 && z >= 1 && IsTriangle(x, z - 1, y + s);
}

// The square of the step as numerator / denominator.
void StepSquare(int s, int x, int y, int z, int64_t& numerator, int64_t& denominator) {
  // Example: s = 0 and x = y = z = 1 pass the domain check and give S = 3, numerator 2·4·1·1·2 =
  // 16, D = 1·2·3 = 6 and denominator 2·3·4·6 = 144; GenialStep then returns sqrt(16/144) = 1/3.
  const int64_t S = int64_t{x} + y + z;
  const int64_t X = x, Y = y, Z = z;
  const int64_t D = (2 * Z - 1) * 2 * Z * (2 * Z + 1);
  switch (s) {
    case -1:
      numerator = S * (S + 1) * (S - 2 * X - 1) * (S - 2 * X);
      denominator = (2 * Y - 1) * 2 * Y * (2 * Y + 1) * D;
      break;
    case 0:
      numerator = 2 * (S + 1) * (S - 2 * X) * (S - 2 * Y) * (S - 2 * Z + 1);
      denominator = 2 * Y * (2 * Y + 1) * (2 * Y + 2) * D;
      break;
    default:
      numerator = (S - 2 * Y - 1) * (S - 2 * Y) * (S - 2 * Z + 1) * (S - 2 * Z + 2);
      denominator = (2 * Y + 1) * (2 * Y + 2) * (2 * Y + 3) * D;
      break;
  }
}

CRepresentDouble ExactSqrt(int64_t radicand) {
  CRepresentDouble r;
  if (radicand > 0) r.Set(1, 1, radicand);
  return r;
}

}  // namespace

int IsTriangle(int a, int b, int c) { return a >= 0 && b >= 0 && c >= 0 && std::abs(a - b) <= c && c <= a + b; }

void GenialStep(int s, int x, int y, int z, double& result) {
  result = 0.0;
  if (!InStepDomain(s, x, y, z)) return;
  int64_t numerator, denominator;
  StepSquare(s, x, y, z, numerator, denominator);
  if (numerator > 0) result = std::sqrt(double(numerator) / double(denominator));
}

void ExactGenialStep(int s, int x, int y, int z, CRepresentDouble& result) {
  result = CRepresentDouble();
  if (!InStepDomain(s, x, y, z)) return;
  int64_t numerator, denominator;
  StepSquare(s, x, y, z, numerator, denominator);
  if (numerator <= 0) return;
  result.Set(numerator, denominator, 1);
  result.HalvePowers();
}

// The recursion only adds to p, so the caller's zero start matters; the swap for a < b sets p to 0
// itself and lets the swapped call fill it.
void GenialCoefficient(int a, int b, int c, int d, double& p) {
  if (b < 0 || d < 0 || c < d || c > a + b) return;
  if (a < b) {
    p = 0.0;
    GenialCoefficient(b, a, c, d, p);
    return;
  }
  if (b == 0) {
    if (a == d && c == d) p = 1.0;
    return;
  }
  if (b == 1) {
    if (d == a + 1) {
      if (c == a + 1) p = 1.0;
    } else if (d == a) {
      if (c == a) p = -std::sqrt(double(a) * (a + 1));
    } else if (d == a - 1) {
      const double w = a / std::sqrt(4.0 * a * a - 1.0);
      if (c == a + 1)
        p = std::sqrt(3.0) * w;
      else if (c == a - 1)
        p = (double(a) * a - 1.0) * w;
    }
    return;
  }
  // i runs over d-1..d+1, the ranks one step from d; a step below 1e-8 skips its term before any
  // recursion is made.
  for (int i = d - 1; i <= d + 1; ++i) {
    double g;
    GenialStep(i - d, a, d, b, g);
    if (std::fabs(g) < kNegligible) continue;
    g *= std::sqrt(double(2 * b + 1) * (2 * i + 1));
    for (int j = c - 1; j <= c + 1; ++j) {
      // j < i is skipped because a coefficient needs c >= d; the call with b - 1 lowers b by one
      // per level until it reaches the b = 1 or b = 0 case.
      if (j < i) continue;
      double x = 0.0;
      if (2 * i + 1 > 0) GenialCoefficient(i, 1, c + i - j, d, x);
      if (std::fabs(x) < kNegligible) continue;
      double y = 0.0;
      GenialCoefficient(a, b - 1, j, i, y);
      if (std::fabs(y) < kNegligible) continue;
      p += x * g * y;
    }
  }
}

// Unlike the floating-point form, this one assigns result at entry and also rejects a < 0, and its
// b = 1 branches add the guards a > 0 and a > 1 before calling Set.
void ExactGenialCoefficient(int a, int b, int c, int d, CRepresentDouble& result) {
  result = CRepresentDouble();
  if (a < 0 || b < 0 || d < 0 || c < d || c > a + b) return;
  if (a < b) {
    ExactGenialCoefficient(b, a, c, d, result);
    return;
  }
  if (b == 0) {
    if (a == d && c == d) result.Set(1, 1, 1);
    return;
  }
  if (b == 1) {
    const int64_t A = a, q = 4 * A * A - 1;
    if (d == a + 1) {
      if (c == a + 1) result.Set(1, 1, 1);
    } else if (d == a) {
      if (c == a && a > 0) result.Set(-1, 1, A * (A + 1));
    } else if (d == a - 1) {
      if (c == a + 1)
        result.Set(A, q, 3 * q);
      else if (c == a - 1 && a > 1)
        result.Set((A * A - 1) * A, q, q);
    }
    return;
  }
  for (int i = d - 1; i <= d + 1; ++i) {
    CRepresentDouble g;
    ExactGenialStep(i - d, a, d, b, g);
    if (g.IsZero()) continue;
    g *= ExactSqrt(int64_t(2 * b + 1) * (2 * i + 1));
    for (int j = c - 1; j <= c + 1; ++j) {
      if (j < i || 2 * i + 1 <= 0) continue;
      CRepresentDouble x;
      ExactGenialCoefficient(i, 1, c + i - j, d, x);
      if (x.IsZero()) continue;
      CRepresentDouble y;
      ExactGenialCoefficient(a, b - 1, j, i, y);
      if (y.IsZero()) continue;
      result += CRepresentDouble::Multiply(CRepresentDouble::Multiply(x, g), y);
    }
  }
}
