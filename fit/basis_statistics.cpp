/*
 * Sums how well the calculation fits the lines and observed levels of one polyad. For a model of
 * two or more modes, each observation is also split over the vibrational basis states, in
 * proportion to the squared eigenvector components of its level.
 * ComputeStatisticsByVibrationalBasis walks the lines first and then the observed levels. It
 * passes each residual to one lambda, which adds it to the totals and, when split by basis, hands
 * it to a BasisAccumulator that keeps a single eigenvector block loaded.
 * PrintStatisticsByVibrationalBasis runs the computation over g_ObservedData and formats the
 * report.
 */
#include "fit/basis_statistics.h"

#include <cmath>

#include "fit/line_flags.h"
#include "platform/messages.h"

namespace {

constexpr double kSmallestIntensity = 1e-34;
constexpr int kErrorWrongEigenVectorFormat = 28;  // "Wrong format of EigenVector file %s\n"

// Null for any index outside [0, count), such as -1 for a line whose level is not in the array.
const LEVEL* LevelAt(const LevelArray& levels, int index) {
  return index >= 0 && index < levels.count ? &levels.records[static_cast<size_t>(index)] : nullptr;
}

// A jLimit of 0 or below means no J limit.
bool WithinJ(int J, int jLimit) { return jLimit <= 0 || J <= jLimit; }

// The eigenvector block of the level being accumulated, reloaded when the
// block changes.
class BasisAccumulator {
 public:
  BasisAccumulator(CEigenVectorFile& file, BasisStatistics& statistics) : file_(file), statistics_(statistics) {}

  // The block is reloaded only when P, J or C differs from the key loaded, so lines that follow
  // one another in the same block share one load.
  bool Add(const LevelLabel& label, double h, double l) {
    if (!loaded_ || label.P() != key_.P || label.J() != key_.J || static_cast<int>(label.C()) != key_.G) {
      // The flag is cleared before loading, so a failed load makes the next call try again instead
      // of using the old address.
      loaded_ = false;
      key_ = BlockKey{label.P(), label.J(), static_cast<int>(label.C()), 0, 0, 0};
      address_ = file_.LoadEigenVector(key_, &block_);
      if (!address_) return false;
      loaded_ = true;
    }
    const int dim = address_->Functions();
    const int N = static_cast<int>(label.N());
    const COperatorSet& functions = file_.m_functions;
    // A block holds dim eigenvalues and then dim vectors of dim components, so it needs
    // dim*(dim+1) values; nodesPerTree is the divisor used below.
    if (N < 1 || N > dim || block_.size() < static_cast<size_t>(dim) * (dim + 1) || functions.nodesPerTree <= 0)
      return Corrupt();
    // Vector N starts after the eigenvalues; for example, dim 3 and N 2 give offset 3 + 1*3 = 6.
    const double* vector = block_.data() + dim + static_cast<size_t>(N - 1) * dim;
    for (int k = 0; k < dim; ++k) {
      const int function = address_->firstFunction + k;
      if (function < 0 || function >= static_cast<int>(functions.pTensors.size())) return Corrupt();
      // The basis index is the function's tree divided by nodesPerTree; for example, tree 7 with 3
      // nodes per tree is basis 2, which must lie in 1..bases.
      const int b = functions.pTensors[static_cast<size_t>(function)].tree / functions.nodesPerTree;
      if (b < 1 || b > statistics_.bases) return Corrupt();
      const double c2 = vector[k] * vector[k];
      statistics_.weight[static_cast<size_t>(b)] += c2;
      statistics_.weighted[static_cast<size_t>(b)] += c2 * l * l;
      statistics_.residual[static_cast<size_t>(b)] += c2 * h * h;
    }
    return true;
  }

 private:
  bool Corrupt() {
    ReportError(kErrorWrongEigenVectorFormat, file_.m_strFileName);
    return false;
  }

  CEigenVectorFile& file_;
  BasisStatistics& statistics_;
  BlockKey key_;
  bool loaded_ = false;
  const EigenBlockAddress* address_ = nullptr;
  std::vector<double> block_;
};

// Frees the eigenvector file's operator sets when it goes, for kind 1.
struct OperatorSetsGuard {
  CEigenVectorFile* file = nullptr;
  // Once file is set, every return from ComputeStatisticsByVibrationalBasis frees the operator
  // sets.
  ~OperatorSetsGuard() {
    if (file) file->FreeEigenVectorOperators();
  }
};

}  // namespace

int ComputeStatisticsByVibrationalBasis(CEigenVectorFile& file, const COperatorSet& parameters, int polyad, int kind,
                                        const CObservedData& data, const LevelArray& levels,
                                        std::span<const std::int32_t> observedLevels, int jLimit,
                                        const std::string& extraFlags, BasisStatistics& statistics) {
  // The reset leaves the per-basis vectors empty for a one-mode model.
  statistics = BasisStatistics{};
  const bool byBasis = parameters.NumberVibrMods >= 2;
  OperatorSetsGuard guard;
  if (byBasis) {
    if (kind == kStatisticsPositions) {
      // Only for positions does the function load the operator sets itself; for intensities the
      // caller has loaded them.
      if (!file.LoadEigenVectorOperators()) return 0;
      guard.file = &file;
    }
    // Index 0 is unused, so the vectors hold bases+1 entries.
    statistics.bases = std::max(file.m_functions.nTrees - 1, 0);
    const size_t size = static_cast<size_t>(statistics.bases) + 1;
    statistics.weight.assign(size, 0.0);
    statistics.weighted.assign(size, 0.0);
    statistics.residual.assign(size, 0.0);
  }
  BasisAccumulator accumulator(file, statistics);
  // The totals are counted before the basis split, so they include an observation even when its
  // block then fails to load.
  auto add = [&](const LevelLabel& label, double h, double l) {
    statistics.sumWeighted += l * l;
    statistics.sumResiduals += h * h;
    ++statistics.count;
    return !byBasis || accumulator.Add(label, h, l);
  };

  for (const CIdentification& line : data.m_lines) {
    const LEVEL* upper = LevelAt(levels, line.m_nUpperIndex);
    // The label comes from the level array when the line's upper index is valid, and from the line
    // otherwise.
    const LevelLabel label = upper ? upper->m_label : line.m_upper;
    if (label.P() != polyad || !WithinJ(label.J(), jLimit)) continue;
    double h, l;
    if (kind == kStatisticsPositions) {
      const LEVEL* lower = LevelAt(levels, line.m_nLowerIndex);
      if (!upper || !lower || !IsMarkedFlag(line.m_cPositionFlag, extraFlags)) continue;
      // The residual is the observed position minus the calculated energy difference; l divides it
      // by the line's weight.
      h = line.m_dPosition - (upper->m_dEnergy - lower->m_dEnergy);
      l = h / line.m_dPositionWeight;
    } else {
      if (!IsMarkedFlag(line.m_cIntensityFlag, extraFlags)) continue;
      // This check comes before the division below; one too-small intensity ends the whole
      // computation.
      if (std::fabs(line.m_fIntensity) < kSmallestIntensity) {
        ShowText(FormatString("Observed intensity %25.10le is less 1.E-34 (position %12.6lf)",
                              static_cast<double>(line.m_fIntensity), line.m_dPosition));
        return 0;
      }
      // A relative residual: observed 2e-22 and calculated 1.5e-22 give 0.25.
      const float relative = (line.m_fIntensity - line.m_fCalcIntensity) / line.m_fIntensity;
      h = relative;
      l = relative / line.m_fIntensityWeight;
    }
    if (!add(label, h, l)) return 0;
  }
  for (const std::int32_t index : observedLevels) {
    const LEVEL* level = LevelAt(levels, index);
    // Written as !(w > 0) so that a NaN weight is also skipped.
    if (!level || level->m_label.P() != polyad || !WithinJ(level->m_label.J(), jLimit) || !(level->m_dObsWeight > 0.0))
      continue;
    const double h = level->m_dObsEnergy - level->m_dEnergy;
    if (!add(level->m_label, h, h / level->m_dObsWeight)) return 0;
  }
  return 1;
}

int PrintStatisticsByVibrationalBasis(std::FILE* report, CEigenVectorFile& file, const COperatorSet& parameters,
                                      int polyad, int kind, int NPARM, const LevelArray& levels, int observedLevelCount,
                                      const std::int32_t* observedLevelIndex, int jLimit, const std::string& extraFlags,
                                      double& sumWeighted) {
  BasisStatistics s;
  // A null index pointer gives an empty span whatever the count is.
  const std::span<const std::int32_t> observed(observedLevelIndex,
                                               observedLevelIndex ? static_cast<size_t>(observedLevelCount) : 0);
  const int result = ComputeStatisticsByVibrationalBasis(file, parameters, polyad, kind, g_ObservedData, levels,
                                                         observed, jLimit, extraFlags, s);
  // sumWeighted is set even on failure, and then holds the partial sums.
  sumWeighted = s.sumWeighted;
  if (!result) return 0;
  if (parameters.NumberVibrMods >= 2) {
    std::string text = FormatString("Statistic for %4d Vibrational Bases:\n", s.bases);
    text += "Vibr __#Lines_ ____RMS____ ____StDev___\n";
    for (int b = 1; b <= s.bases; ++b) {
      const double w = s.weight[static_cast<size_t>(b)], u = s.weighted[static_cast<size_t>(b)],
                   r = s.residual[static_cast<size_t>(b)];
      text += FormatString("%4d %9.2lf", b, w);
      // The RMS and StDev columns are printed only for a basis with weight above 1e-6 and a
      // positive weighted sum.
      if (w > 1e-6 && u > 0.0) text += FormatString(" %10.4le %12.5lf", std::sqrt(r / w), std::sqrt(u / w));
      text += "\n";
    }
    WriteReport(report, text);
  }
  // With count at or below NPARM, StDev' would divide by zero or by a negative count.
  if (s.count <= NPARM) {
    WriteReport(report, FormatString("#Transitions+#Levels=%d <= NumberVarParm=%d\n", s.count, NPARM));
    return 1;
  }
  // StDev' divides by the degrees of freedom; for example, 100 observations and 10 parameters give
  // 90.
  WriteReport(report, FormatString("RMS=%10.4le StDev=%10.4le StDev'=%10.4le\n", std::sqrt(s.sumResiduals / s.count),
                                   std::sqrt(s.sumWeighted / s.count), std::sqrt(s.sumWeighted / (s.count - NPARM))) +
                          FormatString("#Transitions+#Levels=%6d #VarParm=%6d JUp=%3d\n", s.count, NPARM, jLimit));
  return 1;
}
