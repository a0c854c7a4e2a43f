/*
 * Leaf walks over one vibrational tree. VisitLeaves recurses from a reference through the node
 * run, with negative references standing for leaves, and hands each leaf to a callback.
 * SumTreePowers and GetTreeSymmetry fold their results into the caller's references through it.
 * CollectTreeLeaves recurses on its own and only gathers indices. Nothing is kept between calls.
 */
#include "operators/tree_walks.h"

#include "arith/group_table.h"
#include "operators/operator_set.h"

namespace {

// Visits the leaves below `reference` left to right; false when a reference
// leaves the run or the leaf table. Nodes follow their parent in the run, so
// a reference that does not point forward is refused (no cycles).
template <class Visit>
bool VisitLeaves(VibTreeRun run, int reference, VibLeafTable leaves, Visit visit, int parent = -1) {
  // A negative reference names a leaf; an index past the end of the leaf table stops the whole
  // walk with false.
  if (reference < 0) {
    const int index = VibLeafIndex(reference);
    if (index >= static_cast<int>(leaves.size())) return false;
    visit(index, leaves[static_cast<size_t>(index)]);
    return true;
  }
  // The root is reached with parent -1, so 0 passes; below it each child must lie after its
  // parent, so no node can lead back to itself or an ancestor.
  if (reference >= static_cast<int>(run.size()) || reference <= parent) return false;
  const VIB_TREE_NODE& node = run[static_cast<size_t>(reference)];
  return VisitLeaves(run, node.left, leaves, visit, reference) &&
         VisitLeaves(run, node.right, leaves, visit, reference);
}

int ParityOf(int irrep) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  // No current group, or an irrep it lacks, counts as even (0); otherwise only the low bit of the
  // parity is used.
  return group != nullptr && group->HasIrrep(irrep) ? group->Irrep(irrep).Parity & 1 : 0;
}

bool HasLeafPairs(int setType) {
  return setType == kHamiltonian || setType == kGeneration || setType == kTransitionIR || setType == kTransitionRaman ||
         setType == kHyperfine;
}

}  // namespace

int SumTreePowers(VibTreeRun run, int reference, int setType, VibLeafTable leaves, int& degree, int& diagonal,
                  int& paritySum) {
  return VisitLeaves(run, reference, leaves, [&](int, const VibrationalLeaf& leaf) {
    if (setType == kFunction) {
      degree += static_cast<int>(VibWordPower(leaf.first));
      paritySum += ParityOf(static_cast<int>(VibWordSym(leaf.first)));
    } else if (HasLeafPairs(setType)) {
      degree += static_cast<int>(VibWordPower(leaf.first) + VibWordPower(leaf.second));
      paritySum += ParityOf(static_cast<int>(VibWordSym(leaf.first))) +
                   ParityOf(static_cast<int>(VibWordSym(leaf.second))) + ParityOf(leaf.sym);
      if (!IsDiagonalVibLeaf(leaf)) diagonal = 0;
    }
  });
}

int GetTreeSymmetry(VibTreeRun run, int reference, int setType, VibLeafTable leaves, int& result) {
  // The first counted leaf stores its irrep; a second one, even with the same irrep, makes the
  // result 1: -1 -> 3 -> 1.
  auto count = [&](int irrep) { result = result == -1 ? irrep : 1; };
  return VisitLeaves(run, reference, leaves, [&](int, const VibrationalLeaf& leaf) {
    const unsigned p1 = VibWordPower(leaf.first), p2 = VibWordPower(leaf.second);
    if (setType == kHamiltonian || setType == kGeneration) {
      if (p1 == 0 && p2 == 0) return;
      if (p1 == 1 && p2 == 1 && VibWordSym(leaf.first) == VibWordSym(leaf.second))
        count(static_cast<int>(VibWordSym(leaf.second)));
      else
        result = 1;
    } else if (setType == kTransitionIR || setType == kTransitionRaman) {
      if (p2 != 0) count(static_cast<int>(VibWordSym(leaf.second)));
    }
  });
}

int CollectTreeLeaves(VibTreeRun run, int reference, std::vector<int>& indices) {
  if (reference < 0) {
    indices.push_back(VibLeafIndex(reference));
    return 1;
  }
  if (reference >= static_cast<int>(run.size())) return 0;
  const VIB_TREE_NODE& node = run[static_cast<size_t>(reference)];
  for (int child : {node.left, node.right}) {
    // A node child at or before its parent ends the walk with 0.
    if (child >= 0 && child <= reference) return 0;
    if (!CollectTreeLeaves(run, child, indices)) return 0;
  }
  return 1;
}
