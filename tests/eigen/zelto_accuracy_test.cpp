// The solver against LAPACK and closed forms: eigenvalues, residuals and
// orthonormality, including exact degeneracies and tight clusters.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>

#include "tests/eigen/eigen_test_support.h"
#include "tests/eigen/lapack_reference.h"

namespace {

constexpr double kEps = 0x1p-52;

struct Reference {
  std::vector<double> packed;  // dspevd eigenvalues
  std::vector<double> full;    // dsyevd eigenvalues
};

Reference LapackEigenvalues(const SymmetricMatrix& m) {
  Reference ref;
  const int n = m.n;
  std::vector<double> ap = m.Packed(), z(static_cast<std::size_t>(n) * n);
  ref.packed.resize(n);
  LapackWorkspace ws1, ws2;
  EXPECT_EQ(LapackPacked(true, n, ap.data(), ref.packed.data(), z.data(), ws1), 0);
  std::vector<double> full = m.full;
  ref.full.resize(n);
  EXPECT_EQ(LapackFull(true, n, full.data(), ref.full.data(), ws2), 0);
  return ref;
}

// Eigenvalues within a few EPS |A| of LAPACK's (the reduction's error grows
// slowly with the order), residuals |A v - lambda v| within N EPS |A|.
double EigenvalueTolerance(int n, double norm) { return std::max(8.0, n / 8.0) * kEps * norm; }
double ResidualTolerance(int n, double norm) { return n * kEps * norm; }

void ExpectEigenvaluesMatch(const std::vector<double>& e, const std::vector<double>& ref, double norm) {
  const double tol = EigenvalueTolerance(static_cast<int>(ref.size()), norm);
  for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(e[k], ref[k], tol) << "eigenvalue " << k;
}

struct Case {
  std::string name;
  SymmetricMatrix m;
};

std::vector<double> Repeated(int n) {
  // 1 (x4), 2 (x3), then distinct values, and 7 (x5) at the end.
  std::vector<double> s;
  for (int i = 0; i < 4; ++i) s.push_back(1);
  for (int i = 0; i < 3; ++i) s.push_back(2);
  for (int i = 7; i < n - 5; ++i) s.push_back(2 + 4.0 * (i - 6) / (n - 11));
  while (static_cast<int>(s.size()) < n) s.push_back(7);
  return s;
}

// Diagonal with values repeated out of order (a Hamiltonian whose couplings
// are all zero): no reflection, every off-diagonal element zero.
SymmetricMatrix DiagonalRepeats(int n) {
  SymmetricMatrix a = Zero(n);
  for (int i = 0; i < n; ++i) a(i, i) = i % 3;
  return a;
}

// The block-diagonal matrix of b1 and b2: two parts that do not couple.
SymmetricMatrix BlockDiagonal(const SymmetricMatrix& b1, const SymmetricMatrix& b2) {
  const int h = b1.n, n = b1.n + b2.n;
  SymmetricMatrix a = Zero(n);
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < h; ++j) a(i, j) = b1(i, j);
  for (int i = 0; i < n - h; ++i)
    for (int j = 0; j < n - h; ++j) a(h + i, h + j) = b2(i, j);
  return a;
}

// Two random blocks that do not couple, sharing one eigenvalue.
SymmetricMatrix TwoBlocks(int n) {
  const int h = n / 2;
  std::vector<double> s1(h), s2(n - h);
  for (int i = 0; i < h; ++i) s1[i] = i - 0.5 * h;
  for (int i = 0; i < n - h; ++i) s2[i] = 0.7 * i - 0.3 * h;
  s2[1] = s1[3];
  return BlockDiagonal(WithSpectrum(s1, 21), WithSpectrum(s2, 22));
}

// Pairs of eigenvalues in [-1, 1] whose members lie 1e-6, 1e-7, ..., 1e-12
// apart (avoided crossings).
SymmetricMatrix ClosePairs(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::vector<double> s;
  for (int i = 0; static_cast<int>(s.size()) + 1 < n; ++i) {
    const double x = uniform(rng);
    s.push_back(x);
    s.push_back(x + std::pow(10.0, -6 - i % 7));
  }
  if (static_cast<int>(s.size()) < n) s.push_back(uniform(rng));
  return WithSpectrum(s, seed);
}

// A random matrix with element (i, j) scaled by g^(i+j): entries from 1 down
// to g^(2n-2).
SymmetricMatrix Graded(int n, double g, uint64_t seed) {
  SymmetricMatrix a = RandomSymmetric(n, seed);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a(i, j) *= std::pow(g, i + j);
  return a;
}

SymmetricMatrix AllOnes(int n) {
  SymmetricMatrix a = Zero(n);
  for (auto& x : a.full) x = 1;
  return a;
}

// Wilkinson's W(2m+1)+: diagonal |m - i|, off-diagonal 1; its largest
// eigenvalues come in pairs that agree to many digits.
SymmetricMatrix Wilkinson(int n) {
  SymmetricMatrix a = Zero(n);
  const int m = (n - 1) / 2;
  for (int i = 0; i < n; ++i) {
    a(i, i) = std::abs(m - i);
    if (i + 1 < n) a(i, i + 1) = a(i + 1, i) = 1;
  }
  return a;
}

// `copies` Wilkinson matrices W21+ along the diagonal, neighbours coupled by
// `glue`: clusters of `copies` eigenvalues within about `glue` of each other.
SymmetricMatrix GluedWilkinson(int copies, double glue) {
  const SymmetricMatrix w = Wilkinson(21);
  SymmetricMatrix a = Zero(21 * copies);
  for (int c = 0; c < copies; ++c) {
    for (int i = 0; i < 21; ++i)
      for (int j = 0; j < 21; ++j) a(21 * c + i, 21 * c + j) = w(i, j);
    if (c > 0) a(21 * c - 1, 21 * c) = a(21 * c, 21 * c - 1) = glue;
  }
  return a;
}

std::vector<Case> Cases() {
  return {{"random2", RandomSymmetric(2, 1)},
          {"random3", RandomSymmetric(3, 2)},
          {"random17", RandomSymmetric(17, 3)},
          {"random120", RandomSymmetric(120, 4)},
          {"random301", RandomSymmetric(301, 5)},
          {"repeated60", WithSpectrum(Repeated(60), 6)},
          {"allOnes40", AllOnes(40)},
          {"wilkinson21", Wilkinson(21)},
          {"wilkinson41", Wilkinson(41)},
          {"gluedWilkinson", GluedWilkinson(5, 1e-10)},
          {"closePairs80", ClosePairs(80, 7)},
          {"closePairs161", ClosePairs(161, 8)},
          {"graded", Graded(60, 0.6, 9)},
          {"diagonalRepeats30", DiagonalRepeats(30)},
          {"twoBlocks50", TwoBlocks(50)}};
}

TEST(ZeltoAccuracy, AgreesWithLapackWithSmallResidualsAndOrthonormalVectors) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const int n = c.m.n;
    const Reference ref = LapackEigenvalues(c.m);
    const double norm = c.m.Norm();
    ExpectEigenvaluesMatch(ref.full, ref.packed, norm);  // the two references agree
    const SolveResult r = Solve(c.m);
    ASSERT_EQ(r.ier, 0);
    ExpectEigenvaluesMatch(r.e, ref.packed, norm);
    EXPECT_LT(MaxResidual(c.m, r, 0, n - 1) * norm, ResidualTolerance(n, norm)) << "residual";
    EXPECT_LT(MaxOrthonormalityError(r, n, 0, n - 1), 1e-14 * n) << "orthonormality";
  }
}

TEST(ZeltoAccuracy, DecoupledBlocksKeepTheirVectorsApart) {
  // Each eigenvalue of the second block lies within gap |A| of one of the
  // first. A vector may reach into the other block only by what two solves of
  // inverse iteration leave of it, of the order of (EPS |A| / gap)^2 with a
  // factor for the start vector: at eps level for the wider gap, far below
  // the EPS |A| / gap of a coupling of the blocks by EPS |A|.
  const int h = 20;
  std::vector<double> s1(h), s2(h);
  for (int i = 0; i < h; ++i) s1[i] = 1 + 0.37 * i;
  for (const double gap : {1e-6, 1e-9}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap);
    const double norm = s1[h - 1];
    for (int i = 0; i < h; ++i) s2[i] = s1[i] + (i % 2 ? gap : -gap) * norm;
    const SymmetricMatrix m = BlockDiagonal(WithSpectrum(s1, 51), WithSpectrum(s2, 52));
    const SolveResult r = Solve(m);
    ASSERT_EQ(r.ier, 0);
    const double bound = 100 * kEps + std::pow(1000 * kEps / gap, 2);
    for (int k = 0; k < 2 * h; ++k) {
      const double* v = &r.a[static_cast<std::size_t>(k) * 2 * h];
      double first = 0, second = 0;
      for (int i = 0; i < h; ++i) {
        first += v[i] * v[i];
        second += v[h + i] * v[h + i];
      }
      EXPECT_LT(std::sqrt(std::min(first, second)), bound) << "vector " << k;
    }
    EXPECT_LT(MaxResidual(m, r, 0, 2 * h - 1) * m.Norm(), ResidualTolerance(2 * h, m.Norm()));
    EXPECT_LT(MaxOrthonormalityError(r, 2 * h, 0, 2 * h - 1), 1e-14 * 2 * h);
  }

  // Blocks of order one: a diagonal matrix with close entries gives unit
  // vectors.
  const double diagonal[] = {3, 1, 3 + 1e-7, 2, 1 + 1e-6, 5};
  const int position[] = {1, 4, 3, 0, 2, 5};  // of the ascending eigenvalues
  SymmetricMatrix d = Zero(6);
  for (int i = 0; i < 6; ++i) d(i, i) = diagonal[i];
  const SolveResult r = Solve(d);
  ASSERT_EQ(r.ier, 0);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(r.e[k], diagonal[position[k]], 4 * kEps * 5);
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(std::fabs(r.a[6 * k + i]), i == position[k] ? 1.0 : 0.0, 100 * kEps) << k << ", " << i;
  }
}

TEST(ZeltoAccuracy, ExactDegeneracies) {
  // The all-ones matrix: N once and 0 N-1 times.
  const SolveResult ones = Solve(AllOnes(25));
  for (int k = 0; k < 24; ++k) EXPECT_NEAR(ones.e[k], 0, 1e-13);
  EXPECT_NEAR(ones.e[24], 25, 1e-12);
  // A spectrum with repeated values.
  const std::vector<double> spectrum = Repeated(40);
  const SolveResult r = Solve(WithSpectrum(spectrum, 11));
  for (int k = 0; k < 40; ++k) EXPECT_NEAR(r.e[k], spectrum[k], 1e-12) << k;
}

TEST(ZeltoAccuracy, TwoByTwoClosedForm) {
  SymmetricMatrix m = Zero(2);
  m(0, 0) = 3;
  m(1, 1) = -1;
  m(0, 1) = m(1, 0) = 2;
  // Eigenvalues 1 -+ 2 sqrt(2); the vector of 1 + 2 sqrt(2) is (1, sqrt(2) - 1) normalised.
  const SolveResult r = Solve(m);
  ASSERT_EQ(r.ier, 0);
  EXPECT_NEAR(r.e[0], 1 - 2 * std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(r.e[1], 1 + 2 * std::sqrt(2.0), 1e-15);
  const double x = 1, y = std::sqrt(2.0) - 1, len = std::hypot(x, y);
  EXPECT_NEAR(std::fabs(r.a[2] * x + r.a[3] * y) / len, 1, 1e-15);
  EXPECT_NEAR(r.a[0] * r.a[2] + r.a[1] * r.a[3], 0, 1e-15);
}

TEST(ZeltoAccuracy, TridiagonalToeplitzClosedForm) {
  // Diagonal 2, off-diagonal -1: lambda_k = 2 - 2 cos(k pi / (n+1)),
  // v_k(j) = sqrt(2 / (n+1)) sin(j k pi / (n+1)).
  const int n = 30;
  SymmetricMatrix m = Zero(n);
  for (int i = 0; i < n; ++i) {
    m(i, i) = 2;
    if (i + 1 < n) m(i, i + 1) = m(i + 1, i) = -1;
  }
  const SolveResult r = Solve(m);
  ASSERT_EQ(r.ier, 0);
  const double h = std::numbers::pi / (n + 1);
  for (int k = 1; k <= n; ++k) {
    EXPECT_NEAR(r.e[k - 1], 2 - 2 * std::cos(k * h), 1e-14) << k;
    double dot = 0;
    for (int j = 1; j <= n; ++j)
      dot += r.a[static_cast<std::size_t>(k - 1) * n + j - 1] * std::sqrt(2.0 / (n + 1)) * std::sin(j * k * h);
    EXPECT_NEAR(std::fabs(dot), 1, 1e-13) << k;
  }
}

TEST(ZeltoAccuracy, ConcurrentSolvesMatchSequentialOnes) {
  std::vector<SymmetricMatrix> matrices;
  for (int t = 0; t < 4; ++t) matrices.push_back(RandomSymmetric(90 + t, 40 + t));
  std::vector<SolveResult> sequential, concurrent(matrices.size());
  for (const auto& m : matrices) sequential.push_back(Solve(m));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < matrices.size(); ++t)
    threads.emplace_back([&, t] { concurrent[t] = Solve(matrices[t]); });
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < matrices.size(); ++t) {
    EXPECT_EQ(concurrent[t].e, sequential[t].e);
    EXPECT_EQ(concurrent[t].a, sequential[t].a);
  }
}

}  // namespace
