// The tree product: the walk order of the leaf triples, the check pass, the
// node factors of every kind against a second 9G evaluator and against the
// exact form, the folding of Oh and D3h, the word leaves of basis-function
// trees, concurrent calls, and the faults it reports instead of recording a
// bad triple.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "arith/g6_table.h"
#include "arith/nine_g_symbol.h"
#include "arith/prime_tables.h"
#include "operators/tree_product.h"
#include "platform/recording_sink.h"
#include "table_commands_support.h"

namespace {

constexpr int A1 = 1, A2 = 2, E = 3;

VIB_TREE_NODE Node(int left, int right, int sym) {
  VIB_TREE_NODE n;
  n.left = left;
  n.right = right;
  n.sym = static_cast<int8_t>(sym);
  return n;
}

// A three-mode tree ((mode 1, mode 2), mode 3): leaf irreps per mode, node
// irreps (inner, root), the leaf table index of each mode's leaf. As word
// leaves, each leaf keeps a word of its irrep in `first` and sym 0.
struct Tree {
  std::vector<VIB_TREE_NODE> nodes;
  std::vector<VibrationalLeaf> leaves;
  VibTreeView View() const { return {nodes, leaves}; }
};

Tree MakeTree(std::array<int, 3> leafSyms, int inner, int root, std::array<int, 3> index, bool words = false) {
  Tree t;
  t.leaves.resize(3);
  for (int m = 0; m < 3; ++m) {
    VibrationalLeaf& leaf = t.leaves[static_cast<size_t>(index[m])];
    if (words)
      leaf.first = PackVibWord({1, 3, static_cast<unsigned>(leafSyms[m]), 1, 0, 0, 0, 0});
    else
      leaf.sym = leafSyms[m];
  }
  t.nodes = {Node(1, VibLeafReference(index[2]), root),
             Node(VibLeafReference(index[0]), VibLeafReference(index[1]), inner)};
  return t;
}

// Trees A, B, C whose columns satisfy C in A x B at both nodes.
const Tree kA = MakeTree({A1, E, E}, E, A1, {2, 1, 0});
const Tree kB = MakeTree({A1, E, A2}, E, E, {0, 1, 2});
const Tree kC = MakeTree({A1, E, E}, E, E, {1, 2, 0});

class TreeProductTest : public ::testing::Test {
 protected:
  void TearDown() override { g_G6Table.Free(); }

  template <class Scalar>
  static TreeProductState<Scalar> State(std::span<LeafTriple> room, Scalar start) {
    TreeProductState<Scalar> s;
    s.coefficient = start;
    s.triples = room;
    return s;
  }

  // The node factor of one node triple from the 6G table's 9G symbol.
  static double TableNodeFactor(const int a[9], bool kindTwo) {
    double w = 0.0;
    g_G6Table.NineGSymbol(a, &w);
    const auto dim = [a](int i) { return static_cast<double>(g_pCurrentGroup->Irrep(a[i]).Space); };
    return w * std::sqrt(kindTwo ? dim(6) * dim(7) * dim(2) * dim(5) : dim(2) * dim(5) * dim(8));
  }

  ScratchTablesDir dir_;
  ScopedRecordingSink sink_;
};

TEST_F(TreeProductTest, WalksLeftBeforeRightAndChecksBeforeComputing) {
  CurrentGroup group("C3v");
  ASSERT_EQ(g_G6Table.Build(), 1);
  std::array<LeafTriple, 3> room;

  // Check pass: triples in depth-first order, coefficient and phase untouched.
  auto check = State<double>(room, 7.0);
  check.phaseCount = 5;
  ASSERT_EQ(VibrationalTreeProduct(0, 0, 0, kA.View(), kB.View(), kC.View(), check, -kTreeOperators), 1);
  EXPECT_EQ(check.coefficient, 7.0);
  EXPECT_EQ(check.phaseCount, 5);
  ASSERT_EQ(check.tripleCount, 3);
  const int expected[3][3] = {{2, 0, 1}, {1, 1, 2}, {0, 2, 0}};
  for (int n = 0; n < 3; ++n)
    EXPECT_EQ((std::array{room[n].a, room[n].b, room[n].c}),
              (std::array{expected[n][0], expected[n][1], expected[n][2]}));

  // Compute pass: the node factors from the closed-form 9G symbols equal
  // those from the 6G table's records; the phase collects one A2.
  auto compute = State<double>(room, 1.0);
  ASSERT_EQ(VibrationalTreeProduct(0, 0, 0, kA.View(), kB.View(), kC.View(), compute, kTreeOperators), 1);
  const int root[9] = {E, E, A1, E, A2, E, E, E, E};
  const int inner[9] = {A1, E, E, A1, E, E, A1, E, E};
  const double value = TableNodeFactor(root, true) * TableNodeFactor(inner, true);
  EXPECT_NE(value, 0.0);
  EXPECT_NEAR(compute.coefficient, value, 1e-12);
  EXPECT_EQ(compute.phaseCount, 1);
  EXPECT_EQ(compute.tripleCount, 3);

  // The exact form, from the exact 6G table, gives the same value.
  g_bRationalMode = 1;
  BuildPrimeList(2000);
  BuildExactFactorials(100);
  ASSERT_EQ(g_G6Table.Build(), 1);
  CRepresentDouble one;
  one.Set(1, 1, 1);
  auto exact = State<CRepresentDouble>(room, one);
  ASSERT_EQ(VibrationalTreeProductExact(0, 0, 0, kA.View(), kB.View(), kC.View(), exact, kTreeOperators), 1);
  EXPECT_NEAR(exact.coefficient.ToDouble(), value, 1e-12);
  EXPECT_EQ(exact.phaseCount, 1);
  FreeExactFactorials();
  FreePrimeList();
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
}

TEST_F(TreeProductTest, LeafReferencesRecordOneTripleOnly) {
  CurrentGroup group("C3v");
  std::array<LeafTriple, 1> room;
  for (int kind : {-2, 2}) {
    auto s = State<double>(room, 3.0);
    ASSERT_EQ(VibrationalTreeProduct(~2, ~0, ~1, {{}, kA.leaves}, {{}, kB.leaves}, {{}, kC.leaves}, s, kind), 1);
    EXPECT_EQ(s.coefficient, 3.0);
    EXPECT_EQ(s.phaseCount, 0);
    ASSERT_EQ(s.tripleCount, 1);
    EXPECT_EQ((std::array{room[0].a, room[0].b, room[0].c}), (std::array{2, 0, 1}));
  }
  EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(TreeProductTest, ColumnOutsideTheProductFailsTheCheckPass) {
  CurrentGroup group("C3v");
  std::array<LeafTriple, 3> room;
  // Mode 3 of C is A1, which is not in E x A2.
  const Tree c = MakeTree({A1, E, A1}, E, E, {1, 2, 0});
  auto s = State<double>(room, 1.0);
  EXPECT_EQ(VibrationalTreeProduct(0, 0, 0, kA.View(), kB.View(), c.View(), s, -kTreeOperators), 0);
  EXPECT_FALSE(s.fault);
  EXPECT_EQ(sink_->Count(), 0u);
}

TEST_F(TreeProductTest, FunctionTreesReadTheIrrepsOfTheirWords) {
  CurrentGroup group("C3v");
  ASSERT_EQ(g_G6Table.Build(), 1);
  const Tree a = MakeTree({A1, E, E}, E, A1, {2, 1, 0}, true);
  const Tree b = MakeTree({A1, E, A2}, E, E, {0, 1, 2}, true);
  const Tree c = MakeTree({A1, E, E}, E, E, {1, 2, 0}, true);
  const int root[9] = {E, E, A1, E, A2, E, E, E, E};
  const int inner[9] = {A1, E, E, A1, E, E, A1, E, E};
  // Kind 1: an operator tree with 12-byte leaves, two function trees; kind
  // 3: three function trees. Their node factors take the closed-form 9G
  // symbols as a second evaluator.
  auto closedForm = [](const int x[9]) {
    double w = 0.0;
    GetNineGSymbol(x, &w);
    const auto dim = [x](int i) { return static_cast<double>(g_pCurrentGroup->Irrep(x[i]).Space); };
    return w * std::sqrt(dim(2) * dim(5) * dim(8));
  };
  const double value = closedForm(root) * closedForm(inner);
  EXPECT_NE(value, 0.0);
  struct Case {
    int kind;
    const Tree& first;
  } cases[] = {{kTreeOperatorFunctions, kA}, {kTreeFunctions, a}};
  for (const Case& k : cases) {
    std::array<LeafTriple, 3> room;
    auto s = State<double>(room, 1.0);
    ASSERT_EQ(VibrationalTreeProduct(0, 0, 0, k.first.View(), b.View(), c.View(), s, -k.kind), 1) << k.kind;
    s.tripleCount = 0;
    ASSERT_EQ(VibrationalTreeProduct(0, 0, 0, k.first.View(), b.View(), c.View(), s, k.kind), 1) << k.kind;
    EXPECT_NEAR(s.coefficient, value, 1e-12) << k.kind;
    EXPECT_EQ(s.phaseCount, 1) << k.kind;
  }
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
}

TEST_F(TreeProductTest, SecondHalvesOfOhAndD3hFoldOntoTheFirst) {
  // One node over two leaves per tree; the u (") irreps in the folded
  // array give the factor and the phase of their g (') partners.
  struct Case {
    const char* group;
    int half;
    std::array<int, 9> irreps;  // rows A, B, C: left, right, node
  } cases[] = {
      {"Oh", 5, {3, 9, 9, 3, 4, 5, 3, 10, 9}},  // Eg F1u F1u / Eg F1g F2g / Eg F2u F1u
      {"D3h", 3, {3, 6, 6, 3, 3, 3, 3, 6, 6}},  // E' E" E" / E' E' E' / E' E" E"
  };
  for (const Case& c : cases) {
    CurrentGroup group(c.group);
    double results[2] = {};
    int phases[2] = {};
    for (int folded = 0; folded < 2; ++folded) {
      std::array<int, 9> x = c.irreps;
      if (folded)
        for (int& i : x) i = i > c.half ? i - c.half : i;
      std::vector<VibrationalLeaf> leaves[3];
      std::vector<VIB_TREE_NODE> nodes[3];
      for (int t = 0; t < 3; ++t) {
        leaves[t] = {VibrationalLeaf{0, 0, x[3 * t]}, VibrationalLeaf{0, 0, x[3 * t + 1]}};
        nodes[t] = {Node(~0, ~1, x[3 * t + 2])};
      }
      std::array<LeafTriple, 2> room;
      auto s = State<double>(room, 1.0);
      ASSERT_EQ(VibrationalTreeProduct(0, 0, 0, {nodes[0], leaves[0]}, {nodes[1], leaves[1]}, {nodes[2], leaves[2]}, s,
                                       -kTreeOperators),
                1)
          << c.group;
      s.tripleCount = 0;
      ASSERT_EQ(VibrationalTreeProduct(0, 0, 0, {nodes[0], leaves[0]}, {nodes[1], leaves[1]}, {nodes[2], leaves[2]}, s,
                                       kTreeOperators),
                1)
          << c.group;
      results[folded] = s.coefficient;
      phases[folded] = s.phaseCount;
    }
    EXPECT_NE(results[1], 0.0) << c.group;
    EXPECT_NEAR(results[0], results[1], 1e-12) << c.group;
    EXPECT_EQ(phases[0], phases[1]) << c.group;
  }
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
}

TEST_F(TreeProductTest, ConcurrentFunctionProductsAgree) {
  CurrentGroup group("C3v");
  ASSERT_EQ(g_G6Table.Build(), 1);
  ASSERT_EQ(g_G6Table.BuildSixGCache(), 1);
  const Tree b = MakeTree({A1, E, A2}, E, E, {0, 1, 2}, true);
  const Tree c = MakeTree({A1, E, E}, E, E, {1, 2, 0}, true);
  std::array<LeafTriple, 3> room;
  auto reference = State<double>(room, 1.0);
  ASSERT_EQ(VibrationalTreeProduct(0, 0, 0, kA.View(), b.View(), c.View(), reference, kTreeOperatorFunctions), 1);
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int n = 0; n < 4; ++n)
    threads.emplace_back([&, n] {
      for (int repeat = 0; repeat < 2000; ++repeat) {
        std::array<LeafTriple, 3> own;
        auto s = State<double>(own, 1.0);
        const int ok = VibrationalTreeProduct(0, 0, 0, kA.View(), b.View(), c.View(), s, kTreeOperatorFunctions);
        mismatches[n] += !ok || s.coefficient != reference.coefficient || s.tripleCount != 3;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(TreeProductTest, StructuralFaultsAreReportedAndRecordNothing) {
  CurrentGroup group("C3v");
  const std::vector<VIB_TREE_NODE> nodeFacingLeaf = {Node(1, ~0, A1), Node(~1, ~2, A1)};
  const std::vector<VibrationalLeaf> three(3, VibrationalLeaf{0, 0, A1});
  const std::vector<VIB_TREE_NODE> childBeforeParent = {Node(~0, 0, A1)};
  const std::vector<VIB_TREE_NODE> outsideRun = {Node(~0, 4, A1)};
  const std::vector<VIB_TREE_NODE> badIrrep = {Node(~0, ~1, 9)};
  const std::vector<VibrationalLeaf> two = {VibrationalLeaf{0, 0, A1}, VibrationalLeaf{0, 0, A1}};
  const std::vector<VIB_TREE_NODE> pair = {Node(~0, ~1, A1)};
  const VibTreeView ok{pair, two};
  struct Case {
    const char* what;
    int a;
    VibTreeView tree;  // the first tree; the others are `ok`
    size_t room;
    const char* message;
  } cases[] = {
      {"node facing a leaf", 0, {nodeFacingLeaf, three}, 3, "Corrupted structure of vibrational tree. File Rebuild\n"},
      {"leaf facing a node", ~0, {{}, two}, 3, "Corrupted structure of vibrational tree. File Rebuild\n"},
      {"child before its parent",
       0,
       {childBeforeParent, two},
       3,
       "Corrupted structure of vibrational tree. File Rebuild\n"},
      {"node outside the run", 0, {outsideRun, two}, 3, "Corrupted structure of vibrational tree. File Rebuild\n"},
      {"leaf outside the table",
       0,
       {pair, {two.data(), 1}},
       3,
       "Corrupted structure of vibrational tree. File Rebuild\n"},
      {"irrep outside the group", 0, {badIrrep, two}, 3, "Corrupted structure of vibrational tree. File Rebuild\n"},
      {"no room for the second triple", 0, ok, 1, "Not enough allocated memory. Increase parameter MAX_LEAF\n"},
  };
  for (const Case& c : cases) {
    sink_->Clear();
    std::array<LeafTriple, 3> room{};
    auto s = State<double>(std::span<LeafTriple>(room.data(), c.room), 1.0);
    EXPECT_EQ(VibrationalTreeProduct(c.a, 0, 0, c.tree, ok, ok, s, -kTreeOperators), 0) << c.what;
    EXPECT_TRUE(s.fault) << c.what;
    EXPECT_EQ(sink_->Last(), c.message) << c.what;
    EXPECT_LE(s.tripleCount, static_cast<int>(c.room)) << c.what;
    for (int n = 0; n < s.tripleCount; ++n) EXPECT_LT(room[static_cast<size_t>(n)].a, 2) << c.what;
  }
}

}  // namespace
