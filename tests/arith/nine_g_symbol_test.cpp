// 9G symbols: the three evaluators against the general sum over the 6G
// table built from the coupling coefficients, the built-in cubic table, the
// exact form, and the orthogonality relation.
#include "arith/nine_g_symbol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "platform/recording_sink.h"
#include "six_g_test_groups.h"

using six_g_test::UseGroup;

namespace {

// Calls f(a) for every array of the current group whose six triads are
// allowed (rows pruned first).
template <class F>
void ForEachAllowedArray(F f) {
  const int n = g_pCurrentGroup->NumberRepr;
  int a[9];
  auto row = [&](int first, auto next) {
    for (a[first] = 1; a[first] <= n; ++a[first])
      for (a[first + 1] = 1; a[first + 1] <= n; ++a[first + 1])
        for (a[first + 2] = 1; a[first + 2] <= n; ++a[first + 2])
          if (IsTriadAllowed(a[first], a[first + 1], a[first + 2])) next();
  };
  row(0, [&] {
    row(3, [&] {
      row(6, [&] {
        if (NineGTriadsAllowed(a)) f(a);
      });
    });
  });
}

// The general sum over the records of `table`:
//   sum_x dim(x) G(a0 a1 a2; x a3 a6) G(a3 a4 a5; a8 a2 x) G(a6 a7 a8; a4 x a1).
double GeneralSum(const CG6SymbolTable& table, const int a[9]) {
  double sum = 0.0;
  for (int x = 1; x <= g_pCurrentGroup->NumberRepr; ++x) {
    const G6Symbols* g1 = table.Find(a[0], a[1], a[2], x, a[3], a[6]);
    const G6Symbols* g2 = table.Find(a[3], a[4], a[5], a[8], a[2], x);
    const G6Symbols* g3 = table.Find(a[6], a[7], a[8], a[4], x, a[1]);
    if (g1 && g2 && g3) sum += g_pCurrentGroup->Irrep(x).Space * g1->value * g2->value * g3->value;
  }
  return sum;
}

class NineGSymbols : public ::testing::Test {
 protected:
  void Use(const char* group, bool exact = false) {
    UseGroup(group);
    g_bRationalMode = exact;
    ASSERT_EQ(table_.Build(), 1);
    g_bRationalMode = 0;
  }
  void TearDown() override {
    g_bRationalMode = 0;
    g_G6Table.Free();
  }
  CG6SymbolTable table_;
};

TEST_F(NineGSymbols, BuiltInCubicTable) {
  Use("Td");
  ASSERT_EQ(g_G6Table.BuildClosedFormTables(), 1);
  const std::vector<double>& g9 = g_G6Table.m_pG9Symbol;
  ASSERT_EQ(g9.size(), static_cast<size_t>(kCubicNineGSize));
  std::set<long long> distinct;
  int nonZero = 0;
  for (double v : g9)
    if (v != 0.0) {
      ++nonZero;
      distinct.insert(std::llround(v * 1e12));
    }
  EXPECT_EQ(nonZero, 4145);
  const double r3 = std::sqrt(3.0);
  std::set<long long> expected;
  for (double v : {1.0 / 4, 1.0 / 12, -1.0 / 12, r3 / 18, -r3 / 18, 1.0 / 9, -1.0 / 9, 1.0 / 36, -1.0 / 36, r3 / 36,
                   -r3 / 36, 1.0 / 18, -1.0 / 18})
    expected.insert(std::llround(v * 1e12));
  EXPECT_EQ(distinct, expected);

  EXPECT_NEAR(g9[0], 0.2499999999999998, 1e-16);
  EXPECT_NEAR(g9[19682], 1.0 / 18, 1e-16);
  EXPECT_EQ(g9[9841], 0.0);
  EXPECT_NEAR(g9[3198], 1.0 / 9, 1e-16);
  EXPECT_NEAR(g9[224], 1.0 / 12, 1e-16);
  const int rows[9] = {3, 4, 4, 4, 3, 4, 4, 4, 3};  // (E F1 F1), (F1 E F1), (F1 F1 E)
  EXPECT_EQ(CubicNineGIndex(rows), 3198);
}

// Every allowed array of C3v, Td, D3h and C2v (and the E/F arrays of the cubic
// table): table-based, closed-form and general sum agree.
TEST_F(NineGSymbols, EvaluatorsAgreeWithTheGeneralSum) {
  for (const char* group : {"C3v", "Td", "D3h", "C2v"}) {
    SCOPED_TRACE(group);
    Use(group);
    int arrays = 0, withA = 0;
    ForEachAllowedArray([&](const int a[9]) {
      ++arrays;
      const double expected = GeneralSum(table_, a);
      double fromTable = 0.0, closed = 0.0;
      const int tableNonZero = table_.NineGSymbol(a, &fromTable);
      const int closedNonZero = GetNineGSymbol(a, &closed);
      ASSERT_NEAR(fromTable, expected, 1e-13) << a[0] << a[1] << a[2] << a[3] << a[4] << a[5] << a[6] << a[7] << a[8];
      ASSERT_NEAR(closed, expected, 1e-13) << a[0] << a[1] << a[2] << a[3] << a[4] << a[5] << a[6] << a[7] << a[8];
      EXPECT_EQ(tableNonZero, std::fabs(expected) >= 1e-10);
      EXPECT_EQ(closedNonZero, tableNonZero);
      if (*std::min_element(a, a + 9) >= 3 && g_pCurrentGroup->Code == kGroupTd) {
        EXPECT_NEAR(g_G6Table.m_pG9Symbol[static_cast<size_t>(CubicNineGIndex(a))], expected, 1e-13);
      }
      withA += *std::min_element(a, a + 9) <= 2;
    });
    EXPECT_GT(withA, 0);
    EXPECT_GE(arrays, withA);
  }
}

TEST_F(NineGSymbols, ExactEqualsFloating) {
  for (const char* group : {"C3v", "Td"}) {
    SCOPED_TRACE(group);
    Use(group);
    CG6SymbolTable exact;
    g_bRationalMode = 1;
    ASSERT_EQ(exact.Build(), 1);
    g_bRationalMode = 0;
    ScopedRecordingSink sink;
    int checked = 0;
    ForEachAllowedArray([&](const int a[9]) {
      if (++checked % 7 != 0 && g_pCurrentGroup->Code == kGroupTd) return;  // a seventh of Td suffices
      CRepresentDouble x;
      double v = 0.0;
      EXPECT_EQ(exact.NineGSymbolExact(a, &x), table_.NineGSymbol(a, &v));
      ASSERT_NEAR(x.ToDouble(), v, 1e-14);
    });
    EXPECT_EQ(sink->Count(), 0u) << sink->Last();
  }
}

// sum over c, f of dim(c) dim(f) dim(g) dim(h) {a b c; d e f; g h i}{a b c; d e f; g' h' i}
// = delta(g, g') delta(h, h') when (a d g), (b e h) and (g h i) are allowed.
TEST_F(NineGSymbols, Orthogonality) {
  Use("Td");
  const GROUP_TABLE& t = *g_pCurrentGroup;
  const int n = t.NumberRepr;
  auto dim = [&t](int x) { return t.Irrep(x).Space; };
  int checked = 0;
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      for (int d = 1; d <= n; ++d)
        for (int e = 1; e <= n; ++e)
          for (int i = 1; i <= n; ++i)
            for (int g = 1; g <= n; ++g)
              for (int h = 1; h <= n; ++h) {
                if (!IsTriadAllowed(a, d, g) || !IsTriadAllowed(b, e, h) || !IsTriadAllowed(g, h, i)) continue;
                for (int g2 = 1; g2 <= n; ++g2)
                  for (int h2 = 1; h2 <= n; ++h2) {
                    double sum = 0.0;
                    for (int c = 1; c <= n; ++c)
                      for (int f = 1; f <= n; ++f) {
                        const int x[9] = {a, b, c, d, e, f, g, h, i}, y[9] = {a, b, c, d, e, f, g2, h2, i};
                        double u = 0.0, v = 0.0;
                        if (GetNineGSymbol(x, &u) && GetNineGSymbol(y, &v)) sum += dim(c) * dim(f) * u * v;
                      }
                    sum *= dim(g) * dim(h);
                    ASSERT_NEAR(sum, (g == g2 && h == h2) ? 1.0 : 0.0, 1e-12);
                    ++checked;
                  }
              }
  EXPECT_GT(checked, 0);
}

TEST_F(NineGSymbols, EdgeCases) {
  Use("Td");
  int bad[9] = {2, 2, 2, 3, 3, 3, 3, 3, 3};  // A2 x A2 does not hold A2
  double v = 1.0;
  CRepresentDouble x;
  x.Set(1, 1, 1);
  EXPECT_EQ(table_.NineGSymbol(bad, &v), 0);
  EXPECT_EQ(v, 0.0);
  v = 1.0;
  EXPECT_EQ(GetNineGSymbol(bad, &v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(table_.NineGSymbolExact(bad, &x), 0);
  EXPECT_TRUE(x.IsZero());

  // A1 at a4: rows (a4 a5 a3), (a7 a8 a6), (a1 a2 a0); G(a8 a6 a1; a0 a2 a3) / sqrt(dim a1 dim a3),
  // negated when the parity flags of a2, a6, a1 and a3 sum to an odd number.
  int a[9] = {};
  ForEachAllowedArray([&](const int b[9]) {
    if (a[0] == 0 && std::find(b, b + 9, 1) == b + 4 && table_.Find(b[8], b[6], b[1], b[0], b[2], b[3]) != nullptr &&
        b[3] != b[1])
      std::copy(b, b + 9, a);
  });
  ASSERT_NE(a[0], 0);
  const G6Symbols* g = table_.Find(a[8], a[6], a[1], a[0], a[2], a[3]);
  ASSERT_NE(g, nullptr);
  const GROUP_TABLE& t = *g_pCurrentGroup;
  double expected = g->value / std::sqrt(t.Irrep(a[1]).Space * t.Irrep(a[3]).Space);
  if ((t.Irrep(a[2]).Parity + t.Irrep(a[6]).Parity + t.Irrep(a[1]).Parity + t.Irrep(a[3]).Parity) & 1)
    expected = -expected;
  EXPECT_EQ(table_.NineGSymbol(a, &v), 1);
  EXPECT_NEAR(v, expected, 1e-15);

  const int allE[9] = {3, 3, 3, 3, 3, 3, 3, 3, 3}, allF1[9] = {4, 4, 4, 4, 4, 4, 4, 4, 4};
  EXPECT_EQ(GetNineGSymbol(allE, &v), 1);
  EXPECT_NEAR(v, 0.2499999999999998, 1e-16);
  EXPECT_EQ(GetNineGSymbol(allF1, &v), 0);
  EXPECT_EQ(v, 0.0);

  Use("C3v");
  EXPECT_EQ(GetNineGSymbol(allE, &v), 1);
  EXPECT_EQ(v, 0.25);
  EXPECT_EQ(table_.NineGSymbol(allE, &v), 1);
  EXPECT_NEAR(v, 0.25, 1e-15);
}

TEST_F(NineGSymbols, SecondHalfOfOhIsFoldedAndTheArgumentKept) {
  // Td arrays with u irreps put where every row and column holds an even
  // number of them.
  Use("Td");
  std::vector<std::array<int, 9>> arrays;
  int count = 0;
  ForEachAllowedArray([&](const int a[9]) {
    if (++count % 41 == 0) arrays.push_back({a[0] + 5, a[1] + 5, a[2], a[3] + 5, a[4] + 5, a[5], a[6], a[7], a[8]});
  });
  Use("Oh");
  int nonZero = 0;
  for (const auto& given : arrays) {
    ASSERT_TRUE(NineGTriadsAllowed(given.data()));
    std::array<int, 9> a = given, folded;
    for (int i = 0; i < 9; ++i) folded[i] = given[i] > 5 ? given[i] - 5 : given[i];
    double v = 0.0, w = 0.0;
    GetNineGSymbol(a.data(), &v);
    EXPECT_EQ(a, given);
    EXPECT_NEAR(v, GeneralSum(table_, given.data()), 1e-13);
    GetNineGSymbol(folded.data(), &w);
    EXPECT_EQ(v, w);
    nonZero += v != 0.0;
  }
  EXPECT_GT(nonZero, 10);
}

// The first users may arrive on several threads at once.
TEST_F(NineGSymbols, FirstUseFromSeveralThreads) {
  Use("Td");
  g_G6Table.Free();
  const int allF2[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  std::vector<double> values(8, 0.0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < values.size(); ++i)
    threads.emplace_back([&values, &allF2, i] { GetNineGSymbol(allF2, &values[i]); });
  for (std::thread& thread : threads) thread.join();
  for (double v : values) EXPECT_NEAR(v, 1.0 / 18, 1e-16);
}

}  // namespace
