/*
 * Checks the floating and exact forms of GenialStep and GenialCoefficient against a reference
 * fixture, then against closed forms and out-of-domain arguments. The prime list is built once for
 * the whole suite and is never freed here. Each fixture line names a kind and four integers,
 * followed by the expected value.
 */
#include "arith/genial_coefficients.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "arith/prime_tables.h"

namespace {

std::string FixturePath(const char* name) {
  const char* data = std::getenv("PELK_TEST_DATA");
  return std::string(data ? data : "tests") + "/reference/fixtures/" + name;
}

class GenialTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so every test shares one prime list.
  static void SetUpTestSuite() { BuildPrimeList(1000); }
};

// Both forms against sympy: the steps from wigner_6j, the coefficients from
// the recursion in exact arithmetic on those steps.
TEST_F(GenialTest, AgreesWithReference) {
  std::ifstream in(FixturePath("genial_coefficients.txt"));
  ASSERT_TRUE(in) << FixturePath("genial_coefficients.txt");
  std::string line;
  int steps = 0, coefficients = 0, nonzero = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind;
    int a, b, c, d;
    double expected;
    fields >> kind >> a >> b >> c >> d >> expected;
    ASSERT_TRUE(fields) << line;
    SCOPED_TRACE(line);
    // The tolerance is relative above 1 and absolute (1e-13) for smaller expected values.
    const double tolerance = 1e-13 * std::max(1.0, std::fabs(expected));
    if (kind == "step") {
      // Starting at −1 means a call that left value unset would show up as a mismatch.
      double value = -1.0;
      GenialStep(a, b, c, d, value);
      CRepresentDouble exact;
      ExactGenialStep(a, b, c, d, exact);
      EXPECT_NEAR(value, expected, tolerance);
      EXPECT_NEAR(exact.ToDouble(), expected, tolerance);
      ++steps;
    } else {
      double value = 0.0;
      GenialCoefficient(a, b, c, d, value);
      CRepresentDouble exact;
      ExactGenialCoefficient(a, b, c, d, exact);
      EXPECT_NEAR(value, expected, tolerance);
      EXPECT_NEAR(exact.ToDouble(), expected, tolerance);
      // An exact zero must match the fixture's zeros exactly, not merely within the tolerance.
      EXPECT_EQ(exact.IsZero(), expected == 0.0);
      ++coefficients;
      nonzero += expected != 0.0;
    }
  }
  // That is 1029 step lines, plus 861 coefficient lines.
  EXPECT_EQ(steps, 3 * 7 * 7 * 7);
  EXPECT_EQ(coefficients, 861);  // a, b <= 5, 0 <= d <= c <= a + b
  EXPECT_GT(nonzero, 250);
}

TEST_F(GenialTest, ClosedFormsAndDomain) {
  for (int a = 0; a <= 6; ++a) {
    double p = 0.0;
    // For rank 0 with c = d = a the coefficient is 1. For rank 1 it is −√(a(a+1)); for example, a
    // = 2 gives −√6, which is exactly Set(−1, 1, 6).
    GenialCoefficient(a, 0, a, a, p);
    EXPECT_EQ(p, 1.0);
    if (a == 0) continue;
    p = 0.0;
    GenialCoefficient(a, 1, a, a, p);
    EXPECT_NEAR(p, -std::sqrt(a * (a + 1.0)), 1e-14);
    CRepresentDouble exact;
    ExactGenialCoefficient(a, 1, a, a, exact);
    CRepresentDouble expected;
    expected.Set(-1, 1, int64_t{a} * (a + 1));
    EXPECT_EQ(exact, expected);
  }
  // Rank 0 with c or d other than a: nothing is set.
  double p = 0.0;
  GenialCoefficient(3, 0, 3, 2, p);
  EXPECT_EQ(p, 0.0);
  // Outside the domain the floating form leaves p as it was, the exact one
  // gives zero.
  for (const auto& args : {std::array{2, 1, 4, 1}, std::array{2, -1, 1, 1}, std::array{2, 2, 1, 2}}) {
    // The nonzero start shows the floating form leaves its output as it was.
    double untouched = 0.25;
    GenialCoefficient(args[0], args[1], args[2], args[3], untouched);
    EXPECT_EQ(untouched, 0.25);
    CRepresentDouble exact;
    // The exact output starts at 1, so it must be reset to zero.
    exact.Set(1, 1, 1);
    ExactGenialCoefficient(args[0], args[1], args[2], args[3], exact);
    EXPECT_TRUE(exact.IsZero());
  }
  double step = -1.0;
  GenialStep(0, 1, 1, 1, step);
  EXPECT_NEAR(step, 1.0 / 3.0, 1e-15);
  GenialStep(0, 2, 0, 2, step);  // s + 2y = 0
  EXPECT_EQ(step, 0.0);
  GenialStep(-1, 1, 1, 1, step);  // (1 0 0) is no triangle
  EXPECT_EQ(step, 0.0);
  // A degenerate triangle such as 1 + 2 = 3 counts, 1, 2, 4 does not, and a negative side never
  // does.
  EXPECT_EQ(IsTriangle(1, 2, 3), 1);
  EXPECT_EQ(IsTriangle(1, 2, 4), 0);
  EXPECT_EQ(IsTriangle(-1, 1, 0), 0);
}

}  // namespace
