/*
 * Implements the operator comparators. The plain ones read only fields of the 16-byte
 * TensorOperator. The ComparisonPair ones also read each record's tree and leaf table from its own
 * set through CompareVPower, CompareVPowerWords, CompareVRepr, CompareFull and
 * CompareVibTreesReprDeep, and they record a malformed tree in corrupted_. Every comparator
 * returns the first nonzero difference, so the order of its tests is the sort order. The orderings
 * that end on raw bytes separate any two records that differ in a byte.
 */
#include "operators/operator_orderings.h"

#include <cstring>

#include "operators/operator_set.h"

namespace {

// GR decides first; N only breaks ties between equal GR.
int CompareGRN(std::uint32_t a, std::uint32_t b) {
  if (RotGR(a) != RotGR(b)) return RotGR(a) - RotGR(b);
  return RotN(a) - RotN(b);
}

// Copies both records so the comparison reads their object bytes, including fields not compared
// above. x[i] - y[i] on unsigned bytes gives the sign of the first differing byte.
int CompareBytes(const TensorOperator& a, const TensorOperator& b) {
  unsigned char x[sizeof(TensorOperator)];
  unsigned char y[sizeof(TensorOperator)];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  for (size_t i = 0; i < sizeof x; ++i)
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
  return 0;
}

int Compare(int a, int b) { return a - b; }

VibLeafTable LeavesOf(const COperatorSet& set) { return VibLeafTable(set.pLeaves); }

// With two or more modes an operator's tree field indexes the node table; with fewer it is a leaf
// number.
bool SeveralModes(const COperatorSet& set) { return set.NumberVibrMods >= 2; }

}  // namespace

int CompareRotationalKGN(std::uint32_t a, std::uint32_t b) {
  if (int d = RotK(a) - RotK(b)) return d;
  return CompareGRN(a, b);
}

int CompareRotationalParts(const TensorOperator& a, const TensorOperator& b) {
  if (int d = a.J() - b.J()) return d;
  return CompareRotationalKGN(a.r, b.r);
}

int CompareBlockKeys(const TensorOperator& a, const TensorOperator& b) {
  if (int d = a.order() - b.order()) return d;
  if (int d = a.J() - b.J()) return d;
  return a.G() - b.G();
}

int CompareOperatorsByJG(const TensorOperator& a, const TensorOperator& b) {
  if (int d = a.J() - b.J()) return d;
  if (int d = a.G() - b.G()) return d;
  if (int d = a.order() - b.order()) return d;
  return a.N() - b.N();
}

int CompareOperatorsByOrderJGCross(const TensorOperator& a, const TensorOperator& b) {
  if (int d = a.order() - b.order()) return d;
  if (int d = a.J() - b.J()) return d;
  if (int d = a.G() - b.G()) return d;
  // cross is compared with < instead of subtraction and gives -1 or 1.
  if (a.cross != b.cross) return a.cross < b.cross ? -1 : 1;
  return CompareBytes(a, b);
}

int CompareOperatorsByOrderDerived(const TensorOperator& a, const TensorOperator& b) {
  if (int d = a.order() - b.order()) return d;
  if (int d = a.power() - b.power()) return d;
  if (a.cross != b.cross) return a.cross < b.cross ? -1 : 1;
  if (int d = a.J() - b.J()) return d;
  if (int d = a.G() - b.G()) return d;
  return CompareBytes(a, b);
}

int CompareOperatorsForParameterFile(const TensorOperator& a, const TensorOperator& b) {
  if (int d = a.order() - b.order()) return d;
  if (int d = a.J() - b.J()) return d;
  if (int d = a.G() - b.G()) return d;
  // tree is compared the same way as cross, by < instead of subtraction.
  if (a.tree != b.tree) return a.tree < b.tree ? -1 : 1;
  if (int d = a.vMinus() - b.vMinus()) return d;
  return CompareRotationalParts(a, b);
}

int CompareOperatorsByTreeIndex(const TensorOperator& a, const TensorOperator& b) {
  if (a.tree != b.tree) return a.tree < b.tree ? -1 : 1;
  if (int d = a.vMinus() - b.vMinus()) return d;
  if (int d = CompareRotationalParts(a, b)) return d;
  return a.G() - b.G();
}

int ComparisonPair::CompareOperatorsByOrderTrees(const TensorOperator& a, const TensorOperator& b) {
  if (int d = a.order() - b.order()) return d;
  // A one-mode set and a several-mode set cannot be compared by trees, so the record from the set
  // with fewer modes comes first.
  if (SeveralModes(first_) != SeveralModes(second_)) return Compare(first_.NumberVibrMods, second_.NumberVibrMods);
  const int ra = first_.TopReference(a), rb = second_.TopReference(b);
  const VibTreeRun na = first_.TreeOf(a), nb = second_.TreeOf(b);
  const VibLeafTable la = LeavesOf(first_), lb = LeavesOf(second_);
  // true selects the first words and false the second words. Each call may set corrupted_ but
  // still returns a usable order.
  if (int d = CompareVPower(ra, rb, na, nb, la, lb, true, &corrupted_)) return d;
  if (int d = CompareVPower(ra, rb, na, nb, la, lb, false, &corrupted_)) return d;
  if (int d = CompareVPowerWords(ra, rb, na, nb, la, lb, true, &corrupted_)) return d;
  if (int d = CompareVPowerWords(ra, rb, na, nb, la, lb, false, &corrupted_)) return d;
  if (int d = CompareRotationalParts(a, b)) return d;
  if (int d = a.G() - b.G()) return d;
  return CompareVRepr(ra, rb, na, nb, la, lb, &corrupted_);
}

int ComparisonPair::CompareOperatorsForMatch(const TensorOperator& a, const TensorOperator& b) {
  if (int d = a.G() - b.G()) return d;
  if (int d = a.J() - b.J()) return d;
  if (int d = a.K() - b.K()) return d;
  if (int d = CompareGRN(a.r, b.r)) return d;
  if (int d = a.vMinus() - b.vMinus()) return d;
  if (int d = a.order() - b.order()) return d;
  if (SeveralModes(first_) != SeveralModes(second_)) return Compare(first_.NumberVibrMods, second_.NumberVibrMods);
  const int ra = first_.TopReference(a), rb = second_.TopReference(b);
  const VibTreeRun na = first_.TreeOf(a), nb = second_.TreeOf(b);
  const VibLeafTable la = LeavesOf(first_), lb = LeavesOf(second_);
  // One mode has no transposition step, so transposedMatch_ keeps whatever value it had before.
  if (!SeveralModes(first_)) return CompareFull(ra, rb, na, nb, la, lb, &corrupted_);
  // Reset before the direct comparison, so a match without transposition reports false.
  transposedMatch_ = false;
  if (CompareFull(ra, rb, na, nb, la, lb, &corrupted_) == 0) return 0;
  int direct = 0;
  // direct is filled by the deep comparison and not read here. transposedMatch_ is set whatever
  // the result, so it only tells that this step ran.
  const int result = CompareVibTreesReprDeep(ra, rb, na, nb, la, lb, direct, &corrupted_);
  transposedMatch_ = true;
  return result;
}

int ComparisonPair::CompareBuiltTrees(VibTreeRun a, VibTreeRun b) {
  const VibLeafTable leaves = LeavesOf(first_);
  // The greater of a tree and its transpose, when the transpose exists.
  auto canonical = [&](VibTreeRun run, std::vector<VIB_TREE_NODE>& copy) -> VibTreeRun {
    int success = 0;
    copy = TransposeVibTree(run, leaves, success);
    // Falls back to the tree itself when TransposeVibTree reports failure or the transpose is not
    // greater, so a tree and its transpose map to one representative.
    if (success && CompareFull(0, 0, copy, run, leaves, leaves, &corrupted_) > 0) return copy;
    return run;
  };
  // The copies live in this frame so that a chosen transpose outlives the lambda call that built
  // it.
  std::vector<VIB_TREE_NODE> copyA, copyB;
  const VibTreeRun chosenA = canonical(a, copyA);
  const VibTreeRun chosenB = canonical(b, copyB);
  return CompareFull(0, 0, chosenA, chosenB, leaves, leaves, &corrupted_);
}

int ComparisonPair::CompareBuiltLeaves(const VibrationalLeaf& a, const VibrationalLeaf& b) {
  auto canonical = [&](const VibrationalLeaf& leaf) {
    const VibrationalLeaf transpose = TransposeVibLeaf(leaf);
    for (const VibrationalLeaf& candidate : first_.pLeaves)
      if (CompareVibLeaves(candidate, transpose) == 0) return CompareVibLeaves(transpose, leaf) > 0 ? transpose : leaf;
    return leaf;
  };
  return CompareVibLeaves(canonical(a), canonical(b));
}
