// Exact numbers against values computed independently in Python
// (tests/reference/exact_numbers.py) and against closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arith/prime_tables.h"
#include "arith/represent_double.h"
#include "platform/archive.h"
#include "platform/recording_sink.h"

// Shows exact numbers in failure messages by their printed form.
void PrintTo(const CRepresentDouble& x, std::ostream* out) {
  // gtest finds this overload through argument-dependent lookup, so it must stay in the global
  // namespace beside CRepresentDouble and not move into the anonymous namespace below. Failing
  // EXPECT_EQ on exact numbers then shows their Print text in brackets.
  std::string text;
  x.Print(text);
  *out << "[" << text << "]";
}

namespace {

CRepresentDouble Make(int64_t num, int64_t den = 1, int64_t rad = 1) {
  CRepresentDouble x;
  x.Set(num, den, rad);
  return x;
}

// Gives the same text the fixture holds between brackets, so the two can be compared as strings.
std::string Text(const CRepresentDouble& x) {
  std::string text;
  x.Print(text);
  return text;
}

// Runs Serialize against an archive built for storing into a local buffer, and returns every byte
// that was written.
std::vector<uint8_t> Store(CRepresentDouble x) {
  std::vector<uint8_t> bytes;
  Archive archive = Archive::ForStoring(bytes);
  x.Serialize(archive);
  return bytes;
}

// Each byte becomes two lowercase digits, high nibble first, in stored order, so 0xfc gives "fc".
// The fixture's archive lines hold their expected bytes in this form.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// One line of the fixture: the kind, the integer arguments, the bracketed
// text and the rest.
struct Case {
  // line is kept whole so SCOPED_TRACE can show the source of a failure.
  std::string line, kind;
  std::vector<int64_t> args;
  // rest holds every word after the integer arguments, joined by single blanks.
  std::string text, rest;
};

// The fixture is read relative to PELK_TEST_DATA, or to "tests" under the working directory. Blank
// lines and lines starting with '#' are skipped. A missing file yields no cases, so each ForEach
// call fails through its EXPECT_GT instead of crashing.
std::vector<Case> LoadCases() {
  // Sets how many leading integers each kind takes; for example, mul takes two num/den/rad
  // triples. Lines of any kind not listed are dropped at the find below.
  const std::map<std::string, int> argumentCounts = {{"set", 3},   {"mul", 6},    {"div", 6},    {"add", 6},
                                                     {"split", 6}, {"factor", 1}, {"archive", 3}};
  const char* root = std::getenv("PELK_TEST_DATA");
  std::ifstream in(std::string(root ? root : "tests") + "/reference/fixtures/exact_numbers.txt");
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Case c;
    c.line = line;
    std::string words = line;
    // The bracketed Print text contains blanks, so it is cut out before the rest of the line is
    // split into words.
    if (auto open = line.find('['); open != std::string::npos) {
      auto close = line.find(']', open);
      c.text = line.substr(open + 1, close - open - 1);
      words = line.substr(0, open) + line.substr(close + 1);
    }
    std::istringstream stream(words);
    stream >> c.kind;
    auto known = argumentCounts.find(c.kind);
    if (known == argumentCounts.end()) continue;
    std::string word;
    // Only the kind's count of words is parsed as base-10 integers. For example, "set 3 2 5 [
    // 2{-2} 3{2} 5{1} ] 3.354" gives args 3, 2, 5, and rest "3.354".
    for (int i = 0; i < known->second && stream >> word; ++i) c.args.push_back(std::strtoll(word.c_str(), nullptr, 10));
    while (stream >> word) c.rest += (c.rest.empty() ? "" : " ") + word;
    cases.push_back(c);
  }
  return cases;
}

class ExactNumbers : public ::testing::Test {
 protected:
  // Every test starts with primes up to 2000 and frees them afterwards, so one test's list never
  // carries over to the next.
  void SetUp() override { BuildPrimeList(2000); }
  void TearDown() override { FreePrimeList(); }

  static const std::vector<Case>& Cases() {
    // A function-local static, so the fixture file is read once per process and shared by every
    // test.
    static const std::vector<Case> cases = LoadCases();
    return cases;
  }
  template <class F>
  void ForEach(const std::string& kind, F check) {
    int seen = 0;
    for (const Case& c : Cases()) {
      if (c.kind != kind) continue;
      SCOPED_TRACE(c.line);
      check(c);
      ++seen;
    }
    EXPECT_GT(seen, 0) << "no '" << kind << "' case in the fixture";
  }
  static void ExpectValue(const CRepresentDouble& x, const Case& c) {
    EXPECT_EQ(Text(x), c.text);
    double expected = std::strtod(c.rest.c_str(), nullptr);
    // The tolerance is relative, 1e-12 of the expected value, so an expected 0 must match exactly.
    EXPECT_NEAR(x.ToDouble(), expected, 1e-12 * std::abs(expected));
  }
};

TEST_F(ExactNumbers, SetMatchesReference) {
  ForEach("set", [](const Case& c) { ExpectValue(Make(c.args[0], c.args[1], c.args[2]), c); });
}

TEST_F(ExactNumbers, ProductsAndQuotientsMatchReference) {
  // op receives the static Multiply or Divide and is applied to the two triples read from the
  // case.
  auto binary = [](const Case& c, auto op) {
    CRepresentDouble x = Make(c.args[0], c.args[1], c.args[2]), y = Make(c.args[3], c.args[4], c.args[5]);
    ExpectValue(op(x, y), c);
  };
  ForEach("mul", [&](const Case& c) { binary(c, CRepresentDouble::Multiply); });
  ForEach("div", [&](const Case& c) { binary(c, CRepresentDouble::Divide); });
  // (x * y) / y == x for the same operands.
  ForEach("mul", [](const Case& c) {
    CRepresentDouble x = Make(c.args[0], c.args[1], c.args[2]), y = Make(c.args[3], c.args[4], c.args[5]);
    EXPECT_EQ((x * y) / y, x);
  });
}

TEST_F(ExactNumbers, SumsOnCommonRadicandMatchReference) {
  // Captures reported messages. A count of zero at the end shows that no add case hit the 64-bit
  // overflow report tested further down.
  ScopedRecordingSink sink;
  ForEach("add", [](const Case& c) {
    const CRepresentDouble x = Make(c.args[0], c.args[1], c.args[2]), y = Make(c.args[3], c.args[4], c.args[5]);
    const CRepresentDouble x0 = x, y0 = y;
    ExpectValue(CRepresentDouble::Add(x, y), c);
    // Add takes its operands by const reference; comparing them with the copies shows they come
    // back unchanged.
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    // The sum is symmetric, and x + y - y == x while x + y stays within 64 bits.
    EXPECT_EQ(CRepresentDouble::Add(y, x), CRepresentDouble::Add(x, y));
    // 9e18 sits just under 2^63 ≈ 9.22e18.
    if (std::abs(CRepresentDouble::Add(x, y).ToDouble()) < 9e18) {
      EXPECT_EQ(CRepresentDouble::Subtract(CRepresentDouble::Add(x, y), y), x);
    }
  });
  EXPECT_EQ(sink->Count(), 0u) << sink->Last();
}

TEST_F(ExactNumbers, SplitRadicalMatchesReference) {
  ForEach("split", [](const Case& c) {
    CRepresentDouble x = Make(c.args[0], c.args[1], c.args[2]);
    const CRepresentDouble before = x;
    CRepresentInteger N, D, R;
    // SplitRadical returns the numerator, denominator and radicand as separate integers, which are
    // compared with the last three arguments. The check that follows shows x itself is unchanged.
    x.SplitRadical(N, D, R);
    EXPECT_EQ(N.ToLong(), c.args[3]);
    EXPECT_EQ(D.ToLong(), c.args[4]);
    EXPECT_EQ(R.ToLong(), c.args[5]);
    EXPECT_EQ(x, before);
  });
}

// Factorisation is exact whatever the prime list holds: empty, or a bound
// well below the factors.
TEST_F(ExactNumbers, FactorizeMatchesReferenceWithAnyPrimeList) {
  for (int32_t bound : {0, 1000, 2000}) {
    // The list must be freed first, because BuildPrimeList with a smaller bound keeps a larger
    // list already built.
    FreePrimeList();
    BuildPrimeList(bound);
    SCOPED_TRACE("prime list bound " + std::to_string(bound));
    ForEach("factor", [](const Case& c) {
      CRepresentInteger n;
      n.Factorize(c.args[0], 1);
      std::string text;
      // Factors are printed as prime^power and joined by blanks, to match the fixture's rest.
      for (const CSimplePower& f : n.factors)
        text += (text.empty() ? "" : " ") + std::to_string(f.prime) + "^" + std::to_string(f.power);
      EXPECT_EQ(text, c.rest);
    });
  }
}

TEST_F(ExactNumbers, ArchiveBytesMatchReferenceAndLoadBack) {
  ForEach("archive", [](const Case& c) {
    CRepresentDouble x = Make(c.args[0], c.args[1], c.args[2]);
    std::vector<uint8_t> bytes = Store(x);
    EXPECT_EQ(Hex(bytes), c.rest);
    // The target starts as a nonzero value, so an equal result shows that loading replaces old
    // factors rather than merging with them.
    CRepresentDouble loaded = Make(7, 1, 3);
    Archive archive = Archive::ForLoading(bytes);
    loaded.Serialize(archive);
    EXPECT_EQ(loaded, x);
    // Nothing may be left unread: a load must consume exactly what a store wrote.
    EXPECT_EQ(archive.Remaining(), 0u);
  });
}

// ------------------------------------------------------------ closed forms

TEST_F(ExactNumbers, SetNormalForms) {
  // Any zero numerator collapses to the default value with no factors, whatever the denominator
  // and radicand.
  EXPECT_EQ(Make(0, 5, 7), CRepresentDouble());
  EXPECT_TRUE(Make(0, 5, 7).factors.empty());
  // Factor lists give the power first, then the prime. −1/2 keeps its sign separately, and its
  // square 1/4 is stored as 2 with power −2.
  EXPECT_EQ(Make(-1, 2, 1).factors, (PowerList{{-2, 2}}));
  EXPECT_EQ(Make(-1, 2, 1).sign, -1);
  EXPECT_EQ(Make(3, 0, 0), Make(3));  // denominators and radicands below 2 contribute nothing
  // Zero prints without a sign; other values print their sign as the first token.
  EXPECT_EQ(Text(CRepresentDouble()), " 0 ");
  EXPECT_EQ(CRepresentDouble().ToDouble(), 0.0);
  EXPECT_EQ(Text(Make(1)), " + 1");
  EXPECT_NEAR(Make(3, 2, 5).ToDouble(), 3.354101966, 1e-9);
  // Negation flips only the sign and keeps the factors.
  EXPECT_EQ(Text(-Make(3, 2, 5)), " - 2{-2} 3{2} 5{1} ");
}

TEST_F(ExactNumbers, ZeroHasOneNormalForm) {
  CRepresentDouble x = Make(3, 2, 5);
  // Multiplying by zero must reach the same normal form as constructing zero, including its text
  // and its stored bytes.
  x.MultiplyInt(0);
  EXPECT_EQ(x, CRepresentDouble());
  EXPECT_EQ(Text(x), " 0 ");
  EXPECT_EQ(Hex(Store(x)), "0000000000000000");
  x = Make(3, 2, 5);
  // The test expects division by zero to give zero, not a failure.
  x.DivideInt(0);
  EXPECT_EQ(x, CRepresentDouble());
  x.MultiplyInt(6);  // still zero, no factors gathered
  EXPECT_EQ(x, CRepresentDouble());
  EXPECT_EQ(Make(2) * CRepresentDouble(), CRepresentDouble());
  EXPECT_EQ(Make(2) / CRepresentDouble(), CRepresentDouble());

  // A stored zero that carries factors loads as the plain zero.
  std::vector<uint8_t> bytes = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0};
  // This value starts nonzero, so reaching the plain zero shows that the load replaced it.
  CRepresentDouble loaded = Make(5);
  Archive archive = Archive::ForLoading(bytes);
  loaded.Serialize(archive);
  EXPECT_EQ(loaded, CRepresentDouble());
}

TEST_F(ExactNumbers, IntegerMultiplesAndRoots) {
  CRepresentDouble x = Make(3, 2, 5);
  // 3/2·√5 × −12 = −18√5; then −18√5 ÷ −36 = 1/2·√5.
  x.MultiplyInt(-12);
  EXPECT_EQ(x, Make(-18, 1, 5));
  x.DivideInt(-36);
  EXPECT_EQ(x, Make(1, 2, 5));
  // sqrt(x^2) == |x|; a power that truncates to 0 leaves no factor.
  CRepresentDouble square = Make(-6, 35, 14) * Make(-6, 35, 14);
  square.HalvePowers();
  EXPECT_EQ(square, Make(6, 35, 14));
  CRepresentDouble root2 = Make(1, 1, 2);
  root2.HalvePowers();
  EXPECT_EQ(root2, Make(1));
  CRepresentInteger six;
  six.Factorize(6, 2);
  // 1/3·√3 × 6 = 2√3.
  EXPECT_EQ(CRepresentDouble::MultiplyInteger(Make(1, 3, 3), six), Make(2, 1, 3));
}

TEST_F(ExactNumbers, SumEdgeCases) {
  // 1/2 + 1/3 = 5/6. Values with equal radicands add, and √2 − √2 leaves no factors behind.
  EXPECT_EQ(Make(1, 2) + Make(1, 3), Make(5, 6));
  EXPECT_EQ(Make(1, 1, 2) + Make(-1, 1, 2), CRepresentDouble());
  EXPECT_TRUE((Make(1, 1, 2) + Make(-1, 1, 2)).factors.empty());
  EXPECT_EQ(Make(3, 7, 5) + CRepresentDouble(), Make(3, 7, 5));
  EXPECT_EQ(CRepresentDouble() + Make(3, 7, 5), Make(3, 7, 5));
  EXPECT_EQ(Make(3, 7, 5) - Make(3, 7, 5), CRepresentDouble());
  CRepresentDouble x = Make(1, 2);
  // 1/2 + 1/3 − 1/6 = 2/3, through the compound operators.
  x += Make(1, 3);
  x -= Make(1, 6);
  EXPECT_EQ(x, Make(2, 3));
}

TEST_F(ExactNumbers, ToLongUses64Bits) {
  ScopedRecordingSink sink;
  CRepresentInteger n;
  // Powers are doubled, so {60, 2} is 2^(60/2) = 2^30.
  n.factors = {{60, 2}};
  EXPECT_EQ(n.ToLong(), int64_t{1} << 30);
  n.factors = {{124, 2}};
  EXPECT_EQ(n.ToLong(), int64_t{1} << 62);
  n.factors = {{2, 3}, {2, 6700417}, {2, 2147483647}};
  // 3·6700417·2147483647 is about 4.3e16, which still fits in int64, so no message is recorded.
  EXPECT_EQ(n.ToLong(), int64_t{3} * 6700417 * 2147483647);
  EXPECT_EQ(sink->Count(), 0u);

  // 2^63 is one past INT64_MAX. ToLong returns kOverflow and reports the factors in their Print
  // form.
  n.factors = {{126, 2}};
  EXPECT_EQ(n.ToLong(), CRepresentInteger::kOverflow);
  EXPECT_EQ(sink->Last(), "Long overfload 2{126} ");
}

TEST_F(ExactNumbers, SumBeyond64BitsReportsOverflow) {
  ScopedRecordingSink sink;
  CRepresentDouble big = Make(1);
  // 3^40 ≈ 1.2e19, beyond 2^63. Adding 1 needs the integer numerator, so the sum comes back as
  // zero, and the message names 3{80}, the doubled power.
  for (int i = 0; i < 40; ++i) big.MultiplyInt(3);  // 3^40 > 2^63
  EXPECT_EQ(big + Make(1), CRepresentDouble());
  EXPECT_EQ(sink->Last(), "Long overfload 3{80} ");
  // The product itself needs no integer conversion.
  EXPECT_NEAR(big.ToDouble(), std::pow(3.0, 40), 1e-3);
}

TEST_F(ExactNumbers, CompareByRadicand) {
  // The comparison looks only at the square-free radicand and ignores coefficients and sign. A
  // value with no radicand orders before one with a radicand. Between radicands, the one whose
  // first differing prime is smaller compares greater, so √2 against √3 gives 1.
  EXPECT_EQ(CompareRepresentDoubles(Make(2), Make(1, 1, 3)), -1);
  EXPECT_EQ(CompareRepresentDoubles(Make(1, 1, 2), Make(1, 1, 3)), 1);
  EXPECT_EQ(CompareRepresentDoubles(Make(-3, 4), Make(5)), 0);
  // √8 = 2√2, so its radicand equals that of √2.
  EXPECT_EQ(CompareRepresentDoubles(Make(1, 1, 2), Make(-7, 3, 8)), 0);
  EXPECT_EQ(CompareRepresentDoubles(Make(1, 1, 6), Make(1, 1, 10)), 1);  // 3 decides
}

TEST_F(ExactNumbers, SumRepresentList) {
  CRepresentDouble result = Make(9);
  // The return value is the number of distinct radicands. result holds the sum only when that
  // number is 1; with 0 or 2 it is zero. For example, √2 + 9/5·√2 − 2√2 = 4/5·√2, since 3/5·√18 =
  // 9/5·√2.
  EXPECT_EQ(SumRepresentList({}, result), 0);
  EXPECT_EQ(result, CRepresentDouble());
  EXPECT_EQ(SumRepresentList({Make(1, 1, 2), Make(1, 1, 3), Make(1, 1, 8)}, result), 2);
  EXPECT_EQ(result, CRepresentDouble());
  EXPECT_EQ(SumRepresentList({Make(1, 2), Make(1, 3)}, result), 1);
  EXPECT_EQ(result, Make(5, 6));
  EXPECT_EQ(SumRepresentList({Make(1, 1, 2), Make(3, 5, 18), Make(-1, 1, 8)}, result), 1);
  EXPECT_EQ(result, Make(4, 5, 2));

  // Runs of equal radicand, in sorted order, with a zero sum keeping its place.
  std::vector<CRepresentDouble> terms = {Make(1, 1, 3), Make(-1, 1, 3), Make(1, 1, 2), Make(1, 1, 8), Make(4)};
  // After stable_sort with this comparison the order is 4, then √3 and −√3, then √2 and √8.
  std::stable_sort(terms.begin(), terms.end(),
                   [](const auto& a, const auto& b) { return CompareRepresentDoubles(a, b) < 0; });
  int count = static_cast<int>(terms.size());
  // Runs of equal radicand are summed in place and count shrinks to the number of runs. √3 − √3
  // leaves a zero entry in its slot, and √2 + √8 = 3√2.
  SumRepresentArray(terms.data(), count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(terms[0], Make(4));
  EXPECT_EQ(terms[1], CRepresentDouble());
  EXPECT_EQ(terms[2], Make(3, 1, 2));
}

TEST_F(ExactNumbers, PrintToFileAndFormatPowerList) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Printing to a FILE must write the same text as Print into a string; tmpfile is rewound and
  // read back to check it.
  Make(-3, 2, 5).Print(file);
  std::rewind(file);
  char buffer[64] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, file), nullptr);
  std::fclose(file);
  EXPECT_STREQ(buffer, " - 2{-2} 3{2} 5{1} ");
  std::string text;
  // An empty power list formats as "1".
  FormatPowerList(text, {});
  EXPECT_EQ(text, "1");
}

TEST_F(ExactNumbers, CorruptArchivesThrow) {
  auto load = [](std::vector<uint8_t> bytes) {
    // Each load uses a fresh value; a damaged input must end in ArchiveException.
    CRepresentDouble x;
    Archive archive = Archive::ForLoading(bytes);
    x.Serialize(archive);
  };
  std::vector<uint8_t> bytes = Store(Make(3, 2, 5));
  // Dropping the final byte leaves a stored value cut short.
  EXPECT_THROW(load(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)), ArchiveException);
  bytes[0] = 7;  // sign outside -1..1
  EXPECT_THROW(load(bytes), ArchiveException);
  EXPECT_THROW(load({1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}), ArchiveException);              // huge count, no data
  EXPECT_THROW(load({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}), ArchiveException);  // prime 0
  EXPECT_NO_THROW(load({1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}));                             // negative count: no factors
  EXPECT_THROW(load({1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0}), ArchiveException);  // 4 is no prime
  EXPECT_THROW(load({1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x80}), ArchiveException);  // power INT32_MIN
  EXPECT_THROW(load({1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}), ArchiveException);  // INT32_MAX
  // Powers far beyond any value are refused, so that sums of them stay in int32.
  EXPECT_THROW(load({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x40, 3, 0, 0, 0, 0, 0, 0, 0x40}), ArchiveException);
  {
    CRepresentDouble x;
    const std::vector<uint8_t> sound = {1, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0xfc, 0xff, 0xff, 0xff};  // 7^-2
    Archive archive = Archive::ForLoading(sound);
    x.Serialize(archive);
    // A well-formed negative power must still load and evaluate.
    EXPECT_DOUBLE_EQ(x.ToDouble(), 1.0 / 49.0);
  }

  // A prime beyond the 32-bit field cannot be stored.
  EXPECT_THROW(Store(Make(4294967291)), ArchiveException);
}

}  // namespace
