/*
 * Maps set type codes to and from their header keywords and leaf sizes, and implements the
 * operations declared for an operator set. These cover locating an operator's tree in the node
 * table, pairing operators across two sets, releasing and deep-copying tables, ordering two sets,
 * and filling the header lines. Each copied table goes through one helper that turns an allocation
 * failure into a message and a false result, so the first failure stops the remaining copies.
 * Comparison runs from counts to leaves, tree roots and operators, and only then to flags and
 * values, so a structural difference is reported before a value difference.
 */
#include "operators/operator_set.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "operators/operator_orderings.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorAllocation = 3;  // "Can't allocate memory for %s\n"

struct KeywordEntry {
  const char* keyword;
  int type;
  int phase;
};

// Both lookups use this one table. A type and phase map to the first matching entry, so a
// potential set is written as POTENTIAL_VOZ, while reading accepts every listed keyword, PES_A1
// included.
constexpr KeywordEntry kKeywords[] = {
    {"HAMILTONIAN", kHamiltonian, 0},
    {"GENERATION", kGeneration, 0},
    {"FUNCTION", kFunction, 0},
    {"FUNCTION_PHASE", kFunction, 1},
    {"TRANSITION_IR", kTransitionIR, 0},
    {"TRANSITION_RAMAN", kTransitionRaman, 0},
    {"POTENTIAL_VOZ", kPotential, 0},
    {"HYPERFINE", kHyperfine, 0},
    // Read only: the keyword the parameter-file builder writes for a
    // potential surface.
    {"PES_A1", kPotential, 0},
};

// Zero maps to 1, but callers pass only nonzero differences, so the result is -1 or 1.
int Sign(int d) { return d < 0 ? -1 : 1; }

// Copies one table; false after the allocation message with `tag`.
template <class T>
bool CopyTable(std::vector<T>& destination, const std::vector<T>& source, const char* tag) {
  try {
    destination = source;
    return true;
  } catch (const std::bad_alloc&) {
    // A throwing copy ends with an empty destination rather than a partly assigned one.
    destination.clear();
    ReportError(kErrorAllocation, tag);
    return false;
  }
}

// Indices of the operators in CompareOperatorsByTreeIndex order (ties in
// table order).
std::vector<int> TreeIndexOrder(const COperatorSet& set) {
  // Sorting indices instead of operators leaves both sets unchanged. The stable sort keeps
  // operators that compare equal in table order, so both sets are ranked the same way.
  std::vector<int> order(set.pTensors.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    return CompareOperatorsByTreeIndex(set.pTensors[static_cast<size_t>(x)], set.pTensors[static_cast<size_t>(y)]) < 0;
  });
  return order;
}

// An index past the table reads as flag 0 and value 0.0, so a set without flags and values
// compares like one whose flags are all 0.
int FlagOf(const COperatorSet& set, size_t i) { return i < set.pFreedom.size() ? set.pFreedom[i] : 0; }
double ValueOf(const COperatorSet& set, size_t i) { return i < set.pValues.size() ? set.pValues[i] : 0.0; }

}  // namespace

const char* OperatorSetKeyword(int type, int phase) {
  for (const KeywordEntry& entry : kKeywords)
    if (entry.type == type && entry.phase == (type == kFunction ? phase : 0)) return entry.keyword;
  return "";
}

bool OperatorSetTypeFromKeyword(const std::string& keyword, int& type, int& phase) {
  // The match is exact and case-sensitive; on failure `type` and `phase` keep their previous
  // values.
  for (const KeywordEntry& entry : kKeywords)
    if (keyword == entry.keyword) {
      type = entry.type;
      phase = entry.phase;
      return true;
    }
  return false;
}

int OperatorSetLeafSize(int type, int phase) {
  // Type 3 with phase 1 gives 8, type 3 with phase 0 gives 4, and type 1 with any phase gives 12.
  if (type == kFunction || type == kPotential) return phase == 1 ? 8 : 4;
  return 12;
}

bool COperatorSet::HasValues() const {
  const size_t n = static_cast<size_t>(std::max(nTensors, 0));
  return pFreedom.size() == n && pValues.size() == n;
}

VibTreeRun COperatorSet::TreeOf(const TensorOperator& op) const {
  // op.tree is a node offset into pNodes, not a tree number, so the run starts there and spans
  // nodesPerTree nodes.
  if (NumberVibrMods < 2 || nodesPerTree < 1 || op.tree < 0) return {};
  const size_t start = static_cast<size_t>(op.tree);
  const size_t count = static_cast<size_t>(nodesPerTree);
  if (start + count > pNodes.size()) return {};
  return VibTreeRun(pNodes.data() + start, count);
}

int COperatorSet::TopReference(const TensorOperator& op) const {
  return NumberVibrMods >= 2 ? 0 : VibLeafReference(op.tree - 1);
}

int COperatorSet::MatchOperators(COperatorSet& other) {
  // `other` goes first, so B's operator is the left argument of every comparison; the pair also
  // records the malformed-tree state tested at the end.
  ComparisonPair pair(other, *this);
  for (TensorOperator& op : pTensors) op.cross = -1;
  for (size_t i = 0; i < other.pTensors.size(); ++i) {
    TensorOperator& b = other.pTensors[i];
    b.cross = -1;
    for (size_t j = 0; j < pTensors.size(); ++j)
      if (pair.CompareOperatorsForMatch(b, pTensors[j]) == 0) {
        b.cross = static_cast<std::int32_t>(j);
        pTensors[j].cross = static_cast<std::int32_t>(i);
        break;
      }
  }
  // Returns 0 when any comparison met a malformed tree, even though `cross` values were set along
  // the way.
  return pair.Corrupted() ? 0 : -1;
}

void FreeOperatorSet(COperatorSet& set) {
  set.pModes = {};
  set.pFreedom = {};
  set.pValues = {};
  set.pTensors = {};
  set.pHyperfine = {};
  set.pLeaves = {};
  set.pNodes = {};
}

COperatorSet& CopyOperatorSet(COperatorSet& d, const COperatorSet& s) {
  d.totalSize = s.totalSize;
  d.type = s.type;
  d.phase = s.phase;
  d.nTensors = s.nTensors;
  d.nLeaves = s.nLeaves;
  d.nTrees = s.nTrees;
  d.withValues = s.withValues;
  d.nodesPerTree = s.nodesPerTree;
  d.NumberVibrMods = s.NumberVibrMods;
  // treeSize and leafSize are recomputed from the source's node count and type; for example,
  // nodesPerTree 3 gives 3 x sizeof(VIB_TREE_NODE).
  d.treeSize = s.nodesPerTree * static_cast<std::int32_t>(sizeof(VIB_TREE_NODE));
  d.leafSize = OperatorSetLeafSize(s.type, s.phase);
  // The optional tables are emptied first, so a source without values, of another type than
  // HYPERFINE, or with one mode leaves no earlier rows behind.
  d.pFreedom.clear();
  d.pValues.clear();
  d.pHyperfine.clear();
  d.pNodes.clear();
  // The && chain stops at the first failed copy, leaving the later tables as they were; type -1
  // marks the destination unusable.
  bool ok = CopyTable(d.pModes, s.pModes, "READ_OPERATORS_BINARY 15") &&
            CopyTable(d.pTensors, s.pTensors, "READ_OPERATORS_BINARY16") &&
            (s.type != kHyperfine || CopyTable(d.pHyperfine, s.pHyperfine, "READ_OPERATORS_BINARY16"));
  if (ok && s.withValues)
    ok = CopyTable(d.pFreedom, s.pFreedom, "READ_OPERATORS_BINARY 17") &&
         CopyTable(d.pValues, s.pValues, "READ_OPERATORS_BINARY 18");
  ok = ok && CopyTable(d.pLeaves, s.pLeaves, "READ_OPERATORS_BINARY 19");
  if (ok && s.NumberVibrMods >= 2) ok = CopyTable(d.pNodes, s.pNodes, "READ_OPERATORS_BINARY 20");
  if (!ok) d.type = -1;
  return d;
}

int CompareOperatorSets(const COperatorSet& a, const COperatorSet& b) {
  for (auto [x, y] : {std::pair{a.type, b.type},
                      {a.nTensors, b.nTensors},
                      {a.nLeaves, b.nLeaves},
                      {a.nTrees, b.nTrees},
                      {a.nodesPerTree, b.nodesPerTree},
                      {a.NumberVibrMods, b.NumberVibrMods}})
    if (x != y) return x < y ? -1 : 1;
  const size_t leaves = std::min(a.pLeaves.size(), b.pLeaves.size());
  for (size_t i = 0; i < leaves; ++i) {
    // The types are equal by now, so a's leafSize decides: 4-byte word leaves compare by word
    // alone, others by the whole leaf.
    const int d = a.leafSize == 4 ? CompareVibWords(a.pLeaves[i].first, b.pLeaves[i].first)
                                  : CompareVibLeaves(a.pLeaves[i], b.pLeaves[i]);
    if (d != 0) return Sign(d);
  }
  if (a.NumberVibrMods >= 2) {
    // Tree 0 is the shared template, so comparison starts at tree 1 and checks only the first node
    // of each run. Stopping at the shorter node table keeps the indices in range.
    for (int t = 1; t < a.nTrees; ++t) {
      const size_t at = static_cast<size_t>(t) * static_cast<size_t>(a.nodesPerTree);
      if (at >= a.pNodes.size() || at >= b.pNodes.size()) break;
      const VIB_TREE_NODE& x = a.pNodes[at];
      const VIB_TREE_NODE& y = b.pNodes[at];
      if (x.left != y.left) return x.left < y.left ? -1 : 1;
      if (x.right != y.right) return x.right < y.right ? -1 : 1;
      if (x.sym != y.sym) return x.sym < y.sym ? -1 : 1;
    }
  }
  // Operators are paired by rank in tree-index order, not by table position.
  const std::vector<int> orderA = TreeIndexOrder(a), orderB = TreeIndexOrder(b);
  const size_t operators = std::min(orderA.size(), orderB.size());
  for (size_t i = 0; i < operators; ++i) {
    const TensorOperator& x = a.pTensors[static_cast<size_t>(orderA[i])];
    const TensorOperator& y = b.pTensors[static_cast<size_t>(orderB[i])];
    for (auto [p, q] : {std::pair{x.order(), y.order()},
                        {x.J(), y.J()},
                        {x.G(), y.G()},
                        {x.tree, y.tree},
                        {x.vMinus(), y.vMinus()},
                        {x.K(), y.K()}})
      if (p != q) return p < q ? -1 : 1;
    const int d = x.GR() == y.GR() ? x.N() - y.N() : x.GR() - y.GR();
    if (d != 0) return Sign(d);
  }
  const size_t n = static_cast<size_t>(std::max(a.nTensors, 0));
  // Flags and values are compared in table order, and a flag difference comes before a value. For
  // example, flags 1 and 2 give -2 at once; with both flags 2, values 1.5 and 1.0 give 2.
  for (size_t i = 0; i < n; ++i) {
    const int fa = FlagOf(a, i), fb = FlagOf(b, i);
    if (fa != fb) return fa < fb ? -2 : 2;
    if (fa >= 1 && fa <= 3) {
      const double d = ValueOf(a, i) - ValueOf(b, i);
      if (d < -1e-200) return -2;
      if (d > 1e-200) return 2;
    }
  }
  return 0;
}

void FormatPolyadStructureLabel(COperatorSet& set, const char* keyword, const GROUP_TABLE& group,
                                const std::string& text, const CVibrationalPattern& pattern) {
  set.header[0] = keyword;
  // strnlen bounds the read to the Name array, so a name that fills the array without a terminator
  // still copies safely.
  set.header[1] = std::string(group.Name, strnlen(group.Name, sizeof group.Name));
  // Each %lf writes six decimals: a window from 0 to 3000 with criterion 50 starts the line with
  // 0.000000_3000.000000_50.000000_.
  set.header[2] = FormatString("%lf_%lf_%lf_%s", pattern.m_dMinWavenumber, pattern.m_dMaxWavenumber,
                               pattern.m_dSeparation, pattern.m_strWavenumbers.c_str());
  set.header[3] = pattern.m_strIrreps;
  set.header[4] = text;
}
