/*
 * Implements the library's three-way comparators; most return -1, 0 or 1 through Cmp, and the
 * memcmp-based ones return memcmp's sign. The sorting tool's order compares an operator's order,
 * then the chosen fields, then a fixed tail. It reaches vibrational trees through CompareTreesOf
 * and the recursive CompareTrees, whose leaf words go through CompareTenzorLeaves. Matching pairs
 * the operators of two sets by a linear search with CompareOperatorRecords, whose trees are
 * compared leaf bytes first through CompareOperatorTrees. The other comparators order packed words
 * and table records field by field, and the dimension-3 rules consult LoadedGroup.
 */
#include "tools/partools/parlib/comparators.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/partools/parlib/fatal_error.h"
#include "tools/partools/parlib/group_data.h"

namespace parlib {

namespace {

// Uses operator< alone, so equal or unordered values (NaN for doubles) give 0. Example: Cmp(2, 5)
// is -1 and Cmp(5, 2) is 1.
template <class T>
int Cmp(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// leaf_size is in bytes and the table is in 32-bit words, so the stride is leaf_size / 4. With
// 12-byte leaves, leaf index 2 starts at word 6.
const uint32_t* LeafAt(const uint32_t* leaves, int32_t reference, int32_t leaf_size) {
  return leaves + std::size_t(LeafIndexOfReference(reference)) * (leaf_size / 4);
}

// Thrown without the numbered flag, so EndAfterFailure does not ask for ENTER after this error.
[[noreturn]] void TreeShapeError() {
  std::printf("Error in CompareTrees programm.\n");
  throw ToolFailure("Error in CompareTrees programm.");
}

// kPower compares only the first two words of each leaf and never a node's symmetry. kRepr orders
// leaves by their third word and also compares node symmetry. kFull uses the first two words, the
// third word and node symmetry.
enum class TreeKey { kPower, kRepr, kFull };

// Walks both trees in step, left subtree before right, and the first non-zero result wins. A
// node's own symmetry only breaks ties after both of its subtrees. Negative references are leaves;
// the leaf branch never reads the node arrays, so null node arrays are allowed when both
// references are leaves.
int CompareTrees(TreeKey key, int32_t a, int32_t b, const TreeNode* nodes_a, const TreeNode* nodes_b,
                 const uint32_t* leaves_a, const uint32_t* leaves_b, int32_t leaf_size) {
  // A node (the root included) against a leaf: the trees differ in shape.
  if ((a < 0) != (b < 0)) TreeShapeError();
  if (a < 0) {
    const uint32_t* la = LeafAt(leaves_a, a, leaf_size);
    const uint32_t* lb = LeafAt(leaves_b, b, leaf_size);
    if (key == TreeKey::kRepr) {
      // The words go through the checks of CompareTenzorLeaves only.
      CompareTenzorLeaves(la[0], lb[0]);
      CompareTenzorLeaves(la[1], lb[1]);
      return Cmp(la[2], lb[2]);
    }
    if (int r = CompareTenzorLeaves(la[0], lb[0])) return r;
    if (int r = CompareTenzorLeaves(la[1], lb[1])) return r;
    // kPower stops after the first two words; kFull goes on to the third.
    return key == TreeKey::kFull ? Cmp(la[2], lb[2]) : 0;
  }
  const TreeNode& na = nodes_a[a];
  const TreeNode& nb = nodes_b[b];
  if (int r = CompareTrees(key, na.left, nb.left, nodes_a, nodes_b, leaves_a, leaves_b, leaf_size)) return r;
  if (int r = CompareTrees(key, na.right, nb.right, nodes_a, nodes_b, leaves_a, leaves_b, leaf_size)) return r;
  return key == TreeKey::kPower ? 0 : Cmp(na.sym, nb.sym);
}

// Without trees, the operator's tree field is negated into a leaf reference and null node arrays
// are passed. With trees, each operator's walk starts at node 0 of its own node block.
int CompareTreesOf(TreeKey key, const OperatorRecord& a, const OperatorRecord& b, const TENZOR& set) {
  if (!set.HasTrees())
    return CompareTrees(key, -OpTree(a), -OpTree(b), nullptr, nullptr, set.leaves.data(), set.leaves.data(),
                        set.leafSize);
  return CompareTrees(key, 0, 0, set.TreeAt(OpTree(a)), set.TreeAt(OpTree(b)), set.leaves.data(), set.leaves.data(),
                      set.leafSize);
}

// Unknown field numbers compare equal, so they add nothing to the key. VFULL breaks tree ties by
// the V sign; VPOWER and VREPR do not.
int CompareField(int32_t field, const OperatorRecord& a, const OperatorRecord& b, const TENZOR& set) {
  switch (field) {
    case kFieldJ:
      return Cmp(OpJ(a), OpJ(b));
    case kFieldK:
      return Cmp(OpK(a), OpK(b));
    case kFieldN:
      return Cmp(OpN(a), OpN(b));
    case kFieldGR:
      return Cmp(OpGR(a), OpGR(b));
    case kFieldVFull:
      if (int r = CompareTreesOf(TreeKey::kFull, a, b, set)) return r;
      return Cmp(OpVSign(a), OpVSign(b));
    case kFieldVPower:
      return CompareTreesOf(TreeKey::kPower, a, b, set);
    case kFieldVRepr:
      return CompareTreesOf(TreeKey::kRepr, a, b, set);
    case kFieldG:
      return Cmp(OpG(a), OpG(b));
    default:
      return 0;
  }
}

}  // namespace

// The flag and value of a SortRecord take no part in the order. A field chosen in `order` and met
// again in the tail already compared equal, so the repeat only costs time. Records equal in every
// field compare 0, and their relative place is left to the sort.
int CompareOperators(const SortRecord& ra, const SortRecord& rb, const TENZOR& current, const OrderTable& order) {
  const OperatorRecord& a = ra.op;
  const OperatorRecord& b = rb.op;
  if (int r = Cmp(OpOrder(a), OpOrder(b))) return r;
  for (int32_t i = 0; i < order.count; ++i)
    if (int r = CompareField(order.fields[i], a, b, current)) return r;
  static const int32_t tail[] = {kFieldJ, kFieldK, kFieldN, kFieldGR, kFieldVFull, kFieldG};
  for (int32_t field : tail)
    if (int r = CompareField(field, a, b, current)) return r;
  return 0;
}

int CompareTreesPower(int32_t a, int32_t b, const TreeNode* nodes_a, const TreeNode* nodes_b, const uint32_t* leaves_a,
                      const uint32_t* leaves_b, int32_t leaf_size) {
  return CompareTrees(TreeKey::kPower, a, b, nodes_a, nodes_b, leaves_a, leaves_b, leaf_size);
}

int CompareTreesRepr(int32_t a, int32_t b, const TreeNode* nodes_a, const TreeNode* nodes_b, const uint32_t* leaves_a,
                     const uint32_t* leaves_b, int32_t leaf_size) {
  return CompareTrees(TreeKey::kRepr, a, b, nodes_a, nodes_b, leaves_a, leaves_b, leaf_size);
}

int CompareTreesFull(int32_t a, int32_t b, const TreeNode* nodes_a, const TreeNode* nodes_b, const uint32_t* leaves_a,
                     const uint32_t* leaves_b, int32_t leaf_size) {
  return CompareTrees(TreeKey::kFull, a, b, nodes_a, nodes_b, leaves_a, leaves_b, leaf_size);
}

// Total quanta, the quanta and l descend because b is passed first. Example: totals 3 against 2
// give Cmp(2, 3) = -1, so the word with 3 quanta sorts first. The l test uses the dimension of a's
// symmetry, which equals b's once the symmetries have compared equal.
int CompareTenzorLeaves(uint32_t a, uint32_t b) {
  if (int r = Cmp(WordKind(a), WordKind(b))) {
    std::printf("Error Type\n");
    return r;
  }
  if (int r = Cmp(WordModeRepr(a), WordModeRepr(b))) {
    std::printf("Error ReprMod\n");
    return r;
  }
  if (int r = Cmp(WordTotal(b), WordTotal(a))) return r;
  if (int r = Cmp(WordSym(a), WordSym(b))) return r;
  for (int i = 0; i < 3; ++i)
    if (int r = Cmp(WordQuantum(b, i), WordQuantum(a, i))) return r;
  if (LoadedGroup().Dimension(int32_t(WordSym(a))) == 3) return Cmp(WordL(b), WordL(a));
  return 0;
}

// Unlike CompareTenzorLeaves, every key ascends, quanta come before symmetry and nothing is
// printed. The dimension test here uses a's mode representation, not its symmetry.
int CompareLeafCodes(uint32_t a, uint32_t b) {
  if (int r = Cmp(WordKind(a), WordKind(b))) return r;
  if (int r = Cmp(WordModeRepr(a), WordModeRepr(b))) return r;
  for (int i = 0; i < 3; ++i)
    if (int r = Cmp(WordQuantum(a, i), WordQuantum(b, i))) return r;
  if (int r = Cmp(WordSym(a), WordSym(b))) return r;
  if (LoadedGroup().Dimension(int32_t(WordModeRepr(a))) == 3) return Cmp(WordL(a), WordL(b));
  return 0;
}

// ---------------------------------------------------------------- matching

int CompareOperatorTrees(int32_t a, int32_t b, const TENZOR& set_a, const TENZOR& set_b, const TreeNode* root_a,
                         const TreeNode* root_b) {
  // Both references must be leaves; one leaf against a node raises error 12. Leaves of different
  // sizes are ordered by size alone. Equal sizes compare leafSize raw bytes, so the sign follows
  // memcmp, not the numeric order of the fields.
  if (a < 0 || b < 0) {
    if (a >= 0 || b >= 0) FatalError(12, "Compare");
    if (set_a.leafSize != set_b.leafSize) return Cmp(set_a.leafSize, set_b.leafSize);
    return std::memcmp(LeafAt(set_a.leaves.data(), a, set_a.leafSize), LeafAt(set_b.leaves.data(), b, set_b.leafSize),
                       std::size_t(set_a.leafSize));
  }
  const TreeNode& na = root_a[a];
  const TreeNode& nb = root_b[b];
  // Symmetry is compared first here, unlike CompareTrees, which compares the subtrees before the
  // symmetry.
  if (int r = Cmp(na.sym, nb.sym)) return r;
  if (int r = CompareOperatorTrees(na.left, nb.left, set_a, set_b, root_a, root_b)) return r;
  return CompareOperatorTrees(na.right, nb.right, set_a, set_b, root_a, root_b);
}

int CompareOperatorRecords(const OperatorRecord& op_a, const OperatorRecord& op_b, const TENZOR& set_a,
                           const TENZOR& set_b) {
  if (int r = Cmp(OpG(op_a), OpG(op_b))) return r;
  if (int r = Cmp(OpJ(op_a), OpJ(op_b))) return r;
  if (int r = CompareKGRN(op_a, op_b)) return r;
  if (int r = Cmp(OpVSign(op_a), OpVSign(op_b))) return r;
  if (int r = Cmp(OpOrder(op_a), OpOrder(op_b))) return r;
  // As in CompareTreesOf, a set without trees gives the negated tree field and a null root. If one
  // set has trees and the other does not, the walk sets node 0 against a leaf and raises error 12.
  int32_t ref_a = set_a.HasTrees() ? 0 : -OpTree(op_a);
  int32_t ref_b = set_b.HasTrees() ? 0 : -OpTree(op_b);
  const TreeNode* root_a = set_a.HasTrees() ? set_a.TreeAt(OpTree(op_a)) : nullptr;
  const TreeNode* root_b = set_b.HasTrees() ? set_b.TreeAt(OpTree(op_b)) : nullptr;
  return CompareOperatorTrees(ref_a, ref_b, set_a, set_b, root_a, root_b);
}

// Takes B first and A second. The search is linear with CompareOperatorRecords, so it costs up to
// |A|·|B| comparisons. The first equal operator of B is taken even when an earlier operator of A
// already holds it; B's cross index then ends on the last operator of A that matched it.
int32_t MatchOperators(TENZOR& b, TENZOR& a, int32_t order_filter, int32_t extra_filter) {
  // Only B is reset here. Operators of A skipped by the filters keep whatever cross index they had
  // before.
  for (OperatorRecord& op : b.operators) SetOpCross(op, -1);
  for (int32_t i = 0; i < a.OperatorCount(); ++i) {
    OperatorRecord& op = a.operators[i];
    // Only -1 turns a filter off; any other value must equal the field, compared as unsigned.
    if (order_filter != -1 && uint32_t(order_filter) != OpOrder(op)) continue;
    if (extra_filter != -1 && uint32_t(extra_filter) != OpExtra(op)) continue;
    int32_t k = SearchOperators(op, b.operators.data(), b.OperatorCount(),
                                [&](const OperatorRecord& key, const OperatorRecord& candidate) {
                                  return CompareOperatorRecords(key, candidate, a, b);
                                });
    if (k >= 0) {
      SetOpCross(op, k);
      SetOpCross(b.operators[k], i);
    } else {
      // With an order filter, the scan stops at the first unmatched operator. Its cross index is
      // left as it was, and later operators of A are not visited.
      if (order_filter >= 0) return i;
      SetOpCross(op, -1);
    }
  }
  return -1;
}

// ---------------------------------------------------------------- records

int ComparePhaseLeaves(const uint32_t a[2], const uint32_t b[2]) { return CompareLeafCodes(a[0], b[0]); }

// The third word is compared as a signed int32, unlike the first two, which use the leaf-code
// order.
int CompareTenzorLeafRecords(const uint32_t a[3], const uint32_t b[3]) {
  if (int r = CompareLeafCodes(a[0], b[0])) return r;
  if (int r = CompareLeafCodes(a[1], b[1])) return r;
  return Cmp(int32_t(a[2]), int32_t(b[2]));
}

int CompareThreeWords(const uint32_t a[3], const uint32_t b[3]) {
  for (int i = 0; i < 3; ++i)
    if (int r = CompareLeafCodes(a[i], b[i])) return r;
  return 0;
}

int CompareByOrderJG(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = Cmp(OpOrder(a), OpOrder(b))) return r;
  if (int r = Cmp(OpJ(a), OpJ(b))) return r;
  return Cmp(OpG(a), OpG(b));
}

int CompareByOrderJGN(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = CompareByOrderJG(a, b)) return r;
  return Cmp(OpN(a), OpN(b));
}

// Ties after order, J and G fall to memcmp of the whole record. It orders by raw bytes and gives 0
// only for byte-identical records.
int CompareByOrderJGRecord(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = CompareByOrderJG(a, b)) return r;
  return std::memcmp(&a, &b, sizeof(OperatorRecord));
}

int CompareByOrderDegreeJGRecord(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = Cmp(OpOrder(a), OpOrder(b))) return r;
  if (int r = Cmp(OpDegree(a), OpDegree(b))) return r;
  if (int r = Cmp(OpJ(a), OpJ(b))) return r;
  if (int r = Cmp(OpG(a), OpG(b))) return r;
  return std::memcmp(&a, &b, sizeof(OperatorRecord));
}

// The final tie-break is the first four raw bytes of word[0], compared with memcmp.
int CompareByOrderJGTree(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = CompareByOrderJG(a, b)) return r;
  if (int r = Cmp(OpTree(a), OpTree(b))) return r;
  if (int r = Cmp(OpVSign(a), OpVSign(b))) return r;
  return std::memcmp(&a.word[0], &b.word[0], 4);
}

int CompareKGRN(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = Cmp(OpK(a), OpK(b))) return r;
  if (int r = Cmp(OpGR(a), OpGR(b))) return r;
  return Cmp(OpN(a), OpN(b));
}

int CompareByKGRNGTree(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = CompareKGRN(a, b)) return r;
  if (int r = Cmp(OpG(a), OpG(b))) return r;
  if (int r = Cmp(OpTree(a), OpTree(b))) return r;
  return Cmp(OpVSign(a), OpVSign(b));
}

int CompareByTreeKGRNG(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = Cmp(OpTree(a), OpTree(b))) return r;
  if (int r = Cmp(OpVSign(a), OpVSign(b))) return r;
  if (int r = CompareKGRN(a, b)) return r;
  return Cmp(OpG(a), OpG(b));
}

// Diagonal descends because b is passed first; the sum J + degree ascends. Example: with equal
// order and diagonal, J 2 with degree 1 (sum 3) sorts before J 1 with degree 3 (sum 4).
int CompareByOrderDiagonalSum(const OperatorRecord& a, const OperatorRecord& b) {
  if (int r = Cmp(OpOrder(a), OpOrder(b))) return r;
  if (int r = Cmp(OpDiagonal(b), OpDiagonal(a))) return r;
  if (int r = Cmp(OpJ(a) + int32_t(OpDegree(a)), OpJ(b) + int32_t(OpDegree(b)))) return r;
  return CompareByKGRNGTree(a, b);
}

// The fields are 5, 5, 6, 5, 5 and 6 bits wide and are compared from the lowest bits up, so bits
// 0-4 decide first. Only word 0 is read.
int CompareG6SymRecords(const uint32_t* a, const uint32_t* b) {
  static const int shifts[] = {0, 5, 10, 16, 21, 26};
  static const uint32_t masks[] = {0x1F, 0x1F, 0x3F, 0x1F, 0x1F, 0x3F};
  for (int i = 0; i < 6; ++i)
    if (int r = Cmp((a[0] >> shifts[i]) & masks[i], (b[0] >> shifts[i]) & masks[i])) return r;
  return 0;
}

int CompareJoinRecords(const uint32_t* a, const uint32_t* b) {
  if (int r = CompareLeafCodes(a[0], b[0])) return r;
  if (int r = CompareLeafCodes(a[1], b[1])) return r;
  if (int r = Cmp(int32_t(a[2]), int32_t(b[2]))) return r;
  return Cmp(int32_t(a[3]), int32_t(b[3]));
}

// Word 0 is compared byte by byte from its least significant byte. Word 1 follows in fields of 5,
// 5, 6, 7 and 7 bits from bit 0, so its bits 30 and 31 are ignored.
int CompareKSymRecords(const uint32_t* a, const uint32_t* b) {
  for (int byte = 0; byte < 4; ++byte)
    if (int r = Cmp((a[0] >> (8 * byte)) & 0xFFu, (b[0] >> (8 * byte)) & 0xFFu)) return r;
  static const int shifts[] = {0, 5, 10, 16, 23};
  static const uint32_t masks[] = {0x1F, 0x1F, 0x3F, 0x7F, 0x7F};
  for (int i = 0; i < 5; ++i)
    if (int r = Cmp((a[1] >> shifts[i]) & masks[i], (b[1] >> shifts[i]) & masks[i])) return r;
  return 0;
}

int CompareInts(int32_t a, int32_t b) { return Cmp(a, b); }

// Larger magnitude comes first: -3 sorts before 2 because Cmp(2, 3) is -1.
int CompareAbsDescending(double a, double b) { return Cmp(std::fabs(b), std::fabs(a)); }

// Compares the fields P, then J, then G, each unsigned. N in bits 20-31 is ignored here;
// CompareLevelWords adds it as the last key.
int CompareLevelWordsPJG(uint32_t a, uint32_t b) {
  if (int r = Cmp(a & 0xFu, b & 0xFu)) return r;
  if (int r = Cmp((a >> 4) & 0xFFFu, (b >> 4) & 0xFFFu)) return r;
  return Cmp((a >> 16) & 0xFu, (b >> 16) & 0xFu);
}

int CompareLevelWords(uint32_t a, uint32_t b) {
  if (int r = CompareLevelWordsPJG(a, b)) return r;
  return Cmp(a >> 20, b >> 20);
}

// Only the first six ints are read. Upper P, J, G (indices 3-5) decide before lower P, J, G
// (indices 0-2).
int CompareAddressRecords(const int32_t* a, const int32_t* b) {
  static const int order[] = {3, 4, 5, 0, 1, 2};
  for (int i : order)
    if (int r = Cmp(a[i], b[i])) return r;
  return 0;
}

}  // namespace parlib
