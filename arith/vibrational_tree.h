// Vibrational coupling trees: the leaf (the operator of one mode) and node
// records, the balanced layout, the orderings of trees, transposition, growth
// of node tables and the packing of trees into one array with shared
// subtrees.
//
// A tree is a run of nodes whose first node is the root. A child reference r
// is either a node of the same run (r >= 1, counted from the run's first
// node; nodes are in pre-order, so a child always follows its parent) or a
// leaf (r < 0, leaf index -r-1 = ~r in the set's leaf table). In a set with
// one mode there are no nodes: the top reference is a leaf reference and the
// run is empty.
//
// Orderings return negative, 0 or positive. Trees of different shapes, or
// references that point outside the run or the leaf table, are corrupt: the
// ordering shows "Corrupted structure of vibrational tree. File %s\n" (once per
// call, and not again while the caller's flag is already set), sets the
// caller's flag and returns a fixed order (a leaf before a node), so that
// sorts and searches stay well defined; the caller then fails its command.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "arith/vib_word.h"

// The operator of one mode: two words and the irrep they couple to. 12 bytes,
// stored in this form in binary operator sets.
struct VibrationalLeaf {
  VIB_WORD first = 0;
  VIB_WORD second = 0;
  std::int32_t sym = 0;
};
static_assert(sizeof(VibrationalLeaf) == 12);

// One node of a tree. 12 bytes, stored in this form in binary operator sets.
// The three numbering bytes are written only by PackVibTrees and read only by
// the dumps.
struct VIB_TREE_NODE {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int8_t sym = 0;
  std::uint8_t leftStart = 0;
  std::uint8_t rightStart = 0;
  std::uint8_t entry = 0;
};
static_assert(sizeof(VIB_TREE_NODE) == 12);

using VibTreeRun = std::span<const VIB_TREE_NODE>;
using VibLeafTable = std::span<const VibrationalLeaf>;

// Nodes added at each growth of a node table.
inline constexpr int kVibTreeGrowthStep = 5000;

// The reference of leaf index i and back.
constexpr int VibLeafReference(int leafIndex) { return ~leafIndex; }
constexpr int VibLeafIndex(int reference) { return ~reference; }

// CompareVibWords of the first words, then of the second words, then a.sym -
// b.sym (held within int).
int CompareVibLeaves(const VibrationalLeaf& a, const VibrationalLeaf& b);
void CopyVibLeaf(VibrationalLeaf& destination, const VibrationalLeaf& source);
// The leaf with first and second exchanged.
VibrationalLeaf TransposeVibLeaf(const VibrationalLeaf& leaf);
// Both words equal under CompareVibWords.
bool IsDiagonalVibLeaf(const VibrationalLeaf& leaf);

// Leaf text: style 1 with both words of power 0 gives "N "; otherwise "(",
// the first word plain, " ", the second word plain, ")" and the irrep name.
std::string FormatVibLeaf(int style, VIB_WORD first, VIB_WORD second, int sym);
// Writes that text to `stream`, or to standard output when it is null.
void PrintVibLeaf(std::FILE* stream, int style, VIB_WORD first, VIB_WORD second, int sym);
// Parses a leaf text whose "(" is at the cursor (the caller has tested it);
// both words take the given mode irrep. Returns 1, or 0 when a word does not
// parse, the " " or ")" is missing or the irrep name is unknown.
int ParseVibTreeLeaf(const char*& cursor, VibrationalLeaf& leaf, int modeIrrep, int nameWidth);

// Lays out a balanced tree over leaves firstLeaf .. firstLeaf + leafCount - 1
// (1-based leaf numbers) in pre-order at node `counter` of `run`, the left
// half taking the larger part; nodeCount := the node counter after the
// layout + 1 (leafCount - 1 nodes for a run that starts at 0). `run` must
// have room for leafCount - 1 nodes from `counter` on; fewer than two leaves
// lay out nothing.
void BuildBalancedVibTree(VIB_TREE_NODE* run, int& counter, int firstLeaf, int leafCount, int& nodeCount);

// Makes room for `wanted` more nodes after the first `count`: when wanted +
// count reaches `capacity` the table becomes count + k × 5000 nodes (the
// smallest k that gives room), the first `count` kept and the rest zero, and
// `capacity` that size. Returns 1, or 0 after "Can't reallocate memory for
// %s\n" ("TreesArrayReallocation") with the table and capacity unchanged.
int GrowVibTreeArray(std::vector<VIB_TREE_NODE>& table, int wanted, int count, int& capacity);

// Orderings of tree A (reference a in run A over leaf table A) against tree B.
// At the top both references are 0 (roots) or both are leaf references.
//
// CompareVRepr: leaves by sym; nodes by left, right, then node sym.
int CompareVRepr(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                 bool* corrupted = nullptr);
// CompareVPower: leaves by minus CompareVibWordsQuanta of the first words
// (firstWords) or of the second words (higher power first); nodes by left,
// then right.
int CompareVPower(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                  bool firstWords, bool* corrupted = nullptr);
// CompareVPowerWords: as CompareVPower with minus CompareVibWords.
int CompareVPowerWords(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                       bool firstWords, bool* corrupted = nullptr);
// CompareFull: leaves by first words, second words, then sym; nodes by left,
// right, then node sym.
int CompareFull(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                bool* corrupted = nullptr);
// Compares tree A with the transpose of tree B: 0 exactly when B is the
// transpose of A. At each leaf pair that matches, a `direct` still 0 becomes
// CompareVibLeaves of the two leaves, so that after a 0 result `direct` tells
// whether the trees are also equal leaf by leaf (0) or not. The caller sets
// `direct` to 0 first.
int CompareVibTreesReprDeep(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                            int& direct, bool* corrupted = nullptr);

// A copy of the run whose leaf references point at the transposed leaves,
// found in `leaves` from the front. success := 1 when every transpose was
// found; a missing one keeps its old reference and success := 0. On memory
// exhaustion success := 0 and the copy is empty.
std::vector<VIB_TREE_NODE> TransposeVibTree(VibTreeRun run, VibLeafTable leaves, int& success);

// Dump numbering of the subtree at `node` of `run`: the node and each leaf
// take one position in pre-order, from `position` on.
void NumberVibTreeNodes(std::span<VIB_TREE_NODE> run, int node, int& position);

// Numbers `treeCount` trees of `nodesPerTree` nodes each, laid out one after
// the other in `trees`, and stores each in `shared`, where equal subtrees are
// stored once and child nodes are referenced by their absolute index; roots
// receives each tree's root index in `shared`. Returns 1, or 0 after the
// corrupt-structure message when a tree's references leave its run.
int PackVibTrees(std::span<VIB_TREE_NODE> trees, int treeCount, int nodesPerTree, std::vector<int>& roots,
                 std::vector<VIB_TREE_NODE>& shared);

// Index in `shared` of the subtree at `node` of `run`, appended (children
// first) when no equal subtree is stored yet; -1 when a reference leaves the
// run.
int StoreVibTreeShared(VibTreeRun run, int node, std::vector<VIB_TREE_NODE>& shared);

// 0 when the subtree at `node` of `run` equals the stored subtree at
// `sharedNode` (same node syms, same leaf references, equal child subtrees;
// numbering bytes not compared), 1 otherwise.
int CompareStoredVibTrees(VibTreeRun run, int node, std::span<const VIB_TREE_NODE> shared, int sharedNode);
