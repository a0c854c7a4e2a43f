/*
 * Supplies the residuals and derivatives that the nonlinear regression asks for, one observation
 * at a time, through PositionResiduals. The first residual call of a pass writes the parameters to
 * current.par, rebuilds the working eigenvector files of the fitted polyads and, if enabled,
 * follows assignment jumps. The calls that follow compute each line's or observed level's weighted
 * O-C. Derivative calls take expectation values of the fitted operators in a level's eigenvector.
 * These come from matrix-element blocks kept in a PositionBlockCache keyed by P, J and C. A call
 * past the last observation ends the pass, empties the cache and reports the deviation. After any
 * failure, state.failed makes every later call return IEND -1.
 */
#include "fit/position_residuals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <new>

#include "calc/eigen_vector_builder.h"
#include "fit/assignment_jumps.h"
#include "fit/finite_start_residuals.h"
#include "fit/level_energies.h"
#include "fit/level_relink.h"
#include "operators/parameter_file.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/level_files.h"

namespace {

constexpr int kErrorCantAllocate = 3;
constexpr int kErrorEigenVectorFormat = 28;
constexpr int kErrorCantOpen = 7;  // "Can't open file %s\n"

// A null report writes to stdout.
void Write(std::FILE* report, const std::string& text) { std::fputs(text.c_str(), report ? report : stdout); }

// P, J, C order of block keys.
int CompareKeys(const LevelLabel& a, const LevelLabel& b) {
  // Labels that differ only in N compare equal, so all levels of one block share a cache entry.
  if (a.P() != b.P()) return a.P() < b.P() ? -1 : 1;
  if (a.J() != b.J()) return a.J() < b.J() ? -1 : 1;
  if (a.C() != b.C()) return a.C() < b.C() ? -1 : 1;
  return 0;
}

// Kept sorted after every insertion so FindEntry's binary search stays valid.
void SortByKey(PositionBlockCache& cache) {
  std::stable_sort(
      cache.entries.begin(), cache.entries.end(),
      [](const PositionCacheEntry& a, const PositionCacheEntry& b) { return CompareKeys(a.key, b.key) < 0; });
}

// Index of the entry with that P, J, C, or -1; the entries must be sorted by key.
int FindEntry(const PositionBlockCache& cache, const LevelLabel& key) {
  auto it =
      std::lower_bound(cache.entries.begin(), cache.entries.end(), key,
                       [](const PositionCacheEntry& e, const LevelLabel& k) { return CompareKeys(e.key, k) < 0; });
  if (it == cache.entries.end() || CompareKeys(it->key, key) != 0) return -1;
  return static_cast<int>(it - cache.entries.begin());
}

// Loads the block of `key` into `entry`; false after the loader's message.
bool LoadEntry(PositionCacheEntry& entry, int NPARM) {
  // A block is addressed by P, J and C alone; the other key fields stay 0.
  const BlockKey key{entry.key.P(), entry.key.J(), static_cast<int>(entry.key.C()), 0, 0, 0};
  if (entry.matrElm->LoadMatrElm(key, &entry.body) == nullptr) return false;
  const MatrElmBlockAddress* address = entry.matrElm->LoadMatrElmRefer(key, &entry.refer);
  if (address == nullptr) return false;
  // A negative function count gives dimension 0.
  entry.dimension = std::max(address->Functions(), 0);
  if (entry.eigenVectors->LoadEigenVector(key, &entry.vectors) == nullptr) return false;
  const std::size_t dim = static_cast<std::size_t>(entry.dimension);
  // The vectors hold dim values followed by one vector of dim per level: dimension 3 needs 3 + 9 =
  // 12, and PositionDerivatives reads level N's vector from dim + (N-1) × dim.
  if (entry.vectors.size() < dim + dim * dim) {
    ReportError(kErrorEigenVectorFormat, entry.eigenVectors->m_strFileName);
    return false;
  }
  try {
    // One computed flag and NPARM derivatives per level of the block.
    entry.computed.assign(dim, 0);
    entry.derivatives.assign(dim * static_cast<std::size_t>(std::max(NPARM, 0)), 0.0);
  } catch (const std::bad_alloc&) {
    ReportError(kErrorCantAllocate, "Derivatives Block");
    return false;
  }
  return true;
}

// The expectation value of the operator with references `refer` in
// eigenvector `c`: the body holds the upper triangle, an off-diagonal
// record standing for both of its elements.
double Expectation(const PositionCacheEntry& entry, const MatrElmRefer& refer, const double* c) {
  // Example: one record at row 0, column 1 with value 0.5, and c = (0.6, 0.8), gives 2 × 0.5 × 0.6
  // × 0.8 = 0.48. References outside the body give a message and 0.
  const std::int64_t size = static_cast<std::int64_t>(entry.body.size());
  if (refer.first < 0 || refer.end < refer.first || refer.end > size) {
    ShowText("Error in derivatives or size of ME body >INT_MAX ");
    return 0.0;
  }
  const std::size_t dim = static_cast<std::size_t>(entry.dimension);
  double sum = 0.0;
  for (std::int64_t j = refer.first; j < refer.end; ++j) {
    const MatrElmRecord& r = entry.body[static_cast<std::size_t>(j)];
    // Records outside the block's dimension add nothing.
    if (r.row >= dim || r.column >= dim) continue;
    const double term = r.value * c[r.row] * c[r.column];
    sum += r.row != r.column ? 2.0 * term : term;
  }
  return sum;
}

double StandardDeviation(double sum, int n, int nparm) {
  // Divides by n - nparm when that is positive: sum 8, n 10, nparm 2 gives 1.0. Otherwise it
  // divides by n, and 0 observations give 0.
  if (n > nparm) return std::sqrt(sum / (n - nparm));
  return n > 0 ? std::sqrt(sum / n) : 0.0;
}

// Cancels the run after a failure of the residual function.
void Fail(PositionFitState& state, std::int32_t& IEND, const std::string& why) {
  // The flag makes every later call of PositionResiduals return IEND -1; only the first reason is
  // kept.
  state.failed = true;
  if (state.failure.empty()) state.failure = why;
  IEND = -1;
}

// The first residual of a pass: parameters, "current.par", the working
// eigenvector files and the jumps. False after a failure.
bool StartPass(PositionFitState& state, std::int32_t NPARM, const double* THETA) {
  state.passSum = 0.0;
  // Values of indices outside the parameter set are not copied.
  for (int i = 0; i < NPARM; ++i) {
    const std::int32_t op = state.fitParameterIndex[static_cast<std::size_t>(i)];
    if (op >= 0 && op < state.parameters.nTensors) state.parameters.pValues[static_cast<std::size_t>(op)] = THETA[i];
  }
  state.parameters.path = state.currentParPath;
  // An empty current.par path fails like a failed write.
  if (state.currentParPath.empty() || WriteParameterFile(state.parameters, state.operatorFieldLength) == 0) {
    state.failure = "current.par";
    return false;
  }
  LevelArray& levels = state.data->m_levels;
  for (auto& owned : *state.polyads) {
    CPolyad& polyad = *owned;
    if (!polyad.m_bInFit) continue;
    const auto [firstJ, lastJ] = FitLevelJRange(levels, polyad.m_nNumber);
    // Only the J range holding levels of the polyad is rebuilt.
    if (firstJ > lastJ) continue;  // no level of the fit in this polyad
    if (!RebuildWorkingEigenVectors(state, polyad, firstJ, lastJ, &levels)) {
      state.failure = polyad.m_egnFitReader.m_strFileName;
      return false;
    }
  }
  // Jumps are followed only after every fitted polyad is rebuilt.
  return !state.assignmentJumps || FollowAssignmentJumps(state);
}

}  // namespace

// Smallest and largest J among the levels of the polyad: levels at J 3 and 7 give {3, 7}. No level
// gives {INT_MAX, INT_MIN}, with firstJ > lastJ, which callers skip.
std::pair<int, int> FitLevelJRange(const LevelArray& levels, int polyad) {
  int firstJ = INT_MAX, lastJ = INT_MIN;
  for (const LEVEL& level : levels)
    if (level.m_label.P() == polyad) {
      firstJ = std::min(firstJ, level.m_label.J());
      lastJ = std::max(lastJ, level.m_label.J());
    }
  return {firstJ, lastJ};
}

// Compares each fitted polyad's working eigenvectors with a reference. The first pass uses the
// polyad's m_egnReader, later passes a .jump copy of the previous pass's working file. When any
// level moved, it relinks lines and levels and refills energies and the moved polyads' level
// vectors. A failure sets state.failure and returns false.
bool FollowAssignmentJumps(PositionFitState& state) {
  CObservedData& data = *state.data;
  PolyadList& polyads = *state.polyads;
  // One reference slot per polyad position, kept across passes.
  state.jumpReferences.resize(polyads.size());
  std::vector<CPolyad*> moved;
  for (std::size_t i = 0; i < polyads.size(); ++i) {
    CPolyad& polyad = *polyads[i];
    if (!polyad.m_bInFit) continue;
    const auto [firstJ, lastJ] = FitLevelJRange(data.m_levels, polyad.m_nNumber);
    if (firstJ > lastJ) continue;
    std::unique_ptr<CEigenVectorFile>& reference = state.jumpReferences[i];
    CEigenVectorFile& earlier = reference ? *reference : polyad.m_egnReader;
    if (TrackAssignmentJumps(state.report, polyad.m_egnFitReader, earlier, polyad.m_nNumber, firstJ, lastJ, data) > 0)
      moved.push_back(&polyad);
    // The numbers now refer to this pass's eigenvectors: the next pass
    // follows the levels from a copy of them.
    std::string path;
    if (!reference) {
      if (!ChangeFileName(polyad.m_egnFitReader.m_strFileName, ".jump", path)) {
        state.failure = polyad.m_egnFitReader.m_strFileName;
        return false;
      }
      reference = std::make_unique<CEigenVectorFile>();
      reference->m_strFileName = path;
    }
    // The reference is closed before being overwritten and reopened afterwards.
    reference->CloseEigenVectorFile();
    std::error_code error;
    std::filesystem::copy_file(polyad.m_egnFitReader.m_strFileName, reference->m_strFileName,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
      ReportError(kErrorCantOpen, reference->m_strFileName);
      state.failure = reference->m_strFileName;
      return false;
    }
    if (!reference->OpenEigenVectorFile()) {
      state.failure = reference->m_strFileName;
      return false;
    }
  }
  if (moved.empty()) return true;
  // Every line and observed level is fitted to the level it now names.
  RelinkLevelsToLabels(data, polyads, state.levelIndex);
  if (!LevelsFillCalculatedEnergy(data, polyads)) {
    state.failure = "assignment jumps";
    return false;
  }
  for (CPolyad* polyad : moved) {
    CEigenVectorFile& file = polyad->m_egnFitReader;
    // Operators are loaded only for the refill and freed whether it succeeded or not.
    const int filled = file.LoadEigenVectorOperators() && FillLevelVector(file, data.m_levels, *polyad, state.jMax);
    file.FreeEigenVectorOperators();
    if (!filled) {
      state.failure = file.m_strFileName;
      return false;
    }
  }
  return true;
}

// Closes and deletes each .jump copy, ignoring removal errors, and empties the slots.
void RemoveJumpReferences(PositionFitState& state) {
  for (auto& reference : state.jumpReferences) {
    if (!reference) continue;
    reference->CloseEigenVectorFile();
    std::error_code ignored;
    std::filesystem::remove(reference->m_strFileName, ignored);
  }
  state.jumpReferences.clear();
}

// Closes the working file before the builder writes it, and builds with Zelto when the on-disk
// program is chosen. Level data is optional. Returns 0 unless the build completes, else the result
// of reopening.
int RebuildWorkingEigenVectors(PositionFitState& state, CPolyad& polyad, int firstJ, int lastJ, LevelArray* levels,
                               std::vector<FitLevelRecord>* records) {
  CEigenVectorFile& file = polyad.m_egnFitReader;
  file.CloseEigenVectorFile();
  EigenVectorBuildOptions options;
  options.diagProgram = state.diagProgram == kDiagOnDisk ? kDiagZelto : state.diagProgram;
  options.projectPath = state.projectPath;
  const int built =
      BuildEigenVectorFile(options, file, polyad.m_mteReader, state.parameters, polyad.m_nNumber, firstJ, lastJ,
                           levels ? levels->begin() : nullptr, levels ? levels->count : 0, records);
  if (built != kEigenBuildComplete) return 0;
  return file.OpenEigenVectorFile();
}

void FreePositionFitBuffers(PositionBlockCache& cache, int index) {
  // An index outside the cache is ignored.
  if (index < 0 || index >= cache.Count()) return;
  PositionCacheEntry& e = cache.entries[static_cast<std::size_t>(index)];
  e.body = {};
  e.refer = {};
  e.vectors = {};
  e.derivatives = {};
  e.computed = {};
}

void ClearPositionFitCache(PositionBlockCache& cache) {
  for (int i = 0; i < cache.Count(); ++i) FreePositionFitBuffers(cache, i);
  cache.entries.clear();
}

// Points out at the NPARM derivatives of level label's energy, the expectation values of the
// fitted operators in its eigenvector. Returns 0 after a message.
int PositionDerivatives(const std::vector<std::int32_t>& matrElmIndex, int NPARM, CPolyad& polyad, int observation,
                        PositionBlockCache& cache, const LevelLabel& label, const double*& out) {
  out = nullptr;
  const LevelLabel key = LevelLabel::Make(label.P(), label.J(), static_cast<int>(label.C()), 0);
  int slot = FindEntry(cache, key);
  if (slot < 0) {
    // A capacity below 1 still allows one block.
    if (cache.Count() < std::max(cache.capacity, 1)) {
      cache.entries.emplace_back();
      slot = cache.Count() - 1;
    } else {
      // The entry last used by the highest observation makes room.
      slot = 0;
      // Ties go to the later index, since the comparison is >=.
      for (int i = 1; i < cache.Count(); ++i)
        if (cache.entries[static_cast<std::size_t>(i)].lastUse >= cache.entries[static_cast<std::size_t>(slot)].lastUse)
          slot = i;
      FreePositionFitBuffers(cache, slot);
    }
    PositionCacheEntry& entry = cache.entries[static_cast<std::size_t>(slot)];
    entry.key = key;
    entry.matrElm = &polyad.m_mteReader;
    entry.eigenVectors = &polyad.m_egnFitReader;
    // A block that fails to load is removed, so no entry stays unloaded.
    if (!LoadEntry(entry, NPARM)) {
      cache.entries.erase(cache.entries.begin() + slot);
      return 0;
    }
    SortByKey(cache);
    // Sorting moves the new entry, so its slot is found again.
    slot = FindEntry(cache, key);
  }
  PositionCacheEntry& entry = cache.entries[static_cast<std::size_t>(slot)];
  // lastUse holds the observation number, which decides eviction.
  entry.lastUse = observation;
  const int N = static_cast<int>(label.N());
  if (N < 1 || N > entry.dimension) {
    ReportError(kErrorEigenVectorFormat, entry.eigenVectors->m_strFileName);
    return 0;
  }
  const std::size_t n = static_cast<std::size_t>(N - 1);
  double* derivatives = entry.derivatives.data() + n * static_cast<std::size_t>(NPARM);
  // Each level's row is computed once while its block stays cached. The cache is cleared at each
  // pass end and after each regression, so rows come from the current eigenvectors.
  if (!entry.computed[n]) {
    const std::size_t dim = static_cast<std::size_t>(entry.dimension);
    const double* c = entry.vectors.data() + dim + n * dim;
    for (int i = 0; i < NPARM; ++i) {
      // matrElmIndex gives, per fitted parameter, the index of its operator's references; a
      // missing or out-of-range index gives derivative 0.
      const std::int32_t k = i < static_cast<int>(matrElmIndex.size()) ? matrElmIndex[static_cast<std::size_t>(i)] : -1;
      derivatives[i] = k >= 0 && static_cast<std::size_t>(k) < entry.refer.size()
                           ? Expectation(entry, entry.refer[static_cast<std::size_t>(k)], c)
                           : 0.0;
    }
    entry.computed[n] = 1;
  }
  out = derivatives;
  return 1;
}

// IOBS counts from 1; IOPT 0 asks for the residual E, anything else for the derivatives DE.
void PositionResiduals(PositionFitState& state, std::int32_t NPARM, const double* THETA, std::int32_t IOPT,
                       std::int32_t IOBS, double& FRQ, double& WT, double& E, double* DE, std::int32_t& IEND) {
  IEND = 0;
  if (state.failed) {
    IEND = -1;
    return;
  }
  const int nLines = state.LineCount();
  const int n = state.ObservationCount();
  // A call past the last observation ends the pass with IEND 1: blocks are counted before the
  // cache is cleared, and the pass deviation is reported.
  if (IOBS > n) {
    IEND = 1;
    ++state.passes;
    const int used = state.cache.Count();
    ClearPositionFitCache(state.cache);
    if (state.progress != nullptr && state.passNumbersInReport)
      Write(state.report, FormatString("ITERATION=%d NumberUsedBlock=%5d ", state.progress->m_nIteration.load(), used));
    else
      Write(state.report, FormatString("NumberUsedBlock=%5d ", used));
    const double deviation = StandardDeviation(state.passSum, n, NPARM);
    Write(state.report, PassDeviationText(deviation));
    if (state.progress != nullptr) state.progress->ReportPass(std::isfinite(deviation) ? &deviation : nullptr);
    return;
  }
  // The first residual call of a pass starts it; a failure there cancels the run.
  if (IOBS <= 1 && IOPT == 0 && !StartPass(state, NPARM, THETA)) {
    Fail(state, IEND, state.failure);
    return;
  }

  FRQ = 1.0;
  WT = 1.0;
  LevelArray& levels = state.data->m_levels;
  // Observations 1 to nLines are lines, the rest observed levels through levelIndex.
  const bool isLine = IOBS <= nLines;
  const CIdentification* line = isLine ? &state.data->m_lines[static_cast<std::size_t>(IOBS - 1)] : nullptr;
  LEVEL* level = nullptr;
  if (!isLine) {
    const std::int32_t index = state.levelIndex[static_cast<std::size_t>(IOBS - nLines - 1)];
    level = &levels.records[static_cast<std::size_t>(index)];
  }
  auto levelAt = [&](std::int32_t index) -> LEVEL& { return levels.records[static_cast<std::size_t>(index)]; };

  if (IOPT == 0) {
    // Example: position 1000.0, upper 3000.05, lower 2000.0 and weight 0.01 give (1000.0 -
    // 1000.05) / 0.01 = -5.
    if (isLine)
      E = (line->m_dPosition - (levelAt(line->m_nUpperIndex).m_dEnergy - levelAt(line->m_nLowerIndex).m_dEnergy)) /
          line->m_dPositionWeight;
    else
      E = (level->m_dObsEnergy - level->m_dEnergy) / level->m_dObsWeight;
    state.passSum += E * E;
    return;
  }

  for (int i = 0; i < NPARM; ++i) DE[i] = 0.0;
  const double* d = nullptr;
  // Adds factor times the level's derivatives; levels of polyads outside the fit add nothing.
  auto derivatives = [&](const LEVEL& of, double factor) {
    CPolyad* polyad = of.m_pPolyad;
    if (polyad == nullptr || !polyad->m_bInFit) return true;
    if (!PositionDerivatives(polyad->m_pFitMatrElmIndex, NPARM, *polyad, IOBS - 1, state.cache, of.m_label, d))
      return false;
    for (int i = 0; i < NPARM; ++i) DE[i] += factor * d[i];
    return true;
  };
  bool ok = true;
  if (isLine) {
    // As E = (obs - (Eu - El)) / w, dE = -dEu / w + dEl / w.
    const double w = line->m_dPositionWeight;
    ok = derivatives(levelAt(line->m_nUpperIndex), -1.0 / w) && derivatives(levelAt(line->m_nLowerIndex), 1.0 / w);
  } else {
    ok = derivatives(*level, -1.0 / level->m_dObsWeight);
  }
  if (!ok) Fail(state, IEND, "derivatives");
}
