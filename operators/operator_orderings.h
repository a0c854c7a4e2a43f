// Orderings of operators: the order of the parameter files, the orders in
// which the matrix-element step groups operators, the sort that makes two
// sets comparable, and the test that finds the same operator in another set.
// The same 16-byte layout also serves as the key of the blocks (polyad, J,
// irrep) of the binary pipeline files.
//
// Each comparator returns negative, 0 or positive: the first record's field
// minus the second's, the first differing field deciding. "GR/N" means N
// (unsigned) when the GR are equal, else GR.
#pragma once

#include <cstdint>

#include "arith/vibrational_tree.h"
#include "operators/tensor_operator.h"

struct COperatorSet;

// Rotational words: K, GR/N.
int CompareRotationalKGN(std::uint32_t a, std::uint32_t b);
// Word 0 of two operators: J, K, GR/N.
int CompareRotationalParts(const TensorOperator& a, const TensorOperator& b);
// Block keys: the order field (the polyad), J, G.
int CompareBlockKeys(const TensorOperator& a, const TensorOperator& b);
// J, G, order, N.
int CompareOperatorsByJG(const TensorOperator& a, const TensorOperator& b);
// order, J, G, cross, then the 16 bytes as unsigned bytes in memory order.
int CompareOperatorsByOrderJGCross(const TensorOperator& a, const TensorOperator& b);
// order, power, cross, J, G, then the 16 bytes.
int CompareOperatorsByOrderDerived(const TensorOperator& a, const TensorOperator& b);
// order, J, G, tree, vMinus, then CompareRotationalParts.
int CompareOperatorsForParameterFile(const TensorOperator& a, const TensorOperator& b);
// tree, vMinus, CompareRotationalParts, G.
int CompareOperatorsByTreeIndex(const TensorOperator& a, const TensorOperator& b);

// The orderings that look at trees. The first record's tree and leaves are
// taken from the first set, the second record's from the second set; to sort
// within one set both are that set. A malformed tree shows the
// corrupt-structure message once and sets Corrupted(); the orderings then
// stay well defined, and the caller fails its command.
class ComparisonPair {
 public:
  ComparisonPair(const COperatorSet& first, const COperatorSet& second) : first_(first), second_(second) {}
  explicit ComparisonPair(const COperatorSet& set) : first_(set), second_(set) {}

  // order, then the trees (CompareVPower on the first words, then on the
  // second words, then CompareVPowerWords likewise), CompareRotationalParts,
  // G, then CompareVRepr of the trees.
  int CompareOperatorsByOrderTrees(const TensorOperator& a, const TensorOperator& b);

  // G, J, K, GR/N, vMinus, order; then with one mode CompareFull of the
  // leaves; with several modes CompareFull of the trees, and when they
  // differ CompareVibTreesReprDeep (0 when b's tree is the transpose of a's).
  // With several modes TransposedMatch() then tells whether the last
  // comparison reached the transposition step.
  int CompareOperatorsForMatch(const TensorOperator& a, const TensorOperator& b);
  bool TransposedMatch() const { return transposedMatch_; }

  // Sorting the trees (several modes) or the 12-byte leaves (one mode) of the
  // first set while it is built: each tree or leaf is replaced by its
  // transpose when the transpose is in the first set's leaf table and
  // compares greater; then CompareFull, or CompareVibLeaves. A tree and its
  // transpose so sort as the greater of the two.
  int CompareBuiltTrees(VibTreeRun a, VibTreeRun b);
  int CompareBuiltLeaves(const VibrationalLeaf& a, const VibrationalLeaf& b);

  bool Corrupted() const { return corrupted_; }

 private:
  const COperatorSet& first_;
  const COperatorSet& second_;
  bool transposedMatch_ = false;
  bool corrupted_ = false;
};
