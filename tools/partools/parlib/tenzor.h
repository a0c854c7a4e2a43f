// The in-memory parameter set of the tools (TENZOR): packed operator records,
// vibrational words, leaves and tree nodes, with their bit fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlib {

enum TenzorType : int32_t {
  kHamiltonian = 1,
  kGeneration = 2,
  kFunction = 3,  // also "FUNCTION_PHASE", with the phase flag set
  kTransitionIr = 4,
  kTransitionRaman = 5,
};

// ---- Vibrational word: 32 bits ----
// bits 0-2 kind, 3-7 mode representation, 8-11 total quanta (mod 16),
// 12-15, 16-19, 20-23 first, second, third quantum, 24-27 symmetry,
// 28-29 l index, 30-31 pattern code of the group algebra.
inline uint32_t WordKind(uint32_t w) { return w & 0x7u; }
inline uint32_t WordModeRepr(uint32_t w) { return (w >> 3) & 0x1Fu; }
inline uint32_t WordTotal(uint32_t w) { return (w >> 8) & 0xFu; }
inline uint32_t WordQuantum(uint32_t w, int i) { return (w >> (12 + 4 * i)) & 0xFu; }
inline uint32_t WordSym(uint32_t w) { return (w >> 24) & 0xFu; }
inline uint32_t WordL(uint32_t w) { return (w >> 28) & 0x3u; }
inline bool WordHasQuanta(uint32_t w) { return (w & 0x00FFF000u) != 0; }

// A word of kind 1; the total quanta are computed from the quanta.
inline uint32_t MakeWord(uint32_t mode_repr, uint32_t q1, uint32_t q2, uint32_t q3, uint32_t sym, uint32_t l) {
  return 1u | (mode_repr & 0x1Fu) << 3 | ((q1 + q2 + q3) & 0xFu) << 8 | (q1 & 0xFu) << 12 | (q2 & 0xFu) << 16 |
         (q3 & 0xFu) << 20 | (sym & 0xFu) << 24 | (l & 0x3u) << 28;
}

// ---- Operator record: four 32-bit words ----
struct OperatorRecord {
  uint32_t word[4] = {0, 0, 0, 0};
};
static_assert(sizeof(OperatorRecord) == 16);

inline int32_t SignExtend10(uint32_t v) { return (v & 0x200u) ? int32_t(v | ~0x3FFu) : int32_t(v); }

inline int32_t OpJ(const OperatorRecord& op) { return SignExtend10(op.word[0] & 0x3FFu); }
inline int32_t OpK(const OperatorRecord& op) { return SignExtend10((op.word[0] >> 10) & 0x3FFu); }
inline uint32_t OpGR(const OperatorRecord& op) { return (op.word[0] >> 20) & 0xFu; }
inline uint32_t OpN(const OperatorRecord& op) { return op.word[0] >> 24; }
inline int32_t OpTree(const OperatorRecord& op) { return int32_t(op.word[1]); }
inline int32_t OpCross(const OperatorRecord& op) { return int32_t(op.word[2]); }
inline uint32_t OpG(const OperatorRecord& op) { return op.word[3] & 0xFu; }
inline uint32_t OpOrder(const OperatorRecord& op) { return (op.word[3] >> 4) & 0x1Fu; }
inline uint32_t OpVSign(const OperatorRecord& op) { return (op.word[3] >> 9) & 1u; }
inline uint32_t OpDiagonal(const OperatorRecord& op) { return (op.word[3] >> 10) & 1u; }
inline uint32_t OpParity(const OperatorRecord& op) { return (op.word[3] >> 11) & 1u; }
inline uint32_t OpDegree(const OperatorRecord& op) { return (op.word[3] >> 12) & 0xFu; }
inline uint32_t OpExtra(const OperatorRecord& op) { return op.word[3] >> 16; }

// The rotational word (word 0) from its fields.
inline uint32_t MakeRotationalWord(int32_t j, int32_t k, uint32_t gr, uint32_t n) {
  return (uint32_t(j) & 0x3FFu) | (uint32_t(k) & 0x3FFu) << 10 | (gr & 0xFu) << 20 | (n & 0xFFu) << 24;
}
inline void SetOpTree(OperatorRecord& op, int32_t tree) { op.word[1] = uint32_t(tree); }
inline void SetOpCross(OperatorRecord& op, int32_t cross) { op.word[2] = uint32_t(cross); }
inline void SetOpWord3(OperatorRecord& op, uint32_t g, uint32_t order, uint32_t v_sign, uint32_t extra) {
  op.word[3] = (g & 0xFu) | (order & 0x1Fu) << 4 | (v_sign & 1u) << 9 | (extra & 0xFFFFu) << 16;
}
inline void SetOpDerived(OperatorRecord& op, uint32_t diagonal, uint32_t parity, uint32_t degree) {
  op.word[3] = (op.word[3] & ~0xFC00u) | (diagonal & 1u) << 10 | (parity & 1u) << 11 | (degree & 0xFu) << 12;
}

// ---- Tree node: 12 bytes ----
// A reference of 0 or more is a node relative to the tree's root; a negative
// reference r names leaf -1 - r.
struct TreeNode {
  int32_t left = 0;
  int32_t right = 0;
  int32_t sym = 0;
};
static_assert(sizeof(TreeNode) == 12);

inline int32_t LeafIndexOfReference(int32_t reference) { return -1 - reference; }

// Leaves are held as 32-bit words, leafSize / 4 of them per leaf:
// 12 bytes (creation word, annihilation word, leaf symmetry) for types 1, 2,
// 4 and 5; 4 bytes (one word) for "FUNCTION"; 8 bytes (word, sign 0 "+" or
// 1 "-") for "FUNCTION_PHASE".
constexpr int32_t kTenzorLeafSize = 12;
constexpr int32_t kFunctionLeafSize = 4;
constexpr int32_t kPhaseLeafSize = 8;
constexpr int kMaxModes = 20;
constexpr int kHeaderTexts = 5;

struct TENZOR {
  int32_t type = 0;
  int32_t phase = 0;
  std::vector<OperatorRecord> operators;
  std::vector<int32_t> flags;  // empty for type 3
  std::vector<double> values;  // empty for type 3
  // The scan target of each operator line: the optional third number after
  // the flag and the value (read by the main program's scan fit). Empty when
  // the set was not read from text.
  std::vector<std::optional<double>> targets;
  std::vector<uint32_t> leaves;
  std::vector<TreeNode> nodes;  // only with more than one mode
  int32_t treeCount = 0;        // tree 0 is never used
  int32_t leafSize = 0;
  int32_t nodesPerTree = 0;
  int32_t treeSize = 0;
  int32_t NumberVibrMods = 0;
  std::vector<int32_t> modes;  // 1-based representation index per mode
  int32_t LEAF_LENG_MAX = 0;
  int32_t TREE_LENG_MAX = 0;
  int32_t TENZ_LENG_MAX = 0;
  int32_t binarySize = 0;  // size of the last binary image written or read
  std::string path;
  std::array<std::string, kHeaderTexts> header;

  int32_t OperatorCount() const { return int32_t(operators.size()); }
  int32_t LeafWords() const { return leafSize / 4; }
  int32_t LeafCount() const { return leafSize > 0 ? int32_t(leaves.size() / LeafWords()) : 0; }
  bool HasValues() const { return type != kFunction; }
  bool HasTrees() const { return NumberVibrMods > 1; }
  const uint32_t* Leaf(int32_t index) const { return leaves.data() + std::size_t(index) * LeafWords(); }
  // The root node of the tree that an operator refers to (more than one mode).
  const TreeNode* TreeAt(int32_t reference) const { return nodes.data() + reference; }
};

// Frees every array of the set and leaves it empty.
void FreeTenzor(TENZOR& set);

}  // namespace parlib
