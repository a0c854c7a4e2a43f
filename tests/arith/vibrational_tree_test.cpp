#include "arith/vibrational_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "arith/group_table.h"
#include "group_tables_dir.h"
#include "platform/recording_sink.h"

namespace {

// Td irreps.
constexpr unsigned kA1 = 1, kA2 = 2, kE = 3, kF1 = 4, kF2 = 5;

VIB_WORD Word(unsigned mode, unsigned sym, unsigned q1, unsigned q2 = 0, unsigned q3 = 0, unsigned l = 0) {
  return PackVibWord({.kind = 1, .modeSym = mode, .sym = sym, .q1 = q1, .q2 = q2, .q3 = q3, .l = l});
}

VIB_TREE_NODE Node(int left, int right, int sym = kA1) {
  VIB_TREE_NODE n;
  n.left = left;
  n.right = right;
  n.sym = static_cast<std::int8_t>(sym);
  return n;
}

class VibrationalTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_TablesDir = CommittedTablesDir();
    FreeGroupTable(td_);
    loaded_ = LoadGroupTable(td_, g_TablesDir, "Td") == 1;
  }
  static void TearDownTestSuite() {
    FreeGroupTable(td_);
    g_pCurrentGroup = &Group;
  }
  void SetUp() override {
    ASSERT_TRUE(loaded_);
    g_pCurrentGroup = &td_;
  }

  static GROUP_TABLE td_;
  static bool loaded_;

  // A leaf table of a two-mode set (modes E and F2).
  std::vector<VibrationalLeaf> leaves_ = {
      {Word(kE, kE, 1, 0), Word(kE, kE, 1, 0), kA1},            // 0: diagonal
      {Word(kF2, kF2, 1, 0, 0), Word(kF2, kF2, 1, 0, 0), kA1},  // 1: diagonal
      {Word(kF2, kA1, 2, 0, 0), Word(kF2, kF2, 1, 0, 0), kF2},  // 2
      {Word(kF2, kF2, 1, 0, 0), Word(kF2, kA1, 2, 0, 0), kF2},  // 3: transpose of 2
      {Word(kE, kA1, 2, 0), Word(kE, kE, 1, 0), kE},            // 4: transpose missing
      {Word(kF2, kF2, 2, 1, 0), Word(kF2, kF2, 1, 0, 0), kF2},  // 5: power 3 first word
      {Word(kF2, kF2, 2, 1, 0), Word(kF2, kF2, 2, 1, 0), kA1},  // 6: power 3, diagonal
      {Word(kF2, kF2, 1, 0, 0), Word(kF2, kF2, 2, 1, 0), kF2},  // 7: transpose of 5
      {Word(kE, kE, 1, 0), Word(kE, kA1, 1, 1), kE},            // 8
      {Word(kF2, kA1, 2, 0, 0), Word(kF2, kF2, 2, 1, 0), kF2},  // 9: leaf 2 with another second word
  };
};
GROUP_TABLE VibrationalTreeTest::td_;
bool VibrationalTreeTest::loaded_ = false;

TEST_F(VibrationalTreeTest, BalancedLayoutsForTwoToFiveLeaves) {
  struct Case {
    int leaves;
    std::vector<std::pair<int, int>> nodes;
  };
  const Case cases[] = {
      {2, {{-1, -2}}},
      {3, {{1, -3}, {-1, -2}}},
      {4, {{1, 2}, {-1, -2}, {-3, -4}}},
      {5, {{1, 3}, {2, -3}, {-1, -2}, {-4, -5}}},
  };
  for (const Case& c : cases) {
    std::vector<VIB_TREE_NODE> run(c.nodes.size());
    int counter = 0, count = -1;
    BuildBalancedVibTree(run.data(), counter, 1, c.leaves, count);
    EXPECT_EQ(count, c.leaves - 1);
    for (size_t i = 0; i < run.size(); ++i) {
      EXPECT_EQ(run[i].left, c.nodes[i].first) << c.leaves << " leaves, node " << i;
      EXPECT_EQ(run[i].right, c.nodes[i].second) << c.leaves << " leaves, node " << i;
    }
  }
}

// For any leaf count the layout is a pre-order tree of count - 1 nodes whose
// leaves read 1..count from left to right, the left half never the smaller.
TEST_F(VibrationalTreeTest, BalancedLayoutIsPreOrderWithLeavesInModeOrder) {
  for (int leaves = 2; leaves <= 40; ++leaves) {
    std::vector<VIB_TREE_NODE> run(leaves - 1);
    int counter = 0, count = 0;
    BuildBalancedVibTree(run.data(), counter, 1, leaves, count);
    ASSERT_EQ(count, leaves - 1);
    std::vector<int> order;
    int nextNode = 0;
    std::function<int(int)> walk = [&](int node) -> int {
      EXPECT_EQ(node, nextNode++) << "not pre-order";
      int sizes[2];
      int* size = sizes;
      for (int child : {run[node].left, run[node].right}) {
        if (child < 0) {
          order.push_back(-child);
          *size++ = 1;
        } else {
          *size++ = walk(child);
        }
      }
      EXPECT_GE(sizes[0], sizes[1]);
      EXPECT_LE(sizes[0] - sizes[1], 1);
      return sizes[0] + sizes[1];
    };
    ASSERT_EQ(walk(0), leaves);
    for (int i = 0; i < leaves; ++i) ASSERT_EQ(order[i], i + 1);
  }
}

TEST_F(VibrationalTreeTest, GrowthKeepsTheUsedNodesAndZeroesTheRest) {
  std::vector<VIB_TREE_NODE> table(5000, Node(7, 8, 3));
  int capacity = 5000;
  // Room left: nothing happens.
  ASSERT_EQ(GrowVibTreeArray(table, 10, 4989, capacity), 1);
  EXPECT_EQ(capacity, 5000);
  EXPECT_EQ(table.size(), 5000u);
  // No room: the table becomes count + 5000.
  ASSERT_EQ(GrowVibTreeArray(table, 10, 4990, capacity), 1);
  EXPECT_EQ(capacity, 9990);
  ASSERT_EQ(table.size(), 9990u);
  EXPECT_EQ(table[4989].left, 7);
  EXPECT_EQ(table[4990].left, 0);
  EXPECT_EQ(table[9989].sym, 0);
  // A request beyond one step grows by as many steps as it needs.
  ASSERT_EQ(GrowVibTreeArray(table, 12000, 9990, capacity), 1);
  EXPECT_EQ(capacity, 9990 + 15000);
  EXPECT_EQ(table.size(), 24990u);
  EXPECT_EQ(table[4989].right, 8);
  EXPECT_EQ(table[9989].right, 0);
}

TEST_F(VibrationalTreeTest, LeafTextRoundTripsAndRejectsMalformedText) {
  const VibrationalLeaf leaf{Word(kF2, kA1, 2, 0, 0), Word(kF2, kF1, 2, 1, 0, 1), kF2};
  const std::string text = FormatVibLeaf(2, leaf.first, leaf.second, leaf.sym);
  EXPECT_EQ(text, "(2000A1 2101F1)F2");
  const std::string withTail = text + "(";
  const char* cursor = withTail.c_str();
  VibrationalLeaf back;
  ASSERT_EQ(ParseVibTreeLeaf(cursor, back, kF2, 2), 1);
  EXPECT_EQ(CompareVibLeaves(back, leaf), 0);
  EXPECT_EQ(*cursor, '(');

  const VIB_WORD ground = Word(kE, kA1, 0, 0);
  EXPECT_EQ(FormatVibLeaf(1, ground, ground, kA1), "N ");
  EXPECT_EQ(FormatVibLeaf(2, ground, ground, kA1), "(00A1 00A1)A1");
  // Style 1 reaches the words too: a ground word alone prints "n ".
  EXPECT_EQ(FormatVibLeaf(1, ground, Word(kE, kE, 1, 0), kE), "(n  10E )E ");

  for (const char* bad : {"(2000A1_2101F1)F2", "(2000A1 2101F1F2", "(2000A1 2101F1)G2", "(2000Q1 2101F1)F2"}) {
    const char* c = bad;
    EXPECT_EQ(ParseVibTreeLeaf(c, back, kF2, 2), 0) << bad;
  }

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  PrintVibLeaf(file, 2, leaf.first, leaf.second, leaf.sym);
  std::rewind(file);
  char buffer[64] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, n), text);
}

TEST_F(VibrationalTreeTest, LeafHelpers) {
  EXPECT_TRUE(IsDiagonalVibLeaf(leaves_[0]));
  EXPECT_FALSE(IsDiagonalVibLeaf(leaves_[2]));
  EXPECT_EQ(CompareVibLeaves(TransposeVibLeaf(leaves_[2]), leaves_[3]), 0);
  VibrationalLeaf copy;
  CopyVibLeaf(copy, leaves_[5]);
  EXPECT_EQ(CompareVibLeaves(copy, leaves_[5]), 0);
  EXPECT_EQ(copy.sym, leaves_[5].sym);
  // Leaves compare by first word, second word, then sym.
  EXPECT_LT(CompareVibLeaves(leaves_[3], leaves_[5]), 0);
  EXPECT_EQ(CompareVibLeaves({leaves_[2].first, leaves_[2].second, kF1}, leaves_[2]), kF1 - kF2);
}

// Orderings of two-mode trees (one node each), by the leaf pairs they hold.
TEST_F(VibrationalTreeTest, OrderingsOfTreesWithTheSameShape) {
  auto run = [](int left, int right, int sym = kA1) { return std::vector<VIB_TREE_NODE>{Node(~left, ~right, sym)}; };
  const VibLeafTable leaves(leaves_);
  // Trees that differ only in the quanta of the second words: (0, 2) and (0, 9).
  const auto a = run(0, 2, kF2), b = run(0, 9, kF2);
  EXPECT_EQ(CompareVRepr(0, 0, a, b, leaves, leaves), 0);
  EXPECT_EQ(CompareVPower(0, 0, a, b, leaves, leaves, true), 0);
  EXPECT_EQ(CompareVPower(0, 0, a, b, leaves, leaves, false), 2);  // power 3 before power 1
  EXPECT_NE(CompareFull(0, 0, a, b, leaves, leaves), 0);
  // Higher power first: a right leaf of power 3 against one of power 2.
  const auto c = run(0, 5, kF2), d = run(0, 2, kF2);
  EXPECT_LT(CompareVPower(0, 0, c, d, leaves, leaves, true), 0);
  EXPECT_LT(CompareVPowerWords(0, 0, c, d, leaves, leaves, true), 0);
  // The node's sym decides after the children, but not for the power orderings.
  const auto e = run(0, 1, kA1), f = run(0, 1, kE);
  EXPECT_EQ(CompareVRepr(0, 0, e, f, leaves, leaves), kA1 - kE);
  EXPECT_EQ(CompareFull(0, 0, e, f, leaves, leaves), kA1 - kE);
  EXPECT_EQ(CompareVPower(0, 0, e, f, leaves, leaves, true), 0);
  EXPECT_EQ(CompareVPowerWords(0, 0, e, f, leaves, leaves, false), 0);
  // Left before right.
  const auto g = run(8, 2, kF2), h = run(0, 5, kF2);
  EXPECT_EQ(CompareVRepr(0, 0, g, h, leaves, leaves), kE - kA1);
  // One-mode sets: the top references are leaf references.
  EXPECT_EQ(CompareFull(~2, ~3, {}, {}, leaves, leaves), CompareVibLeaves(leaves_[2], leaves_[3]));
  EXPECT_EQ(CompareVRepr(~2, ~5, {}, {}, leaves, leaves), 0);
}

TEST_F(VibrationalTreeTest, DeepComparisonFindsTransposedTrees) {
  const VibLeafTable leaves(leaves_);
  // Five modes: node 1's left child is node 2 of the run, wherever the run
  // sits in the table.
  std::vector<VIB_TREE_NODE> table(8);
  int counter = 0, count = 0;
  BuildBalancedVibTree(table.data() + 4, counter, 1, 5, count);
  EXPECT_EQ(table[4].left, 1);
  EXPECT_EQ(table[5].left, 2);
  std::span<VIB_TREE_NODE> run(table.data() + 4, 4);
  const int leafOf[5] = {0, 1, 2, 6, 5};  // leaf indices of modes 1..5
  for (VIB_TREE_NODE& n : run) {
    if (n.left < 0) n.left = ~leafOf[-n.left - 1];
    if (n.right < 0) n.right = ~leafOf[-n.right - 1];
    n.sym = kF2;
  }
  int success = 0;
  const std::vector<VIB_TREE_NODE> transposed = TransposeVibTree(run, leaves, success);
  ASSERT_EQ(success, 1);
  ASSERT_EQ(transposed.size(), 4u);
  EXPECT_EQ(transposed[1].right, ~3);  // leaf 2 became its transpose 3
  EXPECT_EQ(transposed[3].right, ~7);

  int direct = 0;
  EXPECT_EQ(CompareVibTreesReprDeep(0, 0, run, transposed, leaves, leaves, direct), 0);
  EXPECT_NE(direct, 0);
  EXPECT_NE(CompareVibTreesReprDeep(0, 0, run, run, leaves, leaves, direct = 0), 0);

  // A tree of diagonal leaves is its own transpose and equal to it.
  const std::vector<VIB_TREE_NODE> diagonal = {Node(1, ~6), Node(~0, ~1)};
  EXPECT_EQ(CompareVibTreesReprDeep(0, 0, diagonal, diagonal, leaves, leaves, direct = 0), 0);
  EXPECT_EQ(direct, 0);

  // Transposing twice gives the tree back.
  const std::vector<VIB_TREE_NODE> twice = TransposeVibTree(transposed, leaves, success);
  ASSERT_EQ(success, 1);
  EXPECT_EQ(CompareFull(0, 0, twice, run, leaves, leaves), 0);

  // A leaf without its transpose in the table keeps its reference.
  const std::vector<VIB_TREE_NODE> lonely = {Node(~4, ~1)};
  const std::vector<VIB_TREE_NODE> partly = TransposeVibTree(lonely, leaves, success);
  EXPECT_EQ(success, 0);
  EXPECT_EQ(partly[0].left, ~4);
  EXPECT_EQ(partly[0].right, ~1);
}

// Trees of different shapes, or references outside the run or the leaf
// table, are reported with the name of the ordering; the comparison returns
// a fixed order and the caller's flag, and nothing ends the process.
TEST_F(VibrationalTreeTest, CorruptTreesAreReportedByName) {
  const VibLeafTable leaves(leaves_);
  const std::vector<VIB_TREE_NODE> twoModes = {Node(~0, ~1)};
  const std::vector<VIB_TREE_NODE> threeModes = {Node(1, ~2), Node(~0, ~1)};
  const std::vector<VIB_TREE_NODE> outsideRun = {Node(5, ~1)};
  const std::vector<VIB_TREE_NODE> backwards = {Node(~0, 0)};
  const std::vector<VIB_TREE_NODE> outsideLeaves = {Node(~0, ~40)};
  using Ordering = std::function<int(VibTreeRun, VibTreeRun, bool*)>;
  struct Case {
    const char* name;
    Ordering compare;
  };
  const Case orderings[] = {
      {"CompareVRepr",
       [&](VibTreeRun a, VibTreeRun b, bool* f) { return CompareVRepr(0, 0, a, b, leaves, leaves, f); }},
      {"CompareVPower",
       [&](VibTreeRun a, VibTreeRun b, bool* f) { return CompareVPower(0, 0, a, b, leaves, leaves, true, f); }},
      {"CompareVPower",
       [&](VibTreeRun a, VibTreeRun b, bool* f) { return CompareVPowerWords(0, 0, a, b, leaves, leaves, false, f); }},
      {"CompareFull", [&](VibTreeRun a, VibTreeRun b, bool* f) { return CompareFull(0, 0, a, b, leaves, leaves, f); }},
      {"CompareVRepr",
       [&](VibTreeRun a, VibTreeRun b, bool* f) {
         int direct = 0;
         return CompareVibTreesReprDeep(0, 0, a, b, leaves, leaves, direct, f);
       }},
  };
  struct Shape {
    const std::vector<VIB_TREE_NODE>* a;
    const std::vector<VIB_TREE_NODE>* b;
    bool corrupt;
  };
  const Shape shapes[] = {
      {&twoModes, &twoModes, false},     {&threeModes, &threeModes, false}, {&threeModes, &twoModes, true},
      {&twoModes, &threeModes, true},    {&outsideRun, &outsideRun, true},  {&backwards, &twoModes, true},
      {&outsideLeaves, &twoModes, true},
  };
  for (const Case& ordering : orderings) {
    for (const Shape& shape : shapes) {
      ScopedRecordingSink sink;
      bool corrupted = false;
      const int result = ordering.compare(*shape.a, *shape.b, &corrupted);
      EXPECT_EQ(corrupted, shape.corrupt) << ordering.name;
      if (!shape.corrupt) {
        EXPECT_EQ(sink->Count(), 0u);
        continue;
      }
      ASSERT_EQ(sink->Count(), 1u);
      EXPECT_EQ(sink->Last(), std::string("Corrupted structure of vibrational tree. File ") + ordering.name + "\n");
      // The fixed order is antisymmetric, so sorts stay well defined; a flag
      // already set silences the repeat.
      const int reverse = ordering.compare(*shape.b, *shape.a, &corrupted);
      EXPECT_EQ((reverse > 0) - (reverse < 0), (result < 0) - (result > 0));
      EXPECT_EQ(sink->Count(), 1u);
    }
  }
  // Without a flag the message is still shown.
  ScopedRecordingSink sink;
  EXPECT_NE(CompareFull(0, 0, threeModes, twoModes, leaves, leaves), 0);
  EXPECT_EQ(sink->Count(), 1u);
}

TEST_F(VibrationalTreeTest, PackingNumbersTreesAndSharesEqualSubtrees) {
  // Three five-mode trees: tree 1 equals tree 0, tree 2 differs only in the
  // root's sym.
  std::vector<VIB_TREE_NODE> trees(12);
  for (int t = 0; t < 3; ++t) {
    int counter = 0, count = 0;
    BuildBalancedVibTree(trees.data() + 4 * t, counter, 1, 5, count);
    for (int i = 0; i < 4; ++i) trees[4 * t + i].sym = static_cast<std::int8_t>(t == 2 && i == 0 ? kE : kF2);
  }
  std::vector<int> roots;
  std::vector<VIB_TREE_NODE> shared;
  ASSERT_EQ(PackVibTrees(trees, 3, 4, roots, shared), 1);
  // Pre-order positions: root 0, node 1 at 1, node 2 at 2 (leaves 3, 4),
  // leaf 3 at 5, node 3 at 6 (leaves 7, 8).
  const int expected[4][3] = {{0, 1, 6}, {1, 2, 5}, {2, 3, 4}, {6, 7, 8}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(trees[i].entry, expected[i][0]) << i;
    EXPECT_EQ(trees[i].leftStart, expected[i][1]) << i;
    EXPECT_EQ(trees[i].rightStart, expected[i][2]) << i;
  }
  // Children are stored before their parents: node 2, node 1, node 3, root;
  // the second tree adds nothing, the third only its root.
  ASSERT_EQ(shared.size(), 5u);
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0], 3);
  EXPECT_EQ(roots[1], 3);
  EXPECT_EQ(roots[2], 4);
  EXPECT_EQ(shared[3].left, 1);
  EXPECT_EQ(shared[3].right, 2);
  EXPECT_EQ(shared[1].left, 0);
  EXPECT_EQ(shared[1].right, -3);
  EXPECT_EQ(shared[4].left, 1);
  EXPECT_EQ(shared[4].sym, kE);
  EXPECT_EQ(shared[3].entry, 0);
  EXPECT_EQ(shared[2].entry, 6);
  for (int t = 0; t < 3; ++t)
    EXPECT_EQ(CompareStoredVibTrees(VibTreeRun(trees).subspan(4 * t, 4), 0, shared, roots[t]), 0);
  EXPECT_NE(CompareStoredVibTrees(VibTreeRun(trees).subspan(0, 4), 0, shared, roots[2]), 0);

  // A tree whose reference leaves its run is refused.
  ScopedRecordingSink sink;
  trees[1].left = 9;
  EXPECT_EQ(PackVibTrees(trees, 3, 4, roots, shared), 0);
  EXPECT_EQ(sink->Last(), "Corrupted structure of vibrational tree. File PackVibTrees\n");
}

}  // namespace
