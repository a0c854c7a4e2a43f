// Argument checks, defaults, clamping, orders and the small and degenerate
// edge cases of the solver and its reduction stage.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "eigen/zelto_stages.h"
#include "tests/eigen/eigen_test_support.h"

namespace {

// Fills the outputs that must stay unchanged, so any write to them shows up as a difference.
constexpr double kSentinel = -12345.0;

// A dense order-3 matrix, every off-diagonal entry nonzero, for tests that only look at what is
// written back into the options.
SymmetricMatrix Small3() {
  SymmetricMatrix m = Zero(3);
  m(0, 0) = 2;
  m(1, 1) = -1;
  m(2, 2) = 0.5;
  m(0, 1) = m(1, 0) = 1;
  m(1, 2) = m(2, 1) = -0.5;
  m(0, 2) = m(2, 0) = 0.25;
  return m;
}

struct BoundsCase {
  int32_t n, nv1, nvx, lv;
};

TEST(ZeltoArguments, OutOfBoundsReturns129AndTouchesNothing) {
  // Each case breaks the bounds its own way: N of 0 or below, LV (2) under N (3) with vectors
  // wanted, and NVX (4) above N (3), with NV1 of 1 and of 2.
  const BoundsCase cases[] = {{0, 1, 0, 0}, {-2, 1, -2, 1}, {3, 1, 3, 2}, {3, 1, 4, 3}, {3, 2, 4, 3}};
  for (const BoundsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "N=" << c.n << " NVX=" << c.nvx << " LV=" << c.lv);
    // The arrays are larger than any of these orders would use, so a write anywhere in them is
    // caught.
    std::vector<double> a(16, 7.0), e(4, kSentinel), work(200, kSentinel);
    int32_t nv1 = c.nv1, nb1 = 3, nb2 = 3, ier = -1;
    ZeltoSolve(c.n, nv1, c.nvx, -1, nb1, nb2, a.data(), e.data(), c.lv, 1, work.data(), ier);
    EXPECT_EQ(ier, ZELTO_BAD_ARGUMENTS);
    EXPECT_EQ(a, std::vector<double>(16, 7.0));
    EXPECT_EQ(e, std::vector<double>(4, kSentinel));
    EXPECT_EQ(work, std::vector<double>(200, kSentinel));
  }
}

TEST(ZeltoArguments, DefaultsAreWrittenBackBeforeTheBoundsTest) {
  // LV = 0 with vectors wanted fails the bounds test after the defaults.
  std::vector<double> a(1), e(1), work(1);
  // NV1, NB1 and NB2 given as 0 come back as 1, 8 and a width of 8 at N = 1000 but 4 at N = 1001,
  // although the call then fails.
  for (const auto& [n, nb2] : {std::pair{1000, 8}, std::pair{1001, 4}}) {
    int32_t nv1 = 0, nb1 = 0, width = 0, ier = 0;
    ZeltoSolve(n, nv1, n, -1, nb1, width, a.data(), e.data(), 0, 1, work.data(), ier);
    EXPECT_EQ(ier, ZELTO_BAD_ARGUMENTS);
    EXPECT_EQ(nv1, 1);
    EXPECT_EQ(nb1, 8);
    EXPECT_EQ(width, nb2) << "N=" << n;
  }
  // Through Solve on the order-3 matrix, a depth of 0 comes back as 1, not the 8 written back at N
  // = 1000, while a width of 5 is kept.
  SolveOptions o;
  o.nb1 = 0;
  o.nb2 = 5;
  const SolveResult r = Solve(Small3(), o);
  EXPECT_EQ(r.nb1, 1);
  EXPECT_EQ(r.nb2, 5);
}

TEST(ZeltoArguments, DepthsAndWidthsAreClampedAndWrittenBack) {
  // Depths below 1 come back as 1 and depths above 8 as 8; 5 is kept.
  const std::pair<int32_t, int32_t> depths[] = {{0, 1}, {-3, 1}, {9, 8}, {100, 8}, {5, 5}};
  for (const auto& [given, expected] : depths) {
    SolveOptions o;
    o.nb1 = given;
    o.nb2 = 2;
    EXPECT_EQ(Solve(Small3(), o).nb1, expected) << given;
  }
  // Widths below 1 come back as 1 and widths above 16 as 16; 7 is kept.
  const std::pair<int32_t, int32_t> widths[] = {{0, 1}, {17, 16}, {-5, 1}, {7, 7}};
  for (const auto& [given, expected] : widths) {
    SolveOptions o;
    o.nb1 = 2;
    o.nb2 = given;
    EXPECT_EQ(Solve(Small3(), o).nb2, expected) << given;
  }
}

TEST(ZeltoArguments, OrderOneAndTwo) {
  SymmetricMatrix one = Zero(1);
  one(0, 0) = -3.5;
  const SolveResult r1 = Solve(one);
  EXPECT_EQ(r1.ier, 0);
  EXPECT_EQ(r1.e[0], -3.5);
  // At order 1 the eigenvalue is the entry itself and the vector is exactly 1.
  EXPECT_EQ(r1.a[0], 1.0);

  // Order 2: the reduction takes no step and leaves A as it was.
  std::vector<double> a = {4, -1, 2}, beta(2), alpha(2), scratch(6);
  int32_t nb1 = 8;
  ZeltoTridiagonalize(nb1, 2, a.data(), beta.data(), alpha.data(), scratch.data());
  EXPECT_EQ(a, (std::vector<double>{4, -1, 2}));
  EXPECT_EQ(alpha, (std::vector<double>{4, 2}));
  // The last beta has no off-diagonal entry to take and is 0.
  EXPECT_EQ(beta, (std::vector<double>{-1, 0}));
}

TEST(ZeltoArguments, ZeroMatrixReturns33WithEigenvaluesUntouched) {
  const SymmetricMatrix zero = Zero(3);
  // The packed array is all zeros and the work array has the size ZeltoWorkSize gives for order 3.
  std::vector<double> a(9, 0.0), e(3, kSentinel), work(ZeltoWorkSize(3));
  int32_t nv1 = 1, nb1 = 0, nb2 = 0, ier = -1;
  ZeltoSolve(3, nv1, 3, -1, nb1, nb2, a.data(), e.data(), 3, 1, work.data(), ier);
  EXPECT_EQ(ier, ZELTO_NULL_MATRIX);
  EXPECT_EQ(e, std::vector<double>(3, kSentinel));
}

TEST(ZeltoArguments, EigenvaluesOnlyMatchTheFullSolveAndIgnoreLv) {
  const SymmetricMatrix m = RandomSymmetric(23, 7);
  const SolveResult full = Solve(m);
  std::vector<double> a = m.Packed(), e(23), work(5 * 23);
  int32_t nv1 = 1, nb1 = 0, nb2 = 0, ier = -1;
  // NVX = 0 wants no vectors, so LV = 0 passes the bounds test and 5 N of work is given; the
  // eigenvalues must be bit-equal to those of the solve with vectors.
  ZeltoSolve(23, nv1, 0, -1, nb1, nb2, a.data(), e.data(), 0, 1, work.data(), ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(e, full.e);
}

TEST(ZeltoArguments, OrderSelectsAscendingOrDescending) {
  const SymmetricMatrix m = WithSpectrum({1, -2, 3}, 5);
  for (const int32_t order : {-1, 0, 1}) {
    SolveOptions o;
    o.order = order;
    const SolveResult r = Solve(m, o);
    // Negative ORDER gives ascending eigenvalues; 0 and 1 both give descending ones.
    const std::vector<double> expected = order < 0 ? std::vector<double>{-2, 1, 3} : std::vector<double>{3, 1, -2};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.e[k], expected[k], 1e-14) << "ORDER=" << order;
    EXPECT_LT(MaxResidual(m, r, 0, 2), 1e-14);
  }
}

TEST(ZeltoArguments, FirstVectorIsLoweredToTheStartOfItsCluster) {
  const SymmetricMatrix m = WithSpectrum({1, 2, 2, 3, 4}, 9);
  SolveOptions o;
  // NV1 = 3 names the second of the two eigenvalues equal to 2 (positions 2 and 3), so the range
  // starts at position 2, zero-based index 1 below.
  o.nv1 = 3;
  SolveResult r = Solve(m, o);
  ASSERT_EQ(r.ier, 0);
  EXPECT_EQ(r.nv1, 2);
  EXPECT_LT(MaxResidual(m, r, 1, 4), 1e-13);
  EXPECT_LT(MaxOrthonormalityError(r, 5, 1, 4), 1e-13);
  // Column 1 was not asked for: it still holds Householder data and zeros.
  EXPECT_GT(MaxOrthonormalityError(r, 5, 0, 0), 1e-3);
}

TEST(ZeltoArguments, WithoutOrthogonalisationClusterVectorsStayOblique) {
  const SymmetricMatrix m = WithSpectrum({1, 2, 2, 2, 3, 5}, 12);
  SolveOptions o;
  o.ortho = 0;
  const SolveResult r = Solve(m, o);
  ASSERT_EQ(r.ier, 0);
  // Each vector alone has unit length even without orthogonalisation; only the three of eigenvalue
  // 2 (indices 1 to 3) lean on each other.
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(MaxOrthonormalityError(r, 6, k, k), 0, 1e-14);
  EXPECT_GT(MaxOrthonormalityError(r, 6, 1, 3), 1e-3);
  o.ortho = 1;
  EXPECT_LT(MaxOrthonormalityError(Solve(m, o), 6, 0, 5), 1e-13);
}

TEST(ZeltoArguments, NotANumberEndsWithoutHanging) {
  SymmetricMatrix m = RandomSymmetric(12, 3);
  m(4, 2) = m(2, 4) = std::numeric_limits<double>::quiet_NaN();
  const SolveResult r = Solve(m);
  // Either outcome is accepted: the test is that the call returns at all.
  EXPECT_TRUE(r.ier == 0 || r.ier == ZELTO_NO_CONVERGENCE);
}

// Rebuilds Q T Q^T from the reflections left in A (pivot on the diagonal,
// vector below it) and compares it with the input.
double ReductionError(const SymmetricMatrix& m) {
  const int n = m.n;
  // The reduction runs with depth 4, unlike the depth of 1 in the skipped-step test below.
  std::vector<double> a = m.Packed(), beta(n), alpha(n), scratch(3 * n);
  int32_t nb1 = 4;
  ZeltoTridiagonalize(nb1, n, a.data(), beta.data(), alpha.data(), scratch.data());
  SymmetricMatrix t = Zero(n);
  for (int i = 0; i < n; ++i) {
    t(i, i) = alpha[i];
    if (i + 1 < n) t(i, i + 1) = t(i + 1, i) = beta[i];
  }
  // Element (i, j), j <= i, of the row-packed lower triangle: (2, 1) is at 2 * 3 / 2 + 1 = 4.
  auto at = [&](int i, int j) { return a[static_cast<std::size_t>(i) * (i + 1) / 2 + j]; };
  // Q = P(0) P(1) ... P(n-3): apply P(n-3) first on both sides.
  for (int step = n - 3; step >= 0; --step) {
    const double pivot = at(step, step);
    // A zero pivot marks a step that took no reflection.
    if (pivot == 0) continue;
    std::vector<double> w(n, 0.0);
    // The reflection vector is the sub-column below the diagonal of column `step`, zero above it.
    for (int j = step + 1; j < n; ++j) w[j] = at(j, step);
    // t <- P t P with P = I - w w^T / pivot.
    for (int side = 0; side < 2; ++side) {
      // The update writes into a copy, so every dot product reads the t from before this side.
      SymmetricMatrix next = t;
      for (int c = 0; c < n; ++c) {
        double dot = 0;
        // Side 0 multiplies columns of t from the left, side 1 rows of t from the right.
        for (int j = 0; j < n; ++j) dot += w[j] * (side == 0 ? t(j, c) : t(c, j));
        for (int j = 0; j < n; ++j) (side == 0 ? next(j, c) : next(c, j)) -= w[j] * dot / pivot;
      }
      t = next;
    }
  }
  double worst = 0;
  // The largest absolute difference over all N^2 entries of the rebuilt and the input matrix.
  for (std::size_t i = 0; i < t.full.size(); ++i) worst = std::max(worst, std::fabs(t.full[i] - m.full[i]));
  return worst;
}

TEST(ZeltoReduction, ReflectionsRebuildTheInput) {
  EXPECT_LT(ReductionError(RandomSymmetric(13, 17)), 1e-14);
  // A zero sub-column skips its step (pivot 0); a zero first entry below the
  // diagonal still reflects.
  SymmetricMatrix m = RandomSymmetric(9, 18);
  // Column 0 below the diagonal is zero, so step 0 has nothing to reflect.
  for (int j = 1; j < 9; ++j) m(j, 0) = m(0, j) = 0;
  // Only the first entry below the diagonal of column 1 is zeroed; its other entries stay nonzero.
  m(2, 1) = m(1, 2) = 0;
  EXPECT_LT(ReductionError(m), 1e-14);
  std::vector<double> a = m.Packed(), beta(9), alpha(9), scratch(27);
  int32_t nb1 = 1;
  ZeltoTridiagonalize(nb1, 9, a.data(), beta.data(), alpha.data(), scratch.data());
  // a[0] is the pivot of step 0 and a[2], at (1, 1), that of step 1.
  EXPECT_EQ(a[0], 0.0);
  EXPECT_EQ(beta[0], 0.0);
  EXPECT_NE(a[2], 0.0);
}

}  // namespace
