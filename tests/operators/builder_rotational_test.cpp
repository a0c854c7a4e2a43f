// Rotational operators of each group: the words of one rank against the
// branching of the SO(3) rank into the group's irreps (character theory,
// tests/reference/builder_references.py), dimension sums, the builder's
// order, and the spin descriptors.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "builder_test_support.h"
#include "operators/operator_set.h"
#include "operators/rotational_operators.h"
#include "operators/tensor_operator.h"
#include "platform/recording_sink.h"

namespace {

using Word = std::tuple<int, int, int, int>;  // J, K, GR, N

// Decodes each packed rotational word into its J, K, GR and N fields, keeping input order, so a
// whole enumeration can be checked against a literal list with one EXPECT_EQ.
std::vector<Word> Unpack(const std::vector<std::uint32_t>& words) {
  std::vector<Word> out;
  for (std::uint32_t w : words) out.emplace_back(RotJ(w), RotK(w), RotGR(w), RotN(w));
  return out;
}

TEST(BuilderRotational, SymmetricTopWordsInBuilderOrder) {
  ASSERT_TRUE(UseGroup("C3v"));
  constexpr int A1 = 1, A2 = 2, E = 3;
  std::vector<std::uint32_t> words;
  ASSERT_TRUE(EnumerateRotationalOperators(kHamiltonian, 2, words));
  EXPECT_EQ(Unpack(words),
            (std::vector<Word>{
                {0, 0, A1, 0}, {1, 1, A2, 0}, {1, 1, E, 1}, {2, 0, A1, 0}, {2, 2, A1, 0}, {2, 2, E, 1}, {2, 2, E, 2}}));
  // The same vector is reused: the expected three words show that enumeration replaces its
  // contents rather than appending. Degree 1 for kFunction gives exactly the J ≤ 1 words that open
  // the degree-2 Hamiltonian list.
  ASSERT_TRUE(EnumerateRotationalOperators(kFunction, 1, words));
  EXPECT_EQ(Unpack(words), (std::vector<Word>{{0, 0, A1, 0}, {1, 1, A2, 0}, {1, 1, E, 1}}));
  // A negative degree gives that degree only.
  ASSERT_TRUE(EnumerateRotationalOperators(kHamiltonian, -3, words));
  ASSERT_FALSE(words.empty());
  for (std::uint32_t w : words) EXPECT_EQ(RotJ(w), 3);
}

TEST(BuilderRotational, RanksBranchIntoTheIrrepsOfEveryGroup) {
  const auto reference = ReadMultiplicityFixture("builder_rank_branching.txt", 2);
  ASSERT_FALSE(reference.empty());
  for (const char* name : kBuilderGroups) {
    ASSERT_TRUE(UseGroup(name));
    const int n = Group.NumberRepr;
    // Each rank is enumerated alone by passing its negated value, so every rank from 0 to 30 is
    // checked separately.
    for (int rank = 0; rank <= 30; ++rank) {
      std::vector<std::uint32_t> words;
      ASSERT_TRUE(EnumerateRotationalOperators(kHamiltonian, -rank, words));
      std::vector<int> counts(static_cast<size_t>(n), 0);
      int dimensions = 0;
      std::set<std::pair<int, int>> labels;
      for (std::uint32_t w : words) {
        // Only words whose K equals the rank are tallied against the fixture row for that rank.
        if (RotK(w) != rank) continue;
        // GR is 1-based, so irrep 1 lands at index 0 of counts.
        ++counts[static_cast<size_t>(RotGR(w) - 1)];
        // The summed irrep dimensions must equal 2*rank+1, the SO(3) dimension. For example, C3v
        // rank 1 gives A2 (1) plus E (2), which is 3.
        dimensions += Group.Irrep(RotGR(w)).Space;
        // Within one rank, no two words may share the same irrep and N pair.
        EXPECT_TRUE(labels.emplace(RotGR(w), RotN(w)).second) << name << " rank " << rank;
      }
      const auto row = reference.find({name, std::to_string(rank)});
      ASSERT_NE(row, reference.end());
      EXPECT_EQ(counts, row->second) << name << " rank " << rank;
      EXPECT_EQ(dimensions, 2 * rank + 1) << name << " rank " << rank;
    }
  }
}

TEST(BuilderRotational, CubicMultiplicityTable) {
  constexpr int A1 = 1, E = 3, F2 = 5;
  EXPECT_EQ(RankMultiplicity(E, 2), 1);
  EXPECT_EQ(RankMultiplicity(F2, 2), 1);
  EXPECT_EQ(RankMultiplicity(A1, 2), 0);
  EXPECT_EQ(RankMultiplicity(A1, 12), 2);
  EXPECT_EQ(RankMultiplicity(6, 12), 0);  // u irreps of Oh
}

// Each dipole word of a group table is a degree-1 rotational word of the
// group's own rule (the B2 word of C2v included).
TEST(BuilderRotational, DipoleWordsAreRotationalWords) {
  for (const char* name : kBuilderGroups) {
    ASSERT_TRUE(UseGroup(name));
    std::vector<std::uint32_t> words;
    ASSERT_TRUE(EnumerateRotationalOperators(kHamiltonian, 1, words));
    // The dipole table holds signed words, so each is cast to unsigned before it is looked up
    // among the degree-1 words.
    for (std::int32_t w : Group.OperatDipMom)
      EXPECT_NE(std::find(words.begin(), words.end(), static_cast<std::uint32_t>(w)), words.end())
          << name << " " << std::hex << w;
  }
}

TEST(BuilderRotational, WordsThatDoNotFitTheirFieldsAreRefused) {
  ScopedRecordingSink sink;
  std::vector<std::uint32_t> words;
  ASSERT_TRUE(UseGroup("Td"));
  EXPECT_FALSE(EnumerateRotationalOperators(kHamiltonian, 512, words));
  // A refused enumeration returns false and reports the offending degree through the sink.
  EXPECT_NE(sink->Last().find("rotational degree 512"), std::string::npos);
  ASSERT_TRUE(UseGroup("C3v"));
  // The limit sits between 255 and 256 in magnitude, and only the latter is refused.
  EXPECT_TRUE(EnumerateRotationalOperators(kFunction, -255, words));
  EXPECT_FALSE(EnumerateRotationalOperators(kFunction, -256, words));  // N = 256
}

TEST(BuilderRotational, SpinDescriptorsOfTd) {
  ASSERT_TRUE(UseGroup("Td"));
  // For Td the spin descriptors number 15, are all distinct and each has K no larger than J. The
  // twelfth one is checked field by field.
  const std::vector<std::uint32_t> spins = MakeSpinOperators();
  ASSERT_EQ(spins.size(), 15u);
  EXPECT_EQ(std::set<std::uint32_t>(spins.begin(), spins.end()).size(), spins.size());
  EXPECT_EQ(Unpack({spins[11]}), (std::vector<Word>{{2, 2, 1, 1}}));
  for (std::uint32_t s : spins) EXPECT_LE(RotK(s), RotJ(s));
  ASSERT_TRUE(UseGroup("C3v"));
  // C3v has no spin descriptors.
  EXPECT_TRUE(MakeSpinOperators().empty());
}

}  // namespace
