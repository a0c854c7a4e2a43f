/*
 * Builds an operator set from a vibrational pattern and the current point-group table. Build
 * validates its input, then either starts a fresh set or, when type is 0, extends the existing
 * one. It collects leaves per state (functions, potentials) or per state pair (other types), and
 * expands each state's per-mode leaf choices into full trees over a balanced template. For
 * Hamiltonian, generation and transition sets it merges each tree with its transpose. It then
 * pairs every new tree or leaf with rotational or spin parts whose symmetry product holds an
 * admitted irrep. Trees are fixed-width runs of nodesPerTree nodes in pNodes, with the template as
 * tree 0, and one-mode sets use leaves in place of trees.
 */
#include "operators/operator_set_builder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <string>

#include "arith/group_table.h"
#include "operators/one_mode_words.h"
#include "operators/operator_orderings.h"
#include "operators/rotational_operators.h"
#include "operators/tree_walks.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorInput = 2;       // "Input error %s\n"
constexpr int kErrorAllocation = 3;  // "Can't allocate memory for %s\n"
constexpr int kErrorTooBig = 17;     // "Number (%s) is too big or too little\n"

// These types couple two states, with a pair of quanta per mode; functions and potentials use the
// single-state word leaves of AddStateLeaves instead.
bool HasLeafPairs(int type) {
  return type == kHamiltonian || type == kGeneration || type == kTransitionIR || type == kTransitionRaman ||
         type == kHyperfine;
}
bool IsTransition(int type) { return type == kTransitionIR || type == kTransitionRaman; }

// Trees being expanded from the template: the nodes of each tree, and for
// each tree and mode the mode-leaf entry chosen so far.
class TreeBatch {
 public:
  // Starts with one tree, a copy of the template, whose mode entries are all -1 (none chosen).
  // Nodes and entries are stored tree by tree, nodesPerTree_ and modes_ of them per tree.
  TreeBatch(std::span<const VIB_TREE_NODE> templateTree, int modes)
      : nodesPerTree_(static_cast<int>(templateTree.size())), modes_(modes) {
    nodes_.assign(templateTree.begin(), templateTree.end());
    entries_.assign(static_cast<size_t>(modes), -1);
    count_ = 1;
  }

  int count() const { return count_; }
  VIB_TREE_NODE& Node(int tree, int node) { return nodes_[Index(tree, nodesPerTree_, node)]; }
  // Modes are 1-based, as in template leaf children (-mode) and ModeLeafEntry::mode, hence mode -
  // 1.
  int& Entry(int tree, int mode) { return entries_[Index(tree, modes_, mode - 1)]; }
  const std::vector<VIB_TREE_NODE>& nodes() const { return nodes_; }

  // Appends a copy of tree t; returns its index.
  int Copy(int t) {
    // Both vectors grow before any source iterator is formed, so the copies read valid storage
    // even after a reallocation; the new tree fills the last slot.
    nodes_.resize(nodes_.size() + static_cast<size_t>(nodesPerTree_));
    entries_.resize(entries_.size() + static_cast<size_t>(modes_));
    std::copy_n(nodes_.begin() + static_cast<std::ptrdiff_t>(Index(t, nodesPerTree_, 0)), nodesPerTree_,
                nodes_.end() - nodesPerTree_);
    std::copy_n(entries_.begin() + static_cast<std::ptrdiff_t>(Index(t, modes_, 0)), modes_, entries_.end() - modes_);
    return count_++;
  }
  // Used when a mode has no leaf entry: no tree can be completed, so every later step loops over
  // zero trees and AppendTree adds none.
  void Clear() {
    nodes_.clear();
    entries_.clear();
    count_ = 0;
  }

 private:
  static size_t Index(int tree, int width, int offset) {
    return static_cast<size_t>(tree) * static_cast<size_t>(width) + static_cast<size_t>(offset);
  }
  int nodesPerTree_;
  int modes_;
  int count_ = 0;
  std::vector<VIB_TREE_NODE> nodes_;
  std::vector<int> entries_;
};

// Turns the template tree and one state's per-mode leaf entries into every fully specified tree.
// Each tree combines one entry per mode, and at each internal node one irrep from the product of
// its children's irreps. Run expands from node 0, which it takes as the root.
class TreeExpansion {
 public:
  TreeExpansion(const GROUP_TABLE& group, std::span<const VIB_TREE_NODE> templateTree,
                const std::vector<ModeLeafEntry>& table, int modes)
      : group_(group), template_(templateTree), table_(table), batch_(templateTree, modes) {}

  TreeBatch& Run() {
    ExpandNode(0);
    return batch_;
  }

 private:
  // Each tree as it was on entry gets the first entry of the mode; every
  // further entry goes into a copy appended at the end of the batch.
  void ExpandLeaf(int mode) {
    std::vector<int> entries;
    for (size_t i = 0; i < table_.size(); ++i)
      if (table_[i].mode == mode) entries.push_back(static_cast<int>(i));
    if (entries.empty()) {
      batch_.Clear();
      return;
    }
    const int size = batch_.count();
    // Only the trees present on entry are walked, and copies land after them. With 2 trees and 3
    // entries the batch ends with 6 trees: trees 0 and 1 take entry 0, and four copies take
    // entries 1 and 2.
    for (int t = 0; t < size; ++t) {
      batch_.Entry(t, mode) = entries[0];
      for (size_t e = 1; e < entries.size(); ++e) batch_.Entry(batch_.Copy(t), mode) = entries[e];
    }
  }

  // The irrep of one child of `node` in tree t; a leaf child takes the leaf
  // reference of its entry.
  int ResolveChild(int t, int node, bool left) {
    // A non-negative template child is an internal node index; a negative one is minus the mode
    // number of a leaf.
    const int templateChild =
        left ? template_[static_cast<size_t>(node)].left : template_[static_cast<size_t>(node)].right;
    // Children are expanded before their parent, so an internal child's irrep in tree t is already
    // final.
    if (templateChild >= 0) return batch_.Node(t, templateChild).sym;
    const ModeLeafEntry& entry = table_[static_cast<size_t>(batch_.Entry(t, -templateChild))];
    VIB_TREE_NODE& n = batch_.Node(t, node);
    (left ? n.left : n.right) = VibLeafReference(entry.leaf);
    return entry.sym;
  }

  void ExpandNode(int node) {
    for (int child : {template_[static_cast<size_t>(node)].left, template_[static_cast<size_t>(node)].right}) {
      if (child < 0)
        ExpandLeaf(-child);
      else
        ExpandNode(child);
    }
    const int size = batch_.count();
    for (int t = 0; t < size; ++t) {
      const int leftSym = ResolveChild(t, node, true);
      const int rightSym = ResolveChild(t, node, false);
      // Bit s-1 of the mask flags irrep s in the product of the two children's irreps.
      const std::int32_t mask = group_.ProductMask(rightSym, leftSym);
      bool first = true;
      for (int s = 1; s <= group_.NumberRepr; ++s) {
        if (!(mask & (1 << (s - 1)))) continue;
        // The first irrep of the product stays in tree t, and each further one goes into a copy of
        // t. For example, a mask with bits 1 and 2 set gives tree t irrep 2 and a new tree irrep
        // 3.
        const int target = first ? t : batch_.Copy(t);
        batch_.Node(target, node).sym = static_cast<std::int8_t>(s);
        first = false;
      }
    }
  }

  const GROUP_TABLE& group_;
  std::span<const VIB_TREE_NODE> template_;
  const std::vector<ModeLeafEntry>& table_;
  TreeBatch batch_;
};

// The leaf table with a search index (leaves are unique under their
// ordering, so the index finds what a search from the front finds).
class LeafIndex {
 public:
  // Leaves already in the set are indexed first, so those from an earlier Build are reused, not
  // duplicated; for equal leaves emplace keeps the first index.
  LeafIndex(COperatorSet& set, bool words) : set_(set), words_(words) {
    for (size_t i = 0; i < set.pLeaves.size(); ++i) index_.emplace(set.pLeaves[i], static_cast<int>(i));
  }
  int FindOrAppend(const VibrationalLeaf& leaf) {
    // A new leaf is inserted with the next table index and appended. A known leaf returns its
    // stored index and leaves the table unchanged.
    const auto [it, inserted] = index_.emplace(leaf, static_cast<int>(set_.pLeaves.size()));
    if (inserted) set_.pLeaves.push_back(leaf);
    return it->second;
  }

 private:
  struct Less {
    bool words;
    bool operator()(const VibrationalLeaf& a, const VibrationalLeaf& b) const {
      return (words ? CompareVibWords(a.first, b.first) : CompareVibLeaves(a, b)) < 0;
    }
  };
  COperatorSet& set_;
  bool words_;
  // index_ is declared after words_, so its comparator is built from an already initialized
  // words_.
  std::map<VibrationalLeaf, int, Less> index_{Less{words_}};
};

class Builder {
 public:
  // n_ is the group's irrep count and modes_ the pattern's mode count.
  Builder(COperatorSet& set, const GROUP_TABLE& group, const CVibrationalPattern& pattern)
      : set_(set), group_(group), pattern_(pattern), n_(group.NumberRepr), modes_(pattern.m_nModes) {}

  int Build(int maxRotDegree, int type, int polyad, int upperPolyad, int maxOrder, int irrepFilter);

 private:
  bool OneMode() const { return modes_ < 2; }
  bool Fail(int code, const std::string& text) {
    ReportError(code, text);
    return false;
  }
  void StartNewSet(int type);
  bool AddStateLeaves(int polyad);
  bool AddPairLeaves(int polyad, int upperPolyad, int maxOrder);
  void AppendTrees(const std::vector<ModeLeafEntry>& table) { set_.nTrees += AppendTree(set_, table); }
  bool SortAndMerge(int first);
  bool RotationalWords(int maxRotDegree, int maxOrder, std::vector<std::uint32_t>& words);
  bool MakeOperators(int first, int maxRotDegree, int polyad, int upperPolyad, int maxOrder, int irrepFilter,
                     const std::vector<std::uint32_t>& rotational);
  bool DipoleIrrep(int s) const {
    for (int i = 0; i < group_.NumberOperatDipMom && i < static_cast<int>(group_.ReprOperatDipMom.size()); ++i)
      if (group_.ReprOperatDipMom[static_cast<size_t>(i)] == s) return true;
    return false;
  }
  std::int32_t Product(int a, int b) const {
    return group_.HasIrrep(a) && group_.HasIrrep(b) ? group_.ProductMask(a, b) : 0;
  }

  COperatorSet& set_;
  const GROUP_TABLE& group_;
  const CVibrationalPattern& pattern_;
  int n_;
  int modes_;
};

void Builder::StartNewSet(int type) {
  // Any earlier content is released; a one-mode set has no node table, with nTrees 0 and
  // nodesPerTree 1.
  FreeOperatorSet(set_);
  set_.type = type;
  set_.phase = 0;
  set_.nTensors = 0;
  set_.nLeaves = 0;
  set_.NumberVibrMods = modes_;
  set_.pModes = pattern_.m_pIrreps;
  set_.leafSize = OperatorSetLeafSize(type, 0);
  if (OneMode()) {
    set_.nTrees = 0;
    set_.nodesPerTree = 1;
  } else {
    // A binary tree over m mode leaves has m-1 internal nodes, so 4 modes give 3 nodes per tree.
    // The balanced template becomes tree 0, which AppendTree copies for each state; nTrees 1
    // counts it.
    set_.nodesPerTree = modes_ - 1;
    set_.pNodes.assign(static_cast<size_t>(set_.nodesPerTree), VIB_TREE_NODE{});
    int counter = 0, nodeCount = 0;
    BuildBalancedVibTree(set_.pNodes.data(), counter, 1, modes_, nodeCount);
    set_.nTrees = 1;
  }
  set_.treeSize = set_.nodesPerTree * static_cast<std::int32_t>(sizeof(VIB_TREE_NODE));
}

bool Builder::AddStateLeaves(int polyad) {
  LeafIndex index(set_, true);
  std::vector<ModeLeafEntry> table;
  std::vector<VIB_WORD> words;
  for (const VibrationalState& state : pattern_.m_pStates) {
    if (state.polyad != polyad) continue;
    table.clear();
    for (int k = 0; k < modes_; ++k) {
      if (!MakeVibrationalLeaves(pattern_.m_pIrreps[static_cast<size_t>(k)], state.quanta[k], words)) return false;
      for (VIB_WORD w : words) {
        // Word leaves carry only the word, and the index keeps one copy of each across states and
        // modes.
        const int leaf = index.FindOrAppend({w, 0, 0});
        const ModeLeafEntry entry{k + 1, leaf, static_cast<std::int32_t>(VibWordSym(w))};
        // A repeated (mode, leaf, sym) entry would make TreeExpansion produce the same tree twice,
        // so each enters the table once; a one-mode set needs only the leaf table.
        if (!OneMode() && std::none_of(table.begin(), table.end(),
                                       [&](const ModeLeafEntry& e) { return CompareLeaves(e, entry) == 0; }))
          table.push_back(entry);
      }
    }
    if (!OneMode()) AppendTrees(table);
  }
  return true;
}

bool Builder::AddPairLeaves(int polyad, int upperPolyad, int maxOrder) {
  const int type = set_.type;
  std::vector<StatePair> pairs;
  int h = 2;
  // Transitions pair states of the lower and upper polyad and subtract 1 from the pair's total
  // quanta. Other types use resonant pairs within one polyad and subtract 2.
  if (IsTransition(type)) {
    pairs = pattern_.MakeStatePairs(polyad, upperPolyad);
    h = 1;
  } else {
    pairs = pattern_.FindResonantPairs(polyad);
  }
  LeafIndex index(set_, false);
  std::vector<ModeLeafEntry> table;
  std::vector<VibrationalLeaf> leaves;
  for (const StatePair& pair : pairs) {
    // With h 2, totals 2 and 3 give order 3, so the pair is skipped when maxOrder is 2; -1 means
    // no limit.
    if (maxOrder != -1 && pair.total1 + pair.total2 - h > maxOrder) continue;
    table.clear();
    for (int j = 0; j < modes_; ++j) {
      if (!CoupleVibSets(pattern_.m_pIrreps[static_cast<size_t>(j)], pair.quanta1[j], pair.quanta2[j], leaves))
        return false;
      for (const VibrationalLeaf& leaf : leaves) {
        const ModeLeafEntry entry{j + 1, index.FindOrAppend(leaf), leaf.sym};
        if (!OneMode() && std::none_of(table.begin(), table.end(),
                                       [&](const ModeLeafEntry& e) { return CompareLeaves(e, entry) == 0; }))
          table.push_back(entry);
      }
    }
    if (!OneMode()) AppendTrees(table);
  }
  return true;
}

// Sorts the new trees (leaves with one mode) so that a tree sits next to its
// transpose, then keeps one of each pair: the one that is smaller leaf by
// leaf.
bool Builder::SortAndMerge(int first) {
  ComparisonPair pair(set_);
  if (OneMode()) {
    std::vector<VibrationalLeaf>& leaves = set_.pLeaves;
    std::vector<VibrationalLeaf> fresh(leaves.begin() + first, leaves.end());
    std::stable_sort(fresh.begin(), fresh.end(), [&](const VibrationalLeaf& a, const VibrationalLeaf& b) {
      return pair.CompareBuiltLeaves(a, b) < 0;
    });
    // Leaves before `first` stay as they are and are never merged, because the size test below
    // only looks at a back leaf that is new.
    leaves.resize(static_cast<size_t>(first));
    for (const VibrationalLeaf& leaf : fresh) {
      // Only the last kept leaf is checked, so merging relies on the sort placing a leaf next to
      // its transpose. A leaf equal to its own transpose fails the second test and is kept alone.
      if (leaves.size() > static_cast<size_t>(first) && CompareVibLeaves(TransposeVibLeaf(leaf), leaves.back()) == 0 &&
          CompareVibLeaves(leaf, leaves.back()) != 0) {
        if (CompareVibLeaves(leaves.back(), leaf) > 0) leaves.back() = leaf;
        continue;
      }
      leaves.push_back(leaf);
    }
    set_.nLeaves = static_cast<std::int32_t>(leaves.size());
    return !pair.Corrupted();
  }
  const size_t npt = static_cast<size_t>(set_.nodesPerTree);
  auto run = [&](const std::vector<VIB_TREE_NODE>& nodes, int t) {
    return VibTreeRun(nodes.data() + static_cast<size_t>(t) * npt, npt);
  };
  std::vector<int> order(static_cast<size_t>(set_.nTrees - first));
  std::iota(order.begin(), order.end(), first);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return pair.CompareBuiltTrees(run(set_.pNodes, a), run(set_.pNodes, b)) < 0; });
  // The result starts with the trees before `first`, unchanged; the new trees follow in sorted
  // order.
  std::vector<VIB_TREE_NODE> sorted(set_.pNodes.begin(),
                                    set_.pNodes.begin() + static_cast<std::ptrdiff_t>(first * npt));
  int kept = first;
  const VibLeafTable leaves(set_.pLeaves);
  for (int t : order) {
    const VibTreeRun tree = run(set_.pNodes, t);
    if (kept > first) {
      int direct = 0;
      bool corrupted = false;
      const VibTreeRun previous = run(sorted, kept - 1);
      // A tree equal to the last kept one under the deep comparison is dropped. When the
      // comparison's direct result is positive, it replaces the kept tree. A malformed tree ends
      // the merge with false.
      if (CompareVibTreesReprDeep(0, 0, previous, tree, leaves, leaves, direct, &corrupted) == 0 && !corrupted) {
        if (direct > 0) std::copy(tree.begin(), tree.end(), sorted.end() - static_cast<std::ptrdiff_t>(npt));
        continue;
      }
      if (corrupted) return false;
    }
    sorted.insert(sorted.end(), tree.begin(), tree.end());
    ++kept;
  }
  set_.pNodes.swap(sorted);
  set_.nTrees = kept;
  return !pair.Corrupted();
}

bool Builder::RotationalWords(int maxRotDegree, int maxOrder, std::vector<std::uint32_t>& words) {
  const int type = set_.type;
  // Hyperfine operators take their rotational parts from the spin loop.
  if (type == kHyperfine) return true;
  // The degree is 0 when maxOrder is -1, and maxOrder for functions and potentials. Otherwise it
  // is maxRotDegree, or maxOrder + 2 when that is negative: maxOrder 4 with maxRotDegree -1 gives
  // 6.
  if (maxOrder == -1) return EnumerateRotationalOperators(type, 0, words);
  if (type == kFunction || type == kPotential) return EnumerateRotationalOperators(type, maxOrder, words);
  return EnumerateRotationalOperators(type, maxRotDegree >= 0 ? maxRotDegree : maxOrder + 2, words);
}

bool Builder::MakeOperators(int first, int maxRotDegree, int polyad, int upperPolyad, int maxOrder, int irrepFilter,
                            const std::vector<std::uint32_t>& rotational) {
  const int type = set_.type;
  const bool noLimit = maxOrder == -1;
  const int h = IsTransition(type) ? 1 : 2;
  // Only the leaves or trees added by this call, from `first` on, get operators.
  const int end = OneMode() ? set_.nLeaves : set_.nTrees;
  const size_t npt = static_cast<size_t>(set_.nodesPerTree);
  const std::vector<std::uint32_t> spins = type == kHyperfine ? MakeSpinOperators() : std::vector<std::uint32_t>{};
  const VibLeafTable leaves(set_.pLeaves);
  int kept = first;

  for (int u = first; u < end; ++u) {
    VibTreeRun run;
    int reference = 0, Gv = 0, treeReference = u;
    if (OneMode()) {
      const VibrationalLeaf& leaf = set_.pLeaves[static_cast<size_t>(u)];
      reference = VibLeafReference(u);
      Gv = set_.leafSize == 4 ? static_cast<int>(VibWordSym(leaf.first)) : leaf.sym;
    } else {
      run = VibTreeRun(set_.pNodes.data() + static_cast<size_t>(u) * npt, npt);
      Gv = run[0].sym;
      // An operator refers to its tree by node offset. kept*npt is where the tree sits after the
      // compaction below, so the offset stays right once dropped trees are squeezed out. A
      // one-mode operator stores its leaf index instead.
      treeReference = kept * static_cast<int>(npt);
    }
    // Every operator admitted for this tree or leaf is appended through `add`, so growth past
    // `before` shows that the tree got at least one.
    const size_t before = set_.pTensors.size();
    auto add = [&](std::uint32_t r, int s, int vMinus, int diag, int parity, int power, int extra) {
      TensorOperator op;
      op.r = r;
      op.tree = treeReference;
      op.SetG(s);
      op.SetOrder(polyad);
      op.SetVMinus(vMinus);
      op.SetDiag(diag);
      op.SetParity(parity);
      op.SetPower(power);
      op.SetExtra(extra);
      set_.pTensors.push_back(op);
    };

    if (type == kFunction || type == kPotential) {
      for (std::uint32_t r : rotational) {
        const std::int32_t mask = Product(Gv, RotGR(r));
        for (int s = 1; s <= n_; ++s)
          if ((mask & (1 << (s - 1))) && (type != kPotential || s == irrepFilter)) add(r, s, 0, 0, 0, 0, 0);
      }
    } else {
      int w = 0, D = 1, paritySum = 0;
      // SumTreePowers yields the vibrational power w, the diagonal flag D and the parity sum
      // tested below; failure means a malformed tree.
      if (!SumTreePowers(run, reference, type, leaves, w, D, paritySum))
        return Fail(kErrorInput, "vibrational tree of the operator set");
      if (type == kHyperfine) {
        const int vMinus = group_.HasIrrep(Gv) ? group_.Irrep(Gv).Parity & 1 : 0;
        // The (j, k) pairs are (0,0), (1,1), (2,0) and (2,2): k runs from j mod 2 to j in steps of
        // 2.
        for (int j = 0; j <= 2; ++j)
          for (int k = j % 2; k <= j; k += 2)
            for (size_t spin = 0; spin < spins.size(); ++spin) {
              const int F = RotK(spins[spin]), S = RotGR(spins[spin]);
              const std::int32_t mask = Product(S, Gv);
              // m runs from |F - k| to F + k; for example, F 1 and k 2 give m 1, 2 and 3.
              for (int m = std::abs(F - k); m <= F + k; ++m)
                for (int I = 1; I <= n_; ++I) {
                  if (!(mask & (1 << (I - 1)))) continue;
                  for (int x = 0, copies = RankMultiplicity(I, m); x < copies; ++x) {
                    add(PackRotational(k, m, I, x), 1, vMinus, D, paritySum & 1, w, 0);
                    // A spin record is pushed with every operator, so pHyperfine stays parallel to
                    // pTensors.
                    set_.pHyperfine.push_back({spins[spin], j, 0});
                  }
                }
            }
      } else {
        for (std::uint32_t r : rotational) {
          const int J = RotJ(r);
          const std::int32_t mask = Product(Gv, RotGR(r));
          for (int s = 1; s <= n_; ++s) {
            // Unless maxOrder is -1, the irrep is restricted. Hamiltonian and generation take only
            // irrep 1 (and only even J for group number 5), IR transitions take a dipole irrep,
            // and Raman takes irrep 1, 3 or 5.
            if (!noLimit) {
              if (type == kHamiltonian || type == kGeneration) {
                if (s != 1 || (group_.NumberOfGroup == 5 && J % 2 != 0)) continue;
              } else if (type == kTransitionIR) {
                if (!DipoleIrrep(s)) continue;
              } else if (s != 1 && s != 3 && s != 5) {
                continue;
              }
            }
            if (!(mask & (1 << (s - 1)))) continue;
            // With maxRotDegree -1, the term with no vibrational power and J 0 is skipped.
            if (maxRotDegree == -1 && w == 0 && J == 0) continue;
            // V is J's parity, flipped for generation, and a diagonal part (D 1) needs a parity
            // sum of matching parity. For example, J 3 in a Hamiltonian gives V 1, so it needs an
            // odd parity sum.
            const int V = (J % 2) ^ (type == kGeneration ? 1 : 0);
            if (D == 1 && (paritySum & 1) != V) continue;
            // J 2 and w 2 in a Hamiltonian (h 2) give order 2, which is kept only when maxOrder is
            // at least 2.
            if (!noLimit && J + w - h > maxOrder) continue;
            add(r, s, V, D, paritySum & 1, w, IsTransition(type) ? upperPolyad : 0);
          }
        }
      }
    }

    // A tree that admits no operator is dropped; the following trees move
    // down one place. A leaf of a one-mode set stays.
    if (!OneMode() && set_.pTensors.size() > before) {
      // kept never exceeds u, so the tree moves to a lower slot and the two runs of npt nodes
      // never overlap.
      if (kept != u)
        std::copy_n(set_.pNodes.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(u) * npt), npt,
                    set_.pNodes.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(kept) * npt));
      ++kept;
    }
  }
  if (!OneMode()) {
    set_.nTrees = kept;
    // Runs past the last kept tree are cut, so pNodes again holds exactly nTrees x nodesPerTree
    // nodes.
    set_.pNodes.resize(static_cast<size_t>(kept) * npt);
  }
  set_.nTensors = static_cast<std::int32_t>(set_.pTensors.size());
  return true;
}

int Builder::Build(int maxRotDegree, int type, int polyad, int upperPolyad, int maxOrder, int irrepFilter) {
  // Type 0 means extending the set already held; any other valid type starts a new set.
  if (type < 0 || type > kHyperfine) return Fail(kErrorInput, FormatString("operator set type %d", type));
  if (modes_ < 1 || static_cast<int>(pattern_.m_pIrreps.size()) != modes_)
    return Fail(kErrorInput, "vibrational pattern without modes");
  for (int irrep : pattern_.m_pIrreps)
    if (!group_.HasIrrep(irrep)) return Fail(kErrorInput, FormatString("mode irrep %d", irrep));
  if (maxOrder < -1) return Fail(kErrorInput, FormatString("order %d", maxOrder));
  // The polyad, and for transitions the upper polyad, are stored in every TensorOperator, so each
  // must fit its field.
  if (!tensorop::Fits(tensorop::kOrder, polyad, false)) return Fail(kErrorTooBig, FormatString("polyad %d", polyad));

  if (type != 0) {
    StartNewSet(type);
  } else if (set_.type < kHamiltonian || set_.type > kHyperfine) {
    return Fail(kErrorInput, FormatString("operator set type %d", set_.type));
  } else if (set_.NumberVibrMods != modes_ || (!OneMode() && set_.nTrees < 1)) {
    return Fail(kErrorInput, "the operator set was built for another number of modes");
  }
  const int setType = set_.type;
  if (IsTransition(setType) && !tensorop::Fits(tensorop::kExtra, upperPolyad, false))
    return Fail(kErrorTooBig, FormatString("upper polyad %d", upperPolyad));

  // `first` marks where this call's leaves or trees begin; merging and operator building look only
  // from there on.
  const int first = OneMode() ? static_cast<int>(set_.pLeaves.size()) : set_.nTrees;
  const bool built = HasLeafPairs(setType) ? AddPairLeaves(polyad, upperPolyad, maxOrder) : AddStateLeaves(polyad);
  // nLeaves is updated even when leaf collection failed, so it always matches the table.
  set_.nLeaves = static_cast<std::int32_t>(set_.pLeaves.size());
  if (!built) return 0;
  set_.pLeaves.shrink_to_fit();

  // Only Hamiltonian, generation and transition sets are merged; the other types keep every tree.
  if ((setType == kHamiltonian || setType == kGeneration || IsTransition(setType)) && !SortAndMerge(first))
    return Fail(kErrorInput, "vibrational tree of the operator set");

  std::vector<std::uint32_t> rotational;
  if (!RotationalWords(maxRotDegree, maxOrder, rotational)) return 0;
  if (!MakeOperators(first, maxRotDegree, polyad, upperPolyad, maxOrder, irrepFilter, rotational)) return 0;
  set_.pTensors.shrink_to_fit();
  set_.pHyperfine.shrink_to_fit();
  set_.pNodes.shrink_to_fit();
  return 1;
}

}  // namespace

// The comparison is bytewise: it gives zero exactly when both entries have the same bytes. Its
// sign is no numeric order, so callers test it only for equality.
int CompareLeaves(const ModeLeafEntry& a, const ModeLeafEntry& b) { return std::memcmp(&a, &b, sizeof a); }

int AppendTree(COperatorSet& set, const std::vector<ModeLeafEntry>& table) {
  // Expansion uses the globally current group; with one mode, no group, or no template tree, it
  // adds nothing.
  if (set.NumberVibrMods < 2 || g_pCurrentGroup == nullptr) return 0;
  const size_t npt = static_cast<size_t>(set.nodesPerTree);
  if (npt == 0 || set.pNodes.size() < npt) return 0;
  // Expand from a copy of the template: the node table grows below.
  const std::vector<VIB_TREE_NODE> templateTree(set.pNodes.begin(),
                                                set.pNodes.begin() + static_cast<std::ptrdiff_t>(npt));
  TreeExpansion expansion(*g_pCurrentGroup, templateTree, table, set.NumberVibrMods);
  const TreeBatch& batch = expansion.Run();
  // Runs beyond the counted trees are dropped before the new trees are appended, so these start at
  // nTrees x npt; the caller adds the returned count to nTrees.
  set.pNodes.resize(static_cast<size_t>(set.nTrees) * npt);
  set.pNodes.insert(set.pNodes.end(), batch.nodes().begin(), batch.nodes().end());
  return batch.count();
}

int BuildOperatorSet(int maxRotDegree, int type, const CVibrationalPattern& pattern, int polyad, int upperPolyad,
                     COperatorSet& set, int maxOrder, int irrepFilter) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0) return ReportError(kErrorInput, "no point-group table is loaded");
  try {
    Builder builder(set, *group, pattern);
    return builder.Build(maxRotDegree, type, polyad, upperPolyad, maxOrder, irrepFilter) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return ReportError(kErrorAllocation, "TENZ_LENG_MAX");
  }
}
