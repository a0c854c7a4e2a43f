// Rotational kernels: the rotational factor against its closed forms and
// against a log-gamma evaluation over the momenta of the K tables, and the
// zero results that need no coupling coefficient.
#include <gtest/gtest.h>

#include <cmath>

#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "calc/rotational_kernels.h"
#include "calc/vibrational_kernels.h"
#include "matr_elm_builder_support.h"
#include "platform/recording_sink.h"

namespace {

using namespace mte_test;

class KernelsRotational : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1); }
  void TearDown() override { FreeFactorialTable(FACTORIAL_TABLE); }
};

TEST_F(KernelsRotational, FactorClosedForms) {
  const double s3 = std::sqrt(3.0);
  for (int J = 1; J <= 30; J += 7) {
    const double j = J, x = 4.0 * j * (j + 1) / s3;
    struct Case {
      int omega, K;
      double expected;
    } cases[] = {
        {0, 0, std::sqrt(2 * j + 1)},
        {1, 1, -2.0 * std::sqrt(j * (j + 1) * (2 * j + 1))},
        {2, 2, std::sqrt(2.0 * (2 * j + 3) * (2 * j + 2) * (2 * j + 1) * (2 * j) * (2 * j - 1) / 3.0)},
        {2, 0, -x * std::sqrt(2 * j + 1)},
        {4, 0, x * x * std::sqrt(2 * j + 1)},
        {3, 1, 2.0 * x * std::sqrt(j * (j + 1) * (2 * j + 1))},
    };
    for (const Case& c : cases)
      EXPECT_NEAR(RotationalFactor(J, c.omega, c.K), c.expected, 1e-12 * std::fabs(c.expected))
          << "J=" << J << " omega=" << c.omega << " K=" << c.K;
  }
  // A rank two or more above K vanishes at J = 0.
  EXPECT_EQ(RotationalFactor(0, 2, 0), 0.0);
  EXPECT_EQ(RotationalFactor(0, 4, 2), 0.0);
  EXPECT_NEAR(RotationalFactor(0, 0, 0), 1.0, 1e-15);
}

// The mantissa-and-exponent evaluation against log-gamma in extended
// precision, over every J of the K tables and K up to 10 (even and odd
// powers of ten in the quotient).
TEST_F(KernelsRotational, FactorAgainstLogGamma) {
  for (int J = 0; J <= 99; ++J)
    for (int K = 0; K <= std::min(10, 2 * J); ++K) {
      long double logF = lgammal(K + 1.0L) + lgammal(2.0L * J + K + 2.0L) - lgammal(2.0L * J - K + 1.0L);
      if (K >= 1) logF -= lgammal(2.0L * K + 1.0L) - K * logl(2.0L) - lgammal(K + 1.0L);  // (2K-1)!!
      const double expected = static_cast<double>((K % 2 ? -1.0L : 1.0L) * expl(0.5L * logF));
      EXPECT_NEAR(RotationalFactor(J, K, K), expected, 1e-12 * std::fabs(expected)) << "J=" << J << " K=" << K;
    }
}

TEST_F(KernelsRotational, UnbuiltFactorialsFailTheBuild) {
  FreeFactorialTable(FACTORIAL_TABLE);
  ScopedRecordingSink sink;
  ResetKernelFaults();
  EXPECT_EQ(RotationalFactor(3, 2, 2), 0.0);
  EXPECT_TRUE(KernelFaultsFatal());
  ResetKernelFaults();
}

// Zero elements without coupling coefficients: a dipole element between J
// differing by two, a missing K symbol, a potential element between
// functions of different J.
TEST_F(KernelsRotational, SelectionRules) {
  Workspace ws;
  ASSERT_TRUE(ws.BuildTables("C3v", 2, 3, 2));
  ASSERT_EQ(g_KSymbolTable.Load(), 1);
  ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);  // the table commands free theirs

  int sign = 7;
  // K symbol (R1(1) A2 | J=2 | J=2 of another N): the triad A2 x A1 does not hold A1.
  EXPECT_EQ(RotationalReducedMatrElm(PackRotational(1, 0, 2, 0), PackRotational(2, 2, 1, 0), PackRotational(2, 2, 1, 0),
                                     sign),
            0.0);
  EXPECT_EQ(sign, 0);
  // The J^2 operator on J = 2: the rotational reduced element is not zero.
  EXPECT_NE(RotationalReducedMatrElm(PackRotational(2, 0, 1, 0), PackRotational(2, 2, 1, 0), PackRotational(2, 2, 1, 0),
                                     sign),
            0.0);

  COperatorSet parameters, functions;
  parameters.type = kTransitionIR;
  parameters.NumberVibrMods = 1;
  parameters.pLeaves = {{PackVibWord({1, 3, 1, 0}), PackVibWord({1, 3, 3, 1}), 3}};
  parameters.nLeaves = 1;
  TensorOperator dipole;
  dipole.r = PackRotational(0, 0, 1, 0);
  dipole.tree = 1;
  dipole.SetG(3);
  parameters.pTensors = {dipole};
  functions.type = kFunction;
  functions.NumberVibrMods = 1;
  functions.pLeaves = {{PackVibWord({1, 3, 1, 0}), 0, 0}, {PackVibWord({1, 3, 3, 1}), 0, 0}};
  functions.nLeaves = 2;
  TensorOperator lower, upper;
  lower.r = PackRotational(0, 0, 1, 0);
  lower.tree = 1;
  lower.SetG(1);
  upper.r = PackRotational(2, 2, 3, 0);
  upper.tree = 2;
  upper.SetG(3);
  functions.pTensors = {lower, upper};
  int imaginary = 5;
  EXPECT_EQ(TransitionMatrElm(parameters, 0, functions, 1, functions, 0, imaginary, 1, 1.0), 0.0);
  EXPECT_EQ(imaginary, 0);
  EXPECT_EQ(PotentialMatrElm(1, parameters, 0, functions, 0, functions, 1, imaginary, 1, 1.0, 0), 0.0);
  EXPECT_EQ(imaginary, 0);
  g_KSymbolTable.Free();
}

}  // namespace
