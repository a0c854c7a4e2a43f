// The tree product: three vibrational trees walked in step, node by node,
// with the 9G recoupling factor of every node triple, collecting the triples
// of leaves that face each other.
//
// The operator products couple three operator trees (kind 2); the intensity
// kernels couple an operator tree with two basis-function trees (kind 1) or
// three basis-function trees (kind 3). A negative kind is the check pass of
// the same positive kind: at every node triple each column (left children,
// right children, nodes) must satisfy C in A x B by the product table; it
// touches neither the coefficient nor the phase count, but collects the
// triples like the compute pass.
//
// Leaves of basis-function trees are words: their VibrationalLeaf record
// keeps the word in `first` (operator_set.h), and the word's `sym` is the
// leaf's irrep.
//
// Threads: the double form keeps no state outside its arguments, allocates
// nothing and only reads the current group table, g_G6Table and its closed-
// form caches. Before a parallel section the caller loads the 6G table and
// builds its caches (BuildSixGCache, or BuildClosedFormTables for groups of
// more than five irreps).
#pragma once

#include <cstdint>
#include <span>

#include "arith/represent_double.h"
#include "arith/vibrational_tree.h"

// Kinds of the tree product (negative: the check pass of the kind).
enum TreeProductKind : int {
  kTreeOperatorFunctions = 1,  // an operator tree, two basis-function trees
  kTreeOperators = 2,          // three operator trees
  kTreeFunctions = 3,          // three basis-function trees
};

// Three leaf indices, into the leaves of the first, second and third tree.
struct LeafTriple {
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
};

// One tree: its node run, counted from the root (empty for a single leaf),
// and its set's leaf table.
struct VibTreeView {
  VibTreeRun nodes;
  VibLeafTable leaves;
};

// The working records that the walk shares with its caller, who sets the
// coefficient to 1 and the counts to 0 before the top call.
template <class Scalar>
struct TreeProductState {
  Scalar coefficient{};           // times the node factor of each node triple
  int32_t phaseCount = 0;         // plus the parity values of the nine irreps of each node triple
  int32_t tripleCount = 0;        // triples recorded in `triples`
  std::span<LeafTriple> triples;  // the caller's room, one triple per leaf of the trees
  bool fault = false;             // a structural fault was reported (see below)
};

// Walks the trees from the references a, b, c (0, 0, 0 for three roots, or
// three leaf references for single-leaf trees) and returns 1, or 0 when the
// product vanishes or fails:
//   - kind 1 or 3: the 9G symbol of the nine irreps from g_G6Table's records
//     vanishes at a node; kind 2: the closed-form 9G symbol vanishes;
//   - a check pass finds a column whose C irrep is not in A x B.
// Each node multiplies the coefficient by the 9G symbol times
// sqrt(dim A node dim B node dim C node) (kinds 1 and 3) or
// sqrt(dim C left dim C right dim A node dim B node) (kind 2); kind 2 folds
// the second half of Oh and D3h onto the first, as its 9G symbol does,
// before it reads dimensions and parities.
//
// A node facing a leaf, a reference outside its run or leaf table, an irrep
// outside the group table, or a triple beyond the room of `triples` shows
// "Corrupted structure of vibrational tree. File %s\n" with "Rebuild" (the
// room: "Not enough allocated memory. Increase parameter %s\n" with
// "MAX_LEAF"), sets state.fault and returns 0: a faulty triple is never
// recorded.
int VibrationalTreeProduct(int a, int b, int c, const VibTreeView& A, const VibTreeView& B, const VibTreeView& C,
                           TreeProductState<double>& state, int kind);
// The same with an exact coefficient: the exact 9G symbol from g_G6Table's
// records (loaded in exact form) at every kind, and exact square roots.
int VibrationalTreeProductExact(int a, int b, int c, const VibTreeView& A, const VibTreeView& B, const VibTreeView& C,
                                TreeProductState<CRepresentDouble>& state, int kind);
