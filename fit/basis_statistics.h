// Agreement statistics of the observations that reach one polyad, for the
// fit reports: RMS and standard deviations of the residuals of its lines
// (positions or intensities) and observed levels, and, for a model of two
// or more vibrational modes, the same split by vibrational basis state, each
// observation shared among the basis states of its level in proportion to
// the squares of the level's eigenvector components.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "calc/eigen_vector_file.h"
#include "operators/operator_set.h"
#include "levels/level.h"
#include "levels/observed_data.h"

// Kinds of observations.
enum StatisticsKind : int {
  kStatisticsIntensities = 0,
  kStatisticsPositions = 1,
};

// The sums behind the statistics of one polyad.
struct BasisStatistics {
  int count = 0;              // observations
  double sumWeighted = 0.0;   // squared residuals divided by their weights squared
  double sumResiduals = 0.0;  // squared residuals
  int bases = 0;              // B; 0 for a model of one mode
  // Index b = 1 .. B: squared components, times the squared weighted
  // residual, times the squared residual.
  std::vector<double> weight, weighted, residual;
};

// Sums the statistics of polyad `polyad` over the lines of `data` whose
// upper level (at the line's upper index in `levels`) is in the polyad and
// whose position flag (kind 1) or intensity flag (kind 0) is marked (with
// `extraFlags`), then over the observed levels of the polyad named by
// `observedLevels` (indices into `levels`) with an observed weight above 0;
// with `jLimit` above 0 only J up to it. With two or more modes in
// `parameters` the observations are split by basis over the blocks of the
// eigenvector file, whose operator sets the function loads and frees for
// kind 1 and the caller has loaded for kind 0. 1, or 0 after a message (an
// observed intensity below 1e-34, a block missing or inconsistent).
int ComputeStatisticsByVibrationalBasis(CEigenVectorFile& file, const COperatorSet& parameters, int polyad, int kind,
                                        const CObservedData& data, const LevelArray& levels,
                                        std::span<const std::int32_t> observedLevels, int jLimit,
                                        const std::string& extraFlags, BasisStatistics& statistics);

// Writes the statistics of the lines of g_ObservedData and the observed
// levels to the report (the standard output when null): the table by
// basis for two or more modes, then the RMS and standard deviations, or a
// line that there are no more observations than fitted parameters.
// `sumWeighted` receives the sum of the squared weighted residuals. 1, or 0
// after a message (nothing written).
int PrintStatisticsByVibrationalBasis(std::FILE* report, CEigenVectorFile& file, const COperatorSet& parameters,
                                      int polyad, int kind, int NPARM, const LevelArray& levels, int observedLevelCount,
                                      const std::int32_t* observedLevelIndex, int jLimit, const std::string& extraFlags,
                                      double& sumWeighted);
