// Products of operators: commutators of vibrational operators against
// explicit boson algebra (tests/reference/commutators.py), in floating point
// and exactly; the selection rules; rotational commutators against the
// Casimir operator and antisymmetry; refusals of malformed operands.
#include "operators/operator_products.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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
#include "operators/one_mode_words.h"
#include "operators/rotational_operators.h"
#include "operators/table_commands.h"
#include "operators/tree_walks.h"
#include "platform/recording_sink.h"
#include "table_commands_support.h"
#include "tests/arith/k_library_support.h"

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
  for (const OperatorSpec& entry : specs) {
    TensorOperator op;
    op.r = entry.rotational;
    if (modes.size() == 1) {
      op.tree = LeafIndex(set, entry.tree[0]) + 1;
    } else {
      VIB_TREE_NODE node;
      node.left = VibLeafReference(LeafIndex(set, entry.tree[0]));
      node.right = VibLeafReference(LeafIndex(set, entry.tree[1]));
      node.sym = static_cast<int8_t>(entry.vibSym);
      op.tree = static_cast<int32_t>(set.pNodes.size());
      set.pNodes.push_back(node);
    }
    int degree = 0, diagonal = 1, parity = 0;
    EXPECT_EQ(SumTreePowers(set.TreeOf(op), set.TopReference(op), kHamiltonian, set.pLeaves, degree, diagonal, parity),
              1);
    op.SetG(scalar ? 1 : entry.vibSym);
    op.SetVMinus(entry.vMinus);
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
    ReleaseKSymbolLibrary();
    g_QrvDllPath = kQrvLibraryName;
    g_ProgramDir.clear();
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

int ParityBit(int irrep) { return g_pCurrentGroup->Irrep(irrep).Parity & 1; }

std::vector<VibrationalLeaf> ModeLeaves(int mode, int total) {
  std::vector<VibrationalLeaf> out;
  for (int p1 = 0; p1 <= total; ++p1)
    for (int p2 = 0; p1 + p2 <= total; ++p2) {
      std::vector<VibrationalLeaf> leaves;
      EXPECT_TRUE(CoupleVibSets(mode, p1, p2, leaves));
      out.insert(out.end(), leaves.begin(), leaves.end());
    }
  return out;
}

// Every totally symmetric operator of the modes with vibrational power up to
// `total`, rotational degree up to `degree` and their sum up to `sum`: one
// tree of each transposed pair, both V+ and V- (but no X - X), each
// rotational word of the tree's irrep.
std::vector<OperatorSpec> ScalarOperators(const std::vector<int>& modes, int total, int degree, int sum = 99) {
  std::vector<uint32_t> words;
  EXPECT_TRUE(EnumerateRotationalOperators(kHamiltonian, degree, words));
  std::vector<std::pair<std::vector<VibrationalLeaf>, int>> trees;  // (leaves, irrep)
  if (modes.size() == 1) {
    for (const VibrationalLeaf& x : ModeLeaves(modes[0], total)) trees.push_back({{x}, x.sym});
  } else {
    for (const VibrationalLeaf& x : ModeLeaves(modes[0], total))
      for (const VibrationalLeaf& y : ModeLeaves(modes[1], total)) {
        const unsigned power =
            VibWordPower(x.first) + VibWordPower(x.second) + VibWordPower(y.first) + VibWordPower(y.second);
        if (power > static_cast<unsigned>(total)) continue;
        for (int g = 1; g <= g_pCurrentGroup->NumberRepr; ++g)
          if (g_pCurrentGroup->ProductMask(x.sym, y.sym) >> (g - 1) & 1) trees.push_back({{x, y}, g});
      }
  }
  auto same = [](const std::vector<VibrationalLeaf>& a, const std::vector<VibrationalLeaf>& b) {
    for (size_t m = 0; m < a.size(); ++m)
      if (CompareVibLeaves(a[m], b[m]) != 0) return false;
    return true;
  };
  std::vector<OperatorSpec> out;
  for (size_t n = 0; n < trees.size(); ++n) {
    const auto& [tree, g] = trees[n];
    std::vector<VibrationalLeaf> transposed;
    int parity = 0;
    for (const VibrationalLeaf& x : tree) {
      transposed.push_back(TransposeVibLeaf(x));
      parity += ParityBit(VibWordSym(x.first)) + ParityBit(VibWordSym(x.second)) + ParityBit(x.sym);
    }
    bool listed = false;
    for (size_t m = 0; m < n; ++m) listed = listed || (trees[m].second == g && same(trees[m].first, transposed));
    if (listed) continue;
    unsigned power = 0;
    for (const VibrationalLeaf& x : tree) power += VibWordPower(x.first) + VibWordPower(x.second);
    for (int v : {0, 1}) {
      if (same(tree, transposed) && ((v + parity) & 1)) continue;  // X - X
      for (uint32_t r : words)
        if (RotGR(r) == g && static_cast<int>(power) + RotJ(r) <= sum) out.push_back({tree, v, g, r});
    }
  }
  return out;
}

// Commutator identities of rovibrational scalar operators: the Casimir
// operator J^2 commutes with every operator, [A, A] = 0, [A, B] = -[B, A]
// with the same imaginary flag, and the exact coefficients equal the
// floating ones.
TEST_F(OperatorProductsTest, RovibrationalCommutatorsSatisfyTheLieIdentities) {
  struct Case {
    std::vector<int> modes;
    int total, degree;
  } cases[] = {{{3}, 2, 2}, {{2, 3}, 2, 1}};
  for (const Case& c : cases) {
    CurrentGroup group("C3v");
    std::vector<OperatorSpec> specs = ScalarOperators(c.modes, c.total, c.degree);
    // J^2 with the ground leaves.
    OperatorSpec casimir;
    for (int m : c.modes) casimir.tree.push_back(ModeLeaves(m, 0).at(0));
    casimir.rotational = PackRotational(2, 0, 1, 0);
    specs.push_back(casimir);
    const COperatorSet set = MakeSet(c.modes, specs, true);
    const int n = set.nTensors, last = n - 1;
    const std::string what = "modes " + std::to_string(c.modes.size());
    std::vector<std::pair<int, double>> floating(static_cast<size_t>(n) * n * n);
    auto at = [n](int i, int j, int k) { return static_cast<size_t>((i * n + j) * n + k); };
    for (int exact : {0, 1}) {
      g_bRationalMode = exact;
      LoadTables(c.modes, 2, 3);
      int nonZero = 0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          for (int k = 0; k < n; ++k) {
            if (exact && (i % 3 != 0 || j % 2 != 0)) continue;  // a sample of the slower exact form
            int ok = 0;
            const auto w = Commute(set, i, set, j, set, k, &ok);
            ASSERT_EQ(ok, 1) << what << " " << i << " " << j << " " << k << " " << sink_->Last();
            if (exact) {
              EXPECT_NEAR(w.second, floating[at(i, j, k)].second, 1e-10) << what << " " << i << " " << j << " " << k;
              if (w.second != 0.0) EXPECT_EQ(w.first, floating[at(i, j, k)].first);
              continue;
            }
            floating[at(i, j, k)] = w;
            nonZero += w.second != 0.0;
            if (i == last || j == last || i == j) EXPECT_NEAR(w.second, 0.0, 1e-12) << what << " " << i << " " << j;
          }
      if (exact) continue;
      EXPECT_GT(nonZero, 100) << what;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j)
          for (int k = 0; k < n; ++k) {
            const auto& a = floating[at(i, j, k)];
            const auto& b = floating[at(j, i, k)];
            EXPECT_NEAR(a.second, -b.second, 1e-10) << what << " " << i << " " << j << " " << k;
            if (a.second != 0.0) EXPECT_EQ(a.first, b.first) << what << " " << i << " " << j << " " << k;
          }
    }
  }
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
}

// The selection rules decide before any table is read: with no tables
// loaded the coefficient is 0 and nothing is looked up or reported.
TEST_F(OperatorProductsTest, SelectionRulesNeedNoTables) {
  CurrentGroup group("C3v");
  const VibrationalLeaf ground = ModeLeaves(1, 0).at(0);
  std::vector<OperatorSpec> specs = {
      {{ground}, 0, 1, PackRotational(1, 1, 2, 0)},  // R^1(1,A2): G = A2
      {{ground}, 0, 1, PackRotational(1, 1, 3, 1)},  // R^1(1,E): G = E
      {{ground}, 0, 1, PackRotational(2, 0, 1, 0)},  // J^2
  };
  COperatorSet set = MakeSet({1}, specs, false);
  for (size_t n = 0; n < specs.size(); ++n) set.pTensors[n].SetG(RotGR(specs[n].rotational));
  struct Case {
    int i, j, k;
  } cases[] = {
      {0, 0, 1},  // E is not in A2 x A2
      {0, 1, 0},  // A2 is not in A2 x E
      {1, 1, 1},  // J sum 3 + ... even: 1 + 1 + 1 odd passes, so use J^2 below
      {2, 2, 2},  // V and J sums even: 2 + 2 + 2
      {0, 2, 0},  // 1 + 2 + 1 even
  };
  for (const Case& c : cases) {
    if (c.i == 1 && c.j == 1) continue;
    int imaginary = -1;
    double value = 1.0;
    EXPECT_EQ(CommuteOperators(set, c.i, set, c.j, set, c.k, imaginary, value), 1);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(imaginary, 0);
  }
  EXPECT_FALSE(CKSymbolTable::LookupFailed());
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
}

// Operands the product cannot use are reported and fail the call, with the
// coefficient 0; the process goes on.
TEST_F(OperatorProductsTest, MalformedOperandsAndLookupsBeyondTheTablesFail) {
  CurrentGroup group("C3v");
  LoadTables({1, 3}, 2, 1);
  const VibrationalLeaf a1 = ModeLeaves(1, 0).at(0), e = ModeLeaves(3, 0).at(0);
  // Each pair below passes the selection rules: V_A = 1, V_B = V_C = 0,
  // degree 0 (or J_A = 3 with J_B = J_C = 0).
  const COperatorSet one = MakeSet({3}, {{{e}, 1, 1}}, true);
  COperatorSet two = MakeSet({1, 3}, {{{a1, e}, 1, 1}, {{a1, e}, 0, 1}}, true);
  // The first tree's left child names a node: a node facing a leaf.
  two.pNodes[0].left = 1;
  // A word of power 3, beyond the X and Y tables of power 2.
  std::vector<VibrationalLeaf> cubic;
  ASSERT_TRUE(CoupleVibSets(1, 3, 3, cubic));
  const COperatorSet high = MakeSet({1}, {{{cubic.at(0)}, 1, 1}, {{a1}, 0, 1}}, true);
  // Rotational rank 3, beyond the K table of J_Commut 1.
  const COperatorSet rank3 = MakeSet({1}, {{{a1}, 0, 1, PackRotational(3, 3, 1, 3)}, {{a1}, 0, 1}}, true);
  // 21 modes: more leaves than a product has room for.
  COperatorSet wide = MakeSet({1, 1}, {{{a1, a1}, 1, 1}, {{a1, a1}, 0, 1}}, true);
  wide.NumberVibrMods = 21;
  wide.pModes.assign(21, 1);
  wide.nodesPerTree = 20;
  wide.pNodes.assign(40, VIB_TREE_NODE{});
  for (int t = 0; t < 2; ++t) {
    int counter = 0, nodeCount = 0;
    BuildBalancedVibTree(wide.pNodes.data() + 20 * t, counter, 1, 21, nodeCount);
    wide.pTensors[static_cast<size_t>(t)].tree = 20 * t;
  }
  for (VIB_TREE_NODE& node : wide.pNodes) {
    node.sym = 1;
    if (node.left < 0) node.left = VibLeafReference(0);
    if (node.right < 0) node.right = VibLeafReference(0);
  }

  struct Case {
    const char* what;
    const COperatorSet& A;  // operator 0 of A, operator 1 of B and of C
    const COperatorSet& B;
    const char* message;
  } cases[] = {
      {"sets of different modes", one, two, "Corrupted structure of vibrational tree. File Rebuild\n"},
      {"node facing a leaf", two, two, "Corrupted structure of vibrational tree. File Rebuild\n"},
      {"index outside the set", one, one, "Fatal Error operator index outside its set\n"},
      {"more leaves than room", wide, wide, "Not enough allocated memory. Increase parameter MAX_LEAF\n"},
      {"X beyond its table", high, high, nullptr},
      {"K beyond its table", rank3, rank3, "Fatal Error KSymbol J=(3 0 0) L=(3 0 0) not found\n"},
  };
  for (const Case& c : cases) {
    sink_->Clear();
    CKSymbolTable::ClearLookupFailure();
    g_XTable.ClearLookupFailure();
    g_YTable.ClearLookupFailure();
    int imaginary = -1;
    double value = 1.0;
    EXPECT_EQ(CommuteOperators(c.A, 0, c.B, 1, c.B, 1, imaginary, value), 0) << c.what;
    EXPECT_EQ(value, 0.0) << c.what;
    EXPECT_EQ(sink_->Count(), 1u) << c.what;
    if (c.message) EXPECT_EQ(sink_->Last(), c.message) << c.what;
  }
}

// The Jacobi identity [A, [B, C]] + [B, [C, A]] + [C, [A, B]] = 0 over
// rovibrational scalar operators: A, B and C of vibrational power plus
// rotational degree up to a bound s, the inner commutators expanded on the
// operators up to 2s - 1, the outer ones on those up to 3s - 2 (a commutator
// of sums a and b lies within a + b - 1). Coefficients are complex: value
// times i when imaginary. The cubic case takes rotational operators alone,
// whose commutators need the higher ranks of the K-symbol library.
TEST_F(OperatorProductsTest, RovibrationalCommutatorsSatisfyTheJacobiIdentity) {
  struct Case {
    const char* group;
    std::vector<int> modes;
    int power;  // vibrational power of the operators
    int bound;  // s
  } cases[] = {{"C3v", {3}, 4, 2}, {"C3v", {2, 3}, 4, 2}, {"Td", {5}, 0, 6}};
  for (const auto& [name, modes, power, bound] : cases) {
    CurrentGroup group(name);
    if (std::string(name) == "Td") {
      const std::string tables = g_TablesDir;
      UseBuiltKSymbolLibrary();
      g_TablesDir = tables;
      ASSERT_EQ(BindKSymbolLibrary(), 1) << sink_->Last();
    }
    const int top = 3 * bound - 2;
    const std::vector<OperatorSpec> specs = ScalarOperators(modes, power, top, top);
    const COperatorSet set = MakeSet(modes, specs, true);
    LoadTables(modes, std::max(power, 1), top);
    auto within = [&](int bound) {
      std::vector<int> out;
      for (int n = 0; n < set.nTensors; ++n) {
        const TensorOperator& op = set.pTensors[static_cast<size_t>(n)];
        if (op.power() + op.J() <= bound) out.push_back(n);
      }
      return out;
    };
    const std::vector<int> small = within(bound), middle = within(2 * bound - 1), all = within(top);
    ASSERT_EQ(static_cast<int>(all.size()), set.nTensors);
    using Complex = std::complex<double>;
    auto w = [&](int i, int j, int k) {
      const auto [imaginary, value] = Commute(set, i, set, j, set, k);
      return imaginary ? Complex(0.0, value) : Complex(value, 0.0);
    };
    // inner[(i, j)][d] for i, j in small; outer[(i, d)][e] for i in small, d in middle.
    std::map<std::pair<int, int>, std::vector<Complex>> inner, outer;
    for (int i : small)
      for (int j : small)
        for (int d : middle) inner[{i, j}].push_back(w(i, j, d));
    for (int i : small)
      for (int d : middle)
        for (int e : all) outer[{i, d}].push_back(w(i, d, e));
    int checked = 0;
    double largest = 0.0;
    for (size_t x = 0; x < small.size(); ++x)
      for (size_t y = x + 1; y < small.size(); ++y)
        for (size_t z = y + 1; z < small.size(); ++z) {
          const int a = small[x], b = small[y], c = small[z];
          for (size_t e = 0; e < all.size(); ++e) {
            Complex sum = 0.0;
            double scale = 1.0;
            for (size_t d = 0; d < middle.size(); ++d) {
              const Complex t1 = inner[{b, c}][d] * outer[{a, middle[d]}][e];
              const Complex t2 = inner[{c, a}][d] * outer[{b, middle[d]}][e];
              const Complex t3 = inner[{a, b}][d] * outer[{c, middle[d]}][e];
              sum += t1 + t2 + t3;
              scale = std::max({scale, std::abs(t1), std::abs(t2), std::abs(t3)});
            }
            largest = std::max(largest, scale);
            EXPECT_LT(std::abs(sum), 1e-11 * scale) << a << " " << b << " " << c << " -> " << all[e];
            ++checked;
          }
        }
    EXPECT_GT(largest, 2.0);
    EXPECT_GT(checked, 1000);
  }
  EXPECT_EQ(sink_->Count(), 0u) << sink_->Last();
}

}  // namespace
