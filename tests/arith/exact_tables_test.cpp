// Prime list and factorial tables against Python's exact integers
// (tests/reference/exact_factorials.py), and their use from parallel readers.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "arith/prime_tables.h"
#include "arith/represent_double.h"
#include "platform/recording_sink.h"

namespace {

// Reads the factorial fixture under PELK_TEST_DATA, or under "tests" relative to the working
// directory.
std::string FixturePath() {
  const char* root = std::getenv("PELK_TEST_DATA");
  return std::string(root ? root : "tests") + "/reference/fixtures/exact_factorials.txt";
}

std::string Text(const CRepresentDouble& x) {
  std::string text;
  x.Print(text);
  return text;
}

class ExactTables : public ::testing::Test {
 protected:
  // All three tables are freed after each test, so every test starts from nothing built. The
  // factorial table is freed through the object passed to FreeFactorialTable.
  void TearDown() override {
    FreeExactFactorials();
    FreePrimeList();
    FreeFactorialTable(FACTORIAL_TABLE);
  }
};

TEST_F(ExactTables, PrimeCountsAndExtension) {
  // There are 168 primes below 1000 and 303 below 2000. A larger bound extends the list; a smaller
  // one leaves it as it is.
  BuildPrimeList(1000);
  ASSERT_EQ(PrimeList.size(), 168u);
  EXPECT_EQ(PrimeList.front().value, 2);
  EXPECT_EQ(PrimeList.back().value, 997);
  EXPECT_EQ(PrimeListBound(), 1000);
  BuildPrimeList(2000);  // a larger bound extends the list
  ASSERT_EQ(PrimeList.size(), 303u);
  EXPECT_EQ(PrimeList.back().value, 1999);
  BuildPrimeList(1000);  // a smaller one keeps it
  EXPECT_EQ(PrimeList.size(), 303u);
  FreePrimeList();
  EXPECT_TRUE(PrimeList.empty());
  EXPECT_EQ(PrimeListBound(), 0);
}

TEST_F(ExactTables, FactorialTableMatchesReference) {
  // The table holds entries 0 through 1000 inclusive, hence 1001.
  ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);
  ASSERT_EQ(FACTORIAL_TABLE.built, 1);
  ASSERT_EQ(FACTORIAL_TABLE.count, 1001);
  ASSERT_EQ(FACTORIAL_TABLE.entries.size(), 1001u);
  std::ifstream in(FixturePath());
  std::string line, kind;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int n, factExp, dfactExp;
    double fact, dfact;
    // Only lines beginning "float" are read. Each gives n, then the exponent and the mantissa for
    // fact and for dfact. Exponents must match exactly; mantissas match to 1e-12 relative.
    if (!(words >> kind) || kind != "float") continue;
    words >> n >> factExp >> fact >> dfactExp >> dfact;
    SCOPED_TRACE(line);
    const FACTORIAL_ENTRY& e = FACTORIAL_TABLE.entries[n];
    EXPECT_EQ(e.factExp, factExp);
    EXPECT_NEAR(e.fact, fact, 1e-12 * fact);
    EXPECT_EQ(e.dfactExp, dfactExp);
    EXPECT_NEAR(e.dfact, dfact, 1e-12 * dfact);
    ++checked;
  }
  EXPECT_EQ(checked, 1001);
  FreeFactorialTable(FACTORIAL_TABLE);
  EXPECT_EQ(FACTORIAL_TABLE.built, 0);
  EXPECT_TRUE(FACTORIAL_TABLE.entries.empty());
}

TEST_F(ExactTables, ExactFactorialsMatchReference) {
  // TearDown freed the prime list, so the 168 primes found afterwards were built here, by
  // BuildExactFactorials.
  BuildExactFactorials(100);
  EXPECT_EQ(PrimeList.size(), 168u);
  std::ifstream in(FixturePath());
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    // rfind starting at position 0 acts as a prefix test for "exact ".
    if (line.rfind("exact ", 0) != 0) continue;
    SCOPED_TRACE(line);
    // n follows the six-character "exact " prefix.
    int n = std::atoi(line.c_str() + 6);
    auto open = line.find('['), close = line.find(']');
    const CRepresentDouble& f = ExactFactorials.at(n);
    EXPECT_EQ(Text(f), line.substr(open + 1, close - open - 1));
    double expected = std::strtod(line.c_str() + close + 1, nullptr);
    EXPECT_NEAR(f.ToDouble(), expected, 1e-12 * expected);
    ++checked;
  }
  EXPECT_EQ(checked, 100);

  // After freeing, entry 0 still equals 1 and every other entry is zero.
  FreeExactFactorials();
  CRepresentDouble one;
  one.Set(1, 1, 1);
  EXPECT_EQ(ExactFactorials[0], one);
  for (int n = 1; n < kExactFactorialCount; ++n) EXPECT_EQ(ExactFactorials[n], CRepresentDouble()) << n;
}

// Binomial coefficients from the exact factorials, Pascal's rule checked by
// exact sums, and sums whose numerators need factors beyond the prime list,
// all computed by parallel readers and compared with the serial results.
TEST_F(ExactTables, TablesReadConcurrently) {
  ScopedRecordingSink sink;
  // Every table is built before the parallel region; changes made inside one are refused, as the
  // next test shows. The snapshot lets the test show that parallel readers never extend the list.
  BuildPrimeList(1000);
  BuildExactFactorials(100);
  ASSERT_EQ(BuildFactorialTable(FACTORIAL_TABLE, 1000), 1);
  const std::vector<CInt> primesBefore = PrimeList;

  auto work = [](int i) {
    // n runs over 40..98 and k over 0..n; for example, i = 5 gives n = 45, k = 5, and the binomial
    // 45!/(5!·40!).
    int n = 40 + i % 59, k = i % (n + 1);
    CRepresentDouble binomial = ExactFactorials[n] / (ExactFactorials[k] * ExactFactorials[n - k]);
    CRepresentDouble harmonic;  // 1 + 1/2 + ... : numerators with large prime factors
    for (int m = 1; m <= 20 + i % 20; ++m) {
      CRepresentDouble term;
      term.Set(1, m, 1);
      harmonic += term;
    }
    const FACTORIAL_ENTRY& e = FACTORIAL_TABLE.entries[n];
    // The factorial table's entry goes into the tuple too, so concurrent reads of that table are
    // compared as well.
    return std::make_tuple(binomial, harmonic, e.fact * std::pow(10.0, e.factExp - 150));
  };

  constexpr int kCount = 400;
  std::vector<std::tuple<CRepresentDouble, CRepresentDouble, double>> serial(kCount), parallel(kCount);
  for (int i = 0; i < kCount; ++i) serial[i] = work(i);
#pragma omp parallel for num_threads(4) schedule(dynamic)
  for (int i = 0; i < kCount; ++i) parallel[i] = work(i);
  EXPECT_EQ(parallel, serial);
  EXPECT_EQ(PrimeList.size(), primesBefore.size());
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();

  for (int i = 0; i < kCount; i += 37) {  // Pascal's rule on the exact values
    int n = 40 + i % 59, k = i % (n + 1);
    // k = 0 has no k − 1, and n > 98 would need entry n + 1 beyond 99. With those skipped, C(n,k)
    // + C(n,k−1) must equal C(n+1,k) exactly.
    if (k == 0 || n > 98) continue;
    CRepresentDouble left = ExactFactorials[n] / (ExactFactorials[k] * ExactFactorials[n - k]);
    CRepresentDouble right = ExactFactorials[n] / (ExactFactorials[k - 1] * ExactFactorials[n - k + 1]);
    CRepresentDouble next = ExactFactorials[n + 1] / (ExactFactorials[k] * ExactFactorials[n + 1 - k]);
    EXPECT_EQ(left + right, next) << n << " " << k;
  }
}

// Inside a parallel region the tables only serve reads: a build or free that
// would change them is refused with a message.
TEST_F(ExactTables, ChangesRefusedInsideParallelRegion) {
  ScopedRecordingSink sink;
  BuildPrimeList(1000);
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    {
      // The single construct runs these three calls on one thread, while the region is still
      // active.
      BuildPrimeList(500);   // already covered: no change, no message
      BuildPrimeList(5000);  // would extend
      FreePrimeList();
    }
  }
  // The list keeps its 168 primes, and exactly two messages are recorded: one for the extension
  // and one for the free.
  EXPECT_EQ(PrimeList.size(), 168u);
  EXPECT_EQ(sink->Count(), 2u);
  EXPECT_EQ(sink->Last(), "Internal Error");
}

}  // namespace
