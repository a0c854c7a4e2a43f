// Orderings and matching of operators, words, leaves and table records.
// Every comparator returns a negative number, zero or a positive number;
// "ascending" means that the record with the smaller field comes first.
#pragma once

#include <array>
#include <cstdint>

#include "tools/partools/parlib/tenzor.h"

namespace parlib {

// ---- The sorting tool's ordering ----

// Fields of an ordering key, numbered by their position in
// "J,K,N,GR,VFULL,VPOWER,VREPR,G".
enum OrderField : int32_t { kFieldJ, kFieldK, kFieldN, kFieldGR, kFieldVFull, kFieldVPower, kFieldVRepr, kFieldG };
constexpr int kMaxOrderFields = 8;

struct OrderTable {
  std::array<int32_t, kMaxOrderFields> fields = {};
  int32_t count = 0;
};

// One operator with its flag and value, as the sorting tool moves them.
struct SortRecord {
  OperatorRecord op;
  int32_t flag = 0;
  double value = 0;
};
static_assert(sizeof(SortRecord) == 32);

// Order, then the fields of `order`, then J, K, N, GR, VFULL with the V
// sign, G. Trees and leaves are those of `current` (12-byte leaves).
int CompareOperators(const SortRecord& a, const SortRecord& b, const TENZOR& current, const OrderTable& order);

// Tree comparisons of the sorting tool, walking two trees together from the
// references a and b (negative: leaves). `leaf_size` is the stride of the
// leaf tables in bytes. A leaf met against a node ends the tool.
int CompareTreesPower(int32_t a, int32_t b, const TreeNode* nodes_a, const TreeNode* nodes_b, const uint32_t* leaves_a,
                      const uint32_t* leaves_b, int32_t leaf_size);
int CompareTreesRepr(int32_t a, int32_t b, const TreeNode* nodes_a, const TreeNode* nodes_b, const uint32_t* leaves_a,
                     const uint32_t* leaves_b, int32_t leaf_size);
int CompareTreesFull(int32_t a, int32_t b, const TreeNode* nodes_a, const TreeNode* nodes_b, const uint32_t* leaves_a,
                     const uint32_t* leaves_b, int32_t leaf_size);

// Ordering of words: kind and mode representation (printing "Error Type" or
// "Error ReprMod" when they differ), total quanta descending, symmetry, the
// quanta descending, and the l index descending when the word's symmetry has
// dimension 3.
int CompareTenzorLeaves(uint32_t a, uint32_t b);

// Identity ordering of words: kind, mode representation, quanta, symmetry,
// then the l index when the word's mode has dimension 3; all ascending.
int CompareLeafCodes(uint32_t a, uint32_t b);

// ---- Matching ----

// The first record equal to `key` under `compare` (called with the key
// first), or -1.
template <class Record, class Compare>
int32_t SearchOperators(const Record& key, const Record* records, int32_t count, Compare compare) {
  for (int32_t i = 0; i < count; ++i)
    if (compare(key, records[i]) == 0) return i;
  return -1;
}

// Gives every operator of A the index of its first equal operator in B (the
// cross index, -1 for none) and B's operators the index of their partner in
// A. Operators of A outside the order and extra filters (-1: no filter) are
// skipped. Returns -1, or with an order filter the index of the first
// operator of A without a partner.
int32_t MatchOperators(TENZOR& b, TENZOR& a, int32_t order_filter, int32_t extra_filter);

// G, J, K, GR, N, V sign, order, then the trees with their leaves.
int CompareOperatorRecords(const OperatorRecord& op_a, const OperatorRecord& op_b, const TENZOR& set_a,
                           const TENZOR& set_b);
// Leaves compared byte by byte; nodes by symmetry, then left, then right.
// A leaf met against a node raises error 12.
int CompareOperatorTrees(int32_t a, int32_t b, const TENZOR& set_a, const TENZOR& set_b, const TreeNode* root_a,
                         const TreeNode* root_b);

// ---- Other comparators of the library ----
int ComparePhaseLeaves(const uint32_t a[2], const uint32_t b[2]);
int CompareTenzorLeafRecords(const uint32_t a[3], const uint32_t b[3]);
int CompareThreeWords(const uint32_t a[3], const uint32_t b[3]);
int CompareByOrderJG(const OperatorRecord& a, const OperatorRecord& b);
int CompareByOrderJGN(const OperatorRecord& a, const OperatorRecord& b);
int CompareByOrderJGRecord(const OperatorRecord& a, const OperatorRecord& b);
int CompareByOrderDegreeJGRecord(const OperatorRecord& a, const OperatorRecord& b);
int CompareByOrderJGTree(const OperatorRecord& a, const OperatorRecord& b);
int CompareKGRN(const OperatorRecord& a, const OperatorRecord& b);
int CompareByKGRNGTree(const OperatorRecord& a, const OperatorRecord& b);
int CompareByTreeKGRNG(const OperatorRecord& a, const OperatorRecord& b);
int CompareByOrderDiagonalSum(const OperatorRecord& a, const OperatorRecord& b);
// 6G record word 0: six indices in bits 0-4, 5-9, 10-15, 16-20, 21-25, 26-31.
int CompareG6SymRecords(const uint32_t* a, const uint32_t* b);
// Join record: creation, annihilation, result word, fourth int32.
int CompareJoinRecords(const uint32_t* a, const uint32_t* b);
// K record words 0 and 1 (IM takes no part).
int CompareKSymRecords(const uint32_t* a, const uint32_t* b);
int CompareInts(int32_t a, int32_t b);
int CompareAbsDescending(double a, double b);
// Level word: P bits 0-3, J 4-15, G 16-19, N 20-31.
int CompareLevelWords(uint32_t a, uint32_t b);
int CompareLevelWordsPJG(uint32_t a, uint32_t b);
// Address records whose first six int32 are lower P, J, G and upper P, J, G:
// upper first, then lower.
int CompareAddressRecords(const int32_t* a, const int32_t* b);

}  // namespace parlib
