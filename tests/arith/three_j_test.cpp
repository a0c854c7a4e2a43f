#include "arith/three_j.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "arith/prime_tables.h"
#include "platform/recording_sink.h"

namespace {

class ThreeJTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);
    BuildExactFactorials(100);
  }
  ScopedRecordingSink sink_;
};

CRepresentDouble Exact(int num, int den, int rad) {
  CRepresentDouble x;
  x.Set(num, den, rad);
  return x;
}

TEST_F(ThreeJTest, SmallValuesInBothForms) {
  struct Case {
    int j1, j2, j, m1, m2, m;
    CRepresentDouble value;
  };
  const Case cases[] = {
      {1, 1, 0, 1, -1, 0, Exact(1, 3, 3)},  // 1/sqrt3
      {1, 1, 2, 0, 0, 0, Exact(1, 3, 6)},   // sqrt(2/3)
      {1, 1, 1, 0, 0, 0, CRepresentDouble()}, {0, 4, 4, 0, 2, 2, Exact(1, 1, 1)},
      {1, 1, 1, 1, 1, 2, CRepresentDouble()},  // m1 + m2 != m
      {1, 1, 3, 0, 0, 0, CRepresentDouble()},  // triangle
      {2, 1, 1, 3, 0, 3, CRepresentDouble()},  // |m1| > j1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.j1 << c.j2 << c.j << c.m1 << c.m2 << c.m);
    EXPECT_NEAR(ClebschGordan(c.j1, c.j2, c.j, c.m1, c.m2, c.m), c.value.ToDouble(), 1e-15);
    EXPECT_EQ(ExactClebschGordan(c.j1, c.j2, c.j, c.m1, c.m2, c.m), c.value);
  }
  // 3j: (-1)^(j3 + m3) C(j1 m1 j2 m2 | j3 -m3) / sqrt(2 j3 + 1)
  EXPECT_NEAR(ThreeJ(1, 1, 0, 1, -1, 0), 1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(ThreeJ(1, 1, 1, 1, -1, 0), -ClebschGordan(1, 1, 1, 1, -1, 0) / std::sqrt(3.0), 1e-15);
  EXPECT_EQ(ExactThreeJ(1, 1, 1, 1, -1, 0), Exact(-1, 6, 6));  // -(1/sqrt2)/sqrt3
  EXPECT_EQ(sink_->Count(), 0u);
}

// Against sympy in the program's phase, from the committed fixture. The
// floating form must agree to a few units in the last place of the largest
// term of its Racah sum (which is the result's own size unless three large
// momenta make the sum cancel); the exact form, within its limit, to
// rounding of the result.
TEST_F(ThreeJTest, AgreesWithReferenceValues) {
  std::ifstream in(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/three_j_values.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int count = 0, exactCount = 0, largeCount = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    int j1, j2, j3, m1, m2, m3;
    double threeJ, cg, largest;
    s >> j1 >> j2 >> j3 >> m1 >> m2 >> m3 >> threeJ >> cg >> largest;
    ASSERT_FALSE(s.fail()) << line;
    ++count;
    const double tolerance = 1e-13 * std::max(1.0, largest);
    EXPECT_NEAR(ThreeJ(j1, j2, j3, m1, m2, m3), threeJ, tolerance) << line;
    EXPECT_NEAR(ClebschGordan(j1, j2, j3, m1, m2, -m3), cg, tolerance) << line;
    if (std::min({j1, j2, j3}) >= 100) ++largeCount;
    if (j1 + j2 + j3 <= kMaxExactMomentumSum) {
      ++exactCount;
      EXPECT_NEAR(ExactThreeJ(j1, j2, j3, m1, m2, m3).ToDouble(), threeJ, 1e-14 * std::max(1.0, std::abs(threeJ)))
          << line;
    }
  }
  EXPECT_GT(count, 200);
  EXPECT_GT(exactCount, 150);
  EXPECT_GE(largeCount, 3);
  EXPECT_EQ(sink_->Count(), 0u);
}

// Large momenta against sympy's exact values, from the committed fixture:
// j1, j2 up to 99 with j3 over the whole triangle, tiny symbols near the
// classical edges, symbols that vanish without a selection rule, and sums up
// to the largest accepted. The floating forms hold every value to 1e-14 of
// its own size, and give exactly 0 where the symbol vanishes.
TEST_F(ThreeJTest, LargeMomentaAgreeWithExactValues) {
  std::ifstream in(std::string(std::getenv("PELK_TEST_DATA")) + "/reference/fixtures/three_j_large.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int count = 0, zeros = 0, tiny = 0, hundreds = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    int j1, j2, j3, m1, m2, m3;
    double threeJ, cg;
    s >> j1 >> j2 >> j3 >> m1 >> m2 >> m3 >> threeJ >> cg;
    ASSERT_FALSE(s.fail()) << line;
    ++count;
    zeros += threeJ == 0.0;
    tiny += threeJ != 0.0 && std::abs(threeJ) < 1e-6;
    hundreds += std::max(j1, j2) >= 100;
    if (threeJ == 0.0) {
      EXPECT_EQ(ThreeJ(j1, j2, j3, m1, m2, m3), 0.0) << line;
      EXPECT_EQ(ClebschGordan(j1, j2, j3, m1, m2, -m3), 0.0) << line;
    } else {
      EXPECT_NEAR(ThreeJ(j1, j2, j3, m1, m2, m3), threeJ, 1e-14 * std::abs(threeJ)) << line;
      EXPECT_NEAR(ClebschGordan(j1, j2, j3, m1, m2, -m3), cg, 1e-14 * std::abs(cg)) << line;
    }
  }
  EXPECT_GT(count, 300);
  EXPECT_GE(zeros, 10);
  EXPECT_GT(tiny, 20);
  EXPECT_GE(hundreds, 10);
  EXPECT_EQ(sink_->Count(), 0u);
}

// Orthogonality at large momenta, where the alternating sums cancel most:
//   sum_m1 (2 j3 + 1) (j1 j2 j3; m1 m2 m3) (j1 j2 j3'; m1 m2 m3) = delta_j3j3'
// over every j3, j3' of (99 97) and (60 99), and over a spread of j3 of
// (250 249), whose largest j3 reaches the largest accepted sum; and
//   sum_j3 (2 j3 + 1) (j1 j2 j3; m1 m2 m3) (j1 j2 j3; m1' m2' m3) = delta_m1m1'.
TEST_F(ThreeJTest, OrthogonalityAtLargeMomenta) {
  struct Rows {
    int j1, j2, m3, j3Step;
  };
  for (const Rows& r : {Rows{99, 97, 5, 1}, Rows{60, 99, -41, 1}, Rows{250, 249, 30, 37}}) {
    const int first = std::max(std::abs(r.j1 - r.j2), std::abs(r.m3));
    const int last = std::min(r.j1 + r.j2, kMaxFloatingMomentumSum - r.j1 - r.j2);
    std::vector<int> j3s;
    for (int j3 = first; j3 <= last; j3 += r.j3Step) j3s.push_back(j3);
    if (j3s.back() != last) j3s.push_back(last);
    const int m1First = std::max(-r.j1, -r.j2 - r.m3), m1Last = std::min(r.j1, r.j2 - r.m3);
    std::vector<std::vector<double>> rows;
    for (int j3 : j3s) {
      std::vector<double>& row = rows.emplace_back();
      for (int m1 = m1First; m1 <= m1Last; ++m1)
        row.push_back(std::sqrt(2.0 * j3 + 1) * ThreeJ(r.j1, r.j2, j3, m1, -m1 - r.m3, r.m3));
    }
    for (size_t a = 0; a < rows.size(); ++a)
      for (size_t b = 0; b <= a; ++b) {
        double sum = 0;
        for (size_t i = 0; i < rows[a].size(); ++i) sum += rows[a][i] * rows[b][i];
        ASSERT_NEAR(sum, a == b ? 1.0 : 0.0, 1e-14) << r.j1 << " " << r.j2 << " " << j3s[a] << " " << j3s[b];
      }
  }
  const int j1 = 99, j2 = 98, m3 = -3;
  for (int m1 : {-95, -40, 0, 1, 77, 99})
    for (int m1p : {-95, 1, 99}) {
      double sum = 0;
      for (int j3 = j1 - j2; j3 <= j1 + j2; ++j3)
        sum += (2 * j3 + 1) * ThreeJ(j1, j2, j3, m1, -m1 - m3, m3) * ThreeJ(j1, j2, j3, m1p, -m1p - m3, m3);
      EXPECT_NEAR(sum, m1 == m1p ? 1.0 : 0.0, 1e-14) << m1 << " " << m1p;
    }
  EXPECT_EQ(sink_->Count(), 0u);
}

// Exact and floating forms agree over every symbol with momenta up to 6.
TEST_F(ThreeJTest, ExactAgreesWithFloatingOverAGrid) {
  int nonZero = 0;
  for (int j1 = 0; j1 <= 6; ++j1)
    for (int j2 = 0; j2 <= 6; ++j2)
      for (int j3 = std::abs(j1 - j2); j3 <= j1 + j2; ++j3)
        for (int m1 = -j1; m1 <= j1; ++m1)
          for (int m2 = -j2; m2 <= j2; ++m2) {
            const int m3 = -m1 - m2;
            if (std::abs(m3) > j3) continue;
            const CRepresentDouble exact = ExactThreeJ(j1, j2, j3, m1, m2, m3);
            const double floating = ThreeJ(j1, j2, j3, m1, m2, m3);
            ASSERT_NEAR(exact.ToDouble(), floating, 1e-14) << j1 << j2 << j3 << m1 << m2 << m3;
            nonZero += !exact.IsZero();
          }
  EXPECT_GT(nonZero, 3000);
}

// sum_{m1 m2} C(j1 m1 j2 m2 | j m) C(j1 m1 j2 m2 | j' m') = delta_jj' delta_mm',
// in floating point, and exactly (the products are rational).
TEST_F(ThreeJTest, Orthogonality) {
  for (int j1 = 0; j1 <= 5; ++j1)
    for (int j2 = 0; j2 <= 5; ++j2)
      for (int j = std::abs(j1 - j2); j <= j1 + j2; ++j)
        for (int jp = std::abs(j1 - j2); jp <= j1 + j2; ++jp)
          for (int m = -std::min(j, jp); m <= std::min(j, jp); ++m) {
            double sum = 0;
            std::vector<CRepresentDouble> products;
            for (int m1 = -j1; m1 <= j1; ++m1) {
              const int m2 = m - m1;
              if (std::abs(m2) > j2) continue;
              sum += ClebschGordan(j1, j2, j, m1, m2, m) * ClebschGordan(j1, j2, jp, m1, m2, m);
              if (j1 <= 3 && j2 <= 3)
                products.push_back(ExactClebschGordan(j1, j2, j, m1, m2, m) *
                                   ExactClebschGordan(j1, j2, jp, m1, m2, m));
            }
            ASSERT_NEAR(sum, j == jp ? 1.0 : 0.0, 1e-14) << j1 << j2 << j << jp << m;
            if (!products.empty()) {
              // Terms of different radicands sum separately (square roots of
              // distinct square-free numbers are independent over the
              // rationals).
              std::sort(products.begin(), products.end(),
                        [](const auto& a, const auto& b) { return CompareRepresentDoubles(a, b) < 0; });
              int runs = static_cast<int>(products.size());
              SumRepresentArray(products.data(), runs);
              if (j == jp) {
                ASSERT_EQ(runs, 1);
                EXPECT_EQ(products[0], Exact(1, 1, 1)) << j1 << j2 << j << m;
              } else {
                for (int i = 0; i < runs; ++i)
                  EXPECT_TRUE(products[static_cast<size_t>(i)].IsZero()) << j1 << j2 << j << jp << m;
              }
            }
          }
}

TEST_F(ThreeJTest, ErrorsAreReportedWithoutEndingTheProcess) {
  EXPECT_EQ(ThreeJ(1, 1, -1, 0, 0, 0), 0.0);
  EXPECT_EQ(sink_->Last(), "Error symb3j\n");
  EXPECT_TRUE(ExactThreeJ(1, 1, -2, 0, 0, 0).IsZero());
  EXPECT_EQ(sink_->Last(), "Error symb3j\n");

  sink_->Clear();
  EXPECT_EQ(ThreeJ(500, 500, 1, 0, 0, 0), 0.0);  // 1001! is beyond the table
  EXPECT_EQ(sink_->Count(), 1u);
  EXPECT_NE(sink_->Last().find("is too big or too little"), std::string::npos);
  EXPECT_TRUE(ExactThreeJ(50, 49, 1, 0, 0, 0).IsZero());  // 101! is beyond the exact table
  EXPECT_EQ(sink_->Count(), 2u);
  EXPECT_NE(ThreeJ(499, 499, 0, 0, 0, 0), 0.0);  // the largest sum accepted
  EXPECT_EQ(sink_->Count(), 2u);

  FreeFactorialTable(FACTORIAL_TABLE);
  EXPECT_EQ(ClebschGordan(1, 1, 0, 1, -1, 0), 0.0);
  EXPECT_NE(sink_->Last().find("FACTORIAL_TABLE"), std::string::npos);
  ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);
}

}  // namespace
