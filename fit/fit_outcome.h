// How the last run of a fit ended, for a caller that reports it (the
// console fit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fit/conditional_parameters.h"
#include "fit/parameter_errors.h"
#include "fit/regression_ending.h"
#include "fit/series_results.h"

struct FitOutcome {
  bool completed = false;  // the fit ran to its end
  // The fit ran to its end, and its files hold what it made, but its report
  // could not be written whole (a message said why).
  bool reportNotWritten = false;
  bool interrupted = false;    // a regression was interrupted
  int regressions = 0;         // regression runs made
  int passes = 0;              // passes over the data, all runs
  std::int32_t errorCode = 0;  // the numerical library's condition (SOLVARA_*) of the kept result, 0 none
  std::string projectPath;     // the project the fit ran on
  std::string reportPath;      // the checked report path
  std::string endText;         // the message that ended an interrupted run, or one without a result
  // A regression gave values that are not finite numbers: the fit ended
  // there without a result (endText says where and what the files hold).
  bool notFinite = false;
  // How the regression of the kept result ended (test 0: unknown).
  RegressionEnding ending;
  // Why the regression of the kept result, or of any run of a series,
  // stopped before it converged; empty when they converged.
  std::string notConverged;
  // That the kept result converged, by which test; empty when it did not.
  std::string converged;
  // Position fit: the lines whose position weight the fit multiplied by
  // 1.5 (upper level of symmetry 1 or 2), of `weightedLines` lines.
  int raisedWeights = 0;
  int weightedLines = 0;
  // Intensity fit: the observed lines whose intensity the fit halved as one
  // of an unresolved A1+A2 pair, of `intensityLines` lines.
  int halvedIntensities = 0;
  int intensityLines = 0;
  // Observed lines and observed levels passed over as they hold no usable
  // observation (told in a message a file, listed in the report).
  int passedOver = 0;
  int passedOverLevels = 0;
  // What the fit made of the data lines of each observed file, when it left
  // any out: how many it used and how many it left out for each reason,
  // with the lines left out by J ("Observed lines left out by J: ...") and
  // those of other polyads (ObservationCensus); empty when none.
  std::string census;
  // The operator numbers (from 1) of the fitted parameters that the data do
  // not determine at the kept result.
  std::vector<int> undetermined;
  // Of those, the ones that started at 0 in the regression of the kept
  // result.
  std::vector<int> zeroStart;
  // The determined parameters whose values hold only for the value where
  // an undetermined one ended.
  std::vector<ConditionalParameters> conditional;
  // Position fit: which free parameters it held at their values as they lie
  // outside the polyads involved; empty when none.
  std::string heldOutside;
  // "Advanced Fit (Del)": each parameter it deleted, with the multiple of
  // its standard error at which it left and the rise of the sum of squares
  // that the fit without it gave; empty when none.
  std::string deletions;
  // The fitted values, their operator indices, the triangular factor and
  // the residual sums of the kept result (N = 0 when none was kept).
  FitStatistics result;
  // What run the kept result is, when the fit made a series of them ("the
  // last candidate, candidate 4 of 4 (parameter 22, its value)"); empty
  // otherwise.
  std::string resultRun;
  // The candidates of "Advanced Fit (Add)" or the steps of "(Scan)" that
  // ran to their end, and the closing text of the fit: the best of them and
  // what the fit's files hold, or that the data cannot tell the signs of a
  // sign scan apart.
  SeriesResults series;
  std::string closingText;
};
