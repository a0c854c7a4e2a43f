// The operator-set builder: every tensor operator allowed by symmetry that
// couples the vibrational states of one polyad (Hamiltonian, generator,
// hyperfine parameters) or of two polyads (dipole moment, polarisability),
// or that spans the states of one polyad (basis functions) or one
// total-quanta shell (potential surface).
//
// An operator is a vibrational part (a coupling tree over the modes whose
// leaves are symmetrised powers of each mode's creation and annihilation
// operators; one leaf in a one-mode set) times a rotational word (degree J,
// rank K, irrep GR, index N), coupled to a total irrep G.
//
// The builder reads the current point-group table and is not re-entrant
// (it runs on its caller's thread; the set is its caller's).
#pragma once

#include <cstdint>
#include <vector>

#include "operators/operator_set.h"
#include "operators/vibrational_pattern.h"

// One entry of the mode-leaf table: a leaf that one state (or state pair)
// offers for one mode.
struct ModeLeafEntry {
  std::int32_t mode = 0;  // 1-based mode number
  std::int32_t leaf = 0;  // index in the set's leaf table
  std::int32_t sym = 0;   // irrep of the leaf (of the word for word leaves)
};
static_assert(sizeof(ModeLeafEntry) == 12);

// Bytewise comparison of the 12 bytes (0 when equal).
int CompareLeaves(const ModeLeafEntry& a, const ModeLeafEntry& b);

// Appends to a set with two or more modes every tree that the mode-leaf
// table admits: one copy of the template (tree 0) per combination of one
// entry per mode and one irrep per node of the products of the children's
// irreps. Subtrees are completed in post-order; at each step the copies of a
// tree are appended at the end of the batch, in batch order, irreps
// ascending. Does nothing for a one-mode set. Returns the number of trees
// appended.
int AppendTree(COperatorSet& set, const std::vector<ModeLeafEntry>& table);

// Builds (type 1..7) or extends (type 0: the set's own type governs) `set`.
//
//   maxRotDegree  highest rotational degree of types 1, 2, 4, 5; negative:
//                 maxOrder + 2, and -1 also drops the operator whose
//                 vibrational and rotational degrees are both 0.
//   pattern       its state list must be current (EnumerateStates, or
//                 EnumerateQuantaVectors for type 6).
//   polyad        types 1, 2, 3, 7: the polyad; 4, 5: the lower polyad; 6:
//                 the total quanta of the states.
//   upperPolyad   types 4, 5: the upper polyad.
//   maxOrder      highest order of the expansion; -1: no limit (degree-0
//                 rotational words, every pair, every allowed total irrep).
//                 Type 3: the highest J of the basis functions; type 6: the
//                 highest rotational degree.
//   irrepFilter   type 6: the one total irrep kept.
//
// In a one-mode set an operator's `tree` holds the 0-based leaf index (the
// callers add 1 after sorting); otherwise the first node of its tree. The
// node table holds exactly nTrees x nodesPerTree nodes. Freedom flags and
// values are left to the caller.
//
// Returns 1, or 0 after a message when the build cannot be completed (a
// type or pattern the builder cannot use, a number that does not fit its
// field of the operator record, memory exhausted); the set then holds a
// partial build that must not be written as a parameter file.
int BuildOperatorSet(int maxRotDegree, int type, const CVibrationalPattern& pattern, int polyad, int upperPolyad,
                     COperatorSet& set, int maxOrder, int irrepFilter);
