// The packed eigen-solver export against LAPACK's dspev, with its argument
// checks and diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "numlib/solvara.h"

// LAPACK's packed symmetric eigen-solver; the two trailing size_t arguments are the hidden lengths
// of the character arguments, passed as 1 each.
extern "C" void dspev_(const char* jobz, const char* uplo, const int* n, double* ap, double* w, double* z,
                       const int* ldz, double* work, int* info, std::size_t, std::size_t);

namespace {

// Lower triangle packed by rows equals upper triangle packed by columns.
std::vector<double> RandomPacked(int n, unsigned seed) {
  // Seeded per order so every run draws the same matrix.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  // A packed triangle holds n(n+1)/2 entries; n=3, for example, gives 6.
  std::vector<double> packed(static_cast<size_t>(n) * (n + 1) / 2);
  for (double& v : packed) v = uniform(generator);
  return packed;
}

// Row-major lower packing puts (i,j) with i>=j at i(i+1)/2 + j; (2,1), for example, lands at 3+1 =
// 4.
double Element(const std::vector<double>& packed, int i, int j) {  // 0-based, either triangle
  if (j > i) std::swap(i, j);
  return packed[static_cast<size_t>(i) * (i + 1) / 2 + j];
}

TEST(SolvaraZelto, EigenpairsMatchLapackForSeveralOrdersAndLeadingDimensions) {
  struct Case {
    int n, lv;
  };
  // The cases with lv greater than n check that eigenvectors are stored with the leading-dimension
  // stride rather than with n.
  for (const Case& c : {Case{2, 2}, Case{3, 5}, Case{17, 17}, Case{60, 64}}) {
    SCOPED_TRACE("N = " + std::to_string(c.n));
    const std::vector<double> packed = RandomPacked(c.n, 7u + c.n);
    std::vector<double> reference_packed = packed;
    std::vector<double> reference(c.n), z(1), work(3 * c.n);
    int info = 0, one = 1;
    // dspev overwrites its packed input, hence the copy; job "N" computes eigenvalues only, so z
    // and ldz=1 go unused.
    dspev_("N", "U", &c.n, reference_packed.data(), reference.data(), z.data(), &one, work.data(), &info, 1, 1);
    ASSERT_EQ(info, 0);

    // ier starts at -1 so that a success must actually be written.
    int32_t n = c.n, lv = c.lv, ier = -1;
    // The packed input goes into the front of a; the eigenvectors come back in columns spaced lv
    // apart.
    std::vector<double> a(static_cast<size_t>(lv) * n, 0.0);
    std::copy(packed.begin(), packed.end(), a.begin());
    std::vector<double> e(n), zwork(static_cast<size_t>(n) * (n + 1) / 2 + 21 * n);
    FC_DZELTO(&n, a.data(), e.data(), &lv, zwork.data(), &ier);
    ASSERT_EQ(ier, 0);
    double norm = 0;
    for (double v : reference) norm = std::max(norm, std::abs(v));
    // LAPACK returns the eigenvalues in ascending order, so FC_DZELTO must use the same order; the
    // tolerance scales with n and with the largest eigenvalue magnitude.
    for (int k = 0; k < n; ++k) EXPECT_NEAR(e[k], reference[k], 1e-13 * n * norm) << k;
    // Each vector must satisfy A v = e v, and the vectors must be orthonormal; taking l<=k checks
    // each pair once.
    for (int k = 0; k < n; ++k) {
      const double* v = &a[static_cast<size_t>(k) * lv];
      for (int i = 0; i < n; ++i) {
        double av = 0;
        for (int j = 0; j < n; ++j) av += Element(packed, i, j) * v[j];
        EXPECT_NEAR(av, e[k] * v[i], 1e-12 * n * norm);
      }
      for (int l = 0; l <= k; ++l) {
        double dot = 0;
        for (int i = 0; i < n; ++i) dot += v[i] * a[static_cast<size_t>(l) * lv + i];
        EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-12 * n);
      }
    }
  }
}

// For order 1 the eigenvalue is the single element and the eigenvector is 1.
TEST(SolvaraZelto, OrderOneAndTheTwoFailuresWithTheirDiagnostics) {
  int32_t n = 1, lv = 1, ier = -1;
  std::vector<double> a = {-2.5}, e = {0.0}, work(30);
  FC_DZELTO(&n, a.data(), e.data(), &lv, work.data(), &ier);
  EXPECT_EQ(ier, 0);
  EXPECT_EQ(e[0], -2.5);
  EXPECT_EQ(a[0], 1.0);

  // lv=2 is below n=3, so the call is refused with a printed diagnostic, and e keeps its 42.0
  // fill.
  n = 3;
  lv = 2;
  a.assign(9, 1.0);
  e.assign(3, 42.0);
  work.assign(6 + 63, 0.0);
  testing::internal::CaptureStdout();
  FC_DZELTO(&n, a.data(), e.data(), &lv, work.data(), &ier);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " N OR LV OR NVX OUTSIDE PERMISSIBLE BOUNDS\n N=3 LV=2 NVX=3\n");
  EXPECT_EQ(ier, 129);
  EXPECT_EQ(e, std::vector<double>(3, 42.0));

  // An all-zero matrix is refused with its own code and message, again leaving e unwritten.
  lv = 3;
  a.assign(9, 0.0);
  testing::internal::CaptureStdout();
  FC_DZELTO(&n, a.data(), e.data(), &lv, work.data(), &ier);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " NULL MATRIX IN SUBROUTINE HQRII1\n");
  EXPECT_EQ(ier, 33);
  EXPECT_EQ(e, std::vector<double>(3, 42.0));

  // n=0 is refused by the same bounds check; only the line giving the values is looked for.
  n = 0;
  testing::internal::CaptureStdout();
  FC_DZELTO(&n, a.data(), e.data(), &lv, work.data(), &ier);
  EXPECT_EQ(ier, 129);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" N=0 LV=3 NVX=0"), std::string::npos);
}

}  // namespace
