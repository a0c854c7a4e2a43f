// Operator orderings (a table of operator pairs per ordering, transposed
// matches included) and the operations on whole sets: copy, compare, match.
#include "operator_test_support.h"
#include "operators/operator_orderings.h"

namespace {

// Builds one test operator; note the argument order J, K, GR, N, which PackRotational takes in the
// same order, so GR comes before N. Unnamed trailing fields default to zero, and G, order, vMinus
// and power go through their setters rather than being stored directly.
TensorOperator Op(int order, int J, int K, int GR, int N, int G, int tree = 0, int vMinus = 0, int cross = 0,
                  int power = 0) {
  TensorOperator op;
  op.r = PackRotational(J, K, GR, N);
  op.tree = tree;
  op.cross = cross;
  op.SetG(G);
  op.SetOrder(order);
  op.SetVMinus(vMinus);
  op.SetPower(power);
  return op;
}

// Reduces a comparison result to -1, 0 or 1, so cases can state only a sign. The comparators
// promise only the sign of their result, not its size: Sign(-7) = 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(OperatorOrderings, TableOfPairs) {
  using Compare = int (*)(const TensorOperator&, const TensorOperator&);
  // sign is the expected sign of compare(a, b). The reverse call must give its negation.
  struct Case {
    const char* name;
    Compare compare;
    TensorOperator a, b;
    int sign;
  } cases[] = {
      {"parts J", CompareRotationalParts, Op(0, 1, 5, 5, 9, 1), Op(0, 2, 0, 1, 0, 1), -1},
      {"parts K", CompareRotationalParts, Op(0, 2, -2, 5, 0, 1), Op(0, 2, 0, 1, 0, 1), -1},
      {"parts GR before N", CompareRotationalParts, Op(0, 2, 2, 3, 0, 1), Op(0, 2, 2, 2, 7, 1), 1},
      {"parts N when GR equal", CompareRotationalParts, Op(0, 2, 2, 3, 0, 1), Op(0, 2, 2, 3, 7, 1), -1},
      {"block keys order", CompareBlockKeys, Op(1, 0, 0, 1, 0, 1), Op(0, 9, 0, 1, 0, 5), 1},
      {"block keys G, tree ignored", CompareBlockKeys, Op(1, 3, 0, 1, 0, 2, 1), Op(1, 3, 0, 1, 0, 2, 9), 0},
      {"by JG: J before order", CompareOperatorsByJG, Op(9, 1, 0, 1, 0, 1), Op(0, 2, 0, 1, 0, 1), -1},
      {"by JG: N last", CompareOperatorsByJG, Op(1, 2, 0, 1, 3, 1, 4), Op(1, 2, 0, 1, 2, 1, 1), 1},
      {"by JG: tree ignored", CompareOperatorsByJG, Op(1, 2, 0, 1, 2, 1, 4), Op(1, 2, 0, 1, 2, 1, 1), 0},
      {"JG cross: equal records", CompareOperatorsByOrderJGCross, Op(1, 2, 2, 3, 1, 2, 7, 1, 5),
       Op(1, 2, 2, 3, 1, 2, 7, 1, 5), 0},
      {"JG cross: cross before bytes", CompareOperatorsByOrderJGCross, Op(1, 2, 0, 1, 0, 1, 1, 0, 3),
       Op(1, 2, 0, 1, 0, 1, 9, 0, 4), -1},
      // Trees 0x0102 and 0x0201 differ first in the lowest byte: 02 > 01.
      {"JG cross: bytes in memory order", CompareOperatorsByOrderJGCross, Op(1, 2, 0, 1, 0, 1, 0x0102),
       Op(1, 2, 0, 1, 0, 1, 0x0201), 1},
      {"derived: power before cross", CompareOperatorsByOrderDerived, Op(1, 0, 0, 1, 0, 1, 0, 0, 9, 2),
       Op(1, 0, 0, 1, 0, 1, 0, 0, 1, 3), -1},
      {"derived: cross before J", CompareOperatorsByOrderDerived, Op(1, 5, 0, 1, 0, 1, 0, 0, 1, 2),
       Op(1, 0, 0, 1, 0, 1, 0, 0, 2, 2), -1},
      {"parameter file: order 0 first", CompareOperatorsForParameterFile, Op(0, 9, 0, 1, 0, 5), Op(1, 0, 0, 1, 0, 1),
       -1},
      {"parameter file: J then G", CompareOperatorsForParameterFile, Op(1, 2, 0, 1, 0, 1), Op(1, 2, 0, 1, 0, 3), -1},
      {"parameter file: tree then vMinus", CompareOperatorsForParameterFile, Op(1, 2, 0, 1, 0, 1, 3, 0),
       Op(1, 2, 0, 1, 0, 1, 2, 1), 1},
      {"parameter file: rotational parts last", CompareOperatorsForParameterFile, Op(1, 2, 2, 1, 0, 1, 3),
       Op(1, 2, 0, 1, 0, 1, 3), 1},
      {"tree index: tree first", CompareOperatorsByTreeIndex, Op(5, 5, 0, 1, 0, 5, 1), Op(0, 0, 0, 1, 0, 1, 2), -1},
      {"tree index: vMinus", CompareOperatorsByTreeIndex, Op(0, 0, 0, 1, 0, 1, 2, 1), Op(0, 9, 0, 1, 0, 1, 2, 0), 1},
      {"tree index: G last", CompareOperatorsByTreeIndex, Op(0, 1, 1, 1, 0, 4, 2), Op(0, 1, 1, 1, 0, 5, 2), -1},
  };
  // Each pair is checked both ways. A comparator that gave the same sign in both directions fails
  // the second expectation, and a case with sign 0 also checks symmetry.
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(c.compare(c.a, c.b)), c.sign) << c.name;
    EXPECT_EQ(Sign(c.compare(c.b, c.a)), -c.sign) << c.name;
  }
  // K decides before GR, and J is ignored. (9, 1, 5, 0) has K 1 and (0, 2, 1, 0) has K 2, so the
  // result is negative even though GR 5 > 1. Equal K, GR and N compare as 0 whatever J is.
  EXPECT_LT(CompareRotationalKGN(PackRotational(9, 1, 5, 0), PackRotational(0, 2, 1, 0)), 0);
  EXPECT_EQ(CompareRotationalKGN(PackRotational(9, 2, 1, 0), PackRotational(0, 2, 1, 0)), 0);
}

// A two-mode Td set: tree 2 is the transpose of tree 1, tree 3 has a first
// word of power 2, tree 5 has only diagonal leaves.
const char* const kTwoModeSet =
    ">HAMILTONIAN\n>Td\n>x\n>1|5\n>x\n>6 6 1 6\n"
    "     1  2 R 2( 0, 0A1) V+(     1) A1 10 00 1   1.0000000000E+00\n"
    "     2  2 R 2( 0, 0A1) V+(     2) A1 00 10 1   2.0000000000E+00\n"
    "     3  2 R 2( 0, 0A1) V+(     3) A1 20 00 0   3.0000000000E+00\n"
    "     4  2 R 2( 0, 0A1) V+(     4) F2 11 00 2   4.0000000000E+00\n"
    "     5  2 R 2( 0, 0A1) V+(     5) A1 10 10 3   5.0000000000E+00\n"
    "     6  1 R 1( 1, 0F1) V-(     1) F1 10 00 1   6.0000000000E+00\n"
    "     1 V((1A1 0A1)A1(0000A1 0000A1)A1)A1\n"
    "     2 V((0A1 1A1)A1(0000A1 0000A1)A1)A1\n"
    "     3 V((2A1 0A1)A1(0000A1 0000A1)A1)A1\n"
    "     4 V((1A1 0A1)A1(1000F2 0000A1)F2)F2\n"
    "     5 V((1A1 1A1)A1(0000A1 0000A1)A1)A1\n";

using OperatorSetTest = OperatorFileTest;

TEST_F(OperatorSetTest, TreeOrderingsAndTransposedMatches) {
  COperatorSet set;
  // ReadTextInto returns 1 on success. op[i] is operator line i + 1 of kTwoModeSet, so op[0] has
  // tree 1 and op[1] has tree 2.
  ASSERT_EQ(ReadTextInto(kTwoModeSet, set), 1);
  const std::vector<TensorOperator>& op = set.pTensors;
  // The pair is built on the set so that tree indices can be looked up in its node table.
  ComparisonPair pair(set);
  EXPECT_LT(pair.CompareOperatorsByOrderTrees(op[2], op[0]), 0);  // first word of power 2 before power 1
  EXPECT_LT(pair.CompareOperatorsByOrderTrees(op[0], op[1]), 0);
  // op[5] has order 1 and op[0] has order 2, so order decides before any tree.
  EXPECT_LT(pair.CompareOperatorsByOrderTrees(op[5], op[0]), 0);  // order 1 first
  EXPECT_EQ(pair.CompareOperatorsByOrderTrees(op[3], op[3]), 0);

  // equal means CompareOperatorsForMatch returned 0, and transposed is what TransposedMatch
  // reports after that call.
  struct Match {
    int a, b;
    bool equal, transposed;
  } matches[] = {
      {0, 0, true, false},  // identical
      {0, 1, true, true},   // tree 2 is the transpose of tree 1
      {1, 0, true, true},  {4, 4, true, false},
      {0, 2, false, true}, {0, 3, false, false},  // G differs: the trees are not reached
  };
  for (const Match& m : matches) {
    // A fresh pair per case means the transposed flag read afterwards comes from this one
    // comparison only.
    ComparisonPair p(set);
    const int result = p.CompareOperatorsForMatch(op[static_cast<size_t>(m.a)], op[static_cast<size_t>(m.b)]);
    EXPECT_EQ(result == 0, m.equal) << m.a << " " << m.b;
    EXPECT_EQ(p.TransposedMatch(), m.transposed) << m.a << " " << m.b;
  }
  // Built trees: a tree and its transpose sort as one.
  EXPECT_EQ(pair.CompareBuiltTrees(set.TreeOf(op[0]), set.TreeOf(op[1])), 0);
  // Tree 3 starts with a leaf of power 2, so it is neither tree 1 nor its transpose.
  EXPECT_NE(pair.CompareBuiltTrees(set.TreeOf(op[0]), set.TreeOf(op[2])), 0);
  // Every tree index read lies inside the node table, so no comparison marks the pair corrupted
  // and no message is sent.
  EXPECT_FALSE(pair.Corrupted());
  EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(OperatorSetTest, BuiltLeavesOfOneMode) {
  COperatorSet set;
  ASSERT_EQ(ReadFixture("generation_td", set), 1);
  ComparisonPair pair(set);
  // Leaves 1 and 2 are each other's transposes; leaf 3 has no transpose.
  EXPECT_EQ(pair.CompareBuiltLeaves(set.pLeaves[0], set.pLeaves[1]), 0);
  EXPECT_NE(pair.CompareBuiltLeaves(set.pLeaves[0], set.pLeaves[2]), 0);
  // For a leaf with no transpose, the built comparison agrees in sign with the plain
  // CompareVibLeaves order.
  EXPECT_EQ(Sign(pair.CompareBuiltLeaves(set.pLeaves[2], set.pLeaves[3])),
            Sign(CompareVibLeaves(set.pLeaves[2], set.pLeaves[3])));
}

TEST_F(OperatorSetTest, CopyCompareAndMatchSets) {
  COperatorSet set;
  ASSERT_EQ(ReadTextInto(kTwoModeSet, set), 1);
  // withValues is set before copying so that freedom flags and values are copied and take part in
  // the comparison.
  set.withValues = 1;
  COperatorSet copy;
  CopyOperatorSet(copy, set);
  EXPECT_EQ(CompareOperatorSets(set, copy), 0);

  // Comparing sorts neither set: operators keep their flags and values.
  const std::string before = FormatParameterFile(set, 6);
  COperatorSet shuffled;
  CopyOperatorSet(shuffled, set);
  std::swap(shuffled.pTensors[0], shuffled.pTensors[4]);
  EXPECT_EQ(CompareOperatorSets(set, shuffled), 0);  // operators compare as sorted lists
  EXPECT_EQ(FormatParameterFile(set, 6), before);

  // Copies the set, applies one change to the copy only, and returns how the original compares
  // with it. Value and flag differences give ±2, structural ones ±1, and a shorter operator list
  // gives 1.
  auto changed = [&](auto&& change) {
    COperatorSet other;
    CopyOperatorSet(other, set);
    change(other);
    return CompareOperatorSets(set, other);
  };
  EXPECT_EQ(changed([](COperatorSet& s) { s.pValues[2] += 1.0; }), 0);  // flag 0: value not significant
  EXPECT_EQ(changed([](COperatorSet& s) { s.pValues[0] += 1.0; }), -2);
  EXPECT_EQ(changed([](COperatorSet& s) { s.pValues[4] -= 1.0; }), 2);  // flag 3
  // pValues[0] is 1.0, and 1.0 + 1e-201 rounds to 1.0 as a double, so the values are equal.
  EXPECT_EQ(changed([](COperatorSet& s) { s.pValues[0] = 1.0 + 1e-201; }), 0);
  // Operator 3 has flag 0; setting it to 1 is a flag difference, so the result is -2.
  EXPECT_EQ(changed([](COperatorSet& s) { s.pFreedom[2] = 1; }), -2);
  EXPECT_EQ(changed([](COperatorSet& s) { s.pTensors[1].SetJ(3); }), -1);
  EXPECT_EQ(changed([](COperatorSet& s) { s.pLeaves[0].sym = 5; }), -1);
  EXPECT_EQ(changed([](COperatorSet& s) { --s.nTensors; }), 1);

  // Matching: set B lists the operators of A in reverse order.
  COperatorSet reversed;
  CopyOperatorSet(reversed, set);
  std::reverse(reversed.pTensors.begin(), reversed.pTensors.end());
  // cross receives the index of the partner operator in the other set, or -1 if there is none.
  // reversed[0] is the original operator 6 and gets 5; reversed[3] is the original operator 3 and
  // gets 2.
  EXPECT_EQ(set.MatchOperators(reversed), -1);
  EXPECT_EQ(reversed.pTensors[0].cross, 5);
  EXPECT_EQ(reversed.pTensors[3].cross, 2);
  // Operators 1 and 2 (transposes) both match the first candidate, operator 1;
  // it keeps the last of them, and operator 2 stays unmatched.
  EXPECT_EQ(reversed.pTensors[4].cross, 0);
  EXPECT_EQ(reversed.pTensors[5].cross, 0);
  // Matching fills both sets: set[0] pairs with reversed[5], which is the original operator 1.
  EXPECT_EQ(set.pTensors[0].cross, 5);
  EXPECT_EQ(set.pTensors[1].cross, -1);
  COperatorSet empty;
  // Matching against an empty set resets every cross of the set to -1.
  EXPECT_EQ(set.MatchOperators(empty), -1);
  for (const TensorOperator& op : set.pTensors) EXPECT_EQ(op.cross, -1);
  EXPECT_EQ(sink_->Count(), 0u);

  // A tree outside the node table is reported once and matches nothing.
  reversed.pTensors[0].tree = 600;
  // Tree 600 lies outside the node table, so the call returns 0 and reversed[0] stays unmatched.
  EXPECT_EQ(set.MatchOperators(reversed), 0);
  EXPECT_EQ(sink_->Texts(), std::vector<std::string>{"Corrupted structure of vibrational tree. File CompareFull\n"});
  EXPECT_EQ(reversed.pTensors[0].cross, -1);
}

TEST_F(OperatorSetTest, CopiesKeepLeafFormsValuesAndSpinParts) {
  struct Case {
    const char* name;
    int withValues, leafSize;
  } cases[] = {{"potential_td", 1, 4}, {"phase_td", 0, 8}, {"hyperfine_td", 1, 12}, {"hamiltonian_td", 0, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COperatorSet set;
    ASSERT_EQ(ReadFixture(c.name, set), 1);
    set.withValues = c.withValues;
    COperatorSet copy;
    CopyOperatorSet(copy, set);
    EXPECT_EQ(copy.leafSize, c.leafSize);
    // Flags and values are copied only when withValues is nonzero; otherwise both vectors stay
    // empty.
    EXPECT_EQ(copy.pFreedom.empty(), c.withValues == 0);
    EXPECT_EQ(copy.pValues.empty(), c.withValues == 0);
    // The header is copied by hand so the formatted texts can differ only in what CopyOperatorSet
    // copied.
    copy.header = set.header;
    if (c.withValues) {
      EXPECT_EQ(FormatParameterFile(copy, 6), FormatParameterFile(set, 6));
    }
    EXPECT_EQ(copy.pHyperfine.size(), set.pHyperfine.size());
  }
}

TEST_F(OperatorSetTest, StructureLabelOfABuiltSetReadsBack) {
  // SetUp left no group table loaded, so Td is loaded from the tables directory into Group before
  // formatting.
  ASSERT_EQ(LoadGroupTable(Group, g_TablesDir, "Td"), 1);
  CVibrationalPattern pattern;
  pattern.m_dMinWavenumber = 0.0;
  pattern.m_dMaxWavenumber = 6200.0;
  pattern.m_dSeparation = 300.0;
  pattern.m_strWavenumbers = "2917|1534";
  pattern.m_strIrreps = "1|3";
  COperatorSet set;
  ASSERT_EQ(ReadTextInto(kTwoModeSet, set), 1);
  // The pattern's minimum, maximum and separation are written with six decimals, joined by
  // underscores and followed by the wavenumber string, to form header[2]. The irreps become
  // header[3].
  FormatPolyadStructureLabel(set, "GENERATION", Group, "P0_O2_P1_O1", pattern);
  EXPECT_EQ(set.header[1], "Td");
  EXPECT_EQ(set.header[2], "0.000000_6200.000000_300.000000_2917|1534");
  EXPECT_EQ(set.header[3], "1|3");
  const std::string text = FormatParameterFile(set, 6);
  const std::string headers = ">GENERATION\n>Td\n>0.000000_6200.000000_300.000000_2917|1534\n>1|3\n>P0_O2_P1_O1\n";
  // Only the beginning of the text is checked: the keyword line and the four header lines, ending
  // with the structure label.
  EXPECT_EQ(text.substr(0, headers.size()), headers);
}

}  // namespace
