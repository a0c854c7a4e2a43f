#include "arith/three_j.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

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
