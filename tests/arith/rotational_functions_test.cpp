#include "arith/rotational_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "arith/group_table.h"
#include "arith/prime_tables.h"
#include "group_tables_dir.h"

namespace {

using Complex = std::complex<double>;
using Vector = std::vector<Complex>;  // coefficients of |J m>, index m + J
using Matrix = std::vector<std::vector<double>>;

constexpr int kLargestJ = 14;

// The rotational function (irrep, component) of |k| built from the
// orientation routine of the current group; empty when |J, +-k> does not
// enter it.
Vector Function(int J, int kabs, int irrep, int component, bool exact) {
  Vector c(static_cast<size_t>(2 * J + 1));
  bool any = false;
  for (int k : {kabs, -kabs}) {
    double value = 0.0;
    int imaginary = 0;
    int found;
    if (exact) {
      CRepresentDouble x;
      found = g_pCurrentGroup->pExactOrientation(J, k, kabs, irrep, component, &x, &imaginary);
      value = x.ToDouble();
    } else {
      found = g_pCurrentGroup->pOrientation(J, k, kabs, irrep, component, &value, &imaginary);
    }
    if (!found) continue;
    any = true;
    c[static_cast<size_t>(k + J)] = imaginary ? Complex(0.0, value) : Complex(value, 0.0);
    if (kabs == 0) break;
  }
  return any ? c : Vector();
}

struct Labelled {
  int irrep, component;
  Vector c;
};

// Every function of one J, over all |k|, irreps and components.
std::vector<Labelled> FunctionsOfJ(int J, bool exact) {
  std::vector<Labelled> out;
  const GROUP_TABLE& g = *g_pCurrentGroup;
  for (int kabs = 0; kabs <= J; ++kabs)
    for (int irrep = 0; irrep < g.NumberRepr; ++irrep)
      for (int s = 0; s < g.r[static_cast<size_t>(irrep)].Space; ++s) {
        Vector c = Function(J, kabs, irrep, s, exact);
        if (!c.empty()) out.push_back({irrep, s, c});
      }
  return out;
}

Complex Dot(const Vector& a, const Vector& b) {
  Complex sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::conj(a[i]) * b[i];
  return sum;
}

// Rotations acting on |J m>: about z by `angle`, and by pi about y
// (|J m> -> (-1)^(J - m) |J -m>).
Vector RotateZ(const Vector& c, int J, double angle) {
  Vector out(c.size());
  for (int m = -J; m <= J; ++m) out[static_cast<size_t>(m + J)] = std::polar(1.0, -m * angle) * c[size_t(m + J)];
  return out;
}
Vector RotateYPi(const Vector& c, int J) {
  Vector out(c.size());
  for (int m = -J; m <= J; ++m) out[static_cast<size_t>(-m + J)] = ((J - m) % 2 ? -1.0 : 1.0) * c[size_t(m + J)];
  return out;
}

// The functions of each J are orthonormal and complete, of the real type
// (c(-k) = (-1)^k conj c(k)), and transform under the two rotations by the
// given matrices of their irrep; the exact form gives the same numbers.
void CheckGroup(const std::function<Vector(const Vector&, int)>& first, const std::vector<Matrix>& firstMatrices,
                const std::function<Vector(const Vector&, int)>& second, const std::vector<Matrix>& secondMatrices) {
  for (int J = 0; J <= kLargestJ; ++J) {
    SCOPED_TRACE(testing::Message() << "J=" << J);
    const std::vector<Labelled> functions = FunctionsOfJ(J, false);
    const std::vector<Labelled> exact = FunctionsOfJ(J, true);
    ASSERT_EQ(functions.size(), static_cast<size_t>(2 * J + 1));
    ASSERT_EQ(exact.size(), functions.size());
    for (size_t a = 0; a < functions.size(); ++a) {
      for (size_t i = 0; i < functions[a].c.size(); ++i)
        EXPECT_NEAR(std::abs(functions[a].c[i] - exact[a].c[i]), 0, 1e-15);
      for (size_t b = 0; b < functions.size(); ++b)
        EXPECT_NEAR(std::abs(Dot(functions[a].c, functions[b].c) - (a == b ? 1.0 : 0.0)), 0.0, 1e-15);
      for (int m = 0; m <= J; ++m)
        EXPECT_NEAR(
            std::abs(functions[a].c[size_t(J - m)] - (m % 2 ? -1.0 : 1.0) * std::conj(functions[a].c[size_t(J + m)])),
            0.0, 1e-15);
    }
    for (const auto& [rotate, matrices] : {std::pair{first, firstMatrices}, std::pair{second, secondMatrices}}) {
      for (const Labelled& f : functions) {
        const Matrix& D = matrices[static_cast<size_t>(f.irrep)];
        Vector expected(f.c.size());
        // Image = sum over the partners (same irrep, same |k|) of the
        // partner times D[partner][f].
        const Vector image = rotate(f.c, J);
        for (const Labelled& partner : functions) {
          if (partner.irrep != f.irrep) continue;
          const bool sameK = [&] {
            for (size_t i = 0; i < f.c.size(); ++i)
              if (std::abs(f.c[i]) > 0 && std::abs(partner.c[i]) > 0) return true;
            return false;
          }();
          if (!sameK) continue;
          const double d = D[static_cast<size_t>(partner.component)][static_cast<size_t>(f.component)];
          for (size_t i = 0; i < expected.size(); ++i) expected[i] += d * partner.c[i];
        }
        for (size_t i = 0; i < expected.size(); ++i)
          EXPECT_NEAR(std::abs(image[i] - expected[i]), 0.0, 1e-14) << "irrep " << f.irrep << " comp " << f.component;
      }
    }
  }
}

class RotationalFunctionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BuildPrimeList(1000); }
};

// C3v (A1 A2 E): the C3v matrices under rotation about z by -2pi/3 and by pi
// about y (the equivalent rotations of C3 and sigma_v(xz), conjugated by
// sigma_v, which leaves every coupling coefficient unchanged).
TEST_F(RotationalFunctionsTest, C3vFunctionsCarryTheIrreps) {
  UseGroup("C3v");
  const double h = std::sqrt(3.0) / 2;
  const std::vector<Matrix> c3 = {{{1}}, {{1}}, {{-0.5, -h}, {h, -0.5}}};
  const std::vector<Matrix> sigma = {{{1}}, {{-1}}, {{1, 0}, {0, -1}}};
  CheckGroup([](const Vector& c, int J) { return RotateZ(c, J, -2 * M_PI / 3); }, c3, RotateYPi, sigma);
}

// C2v (A1 A2 B1 B2): every |J k> has its function (the mend: odd |k| go to
// B1 and B2), with the characters of C2 (rotation by pi about z) and of
// sigma(xz) (by pi about y).
TEST_F(RotationalFunctionsTest, C2vFunctionsAreComplete) {
  UseGroup("C2v");
  const std::vector<Matrix> c2 = {{{1}}, {{1}}, {{-1}}, {{-1}}};
  const std::vector<Matrix> sigma = {{{1}}, {{-1}}, {{1}}, {{-1}}};
  CheckGroup([](const Vector& c, int J) { return RotateZ(c, J, M_PI); }, c2, RotateYPi, sigma);
}

TEST_F(RotationalFunctionsTest, EdgeCases) {
  UseGroup("C3v");
  double value = 0.0;
  int imaginary = 0;
  // k = 0: A1 for even J, A2 (parity 1) for odd J, never E.
  EXPECT_EQ(RotationalSymmetrization(4, 0, 0, 0, 0, &value, &imaginary), 1);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(RotationalSymmetrization(4, 0, 0, 1, 0, &value, &imaginary), 0);
  EXPECT_EQ(RotationalSymmetrization(5, 0, 0, 1, 0, &value, &imaginary), 1);
  EXPECT_EQ(imaginary, 0);
  EXPECT_EQ(RotationalSymmetrization(5, 0, 0, 2, 0, &value, &imaginary), 0);
  // |k| = 3 only to A1 and A2; |k| = 1, 2 only to E.
  EXPECT_EQ(RotationalSymmetrization(4, 3, 3, 2, 0, &value, &imaginary), 0);
  EXPECT_EQ(RotationalSymmetrization(4, 3, 3, 1, 0, &value, &imaginary), 1);
  EXPECT_EQ(RotationalSymmetrization(4, -2, 2, 0, 0, &value, &imaginary), 0);
  EXPECT_EQ(RotationalSymmetrization(4, -2, 2, 2, 1, &value, &imaginary), 1);
  EXPECT_NEAR(std::fabs(value), 1 / std::sqrt(2.0), 1e-16);
  // J odd, |k| mod 6 = 1, sigma' = 0: the table negates, on top of the
  // k < 0 sign (t + sigma' = 1 + 3 even: none).
  EXPECT_EQ(RotationalSymmetrization(3, 1, 1, 2, 0, &value, &imaginary), 1);
  EXPECT_LT(value, 0.0);
  EXPECT_EQ(imaginary, 1);
  // kabs must be |k|.
  EXPECT_EQ(RotationalSymmetrization(4, 2, 1, 2, 0, &value, &imaginary), 0);
  CRepresentDouble exact;
  EXPECT_EQ(ExactRotationalSymmetrization(4, -2, 2, 2, 1, &exact, &imaginary), 1);
  EXPECT_EQ(std::fabs(exact.ToDouble()), 1 / std::sqrt(2.0));
}

}  // namespace
