// Weighted nonlinear least squares over a residual function that reports one
// observation per call (see SolvaraResidualFunction), by MINPACK's lmder.
#pragma once

#include <cstdint>
#include <vector>

#include "numlib/solvara.h"

namespace solvara {

// Relative machine precision of the regression: 2^-52.
inline constexpr double kRegressionEps = 0x1p-52;

struct RegressionOptions {
  int digits = 15;            // good decimal digits in the residuals (rank tolerance)
  int max_iterations = 100;   // Jacobian evaluations that begin an iteration
  int max_evaluations = 400;  // passes at trial points (MINPACK maxfev)
  int max_jacobians = 100;    // Jacobian evaluations
  bool internal_scaling = true;
  std::vector<double> scaling;  // used when internal_scaling is false
  double gradient_tolerance = 0;
  double step_tolerance = 0;
  double relative_tolerance = 0;
  double absolute_tolerance = 0;
  double max_step = 0;        // > 0 bounds the initial trust-region radius
  double initial_radius = 0;  // > 0 is the initial trust-region radius
};

enum class RegressionStop {
  kConverged,
  kIterationLimit,
  kEvaluationLimit,
  kNoProgress,
  kStepCollapsed,  // the trial steps failed until the trust region collapsed; the estimates did not move
  kCancelled,
  kNoData,
  kDataChanged,
  kNotFinite,  // a derivative, or a residual at an accepted point, is not finite
};

struct RegressionResult {
  RegressionStop stop = RegressionStop::kConverged;
  std::vector<double> theta;  // estimates (the starting values unless the run ended normally)
  std::vector<double> r;      // n x n upper-triangular factor, column-major
  int rank = 0;
  double dfe = 0;
  double sse = 0;
  // The parameters (from 0) that the data do not determine: they keep their
  // starting values, do not count in the rank and have a zero row and column
  // in r.
  std::vector<int> undetermined;
};

RegressionResult RunRegression(SolvaraResidualFunction func, int nparm, bool analytic_derivatives,
                               const std::vector<double>& start, const RegressionOptions& options);

// The cancel request of the running regression, checked after every call of the
// residual function.
void RequestRegressionCancel();
void ClearRegressionCancel();

}  // namespace solvara
