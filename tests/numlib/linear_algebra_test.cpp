// Inverses, LU factorisation, determinant, eigenproblems and Gamma against
// exact (sympy), numpy, mpmath and closed-form references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "numlib/solvara.h"
#include "tests/numlib/last_condition.h"
#include "tests/numlib/reference_data.h"

namespace {

const ReferenceData& Ref() { return ReferenceData::Get(); }

// Copies an n x n column-major matrix into one of leading dimension ld, the
// padding rows filled with `pad`.
std::vector<double> WithLeadingDimension(const std::vector<double>& matrix, int n, int ld, double pad = 99.0) {
  // Column j starts at j * ld; e.g. n 2, ld 3 gives six values, m[0], m[1], pad, m[2], m[3], pad.
  std::vector<double> out(static_cast<size_t>(ld) * n, pad);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) out[j * ld + i] = matrix[j * n + i];
  return out;
}

// Drops rows n..ld-1 of each column, undoing WithLeadingDimension so a padded result compares with
// an n x n reference.
std::vector<double> Dense(const std::vector<double>& matrix, int n, int ld) {
  std::vector<double> out(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) out[j * n + i] = matrix[j * ld + i];
  return out;
}

TEST(SolvaraGeneralInverse, MatchesExactInverseWithPaddedLeadingDimensions) {
  // The two leading dimensions differ, so a routine that used one for both arrays would read or
  // write the wrong rows.
  const int n = 4, lda = 6, ldainv = 5;
  const std::vector<double> a = WithLeadingDimension(Ref()["general_matrix"], n, lda);
  // Filled with -7 so that any slot the routine did not write still shows it.
  std::vector<double> ainv(ldainv * n, -7.0);
  FC_DLINRG(&n, a.data(), &lda, ainv.data(), &ldainv);
  EXPECT_EQ(LastCondition(), kNoCondition);
  ExpectAllNear(Ref()["general_inverse"], Dense(ainv, n, ldainv).data(), 1e-14, "inverse");
  // With ldainv 5, index 4 is row 4 of column 0, the first padding slot below the four real rows.
  EXPECT_EQ(ainv[4], -7.0) << "padding rows are not written";

  // In place: AINV may be A.
  std::vector<double> same = Ref()["general_matrix"];
  // The same buffer and one leading dimension for input and output.
  const int ld = n;
  FC_DLINRG(&n, same.data(), &ld, same.data(), &ld);
  ExpectAllNear(Ref()["general_inverse"], same.data(), 1e-14, "in-place inverse");
}

TEST(SolvaraGeneralInverse, SingularMatrixIsReportedAndLeavesTheOutput) {
  const int n = 3;
  const std::vector<double> a = {1, 2, 3, 2, 4, 6, 0, 1, 1};  // column 2 = 2 x column 1
  // Filled with 5 so the check below can tell that nothing was written.
  std::vector<double> ainv(9, 5.0);
  FC_DLINRG(&n, a.data(), &n, ainv.data(), &n);
  // Severity 4 and the singular code, and then every output value must still be 5.
  EXPECT_EQ(LastCondition(), std::make_pair(4, static_cast<int>(SOLVARA_SINGULAR)));
  EXPECT_TRUE(std::all_of(ainv.begin(), ainv.end(), [](double v) { return v == 5.0; }));
}

TEST(SolvaraTriangularInverse, BothTrianglesMatchTheExactInverse) {
  const int n = 4, ld = 5;
  const std::vector<double>& upper = Ref()["upper_matrix"];
  std::vector<double> lower(16);
  // lower is the transpose of upper, so the two cases use the same values in opposite triangles.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) lower[j * n + i] = upper[i * n + j];
  struct Case {
    int ipath;
    std::vector<double> matrix;
    const char* expected;
  };
  for (const Case& c : {Case{2, upper, "upper_inverse"}, Case{1, lower, "lower_inverse"}}) {
    // The other triangle of A holds garbage that must not be read.
    std::vector<double> a = WithLeadingDimension(c.matrix, n, ld);
    // In the upper case (ipath 2) the slots below the diagonal get 1e3 + i + j, e.g. 1001 at row
    // 1, column 0; in the lower case the slots above it do.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        if (c.ipath == 2 ? i > j : i < j) a[j * ld + i] = 1e3 + i + j;
    std::vector<double> ainv(ld * n, -3.0);
    FC_DLINRT(&n, a.data(), &ld, &c.ipath, ainv.data(), &ld);
    EXPECT_EQ(LastCondition(), kNoCondition);
    ExpectAllNear(Ref()[c.expected], Dense(ainv, n, ld).data(), 1e-15, c.expected);
  }
}

TEST(SolvaraTriangularInverse, BadPathAndZeroDiagonalAreReported) {
  const int n = 2, bad_path = 3, upper_path = 2;
  const std::vector<double> a = {1, 0, 2, 0};  // upper with A(2,2) = 0
  std::vector<double> ainv(4, 8.0);
  // ipath 3 is neither 1 nor 2 and gives the bad-argument code at severity 5.
  FC_DLINRT(&n, a.data(), &n, &bad_path, ainv.data(), &n);
  EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  // A valid path on a zero diagonal entry gives severity 4, singular; neither call touches the 8.0
  // values.
  FC_DLINRT(&n, a.data(), &n, &upper_path, ainv.data(), &n);
  EXPECT_EQ(LastCondition(), std::make_pair(4, static_cast<int>(SOLVARA_SINGULAR)));
  EXPECT_TRUE(std::all_of(ainv.begin(), ainv.end(), [](double v) { return v == 8.0; }));
}

TEST(SolvaraLuFactorisation, DeterminantAndConditionMatchExactValues) {
  const int n = 4, lda = 4, ldfac = 6;
  struct Case {
    double scale;
    const char* det;
  };
  // Scaling every entry by 1000 multiplies the determinant by 1000^4 but leaves the reciprocal
  // condition number alone, since the norms of A and of its inverse scale in opposite directions;
  // both cases therefore share general_rcond.
  for (const Case& c : {Case{1.0, "general_det"}, Case{1000.0, "scaled_det"}}) {
    std::vector<double> a = Ref()["general_matrix"];
    for (double& v : a) v *= c.scale;
    std::vector<double> fac(ldfac * n);
    std::vector<int32_t> pivots(n);
    double rcond = -1, det1 = 0, det2 = 0;
    FC_DLFCRG(&n, a.data(), &lda, fac.data(), &ldfac, pivots.data(), &rcond);
    EXPECT_EQ(LastCondition(), kNoCondition);
    FC_DLFDRG(&n, fac.data(), &ldfac, pivots.data(), &det1, &det2);
    EXPECT_NEAR(det1, Ref()[c.det][0], 1e-13);
    // The second part of the determinant is compared exactly, as it is an exact value.
    EXPECT_EQ(det2, Ref()[c.det][1]);
    // The estimate bounds the true reciprocal condition number from above,
    // and is within a small factor of it.
    const double exact = Ref()["general_rcond"][0];
    // A lower bound with a relative slack of 1e-12 and an upper bound of three times the exact
    // value.
    EXPECT_GE(rcond, exact * (1 - 1e-12));
    EXPECT_LE(rcond, 3 * exact);
  }
}

TEST(SolvaraLuFactorisation, SingularMatrixHasZeroConditionAndDeterminant) {
  const int n = 3;
  // Column-major columns (1,2,3), (4,5,6), (7,8,9): the third minus the second equals the second
  // minus the first, so the rank is 2.
  const std::vector<double> a = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<double> fac(9);
  std::vector<int32_t> pivots(3);
  double rcond = -1, det1 = -1, det2 = -1;
  FC_DLFCRG(&n, a.data(), &n, fac.data(), &n, pivots.data(), &rcond);
  // Exactly singular in exact arithmetic; LU in floating point leaves U(3,3)
  // zero or at rounding level, so either condition is acceptable.
  const auto condition = LastCondition();
  EXPECT_TRUE(condition == std::make_pair(4, static_cast<int>(SOLVARA_SINGULAR)) ||
              condition == std::make_pair(3, static_cast<int>(SOLVARA_ILL_CONDITIONED)));
  EXPECT_LT(rcond, 1e-15);
  // An all-zero second column makes the matrix singular with no rounding involved, so the singular
  // code and an rcond of exactly 0 are required.
  const std::vector<double> zero_column = {1, 2, 3, 0, 0, 0, 7, 8, 9};
  FC_DLFCRG(&n, zero_column.data(), &n, fac.data(), &n, pivots.data(), &rcond);
  EXPECT_EQ(LastCondition(), std::make_pair(4, static_cast<int>(SOLVARA_SINGULAR)));
  EXPECT_EQ(rcond, 0.0);
  // A factorisation with a zero pivot gives 0 for both parts of the determinant.
  FC_DLFDRG(&n, fac.data(), &n, pivots.data(), &det1, &det2);
  EXPECT_EQ(det1, 0.0);
  EXPECT_EQ(det2, 0.0);
}

TEST(SolvaraSymmetricEigen, MatchesNumpyAndReadsOnlyTheLowerTriangle) {
  const int n = 5, lda = 7, ldevec = 6;
  const std::vector<double>& s = Ref()["symmetric_matrix"];
  std::vector<double> a = WithLeadingDimension(s, n, lda);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) a[j * lda + i] = 1e6;  // upper triangle must not be read
  // Kept to show that A itself is not modified.
  const std::vector<double> a_before = a;
  std::vector<double> eval(n), evec(ldevec * n);
  FC_DEVCSF(&n, a.data(), &lda, eval.data(), evec.data(), &ldevec);
  EXPECT_EQ(LastCondition(), kNoCondition);
  EXPECT_EQ(a, a_before);
  ExpectAllNear(Ref()["symmetric_eigenvalues"], eval.data(), 1e-13, "eigenvalues");
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      double av = 0;
      // A v is formed from the dense reference s, whose upper triangle is intact, not from the
      // altered copy a; eigenvector k is the column at k * ldevec.
      for (int j = 0; j < n; ++j) av += s[j * n + i] * evec[k * ldevec + j];
      EXPECT_NEAR(av, eval[k] * evec[k * ldevec + i], 1e-13);
    }
    // The eigenvectors must also be orthonormal to within 1e-14.
    for (int l = 0; l < n; ++l) {
      double dot = 0;
      for (int i = 0; i < n; ++i) dot += evec[k * ldevec + i] * evec[l * ldevec + i];
      EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-14);
    }
  }
  std::vector<double> eval2(n), evec2(ldevec * n);
  // The second routine must give bit-identical eigenvalues and eigenvectors for the same input.
  FC_DLFCSF(&n, a.data(), &lda, eval2.data(), evec2.data(), &ldevec);
  EXPECT_EQ(eval, eval2);
  EXPECT_EQ(evec, evec2);
}

TEST(SolvaraGeneralEigen, CompanionMatrixGivesThePolynomialRoots) {
  // x^4 + x^3 - 5x^2 + x - 6 = (x^2 + 1)(x - 2)(x + 3).
  const int n = 4;
  // Column-major: ones on the subdiagonal and a last column of the negated coefficients from x^0
  // to x^3, so 6, -1, 5, -1.
  const std::vector<double> companion = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 6, -1, 5, -1};
  // The n eigenvalues come back as (real, imaginary) pairs, 2n doubles.
  std::vector<double> eval(2 * n);
  FC_DEVLRG(&n, companion.data(), &n, eval.data());
  EXPECT_EQ(LastCondition(), kNoCondition);
  std::vector<std::complex<double>> roots;
  for (int i = 0; i < n; ++i) {
    roots.emplace_back(eval[2 * i], eval[2 * i + 1]);
    if (eval[2 * i + 1] > 0) {  // conjugate pairs adjacent, positive imaginary part first
      ASSERT_LT(i + 1, n);
      EXPECT_EQ(eval[2 * i + 2], eval[2 * i]);
      EXPECT_EQ(eval[2 * i + 3], -eval[2 * i + 1]);
    }
  }
  const std::vector<std::complex<double>> expected = {{-3, 0}, {0, -1}, {0, 1}, {2, 0}};
  // Ordered by real part, then imaginary part, to match the order of expected: -3, -i, i, 2.
  std::sort(roots.begin(), roots.end(),
            [](auto a, auto b) { return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag(); });
  for (int i = 0; i < n; ++i) EXPECT_LT(std::abs(roots[i] - expected[i]), 1e-12) << i;
}

TEST(SolvaraGamma, MatchesMpmathAndReportsPolesAndOverflow) {
  const std::vector<double>& points = Ref()["gamma_points"];
  const std::vector<double>& values = Ref()["gamma_values"];
  for (size_t i = 0; i < points.size(); ++i) {
    double result = 0;
    FC_DGAMMA(&points[i], &result);
    // The tolerance is relative, 1e-14 of each reference value.
    EXPECT_NEAR(result, values[i], 1e-14 * std::abs(values[i])) << points[i];
    EXPECT_EQ(LastCondition(), kNoCondition);
  }
  // Gamma has poles at zero and the negative integers; each gives NaN and severity 4 with the
  // domain code.
  for (double pole : {0.0, -1.0, -7.0}) {
    double result = 0;
    FC_DGAMMA(&pole, &result);
    EXPECT_TRUE(std::isnan(result));
    EXPECT_EQ(LastCondition(), std::make_pair(4, static_cast<int>(SOLVARA_DOMAIN)));
  }
  // Gamma(180) is 179!, beyond the largest double, so the result is infinity, reported with the
  // same domain condition.
  const double large = 180.0;
  double result = 0;
  FC_DGAMMA(&large, &result);
  EXPECT_TRUE(std::isinf(result));
  EXPECT_EQ(LastCondition(), std::make_pair(4, static_cast<int>(SOLVARA_DOMAIN)));
}

TEST(SolvaraMatrixArguments, OrderAndLeadingDimensionsAreChecked) {
  const int zero = 0, two = 2, one = 1;
  std::vector<double> a(4, 1.0), out(4, 3.0);
  std::vector<int32_t> pivots(2);
  double scalar = 0;
  // Each call has one bad argument: order 0 here, LDA 1 below an order of 2 next, then LDEVEC 1
  // below 2.
  FC_DLINRG(&zero, a.data(), &two, out.data(), &two);
  EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  FC_DLFCRG(&two, a.data(), &one, out.data(), &two, pivots.data(), &scalar);
  EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  FC_DEVCSF(&two, a.data(), &two, out.data(), out.data(), &one);
  EXPECT_EQ(LastCondition(), std::make_pair(5, static_cast<int>(SOLVARA_BAD_ARGUMENT)));
  // No failed call writes its output, so every value is still 3.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == 3.0; }));
}

}  // namespace
