// 12G symbols: the reduced forms of the closed-form evaluator against the
// direct sum of four 6G symbols from the coupling coefficients, on random
// rings of Td, C3v and Oh; the table-based sum.
#include "arith/twelve_g_symbol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "six_g_test_groups.h"

using six_g_test::UseGroup;

namespace {

using Ring = std::array<int, 12>;  // a0..a3, b0..b3, c0..c3

// Random rings a0 -> a1 -> a2 -> a3 -> c0 -> ... -> c3 -> a0 with spokes
// b0..b3 whose eight triads are allowed: each step picks an allowed irrep.
std::vector<Ring> RandomRings(size_t count, unsigned seed) {
  const int n = g_pCurrentGroup->NumberRepr;
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::vector<Ring> rings;
  while (rings.size() < count) {
    Ring w;
    int* a = w.data();
    int* b = a + 4;
    int* c = a + 8;
    for (int i = 0; i < 4; ++i) b[i] = pick(1, n);
    a[0] = pick(1, n);
    int path[9];  // a0 a1 a2 a3 c0 c1 c2 c3 a0
    path[0] = a[0];
    bool closed = true;
    for (int step = 0; step < 8 && closed; ++step) {
      std::vector<int> next;
      for (int x = 1; x <= n; ++x)
        if (IsTriadAllowed(path[step], b[step % 4], x)) next.push_back(x);
      if (step == 7) {
        closed = std::find(next.begin(), next.end(), a[0]) != next.end();
      } else {
        path[step + 1] = next[static_cast<size_t>(pick(0, static_cast<int>(next.size()) - 1))];
      }
    }
    if (!closed) continue;
    for (int i = 0; i < 4; ++i) {
      a[i] = path[i];
      c[i] = path[4 + i];
    }
    rings.push_back(w);
  }
  return rings;
}

// The direct sum over every irrep x of the group, from the records of the
// table built from the coupling coefficients:
//   sum_x (-1)^p(x) dim(x) G(a0 c0 x; c1 a1 b0) G(c1 a1 x; a2 c2 b1) G(a2 c2 x; c3 a3 b2) G(c3 a3 x; c0 a0 b3),
// negated when the parity flags of the twelve entries sum to an odd number.
double DirectSum(const CG6SymbolTable& table, const Ring& w) {
  const GROUP_TABLE& t = *g_pCurrentGroup;
  const int* a = w.data();
  const int* b = a + 4;
  const int* c = a + 8;
  auto G = [&table](int s0, int s1, int s2, int s3, int s4, int s5) {
    const G6Symbols* r = table.Find(s0, s1, s2, s3, s4, s5);
    return r ? r->value : 0.0;
  };
  double sum = 0.0;
  for (int x = 1; x <= t.NumberRepr; ++x) {
    const double term = t.Irrep(x).Space * G(a[0], c[0], x, c[1], a[1], b[0]) * G(c[1], a[1], x, a[2], c[2], b[1]) *
                        G(a[2], c[2], x, c[3], a[3], b[2]) * G(c[3], a[3], x, c[0], a[0], b[3]);
    sum += (t.Irrep(x).Parity & 1) ? -term : term;
  }
  int parity = 0;
  for (int x : w) parity += t.Irrep(x).Parity;
  return (parity & 1) ? -sum : sum;
}

class TwelveGSymbols : public ::testing::Test {
 protected:
  void TearDown() override { g_G6Table.Free(); }
};

TEST_F(TwelveGSymbols, ReducedFormsEqualTheDirectSum) {
  const struct {
    const char* group;
    size_t count;
    int cubicNonZero;  // expected at least, with no A1 or A2 in the ring
  } cases[] = {{"Td", 40000, 500}, {"C3v", 5000, 0}, {"Oh", 10000, 100}, {"D3h", 5000, 0}, {"C2v", 2000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    UseGroup(c.group);
    CG6SymbolTable table;
    ASSERT_EQ(table.Build(), 1);
    ASSERT_EQ(g_G6Table.BuildClosedFormTables(), 1);
    int reduced = 0, nonZero = 0;
    for (const Ring& w : RandomRings(c.count, 12345)) {
      const double expected = DirectSum(table, w);
      Ring argument = w;
      double value = 1.0;
      const int found = GetTwelveGSymbol(argument.data(), &value);
      ASSERT_NEAR(value, expected, 1e-13) << ::testing::PrintToString(w);
      ASSERT_EQ(found, std::fabs(expected) >= 1e-10);
      ASSERT_EQ(argument, w);
      int smallest = 99;
      for (int x : w) smallest = std::min(smallest, x > 5 ? x - 5 : x);
      reduced += smallest <= 2 && found;
      nonZero += found;
    }
    EXPECT_GT(reduced, static_cast<int>(c.count / 20)) << nonZero;
    EXPECT_GE(nonZero - reduced, c.cubicNonZero);
  }
}

TEST_F(TwelveGSymbols, ForbiddenRingTriadGivesZero) {
  UseGroup("Td");
  const Ring allowed = RandomRings(1, 7).front();
  double v = 0.0;
  for (int position = 0; position < 12; ++position) {
    Ring w = allowed;
    for (int x = 1; x <= 5; ++x) {
      w[static_cast<size_t>(position)] = x;
      bool ring = true;
      const int *a = w.data(), *b = a + 4, *c = a + 8;
      const int path[9] = {a[0], a[1], a[2], a[3], c[0], c[1], c[2], c[3], a[0]};
      for (int step = 0; step < 8; ++step) ring = ring && IsTriadAllowed(path[step], b[step % 4], path[step + 1]);
      if (ring) continue;
      v = 1.0;
      EXPECT_EQ(GetTwelveGSymbol(w.data(), &v), 0);
      EXPECT_EQ(v, 0.0);
    }
  }
}

TEST_F(TwelveGSymbols, SumOverTheLoadedTable) {
  UseGroup("Td");
  const std::vector<Ring> arguments = RandomRings(200, 99);
  double v = 1.0;
  EXPECT_EQ(SumSixGOverIrreps(arguments.front().data(), &v), 0);  // no table loaded
  EXPECT_EQ(v, 0.0);

  // Its own arrangement, with the closed forms in place of the records.
  ASSERT_EQ(g_G6Table.Build(), 1);
  const GROUP_TABLE& t = *g_pCurrentGroup;
  int nonZero = 0;
  for (const Ring& w : arguments) {
    auto S = [](int s0, int s1, int s2, int s3, int s4, int s5) {
      const int s[6] = {s0, s1, s2, s3, s4, s5};
      return g_G6Table.GetSixG(s);
    };
    double expected = 0.0;
    for (int x = 1; x <= 5; ++x) {
      const double term = t.Irrep(x).Space * S(w[0], w[1], w[2], x, w[8], w[4]) * S(w[4], w[5], w[6], w[9], x, w[1]) *
                          S(w[3], w[7], x, w[9], w[6], w[11]) * S(w[3], w[7], x, w[8], w[2], w[10]);
      expected += (t.Irrep(x).Parity & 1) ? -term : term;
    }
    int parity = 0;
    for (int x : w) parity += t.Irrep(x).Parity;
    if (parity & 1) expected = -expected;
    EXPECT_EQ(SumSixGOverIrreps(w.data(), &v), std::fabs(expected) >= 1e-10);
    EXPECT_NEAR(v, expected, 1e-13);
    nonZero += v != 0.0;
  }
  EXPECT_GT(nonZero, 0);
}

}  // namespace
