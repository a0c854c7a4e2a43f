/*
 * Computes the vibrational factors of matrix elements. One-dimensional integrals come from 6G
 * symbols and Y coefficients summed over intermediate words. Basis-function phases are looked up
 * in sorted phase tables. A lockstep walk over three vibrational trees collects leaf triples and
 * multiplies 9G symbols. The reduced-element functions first walk to collect one leaf triple per
 * mode, screen the triples, then walk again for the coupling coefficient and multiply per-mode
 * factors taken from the sorted integral table or from Y coefficients. All callers share fault
 * reporting through a mutex-guarded set of shown (code, argument) pairs and an atomic fatal flag,
 * both cleared by ResetKernelFaults.
 */
#include "calc/vibrational_kernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/nine_g_symbol.h"
#include "arith/rational_mode.h"
#include "arith/y_coeff_table.h"
#include "operators/one_mode_words.h"
#include "operators/phase_file.h"
#include "operators/tree_product.h"
#include "platform/messages.h"

namespace {

constexpr int kErrorFatal = 1;
constexpr int kErrorNotEnoughRoom = 4;  // "Not enough allocated memory. Increase parameter %s\n"
constexpr int kErrorPhaseFile = 8;      // "Incorrect Vibr Phase file %s\n"
constexpr int kErrorCorruptTree = 13;   // "Corrupted structure of vibrational tree. File %s\n"
constexpr int kErrorText = 37;          // "%s"

// Values below this are no coefficient (6G symbols, partial sums).
constexpr double kSmall = 1e-8;

// The mutex guards only the set of already shown (code, argument) pairs; the fatal flag is atomic
// so it can be set and read without the lock.
std::mutex g_faultMutex;
std::set<std::pair<int, std::string>> g_reportedFaults;
std::atomic<bool> g_fatalFault{false};

// A table counts as usable only when its Loaded count is positive; callers treat null as a failure
// and return zero or report a corrupt tree.
const GROUP_TABLE* LoadedGroup() {
  const GROUP_TABLE* t = g_pCurrentGroup;
  return t != nullptr && t->Loaded > 0 ? t : nullptr;
}

// An irrep the table does not hold gives parity 0 and SqrtSpace 0, so such an irrep zeroes the
// norm instead of indexing outside the table.
int Parity(const GROUP_TABLE& t, int irrep) { return t.HasIrrep(irrep) ? t.Irrep(irrep).Parity & 1 : 0; }
double SqrtSpace(const GROUP_TABLE& t, int irrep) { return t.HasIrrep(irrep) ? t.Irrep(irrep).SqrtSpace : 0.0; }

int Quanta(VIB_WORD w) { return static_cast<int>(VibWordPower(w)); }
int Sym(VIB_WORD w) { return static_cast<int>(VibWordSym(w)); }

// The coefficient of z in the product of a and b, in the current mode of
// arithmetic (exact tables hold their values in exact form).
bool YCoefficient(VIB_WORD a, VIB_WORD b, VIB_WORD z, double& value) {
  // Cleared first so that every false return leaves the value at zero.
  value = 0.0;
  if (g_bRationalMode) {
    CRepresentDouble exact;
    if (!CYCoeffTable::FindRational(a, b, z, exact)) return false;
    value = exact.ToDouble();
    return true;
  }
  return CYCoeffTable::Find(a, b, z, value) != 0;
}

// The irrep of a child reference of `part`'s node `node`; 0 when it leaves
// the run or the leaf table (a child node must follow its parent).
int ChildIrrep(const VibrationalPart& part, int node, int ref) {
  if (ref < 0) {
    const int leaf = VibLeafIndex(ref);
    if (leaf >= static_cast<int>(part.leaves.size())) return 0;
    const VibrationalLeaf& l = part.leaves[static_cast<size_t>(leaf)];
    return part.wordLeaves ? Sym(l.first) : l.sym;
  }
  // Requiring a child index greater than its parent's rules out cycles, which keeps the recursive
  // tree walk finite.
  if (ref <= node || ref >= static_cast<int>(part.nodes.size())) return 0;
  return part.nodes[static_cast<size_t>(ref)].sym;
}

// Returns 0 so callers can pass its result straight back as their failure value; LeafTriples turns
// it into false with != 0.
int CorruptTree() {
  ReportKernelFault(kErrorCorruptTree, "Rebuild", true);
  return 0;
}

}  // namespace

void ResetKernelFaults() {
  std::lock_guard<std::mutex> lock(g_faultMutex);
  g_reportedFaults.clear();
  g_fatalFault = false;
}

void ReportKernelFault(int code, const std::string& argument, bool fatal) {
  // The flag is set before the duplicate check, so a repeated fatal fault still marks the build
  // even when its message is suppressed.
  if (fatal) g_fatalFault = true;
  {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    // Only the thread that first inserts a pair goes on to show it; ReportError runs outside the
    // lock so other reporters are not held up.
    if (!g_reportedFaults.emplace(code, argument).second) return;
  }
  ReportError(code, argument);
}

bool KernelFaultsFatal() { return g_fatalFault.load(); }

// Differences of int16 fields promoted to int cannot overflow. VibrationalReducedMatrElm uses this
// as its lower_bound order, so the integral table must be sorted by it.
int CompareShortKeys(const OneDimensionalIntegralRecord& a, const OneDimensionalIntegralRecord& b) {
  if (a.mode != b.mode) return a.mode - b.mode;
  if (a.operatorLeaf != b.operatorLeaf) return a.operatorLeaf - b.operatorLeaf;
  if (a.upperLeaf != b.upperLeaf) return a.upperLeaf - b.upperLeaf;
  return a.lowerLeaf - b.lowerLeaf;
}

int VibrationalPhase(VIB_WORD word, int /*phaseConvention*/) {
  const COperatorSet* table = nullptr;
  switch (VibWordModeSym(word)) {
    case 3:
      table = &g_FirstPhaseTable;
      break;
    case 5:
      table = &g_SecondPhaseTable;
      break;
    default:
      return 0;
  }
  // An empty table is taken as not loaded: phase 0 with no report.
  if (table->pLeaves.empty()) return 0;
  const auto& leaves = table->pLeaves;
  // The binary search assumes the table's leaves are sorted by CompareVibWords on their first
  // word.
  auto it = std::lower_bound(leaves.begin(), leaves.end(), word, [](const VibrationalLeaf& leaf, VIB_WORD w) {
    return CompareVibWords(leaf.first, w) < 0;
  });
  if (it != leaves.end() && CompareVibWords(it->first, word) == 0) return VibLeafPhase(*it) & 1;
  // A word with 5 or more quanta that is missing gets phase 0 silently; with fewer it is reported
  // once, non-fatally.
  if (Quanta(word) < 5)
    ReportKernelFault(kErrorPhaseFile, FormatString("? (word %s missing)", FormatVibWord(word, 2).c_str()), false);
  return 0;
}

int CheckLeafQuanta(const VibrationalLeaf& op, VIB_WORD g, VIB_WORD f) {
  // Example: g with 3 quanta, second word 1, f with 4, first word 2: e = 2 and 4 - 2 = 2, so the
  // result is 1.
  const int e = Quanta(g) - Quanta(op.second);
  return e >= 0 && e == Quanta(f) - Quanta(op.first) ? 1 : 0;
}

double OneDimensionalIntegral(const VibrationalLeaf& op, VIB_WORD g, VIB_WORD f, int phaseConvention) {
  const GROUP_TABLE* t = LoadedGroup();
  if (t == nullptr) return 0.0;
  // e is the quanta left in g after the second word is annihilated; h is what f keeps after the
  // first word is created. Both must match and be non-negative.
  const int e = Quanta(g) - Quanta(op.second), h = Quanta(f) - Quanta(op.first);
  if (e < 0 || h < 0 || e != h) return 0.0;
  std::vector<VIB_WORD> intermediates;
  // The intermediates are all words of e quanta in f's mode; failing to build them is fatal.
  if (!MakeVibrationalLeaves(static_cast<int>(VibWordModeSym(f)), e, intermediates)) {
    ReportKernelFault(kErrorText, FormatString("No intermediate states of %d quanta", e), true);
    return 0.0;
  }
  const int s0 = Sym(op.first), s1 = Sym(op.second), gs = Sym(g), fs = Sym(f);
  // The sign flips when the four irrep parities sum to an odd number.
  const bool odd = (Parity(*t, gs) + Parity(*t, fs) + Parity(*t, s1) + Parity(*t, s0)) & 1;
  const double norm = SqrtSpace(*t, op.sym) * SqrtSpace(*t, fs) * SqrtSpace(*t, gs);
  double result = 0.0;
  // Irreps are numbered 1 to NumberRepr. Each irrep i adds its 6G symbol times the Y-coefficient
  // sum over the intermediates of irrep i.
  for (int i = 1; i <= t->NumberRepr; ++i) {
    const int six[6] = {s0, s1, op.sym, gs, fs, i};
    double s = g_G6Table.GetSixG(six);
    // A negligible 6G symbol skips the whole inner sum and its Y lookups.
    if (std::fabs(s) < kSmall) continue;
    if (odd) s = -s;
    double sum = 0.0;
    for (VIB_WORD p : intermediates) {
      if (Sym(p) != i) continue;
      double y1 = 0.0, y2 = 0.0;
      // An intermediate whose Y coefficient is missing from either table contributes nothing.
      if (YCoefficient(op.first, p, f, y1) && YCoefficient(p, op.second, g, y2)) sum += y1 * y2;
    }
    if (std::fabs(sum) >= kSmall) result += sum * s * norm;
  }
  // The result changes sign only when exactly one of the two words has phase 1.
  if ((VibrationalPhase(g, phaseConvention) + VibrationalPhase(f, phaseConvention)) & 1) result = -result;
  return result;
}

VibrationalPart PartOf(const COperatorSet& set, const TensorOperator& op) {
  VibrationalPart part;
  part.leaves = VibLeafTable(set.pLeaves);
  part.wordLeaves = set.type == kFunction || set.type == kPotential;
  // With fewer than two modes there is no tree, and nodes stays empty.
  if (set.NumberVibrMods >= 2) part.nodes = set.TreeOf(op);
  return part;
}

int VibrationalSymmetry(const COperatorSet& set, const TensorOperator& op) {
  if (set.NumberVibrMods >= 2) {
    const VibTreeRun run = set.TreeOf(op);
    return run.empty() ? 0 : run[0].sym;
  }
  // With one mode, tree is a 1-based leaf index.
  const int leaf = op.tree - 1;
  if (leaf < 0 || leaf >= static_cast<int>(set.pLeaves.size())) return 0;
  const VibrationalLeaf& l = set.pLeaves[static_cast<size_t>(leaf)];
  return set.type == kFunction || set.type == kPotential ? Sym(l.first) : l.sym;
}

int TreeCouplingProduct(int a, int b, int c, const VibrationalPart& op, const VibrationalPart& g,
                        const VibrationalPart& f, double& product, int& tripleCount, std::span<LeafTriple> triples,
                        int kind, int& twoDimensional, int& threeDimensional) {
  const VibrationalPart* parts[3] = {&op, &g, &f};
  const int refs[3] = {a, b, c};
  if (a < 0 || b < 0 || c < 0) {
    // A leaf must be matched by leaves in all three trees; a mix of leaves and nodes is a corrupt
    // tree.
    if (a >= 0 || b >= 0 || c >= 0) return CorruptTree();
    for (int i = 0; i < 3; ++i)
      if (VibLeafIndex(refs[i]) >= static_cast<int>(parts[i]->leaves.size())) return CorruptTree();
    if (tripleCount < 0 || tripleCount >= static_cast<int>(triples.size())) {
      ReportKernelFault(kErrorNotEnoughRoom, "MAX_LEAF", true);
      return 0;
    }
    // The walk is depth first, left before right, so the triples are appended in mode order.
    triples[static_cast<size_t>(tripleCount++)] = {VibLeafIndex(a), VibLeafIndex(b), VibLeafIndex(c)};
    return 1;
  }
  const GROUP_TABLE* t = LoadedGroup();
  if (t == nullptr) return CorruptTree();
  // Row i of X belongs to part i, so X[3 * i + column], and column c of all three rows is X[c],
  // X[3 + c], X[6 + c].
  int X[9];  // rows operator, g, f; columns left, right, node
  const VIB_TREE_NODE* nodes[3];
  for (int i = 0; i < 3; ++i) {
    // Here refs[i] is non-negative, so only the upper bound needs checking.
    if (refs[i] >= static_cast<int>(parts[i]->nodes.size())) return CorruptTree();
    const VIB_TREE_NODE& n = parts[i]->nodes[static_cast<size_t>(refs[i])];
    nodes[i] = &n;
    X[3 * i] = ChildIrrep(*parts[i], refs[i], n.left);
    X[3 * i + 1] = ChildIrrep(*parts[i], refs[i], n.right);
    X[3 * i + 2] = n.sym;
  }
  for (int x : X)
    if (!t->HasIrrep(x)) return CorruptTree();
  if (kind < 0) {
    for (int column = 0; column < 3; ++column)
      if (((t->ProductMask(X[column], X[3 + column]) >> (X[6 + column] - 1)) & 1) == 0) return 0;
  } else {
    double w = 0.0;
    // A failing 9G symbol ends the walk with 0 but reports nothing.
    if (!GetNineGSymbol(X, &w)) return 0;
    product *= w;
    for (int i = 0; i < 3; ++i) {
      // Every node of all three trees is counted by its irrep's dimension, so one node triple can
      // add up to 3 to each count.
      const int dim = t->Irrep(X[3 * i + 2]).Space;
      if (dim == 2) ++twoDimensional;
      if (dim == 3) ++threeDimensional;
    }
  }
  // && stops the walk at the first failure, so the right subtrees are not walked and product and
  // tripleCount keep partial values.
  return TreeCouplingProduct(nodes[0]->left, nodes[1]->left, nodes[2]->left, op, g, f, product, tripleCount, triples,
                             kind, twoDimensional, threeDimensional) &&
         TreeCouplingProduct(nodes[0]->right, nodes[1]->right, nodes[2]->right, op, g, f, product, tripleCount, triples,
                             kind, twoDimensional, threeDimensional);
}

namespace {

// The leaf triples of the three parts (a check walk with several modes);
// false when the product rule or the structure fails.
bool LeafTriples(int modes, const COperatorSet& parameters, const TensorOperator& op, const COperatorSet& upper,
                 const TensorOperator& g, const COperatorSet& lower, const TensorOperator& f,
                 std::span<LeafTriple> triples, int& count, const VibrationalPart* parts) {
  count = 0;
  if (modes < 2) {
    // With one mode, the triple is each record's 1-based tree field minus one, checked against its
    // set's leaf count.
    triples[0] = {op.tree - 1, g.tree - 1, f.tree - 1};
    count = 1;
    const int limits[3] = {static_cast<int>(parameters.pLeaves.size()), static_cast<int>(upper.pLeaves.size()),
                           static_cast<int>(lower.pLeaves.size())};
    const int leaves[3] = {triples[0].a, triples[0].b, triples[0].c};
    for (int i = 0; i < 3; ++i)
      if (leaves[i] < 0 || leaves[i] >= limits[i]) return CorruptTree() != 0;
    return true;
  }
  // The check walk does not use the product or the dimension counts.
  double unused = 1.0;
  int r = 0, s = 0;
  if (!TreeCouplingProduct(0, 0, 0, parts[0], parts[1], parts[2], unused, count, triples, kTreeCheckWalk, r, s))
    return false;
  // A tree walk must yield exactly one triple per mode.
  if (count != modes) return CorruptTree() != 0;
  return true;
}

}  // namespace

double VibrationalReducedMatrElm(int modes, const COperatorSet& parameters, const TensorOperator& op,
                                 const COperatorSet& upper, const TensorOperator& g, const COperatorSet& lower,
                                 const TensorOperator& f, int /*phaseConvention*/,
                                 std::span<const OneDimensionalIntegralRecord> integrals) {
  // 64 triples is the room both walks share; more is reported as MAX_LEAF.
  constexpr int kMaxTriples = 64;
  LeafTriple storage[kMaxTriples];
  const std::span<LeafTriple> triples(storage, kMaxTriples);
  const VibrationalPart parts[3] = {PartOf(parameters, op), PartOf(upper, g), PartOf(lower, f)};
  int count = 0;
  if (!LeafTriples(modes, parameters, op, upper, g, lower, f, triples, count, parts)) return 0.0;

  // direct takes each operator leaf as stored, exchanged takes it transposed; a term survives only
  // if its quanta check holds in every mode.
  bool direct = true, exchanged = true;
  for (int k = 0; k < count; ++k) {
    const VibrationalLeaf& o = parameters.pLeaves[static_cast<size_t>(storage[k].a)];
    const VIB_WORD gw = upper.pLeaves[static_cast<size_t>(storage[k].b)].first;
    const VIB_WORD fw = lower.pLeaves[static_cast<size_t>(storage[k].c)].first;
    direct = direct && CheckLeafQuanta(o, gw, fw);
    exchanged = exchanged && CheckLeafQuanta(TransposeVibLeaf(o), gw, fw);
  }
  if (!direct && !exchanged) return 0.0;

  double C = 1.0;
  if (modes >= 2) {
    double product = 1.0;
    int walked = 0, r = 0, s = 0;
    // The compute walk restarts at zero triples and rewrites the same storage in the same order.
    if (!TreeCouplingProduct(0, 0, 0, parts[0], parts[1], parts[2], product, walked, triples, kTreeComputeWalk, r, s))
      return 0.0;
    C = product;
    // Each count only applies from 2 up. Example: r = 2 multiplies by 2, while r = 1 leaves C
    // unchanged.
    if (r >= 2) C *= std::pow(std::sqrt(2.0), r);
    if (s >= 2) C *= std::pow(std::sqrt(3.0), s);
  }

  double D = 1.0, E = 1.0;
  for (int k = 0; k < count; ++k) {
    OneDimensionalIntegralRecord key;
    // The mode key is the triple's position k, which matches mode order because of the walk order.
    key.mode = static_cast<std::int16_t>(k);
    key.operatorLeaf = static_cast<std::int16_t>(storage[k].a);
    key.upperLeaf = static_cast<std::int16_t>(storage[k].b);
    key.lowerLeaf = static_cast<std::int16_t>(storage[k].c);
    auto it = std::lower_bound(integrals.begin(), integrals.end(), key,
                               [](const auto& x, const auto& y) { return CompareShortKeys(x, y) < 0; });
    // A triple with no record in the table is a fatal fault.
    if (it == integrals.end() || CompareShortKeys(*it, key) != 0) {
      ReportKernelFault(kErrorFatal, "Wrong 1D integral", true);
      return 0.0;
    }
    D *= it->A;
    E *= it->B;
  }
  // Only the exchanged product changes sign, and only when the operator's vMinus and parity
  // differ.
  if (op.vMinus() != op.parity()) E = -E;
  return C * ((direct ? D : 0.0) + (exchanged ? E : 0.0));
}

double PotentialReducedMatrElm(int modes, const COperatorSet& parameters, const TensorOperator& op,
                               const COperatorSet& upper, const TensorOperator& g, const COperatorSet& lower,
                               const TensorOperator& f, int /*phaseConvention*/) {
  constexpr int kMaxTriples = 64;
  LeafTriple storage[kMaxTriples];
  const std::span<LeafTriple> triples(storage, kMaxTriples);
  const VibTreeView views[3] = {
      {parameters.NumberVibrMods >= 2 ? parameters.TreeOf(op) : VibTreeRun(), VibLeafTable(parameters.pLeaves)},
      {upper.NumberVibrMods >= 2 ? upper.TreeOf(g) : VibTreeRun(), VibLeafTable(upper.pLeaves)},
      {lower.NumberVibrMods >= 2 ? lower.TreeOf(f) : VibTreeRun(), VibLeafTable(lower.pLeaves)}};
  int count = 0;
  if (modes >= 2) {
    TreeProductState<double> check;
    check.coefficient = 1.0;
    check.triples = triples;
    // The walk with a negative kind collects the triples; a failure is reported only when the
    // state marks a fault.
    if (!VibrationalTreeProduct(0, 0, 0, views[0], views[1], views[2], check, -kTreeFunctions)) {
      if (check.fault) ReportKernelFault(kErrorCorruptTree, "Rebuild", true);
      return 0.0;
    }
    count = check.tripleCount;
  } else {
    storage[0] = {op.tree - 1, g.tree - 1, f.tree - 1};
    count = 1;
    if (storage[0].a < 0 || storage[0].a >= static_cast<int>(parameters.pLeaves.size()) || storage[0].b < 0 ||
        storage[0].b >= static_cast<int>(upper.pLeaves.size()) || storage[0].c < 0 ||
        storage[0].c >= static_cast<int>(lower.pLeaves.size()))
      return CorruptTree();
  }
  double y = 1.0;
  for (int k = 0; k < count; ++k) {
    double value = 0.0;
    // Each mode contributes the Y coefficient of the three leaves' words; a missing coefficient
    // makes the element 0.
    if (!YCoefficient(parameters.pLeaves[static_cast<size_t>(storage[k].a)].first,
                      upper.pLeaves[static_cast<size_t>(storage[k].b)].first,
                      lower.pLeaves[static_cast<size_t>(storage[k].c)].first, value))
      return 0.0;
    y *= value;
  }
  double product = 1.0;
  if (modes >= 2) {
    TreeProductState<double> compute;
    compute.coefficient = 1.0;
    compute.triples = triples;
    // The second walk, with the positive kind, gives the coupling coefficient that scales the Y
    // product.
    if (!VibrationalTreeProduct(0, 0, 0, views[0], views[1], views[2], compute, kTreeFunctions)) {
      if (compute.fault) ReportKernelFault(kErrorCorruptTree, "Rebuild", true);
      return 0.0;
    }
    product = compute.coefficient;
  }
  return product * y;
}
