/*
 * Computes the coupling of three vibrational trees, A, B and C, walked in step from one node of
 * each. Walk recurses into the three left children and then the three right children until all
 * three references are leaves, and records each leaf triple in the state. At each node triple it
 * gathers nine irreps: one row per tree, with columns for left child, right child and node. With a
 * negative kind it only checks that, in each column, C's irrep lies in the product of A's and B's.
 * Otherwise it multiplies the state's coefficient by a 9G symbol and a square root of dimensions,
 * and counts parity phases. It reads g_pCurrentGroup and g_G6Table.
 */
#include "operators/tree_product.h"

#include <cmath>

#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/nine_g_symbol.h"
#include "arith/six_g_closed_form.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorNotEnoughRoom = 4;   // "Not enough allocated memory. Increase parameter %s\n"
constexpr int kErrorCorruptedTree = 13;  // "Corrupted structure of vibrational tree. File %s\n"

// The flag lets a caller tell a reported fault from a coupling that merely vanishes, for which
// Walk returns 0 without a message.
int Fault(bool& fault, int code, const char* argument) {
  fault = true;
  return ReportError(code, argument);
}

int CorruptTree(bool& fault) { return Fault(fault, kErrorCorruptedTree, "Rebuild"); }

// Whether the leaves of tree `tree` (0, 1, 2 for A, B, C) are words.
bool WordLeaves(int tree, int kind) {
  // The sign of kind selects the mode, and only its magnitude names the tree kind. Tree A has word
  // leaves only for kTreeFunctions; trees B and C also have them for kTreeOperatorFunctions.
  const int k = kind < 0 ? -kind : kind;
  if (tree == 0) return k == kTreeFunctions;
  return k == kTreeOperatorFunctions || k == kTreeFunctions;
}

// The irrep of child reference `ref` of a node of `tree`; 0 when the
// reference leaves the run or the leaf table. A child node must follow its
// parent `node`, so that no walk can loop.
int ChildIrrep(const VibTreeView& tree, int node, int ref, bool word) {
  // Negative references are leaves. A word leaf takes the symmetry of its first word; any other
  // leaf takes its own sym.
  if (ref < 0) {
    const int leaf = VibLeafIndex(ref);
    if (leaf >= static_cast<int>(tree.leaves.size())) return 0;
    const VibrationalLeaf& l = tree.leaves[static_cast<size_t>(leaf)];
    return word ? static_cast<int>(VibWordSym(l.first)) : l.sym;
  }
  if (ref <= node || ref >= static_cast<int>(tree.nodes.size())) return 0;
  return tree.nodes[static_cast<size_t>(ref)].sym;
}

// Bit c - 1 of the mask is set when irrep c occurs in a x b; for c = 3 this tests bit 2.
bool InProduct(const GROUP_TABLE& t, int a, int b, int c) { return (t.ProductMask(a, b) >> (c - 1) & 1) != 0; }

// The overload is chosen by the scalar type of the second argument. The double form takes the
// square root now; the exact form builds its value with Set(1, 1, n) instead.
double Root(int64_t n, double) { return std::sqrt(static_cast<double>(n)); }
CRepresentDouble Root(int64_t n, const CRepresentDouble&) {
  CRepresentDouble r;
  r.Set(1, 1, n);
  return r;
}

// Operator trees take GetNineGSymbol and the other kinds take the G6 table. The exact overload
// always uses the table's exact symbol, whatever the kind.
bool NineG(const int irreps[9], int kind, double& w) {
  return (kind == kTreeOperators ? GetNineGSymbol(irreps, &w) : g_G6Table.NineGSymbol(irreps, &w)) != 0;
}
bool NineG(const int irreps[9], int, CRepresentDouble& w) { return g_G6Table.NineGSymbolExact(irreps, &w) != 0; }

template <class Scalar>
int Walk(int a, int b, int c, const VibTreeView* const trees[3], TreeProductState<Scalar>& state, int kind) {
  const int refs[3] = {a, b, c};
  // Leaves must be reached in all three trees at once; a mix means the trees differ in shape and
  // is reported as corrupt.
  if (a < 0 || b < 0 || c < 0) {
    if (a >= 0 || b >= 0 || c >= 0) return CorruptTree(state.fault);
    for (int i = 0; i < 3; ++i)
      if (VibLeafIndex(refs[i]) >= static_cast<int>(trees[i]->leaves.size())) return CorruptTree(state.fault);
    // The triple list has a fixed size and is never grown; running past it reports MAX_LEAF.
    if (state.tripleCount < 0 || state.tripleCount >= static_cast<int>(state.triples.size()))
      return Fault(state.fault, kErrorNotEnoughRoom, "MAX_LEAF");
    state.triples[static_cast<size_t>(state.tripleCount++)] = {VibLeafIndex(a), VibLeafIndex(b), VibLeafIndex(c)};
    return 1;
  }

  const GROUP_TABLE* t = g_pCurrentGroup;
  if (t == nullptr || t->Loaded <= 0) return CorruptTree(state.fault);
  // Rows A, B, C; columns left child, right child, node.
  int irreps[9];
  const VIB_TREE_NODE* nodes[3];
  for (int i = 0; i < 3; ++i) {
    if (refs[i] >= static_cast<int>(trees[i]->nodes.size())) return CorruptTree(state.fault);
    const VIB_TREE_NODE& n = trees[i]->nodes[static_cast<size_t>(refs[i])];
    nodes[i] = &n;
    const bool word = WordLeaves(i, kind);
    irreps[3 * i] = ChildIrrep(*trees[i], refs[i], n.left, word);
    irreps[3 * i + 1] = ChildIrrep(*trees[i], refs[i], n.right, word);
    irreps[3 * i + 2] = n.sym;
  }
  for (int x : irreps)
    if (!t->HasIrrep(x)) return CorruptTree(state.fault);

  // Selection-rule mode: no coefficient is built, and a failing column ends the walk with 0.
  if (kind < 0) {
    for (int column = 0; column < 3; ++column)
      if (!InProduct(*t, irreps[column], irreps[3 + column], irreps[6 + column])) return 0;
  } else {
    // The folding changes irreps in place, so the dimensions and parities below also use the
    // folded irreps.
    if (kind == kTreeOperators)
      for (int& x : irreps) x = FoldClosedFormIrrep(x);
    Scalar w{};
    if (!NineG(irreps, kind, w)) return 0;
    auto dim = [t, &irreps](int i) -> int64_t { return t->Irrep(irreps[i]).Space; };
    // Operator trees use C's two child irreps and the nodes of A and B; other kinds use the three
    // node irreps. For example, node dimensions 2, 2 and 3 give dims = 12 and a factor of
    // sqrt(12).
    const int64_t dims = kind == kTreeOperators ? dim(6) * dim(7) * dim(2) * dim(5) : dim(2) * dim(5) * dim(8);
    // The factor accumulates across every node triple of the walk, so the caller sets the starting
    // coefficient.
    state.coefficient = state.coefficient * w * Root(dims, w);
  }

  // Left goes before right, so leaf triples are stored in left-to-right leaf order. A zero from
  // either side stops the walk.
  if (!Walk(nodes[0]->left, nodes[1]->left, nodes[2]->left, trees, state, kind)) return 0;
  if (!Walk(nodes[0]->right, nodes[1]->right, nodes[2]->right, trees, state, kind)) return 0;

  // The phase is counted only after both subtrees succeed, adding the low parity bit of each of
  // the nine irreps.
  if (kind >= 0)
    for (int x : irreps) state.phaseCount += t->Irrep(x).Parity & 1;
  return 1;
}

}  // namespace

int VibrationalTreeProduct(int a, int b, int c, const VibTreeView& A, const VibTreeView& B, const VibTreeView& C,
                           TreeProductState<double>& state, int kind) {
  const VibTreeView* const trees[3] = {&A, &B, &C};
  return Walk(a, b, c, trees, state, kind);
}

int VibrationalTreeProductExact(int a, int b, int c, const VibTreeView& A, const VibTreeView& B, const VibTreeView& C,
                                TreeProductState<CRepresentDouble>& state, int kind) {
  const VibTreeView* const trees[3] = {&A, &B, &C};
  return Walk(a, b, c, trees, state, kind);
}
