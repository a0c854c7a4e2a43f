#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "arith/point_group_coupling.h"
#include "arith/prime_tables.h"
#include "group_tables_dir.h"
#include "platform/recording_sink.h"

namespace {

constexpr double kTolerance = 1e-14;

double F(int g1, int g2, int g3, int s1, int s2, int s3) {
  const int G[3] = {g1, g2, g3}, s[3] = {s1, s2, s3};
  return g_pCurrentGroup->pThreeGamma(G, s);
}

int Dim(int g) { return Group.Irrep(g).Space; }
bool InProduct(int a, int b, int c) { return (Group.ProductMask(a, b) >> (c - 1) & 1) != 0; }

// Values the coefficient tables fix, in the Td numbering A1 A2 E F1 F2.
TEST(PointGroupCoupling, TabulatedValues) {
  UseGroup("Td");
  const double r2 = 1 / std::sqrt(2.0), r3 = 1 / std::sqrt(3.0), r6 = 1 / std::sqrt(6.0);
  EXPECT_NEAR(F(1, 3, 3, 1, 2, 2), r2, kTolerance);
  EXPECT_EQ(F(1, 3, 3, 1, 1, 2), 0.0);
  // Three exchanges order (E E A2; 2 1 1) to (A2 E E; 1 1 2); they count
  // because the parity of A2 is 1.
  EXPECT_NEAR(F(3, 3, 2, 2, 1, 1), -r2, kTolerance);
  EXPECT_NEAR(F(2, 3, 3, 1, 1, 2), r2, kTolerance);
  EXPECT_NEAR(F(4, 5, 5, 1, 2, 3), -r6, kTolerance);
  EXPECT_NEAR(F(4, 5, 5, 2, 1, 3), r6, kTolerance);   // odd triad: one exchange
  EXPECT_NEAR(F(5, 5, 5, 2, 1, 3), -r6, kTolerance);  // even triad
  EXPECT_NEAR(F(2, 4, 5, 1, 2, 2), r3, kTolerance);
  for (const char* group : {"C3v", "Td"}) {
    UseGroup(group);
    EXPECT_NEAR(F(3, 3, 3, 1, 1, 1), -0.5, kTolerance) << group;
    EXPECT_NEAR(F(3, 3, 3, 1, 2, 2), 0.5, kTolerance) << group;
    EXPECT_EQ(F(3, 3, 3, 2, 2, 2), 0.0) << group;
  }
  // Oh: an odd number of u irreps gives 0, two give the Td value.
  UseGroup("Oh");
  EXPECT_EQ(F(4, 5, 10, 1, 2, 3), 0.0);
  EXPECT_NEAR(F(4, 10, 10, 1, 2, 3), -r6, kTolerance);
  EXPECT_NEAR(F(6, 6, 1, 1, 1, 1), 1.0, kTolerance);
  // D3h: E" E" E' is the trigonal E E E.
  UseGroup("D3h");
  EXPECT_NEAR(F(6, 6, 3, 1, 1, 1), -0.5, kTolerance);
  EXPECT_EQ(F(6, 3, 3, 1, 1, 1), 0.0);
  // Indices outside the table give 0 rather than reading beyond it.
  UseGroup("C3v");
  EXPECT_EQ(F(4, 1, 4, 1, 1, 1), 0.0);
  EXPECT_EQ(F(3, 3, 3, 3, 1, 1), 0.0);
  EXPECT_EQ(ConjugateIrrep(6), 0);
  EXPECT_EQ(ConjugateIrrep(4), 5);
}

// Orthogonality and completeness of every triad of every group:
//   sum_{s1 s2} F(a b c; s1 s2 s3) F(a b c'; s1 s2 s3') = delta_cc' delta_s3s3' / dim c   (c in a x b)
//   sum_{c s3} dim c F(a b c; s1 s2 s3) F(a b c; s1' s2' s3) = delta_s1s1' delta_s2s2'
// and F vanishes for every triad the product table excludes.
TEST(PointGroupCoupling, OrthogonalityAndCompletenessForEveryTriad) {
  for (const char* name : kAllGroups) {
    UseGroup(name);
    const int n = Group.NumberRepr;
    for (int a = 1; a <= n; ++a)
      for (int b = 1; b <= n; ++b) {
        for (int c = 1; c <= n; ++c) {
          for (int c2 = 1; c2 <= n; ++c2)
            for (int s3 = 1; s3 <= Dim(c); ++s3)
              for (int t3 = 1; t3 <= Dim(c2); ++t3) {
                double sum = 0;
                for (int s1 = 1; s1 <= Dim(a); ++s1)
                  for (int s2 = 1; s2 <= Dim(b); ++s2) sum += F(a, b, c, s1, s2, s3) * F(a, b, c2, s1, s2, t3);
                const double expected = (c == c2 && s3 == t3 && InProduct(a, b, c)) ? 1.0 / Dim(c) : 0.0;
                ASSERT_NEAR(sum, expected, kTolerance) << name << " " << a << b << c << c2 << s3 << t3;
              }
        }
        for (int s1 = 1; s1 <= Dim(a); ++s1)
          for (int s2 = 1; s2 <= Dim(b); ++s2)
            for (int t1 = 1; t1 <= Dim(a); ++t1)
              for (int t2 = 1; t2 <= Dim(b); ++t2) {
                double sum = 0;
                for (int c = 1; c <= n; ++c)
                  for (int s3 = 1; s3 <= Dim(c); ++s3) sum += Dim(c) * F(a, b, c, s1, s2, s3) * F(a, b, c, t1, t2, s3);
                ASSERT_NEAR(sum, (s1 == t1 && s2 == t2) ? 1.0 : 0.0, kTolerance) << name << " " << a << b;
              }
      }
  }
}

// The matrices of every irrep (the conventions of the table generator)
// leave every coefficient tensor invariant:
//   F(t1 t2 t3) = sum_s D_a(g)[t1][s1] D_b(g)[t2][s2] D_c(g)[t3][s3] F(s1 s2 s3).
TEST(PointGroupCoupling, InvariantUnderTheIrrepMatrices) {
  std::ifstream in(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/irrep_matrices.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int groups = 0;
  while (std::getline(in, line)) {
    std::istringstream header(line);
    std::string word, name;
    int elements = 0, n = 0;
    header >> word >> name >> elements >> n;
    ASSERT_EQ(word, "group");
    std::vector<int> dims(static_cast<size_t>(n));
    for (int& d : dims) header >> d;
    UseGroup(name.c_str());
    ++groups;
    for (int e = 0; e < elements; ++e) {
      ASSERT_TRUE(std::getline(in, line));
      std::istringstream values(line);
      std::vector<std::vector<double>> D(static_cast<size_t>(n));  // D[irrep-1][row*dim+col]
      for (int i = 0; i < n; ++i) {
        D[static_cast<size_t>(i)].resize(
            static_cast<size_t>(dims[static_cast<size_t>(i)] * dims[static_cast<size_t>(i)]));
        for (double& x : D[static_cast<size_t>(i)]) values >> x;
      }
      ASSERT_FALSE(values.fail());
      auto m = [&](int irrep, int row, int col) {
        return D[static_cast<size_t>(irrep - 1)][static_cast<size_t>((row - 1) * Dim(irrep) + (col - 1))];
      };
      for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b)
          for (int c = 1; c <= n; ++c)
            for (int t1 = 1; t1 <= Dim(a); ++t1)
              for (int t2 = 1; t2 <= Dim(b); ++t2)
                for (int t3 = 1; t3 <= Dim(c); ++t3) {
                  double image = 0;
                  for (int s1 = 1; s1 <= Dim(a); ++s1)
                    for (int s2 = 1; s2 <= Dim(b); ++s2)
                      for (int s3 = 1; s3 <= Dim(c); ++s3)
                        image += m(a, t1, s1) * m(b, t2, s2) * m(c, t3, s3) * F(a, b, c, s1, s2, s3);
                  ASSERT_NEAR(image, F(a, b, c, t1, t2, t3), 1e-12) << name << " element " << e << " " << a << b << c;
                }
    }
  }
  EXPECT_EQ(groups, 6);
}

// Exact coefficients equal the floating ones wherever the group has them;
// C2v's are the one-dimensional rule, not the trigonal one.
TEST(PointGroupCoupling, ExactAgreesWithFloating) {
  BuildPrimeList(1000);
  for (const char* name : {"C3v", "Td", "C2v", "A1g"}) {
    UseGroup(name);
    ASSERT_NE(Group.pExactThreeGamma, nullptr);
    const int n = Group.NumberRepr;
    int nonZero = 0;
    for (int a = 1; a <= n; ++a)
      for (int b = 1; b <= n; ++b)
        for (int c = 1; c <= n; ++c)
          for (int s1 = 1; s1 <= Dim(a); ++s1)
            for (int s2 = 1; s2 <= Dim(b); ++s2)
              for (int s3 = 1; s3 <= Dim(c); ++s3) {
                const int G[3] = {a, b, c}, s[3] = {s1, s2, s3};
                const CRepresentDouble exact = Group.pExactThreeGamma(G, s);
                const double floating = Group.pThreeGamma(G, s);
                EXPECT_NEAR(exact.ToDouble(), floating, kTolerance) << name << " " << a << b << c << s1 << s2 << s3;
                EXPECT_EQ(exact.IsZero(), floating == 0.0);
                nonZero += !exact.IsZero();
              }
    EXPECT_GT(nonZero, 0);
  }
  UseGroup("C2v");
  const int G[3] = {3, 3, 1}, s[3] = {1, 1, 1};  // B1 x B1 = A1
  EXPECT_EQ(ExactThreeGammaOneDim(G, s).ToDouble(), 1.0);
  EXPECT_EQ(ThreeGammaOneDim(G), 1.0);
  const int H[3] = {3, 3, 3};  // B1 x B1 does not hold B1
  EXPECT_EQ(ThreeGammaOneDim(H), 0.0);
}

TEST(PointGroupCoupling, ExactScaledCoefficient) {
  BuildPrimeList(1000);
  UseGroup("Td");
  const int G[3] = {2, 4, 5}, s[3] = {1, 2, 2};
  EXPECT_NEAR(ExactThreeGammaCubic(G, s).ToDouble(), 0.5773502692, 1e-10);
  CRepresentDouble one;
  one.Set(1, 1, 1);
  CRepresentDouble result;
  const int A[3] = {1, 5, 5}, t[3] = {1, 3, 3};
  EXPECT_EQ(ExactScaledThreeGamma(&Group, A, t, &result), 1);
  EXPECT_EQ(result, one);  // 1/sqrt3 x sqrt3, exactly
  const int Z[3] = {1, 5, 5}, u[3] = {1, 2, 3};
  EXPECT_EQ(ExactScaledThreeGamma(&Group, Z, u, &result), 0);
  EXPECT_TRUE(result.IsZero());
  // Oh has no exact routine: 0, not a call through an empty slot.
  UseGroup("Oh");
  EXPECT_EQ(ExactScaledThreeGamma(&Group, A, t, &result), 0);
  EXPECT_TRUE(result.IsZero());
}

// The parity test of cubic triads, by hand from the parities 0 1 0 1 0;
// indices outside the table count as parity 0.
TEST(PointGroupCoupling, OddTriads) {
  UseGroup("Td");
  EXPECT_EQ(IsOddTriad(1, 2, 2), 1);  // P(A1) + P(A1) + P(A2)
  EXPECT_EQ(IsOddTriad(2, 1, 1), 0);  // P(A2) + P(A2) + P(A1)
  EXPECT_EQ(IsOddTriad(3, 3, 3), 0);
  EXPECT_EQ(IsOddTriad(3, 4, 5), 1);  // P(E) + P(F2) + P(F1) + P(E) + P(F2)
  EXPECT_EQ(IsOddTriad(6, 6, 6), 0);
}

}  // namespace
