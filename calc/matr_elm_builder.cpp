#include "calc/matr_elm_builder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "arith/g6_table.h"
#include "arith/group_table.h"
#include "arith/k_symbol_table.h"
#include "arith/prime_tables.h"
#include "arith/rational_mode.h"
#include "arith/six_g_closed_form.h"
#include "arith/y_coeff_table.h"
#include "calc/calculation_progress.h"
#include "calc/matr_elm_file.h"
#include "calc/record_chunks.h"
#include "calc/rotational_kernels.h"
#include "calc/transition_moments.h"
#include "calc/vibrational_kernels.h"
#include "operators/operator_coefficient.h"
#include "operators/operator_orderings.h"
#include "operators/parameter_file.h"
#include "operators/phase_file.h"
#include "operators/tree_walks.h"
#include "platform/cache_line_aligned.h"
#include "platform/cores.h"
#include "platform/messages.h"
#include "platform/ordered_parallel_loop.h"

namespace {

constexpr int kErrorCantAllocate = 3;   // "Can't allocate memory for %s\n"
constexpr int kErrorNotEnoughRoom = 4;  // "Not enough allocated memory. Increase parameter %s\n"
constexpr int kErrorText = 37;          // "%s"

constexpr int kPhaseConvention = 1;
// The most rotational factors the threads keep together (each keeps those
// of one J while they fit in its share).
constexpr size_t kMaxRotationalTable = 10000000;
// Row and column of a body record are 16-bit offsets.
constexpr int kMaxBlockFunctions = 65536;
constexpr int kMaxModes = 64;

// One vibrational reduced matrix element: operator `operatorTree` (with its
// V- flag) between the lower function tree and the upper (second) one.
struct VibrMtElRecord {
  std::int32_t lowerTree = 0;
  std::int32_t upperTree = 0;
  std::int32_t operatorTree = 0;
  std::int8_t vMinus = 0;
  std::int8_t imaginary = 0;
  std::int8_t phaseSum = 0;
  double value = 0.0;
};

// Operator tree, V- flag, lower tree, upper tree.
int CompareVibrMtElKeys(const VibrMtElRecord& a, const VibrMtElRecord& b) {
  if (a.operatorTree != b.operatorTree) return a.operatorTree < b.operatorTree ? -1 : 1;
  if (a.vMinus != b.vMinus) return a.vMinus - b.vMinus;
  if (a.lowerTree != b.lowerTree) return a.lowerTree < b.lowerTree ? -1 : 1;
  if (a.upperTree != b.upperTree) return a.upperTree < b.upperTree ? -1 : 1;
  return 0;
}

int Parity(const GROUP_TABLE& t, int irrep) { return t.HasIrrep(irrep) ? t.Irrep(irrep).Parity & 1 : 0; }

// The polyad number of a function set: its fifth header line up to the first
// comma, read as an integer of at least 0; -1 when it is none.
int SetPolyadNumber(const COperatorSet& set) {
  const std::string text = set.header[4].substr(0, set.header[4].find(','));
  int value = -1;
  char rest = 0;
  if (std::sscanf(text.c_str(), "%d%c", &value, &rest) < 1) return -1;
  return value >= 0 ? value : -1;
}

int TreeNumber(const COperatorSet& set, const TensorOperator& op) {
  return set.NumberVibrMods >= 1 && set.nodesPerTree > 0 ? op.tree / set.nodesPerTree : op.tree;
}

template <class Compare>
void SortRecords(COperatorSet& set, Compare compare) {
  std::stable_sort(set.pTensors.begin(), set.pTensors.end(),
                   [&compare](const TensorOperator& a, const TensorOperator& b) { return compare(a, b) < 0; });
}

int LargestJ(const COperatorSet& set) {
  int J = -1;
  for (const TensorOperator& f : set.pTensors) J = std::max(J, f.J());
  return J;
}

// The number of open CoefficientTableSession objects.
std::atomic<int> g_tableSessions{0};

// Everything a build loads or allocates, released when it ends, whatever
// the way out (the K table stays while a session is open).
class BuildResources {
 public:
  ~BuildResources() {
    for (COperatorSet* set : {&parameters, &lower, &upper}) FreeOperatorSet(*set);
    if (sharedTables) return;
    FreePhaseTables();
    if (kTableLoaded && g_tableSessions.load() == 0) g_KSymbolTable.Free();
    if (yTableLoaded) {
      g_YTable.Free();
      g_YTable.m_bYY = 0;
    }
    FreeFactorialTable(FACTORIAL_TABLE);
    if (exactFactorials) {
      FreeExactFactorials();
      FreePrimeList();
    }
  }

  COperatorSet parameters, lower, upper;
  bool kTableLoaded = false;
  bool yTableLoaded = false;
  bool exactFactorials = false;
  bool sharedTables = false;  // the tables belong to a SharedCoefficientTables
};

// The mode of arithmetic of the 6G table that stays loaded between builds.
int g_sixGTableMode = -1;

// Loads the 6G table of the current group unless it holds it already in
// the current mode of arithmetic.
bool LoadSixGTable() {
  if (g_G6Table.m_nGroupCode == GetGroupCode() && g_sixGTableMode == g_bRationalMode) return true;
  g_sixGTableMode = -1;
  if (!g_G6Table.Load()) return false;
  g_sixGTableMode = g_bRationalMode;
  return true;
}

std::string GroupName(const GROUP_TABLE& group) {
  return std::string(group.Name, strnlen(group.Name, sizeof group.Name));
}

// Loads the tables of `group` that the builds read: factorials, K (up to
// `largestMomentum`, for the groups that have K symbols), 6G, Y and the
// phase sets. `res` (null: none) records what its build must free. False
// after the loader's message.
bool LoadGroupTables(const GROUP_TABLE& group, int threads, int largestMomentum, BuildResources* res) {
  if (!BuildFactorialTable(FACTORIAL_TABLE, 1000)) return false;
  if (group.NumberOfGroup <= 4) {
    if (res != nullptr) res->kTableLoaded = true;
    if (!g_KSymbolTable.LoadOnce(threads, largestMomentum)) return false;
    CKSymbolTable::ClearLookupFailure();
  }
  if (!LoadSixGTable()) return false;
  g_YTable.m_bYY = 0;
  if (res != nullptr) res->yTableLoaded = true;
  if (!g_YTable.Load()) return false;
  g_YTable.ClearLookupFailure();
  return LoadPhaseTables(GroupName(group)) != 0;
}

bool ReadFunctionSet(COperatorSet& set, const std::string& path, int& polyad) {
  if (!ReadParameterFile(set, path)) return false;
  polyad = SetPolyadNumber(set);
  if (set.type != kFunction || set.phase != 0 || polyad < 0) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_WRONG_INPUT_FILE);
    return false;
  }
  return true;
}

// The leaf indices of every tree 1 .. nTrees - 1 of a set with several
// modes, mode by mode; false when a tree has not one leaf per mode.
bool TreeLeaves(const COperatorSet& set, int modes, std::vector<std::vector<int>>& leaves) {
  leaves.clear();
  for (int i = 1; i < set.nTrees; ++i) {
    const size_t begin = static_cast<size_t>(i) * static_cast<size_t>(set.nodesPerTree);
    if (set.nodesPerTree < 1 || begin + static_cast<size_t>(set.nodesPerTree) > set.pNodes.size()) return false;
    const VibTreeRun run(set.pNodes.data() + begin, static_cast<size_t>(set.nodesPerTree));
    std::vector<int> indices;
    if (!CollectTreeLeaves(run, run[0].left, indices) || !CollectTreeLeaves(run, run[0].right, indices)) return false;
    if (static_cast<int>(indices.size()) != modes) return false;
    leaves.push_back(std::move(indices));
  }
  return true;
}

// The distinct leaves of every mode, in order of first appearance.
std::vector<std::vector<int>> ModeLeaves(const COperatorSet& set, int modes,
                                         const std::vector<std::vector<int>>& treeLeaves) {
  std::vector<std::vector<int>> result(static_cast<size_t>(modes));
  auto add = [&result](int mode, int leaf) {
    auto& list = result[static_cast<size_t>(mode)];
    if (std::find(list.begin(), list.end(), leaf) == list.end()) list.push_back(leaf);
  };
  if (modes >= 2) {
    for (const auto& tree : treeLeaves)
      for (int m = 0; m < modes; ++m) add(m, tree[static_cast<size_t>(m)]);
  } else {
    for (const TensorOperator& op : set.pTensors) add(0, op.tree - 1);
  }
  return result;
}

// One block of the file: its key, its function ranges (lower and upper for
// a transition; the polyad's functions and 0, 0 otherwise), the J shown while
// it is computed, and its elements once computed.
struct BlockWork {
  BlockKey key;
  int progressJ = 0;
  std::pair<int, int> range;
  std::pair<int, int> upperRange;
  ChunkedRecords* body = nullptr;  // the unit's records: this block's from bodyBegin to bodyEnd
  size_t bodyBegin = 0, bodyEnd = 0;
  std::vector<MatrElmRefer> refer;
  // The number of records stored so far for the block.
  std::int64_t Recorded() const { return static_cast<std::int64_t>(body->size() - bodyBegin); }
};

// What the vibrational stage reads.
struct ParallelLoopInput {
  const COperatorSet* parameters = nullptr;
  const COperatorSet* upper = nullptr;
  const COperatorSet* lower = nullptr;
  std::span<const OneDimensionalIntegralRecord> integrals;
  int modes = 0;
  int kind = 0;
  int phaseConvention = kPhaseConvention;
};

// The record of a block's functions with (order, J, G) in a set sorted with
// the order, J and G leading: [first, end), or -1, -1 when there is none.
template <class Less>
std::pair<int, int> BlockRange(const COperatorSet& set, Less less) {
  auto range = std::equal_range(set.pTensors.begin(), set.pTensors.end(), 0, less);
  if (range.first == range.second) return {-1, -1};
  return {static_cast<int>(range.first - set.pTensors.begin()), static_cast<int>(range.second - set.pTensors.begin())};
}

struct SixGLookup {
  int n = 0;
  const std::vector<double>* dense = nullptr;
  double operator()(const int s[6]) const {
    if (dense != nullptr && !dense->empty()) {
      for (int i = 0; i < 6; ++i)
        if (s[i] < 1 || s[i] > n) return 0.0;
      return (*dense)[static_cast<size_t>(SixGCacheIndex(s, n))];
    }
    const G6Symbols* r = g_G6Table.Find(s[0], s[1], s[2], s[3], s[4], s[5]);
    if (r == nullptr) return 0.0;
    return g_bRationalMode ? r->exactValue.ToDouble() : r->value;
  }
};

// The rotational factors of the function parts of one J that one thread
// has computed: operator part x column part x row part, each computed on
// its first use and kept while the thread works on the blocks of that J. Only
// the flags of the entries are cleared for a new J; the entries themselves
// are touched when computed.
class RotationalFactorMemo {
 public:
  // Prepares for the J whose parts start at `first` (n of them); false
  // when the entries would exceed `limit` (then every factor is computed
  // where it is used).
  bool Prepare(size_t first, size_t n, size_t operatorParts, size_t limit) {
    const size_t entries = operatorParts * n * n;
    if (entries > limit) return false;
    if (first != first_ || n != n_ || !valid_) {
      if (entries > capacity_) {  // grown geometrically: the J grow block by block
        capacity_ = std::min(std::max(entries, 2 * capacity_), limit);
        factors_.reset(new double[capacity_]);
        signs_.reset(new std::int16_t[capacity_]);
      }
      computed_.assign((entries + 63) / 64, 0);
      first_ = first;
      n_ = n;
      valid_ = true;
    }
    return true;
  }
  // The factor of operator part o between the parts `row` and `column` of
  // the J; `compute(sign)` gives it on first use.
  template <class Compute>
  double Factor(size_t o, size_t row, size_t column, int& sign, Compute compute) {
    const size_t index = (o * n_ + (column - first_)) * n_ + (row - first_);
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    if (!(computed_[index / 64] & bit)) {
      int s = 0;
      factors_[index] = compute(s);
      signs_[index] = static_cast<std::int16_t>(s);
      computed_[index / 64] |= bit;
    }
    sign = signs_[index];
    return factors_[index];
  }

 private:
  size_t first_ = 0, n_ = 0, capacity_ = 0;
  bool valid_ = false;
  std::unique_ptr<double[]> factors_;
  std::unique_ptr<std::int16_t[]> signs_;
  std::vector<std::uint64_t> computed_;
};

// The vibrational reduced matrix element of every flagged operator
// between f and g, 0 for the others.
void ReducedMatrElmsOfPair(const ParallelLoopInput& in, const TensorOperator& f, const TensorOperator& g,
                           const std::vector<char>& flags, std::vector<double>& results) {
  const size_t count = in.parameters->pTensors.size();
  results.assign(count, 0.0);
  for (size_t i = 0; i < count; ++i) {
    if (flags[i] != 1) continue;
    const TensorOperator& op = in.parameters->pTensors[i];
    results[i] = in.kind == kPotential ? PotentialReducedMatrElm(in.modes, *in.parameters, op, *in.upper, g, *in.lower,
                                                                 f, in.phaseConvention)
                                       : VibrationalReducedMatrElm(in.modes, *in.parameters, op, *in.upper, g,
                                                                   *in.lower, f, in.phaseConvention, in.integrals);
  }
}

}  // namespace

CoefficientTableSession::CoefficientTableSession() { ++g_tableSessions; }

CoefficientTableSession::~CoefficientTableSession() {
  if (--g_tableSessions == 0) g_KSymbolTable.Free();
}

int SharedCoefficientTables::Load(int threads, int largestMomentum) {
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (loaded_ || g_bRationalMode || group == nullptr || group->Loaded <= 0) return 0;
  threads = std::clamp(threads, 1, kMaxCalculationThreads);
  // Owned from here on: a failed load frees what was loaded.
  loaded_ = true;
  largestMomentum_ = std::max(largestMomentum, 1);
  ResetKernelFaults();
  if (!LoadGroupTables(*group, threads, largestMomentum_, nullptr)) return 0;
  return (group->NumberRepr <= 5 ? g_G6Table.BuildSixGCache() : g_G6Table.BuildClosedFormTables()) ? 1 : 0;
}

SharedCoefficientTables::~SharedCoefficientTables() {
  if (!loaded_) return;
  FreePhaseTables();
  if (g_tableSessions.load() == 0) g_KSymbolTable.Free();
  g_YTable.Free();
  g_YTable.m_bYY = 0;
  FreeFactorialTable(FACTORIAL_TABLE);
}

bool CheckRotationalMatrixElements(const GROUP_TABLE& group) {
  if (HasRotationalFunctions(group)) return true;
  const std::string name = GroupName(group);
  ReportError(kErrorText, FormatString("Rotational matrix elements are not available for the group %s: it has no "
                                       "symmetrized rotational functions. Its coefficient tables, operator sets and "
                                       "parameter files can be built, but not its matrix elements.",
                                       name.c_str()));
  return false;
}

int BuildMatrElmFile(int threads, int jMin, int useBeta, const std::string& parameterPath,
                     const std::string& lowerFunctionPath, const std::string& upperFunctionPath, int kind,
                     const std::string& outputPath, CalculationProgress* progress,
                     const SharedCoefficientTables* shared) {
  CalculationProgress silent;
  CalculationProgress& dialog = progress != nullptr ? *progress : silent;
  threads = std::clamp(threads, 1, kMaxCalculationThreads);
  if (shared == nullptr) ResetKernelFaults();
  if (kind == kPotential)
    return ReportError(kErrorText, "Matrix elements of a potential surface (POTENTIAL_QQ) are not available");
  BuildResources res;
  res.sharedTables = shared != nullptr;
  COperatorSet& parameters = res.parameters;

  // 1. The parameter set.
  if (!ReadParameterFile(parameters, parameterPath)) return 0;
  if (parameters.pTensors.empty())
    return ReportError(kErrorText, FormatString("No operators in the parameter file '%s'", parameterPath.c_str()));
  if (parameters.type != kind) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_WRONG_INPUT_FILE);
    return 0;
  }
  const GROUP_TABLE* group = g_pCurrentGroup;
  if (group == nullptr || group->Loaded <= 0 || group->NumberRepr < 1)
    return ReportError(kErrorText, "No point-group table is loaded");
  if (!CheckRotationalMatrixElements(*group)) return 0;

  // 2. Progress display.
  dialog.ShowFile(outputPath);
  dialog.ShowProgress("VIBR");

  // 3. Function sets.
  const bool withBlocks = kind == kHamiltonian || kind == kTransitionIR || kind == kPotential;
  int lowerPolyad = 0, upperPolyad = 0;
  if (withBlocks) {
    if (!ReadFunctionSet(res.lower, lowerFunctionPath, lowerPolyad)) return 0;
    upperPolyad = lowerPolyad;
    if (kind == kTransitionIR && !ReadFunctionSet(res.upper, upperFunctionPath, upperPolyad)) return 0;
  }
  COperatorSet& lower = res.lower;
  COperatorSet& upper = kind == kTransitionIR ? res.upper : res.lower;
  const int modes = parameters.NumberVibrMods;
  if (modes > kMaxModes) return ReportError(kErrorNotEnoughRoom, FormatString("MAX_LEAF (%d modes)", modes));

  // 4. Coefficient tables.
  // The K symbols of these sets have no momentum beyond their largest J or
  // K (a dipole moment's is 1): the records beyond are not loaded.
  int largestMomentum = 1;
  for (const COperatorSet* set : {&parameters, &lower, &upper})
    for (const TensorOperator& op : set->pTensors) largestMomentum = std::max({largestMomentum, op.J(), op.K()});
  if (shared != nullptr) {
    if (group->NumberOfGroup <= 4 && largestMomentum > shared->LargestMomentum()) return kMatrElmNeedsOwnTables;
  } else {
    dialog.ShowProgress("loading the coefficient tables");
    if (g_bRationalMode) {
      BuildPrimeList(1000);
      BuildExactFactorials(1000);
      res.exactFactorials = true;
    }
    if (!LoadGroupTables(*group, threads, largestMomentum, &res)) return 0;
  }
  dialog.ShowProgress("VIBR");

  // 5. Preparation.
  SortRecords(parameters, CompareOperatorsByTreeIndex);
  if (withBlocks) {
    SortRecords(lower, CompareOperatorsByTreeIndex);
    if (kind == kTransitionIR) SortRecords(upper, CompareOperatorsByTreeIndex);
  }
  const int largestLowerJ = LargestJ(lower), largestUpperJ = LargestJ(upper);
  for (COperatorSet* set : {&parameters, &res.lower, &res.upper})
    for (TensorOperator& op : set->pTensors) op.cross = TreeNumber(*set, op);
  if (shared == nullptr) {
    if (group->NumberRepr <= 5)
      g_G6Table.BuildSixGCache();
    else
      g_G6Table.BuildClosedFormTables();
  }

  std::vector<VibrMtElRecord> vibrMtEl;
  if (withBlocks) {
    // 6. One-dimensional integrals.
    std::vector<OneDimensionalIntegralRecord> integrals;
    if (kind != kPotential) {
      std::vector<std::vector<int>> treeLeaves[3];
      if (modes >= 2) {
        const COperatorSet* sets[3] = {&parameters, &upper, &lower};
        const char* names[3] = {"Error count1", "Error count2", "Error count3"};
        for (int s = 0; s < 3; ++s)
          if (!TreeLeaves(*sets[s], modes, treeLeaves[s])) {
            ShowText(names[s]);
            return 0;
          }
      }
      const auto opLeaves = ModeLeaves(parameters, std::max(modes, 1), treeLeaves[0]);
      const auto upperLeaves = ModeLeaves(upper, std::max(modes, 1), treeLeaves[1]);
      const auto lowerLeaves = ModeLeaves(lower, std::max(modes, 1), treeLeaves[2]);
      for (const COperatorSet* set : {&parameters, &upper, &lower})
        if (set->pLeaves.size() > 32767)
          return ReportError(kErrorNotEnoughRoom, FormatString("MAX_LEAF (%zu leaves)", set->pLeaves.size()));
      try {
        for (int m = 0; m < std::max(modes, 1); ++m)
          for (int o : opLeaves[static_cast<size_t>(m)])
            for (int u : upperLeaves[static_cast<size_t>(m)])
              for (int l : lowerLeaves[static_cast<size_t>(m)]) {
                if (o < 0 || u < 0 || l < 0 || o >= parameters.nLeaves || u >= upper.nLeaves || l >= lower.nLeaves)
                  return ReportError(13, "Rebuild");
                const VibrationalLeaf& leaf = parameters.pLeaves[static_cast<size_t>(o)];
                const VIB_WORD gw = upper.pLeaves[static_cast<size_t>(u)].first;
                const VIB_WORD fw = lower.pLeaves[static_cast<size_t>(l)].first;
                OneDimensionalIntegralRecord r;
                r.mode = static_cast<std::int16_t>(m);
                r.operatorLeaf = static_cast<std::int16_t>(o);
                r.upperLeaf = static_cast<std::int16_t>(u);
                r.lowerLeaf = static_cast<std::int16_t>(l);
                r.A = OneDimensionalIntegral(leaf, gw, fw, kPhaseConvention);
                r.B = OneDimensionalIntegral(TransposeVibLeaf(leaf), gw, fw, kPhaseConvention);
                integrals.push_back(r);
              }
      } catch (const std::bad_alloc&) {
        return ReportError(kErrorCantAllocate, "1D integrals");
      }
      std::sort(integrals.begin(), integrals.end(),
                [](const auto& a, const auto& b) { return CompareShortKeys(a, b) < 0; });
      if (g_YTable.LookupFailed() || KernelFaultsFatal()) return 0;
    }

    // 7. Vibrational reduced matrix elements, of the pairs of distinct
    // (lower, upper) trees in parallel, kept in the order of the pairs.
    ParallelLoopInput input;
    input.parameters = &parameters;
    input.upper = &upper;
    input.lower = &lower;
    input.integrals = integrals;
    input.modes = modes;
    input.kind = kind;
    const size_t operatorCount = parameters.pTensors.size();
    // The first operator of every run of one (tree, V- flag) that the
    // polyad admits.
    std::vector<char> flags(operatorCount);
    std::vector<int> vibrationalSymmetry(operatorCount);
    int lastTree = -1, lastVMinus = -1;
    for (size_t i = 0; i < operatorCount; ++i) {
      const TensorOperator& op = parameters.pTensors[i];
      vibrationalSymmetry[i] = VibrationalSymmetry(parameters, op);
      const bool admitted = kind == kTransitionIR || op.order() <= lowerPolyad;
      flags[i] = admitted && (op.cross != lastTree || op.vMinus() != lastVMinus) ? 1 : 0;
      if (flags[i]) {
        lastTree = op.cross;
        lastVMinus = op.vMinus();
      }
    }
    std::vector<std::pair<const TensorOperator*, const TensorOperator*>> treePairs;  // (f, g)
    int previousG = -1;
    for (const TensorOperator& g : upper.pTensors) {
      if (g.cross == previousG) continue;
      previousG = g.cross;
      int previousF = -1;
      for (const TensorOperator& f : lower.pTensors) {
        if (f.cross == previousF) continue;
        previousF = f.cross;
        if (kind == kHamiltonian && g.cross < f.cross) continue;
        treePairs.emplace_back(&f, &g);
      }
    }
    std::vector<std::vector<VibrMtElRecord>> pairRecords(treePairs.size());
    std::vector<std::vector<double>> results(static_cast<size_t>(threads));
    const OrderedLoopEnd end = RunOrderedParallelLoop(
        treePairs.size(), threads,
        [&](size_t p, int thread) {
          const TensorOperator& f = *treePairs[p].first;
          const TensorOperator& g = *treePairs[p].second;
          std::vector<double>& values = results[static_cast<size_t>(thread)];
          ReducedMatrElmsOfPair(input, f, g, flags, values);
          const int fParity = Parity(*group, VibrationalSymmetry(lower, f)),
                    gParity = Parity(*group, VibrationalSymmetry(upper, g));
          for (size_t i = 0; i < operatorCount; ++i) {
            if (flags[i] != 1 || values[i] == 0.0) continue;
            const TensorOperator& op = parameters.pTensors[i];
            VibrMtElRecord r;
            r.lowerTree = f.cross;
            r.upperTree = g.cross;
            r.operatorTree = op.cross;
            r.vMinus = static_cast<std::int8_t>(op.vMinus());
            r.imaginary = r.vMinus;
            r.phaseSum =
                static_cast<std::int8_t>(fParity + gParity + Parity(*group, vibrationalSymmetry[i]) + r.vMinus);
            r.value = values[i];
            pairRecords[p].push_back(r);
          }
          return true;
        },
        [&](size_t p) {
          try {
            vibrMtEl.insert(vibrMtEl.end(), pairRecords[p].begin(), pairRecords[p].end());
          } catch (const std::bad_alloc&) {
            ShowMessage(nullptr, MB_ICONHAND, IDS_NO_MEMORY_REALLOCATION, "VibrMtEl");
            return false;
          }
          std::vector<VibrMtElRecord>().swap(pairRecords[p]);
          return dialog.CheckInterrupt() == 0;
        });
    if (end == OrderedLoopEnd::kNoMemory) ShowMessage(nullptr, MB_ICONHAND, IDS_NO_MEMORY_REALLOCATION, "VibrMtEl");
    if (end != OrderedLoopEnd::kComplete) return 0;
    if (KernelFaultsFatal() || g_YTable.LookupFailed()) return 0;
    std::sort(vibrMtEl.begin(), vibrMtEl.end(),
              [](const auto& a, const auto& b) { return CompareVibrMtElKeys(a, b) < 0; });
    SortRecords(parameters, CompareOperatorsByOrderDerived);
    if (kind == kPotential) {
      SortRecords(lower, CompareOperatorsByJG);
    } else {
      SortRecords(lower, CompareOperatorsByOrderJGCross);
      if (kind == kTransitionIR) SortRecords(upper, CompareOperatorsByOrderJGCross);
    }
  }

  const size_t operatorCount = parameters.pTensors.size();
  const int irreps = group->NumberRepr;
  const bool linearRotor = group->NumberOfGroup == 5;

  // 8. Operator coefficients and rotational factors (polyads).
  std::vector<double> operatorCoefficient;
  // The distinct rotational parts of the operators and of the functions,
  // and the index of each operator's and each function's part.
  std::vector<std::uint32_t> rotationalOperatorParts, rotationalParts;
  std::vector<int> operatorPart, functionPart;
  // Per function part: the first part of its J and the number of parts of
  // its J.
  std::vector<size_t> partFirst, partCount;
  auto rotationalEntry = [&](std::uint32_t o, std::uint32_t row, std::uint32_t column, int& sign) {
    sign = 0;
    if (RotJ(row) != RotJ(column)) return 0.0;
    if (linearRotor) {
      const double J = RotJ(column);
      return std::pow(J * (J + 1), RotJ(o) / 2);
    }
    return RotationalReducedMatrElm(o, row, column, sign);
  };
  if (kind == kHamiltonian) {
    auto partLess = [](std::uint32_t a, std::uint32_t b) {
      TensorOperator x, y;
      x.r = a;
      y.r = b;
      return CompareRotationalParts(x, y) < 0;
    };
    std::vector<std::uint32_t> opParts, fnParts;
    for (const TensorOperator& op : parameters.pTensors) opParts.push_back(op.r);
    for (const TensorOperator& f : lower.pTensors) fnParts.push_back(f.r);
    for (auto* list : {&opParts, &fnParts}) {
      std::sort(list->begin(), list->end(), partLess);
      list->erase(
          std::unique(list->begin(), list->end(),
                      [&partLess](std::uint32_t a, std::uint32_t b) { return !partLess(a, b) && !partLess(b, a); }),
          list->end());
    }
    auto position = [&partLess](const std::vector<std::uint32_t>& list, std::uint32_t r) {
      return static_cast<int>(std::lower_bound(list.begin(), list.end(), r, partLess) - list.begin());
    };
    for (const TensorOperator& op : parameters.pTensors) operatorPart.push_back(position(opParts, op.r));
    for (const TensorOperator& f : lower.pTensors) functionPart.push_back(position(fnParts, f.r));

    operatorCoefficient.resize(operatorCount);
    for (size_t i = 0; i < operatorCount; ++i) {
      const TensorOperator& op = parameters.pTensors[i];
      const double inverse = group->HasIrrep(op.GR()) ? 1.0 / group->Irrep(op.GR()).SqrtSpace : 0.0;
      if (linearRotor) {
        double beta = 1.0;
        if (useBeta) {
          const VibrationalLeaf* leaf = op.tree >= 1 && op.tree <= parameters.nLeaves
                                            ? &parameters.pLeaves[static_cast<size_t>(op.tree - 1)]
                                            : nullptr;
          const int s = leaf ? static_cast<int>(VibWordPower(leaf->first)) : 0;
          const int t = leaf ? static_cast<int>(VibWordPower(leaf->second)) : 0;
          const auto& e = FACTORIAL_TABLE.entries;
          beta = std::sqrt(e[static_cast<size_t>(s)].fact * e[static_cast<size_t>(t)].fact) *
                 std::pow(10.0, (e[static_cast<size_t>(s)].factExp + e[static_cast<size_t>(t)].factExp) / 2.0);
        }
        operatorCoefficient[i] = inverse * beta * (op.Diag() ? 0.5 : 1.0);
      } else {
        double c = 0.0;
        OperatorCoefficient(useBeta, parameters, op, c);
        operatorCoefficient[i] = inverse * c;
      }
    }

    // The parts of one J are neighbours, J leading their order.
    partFirst.resize(fnParts.size());
    partCount.resize(fnParts.size());
    for (size_t begin = 0, end = 0; begin < fnParts.size(); begin = end) {
      for (end = begin; end < fnParts.size() && RotJ(fnParts[end]) == RotJ(fnParts[begin]);) ++end;
      for (size_t p = begin; p < end; ++p) {
        partFirst[p] = begin;
        partCount[p] = end - begin;
      }
    }
    rotationalOperatorParts = std::move(opParts);
    rotationalParts = std::move(fnParts);
  }

  // 9. Output.
  MatrElmFileWriter writer;
  if (!writer.Create(outputPath, GroupName(*group), kind, kPhaseConvention)) return 0;  // after the writer's message

  // 10. Blocks, in the order of the file: computed in parallel, each into
  // its own buffers, and written in order.
  auto tooLarge = [](std::pair<int, int> range) { return range.second - range.first > kMaxBlockFunctions; };
  auto runOf = [&vibrMtEl](const TensorOperator& op) {
    VibrMtElRecord low, high;
    low.operatorTree = high.operatorTree = op.cross;
    low.vMinus = high.vMinus = static_cast<std::int8_t>(op.vMinus());
    low.lowerTree = low.upperTree = INT32_MIN;
    high.lowerTree = high.upperTree = INT32_MAX;
    auto less = [](const VibrMtElRecord& a, const VibrMtElRecord& b) { return CompareVibrMtElKeys(a, b) < 0; };
    return std::make_pair(std::lower_bound(vibrMtEl.begin(), vibrMtEl.end(), low, less),
                          std::upper_bound(vibrMtEl.begin(), vibrMtEl.end(), high, less));
  };
  auto findRecord = [&vibrMtEl](int lowerTree, int upperTree, const TensorOperator& op) -> const VibrMtElRecord* {
    VibrMtElRecord key;
    key.operatorTree = op.cross;
    key.vMinus = static_cast<std::int8_t>(op.vMinus());
    key.lowerTree = lowerTree;
    key.upperTree = upperTree;
    auto it = std::lower_bound(vibrMtEl.begin(), vibrMtEl.end(), key,
                               [](const auto& a, const auto& b) { return CompareVibrMtElKeys(a, b) < 0; });
    return it != vibrMtEl.end() && CompareVibrMtElKeys(*it, key) == 0 ? &*it : nullptr;
  };
  auto store = [](BlockWork& block, double value, size_t op, int row, int column) {
    if (!(std::fabs(value) > 0.0)) return;
    block.body->push_back(
        {value, static_cast<std::int32_t>(op), static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(column)});
  };
  auto blockRange = [](const COperatorSet& set, int P, int J, int G) {
    return BlockRange(set, [P, J, G](const auto& a, const auto& b) {
      if constexpr (std::is_same_v<std::decay_t<decltype(a)>, TensorOperator>) {
        return std::make_tuple(a.order(), a.J(), a.G()) < std::make_tuple(P, J, G);
      } else {
        return std::make_tuple(P, J, G) < std::make_tuple(b.order(), b.J(), b.G());
      }
    });
  };

  // The blocks of the file, in its order.
  std::vector<BlockWork> blocks;
  auto addBlock = [&blocks](const BlockKey& key, int progressJ, std::pair<int, int> range,
                            std::pair<int, int> upperRange) {
    BlockWork& block = blocks.emplace_back();
    block.key = key;
    block.progressJ = progressJ;
    block.range = range;
    block.upperRange = upperRange;
  };
  try {
    if (kind == kHamiltonian) {
      for (int J = jMin; J <= largestLowerJ; ++J)
        for (int G = 1; G <= irreps; ++G)
          addBlock(BlockKey{lowerPolyad, J, G, 0, 0, 0}, J, blockRange(lower, lowerPolyad, J, G), {0, 0});
    } else if (kind == kTransitionIR) {
      for (int Ju = jMin; Ju <= largestUpperJ; ++Ju)
        for (int Gu = 1; Gu <= irreps; ++Gu) {
          const int Gl = DipoleLowerIrrep(*group, Gu);
          const auto upperRange = blockRange(upper, upperPolyad, Ju, Gu);
          for (int Jl = Ju - 1; Jl <= Ju + 1 && Gl > 0; ++Jl) {
            if (Jl < 0 || Jl > largestLowerJ) continue;
            addBlock(BlockKey{lowerPolyad, Jl, Gl, upperPolyad, Ju, Gu}, Ju, blockRange(lower, lowerPolyad, Jl, Gl),
                     upperRange);
          }
        }
    } else if (kind == kPotential) {
      for (int J = 0; J <= largestLowerJ; ++J)
        for (int G = 1; G <= irreps; ++G) {
          const auto range = BlockRange(lower, [J, G](const auto& a, const auto& b) {
            if constexpr (std::is_same_v<std::decay_t<decltype(a)>, TensorOperator>) {
              return std::make_tuple(a.J(), a.G()) < std::make_tuple(J, G);
            } else {
              return std::make_tuple(J, G) < std::make_tuple(b.J(), b.G());
            }
          });
          addBlock(BlockKey{0, J, G, 0, 0, 0}, J, range, {0, 0});
        }
    }
  } catch (const std::bad_alloc&) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_NO_MEMORY_REALLOCATION, "MAX_ADRESS");
    return 0;
  }
  for (const BlockWork& block : blocks)
    if (tooLarge(block.range) || (kind == kTransitionIR && tooLarge(block.upperRange)))
      return ReportError(kErrorNotEnoughRoom, FormatString("block of more than %d functions", kMaxBlockFunctions));

  // The elements of one block; false when the build must stop (after its
  // message).
  const SixGLookup sixG{irreps, &g_G6Table.m_pG6Cache};
  RotationalWordLists rotationalWords;
  if (kind == kTransitionIR && !rotationalWords.Prepare(std::max(largestUpperJ, largestLowerJ))) return 0;
  const size_t memoLimit = kMaxRotationalTable / static_cast<size_t>(threads);
  // The labels of a block's functions that its elements read: the 6G
  // symbol's row and column arguments (with their share of the index in the
  // dense 6G cache, -1 when outside it) and the parities of the sign.
  struct FunctionLabels {
    int vibrational = 0, GR = 0, G = 0;
    int rowSix = -1, columnSix = -1;
    int rowParity = 0, columnParity = 0;
  };
  const std::vector<double>& denseSixG = g_G6Table.m_pG6Cache;
  const bool dense = !denseSixG.empty();
  auto inCache = [irreps](int irrep) { return irrep >= 1 && irrep <= irreps; };
  auto computeHamiltonian = [&](BlockWork& block, RotationalFactorMemo& memo) {
    const auto range = block.range;
    const int P = lowerPolyad;
    bool memoized = false;
    std::vector<FunctionLabels> labels;
    if (range.first >= 0) {
      const size_t part = static_cast<size_t>(functionPart[static_cast<size_t>(range.first)]);
      memoized = memo.Prepare(partFirst[part], partCount[part], rotationalOperatorParts.size(), memoLimit);
      const int n = irreps;
      for (int i = range.first; i < range.second; ++i) {
        const TensorOperator& f = lower.pTensors[static_cast<size_t>(i)];
        FunctionLabels l;
        l.vibrational = VibrationalSymmetry(lower, f);
        l.GR = f.GR();
        l.G = f.G();
        if (inCache(l.vibrational) && inCache(l.GR) && inCache(l.G))
          l.rowSix = (((l.vibrational - 1) * n + (l.GR - 1)) * n + (l.G - 1)) * n * n * n;
        if (inCache(l.GR) && inCache(l.vibrational)) l.columnSix = ((l.GR - 1) * n + (l.vibrational - 1)) * n;
        l.rowParity = Parity(*group, l.G) + Parity(*group, l.vibrational);
        l.columnParity = Parity(*group, l.GR);
        labels.push_back(l);
      }
    }
    for (size_t o = 0; o < operatorCount; ++o) {
      block.refer[o].first = block.Recorded();
      const TensorOperator& op = parameters.pTensors[o];
      if (range.first >= 0 && op.order() <= P) {
        const int opGR = op.GR(), opSix = inCache(opGR) ? opGR - 1 : -1, opParity = Parity(*group, opGR);
        const size_t operatorPartIndex = static_cast<size_t>(operatorPart[o]);
        // The 6G coefficient of row and column (offsets in the block).
        auto sixGOf = [&](const FunctionLabels& r, const FunctionLabels& c) {
          if (dense) {
            if (r.rowSix < 0 || c.columnSix < 0 || opSix < 0) return 0.0;
            return denseSixG[static_cast<size_t>(r.rowSix + c.columnSix + opSix)];
          }
          const int six[6] = {r.vibrational, r.GR, r.G, c.GR, c.vibrational, opGR};
          return sixG(six);
        };
        const auto run = runOf(op);
        for (auto rec = run.first; rec != run.second; ++rec) {
          if (rec->lowerTree > rec->upperTree) continue;
          auto treeRange = [&](int tree) {
            auto b = lower.pTensors.begin();
            auto r = std::equal_range(b + range.first, b + range.second, tree, [](const auto& a, const auto& x) {
              if constexpr (std::is_same_v<std::decay_t<decltype(a)>, TensorOperator>)
                return a.cross < x;
              else
                return a < x.cross;
            });
            return std::make_pair(static_cast<int>(r.first - b), static_cast<int>(r.second - b));
          };
          const auto rows = treeRange(rec->lowerTree), columns = treeRange(rec->upperTree);
          for (int row = rows.first; row < rows.second; ++row) {
            const FunctionLabels& rowLabels = labels[static_cast<size_t>(row - range.first)];
            const size_t pr = static_cast<size_t>(functionPart[row]);
            for (int column = std::max(columns.first, row); column < columns.second; ++column) {
              const FunctionLabels& columnLabels = labels[static_cast<size_t>(column - range.first)];
              double factor = 0.0;
              int sign = 0;
              const size_t pc = static_cast<size_t>(functionPart[column]);
              if (memoized) {
                if (partFirst[pr] != partFirst[pc]) continue;  // different J: 0
                factor = memo.Factor(operatorPartIndex, pr, pc, sign, [&](int& s) {
                  return rotationalEntry(rotationalOperatorParts[operatorPartIndex], rotationalParts[pr],
                                         rotationalParts[pc], s);
                });
              } else {
                factor = rotationalEntry(op.r, lower.pTensors[static_cast<size_t>(row)].r,
                                         lower.pTensors[static_cast<size_t>(column)].r, sign);
              }
              if (factor == 0.0) continue;
              const double coefficient = sixGOf(rowLabels, columnLabels);
              if (coefficient == 0.0) continue;
              double value = CalcReducedMatrElmSign(coefficient, factor, rec->value, operatorCoefficient[o],
                                                    columnLabels.columnParity + rowLabels.rowParity + opParity,
                                                    rec->imaginary, sign);
              if (rec->phaseSum & 1) value = -value;
              store(block, value, o, row - range.first, column - range.first);
            }
          }
        }
      }
      block.refer[o].end = block.Recorded();
    }
    return true;
  };
  auto computeTransition = [&](BlockWork& block) {
    const auto lowerRange = block.range, upperRange = block.upperRange;
    if (lowerRange.first < 0 || upperRange.first < 0) return true;
    TransitionBlockKernel kernel(parameters, upper, lower, block.key.upperJ, block.key.J, rotationalWords);
    // The runs of lower functions of one vibrational tree (the functions of
    // a block are sorted by tree), and for the current operator and upper
    // tree the vibrational record of each run.
    std::vector<std::pair<int, int>> lowerRuns;
    for (int l = lowerRange.first; l < lowerRange.second; ++l)
      if (l == lowerRange.first ||
          lower.pTensors[static_cast<size_t>(l)].cross != lower.pTensors[static_cast<size_t>(l - 1)].cross)
        lowerRuns.emplace_back(l, l + 1);
      else
        lowerRuns.back().second = l + 1;
    std::vector<const VibrMtElRecord*> runRecords(lowerRuns.size());
    for (size_t o = 0; o < operatorCount; ++o) {
      block.refer[o].first = block.Recorded();
      const TensorOperator& op = parameters.pTensors[o];
      for (int u = upperRange.first; u < upperRange.second; ++u) {
        const int upperTree = upper.pTensors[static_cast<size_t>(u)].cross;
        if (u == upperRange.first || upperTree != upper.pTensors[static_cast<size_t>(u - 1)].cross)
          for (size_t r = 0; r < lowerRuns.size(); ++r)
            runRecords[r] = findRecord(lower.pTensors[static_cast<size_t>(lowerRuns[r].first)].cross, upperTree, op);
        for (size_t r = 0; r < lowerRuns.size(); ++r) {
          const VibrMtElRecord* rec = runRecords[r];
          if (rec == nullptr) continue;
          for (int l = lowerRuns[r].first; l < lowerRuns[r].second; ++l) {
            int imaginary = 0;
            const double value = kernel.Element(static_cast<int>(o), u, l, imaginary, rec->value);
            store(block, value, o, l - lowerRange.first, u - upperRange.first);
          }
        }
      }
      block.refer[o].end = block.Recorded();
    }
    return true;
  };
  auto computePotential = [&](BlockWork& block) {
    const auto range = block.range;
    for (size_t o = 0; o < operatorCount; ++o) {
      block.refer[o].first = block.Recorded();
      const TensorOperator& op = parameters.pTensors[o];
      for (int row = range.first; row < range.second && range.first >= 0; ++row)
        for (int column = row; column < range.second; ++column) {
          const VibrMtElRecord* rec = findRecord(lower.pTensors[static_cast<size_t>(column)].cross,
                                                 lower.pTensors[static_cast<size_t>(row)].cross, op);
          if (rec == nullptr) continue;
          int imaginary = 0;
          const double value = PotentialMatrElm(useBeta, parameters, static_cast<int>(o), lower, row, lower, column,
                                                imaginary, kPhaseConvention, rec->value, rec->imaginary);
          if (imaginary) {
            ShowMessage(nullptr, MB_ICONHAND, IDS_INTERNAL_ERROR);
            return false;
          }
          store(block, value, o, row - range.first, column - range.first);
        }
      block.refer[o].end = block.Recorded();
    }
    return true;
  };
  auto compute = [&](BlockWork& block, RotationalFactorMemo& memo) {
    block.refer.assign(operatorCount, MatrElmRefer{});
    return kind == kHamiltonian    ? computeHamiltonian(block, memo)
           : kind == kTransitionIR ? computeTransition(block)
                                   : computePotential(block);
  };

  if (blocks.size() >= static_cast<size_t>(MAX_ADRESS)) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_NO_MEMORY_REALLOCATION, "MAX_ADRESS");
    return 0;
  }
  // The units of work: the blocks of one J of a polyad together (they share
  // the rotational factors of the J), and the blocks of one upper J of a
  // transition (each is short: alone, the threads would spend their time
  // handing them on).
  auto unitJ = [&](const BlockWork& block) { return kind == kTransitionIR ? block.key.upperJ : block.key.J; };
  std::vector<std::pair<size_t, size_t>> units;  // [first, end) of blocks
  for (size_t i = 0; i < blocks.size(); ++i)
    if (kind != kPotential && !units.empty() && unitJ(blocks[units.back().first]) == unitJ(blocks[i]))
      units.back().second = i + 1;
    else
      units.emplace_back(i, i + 1);
  // The records of the units under way, unit i in slot i % slots, in
  // chunks that a unit written hands on to the units still to compute. The
  // units of a polyad (all the blocks of a J) are large and grow slowly
  // with J: at most four computing and the one being written are under
  // way, which bounds the memory. Four threads compute them faster than
  // one thread writes them (a polyad's file is large), so more would only
  // wait, holding their records; their chunks are huge pages. A
  // transition's units are small in memory and uneven in time: more of them
  // under way keep the threads busy, in small chunks. The calling thread
  // only writes: the computing threads wait neither for it nor for fresh
  // memory. The slots and memos lie on cache lines of their own (a thread
  // appends a record at a time).
  const size_t slots =
      kind == kTransitionIR ? OrderedLoopWindow(threads, 4) : static_cast<size_t>(std::clamp(threads, 1, 4)) + 1;
  RecordChunkPool chunkPool(kind == kTransitionIR ? RecordChunkPool::kChunkRecords
                                                  : RecordChunkPool::kHugePageChunkRecords);
  std::vector<std::unique_ptr<CacheLineAligned<ChunkedRecords>>> unitRecords;
  for (size_t i = 0; i < slots; ++i)
    unitRecords.push_back(std::unique_ptr<CacheLineAligned<ChunkedRecords>>(
        new CacheLineAligned<ChunkedRecords>{ChunkedRecords(chunkPool)}));
  std::vector<std::vector<std::vector<MatrElmRefer>>> unitRefers(slots);
  std::vector<CacheLineAligned<RotationalFactorMemo>> memos(static_cast<size_t>(threads));
  std::vector<std::span<const MatrElmRecord>> pieces;
  int shownJ = INT32_MIN;
  const OrderedLoopEnd end = RunOrderedParallelLoop(
      units.size(), threads,
      [&](size_t unit, int thread) {
        ChunkedRecords& records = unitRecords[unit % slots]->value;
        std::vector<std::vector<MatrElmRefer>>& refers = unitRefers[unit % slots];
        records.Clear();
        for (size_t i = units[unit].first; i < units[unit].second; ++i) {
          BlockWork& block = blocks[i];
          block.body = &records;
          block.bodyBegin = records.size();
          if (!refers.empty()) {
            block.refer = std::move(refers.back());
            refers.pop_back();
          }
          if (!compute(block, memos[static_cast<size_t>(thread)].value)) return false;
          block.bodyEnd = records.size();
        }
        return true;
      },
      [&](size_t unit) {
        for (size_t i = units[unit].first; i < units[unit].second; ++i) {
          BlockWork& block = blocks[i];
          if (block.progressJ != shownJ)
            dialog.ShowProgress(FormatString("J %d of %d", shownJ = block.progressJ,
                                             kind == kTransitionIR ? largestUpperJ : largestLowerJ));
          block.body->Spans(block.bodyBegin, block.bodyEnd, pieces);
          if (!writer.WriteBlockPieces(block.key, block.range.first, block.range.second, block.upperRange.first,
                                       block.upperRange.second, pieces, block.refer))
            return false;
          block.body = nullptr;
          block.refer.clear();
          unitRefers[unit % slots].push_back(std::move(block.refer));
          if (dialog.CheckInterrupt() != 0) return false;
        }
        unitRecords[unit % slots]->value.Clear();
        return true;
      },
      slots, OrderedLoopWriter::kWritesOnly);
  if (end == OrderedLoopEnd::kNoMemory) {
    ShowMessage(nullptr, MB_ICONHAND, IDS_NO_MEMORY_REALLOCATION, "MAX_BODY");
    return 0;
  }
  if (end != OrderedLoopEnd::kComplete) return 0;
  if (KernelFaultsFatal() || CKSymbolTable::LookupFailed() || g_YTable.LookupFailed()) return 0;

  // 11. Finish.
  if (!writer.Finish(parameters, lower, kind == kTransitionIR ? &res.upper : nullptr)) return 0;
  return 1;
}
