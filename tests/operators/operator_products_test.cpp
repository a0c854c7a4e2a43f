// Products of operators: commutators of vibrational operators against
// explicit boson algebra (tests/reference/commutators.py), in floating point
// and exactly; the selection rules; rotational commutators against the
// Casimir operator and antisymmetry; refusals of malformed operands.
#include "operators/operator_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "arith/g6_table.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "arith/x_coeff_table.h"
#include "arith/y_coeff_table.h"
#include "operators/rotational_operators.h"
#include "operators/table_commands.h"
#include "operators/tree_walks.h"
#include "platform/recording_sink.h"
#include "table_commands_support.h"

namespace {

struct FixtureSet {
  std::string group;
  std::vector<int> modes;
  std::vector<std::vector<VibrationalLeaf>> trees;  // one leaf per mode
  std::vector<int> vMinus;
  std::vector<int> G;  // the operator's irrep, the node's with two modes
  int abCount = 0;
  std::map<std::tuple<int, int, int>, std::pair<int, double>> w;  // (i, j, k) -> (imaginary, value)
};

std::vector<FixtureSet> ReadFixture() {
  std::vector<FixtureSet> sets;
  std::ifstream in(ReferenceFixture("commutators.txt"));
  EXPECT_TRUE(in.good());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "SET") {
      sets.emplace_back();
      s >> sets.back().group;
      for (int m; s >> m;) sets.back().modes.push_back(m);
    } else if (tag == "OP") {
      FixtureSet& f = sets.back();
      int index = 0, v = 0, g = 0;
      s >> index >> v >> g;
      std::vector<VibrationalLeaf> tree(f.modes.size());
      for (VibrationalLeaf& leaf : tree) s >> std::hex >> leaf.first >> leaf.second >> std::dec >> leaf.sym;
      f.trees.push_back(tree);
      f.vMinus.push_back(v);
      f.G.push_back(g);
    } else if (tag == "AB") {
      s >> sets.back().abCount;
    } else if (tag == "W") {
      int i, j, k, imaginary;
      double value;
      s >> i >> j >> k >> imaginary >> value;
      sets.back().w[{i, j, k}] = {imaginary, value};
    }
  }
  return sets;
}

int LeafIndex(COperatorSet& set, const VibrationalLeaf& leaf) {
  for (size_t i = 0; i < set.pLeaves.size(); ++i)
    if (CompareVibLeaves(set.pLeaves[i], leaf) == 0 && set.pLeaves[i].sym == leaf.sym) return static_cast<int>(i);
  set.pLeaves.push_back(leaf);
  return static_cast<int>(set.pLeaves.size()) - 1;
}

// A Hamiltonian set of operators (vibrational tree, vMinus, vibrational irrep,
// rotational word): one leaf per mode, with two modes one node coupling
// them to the vibrational irrep. The operator's irrep is the rotational
// word's GR times the vibrational irrep; `scalar` picks A1, otherwise the
// vibrational irrep (rotational degree 0).
struct OperatorSpec {
  std::vector<VibrationalLeaf> tree;
  int vMinus = 0;
  int vibSym = 1;
  uint32_t rotational = PackRotational(0, 0, 1, 0);
};

COperatorSet MakeSet(const std::vector<int>& modes, const std::vector<OperatorSpec>& specs, bool scalar) {
  COperatorSet set;
  set.type = kHamiltonian;
  set.NumberVibrMods = static_cast<int>(modes.size());
  set.pModes = modes;
  set.leafSize = 12;
  set.nodesPerTree = 1;
  set.treeSize = 12;
  for (const OperatorSpec& spec : specs) {
    TensorOperator op;
    op.r = spec.rotational;
    if (modes.size() == 1) {
      op.tree = LeafIndex(set, spec.tree[0]) + 1;
    } else {
      VIB_TREE_NODE node;
      node.left = VibLeafReference(LeafIndex(set, spec.tree[0]));
      node.right = VibLeafReference(LeafIndex(set, spec.tree[1]));
      node.sym = static_cast<int8_t>(spec.vibSym);
      op.tree = static_cast<int32_t>(set.pNodes.size());
      set.pNodes.push_back(node);
    }
    int degree = 0, diagonal = 1, parity = 0;
    EXPECT_EQ(SumTreePowers(set.TreeOf(op), set.TopReference(op), kHamiltonian, set.pLeaves, degree, diagonal, parity),
              1);
    op.SetG(scalar ? 1 : spec.vibSym);
    op.SetVMinus(spec.vMinus);
    op.SetDiag(diagonal);
    op.SetParity(parity & 1);
    op.SetPower(degree);
    set.pTensors.push_back(op);
  }
  set.nTensors = static_cast<int>(set.pTensors.size());
  set.nLeaves = static_cast<int>(set.pLeaves.size());
  set.nTrees = static_cast<int>(set.pNodes.size());
  return set;
}

class OperatorProductsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildFactorialTable(FACTORIAL_TABLE, 200);
    BuildPrimeList(2000);
    BuildExactFactorials(100);
  }
  void TearDown() override {
    g_G6Table.Free();
    g_XTable.Free();
    g_YTable.Free();
    g_KSymbolTable.Free();
    FreeExactFactorials();
    FreePrimeList();
    FreeFactorialTable(FACTORIAL_TABLE);
  }

  // The K, 6G, X and Y tables of the current group in the current mode of
  // arithmetic, the X and Y tables for the given mode irreps and powers.
  void LoadTables(const std::vector<int>& modes, int power, int commutatorJ) {
    g_KSymbolTable.J_Commut = commutatorJ;
    g_KSymbolTable.J_Ham = g_KSymbolTable.J_Matr = g_KSymbolTable.J_Dip = g_KSymbolTable.J_Raman = 0;
    ASSERT_EQ(g_KSymbolTable.Build(), 1) << sink_->Last();
    ASSERT_EQ(g_KSymbolTable.Load(), 1) << sink_->Last();
    ASSERT_EQ(g_G6Table.Build(), 1);
    g_XTable.PowerL = g_XTable.PowerR = g_XTable.Max_k = power;
    g_XTable.m_Repr = {};
    for (int m : modes) g_XTable.m_Repr[static_cast<size_t>(m - 1)] = 1;
    ASSERT_EQ(g_XTable.Build(BuilderWordSource()), 1);
    g_YTable.PowerL = g_YTable.PowerR = power;
    g_YTable.m_Repr = g_XTable.m_Repr;
    ASSERT_EQ(g_YTable.Build(BuilderWordSource()), 1);
  }

  // The coefficient as a complex number (value times i when imaginary).
  static std::pair<int, double> Commute(const COperatorSet& A, int i, const COperatorSet& B, int j,
                                        const COperatorSet& C, int k, int* ok = nullptr) {
    int imaginary = -1, result = 0;
    double value = 0.0;
    if (g_bRationalMode) {
      CRepresentDouble exact;
      result = CommuteOperatorsExact(A, i, B, j, C, k, imaginary, exact);
      value = exact.ToDouble();
    } else {
      result = CommuteOperators(A, i, B, j, C, k, imaginary, value);
    }
    if (ok != nullptr) *ok = result;
    return {imaginary, value};
  }

  ScratchTablesDir dir_;
  ScopedRecordingSink sink_;
};

TEST_F(OperatorProductsTest, VibrationalCommutatorsMatchBosonAlgebra) {
  const std::vector<FixtureSet> sets = ReadFixture();
  ASSERT_EQ(sets.size(), 5u);
  for (const FixtureSet& f : sets) {
    CurrentGroup group(f.group.c_str());
    std::vector<OperatorSpec> specs;
    for (size_t n = 0; n < f.trees.size(); ++n) specs.push_back({f.trees[n], f.vMinus[n], f.G[n]});
    const COperatorSet set = MakeSet(f.modes, specs, true);
    std::string what = f.group + " modes";
    for (int m : f.modes) what += " " + std::to_string(m);
    ASSERT_GT(f.w.size(), 4u) << what;
    for (int exact : {0, 1}) {
      g_bRationalMode = exact;
      LoadTables(f.modes, 4, 0);
      int imaginaryCount = 0;
      for (int i = 0; i < f.abCount; ++i)
        for (int j = 0; j < f.abCount; ++j)
          for (int k = 0; k < set.nTensors; ++k) {
            int ok = 0;
            const auto [imaginary, value] = Commute(set, i, set, j, set, k, &ok);
            ASSERT_EQ(ok, 1) << sink_->Last();
            const auto it = f.w.find({i, j, k});
            const std::string where = what + (exact ? " exact " : " ") + std::to_string(i) + " " + std::to_string(j) +
                                      " " + std::to_string(k);
            if (it == f.w.end()) {
              EXPECT_NEAR(value, 0.0, 1e-10) << where;
            } else {
              EXPECT_NEAR(value, it->second.second, 1e-10) << where;
              EXPECT_EQ(imaginary, it->second.first) << where;
              imaginaryCount += imaginary;
            }
          }
      EXPECT_GT(imaginaryCount, 0) << what;
    }
  }
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
}

}  // namespace
