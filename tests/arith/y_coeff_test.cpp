// Y coefficients of a non-degenerate mode against the closed form: the
// words are x^n / sqrt(n!), so joining powers n and m gives
// sqrt(C(n + m, n)) times the word of power n + m.
#include "arith/y_coeff.h"

#include <gtest/gtest.h>

#include <cmath>

#include "arith/prime_tables.h"
#include "group_tables_dir.h"
#include "platform/recording_sink.h"

namespace {

VIB_WORD A1Word(int n) { return PackVibWord({1, 1, 1, static_cast<unsigned>(n), 0, 0, 0, 0}); }

TEST(YCoeffTest, NonDegenerateModeFollowsTheClosedForm) {
  UseGroup("C3v");
  BuildFactorialTable(FACTORIAL_TABLE, 1000);
  BuildExactFactorials(1000);
  ScopedRecordingSink sink;
  for (int n = 0; n <= 12; ++n)
    for (int m = 0; m <= 12; ++m) {
      int64_t binomial = 1;
      for (int i = 1; i <= m; ++i) binomial = binomial * (n + i) / i;
      std::vector<double> values;
      std::vector<CRepresentDouble> exact;
      ASSERT_EQ(JoinValues(A1Word(n), A1Word(m), 1, {A1Word(n + m), A1Word(n + m + 1)}, values), 1);
      ASSERT_EQ(JoinValuesExact(A1Word(n), A1Word(m), 1, {A1Word(n + m)}, exact), 1);
      CRepresentDouble expected;
      expected.Set(1, 1, binomial);
      EXPECT_NEAR(values[0], std::sqrt(static_cast<double>(binomial)), 1e-12 * binomial);
      EXPECT_EQ(values[1], 0.0);  // a word of another power
      EXPECT_EQ(exact[0], expected) << n << " " << m;
    }
  EXPECT_EQ(sink->Count(), 0u);
  FreeExactFactorials();
  FreeFactorialTable(FACTORIAL_TABLE);
}

}  // namespace
