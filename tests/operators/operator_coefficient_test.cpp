// Operator coefficients: the exact and floating-point factors agree without
// the phase convention; with it, the sign of odd rotational irreps and the
// factor (sqrt(3)/4)^(J/2) sqrt(dim s) of diagonal rank-0 operators.
#include "operators/operator_coefficient.h"

#include <gtest/gtest.h>

#include <cmath>

#include "builder_test_support.h"
#include "operators/operator_set_builder.h"

namespace {

TensorOperator Operator(int J, int K, int GR, int diag, int tree = 1) {
  TensorOperator op;
  op.r = PackRotational(J, K, GR, 0);
  op.tree = tree;
  op.SetDiag(diag);
  return op;
}

class OperatorCoefficients : public ::testing::Test {
 protected:
  void TearDown() override { g_pCurrentGroup = &Group; }
};

TEST_F(OperatorCoefficients, ExactAndFloatingAgreeWithoutPhaseConvention) {
  const COperatorSet set;
  for (const char* name : {"Td", "C3v"}) {
    ASSERT_TRUE(UseGroup(name));
    for (int GR = 1; GR <= Group.NumberRepr; ++GR)
      for (int diag : {0, 1}) {
        const TensorOperator op = Operator(3, 1, GR, diag);
        CRepresentDouble exact;
        double value = 0.0;
        ASSERT_EQ(OperatorCoefficientExact(set, op, exact), 1);
        ASSERT_EQ(OperatorCoefficient(0, set, op, value), 1);
        const double expected = (diag ? 0.5 : 1.0) / std::sqrt(static_cast<double>(Group.Irrep(GR).Space));
        EXPECT_NEAR(exact.ToDouble(), expected, 1e-15) << name << GR << diag;
        EXPECT_EQ(value, exact.ToDouble()) << name << GR << diag;
        EXPECT_GT(value, 0.0);  // no sign, even for odd irreps
      }
    // 1/sqrt(dim) exactly: its square is 1/dim.
    CRepresentDouble exact;
    OperatorCoefficientExact(set, Operator(0, 0, 3, 0), exact);
    CRepresentDouble half;
    half.Set(1, 2, 1);
    EXPECT_EQ(exact * exact, half);
  }
  TensorOperator unknown = Operator(0, 0, 9, 0);
  CRepresentDouble exact;
  double value = 1.0;
  EXPECT_EQ(OperatorCoefficientExact(set, unknown, exact), 0);
  EXPECT_EQ(OperatorCoefficient(1, set, unknown, value), 0);
  EXPECT_EQ(value, 0.0);
}

// A one-mode set whose leaf 1 starts with an E word: s = E, sqrt(dim s) =
// sqrt 2.
TEST_F(OperatorCoefficients, PhaseConventionOfDiagonalRankZeroOperators) {
  ASSERT_TRUE(UseGroup("Td"));
  constexpr int A1 = 1, A2 = 2, E = 3;
  COperatorSet set;
  set.type = kHamiltonian;
  set.NumberVibrMods = 1;
  const VIB_WORD word = PackVibWord({1, E, E, 1, 0, 0, 0, 0});
  set.pLeaves = {{word, word, A1}};
  set.nLeaves = 1;
  const double beta = std::sqrt(3.0) / 4.0;
  struct Case {
    int J, K, GR, diag;
    double expected;
  };
  const Case cases[] = {
      {4, 0, A1, 1, 0.5 * (3.0 / 16.0) * std::sqrt(2.0)},  // (sqrt3/4)^2 = 3/16
      {2, 0, A1, 1, -0.5 * beta * std::sqrt(2.0)},         // bit 1 of J negates
      {0, 0, A1, 1, 0.5 * std::sqrt(2.0)},
      {6, 0, A1, 1, -0.5 * beta * beta * beta * std::sqrt(2.0)},
      {4, 0, A1, 0, 1.0},                  // not diagonal: 1 / sqrt(dim GR)
      {4, 2, E, 1, 0.5 / std::sqrt(2.0)},  // rank 2
      {3, 3, A2, 0, -1.0},                 // odd irrep
      {3, 3, A2, 1, -0.5},
  };
  for (const Case& c : cases) {
    double value = 0.0;
    EXPECT_EQ(OperatorCoefficient(1, set, Operator(c.J, c.K, c.GR, c.diag), value), 1);
    EXPECT_NEAR(value, c.expected, 1e-15) << c.J << " " << c.K << " " << c.GR << " " << c.diag;
  }
  // The linear rotor takes no factor of the vibrational symmetry.
  const int saved = Group.NumberOfGroup;
  Group.NumberOfGroup = 5;
  double value = 0.0;
  OperatorCoefficient(1, set, Operator(4, 0, A1, 1), value);
  EXPECT_EQ(value, 0.5);
  Group.NumberOfGroup = saved;
  // A leaf outside the set: s is taken as 1 and the call reports it.
  EXPECT_EQ(OperatorCoefficient(1, set, Operator(4, 0, A1, 1, 2), value), 0);
  EXPECT_NEAR(value, 0.5 * 3.0 / 16.0, 1e-15);
}

// With several modes s is the symmetry of the tree: a diagonal quantum of
// an F2 mode gives sqrt 3.
TEST_F(OperatorCoefficients, TreeSymmetryOfSeveralModes) {
  ASSERT_TRUE(UseGroup("Td"));
  const CVibrationalPattern pattern = TdPattern();
  COperatorSet set;
  ASSERT_EQ(BuildOperatorSet(-1, kHamiltonian, pattern, 1, -1, set, 2, 1), 1);
  int checked = 0;
  for (const TensorOperator& op : set.pTensors) {
    if (op.Diag() != 1 || op.K() != 0) continue;
    // The one excited mode of the diagonal tree carries the symmetry.
    int s = 1;
    for (const VIB_TREE_NODE& node : set.TreeOf(op))
      for (int child : {node.left, node.right})
        if (child < 0 && VibWordPower(set.pLeaves[static_cast<size_t>(VibLeafIndex(child))].first) == 1)
          s = static_cast<int>(VibWordSym(set.pLeaves[static_cast<size_t>(VibLeafIndex(child))].second));
    const double dim = s == 5 ? 3.0 : s == 3 ? 2.0 : 1.0;
    double value = 0.0;
    ASSERT_EQ(OperatorCoefficient(1, set, op, value), 1);
    const double expected = 0.5 * std::pow(std::sqrt(3.0) / 4.0, op.J() / 2) * std::sqrt(dim) * (op.J() & 2 ? -1 : 1);
    EXPECT_NEAR(value, expected, 1e-15);
    checked += s == 5;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
