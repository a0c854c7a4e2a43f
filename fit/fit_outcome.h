// How the last run of a fit ended, for a caller that reports it (the
// console fit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fit/parameter_errors.h"

struct FitOutcome {
  bool completed = false;      // the fit ran to its end
  bool interrupted = false;    // a regression was interrupted
  int regressions = 0;         // regression runs made
  int passes = 0;              // passes over the data, all runs
  std::int32_t errorCode = 0;  // the numerical library's condition (SOLVARA_*) of the kept result, 0 none
  std::string projectPath;     // the project the fit ran on
  std::string reportPath;      // the checked report path
  std::string endText;         // the message that ended an interrupted run
  // Why the regression of the kept result stopped before it converged
  // (RegressionNotConverged); empty when it converged.
  std::string notConverged;
  // The operator numbers (from 1) of the fitted parameters that the data do
  // not determine at the kept result.
  std::vector<int> undetermined;
  // The fitted values, their operator indices, the triangular factor and
  // the residual sums of the kept result (N = 0 when none was kept).
  FitStatistics result;
};
