/*
 * Implements the residual function of the intensity fit and its helpers. The first value call of a
 * pass (IOBS <= 1, IOPT 0) copies THETA into the dipole set, writes the working parameter file and
 * rebuilds each in-fit transition's moment file, which refreshes the lines' calculated
 * intensities. Every call then returns one line's relative residual or its derivatives.
 * Derivatives come from a one-entry cache of one block pair that LoadPair fills and that is reused
 * while consecutive lines share that pair; the cache is emptied at each pass end. Once
 * state.failed is set, every later call cancels the run.
 */
#include "fit/intensity_residuals.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "fit/finite_start_residuals.h"
#include "operators/parameter_file.h"
#include "platform/messages.h"
#include "project/polyad.h"

namespace {

// Used both when a loaded block is smaller than its function counts require and when a line's N
// lies outside its block.
constexpr int kErrorEigenVectorFormat = 28;

// A null report falls back to the standard output.
void Write(std::FILE* report, const std::string& text) { std::fputs(text.c_str(), report ? report : stdout); }

// N is ignored, so every level of one block shares a cache entry.
bool SameBlock(const LevelLabel& a, const LevelLabel& b) { return a.P() == b.P() && a.J() == b.J() && a.C() == b.C(); }

// Takes the first in-fit transition whose upper and lower polyad numbers match the labels' P; null
// makes IntensityDerivatives return 0.
CTransition* TransitionOf(const IntensityFitState& state, const LevelLabel& upper, const LevelLabel& lower) {
  for (auto& t : *state.transitions)
    if (t->m_bInFit && t->m_nUpper == upper.P() && t->m_nLower == lower.P()) return t.get();
  return nullptr;
}

// Loads the block pair of a line into the cache; false after the loader's
// message.
bool LoadPair(IntensityFitState& state, CTransition& transition, const LevelLabel& upper, const LevelLabel& lower) {
  IntensityBlockCache& cache = state.cache;
  // Empties the cache first, so a load that fails part way leaves count 0 and cannot be taken as a
  // hit.
  FreeIntensityFitBuffers(cache);
  if (transition.m_pLowerPolyad == nullptr || transition.m_pUpperPolyad == nullptr) return false;
  cache.lower = lower;
  cache.upper = upper;
  const BlockKey key{lower.P(), lower.J(), static_cast<int>(lower.C()),
                     upper.P(), upper.J(), static_cast<int>(upper.C())};
  if (transition.m_mteReader.LoadMatrElm(key, &cache.body) == nullptr) return false;
  const MatrElmBlockAddress* address = transition.m_mteReader.LoadMatrElmRefer(key, &cache.refer);
  if (address == nullptr) return false;
  // Negative function counts are clamped to 0.
  cache.NL = std::max(address->Functions(), 0);
  cache.NU = std::max(address->UpperFunctions(), 0);
  if (transition.m_tirReader.LoadEigenVector(key, &cache.moments) == nullptr) return false;
  // Single-polyad eigenvector blocks are keyed with zeros in the upper half.
  const BlockKey lowerKey{lower.P(), lower.J(), static_cast<int>(lower.C()), 0, 0, 0};
  const BlockKey upperKey{upper.P(), upper.J(), static_cast<int>(upper.C()), 0, 0, 0};
  if (transition.m_pLowerPolyad->m_egnReader.LoadEigenVector(lowerKey, &cache.lowerVectors) == nullptr) return false;
  if (transition.m_pUpperPolyad->m_egnReader.LoadEigenVector(upperKey, &cache.upperVectors) == nullptr) return false;
  const std::size_t nl = static_cast<std::size_t>(cache.NL), nu = static_cast<std::size_t>(cache.NU);
  // Guarantees the offsets used in IntensityDerivatives stay inside the buffers: with NL 3 and NU
  // 2, moments needs 12 values, lowerVectors 3 + 9 = 12 and upperVectors 2 + 4 = 6.
  if (cache.moments.size() < 2 * nu * nl || cache.lowerVectors.size() < nl + nl * nl ||
      cache.upperVectors.size() < nu + nu * nu) {
    ReportError(kErrorEigenVectorFormat, transition.m_tirReader.m_strFileName);
    return false;
  }
  // Only a complete load marks the cache filled.
  cache.count = 1;
  return true;
}

}  // namespace

void FreeIntensityFitBuffers(IntensityBlockCache& cache) {
  // An already empty cache is left alone.
  if (cache.count <= 0) return;
  cache.body = {};
  cache.refer = {};
  cache.lowerVectors = {};
  cache.upperVectors = {};
  cache.moments = {};
  cache.NL = cache.NU = 0;
  cache.count = 0;
}

int RebuildWorkingTransitionMoments(IntensityFitState& state, CTransition& transition, int firstJ, int upperJMax,
                                    int lowerJMax, std::vector<CIdentification>* lines) {
  if (transition.m_pLowerPolyad == nullptr || transition.m_pUpperPolyad == nullptr) return 0;
  // The file is closed before the rebuild rewrites it and opened again afterwards; the result of
  // that reopening is returned.
  transition.m_tirReader.CloseEigenVectorFile();
  if (!BuildTransitionMomentFile(transition.m_tirReader, transition.m_pLowerPolyad->m_egnReader,
                                 transition.m_pUpperPolyad->m_egnReader, transition.m_mteReader, state.parameters,
                                 transition.m_nLower, transition.m_nUpper, firstJ, upperJMax, lowerJMax, lines,
                                 state.conditions))
    return 0;
  return transition.m_tirReader.OpenEigenVectorFile();
}

int IntensityDerivatives(IntensityFitState& state, int NPARM, const LevelLabel& upper, const LevelLabel& lower,
                         double* DE) {
  IntensityBlockCache& cache = state.cache;
  CTransition* transition = TransitionOf(state, upper, lower);
  if (transition == nullptr) return 0;
  // A hit needs a filled cache with the same lower and upper P, J and C.
  const bool hit = cache.count > 0 && SameBlock(cache.lower, lower) && SameBlock(cache.upper, upper);
  if (!hit && !LoadPair(state, *transition, upper, lower)) {
    FreeIntensityFitBuffers(cache);
    return 0;
  }
  const int NL = cache.NL, NU = cache.NU;
  const int nl = static_cast<int>(lower.N()), nu = static_cast<int>(upper.N());
  // N is a 1-based position in its block.
  if (nl < 1 || nl > NL || nu < 1 || nu > NU) {
    ReportError(kErrorEigenVectorFormat, transition->m_tirReader.m_strFileName);
    return 0;
  }
  const std::size_t NLs = static_cast<std::size_t>(NL), NUs = static_cast<std::size_t>(NU);
  // D is the weighted moment (nu, nl) in the second half of moments: with NL 3, NU 2, nu 2 and nl
  // 1 it is index 6 + 3 + 0 = 9.
  const double D = cache.moments[NUs * NLs + static_cast<std::size_t>(nu - 1) * NLs + static_cast<std::size_t>(nl - 1)];
  // Skips the NL eigenvalues, then nl - 1 vectors of length NL: with NL 3 and nl 2 the vector
  // starts at offset 6.
  const double* lowerVector = cache.lowerVectors.data() + NLs + static_cast<std::size_t>(nl - 1) * NLs;
  const double* upperVector = cache.upperVectors.data() + NUs + static_cast<std::size_t>(nu - 1) * NUs;
  const std::int64_t size = static_cast<std::int64_t>(cache.body.size());
  for (int k = 0; k < NPARM; ++k) {
    DE[k] = 0.0;
    // Fitted slot k maps to a matrix-element reference; a slot without one, or one past refer,
    // keeps DE[k] at 0.
    const std::int32_t q = k < static_cast<int>(transition->m_pFitMatrElmIndex.size())
                               ? transition->m_pFitMatrElmIndex[static_cast<std::size_t>(k)]
                               : -1;
    if (q < 0 || static_cast<std::size_t>(q) >= cache.refer.size()) continue;
    const MatrElmRefer& r = cache.refer[static_cast<std::size_t>(q)];
    // The reference's range [first, end) must lie inside body.
    if (r.first < 0 || r.end < r.first || r.end > size) {
      ShowText("Error in derivatives or size of ME body >INT_MAX ");
      continue;
    }
    double sum = 0.0;
    for (std::int64_t j = r.first; j < r.end; ++j) {
      const MatrElmRecord& record = cache.body[static_cast<std::size_t>(j)];
      // Records outside the block's dimensions are skipped.
      if (record.row >= NL || record.column >= NU) continue;
      sum += lowerVector[record.row] * record.value * upperVector[record.column];
    }
    DE[k] = D * -2.0 * sum;
  }
  return 1;
}

void IntensityResiduals(IntensityFitState& state, std::int32_t NPARM, const double* THETA, std::int32_t IOPT,
                        std::int32_t IOBS, double& FRQ, double& WT, double& E, double* DE, std::int32_t& IEND) {
  if (state.failed) {
    IEND = -1;
    return;
  }
  const int count = state.LineCount();
  // An IOBS past the last line ends the pass.
  if (IOBS > count) {
    IEND = 1;
    ++state.passes;
    // A trace of the pass, beside the program's messages: the standard
    // output may carry a console fit's summary.
    const bool computed = count > 0 && count > NPARM;
    const double deviation = computed ? std::sqrt(state.passSum / (count - NPARM)) : 0.0;
    if (computed) {
      std::string trace = PassDeviationText(deviation);
      // Inserts the cache count, 0 or 1, before the trace's last character.
      trace.insert(trace.size() - 1, FormatString(" NumberUsedBlock=%d", state.cache.count));
      std::fputs(trace.c_str(), stderr);
      Write(state.report, PassDeviationText(deviation));
    }
    // The next pass rebuilds the moment files, so cached blocks would be stale.
    FreeIntensityFitBuffers(state.cache);
    if (state.progress != nullptr)
      state.progress->ReportPass(computed && std::isfinite(deviation) ? &deviation : nullptr);
    return;
  }
  std::vector<CIdentification>& lines = state.data->m_lines;
  // Derivative calls (IOPT not 0) skip the rebuild and use the files of the last value pass.
  if (IOBS <= 1 && IOPT == 0) {
    state.passSum = 0.0;
    for (int k = 0; k < NPARM; ++k) {
      // Slots whose operator lies outside the set are ignored.
      const std::int32_t op = state.fitParameterIndex[static_cast<std::size_t>(k)];
      if (op >= 0 && op < state.parameters.nTensors) state.parameters.pValues[static_cast<std::size_t>(op)] = THETA[k];
    }
    state.parameters.path = state.currentParPath;
    // An empty path or a failed write cancels with "current.par" as the failure.
    if (state.currentParPath.empty() || WriteParameterFile(state.parameters, state.operatorFieldLength) == 0) {
      state.failed = true;
      state.failure = "current.par";
      IEND = -1;
      return;
    }
    for (auto& owned : *state.transitions) {
      CTransition& t = *owned;
      if (!t.m_bInFit) continue;
      // The J range of this transition's lines, selected by upper polyad number only.
      int jLow = INT_MAX, jHigh = INT_MIN;
      for (const CIdentification& line : lines)
        if (line.m_upper.P() == t.m_nUpper) {
          jLow = std::min(jLow, line.m_upper.J());
          jHigh = std::max(jHigh, line.m_upper.J());
        }
      if (jLow > jHigh) continue;  // no line of this transition's upper polyad
      // Upper J is capped by the upper polyad's JMax; lower J reaches one past the highest upper
      // J, capped by the lower polyad's JMax.
      if (!RebuildWorkingTransitionMoments(state, t, jLow, std::min(jHigh, t.m_pUpperPolyad->m_nJMax),
                                           std::min(jHigh + 1, t.m_pLowerPolyad->m_nJMax), &lines)) {
        state.failed = true;
        state.failure = t.m_tirReader.m_strFileName;
        IEND = -1;
        return;
      }
    }
  }

  // IOBS is 1-based.
  const CIdentification& line = lines[static_cast<std::size_t>(IOBS - 1)];
  WT = 1.0;
  FRQ = 1.0;
  IEND = 0;
  // a and the residual are computed in single precision.
  const float a = line.m_fIntensity * line.m_fIntensityWeight;
  const bool weighted = IsWeightedIntensity(line);
  if (IOPT == 0) {
    E = 0.0;
    if (weighted) {
      // With Iobs 2, Icalc 1.9 and wI 0.05: a = 0.1, r = 0.1 / 0.1 = 1.
      const float r = (line.m_fIntensity - line.m_fCalcIntensity) / a;
      E = r;
      state.passSum += E * E;
    }
    return;
  }
  for (int k = 0; k < NPARM; ++k) DE[k] = 0.0;
  // Unweighted lines keep all derivatives at 0.
  if (!weighted) return;
  if (!IntensityDerivatives(state, NPARM, line.m_upper, line.m_lower, DE)) {
    // Keeps every derivative at 0 whatever the failed call left.
    for (int k = 0; k < NPARM; ++k) DE[k] = 0.0;
    return;
  }
  // Since r = (Iobs - Icalc) / a, dividing -dIcalc/dtheta by a gives dr/dtheta.
  for (int k = 0; k < NPARM; ++k) DE[k] = DE[k] / a;
}
