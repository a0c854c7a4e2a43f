// Symmetrised words of one mode: partitions, classes, and the word lists
// against the character decomposition of the symmetric powers of each mode
// irrep (tests/reference/builder_references.py).
#include <gtest/gtest.h>

#include <set>

#include "builder_test_support.h"
#include "operators/one_mode_words.h"
#include "platform/recording_sink.h"

namespace {

// Flattens partitions into plain tuples so that whole lists compare with EXPECT_EQ and can be
// loaded into a std::set.
std::vector<std::tuple<int, int, int>> Triples(const std::vector<PowerPartition>& list) {
  std::vector<std::tuple<int, int, int>> out;
  for (const PowerPartition& p : list) out.emplace_back(p.x, p.y, p.z);
  return out;
}

TEST(BuilderWords, PartitionsInBuilderOrderAndCount) {
  using T = std::tuple<int, int, int>;
  EXPECT_EQ(Triples(PartitionPower(0)), (std::vector<T>{{0, 0, 0}}));
  const std::vector<T> four{{4, 0, 0}, {3, 1, 0}, {2, 2, 0}, {2, 1, 1}};
  EXPECT_EQ(Triples(PartitionPower(4)), four);
  // Partitions into at most three parts: round((P + 3)^2 / 12), each once.
  for (int power = 0; power <= 40; ++power) {
    const auto list = Triples(PartitionPower(power));
    // Integer division of ((P + 3)^2 + 6) by 12 rounds (P + 3)^2 / 12 to the nearest integer; for
    // P = 4 it gives 55 / 12 = 4, the four partitions listed above.
    EXPECT_EQ(static_cast<int>(list.size()), ((power + 3) * (power + 3) + 6) / 12) << power;
    const std::set<std::tuple<int, int, int>> distinct(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), list.size());
  }
}

TEST(BuilderWords, ClassesAndShiftsOfPartitions) {
  struct Case {
    int dimension, x, y, z;
    bool words;
    int d, c;
  };
  // Each row gives a dimension, a partition, whether PowerClass accepts it, and the expected d and
  // c; here a dimension 2 refuses a nonzero z, and a dimension 1 refuses a nonzero y.
  const Case cases[] = {
      {3, 1, 1, 0, true, 4, 1}, {3, 2, 1, 0, true, 7, 2},  {3, 2, 2, 2, true, 0, 2},  {3, 1, 1, 1, true, 1, 2},
      {3, 0, 0, 0, true, 0, 2}, {3, 3, 1, 1, true, 5, 0},  {3, 5, 3, 1, true, 9, 0},  {2, 3, 1, 0, true, 3, 0},
      {2, 2, 2, 0, true, 0, 0}, {2, 1, 1, 1, false, 0, 0}, {1, 2, 1, 0, false, 0, 0}, {1, 3, 0, 0, true, 1, 0},
  };
  for (const Case& k : cases) {
    // Starting at -1 means that a value PowerClass leaves unset shows up as a mismatch; d and c
    // are checked only when the partition is accepted.
    int d = -1, c = -1;
    EXPECT_EQ(PowerClass(k.dimension, {k.x, k.y, k.z}, d, c), k.words) << k.x << k.y << k.z;
    if (k.words) {
      EXPECT_EQ(d, k.d) << k.dimension << ": " << k.x << k.y << k.z;
      EXPECT_EQ(c, k.c) << k.dimension << ": " << k.x << k.y << k.z;
    }
  }
}

TEST(BuilderWords, WordsOfOnePartition) {
  ASSERT_TRUE(UseGroup("Td"));
  std::vector<VIB_WORD> words;
  // (4,2,0) of an F2 mode: A1, A2, E, E (the two E differ in l), shift 2.
  ASSERT_EQ(MakeRepr(5, {4, 2, 0}, words), 1);
  ASSERT_EQ(words.size(), 4u);
  std::string text;
  for (VIB_WORD w : words) {
    // Every word of (4,2,0) carries shift 0, whereas the first word of (2,1,0) below carries shift
    // 2.
    EXPECT_EQ(VibWordShift(w), 0u);
    text += FormatVibWord(w, 2);
  }
  EXPECT_EQ(text, "(4200)A1(4201)A2(4200)E (4201)E ");
  words.clear();
  ASSERT_EQ(MakeRepr(5, {2, 1, 0}, words), 1);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(VibWordShift(words[0]), 2u);
  // A one-dimensional mode has words of (x, 0, 0) only.
  words.clear();
  EXPECT_EQ(MakeRepr(1, {2, 1, 0}, words), 1);
  EXPECT_TRUE(words.empty());
  ScopedRecordingSink sink;
  // Here y exceeds x, which no partition from PartitionPower does; MakeRepr then returns 0 and
  // reports through the sink.
  EXPECT_EQ(MakeRepr(5, {1, 2, 0}, words), 0);
  EXPECT_EQ(sink->Last(), "Wrong IrRep definition in function 'MakeRepr'");
  // A power of 64 is refused, and so is mode 6, beyond the five irreps that Td has in this test's
  // counts.
  EXPECT_FALSE(MakeVibrationalLeaves(5, 64, words));
  EXPECT_FALSE(MakeVibrationalLeaves(6, 1, words));
}

TEST(BuilderWords, WordListsDecomposeSymmetricPowers) {
  const auto reference = ReadMultiplicityFixture("builder_symmetric_powers.txt", 3);
  ASSERT_FALSE(reference.empty());
  int checked = 0;
  for (const char* name : kBuilderGroups) {
    ASSERT_TRUE(UseGroup(name));
    const GROUP_TABLE& group = Group;
    for (int mode = 1; mode <= group.NumberRepr; ++mode) {
      const int d = group.Irrep(mode).Space;
      for (int power = 0; power <= 16; ++power) {
        // Fixture keys are the group name, the mode and the power, all as text, matching the three
        // key fields read by ReadMultiplicityFixture.
        const auto row = reference.find({name, std::to_string(mode), std::to_string(power)});
        ASSERT_NE(row, reference.end()) << name << " " << mode << " " << power;
        std::vector<VIB_WORD> words;
        ASSERT_TRUE(MakeVibrationalLeaves(mode, power, words));
        std::vector<int> counts(static_cast<size_t>(group.NumberRepr), 0);
        int dimensions = 0;
        for (VIB_WORD w : words) {
          ASSERT_TRUE(group.HasIrrep(static_cast<int>(VibWordSym(w))));
          // Irreps are numbered from 1, so irrep s is counted at index s - 1, matching the
          // fixture's multiplicities of irreps 1..n.
          ++counts[VibWordSym(w) - 1];
          dimensions += group.Irrep(static_cast<int>(VibWordSym(w))).Space;
          EXPECT_EQ(VibWordPower(w), static_cast<unsigned>(power));
          EXPECT_EQ(VibWordModeSym(w), static_cast<unsigned>(mode));
        }
        EXPECT_EQ(counts, row->second) << name << " mode " << mode << " power " << power;
        // States of P quanta of a d-dimensional oscillator: C(P + d - 1, d - 1).
        const int states = d == 1 ? 1 : d == 2 ? power + 1 : (power + 1) * (power + 2) / 2;
        EXPECT_EQ(dimensions, states);
        for (size_t i = 0; i < words.size(); ++i)
          for (size_t j = i + 1; j < words.size(); ++j) EXPECT_NE(CompareVibWords(words[i], words[j]), 0);
        ++checked;
      }
    }
  }
  // Seventeen powers (0..16) times the irrep counts of C3v, Td, Oh, D3h and C2v in kBuilderGroups
  // order; a row skipped by a failed ASSERT would lower this total.
  EXPECT_EQ(checked, 17 * (3 + 5 + 10 + 6 + 4));
}

TEST(BuilderWords, CouplingsOfTwoPowers) {
  ASSERT_TRUE(UseGroup("Td"));
  std::vector<VibrationalLeaf> leaves;
  ASSERT_TRUE(CoupleVibSets(5, 1, 1, leaves));
  std::string text;
  for (const VibrationalLeaf& leaf : leaves) text += FormatVibLeaf(2, leaf.first, leaf.second, leaf.sym);
  // F2 x F2 = A1 + E + F1 + F2.
  EXPECT_EQ(text, "(1000F2 1000F2)A1(1000F2 1000F2)E (1000F2 1000F2)F1(1000F2 1000F2)F2");
  // Every word pair couples to each irrep of the product of its irreps,
  // first words outermost.
  ASSERT_TRUE(CoupleVibSets(3, 2, 3, leaves));
  std::vector<VIB_WORD> lower, upper;
  ASSERT_TRUE(MakeVibrationalLeaves(3, 2, lower));
  ASSERT_TRUE(MakeVibrationalLeaves(3, 3, upper));
  // The loops below rebuild the expected order of the leaves: lower words outermost, then upper
  // words, then irreps 1..5 in rising order; at walks the leaves in step with them.
  size_t at = 0;
  for (VIB_WORD u : lower)
    for (VIB_WORD v : upper)
      for (int s = 1; s <= 5; ++s) {
        // Bit s - 1 of ProductMask is set when irrep s occurs in the product of the two word
        // irreps; other irreps yield no leaf.
        if (!(Group.ProductMask(static_cast<int>(VibWordSym(u)), static_cast<int>(VibWordSym(v))) & (1 << (s - 1))))
          continue;
        ASSERT_LT(at, leaves.size());
        EXPECT_EQ(leaves[at].first, u);
        EXPECT_EQ(leaves[at].second, v);
        EXPECT_EQ(leaves[at].sym, s);
        ++at;
      }
  // Reaching the end exactly means CoupleVibSets produced no leaves beyond the expected ones.
  EXPECT_EQ(at, leaves.size());
}

}  // namespace
