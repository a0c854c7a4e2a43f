// X coefficients: the contraction weights and lists, and the values of a
// non-degenerate mode against the closed form sqrt(C(n, k) C(m, k)) of the
// reordering a^n b^m = sum_k n! m! / ((n-k)! (m-k)! k!) b^(m-k) a^(n-k).
#include "arith/x_coeff.h"

#include <gtest/gtest.h>

#include <cmath>

#include "arith/prime_tables.h"
#include "group_tables_dir.h"
#include "platform/recording_sink.h"

namespace {

int64_t Binomial(int n, int k) {
  int64_t b = 1;
  for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
  return b;
}

// The word of power n of the totally symmetric mode of C3v.
VIB_WORD A1Word(int n) { return PackVibWord({1, 1, 1, static_cast<unsigned>(n), 0, 0, 0, 0}); }

class XCoeffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseGroup("C3v");
    BuildFactorialTable(FACTORIAL_TABLE, 1000);
    BuildExactFactorials(1000);
  }
  void TearDown() override {
    FreeExactFactorials();
    FreeFactorialTable(FACTORIAL_TABLE);
  }
};

TEST_F(XCoeffTest, ContractionWeightsAreTheReorderingCoefficients) {
  std::vector<ComponentContraction> list;
  ASSERT_EQ(ContractComponent(2, 2, list), 1);
  ASSERT_EQ(list.size(), 3u);
  const double expected[] = {1, 4, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].a, 2 - i);
    EXPECT_EQ(list[i].b, 2 - i);
    EXPECT_DOUBLE_EQ(list[i].weight, expected[i]);
  }
  // Floating (scaled factorial table) and exact weights agree with
  // C(a, i) C(b, i) i! over the whole range of quanta.
  for (int a : {0, 3, 17, 40, 63})
    for (int b : {0, 5, 19, 63})
      for (int i = 0; i <= std::min({a, b, 19}); ++i) {
        CRepresentDouble exact;
        ExactContractionWeight(a, b, i, exact);
        const double value = ContractionWeight(a, b, i);
        EXPECT_NEAR(exact.ToDouble() / value, 1.0, 1e-13) << a << " " << b << " " << i;
        if (a <= 20 && b <= 20) {
          long double direct = static_cast<long double>(Binomial(a, i)) * Binomial(b, i);
          for (int j = 2; j <= i; ++j) direct *= j;
          EXPECT_NEAR(value / static_cast<double>(direct), 1.0, 1e-13);
        }
      }
}

TEST_F(XCoeffTest, MonomialContractionsTakeOneEntryPerComponentWithTheRightTotal) {
  const int32_t a[3] = {2, 1, 1}, b[3] = {1, 2, 0};
  std::vector<MonomialContraction> list;
  ASSERT_EQ(ContractMonomials(a, b, 2, list), 1);
  // (i1, i2, i3) with i1 <= 1, i2 <= 1, i3 = 0 and sum 2: only (1, 1, 0),
  // weight 2 x 2.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::vector<int>(list[0].reducedA, list[0].reducedA + 3), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(std::vector<int>(list[0].reducedB, list[0].reducedB + 3), (std::vector<int>{0, 1, 0}));
  EXPECT_DOUBLE_EQ(list[0].weight, 4.0);
  ASSERT_EQ(ContractMonomialsExact(a, b, 2, list), 1);
  EXPECT_DOUBLE_EQ(list[0].exactWeight.ToDouble(), 4.0);
}

TEST_F(XCoeffTest, ListsThatExceedTheirCapacityFailInsteadOfBeingCut) {
  ScopedRecordingSink sink;
  std::vector<ComponentContraction> component;
  EXPECT_EQ(ContractComponent(19, 30, component), 1);  // 20 entries fit
  EXPECT_EQ(ContractComponent(20, 30, component), 0);
  EXPECT_EQ(sink->Last(), "Increase MAX_COMPON2");

  // With at most 20 contractions per component, the combinations of one
  // total reach exactly their capacity of 300 and never exceed it.
  const int32_t a[3] = {19, 19, 19};
  std::vector<MonomialContraction> list;
  EXPECT_EQ(ContractMonomials(a, a, 28, list), 1);
  EXPECT_EQ(list.size(), 300u);

  std::vector<double> values;
  EXPECT_EQ(CoupleValues(A1Word(20), A1Word(20), 1, 0, {{A1Word(20), A1Word(20), 1}}, values), 0);
}

TEST_F(XCoeffTest, NonDegenerateModeFollowsTheClosedForm) {
  ScopedRecordingSink sink;
  for (int n = 0; n <= 7; ++n)
    for (int m = 0; m <= 7; ++m)
      for (int k = 0; k <= std::min(n, m); ++k) {
        const std::vector<VibrationalLeaf> leaves = {{A1Word(m - k), A1Word(n - k), 1}};
        std::vector<double> values;
        std::vector<CRepresentDouble> exact;
        ASSERT_EQ(CoupleValues(A1Word(n), A1Word(m), 1, k, leaves, values), 1);
        ASSERT_EQ(CoupleValuesExact(A1Word(n), A1Word(m), 1, k, leaves, exact), 1);
        const int64_t square = Binomial(n, k) * Binomial(m, k);
        CRepresentDouble expected;
        expected.Set(1, 1, square);
        EXPECT_NEAR(values[0], std::sqrt(static_cast<double>(square)), 1e-12 * square) << n << m << k;
        EXPECT_EQ(exact[0], expected) << n << " " << m << " " << k;
      }
  // A leaf of other powers takes nothing.
  std::vector<double> values;
  ASSERT_EQ(CoupleValues(A1Word(2), A1Word(2), 1, 1, {{A1Word(2), A1Word(1), 1}}, values), 1);
  EXPECT_EQ(values[0], 0.0);
  EXPECT_EQ(sink->Count(), 0u);
}

}  // namespace
