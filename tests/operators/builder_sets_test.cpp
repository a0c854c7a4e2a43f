// The operator-set builder on whole patterns: ground-state Hamiltonians
// against the textbook constants of spherical and symmetric tops, every set
// type built and read back through the parameter-file reader, the tree
// expansion, the merging of transposes, appending, and refused builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "builder_test_support.h"
#include "operators/operator_orderings.h"
#include "operators/operator_set_builder.h"
#include "operators/parameter_file.h"
#include "operators/tree_walks.h"
#include "platform/recording_sink.h"
#include "quiet_standard_output.h"

namespace {

int Build(int maxRotDegree, int type, const CVibrationalPattern& pattern, int polyad, int upperPolyad,
          COperatorSet& set, int maxOrder, int irrepFilter = 1) {
  QuietStandardOutput quiet;
  return BuildOperatorSet(maxRotDegree, type, pattern, polyad, upperPolyad, set, maxOrder, irrepFilter);
}

VibTreeRun Tree(const COperatorSet& set, int t) {
  return VibTreeRun(set.pNodes.data() + static_cast<size_t>(t) * static_cast<size_t>(set.nodesPerTree),
                    static_cast<size_t>(set.nodesPerTree));
}

class BuilderSets : public ::testing::Test {
 protected:
  void TearDown() override { g_pCurrentGroup = &Group; }
};

// Ground state, Hamiltonian, the J = 0 operator dropped: the number of
// rotational constants of each order.
TEST_F(BuilderSets, GroundStateConstantsOfSphericalAndSymmetricTops) {
  struct Case {
    const char* group;
    int maxOrder;
    int count;
  };
  // Spherical top: B; D, Dt; H, H4t, H6t; L, L4t, L6t, L8t.
  // Symmetric top: B, C; DJ, DJK, DK and the Delta k = 3 term; HJ, HJK, HKJ,
  // HK, two Delta k = 3 terms and one Delta k = 6 term.
  const Case cases[] = {{"Td", 0, 1},  {"Td", 2, 3},  {"Td", 4, 6},  {"Td", 6, 10},
                        {"C3v", 0, 2}, {"C3v", 2, 6}, {"C3v", 4, 13}};
  for (const Case& c : cases) {
    ASSERT_TRUE(UseGroup(c.group));
    const CVibrationalPattern pattern = std::string(c.group) == "Td" ? TdPattern() : C3vPattern();
    COperatorSet set;
    ASSERT_EQ(Build(-1, kHamiltonian, pattern, 0, -1, set, c.maxOrder), 1);
    int groundState = 0;
    for (const TensorOperator& op : set.pTensors) {
      EXPECT_EQ(op.G(), 1);
      EXPECT_EQ(op.power(), 0);
      EXPECT_EQ(op.J() % 2, 0);
      groundState += op.power() == 0;
    }
    EXPECT_EQ(groundState, c.count) << c.group << " order " << c.maxOrder;
    // With maxRotDegree 0 and no J = 0 suppression the constant term appears.
    COperatorSet withConstant;
    ASSERT_EQ(Build(0, kHamiltonian, pattern, 0, -1, withConstant, c.maxOrder), 1);
    EXPECT_EQ(withConstant.nTensors, 1);
  }
}

// A built set whose trees and operators are consistent: every operator
// names a kept tree (leaf), every kept tree has an operator, every node
// irrep is in the product of its children's, each tree has one leaf per
// mode in mode order, no operator is repeated and (types 1, 2, 4, 5) no
// tree is the transpose of another.
void ExpectConsistent(const COperatorSet& set, const std::string& label) {
  SCOPED_TRACE(label);
  const GROUP_TABLE& group = *g_pCurrentGroup;
  const bool oneMode = set.NumberVibrMods < 2;
  const int items = oneMode ? set.nLeaves : set.nTrees;
  std::vector<int> used(static_cast<size_t>(items), 0);
  std::set<std::vector<std::uint32_t>> distinct;
  for (size_t i = 0; i < set.pTensors.size(); ++i) {
    const TensorOperator& op = set.pTensors[i];
    const int item = oneMode ? op.tree : op.tree / set.nodesPerTree;
    ASSERT_TRUE(oneMode || op.tree % set.nodesPerTree == 0);
    ASSERT_GE(item, oneMode ? 0 : 1);
    ASSERT_LT(item, items);
    ++used[static_cast<size_t>(item)];
    std::vector<std::uint32_t> key{op.r, static_cast<std::uint32_t>(op.tree), op.info};
    if (set.type == kHyperfine) {
      key.push_back(set.pHyperfine[i].spin);
      key.push_back(static_cast<std::uint32_t>(set.pHyperfine[i].rotationalDegree));
    }
    EXPECT_TRUE(distinct.insert(key).second) << "operator " << i << " repeated";
    // The derived fields agree with the tree.
    if (set.type != kFunction && set.type != kPotential) {
      int w = 0, D = 1, parity = 0;
      ASSERT_EQ(SumTreePowers(oneMode ? VibTreeRun() : Tree(set, item), oneMode ? VibLeafReference(item) : 0, set.type,
                              VibLeafTable(set.pLeaves), w, D, parity),
                1);
      EXPECT_EQ(op.power(), w % 16);
      EXPECT_EQ(op.Diag(), D);
      EXPECT_EQ(op.parity(), parity & 1);
    }
  }
  if (oneMode) return;
  const bool pairs = set.type != kFunction && set.type != kPotential;
  for (int t = 1; t < set.nTrees; ++t) {
    EXPECT_GT(used[static_cast<size_t>(t)], 0) << "tree " << t << " without operator";
    const VibTreeRun run = Tree(set, t);
    for (const VIB_TREE_NODE& node : run) {
      auto symOf = [&](int child) {
        if (child >= 0) return static_cast<int>(run[static_cast<size_t>(child)].sym);
        const VibrationalLeaf& leaf = set.pLeaves[static_cast<size_t>(VibLeafIndex(child))];
        return pairs ? leaf.sym : static_cast<int>(VibWordSym(leaf.first));
      };
      EXPECT_TRUE(group.ProductMask(symOf(node.right), symOf(node.left)) & (1 << (node.sym - 1)));
    }
    std::vector<int> leaves;
    ASSERT_EQ(CollectTreeLeaves(run, 0, leaves), 1);
    ASSERT_EQ(static_cast<int>(leaves.size()), set.NumberVibrMods);
    for (int m = 0; m < set.NumberVibrMods; ++m)
      EXPECT_EQ(VibWordModeSym(set.pLeaves[static_cast<size_t>(leaves[static_cast<size_t>(m)])].first),
                static_cast<unsigned>(set.pModes[static_cast<size_t>(m)]));
    const bool merged = set.type == kHamiltonian || set.type == kGeneration || set.type == kTransitionIR ||
                        set.type == kTransitionRaman;
    if (!merged) continue;
    for (int u = 1; u < t; ++u) {
      int direct = 0;
      EXPECT_NE(CompareVibTreesReprDeep(0, 0, Tree(set, u), run, VibLeafTable(set.pLeaves), VibLeafTable(set.pLeaves),
                                        direct),
                0)
          << "trees " << u << " and " << t << " are transposes";
    }
  }
}

// Writes the set as a parameter file the way its callers do (one-mode leaf
// numbers made 1-based) and reads it back.
void ExpectParameterFileRoundTrip(COperatorSet& set, const CVibrationalPattern& pattern, const std::string& label) {
  SCOPED_TRACE(label);
  if (set.NumberVibrMods < 2)
    for (TensorOperator& op : set.pTensors) ++op.tree;
  FormatPolyadStructureLabel(set, OperatorSetKeyword(set.type, 0), *g_pCurrentGroup, label, pattern);
  set.path =
      (std::filesystem::temp_directory_path() / ("pelk_builder_" + std::to_string(::getpid()) + "_" + label + ".par"))
          .string();
  ASSERT_EQ(WriteParameterFile(set, 6), 1);
  COperatorSet back;
  ASSERT_EQ(ReadParameterFile(back, set.path), 1);
  std::filesystem::remove(set.path);
  ASSERT_EQ(back.type, set.type);
  ASSERT_EQ(back.nTensors, set.nTensors);
  if (set.NumberVibrMods >= 2) {
    ASSERT_EQ(back.nTrees, set.nTrees);
  }
  for (size_t i = 0; i < set.pTensors.size(); ++i) {
    const TensorOperator &a = set.pTensors[i], &b = back.pTensors[i];
    EXPECT_EQ(b.tree, a.tree) << i;
    EXPECT_EQ(b.J(), a.J()) << i;
    EXPECT_EQ(b.K(), a.K()) << i;
    EXPECT_EQ(b.GR(), a.GR()) << i;
    EXPECT_EQ(b.N(), a.N()) << i;
    EXPECT_EQ(b.G(), a.G()) << i;
    EXPECT_EQ(b.order(), a.order()) << i;
    if (set.type == kFunction || set.type == kPotential) continue;
    EXPECT_EQ(b.info, a.info) << i;
    if (set.type == kHyperfine) {
      EXPECT_EQ(back.pHyperfine[i].spin, set.pHyperfine[i].spin) << i;
      EXPECT_EQ(back.pHyperfine[i].rotationalDegree, set.pHyperfine[i].rotationalDegree) << i;
    }
  }
  // The same text again, but for the leaf count of the size line (the
  // builder keeps the leaves of dropped trees).
  auto withoutSizeLine = [](std::string text) {
    const size_t start = text.find('\n', 0);
    size_t at = start;
    for (int line = 1; line < 5; ++line) at = text.find('\n', at + 1);
    const size_t end = text.find('\n', at + 1);
    return text.erase(at, end - at);
  };
  EXPECT_EQ(withoutSizeLine(FormatParameterFile(back, 6)), withoutSizeLine(FormatParameterFile(set, 6)));
}

TEST_F(BuilderSets, EverySetTypeBuildsAndReadsBack) {
  struct Case {
    int type, polyad, upper, maxOrder;
  };
  const Case cases[] = {{kHamiltonian, 1, -1, 2}, {kGeneration, 1, -1, 2},     {kFunction, 2, -1, 3},
                        {kTransitionIR, 0, 1, 1}, {kTransitionRaman, 0, 1, 1}, {kPotential, 2, -1, 2},
                        {kHyperfine, 1, -1, 0}};
  for (const char* name : {"Td", "C3v"}) {
    ASSERT_TRUE(UseGroup(name));
    for (const Case& c : cases) {
      CVibrationalPattern pattern = std::string(name) == "Td" ? TdPattern() : C3vPattern();
      if (c.type == kPotential) {
        ASSERT_TRUE(pattern.EnumerateQuantaVectors());
      }
      COperatorSet set;
      const std::string label = std::string(name) + "_" + OperatorSetKeyword(c.type, 0);
      ASSERT_EQ(Build(-1, c.type, pattern, c.polyad, c.upper, set, c.maxOrder), 1) << label;
      // Hyperfine operators exist for Td only.
      if (c.type != kHyperfine || std::string(name) == "Td") {
        EXPECT_GT(set.nTensors, 0) << label;
      }
      EXPECT_EQ(static_cast<int>(set.pNodes.size()), set.nTrees * set.nodesPerTree);
      for (const TensorOperator& op : set.pTensors) {
        EXPECT_EQ(op.order(), c.polyad);
        EXPECT_EQ(op.cross, 0);
        if (c.type == kTransitionIR) {
          const auto& dipole = Group.ReprOperatDipMom;
          EXPECT_NE(std::find(dipole.begin(), dipole.end(), op.G()), dipole.end());
          EXPECT_EQ(op.extra(), c.upper);
        }
        if (c.type == kPotential) {
          EXPECT_EQ(op.G(), 1);
        }
        if (c.type == kHamiltonian || c.type == kGeneration) {
          EXPECT_LE(op.J() + op.power() - 2, c.maxOrder);
        }
      }
      ExpectConsistent(set, label);
      ExpectParameterFileRoundTrip(set, pattern, label);
    }
  }
}

// Two modes, one node: mode 1 offers an E and an A1 leaf, mode 2 an E
// leaf. Copies go to the end of the batch, irreps ascending.
TEST_F(BuilderSets, TreeExpansionOrder) {
  ASSERT_TRUE(UseGroup("Td"));
  constexpr int A1 = 1, A2 = 2, E = 3;
  COperatorSet set;
  set.type = kHamiltonian;
  set.NumberVibrMods = 2;
  set.nodesPerTree = 1;
  set.nTrees = 1;
  set.pNodes.resize(1);
  int counter = 0, nodes = 0;
  BuildBalancedVibTree(set.pNodes.data(), counter, 1, 2, nodes);
  const std::vector<ModeLeafEntry> table{{1, 7, E}, {2, 9, E}, {1, 8, A1}};
  ASSERT_EQ(AppendTree(set, table), 4);
  set.nTrees += 4;
  struct Expected {
    int left, right, sym;
  };
  const Expected expected[] = {{7, 9, A1}, {8, 9, E}, {7, 9, A2}, {7, 9, E}};
  for (int t = 1; t < set.nTrees; ++t) {
    const VIB_TREE_NODE& root = set.pNodes[static_cast<size_t>(t)];
    EXPECT_EQ(VibLeafIndex(root.left), expected[t - 1].left) << t;
    EXPECT_EQ(VibLeafIndex(root.right), expected[t - 1].right) << t;
    EXPECT_EQ(root.sym, expected[t - 1].sym) << t;
  }
  // Three modes: one tree per combination of entries and node irreps
  // (E x E x F2 = (A1 + A2 + E) x F2 = F2 + F1 + F1 + F2).
  COperatorSet three;
  three.NumberVibrMods = 3;
  three.nodesPerTree = 2;
  three.nTrees = 1;
  three.pNodes.resize(2);
  counter = 0;
  BuildBalancedVibTree(three.pNodes.data(), counter, 1, 3, nodes);
  EXPECT_EQ(AppendTree(three, {{1, 0, E}, {2, 1, E}, {3, 2, 5}}), 4);
}

TEST_F(BuilderSets, AppendingAddsThePolyadsOfLaterCalls) {
  ASSERT_TRUE(UseGroup("Td"));
  const CVibrationalPattern pattern = TdPattern();
  COperatorSet set;
  ASSERT_EQ(Build(-1, kHamiltonian, pattern, 0, -1, set, 2), 1);
  const int ground = set.nTensors, groundTrees = set.nTrees;
  ASSERT_EQ(Build(-1, 0, pattern, 1, -1, set, 2), 1);
  COperatorSet dyad;
  ASSERT_EQ(Build(-1, kHamiltonian, pattern, 1, -1, dyad, 2), 1);
  ASSERT_EQ(set.nTensors, ground + dyad.nTensors);
  EXPECT_EQ(set.nTrees, groundTrees + dyad.nTrees - 1);
  for (int i = 0; i < set.nTensors; ++i) EXPECT_EQ(set.pTensors[static_cast<size_t>(i)].order(), i < ground ? 0 : 1);
  ExpectConsistent(set, "appended");
}

TEST_F(BuilderSets, WithoutLimitEveryPairAndEveryTotalIrrep) {
  ASSERT_TRUE(UseGroup("Td"));
  const CVibrationalPattern pattern = TdPattern();
  COperatorSet set;
  ASSERT_EQ(Build(0, kHamiltonian, pattern, 2, -1, set, -1), 1);
  std::set<int> irreps;
  for (const TensorOperator& op : set.pTensors) {
    EXPECT_EQ(op.J(), 0);
    irreps.insert(op.G());
    // J = 0: the total irrep is the vibrational one.
    EXPECT_EQ(op.G(), Tree(set, op.tree / set.nodesPerTree)[0].sym);
  }
  EXPECT_EQ(irreps, (std::set<int>{1, 2, 3, 4, 5}));
  ExpectConsistent(set, "no limit");
}

// One E mode, the state v = 2 with its words (20)E and (11)A1: the leaves
// ((20)E (11)A1)E and ((11)A1 (20)E)E are one operator and its transpose,
// of which one is kept, as trees and their transposes are.
TEST_F(BuilderSets, OneModeSetsKeepOneOfALeafAndItsTranspose) {
  ASSERT_TRUE(UseGroup("C3v"));
  const CVibrationalPattern pattern = MakePattern({1000.0}, {3}, 2100.0, 100.0);
  COperatorSet set;
  ASSERT_EQ(Build(-1, kHamiltonian, pattern, 2, -1, set, 2), 1);
  // E x E = A1 + A2 + E, E x A1 = E, A1 x A1 = A1: 3 + 1 + 1 after merging.
  ASSERT_EQ(set.nLeaves, 5);
  for (int a = 0; a < set.nLeaves; ++a)
    for (int b = a + 1; b < set.nLeaves; ++b)
      EXPECT_NE(
          CompareVibLeaves(TransposeVibLeaf(set.pLeaves[static_cast<size_t>(a)]), set.pLeaves[static_cast<size_t>(b)]),
          0);
  ExpectConsistent(set, "one mode");
  ExpectParameterFileRoundTrip(set, pattern, "one_mode");
}

TEST_F(BuilderSets, RefusedBuildsReportAndReturnZero) {
  ASSERT_TRUE(UseGroup("Td"));
  const CVibrationalPattern pattern = TdPattern();
  const CVibrationalPattern oneMode = MakePattern({1000.0}, {3}, 2100.0, 100.0);
  ScopedRecordingSink sink;
  COperatorSet set;
  EXPECT_EQ(Build(-1, 9, pattern, 0, -1, set, 2), 0);
  EXPECT_EQ(Build(-1, 0, pattern, 0, -1, set, 2), 0);  // nothing to append to
  EXPECT_EQ(Build(-1, kHamiltonian, pattern, 40, -1, set, 2), 0);
  EXPECT_NE(sink->Last().find("polyad 40"), std::string::npos);
  EXPECT_EQ(Build(-1, kHamiltonian, pattern, 0, -1, set, -2), 0);
  ASSERT_EQ(Build(-1, kHamiltonian, pattern, 0, -1, set, 2), 1);
  EXPECT_EQ(Build(-1, 0, oneMode, 0, -1, set, 2), 0);  // another number of modes
  EXPECT_EQ(Build(600, kHamiltonian, pattern, 0, -1, set, 2), 0);
  EXPECT_EQ(sink->Count(), 6u);
  for (const std::string& text : sink->Texts()) EXPECT_FALSE(text.empty());
}

TEST_F(BuilderSets, TreeWalks) {
  ASSERT_TRUE(UseGroup("Td"));
  constexpr int A1 = 1, E = 3, F1 = 4, F2 = 5;
  auto word = [](unsigned mode, unsigned sym, unsigned q1) { return PackVibWord({1, mode, sym, q1, 0, 0, 0, 0}); };
  const std::vector<VibrationalLeaf> leaves{
      {word(F2, F2, 1), word(F2, F2, 1), F1},  // power 1 to 1, equal irreps
      {word(A1, A1, 0), word(A1, A1, 0), A1},  // inactive
      {word(E, E, 1), word(E, A1, 0), E},      // power 1 to 0
  };
  // ((leaf 0, leaf 1), leaf 2)
  std::vector<VIB_TREE_NODE> run(2);
  run[0] = {1, VibLeafReference(2), F1};
  run[1] = {VibLeafReference(0), VibLeafReference(1), F1};
  std::vector<int> order;
  ASSERT_EQ(CollectTreeLeaves(run, 0, order), 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  int degree = 0, diagonal = 1, parity = 0;
  ASSERT_EQ(SumTreePowers(run, 0, kHamiltonian, leaves, degree, diagonal, parity), 1);
  EXPECT_EQ(degree, 3);
  EXPECT_EQ(diagonal, 0);
  EXPECT_EQ(parity, 1);  // only F1 is odd
  int symmetry = -1;
  ASSERT_EQ(GetTreeSymmetry(run, 0, kHamiltonian, leaves, symmetry), 1);
  EXPECT_EQ(symmetry, 1);  // leaf 2 is neither inactive nor a diagonal quantum
  symmetry = -1;
  ASSERT_EQ(GetTreeSymmetry(run, 1, kHamiltonian, leaves, symmetry), 1);
  EXPECT_EQ(symmetry, F2);
  symmetry = -1;
  ASSERT_EQ(GetTreeSymmetry(run, 0, kTransitionIR, leaves, symmetry), 1);
  EXPECT_EQ(symmetry, F2);  // leaves 1 and 2 end in power 0
  symmetry = -1;
  ASSERT_EQ(GetTreeSymmetry(run, 0, kFunction, leaves, symmetry), 1);
  EXPECT_EQ(symmetry, -1);
  // A child that points back up, or past the leaf table, is refused.
  run[1].left = 0;
  EXPECT_EQ(CollectTreeLeaves(run, 0, order), 0);
  EXPECT_EQ(SumTreePowers(run, 0, kHamiltonian, leaves, degree, diagonal, parity), 0);
  run[1].left = VibLeafReference(3);
  EXPECT_EQ(SumTreePowers(run, 0, kHamiltonian, leaves, degree, diagonal, parity), 0);
}

}  // namespace
