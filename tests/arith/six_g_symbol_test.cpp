// 6G symbols: the definition against magnitudes computed from the irrep
// matrices (tests/reference/six_g_magnitudes.py), the exact form against the
// floating one, the orthogonality relation, and the closed forms against the
// definition.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "arith/six_g_closed_form.h"
#include "platform/recording_sink.h"
#include "six_g_test_groups.h"

using six_g_test::ForEachAllowedSextet;
using six_g_test::UseGroup;

namespace {

// Returns the value SixGSymbol writes through its out-pointer and drops its non-zero flag; v
// starts at 0.0, so a call that writes nothing reads as zero.
double Definition(const int G[6]) {
  double v = 0.0;
  SixGSymbol(G[0], G[1], G[2], G[3], G[4], G[5], &v);
  return v;
}

// group -> (sextet -> |6G|) of the reference fixture.
std::map<std::string, std::map<std::array<int, 6>, double>> Magnitudes() {
  // The fixture root is PELK_TEST_DATA when it is set, otherwise the relative folder tests, so
  // without the variable the result depends on the working directory.
  const char* root = std::getenv("PELK_TEST_DATA");
  std::ifstream in(std::string(root ? root : "tests") + "/reference/fixtures/six_g_magnitudes.txt");
  std::map<std::string, std::map<std::array<int, 6>, double>> result;
  std::string group;
  std::array<int, 6> G;
  double magnitude;
  while (in >> group >> G[0] >> G[1] >> G[2] >> G[3] >> G[4] >> G[5] >> magnitude) result[group][G] = magnitude;
  // Parsing stops at the first line that is not a name, six integers and a number. A missing file
  // gives an empty map, which the caller then reports as a missing fixture.
  return result;
}

class SixGSymbols : public ::testing::TestWithParam<const char*> {};

TEST_P(SixGSymbols, DefinitionHasTheMagnitudesOfTheIrrepMatrices) {
  const auto magnitudes = Magnitudes();
  ASSERT_TRUE(magnitudes.count(GetParam())) << "missing fixture";
  const auto& expected = magnitudes.at(GetParam());
  UseGroup(GetParam());
  size_t allowed = 0;
  ForEachAllowedSextet([&](const int G[6]) {
    ++allowed;
    const std::array<int, 6> key = {G[0], G[1], G[2], G[3], G[4], G[5]};
    // With the count check after the loop, this makes the fixture's sextets for the group exactly
    // the allowed ones, with none missing and none extra.
    ASSERT_TRUE(expected.count(key));
    double v = 0.0;
    const int nonZero = SixGSymbol(G[0], G[1], G[2], G[3], G[4], G[5], &v);
    // The fixture holds only magnitudes, so the sign of the definition is not checked here.
    EXPECT_NEAR(std::fabs(v), expected.at(key), 1e-12);
    // The non-zero flag must match a threshold of 1e-10 on the fixture value; for example, a
    // reference magnitude of 1e-11 expects a flag of 0.
    EXPECT_EQ(nonZero, expected.at(key) >= 1e-10);
  });
  EXPECT_EQ(allowed, expected.size());
}

TEST_P(SixGSymbols, ClosedFormEqualsDefinition) {
  UseGroup(GetParam());
  ForEachAllowedSextet([&](const int G[6]) {
    // The message prints the two triads separated by a space, such as 345 543, because streaming
    // the array itself would print only its address.
    EXPECT_NEAR(g_G6Table.GetSixG(G), Definition(G), 1e-13) << G[0] << G[1] << G[2] << " " << G[3] << G[4] << G[5];
  });
}

// The generator names each instance after its group, so test names end in /C3v, /Td, /D3h and
// /C2v.
INSTANTIATE_TEST_SUITE_P(Groups, SixGSymbols, ::testing::Values("C3v", "Td", "D3h", "C2v"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(SixGSymbolsExact, ExactEqualsFloatingWithOneRadicand) {
  for (const char* name : {"C3v", "Td", "C2v"}) {
    UseGroup(name);
    ScopedRecordingSink sink;
    int nonZero = 0;
    ForEachAllowedSextet([&](const int G[6]) {
      CRepresentDouble exact;
      const int exactNonZero = ExactSixGSymbol(G[0], G[1], G[2], G[3], G[4], G[5], &exact);
      double v = 0.0;
      EXPECT_EQ(exactNonZero, SixGSymbol(G[0], G[1], G[2], G[3], G[4], G[5], &v)) << name;
      EXPECT_NEAR(exact.ToDouble(), v, 1e-14) << name;
      // nonZero counts the symbols the exact form reports as non-zero, so the EXPECT_GT below
      // fails if a group yields only zeros.
      nonZero += exactNonZero;
    });
    EXPECT_EQ(sink->Count(), 0u) << name << ": " << sink->Last();
    EXPECT_GT(nonZero, 0);
  }
}

// sum_x dim(x) dim(G6) {G1 G2 x; G4 G5 G6} {G1 G2 x; G4 G5 G6'} = delta(G6, G6')
// whenever G6 is in G1 x G5 and in G4 x G2.
TEST(SixGSymbolsRelations, Orthogonality) {
  for (const char* name : {"C3v", "Td", "Oh"}) {
    const GROUP_TABLE& t = UseGroup(name);
    const int n = t.NumberRepr;
    int checked = 0;
    for (int g1 = 1; g1 <= n; ++g1)
      for (int g2 = 1; g2 <= n; ++g2)
        for (int g4 = 1; g4 <= n; ++g4)
          for (int g5 = 1; g5 <= n; ++g5)
            for (int g6 = 1; g6 <= n; ++g6) {
              // Only a G6 that lies in both G1 x G5 and G4 x G2 is summed over, as the relation
              // requires; h6 then runs over every irrep, whether allowed or not.
              if (!IsTriadAllowed(g1, g5, g6) || !IsTriadAllowed(g4, g2, g6)) continue;
              for (int h6 = 1; h6 <= n; ++h6) {
                double sum = 0.0;
                for (int x = 1; x <= n; ++x) {
                  const int a[6] = {g1, g2, x, g4, g5, g6}, b[6] = {g1, g2, x, g4, g5, h6};
                  // Space is the irrep dimension, so each term carries the weight dim(x) dim(G6)
                  // of the relation.
                  sum += t.Irrep(x).Space * t.Irrep(g6).Space * g_G6Table.GetSixG(a) * g_G6Table.GetSixG(b);
                }
                EXPECT_NEAR(sum, g6 == h6 ? 1.0 : 0.0, 1e-12) << name;
                ++checked;
              }
            }
    EXPECT_GT(checked, 0);
  }
}

TEST(SixGClosedForm, Specimens) {
  UseGroup("Td");
  // Irrep indices are 1-based; in Td, 3 is E and 4 is F1, as the threeE comment below names them.
  const int a1eee[6] = {1, 3, 3, 3, 3, 3};
  EXPECT_NEAR(std::fabs(g_G6Table.GetSixG(a1eee)), 0.5, 1e-15);
  const int f1[6] = {4, 4, 4, 4, 4, 4};
  EXPECT_NEAR(g_G6Table.GetSixG(f1), 1.0 / 6.0, 1e-15);
  const int sixE[6] = {3, 3, 3, 3, 3, 3};
  EXPECT_EQ(g_G6Table.GetSixG(sixE), 0.0);
  const int threeE[6] = {3, 3, 3, 4, 4, 4};  // E E E with F1 F1 E triads
  EXPECT_NEAR(g_G6Table.GetSixG(threeE), 0.2886751345948129, 1e-15);
  const int forbidden[6] = {2, 2, 2, 3, 3, 3};  // A2 x A2 does not hold A2
  EXPECT_EQ(g_G6Table.GetSixG(forbidden), 0.0);
  UseGroup("C3v");
  EXPECT_EQ(g_G6Table.GetSixG(sixE), 0.0);
}

TEST(SixGClosedForm, SecondHalfOfOhIsItsFoldedSextet) {
  UseGroup("Oh");
  int checked = 0;
  ForEachAllowedSextet([&](const int G[6]) {
    int given[6], folded[6];
    bool u = false;
    for (int i = 0; i < 6; ++i) {
      given[i] = G[i];
      // Indices above 5 are the second half of Oh's irreps, and folding subtracts 5, so 6 becomes
      // 1.
      folded[i] = G[i] > 5 ? G[i] - 5 : G[i];
      u = u || G[i] > 5;
    }
    if (!u) return;
    const double value = g_G6Table.GetSixG(given);
    EXPECT_NEAR(value, Definition(G), 1e-13);
    // This uses EXPECT_EQ rather than NEAR because the second-half value must be bit-identical to
    // the value of its folded sextet.
    EXPECT_EQ(value, g_G6Table.GetSixG(folded));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(given[i], G[i]);  // the argument is left as it was
    ++checked;
  });
  EXPECT_GT(checked, 0);
  // A triad with one u irrep is forbidden even though its folded form is not.
  const int oneU[6] = {6, 3, 3, 3, 3, 3};
  EXPECT_EQ(g_G6Table.GetSixG(oneU), 0.0);
}

TEST(SixGClosedForm, Cache) {
  UseGroup("Oh");
  // Oh gets no closed-form cache: BuildSixGCache returns 0 and leaves the cache empty, while the
  // inverse-root and 9G tables are still filled.
  EXPECT_EQ(g_G6Table.BuildSixGCache(), 0);
  EXPECT_TRUE(g_G6Table.m_pG6Cache.empty());
  EXPECT_FALSE(g_G6Table.m_pInvSqrtSpace.empty());  // the other tables are built all the same
  EXPECT_FALSE(g_G6Table.m_pG9Symbol.empty());

  UseGroup("Td");
  ASSERT_EQ(g_G6Table.BuildSixGCache(), 1);
  // 15625 is 5^6, one slot for each sextet of Td's five irreps.
  ASSERT_EQ(g_G6Table.m_pG6Cache.size(), 15625u);
  const int G[6] = {4, 5, 3, 5, 4, 2};
  // Each irrep minus one is a base-5 digit, with the first irrep most significant: 3*3125 + 4*625
  // + 2*125 + 4*25 + 3*5 + 1 = 12241.
  EXPECT_EQ(g_G6Table.m_pG6Cache[(3 * 3125) + (4 * 625) + (2 * 125) + (4 * 25) + (3 * 5) + 1], g_G6Table.GetSixG(G));
  ForEachAllowedSextet([&](const int S[6]) {
    EXPECT_NEAR(g_G6Table.m_pG6Cache[static_cast<size_t>(SixGCacheIndex(S, 5))], Definition(S), 1e-13);
  });
  // The expected value keeps the product of two square roots, which in double is not exactly 2,
  // because the comparison is exact.
  EXPECT_EQ(g_G6Table.m_pInvSqrtSpace[InvSqrtSpaceIndex(3, 3)], 1.0 / (std::sqrt(2.0) * std::sqrt(2.0)));
  // Free empties the cache and the inverse-root table alike.
  g_G6Table.Free();
  EXPECT_TRUE(g_G6Table.m_pG6Cache.empty());
  EXPECT_TRUE(g_G6Table.m_pInvSqrtSpace.empty());
}

}  // namespace
