/*
 * Implements leaf operations, balanced layout and the orderings of vibrational coupling trees
 * stored as pre-order node runs. Every ordering builds a TreeWalk that descends both trees
 * together, classifies each reference with KindOf and hands leaf pairs to a per-ordering
 * comparator, so the orderings differ only in that comparator and in whether node syms count.
 * Because a valid child index is always greater than its parent's, the walks and the numbering
 * recursions end even on damaged runs. PackVibTrees first numbers each run for the dumps, then
 * StoreVibTreeShared copies it into the shared array, where equal subtrees are stored once.
 */
#include "arith/vibrational_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "arith/group_table.h"
#include "platform/messages.h"

namespace {

constexpr int kCorruptedTreeError = 13;  // "Corrupted structure of vibrational tree. File %s\n"
constexpr int kReallocationError = 5;    // "Can't reallocate memory for %s\n"

std::string IrrepName(int index) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || !group->HasIrrep(index)) return {};
  const IRREP& irrep = group->Irrep(index);
  return std::string(irrep.Name, strnlen(irrep.Name, sizeof irrep.Name));
}

// What a reference names within its run and leaf table.
enum class RefKind { Leaf, Node, Bad };

RefKind KindOf(int reference, int parent, VibTreeRun run, VibLeafTable leaves) {
  // A leaf reference is the bitwise complement of its index: -1 names leaf 0 and -3 names leaf 2;
  // a negative reference past the table's end is Bad.
  if (reference < 0) return VibLeafIndex(reference) < static_cast<int>(leaves.size()) ? RefKind::Leaf : RefKind::Bad;
  // A child follows its parent in pre-order; the top reference (parent -1) is
  // the root.
  if (reference > parent && reference < static_cast<int>(run.size())) return RefKind::Node;
  return RefKind::Bad;
}

// One walk of two trees in step. LeafCompare(leafA, leafB) gives the result
// at two leaves; node syms are compared after the children when asked.
class TreeWalk {
 public:
  TreeWalk(VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB, const char* name,
           bool* corrupted)
      : runA_(runA), runB_(runB), leavesA_(leavesA), leavesB_(leavesB), name_(name), corrupted_(corrupted) {}

  template <class LeafCompare>
  int Compare(int a, int parentA, int b, int parentB, bool compareNodeSym, LeafCompare& leafCompare) {
    const RefKind ka = KindOf(a, parentA, runA_, leavesA_);
    const RefKind kb = KindOf(b, parentB, runB_, leavesB_);
    if (ka != kb || ka == RefKind::Bad) return Corrupted(ka, kb);
    if (ka == RefKind::Leaf) return leafCompare(leavesA_[VibLeafIndex(a)], leavesB_[VibLeafIndex(b)]);
    const VIB_TREE_NODE& na = runA_[a];
    const VIB_TREE_NODE& nb = runB_[b];
    int d = Compare(na.left, a, nb.left, b, compareNodeSym, leafCompare);
    if (d != 0) return d;
    d = Compare(na.right, a, nb.right, b, compareNodeSym, leafCompare);
    if (d != 0 || !compareNodeSym) return d;
    // Node syms are int8, so the difference always fits in int.
    return static_cast<int>(na.sym) - static_cast<int>(nb.sym);
  }

  // Top references: 0 names the root of a run.
  template <class LeafCompare>
  int CompareTop(int a, int b, bool compareNodeSym, LeafCompare leafCompare) {
    // Parent -1 lets reference 0, the root, pass the reference > parent test.
    return Compare(a, -1, b, -1, compareNodeSym, leafCompare);
  }

 private:
  int Corrupted(RefKind ka, RefKind kb) {
    // Without a flag every corrupt call reports; with one, reports stop once the flag is set,
    // until the caller clears it.
    if (corrupted_ == nullptr || !*corrupted_) ReportError(kCorruptedTreeError, name_);
    if (corrupted_ != nullptr) *corrupted_ = true;
    // With Leaf 0, Node 1 and Bad 2, a leaf sorts before a node (-1) and a node before a bad
    // reference; two bad references give 0.
    return static_cast<int>(ka) - static_cast<int>(kb);
  }

  VibTreeRun runA_, runB_;
  VibLeafTable leavesA_, leavesB_;
  const char* name_;
  bool* corrupted_;
};

// a - b for two leaf syms, which a damaged file may take from the whole
// int range: held within int, the sign kept.
int SymDifference(std::int32_t a, std::int32_t b) {
  // Subtracting in 64 bits avoids overflow: INT32_MIN minus 1 clamps to INT_MIN instead of
  // wrapping to a positive value.
  return static_cast<int>(
      std::clamp<std::int64_t>(std::int64_t{a} - b, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Unlike KindOf this does not check a leaf reference against a leaf table; it only requires node
// references to lie later in the run.
int CheckedChild(int reference, int parent, int size) {
  if (reference < 0) return 0;                           // leaf
  if (reference > parent && reference < size) return 1;  // node
  return -1;
}

}  // namespace

int CompareVibLeaves(const VibrationalLeaf& a, const VibrationalLeaf& b) {
  int d = CompareVibWords(a.first, b.first);
  if (d != 0) return d;
  d = CompareVibWords(a.second, b.second);
  if (d != 0) return d;
  return SymDifference(a.sym, b.sym);
}

void CopyVibLeaf(VibrationalLeaf& destination, const VibrationalLeaf& source) { destination = source; }

VibrationalLeaf TransposeVibLeaf(const VibrationalLeaf& leaf) { return {leaf.second, leaf.first, leaf.sym}; }

bool IsDiagonalVibLeaf(const VibrationalLeaf& leaf) { return CompareVibWords(leaf.first, leaf.second) == 0; }

std::string FormatVibLeaf(int style, VIB_WORD first, VIB_WORD second, int sym) {
  // Only when both words have power 0; otherwise each word is formatted plain with the same style,
  // so a single zero-power word still prints as "n ".
  if (style == 1 && VibWordPower(first) == 0 && VibWordPower(second) == 0) return "N ";
  return "(" + FormatVibWordPlain(first, style) + " " + FormatVibWordPlain(second, style) + ")" + IrrepName(sym);
}

void PrintVibLeaf(std::FILE* stream, int style, VIB_WORD first, VIB_WORD second, int sym) {
  const std::string text = FormatVibLeaf(style, first, second, sym);
  std::fwrite(text.data(), 1, text.size(), stream != nullptr ? stream : stdout);
}

int ParseVibTreeLeaf(const char*& cursor, VibrationalLeaf& leaf, int modeIrrep, int nameWidth) {
  // The opening parenthesis is skipped without a check.
  ++cursor;  // the "(" tested by the caller
  if (!ParseVibWord(cursor, leaf.first, modeIrrep, nameWidth)) return 0;
  if (*cursor != ' ') return 0;
  ++cursor;
  if (!ParseVibWord(cursor, leaf.second, modeIrrep, nameWidth)) return 0;
  if (*cursor != ')') return 0;
  ++cursor;
  int index = 0;
  if (!FindIrrepByName(cursor, nameWidth, &index)) return 0;
  leaf.sym = index;
  return 1;
}

// Trace for three leaves from counter 0 and firstLeaf 1: node 0 puts leaves 1-2 on its left as
// node 1 (left -1, right -2) and leaf 3 on its right as -3, ending with counter 1 and nodeCount 2.
// A 1-based leaf number k written as -k equals VibLeafReference(k - 1).
void BuildBalancedVibTree(VIB_TREE_NODE* run, int& counter, int firstLeaf, int leafCount, int& nodeCount) {
  if (leafCount < 2) {
    nodeCount = counter;
    return;
  }
  const int i = counter;
  // The left half takes the ceiling: five leaves split 3 and 2.
  const int leftCount = leafCount - leafCount / 2;
  const int rightCount = leafCount / 2;
  if (leftCount <= 1) {
    run[i].left = -firstLeaf;
  } else {
    counter = i + 1;
    run[i].left = i + 1;
    BuildBalancedVibTree(run, counter, firstLeaf, leftCount, nodeCount);
  }
  if (rightCount <= 1) {
    run[i].right = -(firstLeaf + leftCount);
  } else {
    // counter holds the last node used by the left subtree, or i when the left was a leaf, so the
    // right subtree starts just after it and pre-order is kept.
    counter = counter + 1;
    run[i].right = counter;
    BuildBalancedVibTree(run, counter, firstLeaf + leftCount, rightCount, nodeCount);
  }
  nodeCount = counter + 1;
}

int GrowVibTreeArray(std::vector<VIB_TREE_NODE>& table, int wanted, int count, int& capacity) {
  // The test is strict: with count 4990 and capacity 5000, wanted 10 already grows the table, to
  // 9990 nodes.
  if (wanted + count < capacity) return 1;
  int newCapacity = count + kVibTreeGrowthStep;
  while (wanted + count >= newCapacity) newCapacity += kVibTreeGrowthStep;
  try {
    std::vector<VIB_TREE_NODE> grown(static_cast<size_t>(newCapacity));
    std::copy_n(table.begin(), std::min<size_t>(static_cast<size_t>(std::max(count, 0)), table.size()), grown.begin());
    // The new table is filled completely before the swap, so a failed allocation leaves the
    // caller's table as it was.
    table.swap(grown);
  } catch (const std::bad_alloc&) {
    ReportError(kReallocationError, "TreesArrayReallocation");
    return 0;
  }
  capacity = newCapacity;
  return 1;
}

int CompareVRepr(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                 bool* corrupted) {
  TreeWalk walk(runA, runB, leavesA, leavesB, "CompareVRepr", corrupted);
  return walk.CompareTop(a, b, true, [](const VibrationalLeaf& x, const VibrationalLeaf& y) { return x.sym - y.sym; });
}

int CompareVPower(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                  bool firstWords, bool* corrupted) {
  TreeWalk walk(runA, runB, leavesA, leavesB, "CompareVPower", corrupted);
  return walk.CompareTop(a, b, false, [firstWords](const VibrationalLeaf& x, const VibrationalLeaf& y) {
    // Negation puts the higher power first; node syms are ignored, so trees that differ only there
    // compare equal.
    return firstWords ? -CompareVibWordsQuanta(x.first, y.first) : -CompareVibWordsQuanta(x.second, y.second);
  });
}

int CompareVPowerWords(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                       bool firstWords, bool* corrupted) {
  // Corruption reports carry the name CompareVPower, shared with the function above.
  TreeWalk walk(runA, runB, leavesA, leavesB, "CompareVPower", corrupted);
  return walk.CompareTop(a, b, false, [firstWords](const VibrationalLeaf& x, const VibrationalLeaf& y) {
    return firstWords ? -CompareVibWords(x.first, y.first) : -CompareVibWords(x.second, y.second);
  });
}

int CompareFull(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                bool* corrupted) {
  TreeWalk walk(runA, runB, leavesA, leavesB, "CompareFull", corrupted);
  return walk.CompareTop(a, b, true, CompareVibLeaves);
}

int CompareVibTreesReprDeep(int a, int b, VibTreeRun runA, VibTreeRun runB, VibLeafTable leavesA, VibLeafTable leavesB,
                            int& direct, bool* corrupted) {
  TreeWalk walk(runA, runB, leavesA, leavesB, "CompareVRepr", corrupted);
  // Each leaf of A is matched against the transpose of B's leaf: sym first, then A's first word
  // against B's second and A's second against B's first.
  return walk.CompareTop(a, b, true, [&direct](const VibrationalLeaf& x, const VibrationalLeaf& y) {
    int d = SymDifference(x.sym, y.sym);
    if (d != 0) return d;
    d = CompareVibWords(x.first, y.second);
    if (d != 0) return d;
    const int r = CompareVibWords(x.second, y.first);
    // Only a leaf pair that matched as a transpose can set direct, so direct ends as the first
    // nonzero direct comparison among the matching pairs in walk order.
    if (r == 0 && direct == 0) direct = CompareVibLeaves(x, y);
    return r;
  });
}

std::vector<VIB_TREE_NODE> TransposeVibTree(VibTreeRun run, VibLeafTable leaves, int& success) {
  std::vector<VIB_TREE_NODE> copy;
  try {
    copy.assign(run.begin(), run.end());
  } catch (const std::bad_alloc&) {
    success = 0;
    return {};
  }
  success = 1;
  // Only leaf references are rewritten, each to the first leaf of the table equal to its
  // transpose; node references are kept.
  auto transposeReference = [&](std::int32_t& reference) {
    if (reference >= 0) return;
    const int index = VibLeafIndex(reference);
    // An out-of-range leaf index also clears success and keeps its reference.
    if (index >= static_cast<int>(leaves.size())) {
      success = 0;
      return;
    }
    const VibrationalLeaf transposed = TransposeVibLeaf(leaves[index]);
    const auto found = std::find_if(leaves.begin(), leaves.end(), [&](const VibrationalLeaf& leaf) {
      return CompareVibLeaves(leaf, transposed) == 0;
    });
    if (found == leaves.end()) {
      success = 0;
      return;
    }
    // A diagonal leaf maps to the first leaf equal to it, which may be itself.
    reference = VibLeafReference(static_cast<int>(found - leaves.begin()));
  };
  for (VIB_TREE_NODE& node : copy) {
    transposeReference(node.left);
    transposeReference(node.right);
  }
  return copy;
}

// Example: a node whose two children are leaves, numbered from position 1, gets entry 1, leftStart
// 2 and rightStart 3, and leaves position at 4.
void NumberVibTreeNodes(std::span<VIB_TREE_NODE> run, int node, int& position) {
  VIB_TREE_NODE& x = run[node];
  const int size = static_cast<int>(run.size());
  // Positions are stored in one byte each, so from 256 on only the low 8 bits remain.
  x.entry = static_cast<std::uint8_t>(position);
  ++position;
  x.leftStart = static_cast<std::uint8_t>(position);
  // A child that is neither a leaf nor a later node is not followed and takes one position like a
  // leaf.
  if (CheckedChild(x.left, node, size) > 0)
    NumberVibTreeNodes(run, x.left, position);
  else
    ++position;
  x.rightStart = static_cast<std::uint8_t>(position);
  if (CheckedChild(x.right, node, size) > 0)
    NumberVibTreeNodes(run, x.right, position);
  else
    ++position;
}

namespace {

// Every child reference of the run is a leaf or a later node of the run.
bool IsWellFormedRun(VibTreeRun run) {
  const int size = static_cast<int>(run.size());
  for (int i = 0; i < size; ++i) {
    if (CheckedChild(run[i].left, i, size) < 0 || CheckedChild(run[i].right, i, size) < 0) return false;
  }
  return true;
}

}  // namespace

int PackVibTrees(std::span<VIB_TREE_NODE> trees, int treeCount, int nodesPerTree, std::vector<int>& roots,
                 std::vector<VIB_TREE_NODE>& shared) {
  // roots is sized and zeroed before any check, so on failure it still has one entry per tree.
  roots.assign(static_cast<size_t>(std::max(treeCount, 0)), 0);
  // The whole set must fit in `trees`; each run is then validated before it is numbered, so the
  // recursions see only well-formed references.
  if (nodesPerTree < 1 || static_cast<size_t>(treeCount) * nodesPerTree > trees.size()) {
    ReportError(kCorruptedTreeError, "PackVibTrees");
    return 0;
  }
  for (int t = 0; t < treeCount; ++t) {
    std::span<VIB_TREE_NODE> run = trees.subspan(static_cast<size_t>(t) * nodesPerTree, nodesPerTree);
    // A bad run stops the packing; trees before it stay numbered, stored in shared and rooted.
    if (!IsWellFormedRun(run)) {
      ReportError(kCorruptedTreeError, "PackVibTrees");
      return 0;
    }
    VIB_TREE_NODE& root = run[0];
    int position = 1;
    // The root is numbered here: it takes position 0, and a leaf on its left takes position 1, so
    // its right side starts at 2.
    root.entry = 0;
    root.leftStart = 1;
    if (root.left >= 0)
      NumberVibTreeNodes(run, root.left, position);
    else
      position = 2;
    root.rightStart = static_cast<std::uint8_t>(position);
    // A leaf on the right needs no advance, as nothing is numbered after it.
    if (root.right >= 0) NumberVibTreeNodes(run, root.right, position);
    // The numbering bytes have already been written into the caller's runs.
    roots[t] = StoreVibTreeShared(run, 0, shared);
  }
  return 1;
}

int StoreVibTreeShared(VibTreeRun run, int node, std::vector<VIB_TREE_NODE>& shared) {
  const int size = static_cast<int>(run.size());
  if (node < 0 || node >= size) return -1;
  // Each new subtree is compared with every stored entry, so the work grows with the square of the
  // shared array's size.
  for (int i = 0; i < static_cast<int>(shared.size()); ++i) {
    if (CompareStoredVibTrees(run, node, shared, i) == 0) return i;
  }
  // The copy keeps leaf references and numbering bytes; an equal subtree met later reuses the
  // first one's numbering bytes, since they are not compared.
  VIB_TREE_NODE stored = run[node];
  for (std::int32_t* child : {&stored.left, &stored.right}) {
    const int kind = CheckedChild(*child, node, size);
    if (kind < 0) return -1;
    if (kind > 0) {
      const int index = StoreVibTreeShared(run, *child, shared);
      // A failure after a child was appended leaves that child in shared.
      if (index < 0) return -1;
      *child = index;
    }
  }
  // Appending the parent after its children keeps every stored child index below its parent's,
  // which CompareStoredVibTrees relies on.
  shared.push_back(stored);
  return static_cast<int>(shared.size()) - 1;
}

int CompareStoredVibTrees(VibTreeRun run, int node, std::span<const VIB_TREE_NODE> shared, int sharedNode) {
  const int size = static_cast<int>(run.size());
  // Out-of-range indices count as unequal.
  if (node < 0 || node >= size || sharedNode < 0 || sharedNode >= static_cast<int>(shared.size())) return 1;
  const VIB_TREE_NODE& x = run[node];
  const VIB_TREE_NODE& s = shared[sharedNode];
  if (x.sym != s.sym) return 1;
  const std::pair<std::int32_t, std::int32_t> children[2] = {{x.left, s.left}, {x.right, s.right}};
  for (const auto& [mine, stored] : children) {
    const int kind = CheckedChild(mine, node, size);
    if (kind < 0) return 1;
    if (kind == 0) {
      // Leaf references must be identical, so leaves match across trees only by the same index
      // into the leaf table.
      if (stored != mine) return 1;
    } else {
      // Stored children precede their parent in the shared array.
      if (stored < 0 || stored >= sharedNode) return 1;
      // Run indices rise and shared indices fall at each step, so the recursion ends.
      if (CompareStoredVibTrees(run, mine, shared, stored) != 0) return 1;
    }
  }
  return 0;
}
